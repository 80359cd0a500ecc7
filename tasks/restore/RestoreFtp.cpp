// The restore run from a backup on an FTP or FTPS server: the scan of the
// remote tree and the downloads through the FTP read worker, which unpacks
// and decrypts as it goes. Only separate files are restored from a server.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/LinkPlaceholder.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "engine/GzFormats.h"
#include "engine/SplitSets.h"
#include "platform/SysErrors.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpRecords.h"
#include "transfer/FtpThreads.h"
#include "transfer/FtpUtils.h"
#include "tasks/restore/RestoreRun.h"
#include "transfer/FtpOwnFiles.h"

namespace {

constexpr uint32_t kWrongPassword = 11;
constexpr uint32_t kUserBreak = 128;
constexpr uint32_t kErrorBit = 0x100;
constexpr uint32_t kRefusedTarget = 33 | kErrorBit;
constexpr uint32_t kNoPassword = 11 | kErrorBit;
constexpr uint32_t kTimestampFailed = 527;

bool HasExt(const std::string& Name, const char* Ext) {
  return SameText(GetFileExtNoDot(Name), Ext);
}

std::string JoinRemote(const std::string& Dir, const std::string& Name) {
  if (Dir.empty() || Dir.back() == '/') return Dir + Name;
  return Dir + "/" + Name;
}

// The listing's time as UTC Unix seconds: the UTC time, else the local one.
int64_t ListedUnixTime(const TFtpFileInfo& Info) {
  if (Info.FModifiedDateGMT >= 0.1) return DateTimeToUnix(Info.FModifiedDateGMT);
  const FILETIME Utc = LocalDateTimeToFileTime(Info.FModifiedDate);
  return Utc == 0 ? 0 : FileTimeToUnix(Utc);
}

// The listing's time as the scan keeps it (local).
TDateTime ListedLocalTime(const TFtpFileInfo& Info) {
  return FileTimeToLocalDateTimeDef(UnixToFileTime(static_cast<uint32_t>(ListedUnixTime(Info))));
}

// How often a folder is looked at again after its downloads: a set still
// changing at the last look is given up as not one backup.
constexpr int kRereadRounds = 3;

// The files a listed name shares its set with, for the messages: "X.*" of
// "X.z01" and "X.zip", the name itself when it has no extension.
std::string SetOf(const std::string& Name) {
  const size_t Dot = Name.find('.', 1);
  return Dot == std::string::npos ? Name : Name.substr(0, Dot) + ".*";
}

// A listed name that would lead out of the target is an error of the run,
// reported with the folder it was listed in.
void RefuseListedName(TFileTransferList& List, const std::string& Name,
                      const std::string& RemoteDir) {
  List.AddError(SafeFormat(_("Name \"%s\" listed in \"%s\" was refused: it leads outside the "
                             "target folder"),
                           {Name, RemoteDir}));
}

// The names the connection left out of the current listing as unsafe.
void RefuseDroppedNames(TExtFtp& Ftp, TFileTransferList& List, const std::string& RemoteDir) {
  for (const std::string& Name : Ftp.RefusedListedNames()) RefuseListedName(List, Name, RemoteDir);
}

// The first bytes of a download, as many as the reader takes (a
// placeholder is a few short lines, a gzip copy tells what it is in its
// header): a server must not fill the memory with a "placeholder" of
// gigabytes. A write beyond them is refused, which stops the download there.
class THeadStream : public TStream {
 public:
  explicit THeadStream(size_t Bound) : MaxSize(Bound) {}

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const size_t Room = MaxSize - Text.size();
    const size_t Taken = std::min(static_cast<size_t>(Count), Room);
    Text.append(static_cast<const char*>(Buffer), Taken);
    if (Taken < static_cast<size_t>(Count)) Full = true;
    return static_cast<int64_t>(Taken);
  }
  // Appends only: the position is the end. A new attempt of the download
  // cuts the stream back with SetSize.
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Text.size()); }
  void SetSize(int64_t NewSize) override {
    Text.resize(std::min(Text.size(), static_cast<size_t>(std::max<int64_t>(NewSize, 0))));
    Full = false;
  }

  const size_t MaxSize;
  std::string Text;
  bool Full = false;  // the download was stopped at MaxSize
};

