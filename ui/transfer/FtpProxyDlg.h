#pragma once
// "FTP proxy server options": the login sequence and account of an FTP
// proxy or firewall.
#include <memory>

#include "transfer/FtpParams.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TFtpProxyDialog;
}

class TFtpProxyDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TFtpProxyDialog(QWidget* Parent = nullptr);
  ~TFtpProxyDialog() override;

  // Fills the fields without showing the dialog; "Show password" is
  // offered only with ShowPwd.
  void Prepare(const TFtpProxyParams& AProxyPar, bool ShowPwd);
  // Prepare, then shows it; on OK (a port from 0 to 65535) AProxyPar takes
  // the fields and the result is true.
  bool Execute(TFtpProxyParams& AProxyPar, bool ShowPwd);

  void done(int Result) override;

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TFtpProxyDialog> ui;
};

bool ShowFtpProxyDialog(TFtpProxyParams& AProxyPar, bool ShowPwd, QWidget* Parent = nullptr);
