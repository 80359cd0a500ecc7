// Entry of the main program. The command line is read before anything that
// could need a display: batch runs, automatic starts and end actions run
// here without one, started by timers, scripts or a terminal, and return
// their exit code to whoever started them.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/CommandLine.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/RunControl.h"
#include "app/logic/RunReport.h"
#include "app/logic/SchedulerStart.h"
#include "app/logic/SingleInstance.h"
#include "app/logic/StartUp.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/Languages.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/TerminalPrompter.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "core/ZvSettings.h"
#include "platform/DesktopInfo.h"
#include "platform/Display.h"
#include "platform/Modules.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "scheduler/TaskWatch.h"
#include "tasks/backup/run/RunHost.h"
#include "ui/main/DialogRun.h"
#include "ui/main/MainRun.h"
#include "BuildInfo.h"

namespace {

// System log entry of a switch the program does not know.
constexpr uint32_t kEventUnknownSwitch = 0x8000000C;

void PrintVersion() {
  std::printf("%s\n%s\n", ProgramVersionText(3).c_str(), CopyrightLine().c_str());
}

void PrintVersionAndUsage() {
  PrintVersion();
  std::printf("%s\n", _("Usage: zembra [switches] [task files]"));
  std::printf("%s\n", _("Without a display, tasks run with -force, e.g. zembra -force daily.buj"));
}

bool HasArgument(const std::vector<std::string>& Args, std::initializer_list<const char*> Names) {
  for (const std::string& Arg : Args) {
    for (const char* Name : Names) {
      if (Arg == Name) return true;
    }
  }
  return false;
}

bool AsksForHelp(const std::vector<std::string>& Args) {
  return HasArgument(Args, {"--help", "-help", "-h", "-?", "/?"});
}

void PrintHelp() { std::fputs(HelpText().c_str(), stdout); }

// In a trial run nothing ends the session; the user still learns what would
// have happened.
void ReportPowerDryRun() {
  if (!PowerDryRun()) return;
  for (const std::string& Command : PowerDryRunLog()) {
    std::fprintf(stderr, "%s\n", SafeFormat(_("Dry run, not carried out: %s"), {Command}).c_str());
  }
}

// A mistyped switch must not pass unnoticed: the run goes on without it,
// and the terminal and the system log say so.
void ReportUnknownSwitches(const std::vector<std::string>& Unknown) {
  for (const std::string& Switch : Unknown) {
    const std::string Text = SafeFormat(_("Unknown switch ignored: %s"), {Switch});
    std::fprintf(stderr, "zembra: %s\n", Text.c_str());
    if (EventLogAvailable) WriteEventLog("Zembra", EVENTLOG_WARNING_TYPE, 1, kEventUnknownSwitch, {Text});
  }
}

// A quiet run asks nothing and shows nothing; without a display nobody
// could answer. Every other run may show its questions as dialogs.
bool MayShowDialogs(const TRunSettings& Cmd) {
  return !IsQuietMode(Cmd.InterActiveMode) && DisplayNamed();
}

int RunHeadless(const TRunSettings& Cmd, TProgramSettings& Settings, int StartFlags,
                const TWindowHandover& Handover) {
  const bool Quiet = IsQuietMode(Cmd.InterActiveMode);
  // Questions asked outside a run's host (a proxy's password) go to the
  // same terminal.
  if (AskOnTerminal(Quiet)) SetPromptHandler(std::make_shared<TTerminalPrompter>(StopSignalFd()));
  THeadlessRunHost Host(!Quiet, AskOnTerminal(Quiet));
  TRunControl Control(Cmd, Settings, Host, StartFlags);
  Control.WindowWanted = Handover.Wanted;
  Control.AskWindow = Handover.Ask;
  return Control.Execute();
}

// The runs go on a worker thread; this thread makes the application and
// shows the dialogs when the first question comes, and stays without one
// when none comes or no display can be reached (the questions are then
// answered as in a run without a display). Without the dialog module the
// questions are answered so too, and the terminal says why.
int RunWithDialogs(const TRunSettings& Cmd, TProgramSettings& Settings, int StartFlags,
                   const TWindowHandover& Handover) {
  std::string Error;
  void* Module = LoadProgramModule(
      {kDialogModuleName, std::string(ZV_DIALOG_MODULE_FROM_BIN) + "/" + kDialogModuleName}, Error);
  const auto Entry =
      reinterpret_cast<TRunWithDialogs>(ProgramModuleSymbol(Module, kRunWithDialogsEntry));
  if (!Entry) {
    const std::string Text =
        SafeFormat(_("The dialogs cannot be shown; questions get the answers of a run without "
                     "a display: %s"),
                   {Module ? std::string(kRunWithDialogsEntry) : Error});
    std::fprintf(stderr, "zembra: %s\n", Text.c_str());
    return RunHeadless(Cmd, Settings, StartFlags, Handover);
  }
  return Entry(Cmd, Settings, StartFlags, Handover);
}

// The dialog module, loaded once; nullptr with Error set when it cannot be.
void* DialogModule(std::string& Error) {
  static std::string LoadError;
  static void* Module = LoadProgramModule(
      {kDialogModuleName, std::string(ZV_DIALOG_MODULE_FROM_BIN) + "/" + kDialogModuleName}, LoadError);
  Error = LoadError;
  return Module;
}

// The main window lives in the dialog module, as every window does.
int RunMainWindow(const TRunSettings& Cmd, TProgramSettings& Settings, const TMainWindowStart& Start) {
  std::string Error;
  void* Module = DialogModule(Error);
  const auto Entry = reinterpret_cast<TRunMainWindow>(ProgramModuleSymbol(Module, kRunMainWindowEntry));
  if (!Entry) {
    std::fprintf(stderr, "zembra: %s\n",
                 SafeFormat(_("The main window cannot be shown: %s"),
                            {Module ? std::string(kRunMainWindowEntry) : Error})
                     .c_str());
    return kExitInvalidTask;
  }
  return Entry(Cmd, Settings, Start);
}

// The main window of this process until the program ends; the exit code.
int RunWindowStart(const TRunSettings& Cmd, TProgramSettings& Settings, int StartFlags,
                   TSingleInstance* Instance, bool FirstStart) {
  // Asking the user manager (a systemctl process) takes a tenth of a
  // second and more: the window does not wait for it, it learns the
  // answer once its application exists.
  std::future<std::unique_ptr<TTaskSchedulerConnection>> Connecting = std::async(
      std::launch::async, [] { return std::make_unique<TTaskSchedulerConnection>(); });
  std::unique_ptr<TTaskSchedulerConnection> TaskScheduler;
  TMainWindowStart Window;
  Window.StartFlags = StartFlags;
  Window.Instance = Instance;
  // The window appears on this display: a start on another one is told
  // where it is instead.
  if (Instance) Instance->SetDisplay(SessionDisplayName());
  Window.FirstStart = FirstStart;
  Window.AwaitScheduler = [&]() -> TWinTaskScheduler* {
    if (Connecting.valid()) TaskScheduler = Connecting.get();
    return TaskScheduler ? TaskScheduler->Scheduler.get() : nullptr;
  };
  const int Code = RunMainWindow(Cmd, Settings, Window);
  Window.AwaitScheduler();
  return Code;
}

// A further start's question before it hands its task file over; when it
// cannot be asked, the start says why and fails.
int ConfirmTaskStartWithModule(const std::string& Title, const std::string& TaskFile, bool Dark) {
  std::string Error;
  void* Module = DialogModule(Error);
  const auto Entry = reinterpret_cast<TConfirmTaskStart>(ProgramModuleSymbol(Module, kConfirmTaskStartEntry));
  const int Answer = Entry ? Entry(Title.c_str(), TaskFile.c_str(), Dark) : kStartUnavailable;
  if (Answer == kStartUnavailable) {
    if (Error.empty()) Error = SafeFormat(_("No display answers at \"%s\"."), {SessionDisplayName()});
    std::fprintf(stderr, "zembra: %s\n",
                 SafeFormat(_("The question what to do with \"%s\" cannot be shown: %s"), {TaskFile, Error})
                     .c_str());
  }
  return Answer;
}

}  // namespace

