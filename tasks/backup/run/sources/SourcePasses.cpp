// The passes over the source directories (SourcePasses.h): the loop over
// the sources, the steps of a source that a local and an FTP destination
// share, the source and destination lines of the log, the record of the
// disks mounted inside the sources, and the zip name of a run.
#include "tasks/backup/run/sources/SourcePasses.h"

#include <cmath>

#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/SourceTexts.h"
#include "platform/SysErrors.h"
#include "tasks/backup/run/zip/ArchiveKeeper.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/DestGuard.h"
#include "tasks/backup/run/ftp/FtpDestination.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/sources/MountGuard.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "tasks/backup/run/walk/SourceWalker.h"
#include "tasks/backup/run/copy/WorkerWatch.h"

namespace {

// File systems that keep what the copy options carry over: POSIX modes and
// ACLs, and "user." extended attributes.
bool KeepsPermissions(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsLtfs || Fs == fsRemote || Fs == fsReFS || Fs == fsBTRFS ||
         Fs == fsExt4;
}

bool KeepsAlternateStreams(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsBTRFS || Fs == fsExt4;
}

bool IsFatKind(TFileSystem Fs) { return Fs == fsExtFat || Fs == fsFat; }

std::string CopiedCountText(int Count, bool Simulation) {
  // A simulation copies nothing: its count says what would be.
  if (Simulation) {
    if (Count == 0) return _("No files would be copied");
    if (Count == 1) return _("1 file would be copied");
    return SafeFormat(_("%u files would be copied"), {Count});
  }
  if (Count == 0) return _("No files copied");
  if (Count == 1) return _("1 file copied");
  return SafeFormat(_("%u files copied"), {Count});
}

std::string ErrorCountText(int Count) {
  if (Count == 1) return _("1 error");
  return SafeFormat(_("%u errors"), {Count});
}

std::string LinksLeftOutText(int Count) {
  if (Count == 1) return _("1 symbolic link left out");
  return SafeFormat(_("%u symbolic links left out"), {Count});
}

// The source folder's attributes and times, for its destination folder.
void ReadSourceDirProps(const std::string& Path, uint32_t& Attr, TFileTimestamps& Times) {
  Attr = faDirectory;
  Times.Reset();
  int32_t Read = LongFileGetAttr(Path, true);
  if (Read >= 0) Attr = static_cast<uint32_t>(Read) | faDirectory;
  LongGetDirTimestamps(Path, true, Times);
}

TMountRecordPlace RecordPlace(const TPreparedRun& Prepared, const TFtpDestination& FtpDest) {
  return {Prepared.BaseDir, FtpDest.Connection(), !FtpDest.AbsentDir().empty()};
}

}  // namespace

TSourcePasses::TSourcePasses(std::unique_ptr<ISourcePassesHost> Host, const TRunContext& Context,
                             const TStages& Stages, const TSourcePassFields& Fields)
    : TRunStage(Context),
      FHost(std::move(Host)),
      FDestGuard(Stages.DestGuard),
      FFtpDest(Stages.FtpDest),
      FMountGuard(Stages.MountGuard),
      FArchives(Stages.Archives),
      FCopier(Stages.Copier),
      FWalker(Stages.Walker),
      FWatch(Stages.Watch),
      FSecCopies(Stages.SecCopies),
      FSourceSync(Stages.SourceSync),
      FShared(Fields) {}

TSourcePasses::~TSourcePasses() = default;

// ---- The sources ----

