// The report mail of a run: its body is collected while the run goes on,
// and at the end it goes out through the mailer, with the run's log
// attached when the task asks for it.
#include "tasks/backup/run/end/ReportMail.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ZipWrite.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/TaskLog.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"
#include "transfer/Mailer.h"

namespace {

constexpr const char* kMailProgramName = "Zembra";
constexpr const char* kSmtpLogName = "ZvSmtp.log";
constexpr const char* kLogContentType = "text/plain; charset=utf-8";

std::string DateTimeText(TDateTime Value) {
  return FormatDateTime(DateFormat + " " + TimeFormatSec, Value);
}

std::string ProgramNameText() {
  return ProgName.empty() ? std::string(kMailProgramName) : ProgName;
}

// End minus start as "h:nn:ss"; the hours go on past a day.
std::string DurationText(TDateTime Start, TDateTime End) {
  // TDateTime counts days, so a difference of 1.5 is 129600 seconds and reads "36:00:00". Rounding
  // keeps a difference that falls a hair short of a whole second from losing that second.
  int64_t Seconds = std::llround((End - Start) * 86400.0);
  // A clock set back during the run would give a negative time; it shows as "0:00:00".
  if (Seconds < 0) Seconds = 0;
  auto Two = [](int64_t N) { return std::string(N < 10 ? "0" : "").append(std::to_string(N)); };
  // 3725 seconds: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, so "1:02:05".
  return std::to_string(Seconds / 3600) + ":" + Two(Seconds / 60 % 60) + ":" + Two(Seconds % 60);
}

// A mode other than mmAlways and mmError is never due, so mmNone needs no test of its own.
// SendMail asks this once for the mail and once more for the attached log.
bool Due(TMailMode Mode, bool Error) { return Mode == mmAlways || (Mode == mmError && Error); }

// The run's body lines and the closing text, one body line per text line.
void AddLines(TmMailer& Mailer, const std::string& Text) {
  size_t Pos = 0;
  // "<=" keeps empty lines: "" adds one empty line, and "a\n" adds "a" and an empty one. After the
  // last line Pos is Text.size() + 1, which ends the loop.
  while (Pos <= Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Pos, End - Pos);
    // The closing text of a backup joins its lines with "\r\n"; the split at '\n' leaves the '\r'
    // behind.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Mailer.AddToBody(Line);
    Pos = End + 1;
  }
}

// 0 when Name is a file whose bytes can be read, else the error.
uint32_t AttachmentReadable(const std::string& Name) {
  TFsFd Fd;
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang the end of the run.
  if (const uint32_t Err = FsOpen(Name, O_RDONLY | O_NONBLOCK, 0, Fd)) return Err;
  TFsStat St;
  // The kind is taken from the open descriptor, so it belongs to the very file that is read below,
  // even if the name is given to another one meanwhile.
  if (const uint32_t Err = FsStatFd(Fd.Get(), St)) return Err;
  if (S_ISDIR(St.Mode)) return SysErrorFromErrno(EISDIR);
  if (!S_ISREG(St.Mode)) return SysErrorFromErrno(EINVAL);
  char Byte;
  int64_t Count = 0;
  // Some read errors show only at the first read, not at the open. Count is not looked at: the
  // error alone decides.
  return FsRead(Fd.Get(), &Byte, 1, Count);
}

// Removes the zip archive of the log whichever way SendMail is left.
class TMailZipGuard {
public:
  ~TMailZipGuard() {
    if (!Name.empty()) LongDeleteFileIfExists(Name, true);
  }
  // Empty as long as there is no archive to remove.
  std::string Name;
};

}  // namespace

std::string MailRecipientList(const std::string& Recipients, bool Error,
                              const std::string& UserName) {
  std::string Joined;
  size_t Pos = 0;
  // "*a, #b,, c" gives "c" after a run without errors and "b,c" after one with errors.
  while (Pos <= Recipients.size()) {
    size_t End = Recipients.find(',', Pos);
    if (End == std::string::npos) End = Recipients.size();
    std::string Item = Trim(Recipients.substr(Pos, End - Pos));
    // Moved on before the tests below: their "continue" would otherwise find the same item again
    // forever.
    Pos = End + 1;
    if (Item.empty() || Item[0] == '*') continue;
    if (Item[0] == '#') {
      if (!Error) continue;
      Item = Trim(Item.substr(1));
      if (Item.empty()) continue;
    }
    // Replaced only after the split and the marker tests, so a user name with a comma or a leading
    // "*" or "#" is not taken for list syntax here.
    Item = ReplaceAllText(Item, "%username%", UserName, true);
    if (!Joined.empty()) Joined += ",";
    Joined += Item;
  }
  return Joined;
}

