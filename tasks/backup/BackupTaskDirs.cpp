#include "tasks/backup/BackupTaskDirs.h"

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinDevUtils.h"
#include "tasks/backup/TaskFileValues.h"

namespace {

constexpr int kUserCancelled = 1223;
constexpr int kUserSkipped = 1246;

const char* const kDateFormat = "yyyy-mm-dd";
const char* const kTimeFormat = "hh:nn:ss";

int ClampedInt(const TMemIniFile& Ini, const std::string& Section, const char* Key, int Default,
               int Max) {
  int Value = Ini.ReadInteger(Section, Key, Default);
  return Value < 0 || Value > Max ? Default : Value;
}

// Reads a filter. A text the filter rejects leaves it passing everything,
// which is harmless only while the filter is off: in use, the entry would
// select other files (an exclude filter that passes everything excludes
// every file, and synchronising then deletes every copy), so the text
// becomes a finding instead. The filter is then off, so that a task saved
// from the editor before the text is mended selects every file rather than
// none.
void ReadFilter(const TMemIniFile& Ini, const std::string& Section, const char* RegularKey,
                const char* ModeKey, int DefaultMode, const char* TextKey, const char* Rejected,
                TTextFilter& Filter, bool OffForMatchAll, int DirIndex, TTaskFileResult& Result) {
  Filter.SetRegular(Ini.ReadBool(Section, RegularKey, false));
  auto Mode = static_cast<TFilterMode>(ClampedInt(Ini, Section, ModeKey, DefaultMode, fmExclude));
  std::string Text = Ini.ReadString(Section, TextKey, Filter.GetMatchAll());
  if (Text == "*.*") Text = Filter.GetMatchAll();
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError& E) {
    if (Mode != fmOff)
      TTaskValueCheck(Ini, Section, DirIndex, Result)
          .Add(TextKey, SafeFormat(_(Rejected), {Section, std::string(TextKey), Text,
                                                 std::string(E.what())}));
    Text = Filter.GetMatchAll();
    Mode = fmOff;
  }
  if (OffForMatchAll && !Filter.Regular() && Text == "*") Mode = fmOff;
  Filter.SetMode(Mode);
}

// "08.00": a time of day as a locale that writes times with "." stored it.
// Read as a time before anything else, so it is no day and month.
bool TryReadDottedTime(const std::string& Text, TDateTime& Value) {
  int Parts[3] = {0, 0, 0};
  int Count = 0;
  size_t Pos = 0;
  for (;;) {
    size_t End = Pos;
    while (End < Text.size() && End - Pos < 2 && Text[End] >= '0' && Text[End] <= '9') ++End;
    if (End == Pos || Count == 3) return false;
    Parts[Count++] = std::stoi(Text.substr(Pos, End - Pos));
    if (End == Text.size()) break;
    if (Text[End] != '.') return false;
    Pos = End + 1;
  }
  return Count >= 2 && EncodeDateTime(1899, 12, 30, Parts[0], Parts[1], Parts[2], 0, Value);
}

// Whether the value of Key reads; one that does not (or is missing) leaves
// Value at the entry's default period, so that switching a mode on later
// starts from there and not from day 0, which the editor shows as today.
bool ReadPeriodValue(const TMemIniFile& Ini, const std::string& Section, const char* Key,
                     const char* Default, bool TimeOfDay, TDateTime& Value) {
  const std::string Text = Ini.ReadString(Section, Key, Default);
  TDateTime Read = 0;
  if (!(TimeOfDay && TryReadDottedTime(Text, Read)) && !TryStrToDateTime(Text, Read))
    return false;
  Value = Read;
  return true;
}

