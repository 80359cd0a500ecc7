#include "core/CodePages.h"

#include <gtest/gtest.h>

#include "core/StringUtils.h"

namespace {

TEST(CodePageList, NamesAndNumbersSortedBehindTheFirstEntry) {
  std::vector<TCodePageItem> List;
  ASSERT_TRUE(GetCodePageList(List, "Automatic"));
  ASSERT_GT(List.size(), 10u);
  EXPECT_EQ(List[0].Text, "Automatic");
  EXPECT_EQ(List[0].CodePage, 0);
  bool Found1252 = false;
  for (size_t i = 1; i < List.size(); ++i) {
    if (i > 1) {
      EXPECT_LT(CompareText(List[i - 1].Text, List[i].Text), 0);
    }
    if (List[i].CodePage == 1252) {
      Found1252 = true;
      EXPECT_EQ(List[i].Text, "ANSI - Latin I - (1252)");
    }
    // Every entry offered can be decoded.
    std::string Text;
    EXPECT_TRUE(DecodeCodePage("abc", List[i].CodePage, Text)) << List[i].Text;
    EXPECT_EQ(Text, "abc") << List[i].Text;
  }
  EXPECT_TRUE(Found1252);
  std::vector<TCodePageItem> Plain;
  ASSERT_TRUE(GetCodePageList(Plain, ""));
  EXPECT_EQ(Plain.size(), List.size() - 1);
}

TEST(CodePageList, DecodingByCodePageAndByByteOrderMark) {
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
