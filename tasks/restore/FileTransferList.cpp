/*
 * Keeps each entry as one 64-bit word in Items (kind, selection, record position) and a packed
 * record in FRecords. Adds go through Append and Pack, reads of record fields through Unpack; a
 * change to such a field packs a new record and replaces the word, while kind and selection can
 * change in the word alone. Records name folders by id in a shared folder table, so words, records
 * and folders must be cleared together. Lookups by destination build a hash index on demand, which
 * is dropped whenever entries move or a destination changes.
 */
#include "tasks/restore/FileTransferList.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/RecordStore.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"

bool IsFileType(TFileType Kind) {
  return Kind == ftFile || Kind == ftLink;
}

bool IsDirType(TFileType Kind, bool WithEmpty) {
  return Kind == ftDir || (WithEmpty && Kind == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const std::string& ASource,
                                     const std::string& ADest, TDateTime ATmSt, int32_t AAttr,
                                     int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp,
                                     bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType),
      IsSelected(ASel),
      Compressed(AComp),
      ZipCompressed(AZip),
      Encrypted(AEnc),
      FromZip(AType == ftZipFile),
      FName(ADest.empty() ? std::string() : ExtractFileName(ADest)),
      FSource(ASource),
      FDest(ADest),
      FTimeStamp(ATmSt),
      DirIndex(AIndex),
      FAttr(AAttr),
      USize(AUSize),
      FSize(AFSize) {}

namespace {

// The flags byte that starts a record.
constexpr uint8_t kComp = 1, kZip = 2, kEnc = 4, kFromZip = 8;
// For this flag and the next two, a set bit means the field is absent from the record. Unpack has
// to test the bit before reading, or every later field would be read from the wrong place.
constexpr uint8_t kSameSize = 16;    // FSize equals USize: not stored
constexpr uint8_t kNameIsLeaf = 32;  // the name is the destination's name: not stored
constexpr uint8_t kSameLeaf = 64;    // the source's name is the destination's: not stored

// Each prefix has just one slot, chosen by its hash. Two prefixes sharing a slot push each other
// out, so a folder can be interned twice under different ids; both ids still give the right path.
constexpr size_t kRecentFolders = 256;
// Must be a power of two, and the table only doubles from here, because probing uses size() - 1 as
// a bit mask.
constexpr size_t kMinDestSlots = 1024;
// Pages of the entries' words, read mostly in order; of the destination
// index, read at random: a page that has to come back costs one small read.
constexpr uint32_t kItemPageBytes = 16 << 10;
constexpr uint32_t kDestPageBytes = 4 << 10;

constexpr uint64_t kSlotIndexMask = 0xFFFFFFFF;
// The index is stored plus one so that a used slot is never 0, the mark of a free one: hash 0xAB
// with index 0 gives 0x000000AB00000001.
uint64_t DestSlot(size_t Hash, int Index) {
  return (static_cast<uint64_t>(Hash & kSlotIndexMask) << 32) | (static_cast<uint64_t>(Index) + 1);
}

// Linear probing from the slot the hash's low bits name: in 1024 slots, hash 0x1403 starts at slot
// 3 and tries 4 next. The loop ends only at a free slot, so callers must keep the table from
// filling up. Equal destinations are not merged; each entry takes its own slot.
void InsertSlot(TPagedArray<uint64_t>& Table, uint64_t Value) {
  const size_t Mask = Table.size() - 1;
  for (size_t Slot = (Value >> 32) & Mask;; Slot = (Slot + 1) & Mask) {
    if (Table.Get(Slot) != 0) continue;
    Table.Set(Slot, Value);
    return;
  }
}

// The result is a view into Path and lives no longer than it does. "a/b" gives "b", "a/" gives an
// empty leaf, and a path without "/" is all leaf.
std::string_view LeafOf(std::string_view Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace

TFileTransferList::TFileTransferList(int64_t MemoryLimit)
    : FMemoryLimit(MemoryLimit),
      Items(std::max<int64_t>(MemoryLimit, kItemPageBytes), kItemPageBytes),
      FRecords(std::make_unique<TRecordStore>(MemoryLimit)),
      NoItem(ftNone, "", "", FileTimeToLocalDateTimeDef(CurrentFileTime()), 0, 0, 0, 0, false,
             false, false, false) {
  // Also the first set-up: InternFolder takes a remainder by the number of recent slots, so these
  // must exist before anything is added.
  Clear();
}

// Defined here because the header only declares TRecordStore, and unique_ptr needs the complete
// type to delete it.
TFileTransferList::~TFileTransferList() = default;

void TFileTransferList::Clear() {
  Items.Clear();
  FRecords->Clear();
  // Row 0 stands for the empty path and ends every parent chain, so real folders get ids from 1.
  FFolders.assign(1, TFolder{0, 0, 0});
  FFolderBytes.clear();
  // These slots hold ids of the table just emptied; left in place, they would hand out ids that
  // mean nothing or another folder.
  FRecentFolders.assign(kRecentFolders, TRecentFolder());
  DropDestIndex();
}

// Works from the full prefix upwards: on a miss the parent is interned first, by recursion, and
// then one row is added for the last part only. The recursion ends at the empty prefix or at a
// recent slot that matches.
uint32_t TFileTransferList::InternFolder(std::string_view Prefix) {
  if (Prefix.empty()) return 0;
  TRecentFolder& Recent =
      FRecentFolders[std::hash<std::string_view>()(Prefix) % FRecentFolders.size()];
  if (Recent.Id != 0 && Recent.Prefix == Prefix) return Recent.Id;
  // The parent is the prefix up to the "/" before the last one.
  const size_t Cut = Prefix.size() >= 2 ? Prefix.rfind('/', Prefix.size() - 2) : std::string::npos;
  // For "/home/u/" the search skips the final slash and finds the one at 5, so the parent is
  // "/home/" and the part "u/". For "/" there is no earlier slash: the parent is empty and the
  // part is "/".
  const std::string_view Parent = Cut == std::string::npos ? std::string_view() : Prefix.substr(0, Cut + 1);
  const uint32_t ParentId = InternFolder(Parent);
  const std::string_view Part = Prefix.substr(Parent.size());
  // Start is the length of FFolderBytes before the part is appended, so the row has to be added
  // first.
  FFolders.push_back(TFolder{ParentId, static_cast<uint32_t>(FFolderBytes.size()),
                             static_cast<uint32_t>(Part.size())});
  FFolderBytes.append(Part);
  // The slot may have moved while the parent was interned.
  TRecentFolder& Slot =
      FRecentFolders[std::hash<std::string_view>()(Prefix) % FRecentFolders.size()];
  Slot.Prefix.assign(Prefix);
  Slot.Id = static_cast<uint32_t>(FFolders.size() - 1);
  return Slot.Id;
}

// Walks from the folder up to the root collecting ids, then appends the parts in reverse, which
// gives "/", "home/", "u/" for "/home/u/". Id 0 gives an empty path.
std::string TFileTransferList::FolderPath(uint32_t Id) const {
  uint32_t Chain[256];
  size_t Depth = 0;
  size_t Length = 0;
  std::string Path;
  for (uint32_t At = Id; At != 0 && At < FFolders.size(); At = FFolders[At].Parent) {
    if (Depth == std::size(Chain)) {
      // Deeper than the chain holds: the rest is put together from the top.
      Path = FolderPath(At);
      // At is not put in the chain, since the recursive call has already included its part in
      // Path.
      break;
    }
    Chain[Depth++] = At;
    Length += FFolders[At].Length;
  }
  // The extra room is for the leaf that Unpack appends to the result.
  Path.reserve(Path.size() + Length + 64);
  while (Depth > 0) {
    const TFolder& Folder = FFolders[Chain[--Depth]];
    Path.append(FFolderBytes, Folder.Start, Folder.Length);
  }
  return Path;
}

// "/home/u/a.txt" becomes the id of "/home/u/" followed by the text "a.txt"; an empty path becomes
// id 0 and an empty text.
void TFileTransferList::AppendPath(std::string& Out, std::string_view Path) {
  const std::string_view Leaf = LeafOf(Path);
  AppendVarint(Out, InternFolder(Path.substr(0, Path.size() - Leaf.size())));
  AppendText(Out, Leaf);
}

size_t TFileTransferList::DestHash(const std::string& Dest) {
  return std::hash<std::string>()(Dest);
}

// Appends a new record on every call, also for a changed entry; the former record stays in the
// store, with no word pointing to it, until Clear. The order of the fields is the format Unpack
// reads, so both must change together. Info.FName is not stored, as Unpack takes it from the
// destination.
uint64_t TFileTransferList::Pack(const std::string& AName, const TFileTransferInfo& Info) {
  const std::string_view DestLeaf = LeafOf(Info.FDest);
  const std::string_view SourceLeaf = LeafOf(Info.FSource);
  uint8_t Flags = (Info.Compressed ? kComp : 0) | (Info.ZipCompressed ? kZip : 0) |
                  (Info.Encrypted ? kEnc : 0) | (Info.FromZip ? kFromZip : 0);
  // With name "a.txt", source "/src/a.txt", destination "/dst/a.txt" and equal sizes, all three
  // bits are set (16 + 32 + 64 = 112) and "a.txt" is written once. A source "/src/a.txt.gz" clears
  // kSameLeaf, and its leaf is written too.
  if (Info.FSize == Info.USize) Flags |= kSameSize;
  if (AName == DestLeaf) Flags |= kNameIsLeaf;
  if (SourceLeaf == DestLeaf) Flags |= kSameLeaf;
  thread_local std::string Record;
  Record.clear();
  Record.push_back(static_cast<char>(Flags));
  Record.append(reinterpret_cast<const char*>(&Info.FTimeStamp), sizeof Info.FTimeStamp);
  AppendSignedVarint(Record, Info.DirIndex);
  AppendSignedVarint(Record, Info.FAttr);
  AppendSignedVarint(Record, Info.USize);
  if ((Flags & kSameSize) == 0) AppendSignedVarint(Record, Info.FSize);
  AppendPath(Record, Info.FDest);
  const std::string_view SourceFolder(Info.FSource.data(), Info.FSource.size() - SourceLeaf.size());
  AppendVarint(Record, InternFolder(SourceFolder));
  if ((Flags & kSameLeaf) == 0) AppendText(Record, SourceLeaf);
  if ((Flags & kNameIsLeaf) == 0) AppendText(Record, AName);
  const uint64_t Position = FRecords->Append(Record);
  // Position 100, selected, kind ftFile (3) gives 100 * 32 + 16 + 3 = 3219.
  return (Position << kPositionShift) | (Info.IsSelected ? kSelectedBit : 0) |
         (static_cast<uint64_t>(Info.FType) & kTypeMask);
}

// Index must be valid; the callers check it. Either output may be null.
void TFileTransferList::Unpack(int Index, std::string* AName, TFileTransferInfo* Info) const {
  const uint64_t Word = Items.Get(Index);
  thread_local std::string Record;
  FRecords->Read(Word >> kPositionShift, Record);
  const char* P = Record.data();
  const char* End = P + Record.size();
  // An empty record leaves the outputs as the caller prepared them: an empty name, or a copy of
  // NoItem.
  if (P == End) return;
  const auto Flags = static_cast<uint8_t>(*P++);
  TDateTime Time = 0;
  if (End - P >= static_cast<ptrdiff_t>(sizeof Time)) std::memcpy(&Time, P, sizeof Time);
  P += std::min<ptrdiff_t>(End - P, sizeof Time);
  // The numbers have no fixed width, so each field has to be read, wanted or not, to find where
  // the next one starts.
  const auto DirIndex = static_cast<int32_t>(ReadSignedVarint(P, End));
  const auto Attr = static_cast<int32_t>(ReadSignedVarint(P, End));
  const int64_t USize = ReadSignedVarint(P, End);
  const int64_t FSize = (Flags & kSameSize) != 0 ? USize : ReadSignedVarint(P, End);
  const auto DestFolder = static_cast<uint32_t>(ReadVarint(P, End));
  // The leaves are views into Record, which the next Unpack on this thread overwrites; they are
  // copied out before returning.
  const std::string_view DestLeaf = ReadText(P, End);
  const auto SourceFolder = static_cast<uint32_t>(ReadVarint(P, End));
  const std::string_view SourceLeaf = (Flags & kSameLeaf) != 0 ? DestLeaf : ReadText(P, End);
  if (AName) {
    // The display name is the last field, so it can be left unread when nobody asks for it.
    const std::string_view Name = (Flags & kNameIsLeaf) != 0 ? DestLeaf : ReadText(P, End);
    AName->assign(Name);
  }
  if (!Info) return;
  // Kind and selection come from the word, because SetFileType and SetSelected change only that.
  Info->FType = static_cast<TFileType>(Word & kTypeMask);
  Info->IsSelected = (Word & kSelectedBit) != 0;
  Info->Compressed = (Flags & kComp) != 0;
  Info->ZipCompressed = (Flags & kZip) != 0;
  Info->Encrypted = (Flags & kEnc) != 0;
  Info->FromZip = (Flags & kFromZip) != 0;
  Info->FDest = FolderPath(DestFolder);
  Info->FDest.append(DestLeaf);
  Info->FName.assign(DestLeaf);
  Info->FSource = FolderPath(SourceFolder);
  Info->FSource.append(SourceLeaf);
  Info->FTimeStamp = Time;
  Info->DirIndex = DirIndex;
  Info->FAttr = Attr;
  Info->USize = USize;
  Info->FSize = FSize;
}

// The destination index is not touched here; the next lookup catches up with the new entry.
int TFileTransferList::Append(const std::string& AName, const TFileTransferInfo& Info) {
  Items.PushBack(Pack(AName, Info));
  return Count() - 1;
}

int TFileTransferList::AddItem(const std::string& AName, TFileType AType,
                               const std::string& ASource, const std::string& ADest,
                               TDateTime ATmSt, int32_t AAttr, int32_t AIndex, int64_t AUSize,
                               int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel) {
  return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize,
                                         AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const std::string& AName, TFileType AType,
                               const std::string& ASource, const std::string& ADest,
                               TDateTime ATmSt, int32_t AAttr) {
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, false, false, false, false);
}

int TFileTransferList::AddItemNoDest(const std::string& AName, TFileType AType,
                                     const std::string& ASource, TDateTime ATmSt, int64_t AFSize,
                                     int32_t AAttr) {
  return AddItem(AName, AType, ASource, "", ATmSt, AAttr, 0, 0, AFSize, false, false, false, false);
}

int TFileTransferList::AddError(const std::string& AMsg) {
  return AddItem(AMsg, ftError, "", "", 0, 0);
}

int TFileTransferList::AddAndSelectItem(const std::string& AName, TFileType AType,
                                        const std::string& ASource, const std::string& ADest,
                                        TDateTime ATmSt, int32_t AAttr, bool AComp) {
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true);
}

// Keeps the display name, which is not part of Info, by unpacking it first and packing it again
// with the new fields.
void TFileTransferList::SetFileTransferInfo(int Index, const TFileTransferInfo& Info) {
  if (!Valid(Index)) return;
  std::string Name;
  Unpack(Index, &Name, nullptr);
  // The destination may have changed: its hash with it.
  const bool SameDest = Info.FDest == GetFileTransferInfo(Index).FDest;
  // The old destination had to be compared before this line, since afterwards the entry already
  // holds the new one.
  Items.Set(Index, Pack(Name, Info));
  if (!SameDest) DropDestIndex();
}

// Name, kind, destination and selection stay as they are, so the destination index survives the
// update. With equal times the earlier find is kept.
void TFileTransferList::UpdateItem(int FIndex, const std::string& ASource, TDateTime ATmSt,
                                   int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize,
                                   bool AComp, bool AZip, bool AEnc) {
  if (!Valid(FIndex)) return;
  TFileTransferInfo Info = GetFileTransferInfo(FIndex);
  if (!(ATmSt > Info.FTimeStamp)) return;
  Info.FSource = ASource;
  Info.FTimeStamp = ATmSt;
  Info.FAttr = AAttr;
  Info.DirIndex = AIndex;
  Info.USize = AUSize;
  Info.FSize = AFSize;
  Info.Compressed = AComp;
  Info.ZipCompressed = AZip;
  Info.Encrypted = AEnc;
  SetFileTransferInfo(FIndex, Info);
}

// The message replaces the display name, while the destination stays: IndexOfDestFile still finds
// the entry, and the index need not be dropped.
void TFileTransferList::SetError(int FIndex, const std::string& AMsg) {
  if (!Valid(FIndex)) return;
  TFileTransferInfo Info = GetFileTransferInfo(FIndex);
  Info.FType = ftError;
  Items.Set(FIndex, Pack(AMsg, Info));
}

void TFileTransferList::UpdateIndex(int FIndex, int32_t AIndex) {
  if (!Valid(FIndex)) return;
  TFileTransferInfo Info = GetFileTransferInfo(FIndex);
  Info.DirIndex = AIndex;
  SetFileTransferInfo(FIndex, Info);
}

std::unique_ptr<TFileTransferList::TDestTable> TFileTransferList::NewDestTable(
    size_t Slots) const {
  auto Table = std::make_unique<TDestTable>(std::max<int64_t>(FMemoryLimit, kDestPageBytes),
                                            kDestPageBytes);
  // Zero marks a free slot, so the table has to start out zeroed. Slots must be a power of two.
  Table->AssignZero(Slots);
  return Table;
}

// Entries are placed anew from the hash in their slot, because the wider mask takes in one more
// bit: hash 0x1403 starts at slot 3 of 1024 but at slot 1027 of 2048.
void TFileTransferList::GrowDestIndex() const {
  // Read in order, the old table gives back each page once it is passed,
  // so that the two are not held whole at once.
  std::unique_ptr<TDestTable> Larger = NewDestTable(FDestIndex->size() * 2);
  for (size_t Slot = 0; Slot < FDestIndex->size(); ++Slot) {
    const uint64_t Value = FDestIndex->Get(Slot);
    if (Value != 0) InsertSlot(*Larger, Value);
    FDestIndex->DropBefore(Slot + 1);
  }
  FDestIndex = std::move(Larger);
}

void TFileTransferList::CatchUpDestIndex() const {
  if (FDestIndexed >= Count()) return;
  if (!FDestIndex) {
    // Made at the size it needs: a list indexed anew after a change does
    // not grow the table step by step.
    size_t Slots = kMinDestSlots;
    while ((static_cast<size_t>(Count()) + 1) * 4 > Slots * 3) Slots *= 2;
    FDestIndex = NewDestTable(Slots);
    FDestUsed = 0;
  }
  for (; FDestIndexed < Count(); ++FDestIndexed) {
    // Tested before each insert, so that free slots always remain; the probing loops here and in
    // lookups rely on one to stop.
    if ((FDestUsed + 1) * 4 > FDestIndex->size() * 3) GrowDestIndex();
    InsertSlot(*FDestIndex,
               DestSlot(DestHash(GetFileTransferInfo(FDestIndexed).FDest), FDestIndexed));
    ++FDestUsed;
  }
}

// Returns the lowest index when several entries share the destination. The search goes on to the
// first free slot instead of stopping at a match, since after a doubling the order of slots need
// not follow the order of entries.
int TFileTransferList::IndexOfDestFile(const std::string& FileName) const {
  CatchUpDestIndex();
  // After catching up, there is no table only when the list is empty.
  if (!FDestIndex) return -1;
  const uint64_t Key = DestHash(FileName) & kSlotIndexMask;
  const size_t Mask = FDestIndex->size() - 1;
  int First = -1;
  for (size_t Slot = Key & Mask;; Slot = (Slot + 1) & Mask) {
    const uint64_t Value = FDestIndex->Get(Slot);
    if (Value == 0) break;
    if ((Value >> 32) != Key) continue;
    const int Index = static_cast<int>((Value & kSlotIndexMask) - 1);
    // The stored hash has only 32 bits, so different paths can share it and the full path decides.
    // The index is compared first, which spares unpacking an entry that could not lower First.
    if ((First < 0 || Index < First) && GetFileTransferInfo(Index).FDest == FileName)
      First = Index;
  }
  return First;
}

// Sources have no index: each call unpacks entries from the start until one matches. A MaxCount
// above the list's length is cut to it.
int TFileTransferList::IndexOfSourceFile(const std::string& FileName, int MaxCount) const {
  const int Last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int I = 0; I < Last; ++I) {
    if (GetFileTransferInfo(I).FSource == FileName) return I;
  }
  return -1;
}

