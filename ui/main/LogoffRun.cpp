/*
 * Runs the run control's work on a worker thread, one pass at a time, with a copy of the settings
 * and a dialog host. The worker posts its results to this object's thread, where the members are
 * updated and finished() is emitted; the worker itself never touches running_ or the result
 * fields.
 */
#include "ui/main/LogoffRun.h"

#include "app/logic/RunControl.h"
#include "tasks/backup/run/end/RunResult.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/GuiSession.h"

TLogoffRun::TLogoffRun(QObject* Parent) : QObject(Parent) {}

TLogoffRun::~TLogoffRun() {
  if (running_) Cancel();
  Join();
}

void TLogoffRun::Join() {
  if (worker_.joinable()) worker_.join();
}

bool TLogoffRun::Start(const TProgramSettings& Settings, std::function<bool(TRunControl&)> Work) {
  if (running_) return false;
  Join();
  settings_ = std::make_unique<TProgramSettings>(Settings);
  // The other owners' sections are written by the window's own saves; their
  // writers belong to windows, which this thread must not touch.
  settings_->OnLoadSections = nullptr;
  settings_->OnSaveSections = nullptr;
  if (!host_) host_ = std::make_unique<TDialogRunHost>();
  // The host outlives a pass, so its requests are reset before the next one begins.
  host_->Requests().Reset();
  running_ = true;
  worker_ = std::thread([this, Work = std::move(Work)] {
    TRunControl Control(cmd_, *settings_, *host_);
    const bool Ok = Work(Control);
    std::vector<TAutoTask> Slots = Control.Auto.AutoTasks;
    const int LastError = settings_->LastError;
    const int Code = GetExitCode().Code;
    PostToThreadOf(this, [this, Ok, Slots = std::move(Slots), LastError, Code]() mutable {
      // Joined before running_ falls, so a handler of finished() can call Start again at once.
      Join();
      running_ = false;
      slots_ = std::move(Slots);
      lastError_ = LastError;
      exitCode_ = Code;
      emit finished(Ok);
    });
  });
  return true;
}

void TLogoffRun::Cancel() {
  if (host_) host_->Requests().RequestCancel(true);
}
