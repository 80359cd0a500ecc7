/*
 * Picks the interface language at start, lets the user change it later and supplies the list to
 * choose from. InitTranslation sets the settings path and binds the text domains;
 * SelectStartLanguage then takes a code from the command line, else the settings file, else the
 * environment. LangCfgFile ties these steps together: it must be set before the arguments are
 * read, because a switch may redirect it and the saved code is read from the resulting path.
 * SetUserLanguage writes a later choice to that same file. TLanguageList keeps its own state and
 * merges a base list with names translated for one language.
 */
#include "core/Languages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace fs = std::filesystem;

// After SelectStartLanguage this holds a resolved code; after SetUserLanguage it may be empty,
// which stands for the system default and is saved that way.
TLangCodeString CurrentLangCode;
uint32_t CurrentLangLocale = 0;
// True when the command line gave no language. SaveLanguageSetting writes only then, so a language
// forced for one run does not replace the saved one.
bool LangFromSettings = false;

namespace {

TRetranslateHook gRetranslate;

const char* const kLangSection = "Language";
const char* const kLangKey = "LangID";

struct TLangId {
  uint32_t primary;
  const char* code;
};

// Pairs the low ten bits of a Windows language id with a two-letter code. Both directions search
// it from the top, so ids and codes must stay unique.
constexpr TLangId kLangIds[] = {
    {1, "ar"},   {2, "bg"},   {3, "ca"},   {4, "zh"},   {5, "cs"},   {6, "da"},   {7, "de"},
    {8, "el"},   {9, "en"},   {10, "es"},  {11, "fi"},  {12, "fr"},  {14, "hu"},  {15, "is"},
    {16, "it"},  {17, "ja"},  {18, "ko"},  {19, "nl"},  {20, "no"},  {21, "pl"},  {22, "pt"},
    {23, "rm"},  {24, "ro"},  {25, "ru"},  {26, "hr"},  {27, "sk"},  {28, "sq"},  {29, "sv"},
    {30, "th"},  {31, "tr"},  {32, "ur"},  {33, "id"},  {34, "uk"},  {35, "be"},  {36, "sl"},
    {37, "et"},  {38, "lv"},  {39, "lt"},  {41, "fa"},  {42, "vi"},  {43, "hy"},  {47, "mk"},
    {48, "st"},  {51, "ve"},  {52, "xh"},  {53, "zu"},  {54, "af"},  {55, "ka"},  {56, "fo"},
    {57, "hi"},  {58, "mt"},  {59, "se"},  {60, "ga"},  {63, "kk"},  {64, "ky"},  {65, "sw"},
    {66, "tk"},  {67, "uz"},  {68, "tt"},  {70, "pa"},  {72, "or"},  {73, "ta"},  {79, "sa"},
    {80, "mn"},  {81, "bo"},  {82, "cy"},  {84, "lo"},  {86, "gl"},  {97, "ne"},  {98, "fy"},
    {99, "ps"},  {106, "yo"}, {110, "lb"}, {114, "om"}, {119, "so"}, {120, "ii"}, {128, "ug"},
    {129, "mi"}, {131, "co"}, {136, "wo"}, {145, "gd"}, {146, "ku"},
};

constexpr uint32_t kSubLangDefault = 1;

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// "de" of "deu", "de_DE.UTF-8" or "DE"; empty for "C".
std::string LanguagePart(const std::string& name) {
  // Stops at the first non-letter or after two letters. "C.UTF-8" yields just "c", which is too
  // short and so becomes empty.
  std::string code;
  for (char c : name) {
    if (!std::isalpha(static_cast<unsigned char>(c)) || code.size() == 2) break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return code.size() == 2 ? code : std::string();
}

// A "/"-argument is a switch only when it cannot be a path: nothing before
// its first ":" contains a further "/", and no file of that name exists.
bool SwitchText(const std::string& arg, std::string& text) {
  if (arg.size() < 2) return false;
  if (arg[0] == '-') {
    text = arg.substr(1);
    return true;
  }
  if (arg[0] != '/') return false;
  // For "/lang:de" the name is "lang". "/home/u:x" gives "home/u", whose slash marks it as a path.
  std::string name = arg.substr(1, arg.find(':') == std::string::npos ? std::string::npos
                                                                      : arg.find(':') - 1);
  if (name.find('/') != std::string::npos) return false;
  std::error_code ec;
  if (fs::exists(arg, ec)) return false;
  text = arg.substr(1);
  return true;
}

std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
  // The kernel separates the arguments with NUL bytes, so spaces and empty arguments survive. The
  // first entry is the program itself and is dropped; if the file cannot be opened, the list is
  // empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::string ReadSettingsCode() {
  try {
    TMemIniFile ini(LangCfgFile);
    return AnsiLowerCase(ini.ReadString(kLangSection, kLangKey, "").substr(0, 2));
  } catch (const EStreamError&) {
    // An unreadable or damaged settings file counts as no saved language, so the start goes on
    // with the system language.
    return {};
  }
}

// Lines "code=name#comment"; blank lines and "#" lines are skipped, and so
// are lines without a two-letter code or without a name.
bool ReadListFile(const std::string& fileName, std::vector<std::pair<std::string, std::string>>& out) {
  // Appends to out without clearing it, and keeps duplicate codes. False means the file could not
  // be opened; a file without usable lines still returns true.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Only the first two bytes count: "de_DE=Deutsch # note" gives code "de" and name "Deutsch".
    std::string code = Trim(std::string_view(t).substr(0, eq)).substr(0, 2);
    size_t hash = t.find('#', eq + 1);
    std::string name = Trim(std::string_view(t).substr(eq + 1, hash == std::string::npos
                                                                    ? std::string::npos
                                                                    : hash - eq - 1));
    // A one-letter code would collide with the empty code of the system
    // default entry.
    if (code.size() != 2 || name.empty()) continue;
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    out.emplace_back(code, name);
  }
  return true;
}

}  // namespace

