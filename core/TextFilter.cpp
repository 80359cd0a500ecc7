/*
 * Decides whether a name passes a filter of wildcard masks or one regular expression. MatchesMask
 * parses a mask into tokens and runs them along the code points of the name, while TPerlRegEx
 * compiles its pattern with PCRE2 when first needed and keeps the result until pattern or case
 * rule changes. TTextFilter builds on both: FRegExp selects the inherited expression or FMask, and
 * the mode is applied to the verdict at the end. SetFilter checks and stores its text by the kind
 * and separator in force, so both have to be set before it.
 */
#include "core/TextFilter.h"

// Must stand before the include: it makes the plain pcre2_ names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

// ---------------------------------------------------------------------------
// File masks

namespace {

// Counted per mask, adjacent stars included; the 31st star makes the mask invalid.
constexpr int kMaxMaskStars = 30;

// One step of a parsed mask. Ch counts only for mtLiteral, Negated and Ranges only for mtSet. A
// single character in a set is stored as a range with equal ends.
struct TMaskToken {
  enum TKind { mtLiteral, mtAnyChar, mtAnyText, mtSet };
  explicit TMaskToken(TKind AKind, char32_t ACh = 0) : Kind(AKind), Ch(ACh) {}
  TKind Kind;
  char32_t Ch;
  bool Negated = false;
  std::vector<std::pair<char32_t, char32_t>> Ranges;
};

[[noreturn]] void InvalidMask(const std::string& Mask, size_t Position) {
  throw EMaskException(
      SafeFormat(_("'%s' is an invalid mask at (%d)"), {Mask, static_cast<int>(Position)}));
}

// Parses Mask into tokens; Position in errors counts characters from 1.
std::vector<TMaskToken> ParseMask(const std::string& Mask) {
  const std::u32string chars = Utf8ToCodePoints(Mask);
  std::vector<TMaskToken> tokens;
  int stars = 0;
  size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'*') {
      if (++stars > kMaxMaskStars) InvalidMask(Mask, i + 1);
      tokens.emplace_back(TMaskToken::mtAnyText);
      ++i;
      continue;
    }
    if (c == U'?') {
      // "*?" is "*": the run of the star already covers the one character.
      if (i == 0 || chars[i - 1] != U'*') {
        // In "?*" the "?" comes first and stays a token, so that mask wants at least one
        // character.
        tokens.emplace_back(TMaskToken::mtAnyChar);
      }
      ++i;
      continue;
    }
    if (c != U'[') {
      tokens.emplace_back(TMaskToken::mtLiteral, c);
      ++i;
      continue;
    }
    TMaskToken set(TMaskToken::mtSet);
    ++i;
    if (i < chars.size() && chars[i] == U'!') {
      set.Negated = true;
      ++i;
    }
    // The mask ends right after "[" or "[!"; the position reported is that of its last character.
    if (i >= chars.size()) InvalidMask(Mask, i);
    // Refusing these two at the start also means that a set has at least one range: "[]" is an
    // error, not an empty set.
    if (chars[i] == U']' || chars[i] == U'-') InvalidMask(Mask, i + 1);
    while (i < chars.size() && chars[i] != U']') {
      const char32_t low = chars[i];
      // Only a "-" between two characters makes a range. In "[a-]" the "]" still closes the set
      // and "-" is an ordinary member.
      if (i + 2 < chars.size() && chars[i + 1] == U'-' && chars[i + 2] != U']') {
        set.Ranges.emplace_back(low, chars[i + 2]);
        i += 3;
        continue;
      }
      set.Ranges.emplace_back(low, low);
      ++i;
    }
    if (i >= chars.size()) InvalidMask(Mask, i);
    ++i;
    tokens.push_back(std::move(set));
  }
  return tokens;
}

bool SameLetter(char32_t A, char32_t B) {
  return A == B || LowerCaseChar(A) == LowerCaseChar(B);
}

