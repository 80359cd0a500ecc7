/*
 * Carries a restore, verify or cleanup run from its task file to its exit code, with the log, the
 * mail and the password questions on the way. TTaskRunFrame opens the log when constructed; a run
 * must then be attached before a report, RunOnFtp or Finish, since these write through end_. The
 * free functions do the work and take log, mail and result as arguments, so they also serve
 * without a frame. Failures travel as text: OpenTaskFtp fills Failure, ReportTaskFailure spreads
 * it to log, mail and status, and FinishTaskRun sends the mail and closes the log.
 */
#include "tasks/common/TaskRunCommon.h"

#include <cstdio>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "engine/StoredPasswords.h"
#include "core/ZvSettings.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/end/LogViewer.h"

// "Backup_?" becomes "Backup_*". A template without a "?" gets the star at its end, so "Backup"
// becomes "Backup*" and an empty template matches every name.
std::string DriveFolderMask(const std::string& Template) {
  return Template.find('?') == std::string::npos ? Template + "*"
                                                 : ReplaceAllText(Template, "?", "*");
}

// Zero takes the plural form: "0 errors".
std::string ErrorCountText(int Count) {
  return Count == 1 ? std::string(_("1 error")) : SafeFormat(_("%u errors"), {Count});
}

// Once stop_ is set, later calls return false at once with Skip false and an empty Password. The
// caller must therefore look at Stop() after a false without Skip, or it would go on through the
// remaining files.
bool TFilePasswords::Ask(const std::string& Prompt, std::string& Password, bool& Skip) {
  Skip = false;
  Password.clear();
  if (stop_ != TPasswordStop::None) return false;
  // Asked where nobody answers, the question would only be printed, once
  // for every encrypted file.
  if (!host_.Prompter().CanAsk()) {
    stop_ = TPasswordStop::NobodyToAsk;
    stopText_ = _("This task needs its password, and no window can ask for it");
    return false;
  }
  const TModalResult Answer =
      host_.Prompter().InputPassword(kDefaultDialogPos, caption_, Prompt, true, Password);
  if (Answer == mrOk) return true;
  // Skipping leaves stop_ at None, so the next encrypted file can be asked about again. An answer
  // other than OK or Yes, such as a closed dialog, counts as a cancel of the run.
  if (Answer == mrYes) {
    Skip = true;
    return false;
  }
  stop_ = TPasswordStop::Cancelled;
  stopText_ = _("Canceled by user");
  return false;
}

// With kPasswordTries at 3, the first and second refusal return true and the caller may ask again;
// the third sets stop_ and the text that WriteStop puts in the log and the mail.
bool TFilePasswords::Refused(const std::string& Name) {
  if (++refusals_ < kPasswordTries) return true;
  stop_ = TPasswordStop::Refused;
  stopText_ = SafeFormat(_("The password for \"%s\" was refused %u times: the run stops"),
                         {Name, kPasswordTries});
  return false;
}

// Meant for a run that was stopped: with stop_ at None it would write an error line without text
// and return psError.
TResultStatus TFilePasswords::WriteStop(TTaskLog& Log, TRestoreMail& Mail) const {
  if (stop_ == TPasswordStop::Cancelled) return psCancel;
  Log.WriteToLog(kLineShort, kLogError + stopText_);
  Mail.Add(kLogError + stopText_);
  return psError;
}

// The cases name each value of TPasswordStop and there is no default, so a compiler can warn here
// when a new value is added.
int TFilePasswords::ExitCode() const {
  switch (stop_) {
    case TPasswordStop::NobodyToAsk: return kExitInvalidTask;
    case TPasswordStop::Cancelled: return kExitCancelled;
    case TPasswordStop::Refused: return kExitErrors;
    case TPasswordStop::None: break;
  }
  return 0;
}

namespace {

std::string FtpConnectionFailedText(const TFtpParams& FtpPar) {
  return _("Connection to FTP server failed") + std::string(": ") +
         BuildFtpUrl(FtpPar, FtpPar.Directory);
}

}  // namespace

