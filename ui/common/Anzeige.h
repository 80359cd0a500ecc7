#pragma once
// The progress window of a backup, restore, verify or cleanup run: the
// destination, the file being worked on with its action and percentage, the
// total progress with two status lines, the end action to follow, and the
// buttons Cancel (Done at the end), Log, Minimize and Pause.
//
// It is the run's progress display: the protocol calls of IProgressSink may
// come from any thread. They write the pending display under a lock, and a
// timer on the GUI thread copies it into the controls ten times a second;
// calls that change a control at once are posted to the GUI thread, so the
// run never waits for the screen. Only the end state waits: ShowStatus
// returns when the user (or the count-down) has closed it.
//
// The buttons reach the run through its TRunRequests: pause and resume,
// cancel this task or all tasks, stop waiting for an external program.
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tasks/backup/run/ProgressState.h"
#include "tasks/backup/run/RunHost.h"

class QEventLoop;
class QTimer;

namespace Ui {
class TZeigFortschritt;
}

class TZeigFortschritt : public QWidget, public IProgressSink {
  Q_OBJECT
public:
  // Requests: where pause, cancel and stop-waiting go; none: the buttons
  // only change the window.
  explicit TZeigFortschritt(TRunRequests* Requests = nullptr, QWidget* Parent = nullptr);
  ~TZeigFortschritt() override;

  // ---- Set up by the program (GUI thread) ----

  void SetRequests(TRunRequests* Requests) { FRequests = Requests; }
  // A run a person started: the window comes up active with the focus on
  // Cancel. Without it (timed runs) it shows without taking the focus.
  void SetStartedByHand(bool Value);
  // The window stays above other windows while a run shows.
  void SetShowOnTop(bool Value);
  bool ShowOnTop() const { return FShowOnTop; }
  void WriteVersion(const std::string& AVersion, const std::string& AUser);
  // Position and width from section "StatusWindow" of AIniName; the file
  // is where SaveToIni writes them (nothing when empty).
  void LoadFromIni(const std::string& AIniName);
  void SaveToIni();
  void ResetPosition();
  void ResetSize();
  // Forgets the width stored in AIniName: the next window has its designed
  // width.
  static void ForgetStoredSize(const std::string& AIniName);

  // The window's caption (at once).
  void SetTitel(const std::string& Text);
  // The label before the destination (at once), with ":" added by
  // ShowProgress.
  void SetDescription(const std::string& Text);
  std::string TaskDescription() const;
  // Ends a waiting end state unless the display updates itself.
  void CloseStatus();

  // ---- State ----

  bool IsActive() const { return FIsActive; }
  // The user confirmed cancelling.
  bool Stopped() const { return FStopped; }
  bool Paused() const { return FPaused; }
  bool Minimized() const { return FMinimized; }

  // ---- The run's protocol (any thread) ----

  void ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                    TProgressOptions Options, int SelectedAction, int Wait, bool Swapped) override;
  void SetDestination(const std::string& Dest) override;
  void SetPrompt(const std::string& Text) override;
  void SetActionHint(const std::string& Hint) override;
  void SetAction(TFileAction Action) override;
  void SetSourceType(TSourceSelection Source) override;
  void SetStepStyle(int Style) override;
  void SetStepAmount(int64_t Amount) override;
  void SetStepProgress(int Percent) override;
  void SetTotalProgress(int Percent) override;
  void SetTotalDone() override;
  void SetTempTotalProgress(int Percent) override;
  void UpdateTotalProgress(int Percent) override;
  void SetTotalAmount(const std::string& Text) override;
  void SetTotalCounting() override;
  void SetElapsedTime(TDateTime Elapsed) override;
  void SetSpeed(const std::string& Text) override;
  void WriteStatus(int Index, const std::string& Text) override;
  void UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                    int64_t FileSize) override;
  void UpdateView() override;
  void SetPauseEnabled(bool Enabled) override;
  void SetLockStatus(int Status) override { FLockStatus.store(Status); }
  int LockStatus() const override { return FLockStatus.load(); }
  void BringToFront() override;
  int ShowStatus(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                 const std::string& Status2, std::uint32_t Color, int Wait) override;
  int Terminate() override;
  void Close() override;
  // A stop signal ended the wait for the user: an end state that waits for
  // "Done" closes as "Done" would close it.
  void StopWaitingForUser();

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Runs Fn on the GUI thread: at once there, else posted.
  void Post(std::function<void()> Fn);
  // The pending display into the controls: at once on the window's
  // thread, else with the next timer tick or one posted copy.
  void CopyViewSoon(bool OnlyVisible);
  // Fn on the pending display, under its lock.
  template <class F>
  auto WithState(F Fn) {
    std::lock_guard<std::mutex> Guard(Lock);
    return Fn(State);
  }
  // The controls from the pending display.
  void CopyPendingToView();
  void ResetView();
  void ShowEndState(TResultStatus Mode, std::uint32_t Color, TEndWait Wait);
  void FinishEndState();
  void ButtonClick();
  void PauseBtnClick();
  void MinimizeBtnClick();
  void ViewLogClick();
  void UpdateTick();
  // The status lines of the end state, as one text to be read.
  QString EndResultText() const;
  void WaitTick();
  void ShowHintKey();
  void SetButtonGlyph(int Index);
  void SetPauseGlyph();
  void FitStaticTexts();
  void ArrangeActions(int ForWidth);
  void FitHeight();
  void PlaceWindow();

  std::unique_ptr<Ui::TZeigFortschritt> ui;
  QTimer* tmUpdate;
  QTimer* tmWait;

  TRunRequests* FRequests;
  std::string FIniName;
  QString FCaption;      // the caption of the run
  std::string TaskDesc;
  QString FDestination;  // the full destination (the label shows it shortened)
  QString FHinweis;      // the full prompt line
  int Top1 = 0, Left1 = 0, Top2 = 0, Left2 = 0;
  int DefWidth = 0;
  int CloseCount = 0;
  bool FShowOnTop = false;
  bool FByHand = false;
  bool IsBackup = false;
  bool IsAutoTask = false;
  bool ShowLog = false;
  bool CancelMode = true;  // Button is the cancel button (not "Done")
  bool FIsActive = false;
  bool FMinimized = false;
  bool FAutoUpdate = false;
  std::atomic<bool> FViewCopyQueued{false};
  std::atomic<bool> FStopped{false};
  std::atomic<bool> FPaused{false};
  std::atomic<int> FLockStatus{kLockNone};
  // What the end state decides on, read by the run's thread: rgAction is
  // shown, its choice, and the end action the run preselected.
  std::atomic<bool> FActionShown{false};
  std::atomic<int> FActionIndex{0};
  std::atomic<int> FSelAction{0};

  // The pending display; the run's threads write it, the GUI reads it.
  mutable std::mutex Lock;
  TProgressState State;

  // The end state being waited for.
  TResultStatus EndMode = psOK;
  std::mutex EndLock;
  std::condition_variable EndDone;
  std::optional<int> EndResult;
  bool EndWaiting = false;
  // The wait of an end state asked for on the GUI thread.
  QEventLoop* EndLoop = nullptr;
};
