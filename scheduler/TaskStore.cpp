/*
 * Keeps scheduled tasks on disk as XML files, in folders that mirror the scheduler's own.
 * TaskStoreFolder turns a scheduler path into a directory, ListTaskFolder reads that directory
 * through ReadTaskFile, and WriteTaskFile replaces one file. Nothing is held in memory between
 * calls, so each call works on what the disk holds at that moment. Errors come back as numbers
 * made by SysErrorFromErrno, except 13 for text that is no task.
 */
#include "scheduler/TaskStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "core/TextCodec.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace fs = std::filesystem;

std::string TaskStoreRoot() { return XdgDataHome() + "/Zembra6/tasks"; }

// The backslash is refused because it separates the parts of a scheduler path; a zero byte would
// cut the name short in system calls.
bool IsValidTaskName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\\') == std::string::npos && Name.find('\0') == std::string::npos;
}

std::string TaskStoreFolder(const std::string& FolderPath) {
  std::string dir = TaskStoreRoot();
  std::string part;
  std::stringstream parts(FolderPath);
  while (std::getline(parts, part, '\\')) {
    // The leading backslash of "\Zembra\Daily" gives an empty first part, which is skipped, so the
    // result ends in /tasks/Zembra/Daily; "\" alone gives the base folder.
    if (part.empty()) continue;
    if (!IsValidTaskName(part)) return {};
    dir += "/" + part;
  }
  return dir;
}

uint32_t ListTaskFolder(const std::string& Folder, TStoreListing& Listing) {
  Listing = TStoreListing{};
  std::error_code ec;
  fs::directory_iterator it(Folder, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? 0 : SysErrorFromErrno(ec.value());
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(ec)) {
      Listing.Folders.push_back(name);
      continue;
    }
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
    TStoredTask stored;
    stored.Name = name.substr(0, name.size() - 4);
    stored.FileName = entry.path().string();
    std::string error;
    if (ReadTaskFile(stored.FileName, stored.Task, error) != 0) {
      Listing.Damaged.push_back(stored.FileName + ": " + error);
      continue;
    }
    Listing.Tasks.push_back(std::move(stored));
  }
  std::sort(Listing.Tasks.begin(), Listing.Tasks.end(),
            [](const TStoredTask& A, const TStoredTask& B) { return A.Name < B.Name; });
  std::sort(Listing.Folders.begin(), Listing.Folders.end());
  std::sort(Listing.Damaged.begin(), Listing.Damaged.end());
  return 0;
}

uint32_t WriteTaskFile(const std::string& FileName, const TWinTask& Task) {
  std::error_code ec;
  fs::create_directories(fs::path(FileName).parent_path(), ec);
  if (ec) return SysErrorFromErrno(ec.value());
  // The temporary file lies in the target's folder, so the rename below stays on one file system
  // and readers see the old or the new file whole. The process id keeps two programs from sharing
  // it.
  const std::string temp = FileName + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << Task.GetXmlText();
    out.flush();
    if (!out) {
      // errno is saved before the removal, which may change it.
      const int err = errno != 0 ? errno : EIO;
      fs::remove(temp, ec);
      return SysErrorFromErrno(err);
    }
  }
  fs::rename(temp, FileName, ec);
  if (ec) {
    // A second code keeps the rename's own error in ec for the return.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return SysErrorFromErrno(ec.value());
  }
  return 0;
}

uint32_t ReadTaskFile(const std::string& FileName, TWinTask& Task, std::string& Error) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) {
    const int err = errno != 0 ? errno : ENOENT;
    Error = SysErrorMessage(SysErrorFromErrno(err));
    return SysErrorFromErrno(err);
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // Task XML written elsewhere is often UTF-16 with a byte-order mark.
  if (text.compare(0, 2, "\xFF\xFE") == 0) text = Utf16LEToUtf8(std::string_view(text).substr(2));
  else if (text.compare(0, 2, "\xFE\xFF") == 0) text = Utf16BEToUtf8(std::string_view(text).substr(2));
  // Whatever a file holds, it is only ever one damaged file: it must not
  // end the listing of the others.
  try {
    if (!Task.SetXmlText(text, Error)) return 13;
  } catch (const std::exception& e) {
    Error = e.what();
    return 13;
  }
  return 0;
}