// Whether the ".zvlink" file Name of the server's current folder is a
// placeholder the program wrote: 1 (Link filled), 0 a user's own file (or
// one too large to be a placeholder), -1 when it cannot be downloaded
// (Error tells why).
int FetchPlaceholder(TExtFtp& Ftp, const std::string& Name, int64_t Size, TLinkPlaceholder& Link,
                     std::string& Error) {
  if (Size > static_cast<int64_t>(kLinkPlaceholderMaxSize)) return 0;
  THeadStream Data(kLinkPlaceholderMaxSize);
  if (Ftp.Fill(Name, Data) != 0) {
    // Stopped on purpose: the stored error is not one to report later.
    if (Data.Full) {
      Ftp.IndyError();
      return 0;
    }
    Error = Ftp.IndyError();
    return -1;
  }
  return ParseLinkPlaceholder(Data.Text, ExtractFileName(Name), Link) ? 1 : 0;
}

// What the ".gz" or ".gze" file Name of Size bytes in the server's current
// folder is, told by its first bytes; Error says why it cannot be read.
TGzCopyKind FetchGzKind(TExtFtp& Ftp, const std::string& Name, int64_t Size, std::string& Error) {
  THeadStream Head(static_cast<size_t>(kGzHeadBytes));
  if (Size > 0 && Ftp.Fill(Name, Head) != 0) {
    if (!Head.Full) {
      Error = Ftp.IndyError();
      return TGzCopyKind::Unreadable;
    }
    // Stopped on purpose: the stored error is not one to report later.
    Ftp.IndyError();
  }
  TGzHeader Header;
  const TGzCopyKind Kind = ClassifyGzHead(Head.Text, Size, Header);
  if (Kind == TGzCopyKind::Damaged)
    Error = Size == 0 ? "the file is empty" : "the gzip header is cut short";
  return Kind;
}

}  // namespace

