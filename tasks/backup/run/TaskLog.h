#pragma once
// The task log: one UTF-8 text file (with the byte-order mark) that every
// task run appends one section to, a temporary copy of the run's lines for
// printing and for the report mail, a numbered list of the run's errors for
// the summary, and after a failed backup one entry in "ZvErrors.log".
//
// The open log holds an exclusive flock: a second program instance (or any
// program that locks it the same way) then writes to "Task-1.log",
// "Task-2.log", ... instead of mixing its lines into ours.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ZvSettings.h"
#include "platform/FileSystem.h"

// Bits of the log mode word.
inline constexpr int kLogModeLevel = 0x003;    // 0 off, 1 short, 2 long, 3 verbose
inline constexpr int kLogModeExtra = 0x004;    // warnings and details at short level
inline constexpr int kLogModePrint = 0x040;    // print the run's lines afterwards
inline constexpr int kLogModeSummary = 0x080;  // number errors, write a summary
inline constexpr int kLogModeAnew = 0x100;     // delete the previous entries

// Line modes: the lowest level a line is written at; kLineWarning marks a
// warning or detail of level long that short logs with the extra bit get.
inline constexpr int kLineShort = 1;
inline constexpr int kLineLong = 2;
inline constexpr int kLineVerbose = 3;
inline constexpr int kLineWarning = 6;

// Line prefixes.
inline const std::string kLogStart = "  ==> ";
inline const std::string kLogError = "  *** ";
inline const std::string kLogDetail = "      -> ";
inline const std::string kLogSummaryEntry = "      => ";
inline const std::string kLogExternal = "  ### ";
inline const std::string kLogInfo = "  ->  ";

// Name of the program-wide error log in the log folder.
inline constexpr const char* kErrorLogName = "ZvErrors.log";

// Whether a line of mode LineMode goes into a file of level word Level.
bool LogLineAdmitted(int Level, int LineMode);

// What the log needs of its surroundings. Empty functions do nothing (no
// error window, no printing, no message box, no system log) and a missing
// clock reads the system's.
struct TTaskLogHooks {
  std::function<TDateTime()> Now;
  // The error window of the run: opened with the first numbered error
  // (title, description), then one line per error, ended at close.
  std::function<void(const std::string& Title, const std::string& Desc)> OpenErrorView;
  std::function<void(const std::string& Text)> AddErrorViewItem;
  std::function<void()> CloseErrorView;
  // Prints a finished temporary copy.
  std::function<void(const std::string& FileName)> PrintFile;
  // The error box of CheckLogError with a question.
  std::function<void(const std::string& Text)> ErrorBox;
  // The system-log entry of a log that cannot be written: its event id and
  // the text of the entry.
  std::function<void(uint32_t EventId, const std::vector<std::string>& Strings)> EventLog;
  // The program's exit code, read when the log closes (default: the
  // program-wide code of RunResult.h).
  std::function<int()> ExitCode;
  // The pause between the two attempts at the error log (2 s by default).
  std::function<void(uint32_t Ms)> Sleep;
};

// What one run's log said, for whoever started the run from a terminal or
// a script: handed over each time a log is closed (also a log that is off,
// whose lines go nowhere).
// The kinds of run a task log reports.
enum class TRunKind : std::uint8_t { Backup, Restore, Verify, Cleanup };
// The text of an exit code with "!", in the words of the run it ends.
std::string RunStatusText(int Status, TRunKind Kind);

struct TRunLogDigest {
  std::string LogFile;  // empty when the run wrote no log
  // The text after "Status: " of the run's end line; empty when it wrote none.
  std::string Status;
  // The first kRunDigestErrors error lines, without their prefix, control
  // characters escaped; ErrorCount counts them all.
  std::vector<std::string> Errors;
  int ErrorCount = 0;
  // The run's exit code: its own where the run keeps one, else the
  // program's when the run changed it, else 0.
  int ExitCode = 0;
  TDateTime Start = 0;
  TDateTime End = 0;
  // Files and bytes the run wrote; negative where the run does not tell.
  int64_t Files = -1;
  int64_t Bytes = -1;
  // Files the run deleted (synchronisation, clearing); negative where the
  // run does not tell.
  int64_t Deleted = -1;
  // A simulation: the counts are what a run would have written and deleted.
  bool Simulation = false;
  TRunKind Kind = TRunKind::Backup;  // the run the log reports
};
inline constexpr size_t kRunDigestErrors = 5;

