/*
 * Saves an edited task over a file that runs may have updated since it was opened.
 * RememberTaskFile takes a snapshot of the settings text and the counters; SaveEditedTask later
 * compares disk and editor with that snapshot under the task's lock, merges the counters, writes,
 * and takes a new snapshot. The snapshot is the common base of a three-way comparison, so it has
 * to be taken right after the task was read or written.
 */
#include "tasks/backup/TaskFileSave.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "core/TaskLock.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"

namespace {

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char Ch) { return static_cast<char>(std::tolower(Ch)); });
  return Text;
}

// Keys a run writes back after it ended; they change without the user.
bool IsRunKey(const std::string& Section, const std::string& Key) {
  static const char* const GlobalKeys[] = {"backupcount", "lastbackup", "changedenc"};
  static const char* const DirKeys[] = {"filecount", "bytecounth", "bytecountl", "synccount",
                                        "mountpoint"};
  if (Section == "global")
    return std::find(std::begin(GlobalKeys), std::end(GlobalKeys), Key) != std::end(GlobalKeys);
  if (Section.rfind("dir", 0) != 0 || Section == "dirfilter") return false;
  return std::find(std::begin(DirKeys), std::end(DirKeys), Key) != std::end(DirKeys);
}

// The values are positional and must keep the field order of TDirCounters.
TOpenedTaskFile::TDirCounters CountersOf(const TExtensionList& Entry) {
  return {Entry.ICount, Entry.IBytes, Entry.SyncCount, Entry.MountedAt};
}

// The task as the file holds it now, without touching its source folders.
bool ReadOnDisk(const std::string& FileName, TBackupTaskData& Disk) {
  TTaskReadOptions Options;
  Options.Interaction = iaNone;
  Options.CheckSources = false;
  TTaskFileResult Result;
  return ReadTaskFile(FileName, Disk, Options, Result);
}

// Takes the counters a run wrote into the file since Opened was read,
// leaving those the user changed in the editor.
void TakeRunCounters(const TBackupTaskData& Disk, const TOpenedTaskFile& Opened,
                     TBackupTaskData& Task) {
  if (Task.BackupCount == Opened.BackupCount) Task.BackupCount = Disk.BackupCount;
  if (Task.LastBackup == Opened.LastBackup) Task.LastBackup = Disk.LastBackup;
  // LastCrypt has no snapshot of its own, so it follows the decision made for EncChg.
  if (Task.EncChg == Opened.EncChg) {
    Task.EncChg = Disk.EncChg;
    Task.LastCrypt = Disk.LastCrypt;
  }
  for (TExtensionList& Entry : Task.Dirs) {
    // Without a section name there is nothing to look up in the snapshot or on disk.
    if (Entry.Section.empty()) continue;
    auto Was = Opened.Dirs.find(Entry.Section);
    // A rescan in the editor counted anew: its counts are newer than the run's.
    if (Was == Opened.Dirs.end() || !(Was->second == CountersOf(Entry))) continue;
    for (const TExtensionList& Stored : Disk.Dirs) {
      if (Stored.Section != Entry.Section) continue;
      Entry.ICount = Stored.ICount;
      Entry.IBytes = Stored.IBytes;
      Entry.SyncCount = Stored.SyncCount;
      Entry.MountedAt = Stored.MountedAt;
      break;
    }
  }
}

}  // namespace

std::string TaskSettingsFingerprint(const std::string& FileName) {
  std::string Text;
  try {
    if (!FileExists(FileName, true)) return Text;
    TMemIniFile Ini(FileName);
    std::vector<std::string> Sections;
    Ini.ReadSections(Sections);
    std::vector<std::pair<std::string, std::string>> Values;
    for (const std::string& Name : Sections) {
      const std::string Section = Lower(Name);
      if (Section == "unicode") continue;
      // The header is added even if all keys below it are skipped, so an added or removed section
      // still changes the text.
      Text += "[" + Section + "]\n";
      Ini.ReadSectionValues(Name, Values);
      for (const auto& [Key, Value] : Values) {
        const std::string LowerKey = Lower(Key);
        if (IsRunKey(Section, LowerKey)) continue;
        // Only the key is lowered; a value that differs just in letter case counts as a change.
        Text += LowerKey + "=" + Value + "\n";
      }
    }
  } catch (const std::exception&) {
    // Text built before the failure is dropped, so a half-read file never passes for a complete
    // one.
    return std::string();
  }
  return Text;
}

TOpenedTaskFile RememberTaskFile(const std::string& FileName, const TBackupTaskData& Task) {
  TOpenedTaskFile Opened;
  Opened.FileName = FileName;
  // The settings come from the file itself, the counters below from Task.
  Opened.Settings = TaskSettingsFingerprint(FileName);
  Opened.BackupCount = Task.BackupCount;
  Opened.LastBackup = Task.LastBackup;
  Opened.EncChg = Task.EncChg;
  for (const TExtensionList& Entry : Task.Dirs) {
    if (!Entry.Section.empty()) Opened.Dirs[Entry.Section] = CountersOf(Entry);
  }
  return Opened;
}

TTaskSaveResult SaveEditedTask(const std::string& FileName, TBackupTaskData& Task,
                               TOpenedTaskFile& Opened, bool Overwrite, TTaskFileResult& Result) {
  Result = TTaskFileResult();
  TTaskLock Lock;
  const uint32_t Code = Lock.TryAcquire(FileName);
  if (Code == ERROR_LOCK_VIOLATION) return tsLocked;
  if (Code != 0) {
    Result.Error = tfeNotWritten;
    Result.ErrorText = SafeFormat(_("Error saving task \"%s\"!"), {FileName}) + "\n" +
                       SystemErrorText(Code);
    return tsFailed;
  }
  // Canonical paths let two spellings of one file match. For another target neither the change
  // check nor the counter merge applies.
  const bool SameFile = !Opened.FileName.empty() &&
                        TTaskLock::CanonicalTaskPath(Opened.FileName) ==
                            TTaskLock::CanonicalTaskPath(FileName);
  if (SameFile && FileExists(FileName, true)) {
    // This check precedes the merge, so a refusal leaves Task unchanged and the caller can repeat
    // the call with Overwrite set.
    if (!Overwrite && TaskSettingsFingerprint(FileName) != Opened.Settings) return tsChangedOnDisk;
    TBackupTaskData Disk;
    if (ReadOnDisk(FileName, Disk)) TakeRunCounters(Disk, Opened, Task);
  }
  if (!WriteTaskFile(FileName, Task, TTaskWriteOptions(), Result)) return tsFailed;
  // Without a new snapshot the next save would take this write for a foreign change.
  Opened = RememberTaskFile(FileName, Task);
  return tsSaved;
}

std::string TaskSaveResultText(TTaskSaveResult Save, const std::string& FileName) {
  switch (Save) {
    case tsLocked:
      return SafeFormat(_("The task \"%s\" is running now.\r\nSave it again when the run has ended."),
                        {FileName});
    case tsChangedOnDisk:
      return SafeFormat(
          _("The task file \"%s\" was changed on disk since it was opened.\r\n"
            "Overwrite it with the task shown here?"),
          {FileName});
    // A failure has its text in Result.ErrorText instead.
    default:
      return std::string();
  }
}
