// Leftovers of killed runs at the destination: removed by the next run that
// walks the folder, while a living write and the user's own files stay.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "engine/ZipWrite.h"
#include "platform/TempFiles.h"
#include "tasks/backup/RunFixture.h"

namespace {

using namespace zvrun;

class RunWalkSweepTest : public TRunFixture {
protected:
  // Runs Write in a child process, which is killed with SIGKILL once Write
  // has returned: whatever it left open stays as a killed run leaves it.
  // The child has no threads: Write must not need any.
  void KilledWriter(const std::function<bool()>& Write) {
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      if (!Write()) _exit(1);
      (void)!write(Ready[1], "x", 1);
      pause();
      _exit(0);
    }
    close(Ready[1]);
    char Byte = 0;
    EXPECT_EQ(read(Ready[0], &Byte, 1), 1);
    close(Ready[0]);
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
  }

  // The program itself runs the task, as a timer starts it: no display, a
  // home of its own; what it prints goes to Dir/program.out.
  // Before: a program that runs it (its full path first), if any.
  pid_t StartProgram(const std::string& TaskFile, std::vector<std::string> Before = {}) {
    const std::string Home = Dir / "home";
    fs::create_directories(Home);
    std::vector<std::string> Args = std::move(Before);
    for (const std::string& Arg :
         {std::string(ZV_BIN_DIR "/zembra"), "-ini:" + Home + "/zv.ini", std::string("-force"),
          TaskFile})
      Args.push_back(Arg);
    std::vector<std::string> Env = {"PATH=/usr/bin:/bin",
                                          "HOME=" + Home,
                                          "XDG_CONFIG_HOME=" + Home + "/.config",
                                          // The fixture's state: its key proves
                                          // what the program leaves.
                                          "XDG_STATE_HOME=" + Dir / "state",
                                          "XDG_DATA_HOME=" + Home + "/.local/share",
                                          "ZEMBRA_POWER_DRY_RUN=1"};
    if (NamedTemporaries) Env.push_back("ZEMBRA_NO_UNNAMED_TEMPORARIES=1");
    std::vector<char*> Argv, Envp;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    for (const std::string& E : Env) Envp.push_back(const_cast<char*>(E.c_str()));
    Argv.push_back(nullptr);
    Envp.push_back(nullptr);
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
    const std::string Out = Dir / "program.out";
    posix_spawn_file_actions_addopen(&Files, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&Files, 1, 2);
    pid_t Pid = -1;
    EXPECT_EQ(posix_spawn(&Pid, Argv[0], &Files, nullptr, Argv.data(), Envp.data()), 0);
    posix_spawn_file_actions_destroy(&Files);
    return Pid;
  }

