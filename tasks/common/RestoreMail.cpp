/*
 * Collects escaped text lines while a run goes on and turns them into one mail at its end. Init
 * has to come first: it drops the lines of an earlier run and sets the mode that Add and Send
 * test. Send returns nothing; the outcome of a delivery is written to the run's log.
 */
#include "tasks/common/RestoreMail.h"

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/SystemInfo.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/run/end/ReportMail.h"
#include "transfer/FtpParams.h"
#include "transfer/Mailer.h"

namespace {

constexpr const char* kMailProgramName = "Zembra";
constexpr const char* kLogContentType = "text/plain; charset=utf-8";

std::string DateTimeText(TDateTime Value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

}  // namespace

void TRestoreMail::Init(TMailMode AMode, TDateTime Start, const std::string& Action,
                        const std::string& Desc) {
  Mode = AMode;
  Lines.clear();
  if (Mode == mmNone) return;
  Lines.push_back(EscapeLogText(std::string(kMailProgramName) + " - " + Action));
  Lines.push_back(EscapeLogText(kLogStart + _("Start: ") + DateTimeText(Start) + " - " + Desc));
}

void TRestoreMail::Add(const std::string& Text) {
  if (Mode != mmNone) Lines.push_back(EscapeLogText(Text));
}

void TRestoreMail::Send(const TMailData& Data, TTaskLog& Log, bool Error, const std::string& Status,
                        const std::string& Text, const std::string& TaskFile, TDateTime Start,
                        TDateTime End) {
  // Cleared before the mode is tested, so this also happens when no mail is due.
  Log.TempProt = false;
  // With mmError a run without errors ends here, and no log line is written.
  if (!(Mode == mmAlways || (Mode == mmError && Error))) return;
  const std::string Recipients = MailRecipientList(Data.Recipients, Error, GetCurrentUserName());
  if (Recipients.empty()) {
    Log.WriteToLog(kLineShort, kLogError + _("No recipients specified to receive a mail"));
    return;
  }
  const TCertInfos Certs = GetCertInfos();
  TmMailer Mailer(Certs.CertDir, Certs.RootCertFile, Certs.CertFile, Certs.KeyFile, Certs.Password);
  Mailer.ContentType = ctUtf8;
  Mailer.ContinueOnFailedRecipient = true;
  TMailSubjectValues Values;
  Values.TaskName = ExtractFileName(RemoveFileExt(TaskFile));
  Values.Status = Status;
  Values.Start = Start;
  Values.End = End;
  Mailer.Subject = ReportMailSubject(
      Data.Subject, SubjectAction.empty() ? std::string(_("Restore on ")) : SubjectAction, Values);
  Mailer.ClearBody();
  for (const std::string& Line : Lines) Mailer.AddToBody(Line);
  if (!Text.empty()) Mailer.AddToBody(Text);
  Mailer.Recipients.SetEMailAddresses(Recipients);
  SetReportMailServer(Mailer, Data, Error);
  Mailer.Attachments.Clear();
  // The log has its own mode, apart from that of the mail: mail mmAlways with LogMode mmError
  // sends each time but attaches the log only after an error.
  const bool AttachLog =
      (Data.LogMode == mmAlways || (Data.LogMode == mmError && Error)) && !Log.TempLogName.empty();
  if (AttachLog && LongFileExists(Log.TempLogName, false))
    Mailer.Attachments.AttachedFiles.push_back(Log.TempLogName + "|" + kLogContentType);
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader("User-Agent", ProgramVersionText(3));
  bool Sent = false;
  try {
    // An exception counts as a failed delivery, so mail trouble is logged below and does not end
    // the run.
    Sent = Mailer.Send();
  } catch (const std::exception&) {
    Sent = false;
  }
  // A true result is not enough: the mailer is told to go on after a failed recipient, so the
  // error list must be empty too.
  if (Sent && Mailer.ErrorList().empty()) {
    Log.WriteToLog(kLineShort,
                   kLogStart + SafeFormat(_("Mail notifications were sent to: %s"), {Recipients}));
  } else {
    Log.WriteToLog(kLineShort, kLogError + SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"),
                                                      {Mailer.Host, Mailer.Port}));
  }
}
