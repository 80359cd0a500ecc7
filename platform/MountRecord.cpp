#include "platform/MountRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/Dirs.h"
#include "platform/FileLocks.h"
#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/XdgDirs.h"

namespace {

constexpr std::string_view kHead = "# Zembra mount points\n";
constexpr std::string_view kEnd = "# end\n";
// A record of any real size is far smaller: more is no record.
constexpr int64_t kMaxRecordBytes = 4 << 20;

// Lines of absolute paths, each ending in "\n"; false for anything else.
bool ParseLines(std::string_view Text, TMountPoints& Points) {
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    if (End == std::string_view::npos) return false;
    const std::string_view Line = Text.substr(0, End);
    Text.remove_prefix(End + 1);
    if (Line.find('\0') != std::string_view::npos) return false;
    const std::string Path = DecodeMountField(Line);
    if (!IsRecordablePath(Path)) return false;
    Points.insert(Path);
  }
  return true;
}

// The whole of the plain file open at Fd.
uint32_t ReadPlainFd(int Fd, std::string& Text) {
  Text.clear();
  TFsStat St;
  if (const uint32_t Err = FsStatFd(Fd, St)) return Err;
  if (S_ISDIR(St.Mode)) return SysErrorFromErrno(EISDIR);
  if (!S_ISREG(St.Mode) || St.Size > kMaxRecordBytes) return SysErrorFromErrno(EINVAL);
  char Buffer[8192];
  for (;;) {
    int64_t Count = 0;
    if (const uint32_t Err = FsRead(Fd, Buffer, sizeof Buffer, Count)) return Err;
    if (Count <= 0) return 0;
    Text.append(Buffer, static_cast<size_t>(Count));
    if (static_cast<int64_t>(Text.size()) > kMaxRecordBytes) return SysErrorFromErrno(EINVAL);
  }
}

std::string RecordPath(const std::string& Dir) {
  return Dir.empty() || Dir.back() == '/' ? Dir + kMountRecordName : Dir + "/" + kMountRecordName;
}

std::string AccountRecordDir() { return XdgStateHome() + "/Zembra6"; }
constexpr const char* kAccountRecordName = "mount-points";

std::string Resolved(const std::string& Root) {
  std::string Real;
  if (FsRealPath(Root, Real) != 0) return {};
  return Real;
}

// Neither the file nor its folder is there.
bool IsMissing(uint32_t Err) { return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND; }

// A whole record; the account's record may still hold the bare lines that
// earlier versions wrote (they had no end mark: a cut line fails).
bool ParseAnyRecord(std::string_view Text, bool Bare, TMountPoints& Points) {
  if (!Bare || Text.substr(0, kHead.size()) == kHead) return ParseMountRecord(Text, Points);
  TMountPoints Read;
  if (!ParseLines(Text, Read)) return false;
  Points.insert(Read.begin(), Read.end());
  return true;
}

// The record File: Found false when there is none; a damaged one is
// DamagedMountRecordError with its Text. One another account wrote or may
// change counts as none and is named in Ignored.
uint32_t ReadRecordFile(const std::string& File, bool Bare, TMountPoints& Points, bool& Found,
                        std::string& Text, std::vector<std::string>& Ignored) {
  Found = false;
  Text.clear();
  TFsFd Fd;
  uint32_t Err = FsOpen(File, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, Fd);
  if (IsMissing(Err)) return 0;
  Found = true;
  if (Err != 0) return Err;
  if (TFileTrust Trust; CheckOpenFileTrust(Fd.Get(), Trust) == 0 && Trust.Fault != TTrustFault::None) {
    Found = false;
    Ignored.push_back(File);
    return 0;
  }
  if ((Err = ReadPlainFd(Fd.Get(), Text)) != 0) return Err;
  return ParseAnyRecord(Text, Bare, Points) ? 0 : DamagedMountRecordError();
}

