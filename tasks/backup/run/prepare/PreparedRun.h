#pragma once
// What the preparation of a backup run decides before its first source: its
// name and mode, how it may meet its user, its password, and where its
// destination is. The preparation (TRunPreparation, RunPreparation.h)
// builds it as a value of its own, which the steps that decide (its own,
// and the FTP connection of FtpDestinationFolders.cpp) fill in, and stores it into the
// run's once, however the preparation ends; from the first source on, the
// run reads it and changes nothing of it, so every stage sees the same
// destination and the same mode as the log head named.
//
// What a run changes as it goes stays with the run: the folder and the
// archive of the moment, the counters, and the encryption object, which a
// copy worker takes over and the run makes anew.
#include <cstdint>
#include <string>

#include "core/ZvSettings.h"

// Mode of the run: tag, index, log text and flags.
struct TRunMode {
  std::string Tag;    // " (F)", " (D)", " (I)", " (S)" or empty; "(Encrypted)" added
  int Index = 0;      // 0 update, 1 full, 2 differential, 3 incremental
  std::string Text;   // the mode text of the log
  bool Full = false;  // full step of a schedule, or a forced full run
  bool Diff = false;  // forced differential run, or a differential schedule
  bool Sync = false;  // the run synchronises its sources
  // The slot uses an alternating schedule (subfolder with a step letter).
  bool Alternating = false;
};

// How a run started with an interaction mode meets its user.
struct TRunInteraction {
  // The wait of the progress display's end state (ProgressState.h,
  // EndWaitOf): -1 none, -2 for the user after a cancel or an error, 0 for
  // the user, else a count-down, kWaitStopOnError added where a cancel or an
  // error stops it.
  int WaitValue = 0;
  // Somebody watches the run: a full volume or a failed file is asked
  // about where it happens.
  bool Interactive = false;
  // The run may put a question at all (a missing medium, the time slot).
  bool MayAsk = false;
};

// The interaction of a run started in Mode; AutoWait is the count-down of
// the settings (seconds).
TRunInteraction RunInteractionOf(TInteraction Mode, int AutoWait);

struct TPreparedRun {
  // "Automatic backup %u: ..." / "Backup task: ..." / "New backup task",
  // and with the mode tag: the run's name in log, mail and display.
  std::string RunDescription;
  std::string Title;
  // The code of the program that started the run, shown beside the title.
  std::string StarterCode;
  TRunMode Mode;
  TRunInteraction Interaction;

  // The task file of the run; empty for a task not saved yet.
  std::string RunTaskPath;
  // The password of the run (empty: none), and whether its files are
  // encrypted with it.
  std::string ActPwd;
  bool Encrypt = false;

  // Destination.
  std::string BaseDest;  // expanded destination text
  std::string DestPath;  // the checked destination path
  std::string BaseDir;   // after the backup and the schedule subfolder
  // " (day 3)", " (week 2)", ... of a schedule step; empty otherwise.
  std::string ScheduleText;
  // The archive name of the methods 4 to 7, from the task's name or the
  // command line's.
  std::string ZipName;
  bool DestAvailable = false;
  uint64_t DestDev = 0;  // the disk the destination was on at the start
  TFileSystem TargetType = fsNotAvail;
  TDateTime PrevRunTime = 0;  // time-stamp file of the previous run
};
