// Schedules run step by step over a calendar of the test's own: the backups
// each day's run starts (mode and subfolder), the full backup a new weekday
// cycle catches up, the counters that reach the settings file, and what is
// reported to the user or the system log.
#include "programs/planner/PlanerStep.h"

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/ZvSettings.h"
#include "programs/planner/PlanerCommandLine.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

// Monday, 14 December 2026.
int Monday() {
  // A date is a count of days from 1899-12-30 with the time as its fraction. At midnight the cast
  // loses nothing and gives 46370; the tests reach every other day by adding to it.
  TDateTime D = 0;
  EncodeDateTime(2026, 12, 14, 0, 0, 0, 0, D);
  return static_cast<int>(D);
}

// One start of the main program as the fake host saw it, with its arguments and whether the
// planner waited for the end.
struct TStart {
  std::vector<std::string> Args;
  bool Wait;
  // "full BuMo1F" and the like, for tables.
  std::string Short() const {
    std::string Mode, Folder;
    for (const std::string& A : Args) {
      // The values follow prefixes of 6 and 11 characters, so "/mode:full" and "/backupdir:Bu01F"
      // become "full Bu01F". The mode comes from the argument and not from the folder's last
      // letter, so a mismatch between the two would show in the tables.
      if (A.rfind("/mode:", 0) == 0) Mode = A.substr(6);
      if (A.rfind("/backupdir:", 0) == 0) Folder = A.substr(11);
    }
    return Mode + " " + Folder + (Wait ? " (waited)" : "");
  }
};

// Takes the place of the world around a step: the calendar, the main program, the user and the
// system log. What the step does is recorded for the checks. Only the counters are really saved,
// through WriteScheduleCounters, so that the next run finds them in the file as it would in use.
class TFakeHost : public TPlanerStepHost {
public:
  explicit TFakeHost(std::string Ini) : ini_(std::move(Ini)) {}
  int Today() override { return Day; }
  uint32_t StartBackupProgram(const std::string& Program, const std::vector<std::string>& Args,
                              bool Wait) override {
    EXPECT_EQ(Program, "/opt/zv/zembra");
    // Recorded before the result is chosen, so a start that is made to fail is listed in Starts as
    // well.
    Starts.push_back({Args, Wait});
    if (!StartResults.empty()) {
      // Results are used up in order, one per start, and 0 follows when none are left. A test
      // therefore lists results only up to the last start that should fail.
      const uint32_t R = StartResults.front();
      StartResults.erase(StartResults.begin());
      return R;
    }
    return 0;
  }
  void Event(TEventKind Kind, uint32_t Id, const std::vector<std::string>& Strings) override {
    Events.push_back({Kind, Id, Strings});
  }
  void Info(const std::string& Text, int Seconds) override {
    Infos.push_back(Text);
    InfoSeconds = Seconds;
  }
  void Error(const std::string& Text) override { Errors.push_back(Text); }
  bool Confirm(const std::string& Text) override {
    Questions.push_back(Text);
    return Answer;
  }
  // Passes the file's answer on unchanged, so the tests run the same counter write that
  // PlanerSchedules_test.cpp checks on its own.
  bool SaveCounters(int Index, const TSchedTask& Sched, int Today, std::string& Error) override {
    return WriteScheduleCounters(ini_, Index, Sched, Today, Error);
  }

  struct TEvent {
    TEventKind Kind;
    uint32_t Id;
    std::vector<std::string> Strings;
  };
  int Day = 0;
  // Two kinds of failure can be queued. A plain number such as 5 is a start that failed, while
  // 0x20000000 combined with n is a program that ran and ended with exit code n. The step reports
  // the two with different texts.
  std::vector<uint32_t> StartResults;
  bool Answer = true;
  std::vector<TStart> Starts;
  std::vector<TEvent> Events;
  std::vector<std::string> Infos, Errors, Questions;
  // Holds the seconds of the latest Info only; -1 means that none has been shown yet.
  int InfoSeconds = -1;

private:
  std::string ini_;
};

