// The zip archive of a run that writes all sources into one archive, or
// one per source: made under a temporary name, finished, verified and put
// in place (or uploaded); kept copies of the old archive.
//
// Nothing of the archive is final before the rename: the writer builds the
// set beside the temporary name, the finished set takes the temporary name,
// and only a set that was completed (and verified where asked) replaces the
// previous archive, as a whole with all its segments. Every other way out
// removes the temporary set, and the files stored in it stay unmarked and
// are not deleted at the source.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "engine/SplitSets.h"
#include "engine/ZipDialect.h"
#include "engine/ZipSourceRecord.h"
#include "platform/FileIdentity.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"
#include "transfer/FtpUtils.h"

namespace {

std::string ErrorWritingZip() { return _("Error writing to zip archive"); }

// The folder the archive of an FTP destination is written in before its
// upload: the configured temporary folder, else the program's own.
std::string ZipStagingDir() {
  return AddPathDelimiter(
      UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir));
}

bool ArchiveExists(const std::string& Path) { return LongFileExists(Path, false); }

constexpr const char* kStagedPrefix = "ZvTemp-";

// The process Pid is a run of this very program under this account.
bool OwnRunAlive(int Pid) {
  if (Pid <= 0 || !ProcessExists(Pid)) return false;
  TFsStat St;
  const std::string Proc = "/proc/" + std::to_string(Pid);
  if (FsStat(Proc, false, St) != 0 || St.Uid != geteuid()) return false;
  std::string Theirs, Ours;
  return FsRealPath(Proc + "/exe", Theirs) == 0 && FsRealPath("/proc/self/exe", Ours) == 0 &&
         Theirs == Ours;
}

// The process id in the name of a set staged for an upload
// ("ZvTemp-<pid>.zip", "ZvTemp-<pid>.z01" ...); 0 for any other name.
int StagedSetOwner(const std::string& Name) {
  const size_t Start = std::string(kStagedPrefix).size();
  if (Name.rfind(kStagedPrefix, 0) != 0) return 0;
  const size_t Dot = Name.find('.', Start);
  if (Dot == std::string::npos || Dot == Start || Dot - Start > 9) return 0;
  const std::string Digits = Name.substr(Start, Dot - Start);
  if (Digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const std::string Ext = Name.substr(Dot);
  const bool Part = Ext.size() == 4 && Ext[1] == 'z' && isdigit(static_cast<unsigned char>(Ext[2])) &&
                    isdigit(static_cast<unsigned char>(Ext[3]));
  return Ext == ".zip" || Part ? std::stoi(Digits) : 0;
}

// The owner of a name of the program's own made for a staged set: its
// writer's temporary (".ZvTemp-<pid>.zip.<hex>.tmp"), that temporary's
// parts and the record of a set replacement; 0 for any other name.
int StagedTempOwner(const std::string& Name) {
  // "." + the staged name + "." + 12 hex digits + ".tmp", ".z01" or ".set"
  constexpr size_t kTail = 1 + 12 + 4;
  if (Name.size() <= kTail + 1 || Name[0] != '.' || !IsOwnTempName(Name)) return 0;
  return StagedSetOwner(Name.substr(1, Name.size() - kTail - 1));
}

}  // namespace

// Removes from the staging folder what runs of this account that were
// killed before their upload ended left there: every part of their staged
// sets, under its own names and under the writer's. A set whose run still
// lives, or that another account owns, stays.
void TArchiveKeeper::SweepStagedSets() {
  const std::string Dir = ZipStagingDir();
  std::vector<std::string> Names;
  for (const std::string& Mask : {std::string(kStagedPrefix) + "*", "." + std::string(kStagedPrefix) + "*"}) {
    TSearchRec Rec;
    if (FindFirst(Dir + Mask, faAnyFile, Rec) != 0) continue;
    do {
      if ((Rec.Attr & (faDirectory | faReparsePoint)) == 0) Names.push_back(Rec.Name);
    } while (FindNext(Rec) == 0);
    FindClose(Rec);
  }
  const int Own = static_cast<int>(CurrentProcessId());
  for (const std::string& Name : Names) {
    const int Pid = Name[0] == '.' ? StagedTempOwner(Name) : StagedSetOwner(Name);
    TFsStat St;
    if (Pid == 0 || Pid == Own || OwnRunAlive(Pid) || FsStat(Dir + Name, false, St) != 0 ||
        !S_ISREG(St.Mode) || St.Uid != geteuid())
      continue;
    if (FsUnlink(Dir + Name) != 0) continue;
    FLog.WriteToLog(kLineVerbose,
                    "      " + SafeFormat(_("Temporary file of an interrupted run was "
                                            "deleted: \"%s\""),
                                          {Dir + Name}));
  }
}

