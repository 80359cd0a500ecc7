// The archive keeper's set-up; its steps are in RunZipArchive.cpp (the
// archive of the run or source), RunCopyZip.cpp (files going in) and
// RunWalkZip.cpp (folders and their archives).
#include "tasks/backup/run/zip/ArchiveKeeper.h"

#include <utility>

#include "tasks/backup/run/copy/RunCopyWorker.h"

TArchiveKeeper::TArchiveKeeper(std::unique_ptr<IArchiveHost> Host, const TParts& Parts,
                               const TArchiveShared& Shared)
    : FHost(std::move(Host)),
      FTask(Parts.Task),
      FPrepared(Parts.Prepared),
      FLog(Parts.Log),
      FReport(Parts.Report),
      FWatch(Parts.Watch),
      FProgress(Parts.Progress),
      FMountGuard(Parts.MountGuard),
      FCounters(Parts.Counters),
      FShared(Shared) {}

TArchiveKeeper::~TArchiveKeeper() = default;
