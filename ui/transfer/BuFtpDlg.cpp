/*
 * Edits a set of FTP connection parameters in a dialog of three pages. Prepare spreads the
 * parameters over the controls and Collect builds a new set from them, so the caller's set changes
 * only after OK. Password, TLS mode and proxy settings live in members beside the controls,
 * because the controls show them incompletely or must react to a change. Init has to run before
 * Execute if the history lists are to be filled. The handlers set up in Connect keep dependent
 * controls in step, and done refuses OK while server or user is missing.
 */
#include "ui/transfer/BuFtpDlg.h"

#include <QApplication>
#include <QClipboard>
#include <unistd.h>

#include "core/ErrorTexts.h"
#include "core/Neighbours.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpUtils.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/transfer/FtpDirDlg.h"
#include "ui/transfer/FtpProxyDlg.h"
#include "ui/transfer/HistoryMenu.h"
#include "ui_BuFtpDlg.h"

namespace {

constexpr int kHistoryLength = 15;

// A password as the field shows it: one black circle a character.
QString Circles(const std::string& Pwd) { return QString(ToQ(Pwd).size(), QChar(0x25CF)); }

// Tests existence alone, not whether the file can be read; an empty name counts as not existing.
bool FileExists(const std::string& Name) { return !Name.empty() && ::access(Name.c_str(), F_OK) == 0; }

void SetComboText(QComboBox* Box, const std::string& Text) {
  // An empty value offers the first history entry instead of an empty box, provided the list has
  // one.
  if (Text.empty() && Box->count() > 0) {
    Box->setCurrentIndex(0);
    return;
  }
  Box->setCurrentText(ToQ(Text));
}

}  // namespace

TFtpDialog::TFtpDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TFtpDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  for (THistoryCombo* Box : {ui->cbServer, ui->cbUser, ui->cbDir}) Box->SetMaxItems(kHistoryLength);
  AddHistoryMenu(ui->cbServer, _("FTP servers"));
  AddHistoryMenu(ui->cbUser, _("User names"));
  AddHistoryMenu(ui->cbDir, _("Directories"));
  Connect();
}

TFtpDialog::~TFtpDialog() = default;

void TFtpDialog::Connect() {
  connect(ui->cbTls, &QComboBox::currentIndexChanged, this, &TFtpDialog::TlsChanged);
  connect(ui->edPort, &QSpinBox::editingFinished, this, [this] {
    // Port 0 is no usable target, so leaving the field with it puts in 21.
    if (ui->edPort->value() == 0) ui->edPort->setValue(21);
  });
  connect(ui->cbOffset, &QCheckBox::toggled, this, &TFtpDialog::OffsetToggled);
  // The two boxes exclude each other but may both be off, which radio buttons would not allow.
  // Unticking fires toggled with false, which does nothing, so the handlers do not chase each
  // other.
  connect(ui->cbLower, &QCheckBox::toggled, this, [this](bool On) {
    if (On) ui->cbUpper->setChecked(false);
  });
  connect(ui->cbUpper, &QCheckBox::toggled, this, [this](bool On) {
    if (On) ui->cbLower->setChecked(false);
  });
  // clicked and not toggled: the setChecked calls in Prepare and EditProxy would otherwise open
  // the proxy window by themselves.
  connect(ui->cbProxy, &QCheckBox::clicked, this, &TFtpDialog::ProxyClicked);
  connect(ui->btnProxy, &QPushButton::clicked, this, &TFtpDialog::EditProxy);
  connect(ui->cbVerify, &QCheckBox::toggled, this, &TFtpDialog::UpdateCertControls);
  connect(ui->rbFinger, &QRadioButton::toggled, this, &TFtpDialog::UpdateCertControls);
  connect(ui->btnPaste, &QPushButton::clicked, this, [this] {
    ui->edFinger->clear();
    ui->edFinger->setText(QApplication::clipboard()->text().trimmed());
  });
  connect(ui->btnPwd, &QPushButton::clicked, this, &TFtpDialog::EnterPassword);
  connect(ui->btnSelDir, &QPushButton::clicked, this, &TFtpDialog::SelectRemoteDir);
  connect(ui->btnPh, &QToolButton::clicked, this, &TFtpDialog::InsertPlaceholder);
  connect(ui->btnAdvanced, &QPushButton::clicked, this, [this] { ui->stPages->setCurrentIndex(1); });
  connect(ui->btnGeneral1, &QPushButton::clicked, this, [this] { ui->stPages->setCurrentIndex(0); });
  connect(ui->btnGeneral2, &QPushButton::clicked, this, [this] { ui->stPages->setCurrentIndex(0); });
  connect(ui->btnCert, &QPushButton::clicked, this, [this] { ui->stPages->setCurrentIndex(2); });
  connect(ui->HelpBtn, &QPushButton::clicked, this, [] { ShowHelpTopic("zv-task.html#ftp"); });
}

