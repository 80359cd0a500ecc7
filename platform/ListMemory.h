#pragma once
// Memory for a list that may grow to tens of megabytes and go again (the
// names of a folder of a million entries). Small, it comes from the C
// library's heap; from kFromSystem on, from the system in whole pages,
// grown without a copy and given straight back when released. The library
// would keep a large block freed in its heap (it raises its own bound for
// blocks taken from the system to the largest one freed), where the small
// allocations made around it keep it from ever going back.
#include <cstddef>

class TListMemory {
public:
  static constexpr size_t kFromSystem = size_t(256) << 10;

  TListMemory() = default;
  ~TListMemory() { Release(); }
  TListMemory(TListMemory&& Other) noexcept;
  TListMemory& operator=(TListMemory&& Other) noexcept;
  TListMemory(const TListMemory&) = delete;
  TListMemory& operator=(const TListMemory&) = delete;

  // Bytes in all, the content kept up to the smaller size; the memory may
  // move. Throws std::bad_alloc when there is none.
  void Resize(size_t Bytes);
  void Release();
  char* Data() const { return FData; }
  size_t Size() const { return FSize; }

private:
  char* FData = nullptr;
  size_t FSize = 0;
  bool FMapped = false;  // taken from the system
};
