// The per-file step of a backup to a local or mounted destination: decide
// whether the file is copied, start its worker, put the new version in
// place once the worker is done, and book the outcome. The supervision of
// the workers is in RunCopyWatch.cpp.
//
// A local copy runs in the background: the walk starts the worker for one
// file and goes on examining the next ones; the copy is completed and
// booked before the next copy starts and at the end of the folder. The
// record of that copy is kept in ActiveCopy, since the walk reuses its own
// record for the files it looks at meanwhile.
#include <exception>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ZipDialect.h"
#include "platform/TempFiles.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunCopyRules.h"
#include "tasks/backup/run/RunCopyWorker.h"

namespace {

constexpr TFileErrorCode kRenameFailed = errError | ekRename;  // 291
constexpr TFileErrorCode kDeleteFailed = errError | ekDelete;  // 294
constexpr int64_t kFatMaxFileSize = int64_t(1) << 32;

std::string RelSource(const TCopyProps& Props) {
  return MakeRelativePath(Props.SRoot, Props.SName);
}

// Whether an entry Path exists at the destination, and what it is: from
// the listing of its folder where the run has one.
bool LookAtStoredCopy(const TBackupRun& Run, const std::string& Path, TFileInfo& Info) {
  if (Run.DestFolder.Covers(Path)) return Run.DestFolder.GetFileInfo(Path, Info);
  return LongGetFileInfo(Path, Info);
}

bool StoredEntryExists(const TBackupRun& Run, const std::string& Path) {
  if (Run.DestFolder.Covers(Path)) return Run.DestFolder.Exists(Path);
  return LongFileExists(Path, false);
}

// A hidden unique name beside Name that does not exist yet.
std::string UnusedTempName(const TBackupRun& Run, const std::string& Name) {
  const std::string Folder = ExtractFilePath(Name);
  std::string Candidate;
  do {
    Candidate = Folder + TempFileName("." + ExtractFileName(Name), TempUniqueValue());
  } while (StoredEntryExists(Run, Candidate));
  return Candidate;
}

std::string SizeInParentheses(int64_t Size) { return " (" + SizeToText(false, Size) + ")"; }

std::string TimeText(TDateTime Value) { return TimestampText(Value); }

std::string LocalTimeText(FILETIME Value) {
  return TimestampText(FileTimeToLocalDateTimeDef(Value));
}

bool IsFatKind(TFileSystem Fs) { return Fs == fsFat || Fs == fsExtFat; }

// Source file systems whose modes and ACLs a copy carries over.
bool KeepsPermissions(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsLtfs || Fs == fsRemote || Fs == fsReFS || Fs == fsBTRFS ||
         Fs == fsExt4;
}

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

// The form a copy record was made with, read back from its names.
TStoredForm FormOfRecord(const TCopyProps& Props) {
  TStoredForm Form;
  const std::string Ext = Props.EName.substr(std::min(Props.DName.size(), Props.EName.size()));
  Form.AsZip = Ext == ".zip";
  Form.Compress = Ext == ".gz" || Ext == ".gze";
  Form.Encrypt = Ext == ".gze" || Ext == ".enc";
  return Form;
}

void ShowElapsed(TBackupRun& Run) { Run.Host.Progress().SetElapsedTime(Run.Now() - Run.StartTime); }

// Marks the source as backed up in the task's archive state; false when
// the run keeps no state.
bool ClearArchiveBit(TBackupRun& Run, TCopyProps& Props, const TArchiveEntry* Seen) {
  if (!Run.ArchiveState) return false;
  if (Seen) {
    Run.ArchiveState->MarkBackedUp(Props.SName, *Seen);
  } else if (Run.ArchiveState->MarkBackedUp(Props.SName) != 0) {
    return false;
  }
  Props.SInfo.Attr &= ~faArchive;
  return true;
}

// The times of the destination folders from DDir up to the folder it
// shares with the previous destination folder, taken from their sources.
void SetFolderTimes(TBackupRun& Run, const TCopyProps& Props, const std::string& Common) {
  std::string Dest = RemovePathDelimiter(Props.DDir);
  std::string Source = RemovePathDelimiter(ExtractFileDir(Props.SName));
  const std::string Root = RemovePathDelimiter(Props.SRoot);
  const std::string Stop = RemovePathDelimiter(Common);
  while (Dest.size() > Stop.size() && !IsDriveRoot(Dest) && IsInsideDir(Root, Source)) {
    TFileTimestamps Times;
    if (LongGetDirTimestamps(Source, true, Times)) {
      uint32_t Err = LongSetDirTimestamps(Dest, Times, true, Run.Task.CopyCreationTime);
      if (Err != 0) {
        Run.Log.WriteErrorToLog(kLineWarning, "B",
                                CopyErrorText(errWarning | ekTimestamp, Dest, std::string()), Err);
      } else {
        Run.Log.WriteToLog(kLineVerbose,
                           "      " + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                                 {Dest, LocalTimeText(Times.LastWriteTime)}));
      }
    }
    Dest = ParentDirectory(Dest);
    Source = ParentDirectory(Source);
  }
}