void TRestoreRun::ScanFtpDirs(TExtFtp& Ftp, TRestoreScanner& Scanner, TFileTransferList& List,
                              const std::string& RemoteDir, const std::string& DestRoot,
                              const std::string& RelDir) {
  if (Stopped()) return;
  std::string DestRel = RelDir;
  if (Task.SecurityCopies) {
    bool Stripped = false;
    DestRel = StripSecCopyDirs(Task.BakSec, Task.SyncSec, RelDir, Stripped);
  }
  const std::string DestFolder = AddPathDelimiter(DestRoot) + DestRel;
  if (!Ftp.ChangeToDir(RemoteDir)) {
    List.AddError(
        SafeFormat(_("Could not change to FTP directory \"%s\""), {RemoteDir}));
    return;
  }
  if (RelDir.empty())
    List.AddItem(RemoteDir, ftRoot, RemoteDir, RemovePathDelimiter(DestRoot), 0, 0);
  else if (ScanCounts.Selected == 0)
    List.AddItem(ShortenPath(RemoteDir, 50), ftSubRoot, RemoteDir, RemovePathDelimiter(DestRoot), 0,
                 0);
  const int DirIndex =
      List.AddItem("./" + RelDir, ftDir, RemoteDir, RemovePathDelimiter(DestFolder), 0, faDirectory,
                   0, 0, 0, false, false, false, true);
  Host.Progress().SetPrompt(RelDir);

  TFileList Files;
  TDirectoryList Dirs;
  if (!Ftp.GetFileList(Files) || !Ftp.GetDirList(Dirs)) {
    List.AddError(
        SafeFormat(_("Could not read FTP directory \"%s\""), {RemoteDir}) +
        ": " + Ftp.IndyError());
    return;
  }
  // A split set or a history a backup was replacing is read whole: what a
  // killed one recorded is finished first, a living one waited for, and
  // what one still holds after the wait is left out (never half of it).
  TFtpSettled Settled;
  if (SettleFtpFolder(Ftp, Files, kSetSettleWaitMs, Settled)) {
    Ftp.SetValidDirectoryListing(false);
    if (!Ftp.GetFileList(Files) || !Ftp.GetDirList(Dirs)) {
      List.AddError(SafeFormat(_("Could not read FTP directory \"%s\""), {RemoteDir}) + ": " +
                    Ftp.IndyError());
      return;
    }
  }
  for (const std::string& Text : Settled.Errors) List.AddError(Text);
  for (const std::string& Record : Settled.Living)
    List.AddError(SafeFormat(_("A backup is replacing files in \"%s\" (\"%s\"): they were left out"),
                             {RemoteDir, Record}));
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  RefuseDroppedNames(Ftp, List, RemoteDir);
  for (int I = 0; I < Files.Count() && !Stopped(); ++I) {
    const std::string& Name = Files.Strings(I);
    const TFtpFileInfo& Info = Files.Objects(I);
    if (!IsSafeListedName(Name)) {
      RefuseListedName(List, Name, RemoteDir);
      continue;
    }
    if (IsControlFileIn(RelDir.empty(), Name) || IsLeftoverTempName(Name) ||
        IsFtpRecordName(Ftp, Info.FFileName) || Busy.count(Info.FFileName))
      continue;
    if (Scanner.IsSecurityCopy(Name)) continue;
    const int64_t Time = ListedUnixTime(Info);
    if (IsLinkFileName(Name)) {
      // Only a placeholder the program wrote stands for a link; any other
      // file of that name is the user's and comes back as a file.
      TLinkPlaceholder Link;
      std::string Error;
      const int Found = FetchPlaceholder(Ftp, Name, Info.FSize, Link, Error);
      if (Found < 0) {
        List.AddError(SafeFormat(_("The link placeholder \"%s\" cannot be read (%s)"),
                                 {JoinRemote(RemoteDir, Name), Error}));
        continue;
      }
      // Who wrote a file on a server cannot be told: an earlier version's
      // form, which carries no proof, is the file it is there.
      if (Found > 0 && !Link.Proven) Scanner.NoteUnprovenPlaceholder(JoinRemote(RemoteDir, Name));
      if (Found > 0 && Link.Proven) {
        const std::string LinkName = PlaceholderLinkName(Name, Link);
        if (Task.AllowJunctions)
          Scanner.AddFound(LinkName, ftLink, Name, DestFolder + LinkName, Time, 0, 0, Info.FSize,
                           Info.FSize, false, false, false);
        continue;
      }
    }
    bool Comp = false, Zip = false, Enc = false;
    std::string Restored = Name;
    const bool GzName = HasExt(Name, "gz") || HasExt(Name, "gze");
    std::string Why;
    TGzCopyKind GzKind = (Task.UnCompress & kUnpackGz) != 0 && GzName
                             ? FetchGzKind(Ftp, Name, Info.FSize, Why)
                             : TGzCopyKind::UsersFile;
    if (GzKind == TGzCopyKind::Damaged && Info.FSize == 0 && IsUsersEmptyGzFile(DestFolder, Name))
      GzKind = TGzCopyKind::UsersFile;
    if (GzKind == TGzCopyKind::OtherKey) Scanner.NoteOtherKeyCopy(JoinRemote(RemoteDir, Name));
    if (GzKind == TGzCopyKind::Damaged || GzKind == TGzCopyKind::Unreadable) {
      // Never a file of the copy's own name, never left out without a word.
      List.AddError(SafeFormat(_("The gzip copy \"%s\" cannot be read"),
                               {JoinRemote(RemoteDir, Name)}) +
                    ": " + Why);
      Scanner.DamagedCopies.push_back(JoinRemote(RemoteDir, Name));
      continue;
    }
    if (GzKind == TGzCopyKind::Packed) {
      // Only a copy the program packed; a user's own gzip file is a file.
      Comp = true;
      Enc = HasExt(Name, "gze");
      Restored = RemoveFileExt(Name);
    } else if ((Task.UnCompress & kUnpackZip) != 0 && HasExt(Name, "zip") && Info.FSize == 0) {
      // What a failing disk leaves of a copy, unless the target shows it is
      // the user's own empty file (see RestoreScan.cpp).
      if (!IsUsersEmptyZipFile(DestFolder, Name)) {
        List.AddError(SafeFormat(_("The zip copy \"%s\" cannot be read: the copy is damaged"),
                                 {JoinRemote(RemoteDir, Name)}) +
                      " (the file is empty)");
        Scanner.DamagedCopies.push_back(JoinRemote(RemoteDir, Name));
        continue;
      }
    } else if ((Task.UnCompress & kUnpackZip) != 0 && HasExt(Name, "zip")) {
      Comp = Zip = true;
      Restored = RemoveFileExt(Name);
    } else if (HasExt(Name, "enc")) {
      Enc = true;
      Restored = RemoveFileExt(Name);
    }
    if (Restored.empty()) continue;
    Scanner.AddFound(Restored, ftFile, Name, DestFolder + Restored, Time, 0, 0, Info.FSize,
                     Info.FSize, Comp, Zip, Enc);
  }
  if (DirIndex == List.Count() - 1) List.SetFileType(DirIndex, ftEmpty);
  for (int I = 0; I < Dirs.Count() && !Stopped(); ++I) {
    const std::string& Name = Dirs.Strings(I);
    if (!IsSafeListedName(Name)) {
      RefuseListedName(List, Name, RemoteDir);
      continue;
    }
    if (Scanner.IsSecurityCopyFolder(Name)) continue;
    ScanFtpDirs(Ftp, Scanner, List, JoinRemote(RemoteDir, Name), DestRoot, RelDir + Name + "/");
  }
}

