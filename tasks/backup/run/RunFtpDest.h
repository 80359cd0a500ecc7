#pragma once
// The FTP destination as the walk of a source meets it: each selected
// folder has its remote folder, entered (and made) before its files are
// uploaded into it, and left again when the folder ends, so the files of
// the folder above go where they belong.
#include <string>
#include <vector>

#include "tasks/backup/run/BackupRun.h"
#include "transfer/FtpRecords.h"

// The destination text of an FTP run: the server's address with the remote
// base folder, its placeholders expanded as those of a local destination.
std::string FtpDestinationText(TBackupRun& Run, int ModeIndex);

// Deletes what cut or killed uploads of earlier runs left in the client's
// current folder under the program's hidden names (nothing else); each one
// that stays is an error in the log. Nothing in a simulation.
void SweepFtpUploadLeftovers(TBackupRun& Run);

// The renames and deletions of a replacement on the server, in the log as
// the run's other renames and deletions.
void LogFtpSteps(TBackupRun& Run, const std::vector<TFtpStep>& Steps);

// The remote folder of one call of the walk. Unused (every call a no-op)
// unless the run writes single files or per-folder archives to a server.
class TFtpWalkFolder {
public:
  explicit TFtpWalkFolder(TBackupRun& Run);
  // Returns the client to the folder it was in when the call began, unless
  // the run was stopped meanwhile.
  ~TFtpWalkFolder();
  TFtpWalkFolder(const TFtpWalkFolder&) = delete;
  TFtpWalkFolder& operator=(const TFtpWalkFolder&) = delete;

  bool Used() const { return FUsed; }
  // For a selected folder: the connection is checked (made anew when it
  // dropped) and, below the source's root, the remote folder DstDir is
  // entered, missing levels made. False when the connection is lost (the
  // folder ends, the run stops); Selected becomes false when the folder
  // could not be entered.
  bool Enter(const std::string& FtpRoot, const std::string& DstDir, bool IsRoot, bool& Selected,
             TRunCounters& Counters);
  // Lists the remote folder before its files are looked at (single-file
  // methods). False when the listing failed: the run then stops.
  bool List(TRunCounters& Counters);

private:
  TBackupRun& FRun;
  bool FUsed = false;
  bool FEntered = false;
  int FLevels = 0;
  std::string FStartDir;
  std::string FStartAbsent;  // the run's FtpAbsentDir when the call began
  TRunCounters* FCounters = nullptr;
};
