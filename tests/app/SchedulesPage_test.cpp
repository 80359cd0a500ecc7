// The logic of the page of backup schedules: what a chosen start mode and
// the slot editor put into a slot, the list rows and the copied list, and
// the log mode of a slot's task.
#include "app/logic/SchedulesPage.h"
#include "app/logic/AutoBackups.h"

#include <gtest/gtest.h>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/ProgramInfo.h"
#include "support/TestSupport.h"

namespace {

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. It also runs
// before any test, when kNow is initialized.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0) {
  TDateTime V = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, 0, V));
  return V;
}

// A TDateTime counts in days, so a second is 1/86400. This small offset puts a planned start just
// after midnight.
constexpr TDateTime kTenthSecond = 0.1 / 86400;
// Weekday masks hold one bit per day from Monday at bit 0, so Wednesday is bit 2 and all seven
// days make 0x7F.
constexpr uint32_t kMonday = 0x01;
constexpr uint32_t kWednesday = 0x04;
constexpr uint32_t kAllDays = 0x7F;

// Wednesday, 2024-03-06, 14:23:40.
const TDateTime kNow = At(2024, 3, 6, 14, 23, 40);

TEST(SchedulesPage, AChosenStartModeBeginsWithItsDefaultsAndPlansTheNextStart) {
  // Where no picker is shown the Picker value is a filler that is not compared. The start of
  // weekly modes is found from Wednesday 6 March: the next Monday is the 11th. At logoff 8:00 has
  // passed today, so the 7th is planned.
  struct TCase {
    TAutoStart Mode;
    TDateTime Picker;  // the time of day the picker shows afterwards
    uint32_t WeekDay;
    TInteraction AutoEnd;
    bool RunIfMissed;  // in the editor afterwards
    TDateTime NextTime;
  } Cases[] = {
      // Today's minute has begun: tomorrow at that minute.
      {asDailyAt, (14 * 60 + 23) / 1440.0, kAllDays, iaDelay, true, At(2024, 3, 7, 14, 23)},
      {asLogoff, 8.0 / 24, kMonday, iaDelay, false, At(2024, 3, 7, 8, 0)},
      // The first logon of next Monday.
      {asWeekly, 0, kMonday, iaPrompt, true, At(2024, 3, 11) + kTenthSecond},
      {asWeekDay, 0, kMonday, iaDelay, true, At(2024, 3, 11) + kTenthSecond},
      {asByRequest, 0, kAllDays, iaPrompt, false, At(2024, 3, 6) + kTenthSecond},
      {asLogon, 0, kMonday, iaPrompt, false, At(2024, 3, 6) + kTenthSecond},
      {asNone, 0, kMonday, iaPrompt, false, At(2024, 3, 6) + kTenthSecond},
  };
  for (const TCase& C : Cases) {
    // The editor starts with values that the defaults must replace: the weekday 0x10 appears in no
    // expected row. The asLogon row chooses the mode the editor already has, so the defaults apply
    // even without a real change.
    TAutoTask Slot("/t/daily.buj");
    TSlotEditor Editor;
    Editor.TaskName = "daily";
    Editor.AutoMode = asLogon;
    Editor.WeekDay = 0x10;
    Editor.RunIfMissed = false;
    ChangeAutoStartMode(Slot, Editor, C.Mode, kNow);
    EXPECT_EQ(Slot.BuProcess, C.Mode) << int(C.Mode);
    EXPECT_EQ(Editor.AutoMode, C.Mode);
    // Only modes that show the picker give it a time worth comparing.
    if (ShowsTimePicker(C.Mode)) { EXPECT_NEAR(Editor.PickerTime, C.Picker, 1e-9) << int(C.Mode); }
    EXPECT_EQ(Editor.WeekDay, C.WeekDay) << int(C.Mode);
    EXPECT_EQ(Editor.AutoEnd, C.AutoEnd) << int(C.Mode);
    EXPECT_EQ(Editor.RunIfMissed, C.RunIfMissed) << int(C.Mode);
    // The tolerance of 1e-7 days is about 9 milliseconds, fine enough to notice a missing tenth of
    // a second.
    EXPECT_NEAR(Slot.NextTime, C.NextTime, 1e-7) << int(C.Mode);
    // The editor gets its weekdays in every mode, but the slot is compared only where the mode
    // shows them.
    if (ShowsWeekdays(C.Mode)) { EXPECT_EQ(Slot.WeekDay, C.WeekDay) << int(C.Mode); }
  }
}