// Receives the digest of every task log that closes, from the run's thread;
// an empty function (the default) none.
void SetRunLogDigestHandler(std::function<void(const TRunLogDigest&)> Handler);

class TTaskLog {
public:
  TTaskLog();
  ~TTaskLog();
  TTaskLog(const TTaskLog&) = delete;
  TTaskLog& operator=(const TTaskLog&) = delete;

  TTaskLogHooks Hooks;

  // Settings the log reads; the program's by default.
  std::string DefaultLogFile;  // ProgLogFile
  std::string LogDir;          // GetSettingsDir()
  std::string TempDir;         // the program's temporary folder
  int LogSize = 0;             // kilobytes, 0 = no limit
  bool DecimalSizes = false;
  std::string MailLogPrefix = "ZV";
  bool Portable = false;       // a portable run writes no error-log entry

  // Fields of the log, named as the run's other modules know them.
  std::string LastLogFile;
  std::string TempLogName;
  std::string LogHeader;
  std::string LogBegin;
  std::string LogInfo;
  int ActMode = 0;
  int TempMode = 0;
  bool TempProt = false;
  bool ErrorSummary = false;
  bool ShowErrors = false;
  bool LogTime = false;
  // Null while no log was opened; an empty list while none was numbered.
  std::unique_ptr<std::vector<std::string>> LogErrorList;
  int CmdProtMode = -1;    // from the command line; negative when none
  std::string ErrorViewTitle;  // title of the error window (the task name)
  TRunKind RunKind = TRunKind::Backup;  // the run the log reports

  // Opens the log and, when asked, the temporary copy. 0 or the system
  // error of opening; logging is off for this run after a failure.
  int OpenLogFile(int APm, const std::string& ALogName, bool MailLog);
  // Reports a failed OpenLogFile: a line on stderr, a system-log entry and
  // with Prompt the error box.
  void CheckLogError(int ErrorCode, bool Prompt);
  // The run asked for a log and the last OpenLogFile could not give it one
  // (a link or another account's file at its name, a folder it cannot
  // write): the run's result carries a warning for it.
  bool LogLost() const { return fLogLost; }
  void InitLog(const std::string& Action);
  void BeginLog(TDateTime dt, const std::string& Desc);
  void WriteToLog(int Mode, const std::string& AMsg);
  void WriteToLog(const std::string& AMsg) { WriteToLog(kLineShort, AMsg); }
  void WriteToLog() { WriteToLog(kLineShort, std::string()); }
  void WriteErrorToLog(int Mode, const std::string& GMsg, const std::string& AMsg,
                       const std::string& EMsg1, const std::string& EMsg2);
  void WriteErrorToLog(const std::string& GMsg, const std::string& AMsg,
                       const std::string& EMsg1, const std::string& EMsg2) {
    WriteErrorToLog(kLineShort, GMsg, AMsg, EMsg1, EMsg2);
  }
  void WriteErrorToLog(int Mode, const std::string& GMsg, const std::string& AMsg,
                       uint32_t ErrCode);
  void WriteErrorToLog(const std::string& GMsg, const std::string& AMsg, uint32_t ErrCode) {
    WriteErrorToLog(kLineShort, GMsg, AMsg, ErrCode);
  }
  void WriteErrorToLog(int Mode, const std::string& GMsg, const std::string& AMsg) {
    WriteErrorToLog(Mode, GMsg, AMsg, std::string(), std::string());
  }
  void WriteErrorToLog(const std::string& GMsg, const std::string& AMsg) {
    WriteErrorToLog(kLineShort, GMsg, AMsg, std::string(), std::string());
  }
  void WriteErrorSummary();
  // Closes the log; with ErrorLog a failed run adds its entry to
  // "ZvErrors.log" and raises the program's error counter.
  void CloseLogFile(bool ErrorLog);
  void FlushLogFile(int Mode);
  // Closes the file (an external program may write to it) and reopens it.
  void ReleaseLogFile(int Mode);
  void ReopenLogFile(int Mode);
  int CurrentLogMode() const { return ActMode & kLogModeLevel; }
  // Whether a line of mode Mode goes into the log or its temporary copy:
  // a caller may spare building a line nobody writes.
  bool Admits(int Mode) const {
    return (ActMode > 0 && LogLineAdmitted(ActMode, Mode)) ||
           (TempProt && LogLineAdmitted(TempMode, Mode));
  }

