#include "scheduler/SystemdDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "core/Translate.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace fs = std::filesystem;

namespace {

// The whole file through a temporary one, so the manager never reads half.
uint32_t WriteUnitFile(const std::string& FileName, const std::string& Text, std::string& Message) {
  std::error_code ec;
  fs::create_directories(fs::path(FileName).parent_path(), ec);
  const std::string temp = FileName + ".tmp";
  FILE* out = fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    const uint32_t error = SysErrorFromErrno(errno);
    Message = SysErrorMessage(error);
    return error;
  }
  const bool written = fwrite(Text.data(), 1, Text.size(), out) == Text.size();
  if (fclose(out) != 0 || !written) {
    fs::remove(temp, ec);
    const uint32_t error = SysErrorFromErrno(EIO);
    Message = SysErrorMessage(error);
    return error;
  }
  fs::rename(temp, FileName, ec);
  if (ec) {
    Message = ec.message();
    return SysErrorFromErrno(ec.value());
  }
  return 0;
}

bool SameFile(const std::string& FileName, const std::string& Text) {
  FILE* in = fopen(FileName.c_str(), "rb");
  if (in == nullptr) return false;
  std::string data;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
  fclose(in);
  return data == Text;
}

bool SameOnDisk(const TRenderedTask& Units) {
  const std::string dir = TSystemdDriver::UnitDir();
  if (!SameFile(dir + "/" + Units.Service.Name, Units.Service.Text)) return false;
  for (const TUnitFile& timer : Units.Timers) {
    if (!SameFile(dir + "/" + timer.Name, timer.Text)) return false;
  }
  return true;
}

}  // namespace

TToolRun RunTool(const std::vector<std::string>& Args) {
  TToolRun run;
  TFsFd readEnd, writeEnd;
  run.Error = MakePipe(readEnd, writeEnd);
  if (run.Error != 0) return run;
  TSpawnRequest request;
  request.Program = Args.at(0);
  request.Args = Args;
  request.Stdout = writeEnd.Get();
  request.Stderr = writeEnd.Get();
  TChildProcess child;
  run.Error = SpawnChild(request, child);
  writeEnd.Close();
  if (run.Error != 0) return run;
  TWaitOptions options;
  options.OutputFd = readEnd.Get();
  options.Output = &run.Output;
  TChildExit exit;
  run.Error = WaitChild(child, options, exit);
  if (run.Error == 0) run.ExitCode = exit.Signaled ? 128 + exit.Signal : exit.Code;
  return run;
}

TDateTime UnixStampToLocal(const std::string& Text) {
  if (Text.size() < 2 || Text[0] != '@') return 0;
  const time_t seconds = static_cast<time_t>(std::strtoll(Text.c_str() + 1, nullptr, 10));
  if (seconds <= 0) return 0;
  struct tm local {};
  localtime_r(&seconds, &local);
  TDateTime value = 0;
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, 0, value);
  return value;
}

std::string TSystemdDriver::UnitDir() { return XdgConfigHome() + "/systemd/user"; }

bool TSystemdDriver::ManagerReachable() {
  if (XdgRuntimeDir().empty()) return false;
  return RunTool({"systemctl", "--user", "show", "--property=Version"}).Ok();
}

