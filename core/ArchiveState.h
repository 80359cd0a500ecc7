#pragma once
// The archive bit of a task's source files. Linux files have no archive
// attribute and sources are never modified, so each task keeps a state file
// of the files it has backed up (path, size, modification time, inode).
// A file whose entry is missing or no longer matches has its archive bit
// set. A run marks the files it really backed up; the marks become the new
// state only when the run commits, atomically, so an interrupted run leaves
// the previous state. Format: docs/archive-state.md.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

struct TArchiveEntry {
  int64_t Size = 0;
  int64_t MtimeSec = 0;
  uint32_t MtimeNsec = 0;
  uint64_t Inode = 0;
  bool operator==(const TArchiveEntry&) const = default;
};

class TArchiveState {
public:
  // $XDG_STATE_HOME/Zembra6 (default ~/.local/state/Zembra6).
  static std::string StateDir();
  // The state file of the task stored in taskFile: below StateDir(), named
  // after the task file and a hash of its full path (links resolved, so
  // every spelling of one file finds one state), so tasks of the same name
  // in different folders keep apart.
  static std::string StateFileForTask(const std::string& taskFile);
  // What the state compares of a file (links followed); 0 or the error.
  static uint32_t ReadEntry(const std::string& path, TArchiveEntry& entry);

  explicit TArchiveState(std::string stateFile);

  // Reads the committed state. A missing file is an empty state (result 0).
  // An unreadable or damaged file gives its error and an empty state, so
  // every file reads as changed and is backed up again.
  uint32_t Load();

  // True when the file has no entry or it differs from entry / from the file
  // as it is now. A file that cannot be read counts as set.
  bool IsArchiveSet(const std::string& path, const TArchiveEntry& entry) const;
  bool IsArchiveSet(const std::string& path) const;

  // Notes a file as backed up in this run. Pass the entry read before the
  // file was copied: a change made during the copy then still shows.
  void MarkBackedUp(const std::string& path, const TArchiveEntry& seen);
  // The same with the file as it is now; 0 or the error of reading it.
  uint32_t MarkBackedUp(const std::string& path);

  // Writes the committed state with this run's marks (merged into whatever
  // another run of the task committed meanwhile) under a temporary name,
  // flushes and renames it into place. 0 or the error; on error the
  // previous state file stays and the marks are kept for another try.
  // The lock that orders commits is waited for a few seconds at most, and
  // no longer once Stopped says so (ERROR_LOCK_VIOLATION then).
  uint32_t Commit(const std::function<bool()>& Stopped = {});

  size_t PendingCount() const;
  const std::string& FileName() const { return stateFile_; }

private:
  using TEntries = std::unordered_map<std::string, TArchiveEntry>;
  static uint32_t ReadStateFile(const std::string& file, TEntries& entries);
  static std::string Serialize(const TEntries& entries);

  std::string stateFile_;
  TEntries committed_;
  TEntries pending_;
  mutable std::mutex mutex_;
};