namespace {

// The remote base folder of the run (an FTP run keeps it in BaseDir), where
// the archives go.
std::string FtpBaseDir(const TPreparedRun& Prepared) {
  std::string Dir = Prepared.BaseDir;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  return Dir;
}

bool ListsEmpty(const std::string& Dir) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(RemovePathDelimiter(Dir), Entries) != 0) return false;
  return std::all_of(Entries.begin(), Entries.end(),
                     [](const TDirEntry& E) { return IsControlFileName(true, E.Name); });
}

}  // namespace

// The archive as the server will have it, for the progress and the log.
std::string TArchiveKeeper::RemotePath() const {
  std::string Dir = FRemoteDir;
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  return Dir + FName;
}

// A set a killed run was putting in place in Dir is finished before this
// run judges or replaces what is there.
void TArchiveKeeper::FinishInterruptedSets(const std::string& Dir) {
  std::vector<std::string> Failed;
  FinishInterruptedSetsIn(Dir, Failed);
  for (const std::string& Text : Failed) {
    FLog.WriteErrorToLog(kLineLong, "B", Text, std::string(), std::string());
    ++FCounters.Warnings;
  }
}

// ---- The previous archive kept ----

// An empty or missing source, a disk gone from inside one, or a file or
// folder that could not be read leaves the previous archive in place of one
// that lacks their files: it may hold their only copy.
bool TArchiveKeeper::KeepsPreviousForErrors() {
  const size_t Reasons = FShared.KeepReasons.size();
  // Those errors are logged already, each with its file.
  if (FCounters.Errors > FErrorsAtOpen) FShared.KeepReasons.emplace_back(std::string(), true);
  const bool Kept = KeepsPrevious(FFinalPath, FRemoteDir, FName);
  FShared.KeepReasons.resize(Reasons);
  return Kept;
}

void TArchiveKeeper::NoteKeepReasons(TExtensionList& Entry, const std::string& SourcePath) {
  for (auto& Reason : FMountGuard.ArchiveKeepReasons(Entry, SourcePath))
    FShared.KeepReasons.push_back(std::move(Reason));
  if (ListsEmpty(SourcePath))
    FShared.KeepReasons.emplace_back(
        SafeFormat(_("Source directory \"%s\" is empty"), {RemovePathDelimiter(SourcePath)}),
        true);
}

bool TArchiveKeeper::KeepsPrevious(const std::string& Final, const std::string& RemoteDir,
                                   const std::string& Name) {
  if (FShared.KeepReasons.empty()) return false;
  // Nothing to keep: the new archive is the only backup there is.
  if (!FTask.BuFtp && !LongFileExists(Final, false)) return false;
  if (FTask.BuFtp) {
    TExtFtp* FTP = FHost->Ftp();
    if (!FTP) return false;
    // What cannot be looked at may be there.
    const bool Listed = FTP->ReConnect(RemoteDir, true, false) &&
                        (FTP->CurrentDir() == RemoteDir || FTP->ChangeToDir(RemoteDir));
    if (Listed && !FTP->FtpFileExists(Name)) return false;
  }
  const std::string Shown =
      FTask.BuFtp ? AddPathDelimiter(RemoteDir.empty() ? std::string("/") : RemoteDir) + Name
                  : Final;
  for (const auto& [Text, Error] : FShared.KeepReasons) {
    // A source that was not available is reported already.
    if (Text.empty()) continue;
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text);
    if (Error)
      ++FCounters.Errors;
    else
      ++FCounters.Warnings;
  }
  const std::string Kept =
      SafeFormat(_("The previous zip archive was kept, not replaced by one that lacks its files: "
                   "\"%s\""),
                 {Shown});
  FReport.AddToMail(kLogError + Kept);
  FLog.WriteErrorToLog("B", Kept);
  FHost->SetExitCode(kExitSourceUnavailable);
  return true;
}

