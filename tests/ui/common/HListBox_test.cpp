// The history combo box as a user fills it: leaving the field puts its text
// on top, the list keeps its order and length, and it goes to and comes
// from an INI section.
#include "ui/common/HListBox.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Drives THistoryCombo through focus changes and key strokes and compares its entries in order.
// TComboWindow supplies a second field, so that the focus can leave the combo, which is what makes
// it take over its text. The INI test lets a combo read and change a section and reads the file
// again once that combo is gone. The last test does the same kind of round trip for a plain
// QComboBox with free functions.
Strings Items(const QComboBox* Combo) {
  Strings Result;
  for (int i = 0; i < Combo->count(); ++i) Result.push_back(Combo->itemText(i).toStdString());
  return Result;
}

// Adding both fields to the layout makes the window their parent, so they are deleted with it.
struct TComboWindow {
  QDialog Window;
  THistoryCombo* Combo = new THistoryCombo;
  QLineEdit* Other = new QLineEdit;
  TComboWindow() {
    auto* Layout = new QHBoxLayout(&Window);
    Layout->addWidget(Combo);
    Layout->addWidget(Other);
    Window.show();
    // Focus events reach only the fields of an active window; without this wait Enter could move
    // the focus with no effect on the list.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  void Enter(const QString& Text) {
    Combo->setFocus(Qt::TabFocusReason);
    Combo->lineEdit()->clear();
    QTest::keyClicks(Combo->lineEdit(), Text);
    Other->setFocus(Qt::TabFocusReason);
  }
};

TEST(HistoryCombo, LeavingTheFieldPutsItsTextOnTopAndKeepsTheLength) {
  TComboWindow W;
  W.Combo->SetMaxItems(3);
  EXPECT_FALSE(W.Combo->HasDropDown());
  // With room for three, "b" and "a" give a, b. "B" equals "b" apart from case, so it replaces it
  // on top: B, a. Then "c" gives c, B, a, and "d" pushes "a" out.
  for (const char* Text : {"b", "a", "B", "c", "d"}) W.Enter(Text);
  EXPECT_EQ(Items(W.Combo), (Strings{"d", "c", "B"}));
  EXPECT_TRUE(W.Combo->HasDropDown());
  EXPECT_EQ(W.Combo->currentText(), "d");
  EXPECT_TRUE(W.Combo->Modified());

  // The search ignores case too: "C" finds "c" at index 1, and DeleteItem removes that same entry.
  EXPECT_EQ(W.Combo->FindItem("C"), 1);
  EXPECT_EQ(W.Combo->FindItem("x"), -1);
  W.Combo->DeleteItem("C");
  EXPECT_EQ(Items(W.Combo), (Strings{"d", "B"}));
  W.Combo->AddItem("e");
  EXPECT_EQ(Items(W.Combo), (Strings{"e", "d", "B"}));

  // An empty text is no entry; without AutoUpdate nothing is added.
  W.Enter("");
  W.Combo->SetAutoUpdate(false);
  W.Enter("f");
  EXPECT_EQ(Items(W.Combo), (Strings{"e", "d", "B"}));

  // Read only: the list stays, but it does not drop down.
  W.Combo->SetReadOnly(true);
  EXPECT_FALSE(W.Combo->HasDropDown());
  W.Combo->showPopup();
  EXPECT_FALSE(W.Combo->view()->isVisible());
  W.Combo->SetReadOnly(false);
  W.Combo->showPopup();
  EXPECT_TRUE(W.Combo->view()->isVisible());
  W.Combo->hidePopup();
}

TEST(HistoryCombo, ModifiedOnlyWhenTheTextChangedOtherThanInCase) {
  TComboWindow W;
  W.Other->setFocus(Qt::TabFocusReason);
  W.Combo->AssignList({"server", "backup"});
  W.Combo->setEditText("server");
  W.Combo->setFocus(Qt::TabFocusReason);
  W.Combo->lineEdit()->selectAll();
  QTest::keyClicks(W.Combo->lineEdit(), "SERVER");
  W.Other->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(W.Combo->Modified());
  EXPECT_EQ(Items(W.Combo), (Strings{"SERVER", "backup"}));
  W.Enter("nas");
  EXPECT_TRUE(W.Combo->Modified());
}

