#include "engine/BlockDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>


namespace {

const char* const kInvalidOperation = "Invalid ZStream operation!";
// What deflate may look back at: the dictionary a block gets.
constexpr size_t kWindowSize = 32768;
// Bytes judged at a time for whether deflating them is worth it.
constexpr size_t kProbeSize = 16384;
// The most a stored block holds.
constexpr size_t kMaxStored = 65535;

// One deflater per pool thread, reset for each block: setting a deflater
// up costs more than a small block takes to compress.
class TThreadDeflater {
public:
  TThreadDeflater(const TThreadDeflater&) = delete;
  TThreadDeflater& operator=(const TThreadDeflater&) = delete;
  ~TThreadDeflater() {
    if (FReady) deflateEnd(&FZ);
  }

  static z_stream& For(int Level) {
    thread_local TThreadDeflater Own;
    return Own.Prepare(Level);
  }

private:
  TThreadDeflater() = default;

  z_stream& Prepare(int Level) {
    if (FReady && Level == FLevel) {
      if (deflateReset(&FZ) != Z_OK) throw EZCompressionError("stream error");
      return FZ;
    }
    if (FReady) deflateEnd(&FZ);
    FReady = false;
    FZ = z_stream{};
    if (deflateInit2(&FZ, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EZCompressionError("insufficient memory");
    FReady = true;
    FLevel = Level;
    return FZ;
  }

  z_stream FZ{};
  bool FReady = false;
  int FLevel = 0;
};

// Whether deflating the Count bytes at Run + BackCount would gain next to
// nothing: their bytes are spread about evenly (as in random, compressed or
// encrypted data), and no string of 8 bytes or more recurs within them or
// from the BackCount bytes before them, which deflate would find. Deflating
// such data costs as much as deflating text and saves well under one per
// cent.
bool Incompressible(const uint8_t* Run, size_t BackCount, size_t Count) {
  // Evenly spread: the bytes' entropy at least 7.95 bits (random data of
  // this length measures about 7.99, text 4 to 5).
  constexpr double kMinBits = 7.95;
  const uint8_t* Data = Run + BackCount;
  uint32_t Counts[256] = {};
  for (size_t I = 0; I < Count; ++I) ++Counts[Data[I]];
  double Sum = 0;
  for (const uint32_t C : Counts)
    if (C > 0) Sum += C * std::log2(static_cast<double>(C));
  const double N = static_cast<double>(Count);
  if (Count == 0 || std::log2(N) - Sum / N < kMinBits) return false;
  // Recurring strings: the 8 bytes at every fourth position go into a
  // table by hash; each position of the bytes judged asks it for the same
  // 8 bytes earlier. A repeat of 11 bytes or more always has such a
  // position; a few hits by chance are allowed.
  constexpr int kSlotBits = 13;
  constexpr size_t kHitsAllowed = 8;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> Slots(size_t(1) << kSlotBits, kNone);
  const auto Load = [Run](size_t Pos) {
    uint64_t Value;
    std::memcpy(&Value, Run + Pos, sizeof Value);
    return Value;
  };
  const size_t Total = BackCount + Count;
  size_t Hits = 0;
  for (size_t Pos = 0; Pos + 8 <= Total; ++Pos) {
    const uint64_t Value = Load(Pos);
    const size_t Index = static_cast<size_t>((Value * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
    if (Pos >= BackCount && Slots[Index] != kNone && Load(Slots[Index]) == Value &&
        ++Hits > kHitsAllowed)
      return false;
    if (Pos % 4 == 0) Slots[Index] = static_cast<uint32_t>(Pos);
  }
  return true;
}

// Output of one block, grown as needed without clearing what it gets.
struct TOutput {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Capacity = 0;
  size_t Used = 0;
  void Reserve(size_t Room) {
    if (Used + Room <= Capacity) return;
    const size_t Wanted = std::max(Capacity * 2, Used + Room);
    std::unique_ptr<uint8_t[]> Grown(new uint8_t[Wanted]);
    if (Used > 0) std::memcpy(Grown.get(), Bytes.get(), Used);
    Bytes = std::move(Grown);
    Capacity = Wanted;
  }
};

// Appends stored blocks holding Count bytes at Data to Out, which is on a
// byte boundary. Final marks the last of them as the stream's last block.
void AppendStored(TOutput& Out, const uint8_t* Data, size_t Count, bool Final) {
  do {
    const size_t Part = std::min(Count, kMaxStored);
    Count -= Part;
    const uint8_t Header[5] = {static_cast<uint8_t>(Final && Count == 0 ? 1 : 0),
                               static_cast<uint8_t>(Part & 0xFF), static_cast<uint8_t>(Part >> 8),
                               static_cast<uint8_t>(~Part & 0xFF),
                               static_cast<uint8_t>((~Part >> 8) & 0xFF)};
    Out.Reserve(sizeof Header + Part);
    std::memcpy(Out.Bytes.get() + Out.Used, Header, sizeof Header);
    std::memcpy(Out.Bytes.get() + Out.Used + sizeof Header, Data, Part);
    Out.Used += sizeof Header + Part;
    Data += Part;
  } while (Count > 0);
}

// Deflates Count bytes at Data into Out with a fresh deflater primed with
// the Dict bytes before them; ends with a sync flush (byte-aligned, the
// stream goes on) or, with Final, ends the stream.
void AppendDeflated(TOutput& Out, int Level, const uint8_t* Dict, size_t DictCount,
                    const uint8_t* Data, size_t Count, bool Final) {
  z_stream& z = TThreadDeflater::For(Level);
  if (DictCount > 0 && deflateSetDictionary(&z, Dict, static_cast<uInt>(DictCount)) != Z_OK)
    throw EZCompressionError("stream error");
  // Room for the bound of a finished stream and the flush marker.
  Out.Reserve(deflateBound(&z, static_cast<uLong>(Count)) + 64);
  z.next_in = const_cast<uint8_t*>(Data);
  z.avail_in = static_cast<uInt>(Count);
  const int Flush = Final ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = Out.Bytes.get() + Out.Used;
    z.avail_out = static_cast<uInt>(Out.Capacity - Out.Used);
    const int Result = deflate(&z, Flush);
    Out.Used = Out.Capacity - z.avail_out;
    if (Result == Z_STREAM_END) break;
    if (Result != Z_OK && Result != Z_BUF_ERROR) throw EZCompressionError("stream error");
    // A sync flush is complete when deflate left room to spare.
    if (!Final && z.avail_out > 0 && z.avail_in == 0) break;
    Out.Reserve(Out.Capacity);
  }
}

// One block of the stream (the bytes of Input, after those of Previous).
// Stretches of it that deflating would not shrink are stored as they are,
// the rest is deflated, each stretch by a deflater primed with the 32 KiB
// before it, so the matches found are those of one deflater over the whole
// block. Data without such stretches gives exactly the output of one
// deflater.
void DeflateBlock(TOutput& Out, int Level, const std::vector<uint8_t>& Input,
                  const std::vector<uint8_t>* Previous, bool Last) {
  const size_t Size = Input.size();
  // The previous block's end and the start of this one joined, for the
  // stretches that look back into the previous block.
  std::vector<uint8_t> Joined;
  size_t Before = 0;  // bytes of Previous at the start of Joined
  if (Previous && !Previous->empty()) {
    Before = std::min(Previous->size(), kWindowSize);
    const size_t Head = std::min(Size, kWindowSize + kProbeSize);
    Joined.reserve(Before + Head);
    Joined.insert(Joined.end(), Previous->end() - static_cast<std::ptrdiff_t>(Before),
                  Previous->end());
    Joined.insert(Joined.end(), Input.begin(),
                  Input.begin() + static_cast<std::ptrdiff_t>(Head));
  }
  // Run and Count receive the bytes before position At of the block (up to
  // a window of them) followed by the block's own from At on: in Joined
  // while they reach back into the previous block (At below one window).
  const auto Back = [&](size_t At, const uint8_t*& Run, size_t& Count) {
    Count = std::min(At + Before, kWindowSize);
    Run = Count <= At ? Input.data() + At - Count : Joined.data() + Before + At - Count;
  };
  // Which probes are stored: none where the level stores everything anyway.
  std::vector<char> Stored((Size + kProbeSize - 1) / kProbeSize, 0);
  if (Level != Z_NO_COMPRESSION) {
    for (size_t I = 0; I < Stored.size(); ++I) {
      const size_t At = I * kProbeSize;
      const size_t Count = std::min(kProbeSize, Size - At);
      const uint8_t* Run = nullptr;
      size_t BackCount = 0;
      Back(At, Run, BackCount);
      Stored[I] = Incompressible(Run, BackCount, Count);
    }
  }
  // Room for the whole block at once: the deflated stretches' bounds, the
  // stored blocks' headers and a flush marker per stretch.
  const auto StoredProbes = std::count_if(Stored.begin(), Stored.end(), [](char C) { return C; });
  const size_t Stretches = 1 + static_cast<size_t>(StoredProbes);
  Out.Reserve(compressBound(static_cast<uLong>(Size)) + Size / kMaxStored * 5 + Stretches * 128);
  size_t At = 0;
  do {
    size_t Probe = At / kProbeSize;
    const bool Store = !Stored.empty() && Stored[Probe];
    while (Probe < Stored.size() && Stored[Probe] == Store) ++Probe;
    const size_t End = std::min(Probe * kProbeSize, Size);
    const bool Final = Last && End == Size;
    if (Store) {
      AppendStored(Out, Input.data() + At, End - At, Final);
    } else {
      const uint8_t* Dict = nullptr;
      size_t DictCount = 0;
      Back(At, Dict, DictCount);
      AppendDeflated(Out, Level, Dict, DictCount, Input.data() + At, End - At, Final);
    }
    At = End;
  } while (At < Size);
}

}  // namespace

TBlockDeflateStream::TBlockDeflateStream(TStream& Dest, TZCompressionLevel Level,
                                         TWorkerPool& Pool)
    : FDest(Dest),
      FPool(Pool),
      FLevel(ZLibLevel(Level)),
      FMaxInFlight(static_cast<size_t>(2 * Pool.ThreadCount() + 1)),
      FInput(std::make_shared<std::vector<uint8_t>>()) {
  FInput->reserve(kBlockSize);
}

TBlockDeflateStream::~TBlockDeflateStream() {
  // The blocks hold their own input; only their end is waited for, so
  // that no pool thread works for a stream that is gone.
  for (auto& Block : FInFlight) Block.wait();
}

int64_t TBlockDeflateStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw EZCompressionError(kInvalidOperation);
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const int64_t room = kBlockSize - static_cast<int64_t>(FInput->size());
    const int64_t n = std::min(left, room);
    FInput->insert(FInput->end(), p, p + n);
    p += n;
    left -= n;
    FTotalIn += n;
    if (static_cast<int64_t>(FInput->size()) == kBlockSize) Submit(false);
  }
  return Count;
}

void TBlockDeflateStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  Submit(true);
  while (!FInFlight.empty()) WriteFront();
}

