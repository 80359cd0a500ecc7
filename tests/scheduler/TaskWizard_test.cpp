/*
 * Runs the task wizard from start to registered task without a window, against a fake user
 * manager. The fixture replaces the wizard's callbacks for the name, the pages and the list, and
 * ScriptedBox answers its message boxes. A test sets Edit or a callback, calls Run, and then looks
 * in three places: at the result code and texts, at the task in the scheduler's folder, and at the
 * unit files in the manager's directory. Seen keeps the pages as the wizard filled them, before
 * Edit changed anything.
 */
#include "scheduler/TaskWizard.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>

#include "core/MessageBox.h"
#include "core/WinApiUtils.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The message box of the tests: notes every text and answers as told
// (Cancel or No once the answers are used up).
class ScriptedBox : public IMessageBoxHandler {
public:
  std::vector<std::string> Shown;
  // Taken from the front, one for each box, so a test lists them in the order of the questions.
  std::deque<TModalResult> Answers;
  TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType DlgType, TMsgDlgBtn,
                       TDefaultMonitor) override {
    std::string Caption, Message;
    // The hint carries caption and message in one string; the tests compare the message alone.
    SplitMessageCaption(AHint, Caption, Message);
    Shown.push_back(Message);
    // A question no test foresaw is thus declined and cannot register or change a task.
    if (Answers.empty()) return MsgDialogCancelResult(DlgType);
    const TModalResult Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  }
  // Every message ends with a line feed, so comparing with one text also proves that no second box
  // appeared.
  std::string All() const {
    std::string Text;
    for (const std::string& S : Shown) Text += S + "\n";
    return Text;
  }
};

TDateTime At(int Y, int Mo, int D, int H, int Mi) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, Mo, D, H, Mi, 0, 0, Value));
  return Value;
}

// Today at a time of day: a start later than today would list single days,
// which the stand-in manager takes long to go through.
TDateTime Today(int H, int Mi) {
  // The time parts are taken because the call wants them, and are then dropped: the result has the
  // date of today with H:Mi:00.
  int Y, Mo, D, h, m, s, ms;
  DecodeDateTime(NowDateTime(), Y, Mo, D, h, m, s, ms);
  return At(Y, Mo, D, H, Mi);
}

std::string IsoToday(int H, int Mi) { return DateTimeToIso(Today(H, Mi), false); }

// Gives each test its own manager, scheduler, task folder and wizard. The defaults accept the
// suggested name and finish the pages unchanged, so a test states just what differs.
class WizardTest : public ::testing::Test {
protected:
  WizardTest() {
    Box = std::make_shared<ScriptedBox>();
    SetMessageBoxHandler(Box);
    EXPECT_EQ(InitWinTaskScheduler(Scheduler), 0);
    Tasks = Manager.Dir / "Tasks";
    fs::create_directories(Tasks);
    // The wizard checks that a task file exists, so the one used by most backup cases is created
    // here.
    zvtest::WriteFileBytes(Tasks + "/Daily backup.buj", "[Global]\n");
    Wizard = std::make_unique<TTaskWizard>(Scheduler.get(), Program);
    // Name arrives with the suggestion in it; returning true without touching it accepts that
    // suggestion.
    Wizard->AskName = [](const std::string&, const std::string&, std::string&) { return true; };
    Wizard->ShowPages = [this](TTaskWizard& W) {
      // Copied before Edit runs, so Seen tells what the user would have found on the pages.
      Seen = W.Pages;
      SeenAction = W.ZvAction;
      // An unset Edit is skipped, and the pages are finished as they came.
      if (Edit) Edit(W.Pages);
      return Finish;
    };
  }
  // The handler is global; without this the box of a finished test would go on answering in the
  // next one.
  ~WizardTest() override { SetMessageBoxHandler(nullptr); }

