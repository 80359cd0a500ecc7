#pragma once
// Plain, stateless functions on texts used throughout the suite.
//
// Texts are UTF-8. Positions are 1-based byte positions (separators and
// delimiters are ASCII, so they never split a character); a "character"
// argument is a Unicode code point and character sets are given as UTF-8
// texts whose code points are the members. Case-insensitive operations map
// the decoded code points with Unicode's simple case mappings, whatever
// locale the process runs in. Bytes that are not valid UTF-8 (a file name
// from an old medium) pass through every function unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ErrorTexts.h"

enum TTextChange { tcNone, tcLower, tcUpper };

// --- UTF-8 and case ------------------------------------------------------------
// An invalid byte b decodes to U+DC00 + b and encodes back to b, so decoding
// and encoding again gives the original bytes.
std::u32string Utf8ToCodePoints(std::string_view Text);
std::string CodePointsToUtf8(std::u32string_view Chars);
std::string CodePointToUtf8(char32_t Ch);
// Number of code points (for padding and alignment).
size_t Utf8Length(std::string_view Text);

char32_t UpperCaseChar(char32_t Ch);
char32_t LowerCaseChar(char32_t Ch);
std::string AnsiUpperCase(std::string_view Text);
std::string AnsiLowerCase(std::string_view Text);
// Equal when both texts are equal after case mapping.
bool SameText(std::string_view A, std::string_view B);
// Case-insensitive order: < 0, 0, > 0. Texts that differ only in case are
// equal; otherwise the user's collation decides.
int CompareText(std::string_view A, std::string_view B);

// The user's separators: those of the locale the calling thread chose with
// uselocale, else those the environment names (LC_ALL, LC_NUMERIC, LANG),
// whether or not the program called setlocale. The thousands separator is 0
// when the locale groups no digits.
char32_t LocaleDecimalSeparator();
char32_t LocaleThousandSeparator();

// --- Search, test and count ----------------------------------------------------
// Position of Sub in Text, ignoring case; 0 when absent or when Sub is empty.
size_t PosText(std::string_view Sub, std::string_view Text);
// The same, the search starting at byte position Offset (1-based).
size_t PosTextEx(std::string_view Sub, std::string_view Text, size_t Offset);
// True when Text holds, ignoring case, one of the code points of Chars.
bool ContainsAnyChar(std::string_view Text, std::string_view Chars);
// Occurrences of Sub, counting overlaps; one at the very first position is
// not counted (the count of "/" in "/a/b" is the number of inner separators).
int CountSubStr(std::string_view Sub, std::string_view Text);
// Text from the first Ch on, Ch included; empty when Ch does not occur.
std::string CopyFromChar(std::string_view Text, char32_t Ch);
bool IsDigitChar(char32_t Ch);
// Position of the first non-digit at or after Start; 0 when digits run to
// the end.
size_t SkipDigits(std::string_view Text, size_t Start);
inline bool IsEmptyStr(std::string_view Text) { return Text.empty(); }
inline bool IsNonEmptyStr(std::string_view Text) { return !Text.empty(); }

// --- Case, padding, stripping and replacing ------------------------------------
std::string ChangeTextCase(std::string_view Text, TTextChange Change);
// Only "a" to "z" are raised: a name starting with another letter stays.
std::string UpperFirstChar(std::string_view Text);
std::string Spaces(int N);
// Blanks appended up to Len characters (code points).
std::string PadRight(std::string_view Text, int Len);
std::string RepeatChar(char32_t Ch, int Count);
std::string RemoveBlanks(std::string_view Text);
std::string RemoveControlChars(std::string_view Text);
// CR becomes Ch; every other control character (LF among them) is dropped.
std::string ReplaceLineBreaks(std::string_view Text, char32_t Ch);
// Text as it may enter a log line or a mail: one line of valid UTF-8 that
// still tells every byte it came from. LF, CR and tab become "\n", "\r" and
// "\t", other control bytes and DEL "\x" and two lower-case hexadecimal
// digits, the C1 controls and the Unicode line and paragraph separators
// "\u" and four digits, bytes that are not valid UTF-8 "\x" and their two
// digits, and a backslash "\\", so the original can be told back exactly.
std::string EscapeLogText(std::string_view Text);
std::string ReplaceChar(std::string_view Text, char32_t Old, char32_t New);
// Text without leading and trailing blanks and control characters.
std::string Trim(std::string_view Text);
// Position (0-based) of Sub in Text at or after From, ASCII letters compared
// without case (placeholders and switch words are ASCII); npos when absent.
size_t FindAsciiNoCase(std::string_view Text, std::string_view Sub, size_t From = 0);
// Every occurrence of Sub replaced by Value, left to right; a value is never
// searched again, so a value that holds Sub cannot loop. IgnoreCase compares
// ASCII letters without case.
std::string ReplaceAllText(std::string_view Text, std::string_view Sub, std::string_view Value,
                           bool IgnoreCase = false);
