// Copies a verify names damaged are made again by the next backup, though
// their size and time still look up to date; run through the program:
// backup, copies cut or emptied, verify, backup again, restore.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "HeadlessZembra.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kTime = 1700000000;
constexpr const char* kPassword = "Damaged-Copies-4711";
constexpr int kFiles = 100;

// The padding to three digits gives names of one width, f000.dat to f099.dat for kFiles = 100.
std::string FileName(int I) {
  char Name[16];
  snprintf(Name, sizeof Name, "f%03d.dat", I);
  return Name;
}

// The test takes a changed inode as the sign that a copy was made again; a copy rewritten in place
// would not count. A path that stat cannot read gives 0, so a copy that vanished also differs from
// its recorded number.
ino_t InodeOf(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
}

class DamagedCopiesTest : public ::testing::Test {
protected:
  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  }

  void MakeSources() {
    for (int I = 0; I < kFiles; ++I) {
      const fs::path Path = Dir / ("docs/" + FileName(I));
      fs::create_directories(Path.parent_path());
      std::string Content;
      for (int Line = 0; Line < 200; ++Line)
        Content += "file " + std::to_string(I) + " line " + std::to_string(Line * I) + "\n";
      WriteFileBytes(Path, Content);
      fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                    std::chrono::system_clock::from_time_t(kTime + I)));
    }
  }

  // Writes docs.buj anew for the method that Form sets and removes the old log first, so a failure
  // shows the messages of this run alone.
  int RunBackup(const std::function<void(TBackupTaskData&)>& Form) {
    zvapptest::WriteBackupTask(Dir / "docs.buj", Dir / "docs", Dir / "dest", Dir / "backup.log",
                               Form);
    fs::remove(Dir / "backup.log");
    return Zembra("-force -prompt:quiet " + ShellQuote(Dir / "docs.buj")).exitCode;
  }

  zvtest::TempDir Dir;
  // Must stay below Dir: members are initialised in the order of their declaration, and this one
  // is built from Dir.
  const std::string Copies = Dir / "dest/docs";
};

