/*
 * Rates a password by counting what it is made of and turning the counts into a percentage, and
 * judges what was typed into a password dialog. GetPasswordStrength runs two steps in order:
 * AnalysePassword fills a TPasswordAnalysis, and PasswordStrengthPercent works from nothing else,
 * so a new criterion needs a counter in the first and a weight in the second. CheckPasswordEntry
 * takes no account of the rating; its verdict is turned into a message by PasswordEntryCheckText.
 * No state is kept between calls.
 */
#include "core/PasswordStrength.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string_view>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

// The order must stay that of the ClassCount and ClassConsec tables in AnalysePassword, which
// these values index; ccCount gives their size.
enum TCharClass { ccUpper, ccLower, ccDigit, ccSymbol, ccCount };

TCharClass ClassOf(char32_t C) {
  if (C >= U'A' && C <= U'Z') return ccUpper;
  if (C >= U'a' && C <= U'z') return ccLower;
  if (C >= U'0' && C <= U'9') return ccDigit;
  return ccSymbol;
}

char32_t AsciiLower(char32_t C) { return C >= U'A' && C <= U'Z' ? C + (U'a' - U'A') : C; }

// How many runs of three neighbours of Row (forwards or backwards) occur in
// Text; each run counts once.
int CountSequences(const std::u32string& Text, std::u32string_view Row) {
  int Found = 0;
  // Adding to i instead of subtracting from the size keeps a Row shorter than three from wrapping
  // round.
  for (size_t i = 0; i + 3 <= Row.size(); ++i) {
    std::u32string Run(Row.substr(i, 3));
    std::u32string Reverse(Run.rbegin(), Run.rend());
    // One hit covers both directions: "abcba" holds "abc" and "cba" but adds 1, while "abcd" adds
    // 2, for "abc" and "bcd".
    if (Text.find(Run) != std::u32string::npos || Text.find(Reverse) != std::u32string::npos) ++Found;
  }
  return Found;
}

}  // namespace

void AnalysePassword(const std::string& Pwd, TPasswordAnalysis& Analysis) {
  std::u32string Chars = Utf8ToCodePoints(Pwd);
  std::erase(Chars, U' ');
  Analysis = TPasswordAnalysis{};
  TPasswordAnalysis& A = Analysis;
  const int32_t Length = static_cast<int32_t>(Chars.size());
  A.Length = Length;

  int32_t* const ClassCount[ccCount] = {&A.Upper, &A.Lower, &A.Digits, &A.Symbols};
  int32_t* const ClassConsec[ccCount] = {&A.ConsecUpper, &A.ConsecLower, &A.ConsecDigit, &A.ConsecSymbol};
  // Positions count from 1, so that 0 can mean the class has not occurred yet.
  int32_t PrevPos[ccCount] = {0, 0, 0, 0};
  for (int32_t i = 1; i <= Length; ++i) {
    const char32_t C = Chars[i - 1];
    const TCharClass Class = ClassOf(C);
    if ((Class == ccDigit || Class == ccSymbol) && i > 1 && i < Length) ++A.Middle;
    if (PrevPos[Class] > 0 && PrevPos[Class] == i - 1) {
      ++*ClassConsec[Class];
      ++A.ConsecAny;
    }
    PrevPos[Class] = i;
    ++*ClassCount[Class];

    // Every further occurrence weighs more the closer it stands.
    bool Repeated = false;
    for (int32_t j = 1; j <= Length; ++j) {
      if (j == i || Chars[j - 1] != C) continue;
      Repeated = true;
      A.RepeatPenalty += static_cast<long double>(Length) / std::abs(j - i);
    }
    if (Repeated) {
      ++A.RepeatedChars;
      A.UniqueChars = Length - A.RepeatedChars;
      // The running total is divided and rounded up at each repeated character, not once at the
      // end. For "aab" the first "a" adds 3/1 and leaves ceil(3/2) = 2; the second adds 3 again
      // and leaves ceil(5/1) = 5. With no unique character left, as at the end of "aa", the
      // division is skipped.
      A.RepeatPenalty = A.UniqueChars != 0 ? std::ceil(A.RepeatPenalty / A.UniqueChars) : std::ceil(A.RepeatPenalty);
    }
  }

  std::u32string Lower = Chars;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(), AsciiLower);
  A.SeqLetters = CountSequences(Lower, U"abcdefghijklmnopqrstuvwxyz");
  A.SeqDigits = CountSequences(Lower, U"0123456789");
  A.SeqSymbols = CountSequences(Lower, U"!@#$%^&+-/*=?()[]{}~");
  A.SeqAny = A.SeqLetters + A.SeqDigits + A.SeqSymbols;

  const int32_t Letters = A.Upper + A.Lower;
  if (Letters > 0 && A.Symbols == 0 && A.Digits == 0) A.LettersOnly = Length;
  if (A.Digits > 0 && Letters == 0 && A.Symbols == 0) A.DigitsOnly = Length;
  A.Requirements = (Length >= 8) + (A.Upper > 0) + (A.Lower > 0) + (A.Digits > 0) + (A.Symbols > 0);
}

