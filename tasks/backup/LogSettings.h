#pragma once
// The log settings of a task as their dialog edits them: the mode word
// (level and options), the name of a task's own log file and which options
// each kind of task offers.
#include <cstdint>
#include <string>

// Which task the log belongs to (the transfer layer has a TLogKind of its
// own: the kinds of protocol log lines).
enum TTaskLogKind : std::uint8_t { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

// Bit of the mode word: the error summary at the end of the log.
inline constexpr int kLogErrorSummary = 0x080;

// The dialog's caption by kind (untranslated).
const char* LogDialogCaption(TTaskLogKind Kind);
// "V-", "R-", "C-" before the suggested name of a verify, restore or
// cleanup log; nothing for a backup.
std::string LogNamePrefix(TTaskLogKind Kind);
// The name "Set to name of task" proposes.
std::string TaskLogNameFor(TTaskLogKind Kind);

// What the dialog shows of a mode word.
struct TLogModeView {
  int Level = 0;                // 0 off, 1 short, 2 long, 3 verbose
  bool Extra = false;           // the extra-lines box
  bool ExtraShown = false;
  const char* ExtraCaption = "";  // untranslated
  bool Print = false;
  bool Summary = false;
  bool SummaryShown = false;
};
// The extra-lines box and the error summary as offered at Level for Kind:
// verbose logs and cleanups have no extra lines; short logs offer warnings
// and details, long ones (backups only) skipped files; the summary needs a
// long log. What is not offered is off.
TLogModeView LogModeView(TTaskLogKind Kind, int Mode);
// The mode word of the dialog's choice; DeletePrevious counts only with a
// log file of the task's own. Bits the dialog does not show are dropped.
int BuildLogMode(const TLogModeView& View, bool OwnFile, bool DeletePrevious);

// The name stored for the typed Name: a ".log" file (another extension
// gets ".log" appended), relative to LogDir when it lies below it.
std::string StoredLogName(const std::string& Name, const std::string& LogDir);
// The folder a name refers to, as the dialog's "Directory:" line shows it:
// LogDir, or nothing when the name is absolute or begins with "%dest%".
std::string LogNameFolder(const std::string& Name, const std::string& LogDir);
// The settings "Set values to global preferences" takes from the program's
// default mode word: its level and options, and "%taskname%.log" when the
// word asks for a log per task.
void GlobalLogDefaults(int DefaultMode, int& Mode, std::string& Name);
