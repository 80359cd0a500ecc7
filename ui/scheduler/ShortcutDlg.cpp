/*
 * Turns a starter command line into controls and back. Prepare parses it into FOptions and fills
 * the controls; Options lays the controls' state over a copy of FOptions, and GetCmdLine builds
 * the new command line from that. Execute runs the whole path, with CheckEntries guarding the OK
 * button. UpdateTerm ties the terminate box to the chosen action and runs on each change of the
 * radio buttons.
 */
#include "ui/scheduler/ShortcutDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/logic/SessionPrograms.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

// The position is the Action number of TStarterOptions and the index in rbAction. UpdateTerm
// relies on None and Prompt being 0 and 1, so a new order would change which actions allow ending
// programs.
constexpr const char* kActions[] = {N_("None"),   N_("Prompt"),   N_("Suspend"), N_("Hibernate"),
                                    N_("Log out"), N_("Shutdown"), N_("Restart")};

// The loop ends because ReadNextQuotedItem takes what it reads off the front of Rest. Blank items
// are dropped: "Docs, ,Mail" gives two entries.
std::vector<std::string> CommaItems(const std::string& Text) {
  std::vector<std::string> Items;
  std::string Rest = Text;
  while (!Rest.empty()) {
    const std::string Item = Trim(ReadNextQuotedItem(Rest, U',', U'"'));
    if (!Item.empty()) Items.push_back(Item);
  }
  return Items;
}

}  // namespace

TShortcutDialog::TShortcutDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TShortcutDialog"));
  auto* Main = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont Bold = Label1->font();
  Bold.setBold(true);
  Label1->setFont(Bold);
  Main->addWidget(Label1);
  auto* Columns = new QHBoxLayout();
  auto* Left = new QVBoxLayout();
  lbConfigs = new QListWidget(this);
  lbConfigs->setObjectName(QStringLiteral("lbConfigs"));
  lbConfigs->setSelectionMode(QAbstractItemView::MultiSelection);
  laConfigs = new QLabel(this);
  laConfigs->setObjectName(QStringLiteral("laConfigs"));
  laConfigs->setBuddy(lbConfigs);
  Left->addWidget(laConfigs);
  Left->addWidget(lbConfigs, 1);
  Columns->addLayout(Left, 1);
  auto* Right = new QVBoxLayout();
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setBuddy(edName);
  Right->addWidget(Label2);
  Right->addWidget(edName);
  rgAction = new QGroupBox(this);
  rgAction->setObjectName(QStringLiteral("rgAction"));
  auto* ActionGrid = new QGridLayout(rgAction);
  for (int i = 0; i < 7; ++i) {
    rbAction[i] = new QRadioButton(rgAction);
    rbAction[i]->setObjectName(QStringLiteral("rbAction%1").arg(i));
    // Four buttons to a column: number 5 lands in row 1 of the second column.
    ActionGrid->addWidget(rbAction[i], i % 4, i / 4);
    // cbTerm is created after this loop, so no button may be checked before then: toggled would
    // run UpdateTerm on a pointer that is not yet set.
    connect(rbAction[i], &QRadioButton::toggled, this, [this] { UpdateTerm(); });
  }
  Right->addWidget(rgAction);
  cbWritelog = new QCheckBox(this);
  cbWritelog->setObjectName(QStringLiteral("cbWritelog"));
  cbTerm = new QCheckBox(this);
  cbTerm->setObjectName(QStringLiteral("cbTerm"));
  cbLockScreen = new QCheckBox(this);
  cbLockScreen->setObjectName(QStringLiteral("cbLockScreen"));
  Right->addWidget(cbWritelog);
  Right->addWidget(cbTerm);
  Right->addWidget(cbLockScreen);
  Right->addStretch();
  Columns->addLayout(Right, 1);
  Main->addLayout(Columns, 1);
  Label3 = new QLabel(this);
  Label3->setObjectName(QStringLiteral("Label3"));
  lbIniPath = new QLabel(this);
  lbIniPath->setObjectName(QStringLiteral("lbIniPath"));
  Main->addWidget(Label3);
  Main->addWidget(lbIniPath);
  OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  // OK closes only through this handler, so a rejected entry leaves the dialog open with the focus
  // on the field to correct.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (CheckEntries()) done(mrOk);
  });
  resize(ScaleByMonitor(451, this), ScaleByMonitor(361, this));
  Retranslate();
  SetTermUnavailable(TerminateUnavailableText());
}

// The reason serves as the switch too: UpdateTerm enables the box only while FTermOff is empty.
void TShortcutDialog::SetTermUnavailable(const std::string& Reason) {
  FTermOff = ToQ(Reason);
  cbTerm->setToolTip(FTermOff);
  UpdateTerm();
}

