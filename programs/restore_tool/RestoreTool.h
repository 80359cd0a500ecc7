#pragma once
// What ZvRestore does without its window: restoring single backup files of
// every form (plain, ".gz", ".gze", ".enc", one-entry ".zip"), a chosen set
// of files, a whole backup folder (also one inside a zip archive), the
// newest versions from the run folders of a rotating schedule, and the
// entries of zip archives (one archive, or the archives of a folder tree).
//
// Everything is written the way the main program's restore writes: below
// the chosen target only, through folders opened one from the other
// without following links (tasks/restore/RestoreTarget.h), each file under
// a hidden unique name first and renamed into place when it is complete
// and checked. A wrong password, a damaged copy or a name that would lead
// out of the target is an error of that file and leaves no data under its
// final name.
//
// The window runs an operation on a thread of its own; questions and the
// running display go through IRestoreToolHost, which the window answers on
// its thread and a test answers from a script. Pause and Stop arrive
// through Requests and reach the running worker between its blocks.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "engine/AesLib.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/restore/ListedArchives.h"
#include "tasks/restore/RestoreTarget.h"

class TZipRead;

enum class TPwdAnswer { paOK, paSkip, paCancel };

class IRestoreToolHost {
 public:
  virtual ~IRestoreToolHost() = default;
  // The password prompt; WithSkip offers a Skip button.
  virtual TPwdAnswer AskPassword(const std::string& Text, bool WithSkip,
                                 std::string& Password) = 0;
  // A question with Yes (default) and No.
  virtual bool AskYesNo(const std::string& Text) = 0;
  virtual void ShowError(const std::string& Text) = 0;
  virtual void ShowInfo(const std::string& Text) = 0;
  // The summary of a run with errors: the text and the error lines.
  virtual void ShowDetails(const std::string& Text, const std::vector<std::string>& Details) = 0;
  // The running display: the file at work, the counter, the bar.
  virtual void ShowFile(const std::string& /*Text*/) {}
  virtual void ShowCount(const std::string& /*Text*/) {}
  virtual void ShowPercent(int /*Percent*/) {}
};

// Answers every question with Cancel or No and keeps what it was shown.
class THeadlessRestoreToolHost : public IRestoreToolHost {
 public:
  TPwdAnswer AskPassword(const std::string& Text, bool, std::string&) override {
    Asked.push_back(Text);
    return TPwdAnswer::paCancel;
  }
  bool AskYesNo(const std::string& Text) override {
    Asked.push_back(Text);
    return false;
  }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void ShowInfo(const std::string& Text) override { Infos.push_back(Text); }
  void ShowDetails(const std::string& Text, const std::vector<std::string>& Details) override {
    Infos.push_back(Text);
    DetailLines = Details;
  }
  std::vector<std::string> Asked, Errors, Infos, DetailLines;
};

// Results of the per-file operations besides an engine code (> 0) and 0.
inline constexpr int kResultNothing = -1;
inline constexpr int kResultCancelled = -2;     // the password prompt was cancelled
inline constexpr int kResultNotOverwritten = -3;
// A skipped encrypted file (Skip in the prompt): neither restored nor an error.
inline constexpr int kResultSkipped = -4;

enum TOverwriteRule { owAlways = 0, owNever = 1, owOlder = 2 };
enum TBakMode { bmIgnore = 0, bmExclude = 1, bmInclude = 2 };

struct TRestoreToolOptions {
  int Overwrite = owOlder;
  int DeltaTime = 2;       // seconds of tolerance for owOlder
  bool DstIgnore = false;  // a difference of one hour counts as none
  bool Protected = true;   // overwrite write-protected files
  bool ArchiveBit = false;
  bool CreationTime = false;
  bool UnpackGz = false;
  bool UnpackZip = false;
  bool UnpackEnc = false;
  bool SubDirs = true;
  bool EmptyDirs = false;
  int BakMode = bmIgnore;
  std::string BakSuffix = "bak-#";
  int BakDate = 0;  // day number (days since 1899-12-30), local
};

struct TScheduleOptions {
  int RestoreDate = 0;  // day number, local
  std::string SubDirMask = "*.*";
  std::string DriveId;
};

