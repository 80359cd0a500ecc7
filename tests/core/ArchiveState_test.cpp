/*
 * Checks the record a task keeps between runs of the files it has backed up. Load reads the state
 * file, IsArchiveSet tells whether a file still needs a backup, MarkBackedUp collects marks in
 * memory and Commit writes them to disk. Many tests end by asking SetInNewRun, which sees only
 * what was committed. The last test checks which state file belongs to which task path.
 */
#include "core/ArchiveState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

class ArchiveStateTest : public ::testing::Test {
protected:
  // Declared first because the two paths below are built from it, and members are initialised in
  // order of declaration.
  TempDir dir_;
  std::string state_ = dir_ / "state/archive/task.state";
  std::string file_ = dir_ / "source.txt";

  void SetUp() override { WriteFileBytes(file_, "first"); }

  // A new run of the task: the committed state as a fresh process sees it.
  bool SetInNewRun(const std::string& path) {
    // A new object, so marks held in another one's memory cannot influence the answer.
    TArchiveState run(state_);
    EXPECT_EQ(run.Load(), 0u);
    return run.IsArchiveSet(path);
  }
};

TEST_F(ArchiveStateTest, NewFileIsSetAndCommittedFileIsClear) {
  TArchiveState run(state_);
  EXPECT_EQ(run.Load(), 0u);  // no state file yet: empty, no error
  EXPECT_TRUE(run.IsArchiveSet(file_));
  EXPECT_EQ(run.MarkBackedUp(file_), 0u);
  EXPECT_EQ(run.Commit(), 0u);
  EXPECT_FALSE(run.IsArchiveSet(file_));
  EXPECT_FALSE(SetInNewRun(file_));
  EXPECT_TRUE(SetInNewRun(dir_ / "other.txt"));
}

