#include "programs/restore_tool/RestoreTool.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

#include "BuildInfo.h"
#include "core/PathUtils.h"
#include "core/DisplayTexts.h"
#include "core/VolumePaths.h"
#include "support/OwnGzCopy.h"
#include "support/ScopedMediumPlaces.h"
#include "support/ScopedTmpfs.h"
#include "tasks/backup/RunFixture.h"

namespace zvrestoretool {
namespace {

using namespace zvrun;
using zvtest::ShellQuote;

constexpr const char* kPassword = "Tool-Pass-987654321";

// Answers the questions from a script: passwords in turn (none left:
// Cancel), Yes to every question; keeps what it was shown.
class TScriptedHost : public IRestoreToolHost {
 public:
  TPwdAnswer AskPassword(const std::string& Text, bool, std::string& Password) override {
    Prompts.push_back(Text);
    if (Passwords.empty()) return TPwdAnswer::paCancel;
    Password = Passwords.front();
    Passwords.pop_front();
    return TPwdAnswer::paOK;
  }
  bool AskYesNo(const std::string& Text) override {
    Questions.push_back(Text);
    return Yes;
  }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void ShowInfo(const std::string& Text) override { Infos.push_back(Text); }
  void ShowDetails(const std::string& Text, const std::vector<std::string>& Lines) override {
    Details.push_back(Text);
    DetailLines = Lines;
  }
  std::deque<std::string> Passwords;
  bool Yes = true;
  std::vector<std::string> Prompts, Questions, Errors, Infos, Details, DetailLines;
};

mode_t ModeOf(const std::string& Path) {
  struct stat St {};
  if (lstat(Path.c_str(), &St) != 0) return 0;
  return St.st_mode & 07777;
}

// The folder below Root that holds the restored top of the source.
std::string RestoredRoot(const std::string& Root) {
  if (!fs::exists(Root)) return Root;
  for (const auto& Item : fs::recursive_directory_iterator(Root))
    if (Item.path().filename() == "a b.txt") return Item.path().parent_path();
  return Root;
}

std::vector<std::string> ZipsBelow(const std::string& Root) {
  std::vector<std::string> Zips;
  for (const auto& Item : fs::recursive_directory_iterator(Root))
    if (Item.path().extension() == ".zip") Zips.push_back(Item.path());
  std::sort(Zips.begin(), Zips.end(), [](const std::string& A, const std::string& B) {
    return A.size() != B.size() ? A.size() < B.size() : A < B;
  });
  return Zips;
}

class RestoreToolTest : public TRunFixture {
 protected:
  // Names with a blank and an umlaut, an empty file, nested folders, several
  // modes; even times, as zip entries keep them.
  void MakeToolTree() {
    PutFile(Src + "/a b.txt", "alpha beta\n", kBaseTime);
    PutFile(Src + "/empty", "", kBaseTime + 6);
    PutFile(Src + "/sub dir/\xC3\xB6.dat", std::string(70000, 'x') + "end", kBaseTime + 10);
    PutFile(Src + "/sub dir/deeper/d.txt", std::string(3000, 'd'), kBaseTime + 20);
    chmod((Src + "/a b.txt").c_str(), 0640);
    chmod((Src + "/sub dir/\xC3\xB6.dat").c_str(), 0755);
  }

  void ExpectSameTree(const std::string& Root) {
    const zvtest::CommandResult Diff =
        zvtest::Run("diff -r " + ShellQuote(Src) + " " + ShellQuote(Root) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
    for (const std::string& File : FilesBelow(Src)) {
      EXPECT_EQ(Mtime(Root + "/" + File) / 1000000000, Mtime(Src + "/" + File) / 1000000000) << File;
      EXPECT_EQ(ModeOf(Root + "/" + File), ModeOf(Src + "/" + File)) << File;
    }
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      EXPECT_NE(Item.path().filename().string()[0], '.') << Item.path();
  }

  void AllUnpacking(TRestoreTool& Tool) {
    Tool.Options.Overwrite = owAlways;
    Tool.Options.UnpackGz = Tool.Options.UnpackZip = Tool.Options.UnpackEnc = true;
    Tool.Options.EmptyDirs = true;
  }

  std::string MirrorOfSrc() const { return RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Dest, Src)); }

  TScriptedHost Tool_Host;
  const std::string Out = Dir / "out";
};

// Every form the backup writes, restored by the tool into a fresh folder,
// is the source again: contents, times and modes.
TEST_F(RestoreToolTest, EveryBackupFormComesBackAsItWas) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    int Kind;  // 0 separate files, 1 one archive, 2 archives per folder
  };
  auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  const TCase Cases[] = {
      {"plain copies", [](TBackupTaskData&) {}, 0},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, 0},
      {"encrypted gzip", [&](TBackupTaskData& T) { T.Compress = true; Encrypted(T); }, 0},
      {"encrypted copies", [&](TBackupTaskData& T) { Encrypted(T); }, 0},
      {"one-entry zip", [](TBackupTaskData& T) { T.Compress = T.ZipCompress = true; }, 0},
      {"encrypted one-entry zip",
       [&](TBackupTaskData& T) {
         T.Compress = T.ZipCompress = true;
         Encrypted(T);
       },
       0},
      {"one zip per run", [](TBackupTaskData& T) { T.DestMode = 4; T.ZipName = "arc"; }, 1},
      {"one zip per source", [](TBackupTaskData& T) { T.DestMode = 5; T.ZipName = "arc"; }, 1},
      {"zip per folder with drive folder", [](TBackupTaskData& T) { T.DestMode = 6; T.ZipName = "arc"; }, 2},
      {"zip per folder", [](TBackupTaskData& T) { T.DestMode = 7; T.ZipName = "arc"; }, 2},
      {"split set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
       },
       1},
      {"AES with encrypted names",
       [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
         T.EncryptFilenames = true;
       },
       1},
  };
  MakeToolTree();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Out);
    fs::create_directories(Out);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
                T.CopyPermissions = true;
                Case.Backup(T);
              })),
              kExitOK)
        << LogText();
    TScriptedHost Host;
    Host.Passwords = {kPassword};
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    if (Case.Kind == 0) {
      Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
    } else {
      const std::vector<std::string> Zips = ZipsBelow(Dest);
      ASSERT_FALSE(Zips.empty());
      Tool.ZipDirMode = Case.Kind == 2;
      ASSERT_TRUE(Tool.LoadZipArchives(Zips.front()));
      Tool.RestoreFromZip(Out);
    }
    EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
    EXPECT_EQ(Tool.Restored, 4);
    EXPECT_TRUE(Host.Errors.empty()) << ::testing::PrintToString(Host.Errors);
    ExpectSameTree(RestoredRoot(Out));
  }
}

