/*
 * Edits the mail settings of a task in a dialog and can send a test mail with them. Prepare copies
 * a TMailData into the widgets and Collect builds a new one from them, while the passwords and the
 * last TLS and zip choices live in members beside the widgets. CheckSettings guards both OK and
 * the test. The test runs on a worker thread that gets copies of the settings and posts its result
 * back to the window's thread, so the dialog must outlive the worker: done and the destructor
 * cancel and join it. The address history hl feeds sender, reply-to and the recipient prompts, and
 * is written back on destruction.
 */
#include "ui/transfer/BuMailDlg.h"

#include <QCursor>
#include <QFileDialog>
#include <QListWidget>
#include <QMetaObject>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/HistoryList.h"
#include "core/Neighbours.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/ZvSettings.h"
#include "transfer/FtpParams.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputTextDlg.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/transfer/HistoryMenu.h"
#include "ui/transfer/MailTestDlg.h"
#include "ui_BuMailDlg.h"

namespace {

constexpr int kHistoryLength = 15;
constexpr int kAddressHistoryLength = 20;
// Checked only where the user adds attachments; Prepare shows a longer stored list in full.
constexpr int kMaxAttachments = 10;
// The longest password the task file keeps (WriteMailData refuses more).
constexpr int kMaxStoredPassword = 64;

// The password field gets one circle per character and is never read back; the real password stays
// in MailPwd.
QString Circles(const std::string& Pwd) { return QString(ToQ(Pwd).size(), QChar(0x25CF)); }

// A recipient entry as the list shows it: its mark as the check state.
void AddRecipientItem(QListWidget* List, std::string Entry) {
  // No mark means checked, '#' partially checked and '*' unchecked; Collect turns the states back
  // into the same marks. "#b" becomes the item "b", partially checked, and an entry that is empty
  // or only a mark is dropped.
  Qt::CheckState State = Qt::Checked;
  if (!Entry.empty() && Entry.front() == '#') State = Qt::PartiallyChecked;
  if (!Entry.empty() && Entry.front() == '*') State = Qt::Unchecked;
  if (State != Qt::Checked) Entry = Trim(Entry.substr(1));
  if (Entry.empty()) return;
  auto* Item = new QListWidgetItem(ToQ(Entry), List);
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  Item->setCheckState(State);
}

// Only looks for an '@'; the rest of the address is not examined.
bool HasAt(const QComboBox* Box) { return Box->currentText().contains(QLatin1Char('@')); }

// Exactly 64 characters pass and 65 are refused with a message, so callers only have to keep their
// old password on false.
bool PasswordFits(const std::string& Pwd) {
  if (ToQ(Pwd).size() <= kMaxStoredPassword) return true;
  ErrorDialog(SafeFormat(_("A stored password can have at most %u characters."),
                         {static_cast<unsigned>(kMaxStoredPassword)}));
  return false;
}

}  // namespace

// The certificate settings are read anew on each call, so every test mail uses the current ones.
std::unique_ptr<TmMailer> NewProgramMailer() {
  const TCertInfos Certs = GetCertInfos();
  return std::make_unique<TmMailer>(Certs.CertDir, Certs.RootCertFile, Certs.CertFile, Certs.KeyFile,
                                    Certs.Password);
}

TMailDialog::TMailDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TMailDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  for (THistoryCombo* Box : {ui->cbServer, ui->cbUser, ui->cbSubject}) Box->SetMaxItems(kHistoryLength);
  AddHistoryMenu(ui->cbServer, _("SMTP servers"));
  AddHistoryMenu(ui->cbUser, _("User names"));
  AddHistoryMenu(ui->cbSubject, _("Subjects"));
  // Sender and reply-to share one address history.
  for (QComboBox* Box : {ui->cbSender, ui->cbReplyTo}) {
    // The menu works on a copy of hl; the list it hands back replaces hl, and both boxes are
    // refilled so that they stay alike.
    AddHistoryMenu(
        Box, _("Addresses"), [this] { return hl; },
        [this](const std::vector<std::string>& List) {
          hl = List;
          FillAddressBoxes();
        });
  }
  ui->laStatus->setVisible(false);
  ui->pbBusy->setVisible(false);
  FTestLog = GetSettingsDir() + kSmtpLogName;
  Connect();
}

