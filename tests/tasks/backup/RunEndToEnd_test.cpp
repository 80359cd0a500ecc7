// Whole backup runs through the entry point, as a timer or a terminal starts
// them: a task file written by the task-file writer, a host without a
// display, real folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "platform/MountRecord.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/VolumePaths.h"
#include "core/VolumeTestMounts.h"
#include "engine/AesLib.h"
#include "engine/RestoreWorkers.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "support/ScopedMediumPlaces.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

constexpr const char* kPassword = "correct horse battery";

using namespace zvrun;

class RunEndToEndTest : public TRunFixture {};

// ---- Copies of every single-file method ----

TEST_F(RunEndToEndTest, PlainCopiesOfEveryMethodMirrorTheSourceWithItsTimes) {
  if (!zvtest::HaveTool("diff")) GTEST_SKIP() << "diff is missing";
  MakeTree();
  for (int Method = 0; Method <= 3; ++Method) {
    SCOPED_TRACE("method " + std::to_string(Method));
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    std::string TaskFile = WriteTask({Src}, Dest, [Method](TBackupTaskData& T) {
      T.DestMode = Method;
    });
    const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(Method, "Drv?", Dest, Src));

    EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesSelected, 4);
    EXPECT_EQ(Result.Counters.FilesCopied, 4);
    EXPECT_EQ(Result.ResultText, "OK");
    zvtest::CommandResult Diff = zvtest::Run("diff -r " + ShellQuote(Src) + " " + ShellQuote(Mirror));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
    for (const char* Rel : {"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt", "sub",
                            "sub/deeper"}) {
      EXPECT_EQ(Mtime(Mirror + "/" + Rel), Mtime(Src + "/" + Rel)) << Rel;
    }
    // The folder of the source itself, unless it is the destination itself.
    if (Method != 2) {
      EXPECT_EQ(Mtime(Mirror), Mtime(Src));
    }
    EXPECT_FALSE(fs::exists(Mirror + "/" + kTimeStampFileName));
    EXPECT_FALSE(fs::exists(Dir / kRunMarkerName));

    // A second run finds everything up to date.
    EXPECT_EQ(RunTask(TaskFile), kExitOK);
    EXPECT_EQ(Result.Counters.FilesSelected, 4);
    EXPECT_EQ(Result.Counters.FilesCopied, 0);
    EXPECT_EQ(Result.ResultText, "OK");
  }

  const std::string Log = LogText();
  const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(3, "Drv?", Dest, Src));
  for (const std::string& Line : std::vector<std::string>{
           "  ==> Start: ", "  1st Directory: \r\n", "    Source: " + Src + "/\r\n",
        "    Dest.: " + Mirror + "/\r\n", "    => Status: 4 files copied\r\n",
        "    => Status: No files copied\r\n", "  ==> End: ",
        "  Status: OK - Elapsed time: 00:00:", "\r\n          Backup: "})
    EXPECT_NE(Log.find(Line), std::string::npos) << Line << "\n" << Log;
}

TEST_F(RunEndToEndTest, CompressedAndEncryptedCopiesReadBackAsTheSource) {
  MakeTree();
  struct TCase {
    const char* Name;
    bool Compress, AsZip, Encrypt;
    const char* Ext;
  } const Cases[] = {
      {"gzip", true, false, false, ".gz"},
      {"encrypted gzip", true, false, true, ".gze"},
      {"encrypted", false, false, true, ".enc"},
      {"one-entry zip", true, true, false, ".zip"},
      {"encrypted one-entry zip", true, true, true, ".zip"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    std::string TaskFile = WriteTask({Src}, Dest, [&Case](TBackupTaskData& T) {
      T.DestMode = 2;
      T.Compress = Case.Compress;
      T.ZipCompress = Case.AsZip;
      T.NoCompTypes.clear();
      T.Encrypt = Case.Encrypt;
      T.FixPassword = Case.Encrypt;
      T.CryptPwd = Case.Encrypt ? kPassword : "";
    });
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 4);
    const std::set<std::string> Expected = {std::string("a.txt") + Case.Ext,
                                            std::string("b.dat") + Case.Ext,
                                            std::string("sub/c.txt") + Case.Ext,
                                            std::string("sub/deeper/d.txt") + Case.Ext};
    EXPECT_EQ(FilesBelow(Dest), Expected);

    for (const char* Rel : {"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"}) {
      SCOPED_TRACE(Rel);
      const std::string Copy = Dest + "/" + Rel + Case.Ext;
      const std::string Original = Src + "/" + Rel;
      ExpectStoredCopyHolds(Copy, Original, Case.Compress, Case.AsZip,
                            Case.Encrypt ? kPassword : "");
      if (Case.Encrypt) {
        EXPECT_EQ(ReadFileBytes(Copy).find("gamma gamma"), std::string::npos);
      }
      // A compressing task deflates its one-entry zips as well.
      if (Case.AsZip && !Case.Encrypt && zvtest::HaveTool("unzip")) {
        const std::string Listed = zvtest::Run("unzip -v " + zvtest::ShellQuote(Copy)).out;
        EXPECT_NE(Listed.find("Defl:"), std::string::npos) << Listed;
      }
    }
    EXPECT_EQ(RunTask(TaskFile), kExitOK);
    EXPECT_EQ(Result.Counters.FilesCopied, 0) << Case.Name;
  }
}

// ---- Backup modes over a changing tree ----

