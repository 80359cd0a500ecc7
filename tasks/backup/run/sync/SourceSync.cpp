// The synchronisation step of a source and the clearing of its
// destination folder (SourceSync.h).
#include "tasks/backup/run/sync/SourceSync.h"

#include <algorithm>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "platform/DirListing.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "transfer/FtpUtils.h"

namespace {

// Clearing a source's destination would delete it when the two overlap:
// with every source as the task names it, and with this source as
// resolved for the run. Single files of a folder do not reach into its
// subfolders, so a destination below such a source holds none of it.
bool DestinationHoldsSource(const TBackupTaskData& Task, const std::string& DestDir,
                            const std::string& SourcePath, int Index) {
  const auto Overlaps = [&](const std::string& Source, TSubDirMode SubDirMode) {
    if (Source.empty()) return false;
    if (IsPathInside(DestDir, Source)) return true;
    return SubDirMode != sdmFiles && IsPathInside(Source, DestDir);
  };
  const bool Known = Index >= 0 && Index < static_cast<int>(Task.Dirs.size());
  if (Overlaps(SourcePath, Known ? Task.Dirs[static_cast<size_t>(Index)].SubDirMode : sdmNormal))
    return true;
  for (const TExtensionList& Entry : Task.Dirs) {
    if (Overlaps(Entry.SPath, Entry.SubDirMode)) return true;
  }
  return false;
}

}  // namespace

TSourceSync::TSourceSync(std::unique_ptr<ISourceSyncHost> Owner, const TRunContext& Context,
                         const TParts& Parts, const TSourceSyncFields& Fields)
    : TRunStage(Context),
      FOwner(std::move(Owner)),
      FDestGuard(Parts.DestGuard),
      FMountGuard(Parts.MountGuard),
      FFtpDest(Parts.FtpDest),
      FFields(Fields) {}

bool TSourceSync::SyncLocalDestination(TExtensionList& Entry, const std::string& SourcePath,
                                       const std::string& DestDir) {
  ISyncHost& SyncHost = FOwner->Sync();
  if (!BeginSyncStep(SyncHost, FReport, SourcePath, DestDir)) return false;
  IProgressSink& Progress = FRunHost.Progress();
  if (Entry.SyncCount == 0) {
    Progress.SetPrompt(std::string(_("Found: ")) + _("No files"));
    Entry.SyncCount = CountSyncFiles(Entry, DestDir);
  }
  Progress.SetActionHint(std::string(_("is being synchronized")) + " (" +
                         SyncFileCountText(Entry.SyncCount) + ")");

  int Deleted = 0;
  const bool Ok = SyncDirectory(Entry, SourcePath, DestDir, Deleted);
  FCounters.SyncDeleted += Deleted;
  return EndSyncStep(SyncHost, FReport, Deleted, Ok);
}

bool TSourceSync::SyncFtpDestination(TExtensionList& Entry, const std::string& SourcePath,
                                     const std::string& RemoteDir) {
  ISyncHost& SyncHost = FOwner->Sync();
  if (!BeginSyncStep(SyncHost, FReport, SourcePath, RemoteDir)) return false;
  // A folder a simulation stands in by name holds nothing to delete.
  if (!FFtpDest.AbsentDir().empty()) return EndSyncStep(SyncHost, FReport, 0, true);
  if (Entry.SyncCount != 0)
    FRunHost.Progress().SetActionHint(std::string(_("is being synchronized")) + " (" +
                                   SyncFileCountText(Entry.SyncCount) + ")");
  int Deleted = 0;
  const bool Ok = SyncFtpDirectory(Entry, SourcePath, RemoteDir, Deleted);
  FCounters.SyncDeleted += Deleted;
  // The walk and the end of the source go on from the source's folder.
  TExtFtp* Ftp = FFtpDest.Connection();
  if (Ftp && !FReport.IsStopped() && Ftp->CurrentDir() != RemoteDir) Ftp->ChangeToDir(RemoteDir);
  return EndSyncStep(SyncHost, FReport, Deleted, Ok);
}

bool TSourceSync::SourceStopsClearing(TExtensionList& Entry, const std::string& SourcePath,
                                      const std::function<bool(const std::string&)>& DestHolds) {
  // A disk mounted inside the source that is not there would lose its whole
  // backup to the clearing, and the run could not copy it again.
  if (FMountGuard.RecordUnread()) {
    const std::string Text = FMountGuard.UnreadText();
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text);
    return true;
  }
  bool Kept = false;
  for (const auto& [Rel, Disk] : FMountGuard.AbsentDisks(Entry, SourcePath)) {
    if (!DestHolds(Rel)) continue;
    FMountGuard.ReportAbsentDisk("B", std::string(), Disk);
    Kept = true;
  }
  if (Kept) return true;
  bool Holds = false;
  // A source that cannot be listed is reported where the walk opens it.
  if (DirHasEntry(RemovePathDelimiter(SourcePath), Holds) != 0 || Holds) return false;
  if (!DestHolds(std::string())) return false;
  // An empty source beside a backup that holds something is most likely a
  // medium that is not there: clearing would leave no backup at all.
  const std::string Text = EmptySourceText(RemovePathDelimiter(SourcePath));
  FReport.AddToMail(kLogError + Text);
  FLog.WriteErrorToLog("B", Text);
  ++FCounters.Errors;
  FReport.SetExitCode(kExitSourceUnavailable, FOptions.Nr);
  return true;
}

void TSourceSync::ClearLocalDestination(const std::string& DestDir, const std::string& SourcePath,
                                        int Index) {
  if (!FTask.ClearDest) return;
  if (!FOwner->NoEarlierSourceInside(SourcePath, Index) ||
      DestinationHoldsSource(FTask, DestDir, SourcePath, Index)) {
    const std::string Text =
        SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {DestDir});
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text);
    return;
  }
  // With the archive bit in use, one clearing a day: later runs of the day
  // add to what the first one wrote.
  if (FTask.UseArch && std::floor(FFields.StartTime) <= std::floor(FPrepared.PrevRunTime)) return;
  const bool Known = Index >= 0 && Index < static_cast<int>(FTask.Dirs.size());
  if (Known && SourceStopsClearing(FTask.Dirs[static_cast<size_t>(Index)], SourcePath,
                                   [&DestDir](const std::string& Rel) {
                                     return FolderHoldsBackup(AddPathDelimiter(DestDir) + Rel);
                                   }))
    return;

  FRunHost.Progress().UpdatePrompt(ssDir, _("is being deleted"), DestDir, 0);
  const int Total = Known ? std::max(0, FTask.Dirs[static_cast<size_t>(Index)].ICount) : 0;
  int Deleted = 0;
  if (!FDestGuard.DeleteDirTreeEx(DestDir, std::string(), FCounters.Errors, Deleted,
                                  FCounters.ClearDeleted, Total, true, true, false, "B")) {
    const std::string Text =
        SafeFormat(_("Error deleting contents of directory: \"%s\""), {DestDir});
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text);
    return;
  }
  FCounters.ClearDeleted += Deleted;
  FFields.SimulatedClear = !FOptions.DoBackup;
  if (Deleted == 0) return;
  const std::string Text =
      kLogInfo + SafeFormat(_("Contents of directory was deleted: \"%s\""), {DestDir});
  FReport.AddToMail(Text);
  FLog.WriteToLog(kLineShort, Text + FileCountText(Deleted, true));
}
