// What the confirmation shows without its window: texts by the kind of
// run, the rows of a folder and their order, counts, the search, and the
// files "Show file" and "Compare file" open.
#include "tasks/restore/ConfirmView.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "engine/ZipRead.h"
#include "tasks/restore/ConfirmViewFile.h"
#include "tasks/restore/ListedArchives.h"

namespace fs = std::filesystem;

namespace {

// root "/bu": b.TXT (day 3, 30 bytes), a.txt (day 1, 10), c.log (day 2, 20),
// an error line in "bad"; a second target "/other" with its own "s".
struct TSample {
  TFileTransferList List;
  int A, B, C, Err;
  TSample() {
    List.AddItem("/bu", ftRoot, "/bu", "/out", 0, 0);
    List.AddItem("./", ftDir, "/bu", "/out", 0, 0, 0, 0, 0, false, false, false, true);
    // The scan order b, a, c differs from the order by name, date or size, so a sort that does
    // nothing is noticed. The two sizes differ as well (30 and 3), which shows which of them a
    // total uses.
    B = List.AddItem("b.TXT", ftFile, "/bu/b.TXT", "/out/b.TXT", 40003, 0, 0, 30, 3, false, false,
                     false, true);
    // Of the four flags at the end, the first marks a.txt as compressed, the third marks c.log as
    // encrypted, and the last ticks the entry.
    A = List.AddItem("a.txt", ftFile, "/bu/a.txt", "/out/a.txt", 40001, 0, 0, 10, 1, true, false,
                     false, true);
    C = List.AddItem("c.log", ftFile, "/bu/c.log", "/out/c.log", 40002, 0, 0, 20, 2, false, false,
                     true, true);
    List.AddItem("./bad/", ftDir, "/bu/bad", "/out/bad", 0, 0, 0, 0, 0, false, false, false, true);
    Err = List.AddError("archive damaged");
    // A target line starts a second top folder, and the folder entries after it hang below that
    // one.
    List.AddItem("=> /other", ftTarget, "", "", 0, 0);
    List.AddItem("./s/", ftDir, "/bu2/s", "/other/s", 0, 0, 0, 0, 0, false, false, false, true);
    List.AddItem("d.txt", ftFile, "/bu2/s/d.txt", "/other/s/d.txt", 40004, 0, 0, 40, 4, false,
                 false, false, true);
  }
};

TConfirmRequest Request(TConfMode Mode, const std::string& Task = "") {
  TConfirmRequest R;
  R.CMode = Mode;
  R.Taskname = Task;
  // The slash at the end is on purpose: BaseText is expected without it.
  R.Source = "/bu/";
  R.sAlter = "Mode: all";
  R.sFilter = "Filter: All files";
  R.Anzahl = 1;
  return R;
}

std::vector<std::string> Names(const TConfirmView& View) {
  std::vector<std::string> Result;
  for (const TConfirmRow& Row : View.Rows()) Result.push_back(Row.Name);
  return Result;
}

TEST(ConfirmViewTest, TextsFollowTheKindOfRun) {
  struct TCase {
    TConfMode Mode;
    const char *Caption, *Dir, *Dest, *Confirm, *Refused;
  } const Cases[] = {
      {cmRestore, "Restore files [daily.rsj ]", "From directory:", "", "Should all selected files be restored?",
       "No files selected!"},
      {cmRestoreZip, "Restore files [daily.rsj ]", "From zip archive:", "",
       "Should all selected files be restored?", "No files selected!"},
      {cmCleanupFiles, "Delete files [daily.rsj ]", "Root directory:", "Select files:",
       "Should all selected files be deleted?", "No files selected!"},
      {cmCleanUpDirs, "Delete directories [daily.rsj ]", "Root directory:", "Select directories:",
       "Should all selected directories be deleted?", "No directories selected!"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Caption);
    // Each case needs a fresh list, because SelectAll(false) further down clears the ticks in the
    // list itself.
    TSample S;
    TConfirmView View(S.List, Request(C.Mode, "daily.rsj"));
    EXPECT_EQ(View.Caption(), C.Caption);
    EXPECT_EQ(View.DirLabel(), C.Dir);
    EXPECT_EQ(View.DestText(), C.Dest);
    EXPECT_EQ(View.ConfirmText(), C.Confirm);
    EXPECT_EQ(View.BaseText(), "/bu");
    EXPECT_EQ(View.HintText(), "Mode: all\nFilter: All files");
    View.SelectAll(false);
    // The refusal text and the empty count are checked after nothing is left ticked. For folders
    // the wording changes from files to directories.
    EXPECT_EQ(View.RefusedYesText(), C.Refused);
    EXPECT_EQ(View.CountText(), "");
  }
  TSample S;
  // Without a task name the brackets are left out of the caption.
  EXPECT_EQ(TConfirmView(S.List, Request(cmRestore)).Caption(), "Restore files");
}

TEST(ConfirmViewTest, RowsSortByNameDateAndSizeBothWays) {
  TSample S;
  TConfirmView View(S.List, Request(cmRestore));
  View.ShowNode(0);
  // The scan's order until a header is clicked.
  EXPECT_EQ(Names(View), (std::vector<std::string>{"b.TXT", "a.txt", "c.log"}));
  // Name is the sort column at first: its first click sorts descending.
  View.SortBy(kColName);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"c.log", "b.TXT", "a.txt"}));
  View.SortBy(kColName);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"a.txt", "b.TXT", "c.log"}));
  // A click on another column starts it ascending, and a second click on the same column turns it
  // round. Days 40001, 40002, 40003 and sizes 10, 20, 30 both give a, c, b.
  View.SortBy(kColDate);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"a.txt", "c.log", "b.TXT"}));
  View.SortBy(kColSize);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"a.txt", "c.log", "b.TXT"}));
  View.SortBy(kColSize);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"b.TXT", "c.log", "a.txt"}));
  // Another folder starts ascending again, in the scan's order.
  View.ShowNode(0);
  // Showing a folder, even the same one, drops the reversed direction but remembers the column
  // clicked last.
  EXPECT_FALSE(View.Reverse());
  EXPECT_EQ(View.SortColumn(), kColSize);
}

