#pragma once
// What the preferences dialog decides without a window: how the log page's
// controls stand for the log mode bits, the shutdown choice, the drive
// identifier and the security-copy names as they are stored, the colour
// dialog's custom colours, whether the update settings changed, and what
// follows confirmed preferences (the settings file moved and written, the
// folders in use, the task lists checked against the task folder).
#include <string>
#include <vector>

#include "app/logic/ProgramSettings.h"
#include "core/ZvSettings.h"

// The pages of the preferences, in the order of the list and the menu.
enum TPrefsPage : int {
  ppView, ppStart, ppShutdown, ppCopy, ppSecCopies, ppLog, ppPrinter, ppDirectories, ppOther
};
inline constexpr int kPrefsPageCount = 9;

// ---- Log page -------------------------------------------------------------------

struct TLogPageState {
  int Level = 0;  // 0 off, 1 short, 2 long, 3 verbose
  // Short: warnings and detailed errors; long: skipped files. Hidden for
  // the other levels.
  bool Options = false;
  bool Print = false;
  bool Restore = false;
  bool Cleanup = false;
  bool Verify = false;
  bool TaskFile = false;        // task-specific log file
  bool DeletePrevious = false;  // only with the task-specific file
};
TLogPageState LogPageFromMode(int LogMode);
// Printing, the file choice and deleting previous entries count only above
// "Off"; the options box only for "Short" and "Long".
int LogModeFromPage(const TLogPageState& State);
inline bool LogOptionsShown(int Level) { return Level == 1 || Level == 2; }

// ---- Shutdown page ----------------------------------------------------------------

enum TDownChoice { dcPowerOff, dcRestart, dcHybrid };
// dmHybrid shows as "Power off" where hybrid sleep is not offered; every
// mode but restart and hybrid sleep shows as "Power off".
TDownChoice DownChoiceOf(TDownMode Mode, bool HybridShown);
// "Power off" is stored as dmShutdown.
TDownMode DownModeOf(TDownChoice Choice);

// ---- Names as stored -------------------------------------------------------------

// "?" stands for the drive; a template without one gets it at its end.
std::string DriveIdWithPlaceholder(const std::string& Text);
// An empty prefix or suffix takes its default ("~", "_", "bak", "sync").
void FillSecCopyDefaults(TZvSecCopySettings& Sec);
// The default list of file types that are never compressed.
std::string DefaultNoCompress();

// ---- Custom colours ----------------------------------------------------------------

// The colour dialog's custom colours as lines "ColorA=bbggrr" (the
// Windows colour value in six hexadecimal digits).
std::string ColorHex(int Color);
// A colour already among the lines, or a free slot ("FFFFFFFF"), ends the
// search (the free slot takes it); else a new line "Color<letter>" while
// fewer than 16, else the line at Slot takes it.
void AddCustomColor(std::vector<std::string>& Lines, int Color, int Slot);

// ---- Update settings -------------------------------------------------------------

// Automatic check or proxy differ: the caller writes them to the language
// and update file.
bool UpdateSettingsChanged(const TZvStartSettings& Before, const TZvStartSettings& After);

// ---- After OK -----------------------------------------------------------------------

// The settings folder the dialog chose: Changed when it differs from the
// one shown at opening; an empty Folder is the default place.
struct TIniDirChange {
  bool Changed = false;
  std::string Folder;
};

// Entries whose task file is not in TaskDir (relative names are taken
// there) leave the list; comment lines stay.
TTaskList RecheckTaskList(const TTaskList& List, const std::string& TaskDir);

// What confirmed preferences change besides the record (already holding
// the new values; Before is the record as it was): the settings folder
// (moved, and the settings and language files copied there), the update
// settings when they changed, the settings file and printer settings
// written, the program log, temporary and task folder in use (the task
// folder is created), and the task lists checked against the task folder.
// DataFolder: the default settings folder. false when the settings could
// not be written (reported).
bool ApplyEditedSettings(TProgramSettings& Settings, const TZvSettings& Before,
                         const TIniDirChange& IniChange, const std::string& DataFolder);
