#include "platform/FileTrust.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

// What stands at a known name decides whether it is opened: only a plain
// file is, and neither a fifo nor a link at the name holds the caller up or
// leads it elsewhere.
TEST(FsOpenPlainFile, OpensOnlyAPlainFileAndNeverWaits) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "plain", "text");
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((Dir / "plain").c_str(), (Dir / "link").c_str()), 0);
  const struct {
    const char* Name;
    int Flags;
    bool Opens;
  } Cases[] = {
      {"plain", O_RDONLY, true},
      {"fifo", O_RDONLY, false},
      {"fifo", O_WRONLY | O_APPEND, false},  // no reader: would wait for one
      {"link", O_RDONLY, false},
      {"new", O_WRONLY | O_CREAT, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(C.Flags));
    TFsFd Fd;
    const uint32_t Err = FsOpenPlainFile(Dir / C.Name, C.Flags, 0600, Fd);
    EXPECT_EQ(Err == 0, C.Opens) << Err;
    EXPECT_EQ(Fd.IsOpen(), C.Opens);
    // What it hands back reads and writes as any descriptor, waiting where
    // it has to.
    if (Fd.IsOpen()) {
      EXPECT_EQ(fcntl(Fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
  }
}

// A link another account owns could be turned to any file: it is judged as
// that account's own, whatever it leads to now.
TEST(CheckFileTrust, JudgesTheOwnerAndWhoMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const passwd* Nobody = getpwnam("nobody");
  if (Nobody == nullptr) GTEST_SKIP() << "no user nobody";
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "own", "");
  zvtest::WriteFileBytes(Dir / "theirs", "");
  ASSERT_EQ(chown((Dir / "theirs").c_str(), Nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  zvtest::WriteFileBytes(Dir / "open", "");
  ASSERT_EQ(chmod((Dir / "open").c_str(), 0666), 0);
  ASSERT_EQ(symlink((Dir / "own").c_str(), (Dir / "own-link").c_str()), 0);
  ASSERT_EQ(symlink((Dir / "own").c_str(), (Dir / "their-link").c_str()), 0);
  ASSERT_EQ(lchown((Dir / "their-link").c_str(), Nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(symlink((Dir / "theirs").c_str(), (Dir / "link-to-theirs").c_str()), 0);
  const struct {
    const char* Name;
    TTrustFault Fault;
  } Cases[] = {
      {"own", TTrustFault::None},
      {"theirs", TTrustFault::OtherOwner},
      {"open", TTrustFault::AllMayWrite},
      {"own-link", TTrustFault::None},
      {"their-link", TTrustFault::OtherOwner},
      {"link-to-theirs", TTrustFault::OtherOwner},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFileTrust Trust;
    ASSERT_EQ(CheckFileTrust(Dir / C.Name, Trust), 0u);
    EXPECT_EQ(Trust.Fault, C.Fault);
  }
  TFileTrust Untouched;
  EXPECT_NE(CheckFileTrust(Dir / "missing", Untouched), 0u);
  EXPECT_EQ(Untouched.Fault, TTrustFault::None);
}

}  // namespace
