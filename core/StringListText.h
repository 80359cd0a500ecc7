#pragma once
// The text forms of a list of strings that list editors read and write:
// the delimited form (comma text: `a,"b c",d`) and the line form of a
// multi-line field.
//
// Delimited form: blanks and control characters separate entries as the
// delimiter does, unless the entry is enclosed in the quote character (a
// doubled quote inside stands for one). So `x y,z` holds x, y and z, and
// `a,,b` holds a, an empty entry and b.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> DelimitedTextToList(std::string_view Text, char Delim, char Quote);
// Entries holding a blank, a control character, the delimiter or the quote
// are quoted; a list of one empty entry is two quotes.
std::string ListToDelimitedText(const std::vector<std::string>& List, char Delim, char Quote);

inline std::vector<std::string> CommaTextToList(std::string_view Text) {
  return DelimitedTextToList(Text, ',', '"');
}
inline std::string ListToCommaText(const std::vector<std::string>& List) {
  return ListToDelimitedText(List, ',', '"');
}

// Lines end at CR LF, LF or CR; a line break at the end adds no empty line.
std::vector<std::string> TextToLines(std::string_view Text);
// Every line followed by CR LF.
std::string LinesToText(const std::vector<std::string>& Lines);