int main(int argc, char** argv) {
  // Passwords and decrypted data never end up in a core file.
  ForbidCoreDumps();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  // The watches beside a scheduled task end on the manager's stop signal
  // like any service; they are no runs to end in order.
  if (IsTaskWatch(Args)) {
    std::setlocale(LC_ALL, "");
    InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
    return RunTaskWatch(Args);
  }
  // From the first moment on, a stop signal (Ctrl+C, SIGTERM, a closed
  // terminal) ends the program in order: during a start delay as during a
  // run.
  InstallStopSignals();
  // Process listings show the arguments for as long as the program runs.
  HidePasswordArguments(argc, argv);

  // Number and date texts follow the user's locale, as in the desktop session.
  std::setlocale(LC_ALL, "");
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
  if (AsksForHelp(Args)) {
    PrintHelp();
    return 0;
  }
  if (HasArgument(Args, {"-version", "--version", "/version"})) {
    PrintVersion();
    return 0;
  }
  InitDateTimeFormats();
  InstallMountDriveRoots();

  TIniLoc Loc = ilNormal;
  IniDir = GetSettingsFolder(Loc);
  std::string DataDir, DocDir, ProgFilesDir;
  GetProgramDirs(DataDir, DocDir, ProgFilesDir);
  UserDocDir = DocDir;
  CurrentUser = GetCurrentUserName();
  EventLogAvailable = IsEventSourceRegistered("Zembra");
  SetDefaultSettings(ZvSettings);

  TRunSettings Cmd;
  ReadCommandLine(Args, IniDir, Cmd);
  PublishRunSettings(Cmd);
  if (const std::string Error = CommandLineError(Cmd); !Error.empty()) {
    std::fprintf(stderr, "zembra: %s\n", Error.c_str());
    return kExitTaskNotFound;
  }
  if (const std::string Refusal = CommandLineRefusal(Cmd); !Refusal.empty()) {
    std::fprintf(stderr, "zembra: %s\n", Refusal.c_str());
    return kExitInvalidTask;
  }
  ReportUnknownSwitches(Cmd.UnknownSwitches);
  // What an unreadable option file would have asked for is unknown: running
  // anything in its place could run other tasks.
  if (!Cmd.MissingOptionFile.empty()) return kExitTaskNotFound;
  // On a desktop the plain start opens the main window.
  if (Args.empty() && !DisplayNamed()) {
    PrintVersionAndUsage();
    return 0;
  }
  const bool NeedsWindow = StartNeedsWindow(Cmd, ScanStartFlags(Args).Flags);
  if (NeedsWindow && !DisplayNamed()) {
    // Printing the usage and ending with 0 would let a timer or script take
    // the start for a backup done.
    std::fprintf(stderr, "zembra: %s\n",
                 _("No display: this start needs the main window. "
                   "Run task files with -force, e.g. zembra -force daily.buj"));
    return kExitInvalidTask;
  }
  // The window's style follows the desktop's dark mode, which takes two
  // gsettings processes to learn: they run while the module and Qt load.
  if (NeedsWindow && !Cmd.UseDarkMode) PrefetchDesktopPrefersDark();

  // The instance lock and socket stay ours until the program ends. A further
  // start on a desktop asks before it hands its task file over.
  TStartUpHooks Hooks;
  if (DisplayNamed()) {
    Hooks.StartDialog = [&Cmd](const std::string& Title, const std::string& TaskFile) {
      return ConfirmTaskStartWithModule(Title, TaskFile, Cmd.UseDarkMode);
    };
  }
  Hooks.TaskFolder = [&Cmd, &DataDir] {
    TIniLoc Where = ilNormal;
    return StoredTaskFolder(ChooseSettingsFileName(Cmd.IniName, IniDir, DataDir, Where), Cmd.DirName);
  };
  const TStartUp StartUp = InitStartUp(Args, Hooks);
  if (StartUp.EndAtOnce) return 0;
  if (StartUp.Role == TStartRole::srEnd) return StartUp.ExitCode;

  // Run markers live here even when the settings file lies elsewhere.
  ForceDirectories(IniDir);
  TProgramSettings Settings(ZvSettings);
  Settings.DefTaskDir = DefaultTaskDir();
  Settings.ResetForm = Cmd.ResetForm;
  Settings.LangFile = LangCfgFile;
  const std::string IniName = ChooseSettingsFileName(Cmd.IniName, IniDir, DataDir, Loc);
  Settings.IniLoc = Loc;
  Settings.SetCommandLineFolders(Cmd, IniDir, IniName);
  // The settings name the tasks of the automatic slots and the programs of
  // the utilities list: one another account could have written is not used.
  if (std::string Refusal; !IsTrustedFile(IniName, Refusal)) {
    std::fprintf(stderr, "zembra: %s\n", Refusal.c_str());
    return kExitInvalidTask;
  }
  Settings.LoadUpdateSettings();
  const bool SettingsExisted = Settings.LoadFromIni(IniName);
  if (!Settings.LoadError().empty()) {
    // Running on defaults would run other slots than the user set up, and a
    // later save would replace the file with them.
    std::fprintf(stderr, "zembra: %s\n", Settings.LoadError().c_str());
    return kExitInvalidTask;
  }
  if (Cmd.Wt >= 0) ZvSettings.ViewSettings.AutoWaitTime = Cmd.Wt;
  // A further start whose user chose "Start backup" in its start dialog
  // runs the backup itself, without a window of its own.
  if (StartNeedsWindow(Cmd, StartUp.StartFlags)) {
    const int Code = RunWindowStart(Cmd, Settings, StartUp.StartFlags, StartUp.Instance.get(),
                                    !SettingsExisted && Loc != ilCommand);
    ReportPowerDryRun();
    return Code;
  }
  // Without a user manager (a start from a plain terminal or over ssh) the
  // scheduler is merely unavailable; the runs do not depend on it.
  const TTaskSchedulerConnection TaskScheduler;

  // An automatic start that waits for its timed slots is the running
  // instance: a further start that asks for the window (a task to edit,
  // "Control Panel") ends the wait, and this process shows the window,
  // which takes over the slots. Without a display it cannot, and says so
  // to the further start.
  TSingleInstance* Instance = StartUp.Instance.get();
  TWindowHandover Handover;
  bool LeftForWindow = false;
  if (Instance && Cmd.StartTask) {
    Instance->SetDisplay(DisplayNamed() ? SessionDisplayName() : std::string());
    Instance->SetQueuedNotify(WakeStopSignalWait);
    Handover.Wanted = [Instance, &LeftForWindow] { return LeftForWindow = Instance->WaitForRequest(0); };
    // The icon's "Zembra" asks as a plain further start does.
    Handover.Ask = [Instance] {
      TInstanceRequest Show;
      Show.Message = kMsgShowMainWindow;
      Instance->Post(Show);
    };
  } else if (Instance) {
    // This start shows no main window: a further start is told so instead
    // of handing over what nobody would take.
    Instance->SetDisplay(std::string());
  }

  InstallRunReport(IsQuietMode(Cmd.InterActiveMode));
  int ExitCode = MayShowDialogs(Cmd) ? RunWithDialogs(Cmd, Settings, StartUp.StartFlags, Handover)
                                     : RunHeadless(Cmd, Settings, StartUp.StartFlags, Handover);
  // A start that ended by itself opens the window for a request that came
  // meanwhile, instead of leaving it unanswered.
  if (Handover.Wanted && (LeftForWindow || Instance->WaitForRequest(0))) {
    // The requests stay queued for the window, which takes them first.
    TRunSettings WindowCmd = Cmd;
    WindowCmd.NoSplash = true;
    ExitCode = RunWindowStart(WindowCmd, Settings, StartUp.StartFlags, Instance, false);
  }
  ReportPowerDryRun();
  return ExitCode;
}
