#pragma once
// One cleanup run on a local or mounted folder: prepare the selection
// rules, walk the location for candidates, keep only the oldest files
// needed to free a size, confirm or take all, delete (or move into the
// desktop's trash), remove the folders left empty, and report through the
// task log, the report mail and the exit code.
//
// A cleanup deletes, so it acts only on what its walk established:
// - the walk and the deletion go through open folder descriptors with
//   O_NOFOLLOW: a link is a candidate like a file and is removed as a link,
//   never entered or followed, whatever it points to;
// - no folder of another file system, and no mount point (a bind mount of
//   the same file system), below the location is entered or emptied;
// - a location or name with a ".." element is refused;
// - with synchronisation, a file goes only when its source folder could
//   be read and the file is missing there; a source folder that is missing
//   or unreadable deletes nothing for that folder and is a location error;
// - the trash never falls back to deleting: a file it cannot take stays.
//
// Threads: everything runs on the caller's thread. Cancel arrives through
// the host's TRunRequests and is checked between entries.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/FolderNames.h"
#include "core/TextFilter.h"
#include "platform/Dirs.h"
#include "platform/LongPaths.h"
#include "platform/MountRecord.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/FileConfirm.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/common/RestoreMail.h"

// Age test kinds.
inline constexpr int kAgeKindAll = 0;
inline constexpr int kAgeKindOlder = 1;  // strictly before the limit
inline constexpr int kAgeKindSince = 2;  // at or after the limit

// Seconds since 1970 of the local calendar day Day (a whole TDateTime)
// taken as if it were UTC: limits are compared with file times that way.
int64_t DayToUnix(TDateTime Day);
// Day minus Months calendar months; the day of month is clamped to the
// last day of the target month.
TDateTime IncMonths(TDateTime Day, int Months);

// The age test of the task on Today: kind, limit and the description.
void CleanupAgeFilter(const TCleanupTask& Task, TDateTime Today, int& Kind, int64_t& Limit,
                      std::string& Text);
// The limit of "delete security copies older than".
int64_t SecCopyLimit(const TCleanupTask& Task, TDateTime Today);

// The source folder Src has no entry Name (a link counts as an entry); any
// other answer, a read error included, is no proof.
bool SourceLacks(const TDirHandle& Src, const std::string& Name);

// A path with a ".." element: never acted on.
bool HasDotDotPath(const std::string& Path);

// The entries of Dir sorted by name, packed: a folder may hold a million.
// The tag kCleanupFolder marks a real folder (a link is none). With
// SetJournal, whether a set journal is among them. 0 or the error of the
// listing; Names then holds what was read before it.
inline constexpr uint8_t kCleanupFolder = 1;
uint32_t ReadCleanupFolder(const TDirHandle& Dir, TFolderNames& Names,
                           bool* SetJournal = nullptr);

// A root folder a cleanup by age began to delete: the time it had then is
// kept in the account's state, by the folder's identity (device, number and
// birth time), until its deletion ends, since every deletion in it makes
// its time new; a rerun after a kill judges it by that time and finishes
// it. A folder whose file system keeps no birth time is not recorded.
// Time: the recorded time, when there is one.
bool BegunFolderTime(const TFsStat& St, int64_t& Time);
// Records St's time, unless a record of the folder is there already.
void RecordBegunFolder(const TFsStat& St);
void ForgetBegunFolder(const TFsStat& St);

// "?" for every digit of Text from the 1-based Start on.
std::string MaskDigits(const std::string& Text, size_t Start);

struct TCleanupCounts {
  int Files = 0;  // files and links deleted
  int Dirs = 0;   // root folders deleted
  int EmptyDirs = 0;
  int Errors = 0;
  int64_t Bytes = 0;  // space freed
};

class TExtFtp;

class TCleanupRun {
 public:
  TCleanupRun(IRunHost& AHost, TCleanupTask& ATask, TTaskLog& ALog);
  ~TCleanupRun();
  TCleanupRun(const TCleanupRun&) = delete;
  TCleanupRun& operator=(const TCleanupRun&) = delete;

  // The whole run. Prompt: the candidates are confirmed through Confirm;
  // without one (no display) nothing is deleted and the run is an error.
  // Quiet: no scan display. brError when the location is missing or
  // unusable, the task is invalid, or the scan was cancelled; RunStatus
  // then tells which.
  TBuResult RunCleanup(bool Prompt, bool Quiet, int Wait);
  // The run on an FTP or FTPS server whose connection Ftp is open and in
  // the task's remote folder (CleanupFtp.cpp). Names a server lists that
  // are no single plain name are refused; the free-space option is not
  // applied there.
  TBuResult RunFtpCleanup(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait);

