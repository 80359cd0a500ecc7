/*
 * Works on UTF-8 text in byte strings: decoding, case folding, searching, stripping, separated
 * lists, environment variables, count texts, abbreviated options and a record sort. Much of it
 * steps through the text with DecodeAt, which gives a code point and its byte length, and writes
 * with AppendUtf8, so malformed bytes survive the round trip. Case folding uses a fixed locale,
 * while collation and number separators come from UserLocale. The ReadNext functions cut an item
 * off the front of the caller's string, and loops such as ItemsToLines and SortCommaText call them
 * until that string is empty.
 */
#include "core/StringUtils.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Translate.h"

namespace {

// Decodes the code point starting at Text[i]; len receives its byte length.
// Anything but a well-formed, shortest UTF-8 sequence decodes byte by byte
// into U+DC80..U+DCFF, which CodePointToUtf8 turns back into the byte.
char32_t DecodeAt(std::string_view t, size_t i, size_t& len) {
  const auto b = static_cast<unsigned char>(t[i]);
  // Set before any test, so that a rejected sequence advances the caller by one byte and the bytes
  // after it are decoded on their own. The length is never 0, which is what ends the loops
  // stepping by it.
  len = 1;
  if (b < 0x80) return b;
  size_t n;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values
  // beyond U+10FFFF, so they fall through to the byte escape. For C3 A4 the lead gives 3 and the
  // next byte makes it (3 << 6) | 0x24 = 0xE4.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3, cp = b & 0x07, min = 0x10000;
  } else {
    return 0xDC00 + b;
  }
  // A sequence cut off by the end of the text is escaped too; this test keeps the loop below from
  // reading past the view.
  if (i + n >= t.size()) return 0xDC00 + b;
  for (size_t k = 1; k <= n; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if ((c & 0xC0) != 0x80) return 0xDC00 + b;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum catches overlong forms the lead byte alone does not show: E0 80 80 decodes to 0,
  // below 0x800. Surrogates are refused because UTF-8 does not encode them, which also keeps real
  // characters apart from the escape range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xDC00 + b;
  len = n + 1;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Undoes the escape of DecodeAt: U+DCE4 becomes the single byte 0xE4 again. This must come
  // before the surrogate test below, which would turn it into U+FFFD.
  if (cp >= 0xDC80 && cp <= 0xDCFF) {
    out += static_cast<char>(cp - 0xDC00);
    return;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Case mapping must not depend on whether the program called setlocale, so
// it uses a locale of its own whose character classes cover all of Unicode.
locale_t CaseLocale() {
  // Created once, on first use. Two spellings are tried because systems name this locale
  // differently; if both fail the result is null, and the case functions then leave characters
  // beyond ASCII unchanged.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view t) {
  while (!t.empty() && IsBlankOrControl(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlankOrControl(t.back())) t.remove_suffix(1);
  return t;
}

std::string_view TrimLeftView(std::string_view t) {
  while (!t.empty() && IsBlankOrControl(t.front())) t.remove_prefix(1);
  return t;
}

bool HasChar(std::u32string_view set, char32_t ch) {
  return set.find(ch) != std::u32string_view::npos;
}

// A decimal 64-bit integer with an optional sign; blanks around it are
// allowed. False for anything else, including overflow.
bool ParseInt64(std::string_view t, int64_t& value) {
  t = TrimView(t);
  // std::from_chars accepts a minus sign but no plus, so the plus is removed here. The second test
  // is needed because "+-5" would otherwise pass as -5.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return false;
  }
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, value);
  // Requiring the parse to reach the end rejects trailing text such as "12a"; an overflow shows up
  // in ec.
  return ec == std::errc() && ptr == end;
}

// Zero stands for a null or empty string, which callers read as "no separator". Of a longer string
// only the first character counts.
char32_t FirstCodePoint(const char* s) {
  if (!s || !*s) return 0;
  size_t len;
  const char32_t cp = DecodeAt(s, 0, len);
  // A legacy 8-bit locale gives a single Latin-1 byte.
  if (cp >= 0xDC80 && cp <= 0xDCFF) return cp - 0xDC00;
  return cp;
}

// The locale for separators and collation: the thread's own when it chose
// one, else the program's when it set one with setlocale, else the user's
// from the environment. Programs that leave the C library in the C locale (a
// batch run that never calls setlocale) thus write the same numbers as the
// desktop session does. Null stands for C.
locale_t UserLocale() {
  // A null argument asks for the thread's locale without changing it; LC_GLOBAL_LOCALE means the
  // thread has not chosen one.
  const locale_t cur = uselocale(static_cast<locale_t>(nullptr));
  if (cur != LC_GLOBAL_LOCALE) return cur;
  // Also just a query. The numeric category alone decides here, and its name is then used for
  // collation as well.
  const char* global = setlocale(LC_NUMERIC, nullptr);
  if (global && std::strcmp(global, "C") != 0 && std::strcmp(global, "POSIX") != 0) {
    // One locale object per name the program has used; they live as long as
    // the program, as a locale set with setlocale does.
    static std::mutex lock;
    static std::map<std::string, locale_t> byName;
    // Held over lookup and insertion, since threads may ask for separators or compare texts at the
    // same time.
    std::lock_guard<std::mutex> guard(lock);
    auto it = byName.find(global);
    if (it == byName.end())
      it = byName.emplace(global, newlocale(LC_NUMERIC_MASK | LC_COLLATE_MASK, global,
                                            static_cast<locale_t>(nullptr))).first;
    // A name that newlocale refused is kept in the map as null, so it is not tried again; the
    // environment's locale then serves instead.
    if (it->second) return it->second;
  }
  // Fixed at the first use that gets here: later changes to the environment variables have no
  // effect on it.
  static const locale_t fromEnvironment =
      newlocale(LC_NUMERIC_MASK | LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
  return fromEnvironment;
}

const char* NumericLangInfo(nl_item item) {
  const locale_t loc = UserLocale();
  // Without a locale object the values of the C locale apply: a point for decimals and no
  // thousands separator.
  if (!loc) return item == RADIXCHAR ? "." : "";
  return nl_langinfo_l(item, loc);
}

// Groups of three code points from the right, as long as one stays left.
std::u32string GroupFromRight(std::u32string s, char32_t groupChar) {
  // Working from the right keeps the smaller indexes valid after an insertion. For 1234567
  // separators go in at 4 and then at 1, giving 1,234,567; with three characters or fewer the loop
  // does not run.
  for (size_t i = s.size(); i > 3;) {
    i -= 3;
    s.insert(i, 1, groupChar);
  }
  return s;
}

// Groups of three code points from the left; no separator at the end.
std::u32string GroupFromLeft(const std::u32string& s, char32_t groupChar) {
  std::u32string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // Fraction digits are counted from the decimal separator outwards, so 8912 becomes 891,2.
    if (i > 0 && i % 3 == 0) r += groupChar;
    r += s[i];
  }
  return r;
}

// Many with every "%u" made "%s", so that a count text already grouped can
// take its place; "%%" is a literal percent sign and stays.
std::string CountPatternForText(std::string_view many) {
  std::string r;
  for (size_t i = 0; i < many.size(); ++i) {
    r += many[i];
    if (many[i] != '%' || i + 1 >= many.size()) continue;
    const char next = many[i + 1];
    // The pair is copied in one step, so its second sign cannot start a placeholder: "%%u" stays
    // as it is, while "%u of 5%%" becomes "%s of 5%%".
    if (next == '%') {
      r += next;
      ++i;
    } else if (next == 'u') {
      r += 's';
      ++i;
    }
  }
  return r;
}

bool WantsGrouping(int64_t count, bool group) {
  // Numbers of four digits stay ungrouped: 9999 is written plain, 10000 as 10,000 where the
  // separator is a comma. Negative counts are not grouped either.
  return group && count > 9999 && LocaleThousandSeparator() != 0;
}

std::string GroupedCount(int64_t count) {
  return GroupDigits(std::to_string(count), LocaleThousandSeparator());
}

// The count is the first argument and those in more follow it. A grouped count is a text instead
// of an integer, so the pattern has to be adapted along with it.
std::string FormatCount(std::string_view many, int64_t count, bool group, const TFormatArgs& more) {
  TFormatArgs args;
  std::string pattern;
  if (WantsGrouping(count, group)) {
    pattern = CountPatternForText(many);
    args.emplace_back(GroupedCount(count));
  } else {
    pattern = many;
    args.emplace_back(count);
  }
  args.insert(args.end(), more.begin(), more.end());
  return FormatWithFallback(pattern, args);
}

// Sorts the records low to high, both included, by partitioning around the middle one. Equal
// records may change their order. The two scratch buffers are shared by the whole recursion: the
// pivot is no longer needed once the recursive calls begin.
void QuickSortRange(unsigned char* data, ptrdiff_t low, ptrdiff_t high, size_t recSize,
                    const TRecordCompare& compare, unsigned char* pivot, unsigned char* swap) {
  auto rec = [&](ptrdiff_t k) { return data + static_cast<size_t>(k) * recSize; };
  // The pivot is copied out because the swaps below may move the record it came from.
  std::memcpy(pivot, rec(low + (high - low) / 2), recSize);
  ptrdiff_t i = low;
  ptrdiff_t j = high;
  while (i <= j) {
    // The bounds only matter for a compare that is not a strict order; then
    // the result is unordered but memory stays safe and the sort ends.
    while (i <= high && compare(rec(i), pivot)) ++i;
    while (j >= low && compare(pivot, rec(j))) --j;
    if (i > j) break;
    if (i != j) {
      std::memcpy(swap, rec(i), recSize);
      std::memcpy(rec(i), rec(j), recSize);
      std::memcpy(rec(j), swap, recSize);
    }
    ++i;
    --j;
  }
  // The outer tests keep each part smaller than the range just handled. With a compare that is not
  // a strict order, j can still equal high here, and recursing on the same range would never end.
  if (low < j && j < high) QuickSortRange(data, low, j, recSize, compare, pivot, swap);
  if (low < i && i < high) QuickSortRange(data, i, high, recSize, compare, pivot, swap);
}

}  // namespace

// --- UTF-8 and case ------------------------------------------------------------

std::u32string Utf8ToCodePoints(std::string_view Text) {
  std::u32string r;
  // Enough for any text, as a code point takes at least one byte.
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) r += DecodeAt(Text, i, len);
  return r;
}

