/*
 * Checks how the program chooses its interface language and where it keeps the settings file that
 * stores the choice. The fixture clears the locale variables and points LangCfgFile into a
 * temporary folder, so a test decides what the command line, the settings file and the environment
 * say. The functions share the globals CurrentLangCode, LangCfgFile and LangFromSettings, which
 * makes the order of calls matter: ReadCommandLineLanguage settles whether a language came from
 * the settings, and SetUserLanguage then saves or does not save accordingly. Further tests cover
 * the list of languages on offer, Windows language identifiers and environment references in
 * paths.
 */
#include "core/Languages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "core/IniFileUtils.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "support/TestSupport.h"

namespace {

const char* const kLocaleVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Each test starts from a C environment and an empty language state, and
// leaves the process as it found it.
class LanguagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* v : kLocaleVars) {
      // The value is copied into a std::string before unsetenv, because the pointer from getenv
      // need not stay valid once the environment changes.
      const char* value = std::getenv(v);
      saved_[v] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(v);
    }
    savedCfg_ = LangCfgFile;
    // Names a file that does not exist until a test writes it, so by default the settings hold no
    // language.
    LangCfgFile = dir_ / "Zembra.cfg";
    CurrentLangCode.clear();
    LangFromSettings = false;
  }
  void TearDown() override {
    UseLanguage("");
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    LangCfgFile = savedCfg_;
    SetRetranslateHook(nullptr);
  }
  void WriteCfg(const std::string& text) { zvtest::WriteFileBytes(LangCfgFile, text); }

  zvtest::TempDir dir_;
  // An empty optional means the variable was not set, which TearDown must tell from one set to an
  // empty string: the first is unset again, the second is set to "".
  std::map<std::string, std::optional<std::string>> saved_;
  std::string savedCfg_;
};

TEST_F(LanguagesTest, CommandLineSwitchSetsTheCode) {
  // The settings say French, so a row expecting "fr" proves that its arguments were not taken as
  // the switch.
  WriteCfg("[Language]\nLangID=fr\n");
  // The switch starts with "/" or "-", ignores case and may be shortened, even to "-l". Its value
  // is reduced to a two-letter code in lower case: both "deu" and "DE" give "de". Other arguments
  // around it are passed over.
  const struct {
    std::vector<std::string> args;
    std::string code;
    bool fromSettings;
  } cases[] = {
      {{"/LANG:de"}, "de", false},
      {{"-la:de"}, "de", false},
      {{"/lang:deu"}, "de", false},
      {{"-l:DE"}, "de", false},
      {{"task.buj", "-lang:it", "-other"}, "it", false},
      {{}, "fr", true},
      {{"-language"}, "fr", true},  // no value: not the switch
      {{"/home/u/lang:de.buj"}, "fr", true},  // a path, not a switch
  };
  for (const auto& c : cases) {
    LangCfgFile = dir_ / "Zembra.cfg";
    // No row expects "xx", so a call that left the code untouched would fail in each of them.
    TLangCodeString code = "xx";
    ReadCommandLineLanguage(code, c.args);
    EXPECT_EQ(code, c.code) << ::testing::PrintToString(c.args);
    EXPECT_EQ(LangFromSettings, c.fromSettings) << ::testing::PrintToString(c.args);
  }
}

TEST_F(LanguagesTest, IniAndPortableSwitchesMoveTheSettingsFile) {
  // Read by the row that names the folder as %ZV_H2_CFGDIR%.
  setenv("ZV_H2_CFGDIR", dir_.path().c_str(), 1);
  const std::string cwd = std::filesystem::current_path().string();
  // Without -portable only the folder of the -ini value counts and the file stays Zembra.cfg; with
  // it the name counts too, so my.ini gives my.cfg. With -portable a relative value starts at
  // ProgDir, while "sub/my.ini" without it starts at the working directory. A bare "my.ini"
  // without -portable changes nothing. The two switches may come in either order, and a lone
  // percent sign is kept as text.
  const struct {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"-ini:/etc/zv/"}, "/etc/zv/Zembra.cfg"},
      {{"-ini:%ZV_H2_CFGDIR%/"}, dir_.path() + "/Zembra.cfg"},
      {{"-ini:/etc/zv/my.ini"}, "/etc/zv/Zembra.cfg"},
      {{"-ini:/etc/zv/my.ini", "-portable"}, "/etc/zv/my.cfg"},
      {{"-ini:my.ini", "-portable"}, ProgDir + "my.cfg"},
      {{"-portable", "-ini:sub/my.ini"}, ProgDir + "sub/my.cfg"},
      {{"-port"}, ProgDir + "Zembra.cfg"},
      {{"-ini:sub/my.ini"}, cwd + "/sub/Zembra.cfg"},
      {{"-ini:my.ini"}, dir_.path() + "/Zembra.cfg"},
      {{"-ini:50%/"}, "50%/Zembra.cfg"},
  };
  for (const auto& c : cases) {
    // The call before has moved the file, so each row needs the starting value again; the bare
    // "my.ini" row expects exactly this path back.
    LangCfgFile = dir_ / "Zembra.cfg";
    TLangCodeString code;
    ReadCommandLineLanguage(code, c.args);
    EXPECT_EQ(LangCfgFile, c.file) << ::testing::PrintToString(c.args);
  }
  unsetenv("ZV_H2_CFGDIR");
}

