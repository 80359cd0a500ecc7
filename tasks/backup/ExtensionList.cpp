/*
 * Keeps an entry's two file-type lists in step with its totals while types are added, copied from
 * another entry or moved across. Each type carries its own file and byte counts and the entry
 * carries the sums for both lists, so a move has to change both. Clear and Reset prepare an entry
 * for a new count, without or with its listed types. Small converters turn attribute rules into
 * one number and string lists into comma text, and back.
 */
#include "tasks/backup/ExtensionList.h"

#include <algorithm>
#include <cmath>

#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"

int PackAttributes(const TAttributes& Attributes) {
  // With ReadOnly at amInclude (1) and System at amExclude (2) this gives 1 << 2 | 2 << 6 = 132;
  // UnpackAttributes gets them back as (132 >> 2) & 3 = 1 and (132 >> 6) & 3 = 2.
  return static_cast<int>(Attributes.Archive) | static_cast<int>(Attributes.ReadOnly) << 2 |
         static_cast<int>(Attributes.Hidden) << 4 | static_cast<int>(Attributes.System) << 6;
}

static TAttrMode AttrModeAt(int Packed, int Shift) {
  int Mode = (Packed >> Shift) & 3;
  return Mode > amExclude ? amIgnore : static_cast<TAttrMode>(Mode);
}

TAttributes UnpackAttributes(int Packed) {
  TAttributes Result;
  Result.Archive = AttrModeAt(Packed, 0);
  Result.ReadOnly = AttrModeAt(Packed, 2);
  Result.Hidden = AttrModeAt(Packed, 4);
  Result.System = AttrModeAt(Packed, 6);
  return Result;
}

std::string FileTypeOf(const std::string& FileName) {
  std::string Ext = GetFileExtNoDot(FileName);
  if (Ext.empty()) return kNoExtType;
  return AnsiUpperCase(Ext);
}

// ---- TExtTypeList ----

int TExtTypeList::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

int TExtTypeList::Add(const std::string& Name, const TExtListData& Data) {
  int Index = IndexOf(Name);
  if (Index >= 0) return Index;
  FItems.push_back({Name, Data});
  return Count() - 1;
}

void TExtTypeList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Later items move down one place but keep their old Data.Index; a caller that relies on it must
  // renumber, as MoveFileTypes does.
  FItems.erase(FItems.begin() + Index);
}

std::vector<std::string> TExtTypeList::Names() const {
  std::vector<std::string> Result;
  Result.reserve(FItems.size());
  for (const TItem& Item : FItems) Result.push_back(Item.Name);
  return Result;
}

// ---- Comma text ----

std::string JoinCommaText(const std::vector<std::string>& Items) {
  std::string Result;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) Result += ',';
    // An empty item would vanish on reading; quoting keeps its place.
    Result += Items[i].empty() ? std::string("\"\"") : QuoteIfNeeded(Items[i], ", \"");
  }
  return Result;
}

std::vector<std::string> SplitCommaText(const std::string& Text) {
  std::vector<std::string> Result;
  std::string Rest = Text;
  while (!Rest.empty()) {
    std::string Item = ReadNextQuotedItem(Rest, U',', U'"');
    if (!Item.empty()) Result.push_back(Item);
  }
  return Result;
}

// ---- TExtensionList ----

TTimePeriod NewEntryPeriod(TDateTime Now) {
  constexpr int kDefaultSpanDays = 1461;
  // A day counts as 1 and the fraction is the time of day, so floor gives midnight: 45000.75
  // becomes 45000, and Dat1 then 43539.
  const TDateTime Today = std::floor(Now);
  TTimePeriod Period;
  Period.Mode = tmAll;
  Period.TmRef = trModify;
  Period.Days = 1;
  Period.DayTime = 0.25;
  // Both dates are filled although tmAll needs neither: after a switch to a dated mode,
  // IsPeriodUsable would reject a date of 0.
  Period.Dat1 = Today - kDefaultSpanDays;
  Period.Dat2 = Today;
  return Period;
}

TTimePeriod NewEntryPeriod() { return NewEntryPeriod(FileTimeToLocalDateTimeDef(CurrentFileTime())); }

TExtensionList::TExtensionList(const TTimePeriod& NewPeriod, TSubDirMode ASubDirMode)
    : SubDirMode(ASubDirMode) {
  Selected = true;
  IsAvailable = false;
  // Init uses the mode only to set up the name filter and does not store it, hence the initialiser
  // above.
  Init(NewPeriod, ASubDirMode);
}

