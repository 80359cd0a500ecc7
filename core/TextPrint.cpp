/*
 * Breaks text lines to the width between the margins and stacks the pieces on numbered pages.
 * LayoutPrintPages drives it, giving each piece from BreakPrintLine a Y; widths come from the
 * caller's TextWidth, and nothing is kept between calls.
 */
#include "core/TextPrint.h"

#include <cmath>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

constexpr std::u32string_view kContinuation = U"* ";

bool IsBreakChar(char32_t C) { return C == U' ' || C == U'\\' || C == U'}'; }

}  // namespace

int PrintFontHeight(int Points) { return static_cast<int>(std::lround(Points * 3.53)); }

// With characters one unit wide and Width 6, "ab cdefghij" gives "ab ", "* cdef" and "* ghij": the
// first cut follows the blank, the second falls between characters.
std::vector<std::string> BreakPrintLine(const std::string& Line, int Width, const TPrintTextWidth& TextWidth) {
  std::vector<std::string> Pieces;
  std::u32string Rest = Utf8ToCodePoints(Line);
  size_t Prefix = 0;  // the continuation mark in front of Rest
  const auto Fits = [&](const std::u32string& Text) { return TextWidth(CodePointsToUtf8(Text)) <= Width; };
  while (!Fits(Rest)) {
    size_t Taken = 0;
    // Whole pieces up to a break character, while they fit.
    for (;;) {
      size_t Break = Taken;
      while (Break < Rest.size() && !IsBreakChar(Rest[Break])) ++Break;
      if (Break == Rest.size() || !Fits(Rest.substr(0, Break + 1))) break;
      Taken = Break + 1;
    }
    // The blank in "* " is a break character too, so Taken can stop at Prefix with no text of the
    // line in it.
    if (Taken <= Prefix) {
      Taken = Prefix;
      while (Taken < Rest.size() && Fits(Rest.substr(0, Taken + 1))) ++Taken;
    }
    // Every piece carries at least one character of the line, or breaking
    // would never end on a page too narrow for one.
    if (Taken <= Prefix) Taken = Prefix + 1;
    // The last character stays in Rest even when too wide, and is pushed after the loop.
    if (Taken >= Rest.size()) break;
    Pieces.push_back(CodePointsToUtf8(Rest.substr(0, Taken)));
    Rest = std::u32string(kContinuation) + Rest.substr(Taken);
    Prefix = kContinuation.size();
  }
  Pieces.push_back(CodePointsToUtf8(Rest));
  return Pieces;
}

std::vector<TPrintedPage> LayoutPrintPages(const std::vector<std::string>& Lines, const TPrintLayout& Layout,
                                           const TPrintTextWidth& TextWidth) {
  std::vector<TPrintedPage> Pages;
  const int Top = Layout.Margins.Top;
  int Y = Top;
  for (const std::string& Line : Lines) {
    for (std::string& Piece : BreakPrintLine(Line, Layout.Right() - Layout.Left(), TextWidth)) {
      if (Pages.empty() || Y >= Layout.Bottom()) {
        Pages.emplace_back();
        Pages.back().Number = static_cast<int>(Pages.size());
        Y = Top;
      }
      TPrintedPage& Page = Pages.back();
      // Y equals Top only on a fresh page. With Top 100 and LineStep 38 the header takes 100, 138
      // and 176, and the first line lands at 196.
      if (Y == Top) {
        Page.TitleY = Y;
        Page.FileY = Y += Layout.LineStep();
        Page.RuleY = Y += Layout.LineStep();
        Y += 20;
      }
      Page.Lines.push_back({Y, std::move(Piece)});
      Y += Layout.LineStep();
    }
  }
  return Pages;
}

std::string PrintFileLine(const std::string& FileName) {
  const std::string Label = _("File: ");
  return Label + ShortenPath(FileName, 80 - static_cast<int>(Utf8Length(Label)));
}

std::string PrintPageText(int Number) { return SafeFormat(_("Page: %u"), {Number}); }
