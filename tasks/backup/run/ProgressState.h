#pragma once
// What a progress window shows of a run, kept apart from the window: the
// run's progress calls write a pending display, and the window copies it
// into its controls at its own pace (ten times a second), so a run that
// reports every buffer costs the screen nothing more. The rules of the
// protocol live here: clamping, the action and subject texts, which status
// line a text goes to, and how the end state waits and what it returns.
#include <cstdint>
#include <string>

#include "core/ErrorTexts.h"
#include "core/ZvSettings.h"
#include "tasks/backup/run/RunHost.h"

// Range of the file and the total bar.
inline constexpr int kProgressMin = 0;
inline constexpr int kProgressMax = 100;

// "File ", "Directory ", "Zip archive ", "Temporary zip archive "; empty
// for ssNoSrc.
std::string SourceSubjectText(TSourceSelection Source);
// "is being copied", ...; " and verified" for acAddVerify (appended to the
// text shown); empty for acNone.
std::string FileActionText(TFileAction Action);
// The total amount while the walk still counts it: "2 files so far, still
// counting"; with no amount yet "still counting".
std::string CountingAmountText(const std::string& Amount);
// Whole hours (at least two digits, may pass 23), ":", minutes and
// seconds: "00:01:05", "27:00:00".
std::string ElapsedTimeText(TDateTime Elapsed);

// The pending display.
struct TUpdateStatus {
  std::string Subject;
  std::string Action;
  std::string Hinweis;  // the prompt line
  std::string Status1;
  std::string Status2;
  std::string Speed;
  std::string ElapsedTime;
  std::string TotAmount;
  int64_t FSize = 0;  // size, or file count, of the current step
  int Single = 0;     // file progress
  int Total = 0;      // total progress
  bool TotalCounting = false;  // the total has no share yet: its bar is busy
};

class TProgressState {
public:
  // A run opens: Swapped exchanges the roles of the status lines.
  void Open(bool Swapped);
  // Everything back to an empty display.
  void Reset();

  void SetPrompt(const std::string& Text) { Status.Hinweis = Text; }
  // A non-empty hint replaces the action text; the action is then none.
  void SetActionHint(const std::string& Hint);
  // Nothing when the action is the current one. true when the file
  // percentage is to be cleared at once (a scan begins).
  bool SetAction(TFileAction Action);
  void SetSourceType(TSourceSelection Source);
  void SetStepAmount(int64_t Amount) { Status.FSize = Amount; }
  void SetStepProgress(int Percent);
  // Values above 98 show 99: only the end state shows 100.
  void SetTotalProgress(int Percent);
  void SetTotalDone();
  // The last total plus Percent, for a step in progress.
  void SetTempTotalProgress(int Percent);
  // Adds Percent to the last total, neither capped nor clamped.
  void UpdateTotalProgress(int Percent);
  void SetTotalAmount(const std::string& Text) { Status.TotAmount = Text; }
  // Until SetTotalDone or the end state.
  void SetTotalCounting() { Status.TotalCounting = true; }
  void SetElapsedTime(TDateTime Elapsed) { Status.ElapsedTime = ElapsedTimeText(Elapsed); }
  void SetSpeed(const std::string& Text) { Status.Speed = Text; }
  // Line Index of the status block: the primary line (1, or 2 when
  // swapped) is line 1; another index writes line 1 too until the primary
  // line has been written since the last end state, then line 2.
  void WriteStatus(int Index, const std::string& Text);
  void UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                    int64_t FileSize);
  // The end state's display: the total is full unless cancelled, the hint
  // (when given) is the action text, the status lines take the texts
  // (Status2 only when not empty).
  void End(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
           const std::string& Status2);

  const TUpdateStatus& Pending() const { return Status; }
  TFileAction Action() const { return FAction; }

  // What the speed label shows: "speed - elapsed", or whichever is there.
  std::string SpeedText() const;
  // "42% of 1.50 MiB" ("42% of 3 files" while verifying a zip); empty
  // without an amount or without an action.
  std::string FilePercentText() const;
  // "42% of <total amount>"; empty without one; the amount alone while
  // the total is being counted.
  std::string TotalPercentText() const;

private:
  TUpdateStatus Status;
  TSourceSelection FSource = ssNoSrc;
  TFileAction FAction = acNone;
  int LastTotal = 0;
  bool SwappedStatus = false;
  bool UseFirstStatus = true;
};

// How the end state waits before it returns.
struct TEndWait {
  enum TKind { ewNone, ewUser, ewCountDown } Kind = ewNone;
  int Seconds = 0;  // of the count-down
};
// Wait as the run passes it: -1 none; below -1 waits for the user after a
// cancel or an error, else none; 0 waits for the user; above 0 counts down
// its low 12 bits in seconds, but with kWaitStopOnError set waits for the
// user after a cancel or an error. ActionChosen: the user picked an end
// action during a run that preselected none, which turns a wait that is not
// negative into a count-down of AutoWaitTime (unless cancelled).
TEndWait EndWaitOf(TResultStatus Mode, int Wait, bool ActionChosen, int AutoWaitTime);

// The result of the end state: 13 when "Repeat" is ticked, else 7 when
// cancelled, else the code of the end action (ActionIndex 0-4); plus 0x100
// when the user asked for the log.
int EndStateResult(bool Repeat, TResultStatus Mode, int ActionIndex, bool ShowLog);