// Login goes in three steps: ask for missing passwords, connect until the server accepts or no new
// password comes, then enter the folder. Storing a typed password comes last and cannot undo the
// connection: the result stays true and NotStored carries the reason.
bool OpenTaskFtp(IRunHost& Host, TInteraction IaMode, const std::string& TaskFile,
                 const TFtpParams& FtpPar, std::unique_ptr<TExtFtp>& Ftp, std::string& Failure,
                 std::string& NotStored) {
  const std::string Failed = FtpConnectionFailedText(FtpPar);
  // Typed passwords go into this copy. FtpPar keeps what the task held, and comparing the two at
  // the end shows which passwords were typed.
  TFtpParams Par = FtpPar;
  // A quiet run, or one with nobody to ask, gives the same false as a dismissed dialog, so both
  // end as an unanswered password.
  const auto Ask = [&Host, IaMode](const std::string& Prompt, const char*, std::string& Password) {
    return IaMode != iaQuiet && Host.Prompter().CanAsk() &&
           Host.Prompter().InputPassword(kDefaultDialogPos, _("FTP connection"), Prompt, false,
                                         Password) == mrOk;
  };
  // The raw value is read from the task file again. If it is not empty although the password is
  // being asked for, one is stored but could not be deciphered, and the note says so; without a
  // task file there is no note.
  const auto Note = [&TaskFile](const char* Section) {
    return !TaskFile.empty() &&
                   !TUnicodeIniFile::CreateForRead(TaskFile)->ReadString(Section, "Password", "").empty()
               ? UnreadPasswordNote(Section, "Password")
               : std::string();
  };
  TFtpTypedPasswords Passwords(Par, Ask, Note);
  // Without its password the server cannot be logged in to: a login
  // failure, not a missing folder.
  const auto Unanswered = [&] {
    Failure = Failed + " (" + Passwords.Unanswered() + ")";
    return false;
  };
  if (!Passwords.AskMissing()) return Unanswered();
  // Failure is rewritten on each failed attempt, so the last error is the one reported. The loop
  // goes on only after a refused login for which AskAgain got another password.
  for (;;) {
    std::string Error;
    TFtpRefusedLogin Refused = TFtpRefusedLogin::None;
    if (OpenFtpConnection(Par, Ftp, IaMode != iaQuiet, &Error, &Refused, false)) break;
    Failure = Error.empty() ? Failed : Failed + " (" + Error + ")";
    // With nothing left unanswered the connection error already in Failure stands; otherwise the
    // text about the missing password replaces it.
    if (!Passwords.AskAgain(Refused)) return Passwords.Unanswered().empty() ? false : Unanswered();
  }
  // What reads a backup makes no folder on the server: a missing one is a
  // backup location that is not there.
  if (!Ftp->EnterRemoteDir(Par.Directory)) {
    Failure = SafeFormat(_("Could not change to FTP directory \"%s\""), {Par.Directory});
    // The client's own error text has to be read before the reset below destroys the client.
    if (!Ftp->IndyError().empty()) Failure += " (" + Ftp->IndyError() + ")";
    Ftp.reset();
    return false;
  }
  // Offered only now that the server took them: a mistyped password is
  // never stored.
  const bool ServerTyped = FtpPar.Password.empty() && !Par.Password.empty();
  const bool ProxyTyped = FtpPar.Proxy.Password.empty() && !Par.Proxy.Password.empty();
  if ((ServerTyped || ProxyTyped) && !TaskFile.empty() &&
      Host.Prompter().ConfirmStorePassword(TaskFile)) {
    if (ServerTyped)
      StorePasswordInFile(TaskFile, kFtpSection, "Password", Par.Password, {}, NotStored);
    // Skipped when storing the server password failed, so that the first reason in NotStored is
    // not overwritten.
    if (ProxyTyped && NotStored.empty())
      StorePasswordInFile(TaskFile, kFtpProxySection, "Password", Par.Proxy.Password, {}, NotStored);
  }
  return true;
}

// Has to run after the run has set its RunStatus: a code other than 0 is kept, and the digest is
// changed only for a run that was otherwise without errors.
void ReportPasswordNotStored(TTaskLog& Log, TRestoreMail& Mail, const std::string& NotStored,
                             int& RunStatus) {
  if (NotStored.empty()) return;
  Log.WriteToLog(kLineShort, kLogError + NotStored);
  Mail.Add(kLogError + NotStored);
  if (RunStatus != 0) return;
  RunStatus = kExitErrors;
  // The end line, written before, says OK of the files alone.
  Log.Digest().Status = _("The password could not be stored in the task file");
}

