// The automatic-backup passes: which slot runs when, where its next start
// moves, and what a run leaves in the slot and in the settings file. The
// clock is fixed and the backup run is a recording stand-in.
#include "app/logic/AutoBackups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

// One bit for each weekday, starting with Monday: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127, so Sunday is
// 64.
constexpr uint32_t kAllDays = 127;
constexpr uint32_t kMon = 1, kTue = 2, kWed = 4, kThu = 8;
// TDateTime counts in days, so a second is 1/86400 of one.
constexpr double kSecond = 1.0 / 86400;

TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  TDateTime V = 0;
  // A date that can't be encoded fails the test here instead of passing on as 0.
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, 0, 0, V));
  return V;
}

// Monday 2024-03-04 and the days around it.
TDateTime Mar(int Day, int H = 0, int N = 0) { return At(2024, 3, Day, H, N); }

std::string Show(TDateTime V) { return FormatDateTime("ddd yyyy-mm-dd hh:nn:ss", V); }

// What the stand-in run returns for one task file, and the exit code it
// sets; a run that ends with bsOK hands its slot back as the engine does.
struct TFakeResult {
  TBuResult Result = brOK;
  TBuStatus Status = bsOK;
  int ExitCode = 0;
};

// Takes the place of the backup engine behind Auto.RunJob. Results is keyed by the full task path,
// and a task without an entry succeeds. Jobs keeps the calls in order. Clock also feeds Auto.Now,
// so a finished run is stamped with the very time the pass sees.
struct TFakeRuns {
  TDateTime Clock = 0;
  std::map<std::string, TFakeResult> Results;
  std::vector<TBackupJob> Jobs;

  TBackupJobOutcome Run(const TBackupJob& Job) {
    Jobs.push_back(Job);
    const TFakeResult R = Results.count(Job.TaskPath) ? Results[Job.TaskPath] : TFakeResult{};
    // The code is set together with the slot number. Jobs that belong to no slot pass 0.
    if (R.ExitCode != 0) SetExitCode(R.ExitCode, Job.Nr > 0 ? Job.Nr : 0);
    TBackupJobOutcome Out;
    Out.Result = R.Result;
    Out.Status = R.Status;
    // Status decides here, not Result: a run with brError and bsOK still hands its slot back with
    // a new LastTime, while bsCanceled leaves Out.Slot as it was and the pass has no new run state
    // to take over.
    if (Job.Slot && R.Status == bsOK) {
      Out.Slot = Job.Slot;
      Out.Slot->LastTime = Clock;
      // The step just run becomes the last one, from which the next pass can tell whether a full
      // backup was skipped.
      Out.Slot->SchedProps.LastZyk = Job.Slot->SchedProps.AktZyk;
    }
    return Out;
  }
  std::vector<std::string> Tasks() const {
    std::vector<std::string> T;
    for (const auto& J : Jobs) T.push_back(J.TaskPath);
    return T;
  }
};

// Auto is declared after Runs and so is destroyed before it, which matters because the callbacks
// set in SetUp reach into Runs. Tests build slots with Slot(), move the clock with SetNow(), run a
// pass and then look at Runs.Jobs and Auto.AutoTasks.
class AutoBackupsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The exit code is kept outside the fixture, so one set by an earlier test in the same process
    // would still be there.
    ClearExitCode();
    // Without a settings file the slot states stay in memory; the test of
    // the stored state names one (every save is an fsync'd atomic write).
    Auto.SettingsFile.clear();
    // The clock is read at each call, so SetNow takes effect on the next pass without setting the
    // callback again.
    Auto.Now = [this] { return Runs.Clock; };
    Auto.RunJob = [this](const TBackupJob& Job) { return Runs.Run(Job); };
    Auto.LogonTime = Mar(4, 8);
    SetNow(Mar(4, 10));
  }
  void SetNow(TDateTime V) { Runs.Clock = V; }
  // Nr counts from 1, the vector from 0. The slot is replaced as a whole, so times and cycle data
  // from an earlier use are gone. The reference is valid until AutoTasks itself is assigned anew.
  TAutoTask& Slot(int Nr, TAutoStart Mode, const std::string& Name) {
    TAutoTask& S = Auto.AutoTasks[Nr - 1];
    S = TAutoTask(Dir / (Name + ".buj"));
    S.BuProcess = Mode;
    return S;
  }
  std::string Task(const std::string& Name) { return Dir / (Name + ".buj"); }

  zvtest::TempDir Dir;
  TFakeRuns Runs;
  TAutoBackups Auto;
};

}  // namespace

