// Synchronisation of an FTP destination: the same decisions as at a local
// destination, made from the server's listings. Every failed step on the
// server makes the result false, so the run reports it; a source folder
// that cannot be listed stops every deletion of that source.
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
#include "tasks/backup/run/RunSync.h"
#include "transfer/FtpFiles.h"

namespace {

const std::string kIndent = "      ";
const std::string kGroup = "S";

std::string DeletedText(int Count) {
  return CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), Count, true);
}

// An empty prefix matches nothing. Otherwise a task without a folder prefix would have every
// obsolete folder taken for a security copy and kept.
bool HasPrefix(const std::string& Name, const std::string& Prefix) {
  return !Prefix.empty() && Name.size() >= Prefix.size() &&
         SameText(Name.substr(0, Prefix.size()), Prefix);
}

// Walks one source's remote tree once: Run enters SyncFolder at the root, which recurses into
// subfolders first, then has SyncFiles judge the files, and last removes the folder if it is left
// empty. Names are sent to the server relative to its current directory, so each step that may
// move it is followed by Enter before the next name is used. The object needs an open Run.FTP, as
// the constructor dereferences it.
class TFtpSync {
public:
  TFtpSync(TBackupRun& Run, TExtensionList& Entry, const std::string& SourceRoot,
           const std::string& RemoteRoot)
      : FRun(Run),
        FFtp(*Run.FTP),
        FTask(Run.Task),
        FEntry(Entry),
        FSelect(SyncSelectionEntry(Entry)),
        FContext(SyncSelectionContext(Run.SelectionContext())),
        FSrcRoot(AddPathDelimiter(SourceRoot)),
        FRemoteRoot(RemoteRoot),
        FEncrypts(Run.Encryption != nullptr) {}

  // The root counts as not selected, yet its files are still handled because SyncFolder also
  // accepts the top folder. A halt makes the result false whatever the folders returned.
  bool Run() { return SyncFolder(std::string(), false) && !FHalted; }
  // Becomes the entry's SyncCount after the walk, and so the 100 percent mark of the next
  // synchronisation's progress.
  uint32_t Examined = 0;
  int Deleted = 0;

private:
  bool SyncFolder(const std::string& Rel, bool Selected);
  bool SyncFiles(const std::string& Rel, const std::string& Dir, const TSyncSourceFolder& Source,
                 uint32_t& FolderExamined, uint32_t& FolderRemoved);
  bool HandleObsoleteFile(const std::string& Dir, const std::string& Name, FILETIME Time,
                          const TSyncName& Mapped);
  bool HandleObsoleteDir(const std::string& Dir, const std::string& Name);
  bool Enter(const std::string& Dir);
  // Ends the whole walk of this source, not just one folder: the loops test FHalted, and no
  // further copy is judged. Only the first cause is logged.
  void Halt(const std::string& Path, uint32_t Err) {
    if (!FHalted)
      FRun.Log.WriteErrorToLog(kLineShort, kGroup,
                               std::string(_("Synchronize")) + " - " +
                                   SafeFormat(DirectoryErrorText(Err), {Path}),
                               Err);
    FHalted = true;
  }
  // Rel is empty for the root and otherwise ends in a path delimiter, which is cut off before
  // joining.
  std::string DirOf(const std::string& Rel) const {
    return Rel.empty() ? FRemoteRoot : JoinFtpPath(FRemoteRoot, RemovePathDelimiter(Rel));
  }
  // SyncDeleted holds the earlier sources only, since SyncFtpDestination adds this walk's count
  // after it ends. The sum therefore counts nothing twice.
  void ShowDeleted() {
    FRun.Host.Progress().WriteStatus(2, DeletedText(FRun.Counters.SyncDeleted + Deleted));
  }
  void FtpError(const std::string& Text) {
    FRun.Log.WriteErrorToLog(kLineLong, kGroup, Text, FFtp.IndyError(), std::string());
  }

