/*
 * Holds the program-wide settings, formats and folders, fills settings with their defaults, and
 * turns date-times into text and back. The locale helpers read the user's environment and feed
 * DefFormatSettings, which is filled during static initialisation, and the picker and display
 * formats, which keep their year-first, 24-hour values until InitDateTimeFormats runs.
 * FormatDateTime and TryStrToDateTime take their names, markers and date order from the
 * TFormatSettings passed in. Both rest on the same day count, split by DecodeDateTime and built by
 * EncodeDateTime, which also does the range checks for parsed text. The globals are plain
 * variables without a lock.
 */
#include "core/ZvSettings.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/FileTimes.h"
#include "core/Languages.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "platform/XdgDirs.h"

namespace {

// ---- The user's locale ----

// The locale name the environment gives for a category, in the order the C
// library itself consults the variables.
std::string EnvLocaleName(const char* CategoryVar) {
  for (const char* Var : {"LC_ALL", CategoryVar, "LANG"}) {
    const char* Value = std::getenv(Var);
    // A variable that is set but empty counts as unset, and the next one is asked.
    if (Value != nullptr && *Value != '\0') return Value;
  }
  return {};
}

// The C locale is what a process without a configured locale runs in (a
// service, a timer, a bare shell); it says nothing about the user's wishes,
// so it counts as a locale whose flags cannot be read.
bool IsPlainCLocale(const std::string& Name) {
  return Name.empty() || Name == "C" || Name == "POSIX" || Name.starts_with("C.");
}

// Owns one locale object, so a category can be read without changing the locale the process runs
// in. Copying is barred because two owners would free the same object twice.
class TLocale {
public:
  TLocale(int Mask, const std::string& Name)
      : FLoc(newlocale(Mask, Name.c_str(), static_cast<locale_t>(0))) {}
  ~TLocale() {
    if (FLoc != static_cast<locale_t>(0)) freelocale(FLoc);
  }
  TLocale(const TLocale&) = delete;
  TLocale& operator=(const TLocale&) = delete;
  bool Valid() const { return FLoc != static_cast<locale_t>(0); }
  std::string Info(nl_item Item) const {
    // The text belongs to the locale object, so it is copied out before that can be freed. FLoc
    // must be valid here; TUserLocale::Info checks this first.
    const char* Text = nl_langinfo_l(Item, FLoc);
    return Text != nullptr ? Text : "";
  }

private:
  locale_t FLoc;
};

// The user's locale for one category, or the C locale when the user has
// none or it is not installed.
struct TUserLocale {
  TUserLocale(int Mask, const char* CategoryVar)
      : Name(EnvLocaleName(CategoryVar)),
        User(Mask, IsPlainCLocale(Name) ? std::string("C") : Name),
        Readable(!IsPlainCLocale(Name) && User.Valid()) {}
  // Members are initialised in the order declared here: User needs Name, and Readable needs both,
  // so the order must stay.
  std::string Name;
  TLocale User;
  bool Readable;
  // With the plain C locale this still answers, with the C texts, though Readable is false. With a
  // locale that is not installed it gives an empty text, and callers fall back on their own
  // defaults.
  std::string Info(nl_item Item) const { return User.Valid() ? User.Info(Item) : std::string(); }
};

// Conversions of a strftime pattern, in order, with "%D" and "%F" spelled out
// and flags, widths and the E/O modifiers skipped.
std::string PatternConversions(std::string_view Pattern) {
  // "%-d.%-m.%Y" gives "dmY" and "%D" gives "mdy"; literal text between the conversions is
  // dropped. Callers compare only the positions of the letters.
  std::string Result;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] != '%') continue;
    ++i;
    while (i < Pattern.size() && std::strchr("-_0^#", Pattern[i]) != nullptr) ++i;
    while (i < Pattern.size() && Pattern[i] >= '0' && Pattern[i] <= '9') ++i;
    while (i < Pattern.size() && (Pattern[i] == 'E' || Pattern[i] == 'O')) ++i;
    // A pattern that ends inside a conversion has no letter to add.
    if (i >= Pattern.size()) break;
    switch (Pattern[i]) {
      case 'D': Result += "mdy"; break;
      case 'F': Result += "Ymd"; break;
      case 'r': Result += "IMSp"; break;
      case 'R': Result += "HM"; break;
      case 'T': Result += "HMS"; break;
      default: Result += Pattern[i]; break;
    }
  }
  return Result;
}

