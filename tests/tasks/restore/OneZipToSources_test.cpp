// One zip archive of a whole run restored "to the source folders": a
// source on a file system of its own has its files named from that file
// system's root in the archive ("zz/f.txt" for /srv/zz/f.txt), so the
// archive itself must tell where they go back to; one that cannot tell
// restores nothing. Run by the program itself, in a root folder of its own
// (a chroot in a private mount namespace below the test's folder, /srv a
// mount of its own there): whatever a restore makes of "/", it is the
// test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "RestoreFixture.h"
#include "engine/ZipDialect.h"
#include "engine/ZipSourceRecord.h"
#include "engine/ZipWrite.h"
#include "support/TestSupport.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

// Every file below Folder (relative names), with its content.
std::map<std::string, std::string> Files(const std::string& Folder) {
  std::map<std::string, std::string> Found;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Folder, Ec);
       It != fs::recursive_directory_iterator(); It.increment(Ec))
    if (It->is_regular_file())
      Found[fs::relative(It->path(), Folder).string()] = zvtest::ReadFileBytes(It->path());
  return Found;
}

class OneZipToSourcesTest : public TRestoreFixture {
 protected:
  void SetUp() override {
    TRestoreFixture::SetUp();
    if (!zvtest::IsRoot()) GTEST_SKIP() << "a chroot needs root";
    if (zvtest::Run("unshare -m true").exitCode != 0) GTEST_SKIP() << "no mount namespaces here";
    for (const char* Folder : {"/home/u", "/srv", "/bu", "/tmp", "/proc", "/usr", "/etc", "/dev"})
      fs::create_directories(Root + Folder);
    fs::permissions(Root + "/tmp", fs::perms::all | fs::perms::sticky_bit);
    for (const char* Link : {"bin", "lib", "lib64", "sbin"})
      if (fs::is_symlink(std::string("/") + Link))
        fs::create_symlink(fs::read_symlink(std::string("/") + Link), Root + "/" + Link);
    fs::create_directories(Root + ZV_BIN_DIR);
    fs::create_directories(Disk);
    if (const auto Probe = InRoot("true"); Probe.exitCode != 0)
      GTEST_SKIP() << "no root folder of its own here: " << Probe.out;
  }

  // Command run inside the root, /srv the folder Disk mounted there; it
  // runs only once every mount is made.
  zvtest::CommandResult InRoot(const std::string& Command) {
    const auto Bind = [](const std::string& From, const std::string& To, bool ReadOnly) {
      std::string Line = "mount --rbind " + ShellQuote(From) + " " + ShellQuote(To) + " && ";
      if (ReadOnly) Line += "mount -o remount,bind,ro " + ShellQuote(To) + " && ";
      return Line;
    };
    const std::string Script =
        "set -e; mount --make-rprivate / && " + Bind(Root, Root, false) + Bind("/usr", Root + "/usr", true) +
        Bind("/etc", Root + "/etc", true) + Bind("/dev", Root + "/dev", false) +
        Bind(ZV_BIN_DIR, Root + ZV_BIN_DIR, true) + Bind(Disk, Root + "/srv", false) +
        "mount -t proc proc " + ShellQuote(Root + "/proc") + " && exec chroot " + ShellQuote(Root) +
        " env -i PATH=/usr/bin:/bin HOME=/home/u XDG_CONFIG_HOME=/home/u/.config"
        " XDG_STATE_HOME=/home/u/.state XDG_DATA_HOME=/home/u/.local/share " + Command;
    return zvtest::Run("unshare -m sh -c " + ShellQuote(Script) + " 2>&1");
  }

  // The program inside the root.
  zvtest::CommandResult Zembra(const std::string& Args) {
    return InRoot("ZEMBRA_POWER_DRY_RUN=1 timeout -s KILL 300 " ZV_BIN_DIR
                  "/zembra -ini:/home/u/zv.ini " + Args);
  }

  std::string InRootLog(const char* Name) {
    return zvtest::ReadFileBytes(Root + "/home/u/" + Name + ".log");
  }

  // The restore task of the archive at Archive (a path inside the root).
  void WriteRestore(const std::string& Archive) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Archive;
    Task.RestMode = kRestZipFile;
    Task.Origin = true;
    Task.Overwrite = kOverwriteAll;
    Task.EmptyDirs = true;
    Task.ProtMode = 2;
    Task.TaskLogName = "/home/u/restore.log";
    std::string Message;
    ASSERT_TRUE(WriteRestoreTaskFile(Root + "/home/u/restore.rsj", Task, Message)) << Message;
    zvtest::WriteFileBytes(Root + "/home/u/verify.vfj",
                           "[Verify]\nVerifyMode=2\nSource=" + Archive +
                               "\nDestDir=\nOrigin=1\nMode=0\nLogFile=2\n"
                               "LogName=/home/u/verify.log\nUnCompress=1\n");
  }


  const std::string Root = Dir / "root";
  const std::string Disk = Dir / "disk";
};

