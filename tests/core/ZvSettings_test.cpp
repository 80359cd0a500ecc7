/*
 * Checks the settings defaults, the stored numbers and tables, the day names, the formats taken
 * from the locale, and the conversion between date-times and text. The expected values are written
 * out as literals, so a changed default or a shifted ordinal shows up here. Several functions read
 * program-wide state when they are called, such as the interface language or the environment, so a
 * test sets that state first and calls afterwards. Globals changed on the way are put back, by a
 * saved copy or a guard object, because all tests share one process.
 */
#include "core/ZvSettings.h"

#include "core/Languages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/DateTestUtil.h"
#include "support/TestSupport.h"

namespace {


// Keeps the five format texts as they were before a test changed them.
class TFormatTextsGuard {
public:
  // Copies the texts, so the guard has to be created before the first call that changes them.
  TFormatTextsGuard()
      : FDate(DateFormat), FTimeSec(TimeFormatSec), FTime(TimeFormat),
        FPickerDate(PickerDateFormat), FPickerTime(PickerTimeFormat) {}
  // Runs on every way out of the test, including an early return from a failed ASSERT.
  ~TFormatTextsGuard() {
    DateFormat = FDate;
    TimeFormatSec = FTimeSec;
    TimeFormat = FTime;
    PickerDateFormat = FPickerDate;
    PickerTimeFormat = FPickerTime;
  }

private:
  std::string FDate, FTimeSec, FTime, FPickerDate, FPickerTime;
};

using zvtest::MakeDateTime;

}  // namespace

// ---- Program settings defaults ----

