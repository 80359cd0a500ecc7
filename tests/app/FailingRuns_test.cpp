// Runs that fail, or find nothing new, through the real program: they keep
// the previous backup as it was and say what went wrong in this system's
// own words. A disk that fails while it is written and files that change
// while they are read or right after their backup: no run ends OK over a
// copy that is lost, torn or out of date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <map>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessZembra.h"
#include "core/ArchiveState.h"
#include "core/IniFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "support/FailingExt4.h"
#include "support/FtpTestServer.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/TaskSettingsRules.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::FailingExt4;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kPastTime = 1700000000;
constexpr int64_t k2040 = 2208988800;
constexpr int64_t k2041 = 2240524800;
constexpr int64_t k2035 = 2051222400;

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

// Contents of the files below Folder by their relative names.
std::map<std::string, std::string> FilesBelow(const std::string& Folder) {
  std::map<std::string, std::string> Files;
  if (!fs::exists(Folder)) return Files;
  for (const auto& Item : fs::recursive_directory_iterator(Folder))
    if (Item.is_regular_file())
      Files[fs::relative(Item.path(), Folder)] = ReadFileBytes(Item.path());
  Files.erase("$TimeStamp.zvu");
  Files.erase("$MountPoints.zvu");
  return Files;
}

// Error lines of a log that hold What.
size_t CountErrors(const std::string& Text, const std::string& What) {
  size_t N = 0;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);)
    N += Line.find("***") != std::string::npos && Line.find(What) != std::string::npos;
  return N;
}

// An output without a name yet in Folder, open in a process, that holds
// data (a packed copy may have only its header yet): a copy at work there (a worker writes its output unnamed
// where the file system makes such files, and names it once whole).
bool UnnamedOutputAtWork(const std::string& Folder) {
  const std::string Unnamed = Folder + "/#";
  std::error_code Ec;
  for (const auto& Process : fs::directory_iterator("/proc", Ec)) {
    const std::string Pid = Process.path().filename();
    if (Pid.empty() || !std::isdigit(static_cast<unsigned char>(Pid[0]))) continue;
    std::error_code FdEc;
    for (const auto& Fd : fs::directory_iterator(Process.path() / "fd", FdEc)) {
      std::error_code LinkEc;
      const std::string Target = fs::read_symlink(Fd.path(), LinkEc);
      if (LinkEc || Target.rfind(Unnamed, 0) != 0 || !Target.ends_with(" (deleted)")) continue;
      std::error_code SizeEc;
      const uintmax_t Size = fs::file_size(Fd.path(), SizeEc);
      if (!SizeEc && Size > 0) return true;
    }
  }
  return false;
}

// The output of a copy of Name at work in Folder: its hidden file, or
// (the files these tests copy slowly are the large ones) an unnamed one.
bool CopyAtWork(const std::string& Folder, const std::string& Name) {
  std::error_code Ec;
  for (const auto& Item : fs::directory_iterator(Folder, Ec)) {
    const std::string Entry = Item.path().filename();
    if (Entry[0] == '.' && Entry.find(Name) != std::string::npos && Item.file_size(Ec) > 0)
      return true;
  }
  return !Ec && UnnamedOutputAtWork(Folder);
}


// Ways of storing the files of a task, and the suffix their copies get.
struct TStoreMethod {
  const char* Name;
  std::function<void(TBackupTaskData&)> Adjust;
  const char* Suffix;
};
const TStoreMethod kStoreMethods[] = {
    {"plain copies", [](TBackupTaskData&) {}, ""},
    {"synchronisation", [](TBackupTaskData& T) { T.SyncMode = 1; }, ""},
    {"security copies", [](TBackupTaskData& T) { T.KeepBak = true; }, ""},
    {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, ".gz"},
};

// What a stored copy holds, unpacked.
std::string StoredContent(const std::string& Path) {
  if (!Path.ends_with(".gz")) return ReadFileBytes(Path);
  return zvtest::Run("gzip -dc " + ShellQuote(Path)).out;
}

class FailingRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }

  std::string WriteTask(const std::function<void(TBackupTaskData&)>& Adjust) {
    return zvapptest::WriteBackupTask(Dir / "task.buj", Src, Dest, Dir / "task.log", Adjust);
  }

  // A backup run of TaskFile with a log of its own; Output: what it printed
  // and logged.
  // As: the account it runs as, empty for this one.
  int Backup(const std::string& TaskFile, const std::string& Switches = "-force -prompt:quiet",
             const std::string& As = {}) {
    fs::remove(Dir / "task.log");
    const zvtest::CommandResult R = zvtest::Run(
        (As.empty() ? std::string() : "runuser -u " + As + " -- ") +
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini",
                                 "-u DISPLAY -u WAYLAND_DISPLAY" +
                                     std::string(NamedTemporaries
                                                     ? " ZEMBRA_NO_UNNAMED_TEMPORARIES=1"
                                                     : "")) +
        " " + Switches + " " + ShellQuote(TaskFile));
    Log = ReadFileBytes(Dir / "task.log");
    Output = R.out + Log;
    return R.exitCode;
  }

  // A backup of the sources at a hundred kB/s (four seconds for big.bin),
  // on its own thread, returned once its copy of big.bin is under way;
  // Code gets its exit code.
  std::thread SlowBackupUnderWay(const std::function<void(TBackupTaskData&)>& Adjust, int& Code) {
    const std::string Slow = WriteTask([&](TBackupTaskData& T) {
      Adjust(T);
      T.MaxRate = 100;
    });
    std::thread Run([this, Slow, &Code] { Code = Backup(Slow); });
    // However long a busy machine takes to start the run.
    for (int I = 0; I < 300000 && !CopyAtWork(Dest + "/docs", "big.bin"); ++I) usleep(1000);
    return Run;
  }

  // A cleanup run that deletes every file of Loc; its exit code.
  int CleanAll(const std::string& Loc) {
    TCleanupTask Clean;
    ResetCleanupTask(Clean);
    Clean.Directory = Loc;
    Clean.AgeMode = kCleanAgeAll;
    Clean.ProtMode = 2;
    Clean.TaskLogName = Dir / "task.log";
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(Dir / "clean.cuj", Clean, Message)) << Message;
    return Backup(Dir / "clean.cuj", "-clean -force -prompt:quiet");
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/docs";
  const std::string Dest = Dir / "dest";
  std::string Output;
  std::string Log;  // the run's task log
  // The runs make their temporaries as on a file system without unnamed
  // files (vfat, exFAT, NFS, CIFS).
  bool NamedTemporaries = false;
};

// Sends the task's backup to folder "bu" of Server.
void ToServer(TBackupTaskData& T, const zvtest::FtpTestServer& Server) {
  zvapptest::SendToLocalServer(T, Server.Port(), Server.User(), Server.Password(), "bu");
}

// A restore from the folder Folder on Server.
void FromServer(TRestoreTask& T, const zvtest::FtpTestServer& Server, const std::string& Folder) {
  T.RsFtp = true;
  T.FtpPar.Host = "127.0.0.1";
  T.FtpPar.Port = Server.Port();
  T.FtpPar.Username = Server.User();
  T.FtpPar.Password = Server.Password();
  T.FtpPar.Directory = Folder;
  T.FtpPar.ConnTimeout = 5000;
  T.FtpPar.ResponseTimeOut = 5000;
}

std::unique_ptr<zvtest::FtpTestServer> StartServer() {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode != 0) return nullptr;
  auto Server = std::make_unique<zvtest::FtpTestServer>();
  if (!Server->Ok()) return nullptr;
  fs::create_directories(Server->Home() + "/bu");
  return Server;
}

