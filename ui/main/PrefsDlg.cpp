/*
 * Shows the program's preferences on nine pages and puts the edited values into the global
 * settings. ShowPrefsDialogOn works on a copy: Execute fills the controls from it through Prepare,
 * runs the dialog and, after OK, writes them back with StoreTo; then the copy replaces ZvSettings
 * and the host is told. The Build methods run once, in the constructor, and enter their number
 * fields in ranges_ and floats_, which CheckFields tests before OK may close. Colors, font and
 * password have no editable control and live in members meanwhile. While filling_ is set, handlers
 * that would ask or overwrite something stay quiet.
 */
#include "ui/main/PrefsDlg.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinterInfo>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "app/logic/UpdateCheck.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/NumberEd.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace {

// The position is the page number. The rows of lbPages, kPageCaptions, the order of the Build
// calls in the constructor and constants such as ppCopy all depend on it, so a new page has to be
// entered at the same place in each.
constexpr const char* kPageNames[kPrefsPageCount] = {
    N_("View"), N_("Program start"), N_("Shutdown"), N_("Copy"), N_("Security copies"),
    N_("Log"), N_("Printer"), N_("Directories"), N_("Other")};
constexpr const char* kPageCaptions[kPrefsPageCount] = {
    N_("View settings"), N_("Settings for program start"), N_("Settings for backups on shutdown"),
    N_("Copy settings"), N_("Settings for security copies"), N_("Log settings"),
    N_("Printer settings"), N_("Directories"), N_("Other settings")};
// The index plus 1 is the stored LogDelSettings.Mode: 1 for days up to 4 for years.
constexpr const char* kTimeUnits[4] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};
constexpr const char* kCommandLineHint =
    N_("The path was specified in the command line and cannot be changed");

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression. The names are used later, for instance to find laMinPwd on its page.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const char* Text) {
  return Named(new QCheckBox(ZvTr(Text), Parent), Name);
}

QRadioButton* Radio(QWidget* Parent, const char* Name, const char* Text) {
  return Named(new QRadioButton(ZvTr(Text), Parent), Name);
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Text) {
  auto* B = Named(new QPushButton(ZvTr(Text), Parent), Name);
  // Push buttons in a dialog are auto-default, and Enter would then press the one that has the
  // focus instead of OK.
  B->setAutoDefault(false);
  return B;
}

QGroupBox* Group(QWidget* Parent, const char* Name, const char* Title) {
  return Named(new QGroupBox(ZvTr(Title), Parent), Name);
}

QLineEdit* Edit(QWidget* Parent, const char* Name) { return Named(new QLineEdit(Parent), Name); }

// With a Buddy the text becomes the label of that field; units and hints pass none and stay plain
// text.
QLabel* Label(QWidget* Parent, const char* Name, const char* Text, QWidget* Buddy = nullptr) {
  auto* L = Named(new QLabel(ZvTr(Text), Parent), Name);
  if (Buddy != nullptr) SetLabelOf(L, Buddy);
  return L;
}

// A number field with its up/down pair and an optional unit after it.
QHBoxLayout* NumberRow(QWidget* Parent, TRangeEdit* Edit, int Increment, const char* Unit,
                       const char* UnitName) {
  auto* Row = new QHBoxLayout();
  Row->setSpacing(0);
  Edit->setMaximumWidth(ScaleByMonitor(90, Parent));
  Row->addWidget(Edit);
  auto* Up = new TNumUpDown(Parent);
  // The name comes from the field's, edWaitTime giving edWaitTimeUpDown, so the field must be
  // named before the row is built.
  Up->setObjectName(Edit->objectName() + QStringLiteral("UpDown"));
  Up->SetAssociate(Edit);
  Up->SetIncrement(Increment);
  Row->addWidget(Up);
  if (Unit != nullptr) {
    Row->addSpacing(6);
    Row->addWidget(Label(Parent, UnitName, Unit));
    // The unit beside the field is no label of it: a screen reader hears it
    // after the field's name.
    Edit->setAccessibleDescription(ZvTr(Unit));
  }
  // Takes up the spare width, which keeps field, arrows and unit together at the left.
  Row->addStretch();
  return Row;
}

// readlink writes no closing null, so the length is taken from its result. When the link cannot be
// read, the bare program name is used instead of a path.
std::string OwnProgramFile() {
  char Path[4096];
  const ssize_t N = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
  return N > 0 ? std::string(Path, static_cast<size_t>(N)) : std::string("zembra");
}

// Red sits in the lowest byte and blue in the third: 0x0000FF is red, 0xFF0000 is blue. Bits above
// the 24 of the color are ignored.
QColor FromWinColor(int Color) {
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// The reverse of FromWinColor; the alpha value is dropped.
int ToWinColor(const QColor& Color) {
  return Color.red() | (Color.green() << 8) | (Color.blue() << 16);
}

// ReadNextQuotedItem takes each item off the front of Rest, which is why a copy is used and why
// the loop ends. Empty items are left out: "a,,b" gives a and b.
std::vector<std::string> CommaLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Rest = Text;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, ',', '"');
    if (!Item.empty()) Lines.push_back(Item);
  }
  return Lines;
}

// Sets a comma between items and none at the ends. An empty list gives an empty text, which
// CommaLines reads back as an empty list.
std::string JoinComma(const std::vector<std::string>& Items) {
  std::string Text;
  for (const std::string& Item : Items) {
    if (!Text.empty()) Text += ",";
    Text += Item;
  }
  return Text;
}

// Swallows the tooltip events of every window while tooltips are off.
class TToolTipFilter : public QObject {
public:
  using QObject::QObject;
  // Returning true ends the event before the widget sees it; other events go on to the base class.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    return Event->type() == QEvent::ToolTip || QObject::eventFilter(Watched, Event);
  }
};

// A static inside a function is made at its first use, so the host can be set at whatever point of
// the start without depending on the order of global objects.
TPrefsHost& Host() {
  static TPrefsHost Value;
  return Value;
}

}  // namespace

TPrefsDialog::TPrefsDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TPrefsDialog"));
  // These paths are worked out once. Prepare takes the defaults of the directory rows from them,
  // and StoreTo the program file and the places of the folder menu entry.
  places_.DefTaskDir = DefaultTaskDir();
  // IniDir counts when it is set; otherwise the settings folder is the one the settings file lies
  // in.
  places_.SettingsFolder = IniDir.empty() ? ExtractFilePath(SettingsFileName) : IniDir;
  places_.TempDir = ProgTempDir.empty() ? GetProgramTempDir() : ProgTempDir;
  places_.DocDir = UserDocDir;
  places_.Program = OwnProgramFile();
  places_.Verb = DefaultFolderVerbPlaces();

  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  auto* Body = new QHBoxLayout();
  lbPages = Named(new QListWidget(this), "lbPages");
  lbPages->setAccessibleName(ZvTr("Pages"));
  for (const char* Name : kPageNames) lbPages->addItem(ZvTr(Name));
  lbPages->setFixedWidth(ScaleByMonitor(150, this));
  Body->addWidget(lbPages);
  auto* Right = new QVBoxLayout();
  laPageCaption = Named(new QLabel(this), "laPageCaption");
  QFont Bold = laPageCaption->font();
  Bold.setBold(true);
  laPageCaption->setFont(Bold);
  Right->addWidget(laPageCaption);
  pcPages = Named(new QStackedWidget(this), "pcPages");
  // A braced list is evaluated from left to right, so pages get their numbers, and ranges_ its
  // fields, in the order written here. CheckFields reports the first faulty field in that same
  // order.
  for (QWidget* Page : {BuildView(), BuildStart(), BuildShutdown(), BuildCopy(), BuildSecCopies(),
                        BuildLog(), BuildPrinter(), BuildDirectories(), BuildOther()}) {
    pcPages->addWidget(Page);
  }
  Right->addWidget(pcPages, 1);
  Body->addLayout(Right, 1);
  Main->addLayout(Body, 1);

  auto* Bottom = new QHBoxLayout();
  laVersion = Named(new QLabel(this), "laVersion");
  btOk = Button(this, "btOk", "OK");
  btOk->setDefault(true);
  btCancel = Button(this, "btCancel", "Cancel");
  Bottom->addWidget(laVersion);
  Bottom->addStretch();
  Bottom->addWidget(btOk);
  Bottom->addWidget(btCancel);
  Main->addLayout(Bottom);
  // OK closes the dialog only when the fields pass; otherwise it stays open at the field in
  // question. Cancel below has no such check.
  connect(btOk, &QPushButton::clicked, this, [this] {
    if (CheckFields()) done(mrOk);
  });
  SetButtonResult(btCancel, mrCancel);
  // PageChanged uses pcPages and laPageCaption, so both must exist before the signal is connected.
  connect(lbPages, &QListWidget::currentRowChanged, this, [this](int Row) { PageChanged(Row); });
  setMinimumSize(ScaleByMonitor(720, this), ScaleByMonitor(460, this));
  // Sets the window title and the version line for the first time too; nothing above does so.
  Retranslate();
}

TPrefsDialog::~TPrefsDialog() = default;

// Renews the title, the page names, the caption and the version line. The texts on the pages
// themselves are translated once, when the Build methods create them.
void TPrefsDialog::Retranslate() {
  setWindowTitle(ZvTr("Program preferences"));
  for (int I = 0; I < kPrefsPageCount && I < lbPages->count(); ++I) lbPages->item(I)->setText(ZvTr(kPageNames[I]));
  // The index is -1 as long as the stack holds no page.
  const int Page = pcPages->currentIndex();
  if (Page >= 0) laPageCaption->setText(ZvTr(kPageCaptions[Page]));
  laVersion->setText(ToQ(ProgramVersionText(4)));
}

void TPrefsDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1) {
    ShowHelpTopic("zv-prefs.html");
    return;
  }
  TZvDialog::keyPressEvent(Event);
}

// ---- Pages ----------------------------------------------------------------------------

