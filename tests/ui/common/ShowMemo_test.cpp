// The text viewer driven by its buttons and keys: what it shows, where the
// caret stands, searching, sections and errors, the code page, deleting,
// printing to a PDF file, and the settings it keeps.
#include "ui/common/ShowMemo.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "core/IniFileUtils.h"
#include "core/PrinterSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// LogCall asks for every button in this set, so a test that expects a button to be hidden has to
// replace Buttons in its call.
const TShowDlgButtons kAllButtons{sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage};

// Builds a call with two search pairs: the first text marks sections, the second marks errors.
// DlgType stays at its default, which shows the viewer modally; a test that wants the window to
// stay open sets stShow itself. A Line of -1 puts the caret at the end.
TShowTextCall LogCall(const std::string& File, int Line = -1) {
  TShowTextCall Call;
  Call.Title = "Log";
  Call.FileName = File;
  Call.PrevCap1 = "Previous backup";
  Call.NextCap1 = "Next backup";
  Call.SrchText1 = "=== Backup";
  Call.PrevCap2 = "Previous error";
  Call.NextCap2 = "Next error";
  Call.SrchText2 = "*** Error";
  Call.Line = Line;
  Call.Buttons = kAllButtons;
  return Call;
}

// The helpers below look the widgets up anew by object name on each call, so they hold no pointer
// into a viewer that has been closed.
QPlainTextEdit* Memo(QDialog* D) { return Find<QPlainTextEdit>(D, "Memo"); }
QString LinePos(QDialog* D) { return Find<QLabel>(D, "lblLinePos")->text(); }
QString StatusMessage(QDialog* D) { return Find<QLabel>(D, "lblMessage")->text(); }
// blockNumber counts from 0, while the status line and TShowTextCall::Line count from 1.
int CaretLine(QDialog* D) { return Memo(D)->textCursor().blockNumber() + 1; }

// Shows Call modally; Answer acts on the viewer, which is then closed.
void ShowModal(const TShowTextCall& Call, std::function<void(QDialog*)> Answer) {
  // The answer is registered before ShowTextFile, because that call returns only when the viewer
  // has closed.
  zvuitest::AnswerNextDialog([Answer](QDialog* D) {
    Answer(D);
    // An answer may have closed the viewer already, as deleting the file does; EndeBtn is clicked
    // only if it is still open.
    if (D->isVisible()) zvuitest::Click(D, "EndeBtn");
  });
  TPrinterSettings Printer;
  DefaultPrinterSettings(Printer);
  ShowTextFile(Call, Printer);
  EXPECT_EQ(TextViewer(), nullptr);
}

// Each line ends in a line break, so the memo holds one block more than Count: Lines(17) gives 17
// lines and an empty 18th.
std::string Lines(int Count) {
  std::string Text;
  for (int i = 1; i <= Count; ++i) Text += "line " + std::to_string(i) + "\n";
  return Text;
}

TEST(ShowTextDialog, TheTextIsNamedAfterWhatItShows) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "zembra.log";
  zvtest::WriteFileBytes(File, Lines(3));
  ShowModal(LogCall(File), [](QDialog* D) { EXPECT_EQ(Memo(D)->accessibleName(), QStringLiteral("Log")); });
}

TEST(ShowTextDialog, TheCaretStartsAtTheLineAskedForOrAtTheEnd) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "17.log";
  zvtest::WriteFileBytes(File, Lines(17));
  struct Case {
    int Line;
    int Caret;
    const char* Status;
  } Cases[] = {{-1, 18, "Line: 18 of 18"}, {0, 18, "Line: 18 of 18"}, {1, 1, "Line: 1 of 18"},
               {5, 5, "Line: 5 of 18"},   {17, 18, "Line: 18 of 18"}, {99, 18, "Line: 18 of 18"}};
  for (const Case& C : Cases) {
    ShowModal(LogCall(File, C.Line), [&](QDialog* D) {
      EXPECT_EQ(D->windowTitle().toStdString(), "Log [" + File + "]");
      EXPECT_EQ(CaretLine(D), C.Caret) << C.Line;
      EXPECT_EQ(LinePos(D), C.Status) << C.Line;
    });
  }
}

