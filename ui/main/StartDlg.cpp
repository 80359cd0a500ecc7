/*
 * Provides three modal dialogs: the confirmation before a task starts, the choice to suspend or
 * hibernate after an immediate backup, and an information box with an optional extra button. They
 * share one pattern: the constructor ties each button to a result code, Prepare fills in the texts
 * and sets the focus, and Execute calls Prepare, runs the dialog and returns the code. The free
 * functions at the end of each section create a dialog for a single call, so no state passes from
 * one call to the next.
 */
#include "ui/main/StartDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "app/logic/AutoBackups.h"
#include "app/logic/StartUp.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/main/TaskSymbols.h"

namespace {

// Auto-default is off so that Enter goes to the button marked as default, not to whichever button
// has the focus. Parent owns the new button.
QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  return Button;
}

QLabel* NewLabel(QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

}  // namespace

// ---- TStartDialog ------------------------------------------------------------

TStartDialog::TStartDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TStartDialog"));
  // Set before the dialog is shown, because Qt hides a visible window when its flags change.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* Layout = new QVBoxLayout(this);
  laTaskName = NewLabel(this, "laTaskName");
  QFont Bold = laTaskName->font();
  Bold.setBold(true);
  laTaskName->setFont(Bold);
  auto* Symbols = new QHBoxLayout();
  Symbols->setObjectName(QStringLiteral("laySymbols"));
  imgMode = NewSymbolLabel(this, "imgMode");
  imgSched = NewSymbolLabel(this, "imgSched");
  imgAuto = NewSymbolLabel(this, "imgAuto");
  imgExec = NewSymbolLabel(this, "imgExec");
  imgMail = NewSymbolLabel(this, "imgMail");
  imgSec = NewSymbolLabel(this, "imgSec");
  // The stretch of 1 gives the name all the spare width and keeps the symbols together at the
  // right.
  Symbols->addWidget(laTaskName, 1);
  // The display order differs from the order of creation: imgAuto stands before imgSched, as in
  // the list Prepare passes to ShowTaskSymbols. Keep the two lists alike.
  for (QLabel* L : {imgMode, imgAuto, imgSched, imgExec, imgMail, imgSec}) Symbols->addWidget(L);
  Layout->addLayout(Symbols);

  auto* Grid = new QGridLayout();
  Grid->setObjectName(QStringLiteral("layDetails"));
  laDest = NewLabel(this, "laDest");
  laDest->setText(ZvTr("Destination:"));
  edDest = new QLineEdit(this);
  edDest->setObjectName(QStringLiteral("edDest"));
  edDest->setReadOnly(true);
  laDest->setBuddy(edDest);
  Grid->addWidget(laDest, 0, 0);
  Grid->addWidget(edDest, 0, 1);
  laMethod = NewLabel(this, "laMethod");
  laMode = NewLabel(this, "laMode");
  laLastBackup = NewLabel(this, "laLastBackup");
  // These labels have no field beside them, so each spans both columns: row 1, column 0, one row
  // high, two columns wide.
  Grid->addWidget(laMethod, 1, 0, 1, 2);
  Grid->addWidget(laMode, 2, 0, 1, 2);
  Grid->addWidget(laLastBackup, 3, 0, 1, 2);
  Layout->addLayout(Grid);
  meNote = new QPlainTextEdit(this);
  meNote->setObjectName(QStringLiteral("meNote"));
  meNote->setReadOnly(true);
  meNote->setAccessibleName(ZvTr("Task description"));
  Layout->addWidget(meNote);

  auto* Buttons = new QHBoxLayout();
  Buttons->setObjectName(QStringLiteral("layButtons"));
  btStart = NewButton(this, "btStart", ZvTr("Start backup"));
  btStart->setDefault(true);
  btEdit = NewButton(this, "btEdit", ZvTr("Edit"));
  btControl = NewButton(this, "btControl", ZvTr("Control Panel"));
  btCancel = NewButton(this, "btCancel", ZvTr("Cancel"));
  Buttons->addStretch();
  for (QPushButton* B : {btStart, btEdit, btControl, btCancel}) Buttons->addWidget(B);
  Layout->addLayout(Buttons);
  // The codes are cast because the dialog base works with TModalResult, while Execute hands them
  // back as int for comparison with the same constants.
  SetButtonResult(btStart, static_cast<TModalResult>(kStartBackup));
  SetButtonResult(btEdit, static_cast<TModalResult>(kStartEdit));
  SetButtonResult(btControl, static_cast<TModalResult>(kStartControlPanel));
  SetButtonResult(btCancel, static_cast<TModalResult>(kStartCancel));
  // The same code as the Cancel button, so callers have a single value that means "do not start".
  SetCancelResult(static_cast<TModalResult>(kStartCancel));
  setMinimumWidth(ScaleByMonitor(480, this));
  // The dialog stands for itself on the screen, not beside a main window.
  SetPosition(kScreenCentrePos);
}

