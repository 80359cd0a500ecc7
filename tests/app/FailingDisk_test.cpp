// A disk that fails while it is written, and files that change while they
// are read or right after their backup, through the real program: no run
// ends OK over a copy that is lost, torn or out of date, and the next run
// copies again what the failing one could not write safely.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "HeadlessZembra.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kPastTime = 1700000000;
constexpr int64_t k2035 = 2051222400;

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

// An ext4 image, loop-mounted on Path with errors=remount-ro and a long
// commit interval (what a run wrote stays in the journal's hands until a
// sync), whose device the test makes fail: the kernel aborts the journal
// and refuses every later write, as with a disk that stops taking writes.
class FailingExt4 {
public:
  // MkfsOptions: as mkfs.ext4 takes them ("-N 32" for few inodes).
  FailingExt4(const std::string& Image, const std::string& Path,
              const std::string& MkfsOptions = "")
      : image_(Image), path_(Path) {
    if (!zvtest::IsRoot()) {
      why_ = "mounting an image needs root";
      return;
    }
    if (!zvtest::HaveTool("mkfs.ext4") || !zvtest::HaveTool("e2fsck")) {
      why_ = "e2fsprogs are not installed";
      return;
    }
    fs::create_directories(Path);
    if (zvtest::Run("truncate -s 32M " + ShellQuote(Image) + " && mkfs.ext4 -q -F " +
                    MkfsOptions + " " + ShellQuote(Image)).exitCode != 0 ||
        !Mount()) {
      why_ = "could not make or mount an ext4 image here";
      return;
    }
    const zvtest::CommandResult Source = zvtest::Run("findmnt -n -o SOURCE " + ShellQuote(Path));
    trigger_ = "/sys/fs/ext4/" + fs::path(Source.out.substr(0, Source.out.find('\n'))).filename().string() +
               "/trigger_fs_error";
    if (access(trigger_.c_str(), W_OK) != 0) why_ = "this kernel cannot make ext4 fail on purpose";
  }
  ~FailingExt4() {
    if (mounted_) zvtest::Run("umount " + ShellQuote(path_));
  }
  FailingExt4(const FailingExt4&) = delete;
  FailingExt4& operator=(const FailingExt4&) = delete;

  // Empty when the disk is there to fail.
  const std::string& Why() const { return why_; }
  void Fail() const { WriteFileBytes(trigger_, "test: the disk fails\n"); }
  // Unmounted, checked and repaired as after a failure, and mounted again.
  bool Repair() {
    zvtest::Run("umount " + ShellQuote(path_));
    mounted_ = false;
    const int Fsck = zvtest::Run("e2fsck -fy " + ShellQuote(image_)).exitCode;
    return Fsck >= 0 && Fsck < 4 && Mount();
  }

private:
  bool Mount() {
    mounted_ = zvtest::Run("mount -o loop,errors=remount-ro,commit=60 " + ShellQuote(image_) +
                           " " + ShellQuote(path_)).exitCode == 0;
    return mounted_;
  }

  std::string image_, path_, trigger_, why_;
  bool mounted_ = false;
};

class FailingDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }

  std::string WriteTask(const std::function<void(TBackupTaskData&)>& Adjust) {
    return zvapptest::WriteBackupTask(Dir / "task.buj", Src, Dest, Dir / "task.log", Adjust);
  }

  int Backup(const std::string& TaskFile, const std::string& Switches = "-force -prompt:quiet") {
    fs::remove(Dir / "task.log");
    const zvtest::CommandResult R =
        zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                    " " + Switches + " " + ShellQuote(TaskFile));
    Log = ReadFileBytes(Dir / "task.log");
    Output = R.out + Log;
    return R.exitCode;
  }

  // The hidden output of a copy of Name at work in Folder.
  static bool CopyAtWork(const std::string& Folder, const std::string& Name) {
    std::error_code Ec;
    for (const auto& Item : fs::directory_iterator(Folder, Ec)) {
      const std::string Entry = Item.path().filename();
      if (Entry[0] == '.' && Entry.find(Name) != std::string::npos && Item.file_size(Ec) > 0)
        return true;
    }
    return false;
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/docs";
  const std::string Dest = Dir / "dest";
  std::string Output;
  std::string Log;
};

