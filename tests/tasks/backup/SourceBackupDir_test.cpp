/*
 * Tests finding and deleting the backup copies of one source folder. SourceBackupOf works out from
 * the task whether a source has a folder of its own at the destination, and returns it as Base
 * plus Below; DeleteSourceBackup and DeleteSourceBackupFtp then remove that folder and report
 * through a message and a flag. The fixture lays out two sources, docs and photos, with copies of
 * both, so that a deletion for docs can be checked against the untouched photos. The FTP test
 * repeats this through a local server.
 */
#include "tasks/backup/SourceBackupDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/PathUtils.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/TaskSettingsRules.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::TempDir;

// A file with its folders.
void WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  fs::create_directories(fs::path(Path).parent_path());
  zvtest::WriteFileBytes(Path, Bytes);
}

class SourceBackupDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Resolved first, so that the paths built from it contain no links of the temporary folder's
    // own location.
    Base = fs::canonical(Dir.path()).string();
    ResetTaskSettings(Task);
    Task.Destination = Base + "/dest";
    for (const char* Sub : {"src/docs", "src/photos"}) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.VPath = Entry.SPath = Base + "/" + Sub;
      Task.Dirs.push_back(Entry);
      // This file marks the source itself, as opposed to the copies below "dest", so a test can
      // tell that a source survived.
      WriteFileBytes(Entry.SPath + "/own.txt", "o");
    }
    // What a run with "Separated by root directory" left.
    for (const char* File : {"dest/docs/a.txt", "dest/docs/deep/b.txt", "dest/photos/p.jpg"})
      WriteFileBytes(Base + "/" + File, "x");
    // The layout in which a source gets a folder named after itself: src/docs is copied to
    // dest/docs.
    Task.DestMode = 3;
  }
  std::string Base;
  TBackupTaskData Task;
  TempDir Dir;
};

TEST_F(SourceBackupDirTest, TheBackupIsOfferedOnlyWhereASourceHasAFolderOfItsOwn) {
  struct TCase {
    const char* What;
    std::function<void(TBackupTaskData&)> Change;
    bool Offer;
    const char* Below;
  };
  // A null Below means the value is not compared. In the last case the destination is "src", so
  // the copies of src/docs would lie in src/docs, the source itself, and a deletion must not be
  // offered.
  const TCase Cases[] = {
      {"separated by root directory", [](TBackupTaskData&) {}, true, "docs/"},
      {"full original structure", [](TBackupTaskData& T) { T.DestMode = 1; }, true, nullptr},
      {"one directory for all sources", [](TBackupTaskData& T) { T.DestMode = 2; }, false, ""},
      {"a zip method", [](TBackupTaskData& T) { ApplyMethodChange(T, 5); }, false, nullptr},
      {"mode Full (new)", [](TBackupTaskData& T) { ApplyBackupMode(T, 1); }, false, nullptr},
      {"an FTP destination", [](TBackupTaskData& T) { T.BuFtp = true; }, true, "docs/"},
      {"an FTP destination, a zip method",
       [](TBackupTaskData& T) {
         T.BuFtp = true;
         ApplyMethodChange(T, 5);
       },
       false, nullptr},
      {"the source inside the destination",
       [this](TBackupTaskData& T) { T.Destination = Base + "/src"; }, false, nullptr},
  };
  for (const TCase& Case : Cases) {
    // Changes go into a copy, so that no case inherits the settings of the one before.
    TBackupTaskData Copy = Task;
    Case.Change(Copy);
    const TSourceBackup Backup = SourceBackupOf(Copy, 0);
    EXPECT_EQ(Backup.Offer, Case.Offer) << Case.What;
    if (Case.Below) {
      EXPECT_EQ(Backup.Below, Case.Below) << Case.What;
    }
  }
  TBackupTaskData Original = Task;
  Original.DestMode = 1;
  const TSourceBackup Photos = SourceBackupOf(Original, 1);
  EXPECT_EQ(Photos.Base, Base + "/dest/");
  // With the original structure the source's path below its drive is repeated under the
  // destination. The expected value is computed because it depends on where the temporary folder
  // lies.
  EXPECT_EQ(Photos.Below, MakeRelativePath(ExtractFileDrive(Base + "/"), Base + "/src/photos/"));
}

