// The translation machinery as a translator meets it: the message template
// made from the sources, catalogs merged with it, compiled by the build's
// catalog step into a program folder, and found there by the program's own
// language code. gettext's tools (xgettext, msgmerge, msgfmt) judge the
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/Languages.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::BuildCatalogs;
using zvtest::PoText;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

#define ZV_NEED_GETTEXT()                                                   \
  if (!zvtest::HaveTool("msgfmt") || !zvtest::HaveTool("xgettext") ||       \
      !zvtest::HaveTool("msgmerge"))                                        \
  GTEST_SKIP() << "gettext tools missing (tools/deps.sh test)"

// The languages of a list file as TLanguageList reads them: "code=name"
// in the list's order (the system default first, the others by name).
std::vector<std::string> Listed(const std::string& Dir) {
  TLanguageList List(Dir, kLanguageListName);
  std::vector<std::string> Out;
  for (int I = 0; I < List.Count(); ++I) Out.push_back(List.GetLangCode(I) + "=" + List.Names(I));
  return Out;
}

// A program folder of the test's own with the user's language state, put
// back afterwards.
class CatalogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZV_NEED_GETTEXT();
    fs::create_directories(Po);
  }

  zvtest::ScopedLanguage LanguageState;
  zvtest::TempDir Dir;
  const std::string Po = Dir / "po";
  const std::string Prog = Dir / "prog/";
};

// A German catalog built as the build builds it: the program started from
// that folder finds it by its code, translates with it, and offers German in
// its language list under the catalog's own name.
TEST_F(CatalogsTest, BuiltCatalogTranslatesAndIsOffered) {
  WriteFileBytes(Po + "/de.po", PoText("Deutsch", {{"&System default", "&Systemstandard"},
                                                   {"Status: ", "Zustand: "},
                                                   {"%u files deleted", "%u Dateien gelöscht"}}));
  const auto Built = BuildCatalogs(Po, Prog);
  ASSERT_EQ(Built.exitCode, 0) << Built.out;

  ProgDir = Prog;
  EXPECT_EQ(TranslationDir(), Prog + "locale/");
  EXPECT_EQ(LanguageListDir(), Prog);
  fs::create_directories(Dir / "cfg");
  WriteFileBytes(Dir / "cfg/Zembra.cfg", "[Language]\nLangID=de\n");
  InitTranslation(Dir / "cfg", "Zembra.cfg", {});
  EXPECT_EQ(CurrentLangCode, "de");
  EXPECT_STREQ(_("Status: "), "Zustand: ");
  EXPECT_EQ(SafeFormat(_("%u files deleted"), {3}), "3 Dateien gelöscht");
  EXPECT_STREQ(_("Not in the catalog"), "Not in the catalog");
  EXPECT_EQ(Listed(LanguageListDir()),
            (std::vector<std::string>{"=&Systemstandard", "de=Deutsch", "en=English"}));

  // English needs no catalog: the source texts.
  TLangCodeString Effective;
  LangFromSettings = false;
  SetUserLanguage("en", Effective);
  EXPECT_STREQ(_("Status: "), "Status: ");
}

// The list follows the catalogs present, whatever the build found before: a
// catalog whose po file is gone leaves the program and the list together.
TEST_F(CatalogsTest, LanguageListFollowsTheCatalogs) {
  const struct {
    std::vector<std::pair<std::string, std::string>> poFiles;  // name, X-Language-Name
    std::vector<std::string> listed;
    std::vector<std::string> catalogs;
  } steps[] = {
      {{}, {"=&System default", "en=English"}, {}},
      {{{"fr.po", "Français"}, {"nl.po", "Nederlands"}},
       {"=&System default", "en=English", "fr=Français", "nl=Nederlands"},
       {"fr", "nl"}},
      // No name in the header: the code stands for it.
      {{{"nl.po", "Nederlands"}, {"sv.po", ""}},
       {"=&System default", "en=English", "nl=Nederlands", "sv=sv"},
       {"nl", "sv"}},
  };
  for (size_t I = 0; I < std::size(steps); ++I) {
    SCOPED_TRACE(I);
    fs::remove_all(Po);
    fs::create_directories(Po);
    for (const auto& [Name, Language] : steps[I].poFiles)
      WriteFileBytes(Po + "/" + Name, PoText(Language, {{"Status: ", "Status: (" + Name + ")"}}));
    const auto Built = BuildCatalogs(Po, Prog);
    ASSERT_EQ(Built.exitCode, 0) << Built.out;
    EXPECT_EQ(Listed(Prog), steps[I].listed);
    std::vector<std::string> Catalogs;
    if (fs::exists(Prog + "locale"))
      for (const auto& Entry : fs::directory_iterator(Prog + "locale"))
        if (fs::exists(Entry.path() / "LC_MESSAGES/zembra.mo")) Catalogs.push_back(Entry.path().filename());
    std::sort(Catalogs.begin(), Catalogs.end());
    EXPECT_EQ(Catalogs, steps[I].catalogs);
  }
}

