/*
 * Installs, removes, starts and inspects scheduled tasks as systemd user units by writing unit
 * files and running systemctl. Install brings the files on disk in line with the rendered task and
 * then has the manager reload and arm them; Remove undoes this in the reverse order. UnitFiles
 * finds the files of a task by name pattern, so the directory itself is the record of what is
 * installed. Query joins two tool outputs, the property text of the service and the JSON list of
 * its timers, each with its own parser. The commands go through RunTool, which collects output and
 * exit status.
 */
#include "scheduler/SystemdDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "core/Translate.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace fs = std::filesystem;

namespace {

// The whole file through a temporary one, so the manager never reads half.
uint32_t WriteUnitFile(const std::string& FileName, const std::string& Text, std::string& Message) {
  // The result is not looked at here: if the directory could not be made, opening the file below
  // fails and reports the error.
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
  // fwrite may only fill a buffer, so a full disk can first show at fclose; both results count.
  // The old unit file is still untouched at this point.
  if (fclose(out) != 0 || !written) {
    fs::remove(temp, ec);
    const uint32_t error = SysErrorFromErrno(EIO);
    Message = SysErrorMessage(error);
    return error;
  }
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // replaces the old file in one step.
  fs::rename(temp, FileName, ec);
  if (ec) {
    Message = ec.message();
    return SysErrorFromErrno(ec.value());
  }
  return 0;
}

// A file that cannot be opened counts as different, which leads the caller to write it.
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

// Every unit file of a task: its service, its timers and its watches.
std::vector<const TUnitFile*> AllFiles(const TRenderedTask& Units) {
  // The pointers lead into Units, which must outlive the returned list. A battery watch without a
  // name means the task has none.
  std::vector<const TUnitFile*> files{&Units.Service};
  for (const TUnitFile& timer : Units.Timers) files.push_back(&timer);
  if (!Units.BatteryWatch.Name.empty()) files.push_back(&Units.BatteryWatch);
  for (const TUnitFile& watch : Units.WakeWatches) files.push_back(&watch);
  return files;
}

// Looks only at the files Units names; leftover files of the task do not show here, and Install
// checks for them separately.
bool SameOnDisk(const TRenderedTask& Units) {
  const std::string dir = TSystemdDriver::UnitDir();
  for (const TUnitFile* unit : AllFiles(Units)) {
    if (!SameFile(dir + "/" + unit->Name, unit->Text)) return false;
  }
  return true;
}

// Whether Name is "<Prefix><digits><Suffix>".
bool NumberedName(const std::string& Name, const std::string& Prefix, const std::string& Suffix) {
  if (Name.size() <= Prefix.size() + Suffix.size() || !Name.starts_with(Prefix) || !Name.ends_with(Suffix)) {
    return false;
  }
  // The first character after the prefix that is no digit must be where the suffix starts. For
  // "backup-12.timer" with prefix "backup-" that is 9 = 15 - 6. "backup-old-1.timer" stops at 7
  // and is refused, so task "backup" does not claim the timers of "backup-old". The size test
  // above guarantees at least one character in between.
  return Name.find_first_not_of("0123456789", Prefix.size()) == Name.size() - Suffix.size();
}

TDateTime SecondsToLocal(time_t Seconds) {
  // 0 stands for "no time" on both sides, so a missing stamp does not turn into a date in 1970.
  if (Seconds <= 0) return 0;
  struct tm local {};
  localtime_r(&Seconds, &local);
  TDateTime value = 0;
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, 0, value);
  return value;
}

// A reader of the small JSON text "systemctl list-timers -o json" prints: an
// array of flat objects whose values are strings, whole numbers or literals.
class TJsonReader {
public:
  // Keeps a reference, not a copy: the text must live as long as the reader.
  explicit TJsonReader(const std::string& Text) : text_(Text) {}

  // Moves on only when C is there, so a caller can try one character and then another, as
  // ParseTimerList does with "]" after "[".
  bool Take(char C) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != C) return false;
    ++pos_;
    return true;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  bool String(std::string& Out);
  // A string (Text), a whole number (Number, IsNumber set) or null, true, false.
  bool Value(std::string& Text, uint64_t& Number, bool& IsNumber);

