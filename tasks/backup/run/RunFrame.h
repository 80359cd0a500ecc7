#pragma once
// What a run holds from its start to its end, each let go once, on every way
// out: the main window's busy icon, the hold on sleep and, for a backup, the
// run marker the catch-up after a crash reads, the task's lock and the task
// file opened and read under it. A run lets go of each where its end says;
// whatever is still held when the frame goes is let go in that same order:
// the icon, the hold on sleep, the marker, then the task file and its lock.
// Restore, verify and cleanup take no task lock and leave no marker.
#include <string>

#include "core/TaskLock.h"
#include "platform/FileTrust.h"

class ISystemHooks;

class TRunFrame {
public:
  explicit TRunFrame(ISystemHooks& System) : system_(System) {}
  ~TRunFrame();
  TRunFrame(const TRunFrame&) = delete;
  TRunFrame& operator=(const TRunFrame&) = delete;

  // The busy icon of IconSet, until StopIcon.
  void AnimateIcon(int IconSet);
  void StopIcon();

  // Asks the system to keep the machine awake until AllowSleep; only a hold
  // the system took is let go again. true when it took one.
  bool KeepAwake(bool AllowDisplayOff);
  void AllowSleep();

  // The marker that tells a later start this run was interrupted (Text is
  // the task's path); a run without one loses only the catch-up.
  void CreateMarker(const std::string& Dir, const std::string& Text);
  void ReleaseMarker();

  // The task's lock, taken without waiting (TTaskLock::TryAcquire).
  uint32_t TryLockTask(const std::string& TaskPath) { return lock_.TryAcquire(TaskPath); }
  // Lets go of the lock, and of the task file and its bytes with it: what
  // is read after the lock is no longer what the run read under it.
  void ReleaseTask();
  void UnlockTask() { lock_.Release(); }
  // The task file as the run opened, judged and read it under the lock, and
  // its bytes: nothing of the task is read again by its name, and the
  // counters go back into this same file.
  TTrustedFile& TaskFile() { return taskFile_; }
  std::string& TaskBytes() { return taskBytes_; }
  const std::string& TaskBytes() const { return taskBytes_; }

private:
  ISystemHooks& system_;
  bool icon_ = false;
  bool awake_ = false;
  bool marker_ = false;
  // Declared in the reverse of their release: the bytes and the file go
  // before the lock that guards them.
  TTaskLock lock_;
  TTrustedFile taskFile_;
  std::string taskBytes_;
};