TMailDialog::~TMailDialog() {
  // Cancel comes before the join to keep the wait short, and the join is a must: destroying a
  // joinable std::thread ends the program.
  CancelTest();
  JoinTest();
  // Without a successful Init there is no file to write to. The addresses are saved whether the
  // dialog ended with OK or Cancel.
  if (!FIniName.empty())
    SaveHistoryToFileMax(FIniName, "MailTo", "Address", true, hl, kAddressHistoryLength, true);
}

void TMailDialog::Connect() {
  connect(ui->cbTls, &QComboBox::currentIndexChanged, this, &TMailDialog::TlsChanged);
  connect(ui->cbAttachLog, &QComboBox::currentIndexChanged, this, &TMailDialog::AttachLogChanged);
  connect(ui->cbZip, &QComboBox::currentIndexChanged, this, &TMailDialog::ZipChanged);
  connect(ui->btnPwd, &QPushButton::clicked, this, &TMailDialog::EnterPassword);
  connect(ui->btnAddRec, &QPushButton::clicked, this, &TMailDialog::AddRecipient);
  connect(ui->btnEditRec, &QPushButton::clicked, this, &TMailDialog::EditRecipient);
  // The lambda drops the clicked item, as EditRecipient works on the current one.
  connect(ui->lvRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipient(); });
  connect(ui->btnDelRec, &QPushButton::clicked, this, &TMailDialog::RemoveRecipient);
  connect(ui->btnAddAtt, &QPushButton::clicked, this, &TMailDialog::AddAttachmentFiles);
  connect(ui->btnEditAtt, &QPushButton::clicked, this, &TMailDialog::EditAttachment);
  connect(ui->btnDelAtt, &QPushButton::clicked, this, &TMailDialog::RemoveAttachments);
  connect(ui->btnPhSubject, &QToolButton::clicked, this, &TMailDialog::InsertPlaceholder);
  // One button starts and stops the test. After a stop the dialog stays in its testing state until
  // the worker's result reaches TestDone.
  connect(ui->btnTest, &QPushButton::clicked, this, [this] {
    if (FTestRunning) {
      CancelTest();
      return;
    }
    SendTest();
  });
  connect(ui->HelpBtn, &QPushButton::clicked, this, [] { ShowHelpTopic("zv-options.html#mail"); });
}

void TMailDialog::Init(const std::string& AIniName) {
  // The first non-empty name wins; later calls neither switch the file nor reload the histories.
  if (!FIniName.empty() || AIniName.empty()) return;
  FIniName = AIniName;
  ui->cbServer->LoadFromIni(FIniName, "SmtpServer");
  ui->cbUser->LoadFromIni(FIniName, "MailUser");
  ui->cbSubject->LoadFromIni(FIniName, "Subjects");
  LoadHistoryFromFileMax(FIniName, "MailTo", "Address", hl, kAddressHistoryLength, true);
}

void TMailDialog::FillAddressBoxes() {
  for (QComboBox* Box : {ui->cbSender, ui->cbReplyTo}) {
    // Clearing and refilling a combo box changes its edit text, so what the user typed is saved
    // first and put back last.
    const QString Text = Box->currentText();
    Box->clear();
    for (const std::string& Address : hl) Box->addItem(ToQ(Address));
    Box->setCurrentText(Text);
  }
}

