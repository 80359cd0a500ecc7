#pragma once
// The copies a run wrote that the medium has not confirmed yet, kept in the
// running account's state (never on the destination, which may be the disk
// that lost them). A disk that fails, and a power loss before the run's end
// sync, can leave a copy empty or torn while its name, size field and time
// already stand: a copy dated as its source looks up to date. So a run
// notes each copy before it puts it at its name, and only the end of a run
// whose writes the medium confirmed clears its notes; the next run of the
// task makes every copy still noted again, whether the last one failed,
// was killed or the machine lost power.
//
// A note is a 64-bit hash of the copy's name (as the run names it, a path
// or a server's address): a run of a million files keeps 8 MB of them, and
// a name that only shares a hash with a noted one is copied once too
// often. Format: docs/backup-copy.md.
//
// Threads: Note, Placed, MakeDurable and Holds may be called from any
// thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

class TUnconfirmedCopies {
public:
  // The record of the task stored in TaskFile, for runs of Kind ("backup",
  // "restore", ...): below the account's state folder, beside the task's
  // archive state.
  static std::string FileForTask(const std::string& TaskFile, const std::string& Kind);

  explicit TUnconfirmedCopies(std::string File);

  // Reads what earlier runs left. A missing record is an empty one (0), and
  // so is one a run was killed in before its first line was whole. A
  // record that cannot be read, is damaged or is not this account's own
  // gives its error, and then every copy counts as unconfirmed: the run
  // copies too much rather than trusting a copy it cannot vouch for.
  uint32_t Load();

  // Whether the copy named Name may be one the medium never confirmed.
  bool Holds(std::string_view Name) const;
  // Whether an earlier run's note names Name itself: what a restore may
  // take for its own copy where a rule keeps the user's files (a record
  // that could not be read names no file, though every copy counts).
  bool Noted(std::string_view Name) const;
  // Whether no copy at all counts as unconfirmed (the common case: nothing
  // to look up).
  bool Empty() const;

  // Notes that this run writes the copy named Name; the note must be
  // durable (MakeDurable) before the copy takes its name. A ticket for it.
  uint64_t Note(std::string_view Name);
  // The copy named Name took its name: an earlier run's note of it goes
  // with this run's confirmation. A copy noted but never put in place (it
  // failed, or the run stopped first) leaves the older copy at its name,
  // which keeps its note.
  void Placed(std::string_view Name);
  // Makes every note up to Ticket durable: one sync covers every note made
  // so far, so copies side by side share it. 0 or the error of the write.
  uint32_t MakeDurable(uint64_t Ticket);
  // MakeDurable of every note made so far.
  uint32_t MakeAllDurable();
  // Waits up to Window for a sync of someone else's (a run that syncs its
  // notes a batch at a time) to make Ticket durable, then makes it
  // durable itself: a copy that ends ahead of its batch neither takes its
  // name early nor costs a sync of its own. 0 or the error of the write.
  uint32_t AwaitDurable(uint64_t Ticket, std::chrono::milliseconds Window);
  // Whether a caller waits in AwaitDurable now.
  bool Awaited() const { return awaiting_.load(std::memory_order_relaxed) > 0; }

  // The medium confirmed what this run wrote: its notes go, and so do the
  // notes of earlier runs whose copies it put in place again. 0 or the error (the record
  // then stays as it is, which loses nothing).
  uint32_t Confirm();

  // The first error of a write of the record this run met, 0 when none.
  uint32_t WriteError() const;
  const std::string& FileName() const { return file_; }

  // The hash of a note (exposed for tests).
  static uint64_t NameHash(std::string_view Name);
  // How many syncs of their notes the records of this process made (every
  // write of MakeDurable is one): what the tests and benchmarks count.
  static uint64_t NoteSyncs();

private:
  uint32_t OpenForAppend();

  const std::string file_;
  // Notes earlier runs left, sorted; Resolved_ marks those whose copies
  // this run put in place again.
  std::vector<uint64_t> old_;
  std::vector<bool> resolved_;
  bool all_ = false;  // the record could not be read: everything counts

  mutable std::mutex mutex_;  // guards what follows
  std::string pending_;       // notes not written yet
  uint64_t noted_ = 0;
  uint64_t written_ = 0;  // notes in pending_ start after this one
  uint32_t writeError_ = 0;
  uint64_t synced_ = 0;  // durable_ as AwaitDurable reads it
  std::condition_variable syncedChanged_;
  std::atomic<int> awaiting_{0};

  std::mutex syncMutex_;  // one writer of the file at a time
  uint64_t durable_ = 0;  // guarded by syncMutex_
  TFsFd fd_;              // guarded by syncMutex_
};
