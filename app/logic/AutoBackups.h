#pragma once
// The runner of the sixteen automatic-backup slots: which slots are due at
// program start, at logoff, on request and at the timed check, running them
// one after another through the backup run, moving each slot's next start
// and its alternating-schedule step on, and writing each slot's run state
// to the settings file at once.
//
// Time values are day numbers with the time of day as fraction (local
// time). "Now" comes from an injectable clock, the run from an injectable
// job runner, so the rules can be checked without waiting for a day and
// without the run engine.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "core/ZvSettings.h"

inline constexpr int kAutoTaskCount = 16;

// Run modes of RunBackupTasks.
inline constexpr int kStartPass = 0;
inline constexpr int kRequestPass = 1;
inline constexpr int kLogoffPass = 2;
inline constexpr int kEditTask = 4;

// Flag of a schedule step that the run takes as the step itself.
inline constexpr int kStepFlag = 0x1000;

// What one backup run is asked to do.
struct TBackupJob {
  // Slot number 1-16; -1 a task-file run that offers an end action; 0 other.
  int Nr = 0;
  TInteraction Interaction = iaDelay;
  TThreadPriority Priority = tpNormal;
  std::string TaskPath;
  // The slot that starts the run (Nr above 0), with the step to run in AktZyk.
  std::optional<TAutoTask> Slot;
};

// How a run ended. A run that did not fail hands its slot back with
// LastTime (its start) and LastZyk (the step it ran) moved on.
struct TBackupJobOutcome {
  TBuResult Result = brError;
  TBuStatus Status = bsCanceled;
  std::optional<TAutoTask> Slot;
};

using TBackupJobRunner = std::function<TBackupJobOutcome(const TBackupJob& Job)>;

// The first day from X's day (FromThatDay) or from the day after whose
// weekday is in WeekDay (bit 0 Monday ... bit 6 Sunday), at X's time of day.
// With no weekday set: X's day + 7 (FromThatDay) or + 8.
TDateTime NextScheduledDay(uint32_t WeekDay, bool FromThatDay, TDateTime X);
// 1 (Monday) to 7 for the lowest weekday bit; 0 when none is set.
int FirstWeekday(uint32_t WeekDay);

// An entry of the tray's menu "Start backups".
struct TTaskMenuEntry {
  std::string Name;      // "itmAll", "itmAuto<n>"
  std::string Caption;
  int Tag = 0;           // 0 the slots started by request, else the slot number
  std::string TaskName;  // what the start question names: the slot's task, or "all"
};
// The menu's entries: "All "By request"", then "%x - %s" for every slot
// with a task name (its number in hexadecimal: slot 10 is "A", slot 16
// "10"). Empty when no slot has one: the menu is disabled then.
std::vector<TTaskMenuEntry> BuildTaskMenu(const std::vector<TAutoTask>& Slots);
// The request an entry's tag stands for: "#0", or "#" and the slot number
// for 1 to SlotCount; empty for any other tag.
std::string TaskMenuRequest(int Tag, int SlotCount);

// Answers of the question before such a start.
inline constexpr int kStartImmBackup = 1;
inline constexpr int kStartImmCancel = 2;
inline constexpr int kStartImmStandby = 6;
inline constexpr int kStartImmHibernate = 7;

// A pass over a copy of the slots moved some on (next and last times, exit
// code, schedule step); Current, the owner's slots, meanwhile may have been
// edited. Takes that run state from After into Current for every slot the
// pass moved on (After differs from Before) and that still names the same
// task; the user's own settings of the slot stay. true when a slot ran
// (its last time or exit code changed).
bool TakeSlotRunState(std::vector<TAutoTask>& Current, const std::vector<TAutoTask>& Before,
                      const std::vector<TAutoTask>& After);

class TAutoBackups {
public:
  TAutoBackups();

  // The slots; index i is slot number i + 1. In use when TaskPath is set.
  std::vector<TAutoTask> AutoTasks;