// One-entry zip copies a failing disk emptied or cut short are errors
// naming the copy, whether a whole folder or the files themselves are
// restored: never a ".zip" file in the target, never counted as restored.
// A user's own empty zip file, as the target holds it, is a file.
TEST_F(RestoreToolTest, EmptiedOrCutZipCopiesAreErrorsNeverFiles) {
  MakeToolTree();
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) { T.Compress = T.ZipCompress = true; })),
            kExitOK)
      << LogText();
  const std::string Mirror = MirrorOfSrc();
  const std::string Emptied = "a b.txt.zip", CutInHeader = "sub dir/deeper/d.txt.zip",
                    CutInData = "sub dir/\xC3\xB6.dat.zip";
  fs::resize_file(Mirror + "/" + Emptied, 0);
  fs::resize_file(Mirror + "/" + CutInHeader, 20);
  fs::resize_file(Mirror + "/" + CutInData, fs::file_size(Mirror + "/" + CutInData) / 2);
  PutFile(Mirror + "/own.zip", "", kBaseTime);
  PutFile(Out + "/own.zip", "", kBaseTime);
  const auto Names = [](const TRestoreTool& Tool, const std::string& Copy) {
    const std::string Lines = ::testing::PrintToString(Tool.ErrorList);
    return Lines.find(Copy) != std::string::npos;
  };

  {
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    Tool.RestoreWholeDirectory(Mirror, Out);
    EXPECT_EQ(Tool.Errors, 3) << ::testing::PrintToString(Tool.ErrorList);
    EXPECT_EQ(Tool.Restored, 2);  // "empty" and the user's own.zip
    for (const std::string& Copy : {Emptied, CutInHeader, CutInData})
      EXPECT_TRUE(Names(Tool, Mirror + "/" + Copy)) << Copy;
    EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"empty", "own.zip"}));
  }

  // Chosen one by one, in the copies' own folders.
  fs::remove_all(Out);
  fs::create_directories(Out);
  for (const std::string& Copy : {Emptied, CutInHeader, CutInData}) {
    SCOPED_TRACE(Copy);
    const fs::path Path = fs::path(Mirror) / Copy;
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    Tool.RestoreSelectedFiles(Path.parent_path(), {Path.filename()}, Out);
    EXPECT_EQ(Tool.Errors, 1);
    EXPECT_EQ(Tool.Restored, 0);
    EXPECT_TRUE(Names(Tool, Path)) << ::testing::PrintToString(Tool.ErrorList);
    EXPECT_TRUE(fs::is_empty(Out));
  }
}

// The record of mount points is the program's only at the top of what is
// restored: a user's d/$MountPoints.zvu below it comes back as any file.
TEST_F(RestoreToolTest, OnlyTheTopsMountPointsRecordIsLeftOut) {
  const std::string Location = Dir / "location";
  PutFile(Location + "/$MountPoints.zvu", "# Zembra mount points\n# end\n", kBaseTime);
  PutFile(Location + "/d/$MountPoints.zvu", "the user's own\n", kBaseTime);
  fs::create_directories(Out);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  Tool.RestoreWholeDirectory(Location, Out);
  EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/d/$MountPoints.zvu"), "the user's own\n");
  EXPECT_FALSE(fs::exists(Out + "/$MountPoints.zvu"));
}

// Archives of other tools: Info-ZIP's zip (also with its classic folders and
// an empty file) and 7-Zip's zip with AES-256.
TEST_F(RestoreToolTest, ArchivesOfOtherToolsAreRestored) {
  MakeToolTree();
  struct TCase {
    const char* Tool;
    std::string Command;
    std::string Password;
  };
  const std::string Arc = Dir / "other.zip";
  const TCase Cases[] = {
      {"zip", "cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Arc) + " .", ""},
      {"7z", "cd " + ShellQuote(Src) + " && 7z a -tzip -bd -y -p" + kPassword + " -mem=AES256 " + ShellQuote(Arc) +
                 " . >/dev/null",
       kPassword},
      {"7z", "cd " + ShellQuote(Src) + " && 7z a -tzip -bd -y " + ShellQuote(Arc) + " . >/dev/null", ""},
      // The old PKWARE cipher.
      {"zip", "cd " + ShellQuote(Src) + " && zip -qr -e -P " + kPassword + " " + ShellQuote(Arc) + " .", kPassword},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Command);
    if (!zvtest::HaveTool(Case.Tool)) GTEST_SKIP() << Case.Tool << " is not installed";
    fs::remove(Arc);
    fs::remove_all(Out);
    fs::create_directories(Out);
    ASSERT_EQ(zvtest::Run(Case.Command).exitCode, 0);
    TScriptedHost Host;
    if (!Case.Password.empty()) Host.Passwords = {Case.Password};
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    ASSERT_TRUE(Tool.LoadZipArchives(Arc));
    Tool.RestoreFromZip(Out);
    EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
    const zvtest::CommandResult Diff = zvtest::Run("diff -r " + ShellQuote(Src) + " " + ShellQuote(Out) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
    EXPECT_EQ(ModeOf(Out + "/sub dir/\xC3\xB6.dat"), 0755u);
  }
}

// A link stored by "zip -y" holds only its target's name: it is left out
// with a line in the log, and no file takes its place or its mode.
TEST_F(RestoreToolTest, LinkEntriesAreSkippedWithALogLine) {
  if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  fs::create_symlink("a.txt", Src + "/link.txt");
  const std::string Arc = Dir / "links.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -qy " + ShellQuote(Arc) + " a.txt link.txt").exitCode, 0);
  fs::create_directories(Out);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  ASSERT_TRUE(Tool.LoadZipArchives(Arc));
  Tool.RestoreFromZip(Out);
  EXPECT_EQ(Tool.Restored, 1);
  EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "alpha\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out + "/link.txt")));
  const auto Logged = std::find_if(Tool.LogList.begin(), Tool.LogList.end(), [](const std::string& Line) {
    return Line.find("link.txt") != std::string::npos && Line.find("Symbolic link") != std::string::npos;
  });
  EXPECT_NE(Logged, Tool.LogList.end()) << ::testing::PrintToString(Tool.LogList);
}

// Entries that would write outside the chosen folder are refused, each an
// error of its own; the harmless entry beside them is restored and nothing
// appears outside the target, also through a link planted in the target.
TEST_F(RestoreToolTest, HostileArchiveEntriesAreRefused) {
  const std::string Arc = Dir / "hostile.zip";
  const std::string Script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('../escaped.txt','x')\n"
      "z.writestr('/tmp/zv-absolute-" + std::to_string(getpid()) + ".txt','x')\n"
      "z.writestr('ok/../../climb.txt','x')\n"
      "z.writestr('link/through.txt','x')\n"
      "z.writestr('fine.txt','fine')\n"
      "z.close()\n";
  WriteFileBytes(Dir / "make.py", Script);
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir / "make.py") + " " + ShellQuote(Arc)).exitCode, 0);
  fs::create_directories(Out);
  const std::string Elsewhere = Dir / "elsewhere";
  fs::create_directories(Elsewhere);
  fs::create_directory_symlink(Elsewhere, Out + "/link");

  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  ASSERT_TRUE(Tool.LoadZipArchives(Arc));
  Tool.RestoreFromZip(Out);
  EXPECT_EQ(Tool.Restored, 1);
  // Each refused entry and its refused folder, as the log shows them.
  EXPECT_EQ(Tool.Errors, 8) << ::testing::PrintToString(Tool.ErrorList);
  EXPECT_EQ(ReadFileBytes(Out + "/fine.txt"), "fine");
  EXPECT_FALSE(fs::exists(Dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(Dir / "climb.txt"));
  EXPECT_FALSE(fs::exists("/tmp/zv-absolute-" + std::to_string(getpid()) + ".txt"));
  EXPECT_TRUE(fs::is_empty(Elsewhere));
  ASSERT_EQ(Host.Details.size(), 1u);
  EXPECT_EQ(Host.Details[0], "1 files copied - 8 errors");
}

