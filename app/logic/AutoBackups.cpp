/*
 * Decides which backup slots are due, runs them one after another and moves their next start and
 * cycle step on. RunBackupTasks takes the time once and hands it to a start, logoff or request
 * pass; the timed check enters through RunTimedSlot instead. Slot runs from these paths go through
 * ScheduleStep, which may decline, and then SlotRunStep, which makes up a missed full backup, runs
 * the job, advances the slot and saves it. BuStatus is shared by all of them: a pass sets it to
 * bsCanceled before a slot, the run overwrites it, and bsCancelAll ends the pass. Task files named
 * in a request run without a slot and leave the schedules alone.
 */
#include "app/logic/AutoBackups.h"

#include <algorithm>

#include "app/logic/ProgramSettings.h"

#include <cmath>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/LogonSessions.h"
#include "core/MessageBox.h"
#include "core/SettingsLocations.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

constexpr TDateTime kOneSecond = 1.0 / 86400.0;
constexpr TDateTime kOneMinute = 1.0 / 1440.0;
// Next starts without a time of day are stored a tenth of a second after midnight. That keeps
// rounding from dropping them into the day before, and it stays below the one second that the due
// tests allow.
constexpr TDateTime kTenthSecond = 0.1 / 86400.0;
constexpr int kNeverRun = 1000;  // LastZyk of a schedule that has not run yet

TDateTime DayOf(TDateTime Value) { return std::floor(Value); }
TDateTime TimeOf(TDateTime Value) { return Value - std::floor(Value); }

// 1 Monday ... 7 Sunday; day 0 (1899-12-30) was a Saturday.
int WeekdayOf(TDateTime Value) {
  // Day 2 (1900-01-01) gives (2 + 5) % 7 = 0 and so 1, a Monday. The second modulo keeps days
  // before day 0 in range, where % alone would give a negative result.
  const auto Day = static_cast<int64_t>(std::floor(Value));
  return static_cast<int>(((Day + 5) % 7 + 7) % 7) + 1;
}

TDateTime MondayOf(TDateTime Value) { return DayOf(Value) - (WeekdayOf(Value) - 1); }

bool IsCodeOf(TAutoStart Code, std::initializer_list<TAutoStart> Codes) {
  for (TAutoStart C : Codes) {
    if (C == Code) return true;
  }
  return false;
}

TDateTime SystemNow() { return FileTimeToLocalDateTimeDef(CurrentFileTime()); }

}  // namespace

TDateTime NextScheduledDay(uint32_t WeekDay, bool FromThatDay, TDateTime X) {
  // The second of tolerance keeps a time a hair before midnight (from
  // arithmetic on day fractions) on the day it stands for.
  const TDateTime Shifted = X + kOneSecond;
  const int D = WeekdayOf(Shifted);
  // K counts days from Monday of X's week and may run past 6 into the next week. For a Wednesday
  // with only Monday selected, K starts at 2 and stops at 7, the Monday after.
  int K = FromThatDay ? D - 1 : D;
  for (int I = 0; I < 7; ++I) {
    if ((WeekDay & (1u << (K % 7))) != 0) break;
    ++K;
  }
  return MondayOf(Shifted) + K + TimeOf(X);
}

int FirstWeekday(uint32_t WeekDay) {
  for (int I = 0; I < 7; ++I) {
    if ((WeekDay & (1u << I)) != 0) return I + 1;
  }
  return 0;
}

// The slots are created here in full number. The loops and look-ups index up to kAutoTaskCount
// without asking for the vector's size, so code that replaces AutoTasks must keep that many.
TAutoBackups::TAutoBackups()
    : AutoTasks(kAutoTaskCount, TAutoTask(std::string())),
      LogonTime(GetSessionLogonTime()),
      Now(SystemNow) {}

void TAutoBackups::ScheduleTimer(bool Enabled) {
  if (SetScheduleTimer) SetScheduleTimer(Enabled);
}

// In a week cycle the step number encodes the date: weekday 1 to 7 plus 7 for each week passed.
// With NumZyk 14, step 12 is Friday of the second week.
bool TAutoBackups::IsWeekCycle(const TSchedule& S) const {
  return S.StepMode == 1 && S.NumZyk > 0 && S.NumZyk % 7 == 0;
}

// ---------------------------------------------------------------------------
// Alternating schedules