  // The exit code of the program, -1 when it did not end by itself.
  static int WaitProgram(pid_t Pid) {
    int Status = 0;
    if (Pid <= 0 || waitpid(Pid, &Status, 0) != Pid) return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  static void KillProgram(pid_t Pid) {
    if (Pid <= 0) return;
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }

  std::string ProgramOutput() { return ReadFileBytes(Dir / "program.out") + LogText(); }

  // A task of one archive of a fixed name.
  static void ArchiveOfFixedName(TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "Backup";
  }
  // The archive a run wrote below Root; empty when there is none.
  static std::string ArchiveBelow(const std::string& Root) {
    std::string Archive;
    for (const std::string& File : FilesBelow(Root))
      if (File.ends_with(".zip")) Archive = Root + "/" + File;
    return Archive;
  }

  // Polls until Ready says yes, or the program ended, or a minute passed.
  static bool AwaitWhileRunning(pid_t Pid, const std::function<bool()>& Ready) {
    for (int I = 0; I < 60000; ++I) {
      if (Ready()) return true;
      if (waitpid(Pid, nullptr, WNOHANG) != 0) return false;
      usleep(1000);
    }
    return false;
  }

  static std::string Generated(size_t Size, uint64_t Seed) {
    std::string Bytes(Size, '\0');
    for (size_t I = 0; I + 8 <= Size; I += 8) {
      Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
      std::memcpy(&Bytes[I], &Seed, 8);
    }
    return Bytes;
  }

  static std::vector<std::string> HiddenTempsIn(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Item : fs::directory_iterator(Folder)) {
      const std::string Name = Item.path().filename();
      if (IsHiddenTempName(Name)) Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  // The programs started make their temporaries as on a file system
  // without unnamed files (vfat, exFAT, NFS, CIFS).
  bool NamedTemporaries = false;
};

// Only what carries the proof of this account's program is swept. Files of
// the same form without it are the user's: backed up, and kept at the
// destination whether or not the source still has them (no synchronisation
// here); so is a leftover made under another account's key.
TEST_F(RunWalkSweepTest, LeftoversOfKilledCopiesGoAndLivingWritesAndUsersFilesStay) {
  MakeTree();
  const std::vector<std::string> UsersInSource = {".notes.0123456789ab.tmp",
                                                  ".old.abcdefabcdef.tmp",
                                                  ".report.0123456789ab.tmp"};
  for (const std::string& Name : UsersInSource) PutFile(Src + "/sub/" + Name, "user " + Name, kBaseTime);
  std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; }, 3);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  const std::string Mirror = Dest;
  ASSERT_TRUE(fs::exists(Mirror + "/sub/c.txt")) << LogText();
  for (const std::string& Name : UsersInSource)
    ASSERT_EQ(ReadFileBytes(Mirror + "/sub/" + Name), "user " + Name) << LogText();
  fs::remove(Src + "/sub/.old.abcdefabcdef.tmp");

  // Two killed copies, one by hand and one left by a writer process; a
  // living write of another run; a file of that form but not hidden; the
  // user's own files of that form at the destination; a leftover of
  // another account's run.
  const std::string Killed = TempFileName(".a.txt", 0xbeef);
  PutFile(Mirror + "/" + Killed, std::string(5000, 'x'), kBaseTime);
  KilledWriter([&] {
    TFsFd Fd;
    std::string Path;
    return TempCreateLocked(Mirror + "/sub", ".c.txt", O_WRONLY, 0600, Fd, Path) == 0;
  });
  TFsFd Living;
  std::string LivingPath;
  ASSERT_EQ(TempCreateLocked(Mirror + "/sub/deeper", ".d.txt", O_WRONLY, 0600, Living, LivingPath),
            0u);
  PutFile(Mirror + "/b.dat.0123456789ab.tmp", "not hidden", kBaseTime);
  const std::vector<std::string> UsersAtDest = {".mine.fedcba987654.tmp", ".draft.00000000abcd.tmp"};
  for (const std::string& Name : UsersAtDest) PutFile(Mirror + "/" + Name, "user " + Name, kBaseTime);
  const std::string Others = [&] {
    const zvtest::ScopedEnv Elsewhere{"XDG_STATE_HOME", Dir / "other account"};
    return TempFileName(".a.txt", 0xbeef);
  }();
  PutFile(Mirror + "/" + Others, "another account's", kBaseTime);
  ASSERT_EQ(HiddenTempsIn(Mirror + "/sub").size(), 1u);

  EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_TRUE(HiddenTempsIn(Mirror).empty());
  EXPECT_TRUE(HiddenTempsIn(Mirror + "/sub").empty());
  EXPECT_FALSE(fs::exists(Mirror + "/" + Killed));
  for (const std::string& Name : UsersInSource)
    EXPECT_EQ(ReadFileBytes(Mirror + "/sub/" + Name), "user " + Name);
  for (const std::string& Name : UsersAtDest)
    EXPECT_EQ(ReadFileBytes(Mirror + "/" + Name), "user " + Name);
  EXPECT_EQ(ReadFileBytes(Mirror + "/" + Others), "another account's");
  EXPECT_TRUE(fs::exists(LivingPath));
  EXPECT_TRUE(fs::exists(Mirror + "/b.dat.0123456789ab.tmp"));
  EXPECT_NE(LogText().find("Temporary file of an interrupted run was deleted: \"" + Mirror + "/" +
                           Killed + "\""),
            std::string::npos)
      << LogText();
  for (const std::string& Name : UsersAtDest)
    EXPECT_EQ(LogText().find(Name + "\""), std::string::npos) << LogText();
}

