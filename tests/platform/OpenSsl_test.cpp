#include "platform/OpenSsl.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenSsl, TheInstalledLibrariesHaveEveryFunction) {
  EXPECT_EQ(LibCrypto().Error, "");
  EXPECT_EQ(LibSsl().Error, "");
  EXPECT_NE(LibSsl().SSL_CTX_new, nullptr);
}

// A library that cannot be used leaves no pointer a caller could reach, and
// its text names the file and what is wrong with it.
TEST(OpenSsl, AMissingOrIncompleteLibraryIsRefusedWithTheLoadersText) {
  const struct {
    const char* File;
    const char* Says;
  } cases[] = {
      {"libzv-no-such-crypto.so.3", "libzv-no-such-crypto.so.3: cannot open shared object file"},
      // Loads, but holds none of libcrypto's functions.
      {"libz.so.1", "libz.so.1 lacks ASN1_INTEGER_to_BN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TLibCrypto Table = LoadLibCrypto(c.File);
    EXPECT_NE(Table.Error.find("OpenSSL cannot be used"), std::string::npos) << Table.Error;
    EXPECT_NE(Table.Error.find(c.Says), std::string::npos) << Table.Error;
    EXPECT_EQ(Table.ASN1_INTEGER_to_BN, nullptr);
    EXPECT_EQ(Table.EVP_sha256, nullptr);
  }
}

}  // namespace
