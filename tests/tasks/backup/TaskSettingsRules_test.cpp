/*
 * Checks the rules that turn a chosen backup mode or method into the option fields of a
 * TBackupTaskData, and back. The mode tests write an index with ApplyBackupMode and read it again
 * with BackupModeOf. The option tests work in two steps: OptionStates derives from the task and
 * the source file systems what is available, then ApplyOptionStates writes the consequences into
 * the task. ApplyMethodChange is tested on one task through several changes, so the options left
 * by one change are the input of the next. The last test converts archive sizes between text and
 * bytes.
 */
#include "tasks/backup/TaskSettingsRules.h"

#include <gtest/gtest.h>

namespace {

TEST(BackupMode, IndexSetsArchiveOptionsAndReadsBack) {
  struct {
    int Index;
    bool UseArch, ArchBit, ClearDest;
  } const Cases[] = {
      {bmUpdate, false, false, false},
      {bmFull, false, true, true},
      {bmDifferential, true, false, true},
      {bmIncremental, true, true, true},
  };
  for (const auto& Case : Cases) {
    TBackupTaskData Task;
    // Starting from 2 makes a reset visible: bmFull has to bring it to 0, while bmUpdate has to
    // leave the 2 alone.
    Task.SyncMode = 2;
    ApplyBackupMode(Task, Case.Index);
    EXPECT_EQ(Task.UseArch, Case.UseArch) << Case.Index;
    EXPECT_EQ(Task.ArchBit, Case.ArchBit) << Case.Index;
    EXPECT_EQ(Task.ClearDest, Case.ClearDest) << Case.Index;
    // Emptying the destination and synchronising it exclude each other.
    EXPECT_EQ(Task.SyncMode, Case.ClearDest ? 0 : 2) << Case.Index;
    EXPECT_EQ(BackupModeOf(Task), Case.Index);
  }
  TBackupTaskData Zip;
  // The test sets no archive or clearing flag here, so the method alone has to lead to bmFull.
  Zip.DestMode = 5;
  EXPECT_EQ(BackupModeOf(Zip), bmFull);
  // "Update" with archive options set keeps them: they select files.
  TBackupTaskData Update;
  Update.UseArch = true;
  EXPECT_EQ(BackupModeOf(Update), bmUpdate);
}

TEST(OptionStates, FollowMethodDestinationAndFileSystem) {
  struct Case {
    const char* Name;
    int DestMode;
    bool Ftp;
    TFileSystem Fs;
    int Sources;
    bool Sync, Permissions, Streams, CreationTime, ZipPanel, DriveId;
  } const Cases[] = {
      {"local ext4 drives", 0, false, fsExt4, 1, true, true, true, true, false, true},
      {"local FAT stick", 1, false, fsFat, 1, true, false, false, true, false, false},
      {"FTP single files", 0, true, fsNotAvail, 1, true, false, false, false, false, true},
      {"one folder, two sources", 2, false, fsExt4, 2, false, true, true, true, false, false},
      {"one folder, one source", 2, false, fsExt4, 1, true, true, true, true, false, false},
      {"zip per drive", 6, false, fsExt4, 1, false, false, false, false, true, true},
  };
  for (const Case& C : Cases) {
    TBackupTaskData Task;
    Task.DestMode = C.DestMode;
    Task.BuFtp = C.Ftp;
    // The number of entries matters, not their content: with method 2, one source leaves
    // synchronising available and a second one takes it away.
    Task.Dirs.assign(static_cast<size_t>(C.Sources), TExtensionList(TTimePeriod(), sdmNormal));
    const TOptionStates S = OptionStates(Task, {C.Fs});
    EXPECT_EQ(S.SyncGroup, C.Sync) << C.Name;
    EXPECT_EQ(S.CopyPermissions, C.Permissions) << C.Name;
    EXPECT_EQ(S.AltStreams, C.Streams) << C.Name;
    EXPECT_EQ(S.CreationTime, C.CreationTime) << C.Name;
    EXPECT_EQ(S.ZipPanel, C.ZipPanel) << C.Name;
    EXPECT_EQ(S.DriveIdVisible, C.DriveId) << C.Name;
    EXPECT_EQ(S.Miscellaneous, !C.Ftp) << C.Name;
    EXPECT_FALSE(S.CopySummary) << C.Name;
  }
}

TEST(OptionStates, CompressionOfEncryptedArchives) {
  TBackupTaskData Task;
  Task.DestMode = 4;
  Task.Encrypt = true;
  Task.Compress = false;
  TOptionStates S = OptionStates(Task, {fsExt4});
  EXPECT_FALSE(S.Compress);
  // Unavailable does not mean off here: the option is locked because its value is fixed, so
  // applying the states turns Compress from false to true.
  ApplyOptionStates(Task, S);
  EXPECT_TRUE(Task.Compress) << "encrypted zip entries are always compressed";

  TBackupTaskData Single;
  Single.Compress = true;
  Single.ZipCompress = true;
  Single.Encrypt = true;
  S = OptionStates(Single, {fsExt4});
  // The compression choice is locked while the zip choice stays visible, so the two states have to
  // be tested apart.
  EXPECT_FALSE(S.Compress);
  EXPECT_TRUE(S.AsZipVisible);
}

TEST(OptionStates, DisabledOptionsAreUnticked) {
  TBackupTaskData Task;
  Task.DestMode = 7;
  Task.SyncMode = 1;
  // Everything is ticked first, because an option that was already off would pass the checks below
  // without having been cleared.
  Task.KeepBak = Task.KeepSync = Task.UseRecycler = true;
  Task.CopyPermissions = Task.CopyAltStreams = Task.CopyCreationTime = true;
  Task.ZipCompress = true;
  ApplyOptionStates(Task, OptionStates(Task, {fsExt4}));
  EXPECT_EQ(Task.SyncMode, 0);
  EXPECT_FALSE(Task.KeepBak);
  EXPECT_FALSE(Task.KeepSync);
  EXPECT_FALSE(Task.UseRecycler);
  EXPECT_FALSE(Task.CopyPermissions);
  EXPECT_FALSE(Task.CopyAltStreams);
  EXPECT_FALSE(Task.CopyCreationTime);
  EXPECT_FALSE(Task.ZipCompress);

  // Security copies of one unsplit zip stay possible.
  TBackupTaskData OneZip;
  OneZip.DestMode = 4;
  OneZip.KeepBak = true;
  ApplyOptionStates(OneZip, OptionStates(OneZip, {fsExt4}));
  EXPECT_TRUE(OneZip.KeepBak);
  // 100 << 20 is 104857600 bytes. A size other than 0 means a split archive, and that alone costs
  // the task its KeepBak.
  OneZip.MaxZipSize = 100 << 20;
  ApplyOptionStates(OneZip, OptionStates(OneZip, {fsExt4}));
  EXPECT_FALSE(OneZip.KeepBak);
}

TEST(MethodChange, DropsWhatTheNewMethodCannotDo) {
  TBackupTaskData Task;
  Task.SyncMode = 2;
  Task.FollowJunctions = true;
  Task.KeepBak = Task.KeepSync = true;
  ApplyMethodChange(Task, 4);
  EXPECT_EQ(Task.DestMode, 4);
  EXPECT_EQ(Task.SyncMode, 0);
  EXPECT_FALSE(Task.FollowJunctions);
  EXPECT_TRUE(Task.KeepBak);
  EXPECT_FALSE(Task.KeepSync);
  // KeepBak survived the change to method 4, so its loss here comes from method 5.
  ApplyMethodChange(Task, 5);
  EXPECT_FALSE(Task.KeepBak);

  TBackupTaskData Drives;
  Drives.FollowJunctions = true;
  ApplyMethodChange(Drives, 6);
  EXPECT_TRUE(Drives.FollowJunctions);
  // Method 6 kept the option for a local destination. The FTP flag takes effect at the next method
  // change, which drops it.
  Drives.BuFtp = true;
  ApplyMethodChange(Drives, 0);
  EXPECT_FALSE(Drives.FollowJunctions);
}

TEST(ZipSize, TextsReadAndShown) {
  struct {
    const char* Text;
    bool Ok;
    int64_t Size;
  } const Cases[] = {
      {"unlimited", true, 0},       {"UNLIMITED", true, 0},
      {"650 MiB", true, 650 << 20}, {"2 GiB", true, int64_t{2} << 30},
      {"65536", true, 65536},       {"65535", false, 0},
      {"10 kB", false, 0},          {"big", false, 0},
  };
  for (const auto& Case : Cases) {
    // The -1 shows that the parser writes its output even on failure: "65535" lies one below the
    // smallest accepted number and has to leave 0, not -1.
    int64_t Size = -1;
    EXPECT_EQ(ParseZipSize(Case.Text, Size), Case.Ok) << Case.Text;
    EXPECT_EQ(Size, Case.Size) << Case.Text;
  }
  EXPECT_EQ(ZipSizeText(0), "unlimited");
  EXPECT_EQ(ZipSizeText(int64_t{4} << 30), "4 GiB");
  EXPECT_EQ(ZipSizeText(250 << 20), "250 MiB");
  EXPECT_EQ(ZipSizeText(70000), "70000");
  // Sizes have to survive the way through text. 123456 is no whole number of MiB, so it tests the
  // plain digits.
  for (int64_t Size : {int64_t{0}, int64_t{10} << 20, int64_t{2} << 30, int64_t{123456}}) {
    int64_t Back = -1;
    EXPECT_TRUE(ParseZipSize(ZipSizeText(Size), Back));
    EXPECT_EQ(Back, Size);
  }
}

}  // namespace
