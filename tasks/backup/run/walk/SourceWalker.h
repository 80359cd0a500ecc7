#pragma once
// The walk of a source's folders: depth first, the subfolders of a folder
// before its files, each selected file offered to the file sink.
//
// The walker owns where a walk has been: the folders it entered (by device
// and inode), so that a link back into the walked tree is never entered
// twice and a folder that is its own ancestor not at all, and the threads
// that look at the next folders ahead of an unattended walk. It decides
// which folders and files the task selects and logs them, makes the
// folders at the destination and gives them their times at the end. It
// never copies, uploads or archives a file itself: the sink does, and may
// send the walk back in a folder's listing when a booking made void what
// came after a file. Everything else of the run it reaches through
// ISourceWalkHost, never the run itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FileUtils.h"
#include "tasks/backup/FileSelection.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TArchiveState;
class TBackupRun;
class TDirHandle;
class TExtensionList;
class TFolderLookAhead;
class TFolderNames;
class TFolderSnapshot;
class TRunReport;
class TTaskLog;
struct TBackupTaskData;
struct TCopyProps;
struct TFsStat;
struct TLinkPlaceholder;
struct TPreparedRun;
struct TRunCounters;
enum TFileSystem : std::uint8_t;

// Parameters of one call of BackupDirectory (one folder of the walk).
struct TWalkParams {
  std::string SourceRoot;  // root of the relative paths
  std::string DestRoot;    // destination folder of the source
  TExtensionList* Entry = nullptr;
  std::string RelPath;      // the folder below SourceRoot; empty for the root
  bool Selected = false;    // an ancestor is tagged (entries with IncludeDirs)
  std::string VisitedPath;  // last link target followed, or the folder itself
  uint32_t DirAttr = 0;
  TFileTimestamps DirTimes;
  // The parent found the folder a plain folder (no link) when it looked at
  // it relative to itself; its device and inode are those of that look.
  bool PlainFolder = false;
  uint64_t FolderDev = 0;
  uint64_t FolderIno = 0;
  bool Interactive = false;
  std::string FtpRoot;  // FTP destination folder of the source
};

// Where the selected files of the walk go: local copies, uploads or an
// archive. A file may still be in flight when OfferFile returns; the walk
// asks for the bookings before a folder ends where it must wait for them.
class IFileSink {
public:
  virtual ~IFileSink() = default;

  // One selected file, its record filled by the walk: kFinishGoOn, or
  // kFinishStop when the walk must end the folder's file loop.
  virtual int OfferFile(TCopyProps& Props, TRunCounters& Counters, bool Interactive) = 0;
  // Books the files still in flight, in walk order: kFinishGoOn or
  // kFinishStop.
  virtual int CompletePending(TRunCounters& Counters, bool Interactive) = 0;
  // Step runs once the files in flight are booked, where the log would
  // have had it; false (Step not taken) when none is in flight.
  virtual bool DeferUntilBooked(std::function<void(TRunCounters&)> Step,
                                TRunCounters& Counters) = 0;
  // The position in the folder's listing where the walk goes on, when a
  // booking made void what came after it (a new medium): taken once, npos
  // when there is none.
  virtual size_t TakeRewind() = 0;
  // The listing of the destination folder whose files come next, which the
  // decisions of local copies ask about; given back when the folder ends.
  virtual void HoldFolderListing(std::shared_ptr<TFolderSnapshot> Listing) = 0;
  virtual std::shared_ptr<TFolderSnapshot> ReleaseFolderListing() = 0;
};

// At a server, the remote folder of one folder of the walk: entered (and
// made) for the folder, and the client back where it was once the walk
// leaves it.
class IWalkRemoteFolder {
public:
  virtual ~IWalkRemoteFolder() = default;
  virtual bool Used() const = 0;
  // False when the connection is lost (the folder ends, the run stops);
  // Selected becomes false when the folder could not be entered.
  virtual bool Enter(const std::string& FtpRoot, const std::string& DstDir, bool IsRoot,
                     bool& Selected, TRunCounters& Counters) = 0;
  // Lists the remote folder before its files; false when that failed.
  virtual bool List(TRunCounters& Counters) = 0;
};

// The archive of one folder where every folder gets its own: what it wrote
// goes again when the walk leaves the folder before Finish.
class IWalkFolderArchive {
public:
  virtual ~IWalkFolderArchive() = default;
  // False when it cannot be made: the folder's files are then left alone.
  virtual bool Open(const std::string& SrcDir, const std::string& DstDir,
                    const std::string& RelDir, TRunCounters& Counters) = 0;
  virtual void Finish(bool IsRoot, TRunCounters& Counters) = 0;
};

// What the walker is given of the run besides its log, report and task.
class ISourceWalkHost {
public:
  virtual ~ISourceWalkHost() = default;

  virtual IFileSink& FileSink() = 0;

  // False: a simulation, which decides and logs but changes nothing.
  virtual bool DoBackup() const = 0;
  virtual TSelectionContext SelectionContext() const = 0;
  // The run's day (the dated security folders).
  virtual TDateTime Today() = 0;
  // The source-drive replacement ("root=new root"), empty for none.
  virtual const std::string& ReplSourceDrv() const = 0;
  virtual TFileSystem SourceType() const = 0;
  virtual const TArchiveState* ArchiveState() const = 0;
  // The destination folder of the source being walked.
  virtual std::string SourceDest() const = 0;
  // The editor closed the preview.
  virtual bool ListCancelled() const = 0;

