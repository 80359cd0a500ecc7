/*
 * Edits the settings for mail sent after a backup: server, login, sender, recipients, subject and
 * TLS mode. Execute copies the caller's record into the controls through Prepare, runs the dialog
 * and reads the controls back after OK; CheckClose keeps OK from ending it while the server or the
 * recipients are missing. The password lives in MailPwd, since its field shows a mask or clear
 * text and cannot be typed into. LoadFromIni has to come before Execute for the address history to
 * appear, because Prepare fills the sender and reply lists from it; the destructor writes the
 * histories back to the same file.
 */
#include "programs/starter/ui/MailDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/ErrorTexts.h"
#include "core/HistoryList.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "transfer/Mailer.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"

namespace zvstarter {

namespace {

// The same bound applies when the address history is loaded, extended and saved; a smaller one in
// any of these places would drop entries there.
constexpr int kMaxAddresses = 50;

// Hands back the pointer it was given, with its concrete type, so a widget can be created, named
// and assigned in one expression without a cast.
template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

QPushButton* Button(const char* Name, const char* Text, QWidget* Parent) {
  auto* b = Named(new QPushButton(ZvTr(Text), Parent), Name);
  // Push buttons in a dialog are auto-default, so Enter would press the one that has the focus.
  // With this off, Enter goes to the button set as default, which is OKBtn.
  b->setAutoDefault(false);
  return b;
}

// Lets the mailer's address list split the text and collects the text of each parsed item. Execute
// does the reverse when it joins the rows with commas.
std::vector<std::string> CommaItems(const std::string& Text) {
  TEmailAddressList list;
  list.SetEMailAddresses(Text);
  std::vector<std::string> items;
  for (const TEmailAddressItem& item : list.Items) items.push_back(item.Text());
  return items;
}

// Draws one bullet per UTF-16 unit, not per byte: an "ä" takes two bytes in the std::string but
// gives one bullet. An empty password leaves the field empty.
QString Mask(const std::string& Password) {
  return QString(static_cast<int>(QString::fromStdString(Password).size()), QChar(0x25CF));
}

}  // namespace

TMailDialog::TMailDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TMailDialog"));
  setWindowTitle(ZvTr("Settings for automatic E-Mail delivery after backup"));
  auto* main = new QVBoxLayout(this);
  cbMail = Named(new QCheckBox(ZvTr("Enable mail delivery"), this), "cbMail");
  main->addWidget(cbMail);
  auto* grid = new QGridLayout;
  auto label = [this](const char* Text, QWidget* Buddy) {
    auto* l = new QLabel(ZvTr(Text), this);
    // The buddy ties the label to its control, which lets assistive software read the label as the
    // control's name.
    l->setBuddy(Buddy);
    return l;
  };
  cbServer = Named(new QComboBox(this), "cbServer");
  cbServer->setEditable(true);
  cbServer->setMinimumWidth(260);
  edPort = Named(new QSpinBox(this), "edPort");
  // setValue brings a number outside this range to the nearer end, so a stored 0 appears as 1 and
  // Execute returns 1.
  edPort->setRange(1, 32767);
  edPort->setValue(25);
  cbUser = Named(new QComboBox(this), "cbUser");
  cbUser->setEditable(true);
  edSmtpPwd = Named(new QLineEdit(this), "edSmtpPwd");
  // For display: typing here would change the mask and not MailPwd. A new password comes in
  // through bbPassword.
  edSmtpPwd->setReadOnly(true);
  edSmtpPwd->setToolTip(ZvTr("Click button to enter password"));
  bbPassword = Button("bbPassword", "Enter password", this);
  cbShowPwd = Named(new QCheckBox(ZvTr("Show password"), this), "cbShowPwd");
  cbSender = Named(new QComboBox(this), "cbSender");
  cbSender->setEditable(true);
  cbReply = Named(new QComboBox(this), "cbReply");
  cbReply->setEditable(true);
  edSubject = Named(new QLineEdit(this), "edSubject");
  // The increment sits in the last widget of a line, so the ones before it share its row: server
  // and port land in row 0, the user name in row 1.
  int row = 0;
  grid->addWidget(label("SMTP server:", cbServer), row, 0);
  grid->addWidget(cbServer, row, 1);
  grid->addWidget(label("Port:", edPort), row, 2);
  grid->addWidget(edPort, row++, 3);
  grid->addWidget(label("User name:", cbUser), row, 0);
  grid->addWidget(cbUser, row++, 1, 1, 3);
  grid->addWidget(label("Password:", edSmtpPwd), row, 0);
  grid->addWidget(edSmtpPwd, row, 1);
  grid->addWidget(bbPassword, row, 2);
  grid->addWidget(cbShowPwd, row++, 3);
  grid->addWidget(label("Sender:", cbSender), row, 0);
  grid->addWidget(cbSender, row++, 1, 1, 3);
  grid->addWidget(label("Reply-To:", cbReply), row, 0);
  grid->addWidget(cbReply, row++, 1, 1, 3);
  main->addLayout(grid);