// ---- Set-up ----

// The archive name of method 5: the source folder's name (the drive
// folder for a drive root) and the name part of the zip name, from its
// first "-" on.
std::string TArchiveKeeper::SourceArchiveName() {
  const std::string SourceDir = FHost->SourceDir();
  std::string Folder = IsDriveRoot(SourceDir)
                           ? RemovePathDelimiter(MakeDriveFolderName(FTask.DriveId,
                                                                     FHost->SourceRoot()))
                           : LastDirName(SourceDir);
  const size_t Dash = FTask.ZipName.find('-');
  std::string Part;
  if (Dash != std::string::npos) {
    const std::string Label = FHost->SourceVolumeLabel();
    Part = ExpandVolumeAndEnvPlaceholders(FTask.ZipName.substr(Dash), Label, FTask.BackupCount);
  }
  return SetFileExt(Folder + Part, "zip", 0);
}

// The archive of the source as its destination, in the progress and the log.
bool TArchiveKeeper::ShowDestination() {
  const std::string Shown = FTask.BuFtp ? RemotePath() : FFinalPath;
  FProgress.SetDestination(Shown + FPrepared.ScheduleText);
  FHost->LogDestLine(Shown);
  return true;
}

bool TArchiveKeeper::Open() {
  const bool PerSource = FTask.DestMode == 5;
  if (!PerSource && FCreateFailed) return false;
  std::unique_ptr<TZipWrite>& Writer = FShared.Writer;
  if (PerSource || !(Writer || FShared.Simulated)) {
    // A per-source archive left open by a stopped source is dropped (its
    // writer removes what it wrote); it never goes into the next one.
    Writer.reset();
    FErrorsAtOpen = FCounters.Errors;
    FName = PerSource ? SourceArchiveName() : FPrepared.ZipName;
    const std::string& BaseDir = FPrepared.BaseDir;
    const bool DoBackup = FHost->DoBackup();
    if (!DoBackup) {
      // A simulation names the archive it would write, and makes neither
      // the archive, nor a temporary set, nor its folder.
      FFinalPath = FTask.BuFtp ? std::string() : AddPathDelimiter(BaseDir) + FName;
      FRemoteDir = FTask.BuFtp ? FtpBaseDir(FPrepared) : std::string();
      FTempPath.clear();
      FShared.Simulated = true;
    } else if (FTask.BuFtp) {
      FFinalPath.clear();
      FRemoteDir = FtpBaseDir(FPrepared);
      SweepStagedSets();
      FTempPath = ZipStagingDir() + kStagedPrefix + std::to_string(CurrentProcessId()) + ".zip";
    } else {
      FFinalPath = AddPathDelimiter(BaseDir) + FName;
      // Hidden and unique: "name.tmp.zip" could be the archive of another
      // source (one named "name.tmp").
      FTempPath = AddPathDelimiter(BaseDir) + TempFileName("." + FName, TempUniqueValue());
      if (!LongDirectoryExists(BaseDir, true)) FHost->CreateDirQuiet(BaseDir);
      // A set a killed run was putting in place is finished before this
      // run judges or replaces the archive.
      if (DoBackup) FinishInterruptedSets(BaseDir);
    }
    if (!DoBackup) return ShowDestination();
    const std::string NameBase = PerSource ? FHost->SourceDir() : FHost->SourceRoot();
    const std::string& ActPwd = FPrepared.ActPwd;
    const int KeyMode = ActPwd.empty() ? 0 : GetKeyMode(FTask.KeyLength, ActPwd);
    try {
      Writer = std::make_unique<TZipWrite>(FTempPath, NameBase, FTask.MaxZipSize, ActPwd, KeyMode,
                                           FTask.TaskBufferSize);
    } catch (const EZipError& E) {
      FLog.WriteErrorToLog("B", CopyErrorText(E.ZipError, FTempPath, std::string()),
                           E.SysErrorMsg, std::string());
      if (PerSource) {
        ++FCounters.Errors;
      } else {
        FCreateFailed = true;
      }
      FTempPath.clear();
      return false;
    }
    Writer->SetTempDir(ZipStagingDir());
    Writer->SetEncryptNames(FTask.EncryptFilenames);
    Writer->SetThreadPriority(FHost->CopyPriority());
    Writer->SetSpeedLimit(static_cast<int64_t>(FTask.MaxRate) * 1000);
    AttachHandlers(*Writer, !FTask.BuFtp);
    if (FTask.BuFtp) {
      Writer->SetIsTemp(true);
      // Nothing goes to the server while the archive grows: an idle
      // connection would only time out meanwhile.
      if (TExtFtp* FTP = FHost->Ftp()) {
        try {
          FTP->Disconnect();
        } catch (const std::exception&) {
          // A connection that is already gone is what was asked for.
        }
      }
    }
    FSources.clear();
  }
  // Its names start from the root of the first source's file system: only
  // the comment tells a restore where each source's files go back to.
  // Encrypted names would be given away by it.
  if (!PerSource && Writer && !FTask.EncryptFilenames) {
    const std::string Folder = RemovePathDelimiter(FHost->SourceDir());
    FSources.push_back({Writer->EntryNameOf(Folder), Folder.empty() ? std::string("/") : Folder});
    Writer->SetComment(ZipSourceRecordText(FSources));
  }
  return ShowDestination();
}

