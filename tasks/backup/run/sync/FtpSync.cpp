// Synchronisation of an FTP destination: the same decisions as at a local
// destination, made from the server's listings. Every failed step on the
// server makes the result false, so the run reports it; a source folder
// that cannot be listed stops every deletion of that source.
#include <set>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "tasks/backup/run/sync/SourceSync.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpRecords.h"

namespace {

const std::string kIndent = "      ";

// One pass over one source's backup on the server. Run checks that the source may be judged at
// all, then SyncFolder descends the server's tree: obsolete subfolders go to HandleObsoleteDir,
// and SyncFiles passes obsolete files to HandleObsoleteFile. All methods share one connection with
// one current directory, and most server calls take a bare name within it. A method that may have
// moved the connection must therefore Enter the right folder before the next such call.
class TFtpSync : public TSyncPass {
public:
  TFtpSync(ISyncHost& Host, TRunReport& Report, TExtensionList& Entry,
           const std::string& SourceRoot, const std::string& RemoteRoot, TExtFtp& Ftp)
      : TSyncPass(Host, Report, Entry, SourceRoot), FFtp(Ftp), FRemoteRoot(RemoteRoot) {}

  bool Run();

private:
  // Rel is empty for the top or ends with the delimiter, as DirOf expects. Selected says whether
  // the files directly in Rel are judged; those of the top are judged regardless, so Run can pass
  // false.
  bool SyncFolder(const std::string& Rel, bool Selected);
  bool SyncFiles(const std::string& Rel, const std::string& Dir, const TSyncSourceFolder& Source,
                 uint32_t& FolderExamined, uint32_t& FolderRemoved);
  // True means the file was dealt with or may stay as it is; false means a step on the server
  // failed and was logged. Time is 0 when the listing gave no usable date.
  bool HandleObsoleteFile(const std::string& Dir, const std::string& Name, FILETIME Time,
                          const TSyncName& Mapped);
  bool HandleObsoleteDir(const std::string& Dir, const std::string& Name);
  bool Enter(const std::string& Dir);
  // Folder Rel (with "/") of the backup holds copies.
  bool CopyHolds(const std::string& Rel);
  std::string DirOf(const std::string& Rel) const {
    return Rel.empty() ? FRemoteRoot : JoinFtpPath(FRemoteRoot, RemovePathDelimiter(Rel));
  }
  // Only a name in the letter case the connection writes can be a copy
  // of this task's; any other is addressed by the connection under a
  // name it is not, so nothing is done to it.
  bool IsOwnForm(const std::string& Name) const {
    // With a lower-case mode, "Photo.jpg" becomes "photo.jpg", differs from the listed name and is
    // left alone.
    return ChangeTextCase(Name, FFtp.CaseMode()) == Name;
  }
  void FtpError(const std::string& Text) {
    FReport.Log().WriteErrorToLog(kLineLong, kSyncGroup, Text, FFtp.IndyError(), std::string());
  }

