#pragma once
// Verify tasks and their files (".vfj"): where a backup lies, which of its
// files are checked and what each backup copy is compared with (its source
// file, found through the per-drive folder names of the backup, or the
// files of one chosen folder).
//
// Files are Unicode INI files (UTF-16LE) like the restore task files: dates
// are written as ISO "yyyy-mm-dd" and read ISO first, then in the locale's
// form; passwords are stored enciphered.
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

// Kinds of backup.
inline constexpr int kVerifySeparate = 0;  // separate files
inline constexpr int kVerifyZipDirs = 1;   // one zip archive per folder
inline constexpr int kVerifyZipFile = 2;   // one zip archive

struct TVerifyTask {
  std::string VJobName;   // the task file; empty for an unsaved task
  std::string BuJobName;  // the backup task it was made from
  int VerifyMode = kVerifySeparate;
  std::string Source;   // backup location: folder, or the archive in the zip modes
  std::string ZipBase;  // root of a backup with one archive per folder
  std::string DestDir;  // chosen comparison folder
  bool Origin = true;   // compare with the source folders (per-drive folders)
  int AgeMode = 0;      // 0 to 11
  int TimeCount = 0;
  TDateTime Date = 0;
  int ProtMode = 0;  // log-mode word
  std::string TaskLogName;
  bool UnCompress = true;  // ".gz", ".gze" and one-entry ".zip" copies are unpacked
  bool NoDecrypt = false;  // ".enc" copies are compared as they are
  std::string DefPwd;      // fixed password; empty: ask
  TSecSettings BakSec;
  TSecSettings SyncSec;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  std::string Filter;
  std::string DriveIdent;  // per-drive folder template with "?"
  bool VfFtp = false;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  std::string UserAccount;
  std::string UserPwd;
};

// The settings a new verify task starts with: the program's security-copy
// name parts (both kinds always left out), drive template and log setting
// for tool tasks, default FTP and mail settings.
void ResetVerifyTask(TVerifyTask& Task);

// Reads FileName into Task (over the defaults). false with Message when
// the file does not exist or cannot be read. With Findings, the values that
// decide what is compared are checked as the file holds them (see
// TTaskFileCheck).
bool ReadVerifyTaskFile(const std::string& FileName, TVerifyTask& Task, std::string& Message,
                        std::vector<TTaskFileFinding>* Findings = nullptr);
// Writes Task as FileName; sections "Global" and "Verify" are written anew,
// others kept. false with Message ("Error saving task ...") when it fails.
bool WriteVerifyTaskFile(const std::string& FileName, TVerifyTask& Task, std::string& Message);

// The part of the program settings file that remembers the verify settings
// between runs of the program: section "Verify" and the most-recent lists
// of locations ("VSource") and comparison folders ("VDestination").
struct TVerifyHistory {
  std::vector<std::string> Sources;
  std::vector<std::string> Dests;
};
inline constexpr int kVerifyHistoryMax = 50;
class TUnicodeIniFile;
// Defaults of an interactive verify from the program settings: age "All"
// and the program's drive template whatever was stored, compared with the
// source folders, no archive root, log mode 0; the stored location heads
// its list.
void LoadVerifySettings(const TUnicodeIniFile& Ini, TVerifyTask& Task, TVerifyHistory& History);
// Section "Verify" is written anew (older keys such as "LogFile" go).
void SaveVerifySettings(TUnicodeIniFile& Ini, const TVerifyTask& Task,
                        const TVerifyHistory& History);
