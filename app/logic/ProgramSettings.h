#pragma once
// The main program's settings file ("Zembra.ini": the settings record, the
// window's own values, the sixteen automatic-backup slots and the task lists
// of the main window's pages) and the language and update file
// ("Zembra.cfg", which the satellite programs read too).
//
// Several processes of the program use the same settings file at once (a
// running instance, command-line runs, parallel children), so every write
// is one step under an exclusive lock: the file is read as it is on disk
// now, changed and written back atomically. A full save merges: a value this
// process did not change since it read the file keeps whatever another
// process wrote in the meantime.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/logic/AppList.h"
#include "app/logic/CommandLine.h"
#include "core/AutoTasks.h"
#include "core/IniFileUtils.h"
#include "core/SharedSettingsFile.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "tasks/verify/VerifyTaskFile.h"

inline constexpr int kAutoTaskSlots = 16;

// ---- Where the files are ---------------------------------------------------

// The settings folder (ChooseSettingsFolder, core/SettingsLocations.h) for
// the running program and this user.
std::string GetSettingsFolder(TIniLoc& Loc);

// The settings file: the name given with /ini: or /portable (CmdIniName;
// Loc becomes ilCommand), else the settings folder's "<program>.ini", which
// is created, and filled from the previous major version's file when that
// exists. Falls back to DataFolder, then to the settings folder, when the
// folder of the chosen file cannot be created.
std::string ChooseSettingsFileName(const std::string& CmdIniName,
                                   const std::string& SettingsFolder,
                                   const std::string& DataFolder, TIniLoc& Loc);

// The task folder that the settings file IniFileName names, as loading it
// would set it (the command line's folder CmdTaskDir first, else "JobDir"
// when that folder exists, else the default task folder), without loading
// the rest: what a start needs before the settings are read.
std::string StoredTaskFolder(const std::string& IniFileName, const std::string& CmdTaskDir);

// ---- Task lists of the main window's pages -------------------------------------

struct TTaskListItem {
  std::string Name;
  bool Comment = false;  // a comment line of the list, not a task
};
using TTaskList = std::vector<TTaskListItem>;

// "Count" and "Task0" ...: a value beginning with "&" is a comment line; a
// task stays only while its file exists (folder placeholders expanded, a
// relative name taken in TaskDir). The names stay as stored.
void ReadTaskList(const TMemIniFile& Ini, const std::string& Section, const std::string& TaskDir,
                  TTaskList& List);
// Replaces the section with the list; comment lines get their "&" back.
void WriteTaskList(TMemIniFile& Ini, const std::string& Section, const TTaskList& List);

// ---- The settings ---------------------------------------------------------------

// Where the main window would be with nothing stored, and its limits.
struct TWindowDefaults {
  int Dpi = 96;
  int Left = 0;
  int Top = 0;
  int DefWidth = 0;
  int DefHeight = 0;
  int MinWidth = 0;
  int MinHeight = 0;
};

// Flags of ResetWindows.
inline constexpr int kResetPosition = 1;
inline constexpr int kResetSize = 2;

// The update check's own state, kept in the language and update file.
struct TUpdateSettings {
  std::string DownloadDir;
  std::string LastCheckedVersion;
  bool CleanUpDl = false;  // delete older downloads
  int CheckHash = 2;       // kind of download verification
  int UpdateDay = 0;       // day rule of the automatic check, 0 to 7
  TDateTime LastUpdateCheck = 0;
};

class TProgramSettings {
public:
  explicit TProgramSettings(TZvSettings& ASettings);

  // ---- Given before LoadFromIni ----
  TIniLoc IniLoc = ilNormal;  // where the settings file came from
  std::string DefTaskDir;     // default task folder (Documents/Zembra/)
  // Folders the command line gave for this process, expanded; empty when
  // none (see SetCommandLineFolders). They are used, never stored.
  std::string CmdTaskDir;
  std::string CmdLogDir;
  std::string CmdTempDir;
  bool ResetForm = false;  // /reset
  TWindowDefaults WindowDefaults;
  // The language and update file; empty: its writers do nothing.
  std::string LangFile;
  // Sections of other owners in the same file (task editor, utilities,
  // printer): read at the end of LoadFromIni, written with every save. The
  // writer also runs once at the end of LoadFromIni, on the reader's copy
  // that is never saved, to learn what an unchanged save would write.
  std::function<void(const TUnicodeIniFile& Ini)> OnLoadSections;
  std::function<void(TUnicodeIniFile& Ini)> OnSaveSections;

  // ---- The main window's values ----
  TFormPos FormPos;
  int LastError = 0;  // slot x 100 + status of the last logoff backups
  std::string LastExpDir;
  bool SysTray = false;
  int OldIcon = 0;  // 0 white, 1 yellow arrow, 2 old style
  std::string CurrentTask;
  std::string CurrentRest;
  std::string CurrentVerify;
  std::string CurrentClean;
  TTaskList BackupTasks;
  TTaskList RestoreTasks;
  TTaskList VerifyTasks;
  TTaskList CleanupTasks;
  std::vector<TAutoTask> AutoTasks;  // always kAutoTaskSlots after loading
  bool AutoActive = false;           // some slot has a start mode
  bool WaitActive = false;           // some slot needs the program to stay
  bool LogOffActive = false;         // some slot runs at logoff
  TUpdateSettings Update;
  // The user's programs of the utilities menu (section "Utilities").
  TAppList Utilities;
  // The verify settings remembered between program runs (sections "Verify",
  // "VSource", "VDestination"): read with the file, written with it only
  // once VerifyInUse is set (the verify dialog exists), so a program run
  // that never verified leaves them as stored.
  TVerifyTask VerifyDefaults;
  TVerifyHistory VerifyHistory;
  bool VerifyInUse = false;

