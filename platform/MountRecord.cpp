#include "platform/MountRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/XdgDirs.h"

namespace {

constexpr std::string_view kHead = "# Zembra mount points\n";
constexpr std::string_view kEnd = "# end\n";
// A record of any real size is far smaller: more is no record.
constexpr int64_t kMaxRecordBytes = 4 << 20;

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

// Lines of absolute paths, each ending in "\n"; false for anything else.
bool ParseLines(std::string_view Text, TMountPoints& Points) {
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    if (End == std::string_view::npos) return false;
    const std::string_view Line = Text.substr(0, End);
    Text.remove_prefix(End + 1);
    if (Line.find('\0') != std::string_view::npos) return false;
    const std::string Path = DecodeMountField(Line);
    if (Path.size() < 2 || Path[0] != '/') return false;
    Points.insert(Path);
  }
  return true;
}

// The whole of a plain file, opened without following a link at its name.
uint32_t ReadPlainFile(const std::string& File, std::string& Text) {
  Text.clear();
  TFsFd Fd;
  if (const uint32_t Err = FsOpen(File, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, Fd)) return Err;
  TFsStat St;
  if (const uint32_t Err = FsStatFd(Fd.Get(), St)) return Err;
  if (S_ISDIR(St.Mode)) return SysErrorFromErrno(EISDIR);
  if (!S_ISREG(St.Mode) || St.Size > kMaxRecordBytes) return SysErrorFromErrno(EINVAL);
  char Buffer[8192];
  for (;;) {
    int64_t Count = 0;
    if (const uint32_t Err = FsRead(Fd.Get(), Buffer, sizeof Buffer, Count)) return Err;
    if (Count <= 0) return 0;
    Text.append(Buffer, static_cast<size_t>(Count));
    if (static_cast<int64_t>(Text.size()) > kMaxRecordBytes) return SysErrorFromErrno(EINVAL);
  }
}

std::string RecordPath(const std::string& Dir) {
  return Dir.empty() || Dir.back() == '/' ? Dir + kMountRecordName : Dir + "/" + kMountRecordName;
}

std::string Resolved(const std::string& Root) {
  std::string Real;
  if (FsRealPath(Root, Real) != 0) return {};
  return Real;
}

// The record in Dir alone: Found false when there is none.
// Neither the file nor its folder is there.
bool IsMissing(uint32_t Err) { return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND; }

uint32_t ReadOwnRecord(const std::string& Dir, TMountPoints& Points, bool& Found) {
  Found = false;
  std::string Text;
  const uint32_t Err = ReadPlainFile(RecordPath(Dir), Text);
  if (IsMissing(Err)) return 0;
  Found = true;
  if (Err != 0) return Err;
  return ParseMountRecord(Text, Points) ? 0 : DamagedMountRecordError();
}

}  // namespace

std::string MountRecordText(const TMountPoints& Points) {
  std::string Text(kHead);
  for (const std::string& Path : Points) Text += EncodeLine(Path) + "\n";
  Text += kEnd;
  return Text;
}

bool ParseMountRecord(std::string_view Text, TMountPoints& Points) {
  if (Text.size() < kHead.size() + kEnd.size() || Text.substr(0, kHead.size()) != kHead ||
      Text.substr(Text.size() - kEnd.size()) != kEnd)
    return false;
  TMountPoints Read;
  if (!ParseLines(Text.substr(kHead.size(), Text.size() - kHead.size() - kEnd.size()), Read))
    return false;
  Points.insert(Read.begin(), Read.end());
  return true;
}

std::string LegacyMountRecordFile() { return XdgStateHome() + "/Zembra6/mount-points"; }

uint32_t DamagedMountRecordError() { return SysErrorFromErrno(EBADMSG); }

TMountRecordRead ReadMountRecord(const std::string& Dir) {
  TMountRecordRead Read;
  Read.File = RecordPath(Dir);
  bool Found = false;
  Read.Error = ReadOwnRecord(Dir, Read.Points, Found);
  // No record of its own yet: what this account's earlier runs recorded
  // still holds, until a run writes the destination's record.
  return Found ? Read : ReadLegacyMountRecord();
}

