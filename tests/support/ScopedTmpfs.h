#pragma once
// A small tmpfs for the tests of what happens when a disk runs full.
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace zvtest {

// Mounts a tmpfs of Size ("64k", "1m", as mount takes it) on Path (made
// when missing) for one scope, and unmounts it at the end. Needs root;
// Mounted() is false when mounting is not possible here.
class ScopedTmpfs {
public:
  ScopedTmpfs(const std::string& path, const std::string& size) : path_(path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    mounted_ = Run("mount -t tmpfs -o size=" + size + " tmpfs " + ShellQuote(path)).exitCode == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) Run("umount " + ShellQuote(path_));
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace zvtest