// A catalog the program could never use, or one with a translation that
// would garble a message, stops the build; the catalog built before stays.
TEST_F(CatalogsTest, FaultyCatalogStopsTheBuildAndKeepsThePreviousOne) {
  WriteFileBytes(Po + "/de.po", PoText("Deutsch", {{"Status: ", "Zustand: "}}));
  ASSERT_EQ(BuildCatalogs(Po, Prog).exitCode, 0);
  const std::string Mo = Prog + "locale/de/LC_MESSAGES/zembra.mo";
  const std::string Good = ReadFileBytes(Mo);

  const struct {
    const char* file;
    std::string text;
    const char* says;
  } cases[] = {
      // The program chooses languages by two-letter codes only.
      {"pt_BR.po", PoText("Português", {{"Status: ", "Estado: "}}), "two-letter"},
      // The translation swaps a text for a number: the message would read
      // "Format error" at run time.
      {"de.po",
       PoText("Deutsch", {}) + "\n#, c-format\nmsgid \"%s files\"\nmsgstr \"%d Dateien\"\n",
       "msgfmt rejects"},
      {"de.po", PoText("Deutsch", {}) + "\nmsgid \"Status: \"\n", "msgfmt rejects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(": ") + c.text);
    fs::remove_all(Po);
    fs::create_directories(Po);
    if (std::string(c.file) != "de.po")
      WriteFileBytes(Po + "/de.po", PoText("Deutsch", {{"Status: ", "Zustand: "}}));
    WriteFileBytes(Po + "/" + c.file, c.text);
    const auto Built = BuildCatalogs(Po, Prog);
    EXPECT_NE(Built.exitCode, 0) << Built.out;
    EXPECT_NE(Built.out.find(c.says), std::string::npos) << Built.out;
    EXPECT_EQ(ReadFileBytes(Mo), Good);
    EXPECT_FALSE(fs::exists(Prog + "locale/pt_BR"));
  }
}

// Installed, the program finds a catalog in the system's catalog folder
// and its language list in its data folder.
TEST(InstalledProgram, FindsCatalogsWhereTheyAreInstalled) {
  ZV_NEED_GETTEXT();
  zvtest::TempDir Dir;
  const std::string Prefix = Dir / "usr";
  const auto Installed = zvtest::Run(ShellQuote(ZV_CMAKE_COMMAND) + " --install " ZV_BIN_DIR
                                     "/.. --prefix " + ShellQuote(Prefix));
  ASSERT_EQ(Installed.exitCode, 0) << Installed.out;
  EXPECT_EQ(Listed(Prefix + "/share/zembra"),
            (std::vector<std::string>{"=&System default", "en=English"}));

  fs::create_directories(Dir / "po");
  WriteFileBytes(Dir / "po/de.po",
                 PoText("Deutsch", {{"Usage: zembra [switches] [task files]",
                                     "Aufruf: zembra [Schalter] [Aufgabendateien]"}}));
  ASSERT_EQ(BuildCatalogs(Dir / "po", Dir / "stage").exitCode, 0);
  const std::string Catalogs = Prefix + "/share/locale/de/LC_MESSAGES";
  fs::create_directories(Catalogs);
  fs::copy_file(Dir / "stage/locale/de/LC_MESSAGES/zembra.mo", Catalogs + "/zembra.mo",
                fs::copy_options::overwrite_existing);
  const auto R = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(Dir.path()) +
                             " XDG_CONFIG_HOME=" + ShellQuote(Dir / "config") + " " +
                             ShellQuote(Prefix + "/bin/zembra") + " -lang:de --help");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Aufruf: zembra [Schalter] [Aufgabendateien]"), std::string::npos) << R.out;
}

