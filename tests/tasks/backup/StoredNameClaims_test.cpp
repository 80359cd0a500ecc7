#include "tasks/backup/run/booking/StoredNameClaims.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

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

// A large folder's claims in a walk's order, with names claimed again by
// their source and by others, each answer checked against a plain map:
// in memory, and with the claims and their table going to the scratch
// file (records larger than a page among them).
TEST(StoredNameClaimsTest, EveryAnswerHoldsWhateverPartOfTheClaimsLeftMemory) {
  struct TCase {
    const char* What;
    int64_t Limit;
    bool Bounded;  // the claims are far larger: pages leave memory
  };
  const TCase Cases[] = {
      {"in memory", int64_t(1) << 40, false},
      {"the default limit", TStoredNameClaims::kMemoryLimit, true},
      {"a tiny limit", int64_t(64) << 10, true},
  };
  const char* const Folders[] = {"/src/", "/src/Sub/", "", "/src/sub/", "/other/deep/folder/"};
  const char* const Endings[] = {"", ".gz", ".zip", ".a-very-long-ending"};
  constexpr int kSteps = 150000;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    zvtest::TempDir Tmp;
    TStoredNameClaims Claims(Case.Limit, Tmp.path());
    std::unordered_map<std::string, std::string> Holders;  // name -> source
    std::vector<std::pair<std::string, std::string>> Taken;
    std::mt19937 Random(7);
    std::string Folder = Folders[0];
    const auto Check = [&](const std::string& Name, const std::string& Source) {
      const auto Known = Holders.find(Name);
      std::string Holder;
      const bool Claimed = Claims.Claim(Name, Source, Holder);
      if (Known == Holders.end()) {
        Holders.emplace(Name, Source);
        Taken.emplace_back(Name, Source);
        return Claimed && Holder.empty();
      }
      return Claimed == (Known->second == Source) && Holder == Known->second;
    };
    for (int Step = 0; Step < kSteps; ++Step) {
      // The walk goes from folder to folder, now and then back to one.
      if (Step % 4000 == 3999) Folder = Folders[Random() % std::size(Folders)];
      const unsigned Kind = Random() % 10;
      std::string Name, Source;
      if (Kind < 8 || Taken.empty()) {
        std::string Own = "f" + std::to_string(Random() % (4 * kSteps));
        if (Random() % 1000 == 0) Own += std::string(300 + Random() % 9000, 'x');
        Source = Folder + Own;
        // Mostly its own name with an ending; now and then another name.
        Name = Random() % 20 == 0 ? "n" + std::to_string(Random() % kSteps)
                                  : Own + Endings[Random() % std::size(Endings)];
      } else {
        const auto& Earlier = Taken[Random() % Taken.size()];
        Name = Earlier.first;
        // The holder again (a rewind) or another source.
        Source = Kind == 8 ? Earlier.second : Folder + "g" + std::to_string(Step);
      }
      ASSERT_TRUE(Check(Name, Source)) << Step << " " << Name << " " << Source;
    }
    EXPECT_EQ(Claims.Size(), Holders.size());
    // Every claim is found again after all the growing and paging.
    for (const auto& [Name, Source] : Taken) {
      ASSERT_TRUE(Check(Name, "/stranger")) << Name;
      ASSERT_TRUE(Check(Name, Source)) << Name;
    }
    if (Case.Bounded) {
      EXPECT_LE(Claims.PeakMemoryBytes(), Case.Limit);
    }
    Claims.Clear();
    EXPECT_EQ(Claims.Size(), 0u);
    std::string Holder;
    EXPECT_TRUE(Claims.Claim(Taken.front().first, "/other/x", Holder));
    EXPECT_TRUE(Holder.empty());
  }
}

// The table grows where it lies, its claims moving up from the top: those
// whose probe ran far from where it started, near the table's start or
// round from its end, must be found again all the same. Many small folders
// make many such tables.
TEST(StoredNameClaimsTest, ClaimsOfManySmallFoldersAreFoundAgainAfterTheirTableGrew) {
  TStoredNameClaims Claims;
  std::mt19937 Random(5);
  std::string Holder;
  for (int Folder = 0; Folder < 3000; ++Folder) {
    Claims.Clear();
    const int Count = 30 + static_cast<int>(Random() % 300);
    const auto NameOf = [&](int I) { return std::to_string(Folder) + "-" + std::to_string(I); };
    for (int I = 0; I < Count; ++I) ASSERT_TRUE(Claims.Claim(NameOf(I), "/s/" + NameOf(I), Holder));
    for (int I = 0; I < Count; ++I) {
      ASSERT_FALSE(Claims.Claim(NameOf(I), "/t/x", Holder)) << NameOf(I);
      ASSERT_EQ(Holder, "/s/" + NameOf(I));
    }
  }
}

}  // namespace
