/*
 * Turns folder paths below one restore root into open directory handles, walking down part by part
 * and making missing folders on request. Reset comes first and drops the state of the previous
 * root; Relative cuts a full path down to the form that Open takes. Open makes sure of the root,
 * keeps the leading handles of FChain that match the new path and opens each further part from its
 * parent.
 */
#include "tasks/restore/RestoreTarget.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/DestinationWay.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "engine/WorkerFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/common/TaskRunCommon.h"

void TRestoreTarget::Reset(const std::string& Root) {
  // The trailing slash goes because the path is later joined with "/"; "/" alone is kept, since an
  // empty root is refused by Relative.
  FRoot = Root.size() > 1 ? RemovePathDelimiter(Root) : Root;
  FRootDir.reset();
  FChain.clear();
  FLast.reset();
  FWritten.clear();
}

bool TRestoreTarget::Relative(const std::string& Path, std::string& Rel) const {
  if (FRoot.empty()) return false;
  std::string Clean = Path;
  while (Clean.size() > 1 && Clean.back() == '/') Clean.pop_back();
  if (Clean == FRoot) {
    Rel.clear();
    return true;
  }
  // The closing slash keeps neighbours out: with root "/data/out", "/data/out/a/" gives "a", but
  // "/data/output" is refused.
  const std::string Prefix = FRoot == "/" ? FRoot : FRoot + "/";
  if (Clean.rfind(Prefix, 0) != 0) return false;
  Rel = Clean.substr(Prefix.size());
  return true;
}

uint32_t TRestoreTarget::OpenRoot(bool Create, std::string& Name) {
  if (FRootDir) return 0;
  Name = FRoot;
  auto Root = std::make_shared<TDirHandle>();
  uint32_t Err = DirOpen(FRoot, true, *Root);
  if (Err != 0 && Create && (Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND)) {
    // The root itself is the user's choice: made by its path.
    if (!ForceDirectories(FRoot)) return GetLastError() != 0 ? GetLastError() : Err;
    if (OnMade) OnMade(FRoot);
    Err = DirOpen(FRoot, true, *Root);
  }
  if (Err == 0) FRootDir = std::move(Root);
  return Err;
}

uint32_t TRestoreTarget::Open(const std::string& Rel, bool Create, const TDirHandle*& Dir,
                              std::string& Name) {
  if (const uint32_t Err = OpenRoot(Create, Name)) return Err;
  const std::vector<std::string> Parts = PathComponents(Rel);
  size_t Common = 0;
  while (Common < Parts.size() && Common < FChain.size() && FChain[Common].first == Parts[Common])
    ++Common;
  // After "a/b/c", a call for "a/d" keeps only "a" and opens "d" from its handle. A folder that a
  // caller got from Hold stays open although it leaves the chain here.
  FChain.resize(Common);
  std::string Path = FRoot == "/" ? std::string() : FRoot;
  for (size_t I = 0; I < Common; ++I) Path += "/" + Parts[I];
  for (size_t I = Common; I < Parts.size(); ++I) {
    const TDirHandle& Parent = I == 0 ? *FRootDir : *FChain[I - 1].second;
    Path += "/" + Parts[I];
    Name = Path;
    TDirHandle Sub;
    uint32_t Err = DirOpenAt(Parent, Parts[I], Sub);
    bool Made = false;
    if (Err != 0 && Create && Err == ERROR_FILE_NOT_FOUND) {
      // Private until it has the mode it is to have: no other account opens
      // it while that is not yet decided.
      if (mkdirat(Parent.Get(), Parts[I].c_str(), 0700) == 0) {
        Made = true;
        if (OnMade) OnMade(Path);
      } else if (errno != EEXIST) {
        return SysErrorFromErrno(errno);
      }
      // After EEXIST the entry appeared since the first try. It is opened like a folder that was
      // there before, and Made stays false so that its mode is left alone.
      Err = DirOpenAt(Parent, Parts[I], Sub);
    }
    if (Err == 0 && Made) {
      if (OnMadeOpen)
        OnMadeOpen(Path, Sub);
      else
        FsChmodFd(Sub.Get(), DefaultFolderMode());
    }
    if (Err != 0) {
      TFsStat St;
      if (DirStatAt(Parent, Parts[I], false, St) == 0 && S_ISLNK(St.Mode)) return kTargetLink;
      if (DirStatAt(Parent, Parts[I], false, St) == 0 && !S_ISDIR(St.Mode)) return kTargetNoFolder;
      return Err;
    }
    // Another account's folder would keep what is restored into it
    // readable to that account, whatever mode the files get.
    if (OthersFolder(Sub.Get(), FRefusedOwner)) return kTargetOthers;
    FChain.emplace_back(Parts[I], std::make_shared<TDirHandle>(std::move(Sub)));
  }
  FLast = Parts.empty() ? FRootDir : FChain.back().second;
  Dir = FLast.get();
  if (Create && OnFirstWrite) {
    const std::string Here = FRoot == "/" ? "/" + Rel : Rel.empty() ? FRoot : FRoot + "/" + Rel;
    // The insert succeeds only for a path new since Reset, so coming back to a folder does not
    // repeat the call.
    if (FWritten.insert(Here).second) OnFirstWrite(Here, *Dir);
  }
  return 0;
}
