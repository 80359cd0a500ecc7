#include "ui/main/MainRun.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/logic/MenuCommands.h"
#include "app/logic/SessionEnd.h"
#include "app/logic/SingleInstance.h"
#include "app/logic/StartUp.h"
#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "platform/SysErrors.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/common/ShowTextDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/EditorLink.h"
#include "ui/main/MainTray.h"
#include "ui/main/PrefsDlg.h"
#include "ui/main/StartDlg.h"
#include "ui/main/StartScreen.h"
#include "tasks/backup/run/RunHost.h"
#include "ui/main/StopSignalWatch.h"
#include "ui/main/UpdateDlg.h"
#include "ui/main/WindowRun.h"
#include "ui/editor/VerifyHandOver.h"
#include "ui/tasks/TaskDialogs.h"
#include "ui/transfer/ConfirmCertDlg.h"

namespace {

// The exit code of a start whose window cannot be shown.
constexpr int kExitNoWindow = 6;

// Installs the windowed message box, prompter and text window for as long
// as the window runs.
class TWindowedHandlers {
public:
  TWindowedHandlers() {
    SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
    SetPromptHandler(std::make_shared<TQtPrompter>());
    SetShowTextHandler(ShowTextWindowUi);
    InstallPlaceholderDialog();
  }
  ~TWindowedHandlers() {
    SetMessageBoxHandler(nullptr);
    SetPromptHandler(nullptr);
    SetShowTextHandler(nullptr);
    SetSelectPlaceholderHandler(nullptr);
  }
  TWindowedHandlers(const TWindowedHandlers&) = delete;
  TWindowedHandlers& operator=(const TWindowedHandlers&) = delete;

private:
  TCertDialogQuestion CertQuestion_;
};

TApplicationOptions OptionsOf(const TRunSettings& Cmd) {
  TApplicationOptions Options;
  Options.NoScale = Cmd.NoScale;
  Options.DarkStyle = Cmd.UseDarkMode;
  Options.FollowDesktopStyle = ZvSettings.ViewSettings.DarkMode;
  return Options;
}

std::unique_ptr<QApplication> MakeApplication(const TApplicationOptions& Options) {
  std::unique_ptr<QApplication> App = CreateApplication(Options);
  if (!App) return App;
  // The window hides into the notification area and dialogs come and go
  // meanwhile: the program ends when it says so, not with its last window.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(ApplicationIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("zembra"));
  return App;
}

// The first start: default preferences, or an archive of exported ones.
void AskFirstStart(TProgramSettings& Settings) {
  const int Answer = ButtonSelectDialog(
      MakeWindowCaption("", ""),
      _("The program was started for the first time on your computer.\r\nDo you want to use the "
        "default program preferences\r\nor import formerly exported program preferences and task files?"),
      mtConfirmation, {}, {_("Default"), _("Import")}, _("Customize the program preferences"), 0,
      kSelectOptionBit, "");
  if (Answer < 0) return;
  if ((Answer & 0xFF) == 1) {
    const QString Zip = QFileDialog::getOpenFileName(nullptr, ZvTr("Import program preferences"),
                                                     ToQ(UserDocDir), QStringLiteral("ZvSave (*.zip)"));
    if (!Zip.isEmpty()) {
      TImportTargets Targets;
      Targets.SettingsFile = Settings.FileName();
      Targets.TaskDir = CurTaskDir;
      Targets.ReloadSettings = [&Settings] {
        Settings.LoadFromIni(Settings.FileName());
        return CurTaskDir;
      };
      Targets.ConfirmOverwrite = [](const std::string& Name) {
        return ConfirmDialog(SafeFormat(_("File \"%s\" already exists.\r\nDo you want to replace it?"), {Name}));
      };
      const TImportResult Result = ImportSettings(FromQ(Zip), true, Targets);
      if (Result.Error) ErrorDialog(Result.Message);
      else if (!Result.Message.empty()) InfoDialog(Result.Message);
    }
  }
  if (Answer & kSelectOptionBit) EditPreferences(nullptr, 3);
}

// The first task of the command line as a full task file name.
std::string FirstTask(const TRunSettings& Cmd, const std::string& Ext) {
  std::string List = Cmd.CmdTasks;
  const std::string Item = ReadNextQuotedItem(List, ',', '"');
  // A restore, verify or cleanup task keeps its own extension: "x.rsj" is
  // no backup task "x.rsj.buj".
  const std::string Own = AnsiLowerCase(GetFileExtNoDot(Item));
  if (Own == "rsj" || Own == "vfj" || Own == "cuj") return MakeTaskFileName(Item, Own);
  return MakeTaskFileName(Item, Ext);
}

// A backup the start dialog started: the window stays hidden, its icon
// turns while the run works, and the program ends with the run's code.
int RunAndEnd(TBuMainForm& Form, const TProgramSettings& Settings, const std::string& TaskFile) {
  char Path[4096];
  const ssize_t N = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
  const std::string Program = N > 0 ? std::string(Path, static_cast<size_t>(N)) : std::string("zembra");
  std::string Message;
  if (!Form.Run()->Start(
          {Program, "-force", "-prompt:wait", "-notray", "-ini:" + Settings.FileName(), TaskFile}, Message)) {
    ErrorDialog(Message);
    return 4;
  }
  Form.Tray()->Show(ProgramVersionText(3) + "\r\n" + _("Backup task") + ": " + ExtractFileName(TaskFile));
  Form.Tray()->StartAnimation({});
  QEventLoop Loop;
  int Code = 0;
  QObject::connect(Form.Run(), &TWindowRun::finished, &Loop, [&](int C) {
    Code = C;
    Loop.quit();
  });
  Loop.exec();
  Form.Tray()->Remove();
  return Code;
}

}  // namespace