TEST_F(RunWalkSweepTest, LeftoversOfAKilledZipWriterGo) {
  MakeTree();
  for (int Method : {4, 6}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    fs::remove_all(Dest);
    std::string TaskFile =
        WriteTask({Src}, Dest, [Method](TBackupTaskData& T) { T.DestMode = Method; });
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    // Where the run's archive lies, a killed writer leaves its hidden file.
    std::string Folder;
    for (const auto& Item : fs::recursive_directory_iterator(Dest)) {
      if (Item.path().extension() == ".zip") Folder = Item.path().parent_path();
    }
    ASSERT_FALSE(Folder.empty());
    KilledWriter([&] {
      try {
        // The writer reserves its hidden name as it comes into being.
        static std::unique_ptr<TZipWrite> Zip;
        Zip = std::make_unique<TZipWrite>(Folder + "/Backup.tmp.zip", Src, 0, std::string(), 0,
                                          65536);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
    ASSERT_EQ(HiddenTempsIn(Folder).size(), 1u);
    EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_TRUE(HiddenTempsIn(Folder).empty());
  }
}

// The program killed in the middle of writing a newer version over an older
// one: the older one stays as it was, and the next run removes what the
// killed one left and brings the newer version.
TEST_F(RunWalkSweepTest, AProgramKilledInTheMiddleOfACopyKeepsThePreviousVersion) {
  ASSERT_EQ(access(ZV_BIN_DIR "/zembra", X_OK), 0);
  const std::string Old = Generated(16 << 20, 1), New = Generated(16 << 20, 2);
  PutFile(Src + "/big.bin", Old, kBaseTime);
  auto Adjust = [](int Rate) {
    return [Rate](TBackupTaskData& T) {
      T.DestMode = 2;
      T.MaxRate = Rate;
      T.TaskBufferSize = 0x40000;
    };
  };
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust(0))), kExitOK) << LogText();
  ASSERT_TRUE(ReadFileBytes(Dest + "/big.bin") == Old);
  const int64_t OldTime = Mtime(Dest + "/big.bin");
  PutFile(Src + "/big.bin", New, kBaseTime + 1000);

  // At 512 kB/s the new version takes half a minute: the kill comes as soon
  // as its first block is in the temporary file. The copy writes under a
  // hidden name as on a file system without unnamed files (an unnamed
  // output leaves nothing to find or sweep).
  NamedTemporaries = true;
  const pid_t Program = StartProgram(WriteTask({Src}, Dest, Adjust(512)));
  std::string Temp;
  const bool Writing = AwaitWhileRunning(Program, [&] {
    for (const std::string& Name : HiddenTempsIn(Dest)) {
      std::error_code Error;
      if (fs::file_size(Dest + "/" + Name, Error) > 0 && !Error) Temp = Name;
    }
    return !Temp.empty();
  });
  KillProgram(Program);
  ASSERT_TRUE(Writing) << ProgramOutput();
  const uintmax_t Written = fs::file_size(Dest + "/" + Temp);
  EXPECT_GT(Written, 0u);
  EXPECT_LT(Written, New.size());
  EXPECT_TRUE(ReadFileBytes(Dest + "/big.bin") == Old);
  EXPECT_EQ(Mtime(Dest + "/big.bin"), OldTime);

  fs::remove(TaskLog);
  EXPECT_EQ(WaitProgram(StartProgram(WriteTask({Src}, Dest, Adjust(0), 3))), kExitOK)
      << ProgramOutput();
  EXPECT_TRUE(HiddenTempsIn(Dest).empty());
  EXPECT_TRUE(ReadFileBytes(Dest + "/big.bin") == New);
  EXPECT_NE(LogText().find("Temporary file of an interrupted run was deleted: \"" + Dest + "/" +
                           Temp + "\""),
            std::string::npos)
      << LogText();
}

