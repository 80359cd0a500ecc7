// Entry of the main program. The command line is read before anything that
// could need a display: batch runs, automatic starts and end actions run
// here without one, started by timers, scripts or a terminal, and return
// their exit code to whoever started them.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/logic/CommandLine.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/RunControl.h"
#include "app/logic/StartUp.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/Languages.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "core/ZvSettings.h"
#include "platform/Power.h"
#include "tasks/backup/run/RunHost.h"

namespace {

// System log entry of a switch the program does not know.
constexpr uint32_t kEventUnknownSwitch = 0x8000000C;

void PrintVersionAndUsage() {
  std::printf("%s\n%s\n", ProgramVersionText(3).c_str(), CopyrightLine().c_str());
  std::printf("%s\n", _("Usage: zembra [switches] [task files]"));
  std::printf("%s\n", _("Without a display, tasks run with -force, e.g. zembra -force daily.buj"));
}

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

}  // namespace

int main(int argc, char** argv) {
  // From the first moment on, a stop signal (Ctrl+C, SIGTERM, a closed
  // terminal) ends the program in order: during a start delay as during a
  // run.
  InstallStopSignals();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  // Process listings show the arguments for as long as the program runs.
  HidePasswordArguments(argc, argv);

  // Number and date texts follow the user's locale, as in the desktop session.
  std::setlocale(LC_ALL, "");
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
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
  ReportUnknownSwitches(Cmd.UnknownSwitches);
  if (StartNeedsWindow(Cmd, ScanStartFlags(Args).Flags)) {
    PrintVersionAndUsage();
    return 0;
  }

  // The instance lock and socket stay ours until the program ends.
  const TStartUp StartUp = InitStartUp(Args);
  if (StartUp.EndAtOnce || StartUp.Role == TStartRole::srEnd) return 0;

  // Run markers live here even when the settings file lies elsewhere.
  ForceDirectories(IniDir);
  TProgramSettings Settings(ZvSettings);
  Settings.DefTaskDir = DefaultTaskDir();
  Settings.ResetForm = Cmd.ResetForm;
  Settings.LangFile = LangCfgFile;
  const std::string IniName = ChooseSettingsFileName(Cmd.IniName, IniDir, DataDir, Loc);
  Settings.IniLoc = Loc;
  Settings.SetCommandLineFolders(Cmd, IniDir, IniName);
  Settings.LoadUpdateSettings();
  Settings.LoadFromIni(IniName);
  if (Cmd.Wt >= 0) ZvSettings.ViewSettings.AutoWaitTime = Cmd.Wt;

  THeadlessRunHost Host;
  TRunControl Control(Cmd, Settings, Host, StartUp.StartFlags);
  const int ExitCode = Control.Execute();
  ReportPowerDryRun();
  return ExitCode;
}
