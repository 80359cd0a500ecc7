// Synchronising a restore target: what the backup does not hold goes, in
// none of its stored forms; links are left alone.
#include <gtest/gtest.h>

#include "RestoreFixture.h"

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
    fs::create_directories(Dir / "elsewhere");
    fs::create_symlink(Dir / "elsewhere", Out + "/link");
    const std::string Task = WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask& T) {
      T.SyncMode = true;
      T.Overwrite = kOverwriteOlder;
      T.EmptyDirs = false;
      T.DefPwd = kPassword;
    });
    ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "sub/b.txt"})) << RestoreLogText();
    EXPECT_FALSE(fs::exists(Out + "/old"));
    EXPECT_TRUE(fs::is_symlink(Out + "/link"));
    EXPECT_NE(RestoreLogText().find("File was deleted: \"" + Out + "/extra.txt\""),
              std::string::npos)
        << RestoreLogText();
  }
}

}  // namespace
}  // namespace zvrestore
