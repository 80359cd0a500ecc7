#pragma once
// Source files that have no copy in the backup. The comparison walks the
// backup and so meets only what the backup still holds; this walk goes the
// other way, through the reference folders, and names every file that the
// task's selection takes but that no stored copy stands for.
//
// Which reference folders a backup answers for: a backup usually holds a
// few source folders below a drive or a chosen folder, and the folders that
// only lead to them (holding folders but no stored file) are not its
// business. From each top-most folder in which the backup holds a file
// down, every folder of the reference is: there every selected file must
// have a copy, and a folder missing from the backup is missing with all its
// files. A folder whose part of the backup could not be read (an error line
// of the scan) is left out with everything below it: its error is reported
// already.
//
// Left out as the backup leaves them out: links, pipes, sockets and
// devices, the program's temporary, control and run-marker files, link
// placeholders, security copies, and a folder that holds the backup itself.
//
// Memory: the scanned list is indexed once per folder; the reference is read
// one folder at a time.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/FolderNames.h"
#include "tasks/restore/FileTransferList.h"
#include "tasks/restore/RestoreScan.h"

struct TMissingSelection {
  std::function<bool(const std::string& Name)> TakesFile;    // name filter, security copies
  std::function<bool(const std::string& Name)> TakesFolder;  // security-copy folders
  TAgeFilter Age;                                            // on the source's own time
  std::string BackupLocation;  // local backup folder; empty on a server
  std::function<bool()> Stopped;
};

class TMissingCopies {
 public:
  // List is the scan of one backup root whose files belong below Reference.
  TMissingCopies(const TFileTransferList& List, const std::string& Reference);

  // Calls Missing (path relative to the reference root, full path) for each
  // selected reference file without a copy, files of a folder before its
  // subfolders, names in byte order.
  void Walk(const TMissingSelection& Selection,
            const std::function<void(const std::string& Rel, const std::string& Path)>& Missing);

 private:
  struct TFolder {
    std::vector<int> Blocks;  // list index of each of its folder entries
    bool HasFiles = false;
    bool Failed = false;
  };
  bool KeyOf(const std::string& Path, std::string& Key) const;
  std::string PathOf(const std::string& Key) const;
  TFolderNames HeldNames(const TFolder& Folder) const;
  void WalkFolder(const std::string& Key, bool Covered);

  const TFileTransferList& List;
  std::string Root;  // without a trailing "/"; empty for "/"
  std::map<std::string, TFolder> Folders;
  const TMissingSelection* Sel = nullptr;
  const std::function<void(const std::string&, const std::string&)>* Report = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> HoldsBackup;  // device and inode
};
