// Uploads of the walk to an FTP destination, the workers that move them,
// and zip sets uploaded whole. The security copies at an FTP destination
// are in FtpSecurityCopies.cpp.
//
// An upload goes to a hidden temporary name of the program's, and replaces
// the copy on the server only when the upload is complete (and compared,
// with verification): a cut connection or a full server never leaves the
// old copy damaged, and never a short file under the final name.
#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/SplitSets.h"
#include "engine/WorkerFiles.h"
#include "engine/ZipDialect.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/copy/CopyWorker.h"
#include "tasks/backup/run/ftp/FtpDestination.h"
#include "tasks/backup/run/ftp/FtpUploadBatch.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpRecords.h"
#include "transfer/FtpThreads.h"

namespace {

constexpr TFileErrorCode kOpenFailed = errError | ekOpen;          // 258
constexpr TFileErrorCode kFtpClosed = errError | ekFtpClosed;      // 283
constexpr TFileErrorCode kFtpTimeout = errError | ekFtpTimeout;    // 285
constexpr TFileErrorCode kRenameFailed = errError | ekRename;      // 291
constexpr TFileErrorCode kDeleteFailed = errError | ekDelete;      // 294
constexpr TFileErrorCode kSizeMismatch = errError | ekSizeMismatch;  // 277
constexpr TFileErrorCode kNameRefused = errError | ekCreate;        // 257
constexpr TFileErrorCode kRemoteTimeFailed = errOriginCopy | errWarning | ekTimestamp;  // 4623
// Before the one reconnect after a lost connection: a server that just
// dropped us often refuses the next login for a moment.
constexpr uint32_t kReconnectPauseMs = 2000;

bool Failed(TFileErrorCode Code) { return (Code & (errError | ekUserBreak)) != 0; }

int32_t BufferSize(const TBackupTaskData& Task) {
  return Task.TaskBufferSize > 0 ? Task.TaskBufferSize : 0x40000;
}

std::string RemoteTimeText(TDateTime Value) {
  return Value > 1.0 ? TimestampText(Value) : std::string(_("not present"));
}

// The server's listing must show the whole upload: over a plain data
// connection a cut transfer can look like a complete one, and not every
// server answers SIZE.
// The name the server keeps the upload RemoteName under where that is
// another one: its listing shows the temporary's random part, but under a
// name the server made of the one it was sent (a UTF-8 server given bytes
// that are no UTF-8 puts a replacement character in their place). Empty
// when the listing shows none such.
std::string NameStoredInstead(TExtFtp& Ftp, const std::string& RemoteName) {
  const std::optional<TTempNameParts> Sent = SplitTempName(Ftp.ModifyName(RemoteName), true);
  if (!Sent) return {};
  const TFileList& Listed = Ftp.FileList();
  for (int I = 0; I < Listed.Count(); ++I) {
    const std::string& Name = Listed.Objects(I).FFileName;
    const std::optional<TTempNameParts> Parts = SplitTempName(Name, true);
    if (Parts && Parts->Random == Sent->Random && Parts->Proof == Sent->Proof &&
        Name != Sent->Name())
      return Name;
  }
  return {};
}

TFileErrorCode CheckRemoteSize(TExtFtp& Ftp, const std::string& RemoteName, int64_t Sent,
                               std::string& ErrText) {
  Ftp.SetValidDirectoryListing(false);
  int64_t Held = -1;
  if (Ftp.FtpFileExists(RemoteName)) {
    Held = Ftp.GetSize(RemoteName);
    // Where SIZE says the whole upload is there, a listing that disagrees
    // is the server's listing, not a cut connection.
    if (Held != Sent && Ftp.Connected()) {
      int64_t Told = -1;
      try {
        Told = Ftp.Size(Ftp.MakeQuotedPath(Ftp.ModifyName(RemoteName)));
      } catch (const std::exception& E) {
        Ftp.SetIndyError(E.what());
      }
      if (Told == Sent) {
        ErrText = SafeFormat(
            _("The FTP server lists %d bytes for the upload of %d bytes: \"%s\""),
            {Held, Sent, RemoteName});
        return kSizeMismatch;
      }
    }
  } else if (const std::string Stored = NameStoredInstead(Ftp, RemoteName); !Stored.empty()) {
    // Under the final name it would take another file's copy as well.
    ErrText = SafeFormat(_("The FTP server cannot keep this name apart from others: it stores "
                           "\"%s\" as \"%s\""),
                         {Ftp.ModifyName(RemoteName), Stored});
    return kNameRefused;
  } else if (Ftp.Connected()) {
    // Many servers list no hidden names, as the upload's is: their SIZE
    // still tells.
    try {
      Held = Ftp.Size(Ftp.MakeQuotedPath(Ftp.ModifyName(RemoteName)));
    } catch (const std::exception& E) {
      Ftp.SetIndyError(E.what());
    }
  }
  if (Held < 0) {
    ErrText = Ftp.IndyError();
    return kFtpClosed;
  }
  if (Held == Sent) return 0;
  ErrText = SafeFormat("Upload incomplete: %d of %d bytes", {Held, Sent});
  return kFtpClosed;
}

void LogDeleteFailure(TExtFtp& Ftp, TTaskLog& Log, const std::string& Name) {
  Log.WriteErrorToLog("B", SafeFormat(_("Error deleting file: \"%s\""), {Name}), Ftp.IndyError(),
                      std::string());
}

// Removes what a failed upload left under its temporary name.
void RemoveRemoteTemp(TExtFtp& Ftp, TTaskLog& Log, const std::string& RemoteName) {
  if (!RemoveFtpUploadTemp(Ftp, RemoteName)) LogDeleteFailure(Ftp, Log, RemoteName);
}

bool RenameRemote(TExtFtp& Ftp, TTaskLog& Log, const std::string& From, const std::string& To,
                  int ErrorMode) {
  if (Ftp.RenameFile(From, To, true)) {
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                       {_("File"), From, To}));
    return true;
  }
  const std::string Error = Ftp.IndyError();
  if (ErrorMode > 0)
    Log.WriteErrorToLog(ErrorMode, "B",
                        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), From, To}),
                        Error, std::string());
  return false;
}