  auto* recipientsBox = Named(new QGroupBox(ZvTr("Recipients:"), this), "gbRecipients");
  auto* rLay = new QHBoxLayout(recipientsBox);
  lbRecipients = Named(new QListWidget(recipientsBox), "lbRecipients");
  lbRecipients->setAccessibleName(ZvTr("Recipients:"));
  lbRecipients->setMinimumHeight(80);
  auto* rButtons = new QVBoxLayout;
  btnAdd = Button("btnAdd", "Add recipient", recipientsBox);
  btnRemove = Button("btnRemove", "Remove recipient", recipientsBox);
  btnEdit = Button("btnEdit", "Edit recipient", recipientsBox);
  rButtons->addWidget(btnAdd);
  rButtons->addWidget(btnEdit);
  rButtons->addWidget(btnRemove);
  rButtons->addStretch();
  rLay->addWidget(lbRecipients, 1);
  rLay->addLayout(rButtons);
  main->addWidget(recipientsBox, 1);

  auto* form = new QFormLayout;
  form->addRow(label("Subject:", edSubject), edSubject);
  cbSecure = Named(new QComboBox(this), "cbSecure");
  // The position of an entry is the numeric value of the secure mode: Prepare uses the mode as the
  // index and Execute casts the index back. An entry put in between would shift the meaning of
  // those after it.
  for (const char* item : {"None", "If available (explicit)", "Require (explicit)", "Always (implicit)"})
    cbSecure->addItem(ZvTr(item));
  form->addRow(label("Use secure data connection", cbSecure), cbSecure);
  main->addLayout(form);
  cbMailLog = Named(new QCheckBox(ZvTr("Write communication log to file"), this), "cbMailLog");
  main->addWidget(cbMailLog);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKBtn = Button("OKBtn", "OK", this);
  OKBtn->setDefault(true);
  CancelBtn = Button("CancelBtn", "Cancel", this);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  main->addLayout(buttons);

  // While CheckClose returns false, done is not called and the window stays open with the input
  // intact.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (CheckClose()) done(mrOk);
  });
  SetButtonResult(CancelBtn, mrCancel);
  // activated comes from a user's choice and not from setCurrentIndex, so Prepare can show a mode
  // without touching the stored port. A different mode sets 465 for implicit TLS and 25 otherwise;
  // picking the same entry again leaves a port typed by hand alone.
  connect(cbSecure, QOverload<int>::of(&QComboBox::activated), this, [this](int Index) {
    if (Index != fSecureMode) edPort->setValue(Index == stImplicit ? 465 : 25);
    fSecureMode = Index;
  });
  connect(bbPassword, &QPushButton::clicked, this, [this] {
    // The input goes to a local first, so a cancelled prompt leaves MailPwd as it was.
    std::string pwd;
    if (!InputNewPasswordMinAt(ToTPoint(CornerPos(bbPassword, TCorner::BottomLeft)), FromQ(windowTitle()), pwd))
      return;
    MailPwd = pwd;
    ShowPassword();
  });
  connect(cbShowPwd, &QCheckBox::toggled, this, [this] { ShowPassword(); });
  connect(btnAdd, &QPushButton::clicked, this, &TMailDialog::AddRecipient);
  connect(btnEdit, &QPushButton::clicked, this, &TMailDialog::EditRecipient);
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipient(); });
  connect(btnRemove, &QPushButton::clicked, this, &TMailDialog::RemoveRecipient);
}

