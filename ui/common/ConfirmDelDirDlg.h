#pragma once
// Asks whether a source folder shall no longer be backed up, and whether the
// files backed up from it shall be deleted as well.
#include <memory>
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TConfirmDelDirDialog;
}

class TConfirmDelDirDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TConfirmDelDirDialog(QWidget* Parent = nullptr);
  ~TConfirmDelDirDialog() override;

  // Sets the dialog up without showing it; the box starts unticked.
  void Prepare(const std::string& SDir, const std::string& DDir);
  // Prepare, then shows it: centred on the screen for a point with a
  // negative coordinate, else with its top-left corner at APos. mrCancel
  // ("No"): keep backing the folder up; "Yes": mrOk with the box untouched,
  // mrYes when ticked (delete the backed-up files too), mrNo when unticked
  // again (keep them).
  TModalResult Execute(TPoint APos, const std::string& SDir, const std::string& DDir);

protected:
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  // The two folders shortened in their middle to the labels' width.
  void ShowDirs();

  std::unique_ptr<Ui::TConfirmDelDirDialog> ui;
  QString FSDir;
  QString FDDir;
  TModalResult FYesResult = mrOk;
};

// Creates the dialog, runs Execute and frees it.
TModalResult ConfirmDeleteDirectory(TPoint APos, const std::string& SDir, const std::string& DDir);