// Requests are polled between waits of 200 ms, so a cancel or pause takes effect with about that
// delay. After a cancel the loop still waits for the worker to end, so on return the caller may
// use what the worker worked on.
void RunWorkerToEnd(TCopyThread& Worker, TRunRequests& Requests, bool Pausable) {
  Worker.Start();
  bool Cancelled = false;
  while (!Worker.WaitFor(200)) {
    if (!Cancelled && Requests.CancelRequested() != TRunRequests::crNone) {
      Worker.CancelThread();
      Cancelled = true;
    }
    // Passed on in each round, so a withdrawn pause releases the worker. After a cancel it is left
    // alone, since a worker put back on hold might not reach its end.
    if (Pausable && !Cancelled) Worker.SetPaused(Requests.PauseRequested());
  }
}

// The display comes first and may wait for the user, so the end time in the log is taken after it
// is gone. End is const, but its members are references: the assignments below change the run's
// own fields.
TBuResult ShowTaskRunEnd(IRunHost& Host, TTaskLog& Log, const TTaskRunEnd& End, TResultStatus Mode,
                         const std::string& Title, const std::string& Line,
                         const std::string& Line2, const std::string& StatusLine,
                         const std::string& MailLine, int Wait, TBuResult OnCancel,
                         const std::function<void()>& Before) {
  const int Shown = Host.Progress().ShowStatus(
      Mode, Title, Line, Line2, Mode == psOK ? kStatusColorOK : kStatusColorFailed, Wait);
  Log.WriteErrorSummary();
  if (Before) Before();
  WriteRunEnd(Log, End.Mail, Host.Clock().Now(), StatusLine);
  // Not added to the mail here; FinishTaskRun hands it to Mail.Send as the last line.
  End.LastLine = MailLine;
  End.EndState = Shown;
  // A cancelled run ignores the action chosen on the display, though EndState still keeps the
  // answer.
  if (Mode == psCancel) return OnCancel;
  return ProgressResultToAction(Shown);
}

void WriteRunEnd(TTaskLog& Log, TRestoreMail& Mail, TDateTime Now, const std::string& StatusLine) {
  const std::string EndLine =
      kLogStart + _("End") + std::string(": ") + FormatDateTime("yyyy-mm-dd hh:nn:ss", Now);
  Log.WriteToLog(kLineShort, EndLine);
  Mail.Add(EndLine);
  Log.WriteToLog(kLineShort, StatusLine);
  Mail.Add(StatusLine);
}

void OpenTaskRunLog(TTaskLog& Log, int ProtMode, const std::string& LogName, TMailMode MailMode,
                    const TMailData& MailData, bool Prompt, const std::string& Caption) {
  // The log is attached only if the task sends mail at all and its mail settings also ask for the
  // log.
  const bool AttachLog = MailMode != mmNone && MailData.LogMode != mmNone;
  Log.CheckLogError(Log.OpenLogFile(ProtMode, LogName, AttachLog), Prompt);
  Log.InitLog(Caption);
}

// The same lines go to three places in the same order, reasons first and the failure last.
// RunStatus is not touched, so the caller has to set the exit code itself.
void ReportTaskFailure(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, TMailMode MailMode,
                       bool Prompt, const std::string& MailAction, const std::string& Title,
                       const std::string& Failure, TRunResult& Result, std::string& StatusText,
                       std::string& LastLine, const std::vector<std::string>& Reasons) {
  Log.BeginLog(Host.Clock().Now(), Title);
  for (const std::string& Reason : Reasons) Log.WriteToLog(kLineShort, kLogError + Reason);
  Log.WriteToLog(kLineShort, kLogError + Failure);
  if (Prompt) {
    std::string Text;
    for (const std::string& Reason : Reasons) Text += Reason + "\n";
    TPoint Pos = kDefaultDialogPos;
    Host.MessageBox().Execute(Pos, Text + Failure, 0, mdtError, mbClose, dmActiveForm);
  }
  Result.FailureText = Failure;
  // A mail already started is kept, so the lines the run has added so far are not lost.
  if (!Mail.Started()) Mail.Init(MailMode, Host.Clock().Now(), MailAction, Title);
  for (const std::string& Reason : Reasons) Mail.Add(kLogError + Reason);
  Mail.Add(kLogError + Failure);
  StatusText = Failure;
  LastLine = kLogError + Failure;
}

