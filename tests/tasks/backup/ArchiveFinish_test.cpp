// Runs that write their backup into zip archives: one archive for the whole
// run or one per source, put in place only when complete, judged by unzip
// and 7z, and never leaving a temporary archive or segment behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "engine/ZipDialect.h"
#include "engine/ZipRead.h"
#include "engine/ZipSourceRecord.h"
#include "support/FtpTestServer.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

namespace fs = std::filesystem;
using namespace zvrun;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// The spaces in it mean it has to go through ShellQuote on a command line, or 7z would take only
// the first word as the password. It is also looked for in the log, which must not contain it.
constexpr const char* kPassword = "correct horse battery";

// The same Size and Seed give the same bytes on every platform, as the standard fixes the output
// of mt19937; the cast keeps the low eight bits of each number. Such data hardly deflates, so an
// archive is about as large as its sources, and the tests can work out how many segments a size
// limit yields.
std::string RandomData(size_t Size, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::string Data(Size, '\0');
  for (char& C : Data) C = static_cast<char>(Gen());
  return Data;
}

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// The redirection puts error messages into out, where a failed expectation prints them. It is
// appended to the text, so in a chain joined with && it applies to the last command only.
zvtest::CommandResult Shell(const std::string& Command) { return zvtest::Run(Command + " 2>&1"); }

// The entry names of an archive, as unzip lists them.
std::set<std::string> EntriesOf(const std::string& Zip) {
  // The exit code is not looked at: an archive that unzip cannot list shows up as a set that
  // differs from the expected one.
  std::set<std::string> Names;
  zvtest::CommandResult Listed = zvtest::Run("unzip -Z1 " + ShellQuote(Zip));
  size_t Start = 0;
  // Splits the output at line ends and skips empty lines. For "a.txt\nsub/\n" the first name ends
  // at 5, the next search starts at 6 and finds "sub/" up to 10, and Start becomes 11, the size,
  // which ends the loop. A last line without a line end is taken too.
  while (Start < Listed.out.size()) {
    size_t End = Listed.out.find('\n', Start);
    if (End == std::string::npos) End = Listed.out.size();
    if (End > Start) Names.insert(Listed.out.substr(Start, End - Start));
    Start = End + 1;
  }
  return Names;
}

// Entry names with the folders above the source cut off.
std::set<std::string> BelowSource(const std::set<std::string>& Names, const std::string& Marker) {
  // With the marker "src/", an entry "x/src/sub/c.txt" becomes "sub/c.txt"; the first occurrence
  // of the marker counts. An empty marker is found at 0, so names stay whole. Entries ending in a
  // slash are folders and are dropped in both cases, as are names without the marker. Names must
  // not be empty, since back() is called on them; EntriesOf yields none.
  std::set<std::string> Below;
  for (const std::string& Name : Names) {
    const size_t At = Name.find(Marker);
    if (At != std::string::npos && Name.back() != '/') Below.insert(Name.substr(At + Marker.size()));
  }
  return Below;
}

// Adds to the run fixture what the zip tests share: ZipTask writes a task for one archive, the
// test runs it with RunTask, and then Leftovers and ExpectArchivePasses judge the destination. The
// sink callbacks and the stop requests live in Host, so they have to be cleared between tests.
class RunZipArchiveTest : public TRunFixture {
protected:
  // A skip returns from here at once and keeps the test body from running, but TearDown is still
  // called, so it must not count on anything set up after the tool check.
  void SetUp() override {
    TRunFixture::SetUp();
    if (!zvtest::HaveTool("unzip") || !zvtest::HaveTool("7z") || !zvtest::HaveTool("zip"))
      GTEST_SKIP() << "unzip, zip or 7z is missing";
    Host.Requests().Reset();
  }
  void TearDown() override {
    // The callbacks capture local variables of the test body by reference. Those are gone by now,
    // so the callbacks are dropped before the base class does its own cleanup.
    Host.Sink.OnStepProgress = nullptr;
    Host.Sink.OnDestination = nullptr;
    Host.Sink.OnPrompt = nullptr;
    // The cancel test ends with its last request still set; it is cleared here so that it does not
    // carry over.
    Host.Requests().Reset();
    TRunFixture::TearDown();
  }

  // A method-4 task writing Dest/arc.zip.
  std::string ZipTask(const std::function<void(TBackupTaskData&)>& Adjust = {},
                      const std::vector<std::string>& Sources = {}) {
    // Without a list of its own the task backs up Src alone.
    return WriteTask(Sources.empty() ? std::vector<std::string>{Src} : Sources, Dest,
                     [&](TBackupTaskData& T) {
                       T.DestMode = 4;
                       T.ZipName = "arc";
                       // Runs last, so that a test can override the method and the name set above,
                       // as the test with the empty zip name does.
                       if (Adjust) Adjust(T);
                     });
  }

  // Files of the destination that a finished run must not leave: the
  // temporary archive, its segments and the writer's hidden names.
  std::vector<std::string> Leftovers() {
    // Only files are looked at, by their last path component. A name counts when it has ".tmp"
    // anywhere or starts with a dot, so a test that puts a file such as "arc.zip.tmp" there
    // itself, or has a source called "src.tmp", cannot use this check.
    std::vector<std::string> Found;
    for (const std::string& File : FilesBelow(Dest)) {
      const std::string Name = fs::path(File).filename();
      if (Contains(Name, ".tmp") || Name[0] == '.') Found.push_back(File);
    }
    return Found;
  }

  // Deleted sources go to the trash of this test, not of the user.
  zvtest::ScopedEnv Trash{"XDG_DATA_HOME", Dir / "share"};

