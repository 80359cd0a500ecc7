#pragma once
// Restore tasks and their files (".rsj"): where a backup lies, which of its
// files are wanted, where they go and how existing files are treated. The
// same settings record serves the headless run, the later editor and the
// programs that write restore tasks for their own restores.
//
// Files are Unicode INI files (UTF-16LE); dates are written as ISO
// "yyyy-mm-dd" and read ISO first, then in the locale's form. Passwords are
// stored enciphered and never read back into a log.
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

class TUnicodeIniFile;

// Restore modes.
inline constexpr int kRestSeparate = 0;  // separate files
inline constexpr int kRestZipDirs = 1;   // zip archives per folder
inline constexpr int kRestZipFile = 2;   // one zip archive

// Overwrite rules.
inline constexpr int kOverwriteAll = 0;
inline constexpr int kOverwriteOlder = 1;
inline constexpr int kOverwriteNone = 2;

// Bits of the "UnCompress" key.
inline constexpr int kUnpackGz = 1;
inline constexpr int kUnpackZip = 2;

struct TRestoreTask {
  std::string RJobName;   // the task file; empty for an unsaved task
  std::string BuJobName;  // the backup task it was made from
  std::string Source;     // backup location: folder, or the archive in the zip modes
  std::string DestDir;    // chosen destination folder
  bool Origin = false;    // restore into the source folders (per-drive folders)
  int Overwrite = kOverwriteNone;
  int AgeMode = 0;     // 0 to 11
  int TimeCount = 0;   // N of the relative age modes
  TDateTime Date = 0;  // whole day
  int RestMode = kRestSeparate;
  int ProtMode = 0;  // log-mode word
  std::string TaskLogName;
  bool CreationTime = true;
  bool CopyPermissions = false;
  bool AllowJunctions = false;  // recreate links from their placeholders
  bool CopySummary = false;
  bool CopyAltStreams = false;  // user extended attributes
  bool EmptyDirs = false;
  bool ArchBit = false;
  bool SyncMode = false;
  int UnCompress = kUnpackGz;
  bool NoDecrypt = false;  // ".enc" copies are restored as they are
  std::string DefPwd;      // fixed password; empty: ask
  bool SecurityCopies = false;
  TSecSettings BakSec;
  TSecSettings SyncSec;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  std::string Filter;
  std::string DriveIdent;  // per-drive folder template with "?"
  int DeltaTime = 2;       // seconds, at least 1
  bool DstIgnore = false;  // a difference of one hour does not count
  bool RsFtp = false;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  std::string UserAccount;
  std::string UserPwd;
  bool ClearDest = false;  // read only: empty the destination first
};

// The settings a new restore starts with: the program's security-copy name
// parts, drive template and log setting for restores, both kinds of
// security copies selected, default FTP and mail settings.
void ResetRestoreTask(TRestoreTask& Task);

// The task filter of the settings.
void MakeRestoreFilter(const TRestoreTask& Task, TTextFilter& Filter);

// The eight security-copy keys of section "Restore" (task file and program
// settings): a kind that is NOT selected is stored as true.
void ReadRestoreSecSettings(const TUnicodeIniFile& Ini, TSecSettings& Bak, TSecSettings& Sync);
void WriteRestoreSecSettings(TUnicodeIniFile& Ini, const TSecSettings& Bak,
                             const TSecSettings& Sync);

// Reads FileName into Task (over the defaults of ResetRestoreTask). false
// when the file does not exist or cannot be read; Message says why. With
// Findings, the values that decide what is restored are checked as the file
// holds them (see TTaskFileCheck).
bool ReadRestoreTaskFile(const std::string& FileName, TRestoreTask& Task, std::string& Message,
                         std::vector<TTaskFileFinding>* Findings = nullptr);
// Writes Task as FileName under a temporary name renamed into place;
// sections "Global" and "Restore" are written anew, others kept. false with
// Message ("Error saving task ...") when it fails.
bool WriteRestoreTaskFile(const std::string& FileName, TRestoreTask& Task, std::string& Message);

// The interactive settings kept while a task file is shown.
struct TROptions {
  std::string Source, Dest;
  int Overwrite = kOverwriteOlder, RAMode = 0, TmCount = 0, PMode = 0, DTime = 2,
      RMode = kRestSeparate;
  TDateTime Date = 0;
  bool DIgnore = false, RegExp = false, Org = false, SecEnabled = false, GzPack = true,
       ZipPack = false, Decrypt = false, ResArc = false;
  TSecSettings Bak, Sync;
  TFilterMode FilterMode = fmOff;
  std::string DrvId, FilterString;
  TFtpParams FFtpPar;
};

void SaveOptions(const TRestoreTask& Task, TROptions& Options);
// Back to the interactive settings: the options that only a task file sets
// (creation time, permissions, attributes, links, empty folders, mail,
// synchronisation, the fixed password) are off again.
void LoadOptions(const TROptions& Options, TRestoreTask& Task);

// The part of the program settings file that remembers the restore settings
// between runs of the program: section "Restore" and the most-recent lists
// of locations ("RSource") and destinations ("RDestination").
struct TRestoreHistory {
  std::vector<std::string> Sources;
  std::vector<std::string> Dests;
};
inline constexpr int kRestoreHistoryMax = 50;
// Defaults of an interactive restore from the program settings: overwrite
// rule "older" and age "all" whatever was stored, the program's drive
// template, every option box off.
void LoadRestoreSettings(const TUnicodeIniFile& Ini, TRestoreTask& Task, TRestoreHistory& History);
void SaveRestoreSettings(TUnicodeIniFile& Ini, const TRestoreTask& Task,
                         const TRestoreHistory& History);
