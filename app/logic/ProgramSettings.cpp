/*
 * Loads the program settings from their ini file and writes them back without losing what another
 * running process stored there meanwhile. LoadFromIni fills the members and keeps two snapshots:
 * FDiskBase, what the file held, and FOwnBase, what this process would have written right after
 * loading. SaveToIni compares both with the file's present content key by key, while WriteValues
 * changes single keys and moves only those in the snapshots. Update, proxy and dark mode values
 * live in the language file and go through ChangeLangFile instead. SetCommandLineFolders has to
 * run before LoadFromIni, which uses its results.
 */
#include "app/logic/ProgramSettings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/FormPos.h"
#include "core/MessageBox.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/PrinterSettings.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "engine/Crypt.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

// Updates and Proxy are sections of the language file and Printer is one of the settings file;
// Config exists in both, since DarkMode is kept in the language file's Config section.
constexpr const char* kConfig = "Config";
constexpr const char* kUpdates = "Updates";
constexpr const char* kPrinter = "Printer";
constexpr const char* kProxy = "Proxy";

// File types that are never worth compressing, whatever the user stored.
constexpr const char* kBuiltInNoCompress =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

// Old-log deletion when the file has none: every 6 months, on demand.
constexpr int kDefaultLogDelete = 0x3006;

// Stored passwords hold at most this many characters.
constexpr int kStoredPasswordLength = 64;

// Entries of a page's history menu.
constexpr int kHistoryLength = 25;

// An empty name counts as failure, so callers take their fallback folder without a call to the
// file system.
bool CreateDir(const std::string& Dir) { return !Dir.empty() && ForceDirectories(Dir); }

// An empty path stays empty, which lets callers still test the result for "no folder".
std::string WithDelimiter(const std::string& Dir) {
  return Dir.empty() ? Dir : AddPathDelimiter(Dir);
}

// The error_code form does not throw when the current folder cannot be determined, for instance
// because it was deleted; relative names then start at "/".
std::string CurrentFolder() {
  std::error_code ec;
  const std::string dir = std::filesystem::current_path(ec).string();
  return ec ? std::string("/") : dir;
}

TDateTime LocalToday() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  // Whole numbers are days and the fraction is the time of day, so the cast leaves midnight:
  // 45000.75 becomes 45000.
  return static_cast<TDateTime>(static_cast<int64_t>(now));
}

std::string CipherKey() {
  std::string key;
  UnscrambleKey(CryptKeyHex, key);
  return key;
}

// Integers written as "$" and hexadecimal digits; plain numbers are read too.
int ReadDollarInt(const TMemIniFile& Ini, const std::string& Key, int Default) {
  const std::string text = Trim(Ini.ReadString(kConfig, Key, ""));
  // Text without a leading "$", a lone "$" and a missing key all take the ordinary integer path,
  // which also supplies the default.
  if (text.size() < 2 || text[0] != '$') return Ini.ReadInteger(kConfig, Key, Default);
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + 1, &end, 16);
  // The whole text has to be a number: "$3006" gives 12294, while "$30x6", a sign after the "$" or
  // a value above 0x7FFFFFFF gives the default.
  if (*end != '\0' || text[1] == '-' || text[1] == '+' || value > 0x7FFFFFFF) return Default;
  return static_cast<int>(value);
}

std::string DollarHex(int Value) {
  char buffer[16];
  // Four digits are the least, not the most: 6 becomes "$0006" and 0x13006 becomes "$13006".
  // ReadDollarInt reads both.
  std::snprintf(buffer, sizeof buffer, "$%04X", static_cast<unsigned>(Value));
  return buffer;
}

// Layout: the low 12 bits hold the count (at most 4095), the next four the mode and bit 16 the
// value 2 of Auto. Count 6 with mode 3 gives 0x3006, and with Auto 2 it gives 0x13006.
// UnpackLogDelete has to follow any change here.
int PackLogDelete(const TDateSelection& Sel) {
  int value = Sel.Count & 0xFFF;
  if (Sel.Mode >= 1 && Sel.Mode <= 4) value += 0x1000 * Sel.Mode;
  if (Sel.Auto == 2) value += 0x10000;
  return value;
}

void UnpackLogDelete(int Value, TDateSelection& Sel) {
  Sel.Count = Value & 0xFFF;
  const int mode = (Value >> 12) & 0xF;
  // Only modes 1 to 4 exist in the stored form; anything else reads as 0. The date has no place in
  // the packed value, so it is set to today on each load.
  Sel.Mode = mode >= 1 && mode <= 4 ? mode : 0;
  Sel.Auto = (Value & 0x10000) != 0 ? 2 : 1;
  Sel.Date = LocalToday();
}

// Entries "History0" ... of a list section the previous versions wrote.
TTaskList ReadOldHistory(const TMemIniFile& Ini, const std::string& Section) {
  TTaskList list;
  std::set<std::string> seen;
  for (int i = 0; i < kHistoryLength; ++i) {
    const std::string name = Ini.ReadString(Section, "History" + std::to_string(i), "");
    // A gap in the numbering is skipped and does not end the list, and of equal names the first
    // one stays. Unlike ReadTaskList, this does not check whether the files exist.
    if (name.empty() || !seen.insert(name).second) continue;
    list.push_back({name, false});
  }
  return list;
}


}  // namespace

// ---------------------------------------------------------------------------
// Where the files are

std::string GetSettingsFolder(TIniLoc& Loc) {
  std::string dataDir, docDir, progFilesDir;
  GetProgramDirs(dataDir, docDir, progFilesDir);
  return ChooseSettingsFolder(ProgDir, dataDir, ProgramOnUsbDrive(), GetIniPathFromRegistry(""), Loc);
}