// Runs a schedule day by day against a real settings file and the fake host. A test stores a
// schedule with UseSchedule, makes runs with RunOn or RunDays, then looks at the host's records
// and at Stored. State passes from run to run through the file, so a counter that was not saved
// shows up as a wrong next step.
class PlanerStep : public ::testing::Test {
protected:
  // Must be the path that TFakeHost expects; a test that clears it plays a system without the main
  // program.
  void SetUp() override { Context.ZvPath = "/opt/zv/zembra"; }

  // One schedule in the settings file, as the window would have written it.
  void UseSchedule(int Cycles, int Steps, bool Diff, int FirstDay = 0) {
    TSchedTask S;
    S.SName = "Rotation";
    S.Task = "/home/u/My Tasks/docs.buj";
    S.Cycles = Cycles;
    S.Steps = Steps;
    S.FirstDay = FirstDay;
    S.Diff = Diff;
    // A neighbour at index 0 with counters of its own. It makes the tested schedule Sched01, so a
    // step that always used the first section would be noticed, and its 4 and 123 show whether a
    // run touches it.
    TSchedTask Other;
    Other.SName = "Other";
    Other.NextCyc = 4;
    Other.LastDay = 123;
    Settings.Schedules = {Other, S};
    std::string Error;
    // A failed ASSERT leaves only this helper, and the test that called it goes on. The whole
    // write also sets the counters back to those of a new schedule, so a second UseSchedule in a
    // test starts the rotation again.
    ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  }

  // A run of the program on Day, as a timer starts it: the schedule read
  // from the file, its step run, the program ended.
  TStepResult RunOn(int Day) {
    // Replaces whatever the test had changed in Settings. A change to a schedule must be written
    // to the file before the run, or it has no effect.
    ReadPlanerSettings(Ini, Settings);
    Host.Day = Day;
    return RunScheduleStep(Settings.Schedules, 1, "/hide /logmode:1", Context, Host);
  }

  // The starts of the runs on Days, one string per run.
  std::vector<std::string> RunDays(const std::vector<int>& Days) {
    std::vector<std::string> Result;
    for (int Day : Days) {
      // Starts grows over the whole test, so only the entries from this position on belong to the
      // current run.
      const size_t Before = Host.Starts.size();
      RunOn(Day);
      std::string Line;
      for (size_t i = Before; i < Host.Starts.size(); ++i)
        Line += (Line.empty() ? "" : " + ") + Host.Starts[i].Short();
      // A run that starts nothing adds an empty string, which keeps the result in step with Days.
      // A run with a caught-up full backup gives both starts, joined by " + ".
      Result.push_back(Line);
    }
    return Result;
  }

  TSchedTask Stored() {
    TPlanerSettings Back;
    ReadPlanerSettings(Ini, Back);
    // at() throws if the file holds fewer than two schedules, where an index would read past the
    // end.
    return Back.Schedules.at(1);
  }

  // Members are built in the order of their declaration: Ini needs Dir, and Host needs Ini. Moving
  // Host further up would hand it a path that does not exist yet.
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  TPlanerSettings Settings;
  TStepContext Context;
  TFakeHost Host{Ini};
};

// Count days in a row from First on; Days(Monday(), 7) is Monday to Sunday.
std::vector<int> Days(int First, int Count) {
  std::vector<int> Result;
  for (int i = 0; i < Count; ++i) Result.push_back(First + i);
  return Result;
}

}  // namespace

TEST(PlanerDays, WeekdaysAndCodes) {
  EXPECT_EQ(WeekdayOfDay(Monday()), 1);
  // Weekdays run from 1 for Monday to 7 for Sunday, the range that FirstDay uses too.
  EXPECT_EQ(WeekdayOfDay(Monday() + 6), 7);
  EXPECT_EQ(WeekdayOfDay(0), 6);  // 1899-12-30 was a Saturday
  EXPECT_EQ(WeekdayCode(1), "Mo");
  EXPECT_EQ(WeekdayCode(7), "Su");
  // Checks today's day number against the C library's local time. There Sunday is 0, so it is
  // turned into 7 before the comparison.
  EXPECT_EQ(WeekdayOfDay(TodayAsDays()), [] {
    const time_t Now = time(nullptr);
    struct tm Tm {};
    localtime_r(&Now, &Tm);
    return Tm.tm_wday == 0 ? 7 : Tm.tm_wday;
  }());
}

