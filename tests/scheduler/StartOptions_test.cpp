/*
 * Checks that the settings of a scheduled task and of the starter can be written as command-line
 * switches and read back. GetScheduleOptions and StarterCommand build the text; SetScheduleOptions
 * and SetStarterCmdLine parse it into an options object that the caller has prepared. What that
 * object held before the call, such as its action or its list of groups, therefore counts for the
 * result too.
 */
#include "scheduler/StartOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorActions, TextsAndTheConfirmedMask) {
  EXPECT_EQ(ErrorActionText(1), "Task file not found");
  EXPECT_EQ(ErrorActionText(16), "Other errors during backup");
  EXPECT_EQ(ErrorActionText(32), "");
  // 33 is 32 + 1: bit 32 has no text, so it is dropped and 1 remains. 31 consists of the five bits
  // from 1 to 16 and stays whole.
  EXPECT_EQ(ConfirmedErrorActions(33), 1);
  EXPECT_EQ(ConfirmedErrorActions(31), 31);
  EXPECT_EQ(ErrorActionCaption("Shutdown"), "No Shutdown on these errors");
  EXPECT_EQ(ErrorActionCaption(""), "No  on these errors");
}

TEST(ScheduleOptions, WrittenInThePagesOrder) {
  struct Case {
    TScheduleOptions options;
    bool withIni;
    const char* text;
  };
  TScheduleOptions all;
  all.Hide = true;
  all.Parallel = true;
  all.Prompt = 3;
  all.Wait = 7;
  all.ActErr = 5;
  all.Priority = 2;
  all.IniFile = "/home/a b/zembra.ini";
  all.LogMode = 2;
  all.End = 4;
  TScheduleOptions restore;
  restore.Action = paRestore;
  restore.Prompt = 2;
  restore.End = 1;
  TScheduleOptions schedule;
  schedule.Action = paSchedule;
  const Case cases[] = {
      {all, true,
       " /force /startapp:scheduler /hide /parallel /prompt:error /wait:7 /erractions:5 /speed:fast "
       "\"/ini:/home/a b/zembra.ini\" /logmode:2 /end:shutdown"},
      {all, false,
       " /force /startapp:scheduler /hide /parallel /prompt:error /wait:7 /erractions:5 /speed:fast "
       "/logmode:2 /end:shutdown"},
      {restore, true, " /restore /prompt:quiet /suspend:standby"},
      {schedule, true, "  /prompt:wait"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetScheduleOptions(c.options, c.withIni), c.text);
}

TEST(ScheduleOptions, ReadBack) {
  TScheduleOptions all;
  all.Hide = true;
  all.Parallel = true;
  all.Prompt = 1;
  all.Wait = 12;
  all.ActErr = 9;
  all.Priority = 1;
  all.IniFile = "/home/a b/zembra.ini";
  all.LogMode = 3;
  all.End = 5;
  TScheduleOptions back;
  // A task file inside the folder given as the second argument loses that folder, the other one
  // keeps its full path. The comma and the space in the first name call for quotes, or the
  // comma-separated list could not be split again.
  SetScheduleOptions("\"/tasks/my, task.zvt\" /other/x.zvt" + GetScheduleOptions(all, true) + " /x:1 -sched",
                     "/tasks", back);
  EXPECT_EQ(GetScheduleOptions(back, true), GetScheduleOptions(all, true));
  EXPECT_EQ(back.Tasks, "\"my, task.zvt\",/other/x.zvt");
  EXPECT_EQ(back.UserOptions, "/x:1");
}

TEST(ScheduleOptions, SwitchEdgeCases) {
  struct Case {
    const char* args;
    TZvAction start;
    int prompt, end;
    bool hide;
    TZvAction action;
    const char* user;
  } cases[] = {
      {"/", paBackup, 2, 0, false, paBackup, ""},             // a lone switch is "quiet"
      {"-HID", paBackup, 0, 0, true, paBackup, ""},          // hyphen and abbreviation
      {"/hide:1", paBackup, 0, 0, false, paBackup, "/hide:1"},  // not the keyword
      {"/prompt:", paBackup, 0, 0, false, paBackup, ""},     // empty value: the first tested
      {"/end:poweroff", paBackup, 0, 4, false, paBackup, ""},
      {"/force", paZvMailBackup, 0, 0, false, paZvMailBackup, "/force"},
      {"/force", paRestore, 0, 0, false, paBackup, ""},
      {"/startapp:scheduler /clean", paBackup, 0, 0, false, paCleanup, ""},
  };
  for (const Case& c : cases) {
    TScheduleOptions o;
    // Action is input as well as result: /force turns paRestore into paBackup, but leaves
    // paZvMailBackup alone and lands in UserOptions there.
    o.Action = c.start;
    // Zero is set first, so the 2 of the first case can come from the switch alone.
    o.Prompt = 0;
    SetScheduleOptions(c.args, "", o);
    EXPECT_EQ(o.Prompt, c.prompt) << c.args;
    EXPECT_EQ(o.End, c.end) << c.args;
    EXPECT_EQ(o.Hide, c.hide) << c.args;
    EXPECT_EQ(o.Action, c.action) << c.args;
    EXPECT_EQ(o.UserOptions, c.user) << c.args;
  }
  // Reading takes poweroff as End 4, and writing 4 gives shutdown, so the spelling changes on the
  // way.
  TScheduleOptions o;
  SetScheduleOptions("/end:poweroff", "", o);
  EXPECT_NE(GetScheduleOptions(o, false).find("/end:shutdown"), std::string::npos);
}

TEST(StarterOptions, WriteAndRead) {
  TStarterOptions o;
  o.Groups = {"Daily", "My docs", "Other"};
  o.Selected = {true, true, false};
  o.WriteLog = true;
  // These numbers run one above those of TScheduleOptions::End: shutdown is 5 here and 4 there,
  // standby 2 here and 1 there.
  o.Action = 5;
  o.Term = true;
  EXPECT_EQ(StarterCommand(o), "Daily \"My docs\" /force /logmode:1 /end:shutdown /term");
  o.Action = 2;  // no end action: no "term"
  EXPECT_EQ(GetStarterCmdLine(o), "/force /logmode:1 /suspend:standby");

  TStarterOptions back;
  back.Groups = o.Groups;
  back.ShowLock = false;
  // Group names match without regard to case, and Missing, which is not among the groups, selects
  // nothing.
  SetStarterCmdLine("daily Missing /force /lockscreen /end:poweroff /erractions:3 \"/ini:/a b.ini\" /logmode:0",
                    back);
  EXPECT_EQ(back.Selected, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(back.LockScreen);  // hidden box
  EXPECT_EQ(back.Action, 5);
  EXPECT_EQ(back.ActErr, 3);
  EXPECT_EQ(back.IniPath, "/a b.ini");
  EXPECT_FALSE(back.WriteLog);
  TStarterOptions lone;
  SetStarterCmdLine("/", lone);
  EXPECT_EQ(lone.Action, 1);
}

}  // namespace
