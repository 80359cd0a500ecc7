#pragma once
// The scan that counts a source entry's files by type: what the editor shows
// in its type lists and totals. It runs on a worker thread of its own so the
// editor stays responsive on large trees, and works on copies: a scan that
// is cancelled or finds the folder gone leaves the entries as they were.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/FileSelection.h"

struct TDirScanOptions {
  // The task allows junctions: links to folders are followed.
  bool UseJunctions = false;
  // What the file selection needs of the task and the day of the scan.
  TSelectionContext Selection;
  // Called on the scanning thread whenever the scan enters a folder; the
  // editor hands it on to its status line.
  std::function<void(const std::string& Folder)> OnFolder;
};

// What a running scan has reached, for the status line of the editor. Read
// from any thread.
class TDirScanProgress {
public:
  void SetFolder(const std::string& Folder);
  std::string Folder() const;
  void SetFound(int Files, int64_t Bytes);
  int FoundFiles() const { return FFiles.load(); }
  int64_t FoundBytes() const { return FBytes.load(); }

private:
  mutable std::mutex FMutex;
  std::string FFolder;
  std::atomic<int> FFiles{0};
  std::atomic<int64_t> FBytes{0};
};

// Counts the files of one entry again. With the type filter on, the type
// lists are built anew from it; otherwise the listed types stay and only
// their counts are made again. False, with the entry as it was, when the
// source folder is missing or Cancel was set.
bool RescanDirEntry(TExtensionList& Entry, const TDirScanOptions& Options,
                    const std::atomic<bool>& Cancel, TDirScanProgress* Progress = nullptr);

// Rescans every entry flagged DoUpdate and, with All, every selected one, in
// order; stops at the first that fails. An entry rescanned completely has
// its flag cleared and its synchronisation count reset.
bool RescanDirectories(std::vector<TExtensionList>& Dirs, bool All, const TDirScanOptions& Options,
                       const std::atomic<bool>& Cancel, TDirScanProgress* Progress = nullptr);

// RescanDirectories on a thread of its own, so the editor stays responsive
// while a large tree is counted. The owner shows Progress, may Cancel, and
// takes the entries back once Done; OnDone (if set) runs on the scanning
// thread as its last action.
class TDirScanThread {
public:
  TDirScanThread(std::vector<TExtensionList> Dirs, bool All, TDirScanOptions Options,
                 std::function<void()> OnDone = {});
  // Cancels a scan still running and waits for its end.
  ~TDirScanThread();
  TDirScanThread(const TDirScanThread&) = delete;
  TDirScanThread& operator=(const TDirScanThread&) = delete;

  void Cancel() { FCancel = true; }
  bool Done() const { return FDone.load(); }
  // Waits for the end; true when every rescan completed.
  bool Wait();
  // After Wait: the entries, rescanned up to the one that failed.
  std::vector<TExtensionList>& Dirs() { return FDirs; }
  const TDirScanProgress& Progress() const { return FProgress; }

private:
  std::vector<TExtensionList> FDirs;
  bool FAll;
  TDirScanOptions FOptions;
  std::function<void()> FOnDone;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDone{false};
  bool FCompleted = false;
  TDirScanProgress FProgress;
  std::thread FThread;
};
