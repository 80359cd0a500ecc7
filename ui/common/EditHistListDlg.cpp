/*
 * Lets the user remove, change and reorder the strings of a list. The list widget holds the
 * working copy: removing and moving read its texts with Entries, change that vector and write it
 * back with SetEntries, and put origins_ through the same change so that it stays parallel to the
 * rows. Editing changes one row in place and leaves origins_ alone. Prepare fills both, and
 * Execute calls it, runs the dialog and writes to the caller's list only after OK.
 */
#include "ui/common/EditHistListDlg.h"

#include <QListWidget>
#include <algorithm>

#include "core/ErrorTexts.h"
#include "core/ListEdits.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputTextDlg.h"
#include "ui/common/UiTexts.h"
#include "ui_EditHistListDlg.h"

TEditHistListDialog::TEditHistListDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TEditHistListDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->btnDelete, &QPushButton::clicked, this, &TEditHistListDialog::RemoveSelected);
  connect(ui->btnEdit, &QPushButton::clicked, this, &TEditHistListDialog::EditCurrent);
  connect(ui->UpBtn, &QToolButton::clicked, this, [this] { MoveSelected(true); });
  connect(ui->DownBtn, &QToolButton::clicked, this, [this] { MoveSelected(false); });
}

TEditHistListDialog::~TEditHistListDialog() = default;

void TEditHistListDialog::Retranslate() {
  // Prepare may have set a title of the caller's, which retranslateUi would replace with the
  // form's own.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

std::vector<std::string> TEditHistListDialog::Entries() const {
  std::vector<std::string> Items;
  for (int i = 0; i < ui->lbxStringList->count(); ++i) Items.push_back(FromQ(ui->lbxStringList->item(i)->text()));
  return Items;
}

std::vector<int> TEditHistListDialog::SelectedRows() const {
  std::vector<int> Rows;
  // Scanning by row gives the rows in ascending order, whatever order the user selected them in.
  for (int i = 0; i < ui->lbxStringList->count(); ++i)
    if (ui->lbxStringList->item(i)->isSelected()) Rows.push_back(i);
  return Rows;
}

void TEditHistListDialog::SetEntries(const std::vector<std::string>& Items, const std::vector<int>& Rows,
                                     int Current) {
  QListWidget* List = ui->lbxStringList;
  List->clear();
  for (const std::string& Item : Items) List->addItem(ToQ(Item));
  // NoUpdate moves the current entry without selecting it, so the selection comes from Rows alone.
  if (Current >= 0 && Current < List->count()) List->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
  // No entry is current, and focusing the list must not make one.
  else List->setCurrentIndex(QModelIndex());
  // Rows outside the list are skipped, so a caller may pass on a -1 without testing it.
  for (int Row : Rows)
    if (Row >= 0 && Row < List->count()) List->item(Row)->setSelected(true);
}

void TEditHistListDialog::Prepare(const std::string& Titel, const std::string& Desc,
                                  const std::vector<std::string>& HList, bool ADelete, bool AEdit, int AIndex) {
  // Puts the form's own title back first, so with an empty Titel no title of an earlier call
  // stays.
  ui->retranslateUi(this);
  if (!Titel.empty()) setWindowTitle(ToQ(Titel));
  ui->lbDesc->setText(ToQ(Desc));
  ui->lbDesc->setVisible(!Desc.empty());
  ui->lbxStringList->setAccessibleName(Desc.empty() ? ZvTr("Entries") : ToQ(Desc));
  ui->btnDelete->setVisible(ADelete);
  ui->btnEdit->setVisible(AEdit);
  const bool Valid = AIndex >= 0 && AIndex < static_cast<int>(HList.size());
  // Starts as the identity: three entries give 0, 1, 2. After row 1 is removed it holds 0, 2,
  // which tells that the new row 1 came from place 2.
  origins_.clear();
  for (size_t i = 0; i < HList.size(); ++i) origins_.push_back(static_cast<int>(i));
  SetEntries(HList, Valid ? std::vector<int>{AIndex} : std::vector<int>{}, Valid ? AIndex : -1);
  ui->lbxStringList->setFocus();
}

bool TEditHistListDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                                  std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex) {
  Prepare(Titel, Desc, HList, ADelete, AEdit, AIndex);
  const bool Remembered = AIndex >= 0 && AIndex < static_cast<int>(HList.size());
  // A copy is needed: HList is overwritten with the revised entries before the text is looked up
  // in them.
  const std::string RememberedText = Remembered ? HList[static_cast<size_t>(AIndex)] : std::string();
  SetPosition(APos.X < 0 || APos.Y < 0 ? kScreenCentrePos : APos);
  if (TZvDialog::Execute() != mrOk) return false;
  HList = Entries();
  if (AEdit) {
    AIndex = ui->lbxStringList->currentRow();
  } else if (Remembered) {
    // The entry may have moved, so it is found again by its text, the first match counting. An
    // AIndex that named no entry stays as it came.
    const auto Found = std::find(HList.begin(), HList.end(), RememberedText);
    AIndex = Found == HList.end() ? -1 : static_cast<int>(Found - HList.begin());
  }
  return true;
}

