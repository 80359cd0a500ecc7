#include "engine/AesLib.h"

#include <openssl/core_names.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <new>
#include <stdexcept>

#include "core/TextCodec.h"
#include "engine/WorkerPool.h"
#include "platform/OpenSsl.h"

// ---------------------------------------------------------------------------
// TEvent

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled.store(true, std::memory_order_release);
  }
  FChanged.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(FLock);
  FSignalled.store(false, std::memory_order_release);
}

void TEvent::WaitFor() {
  // The common case, a worker that is not paused, costs no lock.
  if (FSignalled.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [this] { return FSignalled.load(std::memory_order_acquire); });
}

// ---------------------------------------------------------------------------
// Key material

namespace {

constexpr int kAesBlock = 16;
constexpr int kPbkdf2Iterations = 1000;
constexpr int kMaxKeyLength = 32;
constexpr int kMaxDerived = 2 * kMaxKeyLength + kAesVerifierSize;
constexpr int kSha1Size = 20;
// Counter blocks are encrypted a buffer at a time; beyond this the key
// stream is produced in several passes so memory stays bounded.
constexpr size_t kMaxScratch = 1 << 20;

int KeyLength(int Mode) { return AesSaltLength(Mode) * 2; }

const EVP_CIPHER* EcbCipher(int Mode) {
  switch (Mode) {
    case 1: return LibCrypto().EVP_aes_128_ecb();
    case 2: return LibCrypto().EVP_aes_192_ecb();
    case 3: return LibCrypto().EVP_aes_256_ecb();
    default: return nullptr;
  }
}

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { LibCrypto().EVP_CIPHER_CTX_free(p); }
};
struct TMacFree {
  void operator()(EVP_MAC* p) const { LibCrypto().EVP_MAC_free(p); }
};
struct TMacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { LibCrypto().EVP_MAC_CTX_free(p); }
};

// Derived bytes that wipe themselves.
struct TDerived {
  uint8_t Bytes[kMaxDerived];
  ~TDerived() { explicit_bzero(Bytes, sizeof Bytes); }
};

bool DeriveKeys(const std::string& Password, const uint8_t* Salt, int Mode, TDerived& Out) {
  const int keyLen = KeyLength(Mode);
  if (keyLen == 0) return false;
  // A non-null pointer even for an empty password: some builds refuse null.
  static const char kEmpty[1] = {0};
  const char* pwd = Password.empty() ? kEmpty : Password.data();
  const TLibCrypto& crypto = LibCrypto();
  return crypto.PKCS5_PBKDF2_HMAC(pwd, static_cast<int>(Password.size()), Salt, AesSaltLength(Mode),
                                  kPbkdf2Iterations, crypto.EVP_sha1(), 2 * keyLen + kAesVerifierSize,
                                  Out.Bytes) == 1;
}

}  // namespace

int AesSaltLength(int Mode) {
  if (Mode < kAesMinKeyMode || Mode > kAesMaxKeyMode) return 0;
  return 4 + 4 * Mode;
}

struct TCryptCtx {
  std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> Aes;
  std::unique_ptr<EVP_MAC, TMacFree> Mac;
  std::unique_ptr<EVP_MAC_CTX, TMacCtxFree> Hmac;
  uint64_t Counter = 0;
  uint8_t KeyStream[kAesBlock] = {};
  int Pos = kAesBlock;  // used up
  bool Ready = false;   // keys installed and the code not yet taken
  std::vector<uint8_t> Scratch;

  ~TCryptCtx() {
    explicit_bzero(KeyStream, sizeof KeyStream);
    if (!Scratch.empty()) explicit_bzero(Scratch.data(), Scratch.size());
  }

