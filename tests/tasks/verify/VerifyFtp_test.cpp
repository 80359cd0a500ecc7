// Verifies backups that the project's own run uploaded to real FTP and
// FTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "../restore/RestoreFixture.h"
#include "support/FtpTestServer.h"
#include "../restore/FtpServerParams.h"
#include "tasks/verify/VerifyRun.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace zvverify {
namespace {

using namespace zvrestore;
using zvtest::ShellQuote;

// Runs the project's own backup against a local FTP server, then verifies the uploaded copies
// against the source tree and judges the result by exit code and log text. Check takes one server
// and one form of backup through a clean verify, a changed source byte and a deleted copy, and
// RunVerify does each verify. The tests also reach into the server's home folder on disk to
// inspect, damage or delete copies without going through FTP. The backup has to run before
// RunVerify, and the log has to be read before the next RunVerify, which removes it.
class VerifyFtpTest : public TRestoreFixture {
 protected:
  // Gives 0 when stat fails, so a path without a file does not compare equal to the inode of a
  // copy seen earlier.
  static ino_t Inode(const std::string& Path) {
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
  }

  // Writes a fresh verify task for the folder named in Server, runs it quietly and returns its
  // exit code. The copies come from FtpPar and are compared with Src, so the task's local Source
  // stays unset.
  int RunVerify(const TServerInfo& Server) {
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.VfFtp = true;
    SetServer(Task.FtpPar, Server);
    Task.DestDir = Src;
    Task.Origin = false;
    // The same password the encrypted cases back up with, so that a quiet run can decrypt without
    // asking.
    Task.DefPwd = kPassword;
    Task.ProtMode = 2;
    Task.TaskLogName = VerifyLog;
    const std::string File = Dir / "verify.vfj";
    std::string Message;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning int does not allow.
    EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    // Without this, text left by an earlier verify could satisfy the checks made on the log
    // afterwards.
    fs::remove(VerifyLog);
    ClearExitCode();
    TRunResult Result;
    StartVerify(File, 0, iaQuiet, Host, Result);
    return Result.ExitCode.Code;
  }

  // Backs the fixture tree up to the server by Adjust and verifies it;
  // then one source byte changes, then that file's copy is deleted from
  // the server's folder Stored.
  void Check(const TServerInfo& Server, const std::function<void(TBackupTaskData&)>& Adjust,
             const std::string& Stored) {
    // Check runs several times within one test and ends with a changed d.txt, so each call builds
    // its tree anew.
    fs::remove_all(Src);
    fs::remove_all(Outside);
    MakeRichTree();
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Server);
      // Called last, so a case can override the settings above. The plain case passes an empty
      // function, and calling that would throw.
      if (Adjust) Adjust(T);
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    ASSERT_EQ(RunVerify(Server), kExitOK) << zvtest::ReadFileBytes(VerifyLog);
    EXPECT_NE(zvtest::ReadFileBytes(VerifyLog).find("4 files verified"), std::string::npos)
        << zvtest::ReadFileBytes(VerifyLog);

    const std::string Changed = Src + "/sub dir/deeper/d.txt";
    // 1234 + 1 + 1765 gives 3000 bytes with the "D" at offset 1234 counted from zero, the offset
    // the log has to name.
    PutFile(Changed, std::string(1234, 'd') + "D" + std::string(1765, 'd'), kBaseTime + 20);
    EXPECT_EQ(RunVerify(Server), kExitErrors);
    const std::string Log = zvtest::ReadFileBytes(VerifyLog);
    EXPECT_NE(Log.find("d.txt"), std::string::npos) << Log;
    EXPECT_NE(Log.find("offset 1234"), std::string::npos) << Log;

    int Deleted = 0;
    for (const auto& Entry : fs::directory_iterator(Stored + "/sub dir/deeper")) {
      // Tests for a prefix, because the copy's name depends on the case: d.txt, d.txt.gz,
      // d.txt.gze or d.txt.zip. The remove yields true for a file it deleted, which adds 1.
      if (Entry.path().filename().string().rfind("d.txt", 0) == 0) Deleted += fs::remove(Entry);
    }
    // Exactly one file may match; with none deleted, the check for a missing copy below would
    // prove nothing.
    ASSERT_EQ(Deleted, 1);
    EXPECT_EQ(RunVerify(Server), kExitErrors);
    const std::string Missing = zvtest::ReadFileBytes(VerifyLog);
    // The missing copy is reported under the path of its source file, not under its path on the
    // server.
    EXPECT_NE(Missing.find("Backup copy not found: " + Changed), std::string::npos) << Missing;
    // Still one error, not two: d.txt also differs from its backup, but with the copy gone there
    // is nothing left to compare it with.
    EXPECT_NE(Missing.find("1 error during verification"), std::string::npos) << Missing;
  }

  const std::string VerifyLog = Dir / "verify.log";
};

