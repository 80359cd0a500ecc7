/*
 * Lets the user edit a list of captioned programs on a private copy and hands the copy back when
 * the dialog ends with OK. Execute loads the caller's list into list_, the button handlers change
 * list_, and a change ends in Refresh, which rebuilds the list widget from it. Widget rows and
 * list_ indices therefore match, and the handlers use the current row directly as an index.
 * ShowAppListDialog runs the same dialog on the utilities of the program settings and saves them
 * afterwards.
 */
#include "ui/main/AppListDlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/logic/ProgramSettings.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/main/PrefsDlg.h"

namespace {

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
  auto* B = new QPushButton(Text, Parent);
  B->setObjectName(QString::fromLatin1(Name));
  // Push buttons in a dialog are auto-default and would take Enter while focused; switched off,
  // Enter stays with btOk, the default button.
  B->setAutoDefault(false);
  return B;
}

// The program file of a stored command line.
std::string ProgramOf(const std::string& AppPath) {
  // The reader works on a copy, so the stored command line keeps its arguments.
  std::string Rest = AppPath;
  return ReadNextQuotedItem(Rest, ' ', '"');
}

}  // namespace

TAppListDialog::TAppListDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TAppListDialog"));
  auto* Main = new QHBoxLayout(this);
  auto* Left = new QVBoxLayout();
  lbApps = new QListWidget(this);
  lbApps->setObjectName(QStringLiteral("lbApps"));
  edPath = new QLineEdit(this);
  edPath->setObjectName(QStringLiteral("edPath"));
  edPath->setReadOnly(true);
  laPath = new QLabel(this);
  laPath->setObjectName(QStringLiteral("laPath"));
  laPath->setBuddy(edPath);
  Left->addWidget(lbApps, 1);
  Left->addWidget(laPath);
  Left->addWidget(edPath);
  Main->addLayout(Left, 1);

  auto* Right = new QVBoxLayout();
  auto* App = new QGroupBox(this);
  App->setObjectName(QStringLiteral("gbApplication"));
  auto* AppL = new QVBoxLayout(App);
  btAdd = Button(App, "btAdd", {});
  btRemove = Button(App, "btRemove", {});
  btChange = Button(App, "btChange", {});
  btRename = Button(App, "btRename", {});
  for (QWidget* W : {btAdd, btRemove, btChange, btRename}) AppL->addWidget(W);
  auto* Order = new QGroupBox(this);
  Order->setObjectName(QStringLiteral("gbOrder"));
  auto* OrderL = new QHBoxLayout(Order);
  btUp = Button(Order, "btUp", QString(QChar(0x25B2)));
  btDown = Button(Order, "btDown", QString(QChar(0x25BC)));
  OrderL->addWidget(btUp);
  OrderL->addWidget(btDown);
  btOk = Button(this, "btOk", {});
  btOk->setDefault(true);
  btCancel = Button(this, "btCancel", {});
  Right->addWidget(App);
  Right->addWidget(Order);
  Right->addStretch();
  Right->addWidget(btOk);
  Right->addWidget(btCancel);
  Main->addLayout(Right);
  SetButtonResult(btOk, mrOk);
  SetButtonResult(btCancel, mrCancel);

  connect(lbApps, &QListWidget::currentRowChanged, this, [this] { ShowPath(); });
  connect(btAdd, &QPushButton::clicked, this, [this] { Add(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { Remove(); });
  connect(btRename, &QPushButton::clicked, this, [this] { Rename(); });
  connect(btChange, &QPushButton::clicked, this, [this] { Change(); });
  connect(btUp, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(btDown, &QPushButton::clicked, this, [this] { Move(1); });
  // A member function object, so the file choice can be replaced after construction. Folder
  // "/usr/bin" with File "gimp" starts at "/usr/bin/gimp"; without a File the dialog just opens in
  // Folder. Cancel yields an empty string, which Add and Change take as "no choice".
  SelectProgram = [this](const std::string& Folder, const std::string& File) {
    const QString Start = File.empty() ? ToQ(Folder) : ToQ(AddPathDelimiter(Folder) + File);
    return FromQ(QFileDialog::getOpenFileName(this, ZvTr("Select application"), Start,
                                              ZvTr("all") + QStringLiteral(" (*)")));
  };
  setMinimumSize(ScaleByMonitor(420, this), ScaleByMonitor(280, this));
  // Comes last because it writes to the widgets made above, whose texts were left empty until now.
  Retranslate();
}

void TAppListDialog::Retranslate() {
  laPath->setText(ZvTr("Path:"));
  // The group boxes are not members; they are reached as parents of their buttons, so btAdd and
  // btUp must stay direct children of a QGroupBox for these casts to hold.
  static_cast<QGroupBox*>(btAdd->parentWidget())->setTitle(ZvTr("Application"));
  static_cast<QGroupBox*>(btUp->parentWidget())->setTitle(ZvTr("Change order"));
  btAdd->setText(ZvTr("Add"));
  btRemove->setText(ZvTr("Remove"));
  btChange->setText(ZvTr("Change"));
  btRename->setText(ZvTr("Rename"));
  btUp->setAccessibleName(ZvTr("Move item up"));
  btUp->setToolTip(ZvTr("Move item up"));
  btDown->setAccessibleName(ZvTr("Move item down"));
  btDown->setToolTip(ZvTr("Move item down"));
  lbApps->setAccessibleName(ZvTr("Application"));
  btOk->setText(ZvTr("OK"));
  btCancel->setText(ZvTr("Cancel"));
}

void TAppListDialog::Prepare(const std::string& ATitle, const std::string& AppPath, const TAppList& AList) {
  setWindowTitle(ToQ(ATitle));
  // Add starts its file dialog in this folder when no entry is selected.
  appPath_ = AppPath;
  list_.Assign(AList);
  Refresh(0);
}

bool TAppListDialog::Execute(TPoint APos, const std::string& ATitle, const std::string& AppPath,
                             TAppList& AList) {
  Prepare(ATitle, AppPath, AList);
  SetPosition(APos);
  // The qualified name is needed: the four-parameter Execute of this class hides the inherited
  // one.
  if (TZvDialog::Execute() != mrOk) return false;
  AList.Assign(list_);
  return true;
}

// Rebuilds the widget with its signals blocked, so ShowPath does not run against a half-filled
// list. The closing ShowPath call covers the case where the row stays -1 and no signal comes, as
// with an empty list.
void TAppListDialog::Refresh(int Select) {
  lbApps->blockSignals(true);
  lbApps->clear();
  for (const TAppDesc& App : list_.Items()) lbApps->addItem(ToQ(App.Caption));
  lbApps->blockSignals(false);
  if (Select >= 0 && Select < list_.Count()) {
    lbApps->setCurrentRow(Select);
  } else {
    lbApps->setCurrentRow(-1);
  }
  ShowPath();
}

void TAppListDialog::ShowPath() {
  const int Row = lbApps->currentRow();
  edPath->setText(Row >= 0 && Row < list_.Count() ? ToQ(list_.Apps(Row)) : QString());
}

TPoint TAppListDialog::InputPos(QWidget* Button) const {
  const QPoint P = Button->mapToGlobal(QPoint(0, Button->height()));
  return TPoint{P.x() - ScaleByMonitor(100, this), P.y() + ScaleByMonitor(10, this)};
}

// Text goes in as the preset and comes out as the user's caption. On false the callers return
// before they touch list_.
bool TAppListDialog::AskCaption(QWidget* Button, const std::string& Program, std::string& Text) {
  return InputText(InputPos(Button), SafeFormat(_("Application (%s)"), {ExtractFileName(Program)}),
                   _("Description:"), false, Text);
}

void TAppListDialog::Add() {
  const int Row = lbApps->currentRow();
  // A new program is looked for beside the selected one, which suits several tools kept in one
  // folder.
  const std::string Folder = Row >= 0 ? ExtractFilePath(ProgramOf(list_.Apps(Row))) : appPath_;
  const std::string Program = SelectProgram(Folder, {});
  if (Program.empty()) return;
  // The proposed caption is the bare file name: "/opt/tools/view.sh" gives "view".
  std::string Text = ChangeExtension(ExtractFileName(Program), "");
  if (!AskCaption(btAdd, Program, Text)) return;
  Refresh(list_.AddApp(Text, Program));
}

void TAppListDialog::Remove() {
  const int Row = lbApps->currentRow();
  if (Row < 0 || Row >= list_.Count()) return;
  if (!ConfirmDialogAt(InputPos(btRemove), SafeFormat(_("Remove application: \"%s\"?"), {list_.Captions(Row)}),
                       mbYes, dmActiveForm)) {
    return;
  }
  // The list is rebuilt without the chosen row and then assigned back, which keeps the order of
  // the others.
  TAppList Rest;
  for (int I = 0; I < list_.Count(); ++I) {
    if (I != Row) Rest.AddApp(list_.Captions(I), list_.Apps(I));
  }
  list_.Assign(Rest);
  // Selects the entry that moved up into the gap, or the new last one: removing row 2 of 3 gives
  // min(2, 1) = 1. Removing the sole entry gives -1, which Refresh shows as no selection.
  Refresh(std::min(Row, list_.Count() - 1));
}

void TAppListDialog::Rename() {
  const int Row = lbApps->currentRow();
  if (Row < 0 || Row >= list_.Count()) return;
  std::string Text = list_.Captions(Row);
  if (!AskCaption(btRename, ProgramOf(list_.Apps(Row)), Text)) return;
  list_.PutCaption(Row, Text);
  Refresh(Row);
}

void TAppListDialog::Change() {
  const int Row = lbApps->currentRow();
  if (Row < 0 || Row >= list_.Count()) return;
  const std::string Old = ProgramOf(list_.Apps(Row));
  const std::string Program = SelectProgram(ExtractFilePath(Old), ExtractFileName(Old));
  if (Program.empty()) return;
  std::string Text = ChangeExtension(ExtractFileName(Program), "");
  // Both questions are answered before list_ is written, so a cancel at either leaves caption and
  // program as they were.
  if (!AskCaption(btChange, Program, Text)) return;
  list_.PutCaption(Row, Text);
  list_.PutApp(Row, Program);
  Refresh(Row);
}

void TAppListDialog::Move(int Step) {
  const int Row = lbApps->currentRow();
  const int To = Row + Step;
  // Row needs its own test: with nothing selected it is -1, and a step down would give To = 0, a
  // valid index.
  if (Row < 0 || To < 0 || To >= list_.Count()) return;
  // A copy, since the next two calls overwrite this row before its values reach row To.
  const TAppDesc A{list_.Captions(Row), list_.Apps(Row)};
  list_.PutCaption(Row, list_.Captions(To));
  list_.PutApp(Row, list_.Apps(To));
  list_.PutCaption(To, A.Caption);
  list_.PutApp(To, A.AppPath);
  Refresh(To);
}

bool EditAppList(TPoint Pos, const std::string& Title, const std::string& Folder, TAppList& List) {
  TAppListDialog Dialog;
  return Dialog.Execute(Pos, Title, Folder, List);
}

bool ShowAppListDialog(QWidget* Parent) {
  TProgramSettings* Settings = PrefsHostSettings();
  if (Settings == nullptr) return false;
  TAppListDialog Dialog(Parent);
  // Execute writes into Settings->Utilities itself on OK, so the settings already hold the new
  // list when SaveUtilities runs.
  if (!Dialog.Execute(kDefaultDialogPos, _("Edit list of utility programs"), "/usr/bin/", Settings->Utilities)) {
    return false;
  }
  Settings->SaveUtilities();
  return true;
}
