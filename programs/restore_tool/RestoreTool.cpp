// The per-file machinery of ZvRestore and its directory-page modes.
#include "programs/restore_tool/RestoreTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "core/CopyErrors.h"
#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "engine/GzFormats.h"
#include "engine/RestoreWorkers.h"
#include "engine/ZipDialect.h"
#include "engine/ZipRead.h"
#include "platform/CopyKeys.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/WriteProtect.h"
#include "programs/restore_tool/ShellFolders.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/restore/RestoreScan.h"
#include "platform/DirListing.h"

namespace {

// Compared with the low byte of a code (Code & 0xFF), so that flag bits above it do not hide a
// wrong password. Both password loops, RunFileWorker and ExtractZipEntry, ask again on it.
constexpr int kWrongPassword = 11;
constexpr uint32_t kRefused = 33 | 0x100;  // "Could not extract file": a name leading out
// 0x80000 is 512 KiB. The decryption object and the worker threads are built with the same value.
constexpr int kBlock = 0x80000;

std::string NoSlash(const std::string& Path) { return RemovePathDelimiter(Path); }

// Looks at the path itself, not at what a link points to. A path that cannot be looked up counts
// as no link, and the folder reading that follows then deals with it.
bool IsLink(const std::string& Path) {
  TFsStat St;
  return FsStat(Path, false, St) == 0 && S_ISLNK(St.Mode);
}

// Follows links, so a link to a folder counts as a folder here. A path that cannot be looked up
// counts as none.
bool IsDirectory(const std::string& Path) {
  TFsStat St;
  return FsStat(Path, true, St) == 0 && S_ISDIR(St.Mode);
}

// A folder that cannot be read counts as not empty, so that CheckDestination asks the user rather
// than going ahead.
bool DirIsEmpty(const std::string& Path) {
  bool Holds = false;
  return DirHasEntry(Path, Holds) == 0 && !Holds;
}

// The case of the ending does not matter, and a name that is nothing but the ending matches too:
// ".zip" ends with ".zip", and StripExt then leaves an empty name.
bool EndsWithText(const std::string& Name, const std::string& Ext) {
  return Name.size() >= Ext.size() && SameText(Name.substr(Name.size() - Ext.size()), Ext);
}

// Cuts by length alone, so the caller must have tested the ending with EndsWithText first.
// "notes.txt.GZ" with ".gz" gives "notes.txt".
std::string StripExt(const std::string& Name, const std::string& Ext) {
  return Name.substr(0, Name.size() - Ext.size());
}

// The parts are name, time and size, split by "|". The leading blank sets a file's line apart from
// a folder's line, which the previews start with "*./".
std::string PreviewLine(const std::string& Name, int64_t Time, int64_t Size) {
  // Shown as the user's clock read it, as the file views show times.
  const TDateTime Local = FileTimeToLocalDateTimeDef(UnixToFileTime(static_cast<uint32_t>(Time)));
  return " " + Name + "|" + FormatDateTime("yyyy-mm-dd hh:nn:ss", Local) +
         "|" + SizeToText(true, Size);
}

// Why the ".zip" file Source of Size bytes, which is no readable one-entry
// copy, is a damaged copy rather than a file of its own, as the main
// program's restore judges it: a copy cut short still starts as one, and
// an empty one is what a failing disk leaves of a copy, unless DestFolder
// (ending in "/") holds it as the user's own empty file. Empty: a file.
std::string ZipCopyDamage(const std::string& Source, int64_t Size, const std::string& DestFolder) {
  if (StartsAsZipCopy(Source))
    return SafeFormat(_("The zip copy \"%s\" cannot be read: the archive is damaged"), {Source});
  if (Size == 0 && !IsUsersEmptyZipFile(DestFolder, ExtractFileName(Source)))
    return SafeFormat(_("The zip copy \"%s\" cannot be read: the copy is damaged"), {Source}) +
           " (the file is empty)";
  return std::string();
}

std::string FilesTotalText(int Count, int64_t Size) {
  return CountTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), Count,
                      SizeToText(true, Size), true);
}

}  // namespace

// A Total of 0 or less means that the total is not known yet. The directory modes pass 0 while
// they still find files as they go, and the text then names the restored files alone.
std::string RestoredCountText(int Restored, int Total) {
  if (Total <= 0)
    return CountText(_("No files restored"), _("1 file restored"), _("%u files restored"), Restored,
                     true);
  return SafeFormat(_("%u of %u files restored"), {Restored, Total});
}

// A suffix with "#" stands for numbered copies: "bak#" gives the mask "*.bak*". What follows the
// "#" is dropped. A suffix without "#" is taken as a complete mask.
std::string SecCopyMask(const std::string& Suffix) {
  const size_t Hash = Suffix.find('#');
  if (Hash == std::string::npos) return Suffix;
  return "*." + Suffix.substr(0, Hash) + "*";
}

// The first second after the given day in local time, so callers compare with ">=" to leave a file
// out and the day itself still counts. Day numbers have 25569 at 1970-01-01: for 25569 the sum is
// 25569 - 25569 + 1 = 1, which is 1970-01-02, 00:00.
int64_t DayEndUnix(int Day) {
  int Y = 0, M = 0, D = 0;
  CivilFromDays(static_cast<int64_t>(Day) - 25569 + 1, Y, M, D);
  struct tm Tm {};
  Tm.tm_year = Y - 1900;
  Tm.tm_mon = M - 1;
  Tm.tm_mday = D;
  // -1 lets mktime find out whether summer time holds on that day. A fixed 0 would put the limit
  // an hour off for days in summer time.
  Tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&Tm));
}

// The day by the user's clock, not by UTC, in the same numbering as DayEndUnix takes:
// DayEndUnix(Today()) is the coming local midnight.
int Today() {
  const time_t Now = time(nullptr);
  struct tm Tm {};
  localtime_r(&Now, &Tm);
  return static_cast<int>(DaysFromCivil(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday) + 25569);
}

std::string FilterDisplayText(const TTextFilter& Filter) {
  switch (Filter.Mode()) {
    case fmInclude:
      return SafeFormat(_("only %s"), {Filter.GetFilter()});
    case fmExclude:
      return SafeFormat(_("all except %s"), {Filter.GetFilter()});
    default:
      return _("All files");
  }
}

TRestoreTool::TRestoreTool(IRestoreToolHost& AHost) : Host(AHost) {}

TRestoreTool::~TRestoreTool() = default;

// Either kind of cancel request counts. The loops ask between files and folders; a file under way
// is ended through the worker or the zip reader.
bool TRestoreTool::Stopped() const {
  return Requests.CancelRequested() != TRunRequests::crNone;
}

// The request is set before the reader is cancelled, so that a loop coming back from the
// broken-off entry already finds Stopped() true and does not begin the next one. The lock keeps
// the reader from being taken out of FCurrentZip while it is cancelled.
void TRestoreTool::Stop() {
  Requests.RequestCancel(false);
  std::lock_guard<std::mutex> Lock(FZipLock);
  if (FCurrentZip) FCurrentZip->Cancel();
}

// The tool does not own the reader. The restore modes set nullptr here before their unique_ptr
// frees it, so that Stop cannot reach a reader that is gone.
void TRestoreTool::SetCurrentZip(TZipRead* Zip) {
  std::lock_guard<std::mutex> Lock(FZipLock);
  FCurrentZip = Zip;
}

// --- Per file -----------------------------------------------------------

