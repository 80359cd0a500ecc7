// What a start without a window runs and how it ends: command-line tasks,
// automatic slots, parallel children, the catch-up of an interrupted run and
// the end actions, which go through the power executor in its dry-run mode.
// The backup runs are a recording stand-in unless a test needs the engine.
#include "app/logic/RunControl.h"

#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "app/logic/StartUp.h"
#include "app/logic/TrayTexts.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/WinApiUtils.h"
#include "platform/Power.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

namespace fs = std::filesystem;
using zvtest::WriteFileBytes;

// The power executor's dry-run log holds whole command lines, so these must match it word for
// word. An end action that belongs to a run carries the option to ignore inhibitors, while the
// menu tests further down expect a plain "systemctl poweroff" for an immediate power off.
const std::string kPowerOff = "systemctl poweroff --ignore-inhibitors";
const std::string kReboot = "systemctl reboot --ignore-inhibitors";

// What the stand-in run of one task file does.
struct TScript {
  // The defaults describe a plain success, so a task without an entry in Scripts ends with brOK
  // and kExitOK. The tables fill this struct by position: result, exit code, status.
  TBuResult Result = brOK;
  int ExitCode = kExitOK;
  TBuStatus Status = bsOK;
};

// What RunJob was handed, copied at the moment of the call. BuAction does not come from the job:
// it is read from the run control, and shows which end action the run was offered.
struct TJobSeen {
  std::string TaskPath;
  int Nr = 0;
  TInteraction Interaction = iaNone;
  int BuAction = 0;
};

// Uses EXPECT_TRUE because the function returns a value, and the ASSERT macros compile only in
// functions returning void. A date that cannot be encoded therefore fails the test but still
// returns V.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  TDateTime V = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, 0, 0, V));
  return V;
}

// A run marker as a run leaves it: the task file as UTF-16LE code units.
std::string MarkerBytes(const std::string& Text) {
  // Every byte gets a zero byte after it, so "ab" becomes 61 00 62 00, without a byte order mark.
  // This is right for ASCII paths only, as a UTF-8 character of several bytes would be torn into
  // several code units.
  std::string Bytes;
  for (char C : Text) {
    Bytes.push_back(C);
    Bytes.push_back('\0');
  }
  return Bytes;
}

// Answers every question with Yes and records the texts.
class TYesBox : public IMessageBoxHandler {
public:
  // Yes goes to confirmations alone; other dialog types get mrOk. The text is recorded in both
  // cases, so a test can tell what was asked or told.
  TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType DlgType, TMsgDlgBtn,
                       TDefaultMonitor) override {
    Texts.push_back(AHint);
    return DlgType == mdtConfirm ? mrYes : mrOk;
  }
  std::vector<std::string> Texts;
};

// Gives each test its own folder, settings and recorded runs. The exit code, the power dry run,
// ZvSettings, IniDir and the message box handler belong to the whole process, so SetUp puts them
// into a known state. The usual order in a test is to fill slots and Scripts, then Parse, then
// Make, then set further hooks, then Execute.
class RunControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The exit code outlives a run control, so a failure of an earlier test would otherwise still
    // be there for this one.
    ClearExitCode();
    // Has to be on before a test executes anything: with it off, an end action would start the
    // real systemctl or loginctl on the machine running the tests.
    SetPowerDryRun(true);
    ClearPowerDryRunLog();
    DefaultSettings(ZvSettings);
    // No automatic start of a test asks an update server unless it says so.
    ZvSettings.StartSettings.CheckUpdates = false;
    // The settings folder, with its trailing slash. Parse hands it to ReadCommandLine, and an
    // option file given without a folder is looked for here.
    IniDir = Dir.path() + "/";
    fs::create_directories(Dir / "tasks");
    Settings.DefTaskDir = Dir / "tasks/";
    // Nothing has written this ini file yet in the fresh folder. Tests later read it back through
    // Settings.FileName() and expect children of a parallel run to be given the same name.
    Settings.LoadFromIni(Dir / "Zembra.ini");
    // Messages gathers all texts shown, one after the other. The handler holds a pointer to this
    // fixture, which is why TearDown has to take it out again.
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>(
        [this](const std::string& Text) { Messages += Text + "\n"; }));
  }
  void TearDown() override {
    // The handler captured this fixture and must not stay installed after the fixture is
    // destroyed.
    SetMessageBoxHandler(nullptr);
    SetPowerDryRun(false);
    ClearPowerDryRunLog();
    IniDir.clear();
    ClearExitCode();
  }

  // The command line Args, parsed as the program parses its own.
  void Parse(const std::vector<std::string>& Args) {
    // Starts from fresh run settings, so that a test parsing one command line after another in a
    // loop does not carry switches over from the row before.
    Cmd = TRunSettings();
    ReadCommandLine(Args, IniDir, Cmd);
  }

  // A run control for the parsed command line whose runs follow Scripts.
  TRunControl& Make(int StartFlags = 0) {
    // Built from Cmd, so Parse comes first. Another call replaces the control, and a reference
    // returned by an earlier Make is then no longer valid.
    Control = std::make_unique<TRunControl>(Cmd, Settings, Host, StartFlags);
    // Replaces the backup engine: the job is recorded, and the outcome comes from Scripts under
    // the job's task path. Tests that wrap this hook copy it first and call the copy, so recording
    // still works.
    Control->RunJob = [this](const TBackupJob& Job) {
      Jobs.push_back({Job.TaskPath, Job.Nr, Job.Interaction, Control->BuAction});
      // Looks with count before indexing, because operator[] on the map would add an entry for a
      // task that has no script.
      const TScript S = Scripts.count(Job.TaskPath) ? Scripts[Job.TaskPath] : TScript{};
      // Sets the process-wide exit code as a failing run does. Slot numbers count from 1; a
      // command-line job has 0 or -1, and both are passed on as 0.
      if (S.ExitCode != kExitOK) SetExitCode(S.ExitCode, Job.Nr > 0 ? Job.Nr : 0);
      TBackupJobOutcome Out;
      Out.Result = S.Result;
      Out.Status = S.Status;
      Out.Slot = Job.Slot;
      return Out;
    };
    // Pauses return at once, so delays cost the tests no time.
    Control->Sleep = [](int) {};
    // Collects what would go to the system log, so tests can count the entries and look at their
    // strings.
    Control->WriteEvent = [this](uint16_t Type, uint32_t Id, const std::vector<std::string>& S) {
      Events.push_back({Type, Id, S});
    };
    return *Control;
  }

  // Returns the path of a task file and creates the file on first use. Later calls with the same
  // name leave the file alone, so tests can call this again just to name the path they expect.
  std::string Task(const std::string& Name) {
    const std::string Path = Dir / ("tasks/" + Name + ".buj");
    if (!fs::exists(Path)) WriteFileBytes(Path, "[Global]\r\n");
    return Path;
  }

  // Nr counts from 1 as on the command line, the vector from 0. The whole slot is replaced,
  // including its NextTime, so a test that needs a certain time must set it after this call.
  void PutSlot(int Nr, TAutoStart Mode, const std::string& Path) {
    Settings.AutoTasks[Nr - 1] = TAutoTask(Path);
    Settings.AutoTasks[Nr - 1].BuProcess = Mode;
  }
  // An evening of a session begun that morning: a logoff slot (08:00 unless
  // set) is due, whatever the hour and the zone the test runs in.
  static void EveningClock(TRunControl& C) {
    // A TDateTime counts days, so hours are added as fractions: 20.0 / 24 is 20:00 and 8.0 / 24 is
    // 08:00 on the same day.
    const TDateTime Today = At(2024, 3, 4);
    C.Auto.Now = [Today] { return Today + 20.0 / 24; };
    C.Auto.LogonTime = Today + 8.0 / 24;
  }

  struct TEvent {
    uint16_t Type;
    uint32_t Id;
    std::vector<std::string> Strings;
  };

  // Declared before the environment overrides because their values are paths inside it. Members
  // are destroyed in reverse order, so the variables are restored before the folder object goes.
  zvtest::TempDir Dir;
  zvtest::ScopedEnv Config{"XDG_CONFIG_HOME", Dir / "config"};
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  // A fixed session number makes the log off command predictable: the tests expect "loginctl
  // terminate-session 7".
  zvtest::ScopedEnv Session{"XDG_SESSION_ID", std::string("7")};
  TProgramSettings Settings{ZvSettings};
  THeadlessRunHost Host;
  TRunSettings Cmd;
  // Comes after Cmd, Settings and Host, which it is built from, and is therefore destroyed before
  // them.
  std::unique_ptr<TRunControl> Control;
  std::map<std::string, TScript> Scripts;
  std::vector<TJobSeen> Jobs;
  std::vector<TEvent> Events;
  std::string Messages;
};

// ---- Rules ----------------------------------------------------------------------------

