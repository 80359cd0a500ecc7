// The planner's settings file: what is read for missing keys, what a whole
// write and a step's counter write leave in the file, and the checks a
// schedule passes before the window stores it.
#include "programs/planner/PlanerSchedules.h"

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

// Builds a schedule with the fields that the tests vary. The remaining ones, counters included,
// keep the values of a new TSchedTask, so a test that depends on a counter sets it itself. The
// task path is only text and no such file is created, which is why the input checks put a real
// path in its place.
TSchedTask Schedule(const std::string& Name, int Cycles, int Steps, bool Diff) {
  TSchedTask S;
  S.SName = Name;
  S.Task = "/data/tasks/" + Name + ".buj";
  S.Cycles = Cycles;
  S.Steps = Steps;
  // Seven steps mean a schedule by weekdays, which needs a day from 1 to 7 for its full backup. 3
  // is Wednesday and differs from the default 1, so a lost FirstDay shows when the file is read
  // back.
  S.FirstDay = Steps == 7 ? 3 : 0;
  S.Diff = Diff;
  return S;
}

}  // namespace

TEST(PlanerSettings, MissingFileGivesNoSchedulesAndTheDefaults) {
  TempDir Dir;
  TPlanerSettings Settings;
  // Filled beforehand so that the read has something to clear: a reader that only appended would
  // leave "old" in the list.
  Settings.Schedules.push_back(Schedule("old", 1, 2, true));
  ReadPlanerSettings(Dir / "ZvPlaner.ini", Settings);
  EXPECT_TRUE(Settings.Schedules.empty());
  EXPECT_EQ(Settings.Top, -1);
}

TEST(PlanerSettings, KeysMissingFromASectionTakeTheirDefaults) {
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  // Raw bytes put the keys exactly as a hand-edited file could have them. The first section has
  // only a task and so shows the defaults; the second gives other values, so a reader that ignored
  // the file would fail on it.
  WriteFileBytes(Ini,
                 "[Config]\nCount=2\nJobDir=/home/u/tasks/\n"
                 "[Sched00]\nTask=/t/a.buj\n"
                 "[Sched01]\nName=Weekly\nDifferential=0\nSteps=5\nCycles=3\nNextCycle=4\n");
  TPlanerSettings Settings;
  ReadPlanerSettings(Ini, Settings);
  ASSERT_EQ(Settings.Schedules.size(), 2u);
  const TSchedTask& A = Settings.Schedules[0];
  EXPECT_EQ(A.SName, "Sched00");  // a section without a name is named after itself
  EXPECT_EQ(A.Task, "/t/a.buj");
  EXPECT_EQ(A.Cycles, 2);
  EXPECT_EQ(A.Steps, 7);
  EXPECT_EQ(A.FirstDay, 1);
  EXPECT_TRUE(A.Diff);
  EXPECT_EQ(A.NextCyc, 0);
  EXPECT_FALSE(A.Silent);
  const TSchedTask& B = Settings.Schedules[1];
  EXPECT_EQ(B.SName, "Weekly");
  EXPECT_FALSE(B.Diff);
  EXPECT_EQ(B.NextCyc, 4);
  EXPECT_EQ(Settings.JobDir, "/home/u/tasks/");
}