  // Borrowed from the run's FTP destination, and must outlive this object.
  TExtFtp& FFtp;
  std::string FRemoteRoot;
};

// The order matters: the source is listed and absent disks are dealt with before anything on the
// server can be deleted. FHalted is read after SyncFolder returns, because the walk itself may set
// it.
bool TFtpSync::Run() {
  TSyncSourceFolder Top;
  if (!ListSource(std::string(), Top) ||
      !KeepAbsentDisks([this](const std::string& Rel) { return CopyHolds(Rel); }))
    return false;
  // An empty source would make the whole backup obsolete, so the pass stops if the destination
  // holds anything besides control files. If it holds only those, the pass goes on.
  if (Top.Empty()) {
    if (!Enter(FRemoteRoot)) return false;
    TDirectoryList Dirs;
    TFileList Files;
    if (!FFtp.GetDirList(Dirs) || !FFtp.GetFileList(Files)) {
      FtpError(_("Error reading directory list from FTP server - directory: ") + FRemoteRoot);
      return false;
    }
    // A single subfolder is enough, whatever is in it; the files are looked at only when there is
    // none.
    bool Holds = !Dirs.Empty();
    for (int I = 0; I < Files.Count() && !Holds; ++I)
      Holds = !IsControlFileName(true, Files.Strings(I));
    if (Holds) {
      StopAtEmptySource();
      return false;
    }
  }
  return SyncFolder(std::string(), false) && !FHalted;
}

// Looks for the folder in its parent's listing first. For "/backup/C" that is "C" in "/backup";
// for "/C" the slash is at 0 and the parent is "/". If the parent cannot be entered or listed,
// absence is not proven and FtpFolderHoldsBackup decides. The connection may end up in another
// directory, so callers must Enter again.
bool TFtpSync::CopyHolds(const std::string& Rel) {
  const std::string Dir = DirOf(Rel);
  const size_t Slash = Dir.rfind('/');
  // Only a folder the listing of its parent lacks is surely not there.
  TDirectoryList Dirs;
  if (Slash != std::string::npos &&
      FFtp.ChangeToDir(Slash == 0 ? std::string("/") : Dir.substr(0, Slash)) &&
      FFtp.GetDirList(Dirs) && Dirs.IndexOfRemote(FFtp.ModifyName(Dir.substr(Slash + 1))) < 0)
    return false;
  return FHost.FtpFolderHoldsBackup(Dir);
}

// Makes Dir the current directory, reconnecting first if needed. A lost connection also stops the
// progress, while a refused directory change is only logged; both return false.
bool TFtpSync::Enter(const std::string& Dir) {
  if (!FFtp.ReConnect(Dir, true, false)) {
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, _("FTP connection lost!"), FFtp.IndyError(),
                                  std::string());
    FReport.StopProgress();
    return false;
  }
  if (FFtp.CurrentDir() == Dir || FFtp.ChangeToDir(Dir)) return true;
  FtpError(_("Error changing to subdirectory on FTP server: ") + Dir);
  return false;
}

bool TFtpSync::HandleObsoleteDir(const std::string& Dir, const std::string& Name) {
  const std::string Path = JoinFtpPath(Dir, Name);
  // Counted before anything changes, because a rename and a simulation have no other source for
  // the number.
  const int Count = FFtp.DirFiles(Name);
  if (!Enter(Dir)) return false;
  // The files in this folder never pass through SyncFiles, so they are added here in one sum.
  Examined += static_cast<uint32_t>(Count);
  const bool BakFolder = IsBackupSecFolder(Name);
  if (FTask.KeepSync) {
    // A kept folder's new name starts with this prefix, so the next run recognises it here.
    // Otherwise "Photos" kept as "~Photos" would get a second "~" on the following run.
    if (HasSyncPrefix(Name, FTask.SyncSec.DirPrefix) || BakFolder) {
      LogKeptFolder(Path);
      return true;
    }
    const std::string Target =
        FTask.SyncSec.DirPrefix + Name + ExpandSyncDirSuffixNow(FTask.SyncSec.DirSuffix);
    // A name that does not change keeps the folder as it is.
    if (Target == Name) {
      // Going on would make the DeleteTree below remove this very folder as its own older copy.
      LogKeptFolder(Path);
      return true;
    }
    int Old = 0;
    // A simulation names what would go, and changes nothing on the server.
    if (FHost.DoBackup() && FFtp.FtpDirExists(Target) && !FFtp.DeleteTree(Target, true, Old)) {
      FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {JoinFtpPath(Dir, Target)}));
      Enter(Dir);
      return false;
    }
    // The check and deletion of the target may have left Dir, and the rename below takes bare
    // names.
    if (!Enter(Dir)) return false;
    if (FHost.DoBackup() && !FFtp.RenameFile(Name, Target, true)) {
      FtpError(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                          {_("Directory"), Path, JoinFtpPath(Dir, Target)}));
      return false;
    }
    Deleted += Count;
    ShowDeleted();
    LogDirRenamed(Path, JoinFtpPath(Dir, Target), Count);
    return true;
  }
  if (BakFolder) {
    LogKeptFolder(Path);
    return true;
  }
  // A simulation reports the full count; a real run reports what DeleteTree hands back. That
  // number is added even on failure: if 5 of 12 files are reported gone, Deleted rises by 5.
  int Gone = FHost.DoBackup() ? 0 : Count;
  const bool Ok = !FHost.DoBackup() || FFtp.DeleteTree(Name, true, Gone);
  Deleted += Gone;
  ShowDeleted();
  if (!Ok) {
    FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {Path}));
    Enter(Dir);
    return false;
  }
  FReport.Log().WriteToLog(kLineLong, kIndent + SafeFormat(_("Directory was deleted: \"%s\""), {Path}) +
                                          " (" + FileCountText(Gone, false) + ")");
  return Enter(Dir);
}