TEST_F(RunEndToEndTest, FullDifferentialAndIncrementalRunsCopyWhatChanged) {
  // One task whose destination names the mode; the command line forces it.
  PutFile(Src + "/a.txt", "a1", kBaseTime);
  PutFile(Src + "/b.txt", "b1", kBaseTime);
  PutFile(Src + "/c.txt", "c1", kBaseTime);
  const std::string TaskFile =
      WriteTask({Src}, Dest + "/%mode%", [](TBackupTaskData& T) { T.DestMode = 2; });
  const TDateTime Yesterday = std::floor(TSystemClock().Now()) - 0.5;

  using TFiles = std::set<std::string>;
  struct TStep {
    const char* Name;
    std::function<void()> Change;
    int SpecMode;
    const char* Folder;
    TFiles Copied;   // the files this run copies
    TFiles Content;  // its destination folder afterwards
  };
  int64_t Tick = kBaseTime;
  auto Modify = [&](const char* Name, const char* Content) {
    PutFile(Src + "/" + Name, Content, Tick += 60);
  };
  const std::vector<TStep> Steps = {
      {"full", [] {}, 1, "Full", {"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}},
      {"differential after a change and a new file",
       [&] {
         Modify("b.txt", "b2-longer");
         Modify("d.txt", "d1");
       },
       2, "Diff", {"b.txt", "d.txt"}, {"b.txt", "d.txt"}},
      {"second differential of the day: all changes since the full run, no clearing",
       [&] {
         Modify("c.txt", "c2-longer");
         PutFile(Dest + "/Diff/stale.txt", "s", kBaseTime);
       },
       2, "Diff", {"b.txt", "c.txt", "d.txt"}, {"b.txt", "c.txt", "d.txt", "stale.txt"}},
      {"differential of a new day clears its folder",
       [&] { WriteFileBytes(Dest + "/Diff/" + kTimeStampFileName, DoubleBytes(Yesterday)); },
       2, "Diff", {"b.txt", "c.txt", "d.txt"}, {"b.txt", "c.txt", "d.txt"}},
      {"incremental: what changed since the last full run", [] {}, 3, "Incr",
       {"b.txt", "c.txt", "d.txt"}, {"b.txt", "c.txt", "d.txt"}},
      {"incremental: what changed since the last incremental run",
       [&] { Modify("a.txt", "a2-longer"); }, 3, "Incr", {"a.txt"},
       {"a.txt", "b.txt", "c.txt", "d.txt"}},
      {"incremental with nothing changed", [] {}, 3, "Incr", {},
       {"a.txt", "b.txt", "c.txt", "d.txt"}},
      {"incremental of a new day clears its folder",
       [&] {
         Modify("c.txt", "c3-much-longer");
         WriteFileBytes(Dest + "/Incr/" + kTimeStampFileName, DoubleBytes(Yesterday));
       },
       3, "Incr", {"c.txt"}, {"c.txt"}},
      {"differential sees the incremental runs as backed up", [] {}, 2, "Diff", {},
       {"b.txt", "c.txt", "d.txt"}},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    Step.Change();
    const std::string Folder = Dest + "/" + Step.Folder;
    std::map<std::string, int64_t> Before;
    for (const std::string& File : FilesBelow(Folder)) Before[File] = Mtime(Folder + "/" + File);
    ASSERT_EQ(RunTask(TaskFile, Step.SpecMode), kExitOK) << LogText();
    EXPECT_EQ(FilesBelow(Folder), Step.Content);
    EXPECT_EQ(Result.Counters.FilesCopied, static_cast<int>(Step.Copied.size()));
    for (const std::string& File : Step.Copied) {
      EXPECT_EQ(ReadFileBytes(Folder + "/" + File), ReadFileBytes(Src + "/" + File)) << File;
    }
    // A destination these modes clear carries the run's start time.
    if (Step.SpecMode > 1) {
      EXPECT_DOUBLE_EQ(StampOf(Folder), Result.StartTime);
    }
  }
}

TEST_F(RunEndToEndTest, AlternatingScheduleWritesEachStepIntoItsOwnFolder) {
  PutFile(Src + "/a.txt", "a1", kBaseTime);
  PutFile(Src + "/b.txt", "b1", kBaseTime);
  const std::string TaskFile =
      WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; });
  TAutoTask Slot("daily");
  Slot.TaskPath = TaskFile;
  Slot.SchedProps.StepMode = 1;  // daily change
  Slot.SchedProps.NumZyk = 7;
  Slot.SchedProps.SchedMode = smIncr;
  struct TStep {
    int Cycle;
    const char* Change;  // file modified before the run, or none
    const char* Folder;
    std::set<std::string> Content;
  } const Steps[] = {
      {1, nullptr, "BD01F", {"a.txt", "b.txt"}},
      {3, "b.txt", "BD03I", {"b.txt"}},
      // An incremental step with nothing to copy keeps its folder and stamp.
      {4, nullptr, "BD04I", {}},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Folder);
    if (Step.Change) PutFile(Src + "/" + Step.Change, "changed", kBaseTime + 60);
    Slot.SchedProps.AktZyk = Step.Cycle;
    TRunOptions Options;
    Options.Nr = 1;
    Options.Interaction = iaQuiet;
    Options.Slot = Slot;
    Result = TRunResult();
    ASSERT_EQ(RunBackupTaskFile(TaskFile, Options, Host, Result), kExitOK) << LogText();
    const std::string Folder = Dest + "/" + Step.Folder;
    EXPECT_EQ(FilesBelow(Folder), Step.Content);
    EXPECT_DOUBLE_EQ(StampOf(Folder), Result.StartTime);
    // The slot remembers the step it ran.
    ASSERT_TRUE(Result.Slot);
    EXPECT_EQ(Result.Slot->SchedProps.LastZyk, Step.Cycle);
    EXPECT_DOUBLE_EQ(Result.Slot->LastTime, Result.StartTime);
  }
}

TEST_F(RunEndToEndTest, EmptyDestinationFoldersGoButNotTheDestinationItself) {
  // Only a file of a type the task leaves out.
  PutFile(Src + "/skip.tmp", "t", kBaseTime);
  const std::string TaskFile = WriteTask(
      {Src}, Dest,
      [](TBackupTaskData& T) {
        T.DestMode = 1;
        T.EmptyDirs = true;
        T.Dirs[0].Exclude.Add("TMP");
      },
      3);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesSelected, 0);
  EXPECT_TRUE(fs::is_directory(Dest));
  EXPECT_TRUE(fs::is_empty(Dest)) << *fs::directory_iterator(Dest);
  const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(1, "Drv?", Dest, Src));
  const std::string Log = LogText();
  EXPECT_NE(Log.find("Empty directory was deleted: \"" + Mirror + "\""), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Empty directory was deleted: \"" + Dest + "\""), std::string::npos) << Log;
}

TEST_F(RunEndToEndTest, FullModeOfTheTaskClearsItsDestinationOnEveryRun) {
  PutFile(Src + "/keep.txt", "k", kBaseTime);
  PutFile(Src + "/gone.txt", "g", kBaseTime);
  PutFile(Src + "/sub/inner.txt", "i", kBaseTime);
  const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 1;
    T.ClearDest = true;  // "Full (new)": clear, reset, archive bit not used
    T.ArchBit = true;
  });
  const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(1, "Drv?", Dest, Src));
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(FilesBelow(Mirror), (std::set<std::string>{"gone.txt", "keep.txt", "sub/inner.txt"}));

  // The next run starts from an empty destination: what left the source
  // leaves the backup, and every file is copied again.
  fs::remove(Src + "/gone.txt");
  PutFile(Mirror + "/foreign.txt", "f", kBaseTime);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(FilesBelow(Mirror), (std::set<std::string>{"keep.txt", "sub/inner.txt"}));
  EXPECT_EQ(Result.Counters.FilesCopied, 2);
  EXPECT_NE(LogText().find("  ->  Contents of directory was deleted: \"" + Mirror + "/\""),
            std::string::npos)
      << LogText();
}

