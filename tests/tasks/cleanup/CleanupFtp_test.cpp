// Cleanup on FTP servers (pyftpdlib on 127.0.0.1, vsftpd with TLS when it
// is installed): the rules of the local run on a remote tree.
#include <gtest/gtest.h>

#include "CleanupFixture.h"
#include <unistd.h>

#include <sstream>

#include "core/StringUtils.h"
#include "engine/SetJournal.h"
#include "platform/MountRecord.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpRecords.h"

namespace zvcleanup {
namespace {

class CleanupFtpTest : public CleanupTest {
 protected:
  // The tree at Home/bu, aged by touch; Loc points at it for Put and Listing.
  void MakeTree(const std::string& Home) {
    Remote = Home + "/bu";
    const_cast<std::string&>(Loc) = Remote;
    Put("2023/y400.txt", 400);
    Put("2023/m100.doc", 100);
    Put("cur/w40.txt", 40);
    Put("cur/d10.tmp", 10);
    Put("cur/d2.log", 2);
    Put("cur/r.doc.bak2020-01-01", 2);
  }
  std::string FtpTask(int Port, const std::string& User, const std::string& Pwd,
                      const std::string& Dir, const std::function<void(TCleanupTask&)>& Adjust) {
    return WriteTask([&](TCleanupTask& T) {
      T.CuFtp = true;
      T.Directory.clear();
      T.FtpPar.Host = "127.0.0.1";
      T.FtpPar.Port = Port;
      T.FtpPar.Username = User;
      T.FtpPar.Password = Pwd;
      T.FtpPar.Directory = Dir;
      T.FtpPar.ConnTimeout = 10000;
      T.FtpPar.ResponseTimeOut = 10000;
      if (Adjust) Adjust(T);
    });
  }
  std::string Remote;
};

TEST_F(CleanupFtpTest, TheRulesSelectOnTheServerAsLocally) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  struct Case {
    const char* Name;
    std::function<void(TCleanupTask&)> Adjust;
    std::set<std::string> Gone;
  };
  const Case Cases[] = {
      {"older than 4 weeks",
       [](TCleanupTask& T) {
         T.AgeMode = 2;
         T.TimeCount = 4;
       },
       {"2023/y400.txt", "2023/m100.doc", "cur/w40.txt"}},
      {"only types", [](TCleanupTask& T) { T.TypesMode = kTypesOnly; T.TypeList = "tmp,log"; },
       {"cur/d10.tmp", "cur/d2.log"}},
      {"old dated security copies",
       [](TCleanupTask& T) {
         T.Subject = kSubjectSecCopies;
         T.BakSec.Selection = TSecSelections{ssFiles};
         T.BakSec.FileSuffix = "bak%bdate%";
         T.SecOptions = EncodeSecOptions(TSecAge{6, 1, true});
       },
       {"cur/r.doc.bak2020-01-01"}},
      {"root folders with empty folders removed",
       [](TCleanupTask& T) {
         T.Subject = kSubjectRootDirs;
         T.AgeMode = 1;
         T.TimeCount = 200;
         T.EmptyRoot = true;
       },
       {"2023/", "2023/y400.txt", "2023/m100.doc"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Server.Home() + "/bu");
    MakeTree(Server.Home());
    Age(Remote + "/2023", 300);
    const std::set<std::string> Before = Listing(Remote);
    EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu", C.Adjust)), 0)
        << LogText();
    EXPECT_EQ(Listing(Remote), Without(Before, C.Gone)) << LogText();
  }
}

TEST_F(CleanupFtpTest, SyncOnTheServerDeletesOnlyWhatTheSourceLost) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeTree(Server.Home());
  const std::string Source = Tmp / "source";
  fs::create_directories(Source + "/2023");
  zvtest::WriteFileBytes(Source + "/2023/y400.txt", "s");
  const std::set<std::string> Before = Listing(Remote);
  // "cur" is missing in the source: nothing in it goes, and the run says so.
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu",
                            [&](TCleanupTask& T) {
                              T.Sync = kSyncDir;
                              T.SyncDir = Source;
                            })),
            kExitSourceUnavailable)
      << LogText();
  EXPECT_EQ(Listing(Remote), Without(Before, {"2023/m100.doc"})) << LogText();

  // A source that lists empty beside the server's backup is most likely a
  // medium that is not there: nothing goes.
  const std::string Empty = Tmp / "empty-source";
  fs::create_directories(Empty);
  Put("top.txt", 5);
  const std::set<std::string> Held = Listing(Remote);
  fs::remove(LogFile);
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu",
                            [&](TCleanupTask& T) {
                              T.Sync = kSyncDir;
                              T.SyncDir = Empty;
                            })),
            kExitSourceUnavailable)
      << LogText();
  EXPECT_EQ(Listing(Remote), Held) << LogText();
  EXPECT_TRUE(Contains(LogText(), "*** Source directory \"" + Empty +
                                      "\" is empty while its backup is not: nothing was deleted"))
      << LogText();
}

