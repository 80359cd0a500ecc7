/*
 * Checks how task files are read, written and updated after a run, along with type list files and
 * the mail profile template. Most tests write a small ini text into a temporary folder, read it
 * into a TBackupTaskData and check its fields, or write a task and look at the stored keys and at
 * what a second read gives. TTaskFileResult keeps two kinds of trouble apart: Error and ErrorText
 * for a file that could not be read or written, and Findings for a file that was read but holds
 * values a run cannot honour. Keys that are missing fall back on the global ZvSettings, which the
 * fixture fixes.
 */
#include "tasks/backup/BackupTaskFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "BuildInfo.h"
#include "core/IniFileUtils.h"
#include "core/TextCodec.h"
#include "core/ZvSettings.h"
#include "support/ScopedMediumPlaces.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// A task file as a user's editor would leave it: UTF-8 with a mark, CR LF.
void WriteTaskText(const std::string& Path, const std::string& Text) {
  std::string Bytes = "\xEF\xBB\xBF";
  for (char Ch : Text) {
    // Callers write plain "\n" line ends; "[Global]\n" is stored as "[Global]\r\n". A text that
    // already held "\r\n" would get the carriage return twice.
    if (Ch == '\n') Bytes += '\r';
    Bytes += Ch;
  }
  WriteFileBytes(Path, Bytes);
}

// The program settings the reader falls back on, fixed for every test.
class BackupTaskFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The whole structure is saved and then reset, so a setting not named below has its built-in
    // default and not what another test left in it. TearDown puts the saved copy back.
    Saved = ZvSettings;
    ZvSettings = TZvSettings();
    ZvSettings.CopySettings.NoCompress = "zip,7z";
    // A task without a Compress key is expected to compress because of this value.
    ZvSettings.CopySettings.CompMode = 1;
    ZvSettings.CopySettings.BufferSize = 262144;
    ZvSettings.CopySettings.FTPBufferSize = 65536;
    ZvSettings.OtherSettings.DefDriveId = "Drv?";
    // Holds bits up to 0x100 but not 0x400, so a task that falls back on it gets no error list.
    ZvSettings.LogSettings.LogMode = 0x1FF;
    ZvSettings.SecCopySettings.BakPrefix = "BAK-";
    ZvSettings.SecCopySettings.BakSuffix = "bak";
    ZvSettings.SecCopySettings.SyncPrefix = "SYNC-";
    ZvSettings.SecCopySettings.SyncSuffix = "sync";
    std::filesystem::create_directories(Dir / "src1");
    std::filesystem::create_directories(Dir / "src2");
  }
  void TearDown() override { ZvSettings = Saved; }

  // Always writes to the same task.buj and reads it with default options, so a second call in a
  // test replaces the first file. Tests that need other read options write the text themselves and
  // call ReadTaskFile directly.
  bool Read(const std::string& Text, TBackupTaskData& Task, TTaskFileResult& Result) {
    WriteTaskText(Dir / "task.buj", Text);
    return ReadTaskFile(Dir / "task.buj", Task, TTaskReadOptions(), Result);
  }

  TZvSettings Saved;
  TempDir Dir;
};

// ---- The whole file ---------------------------------------------------------------

std::string DataFile(const std::string& Name) {
  return std::string(ZV_SOURCE_DIR) + "/tests/tasks/backup/data/" + Name;
}

// The golden file names the version as "@VERSION@".
std::string GoldenBytes() {
  std::string Bytes = ReadFileBytes(DataFile("full-task-golden.buj"));
  // The golden file is stored as UTF-16LE, so the mark has to be encoded the same way before it
  // can be found among the bytes. Only its first occurrence is replaced; a file without the mark
  // is returned unchanged.
  const std::string Mark = Utf8ToUtf16LE("@VERSION@");
  const size_t At = Bytes.find(Mark);
  if (At != std::string::npos) Bytes.replace(At, Mark.size(), Utf8ToUtf16LE(ZV_VERSION_TEXT));
  return Bytes;
}

TEST_F(BackupTaskFileTest, HandWrittenTaskIsWrittenBackAsTheGoldenFile) {
  // Every key of "Global", two entries, UTF-8 with a mark as a text editor
  // leaves it, with hexadecimal numbers and keys out of the writer's order.
  WriteFileBytes(Dir / "daily.buj", ReadFileBytes(DataFile("full-task.buj")));
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(Dir / "daily.buj", Task, TTaskReadOptions(), Result));
  // The message is streamed only when the expectation fails, and then there is at least one
  // finding, so index 0 exists. The other tests that stream Findings[0] rely on the same.
  EXPECT_TRUE(Result.Findings.empty()) << Result.Findings[0].Message;
  // The comparison is by bytes, so the order of the keys, the line ends and the encoding are all
  // part of what the writer has to keep.
  ASSERT_TRUE(WriteTaskFile(Dir / "out.buj", Task, TTaskWriteOptions(), Result))
      << Result.ErrorText;
  const std::string Golden = GoldenBytes();
  EXPECT_EQ(ReadFileBytes(Dir / "out.buj"), Golden);

  // Writes over the file just made: an existing target must not change the result, for example
  // through keys that are kept or added twice.
  ASSERT_TRUE(WriteTaskFile(Dir / "out.buj", Task, TTaskWriteOptions(), Result));
  EXPECT_EQ(ReadFileBytes(Dir / "out.buj"), Golden);
  // Now the writer's own output is the input. Reading it and writing it again must give the same
  // bytes, which shows that no value is lost or altered between writer and reader.
  TBackupTaskData Again;
  ASSERT_TRUE(ReadTaskFile(Dir / "out.buj", Again, TTaskReadOptions(), Result));
  ASSERT_TRUE(WriteTaskFile(Dir / "again.buj", Again, TTaskWriteOptions(), Result));
  EXPECT_EQ(ReadFileBytes(Dir / "again.buj"), Golden);
}

// ---- Defaults and older keys --------------------------------------------------