TEST(AutoBackupsDays, NextScheduledDayKeepsTheTimeOfDay) {
  // FromThatDay tells whether X's own day may be the answer. With kMon and Monday the 4th, false
  // gives the 11th. With an empty mask the first day looked at moves on by seven: the 4th becomes
  // the 11th, or the 5th becomes the 12th when the search starts a day later.
  struct Case {
    uint32_t Mask;
    bool FromThatDay;
    TDateTime X;
    TDateTime Expected;
  } Cases[] = {
      {kAllDays, true, Mar(4, 8), Mar(4, 8)},
      {kAllDays, false, Mar(4, 8), Mar(5, 8)},
      {kWed, true, Mar(4, 8), Mar(6, 8)},
      {kMon, false, Mar(4, 8), Mar(11, 8)},
      {kMon, true, Mar(10, 23, 30), Mar(11, 23, 30)},  // Sunday to the next Monday
      {0, true, Mar(4, 8), Mar(11, 8)},                // no weekday: a week on
      {0, false, Mar(4, 8), Mar(12, 8)},
  };
  for (const Case& C : Cases) {
    // 1e-9 of a day is under 0.1 ms. That absorbs the rounding of day fractions such as 23:30, yet
    // still catches the 0.1 second offsets expected in later tests.
    EXPECT_NEAR(NextScheduledDay(C.Mask, C.FromThatDay, C.X), C.Expected, 1e-9)
        << Show(C.X) << " mask " << C.Mask << " from " << C.FromThatDay << " gave "
        << Show(NextScheduledDay(C.Mask, C.FromThatDay, C.X));
  }
  // The result counts from 1: the lowest bit set in kWed | kThu is the third, hence 3. An empty
  // mask gives 0.
  EXPECT_EQ(FirstWeekday(kWed | kThu), 3);
  EXPECT_EQ(FirstWeekday(0), 0);
}