TEST_F(PlanerStep, RotatesThroughNumberedFoldersAndStartsAgain) {
  // 3 cycles of 5 steps make 15 folders. Each cycle begins with a full backup, at steps 1, 6 and
  // 11, and the sixteenth run is step 1 again.
  UseSchedule(3, 5, true);
  const std::vector<std::string> Expected = {
      "full Bu01F", "differential Bu02D", "differential Bu03D", "differential Bu04D",
      "differential Bu05D", "full Bu06F", "differential Bu07D", "differential Bu08D",
      "differential Bu09D", "differential Bu10D", "full Bu11F", "differential Bu12D",
      "differential Bu13D", "differential Bu14D", "differential Bu15D", "full Bu01F"};
  EXPECT_EQ(RunDays(Days(Monday(), 16)), Expected);
  // The counter names the step to make next. The sixteenth run made step 1, so 2 is stored,
  // together with that run's day, 15 days after the first.
  EXPECT_EQ(Stored().NextCyc, 2);
  EXPECT_EQ(Stored().LastDay, Monday() + 15);
  EXPECT_EQ(Stored().LastFull, 0);  // kept only in weekday mode
}

TEST_F(PlanerStep, HundredStepsUseThreeDigitsAndIncrementalSteps) {
  // 20 x 5 = 100 steps. The width of the folder number follows the size of the rotation and not
  // the current step, so even the first folder is Bu001F and names keep one length throughout.
  UseSchedule(20, 5, false);
  const auto Runs = RunDays(Days(Monday(), 101));
  EXPECT_EQ(Runs[0], "full Bu001F");
  EXPECT_EQ(Runs[1], "incremental Bu002I");
  EXPECT_EQ(Runs[5], "full Bu006F");
  EXPECT_EQ(Runs[99], "incremental Bu100I");
  EXPECT_EQ(Runs[100], "full Bu001F");
}

TEST_F(PlanerStep, DaysWithoutARunShiftNothingInTheRotation) {
  // 2 x 3 = 6 steps, so the seventh run begins again. Without weekdays the step depends on the
  // number of runs alone: the gap of 19 days before day 30 still leads from step 5 to step 6.
  UseSchedule(2, 3, true);
  // Runs on days 0, 3, 4, 10, 11, 30, 31.
  const auto Runs = RunDays({Monday(), Monday() + 3, Monday() + 4, Monday() + 10, Monday() + 11,
                             Monday() + 30, Monday() + 31});
  const std::vector<std::string> Expected = {"full Bu01F", "differential Bu02D",
                                             "differential Bu03D", "full Bu04F",
                                             "differential Bu05D", "differential Bu06D",
                                             "full Bu01F"};
  EXPECT_EQ(Runs, Expected);
}

TEST_F(PlanerStep, WeekdayModeWaitsForItsFirstFullDayThenNamesFoldersByWeekday) {
  // The first full day is 1, Monday. Until it comes a new rotation has no full backup to build on,
  // so the run only tells the user and returns srWaiting.
  UseSchedule(2, 7, true, 1);
  const int Wednesday = Monday() + 2;
  EXPECT_EQ(RunOn(Wednesday), TStepResult::srWaiting);
  EXPECT_TRUE(Host.Starts.empty());
  ASSERT_EQ(Host.Infos.size(), 1u);
  EXPECT_EQ(Host.Infos[0], "First full backup on next \"" + LongDayName(1) +
                               "\"!\r\nSchedule: Rotation\r\nBackup task: /home/u/My Tasks/docs.buj");
  EXPECT_EQ(Host.InfoSeconds, 5);
  EXPECT_EQ(Stored().NextCyc, 0);  // nothing written while waiting
  EXPECT_EQ(Stored().LastDay, 0);

  // Thursday to Sunday wait as well; the next Monday starts the rotation.
  const auto Runs = RunDays(Days(Wednesday + 1, 4 + 14 + 1));
  const std::vector<std::string> Expected = {
      "", "", "", "",
      "full BuMo1F", "differential BuTu1D", "differential BuWe1D", "differential BuTh1D",
      "differential BuFr1D", "differential BuSa1D", "differential BuSu1D",
      // A new cycle: its full backup is caught up and waited for, then the
      // day's own full backup goes into the same folder.
      "full BuMo2F (waited) + full BuMo2F", "differential BuTu2D", "differential BuWe2D",
      "differential BuTh2D", "differential BuFr2D", "differential BuSa2D", "differential BuSu2D",
      "full BuMo1F (waited) + full BuMo1F"};
  EXPECT_EQ(Runs, Expected);
}

