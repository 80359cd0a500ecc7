#pragma once
// Running a backup group: the main program is started under the group's
// account with the group's options and task files, waited for, and its exit
// code turned into a result and a message. The checked tasks go to one
// process (the main program runs them one after the other) or to one
// process each, side by side. The window and the unattended run differ only
// in where errors go: error boxes, or the run log with a count.
#include <functional>
#include <string>
#include <vector>

#include "core/WinExecute.h"
#include "programs/starter/StarterGroups.h"

// Results of one process start.
inline constexpr int kStartFailed = 7;    // the main program could not be started
inline constexpr int kExitUnreadable = 8;  // its end could not be read
inline constexpr int kStillRunning = -1;  // parallel polling only

// Exit codes of the starter, for scripts and timers: what went wrong first.
enum TStarterExit : int {
  seOk = 0,
  seBadSwitch = 1,       // an unknown switch on the command line
  seNoGroup = 2,         // "-force" without a group name
  seNoSettings = 3,      // the settings file is missing, cannot be read whole, or is not trusted
  seUnknownGroup = 4,    // a named group is not in the settings file
  seUnknownAccount = 5,  // a group's account does not exist here
  sePassword = 6,        // the password was refused, or none could be given
  seNoMainProgram = 7,   // the main program is missing or could not be started
  seTaskFailed = 8,      // a backup failed, or a group holds no task to run
  seCancelled = 9,       // the question before the run was cancelled
  seNoDisplay = 10,      // the window (or a question) needs a display
  seNotClosed = 11,      // "-term": programs of the session could not be ended
};

// How a run reaches the account launcher, the user and the time between
// polls; tests put their own in.
struct TStarterRunHooks {
  // Starts Args under the account; raises EProcessError.
  std::function<TProcessHandle(const std::string& User, const std::string& Domain,
                               const std::string& Password, const std::vector<std::string>& Args)>
      Start;
  // Asks for a password (Title, Text); false when cancelled. Unset where
  // nobody can be asked.
  std::function<bool(const std::string& Title, const std::string& Text, std::string& Password)>
      QueryPassword;
  // An error box of the window.
  std::function<void(const std::string& Text)> ErrorBox;
  // Called between the starts and polling passes of a parallel run.
  std::function<void()> ProcessMessages;
};

// Hooks with the account launcher (StartProcessAsUser) and no user: a
// password query is cancelled and an error box goes nowhere.
TStarterRunHooks DefaultRunHooks();

// The account text split at its first "\": the domain before, the user name
// after; without one the domain is empty.
void SplitAccount(const std::string& Account, std::string& Domain, std::string& User);

// The exit code of the main program as a result (0, its status, or 8) and
// a message for anything but 0.
int ExitCodeResult(uint32_t ExitCode, std::string& Message);

class TGroupRunner {
public:
  TGroupRunner(std::string ZvPath, std::string AIniPath, TStarterRunHooks Hooks);

  bool Interactive = true;
  std::string Caption;  // title of the password box
  // The run log and its error count (unattended runs report here).
  std::vector<std::string> LogList;
  int ErrCount = 0;
  // The TStarterExit of the first failure of an unattended run.
  int ExitCode = seOk;
  void NoteExit(int Code) {
    if (ExitCode == seOk) ExitCode = Code;
  }

  // The group's common command line, as arguments.
  std::vector<std::string> BuildCommandLine(const TTaskProperties& Group) const;
  // false only when the group's password could not be had (PasswordFailure
  // then says why).
  bool RunGroup(TTaskProperties& Group);
  // Why the last RunGroup had no password: the prompt was cancelled, nobody
  // could be asked, or the stored password is not usable.
  const std::string& PasswordFailure() const { return passwordFailure_; }
  bool PasswordCancelled() const { return passwordCancelled_; }
  // Opens one task in the main program's editor under the group's account;
  // 0, or the result that was shown in an error box (-1: nothing started).
  int EditTask(const TTaskProperties& Group, int TaskIndex);

  bool StartBackupProcess(const std::string& Account, const std::string& Password,
                          const std::vector<std::string>& Args, TProcessHandle& Handle,
                          std::string& Message);
  int PollBackupProcess(TProcessHandle& Handle, std::string& Message);
  int RunBackupProcess(const std::string& Account, const std::string& Password,
                       const std::vector<std::string>& Args, std::string& Message);
  void ReportGroupError(const std::string& Message, int Code = seTaskFailed);

private:
  // The exit code that a start failing with Error (an EProcessError code) means.
  static int StartFailure(uint32_t Error);
  void ReportResult(const TTaskProperties& Group, int Result, const std::string& Message);
  std::string zvPath_;
  std::string aIniPath_;
  TStarterRunHooks hooks_;
  uint32_t lastStartError_ = 0;
  std::string passwordFailure_;
  bool passwordCancelled_ = false;
};

// Starts the program text (a command line: the program and its arguments)
// under the account without waiting for it. Raises EProcessError.
void StartAppAsUser(const std::string& Account, const std::string& Password,
                    const std::string& CommandLine);

// The log file of a backup task as the main program names it: empty when the
// task file is missing or its log lies on a destination whose medium is
// absent. The main program's settings file MainIniName names its own log
// when the task names none; a relative name lies in LogDir when that folder
// exists, else beside MainIniName.
std::string FindBackupLogFile(const std::string& TaskFile, const std::string& LogDir,
                              const std::string& MainIniName);
