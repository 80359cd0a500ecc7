#pragma once
// What the synchronisation of local and FTP destinations shares: how the
// name of a copy at the destination leads back to its source file, when a
// copy is obsolete, which source files still belong to the selection, and
// the walk of a destination around those rules.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FolderNames.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/FileSelection.h"

class IProgressSink;
class TDirHandle;
class TRunReport;
class TTaskLog;

// The log group of every synchronisation message.
inline const std::string kSyncGroup = "S";

// A destination file name split into the name of the file it copies and the
// extension of the stored form (".zip", ".gz", ".gze", ".enc" or empty).
struct TSyncName {
  std::string Source;
  std::string Ext;
  bool Zip = false;
  bool Gzip = false;       // ".gz" or ".gze"
  bool Encrypted = false;  // ".gze" or ".enc"
};

// The name mapping read backwards from the forms the task writes now: only
// a form the task can produce is taken as a stored form.
TSyncName SplitSyncName(const std::string& DestName, const TBackupTaskData& Task, bool Encrypts);

// Name matches Prefix + "*"; an empty prefix matches nothing, so that an
// empty setting cannot keep (or spare) every folder.
bool HasSyncPrefix(const std::string& Name, const std::string& Prefix);

// The type of Name is one the task never compresses.
bool IsNoCompressType(const TBackupTaskData& Task, const std::string& Name);

// What is known of the source of a destination file.
struct TSyncSource {
  bool Exists = false;          // the mapped source file exists
  bool FullNameExists = false;  // a source file with the destination's own name exists
};

// Obsolete by its name and source alone, before the selection is asked.
bool IsObsoleteCopy(const TSyncName& Name, const std::string& DestName, const TSyncSource& Source,
                    const TBackupTaskData& Task, bool Encrypts);

// The entry as the synchronisation selects with it. Rules that pick what
// changed since the last backup (the archive-attribute rule, a period
// "changed since the last backup") say nothing about what belongs to the
// backup: taken as they stand, "delete other" would remove every unchanged
// file's copy. They select everything here.
TExtensionList SyncSelectionEntry(const TExtensionList& Entry);
// The run's selection without the time slot of the command line, which
// narrows what one run copies, not what the backup holds.
TSelectionContext SyncSelectionContext(const TSelectionContext& RunContext);

// The name filter of the entry alone; Failed is set (and false returned)
// when the filter cannot be used. ImpliedDot: see TTextFilter::MatchesFilter.
bool SyncNameFilterAccepts(const TExtensionList& Entry, const std::string& Name, bool& Failed,
                           bool ImpliedDot = true);

// The name a folder or file gets at the destination: letter case and
// replaced characters as the task says and, on a server, the letter case
// its connection gives every name. The walk names copies with it and every
// comparison of a destination's names with the source's goes through it.
std::string DestinationName(const TBackupTaskData& Task, const std::string& Name);
// Whether DestinationName may give a name other than the source's: then two
// names of one folder may meet at the destination.
bool DestinationNamesChange(const TBackupTaskData& Task);
// The folders of a relative path ("a/b/"), each named as the destination
// gets it, each with its "/".
std::string DestinationRelPath(const TBackupTaskData& Task, const std::string& RelPath);

// One source folder's entries by the name their copies get at the
// destination (and by their own name).
struct TSyncSourceEntry {
  std::string Name;  // the name at the source
  bool IsDir = false;
  bool IsLink = false;
};
// Packed sorted names, not trees: a folder may hold a million entries, and
// a node of a tree costs ten times the name.
struct TSyncSourceFolder {
  TFolderNames Entries;  // by name, tagged with kSyncDir and kSyncLink
  // The entries whose destination name is not their own: that name, a
  // zero byte and their own name, sorted; of two with one destination
  // name, the first by its own name.
  TFolderNames Renamed;
  static constexpr uint8_t kSyncDir = 1;
  static constexpr uint8_t kSyncLink = 2;
  std::optional<TSyncSourceEntry> Find(const std::string& Name) const;
  bool Empty() const { return Entries.empty(); }
};
// Lists Dir; 0 or the system error of the listing.
uint32_t ListSyncSourceFolder(const std::string& Dir, const TBackupTaskData& Task,
                              TSyncSourceFolder& Folder);

