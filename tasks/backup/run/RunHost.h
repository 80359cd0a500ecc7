#pragma once
// What a backup run needs from whoever started it: a progress display, the
// questions (prompter and message box of core), a clock, and a few system
// hooks. The windowed program hands in its progress window and dialogs; a
// run without a display gets the headless implementations below, which never
// block and never ask.
//
// Requests travel the other way: the progress display (its Pause and Cancel
// buttons, the stop-waiting button while an external program runs) and the
// termination signals set flags in TRunRequests, which the run polls between
// files and while it waits for a worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/ZvSettings.h"

// ---- Vocabulary of the progress display ----

// The subject prefix of the display: "File", "Directory", "Zip archive",
// "Temporary zip archive", or none.
enum TSourceSelection : std::uint8_t { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };

// Kind of end state a run shows.
enum TResultStatus : std::uint8_t { psOK, psCancel, psError, psWarning };

enum TProgressOption : std::uint8_t { poBackup, poAction, poMinimize, poPause, poAutoTask };
using TProgressOptions = TByteSet<TProgressOption>;

// Colours of the end-state lines (0x00BBGGRR).
inline constexpr std::uint32_t kStatusColorOK = 0x503000;
inline constexpr std::uint32_t kStatusColorFailed = 255;

// LockStatus of the display: normal, a question is open, an external
// program runs (its Cancel then only asks to stop waiting for it).
inline constexpr int kLockNone = 0;
inline constexpr int kLockQuestion = 1;
inline constexpr int kLockExternal = 2;

// Wait bit of ShowStatus: the count-down stops for a cancel or an error.
inline constexpr int kWaitStopOnError = 0x1000;

// The display of one run. Every call only changes what is shown; the
// headless display keeps what it needs for its progress line and ignores
// the rest. Percentages, speeds and elapsed times are computed by the run.
class IProgressSink {
public:
  virtual ~IProgressSink() = default;

  // Opens the display for a run; a negative Wait only prepares it.
  virtual void ShowProgress(const std::string& /*Task*/, const std::string& /*Desc*/,
                            const std::string& /*Dest*/, TProgressOptions /*Options*/,
                            int /*SelectedAction*/, int /*Wait*/, bool /*Swapped*/) {}
  virtual void SetDestination(const std::string& /*Dest*/) {}
  virtual void SetPrompt(const std::string& /*Text*/) {}
  // A non-empty hint replaces the action text.
  virtual void SetActionHint(const std::string& /*Hint*/) {}
  virtual void SetAction(TFileAction /*Action*/) {}
  virtual void SetSourceType(TSourceSelection /*Source*/) {}
  // 2 marquee, 0 normal.
  virtual void SetStepStyle(int /*Style*/) {}
  // Size (or file count) of the current step.
  virtual void SetStepAmount(int64_t /*Amount*/) {}
  virtual void SetStepProgress(int /*Percent*/) {}
  // Values above 98 show 99: only the end state shows 100.
  virtual void SetTotalProgress(int /*Percent*/) {}
  // Every selected file is done: the total shows 100 % before the end state
  // (the running values stop at 99, as the total may still grow).
  virtual void SetTotalDone() {}
  // The last total plus Percent, for a step in progress.
  virtual void SetTempTotalProgress(int /*Percent*/) {}
  virtual void UpdateTotalProgress(int /*Percent*/) {}
  virtual void SetTotalAmount(const std::string& /*Text*/) {}
  // The total is still being counted: the total bar is busy (no share) and
  // its amount is the count so far, until SetTotalDone or the end state.
  virtual void SetTotalCounting() {}
  virtual void SetElapsedTime(TDateTime /*Elapsed*/) {}
  virtual void SetSpeed(const std::string& /*Text*/) {}
  // Line 1 or 2 of the status block.
  virtual void WriteStatus(int /*Index*/, const std::string& /*Text*/) {}
  virtual void UpdatePrompt(TSourceSelection /*Source*/, const std::string& /*Hint*/,
                            const std::string& /*Prompt*/, int64_t /*FileSize*/) {}
  virtual void UpdateView() {}
  virtual void SetPauseEnabled(bool /*Enabled*/) {}
  virtual void SetLockStatus(int /*Status*/) {}
  virtual int LockStatus() const { return kLockNone; }
  virtual void BringToFront() {}
  // The end state. Returns the progress result code: 13 "Repeat", 7 for
  // psCancel, else the code of the chosen end action (1 none, 9-12), plus
  // 0x100 when the user asked for the log.
  virtual int ShowStatus(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                         const std::string& Status2, std::uint32_t Color, int Wait) = 0;
  // Leaves the run without an end display; the code of the chosen end action.
  virtual int Terminate() = 0;
  virtual void Close() {}
};

