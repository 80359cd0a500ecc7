// The page of scheduled tasks over the real task store, with a stand-in
// service manager that answers each task's state from a file of its own: which
// tasks are listed, their rows and sorting, the details of one, the task that
// starts a task file, and the commands through a scripted wizard.
#include "app/logic/SchedulerPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/DisplayTexts.h"
#include "core/TaskSummaries.h"
#include "core/ZvSettings.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each test gets five tasks registered in a fresh folder of its own. They go through the real
// scheduler code, so folder indexes, run times and results come from there and not from a mock of
// the page.
class SchedulerPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // CurTaskDir is a global shared by the whole test program. It must be set before tasks are
    // looked up, as the bare argument "daily" of beta becomes /t/daily.buj only through a task
    // folder, and TearDown empties it again for the tests that follow.
    CurTaskDir = "/t/";
    ASSERT_EQ(InitWinTaskScheduler(Scheduler), 0);
    // Alpha ran and runs again; beta starts at logon and never ran; Delta
    // waits for an event; Broken has no schedule and cannot start; Gamma
    // starts another program.
    Register("Alpha", "/usr/bin/zembra", "\"/t/my task.buj\" /force", {{2, true}});
    Register("beta", "/usr/bin/zembra", "daily -prompt:wait", {{9, true}});
    Register("Delta", "/usr/bin/zembra", "/t/a.rsj /elsewhere/b.rsj /restore", {{0, true}, {1, false}});
    Register("Broken", "/usr/bin/zembra", "/t/x.buj", {});
    Register("Gamma", "/usr/bin/zvrestore", "/t/my task.buj", {{2, true}});
    // 1705300200 is 2024-01-15 06:30:00 UTC, the same clock time as the start boundary given to
    // the triggers. The 4 is the exit result that the row of Alpha later reports as LastResult.
    Manager.Fire("zembra-task-Alpha-1.timer", 1705300200, 4);
  }
  void TearDown() override { CurTaskDir.clear(); }

  // Registers a task with one program action and a trigger for each pair of type and enabled flag.
  // The ASSERT at the end only leaves this helper, not its caller; called from SetUp, a failure
  // there still keeps the test body from running.
  void Register(const std::string& Name, const std::string& Program, const std::string& Args,
                const std::vector<std::pair<int, bool>>& Triggers) {
    TWinTask Task;
    Task.NewAction(taExec).SetPath(Program);
    Task.Actions(0).SetArguments(Args);
    for (const auto& [Type, Enabled] : Triggers) {
      TTriggerData T;
      T.Type = Type;
      T.Enabled = Enabled;
      T.StartBoundary = "2024-01-15T06:30:00";
      Task.AddTrigger(T);
    }
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, Task, "", ""), 0)
        << Scheduler->TaskFolder()->ErrorMessage;
  }
  // Looks the index up anew on each call, because folder indexes can shift when tasks are
  // registered or deleted. The result is -1 for a name that is not there.
  int IndexOf(const std::string& Name) { return Scheduler->TaskFolder()->IndexOfTask(Name); }
  // Keeps the order of the rows, so one comparison checks both which tasks are listed and how they
  // are sorted.
  static std::vector<std::string> Names(const TSchedulerPage& Page) {
    std::vector<std::string> Result;
    for (const TSchedTaskRow& Row : Page.Rows()) Result.push_back(Row.Name);
    return Result;
  }

  // The order of these two members matters: the manager is constructed first and destroyed last,
  // so the scheduler does not outlive what it talks to.
  zvtest::FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
};