int TAutoBackups::ScheduleStep(int Index, TAutoStart Code, TDateTime D) {
  TAutoTask& Slot = AutoTasks[Index];
  TSchedule& S = Slot.SchedProps;
  // A cycle without steps (a damaged settings file) is no schedule at all.
  if (S.StepMode <= 0 || S.NumZyk <= 0) return 0;
  if (S.StepMode == 1) {
    // One run a day is enough for a daily cycle, except at logon and logoff. RequestPass passes
    // asLogon for this reason, so a requested run is not declined because the slot already ran
    // today.
    if (!(DayOf(Slot.LastTime) < D || Code == asLogon || Code == asLogoff)) return -1;
    // A plain step is the one that follows this run: the job itself runs with the present AktZyk.
    // With NumZyk 5 and AktZyk 5, step 5 runs and 1 is returned for the next time.
    if (!IsWeekCycle(S)) return (S.AktZyk % S.NumZyk) + 1;
    const int H = WeekdayOf(D);
    if (S.LastZyk == kNeverRun) {
      // A first differential or incremental cycle waits for its full backup.
      if (S.SchedMode == smNormal || H == S.FullZyk + 1) return kStepFlag + H;
      return -1;
    }
    if (D + TimeOf(Slot.NextTime) > Slot.LastTime) {
      // AktZyk holds the weekday of the last run here, so a smaller weekday today means that a new
      // week has begun. With NumZyk 14 and a last run on Friday of week 0 (step 5), Monday sets
      // WeekZyk to 1 and returns step 8. WeekZyk changes already here, before any run, and
      // RunCatchUpBackup counts on the new value.
      if (H + 7 * S.WeekZyk != S.LastZyk && H < S.AktZyk) {
        S.WeekZyk = (S.WeekZyk + 1) % (S.NumZyk / 7);
      }
      return kStepFlag + H + 7 * S.WeekZyk;
    }
    return -1;
  }
  const TDateTime NextMonday = MondayOf(Slot.LastTime) + 7;
  const int NextStep = kStepFlag + (S.AktZyk % S.NumZyk) + 1;
  if (S.StepMode == 2) {
    // The step lasts a whole calendar week: after a run on Wednesday it stays the same up to
    // Sunday, and from Monday on the next one is due. The added second makes Monday's midnight
    // itself count as the new week.
    if (S.LastZyk == kNeverRun || D + kOneSecond <= NextMonday) return kStepFlag + S.AktZyk;
    return NextStep;
  }
  if (S.LastZyk == kNeverRun) return kStepFlag + S.AktZyk;
  // The slot's own start mode decides here, not Code, so a requested run of such a slot follows
  // the same weekly rule. These three modes run once in a calendar week, on the first occasion
  // from Monday on.
  if (IsCodeOf(Slot.BuProcess, {asLogon, asDaily, asLogoff})) {
    return D + kOneSecond > NextMonday ? NextStep : -1;
  }
  // The other modes step on the lowest selected weekday. With Tuesday and Friday selected,
  // FirstWeekday is 2, so Friday (5) is declined; with no weekday selected the limit is 0 and each
  // day is declined.
  if (WeekdayOf(D + kOneSecond) > FirstWeekday(Slot.WeekDay)) return -1;
  return NextStep;
}

int TAutoBackups::ApplyScheduleStep(int Index, int S) {
  // Returns -1, 0 and plain steps unchanged, so AktZyk still names the step to run. A flagged step
  // is written to AktZyk first, because the job reads it from its copy of the slot.
  if (S <= kStepFlag) return S;
  TSchedule& Sched = AutoTasks[Index].SchedProps;
  if (Sched.StepMode <= 0) return S;
  Sched.AktZyk = S & 0xFFF;
  return Sched.StepMode == 1 ? Sched.AktZyk + 1 : S;
}

