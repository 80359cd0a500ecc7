/*
 * Keeps one viewer callback for the whole process behind a mutex: SetRunLogViewer stores it,
 * ShowRunLog copies it out and calls it.
 */
#include "tasks/backup/run/end/LogViewer.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& ViewerLock() {
  static std::mutex Lock;
  return Lock;
}

std::function<void(const std::string&)>& Viewer() {
  static std::function<void(const std::string&)> Installed;
  return Installed;
}

}  // namespace

void SetRunLogViewer(std::function<void(const std::string& LogFile)> NewViewer) {
  std::lock_guard<std::mutex> Guard(ViewerLock());
  Viewer() = std::move(NewViewer);
}

void ShowRunLog(const std::string& LogFile) {
  std::function<void(const std::string&)> Show;
  {
    // Only the copy needs the lock; Show runs unlocked, so an open viewer blocks no
    // SetRunLogViewer.
    std::lock_guard<std::mutex> Guard(ViewerLock());
    Show = Viewer();
  }
  if (Show) Show(LogFile);
}
