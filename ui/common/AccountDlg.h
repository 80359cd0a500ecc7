#pragma once
// User name and password of an account (network connections, scheduled
// tasks, the starter under another account), with an explanation, the
// password optionally typed twice and optionally shown in plain text.
#include <memory>
#include <string>

#include "ui/common/ZvDialog.h"

namespace Ui {
class TAccountDialog;
}

class TAccountDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TAccountDialog(QWidget* Parent = nullptr);
  ~TAccountDialog() override;

  // Sets the dialog up without showing it: the name and both password
  // fields filled in. With Confirm, OK takes the entries only when both
  // passwords agree and, with a MinLen, the password has that many
  // characters.
  void Prepare(const std::string& Title, const std::string& Hint, const std::string& Username,
               const std::string& Pwd, bool Confirm, bool Show, int MinLen);
  // Prepare, then shows it; true on OK, and only then Username and Pwd are set.
  bool Execute(const std::string& Title, const std::string& Hint, std::string& Username, std::string& Pwd,
               bool Confirm, bool Show, int MinLen);

  void done(int Result) override;

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TAccountDialog> ui;
  bool FConf = false;
  int FMinLen = 0;
};

bool AccountDialog(const std::string& Title, const std::string& Hint, std::string& Username, std::string& Pwd,
                   bool Confirm, bool Show, int MinLen);
