#pragma once
// The main program's own timetable: 16 slots, each running one task file at
// logon, daily, at a time on chosen weekdays, at logoff, weekly or on request,
// with an alternating full/differential/incremental schedule. A slot is kept
// as one section of the program settings file. When the next run is due is
// the main window's business; a slot only stores NextTime.
#include <cstdint>
#include <string>

#include "core/ThreadPriority.h"
#include "core/ZvSettings.h"

class TUnicodeIniFile;

class TAutoTask {
public:
  TAutoStart BuProcess = asNone;  // asNone: slot empty or switched off
  TThreadPriority ThPr = tpNormal;
  TInteraction AutoEnd = iaDelay;
  int ErrStatus = 0;  // exit code of the last run
  TSchedule SchedProps;
  uint32_t WeekDay = 127;  // bit 0 Monday ... bit 6 Sunday
  bool RunIfMissed = true;
  TDateTime LastTime = 0;  // start of the last run; 0 = never
  TDateTime NextTime = 0;  // planned start; the time of day for the timed modes
  std::string TaskName;
  std::string TaskPath;    // empty: slot empty

  // A slot for the task file AName, named after it, with Reset's values.
  explicit TAutoTask(const std::string& AName);

  // Start values of everything but the names.
  void Reset();

  // Reads section Sekt; missing or malformed values take their defaults.
  // "Name" is the owner's to read. Now is the local time that "today" and
  // "tomorrow" refer to.
  void LoadFromIni(const TUnicodeIniFile& IniFile, const std::string& Sekt);
  void LoadFromIni(const TUnicodeIniFile& IniFile, const std::string& Sekt, TDateTime Now);
  // Replaces the section's values; a slot without a task file is written
  // reset and without names.
  void SaveToIni(TUnicodeIniFile& IniFile, const std::string& Sekt);
  // After a run: the exit code, and for a successful run the position in the
  // schedule and the last and next times.
  void SaveScheduleToIni(TUnicodeIniFile& IniFile, const std::string& Sekt, int ExitCode,
                         bool BuSucceeded);

  bool WeekdayInSchedule(TDateTime Value) const;
  bool IsActive() const { return BuProcess != asNone; }

  // When the slot starts next ("Today at 08:00", "At next login", ...);
  // empty for an empty slot. Now decides what "today" is.
  std::string GetScheduleDesc() const;
  std::string GetScheduleDesc(TDateTime Now) const;
  // The start mode with its time and weekdays ("At 08:00 on Mon, Fri",
  // "Always at login", ...), as lists of slots show it.
  std::string GetStartModeText() const;
  // The alternating schedule in a few lines (CR LF between them).
  std::string GetScheduleInfo() const;
  // Short code of the schedule: "D14-I", "W4", ...; empty without one.
  std::string GetAltSchedDesc() const;
};
