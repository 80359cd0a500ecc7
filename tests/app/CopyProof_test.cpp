// An older copy is given up only for a new one proven whole on the medium,
// through the real program beside what else runs on a user's machine: a
// temporary-file cleaner, a cleanup task, a disk that fails or answers with
// I/O errors, a power loss. Each case ends with every copy whole (its old or
// its new version), and a healthy rerun brings every one up to date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "HeadlessZembra.h"
#include "support/FailingExt4.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::FailingExt4;
using zvtest::WriteFileBytes;

constexpr int64_t kPastTime = 1700000000;

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

// Error lines of a log that hold What.
size_t CountErrors(const std::string& Text, const std::string& What) {
  size_t N = 0;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);)
    N += Line.find("***") != std::string::npos && Line.find(What) != std::string::npos;
  return N;
}

// Removes every hidden ".tmp" file of Folder, locked or not, as a cleaner of
// temporary files does, until Stop is set; Removed counts them.
void RemoveTemporaries(const std::string& Folder, const std::atomic<bool>& Stop,
                       std::atomic<int>& Removed) {
  while (!Stop) {
    std::error_code Ec;
    for (const auto& Item : fs::directory_iterator(Folder, Ec)) {
      const std::string Name = Item.path().filename();
      if (Name[0] == '.' && Name.ends_with(".tmp") && fs::remove(Item.path(), Ec)) ++Removed;
    }
  }
}

class CopyProofTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }

  std::string WriteTask(const std::function<void(TBackupTaskData&)>& Adjust = {}) {
    return zvapptest::WriteBackupTask(Dir / "task.buj", Src, Dest, Dir / "task.log", Adjust);
  }

  // A run of the program (a backup, or what Switches say) with the task's
  // own log; Output: what it printed and logged.
  int Zembra(const std::string& TaskFile, const std::string& Switches = "-force -prompt:quiet") {
    fs::remove(Dir / "task.log");
    const zvtest::CommandResult R =
        zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                    " " + Switches + " " + ShellQuote(TaskFile));
    Log = ReadFileBytes(Dir / "task.log");
    Output = R.out + Log;
    return R.exitCode;
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/docs";
  const std::string Dest = Dir / "dest";
  std::string Output;
  std::string Log;
};

// An update while a cleaner removes temporaries from the destination: a
// copy whose new version went with them keeps its older version, is an
// error of that file alone (no attempts again for a file that is gone), and
// the next run brings it up to date.
TEST_F(CopyProofTest, AnUpdateWhoseTemporaryIsRemovedKeepsTheOlderCopy) {
  constexpr int kFiles = 100;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  const auto Old = [](int I) { return std::string(20000, 'a' + I % 26); };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), Old(I), kPastTime);
  const std::string Task = WriteTask();
  ASSERT_EQ(Zembra(Task), 0) << Output;

  int Lost = 0;
  for (int Round = 0; Round < 5 && Lost == 0; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    for (int I = 0; I < kFiles; ++I)
      PutFile(Src + "/" + Name(I), Old(I) + "appended " + std::to_string(Round) + "\n",
              kPastTime + 100 + Round);
    std::atomic<bool> Stop{false};
    std::atomic<int> Removed{0};
    std::thread Cleaner(RemoveTemporaries, Dest + "/docs", std::cref(Stop), std::ref(Removed));
    const auto Began = std::chrono::steady_clock::now();
    const int Code = Zembra(Task);
    const auto Took = std::chrono::steady_clock::now() - Began;
    Stop = true;
    Cleaner.join();
    Lost = static_cast<int>(CountErrors(Log, "Could not rename temporary file"));
    EXPECT_EQ(Code, Lost > 0 ? 4 : 0) << Output;
    // Every file keeps a whole copy, the older one where the new one went.
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = ReadFileBytes(Dest + "/docs/" + Name(I));
      EXPECT_TRUE(Copy == Old(I) || Copy.starts_with(Old(I) + "appended " +
                                                     std::to_string(Round)))
          << Name(I) << ": " << Copy.size() << " bytes";
    }
    EXPECT_EQ(Log.find("Error deleting file"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("Error renaming"), std::string::npos) << Output;
    EXPECT_LT(Took, std::chrono::seconds(30)) << Output;
    // Nothing of this run stays behind.
    ASSERT_EQ(Zembra(Task), 0) << Output;
    for (int I = 0; I < kFiles; ++I)
      EXPECT_EQ(ReadFileBytes(Dest + "/docs/" + Name(I)),
                Old(I) + "appended " + std::to_string(Round) + "\n");
    std::cout << "round " << Round << ": " << Removed << " temporaries removed, " << Lost
              << " copies kept at their older version\n";
  }
  EXPECT_GT(Lost, 0) << "the cleaner never met a temporary";
}

