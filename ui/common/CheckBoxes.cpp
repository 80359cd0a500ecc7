/*
 * A combo box whose list items carry check boxes, and a checkable group box that reports clicks.
 * The ticks live in the item model; the joined texts, the count and the tool tip are derived from
 * them by Recalc, which works only while FCalcText is set. Code that changes ticks must therefore
 * set that flag before the derived values are used. User input reaches the ticks through
 * eventFilter, Toggle and SetChecked, and painting fetches the text through DisplayText.
 */
#include "ui/common/CheckBoxes.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "ui/common/UiTexts.h"

namespace {

// Holds the short text of an item, used in the closed box; the item's normal text is the long one.
constexpr int kShortTextRole = Qt::UserRole + 1;

}  // namespace

// ---- TCheckComboBox ----

TCheckComboBox::TCheckComboBox(QWidget* Parent) : QComboBox(Parent) {
  // The plain delegate draws the check boxes the style's menu delegate leaves out.
  view()->setItemDelegate(new QStyledItemDelegate(this));
  // After the combo box's own filters, so these run first.
  view()->installEventFilter(this);
  // Mouse events arrive at the viewport and key presses at the view, so both are watched.
  view()->viewport()->installEventFilter(this);
}

// A bar splits the long text from the short one: "Monday|Mo" lists Monday and shows Mo in the
// closed box. Without a bar the whole text serves as both. Returns the index of the new item.
int TCheckComboBox::AddChecked(const std::string& Text, bool Checked) {
  const QString Whole = ToQ(Text);
  const qsizetype Bar = Whole.indexOf(QLatin1Char('|'));
  auto* Item = new QStandardItem(Bar < 0 ? Whole : Whole.left(Bar));
  Item->setData(Bar < 0 ? Whole : Whole.mid(Bar + 1), kShortTextRole);
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  auto* Items = qobject_cast<QStandardItemModel*>(model());
  Items->appendRow(Item);
  Invalidate();
  return count() - 1;
}

