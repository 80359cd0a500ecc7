#pragma once
// The counts a backup task file keeps beside what they count: "DirCount"
// of the "Dir<n>" sections, "SubCount" of an entry's "SubDir<n>" keys and
// "Count" of the "Mask<n>" keys of [DirFilter]. Every reader takes them the
// same way, through these functions: a file is only ever read as far as its
// entries go, and a count no task could have marks a damaged file.
#include <string>

class TMemIniFile;

// More than a task can sensibly hold: a count above one of these (or below
// 0) is a damaged file, and the task is invalid.
inline constexpr int kMaxDirCount = 10000;
inline constexpr int kMaxSubDirCount = 100000;
inline constexpr int kMaxDirFilterCount = 10000;

struct TStoredCount {
  int Stored = 0;      // as the file says
  bool Absurd = false;  // below 0 or above the maximum
  // What a reader walks: 0 when absurd, else Stored, but never past one
  // more than the highest numbered entry in the file.
  int Usable = 0;
};

TStoredCount ReadDirCount(const TMemIniFile& TaskFile);
TStoredCount ReadSubDirCount(const TMemIniFile& TaskFile, const std::string& Section);
TStoredCount ReadDirFilterCount(const TMemIniFile& TaskFile);
