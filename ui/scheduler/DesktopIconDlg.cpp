/*
 * Edits the settings of a shortcut and turns them into a string of start options. Prepare resets
 * all controls and then lays the parsed options over them; Options reads the controls back, and
 * Execute hands everything to the caller after OK. Switches the dialog does not show travel
 * through FOpt unchanged, apart from an error mask that is replaced. The task field and the
 * description change when an automatic backup is picked from the drop-down list, and FTask and
 * FDesc keep the given texts so that the choice can be undone.
 */
#include "ui/scheduler/DesktopIconDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "core/DisplayTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/scheduler/ErrorActionDlg.h"
#include "ui_DesktopIconDlg.h"

namespace {

// A drop-down list that reports when it closes and what was chosen then
// (-1 for nothing): the list of automatic backups is shown only while it
// is open.
class TDropList : public QComboBox {
public:
  // Remembers the item the user picked until the queued call in hidePopup reports it.
  explicit TDropList(QWidget* Parent) : QComboBox(Parent) {
    connect(this, &QComboBox::activated, this, [this](int Index) { chosen_ = Index; });
  }
  std::function<void(int Chosen)> OnCloseUp;
  // Forgets the last choice and selects no item, so closing the list without a pick reports -1.
  // The box is normally hidden and has to be shown before its popup can open.
  void Drop() {
    chosen_ = -1;
    setCurrentIndex(-1);
    show();
    showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // Qt hides the list before it reports the item clicked.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // If the popup is closed more than once before the queued calls run, the first one hides
          // the box and reports; the others find it hidden and stop here.
          if (!isVisible()) return;
          hide();
          // The choice is handed over and reset to -1 in one step, so it cannot be reported twice.
          if (OnCloseUp) OnCloseUp(std::exchange(chosen_, -1));
        },
        Qt::QueuedConnection);
  }

private:
  int chosen_ = -1;
};

// Items of a switch list other than the "erractions" switch.
std::string WithoutErrorActions(const std::string& Options) {
  // Takes the items off a copy one at a time and joins the ones to keep into a new list, each with
  // a blank in front.
  std::string Rest = Options;
  std::string Result;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, U' ', U'"');
    // Skipping empty items also protects the next line, since substr(1) throws on an empty string.
    if (Item.empty()) continue;
    // The name is compared without the item's first character, the switch sign; the item itself is
    // kept whole for the result.
    std::string Value = Item.substr(1);
    if (MatchOption(Value, "erractions")) continue;
    // An item that contains a blank needs its quotes again, or it would be read as two items next
    // time.
    Result += ' ' + QuoteIfNeeded(Item, " ");
  }
  return Result;
}

}  // namespace

TDesktopIconDialog::TDesktopIconDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TDesktopIconDialog>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* List = new TDropList(this);
  List->setObjectName(QStringLiteral("cbAutoTask"));
  // The list is opened by the tool button alone and is not a stop for the Tab key.
  List->setFocusPolicy(Qt::NoFocus);
  List->setAccessibleName(ZvTr("Automatic backups"));
  List->hide();
  List->OnCloseUp = [this](int Chosen) { AutoTaskChosen(Chosen); };
  cbAutoTask = List;
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->btAutoTask, &QToolButton::clicked, this, [this] { ShowAutoTaskList(); });
  // The box for changing the action is hidden while parallel runs are ticked; AutoTaskChosen
  // follows the same rule when it restores the box.
  connect(ui->cbParallel, &QCheckBox::toggled, this, [this](bool Ticked) { ui->cbAction->setVisible(!Ticked); });
  for (int Action = 0; Action < 8; ++Action) {
    QRadioButton* Button = ActionButton(Action);
    // Clicks by the user arrive here, but setChecked sends no clicked signal, which is why
    // SetOptions calls ActionClicked itself.
    connect(Button, &QRadioButton::clicked, this, [this, Button] { ActionClicked(Button); });
  }
  connect(ui->bbErrorAction, &QPushButton::clicked, this, [this] { EditErrorActions(); });
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TDesktopIconDialog::~TDesktopIconDialog() = default;