// The start pass at Monday 10:00: who runs and where NextTime goes.
TEST_F(AutoBackupsTest, StartPassNextTimeRules) {
  // asDaily goes by the day of LastTime: March 3 leads to a run, 07:00 today does not, and
  // NextTime stays put. After a run asWeekly moves to 0.1 second past midnight of the next
  // scheduled day, so a Monday slot goes from March 4 to March 11. The pass returns brWait for
  // asDailyAt, asWeekDay and asLogoff slots, whether or not they ran, and brOK for the other
  // modes.
  struct Case {
    const char* What;
    TAutoStart Mode;
    uint32_t Days;
    bool RunIfMissed;
    TDateTime LastTime;
    TDateTime NextTime;
    bool Runs;
    TDateTime ExpectedNext;
    TBuResult Result;
  } Cases[] = {
      {"at logon: every start", asLogon, kAllDays, true, Mar(4, 9), Mar(4, 8), true, Mar(4, 8), brOK},
      {"daily on logon, first start of the day", asDaily, kAllDays, true, Mar(3, 9), Mar(4, 8),
       true, Mar(4, 8), brOK},
      {"daily on logon, ran today", asDaily, kAllDays, true, Mar(4, 7), Mar(4, 8), false,
       Mar(4, 8), brOK},
      {"daily at, not due yet", asDailyAt, kAllDays, true, 0, Mar(4, 12), false, Mar(4, 12),
       brWait},
      {"daily at, yesterday missed, today's time ahead", asDailyAt, kAllDays, true, 0,
       Mar(3, 12), true, Mar(4, 12), brWait},
      {"daily at, missed, not caught up", asDailyAt, kAllDays, false, 0, Mar(3, 12), false,
       Mar(4, 12), brWait},
      // Today's 08:00 has passed as well: one catch-up run stands for both,
      // and the next start is tomorrow's.
      {"daily at, yesterday and today missed", asDailyAt, kAllDays, true, 0, Mar(3, 8), true,
       Mar(5, 8), brWait},
      {"daily at, missed, next scheduled weekday", asDailyAt, kWed, true, 0, Mar(3, 12), true,
       Mar(6, 12), brWait},
      {"daily at, weekdays only, missed on Friday", asDailyAt, 0x1F, false, 0, Mar(1, 12), false,
       Mar(4, 12), brWait},
      {"on first logon, due today", asWeekly, kMon, false, 0, Mar(4), true,
       Mar(11) + 0.1 * kSecond, brOK},
      {"on first logon, next week", asWeekly, kMon, true, 0, Mar(11), false, Mar(11), brOK},
      {"on first logon, missed, not caught up on another weekday", asWeekly, kThu, false, 0,
       Mar(1), false, Mar(1), brOK},
      {"on first logon, missed, caught up", asWeekly, kThu, true, 0, Mar(1), true,
       Mar(7) + 0.1 * kSecond, brOK},
      {"first logoff missed, caught up at start", asWeekDay, kMon, true, 0, Mar(1), true,
       Mar(1), brWait},
      {"first logoff missed, moved on", asWeekDay, kTue, false, 0, Mar(1), false,
       Mar(5) + 0.1 * kSecond, brWait},
      {"at logoff: never at start", asLogoff, kAllDays, true, 0, Mar(4, 18), false, Mar(4, 18),
       brWait},
      {"by request: never at start", asByRequest, kAllDays, true, 0, Mar(1), false, Mar(1), brOK},
      {"never", asNone, kAllDays, true, 0, Mar(1), false, Mar(1), brOK},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The rows share one fixture, so jobs of the row before would be counted again.
    Runs.Jobs.clear();
    for (auto& S : Auto.AutoTasks) S = TAutoTask(std::string());
    TAutoTask& S = Slot(1, C.Mode, "daily");
    S.WeekDay = C.Days;
    S.RunIfMissed = C.RunIfMissed;
    S.LastTime = C.LastTime;
    S.NextTime = C.NextTime;

    const TBuResult R = Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);

    EXPECT_EQ(Runs.Jobs.size(), C.Runs ? 1u : 0u);
    EXPECT_NEAR(Auto.AutoTasks[0].NextTime, C.ExpectedNext, 1e-9)
        << Show(Auto.AutoTasks[0].NextTime) << " instead of " << Show(C.ExpectedNext);
    EXPECT_EQ(R, C.Result);
  }
}

TEST_F(AutoBackupsTest, DailyOnLogonRunsAgainTheSameDayOnlyAfterAFailure) {
  Slot(1, asDaily, "daily").LastTime = Mar(3, 9);
  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);
  ASSERT_EQ(Runs.Jobs.size(), 1u);
  EXPECT_NEAR(Auto.AutoTasks[0].LastTime, Mar(4, 10), 1e-9);

  SetNow(Mar(4, 14));
  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);
  EXPECT_EQ(Runs.Jobs.size(), 1u) << "a second start the same day ran it again";

  // A failed run leaves LastTime, so the next start of the day tries again.
  Slot(1, asDaily, "daily").LastTime = Mar(3, 9);
  Runs.Results[Task("daily")] = {brError, bsCanceled, 2};
  SetNow(Mar(4, 15));
  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);
  SetNow(Mar(4, 16));
  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);
  // Jobs is not cleared in this test: one run at 10:00, none at 14:00, then one each at 15:00 and
  // 16:00. The canceled runs hand no slot back, so LastTime stays on March 3 and both starts find
  // the day still open.
  EXPECT_EQ(Runs.Jobs.size(), 3u);
}