// A gzip copy comes back under its own name without ".gz", as gunzip names
// it: the name its header stores may be another file's (a renamed copy, a
// security copy) or lead out of the target, and is not followed.
TEST_F(RestoreToolTest, AGzipCopyComesBackUnderItsOwnName) {
  struct TCase {
    const char* Copy;
    const char* Stored;
    const char* Restored;
  } const Cases[] = {
      {"evil.txt.gz", "../evil.txt", "evil.txt"},
      {"renamed.txt.gz", "a.txt", "renamed.txt"},
      {"a.bak.txt.gz", "a.txt", "a.bak.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Copy);
    fs::remove_all(Out);
    fs::create_directories(Out);
    WriteFileBytes(Dir / Case.Copy, zvtest::OwnGzCopy(Case.Stored, Case.Copy, 1700000000));
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    Tool.RestoreSelectedFiles(Dir.path(), {Case.Copy}, Out);
    EXPECT_EQ(Tool.Restored, 1);
    EXPECT_EQ(FilesBelow(Out), std::set<std::string>{Case.Restored});
    EXPECT_EQ(ReadFileBytes(Out + "/" + Case.Restored), Case.Copy);
  }
  EXPECT_FALSE(fs::exists(Dir / "evil.txt"));
  EXPECT_FALSE(fs::exists(Dir / "a.txt"));
}

// Only what the program packed is unpacked: a user's own gzip files come
// back as they are, a copy with nothing left of it is an error.
TEST_F(RestoreToolTest, AUsersGzipFileIsAFileAndAnEmptyCopyAnError) {
  WriteFileBytes(Dir / "notes", "notes\n");
  ASSERT_EQ(zvtest::Run("gzip -n " + ShellQuote(Dir / "notes")).exitCode, 0);
  const std::string Notes = ReadFileBytes(Dir / "notes.gz");
  // gzip's data of a file that was gzip data itself.
  WriteFileBytes(Dir / "y.gz.gz", Notes);
  WriteFileBytes(Dir / "e.txt.gz", "");
  const struct {
    const char* Copy;
    int Restored, Errors;
    std::set<std::string> Out;
  } Cases[] = {
      {"notes.gz", 1, 0, {"notes.gz"}},
      {"y.gz.gz", 1, 0, {"y.gz.gz"}},
      {"e.txt.gz", 0, 1, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Copy);
    fs::remove_all(Out);
    fs::create_directories(Out);
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    Tool.RestoreSelectedFiles(Dir.path(), {Case.Copy}, Out);
    EXPECT_EQ(Tool.Restored, Case.Restored);
    EXPECT_EQ(Tool.Errors, Case.Errors);
    EXPECT_EQ(FilesBelow(Out), Case.Out);
    for (const std::string& Name : Case.Out) EXPECT_EQ(ReadFileBytes(Out + "/" + Name), Notes);
  }
  // The program's copy proven under another key (its stored name changed
  // here) comes back as it is, and the error says why.
  std::string Other = zvtest::OwnGzCopy("other.txt", "other\n", 1700000000);
  const size_t At = Other.find("other.txt");
  ASSERT_NE(At, std::string::npos);
  Other[At] = 'O';
  WriteFileBytes(Dir / "other.txt.gz", Other);
  fs::remove_all(Out);
  fs::create_directories(Out);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  Tool.RestoreSelectedFiles(Dir.path(), {"other.txt.gz"}, Out);
  EXPECT_EQ(Tool.Restored, 1);
  EXPECT_EQ(Tool.Errors, 1);
  EXPECT_EQ(ReadFileBytes(Out + "/other.txt.gz"), Other);
  ASSERT_EQ(Tool.ErrorList.size(), 1u);
  EXPECT_NE(Tool.ErrorList[0].find("own-names.key"), std::string::npos) << Tool.ErrorList[0];

  // A whole folder is told apart the same way: only the program's copy is
  // unpacked.
  const std::string Whole = Dir / "whole";
  fs::create_directories(Whole);
  WriteFileBytes(Whole + "/notes.gz", Notes);
  WriteFileBytes(Whole + "/y.gz.gz", Notes);
  WriteFileBytes(Whole + "/a.txt.gz", zvtest::OwnGzCopy("a.txt", "alpha\n", 1700000000));
  fs::remove_all(Out);
  fs::create_directories(Out);
  TScriptedHost WholeHost;
  TRestoreTool WholeTool(WholeHost);
  AllUnpacking(WholeTool);
  WholeTool.RestoreWholeDirectory(Whole, Out);
  EXPECT_EQ(WholeTool.Errors, 0);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "notes.gz", "y.gz.gz"}));
  EXPECT_EQ(ReadFileBytes(Out + "/notes.gz"), Notes);
  EXPECT_EQ(ReadFileBytes(Out + "/y.gz.gz"), Notes);
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "alpha\n");
}

// A backup restores from itself alone: with a fresh state (a new home, the
// key of the account that made it gone) every mode of the tool unpacks the
// program's gzip copies, plain and encrypted, by the key kept beside the
// backup, and keeps the user's own notes.gz and y.gz.gz as they are.
TEST_F(RestoreToolTest, EveryModeRestoresAFreshHomesCopiesAndKeepsTheUsersGzipFiles) {
  PutFile(Src + "/a.txt", std::string(5000, 'a'), kBaseTime);
  PutFile(Src + "/sub/b.log", "bravo\n", kBaseTime + 2);
  WriteFileBytes(Dir / "notes", "the user's notes\n");
  ASSERT_EQ(zvtest::Run("gzip -n " + ShellQuote(Dir / "notes")).exitCode, 0);
  const std::string Notes = ReadFileBytes(Dir / "notes.gz");
  PutFile(Src + "/notes.gz", Notes, kBaseTime);
  PutFile(Src + "/y.gz.gz", Notes, kBaseTime);
  const std::set<std::string> Files = FilesBelow(Src);
  const std::function<void(TBackupTaskData&)> Methods[] = {
      [](TBackupTaskData& T) { T.Compress = true; },
      [](TBackupTaskData& T) {
        T.Compress = true;
        T.Encrypt = true;
        T.FixPassword = true;
        T.CryptPwd = kPassword;
      },
  };
  enum TMode { mWhole, mSelected, mSchedule };
  for (int Method = 0; Method < 2; ++Method) {
    fs::remove_all(Dest);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
                T.NoCompTypes = "gz";
                Methods[Method](T);
              })),
              kExitOK)
        << LogText();
    ASSERT_TRUE(fs::exists(MirrorOfSrc() + (Method == 0 ? "/a.txt.gz" : "/a.txt.gze")));
    zvtest::ScopedEnv Fresh("XDG_STATE_HOME", Dir / ("fresh-state" + std::to_string(Method)));
    for (const TMode Mode : {mWhole, mSelected, mSchedule}) {
      SCOPED_TRACE(std::to_string(Method) + " mode " + std::to_string(Mode));
      fs::remove_all(Out);
      fs::create_directories(Out);
      TScriptedHost Host;
      Host.Passwords = {kPassword, kPassword, kPassword};
      TRestoreTool Tool(Host);
      AllUnpacking(Tool);
      std::string Restored = Out;
      if (Mode == mWhole) {
        Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
      } else if (Mode == mSelected) {
        std::vector<std::string> Names;
        for (const auto& Item : fs::directory_iterator(MirrorOfSrc()))
          if (Item.is_regular_file()) Names.push_back(Item.path().filename());
        Tool.RestoreSelectedFiles(MirrorOfSrc(), Names, Out);
        fs::create_directories(Out + "/sub");
        Tool.RestoreSelectedFiles(MirrorOfSrc() + "/sub", {Method == 0 ? "b.log.gz" : "b.log.gze"},
                                  Out + "/sub");
      } else {
        TScheduleOptions Schedule;
        Schedule.RestoreDate = Today();
        Schedule.SubDirMask = ExtractFileName(MirrorOfSrc());
        Tool.RestoreFromSchedule(ExtractFileDir(MirrorOfSrc()), Out, Schedule, false);
      }
      EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
      EXPECT_EQ(FilesBelow(Restored), Files) << ::testing::PrintToString(Tool.ErrorList);
      EXPECT_EQ(ReadFileBytes(Restored + "/notes.gz"), Notes);
      EXPECT_EQ(ReadFileBytes(Restored + "/y.gz.gz"), Notes);
      EXPECT_EQ(ReadFileBytes(Restored + "/a.txt"), std::string(5000, 'a'));
      EXPECT_EQ(ReadFileBytes(Restored + "/sub/b.log"), "bravo\n");
    }
  }
}

