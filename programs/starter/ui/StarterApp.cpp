/*
 * Runs the starter where a display is needed: its main window with the scheduler commands behind
 * it, or one unattended run that may have to ask something first. Both entry points begin with
 * MakeApplication, which creates the Qt application and installs the handlers for message boxes
 * and prompts, so no box may be opened before it. They remove the handlers again at the end, and
 * without a display both return seNoDisplay after a line on stderr. TStarterScheduling holds the
 * scheduler and its wizard and serves the window's three scheduler callbacks.
 */
#include "programs/starter/ui/StarterApp.h"

#include <QApplication>
#include <QCheckBox>

#include <cstdio>

#include "app/logic/SessionPrograms.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Modules.h"
#include "programs/starter/StarterUnattended.h"
#include "programs/starter/ui/StarterMain.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/scheduler/ShortcutDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"

namespace {

// Returns null when no application could be created, and the handlers are then left unset. They
// are installed last because they show Qt widgets, which need the application object.
std::unique_ptr<QApplication> MakeApplication(const TStarterCommandLine& Options) {
  TApplicationOptions app;
  app.DarkStyle = Options.UseDarkMode;
  // Without "-dark" the look follows the desktop when the main program's
  // language settings ask for that.
  app.FollowDesktopStyle = !Options.UseDarkMode && ReadIniBool(LangCfgFile, "Config", "DarkMode", false);
  app.ProgramName = "ZvStarter";
  app.DesktopEntry = "zvstarter";
  std::unique_ptr<QApplication> application = CreateApplication(app);
  if (!application) return nullptr;
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  return application;
}

// Offers the six ways to end a backup run and returns the dialog's result. CheckForce gets this
// function through the PromptChoice hook.
int PromptBeforeRun(const std::string& Caption) {
  TFontStyles bold;
  bold.Include(fsBold);
  TSelectDialog dialog;
  // Where the session's programs cannot be ended the box says why.
  const QString off = ToQ(TerminateUnavailableText());
  // The box is found by its object name; if the dialog has none of that name, the pointer is null
  // and the step is skipped. An empty reason leaves the box enabled.
  if (auto* term = dialog.findChild<QCheckBox*>(QStringLiteral("cbOption")); term && !off.isEmpty()) {
    term->setEnabled(false);
    term->setToolTip(off);
  }
  return dialog.Execute(kDefaultDialogPos, "Zembra", Caption, mtConfirmation, bold,
                        {_("Only backup"), _("Backup + Suspend"), _("Backup + Hibernate"), _("Backup + Log out"),
                         _("Backup + Restart"), _("Backup + Shutdown")},
                        _("Terminate all running programs before starting backups"), 200, 0, "");
}

// Joins without quoting: "A" and "B" give "A,B", and an empty list gives an empty text.
std::string CommaText(const std::vector<std::string>& Items) {
  std::string text;
  for (const std::string& item : Items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// The scheduled-task wizard and the start-option dialog behind the window's
// scheduler seam.
struct TStarterScheduling {
  // Declared before Wizard and so destroyed after it, since the wizard is given a raw pointer to
  // this scheduler.
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  // Result of InitWinTaskScheduler. A value below 0 means the scheduler did not start, and the
  // error texts are derived from it.
  int32_t Status = 0;
  std::unique_ptr<TTaskScheduleDialog> Wizard;
  std::string JobDir;
  std::string Program;

  void NewTask(QWidget* Parent, const std::string& Options, const std::vector<std::string>& Groups) {
    if (!Wizard->IsAvailable()) {
      ErrorDialog(TaskSchedulerErrorText(Status));
      return;
    }
    TShortcutDialog dialog(Parent);
    std::string name, command = Options;
    if (!dialog.Execute(_("Create scheduled task (systemd timer)"), _("Name of task:"), false, CommaText(Groups), name,
                        command, _("Next")))
      return;
    // A result of 4 runs the wizard again, with retry set from the second pass on; another result
    // ends the loop.
    bool retry = false;
    while (Wizard->Execute(-1, paStarter, JobDir, name, command, retry) == 4) retry = true;
  }

  void EditTask(QWidget* Parent, const std::vector<std::string>& Groups, const std::string& Options) {
    if (!Wizard->IsAvailable()) {
      ErrorDialog(TaskSchedulerErrorText(Status));
      return;
    }
    // A result of 7 is taken as no scheduled task being found. The question is asked in that case
    // alone, and a yes goes on to NewTask with the options passed in.
    if (Wizard->Execute(0, paStarter, JobDir, "", CommaText(Groups), false) == 7 &&
        ConfirmDialog(SafeFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"), {"ZvStarter"})))
      NewTask(Parent, Options, Groups);
  }

  // Asks for a name and a command line, then writes a link on the desktop that starts Program with
  // them. Cancel, or a no to replacing an existing link, ends it before anything is written.
  void Shortcut(QWidget* Parent, const std::string& Options, const std::vector<std::string>& Groups) {
    TShortcutDialog dialog(Parent);
    std::string name, command = Options;
    if (!dialog.Execute(_("Create Desktop shortcut"), _("Name of shortcut:"), true, CommaText(Groups), name,
                        command, ""))
      return;
    const std::string link = AddPathDelimiter(GetSpecialFolderPath(16)) + name + ".lnk";
    if (FileExists(ShellLinkFileName(link), false) &&
        !ConfirmDialog(SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {name})))
      return;
    const HRESULT result = CreateProgramLink(link, Program, command, ExtractFileDir(Program), name, false);
    // An HRESULT below 0 is a failure; success codes above 0, such as S_FALSE with the value 1,
    // pass.
    if (result < 0) {
      ErrorDialog(std::string(_("Error creating desktop shortcut!")) + "\r\n" +
                  SystemErrorText(static_cast<uint32_t>(result)));
      return;
    }
    NotifyShellChanged();
  }
};

}  // namespace

int RunStarterWindow(int argc, char** argv, const TStarterCommandLine& Options, TStarterSettings& Settings,
                     const TStarterPlaces& Places, const std::string& ZvPath) {
  (void)argc;
  (void)argv;
  // Declared first so that it is destroyed last: the form and the wizard are widgets and need a
  // living QApplication until they are gone.
  std::unique_ptr<QApplication> app = MakeApplication(Options);
  if (!app) {
    std::fprintf(stderr, "zvstarter: %s\n", _("No display: the window cannot be shown."));
    return seNoDisplay;
  }
  // The message does not stop the start; the window opens with an empty program path.
  if (ZvPath.empty()) ErrorDialog(_("\"zembra\" not found on this system!"));
  zvstarter::TMainForm form(Settings, Places, ZvPath);
  // The lambdas below hold references to this object, so it has to live for as long as the event
  // loop runs.
  TStarterScheduling scheduling;
  scheduling.Program = RunningProgramFolder() + "zvstarter";
  std::string dataDir, docDir, progDir;
  GetProgramDirs(dataDir, docDir, progDir);
  scheduling.JobDir = docDir + "Zembra/";
  scheduling.Status = InitWinTaskScheduler(scheduling.Scheduler);
  scheduling.Wizard = std::make_unique<TTaskScheduleDialog>(nullptr, scheduling.Program);
  // The wizard receives the scheduler if it started. Otherwise the window greys out its two task
  // commands and gives the reason, while the wizard object still exists for the IsAvailable
  // checks.
  if (scheduling.Status >= 0) scheduling.Wizard->InitTaskScheduler(scheduling.Scheduler.get());
  else form.SetSchedulingOff(SchedulingOffText(scheduling.Status));
  form.Scheduler.NewScheduledTask = [&scheduling](QWidget* W, const std::string& Options,
                                                  const std::vector<std::string>& Groups) {
    scheduling.NewTask(W, Options, Groups);
  };
  // This callback carries no options, so they are fetched from the form at the moment of the
  // click, in case EditTask goes on to create a task.
  form.Scheduler.EditScheduledTask = [&scheduling, &form](QWidget* W, const std::vector<std::string>& Groups) {
    scheduling.EditTask(W, Groups, form.StartOptions());
  };
  form.Scheduler.DesktopShortcut = [&scheduling](QWidget* W, const std::string& Options,
                                                 const std::vector<std::string>& Groups) {
    scheduling.Shortcut(W, Options, Groups);
  };
  form.show();
  // The window takes the keyboard as it opens: without a window manager
  // nobody would give it one.
  form.activateWindow();
  const int result = app->exec();
  // Removed while the application still exists, since the handlers draw Qt windows.
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return result;
}

// Carries out an unattended run with windows at hand for its questions and returns the runner's
// exit code. Options is not const here because CheckForce receives it as it is.
int RunStarterUnattendedWithDisplay(int argc, char** argv, TStarterCommandLine& Options,
                                    TStarterSettings& Settings, const TStarterPlaces& Places,
                                    const std::string& ZvPath) {
  (void)argc;
  (void)argv;
  std::unique_ptr<QApplication> app = MakeApplication(Options);
  if (!app) {
    std::fprintf(stderr, "zvstarter: %s\n", _("No display: the window cannot be shown."));
    return seNoDisplay;
  }
  // Starts from the default hooks and replaces the two that talk to the user with dialogs.
  TStarterRunHooks hooks = DefaultRunHooks();
  hooks.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  hooks.QueryPassword = [](const std::string& Title, const std::string& Text, std::string& Pwd) {
    return QueryPasswordAnsi(kDefaultDialogPos, Title, Text, Pwd);
  };
  TGroupRunner runner(ZvPath, Places.AIniPath, hooks);
  runner.Caption = _("Start Zembra under different user account");
  TUnattendedHooks unattended;
  unattended.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  unattended.PromptChoice = PromptBeforeRun;
  CheckForce(Options, Settings, Places, ZvPath, runner, unattended);
  // Has to come after CheckForce, which is given the runner whose LogList is printed here.
  PrintRunErrors(runner.LogList);
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return runner.ExitCode;
}