  // CmdTaskDir, CmdTempDir and CmdLogDir from the command line; without
  // /logdir: a settings file named on the command line that shares no
  // folder with the settings folder keeps the logs beside it.
  void SetCommandLineFolders(const TRunSettings& Cmd, const std::string& SettingsFolder,
                             const std::string& IniFileName);

  // Reads the settings file (or, while it does not exist, the one beside the
  // program) and sets the program-wide names that depend on it
  // (SettingsFileName, ProgDirIniName, CurTaskDir, ProgLogFile, WorkTempDir,
  // ErrorCount). true when the file read exists.
  bool LoadFromIni(const std::string& FileName);
  // Why the last LoadFromIni could not use the file (unreadable, damaged);
  // empty when it could, or when there was none.
  const std::string& LoadError() const { return FLoadError; }
  // Writes everything back; a failure is shown in an error box.
  bool SaveToIni();
  // One value, written at once.
  bool SaveLastError();
  // Runs of this process that failed: the stored error counter grows by
  // Count (other processes may have raised it meanwhile) and ErrorCount
  // takes the sum.
  bool AddErrorCount(int Count);
  // The error counter as stored now (a run in another process raised it).
  int StoredErrorCount() const;
  // ErrorCount written at once: a count cleared here replaces what runs in
  // other processes stored, which SaveToIni would otherwise keep as theirs.
  bool SaveErrorCount();
  bool SaveDefaultTask();
  // The printer record (section "Printer"), written at once; every full
  // save writes it too.
  bool SavePrinterSettings();
  // The utilities list (section "Utilities"), written at once.
  bool SaveUtilities();

  // The main window's stored place back to its defaults: kResetPosition
  // puts it at 50, 50 on one and on several monitors, kResetSize gives it
  // the default size. The other windows reset their own places; they are
  // stored when the settings are saved next.
  void ResetWindows(int Flags);
  // The run state of slot Index after a run (its schedule only after a
  // successful one).
  bool SaveAutoTaskState(int Index, int ExitCode, TBuStatus Status);

  // Language and update file.
  void LoadUpdateSettings();
  bool SaveUpdateInfo(const std::string& Version);
  bool SaveUpdateDay();
  bool SaveLastUpdateCheck(TDateTime Date);
  bool SaveUpdateSettings();
  bool SaveDarkMode();

  const std::string& FileName() const { return FFileName; }
  // The settings now live in NewFileName (the preferences moved them there,
  // copying the file first): later writes go there.
  void SetFileName(const std::string& NewFileName);
  // The record this object reads and writes.
  TZvSettings& Record() { return Settings; }
  const TIniWriteError& LastWriteError() const { return FLastWriteError; }

private:
  struct TIniValue {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  // Every value of a file, by section and key in lower case.
  using TIniSnapshot = std::map<std::string, TIniValue>;
  static TIniSnapshot Snapshot(const TMemIniFile& Ini);
  // Both missing, or both there with the same value.
  static bool SameValue(const TIniValue* A, const TIniValue* B) {
    return A == nullptr || B == nullptr ? A == B : A->Value == B->Value;
  }

  void ReadWindowPosition(const TUnicodeIniFile& Ini);
  void ReadConfig(const TUnicodeIniFile& Ini);
  void ReadFolders(const TUnicodeIniFile& Ini);
  void ReadAutoTasks(const TUnicodeIniFile& Ini);
  void ReadTaskLists(const TUnicodeIniFile& Ini);
  void WriteAll(TUnicodeIniFile& Ini);
  void WriteConfig(TUnicodeIniFile& Ini);
  void WriteUtilities(TUnicodeIniFile& Ini) const;
  // A write of a few values: done under the lock, reported in an error box,
  // and what it changed counts as read from now on.
  bool WriteValues(const std::function<void(TUnicodeIniFile& Ini)>& Change);
  bool ChangeLangFile(const std::function<void(TMemIniFile& Ini)>& Change);
  void ReportWriteError();

  TZvSettings& Settings;
  std::string FFileName;
  TIniWriteError FLastWriteError;
  // The file as this process last read or wrote it, and what this process
  // would have written then. A save takes a value from the disk only when
  // the process did not change it since and another process did.
  TIniSnapshot FDiskBase;
  std::string FLoadError;
  bool FReadOnlyReported = false;
  TIniSnapshot FOwnBase;
  // The file held a section "Utilities": saves keep it even when empty.
  bool FUtilitiesRead = false;
  // Number of slot sections found; those past the sixteenth go on saving.
  int FTaskCountRead = 0;
  // Stored folders as read, and the folders the command line put in their
  // place for this process (empty: none). A folder still replaced is
  // written back as read.
  std::string FStoredJobDir;
  std::string FStoredProtDir;
  std::string FStoredTempDir;
  std::string FTaskDirOverride;
  std::string FLogDirOverride;
  std::string FTempDirOverride;
};