// A disk whose device answers with I/O errors (it still takes writes into
// the page cache): the first update that cannot reach it stops the run
// with one line, as a read-only or full disk does, and every older copy
// survives.
TEST_F(CopyProofTest, ADiskThatAnswersWithIoErrorsStopsTheRunWithOneLine) {
  zvtest::EioExt4 Disk(Dir.path(), Dest);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  constexpr int kFiles = 200;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), "old " + Name(I), kPastTime);
  const std::string Task = WriteTask();
  ASSERT_EQ(Zembra(Task), 0) << Output;
  sync();
  for (int I = 0; I < kFiles; ++I)
    PutFile(Src + "/" + Name(I), "new " + Name(I) + " longer", kPastTime + 100);
  Disk.Fail();
  EXPECT_EQ(Zembra(Task), 5) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;
  EXPECT_NE(Log.find("I/O device error"), std::string::npos) << Output;
  EXPECT_LE(CountErrors(Log, "Could not write to file"), 1u) << Output;
  EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;

  ASSERT_TRUE(Disk.Repair());
  for (int I = 0; I < kFiles; ++I) {
    const std::string Copy = ReadFileBytes(Dest + "/docs/" + Name(I));
    EXPECT_TRUE(Copy == "old " + Name(I) || Copy == "new " + Name(I) + " longer")
        << Name(I) << ": " << Copy;
  }
  EXPECT_EQ(Zembra(Task), 0) << Output;
  for (int I = 0; I < kFiles; ++I)
    EXPECT_EQ(ReadFileBytes(Dest + "/docs/" + Name(I)), "new " + Name(I) + " longer");
}

// Ways of packing a copy, the ending they add and how to read one back.
struct TPackedForm {
  const char* Name;
  std::function<void(TBackupTaskData&)> Adjust;
  const char* Suffix;
  const char* Unpack;  // a shell command that prints the packed file's content
};
const TPackedForm kPackedForms[] = {
    {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, ".gz", "gzip -dc"},
    {"one-entry zips",
     [](TBackupTaskData& T) {
       T.Compress = true;
       T.ZipCompress = true;
     },
     ".zip", "unzip -p"},
};

// What a packed copy holds; empty when it does not unpack.
std::string Unpacked(const TPackedForm& Form, const std::string& Path) {
  const zvtest::CommandResult R =
      zvtest::Run(std::string(Form.Unpack) + " " + ShellQuote(Path) + " 2>/dev/null");
  return R.exitCode == 0 ? R.out : std::string();
}

// The disk fails while a run writes packed copies, after updates of some
// made the journal commit what the others' folder entries and times were:
// the repaired disk holds copies dated as their sources but empty. The next
// healthy run makes every copy of the failed run again.
TEST_F(CopyProofTest, PackedCopiesADiskLostAreMadeAgainByTheNextRun) {
  if (!zvtest::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  constexpr int kFiles = 240;
  const auto Name = [](int I) {
    char Buf[16];
    snprintf(Buf, sizeof Buf, "f%03d.txt", I);
    return std::string(Buf);
  };
  const auto Content = [](int I, int Version) {
    return "version " + std::to_string(Version) + " of file " + std::to_string(I) + "\n" +
           std::string(1500, 'a' + I % 26);
  };
  for (const TPackedForm& Form : kPackedForms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Dir / "src");
    FailingExt4 Disk(Dir / "disk.img", Dest);
    if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
    // Every fourth file is there at the first run.
    for (int I = 0; I < kFiles; I += 4) PutFile(Src + "/" + Name(I), Content(I, 1), kPastTime);
    ASSERT_EQ(Zembra(WriteTask(Form.Adjust)), 0) << Output;
    ASSERT_TRUE(Disk.Repair());

    for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), Content(I, 2), kPastTime + 100);
    const std::string Slow = WriteTask([&](TBackupTaskData& T) {
      Form.Adjust(T);
      T.MaxRate = 100;
    });
    int Code = 0;
    std::atomic<bool> Ended{false};
    std::thread Run([&] {
      Code = Zembra(Slow);
      Ended = true;
    });
    // The disk fails once a good part of the copies is written, however
    // long a busy machine takes to start the run.
    for (int I = 0; I < 600000 && !Ended; ++I) {
      std::error_code Ec;
      int Made = 0;
      for (auto It = fs::directory_iterator(Dest + "/docs", Ec); !Ec && It != fs::directory_iterator();
           It.increment(Ec))
        Made += It->path().filename().string()[0] != '.';
      if (Made >= kFiles / 2) break;
      usleep(1000);
    }
    Disk.Fail();
    Run.join();
    EXPECT_EQ(Code, 5) << Output;
    ASSERT_TRUE(Disk.Repair());
    int Broken = 0;
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = Dest + "/docs/" + Name(I) + Form.Suffix;
      if (fs::exists(Copy) && Unpacked(Form, Copy).empty()) ++Broken;
    }
    std::cout << Form.Name << ": " << Broken << " copies the disk lost\n";

    ASSERT_EQ(Zembra(WriteTask(Form.Adjust)), 0) << Output;
    for (int I = 0; I < kFiles; ++I)
      EXPECT_EQ(Unpacked(Form, Dest + "/docs/" + Name(I) + Form.Suffix), Content(I, 2)) << Name(I);
    // Confirmed: the run after it copies nothing.
    ASSERT_EQ(Zembra(WriteTask(Form.Adjust)), 0) << Output;
    EXPECT_NE(Log.find("No files copied"), std::string::npos) << Output;
  }
}

