#include "core/FolderNames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <utility>

#include "core/PagedArray.h"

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

namespace {

void AppendLength(std::string& Out, size_t Length) {
  if (Length < kLongText) {
    Out.push_back(static_cast<char>(Length));
    return;
  }
  Out.push_back(static_cast<char>(kLongText));
  const auto Long = static_cast<uint32_t>(Length);
  Out.append(reinterpret_cast<const char*>(&Long), sizeof Long);
}

const char* GetLength(const char* At, size_t& Length) {
  Length = static_cast<unsigned char>(*At++);
  if (Length != kLongText) return At;
  uint32_t Long;
  std::memcpy(&Long, At, sizeof Long);
  Length = Long;
  return At + sizeof Long;
}

// An entry of a block on the scratch file: how many leading bytes its name
// shares with the name before it in the block, the rest of the name (both
// lengths as the packed texts write theirs) and its tag. Sorted names of
// one folder share most of their bytes ("f123456.txt", "f123457.txt").
void AppendBlockEntry(std::string& Out, std::string_view Previous, std::string_view Name,
                      uint8_t Tag) {
  const size_t Most = std::min(Previous.size(), Name.size());
  size_t Shared = 0;
  while (Shared < Most && Previous[Shared] == Name[Shared]) ++Shared;
  AppendLength(Out, Shared);
  AppendLength(Out, Name.size() - Shared);
  Out.append(Name.substr(Shared));
  Out.push_back(static_cast<char>(Tag));
}

// Reads the entry at At into Name, which holds the name before it in the
// block (empty at the block's start); returns where its tag is.
const char* GetBlockEntry(const char* At, std::string& Name) {
  size_t Shared = 0, Rest = 0;
  At = GetLength(At, Shared);
  At = GetLength(At, Rest);
  Name.resize(std::min(Shared, Name.size()));
  Name.append(At, Rest);
  return At + Rest;
}

}  // namespace

// A block of the scratch file: up to kBlockEntries entries (AppendBlockEntry).
// A run keeps where its blocks are and the first name of each, to find a
// name without reading its blocks.
struct TFolderNames::TSpill {
  explicit TSpill(std::string Folder) : File(std::move(Folder)) {}
  struct TBlock {
    int64_t Offset = 0;
    uint32_t Bytes = 0;
    uint32_t Count = 0;
  };
  struct TRun {
    std::vector<TBlock> Blocks;
    std::string FirstNames;      // packed texts, one after another
    std::vector<size_t> FirstAt;  // where each block's first name starts in FirstNames
    // The entry each block starts with: a run written whole has every
    // block full but its last, runs joined have a short block where each
    // of them ended.
    std::vector<size_t> Starts;
    size_t Count = 0;
    std::string LastName;  // of its last block's last entry
  };
  // A block of the first run as read (changed tags unwritten while Dirty).
  struct TCached {
    size_t Block = TFolderNames::npos;
    std::string Bytes;             // as on the file
    std::string Names;             // the names whole, one after another
    std::vector<uint32_t> NameAt;  // where each starts in Names, and the end
    std::vector<uint32_t> TagAt;   // where each entry's tag is in Bytes
    bool Dirty = false;
    uint64_t Use = 0;
    std::string_view Name(size_t I) const {
      return std::string_view(Names).substr(NameAt[I], NameAt[I + 1] - NameAt[I]);
    }
  };

  TScratchFile File;
  int64_t End = 0;
  std::vector<TRun> Runs;
  // Blocks of Runs[0], the only run read by index (once the list is sorted).
  TCached Cache[kCachedBlocks];
  uint64_t Clock = 0;
  std::mutex Lock;

