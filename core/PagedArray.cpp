/*
 * Keeps fixed-size pages in memory up to a limit and moves the less recently used ones to a
 * temporary file. Reads and writes reach a page through Load, which has Shrink make room first;
 * Shrink saves a victim through TScratchFile and releases it with Forget. FPages holds the state
 * of each page, FResident the loaded pages by slot and FFree the empty slots. Load, Shrink and
 * Forget take no lock and rely on the caller holding FLock.
 */
#include "core/PagedArray.h"

#include <algorithm>
#include <stdexcept>

#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "platform/SysErrors.h"

bool TScratchFile::Write(const void* Data, size_t Size, int64_t Offset) {
  // After one failure further writes are refused until Reset; Shrink then stops evicting and the
  // pages stay in memory beyond the limit.
  if (FFailed) return false;
  if (!FFile.IsOpen()) {
    std::string Path;
    const std::string Folder = FFolder.empty() ? GetProgramTempDir() : FFolder;
    if (FsCreateTemp(RemovePathDelimiter(Folder), "zv-list", 0600, FFile, Path) != 0) {
      FFailed = true;
      return false;
    }
    // Unlinked at once: the data lives as long as the list, not longer.
    FsUnlink(Path);
  }
  int64_t Count = 0;
  if (FsWriteAllAt(FFile.Get(), Data, static_cast<int64_t>(Size), Offset, Count) != 0) {
    FFailed = true;
    return false;
  }
  // The end of the furthest write, which Shrink uses as the place for the next new page.
  FSize = std::max(FSize, Offset + static_cast<int64_t>(Size));
  return true;
}

void TScratchFile::Read(void* Data, size_t Size, int64_t Offset) const {
  int64_t Count = 0;
  const uint32_t Err = FsReadAllAt(FFile.Get(), Data, static_cast<int64_t>(Size), Offset, Count);
  if (Err != 0 || Count != static_cast<int64_t>(Size))
    throw std::runtime_error("The scratch file of a file list cannot be read: " +
                             SysErrorMessage(Err));
}

void TScratchFile::Reset() {
  FFile = TFsFd();
  FSize = 0;
  FFailed = false;
}

TPageCache::TPageCache(int64_t MemoryLimit, uint32_t PageBytes, std::string Folder)
    : FMemoryLimit(MemoryLimit), FPageBytes(PageBytes), FFile(std::move(Folder)) {}

TPageCache::~TPageCache() = default;

void TPageCache::ReadSlow(size_t Page, uint32_t Offset, void* Out, size_t Size) const {
  std::lock_guard Guard(FLock);
  const TPage& Entry = FPages[Page];
  if (!Entry.Data && Entry.FileOffset < 0) {
    // Never written: zeros, and nothing is made for a read.
    std::memset(Out, 0, Size);
    return;
  }
  // Copied while the lock is held, because the pointer from Load is good only until the page is
  // evicted.
  std::memcpy(Out, Load(Page) + Offset, Size);
}

void TPageCache::WriteSlow(size_t Page, uint32_t Offset, const void* In, size_t Size) {
  std::lock_guard Guard(FLock);
  std::memcpy(Load(Page) + Offset, In, Size);
  FPages[Page].Dirty = true;
}

char* TPageCache::Load(size_t Page) const {
  TPage& Entry = FPages[Page];
  Entry.Used = true;
  if (Entry.Data) return Entry.Data.get();
  // Room is made before the allocation, so the peak exceeds the limit only when nothing can be
  // evicted.
  Shrink(Page);
  Entry.Data = std::make_unique<char[]>(FPageBytes);  // zeros
  if (Entry.FileOffset >= 0) FFile.Read(Entry.Data.get(), FPageBytes, Entry.FileOffset);
  if (FFree.empty()) {
    Entry.Slot = static_cast<uint32_t>(FResident.size());
    FResident.push_back(Page);
  } else {
    Entry.Slot = FFree.back();
    FFree.pop_back();
    FResident[Entry.Slot] = Page;
  }
  FMemory += FPageBytes;
  FPeak = std::max(FPeak, FMemory);
  return Entry.Data.get();
}

void TPageCache::Shrink(size_t Keep) const {
  while (FMemory + FPageBytes > FMemoryLimit && !FFile.Failed()) {
    // Two rounds at most: the first may only have taken the marks away.
    size_t Victim = kNoPage;
    for (size_t Step = 0; Step < 2 * FResident.size() && Victim == kNoPage; ++Step) {
      if (FHand >= FResident.size()) FHand = 0;
      const size_t Page = FResident[FHand++];
      if (Page == kNoPage || Page == Keep) continue;
      // A page used since the hand last passed loses its mark and is spared once; it is taken if
      // the hand returns before it is used again.
      if (FPages[Page].Used) {
        FPages[Page].Used = false;
        continue;
      }
      Victim = Page;
    }
    if (Victim == kNoPage) return;
    TPage& Entry = FPages[Victim];
    // A clean page that already has a copy in the file is released without writing.
    if (Entry.FileOffset < 0 || Entry.Dirty) {
      // A page keeps its place in the file once it has one.
      const int64_t Offset = Entry.FileOffset < 0 ? FFile.Size() : Entry.FileOffset;
      // On failure the victim stays loaded and its state unchanged, so no data is lost.
      if (!FFile.Write(Entry.Data.get(), FPageBytes, Offset)) return;
      Entry.FileOffset = Offset;
      Entry.Dirty = false;
    }
    Forget(Victim);
    if (!FSpilled.load(std::memory_order_relaxed)) FSpilled.store(true);
  }
}

void TPageCache::Forget(size_t Page) const {
  TPage& Entry = FPages[Page];
  if (!Entry.Data) return;
  Entry.Data.reset();
  FMemory -= FPageBytes;
  // The slot is emptied, not erased, because the other pages' Slot numbers must stay valid.
  FResident[Entry.Slot] = kNoPage;
  FFree.push_back(Entry.Slot);
}

void TPageCache::ResizePages(size_t Count) {
  std::lock_guard Guard(FLock);
  // Cut-off pages are released before the resize, or FMemory and FResident would still count them.
  for (size_t Page = Count; Page < FPages.size(); ++Page) Forget(Page);
  FPages.resize(Count);
}

void TPageCache::DropPage(size_t Page) {
  std::lock_guard Guard(FLock);
  if (Page >= FPages.size()) return;
  Forget(Page);
  // Without a file place the page reads as zeros again. Its old place is not reused; a later
  // eviction appends.
  FPages[Page].FileOffset = -1;
  FPages[Page].Dirty = false;
}

void TPageCache::Clear() {
  // FPeak is not reset, so the peak spans earlier contents too.
  std::lock_guard Guard(FLock);
  FPages.clear();
  FPages.shrink_to_fit();
  FResident.clear();
  FFree.clear();
  FHand = 0;
  FFile.Reset();
  FSpilled.store(false);
  FMemory = 0;
}

int64_t TPageCache::MemoryBytes() const {
  std::lock_guard Guard(FLock);
  // Adds the bookkeeping by reserved capacity, whereas FPeak covers page data alone.
  return FMemory + static_cast<int64_t>(FPages.capacity() * sizeof(TPage) +
                                        FResident.capacity() * sizeof(size_t) +
                                        FFree.capacity() * sizeof(uint32_t));
}

int64_t TPageCache::PeakMemoryBytes() const {
  std::lock_guard Guard(FLock);
  return FPeak;
}

int64_t TPageCache::SpilledBytes() const {
  std::lock_guard Guard(FLock);
  return FFile.Size();
}