// The position in the table is the action number used in TShortcutOptions, so the order must not
// change. Numbers outside 0 to 7 are clamped: 9 gives the last button, -1 gives rbNone.
QRadioButton* TDesktopIconDialog::ActionButton(int Action) const {
  QRadioButton* const Buttons[] = {ui->rbNone,     ui->rbStandby,  ui->rbHibernate, ui->rbLogoff,
                                   ui->rbRestart,  ui->rbShutdown, ui->rbLockDown,  ui->rbHybridDown};
  return Buttons[std::clamp(Action, 0, 7)];
}

// As with ActionButton, the position is the stored status number; values outside 0 to 4 are
// clamped.
QRadioButton* TDesktopIconDialog::StatusButton(int Status) const {
  QRadioButton* const Buttons[] = {ui->rbStatusHidden, ui->rbStatusClose, ui->rbStatusWait, ui->rbStatusError,
                                   ui->rbStatusOnError};
  return Buttons[std::clamp(Status, 0, 4)];
}

// retranslateUi writes the form's own texts again, so the caption and task text set at run time
// are saved before and put back after it.
void TDesktopIconDialog::Retranslate() {
  const QString Title = windowTitle();
  const QString Tasks = ui->edTasks->text();
  ui->retranslateUi(this);
  setWindowTitle(Title);
  ui->edTasks->setText(Tasks);
  if (ui->bbErrorAction->isEnabled()) {
    ui->bbErrorAction->setToolTip(ToQ(SafeFormat(_("Disable %s on errors"), {FAct})));
  }
}

// The order matters: FTask must be set before ShowTasks reads it, and the defaults must stand
// before SetOptions puts the given options over them.
void TDesktopIconDialog::Prepare(const std::string& ACaption, const std::string& ATasks,
                                 const std::string& AAutoTasks, const std::string& Shortcut,
                                 const std::string& Description, const std::string& Options, int RunAsStat) {
  setWindowTitle(ToQ(ACaption));
  ui->edShortcut->setText(ToQ(Shortcut));
  ui->edDescription->setText(ToQ(Description));
  FTask = ATasks;
  FDesc = Description;
  FAutoAvailable = !AAutoTasks.empty();
  ShowTasks(FAutoAvailable);
  FillAutoTasks(AAutoTasks);
  FAutoTaskNr = -1;
  ActErr = 0;
  FAct.clear();
  StatusButton(1)->setChecked(true);
  ui->rbNone->setChecked(true);
  ui->cbSplash->setChecked(true);
  ui->cbAction->setChecked(true);
  ui->cbAction->setVisible(true);
  ui->cbParallel->setChecked(false);
  // A negative state hides the run-as box, and Execute then leaves the caller's value alone.
  ui->cbRunAs->setVisible(RunAsStat >= 0);
  ui->cbRunAs->setChecked(false);
  ui->bbErrorAction->setEnabled(false);
  ui->bbErrorAction->setToolTip(QString());
  SetOptions(Options);
  ui->edShortcut->setFocus();
}

// Shows a single task by name and several as a count with the names in the tooltip. For example,
// Docs "My Photos" counts as 2, so the field reads "2 selected tasks" and the tooltip lists both.
void TDesktopIconDialog::ShowTasks(bool AutoAvailable) {
  int Count = 0;
  const std::string Lines = ItemsToLines(FTask, U' ', U'"', Count);
  FTaskCount = Count;
  if (Count > 1) {
    QString Hint = ToQ(Lines);
    Hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->edTasks->setToolTip(Hint);
    ui->edTasks->setText(ToQ(SafeFormat(_("%u selected tasks"), {Count})));
  } else {
    ui->edTasks->setToolTip(QString());
    ui->edTasks->setText(ToQ(FTask));
  }
  // The two controls exclude each other: an automatic backup can replace one task only, and
  // parallel runs need at least two.
  ui->btAutoTask->setVisible(Count <= 1 && AutoAvailable);
  ui->cbParallel->setVisible(Count > 1);
}