void TFtpDialog::Init(const std::string& AIniName) {
  // The first file name found stays for the life of the dialog, and later calls do nothing.
  // Without a name given, the file in the program directory is used if it exists; failing that,
  // the histories stay unloaded.
  if (!FIniName.empty()) return;
  std::string Name = AIniName;
  if (Name.empty() && FileExists(ProgDirIniName)) Name = ProgDirIniName;
  if (Name.empty()) return;
  FIniName = Name;
  ui->cbServer->LoadFromIni(FIniName, "FtpServer");
  ui->cbUser->LoadFromIni(FIniName, "Usernames");
  ui->cbDir->LoadFromIni(FIniName, "FtpDirs");
}

void TFtpDialog::Prepare(const TFtpParams& AFtpPar, bool Backup, int APage) {
  // Keeps the complete set, so Collect can hand back fields that have no control here unchanged.
  FBase = AFtpPar;
  FBackup = Backup;
  ui->stPages->setCurrentIndex(APage >= 0 && APage <= 2 ? APage : 0);
  ui->tabOptions->setCurrentIndex(0);
  ui->btnGeneral1->setEnabled(APage == 0);
  ui->btnPh->setVisible(Backup);

  SetComboText(ui->cbServer, AFtpPar.Host);
  SetComboText(ui->cbUser, AFtpPar.Username);
  ui->edPort->setValue(AFtpPar.Port);
  FtpPwd = AFtpPar.Password;
  ui->edPwd->setText(Circles(FtpPwd));
  // Set directly and not through SetComboText: an empty directory is a valid value and must not
  // turn into the first history entry.
  ui->cbDir->setCurrentText(ToQ(AFtpPar.Directory));
  // Limited to the range 0 to 3 of the list, so -1 becomes 0 and 7 becomes 3.
  fSecureMode = AFtpPar.SecureMode < 0 ? 0 : AFtpPar.SecureMode > 3 ? 3 : AFtpPar.SecureMode;
  {
    // Showing the stored mode must not count as a user's choice, for which TlsChanged may replace
    // the port.
    const QSignalBlocker Block(ui->cbTls);
    ui->cbTls->setCurrentIndex(fSecureMode);
  }
  ui->btnCert->setEnabled(fSecureMode > 0);
  ui->cbPassive->setChecked(AFtpPar.Passive);
  ui->cbUtf8->setChecked(AFtpPar.ForceUtf8);
  ui->cbIPv6->setChecked(AFtpPar.UseIPv6);
  ui->cbOpts->setChecked(AFtpPar.UseOpts);
  ui->cbExts->setChecked(AFtpPar.UseExts);
  ui->cbHost->setChecked(AFtpPar.UseHost);
  ui->cbLog->setChecked(AFtpPar.WriteLog);
  {
    // OffsetToggled would fill in this computer's offset, while here the stored one is to be
    // shown.
    const QSignalBlocker Block(ui->cbOffset);
    ui->cbOffset->setChecked(AFtpPar.UseTimeOffset);
  }
  // The parameters hold minutes, the field hours: 120 shows as 2, and Collect makes 120 of it
  // again. The two timeouts are scaled by 1000 in the same way, 30000 showing as 30.
  ui->spHours->setValue(AFtpPar.TimeOffset / 60);
  ui->spHours->setEnabled(AFtpPar.UseTimeOffset);
  ui->spConnTime->setValue(AFtpPar.ConnTimeout / 1000);
  ui->spAttempts->setValue(AFtpPar.ConnAttempts);
  ui->spRespTime->setValue(AFtpPar.ResponseTimeOut / 1000);
  ui->cbKeepAlive->setChecked(AFtpPar.KeepAlive > 0);
  for (QWidget* Case : std::initializer_list<QWidget*>{ui->lblCase, ui->cbLower, ui->cbUpper}) Case->setVisible(Backup);
  ui->cbLower->setChecked(AFtpPar.CaseMode == tcLower);
  ui->cbUpper->setChecked(AFtpPar.CaseMode == tcUpper);
  ui->edChars->setText(ToQ(AFtpPar.InvalidChars));
  ui->cbQuotes->setChecked(AFtpPar.Quotes);
  FProxyPar = AFtpPar.Proxy;
  ui->cbProxy->setChecked(FProxyPar.Mode != fpcmNone);
  UpdateProxy();
  ui->cbVerify->setChecked(AFtpPar.CertVerify != 0);
  ui->rbInteractive->setChecked(AFtpPar.CertVerify <= 1);
  // 0 is no check, 1 asks the user, and other values mean the fingerprint. For -1 both conditions
  // hold, and this later call wins; Collect then returns 2.
  ui->rbFinger->setChecked(AFtpPar.CertVerify > 1 || AFtpPar.CertVerify < 0);
  ui->edFinger->setText(ToQ(AFtpPar.Fingerprint));
  // Needed even after the setChecked calls, because toggled is not sent when a button already had
  // that state.
  UpdateCertControls();
  ui->cbServer->setFocus();
}

