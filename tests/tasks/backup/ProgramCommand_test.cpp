// Programs before and after a backup, run through whole task runs: the
// scripts are small files written by each test and started directly.
#include "tasks/backup/run/external/ProgramCommand.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RunFixture.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

using namespace zvrun;

// Switches a command on. The time-out in seconds and other flags are ORed into the same number, as
// in kActive | 20.
constexpr int kActive = kExtProgActive;

// Answers the password prompt with Given (or Cancel) and keeps what it was
// asked; message boxes answer from a list, then Cancel.
class TExtProgHost : public TTestHost {
public:
  class TPrompter : public THeadlessPrompter {
  public:
    // The base class wants a callback for its texts; this one drops them, as the tests look only
    // at Asked.
    TPrompter() : THeadlessPrompter([](const std::string&) {}) {}
    TModalResult InputPassword(TPoint, const std::string& Title, const std::string& Prompt, bool,
                               std::string& Password) override {
      Asked.push_back(Title + "|" + Prompt);
      if (!Given) return mrCancel;
      // Password is written only when there is an answer, so a cancelled prompt leaves the
      // caller's string as it was.
      Password = *Given;
      return mrOk;
    }
    std::vector<std::string> Asked;
    std::optional<std::string> Given;
  };
  class TBoxes : public IMessageBoxHandler {
  public:
    TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType DlgType, TMsgDlgBtn,
                         TDefaultMonitor) override {
      Shown.push_back(AHint);
      // The text is recorded before this point, so a box that nobody answers still shows up in
      // Shown. Which result means cancel depends on the dialog type.
      if (Answers.empty()) return MsgDialogCancelResult(DlgType);
      TModalResult Answer = Answers.front();
      Answers.pop_front();
      return Answer;
    }
    std::vector<std::string> Shown;
    std::deque<TModalResult> Answers;
  };

  // Both handlers are members of the host, so a test can set the answers before the run and read
  // the questions after it.
  IPromptHandler& Prompter() override { return Prompts; }
  IMessageBoxHandler& MessageBox() override { return Boxes; }

  TPrompter Prompts;
  TBoxes Boxes;
};

// Runs whole tasks with ExtHost as the host and the test's temporary folder as the task folder, so
// that a command such as "args.sh" is found there by its bare name.
class RunExtProgramTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    // CurTaskDir is shared by the whole process, so the old value is kept for TearDown; otherwise
    // later tests would look for programs in a folder that no longer exists.
    SavedTaskDir = CurTaskDir;
    CurTaskDir = Dir.path() + "/";
    MakeTree();
  }
  void TearDown() override {
    CurTaskDir = SavedTaskDir;
    TRunFixture::TearDown();
  }

  // An executable script in the task folder.
  std::string Script(const std::string& Name, const std::string& Body) {
    const std::string Path = Dir / Name;
    // Name may contain a folder, as in "my scripts/args.sh".
    fs::create_directories(fs::path(Path).parent_path());
    WriteFileBytes(Path, "#!/bin/sh\n" + Body + "\n");
    // The scripts are started directly, which takes the executable bit as well as the "#!" line.
    chmod(Path.c_str(), 0755);
    return Path;
  }

  // A script that stores its arguments, each ended by a NUL, in ArgsFile.
  std::string ArgsScript(const std::string& Name = "args.sh") {
    // The shell's printf repeats its format for each argument, so blanks and line breaks inside
    // one survive. Called with no arguments it still writes a single NUL, which reads back as one
    // empty argument.
    return Script(Name, "printf '%s\\0' \"$@\" > '" + ArgsFile + "'");
  }

  // Splits the stored bytes at each NUL: "a", NUL, NUL gives "a" and an empty argument. An empty
  // result means the script never wrote its file, which the tests take as "not started".
  std::vector<std::string> ArgsSeen() {
    std::vector<std::string> Args;
    if (!fs::exists(ArgsFile)) return Args;
    const std::string Bytes = ReadFileBytes(ArgsFile);
    size_t Start = 0;
    for (size_t End; (End = Bytes.find('\0', Start)) != std::string::npos; Start = End + 1)
      Args.push_back(Bytes.substr(Start, End - Start));
    return Args;
  }

  // Writes a task whose program before the backup is Pre and returns the task file's path. An
  // empty ADest stands for the fixture's Dest; More runs last and can change what was set here.
  std::string WithPre(const TExternalProg& Pre, const std::string& ADest = "",
                      const std::function<void(TBackupTaskData&)>& More = {}) {
    return WriteTask(
        {Src}, ADest.empty() ? Dest : ADest,
        [&](TBackupTaskData& Task) {
          Task.BuPreCmd = Pre;
          if (More) More(Task);
        },
        3);
  }

  // The counterpart of WithPre for the program after the backup. The third field of its command
  // holds conditions instead of an error level.
  std::string WithPost(const TExternalProg& Post, const std::string& ADest = "",
                       const std::function<void(TBackupTaskData&)>& More = {}) {
    return WriteTask(
        {Src}, ADest.empty() ? Dest : ADest,
        [&](TBackupTaskData& Task) {
          Task.BuPostCmd = Post;
          if (More) More(Task);
        },
        3);
  }

  int Run(const std::string& TaskFile, TInteraction Ia = iaQuiet) {
    TRunOptions Options;
    Options.Interaction = Ia;
    // Result is cleared first, so a failure flag from an earlier run in the same test cannot be
    // mistaken for this one's. The default mode, iaQuiet, does not let the run ask anything.
    Result = TRunResult();
    return RunBackupTaskFile(TaskFile, Options, ExtHost, Result);
  }

  bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
  }

  TExtProgHost ExtHost;
  std::string SavedTaskDir;
  // Built from Dir, which belongs to the base class and so exists before this member is
  // initialised.
  const std::string ArgsFile = Dir / "args.out";
};

