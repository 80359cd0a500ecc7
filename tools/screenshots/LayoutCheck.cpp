/*
 * Inspects a laid-out window and gathers one text line per layout or accessibility fault.
 * CheckLayout first judges the window's size, then the headers and cells of its item views, and
 * then a list of independent controls that it collects once and uses for the single checks and the
 * pairwise overlap test. The helpers append to the same string list, so faults come out in the
 * order of the checks. Nothing in the window is changed.
 */
#include "tools/screenshots/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace {

// The casts also accept derived classes, so a tree or a text editor counts through
// QAbstractScrollArea and a check box through QAbstractButton.
bool IsControlType(const QWidget* W) {
  return qobject_cast<const QLabel*>(W) || qobject_cast<const QAbstractButton*>(W) ||
         qobject_cast<const QLineEdit*>(W) || qobject_cast<const QComboBox*>(W) ||
         qobject_cast<const QAbstractSpinBox*>(W) || qobject_cast<const QAbstractScrollArea*>(W) ||
         qobject_cast<const QProgressBar*>(W) || qobject_cast<const QGroupBox*>(W) ||
         qobject_cast<const QMenu*>(W);
}

// A control of its own, not a part of another control (the edit of a
// combo box, the scroll bars of a list). Group boxes hold controls.
bool IsControl(const QWidget* W, const QWidget* Window) {
  // The line edit inside an editable combo box passes the type test, but its parent is a combo
  // box, so it is dropped. The walk ends before Window, whose own type therefore does not matter.
  if (!IsControlType(W)) return false;
  for (const QWidget* P = W->parentWidget(); P && P != Window; P = P->parentWidget())
    if (IsControlType(P) && !qobject_cast<const QGroupBox*>(P)) return false;
  return true;
}

QString NameOf(const QWidget* W) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(W->metaObject()->className()), W->objectName());
}

bool HasMnemonic(const QString& Text) {
  // A single ampersand before another character counts, a doubled one is a literal ampersand:
  // "&Name" matches, "Fish && chips" does not, as neither of its two ampersands has other
  // characters on both sides.
  static const QRegularExpression Mnemonic(QStringLiteral("(^|[^&])&[^&]"));
  return Mnemonic.match(Text).hasMatch();
}

// The smallest screen the windows are made for; a window larger than it
// opens partly off the screen.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Column headers narrower than their titles ("Ty" for "Type").
void CheckHeaders(const QAbstractItemView* View, QStringList& Faults) {
  auto* Tree = qobject_cast<const QTreeView*>(View);
  auto* Table = qobject_cast<const QTableView*>(View);
  // Views that are neither tree nor table, such as a plain list, end up with a null header and are
  // left at the next line.
  const QHeaderView* Header = Tree ? Tree->header() : Table ? Table->horizontalHeader() : nullptr;
  if (!Header || Header->isHidden() || !View->model()) return;
  for (int Section = 0; Section < Header->count(); ++Section) {
    if (Header->isSectionHidden(Section)) continue;
    const int Need = Header->sectionSizeHint(Section);
    if (Header->sectionSize(Section) < Need) {
      const QString Title = View->model()->headerData(Section, Qt::Horizontal).toString();
      Faults << NameOf(View) + QStringLiteral(" cuts the column header \"%1\" to %2 of %3 pixels")
                                   .arg(Title).arg(Header->sectionSize(Section)).arg(Need);
    }
  }
}

// Names cut short ("Docum...") in the rows shown: a column that cannot be
// widened or scrolled to show the whole name.
void CheckNames(QAbstractItemView* View, QStringList& Faults) {
  const QAbstractItemModel* Model = View->model();
  if (!Model) return;
  const QRect Shown = View->viewport()->rect();
  auto* Tree = qobject_cast<QTreeView*>(View);
  // With an empty model this index is invalid and the loop below does not run.
  QModelIndex Row = Model->index(0, 0, View->rootIndex());
  // The limit of 200 rows bounds the work on long models.
  for (int Count = 0; Row.isValid() && Count < 200; ++Count) {
    for (int Column = 0; Column < Model->columnCount(Row.parent()); ++Column) {
      const QModelIndex Cell = Row.siblingAtColumn(Column);
      const QString Text = Cell.data().toString();
      const QRect Rect = View->visualRect(Cell);
      // Cells scrolled out of the viewport are passed over, since only what the picture shows is
      // judged.
      if (Text.isEmpty() || !Rect.intersects(Shown)) continue;
      if (View->itemDelegateForIndex(Cell) && Rect.width() < View->sizeHintForIndex(Cell).width())
        Faults << NameOf(View) + QStringLiteral(" cuts \"%1\" short").arg(Text);
    }
    // Outside a tree the rows are flat siblings; the sibling after the last row is invalid and
    // ends the loop. In a tree, indexBelow also steps into expanded branches.
    if (!Tree) {
      Row = Row.sibling(Row.row() + 1, 0);
      continue;
    }
    Row = Tree->indexBelow(Row);
  }
}

}  // namespace

