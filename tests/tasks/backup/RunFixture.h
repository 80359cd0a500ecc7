#pragma once
// What the tests of whole backup runs share: a task file written by the
// task-file writer, a host without a display, a fixture tree, the log.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/SettingsLocations.h"
#include "engine/AesLib.h"
#include "engine/RestoreWorkers.h"
#include "platform/CopyKeys.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace zvrun {

// A run's outcome brought to Status through the event that makes it.
inline void PutStatus(TRunOutcome& Outcome, TBuStatus Status) {
  switch (Status) {
    case bsOK: Outcome.Start(); break;
    case bsCanceled: Outcome.Cancel(false); break;
    case bsCancelAll: Outcome.Cancel(true); break;
    case bsFull: Outcome.MediumFull(); break;
    case bsBroken: Outcome.ConnectionLost(); break;
  }
}

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// Whole seconds, so that every file system and every time format in between
// keeps them exactly.
constexpr int64_t kBaseTime = 1700000000;

inline void SetMtime(const std::string& Path, int64_t UnixSeconds) {
  struct timespec Times[2] = {{UnixSeconds, 0}, {UnixSeconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0) << Path;
}

inline int64_t Mtime(const std::string& Path) {
  struct stat St {};
  if (stat(Path.c_str(), &St) != 0) return -1;
  return St.st_mtim.tv_sec * 1000000000LL + St.st_mtim.tv_nsec;
}

// Writes a file with its modification time.
inline void PutFile(const std::string& Path, const std::string& Content, int64_t UnixSeconds) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  SetMtime(Path, UnixSeconds);
}

// Relative paths of the files below Root, without the time-stamp file and
// the records of the disks mounted inside the sources and of the keys that
// prove the copies.
inline std::set<std::string> FilesBelow(const std::string& Root) {
  std::set<std::string> Files;
  if (!fs::exists(Root)) return Files;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (!Item.is_regular_file()) continue;
    std::string Rel = fs::relative(Item.path(), Root);
    if (Rel != kTimeStampFileName && Rel != kMountRecordName && Rel != kCopyKeyRecordName)
      Files.insert(Rel);
  }
  return Files;
}

inline std::string DoubleBytes(double Value) {
  uint64_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof Bits);
  std::string Bytes;
  for (int I = 0; I < 8; ++I) Bytes.push_back(static_cast<char>(Bits >> (8 * I)));
  return Bytes;
}

// The time in a destination's time-stamp file; NaN when there is none.
inline double StampOf(const std::string& Folder) {
  std::string Bytes = ReadFileBytes(Folder + "/" + kTimeStampFileName);
  if (Bytes.size() != 8) return std::nan("");
  uint64_t Bits = 0;
  for (int I = 0; I < 8; ++I) Bits |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[I])) << (8 * I);
  double Value = 0;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

// The local date DaysAgo days before today, as dated folders and suffixes
// write it.
inline std::string LocalDateText(int DaysAgo = 0) {
  const time_t When = time(nullptr) - static_cast<time_t>(DaysAgo) * 86400;
  struct tm Tm {};
  localtime_r(&When, &Tm);
  char Text[16];
  strftime(Text, sizeof Text, "%Y-%m-%d", &Tm);
  return Text;
}

inline std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  for (size_t P = Text.find(From); P != std::string::npos; P = Text.find(From, P + To.size()))
    Text.replace(P, From.size(), To);
  return Text;
}

// A destination path pattern with {M} (the source's folder below the
// destination, drive folder first), {Drv} (that drive folder), {R} (the rest
// of {M}) and {today} filled in.
inline std::string FillDestPattern(std::string Text, const std::string& M) {
  const std::string Drv = M.substr(0, M.find('/'));
  Text = Replaced(Text, "{M}", M);
  Text = Replaced(Text, "{Drv}", Drv);
  Text = Replaced(Text, "{R}", M.substr(Drv.size() + 1));
  return Replaced(Text, "{today}", LocalDateText());
}