TEST_F(PlanerStep, MissedFullBackupIsCaughtUpBeforeTheDaysStep) {
  UseSchedule(3, 7, false, 1);
  // Cycle 1 from Monday to Sunday, then the Monday of cycle 2 is missed.
  std::vector<int> Calendar = Days(Monday(), 7);
  // After seven runs the counter stands at 8, the first step of cycle 2, and no full backup has
  // been made for that cycle yet.
  Calendar.push_back(Monday() + 8);  // Tuesday
  Calendar.push_back(Monday() + 9);  // Wednesday
  const auto Runs = RunDays(Calendar);
  // The folder's number is the cycle, (8 - 1) / 7 + 1 = 2, while its day comes from the calendar.
  // The full backup goes under Monday, the day it belongs to, and is waited for because Tuesday's
  // incremental step builds on it.
  EXPECT_EQ(Runs[7], "full BuMo2F (waited) + incremental BuTu2I");
  EXPECT_EQ(Runs[8], "incremental BuWe2I");
  // LastFull holds 8, the step at which cycle 2 got its full backup, so Wednesday does not catch
  // it up again. The catch-up itself uses no step: Tuesday made 8, Wednesday 9, and 10 is next.
  EXPECT_EQ(Stored().LastFull, 8);
  EXPECT_EQ(Stored().NextCyc, 10);

  // The waited backup reported its own start, with the mode "Full".
  const auto& Infos = Host.Infos;
  ASSERT_GE(Infos.size(), 3u);
  // The last three messages are the caught-up backup, Tuesday's step and Wednesday's step. The
  // first two both say step 8, because they belong to the same place in the rotation.
  EXPECT_NE(Infos[Infos.size() - 3].find("Mode: Full / Step: 8"), std::string::npos);
  EXPECT_NE(Infos[Infos.size() - 2].find("Mode: Incremental / Step: 8"), std::string::npos);
}

TEST_F(PlanerStep, FailedCatchUpStillStartsTheDaysStep) {
  UseSchedule(2, 7, true, 1);
  RunDays(Days(Monday(), 7));
  // The first result goes to the catch-up, which ran and ended with exit code 4; the second goes
  // to the day's own step.
  Host.StartResults = {0x20000000u | 4u, 0};
  const auto Runs = RunDays({Monday() + 7 + 1});
  EXPECT_EQ(Runs[0], "full BuMo2F (waited) + differential BuTu2D");
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0],
            "\"zembra\" returned exit code: 4\r\nSchedule: Rotation\r\nBackup task: /home/u/My Tasks/docs.buj");
  // The counter moves from 8 to 9 although the catch-up failed: only the day's own start decides
  // whether the step counts as made.
  EXPECT_EQ(Stored().NextCyc, 9);
}

TEST_F(PlanerStep, ArgumentsForTheMainProgram) {
  UseSchedule(2, 5, true);
  RunOn(Monday());
  ASSERT_EQ(Host.Starts.size(), 1u);
  // The order matters here: the task comes first, then the planner's own switches, then the
  // options from RunOn split into single arguments. The task path holds a blank and still is one
  // element without quotes.
  const std::vector<std::string> Expected = {"/home/u/My Tasks/docs.buj", "/startapp:zvplaner",
                                             "/mode:full", "/backupdir:Bu01F", "/force", "/hide",
                                             "/logmode:1"};
  EXPECT_EQ(Host.Starts[0].Args, Expected);
  EXPECT_FALSE(Host.Starts[0].Wait);  // the planner ends while the backup runs
  ASSERT_EQ(Host.Infos.size(), 1u);
  EXPECT_EQ(Host.Infos[0],
            "Backup started for schedule: Rotation\r\nBackup task: /home/u/My Tasks/docs.buj\r\n"
            "Mode: Full / Step: 1");
  // The other schedule's section is untouched.
  TPlanerSettings Back;
  ReadPlanerSettings(Ini, Back);
  EXPECT_EQ(Back.Schedules[0].NextCyc, 4);
  EXPECT_EQ(Back.Schedules[0].LastDay, 123);
}

