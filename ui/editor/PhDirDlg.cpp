/*
 * Edits one folder path that may hold placeholders, in a modal dialog built around a single line
 * edit. The line edit is the only state: Prepare fills it, both tool buttons change it, and
 * Execute reads it back after OK. EditPlaceholderDir wraps this in a dialog that lives for one
 * call.
 */
#include "ui/editor/PhDirDlg.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"
#include "ui/editor/PlaceHolderDlg.h"

TPhDirDialog::TPhDirDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TPhDirDialog"));
  setWindowTitle(ZvTr("Select directory to be backed up"));
  edDir = editordlg::Edit(this, "edDir", N_("Directory to be backed up"), N_("Directory to be backed up"));
  btPlaceholder = editordlg::Button(this, "btPlaceholder", N_("Insert &placeholder"));
  btSelect = editordlg::Button(this, "btSelect", N_("&Select directory"));
  lblHint = NewTextLabel(this, "lblHint", true);
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(edDir);
  Main->addLayout(NewButtonRow("layTools", {btPlaceholder, btSelect}, {}));
  Main->addWidget(lblHint);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  setMinimumWidth(ScaleByMonitor(460, this));
  connect(btSelect, &QPushButton::clicked, this, [this] { SelectDirectory(); });
  connect(btPlaceholder, &QPushButton::clicked, this, [this] { InsertPlaceholder(); });
}

void TPhDirDialog::Prepare(const std::string& Caption, const std::string& Dir) {
  edDir->setText(ToQ(Dir));
  lblHint->setText(ToQ(Caption));
  // An empty hint is hidden before adjustSize runs below, so the window does not keep room for it.
  lblHint->setVisible(!Caption.empty());
  edDir->setFocus();
  adjustSize();
}

void TPhDirDialog::SelectDirectory() {
  // Placeholders are expanded only to find a folder where the browser can start; the field keeps
  // its text if the user cancels.
  const std::string Typed = ExpandPathPlaceholders(FromQ(edDir->text()));
  std::string Dir = NearestExistingDir(Typed, UserDocDir);
  if (!SelectFolder(_("Select directory to be backed up"), true, false, UserDocDir, Dir)) return;
  // The picked folder replaces the whole text, so placeholders typed before are gone after a pick.
  edDir->setText(ToQ(RemovePathDelimiter(Dir)));
}

void TPhDirDialog::InsertPlaceholder() {
  const std::string Placeholder = SelectPlaceholderUi(ToTPoint(CornerPos(btPlaceholder, TCorner::BottomRight)), ptPath, {});
  if (Placeholder.empty()) return;
  // QLineEdit inserts at the caret and overwrites selected text, so a placeholder can go into the
  // middle of a path.
  edDir->insert(ToQ(Placeholder));
  edDir->setFocus();
}

bool TPhDirDialog::Execute(TPoint APos, const std::string& Caption, std::string& Dir) {
  Prepare(Caption, Dir);
  SetPosition(APos.X < 0 || APos.Y < 0 ? kScreenCentrePos : APos);
  if (TZvDialog::Execute() != mrOk) return false;
  // The text goes back as typed, with its placeholders unexpanded and without a check that the
  // folder exists; it may be empty.
  Dir = FromQ(edDir->text());
  return true;
}

bool EditPlaceholderDir(TPoint APos, const std::string& Caption, std::string& Dir, QWidget* Parent) {
  TPhDirDialog Dialog(Parent);
  return Dialog.Execute(APos, Caption, Dir);
}
