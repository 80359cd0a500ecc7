/*
 * Asks for one line of text and hands it back through the caller's string. The constructor builds
 * the controls once, and Prepare fills them for one question. Execute calls Prepare first, so the
 * window already has its size when SetPosition places it. The title stays in FTitel because
 * SetTexts runs again when the language changes.
 */
#include "ui/common/InputStringDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

TInputStringDialog::TInputStringDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TInputStringDialog"));
  Descriptor = NewTextLabel(this, "Descriptor", true);
  TextFeld = new QLineEdit(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  Descriptor->setBuddy(TextFeld);
  SuffixText = NewTextLabel(this, "SuffixText", false);
  SuffixText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);

  auto* Field = new QHBoxLayout;
  Field->setObjectName(QStringLiteral("layField"));
  Field->addWidget(TextFeld, 1);
  Field->addWidget(SuffixText);
  QHBoxLayout* Buttons = NewButtonRow("layButtons", {}, {OKBtn, CancelBtn});
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(Descriptor);
  Main->addLayout(Field);
  Main->addStretch(1);
  Main->addLayout(Buttons);
  setTabOrder(TextFeld, OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  defWidth = ScaleByMonitor(301, this);
  SetTexts();
}

void TInputStringDialog::SetTexts() {
  // A title given by the caller is shown as it came; only the default one follows the language.
  setWindowTitle(FTitel.isEmpty() ? ZvTr("Edit text") : FTitel);
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TInputStringDialog::Retranslate() { SetTexts(); }

void TInputStringDialog::Prepare(const std::string& Titel, const std::string& Desc,
                                 const std::string& Suffix, const std::string& AText) {
  FTitel = ToQ(Titel);
  SetTexts();
  Descriptor->setText(ToQ(Desc));
  Descriptor->setVisible(!Desc.empty());
  SuffixText->setText(ToQ(Suffix));
  SuffixText->setVisible(!Suffix.empty());
  TextFeld->setText(ToQ(AText));
  TextFeld->setToolTip(ToQ(Desc));
  // The label is hidden when there is no description, so the field needs a name of its own for
  // screen readers.
  TextFeld->setAccessibleName(Desc.empty() ? ZvTr("Text") : ToQ(Desc));
  // With the whole text selected, the first key typed replaces it.
  TextFeld->selectAll();
  TextFeld->setFocus();
  // Wide enough for the text it starts with.
  const int Wanted = TextWidthInFont(TextFeld->text(), TextFeld->font()) + ScaleByMonitor(20, this);
  // The suffix counts only when there is one, as the bool multiplies its width by 1 or 0. With
  // defWidth 301, a Wanted of 280 and a suffix 40 wide, the minimum is max(301, 320) = 320.
  setMinimumWidth(std::max(defWidth, Wanted + SuffixText->sizeHint().width() * !Suffix.empty()));
  adjustSize();
}

bool TInputStringDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                                 const std::string& Suffix, std::string& AText) {
  Prepare(Titel, Desc, Suffix, AText);
  SetPosition(APos);
  // Any other answer leaves before AText is touched, so the caller keeps the old text.
  if (TZvDialog::Execute() != mrOk) return false;
  AText = FromQ(TextFeld->text());
  return true;
}

bool InputStringSuffixAtUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                           const std::string& Suffix, std::string& AText) {
  TInputStringDialog Dialog;
  return Dialog.Execute(APos, Titel, Desc, Suffix, AText);
}