namespace {

// Reorders Items by Key (stable), the key of each entry taken once. Keys,
// order and the sorted words are held in memory for the sort (about 20
// bytes an entry): only the cleanup sorts its list, and a cleanup's list
// is as long as the copies it may delete, not bound to the memory limit
// of restore and verify.
template <typename TKey, typename TLess>
void SortItems(TPagedArray<uint64_t>& Items, const std::vector<TKey>& Keys, TLess Less) {
  // Sorts indices instead of words: for keys 3, 1, 2 in ascending order, Order becomes 1, 2, 0,
  // the old index of the entry for each place.
  std::vector<uint32_t> Order(Items.size());
  for (uint32_t I = 0; I < Order.size(); ++I) Order[I] = I;
  std::stable_sort(Order.begin(), Order.end(),
                   [&](uint32_t A, uint32_t B) { return Less(Keys[A], Keys[B]); });
  std::vector<uint64_t> Sorted(Items.size());
  // All words are gathered before the first is written back, since writing in place would
  // overwrite words still to be moved.
  for (size_t I = 0; I < Order.size(); ++I) Sorted[I] = Items.Get(Order[I]);
  for (size_t I = 0; I < Sorted.size(); ++I) Items.Set(I, Sorted[I]);
}

}  // namespace

void TFileTransferList::SortByDate() {
  std::vector<TDateTime> Keys(Items.size());
  for (int I = 0; I < Count(); ++I) Keys[I] = GetFileTransferInfo(I).FTimeStamp;
  SortItems(Items, Keys, std::less<TDateTime>());
  // The slots of the index hold entry numbers from before the sort, so it is built anew at the
  // next lookup.
  DropDestIndex();
}