std::string ExpandMailSubject(const std::string& Pattern, const TMailSubjectValues& Values) {
  const std::string Start = FormatDateTime("yyyy-mm-dd hh:nn", Values.Start);
  const std::string End = FormatDateTime("yyyy-mm-dd hh:nn", Values.End);
  const std::string Duration = DurationText(Values.Start, Values.End);
  // The closing "%" is part of each word, so "%computer%" does not match the start of
  // "%computername%" and the order of the table does not matter.
  const std::pair<const char*, const std::string*> Table[] = {
      {"%taskname%", &Values.TaskName},     {"%username%", &Values.UserName},
      {"%computername%", &Values.ComputerName}, {"%start%", &Start},
      {"%end%", &End},                      {"%duration%", &Duration},
      {"%status%", &Values.Status},         {"%computer%", &Values.ComputerName}};
  std::string Result;
  size_t Pos = 0;
  while (Pos < Pattern.size()) {
    if (Pattern[Pos] == '%') {
      bool Replaced = false;
      for (const auto& [Name, Value] : Table) {
        const std::string Word(Name);
        // Near the end of Pattern substr returns fewer characters than Word has, so a cut-off
        // placeholder simply does not match.
        if (SameText(std::string_view(Pattern).substr(Pos, Word.size()), Word)) {
          Result += *Value;
          Pos += Word.size();
          Replaced = true;
          break;
        }
      }
      if (Replaced) continue;
    }
    // A "%" that begins no known word is copied like any other character, and the search goes on
    // right behind it: in "50%%end%" the first "%" stays and "%end%" is replaced.
    Result += Pattern[Pos++];
  }
  return Result;
}

std::string ReportMailSubject(const std::string& Pattern, const std::string& Action,
                              const TMailSubjectValues& Values) {
  // Action and the start time are joined without a separator, so Action brings its own trailing
  // space, as "Backup on " does.
  if (Pattern.empty())
    return EscapeLogText(std::string(kMailProgramName) + ": " + Action + DateTimeText(Values.Start));
  // User and computer name are filled in here, over whatever Values holds; callers need to set
  // only the task name, status and times.
  TMailSubjectValues Filled = Values;
  Filled.UserName = GetCurrentUserName();
  Filled.ComputerName = GetLocalComputerName();
  return EscapeLogText(ExpandMailSubject(Pattern, Filled));
}

void TRunReport::InitMail(TMailMode AMode, TDateTime Start, const std::string& Action,
                          const std::string& Desc) {
  // Stored before the early return, because AddToMail and SendMail both go by FMailMode. Lines
  // added before this call are lost when a mail is wanted, since the list starts anew below.
  FMailMode = AMode;
  if (AMode == mmNone) return;
  FMailLines.clear();
  std::string Head =
      ProgramNameText() + BitnessText() + " (" + GetAppVersionText(4, "0.0.0.0") + ")";
  if (!Action.empty()) Head += " - " + Action;
  FMailLines.push_back(EscapeLogText(Head));
  FMailLines.push_back(EscapeLogText(kLogStart + _("Start: ") + DateTimeText(Start) + " - " + Desc));
}

void TRunReport::AddToMail(const std::string& Text) {
  // As in the log: one line per event, valid UTF-8 whatever a name holds.
  if (FMailMode != mmNone) FMailLines.push_back(EscapeLogText(Text));
}

