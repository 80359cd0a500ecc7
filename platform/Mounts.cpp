/*
 * Turns the kernel's mount table and fstab into lists of entries, finds the entry that holds a
 * path, and gathers label, UUID, disk facts and space for a mount. Text goes one way: it is read
 * whole, cut into lines, split at blanks and its octal escapes undone, and lines of the wrong form
 * are dropped. An entry from that table is then the input for the volume tags and the sysfs facts,
 * which start from its source device or its device numbers. The cached mount table and its read
 * counter are the only state kept between calls; a mutex guards the table, and the counter is
 * atomic.
 */
#include "platform/Mounts.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/LongPaths.h"
#include "platform/SysErrors.h"

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev names its /dev/disk links with "\xHH" for characters a file name
// cannot hold plainly (a blank, "/").
std::string DecodeUdevName(std::string_view Name) {
  std::string out;
  for (size_t i = 0; i < Name.size(); ++i) {
    // The bound makes sure both digits are there: in "\x20" the backslash is at 0 and 0 + 3 < 4
    // holds, giving 2 * 16 + 0 = 32, a blank. A sequence with a bad digit is copied as it stands.
    if (Name[i] == '\\' && i + 3 < Name.size() && Name[i + 1] == 'x') {
      const int hi = HexValue(Name[i + 2]);
      const int lo = HexValue(Name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += Name[i];
  }
  return out;
}

// The fields are views into Line, so the text behind it must outlive them. Runs of blanks give no
// empty field, which is why callers may take the first character of a field unchecked.
std::vector<std::string_view> SplitBlanks(std::string_view Line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && Line[i] == ' ') ++i;
    const size_t start = i;
    while (i < Line.size() && Line[i] != ' ') ++i;
    if (i > start) fields.push_back(Line.substr(start, i - start));
  }
  return fields;
}

// "8:17" gives 8 and 17. Each half needs at least one digit and nothing after the number, which
// the two tests on the end pointer check. On false the outputs may already be changed, so the
// caller must drop them.
bool ParseDeviceNumbers(std::string_view Text, uint32_t& Major, uint32_t& Minor) {
  const size_t colon = Text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string high(Text.substr(0, colon));
  const std::string low(Text.substr(colon + 1));
  char* end = nullptr;
  Major = static_cast<uint32_t>(std::strtoul(high.c_str(), &end, 10));
  if (end == high.c_str() || *end != '\0') return false;
  Minor = static_cast<uint32_t>(std::strtoul(low.c_str(), &end, 10));
  return end != low.c_str() && *end == '\0';
}

bool HoldsPath(std::string_view MountPoint, std::string_view Path) {
  // "/" needs its own case: it ends in the separator itself, so the test below would look for a
  // second "/" after it and refuse "/home".
  if (MountPoint == "/") return true;
  if (Path.size() < MountPoint.size() || Path.compare(0, MountPoint.size(), MountPoint) != 0) {
    return false;
  }
  return Path.size() == MountPoint.size() || Path[MountPoint.size()] == '/';
}

