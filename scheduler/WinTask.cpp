/*
 * Holds a scheduled task in memory and carries it to and from the XML of Windows task files.
 * SetXmlText parses the text into a node tree and fills a fresh task from it. GetXmlText builds
 * such a tree from the task's settings, triggers and actions and writes it out. Triggers and
 * actions wrap plain data records whose numbers and ISO texts are kept as the file has them, while
 * the accessors translate these and answer neutrally, ignore the call or throw when the field does
 * not belong to the kind at hand. The tag tables and number mappings are shared by reading and
 * writing, so both directions must change together.
 */
#include "scheduler/WinTask.h"

#include <stdexcept>

#include "core/StringUtils.h"
#include "core/Translate.h"
#include "scheduler/TaskXml.h"

namespace {

// Written on the root element. SetXmlText looks at the element name and the version attribute, not
// at the namespace, so a file without it still loads.
const char* const kTaskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";
// The position is the bit number in a weekday mask, with Sunday as bit 0. WeekdayList and
// WeekdayOf in the unit renderer count the same way, so the order cannot change here alone.
const char* const kDayTags[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
// The position is the bit number in a month mask: January is bit 0, December bit 11.
const char* const kMonthTags[] = {"January", "February", "March",     "April",   "May",
                                  "June",    "July",     "August",    "September",
                                  "October", "November", "December"};
// Indexed by the stored LogonType number. Entry 0 stands for no logon type: GetXmlText then leaves
// the element out, and SetXmlText starts its search at 1.
const char* const kLogonTags[] = {"",      "Password",       "S4U",
                                  "InteractiveToken", "Group", "ServiceAccount",
                                  "InteractiveTokenOrPassword"};
// Indexed by the stored MultipleInstances number, 0 to 3, in both directions.
const char* const kInstanceTags[] = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};

std::string Bool(bool Value) { return Value ? "true" : "false"; }
// Default covers a missing element only. An element that is present but holds something other than
// "true" or "1", even nothing or "True", reads as false although Default may be true.
bool ReadBool(const TXmlNode& Node, const std::string& Name, bool Default) {
  const TXmlNode* child = Node.Child(Name);
  if (child == nullptr) return Default;
  return child->Text == "true" || child->Text == "1";
}
// Falls back to Default for a missing or empty element and also when std::stoi throws, which it
// does for text without a leading number and for numbers outside the range of int. Trailing text
// is tolerated: "7x" reads as 7.
int ReadInt(const TXmlNode& Node, const std::string& Name, int Default) {
  const TXmlNode* child = Node.Child(Name);
  if (child == nullptr || child->Text.empty()) return Default;
  try {
    return std::stoi(child->Text);
  } catch (const std::exception&) {
    return Default;
  }
}
// Leaves an element out rather than writing it empty, so an unset text stays unset when the file
// is read again.
void AddIf(TXmlNode& Node, const std::string& Name, const std::string& Value) {
  if (!Value.empty()) Node.Add(Name, Value);
}

// Adds one empty element per set bit, named after the tag at that position. The weekday mask 34
// (binary 100010) gives Monday and Friday. Bits from Count upwards are not written.
void AddMaskTags(TXmlNode& Node, uint32_t Mask, const char* const* Tags, int Count) {
  for (int i = 0; i < Count; ++i) {
    if ((Mask & (1u << i)) != 0) Node.Add(Tags[i]);
  }
}
// The reverse of AddMaskTags: the mere presence of a tag sets its bit, whatever its text. A
// missing parent element gives the mask 0, the same as a parent without known tags.
uint32_t ReadMaskTags(const TXmlNode* Node, const char* const* Tags, int Count) {
  if (Node == nullptr) return 0;
  uint32_t mask = 0;
  for (int i = 0; i < Count; ++i) {
    if (Node->Child(Tags[i]) != nullptr) mask |= 1u << i;
  }
  return mask;
}

// Writes the common fields first and then those that belong to the trigger's kind, so a value left
// over from another kind stays out of the file. A node returned by Add sits in its parent's
// Children vector, and a further Add on that parent may move it. For this reason a nested element
// is filled completely before its next sibling is added.
TXmlNode TriggerNode(const TTriggerData& T) {
  // Indexed by the number of the type in the file. Numbers 2 to 5 share one element name and
  // differ by the ScheduleBy child added below. Number 10 has no type, so its slot is empty.
  static const char* const kNames[] = {"EventTrigger",    "TimeTrigger",         "CalendarTrigger",
                                       "CalendarTrigger", "CalendarTrigger",     "CalendarTrigger",
                                       "IdleTrigger",     "RegistrationTrigger", "BootTrigger",
                                       "LogonTrigger",    "",                    "SessionStateChangeTrigger"};
  const TWinTaskTriggerType type = TriggerTypeFromValue(T.Type);
  TXmlNode node;
  // The custom type has the number 12, one past the end of the table, and so has to be caught
  // before the lookup.
  node.Name = type == ttCustom ? "CustomTrigger" : kNames[TriggerTypeValue(type)];
  if (!T.Id.empty()) node.Attrs.emplace_back("id", T.Id);
  // StopAtDurationEnd goes into the file only together with an interval or a duration; without a
  // repetition there is no element to hold it.
  if (!T.Interval.empty() || !T.Duration.empty()) {
    TXmlNode& rep = node.Add("Repetition");
    AddIf(rep, "Interval", T.Interval);
    AddIf(rep, "Duration", T.Duration);
    rep.Add("StopAtDurationEnd", Bool(T.StopAtDurationEnd));
  }
  AddIf(node, "StartBoundary", T.StartBoundary);
  AddIf(node, "EndBoundary", T.EndBoundary);
  AddIf(node, "ExecutionTimeLimit", T.ExecutionTimeLimit);
  node.Add("Enabled", Bool(T.Enabled));
  switch (type) {
    case ttEvent:
      AddIf(node, "Subscription", T.Subscription);
      AddIf(node, "Delay", T.Delay);
      break;
    case ttBoot:
      AddIf(node, "Delay", T.Delay);
      break;
    case ttLogon:
      AddIf(node, "UserId", T.UserId);
      AddIf(node, "Delay", T.Delay);
      break;
    case ttTime:
      AddIf(node, "RandomDelay", T.RandomDelay);
      break;
    case ttDaily:
      AddIf(node, "RandomDelay", T.RandomDelay);
      node.Add("ScheduleByDay").Add("DaysInterval", std::to_string(T.DaysInterval));
      break;
    case ttWeekly: {
      AddIf(node, "RandomDelay", T.RandomDelay);
      TXmlNode& week = node.Add("ScheduleByWeek");
      week.Add("WeeksInterval", std::to_string(T.WeeksInterval));
      AddMaskTags(week.Add("DaysOfWeek"), T.DaysOfWeek, kDayTags, 7);
      break;
    }
    case ttMonthly: {
      AddIf(node, "RandomDelay", T.RandomDelay);
      TXmlNode& month = node.Add("ScheduleByMonth");
      TXmlNode& days = month.Add("DaysOfMonth");
      // Bits 0 to 30 are the days 1 to 31, so a mask of 0x4001 is written as Day 1 and Day 15. Bit
      // 31 is no day of its own and is handled after the loop.
      for (int i = 0; i < 31; ++i) {
        if ((T.DaysOfMonth & (1u << i)) != 0) days.Add("Day", std::to_string(i + 1));
      }
      // The last day may be stated by the flag or by bit 31 of the mask. Testing both in one
      // condition writes "Last" once even when both are set.
      if (T.RunOnLastDayOfMonth || (T.DaysOfMonth & 0x80000000u) != 0) days.Add("Day", "Last");
      AddMaskTags(month.Add("Months"), T.MonthsOfYear, kMonthTags, 12);
      break;
    }
    case ttMonthlyDow: {
      AddIf(node, "RandomDelay", T.RandomDelay);
      TXmlNode& month = node.Add("ScheduleByMonthDayOfWeek");
      TXmlNode& weeks = month.Add("Weeks");
      for (int i = 0; i < 4; ++i) {
        if ((T.WeeksOfMonth & (1u << i)) != 0) weeks.Add("Week", std::to_string(i + 1));
      }
      if (T.RunOnLastWeekOfMonth) weeks.Add("Week", "Last");
      AddMaskTags(month.Add("DaysOfWeek"), T.DaysOfWeek, kDayTags, 7);
      AddMaskTags(month.Add("Months"), T.MonthsOfYear, kMonthTags, 12);
      break;
    }
    default:
      break;
  }
  return node;
}

// Turns one child of Triggers into a record. The type comes from the element's name, except for a
// CalendarTrigger, whose ScheduleBy child decides between daily, weekly and the two monthly kinds.
// The shared texts are copied whatever the kind; TWinTaskTrigger's accessors and TriggerNode later
// sort out which of them apply.
TTriggerData ReadTrigger(const TXmlNode& Node) {
  TTriggerData t;
  for (const auto& [name, value] : Node.Attrs) {
    if (name == "id") t.Id = value;
  }
  static const std::pair<const char*, int> kKinds[] = {
      {"EventTrigger", 0}, {"TimeTrigger", 1},         {"IdleTrigger", 6},
      {"RegistrationTrigger", 7}, {"BootTrigger", 8}, {"LogonTrigger", 9},
      {"SessionStateChangeTrigger", 11}};
  // 12 is the custom type. It stays for an element whose name is not in the table, and for a
  // CalendarTrigger until its schedule has been found below.
  t.Type = 12;
  for (const auto& [name, value] : kKinds) {
    if (Node.Name == name) t.Type = value;
  }
  if (const TXmlNode* rep = Node.Child("Repetition")) {
    t.Interval = rep->ChildText("Interval");
    t.Duration = rep->ChildText("Duration");
    t.StopAtDurationEnd = ReadBool(*rep, "StopAtDurationEnd", false);
  }
  t.StartBoundary = Node.ChildText("StartBoundary");
  t.EndBoundary = Node.ChildText("EndBoundary");
  t.ExecutionTimeLimit = Node.ChildText("ExecutionTimeLimit");
  t.Enabled = ReadBool(Node, "Enabled", true);
  t.RandomDelay = Node.ChildText("RandomDelay");
  t.Delay = Node.ChildText("Delay");
  t.UserId = Node.ChildText("UserId");
  t.Subscription = Node.ChildText("Subscription");
  // The other kinds are complete here. What follows reads the schedule child, and the first one
  // found in this order decides the type.
  if (Node.Name != "CalendarTrigger") return t;
  if (const TXmlNode* day = Node.Child("ScheduleByDay")) {
    t.Type = 2;
    t.DaysInterval = static_cast<uint16_t>(ReadInt(*day, "DaysInterval", 1));
  } else if (const TXmlNode* week = Node.Child("ScheduleByWeek")) {
    t.Type = 3;
    t.WeeksInterval = static_cast<uint16_t>(ReadInt(*week, "WeeksInterval", 1));
    t.DaysOfWeek = static_cast<uint16_t>(ReadMaskTags(week->Child("DaysOfWeek"), kDayTags, 7));
  } else if (const TXmlNode* month = Node.Child("ScheduleByMonth")) {
    t.Type = 4;
    if (const TXmlNode* days = month->Child("DaysOfMonth")) {
      for (const TXmlNode& d : days->Children) {
        if (d.Text == "Last") {
          t.RunOnLastDayOfMonth = true;
          continue;
        }
        const int n = std::atoi(d.Text.c_str());
        // std::atoi gives 0 for text that is no number, so the range check drops such entries
        // along with days beyond 31. Day 15 sets bit 14.
        if (n >= 1 && n <= 31) t.DaysOfMonth |= 1u << (n - 1);
      }
    }
    t.MonthsOfYear = static_cast<uint16_t>(ReadMaskTags(month->Child("Months"), kMonthTags, 12));
  } else if (const TXmlNode* dow = Node.Child("ScheduleByMonthDayOfWeek")) {
    t.Type = 5;
    if (const TXmlNode* weeks = dow->Child("Weeks")) {
      for (const TXmlNode& w : weeks->Children) {
        if (w.Text == "Last") {
          t.RunOnLastWeekOfMonth = true;
          continue;
        }
        const int n = std::atoi(w.Text.c_str());
        // Weeks 1 to 4 become bits 0 to 3. The last week is kept in its flag and does not enter
        // the mask here.
        if (n >= 1 && n <= 4) t.WeeksOfMonth |= static_cast<uint16_t>(1u << (n - 1));
      }
    }
    t.DaysOfWeek = static_cast<uint16_t>(ReadMaskTags(dow->Child("DaysOfWeek"), kDayTags, 7));
    t.MonthsOfYear = static_cast<uint16_t>(ReadMaskTags(dow->Child("Months"), kMonthTags, 12));
  } else {
    t.Type = 12;
  }
  return t;
}

// Compares the ends of both texts without regard to case. An empty Tail matches nothing, although
// every text formally ends with it; otherwise an empty filter in IndexOfApp would pick the first
// program action.
bool EndsWithNoCase(const std::string& Text, const std::string& Tail) {
  if (Tail.empty() || Tail.size() > Text.size()) return false;
  return AnsiLowerCase(Text.substr(Text.size() - Tail.size())) == AnsiLowerCase(Tail);
}

}  // namespace

