#pragma once
// Scanning a backup for restore: which stored files may come back, each
// with where it is read from, where it goes, its time and how it is stored.
// Three layouts: separate files (plain, ".gz", ".gze", ".enc" and one-entry
// zip copies, link placeholders), zip archives per folder, and one zip
// archive. The selection rules (age, name filter, overwrite rule, security
// copies) are shared by all of them.
//
// Every name that becomes a destination is checked here: a name from a
// gzip header or an archive entry that is absolute, climbs with "..", or
// holds a separator where none may be, is refused with an error line of
// the list and never reaches the restore.
#include <cstdint>
#include <functional>
#include <string>

#include "core/TextFilter.h"
#include "core/UnconfirmedCopies.h"
#include "engine/ZipSourceRecord.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/restore/RestoreTaskFile.h"

// The password question for the zip archive ArchiveName: its names are
// encrypted (the directory cannot be read without it), or only its files.
std::string ZipPasswordPrompt(const std::string& ArchiveName, bool NamesEncrypted);

struct TLinkPlaceholder;  // core/LinkPlaceholder.h

struct TScanCounters {
  int Matched = 0;   // passed name and age
  int Skipped = 0;   // left out by the overwrite rule
  int Selected = 0;  // added for restore
};

// Kinds of the age test.
inline constexpr int kAgeAll = 0;
inline constexpr int kAgeBefore = 1;
inline constexpr int kAgeSince = 2;
inline constexpr int kAgeOnDay = 3;

struct TAgeFilter {
  std::string Text;  // "All files", "Only files older than ..."
  int Kind = kAgeAll;
  int64_t Reference = 0;  // local date-time as Unix seconds, no zone conversion
};

// The age selection of AgeMode (0 to 11) with its count and date, for the
// local date-time Now.
TAgeFilter GetAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Now);
bool MatchesAgeFilter(const TAgeFilter& Filter, int64_t UnixTime);

// Whether the overwrite rule lets a stored file of time BackupTime (UTC Unix
// seconds) replace Dest. Dest is looked at without following a link.
bool OverwriteAllows(int Rule, const std::string& Dest, int64_t BackupTime, int Tolerance,
                     bool DstIgnore);
// The "only older" part of it: a target of time TargetTime may be replaced.
bool OlderTargetMayGo(int64_t TargetTime, int64_t BackupTime, int Tolerance, bool DstIgnore);

// The folder path Rel with every component of a security-copy folder
// (starting with the prefix of the settings whose Selection holds ssDirs)
// left out; Stripped tells whether one was.
std::string StripSecCopyDirs(const TSecSettings& Bak, const TSecSettings& Sync,
                             const std::string& Rel, bool& Stripped);

// Within each folder block, of the file and link entries with the same
// name only the newest stays selected (the first of equals).
void SelectNewestVersions(TFileTransferList& List);

// A name from a stored copy or archive that may be used below a target:
// relative, no "..", and (unless AllowFolders) a single component.
bool IsSafeRestoreName(const std::string& Name, bool AllowFolders);
// Name without its "." parts and empty parts ("./a.txt", "a//b.txt",
// "a/./b/"): the same place below the target. A leading "/" stays.
std::string WithoutDotParts(const std::string& Name);

// A name this account's program wrote under while a file was not complete
// (platform/TempFiles.h, its proof included): what a run that broke off left
// behind, never a backed-up file. A name of that form without the proof is
// a user's file like any other.
bool IsLeftoverTempName(const std::string& Name);

// Whether the empty ".gz" or ".gze" file Name of a backup is the user's own
// empty file of that name rather than a packed copy a failing disk emptied:
// the folder it is compared with or restored into (DestFolder, ending in
// "/") holds Name as an empty file and nothing under the unpacked name.
bool IsUsersEmptyGzFile(const std::string& DestFolder, const std::string& Name);
// The same for an empty ".zip" file and the name of its one-entry copy.
bool IsUsersEmptyZipFile(const std::string& DestFolder, const std::string& Name);
// The error for the gzip copy Copy proven under another key than the
// account's: it comes back as it is, and the key brings it back unpacked.
std::string OtherKeyCopyText(const std::string& Copy);


class TRestoreScanner {
 public:
  TRestoreScanner(const TRestoreTask& Task, TFileTransferList& List, TScanCounters& Counters,
                  TDateTime Now);

  // Status line of the scan; a stop request ends the scan.
  std::function<void(const std::string&)> OnStatus;
  std::function<bool()> Stopped;
  // Asks for the password of an archive with encrypted names; false when
  // nobody can give one.
  std::function<bool(const std::string& Prompt, std::string& Password)> AskPassword;
  // Told that the password given for Archive was refused; false when no
  // further try is left (nothing more is asked).
  std::function<bool(const std::string& Archive)> PasswordRefused;
  // Told, between two folders of a walk of separate copies, that the files
  // of the folder just listed are in the list: work on them may start
  // while the walk goes on. What starts early is checked against the list
  // as it stands at the end before it is used.
  std::function<void()> OnFolderScanned;
  // Targets an earlier run restored that their medium never confirmed:
  // each is restored again whatever the overwrite rule says of it.
  const TUnconfirmedCopies* Unconfirmed = nullptr;