void TBlockDeflateStream::Submit(bool Last) {
  // Blocks in flight are bounded: memory stays the same for any size.
  while (FInFlight.size() >= FMaxInFlight) WriteFront();
  TInput input = std::move(FInput);
  TInput previous = std::move(FPrevious);
  const int level = FLevel;
  auto task = std::make_shared<std::packaged_task<TBlock()>>([input, previous, level, Last] {
    TBlock block;
    block.Size = static_cast<int64_t>(input->size());
    block.Crc = static_cast<uint32_t>(crc32(0, input->data(), static_cast<uInt>(input->size())));
    TOutput out;
    DeflateBlock(out, level, *input, previous.get(), Last);
    block.Data = std::move(out.Bytes);
    block.Used = out.Used;
    return block;
  });
  FInFlight.push_back(task->get_future());
  FPool.Submit([task] { (*task)(); });
  FPrevious = std::move(input);
  FInput = std::make_shared<std::vector<uint8_t>>();
  FInput->reserve(kBlockSize);
  // Blocks already done go out now, so the target grows steadily.
  while (!FInFlight.empty() &&
         FInFlight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    WriteFront();
}

void TBlockDeflateStream::WriteFront() {
  std::future<TBlock> front = std::move(FInFlight.front());
  FInFlight.pop_front();
  TBlock block = front.get();
  WriteZOutput(FDest, block.Data.get(), static_cast<int64_t>(block.Used));
  FTotalOut += static_cast<int64_t>(block.Used);
  FCrc = Crc32Combine(FCrc, block.Crc, block.Size);
}

int64_t TBlockDeflateStream::Read(void*, int64_t) {
  throw EZCompressionError(kInvalidOperation);
}

int64_t TBlockDeflateStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FTotalIn;
  throw EZCompressionError(kInvalidOperation);
}