// A source that lists empty beside a backup that holds something is most
// likely a medium that is not there: the full mode does not clear then.
TEST_F(RunEndToEndTest, FullModeFromAnEmptySourceKeepsTheBackup) {
  for (const int Method : {1, 2}) {
    SCOPED_TRACE(Method);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    PutFile(Src + "/a.txt", "a", kBaseTime);
    PutFile(Src + "/sub/b.txt", "b", kBaseTime);
    const std::string TaskFile = WriteTask({Src}, Dest, [Method](TBackupTaskData& T) {
      T.DestMode = Method;
      T.ClearDest = true;
      T.ArchBit = true;
    });
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    const std::string Mirror =
        RemovePathDelimiter(MakeDestinationPath(Method, "Drv?", Dest, Src));
    ASSERT_EQ(FilesBelow(Mirror), (std::set<std::string>{"a.txt", "sub/b.txt"}));

    fs::remove_all(Src);
    fs::create_directories(Src);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(TaskFile), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(FilesBelow(Mirror), (std::set<std::string>{"a.txt", "sub/b.txt"})) << LogText();
    EXPECT_NE(LogText().find("is empty while its backup is not: nothing was deleted"),
              std::string::npos)
        << LogText();
    EXPECT_EQ(LogText().find("Contents of directory was deleted"), std::string::npos)
        << LogText();
  }
}

// Nor does it clear the backup of a disk mounted inside the source that is
// not mounted any more, local or on a server, where the clearing of the base
// folder keeps the record of that disk.
TEST_F(RunEndToEndTest, FullModeKeepsTheBackupOfADiskThatIsNotThere) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const bool Ftp : {false, true}) {
    SCOPED_TRACE(Ftp ? "FTP destination" : "local destination");
    std::unique_ptr<zvtest::FtpTestServer> Server;
    std::string Backup = Dest;
    if (Ftp) {
      Server = BackupServer(Backup);
      if (!Server) GTEST_SKIP() << "pyftpdlib is not installed";
      ASSERT_TRUE(Server->Ok()) << Server->Error();
    }
    fs::remove_all(Src);
    fs::remove_all(Dest);
    PutFile(Src + "/a.txt", "a", kBaseTime);
    const std::string Mount = Src + "/media";
    auto Disk = std::make_unique<zvtest::ScopedTmpfs>(Mount, "1m");
    if (!Disk->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    PutFile(Mount + "/m.txt", "m", kBaseTime);
    const std::string TaskFile =
        WriteTask({Src}, Ftp ? std::string() : Dest, [&](TBackupTaskData& T) {
          T.DestMode = 2;
          T.ClearDest = true;
          T.ArchBit = true;
          if (Ftp) SendToServer(T, *Server, "/bu");
        });
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    ASSERT_EQ(FilesBelow(Backup), (std::set<std::string>{"a.txt", "media/m.txt"}));
    EXPECT_TRUE(fs::is_regular_file(Backup + "/" + kMountRecordName)) << LogText();

    Disk.reset();
    fs::remove_all(Dir / "state");
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(TaskFile), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(FilesBelow(Backup), (std::set<std::string>{"a.txt", "media/m.txt"})) << LogText();
    const std::string Line = "No file system is mounted at \"" + Mount +
                             "\" as at the last backup: its backup was kept";
    EXPECT_NE(LogText().find(Line), std::string::npos) << LogText();
    fs::remove_all(Src);
  }
}

// A disk that is not there is never replaced by a folder on the disk below
// it, whatever the method writes.
TEST_F(RunEndToEndTest, ADestinationOnADiskThatIsNotThereIsNotAvailable) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  PutFile(Src + "/a.txt", "a", kBaseTime);
  // The folder of a disk unplugged after an earlier backup, left behind.
  const std::string Left = Places.MediaOfUser() + "/LEFT";
  PutFile(Left + "/backup/old.txt", "o", kBaseTime);
  struct TCase {
    const char* Name;
    std::string Dest;
    int Method;
    bool Compress;
    std::string Absent;  // the folder named as the disk's
  } const Cases[] = {
      {"copies to a stick that is not plugged in", Places.MediaOfUser() + "/STICK/backup", 1,
       false, Places.MediaOfUser() + "/STICK"},
      {"zip archive to a stick that is not plugged in", Places.MediaOfUser() + "/STICK", 4,
       false, Places.MediaOfUser() + "/STICK"},
      {"gzip copies to a stick that is not plugged in", Places.Media() + "/usb/backup", 2, true,
       Places.Media() + "/usb"},
      {"copies to fstab's disk that is not mounted", Places.FstabPoint() + "/daily", 2, false,
       Places.FstabPoint()},
      {"zip archive into fstab's mount point itself", Places.FstabPoint(), 4, false,
       Places.FstabPoint()},
      {"copies into the folder a stick left behind", Left + "/backup", 1, false, Left},
      {"zip archive into the folder a stick left behind", Left, 4, false, Left},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(TaskLog);
    const std::string TaskFile = WriteTask({Src}, Case.Dest, [&Case](TBackupTaskData& T) {
      T.DestMode = Case.Method;
      T.Compress = Case.Compress;
    });
    EXPECT_EQ(RunTask(TaskFile), kExitDestUnavailable) << LogText();
    EXPECT_FALSE(fs::exists(Places.MediaOfUser() + "/STICK"));
    EXPECT_FALSE(fs::exists(Places.Media() + "/usb"));
    EXPECT_TRUE(fs::is_empty(Places.FstabPoint()));
    EXPECT_EQ(FilesBelow(Left), (std::set<std::string>{"backup/old.txt"}));
    EXPECT_NE(LogText().find("not available: connect the disk that is mounted at \"" +
                             Case.Absent + "\""),
              std::string::npos)
        << LogText();
  }

  // With its disk mounted, the same task writes there.
  zvtest::ScopedTmpfs Disk(Places.FstabPoint(), "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string TaskFile = WriteTask({Src}, Places.FstabPoint() + "/daily",
                                         [](TBackupTaskData& T) { T.DestMode = 2; });
  EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_TRUE(fs::exists(Places.FstabPoint() + "/daily/a.txt"));
}

// A disk mounted anywhere inside the media folders is there, and the user's
// own folder in /media that holds earlier backups is a folder: each takes
// the backup. A disk named by a label no mounted disk carries names that
// label, once.
TEST_F(RunEndToEndTest, DisksMountedInTheMediaFoldersAndTheUsersOwnFolderTakeTheBackup) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  PutFile(Src + "/a.txt", "a", kBaseTime);
  const std::string Data = Places.Media() + "/data";
  PutFile(Data + "/earlier/a.txt", "o", kBaseTime);
  zvtest::ScopedTmpfs Backup(Places.Media() + "/backup", "1m");
  if (!Backup.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  zvtest::ScopedTmpfs Deeper(Places.Media() + "/disks/usb1", "1m");
  ASSERT_TRUE(Deeper.Mounted());
  struct TCase {
    std::string Dest;
    int Method;
    std::string Written;  // below Dest
  } const Cases[] = {
      {Places.Media() + "/backup/nightly", 2, "a.txt"},
      {Places.Media() + "/disks/usb1/backup", 2, "a.txt"},
      {Data + "/daily", 2, "a.txt"},
      {Data, 4, "arc.zip"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Dest);
    const std::string TaskFile = WriteTask({Src}, Case.Dest, [&Case](TBackupTaskData& T) {
      T.DestMode = Case.Method;
      T.ZipName = "arc";
    });
    EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_TRUE(fs::exists(Case.Dest + "/" + Case.Written)) << LogText();
  }
  EXPECT_EQ(zvtest::ReadFileBytes(Data + "/earlier/a.txt"), "o");

  // A destination, and a source, on a disk named by its label.
  const std::string Label = zvtest::UniqueLabel("ZVGONE");
  const std::string Said = "connect the disk labelled \"" + Label + "\"";
  struct TLabelled {
    std::string Source, Dest;
    int Code;
  } const Labelled[] = {
      {Src, ":" + Label + ":/nightly", kExitDestUnavailable},
      {":" + Label + ":/docs", Dir / "dest", kExitSourceUnavailable},
  };
  for (const TLabelled& Case : Labelled) {
    SCOPED_TRACE(Case.Source + " to " + Case.Dest);
    fs::remove(TaskLog);
    const std::string TaskFile =
        WriteTask({Case.Source}, Case.Dest, [](TBackupTaskData& T) { T.DestMode = 2; });
    EXPECT_EQ(RunTask(TaskFile), Case.Code) << LogText();
    const std::string Text = LogText();
    ASSERT_NE(Text.find(Said), std::string::npos) << Text;
    EXPECT_EQ(Text.find(Said, Text.find(Said) + 1), std::string::npos) << Text;
  }
}

