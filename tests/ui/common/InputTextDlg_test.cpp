// The text input with history: the history a caller hands in and gets back,
// the history kept in an INI section, and the character table button.
#include "ui/common/InputTextDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/Prompts.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;
using TList = std::vector<std::string>;

// Checks the text input through its dialog and through the list or INI section that holds the
// history. The caller's text and list are changed in place on OK and left alone on Cancel. Answers
// are registered before the call, in the order in which the dialogs open, since the call returns
// only after its dialog is closed. Numbered makes lists of a chosen length, so that the limit of
// 15 entries shows.
TList Numbered(int Count) {
  TList Items;
  for (int i = 0; i < Count; ++i) Items.push_back("entry " + std::to_string(i));
  return Items;
}

TEST(InputTextDialog, HistoryTakesTheEnteredTextOnTop) {
  struct Case {
    const char* Name;
    TList History;
    bool Sorted;
    const char* Typed;
    bool Ok;
    TList After;
  } Cases[] = {
      {"a new text on a full list", Numbered(15), false, "new", true,
       [] {
         // On a list of 15 the new text goes on top and "entry 14" drops out, so "new" is followed
         // by "entry 0" to "entry 13".
         TList L = Numbered(14);
         L.insert(L.begin(), "new");
         return L;
       }()},
      {"an entry in other letters moves up", {"alpha", "beta", "gamma"}, false, "GAMMA", true,
       {"GAMMA", "alpha", "beta"}},
      {"a sorted list stays sorted", {"alpha", "gamma"}, true, "beta", true, {"alpha", "beta", "gamma"}},
      {"Cancel leaves the list", Numbered(15), false, "new", false, Numbered(15)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      auto* Field = Find<QComboBox>(D, "TextFeld");
      EXPECT_EQ(Field->count(), static_cast<int>(C.History.size()));
      EXPECT_EQ(Field->currentText(), "start");
      Field->lineEdit()->clear();
      Field->lineEdit()->insert(C.Typed);
      zvuitest::Click(D, C.Ok ? "OKBtn" : "CancelBtn");
    });
    // A copy, because the call changes the list it is given and C is const.
    TList History = C.History;
    std::string Text = "start";
    EXPECT_EQ(InputTextWithHistory(kDefaultDialogPos, "Subject", "Mail subject:", false, "", &History, C.Sorted, Text),
              C.Ok);
    EXPECT_EQ(Text, C.Ok ? C.Typed : "start");
    EXPECT_EQ(History, C.After);
  }
}

TEST(InputTextDialog, CaptionButtonAndEnter) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Edit text");
    EXPECT_FALSE(Find<QPushButton>(D, "CharTabBtn")->isVisible());
    Find<QComboBox>(D, "TextFeld")->lineEdit()->insert("x");
    zvuitest::Key(D, Qt::Key_Return);
  });
  std::string Text;
  EXPECT_TRUE(InputText(kDefaultDialogPos, "", "Name:", false, Text));
  EXPECT_EQ(Text, "x");
}

TEST(InputTextDialog, CharacterTableAppendsTheChosenCharacterButNeverCodeZero) {
  AnswerNextDialog([](QDialog* D) {
    auto* Field = Find<QComboBox>(D, "TextFeld");
    zvuitest::Click(D, "CharTabBtn");  // chooses "é"
    EXPECT_EQ(Field->currentText(), "Caf\u00e9");
    zvuitest::Click(D, "CharTabBtn");  // cancelled: code 0
    zvuitest::Click(D, "CharTabBtn");  // the cell of code 0 chosen
    EXPECT_EQ(Field->currentText(), "Caf\u00e9");
    // The position counts characters of the QString, so "é" is one step and 4 is the end of the
    // text, though "é" takes two bytes in the UTF-8 string.
    EXPECT_EQ(Field->lineEdit()->cursorPosition(), 4);
    zvuitest::Click(D, "OKBtn");
  });
  // This answer and the next two serve the character table, in the order of the clicks above. A
  // row holds 16 codes, so row 14, column 9 is 14 * 16 + 9 = 233, the code of "é".
  AnswerNextDialog([](QDialog* T) {
    Find<QTableWidget>(T, "CharGrid")->setCurrentCell(14, 9);
    zvuitest::Click(T, "OKBtn");
  });
  AnswerNextDialog([](QDialog* T) { zvuitest::Click(T, "CancelBtn"); });
  AnswerNextDialog([](QDialog* T) {
    Find<QTableWidget>(T, "CharGrid")->setCurrentCell(0, 0);
    zvuitest::Click(T, "OKBtn");
  });
  std::string Text = "Caf";
  EXPECT_TRUE(InputText(kDefaultDialogPos, "Name", "Name:", true, Text));
  EXPECT_EQ(Text, "Caf\u00e9");
}

TEST(InputTextDialog, HistoryOfAnIniSectionIsReadAndWrittenBack) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  zvtest::WriteFileBytes(Ini, "[Subjects]\r\nHistory0=weekly\r\nHistory1=daily\r\nHistory7=stale\r\n[Other]\r\nKey=1\r\n");
  {
    TInputTextDialog Dialog;
    Dialog.LoadFromIni(Ini, "Subjects");
    // The gap between History1 and History7 is closed on reading: three keys give three entries in
    // the order of their numbers.
    EXPECT_EQ(Dialog.History(), (TList{"weekly", "daily", "stale"}));
    AnswerNextDialog([](QDialog* D) {
      Find<QComboBox>(D, "TextFeld")->setCurrentIndex(1);
      zvuitest::Click(D, "OKBtn");
    });
    std::string Text;
    EXPECT_TRUE(Dialog.Execute(kDefaultDialogPos, "Subject", "", false, "", Text));
    EXPECT_EQ(Text, "daily");
  }
  const TMemIniFile File(Ini);
  // The chosen "daily" moved above "weekly", and the entries are numbered anew from 0, so "stale"
  // is now History2 and its old key History7 has to be gone.
  EXPECT_EQ(File.ReadString("Subjects", "History0", ""), "daily");
  EXPECT_EQ(File.ReadString("Subjects", "History1", ""), "weekly");
  EXPECT_EQ(File.ReadString("Subjects", "History2", ""), "stale");
  EXPECT_FALSE(File.ValueExists("Subjects", "History7"));
  EXPECT_EQ(File.ReadString("Other", "Key", ""), "1");
}

}  // namespace
