#include "platform/EventLog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

int SyslogPriority(TLogPriority Priority) {
  switch (Priority) {
    case TLogPriority::lpError: return LOG_ERR;
    case TLogPriority::lpWarning: return LOG_WARNING;
    case TLogPriority::lpNotice: return LOG_NOTICE;
    case TLogPriority::lpInfo: break;
  }
  return LOG_INFO;
}

// openlog keeps the ident pointer, so it must outlive every later call.
std::string& Ident() {
  static std::string ident = "Zembra";
  return ident;
}
std::once_flag opened;
std::atomic<bool> isOpen{false};

}  // namespace

void SetSystemLogIdent(const std::string& Value) {
  // A changed text would leave syslog with a dangling ident.
  if (!Value.empty() && !isOpen.load()) Ident() = Value;
}

void WriteSystemLog(TLogPriority Priority, const std::string& Message) {
  std::string line = Message;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::call_once(opened, [] {
    isOpen = true;
    openlog(Ident().c_str(), LOG_PID, LOG_USER);
  });
  syslog(SyslogPriority(Priority), "%s", line.c_str());
}

bool SystemLogAvailable() {
  struct stat st;
  return stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
}