TEST_F(BackupTaskFileTest, GlobalKeysOfOlderFilesAndDefaults) {
  struct TCase {
    const char* Name;
    const char* Global;  // lines of section "Global" besides DirCount
    // Gets the task only; whether the file could be read at all is asserted once in the loop
    // below.
    std::function<void(const TBackupTaskData&)> Check;
  };
  const TCase Cases[] = {
      {"older name of EncryptFilenames", "Encrypt=1\nDestMode=4\nEncrypFilenames=1\n",
       [](const TBackupTaskData& T) { EXPECT_TRUE(T.EncryptFilenames); }},
      {"file names are not encrypted without encryption", "DestMode=4\nEncryptFilenames=1\n",
       [](const TBackupTaskData& T) { EXPECT_FALSE(T.EncryptFilenames); }},
      {"file names are encrypted only inside zip archives",
       "Encrypt=1\nDestMode=1\nEncryptFilenames=1\n",
       [](const TBackupTaskData& T) { EXPECT_FALSE(T.EncryptFilenames); }},
      {"exact time and size comparison", "CompareExact=1\nCompareSize=1\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.CompareMode, 2); }},
      {"exact time comparison", "CompareExact=1\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.CompareMode, 1); }},
      {"CompareMode wins over the older keys", "CompareMode=0\nCompareExact=1\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.CompareMode, 0); }},
      {"empty list of uncompressed types", "NoCompTypes=#\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.NoCompTypes, ""); }},
      {"program's list of uncompressed types", "",
       [](const TBackupTaskData& T) {
         // Both values come from the fixture's program settings, as this case has no lines of its
         // own.
         EXPECT_EQ(T.NoCompTypes, "zip,7z");
         EXPECT_TRUE(T.Compress);  // the program compresses by default
         EXPECT_FALSE(T.ZipCompress);
       }},
      {"as zip only together with compression", "Compress=0\nCompressAsZip=1\n",
       [](const TBackupTaskData& T) { EXPECT_FALSE(T.ZipCompress); }},
      {"rate of older files from the FTP section", "[Ftp]\nSpeed=300\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.MaxRate, 300); }},
      {"rate 0 yields to the FTP section's", "Speed=0\n[Ftp]\nSpeed=300\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.MaxRate, 300); }},
      {"junction options ignored while junctions are left out",
       "IgnoreJunctions=1\nAllowJunctions=1\nFollowJunctions=1\n",
       [](const TBackupTaskData& T) {
         EXPECT_FALSE(T.UseJunctions);
         EXPECT_FALSE(T.FollowJunctions);
       }},
      {"log mode of the program, error list from bit 0x400", "",
       [](const TBackupTaskData& T) {
         // The program's mode 0x1FF is not taken over whole: bit 0x80, for one, is set in it but
         // missing from 0x47. The next case keeps that bit, because there it stands in the task's
         // own key.
         EXPECT_EQ(T.TaskProtMode, 0x47);
         EXPECT_FALSE(T.ShowErrors);
       }},
      {"error list flag", "LogFile=0x482\n",
       [](const TBackupTaskData& T) {
         // 0x482 is split in two: bit 0x400 becomes ShowErrors, and the remaining 0x82 stays as
         // the log mode.
         EXPECT_EQ(T.TaskProtMode, 0x82);
         EXPECT_TRUE(T.ShowErrors);
       }},
      {"fixed password without a password asks at run time", "Encrypt=3\nFixPassword=1\n",
       [](const TBackupTaskData& T) {
         // Encryption stays on with the 256-bit key length; only FixPassword is withdrawn, since
         // the file holds no password that could be fixed.
         EXPECT_TRUE(T.Encrypt);
         EXPECT_EQ(T.KeyLength, kl256);
         EXPECT_FALSE(T.FixPassword);
       }},
      {"any other encryption value is the automatic key length", "Encrypt=7\n",
       [](const TBackupTaskData& T) {
         EXPECT_TRUE(T.Encrypt);
         EXPECT_EQ(T.KeyLength, klAuto);
       }},
      {"destination is never cleared for zip methods", "ClearDest=1\nDestMode=4\nUseArch=1\n",
       [](const TBackupTaskData& T) { EXPECT_FALSE(T.ClearDest); }},
      {"update mode without the archive bit drops its options", "ArchBit=1\nOnlyArch=1\n",
       [](const TBackupTaskData& T) {
         EXPECT_FALSE(T.ArchBit);
         EXPECT_FALSE(T.OnlyArch);
       }},
      {"buffer size of an FTP task", "FtpBackup=1\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.TaskBufferSize, 65536); }},
      {"buffer size of a local task", "",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.TaskBufferSize, 262144); }},
      {"zip name of method 5 is shown behind the root folder", "DestMode=5\nZipName=-%date%\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.ZipName, "<root directory>-%date%"); }},
      {"empty zip name takes the user's pattern", "ZipDefault=Mine-%date%\nZipName=\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.ZipName, "Mine-%date%"); }},
      {"quotes of older files are kept as #", "Note=say #hi#\nPreCommand=#/bin/true# -x\n",
       [](const TBackupTaskData& T) {
         // Without RawQuotes in the file each # is read as a quote, in the note as well as in the
         // command. The next case sets RawQuotes=1 and keeps both its # and its quotes.
         EXPECT_EQ(T.TaskNote, "say \"hi\"");
         EXPECT_EQ(T.BuPreCmd.Command, "\"/bin/true\" -x");
       }},
      {"a file with raw quotes keeps its #", "RawQuotes=1\nNote=%d#7% \"#1\"\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.TaskNote, "%d#7% \"#1\""); }},
      {"last backup in ISO form", "LastBackup=2024-03-05 17:04:09\n",
       [](const TBackupTaskData& T) {
         TDateTime Expected;
         ASSERT_TRUE(EncodeDateTime(2024, 3, 5, 17, 4, 9, 0, Expected));
         EXPECT_DOUBLE_EQ(T.LastBackup, Expected);
       }},
      {"unreadable last backup is never", "LastBackup=yesterday\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.LastBackup, 0); }},
      {"report mail with a server and recipients",
       "SendMail=2\n[Mail]\nSMTP=smtp.example.org\nRecipients=me@example.org\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.MailMode, mmError); }},
      {"no report mail without recipients", "SendMail=2\n[Mail]\nSMTP=smtp.example.org\n",
       [](const TBackupTaskData& T) { EXPECT_EQ(T.MailMode, mmNone); }},
      {"directory filters: older description form, quotes, expressions",
       "[DirFilter]\nMask000=old|*.tmp\nMask001=\"my cache\"\nMask002=#^(a|b)$\n"
       "Mask003=##x|y\nMask004=\nMask005=never read\nCount=5\n",
       [](const TBackupTaskData& T) {
         // Mask000 loses the description before the bar and Mask001 its quotes. Mask002 starts
         // with # and is an expression, so its bar belongs to it. Mask003 has ## before a
         // description and yields just "y". The empty Mask004 gives no filter, and Mask005 lies
         // beyond Count=5, which ends at Mask004.
         EXPECT_EQ(T.DirFilters, (std::vector<std::string>{"*.tmp", "my cache", "#^(a|b)$", "y"}));
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Text = "[Global]\n";
    std::string Global = Case.Global;
    // Lines after a section header of their own go behind Global's.
    size_t Other = Global.find('[');
    // DirCount must come before any other section header or it would not belong to Global.
    // "Speed=0\n[Ftp]\nSpeed=300\n" becomes "[Global]\nSpeed=0\nDirCount=0\n[Ftp]\nSpeed=300\n".
    // Without a bracket, Other is npos and substr takes the whole text.
    Text += Global.substr(0, Other) + "DirCount=0\n";
    if (Other != std::string::npos) Text += Global.substr(Other);
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(Read(Text, Task, Result)) << Result.ErrorText;
    Case.Check(Task);
  }
}

TEST_F(BackupTaskFileTest, EncrypFilenamesIsReplacedOnSave) {
  TBackupTaskData Task;
  TTaskFileResult Result;
  // The task needs an entry: one without entries is written in a short form that has no key for
  // encrypted file names.
  const std::string Source = Dir / "src1";
  ASSERT_TRUE(Read("[Global]\nEncrypt=1\nDestMode=4\nEncrypFilenames=1\nDirCount=1\n"
                   "[Dir000]\nSource=" + Source + "\n",
                   Task, Result));
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
  auto Ini = TUnicodeIniFile::CreateForRead(Dir / "task.buj");
  // Both names are checked, since a file holding the old and the new key could later say two
  // different things.
  EXPECT_FALSE(Ini->ValueExists("Global", "EncrypFilenames"));
  EXPECT_EQ(Ini->ReadString("Global", "EncryptFilenames", ""), "1");
}

TEST_F(BackupTaskFileTest, EntryKeysOfOlderFilesAndDefaults) {
  const std::string Src = Dir / "src1";
  // The first entry names this folder as a tag and also "gone/", which does not exist, so that
  // tags of present and of missing folders are both covered.
  std::filesystem::create_directories(Dir / "src1/sub dir");
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(Read("[Global]\nDirCount=4\n"
                   "[Dir000]\nSource=" + Src + "\nTimeMode=9\nFileCount=3\nByteCountH=0\n"
                   "ByteCountL=-1\nSubCount=4\nSubDir000=\"sub dir/\"\nSubDir001=/etc/\n"
                   "SubDir002=../outside/\nSubDir003=gone/\n"
                   "[Dir001]\nSource=" + Src + "\nFileCount=-1\nFilter=*.*\nMinSize=10|x\n"
                   "[Dir002]\nSource=\n"
                   "[Dir003]\nSource=" + Dir / "src2" + "\nFileCount=5\nByteCountH=1\n"
                   "ByteCountL=5\nBackupMode=0\nInclude=DOC,\"A B\",TXT\nExclude=TMP\n"
                   "Filter=*.doc\n",
                   Task, Result))
      << Result.ErrorText;
  // Four sections are counted, but Dir002 has an empty source. From there on the index in Dirs and
  // the section number differ: Dirs[2] is Dir003.
  ASSERT_EQ(Task.Dirs.size(), 3u);
  const TExtensionList& First = Task.Dirs[0];
  EXPECT_EQ(First.TmPeriod.Mode, tmAll);
  EXPECT_EQ(First.ICount, 3);
  EXPECT_EQ(First.IBytes, 0xFFFFFFFFLL);  // the low half is unsigned
  // Neither Dir000 nor Dir001 has a BackupMode key. The first, with FileCount=3, reads as false,
  // and the second, with FileCount=-1, as true.
  EXPECT_FALSE(First.DoUpdate);
  EXPECT_TRUE(First.IsAvailable);
  EXPECT_EQ(First.FFilter.Mode(), fmOff);  // no filter text: nothing to filter by
  // Tags below the source only; a tag of a folder missing now stays.
  std::vector<std::string> Tags;
  for (const auto& Tag : First.SubDirList) Tags.push_back(Tag.first);
  // The list is ordered by path and not by the file's numbering, so "gone" comes before "sub dir".
  // "/etc/" is absolute and "../outside/" leaves the source, so both are dropped.
  EXPECT_EQ(Tags, (std::vector<std::string>{Src + "/gone/", Src + "/sub dir/"}));
  {
    TBackupTaskData One;
    One.Dirs.push_back(First);
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(Dir / "one.buj", One, TTaskWriteOptions(), Written));
    auto Ini = TUnicodeIniFile::CreateForRead(Dir / "one.buj");
    // The writer numbers the tags anew in the order of the list and stores them relative to the
    // source, with quotes around a name that has a blank. SubCount becomes 2, the tags that are
    // left, and not the 4 that were read.
    EXPECT_EQ(Ini->ReadString("Dir000", "SubDir000", ""), "gone/");
    EXPECT_EQ(Ini->ReadString("Dir000", "SubDir001", ""), "\"sub dir/\"");
    EXPECT_EQ(Ini->ReadString("Dir000", "SubCount", ""), "2");
  }

  const TExtensionList& Second = Task.Dirs[1];
  EXPECT_TRUE(Second.DoUpdate);
  EXPECT_EQ(Second.FFilter.Mode(), fmOff);  // match-all mask: no filter
  // Only the number before the bar counts in "10|x"; the unreadable rest does no harm. MaxSize has
  // no key here and takes its default.
  EXPECT_EQ(Second.SizeLimits.MinSize, 10);
  EXPECT_EQ(Second.SizeLimits.MaxSize, kDefaultMaxSize);
  EXPECT_EQ(Second.Section, "Dir001");

  // The flag carries over to later entries; the empty section is skipped.
  const TExtensionList& Fourth = Task.Dirs[2];
  EXPECT_EQ(Fourth.Section, "Dir003");
  EXPECT_TRUE(Fourth.DoUpdate);
  // High half 1 and low half 5 make 4294967296 + 5 bytes.
  EXPECT_EQ(Fourth.IBytes, (1LL << 32) + 5);
  // The section holds both an Include and an Exclude list. Both are read, and the mode is to
  // include.
  EXPECT_EQ(Fourth.InclMode, buInclude);
  EXPECT_EQ(Fourth.Include.Names(), (std::vector<std::string>{"DOC", "A B", "TXT"}));
  // The index records the position in the file's list, counted from 0, so the third name, TXT, has
  // 2.
  EXPECT_EQ(Fourth.Include[2].Data.Index, 2);
  EXPECT_EQ(Fourth.Exclude.Names(), (std::vector<std::string>{"TMP"}));
  // There is a filter text but no FilterMode key, and the filter then includes. Without a text, as
  // in the first entry, it is off.
  EXPECT_EQ(Fourth.FFilter.Mode(), fmInclude);
}

// A date or time that does not read, or a missing date, selects all files
// (more is copied, and a synchronisation deletes nothing a narrower
// selection keeps); it is no reason to refuse the task. A time of day a
// locale wrote with dots is a time.
TEST_F(BackupTaskFileTest, DatesThatDoNotReadSelectAllFiles) {
  struct TCase {
    std::string Keys;
    TTimeMode Mode;
    double DayTime;  // checked when not negative
  };
  // Two good dates, so that in the cases that use them only the time mode or the time of day can
  // decide the result.
  const std::string Dates = "DateFrom=2024-01-01\nDateTo=2024-01-31\n";
  const TCase Cases[] = {
      {"TimeMode=1\nDateFrom=2024-02-30\nDateTo=2024-01-31\n", tmAll, -1},
      {"TimeMode=1\nDateTo=2024-01-31\n", tmAll, -1},  // a missing date is no date either
      {"TimeMode=1\nDateFrom=2024-01-01\n", tmAll, -1},
      {"TimeMode=2\nDateFrom=2024-01-01\nDateTo=03/15/2024x\n", tmAll, -1},
      {"TimeMode=3\nDateFrom=2024-01-01\nDateTo=never\n", tmAll, -1},
      {"TimeMode=5\nDateFrom=garbage\nDateTo=2024-01-31\n", tmAll, -1},
      {"TimeMode=4\nDayTime=25:00\n" + Dates, tmAll, -1},
      {"TimeMode=4\nDayTime=soon\n" + Dates, tmAll, -1},
      {"TimeMode=4\n" + Dates, tmToday, 6.0 / 24},  // 06:00 by default
      {"TimeMode=4\nDayTime=08.00\n" + Dates, tmToday, 8.0 / 24},
      {"TimeMode=4\nDayTime=8.30\n" + Dates, tmToday, 8.5 / 24},
      {"TimeMode=4\nDayTime=08:00\n" + Dates, tmToday, 8.0 / 24},
      {"TimeMode=3\n" + Dates, tmSpan, -1},
      // Above 7 the selection is "All".
      {"TimeMode=12\n" + Dates, tmAll, -1},
      // A date an older version wrote in a day-first locale reads without one.
      {"TimeMode=1\nDateFrom=31.12.2020\nDateTo=31-12-2020\n", tmNewer, -1},
  };
  const std::string Src = Dir / "src1";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Keys);
    TBackupTaskData Task;
    TTaskFileResult Result;
    // The keys go to the end of the text and so into Dir001. Dir000 stays plain, which is why the
    // loop looks at Dirs[1].
    ASSERT_TRUE(Read("[Global]\nDirCount=2\n[Dir000]\nSource=" + Src + "\n[Dir001]\nSource=" +
                         Src + "\n" + Case.Keys,
                     Task, Result));
    ASSERT_EQ(Task.Dirs.size(), 2u);
    EXPECT_EQ(Task.Dirs[1].TmPeriod.Mode, Case.Mode);
    EXPECT_TRUE(Result.Findings.empty()) << Result.Findings[0].Message;
    if (Case.DayTime >= 0) {
      // A time of day is a fraction of a day: "8.30" is half past eight, so 8.5 / 24, about
      // 0.354167. The tolerance of 1e-6 days is less than a tenth of a second.
      EXPECT_NEAR(Task.Dirs[1].TmPeriod.DayTime, Case.DayTime, 1e-6);
    }
  }
}

// A method number out of range would run another kind of backup than the
// one the task was written for, and an absurd count of sources would spin
// through sections that are not there: both make the task invalid and say
// which key is wrong. A count beyond the sections present reads what is.
TEST_F(BackupTaskFileTest, OutOfRangeMethodsAndSourceCountsAreFindings) {
  struct TCase {
    const char* Keys;
    const char* Key;  // of the finding; nullptr for none
    // Every text has just one section, Dir000. A count of 1 and one of 5000 therefore both give
    // one entry, while a refused count gives none, as no section is read then.
    size_t Entries;
  };
  const TCase Cases[] = {
      {"DestMode=99\nDirCount=1\n", "DestMode", 1},
      {"DestMode=-1\nDirCount=1\n", "DestMode", 1},
      {"DestMode=zip\nDirCount=1\n", "DestMode", 1},
      {"DestMode=7\nDirCount=1\n", nullptr, 1},
      {"DirCount=999999999\n", "DirCount", 0},
      {"DirCount=-3\n", "DirCount", 0},
      {"DirCount=5000\n", nullptr, 1},
  };
  const std::string Src = Dir / "src1";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Keys);
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(Read(std::string("[Global]\n") + Case.Keys + "[Dir000]\nSource=" + Src + "\n", Task,
                     Result));
    // A bad DestMode does not stop the reading: the entry is still there, next to the finding.
    // ReadTaskFile returns true in all these cases, so a caller has to look at Findings before it
    // runs the task.
    EXPECT_EQ(Task.Dirs.size(), Case.Entries);
    if (Case.Key == nullptr) {
      EXPECT_TRUE(Result.Findings.empty());
      continue;
    }
    // Asserted, as the lines below index the finding. Exactly one is wanted: one wrong key must
    // not bring further messages with it.
    ASSERT_EQ(Result.Findings.size(), 1u);
    EXPECT_EQ(Result.Findings[0].Section, "Global");
    EXPECT_EQ(Result.Findings[0].Key, Case.Key);
    EXPECT_NE(Result.Findings[0].Message.find(std::string("\"") + Case.Key + "\""),
              std::string::npos)
        << Result.Findings[0].Message;
  }
}

// A value that is there but does not read, or lies outside what its option
// knows, would be taken as a default that selects other files (an exclude
// filter that does not compile excluded every file, and synchronisation then
// deleted every copy): each makes the task invalid and names its key. Values
// that older files hold, and keys that are missing, read as they always did.
TEST_F(BackupTaskFileTest, PresentValuesARunCannotHonourAreFindings) {
  struct TCase {
    const char* Section;  // where Keys go
    const char* Keys;
    const char* Key;  // of the finding; nullptr for none
  };
  // Many cases form pairs in which the same bad value counts only where the option is in use:
  // MinSize=lots is a finding with SizeMode=2 and none with SizeMode=0, and a broken Filter none
  // with FilterMode=0. The BakSuffix cases do the same for the text behind the # or the bar:
  // "bak-#12/3/2" reads, while "bak-#5/4" with its last part missing is reported.
  const TCase Cases[] = {
      {"Dir001", "Regular=1\nFilterMode=2\nFilter=(\n", "Filter"},
      {"Dir001", "Regular=1\nFilterMode=1\nFilter=(\n", "Filter"},
      {"Dir001", "FilterMode=2\nFilter=old[\n", "Filter"},
      {"Dir001", "Regular=1\nFilterMode=0\nFilter=(\n", nullptr},  // off: nothing to apply
      {"Dir001", "Regular=1\nFilterMode=2\nFilter=\\.tmp$\n", nullptr},
      {"Dir001", "ExtRegular=1\nExtFilterMode=1\nExtFilter=*+\n", "ExtFilter"},
      {"Dir001", "ExtRegular=1\nExtFilter=*+\n", nullptr},
      {"Dir001", "FilterMode=3\n", "FilterMode"},
      {"Dir001", "FilterMode=exclude\n", "FilterMode"},
      {"Dir001", "ExtFilterMode=-1\n", "ExtFilterMode"},
      {"Dir001", "Regular=yes\n", "Regular"},
      {"Dir001", "Enabled=on\n", "Enabled"},
      {"Dir001", "IncludeDirs=x\n", "IncludeDirs"},
      {"Dir001", "FileMode=3\n", "FileMode"},
      {"Dir001", "TimeMode=11\n", nullptr},  // above 7: "All"
      {"Dir001", "TimeMode=2147483647\n", nullptr},
      {"Dir001", "TimeMode=-1\n", "TimeMode"},
      {"Dir001", "TimeMode=newer\n", "TimeMode"},
      {"Dir001", "TimeMode=9\n", nullptr},  // read as "All", as older files expect
      {"Dir001", "UseCreationTime=3\n", "UseCreationTime"},
      {"Dir001", "TimeMode=5\nDays=many\nDateFrom=2024-01-01\nDateTo=2024-01-31\n", "Days"},
      {"Dir001", "TimeMode=6\nDays=-2\nDateFrom=2024-01-01\nDateTo=2024-01-31\n", "Days"},
      {"Dir001", "TimeMode=5\nDays=30\n", nullptr},
      {"Dir001", "TimeMode=0\nDays=many\n", nullptr},  // days unused
      {"Dir001", "SizeMode=4\n", "SizeMode"},
      {"Dir001", "SizeMode=2\nMinSize=lots\n", "MinSize"},
      {"Dir001", "SizeMode=1\nMaxSize=-5\n", "MaxSize"},
      {"Dir001", "SizeMode=3\nMinSize=10|20\nMaxSize=100\n", nullptr},
      {"Dir001", "SizeMode=0\nMinSize=lots\n", nullptr},  // sizes unused
      {"Dir001", "SizeMode=2\nMinSize=0x400\n", nullptr},
      {"Dir001", "Attributes=256\n", "Attributes"},
      {"Dir001", "Attributes=3\n", "Attributes"},  // a fourth rule for "archive"
      {"Dir001", "Attributes=154\n", nullptr},
      {"Dir001", "BackupMode=all\n", "BackupMode"},
      {"Dir001", "DirFilter=cache*,#(\n", "DirFilter"},
      {"Dir001", "DirFilter=cache*,#^tmp$\n", nullptr},
      {"Global", "SyncMode=4\n", "SyncMode"},
      {"Global", "SyncMode=3\n", nullptr},
      {"Global", "CompareMode=4\n", "CompareMode"},
      {"Global", "CompareMode=3\n", nullptr},  // sizes only
      {"Global", "Timespan=0\n", nullptr},
      {"Global", "Timespan=-1\n", "Timespan"},
      {"Global", "ClearDest=yes\n", "ClearDest"},
      {"Global", "DeleteFile=x\n", "DeleteFile"},
      {"Global", "SyncBefore=\n", "SyncBefore"},
      {"Global", "BakSecMode=6\n", "BakSecMode"},
      {"Global", "ChangeNames=3\n", "ChangeNames"},
      {"Global", "Encrypt=5\n", nullptr},  // any number above 0 encrypts
      {"Global", "Encrypt=-1\n", "Encrypt"},
      {"Global", "ZipSize=big\n", "ZipSize"},
      {"Global", "SendMail=3\n", "SendMail"},
      {"Global", "PreWait=active\n", "PreWait"},
      {"Global", "PostWait=8193\n", nullptr},
      {"Global", "BackupCount=many\n", "BackupCount"},
      {"Global", "BackupCount=-1\n", "BackupCount"},
      {"Global", "BackupCount=7\n", nullptr},
      // A history, age or minimum that does not read would keep one copy
      // and delete the older ones.
      {"Global", "BakSuffix=bak-#x\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#0\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#5-4/2\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#5/four/2\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#5/4/two\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#5/4/\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#5/4\n", "BakSuffix"},
      {"Global", "BakSuffix=bak/x/\n", "BakSuffix"},
      {"Global", "BakSuffix=bak/4\n", "BakSuffix"},
      {"Global", "BakSuffix=bak-#12/3/2\n", nullptr},
      {"Global", "BakSuffix=bak-#7\n", nullptr},
      {"Global", "BakSuffix=bak-#\n", nullptr},
      {"Global", "BakSuffix=bak/5/\n", nullptr},
      {"Global", "BakSuffix=bak/4/1\n", nullptr},
      {"Global", "BakSuffix=bak%bdate%\n", nullptr},
      {"Global", "BakSuffix=\n", nullptr},
  };
  const std::string Src = Dir / "src1";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Section) + ": " + Case.Keys);
    const bool InGlobal = std::string(Case.Section) == "Global";
    TBackupTaskData Task;
    TTaskFileResult Result;
    // The keys are put either before [Dir000], so that they belong to Global, or at the very end,
    // so that they belong to Dir001. Case.Section therefore has to be one of these two names.
    ASSERT_TRUE(Read(std::string("[Global]\nDirCount=2\n") + (InGlobal ? Case.Keys : "") +
                         "[Dir000]\nSource=" + Src + "\n[Dir001]\nSource=" + Src + "\n" +
                         (InGlobal ? "" : Case.Keys),
                     Task, Result));
    // A finding does not remove its entry; both sources are read in every case.
    ASSERT_EQ(Task.Dirs.size(), 2u);
    if (Case.Key == nullptr) {
      EXPECT_TRUE(Result.Findings.empty()) << Result.Findings[0].Message;
      continue;
    }
    ASSERT_EQ(Result.Findings.size(), 1u);
    const TTaskFileFinding& Finding = Result.Findings[0];
    EXPECT_EQ(Finding.Section, Case.Section);
    EXPECT_EQ(Finding.Key, Case.Key);
    // -1 means that the finding belongs to no entry. Otherwise it is the position in Dirs, here 1,
    // which lets a caller lead the user to the right line.
    EXPECT_EQ(Finding.DirIndex, InGlobal ? -1 : 1);
    EXPECT_NE(Finding.Message.find(std::string("key \"") + Case.Key + "\""), std::string::npos)
        << Finding.Message;
  }
}

// The editor opens such a task and says what is wrong; saved before the
// filter is mended, the entry must not become one that excludes every file
// (the rejected text is gone, and an exclude filter passing everything would
// be a valid one).
TEST_F(BackupTaskFileTest, ARejectedFilterIsSavedSwitchedOff) {
  // Include and exclude are both tried, because a filter that passes everything means opposite
  // things in them: every file or none.
  for (const char* Mode : {"1", "2"}) {
    SCOPED_TRACE(Mode);
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(Read(std::string("[Global]\nDirCount=1\n[Dir000]\nSource=") + (Dir / "src1") +
                         "\nRegular=1\nFilterMode=" + Mode + "\nFilter=(\n",
                     Task, Result));
    ASSERT_EQ(Result.Findings.size(), 1u);
    // A task with findings can be written all the same. The writer does not refuse it, so what it
    // stores for the rejected filter has to be harmless when read again.
    ASSERT_TRUE(WriteTaskFile(Dir / "saved.buj", Task, TTaskWriteOptions(), Result));
    TBackupTaskData Saved;
    TTaskFileResult Again;
    ASSERT_TRUE(ReadTaskFile(Dir / "saved.buj", Saved, TTaskReadOptions(), Again));
    // The saved file no longer names the filter as wrong, so nothing would stop a run from using
    // it. That is why the next two lines check that the filter is off and lets a file through.
    EXPECT_TRUE(Again.Findings.empty());
    EXPECT_EQ(Saved.Dirs[0].FFilter.Mode(), fmOff);
    EXPECT_TRUE(Saved.Dirs[0].FFilter.MatchesFilter("a.txt"));
  }
}

// "Sizes only" is a comparison the run knows; it must not come back as
// "newer time stamps".
TEST_F(BackupTaskFileTest, TheSizeOnlyComparisonReadsBack) {
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(Read("[Global]\nCompareMode=3\nDirCount=1\n[Dir000]\nSource=" + Dir / "src1" + "\n",
                   Task, Result));
  // 3 is the highest value the reader takes for this key; 4 is reported as a finding in the table
  // of cases above.
  EXPECT_EQ(Task.CompareMode, 3);
}

// An entry whose file holds no dates (or one its time mode does not use and
// that does not read) keeps the period a new entry starts from: day 0 would
// turn "All since" into "since today" once the user picks it.
TEST_F(BackupTaskFileTest, DatesAnEntryDoesNotHoldAreThoseOfTheDefaultPeriod) {
  TDateTime Now = 0;
  // A fixed moment in place of the clock, so that the default period is the same on every day the
  // test runs.
  ASSERT_TRUE(TryStrToDateTime("2026-05-20 13:00:00", Now));
  TTaskReadOptions Options;
  // The reader does not look at the clock for this: the caller hands in the period that fills the
  // gaps. The fixture's Read passes default options, so this test calls ReadTaskFile itself.
  Options.NewPeriod = NewEntryPeriod(Now);
  TDateTime March = 0;
  ASSERT_TRUE(TryStrToDateTime("2024-03-01", March));
  struct TCase {
    const char* Keys;
    TDateTime From, To;
  };
  const TCase Cases[] = {
      {"", Options.NewPeriod.Dat1, Options.NewPeriod.Dat2},
      {"DateFrom=\nDateTo=\n", Options.NewPeriod.Dat1, Options.NewPeriod.Dat2},
      {"TimeMode=0\nDateFrom=someday\n", Options.NewPeriod.Dat1, Options.NewPeriod.Dat2},
      {"TimeMode=2\nDateTo=2024-03-01\n", Options.NewPeriod.Dat1, March},
      {"DateFrom=2024-03-01\n", March, Options.NewPeriod.Dat2},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Keys);
    WriteTaskText(Dir / "task.buj", std::string("[Global]\nDirCount=1\n[Dir000]\nSource=") +
                                        (Dir / "src1") + "\n" + Case.Keys);
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Task, Options, Result)) << Result.ErrorText;
    ASSERT_EQ(Task.Dirs.size(), 1u);
    // "someday" does not read, but TimeMode=0 makes no use of dates, so it is silently replaced
    // and not reported.
    EXPECT_TRUE(Result.Findings.empty());
    EXPECT_EQ(Task.Dirs[0].TmPeriod.Dat1, Case.From);
    EXPECT_EQ(Task.Dirs[0].TmPeriod.Dat2, Case.To);
    // Guards the expectation itself: if the default period were day 0, the two comparisons above
    // would still hold.
    EXPECT_GT(Task.Dirs[0].TmPeriod.Dat1, 0);
  }
}

std::string FromHex(const std::string& Hex) {
  std::string Bytes;
  // Takes two digits at a time, so "4142" gives "AB". A single digit left at the end is ignored.
  // Writing the test as I + 1 < size keeps an empty text from wrapping round below zero, which
  // size() - 1 would do.
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
  return Bytes;
}

// A count of subfolder tags or folder filters that no task could have
// would walk 2^31 keys a section (hours): it makes the task invalid and
// nothing is walked. A count past the keys there are reads the keys there
// are. Each file is read first in a child that has seconds to finish, so a
// reader that walks the count fails here instead of hanging.
TEST_F(BackupTaskFileTest, SubfolderAndFilterCountsAreBounded) {
  struct TCase {
    const char* Name;
    // Written unchanged, without the byte order mark and the line end conversion of WriteTaskText,
    // so the damaged files reach the reader exactly as given.
    std::string Bytes;  // the whole file
    const char* Section;  // of the finding; nullptr for none
    const char* Key;
    size_t SubDirs;  // tags of the first entry
    size_t Filters;
  };
  const std::string Src = Dir / "src1";
  const TCase Cases[] = {
      {"damaged SubCount",
       FromHex("5b476c6f62616c5d0d0a446972436f756e743d310d0a5b4469723030305d0d0a536f757263653d2f746d700d0a537562436f"
               "756e743d323134373438333634370d0a"),
       "Dir000", "SubCount", 0, 0},
      {"damaged filter count", FromHex("5b44697246696c7465725d0d0a436f756e743d323134373438333634370d0a"), "DirFilter",
       "Count", 0, 0},
      {"SubCount past the tags",
       "[Global]\r\nDirCount=1\r\n[Dir000]\r\nSource=" + Src + "\r\nSubCount=90000\r\nSubDir000=a\r\nSubDir002=b/c\r\n",
       nullptr, nullptr, 2, 0},
      {"filter count past the masks", "[DirFilter]\r\nCount=9000\r\nMask000=*cache*\r\nMask001=tmp\r\n", nullptr,
       nullptr, 0, 2},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(Dir / "task.buj", Case.Bytes);
    // The statement runs in a child process. If the reader is still busy after 20 seconds, the
    // alarm signal ends the child, which is not an exit with code 0, and the expectation fails.
    // std::_Exit leaves at once without running exit handlers or static destructors.
    EXPECT_EXIT(
        {
          alarm(20);
          TBackupTaskData Task;
          TTaskFileResult Result;
          ReadTaskFile(Dir / "task.buj", Task, TTaskReadOptions(), Result);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Needed before the same file is read in this process, where no alarm is set: a reader that
    // failed in the child would hang the whole test program here. EXPECT_EXIT only notes a failure
    // and goes on, so the loop has to stop itself.
    if (HasFailure()) return;
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Task, TTaskReadOptions(), Result));
    // The files that hold only a DirFilter section have no entries, and there is nothing to index.
    if (!Task.Dirs.empty()) {
      EXPECT_EQ(Task.Dirs[0].SubDirList.size(), Case.SubDirs);
    }
    // With Count=9000 and two masks present, two filters come back; the keys that are not there
    // add no empty ones.
    EXPECT_EQ(Task.DirFilters.size(), Case.Filters);
    if (Case.Key == nullptr) {
      EXPECT_TRUE(Result.Findings.empty());
      continue;
    }
    ASSERT_EQ(Result.Findings.size(), 1u);
    EXPECT_EQ(Result.Findings[0].Section, Case.Section);
    EXPECT_EQ(Result.Findings[0].Key, Case.Key);
    // The message has to show the rejected number itself, here the largest signed 32-bit one, so
    // that the user can find it in the file.
    EXPECT_NE(Result.Findings[0].Message.find("2147483647"), std::string::npos) << Result.Findings[0].Message;
  }
}

TEST_F(BackupTaskFileTest, DatesInTheLocaleFormOfOlderFiles) {
  // The format settings are global. They are put back right after the read and before the first
  // assertion, because a failing ASSERT returns from the test and would leave the day-first format
  // to the tests after it.
  const TFormatSettings Saved = DefFormatSettings;
  DefFormatSettings.ShortDateFormat = "dd.mm.yyyy";
  DefFormatSettings.DateSeparator = '.';
  TBackupTaskData Task;
  TTaskFileResult Result;
  // The outcome is kept instead of asserted here for the same reason.
  const bool Ok = Read("[Global]\nLastBackup=05.03.2024 17:04:09\nDirCount=1\n[Dir000]\nSource=" +
                           Dir / "src1" + "\nTimeMode=1\nDateFrom=01.02.2024\n",
                       Task, Result);
  DefFormatSettings = Saved;
  ASSERT_TRUE(Ok);
  TDateTime Expected;
  ASSERT_TRUE(EncodeDateTime(2024, 3, 5, 17, 4, 9, 0, Expected));
  // 05.03.2024 is the fifth of March and not the third of May, so the day-first order was really
  // used. The date below, 01.02.2024, likewise has to be the first of February.
  EXPECT_DOUBLE_EQ(Task.LastBackup, Expected);
  ASSERT_TRUE(EncodeDateTime(2024, 2, 1, 0, 0, 0, 0, Expected));
  EXPECT_DOUBLE_EQ(Task.Dirs[0].TmPeriod.Dat1, Expected);
  EXPECT_TRUE(Result.Findings.empty());
}

// ---- Reading failures ------------------------------------------------------------

TEST_F(BackupTaskFileTest, MissingAndUnreadableFiles) {
  TBackupTaskData Task;
  TTaskFileResult Result;
  EXPECT_FALSE(ReadTaskFile(Dir / "none.buj", Task, TTaskReadOptions(), Result));
  EXPECT_EQ(Result.Error, tfeNotFound);
  // A missing file is told by its error code alone, while the unreadable one below also brings a
  // text with the cause.
  EXPECT_TRUE(Result.ErrorText.empty());

  // Root reads every file.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  WriteTaskText(Dir / "locked.buj", "[Global]\nDirCount=0\n");
  // With no permission bits set, even the file's owner cannot open it. Root still could, which is
  // why the test goes on only after it has given up root's rights.
  ASSERT_EQ(chmod((Dir / "locked.buj").c_str(), 0), 0);
  EXPECT_FALSE(ReadTaskFile(Dir / "locked.buj", Task, TTaskReadOptions(), Result));
  EXPECT_EQ(Result.Error, tfeUnreadable);
  EXPECT_FALSE(Result.ErrorText.empty());
}

TEST_F(BackupTaskFileTest, CancelledVolumeSearchKeepsTheEntriesReadSoFar) {
  TTaskReadOptions Options;
  // The reader asks this function about each source. 0 lets it go on; 1223, returned for the
  // second entry, makes it stop with tfeAborted.
  Options.ResolveSource = [](const TExtensionList& Entry, bool, std::string&) {
    return Entry.Section == "Dir001" ? 1223 : 0;
  };
  WriteTaskText(Dir / "task.buj", "[Global]\nDirCount=3\n[Dir000]\nSource=" + Dir / "src1" +
                                      "\n[Dir001]\nSource=" + Dir / "src2" +
                                      "\n[Dir002]\nSource=" + Dir / "src1" + "\n");
  TBackupTaskData Task;
  TTaskFileResult Result;
  EXPECT_FALSE(ReadTaskFile(Dir / "task.buj", Task, Options, Result));
  EXPECT_EQ(Result.Error, tfeAborted);
  // Dir000 was complete before the stop and stays. The entry at which the search was cancelled is
  // not added, and Dir002 is never reached.
  EXPECT_EQ(Task.Dirs.size(), 1u);
}

TEST_F(BackupTaskFileTest, ImportAppendsOnlyTheEntries) {
  TBackupTaskData Task;
  Task.Destination = "/mine";
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
  TTaskReadOptions Options;
  // Without the reset the task keeps its own global values and its present entry, and the entries
  // of the file are added behind it.
  Options.Reset = false;
  WriteTaskText(Dir / "other.buj", "[Global]\nDestination=/theirs\nDirCount=2\n[Dir000]\nSource=" +
                                       Dir / "src1" + "\n[Dir001]\nSource=" + Dir / "src2" + "\n");
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(Dir / "other.buj", Task, Options, Result));
  EXPECT_EQ(Task.Destination, "/mine");
  // One entry of its own and two imported make three, so index 2 is the other file's Dir001.
  ASSERT_EQ(Task.Dirs.size(), 3u);
  EXPECT_EQ(Task.Dirs[2].VPath, Dir / "src2");
  // A run must not write their counters into this task's "Dir001".
  EXPECT_EQ(Task.Dirs[2].Section, "");
}