void SetRetranslateHook(TRetranslateHook hook) { gRetranslate = std::move(hook); }

std::string TranslationDir() {
  std::error_code ec;
  std::string beside = ProgDir + "locale/";
  if (fs::is_directory(beside, ec)) return beside;
  // Normalizing folds the "..": a program in /opt/x/bin/ gets /opt/x/share/locale/.
  return WithSlash(fs::path(ProgDir + "../share/locale").lexically_normal().string());
}

std::string LanguageListDir() {
  std::error_code ec;
  if (fs::is_regular_file(ProgDir + kLanguageListName, ec)) return ProgDir;
  return WithSlash(fs::path(ProgDir + "../share/zembra").lexically_normal().string());
}

void InitTranslation(const std::string& LangDir, const std::string& CfgName,
                     const std::vector<std::string>& Domains) {
  std::string name = CfgName.empty() ? ProgName + ".cfg" : CfgName;
  std::string dir = LangDir;
  // A relative LangDir, the empty one included, is placed below the application data folder and
  // remembered in LangSubDir; a rooted one is used as it stands and leaves LangSubDir alone.
  if (!IsRootedPath(LangDir)) {
    LangSubDir = LangDir;
    dir = WithSlash(GetAppDataDir()) + LangDir;
  }
  LangCfgFile = WithSlash(dir) + name;

  std::string localeDir = TranslationDir();
  BindTextDomain(kZvTextDomain, localeDir);
  for (const auto& domain : Domains) {
    BindTextDomain(domain, localeDir);
    AddDomainForResourceString(domain);
  }
  TLangCodeString code;
  SelectStartLanguage(code);
  UseLanguage(code);
}

void SelectStartLanguage(TLangCodeString& Code) {
  // An empty code here means that neither the arguments nor the settings named a language. A code
  // missing from the table is kept, but its locale becomes 0.
  ReadCommandLineLanguage(Code);
  if (Code.empty()) GetSystemLanguageCode(Code);
  CurrentLangLocale = LanguageIdOfCode(Code);
  CurrentLangCode = Code;
}

void ReadCommandLineLanguage(TLangCodeString& Code) { ReadCommandLineLanguage(Code, OwnArguments()); }

