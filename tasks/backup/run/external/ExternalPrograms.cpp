// External programs before and after the backup: the command's
// placeholders, the password it may ask for, the start, the wait and what
// the exit code means for the run.
//
// A stored command is split into arguments before anything is expanded, and
// every value goes into its argument as it stands: a task path with blanks
// or quotes, or a password with "%" in it, can neither split an argument nor
// be read as a placeholder itself. Nothing ever passes through a shell.
#include "tasks/backup/run/external/ExternalPrograms.h"

#include <string.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinApiUtils.h"
#include "core/WinExecute.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

constexpr std::string_view kPasswordPlaceholder = "%password%";
constexpr std::string_view kLogFilePlaceholder = "%logfile%";

bool HasPlaceholder(std::string_view Text, std::string_view Placeholder) {
  return FindAsciiNoCase(Text, Placeholder) != std::string::npos;
}

std::string FolderWithoutDelimiter(const std::string& Folder) {
  return Folder.empty() ? Folder : RemovePathDelimiter(Folder);
}

// The values of the program placeholders, in the order of
// ExtProgPlaceholders.
using TPlaceholderValues = std::array<std::string, ExtProgPlaceholders.size()>;

// Text with the program placeholders replaced by Values and, between them,
// the date placeholders and environment variables expanded. A value is never
// looked at again.
std::string ExpandSegments(std::string_view Text, const TPlaceholderValues& Values) {
  auto ExpandLiteral = [](std::string_view Literal) {
    return ExpandEnvVars(ExpandDatePlaceholders(std::string(Literal), 0));
  };
  std::string Result;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t Found = std::string::npos;
    size_t Which = 0;
    for (size_t I = 0; I < ExtProgPlaceholders.size(); ++I) {
      const size_t At = FindAsciiNoCase(Text, ExtProgPlaceholders[I], Pos);
      if (At < Found) {
        Found = At;
        Which = I;
      }
    }
    if (Found == std::string::npos) break;
    Result += ExpandLiteral(Text.substr(Pos, Found - Pos));
    Result += Values[Which];
    Pos = Found + std::string_view(ExtProgPlaceholders[Which]).size();
  }
  if (Pos < Text.size()) Result += ExpandLiteral(Text.substr(Pos));
  return Result;
}

TPlaceholderValues PlaceholderValues(const std::string& TaskPath, const TBackupTaskData& Task,
                                     const TTaskLog& Log, const TPreparedRun& Decided,
                                     const std::string& Status, const std::string& Password) {
  return {TaskPath,
          ResolveVolumePath(Decided.BaseDest, false),
          Task.DestMode >= 4 ? Decided.ZipName : std::string(),
          FolderWithoutDelimiter(GetSystemDir()),
          FolderWithoutDelimiter(CurTaskDir),
          FolderWithoutDelimiter(ProgDir),
          CurrentUser.empty() ? GetCurrentUserName() : CurrentUser,
          Password,
          Log.LastLogFile,
          Status};
}

// The command split into arguments (blanks separate, double quotes group),
// each with its placeholders expanded. An unquoted argument that expands to
// nothing is dropped, as an empty value would vanish from a command line;
// a quoted one stays as an empty argument.
std::vector<std::string> ExpandArguments(const std::string& Command,
                                         const TPlaceholderValues& Values) {
  std::vector<std::string> Args;
  std::string Rest = Command;
  for (size_t First; (First = Rest.find_first_not_of(" \t")) != std::string::npos;) {
    const bool Quoted = Rest[First] == '"';
    const std::string Item = ReadNextQuotedItem(Rest, U' ', U'"');
    std::string Arg = ExpandSegments(Item, Values);
    if (Arg.empty() && !Quoted && !Item.empty()) continue;
    Args.push_back(std::move(Arg));
  }
  return Args;
}

bool ShowsMessageBoxes(TInteraction IaMode) {
  return IaMode == iaPrompt || IaMode == iaErrorPrompt;
}

// Where a program ends up once started: the wait's result (0, the exit code
// with kProcessExitBit, 258, or a system error) and the signal that ended
// it, if one did.
struct TProgramEnd {
  uint32_t Result = 0;
  int Signal = 0;
};

