#pragma once
// Shadow copies of a source drive. Linux has no snapshot service a backup
// program can ask for a consistent copy of a mounted file system (LVM and
// Btrfs snapshots need root and a volume layout we cannot assume), so this
// layer reports that shadow copies are not available: a task that asks for
// one gets the failure line in its log, and the run reads the live files.
//
// The shape is that of the snapshot thread the run drives: create it for a
// drive, give it its log, start it, wait until it is done, then ask whether
// it succeeded. Its log ("ZvVss.log" in the log folder, when the program's
// settings ask for it) receives the lines a failed snapshot writes.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/FileSystem.h"

// Raised when the snapshot service is not available.
class EVssError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Name of the shadow-copy log in the log folder, and of the document a
// successful snapshot leaves with the backup.
inline constexpr const char* kVssLogName = "ZvVss.log";
inline constexpr const char* kVssDocumentName = "VssBackupDoc.xml";

// The translated text of EVssError.
std::string VssNotAvailableText();

// Whether snapshots can be made on this system: never on Linux.
bool IsVssAvailable();

// The snapshot log: UTF-8 lines ended by CR LF, each flushed at once. An
// existing log is appended to after an empty line. Lines may come from two
// threads; each line is written whole.
class TVssLog {
public:
  TVssLog() = default;
  ~TVssLog();
  TVssLog(const TVssLog&) = delete;
  TVssLog& operator=(const TVssLog&) = delete;

  const std::string& LogFileName() const { return name_; }
  // A new name reopens an open log under it.
  void SetLogFileName(const std::string& Name);
  bool WriteLog() const { return fd_.IsOpen(); }
  // True opens the log (it stays closed when it cannot be opened), false
  // closes it.
  void SetWriteLog(bool Value);
  void WriteLineToLog(const std::string& Line);

private:
  void Open();
  std::string name_;
  TFsFd fd_;
  std::mutex lock_;
};

// The snapshot of one drive.
class TVssThread {
public:
  explicit TVssThread(const std::string& ADrive);
  ~TVssThread();
  TVssThread(const TVssThread&) = delete;
  TVssThread& operator=(const TVssThread&) = delete;

  const std::string& LogFileName() const { return log_.LogFileName(); }
  void SetLogFileName(const std::string& Name) { log_.SetLogFileName(Name); }
  bool WriteLog() const { return log_.WriteLog(); }
  void SetWriteLog(bool Value) { log_.SetWriteLog(Value); }
  // Status texts of the snapshot steps (none are sent without a service).
  std::function<void(const std::string& Text)> OnStatusMessage;

  // Makes the snapshot. Without a service there is nothing to wait for, so
  // the work is done before Start returns and Done is true afterwards.
  void Start();
  bool Done() const { return done_; }
  bool Success() const { return success_; }
  const std::string& ShadowDeviceName() const { return shadowDeviceName_; }
  const std::string& Drive() const { return drive_; }

  void WriteLineToLog(const std::string& Line) { log_.WriteLineToLog(Line); }
  // Saves the snapshot's components document; false without a snapshot.
  bool SaveBackupComponentsDocument(const std::string& AFileName);
  // Tells the writers that the backup of the snapshot is complete; nothing
  // without a snapshot.
  void DeleteShadowCopy();

private:
  std::string drive_;
  std::string shadowDeviceName_;
  bool success_ = false;
  bool done_ = false;
  TVssLog log_;
};

// The snapshot thread for ADrive (a drive root with trailing "/"), not yet
// started. AcceptLateSecurity is kept for the callers; there is no process
// security to set up on Linux, so this never raises.
std::unique_ptr<TVssThread> CreateVssThread(const std::string& ADrive, bool AcceptLateSecurity);