void TMailDialog::Prepare(const std::string& ATask, const TMailData& AMailDat, TMailMode AMode) {
  ui->laTask->setText(ToQ(ATask));
  ui->laTask->setVisible(!ATask.empty());
  // Action is the part of the task text before the first colon, or the whole text if there is
  // none; InsertPlaceholder passes it on. "Backup: Daily" gives "Backup".
  Action = ATask.substr(0, ATask.find(':'));
  // The list order is 0 for mmNone, 1 for mmAlways and 2 for mmError; SendMode reverses this, so
  // both must change together.
  ui->cbMode->setCurrentIndex(AMode == mmAlways ? 1 : AMode == mmError ? 2 : 0);
  ui->cbServer->setCurrentText(ToQ(AMailDat.SMTP));
  ui->cbUser->setCurrentText(ToQ(AMailDat.Username));
  MailPwd = AMailDat.Password;
  ui->edPwd->setText(Circles(MailPwd));
  FillAddressBoxes();
  ui->cbSender->setCurrentText(ToQ(AMailDat.Sender));
  ui->cbReplyTo->setCurrentText(ToQ(AMailDat.ReplyTo));
  ui->lvRecipients->clear();
  size_t Start = 0;
  // Splits at the commas. "a,#b,*c" has size 7: the parts start at 0, 2 and 5, then Start becomes
  // 8 and the loop ends. An empty string gives one empty part, which AddRecipientItem drops.
  while (Start <= AMailDat.Recipients.size()) {
    size_t End = AMailDat.Recipients.find(',', Start);
    if (End == std::string::npos) End = AMailDat.Recipients.size();
    AddRecipientItem(ui->lvRecipients, Trim(AMailDat.Recipients.substr(Start, End - Start)));
    Start = End + 1;
  }
  fSecureMode = AMailDat.SecureMode;
  {
    // With signals blocked, TlsChanged cannot put a default port in place of the task's own, which
    // is set below.
    const QSignalBlocker Block(ui->cbTls);
    ui->cbTls->setCurrentIndex(fSecureMode);
  }
  ui->edPort->setValue(AMailDat.Port);
  {
    const QSignalBlocker Block(ui->cbAttachLog);
    ui->cbAttachLog->setCurrentIndex(AMailDat.LogMode == mmAlways ? 1 : AMailDat.LogMode == mmError ? 2 : 0);
  }
  // ZipMode is used directly as the list index, so the entries of cbZip must keep the order of
  // TZipMode.
  FZipIndex = static_cast<int>(AMailDat.ZipMode);
  {
    const QSignalBlocker Block(ui->cbZip);
    ui->cbZip->setCurrentIndex(FZipIndex);
  }
  // AttachLogChanged did not run because of the blocker above, so the enabled state is set here by
  // the same rule.
  ui->cbZip->setEnabled(AMailDat.LogMode != mmNone);
  CryptPwd = AMailDat.CryptKey;
  ui->cbSubject->setCurrentText(ToQ(AMailDat.Subject));
  ui->lbAttachments->clear();
  for (const std::string& File : AMailDat.Attachments) ui->lbAttachments->addItem(ToQ(File));
  ui->cbServer->setFocus();
}

bool TMailDialog::Execute(const std::string& ATask, TMailData& AMailDat, TMailMode& AMode) {
  Prepare(ATask, AMailDat, AMode);
  // Anything but OK leaves AMailDat, AMode and the history of sender and reply-to untouched.
  if (TZvDialog::Execute() != mrOk) return false;
  AMode = SendMode();
  AMailDat = Collect();
  for (const std::string& Address : {AMailDat.ReplyTo, AMailDat.Sender}) {
    if (!Address.empty()) AddToHistoryMax(hl, Address, kAddressHistoryLength);
  }
  return true;
}

TMailMode TMailDialog::SendMode() const {
  const int Mode = ui->cbMode->currentIndex();
  return Mode == 2 ? mmError : Mode == 1 ? mmAlways : mmNone;
}