TEST(ZvSettingsDefaults, FreshRecordHoldsTheProgramDefaults) {
  TZvSettings S;
  DefaultSettings(S);

  EXPECT_EQ(S.CopySettings.CompMode, 1);
  // 4194304 is 4 * 1024 * 1024 bytes, and the FTP buffer below is 256 * 1024.
  EXPECT_EQ(S.CopySettings.BufferSize, 4194304);
  EXPECT_EQ(S.CopySettings.FTPBufferSize, 262144);
  // rfind with position 0 can match only at the very start, so this is a prefix test. Just the two
  // ends of the list are pinned; entries between them may change without failing here.
  EXPECT_EQ(S.CopySettings.NoCompress.rfind("7z,ace,", 0), 0u);
  EXPECT_TRUE(S.CopySettings.NoCompress.ends_with(",zip,zipx"));

  EXPECT_EQ(S.SecCopySettings.BakPrefix, "~");
  EXPECT_EQ(S.SecCopySettings.SyncPrefix, "_");
  EXPECT_EQ(S.SecCopySettings.BakSuffix, "bak");
  EXPECT_EQ(S.SecCopySettings.SyncSuffix, "sync");

  EXPECT_TRUE(S.ViewSettings.WindowActions.Empty());
  EXPECT_FALSE(S.ViewSettings.SizeProgress);
  EXPECT_FALSE(S.ViewSettings.StatusOnTop);
  EXPECT_TRUE(S.ViewSettings.PlaySound);
  EXPECT_TRUE(S.ViewSettings.ShowNotifications);
  EXPECT_TRUE(S.ViewSettings.ShowToolTips);
  EXPECT_FALSE(S.ViewSettings.DarkMode);
  EXPECT_EQ(S.ViewSettings.AutoWaitTime, 5);
  EXPECT_EQ(S.ViewSettings.ComBgCol, 0xA0FFFF);
  EXPECT_EQ(S.ViewSettings.ComFgCol, 0x0000FF);

  EXPECT_FALSE(S.StartSettings.NoSplashScreen);
  EXPECT_TRUE(S.StartSettings.FailNotification);
  EXPECT_TRUE(S.StartSettings.ScanOnStart);
  EXPECT_FALSE(S.StartSettings.UpdateChg);
  EXPECT_TRUE(S.StartSettings.CheckUpdates);
  EXPECT_FALSE(S.StartSettings.ProxySettings.UseProxy);
  EXPECT_EQ(S.StartSettings.ProxySettings.Port, 80);
  EXPECT_EQ(S.StartSettings.StartupDelay, 10);

  EXPECT_EQ(S.ShutdownSettings.DownMode, dmShutdown);
  EXPECT_FALSE(S.ShutdownSettings.LockComputer);
  EXPECT_EQ(S.ShutdownSettings.ShutdownDelay, 0);

  EXPECT_EQ(S.PrinterSettings.Margins.Left, 200);
  EXPECT_EQ(S.PrinterSettings.Margins.Top, 150);
  EXPECT_EQ(S.PrinterSettings.Margins.Right, 100);
  EXPECT_EQ(S.PrinterSettings.Margins.Bottom, 150);
  EXPECT_EQ(S.PrinterSettings.FontName, "Courier New");
  EXPECT_EQ(S.PrinterSettings.FontSize, 10);
  EXPECT_TRUE(S.PrinterSettings.FontStyle.Empty());
  EXPECT_EQ(S.PrinterSettings.Orientation, poPortrait);

  // 57 is 32 + 16 + 8 + 1; the next test takes the number apart with the named masks.
  EXPECT_EQ(S.LogSettings.LogMode, 57);
  EXPECT_EQ(S.LogSettings.LogSize, 1000);
  EXPECT_FALSE(S.LogSettings.DecimalSizes);
  EXPECT_EQ(S.LogSettings.MailLogPrefix, "ZV");

  // Holds only while CurrentLangCode is not "de", which gives another template.
  EXPECT_EQ(S.OtherSettings.DefDriveId, "Drv?");
  EXPECT_EQ(S.OtherSettings.MinPwdLength, 8);
  EXPECT_EQ(S.OtherSettings.MaxWaitTime, 2);
  EXPECT_FALSE(S.OtherSettings.ContextMenu);
  EXPECT_TRUE(S.OtherSettings.UseWizard);
  EXPECT_FALSE(S.OtherSettings.VssLog);
  EXPECT_FALSE(S.OtherSettings.SMTPLog);

  // TaskDir is not checked here, as it depends on the user's folders; the test with a temporary
  // home folder covers it through SetDefaultSettings.
  EXPECT_TRUE(S.Directories.LogDir.empty());
  EXPECT_TRUE(S.Directories.TempDir.empty());
  EXPECT_EQ(S.Directories.IniLoc, ilNormal);
  EXPECT_TRUE(S.Directories.UseTaskDir);
  EXPECT_TRUE(S.Directories.UseLogDir);
  EXPECT_TRUE(S.Directories.UseTempDir);
}

TEST(ZvSettingsDefaults, DefaultLogModeIsShortWithVerifyRestoreAndCleanup) {
  TZvSettings S;
  DefaultSettings(S);
  const int Mode = S.LogSettings.LogMode;
  // The level is a number inside the mask and is compared as such, while the others are flags that
  // are either set or not.
  EXPECT_EQ(Mode & kLogLevelMask, 1);
  EXPECT_NE(Mode & kLogVerify, 0);
  EXPECT_NE(Mode & kLogRestore, 0);
  EXPECT_NE(Mode & kLogCleanup, 0);
  EXPECT_EQ(Mode & kLogPrint, 0);
  EXPECT_EQ(Mode & kLogPerTask, 0);
  EXPECT_EQ(Mode & kLogExtraMessages, 0);
}

// A settings file read earlier may have set these; the defaults must not
// wipe them out.
TEST(ZvSettingsDefaults, LeavesLogDeletionAndPaperFeedAlone) {
  TZvSettings S;
  S.LogSettings.LogDelSettings = {2, 6, 2, 45000.0};
  S.PrinterSettings.Feed = 7;
  // The counterpart to the two values above: this one must be cleared, which shows that the
  // defaults were really applied over the old record.
  S.Directories.LogDir = "/var/log/old";
  DefaultSettings(S);
  EXPECT_EQ(S.LogSettings.LogDelSettings.Mode, 2);
  EXPECT_EQ(S.LogSettings.LogDelSettings.Count, 6);
  EXPECT_EQ(S.LogSettings.LogDelSettings.Auto, 2);
  EXPECT_EQ(S.LogSettings.LogDelSettings.Date, 45000.0);
  EXPECT_EQ(S.PrinterSettings.Feed, 7);
  EXPECT_TRUE(S.Directories.LogDir.empty());
}