// Works in a fixed order: decide whether a mail is due, find the recipients, set up the mailer,
// fill body and attachments, send, log the result. A log that cannot be zipped or an unreadable
// attachment costs only that attachment; a failed delivery is logged and not thrown to the caller.
void TRunReport::SendMail(const TReportMailTask& Task, bool Error, const std::string& Status,
                          const std::string& Text, const std::string& Subject, TDateTime Start,
                          TDateTime End) {
  // The copy of the log ends here whether or not a mail goes out: what the
  // run writes from now on is not part of the report.
  FLog.TempProt = false;
  const bool Quiet = IsQuietMode(Task.Interaction);
  const TMailMode Mode = FMailMode;
  if (!Due(Mode, Error)) return;

  const TMailData& Data = Task.Data;
  // The log has its own mode: with mmAlways for the mail and mmError for the log, a run without
  // errors sends its mail without the log.
  const bool AttachLog = Due(Data.LogMode, Error) && !FLog.TempLogName.empty();
  const bool ZipLog = AttachLog && Data.ZipMode != zmNo;
  // What the server or the connection report may quote anything they were
  // sent: no password of the task goes into the log with it.
  auto Clean = [&Data](std::string Line) {
    for (const std::string* Secret : {&Data.Password, &Data.CryptKey}) {
      if (!Secret->empty()) Line = ReplaceAllText(Line, *Secret, "***");
    }
    return Line;
  };

  if (FLog.CurrentLogMode() == kLineVerbose) {
    // The mode number also tells the run's result: 4 is added to it after errors.
    std::string Line =
        SafeFormat(_("Preparing mail delivery (Mode: %u - SMTP: %s:%u - Security: %s)"),
                   {static_cast<int>(Mode) + (Error ? 4 : 0), Data.SMTP, Data.Port,
                    MailSecureModeText(Data.SecureMode)});
    if (AttachLog) {
      Line += std::string(" ") + _("with attached log");
      if (ZipLog) Line += std::string(" (") + _("zip") + ")";
    }
    FLog.WriteToLog(kLineVerbose, kLogStart + Line);
  }

  const std::string Recipients = MailRecipientList(Data.Recipients, Error, GetCurrentUserName());
  // Also reached when the list is filled in but nothing counts, such as only "#" items after a run
  // without errors.
  if (Recipients.empty()) {
    FLog.WriteToLog(kLineShort, kLogError + _("No recipients specified to receive a mail after "
                                              "backup without errors"));
    return;
  }

  const TCertInfos Certs = GetCertInfos();
  TmMailer Mailer(Certs.CertDir, Certs.RootCertFile, Certs.CertFile, Certs.KeyFile,
                  Certs.Password);
  Mailer.ContentType = ctUtf8;
  // A refused recipient does not keep the mail from the others. It can still leave an entry in
  // ErrorList, and the result below then counts as a failure.
  Mailer.ContinueOnFailedRecipient = true;

  IProgressSink& Progress = FHost.Progress();
  // The handlers hold this by reference, so they must not be called once SendMail has returned.
  int64_t MailSize = 0;
  if (!Quiet) {
    Mailer.OnBeginSend = [&MailSize](TWorkMode WorkMode, int64_t Total) {
      if (WorkMode == TWorkMode::Write) MailSize = Total;
    };
    // A mailer that announces no size shows no running progress.
    Mailer.OnSending = [&MailSize, &Progress](TWorkMode WorkMode, int64_t Count) {
      if (WorkMode != TWorkMode::Write || MailSize <= 0) return;
      Progress.SetStepProgress(PercentOf(Count, MailSize, true));
    };
    Mailer.OnEndSend = [&Progress](TWorkMode WorkMode) {
      // Fills the bar even when no size was announced and OnSending showed nothing.
      if (WorkMode == TWorkMode::Write) Progress.SetStepProgress(100);
    };
    Progress.SetPrompt(_("Sending mail"));
    Progress.SetStepProgress(0);
  }

  TMailSubjectValues Values;
  Values.TaskName = ExtractFileName(RemoveFileExt(Task.TaskPath));
  Values.Status = Status;
  Values.Start = Start;
  Values.End = End;
  Mailer.Subject = ReportMailSubject(Data.Subject, Subject, Values);

  Mailer.ClearBody();
  // The collected lines come first, then the closing text, whose line breaks AddLines turns into
  // separate body lines.
  for (const std::string& Line : FMailLines) AddLines(Mailer, Line);
  if (!Text.empty()) AddLines(Mailer, Text);
  Mailer.Recipients.SetEMailAddresses(Recipients);

  SetReportMailServer(Mailer, Data, Error);
  // Read only after SetReportMailServer, which is what fills in From.
  const std::string SenderAddress = Mailer.From.Address;

  Mailer.Attachments.Clear();
  // Declared outside the branch that makes the archive: it has to live until Send has read the
  // file, and a guard inside would delete it before.
  TMailZipGuard ZipGuard;
  if (AttachLog && !ZipLog) {
    // An entry is the file name and its type with "|" between them.
    Mailer.Attachments.AttachedFiles.push_back(FLog.TempLogName + "|" + kLogContentType);
  } else if (ZipLog) {
    // The archive goes where only this user can read it, whatever folder the
    // copy of the log is in.
    const std::string ZipFile =
        GetProgramTempDir() + ExtractFileName(SetFileExt(FLog.TempLogName, ".zip", 1));
    try {
      // The key is handed over only for zmEncrypt; one still stored in a task with another zip
      // mode is not used.
      TZipWrite Zip(ZipFile, ExtractFileDir(FLog.TempLogName),
                    Data.ZipMode == zmEncrypt ? Data.CryptKey : std::string());
      // Set as soon as the constructor has succeeded, so the archive is removed even if AddFile or
      // WriteDirectory throws.
      ZipGuard.Name = ZipFile;
      Zip.SetTempDir(GetProgramTempDir());
      Zip.AddFile(FLog.TempLogName, true);
      Zip.WriteDirectory();
      // Reached only if no step above threw, so a half-written archive is never attached.
      if (LongFileExists(ZipFile, false))
        Mailer.Attachments.AttachedFiles.push_back(ZipFile + "|zip");
    } catch (const EZipError& E) {
      std::string Reason = E.what();
      if (!E.SysErrorMsg.empty()) Reason += " - " + E.SysErrorMsg;
      FLog.WriteToLog(kLineShort,
                      kLogError + SafeFormat(_("Error creating zip compressed log file as mail "
                                               "attachment (%s)"),
                                             {Clean(Reason)}));
    }
  }
  for (const std::string& Item : Data.Attachments) {
    // The mail goes out without a file it cannot read, and the log says
    // which one is missing.
    const uint32_t Err = AttachmentReadable(Item);
    if (Err == 0) {
      Mailer.Attachments.AttachedFiles.push_back(Item + "|");
      continue;
    }
    const std::string Warning = SafeFormat(
        _("Warning: Mail attachment cannot be read: \"%s\" (%s)"), {Item, SystemErrorText(Err)});
    FLog.WriteToLog(kLineShort, kLogError + Warning);
  }

  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader("User-Agent", ProgramVersionText(3));
  // With a sender that is only a name, this is the reply address too; without either address the
  // header is left out.
  if (!SenderAddress.empty()) Mailer.AddExtraHeader("Sender", SenderAddress);
  if (!Data.ReplyTo.empty()) Mailer.AddExtraHeader("Reply-To", Data.ReplyTo);

  bool Sent = false;
  try {
    // An exception counts as a mail not sent, so it ends in the same log lines as a plain false.
    Sent = Mailer.Send();
  } catch (const std::exception&) {
    Sent = false;
  }
  if (!Quiet) Progress.SetPrompt(std::string());

  if (Sent && Mailer.ErrorList().empty()) {
    FLog.WriteToLog(kLineShort,
                    kLogStart + SafeFormat(_("Mail notifications were sent to: %s"), {Recipients}));
  } else {
    const std::string Failure =
        SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"), {Mailer.Host, Mailer.Port});
    FLog.WriteToLog(kLineShort, kLogError + Failure);
    // The single reasons appear only in a verbose log, though they are written as short lines.
    if (FLog.CurrentLogMode() == kLineVerbose) {
      for (const TSendError& E : Mailer.ErrorList()) {
        // For a failed recipient ErrMsg is put in as the one the mail did not reach; for other
        // errors it is the whole message.
        const std::string Detail =
            E.ErrType == seFailedRecipient
                ? SafeFormat(_("Could not deliver mail to %s!"), {E.ErrMsg})
                : E.ErrMsg;
        FLog.WriteToLog(kLineShort, std::string(6, ' ') + "- " + Clean(Detail));
      }
    }
    // In the other interaction modes the failure is only in the log, so no box holds up a run
    // nobody watches.
    if (Task.Interaction == iaPrompt || Task.Interaction == iaErrorPrompt) ErrorBox(Failure);
  }
  // Ends the SMTP log that SetReportMailServer may have switched on for this delivery.
  Mailer.SetWriteLogFile(false);
}

void SetReportMailServer(TmMailer& Mailer, const TMailData& Data, bool Error) {
  Mailer.Host = Data.SMTP;
  Mailer.Port = Data.Port;
  Mailer.UserId = Data.Username;
  Mailer.Password = Data.Password;
  Mailer.SetSecureTransfer(Data.SecureMode);
  Mailer.HeloName = kMailProgramName;
  Mailer.Priority = Error ? mpHigh : mpNormal;
  if (ZvSettings.OtherSettings.SMTPLog) {
    // The name is set first, so the log already has its file when writing is switched on.
    Mailer.SetLogname(GetSettingsDir() + kSmtpLogName);
    Mailer.SetWriteLogFile(true);
  }
  // A sender without an address is a name; the reply address stands in.
  if (Data.Sender.find('@') != std::string::npos) {
    Mailer.From.Name = kMailProgramName;
    Mailer.From.Address = Data.Sender;
  } else {
    // Sender "Backup" gives the name "Backup" with the address from ReplyTo; if ReplyTo is empty
    // as well, From has no address.
    Mailer.From.Name = Data.Sender;
    Mailer.From.Address = Data.ReplyTo;
  }
}
