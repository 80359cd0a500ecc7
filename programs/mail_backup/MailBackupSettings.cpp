/*
 * Turns the command line into a TMailBackupCommandLine and works out which settings file and which
 * task folder the program uses. Parsing first decides whether an argument is a switch or plain
 * text, then looks it up in one ordered table and applies its value. The settings functions build
 * on each other through plain path strings: a folder yields a file name, and that name is what
 * gets restored, read and written. Nothing is kept between calls; results go into the caller's
 * structures, and file problems come back as a return value or text instead of an exception.
 */
#include "programs/mail_backup/MailBackupSettings.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/FileUtils.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/SharedSettingsFile.h"
#include "core/StringUtils.h"
#include "core/TrustedFiles.h"
#include "programs/common/CompanionHelpers.h"

namespace fs = std::filesystem;

namespace {

// The same section name is looked up in the program's own file and in the main program's, so
// changing it affects both.
constexpr const char* kConfig = "Config";

// Ties a table entry to its case in ApplySwitch. Unlike the order of kSwitches, the order here has
// no effect on matching.
enum TSwitch { swForce, swIni, swTaskDir, swBackupDir, swLogMode, swLogDir, swDark, swExclude,
               swEnd, swSuspend, swWait, swPrompt };

// HasValue picks the matching routine in FindSwitch: MatchOption for switches with a value,
// MatchesKeyword for bare ones.
struct TSwitchDef {
  const char* Keyword;
  bool HasValue;
  TSwitch Id;
};

// The order decides which switch a shortened name selects ("/e:x" is
// "exclude", "/en:x" is "end"), so it must not change.
constexpr TSwitchDef kSwitches[] = {
    {"force", false, swForce},     {"ini", true, swIni},         {"taskdir", true, swTaskDir},
    {"backupdir", true, swBackupDir}, {"logmode", true, swLogMode}, {"logdir", true, swLogDir},
    {"dark", false, swDark},       {"exclude", true, swExclude}, {"end", true, swEnd},
    {"suspend", true, swSuspend},  {"wait", true, swWait},       {"prompt", true, swPrompt},
};

// Goes through the table from the top and stops at the first match; null means no entry fits.
// Value is written only on a match, and is emptied for a switch that takes none.
const TSwitchDef* FindSwitch(const std::string& Text, std::string& Value) {
  for (const TSwitchDef& Def : kSwitches) {
    if (Def.HasValue) {
      // MatchOption works on a copy, because a match leaves the value in its argument and the next
      // entries still need the whole text.
      std::string Arg = Text;
      if (!MatchOption(Arg, Def.Keyword)) continue;
      Value = Arg;
      return &Def;
    }
    if (MatchesKeyword(Text, Def.Keyword)) {
      Value.clear();
      return &Def;
    }
  }
  return nullptr;
}

// Index of the first keyword Value abbreviates; -1 for none.
int MatchKeywordList(const std::string& Value, std::initializer_list<const char*> Keywords) {
  int I = 0;
  for (const char* K : Keywords) {
    if (MatchesKeyword(Value, K)) return I;
    ++I;
  }
  return -1;
}

// The leading number of Text; Default when it starts with none.
int LeadingNumber(const std::string& Text, int Default) {
  size_t I = 0;
  while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I;
  // Nine digits at most, so the largest number is 999999999 and std::stoi cannot overflow an int.
  // "30s" gives 30, while "abc" or a ten-digit number gives Default.
  if (I == 0 || I > 9) return Default;
  return std::stoi(Text.substr(0, I));
}

// Separates switches from plain arguments such as absolute paths, which also begin with "/". Text
// receives the argument without its leading sign, and only when the result is true. A lone "-" or
// "/" counts as plain.
bool IsSwitchArgument(const std::string& Arg, std::string& Text) {
  if (Arg.size() < 2) return false;
  if (Arg[0] == '-') {
    Text = Arg.substr(1);
    return true;
  }
  if (Arg[0] != '/') return false;
  // Only the part before the first ":" is tested for a further "/". "/backupdir:/data/mail" has
  // the name "backupdir" and stays a switch; "/home/anna" has the name "home/anna" and is a plain
  // argument.
  const std::string Name = Arg.substr(1, Arg.find(':') == std::string::npos
                                             ? std::string::npos
                                             : Arg.find(':') - 1);
  if (Name.find('/') != std::string::npos) return false;
  std::string Value;
  if (FindSwitch(Arg.substr(1), Value) == nullptr) return false;
  std::error_code ec;
  if (fs::exists(Arg, ec)) return false;
  Text = Arg.substr(1);
  return true;
}

void ApplySwitch(const TSwitchDef& Def, const std::string& Value, TMailBackupCommandLine& Cmd) {
  switch (Def.Id) {
    case swForce: Cmd.Force = true; break;
    case swIni:
      Cmd.HasIni = true;
      Cmd.Ini = Value;
      break;
    case swTaskDir: Cmd.TaskDir = Value; break;
    case swBackupDir: Cmd.BackupDir = Value; break;
    // A value without a leading number becomes 0, which differs from the -1 that means the switch
    // was not given.
    case swLogMode: Cmd.LogMode = LeadingNumber(Value, 0); break;
    case swLogDir: {
      const std::string Dir = ExpandPathPlaceholders(Value);
      Cmd.LogDir = Dir.empty() ? std::string() : AddPathDelimiter(Dir);
      break;
    }
    case swDark: Cmd.Dark = true; break;
    case swExclude: Cmd.Exclude = Value; break;
    case swEnd:
      // The case numbers are positions in this keyword list, so both must change together. A word
      // that matches none leaves EndAction as it was.
      switch (MatchKeywordList(Value, {"shutdown", "lockdown", "logoff", "restart", "poweroff"})) {
        case 0:
        case 1: Cmd.EndAction = dmShutdown; break;
        case 2: Cmd.EndAction = dmLogOff; break;
        case 3: Cmd.EndAction = dmRestart; break;
        case 4: Cmd.EndAction = dmPowerOff; break;
        default: break;
      }
      break;
    case swSuspend:
      switch (MatchKeywordList(Value, {"standby", "hibernate"})) {
        case 0: Cmd.Suspend = smStandby; break;
        case 1: Cmd.Suspend = smHibernate; break;
        default: break;
      }
      break;
    case swWait:
      Cmd.HasWait = true;
      Cmd.WaitDelay = LeadingNumber(Value, -1);
      // The length comparison accepts only a number written exactly as to_string writes it. "10"
      // gives 10; "10s" reads as 10 but has three characters instead of two, so it falls back to
      // 5, as do "05" and an empty value.
      if (Cmd.WaitDelay < 0 || Value.size() != std::to_string(Cmd.WaitDelay).size())
        Cmd.WaitDelay = 5;
      break;
    case swPrompt:
      Cmd.HasPrompt = true;
      // The words do not line up with the mode names: "quiet" selects stHidden and "silent"
      // selects stQuiet. An unknown word still sets a mode, stDelay.
      switch (MatchKeywordList(Value, {"wait", "quiet", "error", "silent"})) {
        case 0: Cmd.StatusPrompt = stWait; break;
        case 1: Cmd.StatusPrompt = stHidden; break;
        case 2: Cmd.StatusPrompt = stErrorWait; break;
        case 3: Cmd.StatusPrompt = stQuiet; break;
        default: Cmd.StatusPrompt = stDelay; break;
      }
      break;
  }
}

bool HasExtension(const std::string& Name) {
  return !GetFileExtNoDot(ExtractFileName(Name)).empty();
}

}  // namespace