TEST_F(BackupTaskFileTest, ReplacementSourceReadsOneEntryForARescan) {
  TTaskReadOptions Options;
  // The folder takes the place of the stored source, and the reading ends after one entry although
  // DirCount is 2.
  Options.ReplaceSource = Dir / "src2";
  WriteTaskText(Dir / "task.buj", "[Global]\nDirCount=2\n[Dir000]\nSource=" + Dir / "src1" +
                                      "\nVolume=STICK\nFileCount=4\nByteCountH=0\nByteCountL=9\n"
                                      "[Dir001]\nSource=" + Dir / "src1" + "\n");
  TBackupTaskData Task;
  TTaskFileResult Result;
  // One file of five bytes. The section says 4 files and 9 bytes, so the values checked below can
  // only come from counting the folder.
  WriteFileBytes(Dir / "src2/a.txt", "12345");
  ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Task, Options, Result));
  ASSERT_EQ(Task.Dirs.size(), 1u);
  EXPECT_EQ(Task.Dirs[0].VPath, Dir / "src2");
  // The label STICK belonged to the source that was replaced and must not be tied to the new
  // folder.
  EXPECT_EQ(Task.Dirs[0].VName, "");
  // Counted in the folder given, not taken from the file.
  EXPECT_EQ(Task.Dirs[0].ICount, 1);
  EXPECT_EQ(Task.Dirs[0].IBytes, 5);
}