// The size a free-space check and a full volume go by: the source's size.
// The estimate only lets a file pass with a wide margin to spare; a refusal
// always rests on a fresh reading, and a volume that fills up anyway (other
// writers) ends the copy as a full volume, as it always could.
bool EnoughSpaceFor(TBackupRun& Run, int64_t Size, const std::string& Dir) {
  constexpr int64_t kMargin = int64_t(64) << 20;
  constexpr int64_t kBlock = 4096;
  if (Run.SpaceDir != Dir || Run.SpaceLeft - Size < kMargin) {
    Run.SpaceDir = Dir;
    Run.SpaceLeft = GetDiskFreeBytes(Dir);
  }
  if (Run.SpaceLeft <= Size) return false;
  Run.SpaceLeft -= (Size + kBlock - 1) / kBlock * kBlock;
  return true;
}

}  // namespace

// ---- Starting a copy ----

// Starts the worker for the record in Run.ActiveCopy. TargetLookedAt: the
// run has just looked at the name the worker writes to, and nothing is in
// the way there.
static void StartCopyThread(TBackupRun& Run, bool TargetLookedAt) {
  TCopyProps& Props = Run.ActiveCopy;
  const TBackupTaskData& Task = Run.Task;
  TStoredForm Form = FormOfRecord(Props);
  // A one-entry zip is named the same whether it deflates or stores: the
  // task decides, as for every other compressed form.
  if (Form.AsZip) Form.Compress = Run.CompressesFile(Props.SName);
  TCopyOptions Options = CopyOptionBit(coTimeStamp);
  if (Form.Compress) Options |= CopyOptionBit(coCompress);
  if (Form.AsZip) Options |= CopyOptionBit(coZipCompress);
  if (Task.Verify) Options |= CopyOptionBit(coVerify);
  if (Task.NoWriteCache) Options |= CopyOptionBit(coNoCache);
  // TName is then a name of our own, not the copy of the last run.
  if (Props.DExist) Options |= CopyOptionBit(coOverwrite);
  // The metadata goes onto the new copy before it replaces anything.
  if (Task.CopyAltStreams) Options |= CopyOptionBit(coAltStreams);
  if (Task.CopyPermissions && KeepsPermissions(Run.SourceType))
    Options |= CopyOptionBit(coPermissions);
  if (!Task.CopyNoAttributes) Options |= CopyOptionBit(coAttributes);
  if (Task.CopyCreationTime) Options |= CopyOptionBit(coCreationTime);
  if (!Task.UseArch && Task.CompareMode == 0) Options |= CopyOptionBit(coCheckTime);

  const int32_t BufSize = Task.TaskBufferSize > 0 ? Task.TaskBufferSize : 0x40000;
  auto Worker = std::make_unique<TRunCopyThread>(Props.RName, Props.TName, Run.Encryption.get(),
                                                 Options, BufSize, Run.CopyPriority);
  // Only an encrypted gzip stages its body, and only a large one on disk.
  if (Form.Compress && Form.Encrypt && Props.SInfo.Size > kGzStagingMemoryLimit)
    Worker->SetTempDir(GetProgramTempDir());
  Worker->SetVerifyDelay(static_cast<uint32_t>(ZvSettings.OtherSettings.MaxWaitTime));
  if (!Run.WorkerReports) Run.WorkerReports = std::make_shared<TWorkerReports>();
  Worker->SetOnProgress(TWorkerReports::Handler(Run.WorkerReports));
  Worker->SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
  Worker->SetKeepPartial(!Run.DelTemp);
  Worker->SetTargetLookedAt(TargetLookedAt);
  if (Run.CopyPaused) Worker->SetPaused(true);
  Run.LastTick = Run.TickMs();
  Run.LastCount = 0;
  Run.CopySpeed = 0;
  Worker->Start();
  Run.CopyThread = std::move(Worker);
}

