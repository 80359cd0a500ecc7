#include "tasks/backup/FileSelection.h"

#include <exception>

#include "core/SettingsLocations.h"
#include "tasks/backup/ExtensionList.h"

namespace {

bool MatchesAttribute(TAttrMode Mode, bool IsSet) {
  if (Mode == amInclude) return IsSet;
  if (Mode == amExclude) return !IsSet;
  return true;
}

// The filter compiles its expression at first use and keeps it; that cache
// is the only thing matching changes, so a const entry may be matched.
bool NameFilterAccepts(const TExtensionList& Entry, const std::string& Name) {
  try {
    return const_cast<TTextFilter&>(Entry.FFilter).MatchesFilter(Name);
  } catch (const std::exception&) {
    // An expression that does not compile must not let every file through.
    return false;
  }
}

}  // namespace

bool IsExtensionSelected(const std::string& Name, const TExtensionList& Entry, std::string& Ext) {
  Ext = FileTypeOf(Name);
  if (Entry.InclMode == buInclude) return Entry.Include.Contains(Ext);
  return !Entry.Exclude.Contains(Ext);
}

bool MatchesAttributes(const TAttributes& Rules, uint32_t Attr) {
  return MatchesAttribute(Rules.Archive, Attr & faArchive) &&
         MatchesAttribute(Rules.ReadOnly, Attr & faReadOnly) &&
         MatchesAttribute(Rules.Hidden, Attr & faHidden) &&
         MatchesAttribute(Rules.System, Attr & faSysFile);
}

bool MatchesSizeLimits(const TSizeLimits& Limits, int64_t Size) {
  switch (Limits.Mode) {
    case szSmaller:
      return Size < Limits.MaxSize;
    case szLarger:
      return Size > Limits.MinSize;
    case szBetween:
      return Limits.MinSize <= Size && Size <= Limits.MaxSize;
    default:
      return true;
  }
}

bool IsPeriodUsable(const TTimePeriod& Period) {
  switch (Period.Mode) {
    case tmNewer:
      return Period.Dat1 != 0;
    case tmSpan:
      return Period.Dat1 != 0 && Period.Dat2 != 0;
    case tmOlder:
      return Period.Dat2 != 0;
    case tmOff:
    case tmError:
    case tmPrompt:
      return false;
    default:
      return true;
  }
}

const TTimePeriod& EffectivePeriod(const TExtensionList& Entry, const TSelectionContext& Context) {
  return Context.CmdTmPeriod.Mode == tmOff ? Entry.TmPeriod : Context.CmdTmPeriod;
}

bool CheckFileSelection(const std::string& Name, const TFileInfo& Info,
                        const TExtensionList& Entry, const TSelectionContext& Context) {
  // The program's own files at a destination that lies inside a source
  // (the record of mount points, only at the backup's base, is left out by
  // the walk).
  if (IsRunMarkerName(Name)) return false;
  if (!NameFilterAccepts(Entry, Name)) return false;
  if (!MatchesAttributes(Entry.Attributes, Info.Attr)) return false;
  if (!MatchesSizeLimits(Entry.SizeLimits, Info.Size)) return false;
  const TTimePeriod& Period = EffectivePeriod(Entry, Context);
  if (!IsPeriodUsable(Period)) return false;
  return IsInTimePeriod(Period, Info.DateTime, Info.CreationTime, Context.Today,
                        Context.LastBackupTime);
}

bool IsLinkNameSelected(const std::string& Name, const TExtensionList& Entry) {
  std::string Ext;
  return !IsRunMarkerName(Name) && IsExtensionSelected(Name, Entry, Ext) &&
         NameFilterAccepts(Entry, Name);
}

bool IsFileSelected(const TFileInfo& Info, const TExtensionList& Entry,
                    const TSelectionContext& Context) {
  return CheckFileSelection(Info.Name, Info, Entry, Context);
}

void ApplyArchiveState(const TArchiveState& State, const std::string& Path, TFileInfo& Info,
                       const TArchiveEntry* Seen) {
  if (Info.Attr & faDirectory) {
    Info.Attr &= ~faArchive;
    return;
  }
  if (Seen ? State.IsArchiveSet(Path, *Seen) : State.IsArchiveSet(Path))
    Info.Attr |= faArchive;
  else
    Info.Attr &= ~faArchive;
}