TEST(HistoryCombo, ListComesFromAndGoesBackToItsSection) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  {
    TMemIniFile Ini(File);
    Ini.WriteString("Servers", "History0", "ftp.example.org");
    Ini.WriteString("Servers", "History1", "?");
    Ini.WriteString("Servers", "History2", "nas");
    Ini.WriteString("Servers", "Other", "kept unless erased");
    ASSERT_TRUE(Ini.UpdateFile());
  }
  {
    TComboWindow W;
    W.Combo->LoadFromIni(File, "Servers");
    // A "?" in the file is read as an entry of one space, and goes back as "?" below.
    EXPECT_EQ(Items(W.Combo), (Strings{"ftp.example.org", " ", "nas"}));
    W.Combo->SetEraseSection(true);
    W.Enter("backup.local");
  }
  // The new text moved the three loaded entries down by one, so "?" goes from History1 to History2
  // and "nas" to History3. With SetEraseSection(true) the section's other keys do not survive the
  // write, so "Other" is gone.
  TMemIniFile Ini(File);
  EXPECT_EQ(Ini.ReadString("Servers", "History0", ""), "backup.local");
  EXPECT_EQ(Ini.ReadString("Servers", "History2", ""), "?");
  EXPECT_EQ(Ini.ReadString("Servers", "History3", ""), "nas");
  EXPECT_FALSE(Ini.ValueExists("Servers", "Other"));

  // A missing file loads nothing but is remembered for writing.
  {
    THistoryCombo Combo;
    Combo.LoadFromIni(Dir / "new.ini", "Names");
    EXPECT_EQ(Combo.count(), 0);
    Combo.AddItem("admin");
  }
  EXPECT_EQ(TMemIniFile(Dir / "new.ini").ReadString("Names", "History0", ""), "admin");
}

TEST(ComboHistory, PlainComboBoxesKeepTheirVisibleCountOfEntries) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "names.ini";
  QComboBox Combo;
  Combo.setEditable(true);
  Combo.setMaxVisibleItems(5);
  for (int i = 0; i < 60; ++i) Combo.addItem(QString("user%1").arg(i));
  // A limit of -1 means the box's own maxVisibleItems, here 5, so History0 to History4 are written
  // out of 60 entries; the explicit 50 below ends at History49.
  ASSERT_TRUE(SaveComboHistory(File, "Users", true, &Combo, -1, false));
  TMemIniFile Ini(File);
  EXPECT_EQ(Ini.ReadString("Users", "History4", ""), "user4");
  EXPECT_FALSE(Ini.ValueExists("Users", "History5"));
  ASSERT_TRUE(SaveComboHistory(File, "Quoted", true, &Combo, 50, true));
  EXPECT_TRUE(TMemIniFile(File).ValueExists("Quoted", "History49"));
  EXPECT_FALSE(TMemIniFile(File).ValueExists("Quoted", "History50"));

  QComboBox Loaded;
  Loaded.setMaxVisibleItems(3);
  LoadComboHistory(File, "Users", &Loaded, -1, false);
  EXPECT_EQ(Items(&Loaded), (Strings{"user0", "user1", "user2"}));
  EXPECT_EQ(Loaded.currentIndex(), 0);
  // The match ignores case, so "User2" replaces "user2" and the count stays at 3; "new" then finds
  // no match and pushes out the last entry, "user1".
  AddComboHistory(&Loaded, "User2");
  EXPECT_EQ(Items(&Loaded), (Strings{"User2", "user0", "user1"}));
  AddComboHistory(&Loaded, "new");
  EXPECT_EQ(Items(&Loaded), (Strings{"new", "User2", "user0"}));
  EXPECT_EQ(Loaded.currentText(), "new");

  // With the quote flag a double quote is "#" in the file.
  QComboBox Quoted;
  Quoted.addItem("say \"hi\"");
  ASSERT_TRUE(SaveComboHistory(File, "Subjects", true, &Quoted, -1, true));
  EXPECT_EQ(TMemIniFile(File).ReadString("Subjects", "History0", ""), "say #hi#");
  QComboBox Back;
  LoadComboHistory(File, "Subjects", &Back, -1, true);
  EXPECT_EQ(Items(&Back), (Strings{"say \"hi\""}));
}

}  // namespace
