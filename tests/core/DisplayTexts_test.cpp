/*
 * Checks the functions that turn sizes, times, counts, task states and option values into the
 * texts shown to the user or put on a command line. Nearly every test runs a table of inputs and
 * exact results through one function, with the rows placed at the limits where the wording
 * changes. Some of these functions read program-wide settings and format texts instead of taking
 * them as arguments. A test that changes those first creates a guard object, which puts the old
 * values back when the test ends.
 */
#include "core/DisplayTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/DateTestUtil.h"
#include "core/TextFilter.h"
#include "support/TestSupport.h"

namespace {

// Restores the program settings and the format texts a test changed.
class TSettingsGuard {
public:
  // Copies the settings at construction, so the guard must be created before the first change. It
  // also has to be a named variable: a temporary would restore at once and leave the later changes
  // in place.
  TSettingsGuard()
      : FSettings(ZvSettings), FDate(DateFormat), FTime(TimeFormat) {}
  ~TSettingsGuard() {
    ZvSettings = FSettings;
    DateFormat = FDate;
    TimeFormat = FTime;
  }

private:
  TZvSettings FSettings;
  std::string FDate, FTime;
};

using zvtest::MakeDateTime;

}  // namespace

// ---- Sizes, times and counts ----

TEST(DisplayTextsSizes, SizeUnitsFollowTheProgramSetting) {
  const TSettingsGuard Keep;
  ZvSettings.LogSettings.DecimalSizes = false;
  // The setting changes the divisor as well as the unit: 1536 / 1024 is 1.50 KiB, 1500 / 1000 is
  // 1.50 kB. Plain bytes get no decimals.
  EXPECT_EQ(SizeToText(false, 1536), "1.50 KiB");
  EXPECT_EQ(SizeToText(false, 100), "100 B");
  ZvSettings.LogSettings.DecimalSizes = true;
  EXPECT_EQ(SizeToText(false, 1500), "1.50 kB");
}