TEST(RunControlRules, EndActionCodeFollowsModeAndSuspend) {
  // The codes are 1 shut down, 2 log off, 3 standby, 4 hibernate and 0 for nothing. Without
  // permission the code is 0 whatever the modes say. When both kinds are given, as in the last row
  // with dmShutdown and smStandby, ending the session wins over suspending and the code is 1.
  struct TCase {
    bool Allow, Down;
    TDownMode Mode;
    TSuspendMode Suspend;
    int Code;
  } Cases[] = {
      {true, true, dmShutdown, smNone, 1},    {true, true, dmPowerOff, smNone, 1},
      {true, true, dmLogOff, smNone, 2},      {true, false, dmNone, smStandby, 3},
      {true, false, dmNone, smHibernate, 4},  {true, false, dmNone, smNone, 0},
      {false, true, dmShutdown, smNone, 0},   {true, true, dmShutdown, smStandby, 1},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(EndActionCode(C.Allow, C.Down, C.Mode, C.Suspend), C.Code)
        << C.Allow << C.Down << int(C.Mode) << int(C.Suspend);
  }
}

// Each of the five bits holds back one exit code, but the bits are not in the order of the codes:
// 1, 2 and 4 stand for codes 1, 2 and 3, while 8 stands for code 6 and 16 for code 4. Mask 31 has
// all five bits set and still lets codes 0 and 5 through.
TEST(RunControlRules, ErrorMaskSuppressesOnlyTheCodesOfItsBits) {
  struct TCase {
    int Mask, Code;
    bool Allowed;
  } Cases[] = {
      {0, 4, true},  {1, 1, false},  {1, 2, true},   {2, 2, false}, {4, 3, false},
      {8, 6, false}, {16, 4, false}, {16, 6, true},  {31, 0, true}, {31, 5, true},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(AllowEndAction(C.Mask, C.Code), C.Allowed) << C.Mask << " / " << C.Code;
  }
}

TEST_F(RunControlTest, CommandLineValuesReachTheRunOptions) {
  Parse({"-force", "-zipname:Weekly.zip", "-backupdir:sub", "-repldrive:/mnt/a=/mnt/b",
         "-directory:/data", "-mode:incremental", "-logmode:3", "-user:bob:pa:ss", "-retain",
         "-timeslot:D7", "-simulate", "t.buj"});
  TBackupJob Job;
  Job.Nr = -1;
  Job.Interaction = iaQuiet;
  Job.Priority = tpLowest;
  // The third argument is the end action offered to the run; it comes back unchanged as BuAction.
  TRunOptions O = MakeRunOptions(Cmd, Job, 1);
  EXPECT_EQ(O.Nr, -1);
  EXPECT_EQ(O.Interaction, iaQuiet);
  EXPECT_EQ(O.Priority, tpLowest);
  EXPECT_EQ(O.CmdZip, "Weekly");
  EXPECT_EQ(O.BuDir, "sub");
  EXPECT_EQ(O.ReplSourceDrv, "/mnt/a=/mnt/b");
  EXPECT_EQ(O.ReplSourceDir, "/data");
  // "-mode:incremental" arrives as the number 3. The protocol mode below is also 3, but that one
  // is taken straight from "-logmode:3".
  EXPECT_EQ(O.SpecMode, 3);
  EXPECT_EQ(O.CmdProtMode, 3);
  EXPECT_TRUE(O.CmdAccount);
  EXPECT_EQ(O.CmdUser, "bob");
  // The account is split at the first colon only, so "bob:pa:ss" gives the user "bob" and a
  // password that keeps its own colon.
  EXPECT_EQ(O.CmdPassword, "pa:ss");
  // Two switches work by turning a default off: "-retain" clears DelTemp, and "-simulate" clears
  // DoBackup.
  EXPECT_FALSE(O.DelTemp);
  EXPECT_FALSE(O.DoBackup);
  EXPECT_EQ(O.CmdTmPeriod.Mode, tmLastDays);
  EXPECT_EQ(O.CmdTmPeriod.Days, 7);
  EXPECT_EQ(O.BuAction, 1);

  // A drive replacement needs "-force"; a zip name of another kind stays whole.
  Parse({"-auto", "-repldrive:/mnt/a=/mnt/b", "-zipname:Weekly.7z"});
  O = MakeRunOptions(Cmd, Job, 0);
  EXPECT_EQ(O.ReplSourceDrv, "");
  EXPECT_EQ(O.CmdZip, "Weekly.7z");
  EXPECT_FALSE(O.CmdAccount);
  // -1 means that no log mode was given on the command line, which keeps it apart from a mode the
  // user did choose.
  EXPECT_EQ(O.CmdProtMode, -1);
  EXPECT_TRUE(O.DoBackup);
}

TEST_F(RunControlTest, OnlyStartsThatBeginNoBackupNeedTheWindow) {
  // A task file alone opens the window unless the flag sfRunHere is set. "-force", a slot number,
  // "-auto", "-verify" and an end action each do without it. "-end:" with nothing after the colon
  // names no action and so counts like an empty command line.
  struct TCase {
    std::vector<std::string> Args;
    int Flags;
    bool Window;
  } Cases[] = {
      {{}, 0, true},
      {{"t.buj"}, 0, true},
      {{"t.buj"}, sfRunHere, false},
      {{"-edit", "t.buj"}, 0, true},
      {{"-showlog"}, 0, true},
      {{"-force", "t.buj"}, 0, false},
      {{"-force"}, 0, false},
      {{"#1"}, 0, false},
      {{"-auto"}, 0, false},
      {{"-end:shutdown"}, 0, false},
      {{"-end:"}, 0, true},
      {{"-verify", "t.vfj"}, 0, false},
  };
  for (const TCase& C : Cases) {
    Parse(C.Args);
    EXPECT_EQ(StartNeedsWindow(Cmd, C.Flags), C.Window)
        << ::testing::PrintToString(C.Args) << " flags " << C.Flags;
  }
}

// ---- End actions -----------------------------------------------------------------------

TEST_F(RunControlTest, EndActionsFollowTheRunAndObeyNoActionAndTheErrorMask) {
  // Run.Result is the end action the run comes back with, and that is what gets carried out, not
  // the switch as such: the row with brError powers nothing off although "-end:shutdown" was
  // given. Restart differs, as it is not offered to the run: there the run returns brOK and the
  // switch decides. The mask looks at Run.ExitCode, while a run whose status is bsCanceled ends
  // nothing even without a mask.
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    TScript Run;
    int BuAction;                       // what the run was offered
    std::vector<std::string> Executed;  // what the executor was asked
  } Cases[] = {
      {"shut down after a run", {"-end:shutdown"}, {brShutdown, kExitOK}, 1, {kPowerOff}},
      {"failed run, mask without its code", {"-end:shutdown", "-erractions:1"},
       {brShutdown, kExitDestUnavailable}, 1, {kPowerOff}},
      {"failed run, mask with its code", {"-end:shutdown", "-erractions:2"},
       {brShutdown, kExitDestUnavailable}, 1, {}},
      {"errors during the run, bit 16", {"-end:shutdown", "-erractions:16"},
       {brShutdown, kExitErrors}, 1, {}},
      {"the code of a cancelled run is never masked", {"-end:shutdown", "-erractions:31"},
       {brShutdown, kExitCancelled, bsOK}, 1, {kPowerOff}},
      {"a run stopped by the user ends nothing", {"-end:shutdown"},
       {brShutdown, kExitCancelled, bsCanceled}, 1, {}},
      {"a run that could not begin", {"-end:shutdown"}, {brError, kExitTaskNotFound}, 1, {}},
      {"noaction", {"-end:shutdown", "-noaction"}, {brOK, kExitOK}, 0, {}},
      {"end without a value", {"-end:"}, {brOK, kExitOK}, 0, {}},
      {"log off", {"-end:logoff"}, {brLogOff, kExitOK}, 2, {"loginctl terminate-session 7"}},
      {"standby", {"-end:standby"}, {brStandby, kExitOK}, 3, {"systemctl suspend"}},
      {"hibernate", {"-suspend:hibernate"}, {brHibernate, kExitOK}, 4, {"systemctl hibernate"}},
      {"restart is not offered to the run", {"-end:restart"}, {brOK, kExitOK}, 0, {kReboot}},
      {"restart after a masked failure", {"-end:restart", "-erractions:4"},
       {brOK, kExitSourceUnavailable}, 0, {}},
      {"restart with noaction", {"-end:restart", "-noaction"}, {brOK, kExitOK}, 0, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The log and the job list grow across runs, so both are emptied before each row.
    ClearPowerDryRunLog();
    Jobs.clear();
    std::vector<std::string> Args = {"-force"};
    Args.insert(Args.end(), C.Switches.begin(), C.Switches.end());
    // Goes in last, after the switches, to give the usual form of a command line.
    Args.push_back(Task("daily"));
    Parse(Args);
    Scripts[Task("daily")] = C.Run;
    const int Code = Make().Execute();
    // The exit code of the run is returned whether or not an end action followed it.
    EXPECT_EQ(Code, C.Run.ExitCode);
    ASSERT_EQ(Jobs.size(), 1u);
    // Only a run that may end with an action offers the choice.
    const bool Offered = Cmd.AllowAction && Cmd.LogOffMode != dmRestart;
    // -1 marks a command-line run that may choose an end action, 0 one that may not. "-noaction"
    // and "-end:restart" both lead to 0.
    EXPECT_EQ(Jobs[0].Nr, Offered ? -1 : 0);
    EXPECT_EQ(Jobs[0].BuAction, C.BuAction);
    EXPECT_EQ(PowerDryRunLog(), C.Executed);
  }
}