bool TRestoreTool::MayOverwrite(const std::string& Dest, int64_t SourceTime) {
  // Decides by the overwrite option whether Dest may be written. It also changes the disk: a
  // write-protected file that is to be replaced gets its write bit here, so call this just before
  // the write and not as a mere question. With neither owNever nor owOlder set, the answer is yes.
  TFsStat St;
  const bool Exists = FsStat(Dest, true, St) == 0;
  bool Result = true;
  if (Options.Overwrite == owNever) {
    Result = !Exists;
  } else if (Options.Overwrite == owOlder && Exists) {
    // Seconds by which the source is newer, negative when it is older. It must be more than
    // DeltaTime, which allows for file systems that keep times coarsely: with DeltaTime 2, a
    // source 2 seconds newer leaves the file alone and one 3 seconds newer replaces it.
    const int64_t D = static_cast<int32_t>(SourceTime - St.Mtime.Sec);
    Result = D > Options.DeltaTime;
    // A difference of about one hour is taken as a clock change, not as a newer file. With
    // DeltaTime 2, D = 3601 is 1 away from 3600 and the file stays; D = 3700 is 100 away and the
    // file is replaced.
    if (Options.DstIgnore) Result = Result && std::llabs(D - 3600) > Options.DeltaTime;
  }
  // Done after the decision, so a file that stays keeps its protection. The other mode bits are
  // carried over, and a folder of that name is left as it is.
  if (Result && Exists && Options.Protected && (St.Mode & S_IWUSR) == 0 && !S_ISDIR(St.Mode))
    FsChmod(Dest, (St.Mode & 07777) | S_IWUSR, false);
  return Result;
}

// Begins work below a new root and forgets what was noted for the one before: the folders made and
// the reason why it could not be written. It must run before TargetPath, OpenDestFolder or
// TargetUnwritable are used, since these work on what it sets.
void TRestoreTool::StartTarget(const std::string& Root) {
  TargetRoot = NoSlash(Root);
  // Taking the slash off "/" can leave nothing, and an empty TargetRoot means elsewhere that no
  // target was started.
  if (TargetRoot.empty()) TargetRoot = "/";
  Target.Reset(TargetRoot);
  MadeDirs.clear();
  Unwritable.clear();
  WriteRoot.Start(TargetRoot);
  // Each folder made on the way is noted twice: in MadeDirs, from which RemoveEmptyMadeDirs later
  // takes its candidates, and in WriteRoot, which TargetUnwritable asks.
  Target.OnMade = [this](const std::string& Path) {
    MadeDirs.insert(Path);
    WriteRoot.Made(Path);
  };
}

// Called after a failure to tell one bad file from a target that takes no files at all. In the
// second case the reason is logged and counted once, and the text left in Unwritable ends the
// loops; without that, a full or read-only disk would bring the same error for each remaining
// file.
bool TRestoreTool::TargetUnwritable(const std::string& DestFile, int Code) {
  if (!Unwritable.empty()) return true;
  int Err = WriteRoot.Block(ExtractFileDir(DestFile));
  // A full disk still takes a new file without data: the write's own
  // answer tells.
  if (Err == 0 && Code > 0 && !WriteRoot.Path().empty() &&
      ErrorKind(static_cast<uint32_t>(Code)) == ekDiskSpace)
    Err = ENOSPC;
  if (Err == 0) return false;
  Unwritable = SafeFormat(_("The target \"%s\" cannot be written: %s"),
                          {TargetRoot, SystemErrorText(SysErrorFromErrno(Err))});
  LogList.push_back("  *** " + Unwritable);
  ErrorList.push_back(Unwritable);
  ++Errors;
  return true;
}

// The root "/" already ends in its slash. Joining it like other roots would give "//name".
std::string TRestoreTool::TargetPath(const std::string& Rel) const {
  return TargetRoot == "/" ? "/" + Rel : TargetRoot + "/" + Rel;
}

// Opens the folder that Dest lies in and gives its handle in Dir, so that the writer works in the
// very folder that was checked. On failure Sys holds the reason in words and the code is above 0,
// which the callers treat as an error. Callers borrow the handle and do not close it.
uint32_t TRestoreTool::OpenDestFolder(const std::string& Dest, const TDirHandle*& Dir,
                                      std::string& Sys) {
  std::string Rel;
  const std::string Folder = ExtractFileDir(Dest);
  if (!Target.Relative(Folder, Rel) || !IsSafeRestoreName(Rel.empty() ? "x" : Rel + "/x", true)) {
    Sys = _("The path leads outside the target folder");
    return kRefused;
  }
  std::string Name;
  // Missing folders are made on the way, which reaches the OnMade hook of StartTarget. On failure
  // Name is the part of the path that stopped it, and the messages below show it.
  const uint32_t Err = Target.Open(Rel, true, Dir, Name);
  if (Err == 0) return 0;
  if (Err == kTargetLink) {
    Sys = SafeFormat(_("\"%s\" is a symbolic link: the path leads outside the target folder"), {Name});
    return kRefused;
  }
  if (Err == kTargetOthers) {
    Sys = OthersFolderText(Name, Target.RefusedOwner());
    return kRefused;
  }
  Sys = SafeFormat(_("Could not create directory \"%s\""), {Name});
  return 23 | 0x100;
}

// Sets what the forms have in common, runs the thread to its end and only then reads its code.
int TRestoreTool::RunWorker(TCopyThread& Worker) {
  Worker.SetCopyCreationTime(Options.CreationTime);
  Worker.SetResetArchiveBit(Options.ArchiveBit);
  // The question of overwriting was settled by MayOverwrite, or left out on purpose, before a
  // worker is built. The worker must not refuse the file a second time.
  Worker.SetOverwrite(true);
  // A negative count announces the size, later counts are the bytes done: -2000 and then 500 shows
  // 25 percent. The size is kept between the calls, and as long as none is known no percentage is
  // worked out, so there is no division by zero.
  Worker.SetOnProgress([this](TFileAction, int64_t Count, bool) {
    static thread_local int64_t Size = 0;
    if (Count < 0) {
      Size = -Count;
      Host.ShowPercent(0);
    } else if (Size > 0) {
      Host.ShowPercent(PercentOf(Count, Size));
    }
  });
  RunWorkerToEnd(Worker, Requests, true);
  return static_cast<int>(Worker.ErrorCode());
}

