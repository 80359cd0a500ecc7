/*
 * Keeps the list of scheduled tasks that start this program, with one selected row and the details
 * shown for it. Refresh rebuilds the rows from the scheduler's folder and drops selection and
 * details, so the operations that may change a task call Refresh and then Select. Rows remember
 * their task by its index in the folder, which differs from the row number once other programs'
 * tasks are skipped or the rows are sorted. Wizard calls go through callbacks that a caller sets.
 * The free functions encode a task's XML for export and find the task file under the caret in a
 * list.
 */
#include "app/logic/SchedulerPage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/IniFileUtils.h"
#include "core/TextCodec.h"
#include "platform/SysErrors.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "scheduler/StartOptions.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

// A sort tag packs the column into the low four bits and the direction into the bit above: 0x12 is
// column 2, descending.
constexpr int kSortColumnBits = 0x0F;
constexpr int kSortDescending = 0x10;

// The selected action's arguments; empty when the task starts no program.
std::string ActionArguments(const TWinTask& Task) {
  const int Index = Task.SelectedAction();
  if (Index < 0 || Index >= Task.ActionCount()) return {};
  return Task.Actions(Index).GetArguments();
}

// A time of 0 or below stands for no run and gives an empty text, which MakeRow replaces where it
// can.
std::string RunTimeText(TDateTime Value) { return Value > 0 ? DateTimeShortText(Value) : std::string(); }

TSchedTaskRow MakeRow(int FolderIndex, const TWinRegisteredTask& Task) {
  TSchedTaskRow Row;
  Row.FolderIndex = FolderIndex;
  Row.Name = Task.TaskName;
  Row.LastRunTime = Task.LastRunTime();
  Row.NextRunTime = Task.NextRunTime();
  Row.LastResult = Task.LastResult();
  Row.LastRun = RunTimeText(Row.LastRunTime);
  if (Row.LastRun.empty()) Row.LastRun = _("Not yet run");
  Row.NextRun = RunTimeText(Row.NextRunTime);
  // Such triggers have no time to show, so a text names the occasion. Just the first trigger is
  // looked at; for other trigger types the column stays empty.
  if (Row.NextRun.empty() && Task.Definition.TriggerCount() > 0) {
    const TWinTaskTriggerType First = Task.Definition.Triggers(0).TriggerType();
    if (First == ttEvent) Row.NextRun = _("on wake up");
    if (First == ttLogon) Row.NextRun = _("at login");
  }
  return Row;
}

// The item at the caret without its quotes, folder placeholders expanded and
// made absolute in the task folder.
std::string FileAtCaret(const std::string& TaskFiles, int Pos) {
  std::string Item = Trim(GetCommaItem(TaskFiles, Pos));
  const std::string Name = ReadNextQuotedItem(Item, U',', U'"');
  // Returning before the path is made absolute lets callers recognize a missing item by the empty
  // result.
  if (Name.empty()) return {};
  return MakeAbsolutePath(CurTaskDir, ExpandPathPlaceholders(Name));
}

}  // namespace

