/*
 * Starts the main program under a group's account and turns its end into a result, a message and
 * an exit code for the starter. RunGroup gets the password, builds the shared arguments and starts
 * one process for all checked tasks or one for each. ExitCodeResult translates how a process
 * ended, and ReportResult passes failures to ReportGroupError, which shows a box or adds to
 * LogList and ErrCount. A failed start leaves its code in lastStartError_, which must be read
 * before the next start. Processes and questions go through the hooks, so the same flow serves the
 * window and the unattended run.
 */
#include "programs/starter/StarterRun.h"

#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/SysErrors.h"
#include "programs/common/CompanionHelpers.h"

namespace {

// Spent on each running process in turn: with four still running, one polling pass takes about 400
// ms before ProcessMessages is called again.
constexpr int kPollMs = 100;

std::string TaskLine(const std::string& File) {
  return std::string("      ") + _("Backup task") + ": " + File;
}

}  // namespace

// QueryPassword stays unset on purpose of the callers' tests: RunGroup and EditTask check it
// before use and take its absence as nobody to ask.
TStarterRunHooks DefaultRunHooks() {
  TStarterRunHooks hooks;
  hooks.Start = [](const std::string& User, const std::string& Domain, const std::string& Password,
                   const std::vector<std::string>& Args) {
    // The display goes only to a run that shows something: a quiet group
    // run has no window, and the other account gets no way into this desktop.
    const bool quiet = std::find(Args.begin(), Args.end(), "/prompt:quiet") != Args.end();
    // Only the exact "/prompt:quiet" of status mode 0 withholds the display. Mode 4
    // ("/prompt:silent") and the arguments built by EditTask, which have no "/prompt:", still pass
    // it on.
    return StartProcessAsUser(User, Domain, Password, Args, "", !quiet);
  };
  hooks.ErrorBox = [](const std::string&) {};
  hooks.ProcessMessages = [] {};
  return hooks;
}

// Only the first backslash splits: "DOM\anna" gives "DOM" and "anna", and "a\b\c" gives "a" and
// "b\c".
void SplitAccount(const std::string& Account, std::string& Domain, std::string& User) {
  const size_t pos = Account.find('\\');
  if (pos == std::string::npos) {
    Domain.clear();
    User = Account;
  } else {
    Domain = Account.substr(0, pos);
    User = Account.substr(pos + 1);
  }
}

// With kProcessExitBit set, the low eight bits are the status the program itself ended with, so
// status 4 comes back as 4 with its text. Any other nonzero code is read as a system error and
// becomes kExitUnreadable. A status of zero with the bit set is a success and leaves the message
// empty.
int ExitCodeResult(uint32_t ExitCode, std::string& Message) {
  Message.clear();
  if (ExitCode == 0) return 0;
  if ((ExitCode & kProcessExitBit) != 0) {
    const int status = static_cast<int>(ExitCode & 0xFF);
    if (status != 0)
      Message = SafeFormat(_("Error reported by Zembra: %s"), {BackupStatusText(status)});
    return status;
  }
  Message = SafeFormat(_("Error on executing Zembra: %s"), {SystemErrorText(ExitCode)});
  return kExitUnreadable;
}

TGroupRunner::TGroupRunner(std::string ZvPath, std::string AIniPath, TStarterRunHooks Hooks)
    : zvPath_(std::move(ZvPath)), aIniPath_(std::move(AIniPath)), hooks_(std::move(Hooks)) {}