  TBackupRun& FRun;
  TExtFtp& FFtp;
  const TBackupTaskData& FTask;
  // The entry as the task has it, asked for its folder list and last count. Files are selected
  // with FSelect instead, where the rules about changes since the last backup are lifted.
  TExtensionList& FEntry;
  TExtensionList FSelect;
  TSelectionContext FContext;
  std::string FSrcRoot;
  std::string FRemoteRoot;
  bool FEncrypts;
  bool FHalted = false;
};

// Makes Dir the server's current directory, reconnecting if needed. A lost connection stops the
// run's progress, while a directory that cannot be entered is only logged, so the walk can go on
// with its siblings.
bool TFtpSync::Enter(const std::string& Dir) {
  if (!FFtp.ReConnect(Dir, true, false)) {
    FRun.Log.WriteErrorToLog(kLineShort, kGroup, _("FTP connection lost!"), FFtp.IndyError(),
                             std::string());
    FRun.StopProgress();
    return false;
  }
  if (FFtp.CurrentDir() == Dir || FFtp.ChangeToDir(Dir)) return true;
  FtpError(_("Error changing to subdirectory on FTP server: ") + Dir);
  return false;
}

// Returns true also when the folder is deliberately kept. With KeepSync the folder is renamed
// instead of deleted, and its files still count as deleted because they are gone from their old
// place.
bool TFtpSync::HandleObsoleteDir(const std::string& Dir, const std::string& Name) {
  const std::string Path = JoinFtpPath(Dir, Name);
  // Counted before anything is renamed, for the log and the totals. Enter then makes sure that
  // Name is again looked up in Dir.
  const int Count = FFtp.DirFiles(Name);
  if (!Enter(Dir)) return false;
  Examined += static_cast<uint32_t>(Count);
  const std::string Kept =
      kIndent + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"),
                           {Path});
  const bool BakFolder = FTask.KeepBak && HasPrefix(Name, FTask.BakSec.DirPrefix);
  if (FTask.KeepSync) {
    // A folder already renamed by an earlier synchronisation is left alone, or it would gain
    // another prefix with each run.
    if (HasPrefix(Name, FTask.SyncSec.DirPrefix) || BakFolder) {
      FRun.Log.WriteToLog(kLineVerbose, Kept);
      return true;
    }
    const std::string Target =
        FTask.SyncSec.DirPrefix + Name + ExpandSyncDirSuffixNow(FTask.SyncSec.DirSuffix);
    // The new name must be free before the rename, so a folder left there earlier is removed. Its
    // files are not added to Deleted, as they were counted when they were set aside.
    int Old = 0;
    if (FFtp.FtpDirExists(Target) && !FFtp.DeleteTree(Target, true, Old)) {
      FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {JoinFtpPath(Dir, Target)}));
      Enter(Dir);
      return false;
    }
    if (!Enter(Dir)) return false;
    if (!FFtp.RenameFile(Name, Target, true)) {
      FtpError(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                          {_("Directory"), Path, JoinFtpPath(Dir, Target)}));
      return false;
    }
    Deleted += Count;
    ShowDeleted();
    FRun.Log.WriteToLog(kLineLong, kIndent +
                                       SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                  {_("Directory"), Path, JoinFtpPath(Dir, Target)}) +
                                       " (" + FileCountText(Count, false) + ")");
    return true;
  }
  if (BakFolder) {
    FRun.Log.WriteToLog(kLineVerbose, Kept);
    return true;
  }
  int Gone = 0;
  const bool Ok = FFtp.DeleteTree(Name, true, Gone);
  // Added before the result is tested: a deletion that fails half-way has still removed Gone
  // files.
  Deleted += Gone;
  ShowDeleted();
  if (!Ok) {
    FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {Path}));
    Enter(Dir);
    return false;
  }
  FRun.Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("Directory was deleted: \"%s\""), {Path}) +
                                     " (" + FileCountText(Gone, false) + ")");
  return Enter(Dir);
}