// A name from the command line wins and can have four forms: "sub/" is a folder that receives the
// program's own file name, an absolute name is used where it is, a bare "work" becomes "work.ini"
// in the settings folder (a bare "work.cfg" keeps its extension), and "sub/work" starts at the
// current folder. Loc changes only in this case. Without such a name the settings folder is used,
// or DataFolder when the settings folder cannot be created.
std::string ChooseSettingsFileName(const std::string& CmdIniName,
                                   const std::string& SettingsFolder,
                                   const std::string& DataFolder, TIniLoc& Loc) {
  const std::string ownName = ProgName + ".ini";
  const std::string standard = WithDelimiter(SettingsFolder) + ownName;
  std::string result;
  if (!CmdIniName.empty()) {
    const std::string name = ExpandPathPlaceholders(CmdIniName);
    if (name.back() == '/') {
      result = ExpandPath(CurrentFolder(), name) + ownName;
    } else if (IsAbsolutePath(name)) {
      result = SetFileExt(name, "ini", 0);
    } else if (name.find('/') == std::string::npos) {
      result = WithDelimiter(SettingsFolder) +
               (name.find('.') == std::string::npos ? name + ".ini" : name);
    } else {
      result = ExpandPath(CurrentFolder(), SetFileExt(name, "ini", 0));
    }
    Loc = ilCommand;
  } else if (CreateDir(SettingsFolder)) {
    result = standard;
    ImportOldSettingsFile(GetAppDataDir(), result);
  } else {
    result = WithDelimiter(DataFolder) + ownName;
  }
  // An existing file is taken without touching its folder. Where the file is still missing and its
  // folder cannot be created, even a name from the command line gives way to the standard one.
  if (!FileExists(result, true) && !CreateDir(ExtractFilePath(result))) result = standard;
  return result;
}

// Finds the task folder without loading the settings: the command line comes first, then the
// stored JobDir, then the default. A stored folder has to exist already; ReadFolders, in contrast,
// tries to create it.
std::string StoredTaskFolder(const std::string& IniFileName, const std::string& CmdTaskDir) {
  if (!CmdTaskDir.empty()) {
    return WithDelimiter(ExpandPath(CurrentFolder(), ExpandPathPlaceholders(CmdTaskDir)));
  }
  std::string stored;
  try {
    stored = TUnicodeIniFile::CreateForRead(IniFileName)->ReadString(kConfig, "JobDir", "");
  } catch (const EStreamError&) {
    // An unreadable settings file counts as one that stores no folder, so the default follows.
    stored.clear();
  }
  const std::string folder = ExpandPathPlaceholders(WithDelimiter(stored));
  if (!stored.empty() && DirectoryExists(folder, true)) return WithDelimiter(folder);
  return DefaultTaskDir();
}

// ---------------------------------------------------------------------------
// Locked writes

// ---------------------------------------------------------------------------
// Task lists

void ReadTaskList(const TMemIniFile& Ini, const std::string& Section, const std::string& TaskDir,
                  TTaskList& List) {
  List.clear();
  // Count limits the search and a missing number is only skipped. A leading "&" marks a comment
  // line: "&Weekly" becomes the comment "Weekly". A task whose file is gone leaves the list in
  // memory and so also the file at the next save.
  const int count = Ini.ReadInteger(Section, "Count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string value = Ini.ReadString(Section, "Task" + std::to_string(i), "");
    if (value.empty()) continue;
    if (value[0] == '&') {
      List.push_back({value.substr(1), true});
      continue;
    }
    // Tasks are listed relative to the task folder when they lie below it.
    if (FileExists(MakeAbsolutePath(TaskDir, ExpandPathPlaceholders(value)), true)) {
      List.push_back({value, false});
    }
  }
}

void WriteTaskList(TMemIniFile& Ini, const std::string& Section, const TTaskList& List) {
  // Erasing first keeps a shorter list from leaving entries of a longer one behind. It takes every
  // other key of the section along, so anything else stored there has to be written after this
  // call.
  Ini.EraseSection(Section);
  Ini.WriteInteger(Section, "Count", static_cast<int32_t>(List.size()));
  for (size_t i = 0; i < List.size(); ++i) {
    const TTaskListItem& item = List[i];
    Ini.WriteString(Section, "Task" + std::to_string(i), (item.Comment ? "&" : "") + item.Name);
  }
}

// ---------------------------------------------------------------------------
// The settings

TProgramSettings::TProgramSettings(TZvSettings& ASettings)
    : DefTaskDir(DefaultTaskDir()),
      LastExpDir(WithDelimiter(GetUserDocumentsDir())),
      Settings(ASettings) {
  LangFile = LangCfgFile;
  // The list has its full number of slots even before a file is loaded.
  for (int i = 0; i < kAutoTaskSlots; ++i) AutoTasks.emplace_back("");
}

TProgramSettings::TIniSnapshot TProgramSettings::Snapshot(const TMemIniFile& Ini) {
  TIniSnapshot values;
  std::vector<std::string> sections;
  std::vector<std::pair<std::string, std::string>> lines;
  Ini.ReadSections(sections);
  for (const std::string& section : sections) {
    Ini.ReadSectionValues(section, lines);
    // A key written twice reads as its first line.
    for (auto& [key, value] : lines) {
      // Sections and keys are matched without regard to case, and the line break keeps the two
      // parts apart: "ab" with "c" cannot equal "a" with "bc". The spelling found in the file is
      // kept in the value, since SaveToIni writes keys back with it.
      const std::string id = AnsiLowerCase(section) + '\n' + AnsiLowerCase(key);
      values.emplace(id, TIniValue{section, key, std::move(value)});
    }
  }
  return values;
}

// Needs IniLoc already set, because the log folder rule below depends on it. The task folder is
// made absolute here against the current folder; temporary and log folder may stay relative, and
// ReadFolders then places them below the task folder.
void TProgramSettings::SetCommandLineFolders(const TRunSettings& Cmd,
                                             const std::string& SettingsFolder,
                                             const std::string& IniFileName) {
  CmdTaskDir.clear();
  if (!Cmd.DirName.empty()) {
    CmdTaskDir = WithDelimiter(ExpandPath(CurrentFolder(), ExpandPathPlaceholders(Cmd.DirName)));
  }
  CmdTempDir = ExpandPathPlaceholders(Cmd.TDir);
  CmdLogDir = ExpandPathPlaceholders(Cmd.LDir);
  if (!CmdLogDir.empty() || IniLoc != ilCommand) return;
  // A settings file on a medium of its own (a stick) keeps its logs there;
  // on this file system the root is the only folder any two paths share.
  const std::string iniFolder = ExtractFilePath(IniFileName);
  const std::string common = CommonPathPrefix(iniFolder, WithDelimiter(SettingsFolder));
  // With the settings file in "/media/stick/" and the settings folder below "/home/", only "/" is
  // shared, so the logs go to "/media/stick/". With any longer shared path the log folder stays
  // unset.
  if (common.empty() || common == "/") CmdLogDir = iniFolder;
}