TEST(ConfirmViewTest, RowsTellKindTickAndTarget) {
  TSample S;
  TConfirmView View(S.List, Request(cmRestore));
  View.ShowNode(0);
  // Rows are in scan order, so row 1 is a.txt and row 2 is c.log. A ticked row uses the image one
  // above the base image of its kind; an unticked one uses the base image, as b.TXT does after its
  // toggle.
  EXPECT_EQ(View.RowImage(1), kRowImageCompressed + 1);  // a.txt, ticked
  EXPECT_EQ(View.RowImage(2), kRowImageEncrypted + 1);   // c.log
  EXPECT_EQ(View.RowHint(0), "Restore to: /out/b.TXT");
  View.ToggleRow(0);
  EXPECT_FALSE(S.List.GetSelected(S.B));
  EXPECT_EQ(View.RowImage(0), kRowImagePlain);
  // Totals cover the whole list and not just the folder shown: without b.TXT there remain a.txt,
  // c.log and d.txt of the other target, 10+20+40 = 70.
  EXPECT_EQ(View.CountText(), "3 files selected");
  EXPECT_EQ(View.SizeText(), "Total: 70 B") << View.SizeText();
  // The folder of an error line shows only it, and it cannot be ticked.
  const int Bad = View.Selection()->NodeOfListIndex(S.Err);
  View.ShowNode(Bad);
  ASSERT_EQ(View.Rows().size(), 1u);
  EXPECT_EQ(View.RowImage(0), kRowImageError);
  View.ToggleRow(0);
  EXPECT_FALSE(S.List.GetSelected(S.Err));
  EXPECT_EQ(View.RowTimeText(0), "???");
  // A cleanup names nothing as a target and counts stored sizes.
  TSample T;
  TConfirmView Clean(T.List, Request(cmCleanupFiles));
  Clean.ShowNode(0);
  EXPECT_EQ(Clean.RowHint(0), "");
  // The second sizes are added up here: 3+1+2+4 = 10.
  EXPECT_EQ(Clean.SizeText(), "Total: 10 B") << Clean.SizeText();
}

TEST(ConfirmViewTest, EveryTargetIsATopFolder) {
  TSample S;
  TConfirmView View(S.List, Request(cmRestore));
  const TConfirmSelection& Tree = *View.Selection();
  ASSERT_EQ(Tree.TopNodes().size(), 2u);
  // The folder "bad" gives the root a second number, but its error line is no file, so that number
  // is 0.
  EXPECT_EQ(Tree.NodeText(Tree.TopNodes()[0]), "/bu (3+0)");
  EXPECT_EQ(Tree.NodeText(Tree.TopNodes()[1]), "=> /other (0+1)");
  // A screen reader hears the counts in words, and a target as one.
  EXPECT_EQ(Tree.NodeSpokenText(Tree.TopNodes()[0]), "/bu, 3 files, no files in its folders");
  EXPECT_EQ(Tree.NodeSpokenText(Tree.TopNodes()[1]), "Restore to /other, No files, 1 file in its folders");
}

