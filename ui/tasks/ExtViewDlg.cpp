/*
 * Lets the user edit the viewer, the compare program and its options in three text fields. Execute
 * copies the settings into the fields, runs the dialog and copies them back after OK. The browse
 * buttons write into the fields only, so a program picked there is dropped again on Cancel.
 */
#include "ui/tasks/ExtViewDlg.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/common/UiTexts.h"
#include "ui_ExtViewDlg.h"

TExternalViewerDialog::TExternalViewerDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TExternalViewerDialog>()) {
  ui->setupUi(this);
  SetPosition(kScreenCentrePos);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->btViewer, &QToolButton::clicked, this, &TExternalViewerDialog::BrowseViewer);
  connect(ui->btCompare, &QToolButton::clicked, this, &TExternalViewerDialog::BrowseCompare);
  // Returns an empty string when the chooser is cancelled, which both browse methods take as a
  // sign to leave the fields alone.
  ChooseProgram = [this](const QString& Title, const QString& Dir) {
    QFileDialog Dialog(this, Title, Dir, ZvTr("Programs") + " (*)");
    Dialog.setFileMode(QFileDialog::ExistingFile);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return QString();
    return Dialog.selectedFiles().first();
  };
}

TExternalViewerDialog::~TExternalViewerDialog() = default;

void TExternalViewerDialog::Retranslate() { ui->retranslateUi(this); }

void TExternalViewerDialog::Prepare(const TViewerSettings& Settings) {
  ui->edViewer->setText(ToQ(Settings.Viewer));
  ui->edCompare->setText(ToQ(Settings.CompareProg));
  ui->edOptions->setText(ToQ(Settings.CompareOptions));
}

bool TExternalViewerDialog::Execute(TViewerSettings& Settings) {
  Prepare(Settings);
  if (TZvDialog::Execute() != mrOk) return false;
  Settings.Viewer = FromQ(ui->edViewer->text());
  Settings.CompareProg = FromQ(ui->edCompare->text());
  Settings.CompareOptions = FromQ(ui->edOptions->text());
  return true;
}

// For /usr/bin/tool the chooser opens in /usr/bin. A bare name such as tool is resolved against
// the current working directory, not looked up in PATH.
QString TExternalViewerDialog::StartDir(const QString& Current) const {
  if (Current.isEmpty()) return QCoreApplication::applicationDirPath();
  return QFileInfo(Current).absolutePath();
}

void TExternalViewerDialog::BrowseViewer() {
  const QString Chosen =
      ChooseProgram(ZvTr("Select external file viewer"), StartDir(ui->edViewer->text()));
  if (!Chosen.isEmpty()) ui->edViewer->setText(Chosen);
}

void TExternalViewerDialog::BrowseCompare() {
  const QString Chosen = ChooseProgram(ZvTr("Select external file-comparison program"),
                                       StartDir(ui->edCompare->text()));
  if (Chosen.isEmpty()) return;
  ui->edCompare->setText(Chosen);
  // The options go with the program, so a new choice replaces whatever was typed in their field.
  // Typing a program name by hand leaves them alone.
  ui->edOptions->setText(ToQ(CompareOptionsFor(FromQ(Chosen))));
}

bool ShowExternalViewerDialog(TViewerSettings& Settings) {
  TExternalViewerDialog Dialog;
  return Dialog.Execute(Settings);
}