// A damaged copy of the mount-point record, beside the backup or in the
// account's state, is as good as a lost one while the other copy is whole:
// the run goes on, warns once, keeps the damaged text aside and writes the
// copy again, so the next run is clean. A line that reads as a path with a
// NUL in it is damage too (nothing would write such a path). With both
// copies damaged the run stays an error.
TEST_F(FailingRunTest, ADamagedMountPointRecordHealsFromItsOtherCopy) {
  PutFile(Src + "/a.txt", "a", kPastTime);
  const std::string Task = WriteTask({});
  const std::string Beside = Dest + "/$MountPoints.zvu";
  const std::string State = Dir / "home/.state/Zembra6";
  const std::string Own = State + "/mount-points";
  const std::string Garbage = "\x01\x02garbage\n";
  const std::string NulPath = "# Zembra mount points\n/x\\000y\n# end\n";
  const std::string Whole = "# Zembra mount points\n/nowhere/disk\n# end\n";
  struct TCase {
    const char* Name;
    std::string Beside, Own;
    bool Heals;
  } const Cases[] = {
      {"garbage beside the backup", Garbage, Whole, true},
      {"a NUL path beside the backup", NulPath, Whole, true},
      {"the account's record is garbage", Whole, Garbage, true},
      {"both damaged", Garbage, NulPath, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(State);
    fs::create_directories(Dest);
    fs::create_directories(State);
    WriteFileBytes(Beside, Case.Beside);
    WriteFileBytes(Own, Case.Own);
    if (!Case.Heals) {
      EXPECT_EQ(Backup(Task), 4) << Output;
      EXPECT_NE(Log.find("Mount points could not be read"), std::string::npos) << Log;
      EXPECT_EQ(ReadFileBytes(Beside), Case.Beside);
      EXPECT_EQ(ReadFileBytes(Own), Case.Own);
      continue;
    }
    // One warning, and the run went on and copied.
    EXPECT_EQ(Backup(Task), 0) << Output;
    EXPECT_NE(Log.find("Status: 1 warning during backup"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Mount points could not be read"), std::string::npos) << Log;
    const std::string Damaged = Case.Beside == Whole ? Own : Beside;
    const std::string Line = "The mount point record \"" + Damaged +
                             "\" was damaged: its other copy was used, and it was written again";
    EXPECT_NE(Log.find(Line), std::string::npos) << Log;
    EXPECT_EQ(Log.find(Line), Log.rfind(Line)) << "warned more than once: " << Log;
    TMountPoints Points;
    EXPECT_TRUE(ParseMountRecord(ReadFileBytes(Damaged), Points)) << ReadFileBytes(Damaged);
    // The damaged text is kept, for the owner's eyes only.
    std::vector<std::string> Aside;
    for (const auto& Item : fs::directory_iterator(State))
      if (Item.path().filename().string().find(".damaged-") != std::string::npos)
        Aside.push_back(Item.path());
    ASSERT_EQ(Aside.size(), 1u);
    EXPECT_EQ(ReadFileBytes(Aside[0]), Case.Beside == Whole ? Case.Own : Case.Beside);
    EXPECT_EQ(fs::status(Aside[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "a");

    EXPECT_EQ(Backup(Task), 0) << Output;
    EXPECT_EQ(Log.find("damaged"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Mount points could not"), std::string::npos) << Log;
  }
}

// v1 dated 2040 is backed up, changed to v2 dated 2041 and backed up, then
// a run finds nothing new: it copies nothing again, so the security copy
// still holds v1.
TEST_F(FailingRunTest, ASourceDatedInTheFutureIsCopiedOnceAndItsSecurityCopyKept) {
  for (const bool OnServer : {false, true}) {
    SCOPED_TRACE(OnServer ? "FTP server" : "local folder");
    std::unique_ptr<zvtest::FtpTestServer> Server;
    if (OnServer && !(Server = StartServer())) {
      std::cout << "pyftpdlib is missing: FTP case left out\n";
      continue;
    }
    const std::string Backed = OnServer ? Server->Home() + "/bu/docs" : Dest + "/docs";
    fs::remove_all(Dest);
    PutFile(Src + "/a.txt", "v1\n", k2040);
    PutFile(Src + "/still.txt", "unchanged\n", kPastTime);
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      T.KeepBak = true;
      if (Server) ToServer(T, *Server);
    });
    ASSERT_EQ(Backup(Task), 0) << Output;
    PutFile(Src + "/a.txt", "v2\n", k2041);
    ASSERT_EQ(Backup(Task), 0) << Output;
    const std::map<std::string, std::string> Second = FilesBelow(Backed);
    ASSERT_EQ(Backup(Task), 0) << Output;
    EXPECT_EQ(FilesBelow(Backed), Second);
    EXPECT_EQ(Second.at("a.txt"), "v2\n");
    bool V1Kept = false;
    for (const auto& [Name, Content] : Second) V1Kept |= Name != "a.txt" && Content == "v1\n";
    EXPECT_TRUE(V1Kept) << "no security copy holds v1";
    EXPECT_EQ(Output.find("a.txt\" was copied"), std::string::npos) << Output;
  }
}

// A run that cannot read one file (here: one the running account may not
// read) builds an archive without it: the previous archive, which holds
// that file's only copy, stays in its place.
TEST_F(FailingRunTest, AnArchiveThatLacksAnUnreadableFileKeepsThePreviousOne) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "running as another account needs root";
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Method;
    // Below the destination (the server's folder "bu" with FTP); {src}: the
    // source's whole path.
    const char* Archive;
    bool OnServer;
  };
  const TCase Cases[] = {
      {"fixed-name zip", [](TBackupTaskData& T) { T.DestMode = 4; T.ZipName = "all"; }, "all.zip",
       false},
      {"zip per source", [](TBackupTaskData& T) { T.DestMode = 5; T.ZipName = "-all"; },
       "docs-all.zip", false},
      {"zip per folder", [](TBackupTaskData& T) { T.DestMode = 7; T.ZipName = "all"; },
       "{src}/all.zip", false},
      {"fixed-name zip on a server", [](TBackupTaskData& T) { T.DestMode = 4; T.ZipName = "all"; },
       "all.zip", true},
      // Each file its own gzip copy: the unreadable file's copy is the one to keep.
      {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, "docs/only-copy.txt.gz",
       false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<zvtest::FtpTestServer> Server;
    if (Case.OnServer && !(Server = StartServer())) {
      std::cout << "pyftpdlib is missing: " << Case.Name << " left out\n";
      continue;
    }
    fs::remove_all(Dest);
    fs::remove_all(Dir / "src");
    PutFile(Src + "/a.txt", "alpha\n", kPastTime);
    PutFile(Src + "/only-copy.txt", "its only copy\n", kPastTime);
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      Case.Method(T);
      if (Server) {
        ToServer(T, *Server);
        zvtest::Run("chmod -R a+rwX " + ShellQuote(Server->Home()));
      }
    });
    fs::create_directories(Dir / "home");
    ASSERT_EQ(zvtest::Run("chmod 755 " + ShellQuote(Dir.path()) + " && chown -R nobody " +
                          ShellQuote(Dir.path())).exitCode, 0);
    ASSERT_EQ(Backup(Task, "-force -prompt:quiet", "nobody"), 0) << Output;
    std::string Archive = (Server ? Server->Home() + "/bu/" : Dest + "/") + Case.Archive;
    // Every folder's archive goes below the folder's whole path.
    if (const size_t At = Archive.find("/{src}"); At != std::string::npos) Archive.replace(At, 6, Src);
    const std::string Before = ReadFileBytes(Archive);
    ASSERT_FALSE(Before.empty()) << Output;
    PutFile(Src + "/a.txt", "alpha, changed\n", kPastTime + 100);
    // Changed too, so that every method has to read it.
    PutFile(Src + "/only-copy.txt", "its only copy, changed\n", kPastTime + 100);
    ASSERT_EQ(zvtest::Run("chown root " + ShellQuote(Src + "/only-copy.txt") + " && chmod 600 " +
                          ShellQuote(Src + "/only-copy.txt")).exitCode, 0);
    EXPECT_NE(Backup(Task, "-force -prompt:quiet", "nobody"), 0) << Output;
    EXPECT_EQ(ReadFileBytes(Archive), Before) << Output;
    if (std::string(Case.Archive).ends_with(".zip")) {
      EXPECT_NE(Output.find("The previous zip archive was kept"), std::string::npos) << Output;
    }
  }
}

// A destination that stops taking writes during a run (its owner takes the
// permission away; a disk remounted read-only): the backup, and a cleanup,
// stop at the first file with one error that says so in this system's
// words, instead of one error per file.
TEST_F(FailingRunTest, ADestinationThatStopsTakingWritesEndsTheRunWithOneClearError) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "running as another account and mounting need root";
  const auto ExpectOneClearError = [&](const std::string& Stop, const std::string& Reason,
                                       const std::string& PerFile) {
    EXPECT_EQ(CountErrors(Log, Stop), 1u) << Output;
    EXPECT_NE(Log.find(Stop + Reason), std::string::npos) << Output;
    EXPECT_LE(CountErrors(Log, PerFile), 1u) << Output;
    EXPECT_EQ(Output.find("(0x"), std::string::npos) << Output;
  };
  {
    SCOPED_TRACE("backup losing its write permission");
    constexpr int kFiles = 4000;
    const auto Name = [&](int I) {
      char Text[16];
      snprintf(Text, sizeof Text, "/f%04d.txt", I);
      return std::string(Text);
    };
    for (int I = 0; I < kFiles; ++I) PutFile(Src + Name(I), "first\n", kPastTime);
    const std::string Task = WriteTask({});
    fs::create_directories(Dir / "home");
    ASSERT_EQ(zvtest::Run("chmod 755 " + ShellQuote(Dir.path()) + " && chown -R nobody " +
                          ShellQuote(Dir.path())).exitCode, 0);
    ASSERT_EQ(Backup(Task, "-force -prompt:quiet", "nobody"), 0) << Output;
    for (int I = 0; I < kFiles; ++I) PutFile(Src + Name(I), "second\n", kPastTime + 100);
    int Code = 0;
    std::thread Run([&] { Code = Backup(Task, "-force -prompt:quiet", "nobody"); });
    const std::string Early = Dest + "/docs" + Name(10);
    for (int I = 0; I < 30000 && ReadFileBytes(Early) != "second\n"; ++I) usleep(1000);
    zvtest::Run("chmod -R a-w " + ShellQuote(Dest));
    Run.join();
    zvtest::Run("chmod -R u+w " + ShellQuote(Dest));
    EXPECT_NE(Code, 0) << Output;
    ExpectOneClearError("cannot be written: ", "Access is denied", "Error copying");
    EXPECT_EQ(ReadFileBytes(Dest + "/docs" + Name(kFiles - 1)), "first\n");
  }
  {
    SCOPED_TRACE("cleanup on a read-only disk");
    // The cleanup runs as root, which trusts no settings below a folder of
    // the account the backup above ran as.
    ASSERT_EQ(zvtest::Run("chown -R root " + ShellQuote(Dir.path())).exitCode, 0);
    const std::string Loc = Dir / "loc";
    zvtest::ScopedTmpfs Disk(Loc, "1m");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    for (int I = 0; I < 50; ++I) PutFile(Loc + "/old" + std::to_string(I) + ".txt", "old\n", kPastTime);
    ASSERT_EQ(zvtest::Run("mount -o remount,ro " + ShellQuote(Loc)).exitCode, 0);
    EXPECT_NE(CleanAll(Loc), 0) << Output;
    ExpectOneClearError("cannot be changed: nothing more is deleted", "", "Error deleting file");
    EXPECT_NE(Log.find("Read-only file system"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("write protected"), std::string::npos) << Output;
  }
}

// A split set that the disk runs full under is given up: none of its parts
// stays behind, hidden, to fill the disk for every later run.
TEST_F(FailingRunTest, ASplitSetGivenUpOnAFullDiskLeavesNoParts) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  for (const int Method : {4, 7}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    zvtest::ScopedTmpfs Disk(Dest, "600k");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    fs::remove_all(Dir / "src");
    std::string Noise(1500000, '\0');
    uint32_t X = 12345;
    for (char& C : Noise) C = static_cast<char>((X = X * 1103515245 + 12345) >> 16);
    PutFile(Src + "/noise.bin", Noise, kPastTime);
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      T.DestMode = Method;
      T.ZipName = "all";
      T.MaxZipSize = 65536;
    });
    EXPECT_NE(Backup(Task), 0) << Output;
    std::vector<std::string> Left;
    for (const auto& Item : fs::recursive_directory_iterator(Dest))
      if (Item.is_regular_file() && Item.path().filename().string().front() != '$')
        Left.push_back(fs::relative(Item.path(), Dest));
    EXPECT_TRUE(Left.empty()) << Left.size() << " files left, first " << Left.front() << "\n" << Output;
  }
}

