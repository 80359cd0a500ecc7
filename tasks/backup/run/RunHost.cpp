#include "tasks/backup/run/RunHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/TerminalPrompter.h"
#include "core/WinApiUtils.h"
#include "platform/Process.h"
#include "tasks/backup/run/end/RunResult.h"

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

// ---- Stop signals and TSignalCancelGuard ----

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<TRunRequests*> SignalTarget{nullptr};
static_assert(std::atomic<TRunRequests*>::is_always_lock_free);
// Write end of the queue of stop signals; -1 until it is made.
std::atomic<int> StopPipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);
int StopPipeRead = -1;
// Never read: it stays readable from the first stop signal on.
std::atomic<int> ArrivedEvent{-1};
std::atomic<bool> Arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::once_flag StopPipeOnce;

void MakeStopPipe() {
  std::call_once(StopPipeOnce, [] {
    ArrivedEvent.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), std::memory_order_release);
    int Fds[2];
    if (pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    StopPipeRead = Fds[0];
    StopPipeWrite.store(Fds[1], std::memory_order_release);
  });
}

// A stop signal that came while no run was there to cancel (start-up, the
// start delay): the next run begins cancelled, unless a wait took it first.
std::atomic<int> PendingStop{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int Sig) {
  const int SavedErrno = errno;
  TRunRequests* Target = SignalTarget.load(std::memory_order_acquire);
  if (Target) {
    Target->RequestCancelFromSignal();
  } else {
    PendingStop.store(Sig, std::memory_order_release);
  }
  const int Fd = StopPipeWrite.load(std::memory_order_acquire);
  const unsigned char Byte = static_cast<unsigned char>(Sig);
  if (Fd >= 0) (void)!write(Fd, &Byte, 1);
  // SIGINT is a person at the program's own terminal or window (the main
  // window stops the runs it started with it); the others come from outside.
  if (Sig != SIGINT && !Arrived.exchange(true, std::memory_order_acq_rel)) {
    const int Event = ArrivedEvent.load(std::memory_order_acquire);
    const uint64_t One = 1;
    if (Event >= 0) (void)!write(Event, &One, sizeof(One));
  }
  errno = SavedErrno;
}

void SetStopHandler(int Sig, struct sigaction* Old) {
  struct sigaction Action {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // System calls in progress go on: the run notices the flag between files.
  Action.sa_flags = SA_RESTART;
  sigaction(Sig, &Action, Old);
}

}  // namespace

void InstallStopSignals() {
  MakeStopPipe();
  for (int Sig : kStopSignals) SetStopHandler(Sig, nullptr);
}

int StopSignalFd() {
  MakeStopPipe();
  return StopPipeRead;
}

int WaitStopSignal(int TimeoutMs) {
  MakeStopPipe();
  using namespace std::chrono;
  if (StopPipeRead < 0) {
    if (TimeoutMs > 0) std::this_thread::sleep_for(milliseconds(TimeoutMs));
    return 0;
  }
  const auto Deadline = steady_clock::now() + milliseconds(std::max(TimeoutMs, 0));
  for (;;) {
    int Wait = -1;
    if (TimeoutMs >= 0) {
      Wait = static_cast<int>(
          std::max<int64_t>(0, duration_cast<milliseconds>(Deadline - steady_clock::now()).count()));
    }
    pollfd Fd{StopPipeRead, POLLIN, 0};
    const int Rc = poll(&Fd, 1, Wait);
    if (Rc < 0 && errno == EINTR) continue;  // the handler has queued what came
    if (Rc <= 0) return 0;
    unsigned char Sig = 0;
    if (read(StopPipeRead, &Sig, 1) == 1) {
      if (Sig != 0) PendingStop.store(0, std::memory_order_release);
      return Sig;
    }
    if (TimeoutMs >= 0 && steady_clock::now() >= Deadline) return 0;
  }
}

void WakeStopSignalWait() {
  MakeStopPipe();
  const int Fd = StopPipeWrite.load(std::memory_order_acquire);
  const unsigned char Byte = 0;
  if (Fd >= 0) (void)!write(Fd, &Byte, 1);
}