void TFileTransferList::SortBySize() {
  std::vector<int64_t> Keys(Items.size());
  for (int I = 0; I < Count(); ++I) Keys[I] = GetFileTransferInfo(I).FSize;
  // Entries of equal size keep their order, as the sort is stable.
  SortItems(Items, Keys, std::greater<int64_t>());
  DropDestIndex();
}

// Every later entry moves down by one, so a caller looping forwards must look at the same index
// again after a removal.
void TFileTransferList::RemoveEntry(int Index) {
  if (!Valid(Index)) return;
  // Moved down word by word: no second copy of a long list.
  for (size_t I = static_cast<size_t>(Index); I + 1 < Items.size(); ++I) Items.Set(I, Items.Get(I + 1));
  Items.Truncate(Items.size() - 1);
  DropDestIndex();
}

std::string TFileTransferList::Name(int Index) const {
  std::string Result;
  if (Valid(Index)) Unpack(Index, &Result, nullptr);
  return Result;
}

// The destination does not change, so the index stays valid.
void TFileTransferList::SetName(int Index, const std::string& AName) {
  if (Valid(Index)) Items.Set(Index, Pack(AName, GetFileTransferInfo(Index)));
}

// Rebuilds both paths from the folder table on each call. Where only the kind or selection is
// needed, GetFileType and GetSelected read just the word.
TFileTransferInfo TFileTransferList::GetFileTransferInfo(int Index) const {
  if (!Valid(Index)) return NoItem;
  TFileTransferInfo Info = NoItem;
  Unpack(Index, nullptr, &Info);
  return Info;
}

