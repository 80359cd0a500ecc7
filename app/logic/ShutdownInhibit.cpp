/*
 * Holds back shutdown and sleep by keeping a systemd-inhibit child alive, and reacts to logind's
 * announcements read from a monitor program. TLogindMonitor parses each line and calls into
 * TShutdownWatch, which passes the signal to TShutdownGuard under FLock; the guard then takes or
 * releases the inhibitor.
 */
#include "app/logic/ShutdownInhibit.h"

#include <signal.h>
#include <unistd.h>

#include "platform/DesktopInfo.h"
#include "platform/Process.h"

namespace {
constexpr int kListTimeoutMs = 3000;
}

bool TSystemdInhibitor::Inhibit(const std::string& Why) {
  // Whether logind answers is asked first: the holder itself would only
  // show a failure by ending some time later.
  std::string Listing;
  if (!RunForOutput({"systemd-inhibit", "--list", "--no-pager"}, kListTimeoutMs, Listing))
    return false;
  TSpawnRequest Request;
  Request.Program = "systemd-inhibit";
  // The inhibitor lasts as long as the command run under it, so "sleep infinity" holds it until
  // Release ends the child.
  Request.Args = {"systemd-inhibit", "--what=shutdown:sleep", "--mode=delay", "--who=" + FWho,
                  "--why=" + Why,    "sleep",                  "infinity"};
  Request.Stdout = kStdNull;
  Request.Stderr = kStdNull;
  // In a process group of its own the holder does not get a Ctrl+C typed in the program's
  // terminal.
  Request.NewProcessGroup = true;
  TProcessHandle Holder;
  if (SpawnChild(Request, Holder) != 0) return false;
  // The new inhibitor is held before the old one goes, so there is no gap.
  Release();
  FHolder = std::move(Holder);
  return true;
}

void TSystemdInhibitor::Release() {
  if (!FHolder.IsValid()) return;
  KillChild(FHolder);
  TChildExit Exit;
  // Collects the exit status, so the ended child does not stay behind as a zombie.
  WaitChild(FHolder, TWaitOptions(), Exit);
}

TLogindMonitor::TLogindMonitor(TSignalEvent OnSignal, std::vector<std::string> Command)
    : FMonitor(std::move(Command), [OnSignal = std::move(OnSignal)](const std::string& Line) {
        bool Starting = false;
        const TLogindSignal Kind = ParseLogindSignal(Line, Starting);
        if (Kind != TLogindSignal::lsNone && OnSignal) OnSignal(Kind, Starting);
      }) {}

bool TShutdownGuard::Start(const std::string& Why) {
  FWhy = Why;
  FStarted = FInhibitor.Inhibit(Why);
  return FStarted;
}

bool TShutdownGuard::SetReason(const std::string& Why) {
  FWhy = Why;
  if (!FStarted) return false;
  return FInhibitor.Inhibit(Why);
}

void TShutdownGuard::ClearReason() {
  FStarted = false;
  FInhibitor.Release();
}

void TShutdownGuard::PrepareForShutdown(bool Starting) {
  if (!FStarted) return;
  if (Starting) {
    // A repeated announcement does not run the slots twice; a shutdown called off clears the flag,
    // so the next one runs them again.
    if (!FSlotsRan) {
      FSlotsRan = true;
      if (FRunLogoffSlots) FRunLogoffSlots();
    }
  } else {
    FSlotsRan = false;
    if (!FInhibitor.Held()) FInhibitor.Inhibit(FWhy);
  }
}

void TShutdownGuard::Done() {
  FStarted = false;
  FInhibitor.Release();
}

void TShutdownGuard::PrepareForSleep(bool Starting) {
  if (!FStarted) return;
  if (Starting) FInhibitor.Release();
  else FInhibitor.Inhibit(FWhy);
}

TShutdownWatch::TShutdownWatch(ILogindInhibitor& Inhibitor, std::function<void()> OnShutdown,
                               std::vector<std::string> MonitorCommand)
    : FGuard(Inhibitor, std::move(OnShutdown)),
      FMonitor(
          [this](TLogindSignal Signal, bool Starting) {
            // The lock stays held while OnShutdown and OnResume run. Neither may call Start or
            // destroy the watch, since both take FLock again.
            std::lock_guard<std::mutex> Guard(FLock);
            if (Signal == TLogindSignal::lsPrepareForShutdown) FGuard.PrepareForShutdown(Starting);
            if (Signal == TLogindSignal::lsPrepareForSleep) FGuard.PrepareForSleep(Starting);
            if (Signal == TLogindSignal::lsPrepareForSleep && !Starting && OnResume) OnResume();
          },
          std::move(MonitorCommand)) {}

TShutdownWatch::~TShutdownWatch() {
  // Stopped before FLock is taken: the monitor's thread may be waiting for that lock in its
  // callback, and waiting for the thread with the lock held would never end.
  FMonitor.Stop();
  std::lock_guard<std::mutex> Guard(FLock);
  FGuard.Done();
}

bool TShutdownWatch::Start(const std::string& Why) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FGuard.Start(Why)) return false;
  }
  if (FMonitor.Start()) return true;
  std::lock_guard<std::mutex> Guard(FLock);
  // Gives the inhibitor back, so that a shutdown is not delayed by a program that would never hear
  // of it.
  FGuard.Done();
  return false;
}

void RaiseSessionEnd() { kill(getpid(), SIGTERM); }
