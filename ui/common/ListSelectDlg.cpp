/*
 * Shows a list of entries in a popup window and reports the number of the chosen one through
 * OnSelect. Each item carries its number as data, so the number stays with its text when sorting
 * moves the rows. The list is filled first; ShowList then has Prepare size the window before it is
 * placed and shown.
 */
#include "ui/common/ListSelectDlg.h"

#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kNumberRole = Qt::UserRole;
// Row height in design pixels. AddItem and Prepare both scale it, and they must agree for the
// window to fit its rows.
constexpr int kItemHeight = 17;

}  // namespace

TListSelectDialog::TListSelectDialog(QWidget* Parent) : QWidget(Parent, Qt::Popup) {
  setObjectName(QStringLiteral("TListSelectDialog"));
  lbSelect = new QListWidget(this);
  lbSelect->setObjectName(QStringLiteral("lbSelect"));
  lbSelect->setAccessibleName(ZvTr("Select"));
  lbSelect->setUniformItemSizes(true);
  lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list's size is set by its entries, not by the scroll area's default.
  lbSelect->setMinimumSize(1, 1);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(lbSelect);
  // The chosen entry on sky blue, in black, as in the system's own lists.
  QPalette Colors = lbSelect->palette();
  Colors.setColor(QPalette::Highlight, QColor(166, 202, 240));
  Colors.setColor(QPalette::HighlightedText, Qt::black);
  lbSelect->setPalette(Colors);
  connect(lbSelect, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
    // The number is read and the window hidden before the call, so OnSelect may refill the list:
    // Item is not used after it.
    const int Number = Item->data(kNumberRole).toInt();
    hide();
    if (OnSelect) OnSelect(Number);
  });
  // An entry activated with the keyboard takes the same path as a click.
  connect(lbSelect, &QListWidget::itemActivated, lbSelect, &QListWidget::itemClicked);
}

void TListSelectDialog::Clear() { lbSelect->clear(); }

void TListSelectDialog::AddItem(const std::string& AItem, int AIndex) {
  auto* Item = new QListWidgetItem(ToQ(AItem));
  Item->setData(kNumberRole, AIndex);
  Item->setSizeHint(QSize(0, ScaleByMonitor(kItemHeight, this)));
  lbSelect->addItem(Item);
}

// Count() is taken before the entry is in, so the first one gets 0.
void TListSelectDialog::Add(const std::string& AItem) { AddItem(AItem, Count()); }

void TListSelectDialog::Assign(const TItems& Items, int AIndex) {
  Clear();
  for (const auto& [Text, Number] : Items) AddItem(Text, Number);
  // AIndex is a row, not an entry's number; one outside the list is ignored.
  if (AIndex >= 0 && AIndex < Count()) lbSelect->setCurrentRow(AIndex);
}

void TListSelectDialog::AddList(const std::vector<std::string>& AItems, const std::string& Prefix) {
  for (const std::string& Text : AItems) Add(Prefix + Text);
}

std::string TListSelectDialog::GetItem(int Index) const {
  const QListWidgetItem* Item = lbSelect->item(Index);
  return Item ? FromQ(Item->text()) : std::string();
}

int TListSelectDialog::Count() const { return lbSelect->count(); }

void TListSelectDialog::SetBakColor(const QColor& Color) {
  QPalette Colors = lbSelect->palette();
  if (Colors.color(QPalette::Base) == Color) return;
  Colors.setColor(QPalette::Base, Color);
  lbSelect->setPalette(Colors);
}

void TListSelectDialog::SetSorted(bool Value) {
  if (Value == FSorted) return;
  FSorted = Value;
  lbSelect->setSortingEnabled(Value);
  // Orders the entries already there. Switching sorting off later leaves them in the order
  // reached.
  if (Value) lbSelect->sortItems();
}

void TListSelectDialog::ShowList(TPoint APos, int AHeight) {
  if (Count() == 0) return;
  Prepare(AHeight);
  SetFormPosition(this, APos);
  show();
  FitFormToWorkArea(this);
  lbSelect->setFocus();
  if (lbSelect->currentItem()) lbSelect->scrollToItem(lbSelect->currentItem());
}

void TListSelectDialog::Prepare(int AHeight) {
  QStringList Texts;
  for (int i = 0; i < Count(); ++i) Texts << lbSelect->item(i)->text();
  const int Widest = MaxItemWidthInFont(Texts, lbSelect->font());
  const int MinWidth = ScaleByMonitor(FWidth, this);
  // At scale 1 with FWidth 100, a widest text of 80 needs 91 and gets 100; one of 95 needs 106,
  // which is over the minimum, and gets 117.
  int Width = Widest + ScaleByMonitor(11, this) < MinWidth ? MinWidth : Widest + ScaleByMonitor(22, this);
  const int All = ScaleByMonitor(kItemHeight, this) * Count();
  const int Limit = ScaleByMonitor(AHeight, this);
  // Ten entries need 170 at scale 1. An AHeight of 100 gives 100 and a scroll bar; 0 or 200 gives
  // 176, the rows and 6 to spare, without one.
  const int Height = AHeight != 0 && Limit < All ? Limit : All + ScaleByMonitor(6, this);
  const bool Scrolls = Height < All;
  lbSelect->setVerticalScrollBarPolicy(Scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // A scroll bar takes its room from the list, not from the texts.
  if (Scrolls) Width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  resize(Width, Height);
}
