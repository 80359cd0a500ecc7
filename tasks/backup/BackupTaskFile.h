#pragma once
// A backup task and its file ("buj"): the settings of one task as a plain
// value that the editor and the run share, the reader and writer of the task
// file, the update a run writes back, the template for a mail-profile task
// and the small type-list file ("but").
//
// Task files are TUnicodeIniFile files. They are written whole into a new
// file that replaces the old one only when complete, and a value that cannot
// be stored as it is (a password longer than the stored form holds) stops the
// write instead of being cut.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/StringUtils.h"
#include "core/TaskCounts.h"
#include "core/ZvSettings.h"
#include "tasks/backup/ExtensionList.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

// A program run before or after a backup.
struct TExternalProg {
  std::string Command;
  int Wait = 0;  // flag word; kExtProgActive switches the program on
  int ErrorLevel = 1;
  friend bool operator==(const TExternalProg&, const TExternalProg&) = default;
};
inline constexpr int kExtProgActive = 0x2000;

// Key length of the file encryption.
enum TKeyLength : std::uint8_t { klAuto, kl128, kl256 };

// Bit of the log mode word: show the list of errors during the backup.
inline constexpr int kLogShowErrors = 0x400;

// Everything a task file holds. Field names follow the editor's controls;
// the comment names the key of section "Global" where it differs.
struct TBackupTaskData {
  // Destination
  bool BuFtp = false;  // FtpBackup: the destination is an FTP server
  TFtpParams FtpPar;   // sections "Ftp" and "Proxy"
  std::string Destination;
  std::string DriveId;                        // per-drive folder template, "?" for the drive
  int DestMode = 0;                           // backup method 0 to 7
  std::string UserZipName = "ZV-Zip-%date%";  // ZipDefault
  // ZipName; with DestMode 5 the translated "<root directory>" followed by
  // the part the file stores.
  std::string ZipName = "ZV-Zip-%date%";
  int64_t MaxZipSize = 0;  // ZipSize, 0 = unlimited
  // Account of a network destination (section "User").
  std::string UserAccount;
  std::string UserPwd;

  // Task
  std::string TaskNote;  // Note
  std::string TaskPwd;   // protects the file against overwriting
  int BackupCount = 1;
  TDateTime LastBackup = 0;  // 0 = never

  // Report mail: when it is sent (SendMail), and section "Mail".
  TMailMode MailMode = mmNone;
  TMailData MailData;

  // Copy
  int MaxRate = 0;            // Speed, 0 = unlimited
  bool FullSpeed = true;      // MaxLoad
  int TaskPriority = 3;       // Priority, 3 = normal
  bool DeleteSource = false;  // DeleteFile
  int DelSourceDelDir = 0;    // DeleteDirs
  bool Verify = false;
  bool UseVss = false;
  bool Compress = false;
  bool ZipCompress = false;     // CompressAsZip
  std::string NoCompTypes;      // comma text
  int TaskBufferSize = 0;       // BufferSize
  int CopyTimeout = 60;         // Timeout
  int TimeOutMax = 5;           // TimeoutMax
  TTextChange FnMode = tcNone;  // ChangeNames
  TCharRepl ReplMode = cpNot;
  int ReplChar = 126;  // code of the replacement character
  bool CopySummary = false;
  bool CopyAltStreams = false;
  bool CopyPermissions = false;
  bool CopyCreationTime = true;  // CreationTime
  bool CopyNoAttributes = false;
  bool EmptyDirs = false;
  bool NoWriteCache = false;

  // Encryption
  bool Encrypt = false;
  TKeyLength KeyLength = klAuto;
  bool EncryptFilenames = false;
  bool FixPassword = false;
  std::string CryptPwd;  // Password
  // Encryption switched on or off since the last run: the stored flag, and
  // the state as loaded or last run (ChangedEnc is written from both).
  bool EncChg = false;
  bool LastCrypt = false;

