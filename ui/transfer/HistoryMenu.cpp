/*
 * Extends the context menu of an editable combo box with an entry that opens the list editor. The
 * general overload reads and stores the entries through two callbacks, and the THistoryCombo
 * overload supplies these for the box's own items.
 */
#include "ui/transfer/HistoryMenu.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "core/Prompts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/UiTexts.h"

void AddHistoryMenu(QComboBox* Box, const std::string& Title, THistoryItemsGet Items, THistoryItemsSet Apply) {
  QLineEdit* Line = Box->lineEdit();
  // A box that is not editable has no line edit and gets no menu.
  if (!Line) return;
  Line->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Line, &QWidget::customContextMenuRequested, Box, [Box, Line, Title, Items, Apply](QPoint At) {
    // The caller owns the menu that Qt creates here.
    std::unique_ptr<QMenu> Menu(Line->createStandardContextMenu());
    Menu->setObjectName(QStringLiteral("mnHistory"));
    Menu->addSeparator();
    QAction* Edit = Menu->addAction(ZvTr("Edit list ..."));
    Edit->setObjectName(QStringLiteral("miEditList"));
    // The standard actions have already done their work when exec returns; a dismissed menu
    // returns null.
    if (Menu->exec(Line->mapToGlobal(At)) != Edit) return;
    std::vector<std::string> List = Items();
    if (EditHistoryList(ToTPoint(CornerPos(Box, TCorner::BottomLeft)), Title, std::string(), List)) Apply(List);
  });
}

void AddHistoryMenu(THistoryCombo* Box, const std::string& Title) {
  AddHistoryMenu(
      Box, Title,
      [Box] {
        std::vector<std::string> List;
        for (int i = 0; i < Box->count(); ++i) List.push_back(FromQ(Box->itemText(i)));
        return List;
      },
      [Box](const std::vector<std::string>& List) {
        // Saved because replacing the items can change the text being edited.
        const QString Text = Box->currentText();
        Box->AssignList(List);
        Box->setCurrentText(Text);
      });
}
