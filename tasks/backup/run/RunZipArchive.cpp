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
#include "platform/FileIdentity.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

std::string ErrorWritingZip() { return _("Error writing to zip archive"); }

// The folder the archive of an FTP destination is written in before its
// upload: the configured temporary folder, else the program's own.
std::string ZipStagingDir() {
  return AddPathDelimiter(
      UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir));
}

// Deletes a temporary set whatever state it is in: its own count when its
// end record is readable, at least Segments numbered parts otherwise.
uint32_t RemoveTempSet(const std::string& Path, int Segments) {
  if (Path.empty()) return 0;
  uint32_t Err = 0;
  try {
    Err = DeleteZipSet(Path, std::max(Segments, 0));
  } catch (const std::exception&) {
    // An unreadable end record: the parts the writer made are known.
    for (int I = 0; I < Segments; ++I) LongDeleteFileIfExists(SegmentName(Path, I), true);
    Err = LongDeleteFileIfExists(Path, true);
  }
  // A set given up before its last part (a full or failing disk) has no
  // end record, and maybe more parts than the writer counted.
  const uint32_t PartsErr = DeleteNumberedParts(Path);
  return Err != 0 ? Err : PartsErr;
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

// Removes from the staging folder what runs of this account that were
// killed before their upload ended left there: every part of their staged
// sets, under its own names and under the writer's. A set whose run still
// lives, or that another account owns, stays.
void SweepStagedSets(TBackupRun& Run) {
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
    Run.Log.WriteToLog(kLineVerbose,
                       "      " + SafeFormat(_("Temporary file of an interrupted run was "
                                               "deleted: \"%s\""),
                                             {Dir + Name}));
  }
}

// The remote base folder of the run (an FTP run keeps it in BaseDir), where
// the archives go.
std::string FtpBaseDir(const TBackupRun& Run) {
  std::string Dir = Run.BaseDir;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  return Dir;
}

// The archive as the server will have it, for the progress and the log.
std::string RemotePath(const TBackupRun& Run) {
  std::string Dir = Run.ZipRemoteDir;
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  return Dir + Run.ZipArchiveName;
}

// An empty or missing source, a disk gone from inside one, or a file or
// folder that could not be read leaves the previous archive in place of one
// that lacks their files: it may hold their only copy.
bool KeepsPrevious(TBackupRun& Run) {
  const size_t Reasons = Run.ArchiveKeepReasons.size();
  // Those errors are logged already, each with its file.
  if (Run.Counters.Errors > Run.ZipErrorsAtOpen) Run.ArchiveKeepReasons.emplace_back(std::string(), true);
  const bool Kept =
      Run.KeepsPreviousArchive(Run.ZipFinalPath, Run.ZipRemoteDir, Run.ZipArchiveName);
  Run.ArchiveKeepReasons.resize(Reasons);
  return Kept;
}

bool ListsEmpty(const std::string& Dir) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(RemovePathDelimiter(Dir), Entries) != 0) return false;
  return std::all_of(Entries.begin(), Entries.end(),
                     [](const TDirEntry& E) { return IsControlFileName(true, E.Name); });
}

}  // namespace

// ---- The previous archive kept ----

void TBackupRun::NoteArchiveKeepReasons(TExtensionList& Entry, const std::string& SourcePath) {
  for (auto& Reason : MountGuard.ArchiveKeepReasons(Entry, SourcePath))
    ArchiveKeepReasons.push_back(std::move(Reason));
  if (ListsEmpty(SourcePath))
    ArchiveKeepReasons.emplace_back(
        SafeFormat(_("Source directory \"%s\" is empty"), {RemovePathDelimiter(SourcePath)}),
        true);
}

bool TBackupRun::KeepsPreviousArchive(const std::string& Final, const std::string& RemoteDir,
                                      const std::string& Name) {
  if (ArchiveKeepReasons.empty()) return false;
  // Nothing to keep: the new archive is the only backup there is.
  if (!Task.BuFtp && !LongFileExists(Final, false)) return false;
  if (Task.BuFtp) {
    if (!FTP) return false;
    // What cannot be looked at may be there.
    const bool Listed = FTP->ReConnect(RemoteDir, true, false) &&
                        (FTP->CurrentDir() == RemoteDir || FTP->ChangeToDir(RemoteDir));
    if (Listed && !FTP->FtpFileExists(Name)) return false;
  }
  const std::string Shown =
      Task.BuFtp ? AddPathDelimiter(RemoteDir.empty() ? std::string("/") : RemoteDir) + Name
                 : Final;
  for (const auto& [Text, Error] : ArchiveKeepReasons) {
    // A source that was not available is reported already.
    if (Text.empty()) continue;
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
    if (Error)
      ++Counters.Errors;
    else
      ++Counters.Warnings;
  }
  const std::string Kept =
      SafeFormat(_("The previous zip archive was kept, not replaced by one that lacks its files: "
                   "\"%s\""),
                 {Shown});
  Report.AddToMail(kLogError + Kept);
  Log.WriteErrorToLog("B", Kept);
  Report.SetExitCode(kExitSourceUnavailable, Nr);
  return true;
}