std::string CodePointsToUtf8(std::u32string_view Chars) {
  std::string r;
  r.reserve(Chars.size());
  for (char32_t c : Chars) AppendUtf8(r, c);
  return r;
}

std::string CodePointToUtf8(char32_t Ch) {
  std::string r;
  AppendUtf8(r, Ch);
  return r;
}

size_t Utf8Length(std::string_view Text) {
  size_t n = 0;
  for (size_t i = 0, len; i < Text.size(); i += len, ++n) DecodeAt(Text, i, len);
  return n;
}

// The mapping is one character to one character, so texts keep their number of code points, and
// letters whose capital form needs two characters are not expanded. ASCII is handled without
// asking for the locale.
char32_t UpperCaseChar(char32_t Ch) {
  if (Ch < 0x80) return (Ch >= 'a' && Ch <= 'z') ? Ch - 32 : Ch;
  const locale_t loc = CaseLocale();
  if (!loc) return Ch;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(Ch), loc));
}

char32_t LowerCaseChar(char32_t Ch) {
  if (Ch < 0x80) return (Ch >= 'A' && Ch <= 'Z') ? Ch + 32 : Ch;
  const locale_t loc = CaseLocale();
  if (!loc) return Ch;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(Ch), loc));
}

// The byte length may change with the case. Malformed bytes pass through unchanged, as their
// escape code points have no case.
std::string AnsiUpperCase(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) AppendUtf8(r, UpperCaseChar(DecodeAt(Text, i, len)));
  return r;
}

