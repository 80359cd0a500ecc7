#include "scheduler/UnitRender.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "core/Translate.h"
#include "core/WinExecute.h"

namespace {

// Recurrences a calendar expression cannot state (every n days, every n
// weeks) are written as single events for this many days ahead; the units
// are written again at every registration and every start of the program.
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

// One line per time of day, all with the same date part.
std::vector<std::string> WithTimes(const std::string& DatePart, const std::vector<int>& Times) {
  std::vector<std::string> lines;
  for (int t : Times) lines.push_back(DatePart + " " + ClockText(t));
  return lines;
}

// Texts of settings that take no quotes: only "%" is special there.
std::string EscapeSpecifiers(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\n' || c == '\r') continue;
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool IsPlainUnitChar(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ':' ||
         C == '_' || C == '.';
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

std::string SystemdQuote(const std::string& Arg) {
  std::string out = "\"";
  for (char c : Arg) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> TriggerCalendar(const TWinTaskTrigger& Trigger, TDateTime Now,
                                         std::string& Note) {
  const TDateTime start = Trigger.StartTime();
  if (start < 1.0) {
    Note = _("The trigger has no start time.");
    return {};
  }
  const TParts s = Split(start);
  const int startSecond = s.H * 3600 + s.Mi * 60 + s.S;
  std::vector<int> times = TimesOfDay(Trigger, startSecond, Note);
  const TTriggerData& d = Trigger.Data();
  switch (Trigger.TriggerType()) {
    case ttTime:
      return WithTimes(DateText(start), times);
    case ttDaily: {
      if (d.DaysInterval <= 1) return WithTimes("*-*-*", times);
      // Every n days counted from the start day: listed ahead.
      std::vector<std::string> lines;
      const double first = std::floor(start);
      double day = first;
      if (Now > first) day = first + std::ceil((std::floor(Now) - first) / d.DaysInterval) * d.DaysInterval;
      for (; day <= std::floor(Now) + kListedDays; day += d.DaysInterval) {
        for (const std::string& line : WithTimes(DateText(day), times)) lines.push_back(line);
      }
      return lines;
    }
    case ttWeekly: {
      if (d.DaysOfWeek == 0) break;
      if (d.WeeksInterval <= 1) return WithTimes(WeekdayList(d.DaysOfWeek) + " *-*-*", times);
      // Every n weeks counted from the week (Sunday first) of the start day.
      std::vector<std::string> lines;
      const double firstDay = std::floor(start);
      const int weekday = static_cast<int>(std::fmod(firstDay - 1, 7.0));  // 0 Sunday
      const double weekStart = firstDay - weekday;
      const double last = std::floor(std::max(Now, start)) + kListedDays;
      for (double week = weekStart; week <= last; week += 7.0 * d.WeeksInterval) {
        for (int day = 0; day < 7; ++day) {
          const double date = week + day;
          if ((d.DaysOfWeek & (1u << day)) == 0 || date < firstDay || date < std::floor(Now)) continue;
          for (const std::string& line : WithTimes(DateText(date), times)) lines.push_back(line);
        }
      }
      return lines;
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
      if (!days.empty()) lines = WithTimes("*-" + months + "-" + days, times);
      if (d.RunOnLastDayOfMonth) {
        for (const std::string& line : WithTimes("*-" + months + "~01", times)) lines.push_back(line);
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
        for (const std::string& line : WithTimes(prefix + kWeeks[i], times)) lines.push_back(line);
      }
      if (d.RunOnLastWeekOfMonth) {
        for (const std::string& line : WithTimes(prefix + "~07/1", times)) lines.push_back(line);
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
  const int exec = const_cast<TWinTask&>(Task).IndexOfNextExecAction(0);
  if (exec < 0) {
    Error = _("The task starts no program.");
    return false;
  }
  if (Task.Principal.HighestRunLevel) {
    Error = _("Tasks that run with highest privileges cannot be started by a timer of the user; "
              "start the program as administrator instead.");
    return false;
  }
  if (!Task.Principal.GroupId.empty()) {
    Error = _("Tasks of a group of users are not available for timers of the user.");
    return false;
  }
  const TWinTaskAction& action = Task.Actions(exec);
  const std::string base = TaskUnitBase(FolderPath, TaskName);
  Out.NeedsLinger = Task.LogonType() == ltPassword || Task.LogonType() == ltS4U;

  std::string command = SystemdQuote(action.GetPath());
  for (const std::string& arg : SplitCommandLine(action.GetArguments())) command += " " + SystemdQuote(arg);

  std::string unit = "[Unit]\nDescription=" +
                     EscapeSpecifiers(std::string(_("Zembra scheduled task")) + " " + TaskName) + "\n";
  if (Task.Settings.DisallowOnBatteries) unit += "ConditionACPower=true\n";
  std::string service = "\n[Service]\nType=oneshot\nExecStart=" + command + "\n";
  if (!action.GetWorkingDirectory().empty()) {
    service += "WorkingDirectory=-" + EscapeSpecifiers(action.GetWorkingDirectory()) + "\n";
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
    const TDateTime end = trigger.EndTime();
    if (end >= 1.0 && end <= Now) continue;  // expired: no timer any more
    if (trigger.TriggerType() == ttLogon) {
      Out.StartsAtLogon = true;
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