// The thread for the form of Info into Dest, asking for the password as
// the restore loops do; 0 or the code, FinalDest the name written.
int TRestoreTool::RunFileWorker(const TFileCopyInfo& Info, const std::string& SourcePath,
                                const std::string& Dest, bool WithSkip, std::string& FinalDest) {
  // The prompt is a variable because it changes to the "invalid" text after a failed try.
  // Encrypted and Compressed are copies of the flags in Info, as an empty password changes them
  // for this file alone.
  std::string Prompt = _("To restore encrypted file:\r\n%s\r\nrequires a password!");
  bool Encrypted = Info.Encrypted;
  bool Compressed = Info.Compressed;
  FinalDest = Dest;
  for (;;) {
    // CryptPwd outlives the file: once given, the password serves the files that follow without a
    // question, until one of them refuses it or the run ends and clears it.
    if (Encrypted && CryptPwd.empty()) {
      std::string Given;
      const TPwdAnswer Answer =
          Host.AskPassword(SafeFormat(Prompt, {ShortenPath(SourcePath, 50)}), WithSkip, Given);
      if (Answer == TPwdAnswer::paCancel) return kResultCancelled;
      if (Answer == TPwdAnswer::paSkip) return kResultSkipped;
      if (Given.empty()) {
        // No password: the copy comes back as it is stored, under its
        // stored extension.
        if (Compressed) {
          FinalDest = Dest + (Info.ZipCompressed ? ".zip" : ".gze");
        } else {
          FinalDest = Dest + ".enc";
        }
        // Both flags must go. The file then takes the TDecryptThread branch with no Crypt, which
        // brings the stored bytes over; with Compressed still set, encrypted data would go to an
        // unpacker. "a.txt" from an encrypted gzip copy so becomes "a.txt.gze".
        Encrypted = false;
        Compressed = false;
      }
      CryptPwd = Given;
    }
    // Opened on each turn of the loop, since FinalDest may just have got another extension. The
    // reason in Sys is logged here because the caller gets the code alone.
    const TDirHandle* Dir = nullptr;
    std::string Sys;
    if (const uint32_t Code = OpenDestFolder(FinalDest, Dir, Sys); Code != 0) {
      LogList.push_back("  *** " + CopyErrorText(Code, SourcePath, FinalDest) + ": " + Sys);
      return static_cast<int>(Code);
    }
    TEncryption* Crypt = nullptr;
    if (Encrypted) {
      // One decryption object is kept for as long as the password stays the same, and built anew
      // when it changes. Crypt only borrows it, so it has to outlive the worker.
      if (!Decryption || DecryptionPwd != CryptPwd) {
        Decryption = std::make_unique<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd), kBlock);
        DecryptionPwd = CryptPwd;
      }
      Crypt = Decryption.get();
    }
    std::unique_ptr<TCopyThread> Worker;
    if (Compressed && Info.ZipCompressed)
      Worker = std::make_unique<TUnZipThread>(SourcePath, FinalDest, Crypt, true, kBlock);
    else if (Compressed)
      Worker = std::make_unique<TGUnZipThread>(SourcePath, FinalDest, Crypt, true, kBlock);
    else
      Worker = std::make_unique<TDecryptThread>(SourcePath, FinalDest, Crypt, true, kBlock);
    Worker->SetDestFolder(Dir->Get());
    Worker->SetCopyPermissions(true);
    // Only copies stored without compression have this set; for both unpacking threads it is off.
    Worker->SetCopyAltStreams(!Compressed);
    const int Code = RunWorker(*Worker);
    // Anything but a wrong password ends the loop, success included. A file not taken as encrypted
    // returns even that code, since asking for a password could not help it.
    if ((Code & 0xFF) != kWrongPassword || !Encrypted) return Code;
    // Emptying the password is what makes the next turn ask again; if it stayed, the loop would
    // try the same one for ever.
    CryptPwd.clear();
    Prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
  }
}

// Counts as one error per run, however many such copies there are: a folder with 500 of them adds
// one line to the list. The callers go on and restore the copy as the file it is. Each mode resets
// OtherKeyNoted at its start.
void TRestoreTool::NoteOtherKeyCopy(const std::string& Copy) {
  if (OtherKeyNoted) return;
  OtherKeyNoted = true;
  ++Errors;
  ErrorList.push_back(OtherKeyCopyText(Copy));
}

// Finds out from extension and content in which form Source is stored, takes the extension of that
// form off the name and hands the file to RunFileWorker. SkipCheck leaves out the overwrite rule,
// and with it the lifting of write protection. DestFile returns the name in the target, which can
// differ from the source's name.
int TRestoreTool::RestoreSingleFile(const std::string& Source, const std::string& DestFolder,
                                    bool SkipCheck, std::string& DestFile, bool WithSkip) {
  TFsStat St;
  // A chosen file that is gone (or is no file) is an error of its own, as
  // a missing archive entry is.
  if (FsStat(Source, true, St) != 0 || !S_ISREG(St.Mode)) return 14;
  TFileCopyInfo Info;
  std::string Name = ExtractFileName(Source);
  // Set once the content has settled what the file is, so that the tests further down do not judge
  // it again by its name. A user's own "notes.gz" is settled as a plain file and keeps its name.
  bool Decided = false;
  if (Options.UnpackGz && (EndsWithText(Name, ".gz") || EndsWithText(Name, ".gze"))) {
    // Only the program's own copy is unpacked; a user's gzip file is a file.
    TGzFileInfo Gz;
    std::string Why;
    switch (ClassifyGzCopy(Source, Gz, Why)) {
      case TGzCopyKind::Packed:
        Name = GzRestoredName(Name);
        Info.Compressed = true;
        Info.Encrypted = Gz.Encrypted;
        Decided = true;
        break;
      case TGzCopyKind::UsersFile:
        Decided = true;
        break;
      case TGzCopyKind::OtherKey:
        NoteOtherKeyCopy(Source);
        Decided = true;
        break;
      case TGzCopyKind::Damaged:
        return static_cast<int>(kGzErrCorrupt);
      case TGzCopyKind::Unreadable:
        return static_cast<int>(kGzErrRead);
    }
  }
  if (!Decided && Options.UnpackZip && EndsWithText(Name, ".zip")) {
    TGzFileInfo Zi;
    if (GetZipFileInfo(Source, Zi) == 0) {
      // The copy's own name without ".zip", as for a gzip copy: a security
      // copy comes back under its own name, not the one its entry stores.
      const std::string Stored = ExtractFileName(Zi.Filename);
      // The name inside the archive comes from the copy and may hold anything. It is tested even
      // when the copy's own name is used, and before Name can fall back to it.
      if (!IsSafeRestoreName(Stored, false)) return static_cast<int>(kRefused);
      Name = StripExt(Name, ".zip");
      // A copy called just ".zip" has no name left without its extension, so the name stored in
      // its entry is used.
      if (Name.empty()) Name = Stored;
      Info.Compressed = Info.ZipCompressed = true;
      Info.Encrypted = Zi.Encrypted;
      Decided = true;
    } else if (const std::string Damage =
                   ZipCopyDamage(Source, St.Size, AddPathDelimiter(DestFolder));
               !Damage.empty()) {
      // Never restored as the ".zip" file it is, never counted.
      ErrorList.push_back(Damage);
      return static_cast<int>(kGzErrCorrupt);
    }
  }
  // Here the extension alone decides; unlike the gzip and zip forms, no header is read. The
  // worker's wrong-password code is what makes the user be asked again.
  if (!Decided && Options.UnpackEnc && EndsWithText(Name, ".enc")) {
    Info.Encrypted = true;
    Name = StripExt(Name, ".enc");
  }
  // The target is started anew only when the folder changes, so that a run over many files keeps
  // its list of made folders and its note of an unwritable target.
  if (TargetRoot.empty() || NoSlash(DestFolder) != TargetRoot) StartTarget(DestFolder);
  // Set ahead of the refusals below, so that the caller can name the file in its messages. After
  // the worker it becomes the name really written, which may carry ".gze", ".zip" or ".enc" when
  // no password was given.
  DestFile = AddPathDelimiter(DestFolder) + Name;
  if (!SkipCheck && !MayOverwrite(DestFile, St.Mtime.Sec)) return kResultNotOverwritten;
  std::string Final;
  const int Code = RunFileWorker(Info, Source, DestFile, WithSkip, Final);
  DestFile = Final;
  return Code;
}

// The counterpart of RunFileWorker for an entry of an open archive, with the same password loop.
// An empty answer is passed on as the password here; there is no fallback to a copy of the stored
// bytes.
int TRestoreTool::ExtractZipEntry(TZipRead& Zip, int Index, const std::string& Name,
                                  bool SkipCheck, const std::string& DestFile, bool WithSkip) {
  const TZipDirEntry Entry = Zip.Directory()[static_cast<size_t>(Index)];
  if (!SkipCheck && !MayOverwrite(DestFile, DosTimeToUnix(static_cast<int32_t>(Entry.Header->TimeStamp))))
    return kResultNotOverwritten;
  // Bit 0 of the general purpose flag marks an encrypted entry in the zip format.
  const bool Encrypted = (Entry.Header->GpFlag & 1) != 0;
  std::string Prompt = _("To restore encrypted file:\r\n%s\r\nrequires a password!");
  for (;;) {
    if (Encrypted && CryptPwd.empty()) {
      std::string Given;
      const TPwdAnswer Answer =
          Host.AskPassword(SafeFormat(Prompt, {ShortenPath(Name, 50)}), WithSkip, Given);
      if (Answer == TPwdAnswer::paCancel) return kResultCancelled;
      if (Answer == TPwdAnswer::paSkip) return kResultSkipped;
      CryptPwd = Given;
      Zip.InitEncryption(CryptPwd, Entry.Header->EncMode);
    } else if (Encrypted) {
      // The password may be known from an earlier entry, but the reader is still set up anew for
      // this one, because the mode belongs to the entry and not to the archive.
      Zip.InitEncryption(CryptPwd, Entry.Header->EncMode);
    }
    const TDirHandle* Dir = nullptr;
    std::string Sys;
    if (const uint32_t Code = OpenDestFolder(DestFile, Dir, Sys); Code != 0) return static_cast<int>(Code);
    int Code = 0;
    try {
      // The reader reports failure by exception. It is turned into a code here, so that the
      // callers treat zip entries and single files alike.
      Zip.ExtractToFile(Index, DestFile, Options.ArchiveBit, Dir->Get());
    } catch (const EZipError& E) {
      Code = static_cast<int>(E.ZipError);
      // Only the time or the mode could not be set: the file is in place.
      if ((Code & 0x200) != 0) Code = 0;
    }
    if ((Code & 0xFF) != kWrongPassword || !Encrypted) return Code;
    CryptPwd.clear();
    Prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
  }
}

