/*
 * Shows the further options of a task one pane at a time and holds edits in the widgets until they
 * are applied. Picking a row calls ShowOptionPane, which fills that pane from Task and disables
 * the apply button; an edit enables it, and ApplyChanges writes the pane in front back to Task and
 * emits Changed. Edits that were not applied are replaced when a pane is filled again. List row,
 * page number and the op constants must agree. Loading is true during filling, so that setting
 * widgets in code does not count as an edit.
 */
#include "ui/editor/OptionPanes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/MessageBox.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/backup/TaskCommands.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

// Upper limit of the buffer field when the destination is not local: 16384 KiB are 16 MiB.
constexpr int kFtpBufferMaxKiB = 16384;
// The limit for a local destination, 512 MiB. In bytes that is 536870912, which still fits the int
// that ApplyChanges computes.
constexpr int kBufferMaxKiB = 524288;
// The bits of the log mode that this pane edits. ApplyChanges clears exactly these and keeps the
// rest of the word, so an option added to the pane needs its bit here too.
constexpr int kLogOptionBits = kLogLevelMask | kLogExtraMessages | kLogPrint | 0x80;
constexpr int kLogErrorSummary = 0x80;

// Combo position of the priorities 1 to 5: "Normal" comes first.
constexpr int kPriorityOfItem[] = {3, 1, 2, 4, 5};

QCheckBox* Check(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Box = new QCheckBox(Text, Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Step = 1) {
  auto* Box = new QSpinBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setRange(Min, Max);
  Box->setSingleStep(Step);
  Box->setGroupSeparatorShown(true);
  return Box;
}

QLabel* Label(QWidget* Parent, const QString& Text, QWidget* Buddy = nullptr) {
  auto* L = new QLabel(Text, Parent);
  L->setWordWrap(true);
  // Purely explanatory texts are created without a buddy and belong to no field.
  if (Buddy) SetLabelOf(L, Buddy);
  return L;
}

}  // namespace