void TAutoBackups::AdvanceScheduleStep(int Index, int S) {
  TSchedule& Sched = AutoTasks[Index].SchedProps;
  if (S <= 0 || Sched.StepMode <= 0 || Sched.NumZyk <= 0) return;
  if (IsWeekCycle(Sched)) {
    // Splits the step just run back into week and weekday: step 12 gives WeekZyk 11 / 7 = 1 and
    // AktZyk 11 % 7 + 1 = 5. It reads AktZyk rather than S, as S is already one further, so
    // ApplyScheduleStep must have run before.
    Sched.WeekZyk = (Sched.AktZyk - 1) / 7;
    Sched.AktZyk = ((Sched.AktZyk - 1) % 7) + 1;
    return;
  }
  // For a plain step this stores the next step. For a flagged one it stores the same step again,
  // which is how a weekly step stays in force until ScheduleStep moves it on.
  Sched.AktZyk = (((S & 0xFFF) - 1) % Sched.NumZyk) + 1;
}

// Runs an extra full backup ahead of the scheduled run when the cycle passed its full-backup step
// without one. It borrows AktZyk for the job and puts it back, so the scheduled step that follows
// is unaffected.
void TAutoBackups::RunCatchUpBackup(int Index, TInteraction Interaction, TDateTime D) {
  TAutoTask& Slot = AutoTasks[Index];
  TSchedule& S = Slot.SchedProps;
  if (S.SchedMode == smNormal || S.NumZyk <= 0) return;

  const bool Week = IsWeekCycle(S);
  const int C = WeekdayOf(D);
  const int F = S.FullZyk + 1;
  bool Skipped = false;
  if (Week) {
    if (C == F || S.LastZyk == kNeverRun) {
      Skipped = false;
    } else if (S.LastZyk == 0) {
      Skipped = true;
    } else {
      // The full-backup weekday was passed without a run when it lies
      // after the weekday of the last run and before today, going round
      // the week.
      const int Last = ((S.LastZyk - 1) % 7) + 1;
      // With the full backup on Monday (F 1) and the last run on Friday (5), ToFull is 3. On
      // Tuesday ToToday is 4, so Monday was missed; on Saturday it is 1, so Monday is still to
      // come. ToFull 0 means that the last run fell on the full-backup weekday itself.
      const int ToFull = (F - Last + 7) % 7;
      const int ToToday = (C - Last + 7) % 7;
      Skipped = ToFull > 0 && ToFull < ToToday;
    }
  } else {
    // A slot that never ran has LastZyk 1000, so with NumZyk 5 and AktZyk 3 the quotients are 199
    // and 0 and a full backup is made first. At AktZyk 1 none is needed, as the cycle begins there
    // anyway.
    Skipped = (S.LastZyk - 1) / S.NumZyk != (S.AktZyk - 1) / S.NumZyk && S.AktZyk % S.NumZyk != 1;
  }
  if (!Skipped) return;

  const int SavedStep = S.AktZyk;
  const TDateTime SavedTime = Slot.LastTime;
  const bool Twice = S.SchedMode == smDiff2 || S.SchedMode == smIncr2;
  if (Week) {
    if (!Twice) {
      S.AktZyk = F;
    } else {
      // With WeekZyk 0 or 1, a full-backup weekday later than today's belongs to the other week.
      // On a Monday in week 1 with Saturday as full day this gives 7 * 0 + 6 = 6; on a Thursday
      // with Tuesday as full day it gives 7 + 2 = 9.
      S.AktZyk = F > C ? 7 * (1 - S.WeekZyk) + F : 7 * S.WeekZyk + F;
    }
  } else if (!Twice) {
    S.AktZyk = 1;
  } else {
    const int Half = S.NumZyk / 2;
    S.AktZyk = Half > 0 ? ((S.AktZyk - 1) % Half) + 1 : 1;
  }

  TBackupJob Job;
  Job.Nr = Index + 1;
  Job.Interaction = Interaction == iaNone ? Slot.AutoEnd : Interaction;
  Job.Priority = Slot.ThPr;
  Job.TaskPath = Slot.TaskPath;
  Job.Slot = Slot;
  if (RunJob) {
    const TBackupJobOutcome Outcome = RunJob(Job);
    BuStatus = Outcome.Status;
    // Of the extra run only LastZyk is kept. Its result is not passed on, and the scheduled run
    // follows whatever it was.
    if (Outcome.Slot) S.LastZyk = Outcome.Slot->SchedProps.LastZyk;
  }
  S.AktZyk = SavedStep;
  Slot.LastTime = SavedTime;
}

// ---------------------------------------------------------------------------
// Slot runs