// Without KeepSync the file is deleted. With it, the file is renamed to a dated copy, either
// beside the original or in a subfolder of Dir.
bool TFtpSync::HandleObsoleteFile(const std::string& Dir, const std::string& Name, FILETIME Time,
                                  const TSyncName& Mapped) {
  const std::string Path = JoinFtpPath(Dir, Name);
  if (!FTask.KeepSync) {
    if (FHost.DoBackup() && !FFtp.DeleteFile(Name, false)) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {Path}));
      return false;
    }
    ++Deleted;
    ShowDeleted();
    FReport.Log().WriteToLog(kLineLong, kIndent + FHost.DeletedText(Path));
    return true;
  }
  const TSecSettings& Sec = FTask.SyncSec;
  // Copies kept beside the originals turn up again in every later listing. One that already has
  // the copy form stays, or it would be renamed again on each run.
  if (Sec.DirMode == sdNone &&
      !IsNotSyncCopy(Name, Sec.FileSuffix, Mapped.Zip, Mapped.Gzip, Mapped.Encrypted))
    return true;
  // The suffix is worked into the source name and Ext is put back behind it: for Source "a.txt"
  // and Ext ".zip" the copy still ends in ".zip".
  std::string CopyName = SyncCopyName(Mapped.Source, Sec.FileSuffix, Time) + Mapped.Ext;
  // A simulation only composes the path for the log; the folder of copies is not created.
  if (Sec.DirMode != sdNone && !FHost.DoBackup()) {
    CopyName = Sec.DirPrefix + ZvSettings.SecCopySettings.SyncSuffix + "/" + CopyName;
  } else if (Sec.DirMode != sdNone) {
    const std::string Sub = Sec.DirPrefix + ZvSettings.SecCopySettings.SyncSuffix;
    if (FFtp.ChangeToNewDir(Sub) < 0) {
      FtpError(SafeFormat(_("Could not create directory: \"%s\""), {JoinFtpPath(Dir, Sub)}));
      Enter(Dir);
      return false;
    }
    // An older copy of the same name must go before the rename. The result is tested only after
    // returning to Dir, so the connection is back there on failure too.
    const int Old = FFtp.DeleteExistingFile(CopyName);
    if (!Enter(Dir)) return false;
    if (Old < 0) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {JoinFtpPath(Dir, Sub + "/" + CopyName)}));
      return false;
    }
    CopyName = Sub + "/" + CopyName;
  } else {
    // The file already has its copy name; deleting the "existing" copy below would delete the file
    // itself.
    if (CopyName == Name) return true;
    if (FHost.DoBackup() && FFtp.DeleteExistingFile(CopyName) < 0) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {JoinFtpPath(Dir, CopyName)}));
      return false;
    }
  }
  if (FHost.DoBackup() && !FFtp.RenameFile(Name, CopyName, true)) {
    FtpError(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                        {_("File"), Path, JoinFtpPath(Dir, CopyName)}));
    return false;
  }
  ++Deleted;
  ShowDeleted();
  LogFileRenamed(Path, JoinFtpPath(Dir, CopyName));
  return true;
}