void ReadCommandLineLanguage(TLangCodeString& Code, const std::vector<std::string>& Args) {
  Code.clear();
  std::string iniPath;
  bool portable = false;
  for (const auto& arg : Args) {
    std::string text;
    if (!SwitchText(arg, text)) continue;
    // MatchOption works on a copy and leaves the option's value in it, so the copy is taken afresh
    // from text before the next test.
    std::string value = text;
    if (MatchOption(value, "lang")) {
      Code = AnsiLowerCase(value.substr(0, 2));
      continue;
    }
    value = text;
    if (MatchOption(value, "ini")) {
      iniPath = ExpandEnvInPath(value);
      continue;
    }
    if (MatchesKeyword(text, "portable")) {
      portable = true;
      // "portable" supplies the program folder only while no path is known, so an "ini" switch
      // wins whether it comes before or after. Among repeated switches the last one counts.
      if (iniPath.empty()) iniPath = ProgDir;
    }
  }

  if (!iniPath.empty()) {
    // A trailing slash marks a folder: only the folder of LangCfgFile changes and its file name
    // stays.
    if (iniPath.back() == '/') {
      LangCfgFile = iniPath + ExtractFileName(LangCfgFile);
    } else {
      std::string newName = ExtractFileName(LangCfgFile);
      // In portable mode the settings file is named after the given file, "my.ini" becoming
      // "my.cfg"; otherwise the path only contributes its folder.
      if (portable) newName = fs::path(ExtractFileName(iniPath)).replace_extension(".cfg").string();
      bool hasSlash = iniPath.find('/') != std::string::npos;
      std::string folder;
      // A rooted path gives its own folder. In portable mode a relative one starts at ProgDir, so
      // "conf/my.ini" leads to conf/my.cfg below it. Without portable, a path with a slash starts
      // at the working directory, and a bare name leaves the folder as it was.
      if (IsRootedPath(iniPath)) folder = ExtractFilePath(iniPath);
      else if (portable && !hasSlash) folder = ProgDir;
      else if (portable) folder = WithSlash(ProgDir) + ExtractFilePath(iniPath);
      else if (hasSlash) folder = ExtractFilePath(fs::absolute(iniPath).lexically_normal().string());
      else folder = ExtractFilePath(LangCfgFile);
      LangCfgFile = WithSlash(folder) + newName;
    }
  }

  // Must come after the redirection above, since ReadSettingsCode opens whatever LangCfgFile now
  // names.
  LangFromSettings = Code.empty();
  if (LangFromSettings) Code = ReadSettingsCode();
}

bool SaveLanguageSetting() {
  // Returns true although nothing is written: skipping the save is intended here, not a failure.
  if (!LangFromSettings) return true;
  try {
    std::error_code ec;
    std::string folder = ExtractFilePath(LangCfgFile);
    // An error is not checked here; if the folder is still missing, UpdateFile fails and the
    // caller gets false.
    if (!folder.empty()) fs::create_directories(folder, ec);
    TMemIniFile ini(LangCfgFile);
    ini.WriteString(kLangSection, kLangKey, CurrentLangCode);
    return ini.UpdateFile();
  } catch (const EStreamError&) {
    return false;
  }
}

void SetUserLanguage(const TLangCodeString& Code, TLangCodeString& Effective) {
  // Set before saving, because SaveLanguageSetting writes this global rather than taking a
  // parameter. A failed save does not stop the switch.
  CurrentLangCode = Code;
  SaveLanguageSetting();
  UseLanguage(Code);
  Effective = Code;
  if (Effective.empty()) GetSystemLanguageCode(Effective);
  CurrentLangLocale = LanguageIdOfCode(Effective);
  // Runs last, so that the hook already sees the new code and locale.
  if (gRetranslate) gRetranslate();
}

void GetSystemLanguageCode(TLangCodeString& Code) {
  std::string code = LanguagePart(EnvironmentLanguage());
  // The round trip through the table guarantees a listed code: an empty or unknown one becomes id
  // 0, which no entry has, and so ends as "en".
  LanguageIdToCode(LanguageIdOfCode(code), Code);
}

void LanguageIdToCode(uint32_t LangId, TLangCodeString& Code) {
  uint32_t primary = LangId & 0x3FF;
  for (const auto& l : kLangIds) {
    if (l.primary == primary) {
      Code = l.code;
      return;
    }
  }
  Code = "en";
}

uint32_t LanguageIdOfCode(const TLangCodeString& Code) {
  for (const auto& l : kLangIds)
    if (Code == l.code) return (kSubLangDefault << 10) | l.primary;
  return 0;
}

