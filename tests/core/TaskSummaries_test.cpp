/*
 * Checks how log file names, folder summaries and mode descriptions are derived from task
 * settings. Tests that need a task on disk build it with WriteTask in a temporary directory, and
 * the function under test reads it back by path or through a reopened ini object. Log names also
 * depend on two globals, ZvSettings.Directories and ProgLogFile, which the fixture points into
 * that directory and puts back afterwards. The TaskTexts tests work on plain values and need no
 * fixture.
 */
#include "core/TaskSummaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

// A destination on a medium that is not mounted.
const char* const kAbsentVolume = ":ZV-NO-SUCH-LABEL:/backup";

using TFill = std::function<void(TUnicodeIniFile&)>;

// Task files are written by the task editor as UTF-16 INI files; these are
// made the same way.
std::string WriteTask(const std::string& Path, const TFill& Fill) {
  auto ini = TUnicodeIniFile::CreateForWrite(Path, true);
  Fill(*ini);
  // Checking the result here reports a failed write at its source rather than as a wrong summary
  // later. It has to be EXPECT: an ASSERT does not compile in a function that returns a value.
  EXPECT_TRUE(ini->UpdateFile());
  return Path;
}

// GoogleTest builds a new fixture object for each test, so no test sees the task files or log
// paths of another.
class TaskSummaries : public ::testing::Test {
protected:
  void SetUp() override {
    // Both globals outlive the test. They are saved before being overwritten, otherwise TearDown
    // would put the temporary paths back.
    savedDirs_ = ZvSettings.Directories;
    savedLog_ = ProgLogFile;
    ZvSettings.Directories.LogDir = dir_ / "logs";
    ProgLogFile = dir_ / "Zembra.log";
  }
  void TearDown() override {
    ZvSettings.Directories = savedDirs_;
    ProgLogFile = savedLog_;
  }
  // Ends in a slash, unlike the stored setting, so that expected paths can be built by plain
  // concatenation.
  std::string LogDir() const { return dir_ / "logs/"; }

  zvtest::TempDir dir_;
  TZvDirectories savedDirs_;
  std::string savedLog_;
};