// Only "de" has a template of its own; an empty or other code gets the English one.
// DefaultSettings reads the language at the time of the call, so the code is set before each fresh
// record is filled.
TEST(ZvSettingsDefaults, DriveTemplateFollowsTheInterfaceLanguage) {
  const TLangCodeString Saved = CurrentLangCode;
  const struct {
    const char* Code;
    const char* Template;
  } Cases[] = {{"de", "Lw?"}, {"en", "Drv?"}, {"", "Drv?"}, {"fr", "Drv?"}};
  for (const auto& Case : Cases) {
    CurrentLangCode = Case.Code;
    TZvSettings S;
    DefaultSettings(S);
    EXPECT_EQ(S.OtherSettings.DefDriveId, Case.Template) << Case.Code;
  }
  // Put back by hand; the loop uses only EXPECT, so a failed case does not skip this line.
  CurrentLangCode = Saved;
}

TEST(ZvSettingsDefaults, TaskFolderLiesInTheUsersDocumentsFolder) {
  zvtest::TempDir Home;
  const zvtest::ScopedEnv HomeEnv("HOME", Home.path());
  // Points the configuration folder into the temporary home as well, otherwise a value set on the
  // machine could lead to the real user's folder file.
  const zvtest::ScopedEnv ConfigEnv("XDG_CONFIG_HOME", Home / ".config");
  zvtest::Run("mkdir -p " + zvtest::ShellQuote(Home / ".config"));
  // The file holds the literal text $HOME, which the lookup has to expand. With a home of /tmp/x
  // the documents folder becomes /tmp/x/Papiere, and the task folder /tmp/x/Papiere/Zembra/ with
  // its closing slash.
  zvtest::WriteFileBytes(Home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");

  TZvSettings S;
  SetDefaultSettings(S);
  EXPECT_EQ(S.Directories.TaskDir, Home.path() + "/Papiere/Zembra/");
  EXPECT_EQ(DefaultTaskDir(), S.Directories.TaskDir);
}

// ---- Vocabulary ----

TEST(ZvSettingsVocabulary, EnumerationsKeepTheirStoredNumbers) {
  // Task and settings files hold these ordinals; a reordering breaks them.
  EXPECT_EQ(sdRootDrive, 5);
  // An enumerator inserted ahead of a checked one raises its number and fails here. New ones
  // therefore belong at the end.
  EXPECT_EQ(dmHybrid, 6);
  EXPECT_EQ(iaNone, 5);
  EXPECT_EQ(asByRequest, 7);
  EXPECT_EQ(brRepeat, 7);
  EXPECT_EQ(fsFat, 9);
  EXPECT_EQ(smIncr2, 4);
  EXPECT_EQ(ilCommand, 2);
  EXPECT_EQ(sizeof(TDownMode), 1u);
}

TEST(ZvSettingsVocabulary, SetsAreOneBytePerOrdinal) {
  TSecSelections Sel;
  Sel.Include(ssFiles);
  // A member occupies the bit of its ordinal: ssFiles has ordinal 1 and gives 2, ssDirs has
  // ordinal 0 and gives 1. With both included the byte is 3, and excluding ssFiles leaves 1.
  EXPECT_EQ(Sel.ToByte(), 2);
  EXPECT_TRUE(Sel.Contains(ssFiles));
  EXPECT_FALSE(Sel.Contains(ssDirs));
  Sel.Include(ssDirs);
  Sel.Exclude(ssFiles);
  EXPECT_EQ(Sel.ToByte(), 1);

  // 1 | 4 sets bits 0 and 2, so the styles at these ordinals are present and fsItalic is not. The
  // window actions below give 5 from the same two bits.
  const TFontStyles Styles = TFontStyles::FromByte(1 | 4);
  EXPECT_TRUE(Styles.Contains(fsBold));
  EXPECT_TRUE(Styles.Contains(fsUnderline));
  EXPECT_FALSE(Styles.Contains(fsItalic));
  EXPECT_EQ((TWindowActions{waDefPos, waToolTips}).ToByte(), 5);
}

// Entries are picked by index, so inserting or sorting would silently change the meaning of a
// number. The samples lie at the start, in the middle and near the end to catch a shift.
TEST(ZvSettingsVocabulary, TablesKeepTheirPositions) {
  EXPECT_STREQ(ProgramCodes[0], "");
  EXPECT_STREQ(ProgramCodes[1], "systemd");
  EXPECT_STREQ(ProgramCodes[2], "ZvMailBackup");
  EXPECT_STREQ(ProgramCodes[4], "ZvPlaner");
  EXPECT_STREQ(ExtProgPlaceholders[0], "%taskname%");
  EXPECT_STREQ(ExtProgPlaceholders[7], "%password%");
  EXPECT_STREQ(ExtProgPlaceholders[9], "%status%");
  EXPECT_STREQ(LogNamePlaceholders[0], "%date%");
  EXPECT_STREQ(LogNamePlaceholders[6], "%computername%");
  EXPECT_STREQ(LogNamePlaceholders[9], "%volume%");
}

// These are globals of the whole test program, so the checks hold only as long as no test that ran
// earlier has changed them.
TEST(ZvSettingsVocabulary, StartValuesOfTheProgramWideVariables) {
  EXPECT_EQ(StartAppKind, 0);
  EXPECT_EQ(TaskStatus, 0);
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_FALSE(TaskSchedulerAvailable);
  // The shadow-copy option needs both flags equal on a native build.
  EXPECT_EQ(IsWin64, IsNative64);
  EXPECT_EQ(IsNative64, sizeof(void*) == 8);
  EXPECT_TRUE(IsWin8Up);
  EXPECT_TRUE(IsWin10Up);
}

// The separator is the one character right after %bdate%, and it counts only if more text follows
// it. "%bdate%-%btime%" gives "-", while "%bdate%-" gives nothing. Characters are counted, not
// bytes: the em dash takes three bytes in UTF-8, so taking a single byte would cut it apart, and
// counting the other two as following text would wrongly accept it at the end.
TEST(ZvSettingsVocabulary, UpdateBDateSeparator) {
  const struct {
    const char* Suffix;
    const char* Separator;
  } Cases[] = {
      {"%bdate%-%btime%", "-"},
      {"%bdate%-", ""},          // nothing follows the separator
      {"bak", ""},               // no backup date at all
      {"%BDATE%_x", "_"},        // the placeholder in any case
      {"%bdate%", ""},
      {"old-%bdate%.%btime%", "."},
      {"%bdate%\xE2\x80\x94x", "\xE2\x80\x94"},  // an em dash is one character
      {"%bdate%\xE2\x80\x94", ""},
      {"%bdat%-x", ""},
  };
  for (const auto& Case : Cases) {
    TSecSettings S;
    S.FileSuffix = Case.Suffix;
    // A leftover value makes sure that the cases without a separator really clear the field
    // instead of leaving it alone.
    S.BDateSeparator = "stale";
    UpdateBDateSeparator(S);
    EXPECT_EQ(S.BDateSeparator, Case.Separator) << Case.Suffix;
  }
}

// ---- Day names ----

TEST(ZvSettingsDayNames, WeekStartsOnMonday) {
  // Valid days run from 1 to 7; a number on either side gives an empty text rather than reading
  // outside the table.
  EXPECT_EQ(ShortDayName(0), "");
  EXPECT_EQ(LongDayName(0), "");
  EXPECT_EQ(ShortDayName(8), "");
  // The name tables start with Sunday while the days count from Monday, so day 7 goes to index 0
  // and days 1 to 6 keep their number as index.
  EXPECT_EQ(LongDayName(7), DefFormatSettings.LongDayNames[0]);   // Sunday
  EXPECT_EQ(LongDayName(1), DefFormatSettings.LongDayNames[1]);   // Monday
  EXPECT_EQ(ShortDayName(6), DefFormatSettings.ShortDayNames[6]); // Saturday
  EXPECT_FALSE(LongDayName(3).empty());
}

// ---- Locale ----

// The locales the tests need, compiled for them (zvtest::LocaleDir), so the
// tests do not depend on what the machine has installed.
class ZvSettingsLocale : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can rely on a usable
    // folder.
    if (LocPath().empty()) GTEST_SKIP() << "cannot compile locales with localedef";
  }
  static std::string LocPath() { return zvtest::LocaleDir({"de_DE.UTF-8", "en_US.UTF-8"}); }
};