// Starts Args[0] = Path with its arguments and waits up to TimeoutMs
// (negative: until it ends). Its output is not shown, so it goes to
// /dev/null rather than into a pipe: a program that prints a lot never
// blocks, and one that outlives its time-out never dies of a closed pipe.
// With OwnConsole it writes to our own output instead, in a process group
// of its own that ends with the wait. A cancel of the run, or the request
// to stop waiting, ends the wait as a time-out does; the program goes on.
TProgramEnd StartAndWait(const std::string& Program, const std::vector<std::string>& Args,
                         const std::string& WorkDir, bool OwnConsole, int TimeoutMs,
                         TRunRequests& Requests) {
  TProgramEnd End;
  if (Requests.CancelRequested() != TRunRequests::crNone) {
    End.Result = ERROR_CANCELLED;
    return End;
  }
  TSpawnRequest Request;
  Request.Program = Program;
  Request.Args = Args;
  Request.WorkDir = WorkDir;
  Request.Stdin = kStdNull;
  if (OwnConsole) {
    Request.NewProcessGroup = true;
  } else {
    Request.Stdout = kStdNull;
    Request.Stderr = kStdNull;
  }
  TChildProcess Child;
  End.Result = SpawnChild(Request, Child);
  if (End.Result != 0) return End;

  TWaitCancel Cancel;
  TWaitOptions Options;
  Options.TimeoutMs = TimeoutMs;
  Options.Cancel = &Cancel;
  Options.Idle = [&Requests, &Cancel] {
    if (Requests.StopWaitingRequested() || Requests.CancelRequested() != TRunRequests::crNone)
      Cancel.Set();
  };
  TChildExit Exit;
  End.Result = WaitChild(Child, Options, Exit);
  Requests.ClearStopWaiting();
  if (End.Result == WAIT_TIMEOUT) {
    if (OwnConsole) KillChild(Child);
    return End;
  }
  if (End.Result != 0) return End;
  if (Exit.Signaled) {
    End.Signal = Exit.Signal;
    End.Result = kProcessExitBit | static_cast<uint32_t>(128 + Exit.Signal);
    return End;
  }
  End.Result = Exit.Code == 0 ? 0 : kProcessExitBit | static_cast<uint32_t>(Exit.Code);
  return End;
}

}  // namespace

TExternalPrograms::TExternalPrograms(const TRunContext& Context, const TRunFields& Fields)
    : TRunStage(Context), FFields(Fields) {}

std::string TExternalPrograms::CommandDisplayText(const std::string& Command, int State,
                                                  const TPreparedRun& Decided) const {
  if (FTask.CmdEnc) return _("Hidden command line");
  if (State == -2) return Command;
  return ExpandProgramPlaceholders(Command, State == -1 ? std::string() : std::to_string(State),
                                   Decided);
}

std::string TExternalPrograms::ExpandProgramPlaceholders(const std::string& Command,
                                                         const std::string& Status,
                                                         const TPreparedRun& Decided) const {
  return ExpandSegments(Command, PlaceholderValues(FFields.TaskPath, FTask, FLog, Decided, Status,
                                                   _("<password prompt>")));
}