// Name must lie in the current directory Dir. Deletes the file, or with KeepSync renames it within
// the folder (sdNone) or moves it into a security subfolder. True means that it was dealt with,
// which includes a security copy left as it is.
bool TFtpSync::HandleObsoleteFile(const std::string& Dir, const std::string& Name, FILETIME Time,
                                  const TSyncName& Mapped) {
  const std::string Path = JoinFtpPath(Dir, Name);
  if (!FTask.KeepSync) {
    if (!FFtp.DeleteFile(Name, false)) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {Path}));
      return false;
    }
    ++Deleted;
    ShowDeleted();
    FRun.Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("File was deleted: \"%s\""), {Path}));
    return true;
  }
  const TSecSettings& Sec = FTask.SyncSec;
  if (Sec.DirMode == sdNone &&
      !IsNotSyncCopy(Name, Sec.FileSuffix, Mapped.Zip, Mapped.Gzip, Mapped.Encrypted))
    return true;
  // The suffix is applied to the source name and the stored form's extension is put back behind
  // it. For "a.txt.zip" split into "a.txt" and ".zip", the copy name still ends in ".zip", so a
  // later run can split it again.
  std::string CopyName = SyncCopyName(Mapped.Source, Sec.FileSuffix, Time) + Mapped.Ext;
  if (Sec.DirMode != sdNone) {
    const std::string Sub = Sec.DirPrefix + ZvSettings.SecCopySettings.SyncSuffix;
    if (FFtp.ChangeToNewDir(Sub) < 0) {
      FtpError(SafeFormat(_("Could not create directory: \"%s\""), {JoinFtpPath(Dir, Sub)}));
      Enter(Dir);
      return false;
    }
    // The server is now inside Sub, so the bare name means an older copy there. The result is
    // tested only after Enter has gone back to Dir, so that a failure does not leave the caller in
    // the subfolder.
    const int Old = FFtp.DeleteExistingFile(CopyName);
    if (!Enter(Dir)) return false;
    if (Old < 0) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {JoinFtpPath(Dir, Sub + "/" + CopyName)}));
      return false;
    }
    CopyName = Sub + "/" + CopyName;
  } else {
    // This test must precede the deletion below: with equal names, clearing the target would
    // delete the very file that is to be kept.
    if (CopyName == Name) return true;
    if (FFtp.DeleteExistingFile(CopyName) < 0) {
      FtpError(SafeFormat(_("Error deleting file: \"%s\""), {JoinFtpPath(Dir, CopyName)}));
      return false;
    }
  }
  if (!FFtp.RenameFile(Name, CopyName, true)) {
    FtpError(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                        {_("File"), Path, JoinFtpPath(Dir, CopyName)}));
    return false;
  }
  ++Deleted;
  ShowDeleted();
  FRun.Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                      {_("File"), Path, JoinFtpPath(Dir, CopyName)}));
  return true;
}

