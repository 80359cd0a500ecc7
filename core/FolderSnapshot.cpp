/*
 * Lists a folder once and answers later questions about its entries from the sorted names, or by a
 * look relative to the open folder. Take fills the state the other methods share and sets FDir
 * last, so Covers says no until a listing is complete. A path must pass Covers before GetFileInfo
 * or Exists, since Name cuts off the length of FDir without comparing. Once the names pass the
 * limit, FByLook makes looks give the answers.
 */
#include "core/FolderSnapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/PathUtils.h"
#include "platform/DirListing.h"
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
    // With FDir set and no entries, Covers says yes and each name is missing; with FDir left
    // empty, Covers says no.
    if (Look == ERROR_FILE_NOT_FOUND || Look == ERROR_PATH_NOT_FOUND) FDir = Folder;
    return;
  }
  size_t NameBytes = 0;
  const uint32_t Listing = DirForEachEntry(Handle, [&](TDirEntry&& Entry) {
    // Records of set replacements go with them: the sweep finishes those.
    if (Entry.Kind == TDirEntryKind::File &&
        (IsHiddenTempName(Entry.Name) || IsHiddenTempPartName(Entry.Name) ||
         IsSetJournalName(Entry.Name)))
      FTempNames.push_back(Entry.Name);
    ++FCount;
    if (FByLook) return;
    NameBytes += PackedTextSize(Entry.Name.size()) + sizeof(uint64_t);
    // A name of 12 bytes counts 1 + 12 + 8 = 21, so the default limit of 8388608 bytes keeps
    // 399457 such names and the next one drops them all.
    if (NameBytes > FMostNameBytes) {
      FEntries.Clear();
      FByLook = true;
      return;
    }
    FEntries.Add(Entry.Name, Entry.Kind == TDirEntryKind::Dir ? kFolder : 0);
  });
  // A listing that broke off is dropped whole, or the names not yet read would be taken as
  // missing.
  if (Listing != 0) {
    Clear();
    return;
  }
  // Sorted before the looks below, because FStats goes by the index in FEntries and Find searches
  // by order.
  FEntries.Sort();
  std::sort(FTempNames.begin(), FTempNames.end());
  if (LookAtEntries && !FByLook) {
    // The first entries in the order a walk asks for them; the rest are
    // looked at when asked for.
    FStats.resize(std::min(FEntries.size(), kMostLooked));
    for (size_t I = 0; I < FStats.size(); ++I) {
      const TNamedEntry Listed = FEntries[I];
      if (Listed.Tag != kFolder &&
          DirStatAt(Handle, std::string(Listed.Name), false, FStats[I]) == 0)
        FEntries.SetTag(I, Listed.Tag | kLooked);
    }
  }
  FHandle = std::move(Handle);
  FDir = Folder;
}

void TFolderSnapshot::Clear() {
  FDir.clear();
  FHandle = TDirHandle();
  FByLook = false;
  FCount = 0;
  FEntries.Clear();
  FStats.clear();
  FNext = 0;
  FTempNames.clear();
}

bool TFolderSnapshot::Covers(const std::string& Path) const {
  return !FDir.empty() && Path.size() > FDir.size() && Path.compare(0, FDir.size(), FDir) == 0 &&
         Path.find('/', FDir.size()) == std::string::npos;
}

bool TFolderSnapshot::LookAt(std::string_view Entry, TFsStat& St) const {
  return DirStatAt(FHandle, std::string(Entry), false, St) == 0;
}

size_t TFolderSnapshot::Find(std::string_view Entry) const {
  // FNext moves even in const methods, so one thread asks at a time. A name not found leaves it
  // where it was.
  size_t At = FNext;
  if (At >= FEntries.size() || FEntries.Name(At) != Entry) {
    At = FEntries.IndexOf(Entry);
    if (At == npos) return npos;
  }
  FNext = At + 1;
  return (FEntries.Tag(At) & kGone) != 0 ? npos : At;
}

bool TFolderSnapshot::GetFileInfo(const std::string& Path, TFileInfo& Info, bool LocalTimes) const {
  std::string Entry;
  TFsStat St;
  if (FByLook) {
    Entry = Name(Path);
    if (!LookAt(Entry, St)) {
      ResetFileInfo(Info);
      return false;
    }
  } else {
    const size_t At = Find(Name(Path));
    if (At == npos) {
      ResetFileInfo(Info);
      return false;
    }
    Entry = FEntries.Name(At);
    // kLooked is set only below FStats.size(), so the index holds. A link is looked at anew, just
    // before its target.
    if ((FEntries.Tag(At) & kLooked) != 0 && !S_ISLNK(FStats[At].Mode)) {
      St = FStats[At];
    } else if (DirStatAt(FHandle, Entry, false, St) != 0) {
      ResetFileInfo(Info);
      return false;
    }
  }
  TFsStat Target;
  const bool TargetIsDir = S_ISLNK(St.Mode) && DirStatAt(FHandle, Entry, true, Target) == 0 &&
                           S_ISDIR(Target.Mode);
  TWin32FindData Data;
  FindDataFromStat(Path, St, TargetIsDir, Data);
  return FileInfoFromFindData(Data, false, Info, LocalTimes);
}

bool TFolderSnapshot::Exists(const std::string& Path) const {
  TFsStat St;
  if (FByLook) return LookAt(Name(Path), St);
  return Find(Name(Path)) != npos;
}

void TFolderSnapshot::Forget(const std::string& Path) {
  // By look, no tag is needed: the next look misses the removed entry itself.
  if (FByLook || !Covers(Path)) return;
  const size_t At = Find(Name(Path));
  if (At != npos) FEntries.SetTag(At, FEntries.Tag(At) | kGone);
}

std::vector<std::string> TFolderSnapshot::HiddenTempNames() const {
  std::vector<std::string> Names;
  TFsStat St;
  for (const std::string& Name : FTempNames)
    if (FByLook ? LookAt(Name, St) : Find(Name) != npos) Names.push_back(Name);
  return Names;
}
