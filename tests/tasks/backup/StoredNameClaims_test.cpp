#include "tasks/backup/run/StoredNameClaims.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each step claims a name for a source, in the order a walk would; the
// holder named is the source that keeps the name.
TEST(StoredNameClaimsTest, ANameGoesToTheFirstSourceThatClaimsIt) {
  struct TStep {
    const char* Name;
    const char* Source;
    bool Claimed;
    const char* Holder;
  };
  const TStep Steps[] = {
      {"a.txt", "/src/a.txt", true, ""},
      {"a.txt", "/src/a.txt", true, "/src/a.txt"},         // the same file again (a rewind)
      {"b.txt.gz", "/src/b.txt", true, ""},                // packed: its own name differs
      {"b.txt.gz", "/src/b.txt.gz", false, "/src/b.txt"},  // a file named as the packed copy
      {"b.txt.gz", "/src/b.txt", true, "/src/b.txt"},
      {"a.txt", "/src/sub/a.txt", false, "/src/a.txt"},  // another folder stored into one
      {"c.txt", "/src/sub/c.txt", true, ""},
      {"c.txt", "/src/c.txt", false, "/src/sub/c.txt"},
      {"d", "d", true, ""},  // a source without a folder
      {"d", "/d", false, "d"},
      {"e.txt", "/src/E.TXT", true, ""},  // a name in another case
      {"e.txt", "/src/e.txt", false, "/src/E.TXT"},
      {"e.txt", "/src/E.TXT", true, "/src/E.TXT"},
      {"f.a-very-long-ending", "/src/f", true, ""},  // no ending a packed form gives
      {"f.a-very-long-ending", "/src/g", false, "/src/f"},
  };
  TStoredNameClaims Claims;
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(std::string(Step.Name) + " " + Step.Source);
    std::string Holder;
    EXPECT_EQ(Claims.Claim(Step.Name, Step.Source, Holder), Step.Claimed);
    EXPECT_EQ(Holder, Step.Holder);
  }
  EXPECT_EQ(Claims.Size(), 6u);
  Claims.Clear();
  std::string Holder;
  EXPECT_TRUE(Claims.Claim("a.txt", "/other/a.txt", Holder));
}

// Many claims of one folder: each is found again after the table has grown.
TEST(StoredNameClaimsTest, EveryClaimOfALargeFolderIsFoundAgain) {
  constexpr int kFiles = 50000;
  TStoredNameClaims Claims;
  std::string Holder;
  for (int I = 0; I < kFiles; ++I) {
    const std::string Name = "f" + std::to_string(I) + (I % 7 == 0 ? ".gz" : "");
    ASSERT_TRUE(Claims.Claim(Name, "/src/f" + std::to_string(I), Holder)) << I;
  }
  for (int I = 0; I < kFiles; I += 13) {
    const std::string Name = "f" + std::to_string(I) + (I % 7 == 0 ? ".gz" : "");
    ASSERT_FALSE(Claims.Claim(Name, "/other/f", Holder)) << I;
    ASSERT_EQ(Holder, "/src/f" + std::to_string(I));
  }
  EXPECT_EQ(Claims.Size(), size_t(kFiles));
}

}  // namespace