// The rules a local copy is judged by, with what the server tells of its
// copy: its time, and its size from the listing. The one-hour rule is not
// applied. A packed copy's size is that of its packed form, and its header
// is not fetched: its size is never compared. A copy without a time is
// copied again in every mode that looks at times.
TCompareResult CompareWithServerCopy(const TBackupTaskData& Task, FILETIME RunStart, TExtFtp& Ftp,
                                     const std::string& RemoteE, const TCopyProps& Props,
                                     bool Packed, TDateTime& RemoteTime) {
  const int Mode = Task.CompareMode;
  RemoteTime = Mode == 3 ? 0 : Ftp.GetTimeStamp(RemoteE, false);
  if (Mode != 3 && RemoteTime <= 1.0) return {true, crTimestamp};
  if (Packed && Mode == 3) return {false, crSizeFtp};
  TCompareInput In;
  In.CompareMode = Packed && Mode == 2 ? 1 : Mode;
  In.DeltaTime = Task.DeltaTime;
  // Both times to the millisecond, as the server's went through text: a
  // difference of exactly the tolerance must stay one.
  In.SourceTime = LocalDateTimeToFileTime(Props.SInfo.DateTime);
  In.DestTime = LocalDateTimeToFileTime(RemoteTime);
  In.SourceSize = Props.SInfo.Size;
  In.DestSize = Packed ? 0 : Ftp.GetSize(RemoteE);
  In.CopySizeListed = !Packed;
  In.RunStart = RunStart;
  TCompareResult Decision = CompareWithCopy(In);
  if (Decision.Reason == crSize) Decision.Reason = crSizeFtp;
  return Decision;
}

}  // namespace

// ---- Uploads of one file ----

