/*
 * Checks that task triggers become the right systemd calendar lines and that whole tasks become
 * unit files systemd accepts. The calendar tests fill a TTriggerData, pass it to TriggerCalendar
 * and compare either the lines or the run times systemd-analyze works out from them. The render
 * tests fill a TWinTask, call RenderTask and look for settings in the unit text; several also
 * write the units to a temporary folder and let systemd-analyze verify them. The current time is
 * passed in as a fixed value, so expected dates do not depend on the day of the run. Tests that
 * need a systemd tool skip themselves, wholly or from that step on, where it is absent.
 */
#include "scheduler/UnitRender.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "scheduler/SchedulePages.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ShellQuote;

// A date that cannot be encoded is reported as a failure, but the test goes on with whatever value
// holds. A fatal ASSERT is not possible here, because it needs a function returning void.
TDateTime At(int Y, int Mo, int D, int H, int Mi, int S) {
  TDateTime value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, Mo, D, H, Mi, S, 0, value));
  return value;
}

// Fields other than the kind and the start keep their defaults, so a test sets just what its kind
// needs. As the start is a Monday, a weekly trigger with the Monday bit has its first run at the
// start itself.
TTriggerData Trigger(int Type) {
  TTriggerData t;
  t.Type = Type;
  t.StartBoundary = "2024-01-15T06:30:00";  // a Monday
  return t;
}

