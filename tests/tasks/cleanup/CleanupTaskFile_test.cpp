/*
 * Checks that a cleanup task survives being written to a file and read back, and that the reader
 * copes with files that lack keys. The first test goes through WriteCleanupTaskFile and
 * ReadCleanupTaskFile, while the next two write a few keys by hand with TUnicodeIniFile and leave
 * the rest to the reader. The last test covers the program's own settings file, where
 * SaveCleanupSettings and LoadCleanupSettings work on an open ini object together with the folder
 * history. Hand-made keys reach the disk through UpdateFile, so that call has to come before the
 * file is opened again.
 */
#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/cleanup/CleanupTaskFile.h"

namespace {

TEST(CleanupTaskFileTest, WrittenSettingsReadBack) {
  zvtest::TempDir Tmp;
  TCleanupTask Task;
  ResetCleanupTask(Task);
  Task.Directory = "/srv/backup";
  Task.Subject = kSubjectSecCopies;
  Task.AgeMode = 3;
  Task.TimeCount = 7;
  Task.TypesMode = kTypesExcept;
  Task.TypeList = "doc,xls";
  Task.FreeSpace = true;
  Task.SpaceSize = 5 * 1024 * 1024;
  Task.Sync = kSyncDir;
  Task.SyncDir = "/home/user";
  Task.UseRecycler = true;
  Task.EmptyDirs = false;
  Task.EmptyRoot = false;
  Task.BakSec.Selection = TSecSelections{ssFiles};
  Task.BakSec.FileSuffix = "bak%bdate%";
  Task.SecOptions = 0x12003;
  Task.FilterMode = fmInclude;
  Task.Filter = "*.old|*.tmp";
  Task.UserAccount = "backup";
  Task.UserPwd = "S3cret-pass";
  std::string Message;
  ASSERT_TRUE(WriteCleanupTaskFile(Tmp / "t.cuj", Task, Message)) << Message;
  // The search is for the start of the password, so a partly readable one would be found too. The
  // stored form must still be reversible, as the full password is expected back below.
  EXPECT_EQ(zvtest::ReadFileBytes(Tmp / "t.cuj").find("S3cret"), std::string::npos);

  TCleanupTask Back;
  ASSERT_TRUE(ReadCleanupTaskFile(Tmp / "t.cuj", Back, Message)) << Message;
  EXPECT_EQ(Back.Directory, "/srv/backup");
  EXPECT_EQ(Back.Subject, kSubjectSecCopies);
  EXPECT_EQ(Back.AgeMode, 3);
  EXPECT_EQ(Back.TimeCount, 7);
  EXPECT_EQ(Back.TypesMode, kTypesExcept);
  EXPECT_EQ(Back.TypeList, "doc,xls");
  EXPECT_TRUE(Back.FreeSpace);
  EXPECT_EQ(Back.SpaceSize, 5 * 1024 * 1024);
  EXPECT_EQ(Back.Sync, kSyncDir);
  EXPECT_EQ(Back.SyncDir, "/home/user");
  EXPECT_TRUE(Back.UseRecycler);
  EXPECT_FALSE(Back.EmptyDirs);
  EXPECT_FALSE(Back.EmptyRoot);
  EXPECT_TRUE(Back.BakSec.Selection.Contains(ssFiles));
  EXPECT_FALSE(Back.BakSec.Selection.Contains(ssDirs));
  EXPECT_EQ(Back.BakSec.FileSuffix, "bak%bdate%");
  EXPECT_EQ(Back.FilterMode, fmInclude);
  EXPECT_EQ(Back.Filter, "*.old|*.tmp");
  EXPECT_EQ(Back.UserPwd, "S3cret-pass");
  // The packed value 0x12003 comes apart into enabled, unit 2 and count 3. Packing these again
  // must give the same number, so neither direction may lose a field.
  const TSecAge Age = DecodeSecOptions(Back.SecOptions);
  EXPECT_TRUE(Age.Enabled);
  EXPECT_EQ(Age.Unit, 2);
  EXPECT_EQ(Age.Count, 3);
  EXPECT_EQ(EncodeSecOptions(Age), 0x12003);
}

// Files of older versions have no count: their mode stood for a fixed period.
TEST(CleanupTaskFileTest, OldFilesWithoutCountAreConverted) {
  struct Case {
    int Mode, AgeMode, Count;
  };
  // Modes 1 and 2 both become AgeMode 2 and differ in the count: 1 gives one period, 2 gives four.
  // Mode 3 keeps its number with count 6, and 4, 6 and 0 keep theirs with count 1.
  for (const Case& C : {Case{1, 2, 1}, Case{2, 2, 4}, Case{3, 3, 6}, Case{4, 4, 1},
                        Case{6, 6, 1}, Case{0, 0, 1}}) {
    zvtest::TempDir Tmp;
    {
      // The inner block ends the life of the ini object before the reader opens the same path.
      auto Ini = TUnicodeIniFile::CreateForRead(Tmp / "old.cuj");
      Ini->WriteString("Cleanup", "Directory", "/b");
      Ini->WriteInteger("Cleanup", "Mode", C.Mode);
      ASSERT_TRUE(Ini->UpdateFile());
    }
    TCleanupTask Task;
    std::string Message;
    ASSERT_TRUE(ReadCleanupTaskFile(Tmp / "old.cuj", Task, Message));
    EXPECT_EQ(Task.AgeMode, C.AgeMode) << C.Mode;
    EXPECT_EQ(Task.TimeCount, C.Count) << C.Mode;
    // Defaults of keys the old file lacks.
    EXPECT_TRUE(Task.EmptyDirs);
    EXPECT_TRUE(Task.Compressed);
    EXPECT_EQ(Task.SpaceSize, kDefaultSpaceSize);
    EXPECT_EQ(Task.SecOptions, kDefaultSecOptions);
  }
}

TEST(CleanupTaskFileTest, MailWithoutRecipientsIsNoMail) {
  zvtest::TempDir Tmp;
  {
    auto Ini = TUnicodeIniFile::CreateForRead(Tmp / "m.cuj");
    Ini->WriteString("Cleanup", "Directory", "/b");
    Ini->WriteInteger("Cleanup", "SendMail", 1);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  TCleanupTask Task;
  std::string Message;
  ASSERT_TRUE(ReadCleanupTaskFile(Tmp / "m.cuj", Task, Message));
  // SendMail is 1 in the file, but with no recipient key beside it the reader falls back to no
  // mail.
  EXPECT_EQ(Task.MailMode, mmNone);
  EXPECT_FALSE(ReadCleanupTaskFile(Tmp / "missing.cuj", Task, Message));
}

TEST(CleanupSettingsTest, ProgramSettingsKeepTheSelectionButNeverSynchronisation) {
  zvtest::TempDir Tmp;
  TCleanupTask Task;
  ResetCleanupTask(Task);
  Task.Subject = kSubjectRootDirs;
  Task.AgeMode = 4;
  Task.TimeCount = 3;
  Task.TypesMode = kTypesOnly;
  Task.TypeList = "bak";
  Task.Sync = kSyncDir;
  Task.SyncDir = "/src";
  Task.FreeSpace = true;
  Task.EmptyDirs = false;
  TCleanupHistory History{{"/b1", "/b2"}, {"/s1"}};
  {
    auto Ini = TUnicodeIniFile::CreateForRead(Tmp / "zv.ini");
    // This key is planted so that the check after reopening can tell that saving removes it from
    // the section.
    Ini->WriteInteger("Cleanup", "LogFile", 3);
    SaveCleanupSettings(*Ini, Task, History);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  auto Ini = TUnicodeIniFile::CreateForRead(Tmp / "zv.ini");
  EXPECT_FALSE(Ini->ValueExists("Cleanup", "LogFile"));
  TCleanupTask Back;
  TCleanupHistory Read;
  LoadCleanupSettings(*Ini, Back, Read);
  EXPECT_EQ(Back.Subject, kSubjectRootDirs);
  EXPECT_EQ(Back.AgeMode, 4);
  EXPECT_EQ(Back.TimeCount, 3);
  EXPECT_EQ(Back.TypesMode, kTypesOnly);
  EXPECT_FALSE(Back.EmptyDirs);
  // Both were switched on in the saved task, so these checks fail if either is carried over into a
  // later session.
  EXPECT_EQ(Back.Sync, kSyncOff);
  EXPECT_FALSE(Back.FreeSpace);
  EXPECT_EQ(Read.Sources, History.Sources);
  EXPECT_EQ(Read.SyncDirs, History.SyncDirs);
  // The task was saved without setting a directory; the loaded one takes the first entry of the
  // source history.
  EXPECT_EQ(Back.Directory, "/b1");
}

}  // namespace