TEST(PlanerSettings, WholeWriteReplacesTheFileAndReadsBack) {
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  TPlanerSettings Settings;
  Settings.Top = 40;
  Settings.Left = 70;
  Settings.JobDir = "/home/u/Zembra/";
  // Only s1 is incremental. Once s0 is erased, s1 moves to index 0 and s2 to index 1, and the
  // differing Diff values show whether each section moved as a whole.
  for (int i = 0; i < 3; ++i) Settings.Schedules.push_back(Schedule("s" + std::to_string(i), 2, 7, i != 1));
  // Each counter gets a different value, so that two keys swapped in the writer or the reader
  // cannot cancel each other out.
  Settings.Schedules[2].NextCyc = 9;
  Settings.Schedules[2].LastFull = 8;
  Settings.Schedules[2].LastDay = 46000;
  Settings.Schedules[2].Silent = true;
  std::string Error;
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;

  // A schedule removed in the window leaves no section behind.
  Settings.Schedules.erase(Settings.Schedules.begin());
  // The second write goes over a file that holds three sections. With two schedules left they
  // become Sched00 and Sched01, and a writer that only updated keys would leave the old Sched02
  // behind.
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  const auto File = TUnicodeIniFile::CreateForRead(Ini);
  // The file is written as UTF-16 little endian, although the reader also takes the plain
  // single-byte text that other tests here put on disk.
  EXPECT_EQ(File->Encoding(), TIniEncoding::teUtf16LE);
  EXPECT_EQ(File->ReadString("Unicode", "Program", ""), "ZvPlaner");
  EXPECT_FALSE(File->SectionExists("Sched02"));

  TPlanerSettings Back;
  ReadPlanerSettings(Ini, Back);
  EXPECT_EQ(Back.Top, 40);
  EXPECT_EQ(Back.Left, 70);
  EXPECT_EQ(Back.JobDir, "/home/u/Zembra/");
  ASSERT_EQ(Back.Schedules.size(), 2u);
  const TSchedTask& S = Back.Schedules[1];
  EXPECT_EQ(S.SName, "s2");
  EXPECT_EQ(S.FirstDay, 3);
  EXPECT_EQ(S.NextCyc, 9);
  EXPECT_EQ(S.LastFull, 8);
  EXPECT_EQ(S.LastDay, 46000);
  EXPECT_TRUE(S.Silent);
  EXPECT_FALSE(Back.Schedules[0].Diff);
}

// The window writes the whole list when it closes: a schedule value that did
// not read stays as it was stored, so the next run still refuses it instead
// of running the rotation from a default; a schedule entered anew replaces it.
TEST(PlanerSettings, AWholeWriteKeepsValuesThatDidNotRead) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  zvtest::WriteFileBytes(Ini, "[Config]\nCount=2\n[Sched00]\nName=A\nCycles=two\nNextCycle=x\n"
                              "[Sched01]\nName=B\nCycles=3\n");
  TPlanerSettings Read;
  std::string Error;
  ASSERT_TRUE(ReadPlanerSettings(Ini, Read, Error)) << Error;
  ASSERT_EQ(Read.Schedules.size(), 2u);
  // Unread is the readable message about the values that failed, and it names the key.
  // UnreadValues, checked further down, holds the raw pairs of key and text that the write puts
  // back.
  EXPECT_NE(Read.Schedules[0].Unread.find("key \"Cycles\""), std::string::npos);
  EXPECT_TRUE(Read.Schedules[1].Unread.empty());
  ASSERT_TRUE(WritePlanerSettings(Ini, Read, Error)) << Error;
  TPlanerSettings Again;
  ASSERT_TRUE(ReadPlanerSettings(Ini, Again, Error)) << Error;
  // Read from the file again after the write, so this proves that "two" and "x" went back to disk
  // as text. Had the defaults been written instead, both would now read cleanly and the list would
  // be empty.
  EXPECT_EQ(Again.Schedules[0].UnreadValues,
            (std::vector<std::pair<std::string, std::string>>{{"Cycles", "two"}, {"NextCycle", "x"}}));
  EXPECT_EQ(Again.Schedules[1].Cycles, 3);

  // A new object has no unread values, so its own Cycles reaches the file. Changing Cycles in the
  // object that was read would be another case, since that one still holds the stored text "two".
  TSchedTask Fresh;
  Fresh.SName = "A";
  Fresh.Cycles = 4;
  Again.Schedules[0] = Fresh;
  ASSERT_TRUE(WritePlanerSettings(Ini, Again, Error)) << Error;
  TPlanerSettings Mended;
  ASSERT_TRUE(ReadPlanerSettings(Ini, Mended, Error)) << Error;
  EXPECT_TRUE(Mended.Schedules[0].Unread.empty());
  EXPECT_EQ(Mended.Schedules[0].Cycles, 4);
}

