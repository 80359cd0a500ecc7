/*
 * Builds a list that pairs picture names with functions, each of which returns a freshly made and
 * filled window. A caller gets the list from Screenshots(), picks an entry and runs its function;
 * until then no widget of that entry exists. Most functions follow one path: make the dialog, hand
 * sample data to its Prepare, return ownership of it. Helpers that several entries share supply
 * the FTP and mail settings, the file lists and a temporary folder made once per run. Where a
 * window fills itself in the background, the helper runs a local event loop with a time limit
 * before it returns.
 */
#include "tools/screenshots/ScreenshotList.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <fstream>
#include <functional>

#include "core/CodePages.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/Anzeige.h"
#include "ui/common/BuPwdDlg.h"
#include "ui/common/CharTableDlg.h"
#include "ui/common/ConfirmDelDirDlg.h"
#include "ui/tasks/ConfirmFilesDlg.h"
#include "ui/tasks/ExtViewDlg.h"
#include "ui/common/ConfirmDeleteDlg.h"
#include "ui/common/EditHistListDlg.h"
#include "ui/common/FindDlg.h"
#include "ui/common/InputStringDlg.h"
#include "ui/common/InputTextDlg.h"
#include "ui/common/LanguageMenu.h"
#include "ui/common/ListSelectDlg.h"
#include "ui/common/LogonDlg.h"
#include "ui/common/MemoDlg.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/PwdDlg.h"
#include "ui/common/Schedule.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/SelectFromListDlg.h"
#include "ui/common/SelectListItemsDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ShowFilesDlg.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/ShowMessageDlg.h"
#include "ui/common/ShowStringListDlg.h"
#include "ui/common/ShowTextDlg.h"
#include "programs/planner/ui/ZvPlanerMain.h"
#include "ui/common/StatWind.h"
#include "ui/common/TextEingabeDlg.h"
#include "ui/common/TimeSlotDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/EditorMenus.h"
#include "ui/scheduler/DesktopIconDlg.h"
#include "tools/screenshots/MainWindowShots.h"
#include "tools/screenshots/PrefsShots.h"
#include "tools/screenshots/MailBackupShots.h"
#include "tools/screenshots/ScheduleShots.h"
#include "tools/screenshots/SchedWizardShots.h"
#include "tools/screenshots/TaskDialogShots.h"
#include "tools/screenshots/RestoreToolShots.h"
#include "transfer/FtpDirBrowser.h"
#include "ui/transfer/BuFtpDlg.h"
#include "ui/transfer/BuMailDlg.h"
#include "ui/transfer/ConfirmCertDlg.h"
#include "ui/transfer/FtpDirDlg.h"
#include "ui/transfer/FtpProxyDlg.h"
#include "ui/transfer/MailTestDlg.h"
#include "ui/editor/BackupForm.h"
#include "ui/editor/TypeLists.h"
#include "tasks/backup/PredefinedTypeLists.h"
#include "ui/editor/OptionPanes.h"
#include "ui/editor/SourcesPage.h"
#include "ui/editor/Wizard.h"
#include "ui/editor/AddProgramsDlg.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/LogDlg.h"
#include "ui/editor/PhDirDlg.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/editor/RestBakDlg.h"
#include "ui/editor/SelectFilesDlg.h"
#include "ui/editor/ShowFilePreview.h"
#include "ui/editor/SuffixDlg.h"
#include "ui/editor/SyncSuffixDlg.h"
#include "ui/editor/TimeCompareDlg.h"
#include "tasks/backup/TaskCommands.h"
#include "programs/starter/ui/AppDlg.h"
#include "programs/starter/ui/MailDlg.h"
#include "programs/starter/ui/StarterMain.h"

