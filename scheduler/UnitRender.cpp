#include "scheduler/UnitRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "core/ErrorTexts.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "scheduler/SchedulePages.h"

namespace {

// Recurrences a calendar expression cannot state (every n days, every n
// weeks, a first or last day) are written as single events for this many
// days ahead; the units are written again at every registration and every
// start of the program.
constexpr int kListedDays = 400;

std::string Two(int N) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", N);
  return buf;
}

struct TParts {
  int Y, Mo, D, H, Mi, S;
};

TParts Split(TDateTime Value) {
  TParts p{};
  int ms = 0;
  DecodeDateTime(Value, p.Y, p.Mo, p.D, p.H, p.Mi, p.S, ms);
  return p;
}

std::string DateText(TDateTime Day) {
  const TParts p = Split(Day);
  return std::to_string(p.Y) + "-" + Two(p.Mo) + "-" + Two(p.D);
}

std::string ClockText(int Seconds) {
  return Two(Seconds / 3600) + ":" + Two(Seconds / 60 % 60) + ":" + Two(Seconds % 60);
}

std::string WeekdayList(uint32_t Mask) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string out;
  for (int i = 0; i < 7; ++i) {
    if ((Mask & (1u << i)) == 0) continue;
    if (!out.empty()) out += ",";
    out += kDays[i];
  }
  return out;
}

std::string MonthList(uint32_t Mask) {
  if ((Mask & 0xFFF) == 0xFFF || (Mask & 0xFFF) == 0) return "*";
  std::string out;
  for (int i = 0; i < 12; ++i) {
    if ((Mask & (1u << i)) == 0) continue;
    if (!out.empty()) out += ",";
    out += Two(i + 1);
  }
  return out;
}

// The times of day of one run and its repetitions within that day.
std::vector<int> TimesOfDay(const TWinTaskTrigger& Trigger, int StartSecond, std::string& Note) {
  std::vector<int> times{StartSecond};
  const uint32_t interval = Trigger.Interval();
  if (interval == 0) return times;
  const uint32_t duration = Trigger.Duration();
  const int64_t end = duration == 0 ? 86400 : std::min<int64_t>(StartSecond + int64_t{duration}, 86400);
  for (int64_t t = StartSecond + int64_t{interval}; t < end; t += interval) {
    times.push_back(static_cast<int>(t));
  }
  if (duration == 0 || StartSecond + int64_t{duration} > 86400) {
    Note = _("Repetitions past midnight are not available on this system; the task repeats until the end of the day.");
  }
  return times;
}

// The Unix epoch as a TDateTime.
constexpr double kUnixEpochDay = 25569.0;

int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

// Seconds since the epoch of a local date-time, and back.
int64_t LocalToEpoch(TDateTime Local) {
  const TParts p = Split(Local);
  struct tm t {};
  t.tm_year = p.Y - 1900;
  t.tm_mon = p.Mo - 1;
  t.tm_mday = p.D;
  t.tm_hour = p.H;
  t.tm_min = p.Mi;
  t.tm_sec = p.S;
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

TDateTime EpochToLocal(int64_t Seconds) {
  const time_t value = static_cast<time_t>(Seconds);
  struct tm t {};
  localtime_r(&value, &t);
  TDateTime out = 0;
  EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0, out);
  return out;
}

// Where the times of a trigger are counted: on the local clock, or, when its
// start names a UTC offset, on the clock of that offset. Such times are
// instants, the same wherever and whenever the computer's zone lies, so
// their calendar lines are written in UTC.
struct TClock {
  bool Zoned = false;
  int Offset = 0;  // seconds east of UTC

  // Seconds since the epoch of a date-time on this clock, and back.
  int64_t ToEpoch(TDateTime Value) const {
    if (!Zoned) return LocalToEpoch(Value);
    return std::llround((Value - kUnixEpochDay) * 86400.0) - Offset;
  }
  TDateTime FromEpoch(int64_t Seconds) const {
    if (!Zoned) return EpochToLocal(Seconds);
    return kUnixEpochDay + static_cast<double>(Seconds + Offset) / 86400.0;
  }
  // Whether a time of day stays on its day in UTC.
  bool SameDay(int Second) const { return !Zoned || (Second - Offset >= 0 && Second - Offset < 86400); }
  // One event on a day of this clock.
  std::string Event(double Day, int Second) const {
    if (!Zoned) return DateText(Day) + " " + ClockText(Second);
    const int64_t utc = int64_t{Second} - Offset;
    const int64_t shift = FloorDiv(utc, 86400);
    return DateText(Day + static_cast<double>(shift)) + " " + ClockText(static_cast<int>(utc - shift * 86400)) +
           " UTC";
  }
  // A date pattern at a time of day that stays on its day (SameDay).
  std::string Pattern(const std::string& DatePart, int Second) const {
    if (!Zoned) return DatePart + " " + ClockText(Second);
    const int64_t utc = int64_t{Second} - Offset;
    return DatePart + " " + ClockText(static_cast<int>(utc - FloorDiv(utc, 86400) * 86400)) + " UTC";
  }
};

