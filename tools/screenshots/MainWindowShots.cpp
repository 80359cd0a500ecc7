// The main window and its small dialogs for the screenshot list: two backup
// tasks and a comment line in "My backup tasks", the second task shown.
#include "tools/screenshots/MainWindowShots.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "app/logic/ProgramSettings.h"
#include "core/ProgramInfo.h"
#include "core/ZvSettings.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/MainTray.h"
#include "ui/main/ToolsPage.h"
#include "ui/main/SchedTasksPage.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/main/StartDlg.h"
#include "ui/main/StartScreen.h"

namespace {

// The task files and the settings live as long as the tool.
QTemporaryDir& Folder() {
  // Created at the first call; QTemporaryDir removes the folder with its contents when the static
  // object is destroyed at exit.
  static QTemporaryDir Dir;
  return Dir;
}

// Writes a small task file and returns its full path. Global has to end with its own line break,
// because the DirCount line is appended directly to it. A second call with the same name replaces
// the file.
std::string WriteTask(const std::string& Name, const std::string& Global) {
  const std::string Path = Folder().filePath(QString::fromStdString(Name + ".buj")).toStdString();
  // The stream is a temporary, so the file is closed and complete at the end of this statement.
  std::ofstream(Path) << "[Global]\r\n" << Global << "DirCount=1\r\n\r\n[Dir000]\r\nEnabled=1\r\nSource=/home/anna/Documents\r\n";
  return Path;
}

TProgramSettings& Settings() {
  // One object for all pictures: MainWindowShot fills it, and MainWindowPageShot later changes the
  // same object, which the window was given.
  static TProgramSettings S(ZvSettings);
  return S;
}

}  // namespace

// Prepares global settings, task files and the task list before it constructs the form that takes
// them. Other functions here cast the result back to TBuMainForm, so the returned window has to
// remain of that class.
std::unique_ptr<QWidget> MainWindowShot() {
  // The comment lines take their colours from the settings' defaults.
  SetDefaultSettings(ZvSettings);
  // The trailing slash is needed, since file names are appended to this folder without a
  // separator.
  CurTaskDir = Folder().path().toStdString() + "/";
  WriteTask(
      "Documents daily",
      "Note=My letters, invoices and the photos of the family\r\nDestination=/media/anna/backup/daily\r\n"
      "DestMode=3\r\nLogFile=2\r\nLastBackup=2024-05-01 20:00:01\r\n");
  const std::string Weekly = WriteTask(
      "Projects weekly",
      "Note=Source code and drawings, one archive a week\r\nDestination=/media/anna/backup/weekly\r\n"
      "DestMode=4\r\nZipName=Projects-%date%\r\nCompress=1\r\nEncrypt=1\r\nSendMail=1\r\nBakFiles=1\r\n"
      "LogFile=1\r\n");
  TProgramSettings& S = Settings();
  // The list holds bare file names, whereas CurrentTask takes the full path; the entry flagged
  // true is the comment line.
  S.BackupTasks = {{"Documents daily.buj", false}, {"==> every week", true}, {"Projects weekly.buj", false}};
  S.CurrentTask = Weekly;
  // A backup failed since the error log was last looked at: the page shows
  // its error button.
  ErrorCount = 1;
  return std::make_unique<TBuMainForm>(S);
}

// A menu shows only while it is open: its entries are laid into a window,
// menus side by side. Window owns the actions; it goes with the picture's
// window.
std::unique_ptr<QWidget> MenusSideBySide(std::unique_ptr<QWidget> Window, const QString& Title,
                                         const std::vector<std::pair<const char*, QMenu*>>& Menus) {
  auto Host = std::make_unique<QWidget>();
  Host->setWindowTitle(Title);
  auto* Row = new QHBoxLayout(Host.get());
  for (const auto& [Name, From] : Menus) {
    // A submenu that findChild did not find arrives as null and is simply left out of the row.
    if (!From) continue;
    // A new menu is filled with the existing actions, which are shared and not copied, so the
    // original menu stays as it is.
    auto* Menu = new QMenu(Host.get());
    // Without its popup window type the menu becomes an ordinary child that the layout can place.
    Menu->setWindowFlags(Qt::Widget);
    Menu->setObjectName(QString::fromLatin1(Name));
    Menu->setToolTipsVisible(true);
    Menu->addActions(From->actions());
    // Laid out, a menu would give way to its neighbours and cut its texts.
    Menu->ensurePolished();
    // The size hint depends on the style and font, which is why the menu is polished first.
    Menu->setMinimumSize(Menu->sizeHint());
    Row->addWidget(Menu, 0, Qt::AlignTop);
  }
  // Host takes over ownership and deletes the window along with itself. The Qt::Window flag keeps
  // it a separate window, so it does not appear inside the row of menus.
  Window.release()->setParent(Host.get(), Qt::Window);
  return Host;
}

