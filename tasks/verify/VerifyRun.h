#pragma once
// One verify run on a backup in a local or mounted folder: connect the
// location, pair it with what it is compared with (a chosen folder, or the
// source folders that the per-drive folders of the backup stand for), walk
// the backup with the restore scan of its form (separate copies, zip
// archives per folder, one zip archive) and compare every selected copy
// with its reference through the engine's compare workers.
//
// Every file that could not be shown equal is reported on its own line
// with what differs (size, content at an offset, reference missing, copy
// missing, unreadable, wrong password, damaged copy) and counted; any such
// file ends the run with exit code 4. Nothing is written or renamed: copies
// and references are only read.
//
// Threads: the walk runs on the caller's thread; the compare workers run on
// the engine's pool, several copies to a job (TCompareAhead). Pause and
// cancel arrive through the host's TRunRequests and reach the workers
// between their blocks.
#include <memory>
#include <string>
#include <vector>

#include "engine/AesLib.h"
#include "platform/LongPaths.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/restore/ListedArchives.h"
#include "tasks/restore/RestoreScan.h"
#include "tasks/common/RestoreMail.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/CompareAhead.h"
#include "tasks/verify/VerifyTaskFile.h"

class TExtFtp;
class TRestoreScanner;
class TZipRead;

// Why VerifyLocal found nothing to compare.
inline constexpr int kVerifyMissingNone = 0;
inline constexpr int kVerifyMissingLocation = 1;
inline constexpr int kVerifyMissingDest = 2;

struct TVerifyCounts {
  int Checked = 0;
  int NotFound = 0;  // references or copies missing, copies skipped
  int Errors = 0;    // differences and files that could not be compared
};

// The restore task through whose scan the verify run walks a backup: the
// same location, form, selection and comparison target, every security
// copy left out and no overwrite rule.
TRestoreTask MakeVerifyScanTask(const TVerifyTask& Task);

// "2 files not found - 1 error"; empty when both are 0.
std::string NotFoundErrorsText(int NotFound, int Errors);

class TVerifyRun {
 public:
  TVerifyRun(IRunHost& AHost, TVerifyTask& ATask, TTaskLog& ALog);
  ~TVerifyRun();
  TVerifyRun(const TVerifyRun&) = delete;
  TVerifyRun& operator=(const TVerifyRun&) = delete;

  // The whole run. brError with Missing set when the location or the
  // comparison folder is missing; nothing is logged then.
  TBuResult VerifyLocal(bool Prompt, bool Quiet, int Wait, int& Missing);
  // The run on an FTP or FTPS server whose connection Ftp is open: each
  // copy is downloaded as it is stored into a private scratch folder and
  // compared from there.
  TBuResult VerifyFromFtp(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait);

  int RunStatus = 0;  // exit code of the run (0 none)
  // The password questions of the run, and why they ended it.
  TFilePasswords Passwords;
  std::string CryptPwd;
  int KeyMode = 0;
  int BufferSize = 0;
  std::string StatusText;
  std::string LastLine;
  int EndState = kProgressNone;  // what the end state returned
  int SelAction = 0;             // the end action offered (see RunRestoreTask)
  TVerifyCounts Counts;
  TRestoreMail Mail;