QStringList CheckLayout(QWidget* Window) {
  QStringList Faults;
  // Menus laid side by side for the picture open one by one on a screen.
  bool OnlyMenus = true;
  // One visible direct child that is not a menu is enough to make the size limit apply.
  for (QWidget* W : Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (W->isVisibleTo(Window) && !qobject_cast<QMenu*>(W)) OnlyMenus = false;
  if (!OnlyMenus && (Window->width() > kScreenWidth || Window->height() > kScreenHeight))
    Faults << QStringLiteral("the window is %1x%2, larger than a screen of %3x%4")
                  .arg(Window->width()).arg(Window->height()).arg(kScreenWidth).arg(kScreenHeight);
  for (QAbstractItemView* View : Window->findChildren<QAbstractItemView*>()) {
    // QHeaderView is itself an item view, so findChildren returns the headers too; they are
    // checked through the view they belong to.
    if (!View->isVisibleTo(Window) || qobject_cast<QHeaderView*>(View)) continue;
    CheckHeaders(View, Faults);
    CheckNames(View, Faults);
  }
  std::vector<QWidget*> Controls;
  for (QWidget* W : Window->findChildren<QWidget*>())
    if (W->isVisibleTo(Window) && IsControl(W, Window)) Controls.push_back(W);
  if (Controls.empty()) Faults << QStringLiteral("the window shows no control");

  for (QWidget* W : Controls) {
    // A widget's own position is relative to its parent, so it is mapped into window coordinates
    // before the comparison.
    const QRect Rect(W->mapTo(Window, QPoint(0, 0)), W->size());
    if (!Window->rect().contains(Rect))
      Faults << NameOf(W) + QStringLiteral(" reaches out of the window");

    const QSize Need = W->minimumSizeHint();
    auto* Label = qobject_cast<QLabel*>(W);
    // The height of a wrapped label depends on the width it was given, so it is measured for that
    // width instead of against the minimum size hint.
    if (Label && Label->wordWrap()) {
      if (Label->heightForWidth(W->width()) > W->height())
        Faults << NameOf(W) + QStringLiteral(" is too low for its text");
    } else if (Need.isValid() && (W->width() < Need.width() || W->height() < Need.height())) {
      Faults << NameOf(W) + QStringLiteral(" is %1x%2 but needs %3x%4")
                                .arg(W->width()).arg(W->height()).arg(Need.width()).arg(Need.height());
    }

    if (W->focusPolicy() & Qt::TabFocus) {
      // Only controls reachable with the Tab key are asked for a name; a name of blanks counts as
      // none.
      QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(W);
      if (!Access || Access->text(QAccessible::Name).trimmed().isEmpty())
        Faults << NameOf(W) + QStringLiteral(" takes the focus but has no accessible name");
    }
    if (Label && HasMnemonic(Label->text()) && !Label->buddy())
      Faults << NameOf(W) + QStringLiteral(" has a mnemonic but no field to go to");
  }

  // A list of fixed choices is read by its value alone ("weeks"): what it
  // chooses comes from a label beside it that names it as its field, or
  // from the title of the group it sits in.
  for (auto* Combo : Window->findChildren<QComboBox*>()) {
    if (!Combo->isVisibleTo(Window) || Combo->isEditable() || !(Combo->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* Parent = Combo->parentWidget();
    auto* Group = qobject_cast<QGroupBox*>(Parent);
    // The title counts only when the group box is the direct parent of the combo box; likewise,
    // only labels with that same parent are searched for a buddy.
    bool Labelled = Group != nullptr && !Group->title().isEmpty();
    for (const QLabel* Label : Parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (Label->buddy() == Combo) Labelled = true;
    if (!Labelled) Faults << NameOf(Combo) + QStringLiteral(" is a list of choices without a label");
  }

  for (size_t I = 0; I < Controls.size(); ++I) {
    for (size_t J = I + 1; J < Controls.size(); ++J) {
      QWidget* A = Controls[I];
      QWidget* B = Controls[J];
      // A group box surrounds the controls it holds, so their overlap is intended.
      if (A->isAncestorOf(B) || B->isAncestorOf(A)) continue;
      const QRect RA(A->mapTo(Window, QPoint(0, 0)), A->size());
      const QRect RB(B->mapTo(Window, QPoint(0, 0)), B->size());
      // Controls that merely touch pass: one 10 pixels wide at x = 0 covers 0 to 9 and does not
      // intersect a neighbour at x = 10.
      if (RA.intersects(RB)) Faults << NameOf(A) + QStringLiteral(" overlaps ") + NameOf(B);
    }
  }
  return Faults;
}