bool TFtpDialog::Execute(TFtpParams& AFtpPar, bool Backup, int APage) {
  Prepare(AFtpPar, Backup, APage);
  if (TZvDialog::Execute() != mrOk) return false;
  // Reached after OK alone, so a cancelled dialog leaves the caller's parameters untouched.
  AFtpPar = Collect();
  return true;
}

TFtpParams TFtpDialog::Collect() const {
  TFtpParams Par = FBase;
  Par.Host = FromQ(ui->cbServer->currentText().trimmed());
  Par.Port = ui->edPort->value();
  Par.Username = FromQ(ui->cbUser->currentText().trimmed());
  // Taken from the member, since the field contains nothing but circles.
  Par.Password = FtpPwd;
  Par.Directory = DosToFtpPath(FromQ(ui->cbDir->currentText().trimmed()));
  Par.SecureMode = fSecureMode;
  Par.Passive = ui->cbPassive->isChecked();
  Par.ForceUtf8 = ui->cbUtf8->isChecked();
  Par.UseIPv6 = ui->cbIPv6->isChecked();
  Par.UseOpts = ui->cbOpts->isChecked();
  Par.UseExts = ui->cbExts->isChecked();
  Par.UseHost = ui->cbHost->isChecked();
  Par.WriteLog = ui->cbLog->isChecked();
  Par.UseTimeOffset = ui->cbOffset->isChecked();
  Par.TimeOffset = ui->spHours->value() * 60;
  Par.ConnTimeout = ui->spConnTime->value() * 1000;
  Par.ConnAttempts = ui->spAttempts->value();
  Par.ResponseTimeOut = ui->spRespTime->value() * 1000;
  Par.KeepAlive = ui->cbKeepAlive->isChecked() ? 1 : 0;
  // Outside a backup the case boxes are hidden, so their state is ignored.
  Par.CaseMode = !FBackup ? tcNone : ui->cbUpper->isChecked() ? tcUpper : ui->cbLower->isChecked() ? tcLower : tcNone;
  Par.InvalidChars = FromQ(ui->edChars->text());
  Par.Quotes = ui->cbQuotes->isChecked();
  Par.Proxy = FProxyPar;
  // Switching the proxy off changes the mode in the result but leaves server and port in it for
  // later use.
  if (!ui->cbProxy->isChecked()) Par.Proxy.Mode = fpcmNone;
  Par.CertVerify = !ui->cbVerify->isChecked() ? 0 : ui->rbInteractive->isChecked() ? 1 : 2;
  Par.Fingerprint = FromQ(ui->edFinger->text().trimmed());
  return Par;
}

void TFtpDialog::done(int Result) {
  if (Result == mrOk) {
    if (ui->cbServer->currentText().trimmed().isEmpty()) {
      ErrorDialog(_("Please specify an FTP server!"));
      ui->stPages->setCurrentIndex(0);
      ui->cbServer->setFocus();
      // Returning without calling the base keeps the dialog open, on the page and field to be
      // filled in. Blanks alone count as empty, because Collect trims them too.
      return;
    }
    if (ui->cbUser->currentText().trimmed().isEmpty()) {
      ErrorDialog(_("Please specify a user name!"));
      ui->stPages->setCurrentIndex(0);
      ui->cbUser->setFocus();
      return;
    }
  }
  TZvDialog::done(Result);
}

void TFtpDialog::Retranslate() {
  const int Tls = ui->cbTls->currentIndex();
  ui->retranslateUi(this);
  // The TLS choice is put back without signals, so a change of language cannot alter the port
  // through TlsChanged.
  const QSignalBlocker Block(ui->cbTls);
  ui->cbTls->setCurrentIndex(Tls);
  ui->edPwd->setText(Circles(FtpPwd));
  UpdateProxy();
}

