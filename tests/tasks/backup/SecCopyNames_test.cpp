/*
 * Checks how names of backup and synchronisation copies are made from suffix patterns, recognised
 * again and traced back to the file's own name. It also covers the stored text form of a backup
 * suffix with its history limits, the settings read from a task, and dates read out of names. The
 * tests run against fixed default settings, a fixed current time and a fixed file time, so
 * expected names can be written out literally. Most walk a table of cases, and some feed the
 * result of a making function into the recognising or parsing one, so a change to one side usually
 * needs the other to follow.
 */
#include "tasks/backup/SecCopyNames.h"

#include <gtest/gtest.h>

#include <string>

#include "core/PathUtils.h"
#include "support/TestSupport.h"

namespace {

// "?" runs written with escapes, so that they never read as trigraphs.
constexpr const char* kDateMask = "\?\?\?\?-\?\?-\?\?";

// The default prefixes and suffixes live in the global ZvSettings, so the fixture replaces them
// for the length of a test and puts them back afterwards.
class SecCopyNamesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the first ASSERT: TearDown runs even when SetUp fails, and would otherwise
    // write an empty Saved over the global settings.
    Saved = ZvSettings.SecCopySettings;
    // In order: backup folder prefix, synchronisation folder prefix, backup suffix,
    // synchronisation suffix. The literals "bak" and "sync" expected for empty patterns below come
    // from here.
    ZvSettings.SecCopySettings = {"~", "_", "bak", "sync"};
    ASSERT_TRUE(EncodeDateTime(2024, 5, 1, 14, 30, 15, 0, Now));
    TDateTime FileDate = 0;
    // The 59 seconds tell cutting from rounding: the expected text is 08-05, where rounding would
    // give 08-06.
    ASSERT_TRUE(EncodeDateTime(2023, 12, 24, 8, 5, 59, 0, FileDate));
    FileTime = DateTimeToFileTime(FileDate);
  }
  void TearDown() override { ZvSettings.SecCopySettings = Saved; }

  TZvSecCopySettings Saved;
  TDateTime Now = 0;
  FILETIME FileTime = 0;
};

// ---- Making names ------------------------------------------------------------------

