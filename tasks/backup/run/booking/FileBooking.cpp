// The booking of a backup run (FileBooking.h): the outcome of a file as
// every sink books it (its counters, its log lines, its archive mark and its
// source), the stored form and name of its copy, the verbose lines of the
// per-file step, and the run's total progress after each booked file.
#include "tasks/backup/run/booking/FileBooking.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/ArchiveState.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "engine/AesLib.h"
#include "engine/ZipWrite.h"
#include "platform/Dirs.h"
#include "platform/Trash.h"
#include "platform/SysErrors.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/zip/ArchiveFileLines.h"
#include "tasks/backup/run/zip/ArchiveKeeper.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/DestGuard.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/ProgressState.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/sync/SyncRules.h"

TFileBooking::TFileBooking(std::unique_ptr<IFileBookingHost> Owner, const TRunContext& Context,
                           const TParts& Parts, const TBookingShared& Shared)
    : TRunStage(Context),
      FOwner(std::move(Owner)),
      FDestGuard(Parts.DestGuard),
      FArchives(Parts.Archives),
      FCopier(Parts.Copier),
      FShared(Shared) {}

TFileBooking::~TFileBooking() = default;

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

}  // namespace

// ---- Stored names ----

bool TFileBooking::StoredNamesMayMeet() const {
  return DestinationNamesChange(FTask) || FTask.Compress || FShared.Encryption;
}

bool TFileBooking::ClaimStoredName(const TCopyProps& Props, TRunCounters& ACounters) {
  // A folder of many files would otherwise hold a claim for each.
  if (!StoredNamesMayMeet()) return true;
  if (Props.DDir != FClaimedDir || Props.SRoot != FClaimedRoot) {
    if (Props.SRoot != FClaimedRoot)
      FSharedClaims.clear();
    else if (FSharedDestDirs.count(FClaimedDir) > 0)
      FSharedClaims[FClaimedDir] = std::move(FClaimedNames);
    FClaimedRoot = Props.SRoot;
    FClaimedDir = Props.DDir;
    FClaimedNames = TStoredNameClaims();
    if (const auto Kept = FSharedClaims.find(FClaimedDir); Kept != FSharedClaims.end()) {
      FClaimedNames = std::move(Kept->second);
      FSharedClaims.erase(Kept);
    }
  }
  std::string Holder;
  if (FClaimedNames.Claim(ExtractFileName(Props.EName), Props.SName, Holder)) return true;
  FLog.WriteErrorToLog(
      "B", SafeFormat(_("File \"%s\" would be stored under the name of the copy of \"%s\": "
                        "\"%s\""),
                      {RelSource(Props), MakeRelativePath(Props.SRoot, Holder),
                       ExtractFileName(Props.EName)}));
  ++ACounters.Errors;
  ACounters.BytesFailed += Props.SInfo.Size;
  return false;
}

// ---- Booking ----

bool TFileBooking::ClearArchiveBit(TCopyProps& Props, const TArchiveEntry* Seen) {
  if (!FShared.ArchiveState || !FOptions.DoBackup) return false;
  if (Seen) {
    FShared.ArchiveState->MarkBackedUp(Props.SName, *Seen);
  } else if (FShared.ArchiveState->MarkBackedUp(Props.SName) != 0) {
    return false;
  }
  Props.SInfo.Attr &= ~faArchive;
  return true;
}

bool TFileBooking::MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) {
  return ClearArchiveBit(Props, Seen);
}

bool TFileBooking::RecycleSource(const TCopyProps& Props, TRunCounters& ACounters,
                                 bool AInteractive) {
  const auto LogTrashed = [&] {
    FLog.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                        {Props.SName}));
  };
  // A simulation names the source the real run would move to the Trash,
  // and moves nothing.
  if (!FOptions.DoBackup) {
    LogTrashed();
    return true;
  }
  // The walk enters no link unless the task follows them: a source folder
  // swapped for a link since the walk listed it leads to files the walk
  // never found, and those are not deleted.
  if (!FTask.UseJunctions) {
    std::shared_ptr<const TDirHandle> Folder;
    TFsStat St;
    uint32_t Err = OpenFolderBelow(Props.SRoot, ExtractFileDir(Props.SName), Folder, false);
    if (Err == 0) Err = DirStatAt(*Folder, ExtractFileName(Props.SName), false, St);
    if (Err == 0 && !S_ISREG(St.Mode)) Err = SysErrorFromErrno(ELOOP);
    // Moved relative to that folder: its path may lead elsewhere by now.
    if (Err == 0) Err = MoveToTrashAt(Folder->Get(), ExtractFileName(Props.SName));
    if (Err != 0) {
      FLog.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName, Err);
      ++ACounters.Errors;
      return false;
    }
    FLog.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                        {Props.SName}));
    return true;
  }
  HRESULT Result = ShellDeleteFile(0, Props.SName, true, !AInteractive);
  if (Result == S_OK) {
    LogTrashed();
    return true;
  }
  FLog.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName,
                       static_cast<uint32_t>(Result) & 0xFFFF);
  ++ACounters.Errors;
  return false;
}

