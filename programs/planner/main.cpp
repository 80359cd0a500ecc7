// Entry of the schedule planner. A start with a schedule's name (a timer, a
// desktop shortcut, a script) runs that schedule's next step and ends; a
// timer's start has no display and never makes a QApplication. A start
// without a name opens the window that edits the schedules.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/logic/CommandLine.h"
#include "core/ErrorTexts.h"
#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/ZvSettings.h"
#include "platform/Display.h"
#include "platform/Process.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/planner/PlanerCommandLine.h"
#include "programs/planner/PlanerHost.h"
#include "programs/planner/PlanerSchedules.h"
#include "programs/planner/ui/ZvPlanerMain.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/common/GuiSession.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"

namespace {

// Exit codes of a step run, for scripts.
constexpr int kExitDone = 0;         // started, already done today, or waiting for its first day
constexpr int kExitNotFound = 1;     // no such schedule, no settings file, no main program
constexpr int kExitStartFailed = 2;  // the main program could not be started
constexpr int kExitBadSwitch = 3;    // a switch neither the planner nor the main program knows
constexpr int kExitNoDisplay = 6;

void PrintUsage() {
  std::printf("%s\n%s\n", ProgramVersionText(3).c_str(), CopyrightLine().c_str());
  std::printf("%s\n", _("Usage: zvplaner [switches] [schedule name]"));
  std::printf("%s\n", _("Without a schedule name the window opens. Switches: -ini:<file> (the settings "
                        "file), -delay:<seconds> (how long information boxes stay), -interactive (ask before "
                        "a step that already ran today is run again), -dark (the dark window style); other "
                        "switches go to zembra."));
  std::printf("%s\n", _("Exit codes: 0 step started (or none due), 1 schedule, settings file or main "
                        "program not found, 2 main program not started (or its task busy with another run), 3 unknown switch, 6 no display "
                        "for the window."));
}

bool AsksFor(const std::vector<std::string>& Args, std::initializer_list<const char*> Names) {
  for (const std::string& Arg : Args)
    for (const char* Name : Names)
      if (Arg == Name) return true;
  return false;
}

int StepExitCode(bool Ran, TStepResult Result) {
  if (!Ran) return kExitNotFound;
  return Result == TStepResult::srFailed ? kExitStartFailed : kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args = StartCompanion(argc, argv);
  if (AsksFor(Args, {"--help", "-help", "-h", "-?", "/?"})) {
    PrintUsage();
    return 0;
  }
  if (AsksFor(Args, {"--version", "-version", "/version"})) {
    std::printf("%s\n", ProgramVersionText(3).c_str());
    return 0;
  }
  UsePlanerSystemLog();

  const TPlanerCommandLine Cmd = ParsePlanerCommandLine(Args);
  // Switches that are not the planner's go to the main program: one that
  // neither knows would be dropped there, unseen, at every run.
  bool Unknown = false;
  for (const std::string& Switch : Cmd.HandedOn) {
    if (IsKnownSwitch(Switch.substr(1))) continue;
    std::fprintf(stderr, "zvplaner: %s\n",
                 SafeFormat(_("Unknown switch %s (zvplaner --help lists the switches)"), {Switch}).c_str());
    Unknown = true;
  }
  if (Unknown) return kExitBadSwitch;
  const std::string IniName = Cmd.UseAltIni ? AltPlanerIniName(Cmd.AltIni) : DefaultPlanerIniName();
  TStepContext Context;
  Context.ZvPath = FindMainProgram();
  Context.IsBatch = PlanerIsBatch();
  Context.IntAct = Cmd.IntAct;
  Context.Wait = Cmd.Wait;

  TPlanerSettings Settings;
  std::string ReadError;
  const bool ReadOk = ReadPlanerSettings(IniName, Settings, ReadError);
  TApplicationOptions AppOptions;
  AppOptions.DarkStyle = Cmd.UseDarkMode;
  AppOptions.ProgramName = "ZvPlaner";
  AppOptions.DesktopEntry = "zvplaner";
  const bool Windows = DisplayNamed() && !Context.IsBatch;
  TPlanerHost Host(IniName);

  if (!Cmd.SchedName.empty() || Context.IsBatch) {
    bool Ends = true;
    auto Body = [&] {
      if (!ReadOk) {
        Host.Error(ReadError);
        return kExitNotFound;
      }
      // The schedules choose which tasks run: a file another account could
      // have written chooses none.
      if (std::string Refusal; !IsTrustedFile(IniName, Refusal)) {
        Host.Error(Refusal);
        return kExitNotFound;
      }
      // No step: the schedule or its file was not found.
      TStepResult Result = TStepResult::srWaiting;
      bool Ran = false;
      Ends = CheckSchedule(Cmd.SchedName, IniName, Settings.Schedules, StepOptions(Cmd), Context, Host,
                           &Result);
      Ran = !Cmd.SchedName.empty() && FindSchedule(Settings.Schedules, Cmd.SchedName) >= 0 &&
            !Context.ZvPath.empty();
      return StepExitCode(Ran, Result);
    };
    int Code = 0;
    if (Windows) {
      // A step that asks or tells nothing ends without ever making the
      // application.
      SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
      TGuiSession Session(AppOptions);
      Code = Session.Run(Body);
      SetMessageBoxHandler(nullptr);
    } else {
      Code = Body();
    }
    if (Ends) return Code;
    // Without a display the window cannot take over what went wrong.
    if (!DisplayNamed()) return Code;
  }

  if (!DisplayNamed()) {
    std::fprintf(stderr, "zvplaner: %s\n",
                 _("No display: the window cannot open. Run a schedule with its name, e.g. zvplaner Daily"));
    return kExitNoDisplay;
  }
  const std::unique_ptr<QApplication> App = CreateApplication(AppOptions);
  if (!App) {
    std::fprintf(stderr, "zvplaner: %s\n", _("No display: the window cannot open."));
    return kExitNoDisplay;
  }
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  // The window makes its settings file when it closes: a first start has
  // none yet, and that is no error.
  if (Cmd.SchedName.empty() && Context.ZvPath.empty()) ErrorDialog(MainProgramMissingText());
  if (!ReadOk) ErrorDialog(ReadError);
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  const int32_t SchedStatus = InitWinTaskScheduler(Scheduler);
  zvplaner::THauptForm Window;
  zvplaner::TPlanerWindowHooks Hooks;
  Hooks.ShortcutDialog = zvplaner::PlanerShortcutDialog;
  if (Scheduler) {
    // The suite's scheduled-task wizard, for tasks that start this program.
    // A registration refused for the account is asked again with the
    // account page.
    Hooks.TaskWizard = [&Scheduler, Last = 0](int AIndex, const std::string& APath,
                                              const std::string& ATask,
                                              const std::string& AOptions) mutable {
      const bool Retry = Last == 4;
      Last = TaskScheduleDialog(Scheduler.get()).Execute(AIndex, paSchedule, APath, ATask, AOptions, Retry);
      return Last;
    };
  }
  Window.Prepare(Settings, Context.ZvPath, ProgDir + "zvplaner", Scheduler.get(), SchedStatus, Hooks);
  Window.Execute();
  // A file that could not be read is not replaced by what the window holds.
  if (ReadOk) {
    std::string Error;
    if (!WritePlanerSettings(IniName, Window.Settings(), Error, &Settings.Schedules))
      ErrorDialog(Error);
  }
  SetMessageBoxHandler(nullptr);
  return 0;
}
