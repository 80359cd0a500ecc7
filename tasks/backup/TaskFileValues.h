#pragma once
// The values of a backup task file that decide what a run selects, copies
// or deletes, checked while the file is read. A present value that does not
// read, or lies outside what the option knows, becomes a finding naming its
// section and key: taken as a default it would make the run back up (or,
// synchronising, delete) other files than the task was written for. A
// missing key is no finding; it keeps its default.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/MailData.h"

class TTaskValueCheck {
 public:
  // DirIndex: the entry the section belongs to, -1 for the task as a whole.
  TTaskValueCheck(const TMemIniFile& Ini, std::string Section, int DirIndex,
                  TTaskFileResult& Result)
      : FIni(Ini), FSection(std::move(Section)), FDirIndex(DirIndex), FResult(Result) {}

  // A present key reads as a whole number from Min to Max. What names the
  // option for the user.
  bool Range(const char* Key, int Min, int Max, const char* What);
  // A present key reads as 0 or another number (a yes/no option).
  bool Flag(const char* Key, const char* What);
  // A present key reads as a whole number (a word of bits whose every
  // value has a meaning).
  bool Number(const char* Key, const char* What);
  // A present key whose number (before a first "|", as the reader takes it)
  // is a count of bytes from 0.
  void Size(const char* Key, const char* What);
  // A finding for Key with a message of its own.
  void Add(const std::string& Key, const std::string& Message);

  const std::string& Section() const { return FSection; }

 private:
  const TMemIniFile& FIni;
  std::string FSection;
  int FDirIndex;
  TTaskFileResult& FResult;
};

// A stored size in bytes as the task file holds it: the number before a
// first "|", decimal or hexadecimal after "0x". False for anything else.
bool ParseStoredSize(const std::string& Text, int64_t& Value);

// The keys of section "Global" that a run relies on.
void CheckGlobalValues(const TMemIniFile& Ini, TTaskFileResult& Result);

// The keys of one "Dir" section that select the entry's files (the name and
// type filters, the time, size and attribute rules, the folder patterns);
// the filters' texts are checked where they are read.
void CheckEntryValues(const TMemIniFile& Ini, const std::string& Section, int DirIndex,
                      const TExtensionList& Entry, TTaskFileResult& Result);

// The keys of section "Ftp" of a task that works on a server (any kind of
// task) which decide where its files go and what it compares and deletes
// there: the server's port, whether the connection is encrypted, the form
// of remote names and the server's time offset. Keys that only tune the
// connection (passive mode, retries, time-outs, the proxy) keep their
// defaults.
void CheckFtpValues(const TMemIniFile& Ini, std::vector<TTaskFileFinding>& Findings);

// The keys of section "Mail" of a task that sends a report mail (any kind
// of task) which decide where the mail goes, whether the connection is
// encrypted and what the mail carries. Data: the section as the reader took
// it.
void CheckMailValues(const TMemIniFile& Ini, const TMailData& Data,
                     std::vector<TTaskFileFinding>& Findings);
