// The FTP destination's construction; its connection and folders are in
// FtpDestinationFolders.cpp, its uploads in FtpUploads.cpp.
#include "tasks/backup/run/ftp/FtpDestination.h"

#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/ftp/FtpUploadBatch.h"
#include "transfer/FtpUtils.h"

TFtpDestination::TFtpDestination(const TRunContext& Context, const TFtpParams& FtpPar,
                                 std::unique_ptr<IFtpDestinationHost> RunSide)
    : TRunStage(Context),
      FFtpPar(FtpPar),
      FRun(std::move(RunSide)),
      FUploads(std::make_unique<TFtpUploadBatch>()) {}

TFtpDestination::~TFtpDestination() = default;
