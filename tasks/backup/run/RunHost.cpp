#include "tasks/backup/run/RunHost.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/WinApiUtils.h"
#include "platform/Process.h"
#include "tasks/backup/run/RunResult.h"

// ---- TRunRequests ----

void TRunRequests::RequestPause(bool Pause) {
  {
    std::lock_guard<std::mutex> Guard(lock_);
    paused_.store(Pause, std::memory_order_release);
  }
  changed_.notify_all();
}

void TRunRequests::RequestCancel(bool All) {
  {
    std::lock_guard<std::mutex> Guard(lock_);
    int Wanted = All ? crAllTasks : crThisTask;
    // A cancel of all tasks is never weakened by a later cancel of one.
    int Current = cancel_.load(std::memory_order_acquire);
    if (Wanted > Current) cancel_.store(Wanted, std::memory_order_release);
  }
  changed_.notify_all();
}

void TRunRequests::RequestStopWaiting() {
  stopWaiting_.store(true, std::memory_order_release);
  changed_.notify_all();
}

void TRunRequests::RequestCancelFromSignal() noexcept {
  cancel_.store(crAllTasks, std::memory_order_release);
}

void TRunRequests::WaitWhilePaused() {
  std::unique_lock<std::mutex> Guard(lock_);
  while (PauseRequested() && CancelRequested() == crNone)
    changed_.wait_for(Guard, std::chrono::milliseconds(250));
}

bool TRunRequests::WaitForCancel(int TimeoutMs) {
  std::unique_lock<std::mutex> Guard(lock_);
  changed_.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                    [this] { return CancelRequested() != crNone; });
  return CancelRequested() != crNone;
}

void TRunRequests::Reset() {
  {
    std::lock_guard<std::mutex> Guard(lock_);
    paused_.store(false, std::memory_order_release);
    cancel_.store(crNone, std::memory_order_release);
    stopWaiting_.store(false, std::memory_order_release);
  }
  changed_.notify_all();
}

// ---- TSignalCancelGuard ----

namespace {

std::atomic<TRunRequests*> SignalTarget{nullptr};
static_assert(std::atomic<TRunRequests*>::is_always_lock_free);

extern "C" void CancelOnSignal(int) {
  TRunRequests* Target = SignalTarget.load(std::memory_order_acquire);
  if (Target) Target->RequestCancelFromSignal();
}

}  // namespace

struct TSignalCancelGuard::TSaved {
  struct sigaction Int {};
  struct sigaction Term {};
  TRunRequests* Previous = nullptr;
};

TSignalCancelGuard::TSignalCancelGuard(TRunRequests& Requests)
    : saved_(std::make_unique<TSaved>()) {
  saved_->Previous = SignalTarget.exchange(&Requests, std::memory_order_acq_rel);
  struct sigaction Action {};
  Action.sa_handler = CancelOnSignal;
  sigemptyset(&Action.sa_mask);
  // System calls in progress go on: the run notices the flag between files.
  Action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &Action, &saved_->Int);
  sigaction(SIGTERM, &Action, &saved_->Term);
}

TSignalCancelGuard::~TSignalCancelGuard() {
  sigaction(SIGINT, &saved_->Int, nullptr);
  sigaction(SIGTERM, &saved_->Term, nullptr);
  SignalTarget.store(saved_->Previous, std::memory_order_release);
}

// ---- TSystemClock ----

TDateTime TSystemClock::Now() { return FileTimeToLocalDateTimeDef(CurrentFileTime()); }

