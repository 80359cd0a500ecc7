// Synchronising a restore target: what the backup does not hold goes, in
// none of its stored forms; links, folders the backup does not hold and
// whole drives are left alone.
#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "core/IniFileUtils.h"
#include "support/ScopedTmpfs.h"

namespace zvrestore {
namespace {

class RestoreSyncTest : public TRestoreFixture {};

TEST_F(RestoreSyncTest, FilesTheBackupDoesNotHoldAreDeleted) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
  } const Cases[] = {
      {"plain copies", [](TBackupTaskData&) {}},
      {"encrypted gzip copies",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
      {"one-entry zip copies",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       }},
  };
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "beta\n", kBaseTime);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Out);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    PutFile(Out + "/a.txt", "alpha\n", kBaseTime);  // held, up to date
    PutFile(Out + "/extra.txt", "not in the backup", kBaseTime);
    PutFile(Out + "/old/deep/gone.txt", "folder not in the backup", kBaseTime);
    PutFile(Out + "/sub/stale.txt", "gone from the backup", kBaseTime);
    fs::create_directories(Dir / "elsewhere");
    fs::create_symlink(Dir / "elsewhere", Out + "/link");
    const std::string Task = WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask& T) {
      T.SyncMode = true;
      T.Overwrite = kOverwriteOlder;
      T.EmptyDirs = false;
      T.DefPwd = kPassword;
    });
    ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    // A folder the backup does not hold may lie outside what was backed up:
    // nothing in it goes.
    EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "sub/b.txt", "old/deep/gone.txt"}))
        << RestoreLogText();
    EXPECT_TRUE(fs::is_symlink(Out + "/link"));
    EXPECT_NE(RestoreLogText().find("File was deleted: \"" + Out + "/extra.txt\""),
              std::string::npos)
        << RestoreLogText();
  }
}

// Where the backup was, another account put its link to a folder of its
// own: what that folder lacks is no reason to delete anything of the target.
// This account's own link leads to its backup as ever.
TEST_F(RestoreSyncTest, ABackupReachedByAnotherAccountsLinkDeletesNothing) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to give a link away";
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  const std::string Backup = MirrorOfSrc();
  // The link stands for the drive folder, on the way to the backup.
  const std::string Below = Backup.substr(Dest.size() + 1);
  const std::string Drive = Dest + "/" + Below.substr(0, Below.find('/'));
  const std::string Moved = Dir / "moved";
  const std::string Decoy = Dir / "decoy";
  fs::rename(Drive, Moved);
  PutFile(Decoy + Backup.substr(Drive.size()) + "/theirs.txt", "theirs\n", kBaseTime);
  fs::create_directory_symlink(Decoy, Drive);
  ASSERT_EQ(lchown(Drive.c_str(), 65534, 65534), 0);
  PutFile(Out + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Out + "/extra.txt", "the user's own", kBaseTime);
  const std::string Task = WriteRestoreTask(Backup, Out, [](TRestoreTask& T) {
    T.SyncMode = true;
    T.Overwrite = kOverwriteOlder;
  });
  EXPECT_NE(RunRestore(Task), kExitOK) << RestoreLogText();
  EXPECT_TRUE(fs::exists(Out + "/a.txt")) << RestoreLogText();
  EXPECT_TRUE(fs::exists(Out + "/extra.txt")) << RestoreLogText();
  EXPECT_NE(RestoreLogText().find("belongs to the account \"nobody\""), std::string::npos)
      << RestoreLogText();

  fs::remove(Drive);
  fs::create_directory_symlink(Moved, Drive);
  fs::remove(RestoreLog);
  EXPECT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  EXPECT_TRUE(fs::exists(Out + "/a.txt")) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out + "/extra.txt")) << RestoreLogText();
}

// An empty backup location is most likely a medium that is not mounted: a
// restore from it that would delete (synchronising, clearing the target
// first, or both) deletes nothing, says why and fails.
TEST_F(RestoreSyncTest, AnEmptyBackupLocationDeletesNothing) {
  const std::string Empty = Dir / "unmounted";
  fs::create_directories(Empty);
  struct TCase {
    const char* Name;
    bool Sync, Clear;
  } const Cases[] = {
      {"synchronising only", true, false},
      {"synchronising, clearing the target", true, true},
      {"clearing the target only", false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    fs::remove(RestoreLog);
    PutFile(Out + "/top.txt", "the user's own", kBaseTime);
    PutFile(Out + "/sub/deep.txt", "the user's own", kBaseTime);
    const std::string Task = WriteRestoreTask(Empty, Out, [&Case](TRestoreTask& T) {
      T.SyncMode = Case.Sync;
      T.EmptyDirs = false;
    });
    {
      // Only a task written by hand clears its target.
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(Task);
      Ini->WriteBool("Restore", "ClearDest", Case.Clear);
      ASSERT_TRUE(Ini->UpdateFile());
    }
    EXPECT_EQ(RunRestore(Task), kExitSourceUnavailable) << RestoreLogText();
    EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"top.txt", "sub/deep.txt"}));
    EXPECT_NE(RestoreLogText().find("The backup directory \"" + Empty +
                                    "\" is empty: nothing was deleted in \"" + Out + "\""),
              std::string::npos)
        << RestoreLogText();
    EXPECT_EQ(RestoreLogText().find("file deleted"), std::string::npos) << RestoreLogText();
    EXPECT_EQ(RestoreLogText().find("Contents of directory was deleted"), std::string::npos)
        << RestoreLogText();
  }
}

TEST_F(RestoreSyncTest, AWholeDriveIsNeverSynchronized) {
  // The drive is a small file system of the test's own: were the rule
  // broken, nothing but its files could go.
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string Drive = Dir / "drive";
  zvtest::ScopedTmpfs Mounted(Drive, "1m");
  if (!Mounted.Mounted()) GTEST_SKIP() << "no tmpfs here";
  const std::string Docs = Drive + "/docs";
  PutFile(Docs + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Docs}, Dest)), kExitOK) << LogText();
  PutFile(Drive + "/extra.txt", "not in the backup", kBaseTime);
  PutFile(Docs + "/stale.txt", "not in the backup", kBaseTime);
  // From above the drive folders the target is the drive itself.
  const std::string Task = WriteRestoreTask(Dest, "", [](TRestoreTask& T) {
    T.Origin = true;
    T.SyncMode = true;
    T.Overwrite = kOverwriteNone;
  });
  EXPECT_EQ(RunRestore(Task), kExitErrors) << RestoreLogText();
  EXPECT_TRUE(fs::exists(Drive + "/extra.txt"));
  EXPECT_TRUE(fs::exists(Docs + "/stale.txt"));
  EXPECT_NE(RestoreLogText().find("is not synchronized as a whole"), std::string::npos)
      << RestoreLogText();
}

}  // namespace
}  // namespace zvrestore