void NoteFailure(TMountRecordRead& Read, uint32_t Err, const std::string& File) {
  if (Err == 0 || Read.Error != 0) return;
  Read.Error = Err;
  Read.File = File;
}

// Notes what reading the copy File came to.
void NoteCopy(TMountRecordRead& Read, uint32_t Err, bool Found, const std::string& File,
              std::string Text, bool Own, bool Remote) {
  if (Err == DamagedMountRecordError()) {
    Read.Damaged.push_back({File, std::move(Text), Own, Remote});
    return;
  }
  NoteFailure(Read, Err, File);
  if (Err != 0 || !Found) return;
  if (Own)
    Read.WholeOwn = true;
  else
    Read.WholeBeside = true;
}

// Writes Text as the record Name in Folder under a temporary name and
// renames it into place (over the old one when Replace).
uint32_t PutRecord(int Folder, const char* Name, mode_t Mode, const std::string& Text,
                   bool Replace) {
  std::string Prefix(1, '.');
  Prefix += Name;
  TFsFd Out;
  std::string Temp;
  if (const uint32_t Err = TempCreateLockedAt(Folder, Prefix, O_WRONLY, Mode, Out, Temp))
    return Err;
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Out.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
  if (Err == 0) Err = FsSync(Out.Get());
  TFsFd Holder;
  if (Err == 0) Err = TempKeepLock(Out, Holder);
  if (const uint32_t CloseErr = Out.Close(); Err == 0) Err = CloseErr;
  if (Err == 0) Err = FsRenameAt(Folder, Temp, Name, Replace);
  if (Err != 0) {
    FsUnlinkAt(Folder, Temp);
    return Err;
  }
  fsync(Folder);
  return 0;
}

// Takes the lock of the open record Fd, waiting at most a few seconds: in a
// folder shared with other accounts any of them may hold it, and none may
// hold a run up for longer. Stopped ends the wait too.
uint32_t LockRecord(int Fd, const std::function<bool()>& Stopped) {
  return FsLockExclusiveWithin(Fd, 5000, Stopped);
}

// Merges Points into the record Name in folder Dir. Writers take turns by
// the lock of the record file itself (the program's own file, never the
// folder, which anyone may lock); the first record is put in place only
// where none is, so that two first writers merge as well.
// Heal: a damaged record is replaced (by Points alone) instead of kept.
uint32_t MergeIntoRecord(const std::string& Dir, const char* Name, bool Bare, mode_t Mode,
                         const TMountPoints& Points, const std::function<bool()>& Stopped,
                         bool Heal = false) {
  if (!std::all_of(Points.begin(), Points.end(), IsRecordablePath)) return ERROR_INVALID_PARAMETER;
  TFsFd Folder;
  if (const uint32_t Err = FsOpen(Dir, O_RDONLY | O_DIRECTORY, 0, Folder)) return Err;
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TFsFd Record(openat(Folder.Get(), Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!Record.IsOpen()) {
      if (errno != ENOENT) return SysErrorFromErrno(errno);
      const uint32_t Err = PutRecord(Folder.Get(), Name, Mode, MountRecordText(Points), false);
      if (Err == ERROR_FILE_EXISTS || Err == ERROR_ALREADY_EXISTS) continue;
      return Err;
    }
    if (const uint32_t Err = LockRecord(Record.Get(), Stopped)) return Err;
    // Replaced while this run waited: the lock is the new file's to take.
    TFsStat Held, Named;
    if (const uint32_t Err = FsStatFd(Record.Get(), Held)) return Err;
    if (FsStatAt(Folder.Get(), Name, false, Named) != 0 || Held.Dev != Named.Dev ||
        Held.Ino != Named.Ino)
      continue;
    std::string Text;
    if (const uint32_t Err = ReadPlainFd(Record.Get(), Text)) return Err;
    TMountPoints Known;
    if (!ParseAnyRecord(Text, Bare, Known)) {
      if (!Heal) return DamagedMountRecordError();
      return PutRecord(Folder.Get(), Name, Mode, MountRecordText(Points), true);
    }
    if (std::includes(Known.begin(), Known.end(), Points.begin(), Points.end())) return 0;
    Known.insert(Points.begin(), Points.end());
    return PutRecord(Folder.Get(), Name, Mode, MountRecordText(Known), true);
  }
  return ERROR_LOCK_VIOLATION;
}

