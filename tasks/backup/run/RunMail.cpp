// The report mail of a run.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

void TBackupRun::InitMail(TMailMode AMode, TDateTime /*Start*/, const std::string& /*Action*/,
                          const std::string& /*Desc*/) {
  MailModeOfRun = AMode;  // not built yet
  MailLines.clear();
}

void TBackupRun::AddToMail(const std::string& Text) {
  if (MailModeOfRun != mmNone) MailLines.push_back(Text);
}

void TBackupRun::SendMail(bool /*Error*/, const std::string& /*Status*/,
                          const std::string& /*Text*/, const std::string& /*Subject*/,
                          TDateTime /*Start*/, TDateTime /*End*/) {
  // not built yet
}
