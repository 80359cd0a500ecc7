// "zembra -clean" runs cleanup task files without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "CleanupFixture.h"

namespace zvcleanup {
namespace {

class CleanupCommandTest : public CleanupTest {
 protected:
  zvtest::CommandResult Zembra(const std::string& Args, const std::string& User = "") {
    const std::string As = User.empty() ? std::string() : "runuser -u " + User + " -- ";
    return zvtest::Run(As + Command(Args) + " 2>&1");
  }
  // The program's command line without a display, in a home of its own.
  std::string Command(const std::string& Args) {
    const std::string Home = Tmp / "home";
    fs::create_directories(Home);
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID"
           " ZEMBRA_POWER_DRY_RUN=1 HOME=" + zvtest::ShellQuote(Home) +
           " XDG_CONFIG_HOME=" + zvtest::ShellQuote(Home + "/.config") +
           " XDG_STATE_HOME=" + zvtest::ShellQuote(Home + "/.state") +
           " XDG_DATA_HOME=" + zvtest::ShellQuote(Home + "/.local/share") +
           " " ZV_BIN_DIR "/zembra -ini:" + zvtest::ShellQuote(Home + "/zv.ini") + " " + Args;
  }
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }
};

TEST_F(CleanupCommandTest, CleanRunsTheTaskFileHeadless) {
  Put("old.txt", 100);
  Put("new.txt", 1);
  const std::string File = WriteTask([](TCleanupTask& T) {
    T.AgeMode = 1;
    T.TimeCount = 30;
  });
  const zvtest::CommandResult R = Zembra("-clean -force " + zvtest::ShellQuote(File));
  EXPECT_EQ(R.exitCode, 0) << R.out << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"new.txt"}));
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"old.txt\"")) << LogText();
}

// The record of mount points is the program's only at the location's top:
// an old d/$MountPoints.zvu below it is a user's file, cleaned up as any.
TEST_F(CleanupCommandTest, OnlyTheTopsMountPointsRecordIsKept) {
  Put("d/$MountPoints.zvu", 100);
  zvtest::WriteFileBytes(Loc + "/$MountPoints.zvu", "# Zembra mount points\n# end\n");
  Age(Loc + "/$MountPoints.zvu", 100);
  const std::string File = WriteTask([](TCleanupTask& T) {
    T.AgeMode = 1;
    T.TimeCount = 30;
  });
  const zvtest::CommandResult R = Zembra("-clean -force " + zvtest::ShellQuote(File));
  EXPECT_EQ(R.exitCode, 0) << R.out << LogText();
  EXPECT_FALSE(fs::exists(Loc + "/d/$MountPoints.zvu")) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/$MountPoints.zvu"));
}

TEST_F(CleanupCommandTest, WaitingForAConfirmationWithoutDisplayIsAnError) {
  Put("old.txt", 100);
  const zvtest::CommandResult R = Zembra("-clean -prompt:wait " + zvtest::ShellQuote(WriteTask()));
  EXPECT_EQ(R.exitCode, 4) << R.out;
  EXPECT_TRUE(fs::exists(Loc + "/old.txt"));
}

TEST_F(CleanupCommandTest, AMissingLocationIsExitThree) {
  const zvtest::CommandResult R = Zembra("-clean " + zvtest::ShellQuote(WriteTask()));
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_TRUE(Contains(LogText(), "Could not find directory")) << LogText();
}

TEST_F(CleanupCommandTest, AnUnreadableFolderIsReportedAndItsSiblingsCleaned) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "running as another user needs root";
  Put("locked/a.txt", 100);
  Put("open/b.txt", 100);
  const std::string File = WriteTask([](TCleanupTask& T) { T.EmptyDirs = true; });
  ASSERT_EQ(zvtest::Run("chmod 755 " + zvtest::ShellQuote(Tmp.path()) + " && chown -R nobody " +
                        zvtest::ShellQuote(Tmp.path()) + " && chmod 000 " +
                        zvtest::ShellQuote(Loc + "/locked"))
                .exitCode,
            0);
  const zvtest::CommandResult R = Zembra("-clean " + zvtest::ShellQuote(File), "nobody");
  EXPECT_EQ(R.exitCode, 4) << R.out << LogText();
  EXPECT_FALSE(fs::exists(Loc + "/open")) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/locked/a.txt"));
  EXPECT_TRUE(Contains(LogText(), "Error reading directory")) << LogText();
}

