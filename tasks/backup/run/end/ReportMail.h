#pragma once
// The parts of a report mail that backup, restore, verify and cleanup
// share: who gets it, what its subject says, and the server and sender it
// goes through.
#include <string>

#include "core/ZvSettings.h"

class TmMailer;
struct TMailData;

// The recipients of a report mail as a comma-joined list: items beginning
// with "*" are switched off, items beginning with "#" count only after a run
// with errors (without the "#"), "%username%" in an item becomes UserName.
std::string MailRecipientList(const std::string& Recipients, bool Error,
                              const std::string& UserName);

// What the subject placeholders stand for in one mail.
struct TMailSubjectValues {
  std::string TaskName;  // task file name without folder and extension
  std::string UserName;
  std::string ComputerName;
  std::string Status;
  TDateTime Start = 0;
  TDateTime End = 0;
};

// Pattern with its mail placeholders replaced (any letter case). A value is
// never searched for placeholders again, so a task name holding "%end%"
// stays as it is.
std::string ExpandMailSubject(const std::string& Pattern, const TMailSubjectValues& Values);

// The subject of a report mail: "<program>: <action><start>" without a
// pattern, else the expanded pattern; escaped, so it stays one header line.
std::string ReportMailSubject(const std::string& Pattern, const std::string& Action,
                              const TMailSubjectValues& Values);

// The task's mail server, account and sender on Mailer, the priority by
// Error, and the program's SMTP log when that is switched on.
void SetReportMailServer(TmMailer& Mailer, const TMailData& Data, bool Error);