// Takes the XML as UTF-8 and returns the bytes for the file, with the byte order mark where the
// coding has one.
std::string EncodeTaskXml(const std::string& Xml, TXmlExportCoding Coding) {
  static const std::string kDeclared = "encoding=\"UTF-8\"";
  std::string Text = Xml;
  auto Declare = [&Text](const char* Name) {
    const size_t At = Text.find(kDeclared);
    // The name is replaced only when it stands before the first "?>", so the same words further
    // down in the task's text stay as they are.
    if (At != std::string::npos && At < Text.find("?>")) {
      Text.replace(At, kDeclared.size(), std::string("encoding=\"") + Name + "\"");
    }
  };
  switch (Coding) {
    case xcUnicode:
      Declare("UTF-16");
      // The mark FF FE announces little-endian UTF-16, matching the conversion that follows.
      return "\xFF\xFE" + Utf8ToUtf16LE(Text);
    case xcUtf8:
      return "\xEF\xBB\xBF" + Text;
    case xcAnsi:
      return Text;
    case xcAscii: {
      Declare("US-ASCII");
      std::string Out;
      for (size_t I = 0; I < Text.size();) {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        if (C < 0x80) {
          Out += Text[I++];
          continue;
        }
        // The task's text is UTF-8; a sequence is one character.
        const int Length = C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : 2;
        // The mask keeps the payload bits of the lead byte, and each following byte adds six. For
        // C3 A9, C3 leaves 3, and 3 * 64 + 0x29 is 0xE9, written as "&#xE9;".
        uint32_t Cp = C & (Length == 4 ? 0x07 : Length == 3 ? 0x0F : 0x1F);
        for (int K = 1; K < Length && I + K < Text.size(); ++K) {
          Cp = (Cp << 6) | (static_cast<unsigned char>(Text[I + K]) & 0x3F);
        }
        I += Length;
        // Four bytes yield at most 21 bits, so the longest reference has six hex digits and ten
        // characters, which fits.
        char Ref[16];
        std::snprintf(Ref, sizeof(Ref), "&#x%X;", Cp);
        Out += Ref;
      }
      return Out;
    }
  }
  return Text;
}

// The extension decides the kind; a missing or different one counts as a backup. With no item at
// the caret the result is sfBackup too, so callers must check File for being empty.
TSchedFileKind TaskFileAtCaret(const std::string& TaskFiles, int Pos, std::string& File) {
  File = FileAtCaret(TaskFiles, Pos);
  const std::string Ext = GetFileExtNoDot(File);
  if (SameText(Ext, "rsj")) return sfRestore;
  if (SameText(Ext, "vfj")) return sfVerify;
  if (SameText(Ext, "cuj")) return sfCleanup;
  if (!File.empty()) File = SetFileExt(File, "buj", 1);
  return sfBackup;
}

bool BackupLogAtCaret(const std::string& TaskFiles, int Pos, std::string& LogFile) {
  LogFile.clear();
  const std::string File = FileAtCaret(TaskFiles, Pos);
  const std::string Ext = GetFileExtNoDot(File);
  // A file without an extension counts as a backup task, as in TaskFileAtCaret, but one with a
  // foreign extension has no backup log here.
  if (File.empty() || (!Ext.empty() && !SameText(Ext, "buj"))) return false;
  LogFile = GetTaskLogName(SetFileExt(File, "buj", 0));
  return true;
}

TSchedulerPage::TSchedulerPage(TWinTaskScheduler* Scheduler, std::string ProgramFile,
                               std::string TaskFolder)
    : FScheduler(Scheduler),
      // Matched as the last part of the started program's path, so that
      // "/opt/xzembra" is no start of "zembra".
      FProgramFilter('/' + ExtractFileName(ProgramFile)),
      FTaskFolder(std::move(TaskFolder)) {}

// Returns the number of rows, 0 without a task folder and -1 without a scheduler. Nothing is
// selected afterwards until Select is called.
int TSchedulerPage::Refresh() {
  FRows.clear();
  FSelected = -1;
  FDetails = TSchedTaskDetails();
  if (FScheduler == nullptr) return -1;
  FScheduler->Refresh();
  TWinTaskFolder* Folder = FScheduler->TaskFolder();
  if (Folder == nullptr) return 0;
  for (int I = 0; I < Folder->TaskCount(); ++I) {
    TWinRegisteredTask& Task = Folder->Tasks(I);
    if (Task.IndexOfApp(FProgramFilter) < 0) continue;
    FRows.push_back(MakeRow(I, Task));
  }
  Sort();
  return static_cast<int>(FRows.size());
}

