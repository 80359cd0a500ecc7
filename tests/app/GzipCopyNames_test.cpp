// Gzip copies come back under their own file name without ".gz", as gunzip
// names them, whatever name their header stores: copies the program made
// (also one kept as a security copy) and one renamed by hand. Files made by
// gzip and pigz are the user's and come back as they are; a copy that cannot
// be read is an error. Run through the program's restore and verify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "HeadlessZembra.h"
#include "core/IniFileUtils.h"
#include "platform/CopyKeys.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kTime = 1700000000;

void SetTime(const std::string& Path, int64_t Time) {
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  SetTime(Path, Time);
}

int64_t TimeOf(const std::string& Path) {
  return std::chrono::system_clock::to_time_t(
      fs::file_time_type::clock::to_sys(fs::last_write_time(Path)));
}

class GzipCopyNamesTest : public ::testing::Test {
 protected:
  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  }

  // A compressing backup of Dir/docs into Dir/dest/docs, run by the program
  // (one-entry zip copies with AsZip; plain copies without Compress; every
  // type compressed unless KeepGzip keeps gzip files as they are).
  void Backup(bool AsZip = false, bool Compress = true, bool KeepGzip = false) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.Compress = Compress;
    Task.ZipCompress = AsZip;
    Task.NoCompTypes = KeepGzip ? "gz,gze" : "";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Dir / "docs";
    Entry.SPath = Entry.VPath;
    Task.Dirs.push_back(Entry);
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(Dir / "docs.buj", Task, TTaskWriteOptions(), Written))
        << Written.ErrorText;
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Dir / "docs.buj"));
    ASSERT_EQ(R.exitCode, 0) << R.out;
  }

  // A file made by Tool ("gzip -k", "pigz -k") from Name with Content.
  void MadeBy(const std::string& Tool, const std::string& Name, const std::string& Content,
              int64_t Time) {
    PutFile(Dir / ("tool/" + Name), Content, Time);
    const auto R = zvtest::Run("cd " + ShellQuote(Dir / "tool") + " && " + Tool + " " +
                               ShellQuote(Name) + " 2>&1");
    ASSERT_EQ(R.exitCode, 0) << R.out;
    fs::rename(Dir / ("tool/" + Name + ".gz"), Copies + "/" + Name + ".gz");
  }

  zvtest::TempDir Dir;
  const std::string Copies = Dir / "dest/docs";
};

TEST_F(GzipCopyNamesTest, EachCopyComesBackUnderItsOwnName) {
  // The program's copy of the old version, renamed as a security copy is,
  // then the new version's copy.
  PutFile(Dir / "docs/a.txt", "old a\n", kTime);
  Backup();
  fs::rename(Copies + "/a.txt.gz", Copies + "/a.bak.txt.gz");
  PutFile(Dir / "docs/a.txt", "new a\n", kTime + 100);
  Backup();
  fs::copy_file(Copies + "/a.txt.gz", Copies + "/renamed.txt.gz");
  SetTime(Copies + "/renamed.txt.gz", kTime + 200);
  MadeBy("gzip -k", "g.txt", "gzip's g\n", kTime + 300);
  // tools/deps.sh test installs pigz; without it that case is left out.
  const bool Pigz = zvtest::HaveTool("pigz");
  if (Pigz) MadeBy("pigz -k", "p.txt", "pigz's p\n", kTime + 500);
  // Two members joined: the header is the first's, "first".
  MadeBy("gzip -k", "first", "first\n", kTime + 1);
  MadeBy("gzip -k", "second", "second\n", kTime + 2);
  const auto Joined = zvtest::Run("cd " + ShellQuote(Copies) +
                                  " && cat first.gz second.gz > ab.txt.gz && rm first.gz second.gz");
  ASSERT_EQ(Joined.exitCode, 0) << Joined.out;
  SetTime(Copies + "/ab.txt.gz", kTime + 400);
  // A header naming a path out of the target.
  WriteFileBytes(Dir / "make.py",
                 "import zlib, struct, sys\n"
                 "d = b'up\\n'; c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                 "body = c.compress(d) + c.flush()\n"
                 "h = b'\\x1f\\x8b\\x08\\x08' + struct.pack('<I', 1600000000) + b'\\x00\\x03'\n"
                 "open(sys.argv[1], 'wb').write(h + b'../up.txt\\x00' + body +\n"
                 "    struct.pack('<II', zlib.crc32(d), len(d)))\n");
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir / "make.py") + " " +
                        ShellQuote(Copies + "/up.txt.gz"))
                .exitCode,
            0);
  SetTime(Copies + "/up.txt.gz", kTime + 600);

  // Name, content and time: the stored time where the stored name agrees
  // with the copy's own, else the copy's own time, as gunzip gives them.
  // The files other tools made are the user's, as they are.
  std::map<std::string, std::pair<std::string, int64_t>> Expected = {
      {"a.txt", {"new a\n", kTime + 100}},    {"a.bak.txt", {"old a\n", kTime}},
      {"renamed.txt", {"new a\n", kTime + 200}}};
  for (const char* Users : {"g.txt.gz", "p.txt.gz", "ab.txt.gz", "up.txt.gz"}) {
    if (fs::exists(Copies + "/" + Users))
      Expected[Users] = {ReadFileBytes(Copies + "/" + Users), TimeOf(Copies + "/" + Users)};
  }

  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies);
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(Restored.exitCode, 0) << Restored.out << ReadFileBytes(Dir / "restore.log");
  std::map<std::string, std::pair<std::string, int64_t>> Found;
  for (const auto& Item : fs::directory_iterator(Dir / "back"))
    Found[Item.path().filename()] = {ReadFileBytes(Item.path()), TimeOf(Item.path())};
  EXPECT_EQ(Found, Expected) << ReadFileBytes(Dir / "restore.log");
  EXPECT_FALSE(fs::exists(Dir / "up.txt"));

  // Verify compares each copy with the file of its own name.
  const std::string Reference = Dir / "docs";
  for (const auto& [Name, Item] : Expected) PutFile(Reference + "/" + Name, Item.first, Item.second);
  const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Copies);
  const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Verify));
  EXPECT_EQ(Verified.exitCode, 0) << Verified.out << ReadFileBytes(Dir / "verify.log");
}