TBuResult TRestoreRun::RestoreFromFtp(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait) {
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;
  if (!Task.Origin && Task.DestDir.empty()) {
    RunStatus = kExitSourceUnavailable;
    return brError;
  }
  const TDateTime Start = Host.Clock().Now();
  TFileTransferList List;
  TRestoreScanner Scanner(Task, List, ScanCounts, Start);
  Scanner.Unconfirmed = Unconfirmed.get();
  const std::string Root = Ftp.CurrentDir().empty() ? Task.FtpPar.Directory : Ftp.CurrentDir();
  // The keys kept beside the backup prove its packed copies and link
  // placeholders, whoever's home this is now.
  if (Ftp.ChangeToDir(Root)) TrustFtpCopyKeys(Ftp);

  std::string TargetText;
  int Targets = 0;
  if (!Task.Origin) {
    TargetText = RemovePathDelimiter(Task.DestDir);
    // Nothing is restored to the folder of a disk that is not there, nor
    // through another account's link.
    AbsentMedium = UnusableTarget(TargetText);
    if (!AbsentMedium.empty()) return brError;
    ScanFtpDirs(Ftp, Scanner, List, Root, TargetText, "");
    Targets = 1;
  } else {
    // A per-drive folder in the remote path names the drive; else every
    // drive folder below it is one target.
    const std::string Remote = Root;
    std::vector<std::string> Parts;
    for (size_t Start = 0; Start < Remote.size();) {
      size_t Slash = Remote.find('/', Start);
      if (Slash == std::string::npos) Slash = Remote.size();
      if (Slash > Start) Parts.push_back(Remote.substr(Start, Slash - Start));
      Start = Slash + 1;
    }
    for (size_t I = 0; I < Parts.size() && Targets == 0; ++I) {
      const std::string Mount = DriveFolderMountPoint(Parts[I], Task.DriveIdent);
      if (Mount.empty()) continue;
      std::string Target = Mount == "/" ? std::string() : Mount;
      for (size_t J = I + 1; J < Parts.size(); ++J) {
        Target += '/';
        Target += Parts[J];
      }
      if (Target.empty()) Target.assign(1, '/');
      AbsentMedium = UnusableTarget(Target);
      if (!AbsentMedium.empty()) return brError;
      List.AddItem("=> " + Target, ftTarget, "", "", 0, 0);
      TargetText = Target;
      ScanFtpDirs(Ftp, Scanner, List, Root, Target, "");
      Targets = 1;
    }
    if (Targets == 0) {
      TDirectoryList Dirs;
      Ftp.ChangeToDir(Root);
      if (Ftp.GetDirList(Dirs)) {
        RefuseDroppedNames(Ftp, List, Root);
        for (int I = 0; I < Dirs.Count(); ++I) {
          const std::string& Name = Dirs.Strings(I);
          if (!IsSafeListedName(Name)) {
            RefuseListedName(List, Name, Root);
            continue;
          }
          const std::string Mount = DriveFolderMountPoint(Name, Task.DriveIdent);
          if (Mount.empty()) {
            if (MatchesFileMask(ReplaceAllText(Task.DriveIdent, "?", "*"), Name)) {
              ++UnmappedDrives;
              Log.WriteErrorToLog(kLineShort, "R",
                                  SafeFormat(_("No mounted drive for the drive folder \"%s\""),
                                             {Name}),
                                  std::string(), std::string());
            }
            continue;
          }
          AbsentMedium = UnusableTarget(Mount);
          if (!AbsentMedium.empty()) return brError;
          List.AddItem("=> " + Mount, ftTarget, Name, "", 0, 0);
          if (!TargetText.empty()) TargetText += ", ";
          TargetText += Mount;
          ScanFtpDirs(Ftp, Scanner, List, JoinRemote(Root, Name), Mount, "");
          ++Targets;
        }
      }
    }
  }
  if (Stopped()) {
    RunStatus = kExitCancelled;
    return brError;
  }

  const std::string DestDesc =
      Task.Origin ? _("to source directory") + std::string(" (") + ShortenPath(TargetText, 80) + ")"
                  : _("to: ") + ShortenPath(Task.DestDir, 80);
  const std::string Title = _("Restore task") + std::string(": ") + Task.RJobName;
  Log.BeginLog(Start, Title);
  if (Task.FtpPar.SecureMode > 0) {
    if (Ftp.TlsActive())
      Log.WriteToLog(kLineLong, "      => " + std::string(_("Using secure connection (TLS)")));
    else
      Log.WriteToLog(kLineShort,
                     kLogError + SafeFormat(_("Requested secure connection is not available%son "
                                              "connection with \"%s\"!"),
                                            {" ", Task.FtpPar.Host}));
  }
  Mail.Init(Task.MailMode, Start, _("Restore files from backup"), Title);
  const std::string FromLine =
      std::string("  ") + _("From: ") + BuildFtpUrl(Task.FtpPar, Root) + " " + DestDesc;
  Log.WriteToLog(kLineShort, FromLine);
  Mail.Add(FromLine);
  Log.WriteToLog(kLineShort, std::string("  ") + _("Selection: ") + Scanner.Age().Text);
  // A restore from a server neither synchronises nor empties its target;
  // a task that asks for either is told so rather than left to guess.
  if (Task.SyncMode)
    Log.WriteToLog(kLineShort, kLogInfo + _("A restore from an FTP server does not synchronize: "
                                            "no file of the target is deleted"));
  if (Task.ClearDest)
    Log.WriteToLog(kLineShort, kLogInfo + _("A restore from an FTP server does not empty the "
                                            "target before the restore"));
  for (int I = 0; I < List.Count(); ++I) {
    if (List.GetFileType(I) != ftError) continue;
    Log.WriteErrorToLog(kLineShort, "R", List.Name(I), std::string(), std::string());
    ++ScanErrors;
  }
  for (const std::string& Note : Scanner.Notes) {
    Log.WriteErrorToLog(kLineWarning, "R", Note, std::string(), std::string());
    ++Counts.Warnings;
  }
  ScanErrors += UnmappedDrives;
  if (Targets == 0) return EndWithoutSources();
  if (ScanErrors == 0 && ScanCounts.Selected == 0) {
    Log.WriteToLog(kLineShort, kLogStart + NothingToRestoreText(ScanCounts, Task.Overwrite));
    StatusText = "OK";
    return brOK;
  }
  if (Prompting) {
    TConfirmRequest Request;
    Request.CMode = cmRestore;
    Request.ContextMode = cmNone;
    Request.Taskname = ConfirmTaskName;
    Request.Source = BuildFtpUrl(Task.FtpPar, Root);
    Request.sDest = DestDesc;
    Request.sAlter = SafeFormat(_("Mode: %s"), {OverwriteText(Task.Overwrite)});
    Request.sTypen = SafeFormat(_("Age: %s"), {std::string(Scanner.Age().Text)});
    Request.sFilter = SafeFormat(_("Filter: %s"), {FilterText});
    Request.ShowEmpty = Task.EmptyDirs;
    Request.Anzahl = ScanCounts.Selected;
    if (!ConfirmRestore(List, Request)) return brOK;
  }
  NoteMissingAboveTarget();
  if (!MakeChosenTarget()) return brOK;
  Host.Progress().ShowProgress(Title, _("Destination"), Task.Origin ? TargetText : Task.DestDir,
                               TProgressOptions{poAction, poPause}, SelAction, Wait, false);
  if (ScanCounts.Selected > 0) RestoreFtpFiles(Ftp, List, Counts);
  return FinishRun(Wait);
}

