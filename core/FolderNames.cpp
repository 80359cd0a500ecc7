#include "core/FolderNames.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

constexpr unsigned char kLongText = 255;

}  // namespace

size_t PackedTextSize(size_t Length) { return (Length < kLongText ? 1 : 5) + Length; }

char* PutPackedText(char* At, std::string_view Text) {
  if (Text.size() < kLongText) {
    *At++ = static_cast<char>(Text.size());
  } else {
    *At++ = static_cast<char>(kLongText);
    const auto Length = static_cast<uint32_t>(Text.size());
    std::memcpy(At, &Length, sizeof Length);
    At += sizeof Length;
  }
  std::memcpy(At, Text.data(), Text.size());
  return At + Text.size();
}

const char* GetPackedText(const char* At, std::string_view& Text) {
  size_t Length = static_cast<unsigned char>(*At++);
  if (Length == kLongText) {
    uint32_t Long;
    std::memcpy(&Long, At, sizeof Long);
    At += sizeof Long;
    Length = Long;
  }
  Text = std::string_view(At, Length);
  return At + Length;
}

TFolderNames& TFolderNames::operator=(TFolderNames&& Other) noexcept {
  if (this != &Other) {
    FBlocks = std::move(Other.FBlocks);
    Other.FBlocks.clear();
    FWords = std::move(Other.FWords);
    FLastSize = std::exchange(Other.FLastSize, 0);
    FCount = std::exchange(Other.FCount, 0);
  }
  return *this;
}

void TFolderNames::Add(std::string_view Name, uint8_t Tag) {
  if (Name.size() > UINT32_MAX) throw std::length_error("name too long");
  const size_t Need = PackedTextSize(Name.size());
  if (FBlocks.empty() || FBlocks.back().Size() - FLastSize < Need) {
    // Each block twice the last, up to the last size; a block of its own
    // for a name larger than that.
    const size_t Next = FBlocks.empty() ? kFirstBlock : std::min(2 * FBlocks.back().Size(), kLastBlock);
    if (FBlocks.size() >= (uint64_t(1) << kBlockBits)) throw std::length_error("too many names");
    TListMemory Block;
    Block.Resize(std::max(Next, Need));
    FBlocks.push_back(std::move(Block));
    FLastSize = 0;
  }
  if (FCount * sizeof(uint64_t) == FWords.Size())
    FWords.Resize(std::max<size_t>(2 * FWords.Size(), 64 * sizeof(uint64_t)));
  PutPackedText(FBlocks.back().Data() + FLastSize, Name);
  // A name in a block of its own starts at 0: the offset always fits.
  Words()[FCount++] = uint64_t(FLastSize) | (uint64_t(FBlocks.size() - 1) << kOffsetBits) |
                      (uint64_t(Tag) << kTagShift);
  FLastSize += Need;
}

std::string_view TFolderNames::NameOf(uint64_t Entry) const {
  const char* At = FBlocks[(Entry >> kOffsetBits) & ((uint64_t(1) << kBlockBits) - 1)].Data() +
                   (Entry & ((uint64_t(1) << kOffsetBits) - 1));
  std::string_view Name;
  GetPackedText(At, Name);
  return Name;
}

void TFolderNames::SetTag(size_t I, uint8_t Tag) {
  constexpr uint64_t kPlace = (uint64_t(1) << kTagShift) - 1;
  Words()[I] = (Words()[I] & kPlace) | (uint64_t(Tag) << kTagShift);
}

void TFolderNames::Sort() {
  // The words are sorted, not the names: each word finds its name.
  std::sort(Words(), Words() + FCount,
            [this](uint64_t A, uint64_t B) { return NameOf(A) < NameOf(B); });
}

void TFolderNames::Clear() {
  std::vector<TListMemory>().swap(FBlocks);
  FWords.Release();
  FCount = 0;
  FLastSize = 0;
}

size_t TFolderNames::LowerBound(std::string_view Key) const {
  size_t Low = 0, High = FCount;
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    if (Name(Mid) < Key)
      Low = Mid + 1;
    else
      High = Mid;
  }
  return Low;
}

size_t TFolderNames::IndexOf(std::string_view Key) const {
  const size_t At = LowerBound(Key);
  return At < FCount && Name(At) == Key ? At : npos;
}
