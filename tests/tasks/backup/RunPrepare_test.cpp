/*
 * Checks how a backup run prepares itself: reading the task, asking its questions, choosing the
 * mode, finding sources and destination, and clearing old files. Some tests write a real task file
 * and pass it to RunBackupTaskFile, then compare exit code, log and disk. Others fill a
 * TBackupRunProbe by hand and call a single step, so they must set the fields and open the log
 * which that step relies on. TTestHost answers questions from a script and records them. Settings,
 * folders, log path and exit code are process-wide; the fixture sets them for each test and resets
 * them afterwards.
 */
#include "tasks/backup/run/BackupRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/TextCodec.h"
#include "core/VolumeTestMounts.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupRunProbe.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// Answers questions from a list (then Cancel) and keeps what was asked.
class TScriptedBox : public IMessageBoxHandler {
public:
  TModalResult Execute(TPoint& /*APos*/, const std::string& AHint, int /*Delay*/,
                       TMsgDialogType DlgType, TMsgDlgBtn /*DefaultButton*/,
                       TDefaultMonitor /*AMonitor*/) override {
    // Recorded before the answer is chosen, so a question nobody expected is counted too.
    Shown.push_back(AHint);
    // With no answers left the result is the cancel that fits the dialog type, so a surprising
    // question is declined and the test does not hang.
    if (Answers.empty()) return MsgDialogCancelResult(DlgType);
    const TModalResult Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  }
  std::vector<std::string> Shown;
  std::deque<TModalResult> Answers;
};

class TScriptedPrompter : public THeadlessPrompter {
public:
  TScriptedPrompter() : THeadlessPrompter([](const std::string&) {}) {}
  // It stands for a person who answers.
  bool CanAsk() const override { return true; }
  TModalResult InputPassword(TPoint /*APos*/, const std::string& Title, const std::string& Prompt,
                             bool /*WithSkip*/, std::string& Password) override {
    Asked.push_back(Title + "|" + Prompt);
    // Runs while the question is open and unanswered, which lets a test look at the state the run
    // holds at that moment.
    if (OnAsk) OnAsk();
    // The caller's string is changed only on mrOk; after any other answer it stays as it was
    // passed in.
    if (Answer == mrOk) Password = Given;
    return Answer;
  }
  bool SelectTimeSlot(TTimePeriod& TimeSlot) override {
    Asked.push_back("time slot");
    if (Answer != mrOk) {
      // A refusal is told twice, by the mode tmOff and by the return value false.
      TimeSlot.Mode = tmOff;
      return false;
    }
    TimeSlot = GivenSlot;
    return true;
  }
  std::vector<std::string> Asked;
  // A test that sets no answer gets a person who declines.
  TModalResult Answer = mrCancel;
  std::string Given;
  TTimePeriod GivenSlot;
  std::function<void()> OnAsk;
};

// Keeps count instead of touching the machine. Held minus Released is the number of holds still
// open, and both must be equal once a run is over, however it ended.
class TCountingHooks : public ISystemHooks {
public:
  bool KeepAwake(bool AllowDisplayOff) override {
    ++Held;
    DisplayOff = AllowDisplayOff;
    return true;
  }
  void AllowSleep() override { ++Released; }
  int Held = 0;
  int Released = 0;
  bool DisplayOff = false;
};

// Joins the scripted parts, which tests reach as public members, with a real clock, real requests
// and a progress sink that has no terminal. It hands out references to its own members, so it must
// outlive the run or probe built on it.
class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return progress_; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return Prompts; }
  IMessageBoxHandler& MessageBox() override { return Box; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return Hooks; }

  TScriptedBox Box;
  TScriptedPrompter Prompts;
  TCountingHooks Hooks;

private:
  THeadlessProgress progress_{-1};
  TRunRequests requests_;
  TSystemClock clock_;
};

TExtensionList Source(const std::string& Path) {
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  // Both path fields get the same text, so a step called on its own finds whichever of them it
  // reads.
  Entry.VPath = Path;
  Entry.SPath = Path;
  return Entry;
}

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

class RunPrepareTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedSettings = ZvSettings;
    // The run marker is looked for in this folder, so a run under test cannot meet the marker of a
    // real one.
    IniDir = Dir.path();
    CurTaskDir = Dir.path();
    ProgLogFile = Dir / "Zembra.log";
    // File operations at the destination retry without pausing.
    ZvSettings.OtherSettings.MaxWaitTime = 0;
    ClearExitCode();
  }
  // The temporary folder is removed after this, so no global may go on naming it. The exit code
  // and error count are cleared for whichever test comes next.
  void TearDown() override {
    ZvSettings = SavedSettings;
    IniDir.clear();
    CurTaskDir.clear();
    ProgLogFile.clear();
    ErrorCount = 0;
    ClearExitCode();
  }

  // A task backing up Dir/<Case>/src (one file) into Dir/<Case>/dest.
  TBackupTaskData BasicTask(const std::string& Case) {
    const std::string Base = Dir / Case;
    fs::create_directories(Base + "/src");
    WriteFileBytes(Base + "/src/a.txt", "a");
    TBackupTaskData Task;
    // The destination is only named, not created: when it is missing after a run, the run has
    // written nothing there.
    Task.Destination = Base + "/dest";
    Task.Dirs.push_back(Source(Base + "/src"));
    Task.TaskProtMode = 2;
    return Task;
  }

  std::string WriteTask(const std::string& Path, TBackupTaskData Task) {
    TTaskFileResult Written;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing. Returning the path lets callers write the file and name it in one expression.
    EXPECT_TRUE(WriteTaskFile(Path, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return Path;
  }

  TZvSettings SavedSettings;
  TempDir Dir;
};

// ---- Ways a run ends before it writes anything ----------------------------------

TEST_F(RunPrepareTest, PreparationFailuresEndWithTheirExitCodesAndLogLines) {
  // Root reads every task file, the unreadable one too.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  using TSetup = std::function<void(const std::string& Base, TBackupTaskData&, TRunOptions&)>;
  const auto Nothing = [](const std::string&, TBackupTaskData&, TRunOptions&) {};
  // Turns a change of the task alone into the three-argument form the table needs. Change is
  // captured by value because the returned function outlives this call.
  const auto OnTask = [](std::function<void(TBackupTaskData&)> Change) -> TSetup {
    return [Change](const std::string&, TBackupTaskData& Task, TRunOptions&) { Change(Task); };
  };
  struct TCase {
    const char* Name;
    TSetup Setup;
    int Exit;
    // A piece of text the log must hold. An empty one is found in any log, so it asks for nothing.
    std::string Line;
    bool WriteFile = true;
    bool Unreadable = false;
  };
  const std::vector<TCase> Cases = {
      {"task file missing", Nothing, kExitTaskNotFound, "File not found: ", false},
      {"task file unreadable", Nothing, kExitTaskNotFound, "", true, true},
      {"destination is a file",
       [](const std::string& Base, TBackupTaskData&, TRunOptions&) {
         // The run needs a folder at this path and finds a plain file there.
         WriteFileBytes(Base + "/dest", "not a folder");
       },
       kExitDestUnavailable, "\": a file is where a folder of its way should be"},
      {"destination empty", OnTask([](TBackupTaskData& Task) { Task.Destination.clear(); }),
       kExitInvalidTask, "  *** Section [Global], key \"Destination\": "},
      {"FTP server empty",
       OnTask([](TBackupTaskData& Task) {
         Task.BuFtp = true;
         Task.FtpPar.Host.clear();
       }),
       kExitInvalidTask, "  *** Section [Ftp], key \"Host\": "},
      {"no source",
       OnTask([](TBackupTaskData& Task) {
         // The entries stay in the list but name no folder, so a list that is not empty must still
         // count as having no source.
         for (TExtensionList& Entry : Task.Dirs) Entry.VPath.clear();
       }),
       kExitInvalidTask, "names no source folder"},
      {"destination inside the source",
       [](const std::string& Base, TBackupTaskData& Task, TRunOptions&) {
         Task.Destination = Base + "/src/backup";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"destination inside the source spelled with doubled slashes",
       [](const std::string& Base, TBackupTaskData& Task, TRunOptions&) {
         std::string Doubled = Base;
         // Doubles the last slash of Base: "/t/case" becomes "/t//case", and the destination
         // "/t//case//src//backup". Compared as plain text, it would not begin with the source
         // path.
         Doubled.insert(Doubled.rfind('/'), "/");
         Task.Destination = Doubled + "//src//backup";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"destination inside the source spelled with dot folders",
       [](const std::string& Base, TBackupTaskData& Task, TRunOptions&) {
         // This comes down to Base/src/backup, though the dest folder it passes through does not
         // exist.
         Task.Destination = Base + "/./dest/../src/./backup";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"destination inside the source through a link",
       [](const std::string& Base, TBackupTaskData& Task, TRunOptions&) {
         fs::create_directories(Base);
         // The destination text never mentions src; only following the link shows that way//backup
         // lies inside the source.
         fs::create_directory_symlink(Base + "/src", Base + "/way");
         Task.Destination = Base + "/way//backup";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"backup subfolder inside the source",
       [](const std::string& Base, TBackupTaskData&, TRunOptions& Options) {
         // The task's own destination is fine here; the folder named in the options is what leads
         // into the source.
         Options.BuDir = Base + "/src/b";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"placeholder naming a folder inside the source",
       [](const std::string& Base, TBackupTaskData& Task, TRunOptions&) {
         // The placeholder has to be replaced before the overlap is judged, since its raw text
         // looks harmless. The variable is removed again after the run.
         setenv("ZV_RUNPREPARE_DEST", (Base + "/src/bak").c_str(), 1);
         Task.Destination = "%evar(ZV_RUNPREPARE_DEST)%";
       },
       kExitInvalidTask, "  *** Overlapping of source and destination directories is not allowed!"},
      {"invalid time slot",
       [](const std::string&, TBackupTaskData&, TRunOptions& Options) {
         Options.CmdTmPeriod.Mode = tmError;
       },
       kExitErrors, "  *** Invalid time slot from command line!\r\n"},
      {"time slot to be asked",
       [](const std::string&, TBackupTaskData&, TRunOptions& Options) {
         // The run is quiet, so the slot is not asked for and the start counts as cancelled, with
         // kExitErrors as its code.
         Options.CmdTmPeriod.Mode = tmPrompt;
       },
       kExitErrors, "  *** Canceled by user\r\n"},
      // A quiet run cannot ask: that is no cancel but a task it cannot run.
      {"encryption password not given", OnTask([](TBackupTaskData& Task) { Task.Encrypt = true; }),
       kExitInvalidTask, "  *** This task needs its password, and no window can ask for it\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The case name is also the folder name, so each case works in a tree of its own.
    const std::string Base = Dir / Case.Name;
    TBackupTaskData Task = BasicTask(Case.Name);
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Case.Setup(Base, Task, Options);
    const std::string TaskPath = Base + "/task.buj";
    if (Case.WriteFile) WriteTask(TaskPath, Task);
    // Changed only after the file has been written, and it stops everyone but root from reading
    // it.
    if (Case.Unreadable) chmod(TaskPath.c_str(), 0);
    const std::string TaskBefore = Case.WriteFile ? ReadFileBytes(TaskPath) : std::string();
    // Text from the case before must not satisfy the search in the log.
    fs::remove(ProgLogFile);
    ClearExitCode();

    TTestHost Host;
    TRunResult Result;
    EXPECT_EQ(RunBackupTaskFile(TaskPath, Options, Host, Result), Case.Exit);
    // Done for every case, as removing a variable that is not set does nothing.
    unsetenv("ZV_RUNPREPARE_DEST");
    // The code is returned and also kept for the whole process; both must agree.
    EXPECT_EQ(GetExitCode().Code, Case.Exit);
    const std::string Log = ReadFileBytes(ProgLogFile);
    EXPECT_TRUE(Contains(Log, Case.Line)) << Log;
    // A password nobody can give is said in its own words.
    if (Case.Exit == kExitInvalidTask && !Contains(Case.Line, "password")) {
      EXPECT_TRUE(Contains(Log, "  *** Invalid task configuration: "));
    }
    // A run that ends in its preparation writes nothing: no destination, no
    // backup inside the source, the task file as it was, no run marker.
    if (Case.Exit != kExitDestUnavailable) {
      // The unavailable destination is left out because its setup puts a file at dest, so that
      // path exists whatever the run does.
      EXPECT_EQ(Result.Result, brError);
      EXPECT_FALSE(fs::exists(Base + "/dest"));
    }
    for (const char* Inside : {"/src/backup", "/src/b", "/src/bak"})
      EXPECT_FALSE(fs::exists(Base + Inside));
    if (Case.WriteFile && !Case.Unreadable && Case.Exit != kExitDestUnavailable) {
      EXPECT_EQ(ReadFileBytes(TaskPath), TaskBefore);
    }
    EXPECT_FALSE(fs::exists(Dir / kRunMarkerName));
    // A quiet run asks nobody.
    EXPECT_TRUE(Host.Box.Shown.empty());
    EXPECT_TRUE(Host.Prompts.Asked.empty() || Case.Exit == kExitCancelled);
  }
}

// A task whose destination is cleared without either archive box shows as
// "Update" in the editor; the run must not empty the destination for it.
TEST_F(RunPrepareTest, ClearingWithoutArchiveBoxesIsTheUpdateMode) {
  TBackupTaskData Task = BasicTask("update");
  const std::string Base = Dir / "update";
  // Clearing is on while ArchBit and UseArch stay off, the combination this test is about.
  Task.ClearDest = true;
  fs::create_directories(Base + "/dest");
  const std::string TaskPath = WriteTask(Base + "/task.buj", Task);

  TTestHost Host;
  TRunOptions Options;
  TRunResult Result;
  // The probe does not load a task by itself here: the test reads the file into Run.Task and opens
  // the log before PrepareRun, whose mode line is checked below.
  TBackupRunProbe Run(Host, Options, Result);
  TTaskFileResult Read;
  ASSERT_TRUE(ReadTaskFile(TaskPath, Run.Task, TTaskReadOptions(), Read));
  Run.Log.OpenLogFile(2, ProgLogFile, false);
  Run.Preparation.PrepareRun(TaskPath);
  EXPECT_FALSE(Run.Task.ClearDest);
  // Mode index 0 is the update mode, which the log line below gives in words.
  EXPECT_EQ(Run.Prepared.Mode.Index, 0);
  EXPECT_TRUE(Contains(ReadFileBytes(ProgLogFile), "Backup mode: Update to \"" + Base + "/dest\""));
}

// ---- The head of the log -----------------------------------------------------------

TEST_F(RunPrepareTest, TheLogHeadNamesTheRunItsMethodAndItsSettings) {
  const int SavedStarter = StartAppKind;
  // The source files go to a trash of the test's own.
  zvtest::ScopedEnv Trash("XDG_DATA_HOME", Dir / "data");
  struct TCase {
    const char* Name;
    int Nr;
    int Starter;
    std::vector<std::string> Lines;  // in this order, each a whole line
  };
  const std::string Computer = GetLocalComputerName();
  const std::vector<TCase> Cases = {
      {"started by the starter",
       0,
       3,
       {"  ==> Start: ", "  Filename: ", "  ->  Started by ZvStarter", "  Computer: " + Computer,
        "  Method: Separate files - Full original directory structure",
        "  Settings: Compress files as zip", "            Copy file permissions",
        "            Copy creation time", "            Verify copied files",
        "            Delete source files after backup"}},
      {"started by a timer of the service manager",
       0,
       1,
       {"  ==> Start: ", "  Filename: ", "  ->  Started by the system scheduler (systemd)",
        "  Computer: " + Computer}},
      {"automatic slot",
       2,
       0,
       {"  ==> Start: ", "      Filename: ", "      Time schedule: Once per day at login",
        "  Computer: " + Computer, "  Method: "}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBackupTaskData Task = BasicTask(Case.Name);
    Task.TaskProtMode = 3;
    Task.DestMode = 1;
    Task.Compress = true;
    Task.ZipCompress = true;
    // The log is expected to name the creation time too, although nothing is set for it here.
    Task.CopyPermissions = true;
    Task.Verify = true;
    Task.DeleteSource = true;
    const std::string TaskPath = WriteTask(Dir / (std::string(Case.Name) + "/task.buj"), Task);
    fs::remove(ProgLogFile);
    StartAppKind = Case.Starter;
    TTestHost Host;
    TRunOptions Options;
    Options.Nr = Case.Nr;
    // A number above 0 stands for an automatic slot, and the run then needs the slot itself in its
    // options. That case expects a schedule line and a deeper indent before the file name.
    if (Case.Nr > 0) {
      TAutoTask Slot(TaskPath);
      Slot.BuProcess = asDaily;
      Options.Slot = Slot;
    }
    TRunResult Result;
    RunBackupTaskFile(TaskPath, Options, Host, Result);
    // Restored right after the run, because a failed ASSERT below leaves the test at once and
    // would pass the changed value on.
    StartAppKind = SavedStarter;

    const std::string Log = ReadFileBytes(ProgLogFile);
    size_t At = 0;
    for (const std::string& Line : Case.Lines) {
      // The newline ties the text to the beginning of a line, and searching from just past the
      // last match enforces the order. A line that appears only before its predecessor is
      // therefore not found.
      const size_t Found = Log.find("\n" + Line, At);
      ASSERT_NE(Found, std::string::npos) << Line << "\n" << Log;
      At = Found + 1;
    }
  }
}

// Linux has no snapshot service: the log says so and the run reads the
// live files.
TEST_F(RunPrepareTest, AShadowCopyIsNotAvailableAndTheRunGoesOn) {
  TBackupTaskData Task = BasicTask("vss");
  Task.UseVss = true;
  const std::string TaskPath = WriteTask(Dir / "vss/task.buj", Task);
  TTestHost Host;
  TRunResult Result;
  // The missing snapshot gets a line in the log but does not change the exit code.
  EXPECT_EQ(RunBackupTaskFile(TaskPath, TRunOptions(), Host, Result), kExitOK);
  const std::string Drive = AddPathDelimiter(ExtractFileDrive(Dir / "vss/src"));
  EXPECT_TRUE(Contains(ReadFileBytes(ProgLogFile),
                       "  *** Creating of a volume snapshot for " + Drive + " failed!\r\n"));
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
}

// ---- Password, run marker and keeping the machine awake ---------------------------

TEST_F(RunPrepareTest, ThePasswordQuestionAndWhatItsAnswerDoes) {
  struct TCase {
    const char* Name;
    TModalResult Answer;
    const char* Given;
    std::deque<TModalResult> Confirm;  // answer to "continue without encryption?"
    // True when the run must end as cancelled. That takes either a cancelled password question or
    // an empty password followed by No to going on unencrypted.
    bool Declined;
    bool Encrypted;
  } const Cases[] = {
      {"cancelled", mrCancel, "", {}, true, false},
      {"empty, not continued", mrOk, "", {mrNo}, true, false},
      {"empty, continued unencrypted", mrOk, "", {mrYes}, false, false},
      {"given", mrOk, "secret", {}, false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBackupTaskData Task = BasicTask(Case.Name);
    Task.Encrypt = true;
    // Passed on to the hooks, where it must arrive as permission to switch the display off.
    Task.DisplayOff = true;
    const std::string TaskPath = WriteTask(Dir / (std::string(Case.Name) + "/task.buj"), Task);
    fs::remove(ProgLogFile);
    ClearExitCode();

    TTestHost Host;
    Host.Prompts.Answer = Case.Answer;
    Host.Prompts.Given = Case.Given;
    Host.Box.Answers = Case.Confirm;
    // While the question is open the run holds its marker, with the task
    // file in it, and keeps the machine awake.
    bool MarkerHeld = false;
    std::string MarkerText;
    int AwakeWhileAsked = 0;
    // The captured locals belong to this pass of the loop, which is fine because the question is
    // asked inside the run below.
    Host.Prompts.OnAsk = [&] {
      MarkerHeld = LockFileExists(IniDir);
      MarkerText = ReadFileBytes(Dir / kRunMarkerName);
      AwakeWhileAsked = Host.Hooks.Held - Host.Hooks.Released;
    };
    TRunOptions Options;
    Options.Interaction = iaPrompt;
    TRunResult Result;
    const int Exit = RunBackupTaskFile(TaskPath, Options, Host, Result);

    // Asserted before element 0 is read. It also shows that an empty password does not bring up
    // the question again.
    ASSERT_EQ(Host.Prompts.Asked.size(), 1u);
    // The recorded text is title and prompt joined by a bar. The prompt names the task by its last
    // folder and file, such as "given/task.buj".
    EXPECT_EQ(Host.Prompts.Asked[0], "File encryption|Backup task: " + std::string(Case.Name) +
                                         "/task.buj\r\nuses file encryption!");
    EXPECT_TRUE(MarkerHeld);
    // The marker holds the full path of the task file in UTF-16LE, not in the UTF-8 used
    // elsewhere.
    EXPECT_EQ(MarkerText, Utf8ToUtf16LE(TaskPath));
    EXPECT_EQ(AwakeWhileAsked, 1);
    EXPECT_TRUE(Host.Hooks.DisplayOff);
    // Every hold has been given back, also when the run was cancelled at the password question.
    EXPECT_EQ(Host.Hooks.Held, Host.Hooks.Released);
    EXPECT_FALSE(fs::exists(Dir / kRunMarkerName));

    const std::string Log = ReadFileBytes(ProgLogFile);
    if (Case.Declined) {
      // Never a success: the run counts as cancelled, and its log says
      // when and which task, from its start to its end.
      EXPECT_EQ(Exit, kExitCancelled);
      EXPECT_EQ(Result.Result, brError);
      EXPECT_TRUE(Contains(Log, "  *** Canceled by user")) << Log;
      // find gives the largest possible value for text that is missing, so a log without its start
      // line fails here. A missing end line would pass the next comparison, which is why it is
      // checked on its own.
      EXPECT_LT(Log.find("==> Start: "), Log.find("  *** Canceled by user")) << Log;
      EXPECT_LT(Log.find("  *** Canceled by user"), Log.find("==> End: ")) << Log;
      EXPECT_NE(Log.find("==> End: "), std::string::npos) << Log;
      continue;
    }
    EXPECT_NE(Exit, kExitCancelled);
    // Going on after an empty password must not leave a log that claims encryption.
    EXPECT_EQ(Contains(Log, "/task.buj (Encrypted)\r\n"), Case.Encrypted) << Log;
  }
}

// A time slot asked for at the start: the answer selects the files of the
// whole run; Cancel, or a run that may not ask, cancels the start.
TEST_F(RunPrepareTest, TheTimeSlotQuestionAndWhatItsAnswerDoes) {
  // A period left as constructed selects all files.
  TTimePeriod All;
  TTimePeriod FromYear2100;
  // No source file is newer than the year 2100, so this run succeeds and copies nothing. That
  // shows the answer really reached the choice of files.
  FromYear2100.Mode = tmNewer;
  ASSERT_TRUE(EncodeDateTime(2100, 1, 1, 0, 0, 0, 0, FromYear2100.Dat1));
  struct TCase {
    const char* Name;
    TInteraction Interaction;
    TModalResult Answer;
    TTimePeriod Given;
    bool Asked;
    int Exit;
    bool Copied;
  } const Cases[] = {
      {"cancelled", iaPrompt, mrCancel, All, true, kExitErrors, false},
      {"all files", iaPrompt, mrOk, All, true, kExitOK, true},
      {"files from a day to come", iaPrompt, mrOk, FromYear2100, true, kExitOK, false},
      {"a quiet run cannot ask", iaQuiet, mrOk, All, false, kExitErrors, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string TaskPath =
        WriteTask(Dir / (std::string(Case.Name) + "/task.buj"), BasicTask(Case.Name));
    fs::remove(ProgLogFile);
    ClearExitCode();
    TTestHost Host;
    // The quiet case holds mrOk as well: if it were asked after all, it would get a usable slot
    // and not end with kExitErrors.
    Host.Prompts.Answer = Case.Answer;
    Host.Prompts.GivenSlot = Case.Given;
    TRunOptions Options;
    Options.Interaction = Case.Interaction;
    Options.CmdTmPeriod.Mode = tmPrompt;
    TRunResult Result;
    EXPECT_EQ(RunBackupTaskFile(TaskPath, Options, Host, Result), Case.Exit);
    EXPECT_EQ(Host.Prompts.Asked, Case.Asked ? std::vector<std::string>{"time slot"}
                                             : std::vector<std::string>{});
    bool Copied = false;
    const std::string Dest = Dir / (std::string(Case.Name) + "/dest");
    // A cancelled start leaves no destination, and the iterator would throw on a missing folder.
    // The search goes through all levels, so the test does not depend on the folder layout below
    // the destination.
    if (fs::exists(Dest))
      for (const auto& Entry : fs::recursive_directory_iterator(Dest))
        Copied = Copied || Entry.path().filename() == "a.txt";
    EXPECT_EQ(Copied, Case.Copied);
    const std::string Log = ReadFileBytes(ProgLogFile);
    // Being cancelled and being unable to ask give the same log line and the same exit code.
    EXPECT_EQ(Contains(Log, "  *** Canceled by user"), Case.Exit == kExitErrors) << Log;
  }
}

// A folder the preparation makes at the destination is judged by the value
// it is building, not by what the run holds until the preparation stores
// it: the user's link on the way to the destination leads there and stays,
// and the run's value is left as it was.
TEST_F(RunPrepareTest, AFolderOfThePreparationIsJudgedByTheValueBeingBuilt) {
  TTestHost Host;
  TRunOptions Options;
  TAutoTask Slot("slot");
  // A rotation of seven days standing at day 4, without alternating modes, gives the folder BD04
  // with no letter at its end.
  Slot.SchedProps.StepMode = 1;
  Slot.SchedProps.SchedMode = smNormal;
  Slot.SchedProps.NumZyk = 7;
  Slot.SchedProps.AktZyk = 4;
  Options.Slot = Slot;
  TRunResult Result;
  TBackupRunProbe Run(Host, Options, Result);
  Run.Task.Dirs.push_back(Source("/src0"));
  const std::string Base = Dir / "built";
  fs::create_directories(Base + "/medium");
  fs::create_directory_symlink(Base + "/medium", Base + "/link");
  // Deliberately different from the value being built: a step that looked here would judge the
  // link by the wrong base folder.
  Run.Prepared.BaseDir = Base;
  TPreparedRun Built;
  Built.BaseDir = Base + "/link";
  // With a second argument the step works on that value; the call with one argument, used further
  // down, changes Run.Prepared.
  ASSERT_TRUE(Run.Preparation.ApplyScheduleSettings(1, Built));
  EXPECT_EQ(Built.BaseDir, Base + "/link/BD04");
  EXPECT_TRUE(fs::is_symlink(Base + "/link"));
  // The new folder lies in the target of the link, so the link was followed and not replaced by a
  // folder.
  EXPECT_TRUE(fs::is_directory(Base + "/medium/BD04"));
  EXPECT_EQ(Run.Prepared.BaseDir, Base);
}

// ---- Backup modes ------------------------------------------------------------------

TEST(RunModeTest, ModePlaceholderTakesTheWordOfTheMode) {
  // Letter case does not matter and every occurrence is replaced: "%Mode%-%mode%" with index 1
  // gives "Full-Full". Without its closing percent sign the text stays as it is.
  const struct {
    const char* Text;
    int Index;
    const char* Result;
  } Cases[] = {
      {"/b/%mode%", 3, "/b/Incr"}, {"/b/%MODE%", 0, "/b/Updt"}, {"%Mode%-%mode%", 1, "Full-Full"},
      {"/b/x", 2, "/b/x"},         {"/b/%mode", 2, "/b/%mode"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ReplaceModePlaceholder(Case.Text, Case.Index), Case.Result) << Case.Text;
}

// The task's own mode as the editor stores it.
enum TOwnMode { omUpdate, omFull, omDiff, omIncr };

// Full sets ClearDest and ArchBit, differential sets ClearDest and UseArch, incremental sets all
// three, and update sets none. ClearDest alone would be read as update, so a mode that clears
// needs one of the other two as well.
void SetOwnMode(TBackupTaskData& Task, TOwnMode Own) {
  Task.ClearDest = Own != omUpdate;
  Task.ArchBit = Own == omFull || Own == omIncr;
  Task.UseArch = Own == omDiff || Own == omIncr;
}

TEST_F(RunPrepareTest, ModesOfManualForcedAndScheduledRuns) {
  struct TCase {
    const char* Name;
    // 0 is a run started by hand, 1 a run from an automatic slot.
    int Nr;
    // 0 leaves the mode to the task or its schedule; 1, 2 and 3 force full, differential and
    // incremental.
    int SpecMode;
    TOwnMode Own;
    int DestMode;
    int Sources;
    int SyncMode;
    TSchedule Schedule;
    // After the mode determination:
    const char* Tag;
    // 0 is update, 1 full, 2 differential and 3 incremental.
    int Index;
    // Not the same as index 1: a task whose own mode is full runs by hand with Full false, while a
    // forced or scheduled full step has it true. A full step of a differential schedule has Full
    // and Diff set together.
    bool Full;
    bool Diff;
    // After the schedule settings:
    const char* Subfolder;  // empty: none
    // The three flags are those of the task after the schedule step, which may have changed what
    // SetOwnMode put there.
    bool ClearDest;
    bool Use;
    bool Reset;
    std::string Shown;  // the schedule text beside the destination, "" for none
  };
  // The full step is the one after FullZyk: with 0 it is step 1, with 2 it is step 3. smDiff2 adds
  // a second one halfway when the cycle is long enough: step 6 of ten is full, while step 3 of
  // five is differential.
  const auto Sched = [](int StepMode, TSchedMode Mode, int NumZyk, int AktZyk, int FullZyk = 0) {
    TSchedule S;
    S.StepMode = StepMode;
    S.SchedMode = Mode;
    S.NumZyk = NumZyk;
    S.AktZyk = AktZyk;
    S.FullZyk = FullZyk;
    return S;
  };
  // Cycles of 7 and 14 days show weekday names, other lengths a plain "day 6". In a fortnight the
  // week comes first: day 10 is 10 - 7 = 3 in the second week, so "2. " and the name of day 3.
  const auto Day = [](int N) { return LongDayName(N); };
  // In forced and alternating steps, UseArch is on for differential and incremental, ArchBit for
  // full and incremental. Differential and incremental steps also switch clearing on, except where
  // two sources share one folder (DestMode 2), as one would wipe the other's files. A full step
  // clears only if the task's own mode is full. Folder numbers have two digits, or three in a
  // cycle of 120, as in BW001F.
  const std::vector<TCase> Cases = {
      {"manual, own mode full",
       0,
       0,
       omFull,
       0,
       1,
       0,
       {},
       "",
       1,
       false,
       false,
       "",
       true,
       false,
       true,
       ""},
      {"manual, synchronising",
       0,
       0,
       omUpdate,
       1,
       1,
       1,
       {},
       " (S)",
       0,
       false,
       false,
       "",
       false,
       false,
       false,
       ""},
      {"forced full keeps the clearing off",
       0,
       1,
       omUpdate,
       0,
       1,
       0,
       {},
       " (F)",
       1,
       true,
       false,
       "",
       false,
       false,
       true,
       ""},
      {"forced full of a synchronising task",
       0,
       1,
       omUpdate,
       1,
       1,
       1,
       {},
       " (F)",
       1,
       true,
       false,
       "",
       false,
       false,
       true,
       ""},
      {"forced differential clears",
       0,
       2,
       omUpdate,
       0,
       1,
       0,
       {},
       " (D)",
       2,
       false,
       true,
       "",
       true,
       true,
       false,
       ""},
      {"forced incremental clears",
       0,
       3,
       omUpdate,
       3,
       1,
       0,
       {},
       " (I)",
       3,
       false,
       false,
       "",
       true,
       true,
       true,
       ""},
      {"forced differential, shared folder of two sources",
       0,
       2,
       omUpdate,
       2,
       2,
       0,
       {},
       " (D)",
       2,
       false,
       true,
       "",
       false,
       true,
       false,
       ""},
      {"slot without schedule, own mode incremental",
       1,
       0,
       omIncr,
       0,
       1,
       0,
       {},
       " (I)",
       3,
       false,
       false,
       "",
       true,
       true,
       true,
       ""},
      {"slot without schedule, synchronising",
       1,
       0,
       omUpdate,
       0,
       1,
       2,
       {},
       " (S)",
       0,
       false,
       false,
       "",
       false,
       false,
       false,
       ""},
      {"incremental schedule, first day", 1, 0, omUpdate, 0, 1, 0, Sched(1, smIncr, 7, 1), " (F)",
       1, true, false, "BD01F", false, false, true, Day(1)},
      {"incremental schedule, third day", 1, 0, omUpdate, 0, 1, 0, Sched(1, smIncr, 7, 3), " (I)",
       3, false, false, "BD03I", true, true, true, Day(3)},
      {"diff2 schedule of ten, sixth day is full", 1, 0, omFull, 0, 1, 0, Sched(1, smDiff2, 10, 6),
       " (F)", 1, true, true, "BD06F", true, false, true, "day 6"},
      {"diff2 schedule of ten, fifth day", 1, 0, omFull, 0, 1, 0, Sched(1, smDiff2, 10, 5), " (D)",
       2, false, true, "BD05D", true, true, false, "day 5"},
      {"diff2 schedule of five has one full day", 1, 0, omFull, 0, 1, 0, Sched(1, smDiff2, 5, 3),
       " (D)", 2, false, true, "BD03D", true, true, false, "day 3"},
      {"fortnight with the full day moved", 1, 0, omFull, 0, 1, 0, Sched(1, smDiff, 14, 3, 2),
       " (F)", 1, true, true, "BD03F", true, false, true, "1. " + Day(3)},
      {"fortnight, day before the full day", 1, 0, omFull, 0, 1, 0, Sched(1, smDiff, 14, 1, 2),
       " (D)", 2, false, true, "BD01D", true, true, false, "1. " + Day(1)},
      {"weekly, many cycles, full", 1, 0, omFull, 0, 1, 0, Sched(3, smDiff, 120, 1), " (F)", 1,
       true, true, "BW001F", true, false, true, "week 1"},
      {"weekly, many cycles, differential", 1, 0, omFull, 0, 1, 0, Sched(3, smDiff, 120, 2), " (D)",
       2, false, true, "BW002D", true, true, false, "week 2"},
      {"full step of a task using the archive bit does not clear", 1, 0, omDiff, 0, 1, 0,
       Sched(1, smIncr, 7, 1), " (F)", 1, true, false, "BD01F", false, false, true, Day(1)},
      {"differential step into a folder two sources share does not clear", 1, 0, omFull, 2, 2, 0,
       Sched(1, smDiff, 5, 2), " (D)", 2, false, true, "BD02D", false, true, false, "day 2"},
      {"rotation without alternating modes", 1, 0, omIncr, 0, 1, 0, Sched(1, smNormal, 7, 4),
       " (I)", 3, false, false, "BD04", true, true, true, Day(4)},
      {"two-week rotation, second week", 1, 0, omUpdate, 0, 1, 0, Sched(1, smNormal, 14, 10), "", 0,
       false, false, "BD10", false, false, false, "2. " + Day(3)},
      {"rotation of weeks", 1, 0, omUpdate, 0, 1, 0, Sched(2, smNormal, 4, 2), "", 0, false, false,
       "BW02", false, false, false, "week 2"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestHost Host;
    TRunOptions Options;
    Options.SpecMode = Case.SpecMode;
    if (Case.Nr > 0) {
      TAutoTask Slot("slot");
      Slot.SchedProps = Case.Schedule;
      Options.Slot = Slot;
    }
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    SetOwnMode(Run.Task, Case.Own);
    Run.Task.DestMode = Case.DestMode;
    Run.Task.SyncMode = Case.SyncMode;
    // These folders need not exist, because neither step checked here reads the sources.
    for (int i = 0; i < Case.Sources; ++i)
      Run.Task.Dirs.push_back(Source("/src" + std::to_string(i)));

    const TRunMode Mode = Run.Preparation.DetermineMode(Case.Nr);
    EXPECT_EQ(Mode.Tag, Case.Tag);
    EXPECT_EQ(Mode.Index, Case.Index);
    EXPECT_EQ(Mode.Full, Case.Full);
    EXPECT_EQ(Mode.Diff, Case.Diff);
    // Stays true when a synchronising task is forced to full, although the tag then says " (F)"
    // and the index is 1.
    EXPECT_EQ(Mode.Sync, Case.SyncMode > 0);

    // The distance from the first element is the index of the case. This works only because Case
    // is a reference into the vector; a copy would have an unrelated address.
    const std::string Base = Dir / ("modes-" + std::to_string(&Case - Cases.data()));
    fs::create_directories(Base);
    // DetermineMode returns its result, while the schedule step takes mode and base folder from
    // Run.Prepared, so both have to be stored before it is called.
    Run.Prepared.Mode = Mode;
    Run.Prepared.BaseDir = Base;
    ASSERT_TRUE(Run.Preparation.ApplyScheduleSettings(Case.Nr));
    const std::string Expected = *Case.Subfolder ? Base + "/" + Case.Subfolder : Base;
    EXPECT_EQ(Run.Prepared.BaseDir, Expected);
    // The step creates the subfolder as well as naming it.
    EXPECT_TRUE(fs::is_directory(Expected));
    EXPECT_EQ(Run.Task.ClearDest, Case.ClearDest);
    EXPECT_EQ(Run.Task.UseArch, Case.Use);
    EXPECT_EQ(Run.Task.ArchBit, Case.Reset);
    EXPECT_EQ(Run.Prepared.ScheduleText, Case.Shown.empty() ? "" : " (" + Case.Shown + ")");
  }
}

// "%mode%" in the destination names the folder after the mode of the run.
TEST_F(RunPrepareTest, TheModeOfTheRunNamesItsDestinationFolder) {
  const struct {
    int SpecMode;
    const char* Folder;
    const char* Text;
  } Cases[] = {{3, "Incr", "Incremental"}, {0, "Updt", "Update"}};
  for (const auto& Case : Cases) {
    const std::string Name = std::string("mode-") + Case.Folder;
    TBackupTaskData Task = BasicTask(Name);
    // The placeholder is stored in the task file as it stands and replaced during the run. Folder
    // and log must both show the short word, such as Incr, while the log also gives the mode in
    // full.
    Task.Destination = Dir / (Name + "/dest/%mode%");
    const std::string TaskPath = WriteTask(Dir / (Name + "/task.buj"), Task);
    fs::remove(ProgLogFile);
    TTestHost Host;
    TRunOptions Options;
    Options.SpecMode = Case.SpecMode;
    TRunResult Result;
    RunBackupTaskFile(TaskPath, Options, Host, Result);
    const std::string Folder = Dir / (Name + "/dest/" + Case.Folder);
    EXPECT_TRUE(fs::is_directory(Folder)) << Folder;
    EXPECT_TRUE(Contains(ReadFileBytes(ProgLogFile),
                         std::string("Backup mode: ") + Case.Text + " to \"" + Folder + "\""));
  }
}

// ---- Clearing the destination of a source ------------------------------------------

TEST_F(RunPrepareTest, DestinationIsClearedOnlyWhenItMayBe) {
  // Times count in days, so this is noon of the current day and Today - 1 is noon of the day
  // before. Noon keeps both clear of midnight, and because StartTime gets the same value the
  // result does not depend on the hour of the test.
  const TDateTime Today = std::floor(TSystemClock().Now()) + 0.5;
  struct TCase {
    const char* Name;
    bool ClearDest;
    // With this on, the destination is cleared only by the first run of a day: a previous run at
    // Today - 1 allows it, one at Today does not. With it off, a second run on the same day clears
    // again.
    bool Use;
    TDateTime PrevRun;
    // Layout: sources are Base/s0 and Base/s1 (s1 holds s0 when Nested);
    // the destination cleared is Base/d, or a source when DestIsSource.
    bool Nested;
    // The position of the source whose destination is to be cleared. In the nested case it is 1,
    // so source 0 has had its turn and clearing could remove what it put there.
    int Index;
    bool DestIsSource;
    bool Cleared;
    const char* Line;
    bool EmptySource = false;  // the source lists empty (a medium that is not there)
  } const Cases[] = {
      {"full mode clears", true, false, Today, false, 0, false, true,
       "  ->  Contents of directory was deleted: \""},
      {"archive bit, first run of the day", true, true, Today - 1, false, 0, false, true,
       "Contents of directory was deleted: \""},
      {"archive bit, second run of the day", true, true, Today, false, 0, false, false, ""},
      {"update mode", false, false, 0, false, 0, false, false, ""},
      {"earlier source inside this one", true, false, 0, true, 1, false, false,
       "Overlapping directory was not deleted: \""},
      {"destination holds a source", true, false, 0, false, 0, true, false,
       "Overlapping directory was not deleted: \""},
      {"empty source", true, false, Today, false, 0, false, false, "", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Base = Dir / Case.Name;
    const std::string S1 = Base + "/s1";
    const std::string S0 = Case.Nested ? S1 + "/inner" : Base + "/s0";
    // In the overlap case source s0 lies right below this folder, so clearing it would delete
    // files that are still to be backed up.
    const std::string Dest = Case.DestIsSource ? Base + "/d" : Base + "/d/x";
    // Created even when the source is to be empty: the folder is there but lists nothing, like a
    // mount point without its medium.
    fs::create_directories(S0);
    if (!Case.EmptySource) WriteFileBytes(S0 + "/new.txt", "new");
    fs::create_directories(Dest + "/sub");
    WriteFileBytes(Dest + "/old.txt", "old");
    WriteFileBytes(Dest + "/sub/old2.txt", "old");
    if (Case.DestIsSource) fs::create_directories(Dest + "/s0");

    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    Run.Task.ClearDest = Case.ClearDest;
    Run.Task.UseArch = Case.Use;
    Run.Task.Dirs = {Source(Case.DestIsSource ? Dest + "/s0" : S0), Source(S1)};
    Run.StartTime = Today;
    Run.Prepared.PrevRunTime = Case.PrevRun;
    fs::remove(ProgLogFile);
    Run.Log.OpenLogFile(2, ProgLogFile, false);

    const std::string SourcePath = Case.Index == 0 ? Run.Task.Dirs[0].SPath : S1;
    // Called directly, without a run around it, so any change at the destination comes from this
    // step alone.
    Run.SourceSync.ClearLocalDestination(Dest, SourcePath, Case.Index);
    // Closed first, so that the whole text is in the file when it is read below.
    Run.Log.CloseLogFile(false);

    EXPECT_TRUE(fs::is_directory(Dest));  // the folder itself stays
    EXPECT_EQ(!fs::exists(Dest + "/old.txt"), Case.Cleared);
    EXPECT_EQ(!fs::exists(Dest + "/sub"), Case.Cleared);
    // The two files are old.txt and sub/old2.txt; the removed folder sub is not counted.
    EXPECT_EQ(Run.Counters.ClearDeleted, Case.Cleared ? 2 : 0);
    if (Case.DestIsSource) {
      EXPECT_TRUE(fs::is_directory(Dest + "/s0"));
    }
    const std::string Log = ReadFileBytes(ProgLogFile);
    if (*Case.Line) {
      // Line ends with an opening quote, so adding the path and a closing quote checks the
      // complete name.
      EXPECT_TRUE(Contains(Log, Case.Line + Dest + "\"")) << Log;
    }
    EXPECT_EQ(Contains(Log, "  *** Source directory \"" + S0 +
                                "\" is empty while its backup is not: nothing was deleted"),
              Case.EmptySource)
        << Log;
    // An empty source with a filled backup keeps the old files and also gives the run an exit code
    // of its own, so the missing medium does not pass as success.
    EXPECT_EQ(Result.ExitCode.Code, Case.EmptySource ? kExitSourceUnavailable : kExitOK);
  }
}

// ---- The destination check ---------------------------------------------------------

class DestinationCheckTest : public RunPrepareTest {
protected:
  // A run whose task has one source, Dir/src, ready for the destination check.
  void Prepare(TBackupRunProbe& Run, int DestMode) {
    fs::create_directories(Dir / "src");
    Run.Task.DestMode = DestMode;
    Run.Task.Dirs = {Source(Dir / "src")};
    // The question mark is where the name of the volume goes: a medium labelled X gives the folder
    // DrvX.
    Run.Task.DriveId = "Drv?";
    Run.Log.OpenLogFile(2, ProgLogFile, false);
  }
  // Closes the log before reading it, so call it after the step under test has written all its
  // lines.
  std::string LogText(TBackupRunProbe& Run) {
    Run.Log.CloseLogFile(false);
    return ReadFileBytes(ProgLogFile);
  }
};

TEST_F(DestinationCheckTest, AMissingDestinationIsCreatedAndTheWriteTestLeavesNoTrace) {
  for (int DestMode : {0, 1, 2, 3}) {
    SCOPED_TRACE(DestMode);
    fs::remove(ProgLogFile);
    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    Prepare(Run, DestMode);
    // Names at the destination are written in lower case, but folders that
    // exist keep their names: a new tree beside them would be another place.
    Run.Task.FnMode = tcLower;
    fs::create_directories(Dir / "Existing");
    // Existing is there already, the two levels below it are not, so one call meets both kinds of
    // folder.
    std::string Path = Dir / ("Existing/New" + std::to_string(DestMode) + "/Deeper");
    // The check takes Path by reference and may rewrite it, so the original is kept for
    // comparison.
    const std::string Asked = Path;
    std::string Message;
    ASSERT_TRUE(Run.Preparation.CheckLocalDestination(Path, Message)) << Message;
    EXPECT_EQ(Path, Asked);
    EXPECT_TRUE(Message.empty());
    EXPECT_TRUE(fs::is_directory(Asked));
    // The folder the first source would get was tried and removed again.
    EXPECT_TRUE(fs::is_empty(Asked));
    EXPECT_NE(Run.Prepared.TargetType, fsNotAvail);
    const std::string Log = LogText(Run);
    EXPECT_TRUE(Contains(Log, "  Destination volume: ")) << Log;
    EXPECT_TRUE(Contains(Log, "  File system: ")) << Log;
  }
}

TEST_F(DestinationCheckTest, ARelativeDestinationLiesBelowTheCurrentFolder) {
  // The current folder belongs to the whole process. It is put back before the first assertion,
  // since a failed ASSERT would otherwise leave later tests in a folder about to be removed.
  const fs::path Saved = fs::current_path();
  fs::current_path(Dir.path());
  TTestHost Host;
  TRunOptions Options;
  TRunResult Result;
  TBackupRunProbe Run(Host, Options, Result);
  Prepare(Run, 1);
  std::string Path = "relative/backup";
  std::string Message;
  const bool Usable = Run.Preparation.CheckLocalDestination(Path, Message);
  fs::current_path(Saved);
  ASSERT_TRUE(Usable) << Message;
  // The caller gets the absolute path back, so a later change of the current folder cannot move
  // the destination.
  EXPECT_EQ(Path, Dir / "relative/backup");
  EXPECT_TRUE(fs::is_directory(Dir / "relative/backup"));
}

TEST_F(DestinationCheckTest, AnUnusableDestinationSaysWhyAndNeverAsksAQuietRun) {
  struct TCase {
    const char* Name;
    std::string Path;
    bool MayAsk;
    size_t Questions;
    std::string Line;  // empty: no line of its own
  } const Cases[] = {
      {"a file in its place", Dir / "file", false, 0,
       "  *** Refused \"" + Dir / "file" +
           "\": a file is where a folder of its way should be, or a folder of its way was "
           "replaced while it was judged"},
      {"a volume that is not there, quiet", ":ZvNoSuchLabel42:/backup", false, 0, ""},
      {"a volume that is not there, asked and declined", ":ZvNoSuchLabel42:/backup", true, 1, ""},
  };
  WriteFileBytes(Dir / "file", "x");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(ProgLogFile);
    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    Prepare(Run, 1);
    // Set by hand, because the check is called without the preparation that comes before it in a
    // run.
    Run.Prepared.Interaction.MayAsk = Case.MayAsk;
    std::string Path = Case.Path;
    std::string Message;
    EXPECT_FALSE(Run.Preparation.CheckLocalDestination(Path, Message));
    // The answer list is empty, so the box declines. Exactly one question shows that a refusal is
    // final and not asked again.
    ASSERT_EQ(Host.Box.Shown.size(), Case.Questions);
    if (Case.Questions) {
      EXPECT_TRUE(Contains(Host.Box.Shown[0], "Volume \"ZvNoSuchLabel42\" not found!"));
    }
    const std::string Log = LogText(Run);
    if (!Case.Line.empty()) {
      EXPECT_TRUE(Contains(Log, Case.Line + "\r\n")) << Log;
    }
    // The volume line appears in the log for a usable destination, so it must be missing here.
    EXPECT_FALSE(Contains(Log, "Destination volume:"));
  }
}

TEST_F(DestinationCheckTest, AVolumeDestinationIsWrittenWhereItsMediumIsMounted) {
  // A label of its own, so that no other mounted volume can be taken for this one.
  const std::string Label = zvtest::UniqueLabel("ZvDst");
  zvtest::LabelledImage Image(Dir, "ext4", Label);
  // Not every machine lets a test mount an image; the test is then skipped and not counted as
  // failed.
  if (!Image.Mounted()) GTEST_SKIP() << Image.Why();
  TTestHost Host;
  TRunOptions Options;
  TRunResult Result;
  TBackupRunProbe Run(Host, Options, Result);
  Prepare(Run, 0);
  std::string Path = ":" + Label + ":/backup";
  std::string Message;
  ASSERT_TRUE(Run.Preparation.CheckLocalDestination(Path, Message)) << Message;
  // The volume form is replaced by the real path: ":LABEL:/backup" becomes the backup folder below
  // the mount point.
  EXPECT_EQ(Path, Image.MountPoint() + "/backup");
  EXPECT_TRUE(fs::is_directory(Image.MountPoint() + "/backup"));
  EXPECT_EQ(Run.Prepared.TargetType, fsExt4);
  EXPECT_TRUE(Contains(LogText(Run), "  Destination volume: " + Label + " - "));
}

// ---- Sources found through their volume label --------------------------------------

TEST_F(RunPrepareTest, SourcesWithoutTheirMediumAreReportedOrAskedFor) {
  struct TCase {
    const char* Name;
    std::string Volume;
    bool Interactive;
    bool SkipDir;
    bool NoVolCheck;
    int Code;
    // A question needs all of this: a label that is not found, an interactive call, the label
    // check left on and SkipDir off. If one is missing the code is settled without asking.
    size_t Questions;
  } const Cases[] = {
      {"no label", "", true, false, false, 0, 0},
      {"label check switched off", "ZvNoSuchLabel42", true, false, true, 0, 0},
      {"medium missing, not interactive", "ZvNoSuchLabel42", false, false, false,
       kResolveNotAvailable, 0},
      {"medium missing, skipping without asking", "ZvNoSuchLabel42", true, true, false,
       kResolveNotAvailable, 0},
      {"medium missing, question cancelled", "ZvNoSuchLabel42", true, false, false,
       kResolveCancelled, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    Run.Task.SkipDir = Case.SkipDir;
    Run.Task.NoVolCheck = Case.NoVolCheck;
    std::string RelPath, Root, FullPath;
    // This folder is not created: without a label to check, the path resolves even though nothing
    // is there.
    const std::string Path = Dir / "docs";
    EXPECT_EQ(Run.Passes.ResolveSourcePath(Path, Case.Volume, RelPath, Root, FullPath, Case.Interactive),
              Case.Code);
    ASSERT_EQ(Host.Box.Shown.size(), Case.Questions);
    if (Case.Questions) {
      EXPECT_EQ(Host.Box.Shown[0], "Backup of " + Path + "/|Volume \"ZvNoSuchLabel42\" (" +
                                       ExtractFileDrive(Path) +
                                       ") not found!\r\nPlease insert medium!");
    }
    // The paths are checked only after success; for the other codes nothing is expected of them.
    if (Case.Code != 0) continue;
    EXPECT_EQ(FullPath, Path + "/");
    EXPECT_EQ(Root, ExtractFileDrive(Path));
    // Root and relative path together must give the full path again. With the root "/" no second
    // slash is put in: "/" and "t/docs/" give "/t/docs/".
    EXPECT_EQ(Root + (Root == "/" ? "" : "/") + RelPath, Path + "/");
  }
}

TEST_F(RunPrepareTest, ASourceIsFoundOnItsMediumWhereverItIsMounted) {
  const std::string Label = zvtest::UniqueLabel("ZvSrc");
  zvtest::LabelledImage Medium(Dir, "ext4", Label);
  if (!Medium.Mounted()) GTEST_SKIP() << Medium.Why();
  // Where the medium was mounted when the task was saved, another one is now.
  zvtest::LabelledImage Other(Dir, "ext4", zvtest::UniqueLabel("ZvOld"));
  if (!Other.Mounted()) GTEST_SKIP() << Other.Why();
  InstallMountDriveRoots();

  for (int DestMode : {0, 1}) {
    SCOPED_TRACE(DestMode);
    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    TBackupRunProbe Run(Host, Options, Result);
    Run.Task.DestMode = DestMode;
    std::string RelPath, Root, FullPath;
    // The path points into the other medium while the label names the right one, so the label has
    // to win and the rest of the path is carried over to its mount point.
    EXPECT_EQ(Run.Passes.ResolveSourcePath(Other.MountPoint() + "/docs/2024", Label, RelPath, Root,
                                           FullPath, false),
              0);
    EXPECT_EQ(FullPath, Medium.MountPoint() + "/docs/2024/");
    EXPECT_EQ(RelPath, "docs/2024/");
    // Drive folders of the method 0 are named after the medium.
    EXPECT_EQ(Root, DestMode == 0 ? ":" + Label + ":" : Medium.MountPoint());
  }
}

// A source typed as ":LABEL:/folder" is read from that medium; one whose
// medium is not mounted is reported as missing, never backed up from
// elsewhere.
TEST_F(RunPrepareTest, ASourceWrittenInVolumeFormIsBackedUpFromItsMedium) {
  const std::string Label = zvtest::UniqueLabel("ZvForm");
  zvtest::LabelledImage Medium(Dir, "ext4", Label);
  if (!Medium.Mounted()) GTEST_SKIP() << Medium.Why();
  InstallMountDriveRoots();
  fs::create_directories(Medium.MountPoint() + "/photos/2024");
  WriteFileBytes(Medium.MountPoint() + "/photos/2024/p.jpg", "jpeg");
  struct TCase {
    const char* Name;
    std::string Source;
    int DestMode;
    int Exit;
    // The case with one folder per volume has nullptr too, because its path contains the label; it
    // is checked separately below.
    const char* Copied;  // below the destination; nullptr: nothing copied
  } const Cases[] = {
      {"full structure", ":" + Label + ":/photos", 1, kExitOK, "photos/2024/p.jpg"},
      {"one folder per volume", ":" + Label + ":/photos", 0, kExitOK, nullptr},
      {"one directory", ":" + Label + ":/photos/2024", 2, kExitOK, "p.jpg"},
      {"medium not mounted", ":ZvNoSuchLabel42:/photos", 1, kExitSourceUnavailable, nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Base = Dir / Case.Name;
    fs::create_directories(Base);
    TBackupTaskData Task;
    Task.Destination = Base + "/dest";
    Task.DestMode = Case.DestMode;
    Task.DriveId = "Drv?";
    Task.Dirs.push_back(Source(Case.Source));
    const std::string TaskPath = WriteTask(Base + "/task.buj", Task);
    TTestHost Host;
    TRunOptions Options;
    TRunResult Result;
    EXPECT_EQ(RunBackupTaskFile(TaskPath, Options, Host, Result), Case.Exit);
    if (Case.Copied) {
      // Reading the content, and not just looking for the name, shows that the file came from the
      // medium. Method 1 keeps the folder photos in the path, method 2 puts the contents of the
      // source straight into the destination.
      EXPECT_EQ(ReadFileBytes(Task.Destination + "/" + Case.Copied), "jpeg");
    }
    // The per-volume folder carries the medium's label.
    if (Case.DestMode == 0) {
      EXPECT_TRUE(fs::exists(Task.Destination + "/Drv" + Label + "/photos/2024/p.jpg"));
    }
    if (Case.Exit != kExitOK) {
      EXPECT_FALSE(fs::exists(Task.Destination + "/photos"));
    }
    // The task file keeps the source as the user wrote it.
    EXPECT_EQ(ReadIniString(TaskPath, "Dir000", "Source", ""), Case.Source);
  }
}

// ---- Run data and the task file ----------------------------------------------------

// A source folder given on the command line stands for one run only: the
// task file keeps the counters of its own sources.
TEST_F(RunPrepareTest, AReplacementSourceLeavesTheTaskFileAsItWas) {
  // The second pass is the counter-check: a normal run does change the task file, so equal bytes
  // in the first pass mean something.
  for (bool Replaced : {true, false}) {
    SCOPED_TRACE(Replaced);
    const std::string Name = Replaced ? "replaced" : "own";
    TBackupTaskData Task = BasicTask(Name);
    const std::string TaskPath = WriteTask(Dir / (Name + "/task.buj"), Task);
    fs::create_directories(Dir / (Name + "/other"));
    WriteFileBytes(Dir / (Name + "/other/b.txt"), "b");
    const std::string Before = ReadFileBytes(TaskPath);
    TTestHost Host;
    TRunOptions Options;
    // The other folder holds a file of its own, so the replaced run has something to back up and
    // still ends with kExitOK.
    if (Replaced) Options.ReplSourceDir = Dir / (Name + "/other");
    TRunResult Result;
    EXPECT_EQ(RunBackupTaskFile(TaskPath, Options, Host, Result), kExitOK);
    EXPECT_EQ(ReadFileBytes(TaskPath) == Before, Replaced);
  }
}

}  // namespace
