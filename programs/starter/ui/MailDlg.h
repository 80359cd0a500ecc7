#pragma once
// The starter's error-mail settings: server, account, sender, recipients,
// subject, protocol log and TLS mode. The input histories live in the main
// program's settings file, shared with it.
#include <memory>
#include <string>
#include <vector>

#include "programs/starter/StarterGroups.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The starter's windows carry the names the main program's own use too.
namespace zvstarter {

class TMailDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TMailDialog(QWidget* Parent = nullptr);
  // Writes the histories back to the file they came from.
  ~TMailDialog() override;

  // Takes the file only once (when none is set yet and AIniName is not empty).
  void LoadFromIni(const std::string& AIniName);
  // Fills the dialog without showing it.
  void Prepare(const std::string& Prompt, bool ShowPwd, const TStarterMailData& AMailDat);
  // Shows it; AMailDat changes only on OK.
  bool Execute(const std::string& Prompt, bool ShowPwd, TStarterMailData& AMailDat);
  static TStarterMailData DefaultValues();

private:
  bool CheckClose();
  void ShowPassword();
  void AddRecipient();
  void EditRecipient();
  void RemoveRecipient();

  std::string FIniName;
  std::string MailPwd;
  std::vector<std::string> hl;
  int fSecureMode = stNone;

  QComboBox *cbServer, *cbUser, *cbSender, *cbReply, *cbSecure;
  QSpinBox* edPort;
  QLineEdit *edSmtpPwd, *edSubject;
  QPushButton *bbPassword, *btnAdd, *btnRemove, *btnEdit, *OKBtn, *CancelBtn;
  QCheckBox *cbShowPwd, *cbMailLog, *cbMail;
  QListWidget* lbRecipients;
};

}  // namespace zvstarter
