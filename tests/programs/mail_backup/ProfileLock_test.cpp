/*
 * Checks how a profile in use is recognised and that the program then leaves it alone. TLockHolder
 * takes the lock in a child process, because fcntl locks never conflict within one process. The
 * last test runs TMailBackup against a profile held that way, with and without a user to ask.
 */
#include "programs/mail_backup/ProfileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MailTestSupport.h"
#include "programs/mail_backup/MailBackup.h"

using namespace mailtest;

namespace {

// Another process holds .parentlock with fcntl, as a running Thunderbird
// does, until the object ends.
class TLockHolder {
public:
  explicit TLockHolder(const std::string& File) {
    int Ready[2], Release[2];
    // On failure locked_ stays false, which the tests check through Locked().
    if (pipe(Ready) != 0 || pipe(Release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(Ready[0]);
      // The child must drop its own copy of the writing end, or its read below would never see the
      // end of the pipe and the destructor would wait forever.
      close(Release[1]);
      const int Fd = open(File.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock L {};
      L.l_type = F_WRLCK;
      // Start and length are zero from the initialiser, which makes the lock cover the whole file.
      L.l_whence = SEEK_SET;
      const char Ok = (Fd >= 0 && fcntl(Fd, F_SETLK, &L) == 0) ? '1' : '0';
      (void)!write(Ready[1], &Ok, 1);
      char C;
      (void)!read(Release[0], &C, 1);
      _exit(0);
    }
    // With this end closed, a child that dies early ends the read below, and Ok stays '0'.
    close(Ready[1]);
    close(Release[0]);
    release_ = Release[1];
    char Ok = '0';
    (void)!read(Ready[0], &Ok, 1);
    close(Ready[0]);
    locked_ = Ok == '1';
  }
  ~TLockHolder() {
    // Closing the pipe wakes the child, so it must come before the wait. After the wait the child
    // has ended and its lock is gone.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace

TEST(ProfileLock, LockLinkTargets) {
  struct Case {
    const char* target;
    int pid;
  };
  // A number counts only after ":+", with digits alone and within int; 99999999999 is too large
  // and gives 0.
  const Case cases[] = {
      {"127.0.1.1:+4242", 4242}, {"192.168.0.2:+1", 1}, {"127.0.0.1:4242", 0},
      {"127.0.0.1:+", 0},        {"127.0.0.1:+12a", 0}, {"x:+99999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LockLinkPid(c.target), c.pid) << c.target;
}

TEST(ProfileLock, TellsAHeldProfileFromALeftOverMark) {
  zvtest::TempDir Dir;
  const std::string P = Dir / "profile";
  fs::create_directories(P);
  zvtest::WriteFileBytes(P + "/.parentlock", "");
  EXPECT_EQ(ProfileInUse(P), TProfileUse::puFree);
  {
    TLockHolder Holder(P + "/.parentlock");
    ASSERT_TRUE(Holder.Locked());
    EXPECT_EQ(ProfileInUse(P), TProfileUse::puLocked);
  }
  EXPECT_EQ(ProfileInUse(P), TProfileUse::puFree);

  // A link naming a living process marks the profile in use; one left by
  // a process that ended (a crash) does not.
  fs::create_symlink("127.0.0.1:+" + std::to_string(getpid()), P + "/lock");
  EXPECT_EQ(ProfileInUse(P), TProfileUse::puLinkAlive);
  fs::remove(P + "/lock");
  const pid_t Gone = fork();
  if (Gone == 0) _exit(0);
  // Until it is waited for, an ended child keeps its entry in the process table.
  waitpid(Gone, nullptr, 0);
  fs::create_symlink("127.0.0.1:+" + std::to_string(Gone), P + "/lock");
  EXPECT_EQ(ProfileInUse(P), TProfileUse::puFree);
}

TEST(ProfileLock, AHeldProfileIsNeitherBackedUpNorRestored) {
  TFixture F;
  TProgramEnv Env(F.Home);
  TScriptHost Host;
  TMailBackup App(Host);
  TMailBackupCommandLine Cmd;
  App.Init(Cmd, F.Places());
  ASSERT_TRUE(App.CheckPrerequisites());
  App.SetDestDir(F.Dest);
  ASSERT_EQ(App.MailProfile, "default-release");
  // Taken after the setup, so that RunBackup itself has to notice the lock.
  TLockHolder Holder(F.DefaultDir + "/.parentlock");
  ASSERT_TRUE(Holder.Locked());

  // The user clicks "Continue" without closing Thunderbird.
  Host.ContinueAfterClose = true;
  EXPECT_NE(App.RunBackup(false), 0u);
  EXPECT_TRUE(Host.Runs.empty());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0], "Thunderbird is still running - backup aborted!");

  // The unattended backup asks nothing and says why it did not run.
  TMailBackupCommandLine Force;
  Force.Force = true;
  Force.BackupDir = F.Dest;
  TScriptHost Quiet;
  TMailBackup Unattended(Quiet);
  Unattended.Init(Force, F.Places());
  uint32_t Result = 0;
  ASSERT_TRUE(Unattended.CheckForce(Result));
  EXPECT_NE(Result, 0u);
  EXPECT_TRUE(Quiet.Runs.empty());
  EXPECT_TRUE(Quiet.Questions.empty());
  EXPECT_EQ(Joined(Quiet.Errors), "Thunderbird is still running - backup aborted!\n");
  EXPECT_FALSE(fs::exists(App.BuTaskName));

  // Nor is it restored: nothing is started and the profile stays.
  Host.Errors.clear();
  Host.YesNo = {true};
  const TTree Before = ReadTree(F.DefaultDir);
  fs::create_directories(F.Dest + "/manual");
  // The tag "old" differs from the profile's "default", so a restore that ran would show in the
  // comparison at the end.
  WriteTree(F.Dest + "/manual", ProfileFiles("old"));
  Host.Folders = {F.Dest + "/manual"};
  Host.Choices = {{1, true}};
  EXPECT_FALSE(App.StartRestore());
  EXPECT_TRUE(Host.Runs.empty());
  EXPECT_EQ(Host.Errors.back(), "Thunderbird is still running - restore aborted!");
  EXPECT_EQ(ReadTree(F.DefaultDir), Before);
}