TEST_F(ArchiveStateTest, ChangedFileIsSetAgain) {
  {
    TArchiveState run(state_);
    run.Load();
    run.MarkBackedUp(file_);
    ASSERT_EQ(run.Commit(), 0u);
  }
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
  } changes[] = {
      {"content and size", [](const std::string& p) { WriteFileBytes(p, "second version"); }},
      {"modification time only",
       [](const std::string& p) { zvtest::Run("touch -d '2001-01-01' " + zvtest::ShellQuote(p)); }},
      {"replaced by another file of the same size and time",
       [](const std::string& p) {
         // cp -p keeps size and modification time, and mv puts the copy in the old file's place,
         // so the state must compare more than those two values to notice the swap.
         zvtest::Run("cp -p " + zvtest::ShellQuote(p) + " " + zvtest::ShellQuote(p + ".new") +
                     " && mv " + zvtest::ShellQuote(p + ".new") + " " + zvtest::ShellQuote(p));
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    {
      // Commits the file as the previous change left it. Each change must start from a clear file,
      // or the check after it would pass for nothing.
      TArchiveState run(state_);
      ASSERT_EQ(run.Load(), 0u);
      run.MarkBackedUp(file_);
      ASSERT_EQ(run.Commit(), 0u);
    }
    ASSERT_FALSE(SetInNewRun(file_));
    c.apply(file_);
    EXPECT_TRUE(SetInNewRun(file_));
  }
}

TEST_F(ArchiveStateTest, UncommittedRunLeavesPreviousState) {
  const std::string second = dir_ / "second.txt";
  WriteFileBytes(second, "x");
  {
    TArchiveState run(state_);
    run.Load();
    run.MarkBackedUp(file_);
    ASSERT_EQ(run.Commit(), 0u);
  }
  const std::string before = ReadFileBytes(state_);
  {
    TArchiveState run(state_);
    run.Load();
    run.MarkBackedUp(second);
    EXPECT_EQ(run.PendingCount(), 1u);
    // Marks count only once committed, not within the run either.
    EXPECT_TRUE(run.IsArchiveSet(second));
  }  // the run ends without Commit (cancelled, crashed)
  EXPECT_EQ(ReadFileBytes(state_), before);
  EXPECT_FALSE(SetInNewRun(file_));
  EXPECT_TRUE(SetInNewRun(second));
}

// A change made while the file was being copied must still show: the mark
// records the file as it was read.
TEST_F(ArchiveStateTest, MarkRecordsTheFileAsItWasRead) {
  TArchiveEntry seen;
  // Taken while the file holds 5 bytes; the write below makes it 23. A mark describing the 23
  // bytes would hide the change from the next run.
  ASSERT_EQ(TArchiveState::ReadEntry(file_, seen), 0u);
  WriteFileBytes(file_, "changed during the copy");
  TArchiveState run(state_);
  run.Load();
  run.MarkBackedUp(file_, seen);
  ASSERT_EQ(run.Commit(), 0u);
  EXPECT_TRUE(SetInNewRun(file_));
}

TEST_F(ArchiveStateTest, SourcesAreNeverModified) {
  struct stat before {}, after {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  TArchiveState run(state_);
  run.Load();
  run.MarkBackedUp(file_);
  ASSERT_EQ(run.Commit(), 0u);
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  // The status change time moves with content, mode and extended attributes and cannot be set back
  // by ordinary calls, so equal values show that no marker was left on the source.
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(ArchiveStateTest, OddPathsSurviveTheStateFile) {
  // A newline would split a line-based record, and a lone % or a literal %0A would be mangled by
  // an escape that leaves the percent sign itself alone.
  const std::string names[] = {"line\nbreak.txt", "100%.txt", "tab\tand space.txt", "ümlaut.txt",
                               "%0A.txt"};
  TArchiveState run(state_);
  run.Load();
  for (const std::string& n : names) {
    WriteFileBytes(dir_ / n, n);
    run.MarkBackedUp(dir_ / n);
  }
  ASSERT_EQ(run.Commit(), 0u);
  for (const std::string& n : names) EXPECT_FALSE(SetInNewRun(dir_ / n)) << n;
  EXPECT_TRUE(SetInNewRun(dir_ / "line"));
}

// A damaged or foreign state file never makes files look backed up.
TEST_F(ArchiveStateTest, DamagedStateFileCountsAsEmpty) {
  {
    TArchiveState run(state_);
    run.Load();
    run.MarkBackedUp(file_);
    ASSERT_EQ(run.Commit(), 0u);
  }
  const std::string good = ReadFileBytes(state_);
  // The last text, an empty file, is damage too, unlike a state file that does not exist, for
  // which Load returns 0.
  const std::string damaged[] = {
      good.substr(0, good.rfind("end")),  // cut short
      good.substr(0, good.size() - 1),    // last newline missing
      "ZembraArchiveState 2\n" + good.substr(good.find('\n') + 1),
      good.substr(0, good.rfind("end")) + "end 7\n",
      "",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    WriteFileBytes(state_, text);
    TArchiveState run(state_);
    // Load reports the error but leaves a usable object that knows no file, so the cost is one
    // more copy.
    EXPECT_NE(run.Load(), 0u);
    EXPECT_TRUE(run.IsArchiveSet(file_));
  }
}

// Two runs of one task ending one after the other keep both runs' marks.
TEST_F(ArchiveStateTest, ConcurrentRunsMergeTheirMarks) {
  const std::string second = dir_ / "second.txt";
  WriteFileBytes(second, "x");
  // Both load before either commits, so runB does not know the mark for file_. Its Commit must
  // take in what runA wrote meanwhile, or that entry is lost.
  TArchiveState runA(state_), runB(state_);
  runA.Load();
  runB.Load();
  runA.MarkBackedUp(file_);
  runB.MarkBackedUp(second);
  ASSERT_EQ(runA.Commit(), 0u);
  ASSERT_EQ(runB.Commit(), 0u);
  EXPECT_FALSE(SetInNewRun(file_));
  EXPECT_FALSE(SetInNewRun(second));
}

TEST_F(ArchiveStateTest, FailedCommitKeepsStateAndMarks) {
  {
    TArchiveState run(state_);
    run.Load();
    run.MarkBackedUp(file_);
    ASSERT_EQ(run.Commit(), 0u);
  }
  const std::string blocker = dir_ / "blocker";
  WriteFileBytes(blocker, "a file where the state folder should be");
  // No folder can be made below a regular file, so Commit fails even for root, whom missing write
  // permission would not stop.
  TArchiveState run(blocker + "/task.state");
  run.Load();
  run.MarkBackedUp(file_);
  EXPECT_NE(run.Commit(), 0u);
  EXPECT_EQ(run.PendingCount(), 1u);
  EXPECT_FALSE(SetInNewRun(file_));  // the real state is untouched
}

// The lock that orders commits, held by someone else (a hung run): the
// commit gives up, at once when the run is stopped, and keeps its marks.
TEST_F(ArchiveStateTest, ACommitGivesUpALockHeldElsewhere) {
  TArchiveState first(state_);
  first.Load();
  first.MarkBackedUp(file_);
  ASSERT_EQ(first.Commit(), 0u);
  TFsFd holder;
  // Opened without O_CREAT, so it relies on the lock file the commit above leaves behind. flock
  // belongs to the open file, not to the process, so a holder in this same process still blocks
  // another descriptor.
  ASSERT_EQ(FsOpen(state_ + ".lock", O_RDWR, 0, holder), 0u);
  ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);

  TArchiveState run(state_);
  run.Load();
  WriteFileBytes(file_, "second");
  run.MarkBackedUp(file_);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Commit([] { return true; }), ERROR_LOCK_VIOLATION);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  EXPECT_EQ(run.PendingCount(), 1u);
  EXPECT_TRUE(SetInNewRun(file_));

  holder.Close();
  // Still told to stop, yet it succeeds: the callback only cuts short the wait for the lock, and
  // the kept mark is written now.
  EXPECT_EQ(run.Commit([] { return true; }), 0u);
  EXPECT_FALSE(SetInNewRun(file_));
}

TEST(ArchiveStateFiles, OneFilePerTaskBelowXdgStateHome) {
  TempDir dir;
  // A copy, because setenv may overwrite what getenv points to; the optional keeps an unset
  // variable apart from an empty one.
  std::optional<std::string> old;
  if (const char* v = std::getenv("XDG_STATE_HOME")) old = v;
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  const std::string a = TArchiveState::StateFileForTask("/home/u/tasks/daily.buj");
  const std::string b = TArchiveState::StateFileForTask("/home/u/other/daily.buj");
  EXPECT_EQ(TArchiveState::StateDir(), dir / "Zembra6");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(dir / "Zembra6/archive/daily-", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a, TArchiveState::StateFileForTask("/home/u/tasks/daily.buj"));
  EXPECT_EQ(TArchiveState::StateFileForTask("/t/a b;c.buj").find(' '), std::string::npos);
  // Every spelling of one task file is that file's state.
  fs::create_directories(dir / "tasks");
  WriteFileBytes(dir / "tasks/k.buj", "[Global]\n");
  fs::create_symlink("k.buj", dir / "tasks/lnk.buj");
  fs::create_directory_symlink("tasks", dir / "linked");
  const std::string k = TArchiveState::StateFileForTask(dir / "tasks/k.buj");
  for (const std::string& Spelling :
       {dir.path() + "/tasks//k.buj", dir.path() + "/tasks/./k.buj", std::string(dir / "tasks/lnk.buj"),
        std::string(dir / "linked/k.buj")})
    EXPECT_EQ(TArchiveState::StateFileForTask(Spelling), k) << Spelling;
  // The checks above use EXPECT, which goes on after a failure, so the environment is put back for
  // later tests.
  if (old)
    setenv("XDG_STATE_HOME", old->c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
