#include "platform/EventLog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <mutex>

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

}  // namespace

void WriteSystemLog(TLogPriority Priority, const std::string& Message) {
  std::string line = Message;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // openlog keeps the ident pointer, so it must outlive every later call.
  static const char kIdent[] = "Zembra";
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kIdent, LOG_PID, LOG_USER); });
  syslog(SyslogPriority(Priority), "%s", line.c_str());
}

bool SystemLogAvailable() {
  struct stat st;
  return stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
}
