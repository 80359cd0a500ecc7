#include "core/FolderLookAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/PathUtils.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// Makes the folder Dest, whose parent is there, relative to that parent
// opened from Root part by part without following a link: a link swapped in
// on the way leads nowhere, and the walk meets it itself. Without Root (or
// for a Dest not below it) the parent is opened by its path.
bool MakeFolderBelow(const std::string& Root, const std::string& Dest) {
  const std::string Path = RemovePathDelimiter(Dest);
  const std::string Name = ExtractFileName(Path);
  const std::string Parent = ExtractFileDir(Path);
  const std::string Top = AddPathDelimiter(Root);
  const std::string Below = AddPathDelimiter(Parent);
  TDirHandle Folder;
  if (Root.empty() || Below.compare(0, Top.size(), Top) != 0) {
    if (DirOpen(Parent, false, Folder) != 0) return false;
  } else {
    if (DirOpen(Top.size() > 1 ? RemovePathDelimiter(Top) : Top, true, Folder) != 0) return false;
    for (size_t Start = Top.size(); Start < Below.size();) {
      const size_t Slash = Below.find('/', Start);
      TDirHandle Next;
      if (DirOpenAt(Folder, Below.substr(Start, Slash - Start), Next) != 0) return false;
      Folder = std::move(Next);
      Start = Slash + 1;
    }
  }
  return !Name.empty() && mkdirat(Folder.Get(), Name.c_str(), 0777) == 0;
}

// One folder and its destination folder, as the walk would look at them.
// Null when the source folder cannot be opened without following a link or
// cannot be listed: the walk's own look then meets the same and says so.
std::unique_ptr<TFolderLook> LookAt(const std::string& Source, const std::string& Dest,
                                    bool MakeDest, const std::string& DestRoot) {
  // A folder this large has its destination looked at on a thread of its
  // own meanwhile: the walk may be waiting for it.
  constexpr size_t kEntriesForTwoThreads = 512;
  auto Look = std::make_unique<TFolderLook>();
  if (DirOpen(AddLongPathPrefix(RemovePathDelimiter(Source)), false, Look->SourceFolder) != 0 ||
      ListFolderNames(Look->SourceFolder, Look->SourceEntries) != 0)
    return nullptr;
  const size_t Count = Look->SourceEntries.size();
  // The looks of a very large folder are bounded as its destination's are;
  // the walk looks at the entries beyond them in their turn.
  const size_t Looked = std::min(Count, TFolderSnapshot::kMostLooked);
  Look->SourceStats.resize(Looked);
  Look->SourceLooked.assign(Looked, 0);
  // A scan with no destination side (a restore's, a verify's) has none
  // looked at: two failing lookups of an empty path per folder.
  if (!Dest.empty()) Look->Dest = std::make_shared<TFolderSnapshot>();
  // Read only once the thread is joined, which it always is before return.
  bool DestTaken = Dest.empty();
  std::thread DestSide;
  if (Count >= kEntriesForTwoThreads && !DestTaken) {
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
  for (size_t I = 0; I < Looked; ++I) {
    const TNamedEntry Entry = Look->SourceEntries[I];
    if (IsListedFolder(Entry)) continue;
    Look->SourceLooked[I] =
        DirStatAt(Look->SourceFolder, std::string(Entry.Name), false, Look->SourceStats[I]) == 0;
  }
  if (DestSide.joinable()) DestSide.join();
  if (!DestTaken) Look->Dest->Take(Dest, true);
  // Found missing, not in the way of anything: its parent is there (the
  // walk entered it before telling of this folder), a link in its place
  // would have been found.
  if (MakeDest && Look->Dest && Look->Dest->Listed() && !Look->Dest->Opened() &&
      MakeFolderBelow(DestRoot, Dest)) {
    Look->MadeDest = true;
    Look->Dest->Take(Dest, true);
  }
  return Look;
}

}  // namespace

size_t TFolderLookAhead::ThreadsForThisMachine() {
  const int Cores = UsableCpuCount();
  return Cores > 4 ? static_cast<size_t>(std::min(Cores - 2, 6)) : Cores > 2 ? 2 : 1;
}

TFolderLookAhead::TFolderLookAhead(size_t Threads, size_t Ahead, size_t EntriesAhead,
                                   std::string DestRoot)
    : FAhead(std::max<size_t>(Ahead, 1)),
      FEntriesAhead(std::max<size_t>(EntriesAhead, 1)),
      FDestRoot(std::move(DestRoot)),
      FThreadLimit(Threads) {}

void TFolderLookAhead::StartThreads(size_t Wanted) {
  // Started as folders come to look at: a walk of one folder or a few (a
  // restore or verify of a small tree) starts none or one, where six cost
  // it a tenth of its time.
  Wanted = std::min(Wanted, FThreadLimit);
  while (FThreads.size() < Wanted) FThreads.emplace_back([this] { Work(); });
}

TFolderLookAhead::~TFolderLookAhead() {
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
  for (TItem& Item : FItems) Unmake(Item);
}

void TFolderLookAhead::Unmake(TItem& Item) {
  // A folder made ahead of a walk that never came to it (the run stopped)
  // goes again, as long as it is still empty: a stopped run leaves the
  // folders it entered, not the ones it would have entered next.
  if (!Item.Look || !Item.Look->MadeDest) return;
  Item.Look->Dest.reset();
  DirRemove(RemovePathDelimiter(Item.Dest));
  Item.Look.reset();
}

