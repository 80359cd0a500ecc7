/*
 * Keeps length-prefixed records in pages and moves pages between memory and a scratch file to stay
 * near a memory limit. Append fills the last page and returns a position; Read splits it into page
 * and offset, and PageData loads the page again if it was evicted. Both make room through Shrink
 * before a page is allocated, which picks its victims by the FClock stamps. TRecordQueue gathers
 * small records into chunks and stores each chunk as one record.
 */
#include "core/RecordStore.h"

#include <algorithm>
#include <cstring>

// Bytes AC 02 give 0x2C + (2 << 7) = 300. An unfinished value ends in 0 after ten bytes at most,
// because Shift stops at 63.
uint64_t ReadVarint(const char*& P, const char* End) {
  uint64_t Value = 0;
  for (int Shift = 0; P < End && Shift < 64; Shift += 7) {
    const auto Byte = static_cast<uint8_t>(*P++);
    Value |= static_cast<uint64_t>(Byte & 0x7F) << Shift;
    if ((Byte & 0x80) == 0) return Value;
  }
  return 0;
}

std::string_view ReadText(const char*& P, const char* End) {
  const uint64_t Length = ReadVarint(P, End);
  // Compared with the bytes left, because P + Length could overflow on a damaged length.
  if (Length > static_cast<uint64_t>(End - P)) {
    P = End;
    return {};
  }
  const std::string_view Text(P, static_cast<size_t>(Length));
  P += Length;
  return Text;
}

// A limit of 1 MiB halves the page from 1 MiB to 128 KiB, an eighth of the limit.
TRecordStore::TRecordStore(int64_t MemoryLimit, std::string Folder)
    : FMemoryLimit(MemoryLimit), FPageSize(kPageSize), FFile(std::move(Folder)) {
  while (FPageSize > (64u << 10) && FPageSize > FMemoryLimit / 8) FPageSize /= 2;
}

TRecordStore::~TRecordStore() = default;

// Earlier positions become invalid and may meet new records; FPeak is kept.
void TRecordStore::Clear() {
  std::lock_guard Guard(FLock);
  FPages.clear();
  FFile.Reset();
  FMemory = 0;
}

uint64_t TRecordStore::Append(std::string_view Bytes) {
  std::string Head;
  AppendVarint(Head, Bytes.size());
  const size_t Whole = Head.size() + Bytes.size();
  std::lock_guard Guard(FLock);
  if (FPages.empty() || FPages.back().Capacity - FPages.back().Used < Whole) {
    // A record larger than a page gets a page of its own size.
    const auto Capacity = static_cast<uint32_t>(std::max<size_t>(FPageSize, Whole));
    Shrink(FPages.size(), Capacity);
    TPage Page;
    // Not cleared: only the used part is ever read or written out.
    Page.Data = std::make_unique_for_overwrite<char[]>(Capacity);
    Page.Capacity = Capacity;
    FPages.push_back(std::move(Page));
    FMemory += Capacity;
    FPeak = std::max(FPeak, FMemory);
  }
  TPage& Page = FPages.back();
  // Page 3, offset 5 gives 3 * 1048576 + 5 = 3145733. The offset fits in 20 bits because a shared
  // page is at most 1 MiB and an oversized one holds a single record at offset 0.
  const uint64_t Position =
      (static_cast<uint64_t>(FPages.size() - 1) << kOffsetBits) | Page.Used;
  std::memcpy(Page.Data.get() + Page.Used, Head.data(), Head.size());
  std::memcpy(Page.Data.get() + Page.Used + Head.size(), Bytes.data(), Bytes.size());
  Page.Used += static_cast<uint32_t>(Whole);
  Page.LastUse = ++FClock;
  return Position;
}