// Completes and books the outstanding copy; a new medium copies it again.
// kFinishGoOn or kFinishStop.
static int CompleteActiveCopy(TBackupRun& Run, TRunCounters& Counters, bool Interactive) {
  while (Run.CopyThread) {
    TCopyProps Props;
    int Code = Run.CompleteFileCopy(Props);
    int Result = Run.FinishFileCopy(Code, Props, Counters, Interactive);
    if (Result == kFinishStop) return kFinishStop;
    if (Result != kFinishNewMedium) break;
    // The new medium holds nothing yet: the copy starts as a new file.
    Run.ActiveCopy = Props;
    Run.ActiveCopy.DExist = false;
    Run.ActiveCopy.TName = Run.ActiveCopy.EName;
    Run.ActiveCopy.CRatio = -1;
    Run.CurDir = Props.DDir;
    // Nothing of the old medium's listing holds for the new one.
    Run.DestFolder.Clear();
    StartCopyThread(Run, false);
  }
  Run.ShowTaskProgress(Counters.FilesSelected, Counters.BytesSelected);
  return kFinishGoOn;
}

int TBackupRun::CompletePendingCopy(TRunCounters& ACounters, bool AInteractive) {
  if (!CopyThread) return kFinishGoOn;
  return CompleteActiveCopy(*this, ACounters, AInteractive);
}

// ---- The local branch ----

bool TBackupRun::ClaimStoredName(const TCopyProps& Props, TRunCounters& ACounters) {
  const std::string Folder = Props.SRoot + "\n" + Props.DDir;
  if (Folder != ClaimedFolder) {
    ClaimedFolder = Folder;
    ClaimedNames.clear();
  }
  const auto [It, New] = ClaimedNames.emplace(ExtractFileName(Props.EName), Props.SName);
  if (New || It->second == Props.SName) return true;
  Log.WriteErrorToLog(
      "B", SafeFormat(_("File \"%s\" would be stored under the name of the copy of \"%s\": "
                        "\"%s\""),
                      {RelSource(Props), MakeRelativePath(Props.SRoot, It->second),
                       ExtractFileName(Props.EName)}));
  ++ACounters.Errors;
  ACounters.BytesFailed += Props.SInfo.Size;
  return false;
}

