#include "core/LogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/EventLog.h"
#include "platform/FileTrust.h"
#include "platform/SysErrors.h"

bool IsOwnLogFile(int Fd) {
  TFsStat St;
  TFileTrust Trust;
  // On a file system whose modes come from its mount options they say
  // nothing of who made the file, and no fresh file would have others.
  return FsStatFd(Fd, St) == 0 && St.Uid == geteuid() && CheckOpenFileTrust(Fd, Trust) == 0 &&
         (Trust.Fault == TTrustFault::None || Trust.MountModes);
}

std::string ForeignLogText(const std::string& Name) {
  return SafeFormat(_("Log file \"%s\" was not made by this account: a new file takes its place"),
                    {Name});
}

uint32_t DropForeignLog(const std::string& Name, bool& Dropped) {
  Dropped = false;
  TFsFd Fd;
  const uint32_t Err = FsOpenPlainFile(Name, O_RDONLY | O_NOFOLLOW, 0, Fd);
  if (Err != 0) return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND || Err == ERROR_CANT_RESOLVE_FILENAME ? 0 : Err;
  if (IsOwnLogFile(Fd.Get())) return 0;
  // A sticky folder keeps the other account's file: the name is not ours
  // to use then.
  if (const uint32_t Gone = FsUnlink(Name)) return Gone;
  Dropped = true;
  return 0;
}

uint32_t OpenLogForAppend(const std::string& Name, TFsFd& Fd) {
  uint32_t Err = FsOpen(Name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600, Fd);
  if (Err == 0 && !IsOwnLogFile(Fd.Get())) {
    Fd.Close();
    bool Dropped = false;
    Err = DropForeignLog(Name, Dropped);
    // Made afresh, or no log at all: never the file the other account holds.
    if (Err == 0) Err = FsOpen(Name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW, 0600, Fd);
    if (Err == 0 && Dropped) {
      const std::string Text = ForeignLogText(EscapeLogText(Name));
      std::fprintf(stderr, "%s\n", Text.c_str());
      std::fflush(stderr);
      WriteSystemLog(TLogPriority::lpWarning, Text);
    }
  }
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
