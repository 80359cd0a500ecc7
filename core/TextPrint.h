#pragma once
// How the text viewer lays a text out on printed pages. Everything is in
// tenths of a millimetre, y downward from the top of the printable area:
// each page starts at the top margin with a header (the title and
// "Page: n", then "File: " and the file name, then a rule), lines too wide
// for the space between the margins are broken after a blank, "\" or "}"
// where one fits (else between characters) and continue behind "* ".
#include <functional>
#include <string>
#include <vector>

#include "core/ZvSettings.h"

struct TPrintPageSize {
  int Width = 2000;   // defaults for a printer that tells none
  int Height = 2900;
};

struct TPrintedLine {
  int Y = 0;
  std::string Text;
};

struct TPrintedPage {
  int Number = 1;
  int TitleY = 0;  // the title at the left margin, "Page: n" ending at the right limit
  int FileY = 0;   // "File: <name>"
  int RuleY = 0;   // a line from the left margin to the right limit
  std::vector<TPrintedLine> Lines;
};

struct TPrintLayout {
  TPrintPageSize Page;
  TPrinterMargins Margins;
  int FontHeight = 0;  // round(points x 3.53)
  int Left() const { return Margins.Left; }
  int Right() const { return Page.Width - Margins.Right; }
  int Bottom() const { return Page.Height - Margins.Bottom; }
  int LineStep() const { return FontHeight + 3; }
};

// The print font's height in tenths of a millimetre.
int PrintFontHeight(int Points);

// The width of a text in the print font.
using TPrintTextWidth = std::function<int(const std::string& Text)>;

// The pieces a line is printed in: each fits into Width unless not even a
// single character does (then one character per piece).
std::vector<std::string> BreakPrintLine(const std::string& Line, int Width, const TPrintTextWidth& TextWidth);
std::vector<TPrintedPage> LayoutPrintPages(const std::vector<std::string>& Lines, const TPrintLayout& Layout,
                                           const TPrintTextWidth& TextWidth);
// "File: " and FileName, shortened to 80 characters in all.
std::string PrintFileLine(const std::string& FileName);
// "Page: n"
std::string PrintPageText(int Number);
