// Synchronising a restore target with its backup: files of the target that
// the backup does not hold in any of its forms are deleted, and folders
// left empty are removed. Only what is positively established as obsolete
// goes: folders the backup does not hold are not entered, a backup folder
// that cannot be read stops the synchronisation of that folder, a drive is
// never synchronised as a whole, and links are never deleted or entered.
#include <sys/stat.h>

#include <cerrno>

#include "core/DestinationWay.h"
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
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/restore/RestoreRun.h"

namespace {

// The backup holds the file Name of its folder BackupDir in some form.
bool BackupHolds(const std::string& BackupDir, const std::string& Name) {
  const std::string Base = AddPathDelimiter(BackupDir) + Name;
  // A link's placeholder takes another name where a user's file holds its
  // own (".1.zvlink" and on): any such name keeps the link.
  for (const char* Ext : {"", ".enc", ".gz", ".gze", ".zvlink", ".1.zvlink", ".2.zvlink"}) {
    if (FileExists(Base + Ext, false)) return true;
  }
  // A damaged copy holds the file too: it is reported, never a reason to delete.
  // An emptied one-entry copy tells nothing of itself but its name.
  TFileInfo Zip;
  return ZipCopyExists(Base) || StartsAsZipCopy(Base + ".zip") ||
         (LongGetFileInfo(Base + ".zip", Zip) && Zip.Size == 0) ||
         FileExists(ChangeExtension(Base, "zvlink"), false);
}

bool IsMountPoint(const std::string& Path) {
  const std::string Clean = RemovePathDelimiter(Path);
  for (const TMountEntry& Mount : ReadMountTable()) {
    if (Mount.MountPoint == Clean) return true;
  }
  return false;
}

// Deletes the file Path of the target held by Folders: relative to its
// folder, opened from the target down without following a link, and only
// while it is a plain file there. The scan listed it some time ago; a
// folder swapped for a link since then leads to files never established as
// obsolete. 0, or the system error, or a code with SysMsg telling why.
uint32_t DeleteBelowTarget(TRestoreTarget& Folders, const std::string& Path,
                           std::string& SysMsg) {
  std::string Rel, Failed;
  const TDirHandle* Dir = nullptr;
  if (!Folders.Relative(ExtractFileDir(Path), Rel)) return ERROR_ACCESS_DENIED;
  const uint32_t Err = Folders.Open(Rel, false, Dir, Failed);
  if (Err == kTargetLink) {
    SysMsg = SafeFormat(_("\"%s\" is a symbolic link: the path leads outside the target folder"),
                        {Failed});
    return Err;
  }
  if (Err == kTargetOthers) {
    SysMsg = OthersFolderText(Failed, Folders.RefusedOwner());
    return Err;
  }
  if (Err == kTargetNoFolder) return SysErrorFromErrno(ENOTDIR);
  if (Err != 0) return Err;
  const std::string Name = ExtractFileName(Path);
  TFsStat St;
  if (const uint32_t StatErr = DirStatAt(*Dir, Name, false, St)) return StatErr;
  if (!S_ISREG(St.Mode)) return SysErrorFromErrno(S_ISDIR(St.Mode) ? EISDIR : ELOOP);
  return DirUnlinkAt(*Dir, Name);
}

}  // namespace

