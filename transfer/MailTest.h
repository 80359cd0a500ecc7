#pragma once
// The test mail of the mail settings: a short mail through the program's
// mailer to every recipient of the list, sent with the settings as the
// user has them in the dialog, and the text that reports the outcome.
#include <string>

#include "transfer/MailData.h"
#include "transfer/Mailer.h"

class TNetCancel;

struct TMailTestResult {
  bool Ok = false;
  bool Cancelled = false;  // ended by the cancel (Ok is false)
  // "Mail notifications were sent to: ..." or "Error during mail delivery
  // (SMTP: host:port)" with one line per recorded error.
  std::string Text;
};

inline constexpr const char* kSmtpLogName = "ZvSmtp.log";

// The entries of a recipient list as comma text, their marks ("#" only
// after errors, "*" switched off) removed and empty entries left out: the
// test mail goes to each of them.
std::string TestMailRecipients(const std::string& Recipients);

// Fills Mailer from Data (server, port, account, TLS mode, sender and
// reply-to, recipients) with the test mail's subject, body and headers,
// writes the protocol log to LogFile while it sends (none when empty), and
// sends. With Cancel, a cancel from another thread ends the sending at
// once (the result is then Cancelled). Runs on any thread.
TMailTestResult SendTestMail(TmMailer& Mailer, const TMailData& Data, const std::string& LogFile,
                             const TNetCancel* Cancel = nullptr);
