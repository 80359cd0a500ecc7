/*
 * Builds and runs the modal dialog for the two commands around a backup, one started before it and
 * one after. Both halves are a TSide made by the same MakeSide, so a control or handler added
 * there appears twice. Prepare copies the task's values into the controls; after OK, TakeSide and
 * Execute copy them back into the caller's structures. The command histories live in the two combo
 * boxes between Init, which loads them, and the destructor, which stores them.
 */
#include "ui/editor/AddProgramsDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/HistoryList.h"
#include "core/Prompts.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/backup/ExtProgSettings.h"
#include "tasks/backup/run/external/ProgramCommand.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/DialogBuild.h"
#include "ui/editor/PlaceHolderDlg.h"

using namespace editordlg;

namespace {

// Used for loading, for saving and for the trimming in TakeSide, so a history has the same limit
// in the window and in the settings file.
constexpr int kStoredCommands = 50;

std::vector<std::string> ComboItems(const QComboBox* Combo) {
  std::vector<std::string> Items;
  for (int I = 0; I < Combo->count(); ++I) Items.push_back(FromQ(Combo->itemText(I)));
  return Items;
}

}  // namespace

TAddProgramsDialog::TAddProgramsDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TAddProgramsDialog"));
  setWindowTitle(ZvTr("External programs"));
  HelpKey(this, "zv-options.html#ext");
  MakeSide(FPre, false);
  MakeSide(FPost, true);

  spErrorLevel = Count(FPre.Group, "spErrorLevel", 1, 255);
  // The cast relies on MakeSide having given the group a QVBoxLayout. The sides must therefore be
  // built before these extra rows are appended, and MakeSide cannot switch to another layout class
  // without a change here.
  auto* PreExtra = static_cast<QVBoxLayout*>(FPre.Group->layout());
  auto* LevelRow = new QHBoxLayout;
  auto* lblErrorLevel =
      Label(FPre.Group, "lblErrorLevel", N_("Cancel backup if returned &errorcode is equal to or greater than"),
            spErrorLevel);
  lblErrorLevel->setWordWrap(true);
  LevelRow->addWidget(lblErrorLevel, 1);
  LevelRow->addWidget(spErrorLevel);
  PreExtra->addLayout(LevelRow);
  PreExtra->addStretch(1);

  auto* PostExtra = static_cast<QVBoxLayout*>(FPost.Group->layout());
  PostExtra->addWidget(Note(FPost.Group, "lblPostSkip", N_("Do not run this program if ")));
  cbPostCancelled = Check(FPost.Group, "cbPostCancelled", N_("backup was &canceled by user"));
  cbPostErrors = Check(FPost.Group, "cbPostErrors", N_("backup had err&ors"));
  cbPostNoFiles = Check(FPost.Group, "cbPostNoFiles", N_("no &files had to be backed up"));
  cbPostIgnore = Check(FPost.Group, "cbPostIgnore", N_("I&gnore returned errorcode"));
  // The three conditions that keep the program from running are indented under the note.
  // cbPostIgnore stays at the margin, because it concerns the exit code and not whether the
  // program runs.
  for (QCheckBox* Box : {cbPostCancelled, cbPostErrors, cbPostNoFiles}) {
    auto* Row = new QHBoxLayout;
    Row->addSpacing(ScaleByMonitor(16, this));
    Row->addWidget(Box, 1);
    PostExtra->addLayout(Row);
  }
  PostExtra->addWidget(cbPostIgnore);
  PostExtra->addStretch(1);

  cbEncrypt = Check(this, "cbEncrypt", N_("E&ncrypt command lines in saved task"));
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  // The error level belongs to the program before: Tab reaches it there.
  setTabOrder(FPre.Console, spErrorLevel);
  auto* Sides = new QHBoxLayout;
  Sides->addWidget(FPre.Group);
  Sides->addWidget(FPost.Group);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Sides);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {cbEncrypt}, {OKBtn, CancelBtn}));
}

