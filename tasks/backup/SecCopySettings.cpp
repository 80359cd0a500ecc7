/*
 * Converts security-copy settings between their stored form and what the dialogs show, checks
 * typed suffixes, and takes over the settings found in a task file. The functions keep no state of
 * their own; the sync ones fall back on the program-wide names in ZvSettings. For backup copies
 * with history, BakSuffixEditText takes the "-#" ending off and BakSuffixFromEdit puts it back.
 * The import works on copies and changes the caller's records only once everything has been read.
 */
#include "tasks/backup/SecCopySettings.h"

#include <algorithm>
#include <memory>

#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "tasks/backup/SecCopyNames.h"

TSecDirMode OfferedBakDirMode(TSecDirMode Mode, TBakOptions Options, bool SepDrives) {
  // The comparison relies on the declaration order of TSecDirMode: any mode declared after
  // sdSubDir falls back to it.
  if (Options == boFTP && Mode > sdSubDir) return sdSubDir;
  if (!SepDrives && Mode == sdRootDrive) return sdRootDir;
  return Mode;
}

std::string BakSuffixEditText(const TSecSettings& Settings) {
  if (Settings.MaxHist < 2) return Settings.FileSuffix;
  std::string Text = Settings.FileSuffix;
  while (!Text.empty() && Text.back() == '#') Text.pop_back();
  while (!Text.empty() && Text.back() == '-') Text.pop_back();
  return Text;
}

std::string BakSuffixFromEdit(const std::string& Text, int MaxHist) {
  if (MaxHist < 2) return Text;
  // For a text of nothing but dots the search gives npos, which min turns into the length, so
  // substr returns an empty text instead of throwing. With MaxHist 5, "..bak" is stored as "bak-#"
  // and ".." as "#".
  const std::string Fixed = Text.substr(std::min(Text.find_first_not_of('.'), Text.size()));
  return Fixed.empty() ? std::string("#") : Fixed + "-#";
}

bool HasSuffixPlaceholder(const std::string& Text) {
  for (const char* Placeholder : {"%fdate%", "%bdate%", "%btime%"})
    if (FindAsciiNoCase(Text, Placeholder) != std::string::npos) return true;
  return false;
}

bool ValidBakSuffix(const std::string& Text, bool LeaveInOriginalDir) {
  if (Text.empty()) return !LeaveInOriginalDir;
  return IsValidFileName(Text);
}

TSecDirMode OfferedSyncDirMode(TSecDirMode Mode, bool IsFtp, bool SepDrives) {
  // The sync dialog has no "separated by backup date".
  if (Mode == sdRootDate) Mode = sdRootDir;
  // An FTP server has neither a separate nor a root folder for them.
  if (IsFtp && Mode > sdSubDir) return sdSubDir;
  if (!SepDrives && Mode == sdRootDrive) return sdRootDir;
  return Mode;
}

std::string SyncFileSuffixFromEdit(const std::string& Text, TSecDirMode Mode) {
  std::string Suffix = Text.substr(std::min(Text.find_first_not_of('.'), Text.size()));
  // In the other folder modes an empty suffix stays empty, since the copy can keep its file's name
  // there.
  if (Suffix.empty() && Mode == sdNone) Suffix = ZvSettings.SecCopySettings.SyncSuffix;
  return Suffix;
}

std::string SyncPrefixFromEdit(const std::string& Text) {
  return Text.empty() ? ZvSettings.SecCopySettings.SyncPrefix : Text;
}

bool ValidSyncSuffix(const std::string& Text) {
  // A lone "+" leaves nothing to check and passes, just like an empty text.
  const std::string Suffix = !Text.empty() && Text.front() == '+' ? Text.substr(1) : Text;
  return Suffix.empty() || IsValidFileName(Suffix);
}

bool ImportSecSettingsFromTaskFile(const std::string& TaskFile, TSecSettings& Bak,
                                   TSecSettings& Sync) {
  if (!FileExists(TaskFile, true)) return false;
  const std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(TaskFile);
  if (!Ini) return false;
  TSecSettings NewBak = Bak, NewSync = Sync;
  ReadSecSettingsFromTask(*Ini, NewBak, NewSync);
  // The import fills the names only; what to take into account stays the
  // user's choice.
  NewBak.Selection = Bak.Selection;
  NewSync.Selection = Sync.Selection;
  Bak = NewBak;
  Sync = NewSync;
  return true;
}