int TBackupRun::CopyLocalFile(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  PollRequests();
  const TStoredForm Form = StoredFormOf(Props);
  const int64_t Size = Props.SInfo.Size;
  const std::string Rel = RelSource(Props);
  Props.EName = StoredFormName(Props.DName, Form);
  if (ExtractFileName(Props.EName).size() > kMaxFileNameBytes) {
    // The extension of the stored form made the name longer than any
    // folder can hold: no copy can ever be made under it.
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    ACounters.BytesFailed += Size;
    ++ACounters.Errors;
    Log.WriteErrorToLog(kLineShort, "B",
                        SafeFormat(_("Could not copy file: \"%s\" - name too long for the "
                                     "destination (%s bytes, at most %s)"),
                                   {Rel, std::to_string(ExtractFileName(Props.EName).size()),
                                    std::to_string(kMaxFileNameBytes)}));
    ShowElapsed(*this);
    return kFinishGoOn;
  }
  if (!ClaimStoredName(Props, ACounters)) {
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    return kFinishGoOn;
  }
  TFileInfo Dest;
  const bool Exists = LookAtStoredCopy(*this, Props.EName, Dest);
  Props.LwTime = Exists ? Dest.FileTime : 0;

  // The decision.
  const bool ArchiveSet = (Props.SInfo.Attr & faArchive) != 0;
  bool Copy = false;
  bool AttrDiffers = false;
  TCopyReason Reason = crMissing;
  int64_t DestSize = 0;
  if (Task.UseArch) {
    Reason = crArchiveBit;
    Copy = (Task.OnlyArch || Task.ClearDest) ? ArchiveSet : ArchiveSet || !Exists;
  } else if (!Exists) {
    Copy = true;
  } else {
    const uint32_t Compared = faReadOnly | faHidden | faSysFile;
    AttrDiffers = !Task.CopyNoAttributes && ((Props.SInfo.Attr ^ Dest.Attr) & Compared) != 0;
    TCompareInput In;
    In.CompareMode = Task.CompareMode;
    In.DeltaTime = Task.DeltaTime;
    In.IgnoreDst = IgnoresDstDifference(Task.DstIgnore, IsFatKind(SourceType),
                                        IsFatKind(TargetType), SourceType == TargetType);
    In.SourceTime = Props.SInfo.FileTime;
    In.DestTime = Props.LwTime;
    In.SourceSize = Size;
    TCompareResult Decision;
    if (In.CompareMode >= 2) {
      // The header is read only when the time stamps leave the question open.
      TCompareInput ByTime = In;
      ByTime.CompareMode = 1;
      if (In.CompareMode == 2) Decision = CompareWithCopy(ByTime);
      if (!Decision.Copy) {
        In.DestSizeKnown = StoredDataSize(Props.EName, Form, DestSize);
        In.DestSize = DestSize;
        Decision = CompareWithCopy(In);
      }
    } else {
      Decision = CompareWithCopy(In);
    }
    Copy = Decision.Copy;
    Reason = Decision.Reason;
    if (!Copy && Form.AsZip && Task.EncChg) {
      // The task's encryption changed since the last run: a one-entry zip
      // of the other kind is made again.
      int KeyMode = -1;
      try {
        Copy = IsZipEncrypted(Props.EName, KeyMode) != Form.Encrypt;
      } catch (const std::exception&) {
        Copy = true;
      }
    }
  }
  bool TooLarge = false;
  if (Copy && !Form.Compress && (TargetType == fsFat || TargetType == fsNotAvail) &&
      Size >= kFatMaxFileSize) {
    Copy = false;
    TooLarge = true;
  }
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Size;

  if (!Copy) {
    const std::string SourceLetters = FileAttrToText(Props.SInfo.Attr);
    if (AttrDiffers) {
      Log.WriteToLog(kLineVerbose, "          " + SourceLetters + " " +
                                       TimeText(Props.SInfo.DateTime) + " -> " +
                                       FileAttrToText(Dest.Attr) + " " +
                                       LocalTimeText(Props.LwTime));
      SetAttrWithRetry(Props.EName, Props.SInfo.Attr, "B", false);
    }
    if (TooLarge) {
      Log.WriteErrorToLog(
          "B", SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                          {Rel}) + SizeInParentheses(Size));
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
    } else {
      if (Exists && Task.KeepBak && Task.BakSec.AgeInWeeks > 0 &&
          Task.BakSec.DirMode != sdRootDate)
        PruneSecurityCopies(Props);
      std::string Cleared;
      if (Reason != crArchiveBit && Task.ArchBit && ArchiveSet &&
          ClearArchiveBit(*this, Props, nullptr))
        Cleared = " (A)";
      LogUpToDate(Props, Cleared, Reason,
                  "          " + SourceLetters + " " + TimeText(Props.SInfo.DateTime) + " <-> " +
                      LocalTimeText(Props.LwTime));
    }
    ShowElapsed(*this);
    ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return kFinishGoOn;
  }

  // The copy of the previous file is completed first.
  if (CopyThread && CompleteActiveCopy(*this, ACounters, AInteractive) == kFinishStop)
    return kFinishStop;
  if (IsStopped() || BuStatus != bsOK) return kFinishStop;

  Props.DExist = Exists;
  // The new version of an existing copy is put beside it under a hidden
  // unique name that no backed-up file has, so that the old copy goes (or
  // becomes a security copy) only once the new one is complete.
  Props.TName = Props.EName;
  if (Exists) Props.TName = UnusedTempName(*this, Props.EName);

  if (Log.CurrentLogMode() == 3) {
    TCopyLetters Letters;
    Letters.Summary = Task.CopySummary;
    Letters.AltStreams = Task.CopyAltStreams;
    Letters.Permissions = Task.CopyPermissions;
    LogCopyStart(Props, Form, Letters, Props.TName, Reason,
                 Reason == crSize ? "(" + SizeToText(false, DestSize) + ")"
                                  : LocalTimeText(Props.LwTime));
  }
  Host.Progress().UpdatePrompt(ssFile, std::string(), Props.SName, Size);

  // The destination folder.
  const std::string DDir = RemovePathDelimiter(Props.DDir);
  if (DDir != RemovePathDelimiter(CurDir)) {
    if (!CreateDirWithRetry(DDir, "B", true)) {
      ++ACounters.Errors;
      return kFinishStop;
    }
    SetFolderTimes(*this, Props, CommonPathPrefix(DDir, CurDir));
    CurDir = DDir;
  }

  if (!Form.Compress && Size > 0 && !EnoughSpaceFor(*this, Size, DDir)) {
    Log.WriteErrorToLog("B", SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""),
                                        {ExtractFileDrive(DDir), Props.EName}) +
                                 SizeInParentheses(Size));
    ++ACounters.Errors;
    ACounters.BytesFailed += Size;
    ShowElapsed(*this);
    return kFinishGoOn;
  }

  Props.CRatio = -1;
  Props.SeenEntry = TArchiveEntry();
  if (Task.ArchBit && ArchiveState) TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);
  ActiveCopy = Props;
  StartCopyThread(*this, true);
  return kFinishGoOn;
}

