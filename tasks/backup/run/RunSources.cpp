// The pass over the source directories, the source and
// destination lines of the log, the time-stamp file and the zip name of a
// run. The end of the run is in RunSourcesEnd.cpp.
#include <cmath>
#include <cstring>

#include <fcntl.h>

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
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunSecCopy.h"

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

}  // namespace

static void FinishSourceDestination(TBackupRun& Run, const std::string& DestDir,
                                    const std::string& SourceDir, const std::string& RelPath,
                                    uint32_t DirAttr, const TFileTimestamps& DirTimes);
static void RemoveEmptySourceRoot(TBackupRun& Run, const std::string& SourceDir);

// ---- The sources ----

void TBackupRun::RunSourcePasses(int ANr) {
  Nr = ANr;
  const int Method = Task.DestMode;
  const bool ZipPerRun = Method == 4 || Method == 5;
  IProgressSink& Progress = Host.Progress();

  // What the task has backed up so far decides the archive bit of a file.
  // A state that cannot be read is empty: every file then counts as
  // changed, which backs up too much rather than too little.
  if (!ArchiveState && (Task.UseArch || Task.ArchBit) && !ActTaskName.empty()) {
    ArchiveState = std::make_unique<TArchiveState>(TArchiveState::StateFileForTask(ActTaskName));
    uint32_t Err = ArchiveState->Load();
    if (Err != 0)
      Log.WriteToLog(kLineShort,
                     kLogError + SafeFormat(_("Archive state could not be read: \"%s\" (%s)"),
                                            {ArchiveState->FileName(), SystemErrorText(Err)}));
  }

  // Copies earlier runs wrote that their medium never confirmed are made
  // again. A record that cannot be read makes every copy count.
  if (!Unconfirmed && Method < 4 && !ActTaskName.empty()) {
    Unconfirmed = std::make_shared<TUnconfirmedCopies>(
        TUnconfirmedCopies::FileForTask(ActTaskName, "backup"));
    if (const uint32_t Err = Unconfirmed->Load()) {
      Log.WriteErrorToLog(kLineWarning, "B",
                          SafeFormat(_("The record of unconfirmed copies could not be read, "
                                       "every copy is made again: \"%s\""),
                                     {Unconfirmed->FileName()}),
                          Err);
      ++Counters.Warnings;
    }
  }

  // The disks once mounted inside the sources, as the backup knows them.
  LoadMountRecord();
  ArchiveKeepReasons.clear();

  for (size_t I = 0; I < Task.Dirs.size(); ++I) {
    if (Report.IsStopped()) break;
    TExtensionList& Entry = Task.Dirs[I];
    const int N = static_cast<int>(I) + 1;
    if (!Entry.Selected) {
      if (Log.CurrentLogMode() >= 2) LogSourceLine(-N, Entry.SPath, std::string());
      continue;
    }
    // Counts of this source start here, so an unavailable source before it
    // does not show up in its status line.
    SourceStart = Counters;
    if (Method == 5) ArchiveKeepReasons.clear();

    std::string RelPath, Root, FullPath;
    int Err = ResolveSourcePath(Entry.SPath, Entry.VName, RelPath, Root, FullPath,
                                Prepared.Interaction.MayAsk);
    if (Err == kResolveCancelled) {
      // Declining the medium question leaves sources out: never a success.
      Report.SetExitCode(kExitCancelled, Nr);
      Log.WriteToLog(kLineShort, kLogError + _("Canceled by user") + ": " + Entry.SPath);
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
    CurSourceDir = FullPath;
    CurSourceRoot = Root;

    SourceType = GetPathFileSystem(FullPath);
    if (Task.DstIgnore & 2) {
      bool Tolerate = SourceType != Prepared.TargetType &&
                      (IsFatKind(SourceType) || IsFatKind(Prepared.TargetType));
      Task.DstIgnore = Tolerate ? 3 : 2;
    }

    LogSourceLine(N, FullPath, Task.NoVolCheck ? std::string() : Entry.VName);
    Log.WriteToLog(kLineLong,
                   "    " + SafeFormat(_("Filter: %s"), {GetSelectionText(Entry, false)}));

    if (Err != 0) {
      std::string Text = !AbsentMedium.empty()
                             ? AbsentMedium
                             : SafeFormat(DirectoryErrorText(static_cast<uint32_t>(Err)), {Entry.SPath});
      Report.SetExitCode(kExitSourceUnavailable, Nr);
      if (Prepared.Interaction.MayAsk && !Skipped && !Task.SkipDir) Report.ProgressShowError(Text);
      Report.AddToMail(kLogError + Text);
      if (!AbsentMedium.empty())
        Log.WriteErrorToLog("B", Text, std::string(), std::string());
      else if (NotMounted)
        Log.WriteErrorToLog("B", Text,
                            SafeFormat(_("No file system is mounted at \"%s\" as at the last "
                                         "backup"),
                                       {Entry.SPath}),
                            std::string());
      else
        Log.WriteErrorToLog("B", Text, static_cast<uint32_t>(Err));
      ++Counters.Errors;
      // The run's archive would lack this source's files.
      if (Method == 4) ArchiveKeepReasons.emplace_back(std::string(), false);
      continue;
    }
    if (ZipPerRun) Archives.NoteKeepReasons(Entry, FullPath);

    SimulatedClear = false;
    if (Task.BuFtp) {
      if (!RunFtpSourcePass(Entry, static_cast<int>(I), FullPath, RelPath, Root)) break;
      continue;
    }

    std::string DestDir = AddPathDelimiter(Prepared.BaseDir);
    std::string DestBase = DestDir;
    if (ZipPerRun) {
      if (!Archives.Open()) break;
    } else {
      const std::string Source = _("source");
      if (Task.CopyAltStreams && !KeepsAlternateStreams(SourceType))
        Log.WriteToLog(kLineWarning,
                       kLogError + SafeFormat(_("The file system at the %s does not support "
                                                "extended attributes!"),
                                              {Source}));
      if (Task.CopySummary)
        Log.WriteToLog(kLineWarning,
                       kLogError + SafeFormat(_("The file system at the %s does not support "
                                                "document summaries!"),
                                              {Source}));
      if (Task.CopyPermissions && !KeepsPermissions(SourceType))
        Log.WriteToLog(kLineWarning,
                       kLogError + SafeFormat(_("The file system at the %s does not support "
                                                "file permissions!"),
                                              {Source}));
      if (Method == 0 || Method == 6) DestBase = DestDir + DriveFolderOf(Root);
      DestDir += SourceFolderBelowBase(Entry.SPath, Root, RelPath);
      Progress.SetDestination(Prepared.BaseDir + Prepared.ScheduleText);
      LogDestLine(DestDir);
      if (Task.ClearDest) SourceSync.ClearLocalDestination(DestDir, FullPath, static_cast<int>(I));
    }
    LastDestBase = DestBase;
    LastSourceDest = DestDir;

    // Read where the walk reads, through the drive mapping.
    const std::string ReadPath = MapPathDrive(FullPath, ReplSourceDrv);
    // A drive root has no attributes or times worth copying.
    uint32_t DirAttr = faDirectory;
    TFileTimestamps DirTimes;
    if (!RelPath.empty()) ReadSourceDirProps(ReadPath, DirAttr, DirTimes);

    if (Report.IsStopped()) break;
    if (!LongDirectoryExists(DestDir, true)) DestGuard.CreateDirWithRetry(DestDir, "B", false);
    SyncBeforeWalk(Entry, FullPath, DestDir);

    TWalkParams Params;
    Params.DestRoot = DestDir;
    Params.DirAttr = DirAttr;
    Params.DirTimes = DirTimes;
    WalkSource(Entry, FullPath, DestDir, Params);
    FinishSourceWalk(Entry, FullPath, DestDir);

    FinishSourceDestination(*this, DestDir, ReadPath, RelPath, DirAttr, DirTimes);
    RemoveEmptySourceRoot(*this, FullPath);

    if (BuStatus != bsOK) break;
    // The dated folders lie beside the first folder below the base, where
    // the copies of this source's files were made.
    if (Task.KeepBak && !ZipPerRun) SecCopies.DeleteAgedFolders(DatedSecDirsBase(DestDir, Prepared.BaseDir));
  }
}

// ---- Steps of a source at either kind of destination ----

// A destination that was cleared holds nothing the source lacks.
static bool SyncsSource(const TBackupRun& Run) { return Run.Prepared.Mode.Sync && !Run.Task.ClearDest; }

static bool SyncDestination(TBackupRun& Run, TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& DestDir) {
  return Run.Task.BuFtp ? Run.SourceSync.SyncFtpDestination(Entry, SourcePath, DestDir)
                        : Run.SourceSync.SyncLocalDestination(Entry, SourcePath, DestDir);
}

void TBackupRun::SyncBeforeWalk(TExtensionList& Entry, const std::string& SourcePath,
                                const std::string& DestDir) {
  if (!SyncsSource(*this)) return;
  if (Task.SyncBefore && !SyncDestination(*this, Entry, SourcePath, DestDir)) SyncError = true;
  Report.WriteToLogAndMail(kLineShort, kLogInfo + _("Data backup"));
}

void TBackupRun::WalkSource(TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& StartDir, TWalkParams& Params) {
  Copier.Discard();
  CurDir = StartDir;
  CurDirHandle.reset();
  Params.SourceRoot = SourcePath;
  Params.Entry = &Entry;
  Params.VisitedPath = SourcePath;
  Params.Interactive = Prepared.Interaction.Interactive;
  Walker.BackupDirectory(Params, Counters);
  // A walk that stopped leaves its newest copy, and books the ones before.
  Copier.SettleStopped(Counters);
  // A cancel that came while the walk only scanned still stops the run.
  Watch.PollRequests();

  if (BuStatus == bsOK || BuStatus == bsFull) {
    Entry.ICount = Counters.FilesSelected - SourceStart.FilesSelected;
    Entry.IBytes = Counters.BytesSelected - SourceStart.BytesSelected;
  }
  std::string Status = "    => " + std::string(_("Status: ")) +
                       CopiedCountText(Counters.FilesCopied - SourceStart.FilesCopied,
                                       !Options.DoBackup);
  if (Task.Verify) Status += _(" and verified");
  // Links the task neither follows nor keeps are no error, but a restore
  // will not bring them back: the summary says how many there were.
  const int SourceLinks = Counters.LinksLeftOut - SourceStart.LinksLeftOut;
  if (SourceLinks > 0) Status += " (" + LinksLeftOutText(SourceLinks) + ")";
  Report.AddToMail(Status);
  int SourceErrors = Counters.Errors - SourceStart.Errors;
  if (SourceErrors > 0) Status += " (" + ErrorCountText(SourceErrors) + ")";
  Log.WriteToLog(kLineShort, Status);
}

void TBackupRun::FinishSourceWalk(TExtensionList& Entry, const std::string& SourcePath,
                                  const std::string& DestDir) {
  if (BuStatus == bsOK && SyncsSource(*this) && !Task.SyncBefore &&
      !SyncDestination(*this, Entry, SourcePath, DestDir))
    SyncError = true;
  if (Task.DestMode == 5) Archives.Finish();
}

std::string TBackupRun::DriveFolderOf(const std::string& Root) const { return ::DriveFolderOf(Task, Root); }

std::string TBackupRun::SourceFolderBelowBase(const std::string& SPath, const std::string& Root,
                                              const std::string& RelPath) const {
  return ::SourceFolderBelowBase(Task, SPath, Root, RelPath);
}

std::string TBackupRun::EntryFolderBelowBase(const TExtensionList& Entry) const {
  return ::EntryFolderBelowBase(Task, Entry);
}

// The destination folder of a source after its walk.
static void FinishSourceDestination(TBackupRun& Run, const std::string& DestDir,
                                    const std::string& SourceDir, const std::string& RelPath,
                                    uint32_t DirAttr, const TFileTimestamps& DirTimes) {
  const TBackupTaskData& Task = Run.Task;
  TTaskLog& Log = Run.Log;
  const int Method = Task.DestMode;
  if (!Run.Options.DoBackup || IsDriveRoot(DestDir) || !LongDirectoryExists(DestDir, false)) return;
  const std::string Base = RemovePathDelimiter(Run.Prepared.BaseDir);

  if (LongIsDirectoryEmpty(DestDir)) {
    if (!Task.EmptyDirs || Method == 4 || Method == 5) return;
    // Up the tree while the folders are empty, never above the run's base.
    std::string Dir = RemovePathDelimiter(DestDir);
    while (Dir != Base && IsInsideDir(Base, Dir) && LongIsDirectoryEmpty(Dir)) {
      if (!Task.CopyNoAttributes) LongFileSetAttr(Dir, faArchive, false);
      uint32_t Err = LongRemoveDirectory(Dir);
      if (Err != 0) {
        int32_t Attr = LongFileGetAttr(Dir, false);
        Log.WriteToLog(kLineVerbose,
                       "      " + SafeFormat(_("Error deleting directory: \"%s\""), {Dir}) + " (" +
                           FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")");
        Log.WriteToLog(kLineVerbose,
                       "      => " + SafeFormat(_("System error: %s"), {SystemErrorText(Err)}));
        return;
      }
      Log.WriteToLog(kLineVerbose,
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
    if (!Task.CopyNoAttributes && Method != 2)
      Run.DestGuard.SetAttrWithRetry(Dest, Attr, "B", false);
    if (Times.Valid) {
      uint32_t Err = LongSetDirTimestamps(Dest, Times, false, Task.CopyCreationTime);
      if (Err != 0)
        Log.WriteErrorToLog("B", CopyErrorText(errWarning | ekTimestamp, Dest, std::string()),
                            Err);
      else
        Log.WriteToLog(kLineVerbose,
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
  if (Task.CopyPermissions && KeepsPermissions(Run.SourceType)) {
    uint32_t Err = LongCopyFileSecurity(SourceDir, DestDir);
    if (Err != 0)
      Log.WriteErrorToLog("B", CopyErrorText(errWarning | ekPermissions, DestDir, std::string()),
                          Err);
  }
}

// A source folder left empty by "Delete source files after backup".
static void RemoveEmptySourceRoot(TBackupRun& Run, const std::string& SourceDir) {
  const TBackupTaskData& Task = Run.Task;
  TTaskLog& Log = Run.Log;
  if (!Task.DeleteSource || !(Task.DelSourceDelDir & 2) || !Run.Options.DoBackup) return;
  std::string Dir = RemovePathDelimiter(SourceDir);
  if (IsDriveRoot(Dir) || !LongDirectoryExists(Dir, false) || !LongIsDirectoryEmpty(Dir)) return;
  uint32_t Err = LongRemoveDirectory(Dir);
  if (Err == 0) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
    return;
  }
  int32_t Attr = LongFileGetAttr(Dir, false);
  Log.WriteErrorToLog("B",
                      SafeFormat(_("Error deleting directory: \"%s\""), {Dir}) + " (" +
                          FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")",
                      Err);
}

// ---- Log lines of a source ----

void TBackupRun::LogSourceLine(int N, const std::string& Path, const std::string& VolumeName) {
  Log.LogTime = false;
  Log.WriteToLog(kLineVerbose, std::string());
  std::string Line = "  " + OrdinalText(std::abs(N)) + _("Directory") + ": ";
  if (N < 0) Line += SafeFormat(_("Not selected: \"%s\""), {Path});
  Log.WriteToLog(kLineShort, Line);
  if (N < 0) return;

  const std::string Label = std::string("  ") + _("Source: ");
  std::string Source = Label + Path;
  if (!VolumeName.empty()) {
    std::string Below = StripDrive(Path);
    if (!Below.empty() && Below[0] == kPathDelimiter) Below.erase(0, 1);
    Source = Label + ":" + VolumeName + ":" + kPathDelimiter + Below + " (" + Path + ")";
  }
  Report.AddToMail(Source);
  Log.WriteToLog(kLineShort, "  " + Source);
  if (!ReplSourceDrv.empty())
    Log.WriteToLog(kLineShort, std::string(Utf8Length(Label) + 2, ' ') + "(" +
                                   MapPathDrive(Path, ReplSourceDrv) + ")");
}

void TBackupRun::LogDestLine(const std::string& Path) {
  Report.AddToMail(std::string("  ") + _("Dest.: ") + Path);
  Log.WriteToLog(kLineShort, std::string("    ") + _("Dest.: ") + Path);
  Log.LogTime = true;
}

// ---- Time-stamp file ----

// The file is replaced as a whole: a new one is written beside it and
// renamed over it, so a failed write keeps the previous run's time.
void TBackupRun::WriteTimeStampFile(const std::string& Dir, TDateTime Time) {
  if (!Options.DoBackup) return;
  const std::string Path = AddPathDelimiter(Dir) + kTimeStampFileName;
  uint64_t Bits = 0;
  static_assert(sizeof(Bits) == sizeof(Time));
  std::memcpy(&Bits, &Time, sizeof Bits);
  unsigned char Bytes[8];
  for (int I = 0; I < 8; ++I) Bytes[I] = static_cast<unsigned char>(Bits >> (8 * I));

  TFsFd Fd;
  std::string Temp;
  if (FsCreateTemp(RemovePathDelimiter(Dir), ".TimeStamp.", 0666, Fd, Temp) != 0) return;
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Fd.Get(), Bytes, sizeof Bytes, Written);
  if (Err == 0) {
    FILETIME Utc = LocalDateTimeToFileTime(Time);
    if (Utc >= kUnixEpochAsFileTime) {
      uint64_t Ticks = Utc - kUnixEpochAsFileTime;
      TFsTime Mtime;
      Mtime.Sec = static_cast<int64_t>(Ticks / kFileTimeTicksPerSecond);
      Mtime.Nsec = static_cast<uint32_t>(Ticks % kFileTimeTicksPerSecond) * 100;
      Err = FsSetTimesFd(Fd.Get(), nullptr, &Mtime);
    }
  }
  if (Err == 0) Err = FsSync(Fd.Get());
  if (Err == 0) Err = Fd.Close();
  if (Err == 0) Err = FsRename(Temp, Path);
  if (Err != 0) FsUnlink(Temp);
}

TDateTime TBackupRun::ReadTimeStampFile(const std::string& Dir) {
  TFsFd Fd;
  if (FsOpen(AddPathDelimiter(Dir) + kTimeStampFileName, O_RDONLY, 0, Fd) != 0) return 0;
  unsigned char Bytes[8];
  int64_t Have = 0;
  while (Have < 8) {
    int64_t Count = 0;
    if (FsRead(Fd.Get(), Bytes + Have, 8 - Have, Count) != 0 || Count == 0) return 0;
    Have += Count;
  }
  uint64_t Bits = 0;
  for (int I = 0; I < 8; ++I) Bits |= static_cast<uint64_t>(Bytes[I]) << (8 * I);
  TDateTime Time = 0;
  std::memcpy(&Time, &Bits, sizeof Time);
  return std::isfinite(Time) ? Time : 0;
}

bool TBackupRun::HoldsOnlyTimeStampFile(const std::string& Dir) {
  TSearchRec Rec;
  uint32_t Err = FindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec);
  // An unreadable folder holds whatever it holds: never "only the stamp".
  if (Err == 2) return true;
  if (Err != 0) return false;
  bool Only = true;
  do {
    if (Rec.Name == "." || Rec.Name == ".." || Rec.Name == kTimeStampFileName) continue;
    Only = false;
    break;
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Only;
}

// ---- Zip name ----

std::string TBackupRun::MakeZipName(const std::string& zs) {
  std::string Name;
  if (zs.empty()) {
    Name = "ZV-Zip-" + FormatDateTime("yyyy-mm-dd", Now());
  } else {
    std::string Label;
    GetSourceVolumeLabel(Label);
    Name = ExpandVolumeAndEnvPlaceholders(zs, Label, Task.BackupCount);
  }
  return SetFileExt(Name, "zip", 0);
}