// Locks the display for one question: its buttons take no clicks while the
// question is open, and only then (a lock held while nothing is asked would
// swallow a click on Pause or Cancel).
class TQuestionLock {
public:
  explicit TQuestionLock(IProgressSink& Progress) : progress_(Progress) {
    progress_.SetLockStatus(kLockQuestion);
  }
  ~TQuestionLock() { progress_.SetLockStatus(kLockNone); }
  TQuestionLock(const TQuestionLock&) = delete;
  TQuestionLock& operator=(const TQuestionLock&) = delete;

private:
  IProgressSink& progress_;
};

// ---- Requests from the display and from signals ----

// What the user (or a signal) asked of the running task. Pause is a level
// that can be switched on and off; cancel and stop-waiting stay set until
// Reset. Safe to set from any thread; RequestCancelFromSignal only stores
// into a lock-free atomic and so may be called from a signal handler.
class TRunRequests {
public:
  enum TCancel : int { crNone = 0, crThisTask = 1, crAllTasks = 2 };

  TRunRequests() = default;
  TRunRequests(const TRunRequests&) = delete;
  TRunRequests& operator=(const TRunRequests&) = delete;

  // Pause (true) or resume (false) the running worker.
  void RequestPause(bool Pause);
  // Cancel this task, or this and every following task of a list.
  void RequestCancel(bool All);
  // End the wait for an external program with captured output.
  void RequestStopWaiting();
  // Async-signal-safe: cancels all tasks, wakes nothing.
  void RequestCancelFromSignal() noexcept;

  bool PauseRequested() const { return paused_.load(std::memory_order_acquire); }
  TCancel CancelRequested() const {
    return static_cast<TCancel>(cancel_.load(std::memory_order_acquire));
  }
  bool StopWaitingRequested() const { return stopWaiting_.load(std::memory_order_acquire); }
  // Clears the stop-waiting request once the wait it ended is over.
  void ClearStopWaiting() { stopWaiting_.store(false, std::memory_order_release); }

  // Blocks while a pause is requested and no cancel is. Returns at once
  // otherwise. A cancel from a signal handler cannot notify the condition,
  // so the wait looks at the flag again at a slow interval.
  void WaitWhilePaused();
  // Waits up to TimeoutMs for a cancel; true when one is requested.
  bool WaitForCancel(int TimeoutMs);

  // Everything back to "no request" (before the next task of a list).
  void Reset();

private:
  std::atomic<bool> paused_{false};
  std::atomic<int> cancel_{crNone};
  std::atomic<bool> stopWaiting_{false};
  std::mutex lock_;
  std::condition_variable changed_;
};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only store into a lock-free atomic");

// ---- Stop signals ----
//
// SIGINT, SIGTERM and SIGHUP (a closed terminal or SSH session) are the
// program's stop signals. Each one that arrives is queued for
// WaitStopSignal, and while a TSignalCancelGuard is alive it also cancels
// every task of the run.

