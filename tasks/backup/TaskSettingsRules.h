#pragma once
// Which settings of a backup task the editor offers for which backup
// method, destination kind and destination file system, and what choosing
// a backup mode, a method or a synchronisation mode does to the other
// settings. The editor's pages only show these states; the rules live here
// so that they hold whatever window edits a task.
#include <cstdint>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

// Methods 4 to 7 write zip archives, 0 to 3 copy single files.
inline bool IsZipMethod(int DestMode) { return DestMode >= 4; }

// ---- Backup mode ("Update", "Full (new)", "Differential", "Incremental") ----

enum TBackupModeIndex : std::uint8_t { bmUpdate, bmFull, bmDifferential, bmIncremental };

// A mode chosen: "Use" is bit 1 of the index, "Reset" bit 0, and every mode
// but "Update" empties the destination first.
void ApplyBackupMode(TBackupTaskData& Task, int Index);
// The mode a task read from its file shows: for a single-file method that
// empties the destination, the mode its archive options make; "Full (new)"
// for a zip method; "Update" otherwise.
int BackupModeOf(const TBackupTaskData& Task);

// ---- Enabling ----

// What the rules need beyond the task: the file system of the local
// destination (fsNotAvail when it cannot be told).
struct TOptionContext {
  TFileSystem TargetType = fsNotAvail;
};

// Enabled (and for some, shown) state of the options of the pages "Task
// settings" and "Other options".
struct TOptionStates {
  bool ModeEnabled = true;        // "Backup mode"
  bool ArchiveEnabled = true;     // "Use" and "Reset"
  bool ResetVisible = true;       // "Reset"
  bool OnlyArchVisible = true;    // "Only files with archive bit set"
  bool SyncGroup = true;          // "Synchronize backup directory"
  bool SyncTiming = false;        // "Before backup" / "After backup"
  bool UseRecycler = false;       // "Use Recycle Bin"
  bool KeepBak = true;            // security copies "During backup"
  bool KeepSync = false;          // security copies "During synchronization"
  bool Miscellaneous = true;      // the group "Miscellaneous" (local destination)
  bool DriveIdVisible = true;     // the drive identifier panel
  bool CopySummary = false;       // never on this system
  bool AltStreams = false;        // "Copy alternate data streams"
  bool CopyPermissions = false;   // "Copy file permissions"
  bool CreationTime = true;       // "Copy creation time"
  bool NoAttributesVisible = true;  // "Do not copy file attributes"
  bool DeleteSource = true;       // "Delete source files after backup"
  bool Compress = true;           // "Compress files"
  bool AsZipVisible = false;      // "as zip"
  bool ZipPanel = false;          // zip name, size and encryption of names
  bool ZipNameEnabled = false;    // the zip name (not for one zip per root folder)
  friend bool operator==(const TOptionStates&, const TOptionStates&) = default;
};

TOptionStates OptionStates(const TBackupTaskData& Task, const TOptionContext& Context);

// An option that is not offered cannot stay on: unticks every option
// OptionStates disables (the compression of an encrypted zip is ticked, as
// its entries are always compressed). Called after every change the user
// makes, never on a task just read, so a file read and saved unchanged
// stays as it was.
void ApplyOptionStates(TBackupTaskData& Task, const TOptionStates& States);

// ---- Method and synchronisation ----

// A method chosen: methods that cannot synchronise switch it off; junction
// paths at the destination only for methods 0 and 6; no security copies
// during the backup for methods 5 to 7, none during synchronisation for a
// zip method.
void ApplyMethodChange(TBackupTaskData& Task, int DestMode);

// Synchronisation can be on only in the mode "Update" with method 0, 1 or
// 3, or method 2 with at most one source.
bool CanSynchronize(const TBackupTaskData& Task);

// ---- Zip size ----

// The text of "Maximum size:": "unlimited" (any letter case) or a size with
// an optional unit (K, M, G; "i" for powers of 1024; "B"). False for an
// unreadable text or less than 64 KiB; Size is then 0.
bool ParseZipSize(const std::string& Text, int64_t& Size);
// The text a size shows as: "unlimited", one of the list's sizes, or bytes.
std::string ZipSizeText(int64_t Size);
