#include "tasks/verify/VerifyRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "core/CopyErrors.h"
#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/LinkPlaceholder.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "tasks/common/TaskFileCommon.h"
#include "core/VolumePaths.h"
#include "engine/RestoreWorkers.h"
#include "engine/ZipRead.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/restore/RestoreScan.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/verify/DamagedCopies.h"
#include "tasks/verify/VerifyMissing.h"
#include "platform/CopyKeys.h"

namespace {

// A link at Path, not followed: an archive's stored link is compared with
// it, whatever it leads to (or whether it leads anywhere).
bool IsLinkAt(const std::string& Path) {
  std::string Text;
  return ReadLinkText(Path, Text) == 0;
}

constexpr uint32_t kWrongPassword = 11;
constexpr uint32_t kUserBreak = 128;
constexpr uint32_t kErrorBit = 0x100;
constexpr uint32_t kNotComparedSkip = 1;  // internal: the user skipped the password
constexpr uint32_t kNoPassword = 11 | kErrorBit;
// Error codes of the log: kind 12 "Verification failed", as an error for a
// difference, as a warning for a missing reference; the origin tells a
// compressed or an encrypted copy.
constexpr uint32_t kVerifyFailed = 0x10C;
constexpr uint32_t kVerifyNotFound = 0x20C;
constexpr uint32_t kOriginGunzip = 0x3000;
constexpr uint32_t kOriginUnzip = 0x7000;
constexpr uint32_t kOriginDecrypt = 0x6000;
// Batches of copies in flight at least; as many as twice the workers'
// threads, so that the pool has the next batch at hand while the run takes
// the results of one.
constexpr int kBatchesAhead = 4;
// A compare worker's "not found" for its reference (the second name).
constexpr uint32_t kWorkerNoReference = 0x10E;

// Why a copy did not compare equal, in words for the error line (a
// terminal shows that line alone).
std::string DifferenceText(uint32_t Code) {
  switch (ErrorKind(Code & 0xFF)) {
    case ekSizeMismatch: return _("size differs");
    case ekContent: return _("content differs");
    default: return CopyErrorText(Code & 0xFF, "", "");
  }
}

std::string CheckedText(int Count) {
  if (Count == 0) return _("No files verified");
  if (Count == 1) return _("1 file verified");
  return SafeFormat(_("%u files verified"), {Count});
}

// The smallest block of a plain comparison: a copy that grew since the scan
// is still read in blocks of a sensible size.
constexpr int64_t kMinCompareBlock = 16384;
// The largest: larger blocks make a large file no faster to compare (they
// only leave the processor's caches) but hold more memory.
constexpr int64_t kMaxCompareBlock = 1048576;

std::string RelativeTo(const std::string& Root, const std::string& Path) {
  const std::string Base = AddPathDelimiter(Root);
  return Path.rfind(Base, 0) == 0 ? Path.substr(Base.size()) : Path;
}

// Results that ended during the scan wait at most so many: each holds its
// finished worker (no block, no open file).
constexpr size_t kMostEndedAhead = 1024;

}  // namespace

struct TVerifyRun::TAheadFeed {
  explicit TAheadFeed(TRunRequests& Requests)
      : Ahead(Requests, std::max(kBatchesAhead, 2 * TWorkerPool::Default().ThreadCount())) {}
  TCompareAhead Ahead;
  int Looked = 0;  // entries below it were looked at for starting ahead
  TRecentFolder CopyFolder, RefFolder;
  std::deque<TCompareAhead::TDone> Ended;
};

TRestoreTask MakeVerifyScanTask(const TVerifyTask& Task) {
  TRestoreTask Scan;
  ResetRestoreTask(Scan);
  Scan.RJobName = Task.VJobName;
  Scan.Source = Task.Source;
  Scan.DestDir = Task.DestDir;
  Scan.Origin = Task.Origin && Task.VerifyMode != kVerifyZipFile;
  Scan.Overwrite = kOverwriteAll;
  Scan.AgeMode = Task.AgeMode;
  Scan.TimeCount = Task.TimeCount;
  Scan.Date = Task.Date;
  Scan.RestMode = Task.VerifyMode;
  Scan.UnCompress = Task.UnCompress ? (kUnpackGz | kUnpackZip) : 0;
  Scan.NoDecrypt = Task.NoDecrypt;
  Scan.DefPwd = Task.DefPwd;
  // Links kept as placeholders are compared too, by their text.
  Scan.AllowJunctions = true;
  // A kind that is not selected is left out by the scan: verify never
  // compares security copies.
  // Also keeps the copies outside the age selection in the list, unselected:
  // a source file whose copy is too old for the selection is not missing.
  Scan.SecurityCopies = true;
  Scan.BakSec = Task.BakSec;
  Scan.SyncSec = Task.SyncSec;
  Scan.BakSec.Selection = TSecSelections();
  Scan.SyncSec.Selection = TSecSelections();
  Scan.FilterRegular = Task.FilterRegular;
  Scan.FilterMode = Task.FilterMode;
  Scan.Filter = Task.Filter;
  Scan.DriveIdent = Task.DriveIdent;
  Scan.UserAccount = Task.UserAccount;
  Scan.UserPwd = Task.UserPwd;
  return Scan;
}

std::string NotFoundErrorsText(int NotFound, int Errors) {
  std::string Text;
  if (NotFound > 0)
    Text = NotFound == 1 ? std::string(_("1 file not found"))
                         : SafeFormat(_("%u files not found"), {NotFound});
  if (Errors > 0) {
    if (!Text.empty()) Text += " - ";
    Text += Errors == 1 ? std::string(_("1 error")) : SafeFormat(_("%u errors"), {Errors});
  }
  return Text;
}

