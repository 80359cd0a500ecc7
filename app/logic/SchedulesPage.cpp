/*
 * Turns what the slot editor holds into slot values and the slots into list rows or copied text. A
 * chosen start mode goes through ChangeAutoStartMode, which stores the editor, loads the mode's
 * defaults and plans the next start from them; a changed time or weekday needs only
 * ApplyEditorTime. The Shows functions tell which fields count for a mode, and both the defaults
 * and the planning rely on them. Nothing here keeps state or reads the clock: callers pass the
 * slots, the editor and Now.
 */
#include "app/logic/SchedulesPage.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/logic/AutoBackups.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

constexpr uint32_t kAllDays = 0x7F;
constexpr uint32_t kMonday = 0x01;
constexpr int kLogModeBits = 0x47;
constexpr TDateTime kTenthSecond = 0.1 / 86400;
// Added to midnight of today, this gives 12:00 of the next day.
constexpr TDateTime kTomorrowNoon = 1.5;

TDateTime DayOf(TDateTime Value) { return std::floor(Value); }

// The picker's hours and minutes as a fraction of a day; seconds dropped.
TDateTime WholeMinutes(TDateTime TimeOfDay) {
  // The small addend keeps a time such as 8:00, which as a fraction may come out a hair under 480
  // minutes, from dropping to 7:59.
  const double Minutes = std::floor(TimeOfDay * 1440 + 1e-6);
  return Minutes / 1440;
}

// Today at the picker's time, or tomorrow when that moment is not ahead.
TDateTime NextPickerMoment(TDateTime PickerTime, TDateTime Now) {
  TDateTime At = DayOf(Now) + WholeMinutes(PickerTime);
  // A moment equal to Now counts as passed: with the picker at 14:30 and Now at 14:30 sharp, the
  // result is tomorrow 14:30.
  if (Now >= At) At += 1;
  return At;
}

}  // namespace

int ReadTaskLogMode(const std::string& TaskPath) {
  if (TaskPath.empty() || !FileExists(TaskPath, true)) return 0;
  // The mask applies to the program's setting only; a value found in the task file is returned
  // with all its bits.
  const int Default = ZvSettings.LogSettings.LogMode & kLogModeBits;
  try {
    const std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(TaskPath);
    return Ini->ReadInteger("Global", "LogFile", Default);
  } catch (const EStreamError&) {
    // A file that exists but cannot be read counts like one without the entry.
    return Default;
  }
}

std::vector<std::string> StartModeCaptions() {
  return {_("Never"),           _("Always at login"),  _("Daily at login"),   _("Daily at selected time"),
          _("Always at logout"), _("At first login"), _("At first logout"), _("By request")};
}

std::vector<std::string> WeekdayItems() {
  return {_("Monday|Mo"), _("Tuesday|Tu"), _("Wednesday|We"), _("Thursday|Th"),
          _("Friday|Fr"), _("Saturday|Sa"), _("Sunday|Su")};
}

std::vector<std::string> AutoEndCaptions() {
  return {_("Wait for prompt"), _("Close automatically"), _("Not visible"), _("Wait only on errors"),
          _("Not visible except on errors")};
}

std::vector<std::string> PriorityCaptions() { return {_("Normal"), _("Very low"), _("Low"), _("High")}; }

bool ShowsTimePicker(TAutoStart Mode) { return Mode == asDailyAt || Mode == asLogoff; }

bool ShowsWeekdays(TAutoStart Mode) {
  return Mode == asDailyAt || Mode == asWeekly || Mode == asWeekDay || Mode == asByRequest;
}

bool ShowsRunIfMissed(TAutoStart Mode) { return ShowsWeekdays(Mode) && Mode != asByRequest; }

int AutoEndItem(TInteraction AutoEnd) {
  switch (AutoEnd) {
    case iaPrompt: return 0;
    case iaQuiet: return 2;
    case iaErrorPrompt: return 3;
    case iaQuietError: return 4;
    // Item 1 stands for iaDelay and also takes values the list lacks, so AutoEndOfItem turns such
    // a value into iaDelay when it is stored back.
    default: return 1;
  }
}

TInteraction AutoEndOfItem(int Item) {
  switch (Item) {
    case 0: return iaPrompt;
    case 2: return iaQuiet;
    case 3: return iaErrorPrompt;
    case 4: return iaQuietError;
    default: return iaDelay;
  }
}

int PriorityItem(TThreadPriority ThPr) {
  switch (ThPr) {
    case tpLowest: return 1;
    case tpLower: return 2;
    case tpHigher: return 3;
    default: return 0;
  }
}

