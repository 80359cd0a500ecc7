#pragma once
// The stream family every module reads and writes through: files, memory,
// zlib, AES and FTP data all stand behind the same few calls.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Failure of a stream operation. Derived streams raise their own subclasses
// (file streams carry the system error code).
class EStreamError : public std::runtime_error {
public:
  explicit EStreamError(const std::string& msg, uint32_t errorCode = 0)
      : std::runtime_error(msg), ErrorCode(errorCode) {}
  uint32_t ErrorCode;  // Windows-numbered system error, 0 when none applies
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read, 0 at the end.
  // A short count is not the end: only 0 is.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);
  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

  // Reads until count bytes are in or the stream ends (looping over short
  // reads); returns how many were read.
  int64_t ReadFull(void* buffer, int64_t count);
  // Reads exactly count bytes (looping over short reads); EReadError when the
  // stream ends first.
  void ReadBuffer(void* buffer, int64_t count);
  // Writes exactly count bytes; EWriteError when the stream takes fewer.
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (count 0: from source's start to its end);
  // returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count, int64_t bufferSize = 1 << 20);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(bytes.begin(), bytes.end()) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;

  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  std::string ToString() const { return std::string(data_.begin(), data_.end()); }

private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};