uint32_t TRestoreRun::RestoreFtpFile(TExtFtp& Ftp, const TFileTransferInfo& Info,
                                     std::string& SysMsg, bool Noted) {
  const std::string& Dest = Info.FDest;
  const TDirHandle* Dir = nullptr;
  if (const uint32_t Code = PrepareTarget(Dest, Dir, SysMsg); Code != 0) return Code;
  std::string Prompt = _("To restore encrypted file:\r\n%s\r\nrequires a password!");
  for (;;) {
    // A one-entry zip does not tell from its name whether it is encrypted:
    // it is read with the password when one is known.
    const bool Decrypt = Info.Encrypted || (Info.ZipCompressed && !CryptPwd.empty());
    if (Info.Encrypted && CryptPwd.empty()) {
      if (!Task.DefPwd.empty()) {
        CryptPwd = Task.DefPwd;
      } else {
        bool Skip = false;
        std::string Given;
        if (!AskPassword(SafeFormat(Prompt, {ShortenPath(Dest, 50)}), Given, Skip)) {
          if (Skip) return 1;
          SysMsg = _("No password was given for an encrypted file");
          return kNoPassword;
        }
        CryptPwd = Given;
      }
    }
    if (Decrypt && (!Decryption || DecryptionPwd != CryptPwd)) {
      Decryption =
          std::make_unique<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd), BufferSize);
      DecryptionPwd = CryptPwd;
    }
    TReadFtpThread Worker(Ftp, Info.FSource, Dest, Info.FSize, Decrypt ? Decryption.get() : nullptr,
                          Info.Compressed, Info.ZipCompressed, true,
                          ZvSettings.CopySettings.FTPBufferSize);
    Worker.SetDestFolder(Dir->Get());
    uint32_t Code = RunWorker(Worker, Info, SysMsg, Noted);
    // A file written there since the scan, kept by the overwrite rule.
    if (ErrorKind(Code) == ekExists) return 1;
    if (Code != 0 && SysMsg.empty()) SysMsg = Ftp.IndyError();
    if ((Code & 0xFF) == kWrongPassword && Info.ZipCompressed && !Info.Encrypted &&
        CryptPwd.empty()) {
      // An encrypted one-entry zip: ask for the password and read it again.
      if (!Task.DefPwd.empty()) {
        CryptPwd = Task.DefPwd;
        continue;
      }
      bool Skip = false;
      std::string Given;
      if (!AskPassword(SafeFormat(Prompt, {ShortenPath(Dest, 50)}), Given, Skip))
        return Skip ? 1 : kNoPassword;
      CryptPwd = Given;
      continue;
    }
    if ((Code & 0xFF) == kWrongPassword && (Info.Encrypted || Decrypt)) {
      CryptPwd.clear();
      if (!Task.DefPwd.empty()) return Code;
      if (!Passwords.Refused(ShortenPath(Dest, 50))) return Code;
      Prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
      continue;
    }
    if (Code != 0) return Code;
    // The time from the stored data, else the listing's.
    const uint32_t ModTime = Worker.ModTime();
    const TFsTime Time{ModTime != 0 ? static_cast<int64_t>(ModTime)
                                    : FileTimeToUnix(LocalDateTimeToFileTime(Info.FTimeStamp)),
                       0};
    // Set in the folder the file was written to, the file itself not followed.
    if (FsSetTimesAt(Dir->Get(), ExtractFileName(Dest), nullptr, &Time) != 0) return kTimestampFailed;
    return 0;
  }
}