  // Recomputed by UpdateAutoFlags.
  bool AutoActive = false;    // some slot has a start mode
  bool WaitActive = false;    // some slot needs the program to stay
  bool LogOffActive = false;  // some slot runs at logoff
  // Failure of the last logoff pass: exit code + 100 x slot number.
  int LastError = 0;
  TDateTime LogonTime = 0;    // start of the user's logon session
  bool AllowAction = true;    // end actions allowed for task-file runs
  // Source folder of a one-click backup ("-directory:"); empty when none.
  std::string ReplSourceDir;
  // The settings file the slot states go to; empty: SettingsFileName.
  std::string SettingsFile;
  // The run status the last run left (bsCanceled before each slot).
  TBuStatus BuStatus = bsOK;

  // Seams. Now: local time (default: the system clock). RunJob: one backup
  // run (required to run anything). The others may stay empty.
  std::function<TDateTime()> Now;
  TBackupJobRunner RunJob;
  std::function<void(bool Enabled)> SetScheduleTimer;
  std::function<void()> BuildTaskMenu;
  std::function<void(const std::string& TaskFile)> EditBackupTask;
  // Lets the user choose the default task of one-click backups; empty text
  // when cancelled.
  std::function<std::string()> ChooseDefaultTask;

  // A pass over TaskList: kStartPass, kRequestPass ("#", "#0", "#n" or a
  // list of task files), kLogoffPass or kEditTask.
  TBuResult RunBackupTasks(const std::string& TaskList, int RunMode, TInteraction Interaction,
                           TThreadPriority Priority);
  // The timed check of a slot with start mode asDailyAt; brOK when it was
  // not due.
  TBuResult RunTimedSlot(int Index);
  // Whether a timed check at N has work: some slot with start mode
  // asDailyAt whose next time has come (it runs, or moves to today).
  bool TimedSlotsDue(TDateTime N) const;

  // Schedule step of the coming run: -1 not now, 0 no alternating schedule,
  // 1-4095 a plain step, kStepFlag + s the step s itself.
  int ScheduleStep(int Index, TAutoStart Code, TDateTime D);
  void RunCatchUpBackup(int Index, TInteraction Interaction, TDateTime D);
  int ApplyScheduleStep(int Index, int S);
  void AdvanceScheduleStep(int Index, int S);
  // Writes the slot's run state (exit code; with a completed run its step
  // and times) to the settings file.
  void SaveAutoTaskState(int Index);
  void UpdateAutoFlags();

  // A slot with a start mode names this task file and has an alternating
  // schedule: a manual start of it would upset the schedule.
  bool CheckSchedule(const std::string& Path) const;
  // The first named slot from First on whose task is Path; -1 when none.
  // File names compare as they are (case-sensitive, as the file system).
  int AutoTaskIndexOf(const std::string& Path, int First) const;
  bool AutoTaskIsActive(int Index) const;
  int GetFreeAutoTask() const;
  std::string GetSchedule(int Index) const;
  std::string GetSchedulesAsText() const;

private:
  using TNextTimeRule = std::function<void(TAutoTask& Slot)>;

  TBuResult SlotRun(int Index, TAutoStart Code, TInteraction Interaction,
                    TThreadPriority Priority, TDateTime D, const TNextTimeRule& Rule);
  TBuResult SlotRunStep(int Index, int Step, TInteraction Interaction, TThreadPriority Priority,
                        TDateTime D, const TNextTimeRule& Rule);
  TBuResult RunSlotJob(int Index, TInteraction Interaction, TThreadPriority Priority);
  TBuResult StartPass(TDateTime D, TDateTime N);
  TBuResult LogoffPass(TDateTime D, TDateTime N);
  TBuResult RequestPass(const std::string& TaskList, TInteraction Interaction,
                        TThreadPriority Priority, TDateTime D);
  bool OneClickTaskList(std::string& TaskList);
  void ScheduleTimer(bool Enabled);
  bool IsWeekCycle(const TSchedule& S) const;
};