TEST_F(AutoBackupsTest, SlotRunStoresLastDateAndStatusInTheSettingsFile) {
  struct Case {
    const char* What;
    TFakeResult Fake;
    TDateTime ExpectedLast;
    int ExpectedStatus;
  } Cases[] = {
      {"completed with errors", {brOK, bsOK, 4}, Mar(4, 10), 4},
      {"completed", {brOK, bsOK, 0}, Mar(4, 10), 0},
      // A missing task file: the run never got going, only the status counts.
      {"task file missing", {brError, bsCanceled, 1}, Mar(1, 9), 1},
  };
  Auto.SettingsFile = Dir / "Zembra.ini";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ClearExitCode();
    // A LastDate left by a completed row would break the check that the canceled row stores none.
    std::remove(Auto.SettingsFile.c_str());
    TAutoTask& S = Slot(3, asLogon, "docs");
    S.LastTime = Mar(1, 9);
    Runs.Results[Task("docs")] = C.Fake;

    Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);

    EXPECT_NEAR(Auto.AutoTasks[2].LastTime, C.ExpectedLast, 1e-9);
    EXPECT_EQ(Auto.AutoTasks[2].ErrStatus, C.ExpectedStatus);
    auto Ini = TUnicodeIniFile::CreateForRead(Auto.SettingsFile);
    // Sections are numbered from 0, so slot 3 is stored as AutoTask2. The status is the bare exit
    // code, without the slot number.
    EXPECT_EQ(Ini->ReadInteger("AutoTask2", "ErrorStatus", -1), C.ExpectedStatus);
    TAutoTask Stored(std::string{});
    Stored.LoadFromIni(*Ini, "AutoTask2", Mar(4, 10));
    if (C.Fake.Status == bsOK) {
      EXPECT_NEAR(Stored.LastTime, Mar(4, 10), 1.0 / 86400);
    } else {
      EXPECT_FALSE(Ini->ValueExists("AutoTask2", "LastDate"));
    }
  }
}

