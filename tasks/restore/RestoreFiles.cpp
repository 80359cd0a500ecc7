// Restoring the selected entries of a scanned-file list: folders, files
// through the engine's restore workers, archive entries, links, and at the
// end the folders' times and permissions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/DestinationWay.h"
#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/LinkPlaceholder.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/RestoreWorkers.h"
#include "engine/ZipRead.h"
#include "engine/WriteStream.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/walk/LeftoverSweep.h"
#include "tasks/restore/RestoreAhead.h"
#include "tasks/restore/RestoreRun.h"

#include "core/DestinationWay.h"
#include "core/VolumePaths.h"
#include "engine/WorkerFiles.h"
#include "tasks/common/TaskRunCommon.h"

namespace {

constexpr uint32_t kWrongPassword = 11;
constexpr uint32_t kUserBreak = 128;
constexpr uint32_t kErrorBit = 0x100;
constexpr uint32_t kWarningBit = 0x200;
// "Illegal file name" of the copy engine, for names refused by the target rule.
constexpr uint32_t kRefusedTarget = 33 | kErrorBit;
constexpr uint32_t kNoPassword = 11 | kErrorBit;

std::string ShortName(const std::string& Path) {
  return ShortenPath(Path, 50);
}

// The block of a worker that restores a file of Size bytes: no larger than
// the file needs (a small file's block costs more to allocate than to
// fill), at most the task's.
int32_t BlockFor(int64_t Size, int32_t BufferSize) {
  constexpr int64_t kSmallest = 64 << 10;
  return static_cast<int32_t>(std::clamp<int64_t>(Size + 1, std::min<int64_t>(kSmallest, BufferSize),
                                                  std::max<int32_t>(BufferSize, 1)));
}

// The block of a decryption object that serves one worker after another.
constexpr int kAheadCryptBlock = 256 << 10;

// Files restored one after the other that share one sync of the record of
// unconfirmed copies, and their bytes: no more than the files side by side
// hold noted in flight (RestoreAhead.cpp), so a killed run leaves no more
// files for the next one to restore again.
constexpr int kNotedAhead = 256;
constexpr int64_t kNotedAheadBytes = int64_t(256) << 20;

}  // namespace

bool TRestoreRun::Stopped() const {
  return Host.Requests().CancelRequested() != TRunRequests::crNone;
}

bool TRestoreRun::NameInsideTarget(const std::string& Path) const {
  if (TargetRoot.empty()) return false;
  const std::string Root = RemovePathDelimiter(TargetRoot);
  const std::string Clean = RemovePathDelimiter(Path);
  if (Clean == Root) return true;
  if (Clean.rfind(Root + "/", 0) != 0 && !(Root == "/" && Clean.rfind('/', 0) == 0)) return false;
  return IsSafeRestoreName(Clean.substr(Root == "/" ? 1 : Root.size() + 1), true);
}

bool TRestoreRun::TargetUnwritable(const std::string& Folder, uint32_t Code, uint32_t SysError) {
  if (!Unwritable.empty()) return true;
  int Err = WriteRoot.Block(RemovePathDelimiter(Folder));
  // A full disk still takes a new file without data, and a dying one still
  // looks writable: the write's own answer tells. A target that is gone
  // entirely says so above.
  if (Err == 0 && !WriteRoot.Path().empty() && (Code & kErrorBit) != 0) {
    if (ErrorKind(Code) == ekDiskSpace || SysError == ERROR_DISK_FULL)
      Err = ENOSPC;
    else if (SysError == ERROR_IO_DEVICE)
      Err = EIO;
  }
  if (Err == 0) return false;
  Unwritable = SafeFormat(_("The target \"%s\" cannot be written: %s"),
                          {WriteRoot.Path(), SystemErrorText(SysErrorFromErrno(Err))});
  Log.WriteErrorToLog(kLineShort, "R", Unwritable, std::string(), std::string());
  return true;
}

void TRestoreRun::GiveMadeFolderMode(const std::string& Path, const TDirHandle& Dir) {
  mode_t Wanted = DefaultFolderMode();
  const auto Backup = BackupFolders.find(RemovePathDelimiter(Path));
  TFsStat Src, Made;
  if (Backup != BackupFolders.end() && FsStat(Backup->second, true, Src) == 0 &&
      FsStatFd(Dir.Get(), Made) == 0) {
    // No more open than the folder it comes from, and open to its group
    // only where the group is that folder's (a setgid folder above hands
    // down its own).
    Wanted &= ~(0077 & ~Src.Mode);
    if ((Wanted & 0070) != 0 && Made.Gid != Src.Gid &&
        FsChownFd(Dir.Get(), static_cast<uid_t>(-1), Src.Gid) != 0)
      Wanted &= ~0070;
  }
  if (const uint32_t Err = FsChmodFd(Dir.Get(), Wanted))
    Log.WriteErrorToLog(kLineShort, "R", SafeFormat(_("Error setting permissions of \"%s\""), {Path}),
                        Err);
}