// 0 month-day-year, 1 day-month-year, 2 year-month-day (and anything else).
int DateOrderOf(std::string_view DatePattern) {
  // For "%d.%m.%Y" the conversions are "dmY", so day, month and year stand at 0, 1 and 2 and the
  // order is 1. Each search accepts the variants of its field, such as a month by name.
  const std::string Conv = PatternConversions(DatePattern);
  const size_t Day = Conv.find_first_of("de");
  const size_t Month = Conv.find_first_of("mbBh");
  const size_t Year = Conv.find_first_of("YyCGg");
  if (Day == std::string::npos || Month == std::string::npos || Year == std::string::npos)
    return 2;
  if (Month < Day && Day < Year) return 0;
  if (Day < Month && Month < Year) return 1;
  return 2;
}

// "%r" expands to "IMSp" and so counts as 12-hour, while "%T" expands to "HMS" and does not.
bool Is12HourPattern(std::string_view TimePattern) {
  return PatternConversions(TimePattern).find_first_of("IlpP") != std::string::npos;
}

// The first ASCII punctuation that separates the fields of a date pattern.
char DateSeparatorOf(std::string_view DatePattern, int Order) {
  for (size_t i = 0; i < DatePattern.size(); ++i) {
    const char Ch = DatePattern[i];
    if (Ch == '%') {
      // The character after the percent sign is passed over, so the dash in "%-d" is not taken for
      // a separator: "%-d.%-m.%Y" gives the dot.
      ++i;
      continue;
    }
    if (Ch == '/' || Ch == '.' || Ch == '-') return Ch;
  }
  // A pattern such as "%D" shows no separator of its own, so the usual one for the order is taken.
  return Order == 0 ? '/' : Order == 1 ? '.' : '-';
}

struct TDateFlags {
  bool Clock24 = true;
  int DateOrder = 2;
};

TDateFlags ReadDateFlags() {
  TDateFlags Flags;
  const TUserLocale Loc(LC_TIME_MASK, "LC_TIME");
  // Without a readable locale the defaults hold: a 24-hour clock and year-month-day.
  if (!Loc.Readable) return Flags;
  Flags.Clock24 = !Is12HourPattern(Loc.Info(T_FMT));
  Flags.DateOrder = DateOrderOf(Loc.Info(D_FMT));
  return Flags;
}

const char* const kEnglishShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kEnglishLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
const char* const kEnglishShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kEnglishLongMonths[12] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};

std::string InfoOr(const TUserLocale& Loc, nl_item Item, const char* Fallback) {
  std::string Text = Loc.Info(Item);
  return Text.empty() ? Fallback : Text;
}

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through intact.
char Lower(char Ch) { return Ch >= 'A' && Ch <= 'Z' ? static_cast<char>(Ch + 32) : Ch; }

// ---- Calendar ----

constexpr double kMSecsPerDay = 86400000.0;
// Day 0 of TDateTime, 1899-12-30, counted from 1970-01-01.
constexpr long long kDateDelta = -25569;

// ---- Module start ----

bool Is64BitMachine() {
  // A 64-bit build can only run on a 64-bit machine; just a 32-bit build has to ask the kernel,
  // and a failed query counts as 32-bit.
  if (sizeof(void*) == 8) return true;
  utsname Info{};
  if (uname(&Info) != 0) return false;
  const std::string_view Machine = Info.machine;
  return Machine.find("64") != std::string_view::npos;
}

}  // namespace

// ---- Program-wide variables ----

TZvSettings ZvSettings;