// Returns an index in the folder, as Select takes it, not a row number; -1 when no task of this
// program names the file.
int TSchedulerPage::GetSchedIndex(const std::string& TaskFile) {
  TWinTaskFolder* Folder = FScheduler != nullptr ? FScheduler->TaskFolder() : nullptr;
  if (Folder == nullptr || TaskFile.empty()) return -1;
  const std::string Wanted = MakeTaskFileName(TaskFile, "buj");
  for (int I = 0; I < Folder->TaskCount(); ++I) {
    TWinRegisteredTask& Task = Folder->Tasks(I);
    if (Task.IndexOfApp(FProgramFilter) < 0) continue;
    std::string Rest = ActionArguments(Task.Definition);
    while (!Rest.empty()) {
      const std::string Item = ReadNextQuotedItem(Rest, U' ', U'"');
      // Switches and empty items are passed over; each remaining argument is compared as a task
      // file.
      if (Item.empty() || IsOptionSwitch(Item)) continue;
      // Compared as the command line takes the file: in the task folder,
      // with "buj" when it has no other extension given.
      if (MakeTaskFileName(Item, "buj") == Wanted) return I;
    }
  }
  return -1;
}

void TSchedulerPage::SetSortTag(int Tag) {
  // Foreign bits are dropped first, so 0x3F becomes 0x1F. A column beyond the last one then falls
  // back to column 0 with its direction kept.
  FSortTag = Tag & (kSortColumnBits | kSortDescending);
  if ((FSortTag & kSortColumnBits) > kSchedColNextRun) FSortTag &= kSortDescending;
  Sort();
}

void TSchedulerPage::ClickColumn(int Column) {
  if (Column < kSchedColName || Column > kSchedColNextRun) return;
  // A click on the current column flips its direction. A new column starts ascending for names and
  // descending for times, so the latest times come first.
  if ((FSortTag & kSortColumnBits) == Column) {
    SetSortTag(FSortTag ^ kSortDescending);
    return;
  }
  SetSortTag(Column == kSchedColName ? Column : Column | kSortDescending);
}

// -1 for a column that does not sort, 0 for ascending, 1 for descending.
int TSchedulerPage::SortImage(int Column) const {
  if ((FSortTag & kSortColumnBits) != Column) return -1;
  return (FSortTag & kSortDescending) != 0 ? 1 : 0;
}

void TSchedulerPage::Sort() {
  // Taken before the rows move, since FSelected is a row number and would point at another task
  // after the sort.
  const int Selected = SelectedFolderIndex();
  const int Column = FSortTag & kSortColumnBits;
  const bool Descending = (FSortTag & kSortDescending) != 0;
  auto Key = [Column](const TSchedTaskRow& Row) {
    return Column == kSchedColLastRun ? Row.LastRunTime : Row.NextRunTime;
  };
  std::stable_sort(FRows.begin(), FRows.end(), [&](const TSchedTaskRow& A, const TSchedTaskRow& B) {
    // Descending order swaps the operands instead of negating the result: a negated "less" would
    // be true for equal rows, which std::stable_sort does not allow. Equal rows keep their
    // previous order.
    const TSchedTaskRow& L = Descending ? B : A;
    const TSchedTaskRow& R = Descending ? A : B;
    if (Column == kSchedColName) return CompareText(L.Name, R.Name) < 0;
    return Key(L) < Key(R);
  });
  // The selection stays on its task.
  if (Selected < 0) return;
  for (size_t I = 0; I < FRows.size(); ++I) {
    if (FRows[I].FolderIndex == Selected) FSelected = static_cast<int>(I);
  }
}

int TSchedulerPage::SelectedFolderIndex() const {
  return FSelected >= 0 && FSelected < static_cast<int>(FRows.size())
             ? FRows[FSelected].FolderIndex
             : -1;
}

// Looks the task up in the folder at each call, with both indexes checked; null when nothing is
// selected or the index is past the folder's end.
TWinRegisteredTask* TSchedulerPage::SelectedTask() {
  const int Index = SelectedFolderIndex();
  TWinTaskFolder* Folder = FScheduler != nullptr ? FScheduler->TaskFolder() : nullptr;
  if (Index < 0 || Folder == nullptr || Index >= Folder->TaskCount()) return nullptr;
  return &Folder->Tasks(Index);
}

