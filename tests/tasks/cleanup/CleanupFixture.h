#pragma once
// What the cleanup tests share: a backup folder built with file ages set
// by touch, a listing of everything below a folder (links not followed),
// and a cleanup task file run headless.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/cleanup/CleanupTaskFile.h"

namespace zvcleanup {

namespace fs = std::filesystem;

// Every entry below Root, relative, folders with a trailing "/"; links are
// listed as entries and never followed.
inline std::set<std::string> Listing(const std::string& Root) {
  std::set<std::string> Items;
  std::error_code Ec;
  if (!fs::exists(fs::symlink_status(Root, Ec))) return Items;
  for (auto It = fs::recursive_directory_iterator(Root, Ec); It != fs::recursive_directory_iterator();
       It.increment(Ec)) {
    const std::string Rel = fs::relative(It->path(), Root).string();
    Items.insert(It->is_directory() && !It->is_symlink() ? Rel + "/" : Rel);
  }
  return Items;
}

inline std::set<std::string> Without(std::set<std::string> Items,
                                     const std::set<std::string>& Gone) {
  for (const std::string& Item : Gone) Items.erase(Item);
  return Items;
}

class CleanupTest : public ::testing::Test {
 protected:
  // A file of Size bytes whose last write lies Days days back (touch -d).
  void Put(const std::string& Rel, int Days, size_t Size = 10) {
    const std::string Path = Loc + "/" + Rel;
    fs::create_directories(fs::path(Path).parent_path());
    zvtest::WriteFileBytes(Path, std::string(Size, 'x'));
    Age(Path, Days);
  }
  static void Age(const std::string& Path, int Days) {
    const zvtest::CommandResult R =
        zvtest::Run("touch -h -d '" + std::to_string(Days) + " days ago' " +
                    zvtest::ShellQuote(Path));
    ASSERT_EQ(R.exitCode, 0) << Path;
  }

  std::string WriteTask(const std::function<void(TCleanupTask&)>& Adjust = {}) {
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.Directory = Loc;
    Task.AgeMode = kCleanAgeAll;
    Task.EmptyDirs = false;
    Task.EmptyRoot = false;
    Task.ProtMode = 2;
    Task.TaskLogName = LogFile;
    if (Adjust) Adjust(Task);
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(TaskFile, Task, Message)) << Message;
    return TaskFile;
  }

  // Sets (Value given) or removes (no value) keys of section Section of the
  // task file File as a hand or another program might have left them.
  static void EditTask(const std::string& File,
                       const std::vector<std::pair<std::string, std::string>>& Set,
                       const std::vector<std::string>& Drop = {},
                       const std::string& Section = "Cleanup") {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
    for (const auto& [Key, Value] : Set) Ini->WriteString(Section, Key, Value);
    for (const std::string& Key : Drop) Ini->DeleteKey(Section, Key);
    ASSERT_TRUE(Ini->UpdateFile());
  }

  int RunTask(const std::string& File, TInteraction Mode = iaQuiet,
              const std::function<bool(TFileTransferList&, int)>& Confirm = {}) {
    Result = TRunResult();
    StartCleanup(File, 0, Mode, Host, Result, Confirm);
    Host.Requests().Reset();
    return Result.ExitCode.Code;
  }

  std::string LogText() const { return zvtest::ReadFileBytes(LogFile); }

  zvtest::TempDir Tmp;
  // The runs' record of mount points stays inside the test.
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Tmp / "state"};
  const std::string Loc = Tmp / "backup";
  const std::string LogFile = Tmp / "cleanup.log";
  const std::string TaskFile = Tmp / "clean.cuj";
  THeadlessRunHost Host;
  TRunResult Result;
};

// Mounts for one scope; every path given is unmounted at the end, so a
// failing test leaves no mount behind wherever the mount ended up.
class ScopedMounts {
 public:
  ScopedMounts() = default;
  ScopedMounts(const ScopedMounts&) = delete;
  ScopedMounts& operator=(const ScopedMounts&) = delete;
  ~ScopedMounts() {
    for (auto It = Paths.rbegin(); It != Paths.rend(); ++It)
      zvtest::Run("umount -l " + zvtest::ShellQuote(*It) + " 2>/dev/null");
  }
  bool Mount(const std::string& Options, const std::string& Path) {
    const bool Ok = zvtest::Run("mount " + Options + " " + zvtest::ShellQuote(Path)).exitCode == 0;
    if (Ok) Paths.push_back(Path);
    return Ok;
  }
  void AlsoAt(const std::string& Path) { Paths.push_back(Path); }

 private:
  std::vector<std::string> Paths;
};

inline bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

}  // namespace zvcleanup