std::string DateFormat = "yyyy-mm-dd";
std::string TimeFormatSec = "hh:nn:ss";
std::string TimeFormat = "hh:nn";
// The picker formats write months as "MM" and minutes as "mm", whereas the display formats above
// use "nn" for minutes.
std::string PickerDateFormat = "yyyy-MM-dd";
std::string PickerTimeFormat = "HH:mm";

std::string IniDir;
std::string ProgDirIniName;
std::string SettingsFileName;
std::string ProgTempDir;
std::string WorkTempDir;
std::string UserDocDir;
std::string CurTaskDir;
std::string ProgLogFile;
std::string CurrentUser;
int ErrorCount = 0;
int StartAppKind = 0;
int TaskStatus = 0;
// Runs during static initialisation, so it reflects the environment at program start. Static
// initialisers in other source files must not rely on it, as their order relative to this one is
// not fixed.
TFormatSettings DefFormatSettings = GetLocaleFormatSettings();
// No screen-reader query exists below the user interface; the interface
// sets the flag when its accessibility layer reports an active reader.
bool ScreenReaderActive = false;
bool EventLogAvailable = false;
bool TaskSchedulerAvailable = false;
// The process runs natively when it is a 64-bit build; the machine is 64-bit
// also when a 32-bit build runs on a 64-bit kernel.
bool IsNative64 = sizeof(void*) == 8;
bool IsWin64 = Is64BitMachine();
// Every feature that newer Windows versions gate is available on the
// systems this program runs on.
bool IsWin2000Up = true;
bool IsVistaUp = true;
bool IsWin7Up = true;
bool IsWin8Up = true;
bool IsWin10Up = true;

// ---- Routines ----

TFormatSettings GetLocaleFormatSettings() {
  TFormatSettings Result;
  const TUserLocale Numeric(LC_NUMERIC_MASK, "LC_NUMERIC");
  const std::string Radix = Numeric.Info(RADIXCHAR);
  // DecimalSeparator holds a single char, so a radix of several bytes is passed over and the
  // default stays. The thousands separator is a string and may be longer.
  if (Radix.size() == 1) Result.DecimalSeparator = Radix[0];
  const std::string Thousands = Numeric.Info(THOUSEP);
  if (!Thousands.empty()) Result.ThousandSeparator = Thousands;

  const TUserLocale Time(LC_TIME_MASK, "LC_TIME");
  int Order = 2;
  // Without a readable locale both the year-first order and the default DateSeparator stay.
  if (Time.Readable) {
    const std::string DatePattern = Time.Info(D_FMT);
    Order = DateOrderOf(DatePattern);
    Result.DateSeparator = DateSeparatorOf(DatePattern, Order);
  }
  const std::string Sep(1, Result.DateSeparator);
  // The pattern is rebuilt from order and separator instead of being translated: order 1 with a
  // dot gives "dd.mm.yyyy". ScanDate later reads the order back from this text.
  Result.ShortDateFormat = Order == 0   ? "mm" + Sep + "dd" + Sep + "yyyy"
                           : Order == 1 ? "dd" + Sep + "mm" + Sep + "yyyy"
                                        : "yyyy" + Sep + "mm" + Sep + "dd";
  // A locale with a 24-hour clock may have empty markers, hence the English fallback.
  Result.TimeAMString = InfoOr(Time, AM_STR, "AM");
  Result.TimePMString = InfoOr(Time, PM_STR, "PM");
  for (int i = 0; i < 7; ++i) {
    // The day items follow one another from Sunday, the same order as the fallback table, so one
    // index serves both.
    Result.ShortDayNames[i] = InfoOr(Time, ABDAY_1 + i, kEnglishShortDays[i]);
    Result.LongDayNames[i] = InfoOr(Time, DAY_1 + i, kEnglishLongDays[i]);
  }
  for (int i = 0; i < 12; ++i) {
    Result.ShortMonthNames[i] = InfoOr(Time, ABMON_1 + i, kEnglishShortMonths[i]);
    Result.LongMonthNames[i] = InfoOr(Time, MON_1 + i, kEnglishLongMonths[i]);
  }
  return Result;
}

