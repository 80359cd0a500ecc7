// The utilities list editor works on a copy: OK gives back what was added,
// renamed, changed, removed and moved; Cancel gives back nothing. The
// program's own list reaches the settings file under its lock.
#include "ui/main/AppListDlg.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/logic/ProgramSettings.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/main/PrefsDlg.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString();
}

// The input dialog of the description: its text replaced by Text (empty:
// as proposed), then OK.
void Describe(const QString& Text, std::shared_ptr<QString> Proposed = nullptr) {
  AnswerNextDialog([Text, Proposed](QDialog* In) {
    QLineEdit* Field = Find<QComboBox>(In, "TextFeld")->lineEdit();
    if (Proposed) *Proposed = Field->text();
    if (!Text.isEmpty()) {
      Field->clear();
      Field->insert(Text);
    }
    zvuitest::Key(In, Qt::Key_Return);
  });
}

std::string Describe(const TAppList& L) {
  std::string Text;
  for (const TAppDesc& A : L.Items()) Text += A.Caption + "=" + A.AppPath + ";";
  return Text;
}

TEST(AppListDialog, EditsReachTheListOnlyOnOk) {
  TAppList Given;
  Given.AddApp("Editor", "/usr/bin/editor");
  Given.AddApp("Shell", "/bin/sh");
  Given.AddApp("Calc", "/usr/bin/calc --big");

  TAppList List = Given;
  TAppListDialog Dialog;
  Dialog.SelectProgram = [](const std::string& Folder, const std::string& File) {
    // Add starts in the folder of the selected entry, Change at the entry itself.
    return File.empty() ? (Folder == "/usr/bin/" ? std::string("/opt/tools/backup-check.sh") : std::string())
                        : Folder + "new-" + File;
  };
  auto Proposed = std::make_shared<QString>();
  AnswerNextDialog([Proposed](QDialog* D) {
    auto* Apps = Find<QListWidget>(D, "lbApps");
    EXPECT_EQ(Apps->currentRow(), 0);
    EXPECT_EQ(Find<QLineEdit>(D, "edPath")->text(), "/usr/bin/editor");
    Describe({}, Proposed);
    zvuitest::Click(D, "btAdd");  // appended and selected
    EXPECT_EQ(Apps->currentRow(), 3);
    Describe("Checker");
    zvuitest::Click(D, "btRename");
    zvuitest::Click(D, "btUp");
    EXPECT_EQ(Apps->currentRow(), 2);
    Apps->setCurrentRow(0);
    Describe("New editor");
    zvuitest::Click(D, "btChange");
    Apps->setCurrentRow(1);
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btRemove");
    EXPECT_EQ(Apps->currentRow(), 1);
    Apps->setCurrentRow(2);
    zvuitest::Click(D, "btDown");  // the last stays where it is
    EXPECT_EQ(Apps->currentRow(), 2);
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(kDefaultDialogPos, "Edit list of utility programs", "/usr/bin/", List));
  EXPECT_EQ(*Proposed, "backup-check");
  EXPECT_EQ(Describe(List), "New editor=/usr/bin/new-editor;Checker=/opt/tools/backup-check.sh;"
                            "Calc=/usr/bin/calc --big;");

  // Cancel after changes gives back nothing.
  TAppList Kept = Given;
  AnswerNextDialog([](QDialog* D) {
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btRemove");
    zvuitest::Click(D, "btDown");
    zvuitest::Click(D, "btCancel");
  });
  TAppListDialog Second;
  EXPECT_FALSE(Second.Execute(kDefaultDialogPos, "Edit", "/usr/bin/", Kept));
  EXPECT_EQ(Describe(Kept), Describe(Given));
}

TEST(AppListDialog, RemovingTheOnlyEntryLeavesNoPath) {
  TAppList List;
  List.AddApp("Shell", "/bin/sh");
  AnswerNextDialog([](QDialog* D) {
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btRemove");
    EXPECT_EQ(Find<QListWidget>(D, "lbApps")->count(), 0);
    EXPECT_TRUE(Find<QLineEdit>(D, "edPath")->text().isEmpty());
    zvuitest::Click(D, "btDown");
    zvuitest::Click(D, "btOk");
  });
  TAppListDialog Dialog;
  ASSERT_TRUE(Dialog.Execute(kDefaultDialogPos, "Edit", "/usr/bin/", List));
  EXPECT_EQ(List.Count(), 0);
}

TEST(AppListDialog, TheProgramsListIsWrittenToTheSettingsFile) {
  zvtest::TempDir Dir;
  zvtest::ScopedEnv Home("HOME", Dir.path());
  TZvSettings Record;
  DefaultSettings(Record);
  TProgramSettings Program(Record);
  Program.LangFile.clear();
  Program.LoadFromIni(Dir / "Zembra.ini");
  for (int I = 0; I < 3; ++I) Program.Utilities.AddApp("Shell " + std::to_string(I), "/bin/sh");
  ASSERT_TRUE(Program.SaveToIni());
  {
    // The confirmation dialog keeps its compare program in the same section.
    auto File = TUnicodeIniFile::CreateForRead(Dir / "Zembra.ini");
    File->WriteString("Utilities", "CompareProg", "/usr/bin/meld");
    ASSERT_TRUE(File->UpdateFile());
  }
  TPrefsHost Host;
  Host.Settings = &Program;
  SetPrefsHost(Host);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Edit list of utility programs");
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btRemove");
    zvuitest::Click(D, "btOk");
  });
  EXPECT_TRUE(ShowAppListDialog(nullptr));
  SetPrefsHost({});
  TMemIniFile Ini(Dir / "Zembra.ini");
  EXPECT_EQ(Ini.ReadInteger("Utilities", "Count", -1), 2);
  EXPECT_EQ(Ini.ReadString("Utilities", "App00", ""), "Shell 1|/bin/sh");
  // A shorter list leaves no entries of the longer one behind.
  EXPECT_FALSE(Ini.ValueExists("Utilities", "App02"));
  EXPECT_EQ(Ini.ReadString("Utilities", "CompareProg", ""), "/usr/bin/meld");
  // And it is read back as the program starts.
  TZvSettings Other;
  DefaultSettings(Other);
  TProgramSettings Reader(Other);
  Reader.LangFile.clear();
  Reader.LoadFromIni(Dir / "Zembra.ini");
  EXPECT_EQ(Reader.Utilities.Count(), 2);
}

}  // namespace