// A wrong password is asked again with the "invalid" text; Cancel then ends
// the run, and no file is left under the final name nor hidden beside it.
TEST_F(RestoreToolTest, AWrongPasswordAsksAgainAndCancelLeavesNothing) {
  MakeToolTree();
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) {
              T.Compress = true;
              T.Encrypt = true;
              T.FixPassword = true;
              T.CryptPwd = kPassword;
            })),
            kExitOK);
  fs::create_directories(Out);
  TScriptedHost Host;
  Host.Passwords = {"wrong"};
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  std::string DestFile;
  const int Code = Tool.RestoreSingleFile(MirrorOfSrc() + "/a b.txt.gze", Out, false, DestFile);
  EXPECT_EQ(Code, kResultCancelled);
  ASSERT_EQ(Host.Prompts.size(), 2u);
  EXPECT_NE(Host.Prompts[0].find("requires a password!"), std::string::npos);
  EXPECT_NE(Host.Prompts[1].find("is invalid! Please try again!"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(Out));

  // The right one on the second try restores it.
  Host.Passwords = {"wrong", kPassword};
  EXPECT_EQ(Tool.RestoreSingleFile(MirrorOfSrc() + "/a b.txt.gze", Out, false, DestFile), 0);
  EXPECT_EQ(DestFile, Out + "/a b.txt");
  EXPECT_EQ(ReadFileBytes(DestFile), "alpha beta\n");
}

// An empty password keeps an encrypted copy as it is stored, ".enc" and all.
TEST_F(RestoreToolTest, AnEmptyPasswordRestoresTheCopyUndecrypted) {
  PutFile(Src + "/a.txt", "secret\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) {
              T.Encrypt = true;
              T.FixPassword = true;
              T.CryptPwd = kPassword;
            })),
            kExitOK);
  fs::create_directories(Out);
  TScriptedHost Host;
  Host.Passwords = {""};
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  std::string DestFile;
  EXPECT_EQ(Tool.RestoreSingleFile(MirrorOfSrc() + "/a.txt.enc", Out, false, DestFile), 0);
  EXPECT_EQ(DestFile, Out + "/a.txt.enc");
  EXPECT_EQ(ReadFileBytes(DestFile), ReadFileBytes(MirrorOfSrc() + "/a.txt.enc"));
}

// A damaged copy is an error of its own and never data under the final
// name; an existing file of that name stays as it was.
TEST_F(RestoreToolTest, ADamagedCopyKeepsTheExistingFile) {
  std::string Data(50000, '\0');
  uint32_t X = 12345;
  for (char& C : Data) C = static_cast<char>((X = X * 1103515245u + 12345u) >> 24);
  PutFile(Src + "/a.txt", Data, kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.Compress = true; })), kExitOK);
  std::string Gz = ReadFileBytes(MirrorOfSrc() + "/a.txt.gz");
  Gz[Gz.size() / 2] ^= 0x55;
  WriteFileBytes(MirrorOfSrc() + "/a.txt.gz", Gz);
  PutFile(Out + "/a.txt", "previous", kBaseTime - 100);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  Tool.RestoreSelectedFiles(MirrorOfSrc(), {"a.txt.gz"}, Out);
  EXPECT_EQ(Tool.Restored, 0);
  ASSERT_EQ(Host.Errors.size(), 1u);  // one file: shown at once
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "previous");
  EXPECT_EQ(FilesBelow(Out).size(), 1u);
  ASSERT_EQ(Host.Details.size(), 1u);
  EXPECT_EQ(Host.Details[0], "0 files copied - 1 errors");
}

// A disk that is not there gets no folder on the disk below it, even when
// the user agrees to have the destination made.
TEST_F(RestoreToolTest, ADestinationOnADiskThatIsNotThereIsRefused) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  PutFile(Src + "/a.txt", "alpha", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK);
  const struct {
    const char* Name;
    std::string Dest;
    std::string Absent;
  } Cases[] = {
      {"a stick that is not plugged in", Places.MediaOfUser() + "/STICK/restored",
       Places.MediaOfUser() + "/STICK"},
      {"fstab's disk that is not mounted", Places.FstabPoint() + "/restored", Places.FstabPoint()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    Tool.RestoreSelectedFiles(MirrorOfSrc(), {"a.txt"}, Case.Dest);
    EXPECT_EQ(Tool.Restored, 0);
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_NE(Host.Errors[0].find("not available: connect the disk that is mounted at \"" +
                                  Case.Absent + "\""),
              std::string::npos)
        << Host.Errors[0];
    EXPECT_FALSE(fs::exists(Places.MediaOfUser() + "/STICK"));
    EXPECT_TRUE(fs::is_empty(Places.FstabPoint()));
  }
}

TEST_F(RestoreToolTest, TheOverwriteRuleDecidesByTimeAndTolerance) {
  struct TCase {
    int Rule;
    bool Dst;
    int64_t SourceNewerBy;
    bool Expected;
  };
  const TCase Cases[] = {
      {owOlder, false, 2, false}, {owOlder, false, 3, true},    {owOlder, true, 3600, false},
      {owOlder, true, 3603, true}, {owOlder, false, -100, false}, {owNever, false, 100, false},
      {owAlways, false, -100, true},
  };
  PutFile(Out + "/x", "x", kBaseTime);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(::testing::Message() << Case.Rule << " " << Case.SourceNewerBy);
    Tool.Options.Overwrite = Case.Rule;
    Tool.Options.DstIgnore = Case.Dst;
    EXPECT_EQ(Tool.MayOverwrite(Out + "/x", kBaseTime + Case.SourceNewerBy), Case.Expected);
  }
  Tool.Options.Overwrite = owNever;
  EXPECT_TRUE(Tool.MayOverwrite(Out + "/missing", kBaseTime));
  // Allowed over a write-protected file: its protection goes first.
  chmod((Out + "/x").c_str(), 0444);
  Tool.Options.Overwrite = owAlways;
  EXPECT_TRUE(Tool.MayOverwrite(Out + "/x", kBaseTime));
  EXPECT_EQ(ModeOf(Out + "/x") & 0200, 0200u);
}