// A label stored with a source is what finds its disk wherever it is
// mounted next time: a source whose disk is away (its folder below the
// media folders, an fstab mount point with nothing on it) keeps it, read
// and saved again. A folder of the fixed disk is the source itself, there
// or not: a leftover label is dropped rather than lead the run to another
// disk's folder of the same path.
TEST_F(BackupTaskFileTest, AStoredVolumeLabelStaysOnlyWhereItCanFindARemovableDisk) {
  const zvtest::ScopedMediumPlaces Places(Dir / "places");
  const struct {
    std::string Source;
    // The label expected after reading, writing and reading again; empty means that it is dropped.
    const char* Kept;
  } Cases[] = {
      {Places.Media() + "/GONE/photos", "GONE"},
      {Places.MediaOfUser() + "/STICK/photos", "STICK"},
      {Places.FstabPoint() + "/photos", "DISK"},
      {Dir / "src1", ""},
      {Dir / "gone/photos", ""},
  };
  std::string Text = "[Global]\nDirCount=" + std::to_string(std::size(Cases)) + "\n";
  // Where nothing is to be kept, "STICK" is stored all the same, so that there is a label to drop.
  // The section name takes a single digit after "Dir00", so the table may have ten cases at most.
  for (size_t I = 0; I < std::size(Cases); ++I)
    Text += "[Dir00" + std::to_string(I) + "]\nSource=" + Cases[I].Source + "\nVolume=" +
            (std::string(Cases[I].Kept).empty() ? "STICK" : Cases[I].Kept) + "\n";
  WriteTaskText(Dir / "task.buj", Text);
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Task, TTaskReadOptions(), Result));
  ASSERT_TRUE(WriteTaskFile(Dir / "out.buj", Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  // The second read starts from what the writer stored, so a label lost on either way, or one that
  // wrongly survived, shows here.
  TBackupTaskData Again;
  ASSERT_TRUE(ReadTaskFile(Dir / "out.buj", Again, TTaskReadOptions(), Result));
  ASSERT_EQ(Again.Dirs.size(), std::size(Cases));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Source);
    EXPECT_EQ(Again.Dirs[I].VName, Cases[I].Kept);
    // The path stays the same in every case, whether its folder exists or not and whether the
    // label was kept or dropped.
    EXPECT_EQ(Again.Dirs[I].VPath, Cases[I].Source);
  }
}

