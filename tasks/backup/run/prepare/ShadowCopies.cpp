/*
 * Carries out a drive's snapshot attempt within a single call, which here ends in failure: a start
 * line is logged, the availability test raises an exception, and its text becomes an error line.
 * Callers learn the outcome from the done and success flags, since the exception stays inside.
 * Lines are dropped while the log is closed, so its name and switch must be set before the start.
 */
#include "tasks/backup/run/prepare/ShadowCopies.h"

#include <fcntl.h>

#include "core/ErrorTexts.h"
#include "core/LogFiles.h"
#include "core/Translate.h"

std::string VssNotAvailableText() {
  return _("Volume snapshots are not available on this system!");
}

bool IsVssAvailable() { return false; }

// ---- TVssLog ----

TVssLog::~TVssLog() = default;

void TVssLog::SetLogFileName(const std::string& Name) {
  std::lock_guard<std::mutex> Guard(lock_);
  if (Name == name_) return;
  name_ = Name;
  if (!fd_.IsOpen()) return;
  fd_.Close();
  Open();
}

void TVssLog::SetWriteLog(bool Value) {
  std::lock_guard<std::mutex> Guard(lock_);
  if (!Value) {
    fd_.Close();
    return;
  }
  if (!fd_.IsOpen()) Open();
}

void TVssLog::Open() {
  if (name_.empty()) return;
  TFsStat St;
  // Asked before the open, which may create the file and so make a new log look like an old one.
  bool Existed = FsStat(name_, true, St) == 0;
  if (OpenLogForAppend(name_, fd_) != 0) return;
  if (!Existed) return;
  // An empty line sets this run's lines apart from the last one's.
  int64_t Written = 0;
  FsWriteAll(fd_.Get(), "\r\n", 2, Written);
}

void TVssLog::WriteLineToLog(const std::string& Line) {
  std::lock_guard<std::mutex> Guard(lock_);
  if (!fd_.IsOpen()) return;
  // Text and line end go out in one call under the lock, so a second thread's line cannot fall
  // between them.
  std::string Text = Line + "\r\n";
  int64_t Written = 0;
  FsWriteAll(fd_.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
}

// ---- TVssThread ----

TVssThread::TVssThread(const std::string& ADrive) : drive_(ADrive) {}

TVssThread::~TVssThread() = default;

void TVssThread::Start() {
  if (done_) return;
  WriteLineToLog(SafeFormat("Starting snapshot creation for \"%s\"", {drive_}));
  try {
    WriteLineToLog(std::string());
    if (!IsVssAvailable()) throw EVssError(VssNotAvailableText());
  } catch (const std::exception& E) {
    WriteLineToLog(std::string("ERROR : ") + E.what());
  }
  done_ = true;
}

bool TVssThread::SaveBackupComponentsDocument(const std::string& /*AFileName*/) {
  return success_;
}

void TVssThread::DeleteShadowCopy() {
  // Nothing was made, so there is nothing to complete.
}

std::unique_ptr<TVssThread> CreateVssThread(const std::string& ADrive,
                                            bool /*AcceptLateSecurity*/) {
  return std::make_unique<TVssThread>(ADrive);
}