  // Index selects the way in: -1 makes a new task, -2 imports a file, 0 lets SelectTask choose,
  // and a positive number is the task's index plus one. Trigger is the schedule's index, counted
  // from 0.
  int Run(int Index, TZvAction Action, const std::string& Task, const std::string& Options = "",
          int Trigger = 0) {
    // -9 is no index, so a value checked afterwards must have been set by this call.
    TaskNr = TrgNr = -9;
    return Wizard->Execute(Index, Trigger, Action, Tasks, Task, Options, TaskNr, TrgNr, false);
  }
  TWinTaskFolder& Folder() { return *Scheduler->TaskFolder(); }
  TWinRegisteredTask& Task(const std::string& Name) {
    // An unknown name is reported as a failure, and index 0 is used instead of a negative one so
    // that a reference can be returned.
    const int I = Folder().IndexOfTask(Name);
    EXPECT_GE(I, 0) << Name;
    return Folder().Tasks(I < 0 ? 0 : I);
  }
  std::string UnitDir() { return Manager.Dir / "config/systemd/user"; }

  // Declared first, so the manager exists before the scheduler is made and is still there when it
  // goes. Likewise the wizard, which holds a plain pointer to the scheduler, is destroyed before
  // it.
  zvtest::FakeUserManager Manager;
  std::shared_ptr<ScriptedBox> Box;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  std::unique_ptr<TTaskWizard> Wizard;
  std::string Tasks;
  const std::string Program = "/opt/zembra/bin/zembra";
  std::function<void(TWizardPages&)> Edit;
  bool Finish = true;
  TWizardPages Seen;
  TZvAction SeenAction = paBackup;
  int TaskNr = 0, TrgNr = 0;
};

TEST_F(WizardTest, NewBackupTaskWithTheDefaults) {
  std::string Asked;
  Wizard->AskName = [&](const std::string& Title, const std::string&, std::string& Name) {
    Asked = Title + ": " + Name;
    return true;
  };
  // 21:30 must come back below in the trigger's text and in the timer's OnCalendar line.
  Edit = [](TWizardPages& P) { P.Schedule.Start = Today(21, 30); };
  ASSERT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizRegistered) << Box->All();
  // The name asked for is built from the kind, a hyphen and the file name without its extension.
  EXPECT_EQ(Asked, "Backup: Backup-Daily backup");
  // What the pages showed.
  EXPECT_EQ(Seen.JobName, "Backup-Daily backup");
  // The page shows the file without its folder; the registered arguments further down have the
  // full path again.
  EXPECT_EQ(Seen.Options.Tasks, "\"Daily backup.buj\"");
  EXPECT_EQ(Seen.Schedule.Title, "New schedule");
  EXPECT_EQ(Seen.Schedule.Cycle, skDaily);
  EXPECT_TRUE(Seen.LoggedUser);
  // What was registered.
  TWinRegisteredTask& T = Task("Backup-Daily backup");
  EXPECT_EQ(TaskNr, T.TaskIndex);
  EXPECT_EQ(TrgNr, 0);
  ASSERT_EQ(T.Definition.ActionCount(), 1);
  // Apart from the path, these switches come from the defaults, as the page's options were not
  // edited. The quotes are there for the space in the file name.
  EXPECT_EQ(T.Definition.Actions(0).GetArguments(),
            "\"" + Tasks + "/Daily backup.buj\"  /force /startapp:scheduler /hide /prompt:delay /wait:3");
  EXPECT_EQ(T.Definition.Actions(0).GetPath(), Program);
  EXPECT_EQ(T.Definition.Actions(0).GetWorkingDirectory(), "");
  // The mark by which the wizard recognises the kind of a task later on.
  EXPECT_EQ(T.Definition.UserData, "Backup");
  EXPECT_EQ(T.Definition.LogonType(), ltToken);
  EXPECT_EQ(T.Definition.Registration.Description, "This task was created by Zembra");
  ASSERT_EQ(T.Definition.TriggerCount(), 1);
  EXPECT_EQ(T.Definition.Triggers(0).TriggerString(), "At 21:30 every day");
  // In unit names "\x2d" is the hyphen and "\x20" the space of "Backup-Daily backup"; -1 is the
  // first schedule.
  const std::string Timer = zvtest::ReadFileBytes(UnitDir() + "/zembra-task-Backup\\x2dDaily\\x20backup-1.timer");
  EXPECT_NE(Timer.find("OnCalendar=*-*-* 21:30:00\n"), std::string::npos) << Timer;
  // A TDateTime counts days, so 1.0 or more means that a date for the next run was found.
  EXPECT_GE(T.NextRunTime(), 1.0);
}