// ---- Set-up ----

// The archive name of method 5: the source folder's name (the drive
// folder for a drive root) and the name part of the zip name, from its
// first "-" on.
static std::string SourceArchiveName(TBackupRun& Run) {
  std::string Folder = IsDriveRoot(Run.CurSourceDir)
                           ? RemovePathDelimiter(MakeDriveFolderName(Run.Task.DriveId,
                                                                     Run.CurSourceRoot))
                           : LastDirName(Run.CurSourceDir);
  const size_t Dash = Run.Task.ZipName.find('-');
  std::string Part;
  if (Dash != std::string::npos) {
    std::string Label;
    Run.GetSourceVolumeLabel(Label);
    Part = ExpandVolumeAndEnvPlaceholders(Run.Task.ZipName.substr(Dash), Label,
                                          Run.Task.BackupCount);
  }
  return SetFileExt(Folder + Part, "zip", 0);
}

// The archive of the source as its destination, in the progress and the log.
static bool ShowArchiveDestination(TBackupRun& Run) {
  const std::string Shown = Run.Task.BuFtp ? RemotePath(Run) : Run.ZipFinalPath;
  Run.Host.Progress().SetDestination(Shown + Run.ScheduleText);
  Run.LogDestLine(Shown);
  return true;
}

bool TBackupRun::OpenZipArchive(int /*SourceIndex*/) {
  const bool PerSource = Task.DestMode == 5;
  if (!PerSource && ZipCreateFailed) return false;
  if (PerSource || !(ZipArchive || ZipSimulated)) {
    // A per-source archive left open by a stopped source is dropped (its
    // writer removes what it wrote); it never goes into the next one.
    ZipArchive.reset();
    ZipErrorsAtOpen = Counters.Errors;
    ZipArchiveName = PerSource ? SourceArchiveName(*this) : ZipName;
    if (!DoBackup) {
      // A simulation names the archive it would write, and makes neither
      // the archive, nor a temporary set, nor its folder.
      ZipFinalPath = Task.BuFtp ? std::string() : AddPathDelimiter(BaseDir) + ZipArchiveName;
      ZipRemoteDir = Task.BuFtp ? FtpBaseDir(*this) : std::string();
      ZipTempPath.clear();
      ZipSimulated = true;
    } else if (Task.BuFtp) {
      ZipFinalPath.clear();
      ZipRemoteDir = FtpBaseDir(*this);
      SweepStagedSets(*this);
      ZipTempPath = ZipStagingDir() + kStagedPrefix + std::to_string(CurrentProcessId()) + ".zip";
    } else {
      ZipFinalPath = AddPathDelimiter(BaseDir) + ZipArchiveName;
      // Hidden and unique: "name.tmp.zip" could be the archive of another
      // source (one named "name.tmp").
      ZipTempPath =
          AddPathDelimiter(BaseDir) + TempFileName("." + ZipArchiveName, TempUniqueValue());
      if (!LongDirectoryExists(BaseDir, true)) CreateDirQuiet(BaseDir, false);
      // A set a killed run was putting in place is finished before this
      // run judges or replaces the archive.
      if (DoBackup) {
        std::vector<std::string> Failed;
        FinishInterruptedSetsIn(BaseDir, Failed);
        for (const std::string& Text : Failed) {
          Log.WriteErrorToLog(kLineLong, "B", Text, std::string(), std::string());
          ++Counters.Warnings;
        }
      }
    }
    if (!DoBackup) return ShowArchiveDestination(*this);
    const std::string NameBase = PerSource ? CurSourceDir : CurSourceRoot;
    const int KeyMode = ActPwd.empty() ? 0 : GetKeyMode(Task.KeyLength, ActPwd);
    try {
      ZipArchive = std::make_unique<TZipWrite>(ZipTempPath, NameBase, Task.MaxZipSize, ActPwd,
                                               KeyMode, Task.TaskBufferSize);
    } catch (const EZipError& E) {
      Log.WriteErrorToLog("B", CopyErrorText(E.ZipError, ZipTempPath, std::string()),
                          E.SysErrorMsg, std::string());
      if (PerSource) {
        ++Counters.Errors;
      } else {
        ZipCreateFailed = true;
      }
      ZipTempPath.clear();
      return false;
    }
    ZipArchive->SetTempDir(ZipStagingDir());
    ZipArchive->SetEncryptNames(Task.EncryptFilenames);
    ZipArchive->SetThreadPriority(CopyPriority);
    ZipArchive->SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
    AttachZipHandlers(*ZipArchive, !Task.BuFtp);
    if (Task.BuFtp) {
      ZipArchive->SetIsTemp(true);
      // Nothing goes to the server while the archive grows: an idle
      // connection would only time out meanwhile.
      if (FTP) {
        try {
          FTP->Disconnect();
        } catch (const std::exception&) {
          // A connection that is already gone is what was asked for.
        }
      }
    }
  }
  return ShowArchiveDestination(*this);
}

