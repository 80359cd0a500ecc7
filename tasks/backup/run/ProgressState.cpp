/*
 * Turns a run's progress calls into the texts and numbers of one pending TUpdateStatus. The
 * setters change only that struct and a few remembered values: the current source and action,
 * which let a repeated call return early, and the last total, from which the next one is computed.
 * Open clears the display for a run and End puts it into its final form. The label functions
 * derive their text from the pending values on request, while EndWaitOf and EndStateResult keep no
 * state and work from their arguments alone.
 */
#include "tasks/backup/run/ProgressState.h"

#include <algorithm>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

int Clamp(int Value) { return std::clamp(Value, kProgressMin, kProgressMax); }

// The total of a running task stays below 100 until its end state.
int CapRunning(int Value) { return Value > 98 ? 99 : Value; }

bool Failed(TResultStatus Mode) { return Mode == psCancel || Mode == psError; }

}  // namespace

std::string SourceSubjectText(TSourceSelection Source) {
  switch (Source) {
    case ssNoSrc: break;
    case ssFile: return std::string(_("File")) + " ";
    case ssDir: return std::string(_("Directory")) + " ";
    case ssZip: return std::string(_("Zip archive")) + " ";
    case ssTempZip: return std::string(_("Temporary zip archive")) + " ";
  }
  return std::string();
}

std::string FileActionText(TFileAction Action) {
  switch (Action) {
    case acNone: break;
    case acCopy: return _("is being copied");
    case acCompress: return _("is being compressed");
    case acUnCompress: return _("is being decompressed");
    case acEncrypt: return _("is being encrypted");
    case acDecrypt: return _("is being decrypted");
    case acVerify:
    case acZipVerify: return _("is being verified");
    case acAddVerify: return _(" and verified");
    case acFtpWrite: return _("is being written via FTP");
    case acFtpRead: return _("is being read via FTP");
    case acScan: return _("is being scanned");
    case acZipCopy:
    case acSegmentCopy: return _("is being added to zip archive");
    case acPrepare: return _("is being prepared");
  }
  return std::string();
}

std::string ElapsedTimeText(TDateTime Elapsed) {
  // TDateTime counts days, so 1.125 becomes 97200000 ms and then "27:00:00". Rounding to
  // milliseconds first keeps a fraction stored slightly too low from losing a whole second in the
  // division; a negative time shows as zero.
  const int64_t Ms = std::max<int64_t>(0, std::llround(Elapsed * 86400000.0));
  const int64_t Seconds = Ms / 1000;
  return IntToZeroPadded(2, Seconds / 3600) + ":" + IntToZeroPadded(2, Seconds / 60 % 60) + ":" +
         IntToZeroPadded(2, Seconds % 60);
}

void TProgressState::Open(bool Swapped) {
  SwappedStatus = Swapped;
  Reset();
}

// Leaves SwappedStatus and UseFirstStatus alone: the first belongs to Open, the second to
// WriteStatus and End.
void TProgressState::Reset() {
  Status = TUpdateStatus();
  LastTotal = 0;
  FSource = ssNoSrc;
  FAction = acNone;
}

void TProgressState::SetActionHint(const std::string& Hint) {
  if (Hint.empty()) return;
  Status.Action = Hint;
  FAction = acNone;
}

bool TProgressState::SetAction(TFileAction Action) {
  // Returning here also keeps a repeated acAddVerify from appending its text twice.
  if (Action == FAction) return false;
  if (Action == acAddVerify)
    Status.Action += FileActionText(Action);
  else
    Status.Action = FileActionText(Action);
  FAction = Action;
  return Action == acScan;
}

void TProgressState::SetSourceType(TSourceSelection Source) {
  if (Source == FSource) return;
  Status.Subject = SourceSubjectText(Source);
  FSource = Source;
}

void TProgressState::SetStepProgress(int Percent) { Status.Single = Clamp(Percent); }

void TProgressState::SetTotalProgress(int Percent) {
  // LastTotal is capped but has no lower bound: -5 is kept as -5 and shown as 0, and a following
  // UpdateTotalProgress(10) gives 5.
  LastTotal = CapRunning(Percent);
  Status.Total = Clamp(LastTotal);
}