  void ExpectArchivePasses(const std::string& Zip, const std::string& Password = "") {
    // The switch and its value have to be one word, so the quoted password follows -p without a
    // space. With no password the switch is left out altogether.
    const std::string Pw = Password.empty() ? "" : " -p" + ShellQuote(Password);
    zvtest::CommandResult SevenZip = Shell("7z t" + Pw + " " + ShellQuote(Zip));
    EXPECT_EQ(SevenZip.exitCode, 0) << SevenZip.out;
    // unzip reads no split sets: those are judged by 7z, and joined below.
    if (!Password.empty() || fs::exists(SegmentName(Zip, 0))) return;
    zvtest::CommandResult Unzip = Shell("unzip -t " + ShellQuote(Zip));
    EXPECT_EQ(Unzip.exitCode, 0) << Unzip.out;
  }
};

// ---- One archive for the run ----

TEST_F(RunZipArchiveTest, WholeAndSplitArchivesPassUnzipAnd7z) {
  // A MaxSize of 0 sets no limit. The eight noise files below come to 160000 bytes: far under
  // 1048576, so the second case stays one file, but more than two segments of 65536, so the third
  // needs at least three parts.
  struct TCase {
    const char* Name;
    int64_t MaxSize;
    bool Split;
  } const Cases[] = {
      {"one file", 0, false},
      {"size limit never reached", 1 << 20, false},
      {"split set", 65536, true},
  };
  MakeTree();
  // Incompressible data, so that the set really needs several segments;
  // each file smaller than a segment, as "zip -s 0" joins entries across
  // two segments only.
  for (int I = 0; I < 8; ++I)
    PutFile(Src + "/noise" + std::to_string(I) + ".bin", RandomData(20000, I), kBaseTime);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case starts with an empty destination and a new log; otherwise a segment or a message
    // of the case before could satisfy or spoil the checks.
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    const std::string Task = ZipTask([&](TBackupTaskData& T) { T.MaxZipSize = Case.MaxSize; });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    // Four files from MakeTree and the eight noise files.
    EXPECT_EQ(Result.Counters.FilesCopied, 12);
    const std::string Zip = Dest + "/arc.zip";
    ASSERT_TRUE(fs::exists(Zip)) << LogText();
    // The last part of a set is the one named .zip, so arc.zip exists in each case, while arc.z01
    // is there only for a split one.
    EXPECT_EQ(fs::exists(Dest + "/arc.z01"), Case.Split);
    EXPECT_TRUE(Leftovers().empty());
    ExpectArchivePasses(Zip);
    std::set<std::string> Files = {"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"};
    for (int I = 0; I < 8; ++I) Files.insert("noise" + std::to_string(I) + ".bin");
    // A split set is listed further down, after it has been joined, because unzip cannot read it
    // as it is.
    if (!Case.Split) {
      EXPECT_EQ(BelowSource(EntriesOf(Zip), "src/"), Files);
    }
    if (Case.Split) {
      // Counts up from arc.z01 until a segment is missing. The single digit is enough, as 160000
      // bytes make only a few segments. The final part, arc.zip, is not measured here.
      for (int I = 1; fs::exists(Dest + "/arc.z0" + std::to_string(I)); ++I)
        EXPECT_LE(fs::file_size(Dest + "/arc.z0" + std::to_string(I)), 65536u);
      const std::string Whole = Dir / "whole.zip";
      // Splitting with size 0 writes the set out as one archive, which unzip can then test and
      // list. The && leaves the test out when joining fails, and the exit code is then that of
      // zip.
      zvtest::CommandResult Joined =
          Shell("zip -s 0 " + ShellQuote(Zip) + " --out " + ShellQuote(Whole) + " && unzip -t " +
                ShellQuote(Whole));
      EXPECT_EQ(Joined.exitCode, 0) << Joined.out;
      EXPECT_EQ(BelowSource(EntriesOf(Whole), "src/"), Files);
      fs::remove(Whole);
    }
  }
}

// The run's archive names its files from the root of their file system;
// its comment records each source, so that every entry leads back to the
// file it was read from. Encrypted names are not given away by it.
TEST_F(RunZipArchiveTest, TheRunsArchiveRecordsWhereEachSourceWas) {
  const std::string Other = Dir / "other docs";
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "bravo\n", kBaseTime);
  PutFile(Other + "/c.txt", "charlie\n", kBaseTime);
  // Recorded tells whether the archive's comment must name the source folders. Encrypting only the
  // contents leaves the entry names readable, so the record may stay; once the names are encrypted
  // too, it would reveal the same folders in plain text.
  const struct {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
    bool Recorded;
  } Cases[] = {
      {"whole", [](TBackupTaskData&) {}, true},
      {"split set", [](TBackupTaskData& T) { T.MaxZipSize = 65536; }, true},
      {"encrypted contents",
       [](TBackupTaskData& T) {
         T.Encrypt = T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       true},
      {"encrypted names",
       [](TBackupTaskData& T) {
         T.Encrypt = T.FixPassword = T.EncryptFilenames = true;
         T.CryptPwd = kPassword;
       },
       false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    ASSERT_EQ(RunTask(ZipTask(Case.Adjust, {Src, Other})), kExitOK) << LogText();
    std::string Comment;
    ASSERT_TRUE(ReadZipComment(Dest + "/arc.zip", Comment));
    TZipSources Sources;
    // The parser's result is the check itself: it has to accept the comment in the first three
    // cases and reject the empty one in the last.
    EXPECT_EQ(ParseZipSourceRecord(Comment, Sources), Case.Recorded) << Comment;
    if (!Case.Recorded) {
      EXPECT_EQ(Comment, "");
      continue;
    }
    // The records follow the order of the task's sources, which the two index checks below rely
    // on. The assertion on the size comes first so that they cannot reach past the end.
    ASSERT_EQ(Sources.size(), 2u);
    EXPECT_EQ(Sources[0].Folder, Src);
    EXPECT_EQ(Sources[1].Folder, Other);
    // The password is handed over in each case, also where nothing is encrypted. Only the
    // directory is read, no file contents.
    TZipRead Zip(Dest + "/arc.zip", kPassword);
    Zip.ReadDirectory();
    std::set<std::string> Files;
    for (const TZipDirEntry& Entry : Zip.Directory())
      if (!Entry.Header->IsDir) Files.insert(ZipSourcePath(Sources, Entry.Name));
    EXPECT_EQ(Files, (std::set<std::string>{Src + "/a.txt", Src + "/sub/b.txt", Other + "/c.txt"}));
  }
}

TEST_F(RunZipArchiveTest, ANewArchiveReplacesEverySegmentOfThePreviousSet) {
  PutFile(Src + "/noise.bin", RandomData(300000, 2), kBaseTime);
  ASSERT_EQ(RunTask(ZipTask([](TBackupTaskData& T) { T.MaxZipSize = 65536; })), kExitOK)
      << LogText();
  // 300000 bytes at 65536 per segment fill four segments and part of a fifth, so the set is
  // arc.z01 to arc.z04 and arc.zip. Without this check the test could pass with no old segments to
  // remove.
  ASSERT_TRUE(fs::exists(Dest + "/arc.z04"));
  // The next run writes one file: no segment of the old set may stay, or
  // the new archive would read as a broken set.
  PutFile(Src + "/noise.bin", "small now", kBaseTime + 50);
  ASSERT_EQ(RunTask(ZipTask()), kExitOK) << LogText();
  // Comparing the whole listing catches old segments and temporary files alike.
  EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{"arc.zip"}));
  ExpectArchivePasses(Dest + "/arc.zip");
}