  // Log
  int TaskProtMode = 0;     // LogFile, without kLogShowErrors
  bool ShowErrors = false;  // kLogShowErrors of LogFile
  std::string TaskLogName;  // LogName, empty = the program's log

  // Time comparison
  int DeltaTime = 2;  // Timespan
  int DstIgnore = 2;  // IgnoreDst
  int CompareMode = 0;

  // Links and scanning
  bool IgnoreJunctions = true;
  bool UseJunctions = false;  // AllowJunctions
  bool FollowJunctions = false;
  bool ScanDirs = false;     // ScanDirectories
  bool WriteTsFile = false;  // TimestampFile
  bool SkipDir = false;      // SkipUnavailDir
  bool DisplayOff = false;   // AllowDisplayOff
  bool NoVolCheck = false;   // NoVolumeCheck

  // Backup mode and synchronisation
  bool ClearDest = false;
  bool ArchBit = false;
  bool UseArch = false;
  bool OnlyArch = false;
  int SyncMode = 0;
  bool SyncBefore = false;
  bool UseRecycler = false;

  // Security copies
  bool KeepBak = false;   // BakFiles
  TSecSettings BakSec;    // BakSecMode, BakPrefix, BakSuffix
  bool KeepSync = false;  // SyncFiles
  TSecSettings SyncSec;   // SyncSecMode, SyncPrefix, DirSuffix, SyncSuffix

  // External programs
  bool CmdEnc = false;  // EncryptCommands
  TExternalProg BuPreCmd;
  TExternalProg BuPostCmd;  // its ErrorLevel is stored as PostConditions

  // Predefined subfolder masks of the task (section "DirFilter").
  std::vector<std::string> DirFilters;

  // Source entries, one "Dir" section each.
  std::vector<TExtensionList> Dirs;
};

// ---- Reading ----

// The path a source is read from, its volume label resolved. Returns 0, 15
// (drive not available), 1246 (the user chose to skip) or 1223 (the user
// cancelled), or a system error code.
using TSourceResolver =
    std::function<int(const TExtensionList& Entry, bool Interactive, std::string& FullPath)>;

struct TTrustedFile;

struct TTaskReadOptions {
  // Start from the new-task defaults and read the task-wide sections; without
  // it only the source entries are appended (import).
  bool Reset = true;
  TInteraction Interaction = iaNone;
  // Period new entries start from (mode and days are set by the entry).
  TTimePeriod NewPeriod;
  // A source folder given on the command line: only the first entry is read,
  // with this folder as its source.
  std::string ReplaceSource;
  // An account given on the command line replaces section "User".
  bool CmdAccount = false;
  std::string CmdUser;
  std::string CmdPassword;
  // Empty: a source is available when its folder can be listed.
  TSourceResolver ResolveSource;
  // Off: no source folder is touched and every entry counts as available
  // until the caller checks (the editor does it off its window's thread,
  // so a hung network mount cannot freeze the window).
  bool CheckSources = true;
  // The file's bytes, read by the caller from the descriptor it judged
  // (platform/FileTrust.h): the file is not opened again by its name.
  const std::string* Bytes = nullptr;
};

enum TTaskFileError : std::uint8_t {
  tfeNone,
  tfeNotFound,      // no such task file
  tfeUnreadable,    // the file could not be opened or read
  tfeAborted,       // the user cancelled the search for a source volume
  tfeNotWritten,    // the file could not be written
  tfeValueTooLong,  // a password or command cannot be stored whole
};

// A value of the task file that a run cannot use as it stands; a task with
// findings is an invalid task configuration.
struct TTaskFileFinding {
  int DirIndex = -1;    // index into Dirs; -1 for the task as a whole
  std::string Section;  // "Dir003"
  std::string Key;      // "DateFrom"
  std::string Message;  // translated, for the log and the editor
};

struct TTaskFileResult {
  TTaskFileError Error = tfeNone;
  std::string ErrorText;  // translated message, empty when nothing failed
  std::vector<TTaskFileFinding> Findings;
  bool Ok() const { return Error == tfeNone; }
};

