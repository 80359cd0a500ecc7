#include "programs/restore_tool/ShellFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ShellQuote;

std::vector<std::string> Names(const std::vector<TShellItem>& Items) {
  std::vector<std::string> Out;
  for (const TShellItem& Item : Items) Out.push_back(Item.Name + (Item.IsArchive ? " [zip]" : ""));
  return Out;
}

// Writes an archive with Python's zipfile: each entry a name and its text
// (a name ending in "/" a folder entry).
void MakeArchive(const std::string& Dir, const std::string& Archive,
                 const std::vector<std::pair<std::string, std::string>>& Entries) {
  std::string Script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
  for (const auto& [Name, Text] : Entries) Script += "z.writestr(" + ShellQuote(Name) + "," + ShellQuote(Text) + ")\n";
  Script += "z.close()\n";
  zvtest::WriteFileBytes(Dir + "/make.py", Script);
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir + "/make.py") + " " + ShellQuote(Archive)).exitCode, 0);
}

// Folders come from folder entries and from the paths of files alike;
// spellings that differ in case are one folder, as the restore of a folder
// in an archive matches them; names that could not be restored below a
// target are left out and counted.
TEST(ZipFolderTreeTest, AnArchiveListsItsInnerFoldersAndFiles) {
  zvtest::TempDir Dir;
  const std::string Arc = Dir / "backup.zip";
  MakeArchive(Dir.path(), Arc,
              {{"docs/", ""},
               {"docs/a.txt", "alpha"},
               {"docs/sub/b.txt", "beta"},
               {"Docs/c.txt", "gamma"},
               {"top.txt", "top"},
               {"empty/", ""},
               {"../escaped.txt", "x"},
               {"/abs/x.txt", "x"},
               {"ok/../../climb.txt", "x"},
               {"twice//slash.txt", "x"}});
  TZipFolderTree Tree;
  std::string Error;
  ASSERT_EQ(Tree.Load(Arc, Error), 0u) << Error;
  EXPECT_EQ(Names(Tree.Folders("")), (std::vector<std::string>{"docs", "empty"}));
  EXPECT_EQ(Names(Tree.Files("")), (std::vector<std::string>{"top.txt"}));
  EXPECT_EQ(Names(Tree.Folders("docs")), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(Names(Tree.Files("DOCS")), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(Names(Tree.Files("docs/sub/")), (std::vector<std::string>{"b.txt"}));
  EXPECT_TRUE(Tree.Files("empty").empty());
  EXPECT_TRUE(Tree.HasFolder("Docs/Sub"));
  for (const char* Gone : {"abs", "ok", "..", "twice"}) EXPECT_FALSE(Tree.HasFolder(Gone)) << Gone;
  EXPECT_EQ(Tree.Refused(), 4);
  const std::vector<TShellItem> Files = Tree.Files("docs");
  ASSERT_EQ(Files.size(), 2u);
  EXPECT_EQ(Files[0].Size, 5);
  EXPECT_GT(Files[0].Time, 0);
}

// What cannot be read as an archive is an error with the archive's name,
// and lists nothing.
TEST(ZipFolderTreeTest, ADamagedArchiveIsAnErrorAndListsNothing) {
  zvtest::TempDir Dir;
  const std::string Good = Dir / "good.zip";
  MakeArchive(Dir.path(), Good, {{"docs/a.txt", std::string(5000, 'a')}, {"b.txt", "b"}});
  const std::string Bytes = zvtest::ReadFileBytes(Good);
  const struct {
    const char* Name;
    std::string Content;
  } Cases[] = {
      {"truncated.zip", Bytes.substr(0, Bytes.size() / 2)},
      {"tail-cut.zip", Bytes.substr(0, Bytes.size() - 10)},
      {"text.zip", "this is no archive\n"},
      {"empty.zip", ""},
  };
  for (const auto& Case : Cases) {
    const std::string Path = Dir / Case.Name;
    zvtest::WriteFileBytes(Path, Case.Content);
    TZipFolderTree Tree;
    std::string Error;
    EXPECT_NE(Tree.Load(Path, Error), 0u) << Case.Name;
    EXPECT_NE(Error.find(Path), std::string::npos) << Case.Name << ": " << Error;
    EXPECT_TRUE(Tree.Folders("").empty()) << Case.Name;
    EXPECT_TRUE(Tree.Files("").empty()) << Case.Name;
  }
  TZipFolderTree Missing;
  std::string Error;
  EXPECT_NE(Missing.Load(Dir / "missing.zip", Error), 0u);
  EXPECT_FALSE(Error.empty());
}

// The tree shows archives as folders where the mode asks for that, and the
// file view then leaves them out; a folder named like an archive stays a
// folder.
TEST(ShellFoldersTest, ArchivesAreFoldersOrFilesByTheMode) {
  zvtest::TempDir Dir;
  const std::string Root = Dir / "backup";
  fs::create_directories(Root + "/sub");
  fs::create_directories(Root + "/folder.zip");
  fs::create_directory_symlink(Root + "/sub", Root + "/link");
  zvtest::WriteFileBytes(Root + "/b.txt", "b");
  zvtest::WriteFileBytes(Root + "/x.gze", "x");
  MakeArchive(Dir.path(), Root + "/a.zip", {{"a.txt", "a"}});
  MakeArchive(Dir.path(), Root + "/C.ZIP", {{"c.txt", "c"}});

  EXPECT_EQ(Names(ListSubFolders(Root, true)),
            (std::vector<std::string>{"a.zip [zip]", "C.ZIP [zip]", "folder.zip", "link", "sub"}));
  EXPECT_EQ(Names(ListSubFolders(Root, false)), (std::vector<std::string>{"folder.zip", "link", "sub"}));
  EXPECT_EQ(Names(ListFolderFiles(Root, false)), (std::vector<std::string>{"b.txt", "x.gze"}));
  EXPECT_EQ(Names(ListFolderFiles(Root, true)), (std::vector<std::string>{"a.zip", "b.txt", "C.ZIP", "x.gze"}));
  EXPECT_TRUE(DirHasEntry(Root, ".gze"));
  EXPECT_FALSE(DirHasEntry(Root, ".gz"));
  EXPECT_FALSE(DirHasEntry(Root, ".enc"));
  EXPECT_TRUE(ListSubFolders(Dir / "missing", true).empty());
}

TEST(ShellFoldersTest, APathIsSplitAtTheArchiveThatHoldsIt) {
  zvtest::TempDir Dir;
  const std::string Arc = Dir / "arc.zip";
  MakeArchive(Dir.path(), Arc, {{"docs/a.txt", "a"}});
  fs::create_directories(Dir / "folder.zip/docs");
  const struct {
    std::string Path;
    bool InZip;
    std::string Archive, Sub;
  } Cases[] = {
      {Arc + "/docs/sub", true, Arc, "docs/sub"},
      {Arc + "/docs/", true, Arc, "docs"},
      {Arc, true, Arc, ""},
      {Dir / "folder.zip/docs", false, "", ""},
      {Dir / "missing.zip/docs", false, "", ""},
      {Dir.path(), false, "", ""},
  };
  for (const auto& Case : Cases) {
    std::string Archive, Sub;
    EXPECT_EQ(SplitZipPath(Case.Path, Archive, Sub), Case.InZip) << Case.Path;
    EXPECT_EQ(IsInZipArchive(Case.Path), Case.InZip) << Case.Path;
    if (!Case.InZip) continue;
    EXPECT_EQ(Archive, Case.Archive) << Case.Path;
    EXPECT_EQ(Sub, Case.Sub) << Case.Path;
  }
}

}  // namespace
