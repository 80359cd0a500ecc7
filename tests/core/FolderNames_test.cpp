#include "core/FolderNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Names of every length the packing treats apart: short, at and past the
// one-byte length, larger than a block, with bytes above 127 (which must
// sort after ASCII, as std::string sorts them), and an empty one; more of
// them than the heap holds (their words then move to memory of their own).
std::vector<std::pair<std::string, uint8_t>> Sample() {
  constexpr int kCount = 50000;
  std::vector<std::pair<std::string, uint8_t>> Names;
  for (int I = 0; I < kCount; ++I)
    Names.emplace_back("f" + std::to_string((I * 7919) % kCount), static_cast<uint8_t>(I % 3));
  Names.emplace_back(std::string(254, 'a'), 1);
  Names.emplace_back(std::string(255, 'b'), 2);
  Names.emplace_back(std::string(256, 'c'), 3);
  Names.emplace_back(std::string(300000, 'd'), 4);
  Names.emplace_back("\xc3\xa9t\xc3\xa9", 5);
  Names.emplace_back("Zeta", 6);
  Names.emplace_back("", 7);
  return Names;
}

// A name may repeat (a list is no set), also across the end of a block of
// a list on its scratch file: the search finds its first place.
TEST(FolderNamesTest, ARepeatedNameIsFoundAtItsFirstPlace) {
  zvtest::TempDir tmp;
  TFolderNames Names(size_t(16) << 10, tmp.path());
  constexpr size_t kBefore = 300, kRepeats = 600;
  for (size_t I = 0; I < kBefore; ++I) Names.Add("a" + std::to_string(1000 + I), 1);
  for (size_t I = 0; I < kRepeats; ++I) Names.Add("same", 2);
  for (size_t I = 0; I < 300; ++I) Names.Add("z" + std::to_string(1000 + I), 3);
  Names.Sort();
  ASSERT_TRUE(Names.Spilled());
  EXPECT_EQ(Names.LowerBound("same"), kBefore);
  EXPECT_EQ(Names.IndexOf("same"), kBefore);
  EXPECT_EQ(Names.LowerBound("samf"), kBefore + kRepeats);
}

// Names added in order (a folder's copies in the order of its listing)
// lie on the scratch file once; in another order the runs are merged, so
// written twice. Either way they come back sorted. A name takes the bytes
// it adds to the one before it: a sorted run of numbered names takes
// about half of what the names hold.
TEST(FolderNamesTest, NamesAddedInOrderAreWrittenOnce) {
  constexpr int kCount = 20000;
  int64_t Written[2] = {0, 0};
  for (const bool InOrder : {true, false}) {
    SCOPED_TRACE(InOrder ? "in order" : "backwards");
    zvtest::TempDir tmp;
    TFolderNames Names(size_t(16) << 10, tmp.path());
    for (int I = 0; I < kCount; ++I) {
      const int N = InOrder ? I : kCount - 1 - I;
      Names.Add("n" + std::to_string(100000 + N), static_cast<uint8_t>(N % 7));
    }
    Names.Sort();
    ASSERT_TRUE(Names.Spilled());
    ASSERT_EQ(Names.size(), size_t(kCount));
    for (int I = 0; I < kCount; ++I) {
      const std::string Name = "n" + std::to_string(100000 + I);
      ASSERT_EQ(Names.Name(I), Name);
      ASSERT_EQ(Names.Tag(I), I % 7);
    }
    for (int I = 0; I < kCount; I += 13)
      ASSERT_EQ(Names.IndexOf("n" + std::to_string(100000 + I)), size_t(I));
    EXPECT_EQ(Names.IndexOf("n099999"), TFolderNames::npos);
    Written[InOrder ? 0 : 1] = Names.SpilledBytes();
    // Tags changed anywhere (the runs joined end in short blocks) stay
    // with their names.
    for (int I = 0; I < kCount; I += 331) Names.SetTag(I, 100);
    for (int I = 0; I < kCount; ++I) ASSERT_EQ(Names.Tag(I), I % 331 == 0 ? 100 : I % 7) << I;
  }
  EXPECT_GT(Written[1], Written[0] * 19 / 10);
  EXPECT_LT(Written[1], Written[0] * 21 / 10);
  EXPECT_LT(Written[0], int64_t(kCount) * 7);  // 7 bytes a name: "n1" + 5 digits
}