// From the enumerator to the number used in TTriggerData::Type. The two agree up to 9; the file
// numbers skip 10, so the last two kinds need their own lines.
int TriggerTypeValue(TWinTaskTriggerType Type) {
  if (Type == ttSessionStateChange) return 11;
  if (Type == ttCustom) return 12;
  return static_cast<int>(Type);
}

// The reverse of TriggerTypeValue for numbers that may come from outside. Whatever has no kind,
// such as 10, -1 or 40, becomes ttCustom, which keeps the cast within the enumerators and the
// later table lookups in range.
TWinTaskTriggerType TriggerTypeFromValue(int Value) {
  if (Value >= 0 && Value <= 9) return static_cast<TWinTaskTriggerType>(Value);
  if (Value == 11) return ttSessionStateChange;
  return ttCustom;
}

// Indexed by the enumerator itself and not by the file number, so unlike the name table in
// TriggerNode this one has no empty slot at 10. The texts are marked with N_ in the table and
// translated with _ at the time of the call, so they follow the current language.
std::string TriggerTypeText(TWinTaskTriggerType Type) {
  static const char* const kTexts[] = {
      N_("On an event"), N_("One time"),  N_("Daily"),   N_("Weekly"),
      N_("Monthly"),     N_("Monthly"),   N_("On idle"), N_("On task creation/modification"),
      N_("At startup"),  N_("At log on"), N_("On session state change"),
      N_("Custom trigger")};
  return _(kTexts[Type]);
}

