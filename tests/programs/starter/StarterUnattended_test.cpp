// The unattended run: the order of groups, unknown names, the run log and
// its file, the error mail, the question before the run and the end
// action, carried out by the power executor in its dry run.
#include "programs/starter/StarterUnattended.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/IniFileUtils.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using TArgs = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so every test begins with its own directory, the
// groups Alpha and Beta in that order, and empty Started, Boxes and Prompts. Within one test these
// lists keep growing from run to run, so a loop that checks Started per case has to clear it or
// expect it to stay empty.
class StarterUnattended : public ::testing::Test {
protected:
  void SetUp() override {
    // The dry run has to be on before the first CheckForce: cases with "/end:shutdown" and the
    // like reach the power executor. Its switch and log live outside the fixture, hence the
    // clearing here and the switching off in TearDown.
    SetPowerDryRun(true);
    ClearPowerDryRunLog();
    Places.SettingsDir = Dir.path() + "/";
    Places.IniName = Dir / "ZvStarter.ini";
    Places.LogName = Dir / "ZvStarter.log";
    // An empty settings file is enough, but it must exist: without it a run ends with
    // seNoSettings, even though the groups are already in memory.
    zvtest::WriteFileBytes(Places.IniName, "");
    for (const char* Name : {"Alpha", "Beta"}) {
      TTaskProperties G(Name);
      G.User = "backup";
      G.Pwd = "pw";
      // With a stored password and no prompt both groups run unasked. Tests that need the password
      // question change these two fields themselves.
      G.PwdPrompt = false;
      G.Status = 0;
      G.AddTask(Dir / (std::string(Name) + ".buj"), true);
      Settings.Groups.push_back(G);
    }
  }
  void TearDown() override { SetPowerDryRun(false); }

  // A runner whose main program ends with ExitCode, or whose account
  // launcher fails with StartError.
  // Asks false: nobody can be asked for a password (no display).
  TGroupRunner Runner(int ExitCode = 0, uint32_t StartError = 0, bool Asks = true) {
    TStarterRunHooks H;
    // ExitCode and StartError are captured by value because the hook lives on in the returned
    // runner after this call has ended.
    H.Start = [this, ExitCode, StartError](const std::string&, const std::string&, const std::string&,
                                           const TArgs& Args) {
      // Thrown before the path is recorded, so Started holds only the tasks whose launch was not
      // refused.
      if (StartError != 0) throw EProcessError("refused", StartError);
      // The task file is the last argument of the command line, so Started becomes the list of
      // task paths in starting order.
      Started.push_back(Args.back());
      // A real child process gives the runner a real exit code to collect: Runner(4) runs "exit 4"
      // and the task counts as failed.
      return StartProcess(TArgs{"/bin/sh", "-c", "exit " + std::to_string(ExitCode)}, "");
    };
    if (Asks) H.QueryPassword = [](const std::string&, const std::string&, std::string&) { return false; };
    H.ErrorBox = [this](const std::string& T) { Boxes.push_back(T); };
    H.ProcessMessages = [] {};
    return TGroupRunner("/z", "", H);
  }
  // Choice is the answer to the question before the run: -1 cancels it, 2 gives hibernate and 3 a
  // log-off, as the end action cases below show. Captions and messages are recorded instead of
  // shown.
  TUnattendedHooks Hooks(int Choice = 0) {
    TUnattendedHooks H;
    H.PromptChoice = [this, Choice](const std::string& Caption) {
      Prompts.push_back(Caption);
      return Choice;
    };
    H.ErrorBox = [this](const std::string& T) { Boxes.push_back(T); };
    return H;
  }

  zvtest::TempDir Dir;
  TStarterPlaces Places;
  TStarterSettings Settings;
  std::vector<std::string> Started, Boxes, Prompts;
};

