/*
 * Runs a list of backup tasks side by side, each in a child process of its own. ParallelTaskFiles
 * turns the command's list into files, and BuildChildTemplate makes the arguments the children
 * share. TRunTasks has one runner thread that starts waiting tasks and one waiter thread for each
 * started child. They share FTasks and the state flags under FMutex and report changes through
 * FChanged. The runner ends once it has been resumed and every task has ended.
 */
#include "app/logic/ParallelRuns.h"

#include <chrono>
#include <set>
#include <utility>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskLock.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "platform/SysErrors.h"

namespace {

// A child that never ran or did not end by itself has not done its backup.
constexpr int kChildFailedCode = 4;

// Null means that the child gets no "-prompt:" switch at all.
const char* PromptValue(TInteraction Interaction) {
  switch (Interaction) {
    case iaPrompt: return "wait";
    case iaDelay: return "delay";
    case iaQuiet: return "quiet";
    case iaErrorPrompt: return "error";
    case iaQuietError: return "silent";
    case iaNone: break;
  }
  return nullptr;
}

const char* StartAppValue(int StartedBy) {
  switch (StartedBy) {
    case 1: return "scheduler";
    case 2: return "zvmailbackup";
    case 3: return "zvstarter";
    case 4: return "zvplaner";
    case 5: return "zvmon";
  }
  return nullptr;
}

}  // namespace

// Normal priority adds no speed switch. Higher becomes "fast", and whatever else is not normal
// becomes "slow".
void BuildChildSwitches(std::vector<std::string>& Args, TThreadPriority Priority,
                        TInteraction Interaction, int StartedBy) {
  if (const char* Prompt = PromptValue(Interaction)) Args.push_back(std::string("-prompt:") + Prompt);
  if (Priority == tpHigher) {
    Args.push_back("-speed:fast");
  } else if (Priority != tpNormal) {
    Args.push_back("-speed:slow");
  }
  if (const char* App = StartAppValue(StartedBy)) Args.push_back(std::string("-startapp:") + App);
}

std::vector<std::string> BuildChildTemplate(const TChildOptions& Options) {
  std::vector<std::string> Args = {Options.ProgramFile, "-force", "-noaction"};
  if (!Options.IniFile.empty()) Args.push_back("-ini:" + Options.IniFile);
  Args.push_back("-hide");
  BuildChildSwitches(Args, Options.Priority, Options.Interaction, Options.StartedBy);
  if (!Options.LogDir.empty()) Args.push_back("-logdir:" + Options.LogDir);
  return Args;
}

// The task file goes last, after all switches. Template is copied, so it serves for every child.
std::vector<std::string> ChildCommandLine(const std::vector<std::string>& Template, int XInst,
                                          const std::string& TaskFile) {
  std::vector<std::string> Args = Template;
  Args.push_back("-xinst:" + std::to_string(XInst));
  Args.push_back(TaskFile);
  return Args;
}

// Files keep the order of the list, and of two names for one file the first spelling stays.
// Missing counts each absent entry, so a missing file named twice counts twice.
std::vector<std::string> ParallelTaskFiles(const std::string& CmdTasks, size_t* Missing) {
  std::vector<std::string> Files;
  std::set<std::string> Seen;
  if (Missing) *Missing = 0;
  std::string Rest = CmdTasks;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, U',', U'"');
    if (Item.empty()) continue;
    const std::string File = MakeTaskFileName(Item, "buj");
    // A task file that is gone is skipped without a word, as a sequential
    // run of the list would report it instead.
    if (!FileExists(File, true)) {
      if (Missing) ++*Missing;
      continue;
    }
    // Two children of one task would only fight over its lock.
    if (Seen.insert(TTaskLock::CanonicalTaskPath(File)).second) Files.push_back(File);
  }
  return Files;
}

uint32_t StartChildProcess(const std::vector<std::string>& Args, TChildProcess& Child,
                           std::string& Message) {
  TSpawnRequest Request;
  Request.Program = Args.empty() ? std::string() : Args[0];
  Request.Args = Args;
  Request.Stdout = kStdNull;
  // A child's failure lines (its status, first errors and log) reach this
  // program's standard error, as they do when the tasks run one by one.
  Request.Stderr = kStdInherit;
  const uint32_t Err = SpawnChild(Request, Child);
  if (Err == 0) return 0;
  std::string Text = SysErrorMessage(Err);
  if (Text.empty()) Text = SystemErrorText(Err);
  Message = SafeFormat(_("Error on starting Zembra: %s"), {Text});
  return Err;
}

TRunTasks::TRunTasks(std::vector<std::string> CmdTemplate, TChildStarter Starter)
    : FCmd(std::move(CmdTemplate)), FStarter(std::move(Starter)) {
  if (!FStarter) FStarter = StartChildProcess;
  OnStartError = [](const std::string& Message) { ErrorDialog(Message); };
  // The thread starts last, because Execute uses the starter and the error callback set above.
  FRunner = std::thread([this] { Execute(); });
}

TRunTasks::~TRunTasks() {
  {
    // A runner never resumed, or paused for good, would wait for ever:
    // tasks not started by now are dropped, started children awaited.
    std::lock_guard<std::mutex> Guard(FMutex);
    FResumed = true;
    FPaused = false;
    for (auto& Task : FTasks) {
      // Both flags are needed: Started keeps the runner from starting the task, and Ended lets
      // AllEnded become true.
      if (!Task->Started) Task->Started = Task->Ended = true;
    }
  }
  FChanged.notify_all();
  FRunner.join();
}

