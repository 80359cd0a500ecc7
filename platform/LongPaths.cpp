#include "platform/LongPaths.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SysErrors.h"

namespace {

// The longest part opened in one call; well below PATH_MAX.
constexpr size_t kPartBytes = 2048;

struct THeldFolder {
  std::string Path;
  std::shared_ptr<const TFsFd> Folder;
};

// The folders held by TFsAnchor. Most processes never hold one: the count
// spares every file call the lock then.
std::mutex& HeldLock() {
  static std::mutex lock;
  return lock;
}
std::vector<THeldFolder>& HeldFolders() {
  static std::vector<THeldFolder> held;
  return held;
}
std::atomic<int> gHeldCount{0};

// A ".." below a held folder would climb out of it from the descriptor,
// into whatever folder holds it by now.
bool HasDotDot(const std::string& rest) {
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(pos, end - pos, "..") == 0 && end - pos == 2) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

std::shared_ptr<const TFsFd> FsHeldFolder(const std::string& path, std::string& rest,
                                          std::string* heldPath) {
  if (gHeldCount.load(std::memory_order_acquire) == 0 || path.empty() || path[0] != '/')
    return nullptr;
  std::lock_guard<std::mutex> hold(HeldLock());
  const THeldFolder* best = nullptr;
  for (const THeldFolder& held : HeldFolders()) {
    const size_t n = held.Path.size();
    if (path.compare(0, n, held.Path) != 0 || (path.size() > n && path[n] != '/')) continue;
    // Of two holders of one path, the later one counts.
    if (!best || n >= best->Path.size()) best = &held;
  }
  if (!best) return nullptr;
  if (heldPath != nullptr) *heldPath = best->Path;
  size_t from = best->Path.size();
  while (from < path.size() && path[from] == '/') ++from;
  // A "/" at the end stays: it asks for a folder, as it does in a path.
  rest.assign(from < path.size() ? std::string_view(path).substr(from) : std::string_view("."));
  if (HasDotDot(rest)) return nullptr;
  return best->Folder;
}

TFsPathAt::TFsPathAt(const std::string& path) {
  std::string rest;
  anchor_ = FsHeldFolder(path, rest);
  if (anchor_) {
    Split(anchor_->Get(), rest);
    return;
  }
  Split(AT_FDCWD, path);
}

void TFsPathAt::Split(int start, const std::string& path) {
  if (path.size() < PATH_MAX) {
    name_ = path;
    return;
  }
  std::string rest = path;
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  const size_t last = rest.rfind('/');
  // A single name this long exists nowhere.
  if (last == std::string::npos || rest.size() - last - 1 > 255) {
    error_ = SysErrorFromErrno(ENAMETOOLONG);
    return;
  }
  name_ = rest.substr(last + 1);
  const std::string parent = last == 0 ? std::string("/") : rest.substr(0, last);

  int dir = start;
  size_t pos = 0;
  while (pos < parent.size()) {
    size_t end = parent.size();
    if (end - pos > kPartBytes) {
      end = parent.rfind('/', pos + kPartBytes);
      // A part of one name only: names are at most 255 bytes, so a "/" is
      // always found within kPartBytes unless the path is malformed.
      if (end == std::string::npos || end <= pos) {
        error_ = SysErrorFromErrno(ENAMETOOLONG);
        return;
      }
      if (end == 0) end = 1;  // the root itself
    }
    const std::string part = parent.substr(pos, end - pos);
    const int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      error_ = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : SysErrorFromErrno(errno);
      return;
    }
    folder_ = TFsFd(next);
    dir = next;
    pos = end;
    while (pos < parent.size() && parent[pos] == '/') ++pos;
  }
}

std::string TFsPathAt::Path() const {
  if (!IsLong() && !anchor_) return name_;
  char prefix[48];
  snprintf(prefix, sizeof prefix, "/proc/self/fd/%d/", Dir());
  return prefix + name_;
}

TFsAnchor::TFsAnchor(const std::string& path, TFsFd folder) : path_(path) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  if (!folder.IsOpen() || path_.size() < 2 || path_[0] != '/') return;
  held_ = std::make_shared<const TFsFd>(std::move(folder));
  std::lock_guard<std::mutex> hold(HeldLock());
  HeldFolders().push_back({path_, held_});
  gHeldCount.fetch_add(1, std::memory_order_release);
}

TFsAnchor::TFsAnchor(TFsAnchor&& other) noexcept
    : path_(std::move(other.path_)), held_(std::move(other.held_)) {
  other.held_.reset();
}

TFsAnchor& TFsAnchor::operator=(TFsAnchor&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    held_ = std::move(other.held_);
    other.held_.reset();
  }
  return *this;
}

void TFsAnchor::Release() {
  if (!held_) return;
  {
    std::lock_guard<std::mutex> hold(HeldLock());
    std::vector<THeldFolder>& all = HeldFolders();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const THeldFolder& held) { return held.Folder == held_; });
    if (it != all.end()) {
      all.erase(it);
      gHeldCount.fetch_sub(1, std::memory_order_release);
    }
  }
  held_.reset();
}