void TRestoreRun::StartTarget(const std::string& Root) {
  TargetRoot = Root;
  WriteRoot.Start(Root);
  Target.Reset(Root);
  Target.OnMade = [this](const std::string& Path) {
    CreatedDirs.insert(Path);
    WriteRoot.Made(Path);
  };
  Target.OnMadeOpen = [this](const std::string& Path, const TDirHandle& Dir) {
    GiveMadeFolderMode(Path, Dir);
  };
  // What killed restores left in a folder goes before this run writes there;
  // a folder the run made holds nothing of theirs.
  Target.OnFirstWrite = [this](const std::string& Path, const TDirHandle& Dir) {
    if (!CreatedDirs.count(Path))
      Counts.Warnings +=
          SweepTempNames(Log, "R", Dir.Get(), Path, ListTempNames(Dir), nullptr, nullptr);
    TFsStat St;
    if (FsStatFd(Dir.Get(), St) != 0) St.Dev = ~uint64_t(0);
    WrittenFileSystems.emplace(St.Dev, Path);
  };
  // The root is swept even when this run writes nothing there: the files a
  // killed run restored are up to date by now, and its leftover beside
  // them would stay for good.
  TDirHandle Dir;
  if (DirOpen(RemovePathDelimiter(Root), true, Dir) == 0)
    Counts.Warnings += SweepTempNames(Log, "R", Dir.Get(), RemovePathDelimiter(Root),
                                      ListTempNames(Dir), nullptr, nullptr);
}

bool TRestoreRun::TargetExists(const std::string& Path) const {
  TFsStat St;
  return FsStat(RemovePathDelimiter(Path), false, St) == 0;
}

bool TRestoreRun::SyncTargets() {
  // Restored files are not synced one by one: each worker starts the
  // medium's writing as it writes, and what the run wrote reaches the
  // medium here, once per file system, before the run reports its end.
  bool Synced = true;
  for (const auto& [Dev, Path] : WrittenFileSystems) {
    const uint32_t Err = SyncFileSystem(Path);
    if (Err == 0) continue;
    Synced = false;
    if (Counts.Errors >= 0) ++Counts.Errors;
    Log.WriteErrorToLog(
        kLineShort, "R",
        SafeFormat(_("The restored files could not be written to the medium: \"%s\""), {Path}),
        Err);
  }
  WrittenFileSystems.clear();
  return Synced;
}

void TRestoreRun::NoteRestored(TCopyThread& Worker, const std::string& Dest) {
  if (!Unconfirmed) return;
  Worker.SetBeforePlacing(
      [Record = Unconfirmed, Ticket = Unconfirmed->Note(Dest)] { Record->MakeDurable(Ticket); });
}

void TRestoreRun::SettleUnconfirmed(bool Confirmed) {
  const std::shared_ptr<TUnconfirmedCopies> Record = std::move(Unconfirmed);
  if (!Record) return;
  uint32_t Err = 0;
  if (Confirmed) {
    Err = Record->Confirm();
  } else {
    Err = Record->WriteError();
    if (Err == 0) Err = Record->MakeAllDurable();
  }
  if (Err == 0) return;
  if (Counts.Errors >= 0) ++Counts.Errors;
  Log.WriteErrorToLog(kLineShort, "R",
                      SafeFormat(_("The record of unconfirmed copies could not be written: \"%s\""),
                                 {Record->FileName()}),
                      Err);
}

uint32_t TRestoreRun::OpenTargetDir(const std::string& Dir, const TDirHandle*& Handle,
                                    std::string& SysMsg) {
  std::string Rel, Name;
  if (!NameInsideTarget(Dir + "/") || !Target.Relative(Dir, Rel)) {
    SysMsg = _("The path leads outside the target folder");
    return kRefusedTarget;
  }
  const uint32_t Err = Target.Open(Rel, true, Handle, Name);
  if (Err == 0) return 0;
  if (Err == kTargetLink) {
    SysMsg = SafeFormat(_("\"%s\" is a symbolic link: the path leads outside the target folder"),
                        {Name});
    return kRefusedTarget;
  }
  if (Err == kTargetOthers) {
    SysMsg = OthersFolderText(Name, Target.RefusedOwner());
    return kRefusedTarget;
  }
  SysMsg = SafeFormat(_("Could not create directory \"%s\""), {Name}) + ": " +
           (Err == kTargetNoFolder ? std::string(_("Not a directory: a file of that name is there"))
                                   : SystemErrorText(Err));
  return 23 | kErrorBit;
}

bool TRestoreRun::AskPassword(const std::string& Prompt, std::string& Password, bool& Skip) {
  return Passwords.Ask(Prompt, Password, Skip);
}

std::string TRestoreRun::UnusableTarget(const std::string& Target) {
  std::string Text = AbsentMediumText(Target);
  if (!Text.empty()) return Text;
  TFsAnchor Held;
  if (!HoldFolderWay(Target, Held, Text)) return Text;
  if (Held.IsHeld()) TargetsHeld.push_back(std::move(Held));
  return {};
}

