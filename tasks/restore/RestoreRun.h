#pragma once
// One restore run from a backup in a local or mounted folder: connect the
// location, find the targets (a chosen folder, or the source folders that
// the per-drive folders of the backup stand for), scan, confirm, restore
// the selected entries, and report through the task log and the exit code.
//
// Restored files are written like every other output: under a hidden
// unique name in the target folder, renamed into place when complete; the
// previous file stays as it was on any failure or cancel. No restored file
// gets an entry in the archive-state store: sources are never touched.
//
// The run never writes outside a target: folders and files whose path
// would pass through a link below the target are refused, as are names of
// archive entries and stored copies that climb out of it.
//
// Threads: the run's steps and its log run on the caller's thread; the
// files are restored by workers on the engine's pool, several side by side
// (tasks/restore/RestoreAhead.h), and booked in the list's order. Pause and
// cancel (the progress display, SIGINT/SIGTERM) arrive through the host's
// TRunRequests and reach every worker in flight between its blocks.
//
// Durability: restored files are not synced one by one; their blocks are
// handed to the medium as they are written, and each file system the run
// wrote to is synced once at the end of the run, before it reports.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include <string>

#include "core/UnconfirmedCopies.h"
#include "core/ZvSettings.h"
#include "engine/AesLib.h"
#include "engine/WorkerFiles.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/LongPaths.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/restore/FileConfirm.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/restore/ListedArchives.h"
#include "tasks/common/RestoreMail.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/restore/RestoreScan.h"
#include "tasks/restore/RestoreTarget.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "transfer/FtpFiles.h"

class TExtFtp;
class TZipRead;
class TRestoreAhead;

// Why RestoreFromDir found nothing to do.
inline constexpr int kReasonNone = 0;
inline constexpr int kReasonSource = 1;  // location missing or unreachable
inline constexpr int kReasonDest = 2;    // destination folder not given
inline constexpr int kReasonMedium = 3;  // a target lies on a disk that is not there

struct TRestoreCounts {
  int Handled = 0;  // files and links worked on
  int Failed = 0;   // of those, the ones not restored (an error)
  int Warnings = 0;
  int Errors = 0;
  int Skipped = 0;  // left out (no password)
};

// A second look at the remote folder Folder once its files of Read (list
// entries) were read: a backup replacing files there is waited for as by
// the scan. Changed: the entries listed otherwise than the scan saw them
// (replaced meanwhile), with their listing now; Held: those a backup still
// holds; Gone: those no longer listed; Unread: the files listed now that
// were not read. False when the folder cannot be
// listed; Errors holds the texts for the log.
struct TFtpSecondLook {
  std::vector<std::pair<int, TFtpFileInfo>> Changed;
  std::vector<int> Held;
  std::vector<int> Gone;
  // Files listed now that were not read: a replaced set may have grown.
  std::vector<std::string> Unread;
  std::vector<std::string> Errors;
};
bool LookAgainAtFtpFolder(TExtFtp& Ftp, const TFileTransferList& List, const std::string& Folder,
                          const std::vector<int>& Read, TFtpSecondLook& Look);
// The error of a set in Folder that was not read as one backup; Name is
// one of its files.
std::string MixedFtpSetText(const std::string& Folder, const std::string& Name);
// The errors of the sets of more than one file read (Read) that Look found
// replaced or held: what was read of them is not of one backup.
std::vector<std::string> MixedFtpSets(const TFileTransferList& List, const std::string& Folder,
                                      const std::vector<int>& Read, const TFtpSecondLook& Look);

class TRestoreRun {
 public:
  TRestoreRun(IRunHost& AHost, TRestoreTask& ATask, TTaskLog& ALog);
  ~TRestoreRun();
  TRestoreRun(const TRestoreRun&) = delete;
  TRestoreRun& operator=(const TRestoreRun&) = delete;