// Builds one half and connects its controls. Object names get the suffix Pre or Post, for example
// cbCmdPre and cbCmdPost. The captions of the halves use different mnemonic letters, because both
// are on the window together and a shared letter would no longer lead straight to one control; a
// new caption needs a letter that is still free.
void TAddProgramsDialog::MakeSide(TSide& Side, bool After) {
  const char* P = After ? "Post" : "Pre";
  const auto Name = [P](const char* Part) { return std::string(Part) + P; };
  Side.Group = Group(this, Name("gbExec").c_str(), After ? N_("Execute after backup:") : N_("Execute before backup:"));
  Side.Group->setCheckable(true);
  Side.Command = new QComboBox(Side.Group);
  Side.Command->setObjectName(ToQ(Name("cbCmd")));
  Side.Command->setEditable(true);
  // Enter in the field does not add the text to the list. TakeSide adds it after OK, so a command
  // that was typed and then cancelled does not enter the history.
  Side.Command->setInsertPolicy(QComboBox::NoInsert);
  Side.Command->setMaxVisibleItems(After ? 8 : 15);
  Side.Command->setMinimumWidth(ScaleByMonitor(260, this));
  const char* SelectText =
      After ? N_("Select program to be executed after backup") : N_("Select program to be executed before backup");
  Side.Command->setAccessibleName(ZvTr(After ? N_("Command after backup") : N_("Command before backup")));
  Side.Command->setToolTip(Side.Command->accessibleName());
  Side.Command->setContextMenuPolicy(Qt::CustomContextMenu);
  Side.Select = Button(Side.Group, Name("btSelect").c_str(), "...");
  Side.Select->setAccessibleName(ZvTr(SelectText));
  Side.Select->setToolTip(ZvTr(SelectText));
  Side.Placeholder = Button(Side.Group, Name("btPh").c_str(), After ? N_("Insert placeholde&r") : N_("Insert &placeholder"));
  Side.WaitEnd = Radio(Side.Group, Name("rbWaitEnd").c_str(), After ? N_("&Wait until program terminates") : N_("Wait until program &terminates"));
  Side.WaitLimit = Radio(Side.Group, Name("rbWaitLimit").c_str(), After ? N_("Do not w&ait more than") : N_("Do not wait &more than"));
  Side.Seconds = Count(Side.Group, Name("spSeconds").c_str(), 1, 3600);
  Side.Seconds->setSuffix(QLatin1Char(' ') + ZvTr("seconds"));
  Side.Seconds->setAccessibleName(ZvTr("Seconds"));
  Side.IgnoreTimeout = Check(Side.Group, Name("cbIgnoreTimeout").c_str(), After ? N_("Ignore timeo&ut") : N_("&Ignore timeout"));
  Side.Elevate = Check(Side.Group, Name("cbElevate").c_str(), After ? N_("Prompt to run with root right&s (pkexec)") : N_("Prompt to run with root rig&hts (pkexec)"));
  Side.Console = Check(Side.Group, Name("cbConsole").c_str(), After ? N_("Show console output if a&vailable") : N_("Show console output if availa&ble"));
  auto* Layout = new QVBoxLayout(Side.Group);
  auto* CommandRow = new QHBoxLayout;
  CommandRow->addWidget(Side.Command, 1);
  CommandRow->addWidget(Side.Select);
  Layout->addLayout(CommandRow);
  auto* PhRow = new QHBoxLayout;
  PhRow->addWidget(Side.Placeholder);
  PhRow->addStretch(1);
  Layout->addLayout(PhRow);
  Layout->addWidget(Side.WaitEnd);
  auto* LimitRow = new QHBoxLayout;
  LimitRow->addWidget(Side.WaitLimit);
  LimitRow->addWidget(Side.Seconds);
  LimitRow->addStretch(1);
  Layout->addLayout(LimitRow);
  Layout->addWidget(Side.IgnoreTimeout);
  Layout->addWidget(Side.Elevate);
  Layout->addWidget(Side.Console);

  // The handlers keep a pointer to FPre or FPost, which are members and so outlast the child
  // widgets' signals during normal use. A TSide passed in from a local variable would leave them
  // dangling.
  TSide* S = &Side;
  connect(Side.WaitLimit, &QRadioButton::toggled, Side.Seconds, &QWidget::setEnabled);
  connect(Side.Select, &QPushButton::clicked, this, [this, S, After] { SelectProgram(*S, After); });
  connect(Side.Group, &QGroupBox::toggled, this, [this, S](bool On) {
    if (On) CheckConsole(*S);
  });
  // activated comes from a choice made by the user, not from setEditText. The chosen entry is
  // first converted for its side, and CheckConsole has to come last because it reads the edit
  // field.
  connect(Side.Command, &QComboBox::activated, this, [this, S, After](int Index) {
    const std::string Entry = FromQ(S->Command->itemText(Index));
    S->Command->setEditText(ToQ(After ? PostHistoryCommand(Entry) : PreHistoryCommand(Entry)));
    CheckConsole(*S);
  });
  connect(Side.Placeholder, &QPushButton::clicked, this, [this, S, After] {
    const std::string Placeholder =
        SelectPlaceholderUi(ToTPoint(CornerPos(S->Placeholder, TCorner::BottomRight)), After ? ptPostEx : ptPreEx, {});
    if (Placeholder.empty()) return;
    // insert() works at the cursor and replaces selected text, so a placeholder can go into the
    // middle of a command.
    S->Command->lineEdit()->insert(ToQ(Placeholder));
    S->Command->setFocus();
  });
  connect(Side.Command, &QWidget::customContextMenuRequested, this, [this, S](const QPoint& At) {
    QMenu Menu(this);
    QAction* Edit = Menu.addAction(ZvTr("Edit list ..."));
    Menu.addAction(ZvTr("Cancel"));
    // A dismissed menu returns null, which differs from Edit just as the Cancel entry does, so
    // both leave the list alone.
    if (Menu.exec(S->Command->mapToGlobal(At)) == Edit) EditHistory(S->Command);
  });
}

