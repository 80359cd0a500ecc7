// Entry of zvstarter. The command line is read first: an unattended run
// ("-force" with group names, from a scheduled task or a shortcut) needs no
// display and never makes a window.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/Streams.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/ZvSettings.h"
#include "platform/Display.h"
#include "platform/Process.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/starter/StarterCommandLine.h"
#include "programs/starter/StarterGroups.h"
#include "programs/starter/StarterRun.h"
#include "programs/starter/StarterUnattended.h"
#include "programs/starter/ui/StarterApp.h"

namespace {

void PrintUsage() {
  std::printf("%s\n\n%s\n", _("Usage: zvstarter [switches] [group ...]"),
              _("Without -force the window opens to edit the backup groups. Switches:\n"
                "  -force              run the named groups one after the other, without the window\n"
                "  -logmode:1          append the run to the log file ZvStarter.log\n"
                "  -prompt             ask before the run (needs a display)\n"
                "  -term               close the programs of the session before the run (X11)\n"
                "  -lockscreen         lock the screen before the run\n"
                "  -end:shutdown|lockdown|logoff|restart|poweroff   after the run: shut down,\n"
                "                      lock down, log out, restart or power off\n"
                "  -suspend:standby|hibernate   after the run: suspend or hibernate\n"
                "  -ini:file           the settings file (a folder holds ZvStarter.ini)\n"
                "  -dark               the dark window style\n"
                "  -h, --help          this text\n"
                "Exit codes: 0 success, 1 unknown switch, 2 no group named, 3 settings file\n"
                "missing, 4 unknown group, 5 unknown account, 6 password refused or not given,\n"
                "7 main program missing or not started, 8 a backup failed, 9 cancelled,\n"
                "10 no display for the window, 11 -term could not end the programs."));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = StartCompanion(argc, argv);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      PrintUsage();
      return seOk;
    }
  }

  TStarterCommandLine options = ParseStarterCommandLine(args);
  if (!options.UnknownSwitches.empty()) {
    for (const std::string& Switch : options.UnknownSwitches)
      std::fprintf(stderr, "zvstarter: %s\n",
                   SafeFormat(_("Unknown switch %s (zvstarter --help lists the switches)"), {Switch}).c_str());
    return seBadSwitch;
  }
  const TStarterPlaces places = FindStarterPlaces(options.AIniPath);
  // The groups name accounts and passwords: a settings file another
  // account could have written runs none of them.
  if (std::string refusal; !IsTrustedFile(places.IniName, refusal)) {
    std::fprintf(stderr, "zvstarter: %s\n", refusal.c_str());
    return seNoSettings;
  }
  TStarterSettings settings;
  settings.LastTask = options.LastTask;
  try {
    LoadStarterSettings(places.IniName, settings, options.HasGroupName);
  } catch (const EStreamError& Error) {
    // Unreadable, or not readable whole: no group is run from part of it.
    std::fprintf(stderr, "zvstarter: %s\n", Error.what());
    return seNoSettings;
  }
  const std::string zvPath = FindMainProgram();

  const bool display = DisplayNamed();
  if (options.Force) {
    // The questions of an unattended run (the prompt before it, a password
    // not stored) need the window system; anything else runs without it.
    bool asks = options.ActPrompt;
    for (std::string list = options.ConfigList; !list.empty();) {
      const int index = settings.FindGroup(TakeNextItem(list));
      if (index >= 0 && !settings.Groups[index].HasFixedPassword()) asks = true;
    }
    if (display && asks) return RunStarterUnattendedWithDisplay(argc, argv, options, settings, places, zvPath);
    TStarterRunHooks hooks = DefaultRunHooks();
    hooks.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
    TGroupRunner runner(zvPath, places.AIniPath, hooks);
    TUnattendedHooks unattended;
    unattended.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
    CheckForce(options, settings, places, zvPath, runner, unattended);
    PrintRunErrors(runner.LogList);
    return runner.ExitCode;
  }
  if (!display) {
    std::fprintf(stderr, "zvstarter: %s\n", _("No display: the window cannot be shown."));
    return seNoDisplay;
  }
  return RunStarterWindow(argc, argv, options, settings, places, zvPath);
}