TWinTaskCompatibility CurrentCompatibility() { return tcWin10; }

std::string CompatibilityText(TWinTaskCompatibility Value) {
  static const char* const kTexts[] = {N_("deprecated"), N_("Windows XP"), N_("Windows Vista"),
                                       N_("Windows 7"), N_("Windows 10")};
  return _(kTexts[Value]);
}

// Indexed by the enumerator, from idle (10) to time critical (0): in task files a smaller number
// means a higher priority.
int PriorityValue(TThreadPriority Priority) {
  static const int kValues[] = {10, 9, 7, 5, 3, 1, 0};
  return kValues[Priority];
}

// Several numbers share one name, so going there and back through PriorityValue may change a
// number: 8 becomes tpLower and returns as 7, 2 becomes tpHigher and returns as 3. Numbers 4 to 6,
// and those outside 0 to 10, read as tpNormal.
TThreadPriority PriorityFromValue(int Value) {
  switch (Value) {
    case 0: return tpTimeCritical;
    case 1: return tpHighest;
    case 2:
    case 3: return tpHigher;
    case 7:
    case 8: return tpLower;
    case 9: return tpLowest;
    case 10: return tpIdle;
    default: return tpNormal;
  }
}

// ---- Triggers ----

TWinTaskTrigger::TWinTaskTrigger(const TTriggerData& Data) : data_(Data) {
  // Data may state the last week as bit 4 of the mask. It is moved to the flag here, because
  // TriggerNode and the timers look at the flag: a mask of 20 (16 + 4) becomes the mask 4, the
  // third week, with the flag set.
  if ((data_.WeeksOfMonth & 16) != 0) {
    data_.WeeksOfMonth &= 15;
    data_.RunOnLastWeekOfMonth = true;
  }
  // A stored start keeps its form: with a zone part when it had one.
  bool hasZone = false;
  ParseIsoDateTime(data_.StartBoundary, hasZone);
  // The length of a plain date and time, such as 2024-01-05T08:30:00: ten characters of date, the
  // "T" and eight of time. Text beyond that, like "Z" or "+02:00", sets UseTimeZone.
  const size_t secondsEnd = 19;
  UseTimeZone = data_.StartBoundary.size() > secondsEnd || hasZone;
}

