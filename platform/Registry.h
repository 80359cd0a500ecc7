#pragma once
// Where the registry values of the suite live on this system, and the lock
// that keeps two processes from losing each other's changes to them.
#include <string>

// $XDG_CONFIG_HOME/Zembra6/registry.ini (the per-user values).
std::string RegistryFileName();

// Holds the lock on the registry file for its lifetime: shared for readers,
// exclusive for writers, who read, change and write the file as one step.
// The lock lives on a separate file beside it, because every write replaces
// the registry file (and so its inode) by a rename.
class TRegistryLock {
public:
  explicit TRegistryLock(bool Exclusive);
  ~TRegistryLock();
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;
  // false when the lock file could not be created or locked; a reader may
  // still go on (the file is always replaced whole), a writer must not.
  bool Locked() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// The machine-wide value "Program": the main program "zembra" in the
// running program's own folder, else in the install prefix's "bin" folder;
// empty when neither exists. The current folder is never searched: it could
// hand a planted program to a satellite.
std::string MainProgramFile();