TEST_F(BackupTaskFileTest, FolderPatternsTagOnLoadAndOnlyHandTagsAreStored) {
  // "cache" exists at two depths, so the pattern has to be tried below the first level too. Its
  // parent "a" does not match and must stay untagged.
  for (const char* Folder : {"src1/cache", "src1/a/cache", "src1/logs"})
    std::filesystem::create_directories(Dir / Folder);
  const std::string Src = Dir / "src1";
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(Read("[Global]\nDirCount=1\n[Dir000]\nSource=" + Src +
                       "\nDirFilter=*cache*\nSubCount=1\nSubDir000=logs/\n",
                   Task, Result));
  const TExtensionList& Entry = Task.Dirs[0];
  // The flag tells where a tag comes from: true for one that the pattern set on load, false for
  // the one listed in the file.
  std::map<std::string, bool> Expected = {
      {Src + "/a/cache/", true}, {Src + "/cache/", true}, {Src + "/logs/", false}};
  EXPECT_EQ(Entry.SubDirList, Expected);
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
  auto Ini = TUnicodeIniFile::CreateForRead(Dir / "task.buj");
  // Only "logs/" is counted. The two cache folders are left out because the stored pattern finds
  // them again on the next load; as stored tags they would stay even after the pattern was
  // changed.
  EXPECT_EQ(Ini->ReadString("Dir000", "SubCount", ""), "1");
  EXPECT_EQ(Ini->ReadString("Dir000", "SubDir000", ""), "logs/");
  EXPECT_EQ(Ini->ReadString("Dir000", "DirFilter", ""), "*cache*");
}