bool TRestoreRun::MakeChosenTarget() {
  if (Task.Origin) return true;
  std::string Text;
  if (!ForceDirectories(Task.DestDir)) {
    // The nearest folder that is there tells whether its medium refuses
    // writes as a whole (read-only, failing); anything else is a target
    // that is not available.
    std::string Above = RemovePathDelimiter(Task.DestDir);
    while (!Above.empty() && !TargetExists(Above)) {
      const std::string Parent = ParentDirectory(Above);
      if (Parent == Above) break;
      Above = Parent;
    }
    if (const int Err = Above.empty() ? 0 : FolderWriteBlock(Above); Err == EROFS || Err == EIO) {
      Unwritable = SafeFormat(_("The target \"%s\" cannot be written: %s"),
                              {RemovePathDelimiter(Task.DestDir),
                               SystemErrorText(SysErrorFromErrno(Err))});
      Log.WriteErrorToLog(kLineShort, "R", Unwritable, std::string(), std::string());
      RunStatus = kExitErrors;
      StatusText = Unwritable;
      LastLine = kLogError + StatusText;
      return false;
    }
    Text = SafeFormat(_("Could not create directory: \"%s\""), {Task.DestDir});
  } else {
    // Judged before the scan, and again now that the folder is there.
    Text = UnusableTarget(RemovePathDelimiter(Task.DestDir));
  }
  if (Text.empty()) return true;
  Log.WriteToLog(kLineShort, kLogError + Text);
  RunStatus = kExitDestUnavailable;
  StatusText = Text;
  LastLine = kLogError + Text;
  return false;
}

void TRestoreRun::NoteMissingAboveTarget() {
  if (Task.Origin) return;
  for (std::string Up = RemovePathDelimiter(Task.DestDir);
       !Up.empty() && Up != "/" && !TargetExists(Up); Up = ExtractFileDir(Up))
    MadeAboveTarget.push_back(Up);
}

void TRestoreRun::RemoveEmptyMadeDirs() {
  // Deeper folders first: a set sorts a folder before everything below it.
  // Only empty folders can be removed, so nothing of a user's goes.
  for (auto It = CreatedDirs.rbegin(); It != CreatedDirs.rend(); ++It) DirRemove(*It);
  for (const std::string& Dir : MadeAboveTarget) DirRemove(Dir);
}

uint32_t TRestoreRun::PrepareTarget(const std::string& Dest, const TDirHandle*& Dir,
                                    std::string& SysMsg) {
  if (!NameInsideTarget(Dest)) {
    SysMsg = _("The path leads outside the target folder");
    return kRefusedTarget;
  }
  return OpenTargetDir(ExtractFileDir(Dest), Dir, SysMsg);
}

bool TRestoreRun::KeptEncrypted(const TFileTransferInfo& Info) const {
  return Task.NoDecrypt && !Info.FromZip && SameText(GetFileExtNoDot(Info.FSource), "enc");
}

std::string TRestoreRun::TargetName(const TFileTransferInfo& Info) const {
  return KeptEncrypted(Info) ? Info.FDest + ".enc" : Info.FDest;
}

TReplaceCheck TRestoreRun::ReplaceRule(const TFileTransferInfo& Info) const {
  if (Task.Overwrite == kOverwriteAll || Rereading) return {};
  // What an earlier run restored and its medium never confirmed is no
  // file of the user's to keep.
  if (Unconfirmed && Unconfirmed->Noted(TargetName(Info))) return {};
  if (Task.Overwrite != kOverwriteOlder) return [](const TFsStat&) { return false; };
  const int64_t BackupTime = FileTimeToUnix(LocalDateTimeToFileTime(Info.FTimeStamp));
  return [BackupTime, Tolerance = Task.DeltaTime, DstIgnore = Task.DstIgnore](const TFsStat& St) {
    return OlderTargetMayGo(St.Mtime.Sec, BackupTime, Tolerance, DstIgnore);
  };
}

bool TRestoreRun::NoteAhead(const TFileTransferList& List, int Index) {
  if (!Unconfirmed) return false;
  if (Index <= NotedThrough) return true;
  int Files = 0;
  int64_t Bytes = 0;
  int Last = Index;
  for (int I = Index; I < List.Count() && Files < kNotedAhead && Bytes < kNotedAheadBytes; ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    Last = I;
    if (Info.FType != ftFile || !Info.IsSelected) continue;
    Unconfirmed->Note(TargetName(Info));
    ++Files;
    Bytes += std::max(Info.USize, Info.FSize);
  }
  NotedThrough = Last;
  // Its error stays with the record: the run's end reports it.
  Unconfirmed->MakeAllDurable();
  return true;
}

uint32_t TRestoreRun::RunWorker(TCopyThread& Worker, const TFileTransferInfo& Info,
                                std::string& SysMsg, bool Noted) {
  Worker.SetCopyCreationTime(Task.CreationTime);
  Worker.SetCopyPermissions(Task.CopyPermissions);
  Worker.SetResetArchiveBit(Task.ArchBit);
  Worker.SetOverwrite(true);
  Worker.SetReplaceCheck(ReplaceRule(Info));
  // Made durable with the others at the end of the run (SyncTargets).
  Worker.SetWriteBack(true);
  if (!Noted) NoteRestored(Worker, TargetName(Info));
  RunWorkerToEnd(Worker, Host.Requests(), true);
  SysMsg = Worker.SysErrorMsg();
  return Worker.ErrorCode();
}

