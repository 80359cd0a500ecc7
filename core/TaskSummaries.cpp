/*
 * Turns the settings of a task file into log-file paths and into display texts for its folders,
 * mode and kind. GetTaskLogName builds on ExpandedTaskLogName, which also tells when a missing
 * medium is the reason for an empty name. The ExpandTaskName variants differ only in what they
 * pass to ExpandTaskPlaceholders. Task files are only read here, and no state is kept between
 * calls.
 */
#include "core/TaskSummaries.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskCounts.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"

namespace {

constexpr const char* kGlobal = "Global";
constexpr const char* kTaskNamePh = "%taskname%";
constexpr const char* kDestPh = "%dest%";

// The task's name as users know it: the file name without folder and
// extension.
std::string TaskNameOf(const std::string& TaskFile) {
  // "...buj" names the task "..": never a step up from the log folder.
  return PathComponentValue(RemoveFileExt(ExtractFileName(TaskFile)));
}

std::string ReplaceAllNoCase(const std::string& Text, const std::string& Sub,
                             const std::string& Value) {
  std::string result;
  // Positions count from 1, and 0 means no match. The search goes on behind the match in Text, not
  // in the inserted Value, so a Value that contains Sub cannot cause an endless loop. In
  // "a%taskname%b" the match is at 2, from becomes 12, and the final substr(11) adds the "b".
  size_t from = 1;
  for (;;) {
    size_t pos = PosTextEx(Sub, Text, from);
    if (pos == 0) break;
    result += Text.substr(from - 1, pos - from) + Value;
    from = pos + Sub.size();
  }
  return result + Text.substr(from - 1);
}

bool StartsWithNoCase(const std::string& Text, const std::string& Head) {
  return Text.size() >= Head.size() && SameText(Text.substr(0, Head.size()), Head);
}

std::string InLogFolder(const std::string& Name) {
  return IsAbsolutePath(Name) ? Name : GetSettingsDir() + Name;
}

std::string DirSection(int Index) { return "Dir" + IntToZeroPadded(3, Index); }

}  // namespace

// ---------------------------------------------------------------------------
// Log-file names

std::string ExpandedTaskLogName(const std::string& TaskFile, bool& MediumAbsent) {
  // Cleared before the first return, so that true stands only for the absent medium and not for a
  // missing file or an unset name.
  MediumAbsent = false;
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return {};
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = TUnicodeIniFile::CreateForRead(TaskFile);
  } catch (...) {
    // A task file that cannot be read counts as one without a log name.
    return {};
  }
  std::string name = ini->ReadString(kGlobal, "LogName", "");
  if (name.empty()) return {};
  name = ReplaceAllNoCase(name, kTaskNamePh, TaskNameOf(TaskFile));
  std::string dest = ini->ReadString(kGlobal, "Destination", "");
  if (StartsWithNoCase(name, kDestPh)) {
    // A log below a destination whose medium is absent cannot be written;
    // the unexpanded volume path would be taken for a relative folder.
    if (!IsVolumePathAvailable(dest)) {
      MediumAbsent = true;
      return {};
    }
    // The resolved destination is expanded as well, with the volume of the first folder section
    // and the backup count, taken as 1 when the key is missing.
    dest = ExpandVolumeAndEnvPlaceholders(ResolveVolumePath(dest, false),
                                          ini->ReadString("Dir000", "Volume", ""),
                                          ini->ReadInteger(kGlobal, "BackupCount", 1));
  }
  // A name that does not start with %dest% gets here with dest as the file has it, neither checked
  // nor resolved.
  return ExpandDestinationPlaceholders(name, dest);
}

std::string GetTaskLogName(const std::string& TaskFile) {
  bool MediumAbsent = false;
  const std::string name = ExpandedTaskLogName(TaskFile, MediumAbsent);
  // The reason for an empty name is not passed on: an absent medium also leads to the program's
  // own log.
  if (name.empty()) return ProgLogFile;
  return InLogFolder(name);
}