// Selects by folder index but returns the row number, -1 for an empty list. An index that no row
// has, such as -1, selects the first row.
int TSchedulerPage::Select(int FolderIndex, int Trigger) {
  FDetails = TSchedTaskDetails();
  FSelected = FRows.empty() ? -1 : 0;
  for (size_t I = 0; I < FRows.size(); ++I) {
    if (FRows[I].FolderIndex == FolderIndex) FSelected = static_cast<int>(I);
  }
  TWinRegisteredTask* Task = SelectedTask();
  if (Task == nullptr) return -1;
  const TWinTask& Definition = Task->Definition;
  const int Count = Definition.TriggerCount();
  FDetails.Headline = Count == 0 ? SafeFormat(_("%s: No schedule"), {Task->TaskName})
                                 : CountTextStr("", _("%s: 1 schedule"),
                                                _("%1:s: %0:u schedules"), Count,
                                                Task->TaskName, false);
  TScheduleOptions Options;
  // The task files are read back from the command-line arguments that the task passes to the
  // program.
  SetScheduleOptions(ActionArguments(Definition), FTaskFolder, Options);
  FDetails.TaskFiles = Options.Tasks;
  FDetails.TaskKind = TaskKindText(Options.Tasks) + ":";
  FDetails.CanEditTaskFiles = !Options.Tasks.empty();
  FDetails.Created = RunTimeText(Definition.Date());
  FDetails.Account = Definition.Principal.UserId;
  FDetails.Status = Task->StatusAsString();
  FDetails.TriggerCount = Count;
  // Must come after TriggerCount is set, because ShowTrigger takes its bounds from there. A
  // trigger out of range shows the first one.
  ShowTrigger(Trigger >= 0 && Trigger < Count ? Trigger : 0);
  return FSelected;
}

void TSchedulerPage::ShowTrigger(int Index) {
  TWinRegisteredTask* Task = SelectedTask();
  if (Task == nullptr) return;
  const int Count = FDetails.TriggerCount;
  FDetails.CurrentTrigger = Index;
  // With three schedules, index 0 allows only the next, index 1 both directions and index 2 only
  // the previous one.
  FDetails.CanPrevious = Count >= 2 && Index > 0;
  FDetails.CanNext = Count >= 2 && Index < Count - 1;
  FDetails.CanDeleteTrigger = Count >= 1;
  FDetails.TriggerNumber.clear();
  FDetails.TriggerText.clear();
  // A task without schedules ends here with both texts empty.
  if (Index < 0 || Index >= Count) return;
  const TWinTaskTrigger& Trigger = Task->Definition.Triggers(Index);
  FDetails.TriggerNumber = SafeFormat(_("Schedule %u:"), {Index + 1});
  if (!Trigger.Enabled()) FDetails.TriggerNumber += " (" + std::string(_("Disabled")) + ")";
  FDetails.TriggerText = Trigger.TriggerString();
}

void TSchedulerPage::PreviousTrigger() {
  if (FDetails.CurrentTrigger > 0) ShowTrigger(FDetails.CurrentTrigger - 1);
}

void TSchedulerPage::NextTrigger() {
  if (FDetails.CurrentTrigger < FDetails.TriggerCount - 1) ShowTrigger(FDetails.CurrentTrigger + 1);
}

void TSchedulerPage::UpdateView() {
  // Read before Refresh, which clears the selection.
  const int Keep = SelectedFolderIndex();
  Refresh();
  Select(Keep, 0);
}

// Shared end of the new, edit and import commands. The view is rebuilt even after a cancel;
// without a Wizard callback the loop is skipped and the result is false.
bool TSchedulerPage::RunWizard(TSchedWizardRequest Request) {
  // What stays selected unless the wizard names another task or schedule.
  int TaskIndex = SelectedFolderIndex();
  int Trigger = FDetails.CurrentTrigger;
  int Answer = kWizardCancelled;
  Request.TaskFolder = FTaskFolder;
  // A wrong account asks for it again.
  while (Wizard) {
    Answer = Wizard(Request, TaskIndex, Trigger);
    if (Answer != kWizardLogonError) break;
    // Tells the wizard that this call repeats the previous one; Request is a copy, so the caller's
    // stays unchanged.
    Request.Repeat = true;
  }
  Refresh();
  Select(TaskIndex, Trigger);
  return Answer != kWizardCancelled;
}