TVerifyRun::TVerifyRun(IRunHost& AHost, TVerifyTask& ATask, TTaskLog& ALog)
    : Passwords(AHost, _("Verify backed-up files")), Host(AHost), Task(ATask), Log(ALog) {
  BufferSize = RunBufferSize();
}

TVerifyRun::~TVerifyRun() = default;

bool TVerifyRun::Stopped() const {
  return Host.Requests().CancelRequested() != TRunRequests::crNone;
}

bool TVerifyRun::AskPassword(const std::string& Prompt, std::string& Password, bool& Skip) {
  return Passwords.Ask(Prompt, Password, Skip);
}

void TVerifyRun::LogHeader(const std::string& Backup, const std::string& Reference) {
  const std::string Compare = std::string("  ") + _("Compare: ") + Backup;
  const std::string With = std::string("  ") + _("With: ") + Reference;
  Log.WriteToLog(kLineShort, Compare);
  Log.WriteToLog(kLineShort, With);
  Mail.Add(Compare);
  Mail.Add(With);
  Host.Progress().SetPrompt(Reference);
}

TBuResult TVerifyRun::VerifyLocal(bool Prompt, bool Quiet, int Wait, int& Missing) {
  Missing = kVerifyMissingNone;
  Decryption.reset();
  const bool ZipMode = Task.VerifyMode != kVerifySeparate;
  // A single archive is compared with the chosen folder. Asked for the
  // source folders instead, with none chosen, each entry with the file it
  // was read from, as the archive records its sources; one that does not
  // record them cannot tell.
  ToArchiveSources =
      Task.VerifyMode == kVerifyZipFile && Task.Origin && Task.DestDir.empty();
  const bool ToFolder =
      !Task.Origin || (Task.VerifyMode == kVerifyZipFile && !ToArchiveSources);
  const std::string Reference = ToArchiveSources ? std::string("/") : Task.DestDir;
  std::string Location = ZipMode ? ExtractFileDir(Task.Source) : RemovePathDelimiter(Task.Source);
  const std::string ArchiveName = ZipMode ? ExtractFileName(Task.Source) : std::string();
  if (Task.Source.empty() ||
      !ConnectDestination(_("Verify files"), Task.UserAccount, Task.UserPwd, Location, Quiet) ||
      !DirectoryExists(Location, true) ||
      (ZipMode && !FileExists(AddPathDelimiter(Location) + ArchiveName, true))) {
    Missing = kVerifyMissingLocation;
  } else if (ToFolder && !DirectoryExists(RemovePathDelimiter(Reference), true)) {
    Missing = kVerifyMissingDest;
  }
  if (Missing != kVerifyMissingNone) return brError;
  Location = RemovePathDelimiter(Location);
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;

  Counts = TVerifyCounts();
  const TDateTime Start = Host.Clock().Now();
  const std::string Title = Task.VJobName.empty()
                                ? std::string(_("Verifying"))
                                : _("Verify task") + std::string(": ") + Task.VJobName;
  Log.BeginLog(Start, Title);
  Mail.SetSubjectAction(_("Verified on "));
  Mail.Init(Task.MailMode, Start, _("Verify backed-up files"), Title);
  Log.WriteToLog(kLineShort, std::string("  ") + _("Directory") + ": " + Task.Source);
  Host.Progress().ShowProgress(Title, _("Compare to"), std::string(),
                               TProgressOptions{poAction, poPause}, SelAction, Wait, false);

  bool Found = false;
  if (ToArchiveSources) {
    ArchiveSources.clear();
    Found = ReadArchiveSources(Task.Source, ArchiveSources);
    if (Found) VerifyPair(Location, ArchiveName, Reference, Task.Source);
  } else if (ToFolder) {
    Found = true;
    VerifyPair(Location, ArchiveName, RemovePathDelimiter(Reference),
               ZipMode ? Task.Source : Location);
  } else {
    // A per-drive folder in the location names the drive, the folders
    // after it the path on that drive.
    const std::vector<std::string> Parts = PathComponents(Location);
    const std::string Mask = DriveFolderMask(Task.DriveIdent);
    for (size_t I = 0; I < Parts.size() && !Found; ++I) {
      if (!MatchesFileMask(Mask, Parts[I])) continue;
      const std::string Mount = DriveFolderMountPoint(Parts[I], Task.DriveIdent);
      if (Mount.empty()) continue;
      std::string Reference = Mount == "/" ? std::string() : Mount;
      for (size_t J = I + 1; J < Parts.size(); ++J) Reference += "/" + Parts[J];
      if (Reference.empty()) Reference = "/";
      Found = true;
      VerifyPair(Location, ArchiveName, Reference, ZipMode ? Task.Source : Location);
    }
    if (!Found && !ZipMode) {
      // The location holds the per-drive folders.
      std::vector<std::string> Folders;
      TSearchRec Rec;
      for (uint32_t Err = FindFirst(AddPathDelimiter(Location) + "*", faAnyFile, Rec); Err == 0;
           Err = FindNext(Rec)) {
        if ((Rec.Attr & faDirectory) != 0 && IsNotDotDir(Rec.Name) &&
            MatchesFileMask(Mask, Rec.Name))
          Folders.push_back(Rec.Name);
      }
      FindClose(Rec);
      for (const std::string& Folder : Folders) {
        if (Stopped()) break;
        const std::string Mount = DriveFolderMountPoint(Folder, Task.DriveIdent);
        if (Mount.empty()) {
          // A drive that is not mounted now is no guess at another one.
          ++Counts.Errors;
          Log.WriteErrorToLog(kLineShort, "V",
                              SafeFormat(_("No mounted drive for the drive folder \"%s\""),
                                         {Folder}),
                              std::string(), std::string());
          continue;
        }
        Found = true;
        const std::string Backup = AddPathDelimiter(Location) + Folder;
        VerifyPair(Backup, std::string(), Mount, Backup);
      }
    }
  }
  NoteDamagedForBackup();
  return FinishRun(Found, Wait);
}

