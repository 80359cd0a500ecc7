/*
 * Builds the description of a source entry and tests whether its folder can be read. GetSourceText
 * combines the path from PathPart with the bracketed rules from GetSelectionText, either cut to
 * fit a width or in a long form with placeholders expanded. Separately, CheckDirAvailability runs
 * CheckSourceDir on each entry, which first resolves the path through a TSourceResolver such as
 * ResolveSourceQuietly. The two meet in IsAvailable: the check stores it, and the text shows "not
 * available" instead of the rules while it is false, so the check has to run first for the text to
 * be current.
 */
#include "tasks/backup/SourceTexts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinDevUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/FileSelection.h"

namespace {

// The first Count characters of Text (not bytes: names may be non-ASCII).
std::string LeftChars(const std::string& Text, size_t Count) {
  const std::u32string Chars = Utf8ToCodePoints(Text);
  if (Chars.size() <= Count) return Text;
  return CodePointsToUtf8(std::u32string_view(Chars).substr(0, Count));
}

std::string DaysText(int Days) { return NumberWithNoun(_("day"), _("days"), Days, false); }

std::string DateText(TDateTime Value) { return FormatDateTime(DateFormat, Value); }

std::string TimePart(const TTimePeriod& Period) {
  if (!IsPeriodUsable(Period) && Period.Mode != tmOff) return _("invalid time filter");
  std::string Text;
  switch (Period.Mode) {
    case tmNewer:
      Text = SafeFormat(_("from %s"), {DateText(Period.Dat1)});
      break;
    case tmOlder:
      Text = SafeFormat(_("to %s"), {DateText(Period.Dat2)});
      break;
    case tmSpan:
      Text = SafeFormat(_("from %s to %s"), {DateText(Period.Dat1), DateText(Period.Dat2)});
      break;
    case tmToday:
      Text = SafeFormat(_("today from %s"), {FormatDateTime(TimeFormat, Period.DayTime)});
      break;
    case tmLastDays:
      Text = SafeFormat(_("not older than %s"), {DaysText(Period.Days)});
      break;
    case tmPrevDays:
      Text = SafeFormat(_("older than %s"), {DaysText(Period.Days)});
      break;
    case tmUpdate:
      Text = "U";
      break;
    default:
      // tmAll (and tmOff: no window of the entry's own) tests no time.
      return Text;
  }
  // Reached only by modes that wrote a text; tmAll and tmOff returned above, so no mark stands
  // alone.
  if (Period.TmRef == trCreate) Text += "[C]";
  if (Period.TmRef == trBoth) Text += "[B]";
  return Text;
}

std::string NameFilterText(const TExtensionList& Entry, bool Short) {
  std::string Filter = Entry.FFilter.GetFilter();
  if (Short) {
    // 25 characters plus ".." make 27, so a filter of 26 or 27 characters is shown whole: cutting
    // it would save nothing.
    if (Utf8Length(Filter) > 27) Filter = LeftChars(Filter, 25) + "..";
  } else if (Entry.SubDirMode == sdmFiles) {
    // ".." only where names were cut off, so a short list is not taken for
    // a longer one.
    if (Utf8Length(Filter) > 75) Filter = LeftChars(Filter, 75) + "..";
  }
  if (Entry.FFilter.Regular()) Filter = "R:" + Filter;
  if (Entry.FFilter.Mode() == fmInclude) return SafeFormat(_("only %s"), {Filter});
  return SafeFormat(_("all except %s"), {Filter});
}

void AddAttributeMark(std::string& Text, TAttrMode Mode, char Letter) {
  if (Mode == amInclude) Text += std::string("+") + Letter;
  if (Mode == amExclude) Text += std::string("-") + Letter;
}

std::string AttributeAndSizePart(const TExtensionList& Entry) {
  std::string Marks;
  AddAttributeMark(Marks, Entry.Attributes.Archive, 'a');
  AddAttributeMark(Marks, Entry.Attributes.ReadOnly, 'r');
  AddAttributeMark(Marks, Entry.Attributes.Hidden, 'h');
  AddAttributeMark(Marks, Entry.Attributes.System, 's');
  // The space separates the marks from a size limit; the loop at the end removes it when no limit
  // follows, so +a and -h alone give "[+a-h]".
  std::string Text = Marks.empty() ? std::string() : "[" + Marks + "] ";
  const TSizeLimits& Limits = Entry.SizeLimits;
  switch (Limits.Mode) {
    case szSmaller:
      Text += '<' + SizeToText(true, Limits.MaxSize);
      break;
    case szLarger:
      Text += '>' + SizeToText(true, Limits.MinSize);
      break;
    case szBetween:
      Text += SizeToText(true, Limits.MinSize) + ".." + SizeToText(true, Limits.MaxSize);
      break;
    default:
      break;
  }
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

std::string ModePrefix(const TExtensionList& Entry) {
  if (Entry.SubDirMode == sdmFiles) return " [F]";
  if (Entry.SubDirMode == sdmPortable) return " [P]";
  const size_t Tagged = Entry.SubDirList.size();
  // An include list shows its count even at 0, while an exclude list with nothing tagged gets no
  // mark: three tagged folders read " [+3]" or " [-3]".
  if (Entry.IncludeDirs) return " [+" + std::to_string(Tagged) + "]";
  if (Tagged > 0) return " [-" + std::to_string(Tagged) + "]";
  return std::string();
}

std::string PathPart(const TExtensionList& Entry, bool NoVolCheck) {
  if (NoVolCheck || Entry.VName.empty()) return Entry.VPath;
  std::string Label, Rest;
  if (!SplitVolumePath(Entry.VPath, Label, Rest) && !DirectoryExists(Entry.VPath, true)) {
    // The disk is not at its old mount point: what lies below the folder
    // named like its label (where desktops mount a disk) is on the disk.
    const std::string Marked = "/" + Entry.VName;
    // Searches from the right, so the deepest match wins: with label USB, "/media/u/USB/docs" is
    // tried at "/docs" and then at "/USB", giving ":USB:/docs". The At > 0 test keeps At - 1 from
    // wrapping round.
    for (size_t At = Entry.VPath.size(); At > 0;) {
      At = Entry.VPath.rfind('/', At - 1);
      if (At == std::string::npos) break;
      const size_t End = At + Marked.size();
      // The match must end at a slash or at the end of the path, so "/USB2" does not pass for USB;
      // the length test comes first so that the index stays inside the text.
      if (End > Entry.VPath.size() || (End < Entry.VPath.size() && Entry.VPath[End] != '/') ||
          !SameText(Entry.VPath.substr(At, Marked.size()), Marked))
        continue;
      const std::string Below = Entry.VPath.substr(End);
      return ':' + ReplaceAllText(Entry.VName, ":", "::") + ':' + (Below.empty() ? "/" : Below);
    }
  }
  return SetPathVolumeLabel(Entry.VPath, Entry.VName);
}

std::string CountLine(const TExtensionList& Entry) {
  return "\n   " + IncludedCountText(Entry.ICount, Entry.IBytes);
}

// Shortens Path two characters at a time until it fits beside Selection.
// A selection that alone is too wide cannot be helped: the loop ends when
// nothing is left to shorten.
std::string FitPath(const std::string& Path, const std::string& Selection,
                    const TSourceTextOptions& Options) {
  if (!Options.TextWidth) return Path;
  std::string Shown = Path;
  // Each pass shortens the original Path, not the last result. A path of 10 characters is measured
  // whole first, then cut to 8, 6, 4 and 2 until it is drawn narrower than FitWidth.
  for (int Length = static_cast<int>(Utf8Length(Path)) - 2;
       Length > 0 && Options.TextWidth(Shown + Selection) >= Options.FitWidth; Length -= 2)
    Shown = ShortenPath(Path, Length);
  return Shown;
}

}  // namespace

std::string GetSelectionText(const TExtensionList& Entry, bool Short) {
  const bool NameFilter = Entry.FFilter.Mode() != fmOff;
  const bool TimeFilter = Entry.TmPeriod.Mode != tmAll;
  std::string Text = " [";
  Text += NameFilter || TimeFilter ? TimePart(Entry.TmPeriod) : std::string(_("all"));
  if (NameFilter) {
    // Text starts as the two characters " [", so a longer one already holds a time text that needs
    // a comma before the name filter.
    if (Text.size() > 2) Text += ", ";
    Text += NameFilterText(Entry, Short);
  }
  const std::string Rules = AttributeAndSizePart(Entry);
  if (!Rules.empty()) Text += " " + Rules;
  Text += "]";
  Text = ModePrefix(Entry) + Text;
  if (Entry.InclMode == buInclude) return Text + " [I]";
  if (!Entry.Exclude.Empty()) return Text + " [E]";
  return Text;
}

std::string IncludedCountText(int64_t Files, int64_t Bytes) {
  if (Files < 0 || Bytes < 0) return _("Files not counted yet");
  return CountTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), Files,
                      SizeToText(true, Bytes), true);
}