TEST_F(WizardTest, ANameThatCannotBeAFileNameIsAskedAgain) {
  // Handed out one for each question; the first is refused, and the second must be asked for
  // without starting the wizard again.
  std::vector<std::string> Names = {"Mine|yours", "Mine"};
  Wizard->AskName = [&](const std::string&, const std::string&, std::string& Name) {
    Name = Names.front();
    Names.erase(Names.begin());
    return true;
  };
  ASSERT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizRegistered) << Box->All();
  // The whole text, though the name holds the bar that starts a caption.
  EXPECT_EQ(Box->All(), "systemd timers\r\n\"Mine|yours\" contains invalid characters (* ? < > : \" / \\ |)!\n");
  EXPECT_GE(Folder().IndexOfTask("Mine"), 0);
  // Cancel asks no more and registers nothing.
  Wizard->AskName = [](const std::string&, const std::string&, std::string&) { return false; };
  EXPECT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizCancelled);
  // Just "Mine" from the first run is there.
  EXPECT_EQ(Folder().TaskCount(), 1);
}

TEST_F(WizardTest, AnExistingNameIsEditedOrLeftAlone) {
  ASSERT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizRegistered) << Box->All();
  Box->Shown.clear();
  // No: nothing is shown or changed.
  Box->Answers = {mrNo};
  // Emptied first, so the empty JobName below proves that the pages were not opened.
  Seen = {};
  EXPECT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizCancelled);
  EXPECT_EQ(Box->All(), "Task \"Backup-Daily backup\" already exists - edit?\n");
  EXPECT_EQ(Seen.JobName, "");
  // Yes: its first schedule is shown and replaced by the kind chosen.
  Box->Answers = {mrYes};
  Wizard->AskName = [](const std::string&, const std::string&, std::string&) {
    ADD_FAILURE() << "an existing task is not named again";
    return false;
  };
  Edit = [](TWizardPages& P) {
    P.Schedule.Cycle = skWeekly;
    // A mask with one bit for each weekday; 64 is a single bit, hence one day.
    P.Schedule.WeekDays = 64;
  };
  ASSERT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizRegistered) << Box->All();
  EXPECT_EQ(Seen.Schedule.Title, "1st Schedule");
  // Still daily, because Seen was taken before the edit to weekly. The single trigger below shows
  // that the schedule was replaced, not added.
  EXPECT_EQ(Seen.Schedule.Cycle, skDaily);
  TWinRegisteredTask& T = Task("Backup-Daily backup");
  ASSERT_EQ(T.Definition.TriggerCount(), 1);
  EXPECT_EQ(T.Definition.Triggers(0).TriggerType(), ttWeekly);
  EXPECT_EQ(T.Definition.Triggers(0).DaysOfWeek(), 64);
  // An import of a file whose name the task has asks the same; the file is
  // not read (it does not even exist).
  Box->Answers = {mrYes};
  Box->Shown.clear();
  // The question comes from the name alone: "Daily backup.xml" leads to the same task name as the
  // .buj file.
  ASSERT_EQ(Run(-2, paBackup, Tasks + "/Daily backup.xml"), kWizRegistered) << Box->All();
  EXPECT_EQ(Box->All(), "Task \"Backup-Daily backup\" already exists - edit?\n");
}

