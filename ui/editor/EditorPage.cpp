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
  // A box shows what the task holds: an option the page does not offer
  // may still be stored, and a run may use it (the archive state in the
  // modes that set it themselves).
  Box->setChecked(Value);
  Box->setEnabled(Enabled);
  Box->setVisible(Visible);
}