TEST_F(RunEndToEndTest, TimeStampFileOfAClearedDestination) {
  zvtest::ScopedTimeZone Zone("EST5EDT,M3.2.0,M11.1.0");
  PutFile(Src + "/a.txt", "a", kBaseTime);
  const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.ClearDest = true;
    T.ArchBit = true;
  });
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  const std::string Stamp = Dest + "/" + kTimeStampFileName;
  EXPECT_EQ(ReadFileBytes(Stamp), DoubleBytes(Result.StartTime));
  struct stat St {};
  ASSERT_EQ(stat(Stamp.c_str(), &St), 0);
  const FILETIME Utc = LocalDateTimeToFileTime(Result.StartTime);
  EXPECT_EQ(St.st_mtim.tv_sec * 10000000LL + St.st_mtim.tv_nsec / 100,
            static_cast<int64_t>(Utc - kUnixEpochAsFileTime));
  // The run's start is also the time of the destination folder.
  EXPECT_NEAR(GetDirAge(Dest), Result.StartTime, 1e-7);
  // Nothing else is left at the destination: no temporary stamp.
  EXPECT_EQ(FilesBelow(Dest), std::set<std::string>{"a.txt"});
  for (const auto& Item : fs::directory_iterator(Dest))
    EXPECT_TRUE(Item.path().filename() == "a.txt" || Item.path().filename() == kTimeStampFileName)
        << Item.path();
}

// ---- Progress figures ----

// The total a run measures against grows only as the walk finishes folders,
// and starts from the counts of the last run: what is done may run ahead of
// it in a source that grew, but no figure passes 100. A first run has no
// counts, and so shows no share at all rather than one near its end.
TEST_F(RunEndToEndTest, ProgressFiguresStayWithinAHundredWhileTheTotalLags) {
  const bool SavedSizes = ZvSettings.ViewSettings.SizeProgress;
  for (const bool Sizes : {false, true}) {
    SCOPED_TRACE(Sizes ? "by size" : "by file count");
    ZvSettings.ViewSettings.SizeProgress = Sizes;
    fs::remove_all(Src);
    fs::remove_all(Dest);
    // The folder's files are booked before the walk has counted them.
    PutFile(Src + "/docs/one.txt", std::string(4000, '1'), kBaseTime);
    PutFile(Src + "/docs/two.txt", std::string(4000, '2'), kBaseTime);
    PutFile(Src + "/docs/sub/three.txt", "3", kBaseTime);
    const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 3; });
    for (const char* Round : {"first run", "source grown since the last run"}) {
      SCOPED_TRACE(Round);
      if (Round[0] == 's')
        for (int I = 0; I < 6; ++I)
          PutFile(Src + "/docs/more" + std::to_string(I) + ".txt", std::string(5000, 'm'), kBaseTime);
      Host.Sink.Percents.clear();
      Host.Hooks.Percents.clear();
      ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
      if (Round[0] == 'f')
        EXPECT_EQ(Host.Hooks.Percents, std::vector<int>());
      else
        ASSERT_FALSE(Host.Hooks.Percents.empty());
      for (const std::vector<int>* Shown : {&Host.Sink.Percents, &Host.Hooks.Percents})
        for (int Percent : *Shown) {
          EXPECT_GE(Percent, 0);
          EXPECT_LE(Percent, 100);
        }
    }
  }
  ZvSettings.ViewSettings.SizeProgress = SavedSizes;
}

// ---- Speed limit ----

std::string NoiseBytes(size_t Size) {
  std::mt19937 Gen(3);
  std::string Bytes(Size, '\0');
  for (char& C : Bytes) C = static_cast<char>(Gen() & 0xFF);
  return Bytes;
}

// The task's speed limit holds whichever form the copies take: a run over
// a million incompressible bytes at a million bytes a second takes about a
// second, never a fraction of one. The bytes come as one file, or as files
// of which each fits a part of a split set whole.
TEST_F(RunEndToEndTest, SpeedLimitHoldsForEveryMethod) {
  const bool HaveServer =
      zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode == 0;
  struct TCase {
    const char* Name;
    bool Ftp;
    std::function<void(TBackupTaskData&)> Adjust;
    int Files = 1;
  } const Cases[] = {
      {"plain copies", false, [](TBackupTaskData& T) { T.DestMode = 3; }},
      {"gzip per file", false, [](TBackupTaskData& T) {
         T.DestMode = 3;
         T.Compress = true;
         T.NoCompTypes.clear();
       }},
      {"one-entry zip per file", false, [](TBackupTaskData& T) {
         T.DestMode = 3;
         T.Compress = true;
         T.ZipCompress = true;
         T.NoCompTypes.clear();
       }},
      {"one archive", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       }},
      {"encrypted archive", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
      {"split archive", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 300000;
       }},
      {"split archive of small files, deflated", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 300000;
         T.Compress = true;
         T.NoCompTypes.clear();
       }, 20},
      {"split archive of small files, stored", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 300000;
       }, 20},
      {"archive per source", false, [](TBackupTaskData& T) {
         T.DestMode = 5;
         T.ZipName = "Root-x";
       }},
      {"archive per folder", false, [](TBackupTaskData& T) { T.DestMode = 6; }},
      {"server, single files", true, [](TBackupTaskData& T) { T.DestMode = 3; }},
      {"server, one archive", true, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Ftp && !HaveServer) continue;
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const std::string Noise = NoiseBytes(1000000);
    const size_t Each = Noise.size() / static_cast<size_t>(Case.Files);
    for (int I = 0; I < Case.Files; ++I)
      PutFile(Src + "/noise" + std::to_string(I) + ".bin", Noise.substr(I * Each, Each),
              kBaseTime);
    std::unique_ptr<zvtest::FtpTestServer> Server;
    if (Case.Ftp) {
      Server = std::make_unique<zvtest::FtpTestServer>();
      ASSERT_TRUE(Server->Ok()) << Server->Error();
    }
    const std::string TaskFile =
        WriteTask({Src}, Case.Ftp ? std::string() : Dest, [&](TBackupTaskData& T) {
          Case.Adjust(T);
          T.MaxRate = 1000;
          if (Case.Ftp) SendToServer(T, *Server, "");
        });
    const auto Start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(Result.Counters.FilesCopied, Case.Files) << LogText();
    EXPECT_GE(Seconds, 0.75);
  }
}