TEST_F(RunControlTest, EndActionAfterAutomaticSlotsObeysTheErrorMaskToo) {
  // Neither slot is named on the command lines below. They run because "-end:shutdown" without a
  // task starts the automatic slots before it ends the session.
  PutSlot(1, asLogon, Task("one"));
  PutSlot(2, asByRequest, Task("two"));
  struct TCase {
    std::vector<std::string> Args;
    // The exit code of slot 2, the last to run; slot 1 has no script and succeeds. With mask 16
    // the failure kExitErrors holds the power off back, while the same mask lets it happen after a
    // success.
    int SecondCode;
    std::vector<std::string> Executed;
  } Cases[] = {
      {{"-end:shutdown"}, kExitOK, {kPowerOff}},
      {{"-end:shutdown", "-erractions:16"}, kExitErrors, {}},
      {{"-end:shutdown", "-erractions:16"}, kExitOK, {kPowerOff}},
      {{"-end:shutdown", "-noaction"}, kExitOK, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args) + " code " + std::to_string(C.SecondCode));
    ClearPowerDryRunLog();
    Jobs.clear();
    // The slot itself comes back with brOK, so a power off in the log can only stem from the
    // command line.
    Scripts[Task("two")] = {brOK, C.SecondCode};
    Parse(C.Args);
    EXPECT_EQ(Make().Execute(), C.SecondCode);
    // An end action alone runs every active slot, which offers no action.
    ASSERT_EQ(Jobs.size(), 2u);
    EXPECT_EQ(Jobs[0].TaskPath, Task("one"));
    EXPECT_EQ(Jobs[1].TaskPath, Task("two"));
    EXPECT_EQ(Jobs[1].BuAction, 0);
    EXPECT_EQ(PowerDryRunLog(), C.Executed);
  }
}

TEST_F(RunControlTest, IdleOffShutsDownOnlyWhenNobodyElseIsLoggedOn) {
  // A positive count of sessions holds the shutdown back. The count -1 does not, so the machine is
  // powered off as if nobody else were there.
  for (int Sessions : {1, -1}) {
    SCOPED_TRACE(Sessions);
    ClearPowerDryRunLog();
    Parse({"-force", "-end:idleoff", Task("daily")});
    Scripts[Task("daily")] = {brShutdown, kExitOK};
    TRunControl& C = Make();
    C.LogonSessionCount = [Sessions] { return Sessions; };
    C.Execute();
    EXPECT_EQ(PowerDryRunLog(),
              Sessions > 0 ? std::vector<std::string>{} : std::vector<std::string>{kPowerOff});
  }
}

TEST_F(RunControlTest, AFailedEndActionIsReportedAndLogged) {
  // The dry run would only record the command and never fail, so this test needs the real
  // executor. What keeps the machine from being suspended is the PATH set below, which has to be
  // in place before Execute.
  SetPowerDryRun(false);
  zvtest::ScopedEnv NoDryRun("ZEMBRA_POWER_DRY_RUN", std::nullopt);
  // Neither tool can be found: nothing ends, and the failure is told.
  zvtest::ScopedEnv Path("PATH", Dir.path());
  Parse({"-force", "-end:standby", "-prompt:error", Task("daily")});
  Scripts[Task("daily")] = {brStandby, kExitOK};
  Make().Execute();
  // The failure is the single entry: "-prompt:error" does not add an entry about the command-line
  // run itself, as "-prompt:quiet" would.
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0].Type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(Events[0].Id, kEventSuspendFailed);
  EXPECT_NE(Messages.find("Error on suspending system!"), std::string::npos) << Messages;
}

// ---- Command-line tasks ----------------------------------------------------------------

TEST_F(RunControlTest, AMissingTaskFileReturnsOne) {
  Parse({"-force", "-prompt:quiet", Dir / "tasks/nowhere.buj"});
  TRunControl Real(Cmd, Settings, Host);  // with the run engine
  EXPECT_EQ(Real.Execute(), kExitTaskNotFound);
  // The code is both returned by Execute and left in the process-wide exit code, and the two must
  // agree.
  EXPECT_EQ(GetExitCode().Code, kExitTaskNotFound);
}

TEST_F(RunControlTest, AnOptionFileBehavesLikeTheSameArguments) {
  const std::string Daily = Task("daily");
  // Shows the rules of an option file: a semicolon starts a comment, alone on a line or after an
  // option; blanks before it are dropped; and a "|" joins several options on one line, so the
  // third line yields two arguments.
  WriteFileBytes(Dir / "daily.opt",
                 "-force        ; run without asking\r\n"
                 "; a whole line of comment\r\n"
                 "-end:shutdown|-erractions:2\r\n"
                 "-prompt:quiet\r\n" +
                     Daily + "   ; the task\r\n");
  // The same command line three times: written out, as an option file with its full path, and as
  // an option file by name alone.
  const std::vector<std::vector<std::string>> Forms = {
      {"-force", "-end:shutdown", "-erractions:2", "-prompt:quiet", Daily},
      {"@" + Dir / "daily.opt"},
      {"@daily.opt"},  // looked for in the settings folder
  };
  // Running both codes shows that both halves of the joined line arrived: with kExitOK the power
  // off happens, and with kExitDestUnavailable mask 2 holds it back.
  for (int Code : {kExitOK, kExitDestUnavailable}) {
    for (const auto& Args : Forms) {
      SCOPED_TRACE(::testing::PrintToString(Args) + " code " + std::to_string(Code));
      ClearPowerDryRunLog();
      Jobs.clear();
      Scripts[Daily] = {brShutdown, Code};
      Parse(Args);
      EXPECT_EQ(Make().Execute(), Code);
      ASSERT_EQ(Jobs.size(), 1u);
      EXPECT_EQ(Jobs[0].TaskPath, Daily);
      EXPECT_EQ(Jobs[0].Interaction, iaQuiet);
      EXPECT_EQ(PowerDryRunLog(),
                Code == kExitOK ? std::vector<std::string>{kPowerOff} : std::vector<std::string>{});
    }
  }
}

TEST_F(RunControlTest, QuietRunsTellTheSystemLogTheirTasksButNeverAPassword) {
  // Runs with "-prompt:quiet", "-prompt:silent" or "-startapp:zvplaner" leave one entry naming
  // their task. A run with "-prompt:wait" leaves none.
  struct TCase {
    std::vector<std::string> Switches;
    bool Logged;
  } Cases[] = {
      {{"-prompt:quiet", "-user:bob:s3cret"}, true},
      {{"-prompt:silent"}, true},
      {{"-startapp:zvplaner", "-user:bob:s3cret"}, true},
      {{"-prompt:wait", "-user:bob:s3cret"}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Switches));
    Events.clear();
    std::vector<std::string> Args = {"-force"};
    Args.insert(Args.end(), C.Switches.begin(), C.Switches.end());
    Args.push_back(Task("daily"));
    Parse(Args);
    Make().Execute();
    ASSERT_EQ(Events.size(), C.Logged ? 1u : 0u);
    // Without an entry there is no Events[0] to look at below.
    if (!C.Logged) continue;
    EXPECT_EQ(Events[0].Id, kEventCommandLineRun);
    // The entry's strings are the task path and nothing else, so neither the user name nor the
    // password given with "-user" can be among them.
    EXPECT_EQ(Events[0].Strings, std::vector<std::string>{Task("daily")});
    for (const std::string& S : Events[0].Strings) EXPECT_EQ(S.find("s3cret"), std::string::npos);
  }
}

TEST_F(RunControlTest, ATaskListStopsAtACancelledRun) {
  // An ordinary failure does not stop the list: a fails and b still runs. The cancelled b does
  // stop it, so c is never started, and the code of the cancelled run is returned instead of the
  // earlier one of a.
  Parse({"-force", Task("a"), Task("b"), Task("c")});
  Scripts[Task("a")] = {brOK, kExitSourceUnavailable};
  Scripts[Task("b")] = {brError, kExitCancelled, bsCanceled};
  EXPECT_EQ(Make().Execute(), kExitCancelled);
  ASSERT_EQ(Jobs.size(), 2u);
  EXPECT_EQ(Jobs[1].TaskPath, Task("b"));
}

// ---- Parallel runs -----------------------------------------------------------------------

