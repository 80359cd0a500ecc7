#pragma once
// The time window of a file selection: which files a backup takes by the
// time of their last change or their creation. Each source folder of a task
// has one, and a run's command line can put one over all of them.
#include <cstdint>

#include "core/ZvSettings.h"

// Task files store the values 0 to 7; the last three only live in a run.
enum TTimeMode : std::uint8_t {
  tmAll,
  tmNewer,     // all since Dat1
  tmOlder,     // all before Dat2
  tmSpan,      // Dat1 up to and including the day Dat2
  tmToday,     // today from the time of day DayTime
  tmLastDays,  // not older than Days days
  tmPrevDays,  // older than Days days
  tmUpdate,    // changed since the task's last backup
  tmOff,       // no window of its own: the folder's own window applies
  tmError,     // an unreadable time-slot value: selects no file
  tmPrompt     // asked for before the run
};

// Which file time is tested; with trBoth a file qualifies when either does.
enum TTimeRef : std::uint8_t { trModify, trCreate, trBoth };

struct TTimePeriod {
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int Days = 0;
  TDateTime DayTime = 0;  // time of day only
  TDateTime Dat1 = 0;     // whole day
  TDateTime Dat2 = 0;     // whole day
};

// Whether the local time Time lies in the window. Today is the midnight the
// run started on (taken once, so a run past midnight judges every file
// alike); LastBackupTime is the task's last backup for tmUpdate. tmOff,
// tmError and tmPrompt admit nothing: the caller replaces them first.
bool TimeInPeriod(TDateTime Time, const TTimePeriod& Period, TDateTime Today,
                  TDateTime LastBackupTime);

// The file's times (local) tested as the period's TmRef says.
bool IsInTimePeriod(const TTimePeriod& Period, TDateTime WriteTime, TDateTime CreationTime,
                    TDateTime Today, TDateTime LastBackupTime);