// A restore from a split zip set whose target disk fails mid-run: the
// repaired disk holds restored files that are empty under their sources'
// times, which the overwrite rule "older" alone would keep. The next
// healthy restore makes every file the failed one wrote whole. A target
// whose device answers with I/O errors ends the restore with one line.
TEST_F(CopyProofTest, ARestoreWhoseTargetDiskFailsLeavesEveryFileWholeAfterTheNextRestore) {
  constexpr int kFiles = 600;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  // Every hundredth file is large: its own sync commits the journal, with
  // the names and times of the small files before it, not their data.
  const auto Content = [](int I) {
    return "file " + std::to_string(I) + "\n" +
           std::string(I % 100 == 50 ? (3 << 19) : 1500, 'a' + I % 26);
  };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), Content(I), kPastTime);
  ASSERT_EQ(Zembra(WriteTask([](TBackupTaskData& T) {
              T.DestMode = 4;
              T.ZipName = "all";
              T.MaxZipSize = 1 << 20;
            })),
            0)
      << Output;
  ASSERT_TRUE(fs::exists(Dest + "/all.z01")) << Output;
  const std::string Out = Dir / "out";
  // The archive holds each file under its full path.
  const std::string Back = Out + "/back" + Src;
  TRestoreTask Restore;
  ResetRestoreTask(Restore);
  Restore.Source = Dest + "/all.zip";
  Restore.RestMode = kRestZipFile;
  Restore.DestDir = Out + "/back";
  Restore.Overwrite = kOverwriteOlder;
  Restore.ProtMode = 2;
  Restore.TaskLogName = Dir / "task.log";
  std::string Message;
  const std::string Task = Dir / "back.rsj";
  ASSERT_TRUE(WriteRestoreTaskFile(Task, Restore, Message)) << Message;
  const std::string Switches = "-restore -force -prompt:quiet";
  const auto Made = [&] {
    int N = 0;
    std::error_code Ec;
    for (auto It = fs::directory_iterator(Back, Ec);
         !Ec && It != fs::directory_iterator(); It.increment(Ec))
      N += It->path().filename().string()[0] != '.';
    return N;
  };
  {
    FailingExt4 Disk(Dir / "out.img", Out);
    if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
    fs::create_directories(Back);
    sync();
    int Code = 0;
    std::thread Run([&] { Code = Zembra(Task, Switches); });
    for (int I = 0; I < 30000 && Made() < kFiles / 2; ++I) usleep(200);
    Disk.Fail();
    Run.join();
    EXPECT_EQ(Code, 4) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("4294967295"), std::string::npos) << Output;
    ASSERT_TRUE(Disk.Repair());
    int Broken = 0;
    for (int I = 0; I < kFiles; ++I) {
      const std::string File = Back + "/" + Name(I);
      Broken += fs::exists(File) && ReadFileBytes(File) != Content(I);
    }
    std::cout << Broken << " restored files the disk lost, " << Made() << " there\n";
    EXPECT_EQ(Zembra(Task, Switches), 0) << Output;
    for (int I = 0; I < kFiles; ++I)
      EXPECT_EQ(ReadFileBytes(Back + "/" + Name(I)), Content(I)) << Name(I);
  }
  {
    SCOPED_TRACE("a target that answers with I/O errors");
    zvtest::EioExt4 Disk(Dir / "eio", Out);
    if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
    fs::create_directories(Back);
    sync();
    Disk.Fail();
    // What the device refused at once stops the run; what waited in memory
    // fails at the run's sync. Either way one line.
    EXPECT_EQ(Zembra(Task, Switches), 4) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be written: ") +
                  CountErrors(Log, "could not be written to the medium"),
              1u)
        << Output;
    EXPECT_EQ(CountErrors(Log, ""), 1u) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
  }
}