// Group names are found in any case, run in the order of the command line and run again when named
// twice. An unknown name counts as an error but does not take back or stop the others: four names
// here give three starts and one error.
TEST_F(StarterUnattended, GroupsRunInOrderAndTheLogIsAppended) {
  TStarterCommandLine O = ParseStarterCommandLine({"/force", "/logmode:1", "beta", "Alpha", "beta", "nosuch"});
  TGroupRunner R = Runner();
  EXPECT_TRUE(CheckForce(O, Settings, Places, "/z", R, Hooks()));
  EXPECT_EQ(Started, (TArgs{Dir / "Beta.buj", Dir / "Alpha.buj", Dir / "Beta.buj"}));
  EXPECT_EQ(R.ErrCount, 1);
  const std::string Log = zvtest::ReadFileBytes(Places.LogName);
  // Finding the text with rfind at position 0 tests for a prefix; the same idiom is used for log
  // lines and commands further down.
  EXPECT_EQ(Log.rfind("ZvStarter (Version 6.0.0", 0), 0u) << Log;
  EXPECT_EQ(Log.find("Version Version"), std::string::npos) << Log;
  for (const char* Part : {"  ==> Start: ", "  ->  Backup group: Beta - User name: backup\n",
                           "      Backup task: ", "  *** Unknown group: nosuch\n", "  ==> End: "}) {
    EXPECT_NE(Log.find(Part), std::string::npos) << Part << "\n" << Log;
  }
  // Each run closes with an empty line, which keeps it apart from the run appended after it.
  EXPECT_EQ(Log.substr(Log.size() - 2), "\n\n");
  struct stat St {};
  ASSERT_EQ(stat(Places.LogName.c_str(), &St), 0);
  // The log may be read and written by its owner alone. The mask 0777 drops the file type bits
  // that stat reports in the same field.
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // A second run appends.
  O = ParseStarterCommandLine({"/force", "/logmode:1", "alpha"});
  TGroupRunner R2 = Runner();
  CheckForce(O, Settings, Places, "/z", R2, Hooks());
  const std::string Again = zvtest::ReadFileBytes(Places.LogName);
  // The old log must be the unchanged beginning of the new one; a larger size alone would also fit
  // a file that was written anew.
  EXPECT_EQ(Again.substr(0, Log.size()), Log);
  EXPECT_GT(Again.size(), Log.size());
  // Without "/logmode" nothing is written.
  fs::remove(Places.LogName);
  O = ParseStarterCommandLine({"/force", "alpha"});
  TGroupRunner R3 = Runner();
  CheckForce(O, Settings, Places, "/z", R3, Hooks());
  EXPECT_FALSE(fs::exists(Places.LogName));
  EXPECT_TRUE(PowerDryRunLog().empty());
}