TEST_F(RunControlTest, ChildrenOfAParallelRunDecideExitCodeAndEndAction) {
  // A name not in Codes ends with 0. The parent returns the code of the first failing child in
  // task order, so b with 3 and c with 2 give 3, and it applies the error mask to that code before
  // it carries out the end action once.
  struct TCase {
    const char* Name;
    std::map<std::string, int> Codes;  // task name -> child's exit code
    std::vector<std::string> Switches;
    bool MissingTask;
    int ExitCode;
    std::vector<std::string> Executed;
  } Cases[] = {
      {"all fine", {}, {"-end:shutdown", "-erractions:2"}, false, 0, {kPowerOff}},
      {"second failed, masked", {{"b", 2}}, {"-end:shutdown", "-erractions:2"}, false, 2, {}},
      {"second failed, not masked", {{"b", 2}}, {"-end:shutdown", "-erractions:4"}, false, 2,
       {kPowerOff}},
      {"first failing in task order", {{"b", 3}, {"c", 2}}, {"-end:shutdown"}, false, 3,
       {kPowerOff}},
      {"a task file that is not there", {}, {"-end:shutdown", "-erractions:1"}, true, 1, {}},
      {"noaction", {}, {"-end:shutdown", "-noaction"}, false, 0, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ClearPowerDryRunLog();
    std::vector<std::string> Args = {"-force", "-parallel", "-prompt:quiet"};
    Args.insert(Args.end(), C.Switches.begin(), C.Switches.end());
    for (const char* Name : {"a", "b", "c"}) Args.push_back(Task(Name));
    if (C.MissingTask) Args.push_back(Dir / "tasks/gone.buj");
    Parse(Args);
    TRunControl& Run = Make();
    // Becomes the first argument of each child's command line, which is checked below.
    Run.ProgramFile = "/usr/bin/zembra";
    std::vector<std::vector<std::string>> Started;
    // Guards Started in case children are started from more than one thread. The checks further
    // down still expect them in task order.
    std::mutex Lock;
    // Records the command line meant for the child, then starts a shell that just exits with the
    // wanted code. The exit codes therefore travel through real processes.
    Run.ChildStarter = [&](const std::vector<std::string>& Child, TChildProcess& Process,
                           std::string& Message) {
      {
        std::lock_guard<std::mutex> Guard(Lock);
        Started.push_back(Child);
      }
      // The task path is the last argument, so a path ending in "tasks/b.buj" gives "b", the key
      // used in Codes.
      const std::string Name = fs::path(Child.back()).stem().string();
      const int Code = C.Codes.count(Name) ? C.Codes.at(Name) : 0;
      return StartChildProcess({"/bin/sh", "-c", "exit " + std::to_string(Code)}, Process,
                               Message);
    };
    EXPECT_EQ(Run.Execute(), C.ExitCode);
    // With children at work the parent runs no task in its own process.
    EXPECT_TRUE(Jobs.empty());
    EXPECT_EQ(PowerDryRunLog(), C.Executed);
    // A task file that is not there gets no child: four tasks are named in that row, but three are
    // started and the exit code is 1.
    ASSERT_EQ(Started.size(), 3u);
    for (int I = 0; I < 3; ++I) {
      const std::vector<std::string>& Child = Started[I];
      EXPECT_EQ(Child.front(), "/usr/bin/zembra");
      EXPECT_EQ(Child.back(), Task(std::string(1, char('a' + I))));
      // The instance number counts from 1 in task order and stands right before the task path.
      EXPECT_EQ(Child[Child.size() - 2], "-xinst:" + std::to_string(I + 1));
      // "-noaction" is there even when the parent was told to shut down. If a child carried out
      // the end action itself, it would end the session while the others were still running.
      for (const char* Switch : {"-force", "-noaction", "-hide", "-prompt:quiet"}) {
        EXPECT_NE(std::find(Child.begin(), Child.end(), Switch), Child.end()) << Switch;
      }
      // The children are pointed to the parent's own settings file and so do not have to look for
      // one.
      EXPECT_NE(std::find(Child.begin(), Child.end(), "-ini:" + Settings.FileName()), Child.end());
    }
  }
}

TEST_F(RunControlTest, ParallelWithOneTaskRunsItHere) {
  // A single task gives nothing to run side by side, so it goes through RunJob in this process and
  // no child is started.
  Parse({"-force", "-parallel", Task("a")});
  EXPECT_EQ(Make().Execute(), kExitOK);
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0].TaskPath, Task("a"));
}

// ---- Automatic start ------------------------------------------------------------------------

TEST_F(RunControlTest, AStaleRunMarkerIsNotRepeatedWithoutAnAnswer) {
  struct TCase {
    const char* Name;
    TAutoStart SlotMode;  // asNone: the task is no slot
    // In the third row a Yes is ready but must not lead to a run: the task belongs to an active
    // slot, so the user is told which slot that is.
    bool AnswerYes;
    bool Repeated;
    const char* Told;
  } Cases[] = {
      {"no one to answer", asNone, false, false, "Do you want to catch up on this backup now?"},
      {"the user says yes", asNone, true, true, "Do you want to catch up on this backup now?"},
      {"an active slot runs on its own", asByRequest, true, false, "Automatic backup 1: "},
  };
  ZvSettings.StartSettings.FailNotification = true;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Jobs.clear();
    Messages.clear();
    // Clears the slot that an earlier row may have set, since the rows share one Settings object.
    Settings.AutoTasks.assign(kAutoTaskSlots, TAutoTask(std::string()));
    const std::string Interrupted = Task("interrupted");
    if (C.SlotMode != asNone) PutSlot(1, C.SlotMode, Interrupted);
    WriteFileBytes(Dir / kRunMarkerName, MarkerBytes(Interrupted));
    auto Yes = std::make_shared<TYesBox>();
    // In the other row the headless handler stays in place. It shows the question without giving a
    // Yes, and the backup is then not repeated.
    if (C.AnswerYes) SetMessageBoxHandler(Yes);

    Parse({"-auto"});
    EXPECT_EQ(Make().Execute(), kExitOK);
    // Puts the recording handler back for the next row, because Yes belongs to this one alone.
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>(
        [this](const std::string& Text) { Messages += Text + "\n"; }));

    const std::string Shown = C.AnswerYes ? (Yes->Texts.empty() ? "" : Yes->Texts[0]) : Messages;
    EXPECT_NE(Shown.find("Due to a system error, the following backup could not be completed:"),
              std::string::npos)
        << Shown;
    EXPECT_NE(Shown.find(Interrupted), std::string::npos) << Shown;
    EXPECT_NE(Shown.find(C.Told), std::string::npos) << Shown;
    EXPECT_EQ(Jobs.size(), C.Repeated ? 1u : 0u);
    if (C.Repeated && !Jobs.empty()) {
      EXPECT_EQ(Jobs[0].TaskPath, Interrupted);
    }
    // The marker is used up either way: the next start does not ask again.
    EXPECT_FALSE(fs::exists(Dir / kRunMarkerName));
  }
}

TEST_F(RunControlTest, LogoffErrorsOfTheLastSessionAreToldOnceInsteadOfTheCatchUp) {
  ZvSettings.StartSettings.FailNotification = true;
  // The slot number times 100 plus the exit code. The 2 is what later appears in the text as
  // "Automatic backup 2".
  Settings.LastError = 2 * 100 + kExitSourceUnavailable;
  // The marker alone would bring up the question about catching up. Here it is present together
  // with a stored logoff error, and the error is told in its place.
  WriteFileBytes(Dir / kRunMarkerName, MarkerBytes(Task("interrupted")));
  Parse({"-auto"});
  Make().Execute();
  EXPECT_NE(Messages.find("There were errors during backup on last logout/shutdown:"),
            std::string::npos)
      << Messages;
  EXPECT_NE(Messages.find("Automatic backup 2: "), std::string::npos) << Messages;
  EXPECT_EQ(Messages.find("catch up"), std::string::npos) << Messages;
  EXPECT_EQ(Settings.LastError, 0);
  auto Ini = TUnicodeIniFile::CreateForRead(Settings.FileName());
  // The default -1 tells a stored 0 from a key that is not there. Clearing the value in memory
  // alone would bring the same message back at the next start.
  EXPECT_EQ(Ini->ReadInteger("Config", "LastError", -1), 0);
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0].Id, kEventAutoStart);
}

TEST_F(RunControlTest, WaitingForTimedSlotsRunsThemAndTheLogoffSlotsAtSessionEnd) {
  const TDateTime Today = At(2024, 3, 4);
  TDateTime Clock = Today + 10.0 / 24;
  PutSlot(1, asDailyAt, Task("noon"));
  // Set after PutSlot, which would reset it. The slot is due at noon, two hours after the clock's
  // starting time.
  Settings.AutoTasks[0].NextTime = Today + 12.0 / 24;
  PutSlot(2, asLogoff, Task("evening"));
  Settings.AutoTasks[1].NextTime = Today;
  Parse({"-auto"});
  TRunControl& C = Make();
  // Reads Clock by reference, so a change made during a wait is the program's new time.
  C.Auto.Now = [&Clock] { return Clock; };
  C.Auto.LogonTime = Today + 8.0 / 24;
  // What the waits return in turn; 0 means the time ran out without a signal. The first tick finds
  // nothing due, the second comes at 12:30 and runs the noon slot, and SIGTERM then ends the
  // session and runs the logoff slot.
  std::vector<int> Signals = {0, 0, SIGTERM};
  size_t Waits = 0;
  C.WaitForStop = [&](int TimeoutMs) {
    EXPECT_EQ(TimeoutMs, kScheduleTickMs);
    if (Waits == 1) Clock = Today + 12.5 / 24;  // the second tick finds noon passed
    // Once the list is used up SIGINT is returned, so a loop that waits too often ends with a
    // wrong count instead of hanging the test.
    return Waits < Signals.size() ? Signals[Waits++] : SIGINT;
  };
  EXPECT_EQ(C.Execute(), kExitOK);
  ASSERT_EQ(Jobs.size(), 2u);
  EXPECT_EQ(Jobs[0].TaskPath, Task("noon"));
  EXPECT_EQ(Jobs[1].TaskPath, Task("evening"));
  EXPECT_EQ(Waits, 3u);
  // The timed slot moved on to tomorrow.
  EXPECT_NEAR(Settings.AutoTasks[0].NextTime, Today + 1 + 12.0 / 24, 1e-6);
}

