#pragma once
// The stored names taken in one destination folder, each with the source
// file that took it: two source files whose copies would carry the same
// name (a file and its packed form, two folders stored into one) must not
// overwrite each other's copy.
//
// A folder may hold millions of files, and each is claimed before it is
// decided on. A claim is a few bytes appended to the others: the source's
// own name, and the stored name only where it is not the own name with an
// ending seen before (".gz", ".zip"); the source's folder once per run of
// claims from one folder. A table of 64-bit slots, at most half full,
// finds them: each holds where its claim lies and the upper half of the
// stored name's hash, so that a probe meeting another name passes on
// without reading that claim, and the table grows without reading any.
//
// Both are paged (core/PagedArray.h): up to a memory limit they are plain
// memory; beyond it pages not used for a while go to a scratch file, and
// the claims of a folder of any size take a few MiB. The table's pages
// are small, as a claim looks at one place in it at random.
//
// Threads: one thread uses the claims at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/PagedArray.h"

class TStoredNameClaims {
public:
  static constexpr int64_t kMemoryLimit = int64_t(6) << 20;

  // MemoryLimit: the bytes of pages held in memory at most. Folder: where
  // the scratch file goes (empty: the program's private temporary folder).
  explicit TStoredNameClaims(int64_t MemoryLimit = kMemoryLimit, std::string Folder = "");
  ~TStoredNameClaims();
  TStoredNameClaims(TStoredNameClaims&&) noexcept;
  TStoredNameClaims& operator=(TStoredNameClaims&&) noexcept;

  // Claims Name for the source file Source (a full path). True when the
  // name was free or Source holds it already; otherwise false, and Holder
  // is the source that holds it.
  bool Claim(std::string_view Name, std::string_view Source, std::string& Holder);
  void Clear();
  size_t Size() const { return FCount; }
  // The most bytes of pages held in memory at once since the last Clear
  // (at most: the peaks of the claims and of the table added up).
  int64_t PeakMemoryBytes() const;

private:
  using TSlots = TPagedArray<uint64_t>;
  // A claim as kept: its own name, and the stored name as its ending (an
  // index into FEndings) or whole (kWhole). The texts are valid until the
  // next claim is read.
  struct TKept {
    std::string_view Own;
    uint8_t Ending = 0;
    std::string_view Whole;
  };
  static constexpr uint8_t kWhole = 255;
  TKept Read(uint64_t At);
  // Size bytes of the claims at At: where they lie when a page in memory
  // holds them all, else copied into Copy.
  const char* Fetch(uint64_t At, size_t Size, std::string& Copy) const;
  std::string_view FetchText(uint64_t& At, std::string& Copy) const;
  void Append(uint64_t At, uint8_t Ending, std::string_view Own, std::string_view Name,
              size_t Need);
  bool Stores(const TKept& Kept, std::string_view Name) const;
  // Room for one more claim in the table, at most half of its slots taken.
  void MakeRoom();
  size_t SlotCount() const { return FSlots ? FSlots->size() : 0; }
  // The memory of the claims and of the table.
  int64_t CharsLimit() const { return FMemoryLimit / 6; }
  int64_t SlotsLimit() const { return FMemoryLimit - CharsLimit(); }

  int64_t FMemoryLimit;
  std::string FFolder;
  uint32_t FCharShift;                 // the claims' pages are 1 << FCharShift bytes
  std::unique_ptr<TPageCache> FChars;  // the claims one after another, FUsed bytes of them
  uint64_t FUsed = 0;
  size_t FCount = 0;
  std::vector<std::string> FEndings;
  // Where each run of claims from one folder starts, and the folder with
  // its last "/".
  std::vector<std::pair<uint32_t, std::string>> FFolders;
  // 0 free, else the hash's upper half above 1 + where the claim starts;
  // 1 << FSlotBits of them.
  std::unique_ptr<TSlots> FSlots;
  int FSlotBits = 0;
  mutable std::string FOwnCopy, FWholeCopy;
};