  // ---- Lines held back for bookings that come later ----
  // A run that decides on files ahead of booking their copies opens a
  // place where the log would have had a booking; whatever is written after
  // an open place waits behind it. A place is filled between BeginFill and
  // EndFill (fills may nest); places are written in the order they were
  // opened, so the file reads as if every booking had come at its place. A
  // place opened while another is filled lies inside it, at that point of
  // its lines. The calls are kept, not their text: error numbers and times
  // are those of the writing.
  int OpenPlace();
  // Joined, a place opened before and not filled yet, when no line would
  // come between it and a place opened now: its fill then writes the
  // lines of both bookings one after the other. Otherwise a new place. The
  // files of a folder's archive, a million of them, take one place so.
  int OpenPlace(int Joined);
  void BeginFill(int Place);
  void EndFill(int Place);
  // Forgets what waits after Place (and what was opened inside it), and
  // with the place itself what it holds: lines of decisions a stop makes
  // void.
  void DropAfter(int Place, bool WithPlace);
  // Writes whatever waits, in order, and forgets every place.
  void ReleaseHeld();
  bool Holding() const { return !fHeld.empty(); }
  bool IsOpen() const { return fProt.IsOpen(); }
  // Full name of "ZvErrors.log" in the log folder.
  std::string ErrorLogName() const;
  // What this run wrote so far; the run adds its counts before the close.
  TRunLogDigest& Digest() { return fDigest; }

private:
  TDateTime Now() const;
  // Opens Name for appending under an exclusive lock; 0, or 33 when another
  // open holds the lock, or the error of opening.
  static uint32_t OpenLocked(const std::string& Name, TFsFd& Fd);
  // Opens the log another writer holds, to share it (this account's own only).
  static uint32_t OpenShared(const std::string& Name, TFsFd& Fd);
  static void WriteLine(TFsFd& Fd, const std::string& Line, bool Flush);
  void ReportLogError(uint32_t ErrorCode, const std::string& Name);
  void WriteToLogNow(int Mode, const std::string& AMsg);
  // Keeps what the digest needs of a line: error lines and the status line.
  void NoteForDigest(int Mode, const std::string& AMsg);
  void WriteErrorToLogNow(int Mode, const std::string& GMsg, const std::string& AMsg,
                          const std::string& EMsg1, const std::string& EMsg2);
  // True when Line was held back (it is written later, or never).
  bool Held(std::function<void()> Line);
  void WriteWaitingLines();

  // A place, or the lines written after one.
  struct THeldLines {
    int Id = 0;
    bool Place = false;
    bool Filled = false;
    // The place whose fill made it (its lines go on after a place opened
    // inside it); -1 for none.
    int Owner = -1;
    std::vector<std::function<void()>> Lines;
  };
  // A fill under way: its place, and where its lines go now.
  struct TFill {
    int Place;
    int Target;
  };
  std::deque<THeldLines>::iterator FindHeld(int Id);
  // Whether a place opened now could be Place (see OpenPlace); the entries
  // between that write nothing go, so that the next booking need not pass
  // them again.
  bool Join(int Place);
  // Empty, or an open place first.
  std::deque<THeldLines> fHeld;
  std::vector<TFill> fFills;
  int fNextPlace = 0;

  TRunLogDigest fDigest;
  bool fDigestOpen = false;  // opened since the last digest was handed over
  std::string fStatusHead;   // how the run's status line begins
  int fExitCodeAtOpen = 0;
  bool fLogLost = false;

  TFsFd fProt;
  TFsFd fMail;
  bool printAfter_ = false;
};
