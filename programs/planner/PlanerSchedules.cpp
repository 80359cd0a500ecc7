/*
 * Keeps the planner's schedules in an ini file with one Config section and one numbered section
 * per schedule. Reading fills a fresh settings object with defaults for what is absent and
 * remembers values that are no number. Both ways of writing go through Update, so each change is
 * made on the file as it stands under its lock. The whole write merges in counters saved since the
 * window read the file, while the counter write touches three keys of one section. The rest finds
 * schedules by name, checks input and prepares list rows.
 */
#include "programs/planner/PlanerSchedules.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <memory>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/SharedSettingsFile.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "programs/common/CompanionHelpers.h"

namespace {

constexpr const char* kIniFile = "ZvPlaner.ini";
constexpr const char* kConfig = "Config";

std::string PerUserDir() {
  std::string Data, Doc, ProgFiles;
  GetProgramDirs(Data, Doc, ProgFiles);
  return Data;
}

}  // namespace

// Empty when no Documents folder is known, so that no path relative to the current folder comes
// out.
std::string DefaultJobDir() {
  std::string Data, Doc, ProgFiles;
  GetProgramDirs(Data, Doc, ProgFiles);
  return Doc.empty() ? std::string() : AddPathDelimiter(Doc + "Zembra");
}

std::string DefaultPlanerIniName() {
  const std::string Data = PerUserDir();
  const std::string Dir = AddPathDelimiter(UseDirectoryOrDefault(GetIniPathFromRegistry(Data), Data));
  const std::string Name = Dir + kIniFile;
  // The import from the older folder is tried only when RestoreMissingSettingsFile returns false.
  if (!RestoreMissingSettingsFile(Name)) ImportOldSettingsFile(GetAppDataDir(), Name);
  return Name;
}

std::string AltPlanerIniName(const std::string& Value) {
  return CompleteFileName(PerUserDir(), ExpandPathPlaceholders(Value), "ini");
}

// Two digits are enough because kMaxSchedules is 99: the last index, 98, gives "Sched98".
std::string ScheduleSection(int Index) { return "Sched" + IntToZeroPadded(2, Index); }

namespace {

// JobDir keeps the value the caller put there when the key is absent. The locked write uses this
// function too, to see the counters now on disk.
void ReadSchedules(const TUnicodeIniFile& Ini, TPlanerSettings& Settings) {
  Settings.Top = Ini.ReadInteger(kConfig, "Top", -1);
  Settings.Left = Ini.ReadInteger(kConfig, "Left", -1);
  Settings.JobDir = Ini.ReadString(kConfig, "JobDir", Settings.JobDir);
  // A count beyond what the file can have been written with is no reason to
  // make thousands of empty schedules.
  const int Count = std::clamp(Ini.ReadInteger(kConfig, "Count", 0), 0, kMaxSchedules);
  // A stored count of 150 gives 99 passes and one of -3 gives none.
  for (int i = 0; i < Count; ++i) {
    const std::string Sect = ScheduleSection(i);
    TSchedTask S;
    // A section without a name is called after itself, for example "Sched03", so it can still be
    // found by name.
    S.SName = Ini.ReadString(Sect, "Name", Sect);
    S.Task = Ini.ReadString(Sect, "Task", "");
    S.Cycles = Ini.ReadInteger(Sect, "Cycles", 2);
    S.Steps = Ini.ReadInteger(Sect, "Steps", 7);
    S.FirstDay = Ini.ReadInteger(Sect, "FirstDay", 1);
    S.Diff = Ini.ReadBool(Sect, "Differential", true);
    S.NextCyc = Ini.ReadInteger(Sect, "NextCycle", 0);
    S.LastFull = Ini.ReadInteger(Sect, "LastFull", 0);
    S.LastDay = Ini.ReadInteger(Sect, "LastDay", 0);
    S.Silent = Ini.ReadBool(Sect, "Silent", false);
    // A stored "7" reads as 7 with both defaults and passes; "abc" gives INT32_MIN once and
    // INT32_MAX once and is recorded. An absent key is skipped first, since its default is
    // legitimate.
    for (const char* Key :
         {"Cycles", "Steps", "FirstDay", "Differential", "NextCycle", "LastFull", "LastDay"}) {
      if (!Ini.ValueExists(Sect, Key)) continue;
      // Two defaults that differ tell a number from a text that is none.
      if (Ini.ReadInteger(Sect, Key, INT32_MIN) == Ini.ReadInteger(Sect, Key, INT32_MAX)) continue;
      const std::string Text = Ini.ReadString(Sect, Key, "");
      S.UnreadValues.emplace_back(Key, Text);
      // Every bad key is kept for writing back, but only the first one makes the message.
      if (!S.Unread.empty()) continue;
      S.Unread = SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (a whole "
                              "number)."),
                            {Sect, std::string(Key), Text, std::string(_("the schedule"))});
    }
    Settings.Schedules.push_back(S);
  }
}

}  // namespace