// The next times systemd itself computes for the lines, from a fixed start.
std::string NextElapses(const std::vector<std::string>& Lines, int Iterations) {
  // The zone and the base time are both fixed to UTC, so the answer does not vary with the
  // machine. The base is midnight, which keeps a run at 06:30 on that same day among the results.
  std::string cmd = "TZ=UTC systemd-analyze calendar --base-time='2024-01-15 00:00:00 UTC' --iterations=" +
                    std::to_string(Iterations);
  // Calendar lines hold blanks and asterisks; unquoted, the shell would split them or expand them
  // to file names.
  for (const std::string& line : Lines) cmd += " " + ShellQuote(line);
  const zvtest::CommandResult result = zvtest::Run(cmd + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string times;
  // Every "Next elapse:" and "Iter. #n:" line of every expression, in order.
  std::istringstream in(result.out);
  std::string line;
  while (std::getline(in, line)) {
    // The time follows the first colon with a blank after it; the colons inside 06:30:00 have
    // none. A line without that pair gives npos, which does no harm because the filter below drops
    // such lines before the position is used.
    const size_t at = line.find(": ");
    if (line.find("Next elapse:") == std::string::npos && line.find("Iter. #") == std::string::npos) continue;
    times += line.substr(at + 2) + "\n";
  }
  return times;
}

// Comparing run times instead of text leaves TriggerCalendar free to answer with a repeating
// expression or with a list of single dates; the loop below handles both.
TEST(TriggerCalendar, SystemdExpandsEveryKindToTheExpectedRuns) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  // Must stay the same instant as the base time in NextElapses, or the lines would be made for one
  // moment and expanded from another.
  const TDateTime now = At(2024, 1, 15, 0, 0, 0);
  TTriggerData daily = Trigger(2);
  TTriggerData daily3 = Trigger(2);
  daily3.DaysInterval = 3;
  TTriggerData weekly = Trigger(3);
  // Monday is bit 1 and Friday bit 5 of the mask: 0x02 + 0x20 = 0x22.
  weekly.DaysOfWeek = 0x22;  // Monday, Friday
  TTriggerData weekly2 = weekly;
  // The interval counts from the week of the start: 15 January, then 29 January, then 12 February.
  weekly2.WeeksInterval = 2;
  weekly2.DaysOfWeek = 0x02;
  TTriggerData lastDay = Trigger(4);
  // The last day has to follow the length of the month: the expected runs include 29 February in
  // 2024 and 28 February in 2025.
  lastDay.RunOnLastDayOfMonth = true;
  lastDay.MonthsOfYear = 0x003;  // January, February
  TTriggerData days = Trigger(4);
  // Day n is bit n - 1, so the 1st is 0x0001 and the 15th is 0x4000.
  days.DaysOfMonth = 0x4001;  // 1st and 15th
  TTriggerData firstMonday = Trigger(5);
  // Bit 0 is the first week. The first Monday of January 2024 was the 1st, already past, so the
  // first expected run is 5 February.
  firstMonday.WeeksOfMonth = 1;
  firstMonday.DaysOfWeek = 0x02;
  TTriggerData lastFriday = Trigger(5);
  lastFriday.RunOnLastWeekOfMonth = true;
  lastFriday.DaysOfWeek = 0x20;
  TTriggerData lastFridayBit = lastFriday;  // the last week as bit 4 of the mask
  lastFridayBit.RunOnLastWeekOfMonth = false;
  lastFridayBit.WeeksOfMonth = 16;
  TTriggerData laterWeekly = weekly;
  // 24 January 2024 is a Wednesday, so the runs on Friday 19 and Monday 22 January must be left
  // out and Friday the 26th comes first.
  laterWeekly.StartBoundary = "2024-01-24T06:30:00";
  TTriggerData dailyUntil = daily;
  // The end falls exactly on the run of the 17th, and that run is not expected: the end itself is
  // excluded.
  dailyUntil.EndBoundary = "2024-01-17T06:30:00";
  TTriggerData laterLastDay = lastDay;
  // Starting in February skips 31 January 2024. The listing reaches 31 January 2025 but not 28
  // February 2025, hence just two runs.
  laterLastDay.StartBoundary = "2024-02-01T06:30:00";
  TTriggerData repeated = Trigger(2);
  repeated.StartBoundary = "2024-01-15T20:00:00";
  // Every two hours within five hours gives 20:00, 22:00 and 00:00; the last one falls on the next
  // day.
  repeated.Interval = "PT2H";
  repeated.Duration = "PT5H";
  struct Case {
    const char* name;
    TTriggerData data;
    const char* expected;
  } cases[] = {
      {"once", Trigger(1), "Mon 2024-01-15 06:30:00 UTC\n"},
      {"daily", daily,
       "Mon 2024-01-15 06:30:00 UTC\nTue 2024-01-16 06:30:00 UTC\nWed 2024-01-17 06:30:00 UTC\n"
       "Thu 2024-01-18 06:30:00 UTC\nFri 2024-01-19 06:30:00 UTC\n"},
      {"every 3 days", daily3,
       "Mon 2024-01-15 06:30:00 UTC\nThu 2024-01-18 06:30:00 UTC\nSun 2024-01-21 06:30:00 UTC\n"
       "Wed 2024-01-24 06:30:00 UTC\nSat 2024-01-27 06:30:00 UTC\n"},
      {"weekly", weekly,
       "Mon 2024-01-15 06:30:00 UTC\nFri 2024-01-19 06:30:00 UTC\nMon 2024-01-22 06:30:00 UTC\n"
       "Fri 2024-01-26 06:30:00 UTC\nMon 2024-01-29 06:30:00 UTC\n"},
      {"every 2 weeks", weekly2,
       "Mon 2024-01-15 06:30:00 UTC\nMon 2024-01-29 06:30:00 UTC\nMon 2024-02-12 06:30:00 UTC\n"
       "Mon 2024-02-26 06:30:00 UTC\nMon 2024-03-11 06:30:00 UTC\n"},
      {"last day of January and February", lastDay,
       "Wed 2024-01-31 06:30:00 UTC\nThu 2024-02-29 06:30:00 UTC\nFri 2025-01-31 06:30:00 UTC\n"
       "Fri 2025-02-28 06:30:00 UTC\nSat 2026-01-31 06:30:00 UTC\n"},
      {"1st and 15th", days,
       "Mon 2024-01-15 06:30:00 UTC\nThu 2024-02-01 06:30:00 UTC\nThu 2024-02-15 06:30:00 UTC\n"
       "Fri 2024-03-01 06:30:00 UTC\nFri 2024-03-15 06:30:00 UTC\n"},
      {"first Monday", firstMonday,
       "Mon 2024-02-05 06:30:00 UTC\nMon 2024-03-04 06:30:00 UTC\nMon 2024-04-01 06:30:00 UTC\n"
       "Mon 2024-05-06 06:30:00 UTC\nMon 2024-06-03 06:30:00 UTC\n"},
      {"weekly from a later start", laterWeekly,
       "Fri 2024-01-26 06:30:00 UTC\nMon 2024-01-29 06:30:00 UTC\nFri 2024-02-02 06:30:00 UTC\n"
       "Mon 2024-02-05 06:30:00 UTC\nFri 2024-02-09 06:30:00 UTC\n"},
      {"daily until its end", dailyUntil,
       "Mon 2024-01-15 06:30:00 UTC\nTue 2024-01-16 06:30:00 UTC\n"},
      {"last day from a later start (listed a little over a year ahead)", laterLastDay,
       "Thu 2024-02-29 06:30:00 UTC\nFri 2025-01-31 06:30:00 UTC\n"},
      {"last Friday", lastFriday,
       "Fri 2024-01-26 06:30:00 UTC\nFri 2024-02-23 06:30:00 UTC\nFri 2024-03-29 06:30:00 UTC\n"
       "Fri 2024-04-26 06:30:00 UTC\nFri 2024-05-31 06:30:00 UTC\n"},
      {"last Friday by the mask", lastFridayBit,
       "Fri 2024-01-26 06:30:00 UTC\nFri 2024-02-23 06:30:00 UTC\nFri 2024-03-29 06:30:00 UTC\n"
       "Fri 2024-04-26 06:30:00 UTC\nFri 2024-05-31 06:30:00 UTC\n"},
  };
  for (const Case& c : cases) {
    std::string note;
    const std::vector<std::string> lines = TriggerCalendar(TWinTaskTrigger(c.data), now, note);
    // Fatal on purpose, since the first character of the first line is read next.
    ASSERT_FALSE(lines.empty()) << c.name << ": " << note;
    // A list of single events: each line names one run.
    const bool single = std::isdigit(static_cast<unsigned char>(lines[0][0])) != 0;
    // A dated line has a single run to ask for, while a repeating expression is asked for five, as
    // many as are compared.
    const std::string times = NextElapses(lines, single ? 1 : 5);
    std::string firstFive;
    std::istringstream in(times);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    // Skips the weekday and its blank, so that text order is date order; with them, Fri would sort
    // before Mon whatever the date.
    if (single) std::sort(all.begin(), all.end(), [](const std::string& A, const std::string& B) {
        return A.substr(4) < B.substr(4);
      });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // Longer lists are compared by their first five runs, shorter ones in full, which is how a run
    // after the end of a trigger would show up.
    for (size_t i = 0; i < all.size() && i < 5; ++i) firstFive += all[i] + "\n";
    EXPECT_EQ(firstFive, c.expected) << c.name;
  }

  std::string note;
  // Compared as text, without systemd: the run at 22:00 becomes a second daily line beside the one
  // at 20:00.
  const std::vector<std::string> lines = TriggerCalendar(TWinTaskTrigger(repeated), now, note);
  EXPECT_EQ(lines, (std::vector<std::string>{"*-*-* 20:00:00", "*-*-* 22:00:00"}));
  EXPECT_NE(note, "");  // the run at midnight cannot be kept
}

