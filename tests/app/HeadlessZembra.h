#pragma once
// What the tests that run the program from a shell share: its command line
// without a display in a home of the test's own, and the restore and verify
// task files they start.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace zvapptest {

// The program at Program with the settings file Ini and the home Dir/home,
// for a shell line; Display: env arguments for the display variables.
inline std::string ZembraCommand(const std::string& Dir, const std::string& Program,
                                 const std::string& Ini,
                                 const std::string& Display = "-u DISPLAY -u WAYLAND_DISPLAY") {
  using zvtest::ShellQuote;
  const std::string Home = Dir + "/home";
  std::filesystem::create_directories(Home);
  return "env -u XDG_SESSION_ID " + Display + " ZEMBRA_POWER_DRY_RUN=1"
         " HOME=" + ShellQuote(Home) +
         " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
         " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
         " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") +
         " " + ShellQuote(Program) + " -ini:" + ShellQuote(Ini);
}

// A backup task with the new-task defaults of the folder Source into Dest
// (one folder per source below it), its log LogFile, and whatever Adjust
// changes, written as File.
inline std::string WriteBackupTask(const std::string& File, const std::string& Source,
                                   const std::string& Dest, const std::string& LogFile,
                                   const std::function<void(TBackupTaskData&)>& Adjust = {}) {
  TBackupTaskData Task;
  ResetTaskSettings(Task);
  Task.Destination = Dest;
  Task.DestMode = 3;
  Task.TaskProtMode = 2;
  Task.TaskLogName = LogFile;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Source;
  Entry.SPath = Source;
  Task.Dirs.push_back(Entry);
  if (Adjust) Adjust(Task);
  TTaskFileResult Written;
  EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
  return File;
}

// Sends the task's backup to the folder Directory of an FTP server on this
// machine.
inline void SendToLocalServer(TBackupTaskData& T, uint16_t Port, const std::string& User,
                              const std::string& Password, const std::string& Directory) {
  T.BuFtp = true;
  T.FtpPar.Host = "127.0.0.1";
  T.FtpPar.Port = Port;
  T.FtpPar.Username = User;
  T.FtpPar.Password = Password;
  T.FtpPar.Directory = Directory;
  T.FtpPar.ConnTimeout = 5000;
  T.FtpPar.ResponseTimeOut = 5000;
}

// A restore task of the backup at Source into Dir/back with the log
// Dir/restore.log, written as Dir/back.rsj.
inline std::string WriteRestoreTask(const std::string& Dir, const std::string& Source,
                                    int UnCompress = -1) {
  TRestoreTask Task;
  ResetRestoreTask(Task);
  if (UnCompress >= 0) Task.UnCompress = UnCompress;
  Task.Source = Source;
  Task.DestDir = Dir + "/back";
  Task.ProtMode = 2;
  Task.TaskLogName = Dir + "/restore.log";
  const std::string File = Dir + "/back.rsj";
  std::string Message;
  EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
  return File;
}

// A task that compares the backup at Source with Dir/docs with the log
// Log (Dir/verify.log without it), written as Dir/check.vfj.
inline std::string WriteVerifyTask(const std::string& Dir, const std::string& Source,
                                   const std::string& Log = std::string()) {
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.Source = Source;
  Task.DestDir = Dir + "/docs";
  Task.Origin = false;
  Task.ProtMode = 2;
  Task.TaskLogName = Log.empty() ? Dir + "/verify.log" : Log;
  const std::string File = Dir + "/check.vfj";
  std::string Message;
  EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
  return File;
}

}  // namespace zvapptest