TEST_F(WizardTest, ImportReadsTheTaskFile) {
  TWinTask Source;
  Source.NewAction(taExec).SetPath("/usr/bin/zembra");
  // Switches and schedule differ from the wizard's defaults on purpose, so the values seen on the
  // pages can come from the file alone.
  Source.Actions(0).SetArguments("\"" + Tasks + "/Daily backup.buj\" /force /hide /prompt:quiet /logmode:2");
  TTriggerData Monthly;
  Monthly.Type = 4;
  Monthly.StartBoundary = "2024-12-01T03:00:00";
  Monthly.DaysOfMonth = 1;
  // 4095 is 2^12 - 1, one bit for each of the twelve months; DaysOfMonth 1 is the bit of the first
  // day.
  Monthly.MonthsOfYear = 4095;
  Source.AddTrigger(Monthly);
  zvtest::WriteFileBytes(Tasks + "/Nightly.xml", Source.GetXmlText());
  ASSERT_EQ(Run(-2, paBackup, Tasks + "/Nightly.xml"), kWizRegistered) << Box->All();
  // The name comes from the file, not from anything inside it.
  EXPECT_EQ(Seen.JobName, "Backup-Nightly");
  EXPECT_EQ(Seen.Options.Prompt, 2);
  EXPECT_EQ(Seen.Options.LogMode, 2);
  EXPECT_EQ(Seen.Schedule.Cycle, skMonthly);
  EXPECT_EQ(Seen.Schedule.MonthDays, 1u);
  // The task starts this program, wherever the file's program was.
  EXPECT_EQ(Task("Backup-Nightly").Definition.Actions(0).GetPath(), "/opt/zembra/bin/zembra");
  // A file that is no task is named, and nothing is registered.
  zvtest::WriteFileBytes(Tasks + "/Broken.xml", "<Task><Actions>");
  Box->Shown.clear();
  // The cut-off XML is refused before registration, and the one message names the file.
  EXPECT_EQ(Run(-2, paBackup, Tasks + "/Broken.xml"), kWizCancelled);
  ASSERT_EQ(Box->Shown.size(), 1u);
  EXPECT_NE(Box->Shown[0].find("Broken.xml"), std::string::npos);
  EXPECT_LT(Folder().IndexOfTask("Backup-Broken"), 0);
}

TEST_F(WizardTest, KindsNameTheirTasksAndMarkThem) {
  Wizard->AskName = [](const std::string&, const std::string&, std::string&) {
    ADD_FAILURE() << "a schedule's task is named by the schedule";
    return false;
  };
  // For paSchedule the task argument is the name of a schedule, not a path, and the extra options
  // end up last in the arguments.
  ASSERT_EQ(Run(-1, paSchedule, "Week A", "/mode:full"), kWizRegistered) << Box->All();
  TWinRegisteredTask& T = Task("Schedule-Week A");
  EXPECT_EQ(T.Definition.UserData, "Schedule-Week A");
  // Unlike a backup, a schedule gets neither /force nor /startapp:scheduler.
  EXPECT_EQ(T.Definition.Actions(0).GetArguments(), "\"Week A\"  /hide /prompt:delay /wait:3 /mode:full");
  // GetUserTask answers with the index plus one, so 0 is free to mean "none". The name matches
  // without regard to case, but the kind must match too, as the next two checks show.
  EXPECT_EQ(Wizard->GetUserTask(paSchedule, "week a"), T.TaskIndex + 1);
  EXPECT_EQ(Wizard->GetUserTask(paSchedule, "Week B"), 0);
  EXPECT_EQ(Wizard->GetUserTask(paZvMailBackup, "Week A"), 0);

  // A mail-profile task keeps its arguments as given, and has no program page.
  Wizard->AskName = [](const std::string&, const std::string&, std::string&) { return true; };
  ASSERT_EQ(Run(-1, paZvMailBackup, "default", "default /force /prompt:quiet"), kWizRegistered) << Box->All();
  EXPECT_EQ(Task("ZvMail Backup-default").Definition.Actions(0).GetArguments(), "default /force /prompt:quiet");
  // The mark has a hyphen where the task's name has a space; code that searches by one must not
  // use the other.
  EXPECT_EQ(Task("ZvMail Backup-default").Definition.UserData, "ZvMail-Backup-default");
  EXPECT_EQ(Wizard->GetUserTask(paZvMailBackup, "DEFAULT"), Task("ZvMail Backup-default").TaskIndex + 1);

  // A restore task: its switch first.
  zvtest::WriteFileBytes(Tasks + "/Photos.rsj", "[Global]\n");
  ASSERT_EQ(Run(-1, paRestore, Tasks + "/Photos.rsj"), kWizRegistered) << Box->All();
  // No quotes this time: they are added when a path contains a space.
  EXPECT_EQ(Task("Restore-Photos").Definition.Actions(0).GetArguments(),
            Tasks + "/Photos.rsj  /restore /hide /prompt:delay /wait:3");
  EXPECT_EQ(Task("Restore-Photos").Definition.UserData, "Restore");
}