// A boundary as a date-time of Clock: an instant when its text names an
// offset, local time when it does not.
TDateTime BoundaryOn(const TClock& Clock, const std::string& Text) {
  const TDateTime written = IsoToDateTime(Text);
  if (written < 1.0) return written;
  TClock own;
  own.Zoned = IsoZoneOffset(Text, own.Offset);
  if (own.Zoned == Clock.Zoned && own.Offset == Clock.Offset) return written;
  return Clock.FromEpoch(own.ToEpoch(written));
}

// One line per time of day, all with the same date part.
std::vector<std::string> WithTimes(const TClock& Clock, const std::string& DatePart,
                                   const std::vector<int>& Times) {
  std::vector<std::string> lines;
  for (int t : Times) lines.push_back(Clock.Pattern(DatePart, t));
  return lines;
}

// The one writer of values that systemd takes as they stand, without
// quotes (Description=, WorkingDirectory=): only "%" is special there, and
// is doubled. A line break would end the setting and a final backslash
// would join the next line to it; no escape keeps either there, and leaving
// them out would name another folder, so such a value is refused.
bool UnquotedUnitValue(const std::string& Text, std::string& Out, std::string& Error) {
  if (Text.find_first_of("\r\n") != std::string::npos) {
    std::string shown;
    for (char c : Text) {
      if (c == '\r') shown += "\\r";
      else if (c == '\n') shown += "\\n";
      else shown += c;
    }
    Error = SafeFormat(_("\"%s\" holds a line break, which a service file cannot keep."), {shown});
    return false;
  }
  if (!Text.empty() && Text.back() == '\\') {
    Error = SafeFormat(_("\"%s\" ends in a backslash, which would join the next line of the "
                         "service file to it."),
                       {Text});
    return false;
  }
  Out.clear();
  for (char c : Text) {
    Out += c;
    if (c == '%') Out += '%';
  }
  return true;
}

bool IsPlainUnitChar(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ':' ||
         C == '_' || C == '.';
}

int WeekdayOf(double Day) { return static_cast<int>(std::fmod(Day - 1, 7.0)); }  // 0 Sunday

// Whether a recurring trigger runs on Day (a whole TDateTime day).
bool FiresOn(const TTriggerData& D, double Day, double StartDay) {
  const TParts p = Split(Day);
  const uint32_t months = D.MonthsOfYear == 0 ? 0xFFF : D.MonthsOfYear;
  switch (TriggerTypeFromValue(D.Type)) {
    case ttDaily:
      return static_cast<int64_t>(Day - StartDay) % std::max<int>(D.DaysInterval, 1) == 0;
    case ttWeekly: {
      if ((D.DaysOfWeek & (1u << WeekdayOf(Day))) == 0) return false;
      const int64_t weeks =
          static_cast<int64_t>(((Day - WeekdayOf(Day)) - (StartDay - WeekdayOf(StartDay))) / 7);
      return weeks % std::max<int>(D.WeeksInterval, 1) == 0;
    }
    case ttMonthly: {
      if ((months & (1u << (p.Mo - 1))) == 0) return false;
      const bool lastDay = Split(Day + 1).Mo != p.Mo;
      return (D.DaysOfMonth & (1u << (p.D - 1))) != 0 || (D.RunOnLastDayOfMonth && lastDay);
    }
    case ttMonthlyDow: {
      if ((months & (1u << (p.Mo - 1))) == 0 || (D.DaysOfWeek & (1u << WeekdayOf(Day))) == 0) {
        return false;
      }
      const int week = (p.D - 1) / 7;
      const bool lastWeek = Split(Day + 7).Mo != p.Mo;
      return (week < 4 && (D.WeeksOfMonth & (1u << week)) != 0) || (D.RunOnLastWeekOfMonth && lastWeek);
    }
    default:
      return false;
  }
}

