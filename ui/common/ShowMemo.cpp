/*
 * Shows a text file in a window with searching, jumps to sections and errors, a choice of font and
 * code page, deletion and printing, and also prints files without a window. ShowTextFile keeps one
 * shared viewer and passes the call to Execute, which prepares the window and loads the text. A
 * new file, another code page and a refresh all go through LoadText. F3 and the jump buttons share
 * the find dialog's text and direction. Both ways of printing end in PrintTextLines. The window's
 * settings can be restored only after LoadPrinterSettings or SavePrinterSettings has recorded the
 * INI file.
 */
#include "ui/common/ShowMemo.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/PrinterSettings.h"
#include "core/StringUtils.h"
#include "core/TextPrint.h"
#include "core/ViewerFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FindDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListSelectDlg.h"
#include "ui/common/ToolGlyphs.h"
#include "ui/common/UiTexts.h"
#include "ui_ShowMemo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The one shared viewer. A QPointer turns null by itself when the viewer is deleted, so the
// functions below can delete it and later test it without resetting anything.
QPointer<TShowTextDialog> gViewer;
std::string gIniName;  // the settings file the viewer reads its View section from

// The open dialog's filter: "Logs|*.log;*.txt|All|*" as Qt writes it.
QString QtFilter(const std::string& Filter) {
  const QStringList Parts = ToQ(Filter).split(QLatin1Char('|'));
  QStringList Result;
  // Labels and patterns come in pairs, and a last label without a pattern is dropped.
  // "Logs|*.log;*.txt|All|*" gives "Logs (*.log *.txt);;All (*)".
  for (qsizetype i = 0; i + 1 < Parts.size(); i += 2)
    Result << Parts[i] + QStringLiteral(" (") + QString(Parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                  QLatin1Char(')');
  return Result.join(QStringLiteral(";;"));
}

// Sets all four attributes either way, so a style the font already had is cleared when Style lacks
// it. StyleOf is the reverse.
QFont ApplyStyle(QFont Font, TFontStyles Style) {
  Font.setBold(Style.Contains(fsBold));
  Font.setItalic(Style.Contains(fsItalic));
  Font.setUnderline(Style.Contains(fsUnderline));
  Font.setStrikeOut(Style.Contains(fsStrikeOut));
  return Font;
}

TFontStyles StyleOf(const QFont& Font) {
  TFontStyles Style;
  if (Font.bold()) Style.Include(fsBold);
  if (Font.italic()) Style.Include(fsItalic);
  if (Font.underline()) Style.Include(fsUnderline);
  if (Font.strikeOut()) Style.Include(fsStrikeOut);
  return Style;
}

// The printer of the settings, else the system's default; empty without one.
QString ChoosePrinter(const std::string& Name) {
  QPrinterInfo Info = Name.empty() ? QPrinterInfo() : QPrinterInfo::printerInfo(ToQ(Name));
  // Reached with a null Info both when no name is stored and when the stored printer no longer
  // exists on this system.
  if (Info.isNull()) Info = QPrinterInfo::defaultPrinter();
  return Info.isNull() ? QString() : Info.printerName();
}

}  // namespace