TEST_F(WizardTest, EditingThroughTheListKeepsTheStoredKind) {
  zvtest::WriteFileBytes(Tasks + "/Photos.rsj", "[Global]\n");
  TWinTask Stored;
  // An old program path, to show below that an edit moves the task to the current installation.
  Stored.NewAction(taExec).SetPath("/usr/local/old/zembra");
  Stored.Actions(0).SetArguments("\"" + Tasks + "/Photos.rsj\" /restore /prompt:error /end:poweroff /erractions:5");
  TTriggerData Daily;
  Daily.Type = 2;
  Daily.StartBoundary = "2024-12-01T03:00:00";
  Stored.AddTrigger(Daily);
  TTriggerData Weekly;
  Weekly.Type = 3;
  Weekly.DaysOfWeek = 2;
  Weekly.StartBoundary = "2024-12-01T04:00:00";
  Stored.AddTrigger(Weekly);
  // RegisterTask returns an index, or a negative number on failure with the reason in
  // ErrorMessage.
  ASSERT_GE(Folder().RegisterTask("Photos", Stored, "", ""), 0) << Folder().ErrorMessage;
  std::string Title, Filter;
  // Stands for the list window: it sets the task and the schedule, both counted from 0, and
  // returns 1 for a choice made. The results 6 and 7 further down mean a changed list and an empty
  // one.
  Wizard->SelectTask = [&](const std::string& T, const std::string& F, int& Index, int& Trigger) {
    Title = T;
    Filter = F;
    Index = Folder().IndexOfTask("Photos");
    Trigger = 1;
    return 1;
  };
  Edit = [](TWizardPages& P) { P.Schedule.Start = Today(5, 45); };
  // paBackup is just what the caller asks for. The stored arguments hold /restore, so the wizard
  // goes on with paRestore, as SeenAction shows.
  ASSERT_EQ(Run(0, paBackup, ""), kWizRegistered) << Box->All();
  EXPECT_EQ(Title, "Backup");
  EXPECT_EQ(Filter, "zembra");
  EXPECT_EQ(SeenAction, paRestore);
  // /end:poweroff was read as 4, which is written back as /end:shutdown.
  EXPECT_EQ(Seen.Options.End, 4);
  EXPECT_EQ(Seen.Options.ActErr, 5);
  EXPECT_EQ(Seen.Schedule.Title, "2nd Schedule");
  EXPECT_EQ(Seen.Schedule.Cycle, skWeekly);
  TWinRegisteredTask& T = Task("Photos");
  EXPECT_EQ(T.Definition.UserData, "Restore");
  // /hide and /wait:3 are new here, since the stored arguments had neither, while the prompt and
  // the error actions are carried over.
  EXPECT_EQ(T.Definition.Actions(0).GetArguments(),
            Tasks + "/Photos.rsj  /restore /hide /prompt:error /wait:3 /erractions:5 /end:shutdown");
  // The program of this installation, under the file name it had.
  EXPECT_EQ(T.Definition.Actions(0).GetPath(), "/opt/zembra/bin/zembra");
  ASSERT_EQ(T.Definition.TriggerCount(), 2);
  // The first schedule must keep its old start: an edit touches the chosen schedule alone.
  EXPECT_EQ(T.Definition.Triggers(0).Data().StartBoundary, "2024-12-01T03:00:00");
  EXPECT_EQ(T.Definition.Triggers(1).Data().StartBoundary, IsoToday(5, 45));
  EXPECT_EQ(TrgNr, 1);

  // The list left without a choice, or with none of the program's tasks.
  Wizard->SelectTask = [](const std::string&, const std::string&, int&, int&) { return 6; };
  EXPECT_EQ(Run(0, paBackup, ""), kWizListChanged);
  Wizard->SelectTask = [](const std::string&, const std::string&, int&, int&) { return 7; };
  Box->Shown.clear();
  // For the starter an empty list ends the wizard with a code of its own; for a backup it leads to
  // the offer of a new task, which the box, having no answers left, declines.
  EXPECT_EQ(Run(0, paStarter, ""), kWizNoTasks);
  EXPECT_EQ(Box->All(), "No scheduled tasks using ZvStarter found!\n");
  Box->Shown.clear();
  EXPECT_EQ(Run(0, paBackup, ""), kWizCancelled);
  EXPECT_EQ(Box->All(), "No scheduled tasks using Zembra found!\r\nCreate new task?\n");
}

