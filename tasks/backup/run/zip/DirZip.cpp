// The zip steps of the directory walk: folder entries in the run's archive,
// and the archive of each folder.
#include "tasks/backup/run/zip/DirZip.h"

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
#include "transfer/FtpUtils.h"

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

}  // namespace

// ---- Folder entries of the run's archive ----

bool TArchiveKeeper::AddFolderEntry(const std::string& SrcDir, bool IsRoot,
                                    TRunCounters& Counters) {
  // Entries made ahead go in before the folder's own.
  if (FHost->CompletePendingCopy(Counters, FPrepared.Interaction.Interactive) == kFinishStop)
    return false;
  // A simulation's archive takes the folder as it is.
  if (!FShared.Writer) return FShared.Simulated;
  if (IsRoot && FTask.EmptyDirs) return true;
  try {
    FShared.Writer->AddDir(RemovePathDelimiter(SrcDir));
    return true;
  } catch (const EZipError& E) {
    FLog.WriteErrorToLog("B", _("Error writing to zip archive"), E.what(), E.SysErrorMsg);
    ++Counters.Errors;
    return false;
  }
}

void TArchiveKeeper::DropEmptyFolderEntry(const std::string& SrcDir, bool IsRoot) {
  if (IsRoot || !FTask.EmptyDirs || !FShared.Writer || FShared.FolderFilesAdded > 0) return;
  const TZipEntryList& Entries = FShared.Writer->Directory();
  if (Entries.empty() || !Entries.back().Header->IsDir) return;
  // Only this folder's own entry: one of a subfolder that ended early
  // stays.
  const std::string Folder = RemovePathDelimiter(SrcDir);
  const std::string Entry = RemovePathDelimiter(Entries.back().Name);
  if (Folder != Entry && !Folder.ends_with("/" + Entry)) return;
  if (FShared.Writer->RemLastDir().empty()) return;
  FLog.WriteToLog(kLineVerbose,
                  kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Folder}));
}

// ---- The archive of a folder ----

void TArchiveKeeper::DiscardFolderArchive() {
  if (FTask.DestMode < 6) return;
  // A writer that has not written its directory removes what it wrote.
  FShared.Writer.reset();
  FShared.Simulated = false;
  DeleteSetInAnyState(FFolderTemp, 0);
  FFolderTemp.clear();
  Settle(false, FCounters);
}

TDirZip::~TDirZip() {
  if (FOpen) FKeeper.DiscardFolderArchive();
}

bool TDirZip::Open(const std::string& SrcDir, const std::string& DstDir,
                   const std::string& RelDir, TRunCounters& Counters) {
  TArchiveKeeper& Keeper = FKeeper;
  const TBackupTaskData& Task = Keeper.FTask;
  Keeper.FShared.FolderFilesAdded = 0;
  FFtp = Task.BuFtp;
  FSrcDir = SrcDir;
  FName = ExtractFileName(Keeper.FPrepared.ZipName);
  FRelName = RelDir + FName;
  FErrorsAtOpen = Counters.Errors;
  if (FFtp) {
    FFinal.clear();
    FTemp = FtpStagingName();
  } else {
    FFinal = AddPathDelimiter(DstDir) + FName;
    // Hidden and unique: "name.tmp.zip" could be a folder of the source.
    FTemp = AddPathDelimiter(DstDir) + TempFileName("." + FName, TempUniqueValue());
    if (!Keeper.FHost->CreateDirWithRetry(RemovePathDelimiter(DstDir), "B", !RelDir.empty())) {
      ++Counters.Errors;
      return false;
    }
  }
  Keeper.FLog.WriteToLog(kLineLong, kDirPrefix + _("Write to zip archive: ") + FRelName);
  if (!Keeper.FHost->DoBackup()) {
    // A simulation walks the folder for an archive it does not write.
    Keeper.FShared.Simulated = true;
    FOpen = true;
    return true;
  }
  const std::string Password = Keeper.FPrepared.Encrypt ? Keeper.FPrepared.ActPwd : std::string();
  const int KeyMode = Password.empty() ? 0 : GetKeyMode(Task.KeyLength, Password);
  try {
    Keeper.FShared.Writer = std::make_unique<TZipWrite>(FTemp, SrcDir, Task.MaxZipSize, Password,
                                                        KeyMode, Task.TaskBufferSize);
  } catch (const EZipError& E) {
    Keeper.FLog.WriteErrorToLog("B", E.what(), E.SysErrorMsg, std::string());
    ++Counters.Errors;
    return false;
  }
  TZipWrite& Zip = *Keeper.FShared.Writer;
  Zip.SetTempDir(
      UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir));
  Zip.SetEncryptNames(Task.EncryptFilenames);
  Zip.SetThreadPriority(Keeper.FHost->CopyPriority());
  Zip.SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
  Zip.SetIsTemp(FFtp);
  Keeper.AttachHandlers(Zip, !FFtp);
  Keeper.FFolderTemp = FTemp;
  FOpen = true;
  return true;
}

bool TDirZip::KeepsPreviousRootArchive() {
  TArchiveKeeper& Keeper = FKeeper;
  bool Holds = false;
  if (DirHasEntry(RemovePathDelimiter(FSrcDir), Holds) != 0 || Holds) return false;
  // An empty source is far more likely a disk that is not there than a
  // user who deleted everything: the previous archive stays.
  Keeper.FShared.KeepReasons = {
      {SafeFormat(_("Source directory \"%s\" is empty"), {RemovePathDelimiter(FSrcDir)}), true}};
  const bool Kept = Keeper.KeepsPrevious(FFinal, RemoteDir(), FName);
  Keeper.FShared.KeepReasons.clear();
  return Kept;
}

