#pragma once
// Paths longer than one system call takes (PATH_MAX, 4096 bytes). The file
// calls of the platform layer name an entry by the open folder that holds it
// and its last name: for a path that fits, the current folder and the path
// itself, at no cost; for a longer one, a folder opened part by part
// (each part below PATH_MAX, resolved as the whole path would be) and the
// last name. So depth has no limit, for the walk and the copies alike.
#include <fcntl.h>

#include <cstdint>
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
  int Dir() const { return folder_.IsOpen() ? folder_.Get() : AT_FDCWD; }
  const char* Name() const { return name_.c_str(); }
  bool IsLong() const { return folder_.IsOpen(); }
  // A path of the same entry for the calls that have no form relative to a
  // folder (extended attributes): the path itself when it fits, else the
  // entry through the open folder in /proc.
  std::string Path() const;

private:
  TFsFd folder_;
  std::string name_;
  uint32_t error_ = 0;
};
