#include "core/TaskCounts.h"

#include <algorithm>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/StringUtils.h"

namespace {

// The highest n among Names written as Prefix and n with at least three
// digits, as the writers number them ("Dir007", "SubDir1234"); -1 when
// there is none. The prefix's case is ignored, as INI names are.
int HighestNumbered(const std::vector<std::string>& Names, const std::string& Prefix) {
  int Highest = -1;
  for (const std::string& Name : Names) {
    if (Name.size() < Prefix.size() + 3 || Name.size() > Prefix.size() + 9) continue;
    if (!SameText(Name.substr(0, Prefix.size()), Prefix)) continue;
    const std::string Digits = Name.substr(Prefix.size());
    if (Digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const int Number = std::stoi(Digits);
    if (IntToZeroPadded(3, Number) == Digits) Highest = std::max(Highest, Number);
  }
  return Highest;
}

TStoredCount Clamp(int Stored, int Max, int Highest) {
  TStoredCount Count;
  Count.Stored = Stored;
  Count.Absurd = Stored < 0 || Stored > Max;
  Count.Usable = Count.Absurd ? 0 : std::min(Stored, Highest + 1);
  return Count;
}

}  // namespace

TStoredCount ReadDirCount(const TMemIniFile& TaskFile) {
  std::vector<std::string> Sections;
  TaskFile.ReadSections(Sections);
  return Clamp(TaskFile.ReadInteger("Global", "DirCount", 0), kMaxDirCount,
               HighestNumbered(Sections, "Dir"));
}

TStoredCount ReadSubDirCount(const TMemIniFile& TaskFile, const std::string& Section) {
  std::vector<std::string> Keys;
  TaskFile.ReadSection(Section, Keys);
  return Clamp(TaskFile.ReadInteger(Section, "SubCount", 0), kMaxSubDirCount,
               HighestNumbered(Keys, "SubDir"));
}

TStoredCount ReadDirFilterCount(const TMemIniFile& TaskFile) {
  std::vector<std::string> Keys;
  TaskFile.ReadSection("DirFilter", Keys);
  return Clamp(TaskFile.ReadInteger("DirFilter", "Count", 0), kMaxDirFilterCount,
               HighestNumbered(Keys, "Mask"));
}