bool LookAgainAtFtpFolder(TExtFtp& Ftp, const TFileTransferList& List, const std::string& Folder,
                          const std::vector<int>& Read, TFtpSecondLook& Look) {
  const auto Relist = [&](TFileList& Files) {
    Ftp.SetValidDirectoryListing(false);
    if (Ftp.ChangeToDir(Folder) && Ftp.GetFileList(Files)) return true;
    Look.Errors.push_back(SafeFormat(_("Could not read FTP directory \"%s\""), {Folder}) + ": " +
                          Ftp.IndyError());
    return false;
  };
  TFileList Files;
  if (!Relist(Files)) return false;
  // A backup replacing a set now is waited for as by the scan, what a
  // killed one left finished.
  TFtpSettled Settled;
  if (SettleFtpFolder(Ftp, Files, kSetSettleWaitMs, Settled) && !Relist(Files)) return false;
  Look.Errors.insert(Look.Errors.end(), Settled.Errors.begin(), Settled.Errors.end());
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  std::map<std::string, int> Listed;
  for (int I = 0; I < Files.Count(); ++I) Listed.emplace(Files.Strings(I), I);
  std::set<std::string> ReadNames;
  for (const int Index : Read) ReadNames.insert(List.GetFileTransferInfo(Index).FSource);
  for (const auto& Entry : Listed)
    if (ReadNames.count(Entry.first) == 0) Look.Unread.push_back(Entry.first);
  for (const int Index : Read) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(Index);
    const auto Now = Listed.find(Info.FSource);
    if (Now == Listed.end()) {
      Look.Gone.push_back(Index);
      continue;
    }
    if (Busy.count(Files.Objects(Now->second).FFileName) > 0) {
      Look.Held.push_back(Index);
      continue;
    }
    // Listed otherwise than the scan saw it: replaced after it was read,
    // or before and then read in part or whole in its new version.
    const TFtpFileInfo& Found = Files.Objects(Now->second);
    if (Found.FSize != Info.FSize || ListedLocalTime(Found) != Info.FTimeStamp)
      Look.Changed.emplace_back(Index, Found);
  }
  return true;
}

std::string MixedFtpSetText(const std::string& Folder, const std::string& Name) {
  return SafeFormat(_("A backup replaced \"%s\" while it was read: what was read of it is not "
                      "of one backup"),
                    {JoinRemote(Folder, SetOf(Name))});
}