namespace {

bool HasSections(const TMemIniFile& Ini) {
  std::vector<std::string> Sections;
  Ini.ReadSections(Sections);
  return !Sections.empty();
}

// A file without a name or without readable status counts as empty, so LoadFromIni does not report
// a missing file as damaged.
int64_t FileSize(const std::string& Name) {
  TFsStat St;
  return Name.empty() || FsStat(Name, true, St) != 0 ? 0 : St.Size;
}

}  // namespace

bool TProgramSettings::LoadFromIni(const std::string& AFileName) {
  FFileName = AFileName;
  SettingsFileName = AFileName;
  ProgDirIniName = WithDelimiter(ProgDir) + ProgName + ".ini";
  const bool exists = FileExists(FFileName, true);
  // The file beside the program serves as starting settings; saving always
  // goes to the chosen file.
  const bool fromProgDir = !exists && FileExists(ProgDirIniName, true);
  const std::string source = fromProgDir ? ProgDirIniName : FFileName;

  std::unique_ptr<TUnicodeIniFile> ini;
  FLoadError.clear();
  try {
    ini = TUnicodeIniFile::CreateForRead(source);
  } catch (const EStreamError& e) {
    FLoadError = e.what();
    ErrorDialog(e.what());
    // Loading goes on without a file so that the members still receive their defaults; FLoadError
    // keeps the reason.
    ini = TUnicodeIniFile::CreateForRead(std::string());
  }
  // Tested only when opening succeeded, so the first error is not replaced. A file of zero bytes
  // is not reported.
  if (FLoadError.empty() && !HasSections(*ini) && FileSize(source) > 0) {
    // Every settings file the program writes has sections: this one is
    // damaged or not a settings file at all.
    FLoadError = SafeFormat(_("The settings file \"%s\" is damaged: it holds no sections."), {source});
  }
  // When the values came from the file beside the program, the chosen file does not exist yet and
  // its base is empty. Anything found in it at a later save therefore counts as written by another
  // process.
  FDiskBase = exists ? Snapshot(*ini) : TIniSnapshot();

  ReadWindowPosition(*ini);
  // The order matters: ReadFolders sets CurTaskDir, against which ReadAutoTasks and ReadTaskLists
  // look for files, and ReadConfig supplies the slot count and the SysTray value that
  // ReadAutoTasks uses and may change.
  ReadFolders(*ini);
  ReadConfig(*ini);
  ReadAutoTasks(*ini);
  ReadTaskLists(*ini);
  LoadVerifySettings(*ini, VerifyDefaults, VerifyHistory);
  Utilities.Clear();
  Utilities.LoadFromIni(*ini, kUtilitiesSection);
  FUtilitiesRead = ini->SectionExists(kUtilitiesSection);
  if (OnLoadSections) OnLoadSections(*ini);
  if (!LangFile.empty()) {
    Settings.ViewSettings.DarkMode = ReadIniBool(LangFile, kConfig, "DarkMode", true);
  }
  LoadPrinterSettings(*ini, kPrinter, Settings.PrinterSettings);
  if (ResetForm) ResetWindows(kResetPosition | kResetSize);
  // The reader's copy is never written: it only shows what a save of the
  // settings as loaded would write.
  WriteAll(*ini);
  // Comparing later saves with this snapshot, not with the file's text, keeps defaults and
  // adjusted values from looking like changes. If the file has no BufferSize, FDiskBase lacks the
  // key but FOwnBase holds 4194304, so an untouched setting still counts as unchanged.
  FOwnBase = Snapshot(*ini);
  return exists || fromProgDir;
}

void TProgramSettings::ReadWindowPosition(const TUnicodeIniFile& Ini) {
  const TWindowDefaults& def = WindowDefaults;
  FormPos.dpi = Ini.ReadInteger(kConfig, "PixelsPerInch", def.Dpi);
  FormPos.xprim = Ini.ReadInteger(kConfig, "Left", def.Left);
  // MultLeft falls back to DualMonPos and only then to the default; MultTop below falls back to
  // Top.
  FormPos.xmult =
      Ini.ReadInteger(kConfig, "MultLeft", Ini.ReadInteger(kConfig, "DualMonPos", def.Left));
  FormPos.yprim = Ini.ReadInteger(kConfig, "Top", def.Top);
  FormPos.ymult = Ini.ReadInteger(kConfig, "MultTop", FormPos.yprim);
  FormPos.w = Ini.ReadInteger(kConfig, "Width", def.DefWidth);
  // A width or height below the minimum is replaced by the default size, not raised to the
  // minimum.
  if (FormPos.w < def.MinWidth) FormPos.w = def.DefWidth;
  FormPos.h = Ini.ReadInteger(kConfig, "Height", def.DefHeight);
  if (FormPos.h < def.MinHeight) FormPos.h = def.DefHeight;
}

void TProgramSettings::ReadFolders(const TUnicodeIniFile& Ini) {
  TZvDirectories& dirs = Settings.Directories;

  FStoredJobDir = Ini.ReadString(kConfig, "JobDir", "");
  std::string taskDir = WithDelimiter(FStoredJobDir);
  // A stored folder equal to the default is held as empty, which stands for "use the default" here
  // and in ApplyEditedSettings.
  if (!taskDir.empty() && DirsEqual(ExpandPathPlaceholders(taskDir), DefTaskDir)) taskDir.clear();
  if (!taskDir.empty() && !CreateDir(ExpandPathPlaceholders(taskDir))) taskDir.clear();
  dirs.TaskDir = taskDir;
  // The stored text, the override and the value in use are kept apart, so WriteConfig can tell a
  // folder given for this run from one chosen in the preferences. The log and temporary folders
  // below follow the same pattern.
  FTaskDirOverride = CmdTaskDir;
  // A folder the command line gave cannot be changed in the preferences.
  dirs.UseTaskDir = CmdTaskDir.empty();
  if (!CmdTaskDir.empty()) {
    dirs.TaskDir = CmdTaskDir;
    CurTaskDir = CmdTaskDir;
  } else if (!taskDir.empty()) {
    CurTaskDir = WithDelimiter(ExpandPathPlaceholders(taskDir));
  } else {
    CurTaskDir = DefTaskDir;
    CreateDir(DefTaskDir);
  }

  // A command-line folder that is relative lies below the task folder in use.
  auto commandFolder = [](const std::string& Dir) {
    // Reads CurTaskDir, so the task folder has to be settled before this is called.
    return WithDelimiter(IsAbsolutePath(Dir) ? Dir : WithDelimiter(CurTaskDir) + Dir);
  };

  FStoredProtDir = Ini.ReadString(kConfig, "ProtDir", "");
  dirs.LogDir = FStoredProtDir;
  FLogDirOverride.clear();
  // If the command-line folder cannot be created, the stored one remains in force and can still be
  // edited in the preferences.
  if (!CmdLogDir.empty() && CreateDir(commandFolder(CmdLogDir))) {
    FLogDirOverride = dirs.LogDir = commandFolder(CmdLogDir);
  }
  dirs.UseLogDir = FLogDirOverride.empty();
  const std::string logDir = ExpandPathPlaceholders(dirs.LogDir);
  ProgLogFile = ProgramLogFile(FFileName, CreateDir(logDir) ? logDir : std::string());

  FStoredTempDir = Ini.ReadString(kConfig, "TempDir", "");
  dirs.TempDir = FStoredTempDir;
  FTempDirOverride.clear();
  if (!CmdTempDir.empty() && CreateDir(commandFolder(CmdTempDir))) {
    FTempDirOverride = dirs.TempDir = commandFolder(CmdTempDir);
  }
  dirs.UseTempDir = FTempDirOverride.empty();
  if (ProgTempDir.empty()) ProgTempDir = GetProgramTempDir();
  WorkTempDir = UseDirectoryOrDefault(ExpandPathPlaceholders(dirs.TempDir), ProgTempDir);
}

