/*
 * Checks the helpers that pack an external program's wait settings into one integer and that
 * quote, unquote and split its command line. The tests work on literal values and need no fixture.
 */
#include "tasks/backup/ExtProgSettings.h"

#include <gtest/gtest.h>

#include "tasks/backup/run/external/ProgramCommand.h"

namespace {

TEST(ExtProgSettings, WaitWordRoundTrips) {
  const TExtWait Cases[] = {
      {true, 3600, false, false, false},
      {false, 0, true, true, true},
      {true, 5, true, false, true},
  };
  for (const TExtWait& C : Cases) {
    const int Wait = BuildExtWait(C);
    const TExtWait Back = SplitExtWait(Wait);
    EXPECT_EQ(Back.Active, C.Active);
    EXPECT_EQ(Back.Timeout, C.Timeout);
    EXPECT_EQ(Back.IgnoreTimeout, C.IgnoreTimeout);
    EXPECT_EQ(Back.Elevate, C.Elevate);
    EXPECT_EQ(Back.ShowConsole, C.ShowConsole);
  }
  // An hour lies below the twelve bits of the time-out.
  EXPECT_EQ(BuildExtWait({true, 3600, false, false, false}), kExtProgActive | 3600);
}

TEST(ExtProgSettings, CommandsFromTheHistoriesAreQuotedOnlyWhenThePathHasBlanks) {
  struct Case {
    const char* Entry;
    const char* Pre;
    const char* Post;
  } const Cases[] = {
      {"/opt/my tools/run.sh", "\"/opt/my tools/run.sh\"", "\"/opt/my tools/run.sh\""},
      {"/opt/tools/run.sh -v now", "/opt/tools/run.sh -v now", "/opt/tools/run.sh -v now"},
      {"\"/opt/a b/run.sh\" x", "\"/opt/a b/run.sh\" x", "\"/opt/a b/run.sh\" x"},
      {"/usr/bin/true", "/usr/bin/true", "/usr/bin/true"},
      {"my script", "my script", "my script"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Entry);
    EXPECT_EQ(PreHistoryCommand(C.Entry), C.Pre);
    EXPECT_EQ(PostHistoryCommand(C.Entry), C.Post);
  }
}

TEST(ExtProgSettings, DequotesOnlyAWholeQuotedCommand) {
  EXPECT_EQ(DequoteWholeCommand("\"/opt/a b/run\""), "/opt/a b/run");
  // Starts and ends with a quote but holds two quoted words, so stripping the outer pair would
  // leave a broken command.
  EXPECT_EQ(DequoteWholeCommand("\"/opt/a\" \"b\""), "\"/opt/a\" \"b\"");
  EXPECT_EQ(DequoteWholeCommand("run -x"), "run -x");
  EXPECT_EQ(CommandProgram("\"/opt/a b/run\" -x"), "/opt/a b/run");
  EXPECT_EQ(PostStartFromPre("/opt/pre.sh -x"), "/opt/pre.sh");
  EXPECT_EQ(PostStartFromPre("\"/opt/a b/pre.sh\""), "/opt/a b/pre.sh");
  TExternalProg Prog{"x", 0x2000, 9};
  // The first argument ends up in the last field, so the 9 becomes 1 while text and number are
  // emptied.
  ResetExternalProg(1, Prog);
  EXPECT_EQ(Prog, (TExternalProg{"", 0, 1}));
}

}  // namespace