  // Where the archives read are kept for the run that follows (set by the
  // run; none: they are closed).
  class TListedArchives* Listed = nullptr;
  // What opening archives found to say beside them (records passed over),
  // for the log as warnings.
  std::vector<std::string> Notes;
  // Separate copies the walk found damaged (cut short, emptied, unreadable),
  // as found: a verify has them made again.
  std::vector<std::string> DamagedCopies;

  // Folder entries of a single archive have their local headers read too
  // (verify: damage there is damage of the archive, though no data of a
  // file is lost by it).
  bool CheckFolderHeaders = false;
  // Password and key mode in use for archives (set by the run).
  std::string Password;
  int KeyMode = 0;
  int BufferSize = 0;

  const TAgeFilter& Age() const { return FAge; }
  // The name tests of the scan, for a walk that meets the same names
  // elsewhere: the task's name filter, and the security copies it leaves
  // out (a file by its suffix, a folder by its prefix).
  bool NameMatches(const std::string& Name);
  bool IsSecurityCopy(const std::string& Name);
  bool IsSecurityCopyFolder(const std::string& Name) const;

  // Separate files below BackupRoot into DestRoot.
  void ScanDirs(const std::string& BackupRoot, const std::string& DestRoot, bool RestoreLinks,
                const std::string& RelDir = std::string());
  // The archives named ArchiveName in BackupRoot and each folder below it.
  void ScanZipDirs(const std::string& BackupRoot, const std::string& ArchiveName,
                   const std::string& DestRoot, const std::string& RelDir = std::string());
  // One archive; false with an error line when its directory cannot be read.
  // With Sources, each entry goes back to the folder of its source (one no
  // source holds is an error), else below DestRoot.
  bool ScanZipArchive(const std::string& Folder, const std::string& ArchiveName,
                      const std::string& DestRoot, const TZipSources* Sources = nullptr);
  // 1 go on, 2 password refused, 3 archive not found.
  int CheckZipPassword(const std::string& Folder, const std::string& ArchiveName);

  // The last scan error (archive that could not be read), for the log.
  std::string LastError;

  // Adds or merges one found file by the rules of the task (name filter,
  // age, overwrite rule, security copies).
  void AddFound(const std::string& Name, TFileType Kind, const std::string& Source,
                const std::string& Dest, int64_t UnixTime, int32_t Attr, int32_t Index,
                int64_t USize, int64_t FSize, bool Comp, bool Zip, bool Enc);

  // Told of a gzip copy in the program's form proven under another key:
  // it comes back as it is, and the first one of a scan is an error that
  // says how to have them unpacked.
  void NoteOtherKeyCopy(const std::string& Copy);
  // Told of a placeholder of an earlier version that comes back as a file
  // since another account may have written it: the first one is a note.
  void NoteUnprovenPlaceholder(const std::string& Placeholder);

 private:
  bool IsStopped() const { return Stopped && Stopped(); }
  void Status(const std::string& Text) {
    if (OnStatus) OnStatus(Text);
  }
  void BuildSecCopyFilter();
  // AddFound for a file of which no earlier entry can have the destination
  // when Unique: it is added without a look at the list's destinations.
  void AddFoundIn(const std::string& Name, TFileType Kind, const std::string& Source,
                  const std::string& Dest, int64_t UnixTime, int32_t Attr, int32_t Index,
                  int64_t USize, int64_t FSize, bool Comp, bool Zip, bool Enc, bool Unique);
  // The archive Zip listed: its notes taken, and kept for the run.
  void KeepListed(const std::string& Archive, std::unique_ptr<class TZipRead> Zip);
  // Reads the directory, asking again for a wrong password; 0 or the code.
  uint32_t ReadZipDirectory(class TZipRead& Zip, const std::string& ArchivePath);
  void MarkEmptyDir(int DirIndex);
  // Whether the ".zvlink" file at Path is a placeholder the program wrote:
  // 1 (Link filled), 0 a user's own file (an earlier version's form too,
  // where another account may have written it), -1 unreadable or no
  // regular file (an error line added).
  int ReadPlaceholderOf(const std::string& Path, TLinkPlaceholder& Link);

  const TRestoreTask& Task;
  TFileTransferList& List;
  TScanCounters& Counters;
  TAgeFilter FAge;
  TTextFilter FFilter{true, true};     // the task's name filter
  TTextFilter FSecFilter{true, true};  // security copies left out
  std::string FBakDirMask, FSyncDirMask;
  class TFolderLookAhead* FAhead = nullptr;  // of the folder scan under way
  // Each folder of the scan under way restores into a folder of its own,
  // and the list held nothing before it: a copy of a folder can share its
  // destination only with another copy of the same folder, and then one of
  // the two restores under a name other than its own (a packed copy, a
  // link's placeholder). Until the folder has such a copy, its plain
  // copies are added without asking the list's index of destinations,
  // which a plain backup then never builds (at a million files it would
  // outgrow its memory and be read and written page by page at random).
  bool FOwnDestFolders = false;
  bool FRenamedInFolder = false;  // the folder being scanned has one already
  bool FOtherKeyNoted = false;

  bool FUnprovenNoted = false;  // an earlier form restored as a file, said once
};