void TFolderLookAhead::Expect(const std::vector<TExpectedFolder>& Folders) {
  size_t Added = 0;
  size_t Waiting = 0;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    auto At = FItems.begin();
    for (const TExpectedFolder& Folder : Folders) {
      if (FIndex.count(Folder.Source) > 0) continue;
      const auto Placed = FItems.emplace(At);
      Placed->Source = Folder.Source;
      Placed->Dest = Folder.Dest;
      Placed->MakeDest = Folder.MakeDest;
      FIndex.emplace(Folder.Source, Placed);
      ++Added;
    }
    if (FThreads.size() < FThreadLimit)
      for (const TItem& Item : FItems)
        if (Item.State == TState::Waiting && ++Waiting == FThreadLimit) break;
  }
  StartThreads(Waiting);
  // A thread for each new folder at most, and none for a folder without
  // subfolders: most folders of a tree are such, and every thread woken
  // for nothing costs two switches (a few hundred for a small tree).
  if (Added >= FThreads.size())
    FWork.notify_all();
  else
    for (size_t I = 0; I < Added; ++I) FWork.notify_one();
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
  if (Item->State != TState::Done) {
    // A look under way ends within a fraction of a millisecond. The walk
    // waits for it awake: a thread put to sleep can take longer than that
    // to run again, on a virtual machine above all.
    constexpr auto kAwake = std::chrono::microseconds(300);
    Lock.unlock();
    const auto Until = std::chrono::steady_clock::now() + kAwake;
    while (!Item->Ready.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < Until)
      std::this_thread::yield();
    Lock.lock();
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
  if (Wake) StartThreads(1);
  if (Wake) FWork.notify_one();
}

void TFolderLookAhead::FreeLater(TDirHandle&& Folder) {
  if (Folder.IsOpen()) FreeLater(std::make_shared<TDirHandle>(std::move(Folder)));
}

void TFolderLookAhead::Forget(TItems::iterator Item) {
  // The threads waiting for work are woken once a few folders wait in the
  // window, not for each folder taken: a wake-up costs about what looking
  // at a small folder does. They are woken while most of the looks are
  // still ahead of the walk, since a thread put to sleep may take a while
  // to run again.
  constexpr size_t kRoomToWake = 8;
  Unmake(*Item);
  const bool EntriesFull = FHeldEntries >= FEntriesAhead;
  if (Item->State != TState::Waiting) {
    FHeldEntries -= Item->Entries;
    --FHeldLooks;
  }
  FIndex.erase(Item->Source);
  FItems.erase(Item);
  if (EntriesFull && FHeldEntries < FEntriesAhead) {
    FWork.notify_all();
    return;
  }
  size_t Waiting = 0;
  size_t Seen = 0;
  for (auto It = FItems.begin(); It != FItems.end() && Seen < FAhead; ++It, ++Seen)
    if (It->State == TState::Waiting) ++Waiting;
  if (Waiting == std::min(kRoomToWake, FAhead)) FWork.notify_all();
}

bool TFolderLookAhead::LetGoBeyondWindow() {
  // The look kept furthest ahead of the walk, outside the window, goes: a
  // walk down a deep tree of wide folders leaves the looks at the later
  // siblings of every folder on its way behind it, each holding open
  // folders. Its folder is looked at again once it is in the window.
  size_t Position = FItems.size();
  for (auto It = FItems.rbegin(); It != FItems.rend() && --Position >= FAhead; ++It) {
    if (It->State != TState::Done || It->Dropped) continue;
    Unmake(*It);
    if (It->Look) FToFree.push_back(std::shared_ptr<TFolderLook>(std::move(It->Look)));
    FHeldEntries -= It->Entries;
    It->Entries = 0;
    --FHeldLooks;
    It->State = TState::Waiting;
    It->Ready.store(false, std::memory_order_release);
    return true;
  }
  return false;
}

TFolderLookAhead::TItems::iterator TFolderLookAhead::NextInWindow() {
  size_t Seen = 0;
  for (auto It = FItems.begin(); It != FItems.end() && Seen < FAhead; ++It, ++Seen)
    if (It->State == TState::Waiting) return It;
  return FItems.end();
}

void TFolderLookAhead::Work() {
  std::unique_lock<std::mutex> Lock(FLock);
  for (;;) {
    TItems::iterator Next = FItems.end();
    FWork.wait(Lock, [&] {
      if (FStop || !FToFree.empty()) return true;
      if (FHeldEntries >= FEntriesAhead) return false;
      Next = NextInWindow();
      if (Next == FItems.end()) return false;
      return FHeldLooks < MaxHeldLooks() || LetGoBeyondWindow();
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
    ++FHeldLooks;
    const std::string Source = Next->Source;
    const std::string Dest = Next->Dest;
    const bool MakeDest = Next->MakeDest;
    Lock.unlock();
    std::unique_ptr<TFolderLook> Look = LookAt(Source, Dest, MakeDest, FDestRoot);
    const size_t Entries =
        Look ? Look->SourceEntries.size() + (Look->Dest ? Look->Dest->Size() : 0) : 0;
    Lock.lock();
    Next->Look = std::move(Look);
    Next->Entries = Entries;
    FHeldEntries += Entries;
    Next->State = TState::Done;
    Next->Ready.store(true, std::memory_order_release);
    if (Next->Dropped) Forget(Next);
    if (FWalkWaits) FDone.notify_all();
  }
}
