#pragma once
// The uploads the FTP destination decided on and has not sent yet: a batch
// whose notes in the record of unconfirmed copies take one sync.
//
// Every upload is noted in the record (core/UnconfirmedCopies.h), and the
// note is on the medium before the upload takes its name on the server.
// Uploads go one after the other, so a note made at each one's turn would
// cost a sync of the record per file. The destination decides ahead
// instead: a file the walk offers that is to be uploaded is noted and
// queued here, with a place in the log for what its upload and booking
// write. The batch goes, one sync first, then each upload sent, put in
// place and booked in walk order, once it holds kFiles files or kBytes, once
// its first one waited kWait, before a file that a queued upload would
// delete as another form of its own, and when the walk ends the folder or
// stops.
//
// Nothing is sent ahead of its turn: an upload takes its name before the
// next one starts, so a lost connection, a full server or a stop meets the
// same uploads as one file at a time did. What the walk offered after the
// file at which the run stops is void: its log lines and counts go, as if
// it had never been offered (its note stays, which costs at most an upload
// too many after a run that is not confirmed).
//
// Threads: the run's thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "tasks/backup/run/copy/CopyProps.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/end/RunResult.h"

// A file decided on and noted, whose upload waits for its batch.
struct TQueuedUpload {
  TCopyProps Props;
  TStoredForm Form;
  bool Exists = false;  // a copy at its name on the server
  std::string Rel;      // the file as the log names it
  uint64_t Ticket = 0;  // of its note; 0 without a record
  TRunCounters* Counters = nullptr;
  bool Interactive = false;
  // Its place in the log, and the counts where one file at a time would
  // have booked it.
  int Place = -1;
  TRunCounters AtPlace;
};

class TFtpUploadBatch {
public:
  static constexpr size_t kFiles = 64;
  static constexpr int64_t kBytes = int64_t(64) << 20;
  static constexpr std::chrono::milliseconds kWait{1000};

  bool Empty() const { return FQueue.empty(); }
  void Add(TQueuedUpload Upload);
  // Whether the batch is to go now: it is full, or its first upload
  // waited long enough.
  bool Due() const;
  // Whether a queued upload, once in place, deletes the copy StoredName
  // (a name in the current remote folder) as another form of its file.
  bool Removes(const std::string& StoredName) const;
  // The ticket of the newest note of the batch.
  uint64_t LastTicket() const;
  // The batch, in walk order; the queue is empty afterwards.
  std::vector<TQueuedUpload> Take();

private:
  std::vector<TQueuedUpload> FQueue;
  std::unordered_set<std::string> FOtherForms;
  int64_t FBytes = 0;
  std::chrono::steady_clock::time_point FFirst;
};