TEST_F(AutoBackupsTest, TimedCheckOfDailyAtSlots) {
  // An overdue date alone does not mean a run here, unlike in the start pass with RunIfMissed. At
  // Monday 10:00 a slot due on Saturday at 12:00 just moves to Monday 12:00 if Monday is in its
  // mask. If it is not, the slot runs and moves to its next weekday.
  struct Case {
    const char* What;
    uint32_t Days;
    TDateTime NextTime;
    bool Runs;
    TDateTime ExpectedNext;
  } Cases[] = {
      {"not yet", kAllDays, Mar(4, 12), false, Mar(4, 12)},
      {"due now", kAllDays, Mar(4, 9, 30), true, Mar(5, 9, 30)},
      {"due, next weekday in the mask", kMon | kThu, Mar(4, 9, 30), true, Mar(7, 9, 30)},
      // Slept past Saturday: today's time is still ahead, so only the day moves.
      {"slept past its day", kAllDays, Mar(2, 12), false, Mar(4, 12)},
      // Started on a day outside its weekdays: runs and moves on.
      {"woken on a day not in the mask", kTue, Mar(2, 12), true, Mar(5, 12)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Runs.Jobs.clear();
    TAutoTask& S = Slot(5, asDailyAt, "timed");
    S.WeekDay = C.Days;
    S.NextTime = C.NextTime;
    // RunTimedSlot takes the index from 0, so 4 is the slot set up as number 5.
    Auto.RunTimedSlot(4);
    EXPECT_EQ(Runs.Jobs.size(), C.Runs ? 1u : 0u);
    EXPECT_NEAR(Auto.AutoTasks[4].NextTime, C.ExpectedNext, 1e-9)
        << Show(Auto.AutoTasks[4].NextTime);
  }
}

// The window checks every ten seconds whether a pass has work before it
// starts one: it must see every slot the timed check would run or move.
TEST_F(AutoBackupsTest, TimedSlotsAreDueExactlyWhenTheCheckHasWork) {
  struct Case {
    const char* What;
    TAutoStart Mode;
    TDateTime NextTime;
    bool Due;
  } Cases[] = {
      {"not yet", asDailyAt, Mar(4, 12), false},
      {"due this second", asDailyAt, Mar(4, 10), true},
      {"due an hour ago", asDailyAt, Mar(4, 9), true},
      {"yesterday's date, today's time ahead", asDailyAt, Mar(3, 12), true},
      {"a logoff slot is no timed slot", asLogoff, Mar(4, 9), false},
      {"switched off", asNone, Mar(4, 9), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Auto.AutoTasks.assign(kAutoTaskCount, TAutoTask(std::string()));
    Slot(3, C.Mode, "timed").NextTime = C.NextTime;
    // This must be asked before RunTimedSlot, which moves NextTime and would change the answer. A
    // NextTime equal to the clock already counts as due.
    EXPECT_EQ(Auto.TimedSlotsDue(Runs.Clock), C.Due);
    const TDateTime Before = Auto.AutoTasks[2].NextTime;
    Runs.Jobs.clear();
    Auto.RunTimedSlot(2);
    // Work means a run or a moved date. The row with yesterday's date starts no job, but its
    // NextTime goes from March 3 to March 4, so it has to be reported as due. The exact comparison
    // is fine, since an untouched value keeps its bits.
    EXPECT_EQ(C.Due, !Runs.Jobs.empty() || Auto.AutoTasks[2].NextTime != Before);
  }
}

// A pass over a copy of the slots hands its run state back to the window,
// whose user may have edited the slots meanwhile.
TEST(AutoBackupsHandBack, RunStateOfTheSlotsThePassMovedOn) {
  // Three states of the same slots meet here: Before is what the pass started from, After what it
  // ended with, and Current what the window holds by now. Comparing the first two shows which
  // slots the pass changed. Their run state is taken into Current where the task is still the
  // same.
  std::vector<TAutoTask> Before(3, TAutoTask(std::string()));
  Before[0] = TAutoTask("/t/one.buj");
  Before[0].BuProcess = asDailyAt;
  Before[0].NextTime = 100.5;
  Before[1] = TAutoTask("/t/two.buj");
  Before[1].BuProcess = asDailyAt;
  Before[1].NextTime = 100.75;
  Before[2] = TAutoTask("/t/three.buj");
  Before[2].BuProcess = asDailyAt;
  Before[2].NextTime = 100.25;

  std::vector<TAutoTask> After = Before;
  After[0].NextTime = 101.5;  // ran
  After[0].LastTime = 100.5;
  After[0].SchedProps.AktZyk = 2;
  After[2].NextTime = 101.25;  // ran, but the user gave the slot another task meanwhile
  After[2].LastTime = 100.25;

  std::vector<TAutoTask> Current = Before;
  Current[0].WeekDay = 3;            // edited during the pass
  Current[1].BuProcess = asLogoff;   // not moved by the pass
  Current[2] = TAutoTask("/t/other.buj");

  // Slot 0 gets its times and cycle step but keeps the edited WeekDay. Slot 1 is equal in Before
  // and After, so the user's mode change stays. Slot 2 now holds another task, so the run at
  // 100.25 is dropped and its LastTime remains 0.
  EXPECT_TRUE(TakeSlotRunState(Current, Before, After));
  EXPECT_DOUBLE_EQ(Current[0].NextTime, 101.5);
  EXPECT_DOUBLE_EQ(Current[0].LastTime, 100.5);
  EXPECT_EQ(Current[0].SchedProps.AktZyk, 2);
  EXPECT_EQ(Current[0].WeekDay, 3u);
  EXPECT_EQ(Current[1].BuProcess, asLogoff);
  EXPECT_DOUBLE_EQ(Current[1].NextTime, 100.75);
  EXPECT_EQ(Current[2].TaskPath, "/t/other.buj");
  EXPECT_DOUBLE_EQ(Current[2].LastTime, 0);

  // A pass that only moved a date ran nothing.
  std::vector<TAutoTask> Moved = Before;
  Moved[1].NextTime = 101.75;
  std::vector<TAutoTask> Again = Before;
  // False does not mean that nothing changed: the moved date still arrives in Again, as the next
  // check shows. The result tells whether a slot ran.
  EXPECT_FALSE(TakeSlotRunState(Again, Before, Moved));
  EXPECT_DOUBLE_EQ(Again[1].NextTime, 101.75);
}

TEST_F(AutoBackupsTest, LogoffPassHonoursTheNotBeforeTime) {
  // A run moves the limit to the next day still owed. At 17:00 on March 4, a limit of March 2
  // 18:00 in a session begun on March 3 moves to March 4 18:00, so today's run is still to come. A
  // limit at 00:00 has passed for today as well and moves to March 5.
  struct Case {
    const char* What;
    TDateTime NotBefore;
    TDateTime Logon;
    bool Runs;
    TDateTime ExpectedNext;
  } Cases[] = {
      {"17:00 is before 18:00", Mar(4, 18), Mar(4, 8), false, Mar(4, 18)},
      {"18:00 is reached at 19:00", Mar(4, 18), Mar(4, 8), true, Mar(5, 18)},
      {"a session from yesterday owes yesterday's run", Mar(2, 18), Mar(3, 8), true, Mar(4, 18)},
      {"00:00 sets no limit", Mar(2, 0), Mar(4, 8), true, Mar(5, 0)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Runs.Jobs.clear();
    // rfind with position 0 is a starts-with test. The row's label chooses its clock, 19:00 for
    // this one and 17:00 for the rest, so rewording that label changes what the row checks.
    SetNow(std::string(C.What).rfind("18:00 is reached", 0) == 0 ? Mar(4, 19) : Mar(4, 17));
    Auto.LogonTime = C.Logon;
    Slot(2, asLogoff, "evening").NextTime = C.NotBefore;
    Auto.RunBackupTasks("", kLogoffPass, iaNone, tpNormal);
    EXPECT_EQ(Runs.Jobs.size(), C.Runs ? 1u : 0u);
    EXPECT_NEAR(Auto.AutoTasks[1].NextTime, C.ExpectedNext, 1e-9)
        << Show(Auto.AutoTasks[1].NextTime);
  }
}

TEST_F(AutoBackupsTest, LogoffPassRunsFirstLogoffSlotsAndRecordsTheFailure) {
  SetNow(Mar(4, 17));
  TAutoTask& Weekly = Slot(1, asWeekDay, "weekly");
  Weekly.WeekDay = kMon;
  Weekly.NextTime = Mar(4);
  Slot(3, asLogoff, "evening").NextTime = Mar(4, 0);
  // With bsOK the slot comes back with a new LastTime despite brError, so the unchanged NextTime
  // checked below follows from the result and not from a slot that was never returned.
  Runs.Results[Task("evening")] = {brError, bsOK, 2};

  EXPECT_EQ(Auto.RunBackupTasks("", kLogoffPass, iaNone, tpNormal), brError);

  EXPECT_EQ(Runs.Tasks(), (std::vector<std::string>{Task("weekly"), Task("evening")}));
  EXPECT_NEAR(Auto.AutoTasks[0].NextTime, Mar(11) + 0.1 * kSecond, 1e-9);
  EXPECT_EQ(Auto.LastError, 302);
  // A failed run keeps the slot due.
  EXPECT_NEAR(Auto.AutoTasks[2].NextTime, Mar(4, 0), 1e-9);
}

TEST_F(AutoBackupsTest, RequestPassSelectsSlots) {
  Slot(1, asLogon, "one");
  Slot(2, asByRequest, "two").WeekDay = kMon;
  Slot(3, asByRequest, "three").WeekDay = kTue;
  Slot(4, asNone, "four");
  // "#n" picks slot n whatever its mode, even asNone, and a number above 16 picks nothing. "#0"
  // takes the by-request slots whose mask holds today, here Monday, so "two" but not "three". A
  // "#" without a number takes the slots in use except those set to asNone, and ignores the
  // weekday.
  struct Case {
    const char* List;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"#17", {}},
      {"#170", {}},
      {"#5", {}},  // a slot not in use
      {"#4", {Task("four")}},
      {"#0", {Task("two")}},
      {"#", {Task("one"), Task("two"), Task("three")}},
      {"#abc", {Task("one"), Task("two"), Task("three")}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.List);
    Runs.Jobs.clear();
    EXPECT_EQ(Auto.RunBackupTasks(C.List, kRequestPass, iaNone, tpNormal), brOK);
    EXPECT_EQ(Runs.Tasks(), C.Expected);
  }
}

TEST_F(AutoBackupsTest, RequestPassOfTaskFilesStopsAtACancelledRun) {
  // Names given without a folder or extension are resolved against this folder: "a" becomes the
  // path of a.buj in Dir.
  CurTaskDir = Dir.path() + "/";
  Runs.Results[Task("a")] = {brShutdown, bsOK, 0};
  Runs.Results[Task("b")] = {brError, bsCanceled, 5};
  Auto.AllowAction = false;

  const TBuResult R = Auto.RunBackupTasks("a,b,c", kRequestPass, iaNone, tpHigher);

  // The later brError of "b" does not replace the brShutdown that "a" returned, and "c" is never
  // started.
  EXPECT_EQ(R, brShutdown);
  EXPECT_EQ(Runs.Tasks(), (std::vector<std::string>{Task("a"), Task("b")}));
  // A task file named in the list belongs to no slot, hence number 0. The job carries iaDelay
  // although the pass was given iaNone, with AllowAction switched off.
  EXPECT_EQ(Runs.Jobs[0].Nr, 0);
  EXPECT_EQ(Runs.Jobs[0].Interaction, iaDelay);
  EXPECT_EQ(Runs.Jobs[0].Priority, tpHigher);
  // CurTaskDir is a global and would leak into later tests. The checks above are EXPECTs, which do
  // not leave the function, so this line is reached even if one of them fails.
  CurTaskDir.clear();
}

TEST_F(AutoBackupsTest, DifferentialWeekCycleWaitsForItsFullBackupDay) {
  TAutoTask& S = Slot(1, asLogon, "cycle");
  S.SchedProps.StepMode = 1;
  S.SchedProps.NumZyk = 7;
  S.SchedProps.SchedMode = smDiff;
  // FullZyk counts the days from 0 but AktZyk counts steps from 1, so Wednesday is 2 here and 3 in
  // the job checked below.
  S.SchedProps.FullZyk = 2;  // Wednesday
  // 1000 matches none of the seven steps of the cycle, so no step of it can pass for the last one
  // run.
  S.SchedProps.LastZyk = 1000;

  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);  // Monday
  EXPECT_TRUE(Runs.Jobs.empty());

  SetNow(Mar(6, 10));  // Wednesday
  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);
  ASSERT_EQ(Runs.Jobs.size(), 1u);
  EXPECT_EQ(Runs.Jobs[0].Slot->SchedProps.AktZyk, 3);
}

