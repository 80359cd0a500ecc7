#include "core/FolderSnapshot.h"

#include <sys/stat.h>

#include <vector>

#include "core/PathUtils.h"
#include "platform/TempFiles.h"
#include "platform/SysErrors.h"

void TFolderSnapshot::Take(const std::string& Dir, bool LookAtEntries) {
  Clear();
  const std::string Folder = AddPathDelimiter(Dir);
  TDirHandle Handle;
  const uint32_t Err = DirOpen(RemovePathDelimiter(Folder), false, Handle);
  if (Err != 0) {
    // Not made yet: it holds nothing but what the run puts there. Anything
    // in its place (a link, a file) is not listed.
    TFsStat St;
    const uint32_t Look = FsStat(RemovePathDelimiter(Folder), false, St);
    if (Look == ERROR_FILE_NOT_FOUND || Look == ERROR_PATH_NOT_FOUND) FDir = Folder;
    return;
  }
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Handle, Entries) != 0) return;
  FNames.reserve(Entries.size());
  for (TDirEntry& Entry : Entries) {
    TEntry Listed;
    Listed.Kind = Entry.Kind;
    Listed.Looked = LookAtEntries && Entry.Kind != TDirEntryKind::Dir &&
                    DirStatAt(Handle, Entry.Name, false, Listed.St) == 0;
    if (Entry.Kind == TDirEntryKind::File && IsHiddenTempName(Entry.Name))
      FTempNames.push_back(Entry.Name);
    FNames.emplace(std::move(Entry.Name), Listed);
  }
  FHandle = std::move(Handle);
  FDir = Folder;
}

void TFolderSnapshot::Clear() {
  FDir.clear();
  FHandle = TDirHandle();
  FNames.clear();
  FTempNames.clear();
}

bool TFolderSnapshot::Covers(const std::string& Path) const {
  return !FDir.empty() && Path.size() > FDir.size() && Path.compare(0, FDir.size(), FDir) == 0 &&
         Path.find('/', FDir.size()) == std::string::npos;
}

bool TFolderSnapshot::GetFileInfo(const std::string& Path, TFileInfo& Info, bool LocalTimes) const {
  const auto Found = FNames.find(Name(Path));
  TFsStat St;
  if (Found != FNames.end() && Found->second.Looked && !S_ISLNK(Found->second.St.Mode)) {
    St = Found->second.St;
  } else if (Found == FNames.end() || DirStatAt(FHandle, Found->first, false, St) != 0) {
    ResetFileInfo(Info);
    return false;
  }
  TFsStat Target;
  const bool TargetIsDir = S_ISLNK(St.Mode) && DirStatAt(FHandle, Found->first, true, Target) == 0 &&
                           S_ISDIR(Target.Mode);
  TWin32FindData Data;
  FindDataFromStat(Path, St, TargetIsDir, Data);
  return FileInfoFromFindData(Data, false, Info, LocalTimes);
}

bool TFolderSnapshot::Exists(const std::string& Path) const {
  return FNames.find(Name(Path)) != FNames.end();
}

void TFolderSnapshot::Forget(const std::string& Path) {
  if (!Covers(Path)) return;
  const auto Found = FNames.find(Name(Path));
  if (Found != FNames.end()) FNames.erase(Found);
}

std::vector<std::string> TFolderSnapshot::HiddenTempNames() const {
  std::vector<std::string> Names;
  for (const std::string& Name : FTempNames)
    if (FNames.find(Name) != FNames.end()) Names.push_back(Name);
  return Names;
}