void TVerifyRun::KeepDamaged(const std::string& Copy) {
  constexpr size_t kMostKept = 100000;
  if (DamagedCopies.size() < kMostKept)
    DamagedCopies.push_back(Copy);
  else
    ++DamagedLeft;
}

void TVerifyRun::NoteDamagedForBackup() {
  if (DamagedCopies.empty()) return;
  const std::vector<std::string> Tasks =
      CandidateBackupTasks(Task.VJobName, Task.BuJobName, CurTaskDir);
  const TDamagedNotes Notes =
      Task.VfFtp ? NoteDamagedServerCopies(Tasks, Task.FtpPar.Host, Task.FtpPar.Port, DamagedCopies)
                 : NoteDamagedCopies(Tasks, DamagedCopies);
  for (const std::string& Busy : Notes.Busy)
    Log.WriteErrorToLog(kLineWarning, "V",
                        SafeFormat(_("The backup task \"%s\" is running: the copies found damaged "
                                     "were not noted for its next run"),
                                   {Busy}),
                        std::string(), std::string());
  for (const std::string& Error : Notes.Errors)
    Log.WriteErrorToLog(kLineWarning, "V",
                        _("The record of unconfirmed copies could not be written") +
                            std::string(": ") + Error,
                        std::string(), std::string());
  for (const std::string& Backup : Notes.Tasks)
    Log.WriteToLog(kLineShort,
                   kLogInfo + SafeFormat(_("The next run of backup task \"%s\" makes the copies "
                                           "found damaged or different again"),
                                         {Backup}));
  const int NotNoted = static_cast<int>(DamagedCopies.size()) + DamagedLeft - Notes.Noted;
  if (NotNoted > 0)
    Log.WriteToLog(kLineLong,
                   kLogInfo + SafeFormat(_("%s found damaged or different were noted for no "
                                           "backup task: back them up again by hand"),
                                         {FileCountText(NotNoted, false)}));
}

bool TVerifyRun::ReferenceUsable(const std::string& Reference) {
  TFsAnchor Held;
  std::string Refusal;
  if (!HoldFolderWay(Reference, Held, Refusal)) {
    Log.WriteErrorToLog(kLineShort, "V", Refusal, std::string(), std::string());
    ++Counts.Errors;
    WayRefused = true;
    return false;
  }
  if (!DirectoryExists(Reference, true)) {
    Log.WriteToLog(kLineLong, "      => " + SafeFormat(_("Directory \"%s\" not found!"),
                                                       {Reference}));
    ++Counts.Errors;
    return false;
  }
  if (Held.IsHeld()) ReferencesHeld.push_back(std::move(Held));
  return true;
}

void TVerifyRun::VerifyPair(const std::string& Location, const std::string& ArchiveName,
                            const std::string& Reference, const std::string& Shown) {
  if (Stopped()) return;
  LogHeader(Shown, Reference);
  if (!ReferenceUsable(Reference)) return;
  const TRestoreTask ScanTask = MakeVerifyScanTask(Task);
  TFileTransferList List;
  TScanCounters ScanCounts;
  TRestoreScanner Scanner(ScanTask, List, ScanCounts, Host.Clock().Now());
  TrustCopyKeysAbove(Location);
  Scanner.CheckFolderHeaders = true;
  Scanner.BufferSize = BufferSize;
  Scanner.Password = CryptPwd;
  Scanner.KeyMode = KeyMode;
  Scanner.Listed = &ListedZips;
  Scanner.Stopped = [this] { return Stopped(); };
  Scanner.AskPassword = [this](const std::string& Text, std::string& Password) {
    if (!Task.DefPwd.empty()) {
      Password = Task.DefPwd;
      return true;
    }
    bool Skip = false;
    return AskPassword(Text, Password, Skip);
  };
  Scanner.PasswordRefused = [this](const std::string& Archive) {
    return Passwords.Refused(Archive);
  };
  IProgressSink& Progress = Host.Progress();
  Scanner.OnStatus = [&Progress](const std::string& Text) { Progress.SetPrompt(Text); };
  if (!Task.DefPwd.empty() && Scanner.Password.empty()) Scanner.Password = Task.DefPwd;

  bool Failed = false;
  // Copies are compared from the scan on, while it walks the folders after
  // theirs; their lines still come in the list's order after the scan.
  TAheadFeed Feed(Host.Requests());
  if (Task.VerifyMode == kVerifySeparate) {
    Scanner.OnFolderScanned = [this, &Feed, &List] {
      CollectEnded(Feed);
      FillAhead(Feed, List, Feed.Looked);
    };
    Scanner.ScanDirs(Location, Reference, true);
    Scanner.OnFolderScanned = nullptr;
  } else {
    const int Check = Scanner.CheckZipPassword(Location, ArchiveName);
    if (Check == 1 && Task.VerifyMode == kVerifyZipDirs)
      Scanner.ScanZipDirs(Location, ArchiveName, Reference);
    else if (Check == 1)
      Failed = !Scanner.ScanZipArchive(Location, ArchiveName, Reference,
                                       ToArchiveSources ? &ArchiveSources : nullptr);
    else
      Failed = true;
    if (Check == 2) Scanner.LastError = _("The password is invalid");
    if (Check == 3)
      Scanner.LastError =
          SafeFormat(_("File not found: \"%s\""), {AddPathDelimiter(Location) + ArchiveName});
  }
  CryptPwd = Scanner.Password;
  KeyMode = Scanner.KeyMode;
  for (const std::string& Note : Scanner.Notes) {
    Log.WriteErrorToLog(kLineWarning, "V", Note, std::string(), std::string());
  }
  // An archive the scan could not read is on the list already: told once.
  bool FailureLogged = false;
  for (int I = 0; I < List.Count(); ++I) {
    if (List.GetFileType(I) != ftError) continue;
    Log.WriteErrorToLog(kLineShort, "V", List.Name(I), std::string(),
                        std::string());
    ++Counts.Errors;
    FailureLogged = FailureLogged || (Failed && List.Name(I) == Scanner.LastError);
  }
  // The run's end tells why the password questions ended it.
  if (Passwords.Stop() != TPasswordStop::None) return;
  if (Failed && !FailureLogged) {
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "V",
                        Scanner.LastError.empty()
                                               ? _("The archive could not be read")
                                               : Scanner.LastError,
                        std::string(), std::string());
  }
  for (const std::string& Copy : Scanner.DamagedCopies) KeepDamaged(Copy);
  CompareList(List, Feed);
  if (!Failed) ReportMissingCopies(List, Reference, Scanner, Location);
}

