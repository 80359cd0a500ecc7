#pragma once
// The shared vocabulary of task and program settings: the enumerations that
// task files, the settings file and the command line store as numbers, the
// small settings records, the program settings record, the date and time
// format texts, the tables of program codes and placeholders, and the
// program-wide variables that start-up fills once.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

// Days since 1899-12-30 with the time of day as fraction, in local time.
using TDateTime = double;

// Enumerations are stored as one byte and written to INI files as their
// ordinal numbers.

enum TSecDirMode : std::uint8_t { sdNone, sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive };
enum TSecSelection : std::uint8_t { ssDirs, ssFiles };
enum TAction : std::uint8_t { taRestore, taVerify, taCleanup };
enum TDownMode : std::uint8_t { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };
enum TSuspendMode : std::uint8_t { smNone, smStandby, smHibernate };
enum TInteraction : std::uint8_t { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };
enum TStatusStyle : std::uint8_t { ssDefault, ssNormal, ssOnTop, ssBehind };
enum TIncludeMode : std::uint8_t { buInclude, buExclude };
enum TACaptionType : std::uint8_t { ctNew, ctNewTask, ctBuTask };
enum TEditStatus : std::uint8_t { esNew, esChanged, esSaved };
enum TSizeMode : std::uint8_t { szAll, szSmaller, szLarger, szBetween };
enum TAutoStart : std::uint8_t {
  asNone, asLogon, asDaily, asDailyAt, asLogoff, asWeekly, asWeekDay, asByRequest
};
enum TBuStatus : std::uint8_t { bsOK, bsCanceled, bsCancelAll, bsFull, bsBroken };
enum TBuResult : std::uint8_t {
  brOK, brShutdown, brLogOff, brStandby, brHibernate, brError, brWait, brRepeat
};
enum TCharRepl : std::uint8_t { cpNot, cpSimple };
enum TIniLoc : std::uint8_t { ilNormal, ilRegistry, ilCommand };
enum TFileSystem : std::uint8_t {
  fsNotAvail, fsNtfs, fsExtFat, fsLtfs, fsRemote, fsReFS, fsBTRFS, fsCryptomat, fsExt4, fsFat
};
enum TSchedMode : std::uint8_t { smNormal, smDiff, smIncr, smDiff2, smIncr2 };
enum TWindowAction : std::uint8_t { waDefPos, waChangeSize, waToolTips };

// Font styles and page orientation of the printer record.
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
enum TPrinterOrientation : std::uint8_t { poPortrait, poLandscape };

// A set of a small enumeration, kept as one byte: bit n stands for the value
// with ordinal n, which is also how the set is stored in files.
template <typename E>
class TByteSet {
public:
  constexpr TByteSet() = default;
  constexpr TByteSet(std::initializer_list<E> Values) {
    for (E Value : Values) Include(Value);
  }
  static constexpr TByteSet FromByte(std::uint8_t Bits) {
    TByteSet Result;
    Result.FBits = Bits;
    return Result;
  }
  constexpr std::uint8_t ToByte() const { return FBits; }
  constexpr bool Contains(E Value) const { return (FBits & Bit(Value)) != 0; }
  constexpr void Include(E Value) { FBits = static_cast<std::uint8_t>(FBits | Bit(Value)); }
  constexpr void Exclude(E Value) { FBits = static_cast<std::uint8_t>(FBits & ~Bit(Value)); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TByteSet, TByteSet) = default;

private:
  static constexpr std::uint8_t Bit(E Value) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(Value));
  }
  std::uint8_t FBits = 0;
};

using TSecSelections = TByteSet<TSecSelection>;
using TWindowActions = TByteSet<TWindowAction>;
using TFontStyles = TByteSet<TFontStyle>;

// Alternating full/differential/incremental schedule of an automatic task.
struct TSchedule {
  int StepMode = 0;  // 0 none, 1 daily change, 2 daily with weekly change, 3 weekly change
  int LastZyk = 0;   // the last step run; 1000 after a reset
  int AktZyk = 0;    // current step, from 1
  int WeekZyk = 0;   // current week within a daily-with-weekly cycle
  int NumZyk = 0;    // steps in a cycle
  int FullZyk = 0;   // weekday of the full backup, 0 = Monday
  TSchedMode SchedMode = smNormal;
};

// Security copies of one task direction (backup or synchronisation).
struct TSecSettings {
  TSecDirMode DirMode = sdNone;
  std::string DirPrefix;
  std::string DirSuffix;
  // May hold "%fdate%", "%bdate%" and "%btime%"; with several history copies
  // it is "#" alone or ends in "-#".
  std::string FileSuffix;
  int MaxHist = 0;     // below 2: one copy with a fixed suffix
  int MinHist = 0;
  int AgeInWeeks = 0;  // 0 keeps all
  TSecSelections Selection;
  // The one character (UTF-8) that follows "%bdate%" in FileSuffix; empty
  // when there is none (see UpdateBDateSeparator).
  std::string BDateSeparator;
};