private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                   text_[pos_] == '\n')) {
      ++pos_;
    }
  }
  bool Hex4(uint32_t& Code);
  void AppendUtf8(uint32_t Code, std::string& Out);

  const std::string& text_;
  size_t pos_ = 0;
};

bool TJsonReader::Hex4(uint32_t& Code) {
  // pos_ never passes the size, so the subtraction cannot wrap. After a bad digit the position has
  // already moved; the callers give up on the whole text then.
  if (text_.size() - pos_ < 4) return false;
  Code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    Code <<= 4;
    if (c >= '0' && c <= '9') Code |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') Code |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') Code |= static_cast<uint32_t>(c - 'A' + 10);
    else return false;
  }
  return true;
}

// Writes one code point as one to four bytes. 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9.
void TJsonReader::AppendUtf8(uint32_t Code, std::string& Out) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// Bytes outside escapes are copied as they are, so UTF-8 in the input passes through. On false Out
// may hold the part read so far.
bool TJsonReader::String(std::string& Out) {
  Out.clear();
  if (!Take('"')) return false;
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '"') return true;
    if (c != '\\') {
      Out += c;
      continue;
    }
    if (pos_ >= text_.size()) return false;
    const char e = text_[pos_++];
    switch (e) {
      case '"': case '\\': case '/': Out += e; break;
      case 'b': Out += '\b'; break;
      case 'f': Out += '\f'; break;
      case 'n': Out += '\n'; break;
      case 'r': Out += '\r'; break;
      case 't': Out += '\t'; break;
      case 'u': {
        uint32_t code = 0;
        if (!Hex4(code)) return false;
        // A high surrogate and its low half make one character.
        if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
          pos_ += 2;
          uint32_t low = 0;
          if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
          // Each half carries ten bits above the offset 0x10000: D83D and DE00 give 0x10000 +
          // 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, Out);
        break;
      }
      default:
        return false;
    }
  }
  return false;  // no closing quote
}

// The first character decides the kind. Negative numbers, arrays and nested objects return false;
// for a fraction such as 1.5 only the 1 is read, and the caller then fails on the point.
bool TJsonReader::Value(std::string& Text, uint64_t& Number, bool& IsNumber) {
  Text.clear();
  Number = 0;
  IsNumber = false;
  SkipBlanks();
  if (pos_ >= text_.size()) return false;
  if (text_[pos_] == '"') return String(Text);
  if (text_[pos_] >= '0' && text_[pos_] <= '9') {
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(text_[pos_++] - '0');
      // Tests before multiplying, because unsigned overflow would wrap silently. At
      // 1844674407370955161 a further digit 5 still fits exactly, a 6 is refused.
      if (Number > (UINT64_MAX - digit) / 10) return false;
      Number = Number * 10 + digit;
    }
    IsNumber = true;
    return true;
  }
  // A literal leaves Text empty and IsNumber false, so a null time is skipped by the caller and
  // keeps its default.
  for (const char* literal : {"null", "true", "false"}) {
    const size_t n = std::strlen(literal);
    if (text_.compare(pos_, n, literal) == 0) {
      pos_ += n;
      return true;
    }
  }
  return false;
}

}  // namespace

TDateTime MicrosecondsToLocal(uint64_t Value) {
  // The division drops the fraction of a second: 1700000000999999 becomes 1700000000.
  return SecondsToLocal(static_cast<time_t>(Value / 1000000));
}

// Blank lines separate the units, and a block is filed under its own Id line; one without an Id is
// dropped. Lines split at the first "=", so a value may contain more of them.
std::map<std::string, std::map<std::string, std::string>> ParseShowOutput(const std::string& Text) {
  std::map<std::string, std::map<std::string, std::string>> units;
  std::map<std::string, std::string> block;
  auto finish = [&units, &block]() {
    const auto id = block.find("Id");
    if (id != block.end()) units[id->second] = block;
    block.clear();
  };
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      finish();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) block[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // The last block need not be followed by a blank line, so it is filed here; after a trailing
  // blank line the block is empty and this does nothing.
  finish();
  return units;
}