TShowTextDialog::TShowTextDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TShowTextDialog>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  resize(ScaleByMonitor(845, this), ScaleByMonitor(512, this));
  FindDialog = new TFindDialog(this);
  ListSelectDialog = new TListSelectDialog(this);
  DefaultPrinterSettings(FPrinterSettings);
  QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  ui->Memo->setFont(Fixed);

  const struct {
    QToolButton* Button;
    const char* Theme;
    const char* Glyph;
  } Icons[] = {
      {ui->OpenBtn, "document-open", ""},          {ui->UpdateBtn, "view-refresh", "\u27F3"},
      {ui->FontBtn, "preferences-desktop-font", "Aa"}, {ui->EncBtn, "format-text-code", "\u00C4\u00DF"},
      {ui->PrintBtn, "document-print", ""},        {ui->DeleteBtn, "edit-delete", ""},
      {ui->SearchBtn, "edit-find", ""},            {ui->PrevSectBtn, "go-up", "\u00A7\u2191"},
      {ui->NextSectBtn, "go-down", "\u00A7\u2193"}, {ui->PrevErrBtn, "go-previous", "!\u2191"},
      {ui->NextErrBtn, "go-next", "!\u2193"},
  };
  // A button with an empty glyph gets an icon only if the desktop theme has one; otherwise it
  // keeps what the form gave it.
  for (const auto& Icon : Icons)
    if (*Icon.Glyph || !QIcon::fromTheme(QString::fromLatin1(Icon.Theme)).isNull())
      Icon.Button->setIcon(ToolIcon(Icon.Button, Icon.Theme, QString::fromUtf8(Icon.Glyph)));

  // ShowLinePos and GoTo find these two labels by object name and use the result unchecked, so the
  // names must match theirs. The labels also have to exist before the cursor signal is connected
  // below, because ShowLinePos writes to one of them.
  auto* LinePos = new QLabel(this);
  LinePos->setObjectName(QStringLiteral("lblLinePos"));
  LinePos->setMinimumWidth(ScaleByMonitor(200, this));
  auto* Message = new QLabel(this);
  Message->setObjectName(QStringLiteral("lblMessage"));
  ui->StatusBar->addWidget(LinePos);
  ui->StatusBar->addWidget(Message, 1);

  SetButtonResult(ui->EndeBtn, mrCancel);
  connect(ui->OpenBtn, &QToolButton::clicked, this, [this] { OpenFile(); });
  connect(ui->UpdateBtn, &QToolButton::clicked, this, [this] { LoadText(); });
  connect(ui->FontBtn, &QToolButton::clicked, this, [this] { ChooseFont(); });
  connect(ui->EncBtn, &QToolButton::clicked, this, [this] { ChooseCodePage(); });
  connect(ui->PrintBtn, &QToolButton::clicked, this, [this] { Print(); });
  connect(ui->DeleteBtn, &QToolButton::clicked, this, [this] { Delete(false); });
  connect(ui->SearchBtn, &QToolButton::clicked, this, [this] { OpenFindDialog(); });
  connect(ui->PrevSectBtn, &QToolButton::clicked, this, [this] { GoTo(true, false); });
  connect(ui->NextSectBtn, &QToolButton::clicked, this, [this] { GoTo(true, true); });
  connect(ui->PrevErrBtn, &QToolButton::clicked, this, [this] { GoTo(false, false); });
  connect(ui->NextErrBtn, &QToolButton::clicked, this, [this] { GoTo(false, true); });
  connect(ui->Memo, &QPlainTextEdit::cursorPositionChanged, this, [this] { ShowLinePos(); });
  connect(FindDialog, &TFindDialog::FindNext, this, [this] { FindNext(false); });

  // The Delete key passes true and so removes a selection but never the file; the button passes
  // false and may do either.
  const struct {
    QKeySequence Keys;
    std::function<void()> Action;
  } Keys[] = {
      {QKeySequence::Find, [this] { OpenFindDialog(); }},
      {QKeySequence(Qt::Key_F3), [this] { FindNext(false); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); }},
      {QKeySequence(Qt::Key_Delete), [this] { Delete(true); }},
  };
  for (const auto& Key : Keys) {
    auto* Shortcut = new QShortcut(Key.Keys, this);
    connect(Shortcut, &QShortcut::activated, this, Key.Action);
  }
}

// Writes the window's place, size and font back, but only if LoadViewSettings took them from an
// existing file. A viewer placed by its caller leaves the INI file alone. The form is still alive
// here, as members are destroyed after this body.
TShowTextDialog::~TShowTextDialog() {
  if (!PosFromIni || FIniName.empty()) return;
  TMemIniFile Ini(FIniName);
  const QFont Font = ui->Memo->font();
  WriteViewWindowSettings(Ini, {y(), x(), height(), width(), FromQ(Font.family()), Font.pointSize(), StyleOf(Font)});
  // The viewer is going away, so a failed write is reported on stderr rather than in a message
  // box.
  if (!Ini.UpdateFile())
    std::fprintf(stderr, "%s: %s\n", Ini.LastWriteError().Message.c_str(),
                 SysErrorMessage(Ini.LastWriteError().Code).c_str());
}