std::vector<std::string> TSystemdDriver::UnitFiles(const std::string& Base) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(UnitDir(), ec)) {
    const std::string name = entry.path().filename().string();
    const bool timer = name.size() > Base.size() + 7 && name.compare(0, Base.size() + 1, Base + "-") == 0 &&
                       name.ends_with(".timer") &&
                       name.find_first_not_of("0123456789", Base.size() + 1) == name.size() - 6;
    if (name == Base + ".service" || timer) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t TSystemdDriver::Systemctl(std::vector<std::string> Args, std::string& Message) {
  Args.insert(Args.begin(), {"systemctl", "--user"});
  const TToolRun run = RunTool(Args);
  if (run.Error != 0) {
    Message = SysErrorMessage(run.Error);
    return run.Error;
  }
  if (run.ExitCode == 0) return 0;
  Message = run.Output.empty() ? std::string(_("The service manager refused the request.")) : run.Output;
  while (!Message.empty() && Message.back() == '\n') Message.pop_back();
  return kSchedToolFailed;
}

uint32_t TSystemdDriver::Install(const TRenderedTask& Units, bool Enabled, std::string& Message,
                                 bool OnlyWhenChanged) {
  const std::string base = Units.Service.Name.substr(0, Units.Service.Name.size() - 8);
  // Timers the task no longer has go first, while the manager still knows them.
  std::vector<std::string> stale;
  for (const std::string& name : UnitFiles(base)) {
    const bool kept = std::any_of(Units.Timers.begin(), Units.Timers.end(),
                                  [&name](const TUnitFile& U) { return U.Name == name; });
    if (!kept && name != Units.Service.Name) stale.push_back(name);
  }
  if (OnlyWhenChanged && stale.empty() && SameOnDisk(Units)) return 0;
  const bool reachable = ManagerReachable();
  if (reachable && !stale.empty()) {
    std::vector<std::string> args{"disable", "--now"};
    args.insert(args.end(), stale.begin(), stale.end());
    std::string ignored;
    Systemctl(args, ignored);
  }
  std::error_code ec;
  for (const std::string& name : stale) fs::remove(UnitDir() + "/" + name, ec);
  std::vector<const TUnitFile*> files{&Units.Service};
  for (const TUnitFile& timer : Units.Timers) files.push_back(&timer);
  for (const TUnitFile* unit : files) {
    const uint32_t error = WriteUnitFile(UnitDir() + "/" + unit->Name, unit->Text, Message);
    if (error != 0) return error;
  }
  if (!reachable) return 0;  // the files wait for the manager
  uint32_t result = Systemctl({"daemon-reload"}, Message);
  if (result != 0) return result;
  std::vector<std::string> names;
  for (const TUnitFile& timer : Units.Timers) names.push_back(timer.Name);
  if (Units.StartsAtLogon) names.push_back(Units.Service.Name);
  if (Enabled && !names.empty()) {
    names.insert(names.begin(), {"enable", "--now"});
    return Systemctl(names, Message);
  }
  // A disabled task, or one whose triggers all left: nothing may start it.
  std::vector<std::string> all{"disable", "--now"};
  for (const TUnitFile& timer : Units.Timers) all.push_back(timer.Name);
  all.push_back(Units.Service.Name);
  return Systemctl(all, Message);
}

uint32_t TSystemdDriver::Remove(const std::string& Base, std::string& Message) {
  const std::vector<std::string> names = UnitFiles(Base);
  if (names.empty()) return 0;
  if (ManagerReachable()) {
    std::vector<std::string> args{"disable", "--now"};
    args.insert(args.end(), names.begin(), names.end());
    uint32_t result = Systemctl(args, Message);
    if (result != 0) return result;
  }
  std::error_code ec;
  for (const std::string& name : names) fs::remove(UnitDir() + "/" + name, ec);
  if (!ManagerReachable()) return 0;
  return Systemctl({"daemon-reload"}, Message);
}

uint32_t TSystemdDriver::Start(const std::string& Base, std::string& Message) {
  // --no-block: the task runs on its own; a oneshot would hold us until it ends.
  return Systemctl({"start", "--no-block", Base + ".service"}, Message);
}

uint32_t TSystemdDriver::Stop(const std::string& Base, std::string& Message) {
  return Systemctl({"stop", Base + ".service"}, Message);
}

uint32_t TSystemdDriver::EnableLinger(std::string& Message) {
  const TToolRun run = RunTool({"loginctl", "enable-linger", std::to_string(CurrentUserId())});
  if (run.Ok()) return 0;
  Message = run.Error != 0 ? SysErrorMessage(run.Error) : run.Output;
  return run.Error != 0 ? run.Error : kSchedToolFailed;
}

bool TSystemdDriver::Query(const std::string& Base, TUnitState& State) {
  State = TUnitState{};
  std::vector<std::string> args{"systemctl", "--user", "show", "--timestamp=unix",
                                "--property=Id,ActiveState,Result,ExecMainStatus,"
                                "ExecMainStartTimestamp,LastTriggerUSec,NextElapseUSecRealtime",
                                Base + ".service"};
  for (const std::string& name : UnitFiles(Base)) {
    if (name.ends_with(".timer")) args.push_back(name);
  }
  const TToolRun run = RunTool(args);
  if (!run.Ok()) return false;
  std::istringstream in(run.Output);
  std::string line;
  bool service = false;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Id") {
      service = value.ends_with(".service");
    } else if (service && key == "ActiveState") {
      State.ActiveState = value;
    } else if (service && key == "Result") {
      State.Result = value;
    } else if (service && key == "ExecMainStatus") {
      State.ExecMainStatus = std::atoi(value.c_str());
    } else if (key == "ExecMainStartTimestamp" || key == "LastTriggerUSec") {
      State.LastRun = std::max(State.LastRun, UnixStampToLocal(value));
    } else if (key == "NextElapseUSecRealtime") {
      const TDateTime next = UnixStampToLocal(value);
      if (next != 0 && (State.NextRun == 0 || next < State.NextRun)) State.NextRun = next;
    }
  }
  return true;
}
