// zvrestore: the stand-alone restore program. It always works in its
// window; the command line only says what the window opens with.
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"
#include "programs/restore_tool/RestoreToolSettings.h"
#include "programs/restore_tool/ui/RestoreMain.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"

int main(int argc, char** argv) {
  // Passwords and decrypted data never end up in a core file.
  ForbidCoreDumps();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  std::setlocale(LC_ALL, "");
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
  InitDateTimeFormats();
  const TRestoreStart Start = ParseRestoreCommandLine(Args);
  for (const std::string& Switch : Start.Unknown)
    std::fprintf(stderr, "zvrestore: %s: %s\n", _("Unknown switch"), Switch.c_str());
  if (!DisplayExists()) {
    // Every restore of this program is chosen and confirmed in its window.
    std::fprintf(stderr, "zvrestore: %s\n", _("No display: the restore program works in its window only."));
    return 1;
  }
  TApplicationOptions Options;
  Options.DarkStyle = Start.UseDarkMode;
  Options.FollowDesktopStyle = !LangCfgFile.empty() && ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  std::unique_ptr<QApplication> App = CreateApplication(Options);
  if (!App) {
    std::fprintf(stderr, "zvrestore: %s\n", _("No display: the restore program works in its window only."));
    return 1;
  }
  QApplication::setApplicationName(QStringLiteral("ZvRestore"));
  QGuiApplication::setDesktopFileName(QStringLiteral("zvrestore"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zvrestore")));
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  const int Code = zvrestore::RunRestoreWindow(Start);
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return Code;
}
