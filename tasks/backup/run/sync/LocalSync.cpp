// Synchronisation: files gone from a source go from its backup too. This
// file holds the synchronisation of local and mounted destinations and the
// run's side of the source sync stage (SourceSync.h); the FTP destination is
// in FtpSync.cpp, what both share in SyncPass.cpp.
//
// Nothing is deleted on a guess: a destination file goes only when the
// source folder that should hold its original was listed and the original
// is not there (or no longer belongs to the selection). A source folder
// that cannot be listed, or an original that cannot be looked at, stops
// every deletion of that source for this run.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "engine/GzFormats.h"
#include "engine/ZipDialect.h"
#include "platform/Dirs.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/Trash.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "tasks/backup/run/sync/SourceSync.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace {

const std::string kIndent = "      ";

// The first folder of a relative path and the rest behind it.
void SplitFirstFolder(const std::string& Rel, std::string& First, std::string& Rest) {
  const size_t Delim = Rel.find(kPathDelimiter);
  First = Delim == std::string::npos ? Rel : Rel.substr(0, Delim + 1);
  Rest = Delim == std::string::npos ? std::string() : Rel.substr(Delim + 1);
}

uint32_t CountFilesBelow(const std::string& Dir) {
  uint32_t Count = 0;
  TSearchRec Rec;
  if (LongFindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec) != 0) return 0;
  do {
    if (!IsNotDotDir(Rec.Name)) continue;
    if ((Rec.Attr & faDirectory) != 0 && (Rec.Attr & faReparsePoint) == 0)
      Count += CountFilesBelow(AddPathDelimiter(Dir) + Rec.Name);
    else
      ++Count;
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Count;
}

// The entries of Dir, of whatever kind.
uint32_t CountEntries(const std::string& Dir) {
  uint32_t Count = 0;
  TSearchRec Rec;
  if (LongFindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec) != 0) return 0;
  do {
    if (IsNotDotDir(Rec.Name)) ++Count;
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Count;
}

bool HasSubfolders(const std::string& Dir) {
  TSearchRec Rec;
  if (LongFindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec) != 0) return false;
  bool Found = false;
  do {
    if (IsNotDotDir(Rec.Name) && (Rec.Attr & faDirectory) != 0) Found = true;
  } while (!Found && FindNext(Rec) == 0);
  FindClose(Rec);
  return Found;
}

// One synchronisation of a local or mounted destination folder tree.
class TLocalSync : public TSyncPass {
public:
  TLocalSync(ISyncHost& Host, TRunReport& Report, TExtensionList& Entry,
             const std::string& SourceRoot, const std::string& DestRoot, const std::string& BaseDir)
      : TSyncPass(Host, Report, Entry, SourceRoot),
        FDstRoot(AddPathDelimiter(DestRoot)),
        FBaseDir(AddPathDelimiter(BaseDir)) {}

  bool Run();

private:
  // What the walk reads of a file at the destination, and no more: a
  // folder may hold a few hundred thousand.
  struct TDestFile {
    std::string Name;
    int64_t Size = 0;
    FILETIME LastWriteTime = 0;
    uint32_t Attr = 0;
  };
  bool SyncFolder(const std::string& Rel, bool Selected);
  bool SyncFiles(const std::string& Rel, const TSyncSourceFolder& Source,
                 uint32_t& FolderExamined, uint32_t& FolderRemoved);
  bool HandleObsoleteFile(const std::string& Rel, const TDestFile& Rec, const TSyncName& Name,
                          bool& Removed);
  bool HandleObsoleteDir(const std::string& Rel, const std::string& Name);
  void LogDeletion(const std::string& Text) {
    if (FReport.Log().CurrentLogMode() == kLineVerbose)
      FReport.Log().WriteToLog(kLineVerbose, "     -> " + Text);
    else
      FReport.Log().WriteToLog(kLineLong, kIndent + Text);
  }
  // Folder D (with "/") relative to the run's base folder, with "/".
  std::string RelToBase(const std::string& D) const {
    return IsInsideDir(FBaseDir, D) ? MakeRelativePath(FBaseDir, D) : std::string();
  }
  std::string RelToDest(const std::string& Path) const {
    return MakeRelativePath(FDstRoot, RemovePathDelimiter(Path));
  }
  // The folder of security copies for folder Rel (with "/"), p the folder
  // name of the copies.
  std::string SecFolder(TSecDirMode Mode, const std::string& P, const std::string& Rel) const;
  std::string SyncFolderName() const {
    return FTask.SyncSec.DirPrefix + ZvSettings.SecCopySettings.SyncSuffix;
  }
  std::string BakFolderName() const { return FTask.BakSec.DirPrefix + FTask.BakSec.DirSuffix; }
  bool DeleteBackupSecCopies(const std::string& Rel, const TSyncName& Name);
  void RemoveEmptyBackupSecFolders(const std::string& Rel);
  std::vector<std::string> BackupSecFolders(const std::string& Rel) const;

