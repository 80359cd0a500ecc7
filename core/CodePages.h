#pragma once
// The code pages the text viewer offers and reads: Windows code-page numbers
// (the form settings and task files store) with their names, and the name
// under which the C library's converter (iconv) knows each one.
#include <string>
#include <vector>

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
