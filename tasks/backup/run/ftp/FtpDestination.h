#pragma once
// The FTP destination of a backup run: one owner for the connection to the
// server, the remote folder the run stands in, and the uploads of the files
// the walk offers it.
//
// The rules:
// - The connection is made when the preparation asks for it; one that
//   drops is made anew by the destination, in the folder the run stands
//   in. A secure connection the task asks for is never given up for a
//   clear-text one, and a certificate nobody vouches for is refused when
//   nobody at the screen can accept it.
// - An upload goes to a hidden name of the program's and takes the file's
//   name only once it is complete on the server: a cut transfer never
//   leaves a short file under the name, nor damages the copy there.
// - An offered file is decided when the walk offers it; one to be uploaded
//   waits for a batch of a few (FtpUploadBatch.h), whose notes in the record
//   of unconfirmed copies take one sync. Each upload is then sent, put in
//   place and booked before the next one starts, and the log reads as if
//   each file had been booked before the next was offered: the walk never
//   has to go back for an FTP upload.
// - A simulation reads the server to decide and changes nothing on it; a
//   folder the server lacks (which a real run would make) is stood in by
//   name only.
// What the run owns beside the destination (the booking of a file, the
// security copies, the encryption) is reached through IFtpDestinationHost,
// its outcome through the report; the destination never sees the run.
//
// Threads: the run's thread. The transfer workers use the connection only
// while the run's thread awaits them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CopyErrors.h"
#include "core/FileTimes.h"
#include "core/ThreadPriority.h"
#include "core/ZvSettings.h"
#include "engine/BackupWorker.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TBackupRun;
class TEncryption;
class TExtFtp;
class TFtpUploadBatch;
class TRunReport;
class TTaskLog;
class TUnconfirmedCopies;
class TWorkerWatch;
struct TBackupTaskData;
struct TCerticateInfo;
struct TCopyLetters;
struct TCopyProps;
struct TFtpParams;
struct TFtpStep;
struct TPreparedRun;
struct TRunCounters;
struct TRunOptions;
struct TStoredForm;
enum TCopyReason : int;

// What the FTP destination is given of the run it serves.
class IFtpDestinationHost {
public:
  virtual ~IFtpDestinationHost() = default;

  // How the run may ask (the start's interaction) and the slot it reports
  // exit codes for.
  virtual TInteraction Interaction() const = 0;
  virtual int SlotNr() const = 0;
  // Pauses Ms, ending early when the run is stopped.
  virtual void RetryPause(uint32_t Ms) = 0;
  // The watch that awaits the transfer workers. Asked for, not held: the
  // connection the workers use outlives it in the run.
  virtual TWorkerWatch& Watch() = 0;
  // The volume label of the first source (the "%volume%" of the folder).
  virtual std::string SourceVolumeLabel() = 0;
  // The log line of a file deleted.
  virtual std::string DeletedText(const std::string& Name) const = 0;

  // What the run decided for its copies: the workers' priority, the
  // encryption of the single-file methods (none without one), the record
  // of copies not yet confirmed (none without one), whether the sources'
  // archive marks are kept in a state file, and the start of the run (UTC).
  virtual TThreadPriority CopyPriority() const = 0;
  virtual TEncryption* Encryption() = 0;
  virtual TUnconfirmedCopies* Unconfirmed() = 0;
  virtual bool KeepsArchiveState() const = 0;
  virtual FILETIME RunStartUtc() const = 0;
  // A simulation takes the destination folder of the current source as
  // cleared: no copy is there.
  virtual bool SimulatedClear() const = 0;
  virtual void SetSimulatedClear() = 0;
  // The FTP and proxy passwords typed for this run (section, password),
  // offered for storing once the server took them.
  virtual std::vector<std::pair<std::string, std::string>>& TypedPasswords() = 0;

