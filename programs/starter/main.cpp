// Entry of zvstarter. The command line is read first: an unattended run
// ("-force" with group names, from a scheduled task or a shortcut) needs no
// display and never makes a window.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/Display.h"
#include "platform/Process.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/starter/StarterCommandLine.h"
#include "programs/starter/StarterGroups.h"
#include "programs/starter/StarterRun.h"
#include "programs/starter/StarterUnattended.h"
#include "programs/starter/ui/StarterApp.h"

int main(int argc, char** argv) {
  // Passwords and decrypted data never end up in a core file.
  ForbidCoreDumps();
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      std::printf("%s\n", _("Usage: zvstarter [-force] [-logmode:1] [-prompt] [-term] [-lockscreen] "
                            "[-end:shutdown|lockdown|logoff|restart|poweroff] "
                            "[-suspend:standby|hibernate] [-ini:file] [-dark] [group ...]"));
      return 0;
    }
  }
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
  InitDateTimeFormats();

  TStarterCommandLine options = ParseStarterCommandLine(args);
  const TStarterPlaces places = FindStarterPlaces(options.AIniPath);
  TStarterSettings settings;
  settings.LastTask = options.LastTask;
  LoadStarterSettings(places.IniName, settings, options.HasGroupName);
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
    return 0;
  }
  if (!display) {
    std::fprintf(stderr, "zvstarter: %s\n", _("No display: the window cannot be shown."));
    return 1;
  }
  return RunStarterWindow(argc, argv, options, settings, places, zvPath);
}