// Changes the model only; the caller has to mark the texts as stale.
void TCheckComboBox::SetState(int Index, bool Checked) {
  setItemData(Index, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TCheckComboBox::SetChecked(int Index, bool Checked) {
  if (Index < 0 || Index >= count()) return;
  SetState(Index, Checked);
  FCalcText = true;
  Recalc();
  update();
  // Sent after Recalc, so a receiver finds text and count up to date. It is sent even if the tick
  // was already as asked; CheckAll and the other setters do not send it.
  emit OnCheckClick();
}

bool TCheckComboBox::IsChecked(int Index) const {
  if (Index < 0 || Index >= count()) return false;
  return itemData(Index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool Checked) {
  for (int i = 0; i < count(); ++i) SetState(i, Checked);
  FCalcText = true;
  Recalc();
  update();
}

int TCheckComboBox::CheckedCount() {
  // The forced Recalc may tick the default item, so with a valid default and a closed list the
  // count is at least 1.
  FCalcText = true;
  Recalc();
  return FCheckedCount;
}

TCheckComboBox::TIndexSet TCheckComboBox::SelectedIndexes() const {
  TIndexSet Set;
  for (int i = 0; i < count() && i < 256; ++i) Set[i] = IsChecked(i);
  return Set;
}

void TCheckComboBox::SetSelectedIndexes(const TIndexSet& Indexes) {
  if (Indexes == SelectedIndexes()) return;
  for (int i = 0; i < count() && i < 256; ++i) SetState(i, Indexes[i]);
  FCalcText = true;
}

// Bit i stands for item i: items 0 and 2 ticked give 5. Items from 32 on have no bit.
uint32_t TCheckComboBox::Selected() {
  uint32_t Bits = 0;
  for (int i = 0; i < count() && i < 32; ++i)
    if (IsChecked(i)) Bits |= 1u << i;
  Invalidate();
  return Bits;
}

void TCheckComboBox::SetSelected(uint32_t Bits) {
  // 5 ticks items 0 and 2 and clears the others below 32; later items keep their state, and bits
  // beyond the last item are ignored.
  for (int i = 0; i < count() && i < 32; ++i) SetState(i, (Bits >> i) & 1u);
  Invalidate();
}

std::string TCheckComboBox::GetLongString(int Index) const { return FromQ(itemText(Index)); }

QString TCheckComboBox::DisplayText() {
  Recalc();
  return FCaption.isEmpty() ? FShortTexts : FCaption;
}

void TCheckComboBox::SetDefaultIndex(int Index) {
  if (Index == FDefaultIndex) return;
  // The old default loses its tick even if the user set it. Invalidate then ticks the new one if
  // nothing else is ticked; an index outside the list means no default.
  if (FDefaultIndex >= 0 && FDefaultIndex < count()) SetState(FDefaultIndex, false);
  FDefaultIndex = Index;
  Invalidate();
}

void TCheckComboBox::SetCaption(const QString& Caption) {
  if (Caption == FCaption) return;
  FCaption = Caption;
  Invalidate();
}

void TCheckComboBox::SetHintPrefix(const QString& Prefix) {
  if (Prefix == FHintPrefix) return;
  FHintPrefix = Prefix;
  Invalidate();
}

void TCheckComboBox::Invalidate() {
  FCalcText = true;
  Recalc();
  update();
}

// With nothing ticked the default item is ticked, but not while the list
// is open: the user clearing the last item there, or ticking another after
// that, must not see the default come back under the cursor.
void TCheckComboBox::Recalc() {
  if (!FCalcText) return;
  FCalcText = false;
  bool NoneTicked = true;
  for (int i = 0; i < count() && NoneTicked; ++i) NoneTicked = !IsChecked(i);
  if (NoneTicked && !view()->isVisible() && FDefaultIndex >= 0 && FDefaultIndex < count())
    SetState(FDefaultIndex, true);
  QStringList Short, Long;
  for (int i = 0; i < count(); ++i) {
    if (!IsChecked(i)) continue;
    Short << itemData(i, kShortTextRole).toString();
    Long << itemText(i);
  }
  FCheckedCount = static_cast<int>(Short.size());
  FShortTexts = Short.join(QLatin1Char(','));
  // The tool tip lists the long texts, as the closed box has only the short ones or the fixed
  // caption.
  setToolTip(FHintPrefix + Long.join(QLatin1Char(',')));
}

void TCheckComboBox::Toggle(int Index) { SetChecked(Index, !IsChecked(Index)); }

void TCheckComboBox::hidePopup() {
  // The list must be closed first, since Recalc leaves the default item alone while the view is
  // visible.
  QComboBox::hidePopup();
  if (FCheckedCount > 0) return;
  FCalcText = true;
  Recalc();
  update();
}

void TCheckComboBox::paintEvent(QPaintEvent*) {
  QStylePainter Painter(this);
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  // Replaces the current item's text, which the combo box would draw by itself, with the joined
  // texts.
  Option.currentText = DisplayText();
  Option.currentIcon = QIcon();
  Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
  Painter.drawControl(QStyle::CE_ComboBoxLabel, Option);
}

// In the open list a click or Space ticks an item; the list stays open and
// the box never takes an item as its text.
bool TCheckComboBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == view()->viewport()) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() != Qt::LeftButton) return false;
        const QModelIndex At = view()->indexAt(Mouse->position().toPoint());
        if (At.isValid()) {
          // Moves the current row along, so that a following Space acts on the item just clicked.
          view()->setCurrentIndex(At);
          Toggle(At.row());
        }
        return true;
      }
      case QEvent::MouseButtonRelease:
        // The combo box would take the item and close the list on release, so the left button's
        // release is swallowed.
        return static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
      default:
        return false;
    }
  }
  if (Watched == view() && Event->type() == QEvent::KeyPress) {
    auto* Key = static_cast<QKeyEvent*>(Event);
    // Other keys go on to the view, so arrows, Enter and Escape keep their usual effect.
    if (Key->key() != Qt::Key_Space) return false;
    if (view()->currentIndex().isValid()) Toggle(view()->currentIndex().row());
    return true;
  }
  return QComboBox::eventFilter(Watched, Event);
}

// ---- TCheckGroupBox ----

TCheckGroupBox::TCheckGroupBox(QWidget* Parent) : TCheckGroupBox(QString(), Parent) {}

TCheckGroupBox::TCheckGroupBox(const QString& Caption, QWidget* Parent) : QGroupBox(Caption, Parent) {
  setCheckable(true);
  // A group box becomes checked when made checkable, so it is cleared here.
  setChecked(false);
  // clicked comes from the user's action, not from setChecked, so setting the box in code sends no
  // OnCheckClick.
  connect(this, &QGroupBox::clicked, this, [this] { emit OnCheckClick(); });
}