TEST_F(SchedulerPageTest, RowsOfTheTasksThatStartThisProgram) {
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  // Five tasks are registered but four are listed: Gamma starts zvrestore. The others run
  // /usr/bin/zembra while the page was given /opt/zv/zembra, so the file name of the program
  // decides and not its folder.
  ASSERT_EQ(Page.Refresh(), 4);
  // Names sort without regard to case; by plain byte order "beta" would come after "Delta".
  EXPECT_EQ(Names(Page), (std::vector<std::string>{"Alpha", "beta", "Broken", "Delta"}));
  const TSchedTaskRow& Alpha = Page.Rows()[0];
  EXPECT_EQ(Alpha.FolderIndex, IndexOf("Alpha"));
  EXPECT_EQ(Alpha.LastRun, DateTimeShortText(Alpha.LastRunTime));
  EXPECT_EQ(Alpha.NextRun, DateTimeShortText(Alpha.NextRunTime));
  EXPECT_GT(Alpha.NextRunTime, Alpha.LastRunTime);
  EXPECT_EQ(Alpha.LastResult, 4);
  // Without a calculable time the text depends on the trigger: type 9 gives "at login", type 0 "on
  // wake up", and a task with no trigger at all an empty text.
  EXPECT_EQ(Page.Rows()[1].LastRun, "Not yet run");
  EXPECT_EQ(Page.Rows()[1].NextRun, "at login");
  EXPECT_EQ(Page.Rows()[2].NextRun, "");
  EXPECT_EQ(Page.Rows()[3].NextRun, "on wake up");

  // Without the scheduler there is no list.
  TSchedulerPage None(nullptr, "/opt/zv/zembra", "/t/");
  // The missing scheduler is reported as -1 instead of a row count, and the lookup by file answers
  // -1 as well without touching the null pointer.
  EXPECT_EQ(None.Refresh(), -1);
  EXPECT_EQ(None.GetSchedIndex("/t/my task.buj"), -1);
}

TEST_F(SchedulerPageTest, SortingByColumns) {
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  Page.Refresh();
  // Selected before the first click so that every step can check that the selection follows the
  // task and not the row number.
  Page.Select(IndexOf("Delta"), 0);
  // The steps build on each other, since a click on the column already sorted reverses it. Tasks
  // without a time compare equal and keep the order they had: in the last step Delta, Broken and
  // beta follow Alpha just as the step before left them.
  struct TStep {
    int Column;
    std::vector<std::string> Order;
    int Image;  // of the clicked column
  } Steps[] = {
      // A time column sorts newest first, a second click oldest first.
      {kSchedColLastRun, {"Alpha", "beta", "Broken", "Delta"}, 1},
      {kSchedColLastRun, {"beta", "Broken", "Delta", "Alpha"}, 0},
      {kSchedColName, {"Alpha", "beta", "Broken", "Delta"}, 0},
      {kSchedColName, {"Delta", "Broken", "beta", "Alpha"}, 1},
      {kSchedColNextRun, {"Alpha", "Delta", "Broken", "beta"}, 1},
  };
  for (const TStep& S : Steps) {
    Page.ClickColumn(S.Column);
    EXPECT_EQ(Names(Page), S.Order) << S.Column;
    EXPECT_EQ(Page.SortImage(S.Column), S.Image);
    // Picks a column other than the clicked one; only the sorted column carries an image, 1 for
    // descending and 0 for ascending.
    EXPECT_EQ(Page.SortImage(S.Column == 0 ? 1 : 0), -1);
    // The selection stays on its task.
    EXPECT_EQ(Page.SelectedFolderIndex(), IndexOf("Delta"));
  }
  // The tag packs the column with 0x10 for descending, which is what one click on the next-run
  // column gives. Setting the bare column number therefore restores an ascending sort, checked
  // after the next Refresh.
  EXPECT_EQ(Page.SortTag(), kSchedColNextRun | 0x10);
  Page.SetSortTag(kSchedColName);
  Page.Refresh();
  EXPECT_EQ(Names(Page), (std::vector<std::string>{"Alpha", "beta", "Broken", "Delta"}));
}