uint32_t MakeAccountRecordDir() {
  const std::string Dir = AccountRecordDir();
  for (size_t Pos = 1; Pos <= Dir.size(); ++Pos) {
    if (Pos != Dir.size() && Dir[Pos] != '/') continue;
    if (const uint32_t Err = FsMkdir(Dir.substr(0, Pos), 0700)) return Err;
  }
  return 0;
}

// Keeps the text of a damaged copy as a new file of its own in the
// account's state folder, private whatever it held: its path, or empty.
std::string KeepAside(const TDamagedMountRecord& Copy) {
  if (MakeAccountRecordDir() != 0) return {};
  TFsFd Folder;
  if (FsOpen(AccountRecordDir(), O_RDONLY | O_DIRECTORY, 0, Folder) != 0) return {};
  const std::string Stem = std::string(Copy.Own ? kAccountRecordName : "beside-backup") +
                           ".damaged-" + std::to_string(time(nullptr));
  for (int N = 0; N < 100; ++N) {
    const std::string Name = N == 0 ? Stem : Stem + "-" + std::to_string(N);
    const uint32_t Err = PutRecord(Folder.Get(), Name.c_str(), 0600, Copy.Text, false);
    if (Err == 0) return AccountRecordDir() + "/" + Name;
    if (Err != ERROR_FILE_EXISTS && Err != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

std::string FolderOf(const std::string& File) {
  const size_t Slash = File.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? std::string("/") : File.substr(0, Slash);
}

}  // namespace

bool IsRecordablePath(std::string_view Path) {
  return Path.size() >= 2 && Path[0] == '/' && Path.find('\0') == std::string_view::npos;
}

std::string MountRecordText(const TMountPoints& Points) {
  std::string Text(kHead);
  for (const std::string& Path : Points)
    if (IsRecordablePath(Path)) Text += EncodeMountField(Path) + "\n";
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

std::string AccountMountRecordFile() { return AccountRecordDir() + "/" + kAccountRecordName; }

uint32_t DamagedMountRecordError() { return SysErrorFromErrno(EBADMSG); }

TMountRecordRead ReadMountRecord(const std::string& Dir) {
  TMountRecordRead Read;
  ReadBesideMountRecord(Read, Dir);
  ReadAccountMountRecord(Read);
  return Read;
}

void ReadBesideMountRecord(TMountRecordRead& Read, const std::string& Dir) {
  const std::string File = RecordPath(Dir);
  if (Read.File.empty()) Read.File = File;
  bool Found = false;
  std::string Text;
  const uint32_t Err = ReadRecordFile(File, false, Read.Beside, Found, Text, Read.Ignored);
  NoteCopy(Read, Err, Found, File, std::move(Text), false, false);
}

void TakeRemoteMountRecord(TMountRecordRead& Read, std::string_view Text,
                           const std::string& File) {
  const uint32_t Err = ParseMountRecord(Text, Read.Beside) ? 0 : DamagedMountRecordError();
  NoteCopy(Read, Err, true, File, std::string(Text), false, true);
}

void ReadAccountMountRecord(TMountRecordRead& Read) {
  const std::string File = AccountMountRecordFile();
  bool Found = false;
  std::string Text;
  const uint32_t Err = ReadRecordFile(File, true, Read.Own, Found, Text, Read.Ignored);
  NoteCopy(Read, Err, Found, File, std::move(Text), true, false);
  // A damaged copy is one lost while the other copy reads whole; with none
  // whole, what it held is not known anywhere.
  for (const TDamagedMountRecord& Copy : Read.Damaged)
    if (!(Copy.Own ? Read.WholeBeside : Read.WholeOwn))
      NoteFailure(Read, DamagedMountRecordError(), Copy.File);
  Read.Points.insert(Read.Beside.begin(), Read.Beside.end());
  Read.Points.insert(Read.Own.begin(), Read.Own.end());
}

std::vector<THealedMountRecord> HealMountRecords(
    TMountRecordRead& Read, bool Write,
    const std::function<uint32_t(const std::string& File)>& RewriteRemote,
    const std::function<bool()>& Stopped) {
  std::vector<THealedMountRecord> Healed;
  if (Read.Error != 0) return Healed;
  for (const TDamagedMountRecord& Copy : Read.Damaged) {
    THealedMountRecord One{Copy.File, {}, false, Copy.Own, 0};
    if (!Write) {
      Healed.push_back(One);
      continue;
    }
    One.Aside = KeepAside(Copy);
    if (Copy.Own) {
      One.Error = MergeIntoRecord(AccountRecordDir(), kAccountRecordName, true, 0600, Read.Beside,
                                  Stopped, true);
      if (One.Error == 0) Read.Own.insert(Read.Beside.begin(), Read.Beside.end());
    } else if (!Copy.Remote) {
      One.Error =
          MergeIntoRecord(FolderOf(Copy.File), kMountRecordName, false, 0644, {}, Stopped, true);
    } else if (RewriteRemote) {
      One.Error = RewriteRemote(Copy.File);
    } else {
      Healed.push_back(One);
      continue;
    }
    One.Rewritten = One.Error == 0;
    Healed.push_back(One);
  }
  Read.Damaged.clear();
  return Healed;
}

uint32_t AddToMountRecord(const std::string& Dir, const TMountPoints& Points,
                          const std::function<bool()>& Stopped) {
  // Readable to the other accounts that write the same backup.
  return MergeIntoRecord(Dir, kMountRecordName, false, 0644, Points, Stopped);
}

uint32_t AddToAccountMountRecord(const TMountPoints& Points, const std::function<bool()>& Stopped) {
  if (const uint32_t Err = MakeAccountRecordDir()) return Err;
  return MergeIntoRecord(AccountRecordDir(), kAccountRecordName, true, 0600, Points, Stopped);
}

TMountRecordWrite RecordMountPoints(TMountRecordRead& Record, const std::string& RealRoot,
                                    const std::function<uint32_t(const TMountPoints&)>& WriteBeside,
                                    const std::function<bool()>& Stopped) {
  TMountRecordWrite Done;
  const TMountPoints AddOwn = MountPointsToRecord(Record, Record.Own, RealRoot);
  if (!AddOwn.empty()) {
    Done.Own = AddToAccountMountRecord(AddOwn, Stopped);
    if (Done.Own == 0) Record.Own.insert(AddOwn.begin(), AddOwn.end());
  }
  const TMountPoints AddBeside = MountPointsToRecord(Record, Record.Beside, RealRoot);
  if (!AddBeside.empty() && WriteBeside) {
    Done.Beside = WriteBeside(AddBeside);
    if (Done.Beside == 0) Record.Beside.insert(AddBeside.begin(), AddBeside.end());
  }
  Record.Points.insert(AddOwn.begin(), AddOwn.end());
  Record.Points.insert(AddBeside.begin(), AddBeside.end());
  return Done;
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

TMountPoints MountPointsToRecord(const TMountRecordRead& Record, const TMountPoints& Known,
                                 const std::string& RealRoot) {
  TMountPoints Add = MountPointsBelow(RealRoot);
  for (const std::string& Point : Record.Points)
    if (IsPathBelowRoot(Point, RealRoot)) Add.insert(Point);
  for (const std::string& Point : Known) Add.erase(Point);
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
