/*
 * Computes SHA-256 digests and HMAC-SHA-256 over bytes in memory. Input collects in a 64-byte
 * buffer, each full buffer is mixed into eight state words, and the end adds padding and the
 * length before the words are written out. The HMAC chains two such runs, the second hashing the
 * digest of the first. A hash object serves one message: Update as often as needed, then Final
 * once, since nothing restores the starting state.
 */
#include "platform/Sha256.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr size_t kBlock = 64;

// N must lie between 1 and 31, as a shift by 32 is undefined; the calls here use 2 to 25.
uint32_t Rotr(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

class TSha256 {
public:
  void Update(std::string_view Data) {
    FLength += Data.size();
    for (const char C : Data) {
      FBuffer[FFill++] = static_cast<uint8_t>(C);
      if (FFill == kBlock) Compress();
    }
  }
  TSha256Digest Final() {
    // Padding goes straight into the buffer and not through Update, so it never counts towards the
    // length.
    const uint64_t Bits = FLength * 8;
    FBuffer[FFill++] = 0x80;
    // The last 8 bytes are kept for the length. A 55-byte message plus 0x80 fills 56 and fits one
    // block; 56 bytes make 57, so a second block is needed.
    if (FFill > kBlock - 8) {
      while (FFill < kBlock) FBuffer[FFill++] = 0;
      Compress();
    }
    while (FFill < kBlock - 8) FBuffer[FFill++] = 0;
    // Highest byte first: a 3-byte message ends in 24, its length in bits.
    for (int I = 7; I >= 0; --I) FBuffer[FFill++] = static_cast<uint8_t>(Bits >> (8 * I));
    Compress();
    TSha256Digest Out{};
    for (size_t I = 0; I < 8; ++I)
      for (size_t J = 0; J < 4; ++J) Out[4 * I + J] = static_cast<uint8_t>(FState[I] >> (24 - 8 * J));
    return Out;
  }

private:
  void Compress() {
    uint32_t W[64];
    // Widened before shifting, because a byte promoted to int could overflow at << 24.
    for (size_t I = 0; I < 16; ++I)
      W[I] = uint32_t{FBuffer[4 * I]} << 24 | uint32_t{FBuffer[4 * I + 1]} << 16 |
             uint32_t{FBuffer[4 * I + 2]} << 8 | uint32_t{FBuffer[4 * I + 3]};
    for (size_t I = 16; I < 64; ++I) {
      const uint32_t S0 = Rotr(W[I - 15], 7) ^ Rotr(W[I - 15], 18) ^ (W[I - 15] >> 3);
      const uint32_t S1 = Rotr(W[I - 2], 17) ^ Rotr(W[I - 2], 19) ^ (W[I - 2] >> 10);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint32_t A = FState[0], B = FState[1], C = FState[2], D = FState[3];
    uint32_t E = FState[4], F = FState[5], G = FState[6], H = FState[7];
    for (size_t I = 0; I < 64; ++I) {
      const uint32_t T1 = H + (Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25)) + ((E & F) ^ (~E & G)) +
                          kRound[I] + W[I];
      const uint32_t T2 = (Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
      // Shifted from H downwards so that each word takes its neighbour's old value.
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    // Added to the old state, not stored over it, which links each block to those before it.
    FState[0] += A;
    FState[1] += B;
    FState[2] += C;
    FState[3] += D;
    FState[4] += E;
    FState[5] += F;
    FState[6] += G;
    FState[7] += H;
    FFill = 0;
  }

  uint32_t FState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t FBuffer[kBlock] = {};
  // Below 64 between calls, so Final has room for its 0x80 byte.
  size_t FFill = 0;
  uint64_t FLength = 0;
};

// Only a view: the digest must outlive it.
std::string_view AsText(const TSha256Digest& Digest) {
  return {reinterpret_cast<const char*>(Digest.data()), Digest.size()};
}

}  // namespace

TSha256Digest Sha256(std::string_view Data) {
  TSha256 Hash;
  Hash.Update(Data);
  return Hash.Final();
}

TSha256Digest HmacSha256(std::string_view Key, std::string_view Message) {
  std::string Block(kBlock, '\0');
  // A 64-byte key is used as it is; a 65-byte key is replaced by its 32-byte digest. Zeros fill
  // the rest.
  if (Key.size() > kBlock) {
    const TSha256Digest Short = Sha256(Key);
    std::memcpy(Block.data(), Short.data(), Short.size());
  } else {
    std::memcpy(Block.data(), Key.data(), Key.size());
  }
  std::string Pad = Block;
  for (char& C : Pad) C = static_cast<char>(C ^ 0x36);
  TSha256 Inner;
  Inner.Update(Pad);
  Inner.Update(Message);
  const TSha256Digest InnerDigest = Inner.Final();
  // Starts from Block again, as Pad already carries the inner mask.
  for (size_t I = 0; I < kBlock; ++I) Pad[I] = static_cast<char>(Block[I] ^ 0x5c);
  TSha256 Outer;
  Outer.Update(Pad);
  Outer.Update(AsText(InnerDigest));
  return Outer.Final();
}
