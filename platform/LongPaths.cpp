#include "platform/LongPaths.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/SysErrors.h"

namespace {

// The longest part opened in one call; well below PATH_MAX.
constexpr size_t kPartBytes = 2048;

}  // namespace

TFsPathAt::TFsPathAt(const std::string& path) {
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

  int dir = AT_FDCWD;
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
  if (!IsLong()) return name_;
  char prefix[48];
  snprintf(prefix, sizeof prefix, "/proc/self/fd/%d/", folder_.Get());
  return prefix + name_;
}
