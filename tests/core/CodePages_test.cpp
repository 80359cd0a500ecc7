// The code pages offered for text files, and that each one offered is read
// as that code page (the C library's converter judges the bytes).
#include "core/CodePages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/StringUtils.h"
#include "core/WinExecute.h"

namespace {

TEST(CodePages, TheListIsSortedWithTheFirstEntryOnTop) {
  std::vector<TCodePageItem> List;
  ASSERT_TRUE(GetCodePageList(List, "Automatic"));
  ASSERT_GT(List.size(), 20u);
  EXPECT_EQ(List[0].Text, " Automatic");
  EXPECT_EQ(List[0].CodePage, 0);
  EXPECT_TRUE(std::is_sorted(List.begin() + 1, List.end(),
                             [](const TCodePageItem& A, const TCodePageItem& B) {
                               return CompareText(A.Text, B.Text) < 0;
                             }));
  const auto Find = [&](int CodePage) {
    return std::find_if(List.begin(), List.end(),
                        [&](const TCodePageItem& I) { return I.CodePage == CodePage; });
  };
  ASSERT_NE(Find(850), List.end());
  EXPECT_EQ(Find(850)->Text, "OEM - Multilingual Latin I - (850)");
  ASSERT_NE(Find(65001), List.end());
  EXPECT_EQ(Find(65001)->Text, "UTF-8 - (65001)");

  std::vector<TCodePageItem> NoFirst;
  ASSERT_TRUE(GetCodePageList(NoFirst, ""));
  EXPECT_EQ(NoFirst.size(), List.size() - 1);
}

// A code page offered by its Windows number must not be read as
// Windows-1252 behind the user's back.
TEST(CodePages, EveryCodePageOfferedIsReadAsItself) {
  struct TCase {
    int CodePage;
    std::string Bytes;
    std::string Text;
  } Cases[] = {
      {28605, "\xA4", "\xE2\x82\xAC"},      // ISO 8859-15: the euro sign
      {28591, "\xA4", "\xC2\xA4"},          // ISO 8859-1: the currency sign
      {20866, "\xC1", "\xD0\xB0"},          // KOI8-R: Cyrillic a
      {20127, "abc", "abc"},                // US-ASCII
      {850, "\x81", "\xC3\xBC"},            // OEM Latin I: u with diaeresis
      {1251, "\xE0", "\xD0\xB0"},           // ANSI Cyrillic: a
      {10000, "\x8A", "\xC3\xA4"},          // Mac Roman: a with diaeresis
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(DecodeCodePageText(C.Bytes, C.CodePage), C.Text) << C.CodePage;
  }
  EXPECT_EQ(IconvCodePageName(850), "CP850");
  EXPECT_EQ(IconvCodePageName(28605), "ISO-8859-15");
}

}  // namespace

namespace {

TEST(CodePages, DecodingByCodePageAndByByteOrderMark) {
  struct Case {
    std::string Bytes;
    int CodePage;
    bool Ok;
    std::string Text;
  } Cases[] = {
      {"gr\x81\xE1", 850, true, "gr\xC3\xBC\xC3\x9F"},
      {"caf\xE9", 1252, true, "caf\xC3\xA9"},
      {"\xEF\xBB\xBF\xC3\xA4", 1252, true, "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\x83\xC2\xA4"},
      {"\xEF\xBB\xBF\xC3\xA4", 65001, true, "\xC3\xA4"},
      {"\xC3\xA4", 65001, true, "\xC3\xA4"},
      {"\xE4", 65001, false, ""},
      {std::string("\xFF\xFE" "a\0b\0", 6), 1200, true, "ab"},
      {"\xC1\xE0", 1251, true, "\xD0\x91\xD0\xB0"},
      // Undefined bytes stand out without hiding the rest.
      {"a\xAA" "b", 1253, true, "a\xEF\xBF\xBD" "b"},
      {"abc", 99999, false, ""},
  };
  for (const Case& C : Cases) {
    std::string Text;
    EXPECT_EQ(DecodeCodePage(C.Bytes, C.CodePage, Text), C.Ok) << C.CodePage;
    if (C.Ok) {
      EXPECT_EQ(Text, C.Text) << C.CodePage;
    }
  }
  // Every code page offered can be decoded, also one that holds back a
  // character until the end (Vietnamese combines a letter with its accent).
  std::vector<TCodePageItem> List;
  ASSERT_TRUE(GetCodePageList(List, ""));
  for (const TCodePageItem& Item : List) {
    std::string Text;
    EXPECT_TRUE(DecodeCodePage("abc", Item.CodePage, Text)) << Item.Text;
    EXPECT_EQ(Text, "abc") << Item.Text;
  }

  struct Auto {
    std::string Bytes;
    std::string Text;
  } Autos[] = {
      {"\xEF\xBB\xBF\xC3\xA4", "\xC3\xA4"},
      {std::string("\xFF\xFE\xE4\0x\0", 6), "\xC3\xA4x"},
      {std::string("\xFE\xFF\0\xE4\0x", 6), "\xC3\xA4x"},
      {"\xC3\xA4", "\xC3\xA4"},
      {"\xE4", "\xC3\xA4"},
  };
  for (const Auto& A : Autos) EXPECT_EQ(DecodeAutomatic(A.Bytes), A.Text);
}

}  // namespace