// ---- Finishing ----

namespace {

// Frees the writer, removes the temporary set and forgets the files stored
// in it, unless the set was put in place (Release). Every way out of a
// finishing step goes through it, exceptions included.
class TTempSetGuard {
public:
  explicit TTempSetGuard(TBackupRun& ARun) : Run(ARun) {}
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
    if (!Run.ZipArchive) return;
    // An upper bound: a set that never split still reports one segment.
    FSegments = std::max(FSegments, Run.ZipArchive->MaxSize() > 0
                                        ? Run.ZipArchive->NumberOfSegments()
                                        : 0);
    Run.ZipArchive.reset();
  }
  // Removes the temporary set now: 0 or the system error of the delete.
  uint32_t Drop() {
    FreeWriter();
    const uint32_t Err = RemoveTempSet(Run.ZipTempPath, FSegments);
    Run.SettleZipPendingFiles(false, Run.Counters);
    Released = true;
    return Err;
  }
  // The set is in place: its files count as backed up.
  void Settle() {
    Run.SettleZipPendingFiles(true, Run.Counters);
    Released = true;
  }

private:
  TBackupRun& Run;
  int FSegments = 0;
  bool Released = false;
};

}  // namespace

// Writes the directory and verifies the archive where asked. 0, or the
// error code of the failure (its EZipError text in Text and SysText).
static uint32_t CompleteArchive(TBackupRun& Run, bool AddVssDocument, const std::string& Shown,
                                std::string& Text, std::string& SysText) {
  TZipWrite& Zip = *Run.ZipArchive;
  if (Zip.ErrorFlag()) return errOriginZip;
  try {
    if (AddVssDocument) {
      try {
        Zip.AddFile(Run.VssDocument, kVssDocumentName, true);
      } catch (const EZipError& E) {
        Run.Log.WriteErrorToLog("B", CopyErrorText(E.ZipError, kVssDocumentName, std::string()),
                                E.SysErrorMsg, std::string());
      }
    }
    Zip.WriteDirectory();
    if (Run.Task.Verify && !Run.Task.BuFtp) {
      IProgressSink& Progress = Run.Host.Progress();
      Progress.SetSourceType(ssZip);
      Progress.SetAction(acZipVerify);
      Zip.Verify();
      Run.Log.WriteToLog(kLineLong,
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
static bool ReconnectForUpload(TBackupRun& Run) {
  if (!Run.FTP) return false;
  try {
    return Run.FTP->ReConnect(Run.ZipRemoteDir, false, false);
  } catch (const std::exception&) {
    return false;
  }
}

// Uploads the finished temporary set; logs the outcome. 0 or its code.
static TFileErrorCode UploadArchive(TBackupRun& Run, int LogLevel) {
  int64_t Size = 0;
  int Segments = 0;
  const TFileErrorCode Err =
      Run.UploadZipSet(Run.ZipTempPath, Run.ZipRemoteDir, false, Size, Segments, Run.ZipArchiveName);
  const std::string SizeText = ZipSizeText(Segments, Size);
  if (Err != 0) {
    Run.Report.AddToMail(kLogError + CopyErrorText(Err, Run.ZipArchiveName, std::string()));
    Run.Log.WriteToLog(kLineShort, kLogError + _("Error writing to FTP server: ") +
                                       Run.ZipArchiveName + SizeText);
    return Err;
  }
  std::string Line =
      "   => " + SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {Run.ZipArchiveName});
  if (Run.Task.Verify) Line += _(" and verified");
  Run.Log.WriteToLog(LogLevel, Line + SizeText);
  return 0;
}

// Puts the finished local set in place of the previous archive. The
// rename replaces a previous set as a whole (all its segments), and only
// once the new one is complete: a failure keeps the previous one.
static bool PutArchiveInPlace(TBackupRun& Run, bool CopyKept) {
  std::string ErrText;
  uint32_t Err = 0;
  // A previous archive that could not become a security copy is kept: it
  // must not be replaced without the copy the task asks for.
  if (!CopyKept) Err = ERROR_ALREADY_EXISTS;
  // The set is complete: its end record tells how many segments it has.
  if (Err == 0)
    Err = MoveZipSet(Run.ZipTempPath, Run.ZipFinalPath, ZvSettings.OtherSettings.MaxWaitTime,
                     &ErrText, -1);
  if (Err == 0) {
    Run.Log.WriteToLog(kLineVerbose,
                       "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                             {_("File"), Run.ZipTempPath, Run.ZipFinalPath}));
    return true;
  }
  Run.Log.WriteErrorToLog("B",
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                     {_("File"), Run.ZipTempPath, Run.ZipFinalPath}),
                          ErrText.empty() ? SafeFormat(_("System error: %s"),
                                                       {SystemErrorText(Err)})
                                          : ErrText,
                          std::string());
  ++Run.Counters.Errors;
  return false;
}

// Method 5: the archive of the source just walked.
static bool FinishSourceArchive(TBackupRun& Run) {
  if (!Run.ZipArchive) return false;
  TTempSetGuard Guard(Run);
  if (Run.BuStatus != bsOK) {
    Guard.Drop();
    return false;
  }
  const std::string Shown = Run.Task.BuFtp ? RemotePath(Run) : Run.ZipFinalPath;
  std::string Text, SysText;
  uint32_t Code = CompleteArchive(Run, false, Shown, Text, SysText);
  if (Code != 0 && !Text.empty()) Run.Log.WriteErrorToLog("B", Text, SysText, std::string());
  const int Segments = [&] {
    Guard.FreeWriter();
    return Guard.Segments();
  }();
  // A cancel during the verification is a cancel, not a broken archive.
  if (Run.BuStatus != bsOK) {
    Guard.Drop();
    return false;
  }
  if (Code == 0 && KeepsPrevious(Run)) {
    Guard.Drop();
    return false;
  }

  if (!Run.Task.BuFtp) {
    if (Code != 0) {
      Guard.Drop();
      Run.Log.WriteErrorToLog("B",
                              SafeFormat(_("Zip archive \"%s\" was not created!"),
                                         {Run.ZipFinalPath}),
                              CopyErrorText(Code, Run.ZipFinalPath, std::string()), std::string());
      ++Run.Counters.Errors;
      return false;
    }
    const bool NothingToKeep = !Run.Task.KeepBak || !ArchiveExists(Run.ZipFinalPath);
    if (!PutArchiveInPlace(Run, NothingToKeep)) return false;
    Guard.Settle();
    return true;
  }

  if (Code != 0) {
    const std::string ErrText = CopyErrorText(Code, Run.ZipArchiveName, std::string());
    Run.Report.AddToMail(kLogError + ErrText);
    Run.Log.WriteErrorToLog("B", ErrText, SysText, std::string());
    ++Run.Counters.Errors;
    return false;
  }
  IProgressSink& Progress = Run.Host.Progress();
  if (!ReconnectForUpload(Run)) {
    const std::string Failed = _("Connection to FTP server failed");
    Run.Log.WriteErrorToLog("B", _("FTP connection lost!"));
    Progress.SetPrompt(Failed);
    Run.Report.WriteToLogAndMail(kLineShort, kLogError + Failed);
    ++Run.Counters.Errors;
    return false;
  }
  Progress.SetPrompt(std::string());
  if (UploadArchive(Run, kLineLong) != 0) {
    ++Run.Counters.Errors;
    return false;
  }
  RemoveTempSet(Run.ZipTempPath, Segments);
  Guard.Settle();
  return true;
}

// Method 4, FTP destination: the archive of the whole run uploaded.
static bool UploadRunArchive(TBackupRun& Run, TTempSetGuard& Guard, int Segments) {
  if (!ReconnectForUpload(Run)) {
    Run.FailureText = _("Connection to FTP server failed");
    Run.Report.WriteToLogAndMail(kLineShort, kLogError + Run.FailureText);
    return false;
  }
  const TFileErrorCode Err = UploadArchive(Run, kLineShort);
  if (Err == 0) {
    RemoveTempSet(Run.ZipTempPath, Segments);
    Guard.Settle();
    return true;
  }
  Run.FailureText = _("Error writing to FTP server: ") + Run.ZipName;
  Run.ResultText = _("Failed");
  if (!Run.Interactive) return false;
  if (!Run.Report.ProgressConfirm(_("Error copying zip archive to FTP server!\r\nSave temporary zip archive?")))
    return false;
  // The set is kept in the temporary folder under the archive's name.
  const std::string Saved = ZipStagingDir() + Run.ZipName;
  if (MoveZipSet(Run.ZipTempPath, Saved, ZvSettings.OtherSettings.MaxWaitTime, nullptr, -1) != 0)
    return false;
  std::string Line = "      => " + SafeFormat(_("Temporary zip archive saved as \"%s\""), {Saved});
  int Parts = 1;
  try {
    Parts += GetSegmentCount(Saved);
  } catch (const std::exception&) {
    // Saved all the same; only the count of its parts is unknown.
  }
  if (Parts > 1) Line += " (" + std::to_string(Parts) + " S)";
  Run.Log.WriteToLog(kLineVerbose, Line);
  return false;
}

// Method 4: the archive of the whole run, after all sources.
static bool FinishRunArchive(TBackupRun& Run) {
  // The archive that was not made, named by its place (the temporary name is
  // hidden and means nothing to the reader of the log).
  const std::string TempNoExt =
      ChangeExtension(Run.ZipFinalPath.empty() ? Run.ZipTempPath : Run.ZipFinalPath, std::string());
  TTempSetGuard Guard(Run);
  if (Run.BuStatus != bsOK) {
    if (Run.ZipTempPath.empty()) return false;
    const uint32_t Err = Guard.Drop();
    Run.Log.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                            Err);
    return false;
  }
  if (Run.ZipCreateFailed) {
    Run.FailureText = ErrorWritingZip();
    return false;
  }
  if (!Run.ZipArchive) return false;

  std::string Failure, Text, SysText;
  const bool AddVss = Run.Task.UseVss && !Run.VssDocument.empty();
  const uint32_t Code = CompleteArchive(Run, AddVss, Run.ZipTempPath, Text, SysText);
  const bool Empty = Run.ZipArchive->IsEmpty();
  if (Code != 0) {
    if (!Text.empty()) {
      const std::string Line = Text + " (" + TempNoExt + ")";
      Run.Report.AddToMail(kLogError + Line);
      Run.Log.WriteErrorToLog("B", Line, SysText, std::string());
    }
    Failure = (Code & 0xFF) == ekVerify ? _("Error verifying zip archive!") : ErrorWritingZip();
  }
  Guard.FreeWriter();
  const int Segments = Guard.Segments();
  if (Run.BuStatus != bsOK) {
    const uint32_t Err = Guard.Drop();
    Run.Log.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                            Err);
    return false;
  }
  if (!Failure.empty()) {
    Run.FailureText = Failure;
    Run.ResultText = Failure;
    const uint32_t Err = Guard.Drop();
    Run.Log.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {TempNoExt}),
                            Err);
    return false;
  }

  // An archive without entries replaces nothing.
  if (Run.Task.EmptyDirs && Empty) return false;
  if (KeepsPrevious(Run)) {
    Guard.Drop();
    return false;
  }
  if (Run.Task.BuFtp) return UploadRunArchive(Run, Guard, Segments);
  const bool CopyKept = !Run.Task.KeepBak || Run.KeepOldArchiveCopy(Run.ZipFinalPath);
  if (!PutArchiveInPlace(Run, CopyKept)) return false;
  Guard.Settle();
  return true;
}