// One mail is sent for each run that had errors, whatever their number, and none for a run without
// errors. The test server keeps the messages as files counted from 1, so the order of the runs
// decides which file is read.
TEST_F(StarterUnattended, ErrorsAreMailed) {
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  Options.AuthRequiresTls = false;
  zvtest::SmtpTestServer Server(Options);
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  Settings.MailData.SMTP = "127.0.0.1";
  // The port is known only once the server is up, so the settings are filled in after the check of
  // Server.Ok().
  Settings.MailData.Port = Server.Port();
  Settings.MailData.Sender = "Starter";  // a name: the reply address is the sender
  Settings.MailData.ReplyTo = "reply@example.org";
  Settings.MailData.Recipients = "admin@example.org";
  Settings.MailData.Enabled = true;

  // No error, no mail.
  TStarterCommandLine O = ParseStarterCommandLine({"/force", "alpha"});
  TGroupRunner R = Runner();
  CheckForce(O, Settings, Places, "/z", R, Hooks());
  EXPECT_EQ(Server.MessageCount(), 0);

  // "/force" without a group name says how to name one; three errors in all.
  O = ParseStarterCommandLine({"/force"});
  TGroupRunner Empty = Runner();
  CheckForce(O, Settings, Places, "/z", Empty, Hooks());
  EXPECT_EQ(Empty.ErrCount, 1);
  // The error is expected as the third log line. Using at() makes a shorter log fail the test
  // instead of reading past its end.
  EXPECT_EQ(Empty.LogList.at(2).rfind("  *** No group named: ", 0), 0u) << Empty.LogList.at(2);
  O = ParseStarterCommandLine({"/force", "alpha", "beta", "x"});
  // With exit code 4 both alpha and beta fail, and "x" is unknown: 1 + 1 + 1 = 3 errors in a
  // single mail. Together with the mail of the run before, the server then holds two.
  TGroupRunner Failing = Runner(4);
  CheckForce(O, Settings, Places, "/z", Failing, Hooks());
  ASSERT_EQ(Server.MessageCount(), 2) << Server.Log();
  const std::string Mail = zvtest::ReadFileBytes(Server.MessageFile(2));
  EXPECT_NE(Mail.find("ZvStarter error report3 errors:"), std::string::npos) << Mail;
  EXPECT_NE(Mail.find("  *** Error reported by Zembra: Errors during backup!"), std::string::npos) << Mail;
  EXPECT_NE(Mail.find("From: Starter <reply@example.org>"), std::string::npos) << Mail;
  // The first mail reports a single error, so its headline uses the singular form where the second
  // has "3 errors".
  EXPECT_NE(zvtest::ReadFileBytes(Server.MessageFile(1)).find("ZvStarter error report1 error:"), std::string::npos);
  // A server that is gone is no failure of the run.
  Settings.MailData.Port = 1;
  TGroupRunner Again = Runner(4);
  EXPECT_TRUE(CheckForce(O, Settings, Places, "/z", Again, Hooks()));
}

TEST_F(StarterUnattended, EndActionsAndTheQuestionBefore) {
  struct {
    TArgs Args;
    int Choice;
    // Both the number and the order of the commands count: "/end:lockdown" must lock the session
    // first and then power off, while the other cases give exactly one command.
    std::vector<std::string> Commands;  // starts of the dry-run commands
    // The announcement is expected as the very last log line, here without its "  ==> " prefix.
    const char* Announcement;
  } Cases[] = {
      {{"/force", "alpha", "/end:shutdown"}, 0, {"systemctl poweroff"}, "The system will be shut down!"},
      {{"/force", "alpha", "/end:lockdown"}, 0, {"loginctl lock-session", "systemctl poweroff"},
       "The system will be shut down!"},
      {{"/force", "alpha", "/end:logoff"}, 0, {"loginctl terminate-session"}, "The user will be logged off!"},
      {{"/force", "alpha", "/end:restart"}, 0, {"systemctl reboot"}, "The system will be restarted!"},
      {{"/force", "alpha", "/suspend:hibernate"}, 0, {"systemctl hibernate"},
       "The system will enter the hibernate state!"},
      // The question's choice replaces the command line's log-off mode ...
      {{"/force", "alpha", "/prompt", "/end:shutdown"}, 3, {"loginctl terminate-session"},
       "The user will be logged off!"},
      // ... but a suspend chosen there gives way to a shutdown asked for.
      {{"/force", "alpha", "/prompt", "/end:shutdown"}, 1, {"systemctl poweroff"}, "The system will be shut down!"},
      {{"/force", "alpha", "/prompt"}, 2, {"systemctl hibernate"}, "The system will enter the hibernate state!"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args.back() + " choice " + std::to_string(C.Choice));
    // All cases share one fixture, so commands of the case before would otherwise be counted
    // again.
    ClearPowerDryRunLog();
    TStarterCommandLine O = ParseStarterCommandLine(C.Args);
    TGroupRunner R = Runner();
    EXPECT_TRUE(CheckForce(O, Settings, Places, "/z", R, Hooks(C.Choice)));
    const std::vector<std::string> Log = PowerDryRunLog();
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(Log.size(), C.Commands.size());
    // Only the start is compared because a command may carry more arguments, such as the session
    // for "loginctl terminate-session".
    for (size_t I = 0; I < Log.size(); ++I) EXPECT_EQ(Log[I].rfind(C.Commands[I], 0), 0u) << Log[I];
    EXPECT_EQ(R.LogList.back(), std::string("  ==> ") + C.Announcement);
  }
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts[0], "Start configurated backups as different user:\r\nalpha");
}

