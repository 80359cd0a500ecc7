/*
 * Turns two folder paths and a check box into one modal result. Prepare stores the paths and
 * resets the answer, the box's handler rewrites FYesResult with each toggle, and the OK button
 * closes with the value it holds then. ShowDirs makes the label texts anew from the stored paths
 * whenever width or language may have changed.
 */
#include "ui/common/ConfirmDelDirDlg.h"

#include <QStyle>

#include "ui/common/UiTexts.h"
#include "ui_ConfirmDelDirDlg.h"

TConfirmDelDirDialog::TConfirmDelDirDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TConfirmDelDirDialog>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  ui->imgQMark->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  // The full paths are too long for any window; the labels show them
  // shortened and may be narrow.
  for (QLabel* Label : {ui->laSDir, ui->laDDir}) {
    Label->setMinimumWidth(1);
    Label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // The result is read at the click, so a fixed SetButtonResult as for CancelBtn would miss later
  // toggles.
  connect(ui->OKBtn, &QPushButton::clicked, this, [this] { done(FYesResult); });
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->cbConfirm, &QCheckBox::toggled, this, [this](bool Ticked) { FYesResult = Ticked ? mrYes : mrNo; });
}

TConfirmDelDirDialog::~TConfirmDelDirDialog() = default;

void TConfirmDelDirDialog::Retranslate() {
  ui->retranslateUi(this);
  ShowDirs();
}

void TConfirmDelDirDialog::Prepare(const std::string& SDir, const std::string& DDir) {
  FSDir = ToQ(SDir);
  FDDir = ToQ(DDir);
  ui->cbConfirm->blockSignals(true);
  ui->cbConfirm->setChecked(false);
  ui->cbConfirm->blockSignals(false);
  // mrOk means the box was not touched; ticking and clearing it again gives mrNo instead.
  FYesResult = mrOk;
  ui->laSDir->setToolTip(FSDir);
  ui->laDDir->setToolTip(FDDir);
  ui->OKBtn->setFocus();
  ShowDirs();
}

TModalResult TConfirmDelDirDialog::Execute(TPoint APos, const std::string& SDir, const std::string& DDir) {
  Prepare(SDir, DDir);
  // One negative coordinate is enough to centre: (-1, 200) centres, (0, 0) is used as given.
  SetPosition(APos.X < 0 || APos.Y < 0 ? kScreenCentrePos : APos);
  return TZvDialog::Execute();
}

void TConfirmDelDirDialog::ShowDirs() {
  for (auto [Label, Path] : {std::pair{ui->laSDir, &FSDir}, std::pair{ui->laDDir, &FDDir}}) {
    const int Width = std::max(Label->width(), Label->minimumWidth());
    // Shortened from the full path, not from the label's text, so a wider window brings characters
    // back.
    Label->setText(Label->fontMetrics().elidedText(*Path, Qt::ElideMiddle, Width));
  }
}

void TConfirmDelDirDialog::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  ShowDirs();
}

void TConfirmDelDirDialog::resizeEvent(QResizeEvent* Event) {
  TZvDialog::resizeEvent(Event);
  ShowDirs();
}

TModalResult ConfirmDeleteDirectory(TPoint APos, const std::string& SDir, const std::string& DDir) {
  TConfirmDelDirDialog Dialog;
  return Dialog.Execute(APos, SDir, DDir);
}
