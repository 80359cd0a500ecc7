/*
 * Gives a run its progress display, log viewer and system hooks. Progress calls go through
 * target_, which starts at the headless sink and is chosen again in each ShowProgress; the window
 * is made there on first need. Work on windows is passed to the GUI thread.
 */
#include "ui/common/DialogRunHost.h"

#include <QCoreApplication>
#include <unistd.h>

#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/Anzeige.h"
#include "ui/common/GuiSession.h"
#include "tasks/backup/run/end/LogViewer.h"
#include "ui/common/ShowMemo.h"

namespace {

// The end state's "Log" of a run with windows: the log in the viewer.
void ShowLogInViewer(const std::string& LogFile) {
  RunOnGuiThread([&LogFile] {
    if (LogFile.empty() || !FileExists(LogFile, true)) {
      InfoDialog(_("No log available!"));
      return;
    }
    TShowTextCall Call = LogFileCall(MakeWindowCaption(_("Show log file"), ""), LogFile, "Zembra -");
    Call.DlgType = stModal;
    Call.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage};
    ShowTextFile(Call, ZvSettings.PrinterSettings);
  });
}

}  // namespace

// target_ starts at the headless sink, so the forwarding setters have a receiver even before the
// first ShowProgress.
TWindowedProgress::TWindowedProgress(TRunRequests& Requests)
    : requests_(Requests), headless_(STDOUT_FILENO), target_(&headless_) {}

TWindowedProgress::~TWindowedProgress() {
  // window_ is a QPointer and turns null when the window is deleted at the application's end, so
  // it is not deleted twice.
  if (window_) RunOnGuiThread([this] { delete window_.data(); });
}

TZeigFortschritt* TWindowedProgress::Window() const { return window_.data(); }

void TWindowedProgress::ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                                     TProgressOptions Options, int SelectedAction, int Wait, bool Swapped) {
  // A display that is only prepared needs no window, and so no application.
  if (!window_ && Wait >= 0) {
    // window_ is read right after this call, so the GUI thread must have finished the block before
    // ShowProgress goes on.
    RunOnGuiThread([this] {
      auto* Window = new TZeigFortschritt(&requests_);
      Window->setObjectName(QStringLiteral("ZeigFortschritt"));
      Window->SetShowOnTop(ZvSettings.ViewSettings.StatusOnTop);
      Window->SetStartedByHand(byHand_);
      Window->WriteVersion(ProgramVersionText(3), UserNameText());
      Window->LoadFromIni(SettingsFileName);
      // Windows go before the application does.
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, Window, &QObject::deleteLater);
      window_ = Window;
    });
  }
  // A negative Wait only avoids making a window: with -1 first, the headless sink is used; after a
  // call with 0 has made the window, a further -1 still goes to it.
  target_ = window_ ? static_cast<IProgressSink*>(window_.data()) : &headless_;
  target_->ShowProgress(Task, Desc, Dest, Options, SelectedAction, Wait, Swapped);
}

// The system's hooks, with the progress of the running task passed on.
class TDialogRunHost::TProgressInfoHooks : public TSystemHooks {
public:
  void SetProgressInfo(const std::string& TaskName, int Percent) override {
    // Without a function set, progress is dropped.
    if (Fn) Fn(TaskName, Percent);
  }
  std::function<void(const std::string&, int)> Fn;
};

// progress_ keeps a reference to requests_, which the class must therefore declare before it.
TDialogRunHost::TDialogRunHost() : progress_(requests_), system_(std::make_unique<TProgressInfoHooks>()) {
  SetRunLogViewer(ShowLogInViewer);
}

// Defined here because unique_ptr needs the complete TProgressInfoHooks to delete it, and the
// header only declares that class.
TDialogRunHost::~TDialogRunHost() = default;

ISystemHooks& TDialogRunHost::System() { return *system_; }

void TDialogRunHost::OnProgressInfo(std::function<void(const std::string& TaskName, int Percent)> Fn) {
  // Replaces the function set before; an empty one stops the reports.
  system_->Fn = std::move(Fn);
}