std::string AnsiLowerCase(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) AppendUtf8(r, LowerCaseChar(DecodeAt(Text, i, len)));
  return r;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A == B) return true;
  // Plain ASCII folds letter by letter within ASCII: two such texts are
  // compared in place, without folded copies (every name of a walk is
  // held against a few fixed names). A character beyond may fold into
  // ASCII (the Kelvin sign into "k"), so any other pair is folded whole.
  const auto IsAscii = [](std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
  };
  if (IsAscii(A) && IsAscii(B)) {
    const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
  }
  return AnsiLowerCase(A) == AnsiLowerCase(B);
}

// Compares the lower-cased texts by the user's collation and returns -1, 0 or 1. Zero comes back
// only when the folded texts are identical, so it agrees with SameText; SortCommaText relies on
// this when it drops duplicates.
int CompareText(std::string_view A, std::string_view B) {
  std::u32string la = Utf8ToCodePoints(AnsiLowerCase(A));
  std::u32string lb = Utf8ToCodePoints(AnsiLowerCase(B));
  if (la == lb) return 0;
  // The element-by-element copies below are right only where wchar_t holds a full code point.
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  const std::wstring wa(la.begin(), la.end());
  const std::wstring wb(lb.begin(), lb.end());
  const locale_t loc = UserLocale();
  // The C collation call stops at a zero character; texts that differ only behind one count as
  // equal here and are ordered by the last line.
  const int c = loc ? wcscoll_l(wa.c_str(), wb.c_str(), loc) : wa.compare(wb);
  if (c != 0) return c < 0 ? -1 : 1;
  // The collation may call different texts equal; sorting needs an order.
  return la < lb ? -1 : 1;
}

char32_t LocaleDecimalSeparator() {
  const char32_t c = FirstCodePoint(NumericLangInfo(RADIXCHAR));
  // Callers can rely on a separator that is not zero, unlike LocaleThousandSeparator, where zero
  // means no grouping.
  return c ? c : U'.';
}

char32_t LocaleThousandSeparator() { return FirstCodePoint(NumericLangInfo(THOUSEP)); }

// --- Search, test and count ----------------------------------------------------

size_t PosTextEx(std::string_view Sub, std::string_view Text, size_t Offset) {
  // Offset and result are 1-based byte positions and 0 means not found, so an empty Sub or an
  // Offset behind the text finds nothing. An Offset of 0 counts as 1.
  if (Sub.empty() || Offset > Text.size()) return 0;
  if (Offset < 1) Offset = 1;
  const std::u32string sub = Utf8ToCodePoints(AnsiUpperCase(Sub));
  // Upper-casing may change a character's byte length, so each mapped
  // character keeps the byte offset it came from.
  std::u32string text;
  std::vector<size_t> offsets;
  for (size_t i = Offset - 1, len; i < Text.size(); i += len) {
    offsets.push_back(i);
    text += UpperCaseChar(DecodeAt(Text, i, len));
  }
  // The match is an index of characters, translated back through offsets: searching "b" in "äb"
  // gives index 1, whose character starts at byte 2, so the result is 3.
  const size_t at = text.find(sub);
  return at == std::u32string::npos ? 0 : offsets[at] + 1;
}