// The program before decides whether the backup happens at all: an exit
// code at or above the task's error level cancels it, one below is
// accepted, a program that cannot be judged (killed, missing) never counts
// as success.
TEST_F(RunExtProgramTest, ProgramBeforeDecidesWhetherTheBackupRuns) {
  struct TCase {
    const char* Name;
    std::string Body;  // empty: no such script
    // The lowest exit code that cancels: with level 4, a 3 is accepted and a 4 is not. A signal
    // shows as 128 plus its number, so SIGKILL gives 137, which cancels although it is below that
    // case's level of 255.
    int ErrorLevel;
    int Exit;
    bool Copies;
    const char* LogLine;
  };
  const TCase Cases[] = {
      {"ok", "exit 0", 1, kExitOK, true, "  ### External program was successful: "},
      {"below", "exit 3", 4, kExitOK, true, "returned accepted errorlevel: 3"},
      {"reached", "exit 4", 4, kExitErrors, false, " -> Returned errorlevel = 4"},
      {"killed", "kill -9 $$", 255, kExitErrors, false, " -> Returned errorlevel = 137 (SIGKILL)"},
      {"missing", "", 1, kExitOK, true, "  ### External program not found: "},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Files in the destination are the proof that the backup ran, so those of the case before have
    // to go.
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    const std::string Name = std::string(C.Name) + ".sh";
    if (!C.Body.empty()) Script(Name, C.Body);
    const std::string Task = WithPre({Name + " %taskname%", kActive, C.ErrorLevel});
    EXPECT_EQ(Run(Task), C.Exit);
    EXPECT_EQ(!FilesBelow(Dest).empty(), C.Copies);
    const std::string Log = LogText();
    EXPECT_TRUE(Contains(Log, C.LogLine)) << Log;
    if (!C.Copies) {
      EXPECT_TRUE(Contains(Log, "  ==> End: ")) << Log;
    }
    // A missing program lets the backup run with a good exit code, yet it is still marked as
    // failed; only "ok" and "below" leave the flag unset.
    EXPECT_EQ(Result.ExternalProgramFailed,
              std::string(C.Name) != "ok" && std::string(C.Name) != "below");
  }
}

TEST_F(RunExtProgramTest, ProgramBeforeThatPrintsMegabytesDoesNotHang) {
  // Both channels, more than any pipe holds; the time-out only keeps a
  // regression from hanging the test.
  Script("talk.sh",
         "head -c 6000000 /dev/zero | tr '\\0' x\n"
         "head -c 3000000 /dev/zero | tr '\\0' y >&2\n"
         "exit 0");
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(WithPre({"talk.sh", kActive | 20, 1})), kExitOK);
  // The limit is shorter than the 20 seconds of the time-out, so a run that hangs until the
  // time-out ends it fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
  EXPECT_TRUE(Contains(LogText(), "External program was successful: talk.sh")) << LogText();
  EXPECT_FALSE(FilesBelow(Dest).empty());
}

