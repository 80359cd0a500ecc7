#pragma once
// Entries in the system log through syslog(3), under the ident "Zembra"
// (a companion program names itself with SetSystemLogIdent).
#include <string>

// syslog priorities, so callers need not include <syslog.h>.
enum class TLogPriority { lpError, lpWarning, lpNotice, lpInfo };

// Writes one entry. Line breaks in Message become blanks: one entry is one
// line in every log reader.
void WriteSystemLog(TLogPriority Priority, const std::string& Message);
// The ident of every later entry; takes effect only before the first entry
// of the process is written.
void SetSystemLogIdent(const std::string& Ident);
// true when a system log listens on /dev/log.
bool SystemLogAvailable();
