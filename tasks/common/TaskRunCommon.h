#pragma once
// What the runs of restore, verify and cleanup tasks share: finding the
// per-drive folders in a path, the lines that close a run's log and mail,
// and the frame of a run started from a task file (its log, the report of a
// run that could not start, and the result handed back).
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/TaskSummaries.h"
#include "core/TrustedFiles.h"
#include "engine/CopyThread.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/RunFrame.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/common/RestoreMail.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"
#include "transfer/MailData.h"

// The mask of folder names a drive template makes.
std::string DriveFolderMask(const std::string& Template);

// "1 error", "3 errors".
std::string ErrorCountText(int Count);

// The block size restore and verify read and compare in: the program's
// setting, or its default where the setting is missing or too small to be
// meant (a block of a few bytes makes a run of large files crawl).
int RunBufferSize();

// The questions a restore or verify run asks for the password of its
// encrypted files. A question nobody can answer, one the user cancelled and
// a password refused on its last try each end the run: going on file after
// file would print the same question over and over, or ask without end.
enum class TPasswordStop { None, NobodyToAsk, Cancelled, Refused };
inline constexpr int kPasswordTries = 3;

class TFilePasswords {
public:
  TFilePasswords(IRunHost& Host, std::string Caption)
      : host_(Host), caption_(std::move(Caption)) {}
  // Asks under the run's caption. true with Password set; false with Skip
  // set (the user skipped this file) or with Stop() set.
  bool Ask(const std::string& Prompt, std::string& Password, bool& Skip);
  // The password given for Name was refused; false when that was its last
  // try (Stop() is then Refused).
  bool Refused(const std::string& Name);
  TPasswordStop Stop() const { return stop_; }
  // The exit code and the error text of the run's end (Stop() not None).
  int ExitCode() const;
  const std::string& StopText() const { return stopText_; }
  // The end state of a run the questions stopped; its error line goes to
  // Log and Mail (a cancel needs none: the status says it).
  TResultStatus WriteStop(TTaskLog& Log, TRestoreMail& Mail) const;

private:
  IRunHost& host_;
  std::string caption_;
  TPasswordStop stop_ = TPasswordStop::None;
  std::string stopText_;
  int refusals_ = 0;
};

// The FTP connection of a restore, verify or cleanup task read from
// TaskFile: a missing login password is asked through the host's prompter
// (not in a quiet run), and once the server accepted it a terminal's user
// may store it in the task file; NotStored then tells why that failed.
// The client is in FtpPar.Directory, which is never made. false with
// Failure set (why the login, the connection or the folder failed) when
// there is no connection.
bool OpenTaskFtp(IRunHost& Host, TInteraction IaMode, const std::string& TaskFile,
                 const TFtpParams& FtpPar, std::unique_ptr<TExtFtp>& Ftp, std::string& Failure,
                 std::string& NotStored);

// A password the user asked to store that could not be stored: an error of
// the run (RunStatus becomes 4 unless it tells of worse), in its log and mail.
void ReportPasswordNotStored(TTaskLog& Log, TRestoreMail& Mail, const std::string& NotStored,
                             int& RunStatus);

// Starts Worker and waits for its end. A cancel request stops it; while
// Pausable, a pause request holds it until the request is withdrawn.
void RunWorkerToEnd(TCopyThread& Worker, TRunRequests& Requests, bool Pausable);

// The end time and the status line, to the log and the mail.
void WriteRunEnd(TTaskLog& Log, TRestoreMail& Mail, TDateTime Now, const std::string& StatusLine);

// Opens the task's log and starts it with Caption; a log that cannot be
// opened is reported (asked about when Prompt).
void OpenTaskRunLog(TTaskLog& Log, int ProtMode, const std::string& LogName, TMailMode MailMode,
                    const TMailData& MailData, bool Prompt, const std::string& Caption);