// Where the default passed is the member itself, a missing key leaves the member's present value;
// otherwise the default given here applies. A key read here needs its counterpart in WriteConfig.
void TProgramSettings::ReadConfig(const TUnicodeIniFile& Ini) {
  auto readInt = [&](const char* Key, int Default) { return Ini.ReadInteger(kConfig, Key, Default); };
  auto readBool = [&](const char* Key, bool Default) { return Ini.ReadBool(kConfig, Key, Default); };
  auto readStr = [&](const char* Key, const std::string& Default) {
    return Ini.ReadString(kConfig, Key, Default);
  };

  ErrorCount = readInt("ErrorCount", 0);
  LastError = readInt("LastError", 0);
  LastExpDir = readStr("LastExport", LastExpDir);

  TZvCopySettings& copy = Settings.CopySettings;
  const std::string noCompress = readStr("NoCompress", "");
  // The built-in types are put in front of whatever is stored, so the stored list can only add
  // types. Removing "zip" from the file has no effect after the next load.
  copy.NoCompress =
      SortCommaText(noCompress.empty() ? std::string(kBuiltInNoCompress)
                                       : std::string(kBuiltInNoCompress) + "," + noCompress);
  copy.BufferSize = readInt("BufferSize", 4194304);
  copy.FTPBufferSize = readInt("FtpBufferSize", 262144);
  copy.CompMode = readInt("CompPref", 0);

  TZvSecCopySettings& sec = Settings.SecCopySettings;
  sec.BakPrefix = readStr("BakPrefix", sec.BakPrefix);
  sec.SyncPrefix = readStr("SyncPrefix", sec.SyncPrefix);
  sec.BakSuffix = readStr("BakSuffix", sec.BakSuffix);
  sec.SyncSuffix = readStr("SyncSuffix", sec.SyncSuffix);

  TZvViewSettings& view = Settings.ViewSettings;
  view.WindowActions = {};
  view.SizeProgress = readBool("SizeProgress", false);
  view.InstantShowTask = readBool("InstantShow", false);
  view.StatusOnTop = readBool("StatusOnTop", false);
  view.PlaySound = readBool("PlaySound", true);
  view.ShowToolTips = readBool("ShowHints", true);
  // Without a key of its own, this follows the tooltip setting read just before.
  view.ShowNotifications = readBool("ShowNotifications", view.ShowToolTips);
  view.AutoWaitTime = readInt("WaitTime", view.AutoWaitTime);
  view.ComBgCol = readInt("CommentBgColor", view.ComBgCol);
  view.ComFgCol = readInt("CommentFgColor", view.ComFgCol);
  view.CustomCols = readStr("CustomColors", "");

  TZvStartSettings& start = Settings.StartSettings;
  start.StartupDelay = readInt("Startup", start.StartupDelay);
  start.NoSplashScreen = readBool("NoSplash", false);
  start.FailNotification = readBool("NotifyFailure", true);
  start.ScanOnStart = readBool("ScanDir", true);

  TZvShutdownSettings& down = Settings.ShutdownSettings;
  int downMode = readInt("Shutdown", down.DownMode);
  // Powering off without the shutdown path is what the old "1" meant; here
  // both end in the same poweroff, which "2" names.
  if (IsWin10Up && downMode == dmPowerOff) downMode = dmShutdown;
  // The number is checked as an int before it becomes an enum value; outside the range, the mode
  // already in the record stays.
  if (downMode >= dmNone && downMode <= dmHybrid) down.DownMode = static_cast<TDownMode>(downMode);
  down.ShutdownDelay = readInt("ShutdownDelay", down.ShutdownDelay);
  down.LockComputer = readBool("LockComputer", down.LockComputer);

  TZvLogSettings& log = Settings.LogSettings;
  log.LogMode = ReadDollarInt(Ini, "Protocol", log.LogMode);
  log.LogSize = readInt("ProtocolSize", log.LogSize);
  log.DecimalSizes = readBool("DecimalSizes", false);
  log.MailLogPrefix = readStr("MailLogPrefix", log.MailLogPrefix);
  UnpackLogDelete(ReadDollarInt(Ini, "ProtocolDelete", kDefaultLogDelete), log.LogDelSettings);

  Settings.Directories.IniLoc = IniLoc;
  TZvOtherSettings& other = Settings.OtherSettings;
  other.DefaultTask = readStr("DefaultTask", "");
  other.DefDriveId = readStr("DriveId", GetDriveFolderTemplate());
  other.MinPwdLength = readInt("MinPwdLength", 6);
  other.MaxWaitTime = readInt("MaxWaitTime", 2);
  other.UseWizard = readBool("UseWizard", true);
  // Two flags in one number: 1 for VssLog and 2 for SMTPLog, so 3 switches both on. WriteConfig
  // adds them up the same way.
  const int logFiles = readInt("LogFiles", 0);
  other.VssLog = (logFiles & 1) != 0;
  other.SMTPLog = (logFiles & 2) != 0;
  SysTray = readBool("SysTray", false);
  OldIcon = readInt("OldIcon", 0);
  FTaskCountRead = readInt("TaskCount", 0);
}