bool TSchedulerPage::NewScheduledTask(const std::string& TaskFiles) {
  TSchedWizardRequest Request;
  // TaskIndex tells the wizard what to do: -1 a new task, -2 an import, and for editing the folder
  // index plus 1, so the folder's first task is 1.
  Request.TaskIndex = -1;
  Request.Action = paBackup;
  Request.TaskFiles = TaskFiles;
  return RunWizard(Request);
}

bool TSchedulerPage::EditScheduledTask(int Trigger, const std::string& CurrentTask) {
  TSchedWizardRequest Request;
  Request.TaskIndex = SelectedFolderIndex() + 1;
  Request.Trigger = Trigger;
  Request.Action = paBackup;
  Request.TaskFiles = CurrentTask;
  return RunWizard(Request);
}

bool TSchedulerPage::ImportScheduledTask(const std::string& FileName) {
  TSchedWizardRequest Request;
  Request.TaskIndex = -2;
  Request.Action = paBackup;
  Request.ImportFile = FileName;
  return RunWizard(Request);
}

bool TSchedulerPage::DeleteSelectedTask(std::string& Message) {
  Message.clear();
  TWinRegisteredTask* Task = SelectedTask();
  TWinTaskFolder* Folder = FScheduler != nullptr ? FScheduler->TaskFolder() : nullptr;
  if (Task == nullptr || Folder == nullptr) return false;
  // Copied before the deletion, so that the name does not depend on the task's entry still being
  // there.
  const std::string Name = Task->TaskName;
  const bool Deleted = Folder->DeleteTask(Name);
  // Fetched before Refresh renews the scheduler's data. With nothing selected the method returns
  // false and leaves Message empty.
  if (!Deleted) Message = Folder->ErrorMessage;
  Refresh();
  Select(-1, 0);
  return Deleted;
}

bool TSchedulerPage::DeleteShownTrigger() {
  const int Index = SelectedFolderIndex();
  if (Index < 0 || !WizardDeleteTrigger) return false;
  // The wizard counts tasks from 1 here too, but triggers from 0. The last argument is false on
  // the first call and true on each repeat after a wrong account.
  int Answer = WizardDeleteTrigger(Index + 1, FDetails.CurrentTrigger, false);
  while (Answer == kWizardLogonError) {
    Answer = WizardDeleteTrigger(Index + 1, FDetails.CurrentTrigger, true);
  }
  Refresh();
  // The shown schedule may be gone, so the task's first one is shown.
  Select(Index, 0);
  return Answer != kWizardCancelled;
}

bool TSchedulerPage::RunSelectedTask(std::string& Message) {
  Message.clear();
  TWinRegisteredTask* Task = SelectedTask();
  if (Task == nullptr) return false;
  try {
    Task->Run();
    return true;
  } catch (const ETaskSchedulerError&) {
    Message = _("Could not start task: ") + Task->TaskName;
    return false;
  }
}

bool TSchedulerPage::ExportSelectedTask(const std::string& FileName, TXmlExportCoding Coding,
                                        std::string& Message) {
  Message.clear();
  TWinRegisteredTask* Task = SelectedTask();
  if (Task == nullptr) return false;
  // Returns a system error code, 0 for success. A false result with an empty Message means that no
  // task was selected.
  const uint32_t Error = WriteFileAtomically(FileName, EncodeTaskXml(Task->Xml(), Coding));
  if (Error != 0) Message = SysErrorMessage(Error);
  return Error == 0;
}

std::string TSchedulerPage::SelectedTaskName() {
  TWinRegisteredTask* Task = SelectedTask();
  return Task != nullptr ? Task->TaskName : std::string();
}
