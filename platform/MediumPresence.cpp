#include "platform/MediumPresence.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/Mounts.h"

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

bool IsAccount(const std::string& Name) {
  if (Name.empty()) return false;
  struct passwd Entry {};
  struct passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  return getpwnam_r(Name.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 &&
         Found != nullptr;
}

// "/media", "/run/media", and "/media/<account>" and "/run/media/<account>":
// where desktops and udisks mount removable disks.
bool IsSystemMediaRoot(const std::string& Dir) {
  if (Dir == "/media" || Dir == "/run/media") return true;
  const std::string Parent = ParentOf(Dir);
  if (Parent != "/media" && Parent != "/run/media") return false;
  return IsAccount(Dir.substr(Parent.size() + 1));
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

bool IsOnOrBelow(const std::string& Path, const std::string& Folder) {
  if (Folder == "/") return true;
  return Path == Folder ||
         (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
          Path[Folder.size()] == '/');
}

}  // namespace

void OverrideMediumPlaces(const std::optional<TMediumPlaces>& Places) {
  const std::lock_guard<std::mutex> Guard(PlacesLock());
  Overridden() = Places;
}

std::string FindAbsentMediumFolder(const std::string& Path, const TMediumFacts& Facts) {
  if (Path.empty() || Path[0] != '/') return {};
  // A mount point fstab records is where the system mounts that disk; with
  // nothing mounted there, its folder is the disk below it.
  for (const std::string& Point : Facts.FstabPoints) {
    if (Point == "/" || !IsOnOrBelow(Path, Point)) continue;
    if (std::find(Facts.MountedPoints.begin(), Facts.MountedPoints.end(), Point) ==
        Facts.MountedPoints.end())
      return Point;
  }
  // Directly below a media root, a folder is where the desktop mounts a
  // disk: missing, or left behind with nothing mounted on it, the disk is
  // not plugged in. Below the first missing folder nothing else counts.
  for (size_t Slash = Path.find('/', 1);; Slash = Path.find('/', Slash + 1)) {
    const std::string Prefix = Slash == std::string::npos ? Path : Path.substr(0, Slash);
    const bool DiskLevel = Facts.IsMediaRoot(ParentOf(Prefix));
    if (!Facts.Exists(Prefix)) return DiskLevel ? Prefix : std::string();
    if (DiskLevel && !Facts.IsMediaRoot(Prefix) &&
        std::find(Facts.MountedPoints.begin(), Facts.MountedPoints.end(), Prefix) ==
            Facts.MountedPoints.end())
      return Prefix;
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
  Facts.FstabPoints = ReadFstabMountPoints(Places ? Places->FstabFile : "/etc/fstab");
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
  return FindAbsentMediumFolder(ResolvedExisting(Clean), Facts);
}