TEST_F(SchedulerPageTest, DetailsAndSchedules) {
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  Page.Refresh();
  // Alpha has a single trigger, so the trigger index 5 is out of range; the task is selected all
  // the same and the details show trigger 0.
  ASSERT_GE(Page.Select(IndexOf("Alpha"), 5), 0);
  TSchedTaskDetails D = Page.Details();
  EXPECT_EQ(D.Headline, "Alpha: 1 schedule");
  // The folder /t/ is dropped because it is the page's task folder, the quotes stay because the
  // name has a space, and the switch /force is left out.
  EXPECT_EQ(D.TaskFiles, "\"my task.buj\"");
  EXPECT_EQ(D.TaskKind, "Backup task:");
  EXPECT_TRUE(D.CanEditTaskFiles);
  EXPECT_EQ(D.CurrentTrigger, 0);
  EXPECT_EQ(D.TriggerNumber, "Schedule 1:");
  EXPECT_FALSE(D.TriggerText.empty());
  EXPECT_FALSE(D.CanPrevious);
  EXPECT_FALSE(D.CanNext);
  EXPECT_TRUE(D.CanDeleteTrigger);

  // Trigger indexes count from 0 while the text counts from 1, so index 1 shows as "Schedule 2:".
  // It is the trigger registered as disabled.
  Page.Select(IndexOf("Delta"), 1);
  D = Page.Details();
  EXPECT_EQ(D.Headline, "Delta: 2 schedules");
  // Only the file in the page's own folder is shortened; the one from /elsewhere keeps its full
  // path, since its bare name would point to another file.
  EXPECT_EQ(D.TaskFiles, "a.rsj,/elsewhere/b.rsj");
  EXPECT_EQ(D.TaskKind, "Restore task:");
  EXPECT_EQ(D.TriggerNumber, "Schedule 2: (Disabled)");
  EXPECT_TRUE(D.CanPrevious);
  EXPECT_FALSE(D.CanNext);
  // Stepping changes the state of the page, and Details has to be fetched again to see it; the
  // copy in D stays as it was.
  Page.PreviousTrigger();
  EXPECT_EQ(Page.Details().TriggerNumber, "Schedule 1:");
  EXPECT_TRUE(Page.Details().CanNext);
  Page.NextTrigger();
  EXPECT_EQ(Page.Details().CurrentTrigger, 1);

  // A task without triggers can still be selected; there is then nothing to step through or delete
  // and the number text is empty.
  Page.Select(IndexOf("Broken"), 0);
  D = Page.Details();
  EXPECT_EQ(D.Headline, "Broken: No schedule");
  EXPECT_FALSE(D.CanPrevious || D.CanNext || D.CanDeleteTrigger);
  EXPECT_EQ(D.TriggerNumber, "");

  // An index not listed selects the first row.
  EXPECT_EQ(Page.Select(IndexOf("Gamma"), 0), 0);
  EXPECT_EQ(Page.Details().Headline, "Alpha: 1 schedule");
}

TEST_F(SchedulerPageTest, TheScheduledTaskThatStartsATaskFile) {
  // No Refresh is called here: the lookup works from the task folder and does not need the rows to
  // be filled first.
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  // The arguments of Gamma name /t/my task.buj too, yet Alpha is the expected answer, because a
  // task only counts when it starts the page's own program.
  struct TCase {
    const char* File;
    const char* Task;  // nullptr: none
  } Cases[] = {
      {"/t/my task.buj", "Alpha"},
      {"/t/daily.buj", "beta"},   // named without folder and extension
      {"/t/x.buj", "Broken"},
      {"/t/My Task.buj", nullptr},  // another file on this system
      {"/t/force.buj", nullptr},    // a switch is no task file
      {"/t/none.buj", nullptr},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Page.GetSchedIndex(C.File), C.Task ? IndexOf(C.Task) : -1) << C.File;
  }
  // A program whose name only ends like this one is another program.
  TSchedulerPage Other(Scheduler.get(), "/opt/zv/restore", "/t/");
  // Gamma runs zvrestore with exactly this file, so comparing only the end of the program name
  // would wrongly find it.
  EXPECT_EQ(Other.GetSchedIndex("/t/my task.buj"), -1);
}

