#include "tasks/backup/run/walk/LeftoverSweep.h"

#include <algorithm>

#include "core/FolderSnapshot.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/SetJournal.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/prepare/PreparedRun.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "tasks/backup/run/walk/SourceWalker.h"

std::vector<std::string> ListTempNames(const TDirHandle& Dir) {
  std::vector<std::string> Names;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return Names;
  for (TDirEntry& Entry : Entries)
    if (Entry.Kind == TDirEntryKind::File &&
        (IsHiddenTempName(Entry.Name) || IsHiddenTempPartName(Entry.Name) ||
         IsSetJournalName(Entry.Name)))
      Names.push_back(std::move(Entry.Name));
  return Names;
}

int SweepTempNames(TTaskLog& Log, const char* Origin, int DirFd, const std::string& Folder,
                   const std::vector<std::string>& Names,
                   const std::function<bool(const std::string&)>& Keep,
                   const std::function<void(const std::string&)>& Removed) {
  int Warnings = 0;
  for (const std::string& Name : Names) {
    // A living run's temporary or part of a split archive stays: the
    // removal below looks under a lock of its own (TempIsLivingAt).
    if (!IsHiddenTempPartName(Name) && !IsHiddenTempName(Name)) continue;
    if (Keep && Keep(Name)) continue;
    bool Gone = false;
    const std::string Path = AddPathDelimiter(Folder) + Name;
    if (const uint32_t Err = TempRemoveLeftoverAt(DirFd, Name, Gone)) {
      Log.WriteErrorToLog(kLineWarning, Origin, SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                          Err);
      ++Warnings;
      continue;
    }
    if (!Gone) continue;
    if (Removed) Removed(Path);
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Temporary file of an interrupted run was "
                                           "deleted: \"%s\""),
                                         {Path}));
  }
  return Warnings;
}

namespace {

void SweepFolder(TTaskLog& Log, const std::string& Folder, const std::string& SourceDir,
                 TRunCounters& Counters, TFolderSnapshot* Listing) {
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
  const auto Keep = [&](const std::string& Name) {
    TFsStat Own;
    return !SourceDir.empty() && FsStat(AddPathDelimiter(SourceDir) + Name, false, Own) == 0;
  };
  const auto Forget = [&](const std::string& Path) {
    if (Listing) Listing->Forget(Path);
  };
  // A set a killed run was putting in place is finished first: its new
  // parts lie under temporary names the sweep would take.
  if (std::any_of(Names.begin(), Names.end(), IsSetJournalName)) {
    TSetFinish Done;
    FinishInterruptedSets(Handle, Done);
    Done.Errors.insert(Done.Errors.end(), Done.Ignored.begin(), Done.Ignored.end());
    for (const std::string& Text : Done.Errors) {
      Log.WriteErrorToLog(kLineWarning, "B", Text, std::string(), std::string());
      ++Counters.Warnings;
    }
    Names = ListTempNames(Handle);
  }
  Counters.Warnings += SweepTempNames(Log, "B", Handle.Get(), Dir, Names, Keep, Forget);
}

}  // namespace

void TSourceWalker::SweepLeftovers(const std::string& Folder, const std::string& SourceDir,
                                   TRunCounters& Counters, TFolderSnapshot* Listing) {
  // A simulation leaves the destination as it found it, leftovers included.
  if (!FHost->DoBackup()) return;
  SweepFolder(FLog, Folder, SourceDir, Counters, Listing);
  // The folder of the security copies of this folder's files is no folder
  // of the walk: what a killed run left there (a copy's hidden link) is
  // swept with the folder whose files it keeps; a name a source file has
  // is that file's copy.
  if (!FTask.KeepBak || FTask.BakSec.DirMode == sdNone) return;
  const std::string Copies = SecCopyFolder(FTask.BakSec, Folder, FHost->SourceDest(),
                                           FPrepared.BaseDir, FHost->Today());
  if (AddPathDelimiter(Copies) != AddPathDelimiter(Folder))
    SweepFolder(FLog, Copies, SourceDir, Counters, nullptr);
}