// ---- Finishing ----

// Frees the writer, removes the temporary set and forgets the files stored
// in it, unless the set was put in place (Release). Every way out of a
// finishing step goes through it, exceptions included.
class TArchiveKeeper::TTempSetGuard {
public:
  explicit TTempSetGuard(TArchiveKeeper& AKeeper) : Keeper(AKeeper) {}
  ~TTempSetGuard() {
    if (Released) return;
    try {
      Drop();
    } catch (...) {
      // Nothing may escape a destructor; what could not be removed stays.
    }
  }
  TTempSetGuard(const TTempSetGuard&) = delete;
  TTempSetGuard& operator=(const TTempSetGuard&) = delete;

  // The writer's numbered segments, taken before it is freed.
  int Segments() const { return FSegments; }
  void FreeWriter() {
    std::unique_ptr<TZipWrite>& Writer = Keeper.FShared.Writer;
    if (!Writer) return;
    // An upper bound: a set that never split still reports one segment.
    FSegments = std::max(FSegments, Writer->MaxSize() > 0 ? Writer->NumberOfSegments() : 0);
    // Until the set is in place, uploaded or removed, a cleanup or sweep
    // beside it must still see it as a living run's.
    Writer->KeepNameLock(FSetLock);
    Writer.reset();
  }
  // Removes the temporary set now: 0 or the system error of the delete.
  uint32_t Drop() {
    FreeWriter();
    const uint32_t Err = DeleteSetInAnyState(Keeper.FTempPath, FSegments);
    Keeper.Settle(false, Keeper.FCounters);
    Released = true;
    return Err;
  }
  // The set is in place: its files count as backed up.
  void Settle() {
    Keeper.Settle(true, Keeper.FCounters);
    Released = true;
  }

private:
  TArchiveKeeper& Keeper;
  int FSegments = 0;
  bool Released = false;
  TFsFd FSetLock;
};