bool TFileBooking::IsNoCompType(const std::string& Name) {
  if (FAktNoComp.empty() && !Trim(FTask.NoCompTypes).empty()) {
    std::string Items = FTask.NoCompTypes;
    while (!Items.empty()) {
      std::string Item = Trim(ReadNextItem(Items, ','));
      if (!Item.empty()) FAktNoComp.push_back(Item == kNoExtType ? Item : AnsiUpperCase(Item));
    }
  }
  const std::string Type = FileTypeOf(ExtractFileName(Name));
  for (const std::string& Item : FAktNoComp)
    if (Item == Type) return true;
  return false;
}

bool TFileBooking::CompressesFile(const std::string& Name) {
  return FTask.Compress && !IsNoCompType(Name);
}

TStoredForm TFileBooking::StoredFormOf(const TCopyProps& Props) {
  TStoredForm Form;
  Form.AsZip = FTask.Compress && FTask.ZipCompress;
  Form.Compress = CompressesFile(Props.SName);
  Form.Encrypt = FShared.Encryption != nullptr;
  return Form;
}

// ---- The verbose log of the per-file step ----

void TFileBooking::LogCopyStart(const TCopyProps& Props, const TStoredForm& Form,
                                TCopyLetters Letters, const std::string& Target,
                                TCopyReason Reason, const std::string& Held) {
  Letters.Compressed = Form.Compress;
  Letters.Encrypted = Form.Encrypt;
  Letters.Verify = FTask.Verify;
  Letters.CreationTime = FTask.CopyCreationTime;
  Letters.NoAttributes = FTask.CopyNoAttributes;
  FLog.WriteToLog(kLineVerbose,
                  "      " +
                      SafeFormat(OperationText(false, Form.Compress, Form.Encrypt),
                                 {RelSource(Props), SizeToText(false, Props.SInfo.Size), Target}) +
                      " [" + CopyOptionLetters(Letters) + "]");
  const std::string Start = "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                            TimeText(Props.SInfo.DateTime) + " -> ";
  switch (Reason) {
    case crArchiveBit: FLog.WriteToLog(kLineVerbose, Start + _("Archive state is set")); break;
    case crSize:
    case crSizeFtp:
    case crTimestamp: FLog.WriteToLog(kLineVerbose, Start + Held); break;
    default: FLog.WriteToLog(kLineVerbose, Start + _("not present")); break;
  }
}

void TFileBooking::LogUpToDate(const TCopyProps& Props, const std::string& Flags,
                               TCopyReason Reason, const std::string& Compared) {
  if (!FLog.Admits(kLineVerbose) && !FLog.Admits(kLineLong)) return;
  const std::string Rel = RelSource(Props);
  const std::string UpToDate = SafeFormat(_("File at destination is up to date: \"%s\""), {Rel}) +
                               SizeInParentheses(Props.SInfo.Size) + Flags;
  if (Reason == crArchiveBit) {
    FLog.WriteToLog(kLineVerbose,
                    "      " + SafeFormat(_("Skipped - archive state not set at source: \"%s\""),
                                          {Rel}));
  } else {
    FLog.WriteToLog(kLineVerbose, "      " + UpToDate);
    FLog.WriteToLog(kLineVerbose, Compared);
  }
  if (FLog.CurrentLogMode() == 2 && (FLog.ActMode & kLogModeExtra))
    FLog.WriteToLog(kLineLong, "      * " + UpToDate);
}

