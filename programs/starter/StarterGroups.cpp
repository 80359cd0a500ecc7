/*
 * Turns the starter's INI file into a TStarterSettings and back, and works out where that file and
 * its neighbours lie. FindStarterPlaces yields the paths, LoadStarterSettings fills the structure
 * and SaveStarterSettings writes it under the file's lock. Groups are stored by position, in
 * sections numbered from zero up to "TaskCount", so a group's section changes when the list does.
 * Loading and saving share one cipher key for the mail and group passwords. A group with a value
 * that does not read keeps its raw lines in Stored, and saving puts those back instead of the
 * defaults.
 */
#include "programs/starter/StarterGroups.h"

#include <climits>
#include <sys/stat.h>

#include <cstdio>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/SettingsLocations.h"
#include "core/SharedSettingsFile.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/Crypt.h"
#include "platform/XdgDirs.h"
#include "programs/common/CompanionHelpers.h"

namespace {

// The message at the end of SaveStarterSettings names this limit in words, so both must change
// together.
constexpr int kStoredPasswordLength = 64;

// Loading and saving must build the same key, or passwords stored by one could not be read by the
// other.
std::string CipherKey() {
  std::string key;
  UnscrambleKey(CryptKeyHex, key);
  return key;
}

std::string ReadPassword(const TMemIniFile& Ini, const std::string& Section,
                         const std::string& Key) {
  std::string result;
  // Callers get only the text. An empty one makes HasFixedPassword false, so RunGroup asks for a
  // password or gives up instead of starting with it.
  DecryptPassword(Key, Ini.ReadString(Section, "Password", ""), false, result);
  return result;
}

// false when the password could not be stored; its key is then empty.
bool WritePassword(TMemIniFile& Ini, const std::string& Section, const std::string& Key,
                   const std::string& Password) {
  std::string stored;
  // An empty password is stored as empty text without enciphering and counts as success, so a
  // group without a password raises no error on saving.
  const bool ok = Password.empty() ||
                  EncryptPassword(Key, Password, kStoredPasswordLength, false, stored);
  Ini.WriteString(Section, "Password", ok ? stored : std::string());
  return ok;
}

}  // namespace

TTaskProperties::TTaskProperties(const std::string& ADesc) : Desc(ADesc) { Reset(); }

// Desc, Index, Unread and Stored are left alone: only the account, the run options and the task
// list go back to their defaults.
void TTaskProperties::Reset() {
  User.clear();
  Pwd.clear();
  AltLogDir.clear();
  PwdPrompt = true;
  NoSplash = PlaySound = ParProc = RunAs = false;
  Status = 1;
  Delay = 5;
  StartDelay = 0;
  Tasks.clear();
}

// Returns the position of the new entry. A file that is already in the list is added a second
// time.
int TTaskProperties::AddTask(const std::string& AFilename, bool AEnabled) {
  Tasks.push_back({AFilename, AEnabled});
  return static_cast<int>(Tasks.size()) - 1;
}

// An index outside the list, such as -1 for no selection, counts as not checked.
bool TTaskProperties::IsChecked(int AIndex) const {
  return AIndex >= 0 && AIndex < static_cast<int>(Tasks.size()) && Tasks[AIndex].Checked;
}

// Later tasks move down by one, so positions noted before the call no longer fit them.
void TTaskProperties::RemoveTask(int AIndex) {
  if (AIndex >= 0 && AIndex < static_cast<int>(Tasks.size())) Tasks.erase(Tasks.begin() + AIndex);
}

// Loading does not limit the stored number, so the default covers mode 1 and strays alike: 7 also
// gives "delay", but BuildCommandLine adds "/wait:" only for modes 1 and 3.
std::string StatusPromptValue(int Status) {
  switch (Status) {
    case 0: return "quiet";
    case 2: return "wait";
    case 3: return "error";
    case 4: return "silent";
    default: return "delay";
  }
}

int TStarterSettings::FindGroup(const std::string& Name) const {
  if (Name.empty()) return -1;
  for (size_t i = 0; i < Groups.size(); ++i) {
    if (SameText(Groups[i].Desc, Name)) return static_cast<int>(i);
  }
  return -1;
}