TEST_F(RunExtProgramTest, TimeOutCancelsUnlessIgnored) {
  // With exec the sleep takes the place of the shell, so the process the run started is the one
  // that waits, and no child is left behind when it is ended.
  Script("slow.sh", "exec sleep 4");
  struct TCase {
    int Wait;
    int Exit;
  };
  for (const TCase& C :
       {TCase{kActive | 1, kExitErrors}, TCase{kActive | kExtProgIgnoreTimeout | 1, kExitOK}}) {
    SCOPED_TRACE(C.Wait);
    fs::remove_all(Dest);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(WithPre({"slow.sh", C.Wait, 1})), C.Exit);
    // The program would sleep for 4 seconds and the time-out is 1, so less than 3 shows that the
    // run stopped waiting, also where the time-out is ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
    EXPECT_TRUE(Contains(LogText(), "  ### Time out executing external program: slow.sh"));
    EXPECT_EQ(FilesBelow(Dest).empty(), C.Exit != kExitOK);
  }
}

TEST_F(RunExtProgramTest, CancelEndsTheWaitForTheProgramBefore) {
  Script("forever.sh", "exec sleep 30");
  // Run blocks this thread until the task is over, so the cancel has to come from another one. The
  // short pause gives the program time to start.
  std::thread Canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ExtHost.Requests().RequestCancel(true);
  });
  const auto Start = std::chrono::steady_clock::now();
  const int Exit = Run(WithPre({"forever.sh", kActive, 1}));
  // Joined before any check, because destroying a thread that is still joinable would end the
  // whole test program.
  Canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
  // A cancel is a cancel, whatever the run was doing.
  EXPECT_EQ(Exit, kExitCancelled);
  EXPECT_TRUE(FilesBelow(Dest).empty());
}

// The program after runs or is skipped by the run state and its
// conditions, and learns the state through "%status%".
TEST_F(RunExtProgramTest, ProgramAfterGetsTheRunState) {
  ArgsScript();
  // A regular file where the path needs a folder: nothing can be created below it, not even by
  // root.
  WriteFileBytes(Dir / "not-a-folder", "x");
  const std::string Unavailable = Dir / "not-a-folder/dest";
  struct TCase {
    const char* Name;
    std::string Dest;
    bool EmptySource;
    int Conditions;
    // What the script must receive for "%status%": "0" after a completed run, also when there was
    // nothing to copy, and "2" when the destination was unavailable.
    const char* State;  // nullptr: skipped
  };
  const TCase Cases[] = {
      {"completed", Dest, false, 0, "0"},
      {"nothing copied", Dest, true, 0, "0"},
      {"nothing copied, skip", Dest, true, kPostSkipNoCopies, nullptr},
      {"destination unavailable", Unavailable, false, kPostSkipErrors, "2"},
      {"destination unavailable, skip", Unavailable, false, kPostSkipFailed, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dest);
    // A file left by the case before would look as if the program had been started in a case that
    // must skip it.
    fs::remove(ArgsFile);
    fs::remove(TaskLog);
    const std::string Source = C.EmptySource ? Dir / "empty" : Src;
    fs::create_directories(Source);
    const std::string Task = WriteTask(
        {Source}, C.Dest,
        [&](TBackupTaskData& T) {
          T.BuPostCmd = {"args.sh %status% %taskname%", kActive, C.Conditions};
        },
        3);
    Run(Task);
    const std::string Log = LogText();
    if (C.State == nullptr) {
      EXPECT_TRUE(ArgsSeen().empty());
      EXPECT_TRUE(Contains(Log, "  ### External program after backup was skipped [")) << Log;
      continue;
    }
    // The unavailable destination with kPostSkipErrors gets here too: that condition does not hold
    // the program back in this state, while kPostSkipFailed does.
    EXPECT_EQ(ArgsSeen(), (std::vector<std::string>{C.State, Task}));
    EXPECT_TRUE(Contains(
        Log, "External program was successful: args.sh " + std::string(C.State) + " " + Task))
        << Log;
  }
}

TEST_F(RunExtProgramTest, FailedProgramAfterMarksTheRunButCancelsNothing) {
  Script("fail.sh", "exit 2");
  struct TCase {
    int Conditions;
    bool Failed;
  };
  for (const TCase& C : {TCase{0, true}, TCase{kPostIgnoreErrorLevel, false}}) {
    SCOPED_TRACE(C.Conditions);
    fs::remove_all(Dest);
    // The copy is already done when this program fails, so the exit code stays good; the failure
    // shows only in the result's flag and text.
    EXPECT_EQ(Run(WithPost({"fail.sh", kActive, C.Conditions})), kExitOK);
    EXPECT_FALSE(FilesBelow(Dest).empty());
    EXPECT_EQ(Result.ExternalProgramFailed, C.Failed);
    EXPECT_EQ(Contains(Result.ResultText, "(External program failed)"), C.Failed)
        << Result.ResultText;
  }
  EXPECT_TRUE(Contains(LogText(), "External program (fail.sh) returned accepted errorlevel: 2"));
}