// ---- Writing --------------------------------------------------------------------

TEST_F(BackupTaskFileTest, TaskWithoutEntriesIsWrittenInShortForm) {
  TBackupTaskData Task;
  Task.Destination = "/backup";
  Task.Compress = true;
  Task.NoCompTypes = "";  // emptied by the user; the short form cannot say so
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(Dir / "short.buj", Task, TTaskWriteOptions(), Result));
  // The whole file is compared, beginning with the UTF-16LE byte order mark. ZV_VERSION_TEXT is
  // joined to its neighbours by the compiler and so has to be a string literal.
  const std::string Expected = std::string("\xFF\xFE") +
      Utf8ToUtf16LE("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Zembra\r\nVersion=" ZV_VERSION_TEXT
                    "\r\n\r\n[Global]\r\nDestination=/backup\r\nCompress=1\r\nCompressAsZip=0\r\n"
                    "NoCompTypes=\r\nDestMode=0\r\nZipDefault=ZV-Zip-%date%\r\n"
                    "ZipName=ZV-Zip-%date%\r\nLastBackup=\r\nDirCount=0\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(Dir / "short.buj"), Expected);

  TBackupTaskData Back;
  ASSERT_TRUE(ReadTaskFile(Dir / "short.buj", Back, TTaskReadOptions(), Result));
  EXPECT_TRUE(Back.Dirs.empty());
  // The emptied list comes back as the program's own, because an empty NoCompTypes means just
  // that. The form that says "no types" is "NoCompTypes=#", as the cases of older keys show.
  EXPECT_EQ(Back.NoCompTypes, "zip,7z");
}

TEST_F(BackupTaskFileTest, PasswordsThatCannotBeStoredWholeAreRefused) {
  const std::string Old = "previous content";
  // Known content is there before the attempt, so that the test can tell a refused write from one
  // that had already emptied or replaced the file.
  WriteFileBytes(Dir / "task.buj", Old);
  // One character more than the 64 that fit.
  const std::string Long(65, 'p');
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Set;
  };
  const TCase Cases[] = {
      {"task password", [&](TBackupTaskData& T) { T.TaskPwd = Long; }},
      {"fixed encryption password",
       [&](TBackupTaskData& T) {
         // Both flags are set so that the password is one the task would really store.
         T.Encrypt = T.FixPassword = true;
         T.CryptPwd = Long;
       }},
      {"account password", [&](TBackupTaskData& T) { T.UserPwd = Long; }},
      {"FTP password", [&](TBackupTaskData& T) { T.FtpPar.Password = Long; }},
      {"mail password", [&](TBackupTaskData& T) { T.MailData.Password = Long; }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBackupTaskData Task;
    // Gives the task an entry, as the short form for a task without entries has no keys for
    // passwords at all.
    Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
    Task.Dirs[0].VPath = Dir / "src1";
    Case.Set(Task);
    TTaskFileResult Result;
    EXPECT_FALSE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
    EXPECT_EQ(Result.Error, tfeValueTooLong);
    EXPECT_EQ(ReadFileBytes(Dir / "task.buj"), Old);
  }
  // 64 characters, not bytes: a password of 64 umlauts fits.
  TBackupTaskData Task;
  std::string Umlauts;
  // Each umlaut takes two bytes in UTF-8, so the 64 characters are 128 bytes long. A limit counted
  // in bytes would refuse them.
  for (int i = 0; i < 64; ++i) Umlauts += "\xC3\xA4";
  Task.TaskPwd = Umlauts;
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
  Task.Dirs[0].VPath = Dir / "src1";
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
  TBackupTaskData Back;
  ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Back, TTaskReadOptions(), Result));
  EXPECT_EQ(Back.TaskPwd, Umlauts);
}

