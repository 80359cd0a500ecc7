#include "programs/starter/ui/StarterApp.h"

#include <QApplication>

#include "core/MessageBox.h"
#include "programs/starter/StarterUnattended.h"

int RunStarterWindow(int argc, char** argv, const TStarterOptions& Options,
                     TStarterSettings& Settings, const TStarterPlaces& Places,
                     const std::string& ZvPath) {
  (void)Options;
  (void)Settings;
  (void)Places;
  (void)ZvPath;
  QApplication app(argc, argv);
  return 0;
}

int RunStarterUnattendedWithDisplay(int argc, char** argv, TStarterOptions& Options,
                                    TStarterSettings& Settings, const TStarterPlaces& Places,
                                    const std::string& ZvPath) {
  QApplication app(argc, argv);
  TStarterRunHooks hooks = DefaultRunHooks();
  hooks.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  TGroupRunner runner(ZvPath, Places.AIniPath, hooks);
  TUnattendedHooks unattended;
  unattended.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  CheckForce(Options, Settings, Places, ZvPath, runner, unattended);
  return 0;
}
