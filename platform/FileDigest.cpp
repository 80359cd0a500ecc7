/*
 * Computes the MD5 or SHA-256 digest of a file with OpenSSL functions reached through LibCrypto,
 * one block at a time, so memory use does not grow with the file.
 */
#include "platform/FileDigest.h"

#include <cerrno>
#include <fcntl.h>

#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/OpenSsl.h"
#include "platform/SysErrors.h"

namespace {

constexpr int64_t kBlockSize = 1 << 20;

// Frees the context on every return path, read errors included.
struct TMdCtxDeleter {
  void operator()(EVP_MD_CTX* Ctx) const { LibCrypto().EVP_MD_CTX_free(Ctx); }
};

}  // namespace

uint32_t FileDigestHex(const std::string& FileName, TDigestKind Kind, std::string& Hex) {
  Hex.clear();
  TFsFd Fd;
  if (uint32_t Err = FsOpen(FileName, O_RDONLY, 0, Fd)) return Err;
  const TLibCrypto& Crypto = LibCrypto();
  // Checked before a function of the table is called; an error in opening the file has already
  // been returned by then.
  if (!Crypto.Error.empty()) return SysErrorFromErrno(ELIBACC);
  std::unique_ptr<EVP_MD_CTX, TMdCtxDeleter> Ctx(Crypto.EVP_MD_CTX_new());
  const EVP_MD* Md = Kind == TDigestKind::dkMd5 ? Crypto.EVP_md5() : Crypto.EVP_sha256();
  if (!Ctx || Crypto.EVP_DigestInit_ex(Ctx.get(), Md, nullptr) != 1) return SysErrorFromErrno(ENOMEM);
  std::vector<unsigned char> Buffer(kBlockSize);
  for (;;) {
    int64_t Count = 0;
    if (uint32_t Err = FsRead(Fd.Get(), Buffer.data(), kBlockSize, Count)) return Err;
    // No bytes means the end; an empty file gives the digest of no data.
    if (Count == 0) break;
    Crypto.EVP_DigestUpdate(Ctx.get(), Buffer.data(), static_cast<size_t>(Count));
  }
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  Crypto.EVP_DigestFinal_ex(Ctx.get(), Digest, &Length);
  static const char kHexDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < Length; ++i) {
    // High half first: 0x3f becomes "3", then "f".
    Hex += kHexDigits[Digest[i] >> 4];
    Hex += kHexDigits[Digest[i] & 15];
  }
  return 0;
}
