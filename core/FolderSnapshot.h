#pragma once
// What one folder holds, listed once. A run that decides on many files of
// one destination folder asks whether a stored copy exists for each of
// them; a stat per candidate (and per form a copy may have been stored in)
// costs more than the decision itself. The folder is listed once (getdents
// on a descriptor opened without following a link as its last component),
// a name the listing does not hold is taken as missing without a system
// call, and a name it holds is looked at relative to the open folder.
//
// The listing is as old as the moment it was taken: its owner notes the
// names it removes, asks only about names it has not created itself since,
// and takes a new listing (or none) when the folder may have changed under
// it (a new medium).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileUtils.h"
#include "core/FolderNames.h"
#include "platform/Dirs.h"

class TFolderSnapshot {
public:
  // MostNameBytes: see kMostNameBytes.
  explicit TFolderSnapshot(size_t MostNameBytes = kMostNameBytes) : FMostNameBytes(MostNameBytes) {}
  // Lists Dir. A folder that does not exist holds nothing; one that cannot
  // be listed (no permission, a link in its place) leaves the snapshot
  // without a listing, and every question about it is answered by a look
  // at the path. With LookAtEntries each entry that is no folder is looked
  // at now (lstat; the first kMostLooked), and GetFileInfo answers from
  // that look: a snapshot taken ahead of its use, off the walk's thread.
  void Take(const std::string& Dir, bool LookAtEntries = false);
  void Clear();
  // Whether the snapshot answers for Path: its folder is the listed one.
  bool Covers(const std::string& Path) const;

  // The entry Path itself, as GetFileInfo (withDirs false) finds it;
  // without LocalTimes its local date-times stay 0.
  bool GetFileInfo(const std::string& Path, TFileInfo& Info, bool LocalTimes = true) const;
  // Whether an entry of that name (or full path) is there.
  bool Exists(const std::string& Path) const;
  // The owner removed the entry Path.
  void Forget(const std::string& Path);
  // Whether the folder was listed (or found missing): the listing answers.
  bool Listed() const { return !FDir.empty(); }
  // Whether the folder was there, a folder and no link, when listed.
  bool Opened() const { return FHandle.IsOpen(); }
  // The entries a snapshot taken with LookAtEntries looks at, the first
  // ones by name: a look kept costs more than a hundred bytes, which a
  // folder of a few hundred thousand entries must not hold all at once.
  // The entries beyond are looked at when asked about.
  static constexpr size_t kMostLooked = 8192;
  // How many entries the listing holds.
  size_t Size() const { return FCount; }
  // The names a snapshot keeps at most, in bytes as a folder's names are
  // packed: a folder whose names take more is answered by looks at its
  // entries. Kept, its names would go to a scratch file (core/FolderNames),
  // written once in runs and once merged: an unchanged rerun of a million
  // files in one folder wrote 84 MB for the destination folder alone, to
  // spare a look per file that the rerun takes all the same.
  static constexpr size_t kMostNameBytes = TFolderNames::kMemoryLimit;
  // The files of the listing with a hidden temporary name, as the listing
  // still holds them, by name: noted while listing, so that a sweep of
  // leftovers need not go through every entry.
  std::vector<std::string> HiddenTempNames() const;

private:
  // The tags of the entries.
  static constexpr uint8_t kFolder = 1;  // a real folder
  static constexpr uint8_t kLooked = 2;  // FStats holds the entry's lstat
  static constexpr uint8_t kGone = 4;    // the owner removed it
  std::string_view Name(const std::string& Path) const {
    return std::string_view(Path).substr(FDir.size());
  }
  // The index of the entry of that name, or npos. The entries are sorted by
  // name, as a walk takes a folder's files: the entry after the last one
  // found is tried first, so a walk finds each without a search.
  size_t Find(std::string_view Entry) const;
  // A look at the entry of that name in the open folder.
  bool LookAt(std::string_view Entry, TFsStat& St) const;
  static constexpr size_t npos = static_cast<size_t>(-1);

  std::string FDir;    // with "/"; empty while nothing is listed
  TDirHandle FHandle;  // not open when the folder does not exist
  // The folder listed but its names not kept (kMostNameBytes): every
  // question is a look at the entry in the open folder.
  bool FByLook = false;
  size_t FMostNameBytes;
  size_t FCount = 0;
  TFolderNames FEntries;
  std::vector<TFsStat> FStats;  // of the first entries, where looked at
  mutable size_t FNext = 0;
  std::vector<std::string> FTempNames;
};