// CheckForce returns true when the program is to end without its window, which holds for a
// cancelled question and for a missing main program under "/force" too. The result therefore says
// nothing about whether a backup ran; Started does.
TEST_F(StarterUnattended, CancelledQuestionOrMissingMainProgramRunNothing) {
  TStarterCommandLine O = ParseStarterCommandLine({"/force", "/prompt", "/logmode:1", "alpha", "beta"});
  TGroupRunner R = Runner();
  EXPECT_TRUE(CheckForce(O, Settings, Places, "/z", R, Hooks(-1)));
  EXPECT_EQ(Prompts.at(0), "Start configurated backups as different user:\r\nalpha, beta");
  EXPECT_TRUE(Started.empty());
  // Even with "/logmode:1" a cancelled question leaves no log file behind.
  EXPECT_FALSE(fs::exists(Places.LogName));

  O = ParseStarterCommandLine({"/force", "alpha"});
  EXPECT_TRUE(CheckForce(O, Settings, Places, "", R, Hooks()));
  // Exactly one box in the whole test so far: cancelling the question showed none, the empty main
  // program path showed this one.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("not found on this system"), std::string::npos) << Boxes[0];
  // Without "/force" the window opens after the message.
  O = ParseStarterCommandLine({"alpha"});
  EXPECT_FALSE(CheckForce(O, Settings, Places, "", R, Hooks()));
  // A group name without "/force" starts nothing even when the main program is there; the window
  // opens instead.
  EXPECT_FALSE(CheckForce(O, Settings, Places, "/z", R, Hooks()));
  EXPECT_TRUE(Started.empty());
}

TEST_F(StarterUnattended, CancelledPasswordStopsTheLaterGroups) {
  // Only Alpha asks for its password, and the query hook answers with a cancel. Beta has a stored
  // password and could run, so its absence shows that the cancel ended the whole run.
  Settings.Groups[0].PwdPrompt = true;
  TStarterCommandLine O = ParseStarterCommandLine({"/force", "alpha", "beta"});
  TGroupRunner R = Runner();
  CheckForce(O, Settings, Places, "/z", R, Hooks());
  EXPECT_TRUE(Started.empty());
  EXPECT_NE(std::find(R.LogList.begin(), R.LogList.end(), "  *** Canceled by user"), R.LogList.end());
  // The missing title line proves that Beta was not even begun; an empty Started alone would also
  // fit a group that was begun and then failed.
  EXPECT_EQ(std::find(R.LogList.begin(), R.LogList.end(), GroupLogTitle(Settings.Groups[1])), R.LogList.end());
}

