#pragma once
// What a run started from a terminal or a script tells there when it ends.
// The log keeps the whole story; the terminal gets enough to act on: a run
// that did not end OK names its end status, its first errors (one line
// each) and its log on standard error, and a run that ended OK leaves one
// summary line on a terminal. Scripts (a quiet run, output into a pipe or a
// file) find standard output empty.
#include <string>
#include <vector>

#include "tasks/backup/run/TaskLog.h"

// The lines for standard error after a run that did not end OK (its exit
// code is not 0); none after one that did.
std::vector<std::string> RunFailureLines(const TRunLogDigest& Digest);

// The summary line of a run that ended OK: its status, files, bytes and
// elapsed time, as far as the run tells them.
std::string RunSummaryLine(const TRunLogDigest& Digest);

// From now on every run of this process reports so: failures on standard
// error always, the summary on standard output when that is a terminal and
// the run is not Quiet.
void InstallRunReport(bool Quiet);