void InitDateTimeFormats() {
  const TDateFlags Flags = ReadDateFlags();
  if (Flags.Clock24) {
    PickerTimeFormat = "HH:mm";
    TimeFormat = "hh:nn";
    TimeFormatSec = "hh:nn:ss";
  } else {
    PickerTimeFormat = "hh:mm tt";
    TimeFormat = "hh:nn am/pm";
    TimeFormatSec = "hh:nn:ss am/pm";
  }
  // The separator goes with the order here and is not read from the locale, unlike in
  // GetLocaleFormatSettings.
  PickerDateFormat = Flags.DateOrder == 0   ? "MM/dd/yyyy"
                     : Flags.DateOrder == 1 ? "dd.MM.yyyy"
                                            : "yyyy-MM-dd";
  // The capital "MM" does no harm in DateFormat, since FormatDateTime ignores the case of its
  // field letters.
  DateFormat = PickerDateFormat;
}

// The lists begin with Sunday, the week with Monday.
std::string LongDayName(int Day) {
  if (Day < 1 || Day > 7) return {};
  // Day runs from 1 (Monday) to 7 (Sunday); 7 % 7 is 0, the place of Sunday in the list.
  return DefFormatSettings.LongDayNames[Day % 7];
}

std::string ShortDayName(int Day) {
  if (Day < 1 || Day > 7) return {};
  return DefFormatSettings.ShortDayNames[Day % 7];
}

// Finds the first "%bdate%" in the suffix, in any case, and keeps the character right after it. In
// "_%bdate%-x" the match starts at 1, so Pos is 8 and the separator is "-". It stays empty when
// the placeholder is missing or ends the suffix. The result is derived from FileSuffix, so it must
// be refreshed when that changes.
void UpdateBDateSeparator(TSecSettings& Settings) {
  static constexpr std::string_view kBDate = "%bdate%";
  Settings.BDateSeparator.clear();
  const std::string& Suffix = Settings.FileSuffix;
  size_t Pos = std::string::npos;
  // The bound keeps i + k inside the suffix; one shorter than the placeholder is not searched at
  // all.
  for (size_t i = 0; i + kBDate.size() <= Suffix.size(); ++i) {
    size_t k = 0;
    while (k < kBDate.size() && Lower(Suffix[i + k]) == kBDate[k]) ++k;
    if (k == kBDate.size()) {
      Pos = i + k;
      break;
    }
  }
  if (Pos == std::string::npos || Pos >= Suffix.size()) return;
  // The separator is one character, which in UTF-8 may take several bytes.
  size_t Len = 1;
  // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80.
  while (Pos + Len < Suffix.size() && (static_cast<unsigned char>(Suffix[Pos + Len]) & 0xC0) == 0x80)
    ++Len;
  // A character with nothing after it separates nothing, so it is not taken.
  if (Pos + Len >= Suffix.size()) return;
  Settings.BDateSeparator = Suffix.substr(Pos, Len);
}

std::string DefaultTaskDir() {
  const std::string Documents = XdgUserDir(TXdgUserDir::udDocuments);
  // Without a documents folder the result stays empty rather than becoming a relative path.
  if (Documents.empty()) return {};
  return AddPathDelimiter(Documents) + "Zembra/";
}

namespace {

}  // namespace

void DefaultPrinterSettings(TPrinterSettings& Settings) {
  Settings.PrtName.clear();
  Settings.Margins = {200, 150, 100, 150};
  Settings.FontName = "Courier New";
  Settings.FontSize = 10;
  Settings.FontStyle = {};
  Settings.Orientation = poPortrait;
}