namespace {

// A message box set up as a call of logic would set it up.
std::unique_ptr<QWidget> MessageBox(const char* Text, int Delay, TMsgDialogType Type, TMsgDlgBtn Default) {
  // Prepare gets the text as it stands, with the line breaks and the bar that some entries put
  // into it. The entries that call this pass a Delay of 0 and differ in text, type and default
  // button.
  auto Box = std::make_unique<TShowMsgDialog>();
  Box->Prepare(Text, Delay, Type, Default);
  return Box;
}

// The progress window in the middle of a run, or at its end; Counting: a
// first run, whose total is not known yet.
std::unique_ptr<QWidget> ProgressWindow(bool End, bool Counting = false) {
  // The window is driven through the same kind of calls a run would make, one after the other,
  // with fixed values. That way the picture shows one moment of a backup without any files being
  // copied.
  auto Window = std::make_unique<TZeigFortschritt>();
  Window->WriteVersion("Zembra 6.0.0", "User name: ann");
  Window->ShowProgress("Documents daily", "Destination", "/media/ann/backup/Documents/daily/2024-05-01",
                       TProgressOptions{poBackup, poAction, poMinimize, poPause}, 0, -1, false);
  Window->SetSourceType(ssFile);
  Window->SetAction(acCompress);
  // The size 3 << 20 is 3,145,728 bytes, that is 3 MiB. The long path gives the prompt something
  // to fit into its width.
  Window->UpdatePrompt(ssFile, "", "/home/ann/Documents/reports/2024/quarterly/Q1-sales-and-forecast.ods", 3 << 20);
  Window->SetStepProgress(42);
  // A first run has no total to measure against, so this branch sets no percentage and its amount
  // text speaks only of the files found so far. The status line further down makes the same
  // distinction, so both places have to change together.
  if (Counting) {
    Window->SetTotalCounting();
    Window->SetTotalAmount("640 files so far, still counting");
  } else {
    // The 63 agrees with the status line below: 640 of 1,024 files is 62.5 percent, and 1.20 of
    // 1.91 GB is 62.8 percent. Change the numbers together, or the bar contradicts the text beside
    // it.
    Window->SetTotalProgress(63);
    Window->SetTotalAmount("1,024 files");
  }
  Window->SetSpeed("12.4 MB/s");
  // Times are fractions of a day: 95.0 / 86400 stands for 95 seconds, or 1 minute 35 seconds. The
  // 95.0 matters, because an integer division would give 0.
  Window->SetElapsedTime(95.0 / 86400);
  Window->WriteStatus(1, Counting ? "640 files copied (1.20 GB)"
                                  : "640 of 1,024 files copied (1.20 GB of 1.91 GB)");
  Window->WriteStatus(2, "Synchronizing: 3 files deleted");
  // Called once the values above are set, and before the closing status, so that the end picture
  // starts from a window that already holds the figures of the run.
  Window->UpdateView();
  // The end state is laid over the finished run picture and not built separately. Its text counts
  // 1,022 of 1,024 files, which matches the 2 errors it reports.
  if (End)
    Window->ShowStatus(psError, "Backup completed", "2 errors during backup - 1,022 of 1,024 files copied",
                       "Warning: There were errors during synchronization!", kStatusColorFailed, -1);
  return Window;
}

// The viewer showing a log of two runs, one with an error.
std::unique_ptr<QWidget> TextViewerWindow() {
  // This folder is a local object and is deleted with the log in it when the function returns. The
  // picture therefore depends on Prepare having read the file by then; a viewer that read it later
  // would find nothing.
  QTemporaryDir Dir;
  const std::string File = Dir.filePath(QStringLiteral("Daily documents.log")).toStdString();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the viewer opens the file. The text holds two lines beginning with "=== Backup" and one with
  // "*** Error", the marks the viewer is told to look for.
  std::ofstream(File) << "=== Backup \"Daily documents\" - 2024-05-01 20:00:01\n"
                         "Source: /home/anna/Documents\nDestination: /media/backup/daily\n"
                         "1024 files copied (312.5 MiB)\n"
                         "=== Backup \"Daily documents\" - 2024-05-02 20:00:01\n"
                         "*** Error: /home/anna/Documents/locked.odt - Access denied\n"
                         "1023 files copied (311.9 MiB), 1 error\n";
  auto Viewer = std::make_unique<TShowTextDialog>();
  TShowTextCall Call;
  Call.Title = "Log file";
  Call.FileName = File;
  Call.PrevCap1 = "Go to previous backup";
  Call.NextCap1 = "Go to next backup";
  // This has to match the heading text in the log above, where it occurs twice. With a different
  // mark the buttons for the previous and next backup would have nothing to jump to.
  Call.SrchText1 = "=== Backup";
  Call.PrevCap2 = "Go to previous error";
  Call.NextCap2 = "Go to next error";
  // The log has one such line, in its second run. The entry for TFindDialog uses the same text as
  // its search term.
  Call.SrchText2 = "*** Error";
  Call.Line = 1;
  // The set names the buttons wanted. The ones for section and error belong to the two search
  // texts above, so dropping one of those texts leaves its button without a target.
  Call.Buttons = {sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage};
  Viewer->Prepare(Call);
  return Viewer;
}

// Fills both the day count and the two dates whatever the mode is, so one helper serves the span,
// the last days and today. For example, TimeSlot(tmLastDays, 30) still carries the May dates.
std::unique_ptr<QWidget> TimeSlot(TTimeMode Mode, int Days) {
  TTimePeriod P;
  P.Mode = Mode;
  P.Days = Days;
  // A time of day is a fraction of a day: 450 minutes out of 1440 is 0.3125, or 07:30. Written as
  // 450 / 1440 it would be an integer division and give midnight.
  P.DayTime = 450.0 / 1440;
  // EncodeDateTime writes its result into its last argument. The two calls span 1 May to 31 May
  // 2024, both at midnight.
  EncodeDateTime(2024, 5, 1, 0, 0, 0, 0, P.Dat1);
  EncodeDateTime(2024, 5, 31, 0, 0, 0, 0, P.Dat2);
  auto Dialog = std::make_unique<TTimeSlotDialog>();
  Dialog->Prepare(P);
  return Dialog;
}

// The caller chooses the step mode, the method and the number of cycles; the two other counters
// stay at 2 and 5 for both pictures. With the values in use, 14 and 8, both counters stay below
// NumZyk.
std::unique_ptr<QWidget> Schedule(int StepMode, TSchedMode Mode, int NumZyk) {
  TSchedule S;
  S.StepMode = StepMode;
  S.SchedMode = Mode;
  S.NumZyk = NumZyk;
  S.AktZyk = 2;
  S.FullZyk = 5;
  auto Dialog = std::make_unique<TScheduleDialog>();
  Dialog->Prepare(S);
  return Dialog;
}

// FTP settings of a backup to a company server.
TFtpParams SampleFtpParams() {
  TFtpParams Par;
  // The reset comes first so that fields not named below have the defaults of a new record. Called
  // later, it would wipe the sample values.
  ResetFtpParams(Par);
  Par.Host = "backup.example-company.com";
  Par.Username = "anna.schneider";
  Par.Password = "secret-password";
  Par.Directory = "/backups/workstation-anna/%date%";
  Par.SecureMode = kFtpSecureRequired;
  Par.Fingerprint = "3A:7F:12:9C:E4:55:B0:61:AF:28:CD:90:1E:77:4B:D2";
  Par.CertVerify = 2;
  // The proxy data is part of the FTP record. The proxy dialog's entry takes this part alone and
  // adds its own user name and password.
  Par.Proxy.Server = "proxy.example-company.com";
  Par.Proxy.Mode = fpcmUserSite;
  return Par;
}

// Folders of a server, answered at once.
class TSampleDirs final : public IFtpDirSource {
public:
  // The server and login data are ignored and no connection is made. The path returned,
  // "/backups", is one that List knows, so the tree has a first level to show.
  TFtpDirReply Open(const std::string&) override { return Reply(TFtpDirReply::Opened, "/backups", {}); }
  // Two paths have folders below them; any other path gets a successful reply with no names, which
  // ends the tree there. FtpDirDialog counts on these lists: it waits for three names under
  // "/backups" and four under the folder it opens.
  TFtpDirReply List(const std::string& Path) override {
    if (Path == "/backups")
      return Reply(TFtpDirReply::Listed, Path, {"laptop-peter", "server-archive", "workstation-anna"});
    if (Path == "/backups/workstation-anna")
      return Reply(TFtpDirReply::Listed, Path, {"2024-05-01", "2024-05-02", "2024-05-03", "monthly"});
    return Reply(TFtpDirReply::Listed, Path, {});
  }
  TFtpDirReply Enter(const std::string& Path) override { return Reply(TFtpDirReply::Entered, Path, {}); }
  // There is nothing to release or interrupt, since each reply is made from constants and holds no
  // connection.
  void Close() override {}
  void Cancel() override {}

private:
  // Builds the reply for the methods above and marks it as successful each time, so the dialog
  // never gets an error from this source. Names comes by value and is moved into the reply, which
  // saves a second copy.
  static TFtpDirReply Reply(TFtpDirReply::TKind Kind, const std::string& Path, std::vector<std::string> Names) {
    TFtpDirReply R;
    R.Kind = Kind;
    R.Ok = true;
    R.Path = Path;
    R.Names = std::move(Names);
    return R;
  }
};

// Shows the folder dialog with one branch open. The tree fills only while events are processed, so
// the function alternates between short event loops and looking at the row counts, first for the
// top level and then for the branch.
std::unique_ptr<QWidget> FtpDirDialog() {
  auto Dialog = std::make_unique<TFtpDirDialog>();
  // The dialog takes ownership of the folder source. The start path equals the one the source's
  // Open returns.
  Dialog->Start(std::make_unique<TSampleDirs>(), SampleFtpParams(), "/backups");
  auto* Tree = Dialog->findChild<QTreeView*>("tvDirs");
  // Waits for the top row and then for three rows below it. hasIndex is asked first, since
  // index(0, 0) is of use only once that row exists. Fifty rounds of 20 ms bound the wait to about
  // one second, so a dialog that stays empty delays the tool but does not hang it.
  for (int i = 0; i < 50 && (!Tree->model()->hasIndex(0, 0) || Tree->model()->rowCount(Tree->model()->index(0, 0)) < 3);
       ++i) {
    // The loop is local to the round and the timer ends it after 20 ms. In that time queued
    // signals reach the dialog, which a plain sleep would prevent.
    QEventLoop Loop;
    QTimer::singleShot(20, &Loop, &QEventLoop::quit);
    Loop.exec();
  }
  // Row 2 is the third name that the sample source lists under "/backups", the one for which it
  // has further folders. Adding or reordering names there can make this index point to a folder
  // without children.
  const QModelIndex Anna = Tree->model()->index(2, 0, Tree->model()->index(0, 0));
  Tree->setCurrentIndex(Anna);
  // Opening the row makes its subfolders visible, and the loop below then waits for them. The
  // picture needs both: the row expanded and its rows loaded.
  Tree->expand(Anna);
  // Four is the number of names the source lists for this folder. The limit is again about one
  // second, after which the dialog is returned with whatever it has.
  for (int i = 0; i < 50 && Tree->model()->rowCount(Anna) < 4; ++i) {
    QEventLoop Loop;
    QTimer::singleShot(20, &Loop, &QEventLoop::quit);
    Loop.exec();
  }
  return Dialog;
}

// One dialog and one set of data serve three pictures: Page is 0, 1 or 2 in the entries that call
// this.
std::unique_ptr<QWidget> FtpDialog(int Page) {
  auto Dialog = std::make_unique<TFtpDialog>();
  Dialog->Prepare(SampleFtpParams(), true, Page);
  return Dialog;
}

// Returned by value, so a caller may change its copy without touching another picture. Fields not
// set here keep what the constructor of TMailData gave them.
TMailData SampleMailData() {
  TMailData Data;
  Data.SMTP = "smtp.example-company.com";
  Data.Port = 587;
  Data.Username = "anna.schneider@example-company.com";
  Data.Password = "secret";
  Data.Sender = "Backup of Anna's workstation";
  Data.ReplyTo = "anna.schneider@example-company.com";
  // One string holds three recipients, separated by commas; the second starts with # and the third
  // with *. Both marks are part of the data and have to stay directly before the address.
  Data.Recipients = "anna.schneider@example-company.com,#it-support@example-company.com,*peter.berg@example.org";
  Data.Subject = "Backup %taskname% finished: %status%";
  Data.SecureMode = stRequired;
  Data.LogMode = mmError;
  Data.ZipMode = zmYes;
  Data.Attachments = {"/home/anna/Documents/backup-notes.txt"};
  return Data;
}

// A menu shows only while it is open: here it is laid into a window.
std::unique_ptr<QWidget> LanguageMenu() {
  // The window is the parent of the menu and of the layout, so returning it hands over the whole
  // picture and deleting it frees them.
  auto Window = std::make_unique<QWidget>();
  Window->setWindowTitle(QStringLiteral("Language"));
  auto* Menu = new QMenu(Window.get());
  // A QMenu is normally a popup with a window of its own. The plain widget flag turns it into an
  // ordinary child, which the layout below can place and which is drawn with the window.
  Menu->setWindowFlags(Qt::Widget);
  Menu->setObjectName(QStringLiteral("mnLanguage"));
  Menu->addAction(QStringLiteral("Language settings..."));
  // A list of the languages a build with three catalogs offers.
  static QTemporaryDir ListDir;
  // The file lies in a static temporary folder, so it stays readable after this function returns
  // and is removed when the program ends. A second call writes the same file again.
  QFile List(ListDir.filePath(QStringLiteral("Language.cfg")));
  // The French name is written as UTF-8 bytes. The literal is split after \xa7 because a hex
  // escape takes in as many hex digits as follow, and the "a" of "ais" would otherwise become part
  // of it.
  if (List.open(QIODevice::WriteOnly))
    List.write("en=English\nde=Deutsch\nfr=Fran\xc3\xa7" "ais\nnl=Nederlands\n");
  // Closing writes the buffered text to disk. It has to happen before the language menu is
  // created, since that gets the path of this file.
  List.close();
  (new TLanguageMenu(FromQ(ListDir.path()), "Language.cfg", Menu))->SetMenu(Menu);
  auto* Layout = new QVBoxLayout(Window.get());
  Layout->addWidget(Menu);
  return Window;
}

// A folder with a few files and folders of a user, made once.
QString SampleFolder() {
  // Static, so the callers in this list get the same folder and it lasts until the program ends.
  // Other helpers add a task file and a settings file to it, which then show up in later pictures
  // of the folder.
  static QTemporaryDir Dir;
  // The initializer of a static local runs once, on the first call. Later calls skip the lambda
  // and return the path, so the files are not written again.
  static const bool Made = [] {
    QDir Root(Dir.path());
    // mkpath creates the missing parents as well, so "Holiday photos" needs no line of its own.
    // "Invoices" must exist before the file loop, because a file cannot be created in a folder
    // that is not there.
    for (const char* Folder : {"Holiday photos/2023 Norway", "Holiday photos/2024 Lisbon/Raw", "Holiday photos/Edited",
                               "Invoices", "Projects/Website"})
      Root.mkpath(Folder);
    // The number is the size in bytes that a folder view will show. The content is that many
    // letters x, so the files have a believable size but are no real documents.
    const std::pair<const char*, int> Files[] = {
        {"Annual report 2024.odt", 48211}, {"budget.ods", 12840}, {"notes.txt", 912}, {"Invoices/March.pdf", 80400}};
    for (const auto& [Name, Size] : Files) {
      QFile File(Root.filePath(Name));
      if (File.open(QIODevice::WriteOnly)) File.write(QByteArray(Size, 'x'));
    }
    return true;
  }();
  (void)Made;
  return Dir.path();
}

// Folder views read their folders in the background; the picture waits
// until they have (or two seconds have passed).
void WaitForFolders(QWidget* Window) {
  // Each model gets its own loop and time limit, one after the other: a window with two models
  // that stay silent takes up to four seconds. A model is found only if it exists as a child of
  // the window by now, so call this after Prepare.
  for (QFileSystemModel* Model : Window->findChildren<QFileSystemModel*>()) {
    QEventLoop Loop;
    // The model sorts what it read a moment later.
    QObject::connect(Model, &QFileSystemModel::directoryLoaded, &Loop,
                     [&Loop] { QTimer::singleShot(200, &Loop, &QEventLoop::quit); });
    // A model may have read its folder before the connection above was made, and its signal would
    // then not come again. This timer ends the wait in that case. Both timers have the loop as
    // receiver, so one that is still pending lapses when the loop is destroyed.
    QTimer::singleShot(2000, &Loop, &QEventLoop::quit);
    Loop.exec();
  }
}

// A security-copy record with the fields the dialogs show.
TSecSettings SecCopies(TSecDirMode Mode, const std::string& Prefix, const std::string& DirSuffix,
                       const std::string& FileSuffix, int MaxHist = 1, int MinHist = 1, int Age = 0) {
  // Only the fields set below come from the arguments; the rest keep the values of the
  // constructor. A call that leaves out the last three gets MaxHist 1, MinHist 1 and an age of 0.
  TSecSettings S;
  S.DirMode = Mode;
  S.DirPrefix = Prefix;
  S.DirSuffix = DirSuffix;
  S.FileSuffix = FileSuffix;
  S.MaxHist = MaxHist;
  S.MinHist = MinHist;
  S.AgeInWeeks = Age;
  return S;
}

// The one list: a window added to ui/ gets a line here.
// The backup editor on a task of the sample folders, on Page; Change
// adjusts the task first (a method, the FTP destination).
std::unique_ptr<QWidget> BackupEditor(int Page, std::function<void(TBackupTaskData&)> Change = {}) {
  // The editor opens a task by its file name, so this function fills a task in memory, writes it
  // into the sample folder and lets the form load it. The values in the picture have thus been
  // through the task file once.
  const std::string Root = SampleFolder().toStdString();
  TBackupTaskData Task;
  // Comes before the assignments, since it puts the settings back to their defaults and would undo
  // them.
  ResetTaskSettings(Task);
  Task.Destination = "/media/anna/Backup disk/daily";
  Task.DriveId = "Drv?";
  Task.TaskNote = "Documents and photos, every evening";
  Task.FtpPar.Host = "backup.example.org";
  Task.FtpPar.Username = "anna";
  Task.FtpPar.Directory = "/daily";
  Task.Compress = true;
  Task.Verify = true;
  // These three folders are made by SampleFolder, so the editor finds real folders when it looks
  // at the sources. A name added here needs a folder there.
  for (const char* Folder : {"Holiday photos", "Invoices", "Projects/Website"}) {
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    // Both paths get the same value, the folder's full path without a closing slash. Entries that
    // add a subfolder to SPath therefore begin it with a slash.
    Entry.VPath = Entry.SPath = Root + "/" + Folder;
    Entry.ICount = 120;
    // 48 << 20 is 50,331,648 bytes, or 48 MiB. It is a set figure like the count of 120 files and
    // is not measured from the folder.
    Entry.IBytes = int64_t{48} << 20;
    // The types a scan found, shown for the selected entry.
    for (const char* Type : {"jpg", "png", "pdf", "<ohne>"})
      Entry.Include.Add(Type, {Entry.Include.Count(), 30, int64_t{12} << 20});
    // Count() is read before the new type is added and so gives its position: "tmp" gets 0 and
    // "bak" gets 1. The list of included types above is numbered in the same way, from 0 to 3.
    for (const char* Type : {"tmp", "bak"}) Entry.Exclude.Add(Type, {Entry.Exclude.Count(), 4, 4096});
    Task.Dirs.push_back(Entry);
  }
  // Change runs after the three folders are in the task and before it is written. It can therefore
  // use Dirs[0], and what it sets reaches the form. The test is needed because calling an empty
  // std::function throws.
  if (Change) Change(Task);
  // The name is fixed, so each editor picture overwrites the task file of the one before. A form
  // has to be done with loading before the next one is made.
  const std::string File = Root + "/Daily documents.buj";
  TTaskFileResult Result;
  // Must come before Prepare, which gets only the file name and not the task.
  WriteTaskFile(File, Task, TTaskWriteOptions(), Result);
  auto Form = std::make_unique<TBackupForm>();
  Form->Prepare(File, Page);
  // The sources are looked at off the window's thread; the picture waits.
  QEventLoop Loop;
  // Asks every 20 ms whether the form still has work running, the first time 20 ms after the
  // start. The second timer ends the loop after two seconds, so a source that takes too long costs
  // detail in the picture but does not stop the tool.
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, &Loop, [&] {
    if (Form->Running() == 0) Loop.quit();
  });
  Poll.start(20);
  QTimer::singleShot(2000, &Loop, &QEventLoop::quit);
  Loop.exec();
  // The form leaves as a pointer to QWidget. Callers that need its own methods cast it back, which
  // is valid because this function creates nothing but a TBackupForm.
  return Form;
}