// ---- Simulated runs ----

// Every file and folder below Root with its bytes and modification time.
std::map<std::string, std::string> TreeState(const std::string& Root) {
  std::map<std::string, std::string> State;
  if (!fs::exists(Root)) return State;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    const std::string Path = Item.path();
    std::string Seen = std::to_string(Mtime(Path));
    if (Item.is_regular_file()) Seen += ":" + ReadFileBytes(Path);
    State[fs::relative(Item.path(), Root)] = Seen;
  }
  return State;
}

// The archive-state files below Root (the run's lock beside them comes and
// goes with every run).
std::map<std::string, std::string> ArchiveStates(const std::string& Root) {
  std::map<std::string, std::string> States = TreeState(Root);
  std::erase_if(States, [](const auto& Item) { return !Item.first.ends_with(".state"); });
  return States;
}

TEST_F(RunEndToEndTest, SimulatedRunLogsWhatARealRunCopiesAndWritesNothing) {
  MakeTree();
  const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.UseArch = true;
    T.ArchBit = true;
    T.SyncMode = 1;
    T.WriteTsFile = true;
  });
  const std::string StateDir = Dir / "state";
  // A simulation names what it would copy, in words that say so.
  auto LogNames = [&](const std::string& Rel) {
    EXPECT_EQ(LogText().find("Copied: \"" + Rel + "\""), std::string::npos) << LogText();
    return LogText().find("Would be copied: \"" + Rel + "\"") != std::string::npos;
  };
  const std::set<std::string> Tree = {"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"};

  // Into a destination that does not exist yet: no folder is made.
  const std::string TaskBytes = ReadFileBytes(TaskFile);
  const auto StateBefore = ArchiveStates(StateDir);
  ASSERT_EQ(Simulate(TaskFile), kExitOK) << LogText();
  EXPECT_FALSE(fs::exists(Dest));
  EXPECT_EQ(Result.Counters.FilesCopied, 4);
  for (const std::string& Rel : Tree) EXPECT_TRUE(LogNames(Rel)) << Rel << "\n" << LogText();
  EXPECT_EQ(ArchiveStates(StateDir), StateBefore);
  EXPECT_EQ(ReadFileBytes(TaskFile), TaskBytes) << "the run data were written back";

  // The real run after it still copies every file.
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(FilesBelow(Dest), Tree);

  // A changed file, a new one and one the source no longer has: the
  // simulation names the two to copy and leaves the backup, its time stamp
  // and the archive state as they were.
  PutFile(Src + "/a.txt", "alpha, changed\n", kBaseTime + 1000);
  PutFile(Src + "/sub/new.txt", "new\n", kBaseTime + 1000);
  fs::remove(Src + "/b.dat");
  const auto DestBefore = TreeState(Dest);
  const auto StateAfterRealRun = ArchiveStates(StateDir);
  ASSERT_FALSE(StateAfterRealRun.empty());
  ASSERT_EQ(Simulate(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(TreeState(Dest), DestBefore);
  EXPECT_EQ(ArchiveStates(StateDir), StateAfterRealRun);
  EXPECT_EQ(Result.Counters.FilesCopied, 2);
  EXPECT_TRUE(LogNames("a.txt")) << LogText();
  EXPECT_TRUE(LogNames("sub/new.txt")) << LogText();
  EXPECT_FALSE(LogNames("sub/c.txt")) << LogText();

  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 2);
  EXPECT_EQ(ReadFileBytes(Dest + "/a.txt"), "alpha, changed\n");
  EXPECT_EQ(ReadFileBytes(Dest + "/sub/new.txt"), "new\n");
}

// The entries of two TreeStates that differ, by name.
std::set<std::string> ChangedEntries(const std::map<std::string, std::string>& Before,
                                     const std::map<std::string, std::string>& After) {
  std::set<std::string> Changed;
  for (const auto& [Name, Seen] : Before) {
    const auto It = After.find(Name);
    if (It == After.end() || It->second != Seen) Changed.insert(Name);
  }
  for (const auto& Item : After)
    if (!Before.count(Item.first)) Changed.insert(Item.first);
  return Changed;
}

// The files a run's log books as copied, each as often as it is booked.
std::multiset<std::string> CopiedNames(const std::string& Log) {
  std::multiset<std::string> Names;
  for (const std::string Mark : {"Copied: \"", "Copied and verified: \"", "Would be copied: \""}) {
    for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At)) {
      At += Mark.size();
      Names.insert(Log.substr(At, Log.find('"', At) - At));
    }
  }
  return Names;
}

// What a run's log says went from the destination (deleted, moved to the
// Trash, renamed to a kept copy, a cleared folder's contents), in order;
// the run's own temporaries (hidden, or ".tmp" on a server), which only a
// real run makes, left out.
std::vector<std::string> DeletedNames(const std::string& Log) {
  std::vector<std::string> Names;
  for (size_t At = 0; At < Log.size();) {
    size_t End = Log.find('\n', At);
    if (End == std::string::npos) End = Log.size();
    const std::string Line = Log.substr(At, End - At);
    At = End + 1;
    for (const std::string Mark : {" was deleted: \"", " moved to the Trash: \"", " was renamed: \"",
                                   " be deleted: \""}) {
      const size_t Found = Line.find(Mark);
      if (Found == std::string::npos) continue;
      std::string Named = Line.substr(Found + 1);
      // A simulation's "would be deleted" names what a run's "was deleted" does.
      if (Named.rfind("be deleted: ", 0) == 0) Named = "was" + Named.substr(2);
      if (Named.find("\".") == std::string::npos && Named.find("/.") == std::string::npos &&
          Named.find(".tmp") == std::string::npos)
        Names.push_back(Named);
    }
  }
  return Names;
}