// The user is offered for every kind of trigger, but SetLogonUserId takes it for logon triggers
// alone, so no check is needed here.
void TWinTaskTrigger::SetToDefault(const std::string& UserId) {
  SetStartTime(NowDateTime());
  SetLogonUserId(UserId);
}

// The gate of the accessors below. A getter for a field that the trigger's kind does not have
// answers 0, false or an empty text, and a setter does nothing, so callers can ask without looking
// at the kind first.
bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> Kinds) const {
  const TWinTaskTriggerType type = TriggerType();
  for (TWinTaskTriggerType kind : Kinds) {
    if (kind == type) return true;
  }
  return false;
}

uint16_t TWinTaskTrigger::DaysOfWeek() const {
  return Is({ttWeekly, ttMonthlyDow}) ? data_.DaysOfWeek : 0;
}
// Takes a mask of seven bits, at most 127. Zero is refused, since a weekly trigger without a day
// would not run; the old days stay, and the caller is not told.
void TWinTaskTrigger::SetDaysOfWeek(int Value) {
  if (Is({ttWeekly, ttMonthlyDow}) && Value >= 1 && Value <= 127) {
    data_.DaysOfWeek = static_cast<uint16_t>(Value);
  }
}
uint16_t TWinTaskTrigger::WeeksInterval() const {
  return Is({ttWeekly}) ? data_.WeeksInterval : 0;
}
void TWinTaskTrigger::SetWeeksInterval(int Value) {
  if (Is({ttWeekly}) && Value > 0) data_.WeeksInterval = static_cast<uint16_t>(Value);
}
// Joins the two places where the days are kept into one mask. With day 15 and the last day chosen
// the result is 0x4000 | 0x80000000 = 0x80004000.
uint32_t TWinTaskTrigger::DaysOfMonth() const {
  if (!Is({ttMonthly})) return 0;
  return data_.DaysOfMonth | (data_.RunOnLastDayOfMonth ? 0x80000000u : 0);
}
void TWinTaskTrigger::SetDaysOfMonth(int32_t Value) {
  // A mask with the last-day bit is negative here and so not written; the
  // last day has its own flag.
  if (Is({ttMonthly}) && Value > 0) data_.DaysOfMonth = static_cast<uint32_t>(Value);
}
uint16_t TWinTaskTrigger::DaysInterval() const { return Is({ttDaily}) ? data_.DaysInterval : 0; }
void TWinTaskTrigger::SetDaysInterval(int Value) {
  // The check is made on the value as it would fit sixteen signed bits, so 40000 turns into -25536
  // there and is refused.
  if (Is({ttDaily}) && static_cast<int16_t>(Value) > 0) {
    data_.DaysInterval = static_cast<uint16_t>(Value);
  }
}
// Like DaysOfMonth, this adds the flag to the mask, here as bit 4: the first and the last week
// together give 1 | 16 = 17.
uint16_t TWinTaskTrigger::WeeksOfMonth() const {
  if (!Is({ttMonthlyDow})) return 0;
  return static_cast<uint16_t>(data_.WeeksOfMonth | (data_.RunOnLastWeekOfMonth ? 16 : 0));
}
// Replaces both the mask and the flag, unlike SetDaysOfMonth, which leaves its flag alone. Setting
// 17 stores week 1 and the last week; setting 1 afterwards clears the last week again. A value of
// 16 leaves the mask at 0 with the flag set.
void TWinTaskTrigger::SetWeeksOfMonth(int Value) {
  if (Is({ttMonthlyDow}) && Value >= 1 && Value <= 31) {
    // Bit 4 is the last week: the file and the timers know it by its flag.
    data_.WeeksOfMonth = static_cast<uint16_t>(Value & 15);
    data_.RunOnLastWeekOfMonth = (Value & 16) != 0;
  }
}
uint16_t TWinTaskTrigger::MonthsOfYear() const {
  return Is({ttMonthly, ttMonthlyDow}) ? data_.MonthsOfYear : 0;
}
// Twelve bits, at most 4095. Zero is ignored, as in SetDaysOfWeek.
void TWinTaskTrigger::SetMonthsOfYear(int Value) {
  if (Is({ttMonthly, ttMonthlyDow}) && Value >= 1 && Value <= 4095) {
    data_.MonthsOfYear = static_cast<uint16_t>(Value);
  }
}
bool TWinTaskTrigger::RunOnLastDayOfMonth() const {
  return Is({ttMonthly}) && data_.RunOnLastDayOfMonth;
}
void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value) {
  if (Is({ttMonthly})) data_.RunOnLastDayOfMonth = Value;
}
bool TWinTaskTrigger::RunOnLastWeekOfMonth() const {
  return Is({ttMonthlyDow}) && data_.RunOnLastWeekOfMonth;
}
void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value) {
  if (Is({ttMonthlyDow})) data_.RunOnLastWeekOfMonth = Value;
}
// In seconds, converted from the ISO text at each call. The kinds named here are those for which
// TriggerNode writes the element; a kind added in one place has to be added in the other.
uint32_t TWinTaskTrigger::RandomDelay() const {
  return Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow})
             ? IsoDurationToSeconds(data_.RandomDelay)
             : 0;
}
void TWinTaskTrigger::SetRandomDelay(uint32_t Seconds) {
  if (Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow})) {
    data_.RandomDelay = SecondsToIsoDuration(Seconds);
  }
}
// The fixed delay after an event, a boot or a logon, as opposed to the random delay of the kinds
// that run by the clock. No kind has both.
uint32_t TWinTaskTrigger::Delay() const {
  return Is({ttEvent, ttBoot, ttLogon}) ? IsoDurationToSeconds(data_.Delay) : 0;
}
void TWinTaskTrigger::SetDelay(uint32_t Seconds) {
  if (Is({ttEvent, ttBoot, ttLogon})) data_.Delay = SecondsToIsoDuration(Seconds);
}
std::string TWinTaskTrigger::LogonUserId() const { return Is({ttLogon}) ? data_.UserId : ""; }
void TWinTaskTrigger::SetLogonUserId(const std::string& Value) {
  if (Is({ttLogon})) data_.UserId = Value;
}
std::string TWinTaskTrigger::Subscription() const {
  return Is({ttEvent}) ? data_.Subscription : "";
}
void TWinTaskTrigger::SetSubscription(const std::string& Value) {
  if (Is({ttEvent})) data_.Subscription = Value;
}

