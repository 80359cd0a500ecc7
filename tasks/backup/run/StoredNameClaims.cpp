/*
 * Claim hashes a stored name and probes a table of positions for it; on a free slot it appends a
 * packed claim to one block and enters its position. The table can be rebuilt from the block
 * alone, which MakeRoom does when it grows. So Claim, Read and MakeRoom must agree on the layout:
 * ending byte, own name, then the stored name if kept whole.
 */
#include "tasks/backup/run/StoredNameClaims.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/FolderNames.h"

namespace {

// FNV-1a, continued over the parts of a name kept apart.
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t Hash(uint64_t H, std::string_view Text) {
  for (const char C : Text) H = (H ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  return H;
}

// An ending a packed form gives a name: short, after the own name whole.
constexpr size_t kLongestEnding = 8;

}  // namespace

TStoredNameClaims::TKept TStoredNameClaims::Read(uint32_t At) const {
  TKept Kept;
  const char* P = FChars.Data() + At;
  Kept.Ending = static_cast<uint8_t>(*P++);
  P = GetPackedText(P, Kept.Own);
  if (Kept.Ending == kWhole) GetPackedText(P, Kept.Whole);
  return Kept;
}

bool TStoredNameClaims::Stores(const TKept& Kept, std::string_view Name) const {
  if (Kept.Ending == kWhole) return Kept.Whole == Name;
  const std::string& Ending = FEndings[Kept.Ending];
  return Name.size() == Kept.Own.size() + Ending.size() &&
         Name.substr(0, Kept.Own.size()) == Kept.Own && Name.substr(Kept.Own.size()) == Ending;
}

// Hashing the own name and then its ending gives the same value as hashing the joined name, so a
// rebuilt table matches the lookups in Claim.
uint64_t TStoredNameClaims::HashOf(const TKept& Kept) const {
  if (Kept.Ending == kWhole) return Hash(kHashStart, Kept.Whole);
  return Hash(Hash(kHashStart, Kept.Own), FEndings[Kept.Ending]);
}

bool TStoredNameClaims::Claim(std::string_view Name, std::string_view Source,
                              std::string& Holder) {
  MakeRoom();
  const uint64_t NameHash = Hash(kHashStart, Name);
  const size_t Mask = SlotCount() - 1;
  for (size_t Slot = NameHash & Mask;; Slot = (Slot + 1) & Mask) {
    const uint32_t Taken = Slots()[Slot];
    // Claims are never removed singly, so a free slot proves the name is not taken.
    if (Taken == 0) break;
    const TKept Kept = Read(Taken - 1);
    if (!Stores(Kept, Name)) continue;
    // The last run starting at or before the claim: with runs at 0 and 500, position 320 belongs
    // to the first.
    const auto Folder =
        std::upper_bound(FFolders.begin(), FFolders.end(), Taken - 1,
                         [](uint32_t At, const auto& Run) { return At < Run.first; }) -
        1;
    Holder = Folder->second;
    Holder += Kept.Own;
    return Holder == Source;
  }
  const size_t Slash = Source.rfind('/');
  const std::string_view Folder = Source.substr(0, Slash == std::string_view::npos ? 0 : Slash + 1);
  const std::string_view Own = Source.substr(Folder.size());
  uint8_t Ending = kWhole;
  // For "a.txt" stored as "a.txt.gz" the rest is ".gz"; an unchanged name has the empty ending,
  // which takes an index too.
  if (Name.size() >= Own.size() && Name.size() - Own.size() <= kLongestEnding &&
      Name.substr(0, Own.size()) == Own) {
    const std::string_view Rest = Name.substr(Own.size());
    const auto Seen = std::find(FEndings.begin(), FEndings.end(), Rest);
    if (Seen != FEndings.end()) {
      // Indexes stop at 254, so none equals kWhole; later new endings are kept whole.
      Ending = static_cast<uint8_t>(Seen - FEndings.begin());
    } else if (FEndings.size() < kWhole) {
      Ending = static_cast<uint8_t>(FEndings.size());
      FEndings.emplace_back(Rest);
    }
  }
  const size_t Need =
      1 + PackedTextSize(Own.size()) + (Ending == kWhole ? PackedTextSize(Name.size()) : 0);
  // Slots hold the position plus 1 in 32 bits.
  if (FUsed + Need >= UINT32_MAX) throw std::length_error("too many stored names in one folder");
  if (FUsed + Need > FChars.Size()) FChars.Resize(std::max(2 * FChars.Size(), FUsed + Need + 4096));
  const auto At = static_cast<uint32_t>(FUsed);
  // A walk claims the files of one folder after the other.
  if (FFolders.empty() || FFolders.back().second != Folder) FFolders.emplace_back(At, Folder);
  char* P = FChars.Data() + At;
  *P++ = static_cast<char>(Ending);
  P = PutPackedText(P, Own);
  if (Ending == kWhole) PutPackedText(P, Name);
  FUsed += Need;
  ++FCount;
  Place(At, NameHash);
  return true;
}

void TStoredNameClaims::Clear() {
  // Handed back, not kept: the next folder is mostly far smaller.
  FChars.Release();
  FSlots.Release();
  FUsed = 0;
  FCount = 0;
  // Swapping frees the capacity, which clear() would keep.
  std::vector<std::string>().swap(FEndings);
  std::vector<std::pair<uint32_t, std::string>>().swap(FFolders);
}

void TStoredNameClaims::MakeRoom() {
  constexpr size_t kFirstSlots = 64;
  // The 33rd claim needs 66 slots, so a table of 64 grows to 128.
  if (2 * (FCount + 1) <= SlotCount()) return;
  const size_t Count = FSlots.Size() == 0 ? kFirstSlots : 2 * SlotCount();
  FSlots.Release();
  FSlots.Resize(Count * sizeof(uint32_t));
  std::memset(FSlots.Data(), 0, FSlots.Size());
  for (size_t At = 0; At < FUsed;) {
    const TKept Kept = Read(static_cast<uint32_t>(At));
    Place(static_cast<uint32_t>(At), HashOf(Kept));
    // Must equal the size Claim reserved, or the walk loses the start of the next claim.
    At += 1 + PackedTextSize(Kept.Own.size()) +
          (Kept.Ending == kWhole ? PackedTextSize(Kept.Whole.size()) : 0);
  }
}

void TStoredNameClaims::Place(uint32_t At, uint64_t Hash) {
  const size_t Mask = SlotCount() - 1;
  size_t Slot = Hash & Mask;
  while (Slots()[Slot] != 0) Slot = (Slot + 1) & Mask;
  // Plus 1, since the first claim is at position 0 and 0 marks a free slot.
  Slots()[Slot] = At + 1;
}
