#pragma once
// The local copies of a run in flight (engine/CopyPipeline.h), or the
// entries of its zip archive made ahead: what the run keeps of each file
// until it books it, in walk order.
//
// The run decides on the next files while the copies of earlier ones run.
// Where the walk would have booked an earlier copy before going on (one
// copy at a time), that copy gets a place in the log, and the counters of
// that moment are kept with it: the booking's lines fill the place, and a
// booking that stops the run (or asks for a new medium) makes void what
// the run decided after its place. So the log, the counters and the
// result read as if the copies had run one after the other.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/CopyPipeline.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyWorker.h"

struct TCopyJob {
  TCopyProps Props;
  std::shared_ptr<TWorkerReports> Reports;
  // Its booking's place in the log; -1 while it is the newest copy, whose
  // booking comes when the walk meets the next copy or ends the folder.
  int Place = -1;
  // The counters when the place was opened, with the bookings of older
  // copies added since; they count the file whose copy opened the place
  // as selected (OpenerSize bytes), which a walk sent back meets again.
  TRunCounters AtPlace;
  int64_t OpenerSize = 0;
  // The listing of its destination folder that the decision used.
  std::shared_ptr<TFolderSnapshot> Listing;
  // Its destination folder, held open (TBackupRun::OpenDestFolder).
  std::shared_ptr<const TDirHandle> Folder;
  // An entry of the run's zip archive made ahead (the zip methods): the
  // booking appends it. None for a copy.
  std::unique_ptr<TZipWrite::TPrepared> Zip;
  // What the walk did after this copy and before the next (the end of its
  // folder), held until the copy is booked, each with its place.
  struct TAfter {
    int Place = -1;
    std::function<void(TRunCounters&)> Step;
  };
  std::vector<TAfter> After;
};

class TRunCopies : public TCopyPipeline<TCopyJob> {
public:
  using TCopyPipeline<TCopyJob>::TCopyPipeline;
};
