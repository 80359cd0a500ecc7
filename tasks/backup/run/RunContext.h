#pragma once
// What every stage of a backup run is given: the host, the log, the report
// (and through it the run's outcome), the run's own copy of the task, the
// options of the start, the prepared run and the counters.
//
// The run (BackupRun.h) builds it once and hands it to each stage at its
// construction; a stage keeps the parts under their names through
// TRunStage. What a stage needs beyond them it is given by name (the
// stages it calls, the run's fields it shares) or asks through its host
// interface.
//
// The options are the run's one copy: the run sets the slot and the
// interaction of a call there, the preparation what it changes (the time
// slot asked for, the drive mapping of a shadow copy); every stage reads
// them there. The prepared run is written once by the preparation and read
// by the others.
#include "tasks/backup/run/RunOptions.h"

class IRunHost;
class TRunReport;
class TTaskLog;
struct TBackupTaskData;
struct TPreparedRun;
struct TRunCounters;

struct TRunContext {
  IRunHost& Host;
  TTaskLog& Log;
  TRunReport& Report;
  TBackupTaskData& Task;
  const TRunOptions& Options;
  const TPreparedRun& Prepared;
  TRunCounters& Counters;
};

// The parts of the context as a stage's own members.
class TRunStage {
protected:
  explicit TRunStage(const TRunContext& Context)
      : FRunHost(Context.Host),
        FLog(Context.Log),
        FReport(Context.Report),
        FTask(Context.Task),
        FOptions(Context.Options),
        FPrepared(Context.Prepared),
        FCounters(Context.Counters) {}

  IRunHost& FRunHost;
  TTaskLog& FLog;
  TRunReport& FReport;
  TBackupTaskData& FTask;
  const TRunOptions& FOptions;
  const TPreparedRun& FPrepared;
  TRunCounters& FCounters;
};