std::vector<std::string> MixedFtpSets(const TFileTransferList& List, const std::string& Folder,
                                      const std::vector<int>& Read, const TFtpSecondLook& Look) {
  std::map<std::string, int> ReadOf;
  for (const int Index : Read) ++ReadOf[SetOf(List.GetFileTransferInfo(Index).FSource)];
  std::set<std::string> Sets;
  const auto Replaced = [&](int Index) {
    const std::string Set = SetOf(List.GetFileTransferInfo(Index).FSource);
    // One file is one version, whenever it was replaced.
    if (ReadOf[Set] > 1) Sets.insert(Set);
  };
  for (const int Index : Look.Held) Replaced(Index);
  for (const auto& Changed : Look.Changed) Replaced(Changed.first);
  std::vector<std::string> Texts;
  for (const std::string& Set : Sets) Texts.push_back(MixedFtpSetText(Folder, Set));
  return Texts;
}

void TRestoreRun::RereadReplacedFtpFiles(TExtFtp& Ftp, TFileTransferList& List,
                                         const std::string& Folder, std::vector<int> Read,
                                         TRestoreCounts& C) {
  // Sets that end as no one backup, named for the log.
  std::set<std::string> Mixed;
  const auto Logged = [&](const std::vector<std::string>& Texts) {
    for (const std::string& Text : Texts)
      Log.WriteErrorToLog(kLineShort, "R", Text, std::string(), std::string());
    C.Errors += static_cast<int>(Texts.size());
  };
  for (int Round = 0; !Read.empty() && !Stopped() && !FtpLost; ++Round) {
    TFtpSecondLook Look;
    const bool Listed = LookAgainAtFtpFolder(Ftp, List, Folder, Read, Look);
    Logged(Look.Errors);
    if (!Listed) return;
    for (const int Index : Look.Held) Mixed.insert(SetOf(List.GetFileTransferInfo(Index).FSource));
    // A file gone from a set that changed was a part of the former backup.
    std::set<std::string> Replaced = Mixed;
    for (const auto& Changed : Look.Changed)
      Replaced.insert(SetOf(List.GetFileTransferInfo(Changed.first).FSource));
    for (const int Index : Look.Gone) {
      const std::string Set = SetOf(List.GetFileTransferInfo(Index).FSource);
      if (Replaced.count(Set)) Mixed.insert(Set);
    }
    // A replaced set that grew holds parts this restore never fetched.
    for (const std::string& Name : Look.Unread)
      if (Replaced.count(SetOf(Name))) Mixed.insert(SetOf(Name));
    // What changed is read again, and looked at once more after that.
    Read.clear();
    for (const auto& [Index, Found] : Look.Changed) {
      TFileTransferInfo Info = List.GetFileTransferInfo(Index);
      if (Round + 1 == kRereadRounds) {
        Mixed.insert(SetOf(Info.FSource));
        continue;
      }
      Info.FSize = Info.USize = Found.FSize;
      Info.FTimeStamp = ListedLocalTime(Found);
      std::string SysMsg;
      Rereading = true;
      const uint32_t Code = RestoreFtpFile(Ftp, Info, SysMsg);
      Rereading = false;
      if (Code != 0) {
        if ((Code & 0xFF) != kUserBreak && Code != 1) {
          ++C.Errors;
          ++C.Failed;
          LogRestoreError(Code, Info.FSource, Info.FDest, SysMsg);
        }
        Mixed.insert(SetOf(Info.FSource));
        continue;
      }
      if (Unconfirmed) Unconfirmed->Placed(Info.FDest);
      Log.WriteToLog(kLineLong, std::string("      ") + _("Restored: ") + Info.FDest);
      List.SetFileTransferInfo(Index, Info);
      Read.push_back(Index);
    }
  }
  std::vector<std::string> Texts;
  for (const std::string& Set : Mixed) Texts.push_back(MixedFtpSetText(Folder, Set));
  Logged(Texts);
}