// pyftpdlib that kills a client: the file "kill" names its process and a
// count N ("PID N"), and the client dies with SIGKILL when the server meets
// its N-th command that changes a file, just before the server carries the
// command out (as if the client had died right after sending it).
constexpr const char* kKillingServerScript = R"PY(
import json, logging, os, signal, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")
seen = {"pid": 0, "count": 0}

class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if cmd in ("STOR", "APPE", "DELE", "RNFR", "RNTO", "MFMT", "SITE"):
            try:
                pid, at = (int(x) for x in open(cfg["kill"]).read().split())
            except (OSError, ValueError):
                pid, at = 0, 0
            if pid != seen["pid"]:
                seen["pid"], seen["count"] = pid, 0
            seen["count"] += 1
            if pid > 0 and seen["count"] == at:
                os.kill(pid, signal.SIGKILL)
        return FTPHandler.pre_process_command(self, line, cmd, arg)

Handler.authorizer = auth
Handler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

// The program killed at each step of an upload to a server, of a file with
// a user's "a.txt.tmp" beside it: that file is never touched, "a.txt" holds
// its old or its new version whole, and the next run leaves the new version
// and none of the program's hidden names.
TEST_F(RunWalkSweepTest, AProgramKilledAtAnyStepOfAnUploadLeavesEveryNameOnTheServerWhole) {
  ASSERT_EQ(access(ZV_BIN_DIR "/zembra", X_OK), 0);
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is not installed";
  struct TKillingServer {
    TempDir Dir;
    uint16_t FPort = 0;
    std::string Error;
    zvtest::ServerProcess Process;
    uint16_t Port() const { return FPort; }
    std::string User() const { return "zvtester"; }
    std::string Password() const { return "Pw-5d3e"; }
  } Server;
  const std::string Home = Server.Dir / "home";
  const std::string KillFile = Server.Dir / "kill";
  fs::create_directories(Home + "/bu");
  WriteFileBytes(KillFile, "0 0");
  ASSERT_TRUE(zvtest::StartPythonServer(
      Server.Process, Server.Dir,
      "{\"user\": \"zvtester\", \"password\": \"Pw-5d3e\", \"home\": \"" + Home +
          "\", \"kill\": \"" + KillFile + "\"}",
      kKillingServerScript, "killing server", Server.FPort, Server.Error))
      << Server.Error;
  const std::string Remote = Home + "/bu";
  PutFile(Src + "/a.txt", "version 0", kBaseTime);
  PutFile(Src + "/a.txt.tmp", "the neighbour", kBaseTime);
  const std::string Task = WriteTask({Src}, std::string(), [&](TBackupTaskData& T) {
    T.DestMode = 2;
    SendToServer(T, Server, "/bu");
    // Any other time on either side is a reason to copy: a kill after the
    // upload leaves the server's time of the upload.
    T.CompareMode = 1;
  });
  ASSERT_EQ(WaitProgram(StartProgram(Task)), kExitOK) << ProgramOutput();
  const std::set<std::string> Names = {"a.txt", "a.txt.tmp"};
  ASSERT_EQ(FilesBelow(Remote), Names) << ProgramOutput();

  bool RanThrough = false;
  for (int Kill = 1; Kill <= 20 && !RanThrough; ++Kill) {
    SCOPED_TRACE("killed at change " + std::to_string(Kill));
    const std::string Old = ReadFileBytes(Remote + "/a.txt");
    const std::string New = "version " + std::to_string(Kill);
    PutFile(Src + "/a.txt", New, kBaseTime + 100 * Kill);
    fs::remove(TaskLog);
    const pid_t Pid = StartProgram(Task);
    WriteFileBytes(KillFile, std::to_string(Pid) + " " + std::to_string(Kill));
    RanThrough = WaitProgram(Pid) == kExitOK;
    EXPECT_EQ(ReadFileBytes(Remote + "/a.txt.tmp"), "the neighbour");
    const std::string Now = ReadFileBytes(Remote + "/a.txt");
    EXPECT_TRUE(Now == Old || Now == New) << "\"" << Now << "\"";

    WriteFileBytes(KillFile, "0 0");
    fs::remove(TaskLog);
    EXPECT_EQ(WaitProgram(StartProgram(Task)), kExitOK) << ProgramOutput();
    EXPECT_EQ(ReadFileBytes(Remote + "/a.txt"), New);
    EXPECT_EQ(ReadFileBytes(Remote + "/a.txt.tmp"), "the neighbour");
    EXPECT_EQ(FilesBelow(Remote), Names) << ProgramOutput();
  }
  EXPECT_TRUE(RanThrough) << "the run never got past its uploads";
}

