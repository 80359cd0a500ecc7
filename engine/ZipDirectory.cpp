/*
 * Keeps a zip's entry list as packed byte records rather than as objects. push_back encodes the
 * listed name and the header values into one record, hands it to the record store and keeps the
 * returned position in a paged list. Reads go back from index to position to bytes and decode anew
 * on every access, so changing a returned entry does not change the list. Nothing in a record
 * names its fields: writing and reading must keep the same order and widths.
 */
#include <algorithm>
#include <cstring>

#include "core/RecordStore.h"
#include "engine/ZipRead.h"

namespace {

// Flags of a packed entry.
constexpr uint8_t kNameDiffers = 1;  // the stored name bytes follow the listed name

// Positions are read mostly in order: pages of 16 KiB.
constexpr uint32_t kPositionPageBytes = 16 << 10;

}  // namespace

// The position list gets half the limit but at least one page: a limit of 20 KiB gives 10 KiB,
// raised to 16 KiB. The record store gets the full limit.
TZipDirectory::TZipDirectory(int64_t MemoryLimit)
    : FPositions(std::max<int64_t>(MemoryLimit / 2, kPositionPageBytes), kPositionPageBytes),
      FRecords(std::make_unique<TRecordStore>(MemoryLimit)) {}

int64_t TZipDirectory::MemoryBytes() const {
  return FPositions.MemoryBytes() + FRecords->MemoryBytes();
}

TZipDirectory::~TZipDirectory() = default;

// Both go together, since the positions point into the records.
void TZipDirectory::clear() {
  FPositions.Clear();
  FRecords->Clear();
}

void TZipDirectory::push_back(const std::string& Listed, const TPkHeader& Header) {
  thread_local std::string Record;
  Record.clear();
  const bool Differs = Header.FName != Listed;
  Record.push_back(static_cast<char>(Differs ? kNameDiffers : 0));
  Record.append(reinterpret_cast<const char*>(&Header.TimeStamp), sizeof Header.TimeStamp);
  Record.append(reinterpret_cast<const char*>(&Header.CRC), sizeof Header.CRC);
  // The order here fixes the indexes of V in Unpack: ErrCode is V[0], Segment V[9], ExactTime
  // V[11].
  for (const uint64_t Value :
       {uint64_t(Header.ErrCode), uint64_t(Header.DirLength), uint64_t(Header.Attr),
        uint64_t(Header.PkVersion), uint64_t(Header.GpFlag), uint64_t(Header.CompMethod),
        uint64_t(Header.EncVers), uint64_t(Header.EncMode), uint64_t(Header.EncMeth),
        uint64_t(Header.Segment), uint64_t(Header.Mode), Header.ExactTime})
    AppendVarint(Record, Value);
  for (const int64_t Value : {Header.Offset, Header.CSize, Header.USize})
    AppendSignedVarint(Record, Value);
  AppendVarint(Record, Listed.size());
  Record.append(Listed);
  if (Differs) {
    AppendVarint(Record, Header.FName.size());
    Record.append(Header.FName);
  }
  FPositions.PushBack(FRecords->Append(Record));
}

// Listed and Header may each be null. Without Header, decoding stops after the listed name. A
// record that is too short leaves both outputs untouched.
void TZipDirectory::Unpack(size_t Index, std::string* Listed,
                           std::unique_ptr<TPkHeader>* Header) const {
  thread_local std::string Record;
  FRecords->Read(FPositions.Get(Index), Record);
  const char* P = Record.data();
  const char* End = P + Record.size();
  // One flag byte and two raw 4-byte values, the part read without the varint readers.
  if (End - P < 9) return;
  const auto Flags = static_cast<uint8_t>(*P++);
  uint32_t TimeStamp = 0, Crc = 0;
  std::memcpy(&TimeStamp, P, sizeof TimeStamp);
  std::memcpy(&Crc, P + sizeof TimeStamp, sizeof Crc);
  P += sizeof TimeStamp + sizeof Crc;
  uint64_t V[12];
  for (uint64_t& Value : V) Value = ReadVarint(P, End);
  int64_t Sizes[3];
  for (int64_t& Value : Sizes) Value = ReadSignedVarint(P, End);
  const std::string_view Name = ReadText(P, End);
  if (Listed) Listed->assign(Name);
  if (!Header) return;
  const std::string_view Stored = (Flags & kNameDiffers) != 0 ? ReadText(P, End) : Name;
  *Header = std::make_unique<TPkHeader>(
      std::string(Stored), std::string(), static_cast<uint32_t>(V[0]), static_cast<uint32_t>(V[1]),
      TimeStamp, Crc, static_cast<uint16_t>(V[2]), static_cast<uint16_t>(V[3]),
      static_cast<uint16_t>(V[4]), static_cast<uint16_t>(V[5]), static_cast<uint16_t>(V[6]),
      static_cast<uint16_t>(V[7]), static_cast<uint16_t>(V[8]), static_cast<uint16_t>(V[9]),
      Sizes[0], Sizes[1], Sizes[2], static_cast<uint32_t>(V[10]));
  (*Header)->ExactTime = V[11];
}

TZipDirEntry TZipDirectory::operator[](size_t Index) const {
  TZipDirEntry Entry;
  if (Index >= size()) return Entry;
  Unpack(Index, &Entry.Name, &Entry.Header);
  // An index in range yields a header even when its record could not be decoded; an index out of
  // range returns above with a null one.
  if (!Entry.Header)
    Entry.Header = std::make_unique<TPkHeader>(std::string(), std::string(), 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0);
  return Entry;
}

std::string TZipDirectory::Name(size_t Index) const {
  std::string Listed;
  if (Index < size()) Unpack(Index, &Listed, nullptr);
  return Listed;
}