// The tray menu's entries and two of its submenus.
std::unique_ptr<QWidget> MainTrayMenuShot() {
  std::unique_ptr<QWidget> Window = MainWindowShot();
  // The pointer is fetched before Window is moved away. It stays valid afterwards, because the
  // form lives on as a child of the new host.
  QMenu* Tray = static_cast<TBuMainForm*>(Window.get())->Tray()->Menu();
  return MenusSideBySide(std::move(Window), QStringLiteral("Zembra"),
                         {{"mnTray", Tray},
                          {"mnShutdown", Tray->findChild<QMenu*>(QStringLiteral("itmShutdown"))},
                          {"mnUtilities", Tray->findChild<QMenu*>(QStringLiteral("itmUtilities"))}});
}

// A user manager for the scheduler's page: a stand-in "systemctl" first on
// PATH that reports two timers of this program, one whose last run failed,
// and private XDG folders for the tasks and their units. The environment
// is the program's again when the object goes.
class TShotManager {
public:
  // Creates the folders and the script before it redirects the environment to them. Each variable
  // goes through Set, so that the destructor knows what to put back.
  TShotManager() {
    const std::string Dir = Folder().path().toStdString() + "/manager";
    for (const char* Sub : {"/bin", "/data", "/config", "/runtime"}) QDir().mkpath(QString::fromStdString(Dir + Sub));
    // The shell takes the first matching pattern, so the timer query for Documents must stand
    // before the general one. Backslashes are reduced in stages: four in this source are two in
    // the script, and the JSON reader turns those into one, giving the \x20 by which systemd
    // writes a space in a unit name. In the show branch, only units with Projects in their name
    // report status 4; calls that match nothing print nothing and succeed.
    std::ofstream(Dir + "/bin/systemctl")
        << "#!/bin/sh\n"
           "case \"$*\" in\n"
           "  *Version*) echo Version=252 ;;\n"
           "  *list-timers*Documents*) printf '%s\\n' '[{\"next\":1714680000000000,\"last\":1714593600000000,"
           "\"unit\":\"zembra-task-Documents\\\\x20daily-1.timer\"}]' ;;\n"
           "  *list-timers*) printf '%s\\n' '[{\"next\":1714680000000000,\"last\":1714075200000000,"
           "\"unit\":\"zembra-task-Projects\\\\x20weekly-1.timer\"}]' ;;\n"
           "  *show*) for a in \"$@\"; do case \"$a\" in *.service)\n"
           "      status=0; case \"$a\" in *Projects*) status=4 ;; esac\n"
           "      printf 'Result=success\\nExecMainStatus=%s\\nId=%s\\nActiveState=inactive\\n' \"$status\" \"$a\" ;;\n"
           "    esac; done ;;\n"
           "esac\nexit 0\n";
    // Without the execute permission the search along PATH would pass over the script.
    chmod((Dir + "/bin/systemctl").c_str(), 0755);
    const char* Path = std::getenv("PATH");
    // The script's folder goes in front so that it is found before a real systemctl; the rest of
    // PATH stays available to the script and the program.
    Set("PATH", Dir + "/bin:" + (Path ? Path : "/usr/bin:/bin"));
    Set("XDG_DATA_HOME", Dir + "/data");
    Set("XDG_CONFIG_HOME", Dir + "/config");
    Set("XDG_RUNTIME_DIR", Dir + "/runtime");
  }
  ~TShotManager() {
    // A variable that was unset before is removed again instead of being left empty. Each name was
    // saved once, so the order of restoring does not matter.
    for (const auto& [Name, Value] : kept_) {
      if (Value) setenv(Name.c_str(), Value->c_str(), 1);
      else unsetenv(Name.c_str());
    }
  }
  // A copy would restore the environment a second time, possibly after someone else had changed
  // it.
  TShotManager(const TShotManager&) = delete;
  TShotManager& operator=(const TShotManager&) = delete;