// A file named like a leftover of an interrupted restore is the user's: the
// rule judges the name itself, and the file stays as it is.
TEST_F(RestoreToolTest, AFileNamedLikeALeftoverIsLeftAlone) {
  PutFile(Out + "/.doc.txt.0123456789ab.old", "user's memo", kBaseTime + 100);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owOlder;
  EXPECT_TRUE(Tool.MayOverwrite(Out + "/doc.txt", kBaseTime));
  EXPECT_FALSE(fs::exists(Out + "/doc.txt"));
  EXPECT_EQ(ReadFileBytes(Out + "/.doc.txt.0123456789ab.old"), "user's memo");
}

// The whole-directory restore asks before writing into a folder that is not
// empty; No leaves it alone.
TEST_F(RestoreToolTest, ANonEmptyDestinationIsAskedAbout) {
  MakeToolTree();
  PutFile(Out + "/old.txt", "old", kBaseTime);
  TScriptedHost Host;
  Host.Yes = false;
  TRestoreTool Tool(Host);
  Tool.RestoreWholeDirectory(Src, Out);
  ASSERT_EQ(Host.Questions.size(), 1u);
  EXPECT_EQ(Host.Questions[0], "Destination directory not empty - start restore anyway?");
  EXPECT_EQ(FilesBelow(Out).size(), 1u);
}

// "Include": the newest security copy on or before the chosen day comes
// back under the file's own name; "Exclude" leaves every copy out.
TEST_F(RestoreToolTest, SecurityCopiesAreChosenByDate) {
  const int Day = 45000;  // a day number; its end as Unix time
  const int64_t End = DayEndUnix(Day);
  PutFile(Src + "/a.txt", "after", End + 3600);
  PutFile(Src + "/a.bak-1.txt", "on the day", End - 3600);
  PutFile(Src + "/a.bak-2.txt", "three days before", End - 3 * 86400);
  PutFile(Src + "/b.txt", "b", End - 86400);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.Options.EmptyDirs = true;
  Tool.Options.BakMode = bmInclude;
  Tool.Options.BakDate = Day;
  Tool.RestoreWholeDirectory(Src, Out);
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "on the day");
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "b.txt"}));

  fs::remove_all(Out);
  Tool.Options.BakMode = bmExclude;
  Tool.RestoreWholeDirectory(Src, Out);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "after");
}

// The newest version of each file as at the end of the chosen day, from all
// run folders; a file changed exactly at midnight belongs to the next day.
TEST_F(RestoreToolTest, TheScheduleRestoreTakesTheNewestVersionOfTheDay) {
  const int Day1 = 45000;
  const std::string Backup = Dir / "sched";
  PutFile(Backup + "/BD01/a.txt", "a1", DayEndUnix(Day1) - 3600);
  PutFile(Backup + "/BD01/sub/b.txt", "b1", DayEndUnix(Day1) - 3600);
  PutFile(Backup + "/BD02/a.txt", "a3", DayEndUnix(Day1 + 2) - 3600);
  PutFile(Backup + "/BD02/sub/c.txt", "midnight", DayEndUnix(Day1 + 1));
  PutFile(Backup + "/other/a.txt", "not a run folder", DayEndUnix(Day1) - 7200);
  struct TCase {
    int Day;
    std::set<std::string> Files;
    std::string A;
  };
  const TCase Cases[] = {
      {Day1 + 1, {"a.txt", "sub/b.txt"}, "a1"},
      {Day1 + 2, {"a.txt", "sub/b.txt", "sub/c.txt"}, "a3"},
  };
  for (const TCase& Case : Cases) {
    fs::remove_all(Out);
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    Tool.Options.Overwrite = owAlways;
    TScheduleOptions Schedule;
    Schedule.RestoreDate = Case.Day;
    Schedule.SubDirMask = "BD*";
    Tool.RestoreFromSchedule(Backup, Out, Schedule, false);
    EXPECT_EQ(FilesBelow(Out), Case.Files);
    EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), Case.A);
    ASSERT_EQ(Host.Infos.size(), 1u);
    EXPECT_EQ(Host.Infos[0].rfind(std::to_string(Case.Files.size()) + " of ", 0), 0u) << Host.Infos[0];
  }
}

// A damaged gzip header in the schedule restore is one error with both
// lines, and the run goes on with the other files.
TEST_F(RestoreToolTest, ADamagedGzipHeaderInTheScheduleIsOneError) {
  const std::string Backup = Dir / "sched";
  // The program's copy with its header cut short.
  PutFile(Backup + "/BD01/bad.txt.gz", zvtest::OwnGzCopy("bad.txt", "bad", kBaseTime).substr(0, 20),
          kBaseTime);
  PutFile(Backup + "/BD01/good.txt", "good", kBaseTime);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.Options.UnpackGz = true;
  TScheduleOptions Schedule;
  Schedule.RestoreDate = Today();
  Tool.RestoreFromSchedule(Backup, Out, Schedule, false);
  EXPECT_EQ(Tool.Errors, 1);
  ASSERT_GE(Tool.ErrorList.size(), 2u);
  EXPECT_EQ(Tool.ErrorList[0].rfind("Error reading gz-header: ", 0), 0u);
  EXPECT_EQ(Tool.ErrorList[1].rfind("Error restoring file: ", 0), 0u);
  EXPECT_EQ(ReadFileBytes(Out + "/good.txt"), "good");
}

// Two archives of one folder with the same file: only the newer is chosen.
TEST_F(RestoreToolTest, PerFolderArchivesChooseTheNewestVersion) {
  const std::string Backup = Dir / "zips";
  fs::create_directories(Backup + "/one");
  PutFile(Dir / "v1/a.txt", "old", kBaseTime);
  PutFile(Dir / "v2/a.txt", "new", kBaseTime + 1000);
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Dir / "v1") + " && zip -q " + ShellQuote(Backup + "/one/x1.zip") + " a.txt").exitCode, 0);
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Dir / "v2") + " && zip -q " + ShellQuote(Backup + "/one/x2.zip") + " a.txt").exitCode, 0);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.ZipDirMode = true;
  ASSERT_TRUE(Tool.LoadZipArchives(Backup + "/one/x*.zip"));
  Tool.RestoreFromZip(Out);
  EXPECT_EQ(Tool.Restored, 1);
  EXPECT_EQ(ReadFileBytes(Out + "/a.txt"), "new");
}

// Restore from a folder inside an archive, and the run's log.
TEST_F(RestoreToolTest, AFolderInsideAnArchiveRestoresItsEntriesWithTheirPaths) {
  MakeToolTree();
  const std::string Arc = Dir / "arc.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Arc) + " .").exitCode, 0);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.StartLog();
  Tool.RestoreWholeDirectory(Arc + "/sub dir", Out);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"sub dir/\xC3\xB6.dat", "sub dir/deeper/d.txt"}));
  ASSERT_TRUE(Tool.SaveLog(Dir / "ZvRestore.log"));
  const std::string Log = ReadFileBytes(Dir / "ZvRestore.log");
  EXPECT_EQ(Log.rfind("ZvRestore", 0), 0u);
  EXPECT_NE(Log.find("  ==> Start: "), std::string::npos);
  EXPECT_NE(Log.find("Restore files from zip archive: " + Arc), std::string::npos);
  EXPECT_NE(Log.find("2 of 2 files restored (No errors)"), std::string::npos);
}