// Checks both directions: 7z must accept the archive with the right password and fail with another
// one. The second half matters because an archive that was never encrypted would pass the first.
TEST_F(RunZipArchiveTest, EncryptedArchiveOpensOnlyWithItsPassword) {
  MakeTree();
  const std::string Task = ZipTask([](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  const std::string Zip = Dest + "/arc.zip";
  ExpectArchivePasses(Zip, kPassword);
  zvtest::CommandResult Wrong = Shell("7z t -pwrong " + ShellQuote(Zip));
  EXPECT_NE(Wrong.exitCode, 0) << Wrong.out;
  EXPECT_FALSE(Contains(LogText(), kPassword));
}

TEST_F(RunZipArchiveTest, AnEmptyZipNameIsNamedAfterTheDay) {
  MakeTree();
  const std::string Task = ZipTask([](TBackupTaskData& T) {
    // ZipTask has already set the name to "arc", so it has to be cleared here, and the user's own
    // name with it, for the run to make one up.
    T.ZipName.clear();
    T.UserZipName.clear();
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  // The day is taken from the start time of the run, not from the clock now, so the expected name
  // holds even when midnight passes in between.
  const std::string Expected = "ZV-Zip-" + FormatDateTime("yyyy-mm-dd", Result.StartTime) + ".zip";
  EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{Expected}));
}

// The source holds one empty folder, and the task drops empty folders, so there is nothing to put
// in an archive. Unlike a source that is itself empty or missing, this ends with kExitOK, yet the
// archive made before stays as it was.
TEST_F(RunZipArchiveTest, NothingSelectedWithEmptyFoldersRemovedLeavesThePreviousArchive) {
  fs::create_directories(Src + "/empty");
  fs::create_directories(Dest);
  // Plain text will do for an archive that must not be touched: the bytes are compared afterwards,
  // nothing opens it.
  WriteFileBytes(Dest + "/arc.zip", "the previous archive");
  ASSERT_EQ(RunTask(ZipTask([](TBackupTaskData& T) { T.EmptyDirs = true; })), kExitOK)
      << LogText();
  EXPECT_EQ(ReadFileBytes(Dest + "/arc.zip"), "the previous archive");
  EXPECT_TRUE(Leftovers().empty());
}

// ---- One archive per source ----

TEST_F(RunZipArchiveTest, EachSourceGetsItsOwnArchiveNamedAfterIt) {
  // "Root" in the name stands for the source's folder name: "Root-x" gives "src-x.zip" for the
  // source "src". An extension given in the name is kept in its own case and no second one is
  // added, so "Root-x.ZIP" gives "src-x.ZIP".
  struct TCase {
    const char* Name;
    std::string ZipName;
    std::vector<std::string> Archives;
  } const Cases[] = {
      {"name part", "Root-x", {"src-x.zip", "docs-x.zip"}},
      {"name part with its own extension", "Root-x.ZIP", {"src-x.ZIP", "docs-x.ZIP"}},
      {"no name part", "Root", {"src.zip", "docs.zip"}},
  };
  MakeTree();
  const std::string Docs = Dir / "data/docs";
  PutFile(Docs + "/letter.txt", "dear", kBaseTime);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    const std::string Task = WriteTask({Src, Docs}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 5;
      T.ZipName = Case.ZipName;
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{Case.Archives[0], Case.Archives[1]}));
    // Names inside are relative to the source folder itself.
    const std::string First = Dest + "/" + Case.Archives[0];
    const std::string Second = Dest + "/" + Case.Archives[1];
    // With an empty marker the names are compared whole, so a folder above the source in an entry
    // name would fail the test.
    EXPECT_EQ(BelowSource(EntriesOf(First), ""),
              (std::set<std::string>{"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"}));
    EXPECT_EQ(BelowSource(EntriesOf(Second), ""), (std::set<std::string>{"letter.txt"}));
    ExpectArchivePasses(First);
    ExpectArchivePasses(Second);
  }
}

