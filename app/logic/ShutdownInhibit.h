#pragma once
// Backups at logoff while the program waits in the background: the program
// holds a delay inhibitor of the login manager (logind) for shutdown and
// sleep, so that when the machine is shut down logind announces it first
// (PrepareForShutdown) and waits until the logoff slots have run and the
// inhibitor is released. Where logind cannot be reached nothing is held and
// the program keeps ending on SIGTERM as before.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/WinExecute.h"
#include "platform/SystemBus.h"

// What the program needs of logind. Inhibit takes a delay inhibitor for
// "shutdown:sleep" with Why as its reason, replacing one held before; false
// when logind cannot be reached.
class ILogindInhibitor {
public:
  virtual ~ILogindInhibitor() = default;
  virtual bool Inhibit(const std::string& Why) = 0;
  virtual void Release() = 0;
  virtual bool Held() const = 0;
};

// Through the systemd-inhibit program: a child holds the inhibitor as long
// as it runs.
class TSystemdInhibitor : public ILogindInhibitor {
public:
  explicit TSystemdInhibitor(std::string Who = "Zembra") : FWho(std::move(Who)) {}
  ~TSystemdInhibitor() override { Release(); }
  bool Inhibit(const std::string& Why) override;
  void Release() override;
  bool Held() const override { return FHolder.IsValid(); }

private:
  std::string FWho;
  TProcessHandle FHolder;
};

// Watches logind's announcements through a monitor program (gdbus monitor
// on the system bus) on a thread of its own and hands each one to OnSignal
// on that thread.
class TLogindMonitor {
public:
  using TSignalEvent = std::function<void(TLogindSignal Signal, bool Starting)>;
  static std::vector<std::string> DefaultCommand() { return LogindMonitorCommand(); }
  explicit TLogindMonitor(TSignalEvent OnSignal, std::vector<std::string> Command = DefaultCommand());
  // false when the monitor program could not be started.
  bool Start() { return FMonitor.Start(); }
  // Ends the monitor program and waits for the thread.
  void Stop() { FMonitor.Stop(); }
  // false once the monitor program ended (no bus, for one).
  bool Running() const { return FMonitor.Running(); }

private:
  TBusMonitor FMonitor;
};

// The decisions: when to hold the inhibitor and when to run the slots.
class TShutdownGuard {
public:
  // RunLogoffSlots is called on the thread that reports the announcement.
  TShutdownGuard(ILogindInhibitor& Inhibitor, std::function<void()> RunLogoffSlots)
      : FInhibitor(Inhibitor), FRunLogoffSlots(std::move(RunLogoffSlots)) {}
  // Takes the inhibitor with Why as its reason. false: logind is not there,
  // the SIGTERM handling applies.
  bool Start(const std::string& Why);
  // The reason shown while the program blocks the shutdown; the inhibitor
  // is taken again with it. Clearing gives the inhibitor up.
  bool SetReason(const std::string& Why);
  void ClearReason();
  // Shutdown announced (Starting): the logoff slots are started once; the
  // inhibitor stays until Done. A shutdown called off (not Starting) takes
  // the inhibitor again when it was given up.
  void PrepareForShutdown(bool Starting);
  // The logoff slots have run: the inhibitor goes, the shutdown goes on.
  void Done();
  // Sleep is only let through: released before, taken again after resume.
  void PrepareForSleep(bool Starting);
  bool SlotsRan() const { return FSlotsRan; }

private:
  ILogindInhibitor& FInhibitor;
  std::function<void()> FRunLogoffSlots;
  std::string FWhy;
  bool FStarted = false;
  bool FSlotsRan = false;
};

// The running program's use of the above: while it lives, the inhibitor is
// held and logind's shutdown announcement calls OnShutdown (which hands the
// program the stop signal it already handles); the inhibitor is released
// when the watch ends, after the logoff slots ran.
class TShutdownWatch {
public:
  TShutdownWatch(ILogindInhibitor& Inhibitor, std::function<void()> OnShutdown,
                 std::vector<std::string> MonitorCommand = TLogindMonitor::DefaultCommand());
  ~TShutdownWatch();
  TShutdownWatch(const TShutdownWatch&) = delete;
  TShutdownWatch& operator=(const TShutdownWatch&) = delete;
  // false when logind cannot be reached or not be watched: nothing is held.
  bool Start(const std::string& Why);
  // Called on the monitor's thread when logind announces the resume from a
  // sleep; set it before Start.
  std::function<void()> OnResume;

private:
  std::mutex FLock;
  TShutdownGuard FGuard;
  TLogindMonitor FMonitor;
};

// The program's own SIGTERM, as a session end sends it.
void RaiseSessionEnd();
