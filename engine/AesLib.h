#pragma once
// Password encryption of byte streams in the WinZip AES layout: salt, a
// two-byte password verifier, AES in counter mode and a ten-byte HMAC-SHA1
// code. One object serves zip entries, single-file copies, FTP uploads and
// the stored-password cipher, one stream after another.
//
// Stream layout:
//   offset 0            salt            8, 12 or 16 bytes (key mode 1, 2, 3)
//   salt length         verifier        2 bytes, the last derived key bytes
//   salt length + 2     encrypted data  as long as the plain data
//   end - 10            code            first 10 bytes of HMAC-SHA1(data)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/Streams.h"

// A manual-reset event. The workers use it as their pause switch:
// signalled means "go on", reset means "hold before the next block".
class TEvent {
public:
  explicit TEvent(bool InitialState = true) : FSignalled(InitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool IsSet() const { return FSignalled.load(std::memory_order_acquire); }
  // Blocks, without time limit, until the event is signalled.
  void WaitFor();

private:
  std::atomic<bool> FSignalled;
  std::mutex FLock;
  std::condition_variable FChanged;
};

enum TOpResult { orOk, orError, orUserBreak };

// Key modes as stored in zip extras and single-file headers.
constexpr int kAesMinKeyMode = 1;  // AES-128
constexpr int kAesMaxKeyMode = 3;  // AES-256
// Password bytes that enter the key derivation.
constexpr size_t kAesMaxPasswordBytes = 128;
constexpr int kAesVerifierSize = 2;
constexpr int kAesCodeSize = 10;

// Salt length of a key mode (1 to 3), 0 for any other value.
int AesSaltLength(int Mode);

struct TCryptCtx;  // counter, key stream, AES key schedule, HMAC state

class TCrypt {
public:
  // Password is UTF-8; its first 128 bytes are used. AMode 1 to 3 fixes the
  // key mode, any other value chooses it from the password length.
  TCrypt(const std::string& Password, int AMode, int ABufSize);
  virtual ~TCrypt();  // wipes password, keys and buffers
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  int KeyMode() const { return FMode; }
  // 1 to 3 sets that mode; anything else clears FixedKey and takes the mode
  // from the password length (below 32 bytes: 1, below 48: 2, else 3).
  void SetKeyMode(int Value);
  bool FixedKey() const { return FFixedKey; }

  // The password's bytes as the cipher takes them: UTF-8, then Windows-1252
  // when that differs. For the reader of the old PKWARE zip cipher, which
  // keys on the bytes as they stand.
  std::vector<std::string> PasswordForms() const {
    if (FPwdAnsi.empty()) return {FPwd};
    return {FPwd, FPwdAnsi};
  }

  int GetHeaderSize() const { return AesSaltLength(FMode) + kAesVerifierSize; }
  int GetTrailerSize() const { return kAesCodeSize; }

protected:
  int FMode = kAesMinKeyMode;
  bool FFixedKey = true;
  std::unique_ptr<TCryptCtx> FCryptCtx;
  std::string FPwd;      // UTF-8 bytes, at most 128
  std::string FPwdAnsi;  // the same password in Windows-1252, empty when identical or impossible
  uint32_t CBufSize = 0;
  std::vector<uint8_t> CBuffer;
  TEvent* FEvent = nullptr;  // not owned
};

class TEncryption : public TCrypt {
public:
  TEncryption(const std::string& Password, int AMode, int ABufSize);
  ~TEncryption() override;
  // Another object for the same password and key mode: streams that are
  // written side by side need one each.
  std::unique_ptr<TEncryption> Twin() const;

  // The pause event of the worker that runs the next streams (none: never wait).
  void SetEvent(TEvent* Value) { FEvent = Value; }
  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent Value) { FOnProgress = std::move(Value); }

  // Block interface: a stream is WriteHeader, EncryptBlock any number of
  // times with pieces of any length, WriteTrailer (and the same for reading).
  // The header and trailer functions return false when the stream raises.
  bool WriteHeader(TStream& sDest);
  void EncryptBlock(void* Buffer, uint32_t BLen);
  bool WriteTrailer(TStream& sDest);
  // false for a wrong password (verifier), a short or unreadable source. A
  // UTF-8 password that fails is tried once more as Windows-1252 bytes.
  bool ReadHeader(TStream& sSource);
  void DecryptBlock(void* Buffer, uint32_t BLen);
  // true when the stored code equals the one computed over the data read.
  bool ReadTrailer(TStream& sSource);

  // Encrypts sSource from its position to its end into sDest: header, data,
  // trailer. CancelEncryption (may be empty) is asked after every block.
  TOpResult EncryptStreamEx(TStream& sSource, TStream& sDest, bool SpeedLimit,
                            const TStatusEvent& CancelEncryption);
  bool EncryptStream(TStream& sSource, TStream& sDest, bool SpeedLimit);
  // Consumes SLength bytes of encrypted stream (header and trailer included)
  // and writes the plain data to sDest; a null sDest only checks. Nothing is
  // written before the verifier has matched; on orError the caller discards
  // what was written (a damaged stream is found only at the trailer).
  TOpResult DecryptStreamEx(TStream& sSource, TStream* sDest, int64_t SLength, bool SpeedLimit,
                            const TStatusEvent& CancelDecryption);
  bool DecryptStream(TStream& sSource, TStream* sDest, int64_t SLength, bool SpeedLimit);
  // After DecryptStreamEx gave orError: the password was right (the verifier
  // matched), but the data was cut short or changed after it was written.
  bool DataDamaged() const { return FDamaged; }

protected:
  // Fills the salt of a new stream; false when no random bytes are to be had.
  // Tests override it to get reproducible streams.
  virtual bool NewSalt(uint8_t* Salt, size_t Length);

private:
  // Key derivations under way for the streams after the present one.
  struct TKeysAhead;
  // Draws the salt of the next stream written and derives its keys into
  // Derived (room for the longest key mode); false when either fails.
  bool NextKeys(uint8_t* Salt, uint8_t* Derived);

  TFileProgressEvent FOnProgress;
  std::unique_ptr<TKeysAhead> FAhead;
  int FStreamsBegun = 0;
  bool FDamaged = false;
};

// One encrypted stream as a stream to write to: the header goes to Dest
// when it is made, every write is encrypted on the way through, Finish
// adds the code. Nothing of the data waits anywhere, whatever its size.
class TEncryptStream : public TStream {
public:
  // Raises EWriteError when the header cannot be made or written.
  TEncryptStream(TEncryption& Crypt, TStream& Dest);
  ~TEncryptStream() override;

  // Raises what Dest raises.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Writes the code; raises EWriteError when it cannot.
  void Finish();

  // Raises EReadError.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Only (0, soCurrent): the bytes written to Dest so far, header included.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
  TEncryption& FCrypt;
  TStream& FDest;  // not owned
  std::vector<uint8_t> FBuffer;
  int64_t FWritten = 0;
  bool FFinished = false;
};