void TFtpDialog::TlsChanged(int Index) {
  // A negative index means no selection. Of the real changes, 0 and 3 bring their own port, while
  // 1 and 2 leave the port as it is.
  if (Index < 0 || Index == fSecureMode) return;
  if (Index == 0) ui->edPort->setValue(21);
  if (Index == 3) ui->edPort->setValue(990);
  fSecureMode = Index;
  ui->btnCert->setEnabled(Index > 0);
}

void TFtpDialog::OffsetToggled(bool On) {
  ui->spHours->setEnabled(On);
  // Ticking the box suggests the local offset in hours, 120 minutes giving 2; unticking keeps the
  // number but disables the field.
  if (On) ui->spHours->setValue(LocalUtcOffsetMinutes() / 60);
}

void TFtpDialog::ProxyClicked() {
  if (ui->cbProxy->isChecked()) {
    EditProxy();
    return;
  }
  // Unticking leaves FProxyPar alone, so the settings are there again at the next tick.
  UpdateProxy();
}

void TFtpDialog::EditProxy() {
  ShowFtpProxyDialog(FProxyPar, false, this);
  // The tick follows the mode now in FProxyPar, so it goes away again if no proxy was chosen.
  ui->cbProxy->setChecked(FProxyPar.Mode != fpcmNone);
  UpdateProxy();
}

void TFtpDialog::UpdateProxy() {
  const bool On = ui->cbProxy->isChecked();
  // Shown as server:port, for example proxy:8080, and left empty while the proxy is off or has no
  // server.
  ui->edProxy->setText(On && !FProxyPar.Server.empty()
                           ? ToQ(FProxyPar.Server + ":" + std::to_string(FProxyPar.Port))
                           : QString());
  ui->edProxy->setEnabled(On);
  ui->btnProxy->setEnabled(On);
}

void TFtpDialog::UpdateCertControls() {
  const bool Verify = ui->cbVerify->isChecked();
  ui->rbInteractive->setEnabled(Verify);
  ui->rbFinger->setEnabled(Verify);
  // The fingerprint field needs both the check switched on and its own radio button chosen.
  const bool Finger = Verify && ui->rbFinger->isChecked();
  ui->edFinger->setEnabled(Finger);
  ui->btnPaste->setEnabled(Finger);
}

void TFtpDialog::EnterPassword() {
  // Entered into a local value first, so cancelling or a password that is too long leaves the
  // former one in place.
  std::string Pwd;
  if (!InputNewPasswordMinAt(ToTPoint(CornerPos(ui->btnPwd, TCorner::BottomLeft)), FromQ(windowTitle()), Pwd))
    return;
  // The task file keeps at most this many characters; a cut password would
  // log in with one the user never gave.
  if (ToQ(Pwd).size() > kFtpMaxPasswordLength) {
    ErrorDialog(SafeFormat(_("A stored password can have at most %u characters."),
                           {static_cast<unsigned>(kFtpMaxPasswordLength)}));
    return;
  }
  FtpPwd = Pwd;
  ui->edPwd->setText(Circles(FtpPwd));
}

void TFtpDialog::SelectRemoteDir() {
  // Connects with what the controls show now, even though nothing has been accepted with OK yet.
  const TFtpParams Par = Collect();
  if (Par.Host.empty() || Par.Username.empty()) {
    ErrorDialog(_("Please specify FTP server and username"));
    return;
  }
  const std::string LogName = ui->cbLog->isChecked() ? GetSettingsDir() + kFtpLogName : std::string();
  std::string SubDir;
  if (ShowFtpDirDialog(Par, GetCertInfos(), LogName, SubDir, this)) ui->cbDir->setCurrentText(ToQ(SubDir));
}

void TFtpDialog::InsertPlaceholder() {
  const std::string Placeholder =
      SelectPlaceholder(ToTPoint(CornerPos(ui->btnPh, TCorner::BottomRight)), ptTime, std::string());
  // Appended at the end of the directory, wherever the cursor stands; an empty result means
  // nothing was selected.
  if (!Placeholder.empty()) ui->cbDir->setCurrentText(ui->cbDir->currentText() + ToQ(Placeholder));
}

bool ShowFtpDialog(TFtpParams& AFtpPar, bool Backup, int APage, QWidget* Parent) {
  TFtpDialog Dialog(Parent);
  // Before Execute, because an empty server or user name is filled from the history lists loaded
  // here.
  Dialog.Init(SettingsFileName);
  return Dialog.Execute(AFtpPar, Backup, APage);
}
