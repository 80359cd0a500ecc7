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
  Request.Args = {"systemd-inhibit", "--what=shutdown:sleep", "--mode=delay", "--who=" + FWho,
                  "--why=" + Why,    "sleep",                  "infinity"};
  Request.Stdout = kStdNull;
  Request.Stderr = kStdNull;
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
  WaitChild(FHolder, TWaitOptions(), Exit);
}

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

std::vector<std::string> TLogindMonitor::DefaultCommand() {
  return {"gdbus", "monitor", "--system", "--dest", "org.freedesktop.login1", "--object-path",
          "/org/freedesktop/login1"};
}

void TLogindMonitor::Dispatch(std::string& Output, bool Final) {
  size_t Start = 0;
  for (size_t End; (End = Output.find('\n', Start)) != std::string::npos; Start = End + 1) {
    bool Starting = false;
    TLogindSignal Kind = ParseLogindSignal(Output.substr(Start, End - Start), Starting);
    if (Kind != TLogindSignal::lsNone && FOnSignal) FOnSignal(Kind, Starting);
  }
  Output.erase(0, Start);
  if (Final) Output.clear();
}

bool TLogindMonitor::Start() {
  if (FThread.joinable()) return FRunning;
  TFsFd ReadEnd, WriteEnd;
  if (MakePipe(ReadEnd, WriteEnd) != 0) return false;
  TSpawnRequest Request;
  Request.Program = FCommand.at(0);
  Request.Args = FCommand;
  Request.Stdout = WriteEnd.Get();
  Request.Stderr = kStdNull;
  Request.NewProcessGroup = true;
  auto Child = std::make_shared<TProcessHandle>();
  if (SpawnChild(Request, *Child) != 0) return false;
  WriteEnd.Close();
  FCancel.Reset();
  FRunning = true;
  FThread = std::thread([this, Child, Fd = std::make_shared<TFsFd>(std::move(ReadEnd))] {
    std::string Output;
    TWaitOptions Options;
    Options.OutputFd = Fd->Get();
    Options.Output = &Output;
    Options.Cancel = &FCancel;
    Options.Idle = [&] { Dispatch(Output, false); };
    TChildExit Exit;
    if (WaitChild(*Child, Options, Exit) != 0) {
      KillChild(*Child);
      WaitChild(*Child, TWaitOptions(), Exit);
    }
    Dispatch(Output, true);
    FRunning = false;
  });
  return true;
}

void TLogindMonitor::Stop() {
  if (!FThread.joinable()) return;
  FCancel.Set();
  FThread.join();
}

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
            std::lock_guard<std::mutex> Guard(FLock);
            if (Signal == TLogindSignal::lsPrepareForShutdown) FGuard.PrepareForShutdown(Starting);
            if (Signal == TLogindSignal::lsPrepareForSleep) FGuard.PrepareForSleep(Starting);
            if (Signal == TLogindSignal::lsPrepareForSleep && !Starting && OnResume) OnResume();
          },
          std::move(MonitorCommand)) {}

TShutdownWatch::~TShutdownWatch() {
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
  FGuard.Done();
  return false;
}

void RaiseSessionEnd() { kill(getpid(), SIGTERM); }
