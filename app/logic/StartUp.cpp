#include "app/logic/StartUp.h"

#include "BuildInfo.h"
#include "app/logic/CommandLine.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

constexpr const char* kBatchNames[] = {"force", "clean", "restore", "verify", "showlog"};

bool HasOption(const std::string& Text, const char* Keyword) {
  std::string Value = Text;
  return MatchOption(Value, Keyword);
}

// The flag an argument sets, and whether it is "elevate".
int ArgumentFlag(const std::string& Text, bool& Elevate) {
  Elevate = false;
  for (const char* Name : kBatchNames) {
    if (MatchesKeyword(Text, Name)) return sfBatch;
  }
  if (MatchesKeyword(Text, "auto")) return sfAuto;
  if (MatchesKeyword(Text, "edit")) return sfEdit;
  if (HasOption(Text, "ini")) return sfOwnSettings;
  if (MatchesKeyword(Text, "portable")) return sfOwnSettings;
  if (HasOption(Text, "end")) return sfEndAction;
  if (HasOption(Text, "directory")) return sfBatch;
  if (MatchesKeyword(Text, "elevate")) {
    Elevate = true;
    return sfElevate;
  }
  return 0;
}

void ScanArgument(const std::string& Arg, TStartScan& Scan) {
  std::string Text;
  bool Elevate = false;
  if (IsCommandLineSwitch(Arg, Text)) Scan.Flags |= ArgumentFlag(Text, Elevate);
  if (Elevate) return;
  Scan.JoinedArgs += ' ' + QuoteIfNeeded(Arg, " \"");
}

std::string CurrentProgramFile() {
  std::string Path;
  if (FsRealPath("/proc/self/exe", Path) != ERROR_SUCCESS) return {};
  return Path;
}

bool IsToolTask(const std::string& FileName) {
  const std::string Ext = AnsiLowerCase(GetFileExtNoDot(FileName));
  return Ext == "rsj" || Ext == "cuj" || Ext == "vfj";
}

// The existing task file a further start hands over, as a full path (the
// running instance has a current folder of its own); empty when there is
// none. It is found by the rule of every start, so the start dialog, the
// run it offers and the editor it opens all take the same file: a name with
// a folder part from the current folder, a bare name in the task folder,
// whatever the current folder holds.
std::string TaskFileToHandOver(const std::string& Name, const TStartUpHooks& Hooks) {
  if (Name.empty()) return {};
  std::string Path = TaskArgument(Name);
  if (Path[0] != '/') {
    const std::string Folder = Hooks.TaskFolder ? Hooks.TaskFolder() : std::string();
    if (Folder.empty() || Path.find('/') != std::string::npos) return {};
    Path = AddPathDelimiter(Folder) + Path;
  }
  if (!IsToolTask(Path)) Path = SetFileExt(Path, "buj", 0);
  return FileExists(Path, true) ? Path : std::string();
}

// Why the running instance did not take a request, and where it is.
std::string HandoverFailure(uint32_t Rc, const std::string& InstanceDisplay, const std::string& LockPath) {
  if (Rc == ERROR_NOT_SUPPORTED) {
    if (InstanceDisplay.empty()) {
      return _("Zembra is already running without a display: it cannot show its window here.");
    }
    return SafeFormat(_("Zembra is already running on display %s: its window cannot be shown on "
                        "this display (%s)."),
                      {InstanceDisplay, SessionDisplayName()});
  }
  const int Pid = InstanceProcessId(LockPath);
  if (Pid > 0) {
    return SafeFormat(_("Zembra is already running (process %s) but does not answer: %s"),
                      {std::to_string(Pid), SysErrorMessage(Rc)});
  }
  return SafeFormat(_("Zembra is already running but does not answer: %s"), {SysErrorMessage(Rc)});
}

}  // namespace

TStartScan ScanStartFlags(const std::vector<std::string>& Args) {
  TStartScan Scan;
  for (const std::string& Arg : Args) {
    if (!Arg.empty() && Arg[0] == '@') {
      std::vector<std::string> Items;
      if (!ReadOptionsFile(Arg.substr(1), std::string(), Items)) continue;
      for (const std::string& Item : Items) ScanArgument(Item, Scan);
      continue;
    }
    std::string Text;
    if (Scan.FirstTaskFile.empty() && !Arg.empty() && !IsCommandLineSwitch(Arg, Text)) {
      Scan.FirstTaskFile = Arg;
    }
    ScanArgument(Arg, Scan);
  }
  return Scan;
}

std::string StartDialogTitle() {
  std::string Version = ZV_VERSION_TEXT;
  const size_t First = Version.find('.');
  if (First != std::string::npos) {
    const size_t Second = Version.find('.', First + 1);
    if (Second != std::string::npos) Version.erase(Second);
  }
  return "Zembra " + Version;
}