TEST_F(VerifyFtpTest, BackupsOnPlainAndSecureServersAreCompared) {
  zvtest::FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  zvtest::FtpTestServer Secure(zvtest::FtpTls::Explicit, true);
  ASSERT_TRUE(Secure.Ok()) << Secure.Error();
  struct TCase {
    const char* Name;
    TServerInfo Server;
    std::function<void(TBackupTaskData&)> Adjust;
  } const Cases[] = {
      {"plain copies", {Plain.Port(), Plain.User(), Plain.Password(), "/bu1", ""}, {}},
      {"encrypted gzip over explicit TLS",
       {Secure.Port(), Secure.User(), Secure.Password(), "/bu2",
        zvtest::CertMd5Fingerprint(Secure.CertFile())},
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
      {"one-entry zip copies",
       {Plain.Port(), Plain.User(), Plain.Password(), "/bu3", ""},
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       }},
      {"one-entry zip copies, encrypted",
       {Plain.Port(), Plain.User(), Plain.Password(), "/bu4", ""},
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Both servers run at once, so their ports differ and tell which home folder holds the copies.
    // Each case has a folder of its own, as three of them share the plain server.
    const std::string Home = Case.Server.Port == Plain.Port() ? Plain.Home() : Secure.Home();
    Check(Case.Server, Case.Adjust, Home + Case.Server.Directory);
  }
}

// A backup that sent every name in upper case (ChangeNames=2) is compared
// with the originals of those names.
TEST_F(VerifyFtpTest, CopiesInTheServersLetterCaseFindTheirOriginals) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeRichTree();
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [&](TBackupTaskData& T) {
                                T.DestMode = 2;
                                T.BuFtp = true;
                                SetServer(T.FtpPar, {Server.Port(), Server.User(),
                                                     Server.Password(), "/bu", ""});
                                // Changes the folder's name as well as the files': "/bu" arrives
                                // as "/BU", which is why the verify below is pointed there.
                                T.FtpPar.CaseMode = tcUpper;
                              })),
            kExitOK)
      << LogText();
  ASSERT_TRUE(fs::exists(Server.Home() + "/BU/SUB DIR/DEEPER/D.TXT")) << LogText();
  EXPECT_EQ(RunVerify({Server.Port(), Server.User(), Server.Password(), "/BU", ""}), kExitOK)
      << zvtest::ReadFileBytes(VerifyLog);
  const std::string Log = zvtest::ReadFileBytes(VerifyLog);
  EXPECT_NE(Log.find("4 files verified"), std::string::npos) << Log;
  // Covers both directions, since a missing copy and a missing reference file are each logged with
  // "not found".
  EXPECT_EQ(Log.find("not found"), std::string::npos) << Log;
}

// A user's own gzip files on the server (notes.gz, y.gz.gz, an empty
// empty.gz) are compared as the files they are, from a plain backup and
// from a gzip one that keeps them as they are; a packed copy emptied on
// the server is an error naming it, never left out.
TEST_F(VerifyFtpTest, AUsersGzipFilesAreThemselvesAndAnEmptiedCopyAnError) {
  if (!zvtest::HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed";
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/notes", "notes\n", kBaseTime);
  // Replaces notes by notes.gz; -n keeps the name and time out of the gzip header.
  ASSERT_EQ(zvtest::Run("gzip -n " + ShellQuote(Src + "/notes")).exitCode, 0);
  // Packed only once in spite of its double ending, so the name alone misleads about what the file
  // holds.
  PutFile(Src + "/y.gz.gz", zvtest::ReadFileBytes(Src + "/notes.gz"), kBaseTime);
  // Zero bytes are no valid gzip stream, so this file passes only if it is compared as it is.
  PutFile(Src + "/empty.gz", "", kBaseTime);
  for (const bool Packed : {false, true}) {
    SCOPED_TRACE(Packed ? "gzip backup" : "plain backup");
    const std::string Folder = Packed ? "/packed" : "/plain";
    const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), Folder, ""};
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.DestMode = 2;
                                  T.BuFtp = true;
                                  SetServer(T.FtpPar, Info);
                                  T.Compress = Packed;
                                  // Keeps the three .gz files from being packed again, so a.txt is
                                  // the one file the gzip backup packs.
                                  T.NoCompTypes = "gz";
                                })),
              kExitOK)
        << LogText();
    const std::string Stored = Server.Home() + Folder;
    ASSERT_EQ(fs::exists(Stored + "/a.txt.gz"), Packed);
    EXPECT_EQ(RunVerify(Info), kExitOK) << zvtest::ReadFileBytes(VerifyLog);
    const std::string Log = zvtest::ReadFileBytes(VerifyLog);
    EXPECT_NE(Log.find("4 files verified"), std::string::npos) << Log;
  }
  // Opening with trunc empties the copy in place on the server's disk.
  std::ofstream(Server.Home() + "/packed/a.txt.gz", std::ios::trunc).close();
  EXPECT_EQ(RunVerify({Server.Port(), Server.User(), Server.Password(), "/packed", ""}),
            kExitErrors);
  const std::string Log = zvtest::ReadFileBytes(VerifyLog);
  EXPECT_NE(Log.find("The gzip copy \"/packed/a.txt.gz\" cannot be read: the file is empty"),
            std::string::npos)
      << Log;
  // Of the four files, the emptied copy does not count as verified, which leaves three.
  EXPECT_NE(Log.find("3 files verified"), std::string::npos) << Log;
}