  // The whole run (RestoreRun.cpp). Prompt: questions and the confirmation
  // may be asked; Quiet: no scan display. brError with Reason when the
  // location or destination is missing, or when the run was cancelled.
  TBuResult RestoreFromDir(bool Prompt, bool Quiet, int& Reason, int Wait);

  // The run from an FTP or FTPS server whose connection Ftp is open and in
  // the task's remote folder (RestoreFtp.cpp).
  TBuResult RestoreFromFtp(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait);

  // Separate files below the remote folder RemoteDir into DestRoot, by the
  // rules of the task (RestoreFtp.cpp); the verify run walks a server with it too.
  void ScanFtpDirs(TExtFtp& Ftp, TRestoreScanner& Scanner, TFileTransferList& List,
                   const std::string& RemoteDir, const std::string& DestRoot,
                   const std::string& RelDir);

  // Restores the selected entries of List (RestoreFiles.cpp).
  void RestoreFiles(TFileTransferList& List, TRestoreCounts& Counts);
  // A link at LinkPath from the placeholder file; true when it was made, or
  // kept out by Rule (what is at LinkPath then stays, logged as skipped).
  bool RestoreLink(const std::string& Placeholder, const std::string& LinkPath,
                   const TReplaceCheck& Rule = {});

  // The run may ask (an interactive start): the restore and the deletions
  // of the synchronisation are confirmed first.
  bool Prompting = false;
  std::string ConfirmTaskName, FilterText;
  // The exit code the run set (0 none).
  int RunStatus = 0;
  // Password and key mode in use (never stored).
  std::string CryptPwd;
  int KeyMode = 0;
  int BufferSize = 0;
  std::string StatusText;  // "OK", "3 error(s) during restore", ...
  TRestoreCounts Counts;
  TScanCounters ScanCounts;
  int ScanErrors = 0;  // entries the scan refused or could not read
  int Restored = 0;
  TRestoreMail Mail;
  int Deleted = 0;  // files deleted by the synchronisation
  int SourceFailures = 0;  // targets not synchronised: their backup folder is empty
  // The server went away during the restore: an error that ends it, no
  // cancel (nobody asked for one).
  bool FtpLost = false;
  // The line that ended the run's writing: its target stopped taking writes
  // (read-only, gone with its disk, no room for another file, failing with
  // I/O errors), or its backup location went away with its disk.
  std::string Unwritable;
  // The backup location of a restore from a folder, and its device: a
  // location whose disk is unmounted mid-run fails every further file.
  std::string SourceRoot;
  uint64_t SourceDev = 0;
  // The files this run and earlier ones restored that their medium has not
  // confirmed: each is restored again (see core/UnconfirmedCopies.h).
  std::shared_ptr<TUnconfirmedCopies> Unconfirmed;
  // Backup folder and target of each target scanned, for the synchronisation.
  std::vector<std::pair<std::string, std::string>> SyncPairs;
  std::string LastLine;  // the line with the counts, for the mail
  // The text of the backup location or the first target on a disk that is
  // not there, or of the first target whose way another account could turn
  // (core/DestinationWay.h).
  std::string AbsentMedium;
  int EndState = kProgressNone;  // what the end state returned
  int SelAction = 0;             // the end action offered (1 shut down ... 4 hibernate)
  // The run wrote its end lines (FinishRun): nothing is to be reported after them.
  bool Finished = false;
  // The password questions of the run, and why they ended it.
  TFilePasswords Passwords;
  // Makes everything written to the file system that holds Path durable
  // (FsSyncFileSystem); called once per file system the run wrote to, at
  // its end. 0 or the system error.
  std::function<uint32_t(const std::string& Path)> SyncFileSystem = FsSyncFileSystem;

