#pragma once
// One step of an alternating schedule: which backup today's run makes (full,
// differential or incremental), into which subfolder, the full backup a new
// weekday cycle has to catch up first, and how the start is reported. The
// day and everything that leaves the planner (the main program, message
// boxes, the system log, the settings file) come through TPlanerStepHost, so
// a schedule can be run over a calendar of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "programs/planner/PlanerSchedules.h"

// Backup modes as the main program's "mode" switch names them.
enum class TStepMode { smFull, smDifferential, smIncremental };

struct TPlannedBackup {
  TStepMode Mode = TStepMode::smFull;
  std::string Folder;  // backup subfolder below the task's destination
  int Step = 0;        // the step number reported (NextCyc before it advanced)
};

// What a run of the schedule does today.
struct TStepPlan {
  enum TKind { skAlreadyDone, skWaitForFirstFull, skRun } Kind = skRun;
  bool CatchUp = false;       // a full backup runs first and is waited for
  TPlannedBackup CatchUpFull;
  TPlannedBackup Day;
  int NextCyc = 0;   // counters after the day's step
  int LastFull = 0;
};

// Weekday code of subfolder names: "Mo" .. "Su" for 1 .. 7.
std::string WeekdayCode(int Day);
// ISO weekday (1 Monday .. 7 Sunday) of whole days since 1899-12-30.
int WeekdayOfDay(int Day);
// Today's local date as whole days since 1899-12-30.
int TodayAsDays();
// "Full", "Differential", "Incremental" (translated).
std::string StepModeText(TStepMode Mode);
// "full", "differential", "incremental": the value of the mode switch.
std::string StepModeSwitch(TStepMode Mode);

// Cycles and steps within the limits the window sets, and a full-backup day
// in weekday mode.
bool ScheduleIsValid(const TSchedTask& Sched);

// The plan for Sched on Today (a valid schedule). Repeat: the user asked to run today's step
// again, so the previous step is made once more.
TStepPlan PlanScheduleStep(const TSchedTask& Sched, int Today, bool Repeat);

// The main program's arguments for one backup (the task file, the switches
// the step needs, then the split Options).
std::vector<std::string> StepArguments(const TSchedTask& Sched, const TPlannedBackup& Backup,
                                       const std::string& Options);

// Event ids of the planner's system-log entries.
inline constexpr uint32_t kEvStepStarted = 0x40000017;
inline constexpr uint32_t kEvAlreadyDone = 0x40000018;
inline constexpr uint32_t kEvWaitForFull = 0x40000019;
inline constexpr uint32_t kEvStartFailed = 0xC0000015;
inline constexpr uint32_t kEvNoMainProgram = 0xC0000016;
inline constexpr uint32_t kEvNoSchedule = 0xC000001A;

enum class TEventKind { ekInformation, ekWarning, ekError };

class TPlanerStepHost {
public:
  virtual ~TPlanerStepHost() = default;
  virtual int Today() = 0;
  // Starts the main program with Args. Without Wait: 0 once started. With
  // Wait: 0 when it ended with 0, else 0x20000000 | its exit code. A start
  // that failed gives the system's error code.
  virtual uint32_t StartBackupProgram(const std::string& Program,
                                      const std::vector<std::string>& Args, bool Wait) = 0;
  virtual void Event(TEventKind Kind, uint32_t Id, const std::vector<std::string>& Strings) = 0;
  virtual void Info(const std::string& Text, int Seconds) = 0;
  virtual void Error(const std::string& Text) = 0;
  // true on Yes (the default button).
  virtual bool Confirm(const std::string& Text) = 0;
  // Stores the counters after a started step. false with Error's text.
  virtual bool SaveCounters(int Index, const TSchedTask& Sched, int Today, std::string& Error) = 0;
};

// How the planner was asked to run.
struct TStepContext {
  std::string ZvPath;     // the main program; empty when it was not found
  bool IsBatch = false;   // started without a user session: report to the log
  bool IntAct = false;    // ask before repeating today's step
  int Wait = 5;           // seconds the information boxes stay
};

// Result of RunScheduleStep.
enum class TStepResult { srAlreadyDone, srWaiting, srStarted, srFailed };

// Runs the next step of Schedules[Index], updating its counters in memory
// and, after a successful start, in the settings file.
TStepResult RunScheduleStep(TSchedules& Schedules, int Index, const std::string& Options,
                            const TStepContext& Context, TPlanerStepHost& Host);

// Run from the command line: the schedule SchedName of the settings file
// IniName (read into Schedules). true when the program is to end, false
// when its window is to open.
// Step: the step's result when one was run.
bool CheckSchedule(const std::string& SchedName, const std::string& IniName,
                   TSchedules& Schedules, const std::string& Options, const TStepContext& Context,
                   TPlanerStepHost& Host, TStepResult* Step = nullptr);