// A candidate of the directory and schedule restores.
struct TFileCopyInfo {
  std::string Source;  // file name (directory restore) or full path (schedule)
  bool Compressed = false;
  bool ZipCompressed = false;
  bool Encrypted = false;
  int64_t TimeStamp = 0;  // Unix seconds
  int64_t Size = 0;
  // A gzip copy in the program's form proven under no key at hand: restored
  // as the file it is, and named.
  bool OtherKey = false;
  // Why a gzip copy cannot be read (cut short, unreadable): named, never
  // restored as a file.
  std::string GzDamage;
};

class TRestoreTool {
 public:
  explicit TRestoreTool(IRestoreToolHost& AHost);
  ~TRestoreTool();
  TRestoreTool(const TRestoreTool&) = delete;
  TRestoreTool& operator=(const TRestoreTool&) = delete;

  TRestoreToolOptions Options;
  TTextFilter FileFilter{true, true};
  // Pause and Stop of the running operation (any thread).
  TRunRequests Requests;
  // Stops the running operation: its worker and the zip reader at work.
  void Stop();

  // The password of the operation in progress (never stored).
  std::string CryptPwd;
  std::vector<std::string> ErrorList;
  std::vector<std::string> LogList;
  // A gzip copy in the program's form proven under another key comes back
  // as it is; the first one of an operation is an error saying why.
  void NoteOtherKeyCopy(const std::string& Copy);
  bool OtherKeyNoted = false;

  // --- Per file --------------------------------------------------------
  // May Dest be written for a source of SourceTime (Unix seconds)? Clears
  // the write-protection of an existing Dest when allowed and asked for.
  bool MayOverwrite(const std::string& Dest, int64_t SourceTime);
  // One backup file of any single-file form into DestFolder; DestFile gets
  // the restored file's name. 0, an engine code, or a kResult value.
  int RestoreSingleFile(const std::string& Source, const std::string& DestFolder, bool SkipCheck,
                        std::string& DestFile, bool WithSkip = false);
  // Entry Index of the open Zip into DestFile (below Target()).
  int ExtractZipEntry(TZipRead& Zip, int Index, const std::string& Name, bool SkipCheck,
                      const std::string& DestFile, bool WithSkip = false);

  // --- The log -----------------------------------------------------------
  void StartLog();
  // Replaces the log file with LogList; false when it cannot be written.
  bool SaveLog(const std::string& LogName) const;

  // --- The directory page -----------------------------------------------
  // Target is the destination folder; these check it (and ask to make it).
  void RestoreSelectedFiles(const std::string& Folder, const std::vector<std::string>& Names,
                            const std::string& Target);
  void RestoreWholeDirectory(const std::string& Folder, const std::string& Target);
  // The lines of the preview of the whole-directory restore ("*.\" group
  // lines, " name|time|size" file lines) and its text.
  bool PreviewWholeDirectory(const std::string& Folder, std::vector<std::string>& Lines,
                             std::string& Text);
  // With Preview, Lines and Text get the preview and nothing is restored.
  void RestoreFromSchedule(const std::string& Folder, const std::string& Target,
                           const TScheduleOptions& Schedule, bool Preview,
                           std::vector<std::string>* Lines = nullptr, std::string* Text = nullptr);

  // --- The zip page ------------------------------------------------------
  TFileTransferList ZipFileList;
  // The archives of ZipFileList as they were listed, held for the restore.
  TListedArchives ListedZips;
  bool ZipDirMode = false;
  bool ZipEmptyDirs = false;
  int KeyMode = 0;
  std::string RootDir;
  bool LoadZipArchives(const std::string& Name);
  void RestoreFromZip(const std::string& Target);
  // Extracts the archive (its only entry) or the entry Inner of it into
  // TempDir for viewing; 0 with File set, 14 for no or several entries
  // (shown), or the code.
  // ForView (the zip page): the password is asked once with the viewing
  // text, and a wrong one is shown instead of asked again.
  int ExtractForOpen(const std::string& Archive, const std::string& Inner,
                     const std::string& TempDir, std::string& File, bool ForView = false);

  // Counts of the last run.
  int Restored = 0, Processed = 0, Errors = 0;
  bool Cancelled = false;  // a password prompt was cancelled
  // The line that ended the last run's writing: its target stopped taking
  // writes (read-only, gone with its disk, no room for another file).
  std::string Unwritable;