void ReportInvalidTask(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, TMailMode MailMode,
                       bool Prompt, const std::string& MailAction, const std::string& Title,
                       const std::string& TaskFile, const std::vector<TTaskFileFinding>& Findings,
                       TRunResult& Result, std::string& StatusText, std::string& LastLine) {
  std::vector<std::string> Reasons;
  for (const TTaskFileFinding& Finding : Findings) Reasons.push_back(Finding.Message);
  const std::string Failure = _("Invalid task configuration") + std::string(": ") + TaskFile;
  // Mail settings that do not read would carry the report (and the
  // password) other than the task asked, perhaps in clear.
  for (const TTaskFileFinding& Finding : Findings) {
    // One finding in the Mail section turns mail off for this report. Both the local mode and the
    // mail object are set, so ReportTaskFailure cannot start the mail again with the task's mode.
    // Findings in other sections leave mail as it was.
    if (Finding.Section != "Mail") continue;
    MailMode = mmNone;
    Mail.Init(mmNone, Host.Clock().Now(), MailAction, Title);
  }
  ReportTaskFailure(Host, Log, Mail, MailMode, Prompt, MailAction, Title, Failure, Result,
                    StatusText, LastLine, Reasons);
  // A run from a script is told on its error output what to put right.
  for (const std::string& Reason : Reasons) std::fprintf(stderr, "%s\n", Reason.c_str());
  std::fprintf(stderr, "%s\n", Failure.c_str());
}

// A failed task does not end the list. If three tasks end with success, 4 and 2, the list returns
// 4. Names are split at commas, and quotes allow a comma inside a name.
int RunTaskFileList(const std::string& List, const std::string& Ext, IRunHost& Host,
                    bool ResetRequests,
                    const std::function<void(const std::string&, TRunResult&)>& Start) {
  TSignalCancelGuard Signals(Host.Requests());
  int Code = kExitOK;
  std::string Rest = List;
  while (!Rest.empty()) {
    const std::string Item = MakeTaskFileName(Trim(ReadNextQuotedItem(Rest, ',', '"')), Ext);
    if (Item.empty()) continue;
    TRunResult Result;
    Start(Item, Result);
    if (Code == kExitOK) Code = Result.ExitCode.Code;
    // Tested before the reset below, which would clear the request. A cancel meant for the current
    // task alone lets the list go on.
    if (Host.Requests().CancelRequested() == TRunRequests::crAllTasks) break;
    if (ResetRequests) Host.Requests().Reset();
  }
  return Code;
}

// The order matters: the mail is sent while the log is still open, as Send is given the log, and
// the log is shown only after it is closed. StatusResult must be set before the call, because its
// kProgressShowLog bit decides whether the log is shown.
void FinishTaskRun(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, const TMailData& MailData,
                   int RunStatus, const std::string& StatusText, const std::string& LastLine,
                   const std::string& TaskFile, TBuResult Outcome, TRunFrame& Frame,
                   TRunResult& Result) {
  Mail.Send(MailData, Log, RunStatus != 0, std::string("  ") + _("Status: ") + StatusText,
            LastLine, TaskFile, Result.StartTime, Host.Clock().Now());
  if (RunStatus != 0) Result.SetExitCode(RunStatus, 0, ecOverwrite);
  Result.Result = Outcome;
  Result.ResultText = StatusText;
  Result.EndTime = Host.Clock().Now();
  // Tells that the run came to its end, not that it had no errors: those are in the exit code.
  Result.Completed = Outcome != brError;
  Frame.StopIcon();
  // Closing the log forgets whether the run wrote one.
  const bool Written = Log.ActMode > 0;
  // Only a backup run leaves an entry in the error log.
  Log.CloseLogFile(false);
  Result.LogFile = Log.LastLogFile;
  Frame.AllowSleep();
  // Shown once the log is complete, with the end lines the run wrote after
  // the end state.
  if (Result.StatusResult & kProgressShowLog) ShowRunLog(Written ? Result.LogFile : "");
}

