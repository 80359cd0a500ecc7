#pragma once
// Folder listing and removal on open folder descriptors. Walks that delete
// open each subfolder relative to its parent with O_NOFOLLOW, so a folder
// swapped for a symbolic link between listing and descent is never entered.
// Every call returns 0 or a Windows-numbered system error (SysErrors.h).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

enum class TDirEntryKind {
  File,       // regular file, device, pipe, socket
  Dir,        // a real folder
  LinkToDir,  // symbolic link whose chain ends at a folder
  Link,       // symbolic link to anything else, or dangling
};

struct TDirEntry {
  std::string Name;
  TDirEntryKind Kind = TDirEntryKind::File;
};

// An open folder (O_DIRECTORY descriptor).
class TDirHandle {
public:
  TDirHandle() = default;
  TDirHandle(TDirHandle&&) noexcept = default;
  TDirHandle& operator=(TDirHandle&&) noexcept = default;

  int Get() const { return fd_.Get(); }
  bool IsOpen() const { return fd_.IsOpen(); }

private:
  friend uint32_t DirOpen(const std::string&, bool, TDirHandle&);
  friend uint32_t DirOpenAt(const TDirHandle&, const std::string&, TDirHandle&);
  TFsFd fd_;
};

// Opens a folder by path; without followLink a link as the last component
// fails (the code of ELOOP or ENOTDIR).
uint32_t DirOpen(const std::string& path, bool followLink, TDirHandle& dir);
// Opens the subfolder name of parent, never following a link.
uint32_t DirOpenAt(const TDirHandle& parent, const std::string& name, TDirHandle& dir);

// The folder of the file last asked about, kept open (links followed): the
// files of one folder come one after the other in a walk's order, and each
// is then opened in the open folder instead of by its whole path, which the
// kernel would look up level by level. Null for a path without a folder
// part, or whose folder cannot be opened (the caller goes by the path).
class TRecentFolder {
public:
  std::shared_ptr<const TDirHandle> Of(const std::string& filePath);

private:
  std::string path_;
  std::shared_ptr<const TDirHandle> handle_;
  bool asked_ = false;
};

// Every entry but "." and "..", in the order the file system gives them.
uint32_t DirReadEntries(const TDirHandle& dir, std::vector<TDirEntry>& entries);
// The same by path (links followed).
uint32_t DirReadEntries(const std::string& path, std::vector<TDirEntry>& entries);

// lstat (or stat with followLink) of an entry of an open folder.
uint32_t DirStatAt(const TDirHandle& dir, const std::string& name, bool followLink, TFsStat& st);
// Removes a non-folder entry (a link itself, never its target).
uint32_t DirUnlinkAt(const TDirHandle& dir, const std::string& name);
// Removes an empty subfolder.
uint32_t DirRemoveAt(const TDirHandle& dir, const std::string& name);
// A path of the entry name of dir that leads through the descriptor (its
// entry in /proc), never through the folder's own path, which may have been
// swapped for a link since the folder was opened: for the calls that take
// only a path (attributes, times).
std::string DirEntryPath(const TDirHandle& dir, const std::string& name);

uint32_t DirCreate(const std::string& path, mode_t mode);
uint32_t DirRemove(const std::string& path);
// Renames from to to, failing with 183 when to exists; a file system that
// cannot refuse atomically is asked first whether to exists.
uint32_t DirRenameNoReplace(const std::string& from, const std::string& to);
// Creates a symbolic link at linkPath holding target as its text.
uint32_t DirCreateSymlink(const std::string& target, const std::string& linkPath);