// An archive the disk runs full under is not made: the files that went into
// it before are not copied, whatever the log said of each, and the
// previous archive stays as it was.
TEST_F(FailingRunTest, AnArchiveThatIsNotMadeCopiesNoFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  struct TCase {
    const char* Name;
    int Method;
    int64_t MaxSize;
  } const Cases[] = {
      {"one archive", 4, 0},
      {"split set", 4, 65536},
      {"archive per source", 5, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    zvtest::ScopedTmpfs Disk(Dest, "600k");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    PutFile(Dest + "/previous.zip", "the previous archive", kPastTime);
    fs::remove_all(Dir / "src");
    // Two files fit, the third does not.
    uint32_t X = 12345;
    for (const char* Name : {"a.bin", "b.bin", "c.bin"}) {
      std::string Noise(250000, '\0');
      for (char& C : Noise) C = static_cast<char>((X = X * 1103515245 + 12345) >> 16);
      PutFile(Src + "/" + Name, Noise, kPastTime);
    }
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      T.DestMode = Case.Method;
      T.ZipName = Case.Method == 5 ? "-previous" : "previous";
      T.MaxZipSize = Case.MaxSize;
    });
    EXPECT_EQ(Backup(Task), 5) << Output;
    EXPECT_NE(Log.find("Backup: No files copied (0 B)"), std::string::npos) << Output;
    EXPECT_EQ(FilesBelow(Dest),
              (std::map<std::string, std::string>{{"previous.zip", "the previous archive"}}))
        << Output;
  }
}

// A pyftpdlib server out of room for a file named "big...": it refuses its
// upload with the reply of the configuration ("452 ..." or "552 ..."), or,
// without one, takes it and fails writing it as a full disk does (and then
// drops the data connection and answers "426 None; transfer aborted.").
constexpr const char* kFullServer = R"PY(
import errno, json, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")
class FullDisk(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        if "big" not in filename or "r" in mode:
            return f
        class Writer:
            name = f.name
            closed = False
            def write(self, data):
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            def close(self):
                f.close()
                self.closed = True
        return Writer()
class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if "big" in file and cfg["reply"]:
            self.respond(cfg["reply"])
            return
        return FTPHandler.ftp_STOR(self, file, mode)
Handler.abstracted_fs = FullDisk
Handler.authorizer = auth
Handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

// A server that is full says so; the run ends with that, at once, and
// calls it a full server, not a time-out after trying again and again.
TEST_F(FailingRunTest, AFullServerIsReportedAsFullNotAsATimeOut) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is missing";
  PutFile(Src + "/big.bin", std::string(200000, 'b'), kPastTime);
  PutFile(Src + "/small.txt", "small\n", kPastTime);
  struct TCase {
    const char* Reply;  // the server's refusal; empty: its disk fails the write
    const char* Said;
  } const Cases[] = {{"452 Insufficient storage space.", "452 Insufficient storage space."},
                     {"552 Exceeded storage allocation.", "552 Exceeded storage allocation."},
                     {"", "426 None; transfer aborted."}};
  for (const TCase& C : Cases) {
    const std::string Reply = C.Reply;
    SCOPED_TRACE(C.Said);
    zvtest::TempDir ServerDir;
    const std::string Home = ServerDir / "home";
    fs::create_directories(Home + "/bu");
    zvtest::ServerProcess Process;
    uint16_t Port = 0;
    std::string Error;
    ASSERT_TRUE(zvtest::StartPythonServer(
        Process, ServerDir,
        "{\"user\": \"zv\", \"password\": \"pw\", \"home\": \"" + Home +
            "\", \"reply\": \"" + Reply + "\"}",
        kFullServer, "pyftpdlib", Port, Error))
        << Error;
    // A wait for a reply the server already gave would take longer than the
    // whole run may.
    const std::string Task = WriteTask([&](TBackupTaskData& T) {
      zvapptest::SendToLocalServer(T, Port, "zv", "pw", "bu");
      T.FtpPar.ResponseTimeOut = 30000;
    });
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_NE(Backup(Task), 0) << Output;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20)) << Output;
    EXPECT_NE(Log.find("The FTP server is full"), std::string::npos) << Output;
    EXPECT_NE(Log.find(C.Said), std::string::npos) << Output;
    EXPECT_NE(Log.find("full destination volume"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("ime out"), std::string::npos) << Output;
  }
}