  std::string FDstRoot;
  std::string FBaseDir;
};

bool TLocalSync::Run() {
  // A simulation's destination that a real run would make first holds
  // nothing to delete.
  if (!FHost.DoBackup() && !LongDirectoryExists(FDstRoot, false)) return true;
  if (!IsDiskReady(FDstRoot) || !LongDirectoryExists(FDstRoot, true)) return false;
  TSyncSourceFolder Top;
  if (!ListSource(std::string(), Top) ||
      !KeepAbsentDisks([this](const std::string& Rel) { return FolderHoldsBackup(FDstRoot + Rel); }))
    return false;
  if (Top.Empty() && FolderHoldsBackup(FDstRoot)) {
    StopAtEmptySource();
    return false;
  }
  return SyncFolder(std::string(), false) && !FHalted;
}

std::string TLocalSync::SecFolder(TSecDirMode Mode, const std::string& P,
                                  const std::string& Rel) const {
  const std::string D = FDstRoot + Rel;
  std::string First, Rest;
  SplitFirstFolder(RelToBase(D), First, Rest);
  switch (Mode) {
    case sdNone:
      return D;
    case sdSubDir:
      return D + AddPathDelimiter(P);
    case sdSepDir:
      return FDstRoot + AddPathDelimiter(P) + Rel;
    case sdRootDrive:
      return FBaseDir + First + AddPathDelimiter(P) + Rest;
    default:
      return FBaseDir + AddPathDelimiter(P) + First + Rest;
  }
}

std::vector<std::string> TLocalSync::BackupSecFolders(const std::string& Rel) const {
  std::vector<std::string> Folders;
  if (FTask.BakSec.DirMode != sdRootDate) {
    const std::string Folder = SecFolder(FTask.BakSec.DirMode, BakFolderName(), Rel);
    if (!FHost.MirrorsSourceFolder(Folder)) Folders.push_back(Folder);
    return Folders;
  }
  // One dated folder per backup day, each beside the first folder.
  std::string First, Rest;
  SplitFirstFolder(RelToBase(FDstRoot + Rel), First, Rest);
  const std::string Parent = FBaseDir + First;
  TSearchRec Rec;
  if (LongFindFirst(Parent + BakFolderName() + "-" + SecSuffixToMask("%bdate%"), faDirectory, Rec) != 0)
    return Folders;
  do {
    if ((Rec.Attr & faDirectory) != 0 && !FHost.MirrorsSourceFolder(Parent + Rec.Name))
      Folders.push_back(Parent + AddPathDelimiter(Rec.Name) + Rest);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Folders;
}

bool TLocalSync::DeleteBackupSecCopies(const std::string& Rel, const TSyncName& Name) {
  // Only the file's own copies: a name that merely fits the suffix's
  // wildcard form belongs to somebody else.
  const TSecCopyName Copies(FTask.BakSec, Name.Source, Name.Source + Name.Ext, 0, 0,
                            FTask.BakSec.DirMode == sdNone);
  bool Ok = true;
  for (const std::string& Folder : BackupSecFolders(Rel)) {
    // Listed and deleted through the folder opened below the destination
    // without following a link, as the file itself.
    std::shared_ptr<const TDirHandle> Here;
    std::vector<TDirEntry> Entries;
    if (FHost.OpenDestFolder(RemovePathDelimiter(Folder), Here) != 0 ||
        DirReadEntries(*Here, Entries) != 0)
      continue;
    std::vector<std::string> Files;
    for (const TDirEntry& Entry : Entries)
      if (Entry.Kind == TDirEntryKind::File && Copies.Matches(Entry.Name))
        Files.push_back(Entry.Name);
    for (const std::string& FileName : Files) {
      const std::string File = Folder + FileName;
      // A simulation names what would go, and deletes nothing.
      const uint32_t Err = FHost.DoBackup() ? DirUnlinkAt(*Here, FileName) : 0;
      if (Err == 0) {
        LogDeletion(FHost.DeletedText(File));
        continue;
      }
      if (Err == 2 || Err == 3) continue;
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error deleting file: \"%s\""), {File}), Err);
      Ok = false;
    }
  }
  return Ok;
}