std::string GetSectionLogName(const std::string& Section, const std::string& TaskFile) {
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return ProgLogFile;
  std::string name;
  try {
    name = ReadIniString(TaskFile, Section, "LogName", "");
  } catch (...) {
    return ProgLogFile;
  }
  if (name.empty()) return ProgLogFile;
  // Destination placeholders go first, with an empty destination, so the task name put in
  // afterwards is not searched for them.
  name = ExpandDestinationPlaceholders(name, "");
  name = ReplaceAllNoCase(name, kTaskNamePh, TaskNameOf(TaskFile));
  return InLogFolder(name);
}

std::string ExpandTaskPlaceholders(const std::string& Name, const std::string& TaskFile,
                                   const std::string& Dest, bool MakeAbsolute) {
  if (Name.empty()) return {};
  std::string text = Name;
  if (PosText(kTaskNamePh, text) > 0) {
    // A name that needs the task's name gives an empty text when there is no task, rather than one
    // with the placeholder left in.
    if (TaskFile.empty()) return {};
    text = ReplaceAllNoCase(text, kTaskNamePh, TaskNameOf(TaskFile));
  }
  if (!StartsWithNoCase(text, kDestPh)) {
    text = ExpandDestinationPlaceholders(text, Dest);
  } else if (IsVolumePathAvailable(Dest)) {
    text = ExpandDestinationPlaceholders(text, ResolveVolumePath(Dest, false));
  } else {
    // With the medium absent the whole text is replaced, not just its head. The step below then
    // treats ProgLogFile like any other name and makes it absolute on request.
    text = ProgLogFile;
  }
  if (MakeAbsolute && !IsAbsolutePath(text)) text = GetSettingsDir() + text;
  return text;
}

std::string ExpandTaskName(const std::string& Name, const std::string& TaskFile) {
  return ExpandTaskPlaceholders(Name, TaskFile, "", false);
}

std::string ExpandTaskNameDest(const std::string& Name, const std::string& TaskFile,
                               const std::string& Dest) {
  return ExpandTaskPlaceholders(Name, TaskFile, Dest, false);
}

std::string ExpandTaskNameAbs(const std::string& Name, const std::string& TaskFile,
                              bool MakeAbsolute) {
  return ExpandTaskPlaceholders(Name, TaskFile, "", MakeAbsolute);
}

// ---------------------------------------------------------------------------
// Summaries

std::string TaskDirectoriesText(const TMemIniFile& TaskFile) {
  // As the reader takes it: a damaged count shows no folder, and a count
  // past the sections there are walks no further than they go.
  const int count = ReadDirCount(TaskFile).Usable;
  if (count < 1) return _("No directory specified!");
  std::string lines;
  int64_t files = 0;
  // Saturating: the counts come from a file anyone may have written.
  uint64_t bytes = 0;
  constexpr uint64_t kMaxBytes = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (int i = 0; i < count; ++i) {
    const std::string section = DirSection(i);
    // A section without the key counts as disabled, and a disabled folder adds neither a line nor
    // anything to the totals.
    if (!TaskFile.ReadBool(section, "Enabled", false)) continue;
    std::string folder = TaskFile.ReadString(section, "Source", "");
    const std::string volume = TaskFile.ReadString(section, "Volume", "");
    if (!volume.empty()) folder = SetPathVolumeLabel(folder, volume);
    if (!lines.empty()) lines += "\r\n";
    lines += "  " + RemovePathDelimiter(folder);
    // A negative count is an entry not yet counted.
    files += std::max(TaskFile.ReadInteger(section, "FileCount", 0), 0);
    const int32_t high = TaskFile.ReadInteger(section, "ByteCountH", 0);
    // Only the size is left out here; the folder's line and its file count are already in.
    if (high < 0) continue;
    // The two keys are the halves of one 64-bit size. The low half is read as a signed int and
    // must become uint32_t first, or a negative value would spread ones over the high half: 1 and
    // -1 give 8589934591.
    const uint64_t entry = static_cast<uint64_t>(high) << 32 |
                           static_cast<uint32_t>(TaskFile.ReadInteger(section, "ByteCountL", 0));
    // Neither entry nor bytes exceeds kMaxBytes, so the subtraction cannot wrap and the total fits
    // the int64_t cast below.
    bytes = entry > kMaxBytes - bytes ? kMaxBytes : bytes + entry;
  }
  // When no folder is enabled, only the totals line remains.
  std::string result = lines;
  if (!lines.empty()) result += "\r\n";
  return result + "  " +
         CountTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), files,
                      SizeToText(false, static_cast<int64_t>(bytes)), true);
}