// --- Log and summaries --------------------------------------------------

void TRestoreTool::StartLog() {
  LogList.clear();
  LogList.push_back(std::string("ZvRestore") + BitnessText() + " (" +
                    GetAppVersionText(4, "0.0.0.0") + ")");
  LogList.push_back("  ==> " + std::string(_("Start: ")) +
                    FormatDateTime("yyyy-mm-dd hh:nn:ss", FileTimeToLocalDateTimeDef(CurrentFileTime())));
}

// The lines are joined first and written in one go, so that a failed write does not leave half a
// log under LogName.
bool TRestoreTool::SaveLog(const std::string& LogName) const {
  std::string Text;
  for (const std::string& Line : LogList) Text += Line + "\n";
  return WriteFileAtomically(LogName, Text) == 0;
}

// Adds two lines, the second indented as the detail of the first. It does not count: the caller
// raises Errors itself, unlike with NoteOtherKeyCopy and TargetUnwritable, which do both.
void TRestoreTool::AddError(const std::string& Head, const std::string& Name,
                            const std::string& Text) {
  ErrorList.push_back(Head + Name);
  ErrorList.push_back("   " + Text);
}

void TRestoreTool::ShowRestoredCount(int ARestored, int Total) {
  Host.ShowCount(RestoredCountText(ARestored, Total));
}

void TRestoreTool::SyncTarget() {
  // The restored files are not synced one by one (but those that replaced
  // a file): they reach the medium here, before the tool reports.
  if (Restored == 0 || TargetRoot.empty()) return;
  // The modes call SyncTarget before they choose their closing message, since a failure here
  // raises Errors and must turn a report of success into one with errors. Restored stays as it
  // was.
  const uint32_t Err = FsSyncFileSystem(TargetRoot);
  if (Err == 0) return;
  ++Errors;
  const std::string Text =
      SafeFormat(_("The restored files could not be written to the medium: \"%s\""), {TargetRoot}) +
      " - " + SystemErrorText(Err);
  LogList.push_back("  *** " + Text);
  ErrorList.push_back(Text);
}

// Without errors a short message is enough; with errors the list gathered in ErrorList is shown
// below the counts. SizeText is used for a schedule without errors only.
void TRestoreTool::Summary(bool Schedule, int Total, const std::string& SizeText) {
  if (Errors == 0) {
    if (Schedule)
      Host.ShowInfo(SafeFormat(_("%u of %u files restored (%s)"), {Restored, Total, SizeText}));
    else if (Total < 0)
      Host.ShowInfo(CountText(_("No files copied"), _("1 file copied"), _("%u files copied"), Restored, true));
    else
      Host.ShowInfo(SafeFormat(_("%u of %u files restored"), {Restored, Total}));
    return;
  }
  const std::string Head = Schedule ? SafeFormat(_("%u of %u files restored"), {Restored, Total})
                                    : SafeFormat(_("%u files copied"), {Restored});
  Host.ShowDetails(Head + " - " + SafeFormat(_("%u errors"), {Errors}), ErrorList);
}

// --- The directory page -------------------------------------------------

bool TRestoreTool::CheckDestination(const std::string& Dest, bool AskNotEmpty) {
  // The folder of a disk that is not there would be one on the disk below.
  if (const std::string Absent = AbsentMediumText(Dest); !Absent.empty()) {
    Host.ShowError(Absent);
    return false;
  }
  if (!IsDirectory(Dest)) {
    // A "no" ends the run without a further message. The callers ask for the destination before
    // they reset their counters, so the figures of the last run stay.
    if (!Host.AskYesNo(_("Destination directory not found - create?"))) return false;
    if (!ForceDirectories(Dest)) {
      Host.ShowError(SafeFormat(_("Could not create directory \"%s\""), {Dest}));
      return false;
    }
    return true;
  }
  // Reached only for a folder that was there before; one just made above is empty and needs no
  // question.
  if (AskNotEmpty && !DirIsEmpty(Dest))
    return Host.AskYesNo(_("Destination directory not empty - start restore anyway?"));
  return true;
}

namespace {

// The file entry of that name: the one spelled exactly so first, since an
// archive made on Linux may hold names that differ only in case; else one
// that matches without case. -1 when there is none.
int FileEntryIndex(const TZipRead& Zip, const std::string& Name) {
  const TZipDirectory& Entries = Zip.Directory();
  int Loose = -1;
  for (size_t I = 0; I < Entries.size(); ++I) {
    const std::string Listed = Entries.Name(I);
    const bool Exact = Listed == Name;
    // Once a loose match is held, only the exact spelling is still of interest. With the entries
    // "A.txt" and "a.txt", asking for "a.txt" notes index 0 as loose and returns 1; asking for
    // "A.TXT" goes through the list and returns 0.
    if (!Exact && (Loose >= 0 || !SameText(Listed, Name))) continue;
    if (Entries[I].Header->IsDir) continue;
    if (Exact) return static_cast<int>(I);
    Loose = static_cast<int>(I);
  }
  return Loose;
}

}  // namespace

