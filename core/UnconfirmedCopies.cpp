#include "core/UnconfirmedCopies.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/ArchiveState.h"
#include "core/PathUtils.h"
#include "platform/FileTrust.h"
#include "platform/SysErrors.h"

namespace {

// The record starts with this, then holds one 64-bit note (little-endian)
// after the other.
constexpr char kMagic[] = "ZembraUnconfirm1";
constexpr size_t kMagicBytes = sizeof kMagic - 1;
// A note no name has: every copy counts as unconfirmed (a record that
// could not be read was replaced by this one).
constexpr uint64_t kEveryCopy = 0;
// Eight million notes: more than any run writes, far less than memory.
constexpr int64_t kMostBytes = kMagicBytes + (int64_t(8) << 23);

std::atomic<uint64_t> NoteSyncCount{0};

void PutNote(std::string& Out, uint64_t Hash) {
  char Bytes[8];
  for (int I = 0; I < 8; ++I) Bytes[I] = static_cast<char>(Hash >> (8 * I));
  Out.append(Bytes, sizeof Bytes);
}

uint64_t GetNote(const char* P) {
  uint64_t Hash = 0;
  for (int I = 7; I >= 0; --I) Hash = (Hash << 8) | static_cast<unsigned char>(P[I]);
  return Hash;
}

uint32_t MakeDirs(const std::string& Dir) {
  for (size_t Pos = 1; Pos <= Dir.size(); ++Pos) {
    if (Pos != Dir.size() && Dir[Pos] != '/') continue;
    if (uint32_t Err = FsMkdir(Dir.substr(0, Pos), 0700)) return Err;
  }
  return 0;
}

bool Trusted(int Fd) {
  TFileTrust Trust;
  return CheckOpenFileTrust(Fd, Trust) == 0 && Trust.Fault == TTrustFault::None;
}

}  // namespace

std::string TUnconfirmedCopies::FileForTask(const std::string& TaskFile, const std::string& Kind) {
  std::string Name = ExtractFileName(TArchiveState::StateFileForTask(TaskFile));
  if (const size_t Dot = Name.rfind('.'); Dot != std::string::npos) Name.resize(Dot);
  return TArchiveState::StateDir() + "/unconfirmed/" + Name + "." + Kind;
}

uint64_t TUnconfirmedCopies::NameHash(std::string_view Name) {
  // 64-bit FNV-1a: stable across versions and machines.
  uint64_t H = 0xcbf29ce484222325ULL;
  for (unsigned char Ch : Name) {
    H ^= Ch;
    H *= 0x100000001b3ULL;
  }
  return H == kEveryCopy ? 1 : H;
}

TUnconfirmedCopies::TUnconfirmedCopies(std::string File) : file_(std::move(File)) {}

uint32_t TUnconfirmedCopies::Load() {
  old_.clear();
  resolved_.clear();
  all_ = false;
  TFsFd Fd;
  uint32_t Err = FsOpenPlainFile(file_, O_RDONLY, 0, Fd);
  if (Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND) return 0;
  TFsStat St;
  if (Err == 0) Err = FsStatFd(Fd.Get(), St);
  if (Err == 0 && !Trusted(Fd.Get())) Err = ERROR_ACCESS_DENIED;
  if (Err == 0 && St.Size > kMostBytes) Err = ERROR_FILE_INVALID;
  std::string Bytes;
  if (Err == 0) {
    Bytes.resize(static_cast<size_t>(St.Size));
    for (int64_t At = 0; Err == 0 && At < St.Size;) {
      int64_t Got = 0;
      Err = FsReadAt(Fd.Get(), Bytes.data() + At, St.Size - At, At, Got);
      if (Err == 0 && Got == 0) Err = ERROR_FILE_INVALID;
      At += Got;
    }
  }
  // A run is killed between making its record and writing its first line:
  // no note of it was durable, so none of its copies took a name.
  if (Err == 0 && Bytes.size() < kMagicBytes) {
    if (std::string_view(kMagic, kMagicBytes).starts_with(Bytes)) return 0;
    Err = ERROR_FILE_INVALID;
  }
  if (Err == 0 && Bytes.compare(0, kMagicBytes, kMagic) != 0) Err = ERROR_FILE_INVALID;
  if (Err != 0) {
    all_ = true;
    return Err;
  }
  // A note cut short by a kill was never durable, so its copy never took
  // its name: what follows the last whole note is dropped.
  for (size_t At = kMagicBytes; At + 8 <= Bytes.size(); At += 8) {
    const uint64_t Note = GetNote(Bytes.data() + At);
    if (Note == kEveryCopy) all_ = true;
    old_.push_back(Note);
  }
  std::sort(old_.begin(), old_.end());
  old_.erase(std::unique(old_.begin(), old_.end()), old_.end());
  resolved_.assign(old_.size(), false);
  return 0;
}

