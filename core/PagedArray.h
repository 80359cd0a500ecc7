#pragma once
// Arrays of fixed-size elements that hold something for every file of a
// run (the words of the scanned-file list, its index of destinations, the
// record positions of a zip directory read back): their memory must not
// grow with the number of files, yet while they are small a read or write
// must cost no more than a vector access.
//
// Elements are packed into pages of a fixed size. Up to MemoryLimit bytes
// of pages stay in memory; beyond it a page not used for a while goes to
// the scratch file (a clock over the pages in memory: each use marks a
// page, the hand passes marked ones once, unmarking them, and takes the
// first unmarked; a miss costs no search through thousands of pages): a page changed since it was last written is written back,
// a page the file already holds unchanged is just dropped. A page asked
// for again is read back (one pread of one page: pages meant for random
// lookups are made small, so that a miss costs little). A scratch file
// that cannot be made or written keeps every page in memory: the array
// works all the same, only larger.
//
// Threads: while no page has left memory, reads take no lock and touch
// nothing (the case of every list that fits its limit). Once pages were
// written out, reads take the array's lock, as they may read a page back
// and push another out. Get and size may be called from several threads
// at once; every change only while no one reads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/FileSystem.h"

// A nameless file in the program's private temporary folder (or Folder),
// made on the first write and unlinked at once: what is written lives as
// long as its owner, and nothing remains whatever happens to the program.
class TScratchFile {
 public:
  explicit TScratchFile(std::string Folder = "") : FFolder(std::move(Folder)) {}

  // Writes Size bytes at Offset; false when the file cannot be made or
  // written. A failure is final (Failed): the owner keeps its data in
  // memory from then on rather than retrying on every page.
  bool Write(const void* Data, size_t Size, int64_t Offset);
  // Reads Size bytes at Offset; several threads may read at once. Throws
  // std::runtime_error when they cannot be read: the list would be wrong.
  void Read(void* Data, size_t Size, int64_t Offset) const;
  // Bytes written up to the furthest end.
  int64_t Size() const { return FSize; }
  bool Failed() const { return FFailed; }
  // Closes the file (its data goes with it).
  void Reset();

 private:
  std::string FFolder;
  TFsFd FFile;
  int64_t FSize = 0;
  bool FFailed = false;
};

// The element-blind part of TPagedArray: the pages, the cache and the file.
class TPageCache {
 public:
  TPageCache(int64_t MemoryLimit, uint32_t PageBytes, std::string Folder);
  ~TPageCache();
  TPageCache(const TPageCache&) = delete;
  TPageCache& operator=(const TPageCache&) = delete;

  uint32_t PageBytes() const { return FPageBytes; }
  size_t PageCount() const { return FPages.size(); }

  // The page's bytes when no lock is needed to use them: nothing has left
  // memory and the page was made. Null otherwise (use the slow calls).
  char* Direct(size_t Page) const {
    if (FSpilled.load(std::memory_order_relaxed)) return nullptr;
    return FPages[Page].Data.get();
  }
  // Copies Size bytes at Offset of the page into Out (zeros for a page
  // never written), reading the page back when it left memory.
  void ReadSlow(size_t Page, uint32_t Offset, void* Out, size_t Size) const;
  void WriteSlow(size_t Page, uint32_t Offset, const void* In, size_t Size);

  // Pages become Count: new ones read as zeros without taking memory until
  // written; pages beyond Count go (memory and all).
  void ResizePages(size_t Count);
  // Frees the page without writing it: it reads as zeros afterwards. For
  // an array read once from front to back and then thrown away.
  void DropPage(size_t Page);
  void Clear();

  // Bytes of pages in memory and of the page table.
  int64_t MemoryBytes() const;
  int64_t PeakMemoryBytes() const;
  // Bytes of the scratch file.
  int64_t SpilledBytes() const;

 private:
  struct TPage {
    std::unique_ptr<char[]> Data;  // null while only in the file, or never written
    int64_t FileOffset = -1;       // -1 before it was first written out
    uint32_t Slot = 0;             // its place in FResident while in memory
    bool Used = false;             // used since the clock's hand last passed
    bool Dirty = false;            // changed since it was written out
  };
  static constexpr size_t kNoPage = ~size_t(0);
  // The page in memory (read back, or made of zeros), for use with FLock
  // held.
  char* Load(size_t Page) const;
  // Makes room for one more page: pushes out pages the clock finds unused,
  // never Keep. Called with FLock held.
  void Shrink(size_t Keep) const;
  void Forget(size_t Page) const;

