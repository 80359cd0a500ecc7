#pragma once
// The code pages the text viewer offers and reads: Windows code-page numbers
// (the form settings and task files store) with their names, and the name
// under which the C library's converter (iconv) knows each one.
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kCpUtf8 = 65001;
inline constexpr int kCpUtf16LE = 1200;
inline constexpr int kCpUtf16BE = 1201;
// The code page a failed choice falls back to.
inline constexpr int kCpAnsi = 1252;

struct TCodePageItem {
  std::string Text;  // "name - (number)"
  int CodePage = 0;
};

// "%s - (%u)" (name, number) of every code page the converter of this
// system can read, sorted by text. A non-empty FirstEntry comes first, as a
// blank and FirstEntry with code page 0. true when the converter knows any;
// List is left alone otherwise.
bool GetCodePageList(std::vector<TCodePageItem>& List, const std::string& FirstEntry);

// The converter's name of CodePage ("CP850", "ISO-8859-15", "UTF-8");
// "CP" and the number for a code page without a name of its own.
std::string IconvCodePageName(int CodePage);

// Bytes in CodePage as UTF-8. false for a code page the converter does not
// know, and for bytes that are no UTF-8 in code page 65001; bytes another
// code page leaves undefined become U+FFFD. A byte-order mark of the code
// page itself is skipped.
bool DecodeCodePage(std::string_view Bytes, int CodePage, std::string& Text);
// Code page 0 (automatic): UTF-8, UTF-16LE or UTF-16BE by their byte-order
// mark (skipped), else UTF-8 when valid, else Windows-1252.
std::string DecodeAutomatic(std::string_view Bytes);