// Holds only what all tasks of the group share; RunGroup appends the task files, and for parallel
// runs the options of each process.
std::vector<std::string> TGroupRunner::BuildCommandLine(const TTaskProperties& Group) const {
  std::vector<std::string> args{zvPath_, "/startapp:zvstarter", "/prompt:" + StatusPromptValue(Group.Status)};
  // The starter's settings folder is its own: another account's run could
  // not read it (nor trust it), and keeps its settings in its own folders.
  std::string domain, user;
  SplitAccount(Group.User, domain, user);
  // A group without an account name is treated like the current user's own and gets the folder as
  // well.
  if (!aIniPath_.empty() && (user.empty() || user == GetCurrentUserName()))
    args.push_back("/ini:" + aIniPath_);
  if (!Group.AltLogDir.empty()) args.push_back("/logdir:" + Group.AltLogDir);
  if (Group.NoSplash) args.push_back("/hide");
  if (!Group.PlaySound) args.push_back("/nosound");
  if (Group.RunAs) args.push_back("/elevate");
  // Only modes 1 and 3 use the display time, so a Delay of 5 becomes "/wait:5" for them and is
  // left out for the others.
  if (Group.Status == 1 || Group.Status == 3) args.push_back("/wait:" + std::to_string(Group.Delay));
  args.push_back("/force");
  args.push_back("/noaction");
  return args;
}

// Only an unknown account and a refused logon have codes of their own; every other start error is
// reported as seNoMainProgram.
int TGroupRunner::StartFailure(uint32_t Error) {
  if (Error == ERROR_NO_SUCH_USER) return seUnknownAccount;
  if (Error == ERROR_LOGON_FAILURE) return sePassword;
  return seNoMainProgram;
}

// NoteExit keeps the first code in both modes: after a refused password (6) and then a failed
// backup (8), ExitCode stays 6, while ErrCount of an unattended run counts both.
void TGroupRunner::ReportGroupError(const std::string& Message, int Code) {
  NoteExit(Code);
  if (Interactive) {
    if (hooks_.ErrorBox) hooks_.ErrorBox(Message);
  } else {
    LogList.push_back("  *** " + Message);
    ++ErrCount;
  }
}

bool TGroupRunner::StartBackupProcess(const std::string& Account, const std::string& Password,
                                      const std::vector<std::string>& Args,
                                      TProcessHandle& Handle, std::string& Message) {
  std::string domain, user;
  SplitAccount(Account, domain, user);
  try {
    // Only EProcessError becomes a message and false; any other exception from the hook leaves
    // this method.
    Handle = hooks_.Start(user, domain, Password, Args);
    Message.clear();
    return true;
  } catch (const EProcessError& e) {
    Message = e.what();
    // A later successful start does not clear this, so it has a meaning only right after a false
    // return.
    lastStartError_ = e.ErrorCode;
    return false;
  }
}

// kStillRunning is negative and so cannot be mistaken for a result of ExitCodeResult, which is
// zero or more.
int TGroupRunner::PollBackupProcess(TProcessHandle& Handle, std::string& Message) {
  const uint32_t code = WaitForProcess(Handle, kPollMs, false);
  if (code == WAIT_TIMEOUT) {
    Message.clear();
    return kStillRunning;
  }
  return ExitCodeResult(code, Message);
}

// A failed start comes back as kStartFailed with its message, so callers handle one number whether
// the program ran or not.
int TGroupRunner::RunBackupProcess(const std::string& Account, const std::string& Password,
                                   const std::vector<std::string>& Args, std::string& Message) {
  TProcessHandle handle;
  std::string error;
  if (!StartBackupProcess(Account, Password, Args, handle, error)) {
    Message = SafeFormat(_("Error on starting Zembra: %s"), {error});
    return kStartFailed;
  }
  return ExitCodeResult(WaitForProcess(handle, 0, true), Message);
}

static std::string WithBusyTasks(int Result, const std::string& Message,
                                 const std::vector<std::string>& Files,
                                 const std::string& Account) {
  // The main program refuses a task another run is backing up with its
  // code of a run with errors (4): the group's log names that cause, not
  // only the code.
  if (Result != 4) return Message;
  // Each busy task adds its text after a colon, and tasks that are not busy add nothing.
  // TaskBusyText gets the user name without the domain.
  std::string Text = Message;
  for (const std::string& File : Files) {
    std::string Domain, User;
    SplitAccount(Account, Domain, User);
    const std::string Busy = TaskBusyText(File, User);
    if (!Busy.empty()) Text += ": " + Busy;
  }
  return Text;
}

