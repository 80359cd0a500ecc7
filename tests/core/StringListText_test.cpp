/*
 * Checks the conversions between a string list and its one-line delimited form or its multi-line
 * text. Parsing is held against fixed texts, then lists are written and read back, so the writer
 * must quote whatever the reader would split or trim.
 */
#include "core/StringListText.h"

#include <gtest/gtest.h>

namespace {

using TList = std::vector<std::string>;

TEST(StringListText, DelimitedTextReadsAsListEditorsWriteIt) {
  struct Case {
    const char* Text;
    TList List;
  } Cases[] = {
      {"x y,z", {"x", "y", "z"}},
      {"a,\"b c\"", {"a", "b c"}},
      {"  a , b  ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"open", {"open"}},
      {"\"a\"b", {"a", "b"}},
      {"\"\"", {""}},
      {"ä,ö ü", {"ä", "ö", "ü"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& C : Cases) EXPECT_EQ(CommaTextToList(C.Text), C.List) << C.Text;
}

TEST(StringListText, DelimitedTextComesBackUnchanged) {
  const TList Lists[] = {
      {"a", "b c", "d,e", "say \"hi\"", "", "tab\there", "Müller"},
      {""},
      {},
      {"*.doc", "*.txt"},
  };
  for (const TList& List : Lists) {
    const std::string Text = ListToCommaText(List);
    EXPECT_EQ(CommaTextToList(Text), List) << Text;
  }
  EXPECT_EQ(ListToCommaText({"a", "b c"}), "a,\"b c\"");
  // A list of one empty item is written as a pair of quotes, because an empty text reads back as a
  // list of no items.
  EXPECT_EQ(ListToCommaText({""}), "\"\"");
  EXPECT_EQ(ListToDelimitedText({"a;b", "c d", "e"}, ';', '\''), "'a;b';'c d';e");
  EXPECT_EQ(DelimitedTextToList("'a;b';'c d';e", ';', '\''), (TList{"a;b", "c d", "e"}));
}

TEST(StringListText, LinesEndAtAnyLineBreak) {
  EXPECT_EQ(TextToLines("a\r\nb\nc\rd"), (TList{"a", "b", "c", "d"}));
  EXPECT_EQ(TextToLines("a\r\n"), (TList{"a"}));
  EXPECT_EQ(TextToLines("a\r\n\r\nb"), (TList{"a", "", "b"}));
  EXPECT_EQ(TextToLines(""), TList{});
  // The last line gets its CR LF too, which is why TextToLines must not report an empty line after
  // a final break.
  EXPECT_EQ(LinesToText({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(LinesToText({}), "");
}

}  // namespace
