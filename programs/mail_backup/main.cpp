// zvmailbackup: backs up, restores and moves a Thunderbird profile through
// the main program. "/force" runs the profile's backup without a window
// (and without loading Qt); any other start opens the window.
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/Languages.h"
#include "core/ProgramInfo.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"
#include "programs/mail_backup/MailBackup.h"
#include "programs/mail_backup/ui/MailBackupForm.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/editor/PlaceHolderDlg.h"

int main(int argc, char** argv) {
  // Passwords and decrypted data never end up in a core file.
  ForbidCoreDumps();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  std::setlocale(LC_ALL, "");
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
  InitDateTimeFormats();
  InstallMountDriveRoots();
  SetDefaultSettings(ZvSettings);

  TMailBackupCommandLine Cmd;
  ParseMailBackupCommandLine(Args, Cmd);
  for (const std::string& Unknown : Cmd.UnknownSwitches)
    std::fprintf(stderr, "zvmailbackup: %s\n",
                 (std::string(_("Unknown switch ignored: ")) + Unknown).c_str());

  const TMailBackupPlaces Places = DefaultMailBackupPlaces();
  IniDir = Places.SettingsFolder;

  if (Cmd.Force) {
    THeadlessMailBackupHost Host;
    TMailBackup App(Host);
    App.Init(Cmd, Places);
    uint32_t Result = 0;
    App.CheckForce(Result);
    // The main program's own exit code when it reported one, else ours.
    if ((Result & 0x20000000) != 0) return static_cast<int>(Result & 0xFF);
    return static_cast<int>(Result);
  }

  TApplicationOptions Options;
  Options.DarkStyle = Cmd.Dark;
  // The main program's language file says whether to follow the desktop.
  Options.FollowDesktopStyle = ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  std::unique_ptr<QApplication> Application = CreateApplication(Options);
  if (!Application) {
    std::fprintf(stderr, "zvmailbackup: %s\n",
                 _("No display: the window cannot be shown (\"/force\" runs the backup "
                   "without one)."));
    return 6;
  }
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  InstallPlaceholderDialog();
  zvmailbackup::TQtMailBackupHost Host;
  TMailBackup App(Host);
  App.Init(Cmd, Places);
  const int Result = zvmailbackup::RunMailBackupWindow(App, Host);
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return Result;
}
