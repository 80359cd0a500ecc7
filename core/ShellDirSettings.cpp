/*
 * Carries the folder picker's state between an INI section and a TShellDirSettings, and keeps its
 * list of recent folders in order. Load and save share the key names, so a renamed key must change
 * in both. AddFolderToHistory relies on RemoveFolderFromHistory to keep entries unique.
 */
#include "core/ShellDirSettings.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/HistoryList.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "platform/Mounts.h"

bool LoadShellDirSettings(const std::string& IniName, const std::string& Section,
                          TShellDirSettings& Settings) {
  if (IniName.empty() || Section.empty() || !FileExists(IniName, true)) return false;
  const TMemIniFile Ini(IniName);
  Settings.History.clear();
  for (int i = 0; i < kFolderHistoryMax; ++i) {
    // Gaps close up: with History0 and History2 set but History1 missing, the list gets two
    // entries, in that order.
    const std::string Dir = Ini.ReadString(Section, kHistoryKeyPrefix + std::to_string(i), "");
    if (!Dir.empty()) Settings.History.push_back(Dir);
  }
  Settings.Top = Ini.ReadInteger(Section, "Top", 0);
  Settings.Left = Ini.ReadInteger(Section, "Left", Settings.Left);
  Settings.Height = Ini.ReadInteger(Section, "Height", Settings.Height);
  Settings.DirWidth = Ini.ReadInteger(Section, "DirWidth", Settings.DirWidth);
  Settings.FileWidth = Ini.ReadInteger(Section, "FileWidth", Settings.FileWidth);
  Settings.FileView = Ini.ReadBool(Section, "Fileview", false);
  return true;
}

bool SaveShellDirSettings(const std::string& IniName, const std::string& Section,
                          const TShellDirSettings& Settings) {
  if (IniName.empty() || Section.empty()) return false;
  TMemIniFile Ini(IniName);
  // Without the erase, saving three folders over an older list of five would leave History3 and
  // History4 behind for the next load.
  Ini.EraseSection(Section);
  for (size_t i = 0; i < Settings.History.size(); ++i)
    Ini.WriteString(Section, kHistoryKeyPrefix + std::to_string(i), Settings.History[i]);
  Ini.WriteInteger(Section, "Top", Settings.Top);
  Ini.WriteInteger(Section, "Left", Settings.Left);
  Ini.WriteInteger(Section, "Height", Settings.Height);
  Ini.WriteInteger(Section, "DirWidth", Settings.DirWidth);
  Ini.WriteInteger(Section, "FileWidth", Settings.FileWidth);
  Ini.WriteBool(Section, "Fileview", Settings.FileView);
  return Ini.UpdateFile();
}

void AddFolderToHistory(std::vector<std::string>& History, const std::string& Dir) {
  if (Dir.empty()) return;
  RemoveFolderFromHistory(History, Dir);
  // The equal entry is already gone here, so choosing a listed folder again drops no other. With
  // 15 different folders the list is cut to 14, losing the last, and the insert brings it back to
  // 15.
  if (static_cast<int>(History.size()) >= kFolderHistoryMax) History.resize(kFolderHistoryMax - 1);
  History.insert(History.begin(), Dir);
}

void RemoveFolderFromHistory(std::vector<std::string>& History, const std::string& Dir) {
  std::erase(History, Dir);
}

std::string FreeSpaceHint(const std::string& Dir) {
  TFsSpace Space;
  if (Dir.empty() || FsQuerySpace(Dir, Space) != 0) return {};
  return SafeFormat(_("%s free of %s"),
                    {FormatByteSize(false, false, 0, static_cast<int64_t>(Space.FreeBytes)),
                     FormatByteSize(false, false, 0, static_cast<int64_t>(Space.TotalBytes))});
}
