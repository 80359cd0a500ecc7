#include "core/WinDevUtils.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"

namespace {

constexpr size_t kMaxLabelChars = 255;

std::string FirstChars(const std::string& Text, size_t Count) {
  std::u32string chars = Utf8ToCodePoints(Text);
  if (chars.size() <= Count) return Text;
  chars.resize(Count);
  return CodePointsToUtf8(chars);
}

std::string CurrentFolder() {
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  return error ? std::string("/") : folder;
}

// A mount point answers when its root can be looked at. For a share that
// means asking the server, so callers that must not block skip this.
bool RootReachable(const TMountEntry& Mount) {
  TFsStat st;
  return FsStat(Mount.MountPoint, true, st) == 0;
}

bool IsBlockDeviceMount(const TMountEntry& Mount) {
  return Mount.Source.rfind("/dev/", 0) == 0;
}

// The mount holding Path, a volume form resolved through its label and a
// relative path taken in the current folder. False when a volume form names
// a medium that is not mounted.
bool LocateDrive(const std::string& Path, TMountEntry& Mount) {
  std::string path = Path;
  std::string label, rest;
  if (SplitVolumePath(Path, label, rest)) {
    path = FindDriveByLabel(label, 0);
    if (path.empty()) return false;
    path += rest;
  } else if (path.empty() || path[0] != '/') {
    path = CombinePath(CurrentFolder(), path);
  }
  const std::vector<TMountEntry> mounts = ReadMountTable();
  const int index = FindMountIndex(mounts, path);
  if (index >= 0) {
    Mount = mounts[index];
    return true;
  }
  // Without /proc (a bare chroot) the root is the one drive there is.
  Mount = TMountEntry();
  Mount.MountPoint = '/';
  Mount.Root = '/';
  return mounts.empty();
}

// Path itself with a volume form resolved; empty when its medium is absent.
std::string ResolvedPath(const std::string& Path) {
  std::string label, rest;
  if (!SplitVolumePath(Path, label, rest)) return Path;
  const std::string root = FindDriveByLabel(label, 0);
  return root.empty() ? std::string() : root + rest;
}

// Whether a medium is removable or on USB holds while it stays mounted,
// and a run asks for it again and again (the destination, the source, the
// drive of each message): it is read once for every change of the mount
// table.
TBlockDeviceInfo DeviceInfoOf(const TMountEntry& Mount) {
  static std::mutex Lock;
  static uint64_t ReadsSeen = 0;
  static std::map<std::string, TBlockDeviceInfo> Known;
  const uint64_t Reads = MountTableReads();
  const std::string Key =
      Mount.Source + '\n' + std::to_string(Mount.Major) + ':' + std::to_string(Mount.Minor);
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (Reads != ReadsSeen) {
      Known.clear();
      ReadsSeen = Reads;
    }
    const auto Found = Known.find(Key);
    if (Found != Known.end()) return Found->second;
  }
  const TBlockDeviceInfo Info = ReadBlockDeviceInfo(Mount);
  std::lock_guard<std::mutex> Guard(Lock);
  if (Reads == ReadsSeen) Known.emplace(Key, Info);
  return Info;
}

