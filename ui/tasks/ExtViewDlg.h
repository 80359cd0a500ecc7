#pragma once
// The external viewer and compare program of the confirmation's "Show
// file" and "Compare file": edits the three settings, which the caller
// keeps (section "Utilities" of the program settings file).
#include <functional>
#include <memory>
#include <string>

#include "tasks/restore/ConfirmViewFile.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TExternalViewerDialog;
}

class TExternalViewerDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TExternalViewerDialog)
public:
  explicit TExternalViewerDialog(QWidget* Parent = nullptr);
  ~TExternalViewerDialog() override;

  // Fills the fields without showing the dialog.
  void Prepare(const TViewerSettings& Settings);
  // Shows it; on OK writes the three fields back and returns true, else
  // leaves Settings as they were.
  bool Execute(TViewerSettings& Settings);

  // The file chooser of the two browse buttons (replaced in tests): the
  // chosen program, or empty when none was chosen.
  std::function<QString(const QString& Title, const QString& StartDir)> ChooseProgram;

protected:
  void Retranslate() override;

private:
  void BrowseViewer();
  void BrowseCompare();
  QString StartDir(const QString& Current) const;

  std::unique_ptr<Ui::TExternalViewerDialog> ui;
};

// Creates the dialog, runs Execute and frees it.
bool ShowExternalViewerDialog(TViewerSettings& Settings);