// Two sources on /srv in one archive: each file goes back into its own
// source folder, and verify compares each with the file it came from. An archive without the record (as earlier
// versions wrote them) is refused by both, and nothing is written.
TEST_F(OneZipToSourcesTest, EachFileGoesBackToItsSourceOrNothingIsRestored) {
  PutFile(Disk + "/zz/f.txt", "on the disk of its own\n", kBaseTime);
  PutFile(Disk + "/zz/sub/g.txt", std::string(3000, 'g'), kBaseTime + 2);
  PutFile(Disk + "/yy/a.txt", "another source\n", kBaseTime + 4);
  PutFile(Disk + "/left out.txt", "no source\n", kBaseTime);
  fs::create_directories(Disk + "/zz/empty");
  const std::map<std::string, std::string> DiskFiles = Files(Disk);

  {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = "/bu";
    Task.DestMode = 4;
    Task.ZipName = "all";
    Task.TaskProtMode = 2;
    Task.TaskLogName = "/home/u/backup.log";
    for (const char* Source : {"/srv/zz", "/srv/yy"}) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.VPath = Entry.SPath = Source;
      Task.Dirs.push_back(Entry);
    }
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(Root + "/home/u/backup.buj", Task, TTaskWriteOptions(), Written))
        << Written.ErrorText;
  }
  const auto Backup = Zembra("-force -prompt:quiet /home/u/backup.buj");
  ASSERT_EQ(Backup.exitCode, 0) << Backup.out << InRootLog("backup");
  ASSERT_TRUE(fs::exists(Root + "/bu/all.zip")) << Backup.out << InRootLog("backup");

  WriteRestore("/bu/all.zip");
  const auto Verify = Zembra("-verify -force -prompt:quiet /home/u/verify.vfj");
  EXPECT_EQ(Verify.exitCode, 0) << Verify.out << InRootLog("verify");
  EXPECT_NE(InRootLog("verify").find("3 files verified"), std::string::npos) << InRootLog("verify");

  fs::remove_all(Disk + "/zz");
  fs::remove_all(Disk + "/yy");
  const auto Restore = Zembra("-restore -force -prompt:quiet /home/u/restore.rsj");
  EXPECT_EQ(Restore.exitCode, 0) << Restore.out << InRootLog("restore");
  EXPECT_EQ(Files(Disk), DiskFiles) << InRootLog("restore");
  EXPECT_TRUE(fs::is_directory(Disk + "/zz/empty")) << InRootLog("restore");
  EXPECT_FALSE(fs::exists(Root + "/zz")) << InRootLog("restore");
  EXPECT_FALSE(fs::exists(Root + "/yy")) << InRootLog("restore");

  // The same archive without its comment: its names alone cannot tell.
  std::string Bytes = zvtest::ReadFileBytes(Root + "/bu/all.zip");
  std::string Comment;
  ASSERT_TRUE(ReadZipComment(Root + "/bu/all.zip", Comment));
  ASSERT_FALSE(Comment.empty());
  Bytes.resize(Bytes.size() - Comment.size());
  Bytes[Bytes.size() - 2] = Bytes[Bytes.size() - 1] = '\0';
  zvtest::WriteFileBytes(Root + "/bu/old.zip", Bytes);
  ASSERT_EQ(zvtest::Run("unzip -tq " + ShellQuote(Root + "/bu/old.zip")).exitCode, 0);
  WriteRestore("/bu/old.zip");
  fs::remove_all(Disk + "/zz");
  fs::remove_all(Disk + "/yy");
  fs::remove(Root + "/home/u/restore.log");
  const auto Refused = Zembra("-restore -force -prompt:quiet /home/u/restore.rsj");
  EXPECT_EQ(Refused.exitCode, 4) << Refused.out << InRootLog("restore");
  EXPECT_NE(InRootLog("restore").find("No information found to which source the files are to be restored!"),
            std::string::npos)
      << InRootLog("restore");
  EXPECT_FALSE(fs::exists(Root + "/zz"));
  EXPECT_FALSE(fs::exists(Root + "/yy"));
  EXPECT_EQ(Files(Disk).size(), 1u);
  const auto NoVerify = Zembra("-verify -force -prompt:quiet /home/u/verify.vfj");
  EXPECT_EQ(NoVerify.exitCode, 4) << NoVerify.out << InRootLog("verify");
  EXPECT_NE(InRootLog("verify").find("No information found concerning with which source"),
            std::string::npos)
      << InRootLog("verify");
}

// An entry that no recorded source holds (an archive changed since its
// run) is refused by name; the others go back to their source.
class OneZipEntriesTest : public TRestoreFixture {};

TEST_F(OneZipEntriesTest, AnEntryNoRecordedSourceHoldsIsRefused) {
  const std::string Base = Dir / "disk";
  const std::string Target = Dir / "restored";
  PutFile(Base + "/zz/f.txt", "held\n", kBaseTime);
  // Outside the archive's root: named from "/", into this test's folder.
  PutFile(Dir / "stray/g.txt", "no source\n", kBaseTime);
  const std::string Archive = Dir / "bu/all.zip";
  fs::create_directories(Dir / "bu");
  {
    TZipWrite Writer(Archive, Base, "");
    Writer.SetComment(ZipSourceRecordText({{"zz", Target + "/zz"}}));
    Writer.AddFile(Base + "/zz/f.txt", true);
    Writer.AddFile(Dir / "stray/g.txt", true);
    Writer.WriteDirectory();
  }
  EXPECT_EQ(RunRestore(WriteRestoreTask(Archive, "", [](TRestoreTask& T) {
              T.Origin = true;
              T.RestMode = kRestZipFile;
            })),
            kExitErrors)
      << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Target + "/zz/f.txt"), "held\n") << RestoreLogText();
  EXPECT_NE(RestoreLogText().find("stray/g.txt\" was not extracted: no source of the archive holds it"),
            std::string::npos)
      << RestoreLogText();
  EXPECT_EQ(Files(Target).size(), 1u);
}

}  // namespace
}  // namespace zvrestore
