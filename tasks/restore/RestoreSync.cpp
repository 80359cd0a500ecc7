// Synchronising a restore target with its backup: files of the target that
// the backup does not hold in any of its forms are deleted, and folders
// left empty are removed. Only what is positively established as obsolete
// goes: folders the backup does not hold are not entered, a backup folder
// that cannot be read stops the synchronisation of that folder, a drive is
// never synchronised as a whole, and links are never deleted or entered.
#include <sys/stat.h>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "engine/ZipDialect.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "tasks/restore/RestoreRun.h"

namespace {

// The backup holds the file Name of its folder BackupDir in some form.
bool BackupHolds(const std::string& BackupDir, const std::string& Name) {
  const std::string Base = AddPathDelimiter(BackupDir) + Name;
  for (const char* Ext : {"", ".enc", ".gz", ".gze", ".zvlink"}) {
    if (FileExists(Base + Ext, false)) return true;
  }
  // A damaged copy holds the file too: it is reported, never a reason to delete.
  return ZipCopyExists(Base) || StartsAsZipCopy(Base + ".zip") ||
         FileExists(ChangeExtension(Base, "zvlink"), false);
}

bool IsMountPoint(const std::string& Path) {
  const std::string Clean = RemovePathDelimiter(Path);
  for (const TMountEntry& Mount : ReadMountTable()) {
    if (Mount.MountPoint == Clean) return true;
  }
  return false;
}

}  // namespace

void TRestoreRun::ScanSyncFiles(const std::string& Backup, const std::string& Target,
                                const std::string& RelDir, TFileTransferList& List, int& Found) {
  if (Stopped()) return;
  const std::string TargetDir = AddPathDelimiter(Target) + RelDir;
  const std::string BackupDir = AddPathDelimiter(Backup) + RelDir;
  // Only folders the backup holds are looked at: a folder it does not hold
  // may lie outside what was backed up at all (the rest of a drive around a
  // backed-up folder), so nothing in it counts as obsolete.
  TFsStat St;
  if (FsStat(RemovePathDelimiter(BackupDir), false, St) != 0 || !S_ISDIR(St.Mode)) return;
  if (!IsDirectoryReadable(RemovePathDelimiter(BackupDir))) {
    Log.WriteErrorToLog(
        kLineShort, "R",
        SafeFormat(_("Error reading directory \"%s\""), {BackupDir}),
        std::string(), std::string());
    ++Counts.Errors;
    return;
  }
  List.AddItem(RelDir.empty() ? RemovePathDelimiter(Target) : "./" + RelDir, ftDir, BackupDir,
               RemovePathDelimiter(TargetDir), 0, faDirectory, 0, 0, 0, false, false, false, true);
  Host.Progress().SetPrompt(RemovePathDelimiter(TargetDir));
  TTextFilter Filter(true, true);
  MakeRestoreFilter(Task, Filter);
  std::vector<std::string> SubDirs;
  TSearchRec Rec;
  for (uint32_t Err = FindFirst(TargetDir + "*", faAnyFile, Rec); Err == 0; Err = FindNext(Rec)) {
    if (!IsNotDotDir(Rec.Name) || (Rec.Attr & faReparsePoint) != 0) continue;
    if ((Rec.Attr & faDirectory) != 0) {
      SubDirs.push_back(Rec.Name);
      continue;
    }
    if (IsLinkFileName(Rec.Name) || IsControlFileName(true, Rec.Name)) continue;
    bool Matches = true;
    try {
      Matches = Filter.MatchesFilter(Rec.Name);
    } catch (const std::exception&) {
      Matches = false;
    }
    if (!Matches || BackupHolds(BackupDir, Rec.Name)) continue;
    // The file at issue is the target's: "Show file" of the confirmation
    // opens it from there.
    List.AddItem(Rec.Name, ftFile, TargetDir + Rec.Name, TargetDir + Rec.Name, 0, 0, 0, 0, 0, false,
                 false, false, true);
    ++Found;
  }
  FindClose(Rec);
  for (const std::string& Sub : SubDirs)
    ScanSyncFiles(Backup, Target, RelDir + Sub + "/", List, Found);
}

