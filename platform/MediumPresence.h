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
  // Folders whose subfolders are the mount points of removable disks.
  // Empty: the system's own, "/media", "/run/media", and "/media/<account>"
  // and "/run/media/<account>" of every account.
  std::vector<std::string> MediaRoots;
  std::string FstabFile = "/etc/fstab";
};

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
};

// For an absolute, normalised Path: the folder of the disk that is not
// there, or empty when Path may be written. A folder directly below a media
// root (not a media root itself) that does not exist, or that has nothing
// mounted on it, is a disk that is not plugged in: the desktop makes the
// folder when it mounts one and a folder left behind after unplugging is no
// disk; a mount point fstab records on or above Path with nothing mounted on
// it is a disk that is not mounted.
std::string FindAbsentMediumFolder(const std::string& Path, const TMediumFacts& Facts);

// The same for any path (relative to the current folder; links of its
// existing part resolved) on this system's facts.
std::string AbsentMediumFolder(const std::string& Path);
