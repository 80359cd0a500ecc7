/*
 * Checks how suffixes, prefixes and folder modes pass between a task file, an edit field and the
 * fields of TSecSettings. The fixture puts fixed texts into the global ZvSettings.SecCopySettings
 * before a test and restores the old ones afterwards, so fallbacks such as "_" and "sync" are
 * predictable. History counts travel inside the backup suffix in the task file, but sit in
 * MaxHist, MinHist and AgeInWeeks in memory.
 */
#include "tasks/backup/SecCopySettings.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tasks/backup/SecCopyNames.h"

namespace {

// A security-copy record with the fields the dialogs show.
TSecSettings SecCopies(TSecDirMode Mode, const std::string& Prefix, const std::string& DirSuffix,
                       const std::string& FileSuffix, int MaxHist = 1, int MinHist = 1, int Age = 0) {
  TSecSettings S;
  S.DirMode = Mode;
  S.DirPrefix = Prefix;
  S.DirSuffix = DirSuffix;
  S.FileSuffix = FileSuffix;
  S.MaxHist = MaxHist;
  S.MinHist = MinHist;
  S.AgeInWeeks = Age;
  return S;
}

class SecCopySettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved has to be taken before the assignment: ZvSettings is shared by the process, and later
    // tests would otherwise see these texts.
    Saved = ZvSettings.SecCopySettings;
    ZvSettings.SecCopySettings = {"~", "_", "bak", "sync"};
  }
  void TearDown() override { ZvSettings.SecCopySettings = Saved; }
  TZvSecCopySettings Saved;
};

TEST_F(SecCopySettingsTest, HistorySuffixRoundTripsThroughTheEdit) {
  // With a history the stored suffix ends in "#", which the edit hides together with the hyphens
  // before it: "old--#" with 2 copies shows "old".
  struct Case {
    const char* Stored;
    int MaxHist;
    const char* Edit;
  } const Cases[] = {
      {"bak-#", 5, "bak"},
      {"#", 3, ""},
      {"old--#", 2, "old"},
      {"bak", 1, "bak"},
      {"bak%bdate%", 1, "bak%bdate%"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Stored);
    TSecSettings S;
    S.FileSuffix = C.Stored;
    S.MaxHist = C.MaxHist;
    EXPECT_EQ(BakSuffixEditText(S), C.Edit);
    // What the edit shows is stored back the way the dialog makes it.
    const std::string Back = BakSuffixFromEdit(C.Edit, C.MaxHist);
    EXPECT_EQ(BakSuffixEditText(SecCopies(sdNone, "", "", Back, C.MaxHist)), C.Edit);
  }
  // Leading dots are dropped when a history is kept (4 copies), but stay when there is a single
  // copy.
  EXPECT_EQ(BakSuffixFromEdit("..bak", 4), "bak-#");
  EXPECT_EQ(BakSuffixFromEdit("..bak", 1), "..bak");
  // The stored form of the task file keeps the fields.
  std::string Suffix = BuildBakSuffix(BakSuffixFromEdit("bak", 5), 5, 2, 4);
  // The text holds maximum, age, minimum, while the arguments run maximum, minimum, age: 5, 2, 4
  // becomes "5/4/2".
  EXPECT_EQ(Suffix, "bak-#5/4/2");
  int Max = 0, Min = 0, Age = 0;
  // The numbers are cut from Suffix in place, so the same variable holds the shorter text
  // afterwards.
  ParseBakSuffix(Suffix, Max, Min, Age);
  EXPECT_EQ(Suffix, "bak-#");
  EXPECT_EQ(Max, 5);
  EXPECT_EQ(Min, 2);
  EXPECT_EQ(Age, 4);
}

TEST_F(SecCopySettingsTest, SuffixChecksRefuseWhatCannotNameACopy) {
  // The second argument decides whether an empty suffix is refused.
  EXPECT_FALSE(ValidBakSuffix("", true));
  EXPECT_TRUE(ValidBakSuffix("", false));
  EXPECT_FALSE(ValidBakSuffix("a/b", false));
  EXPECT_FALSE(ValidBakSuffix("a*b", true));
  EXPECT_TRUE(ValidBakSuffix("bak%bdate%", true));
  EXPECT_TRUE(ValidSyncSuffix("+%bdate%"));
  EXPECT_FALSE(ValidSyncSuffix("+a:b"));
  EXPECT_TRUE(HasSuffixPlaceholder("x%BDate%"));
  EXPECT_FALSE(HasSuffixPlaceholder("bak-#"));
}

TEST_F(SecCopySettingsTest, FolderModesFollowTheDestination) {
  struct Case {
    TSecDirMode Mode;
    TBakOptions Options;
    bool SepDrives;
    TSecDirMode Bak;
  } const Cases[] = {
      {sdRootDate, boFTP, true, sdSubDir},   {sdSepDir, boFTP, true, sdSubDir},
      {sdRootDrive, boDefault, false, sdRootDir}, {sdRootDrive, boDefault, true, sdRootDrive},
      {sdRootDate, boZip, false, sdRootDate}, {sdNone, boFTP, false, sdNone},
  };
  for (const Case& C : Cases) EXPECT_EQ(OfferedBakDirMode(C.Mode, C.Options, C.SepDrives), C.Bak);
  EXPECT_EQ(OfferedSyncDirMode(sdSepDir, true, true), sdSubDir);
  EXPECT_EQ(OfferedSyncDirMode(sdRootDrive, false, false), sdRootDir);
  EXPECT_EQ(OfferedSyncDirMode(sdRootDrive, false, true), sdRootDrive);
  // An empty edit falls back to "sync" with sdNone, but may stay empty with sdSubDir.
  EXPECT_EQ(SyncFileSuffixFromEdit("..old", sdSubDir), "old");
  EXPECT_EQ(SyncFileSuffixFromEdit("", sdNone), "sync");
  EXPECT_EQ(SyncFileSuffixFromEdit("", sdSubDir), "");
  EXPECT_EQ(SyncPrefixFromEdit(""), "_");
}

TEST_F(SecCopySettingsTest, ImportReadsTheTaskAndKeepsTheChoices) {
  zvtest::TempDir Dir;
  const std::string Task = Dir / "daily.buj";
  zvtest::WriteFileBytes(Task, "[Global]\nBakPrefix=old\nBakSuffix=v-#5/4/2\nSyncPrefix=gone\nSyncSuffix=+del\n");
  TSecSettings Bak, Sync;
  Bak.Selection = {ssFiles};
  ASSERT_TRUE(ImportSecSettingsFromTaskFile(Task, Bak, Sync));
  // The task's "old" gains "bak", and "gone" below gains "sync".
  EXPECT_EQ(Bak.DirPrefix, "oldbak");
  EXPECT_EQ(Bak.FileSuffix, "v-#");
  EXPECT_TRUE(Bak.Selection.Contains(ssFiles));
  EXPECT_EQ(Sync.DirPrefix, "gonesync");
  EXPECT_EQ(Sync.FileSuffix, "+del");

  TSecSettings Before = Bak;
  // A failed import must leave the earlier result standing.
  EXPECT_FALSE(ImportSecSettingsFromTaskFile(Dir / "missing.buj", Bak, Sync));
  EXPECT_EQ(Bak.FileSuffix, Before.FileSuffix);
}

}  // namespace