bool TUnconfirmedCopies::Holds(std::string_view Name) const {
  if (all_) return true;
  if (old_.empty()) return false;
  return std::binary_search(old_.begin(), old_.end(), NameHash(Name));
}

bool TUnconfirmedCopies::Noted(std::string_view Name) const {
  return !old_.empty() && std::binary_search(old_.begin(), old_.end(), NameHash(Name));
}

bool TUnconfirmedCopies::Empty() const { return !all_ && old_.empty(); }

uint64_t TUnconfirmedCopies::Note(std::string_view Name) {
  const uint64_t Hash = NameHash(Name);
  std::lock_guard<std::mutex> Lock(mutex_);
  PutNote(pending_, Hash);
  return ++noted_;
}

void TUnconfirmedCopies::Placed(std::string_view Name) {
  const uint64_t Hash = NameHash(Name);
  std::lock_guard<std::mutex> Lock(mutex_);
  if (const auto It = std::lower_bound(old_.begin(), old_.end(), Hash);
      It != old_.end() && *It == Hash)
    resolved_[static_cast<size_t>(It - old_.begin())] = true;
}

uint32_t TUnconfirmedCopies::OpenForAppend() {
  if (fd_.IsOpen()) return 0;
  if (uint32_t Err = MakeDirs(ExtractFileDir(file_))) return Err;
  TFsFd Fd;
  uint32_t Err = FsOpenPlainFile(file_, O_WRONLY | O_APPEND | O_CREAT, 0600, Fd);
  // Another account's file at our name is none of ours, and one that could
  // not be read names nothing: it goes, and a new one of our own takes its
  // place, which keeps every copy counting until a run is confirmed.
  if (Err == 0 && (all_ || !Trusted(Fd.Get()))) {
    Fd.Close();
    FsUnlink(file_);
    Err = FsOpenPlainFile(file_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600, Fd);
  }
  if (Err) return Err;
  TFsStat St;
  if (uint32_t StatErr = FsStatFd(Fd.Get(), St)) return StatErr;
  // The first line a killed run began (see Load) is written whole.
  if (St.Size > 0 && St.Size < static_cast<int64_t>(kMagicBytes)) {
    if (uint32_t CutErr = FsTruncate(Fd.Get(), 0)) return CutErr;
    St.Size = 0;
  }
  if (St.Size == 0) {
    std::string Head(kMagic, kMagicBytes);
    if (all_) PutNote(Head, kEveryCopy);
    int64_t Written = 0;
    if (uint32_t WriteErr = FsWriteAll(Fd.Get(), Head.data(), static_cast<int64_t>(Head.size()),
                                       Written))
      return WriteErr;
    // A new record must still be found after a power loss.
    if (uint32_t SyncErr = FsSync(Fd.Get())) return SyncErr;
    if (uint32_t SyncErr = FsSyncDir(ExtractFileDir(file_))) return SyncErr;
  }
  fd_ = std::move(Fd);
  return 0;
}

