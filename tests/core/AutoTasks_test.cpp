/*
 * Checks how an automatic task is kept in a section of the ini file and how its schedule is put
 * into words. SaveToIni and LoadFromIni turn a TAutoTask into keys and back, packing several
 * values into one number, while SaveScheduleToIni records the outcome of a run. LoadSection sends
 * hand-written keys, some of them old or broken, through the same loader. The later tests need no
 * file: they set fields directly and ask for texts or weekdays. The fixed kNow keeps results
 * independent of the clock.
 */
#include "core/AutoTasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

// A TDateTime counts days from 1899-12-30 with the time of day as fraction: At(2024, 3, 10, 12) is
// 45361.5, which DayNumber turns into 738955.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, 0, Value));
  return Value;
}

// Day numbers as the section stores them: 0001-01-01 is day 1.
std::string DayNumber(TDateTime Value) { return std::to_string(static_cast<long long>(Value) + 693594); }

// A Sunday noon.
const TDateTime kNow = At(2024, 3, 10, 12);

// English names and the 24-hour clock whatever the machine's locale, restored
// afterwards.
class TEnglishTexts {
public:
  // The members copy the globals before the body overwrites them; the destructor restores them
  // even when a test returns early. Day names start with Sunday.
  TEnglishTexts() : FSettings(DefFormatSettings), FTimeFormat(TimeFormat) {
    DefFormatSettings.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    DefFormatSettings.LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
    TimeFormat = "hh:nn";
  }
  ~TEnglishTexts() {
    DefFormatSettings = FSettings;
    TimeFormat = FTimeFormat;
  }

private:
  TFormatSettings FSettings;
  std::string FTimeFormat;
};

// Loads section "AutoTask0" written by hand (UTF-8).
TAutoTask LoadSection(const zvtest::TempDir& Dir, const std::string& Lines) {
  // Each call overwrites the file, so no keys of one case are left for the next.
  const std::string File = Dir / "Zembra.ini";
  zvtest::WriteFileBytes(File, "[AutoTask0]\n" + Lines);
  auto Ini = TUnicodeIniFile::CreateForRead(File);
  TAutoTask Task("/home/u/tasks/Daily.buj");
  Task.LoadFromIni(*Ini, "AutoTask0", kNow);
  return Task;
}

