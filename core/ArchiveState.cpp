#include "core/ArchiveState.h"

#include <fcntl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "core/PathUtils.h"
#include "platform/FileLocks.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace {

constexpr const char* kHeader = "ZembraArchiveState 1";
constexpr uint32_t kErrorInvalidData = 13;  // the state file is damaged

// Paths may hold any byte but NUL; control characters and "%" are written
// as %XX so every entry stays on one line.
std::string EscapePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char ch : path) {
    if (ch < 0x20 || ch == 0x7F || ch == '%') {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

bool UnescapePath(const std::string& text, std::string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !path.empty();
}

// "<size> <mtime-sec> <mtime-nsec> <inode> <path>"
bool ParseEntry(const std::string& line, std::string& path, TArchiveEntry& e) {
  int64_t size = 0, sec = 0;
  uint32_t nsec = 0;
  uint64_t ino = 0;
  int used = 0;
  if (sscanf(line.c_str(), "%" SCNd64 " %" SCNd64 " %" SCNu32 " %" SCNu64 " %n", &size, &sec,
             &nsec, &ino, &used) != 4 ||
      used <= 0 || size < 0 || nsec > 999999999)
    return false;
  e = {size, sec, nsec, ino};
  return UnescapePath(line.substr(static_cast<size_t>(used)), path);
}

uint32_t ReadWholeFile(const std::string& file, std::string& text) {
  text.clear();
  TFsFd fd;
  if (uint32_t err = FsOpen(file, O_RDONLY, 0, fd)) return err;
  std::vector<char> buf(1 << 16);
  for (;;) {
    int64_t got = 0;
    if (uint32_t err = FsRead(fd.Get(), buf.data(), static_cast<int64_t>(buf.size()), got))
      return err;
    if (got == 0) return 0;
    text.append(buf.data(), static_cast<size_t>(got));
  }
}

// 64-bit FNV-1a: a stable short name for a task path.
uint64_t PathHash(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 0x100000001b3ULL;
  }
  return h;
}

uint32_t MakeDirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    if (uint32_t err = FsMkdir(dir.substr(0, pos), 0700)) return err;
  }
  return 0;
}

}  // namespace

std::string TArchiveState::StateDir() { return XdgStateHome() + "/Zembra6"; }

std::string TArchiveState::StateFileForTask(const std::string& taskFile) {
  // One task file has one state, however its path is spelled ("//", a link
  // to it, a link on the way): the state is the file's, by its real path.
  std::string real;
  if (FsRealPath(taskFile, real) != 0) real = taskFile;
  std::string name = ExtractFileName(real);
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& ch : name) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    if (!plain) ch = '_';
  }
  if (name.size() > 64) name.resize(64);
  char hash[20];
  snprintf(hash, sizeof hash, "%016" PRIx64, PathHash(real));
  return StateDir() + "/archive/" + name + "-" + hash + ".state";
}

uint32_t TArchiveState::ReadEntry(const std::string& path, TArchiveEntry& entry) {
  TFsStat st;
  if (uint32_t err = FsStat(path, true, st)) return err;
  entry = {st.Size, st.Mtime.Sec, st.Mtime.Nsec, st.Ino};
  return 0;
}

TArchiveState::TArchiveState(std::string stateFile) : stateFile_(std::move(stateFile)) {}

uint32_t TArchiveState::ReadStateFile(const std::string& file, TEntries& entries) {
  entries.clear();
  std::string text;
  uint32_t err = ReadWholeFile(file, text);
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return 0;
  if (err) return err;
  // The last line counts the entries: a file cut short is never taken for a
  // complete state with fewer files in it.
  size_t pos = 0;
  bool first = true, ended = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a last line without newline is cut short
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kHeader) break;
      first = false;
      continue;
    }
    unsigned long long count = 0;
    int used = 0;
    if (sscanf(line.c_str(), "end %llu%n", &count, &used) == 1 &&
        static_cast<size_t>(used) == line.size()) {
      ended = count == entries.size() && pos == text.size();
      break;
    }
    std::string path;
    TArchiveEntry e;
    if (!ParseEntry(line, path, e)) break;
    entries[path] = e;
  }
  if (ended) return 0;
  entries.clear();
  return kErrorInvalidData;
}

std::string TArchiveState::Serialize(const TEntries& entries) {
  std::string out = std::string(kHeader) + "\n";
  char buf[96];
  // Sorted, so two states of the same files compare line by line.
  std::vector<const TEntries::value_type*> sorted;
  sorted.reserve(entries.size());
  for (const auto& item : entries) sorted.push_back(&item);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* item : sorted) {
    const auto& [path, e] = *item;
    snprintf(buf, sizeof buf, "%" PRId64 " %" PRId64 " %" PRIu32 " %" PRIu64 " ", e.Size,
             e.MtimeSec, e.MtimeNsec, e.Inode);
    out += buf;
    out += EscapePath(path);
    out += '\n';
  }
  snprintf(buf, sizeof buf, "end %zu\n", entries.size());
  out += buf;
  return out;
}

uint32_t TArchiveState::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
  return ReadStateFile(stateFile_, committed_);
}

bool TArchiveState::IsArchiveSet(const std::string& path, const TArchiveEntry& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = committed_.find(path);
  return it == committed_.end() || !(it->second == entry);
}

bool TArchiveState::IsArchiveSet(const std::string& path) const {
  TArchiveEntry now;
  if (ReadEntry(path, now) != 0) return true;
  return IsArchiveSet(path, now);
}

void TArchiveState::MarkBackedUp(const std::string& path, const TArchiveEntry& seen) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[path] = seen;
}

uint32_t TArchiveState::MarkBackedUp(const std::string& path) {
  TArchiveEntry now;
  if (uint32_t err = ReadEntry(path, now)) return err;
  MarkBackedUp(path, now);
  return 0;
}

size_t TArchiveState::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

uint32_t TArchiveState::Commit(const std::function<bool()>& Stopped) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string dir = ExtractFileDir(stateFile_);
  if (uint32_t err = MakeDirs(dir)) return err;

  // Two runs of one task may end together: the lock orders their commits,
  // and each adds its marks to what the other wrote. A lock held longer
  // than that (a hung run, another program) is given up, not waited for.
  TFsFd lockFd;
  if (uint32_t err = FsOpen(stateFile_ + ".lock", O_RDWR | O_CREAT, 0600, lockFd)) return err;
  if (uint32_t err = FsLockExclusiveWithin(lockFd.Get(), kFsLockWaitMs, Stopped)) return err;

  TEntries merged;
  if (ReadStateFile(stateFile_, merged) != 0) merged = committed_;
  for (const auto& [path, e] : pending_) merged[path] = e;

  const std::string text = Serialize(merged);
  TFsFd fd;
  std::string tempPath;
  const std::string name = ExtractFileName(stateFile_);
  if (uint32_t err = FsCreateTemp(dir, "." + name, 0600, fd, tempPath)) return err;
  int64_t written = 0;
  uint32_t err = FsWriteAll(fd.Get(), text.data(), static_cast<int64_t>(text.size()), written);
  if (err == 0) err = FsSync(fd.Get());
  if (err == 0) err = fd.Close();
  if (err == 0) err = FsRename(tempPath, stateFile_);
  if (err) {
    FsUnlink(tempPath);
    return err;
  }
  // The rename itself must survive a crash, or the old state comes back.
  if (uint32_t syncErr = FsSyncDir(dir)) return syncErr;
  committed_ = std::move(merged);
  pending_.clear();
  return 0;
}
