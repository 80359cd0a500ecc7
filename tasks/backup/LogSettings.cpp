/*
 * Translates between the mode word of a task log and what its dialog shows, and settles the log's
 * file name. LogModeView unpacks the word and decides which options the level and task kind offer;
 * BuildLogMode packs the edited view again and leaves out what was not offered. The name functions
 * suggest a name, store it and find its folder.
 */
#include "tasks/backup/LogSettings.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"

const char* LogDialogCaption(TTaskLogKind Kind) {
  switch (Kind) {
    case lkVerify: return N_("Settings for Verify log");
    case lkRestore: return N_("Settings for Restore log");
    case lkCleanup: return N_("Settings for Cleanup log");
    default: return N_("Settings for Backup log");
  }
}

std::string LogNamePrefix(TTaskLogKind Kind) {
  switch (Kind) {
    case lkVerify: return "V-";
    case lkRestore: return "R-";
    case lkCleanup: return "C-";
    default: return {};
  }
}

std::string TaskLogNameFor(TTaskLogKind Kind) { return LogNamePrefix(Kind) + "%taskname%.log"; }

// A long log (level 2) of lkBackup offers skipped files and the summary; lkFtpBackup at the same
// level gets the summary alone. A bit that is set but not offered reads as off.
TLogModeView LogModeView(TTaskLogKind Kind, int Mode) {
  TLogModeView View;
  View.Level = Mode & kLogLevelMask;
  View.Print = (Mode & kLogPrint) != 0;
  if (View.Level == 1) {
    View.ExtraCaption = N_("Show warnings and detailed error messages");
    View.ExtraShown = Kind != lkCleanup;
  } else {
    View.ExtraCaption = N_("Show skipped files in log");
    View.ExtraShown = View.Level != 3 && Kind == lkBackup;
  }
  View.Extra = View.ExtraShown && (Mode & kLogExtraMessages) != 0;
  View.SummaryShown = View.Level >= 2;
  View.Summary = View.SummaryShown && (Mode & kLogErrorSummary) != 0;
  return View;
}

int BuildLogMode(const TLogModeView& View, bool OwnFile, bool DeletePrevious) {
  int Mode = View.Level & kLogLevelMask;
  if (View.Print) Mode |= kLogPrint;
  if (View.Extra && View.ExtraShown) Mode |= kLogExtraMessages;
  if (View.Summary && View.SummaryShown) Mode |= kLogErrorSummary;
  if (OwnFile && DeletePrevious) Mode |= kLogDeletePrevious;
  return Mode;
}

std::string StoredLogName(const std::string& Name, const std::string& LogDir) {
  if (Name.empty()) return {};
  // The extension is settled first, so the inside test sees the final name. With LogDir "/logs",
  // "/logs/a/b.log" is stored as "a/b.log"; a name that is already relative skips the second step.
  const std::string Named = SetFileExt(Name, "log", 0);
  if (!LogDir.empty() && IsAbsolutePath(Named) && IsInsideDir(LogDir, Named))
    return MakeRelativePath(AddPathDelimiter(LogDir), Named);
  return Named;
}

std::string LogNameFolder(const std::string& Name, const std::string& LogDir) {
  if (IsAbsolutePath(Name) || FindAsciiNoCase(Name, "%dest%") == 0) return {};
  return LogDir;
}

void GlobalLogDefaults(int DefaultMode, int& Mode, std::string& Name) {
  Mode = DefaultMode;
  Name = (DefaultMode & kLogPerTask) != 0 ? "%taskname%.log" : std::string();
}
