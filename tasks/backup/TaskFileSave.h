#pragma once
// Saving a task from the editor. The editor may hold a task open for hours
// while runs of it (from a timer, another window) write their counters back
// into the same file, or while the user changes the file some other way. A
// save therefore takes the task's lock (core/TaskLock), re-reads under it
// what a run writes back, and refuses to overwrite a file whose settings
// changed on disk since the editor read it unless the user says so.
#include <cstdint>
#include <map>
#include <string>

#include "tasks/backup/BackupTaskFile.h"

// What the editor keeps of the file it read, to tell later what changed on
// disk meanwhile.
struct TOpenedTaskFile {
  std::string FileName;  // empty: nothing read (a new task)
  // The file's settings without what a run writes back (see
  // TaskSettingsFingerprint); empty when the file did not exist.
  std::string Settings;
  // The counters as read, to tell which of them the user changed since.
  int BackupCount = 1;
  TDateTime LastBackup = 0;
  bool EncChg = false;
  struct TDirCounters {
    int ICount = 0;
    int64_t IBytes = 0;
    uint32_t SyncCount = 0;
    std::string MountedAt;
    friend bool operator==(const TDirCounters&, const TDirCounters&) = default;
  };
  std::map<std::string, TDirCounters> Dirs;  // by section ("Dir004")
};

// The settings a task file holds, as one comparable text: every section and
// key (names without regard to case) with its value, without the section
// "Unicode" and without the values a run writes back ("BackupCount",
// "LastBackup", "ChangedEnc", an entry's counts and "MountPoint"). Empty when
// the file is missing or cannot be read.
std::string TaskSettingsFingerprint(const std::string& FileName);

// Remembers FileName as the editor just read or wrote it into Task.
TOpenedTaskFile RememberTaskFile(const std::string& FileName, const TBackupTaskData& Task);

enum TTaskSaveResult : std::uint8_t {
  tsSaved,
  tsChangedOnDisk,  // the file's settings changed since it was read: ask the user
  tsLocked,         // a run of the task holds its lock now
  tsFailed,         // Result tells why; the file stays as it was
};

// Writes Task into FileName under the task's lock. When FileName is the
// file Opened names and its settings changed on disk since, nothing is
// written (tsChangedOnDisk) unless Overwrite. The counters a run wrote
// meanwhile are taken from the file into Task, except those the user
// changed in the editor (a reset run counter stays 1). On success Opened
// describes the file as written.
TTaskSaveResult SaveEditedTask(const std::string& FileName, TBackupTaskData& Task,
                               TOpenedTaskFile& Opened, bool Overwrite, TTaskFileResult& Result);

// The text for tsLocked and tsChangedOnDisk (translated).
std::string TaskSaveResultText(TTaskSaveResult Save, const std::string& FileName);
