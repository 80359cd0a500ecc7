#include "platform/MediumPresence.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/DirListing.h"

namespace {

std::mutex& PlacesLock() {
  static std::mutex Lock;
  return Lock;
}

std::optional<TMediumPlaces>& Overridden() {
  static std::optional<TMediumPlaces> Places;
  return Places;
}

std::string ParentOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos || Slash == 0) return "/";
  return Path.substr(0, Slash);
}

// The login range of user IDs, as /etc/login.defs gives it.
void LoginRange(uid_t& Min, uid_t& Max) {
  Min = 1000;
  Max = 60000;
  std::ifstream Defs("/etc/login.defs");
  std::string Line;
  while (std::getline(Defs, Line)) {
    std::istringstream Words(Line);
    std::string Key;
    unsigned long Value = 0;
    if (!(Words >> Key >> Value)) continue;
    if (Key == "UID_MIN") Min = static_cast<uid_t>(Value);
    if (Key == "UID_MAX") Max = static_cast<uid_t>(Value);
  }
}

// "/media", "/run/media", and "/media/<person>" and "/run/media/<person>":
// where desktops and udisks mount removable disks.
bool IsSystemMediaRoot(const std::string& Dir) {
  if (Dir == "/media" || Dir == "/run/media") return true;
  const std::string Parent = ParentOf(Dir);
  if (Parent != "/media" && Parent != "/run/media") return false;
  return IsPersonAccount(Dir.substr(Parent.size() + 1));
}

// A folder with no entries, or one that cannot be listed (taken as empty:
// nothing there can be shown to be a folder of the user's).
bool IsEmptyFolder(const std::string& Folder) {
  bool Holds = false;
  return DirHasEntry(Folder, Holds) != 0 || !Holds;
}

// "//", "." and ".." taken out; a relative path is taken from the current
// folder.
std::string AbsoluteNormalised(const std::string& Path) {
  std::string Full = Path;
  if (Full.empty() || Full[0] != '/') {
    std::vector<char> Buffer(4096);
    if (getcwd(Buffer.data(), Buffer.size()) == nullptr) return {};
    Full = std::string(Buffer.data()) + "/" + Full;
  }
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Full.size()) {
    size_t Stop = Full.find('/', Start);
    if (Stop == std::string::npos) Stop = Full.size();
    const std::string Part = Full.substr(Start, Stop - Start);
    Start = Stop + 1;
    if (Part.empty() || Part == ".") continue;
    if (Part == "..") {
      if (!Parts.empty()) Parts.pop_back();
      continue;
    }
    Parts.push_back(Part);
  }
  std::string Result;
  for (const std::string& Part : Parts) Result += "/" + Part;
  return Result.empty() ? "/" : Result;
}

// Links of the existing part resolved, the rest appended as written: a link
// that leads into a media folder is judged where it leads.
std::string ResolvedExisting(const std::string& Clean) {
  std::string Existing = Clean;
  std::string Missing;
  for (;;) {
    std::string Resolved;
    if (FsRealPath(Existing, Resolved) == 0) {
      if (Missing.empty()) return Resolved;
      return Resolved == "/" ? "/" + Missing : Resolved + "/" + Missing;
    }
    if (Existing == "/") return Clean;
    const size_t Slash = Existing.rfind('/');
    const std::string Name = Existing.substr(Slash + 1);
    Missing = Missing.empty() ? Name : Name + "/" + Missing;
    Existing = Slash == 0 ? "/" : Existing.substr(0, Slash);
  }
}

// An fstab mount point where its links lead; as written where it is not an
// absolute path.
std::string ResolvedMountPoint(const std::string& Point) {
  if (Point.empty() || Point[0] != '/') return Point;
  return ResolvedExisting(AbsoluteNormalised(Point));
}

bool IsOnOrBelow(const std::string& Path, const std::string& Folder) {
  if (Folder == "/") return true;
  return Path == Folder ||
         (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
          Path[Folder.size()] == '/');
}

}  // namespace