// Takes size, position and font from the INI file. Once it has done so, Prepare no longer moves
// the window to the caller's position and the destructor saves the values again. A missing file
// leaves both switched off.
void TShowTextDialog::LoadViewSettings(const std::string& IniName) {
  if (!FileExists(IniName, true)) return;
  FIniName = IniName;
  PosFromIni = true;
  const QFont Font = ui->Memo->font();
  TViewWindowSettings View{y(), x(), height(), width(), FromQ(Font.family()), Font.pointSize(), StyleOf(Font)};
  ReadViewWindowSettings(TMemIniFile(IniName), View);
  resize(View.Width, View.Height);
  SetPosition(TPoint{View.Left, View.Top});
  QFont Chosen(ToQ(View.FontName));
  // pointSize() is -1 for a font sized in pixels, and Qt rejects sizes of zero or less, so such a
  // value leaves the font's default size.
  if (View.FontSize > 0) Chosen.setPointSize(View.FontSize);
  ui->Memo->setFont(ApplyStyle(Chosen, View.FontStyle));
  // showEvent resizes to LWidth, so the stored width has to be put there as well.
  LWidth = View.Width;
}

void TShowTextDialog::SetCaption() {
  setWindowTitle(ToQ(FTitle + " [" + FTextName + "]"));
  // A screen reader names the text after what it shows (the log, ...).
  if (!FTitle.empty()) ui->Memo->setAccessibleName(ToQ(FTitle));
}

// Takes over everything a call describes and then loads the text. LoadText comes last because it
// reads the file name, line and code page set here.
void TShowTextDialog::Prepare(const TShowTextCall& Call) {
  if (!PosFromIni) SetPosition(Call.Pos);
  FTitle = Call.Title;
  FTextName = Call.FileName;
  SetCaption();
  FFilter = Call.Filter;
  LPos = Call.Line;
  const TShowDlgButtons& B = Call.Buttons;
  ui->OpenBtn->setVisible(B.Contains(sbOpen));
  ui->UpdateBtn->setVisible(B.Contains(sbOpen));
  ui->FontBtn->setVisible(B.Contains(sbFont));
  ui->EncBtn->setVisible(B.Contains(sbCodepage));
  ui->PrintBtn->setVisible(B.Contains(sbPrint));
  ui->DeleteBtn->setVisible(B.Contains(sbErase));
  ui->SearchBtn->setVisible(B.Contains(sbSearch));
  for (QToolButton* Button : {ui->PrevSectBtn, ui->NextSectBtn}) Button->setVisible(B.Contains(sbSection));
  for (QToolButton* Button : {ui->PrevErrBtn, ui->NextErrBtn}) Button->setVisible(B.Contains(sbError));
  if (B.Contains(sbSection)) {
    ui->PrevSectBtn->setToolTip(ToQ(Call.PrevCap1));
    ui->NextSectBtn->setToolTip(ToQ(Call.NextCap1));
    SectText = ToQ(Call.SrchText1);
  }
  if (B.Contains(sbError)) {
    ui->PrevErrBtn->setToolTip(ToQ(Call.PrevCap2));
    ui->NextErrBtn->setToolTip(ToQ(Call.NextCap2));
    ErrText = ToQ(Call.SrchText2);
  }
  // The list is built once, on the first call that offers the code page button, and kept for the
  // viewer's lifetime.
  if (B.Contains(sbCodepage) && CodePageList.empty()) GetCodePageList(CodePageList, _("Automatic"));
  // Only the first call sets the code page. Later calls to the same viewer keep the current one,
  // so a choice made by the user survives closing and reopening the window.
  if (!FCodePageSet) {
    FCodePage = Call.CodePage;
    FCodePageSet = true;
  }
  FDlgType = Call.DlgType;
  setModal(Call.DlgType == stModal);
  LoadText();
}