TEST(SchedulesPage, TheEditorFieldsFollowTheStartMode) {
  // The three fields do not go together: asLogoff has a time but no weekdays, asByRequest has
  // weekdays but no catching up on missed runs, and only asDailyAt shows all three. The mode tests
  // rely on these same functions.
  struct TCase {
    TAutoStart Mode;
    bool Picker, Weekdays, RunIfMissed;
  } Cases[] = {
      {asNone, false, false, false},     {asLogon, false, false, false},
      {asDaily, false, false, false},    {asDailyAt, true, true, true},
      {asLogoff, true, false, false},    {asWeekly, false, true, true},
      {asWeekDay, false, true, true},    {asByRequest, false, true, false},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ShowsTimePicker(C.Mode), C.Picker) << int(C.Mode);
    EXPECT_EQ(ShowsWeekdays(C.Mode), C.Weekdays) << int(C.Mode);
    EXPECT_EQ(ShowsRunIfMissed(C.Mode), C.RunIfMissed) << int(C.Mode);
  }
}

TEST(SchedulesPage, StoringTheEditorKeepsOrPlansTheNextStartByMode) {
  // A time that no planning rule in the table would produce from kNow, so finding it afterwards
  // proves that the slot's start was left alone.
  const TDateTime Kept = At(2024, 3, 20, 9, 0);
  struct TCase {
    const char* Name;
    TAutoStart Before;  // the slot's mode before
    // The previous weekdays count as well as the previous mode: asWeekDay stays asWeekDay in one
    // row, but going from Monday to Wednesday makes it newly chosen and plans a new start.
    uint32_t WeekDayBefore;
    TAutoStart Mode;
    uint32_t WeekDay;
    TDateTime Picker;
    // At 14:23:40 a picker time of 9:30 is past and moves to tomorrow, while 20:00 still fits
    // today. For a Wednesday chosen on a Wednesday, counting from tomorrow gives the 13th and
    // counting from today gives the 6th, both with the current time of day.
    TDateTime NextTime;
    bool RunIfMissed;
  } Cases[] = {
      {"at logon: the picker's time tomorrow", asLogon, kMonday, asLogon, kMonday, 9.5 / 24,
       At(2024, 3, 7, 9, 30), false},
      {"at logon: still today", asLogon, kMonday, asLogon, kMonday, 20.0 / 24,
       At(2024, 3, 6, 20, 0), false},
      {"no time in the picker: tomorrow noon", asNone, kMonday, asDaily, kMonday, -1,
       At(2024, 3, 7, 12, 0), false},
      {"first logon, newly chosen: from tomorrow", asLogon, kMonday, asWeekly, kWednesday, 0,
       At(2024, 3, 13, 14, 23, 40), true},
      {"first logon, unchanged: kept", asWeekly, kMonday, asWeekly, kMonday, 0, Kept, true},
      {"first logoff, newly chosen: from today", asWeekDay, kMonday, asWeekDay, kWednesday, 0,
       At(2024, 3, 6, 14, 23, 40), true},
      {"daily at a time: what the picker planned", asLogon, kMonday, asDailyAt, kAllDays, 0, Kept,
       true},
      {"by request: never missed", asLogon, kMonday, asByRequest, kAllDays, 0, Kept, false},
  };
  // Every case stores the same name, end behaviour and priority, as these are taken over from the
  // editor in any of these modes.
  for (const TCase& C : Cases) {
    TAutoTask Slot("/t/a.buj");
    Slot.BuProcess = C.Before;
    Slot.WeekDay = C.WeekDayBefore;
    Slot.NextTime = Kept;
    TSlotEditor Editor;
    Editor.TaskName = "renamed";
    Editor.AutoMode = C.Mode;
    Editor.WeekDay = C.WeekDay;
    // Set in every case, yet the slot keeps it only for asWeekly, asWeekDay and asDailyAt, the
    // modes whose editor shows this field.
    Editor.RunIfMissed = true;
    Editor.PickerTime = C.Picker;
    Editor.AutoEnd = iaQuietError;
    Editor.ThPr = tpLowest;
    StoreAutoTask(Slot, Editor, kNow);
    EXPECT_EQ(Slot.TaskName, "renamed") << C.Name;
    EXPECT_EQ(Slot.BuProcess, C.Mode) << C.Name;
    EXPECT_NEAR(Slot.NextTime, C.NextTime, 1e-7) << C.Name;
    EXPECT_EQ(Slot.RunIfMissed, C.RunIfMissed) << C.Name;
    EXPECT_EQ(Slot.AutoEnd, iaQuietError) << C.Name;
    EXPECT_EQ(Slot.ThPr, tpLowest) << C.Name;
  }
}

