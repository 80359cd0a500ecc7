#include "core/FolderLookAhead.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "core/PathUtils.h"
#include "core/XlFileUtils.h"

namespace {

// One folder and its destination folder, as the walk would look at them.
// Null when the source folder cannot be opened without following a link or
// cannot be listed: the walk's own look then meets the same and says so.
std::unique_ptr<TFolderLook> LookAt(const std::string& Source, const std::string& Dest) {
  // A folder this large has its destination looked at on a thread of its
  // own meanwhile: the walk may be waiting for it.
  constexpr size_t kEntriesForTwoThreads = 512;
  auto Look = std::make_unique<TFolderLook>();
  if (DirOpen(AddLongPathPrefix(RemovePathDelimiter(Source)), false, Look->SourceFolder) != 0 ||
      ListFolderNames(Look->SourceFolder, Look->SourceEntries) != 0)
    return nullptr;
  const size_t Count = Look->SourceEntries.size();
  Look->SourceStats.resize(Count);
  Look->SourceLooked.assign(Count, 0);
  Look->Dest = std::make_shared<TFolderSnapshot>();
  // Read only once the thread is joined, which it always is before return.
  bool DestTaken = false;
  std::thread DestSide;
  if (Count >= kEntriesForTwoThreads) {
    try {
      DestSide = std::thread([&Snapshot = *Look->Dest, &Dest, &DestTaken] {
        try {
          Snapshot.Take(Dest, true);
          DestTaken = true;
        } catch (...) {
          // Taken again below, where a failure reaches the caller.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this one looks at both sides.
    }
  }
  for (size_t I = 0; I < Count; ++I) {
    const TListedName& Entry = Look->SourceEntries[I];
    if (Entry.IsFolder) continue;
    Look->SourceLooked[I] =
        DirStatAt(Look->SourceFolder, Entry.Name, false, Look->SourceStats[I]) == 0;
  }
  if (DestSide.joinable()) DestSide.join();
  if (!DestTaken) Look->Dest->Take(Dest, true);
  return Look;
}

}  // namespace

TFolderLookAhead::TFolderLookAhead(size_t Threads, size_t Ahead) : FAhead(std::max<size_t>(Ahead, 1)) {
  for (size_t I = 0; I < Threads; ++I) FThreads.emplace_back([this] { Work(); });
}

TFolderLookAhead::~TFolderLookAhead() {
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

void TFolderLookAhead::Expect(const std::vector<std::pair<std::string, std::string>>& Folders) {
  {
    std::lock_guard<std::mutex> Lock(FLock);
    auto At = FItems.begin();
    for (const auto& [Source, Dest] : Folders) {
      if (FIndex.count(Source) > 0) continue;
      TItem Item;
      Item.Source = Source;
      Item.Dest = Dest;
      const auto Placed = FItems.insert(At, std::move(Item));
      FIndex.emplace(Source, Placed);
    }
  }
  FWork.notify_all();
}

std::unique_ptr<TFolderLook> TFolderLookAhead::Take(const std::string& Source) {
  std::unique_lock<std::mutex> Lock(FLock);
  const auto Found = FIndex.find(Source);
  if (Found == FIndex.end()) return nullptr;
  const TItems::iterator Item = Found->second;
  if (Item->State == TState::Waiting) {
    // Not reached: looking now on this thread costs the same.
    Forget(Item);
    return nullptr;
  }
  ++FWalkWaits;
  FDone.wait(Lock, [&] { return Item->State == TState::Done; });
  --FWalkWaits;
  std::unique_ptr<TFolderLook> Look = std::move(Item->Look);
  Forget(Item);
  return Look;
}

void TFolderLookAhead::Drop(const std::string& Source) {
  std::lock_guard<std::mutex> Lock(FLock);
  const auto Found = FIndex.find(Source);
  if (Found == FIndex.end()) return;
  if (Found->second->State == TState::Busy) {
    Found->second->Dropped = true;
    return;
  }
  Forget(Found->second);
}

void TFolderLookAhead::FreeLater(std::shared_ptr<void> Object) {
  // A few at a time: a wake-up costs more than closing one folder.
  constexpr size_t kFreeBatch = 8;
  if (!Object) return;
  bool Wake = false;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FToFree.push_back(std::move(Object));
    Wake = FToFree.size() == kFreeBatch;
  }
  if (Wake) FWork.notify_one();
}

void TFolderLookAhead::FreeLater(TDirHandle&& Folder) {
  if (Folder.IsOpen()) FreeLater(std::make_shared<TDirHandle>(std::move(Folder)));
}

void TFolderLookAhead::Forget(TItems::iterator Item) {
  // The threads waiting for room are woken once half of it is free, not
  // for each folder taken: a wake-up costs about what looking at a small
  // folder does.
  if (Item->State != TState::Waiting && --FHeld == FAhead / 2) FWork.notify_all();
  FIndex.erase(Item->Source);
  FItems.erase(Item);
}

void TFolderLookAhead::Work() {
  std::unique_lock<std::mutex> Lock(FLock);
  for (;;) {
    TItems::iterator Next = FItems.end();
    FWork.wait(Lock, [&] {
      if (FStop || !FToFree.empty()) return true;
      if (FHeld >= FAhead) return false;
      Next = std::find_if(FItems.begin(), FItems.end(),
                          [](const TItem& Item) { return Item.State == TState::Waiting; });
      return Next != FItems.end();
    });
    if (FStop) return;
    if (!FToFree.empty()) {
      std::vector<std::shared_ptr<void>> Free;
      Free.swap(FToFree);
      Lock.unlock();
      Free.clear();
      Lock.lock();
      continue;
    }
    Next->State = TState::Busy;
    ++FHeld;
    const std::string Source = Next->Source;
    const std::string Dest = Next->Dest;
    Lock.unlock();
    std::unique_ptr<TFolderLook> Look = LookAt(Source, Dest);
    Lock.lock();
    Next->Look = std::move(Look);
    Next->State = TState::Done;
    if (Next->Dropped) Forget(Next);
    if (FWalkWaits) FDone.notify_all();
  }
}