// True means the task is listed, also when it already was. False comes only once the runner has
// finished, as nobody would start the task any more.
bool TRunTasks::AddTask(const std::string& TaskFile) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FTerminated) return false;
    for (const auto& Task : FTasks) {
      // The same task twice at once would only fight over its lock; once
      // its run has ended it may run again.
      if (Task->File == TaskFile && !Task->Ended) return true;
    }
    auto Task = std::make_unique<TTask>();
    Task->File = TaskFile;
    // Ended entries stay in the list, so places never shift. The TTask itself does not move when
    // the vector grows, and the waiter threads depend on that.
    FTasks.push_back(std::move(Task));
  }
  FChanged.notify_all();
  return true;
}

// A pause holds back only tasks not yet started; running children go on. FResumed stays set after
// the first resume.
void TRunTasks::SetPaused(bool Paused) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FTerminated || FPaused == Paused) return;
    FPaused = Paused;
    if (!Paused) FResumed = true;
  }
  FChanged.notify_all();
}

bool TRunTasks::Paused() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FPaused;
}

void TRunTasks::SignalChildren(int Sig) {
  std::lock_guard<std::mutex> Guard(FMutex);
  for (const auto& Task : FTasks) {
    if (!Task->Started || Task->Ended) continue;
    // The signal is only noted here and sent by the child's waiter thread. A second one before the
    // waiter wakes replaces the first.
    Task->Forward = Sig;
    Task->WakeWaiter.Set();
  }
}

bool TRunTasks::Terminated() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FTerminated;
}

bool TRunTasks::WaitFor(int TimeoutMs) {
  std::unique_lock<std::mutex> Guard(FMutex);
  if (TimeoutMs < 0) {
    FChanged.wait(Guard, [this] { return FTerminated; });
    return true;
  }
  return FChanged.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                           [this] { return FTerminated; });
}

// The first failure in list order counts, not the highest code: 0, 3, 4 gives 3. Before the end of
// the runner the result is 0.
int TRunTasks::ExitCode() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  if (!FTerminated) return 0;
  for (const auto& Task : FTasks) {
    if (Task->Code != 0) return Task->Code;
  }
  return 0;
}

// The caller must hold FMutex. An empty list counts as ended, so a runner resumed without tasks
// finishes at once.
bool TRunTasks::AllEnded() const {
  for (const auto& Task : FTasks) {
    if (!Task->Ended) return false;
  }
  return true;
}

void TRunTasks::Execute() {
  std::unique_lock<std::mutex> Guard(FMutex);
  for (;;) {
    FChanged.wait(Guard, [this] {
      if (!FResumed) return false;
      // Tested before the pause, so that a paused runner with nothing left to do still ends.
      if (AllEnded()) return true;
      if (FPaused) return false;
      for (const auto& Task : FTasks) {
        if (!Task->Started) return true;
      }
      return false;
    });
    if (AllEnded()) break;
    // Start every waiting task in list order; the number a child gets is
    // its place in the list.
    for (size_t I = 0; I < FTasks.size(); ++I) {
      if (FTasks[I]->Started) continue;
      FTasks[I]->Started = true;
      Guard.unlock();
      StartTask(I);
      Guard.lock();
    }
  }
  // Set under the same lock as the AllEnded test, so no task can slip in between and be left
  // unstarted.
  FTerminated = true;
  std::vector<std::thread> Waiters;
  for (auto& Task : FTasks) {
    // Tasks that were dropped or failed to start have no waiter. The others must be joined, as
    // destroying a joinable std::thread ends the program.
    if (Task->Waiter.joinable()) Waiters.push_back(std::move(Task->Waiter));
  }
  Guard.unlock();
  for (std::thread& Waiter : Waiters) Waiter.join();
  FChanged.notify_all();
  // Called on the runner thread without the lock. The callback must not destroy this object, whose
  // destructor joins this very thread.
  if (OnTerminated) OnTerminated();
}

void TRunTasks::StartTask(size_t Index) {
  TTask* Task = nullptr;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    // The lock guards the vector against AddTask; the pointer stays valid after it is released.
    Task = FTasks[Index].get();
  }
  std::string Message;
  TChildProcess Child;
  const uint32_t Rc =
      FStarter(ChildCommandLine(FCmd, static_cast<int>(Index) + 1, Task->File), Child, Message);
  if (Rc != 0 || !Child.IsValid()) {
    // Called before the lock is taken, so an open error dialog does not block the other threads.
    if (OnStartError) OnStartError(Message);
    std::lock_guard<std::mutex> Guard(FMutex);
    Task->Code = kChildFailedCode;
    Task->Ended = true;
    return;
  }
  std::lock_guard<std::mutex> Guard(FMutex);
  // The child must be in place before the waiter starts, since the waiter uses Task->Child without
  // the lock.
  Task->Child = std::move(Child);
  Task->Waiter = std::thread([this, Task] {
    TChildExit Exit;
    TWaitOptions Options;
    Options.Cancel = &Task->WakeWaiter;
    uint32_t Rc = 0;
    while ((Rc = WaitChild(Task->Child, Options, Exit)) == WAIT_TIMEOUT) {
      int Sig = 0;
      {
        std::lock_guard<std::mutex> Guard(FMutex);
        // Taking the signal and resetting the event under one lock keeps a signal that arrives
        // just then from being lost.
        std::swap(Sig, Task->Forward);
        Task->WakeWaiter.Reset();
      }
      if (Sig != 0) SignalChild(Task->Child, Sig);
    }
    std::lock_guard<std::mutex> Guard(FMutex);
    if (Rc != 0 || Exit.Signaled) {
      Task->Code = kChildFailedCode;
    } else {
      Task->Code = Exit.Code;
    }
    Task->Ended = true;
    FChanged.notify_all();
  });
}