size_t PosText(std::string_view Sub, std::string_view Text) { return PosTextEx(Sub, Text, 1); }

bool ContainsAnyChar(std::string_view Text, std::string_view Chars) {
  // Set and text are both upper-cased, so the test ignores case.
  const std::u32string set = Utf8ToCodePoints(AnsiUpperCase(Chars));
  if (set.empty()) return false;
  for (size_t i = 0, len; i < Text.size(); i += len)
    if (HasChar(set, UpperCaseChar(DecodeAt(Text, i, len)))) return true;
  return false;
}

int CountSubStr(std::string_view Sub, std::string_view Text) {
  if (Sub.empty() || Text.empty()) return 0;
  int n = 0;
  size_t first;
  DecodeAt(Text, 0, first);
  for (size_t at = Text.find(Sub, first); at != std::string_view::npos; at = Text.find(Sub, at + 1)) ++n;
  return n;
}

std::string CopyFromChar(std::string_view Text, char32_t Ch) {
  // A byte search is enough: the UTF-8 form of one character cannot begin inside that of another.
  // The result starts with Ch itself.
  const size_t at = Text.find(CodePointToUtf8(Ch));
  return at == std::string_view::npos ? std::string() : std::string(Text.substr(at));
}

bool IsDigitChar(char32_t Ch) { return Ch >= '0' && Ch <= '9'; }

// Returns the 1-based position of the first non-digit from Start on, or 0 when digits run to the
// end: "12ab" from 1 gives 3. Bytes of multi-byte characters are not digits, so a bytewise walk is
// fine.
size_t SkipDigits(std::string_view Text, size_t Start) {
  for (size_t i = Start < 1 ? 0 : Start - 1; i < Text.size(); ++i)
    if (!IsDigitChar(static_cast<unsigned char>(Text[i]))) return i + 1;
  return 0;
}

// --- Case, padding, stripping and replacing ------------------------------------

std::string ChangeTextCase(std::string_view Text, TTextChange Change) {
  switch (Change) {
    case tcLower: return AnsiLowerCase(Text);
    case tcUpper: return AnsiUpperCase(Text);
    case tcNone: break;
  }
  return std::string(Text);
}

std::string UpperFirstChar(std::string_view Text) {
  std::string r(Text);
  // Only a to z are raised; a text starting with any other letter comes back unchanged.
  if (!r.empty() && r[0] >= 'a' && r[0] <= 'z') r[0] = static_cast<char>(r[0] - 32);
  return r;
}

std::string Spaces(int N) { return N <= 0 ? std::string() : std::string(static_cast<size_t>(N), ' '); }

std::string PadRight(std::string_view Text, int Len) {
  std::string r(Text);
  // Padding counts characters, not bytes: "äb" takes three bytes but has length 2, so Len 4 adds
  // two blanks. A text that is already long enough is not cut.
  const size_t have = Utf8Length(Text);
  if (Len > 0 && have < static_cast<size_t>(Len)) r.append(static_cast<size_t>(Len) - have, ' ');
  return r;
}

std::string RepeatChar(char32_t Ch, int Count) {
  const std::string one = CodePointToUtf8(Ch);
  std::string r;
  for (int k = 0; k < Count; ++k) r += one;
  return r;
}

std::string RemoveBlanks(std::string_view Text) { return RemoveChar(Text, U' '); }

// Going byte by byte cannot damage a character, since the bytes of multi-byte sequences are 0x80
// or higher. DEL (0x7F) is kept.
std::string RemoveControlChars(std::string_view Text) {
  std::string r;
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 0x20) r += c;
  return r;
}

std::string ReplaceLineBreaks(std::string_view Text, char32_t Ch) {
  // The CR becomes Ch and the LF then goes with the other control characters, so a CR LF pair
  // leaves one Ch. Tabs are removed as well, and an LF without a CR leaves nothing.
  return RemoveControlChars(ReplaceChar(Text, U'\r', Ch));
}

std::string EscapeLogText(std::string_view Text) {
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) {
    const char32_t c = DecodeAt(Text, i, len);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      // A byte of no character: its value alone is what can be shown.
      const auto b = static_cast<unsigned char>(c - 0xDC00);
      r += "\\x";
      r += kHex[b >> 4];
      r += kHex[b & 15];
      continue;
    }
    switch (c) {
      // The backslash is doubled so that a backslash of the text cannot be taken for the start of
      // an escape.
      case U'\\': r += "\\\\"; continue;
      case U'\n': r += "\\n"; continue;
      case U'\r': r += "\\r"; continue;
      case U'\t': r += "\\t"; continue;
      default: break;
    }
    // Shares the "\x" form with malformed bytes without ambiguity: the values here are below 0x80,
    // those above it come from the branch for bytes.
    if (c < 0x20 || c == 0x7F) {
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      // Some readers break lines at these (NEL, LS, PS).
      r += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) r += kHex[(c >> shift) & 15];
    } else {
      r.append(Text.substr(i, len));
    }
  }
  return r;
}

