#pragma once
// Folders looked at ahead of a walk. A walk of many small folders spends
// most of its time in the kernel, one call after the other: opening and
// listing each folder and looking at each entry, at the source and at the
// destination. While the walk decides in its own order, a few threads list
// the folders it will enter next (getdents and an lstat of each entry, on
// both sides), so that it finds them ready.
//
// The threads look at the next few folders the walk will enter (a window
// in walk order: the subfolders of the folder just entered come before
// its later siblings), and start no look while the looks kept hold a
// budget of entries or twice the window's folders (letting go of those
// furthest ahead first), so memory and open folders do not grow with the
// tree. A look is as
// old as the moment it was taken: it answers only what a look at the
// walk's own turn would have answered a moment earlier. Nothing is ever
// removed on the strength of one; whoever writes or deletes opens the
// entry itself.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/FileScan.h"
#include "core/FolderSnapshot.h"
#include "platform/Dirs.h"

// What was found in one folder and in its destination folder.
struct TFolderLook {
  TDirHandle SourceFolder;
  TFolderNames SourceEntries;  // sorted as ListFolderNames sorts them
  // The lstat of each entry that is no folder, in the order of the entries;
  // SourceLooked tells which were looked at. Only the first entries of a
  // very large folder are (TFolderSnapshot::kMostLooked): both end there.
  std::vector<TFsStat> SourceStats;
  std::vector<char> SourceLooked;
  // Taken with its entries looked at; none for a walk without destination.
  std::shared_ptr<TFolderSnapshot> Dest;
  bool MadeDest = false;  // the destination folder was missing and made by the look
};

// A folder the walk will enter. With MakeDest the walk makes its missing
// destination folder on entering it, so the look may make it instead:
// making a folder costs more than looking at one.
struct TExpectedFolder {
  std::string Source, Dest;
  bool MakeDest = false;
};

class TFolderLookAhead {
public:
  // Threads look at the first Ahead folders that the walk has not taken
  // yet, and start no look while those kept hold EntriesAhead entries or
  // more. A destination folder below DestRoot is made relative to its
  // parent opened from there without following a link.
  TFolderLookAhead(size_t Threads, size_t Ahead, size_t EntriesAhead = kEntriesAhead,
                   std::string DestRoot = std::string());
  // Stops looking ahead: waits for the looks under way, drops the rest.
  ~TFolderLookAhead();
  TFolderLookAhead(const TFolderLookAhead&) = delete;
  TFolderLookAhead& operator=(const TFolderLookAhead&) = delete;

  // The folders that the walk enters next, in the order it enters them,
  // all before any folder it was told of earlier.
  void Expect(const std::vector<TExpectedFolder>& Folders);
  // The look taken at Source, waiting while it is under way; null when none
  // was taken (not reached yet, or the folder could not be listed): the
  // walk then looks itself, and reports what fails.
  std::unique_ptr<TFolderLook> Take(const std::string& Source);
  // The walk is past Source: what was looked at there is dropped.
  void Drop(const std::string& Source);
  // Frees Object (closes Folder) on one of the threads: closing a listed
  // folder costs the kernel work that the walk need not wait for. Nothing
  // happens for none.
  void FreeLater(std::shared_ptr<void> Object);
  void FreeLater(TDirHandle&& Folder);

  // Enough for the look-ahead of folders of ordinary size, little memory
  // (a few megabytes) for folders of many thousand entries.
  static constexpr size_t kEntriesAhead = 32768;
  // The threads a walk is given on this machine: one on two cores, two on
  // three or four, two fewer than the cores on five or more, at most six.
  static size_t ThreadsForThisMachine();

private:
  enum class TState { Waiting, Busy, Done };
  struct TItem {
    std::string Source, Dest;
    bool MakeDest = false;
    TState State = TState::Waiting;
    // Done, for a walk that waits for it awake, without the lock.
    std::atomic<bool> Ready{false};
    bool Dropped = false;  // the walk is past it while it is looked at
    size_t Entries = 0;    // what its look holds, on both sides
    std::unique_ptr<TFolderLook> Look;
  };
  using TItems = std::list<TItem>;

  void Work();
  // At least Wanted threads (at most the limit) from now on; the walk's
  // thread only.
  void StartThreads(size_t Wanted);
  // The first folder of the window (the next Ahead folders the walk enters)
  // that no thread looks at yet, or end. Under FLock.
  TItems::iterator NextInWindow();
  // Looks kept or under way at most: twice the window.
  size_t MaxHeldLooks() const { return 2 * FAhead; }
  // Lets go of the look kept furthest beyond the window to make room for
  // one in it; false when there is none. Under FLock.
  bool LetGoBeyondWindow();
  void Forget(TItems::iterator Item);  // under FLock
  static void Unmake(TItem& Item);     // a folder made for a look the walk never took

  const size_t FAhead;
  const size_t FEntriesAhead;
  const std::string FDestRoot;
  size_t FHeldEntries = 0;  // entries of the looks kept for the walk
  std::mutex FLock;
  std::condition_variable FWork;  // a folder to look at, room, or the end
  std::condition_variable FDone;  // a look finished
  TItems FItems;                  // in the order the walk enters them
  std::unordered_map<std::string, TItems::iterator> FIndex;
  size_t FHeldLooks = 0;  // looks under way or kept for the walk
  int FWalkWaits = 0;  // the walk waits for a look under way
  bool FStop = false;
  std::vector<std::shared_ptr<void>> FToFree;
  const size_t FThreadLimit;
  std::vector<std::thread> FThreads;
};