  void ReadBlock(size_t Run, size_t Block, std::string& Out) const {
    if (Run == 0)
      for (const TCached& Cached : Cache)
        if (Cached.Block == Block) {
          Out = Cached.Bytes;
          return;
        }
    const TBlock& Where = Runs[Run].Blocks[Block];
    Out.resize(Where.Bytes);
    File.Read(Out.data(), Where.Bytes, Where.Offset);
  }
  void DropCache() {
    for (TCached& Cached : Cache) Cached = TCached();
  }
  // The block of the first run, read when not at hand; with Lock held.
  TCached& Load(size_t Block) {
    TCached* Victim = &Cache[0];
    for (TCached& Cached : Cache) {
      if (Cached.Block == Block) {
        Cached.Use = ++Clock;
        return Cached;
      }
      if (Cached.Use < Victim->Use) Victim = &Cached;
    }
    if (Victim->Dirty) {
      const TBlock& Where = Runs[0].Blocks[Victim->Block];
      if (!File.Write(Victim->Bytes.data(), Victim->Bytes.size(), Where.Offset))
        throw std::runtime_error("The scratch file of a folder's names cannot be written");
    }
    *Victim = TCached();
    ReadBlock(0, Block, Victim->Bytes);
    const char* P = Victim->Bytes.data();
    std::string Name;
    for (uint32_t I = 0; I < Runs[0].Blocks[Block].Count; ++I) {
      P = GetBlockEntry(P, Name);
      Victim->NameAt.push_back(static_cast<uint32_t>(Victim->Names.size()));
      Victim->Names += Name;
      Victim->TagAt.push_back(static_cast<uint32_t>(P - Victim->Bytes.data()));
      ++P;
    }
    Victim->NameAt.push_back(static_cast<uint32_t>(Victim->Names.size()));
    Victim->Block = Block;
    Victim->Use = ++Clock;
    return *Victim;
  }
  // The block of the first run that holds entry I, and I's place in it.
  std::pair<size_t, size_t> Locate(size_t I) const {
    const std::vector<size_t>& Starts = Runs[0].Starts;
    const size_t Block =
        static_cast<size_t>(std::upper_bound(Starts.begin(), Starts.end(), I) - Starts.begin()) - 1;
    return {Block, I - Starts[Block]};
  }
  std::string_view FirstName(size_t Block) const {
    std::string_view Name;
    GetPackedText(Runs[0].FirstNames.data() + Runs[0].FirstAt[Block], Name);
    return Name;
  }
};

namespace {

// Writes sorted entries out as one run, a block at a time.
class TRunWriter {
public:
  explicit TRunWriter(TScratchFile& File, int64_t& End) : FFile(File), FEnd(End) {}
  bool Add(std::string_view Name, uint8_t Tag) {
    if (FCount == 0) {
      FRun.FirstAt.push_back(FRun.FirstNames.size());
      FRun.FirstNames.resize(FRun.FirstNames.size() + PackedTextSize(Name.size()));
      PutPackedText(FRun.FirstNames.data() + FRun.FirstAt.back(), Name);
    }
    AppendBlockEntry(FBuffer, FCount == 0 ? std::string_view() : std::string_view(FRun.LastName),
                     Name, Tag);
    FRun.LastName.assign(Name);
    return ++FCount < TFolderNames::kBlockEntries || Flush();
  }
  bool Flush() {
    if (FCount == 0) return true;
    if (FBuffer.size() > std::numeric_limits<uint32_t>::max())
      throw std::length_error("names too long");
    if (!FFile.Write(FBuffer.data(), FBuffer.size(), FEnd)) return false;
    FRun.Blocks.push_back({FEnd, static_cast<uint32_t>(FBuffer.size()), FCount});
    FRun.Starts.push_back(FRun.Count);
    FRun.Count += FCount;
    FEnd += static_cast<int64_t>(FBuffer.size());
    FBuffer.clear();
    FCount = 0;
    return true;
  }
  TFolderNames::TSpill::TRun& Run() { return FRun; }

private:
  TScratchFile& FFile;
  int64_t& FEnd;
  TFolderNames::TSpill::TRun FRun;
  std::string FBuffer;
  uint32_t FCount = 0;
};

// Reads one run from front to back.
class TRunReader {
public:
  TRunReader(const TFolderNames::TSpill& Spill, size_t Run) : FSpill(Spill), FRun(Run) {}
  // The next entry into Name and Tag (Name valid until the next call);
  // false at the end.
  bool Next(std::string_view& Name, uint8_t& Tag) {
    const auto& Blocks = FSpill.Runs[FRun].Blocks;
    while (FLeft == 0) {
      if (FBlock == Blocks.size()) return false;
      FSpill.ReadBlock(FRun, FBlock, FBytes);
      FLeft = Blocks[FBlock++].Count;
      FAt = FBytes.data();
      FName.clear();
    }
    FAt = GetBlockEntry(FAt, FName);
    Name = FName;
    Tag = static_cast<uint8_t>(*FAt++);
    --FLeft;
    return true;
  }

private:
  const TFolderNames::TSpill& FSpill;
  size_t FRun;
  size_t FBlock = 0;
  std::string FBytes;
  std::string FName;
  const char* FAt = nullptr;
  uint32_t FLeft = 0;
};

}  // namespace

TFolderNames::TFolderNames() = default;
TFolderNames::TFolderNames(size_t Limit, std::string Folder)
    : FLimit(Limit), FFolder(std::move(Folder)) {}
TFolderNames::~TFolderNames() = default;
TFolderNames::TFolderNames(TFolderNames&& Other) noexcept { *this = std::move(Other); }

