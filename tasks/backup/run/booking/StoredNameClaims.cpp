#include "tasks/backup/run/booking/StoredNameClaims.h"

#include <algorithm>
#include <stdexcept>

#include "core/FolderNames.h"

namespace {

// FNV-1a, its bits mixed at the end: the table takes the upper ones.
uint64_t HashOf(std::string_view Text) {
  uint64_t H = 14695981039346656037ull;
  for (const char C : Text) H = (H ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  H = (H ^ (H >> 33)) * 0xff51afd7ed558ccdull;
  H = (H ^ (H >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return H ^ (H >> 33);
}

// An ending a packed form gives a name: short, after the own name whole.
constexpr size_t kLongestEnding = 8;

// Pages of the table: a claim reads one at random, so a miss costs little.
constexpr uint32_t kSlotPage = 4096;
constexpr int kFirstSlotBits = 6;

// The bytes before a packed text's own at most: its length.
const size_t kLengthBytes = PackedTextSize(UINT32_MAX) - UINT32_MAX;

// The slot a tag's probe starts from in a table of 1 << Bits slots: the
// upper bits of the tag, so that doubling the table makes slot H slot 2H
// or 2H + 1.
size_t Home(uint32_t Tag, int Bits) { return Tag >> (32 - Bits); }

void Place(TPagedArray<uint64_t>& Slots, int Bits, uint64_t Taken) {
  const size_t Mask = Slots.size() - 1;
  size_t Slot = Home(static_cast<uint32_t>(Taken >> 32), Bits);
  while (Slots.Get(Slot) != 0) Slot = (Slot + 1) & Mask;
  Slots.Set(Slot, Taken);
}

// Calls Use(Page, Offset, Done, Part) for each page's part of Size bytes
// at At, in pages of 1 << Shift bytes.
template <typename F>
void ByPages(uint64_t At, size_t Size, uint32_t Shift, F Use) {
  const uint64_t PageBytes = uint64_t(1) << Shift;
  for (size_t Done = 0; Done < Size;) {
    const uint64_t From = At + Done;
    const auto Offset = static_cast<uint32_t>(From & (PageBytes - 1));
    const auto Part = static_cast<size_t>(std::min<uint64_t>(Size - Done, PageBytes - Offset));
    Use(static_cast<size_t>(From >> Shift), Offset, Done, Part);
    Done += Part;
  }
}

}  // namespace

TStoredNameClaims::TStoredNameClaims(int64_t MemoryLimit, std::string Folder)
    : FMemoryLimit(MemoryLimit), FFolder(std::move(Folder)), FCharShift(16) {
  // The claims are read only where a name's hash meets: a sixth of the
  // memory, in pages small enough for a few of them to fit.
  while (FCharShift > 12 && (int64_t(1) << FCharShift) > CharsLimit() / 4) --FCharShift;
}

TStoredNameClaims::~TStoredNameClaims() = default;
TStoredNameClaims::TStoredNameClaims(TStoredNameClaims&&) noexcept = default;
TStoredNameClaims& TStoredNameClaims::operator=(TStoredNameClaims&&) noexcept = default;

const char* TStoredNameClaims::Fetch(uint64_t At, size_t Size, std::string& Copy) const {
  const uint64_t PageBytes = uint64_t(1) << FCharShift;
  const uint64_t Offset = At & (PageBytes - 1);
  if (Offset + Size <= PageBytes)
    if (const char* Data = FChars->Direct(static_cast<size_t>(At >> FCharShift)))
      return Data + Offset;
  Copy.resize(Size);
  ByPages(At, Size, FCharShift, [&](size_t Page, uint32_t PageOffset, size_t Done, size_t Part) {
    FChars->ReadSlow(Page, PageOffset, Copy.data() + Done, Part);
  });
  return Copy.data();
}

std::string_view TStoredNameClaims::FetchText(uint64_t& At, std::string& Copy) const {
  // Its length first, then the whole of it.
  std::string_view Text;
  GetPackedText(Fetch(At, static_cast<size_t>(std::min<uint64_t>(kLengthBytes, FUsed - At)), Copy),
                Text);
  const size_t Size = PackedTextSize(Text.size());
  GetPackedText(Fetch(At, Size, Copy), Text);
  At += Size;
  return Text;
}

TStoredNameClaims::TKept TStoredNameClaims::Read(uint64_t At) {
  TKept Kept;
  Kept.Ending = static_cast<uint8_t>(*Fetch(At++, 1, FOwnCopy));
  Kept.Own = FetchText(At, FOwnCopy);
  if (Kept.Ending == kWhole) Kept.Whole = FetchText(At, FWholeCopy);
  return Kept;
}

void TStoredNameClaims::Append(uint64_t At, uint8_t Ending, std::string_view Own,
                               std::string_view Name, size_t Need) {
  const uint64_t PageBytes = uint64_t(1) << FCharShift;
  if (!FChars)
    FChars = std::make_unique<TPageCache>(CharsLimit(), static_cast<uint32_t>(PageBytes), FFolder);
  const auto Pages = static_cast<size_t>((At + Need + PageBytes - 1) >> FCharShift);
  if (Pages > FChars->PageCount()) FChars->ResizePages(Pages);
  // Written where it goes while its page is in memory, else put together
  // and copied there.
  const uint64_t Offset = At & (PageBytes - 1);
  char* Direct =
      Offset + Need <= PageBytes ? FChars->Direct(static_cast<size_t>(At >> FCharShift)) : nullptr;
  if (!Direct) FOwnCopy.resize(Need);
  char* P = Direct ? Direct + Offset : FOwnCopy.data();
  *P++ = static_cast<char>(Ending);
  P = PutPackedText(P, Own);
  if (Ending == kWhole) PutPackedText(P, Name);
  if (Direct) return;
  ByPages(At, Need, FCharShift, [&](size_t Page, uint32_t PageOffset, size_t Done, size_t Part) {
    FChars->WriteSlow(Page, PageOffset, FOwnCopy.data() + Done, Part);
  });
}

bool TStoredNameClaims::Stores(const TKept& Kept, std::string_view Name) const {
  if (Kept.Ending == kWhole) return Kept.Whole == Name;
  const std::string& Ending = FEndings[Kept.Ending];
  return Name.size() == Kept.Own.size() + Ending.size() &&
         Name.substr(0, Kept.Own.size()) == Kept.Own && Name.substr(Kept.Own.size()) == Ending;
}

bool TStoredNameClaims::Claim(std::string_view Name, std::string_view Source,
                              std::string& Holder) {
  MakeRoom();
  const auto Tag = static_cast<uint32_t>(HashOf(Name) >> 32);
  const size_t Mask = SlotCount() - 1;
  size_t Slot = Home(Tag, FSlotBits);
  for (;; Slot = (Slot + 1) & Mask) {
    const uint64_t Taken = FSlots->Get(Slot);
    if (Taken == 0) break;
    if (static_cast<uint32_t>(Taken >> 32) != Tag) continue;
    const uint32_t At = static_cast<uint32_t>(Taken) - 1;
    const TKept Kept = Read(At);
    if (!Stores(Kept, Name)) continue;
    const auto Folder =
        std::upper_bound(FFolders.begin(), FFolders.end(), At,
                         [](uint32_t Start, const auto& Run) { return Start < Run.first; }) -
        1;
    Holder = Folder->second;
    Holder += Kept.Own;
    return Holder == Source;
  }
  const size_t Slash = Source.rfind('/');
  const std::string_view Folder = Source.substr(0, Slash == std::string_view::npos ? 0 : Slash + 1);
  const std::string_view Own = Source.substr(Folder.size());
  uint8_t Ending = kWhole;
  if (Name.size() >= Own.size() && Name.size() - Own.size() <= kLongestEnding &&
      Name.substr(0, Own.size()) == Own) {
    const std::string_view Rest = Name.substr(Own.size());
    const auto Seen = std::find(FEndings.begin(), FEndings.end(), Rest);
    if (Seen != FEndings.end()) {
      Ending = static_cast<uint8_t>(Seen - FEndings.begin());
    } else if (FEndings.size() < kWhole) {
      Ending = static_cast<uint8_t>(FEndings.size());
      FEndings.emplace_back(Rest);
    }
  }
  const size_t Need =
      1 + PackedTextSize(Own.size()) + (Ending == kWhole ? PackedTextSize(Name.size()) : 0);
  // A slot keeps where a claim starts in 32 bits.
  if (FUsed + Need >= UINT32_MAX) throw std::length_error("too many stored names in one folder");
  const auto At = static_cast<uint32_t>(FUsed);
  Append(At, Ending, Own, Name, Need);
  // A walk claims the files of one folder after the other.
  if (FFolders.empty() || FFolders.back().second != Folder) FFolders.emplace_back(At, Folder);
  FUsed += Need;
  ++FCount;
  FSlots->Set(Slot, (uint64_t(Tag) << 32) | (uint64_t(At) + 1));
  return true;
}

void TStoredNameClaims::Clear() {
  // Handed back, not kept: the next folder is mostly far smaller.
  FChars.reset();
  FSlots.reset();
  FSlotBits = 0;
  FUsed = 0;
  FCount = 0;
  std::vector<std::string>().swap(FEndings);
  std::vector<std::pair<uint32_t, std::string>>().swap(FFolders);
}

void TStoredNameClaims::MakeRoom() {
  if (2 * (FCount + 1) <= SlotCount()) return;
  if (!FSlots) {
    FSlots = std::make_unique<TSlots>(SlotsLimit(), kSlotPage, FFolder);
    FSlots->AssignZero(size_t(1) << kFirstSlotBits);
    FSlotBits = kFirstSlotBits;
    return;
  }
  // Doubled where it lies, so that the table alone has the memory of the
  // slots: slot H's claims go to 2H or 2H + 1, a little on where their
  // probe ran on. Going down from the top, the claims leave the old
  // slots before new ones are put there, and a spilled table is read and
  // written page after page rather than at random.
  // A tag has 32 bits for the slot it starts from (and the claims' 4 GiB
  // end well before).
  if (FSlotBits == 32) throw std::length_error("too many stored names in one folder");
  TSlots& Slots = *FSlots;
  const size_t Old = Slots.size();
  Slots.Grow(2 * Old);
  ++FSlotBits;
  const size_t Mask = 2 * Old - 1;
  // The run through slot 0 may have begun at the table's end: it goes
  // last, as do the few claims whose probe would pass slots not yet gone
  // through (it would find a hole once those move).
  std::vector<uint64_t> Later;
  size_t First = 0;
  for (uint64_t Taken; (Taken = Slots.Get(First)) != 0; ++First) {
    Later.push_back(Taken);
    Slots.Set(First, 0);
  }
  for (size_t At = Old - 1; At > First; --At) {
    const uint64_t Taken = Slots.Get(At);
    if (Taken == 0) continue;
    Slots.Set(At, 0);
    size_t Slot = Home(static_cast<uint32_t>(Taken >> 32), FSlotBits);
    while (!(Slot > First && Slot < At) && Slots.Get(Slot) != 0) Slot = (Slot + 1) & Mask;
    if (Slot > First && Slot < At)
      Later.push_back(Taken);
    else
      Slots.Set(Slot, Taken);
  }
  for (const uint64_t Taken : Later) Place(Slots, FSlotBits, Taken);
}

int64_t TStoredNameClaims::PeakMemoryBytes() const {
  return (FSlots ? FSlots->PeakMemoryBytes() : 0) + (FChars ? FChars->PeakMemoryBytes() : 0);
}