// The same for the run's zip archive: the program is killed while the new
// archive is half written, and the previous archive stays as it was. The
// test holds a lease on each source file: the program's open of one blocks
// until the test lets it go, so the kill comes while the program waits for
// a source with the new archive begun, whatever the order of the files.
TEST_F(RunWalkSweepTest, AProgramKilledWhileWritingAnArchiveKeepsThePreviousOne) {
  ASSERT_EQ(access(ZV_BIN_DIR "/zembra", X_OK), 0);
  const std::vector<std::string> Names = {"a.bin", "b.bin", "c.bin", "d.bin"};
  for (size_t I = 0; I < Names.size(); ++I)
    PutFile(Src + "/" + Names[I], Generated(1 << 20, I + 1), kBaseTime);
  const auto Adjust = ArchiveOfFixedName;
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust)), kExitOK) << LogText();
  const std::string Archive = ArchiveBelow(Dest);
  ASSERT_FALSE(Archive.empty()) << LogText();
  const std::string Folder = fs::path(Archive).parent_path();
  const std::string Old = ReadFileBytes(Archive);
  for (size_t I = 0; I < Names.size(); ++I)
    PutFile(Src + "/" + Names[I], Generated(1 << 20, I + 10), kBaseTime + 1000);

  // A lease broken while the archive has not begun is let go at once.
  struct sigaction Ignore = {}, Before = {};
  Ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &Ignore, &Before);
  std::vector<int> Leases;
  for (const std::string& Name : Names) {
    const int Fd = open((Src + "/" + Name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(fcntl(Fd, F_SETLEASE, F_WRLCK), 0) << strerror(errno);
    Leases.push_back(Fd);
  }
  const pid_t Program = StartProgram(WriteTask({Src}, Dest, Adjust));
  std::string Temp;
  const bool Waiting = AwaitWhileRunning(Program, [&] {
    for (int& Fd : Leases) {
      if (Fd < 0 || fcntl(Fd, F_GETLEASE) == F_WRLCK) continue;
      for (const std::string& Name : HiddenTempsIn(Folder)) {
        std::error_code Error;
        if (fs::file_size(Folder + "/" + Name, Error) > 0 && !Error) Temp = Name;
      }
      if (!Temp.empty()) return true;
      close(Fd);
      Fd = -1;
    }
    return false;
  });
  KillProgram(Program);
  for (const int Fd : Leases)
    if (Fd >= 0) close(Fd);
  sigaction(SIGIO, &Before, nullptr);
  ASSERT_TRUE(Waiting) << ProgramOutput();
  EXPECT_TRUE(fs::exists(Folder + "/" + Temp));
  EXPECT_TRUE(ReadFileBytes(Archive) == Old);

  fs::remove(TaskLog);
  EXPECT_EQ(WaitProgram(StartProgram(WriteTask({Src}, Dest, Adjust, 3))), kExitOK)
      << ProgramOutput();
  EXPECT_TRUE(HiddenTempsIn(Folder).empty());
  EXPECT_FALSE(ReadFileBytes(Archive) == Old);
  if (zvtest::HaveTool("unzip")) {
    const zvtest::CommandResult Listed = zvtest::Run("unzip -tq " + zvtest::ShellQuote(Archive));
    EXPECT_EQ(Listed.exitCode, 0) << Listed.out;
  }
  EXPECT_NE(LogText().find("Temporary file of an interrupted run was deleted: \"" + Folder +
                           "/" + Temp + "\""),
            std::string::npos)
      << LogText();
}

// A copy replaced with a security copy of its old version, the program
// killed before each rename, link or removal in turn: the file's name in
// the backup holds its old or its new version at every moment, and the
// next run leaves the new version at the name, the old one as its copy and
// nothing hidden.
TEST_F(RunWalkSweepTest, AProgramKilledWhileKeepingASecurityCopyNeverLosesTheFilesName) {
  ASSERT_EQ(access(ZV_BIN_DIR "/zembra", X_OK), 0);
  if (!zvtest::HaveTool("strace")) GTEST_SKIP() << "strace missing";
  const auto Adjust = [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.KeepBak = true;
    T.BakSec.DirMode = sdNone;
    T.BakSec.FileSuffix = "#";
    T.BakSec.MaxHist = 3;
    T.BakSec.MinHist = 1;
    T.BakSec.AgeInWeeks = 0;
  };
  PutFile(Src + "/a.txt", "version 0", kBaseTime);
  const std::string Task = WriteTask({Src}, Dest, Adjust);
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  const std::string Copy = Dest + "/a.txt";
  ASSERT_EQ(ReadFileBytes(Copy), "version 0") << LogText();
  bool RanThrough = false;
  for (int Kill = 1; Kill <= 40 && !RanThrough; ++Kill) {
    SCOPED_TRACE("killed at step " + std::to_string(Kill));
    const std::string Old = ReadFileBytes(Copy);
    const std::string New = "version " + std::to_string(Kill);
    PutFile(Src + "/a.txt", New, kBaseTime + 100 * Kill);
    const std::string Steps = "rename,renameat,renameat2,link,linkat,unlink,unlinkat";
    const int Code = WaitProgram(StartProgram(
        Task, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + Steps, "-e",
               "inject=" + Steps + ":signal=SIGKILL:when=" + std::to_string(Kill)}));
    RanThrough = Code == kExitOK;
    ASSERT_TRUE(fs::exists(Copy)) << "the file's name is missing from the backup";
    EXPECT_TRUE(ReadFileBytes(Copy) == Old || ReadFileBytes(Copy) == New) << ReadFileBytes(Copy);
    fs::remove(TaskLog);
    ASSERT_EQ(WaitProgram(StartProgram(Task)), kExitOK) << ProgramOutput();
    EXPECT_EQ(ReadFileBytes(Copy), New) << ProgramOutput();
    bool Kept = false;
    for (const std::string& File : FilesBelow(Dest)) {
      EXPECT_NE(fs::path(File).filename().string().front(), '.') << File;
      Kept |= File != "a.txt" && ReadFileBytes(Dest + "/" + File) == Old;
    }
    EXPECT_TRUE(Kept || Old == New) << "the old version has no security copy";
  }
  EXPECT_TRUE(RanThrough) << "the run never got past its renames";
}

