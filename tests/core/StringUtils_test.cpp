/*
 * Exercises the string helpers: case mapping, searching, editing, escaping, list items,
 * environment references, count texts, option matching and a raw record sort. Tables of inputs and
 * expected results drive much of it, and writer and reader pairs are also run against each other.
 * Byte positions are 1-based, with 0 meaning not found. Two kinds of state reach beyond a single
 * call: the locale, which a test sets through a ThreadLocale before it formats numbers, and the
 * process environment, which the StringUtilsEnv fixture fills and clears around each of its tests.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/TextCodec.h"
#include "support/TestSupport.h"

namespace {




// --- UTF-8 and case ------------------------------------------------------------

TEST(StringUtilsCase, MapsNonAsciiLettersWithoutAProcessLocale) {
  // The test process never calls setlocale, so this also shows that the
  // mapping does not rely on the caller's locale.
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123"},
      {"äöü ÄÖÜ é", "ÄÖÜ ÄÖÜ É", "äöü äöü é"},
      {"Ωμέγα", "ΩΜΈΓΑ", "ωμέγα"},
      {"привет", "ПРИВЕТ", "привет"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(AnsiLowerCase(c.text), c.lower) << c.text;
    EXPECT_EQ(ChangeTextCase(c.text, tcUpper), c.upper);
    EXPECT_EQ(ChangeTextCase(c.text, tcLower), c.lower);
    // tcNone must hand the text back as it is, whatever mix of cases it holds.
    EXPECT_EQ(ChangeTextCase(c.text, tcNone), c.text);
  }
}

TEST(StringUtilsCase, InvalidUtf8BytesSurviveUnchanged) {
  // Latin-1 "ä" (0xE4) in a name from an old medium, a truncated sequence,
  // an overlong encoding of "/" and a stray continuation byte.
  const std::string bad = std::string("a\xE4") + "b\xC3" + "\xC0\xAF" + "\x80z";
  // The round trip works only if each undecodable byte gets a code point of its own that converts
  // back to that same byte.
  EXPECT_EQ(CodePointsToUtf8(Utf8ToCodePoints(bad)), bad);
  // The expected text is joined from pieces because a hex escape swallows every hex digit after
  // it: "\xE4B" in one literal would be a single escape.
  EXPECT_EQ(AnsiUpperCase(bad), std::string("A\xE4") + "B\xC3" + "\xC0\xAF" + "\x80Z");
  // Each undecodable byte counts as one character: a, E4, b, C3, C0, AF, 80 and z make 8.
  EXPECT_EQ(Utf8Length(bad), 8u);
  // Four characters in 1 + 2 + 3 + 4 = 10 bytes, so a byte count would show here.
  EXPECT_EQ(Utf8Length("aä€😀"), 4u);
}

TEST(StringUtilsCase, SameAndCompareTextIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"ÄRGER.txt", "ärger.TXT", true},
      {"ärger", "ÄRGER", true},
      {"$TimeStamp.zvu", "$timestamp.ZVU", true},
      {"Z", "z", true},
      {"a", "ab", false},
      {"abc", "abd", false},
      // Only letters fold: characters 32 apart that are no letters differ.
      {"a@", "a`", false},
      {"[x]", "{x}", false},
      {"ärger", "arger", false},
  };
  for (const Case& c : cases) {
    // Both argument orders are tried, since the comparison has to be symmetric, also for texts of
    // different length.
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_EQ(CompareText("Apple", "aPPLE"), 0);
  // Byte order would put "Banana" first, as 'B' is 66 and 'a' is 97. Only the sign of the result
  // is relied on.
  EXPECT_LT(CompareText("apple", "Banana"), 0);
  EXPECT_GT(CompareText("zeta", "Alpha"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
}

// --- Search, test and count ----------------------------------------------------

TEST(StringUtilsSearch, PosTextIgnoresCaseAndReportsBytePositions) {
  struct Case {
    const char* sub;
    const char* text;
    // 1-based byte position where the search starts, itself included: from 4, "abca" still yields
    // the "a" at 4. 0 acts like 1, and a start past the end finds nothing.
    size_t offset;
    // 1-based byte position of the match, or 0 for none. An empty search text counts as not found.
    size_t pos;
  } cases[] = {
      {"b", "abc", 1, 2},
      {"BC", "abc", 1, 2},
      {"x", "abc", 1, 0},
      {"", "abc", 1, 0},
      {"ÖL", "Heizöl", 1, 5},
      // "ı" (2 bytes) upper-cases to "I" (1 byte): the position must still
      // point into the original text.
      {"x", "ıx", 1, 3},
      {"a", "abca", 2, 4},
      {"a", "abca", 4, 4},
      {"a", "abca", 5, 0},
      {"a", "abca", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PosTextEx(c.sub, c.text, c.offset), c.pos) << c.sub << " in " << c.text << " from " << c.offset;
  EXPECT_EQ(PosText("C", "abc"), 3u);
}

TEST(StringUtilsSearch, ContainsAnyCharIgnoresCase) {
  EXPECT_TRUE(ContainsAnyChar("Datei.TXT", "x"));
  // "Ü" and "ü" share their first byte in UTF-8, so the match has to be made on whole characters
  // after case folding.
  EXPECT_TRUE(ContainsAnyChar("GRÜN", "ü"));
  EXPECT_FALSE(ContainsAnyChar("abc", "xyz"));
  EXPECT_FALSE(ContainsAnyChar("abc", ""));
}

// A match at the very start is left out and the search moves on by one position after a hit. In
// "aaaa" the text "aa" stands at 1, 2 and 3, which gives 2.
TEST(StringUtilsSearch, CountSubStrSkipsFirstPositionAndCountsOverlaps) {
  struct Case {
    const char* sub;
    const char* text;
    int count;
  } cases[] = {
      {"/", "/a/b", 1}, {"/", "a/b", 1}, {"aa", "aaaa", 2}, {"x", "abc", 0},
      {"", "abc", 0},   {"a", "", 0},    {"/", "/", 0},     {"ä", "äbä", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountSubStr(c.sub, c.text), c.count) << c.sub << " in " << c.text;
}

TEST(StringUtilsSearch, DigitsAndCharacterPositions) {
  EXPECT_TRUE(IsDigitChar(U'0'));
  EXPECT_TRUE(IsDigitChar(U'9'));
  EXPECT_FALSE(IsDigitChar(U'a'));
  EXPECT_FALSE(IsDigitChar(U'\u00B2'));  // superscript two
  EXPECT_FALSE(IsDigitChar(U'\u0663'));  // Arabic-Indic three

  // The result is the position of the first non-digit at or after the start: 4 for "123abc" from
  // 1, and 5 from 5, where a letter already stands. If digits run to the end, or the start lies
  // past it, the result is 0.
  EXPECT_EQ(SkipDigits("123abc", 1), 4u);
  EXPECT_EQ(SkipDigits("123abc", 5), 5u);
  EXPECT_EQ(SkipDigits("ab123", 3), 0u);
  EXPECT_EQ(SkipDigits("", 1), 0u);
  EXPECT_EQ(SkipDigits("12", 9), 0u);

  // The copy starts at the first occurrence and includes the character itself. Without an
  // occurrence the result is empty, not the whole text.
  EXPECT_EQ(CopyFromChar("name.tar.gz", U'.'), ".tar.gz");
  EXPECT_EQ(CopyFromChar("name", U'.'), "");
  EXPECT_EQ(CopyFromChar("a→b", U'→'), "→b");
}

// --- Case, padding, stripping and replacing ------------------------------------

TEST(StringUtilsEdit, PaddingAndRepetition) {
  EXPECT_EQ(UpperFirstChar("backup"), "Backup");
  // A first letter outside ASCII stays as it is, unlike with AnsiUpperCase.
  EXPECT_EQ(UpperFirstChar("äpfel"), "äpfel");
  EXPECT_EQ(UpperFirstChar(""), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(0), "");
  // A negative count acts like zero, so callers may pass a computed difference of widths.
  EXPECT_EQ(Spaces(-2), "");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  // Padding does not shorten: a text already wider than the column keeps its full length.
  EXPECT_EQ(PadRight("abcde", 4), "abcde");
  // Alignment counts characters, not bytes.
  EXPECT_EQ(PadRight("äö", 4), "äö  ");
  EXPECT_EQ(RepeatChar(U'-', 3), "---");
  EXPECT_EQ(RepeatChar(U'─', 2), "──");
  EXPECT_EQ(RepeatChar(U'x', 0), "");
}

TEST(StringUtilsEdit, StrippingAndReplacing) {
  EXPECT_EQ(RemoveBlanks(" a b  c "), "abc");
  EXPECT_EQ(RemoveControlChars("a\tb\r\nc\x1f"), "abc");
  // Each CR turns into the given character and each LF is dropped. CR LF thus gives one bar, while
  // the lone LF between "two" and "three" leaves nothing behind.
  EXPECT_EQ(ReplaceLineBreaks("one\r\ntwo\nthree\r", U'|'), "one|twothree|");
  EXPECT_EQ(ReplaceChar("a.b.c", U'.', U'/'), "a/b/c");
  EXPECT_EQ(ReplaceChar("a·b", U'·', U'-'), "a-b");
  EXPECT_EQ(RemoveChar("a-b-c", U'-'), "abc");
  // The set is matched by exact case: "c" goes, "C" stays.
  EXPECT_EQ(RemoveChars("a<b>|C:c", "<>|c"), "abC:");
  EXPECT_EQ(RemoveChars("", "abc"), "");
  EXPECT_EQ(RemoveChars("abc", ""), "abc");
  EXPECT_EQ(RemoveLeadingChar("000120", U'0'), "120");
  EXPECT_EQ(RemoveTrailingChar("/a/b///", U'/'), "/a/b");
  // A text made up of nothing but the character is stripped to empty, so a caller trimming a root
  // path gets no slash back.
  EXPECT_EQ(RemoveTrailingChar("///", U'/'), "");
}

// Reads an escaped log text back into the bytes it stands for.
std::string UnescapeLogText(const std::string& Text) {
  std::string Bytes;
  // Walks the text once. Plain bytes are copied, and a backslash is read together with its kind
  // and any hex digits, so a doubled backslash cannot be taken for the start of the next escape.
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\\') {
      Bytes += Text[I];
      continue;
    }
    // at() throws if the text ends in a lone backslash, which fails the test instead of reading
    // past the end.
    const char Kind = Text.at(++I);
    if (Kind == 'n') Bytes += '\n';
    if (Kind == 'r') Bytes += '\r';
    if (Kind == 't') Bytes += '\t';
    if (Kind == '\\') Bytes += '\\';
    if (Kind == 'x') {
      // Two hex digits stand for one raw byte, "ff" for 255. The index is then moved over both
      // digits, and the loop's own step leaves the last of them.
      Bytes += static_cast<char>(std::stoi(Text.substr(I + 1, 2), nullptr, 16));
      I += 2;
    }
    if (Kind == 'u') {
      // Four hex digits name a code point rather than a byte, so it is written as UTF-8: 2028
      // becomes the three bytes E2 80 A8.
      Bytes += CodePointToUtf8(static_cast<char32_t>(std::stoi(Text.substr(I + 1, 4), nullptr, 16)));
      I += 4;
    }
  }
  return Bytes;
}

TEST(StringUtilsEdit, EscapeLogTextGivesOneLineOfUtf8ThatTellsEveryByte) {
  struct Case {
    // These are std::string and not const char* because one text holds a NUL byte, where a C
    // string would end. That case passes its length of 16 explicitly for the same reason.
    std::string Text, Escaped;
  } const Cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // A name that would forge a log line of its own.
      {"a.txt\r\n  *** (1) B: forged", "a.txt\\r\\n  *** (1) B: forged"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bel\x07" "esc\x1b" "del\x7f", 16), "nul\\x00bel\\x07esc\\x1bdel\\x7f"},
      // A backslash of the name is doubled, so "\n" in a name stays apart
      // from a line feed.
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      // Bytes of no character, one by one.
      {"\xff\xfe.txt", "\\xff\\xfe.txt"},
      {"cut \xC3", "cut \\xc3"},
      {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      // Characters some readers break lines at.
      {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9", "nel\\u0085ls\\u2028ps\\u2029"},
      {"", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Escaped);
    const std::string Escaped = EscapeLogText(C.Text);
    EXPECT_EQ(Escaped, C.Escaped);
    // The escaped form has to be valid UTF-8 even when the input is not, so that invalid bytes do
    // not get through to the log.
    EXPECT_TRUE(IsValidUtf8(Escaped));
    EXPECT_EQ(Escaped.find_first_of("\r\n"), std::string::npos);
    // Reading the bytes back shows that the escaping loses nothing, which comparing with the
    // expected text alone would not prove.
    EXPECT_EQ(UnescapeLogText(Escaped), C.Text);
  }
}

// Whole digits are grouped from the right and decimals from the left. In "-1234567.1234" the whole
// part splits as 1, 234, 567 and the decimals as 123, 4. The sign does not count as a digit, so
// "-123" gets no separator.
TEST(StringUtilsEdit, GroupDigitsInsertsBetweenGroupsOnly) {
  // The C locale's decimal separator is the point.
  zvtest::ThreadLocale c("C");
  struct Case {
    const char* text;
    // A code point, since a separator may lie outside ASCII: U+202F takes three bytes in UTF-8. 0
    // means no grouping, though the blanks around the text are still trimmed.
    char32_t group;
    const char* grouped;
  } cases[] = {
      {"-1234567.1234", U'\'', "-1'234'567.123'4"},
      {"1234", U'\'', "1'234"},
      {"123", U'\'', "123"},
      {"-123", U'\'', "-123"},
      {"123456", U',', "123,456"},
      // Exactly three decimals: nothing follows them, so no separator.
      {"1.123", U'\'', "1.123"},
      {"0.123456", U'\'', "0.123'456"},
      // A unit after the number stays as it is.
      {"1234567 KB", U'\'', "1'234'567 KB"},
      {"1234.5678 MB", U'\'', "1'234.567'8 MB"},
      {"  98765  ", U'\'', "98'765"},
      {"  98765  ", 0, "98765"},
      {"", U'\'', ""},
      {"1234567", U'\u202F', "1\u202F234\u202F567"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupDigits(c.text, c.group), c.grouped) << c.text;
}

TEST(StringUtilsEdit, GroupDigitsUsesTheLocaleDecimalSeparator) {
  zvtest::ThreadLocale de("de_DE.UTF-8");
  ZV_NEED_LOCALE(de);
  // With the comma as decimal separator the same point can group both sides: 1, 234, 567 before it
  // and 123, 4 after it.
  EXPECT_EQ(GroupDigits("1234567,1234", U'.'), "1.234.567,123.4");
  // Here the point is not a decimal separator: the number ends before it.
  EXPECT_EQ(GroupDigits("1234.5678", U'\''), "1'234.5678");
}

TEST(StringUtilsEdit, PercentEncodingRoundTrips) {
  const std::string chars = ";,=";
  const char* texts[] = {
      "plain",
      "a;b,c=d",
      "100%BEEF",       // would decode to U+BEEF if "%" itself were not encoded
      "50% off;%003B",  // a text that already holds an encoded form
      "%",
      "ä;€;😀",
      "",
  };
  for (const char* t : texts) {
    const std::string enc = PercentEncodeChars(t, chars);
    // No listed character may be left in the encoded text, or a list using them as separators
    // would split in the wrong place.
    EXPECT_EQ(enc.find_first_of(chars), std::string::npos) << enc;
    // Decoding takes the same character list as encoding, because the list decides which sequences
    // are turned back.
    EXPECT_EQ(PercentDecodeChars(enc, chars), t) << enc;
  }
  // The code is four hex digits after the percent sign: ";" is 3B and becomes %003B.
  EXPECT_EQ(PercentEncodeChars("a;b", ";"), "a%003Bb");
  // As soon as there are characters to encode, "%" is encoded as well, here to %0025. Otherwise a
  // percent sign of the text could be read as the start of a code.
  EXPECT_EQ(PercentEncodeChars("100%;", ";"), "100%0025%003B");
  // Nothing to replace: no "%" needs telling apart either.
  EXPECT_EQ(PercentEncodeChars("100%", ""), "100%");
  EXPECT_EQ(PercentDecodeChars("100%0025", ""), "100%0025");
  // The digits are UTF-16 units, so a character above U+FFFF takes two codes: U+1F600 is the
  // surrogate pair D83D DE00. Decoding has to join the pair again, and it accepts lower-case
  // digits.
  EXPECT_EQ(PercentEncodeChars("x😀", "😀"), "x%D83D%DE00");
  EXPECT_EQ(PercentDecodeChars("x%d83d%de00", "😀"), "x😀");
}

TEST(StringUtilsEdit, PercentDecodingLeavesForeignSequences) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"a%003Bb", "a;b"},
      {"a%003bb", "a;b"},
      {"%0025", "%"},
      {"100%BEEF", "100%BEEF"},  // not the code of an encoded character
      {"%003", "%003"},          // fewer than four characters
      {"%", "%"},
      {"%zz3B", "%zz3B"},
      {"%%003B", "%;"},
  };
  // Only ";" and "%" itself are decoded here. In "%%003B" the first sign is not followed by four
  // hex digits and stays, then the second one starts a valid code, which gives "%;".
  for (const Case& c : cases) EXPECT_EQ(PercentDecodeChars(c.text, ";"), c.decoded) << c.text;
}

// --- Items of separated lists ----------------------------------------------------

TEST(StringUtilsItems, ReadNextItemConsumesTheText) {
  std::string t = "a,b,,c";
  // The item and the separator after it are both removed from the caller's text, so repeated calls
  // walk the list.
  EXPECT_EQ(ReadNextItem(t, U','), "a");
  EXPECT_EQ(t, "b,,c");
  EXPECT_EQ(ReadNextItem(t, U','), "b");
  EXPECT_EQ(ReadNextItem(t, U','), "");
  EXPECT_EQ(t, "c");
  EXPECT_EQ(ReadNextItem(t, U','), "c");
  EXPECT_EQ(t, "");
  // An exhausted text gives the same empty result as an empty item, so a loop must test the
  // remaining text and not the item.
  EXPECT_EQ(ReadNextItem(t, U','), "");

  EXPECT_EQ(GetFirstItem("x|y", U'|'), "x");
  EXPECT_EQ(GetFirstItem("xy", U'|'), "xy");
  EXPECT_EQ(GetFirstItem("", U'|'), "");
  EXPECT_EQ(GetFirstItemTrimmed(" \t x \r|y", U'|'), "x");
}

TEST(StringUtilsItems, ReadNextIntFallsBackToDefault) {
  std::string t = "12;x;";
  EXPECT_EQ(ReadNextInt(t, U';', -1), 12);
  EXPECT_EQ(t, "x;");
  // An item that is no number is consumed all the same. The caller gets the default and the next
  // call goes on behind it.
  EXPECT_EQ(ReadNextInt(t, U';', -1), -1);
  EXPECT_EQ(t, "");
  EXPECT_EQ(ReadNextInt(t, U';', -1), -1);

  std::string u = "  -5, 9223372036854775807,9223372036854775808,+7";
  EXPECT_EQ(ReadNextInt(u, U',', 0), -5);
  // This is the largest int64_t. The item after it is larger by one and falls back to the default.
  EXPECT_EQ(ReadNextInt(u, U',', 0), INT64_MAX);
  EXPECT_EQ(ReadNextInt(u, U',', 0), 0);  // overflow is not a number
  EXPECT_EQ(ReadNextInt(u, U',', 0), 7);

  EXPECT_EQ(GetFirstInt(" 42 ;7", U';', 0), 42);
  EXPECT_EQ(GetFirstInt("+-4;7", U';', 3), 3);
  // The whole item has to be a number: "4x2" gives the default 3, not the leading 4.
  EXPECT_EQ(GetFirstInt("4x2;7", U';', 3), 3);
  EXPECT_EQ(GetFirstInt("", U';', 3), 3);
}

// Leading blanks are skipped. Quotes hide separators, a doubled quote stands for one, and a
// missing closing quote makes the item run to the end. Blanks between a closing quote and the
// separator are dropped, but an unquoted item keeps its trailing ones: "abc ,d" gives "abc ". Text
// right after a closing quote joins the item, so "a"b is ab here, where CommaTextToList makes two
// items of it.
TEST(StringUtilsItems, ReadNextQuotedItem) {
  struct Case {
    const char* text;
    const char* item;
    const char* rest;
  } cases[] = {
      {"\"a,b\" ,c", "a,b", "c"},
      {"\"\",x", "", "x"},
      {"abc ,d", "abc ", "d"},
      {"  \t abc", "abc", ""},
      {"\"say \"\"hi\"\"\",next", "say \"hi\"", "next"},
      {"\"a\"b,c", "ab", "c"},
      {"\"unterminated, still", "unterminated, still", ""},
      {"\"ä,ö\",ü", "ä,ö", "ü"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh copy, because the call cuts the item off the text it is given.
    std::string t = c.text;
    EXPECT_EQ(ReadNextQuotedItem(t, U',', U'"'), c.item) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
  }
  // Blank as separator, as command lines use it.
  std::string line = "/hide \"/ini:/home/u/my settings.ini\" task.buj";
  EXPECT_EQ(ReadNextQuotedItem(line, U' ', U'"'), "/hide");
  // The blanks inside the quotes belong to the item although the blank is the separator.
  EXPECT_EQ(ReadNextQuotedItem(line, U' ', U'"'), "/ini:/home/u/my settings.ini");
  EXPECT_EQ(ReadNextQuotedItem(line, U' ', U'"'), "task.buj");
  EXPECT_EQ(line, "");
}

TEST(StringUtilsItems, Quoting) {
  // An empty character list means quote any text, except that an empty text stays empty.
  EXPECT_EQ(QuoteIfNeeded("abc", ""), "\"abc\"");
  EXPECT_EQ(QuoteIfNeeded("", ""), "");
  EXPECT_EQ(QuoteIfNeeded("a;b", ";,"), "\"a;b\"");
  EXPECT_EQ(QuoteIfNeeded("ab", ";,"), "ab");
  EXPECT_EQ(QuoteIfNeeded("say \"x\";", ";"), "\"say \"\"x\"\";\"");
  EXPECT_EQ(QuoteIfBlank("/home/u/My Files"), "\"/home/u/My Files\"");
  EXPECT_EQ(QuoteIfBlank("/home/u/files"), "/home/u/files");

  // What QuoteIfNeeded writes, ReadNextQuotedItem reads back.
  for (const char* t : {"plain", "with blank", "q\"uote", "\"\"", "a,b"}) {
    // The quote is in the list on purpose: the text "" left bare would be read back as an empty
    // quoted item.
    std::string line = QuoteIfNeeded(t, " ,\"") + ",tail";
    EXPECT_EQ(ReadNextQuotedItem(line, U',', U'"'), t);
    EXPECT_EQ(line, "tail");
  }
}

TEST(StringUtilsItems, ItemsToLinesCountsLines) {
  struct Case {
    const char* text;
    const char* lines;
    int count;
  } cases[] = {
      {"a,b,c", "a\r\nb\r\nc", 3},
      {"\"x,y\",z", "x,y\r\nz", 2},
      {",a", "a", 1},
      {"a,,b", "a\r\n\r\nb", 3},
      {"a,b,", "a\r\nb", 2},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the count is written even when it is 0, as for the empty text.
    int count = -1;
    // An empty item between others makes an empty line, so "a,,b" counts 3. One at the start or
    // the end makes none: ",a" counts 1 and "a,b," counts 2.
    EXPECT_EQ(CsvToLinesCount(c.text, count), c.lines) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(CsvToLines(c.text), c.lines);
  }
  int count = 0;
  EXPECT_EQ(ItemsToLines("a;'b;c'", U';', U'\'', count), "a\r\nb;c");
  EXPECT_EQ(count, 2);
}

TEST(StringUtilsItems, SortCommaTextSortsAndDropsDuplicates) {
  // Order and equality both ignore case, and the spelling that came first survives: GZ over gz,
  // zip over Zip.
  EXPECT_EQ(SortCommaText("zip,7z,GZ,doc,gz,Zip"), "7z,doc,GZ,zip");
  EXPECT_EQ(SortCommaText(" pdf , jpg,,"), "jpg,pdf");
  // Items are unquoted for sorting and quoted again where needed, so a comma inside an item does
  // not split it.
  EXPECT_EQ(SortCommaText("\"b,c\",a"), "a,\"b,c\"");
  EXPECT_EQ(SortCommaText(""), "");
}

// --- Environment variables -------------------------------------------------------

class StringUtilsEnv : public ::testing::Test {
protected:
  // The variables are set for the whole process. The 1 overwrites a value inherited from outside,
  // and ZVT_UNSET is removed in case the caller's environment has it. ZVT_TRICK holds text that
  // looks like a reference itself.
  void SetUp() override {
    setenv("ZVT_HOME", "/home/zv", 1);
    setenv("ZVT_EMPTY", "", 1);
    setenv("ZVT_TRICK", "%ZVT_HOME%", 1);
    unsetenv("ZVT_UNSET");
  }
  void TearDown() override {
    for (const char* n : {"ZVT_HOME", "ZVT_EMPTY", "ZVT_TRICK"}) unsetenv(n);
  }
};

TEST_F(StringUtilsEnv, NextDelimitedTokenWalksPairs) {
  size_t pos = 1;
  // The token includes both delimiters, and the position moves to the byte after the closing one.
  // The signs stand at 2, 4, 6 and 8, so it goes from 1 to 5 and then to 9.
  EXPECT_EQ(NextDelimitedToken("a%b%c%d%", U'%', pos), "%b%");
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(NextDelimitedToken("a%b%c%d%", U'%', pos), "%d%");
  EXPECT_EQ(pos, 9u);
  EXPECT_EQ(NextDelimitedToken("a%b%c%d%", U'%', pos), "");
  EXPECT_EQ(pos, 9u);
  pos = 1;
  EXPECT_EQ(NextDelimitedToken("only % one", U'%', pos), "");
  // Without a pair the position stays put, so a caller must stop on the empty token or it would
  // loop forever.
  EXPECT_EQ(pos, 1u);
}

// A reference is replaced only if its variable is set and not empty; otherwise it stays in the
// text, percent signs included.
TEST_F(StringUtilsEnv, ExpandEnvVars) {
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"%ZVT_HOME%/backup", "/home/zv/backup"},
      {"%ZVT_HOME%:%ZVT_HOME%", "/home/zv:/home/zv"},
      {"%ZVT_UNSET%/x", "%ZVT_UNSET%/x"},
      {"%ZVT_EMPTY%/x", "%ZVT_EMPTY%/x"},
      // Names are case-sensitive, as the shell has them.
      {"%zvt_home%", "%zvt_home%"},
      // Percent signs pair up in order: one loose sign takes the opening
      // sign of the reference after it, two loose ones pair with each other.
      {"100% of %ZVT_HOME%/", "100% of %ZVT_HOME%/"},
      {"50% to 60% of %ZVT_HOME%", "50% to 60% of /home/zv"},
      {"%% %ZVT_HOME%", "%% /home/zv"},
      // A value is not expanded again.
      {"%ZVT_TRICK%", "%ZVT_HOME%"},
      {"no refs", "no refs"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.text), c.expanded) << c.text;
}

TEST_F(StringUtilsEnv, ReplaceEnvToken) {
  // The token is passed with its percent signs, and each occurrence is replaced.
  EXPECT_EQ(ReplaceEnvToken("x %ZVT_HOME% y %ZVT_HOME%", "%ZVT_HOME%"), "x /home/zv y /home/zv");
  EXPECT_EQ(ReplaceEnvToken("x %ZVT_UNSET%", "%ZVT_UNSET%"), "x %ZVT_UNSET%");
  EXPECT_EQ(ReplaceEnvToken("x %%", "%%"), "x %%");
}

// --- Formatting and count texts --------------------------------------------------

TEST(StringUtilsFormat, FormatWithFallbackNeverRaises) {
  EXPECT_EQ(FormatWithFallback("%d files in %s", {3, "/tmp"}), "3 files in /tmp");
  // A wrong argument type or a missing argument does not throw. The result is the raw format
  // behind an error prefix, so the message still says something.
  EXPECT_EQ(FormatWithFallback("%d files", {"x"}), "Format error: %d files");
  EXPECT_EQ(FormatWithFallback("%s and %s", {"one"}), "Format error: %s and %s");
}

TEST(StringUtilsFormat, CountTexts) {
  // In the C locale there is no thousands separator.
  zvtest::ThreadLocale c("C");
  struct Case {
    // Text for a count of 0. If it is empty, the plural form is used and gives "0 files".
    const char* zero;
    int64_t count;
    bool group;
    const char* text;
  } cases[] = {
      {"No files", 0, true, "No files"},
      {"", 0, true, "0 files"},
      {"No files", 1, true, "1 file"},
      {"No files", 2, true, "2 files"},
      {"No files", 12345, true, "12345 files"},
  };
  for (const Case& c : cases) EXPECT_EQ(CountText(c.zero, "1 file", "%u files", c.count, c.group), c.text);

  EXPECT_EQ(CountTextStr("", "one file in %s", "%u files in %s", 1, "/a", false), "one file in /a");
  // The singular form takes just the string, the plural form takes the number first and then the
  // string.
  EXPECT_EQ(CountTextStr("", "one file in %s", "%u files in %s", 7, "/a", false), "7 files in /a");
  EXPECT_EQ(CountTextStr("none", "one", "%u in %s", 0, "/a", false), "none");
  EXPECT_EQ(NumberWithNoun("file", "files", 1, true), "1 file");
  EXPECT_EQ(NumberWithNoun("file", "files", 0, true), "0 files");
}

TEST(StringUtilsFormat, CountTextsGroupWithTheLocaleSeparator) {
  zvtest::ThreadLocale de("de_DE.UTF-8");
  ZV_NEED_LOCALE(de);
  // Asserted first, because the expected texts below are written with this separator.
  ASSERT_EQ(LocaleThousandSeparator(), U'.');
  EXPECT_EQ(CountText("No files", "1 file", "%u files", 12345, true), "12.345 files");
  EXPECT_EQ(CountText("No files", "1 file", "%u files", 12345, false), "12345 files");
  // Up to 9999 counts stay ungrouped.
  EXPECT_EQ(CountText("No files", "1 file", "%u files", 9999, true), "9999 files");
  // "%%" is a literal percent sign, so the "u" after it is plain text and must not be replaced by
  // a second number.
  EXPECT_EQ(CountText("", "", "%u%%u done", 1234567, true), "1.234.567%u done");
  EXPECT_EQ(CountTextStr("", "", "%u files in %s", 1234567, "/a", true), "1.234.567 files in /a");
  EXPECT_EQ(NumberWithNoun("file", "files", 1234567, true), "1.234.567 files");
  EXPECT_EQ(NumberWithNoun("file", "files", 1234567, false), "1234567 files");
}

// --- Keywords and options --------------------------------------------------------

TEST(StringUtilsKeywords, MatchesKeywordAndOption) {
  // A text matches if it is a non-empty beginning of the keyword in any case. "F" stands for
  // "force", while the longer "forcex" does not match.
  struct Case {
    const char* text;
    const char* keyword;
    bool match;
  } cases[] = {
      {"force", "force", true}, {"F", "force", true},     {"FoR", "force", true},
      {"forcex", "force", false}, {"x", "force", false},  {"", "force", false},
      {"Ä", "äpfel", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesKeyword(c.text, c.keyword), c.match) << c.text;

  struct OptionCase {
    const char* arg;
    const char* keyword;
    bool match;
    // What is left of the argument. A match removes the name and the first colon, so "ini:/a:b"
    // leaves "/a:b"; without a match the argument is unchanged. A name without a colon is no
    // match.
    const char* rest;
  } options[] = {
      {"lang:de", "language", true, "de"},
      {"LANG:de", "language", true, "de"},
      {"langx:de", "language", false, "langx:de"},
      {"language:de", "lang", false, "language:de"},
      {"lang", "lang", false, "lang"},
      {"ini:/a:b", "ini", true, "/a:b"},
      {"lang:", "lang", true, ""},
      {":de", "lang", false, ":de"},
  };
  for (const OptionCase& c : options) {
    std::string arg = c.arg;
    EXPECT_EQ(MatchOption(arg, c.keyword), c.match) << c.arg;
    EXPECT_EQ(arg, c.rest) << c.arg;
  }
}

// --- Sorting ---------------------------------------------------------------------

struct TRec {
  // The sort key, the sole field the compare functions look at.
  int32_t key;
  // Tells records with equal keys apart. The sort is given just an address, a count and a record
  // size, so a record has to be plain data that can be moved as bytes.
  char tag[12];
};

TEST(StringUtilsSort, QuickSortRecordsSortsInPlace) {
  // A fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 0 and 1 are the sizes with nothing to sort; for 0 the data pointer may be null.
  for (size_t n : {0u, 1u, 2u, 3u, 17u, 500u}) {
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<TRec> recs(n);
      for (size_t i = 0; i < n; ++i) {
        int key = 0;
        switch (shape) {
          case 0: key = static_cast<int>(rng() % 1000); break;
          case 1: key = static_cast<int>(i); break;        // already sorted
          case 2: key = static_cast<int>(n - i); break;    // reversed
          case 3: key = static_cast<int>(rng() % 3); break;  // many equal keys
        }
        recs[i].key = key;
        std::snprintf(recs[i].tag, sizeof recs[i].tag, "r%zu", i);
      }
      // Copied before the sort, as the reference for which records must still exist afterwards.
      std::vector<TRec> expected = recs;
      QuickSortRecords(recs.data(), recs.size(), sizeof(TRec), [](const void* a, const void* b) {
        return static_cast<const TRec*>(a)->key < static_cast<const TRec*>(b)->key;
      });
      ASSERT_TRUE(std::is_sorted(recs.begin(), recs.end(),
                                 [](const TRec& a, const TRec& b) { return a.key < b.key; }))
          << n << " shape " << shape;
      // Whole records move: the same records are all still there.
      auto byTag = [](const TRec& a, const TRec& b) { return std::strcmp(a.tag, b.tag) < 0; };
      std::sort(expected.begin(), expected.end(), byTag);
      std::vector<TRec> got = recs;
      // The order among equal keys is not promised, so both copies are put in tag order before
      // comparing. The tags are unique within a run, which makes each pair line up.
      std::sort(got.begin(), got.end(), byTag);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_STREQ(got[i].tag, expected[i].tag);
      }
    }
  }
}

TEST(StringUtilsSort, QuickSortRecordsSurvivesANonStrictCompare) {
  // "<=" answers true for equal records; the sort must still end and keep
  // every record.
  std::vector<TRec> recs(64);
  for (size_t i = 0; i < recs.size(); ++i) {
    // Keys alternate between 0 and 1, so half of all comparisons in a mixed range meet an equal
    // key.
    recs[i].key = static_cast<int>(i % 2);
    std::snprintf(recs[i].tag, sizeof recs[i].tag, "r%u", static_cast<unsigned>(i % 100));
  }
  QuickSortRecords(recs.data(), recs.size(), sizeof(TRec), [](const void* a, const void* b) {
    return static_cast<const TRec*>(a)->key <= static_cast<const TRec*>(b)->key;
  });
  // 64 alternating keys hold 32 ones. A record overwritten by one with the other key would change
  // that number; the order is not checked.
  EXPECT_EQ(std::count_if(recs.begin(), recs.end(), [](const TRec& r) { return r.key == 1; }), 32);
}

}  // namespace
