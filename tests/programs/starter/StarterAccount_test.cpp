// The real zvstarter running groups under a test account, as root (through
// runuser) and as an ordinary user (through su with the stored password):
// the backups and their logs belong to the account, the main program keeps
// its settings in the account's own folder, a wrong password and an unknown
// account end in the run log and in an error mail, and the password shows
// in no process's command line or environment while the run goes on.
// Needs root to make the account; skipped otherwise.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "programs/starter/StarterGroups.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace fs = std::filesystem;

namespace {

using zvtest::ShellQuote;


// Reads every process's command line and environment until stopped, and
// notes whether Needle appeared in any.
class TProcScanner {
public:
  explicit TProcScanner(std::string Needle) : needle_(std::move(Needle)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        ScanOnce();
        ++passes_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~TProcScanner() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Found() const { return !found_.empty(); }
  const std::string& Where() const { return found_; }
  int Passes() const { return passes_; }

private:
  void ScanOnce() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* e = readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      for (const char* part : {"cmdline", "environ"}) {
        const std::string file = std::string("/proc/") + e->d_name + "/" + part;
        if (zvtest::ReadFileBytes(file).find(needle_) != std::string::npos) found_ = file;
      }
    }
    closedir(proc);
  }
  std::string needle_;
  std::atomic<bool> stop_{false};
  std::atomic<int> passes_{0};
  std::string found_;
  std::thread thread_;
};


TEST(StarterProcScanner, SeesATextInACommandLine) {
  const std::string Needle = "zv-scan-" + std::to_string(getpid());
  TProcScanner Scan(Needle);
  zvtest::Run("/bin/sh -c 'sleep 0.3' " + Needle);
  Scan.Stop();
  EXPECT_TRUE(Scan.Found());
}