std::string RemoveChar(std::string_view Text, char32_t Ch);
std::string RemoveChars(std::string_view Text, std::string_view Chars);
std::string RemoveLeadingChar(std::string_view Text, char32_t Ch);
std::string RemoveTrailingChar(std::string_view Text, char32_t Ch);
// GroupChar between groups of three digits on both sides of the locale's
// decimal separator; only digits before a following unit are grouped.
// GroupChar 0 leaves the trimmed text as it is.
std::string GroupDigits(std::string_view Text, char32_t GroupChar);
// Every code point of Chars, and then every "%" as well, becomes "%" and
// four upper-case hexadecimal digits (";" is "%003B"); characters beyond
// U+FFFF take two such codes (their UTF-16 halves). Empty Chars: unchanged.
std::string PercentEncodeChars(std::string_view Text, std::string_view Chars);
// Reverses PercentEncodeChars with the same Chars: only the codes of "%" and
// of Chars are decoded, so any other "%" sequence of the text stays.
std::string PercentDecodeChars(std::string_view Text, std::string_view Chars);

// --- Items of separated lists ----------------------------------------------------
// Functions taking Text by reference consume what they read from its front.
std::string ReadNextItem(std::string& Text, char32_t Sep);
std::string GetFirstItem(std::string_view Text, char32_t Sep);
std::string GetFirstItemTrimmed(std::string_view Text, char32_t Sep);
int64_t ReadNextInt(std::string& Text, char32_t Sep, int64_t Default);
int64_t GetFirstInt(std::string_view Text, char32_t Sep, int64_t Default);
// An item, possibly enclosed in Quote (doubled Quote inside stands for one),
// up to the next Sep outside quotes; leading blanks are skipped.
std::string ReadNextQuotedItem(std::string& Text, char32_t Sep, char32_t Quote);
// Text in double quotes (inner quotes doubled) when it holds one of Chars;
// empty Chars: always quoted. An empty Text stays empty.
std::string QuoteIfNeeded(std::string_view Text, std::string_view Chars);
std::string QuoteIfBlank(std::string_view Text);
// The items joined by CR LF; leading empty items are dropped, so Count is
// the number of lines of the result.
std::string ItemsToLines(std::string_view Text, char32_t Sep, char32_t Quote, int& Count);
std::string CsvToLinesCount(std::string_view Text, int& Count);
std::string CsvToLines(std::string_view Text);
// Items sorted (CompareText), duplicates ignoring case dropped.
std::string SortCommaText(std::string_view Text);

// --- Environment variables -------------------------------------------------------
// The next text at or after Pos that begins and ends with Delim; Pos then
// points behind it. Empty, Pos unchanged, when no pair follows.
std::string NextDelimitedToken(std::string_view Text, char32_t Delim, size_t& Pos);
// Token is "%NAME%"; when NAME is set to a non-empty value, every Token in
// Text is replaced by it. Variable names are case-sensitive, as on Linux.
std::string ReplaceEnvToken(std::string_view Text, std::string_view Token);
// Every "%NAME%" of a set, non-empty variable expanded; others stay.
std::string ExpandEnvVars(std::string_view Text);

// --- Formatting and count texts --------------------------------------------------
// The formatted text, or the translated "Format error: " and Pattern.
std::string FormatWithFallback(std::string_view Pattern, const TFormatArgs& Args);
// One for 1; Zero for 0 when Zero is not empty; else Many with "%u" filled
// by Count (grouped by the locale's thousands separator above 9999 when
// Group is set).
std::string CountText(std::string_view Zero, std::string_view One, std::string_view Many,
                      int64_t Count, bool Group);
// As CountText; One is formatted with S, Many with Count and S.
std::string CountTextStr(std::string_view Zero, std::string_view One, std::string_view Many,
                         int64_t Count, std::string_view S, bool Group);
std::string NumberWithNoun(std::string_view Singular, std::string_view Plural, int64_t Count,
                           bool Group);

// --- Keywords and options --------------------------------------------------------
// Text is Keyword (given in lower case) or an abbreviation of it, in any
// case. An empty Text matches nothing.
bool MatchesKeyword(std::string_view Text, std::string_view Keyword);
// For "name:value" whose name matches Keyword: Arg becomes the value, true.
bool MatchOption(std::string& Arg, std::string_view Keyword);

// --- Sorting ---------------------------------------------------------------------
// True when record A must come before record B.
using TRecordCompare = std::function<bool(const void* A, const void* B)>;
// Sorts Count records of RecSize bytes lying one after another at Data.
void QuickSortRecords(void* Data, size_t Count, size_t RecSize, const TRecordCompare& Compare);