// A server that reads names as UTF-8 and puts a replacement character for
// bytes that are none (pyftpdlib as it comes) makes "caf\xE9.txt" and
// "caf\xE8.txt" one name. Each is an error naming the file, run after run;
// no copy of one takes the other's name, nothing is "verified" under a
// name the server does not keep, and the other files are backed up.
TEST_F(FailingRunTest, NamesAServerCannotKeepApartAreErrorsNotOneFile) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is missing";
  zvtest::FtpTestServer Server(zvtest::FtpTls::Plain, false, false, 0,
                               {"Handler.unicode_errors = 'replace'\n"
                                "Handler.push = FTPHandler.push\n"});
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  fs::create_directories(Server.Home() + "/bu");
  PutFile(Src + "/caf\xE9.txt", "first\n", kPastTime);
  PutFile(Src + "/caf\xE8.txt", "second\n", kPastTime);
  PutFile(Src + "/plain.txt", "plain\n", kPastTime);
  const std::string Task = WriteTask([&](TBackupTaskData& T) {
    ToServer(T, Server);
    T.Verify = true;
  });
  for (int Run = 1; Run <= 2; ++Run) {
    SCOPED_TRACE("run " + std::to_string(Run));
    EXPECT_NE(Backup(Task), 0) << Output;
    // The log shows each byte that is no character by its value.
    for (const char* Name : {"caf\\xe9.txt", "caf\\xe8.txt"}) {
      EXPECT_NE(Log.find(Name), std::string::npos) << Name << "\n" << Output;
    }
    EXPECT_NE(Log.find("cannot keep this name apart"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("2 files copied and verified"), std::string::npos) << Output;
    std::set<std::string> Stored;
    for (const auto& Item : fs::recursive_directory_iterator(Server.Home() + "/bu"))
      if (Item.is_regular_file() && Item.path().filename().string().front() != '$')
        Stored.insert(fs::relative(Item.path(), Server.Home() + "/bu"));
    EXPECT_EQ(Stored, std::set<std::string>{"docs/plain.txt"}) << Output;
  }
}

// A server whose listing gives other sizes than SIZE and the upload: the
// log names the listing, not a lost connection, and no copy takes its name.
TEST_F(FailingRunTest, AListingThatDisagreesWithTheUploadIsNamedAsSuch) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is missing";
  zvtest::FtpTestServer Server(zvtest::FtpTls::Plain, false, false, 0, {R"PY(
import os
from pyftpdlib.filesystems import AbstractedFS
class OffByOne(AbstractedFS):
    def grown(self, st):
        fields = list(st)
        fields[6] = st.st_size + 1
        return os.stat_result(fields)
    def stat(self, path):
        return self.grown(AbstractedFS.stat(self, path))
    def lstat(self, path):
        return self.grown(AbstractedFS.lstat(self, path))
Handler.abstracted_fs = OffByOne
)PY"});
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  fs::create_directories(Server.Home() + "/bu");
  PutFile(Src + "/a.txt", "alpha\n", kPastTime);
  const std::string Task = WriteTask([&](TBackupTaskData& T) { ToServer(T, Server); });
  EXPECT_NE(Backup(Task), 0) << Output;
  EXPECT_NE(Log.find("The FTP server lists 7 bytes for the upload of 6 bytes"), std::string::npos)
      << Output;
  EXPECT_EQ(Log.find("FTP connection lost"), std::string::npos) << Output;
  EXPECT_FALSE(fs::exists(Server.Home() + "/bu/docs/a.txt")) << Output;
}

// The destination disk fails while a run copies a large file, after it
// wrote an update of a small one. The run must not end OK, must say what it
// could not write, and must mark nothing as backed up: after the disk is
// repaired, every copy is whole (old or new) and the next run (by archive
// state) brings each one up to date.
TEST_F(FailingRunTest, ADiskThatFailsWhileWrittenEndsTheRunInErrorAndMarksNothing) {
  FailingExt4 Disk(Dir / "disk.img", Dest);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  PutFile(Src + "/a.txt", "old version\n", kPastTime);
  PutFile(Src + "/big.bin", std::string(400000, 'b'), kPastTime);
  const auto Adjust = [](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
  };
  const std::string Quick = WriteTask(Adjust);
  ASSERT_EQ(Backup(Quick), 0) << Output;
  ASSERT_TRUE(Disk.Repair());  // everything of the first run on the disk

  PutFile(Src + "/a.txt", "new version, longer\n", kPastTime + 100);
  PutFile(Src + "/big.bin", std::string(400000, 'B'), kPastTime + 100);
  int Code = 0;
  std::thread Run = SlowBackupUnderWay(Adjust, Code);
  Disk.Fail();
  Run.join();
  EXPECT_NE(Code, 0) << Output;
  EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
  EXPECT_NE(Log.find("Read-only file system"), std::string::npos) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;

  ASSERT_TRUE(Disk.Repair());
  // Each name holds a whole version, never an empty or torn one.
  const std::string A = ReadFileBytes(Dest + "/docs/a.txt");
  EXPECT_TRUE(A == "old version\n" || A == "new version, longer\n") << A;
  const std::string Big = ReadFileBytes(Dest + "/docs/big.bin");
  EXPECT_TRUE(Big == std::string(400000, 'b') || Big == std::string(400000, 'B'))
      << Big.size() << " bytes";

  ASSERT_EQ(Backup(Quick), 0) << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "new version, longer\n") << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/big.bin"), std::string(400000, 'B')) << Output;
}

// The disk fails in the middle of a run, whatever the run writes and
// whichever way its file system makes temporaries (unnamed files, or named
// ones as on vfat, exFAT, NFS and CIFS): one line, exit code 5, no error for
// every further file; after a repair the next run brings everything up to
// date.
TEST_F(FailingRunTest, ADiskThatFailsMidRunStopsEveryFormWithOneLine) {
  struct TForm {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
  };
  const TForm Forms[] = {
      {"plain copies", [](TBackupTaskData&) {}},
      {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }},
      {"one-entry zips",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       }},
      {"a zip archive",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "all";
       }},
      {"a split set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "all";
         T.MaxZipSize = 65536;
       }},
  };
  std::string Noise(20000, '\0');
  uint32_t X = 4242;
  for (char& C : Noise) C = static_cast<char>((X = X * 1103515245 + 12345) >> 16);
  for (const bool Named : {false, true}) {
    NamedTemporaries = Named;
    for (const TForm& Form : Forms) {
      SCOPED_TRACE(std::string(Form.Name) + (Named ? ", named temporaries" : ""));
      fs::remove_all(Dir / "src");
      fs::remove_all(Dir / "home");
      for (int I = 0; I < 80; ++I) {
        Noise[0] = static_cast<char>(I);
        PutFile(Src + "/f" + std::to_string(I) + ".bin", Noise, kPastTime);
      }
      FailingExt4 Disk(Dir / "disk.img", Dest);
      if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
      int Code = 0;
      std::thread Run([&] {
        Code = Backup(WriteTask([&](TBackupTaskData& T) {
          Form.Adjust(T);
          T.MaxRate = 400;  // four seconds for the lot
        }));
      });
      // The disk fails once the run has written for a while, however long
      // a busy machine takes to start it.
      const auto Written = [&] {
        std::error_code Ec;
        for (auto It = fs::recursive_directory_iterator(Dest, Ec);
             !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec))
          if (It->is_regular_file(Ec) && It->file_size(Ec) > 0 && It->file_size(Ec) != uintmax_t(-1))
            return true;
        return false;
      };
      for (int I = 0; I < 300000 && !Written(); ++I) usleep(1000);
      usleep(500000);
      Disk.Fail();
      Run.join();
      EXPECT_EQ(Code, 5) << Output;
      EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;
      EXPECT_LE(CountErrors(Log, "Could not"), 1u) << Output;
      EXPECT_EQ(CountErrors(Log, "Undefined stream"), 0u) << Output;

      ASSERT_TRUE(Disk.Repair());
      EXPECT_EQ(Backup(WriteTask(Form.Adjust)), 0) << Output;
    }
  }
}

