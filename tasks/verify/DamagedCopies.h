#pragma once
// Copies a verify run found damaged or different, handed to the backup task
// that wrote them: its record of unconfirmed copies (core/UnconfirmedCopies.h)
// gets a note for each, so that its next run makes them again although
// their size and time still look up to date (a copy cut short inside a
// packed form keeps its time, and often the size the backup compares).
//
// A verify task does not name its backup task in its file. The backup tasks
// looked at are the one the verify was made from (when known), those beside
// the verify task file and those in the task folder; a task whose
// destination holds a copy (separate files in a folder, or on the same FTP
// server in its folder) gets the note in its record, under the name that
// task's run gives the copy. A copy no task holds is only reported.
#include <string>
#include <vector>

struct TDamagedNotes {
  int Noted = 0;                    // copies noted for a backup task
  std::vector<std::string> Tasks;   // the backup task files whose records took notes
  std::vector<std::string> Busy;    // tasks running now: nothing noted for them
  std::vector<std::string> Errors;  // records that could not be written (text)
};

// The backup task files a verify task at VerifyTaskFile (made from BuTask,
// may be empty) may check, each once.
std::vector<std::string> CandidateBackupTasks(const std::string& VerifyTaskFile,
                                              const std::string& BuTask,
                                              const std::string& TaskDir);

// The name the run of a backup task whose destination is Destination gives
// the copy at Copy (a path as the verify found it), or empty when the copy
// does not lie below that destination. Links on both ways are resolved for
// the comparison; the name keeps the destination as the task writes it.
std::string CopyNameForDestination(const std::string& Destination, const std::string& Copy);

// Notes Copies for the next run of whichever of Tasks holds each.
TDamagedNotes NoteDamagedCopies(const std::vector<std::string>& Tasks,
                                const std::vector<std::string>& Copies);

// The same for copies on the server Host:Port, each an absolute remote
// path: a backup task to that server holds those below the fixed part of
// its folder Directory (any, for a folder named from the login folder),
// named as its run names them; empty for a copy it does not hold.
std::string ServerCopyNameForTask(const std::string& Host, int Port, const std::string& Directory,
                                  const std::string& RemotePath);
TDamagedNotes NoteDamagedServerCopies(const std::vector<std::string>& Tasks,
                                      const std::string& Host, int Port,
                                      const std::vector<std::string>& Copies);