TBuResult TAutoBackups::RunSlotJob(int Index, TInteraction Interaction,
                                   TThreadPriority Priority) {
  TAutoTask& Slot = AutoTasks[Index];
  TBuResult Result = brError;
  do {
    TBackupJob Job;
    Job.Nr = Index + 1;
    Job.Interaction = Interaction;
    Job.Priority = Priority;
    Job.TaskPath = Slot.TaskPath;
    Job.Slot = Slot;
    TBackupJobOutcome Outcome;
    if (RunJob) Outcome = RunJob(Job);
    BuStatus = Outcome.Status;
    // The run moves on only what it owns: when it ran and which step.
    if (Outcome.Slot) {
      Slot.LastTime = Outcome.Slot->LastTime;
      Slot.SchedProps.LastZyk = Outcome.Slot->SchedProps.LastZyk;
    }
    Result = Outcome.Result;
  } while (Result == brRepeat);
  return Result;
}

TBuResult TAutoBackups::SlotRun(int Index, TAutoStart Code, TInteraction Interaction,
                                TThreadPriority Priority, TDateTime D,
                                const TNextTimeRule& Rule) {
  const int Step = ScheduleStep(Index, Code, D);
  // A declined slot counts as brOK and nothing is saved for it.
  if (Step < 0) return brOK;
  return SlotRunStep(Index, Step, Interaction, Priority, D, Rule);
}

TBuResult TAutoBackups::SlotRunStep(int Index, int Step, TInteraction Interaction,
                                    TThreadPriority Priority, TDateTime D,
                                    const TNextTimeRule& Rule) {
  // The order matters: the catch-up needs AktZyk as the last run left it, so it comes before
  // ApplyScheduleStep overwrites it. Step 0, a slot without a cycle, needs no catch-up.
  if (Step > 0) RunCatchUpBackup(Index, Interaction, D);
  Step = ApplyScheduleStep(Index, Step);
  const TBuResult Result = RunSlotJob(Index, Interaction, Priority);
  // After brError neither the next start nor the cycle moves on through these two calls, so the
  // slot can come due again. The state is saved in both cases, so that the exit code is recorded.
  if (Result != brError) {
    if (Rule) Rule(AutoTasks[Index]);
    AdvanceScheduleStep(Index, Step);
  }
  SaveAutoTaskState(Index);
  return Result;
}

void TAutoBackups::SaveAutoTaskState(int Index) {
  const std::string File = SettingsFile.empty() ? SettingsFileName : SettingsFile;
  TAutoTask& Slot = AutoTasks[Index];
  const int Code = GetExitCode().Code;
  if (File.empty()) {
    Slot.ErrStatus = Code;
    return;
  }
  // Under the settings file's lock, so a run in another process that saves
  // at the same time cannot lose this slot's state (or its own changes).
  TIniWriteError Error;
  const bool Ok = UpdateSettingsFile(
      File,
      [&](TUnicodeIniFile& Ini) {
        // The section name counts from 0: slot number 1 is stored in "AutoTask0".
        Slot.SaveScheduleToIni(Ini, "AutoTask" + std::to_string(Index), Code, BuStatus == bsOK);
      },
      Error);
  if (!Ok) {
    // Keeps the exit code in memory although the file could not be updated.
    Slot.ErrStatus = Code;
    ErrorDialog(Error.Message + "\r\n" + SystemErrorText(Error.Code));
  }
}

// ---------------------------------------------------------------------------
// Passes

bool TAutoBackups::OneClickTaskList(std::string& TaskList) {
  const std::string& Default = ZvSettings.OtherSettings.DefaultTask;
  if (!Default.empty() && FileExists(Default, true)) {
    // Quoted because the result is read back as a comma-separated list; without quotes a path with
    // a comma would fall apart into two tasks.
    TaskList = QuoteIfNeeded(Default, " ,\"");
    return true;
  }
  if (!ConfirmDialog(_("Until now, no default task for one-click backup was specified!\r\n"
                       "Select a task?"))) {
    return false;
  }
  const std::string Chosen = ChooseDefaultTask ? ChooseDefaultTask() : std::string();
  if (Chosen.empty()) return false;
  // The choice applies at once in memory. If saving it fails, the user sees the error and the
  // backup still goes ahead with the chosen task.
  ZvSettings.OtherSettings.DefaultTask = Chosen;
  const std::string File = SettingsFile.empty() ? SettingsFileName : SettingsFile;
  if (!File.empty()) {
    TIniWriteError Error;
    if (!UpdateSettingsFile(
            File, [&](TUnicodeIniFile& Ini) { Ini.WriteString("Config", "DefaultTask", Chosen); },
            Error))
      ErrorDialog(Error.Message);
  }
  TaskList = QuoteIfNeeded(Chosen, " ,\"");
  return true;
}