TEST_F(ZvSettingsLocale, DateTimeFormatsFollowTheUsersLocale) {
  // glibc looks for compiled locales in the folder named by LOCPATH.
  const zvtest::ScopedEnv LocPathEnv("LOCPATH", LocPath());
  // InitDateTimeFormats overwrites the five global texts on each pass, and later tests must not
  // see the last locale's formats.
  const TFormatTextsGuard Keep;
  // The program's own formats write minutes as "nn" and mark 12 hours with "am/pm". The picker
  // formats write minutes as "mm" and tell the clocks apart by "HH" for 24 hours and "hh" with
  // "tt" for 12.
  const struct {
    const char* Locale;
    const char* Date;
    const char* Time;
    const char* TimeSec;
    const char* PickerTime;
  } Cases[] = {
      {"de_DE.UTF-8", "dd.MM.yyyy", "hh:nn", "hh:nn:ss", "HH:mm"},
      {"en_US.UTF-8", "MM/dd/yyyy", "hh:nn am/pm", "hh:nn:ss am/pm", "hh:mm tt"},
      // No user locale, or one that is not installed: 24 hours, ISO dates.
      {"C", "yyyy-MM-dd", "hh:nn", "hh:nn:ss", "HH:mm"},
      {"xx_YY.UTF-8", "yyyy-MM-dd", "hh:nn", "hh:nn:ss", "HH:mm"},
  };
  for (const auto& Case : Cases) {
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the machine's own setting
    // has no influence. It has to be in place before the formats are read in the next line.
    const zvtest::ScopedEnv LcAll("LC_ALL", Case.Locale);
    InitDateTimeFormats();
    EXPECT_EQ(DateFormat, Case.Date) << Case.Locale;
    EXPECT_EQ(PickerDateFormat, Case.Date) << Case.Locale;
    EXPECT_EQ(TimeFormat, Case.Time) << Case.Locale;
    EXPECT_EQ(TimeFormatSec, Case.TimeSec) << Case.Locale;
    EXPECT_EQ(PickerTimeFormat, Case.PickerTime) << Case.Locale;
  }
}