// Values go into their argument as they stand: blanks and quotes split
// nothing, and a "%" inside a value is not a placeholder.
TEST_F(RunExtProgramTest, PlaceholderValuesStayOneArgument) {
  ArgsScript("my scripts/args.sh");
  const std::string OddDest = Dir / "dest with 'quotes' and blanks";
  // The variable really exists, so if the "%ZV_EXT_VALUE%" in the folder name below were expanded
  // a second time, "v a l" would appear in the argument.
  zvtest::ScopedEnv Var{"ZV_EXT_VALUE", "v a l"};
  const std::string TaskDir = Dir / "a \"q\" %ZV_EXT_VALUE% folder";
  fs::create_directories(TaskDir);
  const std::string Task = TaskDir + "/week %date% end.buj";
  // Method 0 has no zip name: unquoted it vanishes, quoted it stays empty.
  fs::rename(WithPre({"\"my scripts/args.sh\" %dest% x%taskname%y \"two words\" "
                      "%ZV_EXT_VALUE% %zipname% \"%zipname%\"",
                      kActive, 1},
                     OddDest),
             Task);
  ASSERT_EQ(Run(Task), kExitOK) << LogText();
  // The blanks in the variable's value do not split it. The unquoted "%zipname%" adds no argument
  // and the quoted one adds the empty string at the end, so there are five.
  EXPECT_EQ(ArgsSeen(),
            (std::vector<std::string>{OddDest, "x" + Task + "y", "two words", "v a l", ""}));
  EXPECT_FALSE(FilesBelow(OddDest).empty());
}

// The log is let go while a program that names it runs, and the run goes on
// writing to it afterwards.
TEST_F(RunExtProgramTest, ProgramMayWriteToTheTaskLog) {
  Script("note.sh", "echo 'note from the program' >> \"$1\"");
  ASSERT_EQ(Run(WithPre({"note.sh %LogFile%", kActive, 1})), kExitOK);
  const std::string Log = LogText();
  const size_t Note = Log.find("note from the program");
  ASSERT_NE(Note, std::string::npos) << Log;
  // The search starts at the note, so this checks the order as well: the run's own lines must
  // follow what the program wrote, not overwrite it.
  EXPECT_NE(Log.find("External program was successful: note.sh " + TaskLog, Note),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("  ==> End: ", Note), std::string::npos) << Log;
}

TEST_F(RunExtProgramTest, PasswordReachesTheProgramButNeverTheLog) {
  ArgsScript();
  // Contains a placeholder, a blank and a quote, each of which would damage the password if it
  // were expanded or split after being put in.
  const std::string Secret = "s3cr%date% pw\"";
  ExtHost.Prompts.Given = Secret;
  ASSERT_EQ(Run(WithPre({"args.sh --pw=%password% %PassWord%", kActive, 1})), kExitOK);
  // The placeholder is recognised in other letter cases too, and the value stays whole inside
  // "--pw=" as well as on its own.
  EXPECT_EQ(ArgsSeen(), (std::vector<std::string>{"--pw=" + Secret, Secret}));
  // Two placeholders, but the user is asked once and the answer serves both.
  ASSERT_EQ(ExtHost.Prompts.Asked.size(), 1u);
  EXPECT_EQ(ExtHost.Prompts.Asked[0],
            "External program before backup|Executing the external program:\r\n"
            "args.sh --pw=<password prompt> <password prompt>\r\nrequires a password!");
  const std::string Log = LogText();
  EXPECT_FALSE(Contains(Log, "s3cr")) << Log;
  EXPECT_TRUE(Contains(Log,
                       "External program was successful: args.sh --pw=<password prompt> "
                       "<password prompt>"))
      << Log;
}

TEST_F(RunExtProgramTest, UnansweredPasswordCancelsTheStart) {
  ArgsScript();
  // Given was never set, so the prompter answers with a cancel. The program is not started, and
  // the backup is cancelled with it.
  EXPECT_EQ(Run(WithPre({"args.sh %password%", kActive, 1})), kExitErrors);
  EXPECT_TRUE(ArgsSeen().empty());
  EXPECT_TRUE(FilesBelow(Dest).empty());
  EXPECT_TRUE(Contains(LogText(),
                       "  ### Error executing: args.sh <password prompt> -> "
                       "Canceled by user"))
      << LogText();
}