// A simulation's archive: its files count as copied when a real run would
// have put the archive in place; nothing is written, replaced or uploaded.
static bool FinishSimulatedArchive(TBackupRun& Run) {
  if (!Run.ZipSimulated) return false;
  Run.ZipSimulated = false;
  const bool InPlace = Run.BuStatus == bsOK;
  Run.SettleZipPendingFiles(InPlace, Run.Counters);
  // The previous archive that the real run keeps as a copy, and the
  // copies that make room for it, are named.
  if (InPlace && Run.Task.KeepBak && !Run.Task.BuFtp && Run.Task.DestMode != 5)
    Run.KeepOldArchiveCopy(Run.ZipFinalPath);
  return InPlace;
}

bool TBackupRun::FinishZipArchive() {
  if (!DoBackup) return FinishSimulatedArchive(*this);
  return Task.DestMode == 5 ? FinishSourceArchive(*this) : FinishRunArchive(*this);
}

// ---- Numbered copies of the previous archive ----

// Puts the set From (all its segments) at To, replacing a set of that name
// as a whole: linked, so that From stays, where the file system has links;
// else renamed. Logged as the run's other renames are. False on failure (an
// error of the run).
static bool PlaceArchiveSet(TBackupRun& Run, const std::string& From, const std::string& To) {
  std::string ErrText;
  // A simulation names what would move, and moves nothing.
  uint32_t Err = Run.DoBackup ? LinkZipSet(From, To, &ErrText) : 0;
  if (Run.DoBackup && LinksUnsupported(Err)) {
    ErrText.clear();
    Err = MoveZipSet(From, To, ZvSettings.OtherSettings.MaxWaitTime, &ErrText, -1);
  }
  if (Err == 0) {
    Run.Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                           {_("File"), From, To}));
    return true;
  }
  Run.Log.WriteErrorToLog(kLineLong, "B",
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), From, To}),
                          ErrText.empty() ? SafeFormat(_("System error: %s"), {SystemErrorText(Err)})
                                          : ErrText,
                          std::string());
  ++Run.Counters.Errors;
  return false;
}

