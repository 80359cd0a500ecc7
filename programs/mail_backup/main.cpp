// zvmailbackup: backs up, restores and moves a Thunderbird profile through
// the main program. "/force" runs the profile's backup without a window
// (and without loading Qt); any other start opens the window.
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
#include "programs/common/CompanionHelpers.h"
#include "programs/mail_backup/MailBackup.h"
#include "programs/mail_backup/ui/MailBackupForm.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/editor/PlaceHolderDlg.h"

namespace {

// Beside the codes of the unattended run (docs/companion-programs.md).
constexpr int kExitNoDisplay = 6;
// Returned before either the unattended run or the window is set up, so a start that ends with 9
// has backed up nothing.
constexpr int kExitUnknownSwitch = 9;

// Each text passes through "%s\n" as an argument, so a percent sign in a translation is printed
// and not taken as a format. The switch list is one string and therefore translated as one block.
void PrintUsage() {
  std::printf("%s\n", _("Usage: zvmailbackup [switches] [profile]"));
  std::printf("%s\n", _("Backs up, restores and moves a Thunderbird profile through zembra.\n"
                        "  -force                 back up the profile without a window\n"
                        "  -ini:<file>            the settings file\n"
                        "  -taskdir:<folder>      the folder of the profile's task files\n"
                        "  -backupdir:<folder>    the backup folder of an unattended run\n"
                        "  -logmode:<n>           the log of an unattended run (0 none)\n"
                        "  -logdir:<folder>       the folder of that log\n"
                        "  -exclude:<masks>       further folders to leave out\n"
                        "  -prompt:wait|quiet|error|silent  the progress window of zembra\n"
                        "  -wait:<seconds>        how long that window stays\n"
                        "  -end:shutdown|logoff|restart|poweroff  after an unattended run: shut down,\n"
                        "                         log out, restart or power off\n"
                        "  -suspend:standby|hibernate  after an unattended run: suspend or hibernate\n"
                        "  -dark                  dark window colours\n"
                        "  -h, --help             print this help"));
}

}  // namespace

// The order of the steps matters: help and unknown switches end the program first, then the
// settings folder is set, and the unattended run returns before CreateApplication is reached, so
// it needs no display.
int main(int argc, char** argv) {
  const std::vector<std::string> Args = StartCompanion(argc, argv);
  if (AsksForHelp(Args)) {
    PrintUsage();
    return 0;
  }
  InstallMountDriveRoots();
  SetDefaultSettings(ZvSettings);

  TMailBackupCommandLine Cmd;
  ParseMailBackupCommandLine(Args, Cmd);
  if (!Cmd.UnknownSwitches.empty()) {
    // A mistyped switch of a scheduled run must not back up with defaults.
    ReportUnknownSwitches("zvmailbackup", Cmd.UnknownSwitches,
                          _("\"zvmailbackup --help\" lists the switches."));
    return kExitUnknownSwitch;
  }

  // Set before TMailBackup is created in either branch, so that both work with the same settings
  // folder.
  const TMailBackupPlaces Places = DefaultMailBackupPlaces();
  IniDir = Places.SettingsFolder;

  // Host is declared before App because App is built on it; locals are destroyed in reverse order,
  // so the host outlives its user. The same holds for the window below.
  if (Cmd.Force) {
    THeadlessMailBackupHost Host;
    TMailBackup App(Host);
    App.Init(Cmd, Places);
    uint32_t Result = 0;
    // CheckForce reports through Result. For example 0x20000003 carries the mark 0x20000000 and
    // gives exit code 3, while a plain 8 has no mark and is returned as 8.
    App.CheckForce(Result);
    // The main program's own exit code when it reported one, else ours.
    if ((Result & 0x20000000) != 0) return static_cast<int>(Result & 0xFF);
    return static_cast<int>(Result);
  }

  TApplicationOptions Options;
  Options.DarkStyle = Cmd.Dark;
  // The main program's language file says whether to follow the desktop.
  Options.FollowDesktopStyle = ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  Options.ProgramName = "ZvMailBackup";
  Options.DesktopEntry = "zvmailbackup";
  // The application object has to exist before a widget is created. Being a local of main, it is
  // destroyed after the Host and App declared below it.
  std::unique_ptr<QApplication> Application = CreateApplication(Options);
  if (!Application) {
    std::fprintf(stderr, "zvmailbackup: %s\n",
                 _("No display: the window cannot be shown (\"-force\" runs the backup "
                   "without one)."));
    return kExitNoDisplay;
  }
  // From here on message boxes and prompts appear as Qt dialogs, which is why the handlers are
  // installed after the application exists.
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  InstallPlaceholderDialog();
  zvmailbackup::TQtMailBackupHost Host;
  TMailBackup App(Host);
  // Init comes before the window because RunMailBackupWindow reads the window position from
  // App.Settings at once.
  App.Init(Cmd, Places);
  // 0 after the window was shown and closed, 1 when its opening was given up, for instance because
  // no backup folder was chosen.
  const int Result = zvmailbackup::RunMailBackupWindow(App, Host);
  // Both handlers are released while the application object still lives, since it goes away when
  // main returns.
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return Result;
}