// Starts the worker the watch holds and waits for it with the watchdog.
// False when it timed out: it is then cancelled, and awaited still, since
// it uses the run's FTP client, which nobody else may touch meanwhile; the
// client's own reply and data time-outs end it.
bool TFtpDestination::StartAndAwaitWorker() {
  TWorkerWatch& Watch = FRun->Watch();
  Watch.StartWorker(static_cast<int64_t>(FTask.MaxRate) * 1000);
  return Watch.Await(TWorkerWatch::toCancelAndWait) == TWorkerWatch::weDone;
}

// Uploads LocalName as RemoteName into the client's current folder.
TFileErrorCode TFtpDestination::UploadFile(const std::string& LocalName,
                                           const std::string& RemoteName, TEncryption* Crypt,
                                           TCopyOptions Options, int64_t& Sent,
                                           std::string& ErrText) {
  FRun->Watch().Worker() = std::make_unique<TWriteFtpThread>(*FFtp, LocalName, FFtp->CurrentDir(),
                                                             RemoteName, Crypt, Options, true,
                                                             BufferSize(FTask), FRun->CopyPriority());
  return RunTransfer(ErrText, Sent);
}

// Downloads RemoteName (Size bytes) and compares it with LocalName.
void TFtpDestination::StartCompare(const std::string& LocalName, const std::string& RemoteName,
                                   int64_t Size, TEncryption* Crypt, bool Gzip, bool AsZip) {
  FRun->Watch().Worker() = std::make_unique<TCompareFtpThread>(*FFtp, RemoteName, LocalName, Size,
                                                               Crypt, Gzip, AsZip, true,
                                                               BufferSize(FTask), FRun->CopyPriority());
}

// Upload, one retry after a lost connection, and the comparison. 0, a
// warning or the error of the transfer; Sent the bytes on the server.
TFileErrorCode TFtpDestination::TransferFile(TCopyProps& Props, const TStoredForm& Form,
                                             const std::string& RemoteT, int64_t& Sent) {
  TExtFtp& Ftp = *FFtp;
  const std::string RemoteDir = Ftp.CurrentDir();
  if (!Ftp.ReConnect(RemoteDir, true, true)) {
    Props.ErrMsg = Ftp.IndyError();
    return kFtpClosed;
  }
  TCopyOptions Options = 0;
  if (Form.Compress) Options |= CopyOptionBit(coCompress);
  if (Form.AsZip) Options |= CopyOptionBit(coZipCompress);
  TEncryption* Crypt = FRun->Encryption();

  std::string ErrText;
  // A file written to while it is uploaded is uploaded again, a few times.
  constexpr int kReads = 3;
  TFsStat Before, After;
  bool Looked = FsStat(Props.RName, true, Before) == 0;
  TFileErrorCode Error = UploadFile(Props.RName, RemoteT, Crypt, Options, Sent, ErrText);
  // A one-entry zip is announced by the source's size: only the server's
  // own SIZE check in the transfer vouches for it.
  if (!Failed(Error) && !Form.AsZip) Error = CheckRemoteSize(Ftp, RemoteT, Sent, ErrText);
  for (int Read = 1; Looked && !Failed(Error) && FsStat(Props.RName, true, After) == 0 &&
                     ChangedWhileRead(Before, After);
       ++Read) {
    if (Read == kReads || FReport.IsStopped()) {
      ErrText.clear();
      return errWarning | ekChanged | errOriginCopy;
    }
    Ftp.DeleteExistingFile(RemoteT);
    Looked = FsStat(Props.RName, true, Before) == 0;
    Error = UploadFile(Props.RName, RemoteT, Crypt, Options, Sent, ErrText);
    if (!Failed(Error) && !Form.AsZip) Error = CheckRemoteSize(Ftp, RemoteT, Sent, ErrText);
  }
  if (ErrorKind(Error) == ekFtpClosed && FReport.Outcome().Going() && !FReport.IsStopped()) {
    FRun->RetryPause(kReconnectPauseMs);
    FLog.WriteToLog(kLineVerbose, "   => " + std::string(_("FTP connection broken - try to reconnect")) +
                                      " (" + TimestampText(FRunHost.Clock().Now()) + ")");
    if (!FReport.IsStopped() && Ftp.ReConnect(RemoteDir, false, true)) {
      Ftp.DeleteExistingFile(RemoteT);
      FLog.WriteToLog(kLineVerbose, "   => " + SafeFormat(_("Current FTP directory: \"%s\""),
                                                          {Ftp.CurrentDir()}));
      Error = UploadFile(Props.RName, RemoteT, Crypt, Options, Sent, ErrText);
      if (!Failed(Error) && !Form.AsZip) Error = CheckRemoteSize(Ftp, RemoteT, Sent, ErrText);
    }
  }
  if (!Failed(Error) && FTask.Verify) {
    FLog.WriteToLog(kLineVerbose, "      " + std::string(_("Verifying")) + ": \"" + RemoteT + "\"");
    StartCompare(Props.RName, RemoteT, Sent, Crypt, Form.Compress && !Form.AsZip, Form.AsZip);
    int64_t Compared = 0;
    const TFileErrorCode Verify = RunTransfer(ErrText, Compared);
    if (Verify != 0) Error = Verify;
  }
  Props.ErrMsg = ErrText;
  return Error;
}