// A source named like another one's temporary archive ("src.tmp" beside
// "src"): building the archive of "src" never touches the archive of
// "src.tmp", which is its only backup while that source is away.
TEST_F(RunZipArchiveTest, AnArchiveNamedLikeAnotherOnesTemporaryNameStays) {
  MakeTree();
  const std::string Other = Dir / "data/other/src.tmp";
  PutFile(Other + "/letter.txt", "dear", kBaseTime);
  const std::string Task = WriteTask({Src, Other}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 5;
    T.ZipName = "Root";
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  // An assertion, because the rest of the test means nothing unless both archives exist under
  // these two names.
  ASSERT_EQ(FilesBelow(Dest), (std::set<std::string>{"src.zip", "src.tmp.zip"}));
  const std::string Before = ReadFileBytes(Dest + "/src.tmp.zip");

  // With its folder renamed, the second source cannot be read in the next run, so its archive
  // could not be made again if it were lost.
  fs::rename(Other, Dir / "data/other/away");
  PutFile(Src + "/a.txt", "changed", kBaseTime + 100);
  // The exit code is left unchecked, as one source is away; the test is decided by the two
  // archives.
  RunTask(Task);
  EXPECT_EQ(ReadFileBytes(Dest + "/src.tmp.zip"), Before) << LogText();
  EXPECT_EQ(BelowSource(EntriesOf(Dest + "/src.zip"), ""),
            (std::set<std::string>{"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"}));
}

TEST_F(RunZipArchiveTest, ADriveRootSourceIsNamedAfterItsDriveFolder) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  const std::string Volume = Dir / "vol";
  // The mount makes Volume the root of a file system of its own. It has to be in place before the
  // file is written, or the file would lie hidden beneath it.
  zvtest::ScopedTmpfs Mount(Volume, "1m");
  if (!Mount.Mounted()) GTEST_SKIP() << "no tmpfs here";
  PutFile(Volume + "/on-the-volume.txt", "v", kBaseTime);
  const std::string Docs = Dir / "data/Docs";
  PutFile(Docs + "/letter.txt", "dear", kBaseTime);
  const std::string Task = WriteTask({Docs, Volume}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 5;
    T.ZipName = "Root-x";
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  // The drive folder's name takes the place of "Root" in "Root-x". Its trailing delimiter is cut
  // off first, or "-x.zip" would become a separate name inside a folder.
  const std::string DriveArchive =
      RemovePathDelimiter(MakeDriveFolderName("Drv?", AddPathDelimiter(Volume))) + "-x.zip";
  EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{"Docs-x.zip", DriveArchive}));
  EXPECT_EQ(BelowSource(EntriesOf(Dest + "/" + DriveArchive), ""),
            (std::set<std::string>{"on-the-volume.txt"}));
}

// ---- Failures and cancels ----

TEST_F(RunZipArchiveTest, AFullDestinationLeavesNoPartOfTheArchive) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  // The volume holds 262144 bytes and big.bin has 1048576 that hardly compress, so the archive
  // cannot fit. With segments of 65536 the space runs out only after some segments are complete,
  // and those have to go as well.
  zvtest::ScopedTmpfs Mount(Dest, "256k");
  if (!Mount.Mounted()) GTEST_SKIP() << "no tmpfs here";
  // Written after mounting, since a file put there before would be covered by the mount.
  WriteFileBytes(Dest + "/arc.zip", "the previous archive");
  PutFile(Src + "/a.txt", "alpha", kBaseTime);
  PutFile(Src + "/big.bin", RandomData(1 << 20, 6), kBaseTime);
  // The destination is the mount point and is not emptied between the two cases; the second one
  // starts from what the first left, which its checks prove to be the previous archive alone.
  for (int64_t MaxSize : {int64_t(0), int64_t(65536)}) {
    SCOPED_TRACE(MaxSize);
    fs::remove(TaskLog);
    const std::string Task = ZipTask([&](TBackupTaskData& T) { T.MaxZipSize = MaxSize; });
    EXPECT_EQ(RunTask(Task), kExitCancelled) << LogText();
    // A full destination ends the run with the same exit code as a cancel; the status is what
    // tells them apart.
    EXPECT_EQ(Result.BuStatus, bsFull);
    EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{"arc.zip"}));
    EXPECT_EQ(ReadFileBytes(Dest + "/arc.zip"), "the previous archive");
  }
}

TEST_F(RunZipArchiveTest, AFailedSourceArchiveIsAnErrorAndTheOtherSourcesGoOn) {
  MakeTree();
  const std::string Docs = Dir / "data/docs";
  PutFile(Docs + "/letter.txt", "dear", kBaseTime);
  // A folder holds the first source's archive name.
  fs::create_directories(Dest + "/src-x.zip");
  // The sources are deleted after the backup, which makes it visible for each of them whether its
  // archive was counted as made.
  const std::string Task = WriteTask({Src, Docs}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 5;
    T.ZipName = "Root-x";
    T.DeleteSource = true;
  });
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  EXPECT_EQ(Result.Counters.Errors, 1);
  // The temporary name is hidden and has a varying part between ".src-x.zip." and ".tmp", so the
  // message is checked in two pieces around it.
  EXPECT_TRUE(Contains(LogText(), "Error renaming File: \"" + Dest + "/.src-x.zip.")) << LogText();
  EXPECT_TRUE(Contains(LogText(), ".tmp\" to \"" + Dest + "/src-x.zip\"")) << LogText();
  EXPECT_TRUE(Leftovers().empty());
  // The folder blocking src-x.zip is still there but not listed, as FilesBelow returns files only.
  EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{"docs-x.zip"}));
  ExpectArchivePasses(Dest + "/docs-x.zip");
  // Only the source whose archive is in place is deleted.
  EXPECT_EQ(FilesBelow(Src).size(), 4u);
  EXPECT_FALSE(fs::exists(Docs + "/letter.txt"));
}