void TVerifyRun::ReportMissingCopies(const TFileTransferList& List, const std::string& Reference,
                                     TRestoreScanner& Scanner, const std::string& Location) {
  if (Stopped()) return;
  TMissingSelection Selection;
  Selection.TakesFile = [&Scanner](const std::string& Name) {
    return Scanner.NameMatches(Name) && !Scanner.IsSecurityCopy(Name);
  };
  Selection.TakesFolder = [&Scanner](const std::string& Name) {
    return !Scanner.IsSecurityCopyFolder(Name);
  };
  Selection.Age = Scanner.Age();
  Selection.BackupLocation = Location;
  Selection.Stopped = [this] { return Stopped(); };
  IProgressSink& Progress = Host.Progress();
  TMissingCopies(List, Reference).Walk(Selection, [&](const std::string& Rel,
                                                      const std::string& Path) {
    ++Counts.Checked;
    ++Counts.NotFound;
    Log.WriteErrorToLog(kLineShort, "V", CopyErrorText(kVerifyNotFound, Rel, _("backup copy missing")), std::string(),
                        std::string());
    Log.WriteToLog(kLineLong, "      => " + std::string(_("Backup copy not found: ")) + Path);
    Progress.WriteStatus(0, CheckedText(Counts.Checked));
    Progress.WriteStatus(1, NotFoundErrorsText(Counts.NotFound, Counts.Errors));
  });
}

void TVerifyRun::FillAhead(TAheadFeed& Feed, const TFileTransferList& List, int From) {
  Feed.Looked = std::max(Feed.Looked, From);
  for (; Feed.Ahead.HasRoom() && Feed.Looked < List.Count(); ++Feed.Looked) {
    const int Looked = Feed.Looked;
    // The entries of the next archive wait until it is open.
    if (List.GetFileType(Looked) == ftZipName) break;
    if (List.GetFileType(Looked) != ftFile || !List.GetSelected(Looked)) continue;
    const TFileTransferInfo Next = List.GetFileTransferInfo(Looked);
    if (FtpConn || (Next.FromZip && !RZip)) break;
    TComparePlan Plan = PlanEntry(Next);
    if (Plan.Enc) break;
    if (Next.FromZip) {
      // An entry is inflated beside the others through a view of its own
      // on the archive; one a job does not take is compared in its turn.
      TZipCompareJob Job;
      if (!RZip->PrepareCompare(Next.DirIndex, Plan.Ref, CompareBlockSize(Next, Plan), Job))
        break;
      Feed.Ahead.Add(Looked, std::move(Plan), std::move(Job.Worker),
                     std::max(Next.FSize, Next.USize), std::move(Job.Data));
      continue;
    }
    auto Worker = std::make_unique<TCompareThread>(Next.FSource, Plan.Ref, nullptr, Plan.Comp,
                                                   Plan.Zip, true, CompareBlockSize(Next, Plan));
    Worker->SetFolders(Feed.CopyFolder.Of(Next.FSource), Feed.RefFolder.Of(Plan.Ref));
    // Counted by what its block holds, so a batch of small packed copies
    // of large files holds no more than a batch of plain ones.
    Feed.Ahead.Add(Looked, std::move(Plan), std::move(Worker), std::max(Next.FSize, Next.USize));
  }
  Feed.Ahead.Send();
}

void TVerifyRun::CollectEnded(TAheadFeed& Feed) {
  while (Feed.Ended.size() < kMostEndedAhead && Feed.Ahead.FrontDone())
    Feed.Ended.push_back(Feed.Ahead.TakeFront());
}

