#pragma once
// The report-mail settings of a task (section "Mail" of every task file) and
// their reader and writer.
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "transfer/Mailer.h"

// When a mail goes out (and, for LogMode, when the task log is attached).
// The ordinals are stored in task files.
enum TMailMode { mmNone, mmAlways, mmError };

// How the attached log travels: as it is, zipped, or zipped and encrypted.
enum TZipMode { zmNo, zmYes, zmEncrypt };

struct TMailData {
  std::string SMTP;
  std::string Username;
  std::string Password;
  // An address when it holds "@", else a display name (the address is then
  // ReplyTo).
  std::string Sender;
  std::string ReplyTo;
  // Entries separated by ","; "#" before an entry: only after errors, "*":
  // switched off.
  std::string Recipients;
  std::string Subject;
  // Further files to attach, one path each; a path may hold any character.
  std::vector<std::string> Attachments;
  std::string CryptKey;  // password of the encrypted log archive
  int Port = 25;
  TSecTransfer SecureMode = stNone;
  TMailMode LogMode = mmNone;
  TZipMode ZipMode = zmNo;
};

void ResetMailData(TMailData& data);
void ReadMailData(const TUnicodeIniFile& ini, const std::string& section, TMailData& data);
// Erases the section and writes the record. false, with the section left as
// it was, when a password is too long to be stored (it would be lost).
bool WriteMailData(TUnicodeIniFile& ini, const std::string& section, const TMailData& data);
// 1 "STARTTLS", 2 "TLS", 3 "SSL", anything else the translated "No".
std::string MailSecureModeText(int mode);