TEST_F(RunExtProgramTest, HiddenCommandNeverShows) {
  ArgsScript();
  ASSERT_EQ(Run(WithPre({"args.sh %status% secret-arg", kActive, 1}, "",
                        [](TBackupTaskData& T) { T.CmdEnc = true; })),
            kExitOK);
  // Before the backup "%status%" yields no argument at all, so the script sees just the one that
  // follows it.
  EXPECT_EQ(ArgsSeen(), (std::vector<std::string>{"secret-arg"}));
  const std::string Log = LogText();
  // The argument reaches the program, but with CmdEnc set the log carries a fixed text in place of
  // the command line.
  EXPECT_FALSE(Contains(Log, "secret-arg")) << Log;
  EXPECT_TRUE(Contains(Log, "External program was successful: Hidden command line")) << Log;
}

TEST_F(RunExtProgramTest, MessageBoxesOnlyWhenTheRunMayAsk) {
  Script("bad.sh", "exit 7");
  fs::remove_all(Dest);
  // iaErrorPrompt lets the run ask. No answer is queued, so the box is cancelled and the backup
  // with it.
  EXPECT_EQ(Run(WithPre({"bad.sh", kActive, 1}), iaErrorPrompt), kExitErrors);
  ASSERT_FALSE(ExtHost.Boxes.Shown.empty());
  EXPECT_EQ(ExtHost.Boxes.Shown[0], "Error executing:\r\nbad.sh\r\nReturned errorlevel = 7");

  // A time-out the user chooses to live with lets the backup go on.
  Script("slow.sh", "exec sleep 3");
  ExtHost.Boxes.Shown.clear();
  // Used up by the first box; any further one would be cancelled.
  ExtHost.Boxes.Answers = {mrYes};
  EXPECT_EQ(Run(WithPre({"slow.sh", kActive | 1, 1}), iaErrorPrompt), kExitOK);
  ASSERT_FALSE(ExtHost.Boxes.Shown.empty());
  EXPECT_EQ(ExtHost.Boxes.Shown[0],
            "Time out executing external program: slow.sh\r\nContinue backup?");
  EXPECT_FALSE(FilesBelow(Dest).empty());

  ExtHost.Boxes.Shown.clear();
  // The same failing script in the default quiet mode: the outcome is the same, but no box may
  // appear.
  EXPECT_EQ(Run(WithPre({"bad.sh", kActive, 1})), kExitErrors);
  EXPECT_TRUE(ExtHost.Boxes.Shown.empty());
}

// Works on the command line alone, without a run. It sets the global task folder itself, and the
// loop uses EXPECT, which does not leave the function, so the old value is restored even when a
// case fails.
TEST(CheckExternalCommand, FindsTheProgramLikeTheRunDoes) {
  zvtest::TempDir Tasks;
  const std::string SavedTaskDir = CurTaskDir;
  CurTaskDir = Tasks.path() + "/";
  fs::create_directories(Tasks / "my scripts");
  for (const char* Name : {"job.sh", "my scripts/job two.sh", "open.desktop"}) {
    // All three files have the same content, yet "open.desktop" must be reported as a desktop
    // file, so its name is what sets it apart.
    WriteFileBytes(Tasks / Name, "#!/bin/sh\n");
    chmod((Tasks / Name).c_str(), 0755);
  }
  struct TCase {
    std::string Command;
    bool Found;
    int Kind;
    std::string Path;
  };
  const TCase Cases[] = {
      {"job.sh %taskname%", true, 1, Tasks / "job.sh"},
      {"\"my scripts/job two.sh\" -x", true, 1, Tasks / "my scripts/job two.sh"},
      {Tasks / "job.sh", true, 1, Tasks / "job.sh"},
      {"open.desktop", true, kExtKindDesktop, Tasks / "open.desktop"},
      {"sh -c x", true, 0, FindProgramInPath("sh")},
      {"no-such-program-here", false, 0, ""},
      {"my scripts/job two.sh", false, 0, ""},  // unquoted: "my" is the program
      {"", false, 0, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Command);
    bool IsConsole = false;
    // Starts at a value no case expects, so the check also catches a call that leaves Kind unset;
    // a program not found must give 0 and an empty path.
    int Kind = -1;
    std::string Path;
    EXPECT_EQ(CheckExternalCommand(C.Command, IsConsole, Kind, &Path), C.Found);
    EXPECT_EQ(Kind, C.Kind);
    EXPECT_EQ(Path, C.Path);
  }
  CurTaskDir = SavedTaskDir;
}

}  // namespace
