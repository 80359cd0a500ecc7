// The zip steps of the directory walk: folder entries in the run's archive,
// and the archive of each folder.
#include "tasks/backup/run/RunWalkZip.h"

#include <exception>

#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "platform/Process.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/Dirs.h"
#include "engine/SplitSets.h"
#include "engine/ZipDialect.h"
#include "platform/TempFiles.h"
#include "tasks/backup/TaskCommands.h"
#include "platform/DirListing.h"

namespace {

const std::string kIndent = "      ";
const std::string kDirPrefix = "   => ";

// Where the archive of a folder at an FTP destination is made before its
// upload: the configured temporary folder, else the program's own. The
// process id keeps parallel runs of the same user apart.
std::string FtpStagingName() {
  const std::string Dir = AddPathDelimiter(
      UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir));
  return Dir + "ZvTemp-" + std::to_string(CurrentProcessId()) + ".zip";
}

// Deletes a temporary set whatever state it is in.
void RemoveTempSet(const std::string& Path, int Segments) {
  if (Path.empty()) return;
  try {
    DeleteZipSet(Path, Segments);
  } catch (const std::exception&) {
    // An unreadable end record: the parts the writer made are known.
    for (int I = 0; I < Segments; ++I) LongDeleteFileIfExists(SegmentName(Path, I), true);
    LongDeleteFileIfExists(Path, true);
  }
  // A set given up before its last part has no end record.
  DeleteNumberedParts(Path);
}

}  // namespace

// ---- Folder entries of the run's archive ----

bool AddZipFolderEntry(TBackupRun& Run, const std::string& SrcDir, bool IsRoot,
                       TRunCounters& Counters) {
  // Entries made ahead go in before the folder's own.
  if (Run.CompletePendingCopy(Counters, Run.Interactive) == kFinishStop) return false;
  // A simulation's archive takes the folder as it is.
  if (!Run.ZipArchive) return Run.ZipSimulated;
  if (IsRoot && Run.Task.EmptyDirs) return true;
  try {
    Run.ZipArchive->AddDir(RemovePathDelimiter(SrcDir));
    return true;
  } catch (const EZipError& E) {
    Run.Log.WriteErrorToLog("B", _("Error writing to zip archive"), E.what(), E.SysErrorMsg);
    ++Counters.Errors;
    return false;
  }
}

void DropEmptyZipFolderEntry(TBackupRun& Run, const std::string& SrcDir, bool IsRoot) {
  if (IsRoot || !Run.Task.EmptyDirs || !Run.ZipArchive || Run.ZipFilesAdded > 0) return;
  const TZipEntryList& Entries = Run.ZipArchive->Directory();
  if (Entries.empty() || !Entries.back().Header->IsDir) return;
  // Only this folder's own entry: one of a subfolder that ended early
  // stays.
  const std::string Folder = RemovePathDelimiter(SrcDir);
  const std::string Entry = RemovePathDelimiter(Entries.back().Name);
  if (Folder != Entry && !Folder.ends_with("/" + Entry)) return;
  if (Run.ZipArchive->RemLastDir().empty()) return;
  Run.Log.WriteToLog(kLineVerbose,
                     kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Folder}));
}

// ---- The archive of a folder ----

void TBackupRun::DiscardDirZip() {
  if (Task.DestMode < 6) return;
  // A writer that has not written its directory removes what it wrote.
  ZipArchive.reset();
  ZipSimulated = false;
  RemoveTempSet(DirZipTemp, 0);
  DirZipTemp.clear();
  SettleZipPendingFiles(false, Counters);
}

TDirZip::~TDirZip() {
  if (FOpen) FRun.DiscardDirZip();
}