void TGroupRunner::ReportResult(const TTaskProperties& Group, int Result,
                                const std::string& Message) {
  // Zero is success, and negative values are no result of a finished run, so neither is reported.
  if (Result <= 0) return;
  // With a status window that waits, the main program has shown its errors.
  if (Interactive && Result == 4 && Group.Status >= 2) return;
  // Uses the code kept by StartBackupProcess, so this must run before another process is started.
  ReportGroupError(Message, Result == kStartFailed ? StartFailure(lastStartError_) : seTaskFailed);
}

bool TGroupRunner::RunGroup(TTaskProperties& Group) {
  // Checked before the empty list: an unreadable "Count" also leaves the group without tasks, and
  // the message about missing tasks would hide the real cause.
  if (!Group.Unread.empty()) {
    ReportGroupError(Group.Unread);
    return true;
  }
  if (Group.Tasks.empty()) {
    ReportGroupError(_("No backup tasks specified!"));
    return true;
  }
  std::string password;
  passwordFailure_.clear();
  passwordCancelled_ = false;
  if (Group.HasFixedPassword()) {
    password = Group.Pwd;
  } else if (!hooks_.QueryPassword ||
             !hooks_.QueryPassword(Caption,
                                   SafeFormat(_("Enter the password for user \"%s\"\r\nto start "
                                                "the the backups of group \"%s\""),
                                              {Group.User, Group.Desc}),
                                   password)) {
    // The order of these tests decides the reason given. passwordCancelled_ is set only for a
    // group that asks at every start and whose prompt returned false.
    if (!Group.PwdPrompt) {
      // The group is to start with its stored password, and none could be
      // read (missing, or not enciphered as this program stores it).
      passwordFailure_ = SafeFormat(_("The stored password for user \"%s\" of group \"%s\" cannot be "
                                      "used: enter it again in the group's settings"),
                                    {Group.User, Group.Desc});
    } else if (!hooks_.QueryPassword) {
      passwordFailure_ = SafeFormat(_("The password for user \"%s\" of group \"%s\" is asked at every "
                                      "start, and nobody can enter it here (no display)"),
                                    {Group.User, Group.Desc});
    } else {
      passwordFailure_ = _("Canceled by user");
      passwordCancelled_ = true;
    }
    // Unlike the other failures, this one is not reported here: the caller has to fetch the text
    // from PasswordFailure.
    return false;
  }
  const std::vector<std::string> common = BuildCommandLine(Group);

  if (Group.ParProc) {
    // One handle for each position in the task list. Those of unchecked tasks and failed starts
    // are never filled, and the polling loop skips them through IsValid.
    std::vector<TProcessHandle> handles(Group.Tasks.size());
    for (size_t i = 0; i < Group.Tasks.size(); ++i) {
      if (!Group.Tasks[i].Checked) continue;
      LogList.push_back(TaskLine(Group.Tasks[i].File));
      std::vector<std::string> args = common;
      // The delay follows the position in the list, unchecked tasks included: with a StartDelay of
      // 10, the third task gets "/delay:20" even when the second is unchecked. The product is
      // formed as long long so that it cannot overflow an int.
      if (Group.StartDelay > 0 && i > 0)
        args.push_back("/delay:" + std::to_string(static_cast<long long>(i) * Group.StartDelay));
      args.push_back("/xinst:" + std::to_string(i + 1));
      args.push_back(Group.Tasks[i].File);
      std::string error;
      // A failed start is reported and the loop goes on, so the remaining tasks still get their
      // processes.
      if (!StartBackupProcess(Group.User, password, args, handles[i], error))
        ReportGroupError(SafeFormat(_("Error on starting Zembra: %s"), {error}), StartFailure(lastStartError_));
      if (hooks_.ProcessMessages) hooks_.ProcessMessages();
    }
    // Ends after the first pass in which no process was found still running.
    for (bool running = true; running;) {
      running = false;
      for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i].IsValid()) continue;
        std::string message;
        const int result = PollBackupProcess(handles[i], message);
        if (result == kStillRunning) {
          running = true;
          continue;
        }
        // Dropping the handle takes this process out of later passes, so its result is reported
        // once.
        handles[i].Reset();
        // Several processes report to the same place, so the task file is added to the message to
        // tell them apart.
        ReportResult(Group, result,
                     WithBusyTasks(result, message, {Group.Tasks[i].File}, Group.User) + " - " +
                         _("Backup task") + ": " + Group.Tasks[i].File);
      }
      if (hooks_.ProcessMessages) hooks_.ProcessMessages();
    }
    return true;
  }

  std::vector<std::string> args = common;
  std::vector<std::string> files;
  for (const TStarterTask& task : Group.Tasks) {
    if (!task.Checked) continue;
    args.push_back(task.File);
    // Holds just the files handed to the process, so that WithBusyTasks does not name an unchecked
    // task as a cause.
    files.push_back(task.File);
    LogList.push_back(TaskLine(task.File));
  }
  // One process runs all checked tasks, so there is a single result and at most one report for the
  // whole group.
  std::string message;
  const int result = RunBackupProcess(Group.User, password, args, message);
  ReportResult(Group, result, WithBusyTasks(result, message, files, Group.User));
  return true;
}