std::string ReplaceChar(std::string_view Text, char32_t Old, char32_t New) {
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) {
    // Comparing whole code points allows Old and New to differ in byte length; other characters
    // are copied as their original bytes.
    const char32_t c = DecodeAt(Text, i, len);
    if (c == Old)
      AppendUtf8(r, New);
    else
      r.append(Text.substr(i, len));
  }
  return r;
}

std::string RemoveChar(std::string_view Text, char32_t Ch) {
  return RemoveChars(Text, CodePointToUtf8(Ch));
}

std::string RemoveChars(std::string_view Text, std::string_view Chars) {
  const std::u32string set = Utf8ToCodePoints(Chars);
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len)
    if (!HasChar(set, DecodeAt(Text, i, len))) r.append(Text.substr(i, len));
  return r;
}

std::string RemoveLeadingChar(std::string_view Text, char32_t Ch) {
  // The encoded form has at least one byte for any Ch, so the loop below shortens the text at each
  // step and ends.
  const std::string c = CodePointToUtf8(Ch);
  while (Text.starts_with(c)) Text.remove_prefix(c.size());
  return std::string(Text);
}

std::string RemoveTrailingChar(std::string_view Text, char32_t Ch) {
  const std::string c = CodePointToUtf8(Ch);
  while (Text.ends_with(c)) Text.remove_suffix(c.size());
  return std::string(Text);
}

// Groups the digits on both sides of the decimal separator and keeps what follows the number. With
// a point and a comma, "-1234567.8912 kB" has d = 7 after the sign is taken off, the fraction ends
// at the blank, and the result is "-1,234,567.891,2 kB".
std::string GroupDigits(std::string_view Text, char32_t GroupChar) {
  std::string s(TrimView(Text));
  if (s.empty() || GroupChar == 0) return s;
  const bool negative = s[0] == '-';
  // The sign is set aside because it would count as a character when grouping: "-123" would become
  // "-,123".
  if (negative) s.erase(0, 1);

  const std::string dec = CodePointToUtf8(LocaleDecimalSeparator());
  const size_t d = s.find(dec);
  // Without a decimal separator this is 0, so the digit scan below starts at the number itself and
  // finds its end.
  const size_t fracStart = d == std::string::npos ? 0 : d + dec.size();
  size_t e = fracStart;
  while (e < s.size() && IsDigitChar(static_cast<unsigned char>(s[e]))) ++e;
  // Without a decimal separator the number ends at the first non-digit, so
  // only the digits before a following unit are grouped.
  const size_t intEnd = d == std::string::npos ? e : d;

  std::string r = negative ? "-" : "";
  r += CodePointsToUtf8(GroupFromRight(Utf8ToCodePoints(s.substr(0, intEnd)), GroupChar));
  if (d != std::string::npos) {
    r += dec;
    r += CodePointsToUtf8(GroupFromLeft(Utf8ToCodePoints(s.substr(fracStart, e - fracStart)), GroupChar));
  }
  r += s.substr(e);
  return r;
}

