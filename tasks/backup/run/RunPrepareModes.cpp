// Backup modes of a run: the task's own mode, the mode the command line
// forces, the steps of an alternating schedule with their subfolders, the
// "%mode%" placeholder, and the clearing of a destination before a source
// is written into it.
#include "tasks/backup/run/BackupRun.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "platform/Dirs.h"
#include "platform/MountRecord.h"
#include "tasks/backup/TaskValidation.h"
#include "tasks/backup/run/RunPrepare.h"
#include "platform/DirListing.h"

namespace {

const TSchedule* SlotSchedule(const TRunOptions& Options, int ANr) {
  if (ANr < 1 || !Options.Slot) return nullptr;
  return &Options.Slot->SchedProps;
}

bool IsAlternating(const TSchedule* Schedule) {
  return Schedule && Schedule->StepMode > 0 && Schedule->SchedMode != smNormal;
}

bool IsDiffSchedule(TSchedMode Mode) { return Mode == smDiff || Mode == smDiff2; }

// Mode index of the step of an alternating schedule: 1 full, 2
// differential, 3 incremental.
int ScheduleStep(const TSchedule& S) {
  const int K = S.NumZyk % 7 != 0 ? S.AktZyk : S.AktZyk - S.FullZyk;
  bool Full = K == 1;
  if ((S.SchedMode == smDiff2 || S.SchedMode == smIncr2) && S.NumZyk >= 6 && K == S.NumZyk / 2 + 1)
    Full = true;
  if (Full) return 1;
  return IsDiffSchedule(S.SchedMode) ? 2 : 3;
}

std::string ModeTag(int Index) {
  switch (Index) {
    case 1:
      return " (F)";
    case 2:
      return " (D)";
    case 3:
      return " (I)";
    default:
      return std::string();
  }
}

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

std::string ReplaceModePlaceholder(const std::string& Text, int ModeIndex) {
  static const std::array<const char*, 4> Words = {"Updt", "Full", "Diff", "Incr"};
  const size_t Index = ModeIndex >= 0 && ModeIndex < 4 ? static_cast<size_t>(ModeIndex) : 0;
  return ReplaceAllText(Text, "%mode%", Words[Index], true);
}

bool TRunPreparation::SyncFlag() const {
  if (FTask.SyncMode < 1) return false;
  // A source deleted after its backup would take that backup with it at
  // the next synchronisation.
  if (FTask.DeleteSource) return false;
  const int M = FTask.DestMode;
  return M == 0 || M == 1 || M == 3 || (M == 2 && FTask.Dirs.size() < 2);
}

int TRunPreparation::BuModeIndex() const {
  if (FTask.DestMode > 3) return 1;
  if (!FTask.ClearDest) return 0;
  return (FTask.ArchBit ? 1 : 0) + (FTask.UseArch ? 2 : 0);
}

std::string TRunPreparation::BuModeText(int Index) const {
  switch (Index) {
    case 1:
      return _("Full (new)");
    case 2:
      return _("Differential");
    case 3:
      return _("Incremental");
    default:
      return _("Update");
  }
}

TRunMode TRunPreparation::DetermineMode(int ANr) const {
  TRunMode M;
  const int Own = BuModeIndex();
  M.Index = Own;
  M.Text = BuModeText(Own);
  M.Sync = SyncFlag();
  if (ANr < 1) {
    if (FOptions.SpecMode < 1) {
      M.Tag = M.Sync ? " (S)" : "";
      return M;
    }
    M.Index = FOptions.SpecMode == 2 || FOptions.SpecMode == 3 ? FOptions.SpecMode : 1;
    M.Tag = ModeTag(M.Index);
    M.Text = M.Index == 1 ? BuModeText(Own) : BuModeText(M.Index);
    M.Full = M.Index == 1;
    M.Diff = M.Index == 2;
    return M;
  }
  const TSchedule* Schedule = SlotSchedule(FOptions, ANr);
  if (IsAlternating(Schedule)) {
    M.Alternating = true;
    M.Index = ScheduleStep(*Schedule);
    M.Tag = ModeTag(M.Index);
    // The full step is the task's own mode.
    M.Text = M.Index == 1 ? BuModeText(Own) : BuModeText(M.Index);
    M.Full = M.Index == 1;
    M.Diff = IsDiffSchedule(Schedule->SchedMode);
    return M;
  }
  M.Tag = M.Sync ? " (S)" : ModeTag(Own);
  return M;
}

bool TRunPreparation::ApplyScheduleSettings(int ANr) { return ApplyScheduleSettings(ANr, FPrepared); }

bool TRunPreparation::ApplyScheduleSettings(int ANr, TPreparedRun& Out) {
  Out.ScheduleText.clear();
  // One destination folder shared by several sources (method 2) would be
  // emptied again before each source, deleting what the previous source
  // just wrote: such a task never clears, whatever the mode asks.
  const bool MayClear = FTask.DestMode < 4 && !(FTask.DestMode == 2 && FTask.Dirs.size() > 1);
  if (ANr < 1) {
    if (FOptions.SpecMode > 0) {
      FTask.UseArch = (FOptions.SpecMode & 2) != 0;
      FTask.ArchBit = (FOptions.SpecMode & 1) != 0;
      if (FOptions.SpecMode > 1 && MayClear) FTask.ClearDest = true;
    }
    return true;
  }
  const TSchedule* Schedule = SlotSchedule(FOptions, ANr);
  if (!Schedule || Schedule->StepMode <= 0) return true;
  const TSchedule& S = *Schedule;

  std::string Sub =
      (S.StepMode == 1 ? "BD" : "BW") + IntToZeroPadded(S.NumZyk < 100 ? 2 : 3, S.AktZyk);
  if (IsAlternating(Schedule)) {
    const int Step = ScheduleStep(S);
    if (Step == 1) {
      Sub += "F";
      if (FTask.UseArch) FTask.ClearDest = false;
      FTask.UseArch = false;
      FTask.ArchBit = true;
    } else {
      Sub += Step == 2 ? "D" : "I";
      FTask.ClearDest = MayClear;
      FTask.UseArch = true;
      FTask.ArchBit = Step == 3;
    }
  }
  if (FTask.BuFtp) {
    if (!FFtpDest.EnterScheduleDir(Sub, Out)) return false;
  } else {
    Out.BaseDir = AddPathDelimiter(Out.BaseDir) + Sub;
    if (!CreateDirWithRetry(Out, Out.BaseDir)) return false;
  }

  std::string Text;
  if (S.StepMode != 1) {
    Text = std::string(_("week")) + " " + std::to_string(S.AktZyk);
  } else if (S.NumZyk % 7 != 0) {
    Text = std::string(_("day")) + " " + std::to_string(S.AktZyk);
  } else {
    const int Day = (S.AktZyk - 1) % 7 + 1;
    Text = S.NumZyk == 7 ? LongDayName(Day)
                         : std::to_string((S.AktZyk - 1) / 7 + 1) + ". " + LongDayName(Day);
  }
  Out.ScheduleText = " (" + Text + ")";
  return true;
}

void TRunPreparation::WriteModeLine(TPreparedRun& Out) {
  const std::string Head = std::string("  ") + _("Backup mode") + ": ";
  if (FTask.DestMode > 3)
    FReport.WriteToLogAndMail(kLineShort, Head + _("Create new zip archives"));
  else
    FReport.WriteToLogAndMail(kLineShort,
                              Head + Out.Mode.Text + _(" to ") + "\"" + Out.BaseDir + "\"");
  if (FTask.ClearDest)
    Out.PrevRunTime = FTask.BuFtp ? FFtpDest.ReadTimeStampFile() : FRun->ReadTimeStampFile(Out.BaseDir);

  if (!FTask.ClearDest && (Out.Mode.Index == 0 || FTask.DestMode > 3)) {
    const std::string Indent(Utf8Length(_("Backup mode")) + 4, ' ');
    const std::string ArchiveBit = _("Archive state:");
    std::string Text;
    if (FTask.UseArch) {
      Text = ArchiveBit + " " + _("Use");
      if (FTask.ArchBit) Text += std::string(" + ") + _("Reset");
      if (FTask.OnlyArch) Text += std::string(" (") + _("Only files with archive state set") + ")";
    } else if (FTask.DestMode < 4) {
      Text = _("Compare timestamps");
      if (FTask.ArchBit) Text += " (" + ArchiveBit + " " + _("Reset") + ")";
    }
    if (!Text.empty()) FLog.WriteToLog(kLineVerbose, Indent + Text);
  }
}

bool TBackupRun::NoEarlierSourceInside(const std::string& Path, int Index) const {
  const int Count = std::min(Index, static_cast<int>(Task.Dirs.size()));
  for (int i = 0; i < Count; ++i) {
    if (IsPathInside(Path, Task.Dirs[static_cast<size_t>(i)].SPath)) return false;
  }
  return true;
}

bool TBackupRun::SourceStopsClearing(TExtensionList& Entry, const std::string& SourcePath,
                                     const std::function<bool(const std::string&)>& DestHolds) {
  // A disk mounted inside the source that is not there would lose its whole
  // backup to the clearing, and the run could not copy it again.
  if (MountGuard.Record().Error != 0) {
    const std::string Text = MountGuard.UnreadText();
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
    return true;
  }
  bool Kept = false;
  for (const auto& [Rel, Disk] : MountGuard.AbsentDisks(Entry, SourcePath)) {
    if (!DestHolds(Rel)) continue;
    MountGuard.ReportAbsentDisk("B", std::string(), Disk);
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
  Report.AddToMail(kLogError + Text);
  Log.WriteErrorToLog("B", Text);
  ++Counters.Errors;
  Report.SetExitCode(kExitSourceUnavailable, Nr);
  return true;
}

void TBackupRun::ClearLocalDestination(const std::string& DestDir, const std::string& SourcePath,
                                       int Index) {
  if (!Task.ClearDest) return;
  if (!NoEarlierSourceInside(SourcePath, Index) ||
      DestinationHoldsSource(Task, DestDir, SourcePath, Index)) {
    const std::string Text =
        SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {DestDir});
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
    return;
  }
  // With the archive bit in use, one clearing a day: later runs of the day
  // add to what the first one wrote.
  if (Task.UseArch && std::floor(StartTime) <= std::floor(Prepared.PrevRunTime)) return;
  const bool Known = Index >= 0 && Index < static_cast<int>(Task.Dirs.size());
  if (Known && SourceStopsClearing(Task.Dirs[static_cast<size_t>(Index)], SourcePath,
                                   [&DestDir](const std::string& Rel) {
                                     return FolderHoldsBackup(AddPathDelimiter(DestDir) + Rel);
                                   }))
    return;

  Host.Progress().UpdatePrompt(ssDir, _("is being deleted"), DestDir, 0);
  const int Total = Known ? std::max(0, Task.Dirs[static_cast<size_t>(Index)].ICount) : 0;
  int Deleted = 0;
  if (!DestGuard.DeleteDirTreeEx(DestDir, std::string(), Counters.Errors, Deleted,
                                 Counters.ClearDeleted, Total, true, true, false, "B")) {
    const std::string Text =
        SafeFormat(_("Error deleting contents of directory: \"%s\""), {DestDir});
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
    return;
  }
  Counters.ClearDeleted += Deleted;
  SimulatedClear = !Options.DoBackup;
  if (Deleted == 0) return;
  const std::string Text =
      kLogInfo + SafeFormat(_("Contents of directory was deleted: \"%s\""), {DestDir});
  Report.AddToMail(Text);
  Log.WriteToLog(kLineShort, Text + FileCountText(Deleted, true));
}

