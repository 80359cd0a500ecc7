#pragma once
// The folders of a restore target, held open while the run writes to them.
// Each folder below the target is opened from its parent's descriptor
// without following a link (and made there when missing), so a folder
// swapped for a link during the run is never written through: what the run
// writes lands in the folder it opened, or nowhere.
//
// The open folders form one chain from the target down to the folder in
// use; the next folder shares the chain's common part. A restore works
// folder after folder, so this costs one open per folder, and no more
// descriptors than the tree is deep stay open, besides the folders that
// files still at work hold (Hold).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Dirs.h"

class TRestoreTarget {
 public:
  // A new target root (its own path is taken as given: links in it are
  // followed, the user chose it). Nothing is opened yet.
  void Reset(const std::string& Root);
  const std::string& Root() const { return FRoot; }
  // The part of Path below the root ("" for the root itself); false when
  // Path does not lie below it.
  bool Relative(const std::string& Path, std::string& Rel) const;

  // Opens the folder Rel ("a/b", "" for the root) below the root. With
  // Create, missing folders (the root too) are made. 0 with Dir set (valid
  // until the next Open or Reset), or:
  // kTargetLink (a part is a link: Name tells which), kTargetNoFolder (a
  // part is a file), kTargetOthers (a part the run did not make belongs to
  // another account than this one or root: RefusedOwner tells which),
  // ERROR_PATH_NOT_FOUND
  // (missing, without Create), or the system error of the part Name.
  uint32_t Open(const std::string& Rel, bool Create, const TDirHandle*& Dir, std::string& Name);
  // The folder the last successful Open gave, kept open for as long as the
  // caller holds it (a file written there on another thread), whatever the
  // chain opens next.
  std::shared_ptr<const TDirHandle> Hold() const { return FLast; }
  // The owner of the folder the last kTargetOthers named.
  uid_t RefusedOwner() const { return FRefusedOwner; }

  // Called once per folder that the run opens to write in (Create), with
  // its path and handle.
  std::function<void(const std::string& Path, const TDirHandle& Dir)> OnFirstWrite;
  // Called for each folder the run made.
  std::function<void(const std::string& Path)> OnMade;
  // Gives a folder just made its mode, before anything is put in it (it is
  // made private to the run's account); without it the folder gets this
  // process's default mode.
  std::function<void(const std::string& Path, const TDirHandle& Dir)> OnMadeOpen;

 private:
  uint32_t OpenRoot(bool Create, std::string& Name);

  std::string FRoot;
  std::shared_ptr<TDirHandle> FRootDir;
  std::vector<std::pair<std::string, std::shared_ptr<TDirHandle>>> FChain;
  std::shared_ptr<const TDirHandle> FLast;
  std::unordered_set<std::string> FWritten;  // folders handed to OnFirstWrite
  uid_t FRefusedOwner = 0;
};

// The codes Open gives for a link in the way and for another entry that is
// no folder.
inline constexpr uint32_t kTargetLink = 0xFFFF0001u;
inline constexpr uint32_t kTargetNoFolder = 0xFFFF0002u;
inline constexpr uint32_t kTargetOthers = 0xFFFF0003u;
