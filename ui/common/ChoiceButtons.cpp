#include "ui/common/ChoiceButtons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QKeySequence>

#include "ui/common/Accessibility.h"

namespace {

constexpr const char* kChoiceRole = "zvReadAsChoice";

// The letter after a single "&" ("&&" is a plain "&"), as an Alt key.
QString AltKeyOf(const QString& Text) {
  for (qsizetype I = Text.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < Text.size();
       I = Text.indexOf(QLatin1Char('&'), I + 2)) {
    if (Text.at(I + 1) != QLatin1Char('&'))
      return QKeySequence(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(Text.at(I + 1).toUpper().unicode())))
          .toString(QKeySequence::NativeText);
  }
  return {};
}

// The widget's accessible side answers the actions too.
class TChoiceAccessible : public QAccessibleWidget {
public:
  explicit TChoiceAccessible(QAbstractButton* Button) : QAccessibleWidget(Button, QAccessible::RadioButton) {}

  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State State = QAccessibleWidget::state();
    State.checkable = true;
    State.checked = Button()->isChecked();
    return State;
  }

  QString text(QAccessible::Text Kind) const override {
    switch (Kind) {
      case QAccessible::Name:
        if (!Button()->accessibleName().isEmpty()) return Button()->accessibleName();
        return WithoutMnemonic(Button()->text());
      case QAccessible::Accelerator: {
        const QString Key = AltKeyOf(Button()->text());
        return Key.isEmpty() ? Button()->shortcut().toString(QKeySequence::NativeText) : Key;
      }
      default:
        return QAccessibleWidget::text(Kind);
    }
  }

  QStringList actionNames() const override {
    if (!Button()->isEnabled()) return QAccessibleWidget::actionNames();
    return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& Name) override {
    // Choosing the chosen one again changes nothing, as a click on it.
    if (Name == pressAction() || Name == toggleAction()) {
      if (Button()->isEnabled()) Button()->click();
      return;
    }
    QAccessibleWidget::doAction(Name);
  }

  QStringList keyBindingsForAction(const QString& Name) const override {
    const QString Key = text(QAccessible::Accelerator);
    if ((Name == pressAction() || Name == toggleAction()) && !Key.isEmpty()) return {Key};
    return {};
  }
};

QAccessibleInterface* ChoiceFactory(const QString& ClassName, QObject* Object) {
  // Asked from the most derived class up; answered for that one only.
  if (!Object->property(kChoiceRole).toBool() || ClassName != QLatin1String(Object->metaObject()->className()))
    return nullptr;
  auto* Button = qobject_cast<QAbstractButton*>(Object);
  return Button != nullptr ? new TChoiceAccessible(Button) : nullptr;
}

// Only the chosen button is a Tab stop; with none chosen, all are.
void KeepOneTabStop(QButtonGroup* Group) {
  const bool AnyChosen = Group->checkedButton() != nullptr;
  for (QAbstractButton* Button : Group->buttons()) {
    const bool Stop = !AnyChosen || Button->isChecked();
    Button->setFocusPolicy(Stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace

void ReadAsChoice(QAbstractButton* Button) {
  static bool FactoryInstalled = false;
  if (!FactoryInstalled) {
    FactoryInstalled = true;
    QAccessible::installFactory(ChoiceFactory);
  }
  Button->setProperty(kChoiceRole, true);
  // A button of a form has its text already, and a screen reader may have
  // met it as a plain button: that answer is dropped, the next is a choice.
  if (QAccessible::isActive()) {
    QAccessibleInterface* Met = QAccessible::queryAccessibleInterface(Button);
    if (Met != nullptr && Met->role() != QAccessible::RadioButton)
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(Met));
  }
}

void ReadAsChoices(QButtonGroup* Group) {
  for (QAbstractButton* Button : Group->buttons()) {
    ReadAsChoice(Button);
    // The arrow keys move among the buttons of a group only where each
    // counts as one of a set of choices.
    Button->setAutoExclusive(true);
  }
  KeepOneTabStop(Group);
  QObject::connect(Group, &QButtonGroup::buttonToggled, Group, [Group](QAbstractButton* Chosen, bool Checked) {
    KeepOneTabStop(Group);
    // Chosen by the window (a key of its own, a menu entry) while another
    // button of the bar has the keyboard: the keyboard goes with the choice,
    // not left on a button that is no longer chosen.
    if (!Checked) return;
    for (const QAbstractButton* Other : Group->buttons()) {
      if (Other == Chosen || !Other->hasFocus()) continue;
      Chosen->setFocus(Qt::OtherFocusReason);
      return;
    }
  });
}
