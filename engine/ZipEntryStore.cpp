#include "engine/ZipEntryStore.h"

#include <algorithm>
#include <cstring>

#include "engine/WorkerFiles.h"

namespace {

// The header values of an entry as stored behind its record and name.
struct TStoredHeader {
  uint32_t RecordLength;
  uint32_t NameLength;
  uint32_t TimeStamp;
  uint32_t Crc;
  uint32_t Mode;
  uint16_t Attr;
  uint16_t PkVersion;
  uint16_t GpFlag;
  uint16_t CompMethod;
  uint16_t Segment;
  uint16_t EncMode;
  uint16_t EncVers;
  uint16_t EncMeth;
  int64_t Offset;
  int64_t CSize;
  int64_t USize;
};

// Reads of the scratch file go in pieces of this size.
constexpr int64_t kReadPiece = int64_t(256) << 10;

// Visits the whole entries at the front of Bytes; Used: the bytes they
// took. False when Visit stopped.
bool VisitWhole(std::string_view Bytes, size_t& Used, const TZipEntryStore::TVisit& Visit) {
  Used = 0;
  while (Bytes.size() - Used >= sizeof(TStoredHeader)) {
    TStoredHeader stored;
    std::memcpy(&stored, Bytes.data() + Used, sizeof stored);
    const size_t whole = sizeof stored + stored.RecordLength + stored.NameLength;
    if (Bytes.size() - Used < whole) break;
    const std::string_view record = Bytes.substr(Used + sizeof stored, stored.RecordLength);
    const std::string name(Bytes.substr(Used + sizeof stored + stored.RecordLength,
                                        stored.NameLength));
    const TPkHeader header(std::string(), std::string(), 0, 0, stored.TimeStamp, stored.Crc,
                           stored.Attr, stored.PkVersion, stored.GpFlag, stored.CompMethod,
                           stored.EncVers, stored.EncMode, stored.EncMeth, stored.Segment,
                           stored.Offset, stored.CSize, stored.USize, stored.Mode);
    Used += whole;
    if (!Visit(record, name, header)) return false;
  }
  return true;
}

}  // namespace

TZipEntryStore::TZipEntryStore(std::string Folder, int64_t MemoryLimit)
    : FFolder(std::move(Folder)), FMemoryLimit(MemoryLimit) {}

TZipEntryStore::~TZipEntryStore() = default;

void TZipEntryStore::Add(std::string_view Record, std::string_view Name, const TPkHeader& Header) {
  TStoredHeader stored{};
  stored.RecordLength = static_cast<uint32_t>(Record.size());
  stored.NameLength = static_cast<uint32_t>(Name.size());
  stored.TimeStamp = Header.TimeStamp;
  stored.Crc = Header.CRC;
  stored.Mode = Header.Mode;
  stored.Attr = Header.Attr;
  stored.PkVersion = Header.PkVersion;
  stored.GpFlag = Header.GpFlag;
  stored.CompMethod = Header.CompMethod;
  stored.Segment = Header.Segment;
  stored.EncMode = Header.EncMode;
  stored.EncVers = Header.EncVers;
  stored.EncMeth = Header.EncMeth;
  stored.Offset = Header.Offset;
  stored.CSize = Header.CSize;
  stored.USize = Header.USize;
  // Room once for what is kept before a write: no doubling beyond it.
  if (FBuffer.capacity() == 0) FBuffer.reserve(static_cast<size_t>(FMemoryLimit) + 4096);
  FBuffer.append(reinterpret_cast<const char*>(&stored), sizeof stored);
  FBuffer.append(Record);
  FBuffer.append(Name);
  ++FCount;
  if (static_cast<int64_t>(FBuffer.size()) >= FMemoryLimit && !FFileFailed) WriteOut();
}

void TZipEntryStore::WriteOut() {
  if (!FFile) {
    std::string error;
    // Larger than the limit: always a file.
    FFile = NewStagingStream(1, 0, FFolder, error);
    if (!FFile) {
      FFileFailed = true;
      return;
    }
  }
  try {
    FFile->SetPosition(FFileSize);
    FFile->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  } catch (const EStreamError&) {
    // What did not fit stays in memory; the file keeps the entries before.
    FFileFailed = true;
    return;
  }
  FFileSize += static_cast<int64_t>(FBuffer.size());
  FBuffer.clear();
}

bool TZipEntryStore::ForEach(const TVisit& Visit) {
  if (FFileSize > 0) {
    std::string pending;
    FFile->SetPosition(0);
    for (int64_t left = FFileSize; left > 0;) {
      const int64_t piece = std::min(left, kReadPiece);
      const size_t had = pending.size();
      pending.resize(had + static_cast<size_t>(piece));
      FFile->ReadBuffer(pending.data() + had, piece);
      left -= piece;
      size_t used = 0;
      if (!VisitWhole(pending, used, Visit)) return false;
      pending.erase(0, used);
    }
  }
  size_t used = 0;
  return VisitWhole(FBuffer, used, Visit);
}
