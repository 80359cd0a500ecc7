#pragma once
// The planner's alternating schedules and its settings file "ZvPlaner.ini":
// which backup task runs in a rotation of Cycles x Steps subfolders, and the
// counters that carry a schedule from one run to the next.
#include <string>
#include <utility>
#include <vector>

struct TSchedTask {
  std::string SName;  // unique in the list (any letter case); the command line's name
  std::string Task;   // full path of the backup task file
  int Cycles = 2;
  int Steps = 7;      // 7 = weekday mode
  int FirstDay = 1;   // weekday mode: 1 Monday .. 7 Sunday; 0 otherwise
  int NextCyc = 0;    // next step, 1 .. Cycles x Steps; 0 = not started
  int LastFull = 0;   // weekday mode: step of the last full backup; 0 = none
  int LastDay = 0;    // whole days (since 1899-12-30) of the last started step
  bool Diff = true;   // differential, else incremental
  bool Silent = false;
  bool Active = false;  // a scheduled task starts it (looked up, never stored)
  // A stored value that does not read, as the message naming its key (never
  // stored): its default would start another step into another subfolder
  // than the rotation's, so the schedule starts nothing.
  std::string Unread;
  // The keys that did not read with their texts as stored: the whole write
  // puts them back as they were, so that saving the list never turns them
  // into defaults (a schedule entered anew in the window has none).
  std::vector<std::pair<std::string, std::string>> UnreadValues;
};

using TSchedules = std::vector<TSchedTask>;

// Most schedules the file holds; later ones are not written.
inline constexpr int kMaxSchedules = 99;

struct TPlanerSettings {
  int Top = -1;  // window position; -1 = where the window is designed
  int Left = -1;
  std::string JobDir;
  TSchedules Schedules;
};

// Where the settings file lies when no /ini: names one: the IniPath folder
// of the registry file, else the per-user folder, created when missing;
// "ZvPlaner.ini" inside it. A file lost there is brought back from the
// per-user folder, then from the previous version's folder.
std::string DefaultPlanerIniName();
// The /ini: value: placeholders expanded, completed against the per-user
// folder with the extension "ini".
std::string AltPlanerIniName(const std::string& Value);
// The Documents folder + "Zembra/".
std::string DefaultJobDir();

// "Sched00", "Sched01", ...
std::string ScheduleSection(int Index);

// Reads the file; a missing file gives no schedules and the defaults. false
// with Error the reason when the file exists but cannot be read.
bool ReadPlanerSettings(const std::string& IniName, TPlanerSettings& Settings, std::string& Error);
void ReadPlanerSettings(const std::string& IniName, TPlanerSettings& Settings);
// Writes the whole file anew (the first kMaxSchedules schedules), under the
// file's lock (core/SharedSettingsFile.h). With Loaded (the schedules as
// the window read them), each schedule keeps the counters a scheduled step
// saved meanwhile (KeepSavedCounters on the file as read under the lock).
// false with Error the message when it could not be written.
bool WritePlanerSettings(const std::string& IniName, const TPlanerSettings& Settings,
                         std::string& Error, const TSchedules* Loaded = nullptr);
// Writes the counters of the schedule at Index (NextCycle, LastFull and
// LastDay = Today) into the file as it is now, under its lock: everything
// else in it, another step's counters too, stays.
bool WriteScheduleCounters(const std::string& IniName, int Index, const TSchedTask& Sched,
                           int Today, std::string& Error);

// A scheduled run may save a schedule's counters while the window is open.
// Each schedule of Edited whose counters are still those it had in Loaded
// (what the window read at its start) takes the counters of the schedule of
// the same name in OnDisk (the file as it is now), so the window's write
// does not put older counters back.
void KeepSavedCounters(TSchedules& Edited, const TSchedules& Loaded, const TSchedules& OnDisk);

// Index of the schedule named Name (letter case ignored), -1 for none.
int FindSchedule(const TSchedules& Schedules, const std::string& Name);

// Checks a schedule as the window is about to store it; ReplaceIndex is the
// schedule being replaced (-1 for a new one). 0 when it may be stored, else
// 1 name, 2 task file, 3 cycles, 4 steps, with Message the error text.
int CheckScheduleInput(const TSchedules& Schedules, int ReplaceIndex, const TSchedTask& Input,
                       std::string& Message);

// The texts of a schedule's row in the window's list: name, task file name,
// "A" when a scheduled task starts it (else a blank), cycles, steps, the
// short day name of the full-backup day (empty outside weekday mode),
// "Diff" or "Incr".
std::vector<std::string> ScheduleRowTexts(const TSchedTask& Sched);
// The column titles of that list (the third has none).
std::vector<std::string> ScheduleColumnTitles();
// Marks the schedules that a scheduled task starts (names in any case).
void SetActiveSchedules(TSchedules& Schedules, const std::vector<std::string>& ActiveNames);