// Copy, a file stored in the given form (encrypted with Password unless it
// is empty), holds Original: read by the standard tools where they know the
// form, and always by our own reader, which also checks the key.
inline void ExpectStoredCopyHolds(const std::string& Copy, const std::string& Original,
                                  bool Compress, bool AsZip, const std::string& Password) {
  const bool Encrypt = !Password.empty();
  if (!Compress && !Encrypt) {
    EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(Original));
  }
  if (Compress && !AsZip && !Encrypt && zvtest::HaveTool("gzip")) {
    const zvtest::CommandResult Unpacked = zvtest::Run("gzip -dc " + zvtest::ShellQuote(Copy));
    EXPECT_EQ(Unpacked.exitCode, 0);
    EXPECT_EQ(Unpacked.out, ReadFileBytes(Original));
  }
  if (AsZip && !Encrypt && zvtest::HaveTool("unzip")) {
    EXPECT_EQ(zvtest::Run("unzip -tq " + zvtest::ShellQuote(Copy)).exitCode, 0);
    EXPECT_EQ(zvtest::Run("unzip -p " + zvtest::ShellQuote(Copy)).out, ReadFileBytes(Original));
  }
  std::unique_ptr<TEncryption> Key;
  if (Encrypt) Key = std::make_unique<TEncryption>(Password, 3, 0);
  TCompareThread Compare(Copy, Original, Key.get(), Compress && !AsZip, AsZip, false, 0);
  Compare.WaitFor();
  EXPECT_EQ(Compare.ErrorCode(), 0u);
}

// Sends the task's backup to Server, an FTP server on this machine, into its
// folder Directory.
template <typename TServer>
void SendToServer(TBackupTaskData& T, const TServer& Server, const std::string& Directory) {
  T.BuFtp = true;
  T.FtpPar.Host = "127.0.0.1";
  T.FtpPar.Port = Server.Port();
  T.FtpPar.Username = Server.User();
  T.FtpPar.Password = Server.Password();
  T.FtpPar.Directory = Directory;
  T.FtpPar.ConnTimeout = 5000;
  T.FtpPar.ResponseTimeOut = 5000;
}

// A server on this machine whose folder "bu" takes a backup (Backup receives
// its path on disk), or none when pyftpdlib is missing.
inline std::unique_ptr<zvtest::FtpTestServer> BackupServer(std::string& Backup) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0) return nullptr;
  auto Server = std::make_unique<zvtest::FtpTestServer>();
  Backup = Server->Home() + "/bu";
  fs::create_directories(Backup);
  return Server;
}

// A progress display that records the end state and lets a test act at a
// chosen moment of the run.
class TTestProgress : public IProgressSink {
public:
  int ShowStatus(TResultStatus Mode, const std::string& /*Hint*/, const std::string& Status1,
                 const std::string& /*Status2*/, std::uint32_t /*Color*/, int /*Wait*/) override {
    Shown.push_back(Mode);
    LastStatus = Status1;
    return Mode == psCancel ? kProgressCancel : kProgressNone;
  }
  int Terminate() override { return kProgressNone; }
  void SetDestination(const std::string& /*Dest*/) override {
    if (OnDestination) OnDestination();
  }
  void SetStepProgress(int Percent) override {
    Percents.push_back(Percent);
    if (OnStepProgress && Percent > 0) OnStepProgress();
  }
  void SetTotalProgress(int Percent) override { Percents.push_back(Percent); }
  void UpdatePrompt(TSourceSelection /*Source*/, const std::string& /*Hint*/,
                    const std::string& Prompt, int64_t /*Size*/) override {
    if (OnPrompt) OnPrompt(Prompt);
  }
  void WriteStatus(int Index, const std::string& Text) override {
    if (OnStatus) OnStatus(Index, Text);
  }
  void ShowProgress(const std::string& /*Task*/, const std::string& /*Desc*/,
                    const std::string& /*Dest*/, TProgressOptions /*Options*/,
                    int /*SelectedAction*/, int /*Wait*/, bool /*Swapped*/) override {
    Showing = true;
  }
  void SetLockStatus(int Status) override {
    Lock = Status;
    if (Showing) LocksShown.push_back(Status);
  }
  int LockStatus() const override { return Lock; }

