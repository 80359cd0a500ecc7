#include "platform/TempSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

std::vector<std::string> TempSweepLeftoversOf(const std::string& dir, const std::string& leaf) {
  std::vector<std::string> removed;
  TFsFd folder;
  if (FsOpen(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0, folder) != 0)
    return removed;
  const int copy = fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return removed;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return removed;
  }
  const std::string own = "." + leaf + ".";
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(own, 0) == 0 && IsHiddenTempName(name)) names.push_back(name);
  }
  closedir(listing);
  for (const std::string& name : names) {
    bool gone = false;
    if (TempRemoveLeftoverAt(folder.Get(), name, gone) == 0 && gone) removed.push_back(name);
  }
  return removed;
}