// Runs after Cancel too, so a list changed through EditHistory is stored even when the task's
// values are not taken over. The combo boxes can still be read here, because child widgets are
// deleted later, in the base class destructor.
TAddProgramsDialog::~TAddProgramsDialog() {
  if (FIniName.empty()) return;
  SaveComboHistory(FIniName, "PreCommands", true, FPre.Command, kStoredCommands, true);
  SaveComboHistory(FIniName, "PostCommands", true, FPost.Command, kStoredCommands, true);
}

void TAddProgramsDialog::Init(const std::string& IniName) {
  FIniName = IniName;
  if (IniName.empty()) return;
  LoadComboHistory(IniName, "PreCommands", FPre.Command, kStoredCommands, true);
  LoadComboHistory(IniName, "PostCommands", FPost.Command, kStoredCommands, true);
}

// Lets the user edit a copy of the list and rebuilds the combo box from it. clear() also empties
// the edit field, so the text being typed is saved before and put back afterwards.
void TAddProgramsDialog::EditHistory(QComboBox* Combo) {
  std::vector<std::string> Items = ComboItems(Combo);
  const QString Text = Combo->currentText();
  if (!EditHistoryList(ToTPoint(CornerPos(Combo, TCorner::BottomLeft)), FromQ(Combo->toolTip()), std::string(), Items))
    return;
  Combo->clear();
  for (const std::string& Item : Items) Combo->addItem(ToQ(Item));
  Combo->setEditText(Text);
}

void TAddProgramsDialog::ShowSide(TSide& Side, const TExternalProg& Prog) {
  const TExtWait Wait = SplitExtWait(Prog.Wait);
  Side.Command->setEditText(ToQ(Prog.Command));
  {
    // Without the blocker, switching the group on would emit toggled and run CheckConsole,
    // although the saved console setting is shown below and no lookup is wanted.
    const QSignalBlocker Block(Side.Group);
    Side.Group->setChecked(Wait.Active);
  }
  Side.IgnoreTimeout->setChecked(Wait.IgnoreTimeout);
  Side.Elevate->setChecked(Wait.Elevate);
  Side.Console->setChecked(Wait.ShowConsole);
  (Wait.Timeout != 0 ? Side.WaitLimit : Side.WaitEnd)->setChecked(true);
  // A timeout of 0 means waiting for the end, which the field, starting at 1, cannot show. It then
  // offers 5 as a starting value, and TakeSide still writes 0 while WaitEnd is selected.
  Side.Seconds->setValue(Wait.Timeout != 0 ? Wait.Timeout : 5);
  // Set directly, because toggled is emitted only when the radio button's state changes and may
  // not have fired above.
  Side.Seconds->setEnabled(Wait.Timeout != 0);
}

// Reads the command before touching the combo box, whose list is then extended and cut from its
// end. Only Command and Wait are written here; ErrorLevel differs in meaning between the sides and
// is left to Execute.
void TAddProgramsDialog::TakeSide(TSide& Side, TExternalProg& Prog) {
  Prog.Command = FromQ(Side.Command->currentText());
  if (!Prog.Command.empty()) {
    AddComboHistory(Side.Command, DequoteWholeCommand(Prog.Command));
    while (Side.Command->count() > kStoredCommands) Side.Command->removeItem(Side.Command->count() - 1);
  }
  TExtWait Wait;
  // A program without a command cannot run.
  Wait.Active = Side.Group->isChecked() && !Prog.Command.empty();
  Wait.Timeout = Side.WaitLimit->isChecked() ? Side.Seconds->value() : 0;
  Wait.IgnoreTimeout = Side.IgnoreTimeout->isChecked();
  Wait.Elevate = Side.Elevate->isChecked();
  Wait.ShowConsole = Side.Console->isChecked();
  Prog.Wait = BuildExtWait(Wait);
}

// Ticks the console box by what the command turns out to be. An empty command leaves the box as it
// is, while a command that is not found clears it.
void TAddProgramsDialog::CheckConsole(TSide& Side) {
  const std::string Command = FromQ(Side.Command->currentText());
  if (Command.empty()) return;
  bool IsConsole = false;
  int Kind = 0;
  const bool Found = CheckExternalCommand(Command, IsConsole, Kind);
  Side.Console->setChecked(Found && IsConsole);
}