  virtual void ShowElapsedTime() = 0;
  // The total of the progress display, and that total grown to Selected
  // while the walk goes on counting.
  virtual int64_t TotalSize() const = 0;
  virtual void CountTotal(int64_t Selected) = 0;

  // The destination, with the run's retries, never through a link below
  // the destination folder.
  virtual bool CreateDestFolder(const std::string& Dir, bool SubDir) = 0;
  virtual void LogFolderMade(const std::string& Dir, bool SubDir) = 0;
  virtual void LimitCopyFolder(const std::string& Dest, const std::string& Source) = 0;
  virtual uint32_t SetAttrWithRetry(const std::string& Path, uint32_t Attr,
                                    const uint32_t* Current) = 0;
  virtual uint32_t OpenDestFolder(const std::string& Dir,
                                  std::shared_ptr<const TDirHandle>& Handle) = 0;
  virtual bool UploadFtpLinkInfo(const std::string& FileName, const std::string& Content) = 0;
  virtual std::unique_ptr<IWalkRemoteFolder> RemoteFolder() = 0;
  // The run's archive (one for all sources, or one per source): a folder's
  // entry, and its going again when none of its files went in.
  virtual bool AddZipFolderEntry(const std::string& SrcDir, bool IsRoot,
                                 TRunCounters& Counters) = 0;
  virtual void DropEmptyZipFolderEntry(const std::string& SrcDir, bool IsRoot) = 0;
  // Before the files of a folder that go into an archive.
  virtual std::unique_ptr<IWalkFolderArchive> FolderArchive() = 0;

  // Where names change, destination folders that two source folders are
  // stored into: their files claim their stored names in one table.
  virtual void NoteSharedDestFolder(const std::string& Dir) = 0;
  virtual bool IsSharedDestFolder(const std::string& Dir) const = 0;
};

// The run as the walker's host (SourceWalkHost.cpp).
std::unique_ptr<ISourceWalkHost> MakeRunWalkHost(TBackupRun& Run);

class TSourceWalker : private TRunStage {
public:
  TSourceWalker(const TRunContext& Context, std::unique_ptr<ISourceWalkHost> Host);
  ~TSourceWalker();
  TSourceWalker(const TSourceWalker&) = delete;
  TSourceWalker& operator=(const TSourceWalker&) = delete;

  // One folder of a source, depth first; counters survive the recursion.
  void BackupDirectory(const TWalkParams& Params, TRunCounters& Counters);
  // The preview of the editor: folder and file lines of one entry. Stops
  // early once the host says the preview was cancelled.
  void ListSelectedFiles(const std::string& Root, const std::string& RelPath,
                         const TExtensionList& Entry, std::vector<std::string>& Lines,
                         int64_t& TotalBytes, int& FileCount, bool ArchiveRule, bool FullPath,
                         bool Excluded, bool ParentSelected, const std::string& VisitedPath);
  // The ".zvlink" file of the link at LinkPath that is not followed, whose
  // copy would be LinkDestPath.
  bool WriteLinkInfoFile(const std::string& LinkPath, const std::string& LinkDestPath,
                         TLinkPlaceholder Link);

private:
  using TFolderId = std::pair<uint64_t, uint64_t>;
  class TWalkDepth;
  class TEnteredFolder;
  class TWalkLookAhead;
  struct TFolder;
  struct TFolderListings;

  bool WasEntered(const std::string& Path) const;
  void KeepOrPassOverLink(const std::string& LinkPath, const std::string& DestPath,
                          const std::string& Line, TRunCounters& Counters);
  bool FollowFolderLink(const TWalkParams& P, TFolder& F, TRunCounters& Counters);
  void WalkLinkTargetAsRoot(const TWalkParams& P, const TFolder& F, TRunCounters& Counters);
  bool IsBaseMountRecord(const TFolder& F, const std::string& Name) const;
  int WalkFile(const TWalkParams& P, const TFolder& F, const TSelectionContext& Context,
               const TDirHandle& Folder, const std::string& Name, size_t Index,
               const TFsStat* Looked, TCopyProps& Props, TRunCounters& Counters);
  bool WalkFiles(const TWalkParams& P, const TFolder& F, TFolderListings& Listed,
                 TRunCounters& Counters);
  void FinishDestinationFolder(const TFolder& F, TRunCounters& Counters);
  void RemoveEmptySourceFolder(const TFolder& F);
  void ShowWalkTotal(const TRunCounters& Counters);
  void FinishWalkedFolder(const TFolder& F, TRunCounters& Counters);
  void NoteSharedDestFolders(const TFolder& F, const TFolderNames& Entries);
  // Removes from Folder the program's hidden temporary files that no living
  // writer holds, after finishing the set replacements a killed run left
  // recorded there (LeftoverSweep.cpp). A name that the source folder
  // SourceDir also has is the user's own file and stays. Each removal is a
  // line of the verbose log; a leftover that cannot be removed is a
  // warning. Listing, when it has listed Folder, serves instead of a
  // listing of its own, and forgets what is removed.
  void SweepLeftovers(const std::string& Folder, const std::string& SourceDir,
                      TRunCounters& Counters, TFolderSnapshot* Listing = nullptr);

  std::unique_ptr<ISourceWalkHost> FHost;
  IFileSink& FSink;
  // Nesting of the walk's calls, and the folders (device, inode) it entered:
  // a link back into the walked tree is never entered twice.
  int FDepth = 0;
  std::set<TFolderId> FVisited;
  std::set<TFolderId> FStack;  // those on the current path
  // The folders looked at ahead of an unattended walk of local copies.
  TFolderLookAhead* FLookAhead = nullptr;
};