std::string PercentEncodeChars(std::string_view Text, std::string_view Chars) {
  // Without characters to replace there is nothing to tell apart from a
  // "%" of the text, so the text stays as it is.
  if (Chars.empty()) return std::string(Text);
  const std::u32string set = Utf8ToCodePoints(Chars);
  static const char kHex[] = "0123456789ABCDEF";
  // Writes one UTF-16 unit as "%" and four digits, so a colon becomes %003A. The fixed length lets
  // the decoder tell where a code ends.
  auto code = [&](std::string& out, unsigned unit) {
    out += '%';
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0, len; i < Text.size(); i += len) {
    const char32_t c = DecodeAt(Text, i, len);
    // The percent sign is encoded even when Chars does not list it; otherwise a "%003A" already in
    // the text would be decoded to a colon later.
    if (c != U'%' && !HasChar(set, c)) {
      r.append(Text.substr(i, len));
    } else if (c < 0x10000) {
      code(r, c);
    } else {
      // Characters beyond U+FFFF take a surrogate pair. For U+1F600 the remainder is 0xF600: its
      // upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00, written as %D83D%DE00.
      code(r, 0xD800 + ((c - 0x10000) >> 10));
      code(r, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return r;
}

std::string PercentDecodeChars(std::string_view Text, std::string_view Chars) {
  // Each member's encoded form, so that exactly what PercentEncodeChars
  // wrote is decoded; hexadecimal digits may come in either case.
  struct TCode {
    std::string upper;
    std::string text;
  };
  if (Chars.empty()) return std::string(Text);
  std::vector<TCode> codes;
  // The percent sign is added because the encoder replaces it too. Callers must pass the same
  // Chars to both functions to get the text back.
  for (char32_t c : Utf8ToCodePoints(std::string("%") + std::string(Chars))) {
    const std::string one = CodePointToUtf8(c);
    codes.push_back({PercentEncodeChars(one, one), one});
  }
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const TCode* hit = nullptr;
    if (Text[i] == '%') {
      for (const TCode& code : codes) {
        const std::string_view at = Text.substr(i, code.upper.size());
        if (code.upper.size() > 1 && at.size() == code.upper.size() &&
            AnsiUpperCase(at) == code.upper) {
          hit = &code;
          break;
        }
      }
    }
    if (!hit) {
      // A percent sign that starts none of the known codes is ordinary text and is copied.
      r += Text[i++];
      continue;
    }
    r += hit->text;
    // Moves past the whole code, so a decoded percent sign is not read again: "%0025003A" becomes
    // "%003A" and stays so.
    i += hit->upper.size();
  }
  return r;
}

// --- Items of separated lists ----------------------------------------------------

std::string ReadNextItem(std::string& Text, char32_t Sep) {
  const std::string sep = CodePointToUtf8(Sep);
  const size_t at = Text.find(sep);
  // The last item takes the whole text and leaves it empty, which ends loops that run until Text
  // is empty. For "a," the separator is consumed with a, so such a loop sees no empty item after
  // it.
  if (at == std::string::npos) return std::exchange(Text, std::string());
  std::string item = Text.substr(0, at);
  Text.erase(0, at + sep.size());
  return item;
}

std::string GetFirstItem(std::string_view Text, char32_t Sep) {
  // Works on a copy, so the caller's text keeps its first item.
  std::string rest(Text);
  return ReadNextItem(rest, Sep);
}

std::string GetFirstItemTrimmed(std::string_view Text, char32_t Sep) {
  // The view points into a temporary, which lives until the returned string has been built from
  // it.
  return std::string(TrimView(GetFirstItem(Text, Sep)));
}

int64_t ReadNextInt(std::string& Text, char32_t Sep, int64_t Default) {
  // Leading blanks are cut from the caller's text, so one made of blanks ends up empty and gives
  // Default.
  Text.erase(0, Text.size() - TrimLeftView(Text).size());
  if (Text.empty()) return Default;
  int64_t v;
  // The item is consumed even when it is not a number: with "x,5" the first call returns Default
  // and the next one 5.
  return ParseInt64(ReadNextItem(Text, Sep), v) ? v : Default;
}

int64_t GetFirstInt(std::string_view Text, char32_t Sep, int64_t Default) {
  int64_t v;
  return ParseInt64(GetFirstItemTrimmed(Text, Sep), v) ? v : Default;
}

// Takes the next item off Text, honouring quotes if the item begins with one. From `"a""b"c,d` it
// returns `a"bc` and leaves `d`.
std::string ReadNextQuotedItem(std::string& Text, char32_t Sep, char32_t Quote) {
  Text.erase(0, Text.size() - TrimLeftView(Text).size());
  if (Text.empty()) return std::string();

  size_t len;
  if (DecodeAt(Text, 0, len) != Quote) {
    // Trailing blanks of an unquoted item belong to it.
    return ReadNextItem(Text, Sep);
  }

  // Find the separator outside quotes; i is its byte index.
  bool inside = false;
  size_t i = 0;
  for (; i < Text.size(); i += len) {
    const char32_t c = DecodeAt(Text, i, len);
    // A doubled quote flips the state twice, so a separator behind it still counts as quoted.
    if (c == Quote)
      inside = !inside;
    else if (c == Sep && !inside)
      break;
  }
  // After the break len is the byte length of the separator. When the text ran out there is none
  // to remove.
  const size_t sepLen = i < Text.size() ? len : 0;
  std::string_view raw(Text);
  raw = raw.substr(0, i);
  while (!raw.empty() && IsBlankOrControl(raw.back())) raw.remove_suffix(1);

  // Unquote: the enclosing quotes go, doubled quotes become one; text after
  // the closing quote is kept.
  std::string item;
  const std::u32string chars = Utf8ToCodePoints(raw);
  inside = true;
  // Starts at 1 because the opening quote at index 0 is already accounted for by inside.
  for (size_t k = 1; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    if (c != Quote) {
      AppendUtf8(item, c);
    } else if (inside && k + 1 < chars.size() && chars[k + 1] == Quote) {
      AppendUtf8(item, c);
      ++k;
    } else {
      inside = !inside;
    }
  }
  Text.erase(0, i + sepLen);
  return item;
}

// Quotes the text when it holds one of Chars, or without condition when Chars is empty. An empty
// text gets no quotes in either case. Quotes inside are doubled: `a "b"` becomes `"a ""b"""`.
std::string QuoteIfNeeded(std::string_view Text, std::string_view Chars) {
  if (Text.empty()) return std::string();
  if (!Chars.empty()) {
    const std::u32string set = Utf8ToCodePoints(Chars);
    bool found = false;
    for (size_t i = 0, len; i < Text.size() && !found; i += len) found = HasChar(set, DecodeAt(Text, i, len));
    if (!found) return std::string(Text);
  }
  std::string r = "\"";
  for (char c : Text) {
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::string QuoteIfBlank(std::string_view Text) { return QuoteIfNeeded(Text, " "); }

std::string ItemsToLines(std::string_view Text, char32_t Sep, char32_t Quote, int& Count) {
  std::string rest(Text);
  std::string r;
  Count = 0;
  while (!rest.empty()) {
    const std::string item = ReadNextQuotedItem(rest, Sep, Quote);
    if (Count == 0) {
      // Empty items are dropped until the first one with content; after that they become empty
      // lines. `,,a,,b` gives a, an empty line and b, with Count 3.
      if (item.empty()) continue;
    } else {
      r += "\r\n";
    }
    r += item;
    ++Count;
  }
  return r;
}

std::string CsvToLinesCount(std::string_view Text, int& Count) {
  return ItemsToLines(Text, U',', U'"', Count);
}

std::string CsvToLines(std::string_view Text) {
  int count;
  return CsvToLinesCount(Text, count);
}

std::string SortCommaText(std::string_view Text) {
  std::vector<std::string> items;
  std::string rest(Text);
  while (!rest.empty()) {
    std::string item(TrimView(ReadNextQuotedItem(rest, U',', U'"')));
    if (!item.empty()) items.push_back(std::move(item));
  }
  // The sort is stable, so among spellings that differ only in case the first one given stays in
  // front and survives the removal of duplicates: `b,A,a` becomes `A,b`.
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const std::string& a, const std::string& b) { return SameText(a, b); }),
              items.end());
  std::string r;
  for (const std::string& item : items) {
    if (!r.empty()) r += ',';
    // The set covers what the reader would split at or unquote, so the result can be read back
    // item by item.
    r += QuoteIfNeeded(item, " ,\"");
  }
  return r;
}

// --- Environment variables -------------------------------------------------------

std::string NextDelimitedToken(std::string_view Text, char32_t Delim, size_t& Pos) {
  const std::string delim = CodePointToUtf8(Delim);
  // Pos is a 1-based byte position and 0 counts as 1. It moves only when a complete token is
  // found.
  const size_t from = Pos < 1 ? 0 : Pos - 1;
  if (from >= Text.size()) return std::string();
  const size_t open = Text.find(delim, from);
  if (open == std::string_view::npos) return std::string();
  const size_t close = Text.find(delim, open + delim.size());
  if (close == std::string_view::npos) return std::string();
  const size_t end = close + delim.size();
  // Points just behind the closing delimiter: in "a%X%b" the token "%X%" ends at byte 4 and Pos
  // becomes 5. The token is returned with both delimiters.
  Pos = end + 1;
  return std::string(Text.substr(open, end - open));
}

namespace {
// The value of the variable named by "%NAME%", empty when unset.
std::string EnvTokenValue(std::string_view token) {
  // Fewer than three characters leave no room for a name, so "%%" has no value. A variable set to
  // an empty text is treated like an unset one.
  if (token.size() < 3 || token.front() != '%' || token.back() != '%') return std::string();
  const std::string name(token.substr(1, token.size() - 2));
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}
}  // namespace

std::string ReplaceEnvToken(std::string_view Text, std::string_view Token) {
  const std::string value = EnvTokenValue(Token);
  // A token without a value stays in the text. Going on also means Token has at least three
  // characters, so the search below advances with each hit.
  if (value.empty()) return std::string(Text);
  std::string r;
  size_t from = 0;
  for (size_t at = Text.find(Token); at != std::string_view::npos; at = Text.find(Token, from)) {
    r.append(Text.substr(from, at - from));
    r += value;
    // The search resumes behind the token in the input, so an inserted value is not scanned.
    from = at + Token.size();
  }
  r.append(Text.substr(from));
  return r;
}

std::string ExpandEnvVars(std::string_view Text) {
  // One pass over the input: a value that itself holds "%NAME%" is not
  // expanded again.
  std::string r;
  size_t pos = 1;
  for (;;) {
    const size_t before = pos;
    const std::string token = NextDelimitedToken(Text, U'%', pos);
    if (token.empty()) break;
    // The token ends at the 0-based index pos - 1, so its length leads back to its start. For
    // "x%A%y" pos becomes 5 and start is 4 - 3 = 1, which leaves "x" to be copied first.
    const size_t start = pos - 1 - token.size();
    r.append(Text.substr(before - 1, start - (before - 1)));
    const std::string value = EnvTokenValue(token);
    // A token whose variable has no value is kept as written, percent signs included.
    r += value.empty() ? token : value;
  }
  r.append(Text.substr(std::min(pos - 1, Text.size())));
  return r;
}

// --- Formatting and count texts --------------------------------------------------

std::string FormatWithFallback(std::string_view Pattern, const TFormatArgs& Args) {
  std::string r;
  // A pattern that does not fit its arguments yields a visible message with the raw pattern, so
  // callers get a text to show in either case.
  if (TryFormat(Pattern, Args, r)) return r;
  return _("Format error: ") + std::string(Pattern);
}

std::string CountText(std::string_view Zero, std::string_view One, std::string_view Many,
                      int64_t Count, bool Group) {
  // The singular text is returned as it is, without formatting, so it must contain the number
  // itself. An empty Zero sends a count of 0 on to Many.
  if (Count == 1) return std::string(One);
  if (Count == 0 && !Zero.empty()) return std::string(Zero);
  return FormatCount(Many, Count, Group, {});
}

std::string CountTextStr(std::string_view Zero, std::string_view One, std::string_view Many,
                         int64_t Count, std::string_view S, bool Group) {
  // One receives only S, while Many receives the count and then S, so their placeholders differ.
  // Zero is returned unformatted.
  if (Count == 1) return FormatWithFallback(One, {S});
  if (Count == 0 && !Zero.empty()) return std::string(Zero);
  return FormatCount(Many, Count, Group, {S});
}

std::string NumberWithNoun(std::string_view Singular, std::string_view Plural, int64_t Count,
                           bool Group) {
  // Only exactly 1 takes the singular; 0 and negative counts use the plural, as in "0 files".
  if (Count == 1) return "1 " + std::string(Singular);
  const std::string n = WantsGrouping(Count, Group) ? GroupedCount(Count) : std::to_string(Count);
  return n + " " + std::string(Plural);
}

// --- Keywords and options --------------------------------------------------------

bool MatchesKeyword(std::string_view Text, std::string_view Keyword) {
  // An empty name would otherwise select whichever keyword is tried first.
  if (Text.empty()) return false;
  // Text may be any beginning of the keyword, in either case: "Sil" matches "silent". Keyword
  // itself is not folded and has to be given in lower case.
  const std::string lower = AnsiLowerCase(Text);
  return lower.size() <= Keyword.size() && Keyword.substr(0, lower.size()) == lower;
}

bool MatchOption(std::string& Arg, std::string_view Keyword) {
  // The first colon separates name and value, so the value may hold further colons.
  const size_t colon = Arg.find(':');
  if (colon == std::string::npos) return false;
  if (!MatchesKeyword(std::string_view(Arg).substr(0, colon), Keyword)) return false;
  // Arg is changed only on a match, so callers can try one keyword after another on it.
  // "Exc:*.tmp" against "exclude" leaves "*.tmp".
  Arg.erase(0, colon + 1);
  return true;
}

// --- Sorting ---------------------------------------------------------------------

void QuickSortRecords(void* Data, size_t Count, size_t RecSize, const TRecordCompare& Compare) {
  // With fewer than two records there is nothing to order, and a Count of 0 would give an upper
  // bound of -1.
  if (Count < 2 || RecSize == 0 || !Data) return;
  // Allocated once for the whole sort. Records are moved as raw bytes, so they must be of a kind
  // that may be copied that way.
  std::vector<unsigned char> pivot(RecSize);
  std::vector<unsigned char> swap(RecSize);
  QuickSortRange(static_cast<unsigned char*>(Data), 0, static_cast<ptrdiff_t>(Count) - 1, RecSize,
                 Compare, pivot.data(), swap.data());
}

// --- Trimming and replacing whole texts ------------------------------------------

std::string Trim(std::string_view Text) {
  // Narrowing from both ends, a text of nothing but blanks ends with first equal to last and gives
  // an empty result.
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
  return std::string(Text.substr(first, last - first));
}

namespace {
char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

// Returns a 0-based byte index or npos. Only A to Z are folded, so "Ä" and "ä" differ, and no
// character changes its length; positions therefore fit the original text directly.
size_t FindAsciiNoCase(std::string_view Text, std::string_view Sub, size_t From) {
  if (Sub.empty() || Text.size() < Sub.size()) return std::string::npos;
  // Adding to pos instead of subtracting from the text size avoids an unsigned value wrapping
  // below zero.
  for (size_t pos = From; pos + Sub.size() <= Text.size(); ++pos) {
    size_t i = 0;
    while (i < Sub.size() && AsciiLowerChar(Text[pos + i]) == AsciiLowerChar(Sub[i])) ++i;
    if (i == Sub.size()) return pos;
  }
  return std::string::npos;
}

std::string ReplaceAllText(std::string_view Text, std::string_view Sub, std::string_view Value,
                           bool IgnoreCase) {
  // An empty Sub is stopped here because it would match at the same place without end.
  if (Sub.empty()) return std::string(Text);
  auto find = [&](size_t from) {
    return IgnoreCase ? FindAsciiNoCase(Text, Sub, from) : Text.find(Sub, from);
  };
  std::string result;
  size_t done = 0;
  for (size_t pos = find(0); pos != std::string::npos; pos = find(done)) {
    result.append(Text.substr(done, pos - done));
    result.append(Value);
    // Marks both where copying and where searching resume, so matches do not overlap and Value is
    // not searched: "aaa" with "aa" replaced by "b" gives "ba".
    done = pos + Sub.size();
  }
  result.append(Text.substr(done));
  return result;
}