void TShortcutDialog::Retranslate() {
  Label1->setText(ZvTr("Settings to start backups as different user"));
  laConfigs->setText(ZvTr("Select backup groups"));
  lbConfigs->setAccessibleName(ZvTr("Select backup groups"));
  rgAction->setTitle(ZvTr("Action after backups"));
  for (int i = 0; i < 7; ++i) rbAction[i]->setText(ZvTr(kActions[i]));
  cbWritelog->setText(ZvTr("Write log file"));
  cbTerm->setText(ZvTr("Terminate all running programs before starting backups"));
  cbLockScreen->setText(ZvTr("Lock screen during backup"));
  Label3->setText(ZvTr("Path for settings and log:"));
  // Prepare stores FPrompt before it calls this, so that the button gets the caller's text. Label2
  // is absent here because its text comes from the caller as well.
  OKBtn->setText(FPrompt.empty() ? ZvTr("OK") : ToQ(FPrompt));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TShortcutDialog::UpdateTerm() {
  int Action = 0;
  for (int i = 0; i < 7; ++i) {
    if (rbAction[i]->isChecked()) Action = i;
  }
  // Ending programs only makes sense before the session ends. Where they
  // cannot be ended the box keeps what the command line says, unchangeable.
  cbTerm->setEnabled(Action > 1 && FTermOff.isEmpty());
  // The tick is lost, not remembered: going from Shutdown to None and back leaves the box empty.
  if (Action <= 1) cbTerm->setChecked(false);
}

// FOptions starts from defaults on each call, so nothing carries over from an earlier one. Groups
// and ShowLock must be set before SetStarterCmdLine, which works on the options already holding
// them.
void TShortcutDialog::Prepare(const std::string& ATitle, const std::string& ACaption, bool AShowLock,
                              const std::string& ConfigList, const std::string& AName,
                              const std::string& CmdLine, const std::string& APrompt) {
  FPrompt = APrompt;
  setWindowTitle(ToQ(ATitle));
  Retranslate();
  Label2->setText(ToQ(ACaption));
  edName->setText(ToQ(AName));
  FOptions = TStarterOptions{};
  FOptions.Groups = CommaItems(ConfigList);
  FOptions.ShowLock = AShowLock;
  SetStarterCmdLine(CmdLine, FOptions);
  lbConfigs->clear();
  for (size_t i = 0; i < FOptions.Groups.size(); ++i) {
    lbConfigs->addItem(ToQ(FOptions.Groups[i]));
    // Needs an entry in Selected for each group, so the two lists must be equally long here.
    lbConfigs->item(static_cast<int>(i))->setSelected(FOptions.Selected[i]);
  }
  // An action number outside 0 to 6 falls back to None.
  rbAction[FOptions.Action >= 0 && FOptions.Action < 7 ? FOptions.Action : 0]->setChecked(true);
  cbWritelog->setChecked(FOptions.WriteLog);
  cbLockScreen->setVisible(AShowLock);
  cbLockScreen->setChecked(FOptions.LockScreen);
  // Called directly because checking a button that is already checked sends no toggled. The tick
  // follows afterwards, as UpdateTerm may clear it; with Prompt (1) it stays off even if the
  // command line asks for it.
  UpdateTerm();
  cbTerm->setChecked(FOptions.Action > 1 && FOptions.Term);
  // The fallback folder is for display only: FOptions.IniPath stays empty, and Options passes it
  // on that way.
  const std::string Path = FOptions.IniPath.empty() ? GetAppDataSubDir("Zembra6", false) : FOptions.IniPath;
  lbIniPath->setText(ToQ(Path));
  lbIniPath->setToolTip(ToQ(Path));
}

// Starts from a copy so that values without an input control, such as IniPath, survive the round
// trip. List row i is group i, since Prepare fills the list in the order of Groups.
TStarterOptions TShortcutDialog::Options() const {
  TStarterOptions O = FOptions;
  for (size_t i = 0; i < O.Selected.size(); ++i) {
    O.Selected[i] = lbConfigs->item(static_cast<int>(i))->isSelected();
  }
  for (int i = 0; i < 7; ++i) {
    if (rbAction[i]->isChecked()) O.Action = i;
  }
  O.WriteLog = cbWritelog->isChecked();
  O.Term = cbTerm->isChecked();
  // isHidden tells whether the box itself was hidden by Prepare. isVisible would also be false
  // while the window is not on screen, as after a bare Prepare or once Execute has closed it, and
  // the tick would be lost.
  O.LockScreen = !cbLockScreen->isHidden() && cbLockScreen->isChecked();
  return O;
}

std::string TShortcutDialog::GetCmdLine() const { return StarterCommand(Options()); }

// Stops at the first problem, so the user sees one message at a time. The name is trimmed before
// the tests, which makes a name of blanks count as empty.
bool TShortcutDialog::CheckEntries() {
  if (lbConfigs->selectedItems().isEmpty()) {
    ErrorDialog(_("Please select at least one backup group!"));
    lbConfigs->setFocus();
    return false;
  }
  const std::string Name = Trim(FromQ(edName->text()));
  if (!edName->isHidden() && Name.empty()) {
    ErrorDialog(_("Please specify a name for this task!"));
    edName->setFocus();
    return false;
  }
  if (!edName->isHidden() && !IsValidFileName(Name)) {
    // The list of characters holds the bar that would start the message.
    ErrorDialog('|' + SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {Name, "* ? < > : \" / \\ |"}));
    edName->setFocus();
    return false;
  }
  return true;
}

bool TShortcutDialog::Execute(const std::string& ATitle, const std::string& ACaption, bool AShowLock,
                              const std::string& ConfigList, std::string& AName, std::string& CmdLine,
                              const std::string& APrompt) {
  Prepare(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
  SetPosition(kScreenCentrePos);
  // Any other result leaves AName and CmdLine as the caller passed them.
  if (TZvDialog::Execute() != mrOk) return false;
  AName = Trim(FromQ(edName->text()));
  CmdLine = GetCmdLine();
  return true;
}