// Installs the handlers for the rest of the process, so a stop signal at any
// moment (a start delay, between two runs) ends the program in order instead
// of killing it: one that no run and no wait has taken cancels the next run
// from its start. Idempotent.
void InstallStopSignals();
// Waits up to TimeoutMs (below 0: no limit) for a stop signal not reported
// yet: the signal, or 0 when the time ran out or WakeStopSignalWait woke it.
int WaitStopSignal(int TimeoutMs);
// Wakes a WaitStopSignal of another thread; safe from any thread.
void WakeStopSignalWait();
// Whether a stop signal from outside (SIGTERM, SIGHUP: the session ends, a
// service manager or `kill` stops the program) has arrived since
// InstallStopSignals; nobody is left then to answer a question. It stays so
// for the rest of the process, whoever took the signal from the queue.
bool StopSignalArrived();
// A descriptor that becomes readable with the first such signal and stays
// readable (for an event loop to watch); -1 when it could not be made.
int StopSignalArrivedFd();
// Readable while a stop signal (or a wake) waits to be taken: what a
// question on the terminal waits on beside its keys. -1 when there is none.
int StopSignalFd();

// While alive, the stop signals cancel every task through Requests (the
// run then ends cleanly with its log, its exit code and without a half
// written file); the previous handlers come back when it goes. One guard at
// a time.
class TSignalCancelGuard {
public:
  explicit TSignalCancelGuard(TRunRequests& Requests);
  ~TSignalCancelGuard();
  TSignalCancelGuard(const TSignalCancelGuard&) = delete;
  TSignalCancelGuard& operator=(const TSignalCancelGuard&) = delete;

private:
  struct TSaved;
  std::unique_ptr<TSaved> saved_;
};

// ---- Clock ----

class IRunClock {
public:
  virtual ~IRunClock() = default;
  // Local date and time.
  virtual TDateTime Now() = 0;
  // Milliseconds of a monotonic clock (speeds, watchdog, pauses).
  virtual uint64_t TickMs() = 0;
  // The retry pauses of file operations at a destination.
  virtual void SleepMs(uint32_t Ms) = 0;
};

class TSystemClock : public IRunClock {
public:
  TDateTime Now() override;
  uint64_t TickMs() override;
  void SleepMs(uint32_t Ms) override;
};

// ---- System hooks ----

// Event types of the system log entries a run writes.
inline constexpr std::uint16_t kEventError = 1;
inline constexpr std::uint16_t kEventInformation = 4;

// What a run asks of the system and of the main window around it. The
// defaults do nothing; TSystemHooks keeps the machine awake and writes to
// the system log.
class ISystemHooks {
public:
  virtual ~ISystemHooks() = default;
  // Keeps the machine (and, unless AllowDisplayOff, the display) awake until
  // AllowSleep. Never blocks; false when nothing could be held.
  virtual bool KeepAwake(bool /*AllowDisplayOff*/) { return false; }
  virtual void AllowSleep() {}
  // One entry of the system log under the program's name (event ids of the
  // run: 0xC000000E task file not found, 0xC0000011 errors in a quiet run).
  virtual void WriteEventLog(std::uint16_t /*EventType*/, std::uint32_t /*EventId*/,
                             const std::vector<std::string>& /*Strings*/) {}
  // The main window's busy icon (icon set 66 for a backup) and its rest.
  virtual void StartIconAnimate(int /*IconSet*/) {}
  virtual void StopIconAnimate() {}
  // The main window's progress of the running task.
  virtual void SetProgressInfo(const std::string& /*TaskName*/, int /*Percent*/) {}
};

// Keep-awake through a logind inhibitor: a "systemd-inhibit ... cat" child
// whose standard input we hold; closing it ends the child and the inhibitor.
// Where systemd-inhibit or logind is missing the child ends by itself and
// nothing is held. System log entries go to syslog.
class TSystemHooks : public ISystemHooks {
public:
  TSystemHooks();
  ~TSystemHooks() override;
  bool KeepAwake(bool AllowDisplayOff) override;
  void AllowSleep() override;
  void WriteEventLog(std::uint16_t EventType, std::uint32_t EventId,
                     const std::vector<std::string>& Strings) override;

private:
  struct TInhibitor;
  std::unique_ptr<TInhibitor> inhibitor_;
};

