/*
 * Checks the texts and icon names computed for the tray. Each test passes plain values to a
 * function and compares the result with the exact string, so no state passes between tests and
 * their order does not matter.
 */
#include "app/logic/TrayTexts.h"

#include <gtest/gtest.h>

#include "core/ProgramInfo.h"
#include "core/StringUtils.h"

namespace {

TEST(TrayTexts, TheBalloonOfACommandLineRunNamesItsTasks) {
  const std::string Head = ProgramVersionText(3) + "\r\nBackup task: ";
  struct TCase {
    const char* List;
    std::string Text;
  } Cases[] = {
      {"#3", Head + "\r\n- Automatic backup 3: "},
      {"#12,#4", Head + "\r\n- Automatic backup 12: "},
      {"#", Head + "\r\n- all Automatic backups"},
      {"#0", Head + "\r\n- all Automatic backups"},
      {"/t/daily.buj,\"/t/my, tasks/weekly.buj\"",
       Head + "\r\n- /t/daily.buj\r\n- /t/my, tasks/weekly.buj"},
  };
  // Only the first number of a list is named: "#12,#4" gives task 12 alone. A bare "#" and "#0"
  // both stand for all tasks. Quotes keep the comma in "my, tasks" from splitting the path.
  for (const TCase& C : Cases) EXPECT_EQ(BuildRunBalloonText("Backup task", C.List), C.Text) << C.List;
}

TEST(TrayTexts, ALongTaskListIsCutWithFf) {
  std::string List;
  for (int I = 0; I < 10; ++I) {
    if (!List.empty()) List += ',';
    List += "/home/user/Backup tasks of the family/a rather long task name " + std::to_string(I);
  }
  const std::string Text = BuildRunBalloonText("Backup task", "\"" + List + "\"");
  // One quoted item too long for the balloon: cut before it.
  EXPECT_EQ(Text, ProgramVersionText(3) + "\r\nBackup task:  ff.");

  std::string Unquoted;
  for (int I = 0; I < 10; ++I) {
    if (!Unquoted.empty()) Unquoted += ',';
    Unquoted += "/home/user/tasks/a-rather-long-task-name-" + std::to_string(I) + ".buj";
  }
  const std::string Cut = BuildRunBalloonText("Backup task", Unquoted);
  // Ten lines of 50 characters would need 500, so the list has to be shortened, with " ff."
  // counted in the limit.
  EXPECT_LE(Utf8Length(Cut), 252u);
  EXPECT_EQ(Cut.substr(Cut.size() - 4), " ff.");
  EXPECT_NE(Cut.find("name-0.buj"), std::string::npos);
  EXPECT_EQ(Cut.find("name-9.buj"), std::string::npos);
}

TEST(TrayTexts, ProgressTipIconAndStartOptions) {
  struct TProgress {
    const char* Action;
    const char* Name;
    int Percent;
    const char* Text;
  } Progress[] = {
      {"Copying", "daily", 42, " - Copying\r\ndaily - 42%"},
      {"", "daily", 42, "\r\ndaily - 42%"},
      {"Copying", "", -1, " - Copying"},
      {"", "", 0, " - 0%"},
      // A figure measured against a total still being counted.
      {"Backup task", "docs", 200, " - Backup task\r\ndocs - 100%"},
  };
  // A percentage of -1 leaves the figure out while 0 is shown, and 200 is capped at 100.
  for (const TProgress& P : Progress) {
    EXPECT_EQ(ProgressInfoText(P.Action, P.Name, P.Percent), P.Text) << P.Text;
  }
  struct TIcon {
    int OldIcon, ErrorCount;
    const char* Name;
  } Icons[] = {{0, 0, "BIC"}, {1, 0, "BICC"}, {2, 0, "BICB"}, {7, 0, "BIC"}, {1, 2, "BICA"}};
  // An error count above zero overrides the icon number, and an unknown number such as 7 falls
  // back to "BIC".
  for (const TIcon& I : Icons) EXPECT_EQ(TrayIconName(I.OldIcon, I.ErrorCount), I.Name);
  EXPECT_EQ(StartOptionsText(1), "Startoptions: 0001");
  // The number is printed as four hexadecimal digits, so 0x52 gives 0052 and not 0082.
  EXPECT_EQ(StartOptionsText(0x52), "Startoptions: 0052");
}

}  // namespace
