#pragma once
// What restore, verify and cleanup task files share: the file head, the
// [Ftp], [Mail] and [User] sections, the name filter keys, stored passwords
// and the history lists of the remembered settings. The owning section
// differs per kind of task; the keys and their byte forms do not.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/TextFilter.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

class TUnicodeIniFile;

// The values a run relies on to decide what it selects, writes or deletes,
// checked while the task file is read. A value out of range or unreadable
// is a finding that names its section and key: taken as a default it would
// select other files than the task was written for (an exclude filter
// dropped, "before a date" read as today). A task with findings does not
// run. Without Findings nothing is checked.
class TTaskFileCheck {
 public:
  TTaskFileCheck(const TUnicodeIniFile& Ini, std::string Section,
                 std::vector<TTaskFileFinding>* Findings)
      : FIni(Ini), FSection(std::move(Section)), FFindings(Findings) {}

  // The owning section is there: an empty or garbage file, or a task file
  // of another kind, has none. Kind names the kind of task ("cleanup").
  bool HasSection(const char* Kind);
  // A key that is present reads as a whole number from Min to Max. What
  // names the option for the user.
  void Range(const char* Key, int Min, int Max, const char* What);
  // A key that is present reads as a number (a yes/no option).
  void Flag(const char* Key, const char* What);
  // A key that is present reads as a whole number (every value has a meaning).
  void Number(const char* Key, const char* What);
  // The key is present and reads as a number above 0.
  void PositiveSize(const char* Key, const char* What);
  // The key is present and reads as a date.
  void Date(const char* Key, const char* What);
  // The name filter can be applied as stored (checked only while it is on).
  void Filter(bool Regular, TFilterMode Mode, const std::string& Filter);
  // A finding for Key with a message of its own.
  void Add(const std::string& Key, const std::string& Message);
  bool Active() const { return FFindings != nullptr; }

 private:
  const TUnicodeIniFile& FIni;
  std::string FSection;
  std::vector<TTaskFileFinding>* FFindings;
};

// A finding in Findings for a name filter of Section that cannot be applied
// as it stands (none while it is off). A task a window starts was never read
// from a file, so its run checks this itself.
void CheckTaskFilter(const std::string& Section, bool Regular, TFilterMode Mode,
                     const std::string& Filter, std::vector<TTaskFileFinding>& Findings);

// Today at midnight, local time.
TDateTime TaskFileToday();

// The drive folder template a new task starts with.
std::string DefaultTaskDriveIdent();

// The password stored under Key, deciphered; empty when absent or unreadable.
std::string ReadStoredPassword(const TUnicodeIniFile& Ini, const std::string& Section,
                               const std::string& Key);

// Stored is the enciphered form of Clear, empty for an empty Clear.
bool StorePassword(const std::string& Clear, std::string& Stored);

// The age selection of restore and verify tasks (modes 0 to 11): the count
// that modes 3 to 10 use and the date that modes 1, 2 and 11 use.
void CheckAgeValues(TTaskFileCheck& Check, int AgeMode);

void ReadTaskFilter(const TUnicodeIniFile& Ini, const std::string& Section, bool& Regular,
                    TFilterMode& Mode, std::string& Filter);
void WriteTaskFilter(TUnicodeIniFile& Ini, const std::string& Section, bool Regular,
                     TFilterMode Mode, const std::string& Filter);

// The [Mail] section and the owning section's "SendMail" mode, which falls
// back to no mail when there is no server or no recipient to send to.
void ReadTaskMail(const TUnicodeIniFile& Ini, const std::string& Section, TMailData& Data,
                  TMailMode& Mode);

// The task file FileName read whole; null with Message set when it is
// missing or cannot be read.
std::unique_ptr<TUnicodeIniFile> OpenTaskFileForRead(const std::string& FileName,
                                                     std::string& Message);

// The task file FileName opened for rewriting: the head is written and the
// owning Section is emptied.
std::unique_ptr<TUnicodeIniFile> OpenTaskFileForWrite(const std::string& FileName,
                                                      const std::string& Section);

// Everything after the owning section's own keys: the server flag, [Ftp],
// the mail mode, [Mail] and [User]; then the file is written. On failure
// Message is Failed, with the system's reason when the file itself failed.
bool FinishTaskFile(TUnicodeIniFile& Ini, const std::string& Section, bool FtpBackup,
                    const TFtpParams& FtpPar, TMailMode MailMode, const TMailData& MailData,
                    const std::string& UserAccount, const std::string& StoredUserPwd,
                    const std::string& Failed, std::string& Message);

void ReadTaskHistory(const TUnicodeIniFile& Ini, const std::string& Section, int Max,
                     std::vector<std::string>& List);
void WriteTaskHistory(TUnicodeIniFile& Ini, const std::string& Section, int Max,
                      const std::vector<std::string>& List);
