#pragma once
// Whether a path leads onto a disk that is not there. A removable disk
// that is not plugged in leaves nothing or an empty folder where it is
// mounted; a run that created or wrote that folder would put the backup
// (or a restore) on the disk below it, and a run that compared with it
// would find everything gone. Every run asks here before it writes or
// deletes by path.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where this system mounts disks, for the check below.
struct TMediumPlaces {
  // Folders whose subfolders are the mount points of removable disks, the
  // shared ones and, below them, the persons' own. Empty: the system's,
  // "/media", "/run/media", and "/media/<person>" and "/run/media/<person>"
  // of the running user and of every account in the login range
  // (UID_MIN to UID_MAX of /etc/login.defs), never of a system account.
  std::vector<std::string> MediaRoots;
  std::string FstabFile = "/etc/fstab";
};

// A person's account: the running user's, or one in the login range. A
// system account such as "backup" has no desktop that mounts disks, so
// "/media/backup" is a disk's own folder.
bool IsPersonAccount(const std::string& Name);

// Replaces the system's places for this process, so tests can stand in
// for a desktop's media folders and the system's fstab; nullopt restores
// the system's.
void OverrideMediumPlaces(const std::optional<TMediumPlaces>& Places);

// The facts the decision is made on.
struct TMediumFacts {
  std::vector<std::string> MountedPoints;  // the mount table's mount points
  std::vector<std::string> FstabPoints;    // the mount points fstab records
  std::function<bool(const std::string&)> IsMediaRoot;
  std::function<bool(const std::string&)> Exists;  // without following a last link
  std::function<bool(const std::string&)> IsEmpty;  // an existing folder without entries
};

// For an absolute, normalised Path: the folder of the disk that is not
// there, or empty when Path may be written. A path on a file system mounted
// inside the media folders is on a disk that is there. Otherwise a folder
// directly below a media folder (not one itself) is a disk that is not
// plugged in when it is missing (the desktop makes it when it mounts one),
// when it lies in a person's media folder with nothing mounted on it (left
// behind after unplugging), or when it lies in a shared media folder
// ("/media") and is empty (a folder there that holds anything is a user's
// own); a mount point fstab records on or above Path with nothing mounted on
// it is a disk that is not mounted.
std::string FindAbsentMediumFolder(const std::string& Path, const TMediumFacts& Facts);

// The same for any path (relative to the current folder; links of its
// existing part resolved) on this system's facts.
std::string AbsentMediumFolder(const std::string& Path);

// The devices the system's fstab names for the mount point Folder, as
// written there ("LABEL=DATA", "UUID=...", "/dev/sdb1"); none when fstab
// does not record Folder.
std::vector<std::string> FstabDevicesOf(const std::string& Folder);
