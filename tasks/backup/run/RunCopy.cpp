// The per-file step of a backup as every sink books it: the outcome of a
// file (its counters, its log lines, its archive mark and its source), the
// stored form and name of its copy, and the verbose lines of the step. The
// local copies themselves are TLocalCopier's (LocalCopier.h); the run's
// side of it, and the forwarders of the run, are here.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "platform/Dirs.h"
#include "platform/Trash.h"
#include "platform/SysErrors.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/LocalCopier.h"
#include "tasks/backup/run/RunCopyRules.h"
#include "tasks/backup/run/RunSync.h"

namespace {

std::string RelSource(const TCopyProps& Props) {
  return MakeRelativePath(Props.SRoot, Props.SName);
}

std::string SizeInParentheses(int64_t Size) { return " (" + SizeToText(false, Size) + ")"; }

std::string TimeText(TDateTime Value) { return TimestampText(Value); }

std::string CopiedCountText(int Count) {
  if (Count == 0) return _("No files copied");
  if (Count == 1) return _("1 file copied");
  return SafeFormat(_("%u files copied"), {Count});
}

std::string StatusLine(const TRunCounters& Counters) {
  std::string Line = CopiedCountText(Counters.FilesCopied);
  if (Counters.Errors > 0)
    return Line + " - " +
           (Counters.Errors == 1 ? std::string(_("1 error"))
                                 : SafeFormat(_("%u errors"), {Counters.Errors}));
  if (Counters.Warnings > 0)
    return Line + " - " +
           (Counters.Warnings == 1 ? std::string(_("1 warning"))
                                   : SafeFormat(_("%u warnings"), {Counters.Warnings}));
  return Line;
}

// The file types the task never compresses, upper case.
bool IsNoCompType(TBackupRun& Run, const std::string& Name) {
  if (Run.AktNoComp.empty() && !Trim(Run.Task.NoCompTypes).empty()) {
    std::string Items = Run.Task.NoCompTypes;
    while (!Items.empty()) {
      std::string Item = Trim(ReadNextItem(Items, ','));
      if (!Item.empty()) Run.AktNoComp.push_back(Item == kNoExtType ? Item : AnsiUpperCase(Item));
    }
  }
  const std::string Type = FileTypeOf(ExtractFileName(Name));
  for (const std::string& Item : Run.AktNoComp)
    if (Item == Type) return true;
  return false;
}

void ShowElapsed(TBackupRun& Run) { Run.ShowElapsedTime(); }

// Marks the source as backed up in the task's archive state; false when
// the run keeps no state.
bool ClearArchiveBit(TBackupRun& Run, TCopyProps& Props, const TArchiveEntry* Seen) {
  if (!Run.ArchiveState || !Run.DoBackup) return false;
  if (Seen) {
    Run.ArchiveState->MarkBackedUp(Props.SName, *Seen);
  } else if (Run.ArchiveState->MarkBackedUp(Props.SName) != 0) {
    return false;
  }
  Props.SInfo.Attr &= ~faArchive;
  return true;
}

}  // namespace

// ---- Stored names ----

bool TBackupRun::StoredNamesMayMeet() const {
  return DestinationNamesChange(Task) || Task.Compress || Encryption;
}

bool TBackupRun::ClaimStoredName(const TCopyProps& Props, TRunCounters& ACounters) {
  // A folder of many files would otherwise hold a claim for each.
  if (!StoredNamesMayMeet()) return true;
  if (Props.DDir != ClaimedDir || Props.SRoot != ClaimedRoot) {
    if (Props.SRoot != ClaimedRoot)
      SharedClaims.clear();
    else if (SharedDestDirs.count(ClaimedDir) > 0)
      SharedClaims[ClaimedDir] = std::move(ClaimedNames);
    ClaimedRoot = Props.SRoot;
    ClaimedDir = Props.DDir;
    ClaimedNames = TStoredNameClaims();
    if (const auto Kept = SharedClaims.find(ClaimedDir); Kept != SharedClaims.end()) {
      ClaimedNames = std::move(Kept->second);
      SharedClaims.erase(Kept);
    }
  }
  std::string Holder;
  if (ClaimedNames.Claim(ExtractFileName(Props.EName), Props.SName, Holder)) return true;
  Log.WriteErrorToLog(
      "B", SafeFormat(_("File \"%s\" would be stored under the name of the copy of \"%s\": "
                        "\"%s\""),
                      {RelSource(Props), MakeRelativePath(Props.SRoot, Holder),
                       ExtractFileName(Props.EName)}));
  ++ACounters.Errors;
  ACounters.BytesFailed += Props.SInfo.Size;
  return false;
}