// The description of the trigger in the user's language; RenderTask also puts it in front of its
// notes. The numbered placeholders (%0:s, %1:s) let a translation change the order of the parts.
std::string TWinTaskTrigger::TriggerString() const {
  const TDateTime start = StartTime();
  const std::string time = TimeOfDayText(start);
  const std::string date = ShortDateText(start);
  // Dates below 1.0 stand for "no start time" throughout, so the phrase is dropped then instead of
  // showing a meaningless date.
  const std::string startingAt =
      start >= 1.0 ? FormatOrError(_(", starting at %0:s on %1:s"), {time, date}) : "";
  switch (TriggerType()) {
    case ttEvent: return _("On an event") + startingAt;
    case ttTime: return FormatOrError(_("At %0:s on %1:s"), {time, date});
    case ttDaily: {
      // An interval of 0 is worded like 1, as FiresOn in the unit renderer also raises it to 1.
      if (data_.DaysInterval <= 1) return FormatOrError(_("At %s every day"), {time});
      std::string text =
          FormatOrError(_("At %0:s every %1:u days"), {time, uint32_t{data_.DaysInterval}});
      if (!data_.Interval.empty()) {
        // RepetitionText already begins with "every".
        text += FormatOrError(_(" - After triggered, repeat %0:s for a duration of %1:s"),
                              {RepetitionText(Interval()), RepetitionText(Duration())});
      }
      return text;
    }
    case ttWeekly:
      if (data_.WeeksInterval <= 1) {
        return FormatOrError(_("At %0:s every %1:s of every week, starting %2:s"),
                             {time, DaysOfWeekText(data_.DaysOfWeek), date});
      }
      return FormatOrError(_("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                           {time, DaysOfWeekText(data_.DaysOfWeek),
                            uint32_t{data_.WeeksInterval}, date});
    case ttMonthly:
      // The days come from DaysOfMonth() and not from data_, because only the accessor's mask
      // includes the last day. The weeks of the next case are taken the same way.
      return FormatOrError(_("At %0:s on %1:s of %2:s, starting %3:s"),
                           {time, DaysOfMonthText(DaysOfMonth()), MonthsText(data_.MonthsOfYear),
                            date});
    case ttMonthlyDow:
      return FormatOrError(_("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                           {WeeksOfMonthText(WeeksOfMonth()), DaysOfWeekText(data_.DaysOfWeek),
                            MonthsText(data_.MonthsOfYear), date});
    case ttIdle: return _("When computer is idle");
    case ttRegistration: return _("When task is created or modified");
    case ttBoot: return _("At system startup") + startingAt;
    case ttLogon: {
      const std::string who = data_.UserId.empty()
                                  ? std::string(_("At login of any user"))
                                  : FormatOrError(_("At login of %s"), {data_.UserId});
      return who + startingAt;
    }
    default: return _("Unknown");
  }
}

// ---- Actions ----

std::string DequotePath(const std::string& Text) {
  // A lone quote at one end is part of the text. The outer pair is removed only when both are
  // there, which takes at least two characters.
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return Text;
  std::string out;
  for (size_t i = 1; i + 1 < Text.size(); ++i) {
    out += Text[i];
    // Inside the quotes a doubled quote stands for one: "a""b" in quotes yields a"b. The test
    // against i + 2 keeps the closing quote from being taken for the second half of such a pair.
    if (Text[i] == '"' && i + 2 < Text.size() && Text[i + 1] == '"') ++i;
  }
  if (out.empty() && Text.size() > 2) return Text.substr(1, Text.size() - 2);
  return out;
}

// Numbers other than 5, 6 and 7 count as a program to start, not just the 0 that stands for it in
// the file.
TWinTaskActionType TWinTaskAction::ActionType() const {
  switch (data_.Type) {
    case 5: return taCom;
    case 6: return taMail;
    case 7: return taMessage;
    default: return taExec;
  }
}

std::string TWinTaskAction::ActionTypeAsString() const {
  static const char* const kTexts[] = {N_("Start a program"), N_("File handler"),
                                       N_("Send an email"), N_("Display a message")};
  return _(kTexts[ActionType()]);
}

// Path, arguments and folder exist for program actions alone. Asking another kind for them throws,
// so callers test ActionType first, as IndexOfApp and RenderTask do.
void TWinTaskAction::CheckExec() const {
  if (ActionType() != taExec) throw std::logic_error(_("The action does not start a program"));
}
// Gives the path without its outer quotes, while the data keeps the text as it was set. GetXmlText
// writes that stored text, so quotes in a file survive loading and saving.
std::string TWinTaskAction::GetPath() const {
  CheckExec();
  return DequotePath(data_.Path);
}
void TWinTaskAction::SetPath(const std::string& Value) {
  CheckExec();
  data_.Path = Value;
}
std::string TWinTaskAction::GetArguments() const {
  CheckExec();
  return data_.Arguments;
}
void TWinTaskAction::SetArguments(const std::string& Value) {
  CheckExec();
  data_.Arguments = Value;
}
std::string TWinTaskAction::GetWorkingDirectory() const {
  CheckExec();
  return data_.WorkingDirectory;
}
void TWinTaskAction::SetWorkingDirectory(const std::string& Value) {
  CheckExec();
  data_.WorkingDirectory = Value;
}