// Tries the character as it is and in both cases, so "[a-z]" takes "Q" and "[!a-z]" refuses it. A
// range whose ends are reversed holds nothing.
bool InSet(const TMaskToken& Set, char32_t C) {
  const char32_t forms[] = {C, LowerCaseChar(C), UpperCaseChar(C)};
  for (const auto& [low, high] : Set.Ranges) {
    for (char32_t form : forms) {
      if (form >= low && form <= high) return !Set.Negated;
    }
  }
  return Set.Negated;
}

bool MatchesOne(const TMaskToken& Token, char32_t C) {
  switch (Token.Kind) {
    case TMaskToken::mtLiteral:
      return SameLetter(Token.Ch, C);
    case TMaskToken::mtAnyChar:
      return true;
    case TMaskToken::mtSet:
      return InSet(Token, C);
    // MatchTokens handles stars before it calls this function.
    case TMaskToken::mtAnyText:
      break;
  }
  return false;
}

// Walks text and tokens together and remembers only the last star. Going back to an earlier one is
// not needed, as the last star can take up whatever that one would have. "*ab" on "aab" first
// fails at the second "a"; the star then takes one character and "ab" fits the rest.
bool MatchTokens(const std::vector<TMaskToken>& Tokens, const std::u32string& Text) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t t = 0;
  size_t m = 0;
  size_t starToken = kNone;
  size_t starText = 0;
  while (t < Text.size()) {
    if (m < Tokens.size() && Tokens[m].Kind == TMaskToken::mtAnyText) {
      starToken = m++;
      starText = t;
      continue;
    }
    if (m < Tokens.size() && MatchesOne(Tokens[m], Text[t])) {
      ++m;
      ++t;
      continue;
    }
    // No star has been passed that could take up the difference, so the mismatch is final.
    if (starToken == kNone) return false;
    // Let the last star take one more character and try again from there.
    m = starToken + 1;
    t = ++starText;
  }
  while (m < Tokens.size() && Tokens[m].Kind == TMaskToken::mtAnyText) ++m;
  // The text is used up, so any token left other than a star lacks its character. An empty mask
  // therefore matches only an empty text.
  return m == Tokens.size();
}

}  // namespace

bool MatchesMask(const std::string& Filename, const std::string& Mask) {
  // Parsing comes before any comparison, so an invalid mask throws whatever the name is. SetFilter
  // relies on this when it tries masks on a made-up text.
  const std::vector<TMaskToken> tokens = ParseMask(Mask);
  // As in every file dialog users know, "*.*" stands for all files.
  if (Mask == "*.*") return true;
  return MatchTokens(tokens, Utf8ToCodePoints(Filename));
}

// ---------------------------------------------------------------------------
// TPerlRegEx

struct TPerlRegEx::TCompiled {
  // PCRE2 objects have to go back through the library's own free functions, which these deleters
  // call for the smart pointers.
  struct TCodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
  };
  struct TMatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
  };
  struct TContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
  };
  std::unique_ptr<pcre2_code, TCodeFree> Code;
  // Sized for the pattern in Code, so the two are made and dropped together.
  std::unique_ptr<pcre2_match_data, TMatchDataFree> MatchData;
};

TPerlRegEx::TPerlRegEx() = default;
// Defined here because the smart pointer can only destroy TCompiled where that type is complete.
TPerlRegEx::~TPerlRegEx() = default;

// A copy takes the pattern and the case rule but not the compiled form, which has a single owner;
// it compiles again at its first match.
TPerlRegEx::TPerlRegEx(const TPerlRegEx& Other)
    : FRegEx(Other.FRegEx), FCaseLess(Other.FCaseLess) {}

TPerlRegEx& TPerlRegEx::operator=(const TPerlRegEx& Other) {
  if (this == &Other) return *this;
  FRegEx = Other.FRegEx;
  FCaseLess = Other.FCaseLess;
  FCompiled.reset();
  return *this;
}