uint64_t TSystemClock::TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TSystemClock::SleepMs(uint32_t Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// ---- TSystemHooks ----

struct TSystemHooks::TInhibitor {
  TChildProcess Child;
  TFsFd Hold;  // the child's standard input: closing it ends the inhibitor
};

TSystemHooks::TSystemHooks() = default;

TSystemHooks::~TSystemHooks() { AllowSleep(); }

bool TSystemHooks::KeepAwake(bool AllowDisplayOff) {
  AllowSleep();
  if (FindProgramInPath("systemd-inhibit").empty()) return false;
  auto Inhibitor = std::make_unique<TInhibitor>();
  TFsFd ReadEnd;
  if (MakePipe(ReadEnd, Inhibitor->Hold) != 0) return false;
  TSpawnRequest Request;
  Request.Program = "systemd-inhibit";
  Request.Args = {"systemd-inhibit",
                  AllowDisplayOff ? "--what=sleep" : "--what=sleep:idle",
                  "--who=Zembra",
                  "--why=Backup running",
                  "--mode=block",
                  "cat"};
  Request.Stdin = ReadEnd.Get();
  Request.Stdout = kStdNull;
  Request.Stderr = kStdNull;
  if (SpawnChild(Request, Inhibitor->Child) != 0) return false;
  inhibitor_ = std::move(Inhibitor);
  return true;
}

void TSystemHooks::AllowSleep() {
  if (!inhibitor_) return;
  inhibitor_->Hold.Close();
  TWaitOptions Options;
  Options.TimeoutMs = 2000;
  TChildExit Exit;
  // cat ends at the end of its input and the inhibitor with it; one that
  // hangs (a stuck bus) must not hold up the end of the run.
  if (WaitChild(inhibitor_->Child, Options, Exit) == WAIT_TIMEOUT) {
    KillChild(inhibitor_->Child);
    Options.TimeoutMs = 1000;
    WaitChild(inhibitor_->Child, Options, Exit);
  }
  inhibitor_.reset();
}

void TSystemHooks::WriteEventLog(std::uint16_t EventType, std::uint32_t EventId,
                                 const std::vector<std::string>& Strings) {
  ::WriteEventLog("Zembra", EventType, 1, EventId, Strings);
}

// ---- THeadlessProgress ----

THeadlessProgress::THeadlessProgress(int Fd) : fd_(Fd), active_(isatty(Fd) == 1) {}

THeadlessProgress::~THeadlessProgress() { ClearLine(); }

void THeadlessProgress::ShowProgress(const std::string& /*Task*/, const std::string& /*Desc*/,
                                     const std::string& /*Dest*/, TProgressOptions /*Options*/,
                                     int SelectedAction, int /*Wait*/, bool /*Swapped*/) {
  selectedAction_ = SelectedAction;
  prompt_.clear();
  speed_.clear();
  stepAmount_ = 0;
  stepPercent_ = 0;
}

void THeadlessProgress::SetPrompt(const std::string& Text) {
  prompt_ = Text;
  Draw();
}

void THeadlessProgress::SetStepAmount(int64_t Amount) {
  stepAmount_ = Amount;
  stepPercent_ = 0;
  Draw();
}

void THeadlessProgress::SetStepProgress(int Percent) {
  stepPercent_ = Percent;
  Draw();
}

void THeadlessProgress::SetSpeed(const std::string& Text) { speed_ = Text; }

void THeadlessProgress::UpdatePrompt(TSourceSelection /*Source*/, const std::string& /*Hint*/,
                                     const std::string& Prompt, int64_t FileSize) {
  prompt_ = Prompt;
  stepAmount_ = FileSize;
  stepPercent_ = 0;
  Draw();
}

int THeadlessProgress::ShowStatus(TResultStatus /*Mode*/, const std::string& /*Hint*/,
                                  const std::string& /*Status1*/,
                                  const std::string& /*Status2*/, std::uint32_t /*Color*/,
                                  int /*Wait*/) {
  ClearLine();
  return SubsequentActionToResult(selectedAction_);
}

int THeadlessProgress::Terminate() {
  ClearLine();
  return SubsequentActionToResult(selectedAction_);
}

void THeadlessProgress::Close() { ClearLine(); }

void THeadlessProgress::Draw() {
  if (!active_) return;
  using namespace std::chrono;
  uint64_t Tick = static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  // A line per block would flood a slow terminal: ten a second are plenty.
  if (drawn_ && Tick - lastDraw_ < 100) return;
  lastDraw_ = Tick;
  std::string Name = prompt_;
  constexpr size_t kNameWidth = 48;
  if (Name.size() > kNameWidth) Name = "..." + Name.substr(Name.size() - (kNameWidth - 3));
  std::string Line = "\r" + Name;
  if (stepAmount_ > 0) {
    int64_t Done = stepAmount_ / 100 * stepPercent_ + stepAmount_ % 100 * stepPercent_ / 100;
    Line += "  " + SizeToText(true, Done) + " / " + SizeToText(true, stepAmount_);
  }
  if (!speed_.empty()) Line += "  " + speed_;
  Line += "\x1b[K";
  int64_t Written = 0;
  FsWriteAll(fd_, Line.data(), static_cast<int64_t>(Line.size()), Written);
  drawn_ = true;
}

void THeadlessProgress::ClearLine() {
  if (!active_ || !drawn_) return;
  static constexpr char kClear[] = "\r\x1b[K";
  int64_t Written = 0;
  FsWriteAll(fd_, kClear, sizeof(kClear) - 1, Written);
  drawn_ = false;
}

// ---- THeadlessRunHost ----

THeadlessRunHost::THeadlessRunHost()
    : progress_(std::make_unique<THeadlessProgress>(STDOUT_FILENO)),
      prompter_(std::make_unique<THeadlessPrompter>()),
      messageBox_(std::make_unique<THeadlessMessageBox>()),
      system_(std::make_unique<TSystemHooks>()) {}

THeadlessRunHost::~THeadlessRunHost() = default;