// Judges each file of the current remote directory. FolderExamined and FolderRemoved let
// SyncFolder tell whether anything remains. A file that cannot be handled makes the result false,
// but the loop goes on unless the run is stopped.
bool TFtpSync::SyncFiles(const std::string& Rel, const std::string& Dir,
                         const TSyncSourceFolder& Source, uint32_t& FolderExamined,
                         uint32_t& FolderRemoved) {
  const bool Top = Rel.empty();
  const int SyncMode = FTask.SyncMode;
  IProgressSink& Progress = FRun.Host.Progress();
  FRun.Log.WriteToLog(kLineVerbose,
                      kIndent + SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {Dir}));
  Progress.SetPrompt(Dir);
  TFileList Files;
  if (!FFtp.GetFileList(Files)) {
    FRun.Log.WriteErrorToLog(kLineShort, kGroup, _("FTP connection lost!"), FFtp.IndyError(),
                             std::string());
    FRun.StopProgress();
    return false;
  }
  bool Result = true;
  for (int I = 0; I < Files.Count(); ++I) {
    FRun.Host.Requests().WaitWhilePaused();
    if (FRun.IsStopped() || FHalted) break;
    const std::string Name = Files.Strings(I);
    // Names come from the server and are joined to source and remote paths below, so a refused one
    // is skipped before any use. It is not counted as examined either.
    if (!IsSafeListedName(Name)) continue;
    if (Top && IsControlFileName(true, Name)) continue;
    if (IsLinkFileName(Name)) continue;
    FRun.Log.WriteToLog(kLineVerbose,
                        kIndent + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                             {JoinFtpPath(Dir, Name)}));
    ++FolderExamined;
    ++Examined;
    // With a last count of 200, the 50th file shows 25 percent. A backup that has grown since is
    // held at 100, and a count of zero would divide by zero.
    if (FEntry.SyncCount > 0)
      Progress.SetStepProgress(
          static_cast<int>(std::min<uint64_t>(100, 100ULL * Examined / FEntry.SyncCount)));
    Progress.SetElapsedTime(FRun.Now() - FRun.StartTime);

    TSyncName Mapped = SplitSyncName(Name, FTask, FEncrypts);
    // A security copy of an overwritten file is judged by the file it came from, so it stays as
    // long as that one does.
    if (FTask.KeepBak && HasSecSuffix(Mapped.Source, FTask.BakSec.FileSuffix, false))
      Mapped.Source = RemoveSecSuffix(Mapped.Source, FTask.BakSec.FileSuffix);
    const TSyncSourceEntry* Original = Source.Find(Mapped.Source);
    // "a.txt.zip" can be the packed copy of "a.txt" or a plain copy of a source file with that
    // very name. Both are looked up, and IsObsoleteCopy weighs them.
    const TSyncSourceEntry* Full = Source.Find(Name);
    TSyncSource Known;
    Known.Exists = Original && !Original->IsDir;
    Known.FullNameExists = Full && !Full->IsDir;
    const std::string SourcePath =
        FSrcRoot + Rel + (Original ? Original->Name : Mapped.Source);

    bool Obsolete = false;
    // When the entry lists folders to include, files directly in the root are not part of the
    // backup, so mode 3 removes them without asking further.
    if (SyncMode == 3 && FEntry.IncludeDirs && Top) {
      Obsolete = true;
    } else {
      Obsolete = IsObsoleteCopy(Mapped, Name, Known, FTask, FEncrypts);
      if (SyncMode >= 2) {
        // As at a local destination: a copy whose source is gone still
        // belongs to the selection when its name does.
        std::string Ext;
        bool FilterFailed = false;
        bool InSelection = IsExtensionSelected(Mapped.Source, FSelect, Ext) &&
                           SyncNameFilterAccepts(FSelect, Mapped.Source, FilterFailed);
        // An unusable filter reports every name as not selected, which in mode 3 would remove
        // every copy. The walk halts instead.
        if (FilterFailed) {
          Halt(FSrcRoot + Rel, 13);
          break;
        }
        // Only an existing source has the size, dates and attributes the full selection needs. If
        // they cannot be read, the copy is kept.
        if (InSelection && Known.Exists) {
          TFileInfo Info;
          if (!LongGetFileInfo(SourcePath, Info)) continue;  // kept as it is
          InSelection = IsFileSelected(Info, FSelect, FContext);
        }
        // Mode 2 removes only obsolete copies that belong to the selection, mode 3 also everything
        // outside it. A copy whose source exists but is excluded stays in mode 2 and goes in mode
        // 3.
        if (SyncMode == 2)
          Obsolete = Obsolete && InSelection && !(FEntry.IncludeDirs && Top);
        else
          Obsolete = Obsolete || !InSelection;
      }
    }
    if (!Obsolete) {
      FRun.Log.WriteToLog(kLineVerbose,
                          "        " + SafeFormat(_("Existing source file: \"%s\""), {SourcePath}));
      continue;
    }
    // A listing without a usable date passes 0 as the time.
    const TDateTime Gmt = Files.Objects(I).FModifiedDateGMT;
    if (!HandleObsoleteFile(Dir, Name, Gmt > 0 ? DateTimeToFileTime(Gmt) : 0, Mapped)) {
      Result = false;
      if (FRun.IsStopped()) break;
      continue;
    }
    // A file renamed in place still occupies the folder, so it must not count as removed, or the
    // folder would look empty.
    if (!FTask.KeepSync || FTask.SyncSec.DirMode != sdNone) ++FolderRemoved;
  }
  return Result;
}

