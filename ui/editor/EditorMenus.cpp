// The backup editor's menus and the commands that only they reach: the
// main menu behind the menu button, the navigation menu, desktop shortcuts
// for several tasks, the scheduled task of the edited file, the default
// window size and the help topic of what is shown.
#include "ui/editor/EditorMenus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <utility>

#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "platform/SysErrors.h"
#include "scheduler/DesktopShortcut.h"
#include "ui/common/Anzeige.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/BackupForm.h"
#include "ui/editor/DestinationPanel.h"
#include "ui/editor/LogDlg.h"
#include "ui/editor/OptionPanes.h"
#include "ui/editor/OptionsPage.h"
#include "ui/editor/SourcesPage.h"
#include "ui/scheduler/DesktopIconDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"

namespace {

// The untranslated text of a menu entry, kept on the entry so that a change
// of language can set it again.
constexpr char kTextProperty[] = "zvText";

// One set of links serves all editor windows. The menu commands read it when they are triggered
// and UpdateMenus when a menu opens, so links may be set or replaced after the menus were built.
TEditorMenuLinks& MenuLinks() {
  static TEditorMenuLinks Links;
  return Links;
}

// Holds a replacement for the file dialog. While it is empty, MultiShortcutClick uses
// AskTaskFiles.
TSelectTaskFiles& SelectTaskFilesSlot() {
  static TSelectTaskFiles Select;
  return Select;
}

// Returns the chosen paths, or an empty vector when the user cancels, which the caller takes as
// the end of the command.
std::vector<std::string> AskTaskFiles(QWidget* Parent, const std::string& Title, const std::string& Folder) {
  QFileDialog Dialog(Parent, ToQ(Title), ToQ(Folder));
  Dialog.setObjectName(QStringLiteral("dlgOpenTasks"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  SetFileTypeItems(&Dialog, SafeFormat(_("Backup tasks|*.%s"), {std::string("buj")}) + "|" + _("all|*.*"));
  if (Dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::string> Files;
  for (const QString& File : Dialog.selectedFiles()) Files.push_back(FromQ(File));
  return Files;
}

// Only the last extension goes: "/tasks/docs.v2.buj" gives "docs.v2". A name whose only dot is the
// first character, such as ".docs", stays whole. A path without a slash works too, because npos +
// 1 is 0.
std::string NameWithoutExtension(const std::string& Path) {
  std::string Name = Path.substr(Path.find_last_of('/') + 1);
  const size_t Dot = Name.find_last_of('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

// The entry starts without visible text; Text is only stored, and TranslateMenu turns it into the
// label. RetranslateMenus therefore has to run before the menu is first shown. Context ends the
// connection when it is destroyed.
QAction* AddItem(QMenu* Menu, const char* Name, const char* Text, QObject* Context, std::function<void()> Action) {
  QAction* Item = Menu->addAction(QString());
  Item->setObjectName(QString::fromLatin1(Name));
  Item->setProperty(kTextProperty, QByteArray(Text));
  QObject::connect(Item, &QAction::triggered, Context, std::move(Action));
  return Item;
}

// The menu and the entry that opens it are two objects with two names: "itmScheduled" is the menu,
// "itmScheduledItem" its entry. UpdateMenus needs the second one to disable the whole submenu.
QMenu* AddSubMenu(QMenu* Menu, const char* Name, const char* Text) {
  QMenu* Sub = Menu->addMenu(QString());
  Sub->setObjectName(QString::fromLatin1(Name));
  Sub->menuAction()->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Item"));
  Sub->menuAction()->setProperty(kTextProperty, QByteArray(Text));
  return Sub;
}

// Walks down through the submenus. Entries without a stored text, such as those for the option
// panes, keep the label they have.
void TranslateMenu(QMenu* Menu) {
  for (QAction* Item : Menu->actions()) {
    const QByteArray Text = Item->property(kTextProperty).toByteArray();
    if (!Text.isEmpty()) {
      // A key shown beside the text follows a tab.
      const QString Key = Item->text().section(QLatin1Char('\t'), 1);
      // An entry labelled "\tF1" yields the key "F1" and becomes the translated text, a tab and
      // "F1". The key survives a further change of language in the same way.
      Item->setText(ZvTr(Text.constData()) + (Key.isEmpty() ? QString() : QStringLiteral("\t") + Key));
    }
    if (Item->menu()) TranslateMenu(Item->menu());
  }
}

// The first control of Group that takes the focus from the keyboard.
QWidget* FirstFocusable(QWidget* Group) {
  if (!Group) return nullptr;
  for (QWidget* Child : Group->findChildren<QWidget*>()) {
    // Qt::StrongFocus contains the TabFocus bit and passes, Qt::ClickFocus does not. Controls on a
    // page that is not shown count as invisible, so the page must be shown before this is called.
    if ((Child->focusPolicy() & Qt::TabFocus) && Child->isVisible() && Child->isEnabled()) return Child;
  }
  return nullptr;
}

}  // namespace

// Replaces the whole set at once. A link left empty disables its entry when the menu opens next.
void SetEditorMenuLinks(TEditorMenuLinks Links) { MenuLinks() = std::move(Links); }
const TEditorMenuLinks& EditorMenuLinks() { return MenuLinks(); }
void SetSelectTaskFiles(TSelectTaskFiles Select) { SelectTaskFilesSlot() = std::move(Select); }

std::string ShortcutOptionLines(const std::string& CommandLine) {
  std::string Lines;
  // Gives one argument per line, the last line ended as well. An argument such as "/x;y" is
  // written in quotes because of the semicolon, while "/f" goes out bare.
  for (const std::string& Item : SplitCommandLine(CommandLine)) {
    const bool Cut = Item.find_first_of(";|") != std::string::npos;
    Lines += (Cut ? "\"" + Item + "\"" : Item) + "\n";
  }
  return Lines;
}

// ---- The main menu ----

void TBackupForm::BuildMenus() {
  // Creates the entries without their texts; RetranslateMenus adds them and needs both menus, so
  // it can run only after this method. The controls of the pages must exist before it, since
  // BuildNavigationMenu reads the list of option panes while building.
  btMenu->setArrowType(Qt::DownArrow);
  btMenu->setAutoRaise(false);
  pmMain = new QMenu(this);
  pmMain->setObjectName(QStringLiteral("pmMain"));
  QMenu* Scheduled = AddSubMenu(pmMain, "itmScheduled", N_("Scheduled tasks"));
  // The same command as the button beside it, whatever that is connected to.
  AddItem(Scheduled, "itmAddSchedTask", N_("Add current backup task"), this, [this] { btScheduler->click(); });
  AddItem(Scheduled, "itmEditSchedTask", N_("Edit scheduled task"), this, [this] { EditScheduledTask(); });
  QMenu* Shortcut = AddSubMenu(pmMain, "itmShortcut", N_("Shortcut"));
  AddItem(Shortcut, "itmShortcutTask", N_("for current task ..."), this, [this] { CreateShortcut(); });
  AddItem(Shortcut, "itmShortcutTasks", N_("for several tasks ..."), this, [this] { MultiShortcutClick(); });
  AddItem(pmMain, "itmVerify", N_("Verify backup ..."), this, [this] { VerifyBackupClick(); });
  // Shown only while Shift is held as the menu opens (UpdateMenus).
  AddItem(pmMain, "itmSimBackup", N_("Simulate backup ..."), this, [this] { SimBackupClick(); })
      ->setVisible(false);
  pmMain->addSeparator();
  AddItem(pmMain, "itmLogSettings", N_("Log settings"), this, [this] {
    ShowPage(pgOptions, nullptr);
    // The number is the pane's row in the list "lbOptions", the same one the navigation menu uses
    // for its pane entries. If the panes are reordered, this 3 and the 0 of the task description
    // must follow.
    FOptions->Panes()->ShowOptionPane(3);
  });
  AddItem(pmMain, "itmTaskNote", N_("Task description"), this, [this] {
    ShowPage(pgOptions, nullptr);
    FOptions->Panes()->ShowOptionPane(0);
  });
  QMenu* Logs = AddSubMenu(pmMain, "itmLogs", N_("Logs"));
  AddItem(Logs, "itmShowLog", N_("Show ..."), this, [this] { ShowLogClick(); });
  // The link is called without a check. This relies on UpdateMenus, which disables the entry while
  // the link is empty; the entries for other logs, version and homepage rely on it too.
  AddItem(Logs, "itmDeleteLog", N_("Delete ..."), this,
          [this] { MenuLinks().DeleteLog(ToTPoint(CornerPos(btMenu, TCorner::BottomRight))); });
  AddItem(Logs, "itmShowOtherLog", N_("Show other ..."), this, [this] { MenuLinks().ShowOtherLog(this); });
  QMenu* Actions = AddSubMenu(pmMain, "itmActions", N_("Actions"));
  AddItem(Actions, "itmDefaultSize", N_("Set default window size"), this, [this] { SetDefaultSize(); });
  pmMain->addSeparator();
  // The label holds only the key for now, and TranslateMenu puts the text in front of it. The tab
  // shows the key beside the entry but binds nothing; F10 and F12 below are real shortcuts.
  AddItem(pmMain, "itmHelpPage", N_("Data backups"), this, [this] { ShowPageHelp(); })->setText(QStringLiteral("\tF1"));
  AddItem(pmMain, "itmHelpOverview", N_("Overview"), this, [] { ShowHelpTopic("zv-task.html"); })
      ->setText(QStringLiteral("\tF2"));
  AddItem(pmMain, "itmLicense", N_("License"), this, [] { ShowHelpTopic("zv-info.html#license"); });
  pmMain->addSeparator();
  AddItem(pmMain, "itmVersion", N_("Version info"), this, [] { MenuLinks().ShowVersionInfo(); });
  AddItem(pmMain, "itmHomepage", N_("Homepage"), this, [] { MenuLinks().OpenHomepage(); });
  connect(pmMain, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });

  // Shared by the button and F10, so both open the menu at the same corner. The states are set
  // here and again by aboutToShow; repeating that does no harm, since UpdateMenus only sets what
  // is enabled and visible.
  auto Popup = [this] {
    UpdateMenus();
    pmMain->popup(CornerPos(btMenu, TCorner::BottomRight));
  };
  connect(btMenu, &QToolButton::clicked, this, Popup);
  auto* F10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(F10, &QShortcut::activated, this, Popup);

  BuildNavigationMenu();
  // Opens just the destination part of the navigation menu. It is the same menu object, so its own
  // aboutToShow still hides the entries that do not fit the kind of destination.
  auto* F12 = new QShortcut(QKeySequence(Qt::Key_F12), this);
  connect(F12, &QShortcut::activated, this,
          [this] { pmDestination->popup(CornerPos(this, TCorner::TopRight)); });
}

void TBackupForm::ShowLogClick() {
  // Either of the two low bits means that the task writes a log. Whether the user declines the
  // question or cancels the settings, the log is still shown at the end.
  if ((FTask.TaskProtMode & 3) == 0 && ConfirmDialog(_("Logging is disabled for opened task!\r\nChange settings?"))) {
    int Mode = 1;
    std::string Name = FTask.TaskLogName;
    // Mode and Name are local copies, with Mode starting at 1 because the user has just agreed to
    // change the disabled logging. The task takes them over only after the dialog is confirmed.
    if (EditLogSettings(ToTPoint(CornerPos(btSchedule, TCorner::TopRight)), lkBackup, Mode, Name, this)) {
      FTask.TaskProtMode = Mode;
      FTask.TaskLogName = Name;
      // The log this task writes from now on is the one to show.
      if (MenuLinks().SetLastLog)
        MenuLinks().SetLastLog(Name.empty() ? ProgLogFile
                                            : ExpandTaskPlaceholders(Name, FActTaskName, FTask.Destination, true));
      Changed();
    }
  }
  if (MenuLinks().ShowLog) MenuLinks().ShowLog(this);
}

void TBackupForm::RetranslateMenus() {
  btMenu->setToolTip(ZvTr("Open menu"));
  btMenu->setAccessibleName(ZvTr("Open menu"));
  // The destination menu opened by F12 is part of pmHelper and is translated with it.
  TranslateMenu(pmMain);
  TranslateMenu(pmHelper);
}

void TBackupForm::UpdateMenus() {
  const TEditorMenuLinks& Links = MenuLinks();
  // The result is used without a null check, so the names below must match those given in
  // BuildMenus. A name changed in one place only would crash when the menu opens.
  auto Item = [this](const char* Name) { return findChild<QAction*>(QString::fromLatin1(Name)); };
  Item("itmScheduledItem")->setEnabled(Links.Scheduler != nullptr);
  Item("itmAddSchedTask")->setEnabled(btScheduler->isEnabled());
  // Asks for the keys as they are held at this moment; keyboardModifiers() would give the state at
  // the last event the program received.
  Item("itmSimBackup")->setVisible(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
  Item("itmSimBackup")->setEnabled(btStart->isEnabled());
  // A shortcut refers to the task by its file, so a task without a name yet cannot have one, even
  // if the button is enabled.
  Item("itmShortcutTask")->setEnabled(btShortcut->isEnabled() && !FActTaskName.empty());
  Item("itmShowLog")->setEnabled(static_cast<bool>(Links.ShowLog));
  Item("itmDeleteLog")->setEnabled(static_cast<bool>(Links.DeleteLog));
  Item("itmShowOtherLog")->setEnabled(static_cast<bool>(Links.ShowOtherLog));
  Item("itmVersion")->setEnabled(static_cast<bool>(Links.ShowVersionInfo));
  Item("itmHomepage")->setEnabled(static_cast<bool>(Links.OpenHomepage));
}

void TBackupForm::contextMenuEvent(QContextMenuEvent* Event) {
  // Reached for right clicks that no child has taken. The destination field, for example, shows
  // its own clipboard menu instead.
  pmHelper->popup(Event->globalPos());
  Event->accept();
}

// ---- The navigation menu ----

void TBackupForm::BuildNavigationMenu() {
  // The entries mostly work the real controls, found by object name, so a command has one
  // implementation and obeys the state of its button. The helpers below share one order: show the
  // page first, then click or focus, because a control on a hidden page cannot take the focus.
  pmHelper = new QMenu(this);
  pmHelper->setObjectName(QStringLiteral("pmHelper"));
  auto Control = [this](const char* Name) { return findChild<QWidget*>(QString::fromLatin1(Name)); };
  auto Click = [Control](const char* Name) {
    // A missing control, one that is no button and a disabled button are all passed over in
    // silence. Visibility is not checked here, so callers have to see to it themselves.
    if (auto* Button = qobject_cast<QAbstractButton*>(Control(Name)); Button && Button->isEnabled()) Button->click();
  };
  // The directories page with the selection page Selection below the list.
  auto Selection = [this](TSourcesPage::TSelectionPage Page) {
    ShowPage(pgDirs, nullptr);
    FSources->ShowSelectionPage(Page);
  };
  auto Focus = [this](QWidget* Target) {
    if (Target && Target->isVisible()) Target->setFocus(Qt::ShortcutFocusReason);
  };

  QMenu* Dest = AddSubMenu(pmHelper, "itmNavDest", N_("Backup destination"));
  // Kept as a member because F12 opens this submenu on its own.
  pmDestination = Dest;
  QMenu* Local = AddSubMenu(Dest, "itmNavLocal", N_("Local or network"));
  AddItem(Local, "itmNavLocalSelect", N_("Select"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("rbWin");
  });
  AddItem(Local, "itmNavDestDir", N_("Select backup destination directory"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("btnDir");
  });
  AddItem(Local, "itmNavDestEdit", N_("Edit backup destination directory"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("rbWin");
    // DestinationField is asked only after the click. Clicking "rbWin" makes the task local before
    // it returns, so the answer is the folder field; asked earlier for a server task, it would be
    // the FTP button.
    ShowPage(pgDirs, FDestination->DestinationField());
  });
  AddItem(Local, "itmNavDestVolume", N_("Use volume label instead of mount point"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("btnVolume");
  });
  AddItem(Local, "itmNavDestPlaceholder", N_("Insert placeholder"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("PhDirBtn");
  });
  // Disabled as its button is: a stored account cannot connect a share here.
  AddItem(Local, "itmNavAccount", N_("Connect to network resource using different credentials"), this,
          [this, Click, Control, Focus] {
            ShowPage(pgOptions, nullptr);
            Focus(Control("btnAccount"));
            Click("btnAccount");
          })
      ->setEnabled(false);
  QMenu* Ftp = AddSubMenu(Dest, "itmNavFtp", N_("FTP server"));
  AddItem(Ftp, "itmNavFtpSelect", N_("Select"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    // The click sets off the panel's own handler, which opens the connection settings once the
    // click has returned. If the server is already chosen, nothing toggles and no dialog appears.
    Click("rbFtp");
  });
  AddItem(Ftp, "itmNavFtpEdit", N_("FTP connection"), this, [this, Click] {
    ShowPage(pgDirs, nullptr);
    Click("btnFtp");
  });
  // The local destination's items only for a local destination, the FTP
  // connection only for a server.
  connect(Dest, &QMenu::aboutToShow, this, [this] {
    for (const char* Name :
         {"itmNavDestDir", "itmNavDestEdit", "itmNavDestVolume", "itmNavDestPlaceholder", "itmNavAccount"})
      findChild<QAction*>(QString::fromLatin1(Name))->setVisible(!FTask.BuFtp);
    findChild<QAction*>(QStringLiteral("itmNavFtpEdit"))->setVisible(FTask.BuFtp);
  });

  QMenu* Dirs = AddSubMenu(pmHelper, "itmNavDirs", N_("Directories to be backed up"));
  const struct {
    const char* Name;
    const char* Text;
    const char* Button;
  } DirButtons[] = {
      {"itmNavAddDir", N_("Select and add directory to task"), "btFolder"},
      {"itmNavAddFiles", N_("Select and add files to task"), "btAddFile"},
      {"itmNavRemoveDir", N_("Remove selected directory from task"), "RemBtn"},
  };
  for (const auto& Entry : DirButtons) {
    // Button is copied into the lambda because the table is local and gone when the entry is used.
    // The text it points to is a literal and stays valid.
    AddItem(Dirs, Entry.Name, Entry.Text, this, [Selection, Click, Button = Entry.Button] {
      Selection(TSourcesPage::spSubDirs);
      Click(Button);
    });
  }
  AddItem(Dirs, "itmNavDirList", N_("List of directories to be backed up"), this, [this, Selection, Focus] {
    Selection(TSourcesPage::spSubDirs);
    Focus(FSources->SourceList());
  });

  QMenu* Details = AddSubMenu(pmHelper, "itmNavDetails", N_("Detailed selections"));
  // "Update view" counts the entries again, as F5 does.
  auto UpdateView = [this](TSourcesPage::TSelectionPage Page) {
    // Does not use Selection and Focus, as the aim is only to bring the page up and count again;
    // the focus is not directed to a particular control.
    ShowPage(pgDirs, nullptr);
    FSources->ShowSelectionPage(Page);
    FSources->UpdateView();
  };
  QMenu* SubDirs = AddSubMenu(Details, "itmNavSubDirs", N_("Subdirectories"));
  // Serves the entry itself and, as a first step, the choices and filter commands below, so that
  // their effect can be seen in the tree.
  auto ShowSubDirs = [Selection, Focus, Control] {
    Selection(TSourcesPage::spSubDirs);
    Focus(Control("DirTreeView"));
  };
  AddItem(SubDirs, "itmNavSubDirsSelect", N_("Select"), this, ShowSubDirs);
  AddItem(SubDirs, "itmNavAllExcept", N_("All except tagged"), this, [ShowSubDirs, Click] {
    ShowSubDirs();
    Click("rbAllExcept");
  });
  AddItem(SubDirs, "itmNavTaggedOnly", N_("Tagged only"), this, [ShowSubDirs, Click] {
    ShowSubDirs();
    Click("rbTaggedOnly");
  });
  QMenu* DirFilters = AddSubMenu(SubDirs, "itmNavDirFilters", N_("Directory filters"));
  const struct {
    const char* Name;
    const char* Text;
    const char* Button;
  } FilterButtons[] = {
      {"itmNavFilterEdit", N_("Edit"), "EditDirFilterBtn"},
      {"itmNavFilterApply", N_("Apply"), "ApplyDirFilterBtn"},
      {"itmNavFilterRemove", N_("Remove"), "RemDirFilterBtn"},
  };
  for (const auto& Entry : FilterButtons) {
    AddItem(DirFilters, Entry.Name, Entry.Text, this, [ShowSubDirs, Click, Button = Entry.Button] {
      ShowSubDirs();
      Click(Button);
    });
  }
  AddItem(SubDirs, "itmNavSubDirsUpdate", N_("Update view"), this,
          [UpdateView] { UpdateView(TSourcesPage::spSubDirs); });

  QMenu* Files = AddSubMenu(Details, "itmNavFiles", N_("Files"));
  auto ShowFiles = [Selection, Focus, Control] {
    Selection(TSourcesPage::spFiles);
    Focus(Control("btFilter"));
  };
  AddItem(Files, "itmNavFilesSelect", N_("Select"), this, ShowFiles);
  AddItem(Files, "itmNavNameFilter", N_("Edit filename filter"), this, [ShowFiles, Click] {
    ShowFiles();
    Click("btFilter");
  });
  AddItem(Files, "itmNavTimeSlot", N_("Time slot"), this, [Selection, Focus, Control] {
    Selection(TSourcesPage::spFiles);
    Focus(Control("cbTimeSlot"));
  });
  AddItem(Files, "itmNavFilesUpdate", N_("Update view"), this, [UpdateView] { UpdateView(TSourcesPage::spFiles); });

  QMenu* Types = AddSubMenu(Details, "itmNavTypes", N_("Types"));
  // The page of types exists only for a folder entry.
  auto ShowTypesAt = [this, Focus, Control](const char* Target) {
    ShowPage(pgDirs, nullptr);
    auto* Pages = findChild<QTabWidget*>(QStringLiteral("pcSelection"));
    // The enumerator also serves as the tab's index here. On false the directories page is already
    // shown, but the selection tab has not been changed.
    if (!Pages || !Pages->isTabVisible(TSourcesPage::spTypes)) return false;
    FSources->ShowSelectionPage(TSourcesPage::spTypes);
    Focus(Control(Target));
    return true;
  };
  auto ShowTypes = [ShowTypesAt] { return ShowTypesAt("lvInclude"); };
  AddItem(Types, "itmNavTypesSelect", N_("Select"), this, [ShowTypes] { ShowTypes(); });
  const struct {
    const char* Name;
    const char* Text;
    const char* Button;
  } TypeButtons[] = {
      {"itmNavTypeFilter", N_("Apply a filter for file type selection"), "ExtFilterBtn"},
      {"itmNavAllTypesIn", N_("Include all file types"), "AlleAnBtn"},
      {"itmNavTypesIn", N_("Include selected file types"), "AnBtn"},
      {"itmNavAllTypesOut", N_("Exclude all file types"), "AlleAusBtn"},
  };
  for (const auto& Entry : TypeButtons) {
    AddItem(Types, Entry.Name, Entry.Text, this, [ShowTypes, Click, Button = Entry.Button] {
      // The result has to be tested: Click looks only at whether a button is enabled and could
      // otherwise work one on the hidden page.
      if (ShowTypes()) Click(Button);
    });
  }
  AddItem(Types, "itmNavTypesUpdate", N_("Update view"), this, [UpdateView] { UpdateView(TSourcesPage::spTypes); });
  QMenu* TypeLists = AddSubMenu(Details, "itmNavTypeLists", N_("Preconfigured file type lists"));
  auto ShowTypeLists = [ShowTypesAt] { return ShowTypesAt("FilterListe"); };
  AddItem(TypeLists, "itmNavTypeListsSelect", N_("Select"), this, [ShowTypeLists] { ShowTypeLists(); });
  const struct {
    const char* Name;
    const char* Text;
    const char* Button;
  } TypeListButtons[] = {
      {"itmNavTypeListNew", N_("New"), "NeuFilterBtn"},
      {"itmNavTypeListUpdate", N_("Update"), "UpdateFilterBtn"},
      {"itmNavTypeListApply", N_("Apply"), "UseFilter"},
      {"itmNavTypeListRemove", N_("Remove"), "DelFilter"},
      {"itmNavTypeListLoad", N_("Load"), "LoadFilterBtn"},
      {"itmNavTypeListSave", N_("Save"), "SaveFilterBtn"},
  };
  for (const auto& Entry : TypeListButtons) {
    AddItem(TypeLists, Entry.Name, Entry.Text, this, [ShowTypeLists, Click, Button = Entry.Button] {
      if (ShowTypeLists()) Click(Button);
    });
  }

  QMenu* Settings = AddSubMenu(pmHelper, "itmNavSettings", N_("Task settings"));
  // A group is focused at its first control; it is visible only once its
  // page is shown.
  auto FocusGroup = [this, Control](TPage Page, const char* Group) {
    // Shown once without a target so that the group's controls become visible, and then again with
    // the control to be focused.
    ShowPage(Page, nullptr);
    QWidget* Target = Control(Group);
    // A target that takes the focus itself gets it directly. A plain group box has Qt::NoFocus, so
    // the first usable control inside it is taken; a group that is not found leaves just the page.
    ShowPage(Page, Target && Target->focusPolicy() != Qt::NoFocus ? Target : FirstFocusable(Target));
  };
  AddItem(Settings, "itmNavSettingsSelect", N_("Select"), this, [FocusGroup] { FocusGroup(pgSettings, "gbMethod"); });
  QMenu* Methods = AddSubMenu(Settings, "itmNavMethod", N_("Backup method"));
  const struct {
    const char* Kind;
    const char* Name;
    const char* Text;
    const char* Button;
  } MethodButtons[] = {
      {"rbSingle", "itmNavDrives", N_("Separate directories for volumes"), "rbDrives"},
      {"rbSingle", "itmNavOrigin", N_("Full original directory structure"), "rbOrigin"},
      {"rbSingle", "itmNavOneDir", N_("One directory without full path"), "rbOneDir"},
      {"rbSingle", "itmNavRoot", N_("Separated by root directory"), "rbRoot"},
      {"rbZip", "itmNavOneZip", N_("All files into one zip archive"), "rbOneZip"},
      {"rbZip", "itmNavZipRoot", N_("Separated by root directory"), "rbZipRoot"},
      {"rbZip", "itmNavZipDir", N_("Separated by volume and subdirectory"), "rbZipDir"},
      {"rbZip", "itmNavZipOrg", N_("Separated by subdirectory"), "rbZipOrg"},
  };
  QMenu* Single = AddSubMenu(Methods, "itmNavSingle", N_("Separate files"));
  QMenu* Zip = AddSubMenu(Methods, "itmNavZip", N_("Zip archive(s)"));
  for (const auto& Entry : MethodButtons) {
    // Compared as std::string, since == on two const char pointers would compare addresses and not
    // the characters.
    QMenu* Menu = std::string(Entry.Kind) == "rbZip" ? Zip : Single;
    AddItem(Menu, Entry.Name, Entry.Text, this, [this, Click, Control, Focus, Kind = Entry.Kind, Button = Entry.Button] {
      ShowPage(pgSettings, nullptr);
      // The kind goes before the method: Click passes over a disabled button and Focus over a
      // hidden one, so the method's button has to be usable by then.
      Click(Kind);
      Click(Button);
      Focus(Control(Button));
    });
  }
  const struct {
    const char* Name;
    const char* Text;
    const char* Group;
  } SettingGroups[] = {
      {"itmNavMode", N_("Backup mode"), "BuModeCB"},
      {"itmNavProcess", N_("File processing"), "gbProcess"},
      {"itmNavMisc", N_("Miscellaneous"), "gbMisc"},
  };
  for (const auto& Entry : SettingGroups) {
    AddItem(Settings, Entry.Name, Entry.Text, this, [FocusGroup, Group = Entry.Group] { FocusGroup(pgSettings, Group); });
  }

  QMenu* Options = AddSubMenu(pmHelper, "itmNavOptions", N_("Other options"));
  const struct {
    const char* Name;
    const char* Text;
    const char* Group;
  } OptionGroups[] = {
      {"itmNavSync", N_("Synchronize backup directory"), "gbSync"},
      {"itmNavSecCopy", N_("Security backup of old file versions"), "gbSecCopy"},
      {"itmNavMail", N_("Settings for automatic E-Mail delivery after backup"), "gbMail"},
      {"itmNavPrograms", N_("Apply external programs before and after backup"), "gbPrograms"},
  };
  for (const auto& Entry : OptionGroups) {
    AddItem(Options, Entry.Name, Entry.Text, this, [FocusGroup, Group = Entry.Group] { FocusGroup(pgOptions, Group); });
  }
  // The panes of "Further options", named as their list names them.
  QMenu* Panes = AddSubMenu(Options, "itmNavPanes", N_("Miscellaneous"));
  auto* PaneList = findChild<QListWidget*>(QStringLiteral("lbOptions"));
  // The number of entries is fixed here, at build time. Without the list the submenu stays empty.
  for (int Pane = 0; PaneList && Pane < PaneList->count(); ++Pane) {
    QAction* Item = Panes->addAction(PaneList->item(Pane)->text());
    Item->setObjectName(QStringLiteral("itmNavPane%1").arg(Pane));
    connect(Item, &QAction::triggered, this, [this, Pane] {
      ShowPage(pgOptions, nullptr);
      FOptions->Panes()->ShowOptionPane(Pane);
    });
  }
  connect(Panes, &QMenu::aboutToShow, this, [Panes, PaneList] {
    const QList<QAction*> Items = Panes->actions();
    // The pane entries carry no stored text for TranslateMenu, so their labels are copied from the
    // list each time the submenu opens and follow its language. With no list there are no items
    // either, and the first condition ends the loop before PaneList is used.
    for (int Pane = 0; Pane < Items.size() && Pane < PaneList->count(); ++Pane)
      Items[Pane]->setText(PaneList->item(Pane)->text());
  });
}

// ---- Commands ----

void TBackupForm::ShowPageHelp() {
  // The two plain pages have one topic each. On the directories page the focus decides: inside the
  // selection tabs the current tab gives the topic, elsewhere the kind of destination does.
  switch (pcMain->currentIndex()) {
    case pgSettings:
      ShowHelpTopic("zv-settings.html");
      return;
    case pgOptions:
      ShowHelpTopic("zv-options.html");
      return;
    default:
      break;
  }
  auto* Pages = findChild<QTabWidget*>(QStringLiteral("pcSelection"));
  if (Pages && Pages->isAncestorOf(QApplication::focusWidget())) {
    static const char* const Topics[] = {"zv-selections.html#subdir", "zv-selections.html#filesel",
                                         "zv-selections.html#types"};
    const int Page = Pages->currentIndex();
    // The topics stand in the order of the tabs: 0 subdirectories, 1 files, 2 types. An index
    // outside that range, such as the -1 of a tab widget without pages, falls back to the first.
    ShowHelpTopic(Topics[Page < 0 || Page > 2 ? 0 : Page]);
    return;
  }
  ShowHelpTopic(FTask.BuFtp ? "zv-task.html#ftp" : "zv-task.html#budialog");
}

void TBackupForm::SetDefaultSize() {
  // The stored size is dropped first, and the window then leaves the maximized or full-screen
  // state, so that the new size applies to a normal window. 900 by 640 is the base before scaling
  // to the monitor.
  TZeigFortschritt::ForgetStoredSize(SettingsFileName);
  showNormal();
  resize(ScaleByMonitor(900, this), ScaleByMonitor(640, this));
  pcMain->setCurrentIndex(pgDirs);
}

void TBackupForm::EditScheduledTask() {
  TWinTaskScheduler* Scheduler = MenuLinks().Scheduler;
  // The menu entry is disabled without a scheduler; the check covers a call that comes another
  // way.
  if (!Scheduler) return;
  const std::string Task = QuoteIfNeeded(FActTaskName, " ,");
  // A registration refused for the account is asked again on the account
  // page.
  bool Retry = false;
  while (TaskScheduleDialog(Scheduler).Execute(0, paBackup, TaskFolder(), Task, "", Retry) == 4) Retry = true;
}

void TBackupForm::MultiShortcutClick() {
  const std::string Folder = CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir;
  const std::string Title = _("Select one or more backup tasks for desktop shortcut");
  const TSelectTaskFiles& Select = SelectTaskFilesSlot();
  // The replacement and the file dialog get the same arguments and share one meaning for an empty
  // result: nothing chosen, nothing done.
  const std::vector<std::string> Files = Select ? Select(this, Title, Folder) : AskTaskFiles(this, Title, Folder);
  if (Files.empty()) return;
  std::string Names;
  std::string Tasks;
  for (const std::string& File : Files) {
    // For "/t/a.buj" and "/t/b.buj", Names becomes "a, b" for the description and Tasks becomes
    // "/t/a.buj" "/t/b.buj", each path in its own quotes, so blanks in a path do not split it. The
    // suggested shortcut name uses the first file only.
    Names += (Names.empty() ? "" : ", ") + NameWithoutExtension(File);
    Tasks += (Tasks.empty() ? "\"" : " \"") + File + "\"";
  }
  CreateMultiShortcut("Zv-Bu-" + NameWithoutExtension(Files.front()), _("Backup: ") + Names, Tasks);
}

bool TBackupForm::CreateMultiShortcut(const std::string& AName, const std::string& ADesc,
                                      const std::string& ATaskNames) {
  std::string Name = AName;
  std::string Description = ADesc;
  std::string Options;
  bool RunAs = false;
  int AutoTask = -1;
  // The dialog changes the local copies of name, description, options and the administrator
  // choice. An empty name ends the command just as cancelling does, since the shortcut's file is
  // named after it.
  if (!ShowDesktopIconDialog(_("Create Desktop shortcut to start backups"), ATaskNames, std::string(), Name,
                             Description, Options, RunAs, AutoTask) ||
      Name.empty())
    return false;
  TBackupShortcut Shortcut;
  Shortcut.Name = Name;
  Shortcut.Description = Description;
  Shortcut.Program = ProgDir + "zembra";
  Shortcut.TaskArgument = ATaskNames;
  Shortcut.ForceSwitch = "/f";
  Shortcut.Options = Options;
  Shortcut.RunAsAdmin = RunAs;
  // Put together only to measure the length and to fill the option file. A line of exactly
  // kMaxShortcutCommand characters already goes into the file.
  const std::string CommandLine = ATaskNames + " /f " + Options;
  if (CommandLine.size() < kMaxShortcutCommand) return WriteDesktopShortcut(Shortcut, btShortcut);
  const std::string Folder = CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir;
  std::string File = Name;
  for (char& C : File) {
    // A slash in the name would point into another folder: "Docs/2" becomes "Docs_2.scopt" in the
    // task folder.
    if (C == '/') C = '_';
  }
  File = Folder + "/" + File + ".scopt";
  Shortcut.TaskArgument = "\"@" + File + "\"";
  // The switch and the options are part of CommandLine and so already in the option file. Left
  // here, they would appear on the shortcut's command line as well.
  Shortcut.ForceSwitch.clear();
  Shortcut.Options.clear();
  return WriteDesktopShortcut(Shortcut, btShortcut, File, ShortcutOptionLines(CommandLine));
}

bool TBackupForm::WriteDesktopShortcut(const TBackupShortcut& Shortcut, QWidget* Anchor,
                                       const std::string& OptionFile, const std::string& OptionLines) {
  // Only turns the anchor into a screen position for the question about replacing; the free
  // function needs no editor window.
  return WriteShortcutFiles(Shortcut, ToTPoint(CornerPos(Anchor, TCorner::TopLeft)), OptionFile, OptionLines);
}

bool WriteShortcutFiles(const TBackupShortcut& Shortcut, TPoint At, const std::string& OptionFile,
                        const std::string& OptionLines) {
  const std::string FileName = ShortcutFileName(GetDesktopFolder(), Shortcut.Name);
  // Asked before anything is written, so a refusal leaves the old shortcut and its option file
  // untouched. It returns false without a message, while a failed write below shows one.
  if (FileExists(FileName, false) &&
      !ConfirmDialogAt(At, SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {Shortcut.Name}), mbNo,
                       dmActiveForm))
    return false;
  // The option file only once the shortcut that names it is wanted.
  uint32_t Error = 0;
  if (!OptionFile.empty()) {
    // The folder is created first so that the write does not fail just because it is missing. If
    // it cannot be created, the write reports the error.
    ForceDirectories(ExtractFileDir(OptionFile));
    Error = WriteFileAtomically(OptionFile, OptionLines);
  }
  ForceDirectories(GetDesktopFolder());
  // Skipped when the option file failed, as the shortcut would then point to a file that is
  // missing or holds old options. Error keeps the first failure for the message.
  if (Error == 0) Error = WriteBackupShortcut(FileName, Shortcut);
  if (Error != 0) {
    ErrorDialog(_("Error creating desktop shortcut!") + std::string("\r\n") + SysErrorMessage(Error));
    return false;
  }
  return true;
}