// A viewer that is already visible only changes to the new file and comes to the front; the call's
// title, buttons, position, line and code page are not used. If the new file is missing, the old
// text stays. Otherwise a modal call returns the dialog's result, and any other call returns
// mrNone at once while the window stays open.
TModalResult TShowTextDialog::Execute(const TShowTextCall& Call) {
  if (isVisible()) {
    if (FileExists(Call.FileName, true)) {
      FTextName = Call.FileName;
      SetCaption();
      LoadText();
    }
    raise();
    activateWindow();
    return mrNone;
  }
  if (!FileExists(Call.FileName, true)) {
    ErrorDialog(_("File: ") + SafeFormat(_("\"%s\" not found!"), {Call.FileName}));
    return mrCancel;
  }
  Prepare(Call);
  if (Call.DlgType == stModal) return TZvDialog::Execute();
  show();
  TakeKeyboardWhenShown(this);
  return mrNone;
}

void TShowTextDialog::showEvent(QShowEvent* Event) {
  // Resolved at each showing, since printers can come and go in between. The name found replaces
  // the stored one, and without a printer the button is disabled.
  const QString Printer = ChoosePrinter(FPrinterSettings.PrtName);
  FPrinterSettings.PrtName = FromQ(Printer);
  ui->PrintBtn->setEnabled(!Printer.isEmpty());
  if (LWidth > 0) resize(LWidth, height());
  TZvDialog::showEvent(Event);
  ui->Memo->setFocus();
}

void TShowTextDialog::hideEvent(QHideEvent* Event) {
  // Kept for the next showEvent, which restores this width.
  LWidth = width();
  // The find dialog is a window of its own and acts on this text, so it goes away together with
  // the viewer.
  FindDialog->hide();
  TZvDialog::hideEvent(Event);
}

void TShowTextDialog::ReloadText() {
  // A hidden viewer needs no refresh, because Execute loads the file again when it opens.
  if (isVisible()) LoadText();
}

int TShowTextDialog::LineCount() const {
  const QString Text = ui->Memo->toPlainText();
  // An empty document still has one block, so it needs its own answer. Otherwise "a\nb" has two
  // blocks and counts 2, and "a\nb\n" has three blocks and also counts 2.
  if (Text.isEmpty()) return 0;
  // Counted as lines of text: a final line break opens no further line.
  return ui->Memo->blockCount() - (Text.endsWith(QLatin1Char('\n')) ? 1 : 0);
}

// Reads the current file in the current code page, replaces the memo's text and places the caret.
// An invalid code page is reported, but the text that was read is still shown.
void TShowTextDialog::LoadText() {
  std::string Text;
  const TViewLoad Loaded = LoadViewerText(FTextName, FCodePage, Text);
  QString Shown = ToQ(Text);
  // The pairs must be replaced first: turning "\r" into "\n" beforehand would make two line breaks
  // out of each "\r\n". "a\r\nb\rc" becomes three lines.
  Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  ui->Memo->setPlainText(Shown);
  if (Loaded == TViewLoad::InvalidCodePage)
    ErrorDialogAt(ToTPoint(CornerPos(ui->EncBtn, TCorner::BottomRight)),
                  _("Invalid code page - the system default is used!"), dmActiveForm);
  QTextCursor Cursor(ui->Memo->document());
  if (LPos > 0 && LPos < LineCount()) {
    Cursor.setPosition(ui->Memo->document()->findBlockByNumber(LPos - 1).position());
  } else {
    Cursor.movePosition(QTextCursor::End);
  }
  ui->Memo->setTextCursor(Cursor);
  ui->Memo->ensureCursorVisible();
  ShowLinePos();
  // By default the caret now stands at the end, where a search can only find something upwards.
  FindDialog->SetDown(false);
}

void TShowTextDialog::ShowLinePos() {
  const int Line = ui->Memo->textCursor().blockNumber() + 1;
  findChild<QLabel*>(QStringLiteral("lblLinePos"))
      ->setText(ToQ(SafeFormat(_(" Line: %u of %u"), {Line, LineCount() + 1})).trimmed());
}