// A cleanup of a location that an ext4 error made read-only: statvfs and
// access() still call it writable, the deletion's own answer does not.
// One line, and the run stops.
TEST_F(FailingRunTest, ACleanupOfADiskThatFailedStopsAtTheFirstRefusedDeletion) {
  const std::string Loc = Dir / "loc";
  FailingExt4 Disk(Dir / "loc.img", Loc);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  for (int I = 0; I < 200; ++I)
    PutFile(Loc + "/old" + std::to_string(I) + ".txt", "old\n", kPastTime);
  sync();
  Disk.Fail();
  EXPECT_NE(CleanAll(Loc), 0) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be changed: nothing more is deleted"), 1u) << Output;
  EXPECT_LE(CountErrors(Log, "Error deleting file"), 1u) << Output;
  EXPECT_NE(Log.find("Read-only file system"), std::string::npos) << Output;
}

// A restore into a target that stops taking writes (an ext4 error made it
// read-only; a disk out of inodes): every restore kind, from a folder, a
// zip archive or a server, stops at the first file it cannot write with
// one line that names the cause, instead of an error per file.
TEST_F(FailingRunTest, ARestoreIntoATargetThatStopsTakingWritesStopsAtTheFirstFile) {
  const std::unique_ptr<zvtest::FtpTestServer> Server = StartServer();
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Method;
    std::function<void(TRestoreTask&)> From;
    bool OnServer;
    const char* MkfsOptions;
    const char* Cause;
    // The target holds every file already and as many the backup does not:
    // nothing to restore, and the synchronisation's deletions fail.
    bool Stale = false;
  };
  const auto Plain = [&](TRestoreTask& T) { T.Source = Dest; };
  const auto Zip = [](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "all";
  };
  const auto FromZip = [&](TRestoreTask& T) {
    T.Source = Dest + "/all.zip";
    T.RestMode = kRestZipFile;
  };
  const auto FromBu = [&](TRestoreTask& T) { FromServer(T, *Server, "bu"); };
  const TCase Cases[] = {
      {"separate files", {}, Plain, false, "", "Read-only file system"},
      {"synchronising", {}, [&](TRestoreTask& T) { Plain(T); T.SyncMode = true; }, false, "",
       "Read-only file system", true},
      {"one zip archive", Zip, FromZip, false, "", "Read-only file system"},
      {"from a server", {}, FromBu, true, "", "Read-only file system"},
      {"out of inodes", {}, Plain, false, "-N 32", "There is not enough space on the disk"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.OnServer && !Server) {
      std::cout << "pyftpdlib is missing: " << Case.Name << " left out\n";
      continue;
    }
    const std::string Out = Dir / "out";
    FailingExt4 Disk(Dir / "out.img", Out, Case.MkfsOptions);
    if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
    fs::remove_all(Dest);
    fs::remove_all(Dir / "src");
    for (int I = 0; I < 60; ++I)
      PutFile(Src + "/f" + std::to_string(I) + ".txt", "data " + std::to_string(I) + "\n",
              kPastTime);
    ASSERT_EQ(Backup(WriteTask([&](TBackupTaskData& T) {
                if (Case.Method) Case.Method(T);
                if (Case.OnServer) ToServer(T, *Server);
              })),
              0)
        << Output;
    TRestoreTask Restore;
    ResetRestoreTask(Restore);
    Restore.DestDir = Out + "/back";
    Restore.ProtMode = 2;
    Restore.TaskLogName = Dir / "task.log";
    Case.From(Restore);
    std::string Message;
    // A task of its own for each case: what the failed restore of a case
    // left unconfirmed would be restored again by the next.
    const std::string RestoreTask = Dir / ("back" + std::to_string(&Case - Cases) + ".rsj");
    ASSERT_TRUE(WriteRestoreTaskFile(RestoreTask, Restore, Message)) << Message;
    if (std::string(Case.MkfsOptions).empty()) {
      // The target's folder is there; then the disk fails.
      fs::create_directories(Restore.DestDir + "/docs");
      for (int I = 0; Case.Stale && I < 60; ++I) {
        fs::copy_file(Src + "/f" + std::to_string(I) + ".txt",
                      Restore.DestDir + "/docs/f" + std::to_string(I) + ".txt");
        PutFile(Restore.DestDir + "/docs/stale" + std::to_string(I) + ".txt", "stale\n",
                kPastTime);
      }
      sync();
      Disk.Fail();
    }
    EXPECT_EQ(Backup(RestoreTask, "-restore -force -prompt:quiet"), 4) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;
    EXPECT_NE(Log.find(std::string("cannot be written: ") + Case.Cause), std::string::npos)
        << Output;
    EXPECT_LE(CountErrors(Log, "Restoring") + CountErrors(Log, "Error deleting file"), 1u)
        << Output;
    if (Case.Stale) {
      EXPECT_NE(Log.find("Error deleting file"), std::string::npos) << Output;
    }
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    // The target's own error is no file less than were restored.
    EXPECT_EQ(Log.find("4294967295"), std::string::npos) << Output;
  }
}

// A restore into a folder still to be made on a disk mounted read-only: the
// target takes no writes, which the run says as for a target that stops
// taking them (exit code 4), not as a target that is not there.
TEST_F(FailingRunTest, ARestoreOntoAReadOnlyDiskSaysSo) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  for (int I = 0; I < 5; ++I)
    PutFile(Src + "/f" + std::to_string(I) + ".txt", "data\n", kPastTime);
  ASSERT_EQ(Backup(WriteTask({})), 0) << Output;
  const std::string Out = Dir / "out";
  zvtest::ScopedTmpfs Disk(Out, "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
  ASSERT_EQ(zvtest::Run("mount -o remount,ro " + ShellQuote(Out)).exitCode, 0);
  TRestoreTask Restore;
  ResetRestoreTask(Restore);
  Restore.Source = Dest;
  Restore.DestDir = Out + "/back";
  Restore.ProtMode = 2;
  Restore.TaskLogName = Dir / "task.log";
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(Dir / "ro.rsj", Restore, Message)) << Message;
  EXPECT_EQ(Backup(Dir / "ro.rsj", "-restore -force -prompt:quiet"), 4) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: Read-only file system"), 1u) << Output;
  EXPECT_EQ(Output.find("Destination path not found"), std::string::npos) << Output;
}

