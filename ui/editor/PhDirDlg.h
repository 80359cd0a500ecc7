#pragma once
// "Select directory to be backed up": a source folder that may hold path
// placeholders, typed, picked or completed with a placeholder.
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TPhDirDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPhDirDialog)
public:
  explicit TPhDirDialog(QWidget* Parent = nullptr);

  // Caption: the hint line below the field (hidden when empty).
  void Prepare(const std::string& Caption, const std::string& Dir);
  // Prepare, then modal at APos (centred on the screen for a negative
  // coordinate); Dir changes only on OK.
  bool Execute(TPoint APos, const std::string& Caption, std::string& Dir);

private:
  void SelectDirectory();
  void InsertPlaceholder();

  QLineEdit* edDir;
  QPushButton* btPlaceholder;
  QPushButton* btSelect;
  QLabel* lblHint;
};

bool EditPlaceholderDir(TPoint APos, const std::string& Caption, std::string& Dir, QWidget* Parent = nullptr);