// A backup run may have sent every name in lower or upper case: a copy is
// its source file's whatever its letter case, and the mount-point record
// such a run wrote is no file of the backup.
TEST_F(CleanupFtpTest, SyncOnTheServerKnowsCopiesWhateverTheirLetterCase) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeTree(Server.Home());
  zvtest::WriteFileBytes(Remote + "/" + ChangeTextCase(kMountRecordName, tcLower),
                         MountRecordText({}));
  const std::string Source = Tmp / "source";
  for (const char* Name : {"2023/Y400.TXT", "cur/W40.txt", "cur/D10.TMP", "cur/d2.LOG",
                           "cur/R.doc.bak2020-01-01"}) {
    fs::create_directories(fs::path(Source + "/" + Name).parent_path());
    zvtest::WriteFileBytes(Source + "/" + Name, "s");
  }
  const std::set<std::string> Before = Listing(Remote);
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu",
                            [&](TCleanupTask& T) {
                              T.Sync = kSyncDir;
                              T.SyncDir = Source;
                            })),
            kExitOK)
      << LogText();
  EXPECT_EQ(Listing(Remote), Without(Before, {"2023/m100.doc"})) << LogText();
}

// The server's record is read by the backup's own reader: a folder of its
// name is no record, and a synchronisation against it deletes nothing; a
// damaged record is as good as a lost one while the account's is whole.
TEST_F(CleanupFtpTest, TheServersMountRecordIsReadAsTheBackupReadsIt) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeTree(Server.Home());
  const std::string Source = Tmp / "source";
  fs::create_directories(Source + "/cur");
  fs::create_directories(Source + "/2023");
  zvtest::WriteFileBytes(Source + "/cur/w40.txt", "s");
  const auto Sync = [&](TCleanupTask& T) {
    T.Sync = kSyncDir;
    T.SyncDir = Source;
  };
  fs::create_directories(Remote + "/" + kMountRecordName);
  const std::set<std::string> Before = Listing(Remote);
  EXPECT_NE(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu", Sync)),
            kExitOK);
  EXPECT_EQ(Listing(Remote), Before) << LogText();
  EXPECT_TRUE(Contains(LogText(), "Mount points could not be read")) << LogText();

  fs::remove(Remote + "/" + kMountRecordName);
  zvtest::WriteFileBytes(Remote + "/" + kMountRecordName, "garbage\n");
  ASSERT_EQ(AddToAccountMountRecord({"/nowhere/disk"}), 0u);
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu", Sync)),
            kExitOK)
      << LogText();
  EXPECT_TRUE(Contains(LogText(), "is damaged: its other copy was used")) << LogText();
  EXPECT_FALSE(fs::exists(Remote + "/cur/d2.log")) << LogText();
  // The server's record is the backup's to write again.
  EXPECT_EQ(zvtest::ReadFileBytes(Remote + "/" + kMountRecordName), "garbage\n");
}

// Names a listing holds that would lead out of the folder listed are
// reported as refused and counted (exit code 4), as the files and folders
// of a restore are; the plain names are cleaned as always.
TEST_F(CleanupFtpTest, HostileListedNamesAreRefusedAndCounted) {
  zvtest::TempDir ServerDir;
  const std::string Home = ServerDir / "home";
  const std::string User = "zvtester", Password = "Pw-hostile-list";
  const_cast<std::string&>(Loc) = Home + "/bu";
  Put("old.txt", 10);
  Put("sub/in.txt", 10);
  zvtest::ServerProcess Process;
  uint16_t Port = 0;
  std::string Error;
  ASSERT_TRUE(zvtest::StartHostileListingServer(Process, ServerDir, Home, User, Password, Port, Error))
      << Error;
  EXPECT_EQ(RunTask(FtpTask(Port, User, Password, "/bu", {})), kExitErrors) << LogText();
  const std::string Log = LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"sub/"})) << Log;
  for (const char* Name : zvtest::kHostileListedNames) {
    // Once for "/bu" and once for "/bu/sub", as logged (a backslash doubled).
    std::string Logged;
    for (const char* C = Name; *C; ++C) Logged += *C == '\\' ? std::string("\\\\") : std::string(1, *C);
    const std::string Refused = "Name \"" + Logged + "\" listed in";
    size_t Seen = 0;
    for (size_t At = Log.find(Refused); At != std::string::npos; At = Log.find(Refused, At + 1))
      ++Seen;
    EXPECT_EQ(Seen, 2u) << Name << "\n" << Log;
  }
}