void TRecordStore::Read(uint64_t Position, std::string& Out) const {
  const size_t Index = static_cast<size_t>(Position >> kOffsetBits);
  const uint32_t Offset = static_cast<uint32_t>(Position & ((uint64_t(1) << kOffsetBits) - 1));
  std::lock_guard Guard(FLock);
  Out.clear();
  if (Index >= FPages.size() || Offset >= FPages[Index].Used) return;
  const char* Data = PageData(Index);
  const char* P = Data + Offset;
  const char* End = Data + FPages[Index].Used;
  const uint64_t Length = ReadVarint(P, End);
  if (Length > static_cast<uint64_t>(End - P)) return;
  // Copied under the lock, as another Read may evict the page.
  Out.assign(P, static_cast<size_t>(Length));
}

const char* TRecordStore::PageData(size_t Index) const {
  TPage& Page = FPages[Index];
  Page.LastUse = ++FClock;
  if (Page.Data) return Page.Data.get();
  Shrink(Index, Page.Capacity);
  auto Data = std::make_unique_for_overwrite<char[]>(Page.Capacity);
  FFile.Read(Data.get(), Page.Used, Page.FileOffset);
  Page.Data = std::move(Data);
  FMemory += Page.Capacity;
  FPeak = std::max(FPeak, FMemory);
  return Page.Data.get();
}

// With a limit of 8 MiB and eight 1 MiB pages held, a ninth evicts one; if no page can go, the
// limit is exceeded.
void TRecordStore::Shrink(size_t Keep, int64_t Bytes) const {
  while (FMemory + Bytes > FMemoryLimit && !FFile.Failed()) {
    // The page used longest ago, never the one being filled or asked for.
    size_t Oldest = FPages.size();
    for (size_t I = 0; I + 1 < FPages.size(); ++I) {
      if (I == Keep || !FPages[I].Data) continue;
      if (Oldest == FPages.size() || FPages[I].LastUse < FPages[Oldest].LastUse) Oldest = I;
    }
    if (Oldest == FPages.size()) return;
    TPage& Page = FPages[Oldest];
    // A page already in the file is dropped without a second write.
    if (Page.FileOffset < 0 && !WriteOut(Page)) return;
    Page.Data.reset();
    FMemory -= Page.Capacity;
  }
}

bool TRecordStore::WriteOut(TPage& Page) const {
  // Only pages no longer filled go, so each is written once, at the end.
  const int64_t Offset = FFile.Size();
  if (!FFile.Write(Page.Data.get(), Page.Used, Offset)) return false;
  Page.FileOffset = Offset;
  return true;
}

int64_t TRecordStore::MemoryBytes() const {
  std::lock_guard Guard(FLock);
  return FMemory;
}

int64_t TRecordStore::PeakMemoryBytes() const {
  std::lock_guard Guard(FLock);
  return FPeak;
}

int64_t TRecordStore::SpilledBytes() const {
  std::lock_guard Guard(FLock);
  return FFile.Size();
}

TRecordQueue::TRecordQueue(int64_t MemoryLimit, std::string Folder)
    : FStore(MemoryLimit, std::move(Folder)) {}

void TRecordQueue::Append(std::string_view Record) {
  AppendText(FOpen, Record);
  ++FCount;
  if (FOpen.size() < kChunk) return;
  FChunks.push_back(FStore.Append(FOpen));
  FOpen.clear();
}

// Full chunks come first and FOpen last, which keeps the order of arrival. Each must not append to
// or clear this queue, since its views point into these buffers.
void TRecordQueue::ForEach(const std::function<void(std::string_view)>& Each) const {
  const auto Records = [&](const std::string& Chunk) {
    const char* P = Chunk.data();
    const char* End = P + Chunk.size();
    while (P < End) Each(ReadText(P, End));
  };
  std::string Chunk;
  for (const uint64_t At : FChunks) {
    FStore.Read(At, Chunk);
    Records(Chunk);
  }
  Records(FOpen);
}

void TRecordQueue::Clear() {
  FStore.Clear();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint64_t>().swap(FChunks);
  std::string().swap(FOpen);
  FCount = 0;
}
