// Backup runs to a real FTP server on 127.0.0.1: the connection, the
// remote base folder and backup subfolder, the folders of the walk, the
// time-stamp file on the server, the clearing of a remote destination, and
// the connections that must fail (wrong or missing password, TLS the server
// does not offer, a certificate nobody vouches for).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "support/FtpTestServer.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/sources/TimeStampFile.h"
#include "transfer/FtpUtils.h"

namespace zvrun {
namespace {

bool HasPyftpdlib() {
  return zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode == 0;
}

// The MD5 fingerprint of a PEM certificate, "AB:CD:..." as the client
// reports it.
std::string Md5Fingerprint(const std::string& CertFile) {
  const zvtest::CommandResult R =
      zvtest::Run("openssl x509 -noout -fingerprint -md5 -in " + zvtest::ShellQuote(CertFile));
  const size_t Eq = R.out.find('=');
  if (R.exitCode != 0 || Eq == std::string::npos) return std::string();
  std::string Value = R.out.substr(Eq + 1);
  while (!Value.empty() && (Value.back() == '\n' || Value.back() == '\r')) Value.pop_back();
  for (char& C : Value) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Value;
}

class RunFtpDestTest : public TRunFixture {
protected:
  // A task that backs Src up (method 2: everything into the remote base)
  // to Server, with whatever Adjust changes on top.
  template <typename TServer>
  std::string WriteFtpTask(const TServer& Server, const std::string& Directory,
                           const std::function<void(TBackupTaskData&)>& Adjust = {},
                           int Level = 3) {
    return WriteTask(
        {Src}, std::string(),
        [&](TBackupTaskData& Task) {
          Task.DestMode = 2;
          SendToServer(Task, Server, Directory);
          if (Adjust) Adjust(Task);
        },
        Level);
  }

  int RunWithBuDir(const std::string& TaskFile, const std::string& ABuDir) {
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Options.BuDir = ABuDir;
    Result = TRunResult();
    return RunBackupTaskFile(TaskFile, Options, Host, Result);
  }

  // Folders only: the walk makes them at the server without any upload.
  void MakeFolders() {
    fs::create_directories(Src + "/sub/deeper");
    fs::create_directories(Src + "/other");
  }
};

#define REQUIRE_SERVER(Server)                                        \
  if (!HasPyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed"; \
  ASSERT_TRUE((Server).Ok()) << (Server).Error()

TEST_F(RunFtpDestTest, EntersBaseFolderBackupSubfolderAndFoldersOfTheWalk) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  const std::string File = WriteFtpTask(Server, "base/nested");

  EXPECT_EQ(RunWithBuDir(File, "daily"), 0) << LogText();
  const std::string Remote = Server.Home() + "/base/nested/daily";
  EXPECT_TRUE(fs::is_directory(Remote + "/sub/deeper")) << LogText();
  EXPECT_TRUE(fs::is_directory(Remote + "/other"));
  // Nothing of the remote paths may appear on the local disk.
  EXPECT_FALSE(fs::exists("/base/nested"));

  const std::string Log = LogText();
  EXPECT_NE(Log.find("Connection to FTP server established"), std::string::npos) << Log;
  EXPECT_NE(Log.find("User name: " + Server.User()), std::string::npos);
  // The verbose log shows what the server said about itself.
  EXPECT_NE(Log.find("FTP welcome message:"), std::string::npos);
  EXPECT_NE(Log.find("Supported features: "), std::string::npos);
  EXPECT_NE(Log.find("Creating subdirectory: "), std::string::npos);
  EXPECT_NE(Log.find("Dest.: ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/base/nested/daily"),
            std::string::npos)
      << Log;
  EXPECT_EQ(Log.find(Server.Password()), std::string::npos) << "the password reached the log";

  // A second run finds the folders there and goes back up after each.
  EXPECT_EQ(RunWithBuDir(File, "daily"), 0) << LogText();
  EXPECT_FALSE(fs::exists(Remote + "/sub/deeper/sub"));
  EXPECT_FALSE(fs::exists(Remote + "/sub/other"));
}

TEST_F(RunFtpDestTest, AbsoluteBackupSubfolderIsRefusedAndTheBaseFolderUsed) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  const std::string File = WriteFtpTask(Server, "base");

