// Forms and code take their texts from the same gettext catalogs: a catalog
// compiled by msgfmt translates a Designer form, a code text and a text
// with a context, and a change of language retranslates an open dialog.
#include "ui/common/GettextTranslator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/Languages.h"
#include "core/Translate.h"
#include "support/TestSupport.h"
#include "ui/common/PwdDlg.h"
#include "ui/common/ShowMessageDlg.h"

namespace {

// Compiles a small German catalog into a temporary folder and switches the program to it, so the
// tests depend on no installed translation.
class Catalog : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running on a machine without the compiler.
    if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
    ASSERT_EQ(zvtest::CompileCatalog(Dir / "locale", "de", kZvTextDomain,
                                     "msgid \"Password:\"\nmsgstr \"Kennwort:\"\n\n"
                                     "msgid \"&Yes\"\nmsgstr \"&Ja\"\n\n"
                                     "msgctxt \"verb\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n"),
              "");
    // The domain has to point at the new folder before the language is chosen, so that the texts
    // are looked up there.
    BindTextDomain(kZvTextDomain, Dir / "locale");
    LangFromSettings = false;
    TLangCodeString Effective;
    SetUserLanguage("de", Effective);
  }
  void TearDown() override {
    // The language belongs to the whole process, so it is reset for the tests that follow.
    TLangCodeString Effective;
    SetUserLanguage("", Effective);
  }
  zvtest::TempDir Dir;
};

TEST_F(Catalog, FormsCodeAndContextsShareTheCatalog) {
  EXPECT_EQ(QCoreApplication::translate("TPasswordDialog", "Password:"), "Kennwort:");
  EXPECT_EQ(QCoreApplication::translate("AnyClass", "Not in the catalog"), "Not in the catalog");
  // The catalog's msgctxt is matched by the third argument, not by the class name. Without "verb"
  // the next line finds no entry and gets the source text back.
  EXPECT_EQ(QCoreApplication::translate("AnyClass", "Open", "verb"), QString::fromUtf8("Öffnen"));
  EXPECT_EQ(QCoreApplication::translate("AnyClass", "Open"), "Open");

  TPasswordDialog Form;
  EXPECT_EQ(Form.findChild<QLabel*>("lblPassword")->text(), "Kennwort:");
  TShowMsgDialog Box;
  Box.Prepare("Sure?", 0, mdtConfirm, mbYes);
  EXPECT_EQ(Box.findChild<QPushButton*>("btCenter")->text(), "&Ja");
}

TEST_F(Catalog, ALanguageChangeRetranslatesOpenDialogs) {
  TPasswordDialog Form;
  // This title comes from the caller, not from the form, so retranslating the form must not put
  // the form's own title back.
  Form.Prepare("Title of the caller", "Prompt", false);
  Form.show();
  auto* Label = Form.findChild<QLabel*>("lblPassword");
  ASSERT_EQ(Label->text(), "Kennwort:");
  TLangCodeString Effective;
  SetUserLanguage("", Effective);
  // The label may change only once events are handled, so this runs the event loop until it does,
  // for 2 seconds at most.
  EXPECT_TRUE(QTest::qWaitFor([Label] { return Label->text() == "Password:"; }, 2000)) << Label->text().toStdString();
  // The caller's title stays.
  EXPECT_EQ(Form.windowTitle(), "Title of the caller");
}

}  // namespace