// Puts the uploaded TName in place of the old EName: moved to its security
// copy, or replaced. 0 or the error that kept the old one in place.
// TempKept: the replacement stopped half made under its record, which
// needs RemoteT to finish it.
TFileErrorCode TFtpDestination::ReplaceRemoteCopy(TCopyProps& Props, const std::string& RemoteT,
                                                  const std::string& RemoteE, bool& TempKept) {
  TExtFtp& Ftp = *FFtp;
  if (FTask.KeepBak && !Props.Reproof)
    return FRun->KeepSecurityCopy(Props, RemoteT, &TempKept) ? 0 : kRenameFailed;
  if (RenameRemote(Ftp, FLog, RemoteT, RemoteE, 0)) {
    // The server replaced the old copy in one step.
    return 0;
  }
  // The old copy goes for the new one only where the new one is still
  // there to take its place (someone else may have removed it meanwhile,
  // or the server no longer answers): otherwise it stays as it is.
  const std::string Refused = Ftp.IndyError();
  if (!Ftp.FtpFileExists(RemoteT)) {
    Props.ErrMsg = Refused;
    FLog.WriteErrorToLog(kLineVerbose, "B",
                         SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                    {_("File"), RemoteT, RemoteE}),
                         Props.ErrMsg, std::string());
    return kRenameFailed;
  }
  if (!Ftp.DeleteFile(RemoteE, true)) {
    Props.ErrMsg = Ftp.IndyError();
    FLog.WriteErrorToLog(kLineVerbose, "B",
                         SafeFormat(_("Error deleting file: \"%s\""), {RemoteE}), Props.ErrMsg,
                         std::string());
    return kDeleteFailed;
  }
  if (RenameRemote(Ftp, FLog, RemoteT, RemoteE, kLineVerbose)) return 0;
  return kRenameFailed;
}

std::string ServerCopyName(const std::string& Host, int Port, const std::string& RemotePath) {
  return "ftp://" + Host + ":" + std::to_string(Port) + RemotePath;
}

// The name the record of unconfirmed copies knows a copy on the server by.
std::string TFtpDestination::ServerCopyKey(const std::string& RemoteName) const {
  return ServerCopyName(FTask.FtpPar.Host, FTask.FtpPar.Port,
                        AddPathDelimiter(RunDir()) + RemoteName);
}