void ReadTimePeriod(const TMemIniFile& Ini, const std::string& Section, TExtensionList& Entry) {
  TTimePeriod& Period = Entry.TmPeriod;
  int Mode = Ini.ReadInteger(Section, "TimeMode", 0);
  Period.Mode = Mode < 0 || Mode > tmUpdate ? tmAll : static_cast<TTimeMode>(Mode);
  Period.TmRef = static_cast<TTimeRef>(ClampedInt(Ini, Section, "UseCreationTime", 0, trBoth));
  Period.Days = Ini.ReadInteger(Section, "Days", 1);
  // A date or time that does not read selects all files: more is copied,
  // and a synchronisation deletes nothing that a narrower selection keeps.
  const bool DayTime = ReadPeriodValue(Ini, Section, "DayTime", "06:00", true, Period.DayTime);
  const bool From = ReadPeriodValue(Ini, Section, "DateFrom", "", false, Period.Dat1);
  const bool To = ReadPeriodValue(Ini, Section, "DateTo", "", false, Period.Dat2);
  if (!DayTime || !From || !To) Period.Mode = tmAll;
}

void ReadTypes(const TMemIniFile& Ini, const std::string& Section, const char* Key,
               TExtTypeList& List) {
  if (!Ini.ValueExists(Section, Key)) return;
  for (const std::string& Name : SplitCommaText(Ini.ReadString(Section, Key, ""))) {
    TExtListData Data;
    Data.Index = List.Count();
    List.Add(Name, Data);
  }
}

// A tagged subfolder below the source; anything that could point elsewhere
// (an absolute path, "..") is dropped.
void ReadSubDirs(const TMemIniFile& Ini, const std::string& Section, int DirIndex,
                 TExtensionList& Entry, TTaskFileResult& Result) {
  const TStoredCount Count = ReadSubDirCount(Ini, Section);
  if (Count.Absurd) {
    TTaskFileFinding Finding;
    Finding.DirIndex = DirIndex;
    Finding.Section = Section;
    Finding.Key = "SubCount";
    Finding.Message =
        SafeFormat(_("Section [%s], key \"SubCount\": %d tagged subfolders cannot be right "
                     "(at most %d)."),
                   {Section, Count.Stored, kMaxSubDirCount});
    Result.Findings.push_back(Finding);
  }
  for (int i = 0; i < Count.Usable; ++i) {
    std::string Rel = UnquoteValue(Ini.ReadString(Section, "SubDir" + IntToZeroPadded(3, i), ""));
    if (Rel.empty() || IsAbsolutePath(Rel)) continue;
    bool Escapes = false;
    std::string Rest = Rel;
    while (!Rest.empty() && !Escapes) Escapes = ReadNextItem(Rest, U'/') == "..";
    if (Escapes) continue;
    Entry.SubDirList[AddPathDelimiter(AddPathDelimiter(Entry.SPath) + Rel)] = false;
  }
}

void ReadEntryKeys(const TMemIniFile& Ini, const std::string& Section, int DirIndex,
                   TExtensionList& Entry, TTaskFileResult& Result) {
  ReadFilter(Ini, Section, "Regular", "FilterMode", fmInclude, "Filter",
             N_("Section [%s], key \"%s\": the name filter \"%s\" cannot be applied (%s)."),
             Entry.FFilter, true, DirIndex, Result);
  ReadFilter(Ini, Section, "ExtRegular", "ExtFilterMode", fmOff, "ExtFilter",
             N_("Section [%s], key \"%s\": the type filter \"%s\" cannot be applied (%s)."),
             Entry.EFilter, false, DirIndex, Result);
  ReadTimePeriod(Ini, Section, Entry);
  Entry.SizeLimits.Mode =
      static_cast<TSizeMode>(ClampedInt(Ini, Section, "SizeMode", 0, szBetween));
  if (!ParseStoredSize(Ini.ReadString(Section, "MinSize", ""), Entry.SizeLimits.MinSize))
    Entry.SizeLimits.MinSize = 0;
  if (!ParseStoredSize(Ini.ReadString(Section, "MaxSize", ""), Entry.SizeLimits.MaxSize))
    Entry.SizeLimits.MaxSize = kDefaultMaxSize;
  Entry.Attributes = UnpackAttributes(Ini.ReadInteger(Section, "Attributes", 0));
  Entry.ICount = Ini.ReadInteger(Section, "FileCount", -1);
  const int32_t High = Ini.ReadInteger(Section, "ByteCountH", -1);
  const int32_t Low = Ini.ReadInteger(Section, "ByteCountL", -1);
  Entry.IBytes = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(High)) << 32 |
                                      static_cast<uint32_t>(Low));
  Entry.SyncCount = static_cast<uint32_t>(Ini.ReadInteger(Section, "SyncCount", 0));
  Entry.MountedAt = Ini.ReadString(Section, "MountPoint", "");
  Entry.InclMode = (Ini.ReadInteger(Section, "BackupMode", 1) & 1) != 0 ? buExclude : buInclude;
  ReadTypes(Ini, Section, "Include", Entry.Include);
  ReadTypes(Ini, Section, "Exclude", Entry.Exclude);
  Entry.DirMask = SplitCommaText(Ini.ReadString(Section, "DirFilter", ""));
  Entry.IncludeDirs = Ini.ReadBool(Section, "IncludeDirs", false);
  ReadSubDirs(Ini, Section, DirIndex, Entry, Result);
  CheckEntryValues(Ini, Section, DirIndex, Entry, Result);
  // A missing count (a new entry, or one written without counts) needs a scan.
  Entry.DoUpdate = Entry.ICount < 0 || High < 0;
}

