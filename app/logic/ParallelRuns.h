#pragma once
// Parallel runs: with "-parallel" and several task files the main program
// starts one child instance of itself per task file, all at once, and waits
// until every one has ended. Children are started with posix_spawn from an
// argument vector and each is awaited on its pidfd by a waiting thread of
// its own, so the runner sleeps until something happens and never polls.
//
// The runner collects the children's exit codes: its exit code is 0 when
// every child returned 0, else the code of the first child in task order
// that failed. A child that could not be started, or that a signal ended,
// counts as a run with errors (4).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AutoTasks.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"

// What a child instance is started with besides the task file.
struct TChildOptions {
  std::string ProgramFile;  // the main program's executable
  std::string IniFile;      // the settings file in use
  TThreadPriority Priority = tpNormal;
  TInteraction Interaction = iaNone;
  int StartedBy = 0;        // 0 none, 1 scheduler ... 5 watchdog
  std::string LogDir;       // the "-logdir:" of this process; empty when none
};

// Appends "-prompt:", "-speed:" and "-startapp:" as the values ask.
void BuildChildSwitches(std::vector<std::string>& Args, TThreadPriority Priority,
                        TInteraction Interaction, int StartedBy);
// The argument vector common to all children: the program, "-force",
// "-noaction", "-ini:<file>", "-hide", the child switches, "-logdir:<dir>".
std::vector<std::string> BuildChildTemplate(const TChildOptions& Options);
// Template + "-xinst:<XInst>" + the task file.
std::vector<std::string> ChildCommandLine(const std::vector<std::string>& Template, int XInst,
                                          const std::string& TaskFile);

// The task files of a command-line task list that a parallel run starts:
// each item made a task file name (task folder, extension "buj") and kept
// only when the file exists and no earlier item names the same file in
// another spelling ("t", "./t.buj", "dir//t.buj"). Missing, when given,
// receives the number of items whose file does not exist.
std::vector<std::string> ParallelTaskFiles(const std::string& CmdTasks,
                                           size_t* Missing = nullptr);

// Starts a child from its argument vector: 0 with Child set, or the error
// with Message ready for the user.
using TChildStarter = std::function<uint32_t(const std::vector<std::string>& Args,
                                             TChildProcess& Child, std::string& Message)>;
// The starter of TRunTasks unless another is given: the program with no
// standard input or output; its standard error is this program's.
uint32_t StartChildProcess(const std::vector<std::string>& Args, TChildProcess& Child,
                           std::string& Message);

class TRunTasks {
public:
  // Created paused: add the tasks, then resume. Children start only once it
  // has been resumed, and the runner ends only after that.
  explicit TRunTasks(std::vector<std::string> CmdTemplate, TChildStarter Starter = {});
  // Waits until the runner has ended, so no child is left unwatched.
  ~TRunTasks();
  TRunTasks(const TRunTasks&) = delete;
  TRunTasks& operator=(const TRunTasks&) = delete;

  // Adds a task file unless it is waiting or running already (file names
  // are compared as they are: two names that differ in case are two files).
  // false when the runner has ended already: the task was not taken.
  bool AddTask(const std::string& TaskFile);
  // Pausing holds back children not started yet; resuming lets them start.
  void SetPaused(bool Paused);
  bool Paused() const;

  // Reports a child that could not be started: "Error on starting Zembra:
  // <reason>". The default shows it in the message box. Called on the
  // runner's thread; set it before resuming.
  std::function<void(const std::string& Message)> OnStartError;

  // Called on the runner's thread once every child has ended; set it before
  // resuming.
  std::function<void()> OnTerminated;
  // Sends Sig to every child that has started and not ended yet.
  void SignalChildren(int Sig);

  // Whether every child has ended (and the runner with them).
  bool Terminated() const;
  // Waits until Terminated, at most TimeoutMs (below 0: no limit).
  bool WaitFor(int TimeoutMs);
  // The runner's exit code (see above); 0 before it has ended.
  int ExitCode() const;

private:
  struct TTask {
    std::string File;
    bool Started = false;
    bool Ended = false;
    int Code = 0;
    TChildProcess Child;
    std::thread Waiter;
    // A signal to pass on: the waiter, which owns Child, sends it.
    int Forward = 0;
    TWaitCancel WakeWaiter;
  };

  void Execute();
  void StartTask(size_t Index);
  bool AllEnded() const;  // with FMutex held

  std::vector<std::string> FCmd;
  TChildStarter FStarter;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::unique_ptr<TTask>> FTasks;
  bool FPaused = true;
  bool FResumed = false;
  bool FTerminated = false;
  std::thread FRunner;
};