// ---- Task ----

TWinTask::TWinTask() { Settings.Compatibility = CurrentCompatibility(); }

// The stored number may come from a file or a caller. Outside 1 to 6 it reads as ltNone, which
// also keeps the lookup in kLogonTags within the table.
TLogonType TWinTask::LogonType() const {
  return Principal.LogonType >= 1 && Principal.LogonType <= 6
             ? static_cast<TLogonType>(Principal.LogonType)
             : ltNone;
}

// Versions outside 0 to 3 count as the newest known one. A file with version "1.6" is therefore
// stored as 6 but treated, and written again, as tcWin10.
TWinTaskCompatibility TWinTask::Compatibility() const {
  return Settings.Compatibility >= 0 && Settings.Compatibility <= 3
             ? static_cast<TWinTaskCompatibility>(Settings.Compatibility)
             : tcWin10;
}

TMultipleInstances TWinTask::MultipleInstances() const {
  return Settings.MultipleInstances >= 1 && Settings.MultipleInstances <= 3
             ? static_cast<TMultipleInstances>(Settings.MultipleInstances)
             : miParallel;
}

// In whole hours, rounded down, with -1 when no deletion is set. "PT90M" gives 1 and "PT30M" gives
// 0, the same answer as for deletion at once.
int TWinTask::DeleteExpiredTaskAfter() const {
  if (Settings.DeleteExpiredTaskAfter.empty()) return -1;
  return static_cast<int>(IsoDurationToSeconds(Settings.DeleteExpiredTaskAfter) / 3600);
}

void TWinTask::SetDeleteExpiredTaskAfter(int Hours) {
  if (Hours < 0) {
    Settings.DeleteExpiredTaskAfter.clear();
  } else if (Hours == 0) {
    // Zero hours needs a text of its own, because an empty one means that the task is not deleted.
    Settings.DeleteExpiredTaskAfter = "PT0S";
  } else {
    Settings.DeleteExpiredTaskAfter = SecondsToIsoDuration(static_cast<uint32_t>(Hours) * 3600u);
  }
}

// Rounded down to whole hours, so a limit of 30 minutes shows as 0 although it is set. RenderTask
// reads the seconds from the setting itself and is not affected.
uint32_t TWinTask::ExecutionTimeLimitHours() const {
  return IsoDurationToSeconds(Settings.ExecutionTimeLimit) / 3600;
}
void TWinTask::SetExecutionTimeLimitHours(uint32_t Hours) {
  Settings.ExecutionTimeLimit = SecondsToIsoDuration(Hours * 3600u);
}
// Rounded down as well: 90 seconds give 1 minute.
uint32_t TWinTask::RestartIntervalMinutes() const {
  return IsoDurationToSeconds(Settings.RestartInterval) / 60;
}
void TWinTask::SetRestartIntervalMinutes(uint32_t Minutes) {
  Settings.RestartInterval = SecondsToIsoDuration(Minutes * 60u);
}

// Adds an empty action and makes it the selected one; AddAction, used for loading, leaves the
// selection alone. Use the returned reference before the list of actions changes again, since that
// may move the element.
TWinTaskAction& TWinTask::NewAction(TWinTaskActionType Type) {
  // From the enumerator to the action number of the file, the reverse of ActionType.
  static const int kValues[] = {0, 5, 6, 7};
  TActionData data;
  data.Type = kValues[Type];
  actions_.emplace_back(data);
  selected_ = ActionCount() - 1;
  return actions_.back();
}

TWinTaskAction& TWinTask::AddAction(const TActionData& Data) {
  actions_.emplace_back(Data);
  return actions_.back();
}

// An index outside the list is not a failure: nothing is removed and the answer is still true.
// DeleteTrigger behaves the same way.
bool TWinTask::DeleteAction(int Index) {
  if (Index < 0 || Index >= ActionCount()) return true;
  actions_.erase(actions_.begin() + Index);
  return true;
}

TWinTaskTrigger& TWinTask::NewTrigger(TWinTaskTriggerType Type) {
  TTriggerData data;
  data.Type = TriggerTypeValue(Type);
  triggers_.emplace_back(data);
  // The form of the start time is settled before SetToDefault sets the first one: a new trigger
  // starts on the local clock, without a zone.
  triggers_.back().UseTimeZone = false;
  triggers_.back().SetToDefault(Principal.UserId);
  return triggers_.back();
}

TWinTaskTrigger& TWinTask::AddTrigger(const TTriggerData& Data) {
  triggers_.emplace_back(Data);
  return triggers_.back();
}

bool TWinTask::DeleteTrigger(int Index) {
  if (Index < 0 || Index >= TriggerCount()) return true;
  triggers_.erase(triggers_.begin() + Index);
  return true;
}

// Selects the first program action whose path ends in AppFilter and returns its index, or -1. The
// earlier selection is lost even when nothing matches. Only the end is compared, so "app.exe"
// finds C:\Tools\App.exe but also C:\Tools\MyApp.exe; a leading backslash in the filter makes it
// stricter.
int TWinTask::IndexOfApp(const std::string& AppFilter) {
  selected_ = -1;
  for (int i = 0; i < ActionCount(); ++i) {
    // Has to come before GetPath, which throws for other kinds of action.
    if (actions_[i].ActionType() != taExec) continue;
    if (EndsWithNoCase(actions_[i].GetPath(), AppFilter)) {
      selected_ = i;
      break;
    }
  }
  return selected_;
}