// Selected says that the folder belongs to the selection through its parent or the folder list.
// Below the root, files are judged only then.
bool TFtpSync::SyncFolder(const std::string& Rel, bool Selected) {
  const std::string Dir = DirOf(Rel);
  const std::string S = FSrcRoot + Rel;
  const bool Top = Rel.empty();
  const int SyncMode = FTask.SyncMode;
  if (!Enter(Dir)) return false;

  TSyncSourceFolder Source;
  // An unreadable source folder would look empty and make every copy in it obsolete, hence the
  // halt before anything is compared.
  if (uint32_t Err = ListSyncSourceFolder(S, FTask, Source)) {
    Halt(S, Err);
    return false;
  }
  TDirectoryList SubDirs;
  if (!FFtp.GetDirList(SubDirs)) {
    FtpError(_("Error reading directory list from FTP server - directory: ") + Dir);
    return false;
  }

  bool Result = true;
  for (int I = 0; I < SubDirs.Count(); ++I) {
    if (FRun.IsStopped() || FHalted) break;
    const std::string Name = SubDirs.Strings(I);
    if (!IsSafeListedName(Name)) continue;
    const std::string SubRel = Rel + Name + kPathDelimiter;
    const TSyncSourceEntry* Original = Source.Find(Name);
    const bool Exists = Original && Original->IsDir;
    // The folder list is searched with the name used at the source, which can differ from the
    // remote one in letter case or replaced characters.
    const std::string SourceDir = S + (Original ? Original->Name : Name) + kPathDelimiter;
    bool Ok = true;
    if (SyncMode == 1) {
      Ok = Exists ? SyncFolder(SubRel, true) : HandleObsoleteDir(Dir, Name);
    } else if (FEntry.IncludeDirs) {
      // The list names folders to include, and a selected parent passes its state down. Remote
      // folders outside it are left alone unless the mode is 3.
      const bool Tagged = Selected || FEntry.SubDirList.count(SourceDir) > 0;
      if (Tagged && Exists)
        Ok = SyncFolder(SubRel, Tagged);
      else if (Tagged || SyncMode == 3)
        Ok = HandleObsoleteDir(Dir, Name);
    } else {
      // Here the list names folders to exclude. The remote copy of an excluded folder is untouched
      // in mode 2, but removed in mode 3 even if its source exists.
      const bool Excluded = FEntry.SubDirList.count(SourceDir) > 0;
      if (!Excluded)
        Ok = Exists ? SyncFolder(SubRel, true) : HandleObsoleteDir(Dir, Name);
      else if (SyncMode == 3)
        Ok = HandleObsoleteDir(Dir, Name);
    }
    if (!Ok) Result = false;
    if (!Enter(Dir)) return false;
  }
  if (FHalted) return false;

  uint32_t FolderExamined = 0;
  uint32_t FolderRemoved = 0;
  if (!FRun.IsStopped() && (Top || Selected)) {
    if (!SyncFiles(Rel, Dir, Source, FolderExamined, FolderRemoved)) Result = false;
  }
  if (FHalted || FRun.IsStopped()) return false;

  // A folder left empty goes, whatever the task says of empty folders:
  // nothing else removes it on a server.
  if (!Top && SubDirs.Empty() && FolderExamined == FolderRemoved) {
    const std::string Trimmed = RemovePathDelimiter(Rel);
    const size_t Delim = Trimmed.rfind(kPathDelimiter);
    // The folder is deleted by name from its parent. For Rel "a/b/" the parent is "a/"; for "a/"
    // no delimiter is left and the parent is the remote root.
    const std::string Parent =
        DirOf(Delim == std::string::npos ? std::string() : Trimmed.substr(0, Delim + 1));
    TFileList Left;
    // Listed afresh because the two counters miss the files that SyncFiles skipped, such as link
    // files. One of those keeps the folder.
    if (Enter(Dir) && FFtp.GetFileList(Left) && Left.Empty() && Enter(Parent)) {
      const std::string Name = LastDirName(RemovePathDelimiter(Rel));
      if (FFtp.DeleteDir(Name))
        FRun.Log.WriteToLog(kLineVerbose,
                            kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
      else
        FtpError(SafeFormat(_("Error deleting directory: \"%s\""), {Dir}));
    }
  }
  return Result;
}

}  // namespace