void TEditHistListDialog::RemoveSelected() {
  const std::vector<int> Rows = SelectedRows();
  if (Rows.empty()) return;
  std::vector<std::string> Items = Entries();
  const int Current = RemoveEntries(Items, Rows, ui->lbxStringList->currentRow());
  // Erasing needs the highest row first: erasing row 1 before row 3 would shift the latter to 2.
  for (int Row : SortedSelection(Rows, static_cast<int>(origins_.size()), true))
    origins_.erase(origins_.begin() + Row);
  SetEntries(Items, {Current}, Current);
}

void TEditHistListDialog::EditCurrent() {
  QListWidget* List = ui->lbxStringList;
  const int Current = List->currentRow();
  if (Current < 0) return;
  std::string Text = FromQ(List->item(Current)->text());
  if (!InputTextWithHistoryUi(ToTPoint(CornerPos(ui->btnEdit, TCorner::BottomRight)), _("Edit item"),
                              FromQ(ui->lbDesc->text()), false, {}, nullptr, false, Text))
    return;
  // The list's own search, which ignores letter case.
  const QList<QListWidgetItem*> Same = List->findItems(ToQ(Text), Qt::MatchFixedString);
  // A match on the row being edited is no duplicate, so a change of letter case alone ("abc" to
  // "ABC") is accepted.
  if (Same.isEmpty() || List->row(Same.first()) == Current) {
    // Changed in place, without SetEntries: the row keeps its place and so its value in origins_.
    List->item(Current)->setText(ToQ(Text));
    List->setCurrentRow(Current);
    return;
  }
  ErrorDialogAt(ToTPoint(CornerPos(ui->btnEdit, TCorner::TopLeft)),
                SafeFormat(_("Item \"%s\" already exists!"), {Text}), dmActiveForm);
}

void TEditHistListDialog::MoveSelected(bool Up) {
  std::vector<std::string> Items = Entries();
  const std::vector<int> Selected = SelectedRows();
  const std::vector<int> Places = Up ? MoveEntriesUp(Items, Selected) : MoveEntriesDown(Items, Selected);
  // No new places means that nothing moved, so list, selection and origins_ stay as they are.
  if (Places.empty()) return;
  // Selected holds the rows before the move, and origins_ is still in that order, so it takes
  // Selected and not Places.
  if (Up)
    MoveEntriesUp(origins_, Selected);
  else
    MoveEntriesDown(origins_, Selected);
  SetEntries(Items, Places, Places.front());
}

bool EditListEntriesUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                       std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex,
                       std::vector<int>* Origins) {
  TEditHistListDialog Dialog;
  if (!Dialog.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex)) return false;
  if (Origins != nullptr) *Origins = Dialog.Origins();
  return true;
}
