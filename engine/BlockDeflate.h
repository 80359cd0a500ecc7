#pragma once
// Deflating one stream on every core.
//
// The input is cut into blocks. Each block is deflated on its own by a
// thread of the deflate pool, primed with the last 32 KiB of the block
// before it (deflateSetDictionary), so it finds the same matches a single
// deflater would; every block but the last ends on a byte boundary
// (Z_SYNC_FLUSH: an empty stored block), the last one ends the stream.
// Within a block, stretches of 16 KiB that deflate would not shrink (bytes
// spread evenly, no string recurring: random, compressed or encrypted
// data) are written as stored blocks instead of being deflated, which
// takes as long as deflating text; the deflated stretches between them
// start primed with the 32 KiB before them and end with a sync flush. The
// outputs joined in input order are therefore one ordinary raw deflate
// stream that any inflater reads. The CRC-32 of each block is taken on the
// same thread and the results are joined with crc32_combine.
//
// The blocks run on ComputePool (engine/WorkerPool.h). The caller's
// thread writes the finished blocks to the target in order, from Write and
// Finish; at most a few blocks per pool thread are in flight, so the
// memory used does not grow with the size of the data.
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "engine/WorkerPool.h"
#include "engine/ZLibEx.h"

// Input of at least this size is worth deflating in blocks.
inline constexpr int64_t kBlockDeflateMinSize = 1 << 20;

// Deflates whatever is written to it into Dest (raw deflate, window bits
// -15). The compressed data is complete only after Finish.
class TBlockDeflateStream : public TStream {
public:
  // Bytes of input per block.
  static constexpr int64_t kBlockSize = 256 << 10;

  TBlockDeflateStream(TStream& Dest, TZCompressionLevel Level,
                      TWorkerPool& Pool = ComputePool());
  // Waits for the blocks still being deflated and drops their output; a
  // caller that wants the data calls Finish first.
  ~TBlockDeflateStream() override;
  TBlockDeflateStream(const TBlockDeflateStream&) = delete;
  TBlockDeflateStream& operator=(const TBlockDeflateStream&) = delete;

  // Takes Count bytes; may write finished blocks to Dest meanwhile. Raises
  // what the writes raise (EWriteFileStreamError) or EZCompressionError
  // (also after Finish).
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Deflates the rest and writes everything to Dest.
  void Finish();

  // Raises EZCompressionError.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Only (0, soCurrent): the bytes taken in so far.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Of the whole input; complete after Finish.
  uint32_t Crc() const { return FCrc; }
  int64_t TotalIn() const { return FTotalIn; }
  int64_t TotalOut() const { return FTotalOut; }

private:
  struct TBlock {
    std::unique_ptr<uint8_t[]> Data;
    size_t Used = 0;  // bytes of Data
    uint32_t Crc = 0;
    int64_t Size = 0;
  };
  using TInput = std::shared_ptr<std::vector<uint8_t>>;

  // Hands the block being filled to the pool.
  void Submit(bool Last);
  // Writes the oldest block out once it is done.
  void WriteFront();

  TStream& FDest;  // not owned
  TWorkerPool& FPool;
  int FLevel;
  size_t FMaxInFlight;
  TInput FInput;     // the block being filled
  TInput FPrevious;  // the block before it: the next one's dictionary
  std::deque<std::future<TBlock>> FInFlight;
  uint32_t FCrc = 0;
  int64_t FTotalIn = 0;
  int64_t FTotalOut = 0;
  bool FFinished = false;
};