TStartUp InitStartUp(const std::vector<std::string>& Args, const TStartUpHooks& Hooks) {
  TStartUp Result;
  const TStartScan Scan = ScanStartFlags(Args);
  Result.StartFlags = Scan.Flags;
  Result.JoinedArgs = Scan.JoinedArgs;
  Result.FirstTaskFile = Scan.FirstTaskFile;

  auto Report = [&Hooks](const std::string& Message) {
    if (Hooks.ReportError) {
      Hooks.ReportError(Message);
    } else {
      ErrorDialog(Message);
    }
  };

  if ((Result.StartFlags & sfElevate) != 0) {
    const std::string Program =
        Hooks.ProgramFile.empty() ? CurrentProgramFile() : Hooks.ProgramFile;
    const std::string Params = Trim(Result.JoinedArgs);
    const bool Started = Hooks.StartElevated ? Hooks.StartElevated(Program, Params)
                                             : RunAsAdminInCurrentDir(Program, Params);
    // The elevated copy does the work; this one must not compete with it
    // for the instance lock, nor hand anything to it.
    if (Started) {
      Result.Role = TStartRole::srEnd;
      Result.EndAtOnce = true;
      return Result;
    }
  }

  if ((Result.StartFlags & (sfBatch | sfEdit | sfEndAction | sfOwnSettings)) != 0) {
    Result.Role = TStartRole::srBeside;
    return Result;
  }

  const std::string Dir = Hooks.InstanceDir.empty() ? InstanceRuntimeDir() : Hooks.InstanceDir;
  const std::string Name = Hooks.InstanceName.empty() ? InstanceBaseName() : Hooks.InstanceName;
  auto Instance = std::make_unique<TSingleInstance>(Dir, Name);
  // What this process can serve is known once its settings are read: a
  // further start that comes sooner waits for that answer.
  Instance->HoldRequestsUntilJudged();
  const uint32_t Rc = Instance->Acquire();
  if (Rc == ERROR_SUCCESS) {
    Result.Role = TStartRole::srRunningInstance;
    Result.Instance = std::move(Instance);
    return Result;
  }
  // Without a private folder for the lock there can be no single instance;
  // the start then runs as one of its own rather than not at all.
  if (Rc != ERROR_ALREADY_EXISTS) {
    Result.Role = TStartRole::srBeside;
    return Result;
  }

  const std::string SocketPath = Instance->SocketPath();
  const std::string Task = TaskFileToHandOver(Scan.FirstTaskFile, Hooks);
  if (!Task.empty()) {
    int Answer = kStartEdit;
    if (!IsToolTask(Task) && Hooks.StartDialog) {
      Answer = Hooks.StartDialog(StartDialogTitle(), SetFileExt(Task, "buj", 1));
    } else if (!IsToolTask(Task)) {
      Report(SafeFormat(_("Without a display there is nobody to ask what to do with \"%s\". "
                          "Run it with -force, e.g. zembra -force \"%s\""),
                        {Task, Task}));
      Answer = kStartUnavailable;
    }
    if (Answer == kStartEdit || Answer == kStartControlPanel) {
      TInstanceRequest Request;
      Request.Message = kMsgOpenTask;
      Request.WParam = Answer == kStartControlPanel ? 1 : 0;
      Request.TaskFile = Task;
      Request.Display = SessionDisplayName();
      std::string Where;
      const uint32_t SendRc = SendInstanceRequest(SocketPath, Request, kHandoverTimeoutMs, &Where);
      if (SendRc != ERROR_SUCCESS) {
        Report(SafeFormat(_("The running program instance did not take the task \"%s\":\r\n%s"),
                          {Task, HandoverFailure(SendRc, Where, Instance->LockPath())}));
        Result.Role = TStartRole::srEnd;
        Result.ExitCode = kExitInvalidTask;
        return Result;
      }
    } else if (Answer == kStartUnavailable || Answer == kStartStopped) {
      // Ending with 0 would tell a script or a file manager that the task
      // was taken care of.
      Result.Role = TStartRole::srEnd;
      Result.ExitCode = Answer == kStartStopped ? kExitCancelled : kExitInvalidTask;
      return Result;
    } else if (Answer == kStartBackup) {
      Result.StartFlags = sfRunHere;
      Result.Role = TStartRole::srBeside;
      return Result;
    } else {
      Result.Role = TStartRole::srEnd;
      Result.EndAtOnce = true;
      return Result;
    }
  }

  // A plain start brings the running instance's window forward; a running
  // instance that cannot be reached has nothing to show.
  if (Result.StartFlags == 0) {
    TInstanceRequest Show;
    Show.Message = kMsgShowMainWindow;
    Show.Display = SessionDisplayName();
    std::string Where;
    const uint32_t SendRc = SendInstanceRequest(SocketPath, Show, kHandoverTimeoutMs, &Where);
    // Ending quietly would leave the user waiting for a window that never
    // comes.
    if (SendRc != ERROR_SUCCESS) {
      Report(HandoverFailure(SendRc, Where, Instance->LockPath()));
      Result.ExitCode = kExitInvalidTask;
    }
  }
  Result.Role = TStartRole::srEnd;
  return Result;
}

bool ShowsStartScreen(const TRunSettings& Cmd, bool NoSplashSetting) {
  if (Cmd.NoSplash || NoSplashSetting) return false;
  const bool Batch = !Cmd.CmdTasks.empty() || Cmd.VerifyTask || Cmd.CleanTask || Cmd.RestTask || Cmd.ForceTask;
  return !Batch || Cmd.DoEdit;
}

std::string StartScreenHint(int StartFlags) {
  return (StartFlags & sfBatch) ? _("Starting batch processing") : _("Starting Zembra");
}