TEST(AutoTask, SectionRoundTrip) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  TAutoTask Saved("/home/u/tasks/Tägliche Sicherung.buj");
  EXPECT_EQ(Saved.TaskName, "Tägliche Sicherung");
  Saved.BuProcess = asDailyAt;
  Saved.ThPr = tpLower;
  Saved.AutoEnd = iaQuiet;
  Saved.ErrStatus = 4;
  Saved.SchedProps = {1, 5, 3, 1, 14, 4, smIncr};
  Saved.WeekDay = 31;
  Saved.RunIfMissed = false;
  Saved.LastTime = At(2024, 3, 9, 18, 30, 15);
  Saved.NextTime = At(2024, 3, 11, 7, 45);
  {
    auto Ini = TUnicodeIniFile::CreateForWrite(File, false);
    // This key is missing from Expected below, which shows that SaveToIni clears the section
    // before it writes.
    Ini->WriteString("AutoTask3", "Stale", "1");
    Saved.SaveToIni(*Ini, "AutoTask3");
    ASSERT_TRUE(Ini->UpdateFile()) << Ini->LastWriteError().Message;
  }

  auto Ini = TUnicodeIniFile::CreateForRead(File);
  std::vector<std::string> Keys;
  Ini->ReadSection("AutoTask3", Keys);
  const std::vector<std::string> Expected = {
      "Name",     "Caption",   "Mode",      "AutoEnd",  "Priority",   "ErrorStatus",
      "StepMode", "Cycles",    "ActCycle",  "SchedMode", "LastCycle", "WeekDay",
      "LastDate", "LastTime",  "BackupDate", "BackupTime"};
  EXPECT_EQ(Keys, Expected);
  // The mask shares its number with flags: 31 is Monday to Friday, and 512 marks the mask as valid
  // for a daily time. RunIfMissed, off here, is the flag 256.
  EXPECT_EQ(Ini->ReadString("AutoTask3", "WeekDay", ""), "543");
  // FullZyk times 1000 plus NumZyk: 4 * 1000 + 14. ActCycle packs WeekZyk and AktZyk the same way,
  // 1 * 1000 + 3.
  EXPECT_EQ(Ini->ReadString("AutoTask3", "Cycles", ""), "4014");
  EXPECT_EQ(Ini->ReadString("AutoTask3", "ActCycle", ""), "1003");
  EXPECT_EQ(Ini->ReadString("AutoTask3", "LastDate", ""),
            DayNumber(Saved.LastTime) + " ; 2024-03-09");
  // Milliseconds since midnight: 18 h 30 min 15 s are 66615 seconds. The text after the semicolon
  // is not needed for loading.
  EXPECT_EQ(Ini->ReadString("AutoTask3", "LastTime", ""), "66615000 ; 18:30:15");
  EXPECT_EQ(Ini->ReadString("AutoTask3", "BackupTime", ""), "27900000 ; 07:45:00");

  TAutoTask Loaded(Ini->ReadString("AutoTask3", "Name", ""));
  Loaded.LoadFromIni(*Ini, "AutoTask3", kNow);
  EXPECT_EQ(Loaded.TaskPath, Saved.TaskPath);
  EXPECT_EQ(Loaded.TaskName, Saved.TaskName);
  EXPECT_EQ(Loaded.BuProcess, asDailyAt);
  EXPECT_EQ(Loaded.ThPr, tpLower);
  EXPECT_EQ(Loaded.AutoEnd, iaQuiet);
  EXPECT_EQ(Loaded.ErrStatus, 4);
  EXPECT_EQ(Loaded.SchedProps.StepMode, 1);
  EXPECT_EQ(Loaded.SchedProps.LastZyk, 5);
  EXPECT_EQ(Loaded.SchedProps.AktZyk, 3);
  EXPECT_EQ(Loaded.SchedProps.WeekZyk, 1);
  EXPECT_EQ(Loaded.SchedProps.NumZyk, 14);
  EXPECT_EQ(Loaded.SchedProps.FullZyk, 4);
  EXPECT_EQ(Loaded.SchedProps.SchedMode, smIncr);
  EXPECT_EQ(Loaded.WeekDay, 31u);
  EXPECT_FALSE(Loaded.RunIfMissed);
  // Times pass through whole milliseconds and fractions of a day, so they are compared within 1e-9
  // day, about 0.09 ms.
  EXPECT_NEAR(Loaded.LastTime, Saved.LastTime, 1e-9);
  EXPECT_NEAR(Loaded.NextTime, Saved.NextTime, 1e-9);
}

TEST(AutoTask, EmptySlotIsWrittenReset) {
  zvtest::TempDir Dir;
  auto Ini = TUnicodeIniFile::CreateForWrite(Dir / "Zembra.ini", false);
  TAutoTask Task("");
  Task.TaskName = "Leftover";
  Task.BuProcess = asLogon;
  Task.ErrStatus = 5;
  // A task without a path is a free slot: saving clears the object's own name and mode as well as
  // the keys. The default "x" in the reads below tells an empty value from a missing key.
  Task.SaveToIni(*Ini, "AutoTask1");
  EXPECT_EQ(Task.BuProcess, asNone);
  EXPECT_EQ(Task.TaskName, "");
  EXPECT_EQ(Ini->ReadString("AutoTask1", "Name", "x"), "");
  EXPECT_EQ(Ini->ReadString("AutoTask1", "Caption", "x"), "");
  EXPECT_EQ(Ini->ReadString("AutoTask1", "Mode", ""), "0");
  EXPECT_EQ(Ini->ReadString("AutoTask1", "ErrorStatus", ""), "0");
  // Never run; next start 08:00 of day 0, which reads back as today 08:00.
  EXPECT_EQ(Ini->ReadString("AutoTask1", "LastDate", ""), "0");
  EXPECT_EQ(Ini->ReadString("AutoTask1", "BackupTime", ""), "28800000 ; 08:00:00");
}