 private:
  struct TTargetSlot;
  bool Stopped() const;
  bool CheckDestination(const std::string& Target, bool AskNotEmpty);
  // The folder of Dest opened below the target: 0 and Dir, or the code
  // (Sys the reason).
  uint32_t OpenDestFolder(const std::string& Dest, const TDirHandle*& Dir, std::string& Sys);
  void StartTarget(const std::string& Target);
  int RunWorker(class TCopyThread& Worker);
  int RunFileWorker(const TFileCopyInfo& Info, const std::string& SourcePath,
                    const std::string& Dest, bool WithSkip, std::string& FinalDest);
  void RestoreDirTree(const std::string& Root, const std::string& Target, const std::string& Rel,
                      int& Found);
  void RestoreZipSubTree(const std::string& Archive, const std::string& SubPath, int& Found);
  // Removes the folders below the target that this restore made and left
  // empty.
  void RemoveEmptyMadeDirs();
  // Rel below the target root, as one path (also when the root is "/").
  std::string TargetPath(const std::string& Rel) const;
  // Base: Dir is the backup's base, where the record of mount points is the
  // program's (below it, a file of that name is the user's).
  void CollectDir(const std::string& Dir, bool Base,
                  std::vector<std::pair<std::string, TFileCopyInfo>>& Files);
  std::string SecMask() const;
  // Base: Folder is a backup's base (a run's folder, not a drive folder in it).
  void ScanScheduleFolder(const std::string& Folder, bool Base, const std::string& Rel,
                          int64_t Cutoff, std::vector<std::pair<std::string, TFileCopyInfo>>& List);
  int CheckZipArchive(const std::string& Folder, const std::string& Name);
  void LoadSingleZip(const std::string& Folder, const std::string& Name);
  void LoadZipPerDirectory(const std::string& Root, const std::string& Name,
                           const std::string& Sub, int& Counter);
  // Opens Archive with the password in use and reads its directory, asking
  // again after a wrong password; nullptr when it could not be read (shown).
  // Listed: the archive as ZipFileList listed it (ListedZips).
  std::unique_ptr<TZipRead> OpenZip(const std::string& Archive, bool Report, bool Listed = false);
  void AddError(const std::string& Head, const std::string& Name, const std::string& Text);
  // After a failed write of DestFile: whether the target as a whole stopped
  // taking writes. The first time it did, its one line is added.
  // Code: the failed restore's result, whose kind tells a full disk.
  bool TargetUnwritable(const std::string& DestFile, int Code = 0);
  // Syncs the file system the files were restored to; a failure is an
  // error of the restore.
  void SyncTarget();
  void Summary(bool Schedule, int Total, const std::string& SizeText = "");
  void SetCurrentZip(TZipRead* Zip);
  void ShowRestoredCount(int Restored, int Total);

  IRestoreToolHost& Host;
  std::unique_ptr<TEncryption> Decryption;
  std::string DecryptionPwd;
  TRestoreTarget Target;
  std::string TargetRoot;
  TWriteRoot WriteRoot;  // TargetRoot, as the stop of the writing judges it
  std::set<std::string> MadeDirs;  // folders the restore made, as paths
  std::mutex FZipLock;
  TZipRead* FCurrentZip = nullptr;
};

// --- Rows and folders of the zip page -----------------------------------
// The state image of a row of the zip list: by kind a link 2, a folder 10,
// an encrypted compressed entry 8, an encrypted one 6, a compressed one 4,
// any other 0; one more when the entry is selected.
int ZipStateImage(const TFileTransferInfo& Info);
// A listing of more folders than this shows no file counts in its tree,
// and only folders without subfolders can be ticked or cleared there:
// walking every subtree on each click would stall the window.
inline constexpr int kMaxCountedZipFolders = 5000;
bool ZipShowCounts(const TFileTransferList& List);
// The balloon of a row: "Restore to: " + the destination field's text
// combined with the entry's destination.
std::string ZipRestoreToText(const std::string& Target, const std::string& Dest);

// "%u of %u files restored" and the other counter texts of the window.
std::string RestoredCountText(int Restored, int Total);
// "*." + the text before "#" + "*" for a suffix with "#", else the suffix.
std::string SecCopyMask(const std::string& Suffix);
// Unix seconds of the local midnight that starts day number Day + 1.
int64_t DayEndUnix(int Day);
// Today as a day number (local).
int Today();
// The mode's text of a filter: "All files", "only %s", "all except %s".
std::string FilterDisplayText(const TTextFilter& Filter);