std::unique_ptr<TCompareAhead::TDone> TVerifyRun::TakeAhead(TAheadFeed& Feed,
                                                            const TFileTransferInfo& Info,
                                                            int Index) {
  std::unique_ptr<TCompareAhead::TDone> Done;
  while (!Feed.Ended.empty() && Feed.Ended.front().Index <= Index) {
    if (Feed.Ended.front().Index == Index)
      Done = std::make_unique<TCompareAhead::TDone>(std::move(Feed.Ended.front()));
    Feed.Ended.pop_front();
  }
  while (!Done && Feed.Ahead.FrontIndex() >= 0 && Feed.Ahead.FrontIndex() <= Index) {
    const bool Own = Feed.Ahead.FrontIndex() == Index;
    TCompareAhead::TDone Front = Feed.Ahead.TakeFront();
    if (Own) Done = std::make_unique<TCompareAhead::TDone>(std::move(Front));
  }
  if (!Done || Info.FromZip) return Done;
  // Started while the scan went on: a later copy of the same file may have
  // taken the entry's place since.
  const TComparePlan Plan = PlanEntry(Info);
  if (Done->Worker->SourceName != Info.FSource || Done->Plan.Ref != Plan.Ref ||
      Done->Plan.Comp != Plan.Comp || Done->Plan.Zip != Plan.Zip || Done->Plan.Enc != Plan.Enc)
    Done.reset();
  return Done;
}

void TVerifyRun::CompareList(TFileTransferList& List) {
  TAheadFeed Feed(Host.Requests());
  CompareList(List, Feed);
}

void TVerifyRun::CompareList(TFileTransferList& List, TAheadFeed& Feed) {
  std::string BackupRoot, CurrentRel;
  int Total = 0;
  for (int I = 0; I < List.Count(); ++I) {
    if (List.GetFileType(I) == ftFile && List.GetSelected(I)) ++Total;
  }
  const int Before = Counts.Checked;
  // Copies that need no password are compared in batches ahead of the one
  // being reported; the lines still follow the list's order. Filling stops
  // at a copy that may ask for a password, so that a question never waits
  // behind workers running on.
  for (int I = 0; I < List.Count() && !Stopped() && Passwords.Stop() == TPasswordStop::None;
       ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    switch (Info.FType) {
      case ftRoot:
        BackupRoot = Info.FSource;
        break;
      case ftZipName:
        RZip.reset();
        ZipPath = Info.FSource;
        try {
          RZip = ListedZips.Open(Info.FSource, CryptPwd, KeyMode, BufferSize);
          RZip->SetOnTimeout([this] { return Stopped(); });
        } catch (const std::exception& E) {
          RZip.reset();
          ++Counts.Errors;
          Log.WriteErrorToLog(kLineShort, "V", E.what(), ZipErrorDetail(E), std::string());
        }
        break;
      case ftDir:
      case ftEmpty:
        CurrentRel = List.Name(I).size() > 2 ? List.Name(I).substr(2) : std::string();
        if (FtpConn && !FtpConn->ChangeToDir(Info.FSource)) {
          ++Counts.Errors;
          Log.WriteErrorToLog(kLineShort, "V", _("FTP connection lost!"),
                              FtpConn->IndyError(), std::string());
          Host.Requests().RequestCancel(false);
        }
        break;
      case ftFile: {
        if (!Info.IsSelected || (Info.FromZip && !RZip)) break;
        FillAhead(Feed, List, I);
        if (const std::unique_ptr<TCompareAhead::TDone> Done = TakeAhead(Feed, Info, I)) {
          CompareEntry(Info,
                       Info.FromZip ? ExtractFileName(ZipPath) + ": " + Info.FSource
                                    : RelativeTo(BackupRoot, Info.FSource),
                       Done.get());
        } else if (Info.FromZip)
          CompareEntry(Info, ExtractFileName(ZipPath) + ": " + Info.FSource);
        else if (FtpConn)
          CompareEntry(Info, CurrentRel + Info.FSource);
        else
          CompareEntry(Info, RelativeTo(BackupRoot, Info.FSource));
        Host.Progress().SetTotalProgress(PercentOf(Counts.Checked - Before, Total, true));
        break;
      }
      case ftLink:
        if (!Info.IsSelected) break;
        CompareLink(Info, FtpConn ? CurrentRel + Info.FSource : RelativeTo(BackupRoot, Info.FSource));
        break;
      default:
        break;
    }
  }
  RZip.reset();
  ListedZips.Clear();
}

