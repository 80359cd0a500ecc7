#include "tasks/common/TaskDialogRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

namespace {

TEST(TaskDialogRulesTest, AgeButtonsAndModesRoundTrip) {
  // Every restore and verify age mode is shown by one button (and unit) and
  // that button gives the same mode back: a task loaded and saved unchanged
  // keeps its selection.
  for (int Mode = 0; Mode <= 11; ++Mode) {
    const TAgeButton Button = AgeButtonOfMode(Mode);
    const int Unit = AgeUnitOfMode(Mode);
    EXPECT_EQ(AgeModeOfButton(Button, Unit < 0 ? 0 : Unit), Mode) << Mode;
  }
  struct TCase {
    int Mode;
    TAgeButton Button;
    int Unit;
  } const Cases[] = {{0, abAll, -1},  {1, abBefore, -1}, {2, abSince, -1}, {3, abOlder, 0},
                     {4, abNewer, 0}, {9, abOlder, 3},   {10, abNewer, 3}, {11, abDate, -1},
                     {12, abAll, -1}, {-1, abAll, -1}};
  for (const TCase& C : Cases) {
    EXPECT_EQ(AgeButtonOfMode(C.Mode), C.Button) << C.Mode;
    EXPECT_EQ(AgeUnitOfMode(C.Mode), C.Unit) << C.Mode;
  }
  // The period buttons start with days.
  EXPECT_EQ(AgeModeOfButton(abOlder, 0), 3);
  EXPECT_EQ(AgeModeOfButton(abNewer, 0), 4);
}

TEST(TaskDialogRulesTest, CleanupAgeButtonsAndModesRoundTrip) {
  for (int Mode = 0; Mode <= 6; ++Mode) {
    const int Unit = CleanAgeUnitOfMode(Mode);
    EXPECT_EQ(CleanAgeModeOfButton(CleanAgeButtonOfMode(Mode), Unit < 0 ? 0 : Unit), Mode);
  }
  EXPECT_EQ(CleanAgeButtonOfMode(7), cbAgeAll);
  EXPECT_EQ(CleanAgeModeOfButton(cbAgeOlder, 1), 2);  // four weeks: mode 2, count 4
}

TEST(TaskDialogRulesTest, TextsTheWindowsShow) {
  EXPECT_EQ(AgeCountHint(0), "Enter number of days");
  EXPECT_EQ(AgeCountHint(3), "Enter number of years");
  TSecSettings Sec;
  EXPECT_EQ(SecCopyDescription(Sec), "none");
  Sec.DirPrefix = "$";
  Sec.FileSuffix = "%bdate%";
  Sec.Selection = {ssDirs, ssFiles};
  EXPECT_EQ(SecCopyDescription(Sec),
            "Directories with prefix \"$\"\nFiles with suffix \"%bdate%\"");
  Sec.Selection = {ssFiles};
  EXPECT_EQ(SecCopyDescription(Sec), "Files with suffix \"%bdate%\"");
  EXPECT_EQ(SaveChangesQuestion("", "Save restore task"), "Save restore task?");
  EXPECT_EQ(SaveChangesQuestion("/t/a.rsj", "Save restore task"),
            "Save changed task to \"/t/a.rsj\"?");
  EXPECT_EQ(WithDrivePlaceholder("Disk"), "Disk?");
  EXPECT_EQ(WithDrivePlaceholder("Drv?"), "Drv?");
}

TEST(TaskDialogRulesTest, TheFolderPerVolumeIsSaidInWords) {
  // A screen reader spells "Drv?" letter by letter; the hint says where the
  // label goes instead.
  const struct {
    const char* Template;
    const char* Said;
  } Cases[] = {
      {"Drv?", "Folder name per volume: Drv, then the volume label"},
      {"Disk", "Folder name per volume: Disk, then the volume label"},
      {"?", "Folder name per volume: the volume label"},
      {"?-copy", "Folder name per volume: the volume label, then -copy"},
      {"B-?-x", "Folder name per volume: B-, then the volume label, then -x"},
  };
  for (const auto& C : Cases) EXPECT_EQ(DrivePlaceholderHint(C.Template), C.Said) << C.Template;
}

TEST(TaskDialogRulesTest, LocationFollowsTheKindOfBackup) {
  zvtest::TempDir Dir;
  const std::string Zip = Dir / "x.zip";
  std::ofstream(Zip) << "PK";
  const std::string DottedFolder = Dir / "week.1";
  std::filesystem::create_directories(DottedFolder);
  // Separate files lie in a folder: an archive name goes back to its folder,
  // a folder with a dot in its name stays.
  EXPECT_EQ(LocationForMode("/bu/x.zip", 0), "/bu/");
  EXPECT_EQ(LocationForMode("/bu/daily", 0), "/bu/daily");
  EXPECT_EQ(LocationForMode(DottedFolder, 0), DottedFolder);
  EXPECT_EQ(LocationForMode("/bu/x.zip", 2), "/bu/x.zip");
  // The archive modes need an archive that is there.
  EXPECT_FALSE(LocationNeedsArchive(Zip, 2));
  EXPECT_TRUE(LocationNeedsArchive(Dir.path(), 2));
  EXPECT_TRUE(LocationNeedsArchive(Dir / "missing.zip", 1));
  EXPECT_FALSE(LocationNeedsArchive(Dir.path(), 0));
}

TEST(TaskDialogRulesTest, RestoreOptionsFollowTheLocation) {
  struct TCase {
    int Mode;
    bool Ftp;
    TFileSystem Fs;
    bool Permissions, Streams, Uncompress, Decrypt;
  } const Cases[] = {
      {0, false, fsExt4, true, true, true, true},
      {0, false, fsFat, false, false, true, true},
      {0, false, fsRemote, true, false, true, true},
      {0, true, fsNotAvail, false, false, true, false},
      {1, false, fsExt4, false, false, false, false},
      {2, false, fsExt4, false, false, false, false},
  };
  for (const TCase& C : Cases) {
    const TRestoreOptionState S = RestoreOptionState(C.Mode, C.Ftp, C.Fs);
    // No file system here lets a program set a file's birth time.
    EXPECT_FALSE(S.CreationTime) << C.Mode << C.Ftp;
    EXPECT_EQ(S.Permissions, C.Permissions) << C.Mode << C.Ftp;
    EXPECT_EQ(S.AltStreams, C.Streams) << C.Mode << C.Ftp;
    EXPECT_EQ(S.Uncompress, C.Uncompress) << C.Mode << C.Ftp;
    EXPECT_EQ(S.Decrypt, C.Decrypt) << C.Mode << C.Ftp;
    EXPECT_FALSE(S.Summary);
  }
}

TEST(TaskDialogRulesTest, StartChecks) {
  EXPECT_EQ(RestoreStartError(false, "", true, ""),
            "Please select the location from which to restore files!");
  EXPECT_EQ(RestoreStartError(false, "/bu", false, ""),
            "Please specify the directory you want to restore");
  EXPECT_EQ(RestoreStartError(false, "/bu", true, ""), "");
  EXPECT_EQ(RestoreStartError(true, "", false, ""), "");
  EXPECT_EQ(CleanupStartError(false, ""), "No directory specified!");
  EXPECT_EQ(CleanupStartError(true, ""), "");
}

}  // namespace