// A run that could not start or went wrong before its own report: the reason
// goes to the log under Title, to the user when Prompt, and to the mail,
// which is started with MailAction when the run had not started it.
// Reasons, when given, are logged and mailed before the failure, one line each.
void ReportTaskFailure(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, TMailMode MailMode,
                       bool Prompt, const std::string& MailAction, const std::string& Title,
                       const std::string& Failure, TRunResult& Result, std::string& StatusText,
                       std::string& LastLine, const std::vector<std::string>& Reasons = {});

// A task file whose values no run may use (the findings of its reader): each
// finding and "Invalid task configuration" go to the log, the mail, the user
// when Prompt, and stderr. The caller runs nothing of the task and ends with
// the exit code of an invalid task.
void ReportInvalidTask(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, TMailMode MailMode,
                       bool Prompt, const std::string& MailAction, const std::string& Title,
                       const std::string& TaskFile, const std::vector<TTaskFileFinding>& Findings,
                       TRunResult& Result, std::string& StatusText, std::string& LastLine);

// Runs the task files of the comma-separated List one after another by
// Start, their names completed with Ext; the first exit code other than
// success is returned, and a request to cancel all tasks ends the list.
// With ResetRequests, what one task was asked does not reach the next.
int RunTaskFileList(const std::string& List, const std::string& Ext, IRunHost& Host,
                    bool ResetRequests,
                    const std::function<void(const std::string&, TRunResult&)>& Start);

// Sends the mail, fills Result (all but its counters) and ends what the start
// of the run began: the busy icon, the log, the hold on sleep.
void FinishTaskRun(IRunHost& Host, TTaskLog& Log, TRestoreMail& Mail, const TMailData& MailData,
                   int RunStatus, const std::string& StatusText, const std::string& LastLine,
                   const std::string& TaskFile, TBuResult Outcome, TRunFrame& Frame,
                   TRunResult& Result);

// What sets one kind of task run apart in its frame.
struct TTaskRunKind {
  int Icon = 0;  // the busy icon's set when quiet ('R', 'V', 'C')
  TRunKind LogKind = TRunKind::Backup;
  std::string Caption;    // of the log, and the action of a failure's mail
  std::string TaskTitle;  // "Restore task": with the task file, a failure's title
};

// Where a run of the kind keeps its end: its mail, exit code, status text,
// the last line of its mail and what its end state returned.
struct TTaskRunEnd {
  TRestoreMail& Mail;
  int& RunStatus;
  std::string& StatusText;
  std::string& LastLine;
  int& EndState;
};

// Where Run keeps its end: in members named as in TTaskRunEnd.
template <class TRun>
TTaskRunEnd TaskRunEndOf(TRun& Run) {
  return TTaskRunEnd{Run.Mail, Run.RunStatus, Run.StatusText, Run.LastLine, Run.EndState};
}

// The end of a run on the display and in the log: the end state shown under
// Title (OK in green, else in the failure colour), the errors summed up,
// Before (lines of the kind's own, when given), then StatusLine last in the
// log and the mail. End keeps MailLine as the mail's last line and what the
// display answered. Returns the end action chosen there, or OnCancel when
// the run was cancelled.
TBuResult ShowTaskRunEnd(IRunHost& Host, TTaskLog& Log, const TTaskRunEnd& End, TResultStatus Mode,
                         const std::string& Title, const std::string& Line,
                         const std::string& Line2, const std::string& StatusLine,
                         const std::string& MailLine, int Wait, TBuResult OnCancel,
                         const std::function<void()>& Before = {});