TEST_F(BackupTaskFileTest, SecretsAndQuotesSurviveARoundTrip) {
  TBackupTaskData Task;
  Task.TaskPwd = "task \"pwd\"";
  Task.Encrypt = Task.FixPassword = true;
  Task.CryptPwd = "crypt#pwd";
  Task.UserAccount = "backup";
  Task.UserPwd = "net pwd";
  // The texts mix quotes and # on purpose. A reader that took # for a quote, as it does for older
  // files, would spoil "#1" and "%d#7%".
  Task.TaskNote = "Daily \"home\" #1, %d#7%";
  Task.BuPreCmd.Command = "/usr/bin/logger \"start #%d#3%\"";
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
  Task.Dirs[0].VPath = Dir / "src1";
  // CmdEnc changes only how the file is stored; the values read back have to be the same in both
  // rounds.
  for (bool Enciphered : {false, true}) {
    SCOPED_TRACE(Enciphered);
    Task.CmdEnc = Enciphered;
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
    // The first two bytes are the byte order mark. The rest is turned into UTF-8 so that the
    // ordinary strings below can be searched for; in the UTF-16 bytes they would never be found,
    // and the check would pass without proving anything.
    const std::string Stored = Utf16LEToUtf8(ReadFileBytes(Dir / "task.buj").substr(2));
    for (const char* Secret : {"task \"pwd\"", "crypt#pwd", "net pwd"})
      EXPECT_EQ(Stored.find(Secret), std::string::npos) << Secret;
    // Compares two truth values: the command must be missing from the text when CmdEnc is set and
    // must be there when it is not. The passwords above are missing in both rounds.
    EXPECT_EQ(Stored.find("/usr/bin/logger") == std::string::npos, Enciphered);
    TBackupTaskData Back;
    ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Back, TTaskReadOptions(), Result));
    EXPECT_EQ(Back.TaskPwd, Task.TaskPwd);
    EXPECT_EQ(Back.CryptPwd, Task.CryptPwd);
    EXPECT_TRUE(Back.FixPassword);
    EXPECT_EQ(Back.UserAccount, "backup");
    EXPECT_EQ(Back.UserPwd, "net pwd");
    EXPECT_EQ(Back.TaskNote, Task.TaskNote);
    EXPECT_EQ(Back.BuPreCmd.Command, Task.BuPreCmd.Command);
  }
}

TEST_F(BackupTaskFileTest, AccountFromTheCommandLine) {
  TBackupTaskData Task;
  Task.UserAccount = "stored";
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
  Task.Dirs[0].VPath = Dir / "src1";
  TTaskFileResult Result;
  TTaskWriteOptions WriteOptions;
  // With this option the writer leaves out the User section, so an account given for a single call
  // does not end up in the task file.
  WriteOptions.CmdAccount = true;
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, WriteOptions, Result));
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(Dir / "task.buj")->SectionExists("User"));

  // Written again without the option, so that the file now does hold the account "stored" and the
  // read below has something to override.
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
  TTaskReadOptions Options;
  Options.CmdAccount = true;
  Options.CmdUser = "given";
  Options.CmdPassword = "secret";
  TBackupTaskData Back;
  ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Back, Options, Result));
  // The account from the options wins over the stored one, the name and the password together.
  EXPECT_EQ(Back.UserAccount, "given");
  EXPECT_EQ(Back.UserPwd, "secret");
}

TEST_F(BackupTaskFileTest, ExportWritesTheChosenLinesInTheirOrder) {
  TBackupTaskData Task;
  for (const char* Name : {"src1", "src2"}) {
    Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
    Task.Dirs.back().VPath = Dir / Name;
    // The fourth character of the name is its digit: src1 becomes Dir000 and src2 becomes Dir001,
    // as if both had been read from a file.
    Task.Dirs.back().Section = std::string("Dir00") + (Name[3] == '1' ? "0" : "1");
  }
  TTaskWriteOptions Options;
  Options.ExportLines = true;
  // Lines count from 0, so this picks the second entry, src2.
  Options.Lines = {1};
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(Dir / "export.buj", Task, Options, Result));
  TBackupTaskData Back;
  ASSERT_TRUE(ReadTaskFile(Dir / "export.buj", Back, TTaskReadOptions(), Result));
  ASSERT_EQ(Back.Dirs.size(), 1u);
  EXPECT_EQ(Back.Dirs[0].VPath, Dir / "src2");
  // The entries in memory still belong to the task they were read from.
  EXPECT_EQ(Task.Dirs[1].Section, "Dir001");
}

TEST_F(BackupTaskFileTest, ZipNameOfMethod5KeepsOnlyItsTail) {
  TBackupTaskData Task;
  Task.DestMode = 5;
  // The part before the first hyphen is what method 5 replaces by the root folder. Only "-%date%"
  // is stored, and the reader puts its placeholder in front of it again.
  Task.ZipName = "Backup-%date%";
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);
  Task.Dirs[0].VPath = Dir / "src1";
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(Dir / "task.buj", Task, TTaskWriteOptions(), Result));
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Dir / "task.buj")->ReadString("Global", "ZipName", ""),
            "-%date%");
  TBackupTaskData Back;
  ASSERT_TRUE(ReadTaskFile(Dir / "task.buj", Back, TTaskReadOptions(), Result));
  EXPECT_EQ(Back.ZipName, "<root directory>-%date%");
}

// ---- After a run ------------------------------------------------------------------

TEST_F(BackupTaskFileTest, RunUpdateOfAReadOnlyFileWritesOnlyTheCounters) {
  const std::string File = Dir / "task.buj";
  // Dir001 has no source: the entry list is one shorter than the sections.
  WriteTaskText(File, "[Global]\nProgram=Zembra\nVersion=5.0\nNote=keep #me#\nChangedEnc=1\n"
                      "Encrypt=1\nBackupCount=7\nDirCount=3\n"
                      "[Dir000]\nSource=" + Dir / "src1" + "\nFileCount=1\n"
                      "[Dir001]\nSource=\nFileCount=11\n"
                      "[Dir002]\nSource=" + Dir / "src2" + "\nFileCount=2\nExtra=stays\n");
  // The update has to get past the write protection and then leave it as it was; the mode is
  // checked again below.
  ASSERT_EQ(chmod(File.c_str(), 0444), 0);
  TBackupTaskData Task;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(File, Task, TTaskReadOptions(), Result));
  // The entry with the empty source is missing from the list, so Dirs[1] belongs to section
  // Dir002. An update that went by position would write its counters into Dir001.
  ASSERT_EQ(Task.Dirs.size(), 2u);
  Task.Dirs[1].ICount = 42;
  // More than 32 bits can hold, so both halves are needed: 5000000000 is 1 * 4294967296 +
  // 705032704.
  Task.Dirs[1].IBytes = 5000000000LL;
  Task.Dirs[1].SyncCount = 9;
  // The file has no section for this entry, and the update must not invent one; the check for
  // Dir003 below relies on it.
  Task.Dirs.emplace_back(TTimePeriod(), sdmNormal);  // added after the read
  TDateTime Start;
  ASSERT_TRUE(EncodeDateTime(2024, 6, 1, 22, 30, 0, 0, Start));
  ASSERT_TRUE(UpdateTaskFile(File, Task, Start, Result)) << Result.ErrorText;

  struct stat St;
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  // The mask leaves only the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(St.st_mode & 07777, 0444u);
  auto Ini = TUnicodeIniFile::CreateForRead(File);
  // The program's name moves from Global, where this file had it, to the Unicode section, and the
  // old version number goes as well.
  EXPECT_EQ(Ini->ReadString("Unicode", "Program", ""), "Zembra");
  EXPECT_FALSE(Ini->ValueExists("Global", "Program"));
  EXPECT_FALSE(Ini->ValueExists("Global", "Version"));
  EXPECT_EQ(Ini->ReadString("Global", "Note", ""), "keep #me#");  // not rewritten
  // RawQuotes must not appear, because the note is still in its old form. With the flag set, the
  // next read would take the # in "#me#" as they stand instead of as quotes.
  EXPECT_FALSE(Ini->ValueExists("Global", "RawQuotes"));
  EXPECT_EQ(Ini->ReadString("Global", "ChangedEnc", ""), "0");
  EXPECT_EQ(Ini->ReadString("Global", "BackupCount", ""), "8");
  EXPECT_EQ(Ini->ReadString("Global", "LastBackup", ""), "2024-06-01 22:30:00");
  // The count of the section without a source stays 11, which shows that the counters went to the
  // section each entry was read from.
  EXPECT_EQ(Ini->ReadString("Dir001", "FileCount", ""), "11");
  EXPECT_EQ(Ini->ReadString("Dir002", "FileCount", ""), "42");
  EXPECT_EQ(Ini->ReadString("Dir002", "ByteCountH", ""), "1");
  EXPECT_EQ(Ini->ReadString("Dir002", "ByteCountL", ""), "705032704");
  EXPECT_EQ(Ini->ReadString("Dir002", "SyncCount", ""), "9");
  // A key the program does not know survives, as the file is changed in place and not written anew
  // from the task.
  EXPECT_EQ(Ini->ReadString("Dir002", "Extra", ""), "stays");
  EXPECT_FALSE(Ini->SectionExists("Dir003"));
  // The task in memory follows the file: the counter goes from 7 to 8 and the mark for changed
  // encryption is cleared, so a later write from memory would not undo the update.
  EXPECT_EQ(Task.BackupCount, 8);
  EXPECT_FALSE(Task.EncChg);
}

