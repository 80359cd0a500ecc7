#pragma once
// The scheduler as the program sees it: a connection, one opened folder with
// its registered tasks and sub-folders, and the operations on them. Tasks
// live in the task store (TaskStore.h) and run through the user's service
// manager (SystemdDriver.h). Listed objects are valid until the next refresh
// of their folder; callers keep names or indexes across refreshes.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheduler/SystemdDriver.h"
#include "scheduler/WinTask.h"

// Status codes of InitWinTaskScheduler.
inline constexpr int32_t kSchedNotOnXp = static_cast<int32_t>(0xA0001322u);
inline constexpr int32_t kSchedServiceNotRunning = static_cast<int32_t>(0x80041315u);

// A failed call on a registered task, with its code and the manager's text.
class ETaskSchedulerError : public std::runtime_error {
public:
  ETaskSchedulerError(uint32_t Code, const std::string& Message)
      : std::runtime_error(Message), ErrorCode(Code) {}
  uint32_t ErrorCode;
};

enum TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
std::string TaskStatusText(TWinTaskStatus Status);

class TWinTaskFolder;

class TWinRegisteredTask {
public:
  TWinRegisteredTask(const std::string& FolderPath, const std::string& Name, TWinTask Task);

  std::string TaskName;
  int TaskIndex = -1;
  TWinTask Definition;

  // "\Folder\Name".
  std::string Path() const;
  TWinTaskStatus Status() const;
  std::string StatusAsString() const { return TaskStatusText(Status()); }
  bool Enabled() const { return Definition.Settings.Enabled; }
  // Stores the flag and enables or disables the timers; raises on failure.
  void SetEnabled(bool Value);
  int LastResult() const { return state_.ExecMainStatus; }
  TDateTime LastRunTime() const { return state_.LastRun; }
  TDateTime NextRunTime() const { return state_.NextRun; }
  std::string LastRunTimeAsString() const { return DateTimeToText(LastRunTime()); }
  std::string NextRunTimeAsString() const { return DateTimeToText(NextRunTime()); }
  int NumberOfMissedRuns() const { return 0; }
  std::string Xml() const { return Definition.GetXmlText(); }
  std::string UnitBase() const;
  // Start now / stop the running program; ETaskSchedulerError on failure.
  void Run();
  void Stop();
  // Reads the state of the units anew.
  void Refresh();
  int IndexOfApp(const std::string& AppFilter) { return Definition.IndexOfApp(AppFilter); }

private:
  std::string folder_;
  TUnitState state_;
};

struct TWinTaskSubFolder {
  std::string Name;
  std::string Path;
};

class TWinTaskFolder {
public:
  explicit TWinTaskFolder(const std::string& FolderPath) : path_(FolderPath) {}

  // Lists tasks and sub-folders anew; 0 or an error code (ErrorMessage).
  // Unreadable task files are named in ErrorMessage and Damaged; the other
  // tasks are listed all the same.
  uint32_t Refresh();
  int TaskCount() const { return static_cast<int>(tasks_.size()); }
  int NumberOfTasks() const { return TaskCount(); }
  TWinRegisteredTask& Tasks(int Index) { return *tasks_.at(Index); }
  int FolderCount() const { return static_cast<int>(folders_.size()); }
  const TWinTaskSubFolder& Folders(int Index) const { return folders_.at(Index); }
  std::string FolderName() const;
  std::string FolderPath() const { return path_; }
  int IndexOfTask(const std::string& TaskName) const;
  int IndexOfFolder(const std::string& FolderName) const;
  // Registers or replaces a task; its index after the refresh, -1 on error.
  // The account is this user's: a user name or password asked for another
  // account is not available for timers of the user.
  int RegisterTask(const std::string& TaskName, const TWinTask& Task, const std::string& Username,
                   const std::string& Password);
  bool DeleteTask(const std::string& TaskName);
  int CreateFolder(const std::string& Name);
  bool DeleteFolder(const std::string& Name);
  // Reads a task from an XML file / writes one; false with ErrorMessage.
  bool ImportTask(const std::string& FileName, TWinTask& Task);
  bool ExportTask(const std::string& TaskName, const std::string& FileName);

  uint32_t ErrorCode = 0;
  std::string ErrorMessage;
  // Notes of the last registration: triggers the manager cannot serve.
  std::vector<std::string> Notes;
  std::vector<std::string> Damaged;

private:
  void SetError(uint32_t Code, const std::string& Message);
  std::string path_;
  std::vector<std::unique_ptr<TWinRegisteredTask>> tasks_;
  std::vector<TWinTaskSubFolder> folders_;
};

class TWinTaskScheduler {
public:
  TWinTaskScheduler() = default;
  // True when the user's service manager can be reached.
  static bool IsRunning();
  // Hands every stored task to the manager again (their calendar lists
  // are renewed so), then opens the folder of Path.
  int32_t Init();
  std::string Path() const { return path_; }
  void SetPath(const std::string& Value);
  int32_t Refresh();
  std::unique_ptr<TWinTask> NewTask() const;
  TWinTaskFolder* TaskFolder() { return folder_.get(); }

private:
  std::string path_ = "\\";
  std::unique_ptr<TWinTaskFolder> folder_;
};

// 0 when the scheduler can be used (Scheduler set); kSchedServiceNotRunning
// when no user service manager answers (Scheduler left as it was).
int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler);
// The message for a negative status of InitWinTaskScheduler.
std::string TaskSchedulerErrorText(int32_t Status);
// Why no scheduled task can be made now, as the hint of a command that is
// off for it; empty for a status that lets them be made.
std::string SchedulingOffText(int32_t Status);
// The hint of a control for timers that is off because no user manager
// answers: that it does not, and what makes one answer.
std::string UserManagerOffHint();