// Writes the directory and verifies the archive where asked. 0, or the
// error code of the failure (its EZipError text in Text and SysText).
uint32_t TArchiveKeeper::CompleteArchive(bool AddVssDocument, const std::string& Shown,
                                         std::string& Text, std::string& SysText) {
  TZipWrite& Zip = *FShared.Writer;
  if (Zip.ErrorFlag()) return errOriginZip;
  try {
    if (AddVssDocument) {
      try {
        Zip.AddFile(FHost->VssDocument(), kVssDocumentName, true);
      } catch (const EZipError& E) {
        FLog.WriteErrorToLog("B", CopyErrorText(E.ZipError, kVssDocumentName, std::string()),
                             E.SysErrorMsg, std::string());
      }
    }
    Zip.WriteDirectory();
    if (FTask.Verify && !FTask.BuFtp) {
      FProgress.SetSourceType(ssZip);
      FProgress.SetAction(acZipVerify);
      Zip.Verify();
      FLog.WriteToLog(kLineLong,
                      "      " + SafeFormat(_("Zip archive \"%s\" was verified"), {Shown}));
    }
  } catch (const EZipError& E) {
    Text = E.what();
    SysText = E.SysErrorMsg;
    return E.ZipError != 0 ? E.ZipError : errOriginZip | errError;
  }
  return 0;
}

// The FTP connection back, in the remote folder of the archive.
bool TArchiveKeeper::ReconnectForUpload() {
  TExtFtp* FTP = FHost->Ftp();
  if (!FTP) return false;
  try {
    return FTP->ReConnect(FRemoteDir, false, false);
  } catch (const std::exception&) {
    return false;
  }
}

// Uploads the finished temporary set; logs the outcome. 0 or its code.
TFileErrorCode TArchiveKeeper::UploadArchive(int LogLevel) {
  int64_t Size = 0;
  int Segments = 0;
  const TFileErrorCode Err =
      FHost->UploadZipSet(FTempPath, FRemoteDir, false, Size, Segments, FName);
  const std::string SizeText = ZipSizeText(Segments, Size);
  if (Err != 0) {
    FReport.AddToMail(kLogError + CopyErrorText(Err, FName, std::string()));
    FLog.WriteToLog(kLineShort, kLogError + _("Error writing to FTP server: ") +
                                    FName + SizeText);
    return Err;
  }
  std::string Line =
      "   => " + SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {FName});
  if (FTask.Verify) Line += _(" and verified");
  FLog.WriteToLog(LogLevel, Line + SizeText);
  return 0;
}

// Puts the finished local set in place of the previous archive. The
// rename replaces a previous set as a whole (all its segments), and only
// once the new one is complete: a failure keeps the previous one.
bool TArchiveKeeper::PutInPlace(bool CopyKept) {
  std::string ErrText;
  uint32_t Err = 0;
  // A previous archive that could not become a security copy is kept: it
  // must not be replaced without the copy the task asks for.
  if (!CopyKept) Err = ERROR_ALREADY_EXISTS;
  // The set is complete: its end record tells how many segments it has.
  if (Err == 0)
    Err = MoveZipSet(FTempPath, FFinalPath, ZvSettings.OtherSettings.MaxWaitTime,
                     &ErrText, -1);
  if (Err == 0) {
    FLog.WriteToLog(kLineVerbose,
                    "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                          {_("File"), FTempPath, FFinalPath}));
    return true;
  }
  FLog.WriteErrorToLog("B",
                       SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                  {_("File"), FTempPath, FFinalPath}),
                       ErrText.empty() ? SafeFormat(_("System error: %s"),
                                                    {SystemErrorText(Err)})
                                       : ErrText,
                       std::string());
  ++FCounters.Errors;
  return false;
}