void TSourcePasses::RunSourcePasses() {
  const int Nr = FOptions.Nr;
  const int Method = FTask.DestMode;
  const bool ZipPerRun = Method == 4 || Method == 5;
  IProgressSink& Progress = FRunHost.Progress();

  // What the task has backed up so far decides the archive bit of a file.
  // A state that cannot be read is empty: every file then counts as
  // changed, which backs up too much rather than too little.
  if (!FShared.ArchiveState && (FTask.UseArch || FTask.ArchBit) && !FShared.ActTaskName.empty()) {
    FShared.ArchiveState = std::make_unique<TArchiveState>(TArchiveState::StateFileForTask(FShared.ActTaskName));
    uint32_t Err = FShared.ArchiveState->Load();
    if (Err != 0)
      FLog.WriteToLog(kLineShort,
                      kLogError + SafeFormat(_("Archive state could not be read: \"%s\" (%s)"),
                                             {FShared.ArchiveState->FileName(), SystemErrorText(Err)}));
  }

  // Copies earlier runs wrote that their medium never confirmed are made
  // again. A record that cannot be read makes every copy count.
  if (!FShared.Unconfirmed && Method < 4 && !FShared.ActTaskName.empty()) {
    FShared.Unconfirmed = std::make_shared<TUnconfirmedCopies>(
        TUnconfirmedCopies::FileForTask(FShared.ActTaskName, "backup"));
    if (const uint32_t Err = FShared.Unconfirmed->Load()) {
      FLog.WriteErrorToLog(kLineWarning, "B",
                           SafeFormat(_("The record of unconfirmed copies could not be read, "
                                        "every copy is made again: \"%s\""),
                                      {FShared.Unconfirmed->FileName()}),
                           Err);
      ++FCounters.Warnings;
    }
  }

  // The disks once mounted inside the sources, as the backup knows them.
  LoadMountRecord();
  FShared.ArchiveKeepReasons.clear();
  // Copies nobody could prove are not written.
  if (!FMountGuard.KeepCopyKey(RecordPlace(FPrepared, FFtpDest))) return;

  for (size_t I = 0; I < FTask.Dirs.size(); ++I) {
    if (FReport.IsStopped()) break;
    TExtensionList& Entry = FTask.Dirs[I];
    const int N = static_cast<int>(I) + 1;
    if (!Entry.Selected) {
      if (FLog.CurrentLogMode() >= 2) LogSourceLine(-N, Entry.SPath, std::string());
      continue;
    }
    // Counts of this source start here, so an unavailable source before it
    // does not show up in its status line.
    FShared.SourceStart = FCounters;
    if (Method == 5) FShared.ArchiveKeepReasons.clear();

    std::string RelPath, Root, FullPath;
    int Err = ResolveSourcePath(Entry.SPath, Entry.VName, RelPath, Root, FullPath,
                                FPrepared.Interaction.MayAsk);
    if (Err == kResolveCancelled) {
      // Declining the medium question leaves sources out: never a success.
      FReport.SetExitCode(kExitCancelled, Nr);
      FLog.WriteToLog(kLineShort, kLogError + _("Canceled by user") + ": " + Entry.SPath);
      break;
    }
    const bool Skipped = Err == kResolveSkipped;
    if (Err == 0) {
      uint32_t ReadErr = 0;
      if (!LongIsDirectoryReadable(FullPath, ReadErr)) Err = ReadErr != 0 ? ReadErr : 3;
    }
    // The folder a disk leaves behind is no source, whatever stale files it
    // holds: copied, they would replace the disk's backup, and what they
    // lack would be deleted from it.
    std::string AbsentMedium;
    // A source named by the label of a disk that is not mounted: the label
    // is what the user can connect.
    if (Err == kResolveNotAvailable) AbsentMedium = AbsentMediumText(Entry.SPath);
    // A source missing below the mount point of a disk that is not there
    // is the disk that is missing: that is what the user can mend.
    if (Err != 0 && Err != kResolveNotAvailable && !Skipped) {
      AbsentMedium = AbsentMediumText(RemovePathDelimiter(FullPath));
      if (!AbsentMedium.empty()) Err = kResolveNotAvailable;
    }
    // A synchronisation deletes by what the source holds: a link of another
    // account on its way could make every copy obsolete. The source is held
    // where another account could turn its path, for the walk and the
    // synchronisation alike.
    TFsAnchor SourceHeld;
    if (Err == 0 && FPrepared.Mode.Sync && !FTask.ClearDest &&
        !HoldSourceWay(FullPath, SourceHeld, AbsentMedium))
      Err = kResolveNotAvailable;
    if (Err == 0) {
      AbsentMedium = AbsentMediumText(RemovePathDelimiter(FullPath));
      if (!AbsentMedium.empty()) Err = kResolveNotAvailable;
    }
    bool NotMounted = false;
    if (Err == 0) {
      // A medium that is not mounted leaves the empty folder of its mount
      // point behind: that is no source that lost all its files.
      const bool MountPoint = RelPath.empty() && RemovePathDelimiter(FullPath) != "/";
      NotMounted = IsUnmountedMediumFolder(
          FullPath, MountPoint, !Entry.MountedAt.empty() && Entry.MountedAt == Entry.SPath);
      if (NotMounted)
        Err = kResolveNotAvailable;
      else
        Entry.MountedAt = MountPoint ? Entry.SPath : std::string();
    }
    // The disks mounted inside the source leave empty folders (or none) when
    // they are not there; the synchronisation tells those by this record.
    if (Err == 0) RecordSourceMounts(FullPath);
    Entry.IsAvailable = Err == 0;
    if (FullPath.empty()) FullPath = AddPathDelimiter(Entry.SPath);
    // The archives of the zip methods take their names and roots from here.
    FCurSourceDir = FullPath;
    FCurSourceRoot = Root;

    FShared.SourceType = GetPathFileSystem(FullPath);
    if (FTask.DstIgnore & 2) {
      bool Tolerate = FShared.SourceType != FPrepared.TargetType &&
                      (IsFatKind(FShared.SourceType) || IsFatKind(FPrepared.TargetType));
      FTask.DstIgnore = Tolerate ? 3 : 2;
    }

    LogSourceLine(N, FullPath, FTask.NoVolCheck ? std::string() : Entry.VName);
    FLog.WriteToLog(kLineLong,
                    "    " + SafeFormat(_("Filter: %s"), {GetSelectionText(Entry, false)}));

    if (Err != 0) {
      std::string Text = !AbsentMedium.empty()
                             ? AbsentMedium
                             : SafeFormat(DirectoryErrorText(static_cast<uint32_t>(Err)), {Entry.SPath});
      FReport.SetExitCode(kExitSourceUnavailable, Nr);
      if (FPrepared.Interaction.MayAsk && !Skipped && !FTask.SkipDir) FReport.ProgressShowError(Text);
      FReport.AddToMail(kLogError + Text);
      if (!AbsentMedium.empty())
        FLog.WriteErrorToLog("B", Text, std::string(), std::string());
      else if (NotMounted)
        FLog.WriteErrorToLog("B", Text,
                             SafeFormat(_("No file system is mounted at \"%s\" as at the last "
                                          "backup"),
                                        {Entry.SPath}),
                             std::string());
      else
        FLog.WriteErrorToLog("B", Text, static_cast<uint32_t>(Err));
      ++FCounters.Errors;
      // The run's archive would lack this source's files.
      if (Method == 4) FShared.ArchiveKeepReasons.emplace_back(std::string(), false);
      continue;
    }
    if (ZipPerRun) FArchives.NoteKeepReasons(Entry, FullPath);

    FShared.SimulatedClear = false;
    if (FTask.BuFtp) {
      if (!RunFtpSourcePass(Entry, static_cast<int>(I), FullPath, RelPath, Root)) break;
      continue;
    }

    std::string DestDir = AddPathDelimiter(FPrepared.BaseDir);
    std::string DestBase = DestDir;
    if (ZipPerRun) {
      if (!FArchives.Open()) break;
    } else {
      const std::string Source = _("source");
      if (FTask.CopyAltStreams && !KeepsAlternateStreams(FShared.SourceType))
        FLog.WriteToLog(kLineWarning,
                        kLogError + SafeFormat(_("The file system at the %s does not support "
                                                 "extended attributes!"),
                                               {Source}));
      if (FTask.CopySummary)
        FLog.WriteToLog(kLineWarning,
                        kLogError + SafeFormat(_("The file system at the %s does not support "
                                                 "document summaries!"),
                                               {Source}));
      if (FTask.CopyPermissions && !KeepsPermissions(FShared.SourceType))
        FLog.WriteToLog(kLineWarning,
                        kLogError + SafeFormat(_("The file system at the %s does not support "
                                                 "file permissions!"),
                                               {Source}));
      if (Method == 0 || Method == 6) DestBase = DestDir + DriveFolderOf(Root);
      DestDir += SourceFolderBelowBase(Entry.SPath, Root, RelPath);
      Progress.SetDestination(FPrepared.BaseDir + FPrepared.ScheduleText);
      LogDestLine(DestDir);
      if (FTask.ClearDest) FSourceSync.ClearLocalDestination(DestDir, FullPath, static_cast<int>(I));
    }
    FShared.LastDestBase = DestBase;
    FShared.LastSourceDest = DestDir;

    // Read where the walk reads, through the drive mapping.
    const std::string ReadPath = MapPathDrive(FullPath, FOptions.ReplSourceDrv);
    // A drive root has no attributes or times worth copying.
    uint32_t DirAttr = faDirectory;
    TFileTimestamps DirTimes;
    if (!RelPath.empty()) ReadSourceDirProps(ReadPath, DirAttr, DirTimes);

    if (FReport.IsStopped()) break;
    if (!LongDirectoryExists(DestDir, true)) FDestGuard.CreateDirWithRetry(DestDir, "B", false);
    // The folders that stand for those above the source (the methods that
    // keep its path) are no more open than those: a private home's name and
    // what it holds stay private at the destination.
    if (!ZipPerRun && !RelPath.empty() && DestDir == DestBase + RelPath)
      for (size_t Slash = RelPath.find('/'); Slash != std::string::npos;
           Slash = RelPath.find('/', Slash + 1))
        FDestGuard.LimitCopyFolder(DestBase + RelPath.substr(0, Slash),
                                   AddPathDelimiter(Root) + RelPath.substr(0, Slash));
    SyncBeforeWalk(Entry, FullPath, DestDir);

    TWalkParams Params;
    Params.DestRoot = DestDir;
    Params.DirAttr = DirAttr;
    Params.DirTimes = DirTimes;
    WalkSource(Entry, FullPath, DestDir, Params);
    FinishSourceWalk(Entry, FullPath, DestDir);

    FinishSourceDestination(DestDir, ReadPath, RelPath, DirAttr, DirTimes);
    RemoveEmptySourceRoot(FullPath);

    if (!FReport.Outcome().Going()) break;
    // The dated folders lie beside the first folder below the base, where
    // the copies of this source's files were made.
    if (FTask.KeepBak && !ZipPerRun) FSecCopies.DeleteAgedFolders(DatedSecDirsBase(DestDir, FPrepared.BaseDir));
  }
}