// The archive cannot take its place: a folder holds the name. The run fails,
// leaves nothing temporary behind, and its files count as not backed up.
TEST_F(RunZipArchiveTest, AnArchiveThatCannotBePutInPlaceKeepsSourcesAndMarks) {
  struct TCase {
    const char* Name;
    std::string Blocked;  // the folder in the way, below Dest
    std::string LogLine;
  } const Cases[] = {
      {"final name taken", "arc.zip", "Error renaming File: "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Dir / "state");
    fs::remove(TaskLog);
    MakeTree();
    // A file cannot be renamed onto a folder, so the run gets as far as a finished archive and
    // fails at the very last step.
    fs::create_directories(Dest + "/" + Case.Blocked);
    // Marks and deletion are both switched on because both depend on the archive being in place:
    // neither may happen for a file whose archive was given up.
    const std::string Task = ZipTask([](TBackupTaskData& T) {
      T.UseArch = true;
      T.ArchBit = true;
      T.DeleteSource = true;
    });
    EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
    EXPECT_TRUE(Contains(LogText(), Case.LogLine)) << LogText();
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(FilesBelow(Src).size(), 4u);
    EXPECT_TRUE(fs::is_directory(Dest + "/" + Case.Blocked));

    // Once the way is free, every file is backed up again, and only then
    // are the sources deleted.
    fs::remove_all(Dest + "/" + Case.Blocked);
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    // All four files are due again, which shows that the failed run left their marks alone. Had it
    // committed them, this run would copy 0 files, as the second run in
    // ArchiveMarksCountOnlyForAnArchiveInPlace does.
    EXPECT_EQ(Result.Counters.FilesCopied, 4);
    EXPECT_TRUE(FilesBelow(Src).empty());
    ExpectArchivePasses(Dest + "/arc.zip");
  }
}

// The archive is built under a hidden unique name: nothing named like a
// temporary archive ("arc.tmp.zip") is in its way or taken for one.
TEST_F(RunZipArchiveTest, NothingNamedLikeATemporaryArchiveIsInTheWay) {
  MakeTree();
  // One obstacle is a folder, which would make creating a file of that name fail; the other is a
  // file, which could be overwritten or removed. Leftovers is not used here, as it would report
  // the second one.
  fs::create_directories(Dest + "/arc.tmp.zip");
  WriteFileBytes(Dest + "/arc.zip.tmp", "someone's file");
  ASSERT_EQ(RunTask(ZipTask()), kExitOK) << LogText();
  EXPECT_TRUE(fs::is_directory(Dest + "/arc.tmp.zip"));
  EXPECT_EQ(ReadFileBytes(Dest + "/arc.zip.tmp"), "someone's file");
  ExpectArchivePasses(Dest + "/arc.zip");
}

// The archive is put in place only at the end of the run: a source written
// to after it went in holds data the archive lacks and must stay.
TEST_F(RunZipArchiveTest, ASourceChangedBeforeTheArchiveIsInPlaceIsNotDeleted) {
  MakeTree();
  const std::string Late = Dir / "data/late";
  PutFile(Late + "/big.bin", std::string(1000, 'x'), kBaseTime);
  bool Changed = false;
  // Called while the run goes through its files. The sources are taken in order, so when big.bin
  // of the second one is shown, a.txt of the first is already in the archive. The flag makes the
  // edit happen once.
  Host.Sink.OnPrompt = [&](const std::string& Shown) {
    if (Changed || Shown != Late + "/big.bin") return;
    Changed = true;
    WriteFileBytes(Src + "/a.txt", "alpha, edited while the run went on\n");
  };
  const std::string Task = ZipTask([](TBackupTaskData& T) { T.DeleteSource = true; },
                                   {Src, Late});
  RunTask(Task);
  // If the edit never happened, the checks below would judge an ordinary run, so the test stops
  // here.
  ASSERT_TRUE(Changed);
  EXPECT_EQ(ReadFileBytes(Src + "/a.txt"), "alpha, edited while the run went on\n");
  EXPECT_TRUE(Contains(LogText(), "Source file changed during backup, not deleted: \"" + Src +
                                      "/a.txt\""))
      << LogText();
  // The change holds back a.txt only: the other three files of the same source are deleted as
  // usual.
  EXPECT_EQ(FilesBelow(Src), std::set<std::string>{"a.txt"});
  EXPECT_TRUE(FilesBelow(Late).empty());
  ExpectArchivePasses(Dest + "/arc.zip");
}

TEST_F(RunZipArchiveTest, ArchiveMarksCountOnlyForAnArchiveInPlace) {
  MakeTree();
  // With both flags set, the run selects files by their marks: four in the first run, none in the
  // second.
  const std::string Task = ZipTask([](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 4);
  // Marks committed with the archive: nothing is due any more.
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 0) << LogText();
}

