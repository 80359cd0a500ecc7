#pragma once
// The mail-profile program's command line, its own settings file
// ("ZvMailBackup.ini", section "Config") and the folders it works with.
#include <memory>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"

#include "core/ZvSettings.h"

inline constexpr const char* kMailBackupProgramName = "ZvMailBackup";
inline constexpr const char* kDefaultExcludedFiles = "parent.lock,global-messages-db.sqlite";
inline constexpr const char* kDefaultExcludedTypes = "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK";

// Status window modes of a backup run, in the order the window lists them.
enum TStatusMode { stWait, stDelay, stHidden, stErrorWait, stQuiet };

struct TMailBackupCommandLine {
  bool Force = false;
  bool Dark = false;
  bool HasIni = false;
  std::string Ini;
  std::string TaskDir;
  std::string BackupDir;
  int LogMode = -1;  // -1: not given
  std::string LogDir;  // placeholders expanded, with a trailing "/"
  std::string Exclude;
  TDownMode EndAction = dmNone;
  TSuspendMode Suspend = smNone;
  bool HasWait = false;
  int WaitDelay = 5;
  bool HasPrompt = false;
  int StatusPrompt = stDelay;
  std::string Profile;  // the first plain argument
  std::vector<std::string> UnknownSwitches;
};

// Reads the arguments (without the program's own name). A "-" argument is
// always a switch, a "/" argument when it names one of ours and no file of
// that name exists; names may be cut short, and the first switch of the
// list that a name abbreviates wins.
void ParseMailBackupCommandLine(const std::vector<std::string>& Args,
                                TMailBackupCommandLine& Cmd);

// The settings kept in the program's own file.
struct TMailBackupSettings {
  int Top = -1, Left = -1;  // -1: where the desktop puts the window
  std::string BackupDirectory;
  std::string MailProfile;
  bool BackupCalendar = true;
  int WaitTime = 5;
  int StatusWindow = stDelay;
  std::string ExcludedFiles = kDefaultExcludedFiles;
  std::string ExcludedTypes = kDefaultExcludedTypes;
};

// The suite's settings folder (with a trailing "/"): the registry's IniPath,
// else the application-data folder + "Zembra6/"; created when missing.
std::string MailBackupSettingsFolder();

// The program's settings file for the "ini" value (empty: none given), as
// the program reads it: a folder (an absolute value ending in "/" or without
// extension) gets "ZvMailBackup.ini"; a bare name is a file of the settings
// folder (".ini" added when it has no "."); anything else gets ".ini" unless
// it has it, made absolute against the current folder.
std::string MailBackupIniName(const std::string& IniValue, const std::string& SettingsFolder);

// A missing settings file is brought back from the per-user folder, else
// from the previous version's folder.
void RestoreMailBackupIni(const std::string& IniName);

// False when the file could not be read; Refusal, when given, then
// receives the line that says why it is not trusted (core/TrustedFiles.h).
bool ReadMailBackupSettings(const std::string& IniName, TMailBackupSettings& Settings,
                            std::string* Refusal = nullptr);
// Into the file that is there now, judged as it is read, under its lock
// (core/SharedSettingsFile.h). False with Message when it was not written.
bool WriteMailBackupSettings(const std::string& IniName, const TMailBackupSettings& Settings,
                             std::string& Message);

// The task folder: the "taskdir" value when it names an existing folder,
// else the main program's task folder from its settings file, else the
// documents folder + "Zembra/". With a trailing "/". LogDir receives the
// main program's log folder when its settings are used. A main settings
// file that is not trusted names neither; Refusal, when given, receives why.
std::string MailBackupTaskFolder(const std::string& TaskDirValue, const std::string& MainIni,
                                 std::string& LogDir, std::string* Refusal = nullptr);