// A restore that loses a medium mid-run: its target runs full, the disk of
// its backup location is unmounted, its server dies. Each stops the run at
// the first file it fails with one line that names the cause (exit code 4),
// instead of an error (and the retries) of every further file, and the
// count holds only the files that were restored.
TEST_F(FailingRunTest, ARestoreThatLosesAMediumMidRunStopsWithOneLine) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  const std::unique_ptr<zvtest::FtpTestServer> Server = StartServer();
  std::string Noise(1 << 20, '\0');
  uint32_t X = 4711;
  for (char& C : Noise) C = static_cast<char>((X = X * 1103515245 + 12345) >> 16);
  const std::string Out = Dir / "out";
  const auto Restore = [&](const std::function<void(TRestoreTask&)>& From) {
    TRestoreTask T;
    ResetRestoreTask(T);
    T.DestDir = Out + "/back";
    T.ProtMode = 2;
    T.TaskLogName = Dir / "task.log";
    From(T);
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(Dir / "back.rsj", T, Message)) << Message;
    return Backup(Dir / "back.rsj", "-restore -force -prompt:quiet");
  };
  // The files restored whole, and the count the run gives.
  const auto Whole = [&](const std::string& Content) {
    int N = 0;
    std::error_code Ec;
    for (const auto& Item : fs::recursive_directory_iterator(Out + "/back", Ec))
      N += Item.is_regular_file() && ReadFileBytes(Item.path()) == Content;
    return N;
  };
  const auto Counted = [&] {
    const size_t At = Log.find(" files restored");
    if (At == std::string::npos) return Log.find("1 file restored") != std::string::npos ? 1 : 0;
    size_t From = At;
    while (From > 0 && std::isdigit(static_cast<unsigned char>(Log[From - 1]))) --From;
    return std::atoi(Log.substr(From, At - From).c_str());
  };

  {
    SCOPED_TRACE("the target runs full");
    for (int I = 0; I < 60; ++I) {
      Noise[0] = static_cast<char>(I);
      PutFile(Src + "/f" + std::to_string(I) + ".bin", Noise, kPastTime);
    }
    ASSERT_EQ(Backup(WriteTask({})), 0) << Output;
    FailingExt4 Disk(Dir / "out.img", Out);
    if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
    EXPECT_EQ(Restore([&](TRestoreTask& T) { T.Source = Dest; }), 4) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be written: There is not enough space on the disk"), 1u)
        << Output;
    // The stop, and the error of the file that met it.
    EXPECT_LE(CountErrors(Log, ""), 2u) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    int N = 0;
    for (const auto& Item : fs::directory_iterator(Out + "/back/docs"))
      N += Item.path().filename().string()[0] != '.' && Item.file_size() == Noise.size();
    EXPECT_GT(N, 0) << Output;
    EXPECT_LT(N, 60) << Output;
    EXPECT_LE(Counted(), N) << Output;
  }
  fs::remove_all(Dir / "src");
  fs::remove_all(Dest);
  fs::remove_all(Out);
  {
    SCOPED_TRACE("the disk of the backup location is unmounted");
    // Enough files that the run is still at work when the disk goes.
    constexpr int kSmall = 2000;
    for (int I = 0; I < kSmall; ++I)
      PutFile(Src + "/f" + std::to_string(I) + ".txt", "small\n", kPastTime);
    // A run quicker than the unmount restored every file before it: tried
    // again.
    int Code = 0;
    bool Unmounted = false;
    for (int Try = 0; Try < 5; ++Try) {
      fs::remove_all(Out);
      zvtest::ScopedTmpfs Disk(Dest, "128m");
      if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
      ASSERT_EQ(Backup(WriteTask({})), 0) << Output;
      std::thread Run([&] { Code = Restore([&](TRestoreTask& T) { T.Source = Dest; }); });
      // Unmounted (lazily: the run holds its folders) at its first file.
      for (int I = 0; I < 200000 && !fs::exists(Out + "/back/docs"); ++I) usleep(20);
      Unmounted = umount2(Dest.c_str(), MNT_DETACH) == 0;
      Run.join();
      if (Code != 0 || Counted() < kSmall) break;
    }
    ASSERT_TRUE(Unmounted);
    EXPECT_EQ(Code, 4) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be read: The system cannot find the file specified"), 1u)
        << Output;
    EXPECT_LE(CountErrors(Log, ""), 2u) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    EXPECT_LE(Counted(), Whole("small\n")) << Output;
    EXPECT_LT(Counted(), kSmall) << Output;
  }
  if (!Server) {
    std::cout << "pyftpdlib is missing: the server that dies is left out\n";
    return;
  }
  {
    SCOPED_TRACE("the server dies");
    // A large file first: the run is at work on it when the server goes.
    fs::remove_all(Dir / "src");
    fs::remove_all(Out);
    PutFile(Src + "/a/big.bin", std::string(48 << 20, 'b'), kPastTime);
    for (int I = 0; I < 30; ++I)
      PutFile(Src + "/b/f" + std::to_string(I) + ".txt", "small\n", kPastTime);
    ASSERT_EQ(Backup(WriteTask([&](TBackupTaskData& T) { ToServer(T, *Server); })), 0) << Output;
    int Code = 0;
    std::thread Run([&] { Code = Restore([&](TRestoreTask& T) { FromServer(T, *Server, "bu"); }); });
    for (int I = 0; I < 20000 && !CopyAtWork(Out + "/back/docs/a", "big.bin"); ++I) usleep(500);
    Server->Kill();
    Run.join();
    EXPECT_EQ(Code, 4) << Output;
    EXPECT_EQ(CountErrors(Log, "FTP connection lost!"), 1u) << Output;
    EXPECT_LE(CountErrors(Log, ""), 2u) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    EXPECT_LE(Counted(), Whole("small\n") + Whole(std::string(48 << 20, 'b'))) << Output;
  }
}

// A restore from a server whose backup folder is not there: a backup
// location that is missing (exit code 3, as for a local one), not a
// backup with nothing in it.
TEST_F(FailingRunTest, ARestoreFromAMissingFolderOnAServerIsAMissingLocation) {
  const std::unique_ptr<zvtest::FtpTestServer> Server = StartServer();
  if (!Server) GTEST_SKIP() << "pyftpdlib is missing";
  TRestoreTask Restore;
  ResetRestoreTask(Restore);
  Restore.DestDir = Dir / "out";
  Restore.ProtMode = 2;
  Restore.TaskLogName = Dir / "task.log";
  FromServer(Restore, *Server, "not-there");
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(Dir / "ftp.rsj", Restore, Message)) << Message;
  EXPECT_EQ(Backup(Dir / "ftp.rsj", "-restore -force -prompt:quiet"), 3) << Output;
  EXPECT_EQ(Log.find("No matching files"), std::string::npos) << Output;
  EXPECT_NE(Log.find("not-there"), std::string::npos) << Output;
}

// A cleanup whose disk is unmounted while it deletes: the location is gone,
// or (when it is the mount point itself) is the empty folder the disk left
// behind. One line, and the run stops; no error for every further file.
TEST_F(FailingRunTest, ACleanupWhoseDiskIsUnmountedMidRunStopsWithOneLine) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  constexpr int kFiles = 10000;
  for (const bool AtMountPoint : {true, false}) {
    SCOPED_TRACE(AtMountPoint ? "the location is the mount point" : "a folder on the disk");
    const std::string Mount = Dir / "disk";
    zvtest::ScopedTmpfs Disk(Mount, "64m");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    const std::string Loc = AtMountPoint ? Mount : Mount + "/backup";
    fs::create_directories(Loc);
    for (int I = 0; I < kFiles; ++I)
      PutFile(Loc + "/old" + std::to_string(I) + ".txt", "old\n", kPastTime);
    struct statvfs Before {};
    ASSERT_EQ(statvfs(Mount.c_str(), &Before), 0);
    int Code = 0;
    std::thread Run([&] { Code = CleanAll(Loc); });
    // Unmounted (lazily: the run holds its folders) once it has deleted some.
    for (int I = 0; I < 60000; ++I) {
      struct statvfs Now {};
      if (statvfs(Mount.c_str(), &Now) == 0 && Now.f_ffree > Before.f_ffree + 50) break;
      usleep(500);
    }
    const bool Unmounted = zvtest::Run("umount -l " + ShellQuote(Mount)).exitCode == 0;
    Run.join();
    ASSERT_TRUE(Unmounted);
    EXPECT_EQ(Code, 4) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be changed: nothing more is deleted"), 1u) << Output;
    EXPECT_NE(Log.find("The system cannot find the file specified"), std::string::npos) << Output;
    EXPECT_LE(CountErrors(Log, "Error deleting file"), 1u) << Output;
    // Nothing was written into the folder the disk left behind.
    EXPECT_TRUE(fs::is_empty(Mount)) << Output;
  }
}