TMailData TMailDialog::Collect() const {
  // Starts from an empty TMailData, so a new field must be added here and in Prepare, or OK would
  // reset it to its default.
  TMailData Data;
  Data.SMTP = FromQ(ui->cbServer->currentText().trimmed());
  Data.Port = ui->edPort->value();
  Data.Username = FromQ(ui->cbUser->currentText().trimmed());
  Data.Password = MailPwd;
  Data.Sender = FromQ(ui->cbSender->currentText().trimmed());
  Data.ReplyTo = FromQ(ui->cbReplyTo->currentText().trimmed());
  std::string Recipients;
  for (int i = 0; i < ui->lvRecipients->count(); ++i) {
    const QListWidgetItem* Item = ui->lvRecipients->item(i);
    // Rebuilds the marked list that Prepare split: "a" checked, "b" partially checked and "c"
    // unchecked give "a,#b,*c".
    const char* Mark = Item->checkState() == Qt::PartiallyChecked ? "#"
                       : Item->checkState() == Qt::Unchecked      ? "*"
                                                                  : "";
    if (!Recipients.empty()) Recipients += ',';
    Recipients.append(Mark).append(FromQ(Item->text()));
  }
  Data.Recipients = Recipients;
  Data.SecureMode = static_cast<TSecTransfer>(fSecureMode);
  const int Log = ui->cbAttachLog->currentIndex();
  Data.LogMode = Log == 2 ? mmError : Log == 1 ? mmAlways : mmNone;
  Data.ZipMode = static_cast<TZipMode>(ui->cbZip->currentIndex());
  // The archive password leaves the dialog only with encryption chosen; CryptPwd itself stays, so
  // choosing encryption again still finds it.
  Data.CryptKey = Data.ZipMode == zmEncrypt ? CryptPwd : std::string();
  Data.Subject = FromQ(ui->cbSubject->currentText());
  for (int i = 0; i < ui->lbAttachments->count(); ++i) {
    const std::string File = FromQ(ui->lbAttachments->item(i)->text());
    if (!File.empty()) Data.Attachments.push_back(File);
  }
  return Data;
}

bool TMailDialog::CheckSettings() {
  if (ui->cbServer->currentText().trimmed().isEmpty()) {
    ErrorDialog(_("Please specify an SMTP server!"));
    ui->cbServer->setFocus();
    return false;
  }
  if (ui->cbUser->currentText().trimmed().isEmpty()) {
    ErrorDialog(_("Please specify a user name!"));
    ui->cbUser->setFocus();
    return false;
  }
  if (ui->lvRecipients->count() == 0) {
    ErrorDialog(_("Please specify at least one recipient!"));
    ui->lvRecipients->setFocus();
    // Opens the address prompt at once, but the check still fails, so the user has to press OK or
    // Test again.
    AddRecipient();
    return false;
  }
  // One of the two is enough: a sender without '@' passes if the reply-to address has one.
  if (!HasAt(ui->cbSender) && !HasAt(ui->cbReplyTo)) {
    ErrorDialog(_("Please specify a valid reply address!"));
    ui->cbSender->setFocus();
    return false;
  }
  return true;
}

void TMailDialog::done(int Result) {
  // Returning without the base call keeps the dialog open. OK is refused during a test even if it
  // arrives by another way than the disabled button.
  if (Result == mrOk && (FTestRunning || !CheckSettings())) return;
  // On every accepted close the worker is stopped and waited for before the dialog goes away.
  CancelTest();
  JoinTest();
  TZvDialog::done(Result);
}

