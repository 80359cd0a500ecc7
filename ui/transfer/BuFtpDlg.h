#pragma once
// "FTP connection settings": every setting of an FTP destination or source
// (server, account, folder, TLS, options, time-outs, proxy, certificate
// check), with the remote folder browser and the proxy dialog.
#include <memory>
#include <string>

#include "transfer/FtpParams.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TFtpDialog;
}

class TFtpDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TFtpDialog(QWidget* Parent = nullptr);
  ~TFtpDialog() override;

  // Once: the file of the server, user and folder histories (AIniName, or
  // else the settings file beside the program when it exists).
  void Init(const std::string& AIniName);
  // Fills the dialog from AFtpPar and shows page APage (0 general, 1
  // advanced, 2 certificate) without showing the dialog. Backup offers the
  // placeholder button and the case change of names.
  void Prepare(const TFtpParams& AFtpPar, bool Backup, int APage);
  // Prepare, then shows it; on OK AFtpPar takes the settings (passwords in
  // clear text: the task file's writer enciphers them) and the result is
  // true.
  bool Execute(TFtpParams& AFtpPar, bool Backup, int APage);
  // The settings as the dialog shows them now.
  TFtpParams Collect() const;

  void done(int Result) override;

protected:
  void Retranslate() override;

private:
  void Connect();
  void TlsChanged(int Index);
  void OffsetToggled(bool On);
  void ProxyClicked();
  void EditProxy();
  void UpdateProxy();
  void UpdateCertControls();
  void EnterPassword();
  void SelectRemoteDir();
  void InsertPlaceholder();

  std::unique_ptr<Ui::TFtpDialog> ui;
  std::string FIniName;
  std::string FtpPwd;
  int fSecureMode = 0;
  TFtpProxyParams FProxyPar;
  TFtpParams FBase;  // what the dialog does not show stays as it was
  bool FBackup = false;
};

// Creates the dialog, reads the histories from the program's settings file,
// runs Execute and frees it. The backup editor and the restore, verify and
// cleanup editors call this for their FTP settings.
bool ShowFtpDialog(TFtpParams& AFtpPar, bool Backup, int APage, QWidget* Parent = nullptr);