bool StopSignalArrived() { return Arrived.load(std::memory_order_acquire); }

int StopSignalArrivedFd() {
  MakeStopPipe();
  return ArrivedEvent.load(std::memory_order_acquire);
}

struct TSignalCancelGuard::TSaved {
  struct sigaction Old[std::size(kStopSignals)] {};
  TRunRequests* Previous = nullptr;
};

TSignalCancelGuard::TSignalCancelGuard(TRunRequests& Requests)
    : saved_(std::make_unique<TSaved>()) {
  saved_->Previous = SignalTarget.exchange(&Requests, std::memory_order_acq_rel);
  for (size_t I = 0; I < std::size(kStopSignals); ++I) SetStopHandler(kStopSignals[I], &saved_->Old[I]);
  if (PendingStop.exchange(0, std::memory_order_acq_rel) != 0) Requests.RequestCancelFromSignal();
}

TSignalCancelGuard::~TSignalCancelGuard() {
  for (size_t I = 0; I < std::size(kStopSignals); ++I) sigaction(kStopSignals[I], &saved_->Old[I], nullptr);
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
  // Starts the child: a start waits until the child runs its program,
  // which the run's own start need not do.
  std::thread Starter;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Ended = false;  // AllowSleep came: no child is started any more
};

TSystemHooks::TSystemHooks() = default;

TSystemHooks::~TSystemHooks() { AllowSleep(); }

bool TSystemHooks::KeepAwake(bool AllowDisplayOff) {
  AllowSleep();
  if (FindProgramInPath("systemd-inhibit").empty()) return false;
  auto Inhibitor = std::make_unique<TInhibitor>();
  auto ReadEnd = std::make_shared<TFsFd>();
  if (MakePipe(*ReadEnd, Inhibitor->Hold) != 0) return false;
  TSpawnRequest Request;
  Request.Program = "systemd-inhibit";
  Request.Args = {"systemd-inhibit",
                  AllowDisplayOff ? "--what=sleep" : "--what=sleep:idle",
                  "--who=Zembra",
                  "--why=Backup running",
                  "--mode=block",
                  "cat"};
  Request.Stdin = ReadEnd->Get();
  Request.Stdout = kStdNull;
  Request.Stderr = kStdNull;
  // The child is started once the run has gone on for a second: no idle
  // timer ends a shorter run, and the inhibitor (a program and its
  // connection to the system bus) took a run of a few thousand small files
  // more processor time than a tenth of its own work.
  static constexpr auto kLater = std::chrono::seconds(1);
  TInhibitor* Own = Inhibitor.get();
  try {
    Inhibitor->Starter = std::thread([Request, ReadEnd, Own] {
      std::unique_lock<std::mutex> Lock(Own->Lock);
      if (Own->Wake.wait_for(Lock, kLater, [Own] { return Own->Ended; })) return;
      SpawnChild(Request, Own->Child);
    });
  } catch (const std::system_error&) {
    if (SpawnChild(Request, Own->Child) != 0) return false;
  }
  inhibitor_ = std::move(Inhibitor);
  return true;
}

void TSystemHooks::AllowSleep() {
  if (!inhibitor_) return;
  {
    std::lock_guard<std::mutex> Lock(inhibitor_->Lock);
    inhibitor_->Ended = true;
  }
  inhibitor_->Wake.notify_all();
  if (inhibitor_->Starter.joinable()) inhibitor_->Starter.join();
  inhibitor_->Hold.Close();
  if (!inhibitor_->Child.IsValid()) {
    inhibitor_.reset();
    return;
  }
  // cat ends at the end of its input and the inhibitor with it. The end of
  // the run does not wait for that: one still starting, or hanging on a
  // stuck bus, is ended now (the inhibitor goes with the process), and it
  // is reaped with the next child or by the system.
  TWaitOptions Options;
  Options.TimeoutMs = 0;
  TChildExit Exit;
  if (WaitChild(inhibitor_->Child, Options, Exit) == WAIT_TIMEOUT)
    SignalChild(inhibitor_->Child, SIGTERM);
  inhibitor_.reset();
}