uint32_t TRestoreRun::RestoreFile(const TFileTransferInfo& Info, std::string& Dest,
                                  std::string& SysMsg, bool PasswordRefused, bool Noted) {
  bool Encrypted = Info.Encrypted;
  bool Compressed = Info.Compressed;
  if (KeptEncrypted(Info)) {
    Encrypted = false;
    Dest += ".enc";
  }
  const TDirHandle* Dir = nullptr;
  if (const uint32_t Code = PrepareTarget(Dest, Dir, SysMsg); Code != 0) return Code;

  std::string Prompt =
      PasswordRefused ? _("The password entered for\r\n%s\r\nis invalid! Please try again!")
                      : _("To restore encrypted file:\r\n%s\r\nrequires a password!");
  for (;;) {
    if (Encrypted && CryptPwd.empty()) {
      if (!Task.DefPwd.empty()) {
        CryptPwd = Task.DefPwd;
      } else {
        bool Skip = false;
        std::string Given;
        if (!AskPassword(SafeFormat(Prompt, {ShortName(Info.FSource)}), Given, Skip)) {
          if (Skip) return 1;
          SysMsg = _("No password was given for an encrypted file");
          return kNoPassword;
        }
        if (Given.empty() && Info.FromZip) {
          SysMsg = _("No password was given for an encrypted file");
          return kNoPassword;
        }
        if (Given.empty()) {
          // An empty password keeps the copy as it is stored, under its
          // stored extension.
          Dest += Compressed ? (Info.ZipCompressed ? ".zip" : ".gze") : ".enc";
          Encrypted = false;
          Compressed = false;
          if (!NameInsideTarget(Dest)) return kRefusedTarget;
        }
        CryptPwd = Given;
      }
      if (Info.FromZip && RZip) RZip->InitEncryption(CryptPwd, KeyMode);
    }
    uint32_t Code = 0;
    if (Info.FromZip) {
      if (!RZip) return 0x4104;
      try {
        RZip->SetReplaceCheck(ReplaceRule(Info));
        if (Unconfirmed && !Noted) Unconfirmed->MakeDurable(Unconfirmed->Note(Info.FDest));
        RZip->ExtractToFile(Info.DirIndex, Dest, Task.ArchBit, Dir->Get());
      } catch (const EZipError& E) {
        Code = E.ZipError;
        SysMsg = E.SysErrorMsg.empty() ? E.what() : E.SysErrorMsg;
        // The reader gives up on its worker when asked whether to stop: the
        // cancel, not a read error of the archive.
        if ((Code & 0xFF) == ekTimeout && Stopped()) {
          Code = kUserBreak;
          SysMsg.clear();
        }
      }
    } else {
      if (Encrypted && (!Decryption || DecryptionPwd != CryptPwd)) {
        Decryption =
            std::make_unique<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd), BufferSize);
        DecryptionPwd = CryptPwd;
      }
      TEncryption* Crypt = Encrypted ? Decryption.get() : nullptr;
      std::unique_ptr<TCopyThread> Worker;
      if (Compressed && Info.ZipCompressed)
        Worker = std::make_unique<TUnZipThread>(Info.FSource, Dest, Crypt, true, BufferSize);
      else if (Compressed)
        Worker = std::make_unique<TGUnZipThread>(Info.FSource, Dest, Crypt, true, BufferSize);
      else
        Worker = std::make_unique<TDecryptThread>(Info.FSource, Dest, Crypt, true, BufferSize);
      Worker->SetDestFolder(Dir->Get());
      // Extended attributes travel only with plain and ".enc" copies.
      Worker->SetCopyAltStreams(Task.CopyAltStreams && !Compressed);
      Code = RunWorker(*Worker, Info, SysMsg, Noted);
    }
    if ((Code & 0xFF) != kWrongPassword || !Encrypted) return Code;
    CryptPwd.clear();
    if (!Task.DefPwd.empty()) return Code;
    if (!Passwords.Refused(Info.FromZip ? RZipPath : ShortName(Info.FSource))) return Code;
    Prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
  }
}

void TRestoreRun::LogRestoreError(uint32_t Code, const std::string& Source, const std::string& Dest,
                                  const std::string& SysMsg) {
  const std::string Text = CopyErrorText(Code & 0xFFF, "", "") + ": " + _("Restoring") + " " +
                           Source + " " + _("to") + " " +
                           Dest;
  Log.WriteErrorToLog(kLineShort, "R", Text, SysMsg, std::string());
}

