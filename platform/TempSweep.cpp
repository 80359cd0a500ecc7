/*
 * Clears away what killed writers of one file left behind: it lists the folder, picks the matching
 * hidden names, and reports those TempRemoveLeftoverAt says are gone. A folder that can't be
 * opened or listed gives an empty result.
 */
#include "platform/TempSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

std::vector<std::string> TempSweepLeftoversOf(const std::string& dir, const std::string& leaf) {
  TFsFd folder;
  if (FsOpen(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0, folder) != 0)
    return {};
  return TempSweepLeftoversAt(folder.Get(), leaf);
}

std::vector<std::string> TempSweepLeftoversAt(int dirFd, const std::string& leaf) {
  std::vector<std::string> removed;
  // A listing needs a descriptor that reads; the folder's own may be a path only.
  const int copy = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return removed;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return removed;
  }
  // The closing dot keeps leaf "ab" from matching ".abc." names.
  const std::string own = "." + leaf + ".";
  // Names are collected first, so no removal changes the folder while readdir walks it.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(own, 0) == 0 && IsHiddenTempName(name)) names.push_back(name);
  }
  closedir(listing);
  for (const std::string& name : names) {
    bool gone = false;
    if (TempRemoveLeftoverAt(dirFd, name, gone) == 0 && gone) removed.push_back(name);
  }
  return removed;
}