TBuResult TAutoBackups::RunBackupTasks(const std::string& TaskList, int RunMode,
                                       TInteraction Interaction, TThreadPriority Priority) {
  std::string List = TaskList;
  // A one-click backup asks for its default task; a logoff pass runs
  // unattended and has no use for a list.
  if (RunMode != kLogoffPass && !ReplSourceDir.empty() && List.empty()) OneClickTaskList(List);
  std::string FirstTask;
  if (List.empty() || List[0] != '#') {
    std::string Rest = List;
    FirstTask = MakeTaskFileName(ReadNextQuotedItem(Rest, U',', U'"'), "buj");
  }
  SetExitCode(kExitOK, 0);
  // One reading of the clock serves the whole pass, so a run that lasts beyond midnight does not
  // change the day for the slots after it.
  const TDateTime N = Now();
  const TDateTime D = DayOf(N);

  switch (RunMode) {
    case kStartPass: return StartPass(D, N);
    case kLogoffPass: return LogoffPass(D, N);
    case kRequestPass: return RequestPass(List, Interaction, Priority, D);
    case kEditTask:
      if (!FirstTask.empty() && EditBackupTask) EditBackupTask(FirstTask);
      return brOK;
    default: return brOK;
  }
}

TBuResult TAutoBackups::StartPass(TDateTime D, TDateTime N) {
  // Inside the class this name means the optional callback member, not the free function
  // BuildTaskMenu at the end of the file.
  if (BuildTaskMenu) BuildTaskMenu();
  bool Wait = false;
  bool Error = false;
  for (int I = 0; I < kAutoTaskCount; ++I) {
    // Needed before each slot: a declined or skipped slot never reaches the job, and a status left
    // by the slot before would otherwise be taken for its own.
    BuStatus = bsCanceled;
    TAutoTask& Slot = AutoTasks[I];
    if (Slot.TaskPath.empty()) continue;
    TBuResult Result = brOK;
    switch (Slot.BuProcess) {
      case asLogon:
        Result = SlotRun(I, asLogon, Slot.AutoEnd, Slot.ThPr, D, {});
        break;
      case asDaily:
        if (DayOf(Slot.LastTime) < D) Result = SlotRun(I, asDaily, Slot.AutoEnd, Slot.ThPr, D, {});
        break;
      case asDailyAt:
        Wait = true;
        if (Slot.NextTime < N) {
          // The missed start moves to today's time, or to tomorrow's when
          // today's has passed as well, so the timer does not start the
          // missed run a second time right away.
          const TDateTime Day = D + TimeOf(Slot.NextTime) < N ? D + 1 : D;
          Slot.NextTime = NextScheduledDay(Slot.WeekDay, true, Day + TimeOf(Slot.NextTime));
          if (Slot.RunIfMissed) Result = SlotRun(I, asDailyAt, Slot.AutoEnd, Slot.ThPr, D, {});
        }
        break;
      case asLogoff:
        Wait = true;
        break;
      case asWeekly:
        // Without RunIfMissed, an overdue slot waits for a program start on one of its weekdays;
        // NextTime stays in the past until then. The rule that moves it on is applied only after a
        // run that did not fail.
        if (Slot.NextTime < D + kOneSecond && (Slot.RunIfMissed || Slot.WeekdayInSchedule(D))) {
          Result = SlotRun(I, asWeekly, Slot.AutoEnd, Slot.ThPr, D, [D](TAutoTask& S) {
            S.NextTime = NextScheduledDay(S.WeekDay, false, D + kTenthSecond);
          });
        }
        break;
      case asWeekDay:
        if (DayOf(Slot.NextTime) < D) {
          // A missed logoff run: with RunIfMissed it runs now and stays due
          // at the next logoff.
          if (Slot.RunIfMissed) {
            Result = SlotRun(I, asWeekDay, Slot.AutoEnd, Slot.ThPr, D, {});
          } else {
            Slot.NextTime = NextScheduledDay(Slot.WeekDay, true, D + kTenthSecond);
          }
        }
        // The program has to stay when the next logoff run falls today or tomorrow, or is overdue.
        Wait = Wait || DayOf(Slot.NextTime) - D < 2;
        break;
      case asNone:
      case asByRequest:
        break;
    }
    if (Result == brError) Error = true;
    if (BuStatus == bsCancelAll) break;
  }
  UpdateAutoFlags();
  // WaitActive and Wait differ: an asWeekDay slot due in five days turns the timer on but does not
  // make this pass return brWait. The flags have to be recomputed first.
  ScheduleTimer(WaitActive);
  // Waiting outranks a failure: with a slot still to come, the caller gets brWait even if another
  // slot ended in brError.
  if (Wait) return brWait;
  return Error ? brError : brOK;
}