// A relative log name lands below the log directory and an absolute one stays as it is. The
// placeholder is recognised in either case. In the fourth row %dest% brings in a destination that
// itself holds %volume%, which is filled from the "Volume" entry of Dir000, giving
// /mnt/backup/DATA. An empty log name, or %dest% with an empty destination, falls back to the
// program log.
TEST_F(TaskSummaries, TaskLogNames) {
  struct Case {
    const char* logName;
    const char* destination;
    std::string expected;
  } cases[] = {
      {"%taskname%.log", "", LogDir() + "daily.log"},
      {"Logs/%TASKNAME%-run.txt", "", LogDir() + "Logs/daily-run.txt"},
      {"/var/log/zv/%taskname%.txt", "", "/var/log/zv/daily.txt"},
      {"%dest%/%taskname%.log", "/mnt/backup/%volume%", "/mnt/backup/DATA/daily.log"},
      // A log below a destination whose medium is absent goes to the program log.
      {"%dest%/%taskname%.log", kAbsentVolume, dir_ / "Zembra.log"},
      {"%dest%/x.log", "", dir_ / "Zembra.log"},
      {"", "/mnt/backup", dir_ / "Zembra.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logName);
    std::string task = WriteTask(dir_ / "daily.buj", [&](TUnicodeIniFile& ini) {
      ini.WriteString("Global", "LogName", c.logName);
      ini.WriteString("Global", "Destination", c.destination);
      ini.WriteString("Dir000", "Volume", "DATA");
    });
    EXPECT_EQ(GetTaskLogName(task), c.expected);
  }
  // An empty task path and a task file that does not exist take the same fallback as an empty log
  // name.
  EXPECT_EQ(GetTaskLogName(""), dir_ / "Zembra.log");
  EXPECT_EQ(GetTaskLogName(dir_ / "missing.buj"), dir_ / "Zembra.log");
}

TEST_F(TaskSummaries, SectionLogNames) {
  // The task has no "Cleanup" section, so asking for that one shows the fallback for a section
  // without a log name.
  std::string task = WriteTask(dir_ / "weekly.buj", [](TUnicodeIniFile& ini) {
    ini.WriteString("Verify", "LogName", "%taskname%-verify.log");
    ini.WriteString("Restore", "LogName", "/srv/logs/restore.log");
  });
  EXPECT_EQ(GetSectionLogName("Verify", task), LogDir() + "weekly-verify.log");
  EXPECT_EQ(GetSectionLogName("Restore", task), "/srv/logs/restore.log");
  EXPECT_EQ(GetSectionLogName("Cleanup", task), dir_ / "Zembra.log");
  EXPECT_EQ(GetSectionLogName("Verify", ""), dir_ / "Zembra.log");
}

TEST_F(TaskSummaries, ExpandTaskPlaceholders) {
  // Only the text of this path matters: the task name is its last part without the extension.
  // Unlike GetTaskLogName, an empty name or an empty task path gives an empty result here, not the
  // program log. The absolute flag puts the log directory before a relative name and leaves
  // "/abs/..." alone, while an absent medium leads to the program log even without the flag.
  const std::string task = "/home/u/Zembra/daily.buj";
  struct Case {
    const char* name;
    std::string taskFile;
    const char* dest;
    bool absolute;
    std::string expected;
  } cases[] = {
      {"", task, "", false, ""},
      {"%taskname%.log", "", "", false, ""},
      {"%taskname%.log", task, "", false, "daily.log"},
      {"%taskname%.log", task, "", true, LogDir() + "daily.log"},
      {"%dest%/x.log", task, "/mnt/b", false, "/mnt/b/x.log"},
      {"%dest%/x.log", task, kAbsentVolume, false, dir_ / "Zembra.log"},
      {"/abs/%taskname%", task, "", true, "/abs/daily"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandTaskPlaceholders(c.name, c.taskFile, c.dest, c.absolute), c.expected);
  }
  // The shorter forms have to agree with the full function: no task gives empty text, and both
  // placeholders are replaced wherever they stand in the name.
  EXPECT_EQ(ExpandTaskName("%taskname%", ""), "");
  EXPECT_EQ(ExpandTaskNameDest("%dest%-%taskname%", task, "/mnt/b"), "/mnt/b-daily");
  EXPECT_EQ(ExpandTaskNameAbs("%taskname%.log", task, true), LogDir() + "daily.log");
}

TEST_F(TaskSummaries, DirectoriesText) {
  // Writes the task and opens it anew for each call, so the summary is made from what the file
  // holds.
  auto text = [&](const TFill& Fill) {
    WriteTask(dir_ / "t.buj", Fill);
    auto ini = TUnicodeIniFile::CreateForRead(dir_ / "t.buj");
    return TaskDirectoriesText(*ini);
  };
  EXPECT_EQ(text([](TUnicodeIniFile&) {}), "No directory specified!");
  // A count above zero with no enabled folder gives "No files", which is distinct from the message
  // for no folders at all. Dir001 is counted but has no section, and it adds nothing either.
  EXPECT_EQ(text([](TUnicodeIniFile& ini) {
              ini.WriteInteger("Global", "DirCount", 2);
              ini.WriteBool("Dir000", "Enabled", false);
              ini.WriteString("Dir000", "Source", "/home/u");
            }),
            "  No files");
  // The trailing slash of the source is dropped, one file takes the singular, and the missing
  // ByteCountH counts as zero.
  EXPECT_EQ(text([](TUnicodeIniFile& ini) {
              ini.WriteInteger("Global", "DirCount", 1);
              ini.WriteBool("Dir000", "Enabled", true);
              ini.WriteString("Dir000", "Source", "/home/u/Mail/");
              ini.WriteInteger("Dir000", "FileCount", 1);
              ini.WriteInteger("Dir000", "ByteCountL", 2048);
            }),
            "  /home/u/Mail\r\n  1 file totaling " + SizeToText(false, 2048));
  // The low halves have their top bit set: they count as unsigned.
  EXPECT_EQ(text([](TUnicodeIniFile& ini) {
              // Dir000 has a high half of 1 and a low half of 0xFFFFFFFF, together 0x1FFFFFFFF
              // bytes; Dir002 adds 0x80000000. The disabled Dir001 contributes neither its name
              // nor its 99 files, so the total is 10 + 5 = 15.
              ini.WriteInteger("Global", "DirCount", 3);
              ini.WriteBool("Dir000", "Enabled", true);
              ini.WriteString("Dir000", "Source", "/home/u/Docs/");
              ini.WriteInteger("Dir000", "FileCount", 10);
              ini.WriteInteger("Dir000", "ByteCountH", 1);
              ini.WriteInteger("Dir000", "ByteCountL", -1);
              ini.WriteBool("Dir001", "Enabled", false);
              ini.WriteString("Dir001", "Source", "/skipped");
              ini.WriteInteger("Dir001", "FileCount", 99);
              ini.WriteBool("Dir002", "Enabled", true);
              ini.WriteString("Dir002", "Source", "/srv/data");
              ini.WriteInteger("Dir002", "FileCount", 5);
              ini.WriteInteger("Dir002", "ByteCountL", static_cast<int32_t>(0x80000000u));
            }),
            "  /home/u/Docs\r\n  /srv/data\r\n  15 files totaling " +
                SizeToText(false, 0x1FFFFFFFFLL + 0x80000000LL));
}

// The summary shown on selecting a task takes the counts as the reader
// does: a damaged "DirCount" (the file below, found in the wild) shows no
// folder at once instead of walking 2^31 sections, and sizes far past any
// disk add up without overflowing. The damaged file is read first in a
// child that has seconds to finish.
TEST_F(TaskSummaries, DirectoriesTextOfDamagedCounts) {
  const std::string file = dir_ / "damaged.buj";
  zvtest::WriteFileBytes(file, "[Global]\r\nDirCount=2147483647\r\n");
  // The child ends through _Exit with code 0 only if the call returns. If it runs on, SIGALRM
  // kills the child after 20 seconds and the exit check fails.
  EXPECT_EXIT(
      {
        alarm(20);
        TaskDirectoriesText(*TUnicodeIniFile::CreateForRead(file));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The next call runs in the test process itself with no time limit, so it must not be reached
  // when the child did not finish.
  if (HasFailure()) return;
  EXPECT_EQ(TaskDirectoriesText(*TUnicodeIniFile::CreateForRead(file)), "No directory specified!");

  // Each folder's two halves make up 0x7FFFFFFFFFFFFFFF, the largest int64_t. Adding the second
  // would overflow, and the expected total stays at that maximum.
  WriteTask(file, [](TUnicodeIniFile& ini) {
    ini.WriteInteger("Global", "DirCount", 2);
    for (const char* section : {"Dir000", "Dir001"}) {
      ini.WriteBool(section, "Enabled", true);
      ini.WriteString(section, "Source", std::string("/") + section);
      ini.WriteInteger(section, "FileCount", 1);
      ini.WriteInteger(section, "ByteCountH", 0x7FFFFFFF);
      ini.WriteInteger(section, "ByteCountL", -1);
    }
  });
  EXPECT_EQ(TaskDirectoriesText(*TUnicodeIniFile::CreateForRead(file)),
            "  /Dir000\r\n  /Dir001\r\n  2 files totaling " +
                SizeToText(false, std::numeric_limits<int64_t>::max()));
}

TEST_F(TaskSummaries, ModeText) {
  // With ClearDest set, UseArch and ArchBit choose among the four backup modes and SyncMode is
  // ignored, as the row with 2 shows. Without ClearDest a nonzero SyncMode gives an
  // Update/Synchronize text, where 7 reads "Off"; zero gives plain "Update" even with both archive
  // flags set.
  struct Case {
    bool clearDest, archBit, useArch;
    int syncMode;
    const char* expected;
  } cases[] = {
      {true, false, false, 0, "Backup mode: Update"},
      {true, true, false, 0, "Backup mode: Full (new)"},
      {true, false, true, 2, "Backup mode: Differential"},
      {true, true, true, 0, "Backup mode: Incremental"},
      {false, true, true, 0, "Backup mode: Update"},
      {false, false, false, 1, "Update/Synchronize - All files"},
      {false, false, false, 2, "Update/Synchronize - Selected files, retain other"},
      {false, false, false, 3, "Update/Synchronize - Selected files, delete other"},
      {false, false, false, 7, "Update/Synchronize - Off"},
  };
  for (const Case& c : cases) {
    WriteTask(dir_ / "m.buj", [&](TUnicodeIniFile& ini) {
      ini.WriteBool("Global", "ClearDest", c.clearDest);
      ini.WriteBool("Global", "ArchBit", c.archBit);
      ini.WriteBool("Global", "UseArch", c.useArch);
      ini.WriteInteger("Global", "SyncMode", c.syncMode);
    });
    auto ini = TUnicodeIniFile::CreateForRead(dir_ / "m.buj");
    EXPECT_EQ(TaskModeText(*ini), c.expected);
  }
}

TEST(TaskTexts, DirModeText) {
  // The size limit is appended for mode 5 but not for mode 0, although that row passes 5000. The
  // modes -1 and 8 have no detail text and show just the group, separate files or zip archives.
  struct Case {
    int mode;
    int64_t split;
    std::string expected;
  } cases[] = {
      {-1, 0, "Separate files"},
      {0, 5000, "Separate files - Separate directories for volumes"},
      {1, 0, "Separate files - Full original directory structure"},
      {3, 0, "Separate files - Separated by root directory"},
      {4, 0, "Zip archive(s) - All files into one zip archive"},
      {5, 4096, "Zip archive(s) - Separated by root directory (<= " + SizeToText(false, 4096) + ")"},
      {7, 0, "Zip archive(s) - Separated by subdirectory"},
      {8, 4096, "Zip archive(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirModeText(c.mode, c.split), c.expected) << c.mode;
}

TEST(TaskTexts, TaskKindAndCommaItems) {
  // The first item of the list decides, by its extension and regardless of case: "x.buj,y.vfj" is
  // a backup task although a verify task follows. An empty list counts as backup too.
  EXPECT_EQ(TaskKindText("/t/a.VFJ,/t/b.buj"), "Verify task");
  EXPECT_EQ(TaskKindText("x.rsj"), "Restore task");
  EXPECT_EQ(TaskKindText("x.Cuj"), "Cleanup task");
  EXPECT_EQ(TaskKindText("x.buj,y.vfj"), "Backup task");
  EXPECT_EQ(TaskKindText(""), "Backup task");
  // A name with a blank comes quoted from the scheduler's task list.
  EXPECT_EQ(TaskKindText("\"/t/my tasks/a b.rsj\",x.buj"), "Restore task");

  // The position is a character offset into the text, not an item number. An offset on a comma
  // belongs to the item before it: in "a,bb,ccc" offset 1 gives "a", 2 gives "bb" and 4, the
  // second comma, still "bb". The offset just past the end gives the last item.
  struct Case {
    const char* text;
    int pos;
    const char* expected;
  } cases[] = {
      {"a,bb,ccc", 0, "a"},  {"a,bb,ccc", 1, "a"},   {"a,bb,ccc", 2, "bb"},
      {"a,bb,ccc", 4, "bb"}, {"a,bb,ccc", 5, "ccc"}, {"a,bb,ccc", 8, "ccc"},
      {"whole", 0, "whole"}, {"whole", 3, "whole"},  {"whole", 5, "whole"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCommaItem(c.text, c.pos), c.expected) << c.pos;
}

}  // namespace