void TProgramSettings::ReadAutoTasks(const TUnicodeIniFile& Ini) {
  AutoTasks.clear();
  AutoActive = WaitActive = LogOffActive = false;
  // A count above the slot limit is cut and a negative one reads nothing. The loop that follows
  // fills up with empty slots, so the list always ends with kAutoTaskSlots entries or more.
  for (int n = 0; n < std::min(FTaskCountRead, kAutoTaskSlots); ++n) {
    const std::string section = "AutoTask" + std::to_string(n);
    std::string path = Ini.ReadString(section, "Name", "");
    // Task folders move (another disk, another user name): the same file in
    // the task folders still counts.
    if (!path.empty() && !DirectoryExists(ExtractFilePath(ExpandPathPlaceholders(path)), true)) {
      // The search starts only when the stored folder is gone, not when just the file is missing.
      // The folder in use is tried before the default one, and if neither has the file, the stored
      // path stays.
      const std::string name = ExtractFileName(path);
      if (FileExists(WithDelimiter(CurTaskDir) + name, true)) {
        path = WithDelimiter(CurTaskDir) + name;
      } else if (FileExists(WithDelimiter(DefTaskDir) + name, true)) {
        path = WithDelimiter(DefTaskDir) + name;
      }
    }
    AutoTasks.emplace_back(path);
    AutoTasks.back().LoadFromIni(Ini, section);
  }
  while (static_cast<int>(AutoTasks.size()) < kAutoTaskSlots) AutoTasks.emplace_back("");

  for (const TAutoTask& slot : AutoTasks) {
    const TAutoStart mode = slot.BuProcess;
    // The flags nest: each mode that sets LogOffActive also sets WaitActive, and each that sets
    // WaitActive also sets AutoActive. asWeekDay belongs to all three groups.
    if (mode != asNone) AutoActive = true;
    if (mode == asDailyAt || mode == asLogoff || mode == asWeekDay || mode == asByRequest) {
      WaitActive = true;
    }
    if (mode == asLogoff || mode == asWeekDay) LogOffActive = true;
  }
  // Slots that wait for a time, a logoff or a request need the program to
  // stay in the background.
  if (WaitActive) SysTray = true;
}

void TProgramSettings::ReadTaskLists(const TUnicodeIniFile& Ini) {
  ReadTaskList(Ini, "MyBackup", CurTaskDir, BackupTasks);
  CurrentTask = Ini.ReadString("Backup", "LastFile", "");
  // Also applies when the list has entries but none of their files exist, because ReadTaskList has
  // dropped them by then.
  if (BackupTasks.empty() && Ini.SectionExists("BackupList")) {
    BackupTasks = ReadOldHistory(Ini, "BackupList");
  }

  struct TPage {
    const char* Section;
    const char* OldSection;
    // References to the members, so filling a page in the loop below fills the program's own lists
    // and current names.
    TTaskList& List;
    std::string& Current;
  };
  const TPage pages[] = {{"MyRestore", "RestoreList", RestoreTasks, CurrentRest},
                         {"MyVerify", "VerifyList", VerifyTasks, CurrentVerify},
                         {"MyCleanup", "CleanupList", CleanupTasks, CurrentClean}};
  for (const TPage& page : pages) {
    ReadTaskList(Ini, page.Section, CurTaskDir, page.List);
    page.Current = Ini.ReadString(page.Section, "LastFile", "");
    if (page.List.empty()) page.List = ReadOldHistory(Ini, page.OldSection);
  }
}

// ---------------------------------------------------------------------------
// Writing

void TProgramSettings::WriteConfig(TUnicodeIniFile& Ini) {
  auto writeInt = [&](const char* Key, int Value) { Ini.WriteInteger(kConfig, Key, Value); };
  auto writeBool = [&](const char* Key, bool Value) { Ini.WriteBool(kConfig, Key, Value); };
  auto writeStr = [&](const char* Key, const std::string& Value) {
    Ini.WriteString(kConfig, Key, Value);
  };
  // A folder the command line still replaces goes back as it was read: the
  // replacement holds for this process only.
  auto storedDir = [](const std::string& Current, const std::string& Override,
                      const std::string& Stored) {
    // With "/tasks/" stored and "/other/" given for this run, "/tasks/" is written back. Once the
    // value in use differs from the override, that value is written.
    return !Override.empty() && Current == Override ? Stored : Current;
  };

  // A key not written below is gone after this, so every setting that is to last needs its line
  // here. A key that another process added meanwhile comes back through the comparison in
  // SaveToIni.
  Ini.EraseSectionValues(kConfig);
  WriteFormPos(Ini, kConfig, FormPos);
  writeInt("ErrorCount", ErrorCount);
  writeInt("LastError", LastError);
  writeStr("LastExport", LastExpDir);

  const TZvCopySettings& copy = Settings.CopySettings;
  writeStr("NoCompress", copy.NoCompress);
  writeInt("BufferSize", copy.BufferSize);
  writeInt("FtpBufferSize", copy.FTPBufferSize);
  writeInt("CompPref", copy.CompMode);

  const TZvSecCopySettings& sec = Settings.SecCopySettings;
  writeStr("BakPrefix", sec.BakPrefix);
  writeStr("SyncPrefix", sec.SyncPrefix);
  writeStr("BakSuffix", sec.BakSuffix);
  writeStr("SyncSuffix", sec.SyncSuffix);

  const TZvViewSettings& view = Settings.ViewSettings;
  writeBool("SizeProgress", view.SizeProgress);
  writeBool("InstantShow", view.InstantShowTask);
  writeBool("StatusOnTop", view.StatusOnTop);
  writeBool("PlaySound", view.PlaySound);
  writeBool("ShowHints", view.ShowToolTips);
  writeBool("ShowNotifications", view.ShowNotifications);
  writeInt("WaitTime", view.AutoWaitTime);
  writeInt("CommentBgColor", view.ComBgCol);
  writeInt("CommentFgColor", view.ComFgCol);
  writeStr("CustomColors", view.CustomCols);

  const TZvStartSettings& start = Settings.StartSettings;
  writeInt("Startup", start.StartupDelay);
  writeBool("NoSplash", start.NoSplashScreen);
  writeBool("NotifyFailure", start.FailNotification);
  writeBool("ScanDir", start.ScanOnStart);

  const TZvShutdownSettings& down = Settings.ShutdownSettings;
  writeInt("Shutdown", down.DownMode);
  writeInt("ShutdownDelay", down.ShutdownDelay);
  writeBool("LockComputer", down.LockComputer);

  const TZvLogSettings& log = Settings.LogSettings;
  // Written in the "$" form that ReadDollarInt expects; the same goes for ProtocolDelete.
  writeStr("Protocol", DollarHex(log.LogMode));
  writeInt("ProtocolSize", log.LogSize);
  writeBool("DecimalSizes", log.DecimalSizes);
  writeStr("MailLogPrefix", log.MailLogPrefix);
  writeStr("ProtocolDelete", DollarHex(PackLogDelete(log.LogDelSettings)));

  const TZvDirectories& dirs = Settings.Directories;
  writeStr("JobDir", storedDir(dirs.TaskDir, FTaskDirOverride, FStoredJobDir));
  writeStr("ProtDir", storedDir(dirs.LogDir, FLogDirOverride, FStoredProtDir));
  writeStr("TempDir", storedDir(dirs.TempDir, FTempDirOverride, FStoredTempDir));

  const TZvOtherSettings& other = Settings.OtherSettings;
  writeStr("DefaultTask", other.DefaultTask);
  writeStr("DriveId", other.DefDriveId);
  writeInt("MinPwdLength", other.MinPwdLength);
  writeInt("MaxWaitTime", other.MaxWaitTime);
  writeBool("UseWizard", other.UseWizard);
  writeInt("LogFiles", (other.VssLog ? 1 : 0) + (other.SMTPLog ? 2 : 0));
  writeBool("SysTray", SysTray);
  // Only 1 and 2 are stored as they are; any other value becomes 0.
  writeInt("OldIcon", OldIcon == 2 || OldIcon == 1 ? OldIcon : 0);
  // The constant is written, not the count that was read, because WriteAll stores exactly this
  // many sections.
  writeInt("TaskCount", kAutoTaskSlots);
}