TOptionPanes::TOptionPanes(TBackupTaskData& ATask, QWidget* LogFilePane, QWidget* Parent)
    : QGroupBox(ZvTr("Further options"), Parent), Task(ATask) {
  setObjectName(QStringLiteral("gbOtherOptions"));
  lbOptions = new QListWidget(this);
  lbOptions->setObjectName(QStringLiteral("lbOptions"));
  lbOptions->setAccessibleName(ZvTr("Further options"));
  // The row number is used directly as the page number, so this order must match the order in
  // which the panes are added below: row 6, "Copy settings", opens page 6, paCopy.
  lbOptions->addItems({ZvTr("Task description"), ZvTr("Task security"), ZvTr("Log file"), ZvTr("Log settings"),
                       ZvTr("Filename processing"), ZvTr("Linked directories"), ZvTr("Copy settings"),
                       ZvTr("Copy time out"), ZvTr("Copy priority"), ZvTr("Transfer speed"), ZvTr("Timestamp file"),
                       ZvTr("Skip directories"), ZvTr("Scan directories"), ZvTr("Status display"),
                       ZvTr("Removable media")});
  pcPanes = new QStackedWidget(this);
  pcPanes->setObjectName(QStringLiteral("pcPanes"));
  btnApply = new QPushButton(ZvTr("Apply changes"), this);
  btnApply->setObjectName(QStringLiteral("btnApply"));
  btnApply->setAutoDefault(false);

  // Adds an empty page at the next free number. The order of the calls therefore decides the
  // numbers, and a new pane in the middle shifts those after it.
  auto Pane = [this](const char* Name) {
    auto* P = new QWidget(pcPanes);
    P->setObjectName(QString::fromLatin1(Name));
    pcPanes->addWidget(P);
    return P;
  };

  // 0 Task description
  QWidget* P = Pane("paNote");
  meNote = new QPlainTextEdit(P);
  meNote->setObjectName(QStringLiteral("meNote"));
  // Tab moves on to the next field and is not entered as text, so the keyboard can leave the note.
  meNote->setTabChangesFocus(true);
  auto* L = new QVBoxLayout(P);
  L->addWidget(Label(P, ZvTr("Description for backup task:"), meNote));
  meNote->setAccessibleName(ZvTr("Description for backup task:"));
  L->addWidget(meNote);

  // 1 Task security
  P = Pane("paSecurity");
  edTaskPwd = new QLineEdit(P);
  edTaskPwd->setObjectName(QStringLiteral("edTaskPwd"));
  edTaskPwd2 = new QLineEdit(P);
  edTaskPwd2->setObjectName(QStringLiteral("edTaskPwd2"));
  for (QLineEdit* Edit : {edTaskPwd, edTaskPwd2}) Edit->setEchoMode(QLineEdit::Password);
  edTaskPwd->setPlaceholderText(ZvTr("Password"));
  edTaskPwd2->setPlaceholderText(ZvTr("Confirm password"));
  auto* G = new QGridLayout(P);
  G->addWidget(Label(P, ZvTr("Password:"), edTaskPwd), 0, 0);
  G->addWidget(edTaskPwd, 0, 1);
  G->addWidget(Label(P, ZvTr("Confirm password:"), edTaskPwd2), 1, 0);
  G->addWidget(edTaskPwd2, 1, 1);
  G->addWidget(Label(P, ZvTr("Protect the task file from overwriting by unauthorized users")), 2, 0, 1, 2);
  G->setRowStretch(3, 1);

  // 2 Log file: the page's own group
  LogFilePane->setParent(pcPanes);
  pcPanes->addWidget(LogFilePane);

  // 3 Log settings
  P = Pane("paLogSettings");
  auto* gbLevel = new QGroupBox(ZvTr("Mode:"), P);
  auto* LevelLayout = new QVBoxLayout(gbLevel);
  const QString Levels[] = {ZvTr("Off"), ZvTr("Short"), ZvTr("Long"), ZvTr("Verbose")};
  // The index of a button is the level itself, as ShowLogOptions and ApplyChanges use it: "Long"
  // is i = 2.
  for (int i = 0; i < 4; ++i) {
    rbLogLevel[i] = new QRadioButton(Levels[i], gbLevel);
    rbLogLevel[i]->setObjectName(QStringLiteral("rbLogLevel%1").arg(i));
    LevelLayout->addWidget(rbLogLevel[i]);
    // A switch toggles two buttons, and only the one that goes on counts. While a pane is being
    // filled ShowLogOptions calls LogLevelClicked itself.
    connect(rbLogLevel[i], &QRadioButton::toggled, this, [this](bool On) {
      if (On && !Loading) LogLevelClicked();
    });
  }
  gbLogOptions = new QGroupBox(ZvTr("Options:"), P);
  gbLogOptions->setObjectName(QStringLiteral("gbLogOptions"));
  // Created without a text, since its meaning depends on the level; LogLevelClicked supplies the
  // words.
  cbLogExtra = Check(gbLogOptions, "cbLogExtra", QString());
  cbLogPrint = Check(gbLogOptions, "cbLogPrint", ZvTr("Print automatically after backup"));
  cbLogSummary = Check(gbLogOptions, "cbLogSummary", ZvTr("Error summary"));
  auto* OptLayout = new QVBoxLayout(gbLogOptions);
  for (QWidget* W : std::initializer_list<QWidget*>{cbLogExtra, cbLogPrint, cbLogSummary}) OptLayout->addWidget(W);
  btLogGlobal = new QPushButton(ZvTr("Set values to global preferences"), P);
  btLogGlobal->setObjectName(QStringLiteral("btLogGlobal"));
  btLogGlobal->setAutoDefault(false);
  G = new QGridLayout(P);
  G->addWidget(gbLevel, 0, 0);
  G->addWidget(gbLogOptions, 0, 1);
  G->addWidget(btLogGlobal, 1, 0, 1, 2, Qt::AlignLeft);
  G->setRowStretch(2, 1);
  // Copies the global log mode into the widgets only; the task takes it over with "Apply changes".
  // Edited() is called here because no widget sends a signal when the global values are already
  // the ones shown.
  connect(btLogGlobal, &QPushButton::clicked, this, [this] {
    ShowLogOptions(ZvSettings.LogSettings.LogMode);
    Edited();
  });

  // 4 Filename processing
  P = Pane("paFileNames");
  auto* gbCase = new QGroupBox(ZvTr("Change filenames on backup"), P);
  auto* CaseLayout = new QVBoxLayout(gbCase);
  const QString Cases[] = {ZvTr("No"), ZvTr("To lower case"), ZvTr("To UPPER CASE")};
  // The index is the number stored for the case change: 0 leaves names alone, 1 is lower case and
  // 2 upper case.
  for (int i = 0; i < 3; ++i) {
    rbNameCase[i] = new QRadioButton(Cases[i], gbCase);
    rbNameCase[i]->setObjectName(QStringLiteral("rbNameCase%1").arg(i));
    CaseLayout->addWidget(rbNameCase[i]);
  }
  auto* gbRepl = new QGroupBox(ZvTr("Illegal characters in filenames"), P);
  rbReplNot = new QRadioButton(ZvTr("Do not replace"), gbRepl);
  rbReplNot->setObjectName(QStringLiteral("rbReplNot"));
  rbReplWith = new QRadioButton(ZvTr("Replace with"), gbRepl);
  rbReplWith->setObjectName(QStringLiteral("rbReplWith"));
  edReplChar = new QLineEdit(gbRepl);
  edReplChar->setObjectName(QStringLiteral("edReplChar"));
  edReplChar->setMaxLength(1);
  edReplChar->setAccessibleName(ZvTr("Replacement character"));
  auto* ReplLayout = new QGridLayout(gbRepl);
  ReplLayout->addWidget(rbReplNot, 0, 0);
  ReplLayout->addWidget(rbReplWith, 1, 0);
  ReplLayout->addWidget(edReplChar, 1, 1);
  ReplLayout->setColumnStretch(2, 1);
  G = new QGridLayout(P);
  G->addWidget(gbCase, 0, 0);
  G->addWidget(gbRepl, 0, 1);
  G->setRowStretch(1, 1);
  // Watching one of the two buttons is enough, as they exclude each other and a change of one
  // toggles the other.
  connect(rbReplNot, &QRadioButton::toggled, this, [this] { edReplChar->setEnabled(rbReplWith->isChecked()); });

  // 5 Junction points
  P = Pane("paJunctions");
  cbIgnoreJunctions = Check(P, "cbIgnoreJunctions", ZvTr("Ignore symbolic links to directories"));
  cbJunctions = Check(P, "cbJunctions", ZvTr("Include files from linked directories"));
  cbFollowJunction = Check(P, "cbFollowJunction", ZvTr("Use the link paths"));
  L = new QVBoxLayout(P);
  L->addWidget(Label(P, ZvTr("A symbolic link to a directory shows the files of that directory in another place. "
                             "Select whether to include all files from linked directories in the "
                             "backup and whether to use the link paths for the destination.")));
  for (QWidget* W : std::initializer_list<QWidget*>{cbIgnoreJunctions, cbJunctions, cbFollowJunction}) L->addWidget(W);
  L->addStretch();
  // Ticking or unticking this box drops both other choices, so the user picks them afresh
  // afterwards. During filling the boxes come from Task and must not be cleared here.
  connect(cbIgnoreJunctions, &QCheckBox::toggled, this, [this] {
    if (Loading) return;
    cbJunctions->setChecked(false);
    cbFollowJunction->setChecked(false);
    UpdateJunctionBoxes();
  });
  connect(cbJunctions, &QCheckBox::toggled, this, [this] {
    if (!Loading) UpdateJunctionBoxes();
  });

  // 6 Copy settings
  P = Pane("paCopy");
  // The range given here is the one for a local destination; ShowOptionPane lowers the maximum
  // when the destination is not local.
  seBuffer = Spin(P, "seBuffer", 64, kBufferMaxKiB);
  seBuffer->setSuffix(QStringLiteral(" KiB"));
  lblBuffer = Label(P, QString(), seBuffer);
  btBufferDefault = new QPushButton(ZvTr("Reset to default value"), P);
  btBufferDefault->setObjectName(QStringLiteral("btBufferDefault"));
  btBufferDefault->setAutoDefault(false);
  cbWriteCache = Check(P, "cbWriteCache", ZvTr("Use the system's write cache"));
  G = new QGridLayout(P);
  G->addWidget(lblBuffer, 0, 0);
  G->addWidget(seBuffer, 0, 1);
  G->addWidget(btBufferDefault, 0, 2);
  G->addWidget(cbWriteCache, 1, 0, 1, 3);
  G->setRowStretch(2, 1);
  G->setColumnStretch(3, 1);
  // The settings hold bytes and the field shows KiB, so 65536 is entered as 64. Edited() is called
  // even if the field already had that value.
  connect(btBufferDefault, &QPushButton::clicked, this, [this] {
    const int Bytes = FLocal ? ZvSettings.CopySettings.BufferSize : ZvSettings.CopySettings.FTPBufferSize;
    seBuffer->setValue(Bytes / 1024);
    Edited();
  });

  // 7 Copy time out
  P = Pane("paTimeout");
  seTimeout = Spin(P, "seTimeout", 0, 3600, 10);
  // A unit in words: a screen reader reads the field's text as it stands.
  seTimeout->setSuffix(QLatin1Char(' ') + ZvTr("seconds"));
  seTimeoutMax = Spin(P, "seTimeoutMax", 1, 1000);
  G = new QGridLayout(P);
  G->addWidget(Label(P, ZvTr("Detect timeout while copying files after:"), seTimeout), 0, 0);
  G->addWidget(seTimeout, 0, 1);
  G->addWidget(Label(P, ZvTr("Set to 0 for no timeout detection.")), 1, 0, 1, 2);
  G->addWidget(Label(P, ZvTr("Number of timeouts to be allowed:"), seTimeoutMax), 2, 0);
  G->addWidget(seTimeoutMax, 2, 1);
  G->setRowStretch(3, 1);
  G->setColumnStretch(2, 1);
  // The number of allowed timeouts has no effect without detection, so its field is open only for
  // a time other than 0.
  connect(seTimeout, &QSpinBox::valueChanged, this, [this](int Value) { seTimeoutMax->setEnabled(Value != 0); });

  // 8 Copy priority
  P = Pane("paPriority");
  cbPriority = new QComboBox(P);
  cbPriority->setObjectName(QStringLiteral("cbPriority"));
  // The order must match kPriorityOfItem: "High" at position 3 stands for priority 4, and "Normal"
  // at position 0 for priority 3.
  cbPriority->addItems({ZvTr("Normal"), ZvTr("Very low"), ZvTr("Low"), ZvTr("High"), ZvTr("Very high")});
  cbReduceCpu = Check(P, "cbReduceCpu", ZvTr("Reduce CPU usage"));
  G = new QGridLayout(P);
  G->addWidget(Label(P, ZvTr("Process priority for file copying:"), cbPriority), 0, 0);
  G->addWidget(cbPriority, 0, 1);
  G->addWidget(cbReduceCpu, 1, 0, 1, 2);
  G->setRowStretch(2, 1);
  G->setColumnStretch(2, 1);

  // 9 Transfer speed
  P = Pane("paSpeed");
  seMaxRate = Spin(P, "seMaxRate", 0, 500000, 100);
  seMaxRate->setSuffix(QStringLiteral(" kByte/s"));
  // A reader would spell the unit out letter by letter.
  seMaxRate->setAccessibleDescription(ZvTr("kilobytes per second"));
  G = new QGridLayout(P);
  G->addWidget(Label(P, ZvTr("Limit maximum transfer speed during backup to:"), seMaxRate), 0, 0);
  G->addWidget(seMaxRate, 0, 1);
  G->addWidget(Label(P, ZvTr("Set to 0 to use the maximum available speed.")), 1, 0, 1, 2);
  G->setRowStretch(2, 1);
  G->setColumnStretch(2, 1);

  // 10 to 14: single boxes
  auto BoxPane = [&](const char* Name, std::initializer_list<QCheckBox*> Boxes) {
    // The boxes are created before their page exists, with the whole group as parent for the time
    // being. Here they move to their page, so a box must be passed to this function to appear in
    // the right place.
    QWidget* BoxParent = Pane(Name);
    auto* BoxLayout = new QVBoxLayout(BoxParent);
    for (QCheckBox* Box : Boxes) {
      Box->setParent(BoxParent);
      BoxLayout->addWidget(Box);
    }
    BoxLayout->addStretch();
  };
  cbTsFile = Check(this, "cbTsFile", ZvTr("Create timestamp file in destination directory at all backup modes"));
  cbSkipDir = Check(this, "cbSkipDir", ZvTr("Skip directories on volumes that are not mounted"));
  cbScanDirs = Check(this, "cbScanDirs", ZvTr("Scan directories before backup"));
  cbDisplayOff = Check(this, "cbDisplayOff", ZvTr("Allow the display to be switched off during backup"));
  cbShowErrors = Check(this, "cbShowErrors", ZvTr("Show list of errors during backup"));
  cbNoVolCheck = Check(this, "cbNoVolCheck", ZvTr("Do not use volume names for source directories"));
  // These five calls add the pages 10 to 14 in the order of the list.
  BoxPane("paTsFile", {cbTsFile});
  BoxPane("paSkipDirs", {cbSkipDir});
  BoxPane("paScanDirs", {cbScanDirs});
  BoxPane("paStatus", {cbDisplayOff, cbShowErrors});
  BoxPane("paRemovable", {cbNoVolCheck});

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(lbOptions, 0, 0, 2, 1);
  Layout->addWidget(pcPanes, 0, 1);
  Layout->addWidget(btnApply, 1, 1, Qt::AlignRight);
  Layout->setColumnStretch(1, 1);

  // Every edit of a pane waits for "Apply changes".
  for (QWidget* W : pcPanes->findChildren<QWidget*>()) {
    // The widgets placed directly on the log file pane take effect by themselves and must not
    // enable the apply button. The loop sees only what exists by now, so a pane added after it
    // would have to be connected separately.
    if (W->parent() == LogFilePane || W->parentWidget() == LogFilePane) continue;
    // Only checkable buttons count as edits. Push buttons such as the resets are left out and call
    // Edited() themselves.
    if (auto* B = qobject_cast<QAbstractButton*>(W); B && B->isCheckable())
      connect(B, &QAbstractButton::toggled, this, [this] { Edited(); });
    else if (auto* E = qobject_cast<QLineEdit*>(W))
      connect(E, &QLineEdit::textEdited, this, [this] { Edited(); });
    else if (auto* S = qobject_cast<QSpinBox*>(W))
      connect(S, &QSpinBox::valueChanged, this, [this] { Edited(); });
    else if (auto* C = qobject_cast<QComboBox*>(W))
      connect(C, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
  }
  // Not covered by the loop above. textChanged also fires when the note is filled in by code, and
  // Edited() ignores that because of Loading.
  connect(meNote, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
  // The row is -1 when the list has no current item, and then the pane in front stays.
  connect(lbOptions, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (!Loading && Row >= 0) ShowOptionPane(Row);
  });
  connect(btnApply, &QPushButton::clicked, this, [this] { ApplyChanges(); });
  // Fills the first pane from Task and leaves the apply button disabled, so the group starts in
  // the same state as after picking a row.
  ShowOptionPane(opNote);
}

QWidget* TOptionPanes::ApplyButton() const { return btnApply; }
int TOptionPanes::CurrentPane() const { return pcPanes->currentIndex(); }

// Gives the widget that should take the focus for a pane. For a pane without a case of its own
// that is the list, so the result is a usable widget for an unknown number too.
QWidget* TOptionPanes::FirstField(int Index) const {
  switch (Index) {
    case opSecurity:
      return edTaskPwd;
    case opCopy:
      return seBuffer;
    default:
      return lbOptions;
  }
}

// Filling a pane fires the same signals as the user's edits; the test keeps the button disabled
// then.
void TOptionPanes::Edited() {
  if (!Loading) btnApply->setEnabled(true);
}

// Selects the row, brings up the page and fills it from Task. Calling it for the pane already in
// front reloads it, which discards edits not yet applied. A number out of range changes nothing.
void TOptionPanes::ShowOptionPane(int Index) {
  if (Index < 0 || Index >= opCount) return;
  // Must be set before the first widget is touched and reset after the last. The cases below
  // therefore leave with break; a return among them would keep Loading set and turn off the
  // handlers that test it.
  Loading = true;
  SetCurrentIndexQuietly(lbOptions, lbOptions->model()->index(Index, 0), QItemSelectionModel::ClearAndSelect);
  pcPanes->setCurrentIndex(Index);
  switch (Index) {
    case opNote: {
      QString Lines;
      // The note is stored as one comma text with an item per line; ApplyChanges joins the lines
      // again.
      for (const std::string& Line : SplitCommaText(Task.TaskNote))
        Lines += (Lines.isEmpty() ? QString() : QStringLiteral("\n")) + ToQ(Line);
      meNote->setPlainText(Lines);
      break;
    }
    case opSecurity:
      // Both fields start with the stored password, so they agree until the user edits one of
      // them.
      edTaskPwd->setText(ToQ(Task.TaskPwd));
      edTaskPwd2->setText(ToQ(Task.TaskPwd));
      break;
    case opLogSettings:
      ShowLogOptions(Task.TaskProtMode);
      break;
    case opFileNames: {
      // Local and server destinations keep separate case settings. The clamp protects the array: a
      // stored 5 selects button 2, a negative value button 0.
      const int Case = FLocal ? Task.FnMode : Task.FtpPar.CaseMode;
      rbNameCase[std::clamp(Case, 0, 2)]->setChecked(true);
      rbReplNot->setChecked(Task.ReplMode == cpNot);
      rbReplWith->setChecked(Task.ReplMode != cpNot);
      // Without a stored character the field stays empty, even when "Replace with" is chosen.
      edReplChar->setText(Task.ReplChar > 0 ? QString(QChar(Task.ReplChar)) : QString());
      edReplChar->setEnabled(Task.ReplMode != cpNot);
      break;
    }
    case opJunctions:
      cbIgnoreJunctions->setChecked(Task.IgnoreJunctions);
      // Ignoring links outweighs including them, even if the task holds both flags.
      cbJunctions->setChecked(Task.UseJunctions && !Task.IgnoreJunctions);
      cbFollowJunction->setChecked(Task.FollowJunctions && FollowAllowed());
      // Called last, because it derives from the ticks which boxes are open, and the boxes' own
      // handlers do nothing while Loading is set.
      UpdateJunctionBoxes();
      break;
    case opCopy: {
      const int Max = FLocal ? kBufferMaxKiB : kFtpBufferMaxKiB;
      lblBuffer->setText(FLocal ? ZvTr("Size of copy buffer:") : ZvTr("Size of FTP buffer:"));
      // The maximum has to be set before the value, since setValue cuts to the present range. With
      // the limit of 16384 still in place from a server destination, a local buffer of 65536 KiB
      // would be shown as 16384.
      seBuffer->setMaximum(Max);
      seBuffer->setValue(std::min(Task.TaskBufferSize / 1024, Max));
      // The box is hidden for a server destination, and ApplyChanges then leaves the stored
      // setting as it is. The tick is the reverse of the stored flag NoWriteCache.
      cbWriteCache->setVisible(FLocal);
      cbWriteCache->setChecked(!Task.NoWriteCache);
      break;
    }
    case opTimeout:
      seTimeout->setValue(Task.CopyTimeout);
      seTimeoutMax->setValue(Task.TimeOutMax);
      // Set directly, because valueChanged does not fire when the field already shows this time.
      seTimeoutMax->setEnabled(Task.CopyTimeout != 0);
      break;
    case opPriority: {
      // Finds the position that belongs to the priority: 4 is at index 3, "High". A number not in
      // the table is shown as "Normal".
      const int* Item = std::find(std::begin(kPriorityOfItem), std::end(kPriorityOfItem), Task.TaskPriority);
      cbPriority->setCurrentIndex(Item == std::end(kPriorityOfItem) ? 0 : static_cast<int>(Item - kPriorityOfItem));
      // The box asks the opposite of what is stored: a tick means FullSpeed is false.
      cbReduceCpu->setChecked(!Task.FullSpeed);
      break;
    }
    case opSpeed:
      seMaxRate->setValue(Task.MaxRate);
      break;
    case opTsFile:
      cbTsFile->setChecked(Task.WriteTsFile);
      break;
    case opSkipDirs:
      cbSkipDir->setChecked(Task.SkipDir);
      break;
    case opScanDirs:
      cbScanDirs->setChecked(Task.ScanDirs);
      break;
    case opStatus:
      cbDisplayOff->setChecked(Task.DisplayOff);
      cbShowErrors->setChecked(Task.ShowErrors);
      break;
    case opRemovable:
      cbNoVolCheck->setChecked(Task.NoVolCheck);
      break;
    default:
      break;
  }
  Loading = false;
  // The log file's own group acts at once.
  btnApply->setEnabled(false);
  btnApply->setVisible(Index != opLogFile);
}

// Used for the task's own mode and for the global one. The level picks a button directly, so the
// mask must not let through more than 0 to 3.
void TOptionPanes::ShowLogOptions(int LogMode) {
  const int Level = LogMode & kLogLevelMask;
  rbLogLevel[Level]->setChecked(true);
  cbLogPrint->setChecked((LogMode & kLogPrint) != 0);
  // The extra messages are not offered at level 3, and the summary only from level 2. A bit that
  // does not suit the level is shown as not set: level 1 with the summary bit leaves that box
  // clear.
  cbLogExtra->setChecked((LogMode & kLogExtraMessages) != 0 && Level != 3);
  cbLogSummary->setChecked((LogMode & kLogErrorSummary) != 0 && Level >= 2);
  // Called directly, since the buttons' handler is silent during loading and sends nothing when
  // the level was already checked.
  LogLevelClicked();
}

// Shows the options that suit the checked level and clears the ticks of those that do not, so a
// hidden box does not carry a choice along to another level.
void TOptionPanes::LogLevelClicked() {
  int Level = 0;
  for (int i = 0; i < 4; ++i)
    if (rbLogLevel[i]->isChecked()) Level = i;
  gbLogOptions->setVisible(Level != 0);
  cbLogExtra->setVisible(Level == 1 || Level == 2);
  // One box and one bit serve two purposes: more detailed messages at level 1, skipped files at
  // level 2. The tick is kept when changing between the two.
  cbLogExtra->setText(Level == 1 ? ZvTr("Show warnings and detailed error messages") : ZvTr("Show skipped files in log"));
  if (Level == 3) cbLogExtra->setChecked(false);
  cbLogSummary->setVisible(Level >= 2);
  if (Level < 2) cbLogSummary->setChecked(false);
}

// Link paths can be used only for a local destination and with the methods 0 and 6, the two that
// separate by volume.
bool TOptionPanes::FollowAllowed() const { return FLocal && (Task.DestMode == 0 || Task.DestMode == 6); }

// The boxes depend on each other in a chain: ignoring closes including, and without including the
// link paths are closed. The order matters, as Follow reads a box that the line before may have
// cleared. Clearing it can call this function again through its handler; that ends at once because
// the box is then already clear.
void TOptionPanes::UpdateJunctionBoxes() {
  cbJunctions->setEnabled(!cbIgnoreJunctions->isChecked());
  if (cbIgnoreJunctions->isChecked()) cbJunctions->setChecked(false);
  const bool Follow = cbJunctions->isChecked() && FollowAllowed();
  cbFollowJunction->setEnabled(Follow);
  if (!Follow) cbFollowJunction->setChecked(false);
}

// Writes the pane in front to Task. The result is false only when the password is refused; then no
// signal is sent and the button stays enabled, so the user can correct the entry.
bool TOptionPanes::ApplyChanges() {
  const int Index = pcPanes->currentIndex();
  switch (Index) {
    case opNote: {
      std::vector<std::string> Lines;
      // Empty lines at the end are dropped, those in between stay: "a", "", "b", "" is stored as
      // "a", "", "b".
      for (const QString& Line : meNote->toPlainText().split(QLatin1Char('\n'))) Lines.push_back(FromQ(Line));
      while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
      Task.TaskNote = JoinCommaText(Lines);
      break;
    }
    case opSecurity: {
      const TPoint At = ToTPoint(CornerPos(btnApply, TCorner::BottomRight));
      const TPasswordCheck Check =
          ApplyTaskPassword(Task.TaskPwd, FromQ(edTaskPwd->text()), FromQ(edTaskPwd2->text()));
      // The message appears at the button, and the focus then returns to the first password field.
      if (Check != pcOk) {
        ErrorDialogAt(At, PasswordCheckText(Check), dmActiveForm);
        edTaskPwd->setFocus(Qt::OtherFocusReason);
        return false;
      }
      break;
    }
    case opLogSettings: {
      // Starts from the bits this pane does not show, so they survive, and then adds the level and
      // the ticked options.
      int Mode = Task.TaskProtMode & ~kLogOptionBits;
      for (int i = 0; i < 4; ++i)
        if (rbLogLevel[i]->isChecked()) Mode |= i;
      if (cbLogPrint->isChecked()) Mode |= kLogPrint;
      // An option counts only if it is on offer for the level. isVisible is also false while a
      // parent is hidden, so this pane must be on screen when the changes are applied.
      if (cbLogExtra->isVisible() && cbLogExtra->isChecked()) Mode |= kLogExtraMessages;
      if (cbLogSummary->isVisible() && cbLogSummary->isChecked()) Mode |= kLogErrorSummary;
      Task.TaskProtMode = Mode;
      break;
    }
    case opFileNames: {
      const TTextChange Case = rbNameCase[1]->isChecked()   ? tcLower
                               : rbNameCase[2]->isChecked() ? tcUpper
                                                            : tcNone;
      if (FLocal)
        Task.FnMode = Case;
      else
        Task.FtpPar.CaseMode = Case;
      Task.ReplMode = rbReplNot->isChecked() ? cpNot : cpSimple;
      // An empty field keeps the character stored before, although replacing is switched on.
      if (rbReplWith->isChecked() && !edReplChar->text().isEmpty()) Task.ReplChar = edReplChar->text().at(0).unicode();
      break;
    }
    case opJunctions:
      Task.IgnoreJunctions = cbIgnoreJunctions->isChecked();
      Task.UseJunctions = !Task.IgnoreJunctions && cbJunctions->isChecked();
      // A closed box does not count, so the link paths are stored only where the method and the
      // destination allow them.
      Task.FollowJunctions = cbFollowJunction->isEnabled() && cbFollowJunction->isChecked();
      break;
    case opCopy:
      // Back to bytes: 64 in the field is stored as 65536.
      Task.TaskBufferSize = seBuffer->value() * 1024;
      if (FLocal) Task.NoWriteCache = !cbWriteCache->isChecked();
      break;
    case opTimeout:
      Task.CopyTimeout = seTimeout->value();
      Task.TimeOutMax = seTimeoutMax->value();
      break;
    case opPriority:
      // The clamp covers an index of -1, which a combo box without a selection reports; it is
      // stored as priority 3, "Normal".
      Task.TaskPriority = kPriorityOfItem[std::clamp(cbPriority->currentIndex(), 0, 4)];
      Task.FullSpeed = !cbReduceCpu->isChecked();
      break;
    case opSpeed:
      Task.MaxRate = seMaxRate->value();
      break;
    case opTsFile:
      Task.WriteTsFile = cbTsFile->isChecked();
      break;
    case opSkipDirs:
      Task.SkipDir = cbSkipDir->isChecked();
      break;
    case opScanDirs:
      Task.ScanDirs = cbScanDirs->isChecked();
      break;
    case opStatus:
      Task.DisplayOff = cbDisplayOff->isChecked();
      // The list of errors is worth little without their summary.
      if (cbShowErrors->isChecked() && !Task.ShowErrors) Task.TaskProtMode |= kLogErrorSummary;
      // Stored only after the test above, which compares the box with the old value. The summary
      // is thus added just when the list is switched on, and the user can turn it off again in the
      // log settings.
      Task.ShowErrors = cbShowErrors->isChecked();
      break;
    case opRemovable:
      Task.NoVolCheck = cbNoVolCheck->isChecked();
      break;
    default:
      // Reached for the log file page, which has nothing waiting here; this counts as success and
      // sends no signal.
      return true;
  }
  // Task is complete at this point, so receivers of the signals read the new values. Changed goes
  // out for each applied pane, the other two only for the panes they concern.
  btnApply->setEnabled(false);
  emit Changed();
  if (Index == opJunctions) emit JunctionsApplied();
  if (Index == opRemovable) emit SourceTextsChanged();
  return true;
}