// What a synchronisation is given of the run it is a step of, and no more:
// the run's settings it reads, its error count, the progress and pause, and
// the operations at the destination that the run performs with its retries
// and its way down below the destination without following a link. What it
// tells (log, mail, errors shown, exit code) and whether the run was stopped
// go through the run's TRunReport, which a synchronisation is handed beside.
class ISyncHost {
public:
  virtual ~ISyncHost() = default;

  virtual const TBackupTaskData& Task() const = 0;
  // False: a simulation, which names what would go and deletes nothing.
  virtual bool DoBackup() const = 0;
  // The task's files are encrypted one by one (".enc", ".gze").
  virtual bool Encrypts() const = 0;
  virtual bool Interactive() const = 0;
  // The run's selection context (FileSelection.h).
  virtual TSelectionContext SelectionContext() const = 0;
  // The files the run's synchronisations deleted before this one.
  virtual int SyncDeleted() const = 0;
  // The time the run has taken so far.
  virtual TDateTime ElapsedTime() = 0;

  // The slot that started the run (0 none), which an exit code is set for.
  virtual int TaskNr() const = 0;
  // One more error of the run.
  virtual void CountError() = 0;

  virtual IProgressSink& Progress() = 0;
  virtual void WaitWhilePaused() = 0;

  // The disks recorded as mounted inside the source SourceRoot that are
  // not there now and that the entry takes in: their folders relative to
  // SourceRoot at the destination, with "/", and their paths. False when
  // the record of such disks could not be read: Unread says so.
  virtual bool AbsentDisks(TExtensionList& Entry, const std::string& SourceRoot,
                           std::vector<std::pair<std::string, std::string>>& Disks,
                           std::string& Unread) = 0;
  // An absent disk whose copies stay: a warning naming it (Prefix before
  // the text), and the run's exit code says a source was not available.
  virtual void ReportAbsentDisk(const std::string& Prefix, const std::string& Disk) = 0;

  // The log line of a file deleted (Trash: moved to the Trash).
  virtual std::string DeletedText(const std::string& Name, bool Trash = false) const = 0;
  // Opens the destination folder Dir below the destination base part by
  // part without following a link. 0 or the error.
  virtual uint32_t OpenDestFolder(const std::string& Dir,
                                  std::shared_ptr<const TDirHandle>& Handle) = 0;
  // Makes the folder Dir at the destination (an error logged when it
  // cannot be made).
  virtual bool CreateDestFolder(const std::string& Dir) = 0;
  // Deletes the folder Dir with everything in it; Count receives the files
  // that went, each a line of the log where Log says so.
  virtual bool DeleteDestTree(const std::string& Dir, int& Count, bool Log) = 0;
  // Folder, a path at the destination, is the copy of a folder of a source
  // (or holds a source's destination folder): never a folder of security
  // copies, whatever its name.
  virtual bool MirrorsSourceFolder(const std::string& Folder) const = 0;
  // The remote folder Dir holds a backup.
  virtual bool FtpFolderHoldsBackup(const std::string& Dir) = 0;
};

// The synchronisation step of one source, around the walk of its
// destination. BeginSyncStep checks that the source folder can be read
// (an error counted and reported when not, and false) and announces the
// step; EndSyncStep reports how many files went. Ok is returned.
bool BeginSyncStep(ISyncHost& Host, TRunReport& Report, const std::string& SourcePath,
                   const std::string& DestText);
bool EndSyncStep(ISyncHost& Host, TRunReport& Report, int Deleted, bool Ok);
std::string SyncFileCountText(int64_t Count);

// What becomes of a folder at the destination.
enum class TSyncDirStep { Skip, Enter, Obsolete };
// What becomes of a file at the destination. KeptUnread: its original
// could not be looked at, so it stays as it is. Halted: nothing more of
// this source may go.
enum class TSyncFileVerdict { Kept, KeptUnread, Obsolete, Halted };

