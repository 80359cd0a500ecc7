/*
 * Asks for an account and for an application or file manager to run under it, and hands the
 * account, password and command line back through Execute; nothing is started here. LoadFromIni
 * fills the fields and remembers the file and section, to which the destructor later writes the
 * fields, history and window geometry. The two start buttons set Mode, which CheckClose and
 * Execute then read to decide which field counts.
 */
#include "programs/starter/ui/AppDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/FileScan.h"
#include "core/HistoryList.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/SharedSettingsFile.h"
#include "core/TrustedFiles.h"
#include "core/StringUtils.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace zvstarter {

namespace {

// Applied to both loading and saving, so the stored list and the one shown keep the same limit.
constexpr int kMaxApps = 50;

template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

QPushButton* Button(const char* Name, const char* Text, QWidget* Parent) {
  auto* b = Named(new QPushButton(ZvTr(Text), Parent), Name);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the text
  // fields would then press one of them.
  b->setAutoDefault(false);
  return b;
}

// The program of a command line: up to the first blank outside double quotes.
std::string ProgramOf(std::string CommandLine) {
  CommandLine = Trim(CommandLine);
  return ReadNextQuotedItem(CommandLine, U' ', U'"');
}

}  // namespace

TAppDialog::TAppDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TAppDialog"));
  setWindowTitle(ZvTr("Start an application under different user account"));
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* laAccount = new QLabel(ZvTr("User account:"), this);
  edAccount = Named(new QLineEdit(this), "edAccount");
  edAccount->setToolTip(ZvTr("User account"));
  laAccount->setBuddy(edAccount);
  grid->addWidget(laAccount, 0, 0);
  grid->addWidget(edAccount, 0, 1, 1, 2);
  auto* laApp = new QLabel(ZvTr("Other application"), this);
  cbApp = Named(new QComboBox(this), "cbApp");
  cbApp->setEditable(true);
  cbApp->setMinimumWidth(320);
  laApp->setBuddy(cbApp);
  bbSelApp = Button("bbSelApp", "Select application", this);
  bbStartApp = Button("bbStartApp", "Start", this);
  bbStartApp->setToolTip(ZvTr("Run selected application"));
  bbStartApp->setAccessibleName(ZvTr("Run selected application"));
  grid->addWidget(laApp, 1, 0, 1, 3);
  grid->addWidget(cbApp, 2, 0, 1, 2);
  grid->addWidget(bbSelApp, 2, 2);
  grid->addWidget(bbStartApp, 2, 3);
  auto* laMgr = new QLabel(ZvTr("User selected file manager"), this);
  edFileMgr = Named(new QLineEdit(this), "edFileMgr");
  laMgr->setBuddy(edFileMgr);
  bbSelFileMgr = Button("bbSelFileMgr", "Select file manager", this);
  bbStartFileMgr = Button("bbStartFileMgr", "Start", this);
  bbStartFileMgr->setToolTip(ZvTr("Run file manager"));
  bbStartFileMgr->setAccessibleName(ZvTr("Run file manager"));
  grid->addWidget(laMgr, 3, 0, 1, 3);
  grid->addWidget(edFileMgr, 4, 0, 1, 2);
  grid->addWidget(bbSelFileMgr, 4, 2);
  grid->addWidget(bbStartFileMgr, 4, 3);
  grid->setColumnStretch(1, 1);
  main->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  CloseBtn = Button("CloseBtn", "Close", this);
  buttons->addWidget(CloseBtn);
  main->addLayout(buttons);

  // Close gives mrCancel, which Execute turns into false. The start buttons get no fixed result,
  // because CheckClose may have to keep the dialog open.
  SetButtonResult(CloseBtn, mrCancel);
  connect(bbStartApp, &QPushButton::clicked, this, [this] {
    // Mode must be set before CheckClose, which uses it to choose the field to test.
    Mode = 1;
    if (CheckClose()) done(mrOk);
  });
  connect(bbStartFileMgr, &QPushButton::clicked, this, [this] {
    Mode = 0;
    if (CheckClose()) done(mrOk);
  });
  connect(bbSelApp, &QPushButton::clicked, this, [this] { SelectFile(false); });
  connect(bbSelFileMgr, &QPushButton::clicked, this, [this] { SelectFile(true); });
}