int TFileBooking::HandleFullVolume(TCopyProps& Props, bool Interactive) {
  // Its listings and the copies' folders hold destination folders open: a
  // medium the user is asked to change must be free to go.
  FDestFolder.reset();
  FCopier.ReleaseFolders();
  FShared.CurDirHandle.reset();
  // The room is read when it is true: a disk unmounted under the run had
  // the room of its last write, and is gone, not full.
  if (FDestGuard.StopsForUnwritableDestination(Props.DDir)) return kFinishStop;
  const std::string CancelLine =
      kLogError + std::string(_("Canceled because of full destination volume"));
  if (FTask.DestMode >= 4) {
    if (Interactive)
      FReport.ProgressShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    // An archive that lost a file cannot take the place of the last one.
    if (FTask.DestMode >= 6)
      FArchives.DiscardFolderArchive();
    else if (FShared.ZipArchive)
      FShared.ZipArchive->SetErrorFlag(true);
  } else if (Interactive) {
    const std::string Question =
        std::string(_("The destination volume is full!\r\nInsert new media and continue backup?"
                      "\r\nNext File: ")) +
        RelSource(Props);
    while (FReport.ProgressConfirm(Question)) {
      if (FDestGuard.CreateDirWithRetry(FPrepared.BaseDir, "B", false) &&
          FDestGuard.CreateDirWithRetry(Props.DDir, "B", true)) {
        FLog.WriteToLog(kLineLong, "      " + std::string(_("Storage medium changed at: ")) +
                                       RelSource(Props));
        return kFinishNewMedium;
      }
    }
  }
  FLog.WriteToLog(kLineShort, CancelLine);
  FReport.StopProgress();
  FReport.Outcome().MediumFull();
  return kFinishStop;
}