// Searches from the caret and selects the hit. Qt starts behind an existing selection, or before
// it when going backwards, so repeated calls move from hit to hit. The text is not wrapped around:
// false means nothing was found between the caret and that end, and the caret has not moved.
bool TShowTextDialog::Search(const QString& Text, bool Down) {
  if (Text.isEmpty()) return false;
  QTextDocument::FindFlags Flags;
  if (!Down) Flags |= QTextDocument::FindBackward;
  if (FindDialog->MatchCase()) Flags |= QTextDocument::FindCaseSensitively;
  if (FindDialog->WholeWord()) Flags |= QTextDocument::FindWholeWords;
  const QTextCursor Found = ui->Memo->document()->find(Text, ui->Memo->textCursor(), Flags);
  if (Found.isNull()) return false;
  ui->Memo->setTextCursor(Found);
  ui->Memo->ensureCursorVisible();
  return true;
}

void TShowTextDialog::FindNext(bool Reverse) {
  const QString Text = FindDialog->FindText();
  if (Text.isEmpty()) {
    OpenFindDialog();
    return;
  }
  // Reverse flips the dialog's direction: with Down set, F3 searches down and Shift+F3 up; with
  // Down cleared it is the other way round.
  if (!Search(Text, FindDialog->Down() != Reverse))
    ErrorDialog(SafeFormat(_("\"%s\" not found!"), {FromQ(Text)}));
}

// Jumps to the next or previous section or error mark. The mark and direction are stored in the
// find dialog, so F3 afterwards continues the same search, and the dialog's case and whole word
// options apply here too.
void TShowTextDialog::GoTo(bool Section, bool Next) {
  const QString& Text = Section ? SectText : ErrText;
  FindDialog->SetFindText(Text);
  FindDialog->SetDown(Next);
  auto* Message = findChild<QLabel*>(QStringLiteral("lblMessage"));
  if (Search(Text, Next)) {
    Message->clear();
    // Some lines below the hit show what follows it.
    const int HitLine = ui->Memo->textCursor().blockNumber();
    QScrollBar* Bar = ui->Memo->verticalScrollBar();
    // Search has already made the hit visible. The scroll bar counts in lines, so this moves the
    // text up by two; a hit on the top visible line is left alone, as it would be pushed out of
    // view.
    if (Next && HitLine > ui->Memo->cursorForPosition(QPoint(0, 0)).blockNumber()) Bar->setValue(Bar->value() + 2);
    return;
  }
  Message->setText(Section ? ZvTr("No further sections!") : ZvTr("No further errors!"));
  // The caret goes to the end that was reached, so the same button fails again while the opposite
  // one searches back through the whole text.
  QTextCursor Cursor = ui->Memo->textCursor();
  Cursor.movePosition(Next ? QTextCursor::End : QTextCursor::Start);
  ui->Memo->setTextCursor(Cursor);
  if (Section) ui->Memo->ensureCursorVisible();
}

void TShowTextDialog::OpenFindDialog() {
  FindDialog->SetPosition(ToTPoint(CornerPos(ui->SearchBtn, TCorner::TopRight)));
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
}

void TShowTextDialog::ChooseCodePage() {
  TListSelectDialog::TItems Items;
  int Current = -1;
  for (const TCodePageItem& Item : CodePageList) {
    // The size before the item is added is its index. If no entry matches the code page, Current
    // stays -1.
    if (Item.CodePage == FCodePage) Current = static_cast<int>(Items.size());
    Items.emplace_back(Item.Text, Item.CodePage);
  }
  ListSelectDialog->Assign(Items, Current);
  // Capturing this is sound because the list dialog is a child of the viewer and does not outlive
  // it. The new code page takes effect by reading the file again, which also resets the caret.
  ListSelectDialog->OnSelect = [this](int CodePage) {
    FCodePage = CodePage;
    LoadText();
  };
  ListSelectDialog->ShowList(ToTPoint(CornerPos(ui->EncBtn, TCorner::BottomLeft, QPoint(0, 2))),
                             ui->Memo->height());
}

void TShowTextDialog::ChooseFont() {
  bool Ok = false;
  const QFont Chosen = QFontDialog::getFont(&Ok, ui->Memo->font(), this, QString(), QFontDialog::MonospacedFonts);
  if (Ok) ui->Memo->setFont(Chosen);
}