// Every kind of destination, first empty and then holding an earlier real
// run's backup: the simulation leaves it as it was, byte for byte, and its
// log books the very files the real run after it copies, and names and
// counts the very files and folders it deletes.
TEST_F(RunEndToEndTest, SimulationLeavesEveryKindOfDestinationAsItWas) {
  const bool HaveServer =
      zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode == 0;
  const std::string Share = Dir / "share";
  zvtest::ScopedEnv Data{"XDG_DATA_HOME", Share};
  // An upload's set is staged in the account's temporary folder, which other
  // test processes share: one killed mid-upload leaves a set there that the
  // real run rightly sweeps and the simulation only passes over.
  struct TOwnStaging {
    std::string Saved = WorkTempDir;
    ~TOwnStaging() { WorkTempDir = Saved; }
  } Staging;
  WorkTempDir = Dir / "staging";
  const auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  const auto Synchronised = [](TBackupTaskData& T) {
    T.DestMode = 3;
    T.SyncMode = 1;
  };
  // "Full (new)": the destination is emptied before each run.
  const auto Cleared = [](TBackupTaskData& T) {
    T.DestMode = 3;
    T.ClearDest = true;
    T.UseArch = false;
    T.ArchBit = true;
  };
  const auto KeepingOldVersions = [&](TBackupTaskData& T) {
    Synchronised(T);
    T.KeepSync = true;
    T.SyncSec.DirPrefix = "_";
    T.SyncSec.FileSuffix = "sync";
  };
  // Security copies of replaced files.
  const auto KeepingReplaced = [](TBackupTaskData& T) {
    T.DestMode = 3;
    T.KeepBak = true;
    T.BakSec.FileSuffix = "bak";
  };
  struct TCase {
    const char* Name;
    bool Ftp;
    std::function<void(TBackupTaskData&)> Adjust;
    bool Deletes = false;  // the second real run deletes or moves files away
    bool DeletesFirst = false;  // and so does the first
  } const Cases[] = {
      {"plain copies", false, [](TBackupTaskData& T) { T.DestMode = 3; }},
      {"plain copies, synchronised", false, Synchronised, true},
      {"plain copies, synchronised, empty folders removed", false, [&](TBackupTaskData& T) {
         Synchronised(T);
         T.SyncMode = 3;
         T.EmptyDirs = true;
       }, true},
      {"plain copies, synchronised into the Trash", false, [&](TBackupTaskData& T) {
         Synchronised(T);
         T.UseRecycler = true;
       }, true},
      {"plain copies, synchronised, old versions kept", false, KeepingOldVersions, true},
      {"plain copies, cleared", false, Cleared, true},
      {"plain copies, sources moved to the Trash", false, [](TBackupTaskData& T) {
         T.DestMode = 3;
         T.DeleteSource = true;
       }, true, true},
      {"archive, sources moved to the Trash", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.DeleteSource = true;
       }, true, true},
      {"plain copies, security copies of replaced files", false, KeepingReplaced, true},
      {"plain copies, numbered security copies in a folder", false, [](TBackupTaskData& T) {
         T.DestMode = 3;
         T.KeepBak = true;
         T.BakSec.DirMode = sdSubDir;
         T.BakSec.DirPrefix = "~";
         T.BakSec.DirSuffix = "bak";
         T.BakSec.FileSuffix = "bak-#";
         T.BakSec.MaxHist = 3;
       }, true},
      {"gzip per file", false, [](TBackupTaskData& T) {
         T.DestMode = 2;
         T.Compress = true;
         T.NoCompTypes.clear();
       }},
      {"one archive, replaced by each run", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.KeepBak = true;
       }, true},
      {"one archive per run", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc-%date%-%time%";
       }},
      {"split archive", false, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
       }},
      {"encrypted archive", false, [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
       }},
      {"archive per source", false, [](TBackupTaskData& T) {
         T.DestMode = 5;
         T.ZipName = "Root-x";
       }},
      {"archive per folder", false, [](TBackupTaskData& T) { T.DestMode = 6; }},
      {"server, single files", true, [](TBackupTaskData& T) {
         T.DestMode = 3;
         T.WriteTsFile = true;
         T.EmptyDirs = true;
       }},
      {"server, split encrypted archive", true, [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
         Encrypted(T);
       }},
      {"server, archive per folder", true, [](TBackupTaskData& T) { T.DestMode = 6; }},
      {"server, synchronised", true, Synchronised, true},
      {"server, synchronised, old versions kept", true, KeepingOldVersions, true},
      {"server, cleared", true, Cleared, true},
      {"server, security copies of replaced files", true, KeepingReplaced, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Ftp && !HaveServer) continue;
    fs::remove_all(Src);
    fs::remove_all(Dest);
    MakeTree();
    // Incompressible, so that a split set needs several segments.
    PutFile(Src + "/sub/noise.bin", NoiseBytes(150000), kBaseTime);
    std::unique_ptr<zvtest::FtpTestServer> Server;
    if (Case.Ftp) {
      Server = std::make_unique<zvtest::FtpTestServer>();
      ASSERT_TRUE(Server->Ok()) << Server->Error();
    }
    const std::string TaskFile =
        WriteTask({Src}, Case.Ftp ? std::string() : Dest, [&](TBackupTaskData& T) {
          Case.Adjust(T);
          // Below folders the server does not have before the first run.
          if (Case.Ftp) SendToServer(T, *Server, "base/nested");
        }, /*Level=*/3);
    const std::string Watched = Case.Ftp ? Server->Home() : Dest;

    for (int Round = 0; Round < 2; ++Round) {
      SCOPED_TRACE(Round == 0 ? "empty destination" : "after a real run");
      if (Round == 1) {
        PutFile(Src + "/a.txt", "alpha, changed\n", kBaseTime + 1000);
        PutFile(Src + "/sub/new.txt", "new\n", kBaseTime + 1000);
        // A file and a folder the source lost.
        fs::remove(Src + "/b.dat");
        fs::remove_all(Src + "/sub/deeper");
        // What an interrupted run left: the next real run removes it.
        if (!Case.Ftp) WriteFileBytes(Dest + "/" + TempFileName(".arc.zip", 7), "partial");
      }
      const auto Before = TreeState(Watched);
      const auto SourceBefore = TreeState(Src);
      const auto TrashBefore = TreeState(Share);
      const std::string TaskBytes = ReadFileBytes(TaskFile);
      ASSERT_EQ(Simulate(TaskFile), kExitOK) << LogText();
      EXPECT_EQ(ChangedEntries(Before, TreeState(Watched)), std::set<std::string>()) << LogText();
      EXPECT_EQ(TreeState(Src), SourceBefore);
      EXPECT_EQ(TreeState(Share), TrashBefore);
      EXPECT_EQ(ReadFileBytes(TaskFile), TaskBytes);
      const std::multiset<std::string> Simulated = CopiedNames(LogText());
      const int SimulatedCount = Result.Counters.FilesCopied;
      const std::vector<std::string> SimulatedGone = DeletedNames(LogText());
      const TRunCounters SimulatedCounters = Result.Counters;
      const std::string SimulatedLog = LogText();
      EXPECT_TRUE(Simulated.count("a.txt")) << LogText();
      EXPECT_EQ(Simulated.count("sub/new.txt"), static_cast<size_t>(Round)) << LogText();
      EXPECT_EQ(SimulatedGone.empty(), !(Round == 1 ? Case.Deletes : Case.DeletesFirst))
          << LogText();

      ASSERT_EQ(RunWithNewLog(TaskFile, true), kExitOK) << LogText();
      EXPECT_EQ(CopiedNames(LogText()), Simulated) << LogText();
      EXPECT_EQ(Result.Counters.FilesCopied, SimulatedCount);
      EXPECT_EQ(DeletedNames(LogText()), SimulatedGone) << SimulatedLog << "\n" << LogText();
      EXPECT_EQ(Result.Counters.SyncDeleted, SimulatedCounters.SyncDeleted);
      EXPECT_EQ(Result.Counters.ClearDeleted, SimulatedCounters.ClearDeleted);
      EXPECT_FALSE(ChangedEntries(Before, TreeState(Watched)).empty());
    }
  }
}