TFileType TFileTransferList::GetFileType(int Index) const {
  return Valid(Index) ? static_cast<TFileType>(Items.Get(Index) & kTypeMask) : ftNone;
}

// Replaces the four kind bits and leaves selection and record position alone, so no new record is
// written.
void TFileTransferList::SetFileType(int Index, TFileType Kind) {
  if (Valid(Index))
    Items.Set(Index, (Items.Get(Index) & ~kTypeMask) | (static_cast<uint64_t>(Kind) & kTypeMask));
}

bool TFileTransferList::GetSelected(int Index) const {
  return Valid(Index) && (Items.Get(Index) & kSelectedBit) != 0;
}

void TFileTransferList::SetSelected(int Index, bool Selected) {
  if (!Valid(Index)) return;
  const uint64_t Word = Items.Get(Index);
  Items.Set(Index, Selected ? Word | kSelectedBit : Word & ~kSelectedBit);
}

// Counts capacities rather than lengths, as that is the memory held; a dropped destination index
// counts as nothing.
int64_t TFileTransferList::MemoryBytes() const {
  int64_t Recent = 0;
  for (const TRecentFolder& Folder : FRecentFolders)
    Recent += static_cast<int64_t>(sizeof Folder + Folder.Prefix.capacity());
  return static_cast<int64_t>(FFolders.capacity() * sizeof(TFolder) + FFolderBytes.capacity()) +
         Items.MemoryBytes() + (FDestIndex ? FDestIndex->MemoryBytes() : 0) +
         FRecords->MemoryBytes() + Recent;
}