// Reads a task file into Task. With Options.Reset, Task is set to the
// new-task defaults (ResetTaskSettings) first and the task-wide sections are
// read; the entries are appended to Task.Dirs. A cancelled volume search
// keeps the entries read so far. False when the file is missing, unreadable
// or the read aborted.
bool ReadTaskFile(const std::string& FileName, TBackupTaskData& Task,
                  const TTaskReadOptions& Options, TTaskFileResult& Result);

// ---- Writing ----

struct TTaskWriteOptions {
  // Export: only these entries, in this order. Empty: every entry.
  std::vector<int> Lines;
  bool ExportLines = false;
  // An account given on the command line is in use: section "User" is left
  // out, so the stored account is not replaced by it.
  bool CmdAccount = false;
};

// Writes the whole task file. The synchronisation mode becomes 0 when the
// destination is cleared; when every entry is written, each entry's Section
// becomes the one it was written to. On failure the previous file stays as
// it was.
bool WriteTaskFile(const std::string& FileName, TBackupTaskData& Task,
                   const TTaskWriteOptions& Options, TTaskFileResult& Result);

// After a run, with the task's lock (core/TaskLock) held: the
// encryption-changed flag cleared, the run counter as the file holds it now
// raised by one,
// the start time as the last backup and every entry's counters written into
// its Section (entries without one are passed over). Nothing else of the
// file changes, and a read-only file keeps its mode. On failure ErrorText holds the log line's
// text ("Could not update task file: ..." or the error's own message).
//
// The file is the one the run read (File, judged and held open since): its
// content is read again from that descriptor and the new content replaces
// that file only while its name still leads to it; a task file another
// file took the name of meanwhile is left as it is and the update refused.
// FileName names it in messages. Given only a name, the file is opened
// and judged as a run opens it, and an untrusted one refused.
bool UpdateTaskFile(const std::string& FileName, TBackupTaskData& Task, TDateTime StartTime,
                    TTaskFileResult& Result);
bool UpdateTaskFile(const TTrustedFile& File, const std::string& FileName, TBackupTaskData& Task,
                    TDateTime StartTime, TTaskFileResult& Result);

// Single values the main window writes into a task file at once; nothing
// else of the file changes. false with Message when the file is missing or
// cannot be read or written (it then stays as it was).
//
// The description ([Global] "Note"), one item per line. A file still in the
// older form that kept double quotes as "#" is brought to the current form
// first (its note and its commands that are not enciphered), so that a "#"
// of the description stays a "#".
bool WriteTaskNote(const std::string& FileName, const std::vector<std::string>& Lines,
                   std::string& Message);
// The log settings ([Global] "LogFile" and "LogName").
bool WriteTaskLogSettings(const std::string& FileName, int LogMode, const std::string& LogName,
                          std::string& Message);

// Counters kept over a run whose counts must not stay.
void SaveDirCounters(std::vector<TExtensionList>& Dirs);
void RestoreDirCounters(std::vector<TExtensionList>& Dirs);

// A task that backs up a mail-client profile: the profile folder, its
// calendar data and the profile list of ProfileRoot, into DestDir.
bool WriteMailProfileTask(const std::string& FileName, const std::string& ProfileDir,
                          const std::string& DestDir, const std::string& ProfileRoot,
                          const std::string& DriveId, TTaskFileResult& Result);

// ---- Type-list files ----

struct TTypeListFile {
  std::string Name;
  TIncludeMode Mode = buExclude;
  std::vector<std::string> Types;
  friend bool operator==(const TTypeListFile&, const TTypeListFile&) = default;
};

// False with ErrorText when the file cannot be read.
bool ReadTypeListFile(const std::string& FileName, TTypeListFile& List, std::string& ErrorText);
bool WriteTypeListFile(const std::string& FileName, const TTypeListFile& List,
                       std::string& ErrorText);