// Cmd is not reset, so fields without a switch keep what the caller put there. The first plain
// argument becomes the profile and later ones are dropped; a repeated switch is applied again, so
// its later value replaces the earlier one.
void ParseMailBackupCommandLine(const std::vector<std::string>& Args,
                                TMailBackupCommandLine& Cmd) {
  bool HaveProfile = false;
  for (const std::string& Arg : Args) {
    if (Arg.empty()) continue;
    std::string Text;
    if (!IsSwitchArgument(Arg, Text)) {
      if (!HaveProfile) Cmd.Profile = Arg;
      HaveProfile = true;
      continue;
    }
    std::string Value;
    const TSwitchDef* Def = FindSwitch(Text, Value);
    // Only "-" arguments can get here, since a "/" argument that matches no entry was already
    // taken as plain.
    if (Def == nullptr) {
      Cmd.UnknownSwitches.push_back(Arg);
      continue;
    }
    ApplySwitch(*Def, Value, Cmd);
  }
}

std::string MailBackupSettingsFolder() {
  const std::string AppPath = AddPathDelimiter(GetAppDataDir()) + "Zembra6/";
  std::string Folder = GetIniPathFromRegistry(AppPath);
  Folder = AddPathDelimiter(MakeAbsolutePath(AddPathDelimiter(GetAppDataDir()), Folder));
  std::error_code ec;
  fs::create_directories(Folder, ec);
  // The folder itself is checked, not the error code of the creation. If the configured folder
  // cannot be used, the one in the application-data folder takes its place.
  if (!fs::is_directory(Folder, ec)) {
    Folder = AppPath;
    fs::create_directories(Folder, ec);
  }
  return Folder;
}