bool IsPersonAccount(const std::string& Name) {
  if (Name.empty()) return false;
  struct passwd Entry {};
  struct passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  if (getpwnam_r(Name.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 ||
      Found == nullptr)
    return false;
  if (Found->pw_uid == getuid()) return true;
  uid_t Min = 0, Max = 0;
  LoginRange(Min, Max);
  return Found->pw_uid >= Min && Found->pw_uid <= Max;
}

void OverrideMediumPlaces(const std::optional<TMediumPlaces>& Places) {
  const std::lock_guard<std::mutex> Guard(PlacesLock());
  Overridden() = Places;
}

std::string FindAbsentMediumFolder(const std::string& Path, const TMediumFacts& Facts) {
  if (Path.empty() || Path[0] != '/') return {};
  // The file system Path lies on: the deepest mount point on its way.
  std::string OnMount = "/";
  for (const std::string& Point : Facts.MountedPoints) {
    if (IsOnOrBelow(Path, Point) && Point.size() > OnMount.size()) OnMount = Point;
  }
  const auto Below = [](const std::string& Inner, const std::string& Outer) {
    return Inner != Outer && IsOnOrBelow(Inner, Outer);
  };
  // A mount point fstab records is where the system mounts that disk; with
  // nothing mounted there, its folder is the disk below it (unless Path
  // lies on another disk mounted deeper).
  for (const std::string& Point : Facts.FstabPoints) {
    if (Point == "/" || !IsOnOrBelow(Path, Point) || Below(OnMount, Point)) continue;
    if (std::find(Facts.MountedPoints.begin(), Facts.MountedPoints.end(), Point) ==
        Facts.MountedPoints.end())
      return Point;
  }
  // A media folder whose parent is none is shared ("/media"): people keep
  // folders of their own in it. The others are a person's, where only the
  // desktop makes folders, one for each disk it mounts.
  const auto IsShared = [&Facts](const std::string& Dir) {
    return Facts.IsMediaRoot(Dir) && !Facts.IsMediaRoot(ParentOf(Dir));
  };
  // Whatever is mounted inside the media folders is a disk that is there.
  for (std::string Dir = ParentOf(OnMount); Dir != "/"; Dir = ParentOf(Dir)) {
    if (IsShared(Dir)) return {};
  }
  // Directly below a media folder a disk is not plugged in when its folder
  // is missing; below a person's folder also when it is left behind with
  // nothing mounted on it; below a shared one when it is empty (a folder
  // that holds anything is the user's). Below the first missing folder
  // nothing else counts.
  for (size_t Slash = Path.find('/', 1);; Slash = Path.find('/', Slash + 1)) {
    const std::string Prefix = Slash == std::string::npos ? Path : Path.substr(0, Slash);
    const std::string Parent = ParentOf(Prefix);
    const bool DiskLevel = Facts.IsMediaRoot(Parent);
    if (!Facts.Exists(Prefix)) return DiskLevel ? Prefix : std::string();
    if (DiskLevel && !Facts.IsMediaRoot(Prefix)) {
      if (!IsShared(Parent) || Facts.IsEmpty(Prefix)) return Prefix;
      return {};
    }
    if (Slash == std::string::npos) return {};
  }
}

std::string AbsentMediumFolder(const std::string& Path) {
  const std::string Clean = AbsoluteNormalised(Path);
  if (Clean.empty()) return {};
  std::optional<TMediumPlaces> Places;
  {
    const std::lock_guard<std::mutex> Guard(PlacesLock());
    Places = Overridden();
  }
  TMediumFacts Facts;
  for (const TMountEntry& Mount : ReadMountTable()) Facts.MountedPoints.push_back(Mount.MountPoint);
  // The kernel mounts where a point's links lead, and the mount table says
  // so: an fstab point is compared in that form, as the path is.
  for (const std::string& Point : ReadFstabMountPoints(Places ? Places->FstabFile : "/etc/fstab"))
    Facts.FstabPoints.push_back(ResolvedMountPoint(Point));
  if (Places && !Places->MediaRoots.empty()) {
    const std::vector<std::string> Roots = Places->MediaRoots;
    Facts.IsMediaRoot = [Roots](const std::string& Dir) {
      return std::find(Roots.begin(), Roots.end(), Dir) != Roots.end();
    };
  } else {
    Facts.IsMediaRoot = IsSystemMediaRoot;
  }
  Facts.Exists = [](const std::string& Folder) {
    TFsStat St;
    return FsStat(Folder, false, St) == 0;
  };
  Facts.IsEmpty = IsEmptyFolder;
  return FindAbsentMediumFolder(ResolvedExisting(Clean), Facts);
}

std::vector<std::string> FstabDevicesOf(const std::string& Folder) {
  std::string File = "/etc/fstab";
  {
    const std::lock_guard<std::mutex> Guard(PlacesLock());
    if (Overridden()) File = Overridden()->FstabFile;
  }
  std::vector<std::string> Devices;
  for (TFstabEntry& Entry : ReadFstabEntries(File)) {
    if (Entry.MountPoint == Folder || ResolvedMountPoint(Entry.MountPoint) == Folder)
      Devices.push_back(std::move(Entry.Device));
  }
  return Devices;
}