TEST_F(SchedulerPageTest, CommandsThroughTheWizard) {
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  Page.Refresh();
  std::vector<TSchedWizardRequest> Requests;
  int Answer = 0;
  int Logons = 1;
  // Logons starts at 1, so the first call reports a logon error and leaves the output parameters
  // alone. From the second call on the wizard hands back Delta with trigger 1 and the current
  // Answer, where 0 means success.
  Page.Wizard = [&](const TSchedWizardRequest& R, int& TaskIndex, int& Trigger) {
    Requests.push_back(R);
    if (Logons-- > 0) return kWizardLogonError;
    TaskIndex = IndexOf("Delta");
    Trigger = 1;
    return Answer;
  };
  // A wrong account asks again; the new task is selected afterwards.
  EXPECT_TRUE(Page.NewScheduledTask("/t/a.buj,/t/b.buj"));
  // One command leads to two wizard calls: the page repeats the request itself after a logon error
  // and sets Repeat on the second one.
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].TaskIndex, -1);
  EXPECT_EQ(Requests[0].TaskFiles, "/t/a.buj,/t/b.buj");
  EXPECT_EQ(Requests[0].TaskFolder, "/t/");
  EXPECT_FALSE(Requests[0].Repeat);
  EXPECT_TRUE(Requests[1].Repeat);
  EXPECT_EQ(Page.SelectedFolderIndex(), IndexOf("Delta"));

  // Editing names the selected task by its index + 1 and shows the trigger
  // the wizard left.
  Requests.clear();
  EXPECT_TRUE(Page.EditScheduledTask(-1, "/t/cur.buj"));
  ASSERT_EQ(Requests.size(), 1u);
  // The offset of one keeps edited tasks positive: folder index 0 is sent as 1, apart from -1 for
  // a new task and -2 for an import.
  EXPECT_EQ(Requests[0].TaskIndex, IndexOf("Delta") + 1);
  EXPECT_EQ(Requests[0].Trigger, -1);
  EXPECT_EQ(Requests[0].TaskFiles, "/t/cur.buj");
  EXPECT_EQ(Page.Details().CurrentTrigger, 1);

  // A cancelled wizard leaves the selection as it was.
  Answer = kWizardCancelled;
  // This wizard leaves its output parameters untouched, so the selection of beta must survive on
  // the page's own account.
  Page.Wizard = [&](const TSchedWizardRequest& R, int&, int&) {
    Requests.push_back(R);
    return Answer;
  };
  Page.Select(IndexOf("beta"), 0);
  EXPECT_FALSE(Page.EditScheduledTask(0, "/t/cur.buj"));
  EXPECT_EQ(Page.SelectedFolderIndex(), IndexOf("beta"));
  EXPECT_FALSE(Page.ImportScheduledTask("/t/task.xml"));
  EXPECT_EQ(Requests.back().TaskIndex, -2);
  EXPECT_EQ(Requests.back().ImportFile, "/t/task.xml");

  std::vector<std::pair<int, bool>> Deletes;
  // Packs index and trigger into one number, which stays unambiguous while trigger numbers are
  // below 10. The call is recorded before the answer is chosen, so a size of 1 means the first
  // call, and that one reports a logon error.
  Page.WizardDeleteTrigger = [&](int TaskIndex, int Trigger, bool Repeat) {
    Deletes.push_back({TaskIndex * 10 + Trigger, Repeat});
    return Deletes.size() == 1 ? kWizardLogonError : 0;
  };
  Page.Select(IndexOf("Delta"), 1);
  EXPECT_TRUE(Page.DeleteShownTrigger());
  // The index is again sent plus one: a folder index of 3 with trigger 1 would be recorded as 41.
  const int Code = (IndexOf("Delta") + 1) * 10 + 1;
  EXPECT_EQ(Deletes, (std::vector<std::pair<int, bool>>{{Code, false}, {Code, true}}));

  std::string Message;
  Page.Select(IndexOf("Broken"), 0);
  EXPECT_FALSE(Page.RunSelectedTask(Message));
  EXPECT_EQ(Message, "Could not start task: Broken");
  Page.Select(IndexOf("Alpha"), 0);
  EXPECT_TRUE(Page.RunSelectedTask(Message));

  // Deleted last because the failed start above still needs this task. The rows are compared
  // without a Refresh in between, so the deletion has to update the list itself.
  Page.Select(IndexOf("Broken"), 0);
  EXPECT_TRUE(Page.DeleteSelectedTask(Message)) << Message;
  EXPECT_EQ(Names(Page), (std::vector<std::string>{"Alpha", "beta", "Delta"}));
  EXPECT_EQ(IndexOf("Broken"), -1);
}

