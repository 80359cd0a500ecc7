#pragma once
// One source entry of a backup task: a source folder (or single files of one
// folder) with every rule that selects files below it, the file-type lists a
// scan builds from it, and the counters of the last scan and the last run.
//
// The entry is a plain value: copying it copies its type lists with their
// counts, its filters and its tagged subfolders, so the editor, the task file
// and the run can each hold their own copy and a rescan can work on one and
// hand it back only when it completed.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "core/TimePeriod.h"
#include "core/ZvSettings.h"

// sdmNormal: a folder with its subfolders; sdmFiles: single files of one
// folder, named by the name filter; sdmPortable: a folder whose subfolders are
// never entered (its own files only).
enum TSubDirMode : std::uint8_t { sdmNormal, sdmFiles, sdmPortable };

// Rule for one file attribute: not looked at, must be set, must be clear.
enum TAttrMode : std::uint8_t { amIgnore, amInclude, amExclude };

struct TAttributes {
  TAttrMode Archive = amIgnore;
  TAttrMode ReadOnly = amIgnore;
  TAttrMode Hidden = amIgnore;
  TAttrMode System = amIgnore;
  friend bool operator==(const TAttributes&, const TAttributes&) = default;
};

// The task file keeps the four rules in one number: two bits each, archive in
// bits 0-1, read-only 2-3, hidden 4-5, system 6-7. A pair holding 3 is no
// rule and reads as amIgnore.
int PackAttributes(const TAttributes& Attributes);
TAttributes UnpackAttributes(int Packed);

inline constexpr int64_t kDefaultMaxSize = 17179869184;  // 16 GiB

struct TSizeLimits {
  TSizeMode Mode = szAll;
  int64_t MinSize = 0;
  int64_t MaxSize = kDefaultMaxSize;
  friend bool operator==(const TSizeLimits&, const TSizeLimits&) = default;
};

// The type of a name without extension, as the type lists show it.
inline constexpr const char* kNoExtType = "<ohne>";

// The type of a file name: its extension without the dot, upper-cased;
// kNoExtType for a name without one.
std::string FileTypeOf(const std::string& FileName);

// Counts of one file type of an entry.
struct TExtListData {
  int Index = 0;          // position in its list when it was added
  int FileCount = 0;      // selected files of this type found by the last scan
  int64_t SizeCount = 0;  // their total size
  void Reset() {
    FileCount = 0;
    SizeCount = 0;
  }
  friend bool operator==(const TExtListData&, const TExtListData&) = default;
};

// A list of file types in the order they were added. Names are unique without
// regard to case; adding a name that is present changes nothing.
class TExtTypeList {
public:
  struct TItem {
    std::string Name;
    TExtListData Data;
    friend bool operator==(const TItem&, const TItem&) = default;
  };

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // -1 when the type is not listed.
  int IndexOf(const std::string& Name) const;
  bool Contains(const std::string& Name) const { return IndexOf(Name) >= 0; }
  // The index of the new item, or of the present one (left unchanged).
  int Add(const std::string& Name, const TExtListData& Data = {});
  void Delete(int Index);
  void Clear() { FItems.clear(); }

  TItem& operator[](int Index) { return FItems[static_cast<size_t>(Index)]; }
  const TItem& operator[](int Index) const { return FItems[static_cast<size_t>(Index)]; }
  std::vector<TItem>::iterator begin() { return FItems.begin(); }
  std::vector<TItem>::iterator end() { return FItems.end(); }
  std::vector<TItem>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TItem>::const_iterator end() const { return FItems.end(); }

  std::vector<std::string> Names() const;
  friend bool operator==(const TExtTypeList&, const TExtTypeList&) = default;

private:
  std::vector<TItem> FItems;
};

// Comma text as the task files store lists: an item holding a comma, a blank
// or a double quote is enclosed in double quotes (inner quotes doubled).
std::string JoinCommaText(const std::vector<std::string>& Items);
// Items separated by commas; quoted items lose their quotes, leading blanks
// of an item are skipped, empty items are dropped.
std::vector<std::string> SplitCommaText(const std::string& Text);