// Bypasses CapRunning, so 100 can show before End; a later UpdateTotalProgress(0) would bring it
// back to 99.
void TProgressState::SetTotalDone() {
  LastTotal = kProgressMax;
  Status.Total = kProgressMax;
  Status.TotalCounting = false;
}

// LastTotal stays as it is, so repeated calls do not add up: from 40, calls with 5 and then 8 show
// 45 and 48. UpdateTotalProgress is what makes an advance permanent.
void TProgressState::SetTempTotalProgress(int Percent) { Status.Total = Clamp(CapRunning(LastTotal + Percent)); }

void TProgressState::UpdateTotalProgress(int Percent) {
  LastTotal = CapRunning(LastTotal + Percent);
  Status.Total = Clamp(LastTotal);
}

void TProgressState::WriteStatus(int Index, const std::string& Text) {
  // With swapped lines, index 2 goes to Status1 and index 1 to Status2, once index 2 has been
  // written.
  const int Primary = SwappedStatus ? 2 : 1;
  if (Index == Primary) {
    Status.Status1 = Text;
    UseFirstStatus = false;
    return;
  }
  if (UseFirstStatus)
    Status.Status1 = Text;
  else
    Status.Status2 = Text;
}

void TProgressState::UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                                  int64_t FileSize) {
  SetSourceType(Source);
  SetActionHint(Hint);
  Status.FSize = FileSize;
  Status.Hinweis = Prompt;
}

void TProgressState::End(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                         const std::string& Status2) {
  // A cancelled run keeps the total it had reached. LastTotal is not touched in either case, so
  // the next run relies on Reset.
  if (Mode != psCancel) Status.Total = kProgressMax;
  Status.TotalCounting = false;
  SetSourceType(ssNoSrc);
  SetAction(acNone);
  SetActionHint(Hint);
  Status.Status1 = Status1;
  if (!Status2.empty()) Status.Status2 = Status2;
  UseFirstStatus = true;
  Status.Single = 0;
}

std::string TProgressState::SpeedText() const {
  if (Status.Speed.empty()) return Status.ElapsedTime;
  if (Status.ElapsedTime.empty()) return Status.Speed;
  return Status.Speed + " - " + Status.ElapsedTime;
}

std::string TProgressState::FilePercentText() const {
  // An action hint sets the action to none, so it hides this text too, as does End.
  if (Status.FSize <= 0 || FAction == acNone) return std::string();
  const std::string Amount =
      FAction == acZipVerify ? FileCountText(Status.FSize, false) : SizeToText(false, Status.FSize);
  return std::to_string(Status.Single) + "%" + _(" of ") + Amount;
}

std::string CountingAmountText(const std::string& Amount) {
  if (Amount.empty()) return _("still counting");
  return SafeFormat(_("%s so far, still counting"), {Amount});
}

std::string TProgressState::TotalPercentText() const {
  if (Status.TotAmount.empty() || Status.TotalCounting) return Status.TotAmount;
  return std::to_string(Status.Total) + "%" + _(" of ") + Status.TotAmount;
}

TEndWait EndWaitOf(TResultStatus Mode, int Wait, bool ActionChosen, int AutoWaitTime) {
  // The replacement comes first, so the tests below see AutoWaitTime and any flag in the original
  // Wait is gone: 30 with an AutoWaitTime of 0 waits for the user.
  if (Mode != psCancel && Wait >= 0 && ActionChosen) Wait = AutoWaitTime;
  if (Wait == -1 || (Wait < 0 && !Failed(Mode))) return {TEndWait::ewNone, 0};
  if (Wait < 0 || Wait == 0 || ((Wait & kWaitStopOnError) != 0 && Failed(Mode))) return {TEndWait::ewUser, 0};
  // The mask limits the count-down to 4095 seconds.
  return {TEndWait::ewCountDown, Wait & 0xFFF};
}

int EndStateResult(bool Repeat, TResultStatus Mode, int ActionIndex, bool ShowLog) {
  // Repeat outranks a cancel, so a cancelled run with Repeat ticked still returns the repeat code.
  int Result = Repeat ? kProgressRepeat : Mode == psCancel ? kProgressCancel : SubsequentActionToResult(ActionIndex);
  if (ShowLog) Result += kProgressShowLog;
  return Result;
}