// ---- Booking ----

bool TBackupRun::MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) {
  return ClearArchiveBit(*this, Props, Seen);
}

bool TBackupRun::RecycleSource(const TCopyProps& Props, TRunCounters& ACounters,
                               bool AInteractive) {
  const auto LogTrashed = [&] {
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                     {Props.SName}));
  };
  // A simulation names the source the real run would move to the Trash,
  // and moves nothing.
  if (!DoBackup) {
    LogTrashed();
    return true;
  }
  // The walk enters no link unless the task follows them: a source folder
  // swapped for a link since the walk listed it leads to files the walk
  // never found, and those are not deleted.
  if (!Task.UseJunctions) {
    std::shared_ptr<const TDirHandle> Folder;
    TFsStat St;
    uint32_t Err = OpenFolderBelow(Props.SRoot, ExtractFileDir(Props.SName), Folder);
    if (Err == 0) Err = DirStatAt(*Folder, ExtractFileName(Props.SName), false, St);
    if (Err == 0 && !S_ISREG(St.Mode)) Err = SysErrorFromErrno(ELOOP);
    // Moved relative to that folder: its path may lead elsewhere by now.
    if (Err == 0) Err = MoveToTrashAt(Folder->Get(), ExtractFileName(Props.SName));
    if (Err != 0) {
      Log.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName, Err);
      ++ACounters.Errors;
      return false;
    }
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                     {Props.SName}));
    return true;
  }
  HRESULT Result = ShellDeleteFile(0, Props.SName, true, !AInteractive);
  if (Result == S_OK) {
    LogTrashed();
    return true;
  }
  Log.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName,
                      static_cast<uint32_t>(Result) & 0xFFFF);
  ++ACounters.Errors;
  return false;
}

bool TBackupRun::CompressesFile(const std::string& Name) {
  return Task.Compress && !IsNoCompType(*this, Name);
}

TStoredForm TBackupRun::StoredFormOf(const TCopyProps& Props) {
  TStoredForm Form;
  Form.AsZip = Task.Compress && Task.ZipCompress;
  Form.Compress = CompressesFile(Props.SName);
  Form.Encrypt = Encryption != nullptr;
  return Form;
}

// ---- The verbose log of the per-file step ----

void TBackupRun::LogCopyStart(const TCopyProps& Props, const TStoredForm& Form,
                              TCopyLetters Letters, const std::string& Target,
                              TCopyReason Reason, const std::string& Held) {
  Letters.Compressed = Form.Compress;
  Letters.Encrypted = Form.Encrypt;
  Letters.Verify = Task.Verify;
  Letters.CreationTime = Task.CopyCreationTime;
  Letters.NoAttributes = Task.CopyNoAttributes;
  Log.WriteToLog(kLineVerbose,
                 "      " +
                     SafeFormat(OperationText(false, Form.Compress, Form.Encrypt),
                                {RelSource(Props), SizeToText(false, Props.SInfo.Size), Target}) +
                     " [" + CopyOptionLetters(Letters) + "]");
  const std::string Start = "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                            TimeText(Props.SInfo.DateTime) + " -> ";
  switch (Reason) {
    case crArchiveBit: Log.WriteToLog(kLineVerbose, Start + _("Archive state is set")); break;
    case crSize:
    case crSizeFtp:
    case crTimestamp: Log.WriteToLog(kLineVerbose, Start + Held); break;
    default: Log.WriteToLog(kLineVerbose, Start + _("not present")); break;
  }
}