// Deletes the set Path with all its own segments; Quiet leaves out the
// success line. False on failure (logged).
static bool DeleteArchiveSet(TBackupRun& Run, const std::string& Path, bool Quiet) {
  std::string ErrText;
  uint32_t Err = 0;
  try {
    // A simulation names what would go, and deletes nothing.
    if (Run.DoBackup) Err = DeleteZipSet(Path, -1, &ErrText);
  } catch (const std::exception& E) {
    // An unreadable set: its ".zip" at least goes, so the name is free.
    Err = LongDeleteFileIfExists(Path, true);
    if (Err != 0) ErrText = E.what();
  }
  if (Err == 0) {
    if (!Quiet)
      Run.Log.WriteToLog(kLineVerbose, "      " + Run.DeletedText(Path));
    return true;
  }
  if (!Quiet)
    Run.Log.WriteErrorToLog(kLineLong, "B", SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                            ErrText.empty() ? SafeFormat(_("System error: %s"),
                                                         {SystemErrorText(Err)})
                                            : ErrText,
                            std::string());
  return false;
}

bool TBackupRun::KeepOldArchiveCopy(const std::string& AZipName) {
  const TSecSettings& Sec = Task.BakSec;
  const std::string Name = ExtractFileName(AZipName);
  std::string Folder = AddPathDelimiter(ExtractFileDir(AZipName));
  if (Sec.DirMode != sdNone) {
    Folder = AddPathDelimiter(Folder + Sec.DirPrefix + Sec.DirSuffix);
    if (!CreateDirWithRetry(Folder, "B", true)) return false;
    // The copies' own folder: a killed run's move of a copy is finished
    // before the copies are judged (the archive's folder was at the start).
    if (DoBackup) {
      std::vector<std::string> Failed;
      FinishInterruptedSetsIn(Folder, Failed);
      for (const std::string& Text : Failed) {
        Log.WriteErrorToLog(kLineLong, "B", Text, std::string(), std::string());
        ++Counters.Warnings;
      }
    }
  }
  const std::string Suffix = "." + Sec.FileSuffix;
  auto CopyName = [&](int N) {
    const std::string Number = std::string(N < 10 ? "0" : "").append(std::to_string(N));
    return Folder + AddNameSuffix(Name, ReplaceAllText(Suffix, "#", Number, false));
  };
  const int MaxHist = std::clamp(Sec.MaxHist, 1, 99);
  const TDateTime Limit = std::floor(Now()) - 7.0 * Sec.AgeInWeeks;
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
      DeleteArchiveSet(*this, Older, false);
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
    if (ArchiveExists(CopyName(N - 1))) PlaceArchiveSet(*this, CopyName(N - 1), CopyName(N));
  if (MaxHist > 1)
    for (int N = MaxHist + 1; N <= 99; ++N)
      if (ArchiveExists(CopyName(N))) DeleteArchiveSet(*this, CopyName(N), true);
  if (!ArchiveExists(AZipName)) return true;
  // Linked: the archive stays at its name until the new one is renamed
  // over it, so a kill never leaves the name without an archive.
  return PlaceArchiveSet(*this, AZipName, CopyName(1));
}