// Files chosen in a folder inside an archive come back with their paths;
// of two entries whose names differ only in case (an archive made on
// Linux) the one chosen is the one restored, and a chosen name the
// archive lacks is an error of its own.
TEST_F(RestoreToolTest, SelectedFilesFromInsideAnArchiveAreTheOnesChosen) {
  const std::string Arc = Dir / "cases.zip";
  WriteFileBytes(Dir / "make.py",
                 "import zipfile,sys\n"
                 "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                 "z.writestr('docs/Read.txt','upper')\n"
                 "z.writestr('docs/read.txt','lower')\n"
                 "z.writestr('docs/other.txt','other')\n"
                 "z.close()\n");
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir / "make.py") + " " + ShellQuote(Arc)).exitCode, 0);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.StartLog();
  Tool.RestoreSelectedFiles(Arc + "/docs", {"read.txt", "gone.txt"}, Out);
  EXPECT_EQ(Tool.Restored, 1);
  EXPECT_EQ(Tool.Errors, 1) << ::testing::PrintToString(Tool.ErrorList);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"docs/read.txt"}));
  EXPECT_EQ(ReadFileBytes(Out + "/docs/read.txt"), "lower");
  Tool.RestoreSelectedFiles(Arc + "/docs", {"Read.txt"}, Out);
  EXPECT_EQ(ReadFileBytes(Out + "/docs/Read.txt"), "upper");
  EXPECT_NE(::testing::PrintToString(Tool.LogList).find("  ->  Restore: docs/Read.txt"), std::string::npos);
}

// Opening an archive of two entries shows the count and opens nothing.
TEST_F(RestoreToolTest, OpeningAnArchiveOfSeveralFilesOnlyCountsThem) {
  PutFile(Src + "/a.txt", "a", kBaseTime);
  PutFile(Src + "/b.txt", "b", kBaseTime);
  const std::string Arc = Dir / "two.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -q " + ShellQuote(Arc) + " a.txt b.txt").exitCode, 0);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  std::string File;
  fs::create_directories(Out);
  EXPECT_EQ(Tool.ExtractForOpen(Arc, "", Out, File), 14);
  ASSERT_EQ(Host.Infos.size(), 1u);
  EXPECT_EQ(Host.Infos[0], Arc + ": 2 files");
  EXPECT_EQ(Tool.ExtractForOpen(Arc, "b.txt", Out, File), 0);
  EXPECT_EQ(ReadFileBytes(File), "b");
}

// Viewing an encrypted entry asks once; a wrong password is said, and
// nothing is left under the entry's name.
TEST_F(RestoreToolTest, ViewingAnEncryptedEntryWithAWrongPasswordSaysSo) {
  if (!zvtest::HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
  PutFile(Src + "/a.txt", "secret", kBaseTime);
  const std::string Arc = Dir / "enc.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && 7z a -tzip -bd -y -p" + kPassword + " -mem=AES256 " +
                        ShellQuote(Arc) + " a.txt >/dev/null")
                .exitCode,
            0);
  fs::create_directories(Out);
  TScriptedHost Host;
  Host.Passwords = {"wrong"};
  TRestoreTool Tool(Host);
  std::string File;
  EXPECT_EQ(Tool.ExtractForOpen(Arc, "a.txt", Out, File, true) & 0xFF, 11);
  ASSERT_EQ(Host.Prompts.size(), 1u);
  EXPECT_EQ(Host.Prompts[0].rfind("To view encrypted file:", 0), 0u);
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0].rfind("The password entered for file:", 0), 0u);
  EXPECT_TRUE(fs::is_empty(Out));
  Host.Passwords = {kPassword};
  EXPECT_EQ(Tool.ExtractForOpen(Arc, "a.txt", Out, File, true), 0);
  EXPECT_EQ(ReadFileBytes(File), "secret");
}

// Without "gz/gze" a gzip copy comes back as it is stored; without
// "Restore empty subdirectories" a destination left empty goes too.
TEST_F(RestoreToolTest, UnpackBoxesAndEmptyFoldersDecideWhatComesBack) {
  PutFile(Src + "/x.txt", "x content\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.Compress = true; })), kExitOK);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.Options.EmptyDirs = true;
  Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"x.txt.gz"}));
  EXPECT_EQ(ReadFileBytes(Out + "/x.txt.gz"), ReadFileBytes(MirrorOfSrc() + "/x.txt.gz"));

  // Nothing passes the filter: the destination made for the run is removed.
  fs::remove_all(Out);
  Tool.Options.EmptyDirs = false;
  Tool.FileFilter.SetMode(fmInclude);
  Tool.FileFilter.SetFilter("*.doc");
  Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
  EXPECT_FALSE(fs::exists(Out));
}

// A bare mask in the file filter restores the names without a dot too.
TEST_F(RestoreToolTest, ABareMaskRestoresNamesWithoutADot) {
  for (const char* Name : {"GPL-3", "LGPL-2.1", "BSD", "README", "README.md", "Makefile"})
    PutFile(Src + "/" + Name, std::string(Name) + "\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.FileFilter.SetMode(fmInclude);
  Tool.FileFilter.SetFilter("GPL*|BSD|README");
  Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"GPL-3", "BSD", "README", "README.md"}));
}

// "Restore empty subdirectories" unticked: only folders this restore made
// and left empty go again. Empty folders the target held before stay, and
// so does an empty file system mounted on one.
TEST_F(RestoreToolTest, OnlyFoldersTheRestoreMadeAndLeftEmptyAreRemoved) {
  PutFile(Src + "/a.txt", "a\n", kBaseTime);
  PutFile(Src + "/full/f.txt", "f\n", kBaseTime);
  PutFile(Src + "/left/out.doc", "d\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  for (const char* Before : {"mine", "keep/deep", "full/own"}) fs::create_directories(Out + "/" + Before);
  std::unique_ptr<zvtest::ScopedTmpfs> Mounted;
  if (zvtest::IsRoot()) Mounted = std::make_unique<zvtest::ScopedTmpfs>(Out + "/mnt", "1m");
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.Overwrite = owAlways;
  Tool.Options.EmptyDirs = false;
  Tool.FileFilter.SetMode(fmExclude);
  Tool.FileFilter.SetFilter("*.doc");
  Tool.RestoreWholeDirectory(MirrorOfSrc(), Out);
  EXPECT_EQ(Tool.Errors, 0) << ::testing::PrintToString(Tool.ErrorList);
  EXPECT_EQ(ReadFileBytes(Out + "/full/f.txt"), "f\n");
  for (const char* Kept : {"mine", "keep/deep", "full/own"}) EXPECT_TRUE(fs::is_directory(Out + "/" + Kept)) << Kept;
  if (Mounted && Mounted->Mounted()) {
    EXPECT_TRUE(fs::is_directory(Out + "/mnt"));
  }
  // Made for the file the filter then left out.
  EXPECT_FALSE(fs::exists(Out + "/left"));
}

// The zip page counts every error its log shows, a folder that cannot be
// made as well as each of its files.
TEST_F(RestoreToolTest, TheZipPagesErrorCountIsTheLogs) {
  const std::string Arc = Dir / "folders.zip";
  WriteFileBytes(Dir / "make.py",
                 "import zipfile,sys\n"
                 "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                 "z.writestr('blocked/','')\n"
                 "z.writestr('blocked/x.txt','x')\n"
                 "z.writestr('blocked/y.txt','y')\n"
                 "z.writestr('fine.txt','fine')\n"
                 "z.close()\n");
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir / "make.py") + " " + ShellQuote(Arc)).exitCode, 0);
  fs::create_directories(Out);
  WriteFileBytes(Out + "/blocked", "a file in the folder's place\n");
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  AllUnpacking(Tool);
  ASSERT_TRUE(Tool.LoadZipArchives(Arc));
  Tool.RestoreFromZip(Out);
  const auto Logged = std::count_if(Tool.LogList.begin(), Tool.LogList.end(),
                                    [](const std::string& Line) { return Line.rfind("  *** ", 0) == 0; });
  EXPECT_GE(Logged, 2);
  EXPECT_EQ(Tool.Errors, Logged) << ::testing::PrintToString(Tool.LogList);
  EXPECT_EQ(ReadFileBytes(Out + "/fine.txt"), "fine");
  EXPECT_EQ(ReadFileBytes(Out + "/blocked"), "a file in the folder's place\n");
}