// Uploads the file of Props under its temporary name and puts it in place
// of the copy there (Exists); the outcome code for its booking. Ticket: its
// note in the record of unconfirmed copies (0 without a record).
int TFtpDestination::UploadToServer(TCopyProps& Props, const TStoredForm& Form, bool Exists,
                                    const std::string& Rel, uint64_t Ticket) {
  const std::string RemoteE = ExtractFileName(Props.EName);
  const std::string RemoteT = ExtractFileName(Props.TName);
  TExtFtp& Ftp = *FFtp;
  TUnconfirmedCopies* Unconfirmed = FRun->Unconfirmed();
  int Outcome = kFileNotCopied;
  Props.SeenEntry = TArchiveEntry();
  if (FTask.ArchBit && FRun->KeepsArchiveState()) TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);

  int64_t Sent = 0;
  TFileErrorCode Error = TransferFile(Props, Form, RemoteT, Sent);
  if (ErrorKind(Error) == ekChanged) {
    // Changed at every read: the copy on the server stays as it was.
    RemoveRemoteTemp(Ftp, FLog, RemoteT);
    return static_cast<int>(Error);
  }
  if (Failed(Error)) {
    if (ErrorKind(Error) == ekFtpClosed)
      FLog.WriteErrorToLog("B", _("FTP connection lost!"), Props.ErrMsg, std::string());
    RemoveRemoteTemp(Ftp, FLog, RemoteT);
    // A full server ends the run as a full disk does, with the server's
    // own words once.
    Outcome = static_cast<int>(Error);
    if (ErrorKind(Error) == ekDiskSpace) {
      FLog.WriteErrorToLog("B", SafeFormat(_("The FTP server is full: \"%s\""), {Rel}),
                           Props.ErrMsg, std::string());
      Outcome = kFileVolumeFull;
    }
  } else {
    TFileErrorCode Placed = 0;
    bool TempKept = false;
    // Noted as unconfirmed before it takes its name (see LocalCopier.cpp);
    // its batch made the note durable already (FtpUploadBatch.h).
    if (Unconfirmed) Unconfirmed->MakeDurable(Ticket);
    if (Exists)
      Placed = ReplaceRemoteCopy(Props, RemoteT, RemoteE, TempKept);
    else if (!RenameRemote(Ftp, FLog, RemoteT, RemoteE, kLineVerbose))
      Placed = kRenameFailed;
    if (Placed != 0) {
      // The old copy stays as it was (or its record lets the next reader
      // finish the replacement); the source keeps its archive mark and is
      // not deleted, so the next run tries again.
      if (!TempKept) RemoveRemoteTemp(Ftp, FLog, RemoteT);
      Outcome = static_cast<int>(Placed);
    } else {
      Outcome = Error == 0 ? kFileCopied : static_cast<int>(Error);
      if (Unconfirmed) Unconfirmed->Placed(ServerCopyKey(RemoteE));
      // The other forms of the file go only now that the new one is there.
      for (const std::string& Other : OtherStoredForms(Props.DName, Props.EName))
        Ftp.DeleteExistingFile(ExtractFileName(Other));
      // The source's own time, also one in the future (see LocalCopier.cpp).
      if (!Ftp.SetTimeStampFromFile(Props.RName, RemoteE, false))
        FLog.WriteToLog(kLineShort, "   => " +
                                        CopyErrorTextFor(Rel, RemoteE, kRemoteTimeFailed) +
                                        " - " + Ftp.IndyError());
    }
  }
  return Outcome;
}

// ---- The FTP branch of the per-file step ----