// A run killed halfway, and then the power lost before what it wrote
// reached the disk: its copies stand empty under their sources' times.
// The next run makes every copy the killed run wrote again, in every store
// method, and the run after it nothing.
TEST_F(CopyProofTest, CopiesOfAKilledRunAreMadeAgainAfterAPowerLoss) {
  const std::unique_ptr<zvtest::FtpTestServer> Server =
      zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode == 0
          ? std::make_unique<zvtest::FtpTestServer>()
          : nullptr;
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
    const char* Suffix;
    bool OnServer = false;
  };
  const TCase Cases[] = {
      {"plain copies", {}, ""},
      {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, ".gz"},
      {"one-entry zips",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       ".zip"},
      {"encrypted copies",
       [](TBackupTaskData& T) {
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = "a password of the test";
       },
       ".enc"},
      {"gzip copies on a server", [](TBackupTaskData& T) { T.Compress = true; }, ".gz", true},
  };
  constexpr int kFiles = 40;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.OnServer && (!Server || !Server->Ok())) {
      std::cout << "pyftpdlib is missing: " << Case.Name << " left out\n";
      continue;
    }
    const std::string Stored = Case.OnServer ? Server->Home() + "/bu/docs" : Dest + "/docs";
    fs::remove_all(Dir / "src");
    fs::remove_all(Dest);
    if (Case.OnServer) fs::remove_all(Server->Home() + "/bu");
    fs::create_directories(Case.OnServer ? Server->Home() + "/bu" : Dest);
    fs::remove_all(Dir / "home/.state");
    for (int I = 0; I < kFiles; ++I)
      PutFile(Src + "/" + Name(I), "content of " + Name(I) + "\n", kPastTime);
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      if (Case.Adjust) Case.Adjust(T);
      if (Case.OnServer)
        zvapptest::SendToLocalServer(T, Server->Port(), Server->User(), Server->Password(), "bu");
    });
    const std::string Counts = Dir / "counts";
    WriteFileBytes(Counts, std::string(64, '\0'));
    const std::string Kill = " LD_PRELOAD=" + ShellQuote(ZV_KILL_COUNTER) +
                             " ZV_KILL_COUNTS=" + ShellQuote(Counts) +
                             (Case.OnServer ? " ZV_KILL_KIND=net ZV_KILL_AT=160"
                                            : " ZV_KILL_KIND=link ZV_KILL_AT=" +
                                                  std::to_string(kFiles / 2));
    const zvtest::CommandResult Killed = zvtest::Run(
        "env" + Kill + " " +
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
        " -force -prompt:quiet " + ShellQuote(Task));
    ASSERT_NE(Killed.exitCode, 0) << Killed.out;
    // The power loss: every copy the run got to write is empty, its time
    // already that of its source.
    int Emptied = 0;
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = Stored + "/" + Name(I) + Case.Suffix;
      if (!fs::exists(Copy)) continue;
      const auto Time = fs::last_write_time(Copy);
      fs::resize_file(Copy, 0);
      fs::last_write_time(Copy, Time);
      ++Emptied;
    }
    EXPECT_GT(Emptied, 0);
    EXPECT_LT(Emptied, kFiles);

    ASSERT_EQ(Zembra(Task), 0) << Output;
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = Stored + "/" + Name(I) + Case.Suffix;
      EXPECT_GT(fs::file_size(Copy), 0u) << Name(I);
      if (std::string(Case.Suffix) == ".gz") {
        EXPECT_EQ(zvtest::Run("gzip -dc " + ShellQuote(Copy)).out, "content of " + Name(I) + "\n");
      }
    }
    // The record is spent: nothing is copied twice.
    ASSERT_EQ(Zembra(Task), 0) << Output;
    EXPECT_NE(Log.find("No files copied"), std::string::npos) << Output;
  }
}

