/*
 * Compares two paths by ever more costly means: first their text, then their link-free form, last
 * the identity of the folders on disk. IsPathInside drives this, and the later steps run only when
 * the earlier ones found nothing. They need absolute paths, so a relative or volume path is judged
 * by its text alone.
 */
#include "core/PathRelations.h"

#include <cstdint>
#include <vector>

#include "core/PathUtils.h"
#include "platform/FileSystem.h"

namespace {

struct TFolderId {
  bool Valid = false;
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  // Two failed lookups must not count as the same folder, so both sides have to be valid.
  bool operator==(const TFolderId& Other) const {
    return Valid && Other.Valid && Dev == Other.Dev && Ino == Other.Ino;
  }
};

TFolderId FolderIdOf(const std::string& Path) {
  TFsStat St;
  if (FsStat(Path, true, St) != 0) return {};
  return {true, St.Dev, St.Ino};
}

}  // namespace

std::string NormalisedPath(const std::string& Path) {
  const bool Absolute = !Path.empty() && Path[0] == '/';
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t Stop = Path.find('/', Start);
    if (Stop == std::string::npos) Stop = Path.size();
    const std::string Part = Path.substr(Start, Stop - Start);
    Start = Stop + 1;
    if (Part.empty() || (Absolute && Part == ".")) continue;
    if (Absolute && Part == "..") {
      // ".." at the root has nothing to take back and is dropped: "/../a" gives "/a".
      if (!Parts.empty()) Parts.pop_back();
      continue;
    }
    Parts.push_back(Part);
  }
  std::string Result = Absolute ? "/" : "";
  for (size_t i = 0; i < Parts.size(); ++i) {
    if (i > 0) Result += '/';
    Result += Parts[i];
  }
  return Result;
}

std::string ResolvedAbsolutePath(const std::string& Path) {
  const std::string Clean = NormalisedPath(Path);
  if (Clean.empty() || Clean[0] != '/') return Clean;
  std::string Existing = Clean;
  std::string Missing;
  // Each pass moves the last name from Existing to the front of Missing, so the loop ends at "/"
  // at the latest. If only "/a" exists and resolves to "/r", "/a/b/c" becomes "/r/b/c".
  for (;;) {
    std::string Resolved;
    if (FsRealPath(Existing, Resolved) == 0)
      return Missing.empty() ? Resolved : CombinePath(Resolved, Missing);
    if (Existing == "/") return Clean;
    const size_t Slash = Existing.rfind('/');
    const std::string Name = Existing.substr(Slash + 1);
    Missing = Missing.empty() ? Name : Name + "/" + Missing;
    Existing = Slash == 0 ? "/" : Existing.substr(0, Slash);
  }
}

bool IsPathInside(const std::string& Dir, const std::string& Path) {
  if (Dir.empty() || Path.empty()) return false;
  const std::string CleanDir = NormalisedPath(Dir), CleanSub = NormalisedPath(Path);
  if (CleanDir.empty() || CleanSub.empty()) return false;
  if (IsInsideDir(CleanDir, CleanSub)) return true;
  if (CleanDir[0] != '/' || CleanSub[0] != '/') return false;

  const std::string RealDir = ResolvedAbsolutePath(CleanDir);
  const std::string RealSub = ResolvedAbsolutePath(CleanSub);
  if (IsInsideDir(RealDir, RealSub)) return true;
  const TFolderId DirId = FolderIdOf(RealDir);
  if (!DirId.Valid) return false;
  // Climbs from Path to the root, which is compared too. Folders that do not exist have no valid
  // id and are simply passed.
  for (std::string Folder = RealSub;; Folder = ParentDirectory(Folder)) {
    if (FolderIdOf(Folder) == DirId) return true;
    if (Folder == "/") return false;
  }
}