QWidget* TPrefsDialog::BuildView() {
  // Like the other Build methods this one makes the controls, their limits and their connections
  // and leaves the values to Prepare. The page belongs to the dialog at first; adding it to
  // pcPages in the constructor makes the stack its parent, which ShowPageOf relies on.
  auto* Page = Named(new QWidget(this), "tsView");
  auto* L = new QVBoxLayout(Page);
  auto* Look = Group(Page, "gbAppearance", "Appearance");
  auto* LookL = new QVBoxLayout(Look);
  cbToolTips = Check(Look, "cbToolTips", "Show tooltips");
  cbNotifications = Check(Look, "cbNotifications", "Show desktop notifications");
  cbDarkMode = Check(Look, "cbDarkMode", "Allow dark mode");
  for (QWidget* W : {cbToolTips, cbNotifications, cbDarkMode}) LookL->addWidget(W);
  auto* Progress = Group(Page, "gbProgress", "Total progress");
  auto* ProgressL = new QVBoxLayout(Progress);
  rbFileCount = Radio(Progress, "rbFileCount", "from file count");
  rbFileSize = Radio(Progress, "rbFileSize", "from file size");
  ProgressL->addWidget(rbFileCount);
  ProgressL->addWidget(rbFileSize);
  auto* Status = Group(Page, "gbStatus", "Status window");
  auto* StatusL = new QGridLayout(Status);
  cbOnTop = Check(Status, "cbOnTop", "Show always on top");
  cbSound = Check(Status, "cbSound", "Play sound");
  edWaitTime = Named(new TRangeEdit(Status), "edWaitTime");
  edWaitTime->SetMinValue(1);
  edWaitTime->SetMaxValue(20);
  StatusL->addWidget(cbOnTop, 0, 0, 1, 2);
  StatusL->addWidget(cbSound, 1, 0, 1, 2);
  StatusL->addWidget(Label(Status, "laWaitTime", "Close on automatic backups after:", edWaitTime), 2, 0);
  StatusL->addLayout(NumberRow(Status, edWaitTime, 1, "seconds", "laWaitUnit"), 2, 1);
  auto* Colors = Group(Page, "gbColors", "Colors for comments in backup task list");
  auto* ColorsL = new QHBoxLayout(Colors);
  pbComment = Named(new QLabel(Colors), "pbComment");
  // A label does not paint its background by itself; without this the color PaintPreview puts into
  // the palette would not show.
  pbComment->setAutoFillBackground(true);
  pbComment->setMinimumHeight(ScaleByMonitor(28, this));
  pbComment->setAccessibleName(ZvTr("Preview"));
  btBgColor = Button(Colors, "btBgColor", "Background color");
  btFgColor = Button(Colors, "btFgColor", "Font color");
  ColorsL->addWidget(pbComment, 1);
  ColorsL->addWidget(btBgColor);
  ColorsL->addWidget(btFgColor);
  // The flag picks the color to change: true for the background, false for the font.
  connect(btBgColor, &QPushButton::clicked, this, [this] { PickColor(true); });
  connect(btFgColor, &QPushButton::clicked, this, [this] { PickColor(false); });
  auto* Top = new QHBoxLayout();
  Top->addWidget(Look, 1);
  Top->addWidget(Progress, 1);
  L->addLayout(Top);
  L->addWidget(Status);
  L->addWidget(Colors);
  L->addStretch();
  // CheckFields tests the fields of this list. A number field missing from it would be stored
  // without a check of its range.
  ranges_.push_back(edWaitTime);
  return Page;
}

QWidget* TPrefsDialog::BuildStart() {
  auto* Page = Named(new QWidget(this), "tsStart");
  auto* L = new QVBoxLayout(Page);
  auto* Normal = Group(Page, "gbNormalStart", "Normal start");
  auto* NormalL = new QVBoxLayout(Normal);
  cbNoSplash = Check(Normal, "cbNoSplash", "Without splash screen");
  cbScanDirs = Check(Normal, "cbScanDirs", "Always scan directories on opening the task editor");
  NormalL->addWidget(cbNoSplash);
  NormalL->addWidget(cbScanDirs);
  auto* Auto = Group(Page, "gbAutoStart", "Automatic backups");
  auto* AutoL = new QGridLayout(Auto);
  cbFailNotify = Check(Auto, "cbFailNotify", "Notification of failed backup on last logout");
  edStartDelay = Named(new TRangeEdit(Auto), "edStartDelay");
  // From 5 seconds up to one hour.
  edStartDelay->SetMinValue(5);
  edStartDelay->SetMaxValue(3600);
  AutoL->addWidget(cbFailNotify, 0, 0, 1, 2);
  AutoL->addWidget(Label(Auto, "laStartDelay", "Delay after start:", edStartDelay), 1, 0);
  AutoL->addLayout(NumberRow(Auto, edStartDelay, 1, "seconds", "laStartUnit"), 1, 1);
  laEventLog = Label(Page, "laEventLog", "Event logging enabled");
  auto* Upd = Group(Page, "gbUpdates", "Automatic program updates");
  auto* UpdL = new QGridLayout(Upd);
  cbCheckUpdates = Check(Upd, "cbCheckUpdates", "Check for updates");
  edUpdateSource = Edit(Upd, "edUpdateSource");
  edUpdateSource->setPlaceholderText(QStringLiteral("https://"));
  edUpdateSource->setToolTip(ZvTr("The https address of the update files; leave it empty to get updates "
                                  "with the package you installed"));
  cbUseProxy = Check(Upd, "cbUseProxy", "Use proxy for updates");
  edProxyServer = Edit(Upd, "edProxyServer");
  edProxyPort = Named(new TRangeEdit(Upd), "edProxyPort");
  edProxyPort->SetMinValue(0);
  // 65535 is the highest port number that 16 bits can hold.
  edProxyPort->SetMaxValue(65535);
  edProxyPort->SetGroupDigits(0);
  edProxyUser = Edit(Upd, "edProxyUser");
  edProxyPwd = Edit(Upd, "edProxyPwd");
  // The field shows dots and cannot be typed into; the password itself is kept in proxyPwd_ and
  // changes through the button.
  edProxyPwd->setReadOnly(true);
  edProxyPwd->setMinimumWidth(ScaleByMonitor(90, this));
  btProxyPwd = Button(Upd, "btProxyPwd", "Specify password");
  UpdL->addWidget(cbCheckUpdates, 0, 0, 1, 2);
  UpdL->addWidget(cbUseProxy, 0, 2, 1, 2);
  UpdL->addWidget(Label(Upd, "laUpdateSource", "U&pdate source:", edUpdateSource), 1, 0);
  UpdL->addWidget(edUpdateSource, 1, 1, 1, 3);
  UpdL->addWidget(Label(Upd, "laProxyServer", "Server name:", edProxyServer), 2, 0);
  UpdL->addWidget(edProxyServer, 2, 1);
  UpdL->addWidget(Label(Upd, "laProxyPort", "Port:", edProxyPort), 2, 2);
  UpdL->addLayout(NumberRow(Upd, edProxyPort, 1, nullptr, nullptr), 2, 3);
  UpdL->addWidget(Label(Upd, "laProxyUser", "User name:", edProxyUser), 3, 0);
  UpdL->addWidget(edProxyUser, 3, 1);
  UpdL->addWidget(Label(Upd, "laProxyPwd", "Password:", edProxyPwd), 3, 2);
  auto* PwdRow = new QHBoxLayout();
  PwdRow->addWidget(edProxyPwd, 1);
  PwdRow->addWidget(btProxyPwd);
  UpdL->addLayout(PwdRow, 3, 3);
  UpdL->setColumnStretch(1, 1);
  UpdL->setColumnStretch(3, 1);
  connect(btProxyPwd, &QPushButton::clicked, this, [this] {
    // The prompt works on a copy, so cancelling it leaves proxyPwd_ alone. The settings get the
    // new password later still, when StoreTo runs after OK.
    std::string Pwd = proxyPwd_;
    if (InputNewPasswordMinAt(ToTPoint(btProxyPwd->mapToGlobal(QPoint(0, 0))), FromQ(windowTitle()), Pwd)) {
      proxyPwd_ = Pwd;
      ShowPassword();
    }
  });
  L->addWidget(Normal);
  L->addWidget(Auto);
  L->addWidget(laEventLog);
  L->addWidget(Upd);
  L->addStretch();
  ranges_.push_back(edStartDelay);
  ranges_.push_back(edProxyPort);
  return Page;
}

QWidget* TPrefsDialog::BuildShutdown() {
  auto* Page = Named(new QWidget(this), "tsShutdown");
  auto* L = new QVBoxLayout(Page);
  auto* Action = Group(Page, "gbDownMode", "Default action after backup");
  auto* ActionL = new QVBoxLayout(Action);
  rbPowerOff = Radio(Action, "rbPowerOff", "Power off");
  rbRestart = Radio(Action, "rbRestart", "Restart");
  rbHybrid = Radio(Action, "rbHybrid", "Allow hybrid sleep");
  for (QWidget* W : {rbPowerOff, rbRestart, rbHybrid}) ActionL->addWidget(W);
  auto* DelayRow = new QHBoxLayout();
  edShutdownDelay = Named(new TRangeEdit(Page), "edShutdownDelay");
  edShutdownDelay->SetMinValue(0);
  edShutdownDelay->SetMaxValue(600);
  DelayRow->addWidget(Label(Page, "laShutdownDelay", "Delay after backup on logout/shutdown", edShutdownDelay));
  DelayRow->addLayout(NumberRow(Page, edShutdownDelay, 1, "seconds", "laShutdownUnit"));
  auto* Security = Group(Page, "gbSecurity", "Security");
  auto* SecurityL = new QVBoxLayout(Security);
  cbLockComputer = Check(Security, "cbLockComputer", "Lock the session during backups on logout/shutdown");
  SecurityL->addWidget(cbLockComputer);
  // Also runs when Prepare sets the box, as it does not look at filling_. A checked rbHybrid is
  // moved to rbPowerOff before it is disabled, so that no disabled button stays the chosen one.
  connect(cbLockComputer, &QCheckBox::toggled, this, [this](bool Locked) {
    // Hybrid sleep cannot follow a locked session.
    if (Locked && rbHybrid->isChecked()) rbPowerOff->setChecked(true);
    rbHybrid->setEnabled(!Locked);
  });
  L->addWidget(Action);
  L->addLayout(DelayRow);
  L->addWidget(Security);
  L->addStretch();
  ranges_.push_back(edShutdownDelay);
  return Page;
}