// SIGTERM while a timed slot runs cancels that run; the session is ending
// all the same, so the logoff slots run after it, as when the signal comes
// while the program waits.
TEST_F(RunControlTest, AStopSignalDuringATimedRunStillRunsTheLogoffSlots) {
  const TDateTime Today = At(2024, 3, 4);
  TDateTime Clock = Today + 10.0 / 24;
  PutSlot(1, asDailyAt, Task("noon"));
  Settings.AutoTasks[0].NextTime = Today + 12.0 / 24;
  PutSlot(2, asLogoff, Task("evening"));
  Settings.AutoTasks[1].NextTime = Today;
  Parse({"-auto"});
  TRunControl& C = Make();
  C.Auto.Now = [&Clock] { return Clock; };
  C.Auto.LogonTime = Today + 8.0 / 24;
  // A copy of the recording hook, taken before the hook is replaced. Calling C.RunJob from inside
  // the new one would call itself without end.
  const auto Run = C.RunJob;
  bool Signalled = false;
  C.RunJob = [&](const TBackupJob& Job) {
    // What the signal handler does to a running task.
    if (Job.TaskPath == Task("noon")) {
      Host.Requests().RequestCancelFromSignal();
      Signalled = true;
    }
    return Run(Job);
  };
  std::vector<int> Waits;
  C.WaitForStop = [&](int TimeoutMs) {
    Waits.push_back(TimeoutMs);
    Clock = Today + 12.5 / 24;  // the first tick finds noon passed
    if (!Signalled) return 0;
    // The signal came during the run, so no wait has reported it yet. The program is expected to
    // ask once more with a timeout of 0, and that call delivers the SIGTERM. A normal tick at this
    // point would get SIGINT.
    return TimeoutMs == 0 ? SIGTERM : SIGINT;
  };
  C.Execute();
  ASSERT_EQ(Jobs.size(), 2u);
  EXPECT_EQ(Jobs[0].TaskPath, Task("noon"));
  EXPECT_EQ(Jobs[1].TaskPath, Task("evening"));
  // One normal tick, then the look without waiting that picks up the signal. A second
  // kScheduleTickMs here would mean that the stop was noticed a whole tick late.
  EXPECT_EQ(Waits, (std::vector<int>{kScheduleTickMs, 0}));
}

TEST_F(RunControlTest, AnInteractiveStartOfASlotRunsItAndTakesTheEndActionItChose) {
  PutSlot(3, asByRequest, Task("three"));
  // The command line has no "-end" switch. The shutdown comes from the run's own result, which
  // stands for the choice made in the run.
  Scripts[Task("three")] = {brShutdown, kExitOK};
  Parse({"#3"});
  EXPECT_EQ(Make().Execute(), kExitOK);
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0].Nr, 3);
  EXPECT_EQ(Jobs[0].Interaction, iaPrompt);
  EXPECT_EQ(PowerDryRunLog(), std::vector<std::string>{kPowerOff});
}

// ---- Old logs -------------------------------------------------------------------------------

TEST_F(RunControlTest, OldLogsAreDeletedAtStartOnlyWithAPeriodAndNeverInACommandLineFolder) {
  const TDateTime Now = At(2024, 6, 15, 12);
  const std::string Logs = Dir / "logs";
  // Writes a log file and sets its age through the modification time. The folder is created first,
  // as "sub/old.log" needs one that is not there yet.
  auto Put = [&](const std::string& Name, int DaysOld) {
    const std::string Path = Logs + "/" + Name;
    fs::create_directories(fs::path(Path).parent_path());
    WriteFileBytes(Path, "x");
    // Local noon of the day DaysOld before Now.
    std::tm T{};
    T.tm_year = 2024 - 1900;
    // Months count from 0, so 5 is June, to match Now.
    T.tm_mon = 5;
    T.tm_mday = 15 - DaysOld;
    T.tm_hour = 12;
    // Lets mktime work out whether daylight saving time applies; a fixed 0 would move the time by
    // an hour in many zones.
    T.tm_isdst = -1;
    const time_t When = mktime(&T);
    utimbuf Times{When, When};
    ASSERT_EQ(utime(Path.c_str(), &Times), 0);
  };
  struct TCase {
    const char* Name;
    // Judging by the rows, the first number picks the unit (1 days, 2 weeks, 0 a fixed date), the
    // second is the count, and the third must be 2 for deleting at the start. Three days removes
    // the logs aged 5 and 10 days; one week removes only the one aged 10.
    TDateSelection Selection;
    bool FromCommandLine;
    int Deleted;  // -1: does not apply
    // Files that stay. Old age is not enough for deletion: "old.txt" has another extension and
    // "sub/old.log" lies in a subfolder, so both are left.
    std::vector<std::string> Left;
  } Cases[] = {
      {"three days", {1, 3, 2, 0}, false, 2, {"new.log", "old.txt", "sub/old.log"}},
      {"one week", {2, 1, 2, 0}, false, 1, {"mid.log", "new.log", "old.txt", "sub/old.log"}},
      {"on demand only", {1, 3, 1, 0}, false, -1, {}},
      {"a log folder from the command line", {1, 3, 2, 0}, true, -1, {}},
      {"no count", {1, 0, 2, 0}, false, -1, {}},
      {"a fixed date is no period", {0, 3, 2, Now}, false, -1, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Logs);
    Put("new.log", 1);
    Put("mid.log", 5);
    Put("old.log", 10);
    Put("old.txt", 10);
    Put("sub/old.log", 10);
    EXPECT_EQ(DeleteOldLogsAutomatically(C.Selection, Logs, C.FromCommandLine, Now), C.Deleted);
    std::vector<std::string> Left;
    for (const auto& Item : fs::recursive_directory_iterator(Logs)) {
      if (Item.is_regular_file()) Left.push_back(fs::relative(Item.path(), Logs).string());
    }
    // A directory iterator returns entries in no set order, so they are sorted before they are
    // compared.
    std::sort(Left.begin(), Left.end());
    const std::vector<std::string> All = {"mid.log", "new.log", "old.log", "old.txt",
                                          "sub/old.log"};
    // Where the deletion does not apply, all five files must still be there; the Left of those
    // rows is empty and not used.
    EXPECT_EQ(Left, C.Deleted < 0 ? All : C.Left);
  }
}

// ---- Update check and resume ------------------------------------------------------------

// Clocks the test moves: the monotonic time and the time slept since boot.
class TTestWakeClock : public IWakeClock {
public:
  int64_t MonotonicMs() override { return Monotonic; }
  int64_t SleptMs() override { return Slept; }
  int64_t Monotonic = 1000000;
  int64_t Slept = 0;
};

// 2026-12-07 is a Monday.
constexpr TDateTime kMonday = 46363;

// Starts each test with an update check that is due: the last one was a week before the Monday on
// which UpdateNow lies.
class RunControlUpdateTest : public RunControlTest {
protected:
  void SetUp() override {
    // Has to run first, because the base resets ZvSettings and turns the update check off; the
    // next line turns it on again.
    RunControlTest::SetUp();
    ZvSettings.StartSettings.CheckUpdates = true;
    Settings.Update.UpdateDay = 1;
    Settings.Update.LastUpdateCheck = kMonday - 7;
  }
  // The update check of C asks the server at Base, on the test's calendar.
  // Each check that starts takes its HTTP settings once: that counts the
  // checks (the address is also read to see whether a source is set).
  void UseServer(TRunControl& C, const std::string& Base, int ReadTimeoutMs = 1000) {
    C.Updates.Now = [this] { return UpdateNow; };
    C.Updates.ProgramVersion = "6.3.12.0";
    C.Updates.BaseUrl = [Base] { return Base; };
    C.Updates.Http = [this, ReadTimeoutMs] {
      ++Checks;
      THttpOptions Http = UpdateHttpOptions(TProxyParams{});
      // Short by default, so a broken test ends soon. The test of the silent server passes a very
      // long time instead.
      Http.ReadTimeoutMs = ReadTimeoutMs;
      return Http;
    };
  }
  // A source where nobody listens: a check fails at once, and silently.
  static std::string DownSource() {
    return "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/";
  }
  // The test's server in Mode, with Version in its version file (nullptr:
  // none).
  zvtest::THttpTestServer& Serve(const std::string& Mode, const char* Version) {
    // The version file is what the check reads. Without a Version the folder stays empty, which
    // suits a server that does not answer anyway.
    const std::string Root = Dir / "www";
    fs::create_directories(Root);
    if (Version != nullptr) WriteFileBytes(Root + "/zv-setup-63.ver", Version);
    // The fixture owns the server; another call to Serve replaces it and ends the use of the
    // reference returned before.
    Server = std::make_unique<zvtest::THttpTestServer>(Dir, Root, Mode);
    return *Server;
  }
  TDateTime UpdateNow = kMonday + 0.5;
  int Checks = 0;
  std::unique_ptr<zvtest::THttpTestServer> Server;
};

