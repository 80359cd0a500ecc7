#pragma once
// A pass of the run control over the automatic slots, run from the main
// window: the tray's "with backup" entries (the backups set up for logoff
// before the session or the machine ends) and the schedule timer's checks
// of the timed slots. They run on a thread of this object with the run
// control and the windowed run host, so their progress window and questions
// are shown while the main window keeps answering; finished() tells the
// window on its own thread how the pass went.
//
// The run control works on a copy of the settings: the window may change its
// own meanwhile. The slots and the error the pass leaves are handed back
// with finished().
#include <QObject>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/logic/CommandLine.h"
#include "app/logic/ProgramSettings.h"
#include "core/AutoTasks.h"

class TDialogRunHost;
class TRunControl;

class TLogoffRun : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TLogoffRun)
public:
  explicit TLogoffRun(QObject* Parent = nullptr);
  // Cancels a pass that still runs and waits until it has ended.
  ~TLogoffRun() override;

  // Runs Work (BackupAndEnd, BackupAndSuspend or ScheduleTick of the run
  // control) on the thread, over a copy of Settings (stored by the caller first). false
  // while a pass runs.
  bool Start(const TProgramSettings& Settings, std::function<bool(TRunControl&)> Work);
  bool Running() const { return running_; }
  // Cancels the pass with every slot after it, as the progress window's
  // cancel does; finished() follows once it has stopped.
  void Cancel();

  // What the last pass left: its slots, its error, the exit code.
  const std::vector<TAutoTask>& Slots() const { return slots_; }
  int LastError() const { return lastError_; }
  int ExitCode() const { return exitCode_; }

signals:
  // Ok: the work said the end may follow (the backups did not fail).
  void finished(bool Ok);

private:
  void Join();

  TRunSettings cmd_;
  std::unique_ptr<TProgramSettings> settings_;
  std::unique_ptr<TDialogRunHost> host_;
  std::thread worker_;
  bool running_ = false;
  std::vector<TAutoTask> slots_;
  int lastError_ = 0;
  int exitCode_ = 0;
};