int DriveTypeOf(const TMountEntry& Mount) {
  // Not mounted until someone looks inside: reconnecting does that.
  if (IsAutomountFsType(Mount.FsType)) return DRIVE_NO_ROOT_DIR;
  if (IsNetworkFsType(Mount.FsType)) return DRIVE_REMOTE;
  if (!RootReachable(Mount)) return DRIVE_NO_ROOT_DIR;
  if (IsMemoryFsType(Mount.FsType)) return DRIVE_RAMDISK;
  if (IsOpticalFsType(Mount.FsType)) return DRIVE_CDROM;
  const TBlockDeviceInfo device = DeviceInfoOf(Mount);
  if (device.Removable || device.Usb) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

// Windows shows a volume's serial as 32 bits. FAT and exFAT keep exactly
// that as their UUID, NTFS keeps 64 bits of which Windows shows the low
// half; for UUIDs of Linux file systems the first 32 bits stand in, and the
// kernel's file-system id where there is no UUID.
std::string SerialText(const TMountEntry& Mount, const TVolumeTags& Tags) {
  std::string hex;
  for (char c : Tags.Uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  uint32_t serial = 0;
  if (hex.size() >= 8) {
    const std::string digits = hex.size() == 16 ? hex.substr(8) : hex.substr(0, 8);
    serial = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  } else {
    TFsSpace space;
    if (FsQuerySpace(Mount.MountPoint, space) != 0) return {};
    serial = static_cast<uint32_t>(space.FsId);
  }
  return SafeFormat("%.4x-%.4x", {serial >> 16, serial & 0xFFFF});
}

std::string FileSystemNameOf(const TMountEntry& Mount) {
  std::string type = Mount.FsType;
  // FUSE drivers for Windows file systems (ntfs-3g, exfat-fuse) all show
  // as "fuseblk"; the superblock says which one it is.
  if (type == "fuseblk") {
    const TVolumeTags tags = ReadVolumeTags(Mount);
    if (!tags.Type.empty()) type = tags.Type;
  }
  if (type == "ntfs" || type == "ntfs3") return "NTFS";
  if (type == "exfat") return "exFAT";
  if (type == "vfat" || type == "msdos" || type == "fat") return "FAT32";
  if (type == "btrfs") return "BTRFS";
  if (type == "iso9660") return "CDFS";
  if (type == "udf") return "UDF";
  // A FUSE block driver nobody could name is treated like FAT: without
  // owners or modes, which is the safe assumption.
  if (type == "fuseblk") return type;
  return "ext4";
}

std::once_flag gDriveRootsInstalled;

}  // namespace

void InstallMountDriveRoots() {
  std::call_once(gDriveRootsInstalled, [] {
    SetDriveRootsProvider([] {
      std::vector<std::string> roots;
      for (const auto& mount : ReadMountTable()) roots.push_back(mount.MountPoint);
      return roots;
    });
  });
}

bool SplitVolumePath(const std::string& Path, std::string& Label, std::string& Rest) {
  Label.clear();
  Rest.clear();
  if (Path.empty() || Path[0] != ':') return false;
  Rest = Path;
  Label = ReadNextQuotedItem(Rest, U'/', U':');
  return true;
}

int GetPathDriveType(const std::string& Path) {
  TMountEntry mount;
  if (!LocateDrive(Path, mount)) return DRIVE_NO_ROOT_DIR;
  return DriveTypeOf(mount);
}

int GetPathDriveKind(const std::string& Path) {
  std::string label, rest;
  if (!SplitVolumePath(Path, label, rest) && (Path.empty() || Path[0] != '/')) return dkNoDrive;
  switch (GetPathDriveType(Path)) {
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
      return dkLocal;
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      return dkRemovable;
    case DRIVE_REMOTE:
      return dkNetwork;
    default:
      return dkNotAvailable;
  }
}

bool IsLocalDrivePath(const std::string& Path) { return GetPathDriveKind(Path) == dkLocal; }

bool IsLocalOrRemovablePath(const std::string& Path) {
  const int kind = GetPathDriveKind(Path);
  return kind == dkLocal || kind == dkRemovable;
}

bool GetVolumeLabel(const std::string& Path, std::string& Label) {
  TMountEntry mount;
  if (!LocateDrive(Path, mount) || IsAutomountFsType(mount.FsType) || !RootReachable(mount)) {
    Label = _("not available");
    return false;
  }
  Label = FirstChars(Trim(ReadVolumeTags(mount).Label), kMaxLabelChars);
  return true;
}

bool CanReadVolumeInfo(const std::string& Path) {
  std::string label;
  return GetVolumeLabel(Path, label);
}

std::string FindDriveByLabel(const std::string& Label, int StartIndex) {
  if (Label.empty()) return {};
  const std::vector<TMountEntry> mounts = ReadMountTable();
  // The same device is often mounted more than once (bind mounts): probe it once.
  std::map<std::string, std::string> labels;
  int index = 0;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const TMountEntry& mount = mounts[i];
    // Only a mount that shows the whole file system is the medium's root,
    // and only one that nothing hides can be reached under its name.
    if (!IsBlockDeviceMount(mount) || mount.Root != "/") continue;
    if (FindMountIndex(mounts, mount.MountPoint) != static_cast<int>(i)) continue;
    if (index++ < StartIndex) continue;
    auto known = labels.find(mount.Source);
    if (known == labels.end()) {
      known = labels.emplace(mount.Source, Trim(ReadVolumeTags(mount).Label)).first;
    }
    if (known->second.empty() || !SameText(known->second, Label)) continue;
    if (!RootReachable(mount)) continue;
    return AddPathDelimiter(mount.MountPoint);
  }
  return {};
}

bool IsUsbDrive(const std::string& Root) {
  TMountEntry mount;
  if (!LocateDrive(Root, mount)) return false;
  return DeviceInfoOf(mount).Usb;
}

int64_t GetDiskFreeBytes(const std::string& Path) {
  const std::string path = ResolvedPath(Path);
  TFsSpace space;
  if (path.empty() || FsQuerySpace(AddPathDelimiter(path), space) != 0) return 0;
  return static_cast<int64_t>(space.FreeBytes);
}

int64_t GetDiskTotalBytes(const std::string& Path) {
  const std::string path = ResolvedPath(Path);
  TFsSpace space;
  if (path.empty() || FsQuerySpace(AddPathDelimiter(path), space) != 0) return 0;
  return static_cast<int64_t>(space.TotalBytes);
}

std::string GetVolumeInfoText(const std::string& Root, int Kind) {
  if (Root.empty()) return {};
  TMountEntry mount;
  if (!LocateDrive(Root, mount) || IsAutomountFsType(mount.FsType) || !RootReachable(mount)) {
    return {};
  }
  switch (Kind) {
    case 0:
      return ReadVolumeTags(mount).Label;
    case 1:
      return SerialText(mount, ReadVolumeTags(mount));
    case 2:
      return FileSystemNameOf(mount);
    case 3: {
      TFsSpace space;
      if (FsQuerySpace(mount.MountPoint, space) != 0) return {};
      return std::to_string(space.NameMax);
    }
    default:
      return {};
  }
}

std::string GetPathVolumeLabel(const std::string& Root) { return GetVolumeInfoText(Root, 0); }

std::string GetRootFileSystemName(const std::string& Root) { return GetVolumeInfoText(Root, 2); }

std::string GetVolumeGuidName(const std::string& MountPoint) {
  if (MountPoint.empty()) return {};
  const std::string point = RemovePathDelimiter(MountPoint);
  const std::vector<TMountEntry> mounts = ReadMountTable();
  const int index = FindMountIndex(mounts, point);
  if (index < 0 || mounts[index].MountPoint != point) return {};
  const std::string uuid = ReadVolumeTags(mounts[index]).Uuid;
  return uuid.empty() ? std::string() : "UUID=" + uuid;
}