TEST_F(RunControlUpdateTest, OnlyAutomaticStartsCheckForUpdates) {
  const std::string T = Task("t");
  struct TCase {
    std::vector<std::string> Args;
    int Checks;
  } Cases[] = {
      {{"-auto"}, 1},
      {{"-auto", "-stay"}, 1},
      {{"-auto", "-noupdate"}, 0},
      {{"-force", T}, 0},
      {{"-end:shutdown", T}, 0},
  };
  for (const TCase& C : Cases) {
    Checks = 0;
    // Makes the check due again for every row, whatever the row before left in the date.
    Settings.Update.LastUpdateCheck = kMonday - 7;
    Parse(C.Args);
    // This local name hides the fixture's member of the same name inside the loop.
    TRunControl& Control = Make();
    UseServer(Control, DownSource());
    // Ends the wait at once, so that the row with "-stay" does not keep running.
    Control.WaitForStop = [](int) { return SIGINT; };
    Control.Execute();
    EXPECT_EQ(Checks, C.Checks) << C.Args[0] << " " << C.Args.back();
  }
  // A check that cannot reach its server must not bother the user with a message.
  EXPECT_TRUE(Messages.empty()) << Messages;
}

TEST_F(RunControlUpdateTest, AnAutomaticStartTellsTheNewerVersionBeforeItEnds) {
  ASSERT_TRUE(Serve("serve", "6.3.13.0").Ok());
  Parse({"-auto"});
  TRunControl& C = Make();
  UseServer(C, Server->Base);
  // With "-auto" alone nothing else keeps the program running, so Execute has to wait for the
  // check; otherwise it could end before the message is shown.
  EXPECT_EQ(C.Execute(), kExitOK);
  EXPECT_EQ(Checks, 1);
  EXPECT_NE(Messages.find("There is an update available to\nZembra Version 6.3.13.0"),
            std::string::npos)
      << Messages;
  EXPECT_FALSE(C.Updates.IsUpdating());
}

TEST_F(RunControlUpdateTest, AnAutomaticStartDoesNotWaitLongForAServerThatNeverAnswers) {
  ASSERT_TRUE(Serve("hang", nullptr).Ok());
  Parse({"-auto"});
  TRunControl& C = Make();
  // Ten minutes for the read timeout, far more than the program may wait, so that only the
  // program's own limit can end this wait.
  UseServer(C, Server->Base, 600000);
  // The wait's limit has passed by the second look at the clock.
  auto Clock = std::make_shared<TTestWakeClock>();
  C.WakeClock = Clock;
  C.WaitForStop = [&](int TimeoutMs) {
    EXPECT_EQ(TimeoutMs, kUpdateCheckWaitMs);
    // One wait uses up the whole limit on the test's clock. The test therefore takes no real time,
    // and the second look at the clock ends the waiting.
    Clock->Monotonic += kUpdateCheckWaitMs;
    return 0;
  };
  EXPECT_EQ(C.Execute(), kExitOK);
  EXPECT_EQ(Checks, 1);
  // The check was given up, not left running behind the ended program.
  EXPECT_FALSE(C.Updates.IsUpdating());
  EXPECT_TRUE(Messages.empty()) << Messages;
}

TEST_F(RunControlUpdateTest, TheWaitingProgramTellsTheResultBetweenItsChecks) {
  ASSERT_TRUE(Serve("serve", "6.3.13.0").Ok());
  Parse({"-auto", "-stay"});
  TRunControl& C = Make();
  UseServer(C, Server->Base);
  std::mutex M;
  std::condition_variable Cv;
  bool Ready = false;
  // Set before Execute starts the check, so that the signal cannot be missed. The mutex and the
  // condition variable allow the call to come from another thread.
  C.Updates.OnResultReady = [&] {
    std::lock_guard<std::mutex> Lock(M);
    Ready = true;
    Cv.notify_all();
  };
  int Waits = 0;
  C.WaitForStop = [&](int) {
    // The first wait holds until the result is there and then returns like an ordinary tick, after
    // which the program tells the result. The second wait ends the program, hence two waits in
    // all.
    if (Waits++ > 0) return SIGINT;
    std::unique_lock<std::mutex> Lock(M);
    // The predicate covers a result that arrived before this wait began; without it the
    // notification would be lost and the test would hang.
    Cv.wait(Lock, [&] { return Ready; });
    return 0;
  };
  C.Execute();
  EXPECT_EQ(Waits, 2);
  EXPECT_NE(Messages.find("Zembra Version 6.3.13.0"), std::string::npos) << Messages;
}

// After the machine slept, the timed slots wait the start delay as at a
// start; then they run and the weekly update check is made when due.
TEST_F(RunControlUpdateTest, AfterAResumeTheTimedSlotsWaitTheStartDelayThenTheUpdateCheckRuns) {
  const TDateTime Today = At(2024, 3, 4);
  TDateTime Clock = Today + 10.0 / 24;
  PutSlot(1, asDailyAt, Task("noon"));
  Settings.AutoTasks[0].NextTime = Today + 12.0 / 24;
  // Given in seconds: the same delay shows up as a wait of 5000 ms after the resume.
  ZvSettings.StartSettings.StartupDelay = 5;
  // Checked three days ago: not due at the start, due after the sleep.
  Settings.Update.LastUpdateCheck = kMonday - 3;
  Parse({"-auto"});
  TRunControl& C = Make();
  C.Auto.Now = [&Clock] { return Clock; };
  UseServer(C, DownSource());
  auto Wake = std::make_shared<TTestWakeClock>();
  C.WakeClock = Wake;
  std::vector<int> Timeouts;
  std::vector<size_t> JobsSeen;
  C.WaitForStop = [&](int TimeoutMs) {
    Timeouts.push_back(TimeoutMs);
    JobsSeen.push_back(Jobs.size());
    switch (Timeouts.size()) {
      case 1:
        // Asleep over noon and five days.
        Wake->Slept += 5 * 86400000LL;
        Clock = Today + 12.5 / 24;
        // Now 8.5 days after the last check, so the weekly check is due; at the start it was 3.5
        // days, which was not enough.
        UpdateNow = kMonday + 5.5;
        // The monotonic clock moves by the awake time alone. The five days went to Slept, and the
        // difference between the two clocks is what shows a sleep.
        Wake->Monotonic += TimeoutMs;
        return 0;
      case 2:
        // Lets the full delay of 5000 ms pass, so the hold is over when this wait returns.
        Wake->Monotonic += TimeoutMs;
        return 0;
      default:
        return SIGINT;
    }
  };
  C.Execute();
  // A normal tick during which the machine sleeps, then the delay in place of a tick, then normal
  // ticks again. The slot was overdue as soon as the first wait returned and still had to hold.
  EXPECT_EQ(Timeouts, (std::vector<int>{kScheduleTickMs, 5000, kScheduleTickMs}));
  // The slot waited through the delay, then ran.
  EXPECT_EQ(JobsSeen, (std::vector<size_t>{0, 0, 1}));
  EXPECT_EQ(Checks, 1);
}

// ---- Commands from the menus --------------------------------------------------------------