TEST(ShowTextDialog, CodePageIsDetectedOrChosenFromTheList) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "utf8.log";
  // The first three bytes are the UTF-8 byte order mark, and C3 B6 is one letter, o with two dots.
  // Detection drops the mark and decodes the pair, so the memo shows five characters with the line
  // break.
  zvtest::WriteFileBytes(File, "\xEF\xBB\xBFK\xC3\xB6ln\n");
  ShowModal(LogCall(File), [](QDialog* D) {
    EXPECT_EQ(Memo(D)->toPlainText(), QString::fromUtf8("K\xC3\xB6ln\n"));
    zvuitest::Click(D, "EncBtn");
    auto* List = D->findChild<QListWidget*>("lbSelect");
    // A failed ASSERT leaves only this lambda; ShowModal then still closes the viewer, so the test
    // does not hang.
    ASSERT_NE(List, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([List] { return List->isVisible(); }, 2000));
    EXPECT_EQ(List->currentItem()->text(), " Automatic");
    const auto Items = List->findItems("ANSI - Latin I - (1252)", Qt::MatchExactly);
    ASSERT_EQ(Items.size(), 1);
    // visualItemRect is given in the coordinates of the viewport, so the click has to go to the
    // viewport and not to the list itself.
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(Items[0]).center());
    EXPECT_EQ(static_cast<TShowTextDialog*>(D)->CodePage(), 1252);
    // In code page 1252 each byte is a character of its own: the mark EF BB BF appears as three
    // characters and C3 B6 as two. The text is therefore read again from the bytes, not converted
    // from what was shown.
    EXPECT_EQ(Memo(D)->toPlainText(), QString::fromUtf8("\xC3\xAF\xC2\xBB\xC2\xBFK\xC3\x83\xC2\xB6ln\n"));
  });
}

TEST(ShowTextDialog, SectionAndErrorButtonsJumpAndSayWhenThereAreNoMore) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "runs.log";
  zvtest::WriteFileBytes(File, "=== Backup 1\nok\n*** Error: disk full\nok\n=== Backup 2\nok\nend\n");
  ShowModal(LogCall(File, 1), [](QDialog* D) {
    zvuitest::Click(D, "NextErrBtn");
    EXPECT_EQ(CaretLine(D), 3);
    EXPECT_EQ(Memo(D)->textCursor().selectedText(), "*** Error");
    EXPECT_EQ(StatusMessage(D), "");
    zvuitest::Click(D, "NextErrBtn");
    EXPECT_EQ(StatusMessage(D), "No further errors!");
    EXPECT_TRUE(Memo(D)->textCursor().atEnd());
    zvuitest::Click(D, "PrevSectBtn");
    EXPECT_EQ(CaretLine(D), 5);
    zvuitest::Click(D, "PrevSectBtn");
    EXPECT_EQ(CaretLine(D), 1);
    zvuitest::Click(D, "PrevSectBtn");
    EXPECT_EQ(StatusMessage(D), "No further sections!");
    // Backwards the same rule leads to the start of the text.
    EXPECT_EQ(Memo(D)->textCursor().position(), 0);
    EXPECT_EQ(Find<QToolButton>(D, "NextSectBtn")->toolTip(), "Next backup");
  });
}

TEST(ShowTextDialog, FindDialogF3AndShiftF3SearchAndTellWhatIsNotFound) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "find.log";
  zvtest::WriteFileBytes(File, "alpha\nBeta\nalphabet\nbeta\n");
  ShowModal(LogCall(File, 1), [](QDialog* D) {
    zvuitest::Key(D, Qt::Key_F, Qt::ControlModifier);
    // This local name hides the helper Find inside the lambda, so widgets of the search window are
    // fetched with findChild.
    auto* Find = D->findChild<QDialog*>("TFindDialog");
    ASSERT_TRUE(QTest::qWaitFor([Find] { return Find->isVisible(); }, 2000));
    zvuitest::Type(Find, "edtFind", "beta");
    // The property is set by name, which works without knowing the class of the button.
    Find->findChild<QWidget*>("rbDown")->setProperty("checked", true);
    zvuitest::Click(Find, "btFindNext");
    EXPECT_EQ(CaretLine(D), 2);
    QTest::keyClick(Memo(D), Qt::Key_F3);
    EXPECT_EQ(CaretLine(D), 4);
    QTest::keyClick(Memo(D), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(CaretLine(D), 2);
    // Match case: "Beta" is passed over, and then nothing is left.
    Find->findChild<QWidget*>("cbMatchCase")->setProperty("checked", true);
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Message);
    QTest::keyClick(Memo(D), Qt::Key_F3);
    EXPECT_EQ(CaretLine(D), 4);
    QTest::keyClick(Memo(D), Qt::Key_F3);
    EXPECT_EQ(*Message, "\"beta\" not found!");
  });
}