// Method 5: the archive of the source just walked.
bool TArchiveKeeper::FinishSourceArchive() {
  if (!FShared.Writer) return false;
  TTempSetGuard Guard(*this);
  if (!FReport.Outcome().Going()) {
    Guard.Drop();
    return false;
  }
  const std::string Shown = FTask.BuFtp ? RemotePath() : FFinalPath;
  std::string Text, SysText;
  uint32_t Code = CompleteArchive(false, Shown, Text, SysText);
  if (Code != 0 && !Text.empty()) FLog.WriteErrorToLog("B", Text, SysText, std::string());
  const int Segments = [&] {
    Guard.FreeWriter();
    return Guard.Segments();
  }();
  // A cancel during the verification is a cancel, not a broken archive.
  if (!FReport.Outcome().Going()) {
    Guard.Drop();
    return false;
  }
  if (Code == 0 && KeepsPreviousForErrors()) {
    Guard.Drop();
    return false;
  }

  if (!FTask.BuFtp) {
    if (Code != 0) {
      Guard.Drop();
      FLog.WriteErrorToLog("B",
                           SafeFormat(_("Zip archive \"%s\" was not created!"),
                                      {FFinalPath}),
                           CopyErrorText(Code, FFinalPath, std::string()), std::string());
      ++FCounters.Errors;
      return false;
    }
    const bool NothingToKeep = !FTask.KeepBak || !ArchiveExists(FFinalPath);
    if (!PutInPlace(NothingToKeep)) return false;
    Guard.Settle();
    return true;
  }

  if (Code != 0) {
    const std::string ErrText = CopyErrorText(Code, FName, std::string());
    FReport.AddToMail(kLogError + ErrText);
    FLog.WriteErrorToLog("B", ErrText, SysText, std::string());
    ++FCounters.Errors;
    return false;
  }
  IProgressSink& Progress = FProgress;
  if (!ReconnectForUpload()) {
    const std::string Failed = _("Connection to FTP server failed");
    FLog.WriteErrorToLog("B", _("FTP connection lost!"));
    Progress.SetPrompt(Failed);
    FReport.WriteToLogAndMail(kLineShort, kLogError + Failed);
    ++FCounters.Errors;
    return false;
  }
  Progress.SetPrompt(std::string());
  if (UploadArchive(kLineLong) != 0) {
    ++FCounters.Errors;
    return false;
  }
  DeleteSetInAnyState(FTempPath, Segments);
  Guard.Settle();
  return true;
}

// Method 4, FTP destination: the archive of the whole run uploaded.
bool TArchiveKeeper::UploadRunArchive(TTempSetGuard& Guard, int Segments) {
  if (!ReconnectForUpload()) {
    const std::string Failure = _("Connection to FTP server failed");
    FReport.Outcome().Fail(Failure);
    FReport.WriteToLogAndMail(kLineShort, kLogError + Failure);
    return false;
  }
  const TFileErrorCode Err = UploadArchive(kLineShort);
  if (Err == 0) {
    DeleteSetInAnyState(FTempPath, Segments);
    Guard.Settle();
    return true;
  }
  FReport.Outcome().Fail(_("Error writing to FTP server: ") + FPrepared.ZipName, _("Failed"));
  if (!FPrepared.Interaction.Interactive) return false;
  if (!FReport.ProgressConfirm(_("Error copying zip archive to FTP server!\r\nSave temporary zip archive?")))
    return false;
  // The set is kept in the temporary folder under the archive's name.
  const std::string Saved = ZipStagingDir() + FPrepared.ZipName;
  if (MoveZipSet(FTempPath, Saved, ZvSettings.OtherSettings.MaxWaitTime, nullptr, -1) != 0)
    return false;
  std::string Line = "      => " + SafeFormat(_("Temporary zip archive saved as \"%s\""), {Saved});
  int Parts = 1;
  try {
    Parts += GetSegmentCount(Saved);
  } catch (const std::exception&) {
    // Saved all the same; only the count of its parts is unknown.
  }
  if (Parts > 1) Line += " (" + std::to_string(Parts) + " S)";
  FLog.WriteToLog(kLineVerbose, Line);
  return false;
}

