#pragma once
// Whether a folder has stopped taking writes as a whole, as a destination
// does when its disk is remounted read-only after an error, runs out of
// room for new files, is unmounted, or its owner takes the write
// permission away.
#include <cstdint>
#include <string>

// EROFS when Dir is on a file system that refuses writes (mounted
// read-only, or made so by an error: Failure, the errno of a write that
// failed there, may say so already), EIO when Failure is an I/O error of
// the medium, ENOSPC when it has no room for a new
// file, ENOENT when Dir is gone, EACCES (or EPERM) when this account may not
// write into Dir; 0 when it may, and when Dir cannot be looked at for
// another reason (that is reported where it is used).
int FolderWriteBlock(const std::string& Dir, int Failure = 0);

// What ends a run's writing below Root after a write into Folder (Root or a
// folder below it) failed with Failure (its errno, or 0): the block of
// Root, ENOENT as well when Root now lies on another device than RootDev
// (0: not known), as a mount point does whose disk was unmounted; a Root
// closed to this account ends it only when Folder is closed too, for a
// folder closed to us may hold folders that are open. 0 when the run may
// go on.
int RunWriteBlock(const std::string& Root, uint64_t RootDev, const std::string& Folder,
                  int Failure = 0);

// The folder a restore writes below, and whether it still takes writes.
class TWriteRoot {
public:
  // A new root; its device is noted when it is there.
  void Start(const std::string& Root);
  // Path was made by the run: the root's device is noted when it is the root.
  void Made(const std::string& Path);
  const std::string& Path() const { return root_; }
  // RunWriteBlock after a failed write into Folder; a root that was never
  // there is no block (that is the failed write's own error to tell).
  int Block(const std::string& Folder) const;

private:
  std::string root_;
  uint64_t dev_ = 0;
};