// A window's stored place, independent of the screen resolution.
struct TFormPos {
  int xprim = 0;
  int xmult = 0;
  int yprim = 0;
  int ymult = 0;
  int w = 0;
  int h = 0;
  int wdiff = 0;
  int dpi = 0;
};

// Which old log files to delete.
struct TDateSelection {
  int Mode = 0;  // 0 older than Date, 1 days, 2 weeks, 3 months, 4 years
  int Count = 0;
  int Auto = 0;  // 1 on demand, 2 also automatically at program start
  TDateTime Date = 0;
};

// Proxy of the update check.
struct TProxyParams {
  bool UseProxy = false;
  std::string Server;
  std::string Username;
  std::string Password;
  int Port = 0;
};

// Page margins in tenths of a millimetre.
struct TPrinterMargins {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// The printer record the text viewer prints with.
struct TPrinterSettings {
  std::string PrtName;
  TPrinterMargins Margins;
  int Feed = 0;  // kept with the settings; the viewer does not use it
  std::string FontName;
  int FontSize = 0;
  TFontStyles FontStyle;
  TPrinterOrientation Orientation = poPortrait;
};

// The printer record's defaults: no printer chosen, margins 20, 15, 10 and
// 15 mm (left, top, right, bottom), "Courier New" 10 pt, portrait. Feed is
// left as it is.
void DefaultPrinterSettings(TPrinterSettings& Settings);

struct TZvCopySettings {
  std::string NoCompress;  // comma list of extensions that are never compressed
  int CompMode = 0;        // preset for new tasks: 0 none, 1 zip, 2 gzip
  int BufferSize = 0;      // bytes
  int FTPBufferSize = 0;   // bytes
};

struct TZvSecCopySettings {
  std::string BakPrefix;
  std::string SyncPrefix;
  std::string BakSuffix;
  std::string SyncSuffix;
};

struct TZvViewSettings {
  TWindowActions WindowActions;
  bool SizeProgress = false;
  bool InstantShowTask = false;
  bool StatusOnTop = false;
  bool PlaySound = false;
  bool ShowNotifications = false;
  bool ShowToolTips = false;
  bool DarkMode = false;
  int AutoWaitTime = 0;  // seconds
  int ComBgCol = 0;      // 0x00BBGGRR
  int ComFgCol = 0;
  std::string CustomCols;
};

struct TZvStartSettings {
  bool NoSplashScreen = false;
  bool FailNotification = false;
  bool ScanOnStart = false;
  bool UpdateChg = false;
  bool CheckUpdates = false;
  // The https base address of the update files; empty: none is set.
  std::string UpdateSource;
  TProxyParams ProxySettings;
  int StartupDelay = 0;  // seconds
};

struct TZvShutdownSettings {
  TDownMode DownMode = dmNone;
  bool LockComputer = false;
  int ShutdownDelay = 0;  // seconds
};

// Bits of TZvLogSettings::LogMode.
inline constexpr int kLogLevelMask = 0x003;    // 0 off, 1 short, 2 long, 3 verbose
inline constexpr int kLogExtraMessages = 0x004;
inline constexpr int kLogVerify = 0x008;
inline constexpr int kLogRestore = 0x010;
inline constexpr int kLogCleanup = 0x020;
inline constexpr int kLogPrint = 0x040;
inline constexpr int kLogDeletePrevious = 0x100;
inline constexpr int kLogPerTask = 0x200;

struct TZvLogSettings {
  int LogMode = 0;
  int LogSize = 0;  // kilobytes
  bool DecimalSizes = false;
  std::string MailLogPrefix;
  TDateSelection LogDelSettings;
};

struct TZvOtherSettings {
  std::string DefaultTask;
  std::string DefDriveId;  // "?" stands for the drive
  int MinPwdLength = 0;
  int MaxWaitTime = 0;  // seconds
  bool ContextMenu = false;
  bool UseWizard = false;
  bool VssLog = false;
  bool SMTPLog = false;
};

struct TZvDirectories {
  std::string TaskDir;
  std::string LogDir;
  std::string TempDir;
  TIniLoc IniLoc = ilNormal;
  bool UseTaskDir = false;
  bool UseLogDir = false;
  bool UseTempDir = false;
};

// The program settings record, copied by value.
struct TZvSettings {
  TZvCopySettings CopySettings;
  TZvSecCopySettings SecCopySettings;
  TZvViewSettings ViewSettings;
  TZvStartSettings StartSettings;
  TZvShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TZvLogSettings LogSettings;
  TZvOtherSettings OtherSettings;
  TZvDirectories Directories;
};

// The locale's texts for numbers, dates and times. Day names begin with
// Sunday, month names with January.
struct TFormatSettings {
  char DecimalSeparator = '.';
  std::string ThousandSeparator = ",";
  char DateSeparator = '-';
  // Date pattern in the order of the locale ("dd.mm.yyyy", "mm/dd/yyyy", ...).
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
};

// ---- Program-wide variables ----

extern TZvSettings ZvSettings;

// Date and time format texts; InitDateTimeFormats sets them from the locale.
extern std::string DateFormat;        // "yyyy-mm-dd"
extern std::string TimeFormatSec;     // "hh:nn:ss"
extern std::string TimeFormat;        // "hh:nn"
extern std::string PickerDateFormat;  // "yyyy-MM-dd"
extern std::string PickerTimeFormat;  // "HH:mm"

// What started a run, indexed by StartAppKind; shown after the task name in
// the progress window, in words a screen reader can say (no letter codes).
// Start kind 5 has no entry.
inline constexpr std::array<const char*, 5> ProgramCodes = {"", "systemd", "ZvMailBackup", "ZvStarter",
                                                             "ZvPlaner"};

// The order is fixed: the placeholder dialog picks entries by position and
// the expanders switch on it.
inline constexpr std::array<const char*, 10> ExtProgPlaceholders = {
    "%taskname%", "%dest%",     "%zipname%",  "%sysdir%", "%taskdir%",
    "%progpath%", "%username%", "%password%", "%logfile%", "%status%"};
inline constexpr std::array<const char*, 10> LogNamePlaceholders = {
    "%date%",     "%time%",         "%yaw%",  "%yam%",   "%year%",
    "%username%", "%computername%", "%dest%", "%drive%", "%volume%"};

extern std::string IniDir;
extern std::string ProgDirIniName;
extern std::string SettingsFileName;
extern std::string ProgTempDir;
extern std::string WorkTempDir;
extern std::string UserDocDir;
extern std::string CurTaskDir;
extern std::string ProgLogFile;
extern std::string CurrentUser;
extern int ErrorCount;
extern int StartAppKind;  // 0 direct, 1 scheduler, 2 mail-profile program, 3 starter, 4 planner, 5 watchdog
extern int TaskStatus;    // 0 none, 1 task not found, 2 destination missing, 3 source missing,
                          // 4 errors, 5 aborted, 6 invalid task configuration
extern TFormatSettings DefFormatSettings;
extern bool ScreenReaderActive;
extern bool EventLogAvailable;
extern bool TaskSchedulerAvailable;
extern bool IsWin64;
extern bool IsNative64;
extern bool IsWin2000Up;
extern bool IsVistaUp;
extern bool IsWin7Up;
extern bool IsWin8Up;
extern bool IsWin10Up;

// ---- Routines ----

// BDateSeparator becomes the character right after "%bdate%" (any case) in
// FileSuffix when at least one more character follows it; else empty.
void UpdateBDateSeparator(TSecSettings& Settings);

// Sets the five format texts from the user's locale.
void InitDateTimeFormats();

// Day names of the locale for 1 = Monday ... 7 = Sunday; ShortDayName(0)
// and numbers out of range give an empty text.
std::string LongDayName(int Day);
std::string ShortDayName(int Day);

// The locale's format settings as the user's environment names them.
TFormatSettings GetLocaleFormatSettings();

// Gives every field of the program settings record its start value;
// LogDelSettings and PrinterSettings.Feed are left as they are.
void DefaultSettings(TZvSettings& Settings);

// DefaultSettings, then the default task folder and the per-drive folder
// template of the current user-interface language.
void SetDefaultSettings(TZvSettings& Settings);

// The user's Documents folder + "Zembra/".
std::string DefaultTaskDir();

// ---- Date-time texts ----

// Formats Value with a pattern of the letters d, m, y, h, n, s, z (any case,
// "m" after an hour meaning minutes), ddd/dddd and mmm/mmmm for names,
// "am/pm", "a/p" and "ampm" for a 12-hour clock, and quoted literals.
std::string FormatDateTime(const std::string& Format, TDateTime Value,
                           const TFormatSettings& Settings = DefFormatSettings);

// Reads a date, a date and time, or a time of day: ISO form first
// ("yyyy-mm-dd hh:nn:ss"), then the locale's date order.
bool TryStrToDateTime(const std::string& Text, TDateTime& Value,
                      const TFormatSettings& Settings = DefFormatSettings);

// Calendar date and time of day to TDateTime and back; EncodeDateTime gives
// false for an invalid date or time.
bool EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                    TDateTime& Value);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec);