// Method 4: the archive of the whole run, after all sources.
bool TArchiveKeeper::FinishRunArchive() {
  // The archive that was not made, named by its place (the temporary name is
  // hidden and means nothing to the reader of the log).
  const std::string TempNoExt =
      ChangeExtension(FFinalPath.empty() ? FTempPath : FFinalPath, std::string());
  TTempSetGuard Guard(*this);
  if (!FReport.Outcome().Going()) {
    if (FTempPath.empty()) return false;
    const uint32_t Err = Guard.Drop();
    FLog.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                         Err);
    return false;
  }
  if (FCreateFailed) {
    FReport.Outcome().Fail(ErrorWritingZip());
    return false;
  }
  if (!FShared.Writer) return false;

  std::string Failure, Text, SysText;
  const bool AddVss = FTask.UseVss && !FHost->VssDocument().empty();
  const uint32_t Code = CompleteArchive(AddVss, FTempPath, Text, SysText);
  const bool Empty = FShared.Writer->IsEmpty();
  if (Code != 0) {
    if (!Text.empty()) {
      const std::string Line = Text + " (" + TempNoExt + ")";
      FReport.AddToMail(kLogError + Line);
      FLog.WriteErrorToLog("B", Line, SysText, std::string());
    }
    Failure = (Code & 0xFF) == ekVerify ? _("Error verifying zip archive!") : ErrorWritingZip();
  }
  Guard.FreeWriter();
  const int Segments = Guard.Segments();
  if (!FReport.Outcome().Going()) {
    const uint32_t Err = Guard.Drop();
    FLog.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                         Err);
    return false;
  }
  if (!Failure.empty()) {
    FReport.Outcome().Fail(Failure, Failure);
    const uint32_t Err = Guard.Drop();
    FLog.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                         Err);
    return false;
  }

  // An archive without entries replaces nothing.
  if (FTask.EmptyDirs && Empty) return false;
  if (KeepsPreviousForErrors()) {
    Guard.Drop();
    return false;
  }
  if (FTask.BuFtp) return UploadRunArchive(Guard, Segments);
  const bool CopyKept = !FTask.KeepBak || KeepOldCopy(FFinalPath);
  if (!PutInPlace(CopyKept)) return false;
  Guard.Settle();
  return true;
}

// A simulation's archive: its files count as copied when a real run would
// have put the archive in place; nothing is written, replaced or uploaded.
bool TArchiveKeeper::FinishSimulated() {
  if (!FShared.Simulated) return false;
  FShared.Simulated = false;
  const bool InPlace = FReport.Outcome().Going();
  Settle(InPlace, FCounters);
  // The previous archive that the real run keeps as a copy, and the
  // copies that make room for it, are named.
  if (InPlace && FTask.KeepBak && !FTask.BuFtp && FTask.DestMode != 5)
    KeepOldCopy(FFinalPath);
  return InPlace;
}

bool TArchiveKeeper::Finish() {
  if (!FHost->DoBackup()) return FinishSimulated();
  return FTask.DestMode == 5 ? FinishSourceArchive() : FinishRunArchive();
}

// ---- Numbered copies of the previous archive ----

// Puts the set From (all its segments) at To, replacing a set of that name
// as a whole: linked, so that From stays, where the file system has links;
// else renamed. Logged as the run's other renames are. False on failure (an
// error of the run).
bool TArchiveKeeper::PlaceSet(const std::string& From, const std::string& To) {
  std::string ErrText;
  // A simulation names what would move, and moves nothing.
  uint32_t Err = FHost->DoBackup() ? LinkZipSet(From, To, &ErrText) : 0;
  if (FHost->DoBackup() && LinksUnsupported(Err)) {
    ErrText.clear();
    Err = MoveZipSet(From, To, ZvSettings.OtherSettings.MaxWaitTime, &ErrText, -1);
  }
  if (Err == 0) {
    FLog.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                        {_("File"), From, To}));
    return true;
  }
  FLog.WriteErrorToLog(kLineLong, "B",
                       SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), From, To}),
                       ErrText.empty() ? SafeFormat(_("System error: %s"), {SystemErrorText(Err)})
                                       : ErrText,
                       std::string());
  ++FCounters.Errors;
  return false;
}