// The period a new source entry starts from: every file by modification
// time, and for a switch to "from date" the last four years up to today
// (day of Now), 06:00, one day.
TTimePeriod NewEntryPeriod(TDateTime Now);
// The same for the local time now.
TTimePeriod NewEntryPeriod();

class TExtensionList {
public:
  // Selected, not available, and every other field as Init sets it.
  TExtensionList(const TTimePeriod& NewPeriod, TSubDirMode ASubDirMode);

  // Every field but Selected, IsAvailable and SubDirMode to its start value;
  // the time period becomes NewPeriod with mode "all files" and 1 day.
  void Init(const TTimePeriod& NewPeriod, TSubDirMode ASubDirMode);
  // Drops both type lists and the counts of the last scan; the saved counts
  // and the synchronisation counts stay. InclMode becomes buExclude.
  void Clear();
  // Keeps the types, zeroes their counts and the counts of the last scan.
  void Reset();
  // Takes over the type rule of AList (InclMode and the names of the list it
  // rules with, counts zeroed, Index = position) and switches the name filter
  // off.
  void CopyFilter(const TExtensionList& AList);

  TExtTypeList Include;  // types to back up (InclMode buInclude)
  TExtTypeList Exclude;  // types not to back up (InclMode buExclude)
  TIncludeMode InclMode = buExclude;
  TSubDirMode SubDirMode = sdmNormal;
  int SCount = 0;  // ICount saved around a run
  int TCount = 0;  // files found by the last scan, selected or not
  int ICount = 0;  // selected files of backed-up types
  int ECount = 0;  // selected files of excluded types
  int64_t SBytes = 0;
  int64_t IBytes = 0;
  int64_t EBytes = 0;
  uint32_t SSyncCount = 0;
  // Destination files the last synchronisation of this entry went through.
  uint32_t SyncCount = 0;
  // The source path as the last backup found it: a mount point. Empty when
  // it was an ordinary folder (or before its first backup).
  std::string MountedAt;
  bool IsAvailable = false;
  bool Selected = true;
  // true: only the tagged subfolders ("Tagged only"); false: all but them.
  bool IncludeDirs = false;
  // The counts are stale: rescan before showing them.
  bool DoUpdate = false;
  std::string VName;                 // volume label of the source drive, removable drives only
  std::string VPath;                 // source path as stored, may hold path placeholders
  std::string SPath;                 // VPath with the placeholders expanded: what is scanned
  TTextFilter EFilter{false, true};  // type filter: builds the type lists
  // Name filter; single file names in sdmFiles. Only an sdmNormal entry's is
  // a file filter (a mask without extension gets ".*").
  TTextFilter FFilter{true, true};
  TTimePeriod TmPeriod;
  TSizeLimits SizeLimits;
  TAttributes Attributes;
  std::vector<std::string> DirMask;  // subfolder masks that tag subfolders
  // Tagged subfolders: full paths ending in "/", each with true when a
  // pattern of DirMask tagged it (made again from the patterns whenever the
  // entry is shown, so never stored) and false when the user did.
  std::map<std::string, bool> SubDirList;
  // The task-file section the entry was read from or last written to
  // ("Dir004"), where a run writes its counters back; empty for a new entry.
  std::string Section;
};

// Adds every name of Source to Dest with zeroed counts and Index = the
// position it was added at.
void CopyExtNames(const TExtTypeList& Source, TExtTypeList& Dest);

// Moves the types at the positions Indices of one list of Entry to the end
// of the other (ToInclude: from Exclude to Include), the highest position
// first; their file and byte counts move between the included and excluded
// totals, and every type's Index stays its position in its list. Positions
// out of range are passed over. The position in the receiving list of the
// type moved last, or -1 when none moved.
int MoveFileTypes(TExtensionList& Entry, std::vector<int> Indices, bool ToInclude);
// Every type of the other list, from the last backwards.
int MoveAllFileTypes(TExtensionList& Entry, bool ToInclude);

// Data of one node of the subfolder tree.
struct TNodeData {
  TNodeData(const std::string& ADir, const std::string& ALinkName, bool ALocked)
      : Directory(ADir), LinkName(ALinkName), Locked(ALocked) {}
  std::string Directory;  // full path of the node
  std::string LinkName;   // target when the folder is a link, else empty
  bool Locked = false;    // the folder cannot be opened
};