void TLocalSync::RemoveEmptyBackupSecFolders(const std::string& Rel) {
  if (!FHost.DoBackup()) return;
  for (const std::string& Folder : BackupSecFolders(Rel)) {
    const std::string Dir = RemovePathDelimiter(Folder);
    if (DirsEqual(Dir, FDstRoot + Rel)) continue;
    // Removed from its parent opened below the destination without
    // following a link; a folder that is not empty stays.
    std::shared_ptr<const TDirHandle> Parent;
    if (FHost.OpenDestFolder(ExtractFileDir(Dir), Parent) == 0)
      DirRemoveAt(*Parent, ExtractFileName(Dir));
  }
}

bool TLocalSync::HandleObsoleteFile(const std::string& Rel, const TDestFile& Rec,
                                    const TSyncName& Name, bool& Removed) {
  const std::string D = FDstRoot + Rel;
  const std::string Path = D + Rec.Name;
  Removed = false;
  // The folder was listed by its path: one swapped for a link since then
  // leads to files that were never established as obsolete. The folder is
  // opened below the destination without following a link, and the file
  // is deleted relative to it.
  std::shared_ptr<const TDirHandle> Here;
  if (const uint32_t Err = OpenFolderBelow(FDstRoot, D, Here, true)) {
    FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                  SafeFormat(_("Error deleting file: \"%s\""), {RelToDest(Path)}), Err);
    return false;
  }
  if (FTask.KeepSync) {
    const TSecSettings& Sec = FTask.SyncSec;
    if (Sec.DirMode == sdNone &&
        !IsNotSyncCopy(Rec.Name, Sec.FileSuffix, Name.Zip, Name.Gzip, Name.Encrypted))
      return true;  // a copy of an earlier synchronisation stays as it is
    const std::string Folder = SecFolder(Sec.DirMode, SyncFolderName(), Rel);
    // The copy takes the name of the destination file rather than that of
    // its source: two files mapping to one source (a backup security copy
    // and the copy itself) must not replace each other's copies.
    const std::string Target =
        Folder + SyncCopyName(Name.Source, Sec.FileSuffix, Rec.LastWriteTime) + Name.Ext;
    if (Target == Path) return true;
    if (!DirsEqual(Folder, D) && !FHost.CreateDestFolder(Folder)) return false;
    // The copy's folder too is opened below the destination without
    // following a link; the file moves between the two open folders. A
    // simulation names what would move, and moves nothing.
    std::shared_ptr<const TDirHandle> Into = Here;
    uint32_t Err =
        DirsEqual(Folder, D) || !FHost.DoBackup() ? 0 : FHost.OpenDestFolder(Folder, Into);
    const std::string TargetName = ExtractFileName(Target);
    const int32_t Attr = Err == 0 ? LongFileGetAttr(DirEntryPath(*Here, Rec.Name), false) : -1;
    if (Err == 0 && FHost.DoBackup()) {
      Err = FsUnlinkAt(Into->Get(), TargetName);
      // No copy of that name yet. (A folder not found stays an error: its
      // handle is empty.)
      if (Err == ERROR_FILE_NOT_FOUND) Err = 0;
    }
    int64_t Moved = Err;
    if (Err == 0 && FHost.DoBackup())
      Moved = FsRenameAt(Here->Get(), Rec.Name, Into->Get(), TargetName, true);
    if (Moved == 0 && FHost.DoBackup())
      Moved = -static_cast<int64_t>(LongFileSetAttr(
          DirEntryPath(*Into, TargetName),
          FTask.CopyNoAttributes || Attr < 0 ? 0 : static_cast<uint32_t>(Attr), false));
    if (Moved > 0) {
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                               {_("File"), Path, Target}) +
                                        " (" + FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")",
                                    static_cast<uint32_t>(Moved));
      return false;
    }
    ++Deleted;
    Removed = !DirsEqual(Folder, D);
    ShowDeleted();
    LogFileRenamed(RelToDest(Path), RelToDest(Target));
    return true;
  }

  bool Ok = true;
  if (FTask.KeepBak && FTask.BakSec.DirMode != sdNone) Ok = DeleteBackupSecCopies(Rel, Name);
  uint32_t Err = 0;
  std::string Text;
  if (FTask.UseRecycler) {
    Err = FHost.DoBackup() ? MoveToTrashAt(Here->Get(), Rec.Name) : 0;
    Text = FHost.DeletedText(RelToDest(Path), true);
  } else {
    Err = FHost.DoBackup() ? DirUnlinkAt(*Here, Rec.Name) : 0;
    Text = FHost.DeletedText(RelToDest(Path));
  }
  if (Err != 0 && Err != 2) {
    FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                  SafeFormat(_("Error deleting file: \"%s\""), {RelToDest(Path)}), Err);
    return false;
  }
  ++Deleted;
  Removed = true;
  ShowDeleted();
  LogDeletion(Text);
  return Ok;
}

