// Task and settings files as another person may send them: the input is
// one file, read by the INI reader and by each task-file reader (backup,
// restore, verify, cleanup) and the main window's task summaries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/TaskSummaries.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

// One file per process, in a private folder made on the first input and
// removed when the process ends.
struct TInputFile {
  TInputFile() {
    dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zv-fuzz-XXXXXX");
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    file = dir + "/task.buj";
  }
  ~TInputFile() {
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, file;
};

const std::string& InputFile() {
  static const TInputFile input;
  return input.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = InputFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    auto ini = TUnicodeIniFile::CreateForRead(file);
    std::vector<std::string> sections, keys;
    ini->ReadSections(sections);
    for (const std::string& section : sections) {
      ini->ReadSection(section, keys);
      for (const std::string& key : keys) {
        ini->ReadString(section, key, "");
        ini->ReadInteger(section, key, 0);
      }
    }
    TaskDirectoriesText(*ini);
    TaskModeText(*ini);
  } catch (const std::exception&) {
    // An unreadable file is an answer.
  }
  TBackupTaskData backup;
  TTaskFileResult result;
  ReadTaskFile(file, backup, TTaskReadOptions(), result);
  std::string message;
  TRestoreTask restore;
  ReadRestoreTaskFile(file, restore, message);
  TVerifyTask verify;
  ReadVerifyTaskFile(file, verify, message);
  TCleanupTask cleanup;
  ReadCleanupTaskFile(file, cleanup, message);
  return 0;
}