TEST_F(LanguagesTest, EnvironmentLanguageFollowsGettextsOrder) {
  // A null pointer stands for a variable that is not set. LC_MESSAGES is in no row and stays
  // cleared by SetUp. LANGUAGE may hold a list, of which the first entry is used here: "pt_BR:de"
  // gives "pt".
  const struct {
    const char* language;
    const char* lcAll;
    const char* lang;
    std::string code;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
      {"pt_BR:de", nullptr, "en_US.UTF-8", "pt"},
      {"de", nullptr, "C", "en"},        // gettext ignores LANGUAGE under C
      {"de", nullptr, "C.UTF-8", "de"},  // but not under C.UTF-8
      {nullptr, nullptr, "he_IL.UTF-8", "en"},  // a language without a code here
      {nullptr, nullptr, "POSIX", "en"},
  };
  for (const auto& c : cases) {
    // Null has to unset the variable actively, or the value of an earlier row would carry over
    // into this one.
    auto set = [](const char* name, const char* value) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lcAll);
    set("LANG", c.lang);
    TLangCodeString code;
    GetSystemLanguageCode(code);
    EXPECT_EQ(code, c.code) << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-")
                            << " " << (c.lang ? c.lang : "-");
  }
}

// Command line first, then the settings file, then the environment.
TEST_F(LanguagesTest, StartLanguageOrder) {
  // No settings file exists yet, so the environment is the only source left and Italian is chosen.
  setenv("LANG", "it_IT.UTF-8", 1);
  TLangCodeString code;
  SelectStartLanguage(code);
  EXPECT_EQ(code, "it");
  EXPECT_EQ(CurrentLangCode, "it");
  EXPECT_EQ(CurrentLangLocale, 0x0410u);

  // LANG still says Italian here, so getting French shows that the settings file outranks the
  // environment.
  WriteCfg("[Language]\nLangID=fr\n");
  SelectStartLanguage(code);
  EXPECT_EQ(code, "fr");
  EXPECT_EQ(CurrentLangLocale, 0x040Cu);

  // The file still says French; the switch wins over it.
  ReadCommandLineLanguage(code, {"-lang:nl"});
  EXPECT_EQ(code, "nl");
}

TEST_F(LanguagesTest, InitTranslationPlacesTheSettingsFileAndStarts) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, since the setenv below may invalidate the pointer. Later oldConfig serves only
  // to tell whether the variable was set.
  std::string savedConfig = oldConfig ? oldConfig : "";
  std::string savedSubDir = LangSubDir;
  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  std::filesystem::create_directories(dir_ / "Zembra6");
  zvtest::WriteFileBytes(dir_ / "Zembra6/Language.cfg", "[Language]\nLangID=de\n");

  // A plain folder name is looked up below XDG_CONFIG_HOME, so the file written above is found and
  // its "de" becomes current.
  InitTranslation("Zembra6", "Language.cfg", {"h2other"});
  EXPECT_EQ(LangCfgFile, dir_ / "Zembra6/Language.cfg");
  EXPECT_EQ(LangSubDir, "Zembra6");
  EXPECT_EQ(CurrentLangCode, "de");
  EXPECT_TRUE(LangFromSettings);

  // A full path is used as the folder itself, and an empty file name becomes ProgName plus ".cfg".
  // That file does not exist and the locale variables are cleared, so the language falls back to
  // English.
  InitTranslation(dir_.path(), "", {});
  EXPECT_EQ(LangCfgFile, dir_ / (ProgName + ".cfg"));
  EXPECT_EQ(CurrentLangCode, "en");

  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  // The fixture does not save LangSubDir, so the test has to put it back itself.
  LangSubDir = savedSubDir;
}

