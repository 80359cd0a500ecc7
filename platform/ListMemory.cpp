/*
 * Keeps one resizable block that starts on the heap, or in mapped pages if large at once, and
 * after moving to pages stays there, even when shrunk, until Release. FMapped tells which kind
 * FData is, and FSize must match the last Resize, because the mapped length is computed from it
 * again.
 */
#include "platform/ListMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Rounds up: with pages of 4096 bytes, 5000 gives 8192 and 4096 stays 4096.
size_t WholePages(size_t Bytes) {
  static const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (Bytes + Page - 1) / Page * Page;
}

}  // namespace

TListMemory::TListMemory(TListMemory&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)),
      FSize(std::exchange(Other.FSize, 0)),
      FMapped(std::exchange(Other.FMapped, false)) {}

TListMemory& TListMemory::operator=(TListMemory&& Other) noexcept {
  if (this != &Other) {
    Release();
    FData = std::exchange(Other.FData, nullptr);
    FSize = std::exchange(Other.FSize, 0);
    FMapped = std::exchange(Other.FMapped, false);
  }
  return *this;
}

void TListMemory::Resize(size_t Bytes) {
  if (Bytes == 0) {
    Release();
    return;
  }
  if (FMapped) {
    void* Moved = mremap(FData, WholePages(FSize), WholePages(Bytes), MREMAP_MAYMOVE);
    // As in the other branches, the throw comes before any field changes, so the old block stays
    // valid and owned.
    if (Moved == MAP_FAILED) throw std::bad_alloc();
    FData = static_cast<char*>(Moved);
  } else if (Bytes < kFromSystem) {
    void* Moved = std::realloc(FData, Bytes);
    if (!Moved) throw std::bad_alloc();
    FData = static_cast<char*>(Moved);
  } else {
    void* Mapped =
        mmap(nullptr, WholePages(Bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapped == MAP_FAILED) throw std::bad_alloc();
    if (FData) std::memcpy(Mapped, FData, FSize < Bytes ? FSize : Bytes);
    std::free(FData);
    FData = static_cast<char*>(Mapped);
    FMapped = true;
  }
  FSize = Bytes;
}

void TListMemory::Release() {
  if (FMapped)
    munmap(FData, WholePages(FSize));
  else
    std::free(FData);
  FData = nullptr;
  FSize = 0;
  FMapped = false;
}
