/*
 * NoTray alone settles it; otherwise StartTask, or StartedBy 1 or 5, means no person.
 */
#include "app/logic/HandStart.h"

bool RunStartedByHand(const TRunSettings& Settings) {
  if (Settings.NoTray) return true;
  return !Settings.StartTask && Settings.StartedBy != 1 && Settings.StartedBy != 5;
}