bool TRestoreRun::DeleteEmptyDirs(const std::string& Dir, bool Top) {
  if (Stopped()) return false;
  TFsStat St;
  if (FsStat(Dir, false, St) != 0 || S_ISLNK(St.Mode)) return true;
  bool Empty = true;
  std::vector<std::string> SubDirs;
  TSearchRec Rec;
  for (uint32_t Err = FindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec); Err == 0;
       Err = FindNext(Rec)) {
    if (!IsNotDotDir(Rec.Name)) continue;
    if ((Rec.Attr & faDirectory) != 0 && (Rec.Attr & faReparsePoint) == 0)
      SubDirs.push_back(Rec.Name);
    else
      Empty = false;
  }
  FindClose(Rec);
  for (const std::string& Sub : SubDirs)
    Empty = DeleteEmptyDirs(AddPathDelimiter(Dir) + Sub, false) && Empty;
  if (!Empty || Top) return Empty;
  return LongRemoveDirectory(Dir) == 0;
}

void TRestoreRun::SynchronizeTargets() {
  for (const auto& [Backup, Target] : SyncPairs) {
    if (Stopped()) return;
    Log.WriteToLog(kLineShort,
                   kLogInfo + _("Synchronize") + std::string(": ") + Target);
    // A whole drive is never synchronised with a backup of some of its folders.
    if (IsDriveRoot(Target) || IsMountPoint(Target)) {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("The drive \"%s\" is not synchronized as a whole: nothing "
                                       "was deleted"),
                                     {Target}),
                          std::string(), std::string());
      continue;
    }
    // An empty backup location is far more likely a medium that is not
    // mounted than a backup of nothing: the target keeps all its files.
    if (!FolderHoldsBackup(Backup)) {
      ++SourceFailures;
      Log.WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("The backup directory \"%s\" is empty: nothing was "
                                       "deleted in \"%s\""),
                                     {Backup, Target}),
                          std::string(), std::string());
      continue;
    }
    TFileTransferList List;
    int Found = 0;
    ScanSyncFiles(Backup, Target, "", List, Found);
    TargetRoot = Target;
    if (Found > 0 && Prompting && !Stopped()) {
      TConfirmRequest Request;
      Request.CMode = cmCleanupFiles;
      Request.ContextMode = cmView;
      Request.Taskname = ConfirmTaskName;
      Request.Source = Target;
      Request.sDest = SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(Backup, 40)});
      Request.sFilter = SafeFormat(_("Filter: %s"), {FilterText});
      Request.Anzahl = Found;
      const TConfirmAnswer Answer = AskFileConfirmation(Host, Request, List);
      if (Answer == TConfirmAnswer::No) {
        Log.WriteToLog(kLineShort, kLogInfo + _("Canceled by user"));
        continue;
      }
      if (Answer == TConfirmAnswer::NobodyToAsk) {
        // Deleting unasked where the run was to ask is no choice either.
        ++Counts.Errors;
        Log.WriteErrorToLog(kLineShort, "R",
                            _("The deletions cannot be confirmed without a display: nothing "
                              "was deleted"),
                            std::string(), std::string());
        continue;
      }
    }
    for (int I = 0; I < List.Count() && !Stopped(); ++I) {
      const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
      if (Info.FType != ftFile || !Info.IsSelected) continue;
      if (!InsideTarget(Info.FDest)) continue;
      const uint32_t Err = FsUnlink(Info.FDest);
      if (Err == 0) {
        ++Deleted;
        Log.WriteToLog(kLineLong, "      " + SafeFormat(_("File was deleted: \"%s\""),
                                                        {Info.FDest}));
      } else {
        ++Counts.Errors;
        Log.WriteErrorToLog(
            kLineShort, "R",
            SafeFormat(_("Error deleting file: \"%s\""), {Info.FDest}), Err);
      }
    }
    if (!Task.EmptyDirs) DeleteEmptyDirs(RemovePathDelimiter(Target), true);
  }
}
