/*
 * Keeps a list of caption and command-line pairs, moves it to and from a settings file, and starts
 * an entry as a process. Loading filters entries through AppProgramExists, which resolves the
 * program the same way as StartApp, so both agree on the file an entry means. Entries are
 * addressed by position: the index gives the settings key, and the menu item name carries the same
 * digits. The list holds the text as stored; placeholders are expanded afresh at each check and
 * start.
 */
#include "app/logic/AppList.h"

#include <cstdio>

#include "core/IniFileUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/DesktopFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr const char* kMenuItemPrefix = "miApp";

std::vector<std::string> AppArguments(const std::string& AppPath) {
  return ExpandCommandLine(AppPath, [](const std::string& Arg) { return ExpandPathPlaceholders(Arg); });
}

bool IsDesktopFile(const std::string& Name) {
  const std::string Ext = ".desktop";
  return Name.size() > Ext.size() && SameText(Name.substr(Name.size() - Ext.size()), Ext);
}

// The program's full path: as given when it holds a "/", else from PATH.
std::string ResolveProgram(const std::string& Program) {
  if (Program.empty()) return {};
  if (Program.find('/') == std::string::npos) return FindProgramOnPath(Program);
  TFsStat St;
  if (FsStat(Program, true, St) != 0) return {};
  return Program;
}

}  // namespace

int TAppList::AddApp(const std::string& Desc, const std::string& AppPath) {
  FItems.push_back(TAppDesc{Desc, AppPath});
  return Count() - 1;
}

void TAppList::LoadFromIni(const TMemIniFile& IniFile, const std::string& Section) {
  int N = IniFile.ReadInteger(Section, "Count", 0);
  for (int i = 0; i < N; ++i) {
    std::string Value = IniFile.ReadString(Section, AppKeyName(i), "");
    if (Value.empty()) continue;
    // ReadNextItem takes the caption off the front, so Value holds just the command line
    // afterwards: "Editor|/usr/bin/vi -R" leaves "/usr/bin/vi -R".
    std::string Caption = ReadNextItem(Value, U'|');
    if (Caption.empty() || !AppProgramExists(Value)) continue;
    // Entries are appended to what the list already holds, so a reload needs Clear first.
    AddApp(Caption, Value);
  }
}

bool TAppList::LoadFromIni(const std::string& FileName, const std::string& Section) {
  TFsStat St;
  if (FsStat(FileName, true, St) != 0) return false;
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  LoadFromIni(*Ini, Section);
  return true;
}

void TAppList::SaveToIni(TMemIniFile& IniFile, const std::string& Section) const {
  IniFile.WriteInteger(Section, "Count", Count());
  for (int i = 0; i < Count(); ++i) {
    IniFile.WriteString(Section, AppKeyName(i), FItems[i].Caption + "|" + FItems[i].AppPath);
  }
}

bool TAppList::SaveToIni(const std::string& FileName, const std::string& Section) const {
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  SaveToIni(*Ini, Section);
  return Ini->UpdateFile();
}

std::string AppKeyName(int Index) {
  char Key[24];
  std::snprintf(Key, sizeof Key, "App%02u", static_cast<unsigned>(Index));
  return Key;
}

// Index 7 has the key "App07"; without its first three characters that is "07", which gives
// "miApp07".
std::string AppMenuItemName(int Index) { return std::string("miApp") + AppKeyName(Index).substr(3); }

int AppIndexFromMenuItemName(const std::string& Name) {
  const std::string Prefix = kMenuItemPrefix;
  // At most six digits are accepted, which keeps N at 999999 or less and so within int.
  if (Name.size() <= Prefix.size() || Name.size() > Prefix.size() + 6) return -1;
  int N = 0;
  for (char C : Name.substr(Prefix.size())) {
    if (C < '0' || C > '9') return -1;
    N = N * 10 + (C - '0');
  }
  return N;
}

bool AppProgramExists(const std::string& AppPath) {
  std::vector<std::string> Args = AppArguments(AppPath);
  return !Args.empty() && !ResolveProgram(Args[0]).empty();
}

uint32_t StartApp(const std::string& AppPath, TProcessHandle& Child, std::string& Message) {
  Message.clear();
  std::vector<std::string> Args = AppArguments(AppPath);
  std::string Program = Args.empty() ? std::string() : ResolveProgram(Args[0]);
  // Reads Args when it is called, so once a .desktop file has been replaced by its command, the
  // message names that command's program.
  auto NotFound = [&] {
    std::string Pattern = _("Program \"%s\" not found!");
    size_t At = Pattern.find("%s");
    std::string Name = Args.empty() ? AppPath : Args[0];
    Message = At == std::string::npos ? Pattern : Pattern.replace(At, 2, Name);
    return kErrorFileNotFound;
  };
  // Past this test Args has at least one element, because an empty Args leaves Program empty;
  // Args.begin() + 1 and Args[0] below rely on it.
  if (Program.empty()) return NotFound();
  std::string WorkDir = FsParentDir(Program);
  if (IsDesktopFile(Program)) {
    TDesktopLink Link;
    if (uint32_t Err = ReadDesktopFile(Program, Link)) {
      Message = SysErrorMessage(Err);
      return Err;
    }
    std::vector<std::string> Command = Link.Command;
    // The entry's own arguments follow those of the command: "x.desktop a" with the command "prog
    // b" runs "prog b a".
    Command.insert(Command.end(), Args.begin() + 1, Args.end());
    Args = std::move(Command);
    if (!Link.WorkDir.empty()) WorkDir = Link.WorkDir;
    if (ResolveProgram(Args[0]).empty()) return NotFound();
  } else {
    Args[0] = Program;
  }
  try {
    Child = StartProcess(Args, WorkDir);
  } catch (const EProcessError& E) {
    Message = E.what();
    // An error without a code of its own becomes 2, since 0 would tell the caller that the program
    // started.
    return E.ErrorCode != 0 ? E.ErrorCode : kErrorFileNotFound;
  }
  return 0;
}
