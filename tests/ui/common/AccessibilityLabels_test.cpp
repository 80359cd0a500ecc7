// A list of fixed choices is read by its value alone on this platform: the
// screen reader learns what it chooses from its label relation, which a
// list beside a check box gets from an unseen label with its name.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/common/Accessibility.h"

namespace {

QStringList LabelsOf(QWidget* W) {
  QStringList Names;
  QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(W);
  if (Access == nullptr) return Names;
  for (const auto& [Label, Relation] : Access->relations(QAccessible::Label))
    if (Label != nullptr) Names << Label->text(QAccessible::Name);
  return Names;
}

QComboBox* List(QWidget* Parent, const char* Name) {
  auto* Combo = new QComboBox(Parent);
  Combo->addItems({QStringLiteral("seconds"), QStringLiteral("minutes")});
  if (Name != nullptr) Combo->setAccessibleName(QString::fromLatin1(Name));
  return Combo;
}

TEST(FixedLists, ReadWhatTheyChooseThroughALabel) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Rows = new QVBoxLayout(&Window);
  // Beside a check box that says it: an unseen label with its name.
  auto* Delay = new QWidget(&Window);
  auto* DelayRow = new QHBoxLayout(Delay);
  DelayRow->addWidget(new QCheckBox(QStringLiteral("Delay task for:"), Delay));
  QComboBox* Unit = List(Delay, "Unit of the delay");
  DelayRow->addWidget(Unit);
  Rows->addWidget(Delay);
  // With a label of its own, or in a titled group: nothing added.
  auto* Shown = new QLabel(QStringLiteral("Level:"), &Window);
  QComboBox* Level = List(&Window, "Level");
  Shown->setBuddy(Level);
  Rows->addWidget(Shown);
  Rows->addWidget(Level);
  auto* Group = new QGroupBox(QStringLiteral("Delete log files older than"), &Window);
  auto* GroupRow = new QHBoxLayout(Group);
  QComboBox* Age = List(Group, "Time unit");
  GroupRow->addWidget(Age);
  Rows->addWidget(Group);
  // Without a name there is nothing to say.
  QComboBox* Bare = List(&Window, nullptr);
  Rows->addWidget(Bare);

  Window.show();
  QApplication::processEvents();
  EXPECT_EQ(LabelsOf(Unit), QStringList{QStringLiteral("Unit of the delay")});
  EXPECT_EQ(LabelsOf(Level), QStringList{QStringLiteral("Level:")});
  EXPECT_EQ(LabelsOf(Age), QStringList{QStringLiteral("Delete log files older than")});
  EXPECT_TRUE(LabelsOf(Bare).isEmpty());
  // The unseen label takes no room and no key.
  for (QLabel* Label : Delay->findChildren<QLabel*>()) EXPECT_FALSE(Label->isVisible());

  // A new name after a language change is what the label says then.
  Unit->setAccessibleName(QStringLiteral("Einheit"));
  QEvent Change(QEvent::LanguageChange);
  QApplication::sendEvent(&Window, &Change);
  QApplication::processEvents();
  EXPECT_EQ(LabelsOf(Unit), QStringList{QStringLiteral("Einheit")});
  EXPECT_EQ(Delay->findChildren<QLabel*>().size(), 1);
}

}  // namespace
