#pragma once
// Paths longer than one system call takes (PATH_MAX, 4096 bytes). The file
// calls of the platform layer name an entry by the open folder that holds it
// and its last name: for a path that fits, the current folder and the path
// itself, at no cost; for a longer one, a folder opened part by part
// (each part below PATH_MAX, resolved as the whole path would be) and the
// last name. So depth has no limit, for the walk and the copies alike.
//
// A folder held with TFsAnchor stands for its path in every such call of
// the process: a path below it is looked up from the held descriptor, never
// again through the folders above it, which another account may be able to
// rename or replace while a run works there.
#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

class TFsPathAt {
public:
  explicit TFsPathAt(const std::string& path);
  TFsPathAt(const TFsPathAt&) = delete;
  TFsPathAt& operator=(const TFsPathAt&) = delete;

  // 0, or the error of opening a folder on the way (the path is then
  // unusable; Dir() and Name() must not be used).
  uint32_t Error() const { return error_; }
  int Dir() const { return folder_.IsOpen() ? folder_.Get() : anchor_ ? anchor_->Get() : AT_FDCWD; }
  const char* Name() const { return name_.c_str(); }
  bool IsLong() const { return folder_.IsOpen(); }
  // A path of the same entry for the calls that have no form relative to a
  // folder (extended attributes): the path itself when it fits, else the
  // entry through the open folder in /proc.
  std::string Path() const;

private:
  void Split(int start, const std::string& path);

  std::shared_ptr<const TFsFd> anchor_;
  TFsFd folder_;
  std::string name_;
  uint32_t error_ = 0;
};

// Holds an open folder (O_PATH is enough) as what its path names for every
// file call of the process that goes through TFsPathAt, until released. The
// path is absolute and has no "." or ".." in it; where two held folders
// contain a path, the deeper one counts.
// The held folder that contains path (the deepest), path's part below it
// ("." for the folder itself) and, when asked, the held path; null when no
// folder holds path, or when the part below climbs out with "..".
std::shared_ptr<const TFsFd> FsHeldFolder(const std::string& path, std::string& rest,
                                          std::string* heldPath = nullptr);

class TFsAnchor {
public:
  TFsAnchor() = default;
  TFsAnchor(const std::string& path, TFsFd folder);
  ~TFsAnchor() { Release(); }
  TFsAnchor(TFsAnchor&& other) noexcept;
  TFsAnchor& operator=(TFsAnchor&& other) noexcept;
  TFsAnchor(const TFsAnchor&) = delete;
  TFsAnchor& operator=(const TFsAnchor&) = delete;

  bool IsHeld() const { return held_ != nullptr; }
  const std::string& Path() const { return path_; }
  void Release();

private:
  std::string path_;
  std::shared_ptr<const TFsFd> held_;
};
