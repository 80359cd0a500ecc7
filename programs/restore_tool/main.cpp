// zvrestore: the stand-alone restore program. It always works in its
// window; the command line only says what the window opens with. Help
// and a switch it does not know end it before it looks for a display.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/restore_tool/RestoreToolSettings.h"
#include "programs/restore_tool/ui/RestoreMain.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/transfer/ConfirmCertDlg.h"

namespace {

constexpr int kExitNoDisplay = 1;
constexpr int kExitUnknownSwitch = 2;

void PrintUsage() {
  std::printf("%s\n", _("Usage: zvrestore [-dir | -sched | -zip] [-path:<folder>] [-dark] [file ...]"));
  std::printf("%s\n", _("Restores files, folders and zip archives made by Zembra, in its window.\n"
                        "  -dir            restore a whole directory\n"
                        "  -sched          restore the newest files of a backup schedule\n"
                        "  -zip            start on the zip archive page\n"
                        "  -path:<folder>  the folder the other arguments are relative to\n"
                        "  -dark           dark window colours\n"
                        "  -h, --help      print this help\n"
                        "A \".zip\" file opens that archive; other files are preselected for restoring."));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args = StartCompanion(argc, argv);
  if (AsksForHelp(Args)) {
    PrintUsage();
    return 0;
  }
  const TRestoreStart Start = ParseRestoreCommandLine(Args);
  if (!Start.Unknown.empty()) {
    ReportUnknownSwitches("zvrestore", Start.Unknown, _("\"zvrestore --help\" lists the switches."));
    return kExitUnknownSwitch;
  }
  if (!DisplayExists()) {
    // Every restore of this program is chosen and confirmed in its window;
    // the user learns what restores without one.
    std::fprintf(stderr, "zvrestore: %s\n", _("No display: the restore program works in its window only."));
    // The example an install puts in place, else the one of the sources
    // this build came from; none named where neither is there.
    std::string Example;
    for (const char* Candidate :
         {ZV_EXAMPLES_DIR "/restore.rsj", ZV_SOURCE_EXAMPLES_DIR "/restore.rsj"}) {
      if (FileExists(Candidate, true)) {
        Example = Candidate;
        break;
      }
    }
    const std::string Text =
        Example.empty()
            ? std::string(_("Without a display, restore with a restore task file: zembra "
                            "-restore task.rsj (see zembra-task(5)); on a terminal it asks for "
                            "the passwords it needs."))
            : SafeFormat(_("Without a display, restore with a restore task file: zembra "
                           "-restore task.rsj (see %s and zembra-task(5)); on a terminal it "
                           "asks for the passwords it needs."),
                         {Example});
    std::fprintf(stderr, "zvrestore: %s\n", Text.c_str());
    return kExitNoDisplay;
  }
  TApplicationOptions Options;
  Options.DarkStyle = Start.UseDarkMode;
  Options.FollowDesktopStyle = !LangCfgFile.empty() && ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  Options.ProgramName = "ZvRestore";
  Options.DesktopEntry = "zvrestore";
  std::unique_ptr<QApplication> App = CreateApplication(Options);
  if (!App) {
    std::fprintf(stderr, "zvrestore: %s\n", _("No display: the restore program works in its window only."));
    return kExitNoDisplay;
  }
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zvrestore")));
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  const TCertDialogQuestion CertQuestion;
  const int Code = zvrestore::RunRestoreWindow(Start);
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return Code;
}
