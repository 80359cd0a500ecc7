#pragma once
// A backup run whose inside a test may look at: the run shows only its entry
// points, but a test sets up one stage and checks the state it leaves.
#include <string>

#include "tasks/backup/run/BackupRun.h"

class TBackupRunProbe {
public:
  TBackupRunProbe(IRunHost& Host, const TRunOptions& Options, TRunResult& Result)
      : Run(Host, Options, Result) {}

  TBuResult RunBackupTask(int Nr, const std::string& TaskPath, TInteraction IaMode) {
    return Run.RunBackupTask(Nr, TaskPath, IaMode);
  }
  TDateTime Now() { return Run.Now(); }

private:
  TBackupRun Run;

public:
  TRunOptions& Options = Run.Options;
  TTaskLog& Log = Run.Log;
  TRunReport& Report = Run.Report;
  TBackupTaskData& Task = Run.Task;
  TPreparedRun& Prepared = Run.Prepared;
  std::unique_ptr<TEncryption>& Encryption = Run.Encryption;
  std::string& CurDir = Run.CurDir;
  TFileSystem& SourceType = Run.SourceType;
  std::string& LastSourceDest = Run.LastSourceDest;
  TDateTime& StartTime = Run.StartTime;
  TRunCounters& Counters = Run.Counters;
  int64_t& TotalSize = Run.TotalSize;
  TRunOutcome& Outcome = Run.Report.Outcome();
  std::unique_ptr<TArchiveState>& ArchiveState = Run.ArchiveState;
  int& TimeOutCount = Run.TimeOutCount;

  TDestGuard& DestGuard = Run.DestGuard;
  TFtpDestination& FtpDest = Run.FtpDest;
  TSourceSync& SourceSync = Run.SourceSync;
  TWorkerWatch& Watch = Run.Watch;
  TLocalCopier& Copier = Run.Copier;
  TFileBooking& Booking = Run.Booking;
  TSourceWalker& Walker = Run.Walker;
  TSourcePasses& Passes = Run.Passes;
  TRunEnd& End = Run.End;
  TRunPreparation& Preparation = Run.Preparation;
};
