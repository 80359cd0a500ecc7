/*
 * Shows a text in a multi-line editor and hands it back when the user accepts. Prepare splits the
 * text into lines, fills the editor and fits the dialog's width to them; Execute then places and
 * shows the dialog and joins the lines again. The same UseCommaText flag governs the splitting and
 * the joining, so a list stays a list and plain text stays plain text.
 */
#include "ui/common/MemoDlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/StringListText.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

TMemoDialog::TMemoDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TMemoDialog"));
  // No close button in the title bar; Escape still cancels.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  Descriptor = NewTextLabel(this, "Descriptor", true);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab leaves the editor for the buttons instead of typing a tab character.
  Memo->setTabChangesFocus(true);
  Descriptor->setBuddy(Memo);
  // No default button: Enter makes a new line.
  OKBtn = NewDialogButton(this, "OKBtn", false, mrOk);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);

  QHBoxLayout* Buttons = NewButtonRow("layButtons", {}, {OKBtn, CancelBtn});
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(Descriptor);
  Main->addWidget(Memo, 1);
  Main->addLayout(Buttons);
  setTabOrder(Memo, OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  // Kept as the lower limit for the width that Prepare works out, so it has to be set before
  // Prepare can run.
  defWidth = ScaleByMonitor(301, this);
  resize(defWidth, ScaleByMonitor(250, this));
  SetTexts();
}

void TMemoDialog::SetTexts() {
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

// Only the button captions are renewed here; title and description come from the caller, who
// passes them in already worded.
void TMemoDialog::Retranslate() { SetTexts(); }

void TMemoDialog::Prepare(const std::string& Titel, const std::string& Desc, const std::string& AText,
                          bool UseCommaText) {
  setWindowTitle(ToQ(Titel));
  Descriptor->setText(ToQ(Desc));
  Descriptor->setVisible(!Desc.empty());
  Memo->setToolTip(ToQ(Desc));
  Memo->setAccessibleName(Desc.empty() ? ZvTr("Text") : ToQ(Desc));
  const std::vector<std::string> Lines = UseCommaText ? CommaTextToList(AText) : TextToLines(AText);
  QStringList Texts;
  for (const std::string& Line : Lines) Texts << ToQ(Line);
  Memo->setPlainText(Texts.join('\n'));
  Memo->moveCursor(QTextCursor::End);

  // Wide enough for the widest line and a tenth, but never wider than half
  // the work area nor narrower than designed.
  const int Needed = MaxItemWidthInFont(Texts, Memo->font()) * 110 / 100 + Memo->verticalScrollBar()->sizeHint().width() +
                     2 * Memo->frameWidth() + layout()->contentsMargins().left() + layout()->contentsMargins().right();
  const QScreen* Screen = QGuiApplication::screenAt(pos());
  // The position may lie on no screen. If no screen is found at all, Half becomes Needed and the
  // upper limit drops out.
  if (!Screen) Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const int Half = Screen ? Screen->availableGeometry().width() / 2 : Needed;
  // The designed width is the outer limit and wins over half the screen. With defWidth 301 and a
  // work area of 1920, a need of 1200 gives 960 and a need of 200 gives 301.
  resize(std::max(defWidth, std::min(Needed, Half)), height());
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->setFocus();
}

bool TMemoDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
                          bool UseCommaText) {
  Prepare(Titel, Desc, AText, UseCommaText);
  SetPosition(APos);
  // Every result other than OK returns here, before AText is written.
  if (TZvDialog::Execute() != mrOk) return false;
  std::vector<std::string> Lines;
  // "a\nb\n" splits into "a", "b" and an empty string, which is then dropped. Just one is removed,
  // so a blank line typed before the final break survives, and an empty editor gives an empty
  // list.
  for (const QString& Line : Memo->toPlainText().split('\n')) Lines.push_back(FromQ(Line));
  // The empty line behind a final line break is no entry.
  if (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  AText = UseCommaText ? ListToCommaText(Lines) : LinesToText(Lines);
  return true;
}

bool EditMemoUi(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
                bool UseCommaText) {
  TMemoDialog Dialog;
  return Dialog.Execute(APos, Titel, Desc, AText, UseCommaText);
}
