/*
 * Asks whether to fetch a newer program version, downloads it with a progress bar and runs the
 * check the user starts by hand. ShowUpdateDialog builds the check from the program settings and
 * hands it to RunUpdateCheck, which installs the windows here as callbacks, waits for the result
 * and then lets the check go on. The question's answer and hash choice travel back through
 * TUpdateChoice, and the download callback receives a hash choice in turn. Waiting is done in
 * nested event loops that end through a queued quit, so the windows keep painting meanwhile.
 * Callbacks that refer to such a loop must not be called after it is gone.
 */
#include "ui/main/UpdateDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <thread>

#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/StatWind.h"
#include "ui/common/UiTexts.h"
#include "ui/main/PrefsDlg.h"

namespace {

// Auto-default is off so that the default button does not follow the focus; the dialog names its
// default itself with setDefault.
QPushButton* Button(QWidget* Parent, const char* Name) {
  auto* B = new QPushButton(Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setAutoDefault(false);
  return B;
}

// Message texts carry CR LF line ends, while a QLabel needs just the line feed.
QString Lines(const std::string& Text) {
  return ToQ(Text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

// ---- TUpdateDialog --------------------------------------------------------------------

TUpdateDialog::TUpdateDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TUpdateDialog"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* Main = new QVBoxLayout(this);
  laVersion = new QLabel(this);
  laVersion->setObjectName(QStringLiteral("laVersion"));
  QFont Bold = laVersion->font();
  Bold.setBold(true);
  laVersion->setFont(Bold);
  laQuestion = new QLabel(this);
  laQuestion->setObjectName(QStringLiteral("laQuestion"));
  cbCleanUp = new QCheckBox(this);
  cbCleanUp->setObjectName(QStringLiteral("cbCleanUp"));
  laVerify = new QLabel(this);
  laVerify->setObjectName(QStringLiteral("laVerify"));
  rbHashNone = new QRadioButton(this);
  rbHashNone->setObjectName(QStringLiteral("rbHashNone"));
  rbHashMd5 = new QRadioButton(this);
  rbHashMd5->setObjectName(QStringLiteral("rbHashMd5"));
  rbHashSha256 = new QRadioButton(this);
  rbHashSha256->setObjectName(QStringLiteral("rbHashSha256"));
  // The ids in the group are the kHash values themselves, so button(CheckHash) and checkedId()
  // convert between setting and radio button without a table.
  hashGroup_ = new QButtonGroup(this);
  hashGroup_->addButton(rbHashNone, kHashNone);
  hashGroup_->addButton(rbHashMd5, kHashMd5);
  hashGroup_->addButton(rbHashSha256, kHashSha256);
  Main->addWidget(laVersion);
  Main->addWidget(laQuestion);
  Main->addSpacing(ScaleByMonitor(6, this));
  Main->addWidget(cbCleanUp);
  auto* Verify = new QHBoxLayout();
  Verify->addWidget(laVerify);
  for (QWidget* W : {rbHashNone, rbHashMd5, rbHashSha256}) Verify->addWidget(W);
  Verify->addStretch();
  Main->addLayout(Verify);
  auto* Buttons = new QHBoxLayout();
  btYes = Button(this, "btYes");
  btYes->setDefault(true);
  btLater = Button(this, "btLater");
  btNo = Button(this, "btNo");
  Buttons->addStretch();
  for (QWidget* W : {btYes, btLater, btNo}) Buttons->addWidget(W);
  Main->addLayout(Buttons);
  SetButtonResult(btYes, static_cast<TModalResult>(kUpdateYes));
  SetButtonResult(btLater, static_cast<TModalResult>(kUpdateLater));
  SetButtonResult(btNo, static_cast<TModalResult>(kUpdateNo));
  // Cancelling yields the same code as "Later" and the time-out, so neither is taken for a "No".
  SetCancelResult(static_cast<TModalResult>(kUpdateLater));
  // The timer is only set up here; Prepare starts it when AutoClose is wanted.
  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(10000);
  connect(&closeTimer_, &QTimer::timeout, this, [this] { done(kUpdateLater); });
  setMinimumWidth(ScaleByMonitor(380, this));
  // version_ is still empty at this point; Prepare fills it and builds the texts again.
  Retranslate();
}

void TUpdateDialog::Retranslate() {
  setWindowTitle(ZvTr("Zembra update"));
  // The text is formatted anew from version_, so a change of language keeps the number: "2.1"
  // gives a second line "Zembra Version 2.1".
  laVersion->setText(Lines(SafeFormat(_("There is an update available to\r\nZembra Version %s"), {version_})));
  laQuestion->setText(ZvTr("Download update from Internet?"));
  // Needs both labels filled first. simplified() turns the line break into a space, so the alert
  // text is one line.
  MarkAsAlert(this, laVersion->text().simplified() + QLatin1Char(' ') + laQuestion->text());
  cbCleanUp->setText(ZvTr("&Delete previous downloads"));
  laVerify->setText(ZvTr("Verify download"));
  rbHashNone->setText(ZvTr("N&o"));
  rbHashMd5->setText(ZvTr("Using &MD5"));
  rbHashSha256->setText(ZvTr("Using &SHA256"));
  for (QRadioButton* R : {rbHashNone, rbHashMd5, rbHashSha256}) {
    // Gives each choice its context, such as "Verify download: Using MD5". text() returns a copy,
    // so removing the ampersand leaves the button's shortcut alone.
    R->setAccessibleName(ZvTr("Verify download") + QStringLiteral(": ") + R->text().remove(QLatin1Char('&')));
  }
  btYes->setText(ZvTr("&Yes"));
  btLater->setText(ZvTr("&Later"));
  btNo->setText(ZvTr("&No"));
}

void TUpdateDialog::Prepare(const std::string& AVersion, bool ShowNeg, bool AutoClose,
                            bool CleanDownload, int CheckHash) {
  // Must come before Retranslate, which reads version_.
  version_ = AVersion;
  Retranslate();
  btNo->setVisible(ShowNeg);
  cbCleanUp->setChecked(CleanDownload);
  // A CheckHash that matches no id in the group gives a null button, and SHA256 is checked
  // instead. One choice is therefore set whatever value was stored.
  QAbstractButton* Hash = hashGroup_->button(CheckHash);
  (Hash != nullptr ? Hash : rbHashSha256)->setChecked(true);
  if (AutoClose) closeTimer_.start();
  btYes->setFocus();
}

int TUpdateDialog::Execute(const std::string& AVersion, bool ShowNeg, bool AutoClose,
                           bool& CleanDownload, int& CheckHash) {
  Prepare(AVersion, ShowNeg, AutoClose, CleanDownload, CheckHash);
  SetPosition(kScreenCentrePos);
  // Qualified because the Execute with parameters hides the one of the base class.
  const int Result = TZvDialog::Execute();
  // After an early answer the timer would still be running and could call done() on a dialog that
  // has already finished.
  closeTimer_.stop();
  if (Result == kUpdateYes) {
    CleanDownload = cbCleanUp->isChecked();
    CheckHash = hashGroup_->checkedId();
  }
  return Result;
}

// ---- TDownload ------------------------------------------------------------------------

TDownload::TDownload(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TDownload"));
  auto* Main = new QGridLayout(this);
  edUrl = new QLineEdit(this);
  edUrl->setObjectName(QStringLiteral("edUrl"));
  edUrl->setReadOnly(true);
  edFile = new QLineEdit(this);
  edFile->setObjectName(QStringLiteral("edFile"));
  edFile->setReadOnly(true);
  laUrl = new QLabel(this);
  laUrl->setObjectName(QStringLiteral("laUrl"));
  laUrl->setBuddy(edUrl);
  laFile = new QLabel(this);
  laFile->setObjectName(QStringLiteral("laFile"));
  laFile->setBuddy(edFile);
  pbDownload = new QProgressBar(this);
  pbDownload->setObjectName(QStringLiteral("pbDownload"));
  // The range matches the percentage SetProgress passes on.
  pbDownload->setRange(0, 100);
  Main->addWidget(laUrl, 0, 0);
  Main->addWidget(edUrl, 1, 0);
  Main->addWidget(laFile, 2, 0);
  Main->addWidget(edFile, 3, 0);
  Main->addWidget(pbDownload, 4, 0);
  setMinimumWidth(ScaleByMonitor(460, this));
  Retranslate();
}

void TDownload::Retranslate() {
  laUrl->setText(ZvTr("Download from URL:"));
  laFile->setText(ZvTr("Save as:"));
  pbDownload->setAccessibleName(ZvTr("Download file"));
}

void TDownload::Prepare(const std::string& ATitle, const std::string& AUrl, const std::string& AFilename) {
  setWindowTitle(ATitle.empty() ? ZvTr("Download file") : ToQ(ATitle));
  edUrl->setText(ToQ(AUrl));
  edFile->setText(ToQ(AFilename));
  pbDownload->setValue(0);
}

void TDownload::SetProgress(long long Received, long long Total) {
  // Without a known total there is no percentage; the bar keeps its value.
  if (Total <= 0) return;
  pbDownload->setValue(PercentOf(Received, Total, true));
}

void TDownload::reject() {
  // The transfer ends by itself (its read time-out at the latest): closing
  // the window meanwhile would leave nobody to report it.
  if (!running_) TZvDialog::reject();
}

// Shows the window, runs DownloadWithCheck on a worker thread and keeps handling events until the
// worker posts the quit. The result is read after the join.
bool TDownload::Execute(const std::string& ATitle, const std::string& AUrl, const std::string& AFilename,
                        const THttpOptions& Http, int CheckHash, std::string& ErrorMsg) {
  Prepare(ATitle, AUrl, AFilename);
  SetPosition(kScreenCentrePos);
  show();
  raise();
  activateWindow();
  ErrorMsg.clear();
  // A copy, since Http is const and OnProgress is replaced; a progress callback the caller had set
  // is not called.
  THttpOptions Options = Http;
  QPointer<TDownload> Self(this);
  // Called by the transfer on the worker thread, so the bar is updated through a call queued to
  // the application object. Such a call may still be waiting when Execute has returned and the
  // window is destroyed; Self is null then and the call does nothing.
  Options.OnProgress = [Self](int64_t Received, int64_t Total) {
    QMetaObject::invokeMethod(qApp, [Self, Received, Total] {
      if (Self) Self->SetProgress(Received, Total);
    }, Qt::QueuedConnection);
  };
  QEventLoop Loop;
  bool Ok = false;
  std::string Error;
  running_ = true;
  // The worker writes Ok and Error by reference, so both, like Loop, must outlive it. The quit is
  // queued because a short transfer can end before Loop.exec() starts: the posted event waits for
  // the loop, whereas a direct quit would be lost.
  std::thread Worker([&] {
    Ok = DownloadWithCheck(AUrl, AFilename, Options, CheckHash, Error);
    QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
  });
  Loop.exec();
  // Leaving the loop does not mean the thread has ended. The join makes Ok and Error ready to
  // read, and destroying a thread that is still joinable would terminate the program.
  Worker.join();
  running_ = false;
  if (Ok) pbDownload->setValue(100);
  ErrorMsg = Error;
  hide();
  return Ok;
}

// ---- The check ----------------------------------------------------------------------------

void UseUpdateWindows(TUpdateInstall& Install, QWidget* Parent) {
  // Parent is captured as a pointer, so it must live as long as Install may call these functions.
  // Each call builds its window on the stack and drops it on return.
  Install.ShowUpdateDialog = [Parent](const std::string& Version, bool ShowNeg, bool AutoClose,
                                      TUpdateChoice& Choice) {
    TUpdateDialog Dialog(Parent);
    return Dialog.Execute(Version, ShowNeg, AutoClose, Choice.CleanUpDl, Choice.CheckHash);
  };
  Install.SelectDownloadFile = [Parent](const TDownloadTarget& Target, std::string& FileName) {
    // The folder is created first so that the file dialog can open in it.
    ForceDirectories(Target.Folder);
    // Turns pairs of description and pattern into Qt's form: "Programs|*.exe|All|*.*" splits into
    // four parts, and steps 0 and 2 give "Programs (*.exe);;All (*.*)". A last part without a
    // partner is left out.
    const QStringList Parts = ToQ(Target.Filter).split(QLatin1Char('|'));
    QString Filter;
    for (int I = 0; I + 1 < Parts.size(); I += 2) {
      if (!Filter.isEmpty()) Filter += QStringLiteral(";;");
      Filter += Parts[I] + QStringLiteral(" (") + Parts[I + 1] + QStringLiteral(")");
    }
    QFileDialog Dialog(Parent, ZvTr("Save as:"), ToQ(Target.Folder), Filter);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setDefaultSuffix(ToQ(Target.DefaultExt));
    Dialog.selectFile(ToQ(Target.FileName));
    // On cancel FileName stays as it was.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    FileName = FromQ(Dialog.selectedFiles().front());
    return true;
  };
  Install.Download = [Parent](const std::string& Title, const std::string& Url, const std::string& FileName,
                              const THttpOptions& Http, int CheckHash, std::string& Error) {
    TDownload Window(Parent);
    return Window.Execute(Title, Url, FileName, Http, CheckHash, Error);
  };
}

void RunUpdateCheck(QWidget* Parent, TAutoUpdateCheck& Check) {
  UseUpdateWindows(Check.Install, Parent);
  QEventLoop Loop;
  // Set before the check starts, so that an early result is not missed. The quit is queued and
  // therefore also works when it is posted before the loop runs.
  Check.OnResultReady = [&Loop] { QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection); };
  if (!Check.CheckForUpdate()) return;
  TStatusWindow Status(Parent);
  Status.ShowStatus(kDefaultDialogPos, _("Software update"), _("Searching for program update"), true, 50);
  if (auto* Cancel = Status.findChild<QPushButton*>(QStringLiteral("btnCancel"))) {
    // The slots run in the order they were connected: the check is told to stop, then the wait
    // ends.
    QObject::connect(Cancel, &QPushButton::clicked, &Loop, [&Check] { Check.TerminateUpdateThread(); });
    QObject::connect(Cancel, &QPushButton::clicked, &Loop, &QEventLoop::quit);
  }
  // A result that is already there needs no wait.
  if (!Check.ResultReady()) Loop.exec();
  Status.hide();
  // Check belongs to the caller and outlives Loop, so the callback that refers to Loop is removed.
  // UpdateCheckDone then follows after a result as well as after Cancel.
  Check.OnResultReady = nullptr;
  Check.UpdateCheckDone();
}

void ShowUpdateDialog(QWidget* Parent) {
  TProgramSettings* Settings = PrefsHostSettings();
  if (Settings == nullptr) return;
  TAutoUpdateCheck Check(*Settings, true);
  // Without a source the preferences are opened and the function returns; the user starts the
  // check again afterwards.
  if (!Check.HasSource()) {
    // Where a source is entered.
    InfoDialog(NoUpdateSourceText());
    ShowPrefsDialogOn(Parent, ppStart);
    return;
  }
  // These must be set before RunUpdateCheck, which does not return until the check is done. It
  // replaces just the three window callbacks of Install, so EndProgram stays.
  Check.IsPortable = PrefsHost().Portable;
  Check.Install.EndProgram = PrefsHost().EndProgram;
  RunUpdateCheck(Parent, Check);
}