// A refused "Done" loses nothing: the pages come back with what was
// entered, and a corrected second "Done" registers the task once, with one
// schedule, for a new task and for one being edited alike.
TEST_F(WizardTest, ARefusedDoneKeepsTheEntriesForTheNextTry) {
  TWinTask Stored;
  Stored.NewAction(taExec).SetPath(Program);
  Stored.AddTrigger(TTriggerData());
  ASSERT_GE(Folder().RegisterTask("Backup-Kept", Stored, "", ""), 0) << Folder().ErrorMessage;
  // Start is a function because the index of "Backup-Kept" must be looked up when its case runs,
  // after the first case has added another task to the folder.
  const struct {
    const char* Name;
    std::function<int()> Start;
    const char* Task;
  } Cases[] = {
      {"new task", [this] { return Run(-1, paBackup, Tasks + "/Daily backup.buj"); }, "Backup-Daily backup"},
      {"listed task", [this] { return Run(Task("Backup-Kept").TaskIndex + 1, paBackup, ""); }, "Backup-Kept"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Showings = 0;
    std::string Kept;
    Wizard->ShowPages = [&](TTaskWizard& W) {
      // The first showing enters an account that the system refuses; the second puts the usual
      // user back and leaves the description alone.
      if (++Showings == 1) {
        W.Pages.Description = "typed by hand";
        W.Pages.LoggedUser = false;
        W.Pages.User = "someone-else";
        W.Pages.Password = "secret";
        return true;
      }
      // Read before anything is corrected, so it proves what the wizard itself kept.
      Kept = W.Pages.Description;
      W.Pages.LoggedUser = true;
      W.Pages.User = Stored.Principal.UserId;
      W.Pages.Password.clear();
      return true;
    };
    Box->Shown.clear();
    EXPECT_EQ(C.Start(), kWizRegistered) << Box->All();
    EXPECT_EQ(Showings, 2);
    EXPECT_EQ(Kept, "typed by hand");
    // One box, for the refusal; the second try must go through silently.
    ASSERT_EQ(Box->Shown.size(), 1u) << Box->All();
    EXPECT_EQ(Task(C.Task).Definition.Registration.Description, "typed by hand");
    // A second trigger here would mean that the refused try had already added its schedule to the
    // definition.
    EXPECT_EQ(Task(C.Task).Definition.TriggerCount(), 1);
  }
}

TEST_F(WizardTest, WhatCannotBeShownOrRegisteredIsSaid) {
  TWinTask Stored;
  Stored.NewAction(taExec).SetPath(Program);
  TTriggerData AnyUser;
  // Type 9 starts at log on, which the wizard has no page for.
  AnyUser.Type = 9;
  Stored.AddTrigger(AnyUser);
  ASSERT_GE(Folder().RegisterTask("Logon", Stored, "", ""), 0) << Folder().ErrorMessage;
  // The whole XML is kept, to show that the refusal changes nothing in the stored task.
  const std::string Before = Task("Logon").Xml();
  Finish = true;
  bool Shown = false;
  // The assignment both notes the call and returns true, so pages opened by mistake would be
  // finished and show up below.
  Wizard->ShowPages = [&](TTaskWizard&) { return Shown = true; };
  EXPECT_EQ(Run(Task("Logon").TaskIndex + 1, paBackup, ""), kWizCancelled);
  EXPECT_FALSE(Shown);
  ASSERT_EQ(Box->Shown.size(), 1u);
  EXPECT_NE(Box->Shown[0].find("The trigger mode \"At log on\" is not supported"), std::string::npos);
  EXPECT_EQ(Task("Logon").Xml(), Before);

  // Another account is refused by the system; the task stays as it was,
  // and the pages come back with what was entered until they are cancelled.
  int Showings = 0;
  std::string UserShownAgain, DescriptionShownAgain;
  Wizard->ShowPages = [&](TTaskWizard& W) {
    if (++Showings == 2) {
      UserShownAgain = W.Pages.User;
      DescriptionShownAgain = W.Pages.Description;
      // Cancelling the second showing ends the loop of refused tries.
      return false;
    }
    W.Pages.LoggedUser = false;
    W.Pages.User = "someone-else";
    W.Pages.Password = "secret";
    W.Pages.Description = "typed by hand";
    return true;
  };
  Box->Shown.clear();
  EXPECT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizCancelled);
  EXPECT_EQ(Showings, 2);
  EXPECT_EQ(UserShownAgain, "someone-else");
  EXPECT_EQ(DescriptionShownAgain, "typed by hand");
  ASSERT_EQ(Box->Shown.size(), 1u);
  EXPECT_EQ(Box->Shown[0].rfind("Could not create or modify scheduled task!\r\n", 0), 0u) << Box->Shown[0];
  // The password typed on the page must not appear in the error text.
  EXPECT_EQ(Box->Shown[0].find("secret"), std::string::npos);
  EXPECT_LT(Folder().IndexOfTask("Backup-Daily backup"), 0);

  // Without a scheduler.
  TTaskWizard None(nullptr, Program);
  Box->Shown.clear();
  int A = 0, B = 0;
  EXPECT_EQ(None.Execute(-1, 0, paBackup, Tasks, "x.buj", "", A, B, false), kWizCancelled);
  EXPECT_EQ(Box->All(), "Scheduled tasks are not available on this computer!\n");
  // With no scheduler the status is empty, as for an unknown task.
  EXPECT_EQ(None.GetStatus(1), "");
}