void TPerlRegEx::SetRegEx(const std::string& Value) {
  // An unchanged pattern keeps its compiled form, which saves compiling it again.
  if (Value == FRegEx && FCompiled) return;
  FRegEx = Value;
  FCompiled.reset();
}

void TPerlRegEx::SetCaseLess(bool Value) {
  if (Value == FCaseLess) return;
  FCaseLess = Value;
  // The case rule is an option of the compilation, so the old result no longer applies.
  FCompiled.reset();
}

bool TPerlRegEx::Compiled() const { return FCompiled != nullptr; }

void TPerlRegEx::Compile() {
  if (FCompiled) return;
  std::unique_ptr<pcre2_compile_context, TCompiled::TContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) throw std::bad_alloc();
  // CR, LF, CRLF and the other Unicode line ends all count as line breaks, which "." does not
  // match.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);

  // File names need not be valid UTF-8; PCRE2_MATCH_INVALID_UTF makes such
  // bytes unmatchable instead of undefined behaviour.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (FCaseLess) options |= PCRE2_CASELESS;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // Built in a local and moved to FCompiled only at the end. After a failure FCompiled stays
  // empty, and the next match tries again and throws again.
  auto compiled = std::make_unique<TCompiled>();
  compiled->Code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FRegEx.data()), FRegEx.size(),
                                     options, &errorCode, &errorOffset, context.get()));
  if (!compiled->Code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(errorCode, buffer, sizeof buffer) < 0) buffer[0] = 0;
    const std::string errorText(reinterpret_cast<const char*>(buffer));
    const int offset = static_cast<int>(errorOffset);
    throw ERegularExpressionError(
        SafeFormat(_("Error in regular expression at offset %d: %s"), {offset, errorText}), offset,
        errorText);
  }
  compiled->MatchData.reset(pcre2_match_data_create_from_pattern(compiled->Code.get(), nullptr));
  if (!compiled->MatchData) throw std::bad_alloc();
  FCompiled = std::move(compiled);
}

bool TPerlRegEx::Match(const std::string& Subject) {
  // The match writes its results into MatchData of this object, so two threads must not match with
  // the same object at once.
  Compile();
  const int rc = pcre2_match(FCompiled->Code.get(), reinterpret_cast<PCRE2_SPTR>(Subject.data()),
                             Subject.size(), 0, 0, FCompiled->MatchData.get(), nullptr);
  // Besides "no match", only the matcher's own limits can fail here; a text
  // that exhausts them is not taken as a match.
  return rc >= 0;
}

// ---------------------------------------------------------------------------
// TTextFilter

