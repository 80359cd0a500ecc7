#include "core/FolderNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

TEST(FolderNamesTest, NamesAndTagsComeBackSortedAsStringsSort) {
  auto Expected = Sample();
  TFolderNames Names;
  for (const auto& [Name, Tag] : Expected) Names.Add(Name, Tag);
  Names.Sort();
  std::sort(Expected.begin(), Expected.end());
  ASSERT_EQ(Names.size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) {
    ASSERT_EQ(Names.Name(I), Expected[I].first) << I;
    ASSERT_EQ(Names.Tag(I), Expected[I].second) << I;
    ASSERT_EQ(Names.IndexOf(Expected[I].first), I);
  }
  EXPECT_EQ(Names.IndexOf("f"), TFolderNames::npos);
  EXPECT_EQ(Names.IndexOf("zz"), TFolderNames::npos);
  EXPECT_EQ(Names.LowerBound("f1"), Names.IndexOf("f1"));

  // A tag changed keeps the name; the list moves whole.
  const size_t Long = Names.IndexOf(std::string(300000, 'd'));
  Names.SetTag(Long, 0xFF);
  TFolderNames Moved = std::move(Names);
  EXPECT_TRUE(Names.empty());
  EXPECT_EQ(Moved.Tag(Long), 0xFF);
  EXPECT_EQ(Moved.Name(Long), std::string(300000, 'd'));
  size_t Seen = 0;
  for (const TNamedEntry Entry : Moved) EXPECT_EQ(Entry.Name, Expected[Seen++].first);
  EXPECT_EQ(Seen, Expected.size());

  Moved.Clear();
  EXPECT_TRUE(Moved.empty());
  Moved.Add("again", 1);
  EXPECT_EQ(Moved[0].Name, "again");
}

}  // namespace