// The search includes FromIndex itself, so a caller going through the programs passes the last
// result plus one. A negative index starts at the first action. Like IndexOfApp it moves the
// selection, to -1 when there is no further program.
int TWinTask::IndexOfNextExecAction(int FromIndex) {
  selected_ = -1;
  for (int i = std::max(FromIndex, 0); i < ActionCount(); ++i) {
    if (actions_[i].ActionType() == taExec) {
      selected_ = i;
      break;
    }
  }
  return selected_;
}

// Numbers that select a tag go through LogonType(), MultipleInstances() and Compatibility()
// instead of being read from the data, so a stored value out of range cannot index past a table: a
// MultipleInstances of 9 is written as "Parallel". Optional texts are left out when empty, while
// the switches are written even when they have their default value.
std::string TWinTask::GetXmlText() const {
  TXmlNode root;
  root.Name = "Task";
  root.Attrs = {{"version", "1." + std::to_string(Compatibility())}, {"xmlns", kTaskNamespace}};
  TXmlNode& reg = root.Add("RegistrationInfo");
  AddIf(reg, "Date", Registration.Date);
  AddIf(reg, "Author", Registration.Author);
  AddIf(reg, "Description", Registration.Description);
  AddIf(reg, "Documentation", Registration.Documentation);
  TXmlNode& triggers = root.Add("Triggers");
  for (const TWinTaskTrigger& trigger : triggers_) triggers.Children.push_back(TriggerNode(trigger.Data()));
  TXmlNode& principal = root.Add("Principals").Add("Principal");
  principal.Attrs.emplace_back("id", Principal.Id);
  AddIf(principal, "UserId", Principal.UserId);
  AddIf(principal, "GroupId", Principal.GroupId);
  AddIf(principal, "DisplayName", Principal.DisplayName);
  if (LogonType() != ltNone) principal.Add("LogonType", kLogonTags[LogonType()]);
  principal.Add("RunLevel", Principal.HighestRunLevel ? "HighestAvailable" : "LeastPrivilege");
  TXmlNode& s = root.Add("Settings");
  s.Add("MultipleInstancesPolicy", kInstanceTags[MultipleInstances()]);
  s.Add("DisallowStartIfOnBatteries", Bool(Settings.DisallowOnBatteries));
  s.Add("StopIfGoingOnBatteries", Bool(Settings.StopOnBatteries));
  s.Add("AllowHardTerminate", Bool(Settings.AllowHardTerminate));
  s.Add("StartWhenAvailable", Bool(Settings.RunIfMissed));
  s.Add("RunOnlyIfNetworkAvailable", Bool(Settings.RunOnlyIfNetwork));
  TXmlNode& idle = s.Add("IdleSettings");
  AddIf(idle, "Duration", Settings.IdleDuration);
  AddIf(idle, "WaitTimeout", Settings.WaitTimeout);
  idle.Add("StopOnIdleEnd", Bool(Settings.StopOnIdleEnd));
  idle.Add("RestartOnIdle", Bool(Settings.RestartOnIdle));
  s.Add("AllowStartOnDemand", Bool(Settings.AllowDemandStart));
  s.Add("Enabled", Bool(Settings.Enabled));
  s.Add("Hidden", Bool(Settings.Hidden));
  s.Add("RunOnlyIfIdle", Bool(Settings.RunOnlyIfIdle));
  s.Add("WakeToRun", Bool(Settings.WakeToRun));
  AddIf(s, "ExecutionTimeLimit", Settings.ExecutionTimeLimit);
  AddIf(s, "DeleteExpiredTaskAfter", Settings.DeleteExpiredTaskAfter);
  s.Add("Priority", std::to_string(Settings.Priority));
  // Either part is enough to write the element. The count then appears even when it is 0.
  if (Settings.RestartCount != 0 || !Settings.RestartInterval.empty()) {
    TXmlNode& restart = s.Add("RestartOnFailure");
    AddIf(restart, "Interval", Settings.RestartInterval);
    restart.Add("Count", std::to_string(Settings.RestartCount));
  }
  AddIf(root, "Data", UserData);
  TXmlNode& actions = root.Add("Actions");
  // The Context of the actions names the id of the principal they run as, so both attributes must
  // be written from the same field.
  actions.Attrs.emplace_back("Context", Principal.Id);
  for (const TWinTaskAction& action : actions_) {
    const TActionData& a = action.Data();
    // Actions that start no program are not edited here. Their child elements were kept as a tree
    // when the file was read and go back as they were.
    if (a.Type != 0) {
      TXmlNode& other = actions.Add(a.Type == 5 ? "ComHandler" : a.Type == 6 ? "SendEmail" : "ShowMessage");
      if (!a.Id.empty()) other.Attrs.emplace_back("id", a.Id);
      other.Children = a.Body;
      continue;
    }
    TXmlNode& exec = actions.Add("Exec");
    if (!a.Id.empty()) exec.Attrs.emplace_back("id", a.Id);
    // Written even when empty, unlike the two optional elements after it, so that an Exec action
    // has its Command.
    exec.Add("Command", a.Path);
    AddIf(exec, "Arguments", a.Arguments);
    AddIf(exec, "WorkingDirectory", a.WorkingDirectory);
  }
  return WriteXml(root);
}