namespace {

// The masks of a list, split at Sep; empty items stay.
std::vector<std::string> SplitMasks(const std::string& List, char Sep) {
  // Gives at least one item: an empty list yields one empty mask, and "a||b" yields "a", "" and
  // "b".
  std::vector<std::string> masks;
  size_t start = 0;
  for (;;) {
    const size_t end = List.find(Sep, start);
    masks.push_back(List.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return masks;
    start = end + 1;
  }
}

// Only a dot behind the last slash counts, so "dir.d/file" has no extension. A dot at the start or
// end of the name is enough: ".profile" and "name." both have one.
bool HasExtension(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase) : FIsFileFilter(AIsFileFilter) {
  SetCaseLess(AIgnoreCase);
  Reset();
}

void TTextFilter::Reset() {
  FRegExp = false;
  FMode = fmOff;
  FMask = '*';
}

void TTextFilter::Assign(const TTextFilter& AFilter) {
  FRegExp = AFilter.FRegExp;
  FMode = AFilter.FMode;
  FMask = AFilter.FMask;
  FSep = AFilter.FSep;
  // The compiled form is dropped when the text differs. The case rule stays that of this filter,
  // so the same expression may match differently here.
  SetRegEx(AFilter.RegEx());
}

std::string TTextFilter::GetFilter() const { return FRegExp ? RegEx() : FMask; }

std::string TTextFilter::GetMatchAll() const { return FRegExp ? "." : "*"; }

void TTextFilter::SetFilter(const std::string& Value) {
  if (FRegExp) {
    if (Value.empty()) {
      SetRegEx(".");
      return;
    }
    SetRegEx(Value);
    try {
      // Only the compilation matters, and it throws for a bad pattern; whether "xyz" matches is
      // ignored.
      Match("xyz");
    } catch (const std::exception&) {
      // Replaced before the throw, so that a caller who carries on does not keep a pattern that
      // throws at each match.
      SetRegEx(".");
      throw EFilterError(_("Illegal regular expression!"));
    }
    return;
  }
  if (Value.empty()) {
    FMask = '*';
    return;
  }
  // "readme|*.doc" is stored as "readme.*|*.doc". The list is split by the current separator, and
  // a later change of it makes the stored text fall apart differently.
  std::vector<std::string> masks = SplitMasks(Value, FSep);
  std::string list;
  for (size_t i = 0; i < masks.size(); ++i) {
    std::string& mask = masks[i];
    // A bare name in a file filter means the name with any extension.
    if (FIsFileFilter && !mask.empty() && !HasExtension(mask)) mask += ".*";
    if (i > 0) list += FSep;
    list += mask;
  }
  FMask = list;
  try {
    // A leading "+" or "!" is still in place here; the parser reads it as an ordinary character,
    // so it does not affect the validity.
    for (const std::string& mask : masks) MatchesMask("xyz", mask);
  } catch (const EMaskException&) {
    FMask = '*';
    throw EFilterError(_("Illegal mask!"));
  }
}

bool TTextFilter::MatchesFilter(const std::string& AText, bool ImpliedDot) {
  // A filter that is off answers before the expression is touched, so nothing is compiled or
  // thrown.
  if (FMode == fmOff) return true;
  bool result;
  if (FRegExp) {
    result = Match(AText);
  } else {
    if (FMask.empty()) return true;
    result = MatchesMaskList(AText, ImpliedDot);
  }
  return FMode == fmExclude ? !result : result;
}

bool TTextFilter::MatchesMaskList(const std::string& AText, bool ImpliedDot) const {
  std::string list = FMask;
  // "+" in front: every mask must match, not just one.
  const bool allMasks = list[0] == '+';
  // The sign belongs to the whole list and must go before the split, or the first mask would look
  // for a literal "+". "+*.doc|!a*" takes "b.doc" but not "a.doc".
  if (allMasks) list.erase(0, 1);
  // This start value stands when all masks are empty: such a list matches everything with "+" and
  // nothing without it.
  bool result = allMasks;
  for (std::string mask : SplitMasks(list, FSep)) {
    if (mask.empty()) continue;
    const bool negated = mask[0] == '!';
    // A lone "!" leaves an empty mask, which fits only an empty text; turned round, it matches
    // every name that is not empty.
    if (negated) mask.erase(0, 1);
    // A name without an extension is also read with a dot at its end, so
    // that "*." selects it and a bare name, stored as "readme.*", selects
    // "readme" as much as "readme.txt": on this system most such names
    // (README, Makefile, LICENSE) are files a backup must not leave out.
    const bool dotted = FIsFileFilter && !mask.empty() && !HasExtension(AText) &&
                        (ImpliedDot || mask.back() == '.');
    bool matches;
    try {
      // "README" fails "readme.*" for want of a dot, but "README." fits it. The second reading
      // only adds matches and never takes one away.
      matches = MatchesMask(AText, mask) || (dotted && MatchesMask(AText + '.', mask));
    } catch (const EMaskException&) {
      // Masks were checked when they were set, but a separator changed since then can cut one
      // apart, as "[a,b]" at a comma.
      matches = false;
    }
    result = negated ? !matches : matches;
    // One failure settles a "+" list, just as one success settles an ordinary one below.
    if (allMasks && !result) return false;
    if (!allMasks && result) return true;
  }
  return result;
}
