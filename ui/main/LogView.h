#pragma once
// Which log the text viewer shows, and the commands on the current log:
// show a log (a missing one offers another or the program's own), show the
// log of the current run, choose any log file, delete the current log. The
// viewer itself is the program's one text viewer (ui/common/ShowMemo.h).
#include <string>

#include "core/MessageBox.h"

class QWidget;

class TLogView {
public:
  // The log shown last; empty when none.
  const std::string& LastLogFile() const { return lastLogFile_; }
  void SetLastLogFile(const std::string& Name) { lastLogFile_ = Name; }

  // ShowLog: LogName in the viewer (empty: the program's log). A missing
  // file asks "Select" (a file dialog) or "Default" (the program's log);
  // cancelling shows nothing. false when nothing was shown.
  bool ShowLog(QWidget* Parent, const std::string& LogName, bool Modal);
  // ShowProt: LogName (empty: the program's log) when it exists; false
  // otherwise, and nothing is shown.
  bool ShowProt(const std::string& LogName, bool AllowEdit, bool Modal = false);
  // ProtView: the last log; CheckMode (the end of a run) with no open log
  // says "No log available!".
  void ProtView(QWidget* Parent, bool CheckMode, bool AllowEdit, bool LogOpen = true);
  // SelectLogFile: the file dialog "Load log" in the log folder; empty
  // when cancelled.
  std::string SelectLogFile(QWidget* Parent, const std::string& Title);
  // "Show other ...": a chosen log file is shown.
  void ShowOtherLog(QWidget* Parent);
  // Deletes the current log (the last one shown, else the program's log)
  // after asking; the next current log is the program's when it exists.
  void DeleteCurrentLog(TPoint Pos);

  // UpdateLogView: the open viewer reads its file again (a run added to it).
  static void UpdateLogView();
  // CloseLogView: the open viewer closes.
  static void CloseLogView();

private:
  std::string lastLogFile_;
};