bool TLocalSync::HandleObsoleteDir(const std::string& Rel, const std::string& Name) {
  const std::string D = FDstRoot + Rel;
  const std::string Path = D + Name;
  const bool BakFolder = IsBackupSecFolder(Name);

  if (FTask.KeepSync) {
    const TSecSettings& Sec = FTask.SyncSec;
    const std::string SyncMask = Sec.DirMode != sdNone ? SyncFolderName() : Sec.DirPrefix;
    if (HasSyncPrefix(Name, SyncMask) || (BakFolder && FTask.BakSec.DirMode != sdNone)) {
      LogKeptFolder(Path);
      return true;
    }
    TFileTimestamps Times;
    LongGetDirTimestamps(Path, false, Times);
    const std::string Suffix = ExpandSyncDirSuffix(Sec.DirSuffix, Times.LastWriteTime);
    std::string Target;
    if (Sec.DirMode == sdNone) {
      Target = D + Sec.DirPrefix + Name + Suffix;
    } else {
      // Only files are separated by drive: a kept folder goes to the folder
      // of copies in the root, drive folder and all.
      const TSecDirMode Mode = Sec.DirMode == sdRootDrive ? sdRootDir : Sec.DirMode;
      const std::string Folder = SecFolder(Mode, SyncFolderName(), Rel);
      if (!FHost.CreateDestFolder(Folder)) return false;
      Target = Folder + Name + Suffix;
    }
    // A name that does not change would delete the folder as "the old copy".
    if (Target == Path) {
      LogKeptFolder(Path);
      return true;
    }
    int Gone = 0;
    if (!FHost.DeleteDestTree(Target, Gone, false)) {
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error deleting directory: \"%s\""), {Target}));
      return false;
    }
    // Both ends relative to their folders opened below the destination
    // without following a link, as for a file; a simulation moves nothing.
    std::shared_ptr<const TDirHandle> Here, Into;
    TFsStat St;
    uint32_t Moved = 0;
    if (FHost.DoBackup()) {
      Moved = OpenFolderBelow(FDstRoot, D, Here, true);
      if (Moved == 0) Moved = DirStatAt(*Here, Name, false, St);
      if (Moved == 0 && !S_ISDIR(St.Mode)) Moved = SysErrorFromErrno(ENOTDIR);
      if (Moved == 0) Moved = FHost.OpenDestFolder(ExtractFileDir(Target), Into);
      if (Moved == 0)
        Moved = FsRenameAt(Here->Get(), Name, Into->Get(), ExtractFileName(Target), true);
    }
    if (Moved != 0) {
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                               {_("Directory"), Path, Target}),
                                    static_cast<uint32_t>(Moved));
      return false;
    }
    const uint32_t Count = CountFilesBelow(FHost.DoBackup() ? Target : Path);
    Examined += Count;
    Deleted += static_cast<int>(Count);
    ShowDeleted();
    LogDirRenamed(RelToDest(Path), RelToDest(Target), Count);
    return true;
  }

  if (BakFolder) {
    LogKeptFolder(Path);
    return true;
  }
  if (FTask.UseRecycler) {
    // As for a file: the folder that holds it is opened below the
    // destination without following a link, and the folder goes relative
    // to it while it is a folder there.
    std::shared_ptr<const TDirHandle> Folder;
    TFsStat St;
    uint32_t Err = OpenFolderBelow(FDstRoot, D, Folder, true);
    if (Err == 0) Err = DirStatAt(*Folder, Name, false, St);
    if (Err == 0 && !S_ISDIR(St.Mode)) Err = SysErrorFromErrno(ENOTDIR);
    const uint32_t Count = Err == 0 ? CountFilesBelow(Path) : 0;
    if (Err == 0 && FHost.DoBackup()) Err = MoveToTrashAt(Folder->Get(), Name);
    if (Err != 0) {
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error deleting directory: \"%s\""), {Path}), Err);
      return false;
    }
    Examined += Count;
    Deleted += static_cast<int>(Count);
    ShowDeleted();
    LogDeletion(SafeFormat(_("Directory was moved to the Trash: \"%s\""), {RelToDest(Path)}) +
                " (" + FileCountText(Count, false) + ")");
    return true;
  }
  int Count = 0;
  const bool Ok = FHost.DeleteDestTree(Path, Count, true);
  Examined += static_cast<uint32_t>(Count);
  Deleted += Count;
  ShowDeleted();
  if (!Ok) {
    FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                  SafeFormat(_("Error deleting directory: \"%s\""), {Path}));
    return false;
  }
  LogDeletion(SafeFormat(_("Directory was deleted: \"%s\""), {RelToDest(Path)}) + " (" +
              FileCountText(Count, false) + ")");
  return true;
}

