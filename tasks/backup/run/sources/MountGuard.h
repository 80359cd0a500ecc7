#pragma once
// The guard of the disks mounted inside a backup's sources. A disk that is
// not mounted where it was at the last backup leaves an empty folder (or
// none) in its source; taken at its word, that folder would have the disk's
// whole backup cleared, synchronised away or replaced by an archive that
// lacks it. Only the record of the mount points (platform/MountRecord.h)
// tells the two apart.
//
// One guard per run owns that record: read once, before the first source
// (both copies, a damaged one healed), and added to as each source is
// reached. The stages that delete or replace ask it which disks are absent
// below a source; they never see the record itself.
// - A record that cannot be read guards everything: nothing below a source
//   is deleted, and the run has an error.
// - An absent disk keeps its copies: a warning naming the disk, exit code 3.
// - A record that cannot be written is an error of the run, unless the
//   account's own copy holds the points (then a line of the log).
// A simulation reads the record and writes nothing.
//
// Threads: the run's thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/MountRecord.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/TaskLog.h"

class TExtFtp;

// Where the record beside the backup lies when the guard reads or writes it.
struct TMountRecordPlace {
  std::string BaseDir;     // the backup's base folder, local or on the server
  TExtFtp* Ftp = nullptr;  // the run's client on an FTP destination
  // A simulation stands in a remote folder the server lacks: nothing to
  // read there.
  bool FtpAbsent = false;
};

// What the guard needs of the run besides its log and counters.
struct TMountGuardHooks {
  std::function<void(const std::string& Text)> AddToMail;
  std::function<void(int Code)> SetExitCode;
  std::function<bool()> Stopped;
  // Makes the local base folder Dir as the run makes its folders: the
  // first run records before it makes the folders of its copies.
  std::function<void(const std::string& Dir)> MakeBaseDir;
};

class TMountGuard {
public:
  // Task: the run's task (its destination kind and folder names); DoBackup
  // false for a simulation.
  TMountGuard(const TBackupTaskData& Task, bool DoBackup, TTaskLog& Log, TRunCounters& Counters,
              TMountGuardHooks Hooks);
  TMountGuard(const TMountGuard&) = delete;
  TMountGuard& operator=(const TMountGuard&) = delete;

  // Reads the record beside the backup at Place and the account's own, once
  // per run; 0, or the error it could not be read with.
  uint32_t Load(const TMountRecordPlace& Place);
  // Adds the mount points below the source SourcePath to both records.
  void RecordSource(const std::string& SourcePath, const TMountRecordPlace& Place);
  // Keeps this account's copies' key beside the backup at Place
  // (platform/CopyKeys.h), for a task that writes gzip copies or link
  // placeholders: they restore from the backup alone. Says once when the
  // account's own key is not kept (its temporaries then die with the run),
  // and when the key cannot be kept beside the backup. False when neither
  // keeps it: nobody could prove the copies, and the run writes none (an
  // error).
  bool KeepCopyKey(const TMountRecordPlace& Place);
  // Writes the record again into the server's base folder that a clearing
  // emptied.
  void PutBackOnServer(const TMountRecordPlace& Place);

  // The record could not be read: nothing below a source may be deleted.
  bool Unread() const { return FRecord.Error != 0; }
  // The text that the record could not be read and what it stopped.
  std::string UnreadText() const;
  // The disks recorded inside SourcePath that are not there now and that
  // the entry's folder selection takes in: their folders relative to
  // SourcePath at the destination, with "/", and their full paths.
  std::vector<std::pair<std::string, std::string>> AbsentDisks(TExtensionList& Entry,
                                                               const std::string& SourcePath);
  // An absent disk whose copies stay: a warning naming it (Prefix before
  // the text), exit code 3.
  void ReportAbsentDisk(const std::string& Group, const std::string& Prefix,
                        const std::string& Disk);
  // Why an archive of SourcePath must not replace the previous one, as far
  // as the disks go: the record unread (an error), each absent disk (a
  // warning). The lines to log, each with whether it is an error.
  std::vector<std::pair<std::string, bool>> ArchiveKeepReasons(TExtensionList& Entry,
                                                               const std::string& SourcePath);

  // The record could not be read (UnreadText says why): no disk below a
  // source may be judged absent or present.
  bool RecordUnread() const { return FRecord.Error != 0; }

private:
  void Heal(const TMountRecordPlace& Place);
  uint32_t AddBeside(const TMountRecordPlace& Place, const TMountPoints& Add);
  void ReportUnrecorded(const std::string& File, uint32_t Err);

  const TBackupTaskData& FTask;
  const bool FDoBackup;
  TTaskLog& FLog;
  TRunCounters& FCounters;
  TMountGuardHooks FHooks;
  TMountRecordRead FRecord;
};