TBuResult TAutoBackups::LogoffPass(TDateTime D, TDateTime N) {
  ScheduleTimer(false);
  bool Error = false;
  for (int I = 0; I < kAutoTaskCount; ++I) {
    BuStatus = bsCanceled;
    TAutoTask& Slot = AutoTasks[I];
    if (Slot.TaskPath.empty()) continue;
    TBuResult Result = brOK;
    if (Slot.BuProcess == asLogoff) {
      // A session begun on an earlier day ends a day that the slot still
      // owes: that day is yesterday. Each slot keeps its own reference day.
      const bool EarlierSession = DayOf(LogonTime) != D;
      const TDateTime Limit = TimeOf(Slot.NextTime);
      // With a limit of 17:00, a logoff at 12:00 in a session begun today runs nothing, while one
      // at 18:00 does. A limit within the first minute of the day counts as no limit.
      if (Limit <= TimeOf(N) || Limit < kOneMinute || EarlierSession) {
        const TDateTime SlotDay = EarlierSession ? D - 1 : D;
        Result = SlotRun(I, asLogoff, Slot.AutoEnd, Slot.ThPr, SlotDay, [SlotDay](TAutoTask& S) {
          S.NextTime = SlotDay + 1 + TimeOf(S.NextTime);
        });
      }
    } else if (Slot.BuProcess == asWeekDay) {
      if (Slot.NextTime < D + kOneSecond) {
        // The step is asked for here, not through SlotRun, so that a declined slot still gets its
        // state saved.
        const int Step = ScheduleStep(I, asWeekDay, D);
        if (Step < 0) {
          SaveAutoTaskState(I);
        } else {
          Result = SlotRunStep(I, Step, Slot.AutoEnd, Slot.ThPr, D, [D](TAutoTask& S) {
            S.NextTime = NextScheduledDay(S.WeekDay, false, D + kTenthSecond);
          });
        }
      }
    }
    if (Result == brError) Error = true;
    const TExitCode Code = GetExitCode();
    // Exit code 3 of slot 5 gives 503. A later failing slot replaces the value of an earlier one.
    if (Code.Code != kExitOK) LastError = Code.Code + 100 * Code.FailedTask;
    if (BuStatus == bsCancelAll) break;
  }
  return Error ? brError : brOK;
}

