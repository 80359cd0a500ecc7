#pragma once
// The logic of the main window's page of scheduled tasks: the list of the
// system scheduler's tasks that start this program, its sorting, the details
// and schedules of the selected task, and the commands that go through the
// scheduled-task wizard. The page only shows the rows and texts.
//
// Made without the slots' header (core/AutoTasks.h), which cannot be
// included beside the scheduler's.
#include <functional>
#include <string>
#include <vector>

#include "core/FileTimes.h"

class TWinTaskScheduler;
class TWinRegisteredTask;

// Columns of the list.
inline constexpr int kSchedColName = 0;
inline constexpr int kSchedColLastRun = 1;
inline constexpr int kSchedColNextRun = 2;

struct TSchedTaskRow {
  int FolderIndex = -1;  // the task's index in its folder
  std::string Name;
  std::string LastRun;  // "yyyy-mm-dd hh:nn", or "Not yet run"
  std::string NextRun;  // "yyyy-mm-dd hh:nn", "at login", "on wake up" or empty
  TDateTime LastRunTime = 0;
  TDateTime NextRunTime = 0;
  int LastResult = 0;  // the exit status of the last run
};

struct TSchedTaskDetails {
  std::string Headline;   // "Daily: 2 schedules"
  std::string TaskFiles;  // the task files the task runs, joined by ","
  std::string TaskKind;   // "Backup task:", ... by the first file
  std::string Created;
  std::string Account;
  std::string Status;
  int TriggerCount = 0;
  int CurrentTrigger = 0;
  std::string TriggerNumber;  // "Schedule 1:", with " (Disabled)"
  std::string TriggerText;
  bool CanEditTaskFiles = false;
  bool CanPrevious = false;
  bool CanNext = false;
  bool CanDeleteTrigger = false;
};

// What the page asks the scheduled-task wizard to do.
struct TSchedWizardRequest {
  // -1 a new task, -2 an import, 0 let the user pick one of the suite's
  // tasks, else the folder index + 1 of the task to edit.
  int TaskIndex = -1;
  int Trigger = -1;  // the schedule to edit; -1 adds one
  int Action = 0;    // the kind of task (TZvAction)
  std::string TaskFiles;
  std::string TaskFolder;
  std::string ImportFile;
  bool Repeat = false;  // asked again after a logon error
};
// Answers of the wizard.
inline constexpr int kWizardCancelled = 2;
inline constexpr int kWizardLogonError = 4;

// The task files field of the page ("a.buj,\"b c.rsj\""): the file at the
// caret Pos (GetCommaItem's position), as its editor opens it.
enum TSchedFileKind { sfBackup, sfRestore, sfVerify, sfCleanup };
// The kind by extension; a backup task's File gets "buj" in place of any
// other extension. Empty File when the field is empty there.
TSchedFileKind TaskFileAtCaret(const std::string& TaskFiles, int Pos, std::string& File);
// "Show backup log ..." applies to the file at the caret (no extension, or
// "buj"): true with the log file of that backup task.
bool BackupLogAtCaret(const std::string& TaskFiles, int Pos, std::string& LogFile);

// The encodings an exported task file can be written in, as the export
// offers them: UTF-16 ("Unicode") and UTF-8 with a byte-order mark, "ANSI"
// as UTF-8 without one, and ASCII with every other character as a
// character reference, so that no encoding loses a character.
enum TXmlExportCoding { xcUnicode, xcUtf8, xcAnsi, xcAscii };
std::string EncodeTaskXml(const std::string& Xml, TXmlExportCoding Coding);

class TSchedulerPage {
public:
  // Scheduler: the program's connection, nullptr when the scheduler is not
  // usable. ProgramFile: this program (tasks that start another program
  // are not listed). TaskFolder: the task folder in use.
  TSchedulerPage(TWinTaskScheduler* Scheduler, std::string ProgramFile, std::string TaskFolder);

  // The wizard: runs Request and gives its answer; TaskIndex and Trigger
  // come in as the selected task's folder index and schedule and leave as
  // the task and schedule to select afterwards.
  std::function<int(const TSchedWizardRequest& Request, int& TaskIndex, int& Trigger)> Wizard;
  // Removes a schedule through the wizard (folder index + 1, trigger); the
  // wizard's answer.
  std::function<int(int TaskIndex, int Trigger, bool Repeat)> WizardDeleteTrigger;

  // ---- The list ----
  // Rebuilds the rows (sorted as the page sorts); their number, -1 when the
  // scheduler is not usable.
  int Refresh();
  const std::vector<TSchedTaskRow>& Rows() const { return FRows; }
  // The folder index of the first task that starts this program with
  // TaskFile among its task files; -1 when none does or the scheduler is not
  // usable. Uses the folder as last read.
  int GetSchedIndex(const std::string& TaskFile);

  // ---- Sorting ----
  // Bits 0-3 the column, bit 4 descending.
  int SortTag() const { return FSortTag; }
  void SetSortTag(int Tag);
  // A click on a column's header: the sort column again reverses the
  // order; a new one sorts ascending by name, newest first by a time.
  void ClickColumn(int Column);
  // The header image of a column: 1 descending, 0 ascending, -1 none.
  int SortImage(int Column) const;

  // ---- Selection and details ----
  // Selects the row of the task with FolderIndex (the first row when it is
  // negative or not listed) and shows Trigger; -1 when the list is empty.
  int Select(int FolderIndex, int Trigger);
  int SelectedRow() const { return FSelected; }
  int SelectedFolderIndex() const;
  const TSchedTaskDetails& Details() const { return FDetails; }
  void PreviousTrigger();
  void NextTrigger();
  // "Update view": the list read anew, the selected task kept.
  void UpdateView();

  // ---- Commands ----
  // A new scheduled task for TaskFiles (comma list); the list is refreshed
  // with the new task selected. false when the wizard was cancelled.
  bool NewScheduledTask(const std::string& TaskFiles);
  // Edits the selected task (the user picks one without a selection) at
  // Trigger (-1 adds a schedule), CurrentTask being the task file to offer.
  bool EditScheduledTask(int Trigger, const std::string& CurrentTask);
  // Imports a task from an XML file.
  bool ImportScheduledTask(const std::string& FileName);
  // Removes the selected task (the caller asked "Delete selected task?");
  // false with the folder's message when it could not be removed.
  bool DeleteSelectedTask(std::string& Message);
  // Removes the shown schedule of the selected task (the caller asked
  // "Delete selected schedule?").
  bool DeleteShownTrigger();
  // Starts the selected task now; false with "Could not start task: " and
  // its name.
  bool RunSelectedTask(std::string& Message);
  // Writes the selected task's XML to FileName (as a whole: a failed write
  // leaves an existing file as it was); false with the error's text.
  bool ExportSelectedTask(const std::string& FileName, TXmlExportCoding Coding, std::string& Message);
  // The name of the selected task; empty without one.
  std::string SelectedTaskName();

private:
  TWinRegisteredTask* SelectedTask();
  void Sort();
  void ShowTrigger(int Index);
  // Calls the wizard (again after a logon error), then reads the list anew
  // and selects what the wizard left selected. false when it was cancelled.
  bool RunWizard(TSchedWizardRequest Request);

  TWinTaskScheduler* FScheduler;
  std::string FProgramFilter;
  std::string FTaskFolder;
  std::vector<TSchedTaskRow> FRows;
  int FSortTag = kSchedColName;
  int FSelected = -1;
  TSchedTaskDetails FDetails;
};