  // The booking of a file, as every destination of the run books its files.
  virtual TStoredForm StoredFormOf(const TCopyProps& Props) = 0;
  virtual bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters) = 0;
  virtual void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                           const std::string& Compared) = 0;
  virtual void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form,
                            TCopyLetters Letters, const std::string& Target, TCopyReason Reason,
                            const std::string& Held) = 0;
  virtual int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                             bool Interactive) = 0;
  virtual void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) = 0;
  // The old version of a file an upload replaces kept as its security copy
  // on the server, with RemoteT (empty in a simulation) taking its name.
  virtual bool KeepSecurityCopy(TCopyProps& Props, const std::string& RemoteT,
                                bool* Recorded) = 0;
};

class TFtpDestination : private TRunStage {
public:
  TFtpDestination(const TRunContext& Context, const TFtpParams& FtpPar,
                  std::unique_ptr<IFtpDestinationHost> RunSide);
  ~TFtpDestination();
  TFtpDestination(const TFtpDestination&) = delete;
  TFtpDestination& operator=(const TFtpDestination&) = delete;

  // ---- The connection and the base folder (FtpDestinationFolders.cpp) ----

  // The destination text: the server's address with the remote base
  // folder, its placeholders expanded as those of a local destination.
  std::string DestinationText(int ModeIndex);
  // Connects and enters the remote base folder (the preparation's value
  // being built: its destination text, base folder and destination path).
  // False with the run's failure text set when that fails.
  bool Connect(TPreparedRun& Building);
  // Makes and enters the schedule subfolder below the remote base folder.
  bool EnterScheduleDir(const std::string& SubDir, TPreparedRun& Building);
  TExtFtp* Connection() const { return FFtp.get(); }

  // ---- Remote folders ----

  // Enters or creates the remote folder of a source.
  bool EnterSourceDir(const std::string& RemoteDir);
  // A simulation's way into the remote folder Dir (relative to the folder
  // the run stands in, or absolute): entered where the server has it; one
  // it lacks is entered in name only. False when the connection is gone.
  bool EnterDirSimulated(const std::string& Dir);
  // The remote folder the run stands in: the client's, or the one it
  // stands in by name only.
  std::string RunDir() const;
  // The folder a simulation stands in by name only; empty otherwise.
  const std::string& AbsentDir() const { return FAbsentDir; }
  // Whether the remote folder holds a backup (what cannot be listed may).
  bool FolderHoldsBackup(const std::string& RemoteDir);
  // Deletes the contents of a source's remote folder (a simulation counts
  // them); the folder stays.
  void ClearFolder(const std::string& RemoteDir);
  void RemoveEmptyDirs(const std::string& RemoteDir);
  // Deletes what cut or killed uploads of earlier runs left in the current
  // folder under the program's hidden names (nothing else); each one that
  // stays is an error in the log. Nothing in a simulation.
  void SweepUploadLeftovers();
  // The renames and deletions of a replacement on the server, in the log.
  void LogSteps(const std::vector<TFtpStep>& Steps);

  // ---- Files (FtpUploads.cpp) ----

