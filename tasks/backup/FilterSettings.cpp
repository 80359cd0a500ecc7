/*
 * Converts filter expressions between text and list form and takes a dialog's choice into a text
 * filter. WithAndMarker adds or strips the leading "+"; FilterExpressions relies on it before
 * splitting at "|", and JoinFilterExpressions goes the other way. ApplyFilterChoice works on a
 * copy, so a refused text leaves the caller's filter alone.
 */
#include "tasks/backup/FilterSettings.h"

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

std::string WithAndMarker(const std::string& Text, bool And) {
  const bool Marked = !Text.empty() && Text.front() == '+';
  if (And) return Marked ? Text : "+" + Text;
  return Marked ? Text.substr(1) : Text;
}

std::string SwitchMatchAll(const std::string& Text, bool Regular) {
  if (Regular && Text == "*") return ".";
  if (!Regular && Text == ".") return "*";
  return Text;
}

// Empty parts are kept: "+a||b" gives "a", "" and "b", while "" and "+" give an empty list.
// JoinFilterExpressions skips empty parts, so with And off that list comes back as "a|b".
std::vector<std::string> FilterExpressions(const std::string& Text) {
  std::vector<std::string> List;
  std::string Rest = WithAndMarker(Text, false);
  if (Rest.empty()) return List;
  size_t Start = 0;
  for (;;) {
    const size_t Bar = Rest.find('|', Start);
    // After the last bar the count is npos less Start, which substr cuts to the end of the text.
    List.push_back(Rest.substr(Start, Bar - Start));
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  return List;
}

std::string JoinFilterExpressions(const std::vector<std::string>& Expressions, bool And) {
  std::string Text;
  for (const std::string& Expression : Expressions) {
    if (Expression.empty()) continue;
    if (!Text.empty()) Text += '|';
    Text += Expression;
  }
  return And ? "+" + Text : Text;
}

bool ApplyFilterChoice(TTextFilter& Filter, TFilterMode Mode, const std::string& Text,
                       bool RegularOffered, bool Regular, std::string& Error) {
  TTextFilter Result(Filter.IsFileFilter(), Filter.CaseLess());
  Result.Assign(Filter);
  const bool IsRegular = !Text.empty() && RegularOffered && Regular;
  Result.SetMode(Mode);
  // "All" leaves the expression as it was: it stays what the dialog shows
  // next time, and a kind switched without its text could not read it.
  if (Mode != fmOff) {
    // The kind goes in before the text, so that SetFilter reads the text as the kind just chosen.
    Result.SetRegular(IsRegular);
    try {
      Result.SetFilter(Text.empty() ? Result.GetMatchAll() : Text);
    } catch (const EFilterError&) {
      Error = SafeFormat(_("Invalid filter mask!\r\nShould resemble %s or %s"),
                         IsRegular ? TFormatArgs{"\\D", "A+[bc]."} : TFormatArgs{"*", "[ab]*"});
      return false;
    }
  }
  Filter.Assign(Result);
  return true;
}