TEST_F(PlanerStep, SecondRunOnADayStopsOrRepeatsTheStep) {
  UseSchedule(2, 5, true);
  RunDays({Monday(), Monday() + 1});
  // Steps 1 and 2 are made, so the counter is 3 here. A repeated step 2 has to end at 3 again.
  const TSchedTask After = Stored();

  // Without IntAct nobody is asked: the stored day equals today, so the run stops with a message.
  // This keeps a timer that fires twice from using up two steps in one day.
  EXPECT_EQ(RunOn(Monday() + 1), TStepResult::srAlreadyDone);
  EXPECT_EQ(Host.Starts.size(), 2u);
  EXPECT_EQ(Host.Infos.back(),
            "Backup already done for this day!\r\nSchedule: Rotation\r\nBackup task: /home/u/My Tasks/docs.buj");

  Context.IntAct = true;
  Host.Answer = false;
  // With IntAct the user is asked first, and a No gives the same result as a run without the
  // question, again with no start.
  EXPECT_EQ(RunOn(Monday() + 1), TStepResult::srAlreadyDone);
  EXPECT_EQ(Host.Starts.size(), 2u);
  ASSERT_EQ(Host.Questions.size(), 1u);
  EXPECT_NE(Host.Questions[0].find("\r\nRun again?"), std::string::npos);

  // Yes makes the previous step once more; the counters end where they were.
  Host.Answer = true;
  EXPECT_EQ(RunDays({Monday() + 1})[0], "differential Bu02D");
  EXPECT_EQ(Stored().NextCyc, After.NextCyc);
  EXPECT_EQ(Stored().LastDay, After.LastDay);

  // A repetition of the first step of a rotation goes back to its last.
  UseSchedule(1, 3, true);
  // The file is new, so steps 1 to 3 are made and the counter is back at 1. The step before 1 is
  // then 3, not 0, and after it the counter is 1 once more.
  RunDays({Monday(), Monday() + 1, Monday() + 2});
  EXPECT_EQ(Stored().NextCyc, 1);
  EXPECT_EQ(RunDays({Monday() + 2})[0], "differential Bu03D");
  EXPECT_EQ(Stored().NextCyc, 1);
}

TEST_F(PlanerStep, HandEditedSettingsStartNothingOrStartTheRotationAnew) {
  // The table covers zero and negative counts, a cycle with a single step, rotations that are too
  // long (200 x 7 = 1400, 500 x 500 = 250000), and weekday schedules whose first day, 0 or 9, is
  // no weekday.
  struct TCase {
    int Cycles, Steps, FirstDay;
  } Broken[] = {{0, 5, 0}, {3, 0, 0}, {2, 1, 0}, {-4, 5, 0}, {200, 7, 1}, {2, 7, 0}, {2, 7, 9}, {500, 500, 0}};
  for (const TCase& C : Broken) {
    SCOPED_TRACE(std::to_string(C.Cycles) + "x" + std::to_string(C.Steps));
    UseSchedule(C.Cycles, C.Steps, true, C.FirstDay);
    // The host lives through all cases, so the errors are cleared for each one. Starts is left
    // alone, because no case may add to it.
    Host.Errors.clear();
    EXPECT_EQ(RunOn(Monday()), TStepResult::srFailed);
    EXPECT_TRUE(Host.Starts.empty());
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_EQ(Host.Errors[0], "Schedule \"Rotation\": invalid number of cycles or steps!");
    EXPECT_EQ(Stored().NextCyc, 0);
  }
  // A counter beyond the rotation begins it again.
  UseSchedule(2, 5, true);
  // A rotation of 10 steps cannot have a step 37. The value is written to the file because RunOn
  // reads the schedule from there and not from Settings.
  Settings.Schedules[1].NextCyc = 37;
  std::string Error;
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error));
  EXPECT_EQ(RunDays({Monday()})[0], "full Bu01F");
  EXPECT_EQ(Stored().NextCyc, 2);
}