void TShowTextDialog::OpenFile() {
  const QString Chosen =
      QFileDialog::getOpenFileName(this, QString(), ToQ(ExtractFileDir(FTextName)), QtFilter(FFilter));
  if (Chosen.isEmpty()) return;
  FTextName = FromQ(Chosen);
  SetCaption();
  LoadText();
}

// With a selection, cuts it from the memo and writes the remaining text to the file; without one,
// offers to delete the file itself. Both ask first and name mbNo in the question.
void TShowTextDialog::Delete(bool FromKey) {
  const TPoint At = ToTPoint(pos() + ScalePoint(QPoint(200, 100), this));
  QTextCursor Cursor = ui->Memo->textCursor();
  if (Cursor.hasSelection()) {
    if (!ConfirmDialogAt(At, _("Delete selected text?"), mbNo, dmActiveForm)) return;
    Cursor.removeSelectedText();
    if (const uint32_t Error = SaveViewerText(FTextName, FromQ(ui->Memo->toPlainText())))
      ErrorDialog(SafeFormat(_("Error writing to \"%s\""), {FTextName}) + "\r\n" + SysErrorMessage(Error));
    ShowLinePos();
    return;
  }
  // Without a selection the key does nothing, so a stray Delete cannot lead to the question about
  // the file.
  if (FromKey) return;
  if (ConfirmDialogAt(At, SafeFormat(_("Delete file \"%s\"?"), {FTextName}), mbNo, dmActiveForm)) {
    if (const uint32_t Error = FsUnlink(FTextName)) {
      ErrorDialog(SafeFormat(_("\"%s\" could not be deleted"), {FTextName}) + "\r\n" + SysErrorMessage(Error));
    } else {
      ui->Memo->clear();
      ShowLinePos();
    }
  }
  if (FDlgType == stModal) done(CancelResult());
}

