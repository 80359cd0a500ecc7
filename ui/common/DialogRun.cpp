/*
 * Runs a TRunControl inside a GUI session and returns its exit code. The windowed handlers for
 * messages, prompts and texts are set before the session exists and cleared once the run has
 * returned.
 */
#include "ui/common/DialogRun.h"

#include <memory>

#include "app/logic/RunControl.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/common/ShowTextDlg.h"

extern "C" int ZvRunWithDialogs(const TRunSettings& Cmd, TProgramSettings& Settings,
                                int StartFlags) {
  TApplicationOptions Options;
  Options.NoScale = Cmd.NoScale;
  Options.DarkStyle = Cmd.UseDarkMode;
  Options.FollowDesktopStyle = ZvSettings.ViewSettings.DarkMode;
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  SetShowTextHandler(ShowTextWindowUi);
  TGuiSession Session(Options);
  // Declared after Session, so it is destroyed first: its progress window is deleted while the
  // session still exists.
  TDialogRunHost Host;
  const int ExitCode = Session.Run([&] {
    TRunControl Control(Cmd, Settings, Host, StartFlags);
    return Control.Execute();
  });
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  SetShowTextHandler(nullptr);
  return ExitCode;
}