// A gzip copy cut short is damaged: the restore names it and fails (4),
// and nothing of it comes back, not even the copy itself under its own
// name. A file that only carries the extension is a file.
TEST_F(GzipCopyNamesTest, AGzipCopyCutShortIsAnErrorAndLeavesNothing) {
  PutFile(Dir / "docs/c.txt", "a small file\n", kTime);
  Backup();
  const std::string Copy = Copies + "/c.txt.gz";
  const std::string Whole = ReadFileBytes(Copy);
  ASSERT_GT(Whole.size(), 10u);
  WriteFileBytes(Copy, Whole.substr(0, Whole.size() / 2));
  WriteFileBytes(Copies + "/plain.gz", "not gzip data\n");
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies);
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string Log = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Restored.exitCode, 4) << Restored.out << Log;
  EXPECT_NE(Log.find("The gzip copy \"" + Copy + "\" cannot be read"), std::string::npos) << Log;
  EXPECT_FALSE(fs::exists(Dir / "back/c.txt"));
  EXPECT_FALSE(fs::exists(Dir / "back/c.txt.gz"));
  EXPECT_EQ(ReadFileBytes(Dir / "back/plain.gz"), "not gzip data\n");
}

// A copy whose header names a method other than deflate, or sets a flag
// nobody defined, holds nothing the program can vouch for: verify calls it
// an error, as gzip itself refuses it.
TEST_F(GzipCopyNamesTest, AGzipCopyOfAnUnknownMethodOrFlagIsNoWholeCopy) {
  PutFile(Dir / "docs/c.txt", "a small file\n", kTime);
  Backup();
  const std::string Copy = Copies + "/c.txt.gz";
  const std::string Whole = ReadFileBytes(Copy);
  ASSERT_GT(Whole.size(), 10u);
  const struct {
    const char* Name;
    size_t At;
    char Byte;
  } Cases[] = {{"method 0x88", 2, static_cast<char>(0x88)},
               {"a reserved flag", 3, static_cast<char>(Whole[3] | 0x80)}};
  const std::string Task = zvapptest::WriteVerifyTask(Dir.path(), Copies);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Damaged = Whole;
    Damaged[Case.At] = Case.Byte;
    WriteFileBytes(Copy, Damaged);
    ASSERT_NE(zvtest::Run("gzip -t " + ShellQuote(Copy) + " 2>&1").exitCode, 0);
    fs::remove(Dir / "verify.log");
    const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Task));
    const std::string Log = ReadFileBytes(Dir / "verify.log");
    EXPECT_NE(Verified.exitCode, 0) << Verified.out << Log;
    EXPECT_NE(Log.find("c.txt"), std::string::npos) << Log;
  }
}