// Copies on the server cut short or emptied keep their time: after the
// verify named them the backup makes exactly those again, plain copies
// changed in place among them.
TEST_F(VerifyFtpTest, CopiesFoundDamagedAreMadeAgainByTheNextBackup) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  for (int I = 0; I < 6; ++I)
    PutFile(Src + "/f" + std::to_string(I) + ".dat", std::string(20000 + I, 'a' + I), kBaseTime);
  // Sizes run from 20000 to 20005 and each file repeats a letter of its own, 'a' to 'f'.
  struct TCase {
    const char* Folder;
    bool Packed;
  } const Cases[] = {{"/gz", true}, {"/plain", false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), Case.Folder, ""};
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Info);
      T.Compress = Case.Packed;
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    const std::string Ext = Case.Packed ? ".gz" : "";
    std::map<std::string, ino_t> Before;
    std::set<std::string> Damaged;
    for (int I = 0; I < 6; ++I) {
      const std::string Copy = Server.Home() + Case.Folder + "/f" + std::to_string(I) + ".dat" + Ext;
      ASSERT_TRUE(fs::exists(Copy)) << Copy;
      // Damages f0, f2 and f4; f1, f3 and f5 stay whole to show that sound copies are not uploaded
      // again.
      if (I % 2 == 0) {
        const auto Time = fs::last_write_time(Copy);
        if (Case.Packed) {
          // f0 is emptied, while f2 and f4 lose their second half.
          fs::resize_file(Copy, I == 0 ? 0 : fs::file_size(Copy) / 2);
        } else {
          std::string Bytes = zvtest::ReadFileBytes(Copy);
          // The contents are lower-case letters, so 'X' is a real change, and the size stays the
          // same: for f2 it is byte 10001 of 20002.
          Bytes[Bytes.size() / 2] = 'X';
          zvtest::WriteFileBytes(Copy, Bytes);
        }
        // With the old time back, and for plain copies the old size too, the copy's time and size
        // do not give a plain copy's damage away.
        fs::last_write_time(Copy, Time);
        Damaged.insert(Copy);
      }
      // Taken after the damage, so that only what the next backup does can change the number.
      Before[Copy] = Inode(Copy);
    }
    EXPECT_EQ(RunVerify(Info), kExitErrors) << zvtest::ReadFileBytes(VerifyLog);
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    std::set<std::string> Made;
    for (const auto& [Copy, Was] : Before)
      if (Inode(Copy) != Was) Made.insert(Copy);
    // Comparing whole sets catches both a damaged copy left as it was and a sound one made again.
    EXPECT_EQ(Made, Damaged) << zvtest::ReadFileBytes(VerifyLog) << LogText();
    EXPECT_EQ(RunVerify(Info), kExitOK) << zvtest::ReadFileBytes(VerifyLog);
  }
}

// A link kept on the server as a placeholder is compared by its text, as
// a local one is.
TEST_F(VerifyFtpTest, LinksOnAServerAreComparedByTheirText) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  fs::create_symlink("a.txt", Src + "/rel");
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [&](TBackupTaskData& T) {
                                T.DestMode = 2;
                                T.BuFtp = true;
                                // Has the backup keep links, here as placeholders, instead of
                                // leaving them out.
                                T.IgnoreJunctions = false;
                                SetServer(T.FtpPar, Info);
                              })),
            kExitOK)
      << LogText();
  ASSERT_EQ(RunVerify(Info), kExitOK) << zvtest::ReadFileBytes(VerifyLog);
  EXPECT_NE(zvtest::ReadFileBytes(VerifyLog).find("Verified: rel -> \"a.txt\""), std::string::npos)
      << zvtest::ReadFileBytes(VerifyLog);
  fs::remove(Src + "/rel");
  // Leads to the same file as before, so only a comparison of the link's text can tell the two
  // apart.
  fs::create_symlink("./a.txt", Src + "/rel");
  EXPECT_EQ(RunVerify(Info), kExitErrors);
  EXPECT_NE(zvtest::ReadFileBytes(VerifyLog).find("\"rel\" (link text differs)"), std::string::npos)
      << zvtest::ReadFileBytes(VerifyLog);
}

TEST_F(VerifyFtpTest, VsftpdWithFtps) {
  zvtest::VsftpdTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  // The folder on the server and the one on disk are the same absolute path here, unlike the other
  // servers, where the home folder has to be put in front.
  Check({Server.Port(), Server.User(), Server.Password(), Server.Home() + "/bu",
         zvtest::CertMd5Fingerprint(Server.CertFile())},
        [](TBackupTaskData& T) { T.Compress = true; }, Server.Home() + "/bu");
}

}  // namespace
}  // namespace zvverify