// Puts the complete state into Ini without touching the disk itself. LoadFromIni runs it too, on
// its reader's copy, so OnSaveSections is also called during loading, after OnLoadSections.
void TProgramSettings::WriteAll(TUnicodeIniFile& Ini) {
  Ini.WriteProgramInfo("Program", "Zembra");
  Ini.WriteProgramInfo("Version", ZV_VERSION_TEXT);
  WriteConfig(Ini);

  while (static_cast<int>(AutoTasks.size()) < kAutoTaskSlots) AutoTasks.emplace_back("");
  for (int n = 0; n < kAutoTaskSlots; ++n) {
    AutoTasks[static_cast<size_t>(n)].SaveToIni(Ini, "AutoTask" + std::to_string(n));
  }
  // Removes sections of a file that had more slots. If the limit were 10 and the file said 12,
  // AutoTask10 and AutoTask11 would go.
  for (int n = kAutoTaskSlots; n < FTaskCountRead; ++n) {
    Ini.EraseSection("AutoTask" + std::to_string(n));
  }

  Ini.WriteString("Backup", "LastFile", CurrentTask);
  WriteTaskList(Ini, "MyBackup", BackupTasks);
  WriteTaskList(Ini, "MyRestore", RestoreTasks);
  WriteTaskList(Ini, "MyVerify", VerifyTasks);
  WriteTaskList(Ini, "MyCleanup", CleanupTasks);
  // These follow the lists because WriteTaskList erases the whole section; written earlier, they
  // would be lost. The backup page's entry is in the separate section "Backup" and does not depend
  // on this order.
  Ini.WriteString("MyRestore", "LastFile", CurrentRest);
  Ini.WriteString("MyVerify", "LastFile", CurrentVerify);
  Ini.WriteString("MyCleanup", "LastFile", CurrentClean);
  if (VerifyInUse) SaveVerifySettings(Ini, VerifyDefaults, VerifyHistory);
  // A file without this section does not get one while the list is empty. Once the section was
  // read, even an emptied list is written, so deleted entries do not return.
  if (FUtilitiesRead || Utilities.Count() > 0) WriteUtilities(Ini);
  if (OnSaveSections) OnSaveSections(Ini);
  ::SavePrinterSettings(Ini, kPrinter, Settings.PrinterSettings);
}

void TProgramSettings::ResetWindows(int Flags) {
  if ((Flags & kResetPosition) != 0) {
    FormPos.xprim = FormPos.xmult = FormPos.yprim = FormPos.ymult = 50;
  }
  if ((Flags & kResetSize) != 0) {
    FormPos.w = WindowDefaults.DefWidth;
    FormPos.h = WindowDefaults.DefHeight;
    FormPos.wdiff = 0;
  }
}

// Merges key by key. Say ErrorCount was 3 at loading and another process has stored 5: if this
// process still holds 3, the file keeps 5; if it has changed its value to 4, then 4 is written.
bool TProgramSettings::SaveToIni() {
  TIniSnapshot written;
  std::set<std::string> adopted;
  auto find = [](const TIniSnapshot& Map, const std::string& Id) -> const TIniValue* {
    const auto it = Map.find(Id);
    return it == Map.end() ? nullptr : &it->second;
  };
  const bool ok = UpdateSettingsFile(
      FFileName,
      [&](TUnicodeIniFile& Ini) {
        // Has to be taken before WriteAll, which overwrites the values the file came with.
        const TIniSnapshot theirs = Snapshot(Ini);
        WriteAll(Ini);
        written = Snapshot(Ini);
        std::set<std::string> ids;
        // All three snapshots contribute keys, since a key may exist in only one of them, for
        // instance after another process added or removed it.
        for (const TIniSnapshot* map : {&std::as_const(FDiskBase), &theirs, &std::as_const(written)}) {
          for (const auto& entry : *map) ids.insert(entry.first);
        }
        for (const std::string& id : ids) {
          const TIniValue* mine = find(written, id);
          const TIniValue* disk = find(theirs, id);
          // This process's value stands if it changed the key itself, if the file's value is as
          // last seen, or if both hold the same. Only what passes all three tests is taken from
          // the file.
          if (!SameValue(mine, find(FOwnBase, id)) || SameValue(disk, find(FDiskBase, id)) ||
              SameValue(mine, disk)) {
            continue;
          }
          if (disk != nullptr) {
            Ini.WriteString(disk->Section, disk->Key, disk->Value);
          } else {
            // The other process removed the key, so it is removed here as well. mine is set at
            // this point, because two absent values would have counted as equal above.
            Ini.DeleteKey(mine->Section, mine->Key);
          }
          adopted.insert(id);
        }
      },
      FLastWriteError);
  // On failure both bases stay as they were, so the next attempt compares against the same state.
  if (!ok) {
    ReportWriteError();
    return false;
  }
  // This process still holds its own values of what it adopted, so those
  // keys keep counting as changed by another process.
  TIniSnapshot disk = written;
  for (const std::string& id : adopted) {
    disk.erase(id);
    // Continuing the example: the file now has 5 and this process still holds 3. With the base
    // left at 3, the next save again sees a foreign change and keeps 5; a base of 5 would make it
    // write 3 over it.
    if (const TIniValue* old = find(FDiskBase, id)) disk.emplace(id, *old);
  }
  FDiskBase = std::move(disk);
  FOwnBase = std::move(written);
  // The surplus slot sections have just been erased, so they need not be erased again.
  FTaskCountRead = std::min(FTaskCountRead, kAutoTaskSlots);
  SaveDarkMode();
  return true;
}

