#include "programs/starter/ui/StarterApp.h"

#include <QApplication>

#include <cstdio>

#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/Translate.h"
#include "platform/Modules.h"
#include "programs/starter/StarterUnattended.h"
#include "programs/starter/ui/StarterMain.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/ShowMessageDlg.h"

namespace {

std::unique_ptr<QApplication> MakeApplication(const TStarterOptions& Options) {
  TApplicationOptions app;
  app.DarkStyle = Options.UseDarkMode;
  // Without "-dark" the look follows the desktop when the main program's
  // language settings ask for that.
  app.FollowDesktopStyle = !Options.UseDarkMode && ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  std::unique_ptr<QApplication> application = CreateApplication(app);
  if (!application) return nullptr;
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  return application;
}

int PromptBeforeRun(const std::string& Caption) {
  TFontStyles bold;
  bold.Include(fsBold);
  return ButtonSelectDialog("Zembra", Caption, mtConfirmation, bold,
                            {_("Only backup"), _("Backup + Standby"), _("Backup + Hibernate"),
                             _("Backup + Logoff"), _("Backup + Restart"), _("Backup + Shutdown")},
                            _("Terminate all running programs before starting backups"), 200, 0, "");
}

}  // namespace

int RunStarterWindow(int argc, char** argv, const TStarterOptions& Options, TStarterSettings& Settings,
                     const TStarterPlaces& Places, const std::string& ZvPath) {
  (void)argc;
  (void)argv;
  std::unique_ptr<QApplication> app = MakeApplication(Options);
  if (!app) {
    std::fprintf(stderr, "zvstarter: %s\n", _("No display: the window cannot be shown."));
    return 1;
  }
  if (ZvPath.empty()) ErrorDialog(_("\"zembra\" not found on this system!"));
  zvstarter::TMainForm form(Settings, Places, ZvPath);
  form.Scheduler = zvstarter::DefaultSchedulerSeam(RunningProgramFolder() + "zvstarter");
  form.show();
  const int result = app->exec();
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return result;
}

int RunStarterUnattendedWithDisplay(int argc, char** argv, TStarterOptions& Options,
                                    TStarterSettings& Settings, const TStarterPlaces& Places,
                                    const std::string& ZvPath) {
  (void)argc;
  (void)argv;
  std::unique_ptr<QApplication> app = MakeApplication(Options);
  TStarterRunHooks hooks = DefaultRunHooks();
  hooks.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  hooks.QueryPassword = [](const std::string& Title, const std::string& Text, std::string& Pwd) {
    return QueryPasswordAnsi(kDefaultDialogPos, Title, Text, Pwd);
  };
  TGroupRunner runner(ZvPath, Places.AIniPath, hooks);
  runner.Caption = _("Start Zembra under different user account");
  TUnattendedHooks unattended;
  unattended.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  unattended.PromptChoice = PromptBeforeRun;
  CheckForce(Options, Settings, Places, ZvPath, runner, unattended);
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return 0;
}
