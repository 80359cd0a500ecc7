#include "platform/MountRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace {

std::string RecordDir() { return XdgStateHome() + "/Zembra6"; }

// As the kernel writes mount fields, so DecodeMountField reads them back.
std::string EncodeLine(const std::string& Path) {
  std::string Out;
  for (const char C : Path) {
    if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\\') {
      const auto Byte = static_cast<unsigned char>(C);
      Out += '\\';
      Out += static_cast<char>('0' + (Byte >> 6));
      Out += static_cast<char>('0' + ((Byte >> 3) & 7));
      Out += static_cast<char>('0' + (Byte & 7));
    } else {
      Out += C;
    }
  }
  return Out;
}

std::string ReadText(int Fd) {
  std::string Text;
  char Buffer[8192];
  for (;;) {
    int64_t Count = 0;
    if (FsRead(Fd, Buffer, sizeof Buffer, Count) != 0 || Count <= 0) break;
    Text.append(Buffer, static_cast<size_t>(Count));
  }
  return Text;
}

std::set<std::string> ParseRecord(const std::string& Text) {
  std::set<std::string> Paths;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Path = DecodeMountField(std::string_view(Text).substr(Start, End - Start));
    Start = End + 1;
    if (!Path.empty() && Path[0] == '/') Paths.insert(Path);
  }
  return Paths;
}

std::set<std::string> ReadRecord() {
  TFsFd Fd;
  if (FsOpen(MountRecordFile(), O_RDONLY, 0, Fd) != 0) return {};
  return ParseRecord(ReadText(Fd.Get()));
}

std::string Resolved(const std::string& Root) {
  std::string Real;
  if (FsRealPath(Root, Real) != 0) return {};
  return Real;
}

bool IsBelow(const std::string& Path, const std::string& Root) {
  if (Root == "/") return Path.size() > 1 && Path[0] == '/';
  return Path.size() > Root.size() + 1 && Path.compare(0, Root.size(), Root) == 0 &&
         Path[Root.size()] == '/';
}

uint32_t MakeRecordDir() {
  const std::string Dir = RecordDir();
  for (size_t Slash = Dir.find('/', 1);; Slash = Dir.find('/', Slash + 1)) {
    const std::string Part = Slash == std::string::npos ? Dir : Dir.substr(0, Slash);
    if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) return SysErrorFromErrno(errno);
    if (Slash == std::string::npos) return 0;
  }
}

}  // namespace

std::string MountRecordFile() { return RecordDir() + "/mount-points"; }

uint32_t RecordMountPointsBelow(const std::string& Root) {
  const std::string Real = Resolved(Root);
  if (Real.empty()) return 0;
  std::set<std::string> Found;
  for (const TMountEntry& Mount : ReadMountTable()) {
    if (IsBelow(Mount.MountPoint, Real)) Found.insert(Mount.MountPoint);
  }
  if (Found.empty()) return 0;
  std::set<std::string> Known = ReadRecord();
  if (std::includes(Known.begin(), Known.end(), Found.begin(), Found.end())) return 0;

  // Runs of the user may add at the same time: one at a time reads, merges
  // and replaces the record, which is never seen half written.
  if (const uint32_t Err = MakeRecordDir()) return Err;
  TFsFd Lock;
  if (const uint32_t Err = FsOpen(MountRecordFile() + ".lock", O_RDWR | O_CREAT, 0600, Lock))
    return Err;
  if (const uint32_t Err = FsLockExclusive(Lock.Get())) return Err;
  Known = ReadRecord();
  Known.insert(Found.begin(), Found.end());
  std::string Text;
  for (const std::string& Path : Known) Text += EncodeLine(Path) + "\n";
  const std::string Temp = MountRecordFile() + ".new";
  TFsFd Out;
  if (const uint32_t Err = FsOpen(Temp, O_WRONLY | O_CREAT | O_TRUNC, 0600, Out)) return Err;
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Out.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
  if (Err == 0 && fsync(Out.Get()) != 0) Err = SysErrorFromErrno(errno);
  if (const uint32_t CloseErr = Out.Close(); Err == 0) Err = CloseErr;
  if (Err == 0) Err = FsRename(Temp, MountRecordFile());
  if (Err != 0) unlink(Temp.c_str());
  return Err;
}

std::vector<std::string> UnmountedRecordedFolders(const std::string& Root) {
  const std::string Real = Resolved(Root);
  if (Real.empty()) return {};
  std::vector<std::string> Below;
  for (const std::string& Path : ReadRecord()) {
    if (IsBelow(Path, Real)) Below.push_back(Path);
  }
  if (Below.empty()) return {};
  std::set<std::string> Mounted;
  for (const TMountEntry& Mount : ReadMountTable()) Mounted.insert(Mount.MountPoint);
  std::vector<std::string> Absent;
  for (const std::string& Path : Below) {
    if (Mounted.count(Path) != 0) continue;
    std::vector<TDirEntry> Entries;
    if (DirReadEntries(Path, Entries) == 0 && Entries.empty()) Absent.push_back(Path);
  }
  return Absent;
}