TEST(PlanerSettings, OnlyTheFirst99SchedulesAreWritten) {
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  TPlanerSettings Settings;
  // Two more than fit: s0 to s98 go to Sched00 to Sched98, while s99 and s100 are dropped. The
  // write still returns true, so the caller is not told through the result.
  for (int i = 0; i < 101; ++i) Settings.Schedules.push_back(Schedule("s" + std::to_string(i), 2, 5, true));
  std::string Error;
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  TPlanerSettings Back;
  ReadPlanerSettings(Ini, Back);
  ASSERT_EQ(Back.Schedules.size(), 99u);
  EXPECT_EQ(Back.Schedules[98].SName, "s98");
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(Ini)->SectionExists("Sched99"));
}

TEST(PlanerSettings, CounterWriteTouchesOnlyItsSchedule) {
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  TPlanerSettings Settings;
  // Two schedules that differ in every value, so that a write to the wrong section changes
  // something the checks below look at.
  Settings.Schedules = {Schedule("a", 2, 5, true), Schedule("b", 3, 4, false)};
  Settings.Schedules[0].NextCyc = 3;
  Settings.Schedules[0].LastDay = 45000;
  std::string Error;
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;

  TSchedTask B = Settings.Schedules[1];
  B.NextCyc = 5;
  B.LastFull = 0;
  B.Cycles = 77;  // only the counters go to the file
  // The day is an argument of its own and ends up in LastDay; the index picks the section, here
  // Sched01. Cycles stays 3 in the file, so a run cannot undo settings that were changed after it
  // read its schedule.
  ASSERT_TRUE(WriteScheduleCounters(Ini, 1, B, 46010, Error)) << Error;

  TPlanerSettings Back;
  ReadPlanerSettings(Ini, Back);
  ASSERT_EQ(Back.Schedules.size(), 2u);
  EXPECT_EQ(Back.Schedules[1].NextCyc, 5);
  EXPECT_EQ(Back.Schedules[1].LastDay, 46010);
  EXPECT_EQ(Back.Schedules[1].Cycles, 3);
  EXPECT_EQ(Back.Schedules[0].NextCyc, 3);
  EXPECT_EQ(Back.Schedules[0].LastDay, 45000);
}

TEST(PlanerSettings, TheWindowKeepsCountersARunSavedWhileItWasOpen) {
  // Loaded when the window opened; the file after a scheduled run of "a",
  // "b" and "gone"; the window's list at its close.
  TSchedules Loaded = {Schedule("a", 2, 5, true), Schedule("b", 3, 4, false), Schedule("gone", 2, 7, true)};
  Loaded[0].NextCyc = 3;
  Loaded[0].LastDay = 45000;
  TSchedules OnDisk = Loaded;
  // Plays the scheduled run: each schedule moves one step on, so "a" goes from 3 to 4 and its day
  // from 45000 to 45001.
  for (TSchedTask& S : OnDisk) {
    S.NextCyc += 1;
    S.LastFull = 1;
    S.LastDay = 45001;
  }
  TSchedules Edited = {Loaded[0], Loaded[1], Schedule("new", 2, 5, true)};
  Edited[0].Cycles = 4;   // changed in the window, counters not
  Edited[1].NextCyc = 0;  // replaced in the window: counters start again
  Edited[1].LastDay = 0;
  // The counters 0 and 0 are also what "b" was loaded with, so LastFull is what makes it differ
  // from the loaded entry and keeps the saved counters away from it.
  Edited[1].LastFull = 7;
  // Compares three states. Where the window's counters still equal the loaded ones, the newer ones
  // from disk win, so "a" gets 4, 1 and 45001 but keeps its edited Cycles. Where they differ, as
  // for "b", the window wins. "new" has no saved counterpart and stays at zero.
  KeepSavedCounters(Edited, Loaded, OnDisk);
  EXPECT_EQ(Edited[0].NextCyc, 4);
  EXPECT_EQ(Edited[0].LastFull, 1);
  EXPECT_EQ(Edited[0].LastDay, 45001);
  EXPECT_EQ(Edited[0].Cycles, 4);
  EXPECT_EQ(Edited[1].NextCyc, 0);
  EXPECT_EQ(Edited[1].LastFull, 7);
  EXPECT_EQ(Edited[1].LastDay, 0);
  EXPECT_EQ(Edited[2].NextCyc, 0);
  EXPECT_EQ(Edited[2].LastDay, 0);

  // The window's save does the same on the file as it is at the save.
  TempDir Dir;
  const std::string Ini = Dir / "ZvPlaner.ini";
  TPlanerSettings Settings;
  Settings.Schedules = OnDisk;
  std::string Error;
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  Settings.Schedules = {Loaded[0], Loaded[1]};
  Settings.Schedules[0].Cycles = 4;
  // Passing the loaded list asks the write to merge with the counters now on disk. Both entries
  // still carry their loaded counters, so without it the write would set "a" back to day 45000 and
  // its step would be made a second time.
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error, &Loaded)) << Error;
  TPlanerSettings Back;
  ReadPlanerSettings(Ini, Back);
  ASSERT_EQ(Back.Schedules.size(), 2u);
  EXPECT_EQ(Back.Schedules[0].Cycles, 4);
  EXPECT_EQ(Back.Schedules[0].LastDay, 45001);
  EXPECT_EQ(Back.Schedules[1].NextCyc, OnDisk[1].NextCyc);
}