// The template holds the texts of the program, those marked where a table
// defines them included; a catalog merged with it keeps its translations,
// gains the new texts, and still compiles.
TEST(MessageTemplate, HoldsTheProgramsTextsAndMergesCatalogs) {
  ZV_NEED_GETTEXT();
  zvtest::TempDir Dir;
  const std::string Po = Dir / "po";
  fs::create_directories(Po);
  WriteFileBytes(Po + "/de.po", PoText("Deutsch", {{"Status: ", "Zustand: "},
                                                   {"A text no source has any more", "Weg"}}));
  const auto Made = zvtest::Run("bash " ZV_SOURCE_DIR "/tools/update-po.sh " + ShellQuote(Po));
  ASSERT_EQ(Made.exitCode, 0) << Made.out;
  EXPECT_EQ(Made.out.find("warning"), std::string::npos) << Made.out;

  const std::string Pot = ReadFileBytes(Po + "/zembra.pot");
  for (const char* Text : {
           "Usage: zembra [switches] [task files]",               // _() in the program
           "run the task files at once, one child process each",  // a table of its help
           "On session state change",                             // a table in the logic
           "Delete security backups",                             // a text chosen first
           "%s is not a valid octal value",                       // a helper's argument
           "Show tooltips",                                       // a dialog helper's literal
           "Size of copy buffers:",
           "Status: ",
       }) {
    EXPECT_NE(Pot.find("msgid \"" + std::string(Text) + "\""), std::string::npos) << Text;
  }
  EXPECT_NE(Pot.find("Project-Id-Version: Zembra "), std::string::npos);

  const std::string De = ReadFileBytes(Po + "/de.po");
  EXPECT_NE(De.find("msgid \"Status: \"\nmsgstr \"Zustand: \""), std::string::npos) << De;
  EXPECT_NE(De.find("#~ msgid \"A text no source has any more\""), std::string::npos);
  EXPECT_NE(De.find("msgid \"Usage: zembra [switches] [task files]\""), std::string::npos);
  const auto Built = BuildCatalogs(Po, Dir / "prog");
  EXPECT_EQ(Built.exitCode, 0) << Built.out;
}

// The texts of a template, each msgid with its continuation lines joined
// (escapes left as they stand).
std::vector<std::string> TemplateTexts(const std::string& Pot) {
  std::vector<std::string> Texts;
  std::istringstream In(Pot);
  std::string Line;
  bool InId = false;
  while (std::getline(In, Line)) {
    if (Line.rfind("msgid \"", 0) == 0) {
      Texts.push_back(Line.substr(7, Line.size() - 8));
      InId = true;
    } else if (InId && Line.rfind('"', 0) == 0) {
      Texts.back() += Line.substr(1, Line.size() - 2);
    } else {
      InId = false;
    }
  }
  return Texts;
}