uint32_t TUnconfirmedCopies::MakeDurable(uint64_t Ticket) {
  std::lock_guard<std::mutex> Sync(syncMutex_);
  if (durable_ >= Ticket) return 0;
  std::string Batch;
  uint64_t UpTo = 0;
  {
    std::lock_guard<std::mutex> Lock(mutex_);
    Batch.swap(pending_);
    UpTo = noted_;
    if (writeError_) {
      // Written once, the error stands; the notes are dropped, the run
      // says so at its end. Nothing after the failed write is durable.
      return writeError_;
    }
  }
  uint32_t Err = OpenForAppend();
  int64_t Written = 0;
  if (Err == 0 && !Batch.empty())
    Err = FsWriteAll(fd_.Get(), Batch.data(), static_cast<int64_t>(Batch.size()), Written);
  if (Err == 0) {
    NoteSyncCount.fetch_add(1, std::memory_order_relaxed);
    if (fdatasync(fd_.Get()) != 0) Err = SysErrorFromErrno(errno);
  }
  std::lock_guard<std::mutex> Lock(mutex_);
  if (Err == 0) {
    durable_ = UpTo;
    synced_ = UpTo;
  } else {
    // A caller whose note was in this batch asks after it: it hears the
    // error too.
    writeError_ = Err;
  }
  syncedChanged_.notify_all();
  return Err;
}

uint32_t TUnconfirmedCopies::AwaitDurable(uint64_t Ticket, std::chrono::milliseconds Window) {
  {
    std::unique_lock<std::mutex> Lock(mutex_);
    awaiting_.fetch_add(1, std::memory_order_relaxed);
    syncedChanged_.wait_for(Lock, Window, [&] { return synced_ >= Ticket || writeError_ != 0; });
    awaiting_.fetch_sub(1, std::memory_order_relaxed);
    if (writeError_) return writeError_;
    if (synced_ >= Ticket) return 0;
  }
  return MakeDurable(Ticket);
}

uint32_t TUnconfirmedCopies::MakeAllDurable() {
  uint64_t Last = 0;
  {
    std::lock_guard<std::mutex> Lock(mutex_);
    Last = noted_;
  }
  return MakeDurable(Last);
}

uint32_t TUnconfirmedCopies::Confirm() {
  std::lock_guard<std::mutex> Sync(syncMutex_);
  std::lock_guard<std::mutex> Lock(mutex_);
  fd_.Close();
  pending_.clear();
  durable_ = noted_;
  synced_ = noted_;
  syncedChanged_.notify_all();
  std::string Left;
  if (!all_)
    for (size_t I = 0; I < old_.size(); ++I)
      if (!resolved_[I]) PutNote(Left, old_[I]);
  all_ = false;
  const std::string Dir = ExtractFileDir(file_);
  if (Left.empty()) {
    const uint32_t Err = FsUnlink(file_);
    if (Err != 0 && Err != ERROR_FILE_NOT_FOUND && Err != ERROR_PATH_NOT_FOUND) return Err;
    return Err == 0 ? FsSyncDir(Dir) : 0;
  }
  // The notes no run wrote again since stay, in a record of their own put
  // in place in one step.
  if (uint32_t Err = MakeDirs(Dir)) return Err;
  TFsFd Fd;
  std::string Temp;
  std::string Prefix(1, '.');
  Prefix.append(ExtractFileName(file_));
  if (uint32_t Err = FsCreateTemp(Dir, Prefix, 0600, Fd, Temp)) return Err;
  std::string Bytes(kMagic, kMagicBytes);
  Bytes.append(Left);
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Fd.Get(), Bytes.data(), static_cast<int64_t>(Bytes.size()), Written);
  if (Err == 0) Err = FsSync(Fd.Get());
  if (Err == 0) Err = Fd.Close();
  if (Err == 0) Err = FsRename(Temp, file_);
  if (Err != 0) {
    FsUnlink(Temp);
    return Err;
  }
  return FsSyncDir(Dir);
}

uint64_t TUnconfirmedCopies::NoteSyncs() { return NoteSyncCount.load(std::memory_order_relaxed); }

uint32_t TUnconfirmedCopies::WriteError() const {
  std::lock_guard<std::mutex> Lock(mutex_);
  return writeError_;
}