std::string MailBackupIniName(const std::string& IniValue, const std::string& SettingsFolder) {
  const std::string Own = std::string(kMailBackupProgramName) + ".ini";
  if (IniValue.empty()) return AddPathDelimiter(SettingsFolder) + Own;
  const std::string Value = ExpandPathPlaceholders(IniValue);
  if (!Value.empty() && Value.front() == '/') {
    // "/data/conf" becomes "/data/conf/ZvMailBackup.ini", while "/data/my.ini" is used unchanged.
    // HasExtension looks at the last path part only, so a dot in a parent folder does not count.
    if (Value.back() == '/' || !HasExtension(Value)) return AddPathDelimiter(Value) + Own;
    return Value;
  }
  if (Value.find('/') == std::string::npos) {
    std::string Name = Value;
    if (Name.find('.') == std::string::npos) Name += ".ini";
    return AddPathDelimiter(SettingsFolder) + Name;
  }
  std::string Name = Value;
  // Stricter than for a bare name: "work.cfg" alone keeps its name, but "sub/work.cfg" becomes
  // "sub/work.cfg.ini" below the current folder.
  if (!SameText(GetFileExtNoDot(Name), "ini")) Name += ".ini";
  std::error_code ec;
  return MakeAbsolutePath(AddPathDelimiter(fs::current_path(ec).string()), Name);
}

void RestoreMailBackupIni(const std::string& IniName) {
  std::error_code ec;
  // A file already there is left untouched; the import runs only when the first restore reports
  // that it brought nothing back.
  if (fs::exists(IniName, ec)) return;
  if (RestoreMissingSettingsFile(IniName)) return;
  ImportOldSettingsFile(AddPathDelimiter(GetAppDataDir()), IniName);
}

// S is changed only after the file has been opened, so a false result leaves the caller's values
// intact. Refusal is set only for an untrusted file, not for other failures.
bool ReadMailBackupSettings(const std::string& IniName, TMailBackupSettings& S,
                            std::string* Refusal) {
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    // Its folder may be a shared one: what another account could have
    // written there steers nothing.
    Ini = CreateTrustedForRead(IniName);
  } catch (const EUntrustedFile& E) {
    if (Refusal != nullptr) *Refusal = E.what();
    return false;
  } catch (const std::exception&) {
    return false;
  }
  // Top and Left fall back to the values passed in; the other keys fall back to fixed defaults,
  // whatever S held before.
  S.Top = Ini->ReadInteger(kConfig, "Top", S.Top);
  S.Left = Ini->ReadInteger(kConfig, "Left", S.Left);
  S.BackupDirectory = Ini->ReadString(kConfig, "BackupDirectory", "");
  S.MailProfile = Ini->ReadString(kConfig, "MailProfile", "");
  S.BackupCalendar = Ini->ReadBool(kConfig, "BackupCalendar", true);
  S.WaitTime = Ini->ReadInteger(kConfig, "WaitTime", 5);
  S.StatusWindow = Ini->ReadInteger(kConfig, "StatusWindow", stDelay);
  // Relies on stWait being the first and stQuiet the last mode of the enumeration. A stored 7, for
  // example, becomes stDelay.
  if (S.StatusWindow < stWait || S.StatusWindow > stQuiet) S.StatusWindow = stDelay;
  S.ExcludedFiles = Ini->ReadString(kConfig, "ExcludedFiles", kDefaultExcludedFiles);
  S.ExcludedTypes = Ini->ReadString(kConfig, "ExcludedTypes", kDefaultExcludedTypes);
  return true;
}