TEST_F(SourceBackupDirTest, DeletionTakesOnlyThatSourcesCopies) {
  const TSourceBackup Backup = SourceBackupOf(Task, 0);
  ASSERT_TRUE(Backup.Offer);
  bool Ok = false;
  const std::string Message = DeleteSourceBackup(Backup, Ok);
  EXPECT_TRUE(Ok) << Message;
  // The two files are a.txt and deep/b.txt, so files in subfolders are counted as well.
  EXPECT_NE(Message.find("2 files deleted"), std::string::npos) << Message;
  EXPECT_FALSE(fs::exists(Base + "/dest/docs"));
  EXPECT_TRUE(fs::exists(Base + "/dest/photos/p.jpg"));
  // Gone already: said so, nothing else touched.
  EXPECT_NE(DeleteSourceBackup(Backup, Ok).find("not found"), std::string::npos);
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(fs::exists(Base + "/dest/photos/p.jpg"));
}

TEST_F(SourceBackupDirTest, DeletionNeverFollowsALink) {
  WriteFileBytes(Base + "/elsewhere/keep.txt", "k");
  // A link inside the copies is removed, its target kept.
  fs::create_directory_symlink(Base + "/elsewhere", Base + "/dest/docs/link");
  bool Ok = false;
  DeleteSourceBackup(SourceBackupOf(Task, 0), Ok);
  EXPECT_TRUE(Ok);
  EXPECT_TRUE(fs::exists(Base + "/elsewhere/keep.txt"));

  // A link on the way to the copies stops the deletion before anything goes.
  Task.DestMode = 1;
  const TSourceBackup Backup = SourceBackupOf(Task, 1);
  const std::string Below = Backup.Below;
  // The first folder name of the path. If Below starts with "tmp/", then dest/tmp becomes a link
  // to the real folder of that name, and the path of the copies leads back to the source.
  const std::string First = Below.substr(0, Below.find('/'));
  fs::create_directories(Base + "/dest");
  fs::create_directory_symlink(AddPathDelimiter(ExtractFileDrive(Base + "/")) + First, Base + "/dest/" + First);
  ASSERT_TRUE(fs::exists(Backup.Dir() + "own.txt"));  // the source itself, through the link
  EXPECT_NE(DeleteSourceBackup(Backup, Ok).find("Error deleting directory"), std::string::npos);
  EXPECT_FALSE(Ok);
  // Had the link been followed, the deletion would have removed the source's own file.
  EXPECT_TRUE(fs::exists(Base + "/src/photos/own.txt"));
}

// The copies at an FTP destination go the same way, through a real server.
TEST_F(SourceBackupDirTest, FtpDeletionTakesOnlyThatSourcesCopies) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  for (const char* File : {"remote/docs/a.txt", "remote/docs/deep/b.txt", "remote/photos/p.jpg"})
    WriteFileBytes(Server.Home() + "/" + File, "x");
  Task.BuFtp = true;
  // The password is left out here because each case below supplies its own.
  Task.FtpPar.Host = "127.0.0.1";
  Task.FtpPar.Port = Server.Port();
  Task.FtpPar.Username = Server.User();
  Task.FtpPar.Directory = "/remote";
  const TSourceBackup Backup = SourceBackupOf(Task, 0);
  ASSERT_TRUE(Backup.Offer);
  EXPECT_EQ(Backup.Dir(), "/remote/docs/");

  struct TCase {
    const char* What;
    std::string Password;
    std::string Directory;
    bool Ok;
    const char* Says;
  };
  // The order matters: the first two cases must fail with the copies still in place, the third
  // deletes them, and the fourth needs them gone.
  const TCase Cases[] = {
      {"a wrong password", "wrong", "/remote", false, "Connection to FTP server failed"},
      {"a missing base folder", Server.Password(), "/nowhere", false,
       "Could not change to directory: \"/nowhere\""},
      {"the copies", Server.Password(), "/remote", true, "2 files deleted"},
      {"copies gone already", Server.Password(), "/remote", false,
       "Could not change to directory: \"/remote/docs\""},
  };
  for (const TCase& Case : Cases) {
    TFtpParams Params = Task.FtpPar;
    Params.Password = Case.Password;
    TSourceBackup At = Backup;
    // Only the base changes, while Below stays "docs/", so the failing case asks for
    // "/nowhere/docs/" and reports the base.
    At.Base = Case.Directory + "/";
    // Starts as the opposite of the expected value, so a call that leaves the flag alone fails the
    // check.
    bool Ok = !Case.Ok;
    const std::string Message = DeleteSourceBackupFtp(Params, At, nullptr, Ok);
    EXPECT_EQ(Ok, Case.Ok) << Case.What << ": " << Message;
    EXPECT_NE(Message.find(Case.Says), std::string::npos) << Case.What << ": " << Message;
    EXPECT_TRUE(fs::exists(Server.Home() + "/remote/photos/p.jpg")) << Case.What;
  }
  EXPECT_FALSE(fs::exists(Server.Home() + "/remote/docs"));
  EXPECT_FALSE(fs::exists(Server.Home() + "/nowhere")) << "a missing folder was made";
}

}  // namespace