// Most groups are set field by field, so a field without an assignment here keeps what Settings
// held before. A newly added field needs its own line to be reset.
void DefaultSettings(TZvSettings& Settings) {
  TZvCopySettings& Copy = Settings.CopySettings;
  Copy.NoCompress =
      "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
      "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";
  Copy.CompMode = 1;
  Copy.BufferSize = 4 * 1024 * 1024;
  Copy.FTPBufferSize = 256 * 1024;

  TZvSecCopySettings& Sec = Settings.SecCopySettings;
  Sec.BakPrefix = '~';
  Sec.SyncPrefix = '_';
  Sec.BakSuffix = "bak";
  Sec.SyncSuffix = "sync";

  TZvViewSettings& View = Settings.ViewSettings;
  View.WindowActions = {};
  View.SizeProgress = false;
  View.InstantShowTask = false;
  View.StatusOnTop = false;
  View.PlaySound = true;
  View.ShowNotifications = true;
  View.ShowToolTips = true;
  View.DarkMode = false;
  View.AutoWaitTime = 5;
  View.ComBgCol = 0xA0FFFF;
  View.ComFgCol = 0x0000FF;
  View.CustomCols.clear();

  TZvStartSettings& Start = Settings.StartSettings;
  Start.NoSplashScreen = false;
  Start.FailNotification = true;
  Start.ScanOnStart = true;
  Start.UpdateChg = false;
  Start.CheckUpdates = true;
  Start.ProxySettings = TProxyParams{};
  // Must follow the reset above, which would otherwise replace the port.
  Start.ProxySettings.Port = 80;
  Start.StartupDelay = 10;

  TZvShutdownSettings& Shutdown = Settings.ShutdownSettings;
  Shutdown.DownMode = dmShutdown;
  Shutdown.LockComputer = false;
  Shutdown.ShutdownDelay = 0;

  DefaultPrinterSettings(Settings.PrinterSettings);

  TZvLogSettings& Log = Settings.LogSettings;
  Log.LogMode = 1 | kLogVerify | kLogRestore | kLogCleanup;
  Log.LogSize = 1000;
  Log.DecimalSizes = false;
  Log.MailLogPrefix = "ZV";

  TZvOtherSettings& Other = Settings.OtherSettings;
  Other.DefaultTask.clear();
  Other.DefDriveId = GetDriveFolderTemplate();
  Other.MinPwdLength = 8;
  Other.MaxWaitTime = 2;
  Other.ContextMenu = false;
  Other.UseWizard = true;
  Other.VssLog = false;
  Other.SMTPLog = false;

  TZvDirectories& Dirs = Settings.Directories;
  Dirs.TaskDir = DefaultTaskDir();
  Dirs.LogDir.clear();
  Dirs.TempDir.clear();
  Dirs.IniLoc = ilNormal;
  Dirs.UseTaskDir = true;
  Dirs.UseLogDir = true;
  Dirs.UseTempDir = true;
}

void SetDefaultSettings(TZvSettings& Settings) { DefaultSettings(Settings); }

// ---- Date-time texts ----

bool EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                    TDateTime& Value) {
  // Value is written only after the checks pass, so it keeps its old content on failure. The month
  // is checked first because the length of the month depends on it.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
      MSec > 999)
    return false;
  // Subtracting the negative delta moves the origin from 1970 to day 0: 1970-01-01 becomes 25569.
  const long long Days = DaysFromCivil(Year, Month, Day) - kDateDelta;
  // The fraction is added forward for days before day 0 too: 1899-12-29 06:00 is -1 + 0.25 =
  // -0.75.
  const double Fraction = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / kMSecsPerDay;
  Value = static_cast<double>(Days) + Fraction;
  return true;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec) {
  // Rounding down, not toward zero, matches EncodeDateTime for negative values: -0.75 splits into
  // day -1 and 0.25, which is 06:00.
  const double DayPart = std::floor(Value);
  long long MSecs = std::llround((Value - DayPart) * kMSecsPerDay);
  // A time a hair before midnight stays on its own day rather than rounding
  // over into the next one.
  if (MSecs >= static_cast<long long>(kMSecsPerDay)) MSecs = static_cast<long long>(kMSecsPerDay) - 1;
  CivilFromDays(static_cast<long long>(DayPart) + kDateDelta, Year, Month, Day);
  MSec = static_cast<int>(MSecs % 1000);
  Sec = static_cast<int>(MSecs / 1000 % 60);
  Min = static_cast<int>(MSecs / 60000 % 60);
  // No remainder is needed, as the limit above keeps MSecs under one day and the hour at 23 or
  // less.
  Hour = static_cast<int>(MSecs / 3600000);
}