TEST_F(LanguagesTest, UserChoiceIsSavedOnlyWhenNotFromTheCommandLine) {
  int retranslated = 0;
  SetRetranslateHook([&] { ++retranslated; });
  TLangCodeString code, effective;

  LangCfgFile = dir_ / "new/sub/Zembra.cfg";  // folder does not exist yet
  // Without a language switch the choices that follow may be saved. The first save also has to
  // create the missing folders, or reading "de" back would fail.
  ReadCommandLineLanguage(code, {});
  SetUserLanguage("de", effective);
  EXPECT_EQ(effective, "de");
  EXPECT_EQ(CurrentLangLocale, 0x0407u);
  EXPECT_EQ(ReadIniString(LangCfgFile, "Language", "LangID", "?"), "de");

  setenv("LANG", "sv_SE.UTF-8", 1);
  // An empty code means the system default: the effective language comes from LANG, while the
  // current code and the saved value both stay empty.
  SetUserLanguage("", effective);
  EXPECT_EQ(effective, "sv");
  EXPECT_EQ(CurrentLangCode, "");
  // The default "?" tells a stored empty value from a missing entry, which would read back as "?".
  EXPECT_EQ(ReadIniString(LangCfgFile, "Language", "LangID", "?"), "");

  // With a language from the command line, "es" applies to this run only and the file keeps the
  // empty value saved before.
  ReadCommandLineLanguage(code, {"-lang:fr"});
  SetUserLanguage("es", effective);
  EXPECT_EQ(ReadIniString(LangCfgFile, "Language", "LangID", "?"), "");
  // One call for each of the three SetUserLanguage calls, including the one that was not saved.
  EXPECT_EQ(retranslated, 3);
}

TEST_F(LanguagesTest, SwitchingTranslatesAtRunTime) {
  if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  auto compile = [&](const std::string& domain, const std::string& id, const std::string& str) {
    // ASSERT_EQ returns from the enclosing function without a value, so this lambda must return
    // void; a failure leaves the lambda, not the test.
    ASSERT_EQ(zvtest::CompileCatalog(dir_ / "locale", "de", domain,
                                     "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n"),
              "");
  };
  compile("zembra", "&System default", "&Systemstandard");
  compile("h2dialogs", "Only in dialogs", "Nur in Dialogen");
  BindTextDomain(kZvTextDomain, dir_ / "locale");
  BindTextDomain("h2dialogs", dir_ / "locale");
  // Lets _() find texts of this domain too. Without it "Only in dialogs" would come back
  // untranslated below.
  AddDomainForResourceString("h2dialogs");

  EXPECT_STREQ(_("&System default"), "&System default");
  TLangCodeString effective;
  // Treats the language as not coming from the settings, so the choices below are not saved.
  LangFromSettings = false;
  SetUserLanguage("de", effective);
  EXPECT_STREQ(_("&System default"), "&Systemstandard");
  EXPECT_STREQ(_("Only in dialogs"), "Nur in Dialogen");
  // DomainText asks the named domain only. This text is translated in the other one, so it comes
  // back as it was passed.
  EXPECT_STREQ(DomainText("h2dialogs", "&System default"), "&System default");
  SetUserLanguage("", effective);
  EXPECT_EQ(effective, "en");
  EXPECT_STREQ(_("&System default"), "&System default");
}