// The two digits are a minimum, not a limit: 7 gives "Task07" and 100 gives "Task100".
std::string GroupSectionName(int Index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Task%02d", Index);
  return buffer;
}

TStarterPlaces FindStarterPlaces(const std::string& IniSwitch) {
  TStarterPlaces places;
  std::string dataDir, docDir, progDir;
  GetProgramDirs(dataDir, docDir, progDir);
  // Found first because the default settings file lies here, and it remains the fallback when an
  // absolute "/ini:" folder cannot be used.
  places.SettingsDir =
      AddPathDelimiter(UseDirectoryOrDefault(GetIniPathFromRegistry(dataDir), dataDir));
  if (IniSwitch.empty()) {
    places.IniName = places.SettingsDir + kStarterIniName;
    // The import is tried only when the restore returns false, so it does not run over a file just
    // brought back.
    if (!RestoreMissingSettingsFile(places.IniName))
      ImportOldSettingsFile(AddPathDelimiter(XdgConfigHome()), places.IniName);
  } else {
    std::string name = ExpandPathPlaceholders(IniSwitch);
    if (IsAbsolutePath(name)) {
      name = ExpandPath("/", name);
      // A name without an extension is taken as a folder: "/data/zv" becomes
      // "/data/zv/ZvStarter.ini", while "/data/my.ini" stays a file. A folder with a dot in its
      // last part, such as "/data/v1.2", needs a trailing "/" to be seen as one.
      if (name.back() == '/' || GetFileExtNoDot(name).empty())
        name = AddPathDelimiter(name) + kStarterIniName;
      places.AIniPath = ExtractFilePath(name);
      // MainIniName is built from SettingsDir below, so an absolute "/ini:" moves the main
      // program's settings file too, whereas a relative one moves only the starter's file and log.
      places.SettingsDir = AddPathDelimiter(UseDirectoryOrDefault(places.AIniPath, places.SettingsDir));
    } else {
      name = CompleteFileName(dataDir, name, "ini");
    }
    places.IniName = name;
  }
  places.MainIniName = places.SettingsDir + kMainIniName;
  places.LogName = ExtractFilePath(places.IniName) + kStarterLogName;
  return places;
}