// The folder a medium is mounted on stays behind, empty, when the medium is
// not there; the system's fstab still names it. Compared with it, every
// file of the backup would look deleted at the source.
TEST_F(CleanupCommandTest, AnEmptyFolderOfAMediumThatIsNotMountedIsNotAvailable) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "a private fstab in a mount namespace needs root";
  if (zvtest::Run("unshare -m true").exitCode != 0) GTEST_SKIP() << "no mount namespaces here";
  Put("a.txt", 100);
  Put("docs/b.txt", 100);
  const std::string Medium = Tmp / "media/usb stick";
  fs::create_directories(Medium);
  const std::string Fstab = Tmp / "fstab";
  // fstab writes a blank in a folder name as "\040".
  std::string Field;
  for (const char C : Medium + "/") Field += C == ' ' ? std::string("\\040") : std::string(1, C);
  zvtest::WriteFileBytes(Fstab, "# <file system> <mount point> <type> <options>\n"
                                "UUID=0f3c-11aa /boot/efi vfat umask=0077 0 1\n"
                                "LABEL=usb\t" + Field + "\text4\tnoauto,user 0 0\n"
                                "/swapfile none swap sw 0 0\n");
  const std::string File = WriteTask([&](TCleanupTask& T) {
    T.Sync = kSyncDir;
    T.SyncDir = Medium;
  });
  const std::set<std::string> Before = Listing(Loc);
  const zvtest::CommandResult R = zvtest::Run(
      "unshare -m sh -c " +
      zvtest::ShellQuote("mount --bind " + zvtest::ShellQuote(Fstab) + " /etc/fstab && " +
                         Command("-clean " + zvtest::ShellQuote(File))) +
      " 2>&1");
  EXPECT_EQ(R.exitCode, 3) << R.out << LogText();
  EXPECT_EQ(Listing(Loc), Before) << LogText();
  EXPECT_TRUE(Contains(LogText(), "Source directory not available")) << LogText();
}

// A task file the program cannot use says so where a script sees it, names
// what to put right in the log, and deletes nothing.
TEST_F(CleanupCommandTest, ABrokenTaskFileIsExitSixWithItsReasonOnStderr) {
  Put("old.txt", 100);
  const struct {
    const char* What;
    std::function<std::string()> Make;
    const char* Reason;
  } Cases[] = {
      {"an empty file",
       [&] {
         zvtest::WriteFileBytes(TaskFile, "");
         return TaskFile;
       },
       "no section [Cleanup]"},
      {"a filter that cannot be compiled",
       [&] {
         const std::string File = WriteTask([](TCleanupTask& T) {
           T.FilterRegular = true;
           T.FilterMode = fmExclude;
           T.Filter = "old[";
         });
         return File;
       },
       "Section [Cleanup], key \"Filter\""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const zvtest::CommandResult R = Zembra("-clean " + zvtest::ShellQuote(Case.Make()));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_TRUE(Contains(R.out, Case.Reason)) << R.out;
    EXPECT_TRUE(Contains(R.out, "Invalid task configuration")) << R.out;
    EXPECT_TRUE(fs::exists(Loc + "/old.txt"));
  }
  // The program's log holds it as well when the task names no log of its own.
  const zvtest::CommandResult Logged =
      zvtest::Run("grep -rl --exclude=clean.cuj 'no section \\[Cleanup\\]' " +
                  zvtest::ShellQuote(Tmp / "home"));
  EXPECT_EQ(Logged.exitCode, 0) << Logged.out;
}

}  // namespace
}  // namespace zvcleanup