// Read as their defaults, such values would start another mode into another
// subfolder of the rotation (a full backup over the one the next steps
// build on, an incremental step where differential ones were kept).
TEST_F(PlanerStep, StoredValuesThatDoNotReadStartNothing) {
  struct TCase {
    const char* Key;
    const char* Value;
    bool Refused;
  };
  // Values that decide mode, folder or step must read, or the run is refused. Silent only decides
  // where messages go, so it does not stop a backup. The last entry shows that a valid number set
  // by hand is accepted.
  const TCase Cases[] = {
      {"Cycles", "two", true},      {"Steps", "7 days", true},  {"FirstDay", "Mon", true},
      {"Differential", "yes", true}, {"NextCycle", "", true},    {"LastFull", "x", true},
      {"LastDay", "today", true},   {"Silent", "1", false},     {"NextCycle", "3", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Key) + "=" + C.Value);
    UseSchedule(2, 5, true);
    {
      // Changes one key of a file that was just written whole, so nothing else can be the reason
      // for a refusal. The block ends the file object's life before the run opens the file.
      auto File = TUnicodeIniFile::CreateForWrite(Ini, false);
      File->WriteString("Sched01", C.Key, C.Value);
      ASSERT_TRUE(File->UpdateFile());
    }
    // The whole file is compared byte by byte after a refused run. The bad text has to survive so
    // that the next run refuses it too, and no counter may move.
    const std::string Before = ReadFileBytes(Ini);
    Host.Errors.clear();
    Host.Starts.clear();
    const TStepResult Result = RunOn(Monday());
    if (!C.Refused) {
      EXPECT_EQ(Result, TStepResult::srStarted) << (Host.Errors.empty() ? "" : Host.Errors[0]);
      continue;
    }
    EXPECT_EQ(Result, TStepResult::srFailed);
    EXPECT_TRUE(Host.Starts.empty());
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_NE(Host.Errors[0].find("[Sched01], key \"" + std::string(C.Key) + "\""),
              std::string::npos)
        << Host.Errors[0];
    EXPECT_EQ(ReadFileBytes(Ini), Before);
  }
  // Run by a timer, the system log names the key.
  UseSchedule(2, 5, true);
  {
    auto File = TUnicodeIniFile::CreateForWrite(Ini, false);
    File->WriteString("Sched01", "LastDay", "today");
    ASSERT_TRUE(File->UpdateFile());
  }
  // The same refusal in a batch run goes to the system log as one event, whose third string
  // carries the message with the key.
  Context.IsBatch = true;
  Host.Events.clear();
  EXPECT_EQ(RunOn(Monday()), TStepResult::srFailed);
  ASSERT_EQ(Host.Events.size(), 1u);
  EXPECT_EQ(Host.Events[0].Id, kEvNoSchedule);
  ASSERT_EQ(Host.Events[0].Strings.size(), 3u);
  EXPECT_NE(Host.Events[0].Strings[2].find("key \"LastDay\""), std::string::npos);
}

TEST_F(PlanerStep, FailedStartLeavesTheCountersForTheNextRun) {
  UseSchedule(2, 5, true);
  RunOn(Monday());
  Host.StartResults = {5};  // access denied
  // The run reports srFailed and saves nothing, so step 2 and Monday's date stay in the file. Had
  // the day been saved, a second try on the same day would be turned away as already done.
  EXPECT_EQ(RunOn(Monday() + 1), TStepResult::srFailed);
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0].rfind("Error ", 0), 0u) << Host.Errors[0];
  EXPECT_NE(Host.Errors[0].find(" on starting \"zembra\"!\r\nSchedule: Rotation"), std::string::npos)
      << Host.Errors[0];
  EXPECT_EQ(Stored().NextCyc, 2);
  EXPECT_EQ(Stored().LastDay, Monday());
  // The next run makes the step that failed.
  EXPECT_EQ(RunDays({Monday() + 2})[0], "differential Bu02D");

  // Without the main program nothing is started at all.
  Context.ZvPath.clear();
  EXPECT_EQ(RunOn(Monday() + 3), TStepResult::srFailed);
  // 3 comes from the good run a day earlier; the run without a main program did not move it.
  EXPECT_EQ(Stored().NextCyc, 3);
}