  std::vector<TResultStatus> Shown;
  std::string LastStatus;
  std::vector<int> Percents;  // every step and total percentage shown
  std::function<void()> OnDestination;
  std::function<void()> OnStepProgress;
  std::function<void(const std::string&)> OnPrompt;  // the file or folder shown
  std::function<void(int, const std::string&)> OnStatus;  // a status line written
  bool Showing = false;
  int Lock = kLockNone;
  std::vector<int> LocksShown;  // every lock status set while the display showed
};

// The system's hooks, keeping the percentages the main window would show.
class TTestHooks : public ISystemHooks {
public:
  void SetProgressInfo(const std::string& /*TaskName*/, int Percent) override {
    Percents.push_back(Percent);
  }
  std::vector<int> Percents;
};

class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return Sink; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return box_; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return Hooks; }

  TTestProgress Sink;
  TTestHooks Hooks;

private:
  TRunRequests requests_;
  THeadlessPrompter prompter_{[](const std::string&) {}};
  THeadlessMessageBox box_{[](const std::string&) {}};
  TSystemClock clock_;
};

class TRunFixture : public ::testing::Test {
protected:
  void SetUp() override {
    IniDir = Dir.path();
    ProgLogFile = Dir / "Zembra.log";
    ClearExitCode();
    fs::create_directories(Src);
  }
  void TearDown() override {
    IniDir.clear();
    ProgLogFile.clear();
    ErrorCount = 0;
    ClearExitCode();
  }

  // A task with the new-task defaults, one source per path, a task log at
  // level Level and whatever Adjust changes.
  std::string WriteTask(const std::vector<std::string>& Sources, const std::string& Dest,
                        const std::function<void(TBackupTaskData&)>& Adjust = {},
                        int Level = 2) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dest;
    Task.DriveId = "Drv?";
    Task.TaskProtMode = Level;
    Task.TaskLogName = TaskLog;
    for (const std::string& Source : Sources) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.VPath = Source;
      Entry.SPath = Source;
      Task.Dirs.push_back(Entry);
    }
    if (Adjust) Adjust(Task);
    const std::string File = Dir / "task.buj";
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  int RunTask(const std::string& TaskFile, int SpecMode = 0) {
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Options.SpecMode = SpecMode;
    Result = TRunResult();
    return RunBackupTaskFile(TaskFile, Options, Host, Result);
  }

  // A quiet run of TaskFile, real or simulated, its log alone in the task log.
  int RunWithNewLog(const std::string& TaskFile, bool Real) {
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Options.DoBackup = Real;
    Result = TRunResult();
    fs::remove(TaskLog);
    return RunBackupTaskFile(TaskFile, Options, Host, Result);
  }
  int Simulate(const std::string& TaskFile) { return RunWithNewLog(TaskFile, false); }

  // The fixture tree: two files at the top, two in nested folders.
  void MakeTree() {
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/b.dat", std::string(70000, 'b'), kBaseTime + 10);
    PutFile(Src + "/sub/c.txt", "gamma gamma\n", kBaseTime + 20);
    PutFile(Src + "/sub/deeper/d.txt", std::string(3000, 'd'), kBaseTime + 30);
    SetMtime(Src + "/sub/deeper", kBaseTime + 100);
    SetMtime(Src + "/sub", kBaseTime + 200);
    SetMtime(Src, kBaseTime + 300);
  }

  std::string LogText() { return ReadFileBytes(TaskLog); }

  TempDir Dir;
  TTestHost Host;
  TRunResult Result;
  const std::string Src = Dir / "data/src";
  const std::string Dest = Dir / "dest";
  const std::string TaskLog = Dir / "task.log";
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
};

}  // namespace zvrun
