/*
 * Follows signals on the system bus by running gdbus as a child process and reading its text
 * output, and finds out whether the machine has a network. TBusMonitor runs the child on a thread
 * of its own and hands each line to FOnLine there; the Parse functions then pick the wanted
 * signals out of such lines. Start() and Stop() belong in pairs, as Start() does not replace a
 * thread that has not been joined. The network check asks NetworkManager first and falls back to
 * the kernel's route tables.
 */
#include "platform/SystemBus.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/DesktopInfo.h"

namespace {

// Longer than the 4 seconds given to gdbus itself, so gdbus normally gives up first.
constexpr int kCallTimeoutMs = 5000;
// Route flags of the kernel (linux/route.h).
constexpr unsigned long kRouteUp = 0x1;
constexpr unsigned long kRouteReject = 0x200;

// A file that cannot be opened gives an empty string, which HasDefaultRoute() reads as a table
// without routes.
std::string ReadWhole(const char* FileName) {
  std::ifstream In(FileName, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// An empty field does not count as zero, so a missing value cannot pass for a default route.
bool AllZero(const std::string& Hex) { return !Hex.empty() && Hex.find_first_not_of('0') == std::string::npos; }

}  // namespace

// Hands over complete lines without their line feed and keeps the unfinished rest for the next
// call: "ab\ncd" delivers "ab" and leaves "cd", which goes out only with Final. Without a callback
// the lines are dropped all the same.
void TBusMonitor::Dispatch(std::string& Output, bool Final) {
  size_t Start = 0;
  for (size_t End; (End = Output.find('\n', Start)) != std::string::npos; Start = End + 1) {
    if (FOnLine) FOnLine(Output.substr(Start, End - Start));
  }
  Output.erase(0, Start);
  if (Final && !Output.empty() && FOnLine) FOnLine(Output);
  if (Final) Output.clear();
}

bool TBusMonitor::Start() {
  // A thread whose child ended by itself stays joinable, so this returns false until Stop() has
  // joined it.
  if (FThread.joinable()) return FRunning;
  TFsFd ReadEnd, WriteEnd;
  if (MakePipe(ReadEnd, WriteEnd) != 0) return false;
  TSpawnRequest Request;
  // at() throws std::out_of_range for an empty command.
  Request.Program = FCommand.at(0);
  Request.Args = FCommand;
  Request.Stdout = WriteEnd.Get();
  Request.Stderr = kStdNull;
  Request.NewProcessGroup = true;
  auto Child = std::make_shared<TChildProcess>();
  if (SpawnChild(Request, *Child) != 0) return false;
  // As long as this process holds a write end, the pipe does not report its end after the child
  // has gone.
  WriteEnd.Close();
  // An earlier Stop() left the cancel set; it has to be cleared before the new thread looks at it.
  FCancel.Reset();
  FRunning = true;
  // The thread uses this object's members, so the object must not go away before Stop() has joined
  // it. The child and the read end are owned by the closure.
  FThread = std::thread([this, Child, Fd = std::make_shared<TFsFd>(std::move(ReadEnd))] {
    std::string Output;
    TWaitOptions Options;
    Options.OutputFd = Fd->Get();
    Options.Output = &Output;
    Options.Cancel = &FCancel;
    Options.Idle = [&] { Dispatch(Output, false); };
    TChildExit Exit;
    // A wait that fails leaves the child to be killed; the second wait uses fresh options without
    // the cancel, which may still be set.
    if (WaitChild(*Child, Options, Exit) != 0) {
      KillChild(*Child);
      WaitChild(*Child, TWaitOptions(), Exit);
    }
    Dispatch(Output, true);
    FRunning = false;
  });
  return true;
}

// Must not be called from FOnLine: that runs on the worker, which would then try to join itself.
void TBusMonitor::Stop() {
  if (!FThread.joinable()) return;
  FCancel.Set();
  FThread.join();
}

std::vector<std::string> SystemBusMonitorCommand(const std::string& Service, const std::string& ObjectPath) {
  return {"gdbus", "monitor", "--system", "--dest", Service, "--object-path", ObjectPath};
}

// Starting is written only when a signal is returned. From "PrepareForSleep (true,)" after the
// prefix the rest is "(true,)", so Starting becomes true; logind sends true before the sleep and
// false after it.
TLogindSignal ParseLogindSignal(const std::string& Line, bool& Starting) {
  static const std::string Prefix = "org.freedesktop.login1.Manager.";
  size_t At = Line.find(Prefix);
  if (At == std::string::npos) return TLogindSignal::lsNone;
  std::string Rest = Line.substr(At + Prefix.size());
  TLogindSignal Kind = TLogindSignal::lsNone;
  if (Rest.starts_with("PrepareForShutdown ")) Kind = TLogindSignal::lsPrepareForShutdown;
  else if (Rest.starts_with("PrepareForSleep ")) Kind = TLogindSignal::lsPrepareForSleep;
  else return TLogindSignal::lsNone;
  Rest = Rest.substr(Rest.find(' ') + 1);
  if (Rest.starts_with("(true")) Starting = true;
  else if (Rest.starts_with("(false")) Starting = false;
  else return TLogindSignal::lsNone;
  return Kind;
}

std::vector<std::string> LogindMonitorCommand() {
  return SystemBusMonitorCommand("org.freedesktop.login1", "/org/freedesktop/login1");
}

// OnBattery keeps its value when the result is false, which also covers a property change that
// does not mention it.
bool ParseOnBatteryChange(const std::string& Line, bool& OnBattery) {
  // Only UPower's own interface: a device's properties change on their
  // objects, and the monitor is asked for the daemon's object alone anyway.
  if (Line.find("org.freedesktop.DBus.Properties.PropertiesChanged ('org.freedesktop.UPower',") ==
      std::string::npos) {
    return false;
  }
  const size_t At = Line.find("'OnBattery': <");
  if (At == std::string::npos) return false;
  // 14 is the length of the text searched for above, its opening bracket included.
  const std::string Value = Line.substr(At + 14);
  if (Value.starts_with("true>")) OnBattery = true;
  else if (Value.starts_with("false>")) OnBattery = false;
  else return false;
  return true;
}

std::vector<std::string> UPowerMonitorCommand() {
  return SystemBusMonitorCommand("org.freedesktop.UPower", "/org/freedesktop/UPower");
}

// "(<uint32 4>,)" is read from behind the 8 characters of the marker; atoi() stops at the bracket
// and gives 4.
TNetworkAnswer ConnectivityFromReply(const std::string& Reply) {
  const size_t At = Reply.find("<uint32 ");
  if (At == std::string::npos) return TNetworkAnswer::naUnknown;
  // NM_CONNECTIVITY_UNKNOWN 0, NONE 1, PORTAL 2, LIMITED 3, FULL 4.
  switch (std::atoi(Reply.c_str() + At + 8)) {
    case 1: return TNetworkAnswer::naNone;
    // A portal or limited access still means that a network is there, so both count as connected.
    case 2: case 3: case 4: return TNetworkAnswer::naConnected;
    default: return TNetworkAnswer::naUnknown;
  }
}

bool HasDefaultRoute(const std::string& Ipv4Routes, const std::string& Ipv6Routes) {
  std::istringstream V4(Ipv4Routes);
  std::string Line;
  std::getline(V4, Line);  // the heading
  while (std::getline(V4, Line)) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    std::istringstream Fields(Line);
    std::string Iface, Dest, Gateway, Flags, RefCnt, Use, Metric, Mask;
    if (!(Fields >> Iface >> Dest >> Gateway >> Flags >> RefCnt >> Use >> Metric >> Mask)) continue;
    const unsigned long F = std::strtoul(Flags.c_str(), nullptr, 16);
    // The mask must be zero too, as a zero destination with a longer mask covers only part of the
    // addresses. Flags are hexadecimal: 0003 has the up bit and not the reject bit, so it passes.
    if (AllZero(Dest) && AllZero(Mask) && (F & kRouteUp) != 0 && (F & kRouteReject) == 0 && Iface != "lo") {
      return true;
    }
  }
  std::istringstream V6(Ipv6Routes);
  // The IPv6 table has no heading, so its first line is already a route.
  while (std::getline(V6, Line)) {
    // Dest PrefixLen Source SourceLen NextHop Metric RefCnt Use Flags Iface
    std::istringstream Fields(Line);
    std::string Dest, Prefix, Src, SrcLen, NextHop, Metric, RefCnt, Use, Flags, Iface;
    if (!(Fields >> Dest >> Prefix >> Src >> SrcLen >> NextHop >> Metric >> RefCnt >> Use >> Flags >> Iface)) continue;
    const unsigned long F = std::strtoul(Flags.c_str(), nullptr, 16);
    // Without a network the kernel keeps an unreachable default route on "lo".
    if (AllZero(Dest) && AllZero(Prefix) && (F & kRouteUp) != 0 && (F & kRouteReject) == 0 && Iface != "lo") {
      return true;
    }
  }
  return false;
}

// Blocks while gdbus runs, so it can take seconds. A clear answer from NetworkManager is final,
// also when it is no; the routes count only if the call fails or the state is unknown.
bool NetworkConnected() {
  std::string Reply;
  if (RunForOutput({"gdbus", "call", "--system", "--timeout", "4", "--dest", "org.freedesktop.NetworkManager",
                    "--object-path", "/org/freedesktop/NetworkManager", "--method",
                    "org.freedesktop.DBus.Properties.Get", "org.freedesktop.NetworkManager", "Connectivity"},
                   kCallTimeoutMs, Reply)) {
    const TNetworkAnswer Answer = ConnectivityFromReply(Reply);
    if (Answer != TNetworkAnswer::naUnknown) return Answer == TNetworkAnswer::naConnected;
  }
  return HasDefaultRoute(ReadWhole("/proc/net/route"), ReadWhole("/proc/net/ipv6_route"));
}