// A user's own gzip files (notes.gz, y.gz.gz holding gzip data of gzip
// data, real.gz) come back as themselves from a plain backup and from a
// gzip one (where the type list keeps them as they are beside the packed
// a.txt.gz): restored into a new folder, restored into a folder that is
// emptied first, and verified one for one against the source.
TEST_F(GzipCopyNamesTest, AUsersOwnGzipFilesComeBackAsThemselves) {
  if (!zvtest::HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed";
  PutFile(Dir / "docs/a.txt", "alpha\n", kTime);
  for (const char* Name : {"notes", "real"}) {
    PutFile(Dir / ("docs/" + std::string(Name)), std::string(Name) + "\n", kTime);
    ASSERT_EQ(zvtest::Run("gzip -n " + ShellQuote(Dir / ("docs/" + std::string(Name)))).exitCode, 0);
  }
  ASSERT_EQ(zvtest::Run("gzip -nc " + ShellQuote(Dir / "docs/notes.gz") + " > " +
                        ShellQuote(Dir / "docs/y.gz.gz"))
                .exitCode,
            0);
  std::map<std::string, std::string> Source;
  for (const auto& Item : fs::directory_iterator(Dir / "docs"))
    Source[Item.path().filename()] = ReadFileBytes(Item.path());
  const auto Listing = [](const std::string& Folder) {
    std::map<std::string, std::string> Found;
    for (const auto& Item : fs::directory_iterator(Folder))
      Found[Item.path().filename()] = ReadFileBytes(Item.path());
    return Found;
  };
  for (const bool Compress : {false, true}) {
    SCOPED_TRACE(Compress ? "gzip backup" : "plain backup");
    fs::remove_all(Dir / "dest");
    fs::remove_all(Dir / "back");
    Backup(false, Compress, true);
    EXPECT_EQ(fs::exists(Copies + "/a.txt.gz"), Compress);
    EXPECT_EQ(ReadFileBytes(Copies + "/y.gz.gz"), Source["y.gz.gz"]);

    const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies);
    const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(Restored.exitCode, 0) << Restored.out << ReadFileBytes(Dir / "restore.log");
    EXPECT_EQ(Listing(Dir / "back"), Source) << ReadFileBytes(Dir / "restore.log");

    // The target's own real.gz and a stray file go; what comes back is the
    // backup's real.gz, never a "real" in its place.
    WriteFileBytes(Dir / "back/real.gz", "stale");
    WriteFileBytes(Dir / "back/stray.txt", "stray");
    {
      const auto Ini = TUnicodeIniFile::CreateForWrite(Task, false);
      Ini->WriteBool("Restore", "ClearDest", true);
      ASSERT_TRUE(Ini->UpdateFile());
    }
    const auto Cleared = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(Cleared.exitCode, 0) << Cleared.out << ReadFileBytes(Dir / "restore.log");
    EXPECT_EQ(Listing(Dir / "back"), Source) << ReadFileBytes(Dir / "restore.log");

    const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Copies);
    const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Verify));
    const std::string Log = ReadFileBytes(Dir / "verify.log");
    EXPECT_EQ(Verified.exitCode, 0) << Verified.out << Log;
    EXPECT_NE(Log.find("(4 files verified)"), std::string::npos) << Log;
    fs::remove(Dir / "verify.log");
  }
}