int PasswordStrengthPercent(const TPasswordAnalysis& A) {
  // For "abc": 12 for the length, less 3 for letters only, 4 for two pairs and 3 for one sequence,
  // leaves 2, which becomes 1 percent.
  int64_t Score = 4LL * A.Length;
  if (A.Upper > 0 && A.Upper < A.Length) Score += 2LL * (A.Length - A.Upper);
  if (A.Lower > 0 && A.Lower < A.Length) Score += 2LL * (A.Length - A.Lower);
  if (A.Digits > 0 && A.Digits < A.Length) Score += 4LL * A.Digits;
  Score += 6LL * A.Symbols;
  if (A.DigitsOnly == 0) Score += 2LL * A.Middle;
  if (A.Requirements > 3) Score += 2LL * A.Requirements;
  Score -= A.LettersOnly + A.DigitsOnly + static_cast<int64_t>(std::trunc(A.RepeatPenalty));
  Score -= 2LL * (A.ConsecUpper + A.ConsecLower + A.ConsecDigit);
  Score -= 3LL * (A.SeqLetters + A.SeqDigits + A.SeqSymbols);
  Score = std::clamp<int64_t>(Score, 0, 500);
  // The curve flattens towards the top: a score of 500 gives 99.3. Dividing by 0.993 puts a score
  // of 0 just below zero, hence the test that follows.
  const double Percent = 100.0 * (1.0 - std::exp(-static_cast<double>(Score) / 100.0) / 0.993);
  if (Percent < 0) return 0;
  // Ties to even, the default rounding mode.
  return static_cast<int>(std::nearbyint(Percent));
}

int GetPasswordStrength(const std::string& Pwd) {
  TPasswordAnalysis Analysis;
  AnalysePassword(Pwd, Analysis);
  return PasswordStrengthPercent(Analysis);
}

TPwdEntryCheck CheckPasswordEntry(TPwdEntryKind Kind, const std::string& Pwd, const std::string& Repeated,
                                  int MinLen) {
  const int64_t Length = static_cast<int64_t>(Utf8Length(Pwd));
  // With MinLen 8 and both fields empty, NewPassword and Encryption give Ok, but Account gives
  // TooShort.
  const bool LongEnough = Kind == TPwdEntryKind::Account ? MinLen == 0 || Length >= MinLen
                                                         : Length >= MinLen || Pwd.empty();
  if (Pwd == Repeated && LongEnough) return TPwdEntryCheck::Ok;
  return Length < MinLen ? TPwdEntryCheck::TooShort : TPwdEntryCheck::Mismatch;
}

std::string PasswordEntryCheckText(TPwdEntryCheck Check, int MinLen) {
  switch (Check) {
    case TPwdEntryCheck::Ok:
      return std::string();
    case TPwdEntryCheck::TooShort:
      return SafeFormat(_("Minimum length of password is %u characters"), {MinLen});
    case TPwdEntryCheck::Mismatch:
      return _("Passwords do not match!");
  }
  return std::string();
}
