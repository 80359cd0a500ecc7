#pragma once
// "Mail delivery status": the outcome of a test mail, with the SMTP
// protocol log to look at or delete.
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QGroupBox;
class QLabel;
class QPushButton;

class TMailTestDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TMailTestDialog(QWidget* Parent = nullptr);
  ~TMailTestDialog() override;

  // Sets the text, the icon of DlgType (none for mdtCustom) and the log
  // file without showing the dialog.
  void Prepare(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType);
  // Prepare, then shows it; always true.
  bool Execute(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType);

protected:
  void Retranslate() override;

private:
  void SetTexts();
  void ShowLog();
  void DeleteLog();

  QLabel* imgIcon;
  QLabel* laText;
  QGroupBox* gbLog;
  QPushButton* btnShow;
  QPushButton* btnDelete;
  QPushButton* btnOK;
  std::string lfn;
};

// Shows the outcome in the one result dialog, made on first use and kept
// for later calls. GUI thread only.
void ShowMailTestResult(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType);
// The dialog ShowMailTestResult keeps; nullptr before its first call.
TMailTestDialog* MailTestDialogInstance();