// What a failing disk leaves of gzip copies: one emptied, one that cannot
// be read. Each is an error of the restore and of the verify, named in the
// log; neither comes back under its own name, the others do, and the counts
// hold only what was restored or compared.
TEST_F(GzipCopyNamesTest, AnEmptyOrUnreadableCopyIsAnErrorOfRestoreAndVerify) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "a file only root can read needs root";
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    PutFile(Dir / ("docs/" + std::string(Name)), std::string(Name) + "\n", kTime);
  Backup();
  WriteFileBytes(Copies + "/a.txt.gz", "");
  ASSERT_EQ(zvtest::Run("chmod 755 " + ShellQuote(Dir.path()) + " && chown -R nobody " +
                        ShellQuote(Dir.path()) + " && chmod 000 " +
                        ShellQuote(Copies + "/b.txt.gz"))
                .exitCode,
            0);
  const auto AsNobody = [&](const std::string& Args) {
    return zvtest::Run("runuser -u nobody -- " +
                       zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  };
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies);
  const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Copies);
  zvtest::Run("chown nobody " + ShellQuote(Task) + " " + ShellQuote(Verify));
  const auto NamesBothCopies = [&](const std::string& Log) {
    for (const char* Copy : {"a.txt.gz", "b.txt.gz"}) {
      EXPECT_NE(Log.find("The gzip copy \"" + Copies + "/" + Copy + "\" cannot be read"),
                std::string::npos)
          << Copy << "\n" << Log;
    }
  };
  const auto Restored = AsNobody("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string RestoreLog = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Restored.exitCode, 4) << Restored.out << RestoreLog;
  NamesBothCopies(RestoreLog);
  std::set<std::string> Back;
  for (const auto& Item : fs::directory_iterator(Dir / "back")) Back.insert(Item.path().filename());
  EXPECT_EQ(Back, std::set<std::string>{"c.txt"}) << RestoreLog;
  EXPECT_NE(RestoreLog.find("1 file restored"), std::string::npos) << RestoreLog;

  const auto Verified = AsNobody("-verify -force -prompt:quiet " + ShellQuote(Verify));
  const std::string VerifyLog = ReadFileBytes(Dir / "verify.log");
  EXPECT_NE(Verified.exitCode, 0) << Verified.out << VerifyLog;
  NamesBothCopies(VerifyLog);
  EXPECT_NE(VerifyLog.find("(1 file verified"), std::string::npos) << VerifyLog;
  EXPECT_EQ(VerifyLog.find("reference file missing"), std::string::npos) << VerifyLog;
}

// A user's own empty "empty.gz" and "empty.zip" are backed up as they are,
// the same bytes a failing disk leaves of a packed copy. Where the compared
// folder (or the target) holds that empty file and nothing of the unpacked
// name, it is the user's file: the verify is OK, a restore over it too.
// Into a new folder nothing tells it from an emptied copy: an error, never
// OK.
TEST_F(GzipCopyNamesTest, AUsersEmptyGzipFileIsTheUsersWhereTheFolderShowsIt) {
  PutFile(Dir / "docs/a.txt", "alpha\n", kTime);
  PutFile(Dir / "docs/empty.gz", "", kTime);
  PutFile(Dir / "docs/empty.zip", "", kTime);
  Backup(false, false);
  ASSERT_EQ(fs::file_size(Copies + "/empty.gz"), 0u);
  ASSERT_EQ(fs::file_size(Copies + "/empty.zip"), 0u);

  const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Copies);
  const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Verify));
  const std::string VerifyLog = ReadFileBytes(Dir / "verify.log");
  EXPECT_EQ(Verified.exitCode, 0) << Verified.out << VerifyLog;
  EXPECT_NE(VerifyLog.find("(3 files verified)"), std::string::npos) << VerifyLog;

  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies, kUnpackGz | kUnpackZip);
  const auto Fresh = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string FreshLog = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Fresh.exitCode, 4) << Fresh.out << FreshLog;
  for (const char* Copy : {"empty.gz", "empty.zip"}) {
    SCOPED_TRACE(Copy);
    EXPECT_NE(FreshLog.find("copy \"" + Copies + "/" + Copy + "\" cannot be read"),
              std::string::npos)
        << FreshLog;
    EXPECT_FALSE(fs::exists(Dir / ("back/" + std::string(Copy))));
  }
  EXPECT_NE(FreshLog.find("the file is empty"), std::string::npos) << FreshLog;
  EXPECT_FALSE(fs::exists(Dir / "back/empty"));

  PutFile(Dir / "back/empty.gz", "", kTime);
  PutFile(Dir / "back/empty.zip", "", kTime);
  fs::remove(Dir / "restore.log");
  const auto Over = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string OverLog = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Over.exitCode, 0) << Over.out << OverLog;
  EXPECT_EQ(ReadFileBytes(Dir / "back/empty.gz"), "");
  EXPECT_EQ(ReadFileBytes(Dir / "back/empty.zip"), "");
  EXPECT_FALSE(fs::exists(Dir / "back/empty"));
}