// ---- Completing a copy ----

int TBackupRun::CompleteFileCopy(TCopyProps& Props) {
  Props = ActiveCopy;
  if (!CopyThread) return kFileNotCopied;
  std::string ErrText;
  int Ratio = -1;
  TFileErrorCode Error = WaitForCopyThread(ErrText, Ratio);
  Props.CRatio = Ratio;
  Props.ErrMsg = ErrText;
  const std::string Rel = RelSource(Props);
  const std::string DDir = RemovePathDelimiter(Props.DDir);

  int Outcome = static_cast<int>(Error);
  if (Error == 0) {
    Outcome = kFileCopied;
  } else if (ErrorKind(Error) == ekDiskSpace) {
    // The worker has removed what it wrote: the volume counts as full when
    // the file still does not fit.
    const int64_t Free = GetDiskFreeBytes(DDir);
    SpaceDir.clear();
    if (Free < std::max<int64_t>(Task.TaskBufferSize, Props.SInfo.Size)) {
      Outcome = kFileVolumeFull;
      Log.WriteToLog(kLineVerbose, "   => " + SafeFormat(_("%s remaining on drive %s"),
                                                        {SizeToText(false, Free),
                                                         ExtractFileDrive(DDir)}));
    } else {
      Error = (Error & ~TFileErrorCode(0xFF)) | ekWrite;
      Outcome = static_cast<int>(Error);
    }
  }

  if (Error & (errError | ekUserBreak)) {
    // Nothing of a failed copy is under its name: the worker removes its
    // output, or with "retain" leaves it under TName, which is never the
    // name of a complete older copy.
    Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                        std::string());
    return Outcome;
  }
  if (Error != 0)
    Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                        std::string());

  bool InPlace = !Props.DExist;
  if (Props.DExist) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Temporary file was copied successfully: \"%s\""),
                                         {Props.TName}));
    std::string Target = Props.EName;
    bool Renamed = false;
    if (Task.KeepBak) {
      KeepSecurityCopy(Props, Counters);
    } else if (FsRename(Props.TName, Props.EName) == 0) {
      // One step: there is no moment without a copy at the destination.
      Renamed = true;
      Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                       {_("File"), ExtractFileName(Props.TName),
                                                        ExtractFileName(Props.EName)}));
    } else if (!FileDelete(DDir, Props.EName)) {
      Outcome = static_cast<int>(kDeleteFailed);
    }
    if (!Renamed) {
      if (LongFileExists(Props.TName, false) && LongFileExists(Props.EName, false)) {
        Target = ReplacementName(Props.DName, Props.EName);
        Log.WriteErrorToLog(kLineVerbose, "B",
                            std::string(_("Copying to replacement file")) + ": " + Target);
        if (!FileDelete(DDir, Target)) return static_cast<int>(kRenameFailed);
      }
      std::string RenameError;
      if (RenameWithRetry(DDir, Props.TName, Target, RenameError, kLineVerbose, -1) > 0) {
        Props.ErrMsg = RenameError;
        return static_cast<int>(kRenameFailed);
      }
      InPlace = Target == Props.EName;
    } else {
      InPlace = true;
    }
  }
  if (InPlace) {
    // The other forms of the file go only now that the new one is there.
    for (const std::string& Other : OtherStoredForms(Props.DName, Props.EName)) {
      if (!StoredEntryExists(*this, Other)) continue;
      LongDeleteFileIfExists(Other, true);
      DestFolder.Forget(Other);
    }
  }
  if (Error == 0 && Log.CurrentLogMode() == 3) {
    std::vector<std::string> Done;
    if (Task.CopyAltStreams) Done.push_back(_("Copy alternate data streams"));
    if (Task.CopyPermissions && KeepsPermissions(SourceType))
      Done.push_back(_("Copy file permissions"));
    if (!Done.empty()) {
      std::string Line = "      " + std::string(_("Options:  ")) + Done[0];
      for (size_t I = 1; I < Done.size(); ++I) Line += ", " + Done[I];
      Log.WriteToLog(kLineVerbose, Line);
    }
  }
  return Outcome;
}