int TExternalPrograms::RunExternalProgram(const TExternalProg& Prog, TInteraction IaMode,
                                          int State, const TPreparedRun& Decided) {
  FCode = 0;
  if (Prog.Command.empty() || (Prog.Wait & kExtProgActive) == 0) return kExtNotRun;

  const bool Before = State == -1;
  const std::string Title =
      Before ? _("External program before backup") : _("External program after backup");
  const std::string Status = Before ? std::string() : std::to_string(State);
  const bool Boxes = ShowsMessageBoxes(IaMode);
  // What the log, the mail and the boxes show: a password never appears
  // there, only where the program receives it.
  const std::string Display = FTask.CmdEnc ? std::string(_("Hidden command line"))
                                           : ExpandProgramPlaceholders(Prog.Command, Status, Decided);
  const std::string ExecError = SafeFormat(_("Error executing:%s%s"), {" ", Display});

  std::string Password;
  if (HasPlaceholder(Prog.Command, kPasswordPlaceholder)) {
    const std::string Prompt =
        SafeFormat(_("Executing the external program:\r\n%s\r\nrequires a password!"), {Display});
    if (FRunHost.Prompter().InputPassword(kDefaultDialogPos, Title, Prompt, false, Password) != mrOk) {
      // Nobody may be there to answer: the program does not run, and the
      // log says why.
      FLog.WriteToLog(kLineShort, kLogExternal + ExecError + " -> " + _("Canceled by user"));
      return kExtFailedToRun;
    }
  }
  const TPlaceholderValues Values =
      PlaceholderValues(FFields.TaskPath, FTask, FLog, Decided, Status, Password);
  std::vector<std::string> Args = ExpandArguments(Prog.Command, Values);
  const bool ReleaseLog = HasPlaceholder(Prog.Command, kLogFilePlaceholder);
  const bool Elevate = (Prog.Wait & kExtProgElevate) != 0 && !IsProcessElevated();

  bool IsConsole = false;
  int Kind = 0;
  std::string Path;
  if (!ResolveExternalProgram(Args.empty() ? std::string() : Args[0], IsConsole, Kind, Path)) {
    const std::string Text = SafeFormat(_("External program not found:%s%s"), {" ", Display});
    FLog.WriteToLog(kLineShort, kLogExternal + Text);
    if (Boxes) FReport.ErrorBox(SafeFormat(_("External program not found:%s%s"), {"\r\n", Display}));
    return kExtNotFound;
  }
  FLog.WriteToLog(kLineVerbose,
                  kLogExternal + SafeFormat(_("Starting external program: %s"), {Display}));

  const int Seconds = Prog.Wait & kExtProgTimeoutMask;
  const bool OwnConsole = IsConsole && (Prog.Wait & kExtProgShowConsole) != 0;
  const std::string WorkDir = FolderWithoutDelimiter(CurTaskDir);
  Args[0] = Path;
  if (ReleaseLog) FLog.ReleaseLogFile(kLineShort);
  TProgramEnd End;
  if (Kind == kExtKindDesktop) {
    // Opened as the desktop opens it; the program it names gets no
    // arguments of ours.
    End.Result = Elevate ? ShellExecuteAndWait(Path, "", WorkDir, true, Seconds * 1000, true)
                         : ShellExecuteAndWait(Path, "", "", false, 0, true);
  } else if (Elevate) {
    const std::string Launcher = FindProgramInPath("pkexec");
    if (Launcher.empty()) {
      End.Result = ERROR_NOT_SUPPORTED;
    } else {
      Args.insert(Args.begin(), "pkexec");
      End = StartAndWait(Launcher, Args, WorkDir, false, Seconds > 0 ? Seconds * 1000 : -1,
                         FRunHost.Requests());
    }
  } else {
    End = StartAndWait(Path, Args, WorkDir, OwnConsole, Seconds > 0 ? Seconds * 1000 : -1,
                       FRunHost.Requests());
  }
  if (ReleaseLog) FLog.ReopenLogFile(kLineShort);

  const uint32_t R = End.Result;
  if (R == 0 || (R & kProcessExitBit) != 0) {
    const uint32_t Code = R & 0xFFFF;
    FCode = static_cast<int>(Code);
    if (Code == 0) {
      FLog.WriteToLog(kLineShort, kLogExternal + SafeFormat(_("External program was successful: %s"),
                                                            {Display}));
      return kExtSuccess;
    }
    // A program killed by a signal has not said anything about its
    // result: that is a failure whatever error levels are accepted.
    const bool Accepted =
        End.Signal == 0 && (Before ? static_cast<int>(Code) < Prog.ErrorLevel
                                   : (Prog.ErrorLevel & kPostIgnoreErrorLevel) != 0);
    if (Accepted) {
      FLog.WriteToLog(
          kLineShort,
          kLogExternal + SafeFormat(_("External program (%s) returned accepted errorlevel: %u"),
                                    {Display, Code}));
      return kExtSuccess;
    }
    std::string Level = SafeFormat(_("Returned errorlevel = %u"), {Code});
    if (End.Signal != 0) {
      const char* Abbrev = sigabbrev_np(End.Signal);
      Level += " (" +
               (Abbrev != nullptr ? "SIG" + std::string(Abbrev) : std::to_string(End.Signal)) + ")";
    }
    FLog.WriteToLog(kLineShort, kLogExternal + ExecError + " -> " + Level);
    if (Boxes) FReport.ErrorBox(SafeFormat(_("Error executing:%s%s"), {"\r\n", Display}) + "\r\n" + Level);
    return kExtErrorLevel;
  }

  FCode = static_cast<int>(R);
  if (R == WAIT_TIMEOUT) {
    const std::string Text = SafeFormat(_("Time out executing external program: %s"), {Display});
    FLog.WriteToLog(kLineShort, kLogExternal + Text);
    if ((Prog.Wait & kExtProgIgnoreTimeout) != 0) return kExtSuccess;
    if (Boxes && FReport.ConfirmBox(Text + "\r\n" + _("Continue backup?"))) return kExtSuccess;
    return kExtFailedToRun;
  }
  const std::string Reason = SystemErrorText(R);
  FLog.WriteToLog(kLineShort, kLogExternal + ExecError + " -> " + Reason);
  if (Boxes) FReport.ErrorBox(SafeFormat(_("Error executing:%s%s"), {"\r\n", Display}) + "\r\n" + Reason);
  return kExtFailedToRun;
}

