// The main program as timers and scripts start it: no display, a settings
// file of the test's own, real task files and folders, and end actions that
// only report what they would have done.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/AutoTasks.h"
#include "core/IniFileUtils.h"
#include "core/TaskLock.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/backup/run/RunExtProgram.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

TEST(MainProgram, StartsHeadlessAndNamesItsVersion) {
  const auto r = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/zembra -version");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Zembra"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6.0.0"), std::string::npos) << r.out;
}

TEST(MainProgram, HelpNamesTheSwitchesAndExitCodes) {
  for (const char* Switch : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(Switch);
    const auto r = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/zembra " +
                               ShellQuote(Switch) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char* Part : {"-force", "-parallel", "-prompt:quiet", "-delay:", "@file",
                             "Exit codes:", "1 task file not found", "5 cancelled"}) {
      EXPECT_NE(r.out.find(Part), std::string::npos) << Part << "\n" << r.out;
    }
  }
}

class MainProgramRun : public ::testing::Test {
protected:
  // The program without a display, in a home of its own, with a settings
  // file of the test's own; Args are shell words, quoted by the caller.
  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(ZembraCommand() + " " + Args + " 2>&1");
  }
  // The program with its environment and settings file, for a shell line;
  // Display: env arguments for the display variables.
  std::string ZembraCommand(const std::string& Display = "-u DISPLAY -u WAYLAND_DISPLAY") {
    const std::string Home = Dir / "home";
    fs::create_directories(Home);
    return "env -u XDG_SESSION_ID " + Display + " ZEMBRA_POWER_DRY_RUN=1"
           " HOME=" + ShellQuote(Home) +
           " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
           " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
           " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") +
           " " + ShellQuote(Program) + " -ini:" + ShellQuote(Ini);
  }

  // A folder tree of a few files at the top and below.
  void MakeTree(const std::string& Root) {
    for (const auto& [Rel, Content] : std::vector<std::pair<std::string, std::string>>{
             {"a.txt", "alpha\n"},
             {"b.dat", std::string(70000, 'b')},
             {"sub/c.txt", "gamma\n"},
             {"sub/deeper/d.txt", std::string(3000, 'd')}}) {
      fs::create_directories(fs::path(Root + "/" + Rel).parent_path());
      WriteFileBytes(Root + "/" + Rel, Content);
    }
  }

  // A task that copies Source into Dest/<name of Source> with its own log;
  // PreCommand, when given, runs before the copies and is waited for.
  std::string WriteTask(const std::string& Name, const std::string& Source,
                        const std::string& PreCommand = {}) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    if (!PreCommand.empty()) {
      Task.BuPreCmd.Command = PreCommand;
      Task.BuPreCmd.Wait = kExtProgActive;
    }
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / (Name + ".log");
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / (Name + ".buj");
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  bool SameTree(const std::string& A, const std::string& B) {
    const auto Diff = zvtest::Run("diff -r " + ShellQuote(A) + " " + ShellQuote(B));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
    return Diff.exitCode == 0;
  }

  std::string Log(const std::string& Name) { return ReadFileBytes(Dir / (Name + ".log")); }

  // A task whose run waits in its pre-command until the test ends it: the
  // command writes its process id into Dir/<Name>.pid first.
  std::string WriteWaitingTask(const std::string& Name) {
    const std::string Script = Dir / "wait.sh";
    if (!fs::exists(Script)) {
      WriteFileBytes(Script, "#!/bin/sh\necho $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 60\n");
      fs::permissions(Script, fs::perms::owner_all);
    }
    MakeTree(Dir / Name);
    return WriteTask(Name, Dir / Name, Script + " " + (Dir / (Name + ".pid")));
  }

  // A shell line that waits until the files exist (the pre-commands run).
  static std::string WaitForFiles(const std::vector<std::string>& Files) {
    std::string Test;
    for (const std::string& File : Files) Test += (Test.empty() ? "" : " && ") + ("[ -e " + ShellQuote(File) + " ]");
    return "for i in $(seq 300); do " + Test + " && break; sleep 0.1; done; ";
  }

  // Ends the pre-commands' sleeps that the runs left waiting.
  void EndSleepers(const std::vector<std::string>& Names) {
    for (const std::string& Name : Names) {
      const std::string Pid = ReadFileBytes(Dir / (Name + ".pid"));
      if (!Pid.empty()) zvtest::Run("kill " + Pid + " 2>/dev/null");
    }
  }

  int BackupCount(const std::string& TaskFile) {
    return TUnicodeIniFile::CreateForRead(TaskFile)->ReadInteger("Global", "BackupCount", -1);
  }

  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  std::string Program = ZV_BIN_DIR "/zembra";
};