void TSystemHooks::WriteEventLog(std::uint16_t EventType, std::uint32_t EventId,
                                 const std::vector<std::string>& Strings) {
  ::WriteEventLog("Zembra", EventType, 1, EventId, Strings);
}

// ---- THeadlessProgress ----

THeadlessProgress::THeadlessProgress(int Fd, bool Show) : fd_(Fd), active_(Show && isatty(Fd) == 1) {}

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
  stepPercent_ = std::clamp(Percent, 0, 100);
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

namespace {

bool IsUtf8Continuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

// Characters of a UTF-8 text; each counts as one column.
size_t Utf8Length(const std::string& Text) {
  size_t Count = 0;
  for (char C : Text) Count += IsUtf8Continuation(C) ? 0 : 1;
  return Count;
}

// The last Count characters of Text, never half a character.
std::string Utf8Tail(const std::string& Text, size_t Count) {
  size_t Pos = Text.size();
  while (Pos > 0 && Count > 0) {
    --Pos;
    if (!IsUtf8Continuation(Text[Pos])) --Count;
  }
  while (Pos < Text.size() && IsUtf8Continuation(Text[Pos])) ++Pos;
  return Text.substr(Pos);
}

// Columns of the terminal on Fd; 0 when it does not say.
size_t TerminalColumns(int Fd) {
  winsize Size{};
  if (ioctl(Fd, TIOCGWINSZ, &Size) != 0) return 0;
  return Size.ws_col;
}

}  // namespace

std::string FitProgressLine(const std::string& Name, std::vector<std::string> Parts, size_t Columns) {
  constexpr size_t kNameWidth = 48;
  // The last column stays free: writing into it makes some terminals wrap.
  const size_t Width = Columns == 0 ? kNameWidth + 40 : Columns - 1;
  auto PartsWidth = [&Parts] {
    size_t W = 0;
    for (const std::string& Part : Parts) W += 2 + Utf8Length(Part);
    return W;
  };
  // The file name matters most: the rate, then the sizes give way first.
  while (!Parts.empty() && PartsWidth() + std::min<size_t>(Utf8Length(Name), 8) > Width) {
    Parts.pop_back();
  }
  const size_t Room = std::min(kNameWidth, Width > PartsWidth() ? Width - PartsWidth() : 0);
  std::string Line = Name;
  if (Utf8Length(Line) > Room) {
    Line = Room > 3 ? "..." + Utf8Tail(Name, Room - 3) : Utf8Tail(Name, Room);
  }
  for (const std::string& Part : Parts) Line += "  " + Part;
  return Line;
}

void THeadlessProgress::Draw() {
  if (!active_) return;
  using namespace std::chrono;
  uint64_t Tick = static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  // A line per block would flood a slow terminal: ten a second are plenty.
  if (drawn_ && Tick - lastDraw_ < 100) return;
  lastDraw_ = Tick;
  std::vector<std::string> Parts;
  if (stepAmount_ > 0) {
    int64_t Done = stepAmount_ / 100 * stepPercent_ + stepAmount_ % 100 * stepPercent_ / 100;
    Parts.push_back(SizeToText(true, Done) + " / " + SizeToText(true, stepAmount_));
  }
  if (!speed_.empty()) Parts.push_back(speed_);
  // Asked at every line, so a resized window (SIGWINCH) is followed at the
  // next update without a handler of its own.
  std::string Line = '\r' + FitProgressLine(prompt_, Parts, TerminalColumns(fd_)) + "\x1b[K";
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

THeadlessRunHost::THeadlessRunHost(bool ProgressLine, bool TerminalQuestions)
    : progress_(std::make_unique<THeadlessProgress>(STDOUT_FILENO, ProgressLine)),
      prompter_(TerminalQuestions
                    ? std::unique_ptr<IPromptHandler>(std::make_unique<TTerminalPrompter>(StopSignalFd()))
                    : std::unique_ptr<IPromptHandler>(std::make_unique<THeadlessPrompter>())),
      messageBox_(std::make_unique<THeadlessMessageBox>()),
      system_(std::make_unique<TSystemHooks>()) {}

THeadlessRunHost::~THeadlessRunHost() = default;
