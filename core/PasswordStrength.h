#pragma once
// How strong a password is that the user types for a new password: a score
// from its composition (length, character classes, requirements met,
// repetitions, runs and sequences), turned into a percentage 0 .. 99 for the
// quality meter; and the checks of the password dialogs when they close.
#include <cstdint>
#include <string>

// What AnalysePassword counts. Blanks are not part of the password here.
struct TPasswordAnalysis {
  int32_t Length = 0;
  int32_t Upper = 0;    // A-Z
  int32_t Lower = 0;    // a-z
  int32_t Digits = 0;   // 0-9
  int32_t Symbols = 0;  // everything else, letters outside A-Z too
  int32_t Middle = 0;   // digits and symbols neither first nor last
  int32_t Requirements = 0;  // of: length >= 8, upper, lower, digit, symbol
  int32_t LettersOnly = 0;   // the length, when only letters
  int32_t DigitsOnly = 0;    // the length, when only digits
  int32_t UniqueChars = 0;
  int32_t RepeatedChars = 0;
  long double RepeatPenalty = 0;
  int32_t ConsecUpper = 0;  // pairs of neighbours of one class
  int32_t ConsecLower = 0;
  int32_t ConsecDigit = 0;
  int32_t ConsecSymbol = 0;
  int32_t ConsecAny = 0;
  int32_t SeqLetters = 0;  // "abc", "cba", ... found in the password
  int32_t SeqDigits = 0;
  int32_t SeqSymbols = 0;  // runs of the row "!@#$%^&+-/*=?()[]{}~"
  int32_t SeqAny = 0;
};

void AnalysePassword(const std::string& Pwd, TPasswordAnalysis& Analysis);
// 0 .. 99; the score is clamped to 0 .. 500 first.
int PasswordStrengthPercent(const TPasswordAnalysis& Analysis);
int GetPasswordStrength(const std::string& Pwd);

// --- Closing the password dialogs -------------------------------------------------
// The new-password and encryption-password dialogs take an empty password
// whatever the minimum; the account dialog only when no minimum is set.
enum class TPwdEntryKind { NewPassword, Encryption, Account };
enum class TPwdEntryCheck { Ok, TooShort, Mismatch };

// Pwd and Repeated as typed (compared exactly). A refused entry that is
// shorter than MinLen is TooShort, else Mismatch.
TPwdEntryCheck CheckPasswordEntry(TPwdEntryKind Kind, const std::string& Pwd,
                                  const std::string& Repeated, int MinLen);
// The translated error text of a refusal; empty for Ok.
std::string PasswordEntryCheckText(TPwdEntryCheck Check, int MinLen);