void LoadStarterSettings(const std::string& FileName, TStarterSettings& Settings,
                         bool KeepLastTask) {
  std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForRead(FileName);
  const std::string key = CipherKey();
  // The caller's own value is the default, so a file without the key leaves the window position as
  // it was.
  Settings.Top = ini->ReadInteger("Config", "Top", Settings.Top);
  Settings.Left = ini->ReadInteger("Config", "Left", Settings.Left);

  TStarterMailData& mail = Settings.MailData;
  // Starting from a fresh structure also puts WriteLog, which is not in the file, back to false.
  mail = TStarterMailData();
  mail.SMTP = ini->ReadString("Mail", "SMTP", "");
  mail.Port = ini->ReadInteger("Mail", "Port", 25);
  mail.Username = ini->ReadString("Mail", "Username", "");
  mail.Password = ReadPassword(*ini, "Mail", key);
  mail.Sender = ini->ReadString("Mail", "Sender", kStarterName);
  mail.ReplyTo = ini->ReadString("Mail", "ReplyTo", "");
  mail.Recipients = ini->ReadString("Mail", "Recipients", "");
  mail.Subject = ini->ReadString("Mail", "Subject", _("ZvStarter error report"));
  const int tls = ini->ReadInteger("Mail", "UseTLS", 0);
  // The range is checked before the cast, so a number outside the enumeration ends up as stNone.
  mail.SecureMode = tls >= stNone && tls <= stImplicit ? static_cast<TSecTransfer>(tls) : stNone;
  // Without a server or recipients the mail counts as off whatever the file says, and the next
  // save stores it as off.
  mail.Enabled = ini->ReadBool("Mail", "Enabled", false) && !mail.SMTP.empty() &&
                 !mail.Recipients.empty();

  if (!KeepLastTask) Settings.LastTask = ini->ReadString("Config", "LastTask", "");
  Settings.LastDir = ini->ReadString("Config", "LastDir", ExtractFilePath(Settings.LastTask));

  Settings.Groups.clear();
  const int count = ini->ReadInteger("Config", "TaskCount", 0);
  for (int i = 0; i < count; ++i) {
    const std::string section = GroupSectionName(i);
    // A group without a description takes its section name, such as "Task03", so that FindGroup
    // can still find it.
    TTaskProperties group(ini->ReadString(section, "Description", section));
    group.AltLogDir = ini->ReadString(section, "LogDirectory", "");
    group.User = ini->ReadString(section, "Username", "");
    group.Pwd = ReadPassword(*ini, section, key);
    group.PwdPrompt = ini->ReadBool(section, "PasswordPrompt", true);
    group.NoSplash = ini->ReadBool(section, "NoSplash", false);
    group.PlaySound = ini->ReadBool(section, "PlaySound", true);
    group.ParProc = ini->ReadBool(section, "Parallel", false);
    group.RunAs = ini->ReadBool(section, "RunAs", false);
    group.StartDelay = ini->ReadInteger(section, "StartDelay", 0);
    group.Delay = ini->ReadInteger(section, "WaitTime", 5);
    group.Status = ini->ReadInteger(section, "StatusWindow", 1);
    // "Count" decides which tasks run and "RunAs" with which rights, so neither may quietly fall
    // back to a default. For "abc" the two reads give INT32_MIN and INT32_MAX and the group is
    // marked; for "3" both give 3. A missing key is no error, and only the first bad key is
    // reported.
    for (const char* Key : {"Count", "RunAs"}) {
      if (!group.Unread.empty() || !ini->ValueExists(section, Key)) continue;
      // Two defaults that differ tell a number from a text that is none.
      if (ini->ReadInteger(section, Key, INT32_MIN) == ini->ReadInteger(section, Key, INT32_MAX))
        continue;
      group.Unread = SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s "
                                  "(a whole number)."),
                                {section, std::string(Key), ini->ReadString(section, Key, ""),
                                 std::string(_("the backup group"))});
    }
    // Saving erases the section before writing it, so this copy is what keeps the unread lines.
    if (!group.Unread.empty()) ini->ReadSectionValues(section, group.Stored);
    const int tasks = ini->ReadInteger(section, "Count", 0);
    for (int j = 0; j < tasks; ++j) {
      char ident[32];
      std::snprintf(ident, sizeof ident, "TaskFile%02d", j);
      std::string file = ini->ReadString(section, ident, "");
      // A gap in the numbering is skipped and does not end the list.
      if (file.empty()) continue;
      // A leading "#" marks a task that is kept but not run. It has to go before the FileExists
      // test, or unchecked tasks would be dropped as missing files.
      const bool checked = file[0] != '#';
      if (!checked) file.erase(0, 1);
      if (FileExists(file, true)) group.AddTask(file, checked);
    }
    // Taken before the push, when the size still equals the position the group is about to get.
    group.Index = static_cast<int>(Settings.Groups.size());
    Settings.Groups.push_back(std::move(group));
  }
}

