/*
 * Derives cleanup tasks from stored backup tasks and checks which settings are taken over, changed
 * or dropped. WriteBackup saves a backup task in the test's temporary folder and returns its path,
 * which goes straight into NewCleanupTask. The tests cover a local destination, an FTP destination
 * and a path with no task file behind it.
 */
#include "tasks/cleanup/NewCleanupTask.h"

#include <gtest/gtest.h>

#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

std::string WriteBackup(const zvtest::TempDir& Dir, const std::function<void(TBackupTaskData&)>& Adjust) {
  TBackupTaskData Backup;
  ResetTaskSettings(Backup);
  Backup.Destination = Dir / "bu/%date%/set";
  Backup.DriveId = "Drv";
  Backup.BakSec.Selection = TSecSelections{ssFiles};
  Backup.BakSec.FileSuffix = "old%bdate%";
  Backup.UserAccount = "nas";
  Backup.UserPwd = "Pass-For-Nas";
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Dir / "docs";
  Entry.SPath = Dir / "docs";
  Backup.Dirs.push_back(Entry);
  // The callback runs after the common values are set and before writing, so a test states just
  // what differs.
  Adjust(Backup);
  const std::string File = Dir / "b.buj";
  TTaskFileResult Written;
  // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_TRUE(WriteTaskFile(File, Backup, TTaskWriteOptions(), Written));
  return File;
}

TEST(NewCleanupTaskTest, TakesTheBackupLocationBeforeItsPlaceholders) {
  zvtest::TempDir Dir;
  TCleanupTask Task;
  ASSERT_TRUE(NewCleanupTask(WriteBackup(Dir, [](TBackupTaskData&) {}), Task));
  EXPECT_FALSE(Task.CuFtp);
  // The destination was "bu/%date%/set": it is cut at the first placeholder, and the slash before
  // that goes too. The FTP folder below keeps its slash.
  EXPECT_EQ(Task.Directory, Dir / "bu");
  EXPECT_EQ(Task.Subject, kSubjectFiles);
  EXPECT_EQ(Task.DriveIdent, "Drv?");
  EXPECT_EQ(Task.BakSec.FileSuffix, "old%bdate%");
  // The suffix is taken over, but the selection is not, although the backup had ssFiles set.
  EXPECT_TRUE(Task.BakSec.Selection.Empty());
  EXPECT_EQ(Task.UserAccount, "nas");
  EXPECT_EQ(Task.UserPwd, "Pass-For-Nas");
  EXPECT_EQ(Task.BuJobName, Dir / "b.buj");
}

TEST(NewCleanupTaskTest, AnFtpBackupGivesItsServerFolder) {
  zvtest::TempDir Dir;
  TCleanupTask Task;
  ASSERT_TRUE(NewCleanupTask(WriteBackup(Dir,
                                         [](TBackupTaskData& B) {
                                           B.BuFtp = true;
                                           B.FtpPar.Host = "127.0.0.1";
                                           B.FtpPar.Directory = "/backups/%user%/daily";
                                           B.FtpPar.CaseMode = tcLower;
                                         }),
                             Task));
  EXPECT_TRUE(Task.CuFtp);
  EXPECT_EQ(Task.FtpPar.Host, "127.0.0.1");
  EXPECT_EQ(Task.FtpPar.Directory, "/backups/");
  // The server's address and folder are taken over, but the backup's tcLower is reset.
  EXPECT_EQ(Task.FtpPar.CaseMode, tcNone);
}

TEST(NewCleanupTaskTest, AMissingBackupTaskGivesTheDefaults) {
  zvtest::TempDir Dir;
  TCleanupTask Task;
  EXPECT_FALSE(NewCleanupTask(Dir / "none.buj", Task));
  // Even when the call fails the task is filled with defaults, so a caller can go on with it.
  EXPECT_EQ(Task.Directory, UserDocDir);
  EXPECT_FALSE(Task.CuFtp);
  EXPECT_TRUE(Task.BuJobName.empty());
}

}  // namespace