TEST_F(AutoBackupsTest, SkippedFullBackupIsCaughtUpFirst) {
  // Last run on a Saturday (step 6), full backups on Mondays, today is
  // Wednesday: Monday passed without a run.
  TAutoTask& S = Slot(1, asLogon, "cycle");
  S.SchedProps.StepMode = 1;
  S.SchedProps.NumZyk = 7;
  S.SchedProps.SchedMode = smDiff;
  S.SchedProps.FullZyk = 0;
  // Step and date have to agree: March 2 is a Saturday, the sixth step of a week that begins on
  // Monday.
  S.SchedProps.LastZyk = 6;
  S.SchedProps.AktZyk = 6;
  S.LastTime = Mar(2, 10);
  SetNow(Mar(6, 10));

  Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal);

  // A single start yields two jobs for one slot. From step 6 on Saturday the cycle passes 7 and
  // then 1, the full backup's step, before it reaches 3 today, so step 1 runs before step 3.
  ASSERT_EQ(Runs.Jobs.size(), 2u);
  EXPECT_EQ(Runs.Jobs[0].Slot->SchedProps.AktZyk, 1) << "the catch-up runs the full step";
  EXPECT_EQ(Runs.Jobs[1].Slot->SchedProps.AktZyk, 3) << "then Wednesday's own step";
}