// A start with a UTC offset is an instant, whatever the computer's zone; one
// without stays on the local clock.
TEST(TriggerCalendar, StartsWithAnOffsetAreInstants) {
  // Berlin is one hour ahead of UTC in December, so mixing up local time and UTC would change the
  // expected lines.
  const zvtest::ScopedTimeZone zone("Europe/Berlin");
  const TDateTime now = At(2026, 12, 10, 12, 0, 0);  // a Thursday, 11:00 UTC
  struct Case {
    int type;
    const char* start;
    const char* end;
    std::vector<std::string> lines;  // the first ones
  } cases[] = {
      {1, "2026-12-13T10:00:00+02:00", "", {"2026-12-13 08:00:00 UTC"}},
      {1, "2026-12-13T10:00:00Z", "", {"2026-12-13 10:00:00 UTC"}},
      {1, "2026-12-13T10:00:00", "", {"2026-12-13 10:00:00"}},
      {1, "2026-12-13T22:00:00-05:00", "", {"2026-12-14 03:00:00 UTC"}},
      {2, "2026-12-01T01:00:00+02:00", "", {"*-*-* 23:00:00 UTC"}},
      {2, "2026-12-01T10:00:00+05:30", "", {"*-*-* 04:30:00 UTC"}},
      {3, "2026-12-07T10:00:00+02:00", "", {"Mon *-*-* 08:00:00 UTC"}},
      // Monday 01:00 at +02:00 is Sunday in UTC: the days are listed.
      {3, "2026-12-07T01:00:00+02:00", "", {"2026-12-13 23:00:00 UTC", "2026-12-20 23:00:00 UTC"}},
      {2, "2026-12-01T10:00:00+02:00", "2026-12-12T09:00:00Z",
       {"2026-12-10 08:00:00 UTC", "2026-12-11 08:00:00 UTC", "2026-12-12 08:00:00 UTC"}},
      // A local start with an end given as an instant (10:30 here).
      {2, "2026-12-01T10:00:00", "2026-12-12T09:30:00Z",
       {"2026-12-10 10:00:00", "2026-12-11 10:00:00", "2026-12-12 10:00:00"}},
  };
  std::vector<std::string> all;
  // Dated lists begin with the day of now, even if that day's run is over: 08:00 UTC on 10
  // December is expected although now is 11:00 UTC. Offsets are subtracted, so 10:00 at +05:30
  // becomes 04:30 UTC, and 01:00 at +02:00 becomes 23:00 on the day before.
  for (const Case& c : cases) {
    TTriggerData t = Trigger(c.type);
    t.StartBoundary = c.start;
    t.EndBoundary = c.end;
    // Set for every case but of use to the weekly kind alone; the lines expected for the other
    // kinds name no weekday.
    t.DaysOfWeek = 0x02;
    std::string note;
    std::vector<std::string> lines = TriggerCalendar(TWinTaskTrigger(t), now, note);
    // Without an end the list may go on past what the case spells out, so it is cut to that
    // length. With an end it stays whole, so that a run too many fails the comparison.
    if (lines.size() > c.lines.size() && c.end[0] == '\0') lines.resize(c.lines.size());
    EXPECT_EQ(lines, c.lines) << c.start << " " << note;
    all.insert(all.end(), lines.begin(), lines.end());
  }
  // Comes after the text comparisons, so those still count where systemd is not installed.
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  std::string cmd = "systemd-analyze calendar";
  // All lines go into one call that only has to accept them; their run times would depend on the
  // day of the test.
  for (const std::string& line : all) cmd += " " + ShellQuote(line);
  const zvtest::CommandResult r = zvtest::Run(cmd + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// An empty list alone does not say why there is no timer, so these kinds must leave a note as
// well.
TEST(TriggerCalendar, KindsWithoutACalendarAreNamed) {
  for (int type : {0, 6, 7, 8, 11, 12}) {
    std::string note;
    EXPECT_TRUE(TriggerCalendar(TWinTaskTrigger(Trigger(type)), 0, note).empty());
    EXPECT_NE(note, "") << type;
  }
}

TEST(UnitNames, FollowSystemdEscape) {
  if (!zvtest::HaveTool("systemd-escape")) GTEST_SKIP() << "no systemd-escape";
  for (const char* name : {"Daily backup", "a-b/c", ".hidden", "Grüße 100%", "x:y_z.1"}) {
    // The double dash ends the options, so a name that began with a dash would still be taken as a
    // name.
    const zvtest::CommandResult r = zvtest::Run("systemd-escape -- " + ShellQuote(name));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(SystemdEscape(name) + "\n", r.out) << name;
  }
  // The root folder adds nothing to the name; deeper folders are joined to it with dashes.
  EXPECT_EQ(TaskUnitBase("\\", "Daily"), "zembra-task-Daily");
  EXPECT_EQ(TaskUnitBase("\\Zembra\\Sub", "Daily"), "zembra-task-Zembra-Sub-Daily");
}

TEST(RenderTask, SystemdAcceptsTheUnitsOfEveryKind) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  zvtest::TempDir dir;
  const std::string runtime = dir / "runtime";
  // The user manager code in systemd-analyze expects a runtime folder; this private one keeps the
  // check independent of the login session.
  mkdir(runtime.c_str(), 0700);
  TWinTask task;
  TWinTaskAction& action = task.NewAction(taExec);
  action.SetPath("/bin/true");
  // Quotes, percent signs, dollar signs and backslashes all have a meaning of their own in a
  // systemd command line, so each has to survive the rendering.
  action.SetArguments("\"my task 100%.zvt\" /force \"$HOME\" back\\slash");
  action.SetWorkingDirectory("/tmp/a dir");
  // These three settings come back below as Persistent=true, WakeSystem=true and, with two hours
  // as 7200 seconds, TimeoutStartSec.
  task.Settings.RunIfMissed = true;
  task.Settings.WakeToRun = true;
  task.Settings.ExecutionTimeLimit = "PT2H";
  // The started program must find the settings where this process has them,
  // whatever characters their folder holds.
  const zvtest::ScopedEnv config("XDG_CONFIG_HOME", std::string("/tmp/my \"conf\" 100% $HOME\\x"));
  // Unset here, so the service must not carry a line for it.
  const zvtest::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  for (int type : {1, 2, 3, 4, 5, 9}) {
    TTriggerData t = Trigger(type);
    // One set of masks serves all kinds: days of the week 0x41 are bits 0 and 6, days of the month
    // 3 are the 1st and 2nd, and weeks 2 is the second week.
    t.DaysOfWeek = 0x41;
    t.DaysInterval = 2;
    t.DaysOfMonth = 3;
    t.RunOnLastDayOfMonth = true;
    t.WeeksOfMonth = 2;
    if (type % 2 == 0) t.RandomDelay = "PT10M";  // both forms of timer
    task.AddTrigger(t);
  }
  TTriggerData zoned = Trigger(1);  // written in UTC
  zoned.StartBoundary = "2024-01-15T06:30:00+02:00";
  task.AddTrigger(zoned);
  TRenderedTask units;
  std::string error;
  ASSERT_TRUE(RenderTask("\\", "Daily backup - 100%", task, At(2024, 1, 14, 0, 0, 0), units, error)) << error;
  // Kinds 1 to 5 give one timer each and the zoned trigger the sixth. Kind 9 gives none; it sets
  // StartsAtLogon and adds the WantedBy line to the service.
  ASSERT_EQ(units.Timers.size(), 6u);
  EXPECT_NE(units.Timers[5].Text.find("OnCalendar=2024-01-15 04:30:00 UTC\n"), std::string::npos);
  EXPECT_TRUE(units.StartsAtLogon);
  std::string files;
  for (const TUnitFile& unit : units.Timers) {
    zvtest::WriteFileBytes(dir / unit.Name, unit.Text);
    files += " " + ShellQuote(dir / unit.Name);
    // A random delay leaves the accuracy to the manager; otherwise runs start on the second.
    const bool random = unit.Text.find("RandomizedDelaySec=600\n") != std::string::npos;
    const bool onTheSecond = unit.Text.find("AccuracySec=1s\n") != std::string::npos;
    // Inequality of the two flags means exactly one of the settings is present.
    EXPECT_NE(random, onTheSecond) << unit.Text;
    EXPECT_NE(unit.Text.find("Persistent=true\n"), std::string::npos);
    EXPECT_NE(unit.Text.find("WakeSystem=true\n"), std::string::npos);
  }
  zvtest::WriteFileBytes(dir / units.Service.Name, units.Service.Text);
  files += " " + ShellQuote(dir / units.Service.Name);
  // Not passed to verify by name, but the service refers to it, so it has to lie in the same
  // folder to be found.
  zvtest::WriteFileBytes(dir / units.BatteryWatch.Name, units.BatteryWatch.Text);  // on by default
  EXPECT_NE(units.Service.Text.find("TimeoutStartSec=7200\n"), std::string::npos);
  EXPECT_NE(units.Service.Text.find("WantedBy=default.target"), std::string::npos);
  // Inside the quoted value, quotes and backslashes get a backslash and percent signs are doubled.
  // The dollar sign stays as it is, since Environment= does not expand variables.
  EXPECT_NE(units.Service.Text.find("\nEnvironment=\"XDG_CONFIG_HOME=/tmp/my \\\"conf\\\" 100%% $HOME\\\\x\"\n"),
            std::string::npos)
      << units.Service.Text;
  EXPECT_EQ(units.Service.Text.find("XDG_DATA_HOME"), std::string::npos);
  const zvtest::CommandResult r =
      zvtest::Run("cd " + ShellQuote(dir.path()) + " && XDG_RUNTIME_DIR=" + ShellQuote(runtime) +
          " systemd-analyze --user verify" + files + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.out << units.Service.Text;
  // systemd-analyze can print a warning and still exit with 0, so silence is required too.
  EXPECT_EQ(r.out, "") << units.Service.Text;
}

// A line break of either kind in a task's path or a settings folder is
// escaped, never written raw: systemd would refuse the unit, and the
// backup would never run.
TEST(RenderTask, LineBreaksInPathsAreEscaped) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  const struct {
    const char* Name;
    const char* Break;
    const char* Escaped;
  } Cases[] = {{"carriage return", "\r", "\\r"}, {"line feed", "\n", "\\n"}, {"both", "\r\n", "\\r\\n"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    zvtest::TempDir dir;
    const std::string runtime = dir / "runtime";
    mkdir(runtime.c_str(), 0700);
    TWinTask task;
    TWinTaskAction& action = task.NewAction(taExec);
    action.SetPath("/bin/true");
    action.SetArguments(std::string("\"/home/u/odd") + C.Break + "name.buj\" /force");
    const zvtest::ScopedEnv config("XDG_CONFIG_HOME", std::string("/tmp/conf") + C.Break + "x");
    task.AddTrigger(Trigger(1));
    TRenderedTask units;
    std::string error;
    ASSERT_TRUE(RenderTask("\\", "Odd", task, At(2024, 1, 14, 0, 0, 0), units, error)) << error;
    const std::string& text = units.Service.Text;
    // Only the carriage return can be searched for in the whole text, as line feeds end the unit's
    // own lines. A raw line feed is caught by the next two checks, which expect the escaped form.
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("/home/u/odd") + C.Escaped + "name.buj"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Environment=\"XDG_CONFIG_HOME=/tmp/conf") + C.Escaped + "x\"\n"),
              std::string::npos)
        << text;
    zvtest::WriteFileBytes(dir / units.Service.Name, text);
    zvtest::WriteFileBytes(dir / units.Timers[0].Name, units.Timers[0].Text);
    zvtest::WriteFileBytes(dir / units.BatteryWatch.Name, units.BatteryWatch.Text);
    const zvtest::CommandResult r =
        zvtest::Run("cd " + ShellQuote(dir.path()) + " && XDG_RUNTIME_DIR=" + ShellQuote(runtime) +
                    " systemd-analyze --user verify " + ShellQuote(dir / units.Service.Name) + " " +
                    ShellQuote(dir / units.Timers[0].Name) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out << text;
    EXPECT_EQ(r.out, "") << text;
  }
}

