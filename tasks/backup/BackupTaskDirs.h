#pragma once
// The source-entry sections of a task file ("Dir000", "Dir001", ...): one
// TExtensionList each.
#include <string>

#include "core/IniFileUtils.h"
#include "tasks/backup/BackupTaskFile.h"

// "Dir" and the number with three digits.
std::string DirSectionName(int Number);

// Appends the entries of the sections 0 to DirCount - 1 to Task.Dirs; a
// section without a source is passed over. Values a run cannot use go into
// Result.Findings. False when the user cancelled or skipped the search for a
// source volume: the entries read so far stay.
bool ReadDirSections(const TMemIniFile& Ini, int DirCount, TBackupTaskData& Task,
                     const TTaskReadOptions& Options, TTaskFileResult& Result);

void WriteDirSection(TMemIniFile& Ini, const std::string& Section, const TExtensionList& Entry);

// What a run changes: the counters "FileCount", "ByteCountH", "ByteCountL"
// and "SyncCount", and "MountPoint" (the source path when the run found a
// file system mounted there; left out otherwise).
void WriteDirCounters(TMemIniFile& Ini, const std::string& Section, const TExtensionList& Entry);

// A stored value without the double quotes around it (inner doubled quotes
// become one).
std::string UnquoteValue(const std::string& Value);