// ---- Steps of a source at either kind of destination ----

// A destination that was cleared holds nothing the source lacks.
static bool SyncsSource(const TPreparedRun& Prepared, const TBackupTaskData& Task) {
  return Prepared.Mode.Sync && !Task.ClearDest;
}

static bool SyncDestination(TSourceSync& Sync, const TBackupTaskData& Task,
                            TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& DestDir) {
  return Task.BuFtp ? Sync.SyncFtpDestination(Entry, SourcePath, DestDir)
                    : Sync.SyncLocalDestination(Entry, SourcePath, DestDir);
}

void TSourcePasses::SyncBeforeWalk(TExtensionList& Entry, const std::string& SourcePath,
                                   const std::string& DestDir) {
  if (!SyncsSource(FPrepared, FTask)) return;
  if (FTask.SyncBefore && !SyncDestination(FSourceSync, FTask, Entry, SourcePath, DestDir)) FReport.Outcome().SyncFailed();
  FReport.WriteToLogAndMail(kLineShort, kLogInfo + _("Data backup"));
}

void TSourcePasses::WalkSource(TExtensionList& Entry, const std::string& SourcePath,
                               const std::string& StartDir, TWalkParams& Params) {
  FCopier.Discard();
  FShared.CurDir = StartDir;
  FShared.CurDirHandle.reset();
  Params.SourceRoot = SourcePath;
  Params.Entry = &Entry;
  Params.VisitedPath = SourcePath;
  Params.Interactive = FPrepared.Interaction.Interactive;
  FWalker.BackupDirectory(Params, FCounters);
  // A walk that stopped leaves its newest copy, and books the ones before.
  FCopier.SettleStopped(FCounters);
  // A cancel that came while the walk only scanned still stops the run.
  FWatch.PollRequests();

  if (FReport.Outcome().Going() || FReport.Outcome().Status() == bsFull) {
    Entry.ICount = FCounters.FilesSelected - FShared.SourceStart.FilesSelected;
    Entry.IBytes = FCounters.BytesSelected - FShared.SourceStart.BytesSelected;
  }
  std::string Status = "    => " + std::string(_("Status: ")) +
                       CopiedCountText(FCounters.FilesCopied - FShared.SourceStart.FilesCopied,
                                       !FOptions.DoBackup);
  if (FTask.Verify) Status += _(" and verified");
  // Links the task neither follows nor keeps are no error, but a restore
  // will not bring them back: the summary says how many there were.
  const int SourceLinks = FCounters.LinksLeftOut - FShared.SourceStart.LinksLeftOut;
  if (SourceLinks > 0) Status += " (" + LinksLeftOutText(SourceLinks) + ")";
  FReport.AddToMail(Status);
  int SourceErrors = FCounters.Errors - FShared.SourceStart.Errors;
  if (SourceErrors > 0) Status += " (" + ErrorCountText(SourceErrors) + ")";
  FLog.WriteToLog(kLineShort, Status);
}