void TMailDialog::Retranslate() {
  const int Mode = ui->cbMode->currentIndex(), Tls = ui->cbTls->currentIndex();
  const int Log = ui->cbAttachLog->currentIndex(), Zip = ui->cbZip->currentIndex();
  // Putting the indexes back must not act like a user's choice, which could reset the port or ask
  // for the archive password.
  const QSignalBlocker B1(ui->cbTls), B2(ui->cbAttachLog), B3(ui->cbZip);
  const QString Task = ui->laTask->text();
  ui->retranslateUi(this);
  // The task name is data, not a translatable text, so it is saved and put back around
  // retranslateUi.
  ui->laTask->setText(Task);
  ui->cbMode->setCurrentIndex(Mode);
  ui->cbTls->setCurrentIndex(Tls);
  ui->cbAttachLog->setCurrentIndex(Log);
  ui->cbZip->setCurrentIndex(Zip);
  ui->edPwd->setText(Circles(MailPwd));
}

void TMailDialog::TlsChanged(int Index) {
  // A negative index means no selection. The comparison keeps a port the user typed when the mode
  // did not really change.
  if (Index < 0 || Index == fSecureMode) return;
  // A real change always overwrites the port: with 587 entered, going from index 0 to 1 sets 25,
  // and going to 3 sets 465.
  ui->edPort->setValue(Index == 3 ? 465 : 25);
  fSecureMode = Index;
}

// Zipping concerns the attached log, so without one the choice is greyed out but keeps its value.
void TMailDialog::AttachLogChanged(int Index) { ui->cbZip->setEnabled(Index != 0); }

void TMailDialog::ZipChanged(int Index) {
  // The password is asked for only while the dialog is visible, so filling it from code opens no
  // prompt.
  if (Index == static_cast<int>(zmEncrypt) && isVisible()) {
    std::string Pwd = CryptPwd;
    const bool Entered = InputNewPasswordAt(ToTPoint(CornerPos(ui->cbZip, TCorner::TopRight)), _("File encryption"),
                                            Pwd, true, true, 0);
    if (Entered && PasswordFits(Pwd)) CryptPwd = Pwd;
    // Cancelling the prompt matters only if no password is known yet; an earlier one stays in
    // force and encryption remains chosen.
    if (CryptPwd.empty()) {
      // An encrypted archive needs a password; without one the choice goes back.
      const QSignalBlocker Block(ui->cbZip);
      // FZipIndex still holds the previous choice, so a cancelled first prompt returns to it; if
      // that was encryption itself, zmYes is taken.
      ui->cbZip->setCurrentIndex(FZipIndex == Index ? static_cast<int>(zmYes) : FZipIndex);
      FZipIndex = ui->cbZip->currentIndex();
      return;
    }
  }
  FZipIndex = Index;
}

void TMailDialog::EnterPassword() {
  // The prompt starts empty, not with the stored password; cancelling or an overlong entry leaves
  // MailPwd as it was.
  std::string Pwd;
  if (!InputNewPasswordMinAt(ToTPoint(CornerPos(ui->btnPwd, TCorner::BottomLeft)), FromQ(windowTitle()), Pwd)) return;
  if (!PasswordFits(Pwd)) return;
  MailPwd = Pwd;
  ui->edPwd->setText(Circles(MailPwd));
}

void TMailDialog::AddRecipient() {
  std::string Address;
  // The prompt gets a copy, so hl changes only once a new address is really added.
  std::vector<std::string> History = hl;
  if (!InputTextWithHistoryUi(ToTPoint(CornerPos(ui->btnAddRec, TCorner::BottomLeft)), _("New mail recipient"),
                              _("Address:"), false, std::string(), &History, false, Address))
    return;
  Address = Trim(Address);
  if (Address.empty()) return;
  // MatchFixedString ignores case, so an address already listed in other capitals is selected
  // instead of added twice.
  const auto Found = ui->lvRecipients->findItems(ToQ(Address), Qt::MatchFixedString);
  if (!Found.isEmpty()) {
    ui->lvRecipients->setCurrentItem(Found.front());
    return;
  }
  AddRecipientItem(ui->lvRecipients, Address);
  ui->lvRecipients->setCurrentRow(ui->lvRecipients->count() - 1);
  AddToHistoryMax(hl, Address, kAddressHistoryLength);
}