void TBackupRun::LogUpToDate(const TCopyProps& Props, const std::string& Flags,
                             TCopyReason Reason, const std::string& Compared) {
  if (!Log.Admits(kLineVerbose) && !Log.Admits(kLineLong)) return;
  const std::string Rel = RelSource(Props);
  const std::string UpToDate = SafeFormat(_("File at destination is up to date: \"%s\""), {Rel}) +
                               SizeInParentheses(Props.SInfo.Size) + Flags;
  if (Reason == crArchiveBit) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Skipped - archive state not set at source: \"%s\""),
                                         {Rel}));
  } else {
    Log.WriteToLog(kLineVerbose, "      " + UpToDate);
    Log.WriteToLog(kLineVerbose, Compared);
  }
  if (Log.CurrentLogMode() == 2 && (Log.ActMode & kLogModeExtra))
    Log.WriteToLog(kLineLong, "      * " + UpToDate);
}

// The full destination of a single-file run: a new medium, or the end.
static int HandleFullVolume(TBackupRun& Run, TCopyProps& Props, bool Interactive) {
  // Its listings and the copies' folders hold destination folders open: a
  // medium the user is asked to change must be free to go.
  Run.DestFolder.reset();
  Run.Copier.ReleaseFolders();
  Run.CurDirHandle.reset();
  const std::string CancelLine =
      kLogError + std::string(_("Canceled because of full destination volume"));
  if (Run.Task.DestMode >= 4) {
    if (Interactive)
      Run.Report.ProgressShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    // An archive that lost a file cannot take the place of the last one.
    if (Run.Task.DestMode >= 6)
      Run.Archives.DiscardFolderArchive();
    else if (Run.ZipArchive)
      Run.ZipArchive->SetErrorFlag(true);
  } else if (Interactive) {
    const std::string Question =
        std::string(_("The destination volume is full!\r\nInsert new media and continue backup?"
                      "\r\nNext File: ")) +
        RelSource(Props);
    while (Run.Report.ProgressConfirm(Question)) {
      if (Run.DestGuard.CreateDirWithRetry(Run.Prepared.BaseDir, "B", false) &&
          Run.DestGuard.CreateDirWithRetry(Props.DDir, "B", true)) {
        Run.Log.WriteToLog(kLineLong, "      " + std::string(_("Storage medium changed at: ")) +
                                          RelSource(Props));
        return kFinishNewMedium;
      }
    }
  }
  Run.Log.WriteToLog(kLineShort, CancelLine);
  Run.Report.StopProgress();
  Run.BuStatus = bsFull;
  return kFinishStop;
}