// A target that takes no writes (its disk read-only): each way of the tool
// stops at the first file it cannot write, with one line that names the
// cause, instead of an error for every file.
TEST_F(RestoreToolTest, ATargetThatTakesNoWritesStopsAtTheFirstFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  std::vector<std::string> Names;
  for (int I = 0; I < 30; ++I) {
    Names.push_back("f" + std::to_string(I) + ".txt");
    PutFile(Src + "/" + Names.back(), "data\n", kBaseTime);
  }
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dir / "zips", [](TBackupTaskData& T) {
              T.DestMode = 4;
              T.ZipName = "all";
            })),
            kExitOK);
  const std::string Zip = ZipsBelow(Dir / "zips").front();
  const struct {
    const char* Name;
    std::function<void(TRestoreTool&)> Restore;
  } Cases[] = {
      {"a whole folder", [&](TRestoreTool& T) { T.RestoreWholeDirectory(MirrorOfSrc(), Out); }},
      {"selected files", [&](TRestoreTool& T) { T.RestoreSelectedFiles(MirrorOfSrc(), Names, Out); }},
      {"the zip page",
       [&](TRestoreTool& T) {
         ASSERT_TRUE(T.LoadZipArchives(Zip));
         T.RestoreFromZip(Out);
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    zvtest::ScopedTmpfs Disk(Out, "1m");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    ASSERT_EQ(zvtest::Run("mount -o remount,ro " + ShellQuote(Out)).exitCode, 0);
    TScriptedHost Host;
    TRestoreTool Tool(Host);
    AllUnpacking(Tool);
    Case.Restore(Tool);
    EXPECT_EQ(Tool.Restored, 0);
    EXPECT_NE(Tool.Unwritable.find("cannot be written: Read-only file system"), std::string::npos)
        << ::testing::PrintToString(Tool.LogList);
    const auto Logged = std::count_if(Tool.LogList.begin(), Tool.LogList.end(), [](const std::string& Line) {
      return Line.rfind("  *** ", 0) == 0;
    });
    EXPECT_LE(Logged, 2) << ::testing::PrintToString(Tool.LogList);
    EXPECT_LE(Tool.Errors, 2) << ::testing::PrintToString(Tool.LogList);
  }
}

// An archive with encrypted names asks before its directory is read;
// Cancel leaves the page empty without a message.
TEST_F(RestoreToolTest, CancellingThePasswordOfAnEncryptedArchiveLoadsNothing) {
  PutFile(Src + "/a.txt", "a", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) {
              T.DestMode = 4;
              T.ZipName = "arc";
              T.Encrypt = T.FixPassword = T.EncryptFilenames = true;
              T.CryptPwd = kPassword;
            })),
            kExitOK);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  EXPECT_FALSE(Tool.LoadZipArchives(ZipsBelow(Dest).front()));
  ASSERT_EQ(Host.Prompts.size(), 1u);
  EXPECT_NE(Host.Prompts[0].find("has encrypted filenames"), std::string::npos);
  EXPECT_EQ(Tool.ZipFileList.Count(), 0);
  EXPECT_TRUE(Host.Errors.empty());
}

// Per folder, only an archive's top-level files count: its folders have
// archives of their own.
TEST_F(RestoreToolTest, PerFolderArchivesListOnlyTheirTopLevelFiles) {
  PutFile(Dir / "v/a.txt", "a", kBaseTime);
  PutFile(Dir / "v/deep/b.txt", "b", kBaseTime);
  fs::create_directories(Dir / "zips");
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Dir / "v") + " && zip -qr " + ShellQuote(Dir / "zips/arc.zip") + " .").exitCode, 0);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.ZipDirMode = true;
  ASSERT_TRUE(Tool.LoadZipArchives(Dir / "zips/arc.zip"));
  std::vector<std::string> Files;
  for (int I = 0; I < Tool.ZipFileList.Count(); ++I)
    if (Tool.ZipFileList.GetFileType(I) == ftFile) Files.push_back(Tool.ZipFileList.Name(I));
  EXPECT_EQ(Files, std::vector<std::string>{"a.txt"});
}

// Stop ends a run between two files; what was restored stays, nothing
// after it is written.
TEST_F(RestoreToolTest, StopEndsTheRunBetweenFiles) {
  for (const char* Name : {"a.txt", "b.txt", "c.txt", "d.txt"}) PutFile(Src + "/" + Name, Name, kBaseTime);
  struct TStoppingHost : TScriptedHost {
    TRestoreTool* Tool = nullptr;
    int Files = 0;
    void ShowFile(const std::string&) override {
      if (++Files == 2) Tool->Stop();
    }
  } Host;
  TRestoreTool Tool(Host);
  Host.Tool = &Tool;
  Tool.Options.Overwrite = owAlways;
  Tool.Options.EmptyDirs = true;
  Tool.RestoreWholeDirectory(Src, Out);
  EXPECT_LE(FilesBelow(Out).size(), 2u);
  EXPECT_GE(FilesBelow(Out).size(), 1u);
  for (const auto& Item : fs::directory_iterator(Out)) EXPECT_NE(Item.path().filename().string()[0], '.');
}

