#include "core/FileScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/DirListing.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr uint32_t kNoMoreFiles = 18;
constexpr uint32_t kInvalidName = 123;

bool IsFolderKind(TDirEntryKind kind) {
  return kind == TDirEntryKind::Dir || kind == TDirEntryKind::LinkToDir;
}

bool IsNotFoundCode(uint32_t err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == kInvalidName;
}

// The folder and the mask of a search pattern.
void SplitPattern(const std::string& pattern, std::string& dir, std::string& mask) {
  const size_t delim = pattern.rfind(kPathDelimiter);
  if (delim == std::string::npos) {
    dir = std::string(1, '.');
    mask = pattern;
    return;
  }
  dir = delim == 0 ? std::string(1, '/') : pattern.substr(0, delim);
  mask = pattern.substr(delim + 1);
}

// A search under way. The matches are found one at a time as they are
// asked for: a folder of a few hundred thousand entries would otherwise
// hold a record of each at once, beside the listing it came from.
struct TFindState {
  TDirHandle OwnFolder;                // FindFirst's own listing
  TFolderNames OwnNames;
  const TDirHandle* Folder = nullptr;  // the listed folder, open
  const TFolderNames* Names = nullptr;
  // The looks taken with the listing (FindFirstListed), or none.
  const std::vector<TFsStat>* Stats = nullptr;
  const std::vector<char>* Looked = nullptr;
  std::string Dir, Mask;
  uint32_t Attr = 0;
  size_t Next = 0;  // the entry of Names to try next
};

void FillSearchRec(const TWin32FindData& data, TSearchRec& rec) {
  rec.Name = data.FileName;
  rec.Size = data.FileSize;
  rec.Attr = data.FileAttributes;
  rec.FindData = data;
}

// lstat of the entry itself, and whether it is a link whose chain ends at a folder.
struct TEntryState {
  uint32_t Error = 0;
  bool IsDir = false;
  bool IsLink = false;
  bool IsLinkToDir = false;
};

TEntryState InspectEntry(const std::string& path) {
  TEntryState state;
  TFsStat own;
  state.Error = FsStat(path, false, own);
  if (state.Error) return state;
  state.IsDir = S_ISDIR(own.Mode);
  state.IsLink = S_ISLNK(own.Mode);
  if (state.IsLink) {
    TFsStat target;
    state.IsLinkToDir = FsStat(path, true, target) == 0 && S_ISDIR(target.Mode);
  }
  return state;
}

bool IsFileEntry(const TEntryState& state) {
  return state.Error == 0 && !state.IsDir && !state.IsLinkToDir;
}

uint32_t ForceDirectoriesCode(const std::string& path) {
  std::string dir = RemovePathDelimiter(path);
  if (DirectoryExists(dir, true)) return 0;
  std::string parent = ParentDirectory(dir);
  if (parent != dir && !parent.empty()) {
    if (uint32_t err = ForceDirectoriesCode(parent)) return err;
  }
  uint32_t err = DirCreate(dir, 0777);
  if (err == 0 || DirectoryExists(dir, true)) return 0;
  return err;
}

// One pattern the way a folder search is asked for files of an extension.
std::string ExtensionMask(const std::string& ext) {
  if (ext.empty() || ext == "*") return "*.*";
  return BuildFileName("", "*", ext);
}

int CountIn(const TDirHandle& dir, bool recursive, const std::string& mask) {
  std::vector<TDirEntry> entries;
  if (DirReadEntries(dir, entries) != 0) return 0;
  int count = 0;
  if (recursive) {
    for (const auto& entry : entries) {
      if (entry.Kind != TDirEntryKind::Dir) continue;
      TDirHandle sub;
      if (DirOpenAt(dir, entry.Name, sub) == 0) count += CountIn(sub, recursive, mask);
    }
  }
  for (const auto& entry : entries) {
    if (!IsFolderKind(entry.Kind) && MatchesFileMask(mask, entry.Name)) ++count;
  }
  return count;
}

// A folder whose owner may not write can hold nothing we could delete; the
// owner (or root) may give the write bit back, as a read-only folder is
// deleted like any other.
void AllowDeletingEntries(const TDirHandle& dir) {
  TFsStat st;
  if (FsStatFd(dir.Get(), st) != 0) return;
  const mode_t needed = S_IWUSR | S_IXUSR;
  if ((st.Mode & needed) == needed) return;
  FsChmodFd(dir.Get(), (st.Mode & 07777) | needed);
}