  EXPECT_EQ(RunWithBuDir(File, "/elsewhere"), 0) << LogText();
  EXPECT_NE(LogText().find("Invalid FTP destination directory: /elsewhere"), std::string::npos)
      << LogText();
  EXPECT_TRUE(fs::is_directory(Server.Home() + "/base/sub/deeper"));
  EXPECT_FALSE(fs::exists(Server.Home() + "/elsewhere"));
}

TEST_F(RunFtpDestTest, TimeStampFileIsWrittenToTheServerAndDecidesTheDailyClearing) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  // Differential: clears, but only once a day since it uses the archive bit.
  const std::string File = WriteFtpTask(Server, "base", [](TBackupTaskData& Task) {
    Task.ClearDest = true;
    Task.UseArch = true;
    Task.ArchBit = false;
  });
  const std::string Base = Server.Home() + "/base";
  PutFile(Base + "/old.txt", "from before", kBaseTime);

  TSystemClock Clock;
  const double Before = Clock.Now();
  EXPECT_EQ(RunTask(File), 0) << LogText();
  const double After = Clock.Now();
  // No stamp yet: the first run clears.
  EXPECT_FALSE(fs::exists(Base + "/old.txt")) << LogText();
  EXPECT_EQ(ReadFileBytes(Base + "/" + kTimeStampFileName).size(), 8u);
  EXPECT_DOUBLE_EQ(StampOf(Base), Result.StartTime);
  EXPECT_GE(Result.StartTime, Before - 1.0 / 86400);
  EXPECT_LE(Result.StartTime, After);

  // The stamp says today: the second run of the day keeps what is there.
  PutFile(Base + "/kept.txt", "written today", kBaseTime);
  EXPECT_EQ(RunTask(File), 0) << LogText();
  EXPECT_TRUE(fs::exists(Base + "/kept.txt")) << LogText();

  // A stamp of an earlier day lets it clear again.
  WriteFileBytes(Base + "/" + kTimeStampFileName, DoubleBytes(std::floor(Before) - 3));
  EXPECT_EQ(RunTask(File), 0) << LogText();
  EXPECT_FALSE(fs::exists(Base + "/kept.txt")) << LogText();
}

TEST_F(RunFtpDestTest, FullModeClearsTheRemoteFolderOfTheSource) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  const std::string File = WriteFtpTask(Server, "base", [](TBackupTaskData& Task) {
    Task.ClearDest = true;
    Task.UseArch = false;
    Task.ArchBit = true;
  });
  const std::string Base = Server.Home() + "/base";
  PutFile(Base + "/stale.txt", "x", kBaseTime);
  PutFile(Base + "/gone/deep/stale2.txt", "y", kBaseTime);
  // Beside the destination: never touched.
  PutFile(Server.Home() + "/neighbour.txt", "z", kBaseTime);

  EXPECT_EQ(RunTask(File), 0) << LogText();
  EXPECT_FALSE(fs::exists(Base + "/stale.txt"));
  EXPECT_FALSE(fs::exists(Base + "/gone"));
  EXPECT_TRUE(fs::is_directory(Base + "/sub/deeper"));
  EXPECT_TRUE(fs::exists(Server.Home() + "/neighbour.txt"));
  const std::string Log = LogText();
  EXPECT_NE(Log.find("Contents of directory was deleted: \"/base\" (2 files)"), std::string::npos)
      << Log;
  // Full mode writes the time stamp for the next run.
  EXPECT_EQ(ReadFileBytes(Base + "/" + kTimeStampFileName).size(), 8u);
}

TEST_F(RunFtpDestTest, FullModeFromAnEmptySourceKeepsTheRemoteBackup) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  fs::create_directories(Src);
  const std::string File = WriteFtpTask(Server, "base", [](TBackupTaskData& Task) {
    Task.ClearDest = true;
    Task.UseArch = false;
    Task.ArchBit = true;
  });
  const std::string Base = Server.Home() + "/base";
  PutFile(Base + "/a.txt", "x", kBaseTime);
  PutFile(Base + "/sub/b.txt", "y", kBaseTime);

  EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
  EXPECT_TRUE(fs::exists(Base + "/a.txt")) << LogText();
  EXPECT_TRUE(fs::exists(Base + "/sub/b.txt")) << LogText();
  EXPECT_NE(LogText().find("is empty while its backup is not: nothing was deleted"),
            std::string::npos)
      << LogText();

  // Nothing at the server to keep: an empty source is no error then.
  fs::remove_all(Base);
  fs::create_directories(Base);
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(File), kExitOK) << LogText();
}

