#pragma once
// The stored names taken in one destination folder, each with the source
// file that took it: two source files whose copies would carry the same
// name (a file and its packed form, two folders stored into one) must not
// overwrite each other's copy.
//
// A folder may hold a million files, and each is claimed before it is
// decided on. A claim is a few bytes in one block: the source's own name,
// and the stored name only where it is not the own name with an ending
// seen before (".gz", ".zip"); the source's folder once per run of claims
// from one folder. A table of positions, at most half full, finds them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ListMemory.h"

class TStoredNameClaims {
public:
  // Claims Name for the source file Source (a full path). True when the
  // name was free or Source holds it already; otherwise false, and Holder
  // is the source that holds it.
  bool Claim(std::string_view Name, std::string_view Source, std::string& Holder);
  void Clear();
  size_t Size() const { return FCount; }

private:
  // A claim as kept: its own name, and the stored name as its ending (an
  // index into FEndings) or whole (kWhole).
  struct TKept {
    std::string_view Own;
    uint8_t Ending = 0;
    std::string_view Whole;
  };
  static constexpr uint8_t kWhole = 255;
  TKept Read(uint32_t At) const;
  bool Stores(const TKept& Kept, std::string_view Name) const;
  uint64_t HashOf(const TKept& Kept) const;
  // Room for one more claim in the table, at most half of its slots taken.
  void MakeRoom();
  void Place(uint32_t At, uint64_t Hash);
  uint32_t* Slots() const { return reinterpret_cast<uint32_t*>(FSlots.Data()); }
  size_t SlotCount() const { return FSlots.Size() / sizeof(uint32_t); }

  TListMemory FChars;  // the claims one after another, FUsed bytes of it
  size_t FUsed = 0;
  size_t FCount = 0;
  std::vector<std::string> FEndings;
  // Where each run of claims from one folder starts in FChars, and the
  // folder with its last "/".
  std::vector<std::pair<uint32_t, std::string>> FFolders;
  TListMemory FSlots;  // 1 + the position of a claim in FChars, 0 free; a power of two
};