bool TFtpSync::SyncFiles(const std::string& Rel, const std::string& Dir,
                         const TSyncSourceFolder& Source, uint32_t& FolderExamined,
                         uint32_t& FolderRemoved) {
  const bool Top = Rel.empty();
  IProgressSink& Progress = FHost.Progress();
  FReport.Log().WriteToLog(kLineVerbose,
                           kIndent + SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {Dir}));
  Progress.SetPrompt(Dir);
  TFileList Files;
  if (!FFtp.GetFileList(Files)) {
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, _("FTP connection lost!"), FFtp.IndyError(),
                                  std::string());
    FReport.StopProgress();
    return false;
  }
  // A replacement a killed run recorded here is finished before anything
  // is judged: between its renames a name may hold neither version.
  TFtpSettled Settled;
  // Settling may have renamed or removed files, so the listing in hand is dropped and read again
  // before any file is judged.
  if (SettleFtpFolder(FFtp, Files, 0, Settled)) {
    FFtp.SetValidDirectoryListing(false);
    if (!FFtp.GetFileList(Files)) {
      FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, _("FTP connection lost!"), FFtp.IndyError(),
                                    std::string());
      FReport.StopProgress();
      return false;
    }
  }
  for (const std::string& Text : Settled.Errors)
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, Text, std::string(), std::string());
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  bool Result = true;
  for (int I = 0; I < Files.Count(); ++I) {
    FHost.WaitWhilePaused();
    if (FReport.IsStopped() || FHalted) break;
    const std::string Name = Files.Strings(I);
    if (!IsSafeListedName(Name) || !IsOwnForm(Name)) continue;
    // What a cut upload left is swept by the walk, never kept as a copy.
    if (IsFtpUploadTempName(FFtp, Files.Objects(I).FFileName) ||
        IsFtpRecordName(FFtp, Files.Objects(I).FFileName) || Busy.count(Files.Objects(I).FFileName))
      continue;
    if (Top && IsControlFileName(true, Name)) continue;
    if (IsLinkFileName(Name)) continue;
    FReport.Log().WriteToLog(kLineVerbose,
                             kIndent + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                                  {JoinFtpPath(Dir, Name)}));
    // Counted only after the skips above, so skipped files appear in neither folder counter.
    // SyncFolder therefore lists the folder again before removing it.
    CountExamined(FolderExamined);

    TSyncName Mapped = SplitSyncName(Name, FTask, FEncrypts);
    std::string SourcePath;
    // The false says that the original's name was not read from the copy's header: here it comes
    // from the file name alone, unlike at a local destination.
    const TSyncFileVerdict Verdict = JudgeFile(Rel, Name, Mapped, false, Source, SourcePath);
    if (Verdict == TSyncFileVerdict::Halted) break;
    if (Verdict == TSyncFileVerdict::KeptUnread) continue;
    if (Verdict == TSyncFileVerdict::Kept) {
      LogExistingSource(SourcePath);
      continue;
    }
    // A missing date is passed on as 0 rather than converted.
    const TDateTime Gmt = Files.Objects(I).FModifiedDateGMT;
    if (!HandleObsoleteFile(Dir, Name, Gmt > 0 ? DateTimeToFileTime(Gmt) : 0, Mapped)) {
      // One failed file does not end the loop; the others are still judged unless the run was
      // stopped.
      Result = false;
      if (FReport.IsStopped()) break;
      continue;
    }
    // Counts only files that left this folder. Three examined and three deleted give 3 and 3, so
    // the folder may be empty; three renamed in place give 3 and 0, and it stays.
    if (!FTask.KeepSync || FTask.SyncSec.DirMode != sdNone) ++FolderRemoved;
  }
  return Result;
}

