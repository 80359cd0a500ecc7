/*
 * Shows a modal list from which the user takes one entry or several, and lets the user edit the
 * list where the caller's options allow it. The other ways to run the dialog lead to Execute:
 * Prepare fills the widgets, the modal loop runs, and the rows are read back into the caller's
 * list and choice. While the dialog is open the list widget alone holds the working entries. The
 * button handlers change its rows, and the caller's variables are written only after OK or Prompt.
 */
#include "ui/common/SelectFromListDlg.h"

#include <QEvent>
#include <QListWidget>
#include <algorithm>

#include "core/ErrorTexts.h"
#include "core/ListEdits.h"
#include "core/StringListText.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputStringDlg.h"
#include "ui/common/UiTexts.h"
#include "ui_SelectFromListDlg.h"

namespace {

// Where the questions about a button's action open.
const QPoint kQuestionOffset(-100, 10);

}  // namespace

TSelectFromListDialog::TSelectFromListDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TSelectFromListDialog>()) {
  ui->setupUi(this);
  // Without its edit group the move group keeps its place.
  QSizePolicy Policy = ui->gbxEdit->sizePolicy();
  Policy.setRetainSizeWhenHidden(true);
  ui->gbxEdit->setSizePolicy(Policy);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  SetButtonResult(ui->btnPrompt, mrYes);
  connect(ui->btnInsert, &QPushButton::clicked, this, &TSelectFromListDialog::AddEntry);
  connect(ui->btnDelete, &QPushButton::clicked, this, &TSelectFromListDialog::RemoveEntries);
  connect(ui->btnEdit, &QPushButton::clicked, this, &TSelectFromListDialog::ChangeEntry);
  connect(ui->btnDefault, &QPushButton::clicked, this, &TSelectFromListDialog::ResetToDefault);
  connect(ui->btnDelAll, &QPushButton::clicked, this, &TSelectFromListDialog::RemoveAll);
  connect(ui->UpBtn, &QToolButton::clicked, this, [this] { MoveCurrent(true); });
  connect(ui->DownBtn, &QToolButton::clicked, this, [this] { MoveCurrent(false); });
  connect(ui->lbxStringList, &QListWidget::itemDoubleClicked, this, &TSelectFromListDialog::ListDoubleClicked);
  ui->lbxStringList->viewport()->installEventFilter(this);
}

// Defined here, where the Ui type is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
TSelectFromListDialog::~TSelectFromListDialog() = default;

void TSelectFromListDialog::Retranslate() {
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

bool TSelectFromListDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ui->lbxStringList->viewport() && Event->type() == QEvent::Resize) FitColumns();
  return TZvDialog::eventFilter(Watched, Event);
}

// Each cell gets an equal share of the viewport, rounded down so that FCols of them fit: 300 or
// 301 pixels and 3 columns both give cells 100 wide. Before the first Prepare FCols is 0 and the
// grid is left alone.
void TSelectFromListDialog::FitColumns() {
  QListWidget* List = ui->lbxStringList;
  if (FCols <= 0) return;
  const int Height = List->fontMetrics().height() + 2;
  List->setGridSize(QSize(std::max(1, List->viewport()->width() / FCols), Height));
}

std::vector<std::string> TSelectFromListDialog::Entries() const {
  std::vector<std::string> Items;
  for (int i = 0; i < ui->lbxStringList->count(); ++i) Items.push_back(FromQ(ui->lbxStringList->item(i)->text()));
  return Items;
}

// Rebuilds all rows, so earlier selections are lost. Current is a row of the new list; -1 or a
// value past the end, such as 3 for three entries, leaves no row current, which Execute later
// reads as no choice.
void TSelectFromListDialog::SetEntries(const std::vector<std::string>& Items, int Current) {
  QListWidget* List = ui->lbxStringList;
  List->clear();
  for (const std::string& Item : Items) List->addItem(ToQ(Item));
  if (Current >= 0 && Current < List->count()) {
    List->setCurrentRow(Current);
    return;
  }
  // No entry is current, and focusing the list must not make one.
  List->setCurrentIndex(QModelIndex());
  KeepWithoutCurrentRow(List);
}