bool TRestoreRun::SubmitAhead(TRestoreAhead& Ahead, int Index, const TFileTransferInfo& Info) {
  bool Encrypted = Info.Encrypted;
  std::string Dest = Info.FDest;
  if (KeptEncrypted(Info)) {
    Encrypted = false;
    Dest += ".enc";
  }
  // A question is asked in the list's order, by the file's own step.
  if (Encrypted && CryptPwd.empty()) {
    if (Task.DefPwd.empty()) return false;
    CryptPwd = Task.DefPwd;
    if (Info.FromZip && RZip) RZip->InitEncryption(CryptPwd, KeyMode);
  }
  if (Info.FromZip && !RZip) return false;
  const int64_t Bytes = std::max(Info.USize, Info.FSize);
  const TDirHandle* Dir = nullptr;
  std::string SysMsg;
  // A target that cannot be written is reported by the file's own step.
  if (PrepareTarget(Dest, Dir, SysMsg) != 0) return false;
  TRestoreTicket Ticket;
  Ticket.Index = Index;
  Ticket.Dest = Dest;
  Ticket.Password = Encrypted ? CryptPwd : std::string();
  Ticket.Folder = Target.Hold();
  std::unique_ptr<TCopyThread> Worker;
  if (Info.FromZip) {
    std::unique_ptr<TEncryption> Crypt;
    if (Encrypted) Crypt = std::make_unique<TEncryption>(CryptPwd, KeyMode, kAheadCryptBlock);
    RZip->SetReplaceCheck(ReplaceRule(Info));
    Worker = RZip->NewExtractWorker(Info.DirIndex, Dest, Dir->Get(), std::move(Crypt));
    if (!Worker) return false;
  } else {
    const bool Compressed = Info.Compressed;
    if (Encrypted) {
      if (SparePwd != CryptPwd) SpareCrypts.clear();
      SparePwd = CryptPwd;
      if (!SpareCrypts.empty()) {
        Ticket.Crypt = std::move(SpareCrypts.back());
        SpareCrypts.pop_back();
      } else {
        Ticket.Crypt = std::make_unique<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd),
                                                     kAheadCryptBlock);
      }
    }
    TEncryption* Crypt = Ticket.Crypt.get();
    const int32_t Block = BlockFor(Bytes, BufferSize);
    if (Compressed && Info.ZipCompressed)
      Worker = std::make_unique<TUnZipThread>(Info.FSource, Dest, Crypt, true, Block);
    else if (Compressed)
      Worker = std::make_unique<TGUnZipThread>(Info.FSource, Dest, Crypt, true, Block);
    else
      Worker = std::make_unique<TDecryptThread>(Info.FSource, Dest, Crypt, true, Block);
    Worker->SetDestFolder(Dir->Get());
    Worker->SetSourceFolder(AheadSources.Of(Info.FSource));
    Worker->SetCopyAltStreams(Task.CopyAltStreams && !Compressed);
    Worker->SetCopyCreationTime(Task.CreationTime);
    Worker->SetCopyPermissions(Task.CopyPermissions);
    Worker->SetResetArchiveBit(Task.ArchBit);
    Worker->SetOverwrite(true);
    Worker->SetReplaceCheck(ReplaceRule(Info));
    // As the archive's entries: nothing is looked at before the rename,
    // which follows the overwrite rule and fails on a folder in the way. A
    // look at a missing name waits for the folder's lock, which the other
    // workers writing there hold in turn.
    Worker->SetTargetLookedAt(true);
  }
  // Made durable with the others at the end of the run (SyncTargets).
  Worker->SetWriteBack(true);
  // A file the steps before noted ahead is durably noted already.
  if (Index > NotedThrough) NoteRestored(*Worker, TargetName(Info));
  Host.Progress().UpdatePrompt(ssFile, "", Info.FDest, Info.USize);
  Ahead.Submit(std::move(Worker), Bytes, std::move(Ticket));
  return true;
}

void TRestoreRun::BookOldest(TRestoreAhead& Ahead, const TFileTransferList& List, int Total,
                             TRestoreCounts& C) {
  TRestoreAhead::TJob Job = Ahead.TakeOldest();
  const TFileTransferInfo& Info = List.GetFileTransferInfo(Job.Ticket.Index);
  uint32_t Code = Job.Worker->ErrorCode();
  std::string SysMsg = Job.Worker->SysErrorMsg();
  uint32_t SysError = Job.Worker->SysErrorNumber();
  std::string Dest = Job.Ticket.Dest;
  // The worker goes before its ticket's encryption object, which serves
  // the next worker.
  Job.Worker.reset();
  if (Job.Ticket.Crypt && Job.Ticket.Password == SparePwd)
    SpareCrypts.push_back(std::move(Job.Ticket.Crypt));
  if ((Code & 0xFF) == kWrongPassword && !Job.Ticket.Password.empty() && !Stopped() &&
      Passwords.Stop() == TPasswordStop::None) {
    // Nothing was written. As if the files had gone one at a time: the
    // first to meet the wrong password asks again (a fixed one is wrong for
    // every file), the files behind it take the password given then.
    const bool Refused = Job.Ticket.Password == CryptPwd;
    if (Refused) CryptPwd.clear();
    const bool AskAgain =
        Task.DefPwd.empty() &&
        (!Refused || Passwords.Refused(Info.FromZip ? RZipPath : ShortName(Info.FSource)));
    if (!Refused || AskAgain) {
      Dest = Info.FDest;
      SysMsg.clear();
      SysError = 0;
      // Noted ahead with its batch before it was handed in.
      Code = RestoreFile(Info, Dest, SysMsg, Refused, Job.Ticket.Index <= NotedThrough);
    }
  }
  BookFile(Info, Dest, Code, SysMsg, Total, C, SysError);
}

bool TRestoreRun::SourceGone() {
  if (!Unwritable.empty()) return true;
  if (SourceRoot.empty()) return false;
  TFsStat St;
  const bool There = FsStat(SourceRoot, true, St) == 0;
  // The mount point a disk left behind is no backup location either.
  if (There && (SourceDev == 0 || St.Dev == SourceDev)) return false;
  Unwritable = SafeFormat(_("The backup location \"%s\" cannot be read: %s"),
                          {SourceRoot, SystemErrorText(SysErrorFromErrno(ENOENT))});
  Log.WriteErrorToLog(kLineShort, "R", Unwritable, std::string(), std::string());
  return true;
}