void CountRemoval(uint32_t err, int& done, TDeleteTreeCounts& counts) {
  if (err == 0) {
    ++done;
  } else {
    ++counts.Failures;
  }
}

// Deletes the contents of dir; true when every file of this folder itself is
// gone, so the folder may be removed.
// Opens the folder name of parent for a deletion: a link or anything but a
// real folder is refused, a missing one is "path not found".
uint32_t OpenPartBelow(const TDirHandle& parent, const std::string& name, TDirHandle& dir) {
  TFsStat st;
  if (uint32_t err = DirStatAt(parent, name, false, st); err != 0)
    return IsNotFoundCode(err) ? ERROR_PATH_NOT_FOUND : err;
  if (!S_ISDIR(st.Mode)) return ERROR_ACCESS_DENIED;
  if (uint32_t err = DirOpenAt(parent, name, dir); err != 0)
    return IsNotFoundCode(err) ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  return 0;
}

bool DeleteContents(const TDirHandle& dir, uint64_t device, TDeleteTreeCounts& counts) {
  AllowDeletingEntries(dir);
  std::vector<TDirEntry> entries;
  if (DirReadEntries(dir, entries) != 0) {
    ++counts.Failures;
    return false;
  }
  for (const auto& entry : entries) {
    if (entry.Kind == TDirEntryKind::LinkToDir) {
      CountRemoval(DirUnlinkAt(dir, entry.Name), counts.Folders, counts);
      continue;
    }
    if (entry.Kind != TDirEntryKind::Dir) continue;
    TFsStat st;
    bool mounted = DirStatAt(dir, entry.Name, false, st) == 0 && st.Dev != device;
    TDirHandle sub;
    if (mounted || DirOpenAt(dir, entry.Name, sub) != 0) {
      // Never entered; removing it fails unless it is an empty plain folder.
      CountRemoval(DirRemoveAt(dir, entry.Name), counts.Folders, counts);
      continue;
    }
    bool filesGone = DeleteContents(sub, device, counts);
    sub = TDirHandle();
    if (filesGone) CountRemoval(DirRemoveAt(dir, entry.Name), counts.Folders, counts);
  }
  bool filesGone = true;
  for (const auto& entry : entries) {
    if (IsFolderKind(entry.Kind)) continue;
    uint32_t err = DirUnlinkAt(dir, entry.Name);
    if (err != 0 && err != ERROR_FILE_NOT_FOUND) filesGone = false;
    CountRemoval(err == ERROR_FILE_NOT_FOUND ? 0 : err, counts.Files, counts);
  }
  return filesGone;
}

bool DeleteMatchingFiles(const std::string& dir, const std::string& mask,
                         const TDateTime* olderThan, int& deleted) {
  TSearchRec rec;
  deleted = 0;
  if (FindFirst(CombinePath(dir, mask), faFilesOnly, rec) != 0) return true;
  do {
    if (olderThan) {
      TDateTime written = 0;
      if (!FileTimeToLocalDateTime(rec.FindData.LastWriteTime, written) || written >= *olderThan) {
        continue;
      }
    }
    if (ForceDeleteFile(CombinePath(dir, rec.Name))) ++deleted;
  } while (FindNext(rec) == 0);
  FindClose(rec);
  return true;
}

}  // namespace

// --- Primitives ---------------------------------------------------------------------

bool FileExists(const std::string& Path, bool FollowLink) {
  TEntryState state = InspectEntry(Path);
  if (state.Error) return false;
  if (state.IsLink && FollowLink) {
    TFsStat target;
    return FsStat(Path, true, target) == 0 && !S_ISDIR(target.Mode);
  }
  return IsFileEntry(state);
}

bool DirectoryExists(const std::string& Path, bool FollowLink) {
  if (Path.empty()) return false;
  TFsStat st;
  uint32_t err = FsStat(Path, FollowLink, st);
  if (err == 0) {
    if (S_ISDIR(st.Mode)) return true;
    return !FollowLink && S_ISLNK(st.Mode) && InspectEntry(Path).IsLinkToDir;
  }
  // Only a refused look means the folder may well be there.
  return err == ERROR_ACCESS_DENIED;
}

bool ForceDirectories(const std::string& Path) {
  if (Path.empty()) {
    throw EExtFileStreamError(_("Unable to create directory"), ERROR_PATH_NOT_FOUND);
  }
  return ForceDirectoriesCode(Path) == 0;
}