TBuResult TAutoBackups::RequestPass(const std::string& TaskList, TInteraction Interaction,
                                    TThreadPriority Priority, TDateTime D) {
  ScheduleTimer(false);
  if (TaskList.empty()) return brOK;
  if (TaskList[0] == '#') {
    // Two characters are enough for the slot numbers up to 16. "#" alone falls back to -1 and
    // selects every slot with a start mode, "#0" the request slots of today's weekday.
    std::string Number = TaskList.substr(1, 2);
    const int64_t Nr = ReadNextInt(Number, U',', -1);
    if (Nr >= 1) {
      if (Nr > kAutoTaskCount || AutoTasks[Nr - 1].TaskPath.empty()) return brOK;
      TAutoTask& Slot = AutoTasks[Nr - 1];
      BuStatus = bsCanceled;
      // The empty rule leaves NextTime as it is, so a requested run does not replace the scheduled
      // one.
      return SlotRun(static_cast<int>(Nr - 1), asLogon,
                     Interaction == iaNone ? Slot.AutoEnd : Interaction, Slot.ThPr, D, {});
    }
    bool Error = false;
    for (int I = 0; I < kAutoTaskCount; ++I) {
      TAutoTask& Slot = AutoTasks[I];
      if (Slot.TaskPath.empty()) continue;
      const bool Selected = Nr == 0 ? Slot.BuProcess == asByRequest && Slot.WeekdayInSchedule(D)
                                    : Slot.BuProcess != asNone;
      if (!Selected) continue;
      BuStatus = bsCanceled;
      const TBuResult Result = SlotRun(I, asLogon, Interaction == iaNone ? Slot.AutoEnd : Interaction,
                                       Slot.ThPr, D, {});
      if (Result == brError) Error = true;
      if (BuStatus == bsCancelAll) break;
    }
    return Error ? brError : brOK;
  }

  TBuResult PassResult = brOK;
  std::string Rest = TaskList;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, U',', U'"');
    if (Item.empty()) continue;
    TBackupJob Job;
    Job.Nr = AllowAction ? -1 : 0;
    Job.Interaction = Interaction == iaNone ? iaDelay : Interaction;
    Job.Priority = Priority;
    Job.TaskPath = MakeTaskFileName(Item, "buj");
    TBackupJobOutcome Outcome;
    do {
      Outcome = RunJob ? RunJob(Job) : TBackupJobOutcome{};
    } while (Outcome.Result == brRepeat);
    BuStatus = Outcome.Status;
    // A status other than bsOK ends the list; BuStatus keeps it.
    if (BuStatus != bsOK) break;
    if (PassResult == brOK) PassResult = Outcome.Result;
  }
  return PassResult;
}

TBuResult TAutoBackups::RunTimedSlot(int Index) {
  if (Index < 0 || Index >= kAutoTaskCount) return brOK;
  TAutoTask& Slot = AutoTasks[Index];
  if (Slot.TaskPath.empty() || Slot.BuProcess != asDailyAt) return brOK;
  const TDateTime N = Now();
  const TDateTime D = DayOf(N);
  if (N < Slot.NextTime) return brOK;
  // A start left over from an earlier day is moved, not run, when today's time is still ahead:
  // yesterday 20:00 checked at 08:00 becomes today 20:00.
  if (Slot.WeekdayInSchedule(D) && TimeOf(Slot.NextTime) > TimeOf(N)) {
    Slot.NextTime = D + TimeOf(Slot.NextTime);
    return brOK;
  }
  // Moved on before the run, so that a failing backup is not started again at the next check.
  // Counting from tomorrow keeps today from being chosen twice.
  Slot.NextTime = NextScheduledDay(Slot.WeekDay, true, D + 1 + TimeOf(Slot.NextTime));
  BuStatus = bsCanceled;
  return SlotRun(Index, asDailyAt, Slot.AutoEnd, Slot.ThPr, D, {});
}

bool TakeSlotRunState(std::vector<TAutoTask>& Current, const std::vector<TAutoTask>& Before,
                      const std::vector<TAutoTask>& After) {
  bool Ran = false;
  const size_t Count = std::min({Current.size(), Before.size(), After.size()});
  for (size_t I = 0; I < Count; ++I) {
    const TAutoTask& B = Before[I];
    const TAutoTask& A = After[I];
    TAutoTask& C = Current[I];
    const bool RanNow = A.LastTime != B.LastTime || A.ErrStatus != B.ErrStatus;
    // A start can move without a run, as when StartPass skips a missed asDailyAt slot; the state
    // is then taken over but does not count as a run. A new run-state field belongs both in this
    // comparison and in the copies below.
    const bool Moved = RanNow || A.NextTime != B.NextTime || A.SchedProps.LastZyk != B.SchedProps.LastZyk ||
                       A.SchedProps.AktZyk != B.SchedProps.AktZyk ||
                       A.SchedProps.WeekZyk != B.SchedProps.WeekZyk;
    if (!Moved || C.TaskPath != A.TaskPath) continue;
    C.LastTime = A.LastTime;
    C.NextTime = A.NextTime;
    C.ErrStatus = A.ErrStatus;
    C.SchedProps.LastZyk = A.SchedProps.LastZyk;
    C.SchedProps.AktZyk = A.SchedProps.AktZyk;
    C.SchedProps.WeekZyk = A.SchedProps.WeekZyk;
    Ran = Ran || RanNow;
  }
  return Ran;
}

