// A restore that empties its target first (ClearDest), run by the program:
// once the target is empty every selected file of the backup comes back,
// under each overwrite rule, from separate files and from a zip archive.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "RestoreFixture.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

// The backup's files, with their times (even seconds: zip keeps steps of two).
const std::map<std::string, std::string> kBackup = {
    {"a.txt", "backup a\n"}, {"b.txt", "backup b\n"}, {"c.txt", "backup c\n"},
    {"sub/d.txt", "backup d\n"}, {"e.txt", "backup e\n"}};

class RestoreClearDestTest : public TRestoreFixture {
 protected:
  // The backup as separate files (Dir/plain) and as one zip archive made by
  // Python's zipfile (Dir/arc.zip).
  void MakeBackups() {
    for (const auto& [Name, Text] : kBackup) PutFile(Plain + "/" + Name, Text, kBaseTime);
    const std::string Script = Dir / "mkzip.py";
    zvtest::WriteFileBytes(Script,
                           "import sys, time, zipfile\n"
                           "t = time.localtime(int(sys.argv[2]))[:6]\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    for n in sys.argv[3:]:\n"
                           "        i = zipfile.ZipInfo(n, t)\n"
                           "        i.external_attr = 0o644 << 16\n"
                           "        z.writestr(i, open(n, 'rb').read(), zipfile.ZIP_DEFLATED)\n");
    const zvtest::CommandResult Made =
        zvtest::Run("cd " + ShellQuote(Plain) + " && /usr/bin/python3 " + ShellQuote(Script) + " " +
                    ShellQuote(Archive) + " " + std::to_string(kBaseTime) +
                    " a.txt b.txt c.txt sub/d.txt e.txt 2>&1");
    ASSERT_EQ(Made.exitCode, 0) << Made.out;
  }

  // The target as the user left it: the backup's copy with a newer edit of
  // a.txt, e.txt missing, a file the backup never held.
  void MakeTarget() {
    fs::remove_all(Out);
    for (const auto& [Name, Text] : kBackup) {
      if (Name != "e.txt") PutFile(Out + "/" + Name, Text, kBaseTime);
    }
    PutFile(Out + "/a.txt", "the user's newer a\n", kBaseTime + 5000);
    PutFile(Out + "/stray.txt", "not in the backup\n", kBaseTime);
  }

  // ClearDest written into the task by hand, as only such a task has it.
  void SetClearDest(const std::string& Task) {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Task, false);
    Ini->WriteBool("Restore", "ClearDest", true);
    ASSERT_TRUE(Ini->UpdateFile());
  }

  const std::string Plain = Dir / "plain";
  const std::string Archive = Dir / "arc.zip";
};

TEST_F(RestoreClearDestTest, AnEmptiedTargetGetsEveryFileOfTheBackupUnderEachRule) {
  MakeBackups();
  struct TLayout {
    const char* Name;
    std::string Location;
    int RestMode;
  } const Layouts[] = {{"separate files", Plain, kRestSeparate},
                       {"one zip archive", Archive, kRestZipFile}};
  const std::pair<int, const char*> Rules[] = {
      {kOverwriteAll, "all"}, {kOverwriteOlder, "only older"}, {kOverwriteNone, "never"}};
  std::set<std::string> Expected;
  for (const auto& [Name, Text] : kBackup) Expected.insert(Name);
  for (const TLayout& Layout : Layouts) {
    for (const auto& [Rule, RuleName] : Rules) {
      SCOPED_TRACE(std::string(Layout.Name) + ", overwrite " + RuleName);
      MakeTarget();
      fs::remove(RestoreLog);
      const std::string Task = WriteRestoreTask(Layout.Location, Out, [&](TRestoreTask& T) {
        T.RestMode = Layout.RestMode;
        T.Overwrite = Rule;
      });
      SetClearDest(Task);
      const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
      EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
      EXPECT_EQ(FilesBelow(Out), Expected) << RestoreLogText();
      for (const auto& [Name, Text] : kBackup)
        EXPECT_EQ(zvtest::ReadFileBytes(Out + "/" + Name), Text) << Name;
      EXPECT_NE(RestoreLogText().find("Contents of directory was deleted"), std::string::npos)
          << RestoreLogText();
      EXPECT_NE(RestoreLogText().find("5 files restored"), std::string::npos) << RestoreLogText();
    }
  }
}

// A target the user reaches through a link of the user's own is the folder
// the link leads to: it is emptied there, and the log says so only then.
TEST_F(RestoreClearDestTest, ATargetReachedThroughTheUsersOwnLinkIsEmptiedWhereItLeads) {
  MakeBackups();
  MakeTarget();
  const std::string Way = Dir / "way";
  fs::create_directory_symlink(Out, Way);
  const std::string Task = WriteRestoreTask(Plain, Way, [](TRestoreTask& T) {
    T.Overwrite = kOverwriteNone;
  });
  SetClearDest(Task);
  const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out + "/stray.txt")) << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt"), "backup a\n");
  EXPECT_TRUE(fs::is_symlink(Way));
  EXPECT_NE(RestoreLogText().find("Contents of directory was deleted"), std::string::npos)
      << RestoreLogText();
}

TEST_F(RestoreClearDestTest, AnArchiveThatCannotBeReadClearsNothing) {
  // Clearing and then restoring nothing would lose every file of the target.
  MakeBackups();
  MakeTarget();
  zvtest::WriteFileBytes(Archive, "PK\x03\x04 cut off right after its first signature");
  const std::string Task = WriteRestoreTask(Archive, Out, [](TRestoreTask& T) {
    T.RestMode = kRestZipFile;
  });
  SetClearDest(Task);
  const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, kExitErrors) << R.out << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt"), "the user's newer a\n");
  EXPECT_TRUE(fs::exists(Out + "/stray.txt"));
  EXPECT_EQ(RestoreLogText().find("Contents of directory was deleted"), std::string::npos)
      << RestoreLogText();
}

TEST_F(RestoreClearDestTest, IntoTheSourceFoldersNothingIsClearedAndTheLogSaysSo) {
  MakeTree();
  const zvtest::CommandResult Backed =
      Zembra("-force -prompt:quiet " + ShellQuote(WriteTask({Src}, Dest)));
  ASSERT_EQ(Backed.exitCode, 0) << Backed.out << LogText();
  PutFile(Src + "/own.txt", "the user's own\n", kBaseTime);
  fs::remove(Src + "/a.txt");
  const std::string Task = WriteRestoreTask(MirrorOfSrc(), "", [](TRestoreTask& T) {
    T.Origin = true;
    T.Overwrite = kOverwriteNone;
  });
  SetClearDest(Task);
  const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Src + "/own.txt"), "the user's own\n");
  EXPECT_EQ(zvtest::ReadFileBytes(Src + "/a.txt"), "alpha\n");
  EXPECT_NE(RestoreLogText().find("The source directories are not emptied before the restore"),
            std::string::npos)
      << RestoreLogText();
}

}  // namespace
}  // namespace zvrestore