void TSelectFromListDialog::Prepare(const std::string& Titel, const std::string& Desc, const std::string& Hint,
                                    TSelectOptions Options, int ACols, const std::string& Default,
                                    const std::vector<std::string>& SList, const std::string& AText,
                                    bool ShowCancel, TCheckEntry CheckEntry) {
  // The dialog can be prepared again, so each option is set both ways here and nothing stays from
  // an earlier call. The title comes after retranslateUi, which would put the form's own title
  // back.
  ui->retranslateUi(this);
  setWindowTitle(ToQ(Titel));
  ui->CancelBtn->setVisible(ShowCancel);
  SetCancelResult(mrCancel);
  FCheckEntry = std::move(CheckEntry);
  ui->lbDesc->setText(ToQ(Desc));
  ui->lbDesc->setVisible(!Desc.empty());
  ui->lbHint->setText(ToQ(Hint));
  ui->lbHint->setFocusPolicy(Hint.empty() ? Qt::NoFocus : Qt::StrongFocus);
  FEdit = Options.Has(soEdit);
  FNoConfirm = Options.Has(soNoConfirm);
  ui->btnPrompt->setVisible(Options.Has(soPrompt));
  ui->gbxEdit->setVisible(FEdit);
  ui->gbxMove->setVisible(Options.Has(soOrder));
  DefDelimitedText = Default;
  ui->btnDefault->setVisible(!Default.empty());
  ui->btnDelAll->setVisible(Options.Has(soDelAll));

  QListWidget* List = ui->lbxStringList;
  List->setToolTip(ToQ(Desc));
  List->setAccessibleName(Desc.empty() ? ZvTr("Entries") : ToQ(Desc));
  List->setSelectionMode(Options.Has(soMulti) ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
  FCols = ACols;
  List->setWrapping(ACols > 0);
  List->setResizeMode(ACols > 0 ? QListView::Adjust : QListView::Fixed);
  // A grid left from an earlier call with columns would keep its cell size; an empty size turns it
  // off.
  if (ACols <= 0) List->setGridSize(QSize());
  FitColumns();
  int Current = -1;
  // The first match wins, so of duplicate entries the upper one starts current. Without a match
  // Current stays -1.
  for (size_t i = 0; i < SList.size() && Current < 0; ++i)
    if (SameText(SList[i], AText)) Current = static_cast<int>(i);
  SetEntries(SList, Current);
  List->setFocus();
}

TModalResult TSelectFromListDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                                            const std::string& Hint, TSelectOptions Options, int ACols,
                                            TTextChange Convert, const std::string& Default,
                                            std::vector<std::string>& SList, std::string& AText,
                                            bool ShowCancel, TCheckEntry CheckEntry) {
  Prepare(Titel, Desc, Hint, Options, ACols, Default, SList, AText, ShowCancel, std::move(CheckEntry));
  SetPosition(APos);
  const TModalResult Result = TZvDialog::Execute();
  // The check may refer to the caller's variables, so it is dropped as soon as the dialog closes.
  FCheckEntry = nullptr;
  // Any other way of closing counts as Cancel and returns before SList or AText is written.
  if (Result != mrOk && Result != mrYes) return mrCancel;

  std::vector<std::string> Items = Entries();
  for (std::string& Item : Items) Item = ChangeTextCase(Item, Convert);
  const QListWidget* List = ui->lbxStringList;
  std::string Choice;
  // The choice is built from the converted texts. With rows A, B and C, of which A and C are
  // selected, it becomes A|C, in row order and not in the order of the clicks.
  if (Options.Has(soMulti)) {
    for (int i = 0; i < List->count(); ++i) {
      if (!List->item(i)->isSelected()) continue;
      if (!Choice.empty()) Choice += '|';
      Choice += Items[static_cast<size_t>(i)];
    }
  } else if (List->currentRow() >= 0) {
    Choice = Items[static_cast<size_t>(List->currentRow())];
  }
  // Without a current row there is no choice, even if rows are still selected.
  if (List->currentRow() < 0) Choice.clear();
  // Moved only now, because the choice was copied from Items above. Without soEdit SList keeps its
  // own texts, unconverted.
  if (FEdit) SList = std::move(Items);
  AText = std::move(Choice);
  return Result;
}