void TRestoreRun::ScanSyncFiles(const std::string& Backup, const std::string& Target,
                                const std::string& RelDir, TRestoreTarget& Folders,
                                TFileTransferList& List, int& Found) {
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
  // A folder that is a link by now is not entered, as one found as a link.
  const TDirHandle* Here = nullptr;
  std::string Failed;
  std::vector<TDirEntry> Entries;
  if (Folders.Open(RemovePathDelimiter(RelDir), false, Here, Failed) != 0 ||
      DirReadEntries(*Here, Entries) != 0)
    return;
  List.AddItem(RelDir.empty() ? RemovePathDelimiter(Target) : "./" + RelDir, ftDir, BackupDir,
               RemovePathDelimiter(TargetDir), 0, faDirectory, 0, 0, 0, false, false, false, true);
  Host.Progress().SetPrompt(RemovePathDelimiter(TargetDir));
  TTextFilter Filter(true, true);
  MakeRestoreFilter(Task, Filter);
  std::vector<std::string> SubDirs;
  for (const TDirEntry& Entry : Entries) {
    if (Entry.Kind == TDirEntryKind::Dir) {
      SubDirs.push_back(Entry.Name);
      continue;
    }
    if (Entry.Kind != TDirEntryKind::File) continue;
    if (IsLinkFileName(Entry.Name) || IsControlFileName(true, Entry.Name)) continue;
    bool Matches = true;
    try {
      // Deleted only where the narrower reading of a bare mask selects the
      // file too: a backup made while "readme" did not take "readme" lacks
      // it, and the target's file is no copy gone from the backup.
      Matches = Filter.MatchesFilter(Entry.Name) && Filter.MatchesFilter(Entry.Name, false);
    } catch (const std::exception&) {
      Matches = false;
    }
    if (!Matches || BackupHolds(BackupDir, Entry.Name)) continue;
    // The file at issue is the target's: "Show file" of the confirmation
    // opens it from there.
    List.AddItem(Entry.Name, ftFile, TargetDir + Entry.Name, TargetDir + Entry.Name, 0, 0, 0, 0,
                 0, false, false, false, true);
    ++Found;
  }
  for (const std::string& Sub : SubDirs)
    ScanSyncFiles(Backup, Target, RelDir + Sub + "/", Folders, List, Found);
}

bool TRestoreRun::DeleteEmptyDirs(const TDirHandle& Dir) {
  if (Stopped()) return false;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return false;
  bool Empty = true;
  for (const TDirEntry& Entry : Entries) {
    TDirHandle Sub;
    if (Entry.Kind != TDirEntryKind::Dir || DirOpenAt(Dir, Entry.Name, Sub) != 0 ||
        !DeleteEmptyDirs(Sub)) {
      Empty = false;
      continue;
    }
    Sub = TDirHandle();
    if (DirRemoveAt(Dir, Entry.Name) != 0) Empty = false;
  }
  return Empty;
}

bool TRestoreRun::CountEmptyBackup(const std::string& Backup, const std::string& Target) {
  if (FolderHoldsBackup(Backup)) return false;
  ++SourceFailures;
  Log.WriteErrorToLog(kLineShort, "R",
                      SafeFormat(_("The backup directory \"%s\" is empty: nothing was "
                                   "deleted in \"%s\""),
                                 {Backup, Target}),
                      std::string(), std::string());
  return true;
}

void TRestoreRun::SynchronizeTargets() {
  for (const auto& [Backup, Target] : SyncPairs) {
    if (Stopped() || !Unwritable.empty()) return;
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
    // What the backup holds decides what goes: a link of another account on
    // its way could make every file of the target obsolete. The backup is
    // read through the folder judged for the rest of this target.
    TFsAnchor BackupHeld;
    std::string Refusal;
    if (!HoldSourceWay(Backup, BackupHeld, Refusal)) {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("Nothing was deleted in \"%s\""), {Target}) + " - " +
                              Refusal,
                          std::string(), std::string());
      continue;
    }
    // An empty backup location is far more likely a medium that is not
    // mounted than a backup of nothing: the target keeps all its files.
    if (CountEmptyBackup(Backup, Target)) continue;
    TFileTransferList List;
    int Found = 0;
    TRestoreTarget Folders;
    Folders.Reset(Target);
    ScanSyncFiles(Backup, Target, "", Folders, List, Found);
    TargetRoot = Target;
    WriteRoot.Start(Target);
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
      if (!NameInsideTarget(Info.FDest)) continue;
      std::string SysMsg;
      const uint32_t Err = DeleteBelowTarget(Folders, Info.FDest, SysMsg);
      if (Err == 0) {
        ++Deleted;
        Log.WriteToLog(kLineLong, "      " + SafeFormat(_("File was deleted: \"%s\""),
                                                        {Info.FDest}));
        continue;
      }
      ++Counts.Errors;
      const std::string Text = SafeFormat(_("Error deleting file: \"%s\""), {Info.FDest});
      if (SysMsg.empty())
        Log.WriteErrorToLog(kLineShort, "R", Text, Err);
      else
        Log.WriteErrorToLog(kLineShort, "R", Text, SysMsg, std::string());
      if (TargetUnwritable(ExtractFileDir(Info.FDest))) return;
    }
    const TDirHandle* Root = nullptr;
    std::string Failed;
    if (!Task.EmptyDirs && Folders.Open("", false, Root, Failed) == 0) DeleteEmptyDirs(*Root);
  }
}
