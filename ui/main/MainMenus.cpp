// The main menu and the utilities menu of the main window, and the
// commands of theirs that belong to no page: deleting task files, the
// export and import of the settings with the task files, the log files,
// the companion programs, window layout, language and help.
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMenuBar>
#include <QStackedWidget>
#include <QShortcut>
#include <QToolButton>

#include "app/logic/AppList.h"
#include "app/logic/MenuCommands.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/UpdateCheck.h"
#include "app/logic/UpdateInstall.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "core/ZvSettings.h"
#include "platform/SysErrors.h"
#include "tasks/backup/run/TaskLog.h"
#include "transfer/FtpUtils.h"
#include "transfer/MailTest.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/LanguageMenu.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/ShowStringListDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/EditorMenus.h"
#include "ui/main/AppListDlg.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/MainTray.h"
#include "ui/main/PrefsDlg.h"
#include "ui/main/SchedTasksPage.h"
#include "ui/main/SchedulesPage.h"
#include "ui/main/SelectDateDlg.h"
#include "ui/main/ToolsPage.h"
#include "ui/main/UpdateDlg.h"

namespace {

// The object name lets code find an entry again, as BuildUtilitiesMenu does with findChild, so a
// changed name has to be changed there too. The menu owns the action.
QAction* AddItem(QMenu* Menu, const char* Name, const QString& Text) {
  QAction* A = Menu->addAction(Text);
  A->setObjectName(QString::fromLatin1(Name));
  return A;
}

// QMenu shows no tool tips of its entries unless told to, and each submenu has its own switch, so
// it is set here for every one made this way.
QMenu* AddSubMenu(QMenu* Menu, const char* Name, const QString& Text) {
  QMenu* Sub = Menu->addMenu(Text);
  Sub->setObjectName(QString::fromLatin1(Name));
  Sub->setToolTipsVisible(true);
  return Sub;
}

// An entry whose program or dialog is not part of this build: shown, but
// disabled, and its tip says why.
void NotBuilt(QAction* Item, const QString& Why) {
  Item->setEnabled(false);
  Item->setToolTip(Why);
}

// The help menu's web pages ([Updates] of the language and update file): a
// page that is not set is not offered.
void OpenSetWebPage(const TProgramSettings& Settings, const char* Key) {
  const std::string Url = ReadWebPageAddress(Settings.LangFile, Key);
  // The help menu hides entries without an address, but the editor's homepage link comes here
  // directly, so the empty case needs its message.
  if (Url.empty()) {
    InfoDialog(_("No address is set for this web page."));
    return;
  }
  OpenWebAddress(Url);
}

// Adds a slash only where one is lacking: "/a" and "/a/" both give "/a/". An empty Dir becomes
// "/", the root folder, so callers should have a folder by then.
std::string WithSlash(const std::string& Dir) { return !Dir.empty() && Dir.back() == '/' ? Dir : Dir + "/"; }

}  // namespace

// Where this window's messages and questions appear: at the lower left corner of the page area,
// raised by 40 pixels scaled to the monitor.
TPoint TBuMainForm::InfoCorner() const {
  return ToTPoint(CornerPos(pcMain, TCorner::BottomLeft, QPoint(0, -ScaleByMonitor(40, pcMain))));
}

// Builds the menus in an order that matters: FixedUtilityEntries reads pmUtilities, so the
// utilities menu has to stand before the tray gets its entries, and the loop over the titles needs
// the whole menu bar. The pages, the scheduler and the tray object are used on the way, so they
// must exist before the call.
void TBuMainForm::BuildMenus() {
  BuildActionsMenu();
  BuildLogsMenu();
  BuildSettingsMenus();
  BuildHelpMenu();
  BuildUtilitiesMenu();
  tray_->SetUtilityEntries(FixedUtilityEntries());
  LinkEditorMenus();
  // The titles carry their mnemonics; the entries get theirs when shown.
  for (QAction* Title : menuBar()->actions())
    if (QMenu* Menu = Title->menu()) GiveMnemonicsOnShow(Menu);
  // The utilities menu hangs on a button, not on the menu bar, so the loop above does not reach
  // it.
  GiveMnemonicsOnShow(pmUtilities);
}

void TBuMainForm::ShowVersionInfo() { InfoDialog(ProgramVersionText(4) + "\r\n" + CopyrightAddressLines()); }

// Gives the editor's menus this window's version, homepage and log commands. The callbacks hold a
// bare pointer to the window, so they may be called only while it exists. The log callbacks all
// work on logs_, so the editor and the window share one current log.
void TBuMainForm::LinkEditorMenus() {
  TEditorMenuLinks Links;
  Links.Scheduler = scheduler_;
  Links.ShowVersionInfo = [this] { ShowVersionInfo(); };
  Links.OpenHomepage = [this] { OpenSetWebPage(settings_, kHomePageKey); };
  Links.ShowLog = [this](QWidget* Parent) { logs_.ProtView(Parent, false, true); };
  Links.DeleteLog = [this](TPoint Pos) { logs_.DeleteCurrentLog(Pos); };
  Links.ShowOtherLog = [this](QWidget* Parent) { logs_.ShowOtherLog(Parent); };
  Links.SetLastLog = [this](const std::string& LogFile) { logs_.SetLastLogFile(LogFile); };
  SetEditorMenuLinks(std::move(Links));
}

// The entries of the utilities menu between its heading and the user's own
// programs.
QList<QAction*> TBuMainForm::FixedUtilityEntries() const {
  // Works by taking away. The first two actions are dropped, with std::min keeping the range valid
  // in a shorter menu, then everything in appItems_, which holds the user's programs and the
  // separator before them. What is left keeps the menu's order.
  QList<QAction*> Entries = pmUtilities->actions();
  // The heading and its line.
  Entries.erase(Entries.begin(), Entries.begin() + std::min<qsizetype>(2, Entries.size()));
  for (QAction* A : appItems_) Entries.removeAll(A);
  return Entries;
}

