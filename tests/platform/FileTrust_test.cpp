#include "platform/FileTrust.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/LongPaths.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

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

// Whoever may replace an entry on the way may replace the file: every
// folder a name is looked up in counts (unless sticky), and so does every
// link of a chain, not only the first. Access list entries count as the
// mode does.
TEST(CheckFileTrust, JudgesTheFoldersAboveEveryLinkAndTheAccessList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const passwd* Nobody = getpwnam("nobody");
  if (Nobody == nullptr) GTEST_SKIP() << "no user nobody";
  zvtest::TempDir Dir;
  chmod(Dir.path().c_str(), 0755);
  const auto Folder = [&](const std::string& Name, mode_t Mode, uid_t Owner) {
    fs::create_directories(Dir / Name);
    EXPECT_EQ(chmod((Dir / Name).c_str(), Mode), 0);
    EXPECT_EQ(chown((Dir / Name).c_str(), Owner, static_cast<gid_t>(-1)), 0);
    zvtest::WriteFileBytes(Dir / (Name + "/task"), "");
  };
  Folder("open", 0777, 0);
  Folder("sticky", 01777, 0);
  Folder("theirs", 0755, Nobody->pw_uid);
  Folder("own", 0755, 0);
  // own-first -> their-middle -> the own file: the second link is theirs.
  ASSERT_EQ(symlink("their-middle", (Dir / "own-first").c_str()), 0);
  ASSERT_EQ(symlink("own/task", (Dir / "their-middle").c_str()), 0);
  ASSERT_EQ(lchown((Dir / "their-middle").c_str(), Nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(symlink("own", (Dir / "own-dir-link").c_str()), 0);
  const bool Acl = zvtest::HaveTool("setfacl");
  zvtest::WriteFileBytes(Dir / "own/acl-user", "");
  zvtest::WriteFileBytes(Dir / "own/acl-group", "");
  zvtest::WriteFileBytes(Dir / "own/acl-masked", "");
  if (Acl) {
    const std::string Own = Dir / "own";
    ASSERT_EQ(zvtest::Run("setfacl -m u:nobody:rw " + Own + "/acl-user").exitCode, 0);
    // nobody's own group has nobody in it: another account.
    ASSERT_EQ(zvtest::Run("setfacl -m g:" + std::to_string(Nobody->pw_gid) + ":rw " + Own +
                          "/acl-group").exitCode,
              0);
    ASSERT_EQ(zvtest::Run("setfacl -m u:nobody:rw,m::r " + Own + "/acl-masked").exitCode, 0);
  }
  const struct {
    std::string Name;
    TTrustFault Fault;
    // The entry at fault, or the file's path with links resolved.
    TTrustEntry Entry;
    std::string Real;
    bool NeedsAcl = false;
  } Cases[] = {
      {"open/task", TTrustFault::AllMayWrite, TTrustEntry::Folder, ""},
      {"sticky/task", TTrustFault::None, TTrustEntry::File, "sticky/task"},
      {"theirs/task", TTrustFault::OtherOwner, TTrustEntry::Folder, ""},
      {"own/../own/./task", TTrustFault::None, TTrustEntry::File, "own/task"},
      {"own-dir-link/task", TTrustFault::None, TTrustEntry::File, "own/task"},
      {"own-first", TTrustFault::OtherOwner, TTrustEntry::Link, ""},
      {"own/acl-user", TTrustFault::AccountMayWrite, TTrustEntry::File, "", true},
      {"own/acl-group", TTrustFault::GroupMayWrite, TTrustEntry::File, "", true},
      // The mask takes the write away from the named entry.
      {"own/acl-masked", TTrustFault::None, TTrustEntry::File, "own/acl-masked", true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.NeedsAcl && !Acl) continue;
    TFileTrust Trust;
    TTrustedFile File;
    ASSERT_EQ(OpenTrustedFile(Dir / C.Name, File, Trust), 0u);
    EXPECT_EQ(Trust.Fault, C.Fault);
    if (C.Fault != TTrustFault::None) {
      EXPECT_EQ(Trust.Entry, C.Entry);
      EXPECT_FALSE(File.Fd.IsOpen());
    } else {
      EXPECT_TRUE(File.Fd.IsOpen());
      EXPECT_EQ(File.RealPath, Dir / C.Real);
    }
  }
  if (Acl) {
    TFileTrust Trust;
    ASSERT_EQ(CheckFileTrust(Dir / "own/acl-user", Trust), 0u);
    EXPECT_EQ(Trust.Writer, Nobody->pw_uid);
  }
}

// What the run writes back goes into the file it read: a file moved to
// the name since is neither read nor replaced.
TEST(OpenTrustedFile, WritesBackOnlyIntoTheFileItRead) {
  zvtest::TempDir Dir;
  const std::string Name = Dir / "task";
  zvtest::WriteFileBytes(Name, "first");
  ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
  TTrustedFile File;
  TFileTrust Trust;
  ASSERT_EQ(OpenTrustedFile(Name, File, Trust), 0u);
  ASSERT_EQ(Trust.Fault, TTrustFault::None);
  std::string Bytes;
  ASSERT_EQ(ReadTrustedFile(File, Bytes), 0u);
  EXPECT_EQ(Bytes, "first");
  // What a killed write-back left (proven) goes; a user's file of that form stays.
  const std::string Killed = TempFileName(".task", TempUniqueValue());
  zvtest::WriteFileBytes(Dir / Killed, "half");
  zvtest::WriteFileBytes(Dir / ".task.0123456789ab.tmp", "mine");
  ASSERT_EQ(WriteBackTrustedFile(File, "second"), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Name), "second");
  EXPECT_FALSE(fs::exists(Dir / Killed));
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / ".task.0123456789ab.tmp"), "mine");
  fs::remove(Dir / ".task.0123456789ab.tmp");
  struct stat St {};
  ASSERT_EQ(stat(Name.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);

  TTrustedFile Again;
  ASSERT_EQ(OpenTrustedFile(Name, Again, Trust), 0u);
  zvtest::WriteFileBytes(Dir / "planted", "planted");
  ASSERT_EQ(rename((Dir / "planted").c_str(), Name.c_str()), 0);
  ASSERT_EQ(ReadTrustedFile(Again, Bytes), 0u);
  EXPECT_EQ(Bytes, "second");
  EXPECT_EQ(WriteBackTrustedFile(Again, "third"), ERROR_FILE_INVALID);
  EXPECT_EQ(zvtest::ReadFileBytes(Name), "planted");
  // Nothing of the refused write is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.path()), fs::directory_iterator()), 1);
}