// ---- Booking ----

bool TBackupRun::MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) {
  return ClearArchiveBit(*this, Props, Seen);
}

bool TBackupRun::RecycleSource(const TCopyProps& Props, TRunCounters& ACounters,
                               bool AInteractive) {
  HRESULT Result = ShellDeleteFile(0, Props.SName, true, !AInteractive);
  if (Result == S_OK) {
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to Recycle Bin: \"%s\""),
                                                     {Props.SName}));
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
    case crArchiveBit: Log.WriteToLog(kLineVerbose, Start + _("Archive bit is set")); break;
    case crSize:
    case crSizeFtp:
    case crTimestamp: Log.WriteToLog(kLineVerbose, Start + Held); break;
    default: Log.WriteToLog(kLineVerbose, Start + _("not present")); break;
  }
}

void TBackupRun::LogUpToDate(const TCopyProps& Props, const std::string& Flags,
                             TCopyReason Reason, const std::string& Compared) {
  const std::string Rel = RelSource(Props);
  const std::string UpToDate = SafeFormat(_("File at destination is up to date: \"%s\""), {Rel}) +
                               SizeInParentheses(Props.SInfo.Size) + Flags;
  if (Reason == crArchiveBit) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""),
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
  const std::string CancelLine =
      kLogError + std::string(_("Canceled because of full destination volume"));
  if (Run.Task.DestMode >= 4) {
    if (Interactive)
      Run.ProgressShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    // An archive that lost a file cannot take the place of the last one.
    if (Run.Task.DestMode >= 6)
      Run.DiscardDirZip();
    else if (Run.ZipArchive)
      Run.ZipArchive->SetErrorFlag(true);
  } else if (Interactive) {
    const std::string Question =
        std::string(_("The destination volume is full!\r\nInsert new media and continue backup?"
                      "\r\nNext File: ")) +
        RelSource(Props);
    while (Run.ProgressConfirm(Question)) {
      if (Run.CreateDirQuiet(Run.BaseDir, false) && Run.CreateDirQuiet(Props.DDir, true)) {
        Run.Log.WriteToLog(kLineLong, "      " + std::string(_("Storage medium changed at: ")) +
                                          RelSource(Props));
        return kFinishNewMedium;
      }
    }
  }
  Run.Log.WriteToLog(kLineShort, CancelLine);
  Run.StopProgress();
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
  const std::string CopiedPattern = Task.Verify && Task.DestMode < 4
                                        ? _("Copied and verified: \"%s\" %s")
                                        : _("Copied: \"%s\" %s");
  const TStoredForm Form = FormOfRecord(Props);

  if (Code == kFileCopied) {
    ACounters.BytesCopied += Size;
    ++ACounters.FilesCopied;
    bool Cleared = false;
    // A file stored in a zip archive is backed up only once that archive is
    // in place: its mark and its source wait for SettleZipPendingFiles.
    const bool InZip = Task.DestMode >= 4;
    if (InZip) ZipPendingFiles.push_back(Props);
    if (!InZip && Task.ArchBit && (Props.SInfo.Attr & faArchive))
      Cleared = ClearArchiveBit(*this, Props, &Props.SeenEntry);
    std::string Flags = CopiedFlagsText(Cleared, Props.DExist, Props.CRatio,
                                        Form.Compress || Form.AsZip || InZip);
    if (!InZip && Task.DeleteSource && RecycleSource(Props, ACounters, AInteractive))
      Flags += std::string(" - ") + _("Source deleted");
    Progress.WriteStatus(1, StatusLine(ACounters));
    Log.WriteToLog(kLineLong, LogIndent(Level) + SafeFormat(CopiedPattern, {Rel, Flags}));
  } else if (Code > 4) {
    const TFileErrorCode Error = static_cast<TFileErrorCode>(Code);
    const TFileErrorCode Severity = Error & 0xF00;
    const TFileErrorKind Kind = ErrorKind(Error);
    if (Error & errError) {
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
      Progress.WriteStatus(1, StatusLine(ACounters));
    } else if (Severity == errWarning) {
      ACounters.BytesCopied += Size;
      ++ACounters.FilesCopied;
      ++ACounters.Warnings;
      Progress.WriteStatus(1, StatusLine(ACounters));
    }
    if (Kind == ekTimeout || Kind == ekFtpTimeout) {
      --TimeOutCount;
      bool Stop = AInteractive ? ProgressConfirm(_("Time out while copying files!\r\nCancel backup?"))
                               : TimeOutCount <= 0;
      if (Stop) {
        StopProgress();
        if (BuStatus == bsOK) BuStatus = bsCanceled;
      }
    }
    if (Task.DestMode >= 6 && (Kind == ekUserBreak || Kind == ekFtpClosed || IsStopped())) {
      DiscardDirZip();
    } else if (Task.DestMode >= 4 && Kind == ekDiskSpace) {
      StopProgress();
    }
    const std::string Text = CopyErrorTextFor(Rel, Props.TName, Error);
    if (Level < 3 || Ftp) {
      if (!(Error & errError)) {
        Log.WriteErrorToLog(kLineWarning, "B", Text, Props.ErrMsg, std::string());
        if (Severity == errWarning)
          Log.WriteToLog(kLineLong, "      " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
      } else if (!(Kind == ekDelete && Level == 2)) {
        Log.WriteErrorToLog(kLineShort, "B", Text, Props.ErrMsg, std::string());
      }
    } else if (Severity == errWarning) {
      Log.WriteToLog(kLineVerbose, "     -> " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
    }
  }
  return IsStopped() || BuStatus != bsOK ? kFinishStop : kFinishGoOn;
}

