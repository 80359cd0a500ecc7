/*
 * Overwrites a caller's mailer with a short test message and the connection settings of a
 * TMailData, sends it, and puts the outcome into words. TestMailRecipients strips the marks first,
 * so switched-off and error-only entries get the mail too. The protocol log is on just while
 * sending, and success needs an empty error list and no cancel.
 */
#include "transfer/MailTest.h"

#include <optional>

#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Socket.h"

namespace {

constexpr const char* kMailProgramName = "Zembra";

std::string ProductName() {
  return ProgVersionInfo.ProductName.empty() ? std::string(kMailProgramName) : ProgVersionInfo.ProductName;
}

}  // namespace

std::string TestMailRecipients(const std::string& Recipients) {
  std::string list;
  size_t start = 0;
  // The bound includes the size, so the piece after the last comma gets its turn; end + 1 then
  // ends the loop. "#a@x, ,*b@y" gives "a@x,b@y".
  while (start <= Recipients.size()) {
    size_t end = Recipients.find(',', start);
    if (end == std::string::npos) end = Recipients.size();
    std::string entry = Trim(Recipients.substr(start, end - start));
    if (!entry.empty() && (entry.front() == '#' || entry.front() == '*')) entry = Trim(entry.substr(1));
    if (!entry.empty()) list += (list.empty() ? "" : ",") + entry;
    start = end + 1;
  }
  return list;
}

TMailTestResult SendTestMail(TmMailer& Mailer, const TMailData& Data, const std::string& LogFile,
                             const TNetCancel* Cancel) {
  Mailer.ClearBody();
  Mailer.Subject = std::string(kMailProgramName) + ": " + _("Mail delivery test on ") +
                   FileTimeToStr(CurrentFileTime());
  Mailer.AddToBody(std::string(_("This is a test mail from ")) + ProductName() + " (" +
                   GetAppVersionText(3, "0.0.0.0") + ")");
  Mailer.Recipients.SetEMailAddresses(TestMailRecipients(Data.Recipients));
  Mailer.Host = Data.SMTP;
  Mailer.Port = Data.Port;
  Mailer.UserId = Data.Username;
  Mailer.Password = Data.Password;
  Mailer.SetSecureTransfer(Data.SecureMode);
  Mailer.HeloName = kMailProgramName;
  if (!LogFile.empty()) {
    // The name is set before logging is switched on, so that LogFile is the file that gets opened.
    Mailer.SetLogname(LogFile);
    Mailer.SetWriteLogFile(true);
  }

  std::string senderAddress;
  if (Data.Sender.find('@') == std::string::npos) {
    Mailer.From.Name = Data.Sender;
    senderAddress = Data.ReplyTo;
  } else {
    Mailer.From.Name = kMailProgramName;
    senderAddress = Data.Sender;
  }
  Mailer.From.Address = senderAddress;

  // A mailer that was used before may still hold attachments and headers; neither may reach the
  // test mail.
  Mailer.Attachments.Clear();
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader("User-Agent", ProgramVersionText(3));
  Mailer.AddExtraHeader("Sender", senderAddress);
  if (!Data.ReplyTo.empty()) Mailer.AddExtraHeader("Reply-To", Data.ReplyTo);

  bool sent = false;
  {
    // The scope must surround Send and ends with this block; without Cancel none is created.
    std::optional<TNetCancelScope> scope;
    if (Cancel) scope.emplace(*Cancel);
    sent = Mailer.Send();
  }
  Mailer.SetWriteLogFile(false);

  TMailTestResult result;
  // A cancel counts even if Send still succeeded, so the result is then not Ok.
  result.Cancelled = Cancel && Cancel->Cancelled();
  if (sent && Mailer.ErrorList().empty() && !result.Cancelled) {
    result.Ok = true;
    result.Text = ReplaceAllText(SafeFormat(_("Mail notifications were sent to: %s"),
                                            {Mailer.Recipients.EMailAddresses()}),
                                 ": ", ":\n");
    return result;
  }
  result.Text = SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"),
                           {Data.SMTP, static_cast<unsigned>(Data.Port)});
  for (const TSendError& error : Mailer.ErrorList()) {
    result.Text += "\n - ";
    // For a refused recipient ErrMsg normally holds just the address, hence the sentence around
    // it.
    result.Text += error.ErrType == seFailedRecipient
                       ? SafeFormat(_("Could not deliver mail to %s!"), {error.ErrMsg})
                       : error.ErrMsg;
  }
  return result;
}
