/*
 * Checks how text lines are split to a given width and placed on printed pages under a header. The
 * functions receive their text measure as an argument, so the tests pass Fixed instead of a real
 * font and every break and position can be worked out by hand.
 */
#include "core/TextPrint.h"

#include <gtest/gtest.h>

#include "core/StringUtils.h"

namespace {

// A fixed-pitch font: every character 10 units wide.
int Fixed(const std::string& Text) { return static_cast<int>(Utf8Length(Text)) * 10; }

using Strings = std::vector<std::string>;

// The "* " that marks a continued piece counts towards the width: at 80 units, or 8 characters,
// the second piece "* {cdefg" holds only 6 characters of the line.
TEST(TextPrint, WideLinesBreakAfterBlanksBackslashesAndBracesElseBetweenCharacters) {
  struct Case {
    const char* Line;
    int Width;
    Strings Pieces;
  } Cases[] = {
      {"short", 100, {"short"}},
      {"exactly10!", 100, {"exactly10!"}},
      {"one two three four", 100, {"one two ", "* three ", "* four"}},
      {"C:\\dir\\sub\\file.txt", 100, {"C:\\dir\\", "* sub\\", "* file.txt"}},
      {"{a}{b}{cdefghijk}", 80, {"{a}{b}", "* {cdefg", "* hijk}"}},
      {"abcdefghijklmnopqrst", 100, {"abcdefghij", "* klmnopqr", "* st"}},
      // Too narrow for even one character: one per piece, and it ends.
      {"abc", 5, {"a", "* b", "* c"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(BreakPrintLine(C.Line, C.Width, Fixed), C.Pieces) << C.Line;

  // A 300-character line without break points fills whole lines.
  const Strings Long = BreakPrintLine(std::string(300, 'x'), 1000, Fixed);
  // 300 characters split into 100, then 98 and 98 after the mark, then 4. The size is asserted
  // because the checks below index up to the last piece.
  ASSERT_EQ(Long.size(), 4u);
  EXPECT_EQ(Long[0], std::string(100, 'x'));
  EXPECT_EQ(Long[1], "* " + std::string(98, 'x'));
  EXPECT_EQ(Long[3], "* xxxx");
}

TEST(TextPrint, PagesStartWithTheirHeaderAndEndAtTheBottomMargin) {
  TPrintLayout Layout;
  Layout.Page = {1000, 400};
  Layout.Margins = {100, 50, 100, 50};
  Layout.FontHeight = PrintFontHeight(10);
  ASSERT_EQ(Layout.FontHeight, 35);  // 10 x 3.53, rounded
  Strings Lines;
  for (int i = 1; i <= 13; ++i) Lines.push_back("line " + std::to_string(i));
  Lines.push_back(std::string(120, 'y'));  // 80 characters fit: two printed lines
  const std::vector<TPrintedPage> Pages = LayoutPrintPages(Lines, Layout, Fixed);
  // Header: 50, 88, rule at 126, text from 146 in steps of 38; 350 is the limit.
  ASSERT_EQ(Pages.size(), 3u);
  for (const TPrintedPage& Page : Pages) {
    EXPECT_EQ(Page.TitleY, 50);
    EXPECT_EQ(Page.FileY, 88);
    EXPECT_EQ(Page.RuleY, 126);
    ASSERT_FALSE(Page.Lines.empty());
    EXPECT_EQ(Page.Lines.front().Y, 146);
    EXPECT_LT(Page.Lines.back().Y, 350);
  }
  EXPECT_EQ(Pages[0].Number, 1);
  EXPECT_EQ(Pages[2].Number, 3);
  // The next step would be 374, beyond the limit, so a page holds six lines. Thirteen short lines
  // and two pieces of the long one make 15, spread as 6, 6 and 3.
  ASSERT_EQ(Pages[0].Lines.size(), 6u);  // 146, 184, 222, 260, 298, 336
  EXPECT_EQ(Pages[1].Lines.front().Text, "line 7");
  EXPECT_EQ(Pages[2].Lines.back().Text, "* " + std::string(40, 'y'));
  // No lines give no pages at all, not one page with an empty body.
  EXPECT_TRUE(LayoutPrintPages({}, Layout, Fixed).empty());
}

TEST(TextPrint, HeaderTexts) {
  EXPECT_EQ(PrintPageText(12), "Page: 12");
  EXPECT_EQ(PrintFileLine("/var/log/daily.log"), "File: /var/log/daily.log");
  const std::string Long = "/home/user/" + std::string(100, 'd') + "/backup.log";
  const std::string Line = PrintFileLine(Long);
  // The limit of 80 includes the "File: " label. The path of 122 characters is shortened in the
  // middle, keeping its start and the file name.
  EXPECT_LE(Utf8Length(Line), 80u);
  EXPECT_NE(Line.find("..."), std::string::npos);
  EXPECT_TRUE(Line.starts_with("File: /home"));
  EXPECT_TRUE(Line.ends_with("backup.log"));
}

}  // namespace