TEST_F(PlanerStep, SilentSchedulesAndBatchRunsReportToTheSystemLog) {
  // Two ways lead to the log, the schedule's own Silent flag and a batch run. Both have to give
  // the same events in the same order, with no message to the user.
  for (const bool Batch : {false, true}) {
    SCOPED_TRACE(Batch ? "batch" : "silent");
    UseSchedule(2, 7, true, 1);
    Context.IsBatch = Batch;
    if (!Batch) {
      // Silent belongs to the schedule and must be in the file, because each RunOn reads it anew.
      // IsBatch belongs to the program's run and is set in Context.
      Settings.Schedules[1].Silent = true;
      std::string Error;
      ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error));
    }
    Host.Events.clear();
    RunOn(Monday() + 1);         // waiting for Monday
    RunOn(Monday() + 7);         // started
    RunOn(Monday() + 7);         // already done
    for (int Day = 8; Day < 14; ++Day) RunOn(Monday() + Day);
    // On the Monday of the next rotation the catch-up takes the first result, exit code 2, and the
    // day's step takes the 0.
    Host.StartResults = {0x20000000u | 2u, 0};
    RunOn(Monday() + 14);        // catch-up ended with an error, then the day's step
    Host.StartResults = {5};
    RunOn(Monday() + 15);        // start failed
    // The rest of the first week only started its steps.
    Host.Events.erase(Host.Events.begin() + 3, Host.Events.begin() + 9);
    EXPECT_TRUE(Host.Infos.empty());
    EXPECT_TRUE(Host.Errors.empty());
    std::vector<uint32_t> Ids;
    for (const auto& E : Host.Events) Ids.push_back(E.Id);
    // The catch-up that ended with exit code 2 logs only kEvStartFailed and no start of its own.
    // The day's step then follows as kEvStepStarted.
    const std::vector<uint32_t> Expected = {kEvWaitForFull, kEvStepStarted, kEvAlreadyDone,
                                            kEvStartFailed, kEvStepStarted, kEvStartFailed};
    EXPECT_EQ(Ids, Expected);
    ASSERT_EQ(Host.Events.size(), Expected.size());
    EXPECT_EQ(Host.Events[0].Strings[0], LongDayName(1));
    const std::vector<std::string> Started = {"Rotation", "/home/u/My Tasks/docs.buj", "Full", "1"};
    EXPECT_EQ(Host.Events[1].Strings, Started);
    EXPECT_EQ(Host.Events[3].Strings[0], "ExitCode = 2");
    // The two kEvStartFailed events differ in kind: a program that ran and returned a code is a
    // warning, one that could not be started is an error.
    EXPECT_EQ(Host.Events[3].Kind, TEventKind::ekWarning);
    EXPECT_EQ(Host.Events[5].Kind, TEventKind::ekError);
  }
}

