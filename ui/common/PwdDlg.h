#pragma once
// The password prompt used wherever a password is needed (encrypted
// backups, FTP and mail accounts, other accounts): a prompt, the password
// field with a button that pastes the clipboard, and OK, Cancel and an
// optional Skip.
#include <memory>
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TPasswordDialog;
}

class TPasswordDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TPasswordDialog(QWidget* Parent = nullptr);
  ~TPasswordDialog() override;

  // Sets the dialog up without showing it: the title, the prompt (lines
  // broken by "\r\n" or "\n"), an empty password, Skip only WithSkip.
  void Prepare(const std::string& Title, const std::string& Prompt, bool WithSkip);
  // Prepare, then shows the dialog at APos: mrOk (Password set), mrYes for
  // Skip, mrCancel. Password changes only on OK.
  TModalResult Run(TPoint APos, const std::string& Title, const std::string& Prompt, bool WithSkip,
                   std::string& Password);

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TPasswordDialog> ui;
};