// Connections that must not be made: each leaves the destination unusable
// with exit code 2 and says why in the log, and nothing reaches the server.
TEST_F(RunFtpDestTest, RefusedConnectionsMakeTheDestinationUnusable) {
  if (!HasPyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
  zvtest::FtpTestServer Plain;
  zvtest::FtpTestServer Secure(zvtest::FtpTls::Explicit);
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  ASSERT_TRUE(Secure.Ok()) << Secure.Error();
  struct TCase {
    const char* Name;
    zvtest::FtpTestServer* Server;
    std::function<void(TBackupTaskData&)> Adjust;
    const char* Reason;  // in the log line of the failed connection
  };
  const TCase Cases[] = {
      {"wrong password", &Plain, [](TBackupTaskData& T) { T.FtpPar.Password = "not-it"; },
       "Connection to FTP server failed ("},
      {"no password and nobody to ask", &Plain,
       [](TBackupTaskData& T) { T.FtpPar.Password.clear(); }, "requires a password!"},
      {"TLS asked of a server without it", &Plain,
       [](TBackupTaskData& T) { T.FtpPar.SecureMode = kFtpSecureExplicit; },
       "Connection to FTP server failed ("},
      {"self-signed certificate, check by the trust store", &Secure,
       [](TBackupTaskData& T) {
         T.FtpPar.SecureMode = kFtpSecureExplicit;
         T.FtpPar.CertVerify = kVerifyNone;
       },
       "Error verifying server certificate"},
      {"self-signed certificate, to be confirmed but nobody there", &Secure,
       [](TBackupTaskData& T) {
         T.FtpPar.SecureMode = kFtpSecureExplicit;
         T.FtpPar.CertVerify = kVerifyAsk;
       },
       "Error verifying server certificate"},
      {"stored fingerprint of another certificate", &Secure,
       [](TBackupTaskData& T) {
         T.FtpPar.SecureMode = kFtpSecureRequired;
         T.FtpPar.CertVerify = kVerifyFingerprint;
         T.FtpPar.Fingerprint = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
       },
       "Error verifying server certificate"},
  };
  MakeFolders();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(TaskLog);
    const std::string File = WriteFtpTask(*Case.Server, "base", Case.Adjust);
    EXPECT_EQ(RunTask(File), 2) << LogText();
    const std::string Log = LogText();
    EXPECT_NE(Log.find("  *** Connection to FTP server failed"), std::string::npos) << Log;
    EXPECT_NE(Log.find(Case.Reason), std::string::npos) << Log;
    EXPECT_NE(Log.find("  ==> FTP server: ftp"), std::string::npos) << Log;
    EXPECT_FALSE(fs::exists(Case.Server->Home() + "/base")) << Log;
    ClearExitCode();
  }
}

// The certificate the task stores is the one accepted without asking.
TEST_F(RunFtpDestTest, StoredFingerprintAcceptsSelfSignedServer) {
  zvtest::FtpTestServer Server(zvtest::FtpTls::Explicit, true);
  REQUIRE_SERVER(Server);
  const std::string Fingerprint = Md5Fingerprint(Server.CertFile());
  ASSERT_FALSE(Fingerprint.empty());
  MakeFolders();
  const std::string File = WriteFtpTask(Server, "secure", [&](TBackupTaskData& Task) {
    Task.FtpPar.SecureMode = kFtpSecureExplicit;
    Task.FtpPar.CertVerify = kVerifyAsk;
    Task.FtpPar.Fingerprint = Fingerprint;
  });
  EXPECT_EQ(RunTask(File), 0) << LogText();
  EXPECT_NE(LogText().find("Using secure connection (TLS)"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Server.Home() + "/secure/sub/deeper")) << LogText();
}

// A host whose prompter a person may answer (a run with a window).
class TWindowHost : public TTestHost {
public:
  explicit TWindowHost(bool Window) : window_(Window) {}
  IPromptHandler& Prompter() override {
    if (window_) return asking_;
    return TTestHost::Prompter();
  }

private:
  class TAskingPrompter : public THeadlessPrompter {
  public:
    TAskingPrompter() : THeadlessPrompter([](const std::string&) {}) {}
    bool CanAsk() const override { return true; }
  };
  bool window_;
  TAskingPrompter asking_;
};