void TSourcePasses::FinishSourceWalk(TExtensionList& Entry, const std::string& SourcePath,
                                     const std::string& DestDir) {
  if (FReport.Outcome().Going() && SyncsSource(FPrepared, FTask) && !FTask.SyncBefore &&
      !SyncDestination(FSourceSync, FTask, Entry, SourcePath, DestDir))
    FReport.Outcome().SyncFailed();
  if (FTask.DestMode == 5) FArchives.Finish();
}

std::string TSourcePasses::DriveFolderOf(const std::string& Root) const { return ::DriveFolderOf(FTask, Root); }

std::string TSourcePasses::SourceFolderBelowBase(const std::string& SPath, const std::string& Root,
                                                 const std::string& RelPath) const {
  return ::SourceFolderBelowBase(FTask, SPath, Root, RelPath);
}

// The destination folder of a source after its walk.
void TSourcePasses::FinishSourceDestination(const std::string& DestDir,
                                            const std::string& SourceDir,
                                            const std::string& RelPath, uint32_t DirAttr,
                                            const TFileTimestamps& DirTimes) {
  const int Method = FTask.DestMode;
  if (!FOptions.DoBackup || IsDriveRoot(DestDir) || !LongDirectoryExists(DestDir, false)) return;
  const std::string Base = RemovePathDelimiter(FPrepared.BaseDir);

  if (LongIsDirectoryEmpty(DestDir)) {
    if (!FTask.EmptyDirs || Method == 4 || Method == 5) return;
    // Up the tree while the folders are empty, never above the run's base.
    std::string Dir = RemovePathDelimiter(DestDir);
    while (Dir != Base && IsInsideDir(Base, Dir) && LongIsDirectoryEmpty(Dir)) {
      if (!FTask.CopyNoAttributes) LongFileSetAttr(Dir, faArchive, false);
      uint32_t Err = LongRemoveDirectory(Dir);
      if (Err != 0) {
        int32_t Attr = LongFileGetAttr(Dir, false);
        FLog.WriteToLog(kLineVerbose,
                        "      " + SafeFormat(_("Error deleting directory: \"%s\""), {Dir}) + " (" +
                            FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")");
        FLog.WriteToLog(kLineVerbose,
                        "      => " + SafeFormat(_("System error: %s"), {SystemErrorText(Err)}));
        return;
      }
      FLog.WriteToLog(kLineVerbose,
                      "      " + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
      Dir = RemovePathDelimiter(ParentDirectory(Dir));
    }
    return;
  }

  // The folder gets the source folder's attributes and times, and for the
  // methods that rebuild the source's path, so does each folder above it.
  std::string Source = RemovePathDelimiter(SourceDir);
  std::string Dest = RemovePathDelimiter(DestDir);
  uint32_t Attr = DirAttr;
  TFileTimestamps Times = DirTimes;
  const bool Upward = Method == 0 || Method == 1 || Method == 6 || Method == 7;
  for (;;) {
    if (!FTask.CopyNoAttributes && Method != 2)
      FDestGuard.SetAttrWithRetry(Dest, Attr, "B", false);
    if (Times.Valid) {
      uint32_t Err = LongSetDirTimestamps(Dest, Times, false, FTask.CopyCreationTime);
      if (Err != 0)
        FLog.WriteErrorToLog("B", CopyErrorText(errWarning | ekTimestamp, Dest, std::string()),
                             Err);
      else
        FLog.WriteToLog(kLineVerbose,
                        "      " + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                              {Dest, TimestampText(FileTimeToLocalDateTimeDef(
                                                         Times.LastWriteTime))}));
    }
    if (!Upward || RelPath.empty()) break;
    std::string SourceParent = RemovePathDelimiter(ParentDirectory(Source));
    if (IsDriveRoot(SourceParent) || SourceParent.size() >= Source.size()) break;
    std::string DestParent = RemovePathDelimiter(ParentDirectory(Dest));
    if (!IsInsideDir(Base, DestParent) || DestParent == Base) break;
    Source = SourceParent;
    Dest = DestParent;
    ReadSourceDirProps(Source, Attr, Times);
  }
  if (FTask.CopyPermissions && KeepsPermissions(FShared.SourceType)) {
    uint32_t Err = LongCopyFileSecurity(SourceDir, DestDir);
    if (Err != 0)
      FLog.WriteErrorToLog("B", CopyErrorText(errWarning | ekPermissions, DestDir, std::string()),
                           Err);
  }
}