uint32_t TVerifyRun::CompareCopy(const TFileTransferInfo& Info, const std::string& Copy,
                                 const std::string& Ref, bool Comp, bool Zip, bool Enc,
                                 std::string& SysMsg, int64_t& Offset, bool& Skipped) {
  std::string Prompt = _("To verify encrypted file:\r\n%s\r\nrequires a password!");
  for (;;) {
    if (Enc && CryptPwd.empty()) {
      if (!Task.DefPwd.empty()) {
        CryptPwd = Task.DefPwd;
      } else {
        std::string Given;
        if (!AskPassword(SafeFormat(Prompt, {ShortenPath(Copy, 50)}), Given, Skipped)) {
          if (Skipped) return kNotComparedSkip;
          SysMsg = _("No password was given for an encrypted file");
          return kNoPassword;
        }
        CryptPwd = Given;
      }
    }
    uint32_t Code = 0;
    Offset = -1;
    if (Info.FromZip) {
      if (Enc) RZip->InitEncryption(CryptPwd, KeyMode);
      try {
        RZip->CompareToFile(Info.DirIndex, Ref);
      } catch (const EZipError& E) {
        Code = E.ZipError & 0xFFF;
        Offset = E.DiffOffset;
        SysMsg = E.SysErrorMsg;
        // The reader gives up on its worker when asked whether to stop: the
        // cancel, not a time-out or read error of the archive.
        if ((Code & 0xFF) == ekTimeout && Stopped()) {
          Code = kUserBreak;
          Offset = -1;
          SysMsg.clear();
        }
      }
    } else {
      if (Enc && (!Decryption || DecryptionPwd != CryptPwd)) {
        Decryption =
            std::make_unique<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd), BufferSize);
        DecryptionPwd = CryptPwd;
      }
      TCompareThread Worker(Copy, Ref, Enc ? Decryption.get() : nullptr, Comp, Zip, true,
                            BufferSize);
      RunWorkerToEnd(Worker, Host.Requests(), true);
      SysMsg = Worker.SysErrorMsg();
      Offset = Worker.DiffOffset();
      Code = Worker.ErrorCode();
    }
    if ((Code & 0xFF) == kWrongPassword && Zip && !Enc && !Info.FromZip) {
      // A one-entry zip on a server does not tell by its name whether it
      // is encrypted: it is read again with the password.
      Enc = true;
      continue;
    }
    if ((Code & 0xFF) != kWrongPassword || !Enc) return Code;
    CryptPwd.clear();
    if (!Task.DefPwd.empty() || Stopped()) return Code;
    if (!Passwords.Refused(ShortenPath(Copy, 50))) return Code;
    Prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
  }
}

TComparePlan TVerifyRun::PlanEntry(const TFileTransferInfo& Info) const {
  TComparePlan Plan;
  Plan.Comp = Info.Compressed && !Info.FromZip;
  Plan.Zip = Info.ZipCompressed;
  Plan.Enc = Info.Encrypted;
  Plan.Ref = Info.FDest;
  const std::string CopyName = Info.FromZip ? std::string() : ExtractFileName(Info.FSource);
  if (!Info.FromZip && Task.NoDecrypt && Plan.Enc && !Plan.Comp &&
      SameText(GetFileExtNoDot(CopyName), "enc")) {
    Plan.Enc = false;
    Plan.Ref = AddPathDelimiter(ExtractFileDir(Info.FDest)) + CopyName;
  }
  const std::string Same =
      Info.FromZip ? std::string() : AddPathDelimiter(ExtractFileDir(Info.FDest)) + CopyName;
  // A plain copy has no other name to fall back on: the worker finds out
  // itself whether its reference is there.
  if (!Info.FromZip && Same != Plan.Ref && !FileExists(Plan.Ref, true)) {
    // A reference of the copy's own name is compared byte for byte.
    if (FileExists(Same, true)) {
      Plan.Ref = Same;
      Plan.Comp = Plan.Zip = false;
    }
  }
  Plan.Origin = Plan.Zip ? kOriginUnzip : Plan.Comp ? kOriginGunzip : Plan.Enc ? kOriginDecrypt : 0;
  return Plan;
}

int TVerifyRun::CompareBlockSize(const TFileTransferInfo& Info, const TComparePlan& Plan) const {
  if (Plan.Enc || BufferSize <= kMinCompareBlock) return BufferSize;
  // A packed copy's block carries its packed and its unpacked data.
  const int64_t Size = Plan.Comp || Plan.Zip ? std::max(Info.FSize, Info.USize) : Info.FSize;
  return static_cast<int>(std::clamp<int64_t>(Size, kMinCompareBlock,
                                              std::min<int64_t>(BufferSize, kMaxCompareBlock)));
}

void TVerifyRun::CompareLink(const TFileTransferInfo& Info, const std::string& Placeholder) {
  ++Counts.Checked;
  // Named as the link, as the restore makes it.
  const std::string Rel = ExtractFilePath(Placeholder) + ExtractFileName(Info.FDest);
  const std::string& Ref = Info.FDest;
  std::string Content, SysMsg;
  uint32_t Code = 0;
  if (FtpConn) {
    const std::string Copy = AddPathDelimiter(ScratchDir) + "copy";
    Code = FetchCopy(*FtpConn, Info, Copy, SysMsg);
    if (Code == 0 && ReadLinkPlaceholderFile(Copy, Content) != 0) Content.clear();
    DeleteFile(Copy);
  } else if (const uint32_t Err = ReadLinkPlaceholderFile(Info.FSource, Content)) {
    SysMsg = SystemErrorText(Err);
  }
  if ((Code & 0xFF) == kUserBreak) return;
  TLinkPlaceholder Link;
  std::string Text;
  if (ReadLinkText(Ref, Text) != 0) {
    ++Counts.NotFound;
    Log.WriteErrorToLog(kLineShort, "V",
                        CopyErrorText(kVerifyNotFound, Rel, _("reference link missing")),
                        std::string(), std::string());
    Log.WriteToLog(kLineLong, "      => " + std::string(_("Reference file not found: ")) + Ref);
  } else if (Code != 0 || !ParseLinkPlaceholder(Content, ExtractFileName(Placeholder), Link) ||
             // A placeholder of an earlier version holds where the link led.
             (Link.Text.empty() ? GetLinkTargetText(Ref) != Link.Target : Text != Link.Text)) {
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "V",
                        CopyErrorText(kVerifyFailed, Rel,
                                      Code != 0 ? CopyErrorText(Code & 0xFF, "", "")
                                                : _("link text differs")),
                        std::string(), std::string());
    Log.WriteToLog(kLineShort, "      => \"" + Link.LinkText() + "\" - " + _("Reference file: ") +
                                   Ref + " -> \"" + Text + "\"" +
                                   (SysMsg.empty() ? std::string() : " (" + SysMsg + ")"));
  } else {
    Log.WriteToLog(kLineLong, std::string("      ") + _("Verified: ") + Rel + " -> \"" + Text + "\"");
  }
  Host.Progress().WriteStatus(0, CheckedText(Counts.Checked));
  Host.Progress().WriteStatus(1, NotFoundErrorsText(Counts.NotFound, Counts.Errors));
}