TEST_F(AutoBackupsTest, DamagedCycleLengthRunsWithoutSchedule) {
  TAutoTask& S = Slot(1, asLogon, "broken");
  S.SchedProps.StepMode = 1;
  // A cycle of no steps has no current step to work out. The slot must still run, once, rather
  // than fail or be passed over.
  S.SchedProps.NumZyk = 0;
  EXPECT_EQ(Auto.RunBackupTasks("", kStartPass, iaNone, tpNormal), brOK);
  EXPECT_EQ(Runs.Jobs.size(), 1u);
}

TEST_F(AutoBackupsTest, FlagsAndLookUps) {
  Slot(2, asByRequest, "two");
  // The flags are worked out in this call, not when a slot changes, so it is repeated after slot 4
  // is filled. A by-request slot sets AutoActive but gives no reason to wait; the asWeekDay slot
  // adds WaitActive and LogOffActive.
  Auto.UpdateAutoFlags();
  EXPECT_TRUE(Auto.AutoActive);
  EXPECT_FALSE(Auto.WaitActive);
  Slot(4, asWeekDay, "four").SchedProps.StepMode = 2;
  Auto.UpdateAutoFlags();
  EXPECT_TRUE(Auto.WaitActive);
  EXPECT_TRUE(Auto.LogOffActive);

  // The second argument is the index at which the search starts. Slot 4 has index 3, so a search
  // from 4 misses it. Upper and lower case count as different paths.
  EXPECT_EQ(Auto.AutoTaskIndexOf(Task("four"), 0), 3);
  EXPECT_EQ(Auto.AutoTaskIndexOf(Task("four"), 4), -1);
  EXPECT_EQ(Auto.AutoTaskIndexOf(Task("FOUR"), 0), -1);  // another file
  EXPECT_EQ(Auto.GetFreeAutoTask(), 0);
  // CheckSchedule follows StepMode: slot 4 was given 2, while slot 2 kept its default.
  EXPECT_TRUE(Auto.CheckSchedule(Task("four")));
  EXPECT_FALSE(Auto.CheckSchedule(Task("two")));
  // Indices end at 15, so 16 must be answered with false and not read past the slots.
  EXPECT_FALSE(Auto.AutoTaskIsActive(16));
}

