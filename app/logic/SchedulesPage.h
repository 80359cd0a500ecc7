#pragma once
// The logic of the main window's page "Backup schedules": what the slot
// editor stores into a slot and the values a newly chosen start mode begins
// with, which of the editor's fields a start mode shows, the list of slots
// with their rows, the text the page copies to the clipboard, and the log
// mode a slot's task writes. The page itself only shows and collects them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "tasks/backup/WizardTask.h"

// [Global] "LogFile" of the task file; a task without it logs as the
// program's log-mode setting says (only its bits 0x47). 0 when the file
// does not exist.
int ReadTaskLogMode(const std::string& TaskPath);

// The editor's fields a start mode uses.
bool ShowsTimePicker(TAutoStart Mode);   // daily at a time, at logoff not before
bool ShowsWeekdays(TAutoStart Mode);     // daily at a time, first logon or logoff, by request
bool ShowsRunIfMissed(TAutoStart Mode);  // with the weekdays, except by request

// The captions of the start-mode list, in TAutoStart order, and the items
// of the weekday box ("Monday|Mo" ... "Sunday|Su"), translated.
std::vector<std::string> StartModeCaptions();
std::vector<std::string> WeekdayItems();
// The captions of the end-interaction and priority lists, in list order.
std::vector<std::string> AutoEndCaptions();
std::vector<std::string> PriorityCaptions();

// The two lists of the editor and the slot values they stand for. A stored
// value the list does not hold shows as "Close automatically" and
// "Normal".
int AutoEndItem(TInteraction AutoEnd);
TInteraction AutoEndOfItem(int Item);
int PriorityItem(TThreadPriority ThPr);
TThreadPriority PriorityOfItem(int Item);

// What the slot editor holds.
struct TSlotEditor {
  std::string TaskName;
  TAutoStart AutoMode = asNone;  // the start mode chosen in the list
  uint32_t WeekDay = 0;          // the weekday box: bit 0 Monday ... bit 6 Sunday
  bool RunIfMissed = false;
  // The time picker's time of day (fraction of a day); below 0 when it
  // holds no time.
  TDateTime PickerTime = 0;
  TInteraction AutoEnd = iaDelay;
  TThreadPriority ThPr = tpNormal;
};

// The editor's values into the slot (Now: local time). A changed start
// mode or weekday selection of the weekly modes plans the next start anew.
void StoreAutoTask(TAutoTask& Slot, const TSlotEditor& Editor, TDateTime Now);

// The slot's next start after the time picker or the weekday box changed:
// the picker's time today, or tomorrow once it has begun, on the next
// selected weekday; without a picker the start of the day (the day after
// for the first logon of a week).
void ApplyEditorTime(TAutoTask& Slot, const TSlotEditor& Editor, TDateTime Now);

// The question before the start mode changes from Current to Chosen;
// empty when none is asked (switching a slot on, the same mode, or a change
// the program makes itself).
std::string StartModeQuestion(TAutoStart Current, TAutoStart Chosen, bool Forced,
                              const std::string& SlotName);

// The values a newly chosen Mode begins with: the time of day (now in
// whole minutes, 08:00 for logoff), the weekdays (all for the daily and
// by-request modes, else Monday), "run if missed" ticked, and the end
// interaction ("Close automatically" for the unattended modes).
void StartModeDefaults(TAutoStart Mode, TDateTime Now, TSlotEditor& Editor);

// A start mode the user chose: the editor's values stored with it, then its
// defaults in the editor and the next start they give in the slot.
void ChangeAutoStartMode(TAutoTask& Slot, TSlotEditor& Editor, TAutoStart Mode, TDateTime Now);

// One row of the schedule list: a title row and a schedule row per slot in
// use.
struct TScheduleRow {
  std::string Caption;
  std::string Text;    // first sub-item
  std::string Detail;  // second sub-item
  int Data = 0;        // slot number; +128 with a start mode, +256 after an error
};
std::vector<TScheduleRow> ScheduleRows(const std::vector<TAutoTask>& Slots, TDateTime Now);
// The slot index a row's data stands for; -1 for the row of an empty list.
int ScheduleRowSlot(int Data);

// The list of schedules the page copies: a title, the column heads and one
// line per slot in use (lines separated by CR LF).
std::string ScheduleListText(const std::vector<TAutoTask>& Slots);

// The new-task wizard's start choice into slot AutoNr of Slots: the new
// task file, named after the file, with the start mode, time of day,
// weekdays and "run if missed" the wizard chose, everything else reset.
// The time of day has no date, so the next pass finds the slot's next start
// passed and plans it by the rules of its start mode. False when the task
// asks for no slot (or for one that does not exist).
bool SetAutoTask(std::vector<TAutoTask>& Slots, const TBackupTask& Task);

// "Add time schedule": the first free slot (one without a name) takes Task
// and is named after its file; its start mode and times stay as they were.
// The slot's index, -1 when all are taken (or Task is empty).
int AddScheduleSlot(std::vector<TAutoTask>& Slots, const std::string& Task);