void TBuMainForm::BuildActionsMenu() {
  QMenu* Actions = menuBar()->addMenu(ZvTr("&Actions"));
  Actions->setObjectName(QStringLiteral("mmActions"));
  Actions->setToolTipsVisible(true);
  connect(AddItem(Actions, "itmManageBackups", ZvTr("Manage backup tasks")), &QAction::triggered, this,
          [this] { ShowBackupsPage(); });
  connect(AddItem(Actions, "itmAutoBackups", ZvTr("Configure backup time schedules")), &QAction::triggered, this,
          [this] { ShowAutoBackups(auto_.AutoTaskIndexOf(page_->CurrentTask(), 0)); });
  // Whether the page can be opened is tested once for this entry, as the menu is built; the Ctrl+P
  // shortcut tests it at each press.
  QAction* Scheduler = AddItem(Actions, "itmTaskScheduler", ZvTr("Use systemd timers"));
  connect(Scheduler, &QAction::triggered, this, [this] { ShowSchedulerPage(); });
  // Without a user manager the page cannot be opened; the tip says why.
  if (!sched_->Available()) NotBuilt(Scheduler, TSchedTasksPage::NotRunningText());
  Actions->addSeparator();
  QAction* Start = AddItem(Actions, "itmStartBackups", ZvTr("Start selected backup tasks"));
  connect(Start, &QAction::triggered, this, [this] {
    // The backups page comes to the front first, so the selection that starts is the one in view.
    ShowBackupsPage();
    page_->StartBackup();
  });
  QAction* Edit = AddItem(Actions, "itmEditBackup", ZvTr("Edit selected backup task"));
  connect(Edit, &QAction::triggered, this, [this] { page_->EditCurrentTask(0); });
  connect(AddItem(Actions, "itmNewBackup", ZvTr("Create new backup task")), &QAction::triggered, page_,
          &TBackupTaskPage::NewTask);
  Actions->addSeparator();
  connect(AddItem(Actions, "itmRestore", ZvTr("Restore files from backup")), &QAction::triggered, this,
          [this] { ShowToolsPage(tkRestore); });
  connect(AddItem(Actions, "itmVerify", ZvTr("Verify backed-up files")), &QAction::triggered, this,
          [this] { ShowToolsPage(tkVerify); });
  connect(AddItem(Actions, "itmCleanup", ZvTr("Clean up backup directory")), &QAction::triggered, this,
          [this] { ShowToolsPage(tkCleanup); });
  Actions->addSeparator();
  connect(AddItem(Actions, "itmDeleteTasks", ZvTr("Delete task files ...")), &QAction::triggered, this,
          [this] { DeleteTaskFiles(); });
  Actions->addSeparator();
  itmClose = AddItem(Actions, "itmClose", ZvTr("Close Zembra"));
  // Closing may ask first; the question waits for the next turn of the
  // event loop, so whoever triggered the entry (a screen reader too) gets
  // its answer at once instead of waiting for the question's.
  connect(itmClose, &QAction::triggered, this,
          [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
  // The task entries follow the page's buttons.
  connect(Actions, &QMenu::aboutToShow, this, [this, Start, Edit] {
    // Asked each time the menu opens, since the selection changes in between. Both entries share
    // CanStart, so they are enabled and disabled together.
    Start->setEnabled(page_->CanStart());
    Edit->setEnabled(page_->CanStart());
  });
}

// The log of the task the user is working with. On the tools page the panel names it; every other
// page uses the backup page's current task, even while that page is not in front. An empty name
// means there is no task, and it disables the "Selected task" submenu.
std::string TBuMainForm::CurrentTaskLogName() const {
  if (CurrentPage() == mpTools) return tools_->CurrentLogName();
  if (page_->CurrentTask().empty()) return {};
  return GetTaskLogName(page_->CurrentTask());
}

// Deletes a log given by its full path after asking Question. Unlike TLogView::DeleteCurrentLog it
// leaves the remembered last log alone, so it suits the protocol logs and the log of a selected
// task.
void TBuMainForm::DeleteLogFile(const std::string& File, const std::string& Question) {
  const TPoint At = InfoCorner();
  if (!FileExists(File, false)) {
    ErrorDialogAt(At, SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {File}), dmActiveForm);
    return;
  }
  if (!ConfirmDialogAt(At, Question, mbNo, dmActiveForm)) return;
  // Closed whatever text it shows, since the viewer may hold this very log.
  TLogView::CloseLogView();
  // Rc is a system error code, 0 for success. After a failure the viewer stays closed and the file
  // is still there.
  const uint32_t Rc = LongDeleteFile(File, false);
  if (Rc != 0) ErrorDialogAt(At, SystemErrorText(Rc), dmActiveForm);
}

void TBuMainForm::DeleteOldLogFiles() {
  // The choice is for this time only; the preferences keep their own.
  TDateSelection Selection = OldLogsDialogSelection(ZvSettings.LogSettings.LogDelSettings, LocalNow());
  if (!SelectDate(InfoCorner(), _("Delete Log files older than"), Selection)) return;
  std::string Message;
  // The time is taken anew, since the dialog may have stayed open for long and the age of the logs
  // counts from now.
  DeleteOldLogs(GetSettingsDir(), Selection, LocalNow(), Message);
  InfoDialog(Message);
}

// FileName is a bare name, joined directly to the settings folder, so that path has to end with a
// slash. The text goes to the viewer without TLogView::ShowProt, so a protocol log shown here does
// not become the current log that "Show ..." and "Delete ..." of the logs menu work on.
void TBuMainForm::ShowProtocolLog(const std::string& FileName, int CodePage) {
  ShowTextFileAt(MakeWindowCaption(_("Show log file"), ""), GetSettingsDir() + FileName, kDefaultDialogPos, stShow,
                 {sbOpen, sbErase, sbPrint, sbSearch, sbFont, sbCodepage}, ZvSettings.PrinterSettings, true,
                 CodePage);
}

void TBuMainForm::BuildLogsMenu() {
  QMenu* Logs = menuBar()->addMenu(ZvTr("L&ogs"));
  Logs->setObjectName(QStringLiteral("itmLogs"));
  Logs->setToolTipsVisible(true);
  QMenu* Selected = AddSubMenu(Logs, "itmTaskLog", ZvTr("Selected task"));
  connect(AddItem(Selected, "itmShowTaskLog", ZvTr("Show log ...")), &QAction::triggered, this, [this] {
    const std::string Log = CurrentTaskLogName();
    // An empty name must not reach ShowLog, which would take it for the program's own log. A name
    // whose file is missing may go there: ShowLog then offers another log.
    if (!Log.empty()) logs_.ShowLog(this, Log, false);
  });
  connect(AddItem(Selected, "itmDeleteTaskLog", ZvTr("Delete log ...")), &QAction::triggered, this, [this] {
    const std::string Log = CurrentTaskLogName();
    const TPoint At = InfoCorner();
    // DeleteLogFile looks for the file as well; the test here also covers the empty name, for
    // which a message with a file name would make no sense.
    if (Log.empty() || !FileExists(Log, false)) {
      ErrorDialogAt(At, _("No log available!"), dmActiveForm);
      return;
    }
    DeleteLogFile(Log, SafeFormat(_("Delete log file \"%s\"?"), {ExtractFileName(Log)}));
  });
  // The log settings are a backup task's: its page shows what changed.
  QAction* LogSettings = AddItem(Selected, "itmLogSettings", ZvTr("Edit log settings ..."));
  connect(LogSettings, &QAction::triggered, this, [this] {
    // Queued, so the handler of the menu entry has returned before a dialog can open. Both calls
    // share one queued step, which keeps them in order: the page comes to the front, then its task
    // is edited.
    QMetaObject::invokeMethod(
        this,
        [this] {
          ShowBackupsPage();
          page_->EditTaskLogSettings();
        },
        Qt::QueuedConnection);
  });
  connect(Logs, &QMenu::aboutToShow, this, [this, Selected, LogSettings] {
    Selected->setEnabled(!CurrentTaskLogName().empty());
    // Disabled on the tools page, for a task whose file could not be read and for a negative
    // LogMode, as there are no log settings to edit in these cases.
    LogSettings->setEnabled(CurrentPage() != mpTools && page_->Info().Read && page_->Info().LogMode >= 0);
  });
  Logs->addSeparator();
  connect(AddItem(Logs, "itmShowLog", ZvTr("Show ...")), &QAction::triggered, this, [this] {
    // The offer concerns the backup page's task, so it is left out on the tools page. It comes
    // before the log is shown, not on top of it.
    if (CurrentPage() != mpTools) page_->OfferTaskLogging();
    logs_.ProtView(this, false, true);
  });
  connect(AddItem(Logs, "itmDeleteLog", ZvTr("Delete ...")), &QAction::triggered, this,
          [this] { logs_.DeleteCurrentLog(InfoCorner()); });
  connect(AddItem(Logs, "itmShowOtherLog", ZvTr("Show other log ...")), &QAction::triggered, this,
          [this] { logs_.ShowOtherLog(this); });
  connect(AddItem(Logs, "itmShowErrorLog", ZvTr("Show error log ...")), &QAction::triggered, this,
          [this] { ShowProtocolLog(kErrorLogName, 0); });
  connect(AddItem(Logs, "itmDeleteOldLogs", ZvTr("Delete old log files ...")), &QAction::triggered, this,
          [this] { QMetaObject::invokeMethod(this, [this] { DeleteOldLogFiles(); }, Qt::QueuedConnection); });
  Logs->addSeparator();
  QMenu* Ftp = AddSubMenu(Logs, "itmFtpLog", ZvTr("FTP communication log"));
  connect(AddItem(Ftp, "itmShowFtpLog", ZvTr("Show ...")), &QAction::triggered, this,
          [this] { ShowProtocolLog(kFtpLogName, 0); });
  connect(AddItem(Ftp, "itmDeleteFtpLog", ZvTr("Delete ...")), &QAction::triggered, this, [this] {
    // DeleteLogFile wants a full path, while ShowProtocolLog adds the settings folder itself;
    // hence the folder appears here and not in the "Show ..." entry.
    DeleteLogFile(GetSettingsDir() + kFtpLogName, _("Delete FTP communication log file?"));
  });
  QMenu* Mail = AddSubMenu(Logs, "itmMailLog", ZvTr("Mail delivery log"));
  connect(AddItem(Mail, "itmShowMailLog", ZvTr("Show ...")), &QAction::triggered, this,
          [this] { ShowProtocolLog(kSmtpLogName, 0); });
  connect(AddItem(Mail, "itmDeleteMailLog", ZvTr("Delete ...")), &QAction::triggered, this, [this] {
    DeleteLogFile(GetSettingsDir() + kSmtpLogName, _("Delete mail delivery log file?"));
  });
}

void TBuMainForm::BuildSettingsMenus() {
  QMenu* View = menuBar()->addMenu(ZvTr("V&iew"));
  View->setObjectName(QStringLiteral("itmView"));
  connect(AddItem(View, "itmDefaultPosition", ZvTr("Set to default position")), &QAction::triggered, this, [this] {
    // The reset changes what the settings hold; the window already on the screen has to be moved
    // as well.
    settings_.ResetWindows(kResetPosition);
    move(50, 50);
  });
  connect(AddItem(View, "itmDefaultSize", ZvTr("Set to default size")), &QAction::triggered, this, [this] {
    settings_.ResetWindows(kResetSize);
    // The default width and height are unscaled values, so they are converted for the monitor this
    // window is on.
    resize(ScaleByMonitor(kDefWidth, this), ScaleByMonitor(kDefHeight, this));
  });

  QMenu* Tasks = menuBar()->addMenu(ZvTr("&Tasks and preferences"));
  Tasks->setObjectName(QStringLiteral("itmTasksAndPrefs"));
  connect(AddItem(Tasks, "itmExport", ZvTr("Export")), &QAction::triggered, this, [this] { ExportTasks(); });
  connect(AddItem(Tasks, "itmImport", ZvTr("Import")), &QAction::triggered, this, [this] { ImportTasks(); });

  QMenu* Prefs = menuBar()->addMenu(ZvTr("&Preferences"));
  Prefs->setObjectName(QStringLiteral("itmPreferences"));
  // The position in this list is the page number given to the preferences dialog: "Shutdown ..."
  // is entry 2, opens page 2 and is named itmPrefs2. A new page needs its text at the same
  // position and a higher loop limit. N_ only marks the texts for translation; ZvTr translates
  // them when the entries are made.
  const char* Pages[] = {N_("View ..."),          N_("Program start ..."), N_("Shutdown ..."),
                         N_("Copy options ..."),  N_("Security copies ..."), N_("Log file ..."),
                         N_("Printer ..."),       N_("Directories ..."),   N_("Other ...")};
  for (int I = 0; I < 9; ++I) {
    QAction* A = Prefs->addAction(ZvTr(Pages[I]));
    A->setObjectName(QStringLiteral("itmPrefs%1").arg(I));
    // The dialogs open on the next turn of the event loop: whoever chose
    // the entry (a screen reader too) gets its answer at once.
    connect(A, &QAction::triggered, this, [this, I] {
      QMetaObject::invokeMethod(this, [this, I] { ShowPrefsDialogOn(this, I); }, Qt::QueuedConnection);
    });
  }
  Prefs->addSeparator();
  connect(AddItem(Prefs, "itmUtilityPrograms", ZvTr("Utility programs ...")), &QAction::triggered, this, [this] {
    // The menu is built again only when the dialog returns true, so a cancelled dialog leaves the
    // entries as they are.
    QMetaObject::invokeMethod(
        this, [this] { if (ShowAppListDialog(this)) BuildUtilitiesMenu(); }, Qt::QueuedConnection);
  });

  QMenu* Language = menuBar()->addMenu(ZvTr("La&nguage"));
  Language->setObjectName(QStringLiteral("itmLanguage"));
  languages_ = new TLanguageMenu(this);
  languages_->SetMenu(Language);
}

void TBuMainForm::BuildHelpMenu() {
  QMenu* Help = menuBar()->addMenu(ZvTr("&Help"));
  Help->setObjectName(QStringLiteral("itmHelp"));
  Help->setToolTipsVisible(true);
  itmHelpContext = AddItem(Help, "itmHelpContext", ZvTr("Backup"));
  itmHelpContext->setShortcut(QKeySequence(Qt::Key_F1));
  itmHelpContext->setData(0);
  connect(itmHelpContext, &QAction::triggered, this, [this] {
    const char* Topics[] = {"zv-panel.html", "zv-auto.html", "zv-sched.html", "zv-panel.html#rest",
                            "zv-panel.html#verify", "zv-panel.html#cleanup"};
    // The entry's data chooses the topic: 0 to 5 are positions in Topics, so 4 opens the verify
    // section of the panel's page. Any other number, such as 6 or -1, falls back to the first
    // topic, and data that is no number reads as 0. A topic added to the list needs the upper
    // limit raised too.
    const int Tag = itmHelpContext->data().toInt();
    ShowHelpTopic(Tag >= 0 && Tag <= 5 ? Topics[Tag] : Topics[0]);
  });
  QAction* Overview = AddItem(Help, "itmHelpOverview", ZvTr("Overview"));
  Overview->setShortcut(QKeySequence(Qt::Key_F2));
  connect(Overview, &QAction::triggered, this, [] { ShowHelpTopic(""); });
  connect(AddItem(Help, "itmLicense", ZvTr("License")), &QAction::triggered, this,
          [] { ShowHelpTopic("zv-info.html#license"); });
  Help->addSeparator();
  connect(AddItem(Help, "itmVersion", ZvTr("Version")), &QAction::triggered, this, [this] { ShowVersionInfo(); });
  connect(AddItem(Help, "itmChangelog", ZvTr("Changelog")), &QAction::triggered, this, [this] {
    // The file name is itself a translatable text, so a language can bring a changelog of its own.
    // ProgDir is joined to it directly and therefore has to end with a slash.
    const std::string File = ProgDir + _("changelog-e.txt");
    if (!FileExists(File, true)) {
      ErrorDialogAt(InfoCorner(), SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {File}), dmActiveForm);
      return;
    }
    ShowTextFileAt(MakeWindowCaption(_("Show log file"), ""), File, kDefaultDialogPos, stShow, {sbOpen, sbPrint},
                   ZvSettings.PrinterSettings, false, 0);
  });
  connect(AddItem(Help, "itmReferences", ZvTr("References")), &QAction::triggered, this, [] {
    InfoDialog(std::string(_("This program uses:")) + "\r\n" + _("zlib compression by Jean-loup Gailly and Mark Adler") +
               "\r\n" + _("PCRE2 regular expressions by Philip Hazel") + "\r\n" +
               _("OpenSSL for encryption and TLS") + "\r\n" + _("libcurl by Daniel Stenberg") + "\r\n" +
               _("Qt by The Qt Company") + "\r\n" + _("GNU gettext for the translations"));
  });
  Help->addSeparator();
  connect(AddItem(Help, "itmCheckUpdate", ZvTr("Check for update ...")), &QAction::triggered, this,
          [this] { QMetaObject::invokeMethod(this, [this] { ShowUpdateDialog(this); }, Qt::QueuedConnection); });
  struct TWebEntry {
    const char* Name;
    const char* Caption;
    const char* Key;
  };
  static constexpr TWebEntry kWebEntries[] = {{"itmHomepage", N_("Homepage"), kHomePageKey},
                                              {"itmDownload", N_("Download"), kDownloadPageKey},
                                              {"itmDonate", N_("Donate"), kDonatePageKey}};
  // Collected for the aboutToShow handler below, which captures a copy because this function has
  // long returned when the menu opens.
  std::vector<std::pair<QAction*, const char*>> WebItems;
  for (const TWebEntry& E : kWebEntries) {
    QAction* Item = AddItem(Help, E.Name, ZvTr(E.Caption));
    // Hidden until the menu opens for the first time; the handler below then shows the entries
    // that have an address.
    Item->setVisible(false);
    // Only the key's pointer is captured, not the loop's reference E. It points to constant text,
    // so it stays valid after the loop.
    connect(Item, &QAction::triggered, this, [this, Key = E.Key] { OpenSetWebPage(settings_, Key); });
    WebItems.emplace_back(Item, E.Key);
  }
  // The pages are read as the menu opens: the preferences or a packager
  // may have set them meanwhile.
  connect(Help, &QMenu::aboutToShow, this, [this, WebItems] {
    for (const auto& [Item, Key] : WebItems) Item->setVisible(!ReadWebPageAddress(settings_.LangFile, Key).empty());
  });
}