// Settings systemd reads without quotes keep a value only as it stands: a
// final backslash would join the next line to the working folder, and a
// line break would end it elsewhere, so the task is refused and says why.
TEST(RenderTask, UnquotedValuesAreWrittenWholeOrRefused) {
  // In the accepted cases the percent sign is doubled but a backslash stays single, because the
  // value is not unquoted. The minus before the path tells systemd not to fail over a missing
  // folder.
  const struct {
    const char* Name;
    std::string TaskName;
    std::string WorkDir;
    const char* Written;  // nullptr: refused
    const char* Said;
  } Cases[] = {
      {"a percent sign", "t", "/tmp/100%", "WorkingDirectory=-/tmp/100%%\n", ""},
      {"a backslash inside", "t", "/tmp/a\\b", "WorkingDirectory=-/tmp/a\\b\n", ""},
      {"a final backslash", "t", "/tmp/dir\\", nullptr, "ends in a backslash"},
      {"a line feed", "t", "/tmp/a\nb", nullptr, "\"/tmp/a\\nb\" holds a line break"},
      {"a carriage return", "t", "/tmp/a\rb", nullptr, "holds a line break"},
      {"a task name with a final backslash", "t\\", "/tmp", nullptr, "ends in a backslash"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWinTask task;
    TWinTaskAction& action = task.NewAction(taExec);
    action.SetPath("/bin/true");
    action.SetWorkingDirectory(C.WorkDir);
    task.AddTrigger(Trigger(1));
    TRenderedTask units;
    std::string error;
    const bool rendered = RenderTask("\\", C.TaskName, task, At(2024, 1, 14, 0, 0, 0), units, error);
    // A refused task is judged by its error alone; there is no unit text to compare.
    if (C.Written == nullptr) {
      EXPECT_FALSE(rendered) << units.Service.Text;
      EXPECT_NE(error.find(C.Said), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(rendered) << error;
    EXPECT_NE(units.Service.Text.find(C.Written), std::string::npos) << units.Service.Text;
  }
}

// One task is changed step by step, so the order matters: each call relies on what the earlier
// steps left in it.
TEST(RenderTask, RefusesWhatAUserTimerCannotRun) {
  TWinTask task;
  std::string error;
  TRenderedTask units;
  EXPECT_FALSE(RenderTask("\\", "t", task, 0, units, error));  // no program
  task.NewAction(taExec).SetPath("/bin/true");
  // Every blank takes four bytes in the unit name.
  EXPECT_FALSE(RenderTask("\\", std::string(60, ' '), task, 0, units, error));
  // With the prefix of 12 characters and .service, 57 blanks make 12 + 228 + 8 = 248 characters,
  // while 60 make 260, over systemd's limit of 255. It also shows that a task without triggers can
  // be rendered.
  EXPECT_TRUE(RenderTask("\\", std::string(57, ' '), task, 0, units, error)) << error;
  // A user's service manager cannot raise the rights of what it starts, so a task that asks for
  // them is refused.
  task.Principal.HighestRunLevel = true;
  EXPECT_FALSE(RenderTask("\\", "t", task, 0, units, error));
  EXPECT_NE(error, "");
  task.Principal.HighestRunLevel = false;
  // This logon type makes the task need lingering, which keeps the user's manager running while
  // nobody is logged in.
  task.Principal.LogonType = ltPassword;
  TTriggerData expired = Trigger(2);
  expired.EndBoundary = "2024-01-01T00:00:00";
  task.AddTrigger(expired);
  TTriggerData off = Trigger(2);
  off.Enabled = false;
  task.AddTrigger(off);
  task.AddTrigger(Trigger(6));
  ASSERT_TRUE(RenderTask("\\", "t", task, At(2024, 1, 14, 0, 0, 0), units, error)) << error;
  EXPECT_TRUE(units.Timers.empty());
  EXPECT_TRUE(units.NeedsLinger);
  // The expired and the disabled trigger yield neither a timer nor a note.
  EXPECT_EQ(units.Notes.size(), 1u);  // the idle trigger
}

// Power and network conditions and the wake-up trigger: lines of the
// service and services beside it, all of which systemd accepts.
TEST(RenderTask, ConditionsAndWakeUpsBecomeWatchesSystemdAccepts) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  // Quoted the same way as in the units, since it is searched for inside their text.
  const std::string program = SystemdQuote(TaskWatchProgram());
  TWinTask task;
  task.NewAction(taExec).SetPath("/bin/true");
  task.Settings.DisallowOnBatteries = true;
  task.Settings.StopOnBatteries = true;
  task.Settings.RunOnlyIfNetwork = true;
  TTriggerData wake = Trigger(0);
  wake.Subscription = kWakeUpQuery;
  wake.Delay = "PT5M";
  task.AddTrigger(wake);
  TTriggerData wakeUntil = Trigger(0);
  // As the query editor leaves it: one element per line.
  wakeUntil.Subscription = "<QueryList>\r\n<Query Id=\"0\" Path=\"System\">\r\n<Select Path=\"System\">*[System["
                           "Provider[@Name='Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]"
                           "</Select>\r\n</Query>\r\n</QueryList>";
  wakeUntil.StartBoundary = "";
  wakeUntil.EndBoundary = "2024-02-01T00:00:00Z";
  task.AddTrigger(wakeUntil);
  TTriggerData other = Trigger(0);
  other.Subscription = "<QueryList><Query Id=\"0\"><Select Path=\"Application\">*</Select></Query></QueryList>";
  task.AddTrigger(other);
  task.AddTrigger(Trigger(2));

  TRenderedTask units;
  std::string error;
  ASSERT_TRUE(RenderTask("\\Sub", "Daily", task, At(2024, 1, 14, 0, 0, 0), units, error)) << error;
  const std::string& service = units.Service.Text;
  // BindsTo stops the task's service once the watch ends, and After makes the watch start first;
  // systemd needs both for a strict tie.
  EXPECT_NE(service.find("\nBindsTo=zembra-battery-Sub-Daily.service\nAfter=zembra-battery-Sub-Daily.service\n"),
            std::string::npos)
      << service;
  // A failing ExecCondition skips the run without marking the service as failed.
  EXPECT_NE(service.find("\nExecCondition=" + program + " --check-network\n"), std::string::npos) << service;
  EXPECT_EQ(units.BatteryWatch.Name, "zembra-battery-Sub-Daily.service");
  EXPECT_NE(units.BatteryWatch.Text.find("\nExecStart=" + program + " --watch-battery\n"), std::string::npos);
  // Lets the watch end together with the task's service, the unit that needs it.
  EXPECT_NE(units.BatteryWatch.Text.find("\nStopWhenUnneeded=yes\n"), std::string::npos);
  // Both spellings of the wake-up query are recognised, line breaks or not. The watches are
  // numbered from 1, and the unrelated event gets none.
  ASSERT_EQ(units.WakeWatches.size(), 2u);
  EXPECT_EQ(units.WakeWatches[0].Name, "zembra-wake-Sub-Daily-1.service");
  EXPECT_EQ(units.WakeWatches[1].Name, "zembra-wake-Sub-Daily-2.service");
  // The activation is local time, the end an instant.
  struct tm start {};
  // Years count from 1900, the month stays 0 for January, and -1 leaves daylight saving to mktime.
  // The value is computed because local 06:30 is a different instant in each zone.
  start.tm_year = 124;
  start.tm_mday = 15;
  start.tm_hour = 6;
  start.tm_min = 30;
  start.tm_isdst = -1;
  const std::string from = std::to_string(static_cast<long long>(mktime(&start)));
  EXPECT_NE(units.WakeWatches[0].Text.find("\nExecStart=" + program +
                                           " --watch-wake \"zembra-task-Sub-Daily\" --delay=300 --from=" + from + "\n"),
            std::string::npos)
      << units.WakeWatches[0].Text;
  // The end, midnight UTC on 1 February 2024, is 1706745600 in any zone. No start or delay was
  // given, so --until follows the unit name directly.
  EXPECT_NE(units.WakeWatches[1].Text.find(" --watch-wake \"zembra-task-Sub-Daily\" --until=1706745600\n"),
            std::string::npos)
      << units.WakeWatches[1].Text;
  EXPECT_EQ(units.Timers.size(), 1u);
  EXPECT_EQ(units.Notes.size(), 1u);  // the event no service here can wait for

  zvtest::TempDir dir;
  const std::string runtime = dir / "runtime";
  mkdir(runtime.c_str(), 0700);
  std::vector<TUnitFile> all{units.Service, units.BatteryWatch};
  all.insert(all.end(), units.Timers.begin(), units.Timers.end());
  all.insert(all.end(), units.WakeWatches.begin(), units.WakeWatches.end());
  std::string files;
  for (const TUnitFile& unit : all) {
    zvtest::WriteFileBytes(dir / unit.Name, unit.Text);
    files += " " + ShellQuote(dir / unit.Name);
  }
  const zvtest::CommandResult r = zvtest::Run("cd " + ShellQuote(dir.path()) + " && XDG_RUNTIME_DIR=" +
                                              ShellQuote(runtime) + " systemd-analyze --user verify" + files + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");

  // Without the conditions the service runs as before.
  task.Settings.StopOnBatteries = false;
  task.Settings.RunOnlyIfNetwork = false;
  ASSERT_TRUE(RenderTask("\\Sub", "Daily", task, At(2024, 1, 14, 0, 0, 0), units, error)) << error;
  EXPECT_EQ(units.BatteryWatch.Name, "");
  EXPECT_EQ(units.Service.Text.find("BindsTo="), std::string::npos);
  EXPECT_EQ(units.Service.Text.find("ExecCondition="), std::string::npos);
}

}  // namespace