void TExtensionList::Init(const TTimePeriod& NewPeriod, TSubDirMode ASubDirMode) {
  Include.Clear();
  Exclude.Clear();
  // With buExclude, an empty Exclude list leaves every type backed up.
  InclMode = buExclude;
  SCount = TCount = ICount = ECount = 0;
  SBytes = IBytes = EBytes = 0;
  SSyncCount = SyncCount = 0;
  MountedAt.clear();
  IncludeDirs = false;
  DoUpdate = false;
  VName.clear();
  VPath.clear();
  SPath.clear();
  EFilter = TTextFilter(false, true);
  FFilter = TTextFilter(ASubDirMode == sdmNormal, true);
  TmPeriod = NewPeriod;
  // Only the mode and day count of NewPeriod are overridden; its dates and DayTime carry over.
  TmPeriod.Mode = tmAll;
  TmPeriod.Days = 1;
  SizeLimits = TSizeLimits();
  Attributes = TAttributes();
  DirMask.clear();
  SubDirList.clear();
  Section.clear();
}

void TExtensionList::Clear() {
  InclMode = buExclude;
  Include.Clear();
  Exclude.Clear();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

void TExtensionList::Reset() {
  for (TExtTypeList::TItem& Item : Include) Item.Data.Reset();
  for (TExtTypeList::TItem& Item : Exclude) Item.Data.Reset();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

void TExtensionList::CopyFilter(const TExtensionList& AList) {
  // AList must be another entry, since this empties the lists before the names are read.
  Clear();
  InclMode = AList.InclMode;
  if (InclMode == buExclude)
    CopyExtNames(AList.Exclude, Exclude);
  else
    CopyExtNames(AList.Include, Include);
  FFilter.SetMode(fmOff);
}

void CopyExtNames(const TExtTypeList& Source, TExtTypeList& Dest) {
  for (const TExtTypeList::TItem& Item : Source) {
    TExtListData Data;
    Data.Index = Dest.Count();
    Dest.Add(Item.Name, Data);
  }
}

// ---- Moving types between the two lists ----

int MoveFileTypes(TExtensionList& Entry, std::vector<int> Indices, bool ToInclude) {
  TExtTypeList& From = ToInclude ? Entry.Exclude : Entry.Include;
  TExtTypeList& To = ToInclude ? Entry.Include : Entry.Exclude;
  // Going from the highest position down keeps the lower ones valid after each Delete, and without
  // duplicates no position is deleted twice. For A, B, C, D and {1, 3, 1}, D moves first, then B:
  // From keeps A and C, To gains D and B, and B's new position is returned.
  std::sort(Indices.begin(), Indices.end());
  Indices.erase(std::unique(Indices.begin(), Indices.end()), Indices.end());
  int Last = -1;
  for (auto It = Indices.rbegin(); It != Indices.rend(); ++It) {
    const int Index = *It;
    if (Index < 0 || Index >= From.Count()) continue;
    // A copy, because Delete destroys the original.
    TExtTypeList::TItem Item = From[Index];
    From.Delete(Index);
    for (int i = Index; i < From.Count(); ++i) From[i].Data.Index = i;
    const int Files = Item.Data.FileCount;
    const int64_t Bytes = Item.Data.SizeCount;
    if (ToInclude) {
      Entry.ECount -= Files;
      Entry.EBytes -= Bytes;
      Entry.ICount += Files;
      Entry.IBytes += Bytes;
    } else {
      Entry.ICount -= Files;
      Entry.IBytes -= Bytes;
      Entry.ECount += Files;
      Entry.EBytes += Bytes;
    }
    Item.Data.Index = To.Count();
    Last = To.Add(Item.Name, Item.Data);
  }
  return Last;
}

int MoveAllFileTypes(TExtensionList& Entry, bool ToInclude) {
  const TExtTypeList& From = ToInclude ? Entry.Exclude : Entry.Include;
  std::vector<int> All;
  for (int i = 0; i < From.Count(); ++i) All.push_back(i);
  const int Last = MoveFileTypes(Entry, All, ToInclude);
  // Nothing is left on the other side.
  if (ToInclude) {
    // Set outright, so that a total that differed from the sum of its types leaves no remainder.
    Entry.ECount = 0;
    Entry.EBytes = 0;
  } else {
    Entry.ICount = 0;
    Entry.IBytes = 0;
  }
  return Last;
}