void TStartDialog::Prepare(const std::string& Title, const std::string& TaskName,
                           const TStartTaskInfo& Info) {
  setWindowTitle(ToQ(Title));
  laTaskName->setText(ToQ(TaskName));
  laTaskName->setToolTip(ToQ(TaskName));
  ShowTaskSymbols({imgMode, imgAuto, imgSched, imgExec, imgMail, imgSec}, Info);
  edDest->setText(ToQ(Info.Destination));
  edDest->setToolTip(ToQ(Info.DestinationHint));
  edDest->setPlaceholderText(ZvTr("Destination:") + QLatin1Char(' ') + ToQ(Info.Destination));
  laMethod->setText(ToQ(Info.Method));
  laMode->setText(ToQ(Info.Mode));
  laLastBackup->setText(ToQ(Info.LastBackup));
  // Visibility is set on each call, not only switched off, so a dialog prepared again for a task
  // with a last backup shows the label once more. The note below follows the same rule.
  laLastBackup->setVisible(!Info.LastBackup.empty());
  QStringList Lines;
  // Line breaks go only between the lines: three note lines give two breaks and no empty line at
  // the end.
  for (const std::string& Line : Info.Note) Lines << ToQ(Line);
  meNote->setPlainText(Lines.join(QLatin1Char('\n')));
  meNote->setVisible(!Info.Note.empty());
  // The read-only destination field was created before the buttons and could otherwise receive the
  // initial focus.
  btStart->setFocus();
}

// Reads the task before anything is shown. If that fails, the user gets the error message and the
// caller gets kStartCancel, the same answer as a cancelled dialog, so a caller need not handle the
// failure separately.
int TStartDialog::Execute(const std::string& Title, const std::string& TaskName) {
  TStartTaskInfo Info;
  TStartTaskSources Sources;
  Sources.SettingsFile = SettingsFileName;
  Sources.Now = FileTimeToLocalDateTimeDef(CurrentFileTime());
  if (!ReadStartTaskInfo(TaskName, Sources, Info)) {
    ErrorDialog("Zembra\r\n" + SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {TaskName}));
    return kStartCancel;
  }
  Prepare(Title, TaskName, Info);
  return TZvDialog::Execute();
}

int ConfirmTaskStart(const std::string& Title, const std::string& TaskFile) {
  TStartDialog Dialog;
  return Dialog.Execute(Title, TaskFile);
}

// ---- TStartImmDialog ------------------------------------------------------------

TStartImmDialog::TStartImmDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TStartImmDialog"));
  auto* Layout = new QHBoxLayout(this);
  btBackup = NewButton(this, "btBackup", ZvTr("Perform backup"));
  btBackup->setDefault(true);
  // The line break is replaced after the translation, because the text to look up contains "\r\n"
  // while the caption should hold a plain "\n". A translated text is converted in the same way.
  btStandby = NewButton(this, "btStandby", ZvTr("Perform backup,\r\nthen suspend").replace(QLatin1String("\r\n"), QLatin1String("\n")));
  btHibernate = NewButton(this, "btHibernate", ZvTr("Perform backup,\r\nthen hibernate").replace(QLatin1String("\r\n"), QLatin1String("\n")));
  btCancel = NewButton(this, "btCancel", ZvTr("Cancel"));
  for (QPushButton* B : {btBackup, btStandby, btHibernate, btCancel}) Layout->addWidget(B);
  SetButtonResult(btBackup, static_cast<TModalResult>(kStartImmBackup));
  SetButtonResult(btStandby, static_cast<TModalResult>(kStartImmStandby));
  SetButtonResult(btHibernate, static_cast<TModalResult>(kStartImmHibernate));
  SetButtonResult(btCancel, static_cast<TModalResult>(kStartImmCancel));
  SetCancelResult(static_cast<TModalResult>(kStartImmCancel));
}

void TStartImmDialog::Prepare(const std::string& TaskName) {
  setWindowTitle(ZvTr("Backup task: ") + ToQ(TaskName));
  btBackup->setFocus();
}