bool DeleteFile(const std::string& Path) { return FsUnlink(Path) == 0; }

namespace {

// The entries of dir, read straight into Entries and sorted by name.
uint32_t ReadSortedNames(const TDirHandle& dir, TFolderNames& Entries) {
  Entries.Clear();
  const uint32_t err = DirForEachEntry(dir, [&](TDirEntry&& entry) {
    Entries.Add(entry.Name, IsFolderKind(entry.Kind) ? kListedFolder : 0);
  });
  if (err) {
    Entries.Clear();
    return err;
  }
  Entries.Sort();
  return 0;
}

}  // namespace

uint32_t ListFolderNames(const TDirHandle& Dir, TFolderNames& Entries) {
  return ReadSortedNames(Dir, Entries);
}

uint32_t ListFolderNames(const std::string& Dir, TFolderNames& Entries) {
  Entries.Clear();
  TDirHandle dir;
  uint32_t err = DirOpen(Dir, true, dir);
  if (err == 0) err = ReadSortedNames(dir, Entries);
  return err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
}

namespace {

// The next entry of the search that FindFirst answers with, in the order
// of the listing (sorted by name); false when there is none left.
bool NextMatch(TFindState& state, TWin32FindData& data) {
  const TFolderNames& names = *state.Names;
  while (state.Next < names.size()) {
    const size_t i = state.Next++;
    const TNamedEntry listed = names[i];
    if (IsListedFolder(listed) && !(state.Attr & faDirectory)) continue;
    if (listed.Name[0] == '.' && !(state.Attr & faHidden)) continue;
    std::string name(listed.Name);
    if (!MatchesFileMask(state.Mask, name)) continue;
    // Each entry is looked at in the folder listed, not by its whole path
    // again: one lookup per entry instead of one per level of the path.
    TFsStat own;
    const TFsStat* st = state.Looked && i < state.Looked->size() && i < state.Stats->size() &&
                                (*state.Looked)[i]
                            ? &(*state.Stats)[i]
                            : nullptr;
    if (!st) {
      if (DirStatAt(*state.Folder, name, false, own) != 0) continue;  // gone meanwhile
      st = &own;
    }
    TFsStat target;
    const bool toDir = S_ISLNK(st->Mode) &&
                       DirStatAt(*state.Folder, name, true, target) == 0 &&
                       S_ISDIR(target.Mode);
    FindDataFromStat(CombinePath(state.Dir, name), *st, toDir, data);
    data.FileName = std::move(name);
    return true;
  }
  return false;
}

uint32_t StartSearch(std::shared_ptr<TFindState> state, TSearchRec& Rec) {
  TWin32FindData data;
  if (!NextMatch(*state, data)) return ERROR_FILE_NOT_FOUND;
  FillSearchRec(data, Rec);
  Rec.FindHandle = std::move(state);
  return 0;
}

}  // namespace

uint32_t FindFirst(const std::string& Pattern, uint32_t Attr, TSearchRec& Rec) {
  FindClose(Rec);
  auto state = std::make_shared<TFindState>();
  SplitPattern(Pattern, state->Dir, state->Mask);
  uint32_t err = DirOpen(state->Dir, true, state->OwnFolder);
  if (err == 0) err = ListFolderNames(state->OwnFolder, state->OwnNames);
  if (err) return err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
  state->Folder = &state->OwnFolder;
  state->Names = &state->OwnNames;
  state->Attr = Attr;
  return StartSearch(std::move(state), Rec);
}

uint32_t FindFirstListed(const TDirHandle& Folder, const std::string& Pattern,
                         const TFolderNames& Names, const std::vector<TFsStat>& Stats,
                         const std::vector<char>& Looked, uint32_t Attr, TSearchRec& Rec) {
  FindClose(Rec);
  auto state = std::make_shared<TFindState>();
  SplitPattern(Pattern, state->Dir, state->Mask);
  state->Folder = &Folder;
  state->Names = &Names;
  state->Stats = &Stats;
  state->Looked = &Looked;
  state->Attr = Attr;
  return StartSearch(std::move(state), Rec);
}

uint32_t FindNext(TSearchRec& Rec) {
  auto state = std::static_pointer_cast<TFindState>(Rec.FindHandle);
  TWin32FindData data;
  if (!state || !NextMatch(*state, data)) {
    // The search's folder and listing go with its end.
    Rec.FindHandle.reset();
    return kNoMoreFiles;
  }
  FillSearchRec(data, Rec);
  return 0;
}