// The record of a split set's replacement, as a backup of this very
// (living) process uploads it before its first rename.
std::string LivingSetRecord(const std::vector<TFtpStep>& Steps) {
  const std::string Stat = zvtest::ReadFileBytes("/proc/self/stat");
  std::istringstream Fields(Stat.substr(Stat.rfind(')') + 1));
  std::string Start;
  for (int Index = 3; Index <= 22; ++Index) Fields >> Start;
  std::string Text = std::string(kFtpRecordHead) + "\n" + "W " +
                     Trim(zvtest::ReadFileBytes("/proc/sys/kernel/random/boot_id")) + " " +
                     std::to_string(getpid()) + " " + Start + "\n";
  for (const TFtpStep& Step : Steps) Text += SetJournalLine('M', Step.From, Step.To);
  return Text + kSetJournalEnd + "\n";
}

// A backup that begins to put a new split set in place after the scan,
// before the deletions: the set is judged again by its record and left
// whole, the part already put in place included; what no run holds goes.
TEST_F(CleanupFtpTest, ASetABackupBeginsToReplaceAfterTheScanIsLeftWhole) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  Remote = Server.Home() + "/bu";
  fs::create_directories(Remote);
  for (const char* Name : {"all.z01", "all.z02", "all.zip", "old.z01", "keep.txt"})
    zvtest::WriteFileBytes(Remote + "/" + Name, std::string("old ") + Name);
  const std::string Record = Remote + "/" + SetJournalName("all.zip", TempUniqueValue());
  const auto StartReplacing = [&](TFileTransferList& List, int Count) {
    EXPECT_EQ(Count, 3);
    std::vector<TFtpStep> Steps;
    for (const char* Name : {"all.z01", "all.z02", "all.zip"}) {
      Steps.push_back({FtpUploadTempName(Name), Name});
      zvtest::WriteFileBytes(Remote + "/" + Steps.back().From, std::string("new ") + Name);
    }
    zvtest::WriteFileBytes(Record, LivingSetRecord(Steps));
    // The first new part is in place already.
    fs::rename(Remote + "/" + Steps[0].From, Remote + "/all.z01");
    return List.Count() > 0;
  };
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), "/bu",
                            [](TCleanupTask& T) {
                              T.TypesMode = kTypesOnly;
                              T.TypeList = "zip,z01,z02";
                            }),
                    iaPrompt, StartReplacing),
            0)
      << LogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Remote + "/all.z01"), "new all.z01");
  EXPECT_EQ(zvtest::ReadFileBytes(Remote + "/all.z02"), "old all.z02");
  EXPECT_EQ(zvtest::ReadFileBytes(Remote + "/all.zip"), "old all.zip");
  EXPECT_TRUE(fs::exists(Record));
  EXPECT_FALSE(fs::exists(Remote + "/old.z01")) << LogText();
  EXPECT_TRUE(fs::exists(Remote + "/keep.txt"));
  EXPECT_TRUE(Contains(LogText(),
                       "Part of an archive a running backup is replacing was left alone: \"all.z01\""))
      << LogText();
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"old.z01\"")) << LogText();
}

TEST_F(CleanupFtpTest, VsftpdOverTls) {
  zvtest::VsftpdTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  MakeTree(Server.Home());
  // The server's user owns what it may delete.
  ASSERT_EQ(zvtest::Run("chown -R " + Server.User() + " " + zvtest::ShellQuote(Remote)).exitCode, 0);
  const std::set<std::string> Before = Listing(Remote);
  EXPECT_EQ(RunTask(FtpTask(Server.Port(), Server.User(), Server.Password(), Server.Home() + "/bu",
                            [&](TCleanupTask& T) {
                              T.AgeMode = 3;
                              T.TimeCount = 2;
                              T.FtpPar.SecureMode = 1;
                              T.FtpPar.CertVerify = 2;
                              T.FtpPar.Fingerprint = zvtest::CertMd5Fingerprint(Server.CertFile());
                            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Remote), Without(Before, {"2023/y400.txt", "2023/m100.doc"})) << LogText();
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"2023/m100.doc\"")) << LogText();
}

TEST_F(CleanupFtpTest, AServerThatCannotBeReachedIsExitThree) {
  const std::string File = FtpTask(zvtest::FreeLocalPort(), "u", "secret-pw", "/bu",
                                   [](TCleanupTask& T) { T.FtpPar.ConnAttempts = 1; });
  EXPECT_EQ(RunTask(File), kExitSourceUnavailable);
  EXPECT_TRUE(Contains(LogText(), "Connection to FTP server failed")) << LogText();
  EXPECT_FALSE(Contains(LogText(), "secret-pw")) << LogText();
}

}  // namespace
}  // namespace zvcleanup