void TRestoreRun::BookFile(const TFileTransferInfo& Info, const std::string& Dest, uint32_t Code,
                           const std::string& SysMsg, int Total, TRestoreCounts& C,
                           uint32_t SysError) {
  // A file left unwritten because the password questions ended the run:
  // the run's end tells why.
  if (Passwords.Stop() != TPasswordStop::None &&
      (Code == kNoPassword || (Code & 0xFF) == kWrongPassword))
    return;
  // Files that failed after the target stopped taking writes (or the backup
  // location went away): its one line tells why.
  if (!Unwritable.empty() && Code != 0 && Code != 1) return;
  if (Log.CurrentLogMode() > 2)
    Log.WriteToLog(kLineVerbose, "      " + Info.FSource + " -> " + Info.FDest);
  // What took its name settles an earlier run's note of it with this
  // run's confirmation; a file not written keeps its note.
  if (Unconfirmed && (Code == 0 || ((Code & kWarningBit) != 0 && (Code & kErrorBit) == 0))) {
    Unconfirmed->Placed(Dest);
    Unconfirmed->Placed(Info.FDest);
  }
  if (Code == 0) {
    ++C.Handled;
    Log.WriteToLog(kLineLong, std::string("      ") + _("Restored: ") + Dest);
  } else if (Code == 1) {
    ++C.Skipped;
    Log.WriteToLog(kLineLong, std::string("      ") + _("Skipped: ") + Dest);
  } else if (ErrorKind(Code) == ekExists) {
    // A file written there since the scan, kept by the overwrite rule.
    ++C.Skipped;
    Log.WriteToLog(kLineLong, std::string("      ") + _("Skipped: ") + Dest + " (" +
                                  _("the file now at the target is kept") + ")");
  } else if ((Code & 0xFF) == kUserBreak) {
    // The worker removed its own output; the previous file stays.
    Log.WriteToLog(kLineLong, std::string("      ") + _("Canceled by user") + ": " + Dest);
  } else {
    ++C.Handled;
    if ((Code & kWarningBit) != 0 && (Code & kErrorBit) == 0) {
      ++C.Warnings;
    } else {
      ++C.Errors;
      ++C.Failed;
    }
    LogRestoreError(Code, Info.FSource, Dest, SysMsg);
    if ((Code & kErrorBit) != 0 && !SourceGone())
      TargetUnwritable(ExtractFileDir(Dest), Code, SysError);
  }
  if (Total > 0) Host.Progress().SetTotalProgress(PercentOf(C.Handled, Total, true));
}

void TRestoreRun::RestoreFiles(TFileTransferList& List, TRestoreCounts& C) {
  Decryption.reset();
  SpareCrypts.clear();
  NotedThrough = -1;
  int Total = 0;
  BackupFolders.clear();
  for (int I = 0; I < List.Count(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftFile && Info.IsSelected) ++Total;
    // The backup's folder of each target folder, for the mode of a folder
    // the run makes. Archive entries have none of their own.
    if (Task.RestMode != kRestSeparate || Info.FromZip) continue;
    if (IsDirType(Info.FType, true))
      BackupFolders[RemovePathDelimiter(Info.FDest)] = RemovePathDelimiter(Info.FSource);
    else if (Info.FType == ftFile)
      BackupFolders.emplace(ExtractFileDir(Info.FDest), ExtractFileDir(Info.FSource));
  }
  IProgressSink& Progress = Host.Progress();
  TRestoreAhead Ahead(Host.Requests());
  // Every file handed in is booked before anything else of the list is
  // done or logged.
  const auto BookAll = [&] {
    while (!Ahead.Empty()) BookOldest(Ahead, List, Total, C);
  };
  const auto Ended = [this] {
    return Stopped() || !Unwritable.empty() || Passwords.Stop() != TPasswordStop::None;
  };
  for (int I = 0; I < List.Count() && !Ended(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftFile && Info.IsSelected) {
      // Files that ended are booked as the run goes; the oldest is waited
      // for when there is no room for the next.
      while (Ahead.OldestDone()) BookOldest(Ahead, List, Total, C);
      const int64_t Bytes = std::max(Info.USize, Info.FSize);
      while (!Ahead.Empty() && !Ahead.HasRoom(Bytes)) BookOldest(Ahead, List, Total, C);
      if (!Ended()) {
        // Noted ahead in batches on this thread: the workers then place
        // their files without waiting for a sync of the record.
        NoteAhead(List, I);
        if (SubmitAhead(Ahead, I, Info)) continue;
      }
    }
    // A folder that is not there yet is made without a word: the files in
    // flight go on meanwhile (waiting for them at every folder would leave
    // the workers idle while the run moves to the next one). Anything else
    // may log, so it waits for them, and the log keeps the list's order.
    const bool Quiet = (IsDirType(Info.FType, true) && !Info.IsSelected) ||
                       (Info.FType == ftDir && !TargetExists(Info.FDest));
    if (!Quiet) BookAll();
    if (Ended()) break;
    switch (Info.FType) {
      case ftRoot: StartTarget(Info.FDest); break;
      case ftZipName:
        RZip.reset();
        try {
          RZipPath = Info.FSource;
          RZip = ListedZips.Open(Info.FSource, CryptPwd, KeyMode, BufferSize);
          RZip->SetOnTimeout([this] { return Stopped(); });
          NoteZipFolders(Info.FDest);
        } catch (const std::exception& E) {
          RZip.reset();
          Log.WriteErrorToLog(kLineShort, "R", E.what(), ZipErrorDetail(E), std::string());
        }
        break;
      case ftDir:
      case ftEmpty:
        if (!Info.IsSelected || (Info.FType == ftEmpty && !Task.EmptyDirs)) break;
        RestoreDir(Info, C);
        break;
      case ftLink:
        if (!Info.IsSelected) break;
        ++C.Handled;
        if (!RestoreLink(Info.FSource, Info.FDest, ReplaceRule(Info))) {
          ++C.Errors;
          ++C.Failed;
          TargetUnwritable(ExtractFileDir(Info.FDest));
        }
        break;
      case ftFile: {
        if (!Info.IsSelected) break;
        std::string Dest = Info.FDest;
        std::string SysMsg;
        Progress.UpdatePrompt(ssFile, "", Dest, Info.USize);
        const bool Noted = NoteAhead(List, I);
        const uint32_t Code = RestoreFile(Info, Dest, SysMsg, false, Noted);
        BookFile(Info, Dest, Code, SysMsg, Total, C);
        break;
      }
      default: break;
    }
  }
  // Files in flight when a password question ended the run are whole
  // files: they are let finish. Those a target that takes no more writes
  // would fail are not.
  if (Stopped() || !Unwritable.empty()) Ahead.CancelAll();
  BookAll();
  SpareCrypts.clear();
  RZip.reset();
  ListedZips.Clear();
  if (Ended()) return;
  SetFolderAttributes(List);
  SetZipFolderAttributes(C);
}

