/*
 * Converts between a list of strings and its delimited or line form. The delimited reader steps
 * one index through the text, handing quoted entries to ReadQuoted, and the writer quotes whatever
 * that reader would otherwise split or alter. The line functions work separately, with no quoting.
 */
#include "core/StringListText.h"

namespace {

// Blanks and control characters; bytes of UTF-8 sequences are none.
bool IsBlank(char C) { return C != '\0' && static_cast<unsigned char>(C) <= ' '; }

void SkipBlanks(std::string_view Text, size_t& Pos) {
  while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
}

// The entry enclosed in Quote at Pos; Pos ends behind the closing quote (or
// at the end when there is none).
std::string ReadQuoted(std::string_view Text, size_t& Pos, char Quote) {
  std::string Entry;
  ++Pos;
  while (Pos < Text.size()) {
    const char C = Text[Pos++];
    if (C != Quote) {
      Entry += C;
      continue;
    }
    // Two quotes in a row are one quote of the entry; a single one ends it.
    if (Pos < Text.size() && Text[Pos] == Quote) {
      Entry += Quote;
      ++Pos;
      continue;
    }
    break;
  }
  return Entry;
}

}  // namespace

std::vector<std::string> DelimitedTextToList(std::string_view Text, char Delim, char Quote) {
  std::vector<std::string> List;
  size_t Pos = 0;
  SkipBlanks(Text, Pos);
  while (Pos < Text.size()) {
    if (Text[Pos] == Quote) {
      List.push_back(ReadQuoted(Text, Pos, Quote));
    } else {
      // Standing on a delimiter here yields an empty entry. In `a,,b` the first comma is consumed
      // after a, so the second is met at Start and the slice has length 0.
      const size_t Start = Pos;
      while (Pos < Text.size() && !IsBlank(Text[Pos]) && Text[Pos] != Delim) ++Pos;
      List.emplace_back(Text.substr(Start, Pos - Start));
    }
    SkipBlanks(Text, Pos);
    if (Pos < Text.size() && Text[Pos] == Delim) {
      // A delimiter at the very end stands before one more, empty entry.
      if (Pos + 1 == Text.size()) List.emplace_back();
      ++Pos;
      SkipBlanks(Text, Pos);
    }
  }
  return List;
}

std::string ListToDelimitedText(const std::vector<std::string>& List, char Delim, char Quote) {
  // Without the quotes this list would give an empty text, which reads back as a list with no
  // entries.
  if (List.size() == 1 && List[0].empty()) return std::string(2, Quote);
  std::string Text;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i > 0) Text += Delim;
    const std::string& Entry = List[i];
    bool NeedsQuotes = false;
    for (char C : Entry)
      if (IsBlank(C) || C == Delim || C == Quote) NeedsQuotes = true;
    if (!NeedsQuotes) {
      Text += Entry;
      continue;
    }
    Text += Quote;
    for (char C : Entry) {
      // Doubling matches what ReadQuoted undoes: `a"b` is written as `"a""b"`.
      if (C == Quote) Text += Quote;
      Text += C;
    }
    Text += Quote;
  }
  return Text;
}

std::vector<std::string> TextToLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    Lines.emplace_back(Text.substr(Start, i - Start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    Start = i + 1;
  }
  if (Start < Text.size()) Lines.emplace_back(Text.substr(Start));
  return Lines;
}

std::string LinesToText(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  return Text;
}
