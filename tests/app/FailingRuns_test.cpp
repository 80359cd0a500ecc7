// Runs that fail, or find nothing new, through the real program: they keep
// the previous backup as it was and say what went wrong in this system's
// own words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessZembra.h"
#include "platform/MountRecord.h"
#include "support/FtpTestServer.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kPastTime = 1700000000;
constexpr int64_t k2040 = 2208988800;
constexpr int64_t k2041 = 2240524800;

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
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") + " " +
        Switches + " " + ShellQuote(TaskFile));
    Log = ReadFileBytes(Dir / "task.log");
    Output = R.out + Log;
    return R.exitCode;
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/docs";
  const std::string Dest = Dir / "dest";
  std::string Output;
  std::string Log;  // the run's task log
};

// Sends the task's backup to folder "bu" of Server.
void ToServer(TBackupTaskData& T, const zvtest::FtpTestServer& Server) {
  zvapptest::SendToLocalServer(T, Server.Port(), Server.User(), Server.Password(), "bu");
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
  // Error lines of the log that hold What.
  const auto Count = [](const std::string& Text, const std::string& What) {
    size_t N = 0;
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
      N += Line.find("***") != std::string::npos && Line.find(What) != std::string::npos;
    return N;
  };
  const auto ExpectOneClearError = [&](const std::string& Stop, const std::string& Reason,
                                       const std::string& PerFile) {
    EXPECT_EQ(Count(Log, Stop), 1u) << Output;
    EXPECT_NE(Log.find(Stop + Reason), std::string::npos) << Output;
    EXPECT_LE(Count(Log, PerFile), 1u) << Output;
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
    const std::string Loc = Dir / "loc";
    zvtest::ScopedTmpfs Disk(Loc, "1m");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    for (int I = 0; I < 50; ++I) PutFile(Loc + "/old" + std::to_string(I) + ".txt", "old\n", kPastTime);
    ASSERT_EQ(zvtest::Run("mount -o remount,ro " + ShellQuote(Loc)).exitCode, 0);
    TCleanupTask Clean;
    ResetCleanupTask(Clean);
    Clean.Directory = Loc;
    Clean.AgeMode = kCleanAgeAll;
    Clean.ProtMode = 2;
    Clean.TaskLogName = Dir / "task.log";
    std::string Message;
    ASSERT_TRUE(WriteCleanupTaskFile(Dir / "clean.cuj", Clean, Message)) << Message;
    EXPECT_NE(Backup(Dir / "clean.cuj", "-clean -force -prompt:quiet"), 0) << Output;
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

// A pyftpdlib server out of room for a file named "big...": it refuses its
// upload with the reply of the configuration ("452 ..." or "552 ...").
constexpr const char* kFullServer = R"PY(
import json, logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")
class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if "big" in file:
            self.respond(cfg["reply"])
            return
        return FTPHandler.ftp_STOR(self, file, mode)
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
  for (const char* Reply : {"452 Insufficient storage space.", "552 Exceeded storage allocation."}) {
    SCOPED_TRACE(Reply);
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
    const std::string Task = WriteTask(
        [&](TBackupTaskData& T) { zvapptest::SendToLocalServer(T, Port, "zv", "pw", "bu"); });
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_NE(Backup(Task), 0) << Output;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20)) << Output;
    EXPECT_NE(Log.find("The FTP server is full"), std::string::npos) << Output;
    EXPECT_NE(Log.find(Reply), std::string::npos) << Output;
    EXPECT_NE(Log.find("full destination volume"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("ime out"), std::string::npos) << Output;
  }
}

}  // namespace