// Works from the bottom up: subfolders first, then the folder's own files, and last the folder
// itself if nothing is left in it.
bool TFtpSync::SyncFolder(const std::string& Rel, bool Selected) {
  const std::string Dir = DirOf(Rel);
  const bool Top = Rel.empty();
  if (!Enter(Dir)) return false;

  TSyncSourceFolder Source;
  // Nothing in this folder may be judged without its source listing, so a failure returns before
  // any deletion.
  if (!ListSource(Rel, Source)) return false;
  TDirectoryList SubDirs;
  if (!FFtp.GetDirList(SubDirs)) {
    FtpError(_("Error reading directory list from FTP server - directory: ") + Dir);
    return false;
  }

  bool Result = true;
  // The connection leaves out of its listings the names that are no single
  // plain name: each is an error of the run, never dropped unseen.
  for (const std::string& Name : FFtp.RefusedListedNames()) {
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, RefusedListedNameText(Name, Dir),
                                  std::string(), std::string());
    FHost.CountError();
    Result = false;
  }
  for (int I = 0; I < SubDirs.Count(); ++I) {
    if (FReport.IsStopped() || FHalted) break;
    const std::string Name = SubDirs.Strings(I);
    if (!IsSafeListedName(Name) || !IsOwnForm(Name)) continue;
    const std::string SubRel = Rel + Name + kPathDelimiter;
    bool Tagged = true;
    bool Ok = true;
    switch (PlanSubfolder(Rel, Name, Source, Selected, /*LinksCount=*/true,
                          /*WalkUntagged=*/false, Tagged)) {
      case TSyncDirStep::Enter:
        // Tagged, as set by PlanSubfolder, becomes the subfolder's Selected.
        Ok = SyncFolder(SubRel, Tagged);
        break;
      case TSyncDirStep::Obsolete:
        Ok = HandleObsoleteDir(Dir, Name);
        break;
      case TSyncDirStep::Skip:
        break;
    }
    if (!Ok) Result = false;
    // A recursion ends in some other directory; without this return the next bare Name would be
    // looked up in the wrong folder.
    if (!Enter(Dir)) return false;
  }
  if (FHalted) return false;

  uint32_t FolderExamined = 0;
  uint32_t FolderRemoved = 0;
  if (!FReport.IsStopped() && (Top || Selected)) {
    if (!SyncFiles(Rel, Dir, Source, FolderExamined, FolderRemoved)) Result = false;
  }
  if (FHalted || FReport.IsStopped()) return false;

  // A folder left empty goes, whatever the task says of empty folders:
  // nothing else removes it on a server.
  if (!Top && SubDirs.Empty() && FolderExamined == FolderRemoved) {
    // The parent is needed because DeleteDir takes a bare name. Rel "a/b/" is trimmed to "a/b" and
    // gives the parent "a/"; Rel "a/" has no delimiter left and gives the backup's root.
    const std::string Trimmed = RemovePathDelimiter(Rel);
    const size_t Delim = Trimmed.rfind(kPathDelimiter);
    const std::string Parent =
        DirOf(Delim == std::string::npos ? std::string() : Trimmed.substr(0, Delim + 1));
    TFileList Left;
    // A simulation's folder still holds what it only named.
    const int Named = FHost.DoBackup() ? 0 : static_cast<int>(FolderRemoved);
    // The folder is listed afresh, so a file that was skipped or has newly arrived keeps it.
    // Entering the parent comes last, as the deletion must start from there.
    if (Enter(Dir) && FFtp.GetFileList(Left) && Left.Count() == Named && Enter(Parent)) {
      const std::string Name = LastDirName(RemovePathDelimiter(Rel));
      if (!FHost.DoBackup() || FFtp.DeleteDir(Name))
        FReport.Log().WriteToLog(kLineVerbose,
                                 kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
      else
        FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {Dir}));
    }
  }
  return Result;
}

}  // namespace

// Deleted is set to 0 before the connection is asked for, so the caller gets a valid count even
// when there is none. Both counts are handed back after a failed pass too, since part of the work
// may have been done.
bool TSourceSync::SyncFtpDirectory(TExtensionList& Entry, const std::string& SourcePath,
                                   const std::string& RemoteDir, int& Deleted) {
  Deleted = 0;
  TExtFtp* Ftp = FFtpDest.Connection();
  if (!Ftp) return false;
  // Must precede the pass, which picks its folders by the tags made here from the entry's
  // patterns.
  if (!Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  TFtpSync Sync(FOwner->Sync(), FReport, Entry, SourcePath, RemoteDir, *Ftp);
  const bool Ok = Sync.Run();
  Entry.SyncCount = Sync.Examined;
  Deleted = Sync.Deleted;
  return Ok;
}