TEST_F(RunZipArchiveTest, ACancelledRunRemovesItsTemporarySetAndKeepsThePreviousArchive) {
  struct TCase {
    const char* Name;
    int64_t MaxSize;
    bool Signal;
  } const Cases[] = {
      {"cancel request", 0, false},
      {"cancel request while a split set grows", 65536, false},
      {"SIGINT", 65536, true},
  };
  PutFile(Src + "/a.txt", "alpha", kBaseTime);
  // 24 MiB that hardly compress keep the writer busy long enough for a progress call in the middle
  // of the archive. With segments of 65536 bytes that would be some 384 of them, so the cancel
  // comes while the set is growing.
  PutFile(Src + "/big.bin", RandomData(24 << 20, 3), kBaseTime);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    // The request made in the case before is still set and has to be cleared before the next run.
    Host.Requests().Reset();
    fs::create_directories(Dest);
    WriteFileBytes(Dest + "/arc.zip", "the previous archive");
    bool Done = false;
    // Stops the run from inside, at its first progress call, so the moment does not depend on
    // timing. For SIGINT the run must have its own handler in place by then, as the default action
    // would end the test program.
    Host.Sink.OnStepProgress = [&] {
      if (Done) return;
      Done = true;
      if (Case.Signal)
        raise(SIGINT);
      else
        Host.Requests().RequestCancel(false);
    };
    const std::string Task = ZipTask([&](TBackupTaskData& T) { T.MaxZipSize = Case.MaxSize; });
    EXPECT_EQ(RunTask(Task), kExitCancelled) << LogText();
    EXPECT_TRUE(Done);
    // The archive is the only file left: neither the temporary archive nor any segment written
    // before the cancel may remain.
    EXPECT_EQ(FilesBelow(Dest), (std::set<std::string>{"arc.zip"}));
    EXPECT_EQ(ReadFileBytes(Dest + "/arc.zip"), "the previous archive");
    EXPECT_TRUE(Contains(LogText(), "Zip archive \"" + Dest + "/arc\" was not created!"))
        << LogText();
    // The callback refers to Done, which ends with this round of the loop.
    Host.Sink.OnStepProgress = nullptr;
  }
}

// ---- What replaces a previous archive ----

// Every file below Root with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& Root) {
  // The keys are paths relative to Root, so comparing two snapshots finds files that were added,
  // removed, renamed or changed. Empty folders do not show.
  std::map<std::string, std::string> Files;
  for (const std::string& File : FilesBelow(Root)) Files[File] = ReadFileBytes(Root + "/" + File);
  return Files;
}

// An empty or missing source is far more likely a disk that is not there
// than a user who deleted everything: no method replaces the archives it
// made before with ones that lack its files.
TEST_F(RunZipArchiveTest, AnEmptyOrMissingSourceKeepsThePreviousArchives) {
  // Method 5 makes one archive per source and needs "Root" in its name; the other methods get a
  // fixed one.
  for (const int Method : {4, 5, 6, 7}) {
    for (const bool Missing : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(Method) + (Missing ? ", missing" : ", emptied"));
      fs::remove_all(Src);
      fs::remove_all(Dest);
      MakeTree();
      PutFile(Src + "/e.txt", "epsilon\n", kBaseTime);
      const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
        T.DestMode = Method;
        T.ZipName = Method == 5 ? "Root-x" : "arc";
      });
      ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
      const auto Before = Snapshot(Dest);
      // Two empty snapshots would be equal, so the comparison below proves something only if the
      // first run wrote files.
      ASSERT_FALSE(Before.empty());
      fs::remove_all(Src);
      // The two variants differ only here: the folder is either back but empty, or gone. Both must
      // give the same exit code and leave the destination unchanged.
      if (!Missing) fs::create_directories(Src);
      fs::remove(TaskLog);
      EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
      EXPECT_EQ(Snapshot(Dest), Before) << LogText();
      EXPECT_TRUE(Leftovers().empty());
    }
  }
}

// A disk gone from inside the source: the archive that holds its files
// stays; once the task leaves its folder out, a new one is written.
TEST_F(RunZipArchiveTest, ADiskGoneFromInsideTheSourceKeepsThePreviousArchive) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string Mount = Src + "/media";
  for (const int Method : {4, 5}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    fs::remove_all(Dest);
    PutFile(Src + "/own.txt", "own\n", kBaseTime);
    const auto Adjust = [&](TBackupTaskData& T) {
      T.DestMode = Method;
      T.ZipName = Method == 5 ? "Root-x" : "arc";
    };
    const std::string Task = WriteTask({Src}, Dest, Adjust);
    {
      // The disk exists only within this block. The first run archives its file, and at the
      // closing brace the mount goes while the source itself stays.
      zvtest::ScopedTmpfs Disk(Mount, "1m");
      if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
      PutFile(Mount + "/m.txt", "on the disk\n", kBaseTime);
      ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    }
    const auto Before = Snapshot(Dest);
    const std::string Archive = Dest + "/" + (Method == 5 ? "src-x.zip" : "arc.zip");
    // Entry names stand uncompressed in a zip file, so a plain search of its bytes finds them.
    // This confirms that the archive really holds a file from the disk, which a new archive would
    // lose.
    ASSERT_TRUE(Contains(ReadFileBytes(Archive), "m.txt")) << LogText();
    // Gives the next run something new to back up: the old archive is then kept because of the
    // missing disk and not for want of work.
    PutFile(Src + "/new.txt", "new\n", kBaseTime);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Snapshot(Dest), Before) << LogText();
    EXPECT_TRUE(Contains(LogText(), "No file system is mounted at \"" + Mount + "\""))
        << LogText();
    EXPECT_TRUE(Contains(LogText(), "The previous zip archive was kept")) << LogText();

    fs::remove(TaskLog);
    // The same task with the disk's folder switched off, keyed by its path with a trailing slash.
    // Nothing is missing from the selection any more, so the archive may be replaced and has to
    // contain new.txt.
    EXPECT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  Adjust(T);
                                  T.Dirs[0].SubDirList[Src + "/media/"] = false;
                                })),
              kExitOK)
        << LogText();
    EXPECT_TRUE(Contains(ReadFileBytes(Archive), "new.txt")) << LogText();
    ExpectArchivePasses(Archive);
    // Clears new.txt and own.txt away, so that the next method starts from the same source as this
    // one.
    fs::remove_all(Src);
  }
}

// ---- Numbered copies of the previous archive ----