// The program killed before each rename, link or removal of its run in turn
// while it replaces its archive, and then run again. A single archive and
// its numbered security copy: the name holds a whole archive, old or new,
// at every moment, and the copy never takes its place. A split set: its
// parts are renamed one by one, so a kill between two leaves the record of
// the replacement, and the next run finishes it. After the next run there
// is a whole archive at the name and nothing hidden beside it.
TEST_F(RunWalkSweepTest, AProgramKilledAtAnyStepOfReplacingItsArchiveKeepsAWholeArchive) {
  ASSERT_EQ(access(ZV_BIN_DIR "/zembra", X_OK), 0);
  if (!zvtest::HaveTool("strace")) GTEST_SKIP() << "strace missing";
  if (!zvtest::HaveTool("7z")) GTEST_SKIP() << "7z missing";
  struct TCase {
    const char* Name;
    int64_t MaxZipSize;
    bool KeepCopy;
  } const Cases[] = {
      {"one archive", 0, false},
      {"one archive and its security copy", 0, true},
      {"a split set and its security copy", 65536, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const auto Adjust = [&](TBackupTaskData& T) {
      ArchiveOfFixedName(T);
      T.MaxZipSize = Case.MaxZipSize;
      T.KeepBak = Case.KeepCopy;
      T.BakSec.DirMode = sdNone;
      T.BakSec.FileSuffix = "#";
      T.BakSec.MaxHist = 2;
      T.BakSec.MinHist = 1;
      T.BakSec.AgeInWeeks = 0;
    };
    // Incompressible, so a split set has several parts.
    PutFile(Src + "/a.bin", Generated(Case.MaxZipSize ? 200000 : 1000, 1), kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust)), kExitOK) << LogText();
    const std::string Archive = ArchiveBelow(Dest);
    ASSERT_FALSE(Archive.empty()) << LogText();
    const std::string Folder = fs::path(Archive).parent_path();
    const auto Hidden = [&] {
      std::vector<std::string> Names;
      for (const auto& Item : fs::directory_iterator(Folder)) {
        const std::string Name = Item.path().filename();
        if (Name.front() == '.') Names.push_back(Name);
      }
      return Names;
    };
    const auto Whole = [&](const std::string& Path) {
      const zvtest::CommandResult Tested = zvtest::Run("7z t " + zvtest::ShellQuote(Path));
      return Tested.exitCode == 0;
    };
    bool RanThrough = false;
    for (int Kill = 1; Kill <= 80 && !RanThrough; ++Kill) {
      SCOPED_TRACE("killed at step " + std::to_string(Kill));
      PutFile(Src + "/a.bin", Generated(Case.MaxZipSize ? 200000 : 1000, Kill + 1),
              kBaseTime + 100 * Kill);
      const std::string Task = WriteTask({Src}, Dest, Adjust);
      const std::string Steps = "rename,renameat,renameat2,link,linkat,unlink,unlinkat";
      const int Code = WaitProgram(StartProgram(
          Task, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + Steps, "-e",
                 "inject=" + Steps + ":signal=SIGKILL:when=" + std::to_string(Kill)}));
      RanThrough = Code == kExitOK;
      bool Recorded = false;
      for (const std::string& Name : Hidden()) Recorded |= IsSetJournalName(Name);
      if (Case.MaxZipSize == 0 || !Recorded) {
        EXPECT_TRUE(Whole(Archive)) << "no whole archive at its name";
      }
      fs::remove(TaskLog);
      ASSERT_EQ(WaitProgram(StartProgram(Task)), kExitOK) << ProgramOutput();
      EXPECT_TRUE(Hidden().empty()) << Hidden().front();
      EXPECT_TRUE(Whole(Archive)) << ProgramOutput();
      if (Case.KeepCopy) {
        EXPECT_TRUE(Whole(Folder + "/Backup.01.zip")) << ProgramOutput();
      }
      for (const std::string& File : FilesBelow(Dest))
        EXPECT_EQ(File.find("recovered"), std::string::npos) << File;
    }
    EXPECT_TRUE(RanThrough) << "the run never got past its renames";
  }
}

}  // namespace
