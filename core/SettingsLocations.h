#pragma once
// Where the program keeps its settings file, task files, logs and temporary
// files, the import of a settings file left by the previous major version,
// and the run marker: a small file in the settings folder that exists while a
// backup runs and survives a run that never ended.
//
// The folder functions read the program-wide variables that start-up fills
// (IniDir, CurTaskDir, ZvSettings.Directories); they never set them.
//
// Run markers: every running backup holds its own marker, "Zembra.lock" for
// the first and "Zembra-<pid>.lock" for any other that runs at the same time,
// so parallel runs never remove each other's. A marker's content is the text
// given when it was made (the task file of the run) as UTF-16LE code units
// without byte-order mark. While its run goes on, bytes 0 to 9 of the file
// are locked (an open-file-description lock); a marker that nobody holds is
// stale: its run ended without releasing it (crash, power loss, killed).
#include <string>

#include "core/ZvSettings.h"

inline constexpr const char* kRunMarkerName = "Zembra.lock";

// --- Folders and names ---------------------------------------------------------
// DataDir: the application-data folder + "Zembra6/" (not created), or the
// program folder when there is no application-data folder; DocDir: the
// Documents folder; ProgFilesDir: the program files folder. Each with a
// trailing "/"; an unknown folder stays empty.
void GetProgramDirs(std::string& DataDir, std::string& DocDir, std::string& ProgFilesDir);
// The value "IniPath" of the registry key "Software\Zembra6" (the current
// user's), never creating anything; Default when it is missing or empty.
std::string GetIniPathFromRegistry(const std::string& Default);
// Copies BaseDir/Zembra5/<name of FileName> to FileName, with its time and
// attributes, when FileName is missing and that old file exists. Failures
// are ignored.
void ImportOldSettingsFile(const std::string& BaseDir, const std::string& FileName);
// The settings folder: the program folder when there is no per-user data
// folder or the program lies on a USB drive (a portable copy), else the
// registry value IniPath when set (Loc ilRegistry; a relative one below the
// application-data folder), else DataFolder (Loc ilNormal). With a
// trailing "/".
std::string ChooseSettingsFolder(const std::string& ProgFolder, const std::string& DataFolder,
                                 bool ProgramOnUsb, const std::string& RegistryFolder,
                                 TIniLoc& Loc);
// The running program's folder (ProgDir) lies on a USB drive.
bool ProgramOnUsbDrive();
// Dir (Default when Dir is empty), created with its parents; Default when it
// cannot be created.
std::string UseDirectoryOrDefault(const std::string& Dir, const std::string& Default);
// The program's private temporary folder with a trailing "/": "Zv-<uid>" in
// the temporary folder, mode 0700 and owned by this user (checked on every
// call). Where another account made that folder (or put a link at its
// name), a private folder "Zv-<uid>-XXXXXX" of this process's own; never
// the shared temporary folder itself.
std::string GetProgramTempDir();
// The folder of the log files, with a trailing "/": the configured log
// folder, else IniDir, else the application-data folder.
std::string GetSettingsDir();
// The log a program writes where no task names its own: the program's settings
// file with the extension "log", in LogDir when the caller found that folder
// usable (non-empty), else beside the settings file. The starter names the
// main program's log with it, so both always agree.
std::string ProgramLogFile(const std::string& SettingsFile, const std::string& LogDir);
// Empty for an empty Name; else Name with its folder placeholders expanded,
// made absolute against CurTaskDir, with the extension Ext unless it already
// has it (in any case).
std::string MakeTaskFileName(const std::string& Name, const std::string& Ext);

// --- Run marker -------------------------------------------------------------------
// Makes and holds this process's marker in Dir with Text. false when this
// process holds one already, or it cannot be created, written or locked.
// Stale "Zembra-<pid>.lock" markers of Dir are removed first; a stale
// "Zembra.lock" stays for the catch-up question.
// The marker appears under its final name only once it is locked, so no
// other process can ever take it for stale.
bool CreateLockFile(const std::string& Dir, const std::string& Text);
// Removes the marker this process holds, then lets go of its lock. Without a
// held marker, removes the one last made or read, but only when it is stale.
// Failures are ignored.
void ReleaseLockFile();
// Reads a stale marker of Dir (Zembra.lock first): Text its content, Time its
// last write (local time), and removes it; true only then. Markers that a
// running backup holds are left alone. Otherwise Text is empty, Time the
// current time. A marker this process holds is let go first.
bool ReadLockFile(const std::string& Dir, std::string& Text, TDateTime& Time);
// A backup is running: some marker in Dir is held right now.
bool LockFileExists(const std::string& Dir);
// Names of run markers and of markers being made, which backups leave out.
bool IsRunMarkerName(const std::string& Name);
