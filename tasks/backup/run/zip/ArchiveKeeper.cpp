// The archive keeper's set-up; its steps are in ArchiveFinish.cpp (the
// archive of the run or source), ArchiveEntries.cpp (files going in) and
// DirZip.cpp (folders and their archives).
#include "tasks/backup/run/zip/ArchiveKeeper.h"

#include <utility>

#include "tasks/backup/run/copy/CopyWorker.h"
#include "tasks/backup/run/RunHost.h"

TArchiveKeeper::TArchiveKeeper(std::unique_ptr<IArchiveHost> Host, const TRunContext& Context,
                               const TParts& Parts, const TArchiveShared& Shared)
    : TRunStage(Context),
      FHost(std::move(Host)),
      FWatch(Parts.Watch),
      FProgress(Context.Host.Progress()),
      FMountGuard(Parts.MountGuard),
      FShared(Shared) {}

TArchiveKeeper::~TArchiveKeeper() = default;