TEST(PlanerSettings, UnwritableFileIsReportedWithItsName) {
  TempDir Dir;
  // A folder where the file should be: no rename can replace it.
  zvtest::Run("mkdir " + ShellQuote(Dir / "ZvPlaner.ini"));
  TPlanerSettings Settings;
  std::string Error;
  EXPECT_FALSE(WritePlanerSettings(Dir / "ZvPlaner.ini", Settings, Error));
  EXPECT_NE(Error.find("ZvPlaner.ini"), std::string::npos) << Error;
  EXPECT_FALSE(WriteScheduleCounters(Dir / "ZvPlaner.ini", 0, TSchedTask(), 1, Error));
  EXPECT_FALSE(ReadPlanerSettings(Dir / "ZvPlaner.ini", Settings, Error));
  EXPECT_FALSE(Error.empty());
}

TEST(PlanerSettings, ScheduleInputChecks) {
  TempDir Dir;
  const std::string Task = Dir / "daily.buj";
  WriteFileBytes(Task, "[Global]\n");
  // The one existing schedule, at index 0. The Replace column names the entry being edited, -1 for
  // a new one, and an entry may keep its own name: "daily" passes only because it replaces
  // "Daily".
  TSchedules List = {Schedule("Daily", 2, 7, true)};
  List[0].Task = Task;
  struct TCase {
    const char* What;
    std::string Name;
    std::string Task;
    int Cycles, Steps, Replace;
    int Result;
    const char* Message;
  } Cases[] = {
      {"empty name", "", Task, 2, 7, -1, 1, "Please specify a name for this schedule!"},
      {"same name, other case", "DAILY", Task, 2, 7, -1, 1, "Please select a unique name for this schedule!"},
      {"replacing itself", "daily", Task, 2, 7, 0, 0, ""},
      {"missing task", "Other", Dir / "none.buj", 2, 7, -1, 2, "Please select a valid backup task!"},
      {"folder as task", "Other", Dir.path(), 2, 7, -1, 2, "Please select a valid backup task!"},
      {"100 weekday cycles", "Other", Task, 100, 7, -1, 3, "The total number of steps exceeds the maximum of 693!"},
      {"99 weekday cycles", "Other", Task, 99, 7, -1, 0, ""},
      {"1000 steps", "Other", Task, 125, 8, -1, 4, "The total number of steps exceeds the maximum of 999!"},
      {"992 steps", "Other", Task, 124, 8, -1, 0, ""},
  };
  // The result tells which input is wrong: 1 the name, 2 the task, 3 the weekday limit, 4 the
  // general limit. Weekday schedules may have 99 cycles, 99 x 7 = 693 steps, so 100 x 7 = 700
  // fails. Others may have up to 999 steps: 124 x 8 = 992 passes and 125 x 8 = 1000 does not.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TSchedTask In = Schedule(C.Name, C.Cycles, C.Steps, true);
    In.Task = C.Task;
    std::string Message;
    EXPECT_EQ(CheckScheduleInput(List, C.Replace, In, Message), C.Result);
    EXPECT_EQ(Message, C.Message);
  }
}
