#pragma once
// The update check as the running program starts it: the weekly automatic
// check (the user's weekday chosen and stored once, the day a due check
// counts for stored before it starts) and the check the user asks for. The
// check runs on its own thread; its result is shown on the owner's thread
// once the owner allows it (a window: while no run shows its progress).
//
// What follows a result is TUpdateInstall's (the question, the download and
// the hand-over of the package). Without a window a result is only told, on
// standard error like the program's other messages: a newer version always,
// "no update" and "server not available" only for a check the user asked
// for. Nothing is stored for a newer version then, as when the window's
// question closes by itself with "Later": the next due check tells it again.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/logic/ProgramSettings.h"
#include "app/logic/UpdateCheck.h"
#include "app/logic/UpdateInstall.h"

class TAutoUpdateCheck {
public:
  // UpdateCheck: the command line allows the automatic check ("-noupdate"
  // clears it).
  TAutoUpdateCheck(TProgramSettings& Settings, bool UpdateCheck);
  ~TAutoUpdateCheck();
  TAutoUpdateCheck(const TAutoUpdateCheck&) = delete;
  TAutoUpdateCheck& operator=(const TAutoUpdateCheck&) = delete;

  // ---- Seams; the defaults do the real thing ----
  // Local date and time.
  std::function<TDateTime()> Now;
  // A weekday 1 (Monday) to 7.
  std::function<int()> RandomDay;
  // The version a newer one must beat: this program's.
  std::string ProgramVersion;
  // The base address of the server files ([Updates] Url; empty: no update
  // source is set, and nothing is checked).
  std::function<std::string()> BaseUrl;
  // HTTP settings of the requests (the program's proxy, 10 s).
  std::function<THttpOptions()> Http;
  // While false an automatic check's result waits; asked on the check's
  // thread. Default: it may be shown at once.
  std::function<bool()> CanShowResult;
  // Called on the check's thread when its result is ready, so that the
  // owner calls UpdateCheckDone on its own thread.
  std::function<void()> OnResultReady;
  // Shows a result; default: Install.UpdateCheckDone.
  std::function<void(TUpdateThread& Thread)> ShowResult;
  // The question, download and hand-over after a result; a window sets its
  // dialogs there.
  TUpdateInstall Install;
  // A portable copy (only the download page is offered), and a start to
  // run tasks (the update question closes by itself).
  bool IsPortable = false;
  bool StartTask = false;

  // An update source is set.
  bool HasSource() const { return !BaseUrl().empty(); }
  // The weekly check, never without an update source. true when a check
  // began.
  bool AutoCheckForUpdate();
  // The check the user asks for: counts as today's check, compares with the
  // program's own version and tells every result. false while a check runs
  // or without an update source.
  bool CheckForUpdate();

  // A check runs, or its result has not been shown yet.
  bool IsUpdating() const { return FThread != nullptr; }
  bool ResultReady() const { return FReady; }
  // Shows a ready result and ends the check; false while none is ready.
  bool UpdateCheckDone();
  // CanShowResult may have changed: the check asks it again.
  void Recheck();
  // Ends a running check without showing anything (the program must go on).
  void TerminateUpdateThread();

private:
  void StartThread(const std::string& CompareWith, bool ShowFault, bool WaitForOwner);

  TProgramSettings& Settings;
  bool UpdateCheck;
  std::unique_ptr<TUpdateThread> FThread;
  std::atomic<bool> FReady{false};
};