TEST_F(LanguagesTest, LanguageListFileAndNames) {
  // Three lines survive: fr, de and en. The byte-order mark, comments and blanks around names are
  // dropped, and so are a one-letter code, an empty name and a line without an equals sign. With
  // the system default at index 0 that makes four entries.
  zvtest::WriteFileBytes(dir_ / "Language.cfg",
                         "\xEF\xBB\xBF# languages on offer\n"
                         "\n"
                         "fr = Français   # French\n"
                         "de=Deutsch\n"
                         "en=english\n"
                         "x=One letter\n"
                         "es=\n"
                         "no equals sign\n");
  TLanguageList list(dir_.path(), "Language.cfg");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Names(0), "&System default");
  EXPECT_EQ(list.GetLangCode(0), "");
  // Entries after the first are sorted by name without regard to case; in plain byte order
  // "Français" would come before "english".
  EXPECT_EQ(list.Names(1), "Deutsch");
  EXPECT_EQ(list.Names(2), "english");
  EXPECT_EQ(list.Names(3), "Français");
  EXPECT_EQ(list.LanguageCode(3), "fr");
  // An index past the end gives an empty code, the same answer as for the system default.
  EXPECT_EQ(list.GetLangCode(4), "");
  EXPECT_EQ(list.IndexOfLangCode("en"), 2);
  EXPECT_EQ(list.IndexOfLangCode("es"), -1);

  list.SetSelectedLanguageCode("fr");
  // A code that is not in the list leaves the selection where it was.
  list.SetSelectedLanguageCode("zz");
  EXPECT_EQ(list.SelectedLanguageCode(), "fr");
  EXPECT_EQ(list.CurrentLanguage(), "Français");

  std::filesystem::create_directories(dir_ / "locale/de/LC_MESSAGES");
  zvtest::WriteFileBytes(dir_ / "locale/de/LC_MESSAGES/Language.cfg",
                         "fr=Französisch\nen=Englisch\nit=Italienisch\n");
  // The names file only renames languages already on offer, so "it" is not added, and German,
  // which it lacks, keeps its own name. The list is sorted again and German becomes selected.
  EXPECT_TRUE(list.LoadLanguageNames("de"));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Names(1), "Deutsch");
  EXPECT_EQ(list.Names(2), "Englisch");
  EXPECT_EQ(list.Names(3), "Französisch");
  EXPECT_EQ(list.IndexOfLangCode("it"), -1);
  EXPECT_EQ(list.CurrentLanguage(), "Deutsch");

  // An empty code loads nothing and leaves the selection on German.
  EXPECT_FALSE(list.LoadLanguageNames(""));
  EXPECT_EQ(list.SelectedLanguageCode(), "de");

  // No names file for French: the list's own names, French selected.
  EXPECT_FALSE(list.LoadLanguageNames("fr"));
  EXPECT_EQ(list.Names(2), "english");
  EXPECT_EQ(list.CurrentLanguage(), "Français");
}

TEST_F(LanguagesTest, MissingListFileLeavesTheListAsItWas) {
  TLanguageList list(dir_.path(), "Language.cfg");
  // Without a file there is not even the system default entry.
  EXPECT_EQ(list.Count(), 0);
  zvtest::WriteFileBytes(dir_ / "Language.cfg", "de=Deutsch\n");
  ASSERT_TRUE(list.ReadLanguageList());
  std::filesystem::remove(dir_ / "Language.cfg");
  EXPECT_FALSE(list.ReadLanguageList());
  // The system default and Deutsch from the read that worked; a failed read does not clear them.
  EXPECT_EQ(list.Count(), 2);
}

TEST(LanguageIds, CodesAndWindowsIdentifiers) {
  // The low ten bits of a Windows identifier hold the primary language, so 0x0407 and 0x0C07 both
  // come down to 7, German. A language without a code here gives "en", as 13 and 0x040D do, and so
  // does 0.
  const struct {
    uint32_t id;
    std::string code;
  } cases[] = {{0x0407, "de"}, {0x0C07, "de"}, {0x0409, "en"}, {0x0416, "pt"},
               {13, "en"},     {0x040D, "en"}, {146, "ku"},    {0, "en"}};
  for (const auto& c : cases) {
    TLangCodeString code;
    LanguageIdToCode(c.id, code);
    EXPECT_EQ(code, c.code) << std::hex << c.id;
  }
  EXPECT_EQ(LanguageIdOfCode("de"), 0x0407u);
  // In this direction an unknown code gives 0 and does not fall back to English.
  EXPECT_EQ(LanguageIdOfCode("xx"), 0u);
  EXPECT_EQ(LanguageIdOfCode(""), 0u);
}

TEST(ExpandEnvInPath, ReplacesReferencesIgnoringCase) {
  setenv("ZV_H2_A", "/data", 1);
  unsetenv("ZV_H2_UNSET");
  // A reference needs a name between two percent signs. An unset variable is replaced by nothing,
  // while a lone sign and an empty pair stay as text: in "%ZV_H2_A%/100%" the first two signs are
  // used up and the last one is kept.
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"%ZV_H2_A%/cfg", "/data/cfg"},
      {"%ZV_H2_A%:%zv_h2_a%", "/data:/data"},
      {"%ZV_H2_UNSET%x", "x"},
      {"50%", "50%"},
      {"a%%b", "a%%b"},
      {"%ZV_H2_A%/100%", "/data/100%"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvInPath(c.text), c.expected) << c.text;
  unsetenv("ZV_H2_A");
}

}  // namespace
