#pragma once
// What the panels of the main window's tools page show of a restore, verify
// or cleanup task: its name, where the backup lies, where files go or what
// is cleaned up, and a few lines on what the task selects. Read through the
// task files' own readers, so a panel describes what a run of the file
// would do.
#include <cstdint>
#include <string>

#include "core/FileTimes.h"

enum TToolKind { tkRestore = 0, tkVerify = 1, tkCleanup = 2 };

// What tells the three panels apart. The texts are the untranslated
// message ids: shown through _().
struct TToolPanelDef {
  const char* Ext;          // task file extension
  const char* Section;      // the task file's own section
  int HelpContext;
  const char* Title;        // panel title
  const char* OpenTitle;    // the open dialog's title
  const char* OpenFilter;   // its filter, "%s" for the extension
  const char* ShortcutPrefix;
  const char* DescriptionPrefix;
  const char* QuestionTitle;
  const char* ShortcutArgs;  // after the quoted task file
  int IconIndex;
  uint32_t MissingEventId;  // system log entry of a missing file in a command-line run
  int EditResult;           // what opening a file of the kind for editing returns
};
const TToolPanelDef& ToolPanelDef(TToolKind Kind);

struct TToolTaskInfo {
  std::string CurrentTask;  // full name; empty when the file does not exist
  std::string TaskName;     // file name without extension
  std::string TaskHint;     // the full name
  std::string Source;       // the backup (restore, verify) or the folder (cleanup)
  std::string Target;       // restore and verify only
  std::string SourceLabel;  // restore and verify only: what kind of backup
  std::string Info;         // lines separated by CR LF
  std::string LogHint;      // the hint of the tools page's "Show log"
  // Start and Shortcut; Task Scheduler also needs the scheduler usable.
  bool CanStart = false;
  bool CanUseScheduler = false;
};

// Describes the task Name (folder placeholders expanded, absolute against
// the task folder, the kind's extension added unless present). false when
// the file does not exist or cannot be read; Info then holds only what a
// panel shows without a task.
bool ReadToolTaskInfo(TToolKind Kind, const std::string& Name, bool SchedulerUsable,
                      TToolTaskInfo& Info);

// ---- Desktop shortcut of a panel's task ----
struct TToolShortcut {
  std::string LinkFile;  // in DesktopDir: prefix + task name (".desktop" on writing)
  bool Exists = false;
  std::string Question;  // "caption|question" before it is written
};
TToolShortcut PlanToolShortcut(TToolKind Kind, const std::string& TaskFile,
                               const std::string& DesktopDir);
// Writes the shortcut: ProgramFile with the quoted task file and the panel's
// switches, in the task folder, described by the prefix and the task name.
// S_OK, or the failure; ToolShortcutErrorText words it.
int32_t CreateToolShortcut(TToolKind Kind, const std::string& TaskFile, const std::string& LinkFile,
                           const std::string& ProgramFile);
std::string ToolShortcutErrorText(int32_t Result);

// ---- Pieces of the texts ----
// "matching to "*.zip"", "not matching to "..."" with " (RE)" for a regular
// expression; empty without a filter (FilterMode 0).
std::string ToolFilterText(int FilterMode, const std::string& Filter, bool Regular);
// "All files" and the age selection of a restore (WithDay: mode 11 "from")
// or verify task.
std::string RestoreAgeText(int Mode, int Count, TDateTime Date, bool WithDay);
// The age selection of a cleanup task; empty for all ages.
std::string CleanupAgeText(int Mode, int Count, TDateTime Date);