 private:
  bool Stopped() const;
  // After a failed write into Folder: whether the current target as a whole
  // stopped taking writes. The first time it did, the run logs one line
  // that names the cause and writes nothing more.
  // Code, the failed write's own answer where there is one, tells a full
  // disk (ekDiskSpace) and SysError an I/O error of the medium.
  bool TargetUnwritable(const std::string& Folder, uint32_t Code = 0, uint32_t SysError = 0);
  // After a file failed at its source: whether the backup location is gone
  // (its disk unmounted), said in one line that ends the run as above.
  bool SourceGone();
  // Asks for a password through the host; false when none is given
  // (Passwords.Stop() tells whether the run ends).
  bool AskPassword(const std::string& Prompt, std::string& Password, bool& Skip);
  // The file step of RestoreFiles; 0 restored, 1 skipped, else the code.
  // PasswordRefused: the password in use was just refused for this file,
  // the question says so. Noted: the file is noted as unconfirmed durably
  // already (NoteAhead).
  uint32_t RestoreFile(const TFileTransferInfo& Info, std::string& Dest, std::string& SysMsg,
                       bool PasswordRefused = false, bool Noted = false);
  // Before the file of list entry Index is restored or handed in: notes
  // it as unconfirmed durably, with the files after it up to a bound, so
  // that one sync of the record serves a batch of files, whether they are
  // restored one after the other or side by side. True when the file is
  // noted.
  bool NoteAhead(const TFileTransferList& List, int Index);
  // Hands the file of list entry Index to the workers in flight; false
  // when its own step must restore it (it needs a question, its target
  // cannot be written, the archive must be read in order).
  bool SubmitAhead(TRestoreAhead& Ahead, int Index, const TFileTransferInfo& Info);
  // Waits for the oldest file in flight and books it.
  void BookOldest(TRestoreAhead& Ahead, const TFileTransferList& List, int Total,
                  TRestoreCounts& C);
  // The log line, counters and progress of a file restored to Dest.
  // SysError: the system's error of the write where the worker has it.
  void BookFile(const TFileTransferInfo& Info, const std::string& Dest, uint32_t Code,
                const std::string& SysMsg, int Total, TRestoreCounts& C, uint32_t SysError = 0);
  // Makes the restored files durable: one sync per file system written to.
  // False when a sync failed.
  bool SyncTargets();
  // Notes Dest as restored by this run before Worker puts it in place.
  void NoteRestored(class TCopyThread& Worker, const std::string& Dest);
  // Drops the notes of this run once the medium confirmed what it wrote
  // (Confirmed), or keeps them for the next run.
  void SettleUnconfirmed(bool Confirmed);
  uint32_t RunWorker(class TCopyThread& Worker, const TFileTransferInfo& Info, std::string& SysMsg,
                     bool Noted);
  // How the file of Info is put in place over a file found at its name
  // then: "never" keeps that file, "only older" asks again against it (the
  // scan's look is old by then), "all" replaces it (an empty check).
  TReplaceCheck ReplaceRule(const TFileTransferInfo& Info) const;
  // Whether the file stays encrypted as stored ("No decryption of .enc"),
  // and the name it is restored under: what the record of unconfirmed
  // copies notes, so that a torn kept copy is made again.
  bool KeptEncrypted(const TFileTransferInfo& Info) const;
  std::string TargetName(const TFileTransferInfo& Info) const;
  // A file this run restored is being read again: it is replaced whatever
  // the overwrite rule.
  bool Rereading = false;
  // Path lies below the current target by its text (no absolute part, no
  // "..").
  bool NameInsideTarget(const std::string& Path) const;
  // Whether anything (a link too) is at Path.
  bool TargetExists(const std::string& Path) const;
  // A new target root: its folders are opened afresh, each swept of what
  // killed runs left once the run writes there.
  void StartTarget(const std::string& Root);
  // The target folder Dir opened (made if need be) through the target's
  // folder chain: 0 with Handle set, else the code to report.
  uint32_t OpenTargetDir(const std::string& Dir, const TDirHandle*& Handle, std::string& SysMsg);
  // 0 when Dest lies inside the target and its folder is open as Dir (made
  // if need be), else the code to report.
  uint32_t PrepareTarget(const std::string& Dest, const TDirHandle*& Dir, std::string& SysMsg);
  // A folder entry of the list: the folder is made when missing.
  void RestoreDir(const TFileTransferInfo& Info, TRestoreCounts& C);
  void SetFolderAttributes(const TFileTransferList& List);
  void LogRestoreError(uint32_t Code, const std::string& Source, const std::string& Dest,
                       const std::string& SysMsg);
  void RestoreFtpFiles(TExtFtp& Ftp, TFileTransferList& List, TRestoreCounts& C);
  // After the downloads of the remote folder Folder: the files of Read
  // (list entries restored from there) that a backup replaced meanwhile
  // are read again, so that a set ends as one backup; a set that does not
  // is an error that names it.
  void RereadReplacedFtpFiles(TExtFtp& Ftp, TFileTransferList& List,
                              const std::string& Folder, std::vector<int> Read, TRestoreCounts& C);
  // Noted: as for RestoreFile.
  uint32_t RestoreFtpFile(TExtFtp& Ftp, const TFileTransferInfo& Info, std::string& SysMsg,
                          bool Noted = false);
  bool RestoreFtpLink(TExtFtp& Ftp, const std::string& Remote, const std::string& LinkPath,
                      const TReplaceCheck& Rule);
  // The link from the bytes of the placeholder file FileName (a name, no
  // folder; core/LinkPlaceholder.h).
  bool MakeLink(const std::string& Content, const std::string& FileName,
                const std::string& LinkPath, const TReplaceCheck& Rule);
  // Synchronisation (RestoreSync.cpp): the files below Target that the
  // backup folder Backup does not hold, and their deletion. Folders holds
  // Target's folders open (opened from Target down without following a
  // link), so listing and deleting never pass through a link.
  void ScanSyncFiles(const std::string& Backup, const std::string& Target,
                     const std::string& RelDir, TRestoreTarget& Folders,
                     TFileTransferList& List, int& Found);
  void SynchronizeTargets();
  // True when the backup folder Backup holds no backup: then Target, which
  // it would synchronise, counts as a failed source and the log says so.
  bool CountEmptyBackup(const std::string& Backup, const std::string& Target);
  // Ends a restore to the source folders whose backup names none (the log
  // head written) as an error.
  TBuResult EndWithoutSources();
  // The confirmation of the scanned entries before they are restored: true
  // to go on. Otherwise the run ends as the answer says (with the log head
  // written): "Canceled by user", or an error when nobody can answer.
  bool ConfirmRestore(TFileTransferList& List, const TConfirmRequest& Request);
  // Removes the empty folders below Dir (not Dir itself); true when Dir is
  // left empty.
  bool DeleteEmptyDirs(const TDirHandle& Dir);
  // The end of a run: status, log lines; the end display's result.
  TBuResult FinishRun(int Wait);
  int ScanTargets(TRestoreScanner& Scanner, const std::string& Location,
                  const std::string& ArchiveName, std::string& TargetText, bool& Failed);