TThreadPriority PriorityOfItem(int Item) {
  switch (Item) {
    case 1: return tpLowest;
    case 2: return tpLower;
    case 3: return tpHigher;
    default: return tpNormal;
  }
}

void StoreAutoTask(TAutoTask& Slot, const TSlotEditor& Editor, TDateTime Now) {
  Slot.TaskName = Editor.TaskName;
  // Compared before the slot is overwritten below; afterwards the old mode would be lost and a
  // weekly slot would keep its former next start.
  const bool Changed = Slot.BuProcess != Editor.AutoMode || Slot.WeekDay != Editor.WeekDay;
  Slot.BuProcess = Editor.AutoMode;
  switch (Editor.AutoMode) {
    case asWeekly:
    case asWeekDay:
      Slot.WeekDay = Editor.WeekDay;
      Slot.RunIfMissed = Editor.RunIfMissed;
      // A first logon counts from tomorrow (today's has passed), a first
      // logoff from today.
      if (Changed) {
        Slot.NextTime = NextScheduledDay(Editor.WeekDay, Editor.AutoMode == asWeekDay, Now);
      }
      break;
    case asDailyAt:
      // The next start is what the picker last planned.
      Slot.WeekDay = Editor.WeekDay;
      Slot.RunIfMissed = Editor.RunIfMissed;
      break;
    case asByRequest:
      // NextTime stays untouched in this mode.
      Slot.WeekDay = Editor.WeekDay;
      Slot.RunIfMissed = false;
      break;
    default:
      Slot.RunIfMissed = false;
      // A picker without a time plans tomorrow noon; otherwise the picker's next moment counts,
      // for asNone too.
      Slot.NextTime = Editor.PickerTime < 0 ? DayOf(Now) + kTomorrowNoon
                                            : NextPickerMoment(Editor.PickerTime, Now);
      break;
  }
  Slot.AutoEnd = Editor.AutoEnd;
  Slot.ThPr = Editor.ThPr;
}

void ApplyEditorTime(TAutoTask& Slot, const TSlotEditor& Editor, TDateTime Now) {
  TDateTime Base = DayOf(Now) + kTenthSecond;
  if (ShowsTimePicker(Editor.AutoMode)) {
    // A negative picker time is raised to midnight, which today has already passed, so the start
    // becomes tomorrow 00:00.
    Base = NextPickerMoment(std::max<TDateTime>(Editor.PickerTime, 0), Now);
  } else if (Editor.AutoMode == asWeekly) {
    Base += 1;
  }
  // Modes without weekdays take Base as it is, including asLogoff with its picker time; the others
  // go on to search for a selected day from Base.
  if (!ShowsWeekdays(Editor.AutoMode)) {
    Slot.NextTime = Base;
    return;
  }
  Slot.WeekDay = Editor.WeekDay;
  Slot.NextTime = NextScheduledDay(Editor.WeekDay, true, Base);
}

std::string StartModeQuestion(TAutoStart Current, TAutoStart Chosen, bool Forced,
                              const std::string& SlotName) {
  if (Forced || Chosen == Current) return std::string();
  if (Chosen == asNone) {
    return SafeFormat(_("Do you really want to disable this automatic backup (%s)?"), {SlotName});
  }
  // Chosen is a real start mode by now, so this is a slot being switched on, which loses nothing.
  if (Current == asNone) return std::string();
  return SafeFormat(_("Do you really want to change this automatic backup (%s)?"), {SlotName});
}

void StartModeDefaults(TAutoStart Mode, TDateTime Now, TSlotEditor& Editor) {
  // The current minute has already begun, so ApplyEditorTime moves it to the next day: chosen at
  // 14:37:20, the picker shows 14:37 and planning starts from tomorrow 14:37.
  if (Mode == asDailyAt) Editor.PickerTime = WholeMinutes(Now - DayOf(Now));
  if (Mode == asLogoff) Editor.PickerTime = 8.0 / 24;
  Editor.WeekDay = Mode == asDailyAt || Mode == asByRequest ? kAllDays : kMonday;
  // Other modes leave the editor's tick alone; StoreAutoTask writes false for them whatever it
  // says.
  if (ShowsRunIfMissed(Mode)) Editor.RunIfMissed = true;
  const bool Unattended = Mode == asDailyAt || Mode == asLogoff || Mode == asWeekDay;
  Editor.AutoEnd = Unattended ? iaDelay : iaPrompt;
}

// The order matters: ApplyEditorTime reads the picker time and weekdays that StartModeDefaults has
// just set. The new RunIfMissed and AutoEnd stay in the editor until the next StoreAutoTask.
void ChangeAutoStartMode(TAutoTask& Slot, TSlotEditor& Editor, TAutoStart Mode, TDateTime Now) {
  Editor.AutoMode = Mode;
  StoreAutoTask(Slot, Editor, Now);
  StartModeDefaults(Mode, Now, Editor);
  ApplyEditorTime(Slot, Editor, Now);
}