QWidget* TPrefsDialog::BuildCopy() {
  auto* Page = Named(new QWidget(this), "tsCopy");
  auto* L = new QVBoxLayout(Page);
  auto* Types = Group(Page, "gbNoCompress", "File types not to be compressed");
  auto* TypesL = new QHBoxLayout(Types);
  lbNoCompress = Named(new QListWidget(Types), "lbNoCompress");
  lbNoCompress->setAccessibleName(ZvTr("File types not to be compressed"));
  // Several rows can be selected at once, which RemoveFileTypes handles; ChangeFileType edits just
  // the current row.
  lbNoCompress->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbNoCompress->setFlow(QListView::TopToBottom);
  // The types run down and go on in a further column, and Adjust lays them out again when the list
  // changes its size.
  lbNoCompress->setWrapping(true);
  lbNoCompress->setResizeMode(QListView::Adjust);
  lbNoCompress->setMinimumHeight(ScaleByMonitor(120, this));
  auto* TypeButtons = new QVBoxLayout();
  btAddType = Button(Types, "btAddType", "Add");
  btRemoveType = Button(Types, "btRemoveType", "Remove");
  btChangeType = Button(Types, "btChangeType", "Change");
  btDefaultTypes = Button(Types, "btDefaultTypes", "Default");
  for (QWidget* W : {btAddType, btRemoveType, btChangeType, btDefaultTypes}) TypeButtons->addWidget(W);
  TypeButtons->addStretch();
  TypesL->addWidget(lbNoCompress, 1);
  TypesL->addLayout(TypeButtons);
  connect(btAddType, &QPushButton::clicked, this, [this] { AddFileType(); });
  connect(btChangeType, &QPushButton::clicked, this, [this] { ChangeFileType(); });
  connect(btRemoveType, &QPushButton::clicked, this, [this] { RemoveFileTypes(); });
  connect(btDefaultTypes, &QPushButton::clicked, this, [this] { DefaultFileTypes(); });
  connect(lbNoCompress, &QListWidget::itemDoubleClicked, this, [this] { ChangeFileType(); });

  auto* Buffers = Group(Page, "gbBuffers", "Size of copy buffers:");
  auto* BuffersL = new QGridLayout(Buffers);
  edBuffer = Named(new TRangeEdit(Buffers), "edBuffer");
  edFtpBuffer = Named(new TRangeEdit(Buffers), "edFtpBuffer");
  // The limits are KiB and the arrows step by 64, while the settings hold bytes: 64 KiB is stored
  // as 65536 and 16384 KiB as 16777216. Prepare and StoreTo convert.
  for (TRangeEdit* E : {edBuffer, edFtpBuffer}) {
    E->SetMinValue(64);
    E->SetMaxValue(16384);
    ranges_.push_back(E);
  }
  BuffersL->addWidget(Label(Buffers, "laBuffer", "Local copies:", edBuffer), 0, 0);
  BuffersL->addLayout(NumberRow(Buffers, edBuffer, 64, "KiB", "laBufferUnit"), 0, 1);
  BuffersL->addWidget(Label(Buffers, "laFtpBuffer", "FTP transfer:", edFtpBuffer), 1, 0);
  BuffersL->addLayout(NumberRow(Buffers, edFtpBuffer, 64, "KiB", "laFtpBufferUnit"), 1, 1);
  auto* Comp = Group(Page, "gbCompMode", "Default setting for new tasks");
  auto* CompL = new QVBoxLayout(Comp);
  // The buttons stand for CompMode 0, 1 and 2, from top to bottom.
  rbNoComp = Radio(Comp, "rbNoComp", "No compression");
  rbZipComp = Radio(Comp, "rbZipComp", "Compress as zip");
  rbGzComp = Radio(Comp, "rbGzComp", "Compress as gz");
  for (QWidget* W : {rbNoComp, rbZipComp, rbGzComp}) CompL->addWidget(W);
  auto* Row = new QHBoxLayout();
  Row->addWidget(Buffers, 1);
  Row->addWidget(Comp, 1);
  L->addWidget(Types, 1);
  L->addLayout(Row);
  return Page;
}

QWidget* TPrefsDialog::BuildSecCopies() {
  auto* Page = Named(new QWidget(this), "tsSecCopies");
  auto* L = new QVBoxLayout(Page);
  // Prefix and Suffix are references to the dialog's members, so the call sets edBakPrefix and its
  // fellows. The fields are created before their labels, because a label needs its buddy.
  auto Add = [&](const char* Name, const char* Title, QLineEdit*& Prefix, const char* PrefixName,
                 QLineEdit*& Suffix, const char* SuffixName, const char* LaPrefix, const char* LaSuffix) {
    auto* G = Group(Page, Name, Title);
    auto* GL = new QGridLayout(G);
    Prefix = Edit(G, PrefixName);
    Suffix = Edit(G, SuffixName);
    GL->addWidget(Label(G, LaPrefix, "Default directory prefix:", Prefix), 0, 0);
    GL->addWidget(Prefix, 0, 1);
    GL->addWidget(Label(G, LaSuffix, "Default filename suffix:", Suffix), 1, 0);
    GL->addWidget(Suffix, 1, 1);
    // Both groups have the same labels: a reader hears which pair a field
    // belongs to.
    for (QLineEdit* Field : {Prefix, Suffix}) Field->setAccessibleDescription(G->title());
    L->addWidget(G);
  };
  Add("gbBakCopies", "Security copies during backups", edBakPrefix, "edBakPrefix", edBakSuffix,
      "edBakSuffix", "laBakPrefix", "laBakSuffix");
  Add("gbSyncCopies", "Security copies during synchronization", edSyncPrefix, "edSyncPrefix",
      edSyncSuffix, "edSyncSuffix", "laSyncPrefix", "laSyncSuffix");
  L->addStretch();
  return Page;
}

