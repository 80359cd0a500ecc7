#pragma once
// The code pages a text can be read in (the text viewer's choice), named as
// Windows names them ("ANSI - Latin I - (1252)"), and decoding with one of
// them. Code page 0 stands for automatic: a byte-order mark decides, else
// the "ANSI" rule (UTF-8 when valid, else Windows-1252).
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

// Every code page this system can decode, sorted by text; a non-empty
// FirstEntry comes first with the number 0. false (List untouched) when
// none can be decoded.
bool GetCodePageList(std::vector<TCodePageItem>& List, const std::string& FirstEntry);

// Bytes in CodePage as UTF-8. false for a code page this system cannot
// decode, and for bytes that are no UTF-8 in code page 65001; bytes another
// code page leaves undefined become U+FFFD. A byte-order mark of the code
// page itself is skipped.
bool DecodeCodePage(std::string_view Bytes, int CodePage, std::string& Text);
// Code page 0: UTF-8, UTF-16LE or UTF-16BE by their byte-order mark
// (skipped), else the ANSI rule.
std::string DecodeAutomatic(std::string_view Bytes);