std::vector<TScheduleRow> ScheduleRows(const std::vector<TAutoTask>& Slots, TDateTime Now) {
  std::vector<TScheduleRow> Rows;
  for (size_t I = 0; I < Slots.size(); ++I) {
    const TAutoTask& Slot = Slots[I];
    if (Slot.TaskPath.empty()) continue;
    const int Nr = static_cast<int>(I) + 1;
    Rows.push_back({OrdinalText(Nr), std::string(_("Backup task")) + ": " + Slot.TaskName, "", Nr});
    const std::string Alt = Slot.GetAltSchedDesc();
    const bool Active = Slot.BuProcess != asNone;
    // The flags sit above the slot number: slot 3 with a start mode and an error gives 3 + 128 +
    // 256 = 387. The title row carries the bare number.
    int Data = Nr;
    if (Active) Data += 128;
    if (Slot.ErrStatus > 0) Data += 256;
    Rows.push_back({"", Slot.GetScheduleDesc(Now), Active && !Alt.empty() ? " (" + Alt + ")" : "",
                    Data});
  }
  if (Rows.empty()) Rows.push_back({"", _("No automatic backups configured"), "", 0});
  return Rows;
}

// Subtracting before masking lets slot numbers up to 128 fit: 387 gives 386, and its low seven
// bits are 2, the index of slot 3. Data 0 must bypass the mask, which would turn -1 into 127.
int ScheduleRowSlot(int Data) { return Data >= 2 ? (Data - 1) & 0x7F : Data - 1; }

std::string ScheduleListText(const std::vector<TAutoTask>& Slots) {
  const std::string Title = ProgramVersionText(3) + " - " + _("Automatic backups");
  std::vector<std::string> SlotLines;
  size_t Longest = 0;
  for (size_t I = 0; I < Slots.size(); ++I) {
    const TAutoTask& Slot = Slots[I];
    if (Slot.TaskPath.empty()) continue;
    std::string Schedule = Slot.GetStartModeText();
    const std::string Alt = Slot.GetAltSchedDesc();
    if (Slot.BuProcess != asNone && !Alt.empty()) Schedule = PadRight(Schedule, 35) + Alt;
    // The widths 5 and 25 must match the column heads below, or the schedules no longer stand
    // under their title.
    std::string Line = PadRight(SafeFormat("%2d:", {static_cast<int>(I) + 1}), 5) +
                       PadRight(Slot.TaskName, 25) + Schedule;
    // Counts characters, not bytes, so that the dashed line fits names with non-ASCII letters.
    Longest = std::max(Longest, Utf8Length(Line));
    SlotLines.push_back(std::move(Line));
  }
  std::string Text = Title + "\r\n" + RepeatChar(U'=', static_cast<int>(Utf8Length(Title))) +
                     "\r\n" + Spaces(5) + PadRight(_("Backup task"), 25) + _("Schedule") + "\r\n" +
                     RepeatChar(U'-', static_cast<int>(Longest));
  for (const std::string& Line : SlotLines) Text += "\r\n" + Line;
  return Text;
}

bool SetAutoTask(std::vector<TAutoTask>& Slots, const TBackupTask& Task) {
  // AutoNr is a zero-based index, unlike the slot numbers in the rows, which start at 1.
  if (Task.AutoNr < 0 || Task.AutoNr >= static_cast<int>(Slots.size()) || Task.NewTaskName.empty()) return false;
  TAutoTask& Slot = Slots[static_cast<size_t>(Task.AutoNr)];
  // Replacing the whole slot clears what its former task left, such as its error status; the
  // fields below must therefore follow.
  Slot = TAutoTask(Task.NewTaskName);
  Slot.BuProcess = Task.AutoMode;
  Slot.NextTime = Task.AutoTime;
  Slot.WeekDay = Task.AutoDays;
  Slot.RunIfMissed = Task.Resume;
  return true;
}

int AddScheduleSlot(std::vector<TAutoTask>& Slots, const std::string& Task) {
  if (Task.empty()) return -1;
  for (size_t I = 0; I < Slots.size(); ++I) {
    if (!Slots[I].TaskName.empty()) continue;
    Slots[I].TaskPath = Task;
    // A temporary slot derives the name from the path. Only the name is taken from it, which keeps
    // the slot's start mode and times.
    Slots[I].TaskName = TAutoTask(Task).TaskName;
    return static_cast<int>(I);
  }
  return -1;
}