// The destination disk fails while a run copies a large file, after it
// wrote an update of a small one. The run must not end OK, must say what it
// could not write, and must mark nothing as backed up: after the disk is
// repaired, every copy is whole (old or new) and the next run (by archive
// state) brings each one up to date.
TEST_F(FailingDiskTest, ADiskThatFailsWhileWrittenEndsTheRunInErrorAndMarksNothing) {
  FailingExt4 Disk(Dir / "disk.img", Dest);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  PutFile(Src + "/a.txt", "old version\n", kPastTime);
  PutFile(Src + "/big.bin", std::string(400000, 'b'), kPastTime);
  const auto Adjust = [](TBackupTaskData& T) {
    T.UseArch = true;
    T.ArchBit = true;
  };
  const std::string Quick = WriteTask(Adjust);
  ASSERT_EQ(Backup(Quick), 0) << Output;
  ASSERT_TRUE(Disk.Repair());  // everything of the first run on the disk

  PutFile(Src + "/a.txt", "new version, longer\n", kPastTime + 100);
  PutFile(Src + "/big.bin", std::string(400000, 'B'), kPastTime + 100);
  const std::string Slow = WriteTask([&](TBackupTaskData& T) {
    Adjust(T);
    T.MaxRate = 100;  // four seconds for big.bin
  });
  int Code = 0;
  std::thread Run([&] { Code = Backup(Slow); });
  for (int I = 0; I < 20000 && !CopyAtWork(Dest + "/docs", "big.bin"); ++I) usleep(1000);
  Disk.Fail();
  Run.join();
  EXPECT_NE(Code, 0) << Output;
  EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Output;
  EXPECT_NE(Log.find("Read-only file system"), std::string::npos) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: "), 1u) << Output;

  ASSERT_TRUE(Disk.Repair());
  // Each name holds a whole version, never an empty or torn one.
  const std::string A = ReadFileBytes(Dest + "/docs/a.txt");
  EXPECT_TRUE(A == "old version\n" || A == "new version, longer\n") << A;
  const std::string Big = ReadFileBytes(Dest + "/docs/big.bin");
  EXPECT_TRUE(Big == std::string(400000, 'b') || Big == std::string(400000, 'B'))
      << Big.size() << " bytes";

  ASSERT_EQ(Backup(Quick), 0) << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/a.txt"), "new version, longer\n") << Output;
  EXPECT_EQ(ReadFileBytes(Dest + "/docs/big.bin"), std::string(400000, 'B')) << Output;
}

// A cleanup of a location that an ext4 error made read-only: statvfs and
// access() still call it writable, the deletion's own answer does not.
// One line, and the run stops.
TEST_F(FailingDiskTest, ACleanupOfADiskThatFailedStopsAtTheFirstRefusedDeletion) {
  const std::string Loc = Dir / "loc";
  FailingExt4 Disk(Dir / "loc.img", Loc);
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  for (int I = 0; I < 200; ++I)
    PutFile(Loc + "/old" + std::to_string(I) + ".txt", "old\n", kPastTime);
  sync();
  Disk.Fail();
  TCleanupTask Clean;
  ResetCleanupTask(Clean);
  Clean.Directory = Loc;
  Clean.AgeMode = kCleanAgeAll;
  Clean.ProtMode = 2;
  Clean.TaskLogName = Dir / "task.log";
  std::string Message;
  ASSERT_TRUE(WriteCleanupTaskFile(Dir / "clean.cuj", Clean, Message)) << Message;
  EXPECT_NE(Backup(Dir / "clean.cuj", "-clean -force -prompt:quiet"), 0) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be changed: nothing more is deleted"), 1u) << Output;
  EXPECT_LE(CountErrors(Log, "Error deleting file"), 1u) << Output;
  EXPECT_NE(Log.find("Read-only file system"), std::string::npos) << Output;
}

// A disk with room for data but none for another file (out of inodes):
// the run that fills it stops at the first file it cannot create, with one
// line that names the cause; a run that cannot even make its destination
// folder names it too.
TEST_F(FailingDiskTest, ADiskOutOfInodesStopsTheRunWithOneLineThatNamesTheCause) {
  FailingExt4 Disk(Dir / "disk.img", Dest, "-N 32");
  if (!Disk.Why().empty()) GTEST_SKIP() << Disk.Why();
  for (int I = 0; I < 60; ++I) PutFile(Src + "/f" + std::to_string(I) + ".txt", "data\n", kPastTime);
  const std::string Task = WriteTask({});
  EXPECT_EQ(Backup(Task), 5) << Output;
  EXPECT_EQ(CountErrors(Log, "cannot be written: There is not enough space on the disk"), 1u)
      << Output;
  EXPECT_LE(CountErrors(Log, "Could not create file"), 1u) << Output;

  fs::remove_all(Dir / "src");
  PutFile(Dir / "src/other/a.txt", "data\n", kPastTime);
  const std::string Other = zvapptest::WriteBackupTask(Dir / "other.buj", Dir / "src/other",
                                                       Dest + "/more/and/more", Dir / "task.log");
  EXPECT_EQ(Backup(Other), 2) << Output;
  EXPECT_NE(Log.find("(There is not enough space on the disk)"), std::string::npos) << Output;
}