// A backup whose destination disk is unmounted while it copies: the mount
// point left behind takes the later copies without an error. The run must
// not end OK, nor mark as backed up what never reached the disk.
TEST_F(FailingRunTest, ABackupWhoseDiskIsUnmountedMidRunMarksNothing) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  fs::create_directories(Dest);
  PutFile(Src + "/a.txt", "a\n", kPastTime);
  PutFile(Src + "/big.bin", std::string(400000, 'b'), kPastTime);
  for (int I = 0; I < 30; ++I) PutFile(Src + "/c" + std::to_string(I) + ".txt", "c\n", kPastTime);
  const auto Adjust = [](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
  };
  {
    zvtest::ScopedTmpfs Disk(Dest, "16m");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    int Code = 0;
    std::thread Run = SlowBackupUnderWay(Adjust, Code);
    const bool Unmounted = zvtest::Run("umount -l " + ShellQuote(Dest)).exitCode == 0;
    Run.join();
    ASSERT_TRUE(Unmounted);
    // As a disk that stops taking writes: one line, exit code 5.
    EXPECT_EQ(Code, 5) << Output;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
    EXPECT_EQ(CountErrors(Log, "cannot be written: The system cannot find the file specified"), 1u)
        << Output;
    // The room of a destination that is gone is not known: no file after
    // it is refused for want of room.
    EXPECT_EQ(CountErrors(Log, "Not enough free space"), 0u) << Output;
  }
  // Nothing was marked: the next run copies both files again.
  fs::remove_all(Dest);
  fs::create_directories(Dest);
  ASSERT_EQ(Backup(WriteTask(Adjust)), 0) << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "a\n") << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/big.bin"), std::string(400000, 'b')) << Output;
}

// The same with files after it that the disk, small and nearly full, would
// have no room for: it is gone, not full. One line, exit code 5, and no
// file refused for want of room on a disk that is no longer there.
TEST_F(FailingRunTest, ADiskUnmountedMidRunIsGoneNotFull) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  fs::create_directories(Dest);
  PutFile(Src + "/a.txt", "a\n", kPastTime);
  PutFile(Src + "/big.bin", std::string(400000, 'b'), kPastTime);
  for (int I = 0; I < 30; ++I)
    PutFile(Src + "/c" + std::to_string(I) + ".bin", std::string(700000, 'c'), kPastTime);
  zvtest::ScopedTmpfs Disk(Dest, "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
  int Code = 0;
  std::thread Run = SlowBackupUnderWay([](TBackupTaskData&) {}, Code);
  const bool Unmounted = zvtest::Run("umount -l " + ShellQuote(Dest)).exitCode == 0;
  Run.join();
  ASSERT_TRUE(Unmounted);
  EXPECT_EQ(Code, 5) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: The system cannot find the file specified"), 1u)
      << Output;
  EXPECT_EQ(CountErrors(Log, "Not enough free space"), 0u) << Output;
  EXPECT_EQ(CountErrors(Log, "full destination volume"), 0u) << Output;
}

// A disk with room for data but none for another file (out of inodes):
// the run that fills it stops at the first file it cannot create, with one
// line that names the cause; a run that cannot even make its destination
// folder names it too.
TEST_F(FailingRunTest, ADiskOutOfInodesStopsTheRunWithOneLineThatNamesTheCause) {
  FailingExt4 Disk(Dir / "disk.img", Dest, "-N 32");
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  for (int I = 0; I < 60; ++I)
    PutFile(Src + "/f" + std::to_string(I) + ".txt", "data\n", kPastTime);
  const std::string Task = WriteTask({});
  EXPECT_EQ(Backup(Task), 5) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: There is not enough space on the disk"), 1u)
      << Output;
  EXPECT_LE(CountErrors(Log, "Could not create file"), 1u) << Output;

  // The copies the stop cancelled gave their files back: the disk is
  // filled up again.
  zvtest::Run("i=0; while touch " + ShellQuote(Dest) + "/fill$i 2>/dev/null; do i=$((i+1)); done");
  fs::remove_all(Dir / "src");
  PutFile(Dir / "src/other/a.txt", "data\n", kPastTime);
  const std::string Other = zvapptest::WriteBackupTask(Dir / "other.buj", Dir / "src/other",
                                                       Dest + "/more/and/more", Dir / "task.log");
  EXPECT_EQ(Backup(Other), 2) << Output;
  EXPECT_NE(Log.find("(There is not enough space on the disk)"), std::string::npos) << Output;
}

// A disk that runs out of room: ext4 still counts the room of what waits in
// memory as free when it refuses a write, so the run asks again after a
// sync before it calls the volume full. The run does not end OK, no copy is
// left torn at its name, and no copy is named failed but for the disk's
// refusal. Copies side by side hold room of their own while they are at
// work: the room is judged when none holds any, so the run keeps every copy
// it finished and goes on until the next file does not fit (a file larger
// than the room is an error of its own; a write the disk refuses with less
// than a file's room left stops the run), whether it copies many files at
// once or one after the other, on ext4 or tmpfs.
TEST_F(FailingRunTest, ADiskThatRunsFullKeepsEveryFinishedCopy) {
  std::string Noise(1 << 20, '\0');
  uint32_t X = 777;
  for (char& C : Noise) C = static_cast<char>((X = X * 1103515245 + 12345) >> 16);
  for (int I = 0; I < 60; ++I) {
    Noise[0] = static_cast<char>(I);
    PutFile(Src + "/f" + std::to_string(I) + ".bin", Noise, kPastTime);
  }
  for (const bool Ext4 : {true, false}) {
    for (const bool OneAtATime : {false, true}) {
      // Named temporaries as on vfat, with copies one at a time.
      NamedTemporaries = OneAtATime;
      SCOPED_TRACE(std::string(Ext4 ? "ext4" : "tmpfs") +
                   (OneAtATime ? ", one copy at a time, named temporaries"
                               : ", copies side by side"));
      std::unique_ptr<FailingExt4> Image;
      std::unique_ptr<zvtest::ScopedTmpfs> Tmpfs;
      if (Ext4) {
        Image = std::make_unique<FailingExt4>(Dir / "disk.img", Dest);
        if (!Image->Why().empty()) GTEST_SKIP() << Image->Why();
      } else {
        if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
        Tmpfs = std::make_unique<zvtest::ScopedTmpfs>(Dest, "32m");
        if (!Tmpfs->Mounted()) GTEST_SKIP() << "no tmpfs here";
      }
      fs::remove_all(Dir / "home");
      const int Code = Backup(WriteTask([&](TBackupTaskData& T) {
        if (OneAtATime) T.MaxRate = 200000;
      }));
      EXPECT_TRUE(Code == 4 || Code == 5) << Output;
      EXPECT_LE(CountErrors(Log, "Error copying") + CountErrors(Log, "Could not write"), 1u)
          << Output;
      size_t Whole = 0;
      for (const auto& Item : fs::directory_iterator(Dest + "/docs")) {
        EXPECT_NE(Item.path().filename().string()[0], '.') << Item.path();
        EXPECT_EQ(Item.file_size(), Noise.size()) << Item.path();
        Whole += Item.file_size() == Noise.size();
      }
      EXPECT_LT(Whole, 60u) << Output;
      EXPECT_NE(Log.find(std::to_string(Whole) + " files copied"), std::string::npos)
          << Whole << "\n" << Output;
      // The next file did not fit: no more than a file's room is left, which
      // a copy must exceed.
      struct statvfs Room {};
      ASSERT_EQ(statvfs(Dest.c_str(), &Room), 0);
      EXPECT_LE(static_cast<int64_t>(Room.f_bavail) * static_cast<int64_t>(Room.f_frsize),
                static_cast<int64_t>(Noise.size()))
          << Whole << " copies\n" << Output;
    }
  }
}