namespace {

// Only Text is lowered, so Prefix must be given in lower case.
bool StartsWithNoCase(std::string_view Text, size_t Pos, std::string_view Prefix) {
  if (Pos + Prefix.size() > Text.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (Lower(Text[Pos + i]) != Prefix[i]) return false;
  return true;
}

std::string Padded(int Value, int Width) {
  std::string Text = std::to_string(Value);
  if (static_cast<int>(Text.size()) < Width) Text.insert(0, Width - Text.size(), '0');
  return Text;
}

// The whole format is looked through in advance, because the hour is normally written before the
// marker that decides how it is shown. Quoted text is skipped, so a quoted "am/pm" leaves the
// clock at 24 hours.
bool UsesTwelveHourClock(std::string_view Format) {
  char Quote = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    const char Ch = Format[i];
    if (Quote != 0) {
      if (Ch == Quote) Quote = 0;
      continue;
    }
    if (Ch == '"' || Ch == '\'') {
      Quote = Ch;
      continue;
    }
    if (StartsWithNoCase(Format, i, "am/pm") || StartsWithNoCase(Format, i, "a/p") ||
        StartsWithNoCase(Format, i, "ampm"))
      return true;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(const std::string& Format, TDateTime Value,
                           const TFormatSettings& Settings) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  const long long Days = static_cast<long long>(std::floor(Value));
  // The second remainder keeps days before day 0 in range: for -7, (-7 + 6) % 7 is -1, and adding
  // 7 gives 6, a Saturday again.
  const int WeekDay = static_cast<int>(((Days + 6) % 7 + 7) % 7);  // 0 = Sunday; day 0 was a Saturday
  const bool Twelve = UsesTwelveHourClock(Format);

  std::string Result;
  // Makes "m" mean minutes when the last field was an hour, as in "hh:mm". Literals and markers in
  // between leave it set; another field clears it.
  bool AfterHour = false;
  size_t i = 0;
  while (i < Format.size()) {
    const char Ch = Format[i];
    if (Ch == '"' || Ch == '\'') {
      const size_t End = Format.find(Ch, i + 1);
      // A quote that is not closed takes the rest of the format as literal text.
      const size_t Stop = End == std::string::npos ? Format.size() : End;
      Result.append(Format, i + 1, Stop - i - 1);
      i = End == std::string::npos ? Format.size() : End + 1;
      continue;
    }
    const char Key = Lower(Ch);
    if (Key == 'a') {
      const bool Pm = Hour >= 12;
      if (StartsWithNoCase(Format, i, "am/pm")) {
        // The letters are copied from the format itself and keep its case: "AM/PM" gives "PM" in
        // the afternoon, taken from offset 3. Only "ampm" uses the marker texts of Settings.
        Result.append(Format, Pm ? i + 3 : i, 2);
        i += 5;
      } else if (StartsWithNoCase(Format, i, "a/p")) {
        Result += Format[Pm ? i + 2 : i];
        i += 3;
      } else if (StartsWithNoCase(Format, i, "ampm")) {
        Result += Pm ? Settings.TimePMString : Settings.TimeAMString;
        i += 4;
      } else {
        Result += Ch;
        ++i;
      }
      continue;
    }
    if (std::strchr("ymdhnsz", Key) == nullptr) {
      Result += Ch;
      ++i;
      continue;
    }
    // The length of the run of equal letters, in any case, chooses the form of the field.
    size_t Count = 1;
    while (i + Count < Format.size() && Lower(Format[i + Count]) == Key) ++Count;
    i += Count;
    switch (Key) {
      case 'y':
        Result += Count <= 2 ? Padded(Year % 100, 2) : Padded(Year, 4);
        break;
      case 'm':
        if (AfterHour && Count <= 2) {
          Result += Padded(Min, static_cast<int>(Count));
        } else if (Count <= 2) {
          Result += Padded(Month, static_cast<int>(Count));
        } else {
          Result += Count == 3 ? Settings.ShortMonthNames[Month - 1]
                               : Settings.LongMonthNames[Month - 1];
        }
        break;
      case 'd':
        if (Count <= 2) {
          Result += Padded(Day, static_cast<int>(Count));
        } else {
          Result += Count == 3 ? Settings.ShortDayNames[WeekDay] : Settings.LongDayNames[WeekDay];
        }
        break;
      case 'h': {
        int Shown = Hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (Twelve) Shown = Hour % 12 == 0 ? 12 : Hour % 12;
        Result += Padded(Shown, Count >= 2 ? 2 : 1);
        break;
      }
      case 'n': Result += Padded(Min, Count >= 2 ? 2 : 1); break;
      case 's': Result += Padded(Sec, Count >= 2 ? 2 : 1); break;
      case 'z': Result += Padded(MSec, Count >= 2 ? 3 : 1); break;
    }
    AfterHour = Key == 'h';
  }
  return Result;
}

namespace {

// A cursor over the text being parsed. It keeps only a view, so the text must outlive it. Number
// and Word advance over what they accept, and a caller can go back with Pos and Reset.
class TDateScanner {
public:
  explicit TDateScanner(std::string_view Text) : FText(Text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  // The end reads as '\0', so callers can compare with an expected character without testing for
  // the end first.
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  // Does not check for the end; callers use it after Peek has shown a character.
  void Skip() { ++FPos; }
  void SkipBlanks() {
    while (!AtEnd() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  // Up to MaxDigits decimal digits; false when none.
  bool Number(int& Value, size_t& Digits, size_t MaxDigits = 4) {
    Value = 0;
    Digits = 0;
    // The digit limit also keeps Value from overflowing. Further digits stay unread and make the
    // caller's next test fail.
    while (!AtEnd() && Digits < MaxDigits && FText[FPos] >= '0' && FText[FPos] <= '9') {
      Value = Value * 10 + (FText[FPos] - '0');
      ++FPos;
      ++Digits;
    }
    return Digits > 0;
  }
  bool Word(std::string_view Word) {
    // An empty marker must not match, or a locale without one would seem to have it in every time.
    if (Word.empty() || !StartsWithNoCaseText(Word)) return false;
    FPos += Word.size();
    return true;
  }
  size_t Pos() const { return FPos; }
  void Reset(size_t Pos) { FPos = Pos; }

private:
  bool StartsWithNoCaseText(std::string_view Word) const {
    if (FPos + Word.size() > FText.size()) return false;
    for (size_t i = 0; i < Word.size(); ++i)
      if (Lower(FText[FPos + i]) != Lower(Word[i])) return false;
    return true;
  }
  std::string_view FText;
  size_t FPos = 0;
};

bool IsDateSeparator(char Ch, char LocaleSep) {
  return Ch == '-' || Ch == '/' || Ch == '.' || Ch == LocaleSep;
}

// Three numbers with separators; the order comes from a four-digit first
// field (year first) or from the locale.
bool ScanDate(TDateScanner& Scan, const TFormatSettings& Settings, int& Year, int& Month,
              int& Day) {
  int Fields[3];
  size_t Digits[3];
  char Separators[2] = {};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (!IsDateSeparator(Scan.Peek(), Settings.DateSeparator)) return false;
      Separators[k - 1] = Scan.Peek();
      Scan.Skip();
    }
    if (!Scan.Number(Fields[k], Digits[k])) return false;
  }
  if (Scan.Peek() == '.') Scan.Skip();  // "31.12.2024."
  int Order = 2;
  const std::string& Pattern = Settings.ShortDateFormat;
  // The order is judged by the first place of each letter: in "dd.mm.yyyy" they are 0, 3 and 6, so
  // the day comes first.
  const size_t D = Pattern.find('d'), M = Pattern.find('m'), Y = Pattern.find('y');
  if (D != std::string::npos && M != std::string::npos && Y != std::string::npos)
    Order = M < D && D < Y ? 0 : D < M && M < Y ? 1 : 2;
  // No locale writes the month first between dots or dashes: "31.12.2024"
  // and "31-12-2024" are day first wherever they are read, so a task file
  // reads the same from a timer without a locale as on the desktop. Only
  // slashes need the locale's order.
  if (Separators[0] == Separators[1] && (Separators[0] == '.' || Separators[0] == '-'))
    Order = 1;
  // Has to come after the separator rule, which would read "2024-12-31" as day first.
  if (Digits[0] >= 3) Order = 2;
  int YearDigits;
  switch (Order) {
    case 0: Month = Fields[0]; Day = Fields[1]; Year = Fields[2]; YearDigits = int(Digits[2]); break;
    case 1: Day = Fields[0]; Month = Fields[1]; Year = Fields[2]; YearDigits = int(Digits[2]); break;
    default: Year = Fields[0]; Month = Fields[1]; Day = Fields[2]; YearDigits = int(Digits[0]); break;
  }
  // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950. The digits typed count, not
  // the value, so "0024" stays year 24. Ranges are left to EncodeDateTime.
  if (YearDigits <= 2) Year += Year < 50 ? 2000 : 1900;
  return true;
}

bool ScanTime(TDateScanner& Scan, const TFormatSettings& Settings, int& Hour, int& Min,
              int& Sec, int& MSec) {
  size_t Digits;
  Min = Sec = MSec = 0;
  // The hour may have one digit, but minutes and seconds need two. The colon is required, so a
  // lone number is not a time.
  if (!Scan.Number(Hour, Digits, 2) || Scan.Peek() != ':') return false;
  Scan.Skip();
  if (!Scan.Number(Min, Digits, 2) || Digits != 2) return false;
  if (Scan.Peek() == ':') {
    Scan.Skip();
    if (!Scan.Number(Sec, Digits, 2) || Digits != 2) return false;
    if (Scan.Peek() == '.' || Scan.Peek() == ',') {
      Scan.Skip();
      // The digits are a decimal fraction and are scaled to milliseconds below: ".5" has one digit
      // and is multiplied by 10 twice, giving 500.
      if (!Scan.Number(MSec, Digits, 3)) return false;
      while (Digits++ < 3) MSec *= 10;
    }
  }
  Scan.SkipBlanks();
  bool Pm = false;
  bool Marked = true;
  // The locale's marker is tried first, then the English one, so texts written without a locale
  // can be read as well.
  if (Scan.Word(Settings.TimePMString) || Scan.Word("pm")) {
    Pm = true;
  } else if (!(Scan.Word(Settings.TimeAMString) || Scan.Word("am"))) {
    Marked = false;
  }
  if (!Marked) return true;
  if (Hour < 1 || Hour > 12) return false;
  // With a marker, 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15. Unmarked hours were
  // returned as read, and EncodeDateTime checks their range.
  Hour = Hour % 12 + (Pm ? 12 : 0);
  return true;
}

}  // namespace

// Accepts a date, a time, or a date followed by a time, with blanks around them. The whole text
// must be used up, and Value changes only on success.
bool TryStrToDateTime(const std::string& Text, TDateTime& Value, const TFormatSettings& Settings) {
  TDateScanner Scan(Text);
  Scan.SkipBlanks();
  const size_t Start = Scan.Pos();
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  bool HaveDate = ScanDate(Scan, Settings, Year, Month, Day);
  // A failed date scan may have consumed digits: in "12:30" it takes the 12 before the colon stops
  // it, so the time scan starts over.
  if (!HaveDate) Scan.Reset(Start);
  if (HaveDate) {
    if (Scan.Peek() == 'T') Scan.Skip();
    Scan.SkipBlanks();
  }
  bool HaveTime = false;
  // A date with nothing after it is complete and means midnight.
  if (!Scan.AtEnd()) {
    HaveTime = ScanTime(Scan, Settings, Hour, Min, Sec, MSec);
    Scan.SkipBlanks();
    if (!HaveTime || !Scan.AtEnd()) return false;
  }
  if (!HaveDate && !HaveTime) return false;
  // A time alone is put on day 0, so the value is just the fraction: 06:00 gives 0.25.
  if (!HaveDate) {
    Year = 1899;
    Month = 12;
    Day = 30;
  }
  return EncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, Value);
}