void TShowTextDialog::Print() {
  std::vector<std::string> Lines;
  const QTextCursor Cursor = ui->Memo->textCursor();
  QTextBlock First = ui->Memo->document()->firstBlock();
  QTextBlock Last = ui->Memo->document()->lastBlock();
  if (Cursor.hasSelection() &&
      ConfirmDialogAt(ToTPoint(pos() + ScalePoint(QPoint(200, 100), this)), _("Print selected lines?"), mbYes,
                      dmActiveForm)) {
    First = ui->Memo->document()->findBlock(Cursor.selectionStart());
    Last = ui->Memo->document()->findBlock(Cursor.selectionEnd());
  }
  for (QTextBlock Block = First; Block.isValid(); Block = Block.next()) {
    Lines.push_back(FromQ(Block.text()));
    // Tested after the line has been added, so the last block is printed too.
    if (Block == Last) break;
  }
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setPrinterName(ToQ(FPrinterSettings.PrtName));
  Printer.setPageOrientation(FPrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
  QPrintDialog Dialog(&Printer, this);
  if (Dialog.exec() != QDialog::Accepted) return;
  // The printer picked in the dialog is used for the next print as well, and ShowTextFile hands it
  // back to the caller of a modal viewer.
  FPrinterSettings.PrtName = FromQ(Printer.printerName());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int Pages = PrintTextLines(Printer, FPrinterSettings, FTitle, FTextName, Lines);
  QApplication::restoreOverrideCursor();
  if (Pages == 0 && !Lines.empty()) ErrorDialog(_("Printing failed"));
  ui->Memo->setFocus();
}

void TShowTextDialog::Retranslate() {
  // retranslateUi puts the form's own title back, which would wipe out the title and file name set
  // by SetCaption.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

// ---- Module functions ----

TShowTextDialog* TextViewer() { return gViewer.data(); }

// Fills in what log views have in common: button captions, search marks and file filter. Position,
// line, type and buttons keep their defaults for the caller to set. The spaces around the
// asterisks belong to the error mark and are searched for with it.
TShowTextCall LogFileCall(const std::string& Title, const std::string& FileName, const std::string& SectionStart) {
  TShowTextCall Call;
  Call.Title = Title;
  Call.FileName = FileName;
  Call.PrevCap1 = _("Previous section");
  Call.NextCap1 = _("Next section");
  Call.SrchText1 = SectionStart;
  Call.PrevCap2 = _("Previous error");
  Call.NextCap2 = _("Next error");
  Call.SrchText2 = "  *** ";
  Call.Filter = SafeFormat(_("Log files|*.%s|all|*.*"), {std::string("log")});
  return Call;
}

// Creates the shared viewer if there is none, shows the file and, for a modal call, copies the
// printer settings back and deletes the viewer. A viewer that is not modal lives on after closing,
// until the program ends.
void ShowTextFile(const TShowTextCall& Call, TPrinterSettings& PrtSettings) {
  if (!gViewer) {
    gViewer = new TShowTextDialog;
    // Closing must only hide the window, because gViewer is used again by the next call.
    gViewer->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gViewer.data(), &QObject::deleteLater);
    // A call that passes kNoStoredPos gets a viewer without stored settings; Prepare then places
    // it by Call.Pos, and nothing is saved at the end.
    if (Call.Pos.X != kNoStoredPos.X || Call.Pos.Y != kNoStoredPos.Y) gViewer->LoadViewSettings(gIniName);
  }
  // A visible viewer keeps its own settings, which may hold a printer the user has just chosen.
  if (!gViewer->isVisible()) gViewer->SetPrinterSettings(PrtSettings);
  gViewer->Execute(Call);
  if (Call.DlgType != stModal) return;
  // Has to be read before the viewer is deleted on the next line.
  PrtSettings = gViewer->PrinterSettings();
  delete gViewer.data();
}

void ShowTextFileAt(const std::string& Title, const std::string& FileName, TPoint APos, TShowDlgType DlgType,
                    TShowDlgButtons Buttons, TPrinterSettings& PrtSettings, bool AtEnd, int CodePage) {
  TShowTextCall Call;
  Call.Title = Title;
  Call.FileName = FileName;
  Call.Pos = APos;
  // -1 fails the range check in LoadText and so puts the caret at the end; 1 asks for the first
  // line.
  Call.Line = AtEnd ? -1 : 1;
  Call.DlgType = DlgType;
  Call.Buttons = Buttons;
  Call.CodePage = CodePage;
  ShowTextFile(Call, PrtSettings);
}

// Prints a file without a print dialog, on the printer of the settings or else the default one. A
// missing file or the lack of any printer ends it silently. An existing viewer is deleted first,
// which also saves its window settings.
void PrintTextFile(const std::string& FileName, const TPrinterSettings& PrtSettings, int CodePage) {
  if (!FileExists(FileName, true)) return;
  delete gViewer.data();
  const QString PrinterName = ChoosePrinter(PrtSettings.PrtName);
  if (PrinterName.isEmpty()) return;
  // Negative code pages are passed on as 0.
  int Page = std::max(CodePage, 0);
  std::string Text;
  LoadViewerText(FileName, Page, Text);
  std::vector<std::string> Lines;
  // "\r\n" stands first in the pattern so that a pair counts as one break and leaves no empty line
  // between.
  for (const QString& Line : ToQ(Text).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) Lines.push_back(FromQ(Line));
  // The text after a final line break is empty and is no line: "a\nb\n" prints two lines. An empty
  // file leaves no lines at all and so raises no error below.
  if (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setPrinterName(PrinterName);
  Printer.setPageOrientation(PrtSettings.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  if (PrintTextLines(Printer, PrtSettings, ExtractFileName(FileName), FileName, Lines) == 0 && !Lines.empty())
    ErrorDialog(_("Printing failed"));
}

// Lays the lines out in tenths of a millimetre and paints them in device pixels. Returns the
// number of pages, or 0 when there is nothing to lay out or the printer cannot be started; callers
// tell the two apart by whether Lines is empty.
int PrintTextLines(QPrinter& Printer, const TPrinterSettings& Settings, const std::string& Title,
                   const std::string& FileName, const std::vector<std::string>& Lines) {
  TPrintLayout Layout;
  const QRectF Page = Printer.pageRect(QPrinter::Millimeter);
  // Millimetres times ten: a printable width of 200 mm becomes 2000. An empty rectangle leaves the
  // layout's default size in place.
  if (Page.width() > 0) Layout.Page.Width = static_cast<int>(Page.width() * 10);
  if (Page.height() > 0) Layout.Page.Height = static_cast<int>(Page.height() * 10);
  Layout.Margins = Settings.Margins;
  Layout.FontHeight = PrintFontHeight(Settings.FontSize);
  // Device pixels per tenth of a millimetre.
  const double Scale = Printer.resolution() / 254.0;
  QFont Font(ToQ(Settings.FontName));
  // A height of 35 units at 600 dpi is 82.7 pixels and is rounded to 83. The lower bound of 1 is
  // there because Qt refuses a pixel size of 0.
  Font.setPixelSize(std::max(1, static_cast<int>(std::lround(Layout.FontHeight * Scale))));
  Font = ApplyStyle(Font, Settings.FontStyle);
  QFont Bold = Font;
  Bold.setBold(true);
  const QFontMetricsF Metrics(Font, &Printer);
  // Measures in pixels with the printer's metrics and converts back to layout units. Rounding up
  // keeps the layout from taking a text to be narrower than it is.
  const auto Width = [&](const std::string& Text) {
    return static_cast<int>(std::ceil(Metrics.horizontalAdvance(ToQ(Text)) / Scale));
  };
  const std::vector<TPrintedPage> Pages = LayoutPrintPages(Lines, Layout, Width);
  if (Pages.empty()) return 0;
  QPainter Paint;
  if (!Paint.begin(&Printer)) return 0;
  const auto At = [Scale](int Value) { return Value * Scale; };
  // Y is the top of the line, but drawText expects the baseline, so the ascent is added. For right
  // alignment X is the right edge and the text's width is subtracted.
  const auto Text = [&](int X, int Y, const QString& S, const QFont& F, Qt::Alignment Align) {
    Paint.setFont(F);
    const QFontMetricsF M(F, &Printer);
    const double Left = Align & Qt::AlignRight ? At(X) - M.horizontalAdvance(S) : At(X);
    Paint.drawText(QPointF(Left, At(Y) + M.ascent()), S);
  };
  for (const TPrintedPage& Sheet : Pages) {
    // Starting the painter has already opened the first page; a new page here would leave a blank
    // sheet in front.
    if (Sheet.Number > 1) Printer.newPage();
    Text(Layout.Left(), Sheet.TitleY, ToQ(Title), Bold, Qt::AlignLeft);
    Text(Layout.Right(), Sheet.TitleY, ToQ(PrintPageText(Sheet.Number)), Bold, Qt::AlignRight);
    Text(Layout.Left(), Sheet.FileY, ToQ(PrintFileLine(FileName)), Bold, Qt::AlignLeft);
    // The rule is drawn 10 units, that is 1 mm, below RuleY.
    Paint.drawLine(QPointF(At(Layout.Left()), At(Sheet.RuleY + 10)), QPointF(At(Layout.Right()), At(Sheet.RuleY + 10)));
    for (const TPrintedLine& Line : Sheet.Lines) Text(Layout.Left(), Line.Y, ToQ(Line.Text), Font, Qt::AlignLeft);
  }
  Paint.end();
  return static_cast<int>(Pages.size());
}

void LoadPrinterSettings(const std::string& IniName, const std::string& Section, TPrinterSettings& Settings) {
  // Recorded before the check, so that the viewer learns its INI file even when no printer section
  // is given.
  gIniName = IniName;
  if (IniName.empty() || Section.empty()) return;
  LoadPrinterSettings(TMemIniFile(IniName), Section, Settings);
}

bool SavePrinterSettings(const std::string& IniName, const std::string& Section, const TPrinterSettings& Settings) {
  gIniName = IniName;
  // With no file or section there is nothing to save, which counts as success; false is left for a
  // failed write.
  if (IniName.empty() || Section.empty()) return true;
  TMemIniFile Ini(IniName);
  SavePrinterSettings(Ini, Section, Settings);
  return Ini.UpdateFile();
}