  // The scheduler with a daily and a weekly backup task.
  std::unique_ptr<TWinTaskScheduler> Connect() {
    // Has to run while this object is alive, because the store depends on the redirected folders.
    // Both tasks are registered before the scheduler is set up.
    TWinTaskFolder Store("\\");
    Store.RegisterTask("Documents daily", Task(CurTaskDir + "Documents daily.buj", 2, 0), "", "");
    Store.RegisterTask("Projects weekly", Task(CurTaskDir + "Projects weekly.buj", 3, 16), "", "");
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    InitWinTaskScheduler(Scheduler);
    return Scheduler;
  }

private:
  void Set(const char* Name, const std::string& Value) {
    const char* Old = std::getenv(Name);
    // The old value is copied before setenv replaces it; an empty optional marks a variable that
    // did not exist.
    kept_.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
    setenv(Name, Value.c_str(), 1);
  }
  static TWinTask Task(const std::string& File, int Type, int Days) {
    TWinTask T;
    // The window lists the tasks that start its own program.
    T.NewAction(taExec).SetPath(QDir(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString());
    // The quotes keep a path with spaces, such as "Documents daily.buj", together as one argument.
    T.Actions(0).SetArguments("\"" + File + "\" /force /prompt:delay");
    T.Principal.UserId = "anna";
    T.Registration.Date = "2024-04-12T18:22:05";
    TTriggerData Trigger;
    Trigger.Type = Type;
    Trigger.StartBoundary = "2024-04-15T20:00:00";
    Trigger.DaysOfWeek = static_cast<uint16_t>(Days);
    T.AddTrigger(Trigger);
    // The weekly task gets a logon trigger as well, so it has two triggers where the daily one has
    // a single trigger.
    if (Type == 3) {
      TTriggerData Logon;
      Logon.Type = 9;
      T.AddTrigger(Logon);
    }
    return T;
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// Writes the job files for the tool pages, makes the main window, and then branches by page.
// "scheduler" and "schedules" return early; a name that is not recognised ends up on the restore
// page.
std::unique_ptr<QWidget> MainWindowPageShot(const char* Page) {
  const std::string Dir = Folder().path().toStdString() + "/";
  std::ofstream(Dir + "Documents from daily.rsj")
      << "[Restore]\r\nSource=/media/anna/backup/daily\r\nDestDir=/home/anna/Restored\r\nMode=4\r\n"
         "TimeCount=14\r\nFilterMode=1\r\nFilter=*.odt;*.ods\r\nOverwrite=1\r\n";
  std::ofstream(Dir + "Photos.rsj") << "[Restore]\r\nSource=/media/anna/backup/photos.zip\r\nRestoreMode=2\r\nOrigin=1\r\n";
  std::ofstream(Dir + "Check weekly archive.vfj")
      << "[Verify]\r\nSource=/media/anna/backup/weekly/Projects-2024-05-01.zip\r\nVerifyMode=2\r\n"
         "DestDir=/home/anna/Projects\r\nMode=2\r\nDate=2024-04-01\r\n";
  std::ofstream(Dir + "Old security copies.cuj")
      << "[Cleanup]\r\nDirectory=/media/anna/backup/daily\r\nSubject=2\r\nFilterMode=1\r\nFilter=*.zip\r\n"
         "Mode=3\r\nTimeCount=6\r\n";
  std::unique_ptr<QWidget> Window = MainWindowShot();
  auto* Form = static_cast<TBuMainForm*>(Window.get());
  TProgramSettings& S = Settings();
  const std::string P(Page);
  if (P == "scheduler") {
    // Static, because the window receives only a plain pointer and is still in use after this
    // function has returned.
    static std::unique_ptr<TWinTaskScheduler> Scheduler;
    // The first window is not needed here, but making it has filled the settings that the second
    // one takes.
    Window.reset();
    TShotManager Manager;
    Scheduler = Manager.Connect();
    auto Shown = std::make_unique<TBuMainForm>(S, nullptr, Scheduler.get());
    Shown->ShowSchedulerPage();
    TSchedTasksPage* Page = Shown->SchedTasksPage();
    // The position is looked up by name, so the order in which the folder lists its tasks does not
    // matter.
    Page->Logic().Select(Scheduler->TaskFolder()->IndexOfTask("Projects weekly"), 0);
    Page->UpdateView();
    return Shown;
  }
  if (P == "schedules") {
    // Only the first two slots are filled, and both before the page is shown with the first one
    // selected.
    TAutoTask& Slot = Form->Auto().AutoTasks[0];
    Slot.TaskPath = Dir + "Documents daily.buj";
    Slot.TaskName = "Documents daily";
    Slot.BuProcess = asDailyAt;
    Slot.NextTime = 45412.8333;  // 2024-05-01 20:00
    TAutoTask& Weekly = Form->Auto().AutoTasks[1];
    Weekly.TaskPath = Dir + "Projects weekly.buj";
    Weekly.TaskName = "Projects weekly";
    Weekly.BuProcess = asWeekly;
    Weekly.WeekDay = 16;
    Form->ShowAutoBackups(0);
    return Window;
  }
  const TToolKind Kind = P == "verify" ? tkVerify : P == "cleanup" ? tkCleanup : tkRestore;
  S.RestoreTasks = {{"Documents from daily.rsj", false}, {"Photos.rsj", false}};
  S.VerifyTasks = {{"Check weekly archive.vfj", false}};
  S.CleanupTasks = {{"Old security copies.cuj", false}};
  // The form was constructed before these lists were set, so the panels are loaded explicitly. All
  // three are filled, although only the one for Kind is shown.
  Form->ToolsPage()->Panel(tkRestore)->Load(S.RestoreTasks, {});
  Form->ToolsPage()->Panel(tkVerify)->Load(S.VerifyTasks, {});
  Form->ToolsPage()->Panel(tkCleanup)->Load(S.CleanupTasks, {});
  Form->ShowToolsPage(Kind);
  return Window;
}

// The details are entered by hand and not read from a task file, so the picture can show
// encryption, mail, security copies and an active time schedule together.
std::unique_ptr<QWidget> StartDialogShot() {
  TStartTaskInfo Info;
  Info.Crypt = TCryptSymbol::csBoth;
  Info.CryptHint = "Encrypt and compress files";
  Info.Mail = true;
  Info.SecurityCopies = true;
  Info.SlotSymbol = kSlotSymbolActive;
  Info.SlotHint = "Time schedule for backup: At 20:00 on Mon, Wed, Fri";
  Info.Destination = "/media/anna/backup/weekly/Projects-2024-05-01.zip";
  Info.DestinationHint = "Directories to be backed up:\r\n/home/anna/Projects";
  Info.Method = "Method: One zip archive for the whole task";
  Info.Mode = "Full backup (all files)";
  Info.LastBackup = "Last backed up: 2024-04-24 20:00:03";
  Info.Note = {"Source code and drawings,", "one archive a week"};
  auto Dialog = std::make_unique<TStartDialog>();
  Dialog->Prepare("Zembra - 64-bit (6.0.0)", "/home/anna/Documents/Zembra/Projects weekly.buj", Info);
  return Dialog;
}

std::unique_ptr<QWidget> StartImmDialogShot() {
  auto Dialog = std::make_unique<TStartImmDialog>();
  Dialog->Prepare("Documents daily");
  return Dialog;
}

std::unique_ptr<QWidget> ShowInfoDialogShot() {
  auto Dialog = std::make_unique<TShowInfoDialog>();
  Dialog->Prepare("Zembra - 64-bit (6.0.0.0)",
                  "Automatic backups:\r\n1: Documents daily - At 20:00 on Mon-Fri\r\n"
                  "2: Projects weekly - On first logoff on Fri",
                  "Control Panel", true);
  return Dialog;
}

std::unique_ptr<QWidget> StartScreenShot() {
  // The texts are set first; the labels are then all made visible by hand.
  auto Screen = std::make_unique<TStartScreen>();
  Screen->ShowMsg("Zembra - 64-bit (6.0.0)", CopyrightAddressLines(), "Starting Zembra");
  // As the screen looks once its texts have followed the logo.
  for (QLabel* L : Screen->findChildren<QLabel*>()) L->setVisible(true);
  return Screen;
}
