#pragma once
// Small helpers shared by the preparation files of the backup run
// (RunPrepare.cpp, RunPrepareDest.cpp, RunPrepareModes.cpp).
#include <string>

#include "tasks/backup/run/PreparedRun.h"

// Path made absolute against the current folder; an absolute path, a
// volume path and an empty text stay as they are.
std::string AbsoluteToCurrentDir(const std::string& Path);

// Transition: callers not yet moved to TPreparedRun. The folders made at the
// destination (RunWalkFileOps.cpp) still read and set the run's own value,
// in the middle of the preparation:
// Step runs with the run's value a copy of Built, and Built takes back what
// Step set there, on every way out. Built being the run's value itself (a
// step called on its own) needs no lending.
template <class TStep>
auto LendPreparedRun(TPreparedRun& Built, TPreparedRun& RunValue, TStep&& Step) {
  if (&Built == &RunValue) return Step();
  struct TTakeBack {
    TPreparedRun& To;
    TPreparedRun& From;
    ~TTakeBack() { To = From; }
  };
  RunValue = Built;
  const TTakeBack TakeBack{Built, RunValue};
  return Step();
}
