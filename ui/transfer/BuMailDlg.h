#pragma once
// "E-Mail configuration": the report-mail settings of a task (server,
// account, TLS, sender, recipients with their marks, subject, attached log
// and further attachments) and when the mail goes out, with a test mail
// that is sent on a worker thread and can be cancelled.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "transfer/MailData.h"
#include "transfer/MailTest.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TMailDialog;
}

// Makes the mailer of a test mail (on the worker thread).
using TMailerFactory = std::function<std::unique_ptr<TmMailer>()>;
// The program's mailer with its certificate files (GetCertInfos).
std::unique_ptr<TmMailer> NewProgramMailer();

class TMailDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TMailDialog(QWidget* Parent = nullptr);
  // Cancels a running test mail and waits for its worker.
  ~TMailDialog() override;

  // Once: the file of the histories (server, user, subject, addresses).
  void Init(const std::string& AIniName);
  void SetMailerFactory(TMailerFactory Factory) { FMailerFactory = std::move(Factory); }
  // The protocol log of the test mail (default: the settings folder +
  // "ZvSmtp.log").
  void SetTestLogFile(const std::string& Name) { FTestLog = Name; }
  // Fills the dialog without showing it.
  void Prepare(const std::string& ATask, const TMailData& AMailDat, TMailMode AMode);
  // Prepare, then shows it; on OK (CheckSettings passed) AMailDat and AMode
  // take the settings and the result is true.
  bool Execute(const std::string& ATask, TMailData& AMailDat, TMailMode& AMode);
  // The settings as the dialog shows them (passwords in clear text).
  TMailData Collect() const;
  TMailMode SendMode() const;
  // Server, user, a recipient and a reply address must be given; the first
  // missing one is reported and focused.
  bool CheckSettings();
  // Sends the test mail on a worker thread (after CheckSettings); the
  // outcome opens in the result dialog.
  void SendTest();
  // A test mail is under way.
  bool Testing() const { return FTestRunning; }

  void done(int Result) override;

signals:
  // The test mail has ended (its result dialog, if any, closed again).
  void TestFinished(bool Ok, bool Cancelled);

protected:
  void Retranslate() override;

private:
  void Connect();
  void TlsChanged(int Index);
  void AttachLogChanged(int Index);
  void ZipChanged(int Index);
  void EnterPassword();
  void AddRecipient();
  void EditRecipient();
  void RemoveRecipient();
  void AddAttachmentFiles();
  void EditAttachment();
  void RemoveAttachments();
  void InsertPlaceholder();
  void TestDone(const TMailTestResult& Result);
  void CancelTest();
  void SetTesting(bool On);
  void FillAddressBoxes();
  void JoinTest();

  std::unique_ptr<Ui::TMailDialog> ui;
  std::string FIniName;
  std::string Action;
  std::string CryptPwd;
  std::string MailPwd;
  std::vector<std::string> hl;  // the address history of sender and reply-to
  int fSecureMode = 0;
  int FZipIndex = 0;
  TMailerFactory FMailerFactory = NewProgramMailer;
  std::string FTestLog;
  std::unique_ptr<TNetCancel> FTestCancel;
  std::thread FTestThread;
  bool FTestRunning = false;
};

// Creates the dialog, reads the histories from the program's settings file,
// runs Execute and frees it. The task editors call this for their mail
// settings.
bool ShowMailDialog(const std::string& ATask, TMailData& AMailDat, TMailMode& AMode, QWidget* Parent = nullptr);
