// Backup modes of a run: the task's own mode, the mode the command line
// forces, the steps of an alternating schedule with their subfolders, and
// the "%mode%" placeholder.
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
#include "tasks/backup/run/prepare/PrepareSteps.h"
#include "platform/DirListing.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace {

// Points into the slot held by the options; null when the run has no slot number (ANr below 1) or
// no slot, so the result must be tested before use.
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
  // K is the position within the cycle. When NumZyk is a multiple of 7, FullZyk shifts it: with
  // NumZyk 14 and FullZyk 2, AktZyk 3 gives K = 1 and is full. Earlier steps give zero or less,
  // which is not full.
  const int K = S.NumZyk % 7 != 0 ? S.AktZyk : S.AktZyk - S.FullZyk;
  bool Full = K == 1;
  // These two modes get a second full step halfway, from a NumZyk of 6 on: with 10 the full steps
  // are K = 1 and 6.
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

}  // namespace

std::string ReplaceModePlaceholder(const std::string& Text, int ModeIndex) {
  static const std::array<const char*, 4> Words = {"Updt", "Full", "Diff", "Incr"};
  // An index outside 0 to 3 falls back to "Updt" instead of reading past the array.
  const size_t Index = ModeIndex >= 0 && ModeIndex < 4 ? static_cast<size_t>(ModeIndex) : 0;
  return ReplaceAllText(Text, "%mode%", Words[Index], true);
}

bool TRunPreparation::SyncFlag() const {
  if (FTask.SyncMode < 1) return false;
  // A source deleted after its backup would take that backup with it at
  // the next synchronisation.
  if (FTask.DeleteSource) return false;
  const int M = FTask.DestMode;
  // Method 2 qualifies only with fewer than two sources; methods above 3 do not synchronise.
  return M == 0 || M == 1 || M == 3 || (M == 2 && FTask.Dirs.size() < 2);
}

int TRunPreparation::BuModeIndex() const {
  if (FTask.DestMode > 3) return 1;
  if (!FTask.ClearDest) return 0;
  // The flags add up to the index: ArchBit alone is 1, UseArch alone 2, both 3. Neither gives 0,
  // although ClearDest is set.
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

// Works from the task's flags as they stand, so it has to run before ApplyScheduleSettings, which
// rewrites the flags that BuModeIndex reads. A forced mode counts only without a slot number, a
// schedule only with one.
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
    // Forced values other than 2 and 3 count as full.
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
    // Follows the schedule, not the step: the full step of a differential schedule has both Full
    // and Diff set.
    M.Diff = IsDiffSchedule(Schedule->SchedMode);
    return M;
  }
  M.Tag = M.Sync ? " (S)" : ModeTag(Own);
  return M;
}

bool TRunPreparation::ApplyScheduleSettings(int ANr) { return ApplyScheduleSettings(ANr, FStored); }

// Carries the mode into FTask's flags and, for a stepped schedule, moves the destination into the
// step's subfolder. It returns false only when that folder cannot be entered or created.
bool TRunPreparation::ApplyScheduleSettings(int ANr, TPreparedRun& Out) {
  Out.ScheduleText.clear();
  // One destination folder shared by several sources (method 2) would be
  // emptied again before each source, deleting what the previous source
  // just wrote: such a task never clears, whatever the mode asks.
  const bool MayClear = FTask.DestMode < 4 && !(FTask.DestMode == 2 && FTask.Dirs.size() > 1);
  if (ANr < 1) {
    if (FOptions.SpecMode > 0) {
      // SpecMode is read as bits: 2 sets UseArch alone (differential), 3 sets both flags
      // (incremental), 1 sets ArchBit alone and leaves ClearDest as the task has it.
      FTask.UseArch = (FOptions.SpecMode & 2) != 0;
      FTask.ArchBit = (FOptions.SpecMode & 1) != 0;
      if (FOptions.SpecMode > 1 && MayClear) FTask.ClearDest = true;
    }
    return true;
  }
  const TSchedule* Schedule = SlotSchedule(FOptions, ANr);
  if (!Schedule || Schedule->StepMode <= 0) return true;
  const TSchedule& S = *Schedule;

  // For example, AktZyk 3 of 14 in an incremental day schedule with FullZyk 0 ends up as "BD03I".
  std::string Sub =
      (S.StepMode == 1 ? "BD" : "BW") + IntToZeroPadded(S.NumZyk < 100 ? 2 : 3, S.AktZyk);
  if (IsAlternating(Schedule)) {
    const int Step = ScheduleStep(S);
    if (Step == 1) {
      Sub += "F";
      // Must look at UseArch before the next line resets it. A differential or incremental task
      // stops clearing on its full step, while a task without UseArch keeps its own ClearDest.
      if (FTask.UseArch) FTask.ClearDest = false;
      FTask.UseArch = false;
      FTask.ArchBit = true;
    } else {
      Sub += Step == 2 ? "D" : "I";
      FTask.ClearDest = MayClear;
      FTask.UseArch = true;
      // Only the incremental step resets the archive state; a differential one leaves it set, so
      // the next step picks the same files up again.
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
    // Cycles of whole weeks name the weekday: AktZyk 10 of 14 gives Day 3 and week 2, so the text
    // is "2. " and the name of day 3.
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
  // Needs the flags and the BaseDir that ApplyScheduleSettings leaves behind, since each step's
  // subfolder is where the time stamp is looked up.
  if (FTask.ClearDest)
    Out.PrevRunTime = FTask.BuFtp ? FFtpDest.ReadTimeStampFile() : ReadTimeStampFile(Out.BaseDir);

  if (!FTask.ClearDest && (Out.Mode.Index == 0 || FTask.DestMode > 3)) {
    // The 4 covers the two leading spaces and the ": " of Head; counting characters, not bytes,
    // keeps translated captions aligned.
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

