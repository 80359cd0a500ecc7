#include "ui/editor/EditorPage.h"

QCheckBox* TEditorPage::BoundCheck(const char* Name, const QString& Text,
                                   bool TBackupTaskData::* Flag) {
  auto* Box = new QCheckBox(Text, this);
  Box->setObjectName(QString::fromLatin1(Name));
  connect(Box, &QCheckBox::toggled, this, [this, Flag](bool On) {
    if (Showing) return;
    Task.*Flag = On;
    Change();
  });
  return Box;
}

void TEditorPage::ShowCheck(QCheckBox* Box, bool Value, bool Enabled, bool Visible) {
  // An option that is not offered shows as off: a run does not use it.
  Box->setChecked(Value && Enabled);
  Box->setEnabled(Enabled);
  Box->setVisible(Visible);
}