// The walk of one source's destination that local and FTP synchronisation
// share: what goes, how it is counted and shown. How a folder is listed and
// how a file or folder goes is the destination's own.
class TSyncPass {
public:
  TSyncPass(ISyncHost& Host, TRunReport& Report, TExtensionList& Entry,
            const std::string& SourceRoot);

  uint32_t Examined = 0;
  int Deleted = 0;

protected:
  // Stops every further deletion of this source.
  void Halt(const std::string& Path, uint32_t Err);
  // Lists the source folder of Rel; false (halted) when it cannot be.
  bool ListSource(const std::string& Rel, TSyncSourceFolder& Source);
  // A source root that lists empty beside a destination that holds a
  // backup is far more likely a medium or share that is not there than a
  // user who deleted everything: nothing is deleted, and the source counts
  // as not available.
  void StopAtEmptySource();
  // A disk that was mounted inside the source and is not there now leaves
  // an empty folder or none, and its backup would all go: nothing below its
  // folder goes (a warning names it) while its copies (CopyHolds, asked with
  // the folder relative to the destination root) are in the backup. False
  // (every deletion of this source stopped) when the record of such disks
  // cannot be read.
  bool KeepAbsentDisks(const std::function<bool(const std::string&)>& CopyHolds);
  // Subfolder Name of the destination folder Rel; Selected: Rel is tagged.
  // LinksCount: a link to a folder stands for that folder. WalkUntagged:
  // an existing folder no tag selects is walked for tagged folders below
  // it, rather than taken as obsolete whole in mode 3. Tagged receives
  // whether the files of an entered folder are selected.
  TSyncDirStep PlanSubfolder(const std::string& Rel, const std::string& Name,
                             const TSyncSourceFolder& Source, bool Selected, bool LinksCount,
                             bool WalkUntagged, bool& Tagged) const;
  // The same by this source's own rules alone.
  TSyncDirStep PlanOwnSubfolder(const std::string& Rel, const std::string& Name,
                                const TSyncSourceFolder& Source, bool Selected, bool LinksCount,
                                bool WalkUntagged, bool& Tagged) const;
  // One more destination file looked at, in the folder's count and the
  // progress.
  void CountExamined(uint32_t& FolderExamined);
  // Whether file DestName of folder Rel goes. Name as split from DestName,
  // its source taken from the copy's own header where FromHeader; the
  // backup security suffix is removed here otherwise. SourcePath receives
  // the path of the original.
  TSyncFileVerdict JudgeFile(const std::string& Rel, const std::string& DestName, TSyncName& Name,
                             bool FromHeader, const TSyncSourceFolder& Source,
                             std::string& SourcePath);
  void LogExistingSource(const std::string& SourcePath);
  // A folder of backup security copies, spared while the task keeps them.
  bool IsBackupSecFolder(const std::string& Name) const;
  void LogKeptFolder(const std::string& Path);
  void LogFileRenamed(const std::string& From, const std::string& To);
  void LogDirRenamed(const std::string& From, const std::string& To, int64_t Count);
  void ShowDeleted();

  // The folder of the source that the destination folder Rel (with "/",
  // named as the destination names it) copies, relative to the source root.
  std::string SourceRelOf(const std::string& Rel) const;

  // Folder Rel (with "/") is, or holds, the destination folder of another
  // source of the task: that source's synchronisation decides below it.
  bool IsOtherSourceFolder(const std::string& Rel) const;
  bool HoldsOtherSourceFolder(const std::string& Rel) const;

  ISyncHost& FHost;
  TRunReport& FReport;
  const TBackupTaskData& FTask;
  TExtensionList& FEntry;
  TExtensionList FSelect;
  TSelectionContext FContext;
  std::string FSrcRoot;
  bool FEncrypts;
  bool FHalted = false;
  // The destination folders of the other sources that lie below this
  // one's, and those of its disks that are not there, relative to it.
  std::set<std::string> FOtherFolders;
  // The source folder of each destination folder entered whose name
  // differs from it (ChangeNames, replaced characters).
  mutable std::map<std::string, std::string> FSourceRels;
};