TEST_F(ZvSettingsLocale, FormatSettingsComeFromTheLocale) {
  const zvtest::ScopedEnv LocPathEnv("LOCPATH", LocPath());
  {
    const zvtest::ScopedEnv LcAll("LC_ALL", "de_DE.UTF-8");
    const TFormatSettings De = GetLocaleFormatSettings();
    EXPECT_EQ(De.DecimalSeparator, ',');
    // The thousands separator is a text and not a single char like the decimal one, which leaves
    // room for separators of several bytes.
    EXPECT_EQ(De.ThousandSeparator, ".");
    // The month is in small letters here, unlike "dd.MM.yyyy" in the global DateFormat for the
    // same locale.
    EXPECT_EQ(De.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(De.LongDayNames[0], "Sonntag");
    // Month names count from 0, so index 2 is March; the two escaped bytes are the UTF-8 form of
    // the umlaut.
    EXPECT_EQ(De.LongMonthNames[2], "M\xC3\xA4rz");
  }
  {
    const zvtest::ScopedEnv LcAll("LC_ALL", "en_US.UTF-8");
    const TFormatSettings Us = GetLocaleFormatSettings();
    EXPECT_EQ(Us.DecimalSeparator, '.');
    EXPECT_EQ(Us.ThousandSeparator, ",");
    EXPECT_EQ(Us.ShortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(Us.ShortDayNames[1], "Mon");
  }
  {
    const zvtest::ScopedEnv LcAll("LC_ALL", "C");
    const TFormatSettings C = GetLocaleFormatSettings();
    EXPECT_EQ(C.DecimalSeparator, '.');
    EXPECT_EQ(C.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(C.LongDayNames[0], "Sunday");
  }
}

// ---- Date-time texts ----

TEST(ZvSettingsDateTime, EncodeAndDecodeAgree) {
  // A date-time is the number of days since 30 December 1899 with the time of day as fraction, so
  // noon adds 0.5.
  EXPECT_EQ(MakeDateTime(1899, 12, 30), 0.0);
  EXPECT_EQ(MakeDateTime(2000, 1, 1), 36526.0);
  EXPECT_EQ(MakeDateTime(2500, 1, 1), 219148.0);
  EXPECT_DOUBLE_EQ(MakeDateTime(2024, 2, 29, 12), 45351.5);

  int Y, M, D, H, N, S, Z;
  DecodeDateTime(45351.5, Y, M, D, H, N, S, Z);
  // Packs the parts into one number, so a single comparison covers all three: 2024 * 10000 + 2 *
  // 100 + 29 is 20240229.
  EXPECT_EQ(Y * 10000 + M * 100 + D, 20240229);
  EXPECT_EQ(H * 10000 + N * 100 + S, 120000);

  TDateTime Value;
  // Values out of range are refused and not carried over: 29 February in a year without one, month
  // 13, and hour 24.
  EXPECT_FALSE(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0, Value));
  EXPECT_FALSE(EncodeDateTime(2024, 13, 1, 0, 0, 0, 0, Value));
  EXPECT_FALSE(EncodeDateTime(2024, 1, 1, 24, 0, 0, 0, Value));
}

TEST(ZvSettingsDateTime, FormatPatterns) {
  const TFormatSettings En = zvtest::EnglishNames();
  const TDateTime Afternoon = MakeDateTime(2024, 3, 5, 13, 7, 9, 45);  // a Tuesday
  const TDateTime AfterMidnight = MakeDateTime(2024, 3, 5, 0, 30, 0);
  // An am/pm marker anywhere in the pattern turns the hours before it to the 12-hour clock: 13
  // becomes 01, and hour 0 becomes 12. The marker's own case decides between "pm" and "AM". Quoted
  // text is copied as it stands, so the letters in 'at' are not read as codes. The last value lies
  // 1e-9 days, about 0.09 milliseconds, before 1 January 2500; rounding it to the nearest
  // millisecond would show the next day.
  const struct {
    const char* Format;
    TDateTime Value;
    const char* Text;
  } Cases[] = {
      {"yyyy-mm-dd hh:nn:ss", Afternoon, "2024-03-05 13:07:09"},
      {"dd.MM.yyyy", Afternoon, "05.03.2024"},
      {"MM/dd/yyyy", Afternoon, "03/05/2024"},
      {"d.m.yy", Afternoon, "5.3.24"},
      {"hh:mm", Afternoon, "13:07"},  // "m" after an hour is the minute
      {"hh:nn am/pm", Afternoon, "01:07 pm"},
      {"hh:nn AM/PM", AfterMidnight, "12:30 AM"},
      {"h:nn a/p", Afternoon, "1:07 p"},
      {"hh:nn ampm", Afternoon, "01:07 PM"},
      {"ddd, d mmm", Afternoon, "Tue, 5 Mar"},
      {"dddd d mmmm", Afternoon, "Tuesday 5 March"},
      {"hh:nn:ss.zzz", Afternoon, "13:07:09.045"},
      {"\"day\" d 'at' h", Afternoon, "day 5 at 13"},
      // A hair before midnight stays on its day.
      {"yyyy-mm-dd hh:nn:ss", 219148.0 - 1e-9, "2499-12-31 23:59:59"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(FormatDateTime(Case.Format, Case.Value, En), Case.Text) << Case.Format;
}

TEST(ZvSettingsDateTime, ReadDateTimeTexts) {
  TFormatSettings Dmy = zvtest::EnglishNames();
  Dmy.ShortDateFormat = "dd.mm.yyyy";
  Dmy.DateSeparator = '.';
  TFormatSettings Mdy = zvtest::EnglishNames();
  Mdy.ShortDateFormat = "mm/dd/yyyy";
  Mdy.DateSeparator = '/';

  // "03/05/2024" is 5 March with the month-first settings and 3 May with the day-first ones.
  // "12/31/2020" fails under day first, since the parts are not swapped to make them fit. A time
  // alone falls on day 0, 30 December 1899. An hour above 12 together with "pm" is refused, as is
  // text left over after a valid date.
  const struct {
    const char* Text;
    const TFormatSettings* Settings;
    bool Valid;
    TDateTime Value;
  } Cases[] = {
      {"2024-03-05 13:07:09", &Dmy, true, MakeDateTime(2024, 3, 5, 13, 7, 9)},
      {"2024-03-05T13:07", &Mdy, true, MakeDateTime(2024, 3, 5, 13, 7)},
      {"2024-03-05", &Mdy, true, MakeDateTime(2024, 3, 5)},
      {"05.03.2024 13:07", &Dmy, true, MakeDateTime(2024, 3, 5, 13, 7)},
      {"03/05/2024 01:07 PM", &Mdy, true, MakeDateTime(2024, 3, 5, 13, 7)},
      {"03/05/2024 12:15 am", &Mdy, true, MakeDateTime(2024, 3, 5, 0, 15)},
      {"  5.3.24 ", &Dmy, true, MakeDateTime(2024, 3, 5)},
      {"13:07:09", &Dmy, true, MakeDateTime(1899, 12, 30, 13, 7, 9)},
      // Dots and dashes with the year last are day first in every locale;
      // only slashes follow the locale's order.
      {"31.12.2020", &Mdy, true, MakeDateTime(2020, 12, 31)},
      {"05.03.2024", &Mdy, true, MakeDateTime(2024, 3, 5)},
      {"05-03-2024", &Mdy, true, MakeDateTime(2024, 3, 5)},
      {"5.3.24", &Mdy, true, MakeDateTime(2024, 3, 5)},
      {"2024.03.05", &Mdy, true, MakeDateTime(2024, 3, 5)},
      {"03/05/2024", &Dmy, true, MakeDateTime(2024, 5, 3)},
      {"12/31/2020", &Dmy, false, 0},
      {"2023-02-29", &Dmy, false, 0},
      {"31.04.2024", &Dmy, false, 0},
      {"2024-03-05 25:00", &Dmy, false, 0},
      {"2024-03-05 12:60", &Dmy, false, 0},
      {"13:07 pm", &Dmy, false, 0},
      {"2024-03-05 junk", &Dmy, false, 0},
      {"yesterday", &Dmy, false, 0},
      {"", &Dmy, false, 0},
  };
  for (const auto& Case : Cases) {
    // No case expects -1, so a call that reports success without storing a result fails the
    // comparison below.
    TDateTime Value = -1;
    EXPECT_EQ(TryStrToDateTime(Case.Text, Value, *Case.Settings), Case.Valid) << Case.Text;
    // What the variable holds after a refused text is deliberately not checked.
    if (Case.Valid) {
      // Most times of day have no exact binary fraction, so the values are compared within 1e-9
      // days, far less than a second.
      EXPECT_NEAR(Value, Case.Value, 1e-9) << Case.Text;
    }
  }
}