int TFileBooking::FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& ACounters,
                                 bool AInteractive) {
  if (Code == kFileVolumeFull) return HandleFullVolume(Props, AInteractive);
  FOwner->ShowElapsedTime();
  IProgressSink& Progress = FRunHost.Progress();
  const std::string Rel = RelSource(Props);
  const int64_t Size = Props.SInfo.Size;
  const int Level = FLog.CurrentLogMode();
  const bool Ftp = FTask.BuFtp;
  // A file in the run's or a source's archive is copied only once that
  // archive is in place: an archive that is not made takes it back.
  const auto CountInArchive = [&] {
    if (FTask.DestMode != 4 && FTask.DestMode != 5) return;
    ++FShared.DirZipUnlistedFiles;
    FShared.DirZipUnlistedBytes += Size;
  };
  // A simulation names what it would copy.
  const std::string CopiedPattern = !FOptions.DoBackup ? _("Would be copied: \"%s\" %s")
                                    : FTask.Verify && FTask.DestMode < 4
                                        ? _("Copied and verified: \"%s\" %s")
                                        : _("Copied: \"%s\" %s");
  const TStoredForm Form = StoredFormOfRecord(Props);

  if (Code == kFileVanished) {
    // As the walk books a file gone before its turn: a warning, and not
    // among the files selected.
    FLog.WriteErrorToLog(kLineWarning, "B", SafeFormat(_("File no longer exists: \"%s\""), {Rel}),
                         ERROR_FILE_NOT_FOUND);
    ++ACounters.Warnings;
    --ACounters.FilesSelected;
    ACounters.BytesSelected -= Size;
    Progress.WriteStatus(1, StatusLine(ACounters));
  } else if (Code == kFileCopied) {
    ACounters.BytesCopied += Size;
    ++ACounters.FilesCopied;
    CountInArchive();
    // A copy that replaced an older one, or whose source goes, reached the
    // medium on its own; a new one waits for the run's end sync.
    if (FOptions.DoBackup && !Ftp && FTask.DestMode < 4 && !Props.DExist && !FTask.DeleteSource) {
      ++ACounters.FilesUnsynced;
      ACounters.BytesUnsynced += Size;
    }
    bool Cleared = false;
    // A file stored in a zip archive is backed up only once that archive is
    // in place: its mark and its source wait for SettleZipPendingFiles. Only
    // a file that has something waiting is kept, with only what that needs:
    // an archive of many files must not hold all their details.
    const bool InZip = FTask.DestMode >= 4;
    if (InZip && ((FTask.ArchBit && (Props.SInfo.Attr & faArchive)) || FTask.DeleteSource))
      FArchives.KeepPending(Props);
    if (!InZip && FTask.ArchBit && (Props.SInfo.Attr & faArchive))
      Cleared = ClearArchiveBit(Props, &Props.SeenEntry);
    std::string Flags = CopiedFlagsText(Cleared, Props.DExist, Props.CRatio,
                                        Form.Compress || Form.AsZip || InZip);
    if (!InZip && FTask.DeleteSource && RecycleSource(Props, ACounters, AInteractive))
      Flags += std::string(" - ") + _("Source deleted");
    Progress.WriteStatus(1, StatusLine(ACounters));
    if (FLog.Admits(kLineLong)) {
      std::string Line = LogIndent(Level) + SafeFormat(CopiedPattern, {Rel, Flags});
      // A file in a folder's archive is copied only once that archive is in
      // place: its line waits for it.
      if (FTask.DestMode >= 6)
        FShared.DirZipCopied.Add(FLog.OpenPlace(FShared.DirZipCopied.LastPlace()), Line, Size);
      else
        FLog.WriteToLog(kLineLong, Line);
    } else if (FTask.DestMode >= 6) {
      ++FShared.DirZipUnlistedFiles;
      FShared.DirZipUnlistedBytes += Size;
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
        CountInArchive();
      }
      ++ACounters.Warnings;
      Progress.WriteStatus(1, StatusLine(ACounters));
    }
    if (Kind == ekTimeout || Kind == ekFtpTimeout) {
      --FShared.TimeOutCount;
      bool Stop = AInteractive ? FReport.ProgressConfirm(_("Time out while copying files!\r\nCancel backup?"))
                               : FShared.TimeOutCount <= 0;
      if (Stop) {
        FReport.StopProgress();
        FReport.Outcome().CancelIfGoing(false);
      }
    }
    if (FTask.DestMode >= 6 && (Kind == ekUserBreak || Kind == ekFtpClosed || FReport.IsStopped())) {
      FArchives.DiscardFolderArchive();
    } else if (FTask.DestMode >= 4 && Kind == ekDiskSpace) {
      FReport.StopProgress();
    }
    const std::string Text = CopyErrorTextFor(Rel, Props.TName, Error);
    if (Level < 3 || Ftp) {
      if (!(Error & errError)) {
        FLog.WriteErrorToLog(kLineWarning, "B", Text, Props.ErrMsg, std::string());
        if (Severity == errWarning && Kind != ekChanged)
          FLog.WriteToLog(kLineLong, "      " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
      } else if (!(Kind == ekDelete && Level == 2)) {
        FLog.WriteErrorToLog(kLineShort, "B", Text, Props.ErrMsg, std::string());
      }
    } else if (Severity == errWarning && Kind != ekChanged) {
      FLog.WriteToLog(kLineVerbose, "     -> " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
    }
    if (Error & errError) FDestGuard.StopsForUnwritableDestination(Props.DDir, Props.DestError);
  }
  return FReport.IsStopped() || !FReport.Outcome().Going() ? kFinishStop : kFinishGoOn;
}
// ---- The run's total progress ----

// A total still being counted is about as large as what is done, so a share
// of it would show the run as nearly complete from its start: until the count
// is known the display's total is busy and moves with the count of every file.
// A run that passes its stored counts is counting from then on.
void TFileBooking::ShowTaskProgress(int FilesSelected, int64_t BytesSelected) {
  const int64_t Done = ZvSettings.ViewSettings.SizeProgress ? BytesSelected : FilesSelected;
  if (FShared.TotalCounting || Done > FShared.TotalSize) {
    FShared.TotalSize = std::max(Done, FShared.TotalSize);
    FShared.TotalCounting = true;
    ShowTotalCounting(FShared.TotalSize);
    return;
  }
  if (FShared.TotalSize <= 0) return;
  const int Percent = PercentOf(Done, FShared.TotalSize);
  FRunHost.System().SetProgressInfo(FShared.TaskName, Percent);
  FRunHost.Progress().SetTotalProgress(Percent);
  FLastTotal = Percent;
}

void TFileBooking::ShowTotalCounting(int64_t Counted) {
  IProgressSink& Progress = FRunHost.Progress();
  Progress.SetTotalCounting();
  Progress.SetTotalAmount(CountingAmountText(
      Counted <= 0                           ? std::string()
      : ZvSettings.ViewSettings.SizeProgress ? SizeToText(false, Counted)
                                             : FileCountText(Counted, false)));
}

// ---- The destination folder the walk decides in ----

void TFileBooking::HoldFolderListing(std::shared_ptr<TFolderSnapshot> Listing) {
  FDestFolder = std::move(Listing);
}

std::shared_ptr<TFolderSnapshot> TFileBooking::ReleaseFolderListing() {
  return std::move(FDestFolder);
}

void TFileBooking::NoteSharedDestFolder(const std::string& Dir) { FSharedDestDirs.insert(Dir); }

bool TFileBooking::IsSharedDestFolder(const std::string& Dir) const {
  return FSharedDestDirs.count(Dir) > 0;
}
