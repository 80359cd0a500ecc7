#pragma once
// What the synchronisation of local and FTP destinations shares: how the
// name of a copy at the destination leads back to its source file, when a
// copy is obsolete, and which source files still belong to the selection.
#include <cstdint>
#include <map>
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/FileSelection.h"

// A destination file name split into the name of the file it copies and the
// extension of the stored form (".zip", ".gz", ".gze", ".enc" or empty).
struct TSyncName {
  std::string Source;
  std::string Ext;
  bool Zip = false;
  bool Gzip = false;       // ".gz" or ".gze"
  bool Encrypted = false;  // ".gze" or ".enc"
};

// The name mapping read backwards from the forms the task writes now: only
// a form the task can produce is taken as a stored form.
TSyncName SplitSyncName(const std::string& DestName, const TBackupTaskData& Task, bool Encrypts);

// The type of Name is one the task never compresses.
bool IsNoCompressType(const TBackupTaskData& Task, const std::string& Name);

// What is known of the source of a destination file.
struct TSyncSource {
  bool Exists = false;          // the mapped source file exists
  bool FullNameExists = false;  // a source file with the destination's own name exists
};

// Obsolete by its name and source alone, before the selection is asked.
bool IsObsoleteCopy(const TSyncName& Name, const std::string& DestName, const TSyncSource& Source,
                    const TBackupTaskData& Task, bool Encrypts);

// The entry as the synchronisation selects with it. Rules that pick what
// changed since the last backup (the archive-attribute rule, a period
// "changed since the last backup") say nothing about what belongs to the
// backup: taken as they stand, "delete other" would remove every unchanged
// file's copy. They select everything here.
TExtensionList SyncSelectionEntry(const TExtensionList& Entry);
// The run's selection without the time slot of the command line, which
// narrows what one run copies, not what the backup holds.
TSelectionContext SyncSelectionContext(const TSelectionContext& RunContext);

// The name filter of the entry alone; Failed is set (and false returned)
// when the filter cannot be used.
bool SyncNameFilterAccepts(const TExtensionList& Entry, const std::string& Name, bool& Failed);

// The name a folder or file gets at the destination (letter case and
// replaced characters as the task says), as the walk names it.
std::string SyncDestinationName(const TBackupTaskData& Task, const std::string& Name);

// One source folder's entries by the name their copies get at the
// destination (and by their own name).
struct TSyncSourceEntry {
  std::string Name;  // the name at the source
  bool IsDir = false;
  bool IsLink = false;
};
struct TSyncSourceFolder {
  std::map<std::string, TSyncSourceEntry> ByDestName;
  std::map<std::string, TSyncSourceEntry> ByName;
  const TSyncSourceEntry* Find(const std::string& Name) const;
};
// Lists Dir; 0 or the system error of the listing.
uint32_t ListSyncSourceFolder(const std::string& Dir, const TBackupTaskData& Task,
                              TSyncSourceFolder& Folder);
