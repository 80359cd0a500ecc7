#pragma once
// The main window's entries in the dialog module: a start that needs the
// window (an interactive start, "-edit", "-showlog") and the start dialog
// of a further start that hands its task file to the running instance. The
// program itself links no Qt; it finds these in the module it loads
// (ui/main/DialogRun.h).
#include <functional>

#include "app/logic/CommandLine.h"
#include "app/logic/ProgramSettings.h"

class TSingleInstance;
class TWinTaskScheduler;

struct TMainWindowStart {
  int StartFlags = 0;
  // The running instance's lock and socket; nullptr when this start runs
  // beside another instance.
  TSingleInstance* Instance = nullptr;
  // No settings file existed: the first start asks for defaults or an
  // import.
  bool FirstStart = false;
  // Waits for the connection to the task scheduler, which is made while
  // the window is built; called before anything asks whether the scheduler
  // can be used. The connected scheduler, nullptr when no user manager
  // answered. Empty when the caller connected before.
  std::function<TWinTaskScheduler*()> AwaitScheduler;
};

inline constexpr const char kRunMainWindowEntry[] = "ZvRunMainWindow";
inline constexpr const char kConfirmTaskStartEntry[] = "ZvConfirmTaskStart";

// Runs the window until the program ends; the exit code.
extern "C" int ZvRunMainWindow(const TRunSettings& Cmd, TProgramSettings& Settings,
                               const TMainWindowStart& Start);
using TRunMainWindow = decltype(&ZvRunMainWindow);

// The question of a further start before it hands TaskFile over: one of the
// start dialog's answers (kStartBackup, ...); kStartCancel without a
// display.
extern "C" int ZvConfirmTaskStart(const char* Title, const char* TaskFile, bool DarkStyle);
using TConfirmTaskStart = decltype(&ZvConfirmTaskStart);