void TMailDialog::EditRecipient() {
  QListWidgetItem* Item = ui->lvRecipients->currentItem();
  if (!Item) return;
  std::string Address = FromQ(Item->text());
  std::vector<std::string> History = hl;
  if (!InputTextWithHistoryUi(ToTPoint(CornerPos(ui->btnEditRec, TCorner::BottomLeft)), _("Edit mail recipient"),
                              _("Address:"), false, std::string(), &History, false, Address))
    return;
  Address = Trim(Address);
  // Only the text changes; the check state, and with it the recipient's mark, is kept. An empty
  // entry changes nothing.
  if (!Address.empty()) Item->setText(ToQ(Address));
}

void TMailDialog::RemoveRecipient() {
  const int Row = ui->lvRecipients->currentRow();
  if (Row < 0) return;
  const std::string Address = FromQ(ui->lvRecipients->item(Row)->text());
  if (!ConfirmDialog(SafeFormat(_("Remove recipient:\r\n%s\r\nfrom list?"), {Address}))) return;
  // takeItem hands ownership to the caller, hence the delete.
  delete ui->lvRecipients->takeItem(Row);
  const int Count = ui->lvRecipients->count();
  // Selects the entry that moved up, or the new last one: removing row 2 of 3 leaves 2 entries and
  // selects row 1.
  if (Count > 0) ui->lvRecipients->setCurrentRow(Row < Count ? Row : Count - 1);
}

void TMailDialog::AddAttachmentFiles() {
  if (ui->lbAttachments->count() >= kMaxAttachments) {
    ErrorDialogAt(ToTPoint(QCursor::pos()),
                  SafeFormat(_("The maximum number of attachments is %u!"), {static_cast<unsigned>(kMaxAttachments)}),
                  dmActiveForm);
    return;
  }
  // The file dialog starts in the folder of the current attachment, else in CurTaskDir, else in
  // the default task folder.
  const QListWidgetItem* Current = ui->lbAttachments->currentItem();
  const std::string Folder = Current ? ExtractFileDir(FromQ(Current->text()))
                                     : (CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir);
  QFileDialog Dialog(this, ZvTr("Select files to be attached"), ToQ(Folder),
                     ZvTr("All files") + QStringLiteral(" (*)"));
  Dialog.setObjectName(QStringLiteral("dlgAttachments"));
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (Dialog.exec() != QDialog::Accepted) return;
  for (const QString& File : Dialog.selectedFiles()) {
    // The limit is checked again per file: with 8 listed and 5 chosen, the first 2 are added and
    // the rest left out.
    if (ui->lbAttachments->count() >= kMaxAttachments) break;
    ui->lbAttachments->addItem(File);
  }
}

void TMailDialog::EditAttachment() {
  QListWidgetItem* Item = ui->lbAttachments->currentItem();
  // With no selected entry the button adds a typed path instead, so the limit applies here too. An
  // entry can be current without being selected, hence both tests.
  if (!Item || !Item->isSelected()) {
    if (ui->lbAttachments->count() >= kMaxAttachments) {
      ErrorDialogAt(ToTPoint(QCursor::pos()),
                    SafeFormat(_("The maximum number of attachments is %u!"), {static_cast<unsigned>(kMaxAttachments)}),
                    dmActiveForm);
      return;
    }
    std::string Path;
    if (InputText(ToTPoint(CornerPos(ui->btnEditAtt, TCorner::BottomLeft)), _("Add attachment"), _("File path:"),
                  false, Path) &&
        !Trim(Path).empty())
      ui->lbAttachments->addItem(ToQ(Trim(Path)));
    return;
  }
  std::string Path = FromQ(Item->text());
  if (InputText(ToTPoint(CornerPos(ui->btnEditAtt, TCorner::BottomLeft)), _("Edit attachment"), _("File path:"),
                false, Path) &&
      !Trim(Path).empty())
    Item->setText(ToQ(Trim(Path)));
}