bool WriteMailBackupSettings(const std::string& IniName, const TMailBackupSettings& S,
                             std::string& Message) {
  // Into the file read, under its lock: the keys other processes wrote stay.
  TIniWriteError Failed;
  // The keys and the section must match those in ReadMailBackupSettings, or a saved value would
  // not be found at the next start.
  if (UpdateSettingsFile(
          IniName,
          [&](TUnicodeIniFile& Ini) {
            Ini.WriteProgramInfo("Program", kMailBackupProgramName);
            Ini.WriteProgramInfo("Version", GetAppVersionText(4, "6.0.0.0"));
            Ini.WriteInteger(kConfig, "Top", S.Top);
            Ini.WriteInteger(kConfig, "Left", S.Left);
            Ini.WriteString(kConfig, "BackupDirectory", S.BackupDirectory);
            Ini.WriteString(kConfig, "MailProfile", S.MailProfile);
            Ini.WriteBool(kConfig, "BackupCalendar", S.BackupCalendar);
            Ini.WriteInteger(kConfig, "WaitTime", S.WaitTime);
            Ini.WriteInteger(kConfig, "StatusWindow", S.StatusWindow);
            Ini.WriteString(kConfig, "ExcludedFiles", S.ExcludedFiles);
            Ini.WriteString(kConfig, "ExcludedTypes", S.ExcludedTypes);
          },
          Failed))
    return true;
  Message = Failed.Message;
  return false;
}

std::string MailBackupTaskFolder(const std::string& TaskDirValue, const std::string& MainIni,
                                 std::string& LogDir, std::string* Refusal) {
  std::error_code ec;
  if (!TaskDirValue.empty()) {
    std::string Dir = ExpandPathPlaceholders(TaskDirValue);
    if (!Dir.empty()) {
      Dir = MakeAbsolutePath(AddPathDelimiter(fs::current_path(ec).string()), Dir);
      // Returning here skips the main settings file, so LogDir and Refusal stay as the caller
      // passed them. A "taskdir" that is not an existing folder is passed over without a message.
      if (fs::is_directory(Dir, ec)) return AddPathDelimiter(Dir);
    }
  }
  std::string JobDir = AddPathDelimiter(GetUserDocumentsDir()) + "Zembra/";
  if (!MainIni.empty() && fs::is_regular_file(MainIni, ec)) {
    try {
      std::unique_ptr<TUnicodeIniFile> Ini = CreateTrustedForRead(MainIni);
      const std::string Stored = ExpandPathPlaceholders(Ini->ReadString(kConfig, "JobDir", ""));
      // A stored task folder counts only if it exists, otherwise the default stays. The log folder
      // below is taken without that check, and independently of whether the task folder was
      // accepted.
      if (!Stored.empty() && fs::is_directory(Stored, ec)) JobDir = AddPathDelimiter(Stored);
      const std::string Prot = ExpandPathPlaceholders(Ini->ReadString(kConfig, "ProtDir", ""));
      if (!Prot.empty()) LogDir = AddPathDelimiter(Prot);
    } catch (const EUntrustedFile& E) {
      // Nor does one another account could have written name the folders.
      if (Refusal != nullptr) *Refusal = E.what();
    } catch (const std::exception&) {
      // An unreadable main settings file leaves the default folders.
    }
  }
  // A relative stored folder was tested against the current folder, so it is made absolute against
  // the same one; a later change of directory then cannot redirect it.
  const std::string Cwd = AddPathDelimiter(fs::current_path(ec).string());
  return AddPathDelimiter(MakeAbsolutePath(Cwd, JobDir));
}