std::string CheckedCountText(const std::vector<TExtensionList>& Dirs) {
  int64_t Files = 0;
  int64_t Bytes = 0;
  for (const TExtensionList& Entry : Dirs) {
    if (!Entry.Selected) continue;
    // One uncounted entry makes the sum unknown; adding up the others would show too small a
    // total. With nothing selected the result reads "No files".
    if (Entry.ICount < 0 || Entry.IBytes < 0) return IncludedCountText(-1, -1);
    Files += Entry.ICount;
    Bytes += Entry.IBytes;
  }
  return IncludedCountText(Files, Bytes);
}

std::string GetSourceText(const TExtensionList& Entry, const TSourceTextOptions& Options) {
  const bool Fit = Options.FitWidth > 0;
  const std::string Selection =
      Entry.IsAvailable ? GetSelectionText(Entry, Fit)
                        : " (" + std::string(_("not available")) + ")";
  std::string Path = PathPart(Entry, Options.NoVolCheck);
  Path = Fit ? FitPath(Path, Selection, Options) : ExpandPathPlaceholders(Path);
  std::string Text = Path + Selection;
  if (Options.WithCounts) Text += CountLine(Entry);
  return Text;
}

bool IsDirNotFoundError(uint32_t Code) {
  return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND ||
         Code == ERROR_INVALID_DRIVE;
}