bool TDirZip::Open(const std::string& SrcDir, const std::string& DstDir,
                   const std::string& RelDir, TRunCounters& Counters) {
  TBackupRun& Run = FRun;
  const TBackupTaskData& Task = Run.Task;
  Run.ZipFilesAdded = 0;
  FFtp = Task.BuFtp;
  FSrcDir = SrcDir;
  FName = ExtractFileName(Run.ZipName);
  FRelName = RelDir + FName;
  FErrorsAtOpen = Counters.Errors;
  if (FFtp) {
    FFinal.clear();
    FTemp = FtpStagingName();
  } else {
    FFinal = AddPathDelimiter(DstDir) + FName;
    // Hidden and unique: "name.tmp.zip" could be a folder of the source.
    FTemp = AddPathDelimiter(DstDir) + TempFileName("." + FName, TempUniqueValue());
    if (!Run.CreateDirWithRetry(RemovePathDelimiter(DstDir), "B", !RelDir.empty())) {
      ++Counters.Errors;
      return false;
    }
  }
  Run.Log.WriteToLog(kLineLong, kDirPrefix + _("Write to zip archive: ") + FRelName);
  if (!Run.DoBackup) {
    // A simulation walks the folder for an archive it does not write.
    Run.ZipSimulated = true;
    FOpen = true;
    return true;
  }
  const std::string Password = Run.Encrypt ? Run.ActPwd : std::string();
  const int KeyMode = Password.empty() ? 0 : GetKeyMode(Task.KeyLength, Password);
  try {
    Run.ZipArchive = std::make_unique<TZipWrite>(FTemp, SrcDir, Task.MaxZipSize, Password, KeyMode,
                                                 Task.TaskBufferSize);
  } catch (const EZipError& E) {
    Run.Log.WriteErrorToLog("B", E.what(), E.SysErrorMsg, std::string());
    ++Counters.Errors;
    return false;
  }
  TZipWrite& Zip = *Run.ZipArchive;
  Zip.SetTempDir(
      UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir));
  Zip.SetEncryptNames(Task.EncryptFilenames);
  Zip.SetThreadPriority(Run.CopyPriority);
  Zip.SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
  Zip.SetIsTemp(FFtp);
  Run.AttachZipHandlers(Zip, !FFtp);
  Run.DirZipTemp = FTemp;
  FOpen = true;
  return true;
}

bool TDirZip::KeepsPreviousRootArchive() {
  TBackupRun& Run = FRun;
  bool Holds = false;
  if (DirHasEntry(RemovePathDelimiter(FSrcDir), Holds) != 0 || Holds) return false;
  // An empty source is far more likely a disk that is not there than a
  // user who deleted everything: the previous archive stays.
  Run.ArchiveKeepReasons = {
      {SafeFormat(_("Source directory \"%s\" is empty"), {RemovePathDelimiter(FSrcDir)}), true}};
  const bool Kept = Run.KeepsPreviousArchive(
      FFinal, FFtp && Run.FTP ? Run.FTP->CurrentDir() : std::string(), FName);
  Run.ArchiveKeepReasons.clear();
  return Kept;
}

bool TDirZip::KeepsPreviousForErrors(const TRunCounters& Counters) {
  if (Counters.Errors <= FErrorsAtOpen) return false;
  TBackupRun& Run = FRun;
  // The errors are logged already, each with its file.
  Run.ArchiveKeepReasons = {{std::string(), true}};
  const bool Kept = Run.KeepsPreviousArchive(
      FFinal, FFtp && Run.FTP ? Run.FTP->CurrentDir() : std::string(), FName);
  Run.ArchiveKeepReasons.clear();
  return Kept;
}

