#pragma once
// What restore, verify and cleanup task files share: the file head, the
// [Ftp], [Mail] and [User] sections, the name filter keys, stored passwords
// and the history lists of the remembered settings. The owning section
// differs per kind of task; the keys and their byte forms do not.
#include <memory>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

class TUnicodeIniFile;

// Today at midnight, local time.
TDateTime TaskFileToday();

// The drive folder template a new task starts with.
std::string DefaultTaskDriveIdent();

// The password stored under Key, deciphered; empty when absent or unreadable.
std::string ReadStoredPassword(const TUnicodeIniFile& Ini, const std::string& Section,
                               const std::string& Key);

// Stored is the enciphered form of Clear, empty for an empty Clear.
bool StorePassword(const std::string& Clear, std::string& Stored);

void ReadTaskFilter(const TUnicodeIniFile& Ini, const std::string& Section, bool& Regular,
                    TFilterMode& Mode, std::string& Filter);
void WriteTaskFilter(TUnicodeIniFile& Ini, const std::string& Section, bool Regular,
                     TFilterMode Mode, const std::string& Filter);

// The [Mail] section and the owning section's "SendMail" mode, which falls
// back to no mail when there is no server or no recipient to send to.
void ReadTaskMail(const TUnicodeIniFile& Ini, const std::string& Section, TMailData& Data,
                  TMailMode& Mode);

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