  // Who confirms the candidates of an interactive run (the host's by
  // default); it may change the selection of the list.
  IFileConfirmer* Confirmer = nullptr;
  // The task file's name, shown with the question.
  std::string TaskName;

  // Selection rules (CleanupScan.cpp), prepared from the task.
  void PrepareRules(TDateTime Today);
  // Walks Root (an absolute folder without ".." elements) into List; the
  // number of candidates. SyncRoot: the source folder to compare with, or
  // empty.
  int Scan(const std::string& StartRel, const std::string& SyncRoot, TFileTransferList& List);
  bool IsOldSecCopy(const std::string& Name) const;
  bool IsOldDatedName(const std::string& Name) const;

  int RunStatus = 0;
  std::string StatusText;
  std::string LastLine;  // the line with the counts, for the mail
  int EndState = kProgressNone;  // what the end state returned
  int SelAction = 0;             // the end action offered (see RunRestoreTask)
  std::string AgeText;
  TCleanupCounts Counts;
  int ScanErrors = 0;      // folders the walk could not read
  int SourceFailures = 0;  // source folders not established or empty beside their backup
  // The text when the location lies on a disk that is not there, or when
  // another account's link or folder is on its way (core/DestinationWay.h).
  std::string AbsentMedium;
  TFsAnchor RootHeld;  // the location, where another account could turn its path
  // The comparison folders, where another account could turn their paths.
  std::vector<TFsAnchor> SourcesHeld;
  // Where the system records the mount points of its media.
  std::string FstabFile = "/etc/fstab";
  TRestoreMail Mail;

 private:
  bool Stopped() const;
  // After a failed deletion in Folder (relative to the location), Failure
  // its system error: true when the location as a whole no longer takes
  // changes (read-only, gone, or neither it nor Folder ours to change any
  // more), logged once; the run then stops instead of failing on every
  // further file.
  bool LocationUnwritable(const std::string& Folder, uint32_t Failure = 0);
  // Walk of one folder (open as Fd) at Rel below the root.
  void ScanDir(const TDirHandle& Dir, const std::string& Rel, int Tag, int& Count);
  void ScanRootDirs(const TDirHandle& Dir, int& Count);
  bool PassesRules(const std::string& Name, const std::string& Display, int64_t Time, int Tag,
                   bool Remote);
  // From the candidates on: confirm, log head, delete, finish.
  TBuResult DeleteCandidates(TFileTransferList& List, int Count, int Pairs, bool Prompt, int Wait,
                             const std::string& Where, TExtFtp* Ftp);
  void ScanFtpDir(TExtFtp& Ftp, const std::string& Remote, const std::string& Rel, int Tag,
                  int& Count);
  bool FtpLivingSetNames(TExtFtp& Ftp, std::set<std::string>& Names);
  void DeleteFtpFiles(TExtFtp& Ftp, TFileTransferList& List);
  void DeleteFtpRootDirs(TExtFtp& Ftp, TFileTransferList& List);
  // Deletes the tree of the server folder Remote (Rel in the log), and with
  // DeleteThis the folder itself; what a living run holds there stays, and
  // so does its folder.
  bool DeleteFtpTree(TExtFtp& Ftp, const std::string& Remote, const std::string& Rel,
                     bool DeleteThis, int& Files);
  bool FileIsCandidate(const TDirHandle& Dir, const std::string& Name, const std::string& Rel,
                       int Tag, const TDirHandle* Src, std::string& Display, bool& Comp);
  // The folder Rel below the root opened without following links and
  // without leaving the root's file system; 0 or the error.
  uint32_t OpenBelowRoot(const std::string& Rel, TDirHandle& Dir);
  // The subfolder Name of Parent when it may be entered: no link, same file
  // system, no mount point. Err is 0 when it was left for that reason.
  bool Enterable(const TDirHandle& Parent, const std::string& Name, const std::string& AbsPath,
                 TDirHandle& Dir, uint32_t& Err);
  // Whether Source may speak for the files of the backup folder Where: not
  // when it is the empty folder of a medium that is not mounted (a source
  // failure), nor when it lists empty while the backup holds something
  // (a warning). BackupHolds: whether it does. Logged either way.
  bool SyncSourceUsable(const std::string& Source, const std::string& Where, bool BackupHolds);
  // Disks mounted inside the sources (CleanupMounts.cpp). The records of
  // the backup at the location (in its folder or the base folder of the
  // backup it belongs to; on a server, in the location's folder) and the
  // account's own record.
  void LoadMountRecords();
  void LoadFtpMountRecord(TExtFtp& Ftp);
  // Goes on without a damaged copy of the record: logged once, written again.
  void HealMountRecord();
  // False (a source failure logged) when the record cannot be read.
  // Otherwise the disks recorded inside Source that are not there now and
  // whose copies the backup folder Where holds keep what lies below their
  // folders (a warning each), and the mount points now below Source are
  // recorded at a local location.
  bool KeepAbsentDisks(const std::string& Source, const std::string& Where);
  void ReportUnrecorded(const std::string& File, uint32_t Err);
  // The source folder Src (with "/") is a disk that is not there.
  bool IsKeptSourceFolder(const std::string& Src) const {
    return KeptSourceFolders.count(Src) > 0;
  }
  void KeepOldestForSpace(TFileTransferList& List);
  void DeleteFiles(TFileTransferList& List);
  void DeleteRootDirs(TFileTransferList& List);
  // Deletes the tree of the folder Name of Parent, and with DeleteThis the
  // folder itself. KeepTime: the folder keeps the time it had while its
  // tree goes (a cleanup by age chose it by that time, and a rerun after a
  // kill must find it as old); emptied and kept, it takes the time of now.
  bool DeleteTree(const TDirHandle& Parent, const std::string& Name, const std::string& Rel,
                  bool DeleteThis, int& Files, bool KeepTime = false);
  // Removes the empty folders below Dir; true when Dir itself is empty then.
  bool DeleteEmptyDirs(const TDirHandle& Dir, const std::string& Rel);
  // Removes the empty folders below the location, and with WithRoot the
  // location itself when it is empty and not retained; with OnlyEmptied
  // only when this call removed a folder of it (a location empty from the
  // start may be a disk that is not there).
  void RemoveEmptyFolders(bool WithRoot, bool OnlyEmptied = false);
  uint32_t RemoveEntry(const std::string& Rel, bool IsDir);
  TBuResult FinishRun(int Wait, const std::string& Title);