// A restore scan: two folders of a home folder, a packed and an encrypted
// copy, a folder whose archive could not be read.
TFileTransferList& SampleRestoreList() {
  static TFileTransferList List;
  // The list is static and filled on the first call. Without this test a second call would append
  // the same entries again. Callers share one list, so a change made through the reference is seen
  // by the next.
  if (List.Count() > 0) return List;
  const std::string Bu = "/media/backup/daily/Drv_root/home/anna";
  List.AddItem(Bu, ftRoot, Bu, "/home/anna", 0, 0);
  List.AddItem("./", ftDir, Bu, "/home/anna", 0, 0, 0, 0, 0, false, false, false, true);
  // The date counts days, with the time of day as the fraction: 45820.5 is 12 June 2025 at noon,
  // on the same scale as the dates noted further down. Two equal sizes of 2300 mean that the copy
  // was stored as it is.
  List.AddItem("notes.txt", ftFile, Bu + "/notes.txt", "/home/anna/notes.txt", 45820.5, 0, 0, 2300, 2300, false, false, false, true);
  // The packed copy: the backup name ends in .gz, the restored name does not, and the sizes
  // differ, 48213 against 20004. It is the one entry here with the first of the flags set.
  List.AddItem("budget 2024.ods", ftFile, Bu + "/budget 2024.ods.gz", "/home/anna/budget 2024.ods", 45811.25, 0, 0, 48213, 20004, true, false, false, true);
  List.AddItem("./Documents/", ftDir, Bu + "/Documents", "/home/anna/Documents", 0, 0, 0, 0, 0, false, false, false, true);
  // The encrypted copy, with .enc on the backup side only. Its third flag is set, and the stored
  // size is 68 bytes larger than the original. The long name also tests the width of the column.
  List.AddItem("contract draft (final version, signed).pdf", ftFile, Bu + "/Documents/contract draft (final version, signed).pdf.enc", "/home/anna/Documents/contract draft (final version, signed).pdf", 45790.6, 0, 0, 1204332, 1204400, false, false, true, true);
  // This is the one entry made with the last flag false; the folders and the other files pass
  // true, apart from the root, which leaves it out.
  List.AddItem("letter.odt", ftFile, Bu + "/Documents/letter.odt", "/home/anna/Documents/letter.odt", 45801.4, 0, 0, 31000, 31000, false, false, false, false);
  List.AddItem("./Documents/Projects/", ftDir, Bu + "/Documents/Projects", "/home/anna/Documents/Projects", 0, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("plan.md", ftFile, Bu + "/Documents/Projects/plan.md", "/home/anna/Documents/Projects/plan.md", 45822.1, 0, 0, 812, 812, false, false, false, true);
  List.AddItem("./Pictures/", ftDir, Bu + "/Pictures", "/home/anna/Pictures", 0, 0, 0, 0, 0, false, false, false, true);
  List.AddError("Zip archive \"Pictures.zip\" is damaged: unexpected end of the central directory");
  return List;
}

// Filled once and shared, in the same way as the restore list. It holds a root and four folders
// and no files, which suits a cleanup that removes whole directories.
TFileTransferList& SampleCleanupDirs() {
  static TFileTransferList List;
  if (List.Count() > 0) return List;
  const std::string Root = "/media/backup/weekly/";
  // Root ends in a slash, so the names below can be appended to it directly. The root entry goes
  // in first and the folders follow it.
  List.AddItem(Root, ftRoot, Root, "", 0, 0);
  for (const char* Name : {"2024-09-01", "2024-09-08", "2024-09-15", "2024-09-22"})
    List.AddItem(Name, ftDir, Root + Name, Name, 45550.3, 0, 0, 0, 0, false, false, false, true);
  return List;
}

// The editor's page "Directories to be backed up" with one of the
// selection pages of the first entry shown.
std::unique_ptr<QWidget> BackupEditorSelection(TSourcesPage::TSelectionPage Page,
                                               std::function<void(TBackupTaskData&)> Change = {}) {
  // Change is moved on and is empty in this function afterwards. The form comes back filled, so
  // the selection page is chosen on sources that are already loaded.
  auto Form = BackupEditor(TBackupForm::pgDirs, std::move(Change));
  static_cast<TBackupForm*>(Form.get())->SourcesPage()->ShowSelectionPage(Page);
  return Form;
}

// The page "Other options" with the pane Pane.
std::unique_ptr<QWidget> BackupEditorPane(int Pane) {
  auto Form = BackupEditor(TBackupForm::pgOptions, [](TBackupTaskData& T) {
    T.TaskProtMode = 2 | 0x80;
    T.TaskLogName = "%taskname%.log";
  });
  // The panes are found by type, not by name, and the result is used without a test. The form must
  // therefore contain a TOptionPanes when it opens on the options page.
  Form->findChild<TOptionPanes*>()->ShowOptionPane(Pane);
  return Form;
}

// The editor's menus laid out: the main menu with its submenus, or the
// navigation menu along one of its paths (Names: object names of menus).
std::unique_ptr<QWidget> BackupEditorMenus(std::initializer_list<const char*> Names) {
  // The menus are children of this form, so it has to live as long as the pointers collected
  // below. Its ownership passes to MenusSideBySide at the end, and it is not destroyed in between.
  std::unique_ptr<QWidget> Form = BackupEditor(TBackupForm::pgDirs);
  std::vector<std::pair<const char*, QMenu*>> Menus;
  for (const char* Name : Names) {
    // The lookup goes by object name through all levels below the form. A name that is not found
    // gives a null pointer, which is still entered with its name, so the list keeps the order and
    // length of Names.
    auto* Menu = Form->findChild<QMenu*>(QString::fromLatin1(Name));
    // What the menus decide when they open.
    if (Menu) emit Menu->aboutToShow();
    Menus.emplace_back(Name, Menu);
  }
  return MenusSideBySide(std::move(Form), ZvTr("Configure backup task"), Menus);
}

// The list is built at program start, but that stores only names and functions. Widgets must not
// be made before the application object exists, so the work stays inside the lambdas. An entry is
// the class name, with a suffix where one class has several pictures.
const std::vector<TScreenshot> kScreenshots = {
    {"TBackupForm", [] { return BackupEditor(TBackupForm::pgDirs); }},
    {"TWizardDialog", [] { return WizardShot(TWizardDialog::wsStart); }},
    {"TWizardDialog-Destination", [] { return WizardShot(TWizardDialog::wsDest); }},
    {"TWizardDialog-Directories", [] { return WizardShot(TWizardDialog::wsDirs); }},
    {"TWizardDialog-Method", [] { return WizardShot(TWizardDialog::wsMethod); }},
    {"TWizardDialog-Schedule", [] { return WizardShot(TWizardDialog::wsSchedule); }},
    {"TSchedulesPage", [] { return SchedulesPageShot(); }},
    {"ZvMailBackup-TMainForm", [] { return MailBackupFormShot(0); }},
    {"ZvMailBackup-TMainForm-Options", [] { return MailBackupFormShot(1); }},
    {"ZvMailBackup-TMainForm-StatusWindow", [] { return MailBackupFormShot(2); }},
    {"ZvMailBackup-TMainForm-Selections", [] { return MailBackupFormShot(3); }},
    {"TSelectProfileDialog", [] { return SelectProfileShot(); }},
    {"TBackupForm-SubDirs", [] {
       return BackupEditorSelection(TSourcesPage::spSubDirs, [](TBackupTaskData& T) {
         T.DirFilters = {"Raw", "cache", "#^tmp[0-9]*$", "*/node_modules/"};
         // The key is the full path with a closing slash. SPath of the first entry ends in
         // "/Holiday photos", so this names its subfolder "2024 Lisbon", which SampleFolder has
         // made; false is stored for it.
         T.Dirs[0].SubDirList[T.Dirs[0].SPath + "/2024 Lisbon/"] = false;
         T.Dirs[0].DirMask = {"Raw"};
       });
     }},
    {"TBackupForm-Files", [] {
       return BackupEditorSelection(TSourcesPage::spFiles, [](TBackupTaskData& T) {
         T.Dirs[0].TmPeriod.Mode = tmSpan;
         T.Dirs[0].TmPeriod.Dat1 = 46000;  // 2025-12-09
         // Thirty days after the first date, which makes it 8 January 2026.
         T.Dirs[0].TmPeriod.Dat2 = 46030;
         T.Dirs[0].SizeLimits.Mode = szBetween;
         T.Dirs[0].SizeLimits.MinSize = 4096;
         T.Dirs[0].Attributes.Hidden = amExclude;
         T.Dirs[0].FFilter.SetMode(fmExclude);
         // One string holds three masks, separated by bars. The mode is set separately in the line
         // before, so the same masks could serve to include files as well.
         T.Dirs[0].FFilter.SetFilter("*.tmp|~*|Thumbs.db");
       });
     }},
    {"TBackupForm-FilesDays", [] {
       return BackupEditorSelection(TSourcesPage::spFiles, [](TBackupTaskData& T) {
         // The day count is used with this mode, and no dates are set, unlike in the entry before.
         // The limit on size keeps the constructor's numbers, since only its mode is changed.
         T.Dirs[0].TmPeriod.Mode = tmLastDays;
         T.Dirs[0].TmPeriod.Days = 7;
         T.Dirs[0].SizeLimits.Mode = szSmaller;
       });
     }},
    {"TBackupForm-Types", [] {
       auto Form = BackupEditorSelection(TSourcesPage::spTypes);
       // Lists the user keeps in the settings file.
       const std::string Settings = SampleFolder().toStdString() + "/Zembra.ini";
       TPredefinedTypeLists Lists;
       Lists.Take({"Office documents", buInclude, {"doc", "docx", "odt", "ods", "pdf", "xlsx"}});
       Lists.Take({"No temporary files", buExclude, {"tmp", "bak", "<ohne>"}});
       // Saving comes before loading because the form reads its lists from the file and does not
       // see the object Lists.
       Lists.SaveToFile(Settings);
       // The form was built without these lists, so they are loaded into it afterwards. The cast
       // is valid because BackupEditorSelection passes on the form made by BackupEditor.
       static_cast<TBackupForm*>(Form.get())->SourcesPage()->TypeLists()->LoadLists(Settings);
       return Form;
     }},
    {"TBackupForm-OptionsLog", [] { return BackupEditorPane(TOptionPanes::opLogSettings); }},
    {"TBackupForm-OptionsLogFile", [] { return BackupEditorPane(TOptionPanes::opLogFile); }},
    {"TBackupForm-OptionsJunctions", [] { return BackupEditorPane(TOptionPanes::opJunctions); }},
    {"TBackupForm-OptionsCopy", [] { return BackupEditorPane(TOptionPanes::opCopy); }},
    {"TBackupForm-OptionsSecurity", [] { return BackupEditorPane(TOptionPanes::opSecurity); }},
    {"TBackupForm-OptionsNames", [] { return BackupEditorPane(TOptionPanes::opFileNames); }},
    {"TBackupForm-OptionsTimeout", [] { return BackupEditorPane(TOptionPanes::opTimeout); }},
    {"TBackupForm-OptionsStatus", [] { return BackupEditorPane(TOptionPanes::opStatus); }},
    {"TBackupForm-Ftp", [] { return BackupEditor(TBackupForm::pgDirs, [](TBackupTaskData& T) { T.BuFtp = true; }); }},
    {"TBackupForm-Settings", [] { return BackupEditor(TBackupForm::pgSettings); }},
    {"TBackupForm-Menu", [] {
       // As the main program offers them (only the scheduler is missing here).
       TEditorMenuLinks Links;
       // Empty functions are enough: the links are then present, and nothing happens if one is
       // called. The chained assignment gives both links the same function.
       Links.ShowVersionInfo = Links.OpenHomepage = [] {};
       Links.ShowLog = Links.ShowOtherLog = [](QWidget*) {};
       Links.DeleteLog = [](TPoint) {};
       // Set before the editor is built, so that its menus find the links when they are created
       // and when they are told to open.
       SetEditorMenuLinks(Links);
       return BackupEditorMenus({"pmMain", "itmShortcut", "itmLogs", "itmActions"});
     }},
    {"TBackupForm-NavigationMenu", [] {
       return BackupEditorMenus({"pmHelper", "itmNavDest", "itmNavLocal", "itmNavDirs", "itmNavDetails",
                                 "itmNavSubDirs", "itmNavTypes", "itmNavTypeLists"});
     }},
    {"TBackupForm-NavigationSettings", [] {
       return BackupEditorMenus({"itmNavSettings", "itmNavMethod", "itmNavSingle", "itmNavZip", "itmNavOptions",
                                 "itmNavPanes"});
     }},
    {"TBackupForm-SettingsZip", [] {
       return BackupEditor(TBackupForm::pgSettings, [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.Encrypt = true;
         // 650 << 20 is 681,574,400 bytes, or 650 MiB.
         T.MaxZipSize = int64_t{650} << 20;
       });
     }},
    {"TBackupForm-Options", [] {
       return BackupEditor(TBackupForm::pgOptions, [](TBackupTaskData& T) {
         T.SyncMode = 2;
         T.KeepSync = true;
       });
     }},
    {"TShowMsgDialog-Information", [] { return MessageBox("The backup has finished.\r\n1024 files were copied.", 0, mdtInformation, mbOK); }},
    {"TShowMsgDialog-Warning", [] { return MessageBox("The destination is almost full.", 0, mdtWarning, mbOK); }},
    {"TShowMsgDialog-Error", [] { return MessageBox("Could not open the log file|Access denied (/var/log/zembra/daily.log)", 0, mdtError, mbOK); }},
    {"TShowMsgDialog-Confirm", [] { return MessageBox("No encryption password specified!\r\nContinue backup without encryption?", 0, mdtConfirm, mbYes); }},
    {"TShowMsgDialog-ConfirmCancel", [] { return MessageBox("Stop the running backup?", 0, mdtConfirmCancel, mbYes); }},
    {"TShowMsgDialog-ConfirmError", [] { return MessageBox("The archive is damaged.\r\nRestore the readable files?", 0, mdtConfirmError, mbCancel); }},
    {"TShowMsgDialog-ConfirmRetry", [] { return MessageBox("The destination drive is not ready.", 0, mdtConfirmRetry, mbRetry); }},
    {"TShowMsgDialog-ConfirmYesNo", [] { return MessageBox("Save the changes to the task \"daily\"?", 0, mdtConfirmYesNo, mbNo); }},
    {"TShowMsgDialog-Custom", [] { return MessageBox("Name of the user on the FTP server", 0, mdtCustom, mbOK); }},
    {"TPasswordDialog", [] {
       auto Dialog = std::make_unique<TPasswordDialog>();
       Dialog->Prepare("File encryption", "Password for the encrypted archive\r\n/media/backup/daily/2024-05-01.zip:", true);
       return Dialog;
     }},
    {"TLogonDialog", [] {
       auto Dialog = std::make_unique<TLogonDialog>();
       Dialog->Prepare("Connect to nas.local", "The share //nas.local/backup needs a user name and a password.", true, "backup");
       return Dialog;
     }},
    {"TNewPwdDialog", [] {
       auto Dialog = std::make_unique<TNewPwdDialog>();
       Dialog->Prepare("Password protection of task file", "Tr0ub4dor&3", true, true, 8);
       return Dialog;
     }},
    {"TCryptPwdDialog", [] {
       auto Dialog = std::make_unique<TCryptPwdDialog>();
       Dialog->Prepare("File encryption", "Password for the encrypted archives of the task\r\n\"Daily documents\":", 8);
       return Dialog;
     }},
    {"TAccountDialog", [] {
       auto Dialog = std::make_unique<TAccountDialog>();
       Dialog->Prepare("Scheduled task", "The scheduled backup runs under this user account.", "backup-operator", "secret", true, true, 8);
       return Dialog;
     }},
    {"TListSelectDialog", [] {
       auto List = std::make_unique<TListSelectDialog>();
       std::vector<TCodePageItem> Pages;
       // The code pages come from the program's own table, with "Automatic" handed in as a text,
       // so this picture changes when the table does. The loop below keeps the text to show and
       // the number of the page for each row.
       GetCodePageList(Pages, "Automatic");
       TListSelectDialog::TItems Items;
       for (const TCodePageItem& Page : Pages) Items.emplace_back(Page.Text, Page.CodePage);
       // The rows go in before Prepare, which gets only a number and no list.
       List->Assign(Items, 3);
       List->Prepare(300);
       return List;
     }},
    {"TShowTextDialog", TextViewerWindow},
    {"TFindDialog", [] {
       auto Dialog = std::make_unique<TFindDialog>();
       Dialog->SetFindText("*** Error");
       return Dialog;
     }},
    {"TTimeSlotDialog", [] { return TimeSlot(tmSpan, 7); }},
    {"TTimeSlotDialog-Days", [] { return TimeSlot(tmLastDays, 30); }},
    {"TTimeSlotDialog-Today", [] { return TimeSlot(tmToday, 7); }},
    {"TScheduleDialog", [] { return Schedule(1, smDiff, 14); }},
    {"TScheduleDialog-Weekly", [] { return Schedule(2, smIncr2, 8); }},
    {"TLanguageMenu", [] { return LanguageMenu(); }},
    {"TSelectDialog", [] {
       auto Dialog = std::make_unique<TSelectDialog>();
       Dialog->Prepare("", "An automatic backup is running!\r\nDo you really want to cancel?", mtConfirmation,
                       TFontStyles{fsBold}, {"Only current", "Cancel all"}, "", 0, 0, "Continue");
       return Dialog;
     }},
    {"TSelectDialog-Rows", [] {
       auto Dialog = std::make_unique<TSelectDialog>();
       Dialog->Prepare("Restore", "The file \"/home/ann/Documents/report.odt\" exists already.", mtWarning,
                       TFontStyles{}, {"Overwrite", "Keep both", "Skip", "Overwrite all", "Skip all"},
                       "Do the same for every further conflict of this restore", 0, 256 + 1, "");
       return Dialog;
     }},
    {"TStatusWindow", [] {
       auto Window = std::make_unique<TStatusWindow>();
       Window->ShowStatus(kDefaultDialogPos, "FTP connection", "Connecting to ftp.example.org (port 21) ...", true, 10);
       Window->SetInfo("/backup/ann/Documents/daily");
       return Window;
     }},
    {"TStatusWindow-Bar", [] {
       auto Window = std::make_unique<TStatusWindow>();
       Window->ShowStatus(kDefaultDialogPos, "Scan", "Scanning the source folders", false, -1);
       Window->SetInfo("/home/ann/Pictures/2023/holidays/Lisbon");
       Window->SetProgress(35);
       return Window;
     }},
    {"TZeigFortschritt", [] { return ProgressWindow(false); }},
    {"TZeigFortschritt-End", [] { return ProgressWindow(true); }},
    {"TZeigFortschritt-Counting", [] { return ProgressWindow(false, true); }},
    {"TCharTableDialog", [] {
       auto Dialog = std::make_unique<TCharTableDialog>();
       Dialog->SetGridFontName("DejaVu Sans");
       return Dialog;
     }},
    {"TInputTextDialog", [] {
       auto Dialog = std::make_unique<TInputTextDialog>();
       // The history is handed over before Prepare, and the start text passed there is also the
       // first entry of the history.
       Dialog->SetHistory({"Backup of the project folders", "Weekly backup"}, false);
       Dialog->Prepare("Mail subject", "Subject of the report mail:", true, "", "Backup of the project folders");
       return Dialog;
     }},
    {"TInputStringDialog", [] {
       auto Dialog = std::make_unique<TInputStringDialog>();
       Dialog->Prepare("Split archive", "Size of each part of the archive:", "MiB", "650");
       return Dialog;
     }},
    {"TTextEingabe", [] {
       auto Dialog = std::make_unique<TTextEingabe>();
       Dialog->Prepare("FTP account", "User name:", "Password:", "Save the password", "backup", "", tsOn);
       return Dialog;
     }},
    {"TTextEingabe-OneField", [] {
       auto Dialog = std::make_unique<TTextEingabe>();
       // The form with one field is the same dialog with the second label and the check box text
       // left empty, and tsNotVis where the other picture has tsOn.
       Dialog->Prepare("Task name", "Name of the new task:", "", "", "Daily documents", "", tsNotVis);
       return Dialog;
     }},
    {"TMemoDialog", [] {
       auto Dialog = std::make_unique<TMemoDialog>();
       // The masks come as one string with commas, although the dialog shows one to a line. One of
       // the five is in quotes, which covers that form of entry too.
       Dialog->Prepare("Excluded files", "One file mask a line:", "*.tmp,*.bak,~*,\"Thumbs.db\",*.part", true);
       return Dialog;
     }},
    {"TEditHistListDialog", [] {
       auto Dialog = std::make_unique<TEditHistListDialog>();
       Dialog->Prepare("Recent destinations", "Folders used as destination:",
                       {"/media/backup/daily", "/mnt/nas/backup", "/home/anna/Backups", "/srv/archive/2024"}, true, true, 1);
       return Dialog;
     }},
    {"TfrmShow", [] {
       auto Window = std::make_unique<TfrmShow>();
       Window->Prepare("Output of df", "Filesystem      Size  Used Avail Use% Mounted on\n/dev/sda2       234G  121G  101G  55% /\n/dev/sdb1       931G  402G  529G  44% /media/backup\ntmpfs           3.9G     0  3.9G   0% /dev/shm", false);
       return Window;
     }},
    {"TSelectFromListDialog", [] {
       auto Dialog = std::make_unique<TSelectFromListDialog>();
       Dialog->Prepare("Select item from list", "File types that are not compressed:",
                       "Double click an entry to change it.", {soPrompt, soEdit, soOrder, soMulti, soDelAll}, 0,
                       "*.zip,*.7z,*.jpg", {"*.7z", "*.gz", "*.jpg", "*.mp4", "*.png", "*.zip"}, "*.jpg", true, nullptr);
       return Dialog;
     }},
    {"TSelectFromListDialog-Choice", [] {
       auto Dialog = std::make_unique<TSelectFromListDialog>();
       Dialog->Prepare("Mail profile", "Profiles:", "", {}, 0, "", {"Office", "Home server", "Backup reports"}, "Office",
                       true, nullptr);
       return Dialog;
     }},
    {"TSelectListItemsDialog", [] {
       auto Dialog = std::make_unique<TSelectListItemsDialog>();
       // The number beside each name is independent of the row: the four rows carry 1, 3, 4 and 7.
       // Code that reads the result has to use that number and not the position.
       Dialog->Prepare("Select items", "Choose the tasks that run when the computer shuts down.", "Tasks:",
                       {{"Weekly photos", 1}, {"Daily documents", 3}, {"Mail archive", 4}, {"Project sources", 7}});
       return Dialog;
     }},
    {"TShowStringListDialog", [] {
       auto Dialog = std::make_unique<TShowStringListDialog>();
       Dialog->Prepare("Skipped files", "These files were in use and could not be copied:",
                       "3 of 1 024 files were skipped.",
                       {"/home/anna/.mozilla/firefox/places.sqlite", "/home/anna/Documents/budget.ods", "/home/anna/mail/inbox.lock"});
       return Dialog;
     }},
    {"TShowFilesDialog", [] {
       auto Dialog = std::make_unique<TShowFilesDialog>();
       Dialog->Prepare("Backed-up files", SampleFolder().toStdString());
       // The wait comes after Prepare because that sets the folder to read. Without it the picture
       // would be taken while the view is still empty.
       WaitForFolders(Dialog.get());
       return Dialog;
     }},
    {"TConfirmFiles", [] {
       auto Dialog = std::make_unique<TConfirmFiles>();
       TConfirmRequest R;
       R.CMode = cmRestore;
       R.ContextMode = cmAll;
       R.Taskname = "home-anna.rsj";
       R.Source = "/media/backup/daily/Drv_root/home/anna/";
       R.sDest = "to source directory (/home/anna)";
       R.sAlter = "Mode: existing files when older";
       R.sTypen = "Age: Only files changed in the last 2 weeks";
       R.sFilter = "Filter: All files";
       R.Anzahl = 6;
       // The list is static and outlives the dialog, so it does not matter here whether the dialog
       // keeps a reference to it or a copy.
       Dialog->Prepare(R, SampleRestoreList());
       return Dialog;
     }},
    {"TConfirmFiles-Directories", [] {
       auto Dialog = std::make_unique<TConfirmFiles>();
       TConfirmRequest R;
       R.CMode = cmCleanUpDirs;
       R.Taskname = "weekly.cuj";
       R.Source = "/media/backup/weekly/";
       R.sAlter = "Directories only";
       R.sTypen = "Age: Only root directories older than 2 months";
       R.sFilter = "Filter: All files";
       // Agrees with the four folders in SampleCleanupDirs and has to follow if that list changes.
       // The root entry is not counted.
       R.Anzahl = 4;
       Dialog->Prepare(R, SampleCleanupDirs());
       return Dialog;
     }},
    {"TExternalViewerDialog", [] {
       auto Dialog = std::make_unique<TExternalViewerDialog>();
       Dialog->Prepare({"", "/usr/bin/meld", "--newtab"});
       return Dialog;
     }},
    {"TConfirmDelDirDialog", [] {
       auto Dialog = std::make_unique<TConfirmDelDirDialog>();
       Dialog->Prepare("/home/anna/Documents/Projects/Website/2024/drafts/images",
                       "/media/backup/daily/home/anna/Documents/Projects/Website/2024/drafts/images");
       return Dialog;
     }},
    {"TConfirmDeleteDialog", [] {
       auto Dialog = std::make_unique<TConfirmDeleteDialog>();
       Dialog->Prepare("Move documents to archive", kDelEmptySubDirs);
       return Dialog;
     }},
    {"TShellDirDialog", [] {
       auto Dialog = std::make_unique<TShellDirDialog>();
       Dialog->Prepare("Select the destination folder", false, false, true, SampleFolder().toStdString(),
                       (SampleFolder() + "/Projects/Website").toStdString());
       WaitForFolders(Dialog.get());
       return Dialog;
     }},
    {"TShellDirDialog-Files", [] {
       auto Dialog = std::make_unique<TShellDirDialog>();
       // The box is ticked before Prepare, so the dialog is already set to show files when it
       // starts reading the folder. It is looked up by object name, and the result is used
       // directly, so renaming the box would crash this entry.
       Dialog->findChild<QCheckBox*>("cbxFiles")->setChecked(true);
       Dialog->Prepare("Select the source folder", true, true, true, "", SampleFolder().toStdString());
       WaitForFolders(Dialog.get());
       return Dialog;
     }},
    {"TFtpDialog", [] { return FtpDialog(0); }},
    {"TFtpDialog-Advanced", [] { return FtpDialog(1); }},
    {"TFtpDialog-Certificate", [] { return FtpDialog(2); }},
    {"TFtpDirDialog", [] { return FtpDirDialog(); }},
    {"TFtpProxyDialog", [] {
       auto Dialog = std::make_unique<TFtpProxyDialog>();
       // SampleFtpParams returns a temporary, and this takes a copy of its proxy part before the
       // temporary goes. The user name and password set next change this copy only.
       TFtpProxyParams Proxy = SampleFtpParams().Proxy;
       Proxy.Username = "anna.schneider";
       Proxy.Password = "proxy-secret";
       Dialog->Prepare(Proxy, true);
       return Dialog;
     }},
    {"TConfirmCertDialog", [] {
       auto Dialog = std::make_unique<TConfirmCertDialog>();
       TCerticateInfo Info;
       Info.Server = "ftps://backup.example-company.com:21";
       Info.Version = 3;
       // The longest serial a certificate has: 20 bytes.
       Info.SerialNumber = "49:96:02:D2:7A:1C:5E:83:B4:0F:66:29:DA:11:C7:3E:98:05:F2:4B";
       Info.Issuer = "/C=DE/ST=Bavaria/O=Example Company GmbH/OU=IT Services/CN=backup.example-company.com";
       // The same fingerprint as in the sample FTP settings, so the two pictures show one
       // certificate.
       Info.Fingerprint = "3A:7F:12:9C:E4:55:B0:61:AF:28:CD:90:1E:77:4B:D2";
       Info.ValidUntil = 46022.5;  // 2025-12-31 12:00
       // The second value counts days like ValidUntil. 46100 is 77.5 days later than 46022.5, so
       // by that date the certificate has expired.
       Dialog->Prepare(Info, 46100);
       return Dialog;
     }},
    {"TMailDialog", [] {
       auto Dialog = std::make_unique<TMailDialog>();
       Dialog->Prepare("Daily backup: Documents", SampleMailData(), mmAlways);
       return Dialog;
     }},
    {"TMailTestDialog", [] {
       auto Dialog = std::make_unique<TMailTestDialog>();
       Dialog->Prepare("Mail notifications were sent to:\nanna.schneider@example-company.com, "
                       "it-support@example-company.com, peter.berg@example.org",
                       "/home/anna/.config/Zembra6/ZvSmtp.log", mdtInformation);
       return Dialog;
     }},
    {"TMailTestDialog-Error", [] {
       auto Dialog = std::make_unique<TMailTestDialog>();
       Dialog->Prepare("Error during mail delivery (SMTP: smtp.example-company.com:587)\n"
                       " - 535 5.7.8 Authentication credentials invalid",
                       "/home/anna/.config/Zembra6/ZvSmtp.log", mdtError);
       return Dialog;
     }},
    {"TBuMainForm", [] { return MainWindowShot(); }},
    {"TBuMainForm-Schedules", [] { return MainWindowPageShot("schedules"); }},
    {"TBuMainForm-Scheduler", [] { return MainWindowPageShot("scheduler"); }},
    {"TDesktopIconDialog",
     [] {
       auto D = std::make_unique<TDesktopIconDialog>();
       D->Prepare("Create Desktop shortcut to start backups", "\"/home/anna/Documents/Zembra/Projects weekly.buj\"",
                  "\"1: Documents daily\",\"2: Projects weekly\",\"5: Photos every month\"", "Zv-Bu-Projects weekly",
                  "Backup: Projects weekly", "/prompt:wait /end:shutdown /ini:/home/anna/.config/Zembra6/Zembra.ini", 0);
       return D;
     }},
    {"TDesktopIconDialog-Several",
     [] {
       auto D = std::make_unique<TDesktopIconDialog>();
       // Paths with a space are quoted, and the last one, which has none, is not. The string thus
       // covers both forms that a list of task files can contain.
       D->Prepare("Create Desktop shortcut to start backups",
                  "\"/home/anna/Documents/Zembra/Documents daily.buj\" \"/home/anna/Documents/Zembra/Projects "
                  "weekly.buj\" /home/anna/Documents/Zembra/Photos.buj",
                  "", "Zv-Bu-Documents daily", "Backup: Documents daily, Projects weekly, Photos", "", -1);
       return D;
     }},
    // As zvplaner and zvmailbackup call it: no automatic backups; the
    // planner keeps "Run as administrator", the mail backup does not.
    {"TDesktopIconDialog-ZvPlaner",
     [] {
       auto D = std::make_unique<TDesktopIconDialog>();
       D->Prepare("Create desktop shortcut for alternating backup", "\"Weekly rotation\"", "",
                  "ZvSched-Weekly rotation", "Weekly rotation", "/hide /logmode:1", 0);
       return D;
     }},
    {"TDesktopIconDialog-ZvMailBackup",
     [] {
       auto D = std::make_unique<TDesktopIconDialog>();
       D->Prepare("Backup mail data", "\"Default user\"", "", "Backup tb-default-release",
                  "Thunderbird mail backup: Default user", " /prompt:delay /wait:5 /status:normal /hide /force", -1);
       return D;
     }},
    {"TBuMainForm-Restore", [] { return MainWindowPageShot("restore"); }},
    {"TBuMainForm-Verify", [] { return MainWindowPageShot("verify"); }},
    {"TBuMainForm-Cleanup", [] { return MainWindowPageShot("cleanup"); }},
    {"TMainTray-Menu", [] { return MainTrayMenuShot(); }},
    {"TStartDialog", [] { return StartDialogShot(); }},
    {"TStartImmDialog", [] { return StartImmDialogShot(); }},
    {"TShowInfoDialog", [] { return ShowInfoDialogShot(); }},
    {"TStartScreen", [] { return StartScreenShot(); }},
    {"TPrefsDialog-View", [] { return PrefsDialogShot(0); }},
    {"TPrefsDialog-Start", [] { return PrefsDialogShot(1); }},
    {"TPrefsDialog-Shutdown", [] { return PrefsDialogShot(2); }},
    {"TPrefsDialog-Copy", [] { return PrefsDialogShot(3); }},
    {"TPrefsDialog-SecCopies", [] { return PrefsDialogShot(4); }},
    {"TPrefsDialog-Log", [] { return PrefsDialogShot(5); }},
    {"TPrefsDialog-Printer", [] { return PrefsDialogShot(6); }},
    {"TPrefsDialog-Directories", [] { return PrefsDialogShot(7); }},
    {"TPrefsDialog-Other", [] { return PrefsDialogShot(8); }},
    {"TAppListDialog", [] { return AppListDialogShot(); }},
    {"TUpdateDialog", [] { return UpdateDialogShot(); }},
    {"TDownload", [] { return DownloadShot(); }},
    {"TSelectDateDialog-Fixed", [] { return SelectDateDialogShot(false); }},
    {"TSelectDateDialog-Relative", [] { return SelectDateDialogShot(true); }},
    {"TSuffixDialog", [] {
       auto Dialog = std::make_unique<TSuffixDialog>();
       // The last three numbers are MaxHist 5, MinHist 2 and an age of 4 weeks. This is the one
       // suffix picture that uses a history of several copies.
       TSecSettings S = SecCopies(sdSubDir, "Old versions", "bak", "bak-#", 5, 2, 4);
       Dialog->Prepare(boDefault, true, S);
       return Dialog;
     }},
    {"TSuffixDialog-RootByDate", [] {
       auto Dialog = std::make_unique<TSuffixDialog>();
       TSecSettings S = SecCopies(sdRootDate, "Earlier backups", "bak", "", 1, 1, 12);
       Dialog->Prepare(boDefault, true, S);
       return Dialog;
     }},
    {"TSuffixDialog-Ftp", [] {
       auto Dialog = std::make_unique<TSuffixDialog>();
       TSecSettings S = SecCopies(sdNone, "~", "bak", "bak%bdate%", 1, 1, 0);
       Dialog->Prepare(boFTP, false, S);
       return Dialog;
     }},
    {"TSyncSuffixDialog", [] {
       auto Dialog = std::make_unique<TSyncSuffixDialog>();
       TSecSettings S = SecCopies(sdNone, "deleted-", "%bdate%", "sync", 1, 1, 0);
       Dialog->Prepare(false, true, S);
       return Dialog;
     }},
    {"TSyncSuffixDialog-Root", [] {
       auto Dialog = std::make_unique<TSyncSuffixDialog>();
       TSecSettings S = SecCopies(sdRootDrive, "Deleted items", "", "+%btime%", 1, 1, 0);
       Dialog->Prepare(false, true, S);
       return Dialog;
     }},
    {"TRestBakDialog", [] {
       auto Dialog = std::make_unique<TRestBakDialog>();
       // Two records are made because the dialog takes the security copies and the synchronization
       // copies separately. Both leave out the numbers and so get 1, 1 and 0.
       TSecSettings Bak = SecCopies(sdNone, "~bak", "", "bak-#"), Sync = SecCopies(sdNone, "_sync", "", "sync");
       // SecCopies does not fill Selection, so it is set here, and only for the first record.
       Bak.Selection = {ssFiles};
       Dialog->Prepare(taRestore, "Take security copies into account on restore", Bak,
                       "/home/anna/Zembra6/Daily documents.buj", Sync);
       return Dialog;
     }},
    {"TRestBakDialog-Verify", [] {
       auto Dialog = std::make_unique<TRestBakDialog>();
       TSecSettings Bak = SecCopies(sdNone, "~bak", "", "bak%bdate%"), Sync = SecCopies(sdNone, "_sync", "", "+sync");
       Dialog->Prepare(taVerify, "Security copies", Bak, "", Sync);
       return Dialog;
     }},
    {"TAddProgramsDialog", [] {
       auto Dialog = std::make_unique<TAddProgramsDialog>();
       // The second field combines a bit with a number: 0x2000 | 120 is 8312. 120 fits below that
       // bit, so the two parts can be separated again; a number of 8192 or more would run into it.
       TExternalProg Pre{"/usr/local/bin/mount-backup-disk --label \"Backup disk\"", 0x2000 | 120, 1};
       TExternalProg Post{"\"/home/anna/Scripts/notify me.sh\" %status% %logfile%", 0x2000 | 0x1000, 1 | 2};
       Dialog->Prepare("/home/anna/Zembra6", Pre, 0, Post);
       return Dialog;
     }},
    {"TLogDialog", [] {
       auto Dialog = std::make_unique<TLogDialog>();
       Dialog->Prepare(lkBackup, true, 2 | 0x04 | 0x80 | 0x100, "%taskname%-%yam%.log");
       return Dialog;
     }},
    {"TLogDialog-Cleanup", [] {
       auto Dialog = std::make_unique<TLogDialog>();
       Dialog->Prepare(lkCleanup, false, 1 | 0x40, "");
       return Dialog;
     }},
    {"TFilterDialog", [] {
       auto Dialog = std::make_unique<TFilterDialog>();
       TTextFilter Filter(true, true);
       Filter.SetMode(fmExclude);
       Filter.SetFilter("*.tmp|~*|*.bak|Thumbs.db");
       Dialog->Prepare("Backup files", "Filter for filenames", true, true, Filter);
       return Dialog;
     }},
    {"TPlaceHolderDialog", [] {
       auto Dialog = std::make_unique<TPlaceHolderDialog>();
       Dialog->Prepare(ptPostEx, "");
       return Dialog;
     }},
    {"TPlaceHolderDialog-Time", [] {
       auto Dialog = std::make_unique<TPlaceHolderDialog>();
       Dialog->Prepare(ptTime, "");
       // click() is used and not setChecked() because it also sends the clicked signal, on which a
       // dialog may update its other controls. The buttons are looked up after Prepare, and the
       // order of the two clicks decides what is selected last.
       Dialog->findChild<QRadioButton*>(QStringLiteral("rbItem12"))->click();
       Dialog->findChild<QRadioButton*>(QStringLiteral("rbItem4"))->click();
       return Dialog;
     }},
    {"TPlaceHolderDialog-Mail", [] {
       auto Dialog = std::make_unique<TPlaceHolderDialog>();
       Dialog->Prepare(ptMail, "subject of the report mail");
       return Dialog;
     }},
    {"TPhDirDialog", [] {
       auto Dialog = std::make_unique<TPhDirDialog>();
       Dialog->Prepare("Replacement for %perspath%/Invoices", "%perspath%/Invoices/%year%");
       return Dialog;
     }},
    {"TShowFilePreview", [] {
       auto Dialog = std::make_unique<TShowFilePreview>();
       // Lines that begin with a mark and "./" are folders, and the lines after them that begin
       // with a space are files with name, date and size split by bars. "Empty" has no file lines
       // and "Cache" carries the other mark, which covers both cases.
       std::vector<std::string> Lines = {"*./", " Annual report 2024.odt|2024-05-01 18:22:10|1.24 MB",
                                         " Budget.ods|2024-04-28 09:01:44|88.5 KB", "#./Cache/",
                                         "*./Holiday photos/", " IMG_0001.jpg|2024-03-12 14:05:00|4.02 MB",
                                         " IMG_0002.jpg|2024-03-12 14:05:31|3.87 MB", "*./Empty/"};
       // The summary is a fixed text and has to agree with the lines above: four files, and 1.24 +
       // 0.09 + 4.02 + 3.87 MB gives 9.22 MB.
       Dialog->Prepare("Preview of backup selection", SampleFolder().toStdString() + "/Projects/Website",
                       "4 files totaling 9.22 MB", TPreviewOptions{}, Lines);
       return Dialog;
     }},
    {"TTimeCompareDialog", [] {
       auto Dialog = std::make_unique<TTimeCompareDialog>();
       Dialog->Prepare(true, false, 2, 2, true);
       return Dialog;
     }},
    {"TTimeCompareDialog-Short", [] {
       auto Dialog = std::make_unique<TTimeCompareDialog>();
       Dialog->Prepare(false, false, 0, 3600, false);
       return Dialog;
     }},
    {"TSelectFilesDialog", [] {
       auto Dialog = std::make_unique<TSelectFilesDialog>();
       TTextFilter Filter(true, true);
       Filter.SetMode(fmInclude);
       Filter.SetFilter("Budget.ods");
       Dialog->Prepare(SampleFolder().toStdString() + "/Invoices", Filter);
       return Dialog;
     }},
    {"TRestoreDialog", [] { return TaskDialogShot("restore"); }},
    {"TRestoreDialog-Zip", [] { return TaskDialogShot("restore-zip"); }},
    {"TRestoreDialog-Ftp", [] { return TaskDialogShot("restore-ftp"); }},
    {"TVerifyDialog", [] { return TaskDialogShot("verify"); }},
    {"TVerifyDialog-Zip", [] { return TaskDialogShot("verify-zip"); }},
    {"TCleanUpDialog", [] { return TaskDialogShot("cleanup"); }},
    {"TCleanUpDialog-SecurityCopies", [] { return TaskDialogShot("cleanup-copies"); }},
    {"TTaskScheduleDialog-Program", [] { return TaskScheduleShot(0, skDaily); }},
    {"TTaskScheduleDialog-Daily", [] { return TaskScheduleShot(1, skDaily); }},
    {"TTaskScheduleDialog-Weekly", [] { return TaskScheduleShot(1, skWeekly); }},
    {"TTaskScheduleDialog-Monthly", [] { return TaskScheduleShot(1, skMonthly); }},
    {"TTaskScheduleDialog-OneTime", [] { return TaskScheduleShot(1, skOneTime); }},
    {"TTaskScheduleDialog-Logon", [] { return TaskScheduleShot(1, skLogon); }},
    {"TTaskScheduleDialog-WakeUp", [] { return TaskScheduleShot(1, skWakeUp); }},
    {"TTaskScheduleDialog-Account", [] { return TaskScheduleShot(2, skDaily); }},
    {"TSelectSchedTaskDialog", [] { return SelectSchedTaskShot(); }},
    {"TAdvancedScheduleDialog", [] { return AdvancedScheduleShot(); }},
    {"TErrorActionDialog", [] { return ErrorActionShot(); }},
    {"TShortcutDialog", [] { return StarterOptionsShot(); }},
    {"ZvRestore-TMainForm", [] { return RestoreToolShot("directory", SampleFolder().toStdString()); }},
    {"ZvRestore-TMainForm-Files", [] { return RestoreToolShot("files", SampleFolder().toStdString()); }},
    {"ZvRestore-TMainForm-ArchiveFolder", [] { return RestoreToolShot("archive-folder", SampleFolder().toStdString()); }},
    {"ZvRestore-TMainForm-Schedule", [] { return RestoreToolShot("schedule", SampleFolder().toStdString()); }},
    {"ZvRestore-TMainForm-Zip", [] { return RestoreToolShot("zip", SampleFolder().toStdString()); }},
    {"TDetailInfoDialog", [] { return RestoreToolShot("details", ""); }},
    {"TDetailInfoDialog-Details", [] { return RestoreToolShot("details-open", ""); }},
    {"THauptForm-ZvPlaner", [] {
       TPlanerSettings Settings;
       // Add captures Settings by reference and appends to it, so the rows appear in the order of
       // the calls. Between them the three calls cover Diff and Active both set, both off and only
       // the second set.
       auto Add = [&](const char* Name, const char* Task, int Cycles, int Steps, int FirstDay, bool Diff,
                      bool Active) {
         TSchedTask S;
         S.SName = Name;
         S.Task = Task;
         S.Cycles = Cycles;
         S.Steps = Steps;
         S.FirstDay = FirstDay;
         S.Diff = Diff;
         S.Active = Active;
         Settings.Schedules.push_back(S);
       };
       Add("Documents weekly", "/home/maria/Documents/Zembra/Documents to NAS.buj", 4, 7, 1, true, true);
       Add("Photos every five days", "/home/maria/Documents/Zembra/Photo archive.buj", 3, 5, 0, false, false);
       Add("Projects", "/home/maria/Documents/Zembra/Projects to USB disk.buj", 2, 7, 5, false, true);
       auto D = std::make_unique<zvplaner::THauptForm>();
       zvplaner::TPlanerWindowHooks Hooks;
       // The hook ignores its arguments and returns 0, so the planner window has something to call
       // and no wizard is opened from the picture.
       Hooks.TaskWizard = [](int, const std::string&, const std::string&, const std::string&) { return 0; };
       D->Prepare(Settings, "/usr/bin/zembra", "/usr/bin/zvplaner", nullptr, 0, Hooks);
       return D;
     }},
    {"ZvStarter-TMainForm", [] {
       // The window keeps a reference to the groups: they live as long as the tool.
       static TStarterSettings Settings;
       // The static object keeps its content between calls, so it is emptied first. Otherwise a
       // second call would add the two groups again.
       Settings = TStarterSettings();
       TTaskProperties Group("Nightly backups of the office");
       Group.User = "backup-operator";
       Group.Pwd = "secret";
       Group.PwdPrompt = false;
       Group.ParProc = true;
       Group.StartDelay = 20;
       // The flag differs among the three tasks: it is true for the first and the last and false
       // for the one between, so both states appear in the list.
       Group.AddTask("/home/anna/Documents/Zembra/Office documents.buj", true);
       Group.AddTask("/home/anna/Documents/Zembra/Mail archive.buj", false);
       Group.AddTask("/home/anna/Documents/Zembra/Photos to the NAS.buj", true);
       // push_back stores a copy, so the group has to be complete by now; a later change to Group
       // would not reach the window.
       Settings.Groups.push_back(Group);
       Settings.Groups.emplace_back("Weekly");
       Settings.MailData.Enabled = true;
       TStarterPlaces Places;
       Places.SettingsDir = "/tmp/";
       Places.IniName = "/tmp/ZvStarter-screenshot.ini";
       return std::make_unique<zvstarter::TMainForm>(Settings, Places, "/usr/bin/zembra");
     }},
    {"ZvStarter-TMailDialog", [] {
       auto Dialog = std::make_unique<zvstarter::TMailDialog>();
       TStarterMailData Mail;
       Mail.SMTP = "mail.example.org";
       Mail.Port = 587;
       Mail.Username = "anna@example.org";
       Mail.Password = "password";
       Mail.Sender = "ZvStarter";
       Mail.ReplyTo = "backup-reports@example.org";
       Mail.Recipients = "anna@example.org,it-support@example.org";
       Mail.Subject = "ZvStarter error report";
       Mail.SecureMode = stRequired;
       Mail.Enabled = true;
       Dialog->Prepare("Send mail on errors", false, Mail);
       return Dialog;
     }},
    {"ZvStarter-TAppDialog", [] {
       auto Dialog = std::make_unique<zvstarter::TAppDialog>();
       Dialog->Prepare("backup-operator");
       return Dialog;
     }},
};

}  // namespace

// Returns a reference to the one list, which lives until the program ends, so nothing is copied.
// Call it only after main has begun: the list is filled during static initialization, whose order
// between source files is not fixed.
const std::vector<TScreenshot>& Screenshots() { return kScreenshots; }
