/*
 * Builds whole-buffer transfers, size queries and stream-to-stream copying on the virtual Read,
 * Write and Seek, and implements these three over a byte vector with a position. ReadFull absorbs
 * short reads; ReadBuffer and WriteBuffer turn a shortfall into an exception, which is what lets
 * CopyFrom move exact blocks.
 */
#include "core/Streams.h"

#include <algorithm>
#include <cstring>

// The size is found by seeking to the end and back, so a stream that cannot seek needs its own
// override.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("stream size cannot be changed"); }

int64_t TStream::ReadFull(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (ReadFull(buffer, count) < count) throw EReadError("stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("stream write error");
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count, int64_t bufferSize) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // The buffer holds at least one byte, so an empty source cannot make its size zero, and no more
  // than count: 10 bytes take a 10-byte buffer.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), bufferSize)));
  int64_t done = 0;
  while (done < count) {
    int64_t want = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), want);
    WriteBuffer(buf.data(), want);
    done += want;
  }
  return done;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position beyond the data; avail is then negative and the read returns 0.
  int64_t avail = static_cast<int64_t>(data_.size()) - pos_;
  int64_t n = std::max<int64_t>(0, std::min(count, avail));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t end = static_cast<size_t>(pos_ + count);
  // Writing beyond the end fills the gap with zeros: size 4, position 6 and 2 bytes give size 8.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  if (target < 0) throw EStreamError("seek before the start of a memory stream");
  pos_ = target;
  return pos_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
  pos_ = std::min<int64_t>(pos_, newSize);
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}