void TRestoreRun::NoteZipFolders(const std::string& DestRoot) {
  for (const TZipDirEntry& Entry : RZip->Directory()) {
    const TPkHeader& H = *Entry.Header;
    if (!H.IsDir) continue;
    const std::string Name = RemovePathDelimiter(Entry.Name);
    // A name that leads out of the target makes nothing.
    if (Name.empty() || !IsSafeRestoreName(Name, true)) continue;
    const std::string Dest = ArchiveSources.empty() ? AddPathDelimiter(DestRoot) + Name
                                                    : ZipSourcePath(ArchiveSources, Name);
    // A folder of no source: the folders that only lead to one.
    if (Dest.empty()) continue;
    ZipFolders.push_back({Target.Root(), Dest, H.Mode, H.TimeStamp});
  }
}

void TRestoreRun::SetZipFolderAttributes(TRestoreCounts& C) {
  // Deeper folders first: a folder's time is set after its content and its
  // subfolders were made.
  std::stable_sort(ZipFolders.begin(), ZipFolders.end(),
                   [](const TZipFolder& A, const TZipFolder& B) { return A.Dest > B.Dest; });
  for (const TZipFolder& Folder : ZipFolders) {
    if (Folder.Root != Target.Root()) Target.Reset(Folder.Root);
    const TDirHandle* Dir = nullptr;
    std::string SysMsg, Rel, Name;
    if (Task.EmptyDirs) {
      if (const uint32_t Code = OpenTargetDir(Folder.Dest, Dir, SysMsg); Code != 0) {
        ++C.Errors;
        LogRestoreError(Code, Folder.Dest, Folder.Dest, SysMsg);
        continue;
      }
    } else if (!Target.Relative(Folder.Dest, Rel) || Target.Open(Rel, false, Dir, Name) != 0) {
      continue;
    }
    // A folder that was there keeps its own mode and time.
    if (!CreatedDirs.count(Folder.Dest)) continue;
    // The permission bits only, as the archive's files get theirs.
    if ((Folder.Mode & 0777) != 0) {
      if (const uint32_t Err = FsChmodFd(Dir->Get(), Folder.Mode & 0777))
        Log.WriteErrorToLog(kLineShort, "R",
                            SafeFormat(_("Error setting permissions of \"%s\""), {Folder.Dest}),
                            Err);
    }
    const int64_t Unix = DosTimeToUnix(static_cast<int32_t>(Folder.DosTime));
    if (Unix != 0) {
      const TFsTime Time{Unix, 0};
      if (const uint32_t Err = FsSetTimesFd(Dir->Get(), &Time, &Time))
        Log.WriteErrorToLog(kLineShort, "R",
                            SafeFormat(_("Error setting timestamps of \"%s\""), {Folder.Dest}),
                            Err);
    }
  }
  ZipFolders.clear();
}

void TRestoreRun::RestoreDir(const TFileTransferInfo& Info, TRestoreCounts& C) {
  const TDirHandle* Dir = nullptr;
  std::string SysMsg;
  const uint32_t Code = OpenTargetDir(RemovePathDelimiter(Info.FDest), Dir, SysMsg);
  // A folder with files is reported by each of its files, which cannot be
  // written either; an empty one has nothing else to tell.
  if (Code != 0 && Info.FType == ftEmpty) {
    ++C.Errors;
    LogRestoreError(Code, Info.FSource, Info.FDest, SysMsg);
    TargetUnwritable(Info.FDest);
  }
}

