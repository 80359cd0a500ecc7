#pragma once
// The drive of a path and what is known about it: its kind (local,
// removable, network, not available), the volume label, serial number and
// file-system name, free and total space, and the drive that carries a
// label. A drive is the mount point that holds a path; a path in volume form
// (":LABEL:/rest") lies on the mounted file system with that label.
//
// Nothing here raises: what cannot be read gives false, 0 or an empty text.
#include <cstdint>
#include <string>

// Drive types, numbered as the task files and logs know them.
inline constexpr int DRIVE_UNKNOWN = 0;
inline constexpr int DRIVE_NO_ROOT_DIR = 1;  // nothing mounted or the root cannot be reached
inline constexpr int DRIVE_REMOVABLE = 2;    // removable media, and any disk on USB
inline constexpr int DRIVE_FIXED = 3;
inline constexpr int DRIVE_REMOTE = 4;
inline constexpr int DRIVE_CDROM = 5;
inline constexpr int DRIVE_RAMDISK = 6;

// Drive kinds of GetPathDriveKind.
inline constexpr int dkNotAvailable = 0;
inline constexpr int dkLocal = 1;
inline constexpr int dkNoDrive = 2;  // a relative path
inline constexpr int dkRemovable = 3;
inline constexpr int dkNetwork = 4;

// Makes the mount table the list of drive roots that ExtractFileDrive
// (core/PathUtils.h) chooses from. Called at start-up; the functions here
// that need it call it themselves, so calling it twice does no harm.
void InstallMountDriveRoots();

// Splits a volume form ":LABEL:/rest" into its label (a doubled ":" inside
// stands for one) and the rest after the "/" behind the closing ":". False,
// and both emptied, for a path that does not begin with ":".
bool SplitVolumePath(const std::string& Path, std::string& Label, std::string& Rest);

// The drive type of the mount holding Path (a relative path: of the
// current folder). A volume form whose medium is absent, or a mount whose
// root cannot be reached, gives DRIVE_NO_ROOT_DIR. Network mounts are
// classified from the mount table alone, without touching the server.
int GetPathDriveType(const std::string& Path);
// dkNotAvailable for types 0 and 1, dkLocal for fixed disks and memory,
// dkRemovable for removable media, discs and USB disks, dkNetwork for
// shares, dkNoDrive for a relative or empty path.
int GetPathDriveKind(const std::string& Path);
bool IsLocalDrivePath(const std::string& Path);
bool IsLocalOrRemovablePath(const std::string& Path);

// true and the trimmed label of Path's drive (at most 255 characters; empty
// when the file system has none); false and "not available" when the drive
// cannot be reached.
bool GetVolumeLabel(const std::string& Path, std::string& Label);
// The medium of Path's drive is there.
bool CanReadVolumeInfo(const std::string& Path);
// The root (mount point with "/") of the first mounted file system, in
// mount-table order from index StartIndex on, whose label equals Label
// without regard to case; empty when there is none. An empty Label matches
// nothing: a file system without a label is not a medium anyone named.
std::string FindDriveByLabel(const std::string& Label, int StartIndex);
// The disk of Root's drive is attached through USB.
bool IsUsbDrive(const std::string& Root);

// Bytes available to the calling user, and all bytes, of the file system
// holding Path (taken with a trailing "/"); 0 when it cannot be read.
int64_t GetDiskFreeBytes(const std::string& Path);
int64_t GetDiskTotalBytes(const std::string& Path);

// About the drive of Root. Kind 0: the volume label; 1: the serial number as
// "1A2B-3C4D"; 2: the file-system name ("NTFS", "exFAT", "FAT32", "BTRFS",
// "ext4" for ext2/3/4 and every other file system with POSIX permissions);
// 3: the longest name component in decimal. Empty when Root is empty or its
// drive cannot be reached.
std::string GetVolumeInfoText(const std::string& Root, int Kind);
std::string GetPathVolumeLabel(const std::string& Root);
std::string GetRootFileSystemName(const std::string& Root);
// "UUID=" and the file system's UUID, the form mount(8) and fstab accept to
// name a volume, for a path that is a mount point; empty for an empty
// argument, a folder that is no mount point, or a file system without UUID.
std::string GetVolumeGuidName(const std::string& MountPoint);