void TMailDialog::RemoveAttachments() {
  const auto Selected = ui->lbAttachments->selectedItems();
  if (Selected.isEmpty()) return;
  if (!ConfirmDialogAt(ToTPoint(QCursor::pos()), _("Remove selected attachments?"), mbYes, dmActiveForm)) return;
  // Deleting an item also takes it out of its list widget; Selected is a separate list, so the
  // loop is not disturbed.
  for (QListWidgetItem* Item : Selected) delete Item;
}

void TMailDialog::InsertPlaceholder() {
  const std::string Placeholder =
      SelectPlaceholder(ToTPoint(CornerPos(ui->btnPhSubject, TCorner::BottomRight)), ptMail, Action);
  // Goes in at the cursor and replaces any selected text; this needs cbSubject to be editable.
  if (!Placeholder.empty()) ui->cbSubject->lineEdit()->insert(ToQ(Placeholder));
}

void TMailDialog::SetTesting(bool On) {
  FTestRunning = On;
  // The test button is left out because it now stops the test, and so is Cancel, which closes the
  // dialog through done.
  for (QWidget* Part : std::initializer_list<QWidget*>{ui->gbServer, ui->gbAddresses, ui->gbContent, ui->cbMode,
                                                       ui->OKBtn, ui->HelpBtn})
    Part->setEnabled(!On);
  ui->laStatus->setText(On ? ZvTr("Sending mail") : QString());
  ui->laStatus->setVisible(On);
  ui->pbBusy->setVisible(On);
  ui->btnTest->setText(On ? ZvTr("&Stop test") : ZvTr("&Test"));
  if (On) ui->btnTest->setFocus();
}

void TMailDialog::SendTest() {
  if (FTestRunning || !CheckSettings()) return;
  // Assigning to a joinable std::thread ends the program. The join must also precede the new
  // TNetCancel, since a worker holds a plain pointer to the old one.
  JoinTest();
  const TMailData Data = Collect();
  FTestCancel = std::make_unique<TNetCancel>();
  SetTesting(true);
  // Data, factory and log name are copied, so the worker reads no widgets or changeable members;
  // it uses this only to post the result.
  FTestThread = std::thread([this, Data, Factory = FMailerFactory, Log = FTestLog, Cancel = FTestCancel.get()] {
    std::unique_ptr<TmMailer> Mailer = Factory();
    const TMailTestResult Result = SendTestMail(*Mailer, Data, Log, Cancel);
    // Queued, so TestDone runs on the window's thread; it joins the worker and could not do so
    // from the worker itself.
    QMetaObject::invokeMethod(this, [this, Result] { TestDone(Result); }, Qt::QueuedConnection);
  });
}

void TMailDialog::CancelTest() {
  // Only signals the worker and returns at once; the pointer is null until the first test.
  if (FTestCancel) FTestCancel->Cancel();
}

void TMailDialog::JoinTest() {
  // Blocks the window's thread. The worker can still finish, as it posts its result without
  // waiting for it to be handled.
  if (FTestThread.joinable()) FTestThread.join();
}

void TMailDialog::TestDone(const TMailTestResult& Result) {
  // Posting the result was the worker's last step, so this wait is short.
  JoinTest();
  // The controls are freed before the result dialog opens; a cancelled test shows none but still
  // emits the signal.
  SetTesting(false);
  if (!Result.Cancelled) ShowMailTestResult(Result.Text, FTestLog, Result.Ok ? mdtInformation : mdtError);
  emit TestFinished(Result.Ok, Result.Cancelled);
}

bool ShowMailDialog(const std::string& ATask, TMailData& AMailDat, TMailMode& AMode, QWidget* Parent) {
  TMailDialog Dialog(Parent);
  // Init must come before Execute so that the histories are there when Prepare fills the address
  // boxes.
  Dialog.Init(SettingsFileName);
  return Dialog.Execute(ATask, AMailDat, AMode);
}
