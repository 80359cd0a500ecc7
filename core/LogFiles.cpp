#include "core/LogFiles.h"

#include <fcntl.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/EventLog.h"

uint32_t OpenLogForAppend(const std::string& Name, TFsFd& Fd) {
  const uint32_t Err = FsOpen(Name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600, Fd);
  if (Err == 0) return 0;
  // A protocol log is opened for every line: one report is enough.
  static std::mutex Lock;
  static std::set<std::string> Reported;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Reported.insert(Name).second) return Err;
  }
  const std::string Text = std::string(_("Error opening log file!")) + " " +
                           SystemErrorText(Err) + ": " + EscapeLogText(Name);
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
  WriteSystemLog(TLogPriority::lpError, Text);
  return Err;
}