// A file written to while a throttled run copies it. While it keeps
// changing, the run names it as changed while read (a warning) and leaves
// no copy that a later run takes for up to date; once it is quiet, the
// next run copies it whole. A file that is quiet again by the second read
// is copied whole by the same run.
TEST_F(FailingDiskTest, AFileChangedWhileReadIsReadAgainOrLeftForTheNextRun) {
  struct TMethod {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
    const char* Copy;
  };
  const TMethod Methods[] = {
      {"plain copies", [](TBackupTaskData&) {}, "/docs/log.txt"},
      {"synchronisation", [](TBackupTaskData& T) { T.SyncMode = 1; }, "/docs/log.txt"},
      {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, "/docs/log.txt.gz"},
  };
  const auto Content = [this](const std::string& Copy) {
    if (!Copy.ends_with(".gz")) return ReadFileBytes(Copy);
    return zvtest::Run("gzip -dc " + ShellQuote(Copy)).out;
  };
  for (const TMethod& Method : Methods) {
    for (const bool KeepsChanging : {true, false}) {
      SCOPED_TRACE(std::string(Method.Name) + (KeepsChanging ? ", keeps changing" : ", quiet again"));
      fs::remove_all(Dest);
      fs::remove_all(Dir / "home");
      const std::string Log0 = std::string(600000, 'x') + "\n";
      PutFile(Src + "/log.txt", Log0, kPastTime);
      const std::string Slow = WriteTask([&](TBackupTaskData& T) {
        Method.Adjust(T);
        T.MaxRate = 400;  // a second and a half a read
      });
      std::atomic<bool> Stop{false};
      int Code = 0;
      std::thread Run([&] {
        Code = Backup(Slow);
        Stop = true;
      });
      // The writer appends while the first read is under way, and on
      // through every read when it keeps changing.
      const std::string Copy = Dest + Method.Copy;
      const std::string Folder = fs::path(Copy).parent_path();
      for (int I = 0; I < 20000 && !CopyAtWork(Folder, "log.txt"); ++I) usleep(1000);
      const auto Started = std::chrono::steady_clock::now();
      for (int Line = 0; !Stop; ++Line) {
        if (!KeepsChanging && std::chrono::steady_clock::now() - Started > std::chrono::milliseconds(200))
          break;
        zvtest::Run("echo line " + std::to_string(Line) + " >> " + ShellQuote(Src + "/log.txt"));
        usleep(50000);
      }
      Run.join();
      const std::string Source = ReadFileBytes(Src + "/log.txt");
      if (KeepsChanging) {
        EXPECT_NE(Log.find("File changed while it was read"), std::string::npos) << Output;
        EXPECT_NE(Log.find("log.txt"), std::string::npos) << Output;
        // The next run, with the file quiet, copies it whole.
        EXPECT_EQ(Backup(WriteTask(Method.Adjust)), 0) << Output;
        EXPECT_EQ(Content(Copy), Source) << Output;
      } else {
        EXPECT_EQ(Code, 0) << Output;
        EXPECT_EQ(Log.find("changed while it was read"), std::string::npos) << Output;
        EXPECT_EQ(Content(Copy), Source) << Output;
      }
    }
  }
}

// Changes the time rule let pass: a file once dated 2035 by a wrong clock
// and then written again with a right one; a file appended to a second
// after its backup (within the tolerance of two seconds, so only its size
// tells). The next run copies each of them, whatever the method.
TEST_F(FailingDiskTest, ChangesCloseInTimeOrAfterAFutureDateAreCopied) {
  struct TMethod {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
    const char* Suffix;
  };
  const TMethod Methods[] = {
      {"plain copies", [](TBackupTaskData&) {}, ""},
      {"synchronisation", [](TBackupTaskData& T) { T.SyncMode = 1; }, ""},
      {"security copies", [](TBackupTaskData& T) { T.KeepBak = true; }, ""},
      {"gzip copies", [](TBackupTaskData& T) { T.Compress = true; }, ".gz"},
  };
  const int64_t Now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (const TMethod& Method : Methods) {
    SCOPED_TRACE(Method.Name);
    fs::remove_all(Dest);
    fs::remove_all(Dir / "src");
    PutFile(Src + "/future.txt", "written under a wrong clock\n", k2035);
    PutFile(Src + "/log.txt", "first line\n", Now - 100);
    const std::string Task = WriteTask(Method.Adjust);
    ASSERT_EQ(Backup(Task), 0) << Output;
    PutFile(Src + "/future.txt", "written again, right clock\n", Now - 50);
    PutFile(Src + "/log.txt", "first line\nsecond line\n", Now - 99);
    ASSERT_EQ(Backup(Task), 0) << Output;
    const auto Copy = [&](const std::string& Name) {
      const std::string Path = Dest + "/docs/" + Name + Method.Suffix;
      return *Method.Suffix ? zvtest::Run("gzip -dc " + ShellQuote(Path)).out : ReadFileBytes(Path);
    };
    EXPECT_EQ(Copy("future.txt"), "written again, right clock\n") << Output;
    EXPECT_EQ(Copy("log.txt"), "first line\nsecond line\n") << Output;
    // And then they are up to date: a third run copies nothing.
    ASSERT_EQ(Backup(Task), 0) << Output;
    EXPECT_EQ(Log.find("Copied: "), std::string::npos) << Output;
  }
}

}  // namespace