  // Installs AES and HMAC keys from the derived bytes and starts a stream.
  bool Start(const TDerived& Keys, int Mode) {
    Ready = false;
    const int keyLen = KeyLength(Mode);
    const TLibCrypto& crypto = LibCrypto();
    if (crypto.EVP_EncryptInit_ex(Aes.get(), EcbCipher(Mode), nullptr, Keys.Bytes, nullptr) != 1)
      return false;
    crypto.EVP_CIPHER_CTX_set_padding(Aes.get(), 0);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {
        crypto.OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        crypto.OSSL_PARAM_construct_end()};
    if (crypto.EVP_MAC_init(Hmac.get(), Keys.Bytes + keyLen, keyLen, params) != 1) return false;
    Counter = 0;
    Pos = kAesBlock;
    Ready = true;
    return true;
  }

  // XORs the key stream over Data: counter blocks for the whole piece are
  // laid out first and encrypted with one ECB call.
  void Apply(uint8_t* Data, size_t Length) {
    if (!Ready) throw EStreamError("AES stream not started");
    while (Length > 0 && Pos < kAesBlock) {
      *Data++ ^= KeyStream[Pos++];
      --Length;
    }
    while (Length > 0) {
      const size_t blocks = std::min((Length + kAesBlock - 1) / kAesBlock, Scratch.size() / kAesBlock);
      uint8_t* s = Scratch.data();
      for (size_t i = 0; i < blocks; ++i, s += kAesBlock) {
        uint64_t c = ++Counter;
        for (int b = 0; b < 8; ++b, c >>= 8) s[b] = static_cast<uint8_t>(c);
        std::memset(s + 8, 0, 8);
      }
      const int bytes = static_cast<int>(blocks * kAesBlock);
      int outLen = 0;
      if (LibCrypto().EVP_EncryptUpdate(Aes.get(), Scratch.data(), &outLen, Scratch.data(), bytes) != 1 ||
          outLen != bytes)
        throw EStreamError("AES encryption failed");
      const size_t take = std::min(Length, static_cast<size_t>(bytes));
      for (size_t i = 0; i < take; ++i) Data[i] ^= Scratch[i];
      Data += take;
      Length -= take;
      if (take < static_cast<size_t>(bytes)) {
        // Only the last block can be partly used; keep its rest for the next piece.
        std::memcpy(KeyStream, Scratch.data() + bytes - kAesBlock, kAesBlock);
        Pos = kAesBlock - static_cast<int>(bytes - take);
      }
    }
  }

  void Authenticate(const uint8_t* Data, size_t Length) {
    if (!Ready) throw EStreamError("AES stream not started");
    if (Length > 0 && LibCrypto().EVP_MAC_update(Hmac.get(), Data, Length) != 1)
      throw EStreamError("HMAC failed");
  }

  // The code of the stream so far; ends the stream.
  bool Finish(uint8_t (&Code)[kSha1Size]) {
    if (!Ready) return false;
    Ready = false;
    size_t len = 0;
    return LibCrypto().EVP_MAC_final(Hmac.get(), Code, &len, sizeof Code) == 1 && len == kSha1Size;
  }
};

// ---------------------------------------------------------------------------
// TCrypt

