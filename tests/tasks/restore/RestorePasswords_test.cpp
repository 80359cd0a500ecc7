// Passwords asked during a restore: a wrong one is asked again, Skip leaves
// the file out, and an empty one keeps the copy as it is stored.
#include <gtest/gtest.h>

#include <deque>

#include "RestoreFixture.h"
#include "ScriptedHost.h"

namespace zvrestore {
namespace {

class RestorePasswordsTest : public TRestoreFixture {
 protected:
  void SetUp() override {
    TRestoreFixture::SetUp();
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [](TBackupTaskData& T) {
                                  T.Compress = true;
                                  T.Encrypt = true;
                                  T.FixPassword = true;
                                  T.CryptPwd = kPassword;
                                })),
              kExitOK)
        << LogText();
  }
  int Restore(std::deque<std::string> Answers) {
    Scripted.Prompts.Answers = std::move(Answers);
    Scripted.Prompts.Asked = 0;
    fs::remove_all(Out);
    ClearExitCode();
    TRunResult Result;
    StartRestore(WriteRestoreTask(MirrorOfSrc(), Out), 0, iaPrompt, Scripted, Result);
    return Result.ExitCode.Code;
  }
  TScriptedHost Scripted;
};

TEST_F(RestorePasswordsTest, AWrongPasswordIsAskedAgain) {
  EXPECT_EQ(Restore({"wrong", kPassword}), kExitOK) << RestoreLogText();
  EXPECT_EQ(Scripted.Prompts.Asked, 2);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt"), "alpha\n");
}

// A wrong password is asked again twice; the third ends the run as an
// error instead of asking without end.
TEST_F(RestorePasswordsTest, TheThirdWrongPasswordStopsTheRun) {
  EXPECT_EQ(Restore({"wrong-1", "wrong-2", "wrong-3", kPassword}), kExitErrors) << RestoreLogText();
  EXPECT_EQ(Scripted.Prompts.Asked, 3);
  EXPECT_NE(RestoreLogText().find("was refused 3 times"), std::string::npos) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out));
}

TEST_F(RestorePasswordsTest, SkipLeavesTheFileOutWithoutAnError) {
  EXPECT_EQ(Restore({"skip"}), kExitOK) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out + "/a.txt"));
  EXPECT_NE(RestoreLogText().find("Skipped: "), std::string::npos) << RestoreLogText();
}

TEST_F(RestorePasswordsTest, AnEmptyPasswordKeepsTheStoredCopy) {
  EXPECT_EQ(Restore({""}), kExitOK) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out + "/a.txt"));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt.gze"),
            zvtest::ReadFileBytes(MirrorOfSrc() + "/a.txt.gze"));
}

}  // namespace
}  // namespace zvrestore