// FIniName stays empty unless LoadFromIni accepted a file, and then nothing is written. This also
// runs after Cancel, but hl has not grown in that case, since Execute extends it after its check
// for OK.
TMailDialog::~TMailDialog() {
  if (FIniName.empty()) return;
  SaveComboHistory(FIniName, "SmtpServer", true, cbServer, -1, false);
  SaveComboHistory(FIniName, "MailUser", true, cbUser, -1, false);
  SaveHistoryToFileMax(FIniName, "MailTo", "Address", true, hl, kMaxAddresses, false);
}

TStarterMailData TMailDialog::DefaultValues() { return TStarterMailData(); }

void TMailDialog::LoadFromIni(const std::string& AIniName) {
  if (!FIniName.empty() || AIniName.empty()) return;
  // Kept as the target for the destructor, and also the mark that makes later calls return at
  // once.
  FIniName = AIniName;
  LoadComboHistory(FIniName, "SmtpServer", cbServer, -1, false);
  LoadComboHistory(FIniName, "MailUser", cbUser, -1, false);
  LoadHistoryFromFileMax(FIniName, "MailTo", "Address", hl, kMaxAddresses, false);
}

// Nothing else links the field to MailPwd, so this has to follow a change to the string or to the
// box.
void TMailDialog::ShowPassword() {
  edSmtpPwd->setText(cbShowPwd->isChecked() ? ToQ(MailPwd) : Mask(MailPwd));
}

void TMailDialog::Prepare(const std::string& Prompt, bool ShowPwd, const TStarterMailData& AMailDat) {
  cbShowPwd->setVisible(ShowPwd);
  cbMail->setText(ToQ(Prompt));
  cbMail->setVisible(!Prompt.empty());
  cbServer->setCurrentText(ToQ(AMailDat.SMTP));
  cbUser->setCurrentText(ToQ(AMailDat.Username));
  MailPwd = AMailDat.Password;
  ShowPassword();
  // Both lists are rebuilt from hl, so a second Execute shows the addresses added by the first
  // without doubling the older ones.
  cbSender->clear();
  cbReply->clear();
  for (const std::string& a : hl) {
    cbSender->addItem(ToQ(a));
    cbReply->addItem(ToQ(a));
  }
  // The text is set after the items, because an empty combo box selects the first item it gets and
  // would overwrite the text.
  cbSender->setCurrentText(ToQ(AMailDat.Sender));
  cbReply->setCurrentText(ToQ(AMailDat.ReplyTo));
  lbRecipients->clear();
  for (const std::string& r : CommaItems(AMailDat.Recipients)) lbRecipients->addItem(ToQ(r));
  // The activated handler compares with this value, so it has to match the entry shown on the next
  // line.
  fSecureMode = AMailDat.SecureMode;
  cbSecure->setCurrentIndex(AMailDat.SecureMode);
  edPort->setValue(AMailDat.Port);
  edSubject->setText(ToQ(AMailDat.Subject));
  cbMailLog->setChecked(AMailDat.WriteLog);
  cbMail->setChecked(AMailDat.Enabled);
}