TEST_F(WizardTest, LogonErrorsAreAskedAgain) {
  const struct {
    uint32_t Code;
    bool Again;
  } Cases[] = {{87, true},        {1326, true},       {0x80070530u, true}, {1332, true},
               {1333, false},     {5, false},         {1325, false},       {0x80070005u, false}};
  // Codes come plain or as an HRESULT with the Win32 code in its low 16 bits: 0x80070530 holds
  // 1328 and is asked again, 0x80070005 holds 5 and is not. 1325 and 1333 lie just outside the
  // accepted values.
  for (const auto& C : Cases) EXPECT_EQ(IsLogonErrorCode(C.Code), C.Again) << C.Code;
}

TEST_F(WizardTest, TheProgramPageNamesWhatIsMissing) {
  Wizard->ZvAction = paBackup;
  // The slash at the end is needed here, as the file names are put straight behind it.
  Wizard->FPath = Tasks + "/";
  Wizard->Pages.Options.Tasks = " ";
  EXPECT_EQ(Wizard->CheckProgramPage(), "No tasks specified!");
  // "Daily backup" passes because .buj is added to a name without an extension; the message shows
  // the same addition for Missing.
  Wizard->Pages.Options.Tasks = "\"Daily backup\",Missing";
  EXPECT_EQ(Wizard->CheckProgramPage(), "File not found:\r\n" + Tasks + "/Missing.buj");
  Wizard->Pages.Options.Tasks = "\"Daily backup.buj\"";
  EXPECT_EQ(Wizard->CheckProgramPage(), "");
  // A schedule's name is no file.
  Wizard->ZvAction = paSchedule;
  Wizard->Pages.Options.Tasks = "Week A";
  EXPECT_EQ(Wizard->CheckProgramPage(), "");
}

