#pragma once
// What the main window's page "Data backups" shows of the selected backup
// task: name, description, the symbols of its options, destination with its
// status line, method, mode, log settings, last run and the task's time
// schedules, and which commands the page offers on it. Everything is read
// from the task file and the slots; the page only shows it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/StartTaskInfo.h"
#include "core/AutoTasks.h"
#include "transfer/FtpParams.h"

// What the destination field shows (its Tag).
enum TDestKind { dkFolder = 0, dkZipInFolder = 1, dkFtpServer = 2 };

// States of the destination's status line.
inline constexpr int kDestLocal = 0;
inline constexpr int kDestNetwork = 1;
inline constexpr int kDestNotAvailable = 2;

struct TRgbColour {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRgbColour&, const TRgbColour&) = default;
};
// The colour of the status line's text for a state, in the plain look or
// under a style (dark colours would not read on a dark panel).
TRgbColour DestinationStatusColour(int State, bool Styled);

// An entry of the page's list of the task's time schedules.
struct TTaskScheduleEntry {
  std::string Text;  // "1: At 08:00 on Mon, Fri (3)"
  int Slot = 0;      // slot number 1-16
};

struct TBackupTaskInfo {
  // The task file shown: full name; kept after a read error, else empty
  // when no task is shown.
  std::string CurrentTask;
  bool Read = false;       // the file was read
  bool ReadError = false;  // it exists but could not be read
  // The task name (the file name without extension), or "Error reading
  // backup task!".
  std::string Name;
  // Symbols, destination text and hint, method, mode, last run, note.
  TStartTaskInfo Summary;
  int SchedIndex = -1;   // the scheduled task that starts it; -1 none
  bool OtherAccount = false;
  bool FtpBackup = false;
  TDestKind DestKind = dkFolder;
  std::string DestinationHint;  // "Destination: " and the destination
  // The status line: text and state (kDestLocal ...). A network
  // destination also wants its free space (NetFreeSpaceText).
  std::string StatusText;
  int StatusState = kDestLocal;
  bool QueryFreeSpace = false;
  int LogMode = -1;  // [Global] "LogFile"; -1 without a task
  std::string LogName;
  std::string LogText;        // "Log: " and the log mode
  std::string LogButtonHint;  // where "Show log" looks
  // The slots that run the task, in slot order; empty: the list shows
  // NoScheduleText and is disabled.
  std::vector<TTaskScheduleEntry> Schedules;

  // The commands the page offers.
  bool CanStart() const { return Read; }  // start, log, shortcut, add schedule
  bool CanEdit() const { return !ReadError; }
  bool CanEditSchedule() const { return !Schedules.empty(); }
  bool CanUseScheduler = false;  // read, and the system's scheduler usable
};

// "No schedule configured for this task".
std::string NoScheduleText();

struct TBackupTaskSources {
  // The slots of the main window.
  const std::vector<TAutoTask>* Slots = nullptr;
  // The scheduled task that starts a task file (GetSchedIndex); empty: none.
  std::function<int(const std::string& TaskFile)> SchedIndex;
  bool SchedulerUsable = false;
  // The destination's status text and state (default: GetDestinationStatus).
  std::function<std::string(const std::string& Dest, int& State)> DestinationStatus;
};

// Describes the task Name (made a full task file name: folder placeholders
// expanded, absolute against the task folder, extension "buj"). An empty
// name or a missing file shows no task (false); a file that cannot be read
// shows "Error reading backup task!" (false, ReadError).
bool ReadBackupTaskInfo(const std::string& Name, const TBackupTaskSources& Sources,
                        TBackupTaskInfo& Info);

// The status line of a network destination once its free space is known.
std::string NetFreeSpaceText(bool Success, int64_t FreeBytes, int64_t TotalBytes);

// Where "New" proposes to put a new task: the shown task's destination
// folder (the folder of its zip archive), or its FTP server (with the task's
// FTP settings and an empty folder); without a task nothing.
struct TNewTaskProposal {
  std::string Folder;
  bool Ftp = false;
  TFtpParams FtpPar;
};
TNewTaskProposal ProposeNewTask(const TBackupTaskInfo& Info);