// A file that is not there is made where the walk found its name free, its
// owner's alone, and only while the name is still free; the file written is
// handed back, so that the next write goes into it and into nothing else.
TEST(OpenTrustedFile, MakesAMissingFileOnlyWhereTheNameIsStillFree) {
  zvtest::TempDir Dir;
  const std::string Name = Dir / "settings.ini";
  TTrustedFile Missing;
  TFileTrust Trust;
  ASSERT_EQ(OpenTrustedFile(Name, Missing, Trust), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Missing.Fd.IsOpen());
  ASSERT_TRUE(Missing.Folder.IsOpen());
  TTrustedFile Written;
  ASSERT_EQ(WriteBackTrustedFile(Missing, "made", &Written), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Name), "made");
  struct stat St {};
  ASSERT_EQ(stat(Name.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0600u);
  ASSERT_TRUE(Written.Fd.IsOpen());
  EXPECT_EQ(Written.Stat.Ino, St.st_ino);
  // The file handed back holds no lock of the writer's (a sweep of
  // leftovers would take it for a living writer's).
  {
    const TFsFd Probe(open(Name.c_str(), O_RDWR | O_CLOEXEC));
    struct flock Lock {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(Probe.Get(), F_OFD_GETLK, &Lock), 0);
    EXPECT_EQ(Lock.l_type, F_UNLCK);
  }
  std::string Bytes;
  ASSERT_EQ(ReadTrustedFile(Written, Bytes), 0u);
  EXPECT_EQ(Bytes, "made");
  ASSERT_EQ(WriteBackTrustedFile(Written, "changed"), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Name), "changed");

  // Taken since it was found free: what took it stays.
  const std::string Other = Dir / "other.ini";
  ASSERT_EQ(OpenTrustedFile(Other, Missing, Trust), ERROR_FILE_NOT_FOUND);
  zvtest::WriteFileBytes(Other, "planted");
  EXPECT_EQ(WriteBackTrustedFile(Missing, "mine"), ERROR_FILE_INVALID);
  EXPECT_EQ(zvtest::ReadFileBytes(Other), "planted");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.path()), fs::directory_iterator()), 2);
  // A folder that is not there gives nothing to write into.
  EXPECT_NE(OpenTrustedFile(Dir / "none/x.ini", Missing, Trust), 0u);
  EXPECT_FALSE(Missing.Folder.IsOpen());
  EXPECT_EQ(WriteBackTrustedFile(Missing, "x"), ERROR_PATH_NOT_FOUND);
}

}  // namespace

