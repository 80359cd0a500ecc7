#include "engine/ZLibEx.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "core/FileUtils.h"
#include "platform/FileSystem.h"

struct TZState {
  z_stream Z{};
  bool Initialised = false;
};

namespace {

const char* const kInvalidOperation = "Invalid ZStream operation!";

// zlib hands counts over as unsigned int; larger requests go in slices.
constexpr int64_t kMaxSlice = INT_MAX;

const char* ZErrorMessage(int code) {
  switch (code) {
    case Z_NEED_DICT: return "need dictionary";
    case Z_STREAM_END: return "stream end";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
  }
}

// The strict check raises on every negative result, the lenient one lets a
// buffer error pass (no progress possible, which the loops handle).
template <typename E>
int Check(int code, bool lenient) {
  if (code >= 0 || (lenient && code == Z_BUF_ERROR)) return code;
  throw E(ZErrorMessage(code));
}

TZCompressionLevel ZLevelOf(TCompressionLevel level) {
  switch (level) {
    case clNone: return zcNone;
    case clFastest: return zcFastest;
    case clMax: return zcMax;
    default: return zcDefault;
  }
}

// The descriptor behind a file target, or -1.
int FileHandleOf(TStream& stream) {
  if (auto* f = dynamic_cast<TExtFileStream*>(&stream)) return f->Handle();
  if (auto* w = dynamic_cast<TWriteFileStream*>(&stream)) return w->Handle();
  return -1;
}

}  // namespace

int ZLibLevel(TZCompressionLevel Level) {
  switch (Level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcMax: return Z_BEST_COMPRESSION;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

void WriteZOutput(TStream& Dest, const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  const int fd = FileHandleOf(Dest);
  if (fd < 0) {
    Dest.WriteBuffer(Buffer, Count);
    return;
  }
  int64_t written = 0;
  if (uint32_t err = FsWriteAll(fd, Buffer, Count, written))
    throw EWriteFileStreamError(SystemErrorText(err), err);
}

uint32_t Crc32Combine(uint32_t Crc1, uint32_t Crc2, int64_t Size2) {
  return static_cast<uint32_t>(crc32_combine(Crc1, Crc2, static_cast<z_off_t>(Size2)));
}

uint32_t Crc32(uint32_t Crc, const void* Buffer, int64_t Size) {
  auto crc = static_cast<uLong>(Crc);
  const auto* p = static_cast<const Bytef*>(Buffer);
  while (Size > 0) {
    const auto n = static_cast<uInt>(std::min(Size, kMaxSlice));
    crc = crc32(crc, p, n);
    p += n;
    Size -= n;
  }
  return static_cast<uint32_t>(crc);
}

// --- TCustomZStream ----------------------------------------------------------

TCustomZStream::TCustomZStream(TStream& AStream, int64_t ABufferSize)
    : FStream(AStream),
      FStreamStartPos(AStream.GetPosition()),
      FStreamPos(FStreamStartPos),
      FZStream(std::make_unique<TZState>()),
      FBuffer(static_cast<size_t>(ABufferSize)) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress() {
  if (FOnProgress) FOnProgress(*this);
}

void TCustomZStream::RestorePosition() {
  if (FStream.GetPosition() != FStreamPos) FStream.SetPosition(FStreamPos);
}

// --- TZCompressionStream -------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& Dest, TZCompressionLevel CompressionLevel,
                                         int WindowBits)
    : TCustomZStream(Dest) {
  z_stream& z = FZStream->Z;
  z.next_out = FBuffer.data();
  z.avail_out = static_cast<uInt>(FBuffer.size());
  Check<EZCompressionError>(deflateInit2(&z, ZLibLevel(CompressionLevel), Z_DEFLATED, WindowBits, 8,
                                         Z_DEFAULT_STRATEGY),
                            false);
  FZStream->Initialised = true;
}

TZCompressionStream::TZCompressionStream(TCompressionLevel CompressionLevel, TStream& Dest)
    : TZCompressionStream(Dest, ZLevelOf(CompressionLevel), 15) {}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // Nobody is left to tell; a caller that must know calls Finish itself.
  }
  if (FZStream->Initialised) deflateEnd(&FZStream->Z);
}

void TZCompressionStream::WriteOut(int64_t Count) { WriteZOutput(FStream, FBuffer.data(), Count); }

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw EZCompressionError(kInvalidOperation);
  if (Count <= 0) return 0;
  z_stream& z = FZStream->Z;
  RestorePosition();
  const auto* p = static_cast<const Bytef*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const auto slice = static_cast<uInt>(std::min(left, kMaxSlice));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = slice;
    while (z.avail_in > 0) {
      Check<EZCompressionError>(deflate(&z, Z_NO_FLUSH), true);
      if (z.avail_out > 0) continue;
      WriteOut(static_cast<int64_t>(FBuffer.size()));
      z.next_out = FBuffer.data();
      z.avail_out = static_cast<uInt>(FBuffer.size());
      FStreamPos = FStream.GetPosition();
      DoProgress();
    }
    p += slice;
    left -= slice;
  }
  return Count;
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  z_stream& z = FZStream->Z;
  z.next_in = nullptr;
  z.avail_in = 0;
  RestorePosition();
  const auto used = [&] { return static_cast<int64_t>(FBuffer.size() - z.avail_out); };
  int result = deflate(&z, Z_FINISH);
  if (result == Z_BUF_ERROR) return;
  while (Check<EZCompressionError>(result, false) != Z_STREAM_END) {
    WriteOut(used());
    z.next_out = FBuffer.data();
    z.avail_out = static_cast<uInt>(FBuffer.size());
    result = deflate(&z, Z_FINISH);
  }
  // The last block is reported like every other: a backup whose final
  // bytes never reached the disk must not pass as written.
  WriteOut(used());
  z.next_out = FBuffer.data();
  z.avail_out = static_cast<uInt>(FBuffer.size());
  FStreamPos = FStream.GetPosition();
}