  // The file sink: decides, uploads and books one file of the walk into
  // the current remote folder; kFinishGoOn or kFinishStop.
  int OfferFile(TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Sends, puts in place and books the uploads decided on and not sent
  // yet (FtpUploadBatch.cpp); kFinishGoOn or kFinishStop. The walk calls
  // it before a folder ends.
  int SendQueuedUploads();
  // Uploads a link information file into the current remote folder.
  bool UploadLinkInfo(const std::string& FileName, const std::string& Content);
  // Uploads a finished zip set into FtpDir: 0 or the first error code.
  TFileErrorCode UploadZipSet(const std::string& LocalZipName, const std::string& FtpDir,
                              bool DeleteLocal, int64_t& SetSize, int& SegmentCount,
                              const std::string& RemoteZipName);
  // Starts and awaits the transfer worker the watch holds.
  TFileErrorCode RunTransfer(std::string& ErrText, int64_t& Size);

  // ---- The time-stamp file and the end of the base folder ----

  void WriteTimeStampFile(TDateTime Time);
  TDateTime ReadTimeStampFile();
  // The time-stamp file and the shadow-copy document in the remote base
  // folder. LastDestBase: the drive folder of the last source.
  void FinishBase(TDateTime StartTime, const std::string& VssDocument,
                  const std::string& LastDestBase);

  // The end of the run: the connection goes.
  void CloseConnection();
  // The connection itself, for the tests of the zip-set upload, which
  // connect a client of their own.
  std::unique_ptr<TExtFtp>& ConnectionOwner() { return FFtp; }

private:
  friend class TFtpWalkFolder;

  // The login (FtpDestinationFolders.cpp). TaskPath: the task file the passwords
  // typed may be stored in.
  bool ConfirmCertificate(const TCerticateInfo& Info);
  bool AskPassword(const std::string& Prompt, const char* Section, std::string& Password);
  void OfferToStorePasswords(const std::string& TaskPath);
  std::string PasswordNote(const std::string& TaskPath, const char* Section) const;
  // The run stops: the connection is gone.
  void LoseConnection();

  // Uploads of one file (FtpUploads.cpp).
  bool StartAndAwaitWorker();
  TFileErrorCode UploadFile(const std::string& LocalName, const std::string& RemoteName,
                            TEncryption* Crypt, TCopyOptions Options, int64_t& Sent,
                            std::string& ErrText);
  void StartCompare(const std::string& LocalName, const std::string& RemoteName, int64_t Size,
                    TEncryption* Crypt, bool Gzip, bool AsZip);
  TFileErrorCode TransferFile(TCopyProps& Props, const TStoredForm& Form,
                              const std::string& RemoteT, int64_t& Sent);
  TFileErrorCode ReplaceRemoteCopy(TCopyProps& Props, const std::string& RemoteT,
                                   const std::string& RemoteE, bool& TempKept);
  std::string ServerCopyKey(const std::string& RemoteName) const;
  int UploadToServer(TCopyProps& Props, const TStoredForm& Form, bool Exists,
                     const std::string& Rel, uint64_t Ticket);
  int BookOffered(int Outcome, TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Notes the upload of a file decided on and queues it for its batch
  // (FtpUploadBatch.cpp).
  int QueueUpload(TCopyProps& Props, const TStoredForm& Form, bool Exists, const std::string& Rel,
                  TRunCounters& Counters, bool Interactive);

  const TFtpParams& FFtpPar;
  std::unique_ptr<IFtpDestinationHost> FRun;

  std::unique_ptr<TExtFtp> FFtp;
  // A simulation stands in this remote folder, which the server lacks (a
  // real run would have made it), while the client stays in the deepest
  // folder there is: nothing is listed in it. Empty otherwise.
  std::string FAbsentDir;
  // Text encoding of the connection (with its protocol log).
  std::string FEncoding;
  // The uploads decided on and not sent yet, all in the current folder.
  std::unique_ptr<TFtpUploadBatch> FUploads;
};

// The remote folder of one call of the walk. Unused (every call a no-op)
// unless the run writes single files or per-folder archives to a server.
class TFtpWalkFolder {
public:
  explicit TFtpWalkFolder(TFtpDestination& Dest);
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
  TFtpDestination& FDest;
  bool FUsed = false;
  bool FEntered = false;
  int FLevels = 0;
  std::string FStartDir;
  std::string FStartAbsent;  // the folder stood in by name when the call began
  TRunCounters* FCounters = nullptr;
};

// The run's side of its FTP destination (FtpDestinationHost.cpp).
std::unique_ptr<IFtpDestinationHost> MakeRunFtpHost(TBackupRun& Run);

// A remote path and a name below it (either may be empty), and a remote
// path without its trailing "/" (the root keeps it).
std::string RemoteJoin(const std::string& Dir, const std::string& Name);
std::string WithoutTrailingSlash(const std::string& Path);

// The name the record of unconfirmed copies knows the copy at the absolute
// RemotePath on the server Host:Port by (a verify notes copies so too).
std::string ServerCopyName(const std::string& Host, int Port, const std::string& RemotePath);