TEST(SchedulesPage, QuestionsBeforeTheStartModeChanges) {
  // An empty question means that the change goes ahead without asking. Forced suppresses even the
  // question about switching off, as the first and last rows show with the same modes.
  struct TCase {
    TAutoStart Current, Chosen;
    bool Forced;
    const char* Question;
  } Cases[] = {
      {asLogon, asNone, false, "Do you really want to disable this automatic backup (daily)?"},
      {asLogon, asDailyAt, false, "Do you really want to change this automatic backup (daily)?"},
      {asNone, asDailyAt, false, ""},  // switching on asks nothing
      {asLogon, asLogon, false, ""},
      {asLogon, asNone, true, ""},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(StartModeQuestion(C.Current, C.Chosen, C.Forced, "daily"), C.Question)
        << int(C.Current) << "->" << int(C.Chosen);
  }
}

TEST(SchedulesPage, ListItemsStandForSlotValues) {
  // iaNone has no list item of its own and shows as item 1, the one of iaDelay. Reading the item
  // back therefore gives iaDelay and not iaNone.
  struct TEnd {
    TInteraction Value;
    int Item;
  } Ends[] = {{iaPrompt, 0}, {iaDelay, 1}, {iaQuiet, 2}, {iaErrorPrompt, 3}, {iaQuietError, 4},
              {iaNone, 1}};
  for (const TEnd& E : Ends) EXPECT_EQ(AutoEndItem(E.Value), E.Item) << int(E.Value);
  // The round trip is checked from the item side, because several values share an item and would
  // not survive it the other way.
  for (int Item = 0; Item <= 4; ++Item) EXPECT_EQ(AutoEndItem(AutoEndOfItem(Item)), Item);
  // An item beyond the list falls back to a default instead of failing: iaDelay here, and tpNormal
  // for the priority item -1 below.
  EXPECT_EQ(AutoEndOfItem(9), iaDelay);

  struct TPriority {
    TThreadPriority Value;
    int Item;
  } Priorities[] = {{tpNormal, 0}, {tpLowest, 1}, {tpLower, 2}, {tpHigher, 3}, {tpIdle, 0},
                    {tpTimeCritical, 0}};
  for (const TPriority& P : Priorities) EXPECT_EQ(PriorityItem(P.Value), P.Item) << int(P.Value);
  for (int Item = 0; Item <= 3; ++Item) EXPECT_EQ(PriorityItem(PriorityOfItem(Item)), Item);
  EXPECT_EQ(PriorityOfItem(-1), tpNormal);
}

TEST(SchedulesPage, RowsOfTheScheduleList) {
  // With no slot in use the list still has one row, a placeholder whose Data of 0 maps to slot -1,
  // so choosing it selects no slot.
  std::vector<TAutoTask> Slots(16, TAutoTask(""));
  std::vector<TScheduleRow> Rows = ScheduleRows(Slots, kNow);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Text, "No automatic backups configured");
  EXPECT_EQ(Rows[0].Data, 0);
  EXPECT_EQ(ScheduleRowSlot(Rows[0].Data), -1);

  // Slots 0 and 2 are in use and 1 is skipped, so that a row's number can be told from its
  // position in the list.
  Slots[0] = TAutoTask("/t/a.buj");
  Slots[0].BuProcess = asLogon;
  Slots[0].ErrStatus = 4;
  Slots[0].SchedProps.StepMode = 1;
  Slots[0].SchedProps.NumZyk = 7;
  Slots[2] = TAutoTask("/t/c.buj");
  Slots[2].SchedProps.StepMode = 1;  // switched off: its schedule is not shown
  Rows = ScheduleRows(Slots, kNow);
  // Each used slot takes two rows, first its task and then its schedule, which makes four for two
  // slots.
  ASSERT_EQ(Rows.size(), 4u);
  EXPECT_EQ(Rows[0].Caption, OrdinalText(1));
  EXPECT_EQ(Rows[0].Text, "Backup task: a");
  EXPECT_EQ(Rows[0].Data, 1);
  EXPECT_EQ(Rows[1].Caption, "");
  EXPECT_EQ(Rows[1].Text, Slots[0].GetScheduleDesc(kNow));
  EXPECT_EQ(Rows[1].Detail, " (" + Slots[0].GetAltSchedDesc() + ")");
  // The low seven bits hold the slot index plus one, the higher bits are flags. Here 385 % 128 is
  // 1, hence slot 0. The schedule row of the switched off slot 2 carries neither flag.
  EXPECT_EQ(Rows[1].Data, 1 + 128 + 256);
  EXPECT_EQ(Rows[3].Text, "Deactivated");
  EXPECT_EQ(Rows[3].Detail, "");
  EXPECT_EQ(Rows[3].Data, 3);
  // Both rows of a slot must lead back to it with the flags stripped, so a click on either one
  // finds the same slot.
  for (const TScheduleRow& Row : Rows) EXPECT_EQ(ScheduleRowSlot(Row.Data), Row.Data % 128 - 1);
}

