/*
 * Checks Sha256 and HmacSha256 by turning each digest into lower-case hex text and comparing it
 * with a known answer, so a failure prints both values readably.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The high four bits come first: byte 0xba gives "b" (0xba >> 4 = 11), then "a" (0xba & 15 = 10).
std::string Hex(const TSha256Digest& Digest) {
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (const uint8_t Byte : Digest) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 15];
  }
  return Text;
}

// The published test vectors (FIPS 180-2 and RFC 4231), block boundaries
// and a key longer than a block included.
TEST(Sha256Test, DigestsAndTagsAreTheStandardOnes) {
  EXPECT_EQ(Hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length (56
  // + 1 + 8 = 65), so padding runs into a second block.
  EXPECT_EQ(Hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1000000 bytes are exactly 15625 blocks of 64, so the padding fills a block of its own.
  EXPECT_EQ(Hex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Hex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'),
                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
