// The screenshot tool's check fails the faults a reviewer would see: a
// window larger than a small screen, a column title cut to "Ty", a name
// cut to "Docum...".
#include "tools/screenshots/LayoutCheck.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

// A window with a tree of one row (Name, "Type") under the titles "Name"
// and "Type"; Shape changes it before it is shown.
struct TWindow {
  QWidget Window;
  QStandardItemModel Model;
  QTreeView* Tree;
  explicit TWindow(const QString& Name) {
    Model.setHorizontalHeaderLabels({"Name", "Type"});
    Model.appendRow({new QStandardItem(Name), new QStandardItem("Type")});
    auto* Layout = new QVBoxLayout(&Window);
    auto* Title = new QLabel("Files", &Window);
    Tree = new QTreeView(&Window);
    Tree->setObjectName("Files");
    Tree->setAccessibleName("Files");
    Tree->setModel(&Model);
    Layout->addWidget(Title);
    Layout->addWidget(Tree);
  }
};

QString Faults(QWidget* Window) { return CheckLayout(Window).join('\n'); }

TEST(LayoutCheck, FailsWindowsLargerThanTheScreenAndCutTexts) {
  struct TCase {
    const char* What;
    QSize Size;
    std::function<void(TWindow&)> Shape;
    const char* Fault;  // nullptr: the window passes
  } const Cases[] = {
      {"a window that fits", {600, 400}, {}, nullptr},
      {"the largest window that fits", {1024, 768}, {}, nullptr},
      {"a window too wide", {1100, 400}, {}, "larger than a screen of 1024x768"},
      {"a window too high", {600, 800}, {}, "larger than a screen of 1024x768"},
      {"a column title cut short", {600, 400},
       [](TWindow& W) {
         W.Tree->header()->setStretchLastSection(false);
         W.Tree->setColumnWidth(1, 16);
       },
       "cuts the column header \"Type\""},
      {"a name cut short", {600, 400},
       [](TWindow& W) {
         W.Model.item(0, 0)->setText("Documents of the year 2024");
         W.Tree->setColumnWidth(0, 40);
       },
       "cuts \"Documents of the year 2024\" short"},
      {"a list of choices read by its value alone", {600, 400},
       [](TWindow& W) {
         auto* Unit = new QComboBox(&W.Window);
         Unit->addItem("weeks");
         W.Window.layout()->addWidget(Unit);
       },
       "is a list of choices without a label"},
      {"a list of choices with its label", {600, 400},
       [](TWindow& W) {
         auto* Unit = new QComboBox(&W.Window);
         Unit->addItem("weeks");
         auto* Label = new QLabel("Unit:", &W.Window);
         Label->setBuddy(Unit);
         W.Window.layout()->addWidget(Label);
         W.Window.layout()->addWidget(Unit);
       },
       nullptr},
      {"a name the tree scrolls to", {600, 400},
       [](TWindow& W) {
         W.Model.item(0, 0)->setText("Documents of the year 2024");
         W.Tree->header()->setStretchLastSection(false);
         W.Tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
         W.Tree->resize(120, 100);
       },
       nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TWindow W("Documents");
    if (C.Shape) C.Shape(W);
    W.Window.resize(C.Size);
    W.Window.show();
    const QString Found = Faults(&W.Window);
    if (C.Fault)
      EXPECT_TRUE(Found.contains(C.Fault)) << Found.toStdString();
    else
      EXPECT_TRUE(Found.isEmpty()) << Found.toStdString();
  }
}

// Menus laid side by side for a picture open one at a time on a screen.
TEST(LayoutCheck, MenusSideBySideMayBeWiderThanTheScreen) {
  QWidget Sheet;
  auto* Row = new QHBoxLayout(&Sheet);
  for (int I = 0; I < 6; ++I) {
    auto* Menu = new QMenu(&Sheet);
    Menu->setWindowFlags(Qt::Widget);
    Menu->addAction("An entry of a menu with a long text");
    Row->addWidget(Menu);
  }
  Sheet.resize(1800, 200);
  Sheet.show();
  EXPECT_FALSE(Faults(&Sheet).contains("larger than a screen")) << Faults(&Sheet).toStdString();
}

}  // namespace