void TVerifyRun::CompareEntry(const TFileTransferInfo& Info, const std::string& RelName,
                              const TCompareAhead::TDone* Done) {
  ++Counts.Checked;
  const TComparePlan Plan = Done ? Done->Plan : PlanEntry(Info);
  const std::string& Ref = Plan.Ref;
  const std::string& Rel = RelName;
  const uint32_t Origin = Plan.Origin;
  IProgressSink& Progress = Host.Progress();
  Progress.UpdatePrompt(ssFile, "", Info.FSource, Info.USize);
  // A worker that ran ahead looked for the reference itself.
  const bool Missing =
      Done ? (Info.FromZip ? (Done->Worker->ErrorCode() & 0xFF) == ekNotFound
                           : Done->Worker->ErrorCode() == kWorkerNoReference)
           : !FileExists(Ref, true) && !(Info.FromZip && IsLinkAt(Ref));
  if (Missing) {
    ++Counts.NotFound;
    Log.WriteErrorToLog(kLineShort, "V", CopyErrorText(kVerifyNotFound + Origin, Rel, _("reference file missing")),
                        std::string(), std::string());
    Log.WriteToLog(kLineLong, "      => " + std::string(_("Reference file not found: ")) +
                                  Ref);
  } else {
    std::string SysMsg;
    int64_t Offset = -1;
    bool Skipped = false;
    std::string Copy = Info.FSource;
    uint32_t Code = 0;
    if (FtpConn) {
      Copy = AddPathDelimiter(ScratchDir) + "copy";
      Code = FetchCopy(*FtpConn, Info, Copy, SysMsg);
    }
    if (Done) {
      Code = Done->Worker->ErrorCode();
      // An archive entry's code as the reader's comparison raises it.
      if (Info.FromZip && Code != 0) Code = (Code & 0xFF) | 0x100;
      SysMsg = Done->Worker->SysErrorMsg();
      Offset = Done->Worker->DiffOffset();
    }
    // A one-entry zip found encrypted only while read ahead is compared
    // again here, where its password can be asked for; a damaged archive
    // entry, so that the reader names the archive and its damage.
    const bool Again = Done && ((Code & 0xFF) == kWrongPassword ||
                                (Info.FromZip && ErrorKind(Code) == ekCorrupt));
    if ((!Done && Code == 0) || Again) {
      SysMsg.clear();
      Code = CompareCopy(Info, Copy, Ref, Plan.Comp, Plan.Zip, Plan.Enc, SysMsg, Offset, Skipped);
    }
    if (FtpConn) DeleteFile(Copy);
    if (Passwords.Stop() != TPasswordStop::None &&
        (Code == kNoPassword || (Code & 0xFF) == kWrongPassword)) {
      // Not compared: the password questions ended the run, whose end
      // says so.
      --Counts.Checked;
    } else if (Code == 0) {
      Log.WriteToLog(kLineLong, std::string("      ") + _("Verified: ") + Rel + " (" +
                                    SafeFormat(_("%s bytes"), {std::to_string(Info.USize)}) + ")");
      Log.WriteToLog(kLineVerbose, "      => " + std::string(_("Reference file: ")) +
                                       Ref);
    } else if (Code == kNotComparedSkip) {
      ++Counts.NotFound;
      Log.WriteToLog(kLineLong, std::string("      ") + _("Skipped: ") + Rel);
    } else if ((Code & 0xFF) == kUserBreak) {
      // Cancelled in the middle: neither equal nor different.
    } else {
      ++Counts.Errors;
      if (FtpConn)
        KeepDamaged(AddPathDelimiter(FtpConn->CurrentDir()) + ExtractFileName(Info.FSource));
      else if (!Info.FromZip)
        KeepDamaged(Info.FSource);
      Log.WriteErrorToLog(kLineShort, "V", CopyErrorText(kVerifyFailed + Origin, Rel, DifferenceText(Code)),
                          std::string(), std::string());
      std::string What = CopyErrorText(Code & 0xFF, "", "");
      if (Offset >= 0)
        What += " " + SafeFormat(_("(content differs at offset %s)"), {std::to_string(Offset)});
      if (!SysMsg.empty()) What += " (" + SysMsg + ")";
      Log.WriteToLog(kLineShort, "      => " + What + " - " + _("Reference file: ") +
                                     Ref);
    }
  }
  Progress.WriteStatus(0, CheckedText(Counts.Checked));
  Progress.WriteStatus(1, NotFoundErrorsText(Counts.NotFound, Counts.Errors));
}

