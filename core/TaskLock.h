#pragma once
// One task runs once at a time. A run holds an open-file-description lock on
// a lock file beside the task's archive-state file; the file is named after
// the task file's canonical path, so "t", "./t.buj" and "dir//t.buj" meet on
// the same lock. The lock also guards the counters and times the run writes
// back to its task file. It ends with the holder's descriptor, so a killed
// run never leaves a task locked.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

class TTaskLock {
public:
  TTaskLock() = default;
  TTaskLock(const TTaskLock&) = delete;
  TTaskLock& operator=(const TTaskLock&) = delete;

  // The task file's path with links, "." and ".." resolved and "//"
  // collapsed; the path made absolute as it is when the file is missing.
  static std::string CanonicalTaskPath(const std::string& TaskFile);
  // The lock file of a task: "<state file>.run.lock" for the state file of
  // its canonical path.
  static std::string LockFileForTask(const std::string& TaskFile);

  // Takes the lock of TaskFile without waiting: 0, ERROR_LOCK_VIOLATION
  // while another run holds it, or the error that kept the lock file from
  // being made or opened.
  uint32_t TryAcquire(const std::string& TaskFile);
  // Whether a run holds the lock of TaskFile now; looked at without taking
  // it, so a run starting meanwhile is never kept out. The lock of this
  // account's runs, or of those whose state folder is StateHome (what
  // XDG_STATE_HOME names for another account). Only a plain file of the
  // account whose state it is (StateOwner, this account unless given) or of
  // root is asked, never waited on: anything else there is no run's lock.
  static bool HeldByARun(const std::string& TaskFile, const std::string& StateHome = {},
                         std::optional<uid_t> StateOwner = std::nullopt);
  bool Held() const { return file_.IsOpen(); }
  void Release();

private:
  TFsFd file_;
};
