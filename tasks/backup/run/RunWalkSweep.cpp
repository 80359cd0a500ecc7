/*
 * Cleans a destination folder of what interrupted runs left: hidden temporary files are deleted,
 * and files put aside are given back a place. SweepLeftovers drives it: it takes the names from a
 * ready listing or reads the folder, deletes first, then recovers, and adds the warnings of both
 * steps to the run's counters. Both steps work on one open folder handle and build full paths for
 * log lines and callbacks. A file that fails costs one warning and the loop goes on to the next.
 */
#include "tasks/backup/run/RunWalkSweep.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

// Returns both kinds of leftover in one list, regular files only; the users of the list sort them
// apart by name. A folder that cannot be read gives an empty list, the same as a clean one.
std::vector<std::string> ListTempNames(const TDirHandle& Dir) {
  std::vector<std::string> Names;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return Names;
  for (TDirEntry& Entry : Entries)
    if (Entry.Kind == TDirEntryKind::File &&
        (IsHiddenTempName(Entry.Name) || IsAsideFileName(Entry.Name)))
      Names.push_back(std::move(Entry.Name));
  return Names;
}

int SweepTempNames(TTaskLog& Log, const char* Origin, int DirFd, const std::string& Folder,
                   const std::vector<std::string>& Names,
                   const std::function<bool(const std::string&)>& Keep,
                   const std::function<void(const std::string&)>& Removed) {
  int Warnings = 0;
  for (const std::string& Name : Names) {
    // The list may hold aside names too, which must not be deleted as temporary files. An empty
    // Keep protects nothing.
    if (!IsHiddenTempName(Name) || (Keep && Keep(Name))) continue;
    bool Gone = false;
    const std::string Path = AddPathDelimiter(Folder) + Name;
    if (const uint32_t Err = TempRemoveLeftoverAt(DirFd, Name, Gone)) {
      Log.WriteErrorToLog(kLineWarning, Origin, SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                          Err);
      ++Warnings;
      continue;
    }
    // No error, yet nothing removed: the file is neither logged nor reported to Removed, so a
    // listing keeps it.
    if (!Gone) continue;
    if (Removed) Removed(Path);
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Temporary file of an interrupted run was "
                                           "deleted: \"%s\""),
                                         {Path}));
  }
  return Warnings;
}

// Wider than ListTempNames in kind: everything but a folder counts, so a symbolic link with such a
// name is listed as well.
std::vector<std::string> ListAsideNames(const TDirHandle& Dir) {
  std::vector<std::string> Names;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return Names;
  for (TDirEntry& Entry : Entries)
    if (Entry.Kind != TDirEntryKind::Dir && IsAsideFileName(Entry.Name))
      Names.push_back(std::move(Entry.Name));
  return Names;
}

// Returns the number of names that need attention: failures and files kept under another name.
// With three names, one failing, one put back and one kept beside, the result is 2.
int RecoverAsideFiles(TTaskLog& Log, const char* Origin, const TDirHandle& Dir,
                      const std::string& Folder, const std::vector<std::string>& Names) {
  int Warnings = 0;
  for (const std::string& Name : Names) {
    if (!IsAsideFileName(Name)) continue;
    const std::string Path = AddPathDelimiter(Folder) + Name;
    std::string Placed;
    bool Beside = false;
    if (const uint32_t Err = TempRecoverAsideAt(Dir.Get(), Name, Placed, Beside)) {
      Log.WriteErrorToLog(kLineWarning, Origin,
                          SafeFormat(_("File of an interrupted run could not be put back: "
                                       "\"%s\""),
                                     {Path}),
                          Err);
      ++Warnings;
      continue;
    }
    // Success without a new name means nothing was moved, so there is nothing to log.
    if (Placed.empty()) continue;
    const std::string Now = AddPathDelimiter(Folder) + Placed;
    if (!Beside) {
      Log.WriteToLog(kLineLong, "      " + SafeFormat(_("File of an interrupted run was put back: "
                                                        "\"%s\""),
                                                      {Now}));
      continue;
    }
    // Counts as a warning although the data is kept, because the file is not under its former
    // name. There is no system error to show, hence the empty texts.
    Log.WriteErrorToLog(kLineWarning, Origin,
                        SafeFormat(_("File of an interrupted run was kept as \"%s\": another "
                                     "file has its name now"),
                                   {Now}),
                        std::string(), std::string());
    ++Warnings;
  }
  return Warnings;
}

void SweepLeftovers(TBackupRun& Run, const std::string& Folder, const std::string& SourceDir,
                    TRunCounters& Counters, TFolderSnapshot* Listing) {
  // A simulation leaves the destination as it found it, leftovers included.
  if (!Run.DoBackup) return;
  // The form without the delimiter serves for opening; the helpers add it again when they build
  // paths.
  const std::string Dir = RemovePathDelimiter(Folder);
  std::vector<std::string> Names;
  TDirHandle Handle;
  if (Listing && Listing->Listed()) {
    Names = Listing->HiddenTempNames();
    // Opened only when there is something to sweep: most folders hold nothing.
    if (Names.empty() || DirOpen(Dir, true, Handle) != 0) return;
  } else {
    // A folder that is not there (yet) holds nothing to sweep.
    if (DirOpen(Dir, true, Handle) != 0) return;
    Names = ListTempNames(Handle);
  }
  // True for a name the source folder has too. Without a SourceDir no name is held back.
  const auto Keep = [&](const std::string& Name) {
    TFsStat Own;
    return !SourceDir.empty() && FsStat(AddPathDelimiter(SourceDir) + Name, false, Own) == 0;
  };
  // Keeps the caller's listing in step with the disk, so that later lookups do not find a deleted
  // file.
  const auto Forget = [&](const std::string& Path) {
    if (Listing) Listing->Forget(Path);
  };
  Counters.Warnings += SweepTempNames(Run.Log, "B", Handle.Get(), Dir, Names, Keep, Forget);
  // The parts of a former archive a killed run had put aside come back.
  std::vector<std::string> Aside;
  // RecoverAsideFiles takes no Keep, so the user's own files have to be filtered out before the
  // call.
  for (const std::string& Name : Names)
    if (IsAsideFileName(Name) && !Keep(Name)) Aside.push_back(Name);
  if (!Aside.empty()) Counters.Warnings += RecoverAsideFiles(Run.Log, "B", Handle, Dir, Aside);
}