bool TAutoBackups::TimedSlotsDue(TDateTime N) const {
  for (const TAutoTask& Slot : AutoTasks) {
    // The same conditions as at the top of RunTimedSlot; the two must change together, or a check
    // would find work that the run then declines.
    if (!Slot.TaskPath.empty() && Slot.BuProcess == asDailyAt && N >= Slot.NextTime) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Flags and look-ups

void TAutoBackups::UpdateAutoFlags() {
  AutoActive = WaitActive = LogOffActive = false;
  for (const TAutoTask& Slot : AutoTasks) {
    if (Slot.TaskPath.empty()) continue;
    if (Slot.BuProcess != asNone) AutoActive = true;
    if (IsCodeOf(Slot.BuProcess, {asDailyAt, asLogoff, asWeekDay})) WaitActive = true;
    if (IsCodeOf(Slot.BuProcess, {asLogoff, asWeekDay})) LogOffActive = true;
  }
}

bool TAutoBackups::CheckSchedule(const std::string& Path) const {
  for (const TAutoTask& Slot : AutoTasks) {
    if (Slot.BuProcess != asNone && Slot.TaskPath == Path && Slot.SchedProps.StepMode > 0) {
      return true;
    }
  }
  return false;
}

int TAutoBackups::AutoTaskIndexOf(const std::string& Path, int First) const {
  if (Path.empty()) return -1;
  // To find further slots with the same task, pass the index found plus 1 as First; a value past
  // the last slot gives -1.
  for (int I = First < 0 ? 0 : First; I < kAutoTaskCount; ++I) {
    if (!AutoTasks[I].TaskName.empty() && AutoTasks[I].TaskPath == Path) return I;
  }
  return -1;
}

bool TAutoBackups::AutoTaskIsActive(int Index) const {
  return Index >= 0 && Index < kAutoTaskCount && AutoTasks[Index].IsActive();
}

int TAutoBackups::GetFreeAutoTask() const {
  for (int I = 0; I < kAutoTaskCount; ++I) {
    // A slot is free when it has no name, whereas the passes skip slots by an empty TaskPath, so
    // both have to be set or cleared together.
    if (AutoTasks[I].TaskName.empty()) return I;
  }
  return -1;
}

std::string TAutoBackups::GetSchedule(int Index) const {
  if (Index < 0 || Index >= kAutoTaskCount) return {};
  return AutoTasks[Index].GetScheduleDesc(Now());
}

std::string TAutoBackups::GetSchedulesAsText() const {
  std::string Text;
  for (int I = 0; I < kAutoTaskCount; ++I) {
    const TAutoTask& Slot = AutoTasks[I];
    if (Slot.TaskPath.empty()) continue;
    if (!Text.empty()) Text += "\r\n";
    Text += OrdinalText(I + 1) + ": " + _("Backup task") + ": " + Slot.TaskName + "\r\n" + "     - ";
    // A slot with a task but without a start mode is still listed, just without the words that
    // announce a next run.
    if (Slot.BuProcess != asNone) Text += _("Next backup: ");
    Text += GetSchedule(I);
  }
  return Text.empty() ? std::string(_("No automatic backups configured")) : Text;
}

// ---------------------------------------------------------------------------
// The tray's "Start backups" menu

std::vector<TTaskMenuEntry> BuildTaskMenu(const std::vector<TAutoTask>& Slots) {
  std::vector<TTaskMenuEntry> Entries;
  for (size_t I = 0; I < Slots.size(); ++I) {
    if (Slots[I].TaskName.empty()) continue;
    const int Nr = static_cast<int>(I) + 1;
    Entries.push_back({"itmAuto" + std::to_string(Nr),
                       SafeFormat("%x - %s", {Nr, Slots[I].TaskName}), Nr, Slots[I].TaskName});
  }
  // Tested before "itmAll" goes in, so that this entry never stands alone.
  if (Entries.empty()) return Entries;
  Entries.insert(Entries.begin(), {"itmAll", _("All \"By request\""), 0, _("all")});
  return Entries;
}

std::string TaskMenuRequest(int Tag, int SlotCount) {
  if (Tag < 0 || Tag > SlotCount) return std::string();
  // The text is in the form RequestPass reads: tag 0 gives "#0" for the request slots, tag 3 gives
  // "#3" for slot 3. The number is decimal here, although the caption shows it in hexadecimal.
  return '#' + std::to_string(Tag);
}
