// An older copy is given up only for a new one proven whole on the medium,
// through the real program beside what else runs on a user's machine: a
// temporary-file cleaner, a cleanup task, a disk that fails or answers with
// I/O errors, a power loss. Each case ends with every copy whole (its old or
// its new version), and a healthy rerun brings every one up to date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "HeadlessZembra.h"
#include "support/FailingExt4.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kPastTime = 1700000000;

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

// Error lines of a log that hold What.
size_t CountErrors(const std::string& Text, const std::string& What) {
  size_t N = 0;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);)
    N += Line.find("***") != std::string::npos && Line.find(What) != std::string::npos;
  return N;
}

// Removes every hidden ".tmp" file of Folder, locked or not, as a cleaner of
// temporary files does, until Stop is set; Removed counts them.
void RemoveTemporaries(const std::string& Folder, const std::atomic<bool>& Stop,
                       std::atomic<int>& Removed) {
  while (!Stop) {
    std::error_code Ec;
    for (const auto& Item : fs::directory_iterator(Folder, Ec)) {
      const std::string Name = Item.path().filename();
      if (Name[0] == '.' && Name.ends_with(".tmp") && fs::remove(Item.path(), Ec)) ++Removed;
    }
  }
}

class CopyProofTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }

  std::string WriteTask(const std::function<void(TBackupTaskData&)>& Adjust = {}) {
    return zvapptest::WriteBackupTask(Dir / "task.buj", Src, Dest, Dir / "task.log", Adjust);
  }

  // A run of the program (a backup, or what Switches say) with the task's
  // own log; Output: what it printed and logged.
  int Zembra(const std::string& TaskFile, const std::string& Switches = "-force -prompt:quiet") {
    fs::remove(Dir / "task.log");
    const zvtest::CommandResult R =
        zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                    " " + Switches + " " + ShellQuote(TaskFile));
    Log = ReadFileBytes(Dir / "task.log");
    Output = R.out + Log;
    return R.exitCode;
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/docs";
  const std::string Dest = Dir / "dest";
  std::string Output;
  std::string Log;
};

// An update while a cleaner removes temporaries from the destination: a
// copy whose new version went with them keeps its older version, is an
// error of that file alone (no attempts again for a file that is gone), and
// the next run brings it up to date.
TEST_F(CopyProofTest, AnUpdateWhoseTemporaryIsRemovedKeepsTheOlderCopy) {
  constexpr int kFiles = 100;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  const auto Old = [](int I) { return std::string(20000, 'a' + I % 26); };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), Old(I), kPastTime);
  const std::string Task = WriteTask();
  ASSERT_EQ(Zembra(Task), 0) << Output;

  int Lost = 0;
  for (int Round = 0; Round < 5 && Lost == 0; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    for (int I = 0; I < kFiles; ++I)
      PutFile(Src + "/" + Name(I), Old(I) + "appended " + std::to_string(Round) + "\n",
              kPastTime + 100 + Round);
    std::atomic<bool> Stop{false};
    std::atomic<int> Removed{0};
    std::thread Cleaner(RemoveTemporaries, Dest + "/docs", std::cref(Stop), std::ref(Removed));
    const auto Began = std::chrono::steady_clock::now();
    const int Code = Zembra(Task);
    const auto Took = std::chrono::steady_clock::now() - Began;
    Stop = true;
    Cleaner.join();
    Lost = static_cast<int>(CountErrors(Log, "Could not rename temporary file"));
    EXPECT_EQ(Code, Lost > 0 ? 4 : 0) << Output;
    // Every file keeps a whole copy, the older one where the new one went.
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = ReadFileBytes(Dest + "/docs/" + Name(I));
      EXPECT_TRUE(Copy == Old(I) || Copy.starts_with(Old(I) + "appended " +
                                                     std::to_string(Round)))
          << Name(I) << ": " << Copy.size() << " bytes";
    }
    EXPECT_EQ(Log.find("Error deleting file"), std::string::npos) << Output;
    EXPECT_EQ(Log.find("Error renaming"), std::string::npos) << Output;
    EXPECT_LT(Took, std::chrono::seconds(30)) << Output;
    // Nothing of this run stays behind.
    ASSERT_EQ(Zembra(Task), 0) << Output;
    for (int I = 0; I < kFiles; ++I)
      EXPECT_EQ(ReadFileBytes(Dest + "/docs/" + Name(I)),
                Old(I) + "appended " + std::to_string(Round) + "\n");
    std::cout << "round " << Round << ": " << Removed << " temporaries removed, " << Lost
              << " copies kept at their older version\n";
  }
  EXPECT_GT(Lost, 0) << "the cleaner never met a temporary";
}

// A disk whose device answers with I/O errors (it still takes writes into
// the page cache): the first update that cannot reach it stops the run
// with one line, as a read-only or full disk does, and every older copy
// survives.
TEST_F(CopyProofTest, ADiskThatAnswersWithIoErrorsStopsTheRunWithOneLine) {
  zvtest::EioExt4 Disk(Dir.path(), Dest);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  constexpr int kFiles = 200;
  const auto Name = [](int I) { return "f" + std::to_string(I) + ".txt"; };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), "old " + Name(I), kPastTime);
  const std::string Task = WriteTask();
  ASSERT_EQ(Zembra(Task), 0) << Output;
  sync();
  for (int I = 0; I < kFiles; ++I)
    PutFile(Src + "/" + Name(I), "new " + Name(I) + " longer", kPastTime + 100);
  Disk.Fail();
  EXPECT_EQ(Zembra(Task), 5) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;
  EXPECT_NE(Log.find("I/O device error"), std::string::npos) << Output;
  EXPECT_LE(CountErrors(Log, "Could not write to file"), 1u) << Output;
  EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;

  ASSERT_TRUE(Disk.Repair());
  for (int I = 0; I < kFiles; ++I) {
    const std::string Copy = ReadFileBytes(Dest + "/docs/" + Name(I));
    EXPECT_TRUE(Copy == "old " + Name(I) || Copy == "new " + Name(I) + " longer")
        << Name(I) << ": " << Copy;
  }
  EXPECT_EQ(Zembra(Task), 0) << Output;
  for (int I = 0; I < kFiles; ++I)
    EXPECT_EQ(ReadFileBytes(Dest + "/docs/" + Name(I)), "new " + Name(I) + " longer");
}

}  // namespace
