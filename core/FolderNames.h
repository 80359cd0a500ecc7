#pragma once
// The names of one folder's entries, packed: a folder may hold a million
// entries, and a std::string with its place in a growing array costs about
// fifty bytes an entry where the name itself takes a dozen. Names are kept
// one after another in blocks (a short length before each), and each entry
// is one 64-bit word: where its name is, and a tag its owner gives it. The
// blocks and the words of a large folder are memory of their own, given
// back to the system with the list.
//
// A list past its memory limit goes to a scratch file (core/PagedArray.h
// TScratchFile): what it holds is sorted and written out as a run, and
// the next names gather in memory again. Sort merges the runs into one,
// in blocks of kBlockEntries names (each name as what it adds to the one
// before it), of which the list keeps each block's place and first name
// (about a tenth of a byte an entry) and the last blocks read; runs that
// follow one another (names added in order make them) are joined as they
// lie, not written again. A folder of any size
// then costs a few megabytes. Such a list is read sorted: a read before
// Sort throws std::logic_error. A name read from it stays valid while
// fewer than kCachedBlocks other blocks of the list are read, and one
// thread reads it at a time. A scratch file that cannot be made or
// written keeps everything in memory: the list works all the same, only
// larger.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ListMemory.h"

// A text as the packed lists keep it: its length before it (one byte below
// 255, else 255 and four bytes), then its bytes. PutPackedText writes it at
// At (PackedTextSize bytes) and returns the end; GetPackedText reads one.
size_t PackedTextSize(size_t Length);
char* PutPackedText(char* At, std::string_view Text);
const char* GetPackedText(const char* At, std::string_view& Text);

// An entry of the list: its name (valid while the list holds it) and tag.
struct TNamedEntry {
  std::string_view Name;
  uint8_t Tag = 0;
};

class TFolderNames {
public:
  static constexpr size_t kMemoryLimit = size_t(8) << 20;
  static constexpr size_t kBlockEntries = 256;
  static constexpr size_t kCachedBlocks = 8;

  TFolderNames();
  // Limit: the bytes kept in memory before the list goes to a scratch
  // file in Folder (empty: the program's private temporary folder).
  explicit TFolderNames(size_t Limit, std::string Folder = "");
  ~TFolderNames();
  TFolderNames(TFolderNames&& Other) noexcept;
  TFolderNames& operator=(TFolderNames&& Other) noexcept;
  TFolderNames(const TFolderNames&) = delete;
  TFolderNames& operator=(const TFolderNames&) = delete;

  void Add(std::string_view Name, uint8_t Tag);
  // By name, byte by byte (as std::string compares).
  void Sort();
  // Empties the list and gives its memory back (a scratch file with it).
  void Clear();

  size_t size() const { return FCount + FSpilledCount; }
  bool empty() const { return size() == 0; }
  TNamedEntry operator[](size_t I) const {
    if (FSpill) return SpilledEntry(I);
    return {Name(I), Tag(I)};
  }
  std::string_view Name(size_t I) const {
    if (FSpill) return SpilledEntry(I).Name;
    return NameOf(Words()[I]);
  }
  uint8_t Tag(size_t I) const {
    if (FSpill) return SpilledEntry(I).Tag;
    return static_cast<uint8_t>(Words()[I] >> kTagShift);
  }
  void SetTag(size_t I, uint8_t Tag);
  // Whether the list went to its scratch file.
  bool Spilled() const { return FSpill != nullptr; }
  // Bytes written to the scratch file.
  int64_t SpilledBytes() const;
  // The first entry whose name is not below Name, in a sorted list.
  size_t LowerBound(std::string_view Name) const;
  // The entry of that name in a sorted list, or npos.
  size_t IndexOf(std::string_view Name) const;
  static constexpr size_t npos = static_cast<size_t>(-1);
  // The runs on the scratch file, once the list went there.
  struct TSpill;

  class TIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TNamedEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TNamedEntry;
    TIterator() = default;
    TIterator(const TFolderNames& Names, size_t At) : FNames(&Names), FAt(At) {}
    TNamedEntry operator*() const { return (*FNames)[FAt]; }
    TIterator& operator++() {
      ++FAt;
      return *this;
    }
    TIterator operator++(int) {
      TIterator Before = *this;
      ++FAt;
      return Before;
    }
    bool operator==(const TIterator& Other) const { return FAt == Other.FAt; }

  private:
    const TFolderNames* FNames = nullptr;
    size_t FAt = 0;
  };
  TIterator begin() const { return TIterator(*this, 0); }
  TIterator end() const { return TIterator(*this, size()); }

private:
  // Bits of an entry: the offset of its name in its block, the block, the tag.
  static constexpr unsigned kOffsetBits = 24;
  static constexpr unsigned kBlockBits = 32;
  static constexpr unsigned kTagShift = kOffsetBits + kBlockBits;
  // Blocks grow from the first to the last size: a folder of a few
  // entries takes no more than a few kilobytes.
  static constexpr size_t kFirstBlock = size_t(4) << 10;
  static constexpr size_t kLastBlock = size_t(1) << 20;
  std::string_view NameOf(uint64_t Entry) const;
  uint64_t* Words() const { return reinterpret_cast<uint64_t*>(FWords.Data()); }
  size_t MemoryBytes() const;
  // The entries in memory, sorted, out as a run; false when the scratch
  // file failed (everything is then in memory again).
  bool SpillRun();
  // Reads every run back into memory, for good.
  void TakeBack();
  void SortInMemory();
  // Whether each run starts at or after the name the run before it ends
  // with.
  bool RunsFollowOneAnother() const;
  void ReleaseMemory();
  TNamedEntry SpilledEntry(size_t I) const;
  // A list on its scratch file is read merged into one run, nothing beside.
  void RequireSorted() const;
  // The first of the entries First to Last whose name is not below Key.
  size_t FirstNotBelow(size_t First, size_t Last, std::string_view Key) const;

  std::vector<TListMemory> FBlocks;
  size_t FLastSize = 0;  // the bytes used of the last block
  TListMemory FWords;    // an entry's word each, the first FCount used
  size_t FCount = 0;     // the entries in memory
  size_t FLimit = kMemoryLimit;
  std::string FFolder;
  std::unique_ptr<TSpill> FSpill;
  size_t FSpilledCount = 0;
};