// The frame a restore, verify or cleanup run of a task shares. The
// constructor starts it (the busy icon when quiet, the hold on sleep, the
// log opened, the start time); the run's own object, made on that log, is
// then attached and the reports go to its end; Finish ends the run. What
// the start held is let go by Finish, or by the frame on any other way out.
class TTaskRunFrame {
public:
  // Task gives the log and mail settings (ProtMode, TaskLogName, MailMode,
  // MailData; it outlives the frame); Dest is the folder the log's name may
  // name.
  template <class TTask>
  TTaskRunFrame(IRunHost& Host, TInteraction IaMode, const std::string& TaskFile,
                const TTaskRunKind& Kind, const TTask& Task, const std::string& Dest,
                TRunResult& Result)
      : TTaskRunFrame(Host, IaMode, TaskFile, Kind, Task.ProtMode,
                      ExpandTaskNameDest(Task.TaskLogName, TaskFile, Dest), Task.MailMode,
                      Task.MailData, Result) {}
  TTaskRunFrame(const TTaskRunFrame&) = delete;
  TTaskRunFrame& operator=(const TTaskRunFrame&) = delete;

  TTaskLog& Log() { return log_; }
  bool Quiet() const { return quiet_; }
  bool Prompt() const { return prompt_; }
  // End outlives every call below.
  void Attach(const TTaskRunEnd& End) { end_.emplace(End); }
  // Run keeps its end in members named as in TTaskRunEnd.
  template <class TRun>
  void Attach(TRun& Run) {
    Attach(TaskRunEndOf(Run));
  }

  // A task no run may use: reported with its Refusals, the run ends invalid.
  void ReportInvalid(const std::vector<TTaskFileFinding>& Refusals);
  // Connects to the task's server (OpenTaskFtp), runs Body on it and
  // disconnects; a password that could not be stored is reported after.
  // false with Failure set when there was no connection.
  bool RunOnFtp(const TFtpParams& FtpPar, std::string& Failure,
                const std::function<void(TExtFtp&)>& Body);
  // The run could not reach its server: the log's digest names the server,
  // not a folder, as what failed. Why the connection failed, else that it
  // failed with the server's address.
  std::string ServerFailed(const std::string& Why, const TFtpParams& FtpPar);
  // A run that could not start or failed before its own report.
  void ReportFailure(const std::string& Failure);
  // The counters of Result are the kind's and set before.
  void Finish(TBuResult Outcome);

private:
  TTaskRunFrame(IRunHost& Host, TInteraction IaMode, const std::string& TaskFile,
                const TTaskRunKind& Kind, int ProtMode, const std::string& LogName,
                TMailMode MailMode, const TMailData& MailData, TRunResult& Result);

  IRunHost& host_;
  TInteraction iaMode_;
  const std::string& taskFile_;
  TTaskRunKind kind_;
  TMailMode mailMode_;
  const TMailData& mailData_;
  TRunResult& result_;
  bool quiet_;
  bool prompt_;
  TRunFrame frame_;
  TTaskLog log_;
  std::optional<TTaskRunEnd> end_;
};

// Reads TaskFile into a TTask with Read(File, Task, Message, &Findings) and
// hands the task and its findings to Run. A file that cannot be read is
// told on standard error and ends as "task not found"; one that cannot be
// read whole (IniFileDamaged), or that is not trusted (TrustedFiles.h), as
// an invalid task.
template <class TTask, class TRead, class TRun>
TBuResult RunTaskFile(const std::string& TaskFile, TRunResult& Result, TRead Read, TRun Run) {
  Result = TRunResult();
  TTask Task;
  std::string Message;
  std::vector<TTaskFileFinding> Findings;
  // A file another account could have put there or changed runs nothing.
  if (!IsTrustedFile(TaskFile, Message)) {
    std::fprintf(stderr, "%s\n", Message.c_str());
    Result.SetExitCode(kExitInvalidTask, 0);
    return brError;
  }
  if (!Read(TaskFile, Task, Message, &Findings)) {
    std::fprintf(stderr, "%s\n", Message.c_str());
    Result.SetExitCode(IniFileDamaged(TaskFile) ? kExitInvalidTask : kExitTaskNotFound, 0);
    return brError;
  }
  return Run(Task, Findings);
}