bool TDirZip::KeepsPreviousForErrors(const TRunCounters& Counters) {
  if (Counters.Errors <= FErrorsAtOpen) return false;
  TArchiveKeeper& Keeper = FKeeper;
  // The errors are logged already, each with its file.
  Keeper.FShared.KeepReasons = {{std::string(), true}};
  const bool Kept = Keeper.KeepsPrevious(FFinal, RemoteDir(), FName);
  Keeper.FShared.KeepReasons.clear();
  return Kept;
}

std::string TDirZip::RemoteDir() const {
  TExtFtp* FTP = FKeeper.FHost->Ftp();
  return FFtp && FTP ? FTP->CurrentDir() : std::string();
}

void TDirZip::Finish(bool IsRoot, TRunCounters& Counters) {
  if (!FOpen) return;
  FOpen = false;
  TArchiveKeeper& Keeper = FKeeper;
  const TBackupTaskData& Task = Keeper.FTask;
  TTaskLog& Log = Keeper.FLog;
  std::unique_ptr<TZipWrite>& Writer = Keeper.FShared.Writer;
  const int FilesAdded = Keeper.FShared.FolderFilesAdded;
  if (!Keeper.FHost->DoBackup()) {
    // The archive a real run would keep: its files count as copied.
    bool& Simulated = Keeper.FShared.Simulated;
    const bool Kept = Simulated && (FilesAdded > 0 || IsRoot);
    if (Simulated && !Kept)
      Log.WriteToLog(kLineLong, kDirPrefix + _("Delete empty zip archive: ") + FRelName);
    Simulated = false;
    Keeper.Settle(Kept, Counters);
    return;
  }
  if (!Writer) {
    // Freed on the way (a full volume, a cancelled add): nothing to finish.
    Keeper.DiscardFolderArchive();
    return;
  }
  if (FilesAdded == 0 && !IsRoot) {
    Keeper.DiscardFolderArchive();
    Log.WriteToLog(kLineLong, kDirPrefix + _("Delete empty zip archive: ") + FRelName);
    return;
  }

  if ((IsRoot && FilesAdded == 0 && KeepsPreviousRootArchive()) ||
      KeepsPreviousForErrors(Counters)) {
    Keeper.DiscardFolderArchive();
    return;
  }

  const std::string Shown = FFtp ? FName : FFinal;
  uint32_t Code = 0;
  TZipWrite& Zip = *Writer;
  try {
    Zip.WriteDirectory();
    if (!FFtp && Task.Verify) {
      IProgressSink& Progress = Keeper.FProgress;
      Progress.SetSourceType(ssZip);
      Progress.SetAction(acZipVerify);
      Zip.Verify();
      Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("Zip archive \"%s\" was verified"), {Shown}));
    }
  } catch (const EZipError& E) {
    Code = E.ZipError;
    Log.WriteErrorToLog("B", E.what(), E.SysErrorMsg, std::string());
  }
  // Parts to remove on a failure; the move reads the set's own count.
  const int Segments = Zip.MaxSize() > 0 ? Zip.NumberOfSegments() : 0;
  // Held until the set is in place, uploaded or removed: a cleanup or
  // sweep beside it must see it as a living run's until then.
  TFsFd SetLock;
  Zip.KeepNameLock(SetLock);
  Writer.reset();

  if (Code != 0) {
    DeleteSetInAnyState(FTemp, Segments);
    Log.WriteErrorToLog("B", SafeFormat(_("Zip archive \"%s\" was not created!"), {Shown}),
                        CopyErrorText(Code, Shown, std::string()), std::string());
    ++Counters.Errors;
    Keeper.FFolderTemp.clear();
    Keeper.Settle(false, Counters);
    return;
  }

  bool InPlace = false;
  if (FFtp) {
    int64_t SetSize = 0;
    int SegmentCount = 0;
    TExtFtp* FTP = Keeper.FHost->Ftp();
    const std::string Folder = FTP ? FTP->CurrentDir() : std::string();
    const TFileErrorCode Error =
        Keeper.FHost->UploadZipSet(FTemp, Folder, true, SetSize, SegmentCount, FName);
    const std::string SizeText = ZipSizeText(SegmentCount, SetSize);
    if (Error != 0) {
      Log.WriteToLog(kLineShort, kLogError + _("Error writing to FTP server: ") + FName + SizeText);
      ++Counters.Errors;
    } else {
      Log.WriteToLog(
          kLineLong, kDirPrefix +
                         SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {FName}) +
                         (Task.Verify ? std::string(_(" and verified")) : std::string()) +
                         SizeText);
      InPlace = true;
    }
    // The local set has no use after its upload, whether it arrived or not.
    DeleteSetInAnyState(FTemp, Segments);
  } else {
    // The new set takes the place of the old one as a whole, or not at all.
    std::string ErrText;
    const uint32_t Err =
        MoveZipSet(FTemp, FFinal, ZvSettings.OtherSettings.MaxWaitTime, &ErrText, -1);
    if (Err != 0) {
      Log.WriteErrorToLog(
          "B", SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), FTemp, FFinal}),
          ErrText.empty() ? FormatSystemError(Err) : ErrText, std::string());
      ++Counters.Errors;
      DeleteSetInAnyState(FTemp, Segments);
    } else {
      InPlace = true;
    }
  }
  Keeper.FFolderTemp.clear();
  Keeper.Settle(InPlace, Counters);
}