// Restores the chosen names of one folder, which may lie inside a zip archive. A failed file is
// noted and the loop goes on; it ends early on a stop request, on a cancelled password prompt, or
// when the target as a whole cannot be written.
void TRestoreTool::RestoreSelectedFiles(const std::string& Folder,
                                        const std::vector<std::string>& Names,
                                        const std::string& Dest) {
  std::string Archive, Inner;
  const bool InZip = SplitZipPath(Folder, Archive, Inner);
  if (!InZip) TrustCopyKeysAbove(Folder);
  if (!InZip && !IsDirectory(Folder)) {
    Host.ShowError(SafeFormat(_("Directory \"%s\" not found!"), {Folder}));
    return;
  }
  if (Names.empty()) {
    Host.ShowError(_("No files selected!"));
    return;
  }
  if (!CheckDestination(Dest, false)) return;
  Restored = Processed = Errors = 0;
  Cancelled = false;
  ErrorList.clear();
  OtherKeyNoted = false;
  StartTarget(Dest);
  const int Total = static_cast<int>(Names.size());
  std::unique_ptr<TZipRead> Zip;
  if (InZip) {
    LogList.push_back(std::string(_("Restore files from zip archive")) + ": " + Archive);
    Zip = OpenZip(Archive, true);
    if (!Zip) return;
  }
  for (const std::string& Item : Names) {
    if (Stopped() || !Unwritable.empty()) break;
    Requests.WaitWhilePaused();
    ++Processed;
    int Code;
    std::string Name, DestFile;
    if (Zip) {
      // The path inside the archive is kept below the destination: with Inner "docs", the item
      // "a.txt" goes to Dest/docs/a.txt. From a plain folder the file goes straight into Dest.
      Name = (Inner.empty() ? "" : Inner + "/") + Item;
      Host.ShowFile(Name);
      LogList.push_back("  ->  " + std::string(_("Restore: ")) + Name + " " + _("to") + " " + Dest);
      const int Index = FileEntryIndex(*Zip, Name);
      DestFile = AddPathDelimiter(Dest) + Name;
      // 14 is also what RestoreSingleFile returns for a file that is gone, so a missing entry is
      // reported in the same way.
      Code = Index < 0 ? 14 : ExtractZipEntry(*Zip, Index, Name, false, DestFile);
    } else {
      Name = AddPathDelimiter(Folder) + Item;
      Host.ShowFile(Name);
      LogList.push_back(std::string(_("Restore: ")) + Name + " " + _("to") + " " + Dest);
      Code = RestoreSingleFile(Name, Dest, false, DestFile);
    }
    if (Code == kResultCancelled) {
      Cancelled = true;
      break;
    }
    if (Code == kResultNotOverwritten) {
      LogList.push_back("   => " + std::string(_("An existing file was not overwritten")));
    } else if (Code == 0) {
      ++Restored;
      ShowRestoredCount(Restored, Total);
    } else if (Code > 0) {
      const std::string Text = CopyErrorText(static_cast<uint32_t>(Code), Name, DestFile);
      LogList.push_back("  *** " + Text);
      // With a single file chosen the user sees the reason at once. For more files that would be
      // one message box after another, so the reasons wait for the summary.
      if (Total < 2) Host.ShowError(Text);
      ++Errors;
      AddError(_("Error restoring file: "), Name, Text);
      // The answer is not needed here. If the target is at fault, Unwritable is now set and the
      // test at the head of the loop ends the run.
      TargetUnwritable(DestFile, static_cast<int>(Code));
    }
  }
  // Must come before Zip goes out of scope: Stop, on another thread, could otherwise cancel a
  // reader that has been freed.
  SetCurrentZip(nullptr);
  SyncTarget();
  // Cancelled means the password prompt was cancelled, and then no summary appears. After Stop it
  // does appear, counted against the files begun and not against those chosen.
  if (!Cancelled) Summary(false, Processed);
  LogList.push_back(SafeFormat(_("%u of %u files restored"), {Restored, Processed}) + " (" +
                    CountText(_("No errors"), _("1 error"), _("%u errors"), Errors, true) + ")");
  CryptPwd.clear();
}

std::string TRestoreTool::SecMask() const { return SecCopyMask(Options.BakSuffix); }

// The files of one folder as candidates, by the unpack boxes and the
// security-copy rule (key: the name to restore).
void TRestoreTool::CollectDir(const std::string& Dir, bool Base,
                              std::vector<std::pair<std::string, TFileCopyInfo>>& Files) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return;
  const std::string Mask = SecMask();
  const int64_t DayLimit = DayEndUnix(Options.BakDate);
  for (const TDirEntry& E : Entries) {
    // Left out are the remains of interrupted writes and, in the top folder alone, the program's
    // own record files. Further down, a file of the same name is treated as the user's.
    if (E.Kind != TDirEntryKind::File || IsLeftoverTempName(E.Name) ||
        (Base && (E.Name == kMountRecordName || E.Name == kCopyKeyRecordName)))
      continue;
    TFsStat St;
    // Looked up without following links, so a link to a file is not collected.
    if (FsStat(AddPathDelimiter(Dir) + E.Name, false, St) != 0 || !S_ISREG(St.Mode)) continue;
    TFileCopyInfo Info;
    Info.Source = E.Name;
    Info.TimeStamp = St.Mtime.Sec;
    Info.Size = St.Size;
    std::string Key = E.Name;
    // Only the program's own copy is unpacked, as in the main program: a
    // user's notes.gz or y.gz.gz is a file.
    TGzCopyKind GzKind = TGzCopyKind::UsersFile;
    if (Options.UnpackGz && (EndsWithText(Key, ".gz") || EndsWithText(Key, ".gze"))) {
      TGzFileInfo Gz;
      std::string Why;
      GzKind = ClassifyGzCopy(AddPathDelimiter(Dir) + E.Name, Gz, Why);
      if (GzKind == TGzCopyKind::Packed) {
        Key = StripExt(Key, EndsWithText(Key, ".gz") ? ".gz" : ".gze");
        Info.Compressed = true;
        Info.Encrypted = Gz.Encrypted;
      } else if (GzKind == TGzCopyKind::OtherKey) {
        Info.OtherKey = true;
      } else if (GzKind != TGzCopyKind::UsersFile) {
        // The damage is only noted here. The preview can still list the file, and RestoreDirTree
        // turns the note into an error when it gets there.
        Info.GzDamage = Why.empty() ? std::string("the medium did not give its bytes") : Why;
      }
    }
    // Taken for a zip copy by name only at this point; RestoreDirTree opens it and takes this back
    // if it is none. The test of Compressed keeps one layer per file: "a.zip.gz" has become
    // "a.zip" above and must come back as that archive, not be unpacked further.
    if (!Info.Compressed && Options.UnpackZip && EndsWithText(Key, ".zip")) {
      Key = StripExt(Key, ".zip");
      Info.Compressed = Info.ZipCompressed = true;
    } else if (!Info.Compressed && Options.UnpackEnc && EndsWithText(Key, ".enc")) {
      Key = StripExt(Key, ".enc");
      Info.Encrypted = true;
    }
    // The filter sees the name the file will have after the restore: "report.doc.gz", once
    // recognised as the program's copy, is matched as "report.doc".
    if (!FileFilter.MatchesFilter(Key)) continue;
    if (Options.BakMode == bmExclude && MatchesFileMask(Mask, Key)) continue;
    // Asks for the state as of the end of BakDate. Later files drop out, and a security copy gives
    // up its suffix, so that it meets the other versions of the file under one key below.
    if (Options.BakMode == bmInclude) {
      if (Info.TimeStamp >= DayLimit) continue;
      if (MatchesFileMask(Mask, Key)) Key = RemoveSecSuffix(Key, Options.BakSuffix);
    }
    auto Same = std::find_if(Files.begin(), Files.end(), [&](const auto& F) { return F.first == Key; });
    // One entry per name to restore. With bmInclude the newest version wins, and of equal times
    // the first one listed stays. In the other modes the first one listed stays whatever its time,
    // for instance when "a.txt" and a packed "a.txt.gz" both lead to "a.txt".
    if (Same == Files.end()) {
      Files.emplace_back(Key, Info);
    } else if (Options.BakMode == bmInclude && Info.TimeStamp > Same->second.TimeStamp) {
      Same->second = Info;
    }
  }
}