// Every encoding the export offers reads back as the same task, characters
// beyond ASCII included; a write that fails says why.
TEST_F(SchedulerPageTest, ExportedTasksReadBackInEveryEncoding) {
  TWinTask Task;
  Task.NewAction(taExec).SetPath("/usr/bin/zembra");
  Task.Actions(0).SetArguments("\"/t/Sicherung \u00fcber \u20ac.buj\" /force");
  // The character outside the basic plane needs two units in UTF-16, and & and < must be escaped
  // in XML, so each would expose a different mistake in writing or reading.
  Task.Registration.Description = "Daten \xf0\x9f\x93\x81 & <mehr>";
  ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Gr\u00fc\u00dfe", Task, "", ""), 0);
  TSchedulerPage Page(Scheduler.get(), "/opt/zv/zembra", "/t/");
  Page.Refresh();
  Page.Select(IndexOf("Gr\u00fc\u00dfe"), 0);
  ASSERT_EQ(Page.SelectedTaskName(), "Gr\u00fc\u00dfe");
  // The first bytes tell the encodings apart: FF FE marks UTF-16 little endian, EF BB BF marks
  // UTF-8, and the last two start without a mark.
  struct TCase {
    TXmlExportCoding Coding;
    const char* Start;
  } Cases[] = {{xcUnicode, "\xFF\xFE<\0?\0"}, {xcUtf8, "\xEF\xBB\xBF<?xml"}, {xcAnsi, "<?xml"}, {xcAscii, "<?xml"}};
  for (const TCase& C : Cases) {
    const std::string File = Manager.Dir / ("export-" + std::to_string(C.Coding) + ".xml");
    std::string Message;
    ASSERT_TRUE(Page.ExportSelectedTask(File, C.Coding, Message)) << Message;
    const std::string Bytes = zvtest::ReadFileBytes(File);
    // The UTF-16 start contains zero bytes, where strlen would stop after 3. Its length is given
    // as 6 instead: two bytes of mark and two characters of two bytes each.
    EXPECT_EQ(Bytes.compare(0, std::string_view(C.Start, C.Coding == xcUnicode ? 6 : std::strlen(C.Start)).size(),
                            std::string(C.Start, C.Coding == xcUnicode ? 6 : std::strlen(C.Start))),
              0)
        << C.Coding;
    if (C.Coding == xcAscii) {
      EXPECT_TRUE(std::all_of(Bytes.begin(), Bytes.end(), [](char B) { return (B & 0x80) == 0; }));
      // The character is written as one reference to its full code point, not as two references to
      // its UTF-16 halves.
      EXPECT_NE(Bytes.find("&#x1F4C1;"), std::string::npos);
    }
    TWinTask Back;
    ASSERT_TRUE(Scheduler->TaskFolder()->ImportTask(File, Back)) << C.Coding << Scheduler->TaskFolder()->ErrorMessage;
    EXPECT_EQ(Back.Actions(0).GetArguments(), Task.Actions(0).GetArguments()) << C.Coding;
    EXPECT_EQ(Back.Registration.Description, Task.Registration.Description) << C.Coding;
  }
  std::string Message;
  // The folder "missing" does not exist, so the file cannot be created there.
  EXPECT_FALSE(Page.ExportSelectedTask(Manager.Dir / "missing/task.xml", xcUtf8, Message));
  EXPECT_FALSE(Message.empty());
}

TEST(SchedulerPageFiles, TheTaskFileAtTheCaret) {
  CurTaskDir = "/t/";
  // Caret positions count from 0 and include quotes and commas: "daily" covers 0 to 4, the quoted
  // name begins at 7, /x/w.vfj at 20, c.cuj at 29 and old.bak at 35.
  const std::string Field = "daily,\"my task.RSJ\",/x/w.vfj,c.cuj,old.bak";
  struct TCase {
    int Pos;
    TSchedFileKind Kind;
    const char* File;
    bool Log;
  } Cases[] = {
      {0, sfBackup, "/t/daily.buj", true},
      {7, sfRestore, "/t/my task.RSJ", false},
      {22, sfVerify, "/x/w.vfj", false},
      {32, sfCleanup, "/t/c.cuj", false},
      {38, sfBackup, "/t/old.buj", false},  // another extension becomes "buj"
  };
  // The extension decides the kind regardless of case, and the file keeps its spelling, as .RSJ
  // shows. A log is offered for "daily" but not for old.bak, although both count as backup;
  // without one the log name stays empty.
  for (const TCase& C : Cases) {
    std::string File;
    EXPECT_EQ(TaskFileAtCaret(Field, C.Pos, File), C.Kind) << C.Pos;
    EXPECT_EQ(File, C.File) << C.Pos;
    std::string Log;
    EXPECT_EQ(BackupLogAtCaret(Field, C.Pos, Log), C.Log) << C.Pos;
    EXPECT_EQ(Log, C.Log ? GetTaskLogName(C.File) : "") << C.Pos;
  }
  std::string File;
  // An empty field still yields the backup kind, so a caller has to look at the file name to see
  // that nothing was found.
  EXPECT_EQ(TaskFileAtCaret("", 0, File), sfBackup);
  EXPECT_EQ(File, "");
  CurTaskDir.clear();
}

}  // namespace
