#pragma once
// The services of the system bus the programs listen to or ask (logind,
// UPower, NetworkManager), through GLib's gdbus program rather than a bus
// library: a monitor prints each signal of a service as one line, which the
// callers read. gdbus takes the system bus from DBUS_SYSTEM_BUS_ADDRESS when
// that is set, so a private bus with stand-in services can take its place.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

// Runs a monitor program on a thread of its own and hands each line it
// prints to OnLine on that thread.
class TBusMonitor {
public:
  using TLineEvent = std::function<void(const std::string& Line)>;
  TBusMonitor(std::vector<std::string> Command, TLineEvent OnLine)
      : FCommand(std::move(Command)), FOnLine(std::move(OnLine)) {}
  ~TBusMonitor() { Stop(); }
  TBusMonitor(const TBusMonitor&) = delete;
  TBusMonitor& operator=(const TBusMonitor&) = delete;
  // false when the monitor program could not be started.
  bool Start();
  // Ends the monitor program and waits for the thread.
  void Stop();
  // false once the monitor program ended (no bus, for one).
  bool Running() const { return FRunning; }

private:
  void Dispatch(std::string& Output, bool Final);
  std::vector<std::string> FCommand;
  TLineEvent FOnLine;
  TWaitCancel FCancel;
  std::thread FThread;
  std::atomic<bool> FRunning{false};
};

// "gdbus monitor" of one service's object on the system bus.
std::vector<std::string> SystemBusMonitorCommand(const std::string& Service, const std::string& ObjectPath);

// The signals of logind that matter to the programs, as a monitor prints
// them ("... org.freedesktop.login1.Manager.PrepareForShutdown (true,)").
enum class TLogindSignal { lsNone, lsPrepareForShutdown, lsPrepareForSleep };
TLogindSignal ParseLogindSignal(const std::string& Line, bool& Starting);
std::vector<std::string> LogindMonitorCommand();

// A change of UPower's OnBattery as a monitor prints it ("... PropertiesChanged
// ('org.freedesktop.UPower', {'OnBattery': <true>, ...}, @as [])"); false for
// any other line.
bool ParseOnBatteryChange(const std::string& Line, bool& OnBattery);
std::vector<std::string> UPowerMonitorCommand();

enum class TNetworkAnswer { naConnected, naNone, naUnknown };
// NetworkManager's Connectivity as "gdbus call" prints it ("(<uint32 4>,)"):
// a captive portal, a network without internet and full connectivity all
// are a connection; "none" is none; "unknown" and anything else say nothing.
TNetworkAnswer ConnectivityFromReply(const std::string& Reply);
// Whether the kernel's route tables (the texts of /proc/net/route and
// /proc/net/ipv6_route) hold a default route that is up and leads somewhere.
bool HasDefaultRoute(const std::string& Ipv4Routes, const std::string& Ipv6Routes);
// NetworkManager's answer, or the default route where NetworkManager does
// not run or does not know.
bool NetworkConnected();