TEST_F(SecCopyNamesTest, ExpandsPlaceholdersWithFixedSeparators) {
  struct Case {
    const char* Pattern;
    std::string Sec;      // ExpandSecSuffix
    std::string SecFile;  // ExpandSecFileSuffix
    std::string Sync;     // ExpandSyncSuffix
    std::string Dir;      // ExpandSyncDirSuffix
    std::string DirNow;   // ExpandSyncDirSuffixNow
  };
  // %bdate% and %btime% take the current time, %fdate% the file time. Functions that get no file
  // time leave %fdate% standing as text. The sync form puts a dot in front and the folder form a
  // hyphen, while the backup forms return the bare suffix. Placeholders are matched without regard
  // to letter case, and '#' is passed through.
  const Case Cases[] = {
      {"bak%bdate%", "bak2024-05-01", "bak2024-05-01", ".bak2024-05-01", "-bak2024-05-01",
       "-bak2024-05-01"},
      {"%BDate%_%BTIME%", "2024-05-01_14-30-15", "2024-05-01_14-30-15", ".2024-05-01_14-30-15",
       "-2024-05-01_14-30-15", "-2024-05-01_14-30-15"},
      // The file time is taken as stored and cut to minutes.
      {"v%fdate%", "v%fdate%", "v2023-12-24-08-05", ".v2023-12-24-08-05", "-v2023-12-24-08-05",
       "-v%fdate%"},
      {"bak-#", "bak-#", "bak-#", ".bak-#", "-bak-#", "-bak-#"},
      // An empty backup suffix is the default one; the sync forms stay empty.
      {"", "bak", "bak", "", "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    EXPECT_EQ(ExpandSecSuffix(C.Pattern, Now), C.Sec);
    EXPECT_EQ(ExpandSecFileSuffix(C.Pattern, FileTime, Now), C.SecFile);
    EXPECT_EQ(ExpandSyncSuffix(C.Pattern, FileTime, Now), C.Sync);
    EXPECT_EQ(ExpandSyncDirSuffix(C.Pattern, FileTime, Now), C.Dir);
    EXPECT_EQ(ExpandSyncDirSuffixNow(C.Pattern, Now), C.DirNow);
  }
}

TEST_F(SecCopyNamesTest, SyncCopyNamePutsTheSuffixBeforeTheExtensionOrBehindTheName) {
  struct Case {
    const char* Name;
    const char* Pattern;
    const char* Expected;
  };
  // A leading '+' puts the suffix behind the whole name, otherwise it goes before the last
  // extension: "archive.tar.gz" becomes "archive.tar.sync.gz". A lone '+' has no text of its own
  // and falls back to the default suffix.
  const Case Cases[] = {
      {"a.txt", "+%bdate%", "a.txt.2024-05-01"},
      {"a.txt", "%bdate%", "a.2024-05-01.txt"},
      {"archive.tar.gz", "sync", "archive.tar.sync.gz"},
      {"README", "sync", "README.sync"},
      {"a.txt", "old%fdate%", "a.old2023-12-24-08-05.txt"},
      // The copy goes to another folder then and keeps its name.
      {"a.txt", "", "a.txt"},
      // Beside the file the copy needs a name of its own.
      {"a.txt", "+", "a.txt.sync"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + C.Pattern);
    EXPECT_EQ(SyncCopyName(C.Name, C.Pattern, FileTime, Now), C.Expected);
  }
}

TEST_F(SecCopyNamesTest, MasksReplacePlaceholdersOnly) {
  const std::string Date = kDateMask;
  EXPECT_EQ(SecSuffixToMask("bak%BDATE%"), "bak" + Date);
  // Four groups of digits and hyphens follow the expansion exactly: 2023-12-24-08-05 has 16
  // characters, and so has this mask.
  EXPECT_EQ(SecSuffixToMask("%fdate%"), Date + "-\?\?-\?\?");
  // '#' is no placeholder to the mask and stays as it is.
  EXPECT_EQ(SecSuffixToMask("x%btime%#"), "x\?\?-\?\?-\?\?#");
  EXPECT_EQ(SecSuffixToMask(""), "");
  // The empty pattern behaves the other way round than in expansion: here the sync side takes the
  // default and the backup side stays empty.
  EXPECT_EQ(SyncSuffixToMask(""), "sync");
  EXPECT_EQ(SyncSuffixToMask("s%bdate%"), "s" + Date);
}

// ---- Recognising names -------------------------------------------------------------

TEST_F(SecCopyNamesTest, BackupCopiesAreRecognisedByAWholeNameComponent) {
  // Has and Removed are separate answers. StripExt goes to HasSecSuffix alone, so "photo.jpg.bak"
  // can be reported as no copy while RemoveSecSuffix still yields "photo.jpg".
  struct Case {
    const char* Name;
    const char* Pattern;
    bool StripExt;
    bool Has;
    const char* Removed;
  };
  const Case Cases[] = {
      {"photo.bak.jpg", "bak", true, true, "photo.jpg"},
      {"photo.BAK.jpg", "bak", true, true, "photo.jpg"},
      // The suffix must be the whole component, not its start or its end.
      {"photo.bakery.jpg", "bak", true, false, "photo.bakery.jpg"},
      {"photo.oldbak.jpg", "bak", true, false, "photo.oldbak.jpg"},
      {"report.bak2024-05-01.doc", "bak%bdate%", true, true, "report.doc"},
      {"report.bak2024-05-01x.doc", "bak%bdate%", true, false, "report.bak2024-05-01x.doc"},
      // Only digits stand where an expansion puts them.
      {"report.bakABCD-05-01.doc", "bak%bdate%", true, false, "report.bakABCD-05-01.doc"},
      {"report.b2024-05-01_10-11-12.doc", "b%bdate%_%btime%", true, true, "report.doc"},
      {"report.b2023-12-24-08-05.doc", "b%fdate%", true, true, "report.doc"},
      // History numbers: one digit, or two with a leading zero.
      {"photo.bak-7.jpg", "bak-#", true, true, "photo.jpg"},
      {"photo.bak-03.jpg", "bak-#", true, true, "photo.jpg"},
      {"photo.bak-123.jpg", "bak-#", true, false, "photo.bak-123.jpg"},
      {"photo.bak-.jpg", "bak-#", true, false, "photo.bak-.jpg"},
      // The extension is left out of the search only when asked.
      {"photo.jpg.bak", "bak", false, true, "photo.jpg"},
      {"photo.jpg.bak", "bak", true, false, "photo.jpg"},
      // Only the first copy suffix goes.
      {"a.bak.b.bak.c", "bak", true, true, "a.b.bak.c"},
      {"archive.tar.bak.gz", "bak", true, true, "archive.tar.gz"},
      // A dot file is no copy of a file without name.
      {".bak", "bak", false, false, ".bak"},
      {".profile.bak", "bak", false, true, ".profile"},
      // Letter case of other scripts is ignored as well.
      {"Übung.ALT.txt", "alt", true, true, "Übung.txt"},
      {"foto.älter.jpg", "ÄLTER", true, true, "foto.jpg"},
      // Without a fixed part a date alone could be anybody's name: never
      // reported; removing still needs the whole pattern.
      {"a.2024-05-01.txt", "%bdate%", true, false, "a.txt"},
      {"a.txt", "#", false, false, "a.txt"},
      {"a.txt", "", false, false, "a.txt"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + C.Pattern);
    EXPECT_EQ(HasSecSuffix(C.Name, C.Pattern, C.StripExt), C.Has);
    // A name that does not match must come back unchanged, which is why the refused cases mostly
    // repeat Name in Removed.
    EXPECT_EQ(RemoveSecSuffix(C.Name, C.Pattern), C.Removed);
  }
}

TEST_F(SecCopyNamesTest, SyncCopiesAreRecognised) {
  struct Case {
    const char* Name;
    const char* Pattern;
    bool Zip, Gzip, Encrypted;
    bool IsCopy;
  };
  // With an archive or encryption flag set, the copy must carry the matching extension behind its
  // suffix: under Zip "a.txt.sync.zip" counts and plain "a.txt.sync" does not. Gzip accepts both
  // .gz and .gze. Unlike the backup check, a bare date pattern is accepted here, and an empty
  // pattern means the default suffix.
  const Case Cases[] = {
      {"a.sync.txt", "sync", false, false, false, true},
      {"a.txt.sync", "sync", false, false, false, true},
      {"a.SYNC.txt", "sync", false, false, false, true},
      {"a.syncing.txt", "sync", false, false, false, false},
      {"a.txt", "sync", false, false, false, false},
      {"a.sync.txt", "", false, false, false, true},  // the default suffix
      {"a.2024-05-01.txt", "%bdate%", false, false, false, true},
      {"a.2024-5-1.txt", "%bdate%", false, false, false, false},
      // Behind the whole name, and only there.
      {"a.txt.2024-05-01", "+%bdate%", false, false, false, true},
      {"a.2024-05-01.txt", "+%bdate%", false, false, false, false},
      {"a.txt.sync.zip", "+sync", true, false, false, true},
      {"a.txt.sync", "+sync", true, false, false, false},
      {"a.txt.zip", "+sync", true, false, false, false},
      {"a.txt.sync.gz", "+sync", false, true, false, true},
      {"a.txt.sync.gze", "+sync", false, true, false, true},
      {"a.txt.sync.zip", "+sync", false, true, false, false},
      {"a.txt.sync.enc", "+sync", false, false, true, true},
      {"a.txt.syncx.enc", "+sync", false, false, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + C.Pattern);
    // The function answers the negative question, hence the inverted expectation.
    EXPECT_EQ(IsNotSyncCopy(C.Name, C.Pattern, C.Zip, C.Gzip, C.Encrypted), !C.IsCopy);
  }
}

// A copy made under any pattern must be recognised again, and map back to
// the name of its file, or synchronisation would treat copies as sources'
// leftovers and restores would bring files back under the copy's name.
TEST_F(SecCopyNamesTest, MadeNamesAreRecognisedAgain) {
  // Chosen for their shapes: one extension, none, two, a non-ASCII first letter, and a leading dot
  // that starts no extension.
  const char* Names[] = {"a.txt", "README", "archive.tar.gz", "Übung.odt", ".profile"};
  // Each pattern starts with fixed text, because HasSecSuffix does not report a copy for a pattern
  // made of a date alone.
  const char* BackupPatterns[] = {"bak", "bak%bdate%", "old_%fdate%", "v%bdate%_%btime%", "b"};
  for (const char* Name : Names) {
    for (const char* Pattern : BackupPatterns) {
      SCOPED_TRACE(std::string(Name) + " " + Pattern);
      const std::string Copy =
          AddNameSuffix(Name, "." + ExpandSecFileSuffix(Pattern, FileTime, Now));
      // StripExt is false because a name without extension, such as README, ends in the suffix
      // itself, and leaving out the last component would hide it.
      EXPECT_TRUE(HasSecSuffix(Copy, Pattern, false)) << Copy;
      EXPECT_EQ(RemoveSecSuffix(Copy, Pattern), Name) << Copy;
    }
    // The empty pattern is left out: SyncCopyName then returns the name unchanged, so copy and
    // source could not be told apart.
    for (const char* Pattern : {"sync", "s%bdate%", "+sync", "+%fdate%", "+"}) {
      SCOPED_TRACE(std::string(Name) + " " + Pattern);
      const std::string Copy = SyncCopyName(Name, Pattern, FileTime, Now);
      EXPECT_FALSE(IsNotSyncCopy(Copy, Pattern, false, false, false)) << Copy;
      // The other direction matters as much: a source file must not pass for a copy.
      EXPECT_TRUE(IsNotSyncCopy(Name, Pattern, false, false, false));
    }
  }
  // Numbered copies 1 to 99.
  for (const char* Number : {"1", "9", "10", "42", "99"}) {
    // Two digits are accepted without a leading zero too, so 10, 42 and 99 map back like 1 and 9.
    const std::string Copy = std::string("photo.bak-") + Number + ".jpg";
    EXPECT_EQ(RemoveSecSuffix(Copy, "bak-#"), "photo.jpg") << Copy;
  }
}

TEST_F(SecCopyNamesTest, FixedPart) {
  // The fixed part is the text before the first placeholder or '#'. When it is empty, as for
  // "%bdate%", HasSecSuffix has nothing distinctive to go by and reports no copy.
  EXPECT_EQ(SecSuffixFixedPart("bak%bdate%#"), "bak");
  EXPECT_EQ(SecSuffixFixedPart("bak-#"), "bak-");
  EXPECT_EQ(SecSuffixFixedPart("%bdate%"), "");
  EXPECT_EQ(SecSuffixFixedPart("bak"), "bak");
}

// ---- Stored form -------------------------------------------------------------------

TEST_F(SecCopyNamesTest, ParseBakSuffix) {
  struct Case {
    const char* Stored;
    const char* Suffix;
    int MaxHist, MinHist, AgeInWeeks;
  };
  // The stored order is count, age in weeks, minimum, but the columns here run maximum, minimum,
  // age: "bak-#12/3/2" means at most 12 copies, 3 weeks, at least 2. The count is read behind '#',
  // and 0 or a missing one becomes 1. The age needs its closing slash, so "bak/5/" gives 5 weeks
  // and "bak/4" gives 0. The minimum is held between 1 and the maximum.
  const Case Cases[] = {
      {"bak-#12/3/2", "bak-#", 12, 2, 3},
      {"bak-#5/4/2", "bak-#", 5, 2, 4},
      {"bak-#", "bak-#", 1, 1, 0},
      {"bak-#0", "bak-#", 1, 1, 0},
      {"bak-#7", "bak-#", 7, 1, 0},
      {"bak/5/", "bak", 1, 1, 5},
      // Without history copies the minimum is not read.
      {"bak/5/3", "bak", 1, 1, 5},
      {"bak/4", "bak", 1, 1, 0},
      {"bak", "bak", 1, 1, 0},
      {"bak%bdate%", "bak%bdate%", 1, 1, 0},
      {"bak-#3/x/y", "bak-#", 3, 1, 0},
      // More copies to keep than allowed: kept within the limit.
      {"bak-#5/4/9", "bak-#", 5, 5, 4},
      {"bak-#5/4/0", "bak-#", 5, 1, 4},
      {"", "", 1, 1, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Stored);
    std::string Suffix = C.Stored;
    // Starting from -1 shows that each output is written even when the stored text lacks the
    // field.
    int MaxHist = -1, MinHist = -1, Age = -1;
    ParseBakSuffix(Suffix, MaxHist, MinHist, Age);
    EXPECT_EQ(Suffix, C.Suffix);
    EXPECT_EQ(MaxHist, C.MaxHist);
    EXPECT_EQ(MinHist, C.MinHist);
    EXPECT_EQ(Age, C.AgeInWeeks);
  }
}

TEST_F(SecCopyNamesTest, BuildBakSuffixRoundTrips) {
  // The arguments are maximum, minimum, age, while the text has the age in the middle.
  EXPECT_EQ(BuildBakSuffix("bak-#", 12, 2, 3), "bak-#12/3/2");
  EXPECT_EQ(BuildBakSuffix("bak-#", 5, 2, 4), "bak-#5/4/2");
  // Without '#' the maximum is not written, and with an age of 0 the age and minimum are dropped
  // as well.
  EXPECT_EQ(BuildBakSuffix("bak", 1, 1, 4), "bak/4/1");
  EXPECT_EQ(BuildBakSuffix("bak", 1, 1, 0), "bak");
  struct Fields {
    const char* Suffix;
    int MaxHist, MinHist, Age;
  };
  for (const Fields& F : {Fields{"bak-#", 99, 99, 999}, Fields{"#", 2, 1, 1},
                          Fields{"v-#", 10, 3, 0}, Fields{"x%bdate%", 1, 1, 52}}) {
    SCOPED_TRACE(F.Suffix);
    std::string Suffix = BuildBakSuffix(F.Suffix, F.MaxHist, F.MinHist, F.Age);
    int MaxHist = 0, MinHist = 0, Age = 0;
    ParseBakSuffix(Suffix, MaxHist, MinHist, Age);
    EXPECT_EQ(Suffix, F.Suffix);
    EXPECT_EQ(MaxHist, F.MaxHist);
    // The minimum survives only together with an age: {"v-#", 10, 3, 0} reads back with a minimum
    // of 1, not 3.
    EXPECT_EQ(MinHist, F.Age > 0 ? F.MinHist : 1);
    EXPECT_EQ(Age, F.Age);
  }
}

TEST_F(SecCopyNamesTest, ResetTakesTheProgramDefaults) {
  // Filled with values unlike the defaults, so that a field the reset skipped would show.
  TSecSettings Bak;
  Bak.DirMode = sdRootDate;
  Bak.MaxHist = 9;
  Bak.AgeInWeeks = 3;
  Bak.Selection = {ssFiles};
  ResetBakSecSettings(Bak);
  EXPECT_EQ(Bak.DirMode, sdNone);
  EXPECT_EQ(Bak.DirPrefix, "~");
  EXPECT_EQ(Bak.DirSuffix, "bak");
  EXPECT_EQ(Bak.FileSuffix, "bak");
  EXPECT_EQ(Bak.MaxHist, 1);
  EXPECT_EQ(Bak.MinHist, 1);
  EXPECT_EQ(Bak.AgeInWeeks, 0);

  TSecSettings Sync;
  Sync.DirSuffix = "x";
  ResetSyncSecSettings(Sync);
  EXPECT_EQ(Sync.DirMode, sdNone);
  EXPECT_EQ(Sync.DirPrefix, "_");
  // The folder suffix differs between the two kinds: it is emptied here but set to "bak" for
  // backups.
  EXPECT_EQ(Sync.DirSuffix, "");
  EXPECT_EQ(Sync.FileSuffix, "sync");
  EXPECT_EQ(Sync.MaxHist, 1);
}

TEST_F(SecCopyNamesTest, ReadSecSettingsFromTask) {
  zvtest::TempDir Dir;
  TMemIniFile Task(Dir / "task.buj");
  Task.WriteString("Global", "BakPrefix", "old");
  Task.WriteString("Global", "BakSuffix", "bak-#5/4/2");
  Task.WriteString("Global", "SyncSuffix", "+gone%bdate%");

  TSecSettings Bak, Sync;
  // Set beforehand to show that reading resets the fields the task does not supply.
  Bak.DirMode = sdSubDir;
  Bak.Selection = {ssDirs};
  ReadSecSettingsFromTask(Task, Bak, Sync);
  EXPECT_EQ(Bak.DirMode, sdNone);
  EXPECT_TRUE(Bak.Selection.Empty());
  // The folder prefix is joined with the default suffix, not with the pattern from the task: "old"
  // + "bak" here, and "_" + "sync" below although the task's sync suffix is "+gone%bdate%".
  EXPECT_EQ(Bak.DirPrefix, "oldbak");
  // The history count must not stay in the suffix, or numbered copies
  // would not be recognised.
  EXPECT_EQ(Bak.FileSuffix, "bak-#");
  EXPECT_EQ(Sync.DirPrefix, "_sync");
  EXPECT_EQ(Sync.FileSuffix, "+gone%bdate%");

  TMemIniFile Empty(Dir / "empty.buj");
  // Bak and Sync are reused on purpose: values from the first task must not linger when the second
  // one has no entries.
  ReadSecSettingsFromTask(Empty, Bak, Sync);
  EXPECT_EQ(Bak.DirPrefix, "~bak");
  EXPECT_EQ(Bak.FileSuffix, "bak");
  EXPECT_EQ(Sync.FileSuffix, "sync");
}

// ---- Dates in names ----------------------------------------------------------------

TEST_F(SecCopyNamesTest, TryExtractDate) {
  struct Case {
    const char* Text;
    size_t Pos;
    bool Ok;
    int Year, Month, Day;
  };
  // Pos counts from 1: in "~bak-2023-12-24" five characters precede the year, so the date starts
  // at 6. Position 0 is refused, as is a start too close to the end: "x2024-05-01" from 3 leaves
  // nine characters where ten are needed.
  const Case Cases[] = {
      {"2024-05-01", 1, true, 2024, 5, 1},
      {"~bak-2023-12-24", 6, true, 2023, 12, 24},
      // The separators are not looked at, only the digits.
      {"2024_05_01", 1, true, 2024, 5, 1},
      {"2024-02-30", 1, false, 0, 0, 0},
      {"2024-13-01", 1, false, 0, 0, 0},
      {"2024-0a-01", 1, false, 0, 0, 0},
      {"2024-05-0", 1, false, 0, 0, 0},
      {"x2024-05-01", 3, false, 0, 0, 0},
      {"2024-05-01", 0, false, 0, 0, 0},
      {"", 1, false, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text) + " @" + std::to_string(C.Pos));
    // A non-zero start proves that a failed extraction sets the date to 0 instead of leaving it
    // alone.
    TDateTime Date = 12345;
    EXPECT_EQ(TryExtractDate(C.Text, C.Pos, Date), C.Ok);
    TDateTime Expected = 0;
    if (C.Ok) {
      ASSERT_TRUE(EncodeDateTime(C.Year, C.Month, C.Day, 0, 0, 0, 0, Expected));
    }
    EXPECT_EQ(Date, Expected);
  }
}

TEST_F(SecCopyNamesTest, TryExtractUnixDate) {
  int32_t Seconds = -1;
  EXPECT_TRUE(TryExtractUnixDate("1970-01-02", 1, Seconds));
  // One day after the epoch is 86400 seconds, so the date counts as midnight with no time zone
  // shift.
  EXPECT_EQ(Seconds, 86400);
  EXPECT_TRUE(TryExtractUnixDate("d-2024-05-01", 3, Seconds));
  EXPECT_EQ(Seconds, 1714521600);
  // Beyond what 32 bits hold.
  EXPECT_FALSE(TryExtractUnixDate("2040-01-01", 1, Seconds));
  EXPECT_EQ(Seconds, 0);
  // Set again because the failure before left 0, which would hide whether this call clears the
  // value itself.
  Seconds = -1;
  EXPECT_FALSE(TryExtractUnixDate("2024-02-30", 1, Seconds));
  EXPECT_EQ(Seconds, 0);
}

}  // namespace