void TRestoreRun::RestoreFtpFiles(TExtFtp& Ftp, TFileTransferList& List, TRestoreCounts& C) {
  Decryption.reset();
  NotedThrough = -1;
  IProgressSink& Progress = Host.Progress();
  Log.WriteToLog(kLineVerbose,
                 "   => " + SafeFormat(_("FTP root directory: \"%s\""), {Ftp.CurrentDir()}));
  // The files restored from the current remote folder: once its downloads
  // are done, what a backup replaced meanwhile is read again.
  std::string Folder;
  std::vector<int> ReadHere;
  const auto Recheck = [&] {
    if (!ReadHere.empty()) RereadReplacedFtpFiles(Ftp, List, Folder, std::move(ReadHere), C);
    ReadHere.clear();
  };
  const auto Going = [&] {
    return !Stopped() && !FtpLost && Unwritable.empty() && Passwords.Stop() == TPasswordStop::None;
  };
  for (int I = 0; I < List.Count() && Going(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftRoot || Info.FType == ftDir || Info.FType == ftEmpty) {
      Recheck();
      if (!Going()) break;
    }
    switch (Info.FType) {
      case ftRoot: StartTarget(Info.FDest); break;
      case ftDir:
      case ftEmpty:
        Folder = Info.FSource;
        if (!Ftp.ChangeToDir(Info.FSource)) {
          ++C.Errors;
          Log.WriteErrorToLog(kLineShort, "R", _("FTP connection lost!"),
                              Ftp.IndyError(), std::string());
          FtpLost = true;
          break;
        }
        Log.WriteToLog(kLineVerbose, "   => " + SafeFormat(_("Current FTP directory: \"%s\""),
                                                           {Info.FSource}));
        if (!Info.IsSelected || (Info.FType == ftEmpty && !Task.EmptyDirs)) break;
        RestoreDir(Info, C);
        break;
      case ftLink:
        if (!Info.IsSelected) break;
        ++C.Handled;
        if (!RestoreFtpLink(Ftp, Info.FSource, Info.FDest, ReplaceRule(Info))) {
          ++C.Errors;
          ++C.Failed;
          TargetUnwritable(ExtractFileDir(Info.FDest));
        }
        break;
      case ftFile: {
        if (!Info.IsSelected) break;
        std::string SysMsg;
        Progress.UpdatePrompt(ssFile, "", Info.FDest, Info.USize);
        const uint32_t Code = RestoreFtpFile(Ftp, Info, SysMsg, NoteAhead(List, I));
        // The run's end tells why it stopped; this file was not written.
        if (Code != 0 && Passwords.Stop() != TPasswordStop::None) break;
        if (Code == 0) {
          if (Unconfirmed) Unconfirmed->Placed(Info.FDest);
          ++C.Handled;
          ReadHere.push_back(I);
          Log.WriteToLog(kLineLong,
                         std::string("      ") + _("Restored: ") + Info.FDest);
        } else if (Code == 1) {
          ++C.Skipped;
          Log.WriteToLog(kLineLong,
                         std::string("      ") + _("Skipped: ") + Info.FDest);
        } else if ((Code & 0xFF) != kUserBreak) {
          const TFileErrorKind Kind = ErrorKind(Code);
          const bool TimedOut = Kind == ekFtpTimeout;
          // A server that went away fails every further file, each after its
          // own attempts: the run goes on only with the connection back.
          if ((TimedOut || Kind == ekFtpClosed || Kind == ekFtpConnect ||
               Kind == ekFtpData || Kind == ekFtpRead) &&
              !Ftp.ReConnect(Folder.empty() ? Ftp.CurrentDir() : Folder, !TimedOut, false)) {
            ++C.Errors;
            Log.WriteErrorToLog(kLineShort, "R", _("FTP connection lost!"), Ftp.IndyError(),
                                std::string());
            FtpLost = true;
            break;
          }
          ++C.Handled;
          ++C.Errors;
          ++C.Failed;
          LogRestoreError(Code, Info.FSource, Info.FDest, SysMsg);
          if (Code & kErrorBit) TargetUnwritable(ExtractFileDir(Info.FDest), Code);
        }
        break;
      }
      default: break;
    }
  }
  if (Going()) Recheck();
  if (Going()) SetFolderAttributes(List);
}

bool TRestoreRun::RestoreFtpLink(TExtFtp& Ftp, const std::string& Remote,
                                 const std::string& LinkPath, const TReplaceCheck& Rule) {
  THeadStream Data(kLinkPlaceholderMaxSize);
  if (Ftp.Fill(Remote, Data) != 0) {
    // Cut at the bound, it is no placeholder: nothing of it is made a link.
    const std::string Error = Ftp.IndyError();
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                                   {LinkPath, Data.Full ? SystemErrorText(ERROR_FILE_TOO_LARGE)
                                                        : Error}),
                        std::string(), std::string());
    return false;
  }
  // The scan found it proven; one changed since is no link.
  TLinkPlaceholder Link;
  if (ParseLinkPlaceholder(Data.Text, ExtractFileName(Remote), Link) && !Link.Proven) {
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                                   {LinkPath, SystemErrorText(ERROR_ACCESS_DENIED)}),
                        std::string(), std::string());
    return false;
  }
  return MakeLink(Data.Text, ExtractFileName(Remote), LinkPath, Rule);
}