int TBackupRun::FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& ACounters,
                               bool AInteractive) {
  if (Code == kFileVolumeFull) return HandleFullVolume(*this, Props, AInteractive);
  ShowElapsed(*this);
  IProgressSink& Progress = Host.Progress();
  const std::string Rel = RelSource(Props);
  const int64_t Size = Props.SInfo.Size;
  const int Level = Log.CurrentLogMode();
  const bool Ftp = Task.BuFtp;
  // A simulation names what it would copy.
  const std::string CopiedPattern = !DoBackup ? _("Would be copied: \"%s\" %s")
                                    : Task.Verify && Task.DestMode < 4
                                        ? _("Copied and verified: \"%s\" %s")
                                        : _("Copied: \"%s\" %s");
  const TStoredForm Form = StoredFormOfRecord(Props);

  if (Code == kFileVanished) {
    // As the walk books a file gone before its turn: a warning, and not
    // among the files selected.
    Log.WriteErrorToLog(kLineWarning, "B", SafeFormat(_("File no longer exists: \"%s\""), {Rel}),
                        ERROR_FILE_NOT_FOUND);
    ++ACounters.Warnings;
    --ACounters.FilesSelected;
    ACounters.BytesSelected -= Size;
    Progress.WriteStatus(1, StatusLine(ACounters));
  } else if (Code == kFileCopied) {
    ACounters.BytesCopied += Size;
    ++ACounters.FilesCopied;
    // A copy that replaced an older one, or whose source goes, reached the
    // medium on its own; a new one waits for the run's end sync.
    if (DoBackup && !Ftp && Task.DestMode < 4 && !Props.DExist && !Task.DeleteSource) {
      ++ACounters.FilesUnsynced;
      ACounters.BytesUnsynced += Size;
    }
    bool Cleared = false;
    // A file stored in a zip archive is backed up only once that archive is
    // in place: its mark and its source wait for SettleZipPendingFiles. Only
    // a file that has something waiting is kept, with only what that needs:
    // an archive of many files must not hold all their details.
    const bool InZip = Task.DestMode >= 4;
    if (InZip && ((Task.ArchBit && (Props.SInfo.Attr & faArchive)) || Task.DeleteSource))
      Archives.KeepPending(Props);
    if (!InZip && Task.ArchBit && (Props.SInfo.Attr & faArchive))
      Cleared = ClearArchiveBit(*this, Props, &Props.SeenEntry);
    std::string Flags = CopiedFlagsText(Cleared, Props.DExist, Props.CRatio,
                                        Form.Compress || Form.AsZip || InZip);
    if (!InZip && Task.DeleteSource && RecycleSource(Props, ACounters, AInteractive))
      Flags += std::string(" - ") + _("Source deleted");
    Progress.WriteStatus(1, StatusLine(ACounters));
    if (Log.Admits(kLineLong)) {
      std::string Line = LogIndent(Level) + SafeFormat(CopiedPattern, {Rel, Flags});
      // A file in a folder's archive is copied only once that archive is in
      // place: its line waits for it.
      if (Task.DestMode >= 6)
        DirZipCopied.Add(Log.OpenPlace(DirZipCopied.LastPlace()), Line, Size);
      else
        Log.WriteToLog(kLineLong, Line);
    } else if (Task.DestMode >= 6) {
      ++DirZipUnlistedFiles;
      DirZipUnlistedBytes += Size;
    }
  } else if (Code > 4) {
    const TFileErrorCode Error = static_cast<TFileErrorCode>(Code);
    const TFileErrorCode Severity = Error & 0xF00;
    const TFileErrorKind Kind = ErrorKind(Error);
    if (Error & errError) {
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
      Progress.WriteStatus(1, StatusLine(ACounters));
    } else if (Severity == errWarning) {
      // A file that changed while it was read has no copy of this run.
      if (Kind != ekChanged) {
        ACounters.BytesCopied += Size;
        ++ACounters.FilesCopied;
      }
      ++ACounters.Warnings;
      Progress.WriteStatus(1, StatusLine(ACounters));
    }
    if (Kind == ekTimeout || Kind == ekFtpTimeout) {
      --TimeOutCount;
      bool Stop = AInteractive ? Report.ProgressConfirm(_("Time out while copying files!\r\nCancel backup?"))
                               : TimeOutCount <= 0;
      if (Stop) {
        Report.StopProgress();
        if (BuStatus == bsOK) BuStatus = bsCanceled;
      }
    }
    if (Task.DestMode >= 6 && (Kind == ekUserBreak || Kind == ekFtpClosed || Report.IsStopped())) {
      Archives.DiscardFolderArchive();
    } else if (Task.DestMode >= 4 && Kind == ekDiskSpace) {
      Report.StopProgress();
    }
    const std::string Text = CopyErrorTextFor(Rel, Props.TName, Error);
    if (Level < 3 || Ftp) {
      if (!(Error & errError)) {
        Log.WriteErrorToLog(kLineWarning, "B", Text, Props.ErrMsg, std::string());
        if (Severity == errWarning && Kind != ekChanged)
          Log.WriteToLog(kLineLong, "      " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
      } else if (!(Kind == ekDelete && Level == 2)) {
        Log.WriteErrorToLog(kLineShort, "B", Text, Props.ErrMsg, std::string());
      }
    } else if (Severity == errWarning && Kind != ekChanged) {
      Log.WriteToLog(kLineVerbose, "     -> " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
    }
    if (Error & errError) DestGuard.StopsForUnwritableDestination(Props.DDir, Props.DestError);
  }
  return Report.IsStopped() || BuStatus != bsOK ? kFinishStop : kFinishGoOn;
}

// ---- The run's side of its local copier ----

namespace {

class TRunCopierHost final : public ILocalCopierHost {
public:
  explicit TRunCopierHost(TBackupRun& Run) : FRun(Run) {}

  TLocalCopyScene Scene() const override {
    TLocalCopyScene Scene;
    Scene.DoBackup = FRun.DoBackup;
    Scene.DelTemp = FRun.DelTemp;
    Scene.Priority = FRun.CopyPriority;
    Scene.SourceType = FRun.SourceType;
    Scene.TargetType = FRun.Prepared.TargetType;
    Scene.RunStartUtc = FRun.RunStartUtc;
    Scene.SimulatedClear = FRun.SimulatedClear;
    Scene.KeepsArchiveState = FRun.ArchiveState != nullptr;
    return Scene;
  }
  TBuStatus BuStatus() const override { return FRun.BuStatus; }
  bool Encrypts() const override { return FRun.Encryption != nullptr; }
  std::unique_ptr<TEncryption> NewEncryption() override {
    return std::make_unique<TEncryption>(FRun.Prepared.ActPwd, FRun.Encryption->KeyMode(),
                                         FRun.Task.TaskBufferSize);
  }
  const std::shared_ptr<TUnconfirmedCopies>& Unconfirmed() override { return FRun.Unconfirmed; }
  std::shared_ptr<TFolderSnapshot>& DestListing() override { return FRun.DestFolder; }
  std::string& CurDir() override { return FRun.CurDir; }
  std::shared_ptr<const TDirHandle>& CurDirHandle() override { return FRun.CurDirHandle; }

  TStoredForm StoredFormOf(const TCopyProps& Props) override { return FRun.StoredFormOf(Props); }
  bool CompressesFile(const std::string& Name) override { return FRun.CompressesFile(Name); }
  bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters) override {
    return FRun.ClaimStoredName(Props, Counters);
  }
  void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form, TCopyLetters Letters,
                    const std::string& Target, TCopyReason Reason,
                    const std::string& Held) override {
    FRun.LogCopyStart(Props, Form, Letters, Target, Reason, Held);
  }
  void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                   const std::string& Compared) override {
    FRun.LogUpToDate(Props, Flags, Reason, Compared);
  }
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                     bool Interactive) override {
    return FRun.FinishFileCopy(Code, Props, Counters, Interactive);
  }
  int BookZipEntry(TZipWrite::TPrepared& Entry) override { return FRun.Archives.BookEntry(Entry); }
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) override {
    return FRun.MarkFileBackedUp(Props, Seen);
  }
  bool KeepSecurityCopy(TCopyProps& Props, TRunCounters& Counters, bool* Linked) override {
    return FRun.SecCopies.Keep(Props, Counters, Linked);
  }
  void PruneSecurityCopies(const TCopyProps& Props) override { FRun.SecCopies.Prune(Props); }
  void ShowElapsedTime() override { FRun.ShowElapsedTime(); }
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) override {
    FRun.ShowTaskProgress(FilesSelected, BytesSelected);
  }

  bool CreateDirWithRetry(const std::string& Dir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, "B", true);
  }
  uint32_t OpenDestFolder(const std::string& Dir,
                          std::shared_ptr<const TDirHandle>& Handle) override {
    return FRun.DestGuard.OpenDestFolder(Dir, Handle);
  }
  bool DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle) override {
    return FRun.DestGuard.DestFolderUnchanged(Dir, Handle);
  }
  void LimitCopyFolder(const std::string& Dest, const std::string& Source) override {
    FRun.DestGuard.LimitCopyFolder(Dest, Source);
  }
  uint32_t SetAttr(const std::string& Path, uint32_t Attr) override {
    return FRun.DestGuard.SetAttrWithRetry(Path, Attr, "B", false);
  }
  bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                  const TDirHandle* Dir) override {
    return FRun.DestGuard.FileDelete(BaseDir, FileName, Dir);
  }
  int RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                      const std::string& NewName, std::string& ErrorText,
                      const TDirHandle* FromDir, const TDirHandle* ToDir) override {
    return FRun.DestGuard.RenameWithRetry(BaseDir, OldName, NewName, ErrorText, kLineVerbose, -1,
                                          FromDir, ToDir);
  }

private:
  TBackupRun& FRun;
};

}  // namespace

std::unique_ptr<ILocalCopierHost> MakeRunCopierHost(TBackupRun& Run) {
  return std::make_unique<TRunCopierHost>(Run);
}