// A source folder left empty by "Delete source files after backup".
void TSourcePasses::RemoveEmptySourceRoot(const std::string& SourceDir) {
  if (!FTask.DeleteSource || !(FTask.DelSourceDelDir & 2) || !FOptions.DoBackup) return;
  std::string Dir = RemovePathDelimiter(SourceDir);
  if (IsDriveRoot(Dir) || !LongDirectoryExists(Dir, false) || !LongIsDirectoryEmpty(Dir)) return;
  uint32_t Err = LongRemoveDirectory(Dir);
  if (Err == 0) {
    FLog.WriteToLog(kLineVerbose,
                    "      " + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
    return;
  }
  int32_t Attr = LongFileGetAttr(Dir, false);
  FLog.WriteErrorToLog("B",
                       SafeFormat(_("Error deleting directory: \"%s\""), {Dir}) + " (" +
                           FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")",
                       Err);
}

// ---- Log lines of a source ----

void TSourcePasses::LogSourceLine(int N, const std::string& Path, const std::string& VolumeName) {
  FLog.LogTime = false;
  FLog.WriteToLog(kLineVerbose, std::string());
  std::string Line = "  " + OrdinalText(std::abs(N)) + _("Directory") + ": ";
  if (N < 0) Line += SafeFormat(_("Not selected: \"%s\""), {Path});
  FLog.WriteToLog(kLineShort, Line);
  if (N < 0) return;

  const std::string Label = std::string("  ") + _("Source: ");
  std::string Source = Label + Path;
  if (!VolumeName.empty()) {
    std::string Below = StripDrive(Path);
    if (!Below.empty() && Below[0] == kPathDelimiter) Below.erase(0, 1);
    Source = Label + ":" + VolumeName + ":" + kPathDelimiter + Below + " (" + Path + ")";
  }
  FReport.AddToMail(Source);
  FLog.WriteToLog(kLineShort, "  " + Source);
  if (!FOptions.ReplSourceDrv.empty())
    FLog.WriteToLog(kLineShort, std::string(Utf8Length(Label) + 2, ' ') + "(" +
                                    MapPathDrive(Path, FOptions.ReplSourceDrv) + ")");
}

void TSourcePasses::LogDestLine(const std::string& Path) {
  FReport.AddToMail(std::string("  ") + _("Dest.: ") + Path);
  FLog.WriteToLog(kLineShort, std::string("    ") + _("Dest.: ") + Path);
  FLog.LogTime = true;
}

// ---- Zip name ----

std::string TSourcePasses::MakeZipName(const std::string& zs) {
  std::string Name;
  if (zs.empty()) {
    Name = "ZV-Zip-" + FormatDateTime("yyyy-mm-dd", FRunHost.Clock().Now());
  } else {
    std::string Label = FHost->SourceVolumeLabel();
    Name = ExpandVolumeAndEnvPlaceholders(zs, Label, FTask.BackupCount);
  }
  return SetFileExt(Name, "zip", 0);
}

// ---- Disks mounted inside the sources ----

void TSourcePasses::LoadMountRecord() {
  const uint32_t Err = FMountGuard.Load(RecordPlace(FPrepared, FFtpDest));
  // The run's own leftovers beside the record (its uploads) go now.
  if (FTask.BuFtp && FFtpDest.Connection() && FFtpDest.AbsentDir().empty() &&
      Err != ERROR_PATH_NOT_FOUND)
    FFtpDest.SweepUploadLeftovers();
}

void TSourcePasses::RecordSourceMounts(const std::string& SourcePath) {
  FMountGuard.RecordSource(SourcePath, RecordPlace(FPrepared, FFtpDest));
}

void TSourcePasses::PutBackFtpMountRecord() {
  FMountGuard.PutBackOnServer(RecordPlace(FPrepared, FFtpDest));
}

// ---- The current source at the destination ----

bool TSourcePasses::MirrorsSourceFolder(const std::string& Folder) const {
  return ::MirrorsSourceFolder(FTask, FPrepared.BaseDir, FShared.LastSourceDest, FCurSourceDir, Folder);
}