// Reads to the end of the stream and asks for no size, because files under /proc report a size of
// 0. A file that cannot be opened gives the same empty text as an empty one.
std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line break is dropped, so a sysfs value compares directly with "1"; a missing file gives an
// empty line.
std::string ReadFirstLine(const std::string& Path) {
  std::ifstream in(Path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool PathExists(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

std::string RealPathOrEmpty(const std::string& Path) {
  std::string resolved;
  return FsRealPath(Path, resolved) == 0 ? resolved : std::string();
}

// ---- libblkid -------------------------------------------------------------

struct ProbeDeleter {
  void operator()(blkid_probe Probe) const { blkid_free_probe(Probe); }
};
using TProbe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

std::string ProbeValue(blkid_probe Probe, const char* Name) {
  const char* data = nullptr;
  size_t size = 0;
  // A value the probe did not find becomes an empty string, which is how the tags say "none".
  if (blkid_probe_lookup_value(Probe, Name, &data, &size) != 0 || !data) return {};
  // The size counts the terminating zero.
  return std::string(data, strnlen(data, size));
}

// true when the device could be read, even when it holds no file system
// libblkid knows.
bool ProbeDevice(const std::string& Device, TVolumeTags& Tags) {
  TProbe probe(blkid_new_probe_from_filename(Device.c_str()));
  if (!probe) return false;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(),
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  const int rc = blkid_do_safeprobe(probe.get());
  // Negative covers errors and also a device on which libblkid finds several conflicting
  // signatures; the caller then turns to its fall-backs. A result of 1 means nothing was
  // recognised and leaves Tags as they are.
  if (rc < 0) return false;
  if (rc == 0) {
    Tags.Label = ProbeValue(probe.get(), "LABEL");
    Tags.Uuid = ProbeValue(probe.get(), "UUID");
    Tags.Type = ProbeValue(probe.get(), "TYPE");
  }
  return true;
}

// ---- fall-backs for a user who may not read the device --------------------

bool KernelLabel(const std::string& MountPoint, std::string& Label) {
  TFsFd fd;
  if (FsOpen(MountPoint, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, fd) != 0) return false;
  // One byte more than the kernel may fill, so the buffer stays terminated even with a label of
  // full length.
  std::array<char, FSLABEL_MAX + 1> buffer{};
  if (::ioctl(fd.Get(), FS_IOC_GETFSLABEL, buffer.data()) != 0) return false;
  Label.assign(buffer.data(), strnlen(buffer.data(), FSLABEL_MAX));
  return true;
}

// The decoded name of the link in Folder that leads to Device.
bool UdevLinkName(const std::string& Folder, const std::string& Device, std::string& Name) {
  std::vector<TDirEntry> entries;
  if (DirReadEntries(Folder, entries) != 0) return false;
  for (const auto& entry : entries) {
    // Both sides are compared with links resolved, so Device must come in resolved too. A link
    // that leads nowhere resolves to an empty string and matches no device.
    if (RealPathOrEmpty(Folder + "/" + entry.Name) == Device) {
      Name = DecodeUdevName(entry.Name);
      return true;
    }
  }
  return false;
}

// ---- sysfs ----------------------------------------------------------------

void AddDiskFacts(const std::string& DevicePath, int Depth, TBlockDeviceInfo& Info) {
  // An empty path is a link that did not resolve: it adds nothing, and at depth 0 it leaves Found
  // false. The depth limit ends the recursion through stacked mapped devices.
  if (DevicePath.empty() || Depth > 8) return;
  // Flags are only ever set here, never cleared, so one removable or USB disk below a mapped
  // device marks the whole volume.
  Info.Found = true;
  std::string disk = DevicePath;
  // A partition's folder lies inside its disk's: ".../block/sdb/sdb1" holds "partition" and is cut
  // to ".../block/sdb", where "removable" is found.
  if (PathExists(DevicePath + "/partition")) disk = DevicePath.substr(0, DevicePath.rfind('/'));
  if (ReadFirstLine(disk + "/removable") == "1") Info.Removable = true;
  if (disk.find("/usb") != std::string::npos) Info.Usb = true;

  // A mapped device (encryption, LVM, RAID) lives on the disks below it.
  std::vector<TDirEntry> slaves;
  if (DirReadEntries(DevicePath + "/slaves", slaves) != 0) return;
  for (const auto& slave : slaves) {
    AddDiskFacts(RealPathOrEmpty(DevicePath + "/slaves/" + slave.Name), Depth + 1, Info);
  }
}

}  // namespace

std::string EncodeMountField(std::string_view Text) {
  std::string Out;
  for (const char C : Text) {
    // The backslash must be escaped as well, or a name that really contains "\040" would come back
    // with a blank. A blank (32) becomes 0, 4, 0, thus "\040"; a backslash (92) becomes "\134".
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

std::string DecodeMountField(std::string_view Field) {
  std::string out;
  out.reserve(Field.size());
  for (size_t i = 0; i < Field.size(); ++i) {
    // A backslash without three octal digits after it is kept as plain text. "\040" gives 0 * 64 +
    // 4 * 8 + 0 = 32.
    if (Field[i] == '\\' && i + 3 < Field.size() && IsOctalDigit(Field[i + 1]) &&
        IsOctalDigit(Field[i + 2]) && IsOctalDigit(Field[i + 3])) {
      out += static_cast<char>((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 +
                               (Field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += Field[i];
  }
  return out;
}

std::vector<TMountEntry> ParseMountInfo(std::string_view Text) {
  std::vector<TMountEntry> mounts;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    const std::vector<std::string_view> f = SplitBlanks(Text.substr(start, end - start));
    // Moved on before any test below can skip the line, otherwise a malformed line would be parsed
    // forever.
    start = end + 1;

    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // The optional fields vary in number, so type and source are found from the "-". In "36 25
    // 8:17 / /media/usb rw shared:1 - ext4 /dev/sdb1 rw" it is field 7 with 4 fields from there
    // on. A line without "-" has 0 left and is skipped by the last test.
    if (f.size() < 6 || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    TMountEntry entry;
    if (!ParseDeviceNumbers(f[2], entry.Major, entry.Minor)) continue;
    entry.Root = DecodeMountField(f[3]);
    entry.MountPoint = DecodeMountField(f[4]);
    if (entry.MountPoint.empty() || entry.MountPoint[0] != '/') continue;
    // HoldsPath expects the "/" after the mount point, not in it, and FindMountIndex compares
    // lengths; both rely on this cut. The root keeps its single "/".
    while (entry.MountPoint.size() > 1 && entry.MountPoint.back() == '/') {
      entry.MountPoint.pop_back();
    }
    entry.FsType = DecodeMountField(dash[1]);
    entry.Source = DecodeMountField(dash[2]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<TFstabEntry> ParseFstabEntries(std::string_view Text) {
  std::vector<TFstabEntry> entries;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    // Fields of fstab are separated by blanks or tabs.
    std::string line(Text.substr(start, end - start));
    // SplitBlanks knows only the blank as separator. The fields are views into this changed copy,
    // so they are valid only within this turn of the loop.
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\t' || c == '\r'; }, ' ');
    const std::vector<std::string_view> f = SplitBlanks(line);
    start = end + 1;
    // spec file vfstype mntops [freq [passno]]; "#" starts a comment line
    if (f.size() < 3 || f[0].front() == '#') continue;
    std::string point = DecodeMountField(f[1]);
    if (point.empty() || point[0] != '/') continue;  // "none" of swap and the like
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    entries.push_back({DecodeMountField(f[0]), std::move(point)});
  }
  return entries;
}

std::vector<std::string> ParseFstabMountPoints(std::string_view Text) {
  std::vector<std::string> points;
  // The temporary list lives until the loop ends, so its strings can be moved out.
  for (TFstabEntry& entry : ParseFstabEntries(Text)) points.push_back(std::move(entry.MountPoint));
  return points;
}

std::vector<std::string> ReadFstabMountPoints(const std::string& File) {
  return ParseFstabMountPoints(ReadWholeFile(File));
}

std::vector<TFstabEntry> ReadFstabEntries(const std::string& File) {
  return ParseFstabEntries(ReadWholeFile(File));
}

namespace {

std::atomic<uint64_t> gMountTableReads{0};

}  // namespace

std::vector<TMountEntry> ReadMountTable() {
  // A walk asks for the table for every folder it finishes. The kernel
  // flags an open mountinfo when a mount or an unmount happened (a priority
  // event for poll), so the file is read and parsed again only then.
  static std::mutex lock;
  static int fd = -1;
  static bool known = false;
  static std::vector<TMountEntry> table;
  std::lock_guard<std::mutex> guard(lock);
  // The descriptor stays open for the life of the process, since the change flag belongs to the
  // open file. A failed open is tried again at the next call.
  if (fd < 0) fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && known) {
    pollfd event{fd, POLLPRI, 0};
    // Only 0, no event, lets the cached table be used; a change and a failing poll both lead to a
    // new read. The copy returned is made while the lock is still held.
    if (poll(&event, 1, 0) == 0) return table;
  }
  // Counted before the fall-backs too: without a descriptor every call counts as a new read, so no
  // caller takes an unnoticed change for an unchanged table.
  ++gMountTableReads;
  if (fd < 0) return ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
  std::string text;
  char buffer[16384];
  ssize_t got = 0;
  if (lseek(fd, 0, SEEK_SET) == 0) {
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  }
  if (got < 0 || text.empty()) {
    // The poll above has already used up the change flag. If the table stayed known after a failed
    // read, the next call would find no event and return the old one.
    known = false;
    return ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
  }
  table = ParseMountInfo(text);
  known = true;
  return table;
}

uint64_t MountTableReads() { return gMountTableReads.load(); }

int FindMountIndex(const std::vector<TMountEntry>& Mounts, std::string_view Path) {
  if (Path.empty() || Path[0] != '/') return -1;
  int best = -1;
  for (size_t i = 0; i < Mounts.size(); ++i) {
    const std::string& point = Mounts[i].MountPoint;
    if (!HoldsPath(point, Path)) continue;
    // Two mount points of equal length that both hold Path are the same folder, so ">=" picks the
    // later mount. With "/", "/media/usb" and "/media/usb" again, "/media/usb/a" gives 2.
    if (best < 0 || point.size() >= Mounts[best].MountPoint.size()) best = static_cast<int>(i);
  }
  return best;
}

// Compares whole names, case included; a FUSE type not listed here counts as not served over a
// network.
bool IsNetworkFsType(std::string_view FsType) {
  static constexpr std::string_view kNetwork[] = {
      "cifs", "smb3", "smbfs", "nfs", "nfs4", "ncpfs", "afs", "ceph", "glusterfs", "lustre",
      "davfs", "sshfs", "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "fuse.s3fs",
      "fuse.curlftpfs", "fuse.glusterfs", "fuse.smbnetfs", "fuse.davfs2", "fuse.gcsfuse",
      "fuse.ceph-fuse", "fuse.cephfs"};
  return std::find(std::begin(kNetwork), std::end(kNetwork), FsType) != std::end(kNetwork);
}

bool IsMemoryFsType(std::string_view FsType) { return FsType == "tmpfs" || FsType == "ramfs"; }

bool IsOpticalFsType(std::string_view FsType) { return FsType == "iso9660" || FsType == "udf"; }

bool IsAutomountFsType(std::string_view FsType) { return FsType == "autofs"; }

TVolumeTags ReadVolumeTags(const TMountEntry& Mount) {
  TVolumeTags tags;
  // Only block devices carry labels; asking a network or virtual file
  // system could block on an unreachable server for nothing.
  if (Mount.Source.rfind("/dev/", 0) != 0) return tags;
  // A device that could be read settles the matter, even if it has no label: the fall-backs serve
  // only a failed probe, and they leave Type empty.
  if (ProbeDevice(Mount.Source, tags)) return tags;

  if (!KernelLabel(Mount.MountPoint, tags.Label)) tags.Label.clear();
  // The source may itself be a link, as names under /dev/mapper often are, while the udev links
  // are compared by the node they end at.
  const std::string device = RealPathOrEmpty(Mount.Source);
  if (device.empty()) return tags;
  if (tags.Label.empty()) UdevLinkName("/dev/disk/by-label", device, tags.Label);
  UdevLinkName("/dev/disk/by-uuid", device, tags.Uuid);
  return tags;
}

TBlockDeviceInfo ReadBlockDeviceInfo(const TMountEntry& Mount, const std::string& SysRoot) {
  uint32_t devMajor = Mount.Major;
  uint32_t devMinor = Mount.Minor;
  // Some file systems (Btrfs) report anonymous device numbers; the device
  // node names the real disk.
  struct stat st {};
  if (Mount.Source.rfind("/dev/", 0) == 0 && ::stat(Mount.Source.c_str(), &st) == 0 &&
      S_ISBLK(st.st_mode)) {
    devMajor = major(st.st_rdev);
    devMinor = minor(st.st_rdev);
  }
  TBlockDeviceInfo info;
  // Major number 0 marks a file system without a block device of its own, so there is nothing to
  // look up and Found stays false.
  if (devMajor == 0) return info;
  const std::string link =
      SysRoot + "/dev/block/" + std::to_string(devMajor) + ":" + std::to_string(devMinor);
  // The link, for example "/sys/dev/block/8:17", is resolved first because AddDiskFacts cuts the
  // parent folder from the path and looks for "/usb" in it.
  AddDiskFacts(RealPathOrEmpty(link), 0, info);
  return info;
}

uint32_t FsQuerySpace(const std::string& Path, TFsSpace& Space) {
  struct statvfs vfs {};
  TFsPathAt At(Path);
  if (At.Error()) return At.Error();
  const std::string Reachable = At.Path();
  int rc;
  do {
    rc = ::statvfs(Reachable.c_str(), &vfs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return SetLastErrorFromErrno();
  // Counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000 bytes. Space is
  // filled only after success, so an error leaves the caller's values alone.
  Space.FreeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  Space.TotalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  Space.NameMax = vfs.f_namemax;
  Space.FsId = vfs.f_fsid;
  return 0;
}