// Plain, gzip, one-entry zip, encrypted gzip (".gze") and encrypted
// (".enc") copies: ten of a hundred damaged after a whole run.
TEST_F(DamagedCopiesTest, CopiesAVerifyNamesDamagedAreMadeAgainByTheNextBackup) {
  const auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  struct TCase {
    const char* Ext;
    std::function<void(TBackupTaskData&)> Form;
  } const Cases[] = {
      {"", [](TBackupTaskData&) {}},
      {".gz", [](TBackupTaskData& T) { T.Compress = true; }},
      {".zip", [](TBackupTaskData& T) { T.Compress = T.ZipCompress = true; }},
      {".gze",
       [&](TBackupTaskData& T) {
         T.Compress = true;
         Encrypted(T);
       }},
      {".enc", Encrypted},
  };
  MakeSources();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Ext);
    // The sources are shared by the cases, but each case starts without the copies, the restored
    // files and the program's home of the case before it.
    fs::remove_all(Dir / "dest");
    fs::remove_all(Dir / "back");
    fs::remove_all(Dir / "home");
    ASSERT_EQ(RunBackup(Case.Form), 0) << ReadFileBytes(Dir / "backup.log");

    // Every third of the first thirty, its time kept as a failing disk
    // keeps it: packed copies some emptied, most cut in the middle; plain
    // copies with bytes of their middle changed, as their size is compared.
    std::set<std::string> Damaged;
    std::map<std::string, ino_t> Before;
    for (int I = 0; I < kFiles; ++I) {
      const std::string Copy = Copies + "/" + FileName(I) + Case.Ext;
      ASSERT_TRUE(fs::exists(Copy)) << Copy;
      // Picks 0, 3, 6 up to 27, which are the ten files counted below.
      if (I % 3 == 0 && I < 30) {
        const auto Time = fs::last_write_time(Copy);
        const uintmax_t Size = fs::file_size(Copy);
        if (*Case.Ext == 0) {
          std::string Bytes = ReadFileBytes(Copy);
          // Eight bytes replace eight, so the size stays the same and only the content tells the
          // damage.
          Bytes.replace(Bytes.size() / 2, 8, "DAMAGED!");
          WriteFileBytes(Copy, Bytes);
        } else {
          // Among the chosen numbers this empties 0 and 6 and cuts the other eight to half their
          // size.
          fs::resize_file(Copy, I % 2 == 0 && I < 10 ? 0 : Size / 2);
        }
        // Writing gave the copy a new time. Without the old one put back, the next backup could
        // find it out of date by its time alone, and the verify would not be what is tested.
        fs::last_write_time(Copy, Time);
        Damaged.insert(Copy);
      }
      // Taken after the damage, so a change of inode later on can come only from the program's
      // runs.
      Before[Copy] = InodeOf(Copy);
    }
    ASSERT_EQ(Damaged.size(), 10u);

    TVerifyTask Verify;
    ResetVerifyTask(Verify);
    Verify.Source = Copies;
    Verify.DestDir = Dir / "docs";
    Verify.Origin = false;
    Verify.DefPwd = kPassword;
    Verify.ProtMode = 2;
    Verify.TaskLogName = Dir / "verify.log";
    std::string Message;
    ASSERT_TRUE(WriteVerifyTaskFile(Dir / "check.vfj", Verify, Message)) << Message;
    fs::remove(Dir / "verify.log");
    const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Dir / "check.vfj"));
    const std::string VerifyLog = ReadFileBytes(Dir / "verify.log");
    EXPECT_EQ(Verified.exitCode, 4) << Verified.out << VerifyLog;
    for (const std::string& Copy : Damaged)
      EXPECT_NE(VerifyLog.find(fs::path(Copy).filename().string()), std::string::npos)
          << Copy << "\n"
          << VerifyLog;
    // The verify task names two folders but not docs.buj, so the program must itself connect the
    // damaged copies with the backup task that made them.
    EXPECT_NE(VerifyLog.find("The next run of backup task \"" + (Dir / "docs.buj") + "\""),
              std::string::npos)
        << VerifyLog;

    ASSERT_EQ(RunBackup(Case.Form), 0) << ReadFileBytes(Dir / "backup.log");
    std::set<std::string> Made;
    // The comparison works both ways: a damaged copy left alone and a sound one copied again both
    // make the sets differ.
    for (const auto& [Copy, Inode] : Before)
      if (InodeOf(Copy) != Inode) Made.insert(Copy);
    EXPECT_EQ(Made, Damaged) << ReadFileBytes(Dir / "backup.log");

    TRestoreTask Restore;
    ResetRestoreTask(Restore);
    Restore.Source = Copies;
    Restore.DestDir = Dir / "back";
    // Both kinds of unpacking are on for all five cases, so the restored files carry the plain
    // source names and diff can compare the folders directly.
    Restore.UnCompress = kUnpackGz | kUnpackZip;
    Restore.DefPwd = kPassword;
    Restore.ProtMode = 2;
    Restore.TaskLogName = Dir / "restore.log";
    ASSERT_TRUE(WriteRestoreTaskFile(Dir / "back.rsj", Restore, Message)) << Message;
    const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Dir / "back.rsj"));
    EXPECT_EQ(Restored.exitCode, 0) << Restored.out << ReadFileBytes(Dir / "restore.log");
    const auto Diff = zvtest::Run("diff -r " + ShellQuote(Dir / "docs") + " " +
                                  ShellQuote(Dir / "back") + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;

    // Made again once: a further run copies nothing.
    Before.clear();
    // Holds the inodes of the ten new copies, which the third run has to leave as they are.
    for (const std::string& Copy : Damaged) Before[Copy] = InodeOf(Copy);
    ASSERT_EQ(RunBackup(Case.Form), 0) << ReadFileBytes(Dir / "backup.log");
    for (const auto& [Copy, Inode] : Before) EXPECT_EQ(InodeOf(Copy), Inode) << Copy;
  }
}

}  // namespace
