/*
 * Checks the restore task that RestoreDir derives from a backup task file. Each test fills a
 * TBackupTaskData, saves it with WriteTaskFile and has RestoreDir turn that file into a
 * TRestoreTask, whose paths and modes are then compared. No backup runs and no archive is made, so
 * just the derived settings are under test.
 */
#include "tasks/restore/NewRestoreTask.h"

#include <gtest/gtest.h>

#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

TEST(NewRestoreTaskTest, LocationAndTargetFollowTheBackupMethod) {
  zvtest::TempDir Dir;
  const std::string Source = Dir / "docs";
  const std::string Dest = Dir / "bu";
  struct TCase {
    int DestMode;
    std::string Location;  // {Dest} and {M} (the method's folder of Source) filled in
    int RestMode;
    std::string Target;  // empty: the source folders
  } const Cases[] = {
      {0, "{Dest}/", kRestSeparate, ""},
      {1, "{M1}", kRestSeparate, Source},
      {2, "{Dest}/", kRestSeparate, Source},
      {3, "{Dest}/", kRestSeparate, Dir.path()},
      {4, "{Dest}/arc.zip", kRestZipFile, "{Drive}"},
      {5, "{Dest}/docs.zip", kRestZipFile, Source},
      {6, "{M6}/arc.zip", kRestZipDirs, ""},
      {7, "{M7}/arc.zip", kRestZipDirs, Source},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.DestMode);
    TBackupTaskData Backup;
    ResetTaskSettings(Backup);
    Backup.Destination = Dest;
    Backup.DestMode = Case.DestMode;
    // Methods 4, 6 and 7 expect this name as arc.zip; method 5 expects docs.zip, after the source
    // folder.
    Backup.ZipName = "arc";
    Backup.DriveId = "Drv?";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Backup.Dirs.push_back(Entry);
    const std::string File = Dir / "b.buj";
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(File, Backup, TTaskWriteOptions(), Written));

    TRestoreTask Task;
    ASSERT_TRUE(RestoreDir(File, Task));
    std::string Expected = Case.Location;
    // Replaces the first Key, or returns Text unchanged when it is absent, so every row can pass
    // through all the calls: "{M6}/arc.zip" is altered by the {M6} call alone.
    auto Fill = [](std::string Text, const std::string& Key, const std::string& Value) {
      const size_t At = Text.find(Key);
      return At == std::string::npos ? Text : Text.replace(At, Key.size(), Value);
    };
    Expected = Fill(Expected, "{Dest}", Dest);
    Expected = Fill(Expected, "{M1}", MakeDestinationPath(1, "Drv?", Dest, Source));
    // The row's text brings its own "/" before arc.zip, so a trailing delimiter here would be
    // doubled.
    Expected =
        Fill(Expected, "{M6}", RemovePathDelimiter(MakeDestinationPath(6, "Drv?", Dest, Source)));
    Expected =
        Fill(Expected, "{M7}", RemovePathDelimiter(MakeDestinationPath(7, "Drv?", Dest, Source)));
    EXPECT_EQ(Task.Source, Expected);
    EXPECT_EQ(Task.RestMode, Case.RestMode);
    EXPECT_EQ(Task.BuJobName, File);
    // Tests the raw table text, so "{Drive}" counts as a target whatever ExtractFileDrive returns
    // for it.
    EXPECT_EQ(Task.Origin, Case.Target.empty());
    const std::string Target = Case.Target == "{Drive}" ? ExtractFileDrive(Source) : Case.Target;
    EXPECT_EQ(Task.DestDir, RemovePathDelimiter(Target));
  }
}

TEST(NewRestoreTaskTest, ALocationStopsBeforeAPlaceholderAndAMissingTaskGivesDefaults) {
  zvtest::TempDir Dir;
  TBackupTaskData Backup;
  ResetTaskSettings(Backup);
  Backup.Destination = Dir / "bu/%date%/x";
  Backup.Compress = true;
  const std::string File = Dir / "b.buj";
  TTaskFileResult Written;
  ASSERT_TRUE(WriteTaskFile(File, Backup, TTaskWriteOptions(), Written));
  TRestoreTask Task;
  ASSERT_TRUE(RestoreDir(File, Task));
  // The cut falls after the last whole folder before the placeholder: "bu/%date%/x" leaves "bu/",
  // and "x" goes too.
  EXPECT_EQ(Task.Source, std::string(Dir / "bu") + "/");
  EXPECT_EQ(Task.UnCompress, kUnpackGz);
  EXPECT_TRUE(Task.Origin);
  // Task still holds the first call's values, so the empty Source below shows that a failed call
  // clears them.
  EXPECT_FALSE(RestoreDir(Dir / "missing.buj", Task));
  EXPECT_TRUE(Task.Source.empty());
}

}  // namespace
