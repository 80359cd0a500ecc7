#pragma once
// Deflate and inflate behind the stream interface, for the raw deflate
// bodies of gzip members and zip entries (window bits -15), and the CRC-32
// every worker keeps of the data it moves.
//
// Writes to a file target go straight to its descriptor and raise
// EWriteFileStreamError with the system error, so the workers can tell a
// full disk (112). The decompressor can be held to a number of compressed
// bytes so that it never consumes what follows the body (a gzip trailer,
// the next zip record); it also hands back what it read past the end of the
// compressed data, leaving the source right behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "engine/WriteStream.h"

// Levels and the zlib level each stands for: 0, 1, zlib's default (-1), 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };
enum TCompressionLevel { clNone, clFastest, clDefault, clMax };

// Failures of zlib; the message is zlib's text for its result ("data error"
// for damaged data) or "Invalid ZStream operation!".
class EZLibError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EZCompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};

// CRC-32 of Size bytes, continuing from Crc (0 to start).
uint32_t Crc32(uint32_t Crc, const void* Buffer, int64_t Size);
// The CRC-32 of two pieces joined, from the CRC of each and the second's
// length.
uint32_t Crc32Combine(uint32_t Crc1, uint32_t Crc2, int64_t Size2);

// The zlib level a compression level stands for.
int ZLibLevel(TZCompressionLevel Level);
// Hands Count bytes of compressed output to Dest: straight to the
// descriptor of a file target, so that a failure raises
// EWriteFileStreamError with the system error (112 for a full disk).
void WriteZOutput(TStream& Dest, const void* Buffer, int64_t Count);

struct TZState;  // zlib's stream state

class TCustomZStream;
using TZNotifyEvent = std::function<void(TCustomZStream& Sender)>;

class TCustomZStream : public TStream {
public:
  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  // Called after each block exchanged with the target or source.
  void SetOnProgress(TZNotifyEvent Handler) { FOnProgress = std::move(Handler); }

protected:
  // ABufferSize: the block exchanged with the target or source.
  explicit TCustomZStream(TStream& AStream, int64_t ABufferSize = kBufferSize);
  void DoProgress();
  // Puts the target or source back where this stream left it, in case its
  // owner moved it in between.
  void RestorePosition();

  static constexpr int64_t kBufferSize = 65536;

  TStream& FStream;  // not owned
  int64_t FStreamStartPos;
  int64_t FStreamPos;
  TZNotifyEvent FOnProgress;
  std::unique_ptr<TZState> FZStream;
  std::vector<uint8_t> FBuffer;
};

// Deflates whatever is written to it into Dest. The compressed data is
// complete only after Finish (or the destructor).
class TZCompressionStream : public TCustomZStream {
public:
  // WindowBits: 8..15 zlib format, -8..-15 raw deflate, +16 gzip.
  explicit TZCompressionStream(TStream& Dest, TZCompressionLevel CompressionLevel = zcDefault,
                               int WindowBits = 15);
  TZCompressionStream(TCompressionLevel CompressionLevel, TStream& Dest);
  // Finishes unless Finish was called; a failure here cannot be reported,
  // so callers that must know call Finish first.
  ~TZCompressionStream() override;

  // Writes the rest of the compressed data. Raises what the writes raise
  // (EWriteFileStreamError with 112 for a full disk) or EZCompressionError.
  // Writing after Finish raises EZCompressionError.
  void Finish();

  // Raises EZCompressionError.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Compresses Count bytes; returns Count.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only (0, soCurrent): the bytes taken in so far. Anything else raises
  // EZCompressionError.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // (1 - bytes out / bytes in) * 100; 0 before any input.
  float CompressionRate() const;

private:
  void WriteOut(int64_t Count);
  bool FFinished = false;
};

// Inflates from Source whatever is read from it.
class TZDecompressionStream : public TCustomZStream {
public:
  // ALength > 0: at most that many compressed bytes are read from Source;
  // otherwise the limit is Source's whole size. WindowBits as for the
  // compressor.
  explicit TZDecompressionStream(TStream& Source, int64_t ALength = 0, int WindowBits = 15);
  ~TZDecompressionStream() override;

  // Delivers up to Count bytes; 0 once the compressed data has ended.
  // Damaged data, or compressed data that breaks off before its end (the
  // source or the limit runs out), raises EZDecompressionError.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Raises EZDecompressionError.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Result: bytes delivered so far. (0, soBeginning) starts over from the
  // source's start position; a position ahead (from the beginning, or a
  // non-negative offset from the current one) is reached by reading and
  // discarding; a position behind the present one changes nothing;
  // (0, soEnd) reads to the end. Anything else raises EZDecompressionError.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Compressed bytes that may still be read from the source.
  int64_t SLength() const { return FSLength; }

private:
  void Skip(int64_t Count);

  int64_t FSLength;
  int64_t FLimit;  // the limit at the start, for starting over
  bool FStreamEnd = false;
};