TMountRecordRead ReadLegacyMountRecord() {
  TMountRecordRead Read;
  Read.Legacy = true;
  Read.File = LegacyMountRecordFile();
  std::string Text;
  const uint32_t Err = ReadPlainFile(Read.File, Text);
  if (IsMissing(Err)) return Read;
  Read.Error = Err;
  // That record had no end mark: what its writer cannot have written, a cut
  // line included, fails.
  if (Err == 0 && !ParseLines(Text, Read.Points)) Read.Error = DamagedMountRecordError();
  return Read;
}

uint32_t AddToMountRecord(const std::string& Dir, const TMountPoints& Points) {
  // Runs of other tasks may write the same destination at the same time:
  // one at a time reads, merges and replaces the record, which is never
  // seen half written.
  TFsFd Folder;
  if (const uint32_t Err = FsOpen(Dir, O_RDONLY | O_DIRECTORY, 0, Folder)) return Err;
  // Some network file systems take no lock on a folder: the write is still
  // whole, only a merge with a run at the same moment could be lost.
  FsLockExclusive(Folder.Get());
  TMountPoints Known;
  bool Found = false;
  if (const uint32_t Err = ReadOwnRecord(Dir, Known, Found)) return Err;
  const size_t Before = Known.size();
  Known.insert(Points.begin(), Points.end());
  if (Found && Known.size() == Before) return 0;
  const std::string Text = MountRecordText(Known);
  TFsFd Out;
  std::string Temp;
  if (const uint32_t Err =
          TempCreateLockedAt(Folder.Get(), "." + std::string(kMountRecordName), O_WRONLY, 0644,
                             Out, Temp))
    return Err;
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Out.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
  if (Err == 0) Err = FsSync(Out.Get());
  TFsFd Holder;
  if (Err == 0) Err = TempKeepLock(Out, Holder);
  if (const uint32_t CloseErr = Out.Close(); Err == 0) Err = CloseErr;
  if (Err == 0) Err = FsRenameAt(Folder.Get(), Temp, kMountRecordName, true);
  if (Err != 0) {
    FsUnlinkAt(Folder.Get(), Temp);
    return Err;
  }
  fsync(Folder.Get());
  return 0;
}

TMountPoints MountPointsBelow(const std::string& Root) {
  const std::string Real = Resolved(Root);
  TMountPoints Found;
  if (Real.empty()) return Found;
  for (const TMountEntry& Mount : ReadMountTable()) {
    if (IsPathBelowRoot(Mount.MountPoint, Real)) Found.insert(Mount.MountPoint);
  }
  return Found;
}

TMountPoints MountPointsToRecord(const TMountRecordRead& Record, const std::string& RealRoot) {
  TMountPoints Add = MountPointsBelow(RealRoot);
  if (!Record.Legacy) {
    for (const std::string& Point : Record.Points) Add.erase(Point);
    return Add;
  }
  for (const std::string& Point : Record.Points)
    if (IsPathBelowRoot(Point, RealRoot)) Add.insert(Point);
  return Add;
}

bool IsPathBelowRoot(const std::string& Path, const std::string& Root) {
  if (Root == "/") return Path.size() > 1 && Path[0] == '/';
  return Path.size() > Root.size() + 1 && Path.compare(0, Root.size(), Root) == 0 &&
         Path[Root.size()] == '/';
}

bool IsLeftMountFolder(const std::string& Folder) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder, Entries) != 0) return false;
  return std::all_of(Entries.begin(), Entries.end(), [](const TDirEntry& E) {
    return E.Name == ".directory" && E.Kind == TDirEntryKind::File;
  });
}

std::vector<std::string> AbsentDisksBelow(const TMountPoints& Points, const std::string& Root) {
  const std::string Real = Resolved(Root);
  std::vector<std::string> Absent;
  if (Real.empty()) return Absent;
  std::vector<std::string> Below;
  for (const std::string& Path : Points) {
    if (IsPathBelowRoot(Path, Real)) Below.push_back(Path);
  }
  if (Below.empty()) return Absent;
  TMountPoints Mounted;
  for (const TMountEntry& Mount : ReadMountTable()) Mounted.insert(Mount.MountPoint);
  for (const std::string& Path : Below) {
    if (Mounted.count(Path) != 0) continue;
    // Unmounting through the desktop removes the folder; a folder that
    // cannot be read holds nothing the run could copy either.
    std::vector<TDirEntry> Entries;
    if (DirReadEntries(Path, Entries) != 0 || IsLeftMountFolder(Path)) Absent.push_back(Path);
  }
  return Absent;
}