TEST_F(MainProgramRun, BacksUpATaskQuietlyAndWritesItsLog) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  SameTree(Dir / "docs", Dir / "dest/docs");
  EXPECT_NE(Log("docs").find("Status: OK"), std::string::npos) << Log("docs");
  // No run marker is left behind for the next start to take for a crash.
  EXPECT_FALSE(fs::exists(Dir / "home/.config/Zembra6/Zembra.lock"));
}

TEST_F(MainProgramRun, RunsABackupWithoutAUserManager) {
  // Started over ssh or from a bare console there is no user manager, so no
  // task scheduler: the backup must not depend on it.
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  for (const std::string& Runtime : {std::string("-u XDG_RUNTIME_DIR"), "XDG_RUNTIME_DIR=" + ShellQuote(Dir.path())}) {
    fs::remove_all(Dir / "dest");
    const auto R = zvtest::Run("env -u DBUS_SESSION_BUS_ADDRESS " + Runtime + " " + ZembraCommand() +
                               " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << Runtime << "\n" << R.out;
    SameTree(Dir / "docs", Dir / "dest/docs");
  }
}

// A catalog built as the build builds it, beside a copy of the program: the
// language chosen on the command line, in the language settings file or by
// the environment speaks in the help and in a run's log; a language without
// a catalog stays English.
TEST_F(MainProgramRun, SpeaksTheLanguageOfItsCatalog) {
  if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  const std::string Prog = Dir / "prog/";
  fs::create_directories(Prog);
  fs::create_directories(Dir / "po");
  WriteFileBytes(Dir / "po/de.po",
                 zvtest::PoText("Deutsch",
                                {{"Usage: zembra [switches] [task files]",
                                  "Aufruf: zembra [Schalter] [Aufgabendateien]"},
                                 {"run the task files at once, one child process each",
                                  "die Aufgabendateien gleichzeitig ausführen, je ein Prozess"},
                                 {"Status: ", "Zustand: "}}));
  const auto Built = zvtest::BuildCatalogs(Dir / "po", Prog);
  ASSERT_EQ(Built.exitCode, 0) << Built.out;
  std::error_code Ec;
  fs::create_hard_link(ZV_BIN_DIR "/zembra", Prog + "zembra", Ec);
  if (Ec) fs::copy_file(ZV_BIN_DIR "/zembra", Prog + "zembra");
  Program = Prog + "zembra";

  const std::string German = "die Aufgabendateien gleichzeitig ausführen, je ein Prozess";
  const struct {
    const char* env;
    const char* args;
    const char* settings;  // language settings file beside the settings file
    bool german;
  } cases[] = {
      {"", "-lang:de --help", nullptr, true},
      {"", "--help", "[Language]\nLangID=de\n", true},
      {"env -u LC_ALL -u LC_MESSAGES LANGUAGE=de LANG=C.UTF-8 ", "--help", nullptr, true},
      {"", "-lang:fr --help", nullptr, false},
      {"", "-lang:en --help", "[Language]\nLangID=de\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.args);
    fs::remove(Dir / "Zembra.cfg");
    if (c.settings) WriteFileBytes(Dir / "Zembra.cfg", c.settings);
    const auto R = zvtest::Run(c.env + ZembraCommand() + " " + c.args + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    const bool Translated = R.out.find("Aufruf: zembra [Schalter] [Aufgabendateien]") != std::string::npos &&
                            R.out.find(German) != std::string::npos;
    EXPECT_EQ(Translated, c.german) << R.out;
    EXPECT_EQ(R.out.find("Usage: zembra") == std::string::npos, c.german) << R.out;
  }

  fs::remove(Dir / "Zembra.cfg");
  MakeTree(Dir / "docs");
  const auto R = Zembra("-lang:de -force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(Log("docs").find("Zustand: OK"), std::string::npos) << Log("docs");
}

TEST_F(MainProgramRun, AMissingTaskFileReturnsOne) {
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Dir / "nowhere.buj"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
}

// A missing task file directly below "/" is a task file, not a switch (as
// a switch-like name it would have run every automatic slot); a mistyped
// switch is named on standard error and the run goes on without it.
TEST_F(MainProgramRun, ARootTaskFileIsNoSwitchAndUnknownSwitchesAreNamed) {
  auto R = Zembra("-force -prompt:quiet /nosuchtask-zv.buj");
  EXPECT_EQ(R.exitCode, 1) << R.out;

  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  R = Zembra("-force -prompt:quiet -frobnicate " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Unknown switch ignored: -frobnicate"), std::string::npos) << R.out;
  SameTree(Dir / "docs", Dir / "dest/docs");
}

// An option file that cannot be read must not leave "-force" without tasks:
// that would run every automatic slot instead of what the file named.
TEST_F(MainProgramRun, AMissingOptionFileRunsNothing) {
  const auto R = Zembra("-force -prompt:quiet @" + ShellQuote(Dir / "missing.opt"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
  // A bare "@" names no file at all: a failure too, also beside a task.
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  for (const std::string& Args : {"-force -prompt:quiet @ " + ShellQuote(Task), std::string("@")}) {
    SCOPED_TRACE(Args);
    EXPECT_EQ(Zembra(Args).exitCode, 1);
  }
  EXPECT_FALSE(fs::exists(Dir / "dest"));
}

TEST_F(MainProgramRun, ParallelTasksRunAsChildrenAndTheFirstFailureIsTheExitCode) {
  struct TCase {
    const char* Name;
    bool SecondSourceMissing;
    int ExitCode;
  } Cases[] = {{"all three back up", false, 0}, {"the second source is missing", true, 3}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "dest");
    std::string Args = "-force -parallel -prompt:quiet";
    for (const char* Name : {"one", "two", "three"}) {
      fs::remove(Dir / (std::string(Name) + ".log"));
      fs::remove_all(Dir / Name);
      if (!(C.SecondSourceMissing && std::string(Name) == "two")) MakeTree(Dir / Name);
      Args += " " + ShellQuote(WriteTask(Name, Dir / Name));
    }
    const auto R = Zembra(Args);
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    // Each child ran its own task and wrote its own log.
    for (const char* Name : {"one", "two", "three"}) {
      EXPECT_NE(Log(Name).find("==> End: "), std::string::npos) << Name << "\n" << Log(Name);
      if (C.SecondSourceMissing && std::string(Name) == "two") continue;
      SameTree(Dir / Name, Dir / ("dest/" + std::string(Name)));
    }
  }
}

TEST_F(MainProgramRun, ASlotRunsByItsNumberAndKeepsItsLastRun) {
  MakeTree(Dir / "slot");
  TAutoTask Slot(WriteTask("slot", Dir / "slot"));
  Slot.BuProcess = asLogon;
  Slot.ErrStatus = 4;
  {
    auto File = TUnicodeIniFile::CreateForWrite(Ini, false);
    File->WriteInteger("Config", "TaskCount", 1);
    Slot.SaveToIni(*File, "AutoTask0");
  }
  auto Stored = [this] {
    TAutoTask Read(std::string{});
    auto File = TUnicodeIniFile::CreateForRead(Ini);
    Read.LoadFromIni(*File, "AutoTask0");
    return Read;
  };

  // "#17" names no slot: nothing runs, and that is said and no success.
  auto R = Zembra("-force -prompt:quiet " + ShellQuote("#17"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
  EXPECT_NE(R.out.find("not in use"), std::string::npos) << R.out;
  EXPECT_FALSE(fs::exists(Dir / "dest"));
  EXPECT_EQ(Stored().ErrStatus, 4);
  EXPECT_EQ(Stored().LastTime, 0);

  R = Zembra("-force -prompt:quiet " + ShellQuote("#1"));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  SameTree(Dir / "slot", Dir / "dest/slot");
  const TAutoTask After = Stored();
  EXPECT_EQ(After.ErrStatus, 0);
  EXPECT_GT(After.LastTime, 0);
  EXPECT_NE(Log("slot").find("Automatic backup 1: "), std::string::npos) << Log("slot");
}

TEST_F(MainProgramRun, ShutdownAfterAFailedRunFollowsTheErrorMask) {
  // One source is there, the other is not: the run ends with code 3.
  MakeTree(Dir / "here");
  TBackupTaskData Task;
  ResetTaskSettings(Task);
  Task.Destination = Dir / "dest";
  Task.DestMode = 3;
  for (const std::string& Source : {Dir / "here", Dir / "gone"}) {
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
  }
  TTaskFileResult Written;
  ASSERT_TRUE(WriteTaskFile(Dir / "two.buj", Task, TTaskWriteOptions(), Written));
  const std::string Report = "Dry run, not carried out: systemctl poweroff";

  auto R = Zembra("-force -prompt:quiet -end:shutdown " + ShellQuote(Dir / "two.buj"));
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_NE(R.out.find(Report), std::string::npos) << R.out;

  R = Zembra("-force -prompt:quiet -end:shutdown -erractions:4 " + ShellQuote(Dir / "two.buj"));
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_EQ(R.out.find("Dry run"), std::string::npos) << R.out;
}

TEST_F(MainProgramRun, APasswordOnTheCommandLineLeavesNoTrace) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  // The start delay keeps the process alive long enough to be looked at.
  const auto R = Zembra("-force -prompt:quiet -delay:2 -user:bob:s3cret " + ShellQuote(Task) +
                        " & pid=$!; sleep 1; tr '\\0' ' ' < /proc/$pid/cmdline; echo;"
                        " wait $pid; echo rc=$?");
  EXPECT_NE(R.out.find("-user:bob:"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("rc=0"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("s3cret"), std::string::npos) << R.out;
  EXPECT_EQ(Log("docs").find("s3cret"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Ini).find("s3cret"), std::string::npos);
}

// Two runs of one task at once: an unattended one (timer) waits for the
// other, so every run counts; a run started by hand ends at once with 4. The
// task is named in different spellings, which still mean one task.
TEST_F(MainProgramRun, ASecondRunOfATaskWaitsOrEndsWithFour) {
  MakeTree(Dir / "docs");
  for (int I = 0; I < 40; ++I) {
    WriteFileBytes(Dir / ("docs/f" + std::to_string(I)), std::string(20000, 'x'));
  }
  const std::string Task = WriteTask("docs", Dir / "docs");
  const int Before = BackupCount(Task);
  const std::string Same = Dir.path() + "/./docs";  // without ".buj", through "."
  std::string Pairs;
  for (int I = 0; I < 10; ++I) {
    Pairs += ZembraCommand() + " -force -sched -prompt:quiet " + ShellQuote(Task) + " & " +
             ZembraCommand() + " -force -sched -prompt:quiet " + ShellQuote(Same) + "; wait; ";
  }
  auto R = zvtest::Run(Pairs + " 2>&1");
  EXPECT_EQ(BackupCount(Task), Before + 20) << R.out;
  EXPECT_EQ(Log("docs").find("Could not"), std::string::npos) << Log("docs");

  // The lock as a run holds it, taken under the home the program uses.
  TTaskLock Held;
  {
    zvtest::ScopedEnv State("XDG_STATE_HOME", Dir / "home/.state");
    ASSERT_EQ(Held.TryAcquire(Dir.path() + "//docs.buj"), 0u);
  }
  R = Zembra("-force " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 4) << R.out;
  EXPECT_NE(R.out.find("being backed up by another run"), std::string::npos) << R.out;
  EXPECT_EQ(BackupCount(Task), Before + 20);
}

// Starts that do nothing without a display are errors, never successes: a
// start that needs the window, a slot that is not in use, a settings file
// that cannot be used.
TEST_F(MainProgramRun, StartsThatRunNothingSaySoAndFail) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  struct TCase {
    const char* Name;
    std::string Args;
    std::string IniContent;  // "dir": a folder in the settings file's place
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"a task file without -force", ShellQuote(Task), "", 6, "-force"},
      {"standby after a task file", "-end:standby " + ShellQuote(Task), "", 6, "-force"},
      {"a slot that is not in use", ShellQuote("#2"), "[Config]\r\nTaskCount=0\r\n", 1,
       "not in use"},
      {"a slot of an empty settings file", "-force " + ShellQuote("#1"), "", 1, "not in use"},
      {"a damaged settings file", "-force " + ShellQuote("#1"), std::string("\x01\x02zz\0\xff", 7),
       6, "damaged"},
      {"an unreadable settings file", "-force " + ShellQuote("#1"), "dir", 6, "Zembra.ini"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Ini);
    if (C.IniContent == "dir") {
      fs::create_directories(Ini);
    } else {
      WriteFileBytes(Ini, C.IniContent);
    }
    const auto R = Zembra(C.Args);
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
    EXPECT_FALSE(fs::exists(Dir / "dest"));
  }
  fs::remove_all(Ini);
}

// A run that nobody could see never starts Qt's display side: the platform
// plugins are made unloadable (a try would end the program with Qt's
// message) and Qt's plugin search would print. Without a display, and with
// a display name that nothing answers (a stale DISPLAY of an ended
// session), runs back up quietly, and a run that asks gets the answer of a
// run without a display instead of a window.
TEST_F(MainProgramRun, RunsWithoutTryingADisplay) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const std::string Missing = WriteTask("missing", Dir / "nothing-here");
  const std::string NoPlugins = "-u QT_QPA_PLATFORM QT_DEBUG_PLUGINS=1 QT_QPA_PLATFORM_PLUGIN_PATH=" +
                                ShellQuote(Dir / "no-plugins") + " QT_PLUGIN_PATH=" + ShellQuote(Dir / "no-plugins");
  const std::string Unset = "-u DISPLAY -u WAYLAND_DISPLAY";
  // Display :87 and a Wayland socket name with nothing behind them.
  const std::string Stale = "DISPLAY=:87 WAYLAND_DISPLAY=zv-none-0 XDG_RUNTIME_DIR=" + ShellQuote(Dir.path());
  struct TCase {
    const char* Name;
    std::string Display;
    std::string Args;
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"no display", Unset, "-force " + ShellQuote(Task), 0, ""},
      {"no display, quiet", Unset, "-force -prompt:quiet " + ShellQuote(Task), 0, ""},
      {"stale display, quiet", Stale, "-force -prompt:quiet " + ShellQuote(Task), 0, ""},
      {"stale display", Stale, "-force " + ShellQuote(Task), 0, ""},
      {"no display, a question", Unset, "-force -prompt:wait " + ShellQuote(Missing), 3, "nothing-here"},
      {"stale display, a question", Stale, "-force -prompt:wait " + ShellQuote(Missing), 3, "nothing-here"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto R = zvtest::Run("env " + NoPlugins + " " + ZembraCommand(C.Display) + " " + C.Args + " 2>&1");
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("QFactoryLoader"), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("platform plugin"), std::string::npos) << R.out;
  }
  EXPECT_TRUE(SameTree(Dir / "docs", Dir / "dest/docs"));
}

// The user interface's libraries are the dialog module's alone, and
// OpenSSL is loaded by its first user: a plain copy that shows nothing
// loads neither. A program whose module is missing still runs; what it
// would have asked gets the answer of a run without a display, and the
// terminal says so.
TEST_F(MainProgramRun, DialogsComeFromAModuleOnlyARunThatMayShowThemLoads) {
  const auto Needed = zvtest::Run("readelf -d " + ShellQuote(Program) + " 2>&1");
  ASSERT_EQ(Needed.exitCode, 0) << Needed.out;
  EXPECT_NE(Needed.out.find("libc.so"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libQt"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libssl"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libcrypto"), std::string::npos) << Needed.out;

  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const std::string Alone = Dir / "alone/";
  fs::create_directories(Alone);
  std::error_code Ec;
  fs::create_hard_link(Program, Alone + "zembra", Ec);
  if (Ec) fs::copy_file(Program, Alone + "zembra");
  Program = Alone + "zembra";
  const auto R = zvtest::Run(ZembraCommand("QT_QPA_PLATFORM=offscreen LD_DEBUG=files") + " -force " +
                             ShellQuote(Task) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  // The loader's own account of every library it maps (LD_DEBUG=files).
  EXPECT_NE(R.out.find("file=libc.so"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("file=libssl"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("file=libcrypto"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("The dialogs cannot be shown"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("zembra-dialogs.so"), std::string::npos) << R.out;
  EXPECT_TRUE(SameTree(Dir / "docs", Dir / "dest/docs"));
}

// SIGTERM to the parent of parallel runs reaches its children; it waits for
// them and ends with 5. A task named twice in other spellings runs once.
TEST_F(MainProgramRun, ParallelRunsPassAStopSignalOnAndStartATaskOnce) {
  const std::string A = WriteWaitingTask("a");
  const std::string B = WriteWaitingTask("b");
  const std::string Twice = Dir.path() + "//./b";
  auto R = zvtest::Run(ZembraCommand() + " -force -parallel -prompt:quiet " + ShellQuote(A) + " " +
                       ShellQuote(B) + " " + ShellQuote(Twice) + " > /dev/null 2>&1 & P=$!; " +
                       WaitForFiles({Dir / "a.pid", Dir / "b.pid"}) +
                       "ps -o args= --ppid $P; kill -TERM $P; wait $P; echo rc=$?");
  EndSleepers({"a", "b"});
  EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
  // One child per task, and each ended its run (with its end line) before
  // the parent ended.
  EXPECT_EQ(R.out.find("b.buj", R.out.find("b.buj") + 1), std::string::npos) << R.out;
  for (const char* Name : {"a", "b"}) {
    EXPECT_NE(Log(Name).find("==> End: "), std::string::npos) << Name << "\n" << Log(Name);
  }
}

// A closed terminal (SIGHUP) cancels a run as SIGTERM does: exit code 5 and
// the log's end line. A stop signal during the start delay ends the program
// with 5 before anything runs.
TEST_F(MainProgramRun, HangUpAndStopsDuringTheDelayEndTheProgramInOrder) {
  const std::string Task = WriteWaitingTask("hup");
  auto R = zvtest::Run(ZembraCommand() + " -force -prompt:quiet " + ShellQuote(Task) +
                       " > /dev/null 2>&1 & P=$!; " + WaitForFiles({Dir / "hup.pid"}) +
                       "kill -HUP $P; wait $P; echo rc=$?");
  EndSleepers({"hup"});
  EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
  EXPECT_NE(Log("hup").find("==> End: "), std::string::npos) << Log("hup");

  MakeTree(Dir / "later");
  const std::string Later = WriteTask("later", Dir / "later");
  for (const char* Signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(Signal);
    // Sent once the program catches SIGTERM (bit 15 of SigCgt), i.e. has
    // set up its handling.
    R = zvtest::Run(ZembraCommand() + " -force -prompt:quiet -delay:60 " + ShellQuote(Later) +
                    " 2>&1 & P=$!; for i in $(seq 300); do"
                    " [ $(( 0x$(awk '/^SigCgt/ {print $2}' /proc/$P/status) & 0x4000 )) -ne 0 ] && break;"
                    " sleep 0.05; done; kill -" + std::string(Signal) + " $P; wait $P; echo rc=$?");
    EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
    EXPECT_FALSE(fs::exists(Dir / "dest/later"));
  }
}

}  // namespace

// A restore task file run from the command line brings a backup back, and
// the exit codes are those of the backup run.
TEST_F(MainProgramRun, RestoresATaskFileHeadless) {
  MakeTree(Dir / "docs");
  const auto Backup = Zembra("-force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  ASSERT_EQ(Backup.exitCode, 0) << Backup.out;

  auto RestoreTask = [&](const std::string& Source) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Source;
    Task.DestDir = Dir / "back";
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "restore.log";
    const std::string File = Dir / "back.rsj";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    return File;
  };
  const auto R = Zembra("-restore -force -prompt:quiet " + ShellQuote(RestoreTask(Dir / "dest/docs")));
  EXPECT_EQ(R.exitCode, 0) << R.out << Log("restore");
  SameTree(Dir / "docs", Dir / "back");
  EXPECT_NE(Log("restore").find("Status: OK"), std::string::npos) << Log("restore");

  const auto Missing = Zembra("-restore -prompt:quiet " + ShellQuote(RestoreTask(Dir / "gone")));
  EXPECT_EQ(Missing.exitCode, 3) << Missing.out;
  EXPECT_NE(Log("restore").find("Could not find directory"), std::string::npos) << Log("restore");

  const auto NoTask = Zembra("-restore -prompt:quiet " + ShellQuote(Dir / "nowhere.rsj"));
  EXPECT_EQ(NoTask.exitCode, 1) << NoTask.out;

  // A file that is no restore task says so where a script sees it.
  for (const std::string& Bytes : {std::string(), std::string("\x7f" "ELF\x02\x01", 6)}) {
    WriteFileBytes(Dir / "broken.rsj", Bytes);
    const auto Broken = Zembra("-restore -prompt:quiet " + ShellQuote(Dir / "broken.rsj"));
    EXPECT_EQ(Broken.exitCode, 6) << Broken.out;
    EXPECT_NE(Broken.out.find("no section [Restore]"), std::string::npos) << Broken.out;
    EXPECT_NE(Broken.out.find("Invalid task configuration"), std::string::npos) << Broken.out;
  }

  // A name alone is taken from the task folder, with ".rsj" added.
  fs::remove_all(Dir / "back");
  RestoreTask(Dir / "dest/docs");
  fs::create_directories(Dir / "tasks");
  fs::rename(Dir / "back.rsj", Dir / "tasks/back.rsj");
  const auto ByName =
      Zembra("-restore -prompt:quiet -taskdir:" + ShellQuote(Dir / "tasks") + " back");
  EXPECT_EQ(ByName.exitCode, 0) << ByName.out;
  SameTree(Dir / "docs", Dir / "back");
}

// A verify task file run from the command line compares a backup with its
// source; a changed copy or a missing location shows in the exit code.
TEST_F(MainProgramRun, VerifiesATaskFileHeadless) {
  MakeTree(Dir / "docs");
  const auto Backup = Zembra("-force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  ASSERT_EQ(Backup.exitCode, 0) << Backup.out;

  auto VerifyTask = [&](const std::string& Source) {
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Source;
    Task.DestDir = Dir / "docs";
    Task.Origin = false;
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "verify.log";
    const std::string File = Dir / "check.vfj";
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    return File;
  };
  const auto Clean = Zembra("-verify -force -prompt:quiet " + ShellQuote(VerifyTask(Dir / "dest/docs")));
  EXPECT_EQ(Clean.exitCode, 0) << Clean.out << Log("verify");
  EXPECT_NE(Log("verify").find("Status: OK (4 files verified)"), std::string::npos) << Log("verify");

  WriteFileBytes(Dir / "dest/docs/sub/c.txt", "gammA\n");
  const auto Changed = Zembra("-verify -prompt:quiet " + ShellQuote(VerifyTask(Dir / "dest/docs")));
  EXPECT_EQ(Changed.exitCode, 4) << Changed.out;
  EXPECT_NE(Log("verify").find("offset 4"), std::string::npos) << Log("verify");

  const auto Missing = Zembra("-verify -prompt:quiet " + ShellQuote(VerifyTask(Dir / "gone")));
  EXPECT_EQ(Missing.exitCode, 3) << Missing.out;

  const auto NoTask = Zembra("-verify -prompt:quiet " + ShellQuote(Dir / "nowhere.vfj"));
  EXPECT_EQ(NoTask.exitCode, 1) << NoTask.out;
}