bool TMailDialog::Execute(const std::string& Prompt, bool ShowPwd, TStarterMailData& AMailDat) {
  Prepare(Prompt, ShowPwd, AMailDat);
  // The base call has to be qualified, because the Execute with three parameters hides it by name.
  if (TZvDialog::Execute() != mrOk) return false;
  AMailDat.SMTP = Trim(FromQ(cbServer->currentText()));
  AMailDat.Username = FromQ(cbUser->currentText());
  AMailDat.Password = MailPwd;
  AMailDat.Sender = FromQ(cbSender->currentText());
  AMailDat.ReplyTo = FromQ(cbReply->currentText());
  // Sender and reply addresses enter the history, which also feeds the recipient prompts; an empty
  // one is left out.
  if (!AMailDat.Sender.empty()) AddToHistoryMax(hl, AMailDat.Sender, kMaxAddresses);
  if (!AMailDat.ReplyTo.empty()) AddToHistoryMax(hl, AMailDat.ReplyTo, kMaxAddresses);
  std::string recipients;
  // The comma goes before each row but the first: rows A, B and C give "A,B,C", and an empty list
  // gives an empty text.
  for (int i = 0; i < lbRecipients->count(); ++i) {
    if (i > 0) recipients += ',';
    recipients += FromQ(lbRecipients->item(i)->text());
  }
  AMailDat.Recipients = recipients;
  AMailDat.SecureMode = static_cast<TSecTransfer>(cbSecure->currentIndex());
  AMailDat.Port = edPort->value();
  AMailDat.Subject = FromQ(edSubject->text());
  AMailDat.WriteLog = cbMailLog->isChecked();
  // Hidden, the box still holds the state it was given.
  AMailDat.Enabled = cbMail->isChecked();
  return true;
}

bool TMailDialog::CheckClose() {
  if (Trim(FromQ(cbServer->currentText())).empty()) {
    ErrorDialog(_("Please specify an SMTP server!"));
    cbServer->setFocus();
    return false;
  }
  if (lbRecipients->count() == 0) {
    ErrorDialog(_("Please specify at least one recipient!"));
    // The prompt opens right after the message, but false is returned even if an address was
    // entered: the user sees the list first and presses OK again.
    AddRecipient();
    return false;
  }
  return true;
}

void TMailDialog::AddRecipient() {
  std::string address;
  // The prompt works on a copy, so hl stays untouched whatever happens to the list there.
  std::vector<std::string> list = hl;
  if (!InputTextWithHistory(ToTPoint(CursorPos()), _("New mail recipient"), _("Address:"), false, "", &list,
                            false, address))
    return;
  address = Trim(address);
  if (address.empty()) return;
  // MatchFixedString compares the whole text without regard to case. An address that differs just
  // in capitals counts as present, and its row is selected instead of a second one being added.
  const auto found = lbRecipients->findItems(ToQ(address), Qt::MatchFixedString);
  if (!found.isEmpty()) {
    lbRecipients->setCurrentItem(found.first());
    return;
  }
  lbRecipients->addItem(ToQ(address));
  lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

// Replaces the text of the current row in place, so the order is kept. Cancel or an input of
// blanks leaves the row as it was; taking it out is left to RemoveRecipient.
void TMailDialog::EditRecipient() {
  QListWidgetItem* item = lbRecipients->currentItem();
  if (item == nullptr) return;
  std::string address = FromQ(item->text());
  std::vector<std::string> list = hl;
  if (InputTextWithHistory(ToTPoint(CursorPos()), _("Edit mail recipient"), _("Address:"), false, "", &list,
                           false, address) &&
      !Trim(address).empty())
    item->setText(ToQ(Trim(address)));
}

void TMailDialog::RemoveRecipient() {
  const int row = lbRecipients->currentRow();
  if (row < 0) return;
  if (!ConfirmDialog(SafeFormat(_("Remove recipient:\r\n%s\r\nfrom list?"), {FromQ(lbRecipients->item(row)->text())})))
    return;
  // takeItem detaches the row and passes its ownership to the caller, hence the delete.
  delete lbRecipients->takeItem(row);
  // The selection stays near the gap: with three rows and row 2 removed, min(2, 1) selects row 1.
  if (lbRecipients->count() > 0) lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
}

}  // namespace zvstarter