bool TLocalSync::SyncFiles(const std::string& Rel, const TSyncSourceFolder& Source,
                           uint32_t& FolderExamined, uint32_t& FolderRemoved) {
  const std::string D = FDstRoot + Rel;
  const bool Top = Rel.empty();
  IProgressSink& Progress = FHost.Progress();
  FReport.Log().WriteToLog(kLineVerbose, kIndent + SafeFormat(_("Scan for files in \"%s\""), {D}));
  Progress.SetPrompt(D);

  // Each file is judged as the search hands it over: the search holds the
  // folder's names, and a second list of the files beside it would double
  // what a folder of a few hundred thousand files costs. The names were
  // read before the first file goes, so neither a deletion nor a copy kept
  // under a new name in this folder changes which files are judged.
  bool Result = true;
  TSearchRec Rec;
  if (LongFindFirst(D + "*", faFilesOnly, Rec) != 0) return true;
  do {
    if ((Rec.Attr & (faDirectory | faReparsePoint)) != 0) continue;
    if (Top && IsControlFileName(true, Rec.Name)) continue;
    if (IsLinkFileName(Rec.Name)) continue;
    // The program's own temporaries (a living write's, or a killed run's
    // that the walk sweeps) are no copies: kept, moved or trashed as one,
    // a leftover would outlive the sweep under another name. A source
    // file of that name makes it the user's.
    if (IsOwnTempName(Rec.Name) && !Source.Find(Rec.Name)) continue;
    // One a living run holds, whichever account's or version's run it is,
    // no run takes.
    if (HasHiddenTempForm(Rec.Name) && TempIsHeld(D, Rec.Name)) continue;
    const TDestFile File{Rec.Name, Rec.Size, Rec.FindData.LastWriteTime, Rec.Attr};
    FHost.WaitWhilePaused();
    if (FReport.IsStopped() || FHalted) break;
    const std::string Path = D + File.Name;
    FReport.Log().WriteToLog(kLineVerbose,
                             kIndent + SafeFormat(_("File at destination is being examined: \"%s\""),
                                                  {Path}));
    FReport.Log().WriteToLog(kLineVerbose, "        " + SizeToText(false, File.Size) + " " +
                                               FileAttrToText(File.Attr) + " " +
                                               TimestampText(FileTimeToLocalDateTimeDef(
                                                   File.LastWriteTime)));
    CountExamined(FolderExamined);

    TSyncName Name = SplitSyncName(File.Name, FTask, FEncrypts);
    bool FromHeader = false;
    if (FTask.KeepBak && (Name.Zip || Name.Gzip)) {
      // The copy's own header knows its original, security suffix or not.
      TGzFileInfo Info;
      const bool Read = Name.Zip ? GetZipFileInfo(Path, Info) == 0 : GetGzFileInfo(Path, Info);
      const std::string Stored = Read ? ExtractFileName(Info.Filename) : std::string();
      if (!Stored.empty() && IsNotDotDir(Stored)) {
        Name.Source = Stored;
        FromHeader = true;
      }
    }
    std::string SourcePath;
    const TSyncFileVerdict Verdict = JudgeFile(Rel, File.Name, Name, FromHeader, Source, SourcePath);
    if (Verdict == TSyncFileVerdict::Halted) break;
    // A copy whose original cannot be looked at is logged as one whose
    // original exists.
    if (Verdict != TSyncFileVerdict::Obsolete) {
      LogExistingSource(SourcePath);
      continue;
    }
    bool Removed = false;
    if (!HandleObsoleteFile(Rel, File, Name, Removed)) Result = false;
    if (Removed) ++FolderRemoved;
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Result;
}

bool TLocalSync::SyncFolder(const std::string& Rel, bool Selected) {
  const std::string D = FDstRoot + Rel;
  const bool Top = Rel.empty();
  FReport.Log().WriteToLog(kLineVerbose, kIndent + SafeFormat(_("Current directory: \"%s\""), {D}));

  TSyncSourceFolder Source;
  if (!ListSource(Rel, Source)) return false;

  bool Result = true;
  std::vector<std::string> SubDirs;
  TSearchRec Rec;
  uint32_t Err = LongFindFirst(D + "*", faAnyFile, Rec);
  if (Err == 0) {
    do {
      if ((Rec.Attr & faDirectory) == 0 || (Rec.Attr & faReparsePoint) != 0) continue;
      if (!IsNotDotDir(Rec.Name)) continue;
      // The file system's own folder at the top of a mount.
      if (Rec.Name == "lost+found" && IsDriveRoot(D)) continue;
      SubDirs.push_back(Rec.Name);
    } while ((Err = FindNext(Rec)) == 0);
    FindClose(Rec);
  }
  const bool ListedAll = Err == 0 || Err == 2 || Err == 18;

  for (const std::string& Name : SubDirs) {
    if (FReport.IsStopped() || FHalted) break;
    const std::string SubRel = Rel + Name + kPathDelimiter;
    bool Tagged = true;
    bool Ok = true;
    switch (PlanSubfolder(Rel, Name, Source, Selected, FTask.UseJunctions,
                          /*WalkUntagged=*/true, Tagged)) {
      case TSyncDirStep::Enter:
        Ok = SyncFolder(SubRel, Tagged);
        // An untagged folder was walked only for tagged folders below it;
        // with none left, mode 3 takes it as obsolete.
        if (Ok && !FHalted && !Tagged && FTask.SyncMode == 3 && !FReport.IsStopped() &&
            LongDirectoryExists(D + Name, false) && !HasSubfolders(D + Name))
          Ok = HandleObsoleteDir(Rel, Name);
        break;
      case TSyncDirStep::Obsolete:
        Ok = HandleObsoleteDir(Rel, Name);
        break;
      case TSyncDirStep::Skip:
        break;
    }
    if (!Ok) Result = false;
  }
  if (FHalted) return false;

  uint32_t FolderExamined = 0;
  uint32_t FolderRemoved = 0;
  if (Result && ListedAll && !FReport.IsStopped() && (Top || Selected)) {
    if (!SyncFiles(Rel, Source, FolderExamined, FolderRemoved)) Result = false;
  }
  if (FHalted) return false;

  if (!FTask.KeepSync && FTask.KeepBak && FTask.BakSec.DirMode != sdNone &&
      !HasSyncPrefix(LastDirName(RemovePathDelimiter(D)), FTask.BakSec.DirPrefix))
    RemoveEmptyBackupSecFolders(Rel);

  // A simulation's folder still holds what it only named.
  if (FTask.EmptyDirs && !Top && SubDirs.empty() && FolderExamined == FolderRemoved &&
      !FReport.IsStopped() &&
      (FHost.DoBackup() ? LongIsDirectoryEmpty(D) : CountEntries(D) == FolderRemoved)) {
    const std::string Dir = RemovePathDelimiter(D);
    const int32_t Attr = LongFileGetAttr(Dir, false);
    if (FHost.DoBackup()) LongModifyFileAttr(Dir, faReadOnly, true, false);
    const uint32_t RmErr = FHost.DoBackup() ? LongRemoveDirectory(Dir) : 0;
    if (RmErr == 0) {
      FReport.Log().WriteToLog(kLineVerbose,
                               kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
    } else {
      FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup,
                                    SafeFormat(_("Error deleting directory: \"%s\""), {Dir}), RmErr);
      if (Attr >= 0) LongFileSetAttr(Dir, static_cast<uint32_t>(Attr), false);
      Result = false;
    }
  }
  return Result;
}

// Counts the files of the destination below Rel that the entry's
// synchronisation will look at.
class TSyncCounter {
public:
  TSyncCounter(ISyncHost& Host, TRunReport& Report, const TExtensionList& Entry,
               const std::string& DestRoot)
      : FHost(Host), FReport(Report), FEntry(Entry), FDstRoot(AddPathDelimiter(DestRoot)) {}

  uint32_t Count(const std::string& Rel) {
    const std::string D = FDstRoot + Rel;
    const bool Top = Rel.empty();
    uint32_t Total = 0;
    TSearchRec Rec;
    std::vector<std::string> SubDirs;
    if (LongFindFirst(D + "*", faAnyFile, Rec) == 0) {
      do {
        if (!IsNotDotDir(Rec.Name) || (Rec.Attr & faReparsePoint) != 0) continue;
        if (Rec.Attr & faDirectory) {
          SubDirs.push_back(Rec.Name);
          continue;
        }
        if (Top && Rec.Name == kTimeStampFileName) continue;
        if (FHost.Task().SyncMode >= 2) {
          const TSyncName Name = SplitSyncName(Rec.Name, FHost.Task(), FHost.Encrypts());
          std::string Ext;
          bool Failed = false;
          if (!IsExtensionSelected(Name.Source, FEntry, Ext) ||
              !SyncNameFilterAccepts(FEntry, Name.Source, Failed))
            continue;
        }
        ++Total;
      } while (FindNext(Rec) == 0);
      FindClose(Rec);
    }
    IProgressSink& Progress = FHost.Progress();
    FFound += Total;
    Progress.SetPrompt(FDstRoot + " - " + _("Found: ") + SyncFileCountText(FFound));
    Progress.SetActionHint(_("is being synchronized"));
    for (const std::string& Name : SubDirs) {
      if (FReport.IsStopped()) break;
      // Modes 2 and 3 count only the folders the entry selects by itself.
      if (FHost.Task().SyncMode >= 2) {
        const std::string Source = AddPathDelimiter(FEntry.SPath) + Rel + Name + kPathDelimiter;
        const bool Tagged = FEntry.SubDirList.count(Source) > 0;
        if (Tagged != FEntry.IncludeDirs) continue;
      }
      Total += Count(Rel + Name + kPathDelimiter);
    }
    return Total;
  }

private:
  ISyncHost& FHost;
  TRunReport& FReport;
  const TExtensionList& FEntry;
  std::string FDstRoot;
  uint32_t FFound = 0;
};

// The run's side of a synchronisation.
}  // namespace

bool TSourceSync::SyncDirectory(TExtensionList& Entry, const std::string& SourcePath,
                                const std::string& DestDir, int& Deleted) {
  // Folder patterns tag folders only while the entry is shown; the tags are
  // made again here, as the walk makes them.
  if (!Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  TLocalSync Sync(FOwner->Sync(), FReport, Entry, SourcePath, DestDir, FPrepared.BaseDir);
  const bool Ok = Sync.Run();
  Entry.SyncCount = Sync.Examined;
  Deleted = Sync.Deleted;
  return Ok;
}

uint32_t TSourceSync::CountSyncFiles(const TExtensionList& Entry, const std::string& DestDir) {
  TSyncCounter Counter(FOwner->Sync(), FReport, Entry, DestDir);
  return Counter.Count(std::string());
}