TEST_F(RunZipArchiveTest, ThePreviousArchiveBecomesTheNewestNumberedCopy) {
  // With three copies kept, arc.zip becomes 01, 01 becomes 02, 02 becomes 03, and the old 03 drops
  // out. With one copy kept nothing moves up: arc.zip takes the place of 01, and 02 and 03 stay as
  // they are.
  struct TCase {
    const char* Name;
    int MaxHist;
    TSecDirMode DirMode;
    std::map<std::string, std::string> After;  // below the copies' folder
  } const Cases[] = {
      {"three copies",
       3,
       sdNone,
       {{"arc.01.zip", "run 0"}, {"arc.02.zip", "copy 1"}, {"arc.03.zip", "copy 2"}}},
      {"one copy", 1, sdNone,
       {{"arc.01.zip", "run 0"}, {"arc.02.zip", "copy 2"}, {"arc.03.zip", "copy 3"}}},
      {"three copies in their own folder", 3, sdSubDir,
       {{"arc.01.zip", "run 0"}, {"arc.02.zip", "copy 1"}, {"arc.03.zip", "copy 2"}}},
  };
  MakeTree();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    // In the folder mode the copies lie in "Bak" below the destination, while the current archive
    // stays in the destination itself.
    const std::string Copies = Case.DirMode == sdNone ? Dest : Dest + "/Bak";
    fs::create_directories(Copies);
    // Each file holds a short text naming where it started, so its content shows afterwards which
    // one was moved where.
    WriteFileBytes(Dest + "/arc.zip", "run 0");
    for (int N = 1; N <= 3; ++N)
      WriteFileBytes(Copies + "/arc.0" + std::to_string(N) + ".zip", "copy " + std::to_string(N));
    // A copy beyond the number kept goes when more than one is kept.
    WriteFileBytes(Copies + "/arc.07.zip", "copy 7");
    const std::string Task = ZipTask([&](TBackupTaskData& T) {
      T.KeepBak = true;
      T.BakSec.DirMode = Case.DirMode;
      T.BakSec.DirPrefix = "Bak";
      // The suffix "#" gives the copies a number of two digits, as in "arc.01.zip".
      T.BakSec.FileSuffix = "#";
      T.BakSec.MaxHist = Case.MaxHist;
      T.BakSec.MinHist = 1;
      T.BakSec.AgeInWeeks = 0;
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    ExpectArchivePasses(Dest + "/arc.zip");
    for (const auto& [Name, Content] : Case.After)
      EXPECT_EQ(ReadFileBytes(Copies + "/" + Name), Content) << Name;
    // Number 7 lies beyond the limit in each case, but is left alone when only one copy is kept.
    EXPECT_EQ(fs::exists(Copies + "/arc.07.zip"), Case.MaxHist == 1);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(RunZipArchiveTest, APreviousSplitSetMovesToItsCopyWithAllSegments) {
  // 200000 bytes fill three segments of 65536, together 196608, and the rest goes into a fourth
  // part. The set is therefore arc.z01 to arc.z03 and arc.zip.
  PutFile(Src + "/noise.bin", RandomData(200000, 4), kBaseTime);
  const std::string Task = ZipTask([](TBackupTaskData& T) {
    T.MaxZipSize = 65536;
    T.KeepBak = true;
    T.BakSec.DirMode = sdNone;
    T.BakSec.FileSuffix = "#";
    T.BakSec.MaxHist = 2;
    T.BakSec.MinHist = 1;
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  const std::set<std::string> FirstSet = FilesBelow(Dest);
  ASSERT_TRUE(FirstSet.count("arc.z03")) << LogText();
  // New content of the same size splits into the same number of parts. The expected listing
  // depends on this, as it is built from the names of the first set alone.
  PutFile(Src + "/noise.bin", RandomData(200000, 5), kBaseTime + 60);
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  std::set<std::string> Expected;
  for (const std::string& Part : FirstSet) {
    Expected.insert(Part);
    // Dropping the three letters of "arc" leaves the extension, so "arc.zip" becomes "arc.01.zip"
    // in the same way. Each part has to get the same number, or the copy would no longer be one
    // set.
    Expected.insert("arc.01" + Part.substr(3));  // arc.z01 -> arc.01.z01
  }
  EXPECT_EQ(FilesBelow(Dest), Expected);
  ExpectArchivePasses(Dest + "/arc.01.zip");
  ExpectArchivePasses(Dest + "/arc.zip");
}

}  // namespace

// ---- FTP destination ----

namespace {

// Runs the same kind of tasks against an FTP server on this machine. The server's files lie in a
// local folder, so the uploaded archives can be listed and tested there like any others, while
// TMPDIR is pointed at a folder of the test to see what staging leaves behind.
class RunZipArchiveFtpTest : public RunZipArchiveTest {
protected:
  void SetUp() override {
    RunZipArchiveTest::SetUp();
    // A skip in the base class returns only from that function, so it has to be checked for here
    // before going on.
    if (IsSkipped()) return;
    ASSERT_TRUE(Server.Ok()) << Server.Error();
    // The archives are staged in the run's temporary folder, below TMPDIR.
    fs::create_directories(Dir / "tmp");
    Temp = std::make_unique<zvtest::ScopedEnv>("TMPDIR", Dir / "tmp");
  }
  void TearDown() override {
    // Ends the change to TMPDIR before the base class cleans up.
    Temp.reset();
    RunZipArchiveTest::TearDown();
  }

  // A task of Method to the server's folder "bu".
  std::string FtpZipTask(int Method, const std::vector<std::string>& Sources,
                         const std::function<void(TBackupTaskData&)>& Adjust = {}) {
    return WriteTask(Sources, Dest, [&](TBackupTaskData& T) {
      T.DestMode = Method;
      T.ZipName = Method == 5 ? "Root-x" : "arc";
      T.BuFtp = true;
      T.FtpPar.Host = "127.0.0.1";
      T.FtpPar.Port = Server.Port();
      T.FtpPar.Username = Server.User();
      T.FtpPar.Password = Server.Password();
      // The path as the server sees it; on disk it is the folder Remote, below the server's home.
      T.FtpPar.Directory = "/bu";
      T.FtpPar.ConnTimeout = 10000;
      T.FtpPar.ResponseTimeOut = 10000;
      // Comes after all the defaults, so that a test can change any of them.
      if (Adjust) Adjust(T);
    });
  }

  // What the archives were staged in before their upload: nothing may stay.
  std::set<std::string> Staged() { return FilesBelow(Dir / "tmp"); }

  // Has to be declared before Remote, whose initial value asks the server for its home; members
  // are initialised in the order of their declaration.
  zvtest::FtpTestServer Server;
  std::unique_ptr<zvtest::ScopedEnv> Temp;
  const std::string Remote = Server.Home() + "/bu";
};

}  // namespace

TEST_F(RunZipArchiveFtpTest, SplitArchiveIsUploadedWithAllItsSegments) {
  MakeTree();
  for (int I = 0; I < 8; ++I)
    PutFile(Src + "/noise" + std::to_string(I) + ".bin", RandomData(20000, I), kBaseTime);
  // Verification is switched on too, and the log line checked below has to confirm it.
  const std::string Task = FtpZipTask(4, {Src}, [](TBackupTaskData& T) {
    T.MaxZipSize = 65536;
    T.Verify = true;
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  const std::set<std::string> Parts = FilesBelow(Remote);
  EXPECT_TRUE(Parts.count("arc.zip") && Parts.count("arc.z01")) << LogText();
  // A part uploaded under a temporary name and not renamed would show here by its different
  // beginning.
  for (const std::string& Part : Parts) EXPECT_EQ(Part.substr(0, 4), "arc.") << Part;
  ExpectArchivePasses(Remote + "/arc.zip");
  // The text is checked only up to the opening parenthesis, as the details after it are not part
  // of this test.
  EXPECT_TRUE(Contains(LogText(), "Zip archive \"arc.zip\" was copied to FTP server and verified ("))
      << LogText();
  // Staged in the run's own temporary folder, and removed from there.
  EXPECT_TRUE(fs::is_directory(Dir / ("tmp/Zv-" + std::to_string(getuid()))));
  EXPECT_TRUE(Staged().empty());
}

TEST_F(RunZipArchiveFtpTest, EachSourceArchiveIsUploadedUnderItsName) {
  MakeTree();
  const std::string Docs = Dir / "data/docs";
  PutFile(Docs + "/letter.txt", "dear", kBaseTime);
  ASSERT_EQ(RunTask(FtpZipTask(5, {Src, Docs})), kExitOK) << LogText();
  // The names follow the same "Root-x" rule as on a local destination, and nothing else may be in
  // the server's folder.
  EXPECT_EQ(FilesBelow(Remote), (std::set<std::string>{"docs-x.zip", "src-x.zip"}));
  EXPECT_EQ(BelowSource(EntriesOf(Remote + "/docs-x.zip"), ""),
            (std::set<std::string>{"letter.txt"}));
  ExpectArchivePasses(Remote + "/src-x.zip");
  EXPECT_TRUE(Contains(LogText(), "Dest.: /bu/src-x.zip")) << LogText();
  EXPECT_TRUE(Staged().empty());
}

TEST_F(RunZipArchiveFtpTest, AnEmptySourceKeepsThePreviousArchivesOnTheServer) {
  for (const int Method : {4, 5, 7}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    fs::remove_all(Src);
    fs::remove_all(Remote);
    fs::create_directories(Remote);
    MakeTree();
    const std::string Task = FtpZipTask(Method, {Src});
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    // Taken from the server's folder on disk, so the comparison covers the uploaded files
    // themselves and would notice one that was replaced or deleted.
    const auto Before = Snapshot(Remote);
    ASSERT_FALSE(Before.empty());
    fs::remove_all(Src);
    fs::create_directories(Src);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Snapshot(Remote), Before) << LogText();
    EXPECT_TRUE(Staged().empty());
  }
}

TEST_F(RunZipArchiveFtpTest, AFailedUploadKeepsTheSourcesAndLeavesNothingStaged) {
  MakeTree();
  // The server cannot take a file under the archive's name.
  fs::create_directories(Remote + "/arc.zip");
  // As with a local archive that cannot be put in place, marks and deletion are both on, because
  // both have to wait until the upload has succeeded.
  const std::string Task = FtpZipTask(4, {Src}, [](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
    T.DeleteSource = true;
  });
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  // The result carries the bare message, while the log has the same text behind its error marker.
  EXPECT_EQ(Result.FailureText, "Error writing to FTP server: arc.zip");
  EXPECT_TRUE(Contains(LogText(), "  *** Error writing to FTP server: arc.zip")) << LogText();
  EXPECT_EQ(FilesBelow(Src).size(), 4u);
  EXPECT_TRUE(Staged().empty());
  // The folder in the way is not counted; an empty listing means that no part of the archive
  // reached the server.
  EXPECT_TRUE(FilesBelow(Remote).empty());

  // With the way free, the same files go up, and then the sources go.
  fs::remove_all(Remote + "/arc.zip");
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  // Four files again, so the failed upload did not commit their marks.
  EXPECT_EQ(Result.Counters.FilesCopied, 4);
  EXPECT_TRUE(FilesBelow(Src).empty());
  ExpectArchivePasses(Remote + "/arc.zip");
}