// Only changes the name; no file is moved and the snapshots stay. ApplyEditedSettings copies the
// files to the new place before it calls this.
void TProgramSettings::SetFileName(const std::string& NewFileName) {
  FFileName = NewFileName;
  SettingsFileName = NewFileName;
}

// Writes single keys without storing the rest of the settings in memory. Members that belong to a
// written key have to hold the same value, or the next SaveToIni takes the difference for a change
// made by this process.
bool TProgramSettings::WriteValues(const std::function<void(TUnicodeIniFile& Ini)>& Change) {
  TIniSnapshot before, after;
  const bool ok = UpdateSettingsFile(
      FFileName,
      [&](TUnicodeIniFile& Ini) {
        before = Snapshot(Ini);
        Change(Ini);
        after = Snapshot(Ini);
      },
      FLastWriteError);
  if (!ok) {
    ReportWriteError();
    return false;
  }
  for (const auto& [id, value] : after) {
    const auto it = before.find(id);
    // Only keys that Change altered move in the bases. Taking over the whole new content would
    // record another process's BufferSize as already known, and the next SaveToIni would overwrite
    // it with the old value held here.
    if (it != before.end() && it->second.Value == value.Value) continue;
    FDiskBase[id] = value;
    FOwnBase[id] = value;
  }
  for (const auto& [id, value] : before) {
    if (after.count(id) != 0) continue;
    FDiskBase.erase(id);
    FOwnBase.erase(id);
  }
  return true;
}

void TProgramSettings::ReportWriteError() {
  // A read-only file is the user's choice: said once, not at every save.
  if (FLastWriteError.Code == ERROR_ACCESS_DENIED && IsReadOnlySettingsFile(FFileName)) {
    if (FReadOnlyReported) return;
    FReadOnlyReported = true;
    ErrorDialog(FLastWriteError.Message);
    return;
  }
  std::string text = FLastWriteError.Message;
  // Code 0 means the message stands for itself and there is no system error to explain.
  if (FLastWriteError.Code != 0) text += "\r\n" + SystemErrorText(FLastWriteError.Code);
  ErrorDialog(text);
}

bool TProgramSettings::SaveLastError() {
  return WriteValues([&](TUnicodeIniFile& Ini) { Ini.WriteInteger(kConfig, "LastError", LastError); });
}

bool TProgramSettings::AddErrorCount(int Count) {
  if (FFileName.empty()) return false;
  int Stored = 0;
  const bool Ok = WriteValues([&](TUnicodeIniFile& Ini) {
    // Adds to the number in the file, not to the member, so counts from several processes sum up:
    // with 7 stored and Count 2 the result is 9, even if this process last saw 4.
    Stored = SaturatedSum(Ini.ReadInteger(kConfig, "ErrorCount", 0), Count);
    Ini.WriteInteger(kConfig, "ErrorCount", Stored);
  });
  // The member has to follow the file. Left at its old number, it would differ from FOwnBase and
  // the next full save would write that old number back.
  if (Ok) ErrorCount = Stored;
  return Ok;
}

// Replaces the stored count with the member as it stands; AddErrorCount is the one that adds to
// it.
bool TProgramSettings::SaveErrorCount() {
  return WriteValues([&](TUnicodeIniFile& Ini) { Ini.WriteInteger(kConfig, "ErrorCount", ErrorCount); });
}

int TProgramSettings::StoredErrorCount() const {
  // Reads the file anew, so counts added by other processes are included. Without a file, or
  // without the key, the member's value is returned.
  if (FFileName.empty() || !FileExists(FFileName, true)) return ErrorCount;
  return TUnicodeIniFile::CreateForRead(FFileName)->ReadInteger(kConfig, "ErrorCount", ErrorCount);
}

bool TProgramSettings::SaveDefaultTask() {
  return WriteValues([&](TUnicodeIniFile& Ini) {
    Ini.WriteString(kConfig, "DefaultTask", Settings.OtherSettings.DefaultTask);
  });
}

// The "::" picks the free function of the same name; inside the class the plain name means this
// method.
bool TProgramSettings::SavePrinterSettings() {
  return WriteValues(
      [&](TUnicodeIniFile& Ini) { ::SavePrinterSettings(Ini, kPrinter, Settings.PrinterSettings); });
}

void TProgramSettings::WriteUtilities(TUnicodeIniFile& Ini) const {
  // A shorter list leaves no entries of the longer one behind. The section
  // also holds the viewer and compare programs of the confirmation dialog:
  // only the list's own keys go.
  std::vector<std::string> Keys;
  Ini.ReadSection(kUtilitiesSection, Keys);
  for (const std::string& Key : Keys) {
    // Matches "App" followed by digits only: "App0" and "App12" go, while "App" alone and
    // "AppView" stay.
    if (Key.size() > 3 && Key.compare(0, 3, "App") == 0 &&
        Key.find_first_not_of("0123456789", 3) == std::string::npos)
      Ini.DeleteKey(kUtilitiesSection, Key);
  }
  Utilities.SaveToIni(Ini, kUtilitiesSection);
}

bool TProgramSettings::SaveUtilities() {
  // Set before writing, so later full saves keep the section up to date even if the list becomes
  // empty.
  FUtilitiesRead = true;
  return WriteValues([&](TUnicodeIniFile& Ini) { WriteUtilities(Ini); });
}

// Writes only the schedule data of one slot, and only bsOK counts as success. An Index outside the
// list returns false without opening the file.
bool TProgramSettings::SaveAutoTaskState(int Index, int ExitCode, TBuStatus Status) {
  if (Index < 0 || Index >= static_cast<int>(AutoTasks.size())) return false;
  return WriteValues([&](TUnicodeIniFile& Ini) {
    AutoTasks[static_cast<size_t>(Index)].SaveScheduleToIni(
        Ini, "AutoTask" + std::to_string(Index), ExitCode, Status == bsOK);
  });
}