TEST(AutoTask, ScheduleUpdateAfterARun) {
  zvtest::TempDir Dir;
  auto Ini = TUnicodeIniFile::CreateForWrite(Dir / "Zembra.ini", false);
  TAutoTask Task("/t/Daily.buj");
  Task.BuProcess = asDaily;
  Task.SaveToIni(*Ini, "AutoTask0");

  Task.BuProcess = asLogon;  // not part of the update
  Task.SchedProps.AktZyk = 4;
  Task.SchedProps.LastZyk = 3;
  Task.LastTime = At(2024, 3, 10, 9);
  // With false the error status is stored but the step and the last run stay as they were, so the
  // schedule does not move on; with true they follow. Mode remains 2 even though the object now
  // says asLogon.
  Task.SaveScheduleToIni(*Ini, "AutoTask0", 4, false);
  EXPECT_EQ(Task.ErrStatus, 4);
  EXPECT_EQ(Ini->ReadString("AutoTask0", "ErrorStatus", ""), "4");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "ActCycle", ""), "1");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "LastDate", ""), "0");

  Task.SaveScheduleToIni(*Ini, "AutoTask0", 0, true);
  EXPECT_EQ(Ini->ReadString("AutoTask0", "ErrorStatus", ""), "0");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "ActCycle", ""), "4");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "LastCycle", ""), "3");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "LastDate", ""), DayNumber(Task.LastTime) + " ; 2024-03-10");
  EXPECT_EQ(Ini->ReadString("AutoTask0", "Mode", ""), "2");
}

TEST(AutoTask, WeekdaysOfOlderFiles) {
  zvtest::TempDir Dir;
  struct TCase {
    const char* Lines;
    uint32_t WeekDay;
    bool RunIfMissed;
  };
  // Before weekdays could be chosen for a daily time, its mask meant nothing.
  const TCase Cases[] = {
      {"Mode=3\nWeekDay=62\n", 127, false},
      {"Mode=1\nWeekDay=62\n", 62, false},
      {"Mode=3\nWeekDay=574\n", 62, false},
      {"Mode=3\nWeekDay=830\n", 62, true},
      {"Mode=3\n", 127, false},
      {"Mode=3\nWeekDay=-4\n", 127, false},
  };
  // In mode 3 the mask counts only together with 512: 62 alone gives all days (127), 574 = 512 +
  // 62 gives 62, and 830 = 512 + 256 + 62 also sets RunIfMissed. For -4 plain masking would give
  // 124, but a negative number has to fall back to 127.
  for (const TCase& C : Cases) {
    const TAutoTask Task = LoadSection(Dir, C.Lines);
    EXPECT_EQ(Task.WeekDay, C.WeekDay) << C.Lines;
    EXPECT_EQ(Task.RunIfMissed, C.RunIfMissed) << C.Lines;
  }
}

TEST(AutoTask, CyclesAndSteps) {
  zvtest::TempDir Dir;
  struct TCase {
    const char* Lines;
    int FullZyk, NumZyk, WeekZyk, AktZyk;
  };
  // Above 1000 the thousands are split off, 3007 giving day 3 and 7 steps, but exactly 1000 is a
  // plain count. 2000 would leave no steps, so the day is dropped and one step remains. In
  // ActCycle the thousands are the week: 2003 is week 2, step 3.
  const TCase Cases[] = {
      // Only a daily change keeps the weekday of its full backup.
      {"StepMode=1\nCycles=3007\nActCycle=1\n", 3, 7, 0, 1},
      {"StepMode=2\nCycles=3007\nActCycle=2003\n", 0, 7, 2, 3},
      {"StepMode=1\nCycles=1000\nActCycle=1000\n", 0, 1000, 0, 1000},
      {"StepMode=1\nCycles=14 ; days\nActCycle= 5 ; step\n", 0, 14, 0, 5},
      // A cycle of no steps would have no step to run.
      {"StepMode=1\nCycles=2000\nActCycle=x\n", 0, 1, 0, 1},
      {"StepMode=3\nCycles=-5\nActCycle=-1\n", 0, 1, 0, 1},
      {"StepMode=2\nCycles=5000\n", 0, 1, 0, 1},
  };
  for (const TCase& C : Cases) {
    const TAutoTask Task = LoadSection(Dir, C.Lines);
    EXPECT_EQ(Task.SchedProps.FullZyk, C.FullZyk) << C.Lines;
    EXPECT_EQ(Task.SchedProps.NumZyk, C.NumZyk) << C.Lines;
    EXPECT_EQ(Task.SchedProps.WeekZyk, C.WeekZyk) << C.Lines;
    EXPECT_EQ(Task.SchedProps.AktZyk, C.AktZyk) << C.Lines;
  }
}