// The whole text must be one array with nothing after it. On false Timers may already hold the
// entries read before the fault, so it should not be used then.
bool ParseTimerList(const std::string& Json, std::map<std::string, TTimerTimes>& Timers) {
  Timers.clear();
  TJsonReader in(Json);
  if (!in.Take('[')) return false;
  if (in.Take(']')) return in.AtEnd();
  do {
    if (!in.Take('{')) return false;
    std::string unit;
    TTimerTimes times;
    if (!in.Take('}')) {
      do {
        std::string key, text;
        uint64_t number = 0;
        bool isNumber = false;
        // Every key's value is read, known or not, because the reader has to get past it; the
        // tests below pick out the three of interest.
        if (!in.String(key) || !in.Take(':') || !in.Value(text, number, isNumber)) return false;
        if (key == "unit") unit = text;
        if (key == "next" && isNumber) times.Next = number;
        if (key == "last" && isNumber) times.Last = number;
      } while (in.Take(','));
      if (!in.Take('}')) return false;
    }
    if (!unit.empty()) Timers[unit] = times;
  } while (in.Take(','));
  return in.Take(']') && in.AtEnd();
}

// Args holds the program itself at index 0 and must not be empty. Standard output and error share
// one pipe, so a tool's error text ends up in Output too. Error tells that the tool could not be
// run or awaited; ExitCode means something only when Error is 0.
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
  // Our copy of the write end must be closed before waiting: while it is open, the read end never
  // reports end of file, even after the child has gone.
  writeEnd.Close();
  if (run.Error != 0) return run;
  TWaitOptions options;
  options.OutputFd = readEnd.Get();
  options.Output = &run.Output;
  TChildExit exit;
  run.Error = WaitChild(child, options, exit);
  // A signal is mapped as shells do it, 128 plus its number: signal 9 gives 137.
  if (run.Error == 0) run.ExitCode = exit.Signaled ? 128 + exit.Signal : exit.Code;
  return run;
}

TDateTime UnixStampToLocal(const std::string& Text) {
  // "@1700000000" is read from its second character on; an empty text or one without "@" means the
  // unit never started.
  if (Text.size() < 2 || Text[0] != '@') return 0;
  return SecondsToLocal(static_cast<time_t>(std::strtoll(Text.c_str() + 1, nullptr, 10)));
}

std::string TSystemdDriver::UnitDir() { return XdgConfigHome() + "/systemd/user"; }

// Without a runtime directory there is no user manager to talk to, and no process is started.
// Otherwise each call runs systemctl, so Install keeps the answer.
bool TSystemdDriver::ManagerReachable() {
  if (XdgRuntimeDir().empty()) return false;
  return RunTool({"systemctl", "--user", "show", "--property=Version"}).Ok();
}

std::vector<std::string> TSystemdDriver::UnitFiles(const std::string& Base) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing directory sets ec and the loop has no entries: no task is installed.
  for (const fs::directory_entry& entry : fs::directory_iterator(UnitDir(), ec)) {
    const std::string name = entry.path().filename().string();
    // The wake watches' numbers end before ".service": the name of a
    // watch differs from the one of a task whose name ends in "-<n>".
    const std::string wake = WakeWatchName(Base, 1);
    // WakeWatchName for number 1 ends in "1.service", nine characters; cutting them off leaves the
    // prefix that comes before any number.
    const bool numbered = NumberedName(name, Base + "-", ".timer") ||
                          NumberedName(name, wake.substr(0, wake.size() - 9), ".service");
    if (name == Base + ".service" || name == BatteryWatchName(Base) || numbered) names.push_back(name);
  }
  // The directory gives its entries in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns 0, the system error that kept the tool from running, or kSchedToolFailed when it ran and
// refused. In that last case Message is what the tool printed; on success it is not touched.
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

