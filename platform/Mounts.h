#pragma once
// The mount table and what the kernel, sysfs and libblkid tell about a
// mounted file system: where it is mounted, its type and device, its label
// and UUID, whether the device is removable or sits on USB, and its space.
// The "drive" of a path is the mount that holds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TMountEntry {
  std::string MountPoint;  // absolute, no trailing "/" (except "/" itself)
  std::string Root;        // folder of the file system shown there; "/" for all of it
  std::string FsType;      // "ext4", "nfs4", "fuse.sshfs", ...
  std::string Source;      // "/dev/sdb1", "//server/share", "host:/export", ...
  uint32_t Major = 0;      // the device numbers files on it report
  uint32_t Minor = 0;
};

// The kernel writes blanks, tabs, line breaks and backslashes in mount
// fields as "\" and three octal digits; this undoes that.
std::string DecodeMountField(std::string_view Field);
// Text in that form, for records of our own read back by DecodeMountField
// (a NUL inside Text would come back from "\000": no caller writes one).
std::string EncodeMountField(std::string_view Text);
// The entries of a /proc/<pid>/mountinfo text in table order (later mounts
// last); lines that do not have the kernel's form are skipped.
std::vector<TMountEntry> ParseMountInfo(std::string_view Text);
// This process's mount table; empty when it cannot be read.
std::vector<TMountEntry> ReadMountTable();
// How often ReadMountTable has read the table anew: the same count means no
// mount or unmount came between two calls, so what was found about a
// mounted medium then still holds.
uint64_t MountTableReads();
// The entry whose mount point is the longest whole-folder prefix of the
// absolute Path ("/media/usb" does not hold "/media/usbstick"); of entries
// with the same mount point the last one, which hides the others. -1 when
// Path is not absolute or nothing holds it.
int FindMountIndex(const std::vector<TMountEntry>& Mounts, std::string_view Path);

// One line of fstab: the device it mounts as written there ("LABEL=DATA",
// "UUID=...", "/dev/sdb1") and its mount point.
struct TFstabEntry {
  std::string Device;
  std::string MountPoint;
};
// The entries of an fstab text: the system's record of where its file
// systems and media are mounted, whether they are mounted now or not.
// Decoded as the mount table is, mount points without a trailing "/";
// comment lines and entries without a folder (swap) are left out.
std::vector<TFstabEntry> ParseFstabEntries(std::string_view Text);
// Their mount points.
std::vector<std::string> ParseFstabMountPoints(std::string_view Text);
// Those of File; empty when it cannot be read.
std::vector<std::string> ReadFstabMountPoints(const std::string& File = "/etc/fstab");
std::vector<TFstabEntry> ReadFstabEntries(const std::string& File = "/etc/fstab");

// File systems served over a network (cifs, nfs, sshfs and other FUSE
// network clients, gvfs).
bool IsNetworkFsType(std::string_view FsType);
// Kept in memory only: gone at the next start.
bool IsMemoryFsType(std::string_view FsType);
// Disc formats (CD, DVD, BD).
bool IsOpticalFsType(std::string_view FsType);
// A mount point that mounts its file system on first access.
bool IsAutomountFsType(std::string_view FsType);

// What identifies the file system of a mount. Fields stay empty when the
// file system has no such value or it cannot be read.
struct TVolumeTags {
  std::string Label;
  std::string Uuid;
  std::string Type;  // libblkid's name ("vfat", "ntfs", "ext4"), when probed
};
// Probes the mount's device with libblkid. A user who may not read the
// device still gets the label from the kernel (FS_IOC_GETFSLABEL on the
// mount point) and label and UUID from udev's /dev/disk/by-label and
// /dev/disk/by-uuid links where those exist.
TVolumeTags ReadVolumeTags(const TMountEntry& Mount);

struct TBlockDeviceInfo {
  bool Found = false;      // sysfs knows the device
  bool Removable = false;  // the disk reports removable media
  bool Usb = false;        // the disk is attached through USB
};
// Sysfs facts of the disk holding the mount's device (a partition's disk; the
// disks below a mapped device such as an encrypted volume). SysRoot is "/sys"
// except in tests.
TBlockDeviceInfo ReadBlockDeviceInfo(const TMountEntry& Mount, const std::string& SysRoot = "/sys");

struct TFsSpace {
  uint64_t FreeBytes = 0;   // available to the calling user
  uint64_t TotalBytes = 0;
  uint64_t NameMax = 0;     // longest name component
  uint64_t FsId = 0;        // the kernel's file-system id
};
// statvfs(3) of Path; 0 or a Windows-numbered error.
uint32_t FsQuerySpace(const std::string& Path, TFsSpace& Space);