// The simulation connects as the real run does, and fails as it does.
TEST_F(RunEndToEndTest, SimulationReportsARefusedConnectionAsARealRunDoes) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is not installed";
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeTree();
  const std::string TaskFile = WriteTask({Src}, std::string(), [&](TBackupTaskData& T) {
    T.DestMode = 2;
    SendToServer(T, Server, "");
    T.FtpPar.Password = "not-it";
  });
  EXPECT_EQ(Simulate(TaskFile), kExitDestUnavailable) << LogText();
  EXPECT_NE(LogText().find("  *** Connection to FTP server failed ("), std::string::npos)
      << LogText();
  EXPECT_TRUE(fs::is_empty(Server.Home()));
  ClearExitCode();
}

// ---- Failures and exit codes ----

TEST_F(RunEndToEndTest, MissingSourceGivesExitCodeThreeAndTheOtherSourceIsBackedUp) {
  const std::string Missing = Dir / "data/missing";
  const std::string Other = Dir / "data/other";
  PutFile(Other + "/o.txt", "o", kBaseTime);
  PutFile(Src + "/s.txt", "s", kBaseTime);
  const std::string TaskFile = WriteTask({Src, Missing, Other}, Dest,
                                         [](TBackupTaskData& T) { T.DestMode = 3; });
  EXPECT_EQ(RunTask(TaskFile), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Result.ExitCode.Code, kExitSourceUnavailable);
  EXPECT_EQ(GetExitCode().Code, kExitSourceUnavailable);
  EXPECT_EQ(Result.Counters.Errors, 1);
  EXPECT_EQ(Result.Counters.FilesCopied, 2);
  EXPECT_EQ(Result.RunState, kExitErrors);
  EXPECT_EQ(ReadFileBytes(Dest + "/other/o.txt"), "o");
  EXPECT_EQ(ReadFileBytes(Dest + "/src/s.txt"), "s");
  EXPECT_EQ(Result.ResultText, "1 error during backup");
  const std::string Log = LogText();
  EXPECT_NE(Log.find("  *** Directory \"" + Missing + "/\" not found!"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  3rd Directory: "), std::string::npos);
  // The third source's status line counts only its own errors.
  EXPECT_EQ(Log.find("1 file copied (1 error)"), std::string::npos) << Log;
  EXPECT_NE(ReadFileBytes(Dir / "ZvErrors.log").find("  *** "), std::string::npos);

  // The next task of the same program instance keeps its own code and log.
  PutFile(Missing + "/m.txt", "m", kBaseTime);
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_EQ(Result.ExitCode.Code, kExitOK);
  EXPECT_EQ(GetExitCode().Code, kExitSourceUnavailable);
  EXPECT_NE(LogText().find("  Status: OK - "), std::string::npos) << LogText();
}

// The progress window ignores its buttons while it is locked; a lock held
// while nothing is asked would swallow a click on Pause or Cancel. (Locks
// before the window shows take no clicks from anybody.)
TEST_F(RunEndToEndTest, TheProgressIsLockedOnlyWhileAQuestionIsOpen) {
  MakeTree();
  struct TCase {
    const char* Name;
    std::string Source;
    int Code;
    std::vector<int> Locks;
  } const Cases[] = {
      {"nothing asked", Src, kExitOK, {}},
      {"the error box of a missing source", Dir / "data/missing", kExitSourceUnavailable,
       {kLockQuestion, kLockNone}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string TaskFile = WriteTask({Case.Source}, Dest);
    Host.Sink = TTestProgress();
    TRunOptions Options;
    Options.Interaction = iaPrompt;
    Result = TRunResult();
    EXPECT_EQ(RunBackupTaskFile(TaskFile, Options, Host, Result), Case.Code) << LogText();
    EXPECT_EQ(Host.Sink.LocksShown, Case.Locks);
  }
}

TEST_F(RunEndToEndTest, CancelEndsTheRunWithCodeFiveAndNoHalfWrittenFile) {
  PutFile(Src + "/big.bin", std::string(48 << 20, 'x'), kBaseTime);
  PutFile(Src + "/small.txt", "s", kBaseTime);
  const std::string Second = Dir / "data/second";
  PutFile(Second + "/t.txt", "t", kBaseTime);
  struct TCase {
    const char* Name;
    bool BeforeWalk;
  } const Cases[] = {
      {"terminated before the first walk", true},
      {"terminated while a large file is copied", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    Host.Requests().Reset();
    const std::string TaskFile = WriteTask({Src, Second}, Dest, [](TBackupTaskData& T) {
      T.DestMode = 3;
    });
    bool Raised = false;
    auto Terminate = [&Raised] {
      if (Raised) return;
      Raised = true;
      raise(SIGTERM);
    };
    Host.Sink.OnDestination = Case.BeforeWalk ? std::function<void()>(Terminate) : nullptr;
    Host.Sink.OnStepProgress = Case.BeforeWalk ? nullptr : std::function<void()>(Terminate);

    EXPECT_EQ(RunTask(TaskFile), kExitCancelled) << LogText();
    EXPECT_TRUE(Raised);
    EXPECT_EQ(Result.BuStatus, bsCancelAll);
    // Unattended: no end state was shown, so the result is not an error
    // (an end action chosen beforehand would still be carried out).
    EXPECT_EQ(Result.Result, brOK);
    EXPECT_FALSE(Result.Completed);
    // Nothing of the second source, and no partial or temporary file.
    EXPECT_FALSE(fs::exists(Dest + "/second/t.txt"));
    for (const std::string& File : FilesBelow(Dest)) {
      EXPECT_EQ(File.find(".tmp"), std::string::npos) << File;
      if (File == "src/big.bin") {
        EXPECT_EQ(fs::file_size(Dest + "/" + File), 48u << 20);
      }
    }
    EXPECT_NE(LogText().find("  Status: Canceled by user - "), std::string::npos) << LogText();
    // The run marker goes with the run.
    EXPECT_FALSE(fs::exists(Dir / kRunMarkerName));
  }
  Host.Sink.OnDestination = nullptr;
  Host.Sink.OnStepProgress = nullptr;
  Host.Requests().Reset();
}

// A first run stopped while its total is still being counted knows only
// what it copied: its end says so, without the count so far as a total
// ("1 of 1 files copied" for a source of 31), on the screen and in the
// log. A stopped run whose total came from the last run's counts gives it in
// the unit the counts are kept in (files or bytes), and no total in the
// other ("552 of 3001 files copied (833 KiB of 834 KiB)" for 4.78 MiB).
TEST_F(RunEndToEndTest, AStoppedRunWithoutItsTotalSaysOnlyWhatItCopied) {
  PutFile(Src + "/a/big.bin", std::string(24 << 20, 'x'), kBaseTime);
  for (int I = 0; I < 30; ++I) PutFile(Src + "/z/f" + std::to_string(I) + ".txt", "f", kBaseTime);
  const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 3; });
  const bool SavedSizes = ZvSettings.ViewSettings.SizeProgress;
  struct TCase {
    bool FirstRun, BySize;
    const char* FilesPart;  // the text up to " (", as found in what is said
    const char* BytesTotal;  // the end of the bytes part, or none: no total
  };
  for (const TCase& Case : {TCase{true, false, nullptr, nullptr}, TCase{false, false, " of 31 files copied", nullptr},
                            TCase{false, true, nullptr, " of 24.0 MiB)"}}) {
    SCOPED_TRACE(std::string(Case.FirstRun ? "first run" : "counts known") + (Case.BySize ? ", by size" : ""));
    ZvSettings.ViewSettings.SizeProgress = Case.BySize;
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    Host.Requests().Reset();
    Host.Sink = TTestProgress();
    Host.Sink.OnStepProgress = [this] { Host.Requests().RequestCancel(false); };
    TRunOptions Options;
    Options.Interaction = iaPrompt;
    Result = TRunResult();
    if (!Case.FirstRun) {
      // The counts of a complete run are stored in the task.
      Host.Sink.OnStepProgress = nullptr;
      ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
      fs::remove_all(Dest);
      fs::remove(TaskLog);
      Host.Sink = TTestProgress();
      Host.Sink.OnStepProgress = [this] { Host.Requests().RequestCancel(false); };
    }
    EXPECT_EQ(RunBackupTaskFile(TaskFile, Options, Host, Result), kExitCancelled) << LogText();
    const std::string Shown = Host.Sink.LastStatus;
    EXPECT_EQ(Shown.rfind("Canceled by user - ", 0), 0u) << Shown;
    const std::string Log = LogText();
    const size_t Line = Log.find("Backup: ");
    ASSERT_NE(Line, std::string::npos) << Log;
    const std::string Logged = Log.substr(Line, Log.find('\n', Line) - Line);
    for (std::string Said : {Shown, Logged}) {
      while (!Said.empty() && (Said.back() == '\r' || Said.back() == ' ')) Said.pop_back();
      const size_t Open = Said.find(" copied (");
      ASSERT_NE(Open, std::string::npos) << Said;
      const std::string Files = Said.substr(0, Open + 7), Bytes = Said.substr(Open + 7);
      ASSERT_FALSE(Bytes.empty());
      EXPECT_EQ(Bytes.back(), ')') << Said;
      if (Case.FilesPart != nullptr) {
        EXPECT_TRUE(Files.ends_with(Case.FilesPart)) << Said;
      }
      if (Case.FilesPart == nullptr || std::string_view(Case.FilesPart).find(" of ") == std::string_view::npos) {
        EXPECT_EQ(Files.find(" of "), std::string::npos) << Said;
      }
      if (Case.BytesTotal != nullptr) {
        EXPECT_TRUE(Bytes.ends_with(Case.BytesTotal)) << Said;
      }
      else EXPECT_EQ(Bytes.find(" of "), std::string::npos) << Said;
    }
  }
  ZvSettings.ViewSettings.SizeProgress = SavedSizes;
  Host.Sink.OnStepProgress = nullptr;
  Host.Requests().Reset();
}

TEST_F(RunEndToEndTest, OnlyFilesReallyBackedUpLeaveTheNextIncrementalRun) {
  // A name that fits the source's file system but not with ".gz" appended:
  // its compressed copy cannot be created.
  const std::string Long = std::string(250, 'n') + ".txt";
  PutFile(Src + "/a.txt", "a", kBaseTime);
  PutFile(Src + "/" + Long, "long", kBaseTime);
  auto Compressed = [](bool On) {
    return [On](TBackupTaskData& T) {
      T.DestMode = 2;
      T.Compress = On;
      T.NoCompTypes.clear();
    };
  };
  EXPECT_EQ(RunTask(WriteTask({Src}, Dest, Compressed(true)), 3), kExitErrors) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  EXPECT_GE(Result.Counters.Errors, 1);
  EXPECT_EQ(FilesBelow(Dest), std::set<std::string>{"a.txt.gz"});

  // Unchanged sources: the next incremental run copies only the file that
  // failed, the other one counts as backed up.
  EXPECT_EQ(RunTask(WriteTask({Src}, Dest, Compressed(false)), 3), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  EXPECT_EQ(ReadFileBytes(Dest + "/" + Long), "long");
}

// A log the run cannot write (a link at its name, this account's or
// another's, or every numbered name taken by what is no log of this
// account) keeps the run from a silent success: its result carries a
// warning, the file a link leads to is left alone, and the copies are made
// all the same.
TEST_F(RunEndToEndTest, ALogTheRunCannotWriteIsAWarningOfTheRun) {
  MakeTree();
  const std::string Elsewhere = Dir / "elsewhere";
  const auto Numbered = [&](int N) {
    return N == 0 ? TaskLog : TaskLog.substr(0, TaskLog.size() - 4) + "-" + std::to_string(N) + ".log";
  };
  struct TCase {
    const char* Name;
    std::function<void()> Plant;
  } const Cases[] = {
      {"this account's link", [&] { fs::create_symlink(Elsewhere, TaskLog); }},
      {"another account's link",
       [&] {
         fs::create_symlink(Elsewhere, TaskLog);
         if (zvtest::IsRoot()) {
           ASSERT_EQ(lchown(TaskLog.c_str(), 65534, 65534), 0);
         }
       }},
      {"every numbered name taken",
       [&] {
         for (int N = 0; N < 1000; ++N) fs::create_directory(Numbered(N));
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    WriteFileBytes(Elsewhere, "kept\n");
    Case.Plant();
    EXPECT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; })),
              kExitErrors);
    EXPECT_EQ(Result.Counters.Warnings, 1);
    EXPECT_NE(Result.ResultText.find("1 warning"), std::string::npos) << Result.ResultText;
    EXPECT_EQ(ReadFileBytes(Elsewhere), "kept\n");
    EXPECT_EQ(ReadFileBytes(Dest + "/a.txt"), "alpha\n");
    for (int N = 0; N < 1000; ++N) fs::remove_all(Numbered(N));
  }
}

// The method that keeps the source's whole path makes folders that stand
// for the folders above the source: each is no more open than the folder it
// stands for, so a private home's name stays private at the destination.
TEST_F(RunEndToEndTest, FoldersStandingForThoseAboveTheSourceAreNoMoreOpen) {
  MakeTree();
  const std::string Home = fs::path(Src).parent_path().string();
  ASSERT_EQ(chmod(Home.c_str(), 0700), 0);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 1; })), 0)
      << LogText();
  const std::string Copies = RemovePathDelimiter(MakeDestinationPath(1, "", Dest, Src));
  ASSERT_EQ(ReadFileBytes(Copies + "/a.txt"), "alpha\n");
  struct stat St {};
  ASSERT_EQ(stat(fs::path(Copies).parent_path().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 077, 0u) << std::oct << (St.st_mode & 07777);
}

}  // namespace