// Called when the menus are built, after the list of utility programs was edited and each time the
// menu is about to open. The first call makes the menu with its lasting entries; every call then
// brings the state of the external programs up to date and replaces the user's own programs at the
// end.
void TBuMainForm::BuildUtilitiesMenu() {
  if (!pmUtilities) {
    pmUtilities = new QMenu(this);
    pmUtilities->setObjectName(QStringLiteral("pmUtilities"));
    pmUtilities->setToolTipsVisible(true);
    bbUtilities->setMenu(pmUtilities);
    // Connected in the branch of the first call, so there is one connection. If each call made
    // one, a single opening would build the menu several times over.
    connect(pmUtilities, &QMenu::aboutToShow, this, [this] { BuildUtilitiesMenu(); });
    // The heading is a disabled action, so it can be read but not chosen. FixedUtilityEntries
    // relies on the heading and the separator after it being the first two actions.
    QAction* Header = pmUtilities->addAction(ZvTr("Utilities"));
    QFont Bold = Header->font();
    Bold.setBold(true);
    Header->setFont(Bold);
    Header->setEnabled(false);
    pmUtilities->addSeparator();
    // Options is a function rather than a finished list: it is called when the entry is chosen and
    // so sees the task selected at that moment. An empty function, passed as {}, starts the
    // program without options.
    auto Starts = [this](QAction* Item, const char* Program, std::function<std::vector<std::string>()> Options) {
      connect(Item, &QAction::triggered, this, [this, Program, Options = std::move(Options)] {
        StartProgram(Program, Options ? Options() : std::vector<std::string>());
      });
    };
    Starts(AddItem(pmUtilities, "itmPlaner", ZvTr("Configure backup schedules")), kPlannerProgram, {});
    // Both entries start the same program; only the options made from the current task differ.
    QMenu* Restore = AddSubMenu(pmUtilities, "itmExtRestore", ZvTr("External Restore program"));
    Starts(AddItem(Restore, "itmExtRestoreFiles", ZvTr("Restore files")), kRestoreProgram, [this] {
      return RestoreFilesOptions(page_->CurrentTask(), page_->Info().FtpBackup);
    });
    Starts(AddItem(Restore, "itmExtRestoreZip", ZvTr("Restore from zip archive")), kRestoreProgram,
           [this] { return RestoreZipOptions(page_->CurrentTask()); });
    Starts(AddItem(pmUtilities, "itmStarter", ZvTr("Start Backup under different account")), kStarterProgram, {});
    Starts(AddItem(pmUtilities, "itmMailBackup", ZvTr("Thunderbird mail backup")), kMailBackupProgram, {});
    Starts(AddItem(pmUtilities, "itmMobrix", ZvTr("Portable device backup")), kMobrixProgram, {});
    Starts(AddItem(pmUtilities, "itmWatchdog", ZvTr("Real time backup with ZvWatchdog")), kWatchdogProgram, {});
  }
  // Programs of their own, not part of this suite: offered only when
  // installed beside it, looked for each time the menu opens.
  const struct {
    const char* Item;
    const char* Program;
    const char* Caption;
  } External[] = {{"itmMobrix", kMobrixProgram, "Portable device backup"},
                  {"itmWatchdog", kWatchdogProgram, "Real time backup with ZvWatchdog"}};
  for (const auto& E : External) {
    // Found by the object name given to AddItem above, so the names in both places have to agree;
    // an entry that is not found is skipped.
    QAction* Item = pmUtilities->findChild<QAction*>(QLatin1String(E.Item));
    if (!Item) continue;
    const bool Installed = SuiteProgramInstalled(E.Program, programFolders_);
    Item->setEnabled(Installed);
    // The text is made from the plain caption each time and not from the text shown, so the suffix
    // cannot pile up. "Portable device backup (not installed)" becomes "Portable device backup"
    // again once the program is there.
    Item->setText(Installed ? ZvTr(E.Caption) : ZvTr(E.Caption) + QStringLiteral(" (") + ZvTr("not installed") + ')');
    Item->setToolTip(Installed ? QString() : ToQ(SafeFormat(_("\"%s\" is not installed"), {E.Program})));
  }
  // The user's own programs, read again each time the menu opens.
  for (QAction* A : appItems_) {
    pmUtilities->removeAction(A);
    // Taken out of the menu at once but deleted only later, since a signal or event of the action
    // may still be under way while the menu is rebuilt.
    A->deleteLater();
  }
  // The pointers must go with the actions: FixedUtilityEntries and the next rebuild read this list
  // too.
  appItems_.clear();
  TAppList Apps;
  Apps.LoadFromIni(settings_.FileName(), kUtilitiesSection);
  // With no programs the separator is left out as well, so the menu does not end in a line with
  // nothing below it.
  if (Apps.Count() == 0) return;
  // The separator belongs to the list too, so the next rebuild removes it together with the
  // programs.
  appItems_.push_back(pmUtilities->addSeparator());
  for (int I = 0; I < Apps.Count(); ++I) {
    QAction* A = pmUtilities->addAction(ToQ(Apps.Captions(I)));
    A->setObjectName(ToQ(AppMenuItemName(I)));
    appItems_.push_back(A);
    // The path is copied into the handler, because Apps ends with this call.
    connect(A, &QAction::triggered, this, [this, Path = Apps.Apps(I)] {
      TProcessHandle Child;
      std::string Message;
      // 0 means the program was started; for any other result the message appears just below the
      // cbSysTray control.
      if (StartApp(Path, Child, Message) != 0)
        ErrorDialogAt(ToTPoint(CornerPos(cbSysTray, TCorner::BottomLeft, QPoint(0, 10))), Message, dmActiveForm);
    });
  }
}