QWidget* TPrefsDialog::BuildLog() {
  auto* Page = Named(new QWidget(this), "tsLog");
  auto* L = new QGridLayout(Page);
  auto* Mode = Group(Page, "gbLogMode", "Mode");
  auto* ModeL = new QVBoxLayout(Mode);
  cbLogMode = Named(new QComboBox(Mode), "cbLogMode");
  cbLogMode->setAccessibleName(ZvTr("Mode"));
  // The index is the log level, 0 to 3, that LogLevelChanged and the settings' log mode work with.
  for (const char* T : {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")}) cbLogMode->addItem(ZvTr(T));
  rbDefaultLog = Radio(Mode, "rbDefaultLog", "Default log file");
  rbTaskLog = Radio(Mode, "rbTaskLog", "Task specific log file");
  ModeL->addWidget(cbLogMode);
  ModeL->addWidget(rbDefaultLog);
  ModeL->addWidget(rbTaskLog);
  ModeL->addStretch();
  auto* Options = Group(Page, "gbLogOptions", "Options");
  auto* OptionsL = new QVBoxLayout(Options);
  cbLogOptions = Check(Options, "cbLogOptions", "Show warnings and detailed error messages");
  cbLogPrint = Check(Options, "cbLogPrint", "Print automatically after backup");
  cbDeletePrevious = Check(Options, "cbDeletePrevious", "Delete previous log entries");
  for (QWidget* W : {cbLogOptions, cbLogPrint, cbDeletePrevious}) OptionsL->addWidget(W);
  OptionsL->addStretch();
  auto* Enable = Group(Page, "gbLogEnable", "Enable logging");
  auto* EnableL = new QVBoxLayout(Enable);
  cbLogRestore = Check(Enable, "cbLogRestore", "During restore");
  cbLogCleanup = Check(Enable, "cbLogCleanup", "During cleanup");
  cbLogVerify = Check(Enable, "cbLogVerify", "During verification");
  for (QWidget* W : {cbLogRestore, cbLogCleanup, cbLogVerify}) EnableL->addWidget(W);
  auto* Units = Group(Page, "gbSizeUnits", "Unit prefixes for file sizes");
  auto* UnitsL = new QVBoxLayout(Units);
  rbBinary = Radio(Units, "rbBinary", "Binary (KiB, MiB)");
  rbDecimal = Radio(Units, "rbDecimal", "Decimal (kB, MB)");
  UnitsL->addWidget(rbBinary);
  UnitsL->addWidget(rbDecimal);
  auto* Files = new QGridLayout();
  edLogSize = Named(new TRangeEdit(Page), "edLogSize");
  edLogSize->SetMinValue(50);
  edLogSize->SetMaxValue(10000);
  // Laid out by hand like a NumberRow, because the unit label has to be kept in laSizeUnit:
  // UpdateSizeUnit changes it between KiB and kB.
  auto* SizeRow = new QHBoxLayout();
  SizeRow->setSpacing(0);
  edLogSize->setMaximumWidth(ScaleByMonitor(90, Page));
  SizeRow->addWidget(edLogSize);
  auto* SizeUp = new TNumUpDown(Page);
  SizeUp->setObjectName(QStringLiteral("edLogSizeUpDown"));
  SizeUp->SetAssociate(edLogSize);
  SizeUp->SetIncrement(100);
  SizeRow->addWidget(SizeUp);
  SizeRow->addSpacing(6);
  laSizeUnit = Named(new QLabel(Page), "laSizeUnit");
  SizeRow->addWidget(laSizeUnit);
  SizeRow->addStretch();
  edMailPrefix = Edit(Page, "edMailPrefix");
  Files->addWidget(Label(Page, "laLogSize", "Maximum file size", edLogSize), 0, 0);
  Files->addLayout(SizeRow, 0, 1);
  Files->addWidget(Label(Page, "laMailPrefix", "Prefix for mail attachments", edMailPrefix), 1, 0);
  Files->addWidget(edMailPrefix, 1, 1);
  auto* Del = Group(Page, "gbLogDelete", "Delete log files older than");
  auto* DelL = new QHBoxLayout(Del);
  edDelCount = Named(new TRangeEdit(Del), "edDelCount");
  edDelCount->SetMinValue(1);
  edDelCount->SetMaxValue(999);
  // The group's title serves as the name of this field, which has no label of its own.
  edDelCount->setAccessibleName(ZvTr("Delete log files older than"));
  cbDelUnit = Named(new QComboBox(Del), "cbDelUnit");
  cbDelUnit->setAccessibleName(ZvTr("Time unit"));
  for (const char* T : kTimeUnits) cbDelUnit->addItem(ZvTr(T));
  rbDelOnDemand = Radio(Del, "rbDelOnDemand", "On demand");
  rbDelAuto = Radio(Del, "rbDelAuto", "Automatically on startup");
  DelL->addLayout(NumberRow(Del, edDelCount, 1, nullptr, nullptr));
  DelL->addWidget(cbDelUnit);
  DelL->addStretch();
  DelL->addWidget(rbDelOnDemand);
  DelL->addWidget(rbDelAuto);
  L->addWidget(Mode, 0, 0);
  L->addWidget(Options, 0, 1);
  L->addWidget(Enable, 1, 0);
  L->addWidget(Units, 1, 1);
  L->addLayout(Files, 2, 0, 1, 2);
  L->addWidget(Del, 3, 0, 1, 2);
  L->setRowStretch(4, 1);
  ranges_.push_back(edLogSize);
  ranges_.push_back(edDelCount);
  // Connected after the items are in: adding the first one already changes the index, and
  // LogLevelChanged touches boxes that did not exist at that point. During filling Prepare calls
  // it itself, at the place where its clearing of the options does no harm.
  connect(cbLogMode, &QComboBox::currentIndexChanged, this, [this](int Level) {
    if (!filling_) LogLevelChanged(Level);
  });
  // One signal is enough for the pair: the two buttons exclude each other, so this one toggles
  // whenever the choice changes. The same holds for rbBinary below.
  connect(rbDefaultLog, &QRadioButton::toggled, this, [this] { LogFileChanged(); });
  connect(rbBinary, &QRadioButton::toggled, this, [this] { UpdateSizeUnit(); });
  connect(cbDelUnit, &QComboBox::currentIndexChanged, this, [this] { UpdateDelHint(); });
  return Page;
}

QWidget* TPrefsDialog::BuildPrinter() {
  auto* Page = Named(new QWidget(this), "tsPrinter");
  auto* L = new QGridLayout(Page);
  auto* Prt = Group(Page, "gbPrinter", "Printer");
  auto* PrtL = new QVBoxLayout(Prt);
  cbPrinter = Named(new QComboBox(Prt), "cbPrinter");
  cbPrinter->setAccessibleName(ZvTr("Printer"));
  // The printers are read once, when the page is built; one added while the dialog is open does
  // not appear.
  cbPrinter->addItems(QPrinterInfo::availablePrinterNames());
  PrtL->addWidget(cbPrinter);
  // Without a printer the page says so itself: a message box on the way to
  // the page would stop a keyboard user walking the pages with the arrows.
  if (cbPrinter->count() == 0) {
    cbPrinter->setEnabled(false);
    auto* None = Named(new QLabel(ZvTr("No printers available on this system!"), Prt), "laNoPrinter");
    None->setWordWrap(true);
    PrtL->addWidget(None);
    cbPrinter->setAccessibleDescription(None->text());
  }
  auto* Orient = Group(Page, "gbOrientation", "Orientation");
  auto* OrientL = new QVBoxLayout(Orient);
  rbPortrait = Radio(Orient, "rbPortrait", "Portrait");
  rbLandscape = Radio(Orient, "rbLandscape", "Landscape");
  OrientL->addWidget(rbPortrait);
  OrientL->addWidget(rbLandscape);
  auto* Margins = Group(Page, "gbMargins", "Page margins");
  auto* MarginsL = new QGridLayout(Margins);
  // Each margin takes three grid columns for label, field and unit: Col 0 uses columns 0 to 2, Col
  // 1 uses 3 to 5. The field also goes into floats_, so that CheckFields tests it.
  auto Margin = [&](TFloatEdit*& Edit, const char* Name, const char* LaName, const char* Text, int Row, int Col) {
    Edit = Named(new TFloatEdit(Margins), Name);
    Edit->SetDecimal(2);
    floats_.push_back(Edit);
    MarginsL->addWidget(Label(Margins, LaName, Text, Edit), Row, Col * 3);
    MarginsL->addWidget(Edit, Row, Col * 3 + 1);
    MarginsL->addWidget(new QLabel(QStringLiteral("cm"), Margins), Row, Col * 3 + 2);
  };
  Margin(edLeft, "edLeft", "laLeft", "Left:", 0, 0);
  Margin(edRight, "edRight", "laRight", "Right:", 0, 1);
  Margin(edTop, "edTop", "laTop", "Top:", 1, 0);
  Margin(edBottom, "edBottom", "laBottom", "Bottom:", 1, 1);
  auto* Font = Group(Page, "gbFont", "Font");
  auto* FontL = new QHBoxLayout(Font);
  edFont = Edit(Font, "edFont");
  // Shows the font only; SelectFont is what changes it.
  edFont->setReadOnly(true);
  edFont->setAccessibleName(ZvTr("Font"));
  btFont = Button(Font, "btFont", "Select font");
  FontL->addWidget(edFont, 1);
  FontL->addWidget(btFont);
  connect(btFont, &QPushButton::clicked, this, [this] { SelectFont(); });
  L->addWidget(Prt, 0, 0);
  L->addWidget(Orient, 0, 1);
  L->addWidget(Margins, 1, 0, 1, 2);
  L->addWidget(Font, 2, 0, 1, 2);
  L->setRowStretch(3, 1);
  return Page;
}

// Builds one directory setting with its choice between default and selected folder. The object
// names come from Prefix: "TaskDir" gives gbTaskDir, rbTaskDirDefault, rbTaskDirSelected,
// edTaskDir, btTaskDir and laTaskDirHint. Dir.title must be filled before, since it becomes the
// name and the tooltip of the browse button.
void TPrefsDialog::AddDirRow(QGridLayout* Grid, int Row, TDirRow& Dir, const char* Prefix,
                             const QString& Caption) {
  const std::string P = Prefix;
  auto* G = new QGroupBox(Caption, Grid->parentWidget());
  G->setObjectName(ToQ("gb" + P));
  auto* GL = new QGridLayout(G);
  // The joined string lives until the end of the statement, and Named copies the text within it,
  // so c_str() stays valid long enough.
  Dir.rbDefault = Named(new QRadioButton(ZvTr("Default"), G), ("rb" + P + "Default").c_str());
  Dir.rbSelected = Named(new QRadioButton(ZvTr("Selected"), G), ("rb" + P + "Selected").c_str());
  Dir.edit = Named(new QLineEdit(G), ("ed" + P).c_str());
  Dir.edit->setAccessibleName(Caption);
  Dir.browse = Named(new QPushButton(QStringLiteral("..."), G), ("bt" + P).c_str());
  Dir.browse->setAutoDefault(false);
  Dir.browse->setAccessibleName(ToQ(Dir.title));
  Dir.browse->setToolTip(ToQ(Dir.title));
  Dir.hint = Named(new QLabel(ZvTr(kCommandLineHint), G), ("la" + P + "Hint").c_str());
  GL->addWidget(Dir.rbDefault, 0, 0);
  GL->addWidget(Dir.rbSelected, 1, 0);
  // Field and button span both radio rows and are centered between them.
  GL->addWidget(Dir.edit, 0, 1, 2, 1, Qt::AlignVCenter);
  GL->addWidget(Dir.browse, 0, 2, 2, 1, Qt::AlignVCenter);
  GL->addWidget(Dir.hint, 2, 0, 1, 3);
  GL->setColumnStretch(1, 1);
  Grid->addWidget(G, Row, 0);
  // The handlers keep a reference to Dir, so it must live as long as the dialog; the four rows are
  // members.
  connect(Dir.rbDefault, &QRadioButton::toggled, this, [this, &Dir](bool On) { DirDefaultToggled(Dir, On); });
  connect(Dir.rbSelected, &QRadioButton::toggled, this, [this, &Dir](bool On) { DirSelectedToggled(Dir, On); });
  connect(Dir.browse, &QPushButton::clicked, this, [this, &Dir] { BrowseDir(Dir); });
}

QWidget* TPrefsDialog::BuildDirectories() {
  auto* Page = Named(new QWidget(this), "tsDirectories");
  auto* L = new QGridLayout(Page);
  // Set before the AddDirRow calls, which read the titles.
  taskDir_.title = _("Select folder for backup tasks");
  tempDir_.title = _("Select folder for temporary files");
  logDir_.title = _("Select log directory");
  iniDir_.title = _("Select folder for ini and log files");
  AddDirRow(L, 0, taskDir_, "TaskDir", ZvTr("Task directory"));
  AddDirRow(L, 1, tempDir_, "TempDir", ZvTr("Temporary directory"));
  AddDirRow(L, 2, logDir_, "LogDir", ZvTr("Directory for log files"));
  AddDirRow(L, 3, iniDir_, "IniDir", ZvTr("Settings directory"));
  // Stays empty until Prepare knows whether the settings folder is fixed by the command line.
  laIniNote = Named(new QLabel(Page), "laIniNote");
  laIniNote->setWordWrap(true);
  L->addWidget(laIniNote, 4, 0);
  L->setRowStretch(5, 1);
  return Page;
}

QWidget* TPrefsDialog::BuildOther() {
  auto* Page = Named(new QWidget(this), "tsOther");
  auto* L = new QVBoxLayout(Page);
  auto* Task = Group(Page, "gbDefaultTask", "Default backup task");
  auto* TaskL = new QGridLayout(Task);
  edDefaultTask = Edit(Task, "edDefaultTask");
  edDefaultTask->setPlaceholderText(ZvTr("Not specified"));
  edDefaultTask->setAccessibleName(ZvTr("Default backup task"));
  btDefaultTask = Button(Task, "btDefaultTask", "Select default backup task");
  cbContextMenu = Check(Task, "cbContextMenu", "Add entry to the file manager's folder menu");
  TaskL->addWidget(edDefaultTask, 0, 0);
  TaskL->addWidget(btDefaultTask, 0, 1);
  TaskL->addWidget(cbContextMenu, 1, 0, 1, 2);
  connect(btDefaultTask, &QPushButton::clicked, this, [this] { SelectDefaultTask(); });
  // Connected before filling; the handler ignores what Prepare does to the box.
  connect(cbContextMenu, &QCheckBox::toggled, this, [this](bool On) { ContextMenuToggled(On); });
  auto* Ui = Group(Page, "gbUserInterface", "User interface");
  auto* UiL = new QVBoxLayout(Ui);
  cbUseWizard = Check(Ui, "cbUseWizard", "Use wizard for new tasks");
  UiL->addWidget(cbUseWizard);
  auto* Logs = Group(Page, "gbOtherLogs", "Other logs");
  auto* LogsL = new QVBoxLayout(Logs);
  cbSmtpLog = Check(Logs, "cbSmtpLog", "Create SMTP log");
  cbVssLog = Check(Logs, "cbVssLog", "Create snapshot log");
  // No volume snapshots are taken here; the setting is kept for the file.
  cbVssLog->setEnabled(false);
  cbVssLog->setToolTip(ZvTr("Not available here: backups read the files in place, without a volume snapshot"));
  LogsL->addWidget(cbSmtpLog);
  LogsL->addWidget(cbVssLog);
  auto* Row = new QHBoxLayout();
  Row->addWidget(Ui, 1);
  Row->addWidget(Logs, 1);
  auto* Grid = new QGridLayout();
  edMinPwd = Named(new TRangeEdit(Page), "edMinPwd");
  // The shortest password length that can be demanded lies between 5 and 64 characters.
  edMinPwd->SetMinValue(5);
  edMinPwd->SetMaxValue(64);
  edDriveId = Edit(Page, "edDriveId");
  edRetryTime = Named(new TRangeEdit(Page), "edRetryTime");
  edRetryTime->SetMinValue(1);
  edRetryTime->SetMaxValue(60);
  Grid->addWidget(Label(Page, "laMinPwd", "Minimum password length for encryption", edMinPwd), 0, 0);
  Grid->addLayout(NumberRow(Page, edMinPwd, 1, nullptr, nullptr), 0, 1);
  Grid->addWidget(Label(Page, "laDriveId", "Folder name per volume", edDriveId), 1, 0);
  auto* DriveRow = new QHBoxLayout();
  edDriveId->setMaximumWidth(ScaleByMonitor(90, this));
  DriveRow->addWidget(edDriveId);
  DriveRow->addWidget(Label(Page, "laDriveIdHint", "Use ? as placeholder for the volume label"));
  Grid->addLayout(DriveRow, 1, 1);
  Grid->addWidget(Label(Page, "laRetryTime", "Maximum retry time to repeat failed file operations", edRetryTime), 2, 0);
  Grid->addLayout(NumberRow(Page, edRetryTime, 1, "seconds", "laRetryUnit"), 2, 1);
  Grid->setColumnStretch(1, 1);
  // The long captions fold rather than push the fields out of the page.
  for (const char* Name : {"laMinPwd", "laRetryTime"}) {
    // These labels were created inside the calls above and not kept in members, so they are
    // fetched by name.
    if (auto* L = Page->findChild<QLabel*>(QString::fromLatin1(Name))) L->setWordWrap(true);
  }
  L->addWidget(Task);
  L->addLayout(Row);
  L->addLayout(Grid);
  L->addStretch();
  ranges_.push_back(edMinPwd);
  ranges_.push_back(edRetryTime);
  return Page;
}

// ---- Filling ----------------------------------------------------------------------------

void TPrefsDialog::FillDirRow(TDirRow& Dir, bool Use, const std::string& Stored) {
  // Use is false when the folder may not be chosen here: the choice is hidden, the hint appears
  // and the path is merely shown. The folder remembered from an earlier filling is dropped, or the
  // "Selected" button would bring it back.
  Dir.last.clear();
  Dir.browse->setVisible(Use);
  Dir.rbDefault->setVisible(Use);
  Dir.rbSelected->setVisible(Use);
  Dir.hint->setVisible(!Use);
  if (!Use) {
    Dir.edit->setReadOnly(true);
    Dir.edit->setText(ToQ(Stored));
    return;
  }
  // No stored folder means the default. The field then shows the default's path, but StoreTo does
  // not save it: it writes an empty text for a row set to default.
  if (Stored.empty()) {
    Dir.rbDefault->setChecked(true);
    Dir.edit->setReadOnly(true);
    Dir.edit->setText(ToQ(Dir.defaultValue));
  } else {
    // The toggled handlers run here but return at once because of filling_, so read-only state and
    // text are set by hand.
    Dir.rbSelected->setChecked(true);
    Dir.edit->setReadOnly(false);
    Dir.edit->setText(ToQ(Stored));
  }
}

// Loads S into the controls and the members behind them. Page is the page to show first. The order
// of some steps matters, because handlers of one control change others.
void TPrefsDialog::Prepare(int Page, const TZvSettings& S) {
  // Until it is reset below, the directory rows, the log level and the folder menu box do not
  // react, so filling opens no folder picker or file dialog.
  filling_ = true;
  // Kept for StoreTo, which compares the folder menu box with the state found at the start.
  start_ = S;
  iniChange_ = {};
  // Copy page.
  FillFileTypes(S.CopySettings.NoCompress, -1);
  // Stored in bytes, shown in KiB: 262144 gives 256.
  edBuffer->SetValue(S.CopySettings.BufferSize / 1024);
  edFtpBuffer->SetValue(S.CopySettings.FTPBufferSize / 1024);
  (S.CopySettings.CompMode == 0 ? rbNoComp : S.CopySettings.CompMode == 2 ? rbGzComp : rbZipComp)->setChecked(true);
  // Security copies.
  edBakPrefix->setText(ToQ(S.SecCopySettings.BakPrefix));
  edBakSuffix->setText(ToQ(S.SecCopySettings.BakSuffix));
  edSyncPrefix->setText(ToQ(S.SecCopySettings.SyncPrefix));
  edSyncSuffix->setText(ToQ(S.SecCopySettings.SyncSuffix));
  // View.
  const TZvViewSettings& V = S.ViewSettings;
  (V.SizeProgress ? rbFileSize : rbFileCount)->setChecked(true);
  cbOnTop->setChecked(V.StatusOnTop);
  cbSound->setChecked(V.PlaySound);
  cbToolTips->setChecked(V.ShowToolTips);
  cbDarkMode->setChecked(V.DarkMode);
  cbNotifications->setChecked(V.ShowNotifications);
  edWaitTime->SetValue(V.AutoWaitTime);
  comBg_ = V.ComBgCol;
  comFg_ = V.ComFgCol;
  customCols_ = CommaLines(V.CustomCols);
  // Passed in after CommaLines, which replaces the whole list.
  AddCustomColor(customCols_, comBg_, 0);
  AddCustomColor(customCols_, comFg_, 1);
  // Needs comBg_ and comFg_, which are set above.
  PaintPreview();
  // Program start.
  const TZvStartSettings& St = S.StartSettings;
  cbNoSplash->setChecked(St.NoSplashScreen);
  edStartDelay->SetValue(St.StartupDelay);
  cbFailNotify->setChecked(St.FailNotification);
  cbScanDirs->setChecked(St.ScanOnStart);
  laEventLog->setVisible(EventLogAvailable);
  cbCheckUpdates->setChecked(St.CheckUpdates);
  edUpdateSource->setText(ToQ(St.UpdateSource));
  edProxyServer->setText(ToQ(St.ProxySettings.Server));
  edProxyPort->SetValue(St.ProxySettings.Port);
  edProxyUser->setText(ToQ(St.ProxySettings.Username));
  proxyPwd_ = St.ProxySettings.Password;
  // Draws its dots from proxyPwd_, so the member has to be set first.
  ShowPassword();
  cbUseProxy->setChecked(St.ProxySettings.UseProxy);
  // Shutdown.
  rbHybrid->setVisible(IsWin8Up);
  switch (DownChoiceOf(S.ShutdownSettings.DownMode, rbHybrid->isVisibleTo(this))) {
    case dcRestart: rbRestart->setChecked(true); break;
    case dcHybrid: rbHybrid->setChecked(true); break;
    default: rbPowerOff->setChecked(true); break;
  }
  // Follows the choice of the action: checking the box fires the handler of BuildShutdown, which
  // moves a checked rbHybrid to rbPowerOff.
  cbLockComputer->setChecked(S.ShutdownSettings.LockComputer);
  // Set here as well, since toggled does not fire when the box already had this state.
  rbHybrid->setEnabled(!S.ShutdownSettings.LockComputer);
  edShutdownDelay->SetValue(S.ShutdownSettings.ShutdownDelay);
  // Printer.
  const TPrinterSettings& P = S.PrinterSettings;
  if (cbPrinter->count() > 0) {
    // findText returns -1 for a printer that is no longer there. The first one in the list is then
    // shown, and OK stores that one.
    const int At = cbPrinter->findText(ToQ(P.PrtName));
    cbPrinter->setCurrentIndex(At >= 0 ? At : 0);
  }
  // Margins are stored in hundredths of a centimeter: 250 is shown as 2.5. The L suffix makes it a
  // floating-point division; 250 / 100 would give 2.
  edLeft->SetValue(P.Margins.Left / 100.0L);
  edRight->SetValue(P.Margins.Right / 100.0L);
  edTop->SetValue(P.Margins.Top / 100.0L);
  edBottom->SetValue(P.Margins.Bottom / 100.0L);
  fontName_ = P.FontName;
  fontSize_ = P.FontSize;
  fontStyle_ = P.FontStyle;
  // Shows the three font members, so it follows them.
  ShowFont();
  (P.Orientation == poPortrait ? rbPortrait : rbLandscape)->setChecked(true);
  // Log.
  const TZvLogSettings& Lg = S.LogSettings;
  const TLogPageState Log = LogPageFromMode(Lg.LogMode);
  cbLogMode->setCurrentIndex(Log.Level);
  // Called directly, because the signal of the line above is ignored during filling. It unchecks
  // cbLogOptions, so the stored options may be set only after it.
  LogLevelChanged(Log.Level);
  cbLogOptions->setChecked(Log.Options);
  cbLogPrint->setChecked(Log.Print);
  cbLogRestore->setChecked(Log.Restore);
  cbLogCleanup->setChecked(Log.Cleanup);
  cbLogVerify->setChecked(Log.Verify);
  (Log.TaskFile ? rbTaskLog : rbDefaultLog)->setChecked(true);
  // Needed although rbDefaultLog is connected to it: when the button keeps its state no signal
  // comes. It may uncheck cbDeletePrevious, so the stored value follows.
  LogFileChanged();
  cbDeletePrevious->setChecked(Log.DeletePrevious);
  edLogSize->SetValue(Lg.LogSize);
  (Lg.DecimalSizes ? rbDecimal : rbBinary)->setChecked(true);
  UpdateSizeUnit();
  edMailPrefix->setText(ToQ(Lg.MailLogPrefix));
  // Modes 1 to 4 become rows 0 to 3. A value outside is brought to the nearest end, 0 to row 0 and
  // 9 to row 3.
  cbDelUnit->setCurrentIndex(std::clamp(Lg.LogDelSettings.Mode - 1, 0, 3));
  edDelCount->SetValue(Lg.LogDelSettings.Count);
  (Lg.LogDelSettings.Auto == 2 ? rbDelAuto : rbDelOnDemand)->setChecked(true);
  UpdateDelHint();
  // Other.
  const TZvOtherSettings& O = S.OtherSettings;
  edDefaultTask->setText(ToQ(O.DefaultTask));
  edDriveId->setText(ToQ(O.DefDriveId));
  const bool MachineWide = IsFolderVerbMachineWide(places_.Verb);
  // An entry counts as registered only together with a default task whose file exists, as the
  // entry works with that task.
  const bool Registered = IsFolderVerbRegistered(places_.Verb) && !O.DefaultTask.empty() &&
                          FileExists(O.DefaultTask, true);
  // An entry set up for the whole machine is not changed from here, so the box is disabled and
  // unchecked.
  cbContextMenu->setEnabled(!MachineWide);
  cbContextMenu->setChecked(!MachineWide && Registered);
  // Replaces the stored flag with the state just found, so that StoreTo acts on the difference to
  // what is really registered.
  start_.OtherSettings.ContextMenu = Registered;
  edMinPwd->SetValue(O.MinPwdLength);
  edRetryTime->SetValue(O.MaxWaitTime);
  cbUseWizard->setChecked(O.UseWizard);
  cbVssLog->setChecked(O.VssLog);
  cbSmtpLog->setChecked(O.SMTPLog);
  // Directories.
  const TZvDirectories& D = S.Directories;
  taskDir_.defaultValue = places_.DefTaskDir;
  // startFolder is where the folder picker opens, pickerDefault what it falls back on, and
  // defaultValue what the row shows when set to default.
  taskDir_.startFolder = CurTaskDir.empty() ? places_.DefTaskDir : CurTaskDir;
  taskDir_.pickerDefault = places_.DocDir;
  logDir_.defaultValue = logDir_.startFolder = logDir_.pickerDefault = places_.SettingsFolder;
  tempDir_.defaultValue = tempDir_.pickerDefault = places_.TempDir;
  // Begins where the task folder's picker begins, not at the temporary folder.
  tempDir_.startFolder = taskDir_.startFolder;
  iniDir_.defaultValue = iniDir_.pickerDefault = places_.SettingsFolder;
  iniDir_.startFolder = places_.DocDir;
  // The default task folder is stored as none.
  std::string Task = D.TaskDir;
  // Both paths get a closing delimiter first, so "/a/b" and "/a/b/" are taken as equal. A path
  // that is fixed, with UseTaskDir off, is kept and shown as it stands.
  if (!Task.empty() && AddPathDelimiter(Task) == AddPathDelimiter(places_.DefTaskDir) && D.UseTaskDir) Task.clear();
  FillDirRow(taskDir_, D.UseTaskDir, Task);
  FillDirRow(logDir_, D.UseLogDir, D.LogDir);
  FillDirRow(tempDir_, D.UseTempDir, D.TempDir);
  // A settings folder from the command line is shown but cannot be changed. StoreTo tests the same
  // value and leaves this setting alone.
  if (D.IniLoc == ilCommand) {
    FillDirRow(iniDir_, false, places_.SettingsFolder);
    laIniNote->setText(ZvTr(kCommandLineHint));
    oldIniDir_.clear();
  } else {
    std::string Folder = D.IniLoc == ilRegistry ? ReadIniDirFromRegistry() : std::string();
    // A remembered folder that no longer exists is treated as none, so the row falls back to the
    // default.
    if (!Folder.empty() && !DirectoryExists(Folder, true)) Folder.clear();
    FillDirRow(iniDir_, true, Folder);
    iniDir_.hint->setVisible(false);
    // What StoreTo compares with to tell whether the settings folder has changed.
    oldIniDir_ = Folder;
    laIniNote->setText(ZvTr("Note: a selected settings directory is stored in registry.ini of the default folder, "
                           "the file that remembers where the settings are"));
  }
  filling_ = false;
  // A page number outside the list is brought to the nearest page: -1 to the first, 12 to the
  // last.
  const int Shown = std::clamp(Page, 0, kPrefsPageCount - 1);
  // Before the dialog shows, a screen reader hears nothing of its lists.
  SetCurrentRowQuietly(lbPages, Shown);
  // Called directly, because no change is signalled when the row was the current one before.
  PageChanged(Shown);
}

// Settings is written only after OK; Cancel leaves it as it came in. The base class's Execute runs
// the dialog and returns its result.
bool TPrefsDialog::Execute(int Page, TZvSettings& Settings) {
  Prepare(Page, Settings);
  if (TZvDialog::Execute() != mrOk) return false;
  StoreTo(Settings);
  return true;
}

// ---- While open ----------------------------------------------------------------------------

void TPrefsDialog::PageChanged(int Page) {
  // The list reports row -1 when it has no current row.
  if (Page < 0 || Page >= kPrefsPageCount) return;
  pcPages->setCurrentIndex(Page);
  laPageCaption->setText(ZvTr(kPageCaptions[Page]));
  // Without a selection the buttons to change and remove would do nothing, so the first type is
  // selected when the page opens. A selection the user has made is kept.
  if (Page == ppCopy && lbNoCompress->count() > 0 && lbNoCompress->selectedItems().isEmpty()) {
    SetCurrentRowQuietly(lbNoCompress, 0);
  }
}

void TPrefsDialog::LogLevelChanged(int Level) {
  // This one box has two meanings: at level 2 it stands for the skipped files, at other levels for
  // warnings and detailed messages. At levels where it means nothing it is hidden.
  cbLogOptions->setVisible(LogOptionsShown(Level));
  cbLogOptions->setText(Level == 2 ? ZvTr("Show skipped files in log")
                                   : ZvTr("Show warnings and detailed error messages"));
  // As the meaning changes with the level, the check mark is not carried over. Callers that want
  // it set must do so afterwards, as Prepare does.
  cbLogOptions->setChecked(false);
  // At level 0 these are hidden but keep their state; StoreTo still reads them and hands them to
  // LogModeFromPage together with the level.
  const bool On = Level > 0;
  cbLogPrint->setVisible(On);
  cbDeletePrevious->setVisible(On);
  rbDefaultLog->setVisible(On);
  rbTaskLog->setVisible(On);
}

void TPrefsDialog::LogFileChanged() {
  const bool TaskFile = rbTaskLog->isChecked();
  cbDeletePrevious->setEnabled(TaskFile);
  // Disabling alone would leave the check mark, and StoreTo would read it; previous entries can be
  // deleted only from a task's own log.
  if (!TaskFile) cbDeletePrevious->setChecked(false);
}

void TPrefsDialog::UpdateSizeUnit() {
  laSizeUnit->setText(rbDecimal->isChecked() ? QStringLiteral("kB") : QStringLiteral("KiB"));
}

void TPrefsDialog::UpdateDelHint() {
  edDelCount->setToolTip(ZvTr("Number of ") + cbDelUnit->currentText());
}

void TPrefsDialog::PaintPreview() {
  // Changes a copy of the label's own palette, so the remaining color roles stay as they are.
  QPalette Pal = pbComment->palette();
  Pal.setColor(QPalette::Window, FromWinColor(comBg_));
  Pal.setColor(QPalette::WindowText, FromWinColor(comFg_));
  pbComment->setPalette(Pal);
  QFont F = pbComment->font();
  F.setBold(true);
  pbComment->setFont(F);
  pbComment->setText(QStringLiteral("==> ") + ZvTr("Comment line"));
}

void TPrefsDialog::PickColor(bool Background) {
  // Qt keeps one list of custom colors for all its color dialogs, so it is loaded before the
  // dialog opens. The loop stops at the shorter of the two lists.
  for (int I = 0; I < static_cast<int>(customCols_.size()) && I < QColorDialog::customCount(); ++I) {
    const std::string& Line = customCols_[static_cast<size_t>(I)];
    const size_t Eq = Line.find('=');
    // An entry has the form name=hex. Without "=", find gives npos, and npos + 1 wraps to 0, so
    // the whole entry is read as the number.
    const int Value = static_cast<int>(std::strtol(Line.substr(Eq + 1).c_str(), nullptr, 16));
    QColorDialog::setCustomColor(I, FromWinColor(Value));
  }
  const QColor Chosen = QColorDialog::getColor(FromWinColor(Background ? comBg_ : comFg_), this,
                                               WithoutMnemonic(Background ? btBgColor->text() : btFgColor->text()));
  // Cancelled: the colors and the stored custom colors stay, and changes to the custom colors in
  // that dialog are not read back.
  if (!Chosen.isValid()) return;
  // Takes over what the user did to the custom colors. The part up to "=" is kept and the hex
  // value behind it replaced; places beyond the entries of customCols_ are not stored.
  for (int I = 0; I < static_cast<int>(customCols_.size()) && I < QColorDialog::customCount(); ++I) {
    std::string& Line = customCols_[static_cast<size_t>(I)];
    Line = Line.substr(0, Line.find('=') + 1) + ColorHex(ToWinColor(QColorDialog::customColor(I)));
  }
  (Background ? comBg_ : comFg_) = ToWinColor(Chosen);
  PaintPreview();
}

void TPrefsDialog::ShowPassword() {
  // Counts the characters of the converted text, not the bytes of proxyPwd_. An empty password
  // leaves the field empty, which tells the user that none is set.
  edProxyPwd->setText(QString(static_cast<int>(ToQ(proxyPwd_).size()), QChar(0x25CF)));
}

void TPrefsDialog::ShowFont() {
  edFont->setText(ToQ(fontName_) + QStringLiteral(" - ") + QString::number(fontSize_) + QStringLiteral("pt"));
  // The sample uses the chosen face and style but not the size, which stands in the text, so a
  // large font does not stretch the field.
  QFont F(ToQ(fontName_));
  F.setBold(fontStyle_.Contains(fsBold));
  F.setItalic(fontStyle_.Contains(fsItalic));
  F.setUnderline(fontStyle_.Contains(fsUnderline));
  F.setStrikeOut(fontStyle_.Contains(fsStrikeOut));
  edFont->setFont(F);
}

void TPrefsDialog::SelectFont() {
  QFont Start(ToQ(fontName_), fontSize_);
  Start.setBold(fontStyle_.Contains(fsBold));
  Start.setItalic(fontStyle_.Contains(fsItalic));
  bool Ok = false;
  const QFont F = QFontDialog::getFont(&Ok, Start, this, WithoutMnemonic(btFont->text()), QFontDialog::ScalableFonts);
  // After a cancel the three font members keep their values.
  if (!Ok) return;
  fontName_ = FromQ(F.family());
  // Keeps the size within 6 to 24 points: 36 becomes 24. pointSize gives -1 for a font measured in
  // pixels, which ends up as 6.
  fontSize_ = std::clamp(F.pointSize(), 6, 24);
  // Emptied first, so that a style taken off in the dialog does not stay in the set.
  fontStyle_ = {};
  if (F.bold()) fontStyle_.Include(fsBold);
  if (F.italic()) fontStyle_.Include(fsItalic);
  if (F.underline()) fontStyle_.Include(fsUnderline);
  if (F.strikeOut()) fontStyle_.Include(fsStrikeOut);
  ShowFont();
}

// Replaces the whole list with CommaText, sorted without regard to case. Select is the row to
// choose afterwards; -1 or a row beyond the end chooses none.
void TPrefsDialog::FillFileTypes(const std::string& CommaText, int Select) {
  lbNoCompress->clear();
  QStringList Items;
  for (const std::string& Item : CommaLines(CommaText)) Items << ToQ(Item);
  Items.sort(Qt::CaseInsensitive);
  lbNoCompress->addItems(Items);
  if (Select >= 0 && Select < lbNoCompress->count()) lbNoCompress->setCurrentRow(Select);
}

void TPrefsDialog::AddFileType() {
  std::string Text;
  // The prompt opens at the lower right corner of the button that was pressed.
  const TPoint At = ToTPoint(btAddType->mapToGlobal(QPoint(btAddType->width(), btAddType->height())));
  if (!InputText(At, _("File types not to be compressed"), _("Add file type"), false, Text)) return;
  // Brought into the form in which the list shows a type, so that the search for an existing entry
  // compares like with like.
  const QString Item = ToQ(ExtensionDisplayText(Text));
  QStringList Items;
  for (int I = 0; I < lbNoCompress->count(); ++I) Items << lbNoCompress->item(I)->text();
  // A type already in the list is not entered again; the last line then simply selects the
  // existing row.
  if (!Items.contains(Item)) Items << Item;
  Items.sort(Qt::CaseInsensitive);
  // Filled anew from the sorted texts, which is why the row is looked up only after sorting.
  lbNoCompress->clear();
  lbNoCompress->addItems(Items);
  lbNoCompress->setCurrentRow(static_cast<int>(Items.indexOf(Item)));
}

void TPrefsDialog::ChangeFileType() {
  QListWidgetItem* Item = lbNoCompress->currentItem();
  // The current row need not be selected, for instance after a click with Ctrl. Nothing is changed
  // that the user does not see marked.
  if (Item == nullptr || !Item->isSelected()) return;
  std::string Text = FromQ(Item->text());
  const TPoint At = ToTPoint(btChangeType->mapToGlobal(QPoint(btChangeType->width(), btChangeType->height())));
  if (!InputText(At, _("File types not to be compressed"), _("Edit file type"), false, Text)) return;
  // The list is not sorted again, so the changed type keeps its row for now.
  Item->setText(ToQ(Text));
}

void TPrefsDialog::RemoveFileTypes() {
  QList<QListWidgetItem*> Selected = lbNoCompress->selectedItems();
  if (Selected.isEmpty()) return;
  const TPoint At = ToTPoint(btRemoveType->mapToGlobal(QPoint(btRemoveType->width(), btRemoveType->height())));
  // The first line of either question; the second names the type or speaks of all selected ones.
  const std::string Head = std::string(_("File types not to be compressed")) + "\r\n";
  if (Selected.size() == 1) {
    // The row is noted before the item goes, because the next selection depends on it.
    const int Row = lbNoCompress->row(Selected.front());
    if (!ConfirmDialogAt(At, Head + SafeFormat(_("Remove file type \"%s\" from list?"), {FromQ(Selected.front()->text())}),
                         mbYes, dmActiveForm)) {
      return;
    }
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lbNoCompress->takeItem(Row);
    lbNoCompress->clearSelection();
    // Selects the type that moved up into the gap, or the new last one: of five rows, removing row
    // 2 selects row 2 again, removing row 4 selects row 3.
    if (lbNoCompress->count() > 0) lbNoCompress->setCurrentRow(std::min(Row, lbNoCompress->count() - 1));
    return;
  }
  if (!ConfirmDialogAt(At, Head + _("Remove all selected file types from list?"), mbYes, dmActiveForm)) return;
  // Goes from the end to the start, so a removal does not shift rows still to be visited.
  for (int Row = lbNoCompress->count() - 1; Row >= 0; --Row) {
    if (lbNoCompress->item(Row)->isSelected()) delete lbNoCompress->takeItem(Row);
  }
  lbNoCompress->clearSelection();
  if (lbNoCompress->count() > 0) lbNoCompress->setCurrentRow(0);
}

void TPrefsDialog::DefaultFileTypes() {
  const TPoint At = ToTPoint(btDefaultTypes->mapToGlobal(QPoint(btDefaultTypes->width(), btDefaultTypes->height())));
  if (!ConfirmDialogAt(At, std::string(_("File types not to be compressed")) + "\r\n" + _("Reset to default values?"),
                       mbYes, dmActiveForm)) {
    return;
  }
  // Changes the list in the dialog only; the settings get the default types when OK is pressed.
  FillFileTypes(DefaultNoCompress(), 0);
}

void TPrefsDialog::DirDefaultToggled(TDirRow& Dir, bool Checked) {
  // toggled also fires for the button that loses its mark; only the one gaining it acts.
  if (!Checked || filling_) return;
  Dir.edit->setReadOnly(true);
  // The user's folder is remembered before the default covers it, and "Selected" brings it back.
  // The default path itself is not remembered, as that would keep the picker from opening later.
  if (Dir.edit->text() != ToQ(Dir.defaultValue)) Dir.last = FromQ(Dir.edit->text());
  Dir.edit->setText(ToQ(Dir.defaultValue));
}

void TPrefsDialog::DirSelectedToggled(TDirRow& Dir, bool Checked) {
  // With fromBrowse set, BrowseDir is the one checking the button and fills in the folder itself;
  // reacting here would open a second picker.
  if (!Checked || filling_ || Dir.fromBrowse) return;
  Dir.edit->setReadOnly(false);
  // A folder used before comes back without a question.
  if (!Dir.last.empty()) {
    Dir.edit->setText(ToQ(Dir.last));
    return;
  }
  // With no folder to take, the picker opens at once, at the nearest folder that exists. If it is
  // cancelled, the row goes back to the default; the field still shows that path, so last stays
  // empty and the picker opens next time too.
  std::string Folder = NearestExistingDir(Dir.startFolder, Dir.pickerDefault);
  if (SelectFolder(Dir.title, true, false, Dir.pickerDefault, Folder)) {
    Dir.last = Folder;
    Dir.edit->setText(ToQ(Folder));
    return;
  }
  // No half-chosen folder stays behind.
  Dir.rbDefault->setChecked(true);
}

void TPrefsDialog::BrowseDir(TDirRow& Dir) {
  // Set to default, the search starts at the remembered folder or, without one, at startFolder;
  // set to selected, at the path in the field.
  std::string Start = Dir.rbDefault->isChecked() ? (Dir.last.empty() ? Dir.startFolder : Dir.last)
                                                 : FromQ(Dir.edit->text());
  std::string Folder = NearestExistingDir(Start, Dir.pickerDefault);
  if (!SelectFolder(Dir.title, true, false, Dir.pickerDefault, Folder)) return;
  // Read before the button is checked, since afterwards it would be true in either case.
  const bool WasSelected = Dir.rbSelected->isChecked();
  // Keeps DirSelectedToggled quiet for the one line that checks the button.
  Dir.fromBrowse = true;
  Dir.rbSelected->setChecked(true);
  Dir.fromBrowse = false;
  // The handler that normally lifts the read-only state was skipped, so it is done here.
  Dir.edit->setReadOnly(false);
  Dir.edit->setText(ToQ(Folder));
  // Coming from the default, a folder remembered earlier stays in last for now; the next switch to
  // default puts the field's text there.
  if (WasSelected || Dir.last.empty()) Dir.last = Folder;
}

void TPrefsDialog::SelectDefaultTask() {
  // Opens at the current default task or, when none is entered, in the current task folder.
  const QString Start = edDefaultTask->text().isEmpty() ? ToQ(CurTaskDir) : edDefaultTask->text();
  const QString File = QFileDialog::getOpenFileName(this, WithoutMnemonic(btDefaultTask->text()), Start,
                                                    ZvTr("Backup tasks") + QStringLiteral(" (*.buj)"));
  // A cancelled dialog returns an empty name, and the field keeps its text.
  if (!File.isEmpty()) edDefaultTask->setText(File);
}

void TPrefsDialog::ContextMenuToggled(bool Checked) {
  // Asks only when the user checks the box in the open dialog, not during filling or before the
  // window is shown.
  if (filling_ || !Checked || !isVisible()) return;
  // The entry needs a task file that exists, so one is asked for at once. Nothing is registered
  // here; StoreTo does that after OK.
  if (!FileExists(FromQ(edDefaultTask->text()), true)) SelectDefaultTask();
}

void TPrefsDialog::ShowPageOf(QWidget* Control) {
  // Climbs from the control to the widget directly below pcPages, which is its page. A control
  // outside the stack ends at null and just gets the focus.
  QWidget* Page = Control;
  while (Page != nullptr && Page->parentWidget() != pcPages) Page = Page->parentWidget();
  // Selecting the row signals PageChanged, which turns the page. That must come before the focus,
  // as a control on a hidden page cannot take it.
  if (Page != nullptr) lbPages->setCurrentRow(pcPages->indexOf(Page));
  Control->setFocus();
}

bool TPrefsDialog::CheckFields() {
  // Trimmed just as StoreTo does it, so what is tested is what will be stored.
  const std::string Source = FromQ(edUpdateSource->text().trimmed());
  // An empty source is allowed; a source that is given must be an https address.
  if (!Source.empty() && !IsHttpsAddress(Source)) {
    ShowPageOf(edUpdateSource);
    ErrorDialog(SafeFormat(_("\"%s\" is no secure address: the update source must begin with https://"), {Source}));
    // Set once more, since the message box took the focus meanwhile.
    edUpdateSource->setFocus();
    return false;
  }
  // Stops at the first field out of range and turns to its page, so the user deals with one at a
  // time.
  for (TRangeEdit* E : ranges_) {
    if (E->RangeError()) {
      ShowPageOf(E);
      return false;
    }
  }
  for (TFloatEdit* E : floats_) {
    // Called for its effect, as the result is dropped: the text is evaluated first, and CheckError
    // then tells whether that failed.
    E->Value();
    if (E->CheckError()) {
      ShowPageOf(E);
      return false;
    }
  }
  return true;
}

// ---- OK ---------------------------------------------------------------------------------

void TPrefsDialog::StoreTo(TZvSettings& S) {
  // 1. Copy.
  std::vector<std::string> Types;
  // The types are written in the order of the list, which is sorted when it is filled.
  for (int I = 0; I < lbNoCompress->count(); ++I) Types.push_back(FromQ(lbNoCompress->item(I)->text()));
  S.CopySettings.NoCompress = JoinComma(Types);
  // Back from KiB to bytes: 256 becomes 262144.
  S.CopySettings.BufferSize = static_cast<int>(edBuffer->Value()) * 1024;
  S.CopySettings.FTPBufferSize = static_cast<int>(edFtpBuffer->Value()) * 1024;
  // 0 is no compression, 1 zip and 2 gz; zip is also the outcome when neither of the other two is
  // checked.
  S.CopySettings.CompMode = rbNoComp->isChecked() ? 0 : rbGzComp->isChecked() ? 2 : 1;
  // 2. Security copies.
  S.SecCopySettings.BakPrefix = FromQ(edBakPrefix->text());
  S.SecCopySettings.BakSuffix = FromQ(edBakSuffix->text());
  S.SecCopySettings.SyncPrefix = FromQ(edSyncPrefix->text());
  S.SecCopySettings.SyncSuffix = FromQ(edSyncSuffix->text());
  // Comes after the four texts are taken over, so it works on what the user left in the fields.
  FillSecCopyDefaults(S.SecCopySettings);
  // 3. View.
  TZvViewSettings& V = S.ViewSettings;
  // Emptied so that it holds the changes of this run alone; ShowPrefsDialogOn reads it afterwards.
  V.WindowActions = {};
  V.SizeProgress = rbFileSize->isChecked();
  V.StatusOnTop = cbOnTop->isChecked();
  V.PlaySound = cbSound->isChecked();
  // Must stand before the next line, which overwrites the old value it compares with.
  if (cbToolTips->isChecked() != V.ShowToolTips) V.WindowActions.Include(waToolTips);
  V.ShowToolTips = cbToolTips->isChecked();
  V.DarkMode = cbDarkMode->isChecked();
  V.ShowNotifications = cbNotifications->isChecked();
  V.AutoWaitTime = static_cast<int>(edWaitTime->Value());
  V.ComBgCol = comBg_;
  V.ComFgCol = comFg_;
  V.CustomCols = JoinComma(customCols_);
  // 4. Program start.
  TZvStartSettings& St = S.StartSettings;
  // A copy of the old values, because St is a reference and is overwritten line by line.
  // UpdateSettingsChanged below needs both, and runs when the proxy, the check and the source have
  // been stored.
  const TZvStartSettings Before = St;
  St.NoSplashScreen = cbNoSplash->isChecked();
  St.StartupDelay = static_cast<int>(edStartDelay->Value());
  St.FailNotification = cbFailNotify->isChecked();
  St.ScanOnStart = cbScanDirs->isChecked();
  St.ProxySettings.UseProxy = cbUseProxy->isChecked();
  St.ProxySettings.Server = FromQ(edProxyServer->text());
  St.ProxySettings.Port = static_cast<int>(edProxyPort->Value());
  St.ProxySettings.Username = FromQ(edProxyUser->text());
  St.ProxySettings.Password = proxyPwd_;
  St.CheckUpdates = cbCheckUpdates->isChecked();
  St.UpdateSource = FromQ(edUpdateSource->text().trimmed());
  St.UpdateChg = UpdateSettingsChanged(Before, St);
  // 5. Shutdown.
  S.ShutdownSettings.DownMode = DownModeOf(rbRestart->isChecked()  ? dcRestart
                                           : rbHybrid->isChecked() ? dcHybrid
                                                                   : dcPowerOff);
  S.ShutdownSettings.LockComputer = cbLockComputer->isChecked();
  S.ShutdownSettings.ShutdownDelay = static_cast<int>(edShutdownDelay->Value());
  // 6. Printer.
  TPrinterSettings& P = S.PrinterSettings;
  // Without a printer the combo box is empty and the stored name becomes empty as well.
  P.PrtName = cbPrinter->count() == 0 ? std::string() : FromQ(cbPrinter->currentText());
  // Rounded, not cut off: 0.29 * 100 is 28.999... in binary floating point, and a plain cast would
  // store 28 instead of 29.
  P.Margins.Left = static_cast<int>(std::lround(static_cast<double>(edLeft->Value()) * 100));
  P.Margins.Right = static_cast<int>(std::lround(static_cast<double>(edRight->Value()) * 100));
  P.Margins.Top = static_cast<int>(std::lround(static_cast<double>(edTop->Value()) * 100));
  P.Margins.Bottom = static_cast<int>(std::lround(static_cast<double>(edBottom->Value()) * 100));
  P.FontName = fontName_;
  P.FontSize = fontSize_;
  P.FontStyle = fontStyle_;
  P.Orientation = rbPortrait->isChecked() ? poPortrait : poLandscape;
  // 7. Log.
  TLogPageState Log;
  // The state of the page is gathered in one structure and turned into the stored mode by
  // LogModeFromPage, the counterpart of LogPageFromMode in Prepare.
  Log.Level = cbLogMode->currentIndex();
  Log.Options = cbLogOptions->isChecked();
  Log.Print = cbLogPrint->isChecked();
  Log.Restore = cbLogRestore->isChecked();
  Log.Cleanup = cbLogCleanup->isChecked();
  Log.Verify = cbLogVerify->isChecked();
  Log.TaskFile = rbTaskLog->isChecked();
  Log.DeletePrevious = cbDeletePrevious->isChecked();
  TZvLogSettings& Lg = S.LogSettings;
  Lg.LogMode = LogModeFromPage(Log);
  Lg.LogSize = static_cast<int>(edLogSize->Value());
  Lg.DecimalSizes = rbDecimal->isChecked();
  Lg.MailLogPrefix = FromQ(edMailPrefix->text());
  // Rows 0 to 3 become modes 1 to 4, the reverse of the step in Prepare.
  Lg.LogDelSettings.Mode = cbDelUnit->currentIndex() + 1;
  Lg.LogDelSettings.Count = static_cast<int>(edDelCount->Value());
  // 2 deletes on startup, 1 on demand.
  Lg.LogDelSettings.Auto = rbDelAuto->isChecked() ? 2 : 1;
  // 8. Other.
  TZvOtherSettings& O = S.OtherSettings;
  O.DefaultTask = FromQ(edDefaultTask->text());
  O.DefDriveId = DriveIdWithPlaceholder(FromQ(edDriveId->text()));
  O.MinPwdLength = static_cast<int>(edMinPwd->Value());
  O.MaxWaitTime = static_cast<int>(edRetryTime->Value());
  // Acts only on a difference to the state found at the start, and not at all when the box is
  // disabled. Since the two differ here, the first argument is true when the entry is to go and
  // false when it is to come.
  if (cbContextMenu->isEnabled() && cbContextMenu->isChecked() != start_.OtherSettings.ContextMenu) {
    RegisterFolderVerb(start_.OtherSettings.ContextMenu, places_.Program, false, places_.Verb);
  }
  // A disabled box is stored as off, whatever the entry for the whole machine does.
  O.ContextMenu = cbContextMenu->isEnabled() && cbContextMenu->isChecked();
  O.UseWizard = cbUseWizard->isChecked();
  O.VssLog = cbVssLog->isChecked();
  O.SMTPLog = cbSmtpLog->isChecked();
  // 9. Directories.
  TZvDirectories& D = S.Directories;
  // Gives an empty text for a row set to default, which is how "default" is stored; the path in
  // the field is then display only.
  auto chosen = [](const TDirRow& Dir) {
    return Dir.rbSelected->isChecked() ? FromQ(Dir.edit->text()) : std::string();
  };
  // A folder that may not be chosen here keeps its stored value, so a path shown from elsewhere
  // does not slip into the settings.
  if (D.UseTaskDir) D.TaskDir = chosen(taskDir_);
  if (D.UseLogDir) D.LogDir = chosen(logDir_);
  if (D.UseTempDir) D.TempDir = chosen(tempDir_);
  if (D.IniLoc != ilCommand) {
    const std::string Folder = chosen(iniDir_);
    // Without a chosen folder the settings stay at the normal place; with one, the location is
    // marked as remembered in registry.ini.
    D.IniLoc = Folder.empty() ? ilNormal : ilRegistry;
    iniChange_.Folder = Folder;
    // The closing delimiter makes "/x/conf" and "/x/conf/" the same folder. The change is only
    // noted here; ShowPrefsDialogOn hands it to ApplyEditedSettings once the dialog is gone.
    iniChange_.Changed = !SameText(AddPathDelimiter(Folder), AddPathDelimiter(oldIniDir_)) &&
                         !(Folder.empty() && oldIniDir_.empty());
  }
}

// ---- Entry ---------------------------------------------------------------------------------

void ApplyToolTips(bool Show) {
  // A QPointer turns null when its object is deleted, whether here or together with the
  // application, so it also tells whether the filter is installed.
  static QPointer<TToolTipFilter> Filter;
  if (Show) {
    // Deleting a filter object takes it out of the application's list. With none installed the
    // pointer is null and nothing happens.
    delete Filter.data();
    return;
  }
  // A second filter would add nothing, and without an application object there is nothing to
  // install it on.
  if (Filter || qApp == nullptr) return;
  Filter = new TToolTipFilter(qApp);
  // A filter on the application object sees the events of all widgets before they do.
  qApp->installEventFilter(Filter);
}

void SetPrefsHost(TPrefsHost NewHost) { Host() = std::move(NewHost); }

TProgramSettings* PrefsHostSettings() { return Host().Settings; }

const TPrefsHost& PrefsHost() { return Host(); }

bool ShowPrefsDialog(QWidget* Parent) { return ShowPrefsDialogOn(Parent, ppView); }

bool ShowPrefsDialogOn(QWidget* Parent, int Page) {
  // One dialog at a time.
  static bool Open = false;
  // A second call while the dialog is open returns false, as if nothing had been changed.
  if (Open) return false;
  Open = true;
  // A copy, so a host set while the dialog is open does not change the callbacks of this run.
  const TPrefsHost H = Host();
  // Runs before the settings are copied, so that what it puts into ZvSettings reaches the dialog.
  if (H.Collect) H.Collect();
  TZvSettings Edited = ZvSettings;
  bool Ok = false;
  TIniDirChange IniChange;
  {
    TPrefsDialog Dialog(Parent);
    Ok = Dialog.Execute(Page, Edited);
    // Fetched inside the block, because the dialog is destroyed at its end, before the settings
    // are applied.
    IniChange = Dialog.IniChange();
  }
  Open = false;
  if (!Ok) return false;
  // The old values are kept for ApplyEditedSettings, which gets them after ZvSettings has been
  // replaced.
  const TZvSettings Before = ZvSettings;
  ZvSettings = Edited;
  // Without the host's settings object the change is made in ZvSettings alone.
  if (H.Settings != nullptr) {
    std::string DataDir, DocDir, ProgFilesDir;
    GetProgramDirs(DataDir, DocDir, ProgFilesDir);
    ApplyEditedSettings(*H.Settings, Before, IniChange, DataDir);
  }
  // StoreTo sets this flag only when the tooltip box was changed, so the filter is left alone
  // otherwise.
  if (ZvSettings.ViewSettings.WindowActions.Contains(waToolTips)) {
    ApplyToolTips(ZvSettings.ViewSettings.ShowToolTips);
  }
  // Comes last, when ZvSettings, the host's settings and the tooltip filter are already up to
  // date.
  if (H.Applied) H.Applied();
  return true;
}