TEST(AutoBackupsTaskMenu, EntriesNumberTheSlotsInHexadecimal) {
  std::vector<TAutoTask> Slots(kAutoTaskCount, TAutoTask(""));
  EXPECT_TRUE(BuildTaskMenu(Slots).empty()) << "no slot with a task: the menu is disabled";
  for (int Nr : {1, 2, 11, 16}) Slots[Nr - 1] = TAutoTask("/t/task" + std::to_string(Nr) + ".buj");
  const std::vector<TTaskMenuEntry> Entries = BuildTaskMenu(Slots);
  struct TExpected {
    const char* Name;
    const char* Caption;
    int Tag;
  } Expected[] = {
      {"itmAll", "All \"By request\"", 0}, {"itmAuto1", "1 - task1", 1},
      {"itmAuto2", "2 - task2", 2},        {"itmAuto11", "B - task11", 11},
      {"itmAuto16", "10 - task16", 16},
  };
  // A fatal check, because the loop indexes Expected by the size of Entries and would run past its
  // end if there were more.
  ASSERT_EQ(Entries.size(), std::size(Expected));
  for (size_t I = 0; I < Entries.size(); ++I) {
    EXPECT_EQ(Entries[I].Name, Expected[I].Name);
    EXPECT_EQ(Entries[I].Caption, Expected[I].Caption);
    EXPECT_EQ(Entries[I].Tag, Expected[I].Tag);
  }
  EXPECT_EQ(Entries[0].TaskName, "all");
  EXPECT_EQ(Entries[3].TaskName, "task11");

  struct TRequest {
    int Tag;
    const char* Text;
  } Requests[] = {{0, "#0"}, {1, "#1"}, {16, "#16"}, {17, ""}, {-1, ""}};
  // The tag becomes the list text the request pass reads, so 0 from the "All" item gives "#0", the
  // by-request slots of the day. Tags outside 0 to 16 give an empty text.
  for (const TRequest& R : Requests) EXPECT_EQ(TaskMenuRequest(R.Tag, kAutoTaskCount), R.Text) << R.Tag;
}