int TFtpDestination::OfferFile(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  FRun->Watch().PollRequests();
  if (!FFtp) return kFinishStop;
  // The uploads decided on before go first when their batch is due, and
  // when the run stopped: one file at a time, the walk would not have
  // offered this file after a stop.
  if (!FUploads->Empty() && (FUploads->Due() || FReport.IsStopped() || FReport.Outcome().Status() != bsOK) &&
      SendQueuedUploads() == kFinishStop)
    return kFinishStop;
  TExtFtp& Ftp = *FFtp;
  TUnconfirmedCopies* Unconfirmed = FRun->Unconfirmed();
  const TStoredForm Form = FRun->StoredFormOf(Props);
  const bool Packed = Form.Compress || Form.AsZip || Form.Encrypt;
  const int64_t Size = Props.SInfo.Size;
  const std::string Rel = MakeRelativePath(Props.SRoot, Props.SName);
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Size;
  Props.EName = StoredFormName(Props.DName, Form);
  if (!FRun->ClaimStoredName(Props, ACounters)) return kFinishGoOn;
  const std::string RemoteE = ExtractFileName(Props.EName);
  // A queued upload that deletes this copy as another form of its own file
  // goes before this file is decided on.
  if (FUploads->Removes(RemoteE) && SendQueuedUploads() == kFinishStop) return kFinishStop;
  // A folder a simulation stands in by name only holds no copy yet.
  // Nor does one the simulation takes as cleared.
  const bool Exists = FAbsentDir.empty() && !FRun->SimulatedClear() && Ftp.FtpFileExists(RemoteE);

  // The decision.
  const bool ArchiveSet = (Props.SInfo.Attr & faArchive) != 0;
  bool Copy = false;
  TCopyReason Reason = crMissing;
  TDateTime RemoteTime = 0;
  if (FTask.UseArch) {
    if (Exists) Reason = crArchiveBit;
    Copy = (FTask.OnlyArch || FTask.ClearDest) ? ArchiveSet : ArchiveSet || !Exists;
  } else if (!Exists) {
    Copy = true;
  } else {
    const TCompareResult Decision = CompareWithServerCopy(FTask, FRun->RunStartUtc(), Ftp, RemoteE, Props, Packed, RemoteTime);
    Copy = Decision.Copy;
    Reason = Decision.Reason;
  }
  // A copy the run that wrote it never saw confirmed (see LocalCopier.cpp).
  if (!Copy && Exists && Unconfirmed && !Unconfirmed->Empty() &&
      Unconfirmed->Holds(ServerCopyKey(RemoteE))) {
    Copy = true;
    Reason = crTimestamp;
    Props.Reproof = true;
  }
  const std::string Where = AddPathDelimiter(RunDir()) + RemoteE;
  FLog.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                                      {Where}));
  Props.DExist = Exists;
  // Every upload goes to a hidden name of the program's first: a transfer
  // cut short must never leave a part of the file under its own name, where
  // the next run would take it for an up-to-date copy, and no name a user's
  // file can have ("name.tmp") is ever written or deleted to make room.
  Props.TName = ExtractFilePath(Props.EName) + FtpUploadTempName(RemoteE);
  Props.LwTime = RemoteTime > 1.0 ? LocalDateTimeToFileTime(RemoteTime) : 0;
  Props.CRatio = -1;

  int Outcome = kFileNotCopied;
  if (FReport.IsStopped() || !FReport.Outcome().Going()) {
    Outcome = kFileNotCopied;
  } else if (!Copy) {
    FRun->LogUpToDate(Props, std::string(), Reason,
                      "           " + FileAttrToText(Props.SInfo.Attr) + " " +
                          TimestampText(Props.SInfo.DateTime) + " <-> " + RemoteTimeText(RemoteTime));
  } else {
    const std::string RemoteT = ExtractFileName(Props.TName);
    if (FLog.CurrentLogMode() == 3) {
      // The size is asked of the server only when it decided.
      std::string Remote;
      if (Reason == crSizeFtp) Remote.append("(").append(SizeToText(false, Ftp.GetSize(RemoteE))).append(")");
      else Remote = RemoteTimeText(RemoteTime);
      FRun->LogCopyStart(Props, Form, TCopyLetters(), RemoteT, Reason, Remote);
    }
    if (FOptions.DoBackup) return QueueUpload(Props, Form, Exists, Rel, ACounters, AInteractive);
    FRunHost.Progress().UpdatePrompt(ssFile, std::string(), Props.SName, Size);
    // A simulation books the upload as it would be booked, names the
    // security copy the old version would become, and sends nothing.
    if (Exists && FTask.KeepBak && !Props.Reproof) FRun->KeepSecurityCopy(Props, std::string(), nullptr);
    Outcome = kFileCopied;
  }
  return BookOffered(Outcome, Props, ACounters, AInteractive);
}