TEST_F(PlanerStep, CommandLineRunFindsItsSchedule) {
  UseSchedule(2, 5, true);
  TSchedules List = Settings.Schedules;
  Host.Day = Monday();
  // Found in any letter case: the step runs and the program ends.
  EXPECT_TRUE(CheckSchedule("rotation", Ini, List, "/hide", Context, Host));
  EXPECT_EQ(Host.Starts.size(), 1u);

  // Ends is the result of CheckSchedule. In a batch run nobody can answer, so the program ends and
  // logs an event. Otherwise the user gets an error text, if there is one, and the program stays.
  // A missing main program and an empty name are checked separately, so the last batch case logs
  // both events.
  struct TCase {
    const char* What;
    std::string Name, IniName;
    bool Batch, NoMain;
    bool Ends;
    std::vector<std::string> Errors;
    std::vector<uint32_t> Events;
  } Cases[] = {
      {"unknown name", "Weekly", Ini, false, false, false, {"Schedule \"Weekly\" not found!"}, {}},
      {"unknown name, batch", "Weekly", Ini, true, false, true, {}, {kEvNoSchedule}},
      {"no name", "", Ini, false, false, false, {}, {}},
      {"no name, batch", "", Ini, true, false, true, {}, {kEvNoSchedule}},
      {"no settings file", "Rotation", Dir / "none.ini", false, false, false,
       {"Zembra\r\nFile\r\n\"" + Dir / "none.ini" + "\"\r\nnot found!"}, {}},
      {"no main program", "", Ini, false, true, false, {"\"zembra\" not found on this system!"}, {}},
      {"no main program, batch", "", Ini, true, true, true, {}, {kEvNoMainProgram, kEvNoSchedule}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TFakeHost H(Ini);
    // A day later than the run above, so that "already done" cannot be the reason why nothing
    // starts.
    H.Day = Monday() + 1;
    TStepContext Ctx = Context;
    Ctx.IsBatch = C.Batch;
    if (C.NoMain) Ctx.ZvPath.clear();
    EXPECT_EQ(CheckSchedule(C.Name, C.IniName, List, "/hide", Ctx, H), C.Ends);
    EXPECT_EQ(H.Errors, C.Errors);
    std::vector<uint32_t> Ids;
    for (const auto& E : H.Events) Ids.push_back(E.Id);
    EXPECT_EQ(Ids, C.Events);
    EXPECT_TRUE(H.Starts.empty());
  }
}

TEST(PlanerCommandLine, SwitchesForThePlannerAndTheMainProgram) {
  // Switches begin with "/" or "-", and "/inter" and "/i" both mean interactive. "12 s" gives 12,
  // while "x" leaves the wait at 5. Of several names the last one counts. What the planner does
  // not know is collected in Other, each with a blank before it, and in quotes if it holds blanks
  // itself.
  struct TCase {
    std::vector<std::string> Args;
    std::string Name, AltIni, Other;
    int Wait;
    bool Interactive, Dark;
  } Cases[] = {
      {{"Daily"}, "Daily", "", "", 5, false, false},
      {{"/ini:my.ini", "-delay:12 s", "/inter", "-dark", "Weekly backup"},
       "Weekly backup", "my.ini", "", 12, true, true},
      {{"/delay:x", "first", "second"}, "second", "", "", 5, false, false},
      {{"/prompt:quiet", "-status:0", "/i"}, "", "", " /prompt:quiet -status:0", 5, true, false},
      {{"/taskdir:/data/my tasks", "Daily"}, "Daily", "", " \"/taskdir:/data/my tasks\"", 5, false, false},
  };
  for (const TCase& C : Cases) {
    const TPlanerCommandLine Cmd = ParsePlanerCommandLine(C.Args);
    SCOPED_TRACE(C.Args.front());
    EXPECT_EQ(Cmd.SchedName, C.Name);
    EXPECT_EQ(Cmd.AltIni, C.AltIni);
    EXPECT_EQ(Cmd.UseAltIni, !C.AltIni.empty());
    EXPECT_EQ(Cmd.OtherOptions, C.Other);
    EXPECT_EQ(Cmd.Wait, C.Wait);
    EXPECT_EQ(Cmd.IntAct, C.Interactive);
    EXPECT_EQ(Cmd.UseDarkMode, C.Dark);
    // The default "/hide /logmode:1" applies only when no other option was given. One option for
    // the main program replaces both, so a caller who still wants them has to add them.
    EXPECT_EQ(StepOptions(Cmd), C.Other.empty() ? "/hide /logmode:1" : C.Other);
  }
  // A value with blanks stays one argument of the main program.
  TSchedTask S;
  S.Task = "/t/a.buj";
  // Joins the two halves: the parser puts the option in quotes, and StepArguments splits at blanks
  // outside quotes and removes them. Without the quotes, "tasks" would reach the main program as
  // an argument of its own.
  const auto Args = StepArguments(S, {TStepMode::smIncremental, "BuTu1I", 2},
                                  StepOptions(ParsePlanerCommandLine({"/taskdir:/data/my tasks"})));
  EXPECT_EQ(Args.back(), "/taskdir:/data/my tasks");
}