// 0, or the code of a cancelled or skipped volume search.
int ResolveEntry(TExtensionList& Entry, const TTaskReadOptions& Options) {
  if (!Options.CheckSources) {
    Entry.IsAvailable = true;
    return 0;
  }
  std::string FullPath = Entry.SPath;
  int Code = 0;
  if (Options.ResolveSource)
    Code = Options.ResolveSource(Entry, ReportsErrors(Options.Interaction), FullPath);
  if (Code == kUserCancelled || Code == kUserSkipped) return Code;
  if (Code != 0) {
    Entry.IsAvailable = false;
    return 0;
  }
  if (!FullPath.empty()) Entry.SPath = FullPath;
  Entry.IsAvailable = IsDirectoryReadable(Entry.SPath);
  return 0;
}

}  // namespace

std::string DirSectionName(int Number) { return "Dir" + IntToZeroPadded(3, Number); }

std::string UnquoteValue(const std::string& Value) {
  if (Value.size() < 2 || Value.front() != '"' || Value.back() != '"') return Value;
  std::string Text = Value;
  return ReadNextQuotedItem(Text, U'\n', U'"');
}

bool ReadDirSections(const TMemIniFile& Ini, int DirCount, TBackupTaskData& Task,
                     const TTaskReadOptions& Options, TTaskFileResult& Result) {
  // A source folder from the command line takes the place of the first
  // entry; the others are not read.
  const bool Replace = !Options.ReplaceSource.empty();
  const size_t First = Task.Dirs.size();
  bool Stale = false;
  for (int Number = 0; Number < DirCount && !(Replace && Task.Dirs.size() > First); ++Number) {
    const std::string Section = DirSectionName(Number);
    const std::string Source = Ini.ReadString(Section, "Source", "");
    if (Source.empty()) continue;
    const auto Mode =
        static_cast<TSubDirMode>(ClampedInt(Ini, Section, "FileMode", 0, sdmPortable));
    TExtensionList Entry(Options.NewPeriod, Mode);
    Entry.Section = Section;
    Entry.Selected = Ini.ReadBool(Section, "Enabled", true);
    Entry.VPath = Replace ? Options.ReplaceSource : Source;
    Entry.VName = Replace ? std::string() : Ini.ReadString(Section, "Volume", "");
    Entry.SPath = ExpandPathPlaceholders(Entry.VPath);
    // The label belongs to a source on a removable disk: it finds that disk
    // wherever it is mounted next time. A folder of the fixed disk, or below
    // the mount point of another disk fstab names, is the source itself:
    // when it is missing, that is a missing source, never another disk's
    // folder of the same path.
    if (!MayFollowVolumeLabel(Entry.SPath, Entry.VName)) Entry.VName.clear();
    if (ResolveEntry(Entry, Options) != 0) return false;
    const int DirIndex = static_cast<int>(Task.Dirs.size());
    ReadEntryKeys(Ini, Section, DirIndex, Entry, Result);
    // Once one entry lacks its counts, the totals of the task are stale.
    Stale = Stale || Entry.DoUpdate || Replace;
    Entry.DoUpdate = Stale;
    Task.Dirs.push_back(std::move(Entry));
  }
  return true;
}