// The certificate question of every run goes to the program's certificate
// dialog whenever somebody can answer: a run with a window that is not quiet,
// whatever its interaction (the default one included). It shows the whole
// serial number; nobody to ask means refused.
TEST_F(RunFtpDestTest, AnUnknownCertificateIsAskedAboutWheneverSomebodyCanAnswer) {
  zvtest::FtpTestServer Server(zvtest::FtpTls::Explicit, true);
  REQUIRE_SERVER(Server);
  const zvtest::CommandResult Serial =
      zvtest::Run("openssl x509 -noout -serial -in " + zvtest::ShellQuote(Server.CertFile()));
  ASSERT_EQ(Serial.exitCode, 0);
  std::string SerialHex = Serial.out.substr(Serial.out.find('=') + 1);
  while (!SerialHex.empty() && std::isspace(static_cast<unsigned char>(SerialHex.back()))) SerialHex.pop_back();
  ASSERT_GE(SerialHex.size(), 16u) << "a serial wider than 32 bits";

  std::vector<TCerticateInfo> Asked;
  bool Answer = false;
  SetCertQuestionHandler([&](const TCerticateInfo& Info) {
    Asked.push_back(Info);
    return Answer;
  });
  struct TCase {
    const char* Name;
    TInteraction Interaction;
    bool Window;
    bool Answer;
    bool ExpectAsked;
    int ExitCode;
  };
  const TCase Cases[] = {
      {"default interaction with a window, trusted", iaDelay, true, true, true, 0},
      {"asking run, refused", iaPrompt, true, false, true, 2},
      {"quiet run", iaQuiet, true, true, false, 2},
      {"no window", iaDelay, false, true, false, 2},
  };
  MakeFolders();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Asked.clear();
    Answer = Case.Answer;
    fs::remove_all(Server.Home() + "/secure");
    const std::string File = WriteFtpTask(Server, "secure", [](TBackupTaskData& Task) {
      Task.FtpPar.SecureMode = kFtpSecureExplicit;
      Task.FtpPar.CertVerify = kVerifyAsk;
    });
    TWindowHost Asking(Case.Window);
    TRunOptions Options;
    Options.Interaction = Case.Interaction;
    Result = TRunResult();
    EXPECT_EQ(RunBackupTaskFile(File, Options, Asking, Result), Case.ExitCode) << LogText();
    ASSERT_EQ(Asked.size(), Case.ExpectAsked ? 1u : 0u);
    if (Case.ExpectAsked) {
      std::string Shown = Asked[0].SerialNumber;
      Shown.erase(std::remove(Shown.begin(), Shown.end(), ':'), Shown.end());
      EXPECT_EQ(Shown, SerialHex);
      EXPECT_EQ(Asked[0].Issuer, "/C=DE/O=Zembra Test/CN=127.0.0.1");
    }
    EXPECT_EQ(fs::is_directory(Server.Home() + "/secure/sub/deeper"), Case.ExitCode == 0) << LogText();
    ClearExitCode();
  }
  SetCertQuestionHandler(nullptr);
}

TEST_F(RunFtpDestTest, AlternatingScheduleStepsGoIntoSubfoldersOfTheRemoteBase) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  const std::string File = WriteFtpTask(Server, "base");
  TAutoTask Slot("daily");
  Slot.TaskPath = File;
  Slot.SchedProps.StepMode = 1;
  Slot.SchedProps.NumZyk = 7;
  Slot.SchedProps.SchedMode = smIncr;
  const std::string Base = Server.Home() + "/base";
  // Left from a week before: the incremental step clears its own folder.
  PutFile(Base + "/BD03I/old.txt", "last week", kBaseTime);
  for (int Cycle : {1, 3}) {
    SCOPED_TRACE(Cycle);
    Slot.SchedProps.AktZyk = Cycle;
    TRunOptions Options;
    Options.Nr = 1;
    Options.Interaction = iaQuiet;
    Options.Slot = Slot;
    Result = TRunResult();
    ASSERT_EQ(RunBackupTaskFile(File, Options, Host, Result), kExitOK) << LogText();
  }
  EXPECT_TRUE(fs::is_directory(Base + "/BD01F/sub/deeper"));
  EXPECT_TRUE(fs::is_directory(Base + "/BD03I/sub/deeper"));
  EXPECT_FALSE(fs::exists(Base + "/BD03I/old.txt"));
  EXPECT_FALSE(fs::exists(Base + "/sub"));
  // The step that cleared leaves its time for the next one of its folder.
  EXPECT_DOUBLE_EQ(StampOf(Base + "/BD03I"), Result.StartTime);
}

TEST_F(RunFtpDestTest, BaseFolderThatCannotBeMadeIsReported) {
  zvtest::FtpTestServer Server;
  REQUIRE_SERVER(Server);
  MakeFolders();
  // A file where the base folder should be.
  PutFile(Server.Home() + "/taken", "a file", kBaseTime);
  const std::string File = WriteFtpTask(Server, "taken/base");
  EXPECT_EQ(RunTask(File), 2) << LogText();
  const std::string Log = LogText();
  EXPECT_NE(Log.find("Could not create directory: \"taken/base\""), std::string::npos) << Log;
  EXPECT_NE(Log.find("Response code: 550"), std::string::npos) << Log;
}

}  // namespace
}  // namespace zvrun