TEST(ConfirmViewTest, SearchFindsFilesAndFoldersAndStartsOverAtTheEnd) {
  TSample S;
  TConfirmView View(S.List, Request(cmRestore));
  View.ShowNode(0);
  // "t" is no mask: names holding it anywhere.
  EXPECT_EQ(View.FindNextFile("t"), 0);  // b.TXT, case ignored
  EXPECT_EQ(View.FindNextFile("t"), 1);  // a.txt
  // This hit lies in another folder, so the search changes the rows shown. The result is a row
  // number in the new rows, which have to be fetched after the call.
  const int D = View.FindNextFile("t");  // d.txt in the other target
  ASSERT_GE(D, 0);
  EXPECT_EQ(View.Rows()[D].Name, "d.txt");
  // The last hit was the last entry: the next search starts over.
  EXPECT_EQ(View.FindNextFile("t"), 0);
  EXPECT_EQ(View.Rows()[0].Name, "b.TXT");
  EXPECT_EQ(View.FindNextFile("nothing"), -1);
  View.ResetFind();
  EXPECT_EQ(View.FindNextFile("a*"), 1);
  // No match is left between a.txt and the end, so the search reports -1. With "t" above, the hit
  // before was the last entry itself, and the next call began again at the top.
  EXPECT_EQ(View.FindNextFile("a*"), -1);
  View.ResetFind();
  // The folder search compares the mask with the displayed text including its counts, "s (1)", and
  // not with the bare name.
  const int Node = View.FindNextDir("s (*");
  ASSERT_GE(Node, 0);
  EXPECT_EQ(View.Selection()->Nodes()[Node].Name, "s");
  EXPECT_EQ(View.FindNextDir("nothing"), -1);
}