// The preview of a whole-directory restore names what would come back,
// under the names it would get.
TEST_F(RestoreToolTest, ThePreviewListsTheFilesUnderTheirRestoredNames) {
  // Far from UTC, so a time shown unconverted would not pass.
  zvtest::ScopedTimeZone Tz("Asia/Kathmandu");
  PutFile(Src + "/a.txt.gz", zvtest::OwnGzCopy("a.txt", "alpha\n", kBaseTime), kBaseTime);
  PutFile(Src + "/sub/b.txt", "bb", kBaseTime);
  TScriptedHost Host;
  TRestoreTool Tool(Host);
  Tool.Options.UnpackGz = true;
  std::vector<std::string> Lines;
  std::string Text;
  ASSERT_TRUE(Tool.PreviewWholeDirectory(Src, Lines, Text));
  ASSERT_EQ(Lines.size(), 4u) << ::testing::PrintToString(Lines);
  EXPECT_EQ(Lines[0], "*./");
  EXPECT_EQ(Lines[1].rfind(" a.txt|", 0), 0u) << Lines[1];
  EXPECT_EQ(Lines[2], "*./sub");
  EXPECT_EQ(Lines[3].rfind(" b.txt|", 0), 0u) << Lines[3];
  // The file's time as the local clock reads it.
  char Local[32];
  const time_t Stamp = static_cast<time_t>(kBaseTime);
  struct tm Fields {};
  localtime_r(&Stamp, &Fields);
  std::strftime(Local, sizeof Local, "|%Y-%m-%d %H:%M:%S|", &Fields);
  EXPECT_NE(Lines[3].find(Local), std::string::npos) << Lines[3] << " " << Local;
  EXPECT_EQ(Text.rfind("2 files totaling ", 0), 0u) << Text;
  EXPECT_FALSE(fs::exists(Out));
}

}  // namespace
}  // namespace zvrestoretool

#include "engine/GzipWorker.h"

namespace zvrestoretool {
namespace {

// Not a test: the desktop tests start it to make an encrypted gzip backup
// file with the suite's own worker (ZV_HELPER_SOURCE into ZV_HELPER_DEST,
// password ZV_HELPER_PASSWORD).
// Help and a mistyped switch are answered on the terminal, with or
// without a display, before any window.
TEST(RestoreToolProgram, HelpAndUnknownSwitchesNeedNoDisplay) {
  const std::string Env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  const std::string Program = ZV_BIN_DIR "/zvrestore";
  const struct {
    const char* Args;
    int Code;
    const char* Said;
  } Cases[] = {
      {"--help", 0, "Usage: zvrestore"},
      {"-h", 0, "Usage: zvrestore"},
      {"-dir --bogus", 2, "--bogus"},
      {"-zap", 2, "-zap"},
      {"-dir", 1, "No display"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Args);
    const zvtest::CommandResult R = zvtest::Run(Env + Program + " " + Case.Args + " 2>&1");
    EXPECT_EQ(R.exitCode, Case.Code) << R.out;
    EXPECT_NE(R.out.find(Case.Said), std::string::npos) << R.out;
  }
}

// Without a display it points to an example task file that is there: the
// one an install put in place, else, for a build that was not installed,
// the one of its sources. The install puts it where the program looks.
TEST(RestoreToolProgram, WithoutADisplayItNamesAnExampleThatIsThere) {
  const zvtest::CommandResult R = zvtest::Run(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " ZV_BIN_DIR "/zvrestore -dir 2>&1");
  EXPECT_EQ(R.exitCode, 1) << R.out;
  const size_t Start = R.out.find("(see ");
  const size_t End = R.out.find(" and zembra-task(5)");
  ASSERT_TRUE(Start != std::string::npos && End != std::string::npos && End > Start) << R.out;
  const std::string Named = R.out.substr(Start + 5, End - Start - 5);
  EXPECT_NE(zvtest::ReadFileBytes(Named).find("[Restore]"), std::string::npos) << Named;
  zvtest::TempDir Root;
  const zvtest::CommandResult Installed = zvtest::Run(
      "DESTDIR=" + zvtest::ShellQuote(Root.path()) + " cmake --install " ZV_BIN_DIR "/.. --component examples 2>&1");
  ASSERT_EQ(Installed.exitCode, 0) << Installed.out;
  EXPECT_NE(zvtest::ReadFileBytes(Root.path() + ZV_INSTALL_PREFIX "/share/doc/zembra/examples/restore.rsj")
                .find("[Restore]"),
            std::string::npos);
}

TEST(MakeBackupFileHelper, Main) {
  const char* Source = std::getenv("ZV_HELPER_SOURCE");
  const char* Dest = std::getenv("ZV_HELPER_DEST");
  const char* Password = std::getenv("ZV_HELPER_PASSWORD");
  if (!Source || !Dest || !Password) GTEST_SKIP() << "started by the desktop tests only";
  TEncryption Key(Password, CryptModeForPassword(Password), 0x80000);
  TGZipThread Worker(Source, Dest, &Key, false, 0x80000);
  Worker.WaitFor();
  ASSERT_EQ(Worker.ErrorCode(), 0u) << Worker.SysErrorMsg();
}


// Each kind of zip entry has its own state image, one higher when the
// entry is selected; a link or a folder keeps its image whatever its flags.
TEST(ZipListRowsTest, TheStateImageFollowsKindAndSelection) {
  struct TCase {
    const char* Name;
    TFileType Kind;
    bool Compressed, Encrypted;
    int Image;
  };
  const TCase Cases[] = {
      {"plain", ftFile, false, false, 0},
      {"link", ftLink, true, true, 2},
      {"compressed", ftFile, true, false, 4},
      {"encrypted", ftFile, false, true, 6},
      {"encrypted and compressed", ftFile, true, true, 8},
      {"folder", ftDir, false, false, 10},
      {"folder without files", ftEmpty, true, false, 10},
  };
  for (const TCase& Case : Cases) {
    for (const bool Selected : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (Selected ? ", selected" : ""));
      const TFileTransferInfo Info(Case.Kind, "a", "a", 0, 0, 0, 10, 5, Case.Compressed, false, Case.Encrypted,
                                   Selected);
      EXPECT_EQ(ZipStateImage(Info), Case.Image + (Selected ? 1 : 0));
    }
  }
}

// Counts stay in the tree up to 5000 folder entries, folders without
// files among them; the root and the archives are no folders.
TEST(ZipListRowsTest, CountsAreShownUpToFiveThousandFolders) {
  for (const int Folders : {5000, 5001}) {
    SCOPED_TRACE(Folders);
    TFileTransferList List;
    List.AddItem("backup.zip", ftRoot, "/b", "", 0, 0);
    List.AddItem("./", ftZipName, "/b/backup.zip", "", 0, 0);
    for (int I = 0; I < Folders; ++I) {
      const std::string Dir = "d" + std::to_string(I);
      List.AddAndSelectItem("./" + Dir, I % 2 == 0 ? ftDir : ftEmpty, Dir, Dir, 0, 0);
      List.AddItem("f.txt", ftZipFile, Dir + "/f.txt", Dir + "/f.txt", 0, 0, 0, 1, 1, false, false, false, true);
    }
    EXPECT_EQ(ZipShowCounts(List), Folders <= kMaxCountedZipFolders);
  }
}

// The balloon joins the destination field and the entry's path with one
// separator, whether or not the field ends in one.
TEST(ZipListRowsTest, TheBalloonNamesWhereTheEntryGoes) {
  const struct {
    const char* Target;
    const char* Dest;
    const char* Text;
  } Cases[] = {
      {"/home/u/out", "docs/a.txt", "Restore to: /home/u/out/docs/a.txt"},
      {"/home/u/out/", "a.txt", "Restore to: /home/u/out/a.txt"},
      {"/", "a.txt", "Restore to: /a.txt"},
      {"", "a.txt", "Restore to: a.txt"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(ZipRestoreToText(Case.Target, Case.Dest), Case.Text) << Case.Target;
}

}  // namespace
}  // namespace zvrestoretool
