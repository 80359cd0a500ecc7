#pragma once
// Records of variable length, appended and read back by the position
// Append gave them: the storage behind lists that hold something for every
// file of a run (the scanned-file list of restore and verify, the directory
// of a zip archive read back), so that their memory does not grow with the
// number of files beyond a few bytes each.
//
// Records are packed into pages of kPageSize (under a limit below 8 MiB an
// eighth of it, at least 64 KiB, so that a small limit holds too; a record
// larger than a page gets a page of its own). Up to MemoryLimit bytes of
// pages stay in memory; beyond it the page used longest ago is written to a
// nameless file in the program's private temporary folder (unlinked at
// once: nothing remains whatever happens) and read back when one of its
// records is asked for (the scratch file of core/PagedArray.h, which holds
// the fixed-size arrays beside these records). A file that cannot be made
// or written keeps every page in memory: the list works all the same, only
// larger.
//
// Threads: Read may be called from several threads at once (the page cache
// is guarded); Append and Clear only while no one reads.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/PagedArray.h"

// Unsigned LEB128: 7 bits a byte, low bits first.
inline void AppendVarint(std::string& Out, uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(static_cast<char>((Value & 0x7F) | 0x80));
    Value >>= 7;
  }
  Out.push_back(static_cast<char>(Value));
}
// Reads one varint at P (moved past it); 0 when it runs past End.
uint64_t ReadVarint(const char*& P, const char* End);
// Signed values as zigzag varints: small negative numbers stay short.
inline void AppendSignedVarint(std::string& Out, int64_t Value) {
  AppendVarint(Out, (static_cast<uint64_t>(Value) << 1) ^ static_cast<uint64_t>(Value >> 63));
}
inline int64_t ReadSignedVarint(const char*& P, const char* End) {
  const uint64_t V = ReadVarint(P, End);
  return static_cast<int64_t>(V >> 1) ^ -static_cast<int64_t>(V & 1);
}

// A text as its length, then its bytes.
inline void AppendText(std::string& Out, std::string_view Text) {
  AppendVarint(Out, Text.size());
  Out.append(Text);
}
// Reads one text at P (moved past it); empty and P at End when the length
// runs past End.
std::string_view ReadText(const char*& P, const char* End);

class TRecordStore {
 public:
  static constexpr uint32_t kPageSize = 1u << 20;
  // A position: page number above kOffsetBits, offset in the page below.
  static constexpr int kOffsetBits = 20;

  // Folder: where the scratch file goes (empty: the program's private
  // temporary folder).
  explicit TRecordStore(int64_t MemoryLimit = int64_t(8) << 20, std::string Folder = "");
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Appends Bytes as one record; its position.
  uint64_t Append(std::string_view Bytes);
  // The record at Position into Out.
  void Read(uint64_t Position, std::string& Out) const;
  void Clear();

  // Bytes of pages held in memory now, and the most held at once.
  int64_t MemoryBytes() const;
  int64_t PeakMemoryBytes() const;
  // Bytes written to the scratch file.
  int64_t SpilledBytes() const;

 private:
  struct TPage {
    std::unique_ptr<char[]> Data;  // null while only in the file
    uint32_t Capacity = 0;
    uint32_t Used = 0;
    int64_t FileOffset = -1;  // where it lies in the file, -1 before it was written
    uint64_t LastUse = 0;
  };
  // Makes room for a page of Bytes: writes out or drops pages used longest
  // ago, never Keep or the last page. Called with FLock held.
  void Shrink(size_t Keep, int64_t Bytes) const;
  bool WriteOut(TPage& Page) const;
  const char* PageData(size_t Index) const;

  int64_t FMemoryLimit;
  uint32_t FPageSize;
  mutable std::mutex FLock;
  mutable std::vector<TPage> FPages;
  mutable TScratchFile FFile;
  mutable int64_t FMemory = 0;
  mutable int64_t FPeak = 0;
  mutable uint64_t FClock = 0;
};

// Records appended and read back in the order they came, packed into
// chunks of a record store: what a run keeps of every file of an archive
// until the archive is in place, in the memory of the store's limit
// whatever the number of files.
class TRecordQueue {
 public:
  explicit TRecordQueue(int64_t MemoryLimit = int64_t(4) << 20, std::string Folder = "");

  void Append(std::string_view Record);
  size_t Size() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  // Each record in order (valid during the call).
  void ForEach(const std::function<void(std::string_view)>& Each) const;
  void Clear();

 private:
  static constexpr size_t kChunk = size_t(64) << 10;
  TRecordStore FStore;
  std::vector<uint64_t> FChunks;  // positions in FStore, in order
  std::string FOpen;              // the chunk being filled
  size_t FCount = 0;
};
