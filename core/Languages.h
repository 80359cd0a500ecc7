#pragma once
// Which user-interface language is in effect: chosen at start from the
// command line, the language settings file or the user's environment,
// switched at run time, and the list of languages a user can pick from.
// Translation itself is gettext's (core/Translate.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A two-letter ISO 639-1 code in lower case ("de"); empty means the user's
// own language from the environment.
using TLangCodeString = std::string;

// The code in effect; empty at start.
extern TLangCodeString CurrentLangCode;
// The Windows language identifier of that code (primary language with the
// default sub-language), 0 when unknown.
extern uint32_t CurrentLangLocale;
// true when the code at start did not come from the switch "lang", so a
// change is written back to the language settings file.
extern bool LangFromSettings;

// Called by SetUserLanguage after the switch, so the user interface can
// retranslate its open windows (each window that fails is skipped there).
using TRetranslateHook = std::function<void()>;
void SetRetranslateHook(TRetranslateHook hook);

// The folder holding the catalogs ("<code>/LC_MESSAGES/<domain>.mo"):
// ProgDir + "locale/" when the program has one beside it, else the
// "share/locale/" folder of the installation prefix.
std::string TranslationDir();

// The main program's language list, written by the build from the catalogs
// it compiled.
inline constexpr const char* kLanguageListName = "Language.cfg";
// The folder of that list (with trailing "/"), for TLanguageList: ProgDir
// when the list lies beside the program (build tree, portable copy), else
// the "share/zembra/" folder of the installation prefix.
std::string LanguageListDir();

// Sets LangCfgFile (CfgName, or ProgName + ".cfg", in LangDir; a relative
// LangDir lies below the application-data folder and is kept in LangSubDir),
// binds the suite's domain and each of Domains to the catalogs, selects the
// start language and switches to it. Call it once, after the user-interface
// library has set up its locale.
void InitTranslation(const std::string& LangDir, const std::string& CfgName,
                     const std::vector<std::string>& Domains);

// Code becomes the command-line or settings-file code, else the user's
// environment language; sets CurrentLangCode and CurrentLangLocale.
void SelectStartLanguage(TLangCodeString& Code);

// Code becomes the value of the switch "lang" (cut to two characters) in
// Args; the switches "ini" and "portable" move LangCfgFile; without "lang"
// Code is "LangID" from section "Language" of LangCfgFile. Sets
// LangFromSettings. Args are the arguments after the program name.
void ReadCommandLineLanguage(TLangCodeString& Code, const std::vector<std::string>& Args);
// The same on the running program's own command line.
void ReadCommandLineLanguage(TLangCodeString& Code);

// When LangFromSettings: "LangID" = CurrentLangCode into section "Language"
// of LangCfgFile, creating its folder. false when that write failed.
bool SaveLanguageSetting();

// Makes Code the language in effect (empty: the environment's), saves it,
// and retranslates; Effective becomes Code, or for an empty Code the
// environment's language code.
void SetUserLanguage(const TLangCodeString& Code, TLangCodeString& Effective);

// The code of the user's environment language (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG); "en" for the C locale and for languages the suite
// does not know.
void GetSystemLanguageCode(TLangCodeString& Code);

// The ISO 639-1 code of the primary language of a Windows language
// identifier; "en" for one without a code of its own.
void LanguageIdToCode(uint32_t LangId, TLangCodeString& Code);
// The Windows language identifier of a code; 0 when unknown.
uint32_t LanguageIdOfCode(const TLangCodeString& Code);

// Every "%NAME%" replaced, ignoring case of the reference, by the variable's
// value (empty when unset); a lone "%" stays.
std::string ExpandEnvInPath(const std::string& Text);
// Not empty and starting with "/".
bool IsRootedPath(const std::string& Path);

// The languages on offer, read from a list file in the program folder:
//   # comment
//   de=Deutsch   # optional comment
// The first entry is always "&System default" with an empty code; the
// others are sorted by display name.
class TLanguageList {
public:
  // Reads APath/Filename (APath with or without trailing "/").
  TLanguageList(const std::string& APath, const std::string& Filename);

  // Rereads the list file; false (list unchanged) when it is missing.
  bool ReadLanguageList();
  // Rereads the list and takes the display names from the list file of the
  // same name in APath + "locale/<code>/LC_MESSAGES/", then selects LangCode. false for an empty code (nothing changes) or when
  // the names file is missing (the names stay).
  bool LoadLanguageNames(const TLangCodeString& LangCode);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Names(int Index) const { return FItems.at(static_cast<size_t>(Index)).Name; }
  TLangCodeString LanguageCode(int Index) const { return GetLangCode(Index); }
  TLangCodeString GetLangCode(int Index) const;
  int IndexOfLangCode(const TLangCodeString& Code) const;

  const std::string& CurrentLanguage() const { return FCurrentLanguage; }
  const TLangCodeString& SelectedLanguageCode() const { return FSelected; }
  // Nothing when Code is not in the list.
  void SetSelectedLanguageCode(const TLangCodeString& Code);

private:
  struct TItem {
    std::string Name;
    TLangCodeString Code;
  };
  void Sort();

  std::string FPath;      // with trailing "/"
  std::string FLangName;  // list file name
  std::vector<TItem> FItems;
  TLangCodeString FSelected;
  std::string FCurrentLanguage;
};
