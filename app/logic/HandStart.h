#pragma once
// Whether a person started the run, or a timer did: a run started by hand
// shows its progress window active, a timed one without taking the focus.
#include "app/logic/CommandLine.h"

// A person started the run: from one of the program's windows ("-notray"),
// or by a command that no timer (a scheduled task's "-sched", the automatic
// slots of "-auto") and no device watch ("-startapp:zvmon") gave.
bool RunStartedByHand(const TRunSettings& Settings);