TEST(ShowTextDialog, DeletingTheSelectionSavesTheTextDeletingTheFileClosesTheViewer) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "edit.log";
  zvtest::WriteFileBytes(File, "keep\nremove me\nkeep too\n");
  ShowModal(LogCall(File, 2), [&](QDialog* D) {
    QTextCursor Cursor = Memo(D)->textCursor();
    Cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    // textCursor returns a copy; a change takes effect in the memo only when the cursor is set
    // again.
    Memo(D)->setTextCursor(Cursor);
    zvuitest::AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
    zvuitest::Key(D, Qt::Key_Delete);
    // The text is saved at once, and with a UTF-8 byte order mark that the file did not have
    // before.
    EXPECT_EQ(zvtest::ReadFileBytes(File), "\xEF\xBB\xBFkeep\nkeep too\n");
    // Without a selection the button asks to delete the file.
    Cursor.clearSelection();
    Memo(D)->setTextCursor(Cursor);
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextDialog([Message](QDialog* Box) {
      *Message = Box->findChild<QLabel*>("stInfo")->text().toStdString();
      zvuitest::Click(Box, "btCenter");
    });
    zvuitest::Click(D, "DeleteBtn");
    EXPECT_EQ(*Message, "Delete file \"" + File + "\"?");
    EXPECT_FALSE(D->isVisible());
  });
  EXPECT_NE(access(File.c_str(), F_OK), 0);
}

TEST(ShowTextDialog, MissingFileIsReported) {
  auto Message = std::make_shared<std::string>();
  // ShowModal does not fit here, since its answer would look for the viewer's widgets; the dialog
  // that comes up is the message.
  zvuitest::AnswerNextMessage(Message);
  TPrinterSettings Printer;
  ShowTextFile(LogCall("/nonexistent/zembra.log"), Printer);
  EXPECT_EQ(*Message, "File: \"/nonexistent/zembra.log\" not found!");
}

TEST(ShowTextDialog, AnOpenWindowTakesTheNextFileAndKeepsItsButtonsAndTitle) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "a.log", "first\n");
  zvtest::WriteFileBytes(Dir / "b.log", "second\n");
  TPrinterSettings Printer;
  TShowTextCall Call = LogCall(Dir / "a.log");
  // With stShow the call returns while the window stays open, so the test can go on to call
  // ShowTextFile again.
  Call.DlgType = stShow;
  Call.Buttons = {sbSearch};
  ShowTextFile(Call, Printer);
  TShowTextDialog* Viewer = TextViewer();
  ASSERT_NE(Viewer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
  EXPECT_EQ(Memo(Viewer)->toPlainText(), "first\n");
  TShowTextCall Other = LogCall(Dir / "b.log");
  Other.Title = "Another title";
  Other.DlgType = stShow;
  ShowTextFile(Other, Printer);
  EXPECT_EQ(TextViewer(), Viewer);
  EXPECT_EQ(Memo(Viewer)->toPlainText(), "second\n");
  // The title stays "Log" although Other carries a different one; only the file name changes. The
  // division binds before the additions, so the path is joined first.
  EXPECT_EQ(Viewer->windowTitle().toStdString(), "Log [" + Dir / "b.log" + "]");
  // Other asks for all buttons through LogCall, yet the window keeps the set it was opened with.
  EXPECT_FALSE(Find<QWidget>(Viewer, "NextErrBtn")->isVisible());
  EXPECT_TRUE(Find<QWidget>(Viewer, "SearchBtn")->isVisible());
  // A running task's log grows: the window reads it again.
  zvtest::WriteFileBytes(Dir / "b.log", "second\nthird\n");
  Viewer->ReloadText();
  EXPECT_EQ(Memo(Viewer)->toPlainText(), "second\nthird\n");
  // The window is still open and would be found by the later tests, where ShowModal expects
  // TextViewer to give nullptr.
  delete Viewer;
}