void FindClose(TSearchRec& Rec) { Rec.FindHandle.reset(); }

// --- Links ------------------------------------------------------------------------------

bool IsReparsePoint(const std::string& Path) {
  return InspectEntry(RemovePathDelimiter(Path)).IsLink;
}

int GetLinkKind(const std::string& Path) {
  TEntryState state = InspectEntry(RemovePathDelimiter(Path));
  if (state.Error || !state.IsLink) return lkNone;
  return state.IsLinkToDir ? lkJunction : lkSymbolicLink;
}

std::string GetLinkTargetText(const std::string& Path) {
  std::string target;
  if (!GetFinalLinkPath(Path, target)) return {};
  return target;
}

bool GetLinkInfo(const std::string& Path, int32_t Attr, std::string& Target, int& Kind) {
  Target.clear();
  Kind = lkNone;
  if (Attr == -1 || !(static_cast<uint32_t>(Attr) & faReparsePoint)) return false;
  std::string path = RemovePathDelimiter(Path);
  Kind = GetLinkKind(path);
  Target = GetLinkTargetText(path);
  return Kind != lkNone;
}

bool GetLinkTarget(const std::string& Path, int32_t Attr, std::string& Target) {
  int kind = lkNone;
  return GetLinkInfo(Path, Attr, Target, kind);
}

uint32_t CreateJunction(const std::string& Dir, const std::string& Target) {
  std::string dir = RemovePathDelimiter(Dir);
  if (dir.empty()) return ERROR_PATH_NOT_FOUND;
  if (DirectoryExists(dir, true)) {
    if (!IsDirectoryEmpty(dir)) return ERROR_DIR_NOT_EMPTY;
  } else if (uint32_t err = ForceDirectoriesCode(dir)) {
    return err;
  }

  std::string linkText;
  static const std::string kRawPrefix = "\\??\\";
  if (Target.size() >= kRawPrefix.size() && SameText(Target.substr(0, 4), kRawPrefix)) {
    linkText = Target.substr(kRawPrefix.size());  // taken as it stands, existing or not
  } else {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    linkText = Target.empty() ? std::string() : ExpandPath(cwd, Target);
    if (linkText.empty() || !DirectoryExists(linkText, true)) return ERROR_PATH_NOT_FOUND;
  }

  // An existing link to an empty folder is replaced like an empty folder.
  TEntryState state = InspectEntry(dir);
  uint32_t err = state.IsLink ? FsUnlink(dir) : DirRemove(dir);
  if (err) return err;
  err = DirCreateSymlink(linkText, dir);
  if (err && !state.IsLink) DirCreate(dir, 0777);  // leave the empty folder as it was
  return err;
}

// --- Folders --------------------------------------------------------------------------

bool DirExistsNoFollow(const std::string& Path) {
  TEntryState state = InspectEntry(RemovePathDelimiter(Path));
  return state.Error == 0 && (state.IsDir || state.IsLinkToDir);
}

bool IsDirectoryEmpty(const std::string& Dir) {
  bool holds = false;
  return DirHasEntry(Dir, holds) != 0 || !holds;
}

bool HasNoSubDirectories(const std::string& Dir) {
  TDirHandle dir;
  if (DirOpen(Dir, true, dir) != 0) return true;
  bool none = true;
  if (DirForEachEntry(dir, [&none](TDirEntry&& e) { none = none && !IsFolderKind(e.Kind); }) != 0)
    return true;
  return none;
}

