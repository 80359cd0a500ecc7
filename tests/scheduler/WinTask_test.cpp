/*
 * Checks the task definition in memory, without a store or a service manager. TTriggerData and
 * Settings hold raw values such as ISO texts and bit masks, while TWinTaskTrigger and TWinTask
 * convert and guard them. Since a setter drops a bad value without a word, tests write first and
 * then read back. The XML tests send a definition through GetXmlText and SetXmlText and compare
 * what returns.
 */
#include "scheduler/WinTask.h"

#include <gtest/gtest.h>

namespace {

// Fills the raw data directly and so passes by the guards of the setters, which lets a test use
// type numbers with no meaning, such as 12. An empty Start stands for a trigger without a start
// time.
TTriggerData Trigger(int Type, const char* Start = "2024-01-15T06:30:00") {
  TTriggerData t;
  t.Type = Type;
  t.StartBoundary = Start;
  return t;
}

TEST(TriggerString, OneLinePerKind) {
  struct Case {
    TTriggerData data;
    const char* text;
  };
  // 0x22 has bits 1 and 5 set, Monday and Friday. The variants below are copies that differ in one
  // field, so a changed text points to that field.
  TTriggerData weekly = Trigger(3);
  weekly.DaysOfWeek = 0x22;
  TTriggerData weekly2 = weekly;
  weekly2.WeeksInterval = 2;
  TTriggerData daily3 = Trigger(2);
  daily3.DaysInterval = 3;
  daily3.Interval = "PT2H";
  daily3.Duration = "P1D";
  TTriggerData daily1 = daily3;
  daily1.DaysInterval = 1;  // the repetition is not shown for every day
  TTriggerData monthly = Trigger(4);
  // The mask holds day 1 and the flag adds the last day; the text shows them as one list, "1,
  // Last".
  monthly.DaysOfMonth = 1;
  monthly.RunOnLastDayOfMonth = true;
  monthly.MonthsOfYear = 0x801;
  TTriggerData dow = Trigger(5);
  dow.WeeksOfMonth = 1;
  dow.RunOnLastWeekOfMonth = true;
  dow.DaysOfWeek = 2;
  dow.MonthsOfYear = 1;
  TTriggerData logonUser = Trigger(9);
  logonUser.UserId = "anna";
  // "A duration of every day" is the expected wording: P1D reads like an interval of 86400
  // seconds. A trigger without a start loses the whole "starting at" part.
  const Case cases[] = {
      {weekly, "At 06:30 every Monday, Friday of every week, starting 2024-01-15"},
      {weekly2, "At 06:30 every Monday, Friday of every 2 weeks, starting 2024-01-15"},
      {daily3, "At 06:30 every 3 days - After triggered, repeat every 2 hours for a duration of every day"},
      {daily1, "At 06:30 every day"},
      {monthly, "At 06:30 on 1, Last of January, December, starting 2024-01-15"},
      {dow, "Runs on the First, Last Monday, each January starting 2024-01-15"},
      {Trigger(1), "At 06:30 on 2024-01-15"},
      {Trigger(0), "On an event, starting at 06:30 on 2024-01-15"},
      {Trigger(0, ""), "On an event"},
      {Trigger(8), "At system startup, starting at 06:30 on 2024-01-15"},
      {Trigger(9, ""), "At login of any user"},
      {logonUser, "At login of anna, starting at 06:30 on 2024-01-15"},
      {Trigger(6), "When computer is idle"},
      {Trigger(7), "When task is created or modified"},
      {Trigger(11), "Unknown"},
      {Trigger(12), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(TWinTaskTrigger(c.data).TriggerString(), c.text);
}

TEST(TriggerValues, OutOfRangeAndForeignKindWritesAreIgnored) {
  TWinTaskTrigger weekly(Trigger(3));
  // Seven days make a mask from 1 to 127, so 0 and 128 leave the 5 in place. An interval of days
  // belongs to daily triggers and reads 0 on a weekly one, even after a write.
  weekly.SetDaysOfWeek(5);
  weekly.SetDaysOfWeek(0);
  weekly.SetDaysOfWeek(128);
  EXPECT_EQ(weekly.DaysOfWeek(), 5);
  weekly.SetDaysInterval(4);
  EXPECT_EQ(weekly.DaysInterval(), 0);
  // An interval of zero weeks would never come round; it is ignored and the default 1 stays.
  weekly.SetWeeksInterval(0);
  EXPECT_EQ(weekly.WeeksInterval(), 1);

  TWinTaskTrigger monthly(Trigger(4));
  // 4096 is bit 12, one past December at bit 11.
  monthly.SetMonthsOfYear(4096);
  EXPECT_EQ(monthly.MonthsOfYear(), 0);
  monthly.SetDaysOfMonth(static_cast<int32_t>(0x80000001u));  // negative: not written
  EXPECT_EQ(monthly.DaysOfMonth(), 0u);
  monthly.SetRunOnLastDayOfMonth(true);
  // The last day is kept as a flag of its own and appears as bit 31 when the mask is read,
  // although no day was accepted.
  EXPECT_EQ(monthly.DaysOfMonth(), 0x80000000u);

  TWinTaskTrigger dow(Trigger(5));
  dow.SetWeeksOfMonth(1);
  dow.SetWeeksOfMonth(32);
  dow.SetRunOnLastWeekOfMonth(true);
  // 32 is refused and does not disturb the 1 before it; the flag then adds 16, which makes 17.
  EXPECT_EQ(dow.WeeksOfMonth(), 17);

  TWinTaskTrigger daily(Trigger(2));
  // 65535 does not fit a signed 16-bit number and turns into -1, which is refused, so the default
  // of 1 remains.
  daily.SetDaysInterval(0x10000 - 1);  // -1 as 16 bits
  EXPECT_EQ(daily.DaysInterval(), 1);
  // A daily trigger takes no delay, so the value reads back as 0.
  daily.SetDelay(60);
  EXPECT_EQ(daily.Delay(), 0u);
  // Time zero means no end and must not be written as a date.
  daily.SetEndTime(0);
  EXPECT_EQ(daily.Data().EndBoundary, "");
}

// The last week lives both in bit 16 of the mask and in a flag, and the two must agree in the
// getters, the text and the XML. The row {17, 2} shows that a later write replaces the whole mask:
// without bit 16 the flag is cleared as well.
TEST(TriggerValues, TheLastWeekBitReachesTheFileAndTheTimer) {
  struct Case {
    std::vector<int> writes;  // SetWeeksOfMonth in this order
    uint16_t mask;
    bool last;
    const char* weeks;  // the <Weeks> of the written file
  } cases[] = {
      {{16}, 16, true, "<Week>Last</Week>"},
      {{17}, 17, true, "<Week>1</Week><Week>Last</Week>"},
      {{17, 2}, 2, false, "<Week>2</Week>"},
  };
  for (const Case& c : cases) {
    TWinTask task;
    task.NewAction(taExec).SetPath("/usr/bin/zembra");
    TWinTaskTrigger& t = task.NewTrigger(ttMonthlyDow);
    t.SetStartTime(IsoToDateTime("2024-01-15T06:30:00"));
    t.SetDaysOfWeek(1);
    for (int value : c.writes) t.SetWeeksOfMonth(value);
    EXPECT_EQ(t.WeeksOfMonth(), c.mask) << c.weeks;
    EXPECT_EQ(t.RunOnLastWeekOfMonth(), c.last) << c.weeks;
    EXPECT_EQ(t.TriggerString().find("Last") != std::string::npos, c.last) << c.weeks;
    std::string xml = task.GetXmlText();
    // Blanks and line breaks are taken out, so the check holds for any indentation. Including both
    // Weeks tags in the search makes an extra or missing week fail.
    std::string compact;
    for (char ch : xml) {
      if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') compact += ch;
    }
    EXPECT_NE(compact.find(std::string("<Weeks>") + c.weeks + "</Weeks>"), std::string::npos) << xml;
    TWinTask back;
    std::string error;
    ASSERT_TRUE(back.SetXmlText(xml, error)) << error;
    // Reading the file has to join the Last entry with the numbered weeks into the same mask
    // again.
    EXPECT_EQ(back.Triggers(0).WeeksOfMonth(), c.mask);
  }
}

TEST(TriggerValues, AStoredZoneIsKeptOnWrite) {
  TWinTaskTrigger zoned(Trigger(1, "2024-01-15T06:30:00+01:00"));
  TWinTaskTrigger plain(Trigger(1));
  EXPECT_TRUE(zoned.UseTimeZone);
  EXPECT_FALSE(plain.UseTimeZone);
  SetUtcOffsetForTest(2 * 3600);
  // The clock time stays at 06:30 and just the zone is renewed, from +01:00 to the offset now in
  // force. A start without a zone does not gain one.
  zoned.SetStartTime(zoned.StartTime());
  plain.SetStartTime(plain.StartTime());
  SetUtcOffsetForTest(INT32_MIN);
  EXPECT_EQ(zoned.Data().StartBoundary, "2024-01-15T06:30:00+02:00");
  EXPECT_EQ(plain.Data().StartBoundary, "2024-01-15T06:30:00");
}

TEST(TaskDefinition, SettingsConversions) {
  TWinTask task;
  EXPECT_EQ(task.ActionCount(), 0);
  EXPECT_EQ(task.TriggerCount(), 0);
  EXPECT_EQ(task.SelectedAction(), -1);
  EXPECT_EQ(task.Compatibility(), CurrentCompatibility());
  // Empty and zero are different answers: -1 hours is stored as an empty text and means no
  // deletion, 0 is stored as PT0S. Mixing them up would turn "keep" into "delete at once".
  task.SetDeleteExpiredTaskAfter(-1);
  EXPECT_EQ(task.Settings.DeleteExpiredTaskAfter, "");
  EXPECT_EQ(task.DeleteExpiredTaskAfter(), -1);
  task.SetDeleteExpiredTaskAfter(0);
  EXPECT_EQ(task.Settings.DeleteExpiredTaskAfter, "PT0S");
  EXPECT_EQ(task.DeleteExpiredTaskAfter(), 0);
  // Hours are stored as whole days where they fit, so 48 gives P2D.
  task.SetDeleteExpiredTaskAfter(48);
  EXPECT_EQ(task.Settings.DeleteExpiredTaskAfter, "P2D");
  EXPECT_EQ(task.DeleteExpiredTaskAfter(), 48);
  task.SetExecutionTimeLimitHours(72);
  EXPECT_EQ(task.Settings.ExecutionTimeLimit, "P3D");
  // A file from elsewhere may spell three days as PT72H; reading must give the same 72 hours as
  // P3D.
  task.Settings.ExecutionTimeLimit = "PT72H";
  EXPECT_EQ(task.ExecutionTimeLimitHours(), 72u);
  // Reading maps a stored number to a named class, and writing stores one number for the class,
  // here 3 for tpHigher.
  task.Settings.Priority = 6;
  EXPECT_EQ(task.Priority(), tpNormal);
  task.SetPriority(tpHigher);
  EXPECT_EQ(task.Settings.Priority, 3);
  task.Settings.Compatibility = 6;
  EXPECT_EQ(task.Compatibility(), tcWin10);
  EXPECT_FALSE(task.Principal.HighestRunLevel);
}

TEST(TaskDefinition, ActionsAndTheSuitesProgram) {
  TWinTask task;
  // The quotes are needed for the space in the folder and come off when the path is read.
  // IndexOfApp then looks at the bare program name without regard to case.
  task.NewAction(taExec).SetPath("\"/usr/bin/Zembra Tools/zembra\"");
  task.NewAction(taExec).SetPath("/usr/bin/other");
  EXPECT_EQ(task.IndexOfApp("ZEMBRA"), 0);
  EXPECT_EQ(task.Actions(0).GetPath(), "/usr/bin/Zembra Tools/zembra");
  EXPECT_EQ(task.IndexOfApp(""), -1);
  EXPECT_EQ(task.SelectedAction(), -1);
  // An index out of range counts as success and removes nothing, so the result does not tell
  // whether an action was deleted.
  EXPECT_TRUE(task.DeleteAction(5));
  EXPECT_EQ(task.ActionCount(), 2);
  EXPECT_TRUE(task.DeleteAction(0));
  ASSERT_EQ(task.ActionCount(), 1);
  EXPECT_EQ(task.Actions(0).GetPath(), "/usr/bin/other");
  // One action is left, so a search from index 1 starts behind the end and finds none.
  EXPECT_EQ(task.IndexOfNextExecAction(1), -1);
  // Inside quotes a doubled quote stands for a single one.
  EXPECT_EQ(DequotePath("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(DequotePath("plain"), "plain");
  TWinTaskAction mail = task.NewAction(taMail);
  // Only a program action has a path; asking another kind is a programming error and throws.
  EXPECT_THROW(mail.GetPath(), std::logic_error);
}

TEST(TaskDefinition, XmlRoundTripKeepsEveryKind) {
  TWinTask task;
  task.Registration.Author = "anna";
  task.Registration.Description = "Backup <home> & more";
  // Day 36526 is 2000-01-01 and the half is noon, so the date has a time part to keep.
  task.SetDate(36526.5);
  task.UserData = "Zembra";
  task.Principal.UserId = "anna";
  task.SetDeleteExpiredTaskAfter(0);
  task.Settings.WakeToRun = true;
  TWinTaskAction& action = task.NewAction(taExec);
  action.SetPath("/usr/bin/zembra");
  action.SetArguments("\"my task.zvt\" /force");
  action.SetWorkingDirectory("/home/anna");
  // Each kind gets all the schedule fields, also those it has no use for, so the writer has to
  // pick the ones that fit. The masks have several bits each, such as 0x41 for Sunday and Saturday
  // or 0x10001 for days 1 and 17.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
    TTriggerData t = Trigger(type);
    t.DaysOfWeek = 0x41;
    t.DaysInterval = 2;
    t.WeeksInterval = 3;
    t.DaysOfMonth = 0x10001;
    t.RunOnLastDayOfMonth = true;
    t.MonthsOfYear = 0x0F0;
    t.WeeksOfMonth = 6;
    t.RunOnLastWeekOfMonth = true;
    t.Interval = "PT15M";
    t.Duration = "PT2H";
    t.EndBoundary = "2025-01-01T00:00:00";
    t.UserId = type == 9 ? "anna" : "";
    t.Subscription = type == 0 ? "<QueryList/>" : "";
    task.AddTrigger(t);
  }
  const std::string xml = task.GetXmlText();
  TWinTask back;
  std::string error;
  ASSERT_TRUE(back.SetXmlText(xml, error)) << error;
  // Equal text after a second writing shows that reading loses nothing that was written. A field
  // the writer left out would not be noticed, so triggers and single fields are compared directly
  // as well.
  EXPECT_EQ(back.GetXmlText(), xml);
  ASSERT_EQ(back.TriggerCount(), task.TriggerCount());
  for (int i = 0; i < task.TriggerCount(); ++i) {
    EXPECT_EQ(back.Triggers(i).TriggerString(), task.Triggers(i).TriggerString()) << i;
    EXPECT_EQ(back.Triggers(i).TriggerType(), task.Triggers(i).TriggerType()) << i;
  }
  // The angle brackets and the ampersand must be escaped in the XML and come back unchanged.
  EXPECT_EQ(back.Registration.Description, "Backup <home> & more");
  EXPECT_EQ(back.Actions(0).GetArguments(), "\"my task.zvt\" /force");
  EXPECT_EQ(back.DeleteExpiredTaskAfter(), 0);
}

TEST(TaskDefinition, MailMessageAndHandlerActionsAreWrittenBack) {
  // A task file made elsewhere keeps its other actions when saved here,
  // although only its program runs.
  const std::string xml =
      "<Task><Actions Context=\"Author\">"
      "<SendEmail id=\"m\"><Server>127.0.0.1</Server><To>anna@example.org</To>"
      "<HeaderFields><HeaderField><Name>X-A</Name><Value>1</Value></HeaderField></HeaderFields>"
      "<Body>Backup &amp; more</Body></SendEmail>"
      "<Exec><Command>/bin/true</Command></Exec>"
      "<ShowMessage><Title>Done</Title><Body>All saved</Body></ShowMessage>"
      "<ComHandler><ClassId>{0}</ClassId><Data>x</Data></ComHandler>"
      "</Actions></Task>";
  TWinTask task;
  std::string error;
  ASSERT_TRUE(task.SetXmlText(xml, error)) << error;
  // All four actions keep their places, so the program stays at index 1 between the foreign ones.
  ASSERT_EQ(task.ActionCount(), 4);
  EXPECT_EQ(task.Actions(0).ActionType(), taMail);
  EXPECT_EQ(task.Actions(2).ActionType(), taMessage);
  EXPECT_EQ(task.Actions(3).ActionType(), taCom);
  const std::string written = task.GetXmlText();
  // The parts include an attribute, an escaped ampersand and a value nested two levels deep, since
  // the kinds that are not run must keep their inner elements too.
  for (const char* part : {"<SendEmail id=\"m\">", "<To>anna@example.org</To>", "<Value>1</Value>",
                           "<Body>Backup &amp; more</Body>", "<ShowMessage>", "<Title>Done</Title>",
                           "<ComHandler>", "<ClassId>{0}</ClassId>"}) {
    EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
  }
  TWinTask back;
  ASSERT_TRUE(back.SetXmlText(written, error)) << error;
  EXPECT_EQ(back.GetXmlText(), written);
  EXPECT_EQ(back.Actions(1).GetPath(), "/bin/true");
  // A new mail action is written as an empty one of its kind.
  back.NewAction(taMail);
  // The first and the last match differ when there are two such elements: the one read from the
  // text and the new one.
  EXPECT_NE(back.GetXmlText().find("<SendEmail"), back.GetXmlText().rfind("<SendEmail"));
}

TEST(TaskDefinition, BadXmlLeavesTheDefinition) {
  TWinTask task;
  task.UserData = "keep";
  std::string error;
  // Data is never closed, so the parser fails and the message tells the line.
  EXPECT_FALSE(task.SetXmlText("<Task><Data>x</Task>", error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  // Well-formed XML with a different root element is refused too. After both failures the old
  // UserData is still there, so a caller can go on with the definition it had.
  EXPECT_FALSE(task.SetXmlText("<Other/>", error));
  EXPECT_EQ(task.UserData, "keep");
}

}  // namespace
