#pragma once
// Cleanup tasks and their files (".cuj"): which entries of a backup location
// a cleanup deletes (old files, old root folders or only security copies),
// chosen by age, type, name, by comparison with the source, or by the space
// to free. The same record serves the headless run and the later editor.
//
// Files are Unicode INI files (UTF-16LE) with the section "Cleanup"; dates
// are written as ISO "yyyy-mm-dd" and read ISO first, then in the locale's
// form. Passwords are stored enciphered.
#include <cstdint>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"

class TUnicodeIniFile;

// What a cleanup deletes.
inline constexpr int kSubjectFiles = 0;
inline constexpr int kSubjectRootDirs = 1;
inline constexpr int kSubjectSecCopies = 2;

// Age modes: 0 all, 1-4 older than N days/weeks/months/years, 5 before a
// date, 6 since a date.
inline constexpr int kCleanAgeAll = 0;
inline constexpr int kCleanAgeBefore = 5;
inline constexpr int kCleanAgeSince = 6;

// Types modes.
inline constexpr int kTypesAll = 0;
inline constexpr int kTypesOnly = 1;
inline constexpr int kTypesExcept = 2;

// Synchronisation with the source.
inline constexpr int kSyncOff = 0;
inline constexpr int kSyncOrigin = 1;  // the sources the per-drive folders stand for
inline constexpr int kSyncDir = 2;     // the folder SyncDir

inline constexpr int64_t kDefaultSpaceSize = 104857600;  // 100 MiB
inline constexpr int kDefaultSecOptions = 0x1006;        // six months, off

struct TCleanupTask {
  std::string CJobName;  // the task file; empty for an unsaved task
  std::string BuJobName; // the backup task it was made from
  std::string Directory; // the location to clean up
  bool CuFtp = false;    // the location is the FTP folder of FtpPar
  int Subject = kSubjectFiles;
  int AgeMode = 2;
  int TimeCount = 4;
  TDateTime Date = 0;  // whole day
  int TypesMode = kTypesAll;
  std::string TypeList;    // comma list of extensions without the dot
  bool Compressed = true;  // judge gzip and one-file zip copies by their inner names
  bool IgnoreEnc = true;   // judge ".enc" copies by their names without ".enc"
  bool FreeSpace = false;
  int64_t SpaceSize = kDefaultSpaceSize;
  std::string DriveIdent;  // per-drive folder template with "?"
  int Sync = kSyncOff;
  std::string SyncDir;
  bool UseRecycler = false;  // into the desktop's trash
  bool EmptyDirs = true;     // remove folders the cleanup emptied
  bool EmptyRoot = true;     // the cleaned folder itself too
  TSecSettings BakSec;
  TSecSettings SyncSec;
  int SecOptions = kDefaultSecOptions;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  std::string Filter;
  int ProtMode = 0;  // log-mode word
  std::string TaskLogName;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  std::string UserAccount;
  std::string UserPwd;
};

// The word "SecOptions": count (bits 0-11), unit (12-15: 0 weeks, 1 months,
// 2 years), bit 16 "delete security copies older than" ticked.
struct TSecAge {
  int Count = 6;
  int Unit = 1;
  bool Enabled = false;
};
TSecAge DecodeSecOptions(int Word);
int EncodeSecOptions(const TSecAge& Age);

// The settings a new cleanup starts with: the program's security-copy name
// parts and drive template, the log setting for cleanups, four weeks.
void ResetCleanupTask(TCleanupTask& Task);

// The task's name filter.
void MakeCleanupFilter(const TCleanupTask& Task, TTextFilter& Filter);

// Why the run cannot apply the synchronisation Task asks for (root
// folders or security copies compared with a source, the per-drive source
// folders of a server location), or empty when it can. A run that cannot
// apply it refuses the task: deleting without the comparison would take
// everything the age and name rules select.
std::string CleanupSyncRefusal(const TCleanupTask& Task);

// Reads FileName into Task (over the defaults). false when the file does
// not exist or cannot be read; Message says why. With Findings, every value
// that decides what is deleted is checked as the file holds it (a file
// without section "Cleanup", no folder, a value out of range or unreadable,
// a filter that cannot be applied): each finding names section and key.
bool ReadCleanupTaskFile(const std::string& FileName, TCleanupTask& Task, std::string& Message,
                         std::vector<TTaskFileFinding>* Findings = nullptr);
// Writes Task as FileName; sections "Global" and "Cleanup" are written
// anew, others kept. false with Message when it fails.
bool WriteCleanupTaskFile(const std::string& FileName, TCleanupTask& Task, std::string& Message);

// The part of the program settings file that remembers the cleanup settings
// between runs of the program: section "Cleanup" and the most-recent lists
// of locations ("CSource") and synchronisation folders ("CSyncDir").
// Synchronisation, free space, the location kind, FTP and mail are never
// kept there: a new cleanup starts without them.
struct TCleanupHistory {
  std::vector<std::string> Sources;
  std::vector<std::string> SyncDirs;
};
inline constexpr int kCleanupHistoryMax = 50;
void LoadCleanupSettings(const TUnicodeIniFile& Ini, TCleanupTask& Task, TCleanupHistory& History);
void SaveCleanupSettings(TUnicodeIniFile& Ini, const TCleanupTask& Task,
                         const TCleanupHistory& History);