// The order matters: find leftovers, disable and delete them, note which files differ, write,
// reload, and only then enable and restart. Message is filled by the step that fails, and files
// written up to then stay in place.
uint32_t TSystemdDriver::Install(const TRenderedTask& Units, bool Enabled, std::string& Message,
                                 bool OnlyWhenChanged) {
  // Cuts ".service", eight characters: "backup.service" becomes "backup".
  const std::string base = Units.Service.Name.substr(0, Units.Service.Name.size() - 8);
  // Timers the task no longer has go first, while the manager still knows them.
  std::vector<std::string> stale;
  const std::vector<const TUnitFile*> files = AllFiles(Units);
  for (const std::string& name : UnitFiles(base)) {
    const bool kept =
        std::any_of(files.begin(), files.end(), [&name](const TUnitFile* U) { return U->Name == name; });
    if (!kept) stale.push_back(name);
  }
  // Nothing is run or written on this path, so Enabled is not applied either. Leftovers must be
  // ruled out first, since SameOnDisk sees only the current files.
  if (OnlyWhenChanged && stale.empty() && SameOnDisk(Units)) return 0;
  const bool reachable = ManagerReachable();
  if (reachable && !stale.empty()) {
    std::vector<std::string> args{"disable", "--now"};
    args.insert(args.end(), stale.begin(), stale.end());
    std::string ignored;
    // A refusal here does not stop the installation: the leftover files are deleted next in any
    // case.
    Systemctl(args, ignored);
  }
  std::error_code ec;
  for (const std::string& name : stale) fs::remove(UnitDir() + "/" + name, ec);
  // A reload re-arms a waiting timer from its new file, but one that has
  // elapsed (a one-time timer that fired) stays elapsed, and starting it
  // again does nothing: timers whose files change are restarted.
  // The wake watches too: a running one keeps the arguments it started with.
  std::vector<const TUnitFile*> started;
  for (const TUnitFile& timer : Units.Timers) started.push_back(&timer);
  for (const TUnitFile& watch : Units.WakeWatches) started.push_back(&watch);
  std::vector<std::string> changed;
  for (const TUnitFile* unit : started) {
    const std::string file = UnitDir() + "/" + unit->Name;
    // Must run before the writing below, after which every file would look the same. A file that
    // does not exist yet is left out, as enabling with --now starts it for the first time.
    if (fs::exists(file, ec) && !SameFile(file, unit->Text)) changed.push_back(unit->Name);
  }
  for (const TUnitFile* unit : files) {
    const uint32_t error = WriteUnitFile(UnitDir() + "/" + unit->Name, unit->Text, Message);
    if (error != 0) return error;
  }
  if (!reachable) return 0;  // the files wait for the manager
  // The manager works from the unit files it has loaded, so it must reload before the new names
  // can be enabled.
  uint32_t result = Systemctl({"daemon-reload"}, Message);
  if (result != 0) return result;
  std::vector<std::string> names;
  for (const TUnitFile* unit : started) names.push_back(unit->Name);
  // Otherwise the service itself is not enabled; its timers and watches start it, and enabling it
  // too would add a run at every login.
  if (Units.StartsAtLogon) names.push_back(Units.Service.Name);
  if (Enabled && !names.empty()) {
    names.insert(names.begin(), {"enable", "--now"});
    result = Systemctl(names, Message);
    // Enabling with --now leaves units that are already active as they are, so those with new
    // contents need the restart as well.
    if (result != 0 || changed.empty()) return result;
    changed.insert(changed.begin(), "restart");
    return Systemctl(changed, Message);
  }
  // A disabled task, or one whose triggers all left: nothing may start it.
  std::vector<std::string> all{"disable", "--now"};
  for (const TUnitFile* unit : started) all.push_back(unit->Name);
  // With --now the service is stopped too, so disabling a task also ends a run in progress.
  all.push_back(Units.Service.Name);
  return Systemctl(all, Message);
}

// A task without files counts as removed and gives 0, so a second call does no harm.
uint32_t TSystemdDriver::Remove(const std::string& Base, std::string& Message) {
  const std::vector<std::string> names = UnitFiles(Base);
  if (names.empty()) return 0;
  if (ManagerReachable()) {
    // The battery watch is never enabled; it stops with the task's service.
    std::vector<std::string> args{"disable", "--now"};
    std::copy_if(names.begin(), names.end(), std::back_inserter(args),
                 [&Base](const std::string& Name) { return Name != BatteryWatchName(Base); });
    uint32_t result = Systemctl(args, Message);
    // The files stay when the manager refuses, so that a later call still finds their names and
    // can try again.
    if (result != 0) return result;
  }
  std::error_code ec;
  for (const std::string& name : names) fs::remove(UnitDir() + "/" + name, ec);
  if (!ManagerReachable()) return 0;
  // Makes the manager forget the units whose files are now gone.
  return Systemctl({"daemon-reload"}, Message);
}