  IRunHost& Host;
  TRestoreTask& Task;
  TTaskLog& Log;
  std::unique_ptr<TEncryption> Decryption;
  std::string DecryptionPwd;
  // Decryption objects of files restored side by side, for the next ones,
  // all of the password SparePwd.
  std::vector<std::unique_ptr<TEncryption>> SpareCrypts;
  std::string SparePwd;
  // The list entries up to this one are noted as unconfirmed (NoteAhead).
  int NotedThrough = -1;
  // A folder of each file system the run wrote to, by device.
  std::map<uint64_t, std::string> WrittenFileSystems;
  // The folder of the copies last handed to the workers, open.
  TRecentFolder AheadSources;
  // The archives the scan read, held for the restore of their files.
  TListedArchives ListedZips;
  std::unique_ptr<TZipRead> RZip;
  std::string RZipPath;  // the archive RZip reads
  std::string TargetRoot;
  TWriteRoot WriteRoot;  // TargetRoot, as the stop of the run's writing judges it
  TRestoreTarget Target;
  TFileTransferList* CurrentList = nullptr;  // while scanning
  // Folders this run made: only they take the mode and times of their
  // backup folder. A folder that was there keeps its own, for the folders
  // above a backed-up source (which the backup only made to hold the path)
  // carry none worth giving, and "/tmp" or "/home" must stay as they are.
  std::set<std::string> CreatedDirs;
  // The target folder and those above it that are missing, before the run
  // makes them.
  std::vector<std::string> MadeAboveTarget;
  void NoteMissingAboveTarget();
  // Why the target Target is no place to restore to (a disk that is not
  // there, another account's link or folder on its way); empty when it is,
  // and then its folder is held where another account could turn its path.
  std::string UnusableTarget(const std::string& Target);
  // Makes the chosen target folder and judges its way once it is there;
  // false with the run's end set when it cannot be used (a target on a
  // medium that takes no writes is one that stopped taking writes, exit
  // code 4).
  bool MakeChosenTarget();
  std::vector<TFsAnchor> TargetsHeld;
  // The backup's folder, where another account could turn its path.
  TFsAnchor SourceHeld;
  // The backup's folder of each target folder of the files restored, and
  // the mode a folder the run made gets from it.
  std::map<std::string, std::string> BackupFolders;
  void GiveMadeFolderMode(const std::string& Path, const TDirHandle& Dir);
  // After a run that the password questions ended: the folders it made and
  // left empty go, as nothing was restored into them.
  void RemoveEmptyMadeDirs();
  // The folder entries of the archives read in this run, with the target
  // each belongs to: made when empty folders are restored, and given their
  // stored mode and time once every file is written.
  struct TZipFolder {
    std::string Root, Dest;
    uint32_t Mode;
    uint32_t DosTime;
  };
  std::vector<TZipFolder> ZipFolders;
  void NoteZipFolders(const std::string& DestRoot);
  // The sources a single archive restored to them records: its folders go
  // back below them, as its files do.
  TZipSources ArchiveSources;
  void SetZipFolderAttributes(TRestoreCounts& C);
  int UnmappedDrives = 0;
};