int TStartImmDialog::Execute(TPoint Pos, const std::string& TaskName) {
  Prepare(TaskName);
  // The lower-right corner 20 pixels left of and above the mouse, but not
  // closer than 10 pixels to the work area's left and top edges.
  adjustSize();
  // The primary screen is the fallback, since screenAt returns null for a point that lies on no
  // screen.
  QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  if (QScreen* S = QGuiApplication::screenAt(QPoint(Pos.X, Pos.Y))) Area = S->availableGeometry();
  // Needs the size settled by adjustSize above. With the mouse at 1000, 700 and a dialog of 400 by
  // 60, the corner is 580, 620. With the mouse at X 200 the sum is -220, so on a work area
  // starting at 0 Left becomes 10.
  const int Left = std::max(Area.left() + 10, Pos.X - 20 - width());
  const int Top = std::max(Area.top() + 10, Pos.Y - 20 - height());
  // Only two negative coordinates together mean "no position given". A single negative one is
  // still a real point, as on a monitor to the left of the primary screen.
  SetPosition(Pos.X < 0 && Pos.Y < 0 ? kDefaultDialogPos : TPoint{Left, Top});
  return TZvDialog::Execute();
}

int AskStartImmediate(TPoint Pos, const std::string& TaskName) {
  TStartImmDialog Dialog;
  return Dialog.Execute(Pos, TaskName);
}

// ---- TShowInfoDialog ---------------------------------------------------------------

TShowInfoDialog::TShowInfoDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TShowInfoDialog"));
  auto* Layout = new QVBoxLayout(this);
  laInfo = NewLabel(this, "laInfo");
  laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laStatus1 = NewLabel(this, "laStatus1");
  laStatus2 = NewLabel(this, "laStatus2");
  // Both lines take no room in the layout until ShowStatus fills them.
  laStatus1->setVisible(false);
  laStatus2->setVisible(false);
  Layout->addWidget(laInfo);
  Layout->addWidget(laStatus1);
  Layout->addWidget(laStatus2);
  auto* Buttons = new QHBoxLayout();
  Buttons->setObjectName(QStringLiteral("layButtons"));
  btExtra = NewButton(this, "btExtra", ZvTr("Control Panel"));
  btClose = NewButton(this, "btClose", ZvTr("Close"));
  btClose->setDefault(true);
  Buttons->addStretch();
  Buttons->addWidget(btExtra);
  Buttons->addWidget(btClose);
  Layout->addLayout(Buttons);
  SetButtonResult(btExtra, static_cast<TModalResult>(kInfoButton));
  SetButtonResult(btClose, static_cast<TModalResult>(kInfoClose));
  SetCancelResult(static_cast<TModalResult>(kInfoClose));
  setMinimumWidth(ScaleByMonitor(320, this));
}

void TShowInfoDialog::Prepare(const std::string& Title, const std::string& Text,
                              const std::string& ButtonText, bool ShowButton) {
  setWindowTitle(ToQ(Title));
  laInfo->setText(ToQ(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  // An empty ButtonText keeps the present caption, which is "Control Panel" from the constructor
  // unless an earlier call changed it.
  if (!ButtonText.empty()) btExtra->setText(ToQ(ButtonText));
  btExtra->setVisible(ShowButton);
  btClose->setFocus();
}

int TShowInfoDialog::Execute(const std::string& Title, const std::string& Text,
                             const std::string& ButtonText, TPoint Pos, bool BottomRight,
                             bool ShowButton) {
  Prepare(Title, Text, ButtonText, ShowButton);
  // Must follow Prepare and precede the placing: the texts decide the size, and the BottomRight
  // case subtracts it.
  adjustSize();
  // Two negative coordinates ask for the centre of the screen, and this goes before BottomRight.
  if (Pos.X < 0 && Pos.Y < 0) {
    SetPosition(kScreenCentrePos);
  } else if (BottomRight) {
    // Pos is the lower-right corner here: 800, 600 with a dialog of 320 by 120 puts the upper-left
    // corner at 480, 480.
    SetPosition(TPoint{Pos.X - width(), Pos.Y - height()});
  } else {
    SetPosition(Pos);
  }
  return TZvDialog::Execute();
}

// Prepare and Execute leave these two lines alone, so once shown they stay visible for the life of
// the dialog, even with empty texts.
void TShowInfoDialog::ShowStatus(const std::string& TimeStatus, const std::string& FileStatus) {
  laStatus1->setText(ToQ(TimeStatus));
  laStatus2->setText(ToQ(FileStatus));
  laStatus1->setVisible(true);
  laStatus2->setVisible(true);
}

// The parameter order differs from Execute: ShowButton comes before BottomRight here and after it
// there. Both are bool, so the compiler would not notice a swap.
int ShowInfoBox(const std::string& Title, const std::string& Text, const std::string& ButtonText,
                bool ShowButton, bool BottomRight, TPoint Pos) {
  TShowInfoDialog Dialog;
  return Dialog.Execute(Title, Text, ButtonText, Pos, BottomRight, ShowButton);
}