// Deletes the set Path with all its own segments; Quiet leaves out the
// success line. False on failure (logged).
bool TArchiveKeeper::DeleteSet(const std::string& Path, bool Quiet) {
  std::string ErrText;
  uint32_t Err = 0;
  try {
    // A simulation names what would go, and deletes nothing.
    if (FHost->DoBackup()) Err = DeleteZipSet(Path, -1, &ErrText);
  } catch (const std::exception& E) {
    // An unreadable set: its ".zip" at least goes, so the name is free.
    Err = LongDeleteFileIfExists(Path, true);
    if (Err != 0) ErrText = E.what();
  }
  if (Err == 0) {
    if (!Quiet)
      FLog.WriteToLog(kLineVerbose, "      " + FHost->DeletedText(Path));
    return true;
  }
  if (!Quiet)
    FLog.WriteErrorToLog(kLineLong, "B", SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                         ErrText.empty() ? SafeFormat(_("System error: %s"),
                                                      {SystemErrorText(Err)})
                                         : ErrText,
                         std::string());
  return false;
}

bool TArchiveKeeper::KeepOldCopy(const std::string& AZipName) {
  const TSecSettings& Sec = FTask.BakSec;
  const bool DoBackup = FHost->DoBackup();
  const std::string Name = ExtractFileName(AZipName);
  std::string Folder = AddPathDelimiter(ExtractFileDir(AZipName));
  if (Sec.DirMode != sdNone) {
    Folder = AddPathDelimiter(Folder + Sec.DirPrefix + Sec.DirSuffix);
    if (!FHost->CreateDirWithRetry(Folder, "B", true)) return false;
    // The copies' own folder: a killed run's move of a copy is finished
    // before the copies are judged (the archive's folder was at the start).
    if (DoBackup) FinishInterruptedSets(Folder);
  }
  const std::string Suffix = "." + Sec.FileSuffix;
  auto CopyName = [&](int N) {
    const std::string Number = std::string(N < 10 ? "0" : "").append(std::to_string(N));
    return Folder + AddNameSuffix(Name, ReplaceAllText(Suffix, "#", Number, false));
  };
  const int MaxHist = std::clamp(Sec.MaxHist, 1, 99);
  const TDateTime Limit = std::floor(FHost->Now()) - 7.0 * Sec.AgeInWeeks;
  // Without an archive there is nothing to keep, and a run killed after it
  // moved the archive to the newest copy (where there are no links) must
  // not move the copies on.
  if (DoBackup && !ArchiveExists(AZipName)) return true;
  // A run killed after it linked the archive to the newest copy, before
  // the new archive took the name, made the copy already: moving the
  // history again would give two numbers the same archive.
  if (DoBackup && FsSameEntry(AZipName, CopyName(1))) return true;
  // Aged copies go first, as the move up would delete them in its turn.
  for (int N = MaxHist; N >= 2; --N) {
    const std::string Older = CopyName(N - 1);
    if (ArchiveExists(Older) && Sec.AgeInWeeks > 0 && LongFileAgeDef(Older, 0) <= Limit &&
        N > Sec.MinHist)
      DeleteSet(Older, false);
  }
  // The copies move up from the top down, each linked over the next number
  // as a whole set and kept at its own until the copy below takes it: a
  // kill leaves every number a whole set, and the step last made as two
  // neighbours holding one archive. The next run goes on below them rather
  // than moving the copies again.
  int Top = MaxHist + 1;
  for (int N = 2; DoBackup && N <= MaxHist; ++N)
    if (ArchiveExists(CopyName(N - 1)) && FsSameEntry(CopyName(N - 1), CopyName(N))) {
      Top = N;
      break;
    }
  for (int N = Top - 1; N >= 2; --N)
    if (ArchiveExists(CopyName(N - 1))) PlaceSet(CopyName(N - 1), CopyName(N));
  if (MaxHist > 1)
    for (int N = MaxHist + 1; N <= 99; ++N)
      if (ArchiveExists(CopyName(N))) DeleteSet(CopyName(N), true);
  if (!ArchiveExists(AZipName)) return true;
  // Linked: the archive stays at its name until the new one is renamed
  // over it, so a kill never leaves the name without an archive.
  return PlaceSet(AZipName, CopyName(1));
}

// ---- The run's side ----
