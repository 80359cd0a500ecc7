#pragma once
// How a source entry reads in the editor's list, its tool tips and the task
// log, and whether its folder can be read right now.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/ExtensionList.h"

// The rules of an entry in brackets, e.g. " [F] [from 2024-01-01, only
// *.doc [+a-h] <1 MB] [I]". Short is the form of the list (a long name
// filter cut to 25 characters); the long form shows it whole, a file list's
// names up to 75 characters.
std::string GetSelectionText(const TExtensionList& Entry, bool Short);

struct TSourceTextOptions {
  // The task does not tie sources to volume labels.
  bool NoVolCheck = false;
  // Adds a second line with the count of the included files.
  bool WithCounts = false;
  // Fit to the list: above 0 the path is shortened until path and
  // selection together are drawn narrower than this; TextWidth measures a
  // text as the list draws it. 0: the path with its placeholders expanded,
  // as tool tips and logs show it.
  int FitWidth = 0;
  std::function<int(const std::string&)> TextWidth;
};

std::string GetSourceText(const TExtensionList& Entry, const TSourceTextOptions& Options);

// "%u files totaling %s" for included files; a count the task file did not
// hold yet (negative) reads as not counted.
std::string IncludedCountText(int64_t Files, int64_t Bytes);
// The same for the checked entries together: not counted as soon as one of
// them is.
std::string CheckedCountText(const std::vector<TExtensionList>& Dirs);

// ---- Availability ----

// Error codes of a source check: 0, or a system error code. 2, 3 and 15
// (drive not available) say the folder is not there; anything else (5
// access denied, an I/O error) says it is there but cannot be read, which a
// run must report as an error and must never take for an empty source.
bool IsDirNotFoundError(uint32_t Code);

// Checks one entry without asking the user: resolves its path through
// Resolve (empty: the path as it is) and tests that the folder can be
// listed. FullPath receives the path that was tested.
uint32_t CheckSourceDir(const TExtensionList& Entry, const TSourceResolver& Resolve,
                        std::string& FullPath);

// Sets IsAvailable of every entry from CheckSourceDir. Codes (if given)
// receives each entry's code in order. True when any entry's availability
// changed.
bool CheckDirAvailability(std::vector<TExtensionList>& Dirs, const TSourceResolver& Resolve,
                          std::vector<uint32_t>* Codes = nullptr);

// ---- Volume labels of sources ----

// The folder a source path stands for right now, without asking: a path in
// volume form (":LABEL:/rest") on the mounted medium with that label, empty
// while no such medium is mounted; any other path as it is.
std::string SourceFolderNow(const std::string& SPath);
// A TSourceResolver that asks nobody: a path in volume form is looked up
// on the mounted media, any other path is taken as it is.
int ResolveSourceQuietly(const TExtensionList& Entry, bool Interactive, std::string& FullPath);
// The label a new source at SPath is tied to: that of its file system when
// DriveKind (GetPathDriveKind of SPath) is a removable disk, else none, so
// that a backup finds the medium wherever it is mounted next time.
std::string SourceVolumeName(const std::string& SPath, int DriveKind);

// ---- Size gauge of the type views ----

// How full the gauge beside a type's total size is drawn: 0 (up to 1 KiB)
// to 10, in two scales of five steps below and above 1 MiB.
int TypeSizeGaugeLevel(int64_t Size);
// Above 1 MiB the gauge is drawn in the second colour.
inline bool TypeSizeGaugeLarge(int64_t Size) { return Size > 1048576; }
