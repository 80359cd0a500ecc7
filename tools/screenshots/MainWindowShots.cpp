// The main window and its small dialogs for the screenshot list: two backup
// tasks and a comment line in "My backup tasks", the second task shown.
#include "tools/screenshots/MainWindowShots.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <fstream>

#include "app/logic/ProgramSettings.h"
#include "core/ProgramInfo.h"
#include "core/ZvSettings.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/MainTray.h"
#include "ui/main/ToolsPage.h"
#include "ui/main/StartDlg.h"
#include "ui/main/StartScreen.h"

namespace {

// The task files and the settings live as long as the tool.
QTemporaryDir& Folder() {
  static QTemporaryDir Dir;
  return Dir;
}

std::string WriteTask(const std::string& Name, const std::string& Global) {
  const std::string Path = Folder().filePath(QString::fromStdString(Name + ".buj")).toStdString();
  std::ofstream(Path) << "[Global]\r\n" << Global << "DirCount=1\r\n\r\n[Dir000]\r\nEnabled=1\r\nSource=/home/anna/Documents\r\n";
  return Path;
}

TProgramSettings& Settings() {
  static TProgramSettings S(ZvSettings);
  return S;
}

}  // namespace

std::unique_ptr<QWidget> MainWindowShot() {
  // The comment lines take their colours from the settings' defaults.
  SetDefaultSettings(ZvSettings);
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
  S.BackupTasks = {{"Documents daily.buj", false}, {"==> every week", true}, {"Projects weekly.buj", false}};
  S.CurrentTask = Weekly;
  return std::make_unique<TBuMainForm>(S);
}

// A menu shows only while it is open: the tray menu's entries and two of
// its submenus are laid into a window side by side.
std::unique_ptr<QWidget> MainTrayMenuShot() {
  std::unique_ptr<QWidget> Window = MainWindowShot();
  auto Host = std::make_unique<QWidget>();
  Host->setWindowTitle(QStringLiteral("Zembra"));
  QMenu* Tray = static_cast<TBuMainForm*>(Window.get())->Tray()->Menu();
  auto* Row = new QHBoxLayout(Host.get());
  auto Lay = [&](const char* Name, QMenu* From) {
    if (!From) return;
    auto* Menu = new QMenu(Host.get());
    Menu->setWindowFlags(Qt::Widget);
    Menu->setObjectName(QString::fromLatin1(Name));
    Menu->setToolTipsVisible(true);
    Menu->addActions(From->actions());
    // Laid out, a menu would give way to its neighbours and cut its texts.
    Menu->ensurePolished();
    Menu->setMinimumSize(Menu->sizeHint());
    Row->addWidget(Menu, 0, Qt::AlignTop);
  };
  Lay("mnTray", Tray);
  Lay("mnShutdown", Tray->findChild<QMenu*>(QStringLiteral("itmShutdown")));
  Lay("mnUtilities", Tray->findChild<QMenu*>(QStringLiteral("itmUtilities")));
  // The window owns the actions; it goes with the picture's window.
  Window.release()->setParent(Host.get(), Qt::Window);
  return Host;
}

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
  if (P == "schedules") {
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
  Form->ToolsPage()->Panel(tkRestore)->Load(S.RestoreTasks, {});
  Form->ToolsPage()->Panel(tkVerify)->Load(S.VerifyTasks, {});
  Form->ToolsPage()->Panel(tkCleanup)->Load(S.CleanupTasks, {});
  Form->ShowToolsPage(Kind);
  return Window;
}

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
  auto Screen = std::make_unique<TStartScreen>();
  Screen->ShowMsg("Zembra - 64-bit (6.0.0)", CopyrightAddressLines(), "Starting Zembra");
  // As the screen looks once its texts have followed the logo.
  for (QLabel* L : Screen->findChildren<QLabel*>()) L->setVisible(true);
  return Screen;
}