// The single events of a recurring trigger from today (or its start) on,
// up to its end boundary.
std::vector<std::string> ListedEvents(const TTriggerData& D, TDateTime Start, TDateTime End,
                                      TDateTime Now, const std::vector<int>& Times, const TClock& Clock) {
  std::vector<std::string> lines;
  const double startDay = std::floor(Start);
  const double today = std::floor(Now);
  for (double day = std::max(startDay, today); day <= today + kListedDays; day += 1) {
    if (!FiresOn(D, day, startDay)) continue;
    for (int t : Times) {
      if (End >= 1.0 && day + t / 86400.0 >= End) return lines;
      lines.push_back(Clock.Event(day, t));
    }
  }
  return lines;
}

}  // namespace

std::string SystemdEscape(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (c == '/') {
      out += '-';
    } else if ((i == 0 && c == '.') || !IsPlainUnitChar(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TaskUnitBase(const std::string& FolderPath, const std::string& TaskName) {
  std::string path;
  for (char c : FolderPath) path += c == '\\' ? '/' : c;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (!path.empty() && path.back() != '/') path += '/';
  return "zembra-task-" + SystemdEscape(path + TaskName);
}

namespace {
// The escaped folder path and name of the task in Base.
std::string EscapedTask(const std::string& Base) {
  const std::string prefix = "zembra-task-";
  return Base.starts_with(prefix) ? Base.substr(prefix.size()) : Base;
}

std::string WithoutBlanks(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string& WatchProgramSet() {
  static std::string value;
  return value;
}
}  // namespace

std::string BatteryWatchName(const std::string& Base) {
  return "zembra-battery-" + EscapedTask(Base) + ".service";
}

std::string WakeWatchName(const std::string& Base, int Number) {
  return "zembra-wake-" + EscapedTask(Base) + "-" + std::to_string(Number) + ".service";
}

std::string TaskWatchProgram() { return WatchProgramSet().empty() ? ProgDir + "zembra" : WatchProgramSet(); }

void SetTaskWatchProgram(const std::string& FileName) { WatchProgramSet() = FileName; }

bool IsWakeUpQuery(const std::string& Query) {
  // The query editor puts each element on a line of its own.
  return WithoutBlanks(Query) == WithoutBlanks(kWakeUpQuery);
}

std::string SystemdQuote(const std::string& Arg) {
  std::string out = "\"";
  for (char c : Arg) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string SystemdEnvironmentLine(const std::string& Name, const std::string& Value) {
  // Environment= takes C escapes and specifiers, but no "$" expansion.
  std::string out = "Environment=\"";
  for (char c : Name + "=" + Value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '%': out += "%%"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"\n";
}

std::vector<std::string> TaskEnvironment() {
  // The user manager starts services with a home of its own choosing and
  // without the session's XDG folders: the program would then look for its
  // settings and tasks elsewhere than where they were made.
  std::vector<std::string> lines;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') lines.push_back(SystemdEnvironmentLine(name, value));
  }
  return lines;
}

std::vector<std::string> TriggerCalendar(const TWinTaskTrigger& Trigger, TDateTime Now,
                                         std::string& Note) {
  const TDateTime start = Trigger.StartTime();
  if (start < 1.0) {
    Note = _("The trigger has no start time.");
    return {};
  }
  // Start, end and now on the trigger's own clock.
  TClock clock;
  clock.Zoned = IsoZoneOffset(Trigger.Data().StartBoundary, clock.Offset);
  const TDateTime now = clock.Zoned ? clock.FromEpoch(TClock().ToEpoch(Now)) : Now;
  const TDateTime end = BoundaryOn(clock, Trigger.Data().EndBoundary);
  const TParts s = Split(start);
  const int startSecond = s.H * 3600 + s.Mi * 60 + s.S;
  std::vector<int> times = TimesOfDay(Trigger, startSecond, Note);
  const TTriggerData& d = Trigger.Data();
  const TWinTaskTriggerType type = Trigger.TriggerType();
  const bool recurring = type == ttDaily || type == ttWeekly || type == ttMonthly || type == ttMonthlyDow;
  const bool noDay = ((type == ttWeekly || type == ttMonthlyDow) && d.DaysOfWeek == 0) ||
                     (type == ttMonthly && d.DaysOfMonth == 0 && !d.RunOnLastDayOfMonth) ||
                     (type == ttMonthlyDow && d.WeeksOfMonth == 0 && !d.RunOnLastWeekOfMonth);
  // In UTC a run may fall on the day before or after its day; a pattern of
  // weekdays or days of the month would then name the wrong days.
  const bool movesDay =
      type != ttDaily && std::any_of(times.begin(), times.end(), [&clock](int t) { return !clock.SameDay(t); });
  // A calendar expression knows no first day, no last day and no "every n":
  // such triggers are written as single events ahead.
  if (recurring && !noDay &&
      ((type == ttDaily && d.DaysInterval > 1) || (type == ttWeekly && d.WeeksInterval > 1) ||
       std::floor(start) > std::floor(now) || end >= 1.0 || movesDay)) {
    std::vector<std::string> lines = ListedEvents(d, start, end, now, times, clock);
    if (lines.empty()) Note = _("The trigger does not run any more.");
    return lines;
  }
  switch (type) {
    case ttTime: {
      std::vector<std::string> lines;
      for (int t : times) lines.push_back(clock.Event(std::floor(start), t));
      return lines;
    }
    case ttDaily: {
      return WithTimes(clock, "*-*-*", times);
    }
    case ttWeekly: {
      if (d.DaysOfWeek == 0) break;
      return WithTimes(clock, WeekdayList(d.DaysOfWeek) + " *-*-*", times);
    }
    case ttMonthly: {
      const std::string months = MonthList(d.MonthsOfYear);
      std::vector<std::string> lines;
      std::string days;
      for (int i = 0; i < 31; ++i) {
        if ((d.DaysOfMonth & (1u << i)) == 0) continue;
        if (!days.empty()) days += ",";
        days += Two(i + 1);
      }
      if (!days.empty()) lines = WithTimes(clock, "*-" + months + "-" + days, times);
      if (d.RunOnLastDayOfMonth) {
        for (const std::string& line : WithTimes(clock, "*-" + months + "~01", times)) lines.push_back(line);
      }
      if (!lines.empty()) return lines;
      break;
    }
    case ttMonthlyDow: {
      if (d.DaysOfWeek == 0) break;
      const std::string prefix = WeekdayList(d.DaysOfWeek) + " *-" + MonthList(d.MonthsOfYear);
      static const char* const kWeeks[] = {"-01..07", "-08..14", "-15..21", "-22..28"};
      std::vector<std::string> lines;
      for (int i = 0; i < 4; ++i) {
        if ((d.WeeksOfMonth & (1u << i)) == 0) continue;
        for (const std::string& line : WithTimes(clock, prefix + kWeeks[i], times)) lines.push_back(line);
      }
      if (d.RunOnLastWeekOfMonth) {
        for (const std::string& line : WithTimes(clock, prefix + "~07/1", times)) lines.push_back(line);
      }
      if (!lines.empty()) return lines;
      break;
    }
    default:
      Note = _("This kind of trigger is not available on this system.");
      return {};
  }
  Note = _("The trigger names no day on which it runs.");
  return {};
}

bool RenderTask(const std::string& FolderPath, const std::string& TaskName, const TWinTask& Task,
                TDateTime Now, TRenderedTask& Out, std::string& Error) {
  Out = TRenderedTask{};
  int exec = 0;
  while (exec < Task.ActionCount() && Task.Actions(exec).ActionType() != taExec) ++exec;
  if (exec == Task.ActionCount()) {
    Error = _("The task starts no program.");
    return false;
  }
  if (Task.Principal.HighestRunLevel) {
    Error = _("Tasks that run with highest privileges cannot be started by a timer of the user; "
              "start the program with root rights instead.");
    return false;
  }
  if (!Task.Principal.GroupId.empty()) {
    Error = _("Tasks of a group of users are not available for timers of the user.");
    return false;
  }
  const TWinTaskAction& action = Task.Actions(exec);
  const std::string base = TaskUnitBase(FolderPath, TaskName);
  // Unit names end at 255 bytes; room is kept for "-<n>.timer".
  if (base.size() > 255 - 12) {
    Error = _("The name of the task is too long for the service manager.");
    return false;
  }
  Out.NeedsLinger = Task.LogonType() == ltPassword || Task.LogonType() == ltS4U;

  std::string command = SystemdQuote(action.GetPath());
  for (const std::string& arg : SplitCommandLine(action.GetArguments())) command += " " + SystemdQuote(arg);

  std::string description, batteryDescription, wakeDescription, workDir;
  if (!UnquotedUnitValue(std::string(_("Zembra scheduled task")) + " " + TaskName, description, Error) ||
      !UnquotedUnitValue(std::string(_("Battery watch of")) + " " + base, batteryDescription, Error) ||
      !UnquotedUnitValue(std::string(_("Wake-up watch of")) + " " + base, wakeDescription, Error) ||
      !UnquotedUnitValue(action.GetWorkingDirectory(), workDir, Error))
    return false;
  std::string unit = "[Unit]\nDescription=" + description + "\n";
  if (Task.Settings.DisallowOnBatteries) unit += "ConditionACPower=true\n";
  if (Task.Settings.StopOnBatteries) {
    // Bound to the watch and ordered after it: when the watch ends on the
    // switch to battery power, the manager stops the run with its stop
    // signal, which the programs answer by ending their run in order. The
    // watch itself goes when the run ends and nothing needs it any more.
    const std::string watch = BatteryWatchName(base);
    unit += "BindsTo=" + watch + "\nAfter=" + watch + "\n";
    Out.BatteryWatch = {watch, "[Unit]\nDescription=" + batteryDescription +
                                   "\nStopWhenUnneeded=yes\n\n[Service]\nExecStart=" +
                                   SystemdQuote(TaskWatchProgram()) + " --watch-battery\n"};
  }
  // A disabled task keeps its units. The line makes its files differ from
  // the enabled task's, so that a start of the program, which hands on
  // only the tasks whose files changed, also hands on a changed flag.
  if (!Task.Settings.Enabled) unit += "# Disabled: the timers of this task are not started.\n";
  std::string service = "\n[Service]\nType=oneshot\nExecStart=" + command + "\n";
  if (!action.GetWorkingDirectory().empty()) {
    service += "WorkingDirectory=-" + workDir + "\n";
  }
  for (const std::string& line : TaskEnvironment()) service += line;
  // A failed condition leaves the run out; the task does not count as failed.
  if (Task.Settings.RunOnlyIfNetwork) {
    service += "ExecCondition=" + SystemdQuote(TaskWatchProgram()) + " --check-network\n";
  }
  const uint32_t limit = IsoDurationToSeconds(Task.Settings.ExecutionTimeLimit);
  // A oneshot service is "starting" while its program runs, and the
  // manager ignores a run-time limit on it: the start time-out is the limit.
  if (limit != 0) service += "TimeoutStartSec=" + std::to_string(limit) + "\n";
  if (Task.Settings.RunOnlyIfIdle) {
    Out.Notes.push_back(_("Running only when the computer is idle is not available on this system."));
  }

  int number = 0;
  for (int i = 0; i < Task.TriggerCount(); ++i) {
    const TWinTaskTrigger& trigger = Task.Triggers(i);
    if (!trigger.Enabled()) continue;
    const TDateTime end = BoundaryOn(TClock(), trigger.Data().EndBoundary);
    if (end >= 1.0 && end <= Now) continue;  // expired: no timer any more
    if (trigger.TriggerType() == ttLogon) {
      Out.StartsAtLogon = true;
      continue;
    }
    if (trigger.TriggerType() == ttEvent && IsWakeUpQuery(trigger.Subscription())) {
      std::string command = SystemdQuote(TaskWatchProgram()) + " --watch-wake " + SystemdQuote(base);
      if (trigger.Delay() != 0) command += " --delay=" + std::to_string(trigger.Delay());
      const TDateTime from = BoundaryOn(TClock(), trigger.Data().StartBoundary);
      if (from >= 1.0) command += " --from=" + std::to_string(LocalToEpoch(from));
      if (end >= 1.0) command += " --until=" + std::to_string(LocalToEpoch(end));
      const std::string name = WakeWatchName(base, static_cast<int>(Out.WakeWatches.size()) + 1);
      Out.WakeWatches.push_back({name, "[Unit]\nDescription=" + wakeDescription +
                                           "\n\n[Service]\nExecStart=" + command +
                                           "\n\n[Install]\nWantedBy=default.target\n"});
      continue;
    }
    std::string note;
    const std::vector<std::string> lines = TriggerCalendar(trigger, Now, note);
    if (!note.empty()) Out.Notes.push_back(trigger.TriggerString() + ": " + note);
    if (lines.empty()) continue;
    std::string timer = "[Unit]\nDescription=" + std::string(_("Schedule of")) + " " + base + "\n\n[Timer]\nUnit=" +
                        base + ".service\n";
    for (const std::string& line : lines) timer += "OnCalendar=" + line + "\n";
    if (trigger.RandomDelay() != 0) {
      timer += "RandomizedDelaySec=" + std::to_string(trigger.RandomDelay()) + "\n";
    } else {
      // The manager's default accuracy of a minute would start runs late.
      timer += "AccuracySec=1s\n";
    }
    if (Task.Settings.RunIfMissed) timer += "Persistent=true\n";
    if (Task.Settings.WakeToRun) timer += "WakeSystem=true\n";
    timer += "\n[Install]\nWantedBy=timers.target\n";
    Out.Timers.push_back({base + "-" + std::to_string(++number) + ".timer", timer});
  }
  if (Out.StartsAtLogon) service += "\n[Install]\nWantedBy=default.target\n";
  Out.Service = {base + ".service", unit + service};
  return true;
}