bool SaveStarterSettings(const std::string& FileName, const TStarterSettings& Settings,
                         std::string& Error) {
  Error.clear();
  bool passwordsOk = true;
  // Under the file's lock, over the file as it is now: the keys of the
  // starter's windows another process wrote meanwhile stay.
  TIniWriteError Failed;
  const bool Written = UpdateSettingsFile(FileName, [&](TUnicodeIniFile& Ini) {
    TUnicodeIniFile* ini = &Ini;
    const std::string key = CipherKey();
    ini->EraseSection("Global");
    ini->WriteProgramInfo("Program", kStarterName);
    ini->WriteProgramInfo("Version", ZV_VERSION_TEXT);
    ini->WriteInteger("Config", "Top", Settings.Top);
    ini->WriteInteger("Config", "Left", Settings.Left);
    ini->WriteInteger("Config", "Height", Settings.Height);
    ini->WriteInteger("Config", "Width", Settings.Width);

    const TStarterMailData& mail = Settings.MailData;
    // Unlike "Mail", the "Config" section is not erased, so keys in it that are not written here
    // survive.
    ini->EraseSection("Mail");
    ini->WriteString("Mail", "SMTP", mail.SMTP);
    ini->WriteInteger("Mail", "Port", mail.Port);
    ini->WriteString("Mail", "Username", mail.Username);
    // The compound assignment still calls WritePassword after an earlier failure, so one password
    // that cannot be stored does not keep the later ones from being written.
    passwordsOk &= WritePassword(*ini, "Mail", key, mail.Password);
    ini->WriteString("Mail", "Sender", mail.Sender);
    ini->WriteString("Mail", "ReplyTo", mail.ReplyTo);
    ini->WriteString("Mail", "Recipients", mail.Recipients);
    ini->WriteString("Mail", "Subject", mail.Subject);
    ini->WriteInteger("Mail", "UseTLS", static_cast<int>(mail.SecureMode));
    ini->WriteBool("Mail", "Enabled", mail.Enabled);

    ini->WriteString("Config", "LastTask", Settings.LastTask);
    ini->WriteString("Config", "LastDir", Settings.LastDir);
    // Sections of groups removed since go too: they still hold an account
    // and its enciphered password.
    const int oldCount = ini->ReadInteger("Config", "TaskCount", 0);
    // The old count has to be read before "TaskCount" is overwritten. With five groups stored and
    // three left, this erases Task03 and Task04.
    for (int i = static_cast<int>(Settings.Groups.size()); i < oldCount; ++i)
      ini->EraseSection(GroupSectionName(i));
    ini->WriteInteger("Config", "TaskCount", static_cast<int>(Settings.Groups.size()));
    for (size_t i = 0; i < Settings.Groups.size(); ++i) {
      const TTaskProperties& group = Settings.Groups[i];
      const std::string section = GroupSectionName(static_cast<int>(i));
      // Without this, a shorter task list would leave old "TaskFile" keys behind, and a group that
      // moved up would mix with its predecessor's values.
      ini->EraseSection(section);
      if (!group.Unread.empty()) {
        // The description is written after the stored lines because they still hold the old name.
        // The enciphered password can move to another section as it is, since the key does not
        // depend on the section.
        for (const auto& [Key, Value] : group.Stored) ini->WriteString(section, Key, Value);
        ini->WriteString(section, "Description", group.Desc.empty() ? section : group.Desc);
        continue;
      }
      ini->WriteString(section, "Description", group.Desc.empty() ? section : group.Desc);
      ini->WriteString(section, "LogDirectory", group.AltLogDir);
      ini->WriteString(section, "Username", group.User);
      passwordsOk &= WritePassword(*ini, section, key, group.Pwd);
      ini->WriteBool(section, "PasswordPrompt", group.PwdPrompt);
      ini->WriteBool(section, "NoSplash", group.NoSplash);
      ini->WriteBool(section, "PlaySound", group.PlaySound);
      ini->WriteBool(section, "Parallel", group.ParProc);
      ini->WriteBool(section, "RunAs", group.RunAs);
      ini->WriteInteger(section, "StartDelay", group.StartDelay);
      ini->WriteInteger(section, "WaitTime", group.Delay);
      ini->WriteInteger(section, "StatusWindow", group.Status);
      ini->WriteInteger(section, "Count", static_cast<int>(group.Tasks.size()));
      for (size_t j = 0; j < group.Tasks.size(); ++j) {
        char ident[32];
        std::snprintf(ident, sizeof ident, "TaskFile%02zu", j);
        // The counterpart of the "#" test in LoadStarterSettings; the numbering format must match
        // there too.
        ini->WriteString(section, ident, (group.Tasks[j].Checked ? "" : "#") + group.Tasks[j].File);
      }
    }
  }, Failed);
  if (!Written) {
    Error = Failed.Message;
    if (Error.empty()) Error = SafeFormat("Error writing to \"%s\"", {FileName});
  }
  if (Error.empty()) {
    // Account passwords live in this file: an older file made readable for
    // others is closed again.
    ::chmod(FileName.c_str(), 0600);
    // By now the file is written, so this false means that everything but the password was saved.
    if (!passwordsOk) Error = _("A password could not be stored: it is longer than 64 characters.");
  }
  return Error.empty();
}