// The run counter a run writes back is always one the next run reads: after
// the largest 32-bit number it starts again at 1.
TEST_F(BackupTaskFileTest, TheRunCounterWrittenBackAlwaysReadsBack) {
  // Covers a fresh counter, an ordinary one and both sides of the limit. 2147483646 can still be
  // raised by one; 2147483647 cannot and goes to 1. A plain increment would overflow there, and a
  // negative count is one the reader reports as a finding.
  const struct {
    const char* Stored;
    int After;
  } Cases[] = {{"0", 1}, {"7", 8}, {"2147483646", 2147483647}, {"2147483647", 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Stored);
    const std::string File = Dir / "task.buj";
    WriteTaskText(File, "[Global]\nDestination=" + Dir / "dest" + "\nBackupCount=" + Case.Stored +
                            "\nDirCount=1\n[Dir000]\nSource=" + Dir / "src1" + "\n");
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(ReadTaskFile(File, Task, TTaskReadOptions(), Result)) << Result.ErrorText;
    ASSERT_TRUE(Result.Findings.empty());
    ASSERT_TRUE(UpdateTaskFile(File, Task, 45000, Result)) << Result.ErrorText;
    EXPECT_EQ(Task.BackupCount, Case.After);
    // Read into a fresh task, so the value comes from the file and not from the counter already
    // raised in memory.
    TBackupTaskData Next;
    ASSERT_TRUE(ReadTaskFile(File, Next, TTaskReadOptions(), Result)) << Result.ErrorText;
    EXPECT_TRUE(Result.Findings.empty()) << Result.Findings.front().Message;
    EXPECT_EQ(Next.BackupCount, Case.After);
  }
}

TEST_F(BackupTaskFileTest, RunUpdateOfAMissingFileIsReportedForTheLog) {
  TBackupTaskData Task;
  TTaskFileResult Result;
  EXPECT_FALSE(UpdateTaskFile(Dir / "gone.buj", Task, 45000, Result));
  EXPECT_EQ(Result.ErrorText, "Could not update task file: \"" + Dir / "gone.buj" + "\"");
  // The update changes files that exist. If it created one here, a task with counters but no
  // sources would be left behind.
  EXPECT_FALSE(std::filesystem::exists(Dir / "gone.buj"));
}

TEST_F(BackupTaskFileTest, CountersAroundARun) {
  std::vector<TExtensionList> Dirs(2, TExtensionList(TTimePeriod(), sdmNormal));
  Dirs[0].ICount = 3;
  Dirs[0].IBytes = 30;
  Dirs[0].SyncCount = 300;
  SaveDirCounters(Dirs);
  // Changes the counters the way a run would between saving and restoring. The old values 3, 30
  // and 300 must then be back, so that no part of the later count remains.
  Dirs[0].ICount = 4;
  Dirs[0].IBytes = 40;
  Dirs[0].SyncCount = 400;
  RestoreDirCounters(Dirs);
  EXPECT_EQ(Dirs[0].ICount, 3);
  EXPECT_EQ(Dirs[0].IBytes, 30);
  EXPECT_EQ(Dirs[0].SyncCount, 300u);
}

// ---- Template and type lists ---------------------------------------------------------

TEST_F(BackupTaskFileTest, MailProfileTemplateReadsBackAsThreeEntries) {
  const std::string Profile = Dir / "src1/abcd.default";
  std::filesystem::create_directories(Profile + "/calendar-data");
  TTaskFileResult Result;
  // The profile is passed with a slash at its end, while the entry read back has none. The
  // template thus yields the same form of path as any other task.
  ASSERT_TRUE(WriteMailProfileTask(Dir / "tb.buj", Profile + "/", Dir / "dest", Dir / "src1",
                                   "Drv?", Result));
  TBackupTaskData Task;
  ASSERT_TRUE(ReadTaskFile(Dir / "tb.buj", Task, TTaskReadOptions(), Result));
  EXPECT_EQ(Task.TaskNote, "\"Thunderbird mail backup\"");
  EXPECT_TRUE(Task.Compress && Task.ZipCompress);
  EXPECT_EQ(Task.TaskLogName, "%taskname%.log");
  EXPECT_EQ(Task.DirFilters.size(), 6u);
  // The first entry is the profile without the named files and types, the second its calendar data
  // without a filter, and the third the folder above, from which only profiles.ini is taken.
  ASSERT_EQ(Task.Dirs.size(), 3u);
  EXPECT_EQ(Task.Dirs[0].VPath, Profile);
  EXPECT_EQ(Task.Dirs[0].FFilter.Mode(), fmExclude);
  // Two names are joined by a bar in one filter text, and the exclude mode applies to both.
  EXPECT_EQ(Task.Dirs[0].FFilter.GetFilter(), "parent.lock|global-messages-db.sqlite");
  EXPECT_EQ(Task.Dirs[0].Exclude.Count(), 5);
  EXPECT_EQ(Task.Dirs[1].VPath, Profile + "/calendar-data");
  EXPECT_EQ(Task.Dirs[1].FFilter.Mode(), fmOff);
  EXPECT_EQ(Task.Dirs[2].SubDirMode, sdmFiles);
  EXPECT_EQ(Task.Dirs[2].FFilter.GetFilter(), "profiles.ini");
  EXPECT_TRUE(Task.Dirs[2].DoUpdate);
}

TEST_F(BackupTaskFileTest, TypeListFileRoundTrip) {
  for (TIncludeMode Mode : {buInclude, buExclude}) {
    // The last type has angle brackets, so the list also checks that such a name is stored and
    // read back unchanged.
    TTypeListFile List{"Office", Mode, {"DOC", "XLS", "<ohne>"}};
    std::string Error;
    ASSERT_TRUE(WriteTypeListFile(Dir / "office.but", List, Error)) << Error;
    auto Ini = TUnicodeIniFile::CreateForRead(Dir / "office.but");
    EXPECT_EQ(Ini->ReadString("Unicode", "Program", ""), "Zembra");
    // The mode is not stored as a value of its own: the key that holds the types says it. Just one
    // of the two may be there, or the reader could not tell which is meant. The second round
    // writes over the first one's file, so a key left behind would also show.
    EXPECT_EQ(Ini->ValueExists("Filter", "Include"), Mode == buInclude);
    EXPECT_EQ(Ini->ValueExists("Filter", "Exclude"), Mode == buExclude);
    TTypeListFile Back;
    ASSERT_TRUE(ReadTypeListFile(Dir / "office.but", Back, Error));
    EXPECT_EQ(Back.Name, "Office");
    EXPECT_EQ(Back.Mode, Mode);
    EXPECT_EQ(Back.Types, List.Types);
  }
  std::string Error;
  // The parent folder does not exist. The function has to report that with a text and not create
  // the folder.
  EXPECT_FALSE(WriteTypeListFile(Dir / "no/such/x.but", TTypeListFile(), Error));
  EXPECT_FALSE(Error.empty());
}

}  // namespace

namespace {

// The editor reads a task without looking at its sources (a hung mount must
// not hold the window) and checks them later on a thread of its own.
TEST(BackupTaskFileSources, ReadingWithoutCheckingTouchesNoSourceFolder) {
  TempDir Dir;
  TBackupTaskData Task;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  // The folder is never created, so any look at the disk would find the source missing, and the
  // two rounds can be told apart.
  Entry.VPath = Entry.SPath = Dir / "missing";
  Task.Dirs.push_back(Entry);
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(Dir / "t.buj", Task, TTaskWriteOptions(), Result));
  for (const bool Check : {true, false}) {
    TBackupTaskData Read;
    TTaskReadOptions Options;
    Options.CheckSources = Check;
    bool Resolved = false;
    // Returns 0, so the reading goes on in either case; all that matters is whether the function
    // was called.
    Options.ResolveSource = [&](const TExtensionList&, bool, std::string&) {
      Resolved = true;
      return 0;
    };
    ASSERT_TRUE(ReadTaskFile(Dir / "t.buj", Read, Options, Result));
    ASSERT_EQ(Read.Dirs.size(), 1u);
    EXPECT_EQ(Resolved, Check);
    // With the check on, the missing folder makes the entry unavailable although the function
    // above returned 0. With it off, a caller must not take IsAvailable as a proof that the folder
    // is there.
    EXPECT_EQ(Read.Dirs[0].IsAvailable, !Check) << "unchecked entries count as available";
  }
}

}  // namespace
