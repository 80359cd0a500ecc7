#include "engine/BlockDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>


namespace {

const char* const kInvalidOperation = "Invalid ZStream operation!";
// What deflate may look back at: the dictionary a block gets.
constexpr size_t kWindowSize = 32768;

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
    z_stream& z = TThreadDeflater::For(level);
    if (previous && !previous->empty()) {
      const size_t dict = std::min(previous->size(), kWindowSize);
      if (deflateSetDictionary(&z, previous->data() + previous->size() - dict,
                               static_cast<uInt>(dict)) != Z_OK)
        throw EZCompressionError("stream error");
    }
    TBlock block;
    block.Size = static_cast<int64_t>(input->size());
    block.Crc = static_cast<uint32_t>(crc32(0, input->data(), static_cast<uInt>(input->size())));
    // Room for the bound of a finished stream and the flush marker.
    block.Data.resize(deflateBound(&z, static_cast<uLong>(input->size())) + 64);
    z.next_in = input->data();
    z.avail_in = static_cast<uInt>(input->size());
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t used = 0;
    for (;;) {
      z.next_out = block.Data.data() + used;
      z.avail_out = static_cast<uInt>(block.Data.size() - used);
      const int result = deflate(&z, flush);
      used = block.Data.size() - z.avail_out;
      if (result == Z_STREAM_END) break;
      if (result != Z_OK && result != Z_BUF_ERROR) throw EZCompressionError("stream error");
      // A sync flush is complete when deflate left room to spare.
      if (!Last && z.avail_out > 0 && z.avail_in == 0) break;
      block.Data.resize(block.Data.size() * 2);
    }
    block.Data.resize(used);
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
  WriteZOutput(FDest, block.Data.data(), static_cast<int64_t>(block.Data.size()));
  FTotalOut += static_cast<int64_t>(block.Data.size());
  FCrc = Crc32Combine(FCrc, block.Crc, block.Size);
}

int64_t TBlockDeflateStream::Read(void*, int64_t) {
  throw EZCompressionError(kInvalidOperation);
}

int64_t TBlockDeflateStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FTotalIn;
  throw EZCompressionError(kInvalidOperation);
}
