#include "tasks/verify/VerifyMissing.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/VolumePaths.h"
#include "platform/DirListing.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"

namespace {

std::string WithoutTrailingSlash(std::string Path) {
  while (!Path.empty() && Path.back() == '/') Path.pop_back();
  return Path;
}

bool EndsBlock(TFileType Kind) {
  return Kind == ftDir || Kind == ftEmpty || Kind == ftRoot || Kind == ftSubRoot ||
         Kind == ftTarget || Kind == ftDirUp;
}

// Never a backed-up file: a user's notes.zvlink or d/$MountPoints.zvu is
// backed up as any other file, and missing as any other.
bool IsProgramFile(bool Top, const std::string& Name) {
  return IsControlFileIn(Top, Name) || IsLeftoverTempName(Name) || IsRunMarkerName(Name);
}

}  // namespace

TMissingCopies::TMissingCopies(const TFileTransferList& AList, const std::string& Reference)
    : List(AList), Root(WithoutTrailingSlash(Reference)) {
  TFolder* Current = nullptr;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileType Kind = List.GetFileType(I);
    if (Kind == ftDir || Kind == ftEmpty) {
      std::string Key;
      Current = KeyOf(List.GetFileTransferInfo(I).FDest, Key) ? &Folders[Key] : nullptr;
      if (Current) Current->Blocks.push_back(I);
      continue;
    }
    if (EndsBlock(Kind)) {
      Current = nullptr;
      continue;
    }
    if (!Current) continue;
    if (Kind == ftError) Current->Failed = true;
    if (Kind == ftFile || Kind == ftNone || Kind == ftLink) Current->HasFiles = true;
  }
}

bool TMissingCopies::KeyOf(const std::string& Path, std::string& Key) const {
  const std::string P = WithoutTrailingSlash(Path);
  if (P == Root) {
    Key.clear();
    return true;
  }
  if (P.size() <= Root.size() + 1 || P.compare(0, Root.size(), Root) != 0 || P[Root.size()] != '/')
    return false;
  Key = P.substr(Root.size() + 1);
  return true;
}

std::string TMissingCopies::PathOf(const std::string& Key) const {
  if (Key.empty()) return Root.empty() ? std::string("/") : Root;
  return Root + "/" + Key;
}

TFolderNames TMissingCopies::HeldNames(const TFolder& Folder) const {
  TFolderNames Names;
  for (const int Start : Folder.Blocks) {
    for (int I = Start + 1; I < List.Count() && !EndsBlock(List.GetFileType(I)); ++I) {
      const TFileType Kind = List.GetFileType(I);
      if (Kind != ftFile && Kind != ftNone && Kind != ftLink) continue;
      const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
      const std::string Restored = ExtractFileName(Info.FDest);
      Names.Add(Restored, 0);
      // A copy also answers for a reference of its own name (compared byte
      // for byte when the unpacked name is not there). A plain copy's is
      // the same name: held once, as a folder may hold a million.
      if (Info.FromZip) continue;
      const std::string Own = ExtractFileName(Info.FSource);
      if (Own != Restored) Names.Add(Own, 0);
    }
  }
  Names.Sort();
  return Names;
}

void TMissingCopies::Walk(
    const TMissingSelection& Selection,
    const std::function<void(const std::string& Rel, const std::string& Path)>& Missing) {
  Sel = &Selection;
  Report = &Missing;
  HoldsBackup.clear();
  if (!Selection.BackupLocation.empty()) {
    // The backup's folder and every folder above it, by identity: a path
    // written another way (through a link) is still found.
    std::string Path = WithoutTrailingSlash(Selection.BackupLocation);
    for (;;) {
      TFsStat St;
      if (FsStat(Path.empty() ? std::string("/") : Path, true, St) == 0)
        HoldsBackup.emplace_back(St.Dev, St.Ino);
      const size_t Slash = Path.rfind('/');
      if (Path.empty() || Slash == std::string::npos) break;
      Path.resize(Slash);
    }
  }
  WalkFolder(std::string(), false);
  Sel = nullptr;
  Report = nullptr;
}

void TMissingCopies::WalkFolder(const std::string& Key, bool Covered) {
  if (Sel->Stopped && Sel->Stopped()) return;
  const auto Found = Folders.find(Key);
  const TFolder* Folder = Found == Folders.end() ? nullptr : &Found->second;
  if (Folder && Folder->Failed) return;
  if (Folder && Folder->HasFiles) Covered = true;
  const std::string Prefix = Key.empty() ? std::string() : Key + "/";

  if (!Covered) {
    // Only the folders that lead to what the backup holds.
    std::set<std::string> Children;
    for (auto It = Folders.lower_bound(Prefix);
         It != Folders.end() && It->first.compare(0, Prefix.size(), Prefix) == 0; ++It) {
      if (It->first.size() == Prefix.size()) continue;
      const size_t End = It->first.find('/', Prefix.size());
      Children.insert(It->first.substr(Prefix.size(), End == std::string::npos
                                                          ? std::string::npos
                                                          : End - Prefix.size()));
    }
    for (const std::string& Child : Children) WalkFolder(Prefix + Child, false);
    return;
  }

  const std::string Path = PathOf(Key);
  std::vector<std::string> Files, Subs;
  const TFolderNames Held = Folder ? HeldNames(*Folder) : TFolderNames();
  {
    TDirHandle Dir;
    // A reference folder that is gone has no files to miss; its copies were
    // reported as without reference. The folder is gone through as it is
    // read, not held: it may be large.
    if (DirOpen(Path, true, Dir) != 0) return;
    const uint32_t Err = DirForEachEntry(Dir, [&](TDirEntry&& Entry) {
      if (Entry.Kind == TDirEntryKind::Dir) {
        if (Sel->TakesFolder && !Sel->TakesFolder(Entry.Name)) return;
        TFsStat St;
        if (DirStatAt(Dir, Entry.Name, false, St) != 0) return;
        const bool Holds = std::find(HoldsBackup.begin(), HoldsBackup.end(),
                                     std::make_pair(St.Dev, St.Ino)) != HoldsBackup.end();
        // The backup never holds itself: the folder it lies in is not
        // missing from it, unless the backup has a folder of that name.
        if (Holds && Folders.find(Prefix + Entry.Name) == Folders.end()) return;
        Subs.push_back(std::move(Entry.Name));
        return;
      }
      if (Entry.Kind != TDirEntryKind::File || IsProgramFile(Key.empty(), Entry.Name)) return;
      // A file with a copy is never missing: looked at no further.
      if (Held.IndexOf(Entry.Name) != TFolderNames::npos) return;
      if (Sel->TakesFile && !Sel->TakesFile(Entry.Name)) return;
      TFsStat St;
      if (DirStatAt(Dir, Entry.Name, false, St) != 0 || !S_ISREG(St.Mode)) return;
      if (!MatchesAgeFilter(Sel->Age, St.Mtime.Sec)) return;
      Files.push_back(std::move(Entry.Name));
    });
    if (Err != 0) return;
  }
  std::sort(Files.begin(), Files.end());
  std::sort(Subs.begin(), Subs.end());
  for (const std::string& Name : Files) {
    if (Sel->Stopped && Sel->Stopped()) return;
    (*Report)(Prefix + Name, AddPathDelimiter(Path) + Name);
  }
  for (const std::string& Sub : Subs) WalkFolder(Prefix + Sub, true);
}
