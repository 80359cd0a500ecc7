// The language menu with catalogs built as the build builds them: the
// languages behind the menu's own items, the one in effect checked; a
// choice is stored and retranslates an open dialog and the menu itself.
#include "ui/common/LanguageMenu.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QTest>
#include <filesystem>

#include "core/IniFileUtils.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "support/TestSupport.h"
#include "ui/common/TimeSlotDlg.h"

namespace {

namespace fs = std::filesystem;

// The menu as text: items by " | ", "-" for a separator, "*" after the
// checked one.
std::string Items(const QMenu& Menu) {
  std::string Out;
  for (const QAction* Item : Menu.actions()) {
    if (!Out.empty()) Out += " | ";
    Out += Item->isSeparator() ? "-" : Item->text().toStdString() + (Item->isChecked() ? "*" : "");
  }
  return Out;
}

void Choose(QMenu& Menu, const char* Name) {
  for (QAction* Item : Menu.actions())
    if (Item->objectName() == Name) return Item->trigger();
  ADD_FAILURE() << "no item " << Name;
}

std::string StoredLanguage() {
  TMemIniFile Ini(LangCfgFile);
  return Ini.ReadString("Language", "LangID", "(none)");
}

// A program folder of the test's own with a German catalog, the user's
// environment without a language of its own.
class LanguageMenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
    fs::create_directories(Dir / "po");
    zvtest::WriteFileBytes(Dir / "po/de.po",
                           zvtest::PoText("Deutsch", {{"&System default", "&Systemstandard"},
                                                      {"Select time slot for backup", "Zeitraum der Sicherung wählen"},
                                                      {"Time slot", "Zeitraum"}}));
    const auto Built = zvtest::BuildCatalogs(Dir / "po", Prog);
    ASSERT_EQ(Built.exitCode, 0) << Built.out;
    ProgDir = Prog;
    InitTranslation(Dir / "cfg", "Zembra.cfg", {});
  }

  zvtest::ScopedLanguage LanguageState;
  zvtest::TempDir Dir;
  const std::string Prog = Dir / "prog/";
};

TEST_F(LanguageMenuTest, AChoiceIsStoredAndRetranslatesOpenWindows) {
  ASSERT_EQ(CurrentLangCode, "en");
  QMenu Menu;
  Menu.addAction(QStringLiteral("Settings..."));
  TLanguageMenu Languages;
  Languages.SetMenu(&Menu);
  EXPECT_EQ(Items(Menu), "Settings... | - | &System default | Deutsch | English*");

  TTimeSlotDialog Open;
  Open.show();
  auto* Group = Open.findChild<QGroupBox*>("gbTimeSlot");
  Choose(Menu, "miLanguagede");
  EXPECT_EQ(StoredLanguage(), "de");
  EXPECT_EQ(CurrentLangCode, "de");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Group->title() == "Zeitraum"; }, 10000)) << Group->title().toStdString();
  EXPECT_EQ(Open.windowTitle(), QString::fromUtf8("Zeitraum der Sicherung wählen"));
  EXPECT_EQ(Items(Menu), "Settings... | - | &Systemstandard | Deutsch* | English");

  // "System default": the environment's language, which has no catalog.
  Choose(Menu, "miLanguage");
  EXPECT_EQ(StoredLanguage(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Group->title() == "Time slot"; }, 10000));
  EXPECT_EQ(Open.windowTitle(), "Select time slot for backup");
  EXPECT_EQ(Items(Menu), "Settings... | - | &System default* | Deutsch | English");
  Open.hide();
}

TEST_F(LanguageMenuTest, AnotherMenuTakesTheItems) {
  QMenu First, Second;
  TLanguageMenu Languages;
  Languages.SetMenu(&First);
  // A menu without items of its own needs no separator.
  EXPECT_EQ(Items(First), "&System default | Deutsch | English*");
  Second.addAction(QStringLiteral("Help"));
  Languages.SetMenu(&Second);
  EXPECT_EQ(Items(First), "");
  EXPECT_EQ(Items(Second), "Help | - | &System default | Deutsch | English*");
  Languages.SetMenu(nullptr);
  EXPECT_EQ(Items(Second), "Help");
}

}  // namespace