TEST(SchedulesPage, TheCopiedListOfSchedules) {
  const std::string Title = ProgramVersionText(3) + " - Automatic backups";
  // The line of equal signs is as long as the title, which contains the program version, so its
  // length is computed here and not written out.
  const std::string Head = Title + "\r\n" + std::string(Title.size(), '=') + "\r\n" +
                           "     Backup task              Schedule\r\n";
  std::vector<TAutoTask> Slots(16, TAutoTask(""));
  // Nothing in use: the heads and an empty dashed line.
  EXPECT_EQ(ScheduleListText(Slots), Head);

  Slots[1] = TAutoTask("/t/daily.buj");
  Slots[1].BuProcess = asDailyAt;
  // 0x1F sets bits 0 to 4, Monday to Friday.
  Slots[1].WeekDay = 0x1F;
  Slots[1].NextTime = At(2024, 3, 6, 8, 30);
  Slots[10] = TAutoTask("/t/weekly.buj");
  Slots[10].BuProcess = asByRequest;
  Slots[10].SchedProps.StepMode = 3;
  Slots[10].SchedProps.NumZyk = 4;
  Slots[11] = TAutoTask("/t/off.buj");
  // Built with the same formatting functions and TimeFormat as the program, so the test does not
  // depend on one way of writing times or day names.
  const std::string Daily = " 2:  daily                    At " +
                            FormatDateTime(TimeFormat, Slots[1].NextTime) + " on " +
                            WeekDaysText(0x1F);
  // Step mode 3 with a count of 4 shows as "W4" in the last column. Slot numbers count from 1 and
  // are aligned to two places, so index 10 is "11:" and index 1 is " 2:".
  const std::string Weekly = "11:  weekly                   By request                         W4";
  const std::string Off = "12:  off                      Deactivated";
  // The dashes are as long as the row ending in "W4". Rows are separated by CRLF and the last one
  // has no line break after it.
  EXPECT_EQ(ScheduleListText(Slots), Head + std::string(Weekly.size(), '-') + "\r\n" + Daily +
                                         "\r\n" + Weekly + "\r\n" + Off);
}

TEST(SchedulesPage, TheLogModeOfASlotsTask) {
  zvtest::TempDir Dir;
  // The defaults come first, since they would otherwise overwrite the log mode set next.
  // ZvSettings is global, and resetting it keeps earlier tests from influencing the result.
  DefaultSettings(ZvSettings);
  ZvSettings.LogSettings.LogMode = 0x3FF;
  zvtest::WriteFileBytes(Dir / "own.buj", "[Global]\r\nLogFile=5\r\n");
  zvtest::WriteFileBytes(Dir / "plain.buj", "[Global]\r\nDestination=/b\r\n");
  // A file without a LogFile entry falls back to the program's mode, of which 0x3FF leaves 0x47. A
  // file that does not exist or an empty path gives 0 and not this fallback.
  struct TCase {
    std::string Path;
    int Mode;
  } Cases[] = {
      {Dir / "own.buj", 5},
      {Dir / "plain.buj", 0x47},  // the program's log mode, its task bits only
      {Dir / "gone.buj", 0},
      {"", 0},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ReadTaskLogMode(C.Path), C.Mode) << C.Path;
}

}  // namespace