bool ReadPlanerSettings(const std::string& IniName, TPlanerSettings& Settings, std::string& Error) {
  // Reset before anything can fail, so a false result leaves defaults and no schedules instead of
  // the caller's earlier list.
  Settings = TPlanerSettings();
  Settings.JobDir = DefaultJobDir();
  Error.clear();
  // Only a name that is neither file nor directory counts as missing; a directory goes on to the
  // open.
  if (!FileExists(IniName, true) && !DirectoryExists(IniName, true)) return true;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateForRead(IniName);
  } catch (const std::exception& E) {
    Error = E.what();
    return false;
  }
  ReadSchedules(*Ini, Settings);
  return true;
}

// Drops the reason, so an unreadable file looks like a missing one to the caller.
void ReadPlanerSettings(const std::string& IniName, TPlanerSettings& Settings) {
  std::string Error;
  ReadPlanerSettings(IniName, Settings, Error);
}

namespace {

// LastDay comes separately because a started step passes today's date while S still holds the
// earlier day; the whole write passes S.LastDay.
void WriteCounters(TUnicodeIniFile& Ini, const std::string& Sect, const TSchedTask& S, int LastDay) {
  Ini.WriteInteger(Sect, "NextCycle", S.NextCyc);
  Ini.WriteInteger(Sect, "LastFull", S.LastFull);
  Ini.WriteInteger(Sect, "LastDay", LastDay);
}

// One read-change-write under the file's lock: what another process wrote
// meanwhile (a scheduled step's counters) is read before the change.
bool Update(const std::string& IniName, const std::function<void(TUnicodeIniFile& Ini)>& Change,
            std::string& Error) {
  TIniWriteError Failed;
  if (UpdateSettingsFile(IniName, Change, Failed)) return true;
  Error = Failed.Message;
  return false;
}

}  // namespace

bool WritePlanerSettings(const std::string& IniName, const TPlanerSettings& Settings,
                         std::string& Error, const TSchedules* Loaded) {
  return Update(
      IniName,
      [&](TUnicodeIniFile& Ini) {
        TSchedules Schedules = Settings.Schedules;
        // Must run before Clear, which would remove the counters to be merged. The merge changes a
        // copy, as Settings is const.
        if (Loaded != nullptr) {
          TPlanerSettings OnDisk;
          ReadSchedules(Ini, OnDisk);
          KeepSavedCounters(Schedules, *Loaded, OnDisk.Schedules);
        }
        // Clearing removes leftover sections: when five schedules become three, Sched03 and
        // Sched04 would otherwise stay.
        Ini.Clear();
        Ini.WriteString("Unicode", "Encoding", "UTF-16LE");
        Ini.WriteProgramInfo("Program", "ZvPlaner");
        Ini.WriteProgramInfo("Version", ZV_VERSION_TEXT);
        const int Count = std::min(static_cast<int>(Schedules.size()), kMaxSchedules);
        Ini.WriteInteger(kConfig, "Top", Settings.Top);
        Ini.WriteInteger(kConfig, "Left", Settings.Left);
        Ini.WriteString(kConfig, "JobDir", Settings.JobDir);
        Ini.WriteInteger(kConfig, "Count", Count);
        for (int i = 0; i < Count; ++i) {
          const TSchedTask& S = Schedules[i];
          const std::string Sect = ScheduleSection(i);
          Ini.WriteString(Sect, "Name", S.SName);
          Ini.WriteString(Sect, "Task", S.Task);
          Ini.WriteInteger(Sect, "Cycles", S.Cycles);
          Ini.WriteInteger(Sect, "Steps", S.Steps);
          Ini.WriteInteger(Sect, "FirstDay", S.FirstDay);
          Ini.WriteBool(Sect, "Differential", S.Diff);
          WriteCounters(Ini, Sect, S, S.LastDay);
          Ini.WriteBool(Sect, "Silent", S.Silent);
          // Has to come last: a Steps text "abc" was read as 7 and written as 7 above, and this
          // puts "abc" back over it.
          for (const auto& [Key, Text] : S.UnreadValues) Ini.WriteString(Sect, Key, Text);
        }
      },
      Error);
}

