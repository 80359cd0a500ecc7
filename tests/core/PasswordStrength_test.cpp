/*
 * Pins down the password rating and the check of password entries. AnalysePassword fills a
 * TPasswordAnalysis with counts and penalties, tested by itself first; GetPasswordStrength is then
 * tested on whole passwords, where the sums beside the rows show how bonuses and deductions lead
 * to the percentage. CheckPasswordEntry does not depend on the rating: it weighs kind, length and
 * equality, and PasswordEntryCheckText words its result. Passwords are UTF-8 and are measured in
 * characters.
 */
#include "core/PasswordStrength.h"

#include <gtest/gtest.h>

#include "core/StringUtils.h"

namespace {

TEST(PasswordStrength, AnalysisCountsClassesRunsRepeatsAndSequences) {
  // One object serves three calls, so each call has to start its counts anew: Lower is 3 after
  // "aaa" and 5 after the next password, not 8.
  TPasswordAnalysis A;
  AnalysePassword("aaa", A);
  EXPECT_EQ(A.Length, 3);
  EXPECT_EQ(A.Lower, 3);
  EXPECT_EQ(A.LettersOnly, 3);
  EXPECT_EQ(A.ConsecLower, 2);
  EXPECT_EQ(A.ConsecAny, 2);
  EXPECT_EQ(A.RepeatedChars, 3);
  EXPECT_EQ(A.UniqueChars, 0);
  // 4.5 / 2 -> 3, then (3 + 6) / 1 -> 9, then 9 + 4.5 -> 14 (no unique character left).
  EXPECT_EQ(A.RepeatPenalty, 14);
  EXPECT_EQ(A.SeqAny, 0);

  // Blanks are dropped before anything is counted.
  AnalysePassword("P@ss w0rd", A);
  EXPECT_EQ(A.Length, 8);
  EXPECT_EQ(A.Upper, 1);
  EXPECT_EQ(A.Lower, 5);
  EXPECT_EQ(A.Digits, 1);
  EXPECT_EQ(A.Symbols, 1);
  // Digits and symbols count here unless they stand first or last: "@" and "0" in "P@ssw0rd". The
  // runs below are neighbouring pairs of one class: "ss", "sw" and "rd" make 3.
  EXPECT_EQ(A.Middle, 2);
  EXPECT_EQ(A.ConsecLower, 3);
  EXPECT_EQ(A.RepeatedChars, 2);
  EXPECT_EQ(A.UniqueChars, 6);
  EXPECT_EQ(A.RepeatPenalty, 2);
  EXPECT_EQ(A.Requirements, 5);

  // Letters outside A-Z are symbols.
  AnalysePassword("\xc3\xa4\xc3\x9f", A);
  EXPECT_EQ(A.Length, 2);
  EXPECT_EQ(A.Symbols, 2);
  EXPECT_EQ(A.ConsecSymbol, 1);
}

// A sequence is three neighbours in order, and each further character adds one, so "abcd" gives 2.
// The order does not wrap: "xyzab" counts only "xyz", and "7890" only "789". The same three found
// again in "abcabc" count once.
TEST(PasswordStrength, SequencesCountForwardsBackwardsAndInEitherCase) {
  struct Case {
    const char* Pwd;
    int Letters, Digits, Symbols;
  } Cases[] = {
      {"abc", 1, 0, 0},   {"cba", 1, 0, 0},     {"ABC", 1, 0, 0},  {"xyzab", 1, 0, 0},
      {"abcd", 2, 0, 0},  {"abcabc", 1, 0, 0},  {"321", 0, 1, 0},  {"7890", 0, 1, 0},
      {"!@#", 0, 0, 1},   {"}]~", 0, 0, 0},     {"~}{", 0, 0, 1},  {"acegi", 0, 0, 0},
  };
  for (const Case& C : Cases) {
    TPasswordAnalysis A;
    AnalysePassword(C.Pwd, A);
    EXPECT_EQ(A.SeqLetters, C.Letters) << C.Pwd;
    EXPECT_EQ(A.SeqDigits, C.Digits) << C.Pwd;
    EXPECT_EQ(A.SeqSymbols, C.Symbols) << C.Pwd;
    EXPECT_EQ(A.SeqAny, C.Letters + C.Digits + C.Symbols) << C.Pwd;
  }
}

TEST(PasswordStrength, PercentFollowsTheScore) {
  // 64 different characters, U+00C0 to U+00FF. The table holds std::string because this row is
  // built at run time and needs an owner.
  std::u32string Distinct;
  for (char32_t C = 0xC0; C < 0x100; ++C) Distinct += C;
  struct Case {
    std::string Pwd;
    int Percent;
  } Cases[] = {
      {"", 0},
      {"     ", 0},
      {"aaa", 0},  // 12 - 3 letters only - 14 repeats - 4 runs
      {"abc", 1},  // 12 - 3 - 4 runs - 3 sequence = 2
      {"cba", 1},
      {"ABC", 1},
      // 76 with the bonus of all five requirements (2 x 5), - 2 repeats - 6 runs.
      {"P@ss w0rd", 49},
      // Digits only: no middle bonus, and the length is taken off: 32 - 8 - 14.
      {"19283746", 9},
      {"12345678", 0},
      // Far beyond 500 points, clamped there.
      {CodePointsToUtf8(Distinct), 99},
  };
  for (const Case& C : Cases) EXPECT_EQ(GetPasswordStrength(C.Pwd), C.Percent) << C.Pwd;
}

// An empty entry passes for NewPassword and Encryption whatever the minimum, but for Account only
// when the minimum is 0. Otherwise length is checked before equality, and equality respects case.
TEST(PasswordStrength, DialogsAcceptOnlyMatchingEntriesOfTheMinimumLength) {
  using K = TPwdEntryKind;
  using R = TPwdEntryCheck;
  struct Case {
    K Kind;
    const char* Pwd;
    const char* Repeated;
    int MinLen;
    R Result;
  } Cases[] = {
      {K::NewPassword, "long enough", "long enough", 8, R::Ok},
      {K::NewPassword, "", "", 8, R::Ok},
      {K::Encryption, "", "", 8, R::Ok},
      {K::Account, "", "", 8, R::TooShort},
      {K::Account, "", "", 0, R::Ok},
      {K::Account, "short", "short", 0, R::Ok},
      {K::NewPassword, "short", "short", 8, R::TooShort},
      {K::Encryption, "short", "shore", 8, R::TooShort},  // the length is told first
      {K::Encryption, "long enough", "long Enough", 8, R::Mismatch},
      {K::Account, "long enough", "", 8, R::Mismatch},
      // Characters, not bytes: four umlauts are four characters.
      {K::NewPassword, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 5, R::TooShort},
      {K::NewPassword, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 4, R::Ok},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(CheckPasswordEntry(C.Kind, C.Pwd, C.Repeated, C.MinLen), C.Result)
        << static_cast<int>(C.Kind) << " '" << C.Pwd << "' '" << C.Repeated << "' " << C.MinLen;
  }
  EXPECT_EQ(PasswordEntryCheckText(R::TooShort, 8), "Minimum length of password is 8 characters");
  EXPECT_EQ(PasswordEntryCheckText(R::Mismatch, 8), "Passwords do not match!");
  EXPECT_EQ(PasswordEntryCheckText(R::Ok, 8), "");
}

}  // namespace