TEST(AutoTask, LastAndNextTimes) {
  zvtest::TempDir Dir;
  const TDateTime Today = At(2024, 3, 10);
  const std::string Tomorrow = DayNumber(Today + 1);
  const std::string DayAfter = DayNumber(Today + 2);
  struct TCase {
    std::string Lines;
    TDateTime LastTime, NextTime;
  };
  // Unusable start times become 08:00: abc is no number, and 86400000 ms is a full 24 hours. A
  // start date of 0 means today. A last run at midnight tomorrow, twelve hours after kNow, is
  // kept, while one at the midnight after that gives 0, as do 693595 (1899-12-31) and the huge day
  // number.
  const TCase Cases[] = {
      {"", 0, Today + 8.0 / 24},
      {"LastDate=" + DayNumber(Today) + " ; 2024-03-10\nLastTime=3600000 ; 01:00:00\n",
       At(2024, 3, 10, 1), Today + 8.0 / 24},
      // A last run in the future comes from a wrong clock: forgotten.
      {"LastDate=" + Tomorrow + "\nLastTime=0\n", Today + 1, Today + 8.0 / 24},
      {"LastDate=" + DayAfter + "\nLastTime=0\n", 0, Today + 8.0 / 24},
      {"LastDate=693595\nLastTime=3600000\n", 0, Today + 8.0 / 24},
      {"LastDate=99999999\nLastTime=0\n", 0, Today + 8.0 / 24},
      {"BackupDate=0\nBackupTime=3600000\n", 0, Today + 1.0 / 24},
      {"BackupDate=" + DayAfter + " ; 2024-03-12\nBackupTime=45000000 ; 12:30:00\n", 0,
       At(2024, 3, 12, 12, 30)},
      {"BackupDate=" + DayAfter + "\nBackupTime=abc\n", 0, At(2024, 3, 12, 8)},
      {"BackupDate=" + DayAfter + "\nBackupTime=86400000\n", 0, At(2024, 3, 12, 8)},
  };
  for (const TCase& C : Cases) {
    const TAutoTask Task = LoadSection(Dir, C.Lines);
    EXPECT_NEAR(Task.LastTime, C.LastTime, 1e-9) << C.Lines;
    EXPECT_NEAR(Task.NextTime, C.NextTime, 1e-9) << C.Lines;
  }
}

TEST(AutoTask, MalformedValuesTakeDefaults) {
  zvtest::TempDir Dir;
  // Each field falls back by itself: the empty Caption to the name of the task file, the others to
  // their defaults. ErrorStatus keeps its 6, and LastCycle, not given at all, becomes 1000.
  const TAutoTask Task = LoadSection(
      Dir, "Caption=\nMode=9\nAutoEnd=17\nPriority=x\nErrorStatus=6\nStepMode=8\nSchedMode=5\n");
  EXPECT_EQ(Task.TaskName, "Daily");
  EXPECT_EQ(Task.BuProcess, asNone);
  EXPECT_EQ(Task.AutoEnd, iaDelay);
  EXPECT_EQ(Task.ThPr, tpNormal);
  EXPECT_EQ(Task.ErrStatus, 6);
  EXPECT_EQ(Task.SchedProps.StepMode, 0);
  EXPECT_EQ(Task.SchedProps.SchedMode, smNormal);
  EXPECT_EQ(Task.SchedProps.LastZyk, 1000);
}

TEST(AutoTask, ScheduleDescription) {
  TEnglishTexts English;
  const TDateTime NextSunday = At(2024, 3, 17, 7, 45);
  const TDateTime Tuesday = At(2024, 3, 12, 7, 45);
  struct TCase {
    TAutoStart Mode;
    TDateTime NextTime;
    const char* Expected;
  };
  // kNow is a Sunday, so the Sunday a week later still reads as today. 21.5 / 24 is 21:30 on day
  // 0; taken as a real date that would be a Saturday in 1899.
  const TCase Cases[] = {
      {asLogon, Tuesday, "At next login"},
      {asDaily, Tuesday, "Tomorrow at login"},
      // Only the weekday is compared.
      {asDailyAt, NextSunday, "Today at 07:45"},
      {asDailyAt, Tuesday, "Next Tuesday at 07:45"},
      // A time of day without a date (the wizard's) is today's.
      {asDailyAt, 21.5 / 24, "Today at 21:30"},
      {asWeekDay, 8.0 / 24, "Today at next logout"},
      {asLogoff, Tuesday, "At logout not before 07:45"},
      {asWeekly, Tuesday, "At first login on Tuesday"},
      {asWeekDay, NextSunday, "Today at next logout"},
      {asWeekDay, Tuesday, "At first logout on Tuesday"},
      {asByRequest, Tuesday, "By request"},
      {asNone, Tuesday, "Deactivated"},
  };
  TAutoTask Task("/t/Daily.buj");
  for (const TCase& C : Cases) {
    Task.BuProcess = C.Mode;
    Task.NextTime = C.NextTime;
    EXPECT_EQ(Task.GetScheduleDesc(kNow), C.Expected) << int(C.Mode);
  }
  // Without a path there is nothing to describe, even with a start mode set.
  TAutoTask Empty("");
  Empty.BuProcess = asLogon;
  EXPECT_EQ(Empty.GetScheduleDesc(kNow), "");
}