// The section is found by number, not by name, so Index must be the schedule's position in the
// file.
bool WriteScheduleCounters(const std::string& IniName, int Index, const TSchedTask& Sched,
                           int Today, std::string& Error) {
  return Update(
      IniName,
      [&](TUnicodeIniFile& Ini) { WriteCounters(Ini, ScheduleSection(Index), Sched, Today); },
      Error);
}

// A three-way merge by name. Loaded 3, edited 3 and on disk 4 gives 4; had the window set 1, the 1
// would stay.
void KeepSavedCounters(TSchedules& Edited, const TSchedules& Loaded, const TSchedules& OnDisk) {
  for (TSchedTask& S : Edited) {
    const int Before = FindSchedule(Loaded, S.SName);
    const int Now = FindSchedule(OnDisk, S.SName);
    // A new or renamed schedule, or one gone from the file, has no counterpart and keeps its own
    // counters.
    if (Before < 0 || Now < 0) continue;
    const TSchedTask& L = Loaded[Before];
    // The three counters describe one position in the rotation, so a change to one of them keeps
    // all three as edited.
    if (S.NextCyc != L.NextCyc || S.LastFull != L.LastFull || S.LastDay != L.LastDay) continue;
    S.NextCyc = OnDisk[Now].NextCyc;
    S.LastFull = OnDisk[Now].LastFull;
    S.LastDay = OnDisk[Now].LastDay;
  }
}

int FindSchedule(const TSchedules& Schedules, const std::string& Name) {
  for (size_t i = 0; i < Schedules.size(); ++i) {
    if (SameText(Schedules[i].SName, Name)) return static_cast<int>(i);
  }
  return -1;
}

int CheckScheduleInput(const TSchedules& Schedules, int ReplaceIndex, const TSchedTask& Input,
                       std::string& Message) {
  Message.clear();
  if (Trim(Input.SName).empty()) {
    Message = _("Please specify a name for this schedule!");
    return 1;
  }
  const int Same = FindSchedule(Schedules, Input.SName);
  // A schedule being replaced may keep its own name.
  if (Same >= 0 && Same != ReplaceIndex) {
    Message = _("Please select a unique name for this schedule!");
    return 1;
  }
  if (Input.Task.empty() || !FileExists(Input.Task, true) || DirectoryExists(Input.Task, true)) {
    Message = _("Please select a valid backup task!");
    return 2;
  }
  const int Total = Input.Steps * Input.Cycles;
  // 111 cycles of 9 steps make 999 and pass; 100 of 10 make 1000 and are refused.
  if (Input.Steps != 7 && Total >= 1000) {
    Message = SafeFormat(_("The total number of steps exceeds the maximum of %u!"), {999});
    return 4;
  }
  // 693 is 99 weeks of 7 days. Steps is fixed at 7 here, so the result points to the cycles, not
  // the steps.
  if (Input.Steps == 7 && Total > 693) {
    Message = SafeFormat(_("The total number of steps exceeds the maximum of %u!"), {693});
    return 3;
  }
  return 0;
}

// The order must match ScheduleColumnTitles, entry for entry.
std::vector<std::string> ScheduleRowTexts(const TSchedTask& Sched) {
  return {Sched.SName,
          ExtractFileName(Sched.Task),
          Sched.Active ? "A" : " ",
          std::to_string(Sched.Cycles),
          std::to_string(Sched.Steps),
          Sched.FirstDay > 0 ? ShortDayName(Sched.FirstDay) : std::string(),
          Sched.Diff ? _("Diff") : _("Incr")};
}

std::vector<std::string> ScheduleColumnTitles() {
  return {_("Name"), _("Task"), "", _("Cycles"), _("Steps"), _("Start"), _("Type")};
}

void SetActiveSchedules(TSchedules& Schedules, const std::vector<std::string>& ActiveNames) {
  for (TSchedTask& S : Schedules) {
    // Cleared first, so a schedule whose task has been removed loses its mark on the next call.
    // Reading the file leaves every mark off, so this has to follow it.
    S.Active = false;
    for (const std::string& Name : ActiveNames) {
      if (SameText(Name, S.SName)) S.Active = true;
    }
  }
}