 private:
  bool Stopped() const;
  // Walks one pair of backup root and reference root; false when the
  // pairing found no reference root.
  void VerifyPair(const std::string& Location, const std::string& ArchiveName,
                  const std::string& Reference, const std::string& Shown);
  // Comparisons started ahead of the one being reported, from the scan on:
  // the workers in flight, how far the list was looked at for them, and
  // the results that ended during the scan, waiting for their turn.
  struct TAheadFeed;
  void CompareList(TFileTransferList& List, TAheadFeed& Feed);
  void CompareList(TFileTransferList& List);
  // Starts comparisons of the entries from From on while there is room.
  void FillAhead(TAheadFeed& Feed, const TFileTransferList& List, int From);
  // Takes the results that have ended off the workers in flight, so that
  // more can start while the scan goes on.
  void CollectEnded(TAheadFeed& Feed);
  // The result of entry Index when it was compared ahead and the list still
  // plans it as it was planned then; null otherwise (it is compared in its
  // turn). Results of entries before Index go: the list dropped them.
  std::unique_ptr<TCompareAhead::TDone> TakeAhead(TAheadFeed& Feed, const TFileTransferInfo& Info,
                                                  int Index);
  // Reports, per file, what the reference holds that the scanned backup in
  // List lacks. Location is the local backup folder (empty on a server).
  void ReportMissingCopies(const TFileTransferList& List, const std::string& Reference,
                           TRestoreScanner& Scanner, const std::string& Location);
  // What a copy is compared with and how.
  TComparePlan PlanEntry(const TFileTransferInfo& Info) const;
  // The block size of a compare worker: a copy that needs no password is
  // read in blocks of its own size (16 KiB to 1 MiB, at most BufferSize),
  // so a small file costs no large buffer.
  int CompareBlockSize(const TFileTransferInfo& Info, const TComparePlan& Plan) const;
  // Compares and reports one copy; Done is its comparison when it ran ahead.
  // A link's placeholder against the link at the reference: by its text.
  void CompareLink(const TFileTransferInfo& Info, const std::string& Rel);
  void CompareEntry(const TFileTransferInfo& Info, const std::string& Rel,
                    const TCompareAhead::TDone* Done = nullptr);
  // Fetches a server's copy into Scratch: 0 or the download's code.
  uint32_t FetchCopy(TExtFtp& Ftp, const TFileTransferInfo& Info, const std::string& Scratch,
                     std::string& SysMsg);
  TExtFtp* FtpConn = nullptr;  // while a server is walked
  std::string ScratchDir;
  uint32_t CompareCopy(const TFileTransferInfo& Info, const std::string& Copy,
                       const std::string& Ref, bool Comp, bool Zip,
                       bool Enc, std::string& SysMsg, int64_t& Offset, bool& Skipped);
  bool AskPassword(const std::string& Prompt, std::string& Password, bool& Skip);
  void LogHeader(const std::string& Backup, const std::string& Reference);
  // Whether the reference folder is there and its way trusted
  // (core/DestinationWay.h); when not, the line is logged and counted. A
  // folder whose path another account could turn is held for the run.
  bool ReferenceUsable(const std::string& Reference);
  std::vector<TFsAnchor> ReferencesHeld;
  // A reference was refused for its way: the run ends as one whose
  // destination is not available, as a backup's or restore's does.
  bool WayRefused = false;
  // The sources recorded in a single archive compared with them: each
  // entry's reference is the file it was read from.
  TZipSources ArchiveSources;
  bool ToArchiveSources = false;
  TBuResult FinishRun(bool Found, int Wait);
  // The copies found damaged or different, kept for the backup task that
  // wrote them: its next run makes them again (tasks/verify/DamagedCopies.h).
  // Memory stays bounded: copies beyond the first 100,000 are only counted.
  std::vector<std::string> DamagedCopies;
  int DamagedLeft = 0;
  void KeepDamaged(const std::string& Copy);
  void NoteDamagedForBackup();

  IRunHost& Host;
  TVerifyTask& Task;
  TTaskLog& Log;
  std::unique_ptr<TEncryption> Decryption;
  std::string DecryptionPwd;
  // The archives the scan read, held for the comparison of their files.
  TListedArchives ListedZips;
  std::unique_ptr<TZipRead> RZip;
  std::string ZipPath;
  int UnmappedDrives = 0;
};

// Runs Task as StartVerify runs the task it reads (see RunRestoreTask).
TBuResult RunVerifyTask(TVerifyTask& Task, const std::string& TaskFile,
                        const std::vector<TTaskFileFinding>& Findings, int Wait,
                        TInteraction IaMode, IRunHost& Host, TRunResult& Result, int SelAction = 0);

// Runs the verify task file TaskFile without a window: reads it, opens its
// log, compares, and leaves the exit code in Result (0 OK, 1 task file
// missing, 3 location missing, 4 differences or errors, 5 cancelled).
TBuResult StartVerify(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                      TRunResult& Result, int SelAction = 0);

// The verify task files of a command-line list (comma separated), one
// after the other; the exit code of the first that failed, else 0. Each
// run offers SelAction; Outcome takes the result of the last.
int RunVerifyTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction = 0,
                       TBuResult* Outcome = nullptr);