TEST(FolderNamesTest, NamesAndTagsComeBackSortedAsStringsSort) {
  // In memory; past a small limit on a scratch file (written in runs and
  // merged); and with a scratch folder that cannot take the file, in
  // memory all the same.
  constexpr size_t kSmall = size_t(64) << 10;
  struct Case {
    const char* what;
    size_t limit;
    bool writable;
  };
  for (const Case c : {Case{"in memory", TFolderNames::kMemoryLimit, true},
                       Case{"scratch file", kSmall, true},
                       Case{"no scratch file", kSmall, false}}) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir tmp;
    const bool spills = c.limit == kSmall && c.writable;
    auto Expected = Sample();
    TFolderNames Names(c.limit, c.writable ? tmp.path() : tmp / "missing");
    for (const auto& [Name, Tag] : Expected) Names.Add(Name, Tag);
    Names.Sort();
    EXPECT_EQ(Names.Spilled(), spills);
    std::sort(Expected.begin(), Expected.end());
    ASSERT_EQ(Names.size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I) {
      ASSERT_EQ(Names.Name(I), Expected[I].first) << I;
      ASSERT_EQ(Names.Tag(I), Expected[I].second) << I;
      ASSERT_EQ(Names.IndexOf(Expected[I].first), I);
    }
    // Keys between the names, before the first and after the last.
    EXPECT_EQ(Names.IndexOf("f"), TFolderNames::npos);
    EXPECT_EQ(Names.IndexOf("zz"), TFolderNames::npos);
    for (const std::string Key : {"", "\x01", "f", "f1", "f12345x", "f9999", "f99999", "zz", "e"}) {
      const auto Lower = std::lower_bound(Expected.begin(), Expected.end(),
                                          std::make_pair(Key, uint8_t(0)));
      EXPECT_EQ(Names.LowerBound(Key), size_t(Lower - Expected.begin())) << Key;
    }

    // Tags changed all over the list (on the scratch file: in blocks read
    // and let go again) keep their names, and a later sort keeps them.
    for (size_t I = 0; I < Expected.size(); I += 97) Names.SetTag(I, uint8_t(I % 250 + 1));
    const size_t Long = Names.IndexOf(std::string(300000, 'd'));
    Names.SetTag(Long, 0xFF);
    for (size_t I = 0; I < Expected.size(); I += 97) {
      if (I == Long) continue;
      ASSERT_EQ(Names.Tag(I), uint8_t(I % 250 + 1)) << I;
    }
    Names.Add("f0a", 9);
    Names.Add("0", 8);
    Names.Sort();
    ASSERT_EQ(Names.size(), Expected.size() + 2);
    EXPECT_EQ(Names.Tag(Names.IndexOf("f0a")), 9);
    EXPECT_EQ(Names.Tag(Names.IndexOf("0")), 8);
    EXPECT_EQ(Names.Tag(Names.IndexOf(Expected[97].first)), uint8_t(97 % 250 + 1));

    // The list moves whole.
    TFolderNames Moved = std::move(Names);
    EXPECT_TRUE(Names.empty());
    EXPECT_EQ(Moved.Tag(Moved.IndexOf(std::string(300000, 'd'))), 0xFF);
    Expected.emplace_back("f0a", 9);
    Expected.emplace_back("0", 8);
    std::sort(Expected.begin(), Expected.end());
    size_t Seen = 0;
    for (const TNamedEntry Entry : Moved) ASSERT_EQ(Entry.Name, Expected[Seen++].first);
    EXPECT_EQ(Seen, Expected.size());

    Moved.Clear();
    EXPECT_TRUE(Moved.empty());
    EXPECT_FALSE(Moved.Spilled());
    Moved.Add("again", 1);
    EXPECT_EQ(Moved[0].Name, "again");
  }
}

}  // namespace