// The way to a destination: another account's link or folder is refused;
// a folder another account may change on the way is no refusal, but tells
// the caller that the path can be turned elsewhere while it works.
TEST(JudgeFolderWay, RefusesOthersLinksAndFoldersAndTellsWhereTheWayIsExposed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const passwd* Nobody = getpwnam("nobody");
  if (Nobody == nullptr) GTEST_SKIP() << "no user nobody";
  zvtest::TempDir Dir;
  chmod(Dir.path().c_str(), 0755);
  const auto Folder = [&](const std::string& Name, mode_t Mode, uid_t Owner) {
    fs::create_directories(Dir / Name);
    EXPECT_EQ(chmod((Dir / Name).c_str(), Mode), 0);
    EXPECT_EQ(chown((Dir / Name).c_str(), Owner, static_cast<gid_t>(-1)), 0);
  };
  Folder("own", 0755, 0);
  Folder("own/dest", 0700, 0);
  Folder("open", 0777, 0);
  Folder("open/dest", 0700, 0);
  Folder("sticky", 01777, 0);
  Folder("sticky/dest", 0700, 0);
  Folder("sticky/theirs", 0700, Nobody->pw_uid);
  Folder("their-folder", 0755, Nobody->pw_uid);
  Folder("their-folder/dest", 0700, 0);
  ASSERT_EQ(symlink("../own/dest", (Dir / "sticky/planted").c_str()), 0);
  ASSERT_EQ(lchown((Dir / "sticky/planted").c_str(), Nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  // The user's own link, kept in a folder every account may change.
  ASSERT_EQ(symlink("../own/dest", (Dir / "open/own-link").c_str()), 0);
  ASSERT_EQ(symlink(".", (Dir / "own/self").c_str()), 0);
  const struct {
    std::string Name;
    TTrustFault Fault;
    TTrustEntry Entry;
    bool Exists;
    bool Exposed;
    std::string Real;
  } Cases[] = {
      {"own/dest", TTrustFault::None, TTrustEntry::File, true, false, "own/dest"},
      {"own/self/./dest/", TTrustFault::None, TTrustEntry::File, true, false, "own/dest"},
      {"sticky/dest", TTrustFault::None, TTrustEntry::File, true, false, "sticky/dest"},
      {"open/dest", TTrustFault::None, TTrustEntry::File, true, true, "open/dest"},
      {"their-folder/dest", TTrustFault::None, TTrustEntry::File, true, true, "their-folder/dest"},
      // Followed from a folder others may change: that link can be turned.
      {"open/own-link", TTrustFault::None, TTrustEntry::File, true, true, "own/dest"},
      {"sticky/theirs", TTrustFault::OtherOwner, TTrustEntry::File, true, false, ""},
      {"sticky/planted", TTrustFault::OtherOwner, TTrustEntry::Link, false, false, ""},
      {"sticky/planted/below", TTrustFault::OtherOwner, TTrustEntry::Link, false, false, ""},
      // Not there yet: judged as far as it goes.
      {"own/new/deeper", TTrustFault::None, TTrustEntry::File, false, false, ""},
      {"open/new", TTrustFault::None, TTrustEntry::File, false, true, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFolderWay Way;
    TFileTrust Trust;
    ASSERT_EQ(JudgeFolderWay(Dir / C.Name, Way, Trust), 0u);
    EXPECT_EQ(Trust.Fault, C.Fault);
    if (C.Fault != TTrustFault::None) {
      EXPECT_EQ(Trust.Entry, C.Entry);
      EXPECT_EQ(Trust.Owner, Nobody->pw_uid);
      EXPECT_FALSE(Way.Folder.IsOpen());
      continue;
    }
    EXPECT_EQ(Way.Exists, C.Exists);
    EXPECT_EQ(Way.Exposed, C.Exposed);
    EXPECT_EQ(Way.Folder.IsOpen(), C.Exists);
    if (C.Exists) {
      EXPECT_EQ(Way.RealPath, Dir / C.Real);
    }
  }
  zvtest::WriteFileBytes(Dir / "own/file", "");
  TFolderWay Way;
  TFileTrust Trust;
  EXPECT_EQ(JudgeFolderWay(Dir / "own/file", Way, Trust), ERROR_DIRECTORY);
}

// A destination held for a run stands for its path when the run opens the
// files it keeps there: they are judged from the held folder, not through
// the folder above it that another account may change, and are the held
// folder's own after that account swapped the path. A way out of the held
// folder is judged by its path again.
TEST(OpenTrustedFile, BelowAHeldFolderJudgesFromThatFolder) {
  zvtest::TempDir Dir;
  chmod(Dir.path().c_str(), 0755);
  fs::create_directories(Dir / "open/dest");
  ASSERT_EQ(chmod((Dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((Dir / "open/dest").c_str(), 0700), 0);
  zvtest::WriteFileBytes(Dir / "open/dest/index.ini", "held");
  ASSERT_EQ(symlink("..", (Dir / "open/dest/up").c_str()), 0);
  const std::string Index = Dir / "open/dest/index.ini";
  TTrustedFile File;
  TFileTrust Trust;
  ASSERT_EQ(OpenTrustedFile(Index, File, Trust), 0u);
  EXPECT_EQ(Trust.Fault, TTrustFault::AllMayWrite);

  TFolderWay Way;
  ASSERT_EQ(JudgeFolderWay(Dir / "open/dest", Way, Trust), 0u);
  ASSERT_TRUE(Way.Exposed);
  TFsAnchor Held(Dir / "open/dest", std::move(Way.Folder));
  fs::rename(Dir / "open/dest", Dir / "open/dest.moved");
  fs::create_directories(Dir / "open/dest");
  zvtest::WriteFileBytes(Dir / "open/dest/index.ini", "swapped");
  ASSERT_EQ(OpenTrustedFile(Index, File, Trust), 0u);
  EXPECT_EQ(Trust.Fault, TTrustFault::None);
  std::string Bytes;
  ASSERT_EQ(ReadTrustedFile(File, Bytes), 0u);
  EXPECT_EQ(Bytes, "held");
  for (const std::string& Out : {Dir / "open/dest/up/dest.moved/index.ini", Dir / "open/dest/../dest/index.ini"}) {
    SCOPED_TRACE(Out);
    ASSERT_EQ(OpenTrustedFile(Out, File, Trust), 0u);
    EXPECT_EQ(Trust.Fault, TTrustFault::AllMayWrite);
  }
}
