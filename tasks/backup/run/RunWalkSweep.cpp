#include "tasks/backup/run/RunWalkSweep.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

void SweepLeftovers(TBackupRun& Run, const std::string& Folder, const std::string& SourceDir,
                    TRunCounters& Counters, TFolderSnapshot* Listing) {
  const std::string Dir = RemovePathDelimiter(Folder);
  std::vector<TDirEntry> Entries;
  if (Listing && Listing->Listed()) {
    for (std::string& Name : Listing->HiddenTempNames())
      Entries.push_back({std::move(Name), TDirEntryKind::File});
  } else if (DirReadEntries(Dir, Entries) != 0) {
    // A folder that is not there (yet) holds nothing to sweep.
    return;
  }
  for (const TDirEntry& Entry : Entries) {
    if (Entry.Kind != TDirEntryKind::File || !IsHiddenTempName(Entry.Name)) continue;
    TFsStat Own;
    if (!SourceDir.empty() && FsStat(AddPathDelimiter(SourceDir) + Entry.Name, false, Own) == 0)
      continue;
    bool Removed = false;
    const std::string Path = AddPathDelimiter(Dir) + Entry.Name;
    if (const uint32_t Err = TempRemoveLeftover(Dir, Entry.Name, Removed)) {
      Run.Log.WriteErrorToLog(kLineWarning, "B",
                              SafeFormat(_("Error deleting file: \"%s\""), {Path}), Err);
      ++Counters.Warnings;
      continue;
    }
    if (Removed && Listing) Listing->Forget(Path);
    if (Removed)
      Run.Log.WriteToLog(kLineVerbose,
                         "      " + SafeFormat(_("Temporary file of an interrupted run was "
                                                 "deleted: \"%s\""),
                                               {Path}));
  }
}