TAppDialog::~TAppDialog() {
  // An empty name means LoadFromIni was not called with a file, so there is nowhere to save.
  // Otherwise the state is saved however the dialog was closed, cancelling included.
  if (iniName_.empty()) return;
  std::vector<std::string> apps;
  // The child widgets still exist here; Qt deletes them in the base class destructor, after this
  // body has run.
  for (int i = 0; i < cbApp->count(); ++i) apps.push_back(FromQ(cbApp->itemText(i)));
  const std::string fileManager = FromQ(edFileMgr->text());
  const std::string application = FromQ(cbApp->currentText());
  // Over the file as it is now, under its lock: the starter's own save
  // may run at the same time.
  TIniWriteError failed;
  UpdateSettingsFile(iniName_, [&](TUnicodeIniFile& ini) {
    ini.WriteInteger(section_, "Top", y());
    ini.WriteInteger(section_, "Left", x());
    ini.WriteInteger(section_, "Height", height());
    ini.WriteInteger(section_, "Width", width());
    ini.WriteString(section_, "FileManager", fileManager);
    ini.WriteString(section_, "Application", application);
    SaveHistoryToIniMax(ini, section_, "App", false, apps, kMaxApps, false);
  }, failed);
}

void TAppDialog::LoadFromIni(const std::string& AIniName, const std::string& ASection) {
  iniName_ = AIniName;
  section_ = ASection;
  // The programs it proposes to start come from the settings file judged;
  // one another account could have written proposes none.
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = CreateTrustedForRead(AIniName);
  } catch (const EStreamError&) {
    // Reading goes on with an empty file, so the reads below fall back to their defaults: empty
    // texts, and sizes of 0 that leave the window as it is.
    ini = TUnicodeIniFile::CreateFromBytes(AIniName, std::string());
  }
  std::vector<std::string> apps;
  LoadHistoryFromIniMax(*ini, ASection, "App", apps, kMaxApps, false);
  for (const std::string& a : apps) cbApp->addItem(ToQ(a));
  edFileMgr->setText(ToQ(ini->ReadString(ASection, "FileManager", "")));
  // Set after the items, because adding the first item to an empty combo box selects it and would
  // replace this text.
  cbApp->setCurrentText(ToQ(ini->ReadString(ASection, "Application", "")));
  const int w = ini->ReadInteger(ASection, "Width", 0), h = ini->ReadInteger(ASection, "Height", 0);
  // Both values must be positive; with either one missing the layout's own size stays.
  if (w > 0 && h > 0) resize(w, h);
}

void TAppDialog::Prepare(const std::string& User) { edAccount->setText(ToQ(User)); }

void TAppDialog::SelectFile(bool FileManager) {
  QFileDialog dialog(this, ZvTr(FileManager ? "Select file manager" : "Select application"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  SetFileTypeItems(&dialog, _("Programs|*|all|*.*"));
  // The application field may carry arguments, so only its program part gives the start folder:
  // "/usr/bin/app -x" opens the dialog in /usr/bin. The file manager field is taken whole, as a
  // plain path.
  const std::string current = FileManager ? FromQ(edFileMgr->text()) : ProgramOf(FromQ(cbApp->currentText()));
  dialog.setDirectory(ToQ(current.empty() ? std::string("/usr/bin") : ExtractFileDir(current)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string chosen = FromQ(dialog.selectedFiles().first());
  // An application path with a blank is quoted, since ProgramOf would otherwise cut it there. The
  // file manager path stays unquoted, because CheckClose tests that text as it stands.
  if (FileManager)
    edFileMgr->setText(ToQ(chosen));
  else
    AddComboHistory(cbApp, QuoteIfNeeded(chosen, " "));
}

// Returns false after showing the error and moving the focus to the field at fault, which keeps
// the dialog open. Arguments are allowed after an application but not after a file manager, whose
// whole text must name an existing file.
bool TAppDialog::CheckClose() {
  if (Mode == 0) {
    if (!FileExists(FromQ(edFileMgr->text()), true)) {
      ErrorDialog(_("Please specify a file manager!"));
      edFileMgr->setFocus();
      return false;
    }
    return true;
  }
  if (!FileExists(ProgramOf(FromQ(cbApp->currentText())), true)) {
    ErrorDialog(_("Please specify an application!"));
    cbApp->setFocus();
    return false;
  }
  return true;
}

// User, Pwd and Program are changed only on success of the steps that could be cancelled; closing
// the dialog or the password prompt leaves all three as passed in.
bool TAppDialog::Execute(std::string& User, std::string& Pwd, std::string& Program) {
  Prepare(User);
  if (TZvDialog::Execute() != mrOk) return false;
  const std::string account = FromQ(edAccount->text());
  // A password passed in is reused only while the account stays the same: one given for "backup"
  // is asked for anew when the field now says "admin". The comparison needs the old User, so User
  // is overwritten only afterwards.
  if (Pwd.empty() || !SameText(account, User)) {
    std::string pwd;
    if (!InputNewPasswordAt(kDefaultDialogPos, _("Password for user: ") + account, pwd, false, false, 8))
      return false;
    Pwd = pwd;
  }
  User = account;
  // The application is handed over with its arguments, not just the program part that CheckClose
  // tested.
  Program = Mode == 1 ? FromQ(cbApp->currentText()) : FromQ(edFileMgr->text());
  return true;
}

}  // namespace zvstarter
