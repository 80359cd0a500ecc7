// The destination guard of a backup run: which failed writes end the run,
// and when a destination folder held open is still the one its path leads
// to.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/ErrorTexts.h"
#include "platform/Dirs.h"
#include "platform/SysErrors.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/dest/DestGuard.h"

namespace {

namespace fs = std::filesystem;
using zvrun::TTestHost;
using zvtest::TempDir;

// The run's side, as far as the guard reaches it.
class TFakeOwner : public IDestGuardHost {
public:
  std::string DeletedText(const std::string& Name) const override { return "deleted " + Name; }
};

// A guard with a host, a log, a report and a run's task and destination of
// its own.
struct TGuardBench {
  explicit TGuardBench(bool DoBackup = true) {
    Options.DoBackup = DoBackup;
    auto AOwner = std::make_unique<TFakeOwner>();
    Owner = AOwner.get();
    Guard = std::make_unique<TDestGuard>(std::move(AOwner), Context);
  }

  TTestHost Host;
  TTaskLog Log;
  TRunResult Result;
  TRunReport Report{Host, Log, Result};
  TBackupTaskData Task;
  TRunOptions Options;
  TPreparedRun Prepared;
  TRunCounters Counters;
  TRunContext Context{Host, Log, Report, Task, Options, Prepared, Counters};
  TFakeOwner* Owner = nullptr;
  std::unique_ptr<TDestGuard> Guard;
};

TEST(DestGuard, OnlyADestinationThatTakesNoWritesAsAWholeEndsTheRun) {
  constexpr uint32_t kAccessDenied = 5;
  struct TCase {
    const char* Name;
    uint32_t Failure;  // the system error of the failed write
    int Block;         // the errno the destination is blocked with; 0 none
    bool DoBackup = true;
    bool Ftp = false;
    TBuStatus Status = bsOK;
    bool NoBase = false;    // the run has no base folder
    bool BaseGone = false;  // the base folder was removed
  } const Cases[] = {
      {"a writable destination", 0, 0},
      {"one file refused", kAccessDenied, 0},
      {"a medium that turned read-only", SysErrorFromErrno(EROFS), EROFS},
      {"a failing medium", ERROR_IO_DEVICE, EIO},
      {"the destination gone", 0, ENOENT, true, false, bsOK, false, true},
      {"a simulation", SysErrorFromErrno(EROFS), 0, false},
      {"an FTP destination", SysErrorFromErrno(EROFS), 0, true, true},
      {"a run ended already", SysErrorFromErrno(EROFS), 0, true, false, bsCanceled},
      {"a run without a base folder", SysErrorFromErrno(EROFS), 0, true, false, bsOK, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Dir;
    const std::string Base = Dir / "dest";
    fs::create_directories(Base + "/sub");
    TGuardBench Bench(Case.DoBackup);
    Bench.Task.BuFtp = Case.Ftp;
    zvrun::PutStatus(Bench.Report.Outcome(), Case.Status);
    Bench.Prepared.BaseDir = Case.NoBase ? std::string() : Base + "/";
    if (Case.BaseGone) fs::remove_all(Base);

    const bool Stopped = Bench.Guard->StopsForUnwritableDestination(Base + "/sub/", Case.Failure);
    EXPECT_EQ(Stopped, Case.Block != 0);
    EXPECT_EQ(Bench.Report.IsStopped(), Case.Block != 0);
    const TRunOutcome& Outcome = Bench.Report.Outcome();
    EXPECT_EQ(Outcome.MediumFailed(), Case.Block != 0);
    if (Case.Block == 0) {
      EXPECT_EQ(Outcome.Status(), Case.Status);
      continue;
    }
    EXPECT_EQ(Outcome.Status(), bsFull);
    const std::string Reason = "The destination \"" + Base + "\" cannot be written: " +
                               SystemErrorText(SysErrorFromErrno(Case.Block));
    EXPECT_EQ(Outcome.StopText(), Reason);
    // Once stopped, the next failure finds the run ended and tells nothing new.
    EXPECT_FALSE(Bench.Guard->StopsForUnwritableDestination(Base + "/sub/", Case.Failure));
    EXPECT_EQ(Outcome.StopText(), Reason);
    EXPECT_EQ(Outcome.Status(), bsFull);
  }
}

TEST(DestGuard, AFolderHeldOpenIsUnchangedOnlyWhileItsPathStillLeadsToItWithoutALink) {
  struct TCase {
    const char* Name;
    bool BaseThroughLink;  // the run's base folder is a link to the medium
    // What happens to the folders ("base", "base/a", "base/a/b") after
    // "base/a/b" was opened.
    std::function<void(const std::string& Base, const std::string& Elsewhere)> Change;
    bool Unchanged;
  } const Cases[] = {
      {"left alone", false, [](const std::string&, const std::string&) {}, true},
      {"reached through the user's link to the medium", true,
       [](const std::string&, const std::string&) {}, true},
      {"made anew", false,
       [](const std::string& Base, const std::string&) {
         fs::remove(Base + "/a/b");
         fs::create_directory(Base + "/a/b");
       },
       false},
      {"gone", false, [](const std::string& Base, const std::string&) { fs::remove(Base + "/a/b"); },
       false},
      {"swapped for a link elsewhere", false,
       [](const std::string& Base, const std::string& Elsewhere) {
         fs::remove(Base + "/a/b");
         fs::create_directory_symlink(Elsewhere, Base + "/a/b");
       },
       false},
      // The folder itself is untouched, but its path now leads through a
      // link below the base, which the run never follows.
      {"its parent moved and a link put in its place", false,
       [](const std::string& Base, const std::string&) {
         fs::rename(Base + "/a", Base + "/moved");
         fs::create_directory_symlink(Base + "/moved", Base + "/a");
       },
       false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Dir;
    const std::string Medium = Dir / "medium";
    const std::string Elsewhere = Dir / "elsewhere";
    fs::create_directories(Medium + "/a/b");
    fs::create_directories(Elsewhere);
    std::string Base = Medium;
    if (Case.BaseThroughLink) {
      Base = Dir / "link";
      fs::create_directory_symlink(Medium, Base);
    }
    TGuardBench Bench;
    Bench.Prepared.BaseDir = Base + "/";

    std::shared_ptr<const TDirHandle> Held;
    ASSERT_EQ(Bench.Guard->OpenDestFolder(Base + "/a/b/", Held), 0u);
    ASSERT_TRUE(Held);
    Case.Change(Medium, Elsewhere);
    EXPECT_EQ(Bench.Guard->DestFolderUnchanged(Base + "/a/b/", *Held), Case.Unchanged);
  }
}

}  // namespace