TEST_F(WizardTest, RunTimeLimitReachesTheService) {
  Edit = [](TWizardPages& P) {
    P.Schedule.AdvSet.UseLimit = true;
    // Entered in minutes, but the unit wants seconds: 90 * 60 = 5400.
    P.Schedule.AdvSet.MinutesLimit = 90;
    P.Schedule.AdvSet.NetworkOnly = true;
  };
  ASSERT_EQ(Run(-1, paBackup, Tasks + "/Daily backup.buj"), kWizRegistered) << Box->All();
  const std::string Service = zvtest::ReadFileBytes(UnitDir() + "/zembra-task-Backup\\x2dDaily\\x20backup.service");
  EXPECT_NE(Service.find("TimeoutStartSec=5400\n"), std::string::npos) << Service;
  EXPECT_TRUE(Task("Backup-Daily backup").Definition.Settings.RunOnlyIfNetwork);
}

TEST_F(WizardTest, RemovingOneScheduleRegistersTheRest) {
  TWinTask Stored;
  Stored.NewAction(taExec).SetPath(Program);
  for (const char* Start : {"2024-12-01T03:00:00", "2024-12-01T15:00:00"}) {
    TTriggerData Daily;
    Daily.Type = 2;
    Daily.StartBoundary = Start;
    Stored.AddTrigger(Daily);
  }
  ASSERT_GE(Folder().RegisterTask("Twice", Stored, "", ""), 0) << Folder().ErrorMessage;
  // The wizard counts tasks from 1, while TaskIndex and the schedule's index count from 0.
  const int Index = Task("Twice").TaskIndex + 1;
  EXPECT_TRUE(fs::exists(UnitDir() + "/zembra-task-Twice-2.timer"));
  // Removing the first of two schedules moves the 15:00 one up to number 1, so the timer file
  // numbered 2 must disappear.
  EXPECT_EQ(Wizard->DeleteTrigger(Index, 0), kWizRegistered) << Box->All();
  ASSERT_EQ(Task("Twice").Definition.TriggerCount(), 1);
  EXPECT_EQ(Task("Twice").Definition.Triggers(0).Data().StartBoundary, "2024-12-01T15:00:00");
  EXPECT_FALSE(fs::exists(UnitDir() + "/zembra-task-Twice-2.timer"));
  Box->Shown.clear();
  EXPECT_EQ(Wizard->DeleteTrigger(Task("Twice").TaskIndex + 1, 3), kWizCancelled);
  // Index 3 is reported as schedule 4, the way the user counts.
  EXPECT_EQ(Box->All(), "Error deleting schedule 4\n");
  EXPECT_EQ(Wizard->DeleteTrigger(99, 0), kWizCancelled);
  // The small list operations ignore indexes outside the folder.
  EXPECT_EQ(Wizard->GetStatus(0), "");
  EXPECT_EQ(Wizard->GetStatus(99), "");
  EXPECT_NE(Wizard->GetStatus(Task("Twice").TaskIndex + 1).find("Status: Ready\r\nLast run time: "),
            std::string::npos);
  // Passes if nothing happens: there is no result to look at, but the calls must return without
  // disturbing "Twice".
  Wizard->RunTask(99);
  Wizard->DeleteTask(99);
  Wizard->DeleteTask(Task("Twice").TaskIndex + 1);
  EXPECT_LT(Folder().IndexOfTask("Twice"), 0);
  // Deleting the task takes its unit files away too, so the manager is left with nothing to start.
  EXPECT_FALSE(fs::exists(UnitDir() + "/zembra-task-Twice.service"));
}

}  // namespace