void TExternalPrograms::ShowExternalProgramPrompt(const std::string& Prompt,
                                                  const std::string& Command,
                                                  const TPreparedRun& Decided) {
  IProgressSink& Progress = FRunHost.Progress();
  Progress.SetDestination(Decided.BaseDest);
  Progress.SetActionHint(Prompt);
  Progress.SetPrompt(Command);
  Progress.SetLockStatus(kLockExternal);
}

void TExternalPrograms::LogInactiveProgram(const TExternalProg& Prog, const char* WaitKey,
                                           const TPreparedRun& Decided) {
  if (Trim(Prog.Command).empty()) return;
  // A command written by hand without the active bit would otherwise be
  // passed over without a word.
  FLog.WriteToLog(kLineShort,
                  kLogExternal + SafeFormat(_("External program not run: it is switched off (bit "
                                              "8192, 0x2000, of %s is not set): %s"),
                                            {WaitKey, CommandDisplayText(Prog.Command, -1,
                                                                                 Decided)}));
}

void TExternalPrograms::RunPostProgram(int RunState) {
  const TExternalProg& Prog = FTask.BuPostCmd;
  if ((Prog.Wait & kExtProgActive) == 0) {
    LogInactiveProgram(Prog, "PostWait", FPrepared);
    return;
  }
  if (!PostProgramRuns(RunState, Prog.ErrorLevel, FCounters.FilesCopied)) {
    FLog.WriteToLog(kLineShort, kLogExternal + _("External program after backup") + " " +
                                    _("was skipped") + " [" + std::to_string(RunState) + "]");
    return;
  }
  IProgressSink& Progress = FRunHost.Progress();
  const std::string Command = CommandDisplayText(Prog.Command, RunState, FPrepared);
  ShowExternalProgramPrompt(_("External program after backup"), Command, FPrepared);
  const int Outcome = RunExternalProgram(Prog, FOptions.Interaction, RunState, FPrepared);
  switch (Outcome) {
    case kExtSuccess:
      FReport.AddToMail(kLogExternal +
                        SafeFormat(_("External program was successful: %s"), {Command}));
      break;
    case kExtFailedToRun:
      FReport.AddToMail(kLogExternal + SafeFormat(_("Error executing:%s%s"), {" ", Command}));
      break;
    case kExtErrorLevel:
      FReport.AddToMail(kLogExternal +
                        SafeFormat(_("Error executing:%s%s"),
                                   {" ", CommandDisplayText(Prog.Command, -1, FPrepared)}) +
                        " (" + SafeFormat(_("Returned errorlevel = %u"), {FCode}) + ")");
      break;
    case kExtNotFound:
      FReport.AddToMail(kLogExternal +
                        SafeFormat(_("External program not found:%s%s"), {" ", Command}));
      break;
    default:
      break;
  }
  if (Outcome != kExtSuccess) FReport.Outcome().ExternalProgramFailed();
  Progress.SetLockStatus(kLockNone);
}

