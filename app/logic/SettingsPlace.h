#pragma once
// The two pieces of per-user state the preferences keep outside the settings
// file: the folder the user chose for the settings (registry value IniPath
// of "Software\Zembra6") and the file-manager entry "Backup this folder"
// (a desktop entry for folders, inode/directory).
#include <cstdint>
#include <string>

// ---- Settings folder ------------------------------------------------------------

// The registry value IniPath; empty when the key or value is missing.
std::string ReadIniDirFromRegistry();

struct TSettingsPlace {
  std::string Folder;    // with a trailing "/"
  std::string FileName;  // Folder + program name + ".ini"
};

// A folder: stored as IniPath, and the settings live there from now on.
// Empty: the whole key "Software\Zembra6" is removed and the settings go back
// to DataFolder. A failing registry write changes only the place in memory.
TSettingsPlace SetIniDirectory(const std::string& Folder, const std::string& DataFolder,
                               const std::string& ProgramName);

// After the folder changed: the settings file and the language file are
// copied to the new place (the language file becomes the new settings file
// with ".cfg"), where they exist; a failure is ignored, the old files stay.
// Returns the new language file.
std::string CopySettingsToNewPlace(const std::string& OldSettingsFile,
                                   const std::string& OldLangFile,
                                   const std::string& NewSettingsFile);

// ---- "Backup this folder" in the file manager -----------------------------------

inline constexpr const char* kFolderVerbFile = "zembra-backup-folder.desktop";

// The folders the entry lives in: the user's applications folder and the
// machine's. Tests point them elsewhere.
struct TFolderVerbPlaces {
  std::string UserDir;     // $XDG_DATA_HOME/applications
  std::string MachineDir;  // /usr/share/applications
};
TFolderVerbPlaces DefaultFolderVerbPlaces();

bool IsFolderVerbRegistered(const TFolderVerbPlaces& Places = DefaultFolderVerbPlaces());
bool IsFolderVerbMachineWide(const TFolderVerbPlaces& Places = DefaultFolderVerbPlaces());

// The entry's text: the main program Program started with /hide and
// "/dir:" + the chosen folder.
std::string FolderVerbEntryText(const std::string& Program);

// Registered: removes the user's entry; else writes it. MachineWide works on
// the machine's folder instead, which only root may (5 otherwise). 0 or a
// Windows-numbered error.
uint32_t RegisterFolderVerb(bool Registered, const std::string& Program, bool MachineWide = false,
                            const TFolderVerbPlaces& Places = DefaultFolderVerbPlaces());