// Row 0 is a heading, row 1 stands for all, the given backups follow and "None" comes last. With
// one backup "3: Daily" there are four rows, and AutoTaskChosen accepts rows 1 and 2 as a choice.
void TDesktopIconDialog::FillAutoTasks(const std::string& AAutoTasks) {
  cbAutoTask->clear();
  QStringList Items;
  Items << ZvTr("Automatic backups") + QStringLiteral(":");
  Items << QStringLiteral("0: ") + ZvTr("All") + QStringLiteral(" \"") + ZvTr("By request") + QStringLiteral("\"");
  std::string Rest = AAutoTasks;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, U',', U'"');
    if (!Item.empty()) Items << ToQ(Item);
  }
  Items << ZvTr("None");
  cbAutoTask->addItems(Items);
  cbAutoTask->setMaxVisibleItems(static_cast<int>(Items.size()));
  int Width = 0;
  const QFontMetrics Metrics(cbAutoTask->font());
  for (const QString& Item : Items) Width = std::max(Width, Metrics.horizontalAdvance(Item));
  // The closed box is limited in width, but its popup is not. Where scaling leaves the numbers as
  // they are, a longest text of 250 pixels gives a box of 201 and a popup of at least 260.
  cbAutoTask->setFixedWidth(std::min(Width + ScaleByMonitor(10, this), ScaleByMonitor(201, this)));
  // The open list shows its items whole.
  cbAutoTask->view()->setMinimumWidth(Width + ScaleByMonitor(10, this));
}

void TDesktopIconDialog::SetOptions(const std::string& Options) {
  TShortcutOptions Read;
  SetShortcutOptions(Options, Read);
  FOpt = Read.Other;
  StatusButton(Read.Status)->setChecked(true);
  ui->cbSplash->setChecked(true);
  // A preset action can have its error handling edited, as a clicked one.
  QRadioButton* Action = ActionButton(Read.Action);
  Action->setChecked(true);
  // Action 0 needs no call, as Prepare has already disabled the error button and cleared FAct.
  if (Read.Action != 0) ActionClicked(Action);
}

void TDesktopIconDialog::ShowAutoTaskList() {
  // Under the right end of the task field.
  const QPoint Corner = ui->edTasks->mapTo(this, ui->edTasks->rect().bottomRight());
  // The list is a child of the dialog, so the corner was mapped to dialog coordinates. A right
  // edge at x 300 and a width of 201 give a left edge of 300 - 201 + 1 = 100, flush with the
  // field.
  cbAutoTask->move(Corner.x() - cbAutoTask->width() + 1, Corner.y() + 1);
  cbAutoTask->raise();
  // The cast holds because the constructor stores a TDropList in cbAutoTask.
  static_cast<TDropList*>(cbAutoTask)->Drop();
}

// Rows between the heading and "None" select an automatic backup. "3: Daily" gives number 3 and
// the text "Automatic backup 3: Daily"; the row with number 0 keeps the part after its colon
// behind "Automatic backups:". The heading, "None" and -1 for a list closed without a pick go back
// to the given tasks and description.
void TDesktopIconDialog::AutoTaskChosen(int Index) {
  if (Index > 0 && Index < cbAutoTask->count() - 1) {
    std::string Item = FromQ(cbAutoTask->itemText(Index));
    std::string Rest = Item;
    FAutoTaskNr = static_cast<int>(ReadNextInt(Rest, U':', 1));
    const size_t Colon = Item.find(':');
    const std::string After = Colon == std::string::npos ? Item : Item.substr(Colon + 1);
    const std::string Text = FAutoTaskNr > 0
                                 ? SafeFormat(_("Automatic backup %u: "), {FAutoTaskNr}) + Trim(After)
                                 : std::string(_("Automatic backups")) + ":" + After;
    ui->edTasks->setText(ToQ(Text));
    ui->edTasks->setToolTip(QString());
    ui->edDescription->setText(ToQ(Text));
    ui->cbAction->setVisible(false);
    return;
  }
  FAutoTaskNr = -1;
  ShowTasks(FAutoAvailable);
  ui->edDescription->setText(ToQ(FDesc));
  ui->cbAction->setVisible(!ui->cbParallel->isChecked());
}