void TBuMainForm::StartProgram(const std::string& Name, const std::vector<std::string>& Options) {
  // A name with an absolute path brings its own folder; a bare name is looked for through
  // programFolders_.
  const std::string Folder = IsAbsolutePath(Name) ? ExtractFilePath(Name) : SuiteProgramFolder(Name, programFolders_);
  TProcessHandle Child;
  std::string Message;
  // The leading :: calls the free function of the same name. Without it the compiler would look at
  // this method only, as a member hides the outer name.
  if (::StartProgram(Folder, Name, Options, Child, Message, programStart_) != 0)
    ErrorDialogAt(ToTPoint(CornerPos(cbSysTray, TCorner::BottomLeft, QPoint(0, 10))), Message, dmActiveForm);
}

// Replaces the folders in which companion programs are looked for and the start given to the free
// StartProgram. New folders also change which external programs count as installed, which shows in
// the menu the next time BuildUtilitiesMenu runs.
void TBuMainForm::SetProgramStart(std::vector<std::string> Folders, TProgramStart Start) {
  programFolders_ = std::move(Folders);
  programStart_ = std::move(Start);
}

// Makes the window's keyboard shortcuts, which it owns. To be called once: after a second call
// each key would have two shortcuts, and Qt treats such a key as ambiguous and activates neither
// in the normal way.
void TBuMainForm::BuildKeys() {
  auto Key = [this](QKeySequence Seq, std::function<void()> Fn) {
    auto* S = new QShortcut(Seq, this);
    connect(S, &QShortcut::activated, this, std::move(Fn));
  };
  Key(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { ShowBackupsPage(); });
  // The slot comes from the schedules page itself, whereas the entry in the actions menu looks up
  // the slot of the current task.
  Key(QKeySequence(Qt::CTRL | Qt::Key_A), [this] { ShowAutoBackups(schedules_->AutoTaskNr()); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { ShowToolsPage(tkRestore); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_V), [this] { ShowToolsPage(tkVerify); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_C), [this] { ShowToolsPage(tkCleanup); });
  // Ctrl+1 .. Ctrl+9, Ctrl+0: the slots 1 to 10; Ctrl+Shift+1 .. 6: 11 to 16.
  for (int N = 1; N <= 10; ++N) {
    // The key 0 stands for the tenth slot: N = 1 gives digit 1 and slot index 0, N = 10 gives
    // digit 0 and slot index 9.
    const int Digit = N % 10;
    Key(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + Digit)), [this, N] { ShowAutoBackups(N - 1); });
  }
  // With Shift held, a digit key may be reported as the character it types. These are the
  // characters on the keys 1 to 6 of a US keyboard, so each slot is registered below in both
  // forms.
  const Qt::Key Shifted[] = {Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign, Qt::Key_Dollar, Qt::Key_Percent,
                             Qt::Key_AsciiCircum};
  for (int N = 11; N <= 16; ++N) {
    // N = 11 gives the digit 1, the character at Shifted[0] and slot index 10; N = 16 gives the
    // digit 6, Shifted[5] and slot index 15. A longer loop would need more characters in the list.
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | static_cast<Qt::Key>(Qt::Key_0 + N - 10)), [this, N] { ShowAutoBackups(N - 1); });
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Shifted[N - 11]), [this, N] { ShowAutoBackups(N - 1); });
  }
  // Alt+Numpad 1 .. 6 (the slots 11 to 16 as well) are taken in
  // eventFilter: no shortcut matches the keypad's keys as X11 delivers them.
  qApp->installEventFilter(this);
  Key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
    // The shortcut works apart from the menu, so the disabled menu entry does not hold it back and
    // the test is needed here too.
    if (!sched_->Available()) return;
    ShowSchedulerPage();
    sched_->FocusNewTask();
  });
  // F10 opens the main menu, as Alt and a menu's letter do. The menu bar
  // takes no focus of its own: Escape on the menu gives it to the bar, and
  // Escape there back to the control that had it, where a dialog that an
  // entry opens gives it back to on closing too.
  Key(QKeySequence(Qt::Key_F10), [this] {
    const QList<QAction*> Menus = menuBar()->actions();
    // The empty bar is tested first, because front() may not be called on an empty list.
    if (Menus.isEmpty() || Menus.front()->menu() == nullptr) return;
    // The menu, opened by a key, starts at its first entry.
    menuBar()->setActiveAction(Menus.front());
  });
  InstallHintKey(this);
  // Goes through close(), so the window's close event decides as it does for the title bar's
  // button.
  Key(QKeySequence(Qt::Key_Escape), [this] { close(); });
}