namespace {

// The wizard's start choice goes into its slot; the settings file then holds
// the same section as for a slot written by hand, and the slot runner reads
// it back so.
TEST(SchedulesPage, TheWizardsStartChoiceFillsItsSlotAsAHandWrittenOne) {
  zvtest::TempDir Dir;
  std::vector<TAutoTask> Slots(16, TAutoTask(std::string()));
  // The slot already holds another task with an error and a last run. Both must be gone
  // afterwards, or the new task would inherit the history of the old one.
  Slots[2] = TAutoTask("/tasks/old.buj");
  Slots[2].ErrStatus = 3;
  Slots[2].LastTime = kNow - 2;
  TBackupTask Task;
  Task.NewTaskName = Dir / "daily.buj";
  Task.AutoNr = 2;
  Task.AutoMode = asDailyAt;
  // A time of day is a fraction of a day, so 21.5 / 24 is 21:30. The day mask 0x15 sets bits 0, 2
  // and 4: Monday, Wednesday and Friday.
  Task.AutoTime = 21.5 / 24;
  Task.AutoDays = 0x15;
  // The wizard's Resume ends up as RunIfMissed in the slot.
  Task.Resume = true;
  ASSERT_TRUE(SetAutoTask(Slots, Task));

  TAutoTask Hand(Dir / "daily.buj");
  Hand.BuProcess = asDailyAt;
  Hand.NextTime = 21.5 / 24;
  Hand.WeekDay = 0x15;
  Hand.RunIfMissed = true;
  // Both slots are written under the same section name into files of their own, so the bytes can
  // be compared directly. UpdateFile has to come before the reading, as it brings the section to
  // disk.
  auto Write = [&Dir](TAutoTask& Slot, const std::string& Name) {
    auto Ini = TUnicodeIniFile::CreateForWrite(Dir / Name, false);
    Slot.SaveToIni(*Ini, "AutoTask2");
    Ini->UpdateFile();
    return zvtest::ReadFileBytes(Dir / Name);
  };
  EXPECT_EQ(Write(Slots[2], "wizard.ini"), Write(Hand, "hand.ini"));

  // The braces are needed: with std::string() in their place the line would declare a function
  // named Read and not a variable.
  TAutoTask Read(std::string{});
  Read.LoadFromIni(*TUnicodeIniFile::CreateForRead(Dir / "wizard.ini"), "AutoTask2", kNow);
  EXPECT_EQ(Read.BuProcess, asDailyAt);
  EXPECT_EQ(Read.WeekDay, 0x15u);
  EXPECT_TRUE(Read.RunIfMissed);
  EXPECT_EQ(Read.ErrStatus, 0);
  EXPECT_EQ(Read.LastTime, 0);

  // No slot asked for, or one out of range: nothing changes.
  for (int Nr : {-1, 16}) {
    Task.AutoNr = Nr;
    EXPECT_FALSE(SetAutoTask(Slots, Task));
  }
  EXPECT_EQ(Slots[2].TaskPath, Dir / "daily.buj");
}

// "Add time schedule": the first slot without a name takes the task and its
// file's name; what the slot held besides stays. All taken: none.
TEST(SchedulesPage, AddingAScheduleTakesTheFirstFreeSlot) {
  std::vector<TAutoTask> Slots(kAutoTaskCount, TAutoTask(std::string()));
  Slots[0] = TAutoTask("/t/first.buj");
  // This slot has a start mode but no name. It still counts as free, because only the name
  // decides, and the mode is found unchanged after the task is added.
  Slots[1].BuProcess = asDailyAt;
  // An empty path is refused although free slots exist.
  EXPECT_EQ(AddScheduleSlot(Slots, ""), -1);
  EXPECT_EQ(AddScheduleSlot(Slots, "/t/my task.buj"), 1);
  EXPECT_EQ(Slots[1].TaskPath, "/t/my task.buj");
  EXPECT_EQ(Slots[1].TaskName, "my task");
  EXPECT_EQ(Slots[1].BuProcess, asDailyAt);
  EXPECT_EQ(Slots[0].TaskPath, "/t/first.buj");
  // Fills only the slots without a name, so the two taken before keep their tasks and no free one
  // is left.
  for (TAutoTask& Slot : Slots) {
    if (Slot.TaskName.empty()) Slot = TAutoTask("/t/other.buj");
  }
  EXPECT_EQ(AddScheduleSlot(Slots, "/t/my task.buj"), -1);
}

}  // namespace
