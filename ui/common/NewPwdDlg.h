#pragma once
// Entering a new password the program will store or encrypt with: the
// password, optionally typed twice, optionally shown in plain text, and a
// quality meter that rates it as it is typed.
#include <memory>
#include <string>

#include "core/MessageBox.h"
#include "core/PasswordStrength.h"
#include "ui/common/ZvDialog.h"

class QLineEdit;
class QToolButton;

namespace Ui {
class TNewPwdDialog;
}

// The check of the password dialogs when OK closes them: true when the two
// entries may be taken; otherwise the error box tells why and the field to
// correct takes the focus.
bool PasswordEntryAccepted(TPwdEntryKind Kind, QLineEdit* Pwd, QLineEdit* Repeated, int MinLen);
// While Button is down both fields show the password in plain text.
void BindShowButton(QToolButton* Button, QLineEdit* Pwd, QLineEdit* Repeated);

class TNewPwdDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TNewPwdDialog(QWidget* Parent = nullptr);
  ~TNewPwdDialog() override;

  // Sets the dialog up without showing it. With Show both fields start
  // with Pwd and a button shows the password; without they start empty.
  // With Confirm the password is typed twice, and OK takes it only when
  // both agree and it has MinLen characters (or none at all).
  void Prepare(const std::string& Title, const std::string& Pwd, bool Confirm, bool Show, int MinLen);
  // Prepare, then shows it at APos; true on OK, and only then Pwd is set.
  bool Execute(TPoint APos, const std::string& Title, std::string& Pwd, bool Confirm, bool Show, int MinLen);
  // The meter's value now (0 .. 99).
  int Quality() const { return FQuality; }

  void done(int Result) override;

protected:
  void Retranslate() override;

private:
  void ShowQuality(int Value);
  void UpdateQuality();

  std::unique_ptr<Ui::TNewPwdDialog> ui;
  bool FConf = false;
  int FMinLen = 0;
  int FQuality = 0;
};

// The meter: a bar from red over yellow to green up to Value percent, the
// rest in the window colour, framed, with "Value%" in its left half.
QPixmap QualityBarImage(QSize Size, int Value, const QColor& Background, qreal Ratio);

bool InputNewPasswordAt(TPoint APos, const std::string& Title, std::string& Pwd, bool Confirm, bool Show,
                        int MinLen);
bool InputNewPassword(const std::string& Title, std::string& Pwd, bool Confirm, bool Show, int MinLen);
// Typed once, hidden, rated against a minimum of 8 characters.
bool InputNewPasswordMinAt(TPoint APos, const std::string& Title, std::string& Pwd);
