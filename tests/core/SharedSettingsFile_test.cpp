#include "core/SharedSettingsFile.h"

#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/SecondAccount.h"
#include "support/TestSupport.h"

namespace {

// A settings file is written back into the file that was read, or not at
// all. A file of a second account at the name, there before the save or
// moved there while the save changes its copy (as that account would move
// it), is neither read into the new file nor replaced by one of this
// account's.
TEST(SharedSettingsFile, WritesBackIntoTheFileReadOrNowhere) {
  zvtest::TSecondAccount Other("zvss");
  if (!Other.Why.empty()) GTEST_SKIP() << Other.Why;
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "settings.ini";
  const std::string Planted = Dir / "planted.ini";
  const std::string Theirs = "[Config]\nJobDir=/theirs\n";
  struct TCase {
    const char* Name;
    bool Before;  // moved in before the save, else while it changes its copy
    const char* Said;
  } const Cases[] = {
      {"there before the save", true, "belongs to the account"},
      {"moved there during the save", false, "another file has taken its name"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Ini);
    zvtest::WriteFileBytes(Ini, "[Config]\nJobDir=/mine\n");
    zvtest::WriteFileBytes(Planted, Theirs);
    ASSERT_EQ(chown(Planted.c_str(), Other.Uid, Other.Gid), 0);
    if (C.Before) {
      ASSERT_EQ(rename(Planted.c_str(), Ini.c_str()), 0);
    }
    TIniWriteError Error;
    EXPECT_FALSE(UpdateSettingsFile(
        Ini,
        [&](TUnicodeIniFile& Settings) {
          if (!C.Before) {
            EXPECT_EQ(rename(Planted.c_str(), Ini.c_str()), 0);
          }
          Settings.WriteString("Config", "Top", "7");
        },
        Error));
    EXPECT_NE(Error.Message.find(C.Said), std::string::npos) << Error.Message;
    struct stat St {};
    ASSERT_EQ(stat(Ini.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, Other.Uid);
    EXPECT_EQ(zvtest::ReadFileBytes(Ini), Theirs);
  }
}

// The account's own file in its private group, writable by that group as a
// umask of 002 leaves it, is saved as before.
TEST(SharedSettingsFile, AnAccountsOwnFileInItsPrivateGroupIsSaved) {
  zvtest::TSecondAccount Own("zvsp");
  if (!Own.Why.empty()) GTEST_SKIP() << Own.Why;
  zvtest::TempDir Dir;
  ASSERT_EQ(chmod(Dir.path().c_str(), 0755), 0);
  const std::string Folder = Dir / "own";
  ASSERT_EQ(mkdir(Folder.c_str(), 0775), 0);
  const std::string Ini = Folder + "/settings.ini";
  zvtest::WriteFileBytes(Ini, "[Config]\nJobDir=/mine\n");
  for (const std::string& Path : {Folder, Ini}) ASSERT_EQ(chown(Path.c_str(), Own.Uid, Own.Gid), 0);
  ASSERT_EQ(chmod(Ini.c_str(), 0664), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(Own.Gid) != 0 || setuid(Own.Uid) != 0) _exit(2);
    TIniWriteError Error;
    const bool Saved = UpdateSettingsFile(
        Ini, [](TUnicodeIniFile& Settings) { Settings.WriteString("Config", "Top", "7"); }, Error);
    if (!Saved) fprintf(stderr, "%s\n", Error.Message.c_str());
    _exit(Saved ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  std::unique_ptr<TUnicodeIniFile> Back = TUnicodeIniFile::CreateForRead(Ini);
  EXPECT_EQ(Back->ReadString("Config", "Top", ""), "7");
  EXPECT_EQ(Back->ReadString("Config", "JobDir", ""), "/mine");
  struct stat St {};
  ASSERT_EQ(stat(Ini.c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, Own.Uid);
  EXPECT_EQ(St.st_mode & 07777, 0664u);
}

}  // namespace