// Cleanups run over and over beside a living backup: one that deletes what
// its source lacks (the backup's hidden temporaries among it) beside an
// update of separate files, one that deletes the types of a split set
// beside a run that writes a new set. The backup loses nothing of what it
// writes, and ends as it would alone.
TEST_F(CopyProofTest, ACleanupBesideALivingBackupLeavesItsTemporaries) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::function<void(TCleanupTask&)> Cleanup;
    const char* Location;  // below the destination
    // The run copies side by side, a large file first: the copies behind
    // it wait, finished, for their turn to replace their older copies.
    bool SideBySide = false;
    // The run's temporaries live long enough that a cleanup meets one.
    bool MeetsTemporaries = true;
    // Runs of the backup beside the cleanups: a cleanup meets a temporary
    // that lives for a moment only in a few runs of many.
    int Runs = 1;
  };
  const TCase Cases[] = {
      {"synchronised with the source, beside an update",
       {},
       [&](TCleanupTask& C) {
         C.Sync = kSyncDir;
         C.SyncDir = Src;
       },
       "docs", true},
      {"by type, beside a split set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "G";
         T.MaxZipSize = 65536;
       },
       [](TCleanupTask& C) {
         C.TypesMode = kTypesOnly;
         C.TypeList = "zip,z01,z02,z03,z04,z05";
       },
       ""},
      // The old version is linked to its security copy's name through a
      // hidden link: a cleanup of security copies takes the copies, never
      // that link.
      {"of security copies, beside an update that keeps them",
       [](TBackupTaskData& T) { T.KeepBak = true; },
       [](TCleanupTask& C) { C.Subject = kSubjectSecCopies; }, "docs", false, false, 40},
  };
  constexpr int kFiles = 60;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".bin"; };
  for (const TCase& Case : Cases) {
    for (int Run = 1; Run <= Case.Runs && !HasFailure(); ++Run) {
      SCOPED_TRACE(std::string(Case.Name) + ", run " + std::to_string(Run));
      fs::remove_all(Dir / "src");
      fs::remove_all(Dest);
      const int Files = Case.SideBySide ? 400 : kFiles;
      for (int I = 0; I < Files; ++I)
        PutFile(Src + "/" + Name(I), std::string(5000, 'a' + I % 26), kPastTime);
      if (Case.SideBySide) PutFile(Src + "/a-large.bin", std::string(48 << 20, 'l'), kPastTime);
      ASSERT_EQ(Zembra(WriteTask(Case.Backup)), 0) << Output;
      for (int I = 0; I < Files; ++I)
        PutFile(Src + "/" + Name(I), std::string(5000, 'A' + I % 26) + "more", kPastTime + 100);
      if (Case.SideBySide) PutFile(Src + "/a-large.bin", std::string(48 << 20, 'L'), kPastTime + 100);

      TCleanupTask Clean;
      ResetCleanupTask(Clean);
      Clean.Directory = Dest + "/" + Case.Location;
      Clean.AgeMode = kCleanAgeAll;
      Clean.EmptyDirs = false;
      Clean.ProtMode = 2;
      Clean.TaskLogName = Dir / "clean.log";
      Case.Cleanup(Clean);
      std::string Message;
      ASSERT_TRUE(WriteCleanupTaskFile(Dir / "clean.cuj", Clean, Message)) << Message;

      const std::string Slow = WriteTask([&](TBackupTaskData& T) {
        if (Case.Backup) Case.Backup(T);
        if (!Case.SideBySide) T.MaxRate = 100;
      });
      std::atomic<bool> Done{false};
      int Code = -1;
      std::thread Backup([&] {
        Code = Zembra(Slow);
        Done = true;
      });
      int Cleanups = 0, LeftAlone = 0;
      std::string Deleted;
      while (!Done) {
        const zvtest::CommandResult R = zvtest::Run(
            zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/clean.ini") +
            " -clean -force -prompt:quiet " + ShellQuote(Dir / "clean.cuj"));
        const std::string CleanLog = ReadFileBytes(Dir / "clean.log");
        fs::remove(Dir / "clean.log");
        ++Cleanups;
        std::istringstream Lines(CleanLog);
        for (std::string Line; std::getline(Lines, Line);) {
          LeftAlone +=
              Line.find("Temporary file of a running backup was left alone") != std::string::npos;
          if (Line.find("was deleted: \".") != std::string::npos ||
              Line.find("Error") != std::string::npos)
            Deleted += Line + "\n";
        }
      }
      Backup.join();
      EXPECT_EQ(Code, 0) << Output;
      EXPECT_EQ(Log.find("***"), std::string::npos) << Output;
      EXPECT_EQ(Deleted, "");
      if (Case.MeetsTemporaries) {
        EXPECT_GT(LeftAlone, 0) << Cleanups << " cleanups never met a temporary";
      }
      std::cout << Case.Name << ": " << Cleanups << " cleanups, " << LeftAlone
                << " temporaries left alone\n";
      if (!Case.Backup) {
        for (int I = 0; I < Files; ++I)
          EXPECT_EQ(ReadFileBytes(Dest + "/docs/" + Name(I)), std::string(5000, 'A' + I % 26) + "more");
      }
    }
  }
}

}  // namespace