bool TSelectFromListDialog::Select(TPoint APos, const std::string& Titel, const std::string& Desc,
                                   const std::string& Hint, TSelectOptions Options, int ACols, TTextChange Convert,
                                   const std::string& Default, std::vector<std::string>& SList, std::string& AText,
                                   bool ShowCancel, TCheckEntry CheckEntry) {
  return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, ShowCancel,
                 std::move(CheckEntry)) != mrCancel;
}

// Entries that CompareText finds equal keep their given order. The empty options leave soEdit out,
// so Execute does not write Items, and ListText gets the sorted entries after Cancel too.
bool TSelectFromListDialog::Select(TPoint APos, const std::string& Titel, const std::string& Desc,
                                   const std::string& Hint, int ACols, TTextChange, const std::string& Default,
                                   std::string& ListText, char ADel, char AQuote) {
  std::vector<std::string> Items = DelimitedTextToList(ListText, ADel, AQuote);
  std::stable_sort(Items.begin(), Items.end(),
                   [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
  std::string Choice;
  const bool Result = Select(APos, Titel, Desc, Hint, {}, ACols, tcNone, Default, Items, Choice, true, nullptr);
  ListText = ListToDelimitedText(Items, ADel, AQuote);
  return Result;
}

// Returns the result itself, since a bool could not tell mrYes from mrOk. Without soEdit SList
// comes back as it was.
TModalResult TSelectFromListDialog::Select(TPoint APos, const std::string& Titel, const std::string& Desc,
                                           const std::string& Hint, bool Prompt, std::vector<std::string>& SList,
                                           std::string& AText) {
  const TSelectOptions Options = Prompt ? TSelectOptions{soPrompt} : TSelectOptions{};
  return Execute(APos, Titel, Desc, Hint, Options, 0, tcNone, {}, SList, AText, true, nullptr);
}

void TSelectFromListDialog::Show(TPoint APos, const std::string& Titel, const std::string& Desc,
                                 const std::string& Hint, int ACols, std::vector<std::string> SList) {
  std::string Choice;
  Execute(APos, Titel, Desc, Hint, {}, ACols, tcNone, {}, SList, Choice, false, nullptr);
}

// The handlers stop on false, so they must ask before they touch the list.
bool TSelectFromListDialog::Confirmed(const QWidget* Button, const std::string& Question) const {
  if (FNoConfirm) return true;
  return ConfirmDialogAt(ToTPoint(CornerPos(Button, TCorner::BottomLeft, kQuestionOffset)), Question, mbYes,
                         dmActiveForm);
}

bool TSelectFromListDialog::AskEntry(TPoint APos, const std::string& Title, std::string& Text) const {
  return InputStringSuffixAtUi(APos, Title, FromQ(ui->lbDesc->text()), {}, Text);
}

bool TSelectFromListDialog::Accepted(const std::string& Text) const {
  if (!FCheckEntry || FCheckEntry(Text)) return true;
  ErrorDialogAt(ToTPoint(CursorPos()), SafeFormat(_("Invalid entry: \"%s\""), {Text}), dmActiveForm);
  return false;
}

void TSelectFromListDialog::AddEntry() {
  std::string Text;
  if (!AskEntry(ToTPoint(CornerPos(ui->btnInsert, TCorner::BottomLeft, kQuestionOffset)), _("Add item"), Text))
    return;
  if (!Accepted(Text)) return;
  ui->lbxStringList->addItem(ToQ(Text));
  ui->lbxStringList->setCurrentRow(ui->lbxStringList->count() - 1);
}

// Removes the rows from a copy of the entries and rebuilds the list from it. The :: is needed
// because this method hides the global function of the same name, which returns the row to make
// current afterwards. With nothing to remove no question opens.
void TSelectFromListDialog::RemoveEntries() {
  QListWidget* List = ui->lbxStringList;
  std::vector<int> Rows;
  if (List->selectionMode() == QAbstractItemView::ExtendedSelection) {
    for (int i = 0; i < List->count(); ++i)
      if (List->item(i)->isSelected()) Rows.push_back(i);
    if (Rows.empty() || !Confirmed(ui->btnDelete, _("Remove all selected items?"))) return;
  } else {
    const int Current = List->currentRow();
    if (Current < 0) return;
    const std::string Entry = FromQ(List->item(Current)->text());
    if (!Confirmed(ui->btnDelete, SafeFormat(_("Remove item: \"%s\"?"), {Entry}))) return;
    Rows.push_back(Current);
  }
  std::vector<std::string> Items = Entries();
  const int Current = ::RemoveEntries(Items, Rows, List->currentRow());
  SetEntries(Items, Current);
}

// Changes the item in place, so its row stays. A cancelled input or a refused text leaves the old
// entry.
void TSelectFromListDialog::ChangeEntry() {
  QListWidget* List = ui->lbxStringList;
  const int Current = List->currentRow();
  if (Current < 0) return;
  std::string Text = FromQ(List->item(Current)->text());
  if (!AskEntry(ToTPoint(CornerPos(ui->btnEdit, TCorner::BottomLeft, kQuestionOffset)), _("Edit item"), Text))
    return;
  if (!Accepted(Text)) return;
  List->item(Current)->setText(ToQ(Text));
}

// No row is current afterwards, so OK straight after a reset gives an empty choice.
void TSelectFromListDialog::ResetToDefault() {
  if (!Confirmed(ui->btnDefault, std::string(_("Reset to default values")) + "?")) return;
  SetEntries(CommaTextToList(DefDelimitedText), -1);
}

void TSelectFromListDialog::RemoveAll() {
  if (!Confirmed(ui->btnDelAll, std::string(_("Clear whole list")) + "?")) return;
  ui->lbxStringList->clear();
}

// Without soEdit a double click is the same as OK; with it the entry opens for a change and the
// dialog stays open.
void TSelectFromListDialog::ListDoubleClicked() {
  if (!FEdit) {
    done(mrOk);
    return;
  }
  QListWidget* List = ui->lbxStringList;
  const int Current = List->currentRow();
  if (Current < 0) return;
  std::string Text = FromQ(List->item(Current)->text());
  if (!AskEntry(ToTPoint(CursorPos(QPoint(-20, 20))), _("Edit item"), Text)) return;
  List->item(Current)->setText(ToQ(Text));
}

// Swaps the current entry with its neighbour; at either end nothing happens. Current needs its own
// test: without a current row (-1) a move down gives Other 0, which would pass as a valid row.
void TSelectFromListDialog::MoveCurrent(bool Up) {
  QListWidget* List = ui->lbxStringList;
  const int Current = List->currentRow();
  const int Other = Up ? Current - 1 : Current + 1;
  if (Current < 0 || Other < 0 || Other >= List->count()) return;
  // takeItem hands the item over without deleting it, and insertItem gives it back to the list.
  // Taking it out also changes the current row, hence setCurrentRow below.
  QListWidgetItem* Item = List->takeItem(Current);
  List->insertItem(Other, Item);
  List->setCurrentRow(Other);
}

bool SelectFromList(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const std::string& Default,
                    std::vector<std::string>& SList, std::string& AText) {
  TSelectFromListDialog Dialog;
  return Dialog.Select(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, true, nullptr);
}