TEST(ConfirmViewTest, FoldersOfACleanupAreOneList) {
  TFileTransferList List;
  List.AddItem("/bu", ftRoot, "/bu", "", 0, 0);
  const int X = List.AddItem("x", ftDir, "/bu/x", "x", 40001, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("y", ftDir, "/bu/y", "y", 40002, 0, 0, 0, 0, false, false, false, true);
  TConfirmView View(List, Request(cmCleanUpDirs));
  // For a cleanup of folders there is no tree, so callers must expect a null selection.
  // ShowNode(-1) then shows the whole list.
  EXPECT_EQ(View.Selection(), nullptr);
  View.ShowNode(-1);
  EXPECT_EQ(Names(View), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(View.CountText(), "2 directories selected");
  EXPECT_EQ(View.SizeText(), "");
  View.ToggleRow(0);
  EXPECT_FALSE(List.GetSelected(X));
  EXPECT_EQ(View.CountText(), "1 directory selected");
  // With no tree, the file search goes through the folder rows instead.
  EXPECT_EQ(View.FindNextFile("y"), 1);
  EXPECT_EQ(View.SizeColumnTitle(), "");
}

TEST(ConfirmViewFileTest, ProgramsAndTheirArguments) {
  struct TCase {
    const char* Program;
    const char* Options;
  } const Cases[] = {
      {"/opt/WinMerge/WinMergeU", "/e /x /s /u /wl /wr"},
      {"/usr/bin/winmerge", "/e /x /s /u /wl /wr"},
      {"/usr/bin/meld", ""},
  };
  // The program is recognised by its file name whatever its case or ending, so both WinMergeU and
  // winmerge get the options, while meld gets none.
  for (const TCase& C : Cases) EXPECT_EQ(CompareOptionsFor(C.Program), C.Options) << C.Program;

  TViewerSettings S;
  // The command is a list of arguments, so a path with a space stays one element and needs no
  // quoting.
  EXPECT_EQ(ViewCommand(S, "/tmp/a b.txt"), (std::vector<std::string>{"xdg-open", "/tmp/a b.txt"}));
  EXPECT_TRUE(ShowFileEnabled(S));
  S.Viewer = "/no/such/viewer";
  // A viewer that is named but does not exist switches the function off; with none named, xdg-open
  // is used and it stays on.
  EXPECT_FALSE(ShowFileEnabled(S));
  S.Viewer = "/bin/cat";
  EXPECT_EQ(ViewCommand(S, "/tmp/a b.txt"), (std::vector<std::string>{"/bin/cat", "/tmp/a b.txt"}));
  S.CompareProg = "/usr/bin/diff";
  // The quotes keep "--label=a b" together as one argument and are removed from it. The two files
  // go before the options.
  S.CompareOptions = "-u \"--label=a b\"";
  EXPECT_EQ(CompareCommand(S, "/home/now.txt", "/tmp/then.txt"),
            (std::vector<std::string>{"/usr/bin/diff", "/home/now.txt", "/tmp/then.txt", "-u",
                                      "--label=a b"}));
  EXPECT_TRUE(CompareFileEnabled(S, cmAll));
  // The kind of run matters as well as the program: cmView has no comparison even though diff is
  // there.
  EXPECT_FALSE(CompareFileEnabled(S, cmView));
  S.CompareProg = "/no/such/diff";
  EXPECT_FALSE(CompareFileEnabled(S, cmAll));
}

TEST(ConfirmViewFileTest, CopiesAreExtractedForShowingAndRemovedAtTheEnd) {
  zvtest::TempDir Tmp;
  const std::string Dir = Tmp.path();
  zvtest::WriteFileBytes(Dir + "/plain.txt", "plain\n");
  zvtest::WriteFileBytes(Dir + "/packed.txt", "packed\n");
  // gzip replaces packed.txt with packed.txt.gz, which is why the list entry below names the .gz
  // as its source and the plain name as its target.
  ASSERT_EQ(zvtest::Run("gzip " + zvtest::ShellQuote(Dir + "/packed.txt")).exitCode, 0);
  zvtest::WriteFileBytes(Dir + "/inner.txt", "inner\n");
  ASSERT_EQ(zvtest::Run("cd " + zvtest::ShellQuote(Dir) + " && zip -q arc.zip inner.txt").exitCode, 0);
  TFileTransferList List;
  List.AddItem("./", ftDir, Dir, "/out", 0, 0, 0, 0, 0, false, false, false, true);
  const int Plain = List.AddItem("plain.txt", ftFile, Dir + "/plain.txt", "/out/plain.txt", 0, 0,
                                 0, 6, 6, false, false, false, true);
  const int Packed = List.AddItem("packed.txt", ftFile, Dir + "/packed.txt.gz", "/out/packed.txt",
                                  0, 0, 0, 7, 7, true, false, false, true);
  // The archive's entry has to come before the files in it: an ftZipFile gives just its name
  // inside the archive, so the archive must be found from the list.
  List.AddItem("arc.zip", ftZipName, Dir + "/arc.zip", "/out", 0, 0);
  const int Entry = List.AddItem("inner.txt", ftZipFile, "inner.txt", "/out/inner.txt", 0, 0, 0,
                                 6, 6, false, false, false, true);
  fs::create_directories(Dir + "/tmp");
  TViewExtractor Extractor("", 0);
  // A folder of its own keeps the extracted inner.txt apart from the one that was packed and still
  // lies in Dir.
  Extractor.TempDir = Dir + "/tmp";
  struct TCase {
    int Index;
    std::string Shown, Content;
  } const Cases[] = {
      {Plain, Dir + "/plain.txt", "plain\n"},
      {Packed, Dir + "/tmp/packed.txt", "packed\n"},
      {Entry, Dir + "/tmp/inner.txt", "inner\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Shown);
    std::string Shown, Current, Error;
    EXPECT_FALSE(Extractor.NeedsPassword(List, C.Index));
    ASSERT_EQ(Extractor.Extract(List, C.Index, Shown, Current, Error), 0u) << Error;
    EXPECT_EQ(Shown, C.Shown);
    EXPECT_EQ(zvtest::ReadFileBytes(Shown), C.Content);
  }
  // The plain file is shown where it lies and is not copied, so there are two temporaries for
  // three files. Removing them must leave plain.txt alone, as it is the user's own backup.
  EXPECT_EQ(Extractor.Temporaries().size(), 2u);
  Extractor.RemoveTemporaries();
  EXPECT_FALSE(fs::exists(Dir + "/tmp/packed.txt"));
  EXPECT_FALSE(fs::exists(Dir + "/tmp/inner.txt"));
  EXPECT_TRUE(fs::exists(Dir + "/plain.txt"));
}

// "Show file" during a confirmation reads the archive the list was made
// of, though a backup put a new one under its name meanwhile; the run that
// follows still has it.
TEST(ConfirmViewFileTest, AnEntryIsShownFromTheArchiveThatWasListed) {
  zvtest::TempDir Tmp;
  const std::string Dir = Tmp.path();
  // The old archive is removed first, because zip would otherwise update the existing one. This
  // way a new file takes over the name.
  const auto MakeZip = [&](const std::string& Content) {
    zvtest::WriteFileBytes(Dir + "/inner.txt", Content);
    fs::remove(Dir + "/arc.zip");
    ASSERT_EQ(zvtest::Run("cd " + zvtest::ShellQuote(Dir) + " && zip -q arc.zip inner.txt").exitCode,
              0);
  };
  MakeZip("listed\n");
  TListedArchives Listed;
  auto Zip = std::make_unique<TZipRead>(Dir + "/arc.zip", "", 0, 65536);
  // The directory is read before the archive is handed over, and the move gives its ownership to
  // Listed.
  Zip->ReadDirectory();
  Listed.Keep(Dir + "/arc.zip", std::move(Zip));
  MakeZip("the next backup's, longer\n");
  TFileTransferList List;
  List.AddItem("arc.zip", ftZipName, Dir + "/arc.zip", "/out", 0, 0);
  const int Entry = List.AddItem("inner.txt", ftZipFile, "inner.txt", "/out/inner.txt", 0, 0, 0,
                                 7, 7, false, false, false, true);
  fs::create_directories(Dir + "/tmp");
  TViewExtractor Extractor("", 0);
  Extractor.TempDir = Dir + "/tmp";
  // The extractor just points to the kept archives, so Listed must outlive it. Being declared
  // earlier, it is destroyed later.
  Extractor.Listed = &Listed;
  // Showing the entry twice checks that the first extraction does not use up the kept archive.
  for (int Time = 0; Time < 2; ++Time) {
    std::string Shown, Current, Error;
    ASSERT_EQ(Extractor.Extract(List, Entry, Shown, Current, Error), 0u) << Error;
    EXPECT_EQ(zvtest::ReadFileBytes(Shown), "listed\n");
  }
  std::unique_ptr<TZipRead> Kept = Listed.Open(Dir + "/arc.zip", "", 0, 65536);
  // DirIndex is the entry's place in the directory of the archive, carried by the list. It fits
  // the archive that was listed, so it must be used with that one.
  EXPECT_NO_THROW(Kept->ExtractToFile(List.GetFileTransferInfo(Entry).DirIndex, Dir + "/again", false));
  EXPECT_EQ(zvtest::ReadFileBytes(Dir + "/again"), "listed\n");
}

// An archive listed a second time (a new archive under its name since the
// first listing) is read as listed last: the places of the last listing
// are never read in the archive of the first.
TEST(ConfirmViewFileTest, AnArchiveListedAgainIsReadAsListedLast) {
  zvtest::TempDir Tmp;
  const std::string Dir = Tmp.path();
  TListedArchives Listed;
  for (const char* Content : {"first\n", "second, longer\n"}) {
    zvtest::WriteFileBytes(Dir + "/inner.txt", Content);
    fs::remove(Dir + "/arc.zip");
    ASSERT_EQ(zvtest::Run("cd " + zvtest::ShellQuote(Dir) + " && zip -q arc.zip inner.txt").exitCode,
              0);
    auto Zip = std::make_unique<TZipRead>(Dir + "/arc.zip", "", 0, 65536);
    Zip->ReadDirectory();
    // The second round keeps another archive under the same path, and this one has to take the
    // place of the first.
    Listed.Keep(Dir + "/arc.zip", std::move(Zip));
  }
  // Declared outside the macro, because ASSERT_NO_THROW runs its statement in a block of its own
  // and the pointer is needed afterwards.
  std::unique_ptr<TZipRead> Kept;
  ASSERT_NO_THROW(Kept = Listed.Open(Dir + "/arc.zip", "", 0, 65536));
  // Index 0 is the single entry of the archive. The two contents differ in length, so a mix of one
  // listing with the other archive would show.
  ASSERT_NO_THROW(Kept->ExtractToFile(0, Dir + "/again", false));
  EXPECT_EQ(zvtest::ReadFileBytes(Dir + "/again"), "second, longer\n");
}

}  // namespace
