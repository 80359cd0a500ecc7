#include "engine/BackupWorker.h"

TWinCopyThread::TWinCopyThread(const std::string& ASourceName, const std::string& ADestName,
                               TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend,
                               int32_t ABufSize, TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority, TNoStart()) {
  auto has = [AOptions](TCopyOption Option) { return (AOptions & CopyOptionBit(Option)) != 0; };
  FCompress = has(coCompress);
  FZipCompress = has(coZipCompress);
  FVerify = has(coVerify);
  SetOverwrite(has(coOverwrite));
  SetCopyStorage(has(coStorage));
  SetCopyAltStreams(has(coAltStreams));
  SetCopyPermissions(has(coPermissions));
  SetCopyAttr(has(coAttributes));
  SetCopyTimeStamp(has(coTimeStamp));
  SetCopyCreationTime(has(coCreationTime));
  SetCheckTime(has(coCheckTime));
  SetNoWriteCache(has(coNoCache));
  SetResetArchiveBit(has(coResetArchive));
  FErrFlag = FZipCompress ? errOriginZip
             : FCompress  ? errOriginGzip
             : FCrypting  ? errOriginEncrypt
                          : errOriginCopy;
  if (!ASuspend) Start();
}

void TWinCopyThread::Execute() {
  // The check must read the medium, not the page cache.
  if (FVerify) SetNoWriteCache(true);
  // A file written to while it is read (a log, a mailbox, a disk image)
  // would give a copy of no version of it: it is read again, a few times.
  constexpr int kReads = 3;
  constexpr int64_t kPauseMs = 100;
  TFileErrorCode result = 0;
  for (int read = 1;; ++read) {
    result = CopyOnce();
    const bool complete = result == 0 || (result & 0xF00) == errWarning ||
                          result == (errError | ekRead);  // a packed file that grew
    if (!complete || !SourceChangedWhileRead()) break;
    if (read == kReads || IsUserBreak()) {
      result = LeaveChangedCopy();
      break;
    }
    StartOver();
    if (!SleepUnlessCancelled(kPauseMs)) {
      result = ekUserBreak;
      break;
    }
  }
  FinishThread(result);
}

TFileErrorCode TWinCopyThread::CopyOnce() {
  TFileErrorCode result = 0;
  if (FShellCopy & ShellModeBit(scmCopy)) {
    result = ShellCopyFile();
    if (FVerify && result == 0) result = VerifyCopy();
  } else if (FZipCompress) {
    result = OpenStreams();
    if (result == 0) result = WriteSingleEntryZip(FCompress);
    if (result == 0) {
      // A zip is an archive: its owner's alone, as every zip the program
      // writes; the entry keeps the file's own mode for its restore.
      result = FinishCopyEx(false, FCopyAltStreams, FCopyAcl, SourceFileData.TimeStamps,
                            static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF),
                            kOutputCreationMode, SourceFileData.FileGroup);
      if (FVerify && result == 0) result = VerifySingleEntryZip();
    } else {
      ReleaseStreams();
    }
  } else if (FCompress) {
    result = GzipFile();
    if (FVerify && result == 0) result = VerifyGzip();
  } else if (FCrypting) {
    result = EncryptFile();
    if (FVerify && result == 0) result = VerifyEncrypted();
  } else {
    FKernelCopy = !FVerify;
    result = PlainCopy();
    if (FVerify && result == 0) result = VerifyCopy();
  }
  return result;
}