// The booking of an offered file, and the connection made anew after a
// transfer that lost it; kFinishGoOn or kFinishStop.
int TFtpDestination::BookOffered(int Outcome, TCopyProps& Props, TRunCounters& ACounters,
                                 bool AInteractive) {
  TExtFtp& Ftp = *FFtp;
  const int Result = FRun->FinishFileCopy(Outcome, Props, ACounters, AInteractive);
  const TFileErrorKind Kind = ErrorKind(static_cast<TFileErrorCode>(Outcome));
  // After a time-out the connection is in an unknown state: always made anew.
  const bool TimedOut = Kind == ekFtpTimeout;
  const bool Dropped = Kind == ekFtpClosed || Kind == ekFtpConnect;
  if (Result != kFinishStop && (TimedOut || Dropped) && Outcome > 4 &&
      !Ftp.ReConnect(Ftp.CurrentDir(), !TimedOut, true)) {
    // The run goes on only with the connection back: every further file
    // would fail the same way, each after its own attempts to connect.
    if (Kind != ekFtpClosed)
      FLog.WriteErrorToLog("B", _("FTP connection lost!"), Ftp.IndyError(), std::string());
    FReport.StopProgress();
    FReport.Outcome().ConnectionLostIfGoing();
    FRun->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return kFinishStop;
  }
  FRun->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return Result == kFinishStop ? kFinishStop : kFinishGoOn;
}

// ---- The FTP workers ----

TFileErrorCode TFtpDestination::RunTransfer(std::string& ErrText, int64_t& Size) {
  ErrText.clear();
  Size = 0;
  TWorkerWatch& Watch = FRun->Watch();
  if (!Watch.Worker()) return 0;
  if (!StartAndAwaitWorker()) {
    // Whatever the client kept from the cancelled transfer is no news.
    if (FFtp) FFtp->IndyError();
    TCopyThread::Dispose(std::move(Watch.Worker()));
    return kFtpTimeout;
  }
  const TFileErrorCode Code = Watch.Worker()->ErrorCode();
  if (Code != 0) {
    ErrText = Watch.Worker()->SysErrorMsg();
    if (FFtp) {
      const std::string Client = FFtp->IndyError();
      if (ErrText.empty()) ErrText = Client;
    }
  }
  if (auto* Upload = dynamic_cast<TWriteFtpThread*>(Watch.Worker().get()))
    Size = Upload->DestSize();
  else
    Size = Watch.Worker()->GetCTotal();
  TCopyThread::Dispose(std::move(Watch.Worker()));
  return Code;
}

// ---- Zip sets ----

namespace {

struct TSetPart {
  std::string Local;
  std::string RemoteTemp;
  std::string Remote;
};

}  // namespace