class StarterAccount : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a test account";
    if (!zvtest::HaveTool("useradd") || !zvtest::HaveTool("chpasswd") || !zvtest::HaveTool("runuser"))
      GTEST_SKIP() << "useradd, chpasswd or runuser missing";
    if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
    if (getpwnam(kAccount.c_str()) != nullptr) zvtest::RunAccountTool("userdel -r " + kAccount);
    ASSERT_EQ(zvtest::RunAccountTool("useradd -m -s /bin/sh " + kAccount), 0);
    made_ = true;
    ASSERT_EQ(zvtest::RunAccountTool("echo " + ShellQuote(kAccount + ":" + Password) + " | chpasswd"), 0);
    Uid = getpwnam(kAccount.c_str())->pw_uid;
    Home = getpwnam(kAccount.c_str())->pw_dir;
    chmod(Dir.path().c_str(), 01777);
  }
  void TearDown() override {
    // The account must not outlive the test.
    if (made_) zvtest::RunAccountTool("userdel -r " + kAccount);
  }

  // A task of the account that copies a small tree into Dir/dest/<Name>;
  // PreCommand, when given, runs before the copies.
  std::string WriteTask(const std::string& Name, const std::string& PreCommand = {}) {
    const std::string Source = Dir / ("src-" + Name);
    fs::create_directories(Source + "/sub");
    zvtest::WriteFileBytes(Source + "/a.txt", "alpha " + Name + "\n");
    zvtest::WriteFileBytes(Source + "/sub/b.txt", std::string(5000, 'b'));
    fs::create_directories(Dir / "dest");
    chmod((Dir / "dest").c_str(), 0777);
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / (Name + ".log");
    if (!PreCommand.empty()) {
      Task.BuPreCmd.Command = PreCommand;
      Task.BuPreCmd.Wait = kExtProgActive;
    }
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / (Name + ".buj");
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    // The run counts its backups in the task file: the account's own file.
    EXPECT_EQ(chown(File.c_str(), Uid, static_cast<gid_t>(-1)), 0);
    return File;
  }

  TTaskProperties Group(const std::string& Name, bool Parallel, const std::vector<std::string>& Tasks) {
    TTaskProperties G(Name);
    G.User = kAccount;
    G.Pwd = Password;
    G.PwdPrompt = false;
    G.Status = 0;  // no status window: nobody watches
    G.ParProc = Parallel;
    for (const std::string& T : Tasks) G.AddTask(T, true);
    return G;
  }

  // zvstarter with its settings in Config (created), as root or as nobody;
  // Env: more environment for it.
  // Umask: the starter's own.
  zvtest::CommandResult Starter(const std::string& Config, const std::string& Args, bool AsNobody,
                                const std::string& MoreEnv = {}, const std::string& Umask = "022") {
    const std::string Env = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR ZEMBRA_POWER_DRY_RUN=1 HOME=" +
                            ShellQuote(Config) + " XDG_CONFIG_HOME=" + ShellQuote(Config) + " " + MoreEnv;
    const std::string Cmd = Env + " " ZV_BIN_DIR "/zvstarter -force -logmode:1 " + Args + " 2>&1";
    return zvtest::Run("umask " + Umask + " && " + (AsNobody ? "runuser -u nobody -- " + Cmd : Cmd));
  }

  void ExpectOwnedCopy(const std::string& Name) {
    SCOPED_TRACE(Name);
    struct stat St {};
    ASSERT_EQ(stat((Dir / ("dest/src-" + Name + "/sub/b.txt")).c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, Uid);
    EXPECT_EQ(zvtest::ReadFileBytes(Dir / ("dest/src-" + Name + "/a.txt")), "alpha " + Name + "\n");
    ASSERT_EQ(stat((Dir / (Name + ".log")).c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, Uid);
    EXPECT_NE(zvtest::ReadFileBytes(Dir / (Name + ".log")).find("Status: OK"), std::string::npos);
  }

  zvtest::TempDir Dir;
  // One account per test process: the cases may run side by side.
  const std::string kAccount = "zvst" + std::to_string(getpid());
  const std::string Password = "Zv pw " + std::to_string(getpid()) + " secret";
  uid_t Uid = 0;
  std::string Home;
  bool made_ = false;
};

// A group whose task a run of its account is backing up at that moment:
// the main program refuses the second run with its error code, and the
// starter names that cause, not only "Errors during backup".
TEST_F(StarterAccount, ATaskItsAccountIsBackingUpIsNamedAsTheCause) {
  const std::string Hold = Dir / "hold.sh";
  zvtest::WriteFileBytes(Hold, "#!/bin/sh\necho $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 60\n");
  chmod(Hold.c_str(), 0755);
  const std::string Pid = Dir / "hold.pid";
  const std::string File = WriteTask("busy", Hold + " " + Pid);
  const std::string Config = Dir / "root-config";
  TStarterSettings S;
  S.Groups.push_back(Group("G", false, {File}));
  std::string Error;
  fs::create_directories(Config + "/Zembra6");
  ASSERT_TRUE(SaveStarterSettings(Config + "/Zembra6/ZvStarter.ini", S, Error)) << Error;

  // The account's own run, held in its pre-command.
  const zvtest::CommandResult Started = zvtest::Run(
      "runuser -u " + kAccount + " -- env -i HOME=" + ShellQuote(Home) +
      " ZEMBRA_POWER_DRY_RUN=1 PATH=/usr/bin:/bin " ZV_BIN_DIR "/zembra -force -prompt:quiet " +
      ShellQuote(File) + " > /dev/null 2>&1 & echo $!; for i in $(seq 300); do [ -e " +
      ShellQuote(Pid) + " ] && break; sleep 0.1; done");
  const std::string Holder = Started.out.substr(0, Started.out.find('\n'));
  ASSERT_TRUE(fs::exists(Pid)) << Started.out;
  const auto R = Starter(Config, "G", false);
  zvtest::Run("kill " + zvtest::ReadFileBytes(Pid));
  zvtest::Run("while kill -0 " + Holder + " 2>/dev/null; do sleep 0.1; done");
  EXPECT_EQ(R.exitCode, 8) << R.out;
  EXPECT_NE(R.out.find("The task is being backed up by another run: \"" + File + "\""),
            std::string::npos)
      << R.out;
}

TEST_F(StarterAccount, RootRunsGroupsInSequenceAndInParallel) {
  const std::string Config = Dir / "root-config";
  TStarterSettings S;
  S.Groups.push_back(Group("Seq", false, {WriteTask("one"), WriteTask("two")}));
  S.Groups.push_back(Group("Par", true, {WriteTask("three"), WriteTask("four")}));
  S.Groups.back().StartDelay = 1;
  std::string Error;
  fs::create_directories(Config + "/Zembra6");
  ASSERT_TRUE(SaveStarterSettings(Config + "/Zembra6/ZvStarter.ini", S, Error)) << Error;

  TProcScanner Scan(Password);
  const auto R = Starter(Config, "Seq par", false);
  Scan.Stop();
  EXPECT_EQ(R.exitCode, 0) << R.out;
  const std::string Log = zvtest::ReadFileBytes(Config + "/Zembra6/ZvStarter.log");
  EXPECT_NE(Log.find("  ->  Backup group: Seq - User name: " + kAccount), std::string::npos) << Log;
  EXPECT_NE(Log.find("  ->  Backup group: Par - User name: " + kAccount), std::string::npos) << Log;
  EXPECT_NE(Log.find("      Backup task: " + Dir / "four.buj"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("  *** "), std::string::npos) << Log;
  for (const char* Name : {"one", "two", "three", "four"}) ExpectOwnedCopy(Name);
  // The main program ran with the account's own settings folder.
  EXPECT_TRUE(fs::exists(Home + "/.config/Zembra6")) << R.out;
  EXPECT_FALSE(fs::exists(Config + "/Zembra6/Zembra.ini"));
  EXPECT_GT(Scan.Passes(), 0);
  EXPECT_FALSE(Scan.Found()) << Scan.Where();
}

TEST_F(StarterAccount, OrdinaryUserRunsThroughSuAndReportsRefusals) {
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  Options.AuthRequiresTls = false;
  zvtest::SmtpTestServer Server(Options);
  ASSERT_TRUE(Server.Ok()) << Server.Error();

  const std::string Config = Dir / "user-config";
  TStarterSettings S;
  S.Groups.push_back(Group("Good", false, {WriteTask("five"), WriteTask("six")}));
  S.Groups.push_back(Group("Wrong", false, {WriteTask("seven")}));
  S.Groups.back().Pwd = "not the password";
  S.Groups.push_back(Group("Stranger", true, {WriteTask("eight")}));
  S.Groups.back().User = "zv-no-such-account";
  S.MailData.SMTP = "127.0.0.1";
  S.MailData.Port = Server.Port();
  S.MailData.Sender = "starter@example.org";
  S.MailData.Recipients = "admin@example.org";
  S.MailData.Enabled = true;
  std::string Error;
  fs::create_directories(Config + "/Zembra6");
  ASSERT_TRUE(SaveStarterSettings(Config + "/Zembra6/ZvStarter.ini", S, Error)) << Error;
  zvtest::Run("chown -R nobody " + ShellQuote(Config));

  TProcScanner Scan(Password);
  const auto R = Starter(Config, "good wrong stranger", true);
  Scan.Stop();
  // The first failure names the exit code: the refused password of "wrong".
  EXPECT_EQ(R.exitCode, 6) << R.out;
  EXPECT_NE(R.out.find("zvstarter: Error on starting Zembra: The user name or password is incorrect"),
            std::string::npos)
      << R.out;
  ExpectOwnedCopy("five");
  ExpectOwnedCopy("six");
  EXPECT_FALSE(fs::exists(Dir / "dest/src-seven"));
  EXPECT_FALSE(fs::exists(Dir / "dest/src-eight"));
  EXPECT_GT(Scan.Passes(), 0);
  EXPECT_FALSE(Scan.Found()) << Scan.Where();

  const std::string Log = zvtest::ReadFileBytes(Config + "/Zembra6/ZvStarter.log");
  EXPECT_NE(Log.find("  *** Error on starting Zembra: The user name or password is incorrect"),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("  *** Error on starting Zembra: The specified account does not exist"),
            std::string::npos)
      << Log;
  ASSERT_EQ(Server.MessageCount(), 1) << Server.Log();
  const std::string Mail = zvtest::ReadFileBytes(Server.MessageFile(1));
  EXPECT_NE(Mail.find("Subject: ZvStarter error report"), std::string::npos) << Mail;
  EXPECT_NE(Mail.find("ZvStarter error report2 errors:"), std::string::npos) << Mail;
  EXPECT_NE(Mail.find("Backup group: Stranger"), std::string::npos) << Mail;
  EXPECT_NE(Server.Envelope(1).find("to <admin@example.org>"), std::string::npos);
}

// The starter's settings in a folder of its own (-ini:, mode 0700) while
// the group runs under the account: the account's run starts in its own
// home with none of the starter's environment but the locale and time zone,
// and uses its own settings rather than the starter's, which it cannot read.
TEST_F(StarterAccount, AnotherAccountsRunGetsACleanStartFromAPrivateSettingsFolder) {
  const std::string Config = Dir / "private-config";
  fs::create_directories(Config);
  chmod(Config.c_str(), 0700);
  const std::string Seen = Dir / "seen.txt";
  TStarterSettings S;
  S.Groups.push_back(
      Group("G", false, {WriteTask("nine", "/bin/sh -c \"env > " + Seen + "; pwd >> " + Seen + "\"")}));
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Config + "/ZvStarter.ini", S, Error)) << Error;

  const auto R = Starter(Dir / "home-config", "-ini:" + ShellQuote(Config + "/") + " G", false,
                         "LD_LIBRARY_PATH=/zv-leak SSH_AUTH_SOCK=/zv-leak ZV_TOKEN=zv-leak TZ=Europe/Berlin "
                         "LC_TIME=C.UTF-8");
  EXPECT_EQ(R.exitCode, 0) << R.out << zvtest::ReadFileBytes(Config + "/ZvStarter.log");
  ExpectOwnedCopy("nine");
  const std::string Env = zvtest::ReadFileBytes(Seen);
  EXPECT_EQ(Env.find("zv-leak"), std::string::npos) << Env;
  for (const std::string& Line : {std::string("TZ=Europe/Berlin\n"), std::string("LC_TIME=C.UTF-8\n"),
                                  "HOME=" + Home + "\n",
                                  "USER=" + kAccount + "\n"})
    EXPECT_NE(Env.find(Line), std::string::npos) << Line << Env;
  // The working folder, written last: within the account's own folders,
  // never the starter's; nor does the folder it was started from show.
  ASSERT_GE(Env.size(), 2u);
  EXPECT_TRUE(Env.substr(Env.rfind('\n', Env.size() - 2) + 1).starts_with(Home)) << Env;
  EXPECT_EQ(Env.find("OLDPWD="), std::string::npos) << Env;
  EXPECT_NE(Env.find("PATH=/usr/local/bin:/usr/bin:/bin\n"), std::string::npos) << Env;
  EXPECT_EQ(Env.find("DISPLAY="), std::string::npos) << Env;
}