void TRestoreRun::SetFolderAttributes(const TFileTransferList& List) {
  // Folders on a server have no times or modes to give.
  if (Task.RsFtp) return;
  if (Task.RestMode != kRestSeparate) return;
  // The target each folder belongs to.
  std::vector<std::pair<int, std::string>> Folders;
  std::string Root;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftRoot) Root = Info.FDest;
    if (!IsDirType(Info.FType, true) || !Info.IsSelected) continue;
    if (!CreatedDirs.count(RemovePathDelimiter(Info.FDest))) continue;
    Folders.emplace_back(I, Root);
  }
  // Deepest folders last in the list: their times are set after their files,
  // and a parent's time after its children were made. Each folder is opened
  // as the files were, never through a link.
  for (auto It = Folders.rbegin(); It != Folders.rend(); ++It) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(It->first);
    if (It->second != Target.Root()) Target.Reset(It->second);
    std::string Rel, Name;
    const TDirHandle* Dir = nullptr;
    if (!Target.Relative(Info.FDest, Rel) || Target.Open(Rel, false, Dir, Name) != 0) continue;
    TFsStat St;
    if (Task.CopyPermissions && FsStat(Info.FSource, true, St) == 0) {
      if (const uint32_t Err = FsChmodFd(Dir->Get(), St.Mode & 07777))
        Log.WriteErrorToLog(kLineShort, "R",
                            SafeFormat(_("Error setting permissions of \"%s\""), {Info.FDest}),
                            Err);
    }
    TFileTimestamps Times;
    if (LongGetDirTimestamps(Info.FSource, true, Times) && Times.Valid) {
      if (const uint32_t Err = SetFileTimestampsFd(Dir->Get(), Times, false, Task.CreationTime))
        Log.WriteErrorToLog(kLineShort, "R",
                            SafeFormat(_("Error setting timestamps of \"%s\""), {Info.FDest}), Err);
    }
  }
}

bool TRestoreRun::RestoreLink(const std::string& Placeholder, const std::string& LinkPath,
                              const TReplaceCheck& Rule) {
  std::string Content;
  bool Guarded = false;
  uint32_t Err = ReadLinkPlaceholderFile(Placeholder, Content, Guarded);
  // The scan found it guarded or proven; one changed since is no link.
  TLinkPlaceholder Link;
  if (Err == 0 && !Guarded && ParseLinkPlaceholder(Content, ExtractFileName(Placeholder), Link) &&
      !Link.Proven)
    Err = ERROR_ACCESS_DENIED;
  if (Err != 0) {
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                                   {LinkPath, SystemErrorText(Err)}),
                        std::string(), std::string());
    return false;
  }
  return MakeLink(Content, ExtractFileName(Placeholder), LinkPath, Rule);
}

bool TRestoreRun::MakeLink(const std::string& Content, const std::string& FileName,
                           const std::string& LinkPath,
                           const TReplaceCheck& Rule) {
  // The link comes back with the text it had, wherever that leads, as a
  // copy of the tree with its links would make it; nothing later in the
  // run is written through it, since the target's folders are opened
  // without following a link.
  TLinkPlaceholder Link;
  const bool Named = ParseLinkPlaceholder(Content, FileName, Link);
  const std::string& LinkTarget = Link.LinkText();
  const TDirHandle* Dir = nullptr;
  std::string SysMsg = _("The placeholder file names no link");
  if (!Named || PrepareTarget(LinkPath, Dir, SysMsg) != 0) {
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                                   {LinkPath, SysMsg}),
                        std::string(), std::string());
    return false;
  }
  // The link is made under a new name beside its place and renamed over
  // it: a file or link of that name is replaced, never written through.
  // A link takes no lock: it is made under the name of a part beside a
  // held temporary of its own, which shows it living to every sweep and
  // cleanup for as long as it has that name, as a split archive's part is.
  const std::string Name = ExtractFileName(LinkPath);
  uint32_t Err = 0;
  std::string Temp, Held;
  TFsFd Holder;
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    Err = TempCreateLockedAt(Dir->Get(), "." + Name, O_RDWR, 0600, Holder, Held);
    if (Err != 0) break;
    Temp = Held.substr(0, Held.size() - 4) + ".z01";
    Err = symlinkat(LinkTarget.c_str(), Dir->Get(), Temp.c_str()) == 0 ? 0 : SysErrorFromErrno(errno);
    if (Err != ERROR_ALREADY_EXISTS && Err != ERROR_FILE_EXISTS) break;
    FsUnlinkAt(Dir->Get(), Held);
    Holder.Close();
  }
  if (Err == 0) {
    Err = PutOutputInPlace(Dir->Get(), Temp, Name, true, Rule);
    if (Err != 0) FsUnlinkAt(Dir->Get(), Temp);
  }
  if (Holder.IsOpen()) {
    FsUnlinkAt(Dir->Get(), Held);
    Holder.Close();
  }
  if (Err == ERROR_ALREADY_EXISTS && Rule) {
    Log.WriteToLog(kLineLong, std::string("      ") + _("Skipped: ") + LinkPath + " (" +
                                  _("the file now at the target is kept") + ")");
    return true;
  }
  if (Err != 0) {
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                                   {LinkPath, SystemErrorText(Err)}),
                        std::string(), std::string());
    return false;
  }
  return true;
}