void WriteDirSection(TMemIniFile& Ini, const std::string& Section, const TExtensionList& Entry) {
  Ini.EraseSection(Section);
  Ini.WriteBool(Section, "Enabled", Entry.Selected);
  Ini.WriteString(Section, "Source", Entry.VPath);
  Ini.WriteString(Section, "Volume", Entry.VName);
  Ini.WriteInteger(Section, "FileMode", Entry.SubDirMode);
  Ini.WriteBool(Section, "Regular", Entry.FFilter.Regular());
  Ini.WriteInteger(Section, "FilterMode", Entry.FFilter.Mode());
  Ini.WriteString(Section, "Filter", Entry.FFilter.GetFilter());
  Ini.WriteBool(Section, "ExtRegular", Entry.EFilter.Regular());
  Ini.WriteInteger(Section, "ExtFilterMode", Entry.EFilter.Mode());
  Ini.WriteString(Section, "ExtFilter", Entry.EFilter.GetFilter());
  const TTimePeriod& Period = Entry.TmPeriod;
  Ini.WriteInteger(Section, "TimeMode", Period.Mode);
  Ini.WriteInteger(Section, "UseCreationTime", Period.TmRef);
  Ini.WriteInteger(Section, "Days", Period.Days);
  Ini.WriteString(Section, "DayTime", FormatDateTime(kTimeFormat, Period.DayTime));
  Ini.WriteString(Section, "DateFrom", FormatDateTime(kDateFormat, Period.Dat1));
  Ini.WriteString(Section, "DateTo", FormatDateTime(kDateFormat, Period.Dat2));
  Ini.WriteInteger(Section, "SizeMode", Entry.SizeLimits.Mode);
  Ini.WriteString(Section, "MinSize", std::to_string(Entry.SizeLimits.MinSize));
  Ini.WriteString(Section, "MaxSize", std::to_string(Entry.SizeLimits.MaxSize));
  Ini.WriteInteger(Section, "Attributes", PackAttributes(Entry.Attributes));
  WriteDirCounters(Ini, Section, Entry);
  Ini.WriteInteger(Section, "BackupMode", Entry.InclMode == buExclude ? 1 : 0);
  if (Entry.InclMode == buInclude) {
    Ini.WriteString(Section, "Include", JoinCommaText(Entry.Include.Names()));
    Ini.DeleteKey(Section, "Exclude");
  } else {
    Ini.WriteString(Section, "Exclude", JoinCommaText(Entry.Exclude.Names()));
    Ini.DeleteKey(Section, "Include");
  }
  Ini.WriteString(Section, "DirFilter", JoinCommaText(Entry.DirMask));
  Ini.WriteBool(Section, "IncludeDirs", Entry.IncludeDirs);
  // Tags of folders that are missing now stay: a folder on a medium that is
  // not mounted at the moment must not come back untagged.
  int Count = 0;
  for (const auto& [Path, ByPattern] : Entry.SubDirList) {
    if (ByPattern) continue;
    const std::string Rel = MakeRelativePath(AddPathDelimiter(Entry.SPath), Path);
    if (Rel.empty() || IsAbsolutePath(Rel)) continue;
    Ini.WriteString(Section, "SubDir" + IntToZeroPadded(3, Count), QuoteIfBlank(Rel));
    ++Count;
  }
  Ini.WriteInteger(Section, "SubCount", Count);
}

void WriteDirCounters(TMemIniFile& Ini, const std::string& Section, const TExtensionList& Entry) {
  const auto Bytes = static_cast<uint64_t>(Entry.IBytes);
  Ini.WriteInteger(Section, "FileCount", Entry.ICount);
  Ini.WriteInteger(Section, "ByteCountH", static_cast<int32_t>(static_cast<uint32_t>(Bytes >> 32)));
  Ini.WriteInteger(Section, "ByteCountL", static_cast<int32_t>(static_cast<uint32_t>(Bytes)));
  Ini.WriteInteger(Section, "SyncCount", static_cast<int32_t>(Entry.SyncCount));
  // Only where there is something to remember: other files stay as they were.
  if (Entry.MountedAt.empty())
    Ini.DeleteKey(Section, "MountPoint");
  else
    Ini.WriteString(Section, "MountPoint", Entry.MountedAt);
}