TFileErrorCode TFtpDestination::UploadZipSet(const std::string& LocalZipName, const std::string& FtpDir,
                                             bool DeleteLocal, int64_t& SetSize, int& SegmentCount,
                                             const std::string& RemoteZipName) {
  SetSize = 0;
  SegmentCount = 0;
  if (!FFtp) return kFtpClosed;
  TExtFtp& Ftp = *FFtp;
  int Segments = 0;
  try {
    Segments = GetSegmentCount(LocalZipName);
    SetSize = GetZipSetSize(LocalZipName);
  } catch (const std::exception& E) {
    FLog.WriteErrorToLog("B", CopyErrorText(kOpenFailed, LocalZipName, std::string()), E.what(),
                         std::string());
    return kOpenFailed;
  }
  SegmentCount = Segments + 1;

  // The segments come first and the ".zip" last, so a reader never meets
  // the set's directory before its segments.
  std::vector<TSetPart> Parts;
  for (int I = 0; I < Segments; ++I) {
    const std::string Remote = SegmentName(RemoteZipName, I);
    Parts.push_back({SegmentName(LocalZipName, I), FtpUploadTempName(Remote), Remote});
  }
  Parts.push_back({LocalZipName, FtpUploadTempName(RemoteZipName), RemoteZipName});

  const std::string Folder = RemovePathDelimiter(FtpDir);
  if (!Folder.empty() && Folder != RemovePathDelimiter(Ftp.CurrentDir()) &&
      !Ftp.SetRemoteDir(Folder)) {
    FLog.WriteErrorToLog("B", std::string(_("Error changing to subdirectory on FTP server: ")) + Folder,
                         Ftp.IndyError(), std::string());
    return errError | ekFtpConnect;
  }

  // What a cut upload of an earlier run left there goes first.
  SweepUploadLeftovers();

  // Every part goes up under its temporary name first: the set replaces an
  // older one on the server only when all of it has arrived.
  TFileErrorCode Error = 0;
  size_t Arrived = 0;
  for (const TSetPart& Part : Parts) {
    if (FReport.IsStopped() || !FReport.Outcome().Going()) {
      Error = errOriginCopy | ekUserBreak;
      break;
    }
    FRunHost.Progress().SetPrompt(Part.Remote);
    std::string ErrText;
    int64_t Sent = 0;
    Error = UploadFile(Part.Local, Part.RemoteTemp, nullptr, 0, Sent, ErrText);
    if (!Failed(Error)) Error = CheckRemoteSize(Ftp, Part.RemoteTemp, Sent, ErrText);
    if (!Failed(Error) && FTask.Verify) {
      StartCompare(Part.Local, Part.RemoteTemp, Sent, nullptr, false, false);
      // Its text is not logged: the error code names the failure.
      std::string VerifyText;
      int64_t Compared = 0;
      const TFileErrorCode Verify = RunTransfer(VerifyText, Compared);
      if (Verify != 0) Error = Verify;
    }
    if (Failed(Error)) {
      FLog.WriteErrorToLog("B", CopyErrorText(Error, Part.RemoteTemp, std::string()), ErrText,
                           std::string());
      break;
    }
    ++Arrived;
  }
  if (Failed(Error)) {
    for (size_t I = 0; I <= Arrived && I < Parts.size(); ++I)
      RemoveRemoteTemp(Ftp, FLog, Parts[I].RemoteTemp);
    return Error;
  }

  // Each part then takes the name of the former set's part of its number,
  // and the former set's segments beyond the new set's last one go (they
  // would be taken for parts of the new set; segments are numbered without
  // gaps, so the first one missing ends the old set). Parts of two sets
  // lie between those renames: they are one recorded replacement, which
  // any later reader of the folder finishes.
  std::vector<TFtpStep> Steps;
  for (const TSetPart& Part : Parts) Steps.push_back({Part.RemoteTemp, Part.Remote});
  for (int I = Segments; Ftp.FtpFileExists(SegmentName(RemoteZipName, I)); ++I)
    Steps.push_back({SegmentName(RemoteZipName, I), std::string()});
  std::string ErrText;
  bool Recorded = false;
  if (ReplaceOnFtp(Ftp, RemoteZipName, Steps, ErrText, &Recorded) != 0) {
    FLog.WriteErrorToLog("B", SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), Parts.back().RemoteTemp, RemoteZipName}),
                         ErrText, std::string());
    if (!Recorded)
      for (const TSetPart& Part : Parts) RemoveRemoteTemp(Ftp, FLog, Part.RemoteTemp);
    return kRenameFailed;
  }
  LogSteps(Steps);

  // Only a set that is complete on the server lets its local parts go.
  if (DeleteLocal) {
    std::string ErrText;
    const uint32_t Err = DeleteZipSet(LocalZipName, Segments, &ErrText);
    if (Err != 0) FLog.WriteErrorToLog("B", ErrText, Err);
  }
  return 0;
}
