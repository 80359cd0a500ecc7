// How a run meets its user by the interaction mode it was started with: who
// may be asked, who watches, and how its end state waits.
#include "tasks/backup/run/prepare/PreparedRun.h"

#include <gtest/gtest.h>

#include "tasks/backup/run/RunHost.h"

namespace {

TEST(PreparedRun, EachInteractionModeAsksAndWaitsAsItSays) {
  constexpr int AutoWait = 30;
  const struct Case {
    const char* Name;
    TInteraction Mode;
    int WaitValue;
    bool Interactive;
    bool MayAsk;
  } Cases[] = {
      {"prompt: waits for the user", iaPrompt, 0, true, true},
      {"delay: counts down, asks nothing", iaDelay, AutoWait, false, false},
      {"quiet: shows no end state, asks nothing", iaQuiet, -1, false, false},
      {"error prompt: counts down, a failure stops it", iaErrorPrompt, AutoWait + kWaitStopOnError,
       true, true},
      {"quiet error: waits only after a failure, may ask", iaQuietError, -2, false, true},
      {"none: asks nothing", iaNone, 0, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TRunInteraction Got = RunInteractionOf(C.Mode, AutoWait);
    EXPECT_EQ(Got.WaitValue, C.WaitValue);
    EXPECT_EQ(Got.Interactive, C.Interactive);
    EXPECT_EQ(Got.MayAsk, C.MayAsk);
  }
}

}  // namespace
