#pragma once
// The encryption password of a task: typed twice under a prompt; OK takes
// it only when both entries agree and it has the minimum length (or is
// empty: no encryption).
#include <memory>
#include <string>

#include "ui/common/ZvDialog.h"

namespace Ui {
class TCryptPwdDialog;
}

class TCryptPwdDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TCryptPwdDialog(QWidget* Parent = nullptr);
  ~TCryptPwdDialog() override;

  // Sets the dialog up without showing it; both fields empty.
  void Prepare(const std::string& Title, const std::string& Prompt, int MinLen);
  // Prepare, then shows it; true on OK, and only then Pwd is set.
  bool Execute(const std::string& Title, const std::string& Prompt, std::string& Pwd, int MinLen);

  void done(int Result) override;

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TCryptPwdDialog> ui;
  int FMinLen = 0;
};

bool InputEncryptionPassword(const std::string& Title, const std::string& Prompt, std::string& Pwd, int MinLen);
