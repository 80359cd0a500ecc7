#include "programs/planner/PlanerStep.h"

#include <ctime>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/NumberUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "programs/common/CompanionHelpers.h"

namespace {

constexpr const char* kMainProgram = "zembra";

std::string ModeLetter(TStepMode Mode) {
  switch (Mode) {
    case TStepMode::smFull: return "F";
    case TStepMode::smDifferential: return "D";
    case TStepMode::smIncremental: break;
  }
  return "I";
}

TStepMode BetweenFulls(const TSchedTask& S) {
  return S.Diff ? TStepMode::smDifferential : TStepMode::smIncremental;
}


}  // namespace

std::string WeekdayCode(int Day) {
  static const char* const kCodes[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  return Day >= 1 && Day <= 7 ? kCodes[Day - 1] : "";
}

int WeekdayOfDay(int Day) {
  // Day 0, 1899-12-30, was a Saturday.
  const int FromMonday = ((Day + 5) % 7 + 7) % 7;
  return FromMonday + 1;
}

int TodayAsDays() {
  const time_t Now = time(nullptr);
  struct tm Tm {};
  localtime_r(&Now, &Tm);
  TDateTime Date = 0;
  EncodeDateTime(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, 0, 0, 0, 0, Date);
  return static_cast<int>(Date);
}

std::string StepModeText(TStepMode Mode) {
  switch (Mode) {
    case TStepMode::smFull: return _("Full");
    case TStepMode::smDifferential: return _("Differential");
    case TStepMode::smIncremental: break;
  }
  return _("Incremental");
}

std::string StepModeSwitch(TStepMode Mode) {
  switch (Mode) {
    case TStepMode::smFull: return "full";
    case TStepMode::smDifferential: return "differential";
    case TStepMode::smIncremental: break;
  }
  return "incremental";
}

bool ScheduleIsValid(const TSchedTask& Sched) {
  if (Sched.Cycles < 1 || Sched.Steps < 2) return false;
  const int64_t Total = static_cast<int64_t>(Sched.Cycles) * Sched.Steps;
  if (Sched.Steps == 7) return Total <= 693 && Sched.FirstDay >= 1 && Sched.FirstDay <= 7;
  return Total <= 999;
}

TStepPlan PlanScheduleStep(const TSchedTask& Sched, int Today, bool Repeat) {
  TStepPlan Plan;
  if (Sched.LastDay == Today && !Repeat) {
    Plan.Kind = TStepPlan::skAlreadyDone;
    return Plan;
  }
  const int Total = Sched.Cycles * Sched.Steps;
  const bool WeekdayMode = Sched.Steps == 7;
  const int Wd = WeekdayOfDay(Today);
  int Next = Sched.NextCyc;
  int LastFull = Sched.LastFull;
  if (Next == 0) {
    // A schedule that has not started makes no repetition: there is nothing
    // to repeat yet.
    if (!WeekdayMode || Wd == Sched.FirstDay) Next = 1;
    Repeat = false;
  }
  if (Next < 1) {
    Plan.Kind = TStepPlan::skWaitForFirstFull;
    return Plan;
  }
  // A counter beyond the rotation (a file edited by hand, or cycles made
  // fewer outside the window) starts the rotation anew.
  if (Next > Total) Next = 1;
  if (Repeat) Next = Next == 1 ? Total : Next - 1;

  TPlannedBackup& Day = Plan.Day;
  Day.Step = Next;
  if (WeekdayMode) {
    const int Cyc = (Next - 1) / 7 + 1;
    const std::string CycText = std::to_string(Cyc);
    const int FullCyc = LastFull < 1 ? Cyc : (LastFull - 1) / 7 + 1;
    if (Cyc != FullCyc) {
      Plan.CatchUp = true;
      Plan.CatchUpFull = {TStepMode::smFull, "Bu" + WeekdayCode(Sched.FirstDay) + CycText + "F", Next};
      LastFull = ((Next - 1) / 7) * 7 + 1;
    }
    Day.Folder = "Bu" + WeekdayCode(Wd) + CycText;
    if (Wd == Sched.FirstDay) {
      Day.Mode = TStepMode::smFull;
      LastFull = Next;
    } else {
      Day.Mode = BetweenFulls(Sched);
    }
  } else {
    Day.Folder = "Bu" + IntToZeroPadded(Total <= 99 ? 2 : 3, Next);
    Day.Mode = Sched.Steps > 0 && (Next - 1) % Sched.Steps == 0 ? TStepMode::smFull
                                                                : BetweenFulls(Sched);
  }
  Day.Folder += ModeLetter(Day.Mode);
  Plan.NextCyc = Next + 1 > Total ? 1 : Next + 1;
  Plan.LastFull = LastFull;
  return Plan;
}

std::vector<std::string> StepArguments(const TSchedTask& Sched, const TPlannedBackup& Backup,
                                       const std::string& Options) {
  // Each value is one argument of its own: a task file or folder with blanks
  // needs no quotes, since no shell reads the line.
  std::vector<std::string> Args = {Sched.Task, "/startapp:zvplaner",
                                   "/mode:" + StepModeSwitch(Backup.Mode),
                                   "/backupdir:" + Backup.Folder, "/force"};
  for (const std::string& Option : SplitCommandLine(Options)) Args.push_back(Option);
  return Args;
}

namespace {

bool Quietly(const TSchedTask& S, const TStepContext& C) { return S.Silent || C.IsBatch; }

// Reports the start of one backup; true when it started (or ran) without
// error.
bool ReportStart(uint32_t Result, const TSchedTask& S, const TPlannedBackup& Backup,
                 const TStepContext& C, TPlanerStepHost& Host) {
  const bool Quiet = Quietly(S, C);
  if (Result & kProcessExitBit) {
    const unsigned Code = Result & 0xFF;
    if (Quiet) {
      Host.Event(TEventKind::ekWarning, kEvStartFailed,
                 {"ExitCode = " + std::to_string(Code), S.SName, S.Task});
    } else {
      Host.Error(SafeFormat(_("\"%s\" returned exit code: %u\r\nSchedule: %s\r\nBackup task: %s"),
                            {std::string(kMainProgram), Code, S.SName, S.Task}));
    }
    return false;
  }
  if (Result != 0) {
    const std::string Message = SystemErrorText(Result);
    if (Quiet) {
      Host.Event(TEventKind::ekError, kEvStartFailed, {Message, S.SName, S.Task});
    } else {
      Host.Error(SafeFormat(_("Error %s on starting \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                            {Message, std::string(kMainProgram), S.SName, S.Task}));
    }
    return false;
  }
  const std::string ModeText = StepModeText(Backup.Mode);
  const std::string StepText = std::to_string(Backup.Step);
  if (Quiet) {
    Host.Event(TEventKind::ekInformation, kEvStepStarted, {S.SName, S.Task, ModeText, StepText});
  } else {
    Host.Info(SafeFormat(_("Backup started for schedule: %s\r\nBackup task: %s\r\nMode: %s / Step: %s"),
                         {S.SName, S.Task, ModeText, StepText}),
              C.Wait);
  }
  return true;
}

uint32_t Start(const TStepContext& C, const TSchedTask& S, const TPlannedBackup& Backup,
               const std::string& Options, bool Wait, TPlanerStepHost& Host) {
  // Without the main program there is nothing to start: reported as the
  // start of a missing file.
  if (C.ZvPath.empty()) return 2;
  return Host.StartBackupProgram(C.ZvPath, StepArguments(S, Backup, Options), Wait);
}

}  // namespace

TStepResult RunScheduleStep(TSchedules& Schedules, int Index, const std::string& Options,
                            const TStepContext& Context, TPlanerStepHost& Host) {
  TSchedTask& S = Schedules.at(Index);
  const int Today = Host.Today();
  const bool Quiet = Quietly(S, Context);
  if (!S.Unread.empty()) {
    if (Quiet) {
      Host.Event(TEventKind::ekError, kEvNoSchedule, {S.SName, S.Task, S.Unread});
    } else {
      Host.Error(S.Unread);
    }
    return TStepResult::srFailed;
  }
  bool Repeat = false;
  if (S.LastDay == Today) {
    if (Quiet) {
      Host.Event(TEventKind::ekInformation, kEvAlreadyDone, {S.SName, S.Task});
      return TStepResult::srAlreadyDone;
    }
    const std::string Text =
        SafeFormat(_("Backup already done for this day!\r\nSchedule: %s\r\nBackup task: %s"),
                   {S.SName, S.Task});
    if (!Context.IntAct) {
      Host.Info(Text, Context.Wait);
      return TStepResult::srAlreadyDone;
    }
    if (!Host.Confirm(Text + "\r\n" + _("Run again?"))) return TStepResult::srAlreadyDone;
    Repeat = true;
  }
  if (!ScheduleIsValid(S)) {
    // Values are taken from the file as written; a rotation without steps
    // has no subfolder to name, and nothing is started.
    if (Quiet) {
      Host.Event(TEventKind::ekError, kEvNoSchedule, {S.SName, S.Task});
    } else {
      Host.Error(SafeFormat(_("Schedule \"%s\": invalid number of cycles or steps!"), {S.SName}));
    }
    return TStepResult::srFailed;
  }
  const TStepPlan Plan = PlanScheduleStep(S, Today, Repeat);
  if (Plan.Kind == TStepPlan::skWaitForFirstFull) {
    const std::string DayName = LongDayName(S.FirstDay);
    if (Quiet) {
      Host.Event(TEventKind::ekInformation, kEvWaitForFull, {DayName, S.SName, S.Task});
    } else {
      Host.Info(SafeFormat(_("First full backup on next \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                           {DayName, S.SName, S.Task}),
                Context.Wait);
    }
    return TStepResult::srWaiting;
  }
  // The main program refuses a task another run is backing up, and the
  // planner does not wait for the day's run: a step it would refuse is not
  // counted, or the next start would take it for done.
  if (const std::string Busy = TaskBusyText(S.Task); !Busy.empty()) {
    if (Quiet) {
      Host.Event(TEventKind::ekError, kEvStartFailed, {Busy, S.SName, S.Task});
    } else {
      Host.Error(SafeFormat(_("%s\r\nSchedule: %s\r\nBackup task: %s"), {Busy, S.SName, S.Task}));
    }
    return TStepResult::srFailed;
  }
  if (Plan.CatchUp) {
    // The day's differential or incremental backup needs this cycle's full
    // backup under it, so it is waited for; its result does not stop the
    // day's step.
    ReportStart(Start(Context, S, Plan.CatchUpFull, Options, true, Host), S, Plan.CatchUpFull,
                Context, Host);
  }
  S.NextCyc = Plan.NextCyc;
  S.LastFull = Plan.LastFull;
  const uint32_t Result = Start(Context, S, Plan.Day, Options, false, Host);
  if (!ReportStart(Result, S, Plan.Day, Context, Host)) return TStepResult::srFailed;
  std::string Error;
  if (!Host.SaveCounters(Index, S, Today, Error)) Host.Error(Error);
  return TStepResult::srStarted;
}

bool CheckSchedule(const std::string& SchedName, const std::string& IniName,
                   TSchedules& Schedules, const std::string& Options, const TStepContext& Context,
                   TPlanerStepHost& Host, TStepResult* Step) {
  // A missing main program is told at once; the run itself then fails to
  // start it, while a start without a schedule still opens the window.
  if (Context.ZvPath.empty()) {
    if (Context.IsBatch) {
      Host.Event(TEventKind::ekError, kEvNoMainProgram, {});
    } else {
      Host.Error(MainProgramMissingText());
    }
  }
  const bool IniMissing = !FileExists(IniName, true);
  if (!Context.IsBatch && IniMissing) {
    Host.Error("Zembra\r\n" + SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {IniName}));
  }
  if (IniMissing || SchedName.empty()) {
    if (Context.IsBatch) Host.Event(TEventKind::ekError, kEvNoSchedule, {SchedName, IniName});
    return Context.IsBatch;
  }
  const int Index = FindSchedule(Schedules, SchedName);
  if (Index < 0) {
    if (Context.IsBatch) {
      Host.Event(TEventKind::ekError, kEvNoSchedule, {SchedName, IniName});
    } else {
      Host.Error(SafeFormat(_("Schedule \"%s\" not found!"), {SchedName}));
    }
    return Context.IsBatch;
  }
  const TStepResult Result = RunScheduleStep(Schedules, Index, Options, Context, Host);
  if (Step) *Step = Result;
  return true;
}