// No text a user sees names a Windows notion where this system has its own
// word for it; the few that name what a file format itself holds are listed.
TEST(MessageTemplate, SpeaksOfThisSystemsNotions) {
  ZV_NEED_GETTEXT();
  zvtest::TempDir Dir;
  const std::string Po = Dir / "po";
  fs::create_directories(Po);
  const auto Made = zvtest::Run("bash " ZV_SOURCE_DIR "/tools/update-po.sh " + ShellQuote(Po));
  ASSERT_EQ(Made.exitCode, 0) << Made.out;

  // "Windows" with a capital is the system's name (a program's windows are
  // lower case in the texts), then the notions the desktop here calls otherwise.
  const std::regex WindowsWords(R"(\b(Windows|NTFS|VSS|WinMerge|UNC)\b|(^|\W)[A-Z]:\\\\)");
  const std::regex WindowsNotions(
      R"(junction|recycle bin|shadow cop|archive bit|alternate data stream|drive letter|program data|)"
      R"(application data|administrator|registry editor|batch file|\.exe\b|\.bat\b|)"
      R"(task scheduler|\blogoff|\bstandby\b|(on|at|next) logon|drive or network share|system drive|)"
      R"(drive info|64-bit edition|codepage|write-protected|context menu|\blogons\b|driveid|per-drive|)"
      R"(drive part|local drive\b)");
  // Keywords and switches that say nothing by their name: each listed one
  // is followed by its meaning in brackets; the file that remembers the
  // settings folder is said to be that.
  const std::regex Unexplained(R"(\b(lockdown|idleoff)\b(?! \()|\bhybrid(,| or\b)|-interactive\b(?! \())");
  const std::regex RegistryFile(R"(registry\.ini)");
  const std::regex RegistryTold(R"(remembers)");
  // The keywords of switches stay as typed ("-end:logoff" is still
  // accepted); the help says what they mean: a keyword listed beside its
  // switch is explained in the same text.
  const std::regex SwitchList(R"(-(end|suspend):[\w|]+)");
  const std::regex Explained(R"(\b(logoff|standby) \((log out|suspend)\))");
  const auto NamesWindows = [&](std::string Text) {
    // A mnemonic's marker splits the word it underlines.
    Text.erase(std::remove(Text.begin(), Text.end(), '&'), Text.end());
    for (const char* Keyword : {"logoff", "standby"}) {
      const std::regex Listed(std::string(R"(-(end|suspend):([\w]+\|)*)") + Keyword + R"(\b)");
      // Said in this system's words: "logoff (log out)", or "log out" itself.
      const std::regex Told(std::string(R"(\b)") + Keyword + R"( \((log out|suspend)\)|)" +
                            (Keyword == std::string("logoff") ? "log out" : "suspend"));
      if (std::regex_search(Text, Listed) && !std::regex_search(Text, Told)) return true;
    }
    Text = std::regex_replace(std::regex_replace(Text, SwitchList, ""), Explained, "");
    if (std::regex_search(Text, WindowsWords) || std::regex_search(Text, Unexplained)) return true;
    if (std::regex_search(Text, RegistryFile) && !std::regex_search(Text, RegistryTold)) return true;
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
    return std::regex_search(Text, WindowsNotions);
  };
  // What the task files of the scheduler keep as their compatibility level.
  const std::set<std::string> Allowed = {"Windows XP", "Windows Vista", "Windows 7", "Windows 10"};

  const std::vector<std::string> Texts = TemplateTexts(ReadFileBytes(Po + "/zembra.pot"));
  ASSERT_GT(Texts.size(), 1000u);
  for (const std::string& Text : Texts) {
    if (Allowed.count(Text)) continue;
    EXPECT_FALSE(NamesWindows(Text)) << Text;
  }
  // The scan sees what it looks for.
  for (const char* Text : {"Use Windows write cache", "Junction points", "Reset arc&hive bit",
                           "Error on connecting to Windows Task Scheduler:", "Use Recycle Bin",
                           "C:\\\\Temp", "Run as administrator", " Task Scheduler ", "Always on logoff",
                           "On first logoff", "Standby", "  -end:shutdown|logoff  after the run",
                           "  -suspend:standby|hibernate  after the run: standby or hibernate", "Daily on logon", "&Local drive or network share",
                           "on the system drive", "structure and drive info", "64-bit Edition", "Select codepage",
                           "Overwrite &write-protected files", "Insert entry in folder context menu",
                           "questions (messages, passwords, logons)", "DriveId", "each per-drive folder",
                           "for the drive part", "Backup destination on local drive",
                           "Note: a selected ini directory is stored in registry.ini of the default folder",
                           "afterwards: shutdown, lockdown, hybrid, idleoff, standby (suspend) or hibernate",
                           "Switches: -ini:<file> -delay:<seconds> -interactive -dark"})
    EXPECT_TRUE(NamesWindows(Text)) << Text;
  for (const char* Text : {"windows back to their first places", "Use the system's write cache",
                           "Linked directories", "Use Trash", "systemd timers",
                           "  -end:shutdown|logoff  after the run: shut down or logoff (log out)",
                           "  -end:shutdown|logoff  after the run: shut down or log out",
                           "  -suspend:standby|hibernate  after the run: suspend or hibernate",
                           "afterwards: logoff (log out) or standby (suspend)", "Always at logout", "Suspend",
                           "Log out", "Overwrite rea&d-only files", "Select character encoding",
                           "Backup destination on a local file system", "Hybrid shutdown",
                           "with backup then hybrid sleep",
                           "stored in registry.ini of the default folder, the file that remembers where the "
                           "settings are",
                           "afterwards: lockdown (lock the screen first, shut down afterwards), hybrid (shut "
                           "down), idleoff (shut down unless another user is logged in)",
                           "-interactive (ask before a step that already ran today is run again)"})
    EXPECT_FALSE(NamesWindows(Text)) << Text;
}

// The rules for Designer forms: every text of a form, as the form shows it,
// with the note for translators; texts marked untranslatable stay out.
TEST(MessageTemplate, DesignerFormRules) {
  ZV_NEED_GETTEXT();
  zvtest::TempDir Dir;
  WriteFileBytes(Dir / "MailDlg.ui", R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MailDlg</class>
 <widget class="QDialog" name="MailDlg">
  <property name="windowTitle"><string>Mail settings</string></property>
  <widget class="QLabel" name="lbServer">
   <property name="text"><string extracomment="host name of the mail server">&amp;Server:</string></property>
  </widget>
  <widget class="QLineEdit" name="edServer">
   <property name="text"><string notr="true">smtp.example.org</string></property>
  </widget>
 </widget>
</ui>
)");
  const auto R = zvtest::Run("cd " + ShellQuote(Dir.path()) + " && GETTEXTDATADIRS=" ZV_SOURCE_DIR
                             "/po xgettext -o forms.pot MailDlg.ui");
  ASSERT_EQ(R.exitCode, 0) << R.out;
  const std::string Pot = ReadFileBytes(Dir / "forms.pot");
  EXPECT_NE(Pot.find("msgid \"Mail settings\""), std::string::npos) << Pot;
  EXPECT_NE(Pot.find("#. host name of the mail server\n#: MailDlg.ui:7\nmsgid \"&Server:\""),
            std::string::npos)
      << Pot;
  EXPECT_EQ(Pot.find("smtp.example.org"), std::string::npos) << Pot;
}

}  // namespace