std::string TaskModeText(const TMemIniFile& TaskFile) {
  const std::string backupMode = std::string(_("Backup mode")) + ": ";
  if (TaskFile.ReadBool(kGlobal, "ClearDest", false)) {
    // The two flags form an index into modes, so the array's order is fixed: ArchBit alone gives
    // 1, UseArch alone 2, and both give 3, "Incremental".
    const int mode = (TaskFile.ReadBool(kGlobal, "ArchBit", false) ? 1 : 0) +
                     (TaskFile.ReadBool(kGlobal, "UseArch", false) ? 2 : 0);
    const std::array<const char*, 4> modes = {N_("Update"), N_("Full (new)"), N_("Differential"),
                                              N_("Incremental")};
    return backupMode + _(modes[mode]);
  }
  const int sync = TaskFile.ReadInteger(kGlobal, "SyncMode", 0);
  if (sync == 0) return backupMode + _("Update");
  // Stays in place for a SyncMode outside 0 to 3: a 7 reads as synchronizing with "Off".
  const char* syncText = N_("Off");
  if (sync == 1) syncText = N_("All files");
  if (sync == 2) syncText = N_("Selected files, retain other");
  if (sync == 3) syncText = N_("Selected files, delete other");
  return std::string(_("Update")) + "/" + _("Synchronize") + " - " + _(syncText);
}

std::string DirModeText(int Mode, int64_t SplitSize) {
  if (Mode < 0) return _("Separate files");
  // The two range checks keep Mode within 0 to 7 for the array access below. Modes 0 to 3 are
  // separate files and 4 to 7 zip archives; only the latter show a split size.
  if (Mode > 7) return _("Zip archive(s)");
  const std::array<const char*, 8> methods = {
      N_("Separate directories for volumes"),
      N_("Full original directory structure"),
      N_("One directory without full path"),
      N_("Separated by root directory"),
      N_("All files into one zip archive"),
      N_("Separated by root directory"),
      N_("Separated by volume and subdirectory"),
      N_("Separated by subdirectory")};
  std::string text = std::string(Mode <= 3 ? _("Separate files") : _("Zip archive(s)")) +
                     " - " + _(methods[Mode]);
  if (Mode > 3 && SplitSize > 0) text += " (<= " + SizeToText(false, SplitSize) + ")";
  return text;
}

std::string TaskKindText(const std::string& FileList) {
  // The first name may be quoted ("a b.rsj",...).
  std::string rest = FileList;
  // Only the first name decides: "a.rsj,b.vfj" is a restore task. An extension not listed below
  // counts as a backup.
  const std::string ext = AnsiLowerCase(GetFileExtNoDot(ReadNextQuotedItem(rest, U',', U'"')));
  if (ext == "vfj") return _("Verify task");
  if (ext == "rsj") return _("Restore task");
  if (ext == "cuj") return _("Cleanup task");
  return _("Backup task");
}

// Pos is a character offset, not an item number, and picks the item around it. In "ab,cd,ef" both
// 3 and 4 give "cd", while 2, on the comma itself, still gives "ab". A Pos past the end gives the
// last item, and one of 0 or below the first.
std::string GetCommaItem(const std::string& Text, int Pos) {
  size_t start = 0;
  if (Pos > 0) {
    const size_t last = std::min(static_cast<size_t>(Pos), Text.size());
    // For an empty Text last is 0, and last - 1 would wrap around.
    size_t comma = last == 0 ? std::string::npos : Text.rfind(',', last - 1);
    if (comma != std::string::npos) start = comma + 1;
  }
  size_t end = Text.find(',', start);
  return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