// The user's own choice from a menu ends the session or the machine even
// when the command line said "-noaction" or the error mask would hold an
// action of its runs back.
TEST_F(RunControlTest, MenuEndCommandsAreCarriedOutDespiteNoActionAndTheErrorMask) {
  const std::string LogOff = "loginctl terminate-session 7";
  // Immediate commands go without the option to ignore inhibitors, except for the restart;
  // shutting down after a backup or by a run's choice uses kPowerOff, which has it.
  const std::string PowerOff = "systemctl poweroff";
  struct TCase {
    const char* Name;
    std::function<bool(TRunControl&)> Command;  // true: the program ends now
    // A failing slot keeps BackupAndEnd from shutting down. It does not keep back a log off chosen
    // in a run, nor the hibernation after BackupAndSuspend.
    bool SlotFails;
    std::vector<std::string> Commands;
    size_t JobsRun;
  } Cases[] = {
      {"power off now", [](TRunControl& C) { C.PowerOffNow(); return true; }, false, {PowerOff}, 0},
      {"log off now", [](TRunControl& C) { C.LogOffNow(); return true; }, false, {LogOff}, 0},
      {"restart now", [](TRunControl& C) { C.EndNow(dmRestart); return true; }, false, {kReboot}, 0},
      {"hybrid now", [](TRunControl& C) { C.EndNow(dmHybrid); return true; }, false, {PowerOff}, 0},
      {"run's choice: shut down", [](TRunControl& C) { return C.PerformAction(1); }, false,
       {kPowerOff}, 1},
      {"run's choice: log off", [](TRunControl& C) { return C.PerformAction(2); }, true, {LogOff}, 1},
      {"run's choice: standby", [](TRunControl& C) { return C.PerformAction(3); }, false,
       {"systemctl suspend"}, 0},
      {"run's choice: hibernate", [](TRunControl& C) { return C.PerformAction(4); }, false,
       {"systemctl hibernate"}, 0},
      {"run's choice: none", [](TRunControl& C) { return C.PerformAction(0); }, false, {}, 0},
      {"backup, then shut down", [](TRunControl& C) { return C.BackupAndEnd(dmShutdown); }, false,
       {kPowerOff}, 1},
      {"backup, then restart", [](TRunControl& C) { return C.BackupAndEnd(dmRestart); }, false,
       {kReboot}, 1},
      {"failed backup: no shutdown", [](TRunControl& C) { return C.BackupAndEnd(dmShutdown); },
       true, {}, 1},
      {"backup, then standby", [](TRunControl& C) { return !C.BackupAndSuspend(smStandby); }, false,
       {"systemctl suspend"}, 1},
      {"failed backup, then hibernate",
       [](TRunControl& C) { return C.BackupAndSuspend(smHibernate); }, true,
       {"systemctl hibernate"}, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ClearPowerDryRunLog();
    // The rows share one process, and the code left by a row whose slot failed could otherwise
    // count against the next.
    ClearExitCode();
    Jobs.clear();
    PutSlot(2, asLogoff, Task("evening"));
    Scripts[Task("evening")] = C.SlotFails ? TScript{brError, kExitErrors} : TScript{};
    // Both brakes at once: no actions allowed, and a mask with all five bits set. Neither may stop
    // a command the user picked from the menu.
    Parse({"-auto", "-noaction", "-erractions:31"});
    TRunControl& Control = Make();
    // Makes the logoff slot due, so that the commands which back up first have a job to run.
    EveningClock(Control);
    // Shutting down, restarting and logging off are carried out by EndProgram, not by the command
    // itself. Standby and hibernation chosen through PerformAction are done at once and the
    // program goes on.
    if (C.Command(Control)) Control.EndProgram();
    EXPECT_EQ(PowerDryRunLog(), C.Commands);
    EXPECT_EQ(Jobs.size(), C.JobsRun);
    // Carried out once, however often the end is reached.
    Control.EndProgram();
    EXPECT_EQ(PowerDryRunLog(), C.Commands);
  }
}

TEST_F(RunControlTest, EndingWithBackupsSavesTheSettingsFirstAndClosesTheEditor) {
  PutSlot(2, asLogoff, Task("evening"));
  Settings.CurrentTask = "picked.buj";
  Parse({"-auto"});
  TRunControl& C = Make();
  EveningClock(C);
  int Closed = 0;
  C.CloseEditor = [&] { ++Closed; };
  std::string SavedBeforeRun;
  const auto Run = C.RunJob;
  C.RunJob = [&](const TBackupJob& Job) {
    // Reads the file from disk in the middle of the run. The value can only be there if the
    // settings were saved before the backups began, so a session that ends during the run does not
    // lose them.
    SavedBeforeRun = TMemIniFile(Settings.FileName()).ReadString("Backup", "LastFile", "");
    return Run(Job);
  };
  // Runs the logoff slot and notes the log off, which EndProgram below then carries out.
  C.DoEndProg(dmLogOff);
  EXPECT_EQ(SavedBeforeRun, "picked.buj");
  EXPECT_EQ(Closed, 1);
  C.EndProgram();
  EXPECT_EQ(PowerDryRunLog(), std::vector<std::string>{"loginctl terminate-session 7"});
}

TEST_F(RunControlTest, TheTraysStartMenuRunsItsSlotsThenSuspendsAsAnswered) {
  PutSlot(3, asByRequest, Task("three"));
  PutSlot(5, asByRequest, Task("five"));
  PutSlot(6, asLogon, Task("six"));
  struct TCase {
    // The number of one slot, or 0 for all slots started by request: slots 3 and 5 run then, while
    // slot 6 is a logon slot and stays out. 17 and -1 match no slot that could run, so nothing
    // happens and the answer is false.
    int Tag;
    int Answer;
    bool Ran;
    std::vector<std::string> Tasks;
    std::vector<std::string> Commands;
  } Cases[] = {
      {3, kStartImmBackup, true, {Task("three")}, {}},
      {3, kStartImmStandby, true, {Task("three")}, {"systemctl suspend"}},
      {0, kStartImmHibernate, true, {Task("three"), Task("five")}, {"systemctl hibernate"}},
      {3, kStartImmCancel, false, {}, {}},
      {17, kStartImmBackup, false, {}, {}},
      {-1, kStartImmBackup, false, {}, {}},
  };
  Parse({"-auto"});
  for (const TCase& C : Cases) {
    ClearPowerDryRunLog();
    Jobs.clear();
    TRunControl& Control = Make();
    // Every day is a day for requests.
    Control.Auto.Now = [] { return At(2024, 3, 4, 12); };
    EXPECT_EQ(Control.StartFromTaskMenu(C.Tag, C.Answer), C.Ran) << C.Tag << "/" << C.Answer;
    std::vector<std::string> Tasks;
    for (const TJobSeen& J : Jobs) Tasks.push_back(J.TaskPath);
    EXPECT_EQ(Tasks, C.Tasks) << C.Tag << "/" << C.Answer;
    EXPECT_EQ(PowerDryRunLog(), C.Commands) << C.Tag << "/" << C.Answer;
  }
}

// ---- The icon in the notification area ---------------------------------------------------

// Records what the run control asks of the icon, one line a call.
class TRecordingTray : public IRunTray {
public:
  void Show(const std::string& Balloon) override { Calls.push_back("show " + Balloon); }
  void ShowBalloon(const std::string& Text) override { Calls.push_back("balloon " + Text); }
  void StartAnimation() override { Calls.push_back("turn"); }
  void StopAnimation() override { Calls.push_back("rest"); }
  void SetRestingIcon(const std::string& Name) override { Calls.push_back("icon " + Name); }
  // Kept apart from Calls, so that the expected call lists need not say when the text was set;
  // tests look at the last one.
  void SetClickInfo(const std::string& Text) override { Click = Text; }
  std::vector<std::string> Calls;
  std::string Click;
};

// Builds the expected balloon text: the program's version line, a line break, then the message.
std::string Said(const char* Text) { return ProgramVersionText(3) + "\r\n" + Text; }

// The icon's menu while an automatic start waits: each command runs on the
// waiting thread, and the menu goes with the wait.
class TMenuTray : public TRecordingTray {
public:
  void SetMenu(const std::vector<TAutoTask>& Slots, TTrayRequestHandler H) override {
    // An empty handler takes the menu away. It is tested here before the next line moves it, as a
    // moved-from handler could no longer tell the two cases apart.
    Calls.push_back(H ? "menu " + std::to_string(Slots.size()) : "no menu");
    Handler = std::move(H);
  }
  TTrayRequestHandler Handler;
};

TEST_F(RunControlTest, TheIconsMenuOfAWaitingAutomaticStartRunsItsCommands) {
  PutSlot(2, asByRequest, Task("two"));
  struct TCase {
    const char* Name;
    TTrayRequest Request;
    std::vector<std::string> Jobs;
    bool AsksWindow;
    size_t Waits;  // the wait that took the command ends the program
    std::vector<std::string> PowerCommands;
  } Cases[] = {
      {"Quit program", {TTrayRequest::trQuit}, {}, false, 1, {}},
      {"Start backups, slot 2", {TTrayRequest::trStartSlots, 2, kStartImmBackup}, {Task("two")}, false, 2, {}},
      {"Zembra: the window takes over", {TTrayRequest::trShowWindow}, {}, true, 1, {}},
      {"Shutdown without backup", {TTrayRequest::trEndNow, 0, 0, dmPowerOff}, {}, false, 1, {"systemctl poweroff"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Jobs.clear();
    ClearPowerDryRunLog();
    // With notifications on, the program also waits for its balloons, and those waits would upset
    // the counts in the table.
    ZvSettings.ViewSettings.ShowNotifications = false;
    Parse({"-auto", "-stay"});
    TRunControl& Control = Make();
    EveningClock(Control);
    TMenuTray Tray;
    Control.Tray = &Tray;
    bool Asked = false;
    // The flag plays the part of the window: asking for it sets it, and the run control sees
    // through WindowWanted that the window is taking over.
    Control.AskWindow = [&Asked] { Asked = true; };
    Control.WindowWanted = [&Asked] { return Asked; };
    size_t Waits = 0;
    Control.WaitForStop = [&](int) {
      // The user chooses the entry while the program waits; a second wait
      // ends the test's program.
      if (++Waits > 1) return SIGINT;
      EXPECT_TRUE(Tray.Handler);
      // Called from inside the wait, as when the user clicks while the program is idle. Returning
      // 0 then lets the program act on the request as after any tick.
      if (Tray.Handler) Tray.Handler(C.Request);
      return 0;
    };
    Control.Execute();
    std::vector<std::string> Ran;
    for (const auto& J : Jobs) Ran.push_back(J.TaskPath);
    EXPECT_EQ(Ran, C.Jobs);
    EXPECT_EQ(Asked, C.AsksWindow);
    // Quitting, handing over to the window and shutting down leave the loop after the first wait.
    // Starting a slot does not, so the program waits a second time.
    EXPECT_EQ(Waits, C.Waits);
    EXPECT_EQ(Tray.Calls.back(), "no menu");
    std::vector<std::string> Power;
    for (const std::string& Line : PowerDryRunLog()) Power.push_back(Line);
    ASSERT_EQ(Power.size(), C.PowerCommands.size());
    // Searches for the command within the line, so further options after it do not matter.
    for (size_t I = 0; I < Power.size(); ++I) EXPECT_NE(Power[I].find(C.PowerCommands[I]), std::string::npos) << Power[I];
  }
}

// The icon of an automatic start has its menu from its first showing, and a
// command chosen while the start's backups run is carried out even when
// nothing keeps the program waiting afterwards.
TEST_F(RunControlTest, TheIconsMenuIsThereFromTheFirstShowingOfAnAutomaticStart) {
  PutSlot(1, asLogon, Task("one"));
  ZvSettings.ViewSettings.ShowNotifications = false;
  Parse({"-auto"});
  TRunControl& Control = Make();
  TMenuTray Tray;
  Control.Tray = &Tray;
  bool Asked = false;
  Control.AskWindow = [&Asked] { Asked = true; };
  Control.WindowWanted = [&Asked] { return Asked; };
  // Copied before the hook is replaced, so that the job is still recorded.
  const auto Run = Control.RunJob;
  Control.RunJob = [&](const TBackupJob& Job) {
    EXPECT_TRUE(Tray.Handler);
    // Asks for the window in the middle of the backup. There is no "-stay" and no timed slot, so
    // no later wait could pick the request up.
    if (Tray.Handler) Tray.Handler({TTrayRequest::trShowWindow});
    return Run(Job);
  };
  Control.Execute();
  EXPECT_EQ(Jobs.size(), 1u);
  EXPECT_TRUE(Asked);
  const auto Shown = std::find_if(Tray.Calls.begin(), Tray.Calls.end(),
                                  [](const std::string& Call) { return Call.starts_with("show "); });
  // Both positions must exist before they are read: the first showing of the icon and the call
  // right after it.
  ASSERT_TRUE(Shown != Tray.Calls.end() && Shown + 1 != Tray.Calls.end());
  // The menu must follow the showing directly and carry all slots, the empty ones included.
  EXPECT_EQ(*(Shown + 1), "menu " + std::to_string(Settings.AutoTasks.size()));
  EXPECT_EQ(Tray.Calls.back(), "no menu");
}

TEST_F(RunControlTest, CommandLineRunsShowTheirTasksAtTheIconAndTurnItWhileTheyRun) {
  PutSlot(2, asByRequest, Task("two"));
  const std::string Failing = Task("failing");
  Scripts[Failing] = {brOK, kExitErrors};
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    // The calls in their order. With "-force" or an end action the icon is shown with an empty
    // text and the tasks follow in a balloon of their own, while a plain "#2" puts the text into
    // the showing itself. Every run adds one "turn" and one "rest", so two task files give two
    // pairs, and errors change the resting icon to BICA at the very end.
    std::vector<std::string> Calls;
    std::string Click;  // the start of what a click tells
  } Cases[] = {
      {"a task file", {"-force", Task("daily")},
       {"icon BIC", "show ", "balloon " + BuildRunBalloonText("Backup task", Task("daily")), "turn", "rest"},
       "Startoptions: 0001"},
      {"two task files, one failing: the error look follows", {"-force", Task("daily"), Failing},
       {"icon BIC", "show ",
        "balloon " + BuildRunBalloonText("Backup task", Task("daily") + "," + Failing), "turn",
        "rest", "turn", "rest", "icon BICA"},
       "Startoptions: 0001"},
      {"all automatic backups", {"-force"},
       {"icon BIC", "show ", "balloon " + BuildRunBalloonText("Backup task", "#"), "turn", "rest"},
       "Startoptions: 0001"},
      {"with an end action the automatic backups are told", {"-end:logoff", "-noaction", "#2"},
       {"icon BIC", "show ", "balloon " + BuildRunBalloonText("Backup task", "#2"), "turn", "rest"},
       ProgramVersionText(3) + "|2nd : Backup task: two"},
      {"a slot started without -force", {"#2"},
       {"icon BIC", "show " + BuildRunBalloonText("Backup task", "#2"), "turn", "rest"},
       ProgramVersionText(3) + "|2nd : Backup task: two"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A counter of the whole process: errors counted in one row would give the next one the error
    // icon. It is cleared again after the loop for the sake of later tests.
    ErrorCount = 0;
    Parse(C.Args);
    // Uses the flags that the program's own scan finds in the same arguments, so control and
    // command line fit together.
    TRunControl& Control = Make(ScanStartFlags(C.Args).Flags);
    Control.Auto.Now = [] { return At(2024, 3, 4, 12); };
    const auto Run = Control.RunJob;
    Control.RunJob = [&](const TBackupJob& Job) {
      // A run with errors counts them, as the task log does.
      if (Job.TaskPath == Failing) ++ErrorCount;
      return Run(Job);
    };
    TRecordingTray Tray;
    Control.Tray = &Tray;
    Control.Execute();
    EXPECT_EQ(Tray.Calls, C.Calls);
    // Compares the beginning only, as the rest of the click text is not part of what this test
    // fixes.
    EXPECT_EQ(Tray.Click.substr(0, C.Click.size()), C.Click) << Tray.Click;
  }
  ErrorCount = 0;
}

TEST_F(RunControlTest, RestoreVerifyAndCleanupRunsNameTheirKindAtTheIcon) {
  struct TCase {
    const char* Switch;
    const char* Action;
  } Cases[] = {{"-restore", "Restore task"}, {"-verify", "Verify task"}, {"-clean", "Cleanup task"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Switch);
    // The named file does not exist. The icon must still name the kind of run, and its animation
    // must be stopped again after the run has failed.
    const std::vector<std::string> Args = {C.Switch, "-force", Dir / "nowhere.xyz"};
    Parse(Args);
    TRunControl& Control = Make(ScanStartFlags(Args).Flags);
    TRecordingTray Tray;
    Control.Tray = &Tray;
    Control.Execute();
    EXPECT_EQ(Tray.Calls, (std::vector<std::string>{
                              "icon BIC", "show " + BuildRunBalloonText(C.Action, Cmd.CmdTasks),
                              "turn", "rest"}));
    EXPECT_EQ(Tray.Click, "Startoptions: 0001");
  }
}

// An automatic start says that it checks for pending backups and, a moment
// after the runs, whether it stays for timed ones or closes; the icon stays
// a while with the last balloon before the program ends. A stop signal in
// that moment is not lost: the session's end still runs the logoff slots.
TEST_F(RunControlTest, AnAutomaticStartSaysWhatItChecksAndWhetherItStays) {
  const std::string Checking = Said("is checking for pending backups!");
  const std::string Closed = Said("is closed because there are no more pending backups this day!");
  const std::string Remains = Said("will remain active to perform scheduled backups!");
  // Three endings after the first moment of waiting. With nothing timed, the closing balloon comes
  // and then a last wait, so it can be read. With a timed slot, the program stays and goes over to
  // normal ticks. With SIGTERM, the logoff slot runs and no further balloon appears.
  struct TCase {
    const char* Name;
    TAutoStart Mode;              // of slot 1
    std::vector<int> Signals;     // what the waits return, in turn
    std::vector<std::string> Calls;
    std::vector<int> Waits;
    size_t Jobs;
    bool Balloons = true;  // the setting ShowNotifications
  } Cases[] = {
      {"nothing timed: it closes", asLogon, {0, 0},
       {"icon BIC", "show " + Checking, "turn", "rest", "balloon " + Closed},
       {kLateBalloonMs, kTrayEndMs}, 1},
      {"a timed slot: it stays", asDailyAt, {0, SIGINT},
       {"icon BIC", "show " + Checking, "balloon " + Remains}, {kLateBalloonMs, kScheduleTickMs}, 0},
      {"the session ends meanwhile", asLogoff, {SIGTERM},
       {"icon BIC", "show " + Checking, "turn", "rest"}, {kLateBalloonMs}, 1},
      {"balloons off: it closes at once", asLogon, {},
       {"icon BIC", "show " + Checking, "turn", "rest"}, {}, 1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Jobs.clear();
    // The slot kinds differ from row to row, so all slots are emptied first.
    Settings.AutoTasks.assign(kAutoTaskSlots, TAutoTask(std::string()));
    PutSlot(1, C.Mode, Task("one"));
    // A timed slot later this evening; a logoff slot due since midnight.
    Settings.AutoTasks[0].NextTime = C.Mode == asDailyAt ? At(2024, 3, 4, 23) : At(2024, 3, 4);
    ZvSettings.ViewSettings.ShowNotifications = C.Balloons;
    Parse({"-auto"});
    TRunControl& Control = Make();
    EveningClock(Control);
    TRecordingTray Tray;
    Control.Tray = &Tray;
    std::vector<int> Waits;
    Control.WaitForStop = [&](int TimeoutMs) {
      Waits.push_back(TimeoutMs);
      // Returns the listed signals in turn, then SIGINT, so that an unexpected extra wait shows up
      // in the comparison below and does not hang the test.
      return Waits.size() <= C.Signals.size() ? C.Signals[Waits.size() - 1] : SIGINT;
    };
    Control.Execute();
    EXPECT_EQ(Tray.Calls, C.Calls);
    // Compares the timeouts and not just their number: which constant was waited for shows whether
    // the program was about to show a balloon, close or go on waiting for its slots.
    EXPECT_EQ(Waits, C.Waits);
    EXPECT_EQ(Jobs.size(), C.Jobs);
    EXPECT_EQ(Tray.Click.substr(0, ProgramVersionText(3).size() + 1), ProgramVersionText(3) + "|");
  }
}

}  // namespace