TCrypt::TCrypt(const std::string& Password, int AMode, int ABufSize)
    : FCryptCtx(std::make_unique<TCryptCtx>()) {
  // Whatever can fail comes before the password is copied: a constructor
  // that throws does not reach the destructor that wipes it.
  const TLibCrypto& crypto = LibCrypto();
  if (!crypto.Error.empty()) throw std::runtime_error(crypto.Error);
  CBufSize = static_cast<uint32_t>(std::max(ABufSize, 1));
  CBuffer.assign(CBufSize, 0);
  const size_t scratch = (static_cast<size_t>(CBufSize) + kAesBlock - 1) / kAesBlock * kAesBlock;
  FCryptCtx->Scratch.assign(std::min(scratch, kMaxScratch), 0);
  FCryptCtx->Aes.reset(crypto.EVP_CIPHER_CTX_new());
  FCryptCtx->Mac.reset(crypto.EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (FCryptCtx->Mac) FCryptCtx->Hmac.reset(crypto.EVP_MAC_CTX_new(FCryptCtx->Mac.get()));
  if (!FCryptCtx->Aes || !FCryptCtx->Hmac) throw std::bad_alloc();
  FPwd = Password.substr(0, kAesMaxPasswordBytes);
  // Archives and stored passwords from systems that kept passwords in
  // Windows-1252 verify only with those bytes.
  const bool ascii = std::all_of(Password.begin(), Password.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string ansi;
  if (!ascii && IsValidUtf8(Password) && Utf8ToWindows1252(Password, ansi)) {
    FPwdAnsi = ansi.substr(0, kAesMaxPasswordBytes);
    explicit_bzero(ansi.data(), ansi.size());
  }
  SetKeyMode(AMode);
  FFixedKey = true;
  FEvent = nullptr;
}

TCrypt::~TCrypt() {
  explicit_bzero(FPwd.data(), FPwd.size());
  explicit_bzero(FPwdAnsi.data(), FPwdAnsi.size());
  if (!CBuffer.empty()) explicit_bzero(CBuffer.data(), CBuffer.size());
}

void TCrypt::SetKeyMode(int Value) {
  if (Value >= kAesMinKeyMode && Value <= kAesMaxKeyMode) {
    FMode = Value;
    return;
  }
  FFixedKey = false;
  if (FPwd.size() < 32)
    FMode = 1;
  else if (FPwd.size() < 48)
    FMode = 2;
  else
    FMode = 3;
}

// ---------------------------------------------------------------------------
// TEncryption

// Every stream needs keys of its own (a salt of its own), and deriving
// them costs more than encrypting a small file. An object that writes many
// streams (the entries of an archive, the files of a run) therefore
// derives the keys of the next ones on every core while the present one is
// written. The salts are drawn here, on the writer's thread, in the order
// the streams take them.
struct TEncryption::TKeysAhead {
  struct TResult {
    bool Ok = false;
    uint8_t Salt[16] = {};
    TDerived Keys;
    ~TResult() { explicit_bzero(Salt, sizeof Salt); }
  };
  struct TSlot {
    int Mode = 0;
    std::future<std::shared_ptr<TResult>> Result;
  };

  explicit TKeysAhead(const std::string& Password)
      : Pwd(new std::string(Password), [](std::string* p) {
          explicit_bzero(p->data(), p->size());
          delete p;
        }) {}
  ~TKeysAhead() {
    for (TSlot& slot : Slots) slot.Result.wait();
  }

  std::shared_ptr<const std::string> Pwd;
  std::deque<TSlot> Slots;
};

namespace {
// Derivations under way per thread of the pool.
constexpr size_t kKeysAheadPerThread = 2;
}  // namespace

TEncryption::TEncryption(const std::string& Password, int AMode, int ABufSize)
    : TCrypt(Password, AMode, ABufSize) {}

TEncryption::~TEncryption() = default;

std::unique_ptr<TEncryption> TEncryption::Twin() const {
  return std::make_unique<TEncryption>(FPwd, FFixedKey ? FMode : 0, static_cast<int>(CBufSize));
}

bool TEncryption::NextKeys(uint8_t* Salt, uint8_t* Derived) {
  const int saltLen = AesSaltLength(FMode);
  const size_t derivedLen = 2 * KeyLength(FMode) + kAesVerifierSize;
  if (saltLen == 0) return false;
  // A single stream (a stored password, one file) gets its keys on the
  // spot; only an object that goes on to a second one works ahead.
  if (++FStreamsBegun < 2) {
    TDerived keys;
    if (!NewSalt(Salt, saltLen) || !DeriveKeys(FPwd, Salt, FMode, keys)) return false;
    std::memcpy(Derived, keys.Bytes, derivedLen);
    return true;
  }
  if (!FAhead) FAhead = std::make_unique<TKeysAhead>(FPwd);
  std::deque<TKeysAhead::TSlot>& slots = FAhead->Slots;
  // Keys of another key mode are of no use.
  while (!slots.empty() && slots.front().Mode != FMode) {
    slots.front().Result.wait();
    slots.pop_front();
  }
  TWorkerPool& pool = ComputePool();
  const size_t wanted = kKeysAheadPerThread * static_cast<size_t>(pool.ThreadCount()) + 1;
  while (slots.size() < wanted) {
    auto result = std::make_shared<TKeysAhead::TResult>();
    result->Ok = NewSalt(result->Salt, saltLen);
    const int mode = FMode;
    auto task = std::make_shared<std::packaged_task<std::shared_ptr<TKeysAhead::TResult>()>>(
        [result, mode, pwd = FAhead->Pwd] {
          if (result->Ok) result->Ok = DeriveKeys(*pwd, result->Salt, mode, result->Keys);
          return result;
        });
    slots.push_back({mode, task->get_future()});
    pool.Submit([task] { (*task)(); });
  }
  std::shared_ptr<TKeysAhead::TResult> next = slots.front().Result.get();
  slots.pop_front();
  if (!next->Ok) return false;
  std::memcpy(Salt, next->Salt, saltLen);
  std::memcpy(Derived, next->Keys.Bytes, derivedLen);
  return true;
}

bool TEncryption::NewSalt(uint8_t* Salt, size_t Length) {
  return LibCrypto().RAND_bytes(Salt, static_cast<int>(Length)) == 1;
}

bool TEncryption::WriteHeader(TStream& sDest) {
  FCryptCtx->Ready = false;
  const int saltLen = AesSaltLength(FMode);
  uint8_t salt[16];
  TDerived keys;
  if (!NextKeys(salt, keys.Bytes) || !FCryptCtx->Start(keys, FMode)) return false;
  try {
    sDest.WriteBuffer(salt, saltLen);
    sDest.WriteBuffer(keys.Bytes + 2 * KeyLength(FMode), kAesVerifierSize);
  } catch (...) {
    FCryptCtx->Ready = false;
    return false;
  }
  return true;
}

void TEncryption::EncryptBlock(void* Buffer, uint32_t BLen) {
  auto* data = static_cast<uint8_t*>(Buffer);
  FCryptCtx->Apply(data, BLen);
  FCryptCtx->Authenticate(data, BLen);
}

bool TEncryption::WriteTrailer(TStream& sDest) {
  uint8_t code[kSha1Size];
  if (!FCryptCtx->Finish(code)) return false;
  try {
    sDest.WriteBuffer(code, kAesCodeSize);
  } catch (...) {
    return false;
  }
  return true;
}

bool TEncryption::ReadHeader(TStream& sSource) {
  FCryptCtx->Ready = false;
  const int saltLen = AesSaltLength(FMode);
  uint8_t salt[16];
  uint8_t stored[kAesVerifierSize];
  try {
    sSource.ReadBuffer(salt, saltLen);
    sSource.ReadBuffer(stored, kAesVerifierSize);
  } catch (...) {
    return false;
  }
  const int verifierAt = 2 * KeyLength(FMode);
  for (const std::string* pwd : {&FPwd, &FPwdAnsi}) {
    if (pwd == &FPwdAnsi && FPwdAnsi.empty()) break;
    TDerived keys;
    if (!DeriveKeys(*pwd, salt, FMode, keys)) return false;
    if (std::memcmp(keys.Bytes + verifierAt, stored, kAesVerifierSize) == 0)
      return FCryptCtx->Start(keys, FMode);
  }
  return false;
}

void TEncryption::DecryptBlock(void* Buffer, uint32_t BLen) {
  auto* data = static_cast<uint8_t*>(Buffer);
  FCryptCtx->Authenticate(data, BLen);
  FCryptCtx->Apply(data, BLen);
}

bool TEncryption::ReadTrailer(TStream& sSource) {
  uint8_t code[kSha1Size];
  if (!FCryptCtx->Finish(code)) return false;
  uint8_t stored[kAesCodeSize];
  try {
    sSource.ReadBuffer(stored, kAesCodeSize);
  } catch (...) {
    return false;
  }
  return LibCrypto().CRYPTO_memcmp(code, stored, kAesCodeSize) == 0;
}

TOpResult TEncryption::EncryptStreamEx(TStream& sSource, TStream& sDest, bool SpeedLimit,
                                       const TStatusEvent& CancelEncryption) {
  if (!WriteHeader(sDest)) return orError;
  int64_t total = 0;
  try {
    for (;;) {
      if (FEvent) FEvent->WaitFor();
      const uint32_t got = static_cast<uint32_t>(sSource.ReadFull(CBuffer.data(), CBufSize));
      total += got;
      if (FOnProgress) FOnProgress(acEncrypt, total, SpeedLimit);
      EncryptBlock(CBuffer.data(), got);
      sDest.WriteBuffer(CBuffer.data(), got);
      if (CancelEncryption && CancelEncryption()) return orUserBreak;
      if (got < CBufSize) break;
    }
  } catch (...) {
    return orError;
  }
  return WriteTrailer(sDest) ? orOk : orError;
}

bool TEncryption::EncryptStream(TStream& sSource, TStream& sDest, bool SpeedLimit) {
  return EncryptStreamEx(sSource, sDest, SpeedLimit, nullptr) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(TStream& sSource, TStream* sDest, int64_t SLength,
                                       bool SpeedLimit, const TStatusEvent& CancelDecryption) {
  // A length that cannot hold header and code is damage, found before
  // anything is read or written.
  FDamaged = false;
  int64_t remaining = SLength - GetHeaderSize() - GetTrailerSize();
  if (remaining < 0) return orError;
  if (!ReadHeader(sSource)) return orError;
  // From here on the password is known to be right.
  FDamaged = true;
  int64_t total = 0;
  try {
    do {
      if (FEvent) FEvent->WaitFor();
      const auto n = static_cast<uint32_t>(std::min<int64_t>(CBufSize, remaining));
      sSource.ReadBuffer(CBuffer.data(), n);
      total += n;
      if (FOnProgress) FOnProgress(acDecrypt, total, SpeedLimit);
      DecryptBlock(CBuffer.data(), n);
      if (sDest) sDest->WriteBuffer(CBuffer.data(), n);
      remaining -= n;
      if (CancelDecryption && CancelDecryption()) {
        FDamaged = false;
        return orUserBreak;
      }
    } while (remaining > 0);
  } catch (...) {
    return orError;
  }
  if (!ReadTrailer(sSource)) return orError;
  FDamaged = false;
  return orOk;
}

bool TEncryption::DecryptStream(TStream& sSource, TStream* sDest, int64_t SLength,
                                bool SpeedLimit) {
  return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit, nullptr) == orOk;
}

// ---------------------------------------------------------------------------
// TEncryptStream

namespace {
constexpr size_t kEncryptPiece = 1 << 16;
}  // namespace

TEncryptStream::TEncryptStream(TEncryption& Crypt, TStream& Dest)
    : FCrypt(Crypt), FDest(Dest), FBuffer(kEncryptPiece) {
  if (!FCrypt.WriteHeader(FDest)) throw EWriteError("AES header could not be written");
  FWritten = FCrypt.GetHeaderSize();
}

TEncryptStream::~TEncryptStream() { explicit_bzero(FBuffer.data(), FBuffer.size()); }

int64_t TEncryptStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw EWriteError("AES stream already ended");
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(left, FBuffer.size()));
    std::memcpy(FBuffer.data(), p, n);
    FCrypt.EncryptBlock(FBuffer.data(), n);
    FDest.WriteBuffer(FBuffer.data(), n);
    FWritten += n;
    p += n;
    left -= n;
  }
  return Count;
}

void TEncryptStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  if (!FCrypt.WriteTrailer(FDest)) throw EWriteError("AES code could not be written");
  FWritten += FCrypt.GetTrailerSize();
}

int64_t TEncryptStream::Read(void*, int64_t) {
  throw EReadError("an encrypting stream cannot be read");
}

int64_t TEncryptStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FWritten;
  throw EWriteError("an encrypting stream cannot seek");
}