// Replaces the whole task, including the selection, with the one described by Xml. Missing
// elements take defaults, while malformed XML or another root element gives false with Error.
bool TWinTask::SetXmlText(const std::string& Xml, std::string& Error) {
  TXmlNode root;
  if (!ParseXml(Xml, root, Error)) return false;
  if (root.Name != "Task") {
    Error = _("The file holds no task definition");
    return false;
  }
  // Everything is read into a task of its own and moved over this one at the very end, so the
  // current task stays as it was when the text is refused.
  TWinTask task;
  for (const auto& [name, value] : root.Attrs) {
    // Skips the "1." and reads the minor number, so "1.4" gives 4. The length check keeps the skip
    // within the text.
    if (name == "version" && value.size() >= 3) task.Settings.Compatibility = std::atoi(value.c_str() + 2);
  }
  if (const TXmlNode* reg = root.Child("RegistrationInfo")) {
    task.Registration = {reg->ChildText("Author"), reg->ChildText("Description"),
                         reg->ChildText("Documentation"), reg->ChildText("Date")};
  }
  if (const TXmlNode* triggers = root.Child("Triggers")) {
    for (const TXmlNode& t : triggers->Children) task.AddTrigger(ReadTrigger(t));
  }
  const TXmlNode* principals = root.Child("Principals");
  if (const TXmlNode* p = principals ? principals->Child("Principal") : nullptr) {
    // A new task may come with an id of its own. It is cleared so that a principal without the
    // attribute does not take on one that the file does not have. Without a principal element the
    // defaults of a new task stay.
    task.Principal.Id.clear();
    for (const auto& [name, value] : p->Attrs) {
      if (name == "id") task.Principal.Id = value;
    }
    task.Principal.UserId = p->ChildText("UserId");
    task.Principal.GroupId = p->ChildText("GroupId");
    task.Principal.DisplayName = p->ChildText("DisplayName");
    // Stays 0 when the element is missing or holds an unknown name, which LogonType() reports as
    // ltNone.
    task.Principal.LogonType = 0;
    const std::string logon = p->ChildText("LogonType");
    for (int i = 1; i <= 6; ++i) {
      if (logon == kLogonTags[i]) task.Principal.LogonType = i;
    }
    task.Principal.HighestRunLevel = p->ChildText("RunLevel") == "HighestAvailable";
  }
  if (const TXmlNode* s = root.Child("Settings")) {
    TSettingsData& d = task.Settings;
    // A missing policy and an unknown one differ: the first counts as IgnoreNew, the second
    // matches no tag and stays at 0, Parallel.
    const std::string policy = s->ChildText("MultipleInstancesPolicy", "IgnoreNew");
    d.MultipleInstances = 0;
    for (int i = 0; i < 4; ++i) {
      if (policy == kInstanceTags[i]) d.MultipleInstances = i;
    }
    // The defaults from here on apply when a Settings element exists but leaves the entry out. For
    // both battery switches that is true, so RenderTask then adds the power condition and the
    // battery watch to the service. Without a Settings element the values of a new task remain.
    d.DisallowOnBatteries = ReadBool(*s, "DisallowStartIfOnBatteries", true);
    d.StopOnBatteries = ReadBool(*s, "StopIfGoingOnBatteries", true);
    d.AllowHardTerminate = ReadBool(*s, "AllowHardTerminate", true);
    d.RunIfMissed = ReadBool(*s, "StartWhenAvailable", false);
    d.RunOnlyIfNetwork = ReadBool(*s, "RunOnlyIfNetworkAvailable", false);
    if (const TXmlNode* idle = s->Child("IdleSettings")) {
      d.IdleDuration = idle->ChildText("Duration");
      d.WaitTimeout = idle->ChildText("WaitTimeout");
      d.StopOnIdleEnd = ReadBool(*idle, "StopOnIdleEnd", true);
      d.RestartOnIdle = ReadBool(*idle, "RestartOnIdle", false);
    }
    d.AllowDemandStart = ReadBool(*s, "AllowStartOnDemand", true);
    d.Enabled = ReadBool(*s, "Enabled", true);
    d.Hidden = ReadBool(*s, "Hidden", false);
    d.RunOnlyIfIdle = ReadBool(*s, "RunOnlyIfIdle", false);
    d.WakeToRun = ReadBool(*s, "WakeToRun", false);
    d.ExecutionTimeLimit = s->ChildText("ExecutionTimeLimit");
    d.DeleteExpiredTaskAfter = s->ChildText("DeleteExpiredTaskAfter");
    // A file without a priority gets 7, which PriorityFromValue shows as tpLower and not as
    // tpNormal.
    d.Priority = ReadInt(*s, "Priority", 7);
    if (const TXmlNode* restart = s->Child("RestartOnFailure")) {
      d.RestartInterval = restart->ChildText("Interval");
      d.RestartCount = static_cast<uint32_t>(ReadInt(*restart, "Count", 0));
    }
  }
  task.UserData = root.ChildText("Data");
  if (const TXmlNode* actions = root.Child("Actions")) {
    for (const TXmlNode& a : actions->Children) {
      TActionData data;
      // The reverse of the names chosen in GetXmlText. An element that is none of the first three
      // is taken as 7.
      data.Type = a.Name == "Exec" ? 0 : a.Name == "ComHandler" ? 5 : a.Name == "SendEmail" ? 6 : 7;
      for (const auto& [name, value] : a.Attrs) {
        if (name == "id") data.Id = value;
      }
      if (data.Type != 0) {
        // The children are kept as they are, so details of an action that this program does not
        // understand are still there when the task is saved.
        data.Body = a.Children;
      } else {
        data.Path = a.ChildText("Command");
        data.Arguments = a.ChildText("Arguments");
        data.WorkingDirectory = a.ChildText("WorkingDirectory");
      }
      task.AddAction(data);
    }
  }
  *this = std::move(task);
  return true;
}