void TDirZip::Finish(bool IsRoot, TRunCounters& Counters) {
  if (!FOpen) return;
  FOpen = false;
  TBackupRun& Run = FRun;
  const TBackupTaskData& Task = Run.Task;
  if (!Run.DoBackup) {
    // The archive a real run would keep: its files count as copied.
    const bool Kept = Run.ZipSimulated && (Run.ZipFilesAdded > 0 || IsRoot);
    if (Run.ZipSimulated && !Kept)
      Run.Log.WriteToLog(kLineLong, kDirPrefix + _("Delete empty zip archive: ") + FRelName);
    Run.ZipSimulated = false;
    Run.SettleZipPendingFiles(Kept, Counters);
    return;
  }
  if (!Run.ZipArchive) {
    // Freed on the way (a full volume, a cancelled add): nothing to finish.
    Run.DiscardDirZip();
    return;
  }
  if (Run.ZipFilesAdded == 0 && !IsRoot) {
    Run.DiscardDirZip();
    Run.Log.WriteToLog(kLineLong, kDirPrefix + _("Delete empty zip archive: ") + FRelName);
    return;
  }

  if ((IsRoot && Run.ZipFilesAdded == 0 && KeepsPreviousRootArchive()) ||
      KeepsPreviousForErrors(Counters)) {
    Run.DiscardDirZip();
    return;
  }

  const std::string Shown = FFtp ? FName : FFinal;
  uint32_t Code = 0;
  TZipWrite& Zip = *Run.ZipArchive;
  try {
    Zip.WriteDirectory();
    if (!FFtp && Task.Verify) {
      IProgressSink& Progress = Run.Host.Progress();
      Progress.SetSourceType(ssZip);
      Progress.SetAction(acZipVerify);
      Zip.Verify();
      Run.Log.WriteToLog(kLineLong,
                         kIndent + SafeFormat(_("Zip archive \"%s\" was verified"), {Shown}));
    }
  } catch (const EZipError& E) {
    Code = E.ZipError;
    Run.Log.WriteErrorToLog("B", E.what(), E.SysErrorMsg, std::string());
  }
  // Parts to remove on a failure; the move reads the set's own count.
  const int Segments = Zip.MaxSize() > 0 ? Zip.NumberOfSegments() : 0;
  Run.ZipArchive.reset();

  if (Code != 0) {
    RemoveTempSet(FTemp, Segments);
    Run.Log.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {Shown}),
                            CopyErrorText(Code, Shown, std::string()), std::string());
    ++Counters.Errors;
    Run.DirZipTemp.clear();
    Run.SettleZipPendingFiles(false, Counters);
    return;
  }

  bool InPlace = false;
  if (FFtp) {
    int64_t SetSize = 0;
    int SegmentCount = 0;
    const std::string Folder = Run.FTP ? Run.FTP->CurrentDir() : std::string();
    const TFileErrorCode Error =
        Run.UploadZipSet(FTemp, Folder, true, SetSize, SegmentCount, FName);
    const std::string SizeText = ZipSizeText(SegmentCount, SetSize);
    if (Error != 0) {
      Run.Log.WriteToLog(kLineShort, kLogError + _("Error writing to FTP server: ") + FName +
                                         SizeText);
      ++Counters.Errors;
    } else {
      Run.Log.WriteToLog(
          kLineLong, kDirPrefix +
                         SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {FName}) +
                         (Task.Verify ? std::string(_(" and verified")) : std::string()) +
                         SizeText);
      InPlace = true;
    }
    // The local set has no use after its upload, whether it arrived or not.
    RemoveTempSet(FTemp, Segments);
  } else {
    // The new set takes the place of the old one as a whole, or not at all.
    std::string ErrText;
    const uint32_t Err =
        MoveZipSet(FTemp, FFinal, ZvSettings.OtherSettings.MaxWaitTime, &ErrText, -1);
    if (Err != 0) {
      Run.Log.WriteErrorToLog(
          "B", SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), FTemp, FFinal}),
          ErrText.empty() ? FormatSystemError(Err) : ErrText, std::string());
      ++Counters.Errors;
      RemoveTempSet(FTemp, Segments);
    } else {
      InPlace = true;
    }
  }
  Run.DirZipTemp.clear();
  Run.SettleZipPendingFiles(InPlace, Counters);
}