extern "C" int ZvRunMainWindow(const TRunSettings& Cmd, TProgramSettings& Settings,
                               const TMainWindowStart& Start) {
  TWindowedHandlers Handlers;
  std::unique_ptr<QApplication> App = MakeApplication(OptionsOf(Cmd));
  if (!App) {
    std::fprintf(stderr, "zembra: %s\n", _("No display: this start needs the main window."));
    return kExitNoWindow;
  }
  // The start screen shows while the window is built; the window, or the
  // first start's question, takes its place.
  std::unique_ptr<TStartScreen> Splash;
  if (ShowsStartScreen(Cmd, ZvSettings.StartSettings.NoSplashScreen)) {
    Splash = std::make_unique<TStartScreen>();
    Splash->ShowMsg(ProgramVersionText(3), CopyrightLine(), StartScreenHint(Start.StartFlags));
  }
  TWinTaskScheduler* Scheduler = Start.AwaitScheduler ? Start.AwaitScheduler() : nullptr;
  ApplyToolTips(ZvSettings.ViewSettings.ShowToolTips);
  // The preferences write these settings; the window joins in once it exists.
  TPrefsHost Host;
  Host.Settings = &Settings;
  Host.Portable = Cmd.IsPortable;
  SetPrefsHost(Host);
  if (Start.FirstStart) {
    Splash.reset();
    AskFirstStart(Settings);
  }

  auto Form = std::make_unique<TBuMainForm>(Settings, nullptr, Scheduler);
  Form->SetNoAutoMenu(Cmd.NoAutoMenu);
  {
    TBuMainForm* Window = Form.get();
    // The list shown is the list the preferences check against a new task
    // folder, and the list they give back is shown.
    Host.Collect = [Window, &Settings] {
      Settings.BackupTasks = Window->BackupPage()->Items();
      Settings.CurrentTask = Window->BackupPage()->CurrentTask();
    };
    Host.Applied = [Window, &Settings] {
      Window->BackupPage()->Load(Settings.BackupTasks, Settings.CurrentTask);
      Window->ShowPrinter();
    };
    Host.EndProgram = [Window] { Window->EndProgram(); };
    SetPrefsHost(Host);
  }
  // The editor's "Verify backup ..." opens the verify window.
  SetVerifyHandOver(&VerifyBackupTask);
  Splash.reset();
  if (Start.Instance) {
    TBuMainForm* Target = Form.get();
    Start.Instance->SetHandler([Target](const TInstanceRequest& Request) {
      // Always through the event loop, also on this thread: the requests
      // that ended a waiting automatic start arrive while the handler is
      // set, and an editor one of them opens must neither come before the
      // window is ready nor hold up the answers to the requests after it.
      QMetaObject::invokeMethod(
          Target, [Target, Request] { Target->OpenTaskFromInstance(Request); },
          Qt::QueuedConnection);
    });
  }
  int ExitCode = 0;
  bool ShowWindow = true;
  if (Cmd.ProtTask) {
    // "-showlog": the log alone, then the end.
    std::string List = Cmd.CmdTasks;
    const std::string Item = ReadNextQuotedItem(List, ',', '"');
    Form->Logs().ShowLog(nullptr, Item.empty() ? std::string() : MakeTaskFileName(Item, "log"), true);
    ShowWindow = false;
  } else if (!Cmd.CmdTasks.empty()) {
    const std::string Task = FirstTask(Cmd, "buj");
    const std::string Ext = AnsiLowerCase(GetFileExtNoDot(Task));
    if ((Ext == "rsj" || Ext == "vfj" || Ext == "cuj") && Cmd.DoEdit) {
      // "-edit" opens a restore, verify or cleanup task in its own window
      // and ends with it, as it does for a backup task and the editor.
      const TToolKind Kind = Ext == "rsj" ? tkRestore : Ext == "vfj" ? tkVerify : tkCleanup;
      Form->ToolDialogs().EditTask(Kind, Task, Form.get());
      ShowWindow = false;
    } else if (Ext == "rsj" || Ext == "vfj" || Ext == "cuj") {
      // A restore, verify or cleanup file opens for editing, then the
      // window shows its panel.
      if (Form->EditToolFile(Task) == 4) Form->ShowBackupsPage();
    } else if (Cmd.DoEdit) {
      const std::string Saved = EditBackupTask(Form.get(), Task, 0, {});
      if (!Saved.empty()) Form->BackupPage()->AddBackupTask(Saved);
      ShowWindow = false;
    } else {
      const std::string Title = ProgramVersionText(3);
      switch (ConfirmTaskStart(Title, Task)) {
        case kStartBackup:
          ExitCode = RunAndEnd(*Form, Settings, Task);
          ShowWindow = false;
          break;
        case kStartEdit: {
          Form->BackupPage()->ShowTaskFile(Task);
          const std::string Saved = EditBackupTask(Form.get(), Task, 0, {});
          if (!Saved.empty()) Form->BackupPage()->AddBackupTask(Saved);
          break;
        }
        case kStartControlPanel:
          Form->BackupPage()->ShowTaskFile(Task);
          break;
        default:
          ShowWindow = false;
          break;
      }
    }
  } else if (Cmd.DoEdit) {
    const std::string Saved = EditBackupTask(Form.get(), {}, 0, {});
    if (!Saved.empty()) Form->BackupPage()->AddBackupTask(Saved);
    ShowWindow = false;
  }
  if (ShowWindow) {
    // A stop signal ends the program as "Quit program" does.
    TStopSignalWatch Stops;
    QObject::connect(&Stops, &TStopSignalWatch::stopRequested, Form.get(), [&Form](int Signal) {
      // The session's end (SIGTERM, SIGHUP) first runs the backups set up
      // for logoff, as the waiting automatic start does.
      if (Signal == SIGTERM || Signal == SIGHUP) {
        Form->SessionEnding();
        return;
      }
      Form->EndProgram();
    });
    Form->ShowMainWindow();
    Form->Tray()->Show();
    Form->StartSchedules();
    // The weekly update check: its question waits while a backup started
    // here runs, and is asked on the window's thread.
    auto Busy = std::make_shared<std::atomic<bool>>(false);
    TAutoUpdateCheck Updates(Settings, Cmd.UpdateCheck);
    Updates.IsPortable = Cmd.IsPortable;
    Updates.CanShowResult = [Busy] { return !Busy->load(); };
    TBuMainForm* Window = Form.get();
    UseUpdateWindows(Updates.Install, Window);
    Updates.Install.EndProgram = [Window] { Window->EndProgram(); };
    Updates.OnResultReady = [Window, &Updates] {
      PostToThreadOf(Window, [&Updates] { Updates.UpdateCheckDone(); });
    };
    QObject::connect(Window->BackupPage(), &TBackupTaskPage::runStarted, Window, [Busy] { *Busy = true; });
    QObject::connect(Window->Run(), &TWindowRun::finished, Window, [Busy, &Updates] {
      *Busy = false;
      Updates.Recheck();
    });
    Updates.AutoCheckForUpdate();
    App->exec();
    Updates.TerminateUpdateThread();
    ExitCode = Form->ExitCode();
  }
  // "Shutdown" or "Log out" from the tray: the window is closed and the
  // settings are stored; now the session or the machine ends.
  const TDownMode End = Form->PendingEnd();
  // Requests that come now find nobody: the program is ending.
  if (Start.Instance) Start.Instance->SetHandler([](const TInstanceRequest&) {});
  SetPrefsHost({});
  SaveTaskDialogSettings();
  DestroyTaskDialogs();
  SetVerifyHandOver({});
  Form.reset();
  if (End != dmNone && !EndSessionBy(End)) {
    ErrorDialog(SafeFormat(_("Error on shutting down or logging off!\r\n%s"), {SystemErrorText(GetLastError())}));
  }
  return ExitCode;
}

extern "C" int ZvConfirmTaskStart(const char* Title, const char* TaskFile, bool DarkStyle) {
  TApplicationOptions Options;
  Options.DarkStyle = DarkStyle;
  Options.FollowDesktopStyle = ZvSettings.ViewSettings.DarkMode;
  Options.CancelQuestionsOnStop = true;
  TWindowedHandlers Handlers;
  std::unique_ptr<QApplication> App = MakeApplication(Options);
  if (!App) return kStartUnavailable;
  const int Answer = ConfirmTaskStart(Title, TaskFile);
  return StopSignalArrived() ? kStartStopped : Answer;
}