TEST(DisplayTextsTimes, TimestampText) {
  // Day 1 is 1899-12-31, and 219148 is the first day of 2500, the first value too large. A value
  // 1e-9 days (about 86 microseconds) below that limit must still show 23:59:59 of the day before,
  // so the time is cut off and not rounded up. NAN needs its own row because it compares false
  // with both limits.
  const struct {
    TDateTime Value;
    const char* Text;
  } Cases[] = {
      {0, "Invalid timestamp"},
      {-3.5, "Invalid timestamp"},
      {219148.0, "Invalid timestamp"},
      {NAN, "Invalid timestamp"},
      {1, "1899-12-31 00:00:00"},
      {MakeDateTime(2024, 2, 29, 13, 5, 7), "2024-02-29 13:05:07"},
      {219148.0 - 1e-9, "2499-12-31 23:59:59"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(TimestampText(Case.Value), Case.Text) << Case.Value;
}

TEST(DisplayTextsTimes, DateTimeShortTextUsesTheProgramFormats) {
  const TSettingsGuard Keep;
  const TDateTime Value = MakeDateTime(2024, 2, 29, 13, 5, 7);

  DateFormat = "dd.MM.yyyy";
  TimeFormat = "hh:nn";
  EXPECT_EQ(DateTimeShortText(Value), "29.02.2024 13:05");

  DateFormat = "MM/dd/yyyy";
  TimeFormat = "hh:nn am/pm";
  // The am/pm marker turns the hour 13 into 01; without it the same "hh" gives 13.
  EXPECT_EQ(DateTimeShortText(Value), "02/29/2024 01:05 pm");

  // Moments before 2000 give an empty text. The last minute of 1999 and the first moment of 2000
  // mark the two sides of that limit.
  EXPECT_EQ(DateTimeShortText(MakeDateTime(1999, 12, 31, 23, 59)), "");
  EXPECT_EQ(DateTimeShortText(0), "");
  EXPECT_NE(DateTimeShortText(MakeDateTime(2000, 1, 1)), "");
}

TEST(DisplayTextsTimes, DateComment) {
  EXPECT_EQ(DateComment(0), "");
  EXPECT_EQ(DateComment(-2), "");
  // The value lies three quarters into the day, so rounding it to whole days would wrongly give
  // March 1.
  EXPECT_EQ(DateComment(MakeDateTime(2024, 2, 29, 18)), " ; 2024-02-29");
}

TEST(DisplayTextsTimes, WeekDaysTextListsTheSetDaysFromMonday) {
  const auto& Names = DefFormatSettings.ShortDayNames;  // begins with Sunday
  std::string All;
  // Bit 0 is Monday and bit 6 Sunday, while the names begin with Sunday, so bit n belongs to name
  // (n + 1) % 7. That is why index 0 comes last here. 0x41 has bits 0 and 6 set and lists Monday,
  // then Sunday.
  for (int Day : {1, 2, 3, 4, 5, 6, 0}) All += (All.empty() ? "" : ",") + Names[Day];
  EXPECT_EQ(WeekDaysText(127), All);
  EXPECT_EQ(WeekDaysText(0), "");
  EXPECT_EQ(WeekDaysText(0x41), Names[1] + "," + Names[0]);
  EXPECT_EQ(WeekDaysText(0x100 | 0x04), Names[3]);  // flag bits above the week are no days
}

TEST(DisplayTextsTimes, CompareDateTimeText) {
  // The texts are compared as moments, not as strings: a date without a time equals the same date
  // at 00:00:00. Two unreadable texts both count as 0 and are therefore equal.
  const struct {
    const char* First;
    const char* Second;
    int Result;
  } Cases[] = {
      {"2024-01-02", "2024-01-03", -1},
      {"2024-01-03", "2024-01-02", 1},
      {"2024-01-02 10:00", "2024-01-02 09:59", 1},
      {"2024-01-02", "2024-01-02 00:00:00", 0},
      {"not a date", "2024-01-01", -1},  // unreadable counts as 0
      {"2024-01-01", "", 1},
      {"junk", "more junk", 0},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(CompareDateTimeText(Case.First, Case.Second), Case.Result)
        << Case.First << " / " << Case.Second;
}

TEST(DisplayTextsCounts, FileCountText) {
  // With parentheses the text also gets a leading space, so it can be appended to another text
  // directly.
  const struct {
    int64_t Count;
    bool Parentheses;
    const char* Text;
  } Cases[] = {
      {0, false, "No files"},
      {1, false, "1 file"},
      {7, false, "7 files"},
      {7, true, " (7 files)"},
      {0, true, " (No files)"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(FileCountText(Case.Count, Case.Parentheses), Case.Text) << Case.Count;
}

TEST(DisplayTextsCounts, OrdinalTextFollowsEnglishRules) {
  // The last two digits are looked at before the last one: 111 ends in 11 and takes "th", although
  // 101 takes "st". Each text ends with a space, also the "no " for zero.
  const struct {
    int64_t N;
    const char* Text;
  } Cases[] = {
      {0, "no "},     {1, "1st "},    {2, "2nd "},    {3, "3rd "},     {4, "4th "},
      {11, "11th "},  {12, "12th "},  {13, "13th "},  {21, "21st "},   {22, "22nd "},
      {23, "23rd "},  {101, "101st "}, {111, "111th "}, {112, "112th "}, {1003, "1003rd "},
  };
  for (const auto& Case : Cases) EXPECT_EQ(OrdinalText(Case.N), Case.Text) << Case.N;
}

TEST(DisplayTextsCounts, CopyProgressTextWithSmallCounts) {
  const TSettingsGuard Keep;
  ZvSettings.LogSettings.DecimalSizes = false;
  EXPECT_EQ(CopyProgressText(12, 40, 1536, 3072),
            "12 of 40 files copied (1.50 KiB of 3.00 KiB)");
  EXPECT_EQ(CopyProgressText(0, 9999, 0, 0), "0 of 9999 files copied (0 B of 0 B)");
}

// Counts above 9999 are grouped by the locale's thousands separator, which
// the C locale does not have; a compiled en_US locale does.
TEST(DisplayTextsCounts, LargeCountsAreGroupedInBothPlaces) {
  const std::string Dir = zvtest::LocaleDir({"en_US.UTF-8"});
  if (Dir.empty()) GTEST_SKIP() << "cannot compile en_US";
  // Must be set before setlocale, which looks for the compiled locale in this folder.
  setenv("LOCPATH", Dir.c_str(), 1);
  const bool Switched = std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
  const TSettingsGuard Keep;
  ZvSettings.LogSettings.DecimalSizes = false;
  const std::string Progress = CopyProgressText(12000, 34567, 0, 0);
  const std::string Count = FileCountText(12345, false);
  const std::string Few = CopyProgressText(12, 9999, 0, 0);
  // The texts are collected first and checked only after the locale is reset. A failing ASSERT
  // leaves the function at once and would otherwise keep en_US active for the tests that follow.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(Switched);

  EXPECT_EQ(Progress, "12,000 of 34,567 files copied (0 B of 0 B)");
  EXPECT_EQ(Count, "12,345 files");
  EXPECT_EQ(Few, "12 of 9999 files copied (0 B of 0 B)");
}

// ---- Task states and copy steps ----

TEST(DisplayTextsStates, BackupStatusText) {
  const struct {
    int Status;
    const char* Text;
  } Cases[] = {
      {1, "Task not found!"},
      {2, "Destination path not found!"},
      {3, "Source directory not found!"},
      {4, "Errors during backup!"},
      {5, "The backup was aborted by the user or due to an error!"},
      {6, "Invalid task configuration!"},
      {0, "Unexpected error!"},
      {7, "Unexpected error!"},
      {-1, "Unexpected error!"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(BackupStatusText(Case.Status), Case.Text);
}

TEST(DisplayTextsStates, DirectoryErrorText) {
  // The result is a pattern: the "%s" stays in it for the caller to fill with the directory.
  EXPECT_EQ(DirectoryErrorText(2), "Directory \"%s\" not found!");
  EXPECT_EQ(DirectoryErrorText(3), "Directory \"%s\" not found!");
  EXPECT_EQ(DirectoryErrorText(5), "Error accessing directory: \"%s\"");
  EXPECT_EQ(DirectoryErrorText(0), "Error accessing directory: \"%s\"");
}

TEST(DisplayTextsStates, OperationTextNamesEveryStep) {
  const struct {
    bool Restore, Compressed, Encrypted;
    const char* Step;
  } Cases[] = {
      {false, false, false, "Copying"},
      {false, false, true, "Encrypting"},
      {false, true, false, "Compressing"},
      {false, true, true, "Compressing and encrypting"},
      {true, false, false, "Copying"},
      {true, false, true, "Decrypting"},
      {true, true, false, "Uncompressing"},
      {true, true, true, "Uncompressing and decrypting"},
  };
  // Restoring a file that is neither compressed nor encrypted is still called copying. The three
  // "%s" stay unfilled in the result.
  for (const auto& Case : Cases)
    EXPECT_EQ(OperationText(Case.Restore, Case.Compressed, Case.Encrypted),
              std::string(Case.Step) + " of \"%s\" (%s) to \"%s\"")
        << Case.Step;
}

TEST(DisplayTextsStates, FilterDescription) {
  TTextFilter Filter(true, true);
  EXPECT_EQ(FilterDescription(Filter), "All files");

  Filter.SetFilter("*.doc|*.xls");
  Filter.SetMode(fmInclude);
  EXPECT_EQ(FilterDescription(Filter), "only *.doc|*.xls");
  Filter.SetMode(fmExclude);
  EXPECT_EQ(FilterDescription(Filter), "all except *.doc|*.xls");

  // The filter still has the exclude mode from the step above, so this also shows that switching
  // to an expression and setting a new text keep the mode.
  Filter.SetRegular(true);
  Filter.SetFilter("\\.tmp$");
  EXPECT_EQ(FilterDescription(Filter), "RE: all except \\.tmp$");
  Filter.SetMode(fmInclude);
  EXPECT_EQ(FilterDescription(Filter), "RE: only \\.tmp$");
  Filter.SetMode(fmOff);
  EXPECT_EQ(FilterDescription(Filter), "All files");  // also for an expression
}

TEST(DisplayTextsStates, ExtensionDisplayText) {
  // Just the leading dot goes; the inner one of ".tar.gz" stays.
  const struct {
    const char* Ext;
    const char* Text;
  } Cases[] = {
      {"", "<none>"}, {".", "<none>"}, {".txt", "txt"}, {"txt", "txt"}, {".tar.gz", "tar.gz"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(ExtensionDisplayText(Case.Ext), Case.Text) << Case.Ext;
}

TEST(DisplayTextsStates, LogIndent) {
  EXPECT_EQ(LogIndent(3), "     -> ");
  EXPECT_EQ(LogIndent(0), "      ");
  EXPECT_EQ(LogIndent(2), "      ");
}

TEST(DisplayTextsStates, LogModeText) {
  // The low two bits are the level, and at level 0 the other flags are ignored. 0x80 adds E and
  // 0x40 adds P. The letter for 0x04 depends on the level: W at Short, S at Long, none at Verbose.
  // So 0xC6 is level 2 with all three flags, "Long (SEP)", and 57 (0x39) is level 1 with none of
  // them.
  const struct {
    int Flags;
    const char* Text;
  } Cases[] = {
      {0x00, "Off"},        {0x40, "Off"},        {0xC4, "Off"},
      {57, "Short"},        // the default: level short, no letters
      {0x45, "Short (WP)"}, {0x05, "Short (W)"},  {0x81, "Short (E)"},
      {0xC6, "Long (SEP)"}, {0x06, "Long (S)"},   {0x02, "Long"},
      {0x07, "Verbose"},    // level 3 has no extra-message letter
      {0xC7, "Verbose (EP)"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(LogModeText(Case.Flags), Case.Text) << Case.Flags;
}

// ---- Command-line pieces ----

TEST(DisplayTextsCommandLine, SwitchesAndOptions) {
  // Each piece begins with a space, so pieces can be joined as they are. A value with a space puts
  // the whole switch in quotes, name included, and doubles the quotes inside. Without a space,
  // quotes in the value pass through unchanged.
  const struct {
    std::string Piece;
    const char* Expected;
  } Cases[] = {
      {AddCmdSwitch("auto"), " /auto"},
      {AddCmdOption("lang", "de"), " /lang:de"},
      {AddCmdOption("dir", "/home/u/My Files"), " \"/dir:/home/u/My Files\""},
      {AddCmdOption("note", "say \"hi\" now"), " \"/note:say \"\"hi\"\" now\""},
      {AddCmdOption("note", "\"quoted\""), " /note:\"quoted\""},
      {AddCmdIntOption("wait", 30), " /wait:30"},
      {AddCmdIntOption("wait", -5), " /wait:-5"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(Case.Piece, Case.Expected);
}

// ---- Option values ----

TEST(DisplayTextsOptions, InteractionModes) {
  const struct {
    TInteraction Mode;
    bool Quiet;
    bool Reports;
  } Cases[] = {
      {iaPrompt, false, true},      {iaDelay, false, false},     {iaQuiet, true, false},
      {iaErrorPrompt, false, true}, {iaQuietError, true, true},  {iaNone, false, false},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(IsQuietMode(Case.Mode), Case.Quiet) << int(Case.Mode);
    EXPECT_EQ(ReportsErrors(Case.Mode), Case.Reports) << int(Case.Mode);
  }
}

TEST(DisplayTextsOptions, GetProtocolMode) {
  const TSettingsGuard Keep;
  // The mask decides whether logging applies at all; what comes back is LogMode reduced to the
  // bits 0x47. So 57 (0x39) gives 1 or 0 depending on the mask, and 0x1C5 loses 0x100 and 0x80 to
  // become 0x45.
  const struct {
    int LogMode;
    int Mask;
    int Result;
  } Cases[] = {
      {57, kLogVerify, 1},
      {57, kLogRestore | kLogCleanup, 1},
      {57, kLogPrint, 0},
      {57, 0, 0},
      {0x1C5, kLogDeletePrevious, 0x45},  // only level, extra messages and printing pass
      {0x3FF, kLogPerTask, 0x47},
  };
  for (const auto& Case : Cases) {
    ZvSettings.LogSettings.LogMode = Case.LogMode;
    EXPECT_EQ(GetProtocolMode(Case.Mask), Case.Result) << Case.LogMode << "/" << Case.Mask;
  }
}

TEST(DisplayTextsOptions, CryptModeCountsCharactersNotBytes) {
  const auto Repeat = [](const std::string& Piece, int Count) {
    std::string Text;
    for (int i = 0; i < Count; ++i) Text += Piece;
    return Text;
  };
  // The mode goes from 1 to 3 at 16 characters. Counted in bytes, the 15 umlauts would already be
  // past that limit.
  const struct {
    std::string Password;
    int Mode;
  } Cases[] = {
      {"", 0},
      {"a", 1},
      {Repeat("a", 15), 1},
      {Repeat("a", 16), 3},
      {Repeat("\xC3\xA4", 15), 1},  // 15 umlauts are 30 bytes but still 15 characters
      {Repeat("\xC3\xA4", 16), 3},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(CryptModeForPassword(Case.Password), Case.Mode) << Case.Password;
}