void TAddProgramsDialog::SelectProgram(TSide& Side, bool After) {
  QFileDialog Dialog(this, ZvTr(After ? "Select program to be executed after backup"
                                      : "Select program to be executed before backup"));
  Dialog.setObjectName(QStringLiteral("dlgProgram"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  // The filters are selected below by position, 1 for scripts and 2 for desktop entries, so this
  // order must be kept.
  SetFileTypeItems(&Dialog, std::string(_("all|*")) + "|" + _("Shell scripts|*.sh") + "|" + _("Desktop entries|*.desktop"));
  std::string Current = FromQ(Side.Command->currentText());
  if (Current.empty() && After) Current = PostStartFromPre(FromQ(FPre.Command->currentText()));
  // With an empty field after the backup, Current is already a start path derived from the command
  // before it and is used whole. Otherwise the program has to be separated from its arguments.
  const std::string Program = After && FromQ(Side.Command->currentText()).empty() ? Current : CommandProgram(Current);
  if (Program.empty()) {
    Dialog.setDirectory(ToQ(FPath));
  } else {
    Dialog.setDirectory(ToQ(ExtractFileDir(MakeAbsolutePath(AddPathDelimiter(FPath), Program))));
    if (!FromQ(Side.Command->currentText()).empty()) Dialog.selectFile(ToQ(ExtractFileName(Program)));
    if (GetFileExtNoDot(Program) == "sh") Dialog.selectNameFilter(Dialog.nameFilters().value(1));
    if (GetFileExtNoDot(Program) == "desktop") Dialog.selectNameFilter(Dialog.nameFilters().value(2));
  }
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  const QString Chosen = Dialog.selectedFiles().first();
  // A path with a space is quoted so that it stays one word: /opt/my tools/run.sh becomes "/opt/my
  // tools/run.sh" with the quotes, while /opt/run.sh is entered unchanged.
  Side.Command->setEditText(Chosen.contains(QLatin1Char(' ')) ? QLatin1Char('"') + Chosen + QLatin1Char('"') : Chosen);
  CheckConsole(Side);
}

// ErrorLevel is a plain exit code limit for the program before the backup, but a set of flag bits
// for the one after it, which is why one fills a number field and the other four boxes.
void TAddProgramsDialog::Prepare(const std::string& APath, const TExternalProg& PreCmd, int Encrypt,
                                 const TExternalProg& PostCmd) {
  FPath = APath;
  ShowSide(FPre, PreCmd);
  ShowSide(FPost, PostCmd);
  spErrorLevel->setValue(PreCmd.ErrorLevel);
  cbPostCancelled->setChecked((PostCmd.ErrorLevel & kPostSkipCancelled) != 0);
  cbPostErrors->setChecked((PostCmd.ErrorLevel & kPostSkipErrors) != 0);
  cbPostNoFiles->setChecked((PostCmd.ErrorLevel & kPostSkipNoFiles) != 0);
  cbPostIgnore->setChecked((PostCmd.ErrorLevel & kPostIgnoreErrorLevel) != 0);
  cbEncrypt->setVisible(Encrypt >= 0);
  cbEncrypt->setChecked(Encrypt == 1);
  FPre.Command->setFocus();
}

bool TAddProgramsDialog::Execute(const std::string& APath, TExternalProg& PreCmd, int& Encrypt,
                                 TExternalProg& PostCmd) {
  Prepare(APath, PreCmd, Encrypt, PostCmd);
  SetPosition(kScreenCentrePos);
  // The qualified call is needed because this class's own Execute hides the base class function of
  // that name.
  if (TZvDialog::Execute() != mrOk) return false;
  TakeSide(FPre, PreCmd);
  TakeSide(FPost, PostCmd);
  PreCmd.ErrorLevel = spErrorLevel->value();
  PostCmd.ErrorLevel = (cbPostCancelled->isChecked() ? kPostSkipCancelled : 0) |
                       (cbPostErrors->isChecked() ? kPostSkipErrors : 0) |
                       (cbPostNoFiles->isChecked() ? kPostSkipNoFiles : 0) |
                       (cbPostIgnore->isChecked() ? kPostIgnoreErrorLevel : 0);
  // By now the dialog is closed, so isVisible() would be false in either case. isVisibleTo tells
  // whether the box itself was hidden by Prepare.
  if (cbEncrypt->isVisibleTo(this)) Encrypt = cbEncrypt->isChecked() ? 1 : 0;
  return true;
}

bool EditExternalPrograms(const std::string& TaskDir, TExternalProg& PreCmd, TExternalProg& PostCmd, int& Encrypt,
                          QWidget* Parent) {
  // The histories are written when this object goes out of scope, after the results have been
  // handed over.
  TAddProgramsDialog Dialog(Parent);
  Dialog.Init(SettingsFileName);
  return Dialog.Execute(TaskDir, PreCmd, Encrypt, PostCmd);
}