int TGroupRunner::EditTask(const TTaskProperties& Group, int TaskIndex) {
  if (Group.Tasks.empty()) {
    if (hooks_.ErrorBox) hooks_.ErrorBox(_("No backup tasks specified!"));
    return -1;
  }
  // An index outside the list opens the first task instead of failing.
  if (TaskIndex < 0 || TaskIndex >= static_cast<int>(Group.Tasks.size())) TaskIndex = 0;
  const std::string& file = Group.Tasks[TaskIndex].File;
  std::vector<std::string> args{zvPath_, "/startapp:zvstarter"};
  if (!Group.AltLogDir.empty()) args.push_back("/logdir:" + Group.AltLogDir);
  args.push_back(file);
  args.push_back("/edit");
  // A stored password is used here whatever PwdPrompt says; the question comes only when there is
  // none.
  std::string password = Group.Pwd;
  if (password.empty() &&
      (!hooks_.QueryPassword ||
       !hooks_.QueryPassword(Caption,
                             SafeFormat(_("Enter the password for user \"%s\"\r\nto start the "
                                          "backup task \"%s\""),
                                        {Group.User, ExtractFileName(file)}),
                             password)))
    return -1;
  std::string message;
  const int result = RunBackupProcess(Group.User, password, args, message);
  // Shown directly and not through ReportResult, so editing leaves LogList, ErrCount and ExitCode
  // untouched.
  if (result != 0 && hooks_.ErrorBox) hooks_.ErrorBox(message);
  return result;
}

// EProcessError goes on to the caller, unlike in StartBackupProcess, which turns it into a
// message.
void StartAppAsUser(const std::string& Account, const std::string& Password,
                    const std::string& CommandLine) {
  std::string domain, user;
  SplitAccount(Account, domain, user);
  TProcessHandle handle = StartProcessAsUser(user, domain, Password, CommandLine, "", true);
  handle.Reset();  // not waited for
}

std::string FindBackupLogFile(const std::string& TaskFile, const std::string& LogDir,
                              const std::string& MainIniName) {
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return {};
  // Named as the main program names it, placeholders and volume names
  // resolved; below a destination whose medium is absent there is none.
  bool MediumAbsent = false;
  std::string name = ExpandedTaskLogName(TaskFile, MediumAbsent);
  if (MediumAbsent) return {};
  // A LogDir that does not exist counts as not given, here and for the main program's own log.
  const std::string Folder = DirectoryExists(LogDir, true) ? LogDir : std::string();
  if (name.empty()) return ProgramLogFile(MainIniName, Folder);
  if (IsAbsolutePath(name)) return name;
  // For a task log "a.log", no usable LogDir and settings in "/home/u/zv/Zembra.ini", the result
  // is "/home/u/zv/a.log".
  return AddPathDelimiter(Folder.empty() ? ExtractFilePath(MainIniName) : Folder) + name;
}