uint32_t TSystemdDriver::Start(const std::string& Base, std::string& Message) {
  // --no-block: the task runs on its own; a oneshot would hold us until it ends.
  return Systemctl({"start", "--no-block", Base + ".service"}, Message);
}

// Unlike Start this waits: systemctl returns once the stop has been carried out.
uint32_t TSystemdDriver::Stop(const std::string& Base, std::string& Message) {
  return Systemctl({"stop", Base + ".service"}, Message);
}

// Lingering keeps the user's manager running without a login session, so that timers also fire
// while the user is logged out. It is set per user, not per task.
uint32_t TSystemdDriver::EnableLinger(std::string& Message) {
  const TToolRun run = RunTool({"loginctl", "enable-linger", std::to_string(CurrentUserId())});
  if (run.Ok()) return 0;
  Message = run.Error != 0 ? SysErrorMessage(run.Error) : run.Output;
  return run.Error != 0 ? run.Error : kSchedToolFailed;
}

// False only when the service could not be asked about. If the timer list fails or cannot be read,
// the result is still true, with the service's values and NextRun at 0.
bool TSystemdDriver::Query(const std::string& Base, TUnitState& State) {
  State = TUnitState{};
  const std::string service = Base + ".service";
  const TToolRun shown =
      RunTool({"systemctl", "--user", "show", "--timestamp=unix",
               "--property=Id,ActiveState,Result,ExecMainStatus,ExecMainStartTimestamp", service});
  if (!shown.Ok()) return false;
  const auto units = ParseShowOutput(shown.Output);
  if (const auto found = units.find(service); found != units.end()) {
    const std::map<std::string, std::string>& values = found->second;
    auto value = [&values](const char* Key) {
      const auto it = values.find(Key);
      return it == values.end() ? std::string() : it->second;
    };
    State.ActiveState = value("ActiveState");
    State.Result = value("Result");
    // A missing property comes as an empty text, which atoi turns into 0.
    State.ExecMainStatus = std::atoi(value("ExecMainStatus").c_str());
    State.LastRun = UnixStampToLocal(value("ExecMainStartTimestamp"));  // also a run started by hand
  }
  std::vector<std::string> timers;
  for (const std::string& name : UnitFiles(Base)) {
    if (name.ends_with(".timer")) timers.push_back(name);
  }
  if (timers.empty()) return true;
  // "show" prints the times of timers as dates in the manager's own form,
  // whatever --timestamp asks; the list gives them as numbers. The last
  // trigger of a timer with Persistent= outlives a restart of the manager.
  std::vector<std::string> args{"systemctl", "--user", "list-timers", "--all", "--output=json"};
  args.insert(args.end(), timers.begin(), timers.end());
  const TToolRun listed = RunTool(args);
  std::map<std::string, TTimerTimes> times;
  // An empty list of timers is answered above already: without names, list-timers would report the
  // timers of the whole user.
  if (!listed.Ok() || !ParseTimerList(listed.Output, times)) return true;
  for (const std::string& timer : timers) {
    const auto it = times.find(timer);
    // A timer the manager does not list adds nothing, and the others still count.
    if (it == times.end()) continue;
    // The latest start wins, whether it comes from the service or from one of its timers; a timer
    // that never fired gives 0 and cannot win.
    State.LastRun = std::max(State.LastRun, MicrosecondsToLocal(it->second.Last));
    const TDateTime next = MicrosecondsToLocal(it->second.Next);
    // Keeps the earliest coming run, with 0 meaning none: timers at 0, 10:30 and 9:00 of the same
    // day give 9:00.
    if (next != 0 && (State.NextRun == 0 || next < State.NextRun)) State.NextRun = next;
  }
  return true;
}