// The exit code keeps the first failure and later ones do not replace it: "nosuch", "alpha" with a
// failing backup gives seUnknownGroup, while "alpha", "nosuch" gives seTaskFailed.
TEST_F(StarterUnattended, ExitCodesNameTheFirstFailure) {
  const struct {
    const char* Name;
    TArgs Args;
    int MainExit;
    // Thrown by the start hook as the error code of the launcher. The code decides the result: an
    // unknown user becomes seUnknownAccount, a refused logon sePassword, and 2 becomes
    // seNoMainProgram.
    uint32_t StartError;
    int Choice;
    bool Settings, MainProgram;
    int Expected;
  } Cases[] = {
      {"all ran", {"/force", "alpha", "beta"}, 0, 0, 0, true, true, seOk},
      {"no group", {"/force"}, 0, 0, 0, true, true, seNoGroup},
      {"unknown group first", {"/force", "nosuch", "alpha"}, 4, 0, 0, true, true, seUnknownGroup},
      {"failed backup first", {"/force", "alpha", "nosuch"}, 6, 0, 0, true, true, seTaskFailed},
      {"no settings file", {"/force", "alpha"}, 0, 0, 0, false, true, seNoSettings},
      {"unknown account", {"/force", "alpha"}, 0, ERROR_NO_SUCH_USER, 0, true, true, seUnknownAccount},
      {"password refused", {"/force", "alpha"}, 0, ERROR_LOGON_FAILURE, 0, true, true, sePassword},
      {"launcher missing", {"/force", "alpha"}, 0, 2, 0, true, true, seNoMainProgram},
      {"no main program", {"/force", "alpha"}, 0, 0, 0, true, false, seNoMainProgram},
      {"question cancelled", {"/force", "/prompt", "alpha"}, 0, 0, -1, true, true, seCancelled},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The groups stay in memory, so the expected seNoSettings must come from a look at the file
    // itself.
    if (!C.Settings) fs::remove(Places.IniName);
    TStarterCommandLine O = ParseStarterCommandLine(C.Args);
    TGroupRunner R = Runner(C.MainExit, C.StartError);
    CheckForce(O, Settings, Places, C.MainProgram ? "/z" : "", R, Hooks(C.Choice));
    EXPECT_EQ(R.ExitCode, C.Expected);
    // Every failure is told in an error line (printed on standard error).
    EXPECT_EQ(RunErrorLines(R.LogList).empty(), C.Expected == seOk || !C.MainProgram || C.Choice < 0);
    // Puts the file back for the next case, which would otherwise end with seNoSettings as well.
    zvtest::WriteFileBytes(Places.IniName, "");
  }
}