// Root's umask of 000 is not handed to the account's run: what it makes
// (its copies' folders, its log) is the account's alone.
TEST_F(StarterAccount, AnotherAccountsRunHasAFixedUmask) {
  const std::string Config = Dir / "umask-config";
  fs::create_directories(Config);
  chmod(Config.c_str(), 0700);
  const std::string Seen = Dir / "umask.txt";
  TStarterSettings S;
  S.Groups.push_back(Group("G", false, {WriteTask("ten", "/bin/sh -c \"umask > " + Seen + "\"")}));
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Config + "/ZvStarter.ini", S, Error)) << Error;
  const auto R = Starter(Dir / "home-config", "-ini:" + ShellQuote(Config + "/") + " G", false, {}, "000");
  EXPECT_EQ(R.exitCode, 0) << R.out << zvtest::ReadFileBytes(Config + "/ZvStarter.log");
  ExpectOwnedCopy("ten");
  EXPECT_EQ(zvtest::ReadFileBytes(Seen), "0077\n");
  struct stat St {};
  ASSERT_EQ(stat((Dir / "ten.log").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 077, 0u);
}

// Settings another account wrote (in a shared folder) run no group: their
// groups name accounts and passwords.
TEST_F(StarterAccount, SettingsOfAnotherAccountAreRefused) {
  const std::string Shared = Dir / "shared";
  fs::create_directories(Shared);
  chmod(Shared.c_str(), 01777);
  TStarterSettings S;
  S.Groups.push_back(Group("G", false, {WriteTask("ten")}));
  S.Groups.back().User = "root";
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Shared + "/ZvStarter.ini", S, Error)) << Error;
  ASSERT_EQ(chown((Shared + "/ZvStarter.ini").c_str(), Uid, static_cast<gid_t>(-1)), 0);
  const auto R = Starter(Dir / "home-config", "-ini:" + ShellQuote(Shared + "/") + " G", false);
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_NE(R.out.find("Refused \"" + Shared + "/ZvStarter.ini\": it belongs to the account \"" + kAccount),
            std::string::npos)
      << R.out;
  EXPECT_FALSE(fs::exists(Dir / "dest/src-ten"));
}

// A fifo at the name of the starter's log (in a shared folder anyone can
// make one) does not hold the run up; the run itself goes on.
TEST_F(StarterAccount, AFifoAtTheLogsNameDoesNotHangTheRun) {
  const std::string Config = Dir / "fifo-config";
  fs::create_directories(Config);
  TStarterSettings S;
  S.Groups.push_back(Group("G", false, {WriteTask("eleven")}));
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Config + "/ZvStarter.ini", S, Error)) << Error;
  ASSERT_EQ(mkfifo((Config + "/ZvStarter.log").c_str(), 0666), 0);
  const auto R = zvtest::Run("timeout 120 env -u DISPLAY -u WAYLAND_DISPLAY ZEMBRA_POWER_DRY_RUN=1 HOME=" +
                             ShellQuote(Dir / "home-config") + " " ZV_BIN_DIR "/zvstarter -force -logmode:1 -ini:" +
                             ShellQuote(Config + "/") + " G 2>&1");
  EXPECT_NE(R.exitCode, 124) << R.out;
  EXPECT_EQ(R.exitCode, 0) << R.out;
  ExpectOwnedCopy("eleven");
}

}  // namespace