TFolderNames& TFolderNames::operator=(TFolderNames&& Other) noexcept {
  if (this != &Other) {
    FBlocks = std::move(Other.FBlocks);
    Other.FBlocks.clear();
    FWords = std::move(Other.FWords);
    FLastSize = std::exchange(Other.FLastSize, 0);
    FCount = std::exchange(Other.FCount, 0);
    FLimit = Other.FLimit;
    FFolder = Other.FFolder;
    FSpill = std::move(Other.FSpill);
    FSpilledCount = std::exchange(Other.FSpilledCount, 0);
  }
  return *this;
}

int64_t TFolderNames::SpilledBytes() const { return FSpill ? FSpill->File.Size() : 0; }

size_t TFolderNames::MemoryBytes() const {
  size_t Bytes = FWords.Size();
  for (const TListMemory& Block : FBlocks) Bytes += Block.Size();
  return Bytes;
}

void TFolderNames::Add(std::string_view Name, uint8_t Tag) {
  if (Name.size() > UINT32_MAX) throw std::length_error("name too long");
  const size_t Need = PackedTextSize(Name.size());
  const auto NextBlock = [&] {
    return FBlocks.empty() ? kFirstBlock : std::min(2 * FBlocks.back().Size(), kLastBlock);
  };
  const auto Growth = [&] {
    size_t More = 0;
    if (FBlocks.empty() || FBlocks.back().Size() - FLastSize < Need)
      More += std::max(NextBlock(), Need);
    if (FCount * sizeof(uint64_t) == FWords.Size())
      More += std::max<size_t>(FWords.Size(), 64 * sizeof(uint64_t));
    return More;
  };
  // Past the limit what is in memory goes out as a run first.
  if (FCount > 0) {
    const size_t More = Growth();
    if (More > 0 && MemoryBytes() + More > FLimit) SpillRun();
  }
  if (FBlocks.empty() || FBlocks.back().Size() - FLastSize < Need) {
    // Each block twice the last, up to the last size; a block of its own
    // for a name larger than that.
    const size_t Next = NextBlock();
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
  if (FSpill) {
    RequireSorted();
    std::lock_guard Guard(FSpill->Lock);
    const auto [Block, InBlock] = FSpill->Locate(I);
    TSpill::TCached& Cached = FSpill->Load(Block);
    Cached.Bytes[Cached.TagAt[InBlock]] = static_cast<char>(Tag);
    Cached.Dirty = true;
    return;
  }
  constexpr uint64_t kPlace = (uint64_t(1) << kTagShift) - 1;
  Words()[I] = (Words()[I] & kPlace) | (uint64_t(Tag) << kTagShift);
}

void TFolderNames::SortInMemory() {
  // The words are sorted, not the names: each word finds its name.
  std::sort(Words(), Words() + FCount,
            [this](uint64_t A, uint64_t B) { return NameOf(A) < NameOf(B); });
}

void TFolderNames::Sort() {
  if (!FSpill) {
    SortInMemory();
    return;
  }
  if (FCount > 0 && !SpillRun()) {
    SortInMemory();
    return;
  }
  TSpill& Spill = *FSpill;
  if (Spill.Runs.size() == 1) return;
  // Names added in order (the names a folder's copies answer for come in
  // the order of the folder's sorted listing) made runs that follow one
  // another: they are one run as they lie, not written again.
  if (RunsFollowOneAnother()) {
    TSpill::TRun& First = Spill.Runs[0];
    for (size_t Run = 1; Run < Spill.Runs.size(); ++Run) {
      TSpill::TRun& Next = Spill.Runs[Run];
      const size_t Base = First.FirstNames.size();
      First.Blocks.insert(First.Blocks.end(), Next.Blocks.begin(), Next.Blocks.end());
      for (const size_t At : Next.FirstAt) First.FirstAt.push_back(Base + At);
      for (const size_t Start : Next.Starts) First.Starts.push_back(First.Count + Start);
      First.Count += Next.Count;
      First.FirstNames += Next.FirstNames;
      First.LastName = std::move(Next.LastName);
    }
    Spill.Runs.resize(1);
    return;
  }
  // The runs merged into one: a block of each at a time in memory.
  struct TSource {
    TRunReader Reader;
    std::string_view Name;
    uint8_t Tag = 0;
  };
  std::vector<TSource> Sources;
  Sources.reserve(Spill.Runs.size());
  for (size_t Run = 0; Run < Spill.Runs.size(); ++Run) Sources.push_back({TRunReader(Spill, Run), {}, 0});
  const auto Later = [&](size_t A, size_t B) { return Sources[B].Name < Sources[A].Name; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(Later)> Next(Later);
  for (size_t Run = 0; Run < Sources.size(); ++Run)
    if (Sources[Run].Reader.Next(Sources[Run].Name, Sources[Run].Tag)) Next.push(Run);
  // The first run is read with the tags changed in its blocks at hand.
  bool Written = true;
  TRunWriter Merged(Spill.File, Spill.End);
  while (Written && !Next.empty()) {
    const size_t Run = Next.top();
    Next.pop();
    TSource& Source = Sources[Run];
    Written = Merged.Add(Source.Name, Source.Tag);
    if (Source.Reader.Next(Source.Name, Source.Tag)) Next.push(Run);
  }
  if (Written && Merged.Flush()) {
    Spill.DropCache();
    Spill.Runs.clear();
    Spill.Runs.push_back(std::move(Merged.Run()));
    return;
  }
  TakeBack();
  SortInMemory();
}

bool TFolderNames::SpillRun() {
  SortInMemory();
  if (!FSpill) FSpill = std::make_unique<TSpill>(FFolder);
  TRunWriter Run(FSpill->File, FSpill->End);
  bool Written = true;
  for (size_t I = 0; Written && I < FCount; ++I)
    Written = Run.Add(NameOf(Words()[I]), static_cast<uint8_t>(Words()[I] >> kTagShift));
  if (!Written || !Run.Flush()) {
    TakeBack();
    return false;
  }
  FSpill->Runs.push_back(std::move(Run.Run()));
  FSpilledCount += FCount;
  ReleaseMemory();
  return true;
}

void TFolderNames::TakeBack() {
  const std::unique_ptr<TSpill> Spill = std::move(FSpill);
  FSpilledCount = 0;
  FLimit = std::numeric_limits<size_t>::max();
  for (size_t Run = 0; Run < Spill->Runs.size(); ++Run) {
    TRunReader Reader(*Spill, Run);
    std::string_view Name;
    uint8_t Tag = 0;
    while (Reader.Next(Name, Tag)) Add(Name, Tag);
  }
}

bool TFolderNames::RunsFollowOneAnother() const {
  std::string_view Before;
  for (const TSpill::TRun& Run : FSpill->Runs) {
    if (Run.Blocks.empty()) continue;
    std::string_view First;
    GetPackedText(Run.FirstNames.data() + Run.FirstAt[0], First);
    if (First < Before) return false;
    Before = Run.LastName;
  }
  return true;
}

void TFolderNames::RequireSorted() const {
  if (FCount > 0 || FSpill->Runs.size() != 1)
    throw std::logic_error("a folder's names are read before they were sorted");
}

TNamedEntry TFolderNames::SpilledEntry(size_t I) const {
  RequireSorted();
  std::lock_guard Guard(FSpill->Lock);
  const auto [Block, InBlock] = FSpill->Locate(I);
  const TSpill::TCached& Cached = FSpill->Load(Block);
  TNamedEntry Entry;
  Entry.Name = Cached.Name(InBlock);
  Entry.Tag = static_cast<uint8_t>(Cached.Bytes[Cached.TagAt[InBlock]]);
  return Entry;
}

void TFolderNames::ReleaseMemory() {
  std::vector<TListMemory>().swap(FBlocks);
  FWords.Release();
  FCount = 0;
  FLastSize = 0;
}

void TFolderNames::Clear() {
  ReleaseMemory();
  FSpill.reset();
  FSpilledCount = 0;
}

size_t TFolderNames::FirstNotBelow(size_t First, size_t Last, std::string_view Key) const {
  while (First < Last) {
    const size_t Mid = First + (Last - First) / 2;
    if (Name(Mid) < Key)
      First = Mid + 1;
    else
      Last = Mid;
  }
  return First;
}

size_t TFolderNames::LowerBound(std::string_view Key) const {
  if (!FSpill) return FirstNotBelow(0, FCount, Key);
  if (empty()) return 0;
  RequireSorted();
  // The first match lies in the last block that starts below Key, or it
  // starts the block after it: a name may repeat across a block's end.
  const TSpill::TRun& Run = FSpill->Runs[0];
  size_t Low = 0, High = Run.Blocks.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    if (FSpill->FirstName(Mid) < Key)
      Low = Mid + 1;
    else
      High = Mid;
  }
  if (Low == 0) return 0;
  const size_t First = Run.Starts[Low - 1];
  return FirstNotBelow(First, First + Run.Blocks[Low - 1].Count, Key);
}

size_t TFolderNames::IndexOf(std::string_view Key) const {
  const size_t At = LowerBound(Key);
  return At < size() && Name(At) == Key ? At : npos;
}