// ---- The host ----

class IFileConfirmer;  // tasks/restore/FileConfirm.h

class IRunHost {
public:
  virtual ~IRunHost() = default;
  virtual IProgressSink& Progress() = 0;
  virtual TRunRequests& Requests() = 0;
  virtual IPromptHandler& Prompter() = 0;
  virtual IMessageBoxHandler& MessageBox() = 0;
  virtual IRunClock& Clock() = 0;
  virtual ISystemHooks& System() = 0;
  // The editor's window is shown (a password is then asked with the
  // new-password box instead of the run's password dialog).
  virtual bool EditorVisible() const { return false; }
  // Who confirms what a restore or cleanup is about to write or delete;
  // nullptr where nobody can (a run without a display).
  virtual IFileConfirmer* FileConfirmer() { return nullptr; }
};

// ---- Headless implementations ----

// The progress line for a terminal of Columns columns (0: unknown): Name
// and then Parts, each after two blanks, in at most Columns - 1 characters.
// Parts are dropped from the end while they leave the name too little room;
// the name keeps its end ("..." in front) and is cut only between UTF-8
// characters.
std::string FitProgressLine(const std::string& Name, std::vector<std::string> Parts,
                            size_t Columns);

// One updating line on a terminal: the file, the bytes of the step, the
// rate, fitted to the terminal's width. Silent when the output is not a
// terminal (logs, pipes, timers).
class THeadlessProgress : public IProgressSink {
public:
  // Fd: the descriptor the line goes to (standard output by default);
  // Show false keeps it silent on a terminal too.
  explicit THeadlessProgress(int Fd = 1, bool Show = true);
  ~THeadlessProgress() override;

  bool Active() const { return active_; }

  void ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                    TProgressOptions Options, int SelectedAction, int Wait,
                    bool Swapped) override;
  void SetPrompt(const std::string& Text) override;
  void SetStepAmount(int64_t Amount) override;
  void SetStepProgress(int Percent) override;
  void SetSpeed(const std::string& Text) override;
  void UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                    int64_t FileSize) override;
  void SetLockStatus(int Status) override { lockStatus_ = Status; }
  int LockStatus() const override { return lockStatus_; }
  // Clears the line; the result of the preselected end action (set by
  // ShowProgress), or 1.
  int ShowStatus(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                 const std::string& Status2, std::uint32_t Color, int Wait) override;
  int Terminate() override;
  void Close() override;

private:
  void Draw();
  void ClearLine();

  int fd_;
  bool active_;
  bool drawn_ = false;
  int lockStatus_ = kLockNone;
  int selectedAction_ = 0;
  std::string prompt_;
  std::string speed_;
  int64_t stepAmount_ = 0;
  int stepPercent_ = 0;
  uint64_t lastDraw_ = 0;
};

// A host for runs without a display: the headless progress line, the
// headless prompter and message box of core (answers Cancel, writes the
// questions to standard error), the system clock and the system hooks.
class THeadlessRunHost : public IRunHost {
public:
  // ProgressLine false: no progress line even on a terminal (a quiet run
  // leaves standard output to the script that started it).
  // TerminalQuestions: passwords are asked on the terminal (a run started
  // from one that is not quiet) instead of being answered with Cancel.
  explicit THeadlessRunHost(bool ProgressLine = true, bool TerminalQuestions = false);
  ~THeadlessRunHost() override;
  IProgressSink& Progress() override { return *progress_; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return *prompter_; }
  IMessageBoxHandler& MessageBox() override { return *messageBox_; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return *system_; }

private:
  std::unique_ptr<IProgressSink> progress_;
  TRunRequests requests_;
  std::unique_ptr<IPromptHandler> prompter_;
  std::unique_ptr<IMessageBoxHandler> messageBox_;
  TSystemClock clock_;
  std::unique_ptr<ISystemHooks> system_;
};