TBuResult TVerifyRun::FinishRun(bool Found, int Wait) {
  TResultStatus Mode = psOK;
  std::string Line = CheckedText(Counts.Checked);
  std::string Line2;
  const int Failed = Counts.NotFound + Counts.Errors;
  if (Passwords.Stop() != TPasswordStop::None) {
    Mode = Passwords.WriteStop(Log, Mail);
    StatusText = Passwords.StopText();
    if (Failed > 0) Line2 = NotFoundErrorsText(Counts.NotFound, Counts.Errors);
    RunStatus = Passwords.ExitCode();
  } else if (Failed > 0) {
    // Files that could not be shown equal outweigh a cancel: the run is
    // never reported as clean after one of them.
    Mode = psError;
    Line2 = NotFoundErrorsText(Counts.NotFound, Counts.Errors);
    StatusText = SafeFormat(_("%s during verification"),
                            {Failed == 1 ? std::string(_("1 error"))
                                         : SafeFormat(_("%u errors"), {Failed})});
    RunStatus = WayRefused ? kExitDestUnavailable : kExitErrors;
  } else if (Stopped()) {
    Mode = psCancel;
    StatusText = _("Canceled by user");
    RunStatus = kExitCancelled;
  } else if (!Found) {
    Line = _("No information found concerning with which source the files are to be compared!");
    StatusText = _("Verification failed") + std::string(" - ") + Line;
    RunStatus = kExitErrors;
  } else {
    if (Counts.Checked > 0)
      Line2 = _("No errors");
    else
      Line = _("No files found");
    StatusText = "OK";
  }
  const std::string StatusLine =
      std::string("  ") + _("Status: ") + StatusText + " (" + CheckedText(Counts.Checked) + ")";
  const TBuResult Outcome = ShowTaskRunEnd(Host, Log, TaskRunEndOf(*this), Mode,
                                           _("Verification completed"), Line, Line2, StatusLine,
                                           StatusLine, Wait, brError);
  Decryption.reset();
  return Outcome;
}

TBuResult RunVerifyTask(TVerifyTask& Task, const std::string& TaskFile,
                        const std::vector<TTaskFileFinding>& Findings, int Wait,
                        TInteraction IaMode, IRunHost& Host, TRunResult& Result, int SelAction) {
  TTaskRunFrame Frame(Host, IaMode, TaskFile,
                      {'V', TRunKind::Verify, _("Verify backed-up files"), _("Verify task")},
                      Task, Task.Source, Result);
  TVerifyRun Run(Host, Task, Frame.Log());
  Frame.Attach(Run);
  Run.SelAction = SelAction;
  TBuResult Outcome = brError;
  std::string Failure;
  // A task the window started was never read from a file: a filter it
  // cannot apply is refused here all the same.
  std::vector<TTaskFileFinding> Refusals = Findings;
  if (Refusals.empty())
    CheckTaskFilter("Verify", Task.FilterRegular, Task.FilterMode, Task.Filter, Refusals);
  if (!Refusals.empty()) {
    Run.Mail.SetSubjectAction(_("Verified on "));
    Frame.ReportInvalid(Refusals);
  } else if (Task.VfFtp) {
    if (!Frame.RunOnFtp(Task.FtpPar, Failure, [&](TExtFtp& Ftp) {
          Outcome = Run.VerifyFromFtp(Ftp, Frame.Prompt(), Frame.Quiet(), Wait);
        })) {
      Run.RunStatus = kExitSourceUnavailable;
      Failure = Frame.ServerFailed(Failure, Task.FtpPar);
    }
  } else if (Task.Source.empty()) {
    Failure = _("Please specify the directory to be verified!");
    Run.RunStatus = kExitInvalidTask;
  } else if (!Task.Origin && Task.DestDir.empty()) {
    Failure = _("Please specify the directory used for verification!");
    Run.RunStatus = kExitInvalidTask;
  } else {
    int Missing = kVerifyMissingNone;
    Outcome = Run.VerifyLocal(Frame.Prompt(), Frame.Quiet(), Wait, Missing);
    if (Outcome == brError && Missing != kVerifyMissingNone) {
      Run.RunStatus = kExitSourceUnavailable;
      if (Missing == kVerifyMissingDest)
        Failure = SafeFormat(_("Could not find directory: \"%s\""),
                             {Task.DestDir + " (D)"});
      else if (Task.VerifyMode != kVerifySeparate)
        Failure = SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {Task.Source});
      else
        Failure = SafeFormat(_("Could not find directory: \"%s\""),
                             {Task.Source + " (S)"});
    }
  }
  if (!Failure.empty()) {
    Outcome = brError;
    Run.Mail.SetSubjectAction(_("Verified on "));
    Frame.ReportFailure(Failure);
  }
  Result.Counters.Errors = Run.Counts.Errors + Run.Counts.NotFound;
  Frame.Finish(Outcome);
  return Outcome;
}

TBuResult StartVerify(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                      TRunResult& Result, int SelAction) {
  return RunTaskFile<TVerifyTask>(
      TaskFile, Result, ReadVerifyTaskFile,
      [&](TVerifyTask& Task, const std::vector<TTaskFileFinding>& Findings) {
        return RunVerifyTask(Task, TaskFile, Findings, Wait, IaMode, Host, Result, SelAction);
      });
}

int RunVerifyTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction,
                       TBuResult* Outcome) {
  return RunTaskFileList(
      List, "vfj", Host, false, [&](const std::string& Item, TRunResult& Result) {
        const TBuResult Last = StartVerify(Item, ZvSettings.ViewSettings.AutoWaitTime, IaMode, Host, Result, SelAction);
        if (Outcome) *Outcome = Last;
      });
}