TEST(AutoTask, ScheduleInfoAndCode) {
  TEnglishTexts English;
  struct TCase {
    TSchedule Schedule;  // StepMode, LastZyk, AktZyk, WeekZyk, NumZyk, FullZyk, SchedMode
    const char* Info;
    const char* Code;
  };
  // FullZyk counts weekdays from 0 for Monday, so 4 is Friday, while AktZyk counts steps from 1:
  // step 3 of the 14-day cycle is Wednesday, and WeekZyk 1 makes it the second week. The code
  // joins step unit, stored count and alternation, as in D21-I. With smIncr2 the text splits six
  // weeks into 2x3, but the code keeps W6.
  const TCase Cases[] = {
      {{0, 1000, 1, 0, 1, 0, smNormal}, "No schedule configured!", ""},
      // Two weeks halved: the full backup each Monday, no ordinal.
      {{1, 1000, 3, 1, 14, 0, smDiff2},
       "Mode: As in task + Differential\r\nDaily - 2-week cycle\r\nFull on each Monday\r\n"
       "Current step: Wed, 2nd week",
       "D14-D2"},
      {{1, 1000, 1, 0, 21, 4, smIncr},
       "Mode: As in task + Incremental\r\nDaily - 3-week cycle\r\nFull on each 3rd Friday\r\n"
       "Current step: Mon, 1st week",
       "D21-I"},
      {{1, 1000, 2, 0, 7, 6, smDiff},
       "Mode: As in task + Differential\r\nDaily - 1-week cycle\r\nFull on each Sunday\r\n"
       "Current step: Tue",
       "D7-D"},
      {{1, 1000, 3, 0, 14, 0, smNormal},
       "Mode: As defined in task\r\nDaily change (14 days)\r\nCurrent step: 3rd day", "D14"},
      {{2, 1000, 2, 0, 4, 0, smIncr},
       "Mode: As in task + Incremental\r\nDaily - weekly change (4 weeks)\r\n"
       "Current step: 2nd  week",
       "DW4-I"},
      {{3, 1000, 1, 0, 6, 0, smIncr2},
       "Mode: As in task + Incremental\r\nWeekly change (2x3 weeks)\r\nCurrent step: 1st week",
       "W6-I2"},
  };
  TAutoTask Task("/t/Daily.buj");
  for (const TCase& C : Cases) {
    Task.SchedProps = C.Schedule;
    EXPECT_EQ(Task.GetScheduleInfo(), C.Info) << C.Code;
    EXPECT_EQ(Task.GetAltSchedDesc(), C.Code) << C.Code;
  }
}

TEST(AutoTask, WeekdayInSchedule) {
  TAutoTask Task("/t/Daily.buj");
  // One bit per weekday, starting with Monday as 1: 1 + 4 + 64 = 69. Tuesday (2) and Saturday (32)
  // are not in it, which the false cases try.
  Task.WeekDay = 0x05 | 0x40;  // Monday, Wednesday, Sunday
  const struct {
    TDateTime Day;
    bool Expected;
  } Cases[] = {
      {At(2024, 3, 11, 23, 59), true},  // Monday
      {At(2024, 3, 12), false},
      {At(2024, 3, 13, 6), true},
      {At(2024, 3, 16), false},
      {At(2024, 3, 17), true},          // Sunday
  };
  // The time of day must not matter: Monday at 23:59 is still Monday and must not round up to
  // Tuesday.
  for (const auto& C : Cases) EXPECT_EQ(Task.WeekdayInSchedule(C.Day), C.Expected) << C.Day;
}

}  // namespace