bool IsDirectoryReadableEx(const std::string& Dir, uint32_t& Err) {
  if (!DirectoryExists(Dir, true)) {
    Err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  bool holds = false;
  Err = DirHasEntry(Dir, holds);
  return Err == 0;
}

bool IsDirectoryReadable(const std::string& Dir) {
  uint32_t err = 0;
  return IsDirectoryReadableEx(Dir, err);
}

int CountDirectoryFiles(const std::string& Dir, bool Recursive, const std::string& Ext) {
  TDirHandle dir;
  if (DirOpen(Dir, true, dir) != 0) return 0;
  return CountIn(dir, Recursive, ExtensionMask(Ext));
}

bool PathNotFound(const std::string& Path) {
  TFsStat st;
  return IsNotFoundCode(FsStat(Path, false, st));
}

bool FindFileData(const std::string& Path, TWin32FindData& Data) {
  TSearchRec rec;
  if (FindFirst(Path, faAnyFile, rec) != 0) return false;
  FindClose(rec);
  if (rec.Attr & faDirectory) return false;
  Data = rec.FindData;
  return true;
}

// --- Deletion --------------------------------------------------------------------------
// A file's own permission bits never keep it from being deleted here (the
// folder's decide), so read-only files need no change before deletion; and
// leaving their mode alone keeps other hard links to them untouched.

bool ForceDeleteFile(const std::string& FileName) {
  TEntryState state = InspectEntry(FileName);
  if (IsNotFoundCode(state.Error)) return true;
  if (state.Error) return false;
  if (!IsFileEntry(state)) return true;  // a folder, or a link to one, is no file
  uint32_t err = FsUnlink(FileName);
  return err == 0 || err == ERROR_FILE_NOT_FOUND;
}

bool DeleteFileIfExists(const std::string& FileName) { return ForceDeleteFile(FileName); }

int DeleteFilesByMask(const std::string& Dir, const std::string& Mask) {
  int deleted = 0;
  DeleteMatchingFiles(Dir, Mask, nullptr, deleted);
  return deleted;
}

int DeleteOlderFiles(const std::string& Dir, const std::string& Mask, TDateTime DateTime) {
  int deleted = 0;
  DeleteMatchingFiles(Dir, Mask, &DateTime, deleted);
  return deleted;
}

bool DeleteDirectoryTree(const std::string& Dir, bool DeleteRoot) {
  TDeleteTreeCounts counts;
  return DeleteDirectoryTree(Dir, DeleteRoot, counts);
}

uint32_t DeleteDirectoryBelow(const std::string& Base, const std::string& RelPath,
                              TDeleteTreeCounts& Counts) {
  Counts = TDeleteTreeCounts();
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= RelPath.size()) {
    const size_t slash = RelPath.find('/', start);
    const std::string part = RelPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  for (const std::string& part : parts) {
    if (part == "." || part == "..") return ERROR_INVALID_PARAMETER;
  }
  TDirHandle parent;
  if (uint32_t err = DirOpen(Base, true, parent); err != 0) return err;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    TDirHandle sub;
    if (uint32_t err = OpenPartBelow(parent, parts[i], sub); err != 0) return err;
    parent = std::move(sub);
  }
  TDirHandle dir;
  if (uint32_t err = OpenPartBelow(parent, parts.back(), dir); err != 0) return err;
  TFsStat st;
  if (uint32_t err = DirStatAt(dir, ".", false, st); err != 0) return err;
  const bool filesGone = DeleteContents(dir, st.Dev, Counts);
  dir = TDirHandle();
  if (filesGone) CountRemoval(DirRemoveAt(parent, parts.back()), Counts.Folders, Counts);
  return Counts.Failures == 0 ? 0 : ERROR_ACCESS_DENIED;
}

bool DeleteFolderContents(const std::string& Dir, TDeleteTreeCounts& Counts) {
  Counts = TDeleteTreeCounts();
  TDirHandle dir;
  TFsStat st;
  if (DirOpen(RemovePathDelimiter(Dir), true, dir) != 0 || DirStatAt(dir, ".", false, st) != 0) {
    ++Counts.Failures;
    return false;
  }
  DeleteContents(dir, st.Dev, Counts);
  return Counts.Failures == 0;
}

bool DeleteDirectoryTree(const std::string& Dir, bool DeleteRoot, TDeleteTreeCounts& Counts) {
  Counts = TDeleteTreeCounts();
  if (!DirectoryExists(Dir, true) || Dir.empty()) return true;
  std::string root = RemovePathDelimiter(Dir);
  TEntryState state = InspectEntry(root);
  if (IsNotFoundCode(state.Error)) return true;
  if (state.Error) {
    ++Counts.Failures;
    return false;
  }
  if (state.IsLink) {
    if (DeleteRoot) CountRemoval(FsUnlink(root), Counts.Folders, Counts);
    return Counts.Failures == 0;
  }
  TDirHandle dir;
  TFsStat st;
  // The device as DirStatAt reports it, the same way as for the entries below.
  if (DirOpen(root, false, dir) != 0 || DirStatAt(dir, ".", false, st) != 0) {
    ++Counts.Failures;
    return false;
  }
  bool filesGone = DeleteContents(dir, st.Dev, Counts);
  dir = TDirHandle();
  if (filesGone && DeleteRoot) CountRemoval(DirRemove(root), Counts.Folders, Counts);
  return Counts.Failures == 0;
}