std::string ExpandEnvInPath(const std::string& Text) {
  std::string result = Text;
  size_t pos = 0;
  while (true) {
    size_t first = Text.find('%', pos);
    if (first == std::string::npos) break;
    size_t second = Text.find('%', first + 1);
    if (second == std::string::npos) break;
    std::string name = Text.substr(first + 1, second - first - 1);
    pos = second + 1;
    // An empty pair "%%" stays in the text as it is.
    if (name.empty()) continue;
    const char* value = std::getenv(name.c_str());
    std::string token = "%" + name + "%";
    std::string upperToken = AnsiUpperCase(token);
    // An unset variable is replaced by nothing. The lookup uses the name as written, while the
    // replacement below ignores case and handles every occurrence at once.
    std::string replacement = value ? value : "";
    // Replace in the result, where earlier values may have moved the text.
    std::string upperResult = AnsiUpperCase(result);
    std::string out;
    size_t from = 0;
    for (size_t at = upperResult.find(upperToken); at != std::string::npos;
         at = upperResult.find(upperToken, from)) {
      out += result.substr(from, at - from) + replacement;
      from = at + token.size();
    }
    result = out + result.substr(from);
  }
  return result;
}

bool IsRootedPath(const std::string& Path) { return !Path.empty() && Path[0] == '/'; }

// ---------------------------------------------------------------------------

TLanguageList::TLanguageList(const std::string& APath, const std::string& Filename)
    : FPath(WithSlash(APath)), FLangName(Filename) {
  ReadLanguageList();
}

bool TLanguageList::ReadLanguageList() {
  if (FLangName.empty()) return false;
  std::vector<std::pair<std::string, std::string>> lines;
  // Read before FItems is cleared, so a list file that cannot be opened leaves the existing
  // entries in place.
  if (!ReadListFile(FPath + FLangName, lines)) return false;
  FItems.clear();
  FItems.push_back({_("&System default"), ""});
  for (auto& [code, name] : lines) FItems.push_back({name, code});
  Sort();
  return true;
}

bool TLanguageList::LoadLanguageNames(const TLangCodeString& LangCode) {
  if (LangCode.empty()) return false;
  // Reloading first restores the base names, so entries the new language does not translate do not
  // keep names from the previous one. It also fetches the system default text anew.
  ReadLanguageList();
  std::vector<std::pair<std::string, std::string>> names;
  bool found = ReadListFile(FPath + "locale/" + LangCode + "/LC_MESSAGES/" + FLangName, names);
  for (auto& [code, name] : names)
    for (auto& item : FItems)
      if (!item.Code.empty() && item.Code == code) item.Name = name;
  Sort();
  SetSelectedLanguageCode(LangCode);
  // False only says that no translated list could be opened; the base names are still loaded and
  // the selection is still attempted.
  return found;
}

void TLanguageList::Sort() {
  // The system default entry stays on top, whatever its translation.
  if (FItems.size() < 2) return;
  std::stable_sort(FItems.begin() + 1, FItems.end(),
                   [](const TItem& a, const TItem& b) { return CompareText(a.Name, b.Name) < 0; });
  // The selected entry may have been renamed by a translation, so its display name is looked up
  // again by code.
  if (!FSelected.empty()) {
    int i = IndexOfLangCode(FSelected);
    if (i >= 0) FCurrentLanguage = FItems[static_cast<size_t>(i)].Name;
  }
}

TLangCodeString TLanguageList::GetLangCode(int Index) const {
  // An empty result is ambiguous: it is returned for a bad index and also for the system default
  // entry.
  if (Index < 0 || Index >= Count()) return {};
  return FItems[static_cast<size_t>(Index)].Code;
}

int TLanguageList::IndexOfLangCode(const TLangCodeString& Code) const {
  // An empty code finds the system default entry. The comparison is case-sensitive, and codes from
  // the list files are lower case.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Code == Code) return static_cast<int>(i);
  return -1;
}

void TLanguageList::SetSelectedLanguageCode(const TLangCodeString& Code) {
  int i = IndexOfLangCode(Code);
  // An unknown code keeps the previous selection, so FSelected and FCurrentLanguage change
  // together or not at all.
  if (i < 0) return;
  FSelected = Code;
  FCurrentLanguage = FItems[static_cast<size_t>(i)].Name;
}