// Restores the files of one folder and then goes down into its subfolders, with Rel as the path
// below both Root and Dest. Found grows by the candidates of each folder before they are tried, so
// files that fail or are not overwritten are part of the total.
void TRestoreTool::RestoreDirTree(const std::string& Root, const std::string& Dest,
                                  const std::string& Rel, int& Found) {
  const std::string Dir = Root + (Rel.empty() ? "" : "/" + Rel);
  // A linked folder is not entered. It could lead out of the backup or back into a folder above,
  // and the descent would not end.
  if (IsLink(Dir)) return;
  std::vector<std::pair<std::string, TFileCopyInfo>> Files;
  CollectDir(Dir, Rel.empty(), Files);
  Found += static_cast<int>(Files.size());
  const std::string DestDir = Rel.empty() ? TargetRoot : TargetPath(Rel);
  for (auto& [Key, Info] : Files) {
    if (Stopped() || Cancelled || !Unwritable.empty()) return;
    Requests.WaitWhilePaused();
    const std::string Source = Dir + "/" + Info.Source;
    LogList.push_back(std::string(_("Restore: ")) + (Rel.empty() ? "" : Rel + "/") + Info.Source + " " +
                      _("to") + " " + Dest);
    if (!Info.GzDamage.empty()) {
      ++Errors;
      ErrorList.push_back(_("Error reading gz-header: ") + Source + " (" + Info.GzDamage + ")");
      continue;
    }
    if (Info.OtherKey) NoteOtherKeyCopy(Source);
    // The guess made by name in CollectDir is checked here. Found to be no one-entry copy and not
    // damaged, the file gets its full name back as Key; otherwise a user's archive would arrive
    // without its ".zip".
    if (Info.ZipCompressed) {
      TGzFileInfo Zi;
      if (GetZipFileInfo(Source, Zi) != 0) {
        const std::string Damage = ZipCopyDamage(
            Source, Info.Size, ExtractFilePath(Rel.empty() ? TargetPath(Info.Source)
                                                           : DestDir + "/" + Info.Source));
        if (!Damage.empty()) {
          ++Errors;
          ErrorList.push_back(Damage);
          continue;
        }
        // Not a one-entry copy: the archive itself is what was backed up.
        Info.Compressed = Info.ZipCompressed = false;
        Key = Info.Source;
      } else {
        Info.Encrypted = Zi.Encrypted;
      }
    }
    const std::string DestFile = Rel.empty() ? TargetPath(Key) : DestDir + "/" + Key;
    if (!MayOverwrite(DestFile, Info.TimeStamp)) {
      LogList.push_back("   => " + std::string(_("An existing file was not overwritten")));
      continue;
    }
    Host.ShowFile(DestFile);
    std::string Final;
    const int Code = RunFileWorker(Info, Source, DestFile, true, Final);
    if (Code == kResultCancelled) {
      Cancelled = true;
      return;
    }
    if (Code == kResultSkipped) continue;
    if (Code == 0) {
      ++Restored;
      ShowRestoredCount(Restored, 0);
      continue;
    }
    ++Errors;
    AddError(_("Error restoring file: "), Source, CopyErrorText(static_cast<uint32_t>(Code), Source, DestFile));
    TargetUnwritable(DestFile, static_cast<int>(Code));
  }
  if (!Options.SubDirs || Stopped() || Cancelled || !Unwritable.empty()) return;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return;
  for (const TDirEntry& E : Entries) {
    if (E.Kind != TDirEntryKind::Dir) continue;
    const std::string SubRel = Rel.empty() ? E.Name : Rel + "/" + E.Name;
    const TDirHandle* Handle = nullptr;
    std::string Sys;
    // The added "/x" is there because OpenDestFolder opens the folder of a path. This makes the
    // folder in the target even when nothing will be put in it; RemoveEmptyMadeDirs takes such
    // folders away again unless they are wanted.
    if (const uint32_t Code = OpenDestFolder(TargetPath(SubRel + "/x"), Handle, Sys); Code != 0) {
      ++Errors;
      AddError(_("Error restoring directory: "), SubRel, CopyErrorText(Code, SubRel, "") + ": " + Sys);
      if (TargetUnwritable(TargetPath(SubRel + "/x"))) return;
      // Without its folder in the target nothing below it could be restored, so the whole branch
      // is skipped and counted as one error.
      continue;
    }
    RestoreDirTree(Root, Dest, SubRel, Found);
    if (Stopped() || Cancelled || !Unwritable.empty()) return;
    // The folder takes the time of its backup folder.
    TFsStat St;
    // Set after the descent, because each file written into the folder would change its time
    // again. The handle is asked for anew, as the descent opened other folders through Target in
    // the meantime.
    if (FsStat(Root + "/" + SubRel, true, St) == 0 &&
        Target.Open(SubRel, false, Handle, Sys) == 0 &&
        FsSetTimesFd(Handle->Get(), nullptr, &St.Mtime) != 0) {
      ++Errors;
      AddError(_("Error restoring directory: "), SubRel, CopyErrorText(15 | 0x100, SubRel, ""));
    }
  }
}

// Goes once through the entries of the archive, whose names hold their full path, instead of
// descending folder by folder. An archive that cannot be opened counts as one error, so that the
// summary does not report success.
void TRestoreTool::RestoreZipSubTree(const std::string& Archive, const std::string& SubPath,
                                     int& Found) {
  LogList.push_back(std::string(_("Restore files from zip archive")) + ": " + Archive);
  std::unique_ptr<TZipRead> Zip = OpenZip(Archive, true);
  if (!Zip) {
    ++Errors;
    return;
  }
  const TZipDirectory& Entries = Zip->Directory();
  // The slash belongs to the prefix: "docs/" takes "docs/a.txt" but not "docs2/a.txt".
  const std::string Prefix = SubPath.empty() ? "" : SubPath + "/";
  for (size_t I = 0; I < Entries.size() && !Stopped() && !Cancelled && Unwritable.empty(); ++I) {
    const TZipDirEntry Entry = Entries[I];
    if (Entry.Header->IsDir) continue;
    if (!Prefix.empty() && !SameText(Entry.Name.substr(0, Prefix.size()), Prefix)) continue;
    if (!FileFilter.MatchesFilter(ExtractFileName(Entry.Name))) continue;
    Requests.WaitWhilePaused();
    // Counted after the folder and filter tests, so the total holds just the entries that were
    // meant to be restored.
    ++Found;
    Host.ShowFile(Entry.Name);
    LogList.push_back("  ->  " + std::string(_("Restore: ")) + Entry.Name + " " + _("to") + " " + TargetRoot);
    // The entry keeps its full path, the chosen subfolder included: "docs/a.txt" lands in docs
    // below the target. OpenDestFolder refuses a path that would lead out.
    const std::string DestFile = TargetPath(Entry.Name);
    const int Code = ExtractZipEntry(*Zip, static_cast<int>(I), Entry.Name, false, DestFile, true);
    if (Code == kResultCancelled) {
      Cancelled = true;
      break;
    }
    if (Code == kResultNotOverwritten) {
      LogList.push_back("   => " + std::string(_("An existing file was not overwritten")));
    } else if (Code == 0) {
      ++Restored;
      ShowRestoredCount(Restored, 0);
    } else if (Code > 0) {
      const std::string Text = CopyErrorText(static_cast<uint32_t>(Code), Entry.Name, DestFile);
      LogList.push_back("  *** " + Text);
      ++Errors;
      AddError(_("Error restoring file: "), Archive + ":" + Entry.Name, Text);
      TargetUnwritable(DestFile, static_cast<int>(Code));
    }
  }
  SetCurrentZip(nullptr);
}

