#pragma once
// Confirms that files will be deleted at the source after the backup, with
// the choice to delete emptied subfolders and root folders as well.
#include <memory>
#include <string>

#include "ui/common/ZvDialog.h"

namespace Ui {
class TConfirmDeleteDialog;
}

// Bits of DelDirs.
inline constexpr int kDelEmptySubDirs = 1;
inline constexpr int kDelEmptyRootDirs = 2;

class TConfirmDeleteDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TConfirmDeleteDialog(QWidget* Parent = nullptr);
  ~TConfirmDeleteDialog() override;

  // Sets the dialog up without showing it: the boxes follow DelDirs.
  void Prepare(const std::string& Titel, int DelDirs);
  // Prepare, then shows it. "Yes": DelDirs holds exactly the ticked boxes'
  // bits, true; "No": DelDirs unchanged, false.
  bool Execute(const std::string& Titel, int& DelDirs);

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TConfirmDeleteDialog> ui;
};

// Creates the dialog, runs Execute and frees it.
bool ConfirmSourceDelete(const std::string& Titel, int& DelDirs);