  const int64_t FMemoryLimit;
  const uint32_t FPageBytes;
  mutable std::mutex FLock;
  mutable std::vector<TPage> FPages;
  // The clock: the pages in memory (kNoPage in a free place), the free
  // places and the hand.
  mutable std::vector<size_t> FResident;
  mutable std::vector<uint32_t> FFree;
  mutable size_t FHand = 0;
  mutable TScratchFile FFile;
  mutable std::atomic<bool> FSpilled{false};
  mutable int64_t FMemory = 0;
  mutable int64_t FPeak = 0;
};

template <typename T>
class TPagedArray {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(sizeof(T) > 0 && (sizeof(T) & (sizeof(T) - 1)) == 0,
                "elements must not straddle pages");

 public:
  // PageBytes: a power of two of at least sizeof(T). Folder: where the
  // scratch file goes (empty: the program's private temporary folder).
  TPagedArray(int64_t MemoryLimit, uint32_t PageBytes, std::string Folder = "")
      : FCache(MemoryLimit, PageBytes, std::move(Folder)),
        FShift(Log2(PageBytes / sizeof(T))),
        FMask((size_t(1) << FShift) - 1) {}

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }

  T Get(size_t Index) const {
    T Value;
    const size_t Page = Index >> FShift;
    const uint32_t Offset = static_cast<uint32_t>((Index & FMask) * sizeof(T));
    if (const char* Data = FCache.Direct(Page)) {
      std::memcpy(&Value, Data + Offset, sizeof(T));
      return Value;
    }
    FCache.ReadSlow(Page, Offset, &Value, sizeof(T));
    return Value;
  }
  void Set(size_t Index, const T& Value) {
    const size_t Page = Index >> FShift;
    const uint32_t Offset = static_cast<uint32_t>((Index & FMask) * sizeof(T));
    if (char* Data = FCache.Direct(Page)) {
      std::memcpy(Data + Offset, &Value, sizeof(T));
      return;
    }
    FCache.WriteSlow(Page, Offset, &Value, sizeof(T));
  }
  void PushBack(const T& Value) {
    if ((FSize >> FShift) >= FCache.PageCount()) FCache.ResizePages((FSize >> FShift) + 1);
    Set(FSize++, Value);
  }
  // Count elements, all zero bytes.
  void AssignZero(size_t Count) {
    FCache.Clear();
    FDropped = 0;
    FCache.ResizePages((Count + FMask) >> FShift);
    FSize = Count;
  }
  // Keeps the first Count elements (Count at most size()).
  void Truncate(size_t Count) {
    FCache.ResizePages((Count + FMask) >> FShift);
    FSize = Count;
  }
  // Count elements (at least size()), the new ones all zero bytes: only
  // the rest of the last page is written, the pages added take no memory.
  void Grow(size_t Count) {
    T Zero;
    std::memset(&Zero, 0, sizeof Zero);
    // A Truncate left the elements it cut in the last page.
    for (size_t Index = FSize; Index < std::min(Count, (FSize + FMask) & ~FMask); ++Index)
      Set(Index, Zero);
    FCache.ResizePages((Count + FMask) >> FShift);
    FSize = Count;
  }
  // Frees the pages wholly before Index without writing them: a table read
  // once in order gives its memory back as it goes.
  void DropBefore(size_t Index) {
    for (; FDropped < (Index >> FShift); ++FDropped) FCache.DropPage(FDropped);
  }
  void Clear() {
    FCache.Clear();
    FSize = 0;
    FDropped = 0;
  }

  int64_t MemoryBytes() const { return FCache.MemoryBytes(); }
  int64_t PeakMemoryBytes() const { return FCache.PeakMemoryBytes(); }
  int64_t SpilledBytes() const { return FCache.SpilledBytes(); }

 private:
  static int Log2(size_t Value) {
    int Bits = 0;
    while ((size_t(1) << (Bits + 1)) <= Value) ++Bits;
    return Bits;
  }

  TPageCache FCache;
  const int FShift;
  const size_t FMask;
  size_t FSize = 0;
  size_t FDropped = 0;  // pages DropBefore has freed
};