TEST(ShowTextDialog, PrintedPagesCarryTheWholeText) {
  zvtest::TempDir Dir;
  const std::string Pdf = Dir / "out.pdf";
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromStdString(Pdf));
  Printer.setPageSize(QPageSize(QPageSize::A4));
  TPrinterSettings Settings;
  DefaultPrinterSettings(Settings);
  Settings.FontName = "DejaVu Sans Mono";
  std::vector<std::string> Lines;
  for (int i = 0; i < 150; ++i) Lines.push_back("line " + std::to_string(i));
  // One line of 300 characters is too wide for the page and has to be wrapped. Two full pages take
  // 134 lines, so the last 16 and the wrapped one share the third.
  Lines.push_back(std::string(300, 'x'));
  const int Pages = PrintTextLines(Printer, Settings, "Log", "/var/log/zembra/daily.log", Lines);
  // A4 is 297 mm high, less 15 mm margins at top and bottom: 67 lines of
  // 10 points fit under the header, so 150 lines and the long one take 3.
  EXPECT_EQ(Pages, 3);
  const std::string Bytes = zvtest::ReadFileBytes(Pdf);
  EXPECT_TRUE(Bytes.starts_with("%PDF"));
  size_t Count = 0;
  // The line break in the search text keeps "/Type /Pages", the node that holds the page tree,
  // from being counted as a page.
  for (size_t At = Bytes.find("/Type /Page\n"); At != std::string::npos; At = Bytes.find("/Type /Page\n", At + 1))
    ++Count;
  EXPECT_EQ(Count, 3u);
}

TEST(ShowTextDialog, WindowSettingsReadFromTheSettingsFileAreWrittenBack) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  {
    TMemIniFile Settings(Ini);
    Settings.WriteInteger("View", "Width", 700);
    Settings.WriteInteger("View", "Height", 400);
    Settings.WriteString("View", "FontName", "DejaVu Sans Mono");
    Settings.WriteInteger("View", "FontSize", 12);
    Settings.WriteInteger("View", "FontStyle", 1);
    TPrinterSettings Printer;
    DefaultPrinterSettings(Printer);
    Printer.PrtName = "Office";
    SavePrinterSettings(Settings, "Printer", Printer);
    ASSERT_TRUE(Settings.UpdateFile());
  }
  TPrinterSettings Printer;
  // Besides filling Printer, this call decides which file the viewer takes its View section from
  // and writes it back to: ShowModal passes no path, yet the window opens 700 wide.
  LoadPrinterSettings(Ini, "Printer", Printer);
  EXPECT_EQ(Printer.PrtName, "Office");
  zvtest::WriteFileBytes(Dir / "x.log", "x\n");
  ShowModal(LogCall(Dir / "x.log"), [](QDialog* D) {
    EXPECT_EQ(D->width(), 700);
    EXPECT_EQ(Memo(D)->font().pointSize(), 12);
    EXPECT_TRUE(Memo(D)->font().bold());
    D->resize(750, 420);
  });
  // Opened only after the viewer has closed, so that it reads the size written on closing: 750 by
  // 420 instead of 700 by 400.
  TMemIniFile Settings(Ini);
  EXPECT_EQ(Settings.ReadInteger("View", "Width", 0), 750);
  EXPECT_EQ(Settings.ReadInteger("View", "Height", 0), 420);
  EXPECT_EQ(Settings.ReadInteger("View", "FontStyle", 0), 1);
  // Not read from a settings file: nothing is written.
  LoadPrinterSettings("", "Printer", Printer);
  ShowModal(LogCall(Dir / "x.log"), [](QDialog* D) { EXPECT_NE(D->width(), 700); });
}

}  // namespace