// A password that cannot be had stops the run as a refused one does, and
// the error says why: standard error shows these lines alone.
TEST_F(StarterUnattended, AMissingPasswordSaysWhatHappened) {
  const struct {
    const char* Name;
    bool PwdPrompt;
    const char* StoredPwd;
    bool Asks;
    const char* Error;
    // A cancel by the user is not counted as an error, yet the run still ends with sePassword and
    // leaves one error line. An unusable stored password counts as one even if the question that
    // follows is cancelled.
    int ErrCount;
  } Cases[] = {
      {"asked at every start, nobody there", true, "pw", false,
       "The password for user \"backup\" of group \"Alpha\" is asked at every start, and nobody can "
       "enter it here (no display)",
       1},
      {"stored password unusable, nobody there", false, "", false,
       "The stored password for user \"backup\" of group \"Alpha\" cannot be used: enter it again in "
       "the group's settings",
       1},
      {"stored password unusable, asking cancelled", false, "", true,
       "The stored password for user \"backup\" of group \"Alpha\" cannot be used: enter it again in "
       "the group's settings",
       1},
      {"asking cancelled", true, "pw", true, "Canceled by user", 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both fields are set in every case, so nothing carries over from the case before.
    Settings.Groups[0].PwdPrompt = C.PwdPrompt;
    Settings.Groups[0].Pwd = C.StoredPwd;
    TStarterCommandLine O = ParseStarterCommandLine({"/force", "alpha"});
    TGroupRunner R = Runner(0, 0, C.Asks);
    CheckForce(O, Settings, Places, "/z", R, Hooks());
    EXPECT_TRUE(Started.empty());
    EXPECT_EQ(R.ExitCode, sePassword);
    // The whole list is compared: there must be exactly one line, without the "  *** " that marks
    // it in the log.
    EXPECT_EQ(RunErrorLines(R.LogList), std::vector<std::string>{C.Error});
    EXPECT_EQ(R.ErrCount, C.ErrCount);
  }
}

// An error whose text ends in ":" has its reason on the log's next line;
// standard error shows both as one line. Other indented lines stay apart.
TEST(StarterRunErrors, AReasonOnTheNextLineBelongsToItsError) {
  // Mark and indentation are removed and the reason is joined with one space, so "  *** A:" and "
  // one" become "A: one". Lines such as "  ==> End" are dropped, and a colon with no line after it
  // stays as it is.
  const struct {
    const char* Name;
    std::vector<std::string> Log;
    std::vector<std::string> Errors;
  } Cases[] = {
      {"reason on the next line",
       {"  *** Running programs cannot be terminated:", "      No X11 display is named (DISPLAY is not set)."},
       {"Running programs cannot be terminated: No X11 display is named (DISPLAY is not set)."}},
      {"task line after a complete error",
       {"  *** Error on starting Zembra: refused", "      Backup task: /t/a.buj"},
       {"Error on starting Zembra: refused"}},
      {"two errors", {"  *** A:", "      one", "  ==> End", "  *** B"}, {"A: one", "B"}},
      {"colon at the end of the log", {"  *** A:"}, {"A:"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(RunErrorLines(C.Log), C.Errors);
  }
}

}  // namespace

namespace {

// A group whose stored task count or rights do not read starts none of its
// tasks (read as their defaults it would start no task, or start them with
// other rights, and say nothing); a value that only tunes the run is read
// as before.
TEST_F(StarterUnattended, GroupValuesThatDoNotReadStartNothingAndAreNamed) {
  struct TCase {
    const char* Key;
    const char* Value;
    // True where the group must not start. An empty Count is refused like an unreadable one and
    // not taken for a missing key, while an unreadable Parallel lets the group run.
    bool Refused;
  };
  const TCase Cases[] = {
      {"Count", "one", true},
      {"Count", "", true},
      {"RunAs", "yes", true},
      {"RunAs", "1", false},
      {"Parallel", "x", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Key) + "=" + C.Value);
    zvtest::WriteFileBytes(Dir / "Alpha.buj", "[Global]\n");
    std::string Error;
    // Saving the intact settings again repairs the key spoiled by the case before. Otherwise
    // RunAs=1 would be refused because of the empty Count written two cases earlier.
    ASSERT_TRUE(SaveStarterSettings(Places.IniName, Settings, Error)) << Error;
    {
      // One value is spoiled directly in the file, in the section of Alpha. The block ends the
      // life of the file object before the settings are loaded.
      auto Ini = TUnicodeIniFile::CreateForWrite(Places.IniName, false);
      Ini->WriteString(GroupSectionName(0), C.Key, C.Value);
      ASSERT_TRUE(Ini->UpdateFile());
    }
    // The run gets these loaded settings and not those of the fixture, since only loading can
    // notice the spoiled value.
    TStarterSettings Read;
    LoadStarterSettings(Places.IniName, Read, false);
    Started.clear();
    // The log is appended to, so an old one could supply the line that this case looks for.
    fs::remove(Places.LogName);
    TStarterCommandLine O = ParseStarterCommandLine({"/force", "/logmode:1", "alpha"});
    TGroupRunner R = Runner();
    EXPECT_TRUE(CheckForce(O, Read, Places, "/z", R, Hooks()));
    if (!C.Refused) {
      EXPECT_EQ(R.ExitCode, seOk);
      EXPECT_EQ(Started, (TArgs{Dir / "Alpha.buj"}));
      continue;
    }
    EXPECT_TRUE(Started.empty());
    EXPECT_EQ(R.ExitCode, seTaskFailed);
    EXPECT_EQ(R.ErrCount, 1);
    const std::string Log = zvtest::ReadFileBytes(Places.LogName);
    // The message names section and key, which is what is needed to find the value in the file.
    EXPECT_NE(Log.find("  *** Section [" + GroupSectionName(0) + "], key \"" + C.Key + "\""),
              std::string::npos)
        << Log;
  }
}

}  // namespace
