/*
 * Maps an interaction mode to a run's wait value and its two question flags; a value outside the
 * switch gets the struct's defaults: 0, false, false.
 */
#include "tasks/backup/run/prepare/PreparedRun.h"

#include "tasks/backup/run/RunHost.h"

TRunInteraction RunInteractionOf(TInteraction Mode, int AutoWait) {
  switch (Mode) {
    case iaPrompt:
      return {0, true, true};
    case iaDelay:
      return {AutoWait, false, false};
    case iaQuiet:
      return {-1, false, false};
    case iaErrorPrompt:
      return {AutoWait + kWaitStopOnError, true, true};
    case iaQuietError:
      return {-2, false, true};
    case iaNone:
      return {0, false, false};
  }
  return {};
}