// Task file name, mail data and result are held by reference and must outlive the frame; Kind is
// copied. Result is emptied here, so counters have to be set after construction.
TTaskRunFrame::TTaskRunFrame(IRunHost& Host, TInteraction IaMode, const std::string& TaskFile,
                             const TTaskRunKind& Kind, int ProtMode, const std::string& LogName,
                             TMailMode MailMode, const TMailData& MailData, TRunResult& Result)
    : host_(Host),
      iaMode_(IaMode),
      taskFile_(TaskFile),
      kind_(Kind),
      mailMode_(MailMode),
      mailData_(MailData),
      result_(Result),
      quiet_(IsQuietMode(IaMode)),
      prompt_(IaMode == iaPrompt),
      frame_(Host.System()) {
  Result = TRunResult();
  if (quiet_) frame_.AnimateIcon(kind_.Icon);
  frame_.KeepAwake(false);
  log_.RunKind = kind_.LogKind;
  OpenTaskRunLog(log_, ProtMode, LogName, MailMode, MailData, prompt_, kind_.Caption);
  Result.StartTime = Host.Clock().Now();
}

// Needs an attached run, and Finish must still follow to send the mail and close the log.
void TTaskRunFrame::ReportInvalid(const std::vector<TTaskFileFinding>& Refusals) {
  end_->RunStatus = kExitInvalidTask;
  ReportInvalidTask(host_, log_, end_->Mail, mailMode_, prompt_, kind_.Caption,
                    kind_.TaskTitle + std::string(": ") + taskFile_, taskFile_, Refusals, result_,
                    end_->StatusText, end_->LastLine);
}

// Reports nothing itself beyond the digest: the returned text is for the caller to pass on, for
// example to ReportFailure.
std::string TTaskRunFrame::ServerFailed(const std::string& Why, const TFtpParams& FtpPar) {
  log_.Digest().Status = _("Connection to FTP server failed");
  return Why.empty() ? FtpConnectionFailedText(FtpPar) : Why;
}

bool TTaskRunFrame::RunOnFtp(const TFtpParams& FtpPar, std::string& Failure,
                             const std::function<void(TExtFtp&)>& Body) {
  std::unique_ptr<TExtFtp> Ftp;
  std::string NotStored;
  if (!OpenTaskFtp(host_, iaMode_, taskFile_, FtpPar, Ftp, Failure, NotStored)) return false;
  Body(*Ftp);
  try {
    // Body has done its work by now, so an error while saying goodbye to the server does not
    // change the outcome.
    Ftp->Disconnect();
  } catch (const std::exception&) {
  }
  // Comes after Body, which may have set a RunStatus of its own that must be kept.
  ReportPasswordNotStored(log_, end_->Mail, NotStored, end_->RunStatus);
  return true;
}

// Unlike ReportInvalid it sets no exit code, so RunStatus has to be set by the run.
void TTaskRunFrame::ReportFailure(const std::string& Failure) {
  ReportTaskFailure(host_, log_, end_->Mail, mailMode_, prompt_, kind_.Caption,
                    kind_.TaskTitle + std::string(": ") + taskFile_, Failure, result_,
                    end_->StatusText, end_->LastLine);
}

// A lost log turns success into kExitErrors but leaves another code as it is. Its line must be
// added before FinishTaskRun, which sends the mail.
void TTaskRunFrame::Finish(TBuResult Outcome) {
  // A run without the log it was asked to write is no silent success.
  if (log_.LogLost()) {
    end_->Mail.Add(kLogError + SafeFormat(_("The log file could not be written: \"%s\""),
                                          {log_.LastLogFile}));
    if (end_->RunStatus == kExitOK) end_->RunStatus = kExitErrors;
  }
  result_.StatusResult = end_->EndState;
  FinishTaskRun(host_, log_, end_->Mail, mailData_, end_->RunStatus, end_->StatusText,
                end_->LastLine, taskFile_, Outcome, frame_, result_);
}

// A setting of 4096 is used as it is; 4095, 0 or a negative value gives 4 MiB (4194304 bytes).
// There is no upper limit here.
int RunBufferSize() {
  constexpr int kSmallest = 4096;
  const int Setting = ZvSettings.CopySettings.BufferSize;
  return Setting >= kSmallest ? Setting : 4 * 1024 * 1024;
}
