/*
 * Fills a dialog with the caller's texts, runs it and hands the edited values back.
 * InputTwoTextsUi makes a dialog for a single call and passes its arguments to Execute, which
 * calls Prepare and then the base class's Execute. AText, BText and TSw go both ways: they give
 * the first contents and are written only after the result mrOk.
 */
#include "ui/common/TextEingabeDlg.h"

#include "ui/common/UiTexts.h"
#include "ui_TextEingabeDlg.h"

TTextEingabe::TTextEingabe(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TTextEingabe>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
}

TTextEingabe::~TTextEingabe() = default;

void TTextEingabe::Prepare(const std::string& Titel, const std::string& Desc1, const std::string& Desc2,
                           const std::string& SwDesc, const std::string& AText, const std::string& BText,
                           TSwitchMode TSw) {
  setWindowTitle(ToQ(Titel));
  ui->Switch->setVisible(TSw != tsNotVis);
  ui->Switch->setText(ToQ(SwDesc));
  ui->Switch->setChecked(TSw == tsOn);
  // Desc2 alone decides this: when it is empty, BText is neither shown here nor written by
  // Execute, whatever it holds.
  const bool Two = !Desc2.empty();
  ui->Descriptor2->setVisible(Two);
  ui->Textfeld2->setVisible(Two);
  // One field takes the whole width of the frame.
  ui->layFields->removeWidget(ui->Descriptor1);
  ui->layFields->removeWidget(ui->TextFeld1);
  // A grid takes a widget's span when the widget is added, so both were taken out first; a later
  // Prepare can thus change the span from 2 columns back to 1.
  ui->layFields->addWidget(ui->Descriptor1, 0, 0, 1, Two ? 1 : 2);
  ui->layFields->addWidget(ui->TextFeld1, 1, 0, 1, Two ? 1 : 2);
  ui->Descriptor1->setText(ToQ(Desc1));
  ui->Descriptor2->setText(ToQ(Desc2));
  ui->TextFeld1->setText(ToQ(AText));
  ui->TextFeld1->setToolTip(ToQ(Desc1));
  ui->Textfeld2->setText(Two ? ToQ(BText) : QString());
  ui->Textfeld2->setToolTip(ToQ(Desc2));
  ui->TextFeld1->selectAll();
  ui->TextFeld1->setFocus();
  adjustSize();
}

bool TTextEingabe::Execute(TPoint APos, const std::string& Titel, const std::string& Desc1,
                           const std::string& Desc2, const std::string& SwDesc, std::string& AText,
                           std::string& BText, TSwitchMode& TSw) {
  Prepare(Titel, Desc1, Desc2, SwDesc, AText, BText, TSw);
  SetPosition(APos);
  // The Execute of this class hides the base's, so the call has to name TZvDialog.
  if (TZvDialog::Execute() != mrOk) return false;
  AText = FromQ(ui->TextFeld1->text());
  if (!Desc2.empty()) BText = FromQ(ui->Textfeld2->text());
  if (TSw != tsNotVis) TSw = ui->Switch->isChecked() ? tsOn : tsOff;
  return true;
}

void TTextEingabe::Retranslate() {
  // The title, the descriptions and the switch are the caller's texts.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  // retranslateUi can set the form's own title, so the caller's is put back after it.
  setWindowTitle(Title);
}

bool InputTwoTextsUi(TPoint APos, const std::string& Titel, const std::string& Desc1,
                     const std::string& Desc2, const std::string& SwDesc, std::string& AText,
                     std::string& BText, TSwitchMode& TSw) {
  TTextEingabe Dialog;
  return Dialog.Execute(APos, Titel, Desc1, Desc2, SwDesc, AText, BText, TSw);
}
