#pragma once
// The names of one folder's entries, packed: a folder may hold a million
// entries, and a std::string with its place in a growing array costs about
// fifty bytes an entry where the name itself takes a dozen. Names are kept
// one after another in blocks (a short length before each), and each entry
// is one 64-bit word: where its name is, and a tag its owner gives it. The
// blocks and the words of a large folder are memory of their own, given
// back to the system with the list.
#include <cstddef>
#include <cstdint>
#include <iterator>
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
  TFolderNames() = default;
  TFolderNames(TFolderNames&& Other) noexcept { *this = std::move(Other); }
  TFolderNames& operator=(TFolderNames&& Other) noexcept;
  TFolderNames(const TFolderNames&) = delete;
  TFolderNames& operator=(const TFolderNames&) = delete;

  void Add(std::string_view Name, uint8_t Tag);
  // By name, byte by byte (as std::string compares).
  void Sort();
  // Empties the list and gives its memory back.
  void Clear();

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  TNamedEntry operator[](size_t I) const { return {Name(I), Tag(I)}; }
  std::string_view Name(size_t I) const { return NameOf(Words()[I]); }
  uint8_t Tag(size_t I) const { return static_cast<uint8_t>(Words()[I] >> kTagShift); }
  void SetTag(size_t I, uint8_t Tag);
  // The first entry whose name is not below Name, in a sorted list.
  size_t LowerBound(std::string_view Name) const;
  // The entry of that name in a sorted list, or npos.
  size_t IndexOf(std::string_view Name) const;
  static constexpr size_t npos = static_cast<size_t>(-1);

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

  std::vector<TListMemory> FBlocks;
  size_t FLastSize = 0;  // the bytes used of the last block
  TListMemory FWords;    // an entry's word each, the first FCount used
  size_t FCount = 0;
};
