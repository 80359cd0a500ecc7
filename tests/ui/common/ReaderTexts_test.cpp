// A screen reader reads a control's name and description in one line, with
// no blanks around them, however the program shows or sets them.
#include "ui/common/ReaderTexts.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/common/Accessibility.h"

namespace {

QString Read(QWidget* Control, QAccessible::Text Kind) {
  QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Control);
  return Face != nullptr ? Face->text(Kind) : QString();
}

TEST(ReaderTexts, OneLineJoinsLinesAndDropsBlanksAroundThem) {
  const struct {
    const char* Text;
    const char* Line;
  } Cases[] = {
      {"Mode: all files\nAge: any", "Mode: all files Age: any"},
      {"Replace \"mybak.zip\"?\r\n\r\nIt was written today.", "Replace \"mybak.zip\"? It was written today."},
      {" None", "None"},
      {"File ", "File"},
      {"  \n  ", ""},
      {"One line", "One line"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(OneLineText(QString::fromUtf8(Case.Text)), QString::fromUtf8(Case.Line)) << Case.Text;
}

// A label, a button and a window as a window shows them: what the program
// gave in several lines (or with blanks) reaches a reader in one; texts
// that need nothing are left as Qt reads them.
TEST(ReaderTexts, AWindowShowsItsNamesAndDescriptionsInOneLine) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Question = new QLabel(QStringLiteral("Replace \"mybak.zip\"?\nIt was written today."), &Window);
  auto* Rich = new QLabel(QStringLiteral("<b>Zembra</b><br>Version 6"), &Window);
  auto* Plain = new QLabel(QStringLiteral("&Destination:"), &Window);
  Plain->setBuddy(Question);
  auto* Padded = new QPushButton(QStringLiteral("Start"), &Window);
  Padded->setAccessibleName(QStringLiteral(" None"));
  Padded->setToolTip(QStringLiteral("Starts the task\nnow"));
  auto* Described = new QPushButton(QStringLiteral("Keep"), &Window);
  Described->setAccessibleDescription(QStringLiteral("Mode: all files\nAge: any"));
  Described->setToolTip(QStringLiteral("A tip of its own"));
  for (QWidget* W : {static_cast<QWidget*>(Question), static_cast<QWidget*>(Rich), static_cast<QWidget*>(Plain),
                     static_cast<QWidget*>(Padded), static_cast<QWidget*>(Described)})
    Layout->addWidget(W);
  Window.setAccessibleDescription(QStringLiteral("Replace?\nYes or no"));
  Window.show();

  EXPECT_EQ(Read(Question, QAccessible::Name), "Replace \"mybak.zip\"? It was written today.");
  EXPECT_EQ(Question->text(), "Replace \"mybak.zip\"?\nIt was written today.");  // the screen keeps its lines
  EXPECT_EQ(Read(Rich, QAccessible::Name), "Zembra Version 6");
  EXPECT_EQ(Read(Plain, QAccessible::Name), "Destination:");
  EXPECT_TRUE(Plain->accessibleName().isEmpty());
  EXPECT_EQ(Read(Padded, QAccessible::Name), "None");
  EXPECT_EQ(Read(Padded, QAccessible::Description), "Starts the task now");
  EXPECT_EQ(Padded->toolTip(), "Starts the task\nnow");
  EXPECT_EQ(Read(Described, QAccessible::Description), "Mode: all files Age: any");
  EXPECT_EQ(Read(&Window, QAccessible::Description), "Replace? Yes or no");
}

// Texts set while the window shows: a label's new text, seen as it paints
// it, and a new tooltip. (Names and descriptions the program sets anew are
// fitted as Qt tells a listening reader of them.)
TEST(ReaderTexts, TextsSetWhileTheWindowShowsFollow) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Status = new QLabel(QStringLiteral("Ready"), &Window);
  auto* Button = new QPushButton(QStringLiteral("Restore"), &Window);
  Layout->addWidget(Status);
  Layout->addWidget(Button);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  const auto NameBecomes = [&](const char* Name) {
    return QTest::qWaitFor([&] { return Read(Status, QAccessible::Name) == QString::fromUtf8(Name); }, 2000);
  };

  Status->setText(QStringLiteral("Mode: all files\nAge: any"));
  EXPECT_TRUE(NameBecomes("Mode: all files Age: any")) << Read(Status, QAccessible::Name).toStdString();
  Status->setText(QStringLiteral("Mode: changed files\nAge: one week"));
  EXPECT_TRUE(NameBecomes("Mode: changed files Age: one week")) << Read(Status, QAccessible::Name).toStdString();
  // A text of one line is read as it is again: the name given here goes.
  Status->setText(QStringLiteral("Done"));
  EXPECT_TRUE(NameBecomes("Done"));
  EXPECT_TRUE(Status->accessibleName().isEmpty());

  Button->setToolTip(QStringLiteral("First line\nsecond line"));
  EXPECT_EQ(Read(Button, QAccessible::Description), "First line second line");
  // A tip of one line needs no description of its own.
  Button->setToolTip(QStringLiteral("Restores now"));
  EXPECT_EQ(Read(Button, QAccessible::Description), "Restores now");
  EXPECT_TRUE(Button->accessibleDescription().isEmpty());
}

}  // namespace