void TDesktopIconDialog::ActionClicked(QRadioButton* Button) {
  const bool None = Button == ui->rbNone;
  ui->bbErrorAction->setEnabled(!None);
  // The caption is stored without the mnemonic sign, so "&Restart" becomes "Restart" in the
  // tooltip and in the error dialog.
  FAct = FromQ(Button->text().remove(QLatin1Char('&')));
  ui->bbErrorAction->setToolTip(None ? QString() : ToQ(SafeFormat(_("Disable %s on errors"), {FAct})));
}

void TDesktopIconDialog::EditErrorActions() {
  if (ui->rbNone->isChecked()) return;
  int Mask = ActErr;
  // The leading :: selects the free function, not this method of the same name. It works on a
  // copy, so ActErr changes only after OK there.
  if (::EditErrorActions(ToTPoint(CornerPos(ui->bbErrorAction, TCorner::BottomRight)), FAct, Mask)) ActErr = Mask;
}

// Finds the ticked buttons through the same tables that SetOptions uses, so a status or action
// number comes back as it went in.
std::string TDesktopIconDialog::Options() const {
  TShortcutOptions Result;
  for (int Status = 0; Status < 5; ++Status) {
    if (StatusButton(Status)->isChecked()) Result.Status = Status;
  }
  for (int Action = 0; Action < 8; ++Action) {
    if (ActionButton(Action)->isChecked()) Result.Action = Action;
  }
  Result.Parallel = ui->cbParallel->isChecked();
  Result.NoSplash = ui->cbSplash->isChecked();
  Result.ActionChangeable = ui->cbAction->isChecked();
  Result.ActErr = ActErr;
  // A mask set here replaces one the input carried: two of them would
  // leave the run to take whichever it reads last.
  Result.Other = ActErr > 0 ? WithoutErrorActions(FOpt) : FOpt;
  return GetShortcutOptions(Result);
}

bool TDesktopIconDialog::Execute(const std::string& ACaption, const std::string& ATasks,
                                 const std::string& AAutoTasks, std::string& Shortcut, std::string& Description,
                                 std::string& Options, int& RunAsStat, int& AutoTask) {
  Prepare(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat);
  SetPosition(kScreenCentrePos);
  if (TZvDialog::Execute() != mrOk) return false;
  Shortcut = FromQ(ui->edShortcut->text());
  Description = FromQ(ui->edDescription->text());
  AutoTask = FAutoTaskNr;
  if (RunAsStat >= 0) RunAsStat = ui->cbRunAs->isChecked() ? 1 : 0;
  // The parameter Options hides the method, so the call has to go through this.
  Options = this->Options();
  return true;
}

bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
                           std::string& Shortcut, std::string& Description, std::string& Options, int& RunAsStat,
                           int& AutoTask) {
  TDesktopIconDialog Dialog;
  return Dialog.Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat, AutoTask);
}

bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
                           std::string& Shortcut, std::string& Description, std::string& Options, bool& RunAs,
                           int& AutoTask) {
  // 0 or 1 is never negative, so the run-as box is shown; the caller's RunAs is written only after
  // OK.
  int RunAsStat = RunAs ? 1 : 0;
  if (!ShowDesktopIconDialog(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat, AutoTask)) {
    return false;
  }
  RunAs = RunAsStat == 1;
  return true;
}

bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, std::string& Shortcut,
                           std::string& Description, std::string& Options) {
  // -1 hides the run-as box and the empty list of backups hides the button for them, so neither
  // variable has a result to pass on.
  int RunAsStat = -1;
  int AutoTask = -1;
  return ShowDesktopIconDialog(ACaption, ATasks, "", Shortcut, Description, Options, RunAsStat, AutoTask);
}