  IRunHost& Host;
  TCleanupTask& Task;
  TTaskLog& Log;
  TFileTransferList* CurrentList = nullptr;
  std::string RootDir;  // with trailing "/"
  // Why the location stopped taking changes; empty while it takes them.
  std::string Unwritable;
  uint64_t RootDev = 0;
  std::set<std::string> MountPoints;  // below the root
  TMountRecordRead MountRecord;
  TExtFtp* RecordFtp = nullptr;  // the server of an FTP location
  std::set<std::string> JudgedSources;
  std::set<std::string> KeptSourceFolders;  // absent disks' folders, with "/"
  std::string SyncRoot;
  std::string SyncBase;  // the folder below the root that SyncRoot stands for
  // Prepared rules.
  int AgeKind = kAgeKindAll;
  int64_t AgeLimit = 0;
  int64_t SecLimit = 0;
  bool SecAgeOn = false;
  std::unique_ptr<TTextFilter> BakFilter, SyncFilter, NameFilter;
  std::string BakDirMask, SyncDirMask;
  std::vector<std::string> Types;
};

// Runs Task as StartCleanup runs the task it reads (see RunRestoreTask).
TBuResult RunCleanupTask(TCleanupTask& Task, const std::string& TaskFile,
                         const std::vector<TTaskFileFinding>& Findings, int Wait,
                         TInteraction IaMode, IRunHost& Host, TRunResult& Result,
                         const std::function<bool(TFileTransferList&, int)>& Confirm = {}, int SelAction = 0);

// Runs the cleanup task file TaskFile without a window and leaves the exit
// code in Result (0 OK, 1 task file missing, 3 location missing, 4 errors,
// 5 cancelled, 6 invalid task).
TBuResult StartCleanup(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                       TRunResult& Result,
                       const std::function<bool(TFileTransferList&, int)>& Confirm = {}, int SelAction = 0);

// The cleanup task files of a command-line list (comma separated), one
// after the other; the exit code of the first that failed, else 0. Each
// run offers SelAction; Outcome takes the result of the last.
int RunCleanupTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction = 0,
                        TBuResult* Outcome = nullptr);
