/*
 * Executes the run control for a command line with dialogs available. It installs handlers for
 * messages, prompts and texts, runs the work inside a GUI session through a run host, and takes
 * the handlers out again before it returns the session's exit code. The tray icon and the run
 * control live inside the function given to the session, so both end before the session and the
 * host do.
 */
#include "ui/main/DialogRun.h"

#include <memory>

#include "app/logic/HandStart.h"
#include "app/logic/RunControl.h"
#include "app/logic/TrayTexts.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/common/ShowTextDlg.h"
#include "ui/main/RunTray.h"
#include "ui/transfer/ConfirmCertDlg.h"

extern "C" int ZvRunWithDialogs(const TRunSettings& Cmd, TProgramSettings& Settings,
                                int StartFlags, const TWindowHandover& Handover) {
  TApplicationOptions Options;
  Options.NoScale = Cmd.NoScale;
  Options.DarkStyle = Cmd.UseDarkMode;
  Options.FollowDesktopStyle = ZvSettings.ViewSettings.DarkMode;
  Options.CancelQuestionsOnStop = true;
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  SetShowTextHandler(ShowTextWindowUi);
  const TCertDialogQuestion CertQuestion;
  TGuiSession Session(Options);
  TDialogRunHost Host;
  Host.Progress().SetStartedByHand(RunStartedByHand(Cmd));
  const int ExitCode = Session.Run([&] {
    // The icon goes before the session's application does.
    std::unique_ptr<TRunTray> Tray;
    if (!Cmd.NoTray) {
      // Sound needs both the run's own switch and the view setting.
      Tray = std::make_unique<TRunTray>(Host.Progress(), Cmd.SoundOn && ZvSettings.ViewSettings.PlaySound);
    }
    if (Tray) {
      Host.OnProgressInfo([Icon = Tray.get()](const std::string& TaskName, int Percent) {
        Icon->SetProgress(ProgressInfoText(_("Backup task"), TaskName, Percent));
      });
    }
    TRunControl Control(Cmd, Settings, Host, StartFlags);
    Control.Tray = Tray.get();
    Control.WindowWanted = Handover.Wanted;
    Control.AskWindow = Handover.Ask;
    const int Code = Control.Execute();
    // The progress callback holds a bare pointer to the tray icon, which ends with this scope, so
    // the callback is taken out first.
    Host.OnProgressInfo({});
    return Code;
  });
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  SetShowTextHandler(nullptr);
  return ExitCode;
}
