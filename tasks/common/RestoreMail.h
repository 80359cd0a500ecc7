#pragma once
// The report mail of a restore run: the lines the run adds while it goes,
// sent at its end to the task's recipients when the mail mode asks for it.
#include <string>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/run/TaskLog.h"
#include "transfer/MailData.h"

class TRestoreMail {
 public:
  // Starts the text; nothing is kept for mmNone.
  void Init(TMailMode Mode, TDateTime Start, const std::string& Action, const std::string& Desc);
  void Add(const std::string& Text);
  bool Started() const { return !Lines.empty(); }
  // The subject's action words, "Restore on " unless set (a cleanup's mail).
  void SetSubjectAction(const std::string& Text) { SubjectAction = Text; }
  // Sends the mail when Mode says so for Error; logs where it went or why
  // it failed. Passwords of the mail settings never reach the log.
  void Send(const TMailData& Data, TTaskLog& Log, bool Error, const std::string& Status,
            const std::string& Text, const std::string& TaskFile, TDateTime Start, TDateTime End);

 private:
  TMailMode Mode = mmNone;
  std::vector<std::string> Lines;
  std::string SubjectAction;
};
