#pragma once
// The icon in the notification area of a start without the main window (a
// command-line run, an automatic start) and its balloons, as the run control
// drives it. The user sees the program at work there: the icon turns while
// a backup runs, and the balloons tell what the start does. Only a start
// that someone can see has one; without a display the runs go without.
// Callable from any thread.
#include <functional>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "core/ZvSettings.h"

// A command of the icon's menu while an automatic start waits for its
// backups; the run control carries it out on its own thread.
struct TTrayRequest {
  enum TKind {
    trShowWindow,         // "Zembra": the main window takes over
    trStartSlots,         // "Start backups": Tag, with the start question's Answer
    trStandbyNow,         // "Standby" / "without backup"
    trBackupThenSuspend,  // "Standby" / "with backup": Suspend
    trEndNow,             // "Shutdown", "Logoff" without backup: Mode
    trBackupThenEnd,      // "Shutdown", "Logoff" with backup: Mode
    trQuit,               // "Quit program"
  };
  TKind Kind = trShowWindow;
  int Tag = 0;
  int Answer = 0;
  TDownMode Mode = dmNone;
  TSuspendMode Suspend = smNone;
};
using TTrayRequestHandler = std::function<void(const TTrayRequest& Request)>;

class IRunTray {
public:
  virtual ~IRunTray() = default;
  // Shows the icon, with Balloon when it is not empty.
  virtual void Show(const std::string& Balloon) = 0;
  // A balloon at the icon (shown first when it is not yet).
  virtual void ShowBalloon(const std::string& Text) = 0;
  // The icon turns while a task runs, and rests again after it.
  virtual void StartAnimation() = 0;
  virtual void StopAnimation() = 0;
  // The resting icon: a name of TrayIconName (TrayTexts.h).
  virtual void SetRestingIcon(const std::string& Name) = 0;
  // What a click on the icon tells while no progress window is up, as an
  // information box ("Title|Text" or the text alone).
  virtual void SetClickInfo(const std::string& Text) = 0;
  // The icon's menu while an automatic start waits: Slots fill "Start
  // backups", Handler takes the commands (called on the icon's thread; it
  // passes them on and returns). An empty Handler takes the menu away.
  virtual void SetMenu(const std::vector<TAutoTask>& Slots, TTrayRequestHandler Handler) {
    (void)Slots;
    (void)Handler;
  }
};
