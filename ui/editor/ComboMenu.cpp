/*
 * Builds the context menu of a combo box afresh at each request, because the clipboard, the
 * selection and the number of items decide which entries are enabled. AttachComboMenu only
 * installs the handler; MakeComboMenu does the work and ties the actions to the combo box. Both
 * list commands rebuild the list with signals blocked and put the current text back, so listeners
 * see no change of text.
 */
#include "ui/editor/ComboMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

QAction* AddItem(QMenu* Menu, const char* Name, const QString& Text, bool Enabled) {
  QAction* Action = Menu->addAction(Text);
  Action->setObjectName(QString::fromLatin1(Name));
  Action->setEnabled(Enabled);
  return Action;
}

}  // namespace

QMenu* MakeComboMenu(QComboBox* Combo, const QString& ListTitle) {
  QLineEdit* Edit = Combo->lineEdit();
  auto* Menu = new QMenu(Combo);
  Menu->setObjectName(QStringLiteral("pmCombo"));
  // A combo box that is not editable has no line edit. The entries that use Edit are then
  // disabled, which keeps their lambdas from running on a null pointer.
  const bool Selected = Edit && Edit->hasSelectedText() && !Edit->isReadOnly();
  const bool Clip = QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
  // Cut, paste and delete change the text, so the field reports the change
  // as typing does.
  QObject::connect(AddItem(Menu, "itmPaste", ZvTr("Paste from clipboard"), Clip && Edit), &QAction::triggered,
                   Combo, [Edit] { Edit->paste(); });
  QObject::connect(AddItem(Menu, "itmCut", ZvTr("Cut selected text"), Selected), &QAction::triggered, Combo,
                   [Edit] { Edit->cut(); });
  QObject::connect(AddItem(Menu, "itmCopy", ZvTr("Copy selected text"), Edit && Edit->hasSelectedText()),
                   &QAction::triggered, Combo, [Edit] { Edit->copy(); });
  QObject::connect(AddItem(Menu, "itmDelete", ZvTr("Delete selected text"), Selected), &QAction::triggered, Combo,
                   [Edit] { Edit->del(); });
  Menu->addSeparator();
  QObject::connect(AddItem(Menu, "itmClearList", ZvTr("Clear whole list"), Combo->count() > 1), &QAction::triggered,
                   Combo, [Combo] {
                     if (!ConfirmDialogAt(ToTPoint(CornerPos(Combo, TCorner::BottomLeft)),
                                          _("Remove all items from list?"), mbNo, dmActiveForm))
                       return;
                     // Combo->clear() also empties the field, so the text is taken first. It comes
                     // back as the only item, and the blocker hides the empty state in between.
                     const QString Text = Combo->currentText();
                     const QSignalBlocker Quiet(Combo);
                     Combo->clear();
                     Combo->addItem(Text);
                     Combo->setCurrentIndex(0);
                     if (Combo->lineEdit()) Combo->lineEdit()->selectAll();
                   });
  QObject::connect(AddItem(Menu, "itmEditList", ZvTr("Edit list ..."), true), &QAction::triggered, Combo,
                   [Combo, ListTitle] {
                     // The dialog works on a copy, so cancelling leaves the combo box as it was.
                     std::vector<std::string> Items;
                     for (int i = 0; i < Combo->count(); ++i) Items.push_back(FromQ(Combo->itemText(i)));
                     if (!EditHistoryList(ToTPoint(CornerPos(Combo, TCorner::BottomLeft)), FromQ(ListTitle),
                                          std::string(), Items))
                       return;
                     const QString Text = Combo->currentText();
                     const QSignalBlocker Quiet(Combo);
                     Combo->clear();
                     for (const std::string& Item : Items) Combo->addItem(ToQ(Item));
                     Combo->setEditText(Text);
                   });
  return Menu;
}

void AttachComboMenu(QComboBox* Combo, const QString& ListTitle) {
  QLineEdit* Edit = Combo->lineEdit();
  // In an editable combo box the right click lands on the line edit, which would show its own
  // standard menu. The policy therefore has to be set there.
  QWidget* Target = Edit ? static_cast<QWidget*>(Edit) : Combo;
  Target->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Target, &QWidget::customContextMenuRequested, Combo, [Combo, Target, ListTitle](const QPoint& At) {
    QMenu* Menu = MakeComboMenu(Combo, ListTitle);
    // Without this, each right click would leave one more menu behind as a child of Combo.
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->popup(Target->mapToGlobal(At));
  });
}