// "all existing files", "existing files when older", "no existing files".
std::string OverwriteText(int Overwrite);

// What a run that selected nothing says: how many files the overwrite rule
// Overwrite left out, and the choice that restores them anyway.
std::string NothingToRestoreText(const TScanCounters& Counts, int Overwrite);

// The mount point that a per-drive folder name of Template stands for
// (MakeDriveFolderName read backwards through the mount table); empty when
// no mounted file system has that folder name.
std::string DriveFolderMountPoint(const std::string& FolderName, const std::string& Template);
// The sources recorded in the archive of a whole run (engine/ZipSourceRecord.h);
// false for an archive that does not tell them.
bool ReadArchiveSources(const std::string& Archive, TZipSources& Sources);

// Runs Task as StartRestore runs the task it reads: TaskFile names the
// task in the log and the mail (the window's start passes the task file in
// use, or none), Findings are the reader's findings (a task with findings
// does not run).
// SelAction: the end action the progress window offers (0 none, 1 shut
// down, 2 log off, 3 standby, 4 hibernate); the result is the one chosen.
TBuResult RunRestoreTask(TRestoreTask& Task, const std::string& TaskFile,
                         const std::vector<TTaskFileFinding>& Findings, int Wait,
                         TInteraction IaMode, IRunHost& Host, TRunResult& Result, int SelAction = 0);

// Runs the restore task file TaskFile without a window: reads it, opens its
// log, restores, and leaves the exit code in Result (0 OK, 3 location
// missing, 4 errors, 5 cancelled, 1 task file missing, 2 target not
// created). Prompt: the host may ask questions.
TBuResult StartRestore(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                       TRunResult& Result, int SelAction = 0);

// The restore task files of a command-line list (comma separated), one
// after the other; the exit code of the first that failed, else 0. Each
// run offers SelAction; Outcome takes the result of the last.
int RunRestoreTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction = 0,
                        TBuResult* Outcome = nullptr);
