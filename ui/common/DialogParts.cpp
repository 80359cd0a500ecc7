/*
 * Creates labels, buttons and button rows with object names, leaving their texts and the placing
 * of labels and rows to the caller.
 */
#include "ui/common/DialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/common/ZvDialog.h"

QLabel* NewTextLabel(QWidget* Parent, const char* Name, bool WordWrap) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setTextFormat(Qt::PlainText);
  Label->setWordWrap(WordWrap);
  return Label;
}

QPushButton* NewDialogButton(TZvDialog* Dialog, const char* Name, bool Default, TModalResult Result) {
  auto* Button = new QPushButton(Dialog);
  Button->setObjectName(QString::fromLatin1(Name));
  // In a dialog Qt makes push buttons auto-default, so one with the focus would take Enter from
  // the default button.
  Button->setAutoDefault(false);
  Button->setDefault(Default);
  // With mrNone the click is left unconnected here, for the caller to handle.
  if (Result != mrNone) Dialog->SetButtonResult(Button, Result);
  return Button;
}

QHBoxLayout* NewButtonRow(const char* Name, std::initializer_list<QWidget*> Left,
                          std::initializer_list<QWidget*> Right) {
  auto* Row = new QHBoxLayout;
  Row->setObjectName(QString::fromLatin1(Name));
  for (QWidget* Widget : Left) Row->addWidget(Widget);
  Row->addStretch(1);
  for (QWidget* Widget : Right) Row->addWidget(Widget);
  return Row;
}