int64_t TZCompressionStream::Read(void*, int64_t) {
  throw EZCompressionError(kInvalidOperation);
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return static_cast<int64_t>(FZStream->Z.total_in);
  throw EZCompressionError(kInvalidOperation);
}

float TZCompressionStream::CompressionRate() const {
  const z_stream& z = FZStream->Z;
  if (z.total_in == 0) return 0;
  return static_cast<float>((1.0 - static_cast<double>(z.total_out) / z.total_in) * 100.0);
}

// --- TZDecompressionStream -----------------------------------------------------

// A block no larger than the compressed data: zeroing the whole block cost
// more than inflating a small file.
TZDecompressionStream::TZDecompressionStream(TStream& Source, int64_t ALength, int WindowBits)
    : TCustomZStream(Source, ALength > 0 ? std::min(ALength, kBufferSize) : kBufferSize),
      FSLength(ALength > 0 ? ALength : Source.GetSize()),
      FLimit(FSLength) {
  z_stream& z = FZStream->Z;
  z.next_in = FBuffer.data();
  z.avail_in = 0;
  Check<EZDecompressionError>(inflateInit2(&z, WindowBits), false);
  FZStream->Initialised = true;
}

TZDecompressionStream::~TZDecompressionStream() {
  if (FZStream->Initialised) inflateEnd(&FZStream->Z);
}

int64_t TZDecompressionStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FStreamEnd) return 0;
  z_stream& z = FZStream->Z;
  RestorePosition();
  auto* out = static_cast<Bytef*>(Buffer);
  int64_t delivered = 0;
  int result = Z_OK;
  while (delivered < Count && result != Z_STREAM_END) {
    const auto slice = static_cast<uInt>(std::min(Count - delivered, kMaxSlice));
    z.next_out = out + delivered;
    z.avail_out = slice;
    while (z.avail_out > 0 && result != Z_STREAM_END) {
      if (z.avail_in == 0) {
        const int64_t n = std::min(static_cast<int64_t>(FBuffer.size()), FSLength);
        const int64_t got = n > 0 ? FStream.Read(FBuffer.data(), n) : 0;
        if (got > 0) {
          // Only what really came counts against the limit: a short read of
          // a network or pipe source is not the end of the body.
          FSLength -= got;
          z.next_in = FBuffer.data();
          z.avail_in = static_cast<uInt>(got);
          FStreamPos = FStream.GetPosition();
          DoProgress();
        }
      }
      result = Check<EZDecompressionError>(inflate(&z, Z_NO_FLUSH), true);
      // No input left and nothing more to come out: the body breaks off
      // before its end. That is damaged data, not an early end; passing
      // the part on would truncate the file quietly.
      if (result == Z_BUF_ERROR) throw EZDecompressionError(ZErrorMessage(Z_DATA_ERROR));
    }
    delivered += slice - z.avail_out;
  }
  if (result == Z_STREAM_END) {
    FStreamEnd = true;
    if (z.avail_in > 0) {
      // Give back what was read beyond the compressed data.
      FStreamPos = FStream.Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
      FSLength += z.avail_in;
      z.avail_in = 0;
    }
  }
  return delivered;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(kInvalidOperation);
}

void TZDecompressionStream::Skip(int64_t Count) {
  uint8_t block[8192];
  while (Count > 0) {
    const int64_t got = Read(block, std::min<int64_t>(Count, sizeof block));
    if (got <= 0) return;
    Count -= got;
  }
}

int64_t TZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  z_stream& z = FZStream->Z;
  const auto position = [&] { return static_cast<int64_t>(z.total_out); };
  if (Offset == 0 && Origin == soBeginning) {
    Check<EZDecompressionError>(inflateReset(&z), false);
    z.next_in = FBuffer.data();
    z.avail_in = 0;
    FStreamEnd = false;
    // Starting over needs the whole allowance again.
    FSLength = FLimit;
    FStream.SetPosition(FStreamStartPos);
    FStreamPos = FStreamStartPos;
    return 0;
  }
  if (Origin == soCurrent && Offset >= 0) {
    Skip(Offset);
    return position();
  }
  if (Origin == soBeginning && Offset > 0) {
    // Seeking to where the stream already stands is no operation (the
    // default GetSize does it); a position behind cannot be reached.
    if (Offset > position()) Skip(Offset - position());
    return position();
  }
  if (Origin == soEnd && Offset == 0) {
    uint8_t block[8192];
    while (Read(block, sizeof block) > 0) {
    }
    return position();
  }
  throw EZDecompressionError(kInvalidOperation);
}