// Copies restored after the account's key was lost (a new installation)
// are proven by the key kept beside the backup. Where that record is gone
// too, they are proven under another key: they come back as they are, and
// the restore says so instead of OK; with the key back they come back
// unpacked.
TEST_F(GzipCopyNamesTest, CopiesProvenUnderAnotherKeyAreNamedNotPassedOver) {
  PutFile(Dir / "docs/a.txt", "alpha\n", kTime);
  PutFile(Dir / "docs/b.txt", "beta\n", kTime);
  Backup();
  const std::string Key = Dir / "home/.state/Zembra6/own-names.key";
  ASSERT_TRUE(fs::exists(Key));
  fs::rename(Key, Dir / "saved.key");
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies);
  const auto Beside = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(Beside.exitCode, 0) << Beside.out << ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(ReadFileBytes(Dir / "back/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFileBytes(Dir / "back/b.txt"), "beta\n");

  size_t Records = 0;
  for (const auto& Item : fs::recursive_directory_iterator(Dir / "dest")) {
    if (Item.path().filename() == kCopyKeyRecordName) Records += fs::remove(Item.path());
  }
  ASSERT_GT(Records, 0u);
  fs::remove_all(Dir / "back");
  fs::remove(Dir / "restore.log");
  const auto Lost = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string LostLog = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Lost.exitCode, 4) << Lost.out << LostLog;
  EXPECT_NE(LostLog.find("was packed under another key than this account's (own-names.key)"),
            std::string::npos)
      << LostLog;
  EXPECT_EQ(ReadFileBytes(Dir / "back/a.txt.gz"), ReadFileBytes(Copies + "/a.txt.gz"));
  EXPECT_TRUE(fs::exists(Dir / "back/b.txt.gz"));

  fs::remove_all(Dir / "back");
  fs::remove(Dir / "restore.log");
  fs::rename(Dir / "saved.key", Key);
  const auto Found = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(Found.exitCode, 0) << Found.out << ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(ReadFileBytes(Dir / "back/a.txt"), "alpha\n");
}

TEST_F(GzipCopyNamesTest, AOneEntryZipCopyComesBackUnderItsOwnNameToo) {
  // The same rule for the copies of the zip form: a security copy of the old
  // version never comes back over the current file's name.
  PutFile(Dir / "docs/a.txt", "old a\n", kTime);
  Backup(true);
  ASSERT_TRUE(fs::exists(Copies + "/a.txt.zip"));
  fs::rename(Copies + "/a.txt.zip", Copies + "/a.bak.txt.zip");
  PutFile(Dir / "docs/a.txt", "new a\n", kTime + 100);
  Backup(true);
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies, kUnpackGz | kUnpackZip);
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(Restored.exitCode, 0) << Restored.out << ReadFileBytes(Dir / "restore.log");
  std::map<std::string, std::string> Found;
  for (const auto& Item : fs::directory_iterator(Dir / "back"))
    Found[Item.path().filename()] = ReadFileBytes(Item.path());
  EXPECT_EQ(Found, (std::map<std::string, std::string>{{"a.txt", "new a\n"}, {"a.bak.txt", "old a\n"}}))
      << ReadFileBytes(Dir / "restore.log");
}

// One-entry zip copies a failing disk emptied or cut inside their header
// are damaged copies: each is named, the restore fails (4) and counts only
// the file it wrote, and neither comes back as a ".zip" file of its own.
TEST_F(GzipCopyNamesTest, AnEmptiedOrCutOneEntryZipCopyIsAnErrorNeverAFile) {
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    PutFile(Dir / ("docs/" + std::string(Name)), std::string(Name) + "\n", kTime);
  Backup(true);
  WriteFileBytes(Copies + "/a.txt.zip", "");
  const std::string Whole = ReadFileBytes(Copies + "/b.txt.zip");
  ASSERT_GT(Whole.size(), 20u);
  WriteFileBytes(Copies + "/b.txt.zip", Whole.substr(0, 20));
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Copies, kUnpackGz | kUnpackZip);
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  const std::string Log = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Restored.exitCode, 4) << Restored.out << Log;
  for (const char* Copy : {"a.txt.zip", "b.txt.zip"}) {
    EXPECT_NE(Log.find("The zip copy \"" + Copies + "/" + Copy + "\" cannot be read"),
              std::string::npos)
        << Copy << "\n" << Log;
  }
  std::set<std::string> Back;
  for (const auto& Item : fs::directory_iterator(Dir / "back")) Back.insert(Item.path().filename());
  EXPECT_EQ(Back, std::set<std::string>{"c.txt"}) << Log;
  EXPECT_NE(Log.find("1 file restored"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("OK ("), std::string::npos) << Log;
}

}  // namespace