bool TBackupRun::SyncFtpDirectory(TExtensionList& Entry, const std::string& SourcePath,
                                  const std::string& RemoteDir, int& Deleted) {
  Deleted = 0;
  if (!FTP) return false;
  // Must come before the walk is built, as its constructor copies the entry for the selection.
  if (!Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  TFtpSync Sync(*this, Entry, SourcePath, RemoteDir);
  const bool Ok = Sync.Run();
  // Stored after a failed or stopped walk too, so the next progress display may then start from a
  // smaller total.
  Entry.SyncCount = Sync.Examined;
  Deleted = Sync.Deleted;
  return Ok;
}

// Checks the source before touching the server: an unreachable source would otherwise look like
// one whose files are all gone. In that case it logs, counts an error and returns false with the
// destination unchanged.
bool TBackupRun::SyncFtpDestination(TExtensionList& Entry, const std::string& SourcePath,
                                    const std::string& RemoteDir) {
  IProgressSink& Progress = Host.Progress();
  uint32_t Err = 0;
  bool Available = IsPathAvailable(SourcePath);
  if (Available && !LongIsDirectoryReadable(SourcePath, Err)) Available = false;
  if (!Available) {
    // The source was unavailable without a system error being reported, but the message and the
    // log need a code other than 0.
    if (Err == 0) Err = 3;
    const std::string Text = std::string(_("Synchronize")) + " - " +
                             SafeFormat(DirectoryErrorText(Err), {SourcePath});
    if (Interactive && !Task.SkipDir) ProgressShowError(Text);
    AddToMail(kLogError + Text);
    Log.WriteErrorToLog(kGroup, Text, Err);
    ++Counters.Errors;
    return false;
  }
  WriteToLogAndMail(kLineShort, kLogInfo + _("Synchronize") + ": " + RemoteDir);
  Progress.SetActionHint(_("is being synchronized"));
  Progress.SetSourceType(ssDir);
  Progress.SetStepProgress(0);
  Progress.SetPauseEnabled(false);
  Progress.SetSpeed(std::string());
  // The count shown is that of the previous synchronisation, as this one has not examined anything
  // yet.
  if (Entry.SyncCount != 0)
    Progress.SetActionHint(std::string(_("is being synchronized")) + " (" +
                           CountText(_("No files"), _("1 file"), _("%u files"), Entry.SyncCount,
                                     true) +
                           ")");
  int Deleted = 0;
  const bool Ok = SyncFtpDirectory(Entry, SourcePath, RemoteDir, Deleted);
  // Added even when the walk failed, since what it removed before that is gone.
  Counters.SyncDeleted += Deleted;
  // The walk and the end of the source go on from the source's folder.
  if (FTP && !IsStopped() && FTP->CurrentDir() != RemoteDir) FTP->ChangeToDir(RemoteDir);

  WriteToLogAndMail(kLineShort, "    => " + std::string(_("Status: ")) + DeletedText(Deleted));
  if (!Ok)
    WriteToLogAndMail(kLineShort,
                      kLogError + _("Warning: There were errors during synchronization!"));
  Progress.SetStepProgress(0);
  Progress.SetPauseEnabled(true);
  return Ok;
}