// ---- Commands ----------------------------------------------------------------------------

void TBuMainForm::DeleteTaskFiles() {
  // The lock file tells that a backup is running, which may be using one of the task files. Tested
  // before the file dialog, so the user does not choose files in vain.
  if (LockFileExists(IniDir)) {
    ErrorDialog(_("A backup is currently running.\r\nDeleting a task is not possible!"));
    return;
  }
  std::string Folder = ExtractFilePath(page_->CurrentTask());
  // Without a current task, or when its folder is gone, the dialog starts in the general task
  // folder.
  if (Folder.empty() || !DirectoryExists(Folder, true)) Folder = CurTaskDir;
  QFileDialog Dialog(this, ZvTr("Delete selected tasks"), ToQ(Folder));
  Dialog.setObjectName(QStringLiteral("dlgDeleteTasks"));
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  SetFileTypeItems(&Dialog, SafeFormat(_("Backup tasks|*.%s"), {std::string("buj")}) + "|" +
                                SafeFormat(_("Restore tasks|*.%s"), {std::string("rsj")}) + "|" +
                                SafeFormat(_("Cleanup tasks|*.%s"), {std::string("cuj")}) + "|" +
                                SafeFormat(_("Verify tasks|*.%s"), {std::string("vfj")}) + "|" + _("all|*.*"));
  // On the tools page the panel's kind comes first.
  const QStringList Filters = Dialog.nameFilters();
  // The positions below hold only for the five filters in the order given above, so with another
  // count the dialog keeps its own first choice.
  if (CurrentPage() == mpTools && Filters.size() == 5) {
    // Turns the panel's number into the position of its filter. The filters are 0 backup, 1
    // restore, 2 cleanup, 3 verify and 4 all, so panel 1 gives 3, the verify tasks, and panel 2
    // gives 2, the cleanup tasks.
    const int Type[] = {1, 3, 2};
    Dialog.selectNameFilter(Filters[Type[tools_->Shown()]]);
  }
  if (Dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> Selected;
  for (const QString& F : Dialog.selectedFiles()) Selected.push_back(FromQ(F));
  std::vector<std::string> SlotTasks;
  for (const TAutoTask& Slot : auto_.AutoTasks) SlotTasks.push_back(Slot.TaskPath);
  // The chosen files are weighed against the tasks in the slots. Refused files are named together
  // in one message, and the offered ones still go on to the loop below.
  const TTaskDeletion Plan = PlanTaskDeletion(Selected, SlotTasks);
  if (!Plan.Refused.empty()) ErrorDialog(RefusedTasksText(Plan.Refused));
  // The values go by position: backup, restore, cleanup, verify. This is not the order of the
  // panels' numbers, where verify comes before cleanup.
  TOpenTasks Open{page_->CurrentTask(), tools_->Panel(tkRestore)->CurrentTask(),
                  tools_->Panel(tkCleanup)->CurrentTask(), tools_->Panel(tkVerify)->CurrentTask()};
  bool BackupsChanged = false;
  for (const std::string& File : Plan.Offered) {
    // Each file is asked about and deleted on its own, so a "No" or a failed deletion skips just
    // that file.
    if (!ConfirmDialog(DeleteTaskQuestion(File, Open))) continue;
    const uint32_t Rc = LongDeleteFile(File, false);
    if (Rc != 0) {
      ErrorDialog(SystemErrorText(Rc));
      continue;
    }
    // The ending tells which list has to drop the file; in lower case, so "A.BUJ" counts as well.
    // A file with some other ending, which the "all" filter lets through, is deleted without a
    // change to any list.
    const std::string Ext = AnsiLowerCase(GetFileExtNoDot(File));
    if (Ext == "buj") {
      TTaskPageList& List = page_->List();
      const int Index = List.IndexOfTask(File);
      if (Index >= 0) {
        // RemoveSelected works on the selection, so the deleted task has to be the only one
        // selected; otherwise other tasks would leave the list with it.
        List.SelectOnly(Index);
        List.RemoveSelected();
        BackupsChanged = true;
      }
    } else if (Ext == "rsj" || Ext == "vfj" || Ext == "cuj") {
      const TToolKind Kind = Ext == "rsj" ? tkRestore : Ext == "vfj" ? tkVerify : tkCleanup;
      tools_->Panel(Kind)->RemoveFile(File);
    }
  }
  // Loaded once after the loop, however many files were deleted, so the page shows the shortened
  // list.
  if (BackupsChanged) page_->Load(page_->Items(), page_->CurrentTask());
  if (CurrentPage() == mpTools) tools_->ShowPanel(-1);
}

// Writes the settings and the task files into one archive in a folder the user picks. The folder
// is remembered in LastExpDir as soon as it is chosen, even if the user then declines to replace
// an existing archive, and ImportTasks opens its file dialog there.
void TBuMainForm::ExportTasks() {
  const TPoint At = InfoCorner();
  const int Answer = ButtonSelectDialogAt(
      At, _("Export program preferences and task files"),
      _("Export the program preferences and all configured tasks (backups, restores, etc.),\r\npreferably to a USB "
        "stick, so that you can import them later if necessary,\r\ne.g. in the event of problems or for use on "
        "another computer?"),
      mtConfirmation, {}, {_("Continue")}, "", 0, 0, "");
  if (Answer != 0) return;
  // Before the first export there is no remembered folder, so the user's document folder is
  // proposed.
  std::string Dir = settings_.LastExpDir.empty() ? UserDocDir : settings_.LastExpDir;
  if (!SelectFolder(_("Select folder to which the program preferences and task files are to be exported"), false,
                    false, Dir, Dir)) {
    return;
  }
  settings_.LastExpDir = Dir;
  const std::string Zip = WithSlash(Dir) + kExportArchiveName;
  if (FileExists(Zip, true) &&
      !ConfirmDialogAt(At, SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {Zip}),
                       mbNo, dmActiveForm)) {
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The export is given the settings by file name, so what the window holds in memory has to be
  // written to that file first.
  StoreSettings();
  TExportResult Result;
  ExportSettings(Zip, settings_.FileName(), CurTaskDir, Result);
  // Override cursors are stacked, so each one set needs its own restore; done here before a
  // message can appear.
  QApplication::restoreOverrideCursor();
  // Tasks that were left out take precedence: the list names them together with the result's
  // message, and the return keeps a second message from following.
  if (!Result.Failed.empty()) {
    ViewStringList(At, _("Export program preferences and task files"), _("These tasks could not be exported:"),
                   Result.Message, Result.Failed);
    return;
  }
  if (Result.Error)
    ErrorDialogAt(At, Result.Message, dmActiveForm);
  else
    InfoDialog(Result.Message);
}

// Reads an exported archive back in. ImportSettings does the work and calls back through Targets
// to reload the settings and to ask about existing files. If the settings came along, the pages,
// the slots and the tray menus are then filled again from settings_; otherwise they stay as they
// are.
void TBuMainForm::ImportTasks() {
  const TPoint At = InfoCorner();
  const int Answer = ButtonSelectDialogAt(
      At, _("Import program preferences and task files"),
      _("Do you want to import the formerly exported program preferences and task files?\r\nThe current "
        "preferences (if selected) and all existing tasks of same name will be overwritten!"),
      mtConfirmation, {}, {_("Continue")}, _("Import program preferences"), 0, 0, "");
  // A negative answer means cancelled. Any other holds the button's number, plus kSelectOptionBit
  // when the option to import the preferences is on. As "Continue" is the single button, the sign
  // and that bit are all that count.
  if (Answer < 0) return;
  const bool WithSettings = (Answer & kSelectOptionBit) != 0;
  const std::string Dir = settings_.LastExpDir.empty() ? UserDocDir : settings_.LastExpDir;
  QFileDialog Dialog(this, ZvTr("Import program preferences and task files"), ToQ(Dir));
  Dialog.setObjectName(QStringLiteral("dlgImport"));
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix(QStringLiteral("zip"));
  Dialog.selectFile(QString::fromLatin1(kExportArchiveName));
  SetFileTypeItems(&Dialog, _("Zip archives|*.zip"));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  TImportTargets Targets;
  Targets.SettingsFile = settings_.FileName();
  Targets.TaskDir = CurTaskDir;
  // The imported settings may name another task folder, so the folder is returned as it stands
  // after loading instead of being taken from TaskDir above.
  Targets.ReloadSettings = [this] {
    settings_.LoadFromIni(settings_.FileName());
    return CurTaskDir;
  };
  Targets.ConfirmOverwrite = [](const std::string& Name) {
    return ConfirmDialog(SafeFormat(_("File \"%s\" already exists.\r\nDo you want to replace it?"), {Name}));
  };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TImportResult Result = ImportSettings(FromQ(Dialog.selectedFiles().front()), WithSettings, Targets);
  QApplication::restoreOverrideCursor();
  // Without an error and without a text there is nothing to report, so no dialog appears.
  if (Result.Error)
    ErrorDialogAt(At, Result.Message, dmActiveForm);
  else if (!Result.Message.empty())
    InfoDialog(Result.Message);
  if (Result.SettingsImported) {
    // The lists and slots read from the imported settings.
    auto_.AutoTasks = settings_.AutoTasks;
    // The window works with exactly kAutoTaskCount slots, whatever number the settings held:
    // lacking ones are added with an empty task, surplus ones cut off. UpdateAutoFlags follows, so
    // it sees the final list.
    auto_.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
    auto_.UpdateAutoFlags();
    page_->Load(settings_.BackupTasks, settings_.CurrentTask);
    tools_->Panel(tkRestore)->Load(settings_.RestoreTasks, settings_.CurrentRest);
    tools_->Panel(tkVerify)->Load(settings_.VerifyTasks, settings_.CurrentVerify);
    tools_->Panel(tkCleanup)->Load(settings_.CleanupTasks, settings_.CurrentClean);
    // Given the slots from auto_, not from settings_, so it has to come after they were replaced
    // and resized.
    tray_->BuildTaskMenu(auto_.AutoTasks);
    tray_->UpdateHistoryMenus();
    ShowBackupsPage();
  }
}