// ---------------------------------------------------------------------------
// Language and update file

bool TProgramSettings::ChangeLangFile(const std::function<void(TMemIniFile& Ini)>& Change) {
  // No language file means there is nothing to store, which counts as success.
  if (LangFile.empty()) return true;
  // The lock is taken before the file is read and held until the method returns, so reading,
  // changing and writing are one step for others that use the same lock. Errors are only left in
  // FLastWriteError; unlike WriteValues, this shows no message.
  TSettingsFileLock lock(LangFile);
  if (lock.Error() != 0) {
    FLastWriteError = SettingsWriteError(LangFile, lock.Error());
    return false;
  }
  try {
    TMemIniFile ini(LangFile);
    Change(ini);
    if (ini.UpdateFile()) return true;
    FLastWriteError = ini.LastWriteError();
  } catch (const EStreamError& e) {
    FLastWriteError = {e.ErrorCode, e.what()};
  }
  return false;
}

void TProgramSettings::LoadUpdateSettings() {
  if (LangFile.empty() || !FileExists(LangFile, true)) return;
  bool writeLastCheck = false;
  try {
    TMemIniFile ini(LangFile);
    Update.DownloadDir = ini.ReadString(kUpdates, "DownloadDir", "");
    Update.LastCheckedVersion = ini.ReadString(kUpdates, "LastCheckedVersion", "");
    Update.CleanUpDl = ini.ReadBool(kUpdates, "DeleteOlderVersion", true);
    Update.CheckHash = ini.ReadInteger(kUpdates, "UseHashCheck", -1);
    // -1 marks a missing UseHashCheck; the value then comes from UseMd5Checksum, and without that
    // key it is 2.
    if (Update.CheckHash == -1) Update.CheckHash = ini.ReadInteger(kUpdates, "UseMd5Checksum", 2);
    Update.UpdateDay = ini.ReadInteger(kUpdates, "WeekDay", 0);
    if (Update.UpdateDay < 0 || Update.UpdateDay > 7) Update.UpdateDay = 0;
    // Only the number before the ";" counts, so "45000 ; ..." gives day 45000. A missing or
    // unusable entry gives 0 and is replaced by yesterday.
    const int64_t day = GetFirstInt(ini.ReadString(kUpdates, "LastCheck", ""), U';', 0);
    if (day > 0) {
      Update.LastUpdateCheck = static_cast<TDateTime>(day);
    } else {
      Update.LastUpdateCheck = LocalToday() - 1;
      writeLastCheck = true;
    }

    TZvStartSettings& start = Settings.StartSettings;
    start.CheckUpdates = ini.ReadBool(kUpdates, "AutoUpdate", start.CheckUpdates);
    start.UpdateSource = ini.ReadString(kUpdates, "Url", "");
    TProxyParams& proxy = start.ProxySettings;
    proxy.UseProxy = ini.ReadBool(kProxy, "UseProxy", proxy.UseProxy);
    proxy.Server = ini.ReadString(kProxy, "Server", proxy.Server);
    proxy.Port = ini.ReadInteger(kProxy, "Port", proxy.Port);
    proxy.Username = ini.ReadString(kProxy, "Username", proxy.Username);
    DecryptPassword(CipherKey(), ini.ReadString(kProxy, "Password", ""), false, proxy.Password);
  } catch (const EStreamError&) {
    return;
  }
  // Saved only after reading is finished, because SaveLastUpdateCheck opens and rewrites the same
  // file. A read error returns earlier and writes nothing.
  if (writeLastCheck) SaveLastUpdateCheck(Update.LastUpdateCheck);
}

bool TProgramSettings::SaveUpdateInfo(const std::string& Version) {
  Update.LastCheckedVersion = Version;
  return ChangeLangFile([&](TMemIniFile& Ini) {
    Ini.WriteString(kUpdates, "DownloadDir", Update.DownloadDir);
    Ini.WriteBool(kUpdates, "DeleteOlderVersion", Update.CleanUpDl);
    Ini.WriteInteger(kUpdates, "UseHashCheck", Update.CheckHash);
    Ini.WriteString(kUpdates, "LastCheckedVersion", Version);
  });
}

bool TProgramSettings::SaveUpdateDay() {
  return ChangeLangFile(
      [&](TMemIniFile& Ini) { Ini.WriteInteger(kUpdates, "WeekDay", Update.UpdateDay); });
}

bool TProgramSettings::SaveLastUpdateCheck(TDateTime Date) {
  Update.LastUpdateCheck = Date;
  // Stores the whole day number, followed by the date in readable form; LoadUpdateSettings uses
  // only the number.
  const std::string text = std::to_string(static_cast<int64_t>(Date)) + " ; " +
                           FormatDateTime("yyyy-mm-dd", Date);
  return ChangeLangFile([&](TMemIniFile& Ini) { Ini.WriteString(kUpdates, "LastCheck", text); });
}

bool TProgramSettings::SaveUpdateSettings() {
  const TZvStartSettings& start = Settings.StartSettings;
  const TProxyParams& proxy = start.ProxySettings;
  std::string password;
  // Encrypted before the file is opened, so a password that cannot be stored leaves all update
  // settings in the file unchanged. An empty password skips this step and is stored as empty text.
  if (!proxy.Password.empty() &&
      !EncryptPassword(CipherKey(), proxy.Password, kStoredPasswordLength, false, password)) {
    FLastWriteError = {0, _("The proxy password is too long to be stored.")};
    return false;
  }
  return ChangeLangFile([&](TMemIniFile& Ini) {
    Ini.WriteBool(kUpdates, "AutoUpdate", start.CheckUpdates);
    Ini.WriteString(kUpdates, "Url", start.UpdateSource);
    Ini.WriteBool(kProxy, "UseProxy", proxy.UseProxy);
    Ini.WriteString(kProxy, "Server", proxy.Server);
    Ini.WriteInteger(kProxy, "Port", proxy.Port);
    Ini.WriteString(kProxy, "Username", proxy.Username);
    Ini.WriteString(kProxy, "Password", password);
  });
}

bool TProgramSettings::SaveDarkMode() {
  return ChangeLangFile([&](TMemIniFile& Ini) {
    Ini.WriteBool(kConfig, "DarkMode", Settings.ViewSettings.DarkMode);
  });
}
