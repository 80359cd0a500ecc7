#pragma once
// Commands of the main window's menus that do their work without a window:
// the settings export archive and its import, deleting old log files and
// starting the suite's companion programs. The window asks its questions
// first and shows the Message these functions return.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/WinExecute.h"
#include "core/ZvSettings.h"

inline constexpr const char* kExportArchiveName = "ZvSave.zip";
// The task files that an export takes from the task folder.
inline constexpr const char* kExportTaskMasks = "*.buj;*.rsj;*.vfj;*.cuj;*.dbj";

struct TExportResult {
  int Count = 0;                     // task files exported
  std::vector<std::string> Failed;   // task files that could not be added
  bool Error = false;                // Message is an error
  std::string Message;               // what the window shows
};

// Writes ZipName: the settings file first, under its own name, then every
// task file of TaskDir as "Tasks/<name>". A task file that cannot be added
// goes to Failed and the others still go in. false when the archive could
// not be written (Message says why; an earlier archive of that name stays).
bool ExportSettings(const std::string& ZipName, const std::string& SettingsFile,
                    const std::string& TaskDir, TExportResult& Result);

struct TImportResult {
  int Count = 0;                  // task files extracted
  bool SettingsImported = false;  // the settings file was replaced
  bool Error = false;
  std::string Message;
};

struct TImportTargets {
  std::string SettingsFile;  // replaced by the archive's first entry
  // Called after the settings file was replaced: reads it again and returns
  // the task folder the new settings use. Without it the task folder stays
  // TaskDir.
  std::function<std::string()> ReloadSettings;
  std::string TaskDir;
  // Asked before an existing file is replaced; false keeps it (and that
  // file does not count). Without it nothing existing is replaced.
  std::function<bool(const std::string& FileName)> ConfirmOverwrite;
};

// Reads an archive written by ExportSettings. With WithSettings the first
// entry must be a ".ini" file and replaces the settings file. Every later
// entry below "Tasks" is extracted into the task folder under its file name.
// An archive with an entry whose name leaves its folder (an absolute name, a
// ".." part) is refused as a whole before anything is written.
TImportResult ImportSettings(const std::string& ZipName, bool WithSettings,
                             const TImportTargets& Targets);

// The moment before which "Delete old log files" removes logs: days, weeks,
// months or years (Mode 1..4) of Count before Now, or Date for Mode 0.
TDateTime OldLogsCutOff(const TDateSelection& Selection, TDateTime Now);
// What "Delete old log files" offers first: the settings' choice with its
// fixed date set from its unit (days: a week back, weeks: four weeks,
// years: a year, months and anything else: six months), so that switching
// to a fixed date starts near the period the user works with.
TDateSelection OldLogsDialogSelection(const TDateSelection& Settings, TDateTime Now);
// Deletes the "*.log" files directly in LogDir last written before the cut-off
// (read-only ones too). Message: the folder, a line break and the count text.
int DeleteOldLogs(const std::string& LogDir, const TDateSelection& Selection, TDateTime Now,
                  std::string& Message);
// The current local time as TDateTime.
TDateTime LocalNow();

// "Delete task files ...": the selected backup tasks that an automatic slot
// runs are refused (listed in Refused, in the order selected); the other
// files, in the order selected, are offered one by one.
struct TTaskDeletion {
  std::vector<std::string> Refused;
  std::vector<std::string> Offered;
};
TTaskDeletion PlanTaskDeletion(const std::vector<std::string>& Selected,
                               const std::vector<std::string>& SlotTaskPaths);
// The error box of refused files: the text and the files, one a line.
std::string RefusedTasksText(const std::vector<std::string>& Refused);
// The tasks open in the main window's pages.
struct TOpenTasks {
  std::string Backup, Restore, Cleanup, Verify;
};
// The question before File goes: its kind by extension ("Backup task",
// "Restore task", "Cleanup task", "Verify task", else "File"), and whether it
// is the task of its kind open now.
std::string DeleteTaskQuestion(const std::string& File, const TOpenTasks& Open);

// The companion programs of the utilities menu, by file name.
inline constexpr const char* kPlannerProgram = "zvplaner";
inline constexpr const char* kRestoreProgram = "zvrestore";
inline constexpr const char* kStarterProgram = "zvstarter";
inline constexpr const char* kMailBackupProgram = "zvmailbackup";
inline constexpr const char* kMobrixProgram = "mobrix";
inline constexpr const char* kWatchdogProgram = "zvwatchdog";

// The folders the suite's programs are looked for in, in order: the running
// program's own folder, then the install prefix's "bin" folder. The current
// folder is never one of them, so a program planted there is never started.
std::vector<std::string> SuiteProgramFolders();
// The first of Folders that holds Name as an executable file; the first
// folder (where the "not found" message points) when none does.
std::string SuiteProgramFolder(const std::string& Name, const std::vector<std::string>& Folders);
// Whether one of Folders holds Name as an executable file.
bool SuiteProgramInstalled(const std::string& Name, const std::vector<std::string>& Folders);

// zvrestore's options for the backup task file TaskFile: "/path:" and its
// destination up to the first folder with a placeholder; none for an FTP
// destination, a task without a destination or no task.
std::vector<std::string> RestoreFilesOptions(const std::string& TaskFile, bool FtpBackup);
// zvrestore's options to restore from the task's zip archive: "/zip", the
// archive's name when the task writes one zip file of a fixed name
// (method above 3, no placeholder), and "/path:" with the destination up to
// its first placeholder folder (left out when empty).
std::vector<std::string> RestoreZipOptions(const std::string& TaskFile);

// Starts Name (taken from ProgFolder unless it is an absolute path) with
// Options as its arguments, in ProgFolder. 0 and Child; 2 with Message
// "Program "%s" not found!" when the file is not there; else the error of
// the start with its text.
// Start, when given, takes the place of the process start (tests record
// what would run).
using TProgramStart =
    std::function<TProcessHandle(const std::vector<std::string>& Args, const std::string& WorkDir)>;
uint32_t StartProgram(const std::string& ProgFolder, const std::string& Name,
                      const std::vector<std::string>& Options, TProcessHandle& Child,
                      std::string& Message, const TProgramStart& Start = {});