// A file written to while a throttled run copies it. While it keeps
// changing, the run names it as changed while read (a warning) and leaves
// no copy that a later run takes for up to date; once it is quiet, the
// next run copies it whole. A file that is quiet again by the second read
// is copied whole by the same run.
TEST_F(FailingRunTest, AFileChangedWhileReadIsReadAgainOrLeftForTheNextRun) {
  for (const TStoreMethod& Method : kStoreMethods) {
    for (const bool KeepsChanging : {true, false}) {
      SCOPED_TRACE(std::string(Method.Name) +
                   (KeepsChanging ? ", keeps changing" : ", quiet again"));
      fs::remove_all(Dest);
      fs::remove_all(Dir / "home");
      const std::string Log0 = std::string(600000, 'x') + "\n";
      PutFile(Src + "/log.txt", Log0, kPastTime);
      const std::string Slow = WriteTask([&](TBackupTaskData& T) {
        Method.Adjust(T);
        T.MaxRate = 400;  // a second and a half a read
      });
      std::atomic<bool> Stop{false};
      int Code = 0;
      std::thread Run([&] {
        Code = Backup(Slow);
        Stop = true;
      });
      // The writer appends while the first read is under way, and on
      // through every read when it keeps changing.
      const std::string Copy = Dest + "/docs/log.txt" + Method.Suffix;
      const std::string Folder = fs::path(Copy).parent_path();
      for (int I = 0; I < 20000 && !CopyAtWork(Folder, "log.txt"); ++I) usleep(1000);
      const auto Started = std::chrono::steady_clock::now();
      for (int Line = 0; !Stop; ++Line) {
        const auto Writing = std::chrono::steady_clock::now() - Started;
        if (!KeepsChanging && Writing > std::chrono::milliseconds(200)) break;
        zvtest::Run("echo line " + std::to_string(Line) + " >> " + ShellQuote(Src + "/log.txt"));
        usleep(50000);
      }
      Run.join();
      const std::string Source = ReadFileBytes(Src + "/log.txt");
      if (KeepsChanging) {
        EXPECT_NE(Log.find("File changed while it was read"), std::string::npos) << Output;
        EXPECT_NE(Log.find("log.txt"), std::string::npos) << Output;
        // The next run, with the file quiet, copies it whole.
        EXPECT_EQ(Backup(WriteTask(Method.Adjust)), 0) << Output;
        EXPECT_EQ(StoredContent(Copy), Source) << Output;
      } else {
        EXPECT_EQ(Code, 0) << Output;
        EXPECT_EQ(Log.find("changed while it was read"), std::string::npos) << Output;
        EXPECT_EQ(StoredContent(Copy), Source) << Output;
      }
    }
  }
}

// Changes the time rule let pass: a file once dated 2035 by a wrong clock
// and then written again with a right one; a file appended to a second
// after its backup (within the tolerance of two seconds, so only its size
// tells). The next run copies each of them, whatever the method, into a
// folder or onto a server (where a packed copy's size is that of its packed
// form, so only the date from the future can tell).
TEST_F(FailingRunTest, ChangesCloseInTimeOrAfterAFutureDateAreCopied) {
  const int64_t Now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::unique_ptr<zvtest::FtpTestServer> Server = StartServer();
  if (!Server) std::cout << "pyftpdlib is missing: the FTP cases are left out\n";
  for (const bool OnServer : {false, true}) {
    if (OnServer && !Server) continue;
    for (const TStoreMethod& Method : kStoreMethods) {
      SCOPED_TRACE(std::string(Method.Name) + (OnServer ? " on a server" : ""));
      const std::string Backed = OnServer ? Server->Home() + "/bu/docs" : Dest + "/docs";
      const bool SizeTells = !OnServer || !*Method.Suffix;
      fs::remove_all(Backed);
      fs::remove_all(Dir / "src");
      PutFile(Src + "/future.txt", "written under a wrong clock\n", k2035);
      PutFile(Src + "/log.txt", "first line\n", Now - 100);
      const std::string Task = WriteTask([&](TBackupTaskData& T) {
        Method.Adjust(T);
        if (OnServer) ToServer(T, *Server);
      });
      ASSERT_EQ(Backup(Task), 0) << Output;
      PutFile(Src + "/future.txt", "written again, right clock\n", Now - 50);
      PutFile(Src + "/log.txt", "first line\nsecond line\n", Now - 99);
      ASSERT_EQ(Backup(Task), 0) << Output;
      const auto Copy = [&](const std::string& Name) {
        return StoredContent(Backed + "/" + Name + Method.Suffix);
      };
      EXPECT_EQ(Copy("future.txt"), "written again, right clock\n") << Output;
      if (SizeTells) {
        EXPECT_EQ(Copy("log.txt"), "first line\nsecond line\n") << Output;
      }
      // And then they are up to date: a third run copies nothing.
      ASSERT_EQ(Backup(Task), 0) << Output;
      EXPECT_EQ(Log.find("Copied: "), std::string::npos) << Output;
    }
  }
}

// A stop (SIGTERM) while the run waits for the lock of the task's archive
// state, which another run holds: a stopped run, exit 5, that counts no
// run and marks nothing backed up.
TEST_F(FailingRunTest, ASigtermDuringTheWaitForTheArchiveStateIsAStoppedRun) {
  PutFile(Src + "/a.txt", "a\n", kPastTime);
  const std::string Task = WriteTask([](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
  });
  const auto Count = [&] {
    return TUnicodeIniFile::CreateForRead(Task)->ReadInteger("Global", "BackupCount", -1);
  };
  const int Before = Count();
  std::string StateFile;
  {
    zvtest::ScopedEnv State("XDG_STATE_HOME", Dir / "home/.state");
    StateFile = TArchiveState::StateFileForTask(Task);
  }
  fs::create_directories(fs::path(StateFile).parent_path());
  TFsFd Holder;
  ASSERT_EQ(FsOpen(StateFile + ".lock", O_RDWR | O_CREAT, 0600, Holder), 0u);
  ASSERT_EQ(flock(Holder.Get(), LOCK_EX), 0);
  const std::string PidFile = Dir / "run.pid";
  int Code = -1;
  std::thread Run([&] {
    const std::string Command =
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
        " -force -prompt:quiet " + ShellQuote(Task);
    // A shell of its own, whose number the program takes over.
    Code = zvtest::Run("exec sh -c " + ShellQuote("echo $$ > " + ShellQuote(PidFile) + "; exec " + Command))
               .exitCode;
  });
  // Copied: the run is at its end, where it waits for the state (ten
  // seconds at most).
  for (int I = 0; I < 10000 && !fs::exists(Dest + "/docs/a.txt"); ++I) usleep(1000);
  usleep(1000000);
  const int Pid = atoi(ReadFileBytes(PidFile).c_str());
  ASSERT_GT(Pid, 0);
  kill(Pid, SIGTERM);
  Run.join();
  Log = ReadFileBytes(Dir / "task.log");
  EXPECT_EQ(Code, 5) << Log;
  EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Log;
  EXPECT_EQ(Count(), Before) << Log;
  // Marked as not backed up: the next run copies it again.
  flock(Holder.Get(), LOCK_UN);
  fs::remove_all(Dest);
  ASSERT_EQ(Backup(Task), 0) << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "a\n") << Output;
}

// One task file has one archive state however its path is spelled: an
// incremental run through "//" or a link copies nothing the state holds.
TEST_F(FailingRunTest, OneTaskUnderTwoSpellingsKeepsOneArchiveState) {
  PutFile(Src + "/a.txt", "a\n", kPastTime);
  const std::string Task =
      WriteTask([](TBackupTaskData& T) { ApplyBackupMode(T, bmIncremental); });
  ASSERT_EQ(Backup(Task), 0) << Output;
  fs::create_symlink("task.buj", Dir / "lnk.buj");
  for (const std::string& Spelling : {Dir.path() + "//task.buj", Dir / "lnk.buj"}) {
    SCOPED_TRACE(Spelling);
    ASSERT_EQ(Backup(Spelling), 0) << Output;
    EXPECT_EQ(Log.find("Copied: \"a.txt\""), std::string::npos) << "copied again\n" << Output;
  }
  // What changed since is copied, whichever spelling ran.
  PutFile(Src + "/a.txt", "a, changed\n", kPastTime + 100);
  ASSERT_EQ(Backup(Dir / "lnk.buj"), 0) << Output;
  EXPECT_NE(Log.find("Copied: \"a.txt\""), std::string::npos) << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "a, changed\n") << Output;
}

}  // namespace
