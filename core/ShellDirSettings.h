#pragma once
// What the folder picker keeps between calls and between runs: the folders
// chosen last (most recent first) and its window geometry, in an INI
// section (the suite uses "Directories" of the settings file).
//
// Keys: "History0" .. "History14", "Top" (0 centres the window on the
// screen), "Left", "Height", "DirWidth" (the folder tree), "FileWidth" (the
// file list), "Fileview" (the file list shown).
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kFolderHistoryMax = 15;

struct TShellDirSettings {
  std::vector<std::string> History;
  int Top = 0;
  int Left = 0;
  int Height = 0;
  int DirWidth = 0;
  int FileWidth = 0;
  bool FileView = false;
};

// Reads the section into Settings when the file exists and Section is not
// empty (false otherwise, Settings unchanged). The history is replaced by the
// non-empty values; a missing geometry key keeps the value Settings has.
bool LoadShellDirSettings(const std::string& IniName, const std::string& Section,
                          TShellDirSettings& Settings);
// Erases the section and writes it anew; false when the file could not be
// written or a name is empty.
bool SaveShellDirSettings(const std::string& IniName, const std::string& Section,
                          const TShellDirSettings& Settings);

// Puts a chosen folder on top of History: nothing for an empty Dir; an equal
// entry moves to the top; the oldest entry goes when the list is full.
// Folder names differ by letter case on this system, so /data and /Data are
// two entries.
void AddFolderToHistory(std::vector<std::string>& History, const std::string& Dir);
void RemoveFolderFromHistory(std::vector<std::string>& History, const std::string& Dir);

// "<free> free of <total>" for the file system holding Dir, in units of
// 1024 (KiB, MiB, GiB); empty when it cannot be asked.
std::string FreeSpaceHint(const std::string& Dir);