uint32_t CheckSourceDir(const TExtensionList& Entry, const TSourceResolver& Resolve,
                        std::string& FullPath) {
  FullPath = Entry.SPath;
  if (Resolve) {
    const int Code = Resolve(Entry, false, FullPath);
    if (Code != 0) return static_cast<uint32_t>(Code);
    // On success an emptied FullPath falls back to the stored path; on failure it stays as the
    // resolver left it.
    if (FullPath.empty()) FullPath = Entry.SPath;
  }
  if (FullPath.empty()) return ERROR_PATH_NOT_FOUND;
  TFsStat St;
  // A folder that is there but cannot be looked at must not read as absent.
  if (const uint32_t Code = FsStat(FullPath, true, St); Code != 0) return Code;
  if (!S_ISDIR(St.Mode)) return ERROR_DIRECTORY;
  uint32_t Code = 0;
  if (IsDirectoryReadableEx(FullPath, Code)) return 0;
  // A failed listing must not return 0, which callers read as available, so a missing code becomes
  // access denied.
  return Code != 0 ? Code : ERROR_ACCESS_DENIED;
}

bool CheckDirAvailability(std::vector<TExtensionList>& Dirs, const TSourceResolver& Resolve,
                          std::vector<uint32_t>* Codes) {
  bool Changed = false;
  if (Codes) Codes->clear();
  for (TExtensionList& Entry : Dirs) {
    std::string FullPath;
    const uint32_t Code = CheckSourceDir(Entry, Resolve, FullPath);
    const bool Available = Code == 0;
    // Only a change between readable and not readable counts: going from one error code to another
    // does not set Changed, so a caller interested in the reason has to compare Codes.
    if (Available != Entry.IsAvailable) Changed = true;
    Entry.IsAvailable = Available;
    if (Codes) Codes->push_back(Code);
  }
  return Changed;
}

std::string SourceFolderNow(const std::string& SPath) {
  std::string Path = SPath;
  std::string Label;
  // Path is a copy because the lookup writes the mounted location into it; results other than 1
  // and 2 return the stored text untouched.
  switch (CheckVolumePresent(Path, Label, false)) {
    case 1:
      return RemovePathDelimiter(Path);
    case 2:
      return std::string();
    default:
      return SPath;
  }
}

int ResolveSourceQuietly(const TExtensionList& Entry, bool /*Interactive*/, std::string& FullPath) {
  std::string Label, Rest;
  if (!Entry.VName.empty() && !SplitVolumePath(Entry.SPath, Label, Rest)) {
    // A folder tied to its disk's label is looked for on that disk, as a
    // run looks for it.
    const std::string Drive = FindDriveByLabel(Entry.VName, 0);
    if (Drive.empty()) return static_cast<int>(ERROR_INVALID_DRIVE);
    FullPath = RemovePathDelimiter(AddPathDelimiter(Drive) +
                                   PathBelowMovedMedium(AddPathDelimiter(Entry.SPath), Drive, Entry.VName));
    return 0;
  }
  FullPath = SourceFolderNow(Entry.SPath);
  // An empty folder for a non-empty SPath means the medium is not mounted. An empty SPath returns
  // 0 and is left to CheckSourceDir, which answers ERROR_PATH_NOT_FOUND for it.
  return FullPath.empty() && !Entry.SPath.empty() ? static_cast<int>(ERROR_INVALID_DRIVE) : 0;
}

std::string SourceVolumeName(const std::string& SPath, int DriveKind) {
  std::string Label;
  if (DriveKind != dkRemovable || !GetVolumeLabel(SPath, Label)) return std::string();
  return Label;
}

// The level runs up twice: 1 MiB rounds 5.12 to 5 and gives 10, while one byte more rounds to 1 on
// the next scale. TypeSizeGaugeLarge tells the two apart, so both must keep the limit 1048576.
int TypeSizeGaugeLevel(int64_t Size) {
  auto Steps = [Size](double Unit) { return static_cast<int>(std::lround(static_cast<double>(Size) / Unit)); };
  int Level = 0;
  if (Size <= 1024)
    Level = 0;
  else if (Size <= 102400)
    Level = Steps(20480);
  else if (Size <= 1048576)
    Level = Steps(204800) + 5;
  else if (Size <= 10485760)
    Level = Steps(2097152);
  else
    Level = Steps(20971520) + 5;
  // Large sizes would leave the scale: 200 MiB gives 10 + 5 and is held at 10.
  return std::min(Level, 10);
}
