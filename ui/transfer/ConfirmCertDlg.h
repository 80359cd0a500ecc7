#pragma once
// "Accept server certificate": the certificate a server presented in a TLS
// handshake that nothing the program trusts vouches for (unknown, or other
// than the stored fingerprint), with its validity and fingerprint, and the
// question whether to trust it. The connection waits inside the handshake
// for the answer: nothing, the user name included, is sent before "Yes".
#include <QString>
#include <memory>

#include "transfer/FtpUtils.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TLamp;

class TConfirmCertDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TConfirmCertDialog(QWidget* Parent = nullptr);
  ~TConfirmCertDialog() override;

  // Fills the fields from ACertInfo without showing the dialog; Now decides
  // whether the lamp shows the certificate as expired.
  void Prepare(const TCerticateInfo& ACertInfo, TDateTime Now);
  // Prepare with the current time, then shows it; true for "Yes".
  bool Execute(const TCerticateInfo& ACertInfo);

  // The issuer as the memo shows it: one name part a line.
  static QString IssuerLines(const std::string& Issuer);

protected:
  void Retranslate() override;

private:
  void SetTexts();
  void CopyFingerprint();

  QLabel* laPrompt;
  QLabel* lblServer;
  QLineEdit* edServer;
  QLabel* lblVersion;
  QLineEdit* edVersion;
  QLabel* lblSerial;
  QLineEdit* edSerial;
  QLabel* lblValid;
  QLineEdit* edValid;
  TLamp* lmpExpired;
  QLabel* lblFinger;
  QLineEdit* edFinger;
  QPushButton* btnCopy;
  QLabel* lblIssuer;
  QPlainTextEdit* mmIssuer;
  QPushButton* btnYes;
  QPushButton* btnNo;
  class QGroupBox* gbCert;
};

// Creates the dialog, runs Execute and frees it; true when the user trusts
// the certificate. GUI thread only (TCertDialogQuestion asks from any).
bool ShowConfirmCertDialog(const TCerticateInfo& ACertInfo);

// Makes the dialog the program's certificate question (AskCertQuestion in
// transfer/FtpUtils.h) for as long as the object lives: asked from any
// thread, it shows on the window's thread; where no window can be had the
// message box answers.
class TCertDialogQuestion {
public:
  TCertDialogQuestion();
  ~TCertDialogQuestion();
  TCertDialogQuestion(const TCertDialogQuestion&) = delete;
  TCertDialogQuestion& operator=(const TCertDialogQuestion&) = delete;
};
