#pragma once
// Small makers for the task-setting dialogs built in code: every control
// gets its object name, and a field gets the label that names it (its
// buddy, which also gives the field its accessible name).
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QShortcut>
#include <QString>
#include <string>

#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace editordlg {

inline QRadioButton* Radio(QWidget* Parent, const char* Name, const char* Text) {
  auto* Button = new QRadioButton(ZvTr(Text), Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  return Button;
}

inline QCheckBox* Check(QWidget* Parent, const char* Name, const char* Text) {
  auto* Box = new QCheckBox(ZvTr(Text), Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

inline QPushButton* Button(QWidget* Parent, const char* Name, const char* Text) {
  auto* Btn = new QPushButton(ZvTr(Text), Parent);
  Btn->setObjectName(QString::fromLatin1(Name));
  Btn->setAutoDefault(false);
  return Btn;
}

inline QGroupBox* Group(QWidget* Parent, const char* Name, const char* Title) {
  auto* Box = new QGroupBox(ZvTr(Title), Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

// A label naming Buddy.
inline QLabel* Label(QWidget* Parent, const char* Name, const char* Text, QWidget* Buddy) {
  auto* Lbl = new QLabel(ZvTr(Text), Parent);
  Lbl->setObjectName(QString::fromLatin1(Name));
  if (Buddy) Lbl->setBuddy(Buddy);
  return Lbl;
}

// A label of a text that names no field (a hint, a unit).
inline QLabel* Note(QWidget* Parent, const char* Name, const char* Text) {
  auto* Lbl = new QLabel(ZvTr(Text), Parent);
  Lbl->setObjectName(QString::fromLatin1(Name));
  Lbl->setTextFormat(Qt::PlainText);
  Lbl->setWordWrap(true);
  return Lbl;
}

// A field with Hint as its placeholder and tool tip; Accessible names it
// where no label does.
inline QLineEdit* Edit(QWidget* Parent, const char* Name, const char* Hint = nullptr,
                       const char* Accessible = nullptr) {
  auto* Field = new QLineEdit(Parent);
  Field->setObjectName(QString::fromLatin1(Name));
  if (Hint) {
    Field->setPlaceholderText(ZvTr(Hint));
    Field->setToolTip(ZvTr(Hint));
  }
  if (Accessible) Field->setAccessibleName(ZvTr(Accessible));
  return Field;
}

inline QSpinBox* Count(QWidget* Parent, const char* Name, int Min, int Max) {
  auto* Box = new QSpinBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setRange(Min, Max);
  return Box;
}

// F1 in Dialog opens its help topic.
inline void HelpKey(QWidget* Dialog, const char* Topic) {
  auto* Key = new QShortcut(QKeySequence(Qt::Key_F1), Dialog);
  const std::string Page = Topic;
  QObject::connect(Key, &QShortcut::activated, Dialog, [Page] { ShowHelpTopic(Page); });
}

}  // namespace editordlg
