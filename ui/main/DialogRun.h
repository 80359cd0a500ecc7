#pragma once
// The main program's runs that may show dialogs. The dialogs and the
// libraries of the user interface come as a module of their own, loaded
// only by such a run: loading them takes longer than a whole run of an
// unchanged backup, which a run from a timer, a script or a terminal must
// not pay for. The module finds the program's logic in the program itself
// (it brings no copy of its own, with state of its own).
#include <functional>

#include "app/logic/CommandLine.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/RunControl.h"

// The module's file: beside the program, or installed in the program's own
// folder of the library directory.
inline constexpr const char kDialogModuleName[] = "zembra-dialogs.so";
inline constexpr const char kRunWithDialogsEntry[] = "ZvRunWithDialogs";

// The runs of Cmd with dialogs: the run control works on a worker thread,
// the calling thread makes the application and shows the questions. The
// runs show their icon in the notification area (unless "-notray"), which
// makes the application at once. Handover: the run control's way to the
// main window (may be empty). Returns the exit code.
extern "C" int ZvRunWithDialogs(const TRunSettings& Cmd, TProgramSettings& Settings,
                                int StartFlags, const TWindowHandover& Handover);
using TRunWithDialogs = decltype(&ZvRunWithDialogs);