void TRestoreTool::RemoveEmptyMadeDirs() {
  // Only folders this restore made: a folder that was there before stays,
  // empty or not, and so does whatever is mounted on one. The deepest
  // first, so that a folder emptied of its own made folders goes too.
  std::vector<std::string> Made(MadeDirs.begin(), MadeDirs.end());
  // The path of a folder is longer than that of the folder it lies in, so sorting by length puts
  // children before their parents.
  std::sort(Made.begin(), Made.end(),
            [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
  for (const std::string& Dir : Made) {
    if (Stopped()) return;
    TFsStat St, Parent;
    if (FsStat(Dir, false, St) != 0 || !S_ISDIR(St.Mode)) continue;
    // A different device number than the parent's means that something is mounted on this folder.
    if (FsStat(ExtractFileDir(Dir), false, Parent) != 0 || Parent.Dev != St.Dev) continue;
    Host.ShowFile(_("Delete empty directories"));
    // A folder that holds anything is refused here, and stays.
    (void)rmdir(Dir.c_str());
  }
}

// Restores a folder, or a folder inside a zip archive, with what lies below it. The order at the
// end matters: empty folders go first, then the files are synced, and only then is the result
// reported, as the sync can still add an error.
void TRestoreTool::RestoreWholeDirectory(const std::string& Folder, const std::string& Dest) {
  std::string Archive, Sub;
  const bool InZip = SplitZipPath(Folder, Archive, Sub);
  if (!InZip) TrustCopyKeysAbove(Folder);
  if (!InZip && !IsDirectory(Folder)) {
    Host.ShowError(SafeFormat(_("Directory \"%s\" not found!"), {Folder}));
    return;
  }
  // Must be asked before CheckDestination, which may create the folder. It is put into MadeDirs
  // only after StartTarget, which clears that list; so a destination made for this run is removed
  // again if nothing was restored into it.
  const bool DestMade = !IsDirectory(Dest);
  if (!CheckDestination(Dest, true)) return;
  Restored = Processed = Errors = 0;
  Cancelled = false;
  ErrorList.clear();
  OtherKeyNoted = false;
  StartTarget(Dest);
  if (DestMade) MadeDirs.insert(TargetRoot);
  int Found = 0;
  if (InZip)
    RestoreZipSubTree(Archive, Sub, Found);
  else
    RestoreDirTree(NoSlash(Folder), Dest, "", Found);
  if (!Options.EmptyDirs && !Cancelled) RemoveEmptyMadeDirs();
  Processed = Found;
  SyncTarget();
  if (!Cancelled) Summary(false, Found);
  LogList.push_back(SafeFormat(_("%u of %u files restored"), {Restored, Found}) + " (" +
                    CountText(_("No errors"), _("1 error"), _("%u errors"), Errors, true) + ")");
  CryptPwd.clear();
}

// Lists what RestoreWholeDirectory would take, through the same CollectDir, filter and prefix
// tests, without writing anything. Copies in a folder are listed with their stored size, zip
// entries with their unpacked size. False means that the source could not be opened and Text was
// not set.
bool TRestoreTool::PreviewWholeDirectory(const std::string& Folder, std::vector<std::string>& Lines,
                                         std::string& Text) {
  Lines.clear();
  TrustCopyKeysAbove(Folder);
  int Count = 0;
  int64_t Size = 0;
  std::string Archive, Sub;
  if (SplitZipPath(Folder, Archive, Sub)) {
    std::unique_ptr<TZipRead> Zip = OpenZip(Archive, true);
    if (!Zip) return false;
    const std::string Prefix = Sub.empty() ? "" : Sub + "/";
    for (const TZipDirEntry& E : Zip->Directory()) {
      if (!Prefix.empty() && !SameText(E.Name.substr(0, Prefix.size()), Prefix)) continue;
      if (E.Header->IsDir) {
        Lines.push_back("*./" + E.Name);
        continue;
      }
      if (!FileFilter.MatchesFilter(ExtractFileName(E.Name))) continue;
      Lines.push_back(PreviewLine(ExtractFileName(E.Name), DosTimeToUnix(static_cast<int32_t>(E.Header->TimeStamp)),
                                  E.Header->USize));
      ++Count;
      Size += E.Header->USize;
    }
  } else {
    if (!IsDirectory(Folder)) {
      Host.ShowError(SafeFormat(_("Directory \"%s\" not found!"), {Folder}));
      return false;
    }
    // A std::function, because the lambda has to call itself for the subfolders.
    std::function<void(const std::string&)> Walk = [&](const std::string& Rel) {
      const std::string Dir = NoSlash(Folder) + (Rel.empty() ? "" : "/" + Rel);
      if (IsLink(Dir)) return;
      Lines.push_back("*./" + Rel);
      std::vector<std::pair<std::string, TFileCopyInfo>> Files;
      CollectDir(Dir, Rel.empty(), Files);
      // The newest version comes first, since the date is what the user looks for here. Files of
      // equal time keep the order in which the folder gave them.
      if (Options.BakMode == bmInclude)
        std::stable_sort(Files.begin(), Files.end(), [](const auto& A, const auto& B) {
          return A.second.TimeStamp > B.second.TimeStamp;
        });
      for (const auto& [Key, Info] : Files) {
        Lines.push_back(PreviewLine(Key, Info.TimeStamp, Info.Size));
        ++Count;
        Size += Info.Size;
      }
      if (!Options.SubDirs) return;
      std::vector<TDirEntry> Entries;
      if (DirReadEntries(Dir, Entries) != 0) return;
      for (const TDirEntry& E : Entries)
        if (E.Kind == TDirEntryKind::Dir) Walk(Rel.empty() ? E.Name : Rel + "/" + E.Name);
    };
    Walk("");
  }
  Text = FilesTotalText(Count, Size);
  // The day shown is itself included: DayEndUnix puts the limit at the midnight after it.
  if (Options.BakMode == bmInclude)
    Text += " (\xE2\x89\xA4 " + FormatDateTime("yyyy-mm-dd", Options.BakDate) + ")";
  return true;
}

// --- Files from a schedule ----------------------------------------------

void TRestoreTool::ScanScheduleFolder(const std::string& Folder, bool Base,
                                      const std::string& Rel, int64_t Cutoff,
                                      std::vector<std::pair<std::string, TFileCopyInfo>>& List) {
  // Gathers the files of one run into the List that all runs share. Key is the path inside the
  // run, so "docs/a.txt" from two runs is one file, and the newer version replaces the older; of
  // equal times the one scanned first stays.
  const std::string Dir = Folder + (Rel.empty() ? "" : "/" + Rel);
  if (IsLink(Dir) || Stopped()) return;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return;
  for (const TDirEntry& E : Entries) {
    if (E.Kind != TDirEntryKind::File || IsLeftoverTempName(E.Name) ||
        (Base && Rel.empty() &&
         (E.Name == kMountRecordName || E.Name == kCopyKeyRecordName)))
      continue;
    // The filter sees the stored name here, with ".gz" or ".zip" still on it, because the form of
    // a copy is looked at only when it is restored.
    if (!FileFilter.MatchesFilter(E.Name)) continue;
    TFsStat St;
    if (FsStat(Dir + "/" + E.Name, false, St) != 0 || !S_ISREG(St.Mode)) continue;
    if (St.Mtime.Sec >= Cutoff) continue;
    const std::string Key = Rel.empty() ? E.Name : Rel + "/" + E.Name;
    TFileCopyInfo Info;
    Info.Source = Dir + "/" + E.Name;
    Info.TimeStamp = St.Mtime.Sec;
    Info.Size = St.Size;
    auto Same = std::find_if(List.begin(), List.end(), [&](const auto& F) { return F.first == Key; });
    if (Same == List.end())
      List.emplace_back(Key, Info);
    else if (Info.TimeStamp > Same->second.TimeStamp)
      Same->second = Info;
  }
  for (const TDirEntry& E : Entries)
    if (E.Kind == TDirEntryKind::Dir) ScanScheduleFolder(Folder, Base, Rel.empty() ? E.Name : Rel + "/" + E.Name, Cutoff, List);
}

// Puts together the state of a date from the run folders below Folder: scan the runs, keep the
// newest version of each file up to that date, then list them for Preview or restore them. Lines
// and Text may be null and are filled for a preview only.
void TRestoreTool::RestoreFromSchedule(const std::string& Folder, const std::string& Dest,
                                       const TScheduleOptions& Schedule, bool Preview,
                                       std::vector<std::string>* Lines, std::string* Text) {
  std::string Archive, Sub;
  if (!SplitZipPath(Folder, Archive, Sub)) TrustCopyKeysAbove(Folder);
  if (SplitZipPath(Folder, Archive, Sub)) {
    Host.ShowError(_("Zip archives are not supported to restore files from schedule!"));
    CryptPwd.clear();
    return;
  }
  if (!IsDirectory(Folder)) {
    Host.ShowError(SafeFormat(_("Directory \"%s\" not found!"), {Folder}));
    CryptPwd.clear();
    return;
  }
  ErrorList.clear();
  OtherKeyNoted = false;
  Host.ShowFile(_("Searching for files"));
  const int64_t Cutoff = DayEndUnix(Schedule.RestoreDate);
  std::vector<std::pair<std::string, TFileCopyInfo>> List;
  std::vector<TDirEntry> Runs;
  DirReadEntries(NoSlash(Folder), Runs);
  // Sorted by name, so that the result does not depend on the order in which the file system lists
  // the runs when two versions have the same time.
  std::sort(Runs.begin(), Runs.end(), [](const TDirEntry& A, const TDirEntry& B) { return A.Name < B.Name; });
  const std::string RunMask = Schedule.SubDirMask.empty() ? "*.*" : Schedule.SubDirMask;
  for (const TDirEntry& Run : Runs) {
    if (Run.Kind != TDirEntryKind::Dir || !MatchesFileMask(RunMask, Run.Name)) continue;
    if (Stopped()) return;
    const std::string RunDir = NoSlash(Folder) + "/" + Run.Name;
    // Without a drive the run folder itself is the root of the keys. With one, each matching
    // folder inside the run is, and its name is not part of the key: docs/a.txt below the drive's
    // folder becomes "docs/a.txt".
    if (Schedule.DriveId.empty()) {
      ScanScheduleFolder(RunDir, true, "", Cutoff, List);
      continue;
    }
    std::vector<TDirEntry> Drives;
    DirReadEntries(RunDir, Drives);
    for (const TDirEntry& Drive : Drives)
      if (Drive.Kind == TDirEntryKind::Dir && MatchesFileMask(Schedule.DriveId, Drive.Name))
        ScanScheduleFolder(RunDir + "/" + Drive.Name, false, "", Cutoff, List);
  }
  Host.ShowFile("");
  // The destination is asked about only when there is something to restore; with an empty list the
  // user gets just the message that nothing was found.
  if (!Preview && !List.empty() && !CheckDestination(Dest, true)) return;
  if (List.empty()) {
    Host.ShowError(_("No matching files for Restore found!"));
    CryptPwd.clear();
    return;
  }
  if (Preview) {
    std::vector<std::string> Out;
    // A value that no folder of a key is expected to have. Starting with an empty string would
    // lose the heading of the top folder, whose path is empty.
    std::string LastFolder = "\x01";
    int64_t Size = 0;
    for (const auto& [Key, Info] : List) {
      const std::string KeyDir = ExtractFileDir(Key);
      if (KeyDir != LastFolder) Out.push_back("*./" + KeyDir);
      LastFolder = KeyDir;
      Out.push_back(PreviewLine(ExtractFileName(Key), Info.TimeStamp, Info.Size));
      Size += Info.Size;
    }
    if (Lines) *Lines = Out;
    if (Text) *Text = FilesTotalText(static_cast<int>(List.size()), Size);
    return;
  }
  const int N = static_cast<int>(List.size());
  if (!Host.AskYesNo(std::string(_("Restore files")) + "\r\n" +
                     SafeFormat(_("%s found - start restore?"),
                                {CountText(_("No files"), _("1 file"), _("%u files"), N, true)}))) {
    return;
  }
  StartTarget(Dest);
  Restored = Errors = 0;
  Processed = N;
  Cancelled = false;
  int64_t TotalSize = 0, RestoredSize = 0;
  for (int I = 0; I < N && !Stopped() && Unwritable.empty(); ++I) {
    // A copy of the list entry: the name, the flags and the size are changed below without
    // touching List.
    auto [Key, Info] = List[static_cast<size_t>(I)];
    Host.ShowFile(Key);
    LogList.push_back(std::string(_("Restore: ")) + Key + " " + _("to") + " " + Dest);
    int Code = 0;
    TGzFileInfo Gz;
    std::string Why;
    const TGzCopyKind GzKind =
        Options.UnpackGz && (EndsWithText(Info.Source, ".gz") || EndsWithText(Info.Source, ".gze"))
            ? ClassifyGzCopy(Info.Source, Gz, Why)
            : TGzCopyKind::UsersFile;
    if (GzKind == TGzCopyKind::OtherKey) NoteOtherKeyCopy(Info.Source);
    if (GzKind == TGzCopyKind::Packed) {
      Key = StripExt(Key, EndsWithText(Key, ".gz") ? ".gz" : ".gze");
      Info.Compressed = true;
      Info.Encrypted = Gz.Encrypted;
      // The unpacked size, so that the totals in the closing message tell what arrives in the
      // target and not what the copies take up.
      Info.Size = Gz.USize;
    } else if (GzKind != TGzCopyKind::UsersFile && GzKind != TGzCopyKind::OtherKey) {
      // A copy that cannot be read is named, never restored as a file.
      ++Errors;
      ErrorList.push_back(_("Error reading gz-header: ") + Info.Source + " (" + Why + ")");
      // A code set here keeps the worker from running and leads straight to the report at the end
      // of the loop. The error is counted at this point, which is why the count further down
      // stands inside the branch that ran the worker.
      Code = 8 | 0x100;
    } else if (Options.UnpackZip && EndsWithText(Info.Source, ".zip")) {
      TGzFileInfo Zi;
      const int Kind = GetZipFileInfo(Info.Source, Zi);
      if (Kind == 0) {
        Key = StripExt(Key, ".zip");
        Info.Compressed = Info.ZipCompressed = true;
        Info.Encrypted = Zi.Encrypted;
        Info.Size = Zi.USize;
      } else if (Kind != 1) {
        ++Errors;
        ErrorList.push_back(_("Error reading zip-header: ") + Info.Source);
        Code = 8 | 0x100;
      }
    } else if (Options.UnpackEnc && EndsWithText(Key, ".enc")) {
      Key = StripExt(Key, ".enc");
      Info.Encrypted = true;
      // Never below zero, so a very short file does not lower the total: 10 bytes would give -20
      // and count as 0.
      Info.Size = std::max<int64_t>(0, Info.Size - 30);
    }
    TotalSize += Info.Size;
    const std::string DestFile = TargetPath(Key);
    if (Code == 0) {
      if (!MayOverwrite(DestFile, Info.TimeStamp)) {
        LogList.push_back("   => " + std::string(_("An existing file was not overwritten")));
        continue;
      }
      // Progress by files begun, one less than reached: file 5 of 10 shows 49, and the first one 0
      // instead of -1. 100 appears only after the loop.
      Host.ShowPercent(std::max(0, PercentOf(I, N) - 1));
      std::string Final;
      Code = RunFileWorker(Info, Info.Source, DestFile, true, Final);
      if (Code == kResultCancelled) {
        Cancelled = true;
        break;
      }
      if (Code == kResultSkipped) continue;
      if (Code == 0) {
        ++Restored;
        RestoredSize += Info.Size;
        Host.ShowCount(SafeFormat(_("%u of %u files restored"), {Restored, N}));
        continue;
      }
      ++Errors;
    }
    const std::string ErrText = CopyErrorText(static_cast<uint32_t>(Code), Info.Source, DestFile);
    LogList.push_back("  *** " + ErrText);
    AddError(_("Error restoring file: "), Info.Source, ErrText);
    TargetUnwritable(DestFile, static_cast<int>(Code));
  }
  Host.ShowPercent(100);
  SyncTarget();
  if (!Cancelled) {
    // Without errors the message also gives the restored size out of the total, which differ when
    // files were skipped or not overwritten. With errors Summary shows the list.
    if (Errors == 0)
      Host.ShowInfo(SafeFormat(_("%u of %u files restored (%s of %s)"),
                               {Restored, N, SizeToText(true, RestoredSize), SizeToText(true, TotalSize)}));
    else
      Summary(true, N);
  }
  CryptPwd.clear();
}
