/*
 * Puts the task's method, mode and copy options on screen and writes the user's choices straight
 * into Task. The handlers connected in the constructor change Task, in some cases after a password
 * or confirmation dialog, and then call Change(). Show() works the other way and sets the widgets
 * from Task and the option states passed to it. Setting a widget in code fires the same toggled
 * and index signals as a click, so those handlers return at once while Showing is true. A refused
 * question puts its check box back under that same flag.
 */
#include "ui/editor/MethodPage.h"

#include <algorithm>
#include <ranges>

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/common/TaskDialogRules.h"
#include "ui/common/SelectFromListDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ConfirmDeleteDlg.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/editor/TimeCompareDlg.h"
#include "ui/common/UiTexts.h"

namespace {

// Name becomes the button's object name; Caption is the text marked for translation, which passes
// through ZvTr only when the button is built. The position in the table is the value stored in
// Task.DestMode, so reordering the entries would change what saved numbers mean.
struct TMethodButton {
  const char* Name;
  const char* Caption;
};
// In the order of the methods' numbers.
constexpr TMethodButton kMethods[8] = {
    {"rbDrives", N_("Separate directories for volumes")},
    {"rbOrigin", N_("Full original directory structure")},
    {"rbOneDir", N_("One directory without full path")},
    {"rbRoot", N_("Separated by root directory")},
    {"rbOneZip", N_("All files into one zip archive")},
    {"rbZipRoot", N_("Separated by root directory")},
    {"rbZipDir", N_("Separated by volume and subdirectory")},
    {"rbZipOrg", N_("Separated by subdirectory")},
};

// Offered below the translated "unlimited" entry. A chosen text goes through ParseZipSize just
// like a typed one, so an entry here must be a form that function reads.
const char* const kZipSizes[] = {"10 MiB", "100 MiB", "250 MiB", "650 MiB", "2 GiB", "4 GiB"};

}  // namespace

TMethodPage::TMethodPage(TBackupTaskData& ATask, QWidget* Parent) : TEditorPage(ATask, Parent) {
  setObjectName(QStringLiteral("tsSettings"));

  // Backup method
  gbMethod = new QGroupBox(ZvTr("Backup method"), this);
  gbMethod->setObjectName(QStringLiteral("gbMethod"));
  rbSingle = new QRadioButton(ZvTr("Separate &files"), gbMethod);
  rbSingle->setObjectName(QStringLiteral("rbSingle"));
  rbZip = new QRadioButton(ZvTr("&Zip archive(s)"), gbMethod);
  rbZip->setObjectName(QStringLiteral("rbZip"));
  pcMethod = new QStackedWidget(gbMethod);
  pcMethod->setObjectName(QStringLiteral("pcMethod"));
  // Page 0 takes the methods 0 to 3 and page 1 the methods 4 to 7: with Page = 1, Mode runs from 4
  // to 7, and rbMethods[5] becomes rbZipRoot.
  for (int Page = 0; Page < 2; ++Page) {
    auto* Panel = new QWidget(pcMethod);
    Panel->setObjectName(QString::fromLatin1(Page == 0 ? "tsSingle" : "tsZip"));
    auto* PanelLayout = new QVBoxLayout(Panel);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    // The group is exclusive within its own page only. Both pages can therefore hold a checked
    // button at once, which rbSingle and rbZip rely on when they change the page.
    auto* Group = new QButtonGroup(Panel);
    for (int Mode = Page * 4; Mode < Page * 4 + 4; ++Mode) {
      QString Caption = ZvTr(kMethods[Mode].Caption);
      if (Mode == 0) Caption += QStringLiteral(" ") + ZvTr("(recommended)");
      auto* Button = new QRadioButton(Caption, Panel);
      Button->setObjectName(QString::fromLatin1(kMethods[Mode].Name));
      Group->addButton(Button);
      PanelLayout->addWidget(Button);
      rbMethods[static_cast<size_t>(Mode)] = Button;
      // A change of method toggles two buttons, one off and one on. Testing On leaves a single
      // call, with the number of the button that was switched on.
      connect(Button, &QRadioButton::toggled, this, [this, Mode](bool On) {
        if (On && !Showing) ChooseMethod(Mode);
      });
    }
    PanelLayout->addStretch();
    pcMethod->addWidget(Panel);
  }
  auto* MethodLayout = new QGridLayout(gbMethod);
  MethodLayout->addWidget(rbSingle, 0, 0);
  MethodLayout->addWidget(rbZip, 0, 1);
  MethodLayout->addWidget(pcMethod, 1, 0, 1, 2);
  MethodLayout->setRowStretch(2, 1);
  connect(rbSingle, &QRadioButton::toggled, this, [this](bool On) {
    // Going back to single files takes up the method still checked on that page: with rbMethods[2]
    // checked this calls ChooseMethod(2). Method 0 is the fallback.
    if (On && !Showing) ChooseMethod(rbMethods[3]->isChecked() ? 3 : rbMethods[2]->isChecked() ? 2 : rbMethods[1]->isChecked() ? 1 : 0);
  });
  connect(rbZip, &QRadioButton::toggled, this, [this](bool On) {
    // The same for the zip page, where 4 is the fallback when none of 5, 6 and 7 is checked.
    if (On && !Showing) ChooseMethod(rbMethods[5]->isChecked() ? 5 : rbMethods[6]->isChecked() ? 6 : rbMethods[7]->isChecked() ? 7 : 4);
  });

  // Backup mode
  auto* gbMode = new QGroupBox(ZvTr("Backup mode"), this);
  gbMode->setObjectName(QStringLiteral("gbMode"));
  auto* lblMode = new QLabel(ZvTr("Bac&kup mode:"), gbMode);
  lblMode->setObjectName(QStringLiteral("lblMode"));
  BuModeCB = new QComboBox(gbMode);
  BuModeCB->setObjectName(QStringLiteral("BuModeCB"));
  // The position in this list is passed on as the mode number to ApplyBackupMode and comes back
  // from BackupModeOf, so the order must stay in step with both.
  BuModeCB->addItems({ZvTr("Update"), ZvTr("Full (new)"), ZvTr("Differential"), ZvTr("Incremental")});
  lblMode->setBuddy(BuModeCB);
  UseArchivCB = BoundCheck("UseArchivCB", ZvTr("Use archive state"), &TBackupTaskData::UseArch);
  ResArchivCB = BoundCheck("ResArchivCB", ZvTr("Reset archive state"), &TBackupTaskData::ArchBit);
  cbArchFile = BoundCheck("cbArchFile", ZvTr("Only files with archive state set"), &TBackupTaskData::OnlyArch);
  auto* ModeLayout = new QGridLayout(gbMode);
  ModeLayout->addWidget(lblMode, 0, 0);
  ModeLayout->addWidget(BuModeCB, 0, 1);
  ModeLayout->addWidget(UseArchivCB, 1, 0);
  ModeLayout->addWidget(ResArchivCB, 1, 1);
  ModeLayout->addWidget(cbArchFile, 2, 0, 1, 2);
  btCompare = new QPushButton(ZvTr("Comparison settings"), gbMode);
  btCompare->setObjectName(QStringLiteral("btCompare"));
  btCompare->setAutoDefault(false);
  ModeLayout->addWidget(btCompare, 3, 0, 1, 2, Qt::AlignLeft);
  ModeLayout->setRowStretch(4, 1);
  connect(btCompare, &QPushButton::clicked, this, [this] { EditComparison(); });
  connect(BuModeCB, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (Showing) return;
    ApplyBackupMode(Task, Index);
    Change();
  });
  // Switching the archive state off also clears the two options that build on it, so neither stays
  // set in the task without it. Switching it on leaves them alone.
  connect(UseArchivCB, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing || On) return;
    Task.ArchBit = false;
    Task.OnlyArch = false;
    Change();
  });

  // File processing
  gbProcess = new QGroupBox(ZvTr("File processing"), this);
  gbProcess->setObjectName(QStringLiteral("gbProcess"));
  // Created on the page itself; adding it to ProcessLayout further down makes gbProcess its
  // parent.
  cbCompress = new QCheckBox(ZvTr("Co&mpress files"), this);
  cbCompress->setObjectName(QStringLiteral("cbCompress"));
  // Compressing single files starts with zip, the form every unpacker reads.
  connect(cbCompress, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    Task.Compress = On;
    // The zip flag follows the box in both directions, so clearing the box leaves no zip setting
    // behind without compression.
    Task.ZipCompress = On;
    Change();
  });
  cbZipCompress = BoundCheck("cbZipCompress", ZvTr("as zip"), &TBackupTaskData::ZipCompress);
  cbEncrypt = new QCheckBox(ZvTr("Encr&ypt files"), gbProcess);
  cbEncrypt->setObjectName(QStringLiteral("cbEncrypt"));
  // Only switching off while a password is stored leads to a question, so only that case is put
  // off; the others run at once. The delayed call has the page as its context and is dropped if
  // the page is destroyed first.
  connect(cbEncrypt, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    // A question opens once the click has been answered.
    if (!On && !Task.CryptPwd.empty())
      QTimer::singleShot(0, this, [this, On] { EncryptClicked(On); });
    else
      EncryptClicked(On);
  });
  pnZipEnc = new QWidget(gbProcess);
  pnZipEnc->setObjectName(QStringLiteral("pnZipEnc"));
  auto* lblKey = new QLabel(ZvTr("Key len&gth:"), pnZipEnc);
  lblKey->setObjectName(QStringLiteral("lblKey"));
  cbKeyLength = new QComboBox(pnZipEnc);
  cbKeyLength->setObjectName(QStringLiteral("cbKeyLength"));
  // The order must match the values of TKeyLength: the index is cast to that type on a choice and
  // the value is cast back to an index in Show().
  cbKeyLength->addItems({ZvTr("Automatic"), ZvTr("128 bit"), ZvTr("256 bit")});
  lblKey->setBuddy(cbKeyLength);
  cbFixPwd = new QCheckBox(ZvTr("&Use fixed password"), pnZipEnc);
  cbFixPwd->setObjectName(QStringLiteral("cbFixPwd"));
  btPassword = new QPushButton(ZvTr("Pass&word ..."), pnZipEnc);
  btPassword->setObjectName(QStringLiteral("btPassword"));
  btPassword->setAutoDefault(false);
  cbEncryptNames = new QCheckBox(ZvTr("Encrypt filenames"), pnZipEnc);
  cbEncryptNames->setObjectName(QStringLiteral("cbEncryptNames"));
  auto* EncLayout = new QGridLayout(pnZipEnc);
  EncLayout->setContentsMargins(0, 0, 0, 0);
  EncLayout->addWidget(lblKey, 0, 0);
  EncLayout->addWidget(cbKeyLength, 0, 1);
  EncLayout->addWidget(cbFixPwd, 1, 0);
  EncLayout->addWidget(btPassword, 1, 1);
  EncLayout->addWidget(cbEncryptNames, 2, 0, 1, 2);
  connect(cbKeyLength, &QComboBox::currentIndexChanged, this, [this](int Index) {
    // A combo box reports -1 when it has no current item, and that must not be cast to a key
    // length.
    if (Showing || Index < 0) return;
    Task.KeyLength = static_cast<TKeyLength>(Index);
    Change();
  });
  // The password questions open after the click has been answered: a screen
  // reader that ticked the box waits for that answer, and would wait for the
  // whole dialog otherwise.
  connect(cbFixPwd, &QCheckBox::toggled, this, [this](bool On) {
    if (!Showing) QTimer::singleShot(0, this, [this, On] { FixPasswordClicked(On); });
  });
  connect(btPassword, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { EditPassword(); }); });
  connect(cbEncryptNames, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    Task.EncryptFilenames = On;
    Change();
  });

  pnZip = new QWidget(gbProcess);
  pnZip->setObjectName(QStringLiteral("pnZip"));
  auto* lblZipName = new QLabel(ZvTr("Name of zip arc&hive:"), pnZip);
  lblZipName->setObjectName(QStringLiteral("lblZipName"));
  ZipNameEdit = new QLineEdit(pnZip);
  ZipNameEdit->setObjectName(QStringLiteral("ZipNameEdit"));
  lblZipName->setBuddy(ZipNameEdit);
  auto* lblZipSize = new QLabel(ZvTr("Ma&ximum size:"), pnZip);
  lblZipSize->setObjectName(QStringLiteral("lblZipSize"));
  cbZipSize = new QComboBox(pnZip);
  cbZipSize->setObjectName(QStringLiteral("cbZipSize"));
  cbZipSize->setEditable(true);
  // A typed size is used but does not become a new entry in the list.
  cbZipSize->setInsertPolicy(QComboBox::NoInsert);
  cbZipSize->addItem(ZvTr("unlimited"));
  for (const char* Size : kZipSizes) cbZipSize->addItem(QString::fromLatin1(Size));
  lblZipSize->setBuddy(cbZipSize);
  auto* ZipLayout = new QFormLayout(pnZip);
  ZipLayout->setContentsMargins(0, 0, 0, 0);
  ZipLayout->addRow(lblZipName, ZipNameEdit);
  ZipLayout->addRow(lblZipSize, cbZipSize);
  // textEdited comes only from the user's typing and not from setText, so no test of Showing is
  // needed. Both names take the typed text.
  connect(ZipNameEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
    Task.ZipName = Task.UserZipName = FromQ(Text);
    Change();
  });
  // Picking an entry arrives through activated, typing one through editingFinished, on Enter or
  // when the field loses focus. Both may come for the same entry; TakeZipSize calls Change() only
  // if the number differs.
  connect(cbZipSize, &QComboBox::activated, this, [this] { TakeZipSize(); });
  connect(cbZipSize->lineEdit(), &QLineEdit::editingFinished, this, [this] { TakeZipSize(); });

  pnNoComp = new QWidget(gbProcess);
  pnNoComp->setObjectName(QStringLiteral("pnNoComp"));
  lblNoComp = new QLabel(ZvTr("No compression for these types:"), pnNoComp);
  lblNoComp->setObjectName(QStringLiteral("lblNoComp"));
  btNoComp = new QPushButton(ZvTr("Select ..."), pnNoComp);
  btNoComp->setObjectName(QStringLiteral("btNoComp"));
  btNoComp->setAutoDefault(false);
  btNoComp->setToolTip(ZvTr("Select file types not to be compressed"));
  btNoComp->setAccessibleName(ZvTr("Select file types not to be compressed"));
  NoCompList = new QListWidget(pnNoComp);
  NoCompList->setObjectName(QStringLiteral("NoCompList"));
  NoCompList->setAccessibleName(ZvTr("File types not to be compressed"));
  // The types run from left to right and wrap, and Adjust lays them out again when the width
  // changes. The list only displays them; editing happens in the dialog behind the button or a
  // double click.
  NoCompList->setFlow(QListView::LeftToRight);
  NoCompList->setWrapping(true);
  NoCompList->setResizeMode(QListView::Adjust);
  NoCompList->setSelectionMode(QAbstractItemView::NoSelection);
  NoCompList->setMaximumHeight(ScaleByMonitor(70, this));
  lblNoComp->setBuddy(NoCompList);
  auto* NoCompLayout = new QGridLayout(pnNoComp);
  NoCompLayout->setContentsMargins(0, 0, 0, 0);
  NoCompLayout->addWidget(lblNoComp, 0, 0);
  NoCompLayout->addWidget(btNoComp, 0, 1, Qt::AlignRight);
  NoCompLayout->addWidget(NoCompList, 1, 0, 1, 2);
  connect(btNoComp, &QPushButton::clicked, this, [this] { EditNoCompTypes(); });
  connect(NoCompList, &QListWidget::itemDoubleClicked, this, [this] { EditNoCompTypes(); });

  auto* ProcessLayout = new QGridLayout(gbProcess);
  ProcessLayout->addWidget(cbCompress, 0, 0);
  ProcessLayout->addWidget(cbZipCompress, 0, 1);
  ProcessLayout->addWidget(pnNoComp, 1, 0, 1, 2);
  ProcessLayout->addWidget(cbEncrypt, 2, 0, 1, 2);
  ProcessLayout->addWidget(pnZipEnc, 3, 0, 1, 2);
  ProcessLayout->addWidget(pnZip, 4, 0, 1, 2);
  ProcessLayout->setRowStretch(5, 1);

  // Miscellaneous
  gbMisc = new QGroupBox(ZvTr("Miscellaneous"), this);
  gbMisc->setObjectName(QStringLiteral("gbMisc"));
  cbCreationTime = BoundCheck("cbCreationTime", ZvTr("Copy creation time"), &TBackupTaskData::CopyCreationTime);
  cbCopySummary = BoundCheck("cbCopySummary", ZvTr("Copy document summaries"), &TBackupTaskData::CopySummary);
  cbCopySummary->setToolTip(ZvTr("Not available: Linux file systems keep no document summaries"));
  cbSourceDelete = new QCheckBox(ZvTr("Delete source files after &backup"), gbMisc);
  cbSourceDelete->setObjectName(QStringLiteral("cbSourceDelete"));
  cbSourceDelete->setToolTip(ZvTr("Backed-up files will be moved to the Trash after successful backup"));
  // Ticking leads to questions and waits until the click is done; clearing asks nothing and runs
  // at once.
  connect(cbSourceDelete, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    if (On)
      QTimer::singleShot(0, this, [this] { SourceDeleteClicked(true); });
    else
      SourceDeleteClicked(false);
  });
  cbDelDir = BoundCheck("cbDelDir", ZvTr("Delete empty directories at destination"), &TBackupTaskData::EmptyDirs);
  cbVerify = BoundCheck("cbVerify", ZvTr("Ve&rify copied files"), &TBackupTaskData::Verify);
  cbCopyPerms = BoundCheck("cbCopyPerms", ZvTr("Copy file permissions"), &TBackupTaskData::CopyPermissions);
  cbAltStreams = BoundCheck("cbAltStreams", ZvTr("Copy extended attributes"), &TBackupTaskData::CopyAltStreams);
  cbNoAttributes = BoundCheck("cbNoAttributes", ZvTr("Do not copy file attributes"), &TBackupTaskData::CopyNoAttributes);
  paDriveId = new QPushButton(gbMisc);
  paDriveId->setObjectName(QStringLiteral("paDriveId"));
  paDriveId->setAutoDefault(false);
  auto* MiscLayout = new QVBoxLayout(gbMisc);
  // The element type is spelled out because the list mixes check boxes with a push button. The
  // order here is the order on screen, and adding a widget also makes gbMisc its parent.
  for (QWidget* Box : std::initializer_list<QWidget*>{cbCreationTime, cbCopySummary, cbSourceDelete, cbDelDir, cbVerify,
                                                      cbCopyPerms, cbAltStreams, cbNoAttributes, paDriveId})
    MiscLayout->addWidget(Box);
  MiscLayout->addStretch();
  connect(paDriveId, &QPushButton::clicked, this, [this] {
    // The dialog works on a copy, so cancelling leaves the task's text as it was.
    std::string Id = Task.DriveId;
    if (!InputStringAt(ToTPoint(CornerPos(paDriveId, TCorner::BottomRight)), _("Folder name per volume"),
                       _("Use ? as placeholder for the volume label"), Id))
      return;
    // The folder name must contain the placeholder. If it is missing it goes to the end: "Disk"
    // becomes "Disk?", and an empty entry becomes "?".
    if (Id.find('?') == std::string::npos) Id += '?';
    Task.DriveId = Id;
    Change();
  });

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(gbMethod, 0, 0);
  Layout->addWidget(gbMode, 1, 0);
  Layout->addWidget(gbProcess, 0, 1);
  Layout->addWidget(gbMisc, 1, 1);
  Layout->setRowStretch(2, 1);
}

// Falls back to the first button when DestMode is outside 0 to 7, so a value of 9 in the task
// gives rbMethods[0] and not an index past the array.
QWidget* TMethodPage::MethodButton() const {
  const int Mode = Task.DestMode < 0 || Task.DestMode > 7 ? 0 : Task.DestMode;
  return rbMethods[static_cast<size_t>(Mode)];
}

// Choosing the method already set does nothing, which also keeps the check of the sources from
// being started again. MethodChanged goes out last, so whoever handles it finds the new method in
// Task.
void TMethodPage::ChooseMethod(int DestMode) {
  if (DestMode == Task.DestMode) return;
  ApplyMethodChange(Task, DestMode);
  Change();
  emit MethodChanged();
}

// Ticking needs a stored password and asks for a new one if there is none. Clearing removes the
// password itself and not just the flag, so it is allowed only after the present one has been
// confirmed.
void TMethodPage::FixPasswordClicked(bool On) {
  if (On) {
    if (Task.CryptPwd.empty()) {
      EditPassword();
      if (Task.CryptPwd.empty()) {
        // The dialog was cancelled or its password refused, and Task is unchanged. Showing the
        // task again takes the tick away that the click had set.
        ShowTask(OptionStates(Task, {}));
        return;
      }
    }
    // After a new password EditPassword has already set this; the line matters for a password that
    // was stored before the box was ticked.
    Task.FixPassword = true;
    Change();
    return;
  }
  // Removing the password needs the one who set it.
  if (ConfirmFixedPassword(Task, true) != pcOk) {
    ErrorDialog(PasswordCheckText(pcInvalid));
    // The click has already cleared the box. The tick is put back with Showing set, as the toggled
    // signal would otherwise start this check once more.
    Showing = true;
    cbFixPwd->setChecked(true);
    Showing = false;
    return;
  }
  Task.FixPassword = false;
  // The password goes together with its flag, and Show() ticks the box only if both are there.
  Task.CryptPwd.clear();
  Change();
}

// Replacing a password requires the present one first; with none stored the new one is asked for
// directly. Until the last three lines nothing is written, so a wrong, cancelled or refused entry
// leaves the old password in force.
void TMethodPage::EditPassword() {
  if (!Task.CryptPwd.empty() && ConfirmFixedPassword(Task, false) != pcOk) {
    ErrorDialog(PasswordCheckText(pcInvalid));
    return;
  }
  std::string Password;
  if (!InputNewPassword(_("File encryption"), Password, true, false, ZvSettings.OtherSettings.MinPwdLength)) return;
  // The entry may be accepted by the dialog and still not fit the form in which the task stores
  // it; the user is then told that it is too long.
  if (!IsStorablePassword(Password)) {
    ErrorDialog(PasswordCheckText(pcTooLong));
    return;
  }
  Task.CryptPwd = Password;
  Task.FixPassword = true;
  Change();
}

void TMethodPage::EncryptClicked(bool On) {
  // The tests run from left to right, so the question appears only when switching off would throw
  // a password away. On refusal the box gets its tick back and Task is not touched.
  if (!On && !Task.CryptPwd.empty() &&
      !ConfirmDialogAt(ToTPoint(CornerPos(btPassword, TCorner::TopRight)),
                       _("Do you really want to disable the encryption?"), mbYes, dmActiveForm)) {
    Showing = true;
    cbEncrypt->setChecked(true);
    Showing = false;
    return;
  }
  Task.Encrypt = On;
  // Without encryption no password is kept, so switching it on again starts without one.
  if (!On) {
    Task.CryptPwd.clear();
    Task.FixPassword = false;
  }
  // Encrypted or compressed files on a server cannot be compared by their
  // contents' size.
  if (On && Task.BuFtp && Task.Compress && Task.CompareMode > 1) Task.CompareMode = 0;
  // Computed anew on each switch and so cleared again when the user goes back. With LastCrypt
  // false and zip on, ticking the box sets EncChg and unticking resets it.
  Task.EncChg = Task.ZipCompress && Task.Encrypt != Task.LastCrypt;
  Change();
}

// DeleteSource is set only after the questions have been answered with yes. Leaving at one of them
// goes through Refuse, which undoes what had been stored by then.
void TMethodPage::SourceDeleteClicked(bool On) {
  if (!On) {
    Task.DeleteSource = false;
    Change();
    return;
  }
  // Resets the directory option, which may already have been written below, and clears the box
  // without firing its handler. DeleteSource needs no reset, as it is not set before the end.
  auto Refuse = [this] {
    Task.DelSourceDelDir = 0;
    Showing = true;
    cbSourceDelete->setChecked(false);
    Showing = false;
  };
  int DelDirs = Task.DelSourceDelDir;
  if (!ConfirmSourceDelete(FromQ(window()->windowTitle()), DelDirs)) {
    Refuse();
    return;
  }
  Task.DelSourceDelDir = DelDirs;
  // Asked only when synchronization is on. The yes covers switching it off, which happens further
  // down and not before the answer.
  if (Task.SyncMode != 0 &&
      !ConfirmDialogAt(ToTPoint(CornerPos(cbSourceDelete, TCorner::BottomLeft)),
                       _("Deleting of files at source and synchronization are incompatible!") + std::string("\r\n") +
                           _("Synchronization will be disabled by the program - continue?"),
                       mbYes, dmActiveForm)) {
    Refuse();
    return;
  }
  // Files that go at the source must have arrived intact.
  Task.Verify = true;
  Task.SyncMode = 0;
  Task.DeleteSource = true;
  Change();
}

// The dialog gets copies of the three values, so cancelling changes nothing in Task.
void TMethodPage::EditComparison() {
  int Mode = Task.CompareMode;
  int Diff = Task.DeltaTime;
  // With automatic handling of one-hour shifts, the file systems decide;
  // without knowing the sources' here, the shifts count.
  bool IgnoreDst = (Task.DstIgnore & 2) ? false : (Task.DstIgnore & 1) != 0;
  const bool NoSizeCompare = Task.BuFtp && (Task.Compress || Task.Encrypt);
  if (!EditCompareMode(ToTPoint(CornerPos(btCompare, TCorner::TopLeft)), false, true, NoSizeCompare, Mode, Diff,
                       IgnoreDst))
    return;
  Task.CompareMode = Mode;
  Task.DeltaTime = Diff;
  // OK stores a plain 1 or 0 in place of the bits, so the choice made in the dialog then applies
  // by itself.
  Task.DstIgnore = IgnoreDst ? 1 : 0;
  Change();
}

// Reads the size field, stores the number and writes it back in the form ZipSizeText gives it. A
// text that cannot be read is reported and counts as 0.
void TMethodPage::TakeZipSize() {
  if (Showing) return;
  int64_t Size = 0;
  if (!ParseZipSize(FromQ(cbZipSize->currentText()), Size)) {
    ErrorDialogAt(ToTPoint(CornerPos(cbZipSize, TCorner::BottomRight)), _("Invalid size value!"),
                  dmActiveForm);
    Size = 0;
  }
  // Must be worked out before the new size is stored. Typing the same size in another spelling
  // renews the text but does not count as a change to the task.
  const bool Changed = Size != Task.MaxZipSize;
  Task.MaxZipSize = Size;
  Showing = true;
  cbZipSize->setEditText(ToQ(ZipSizeText(Size)));
  Showing = false;
  if (Changed) Change();
}

// Splits the stored text into items, lets the dialog edit that list and joins it again. The task
// is written only after OK.
void TMethodPage::EditNoCompTypes() {
  std::vector<std::string> Items = NoCompTypeItems(Task.NoCompTypes);
  std::string Choice;
  TSelectFromListDialog Dialog(this);
  if (!Dialog.Select(ToTPoint(CornerPos(btNoComp, TCorner::TopRight, QPoint(20, 0))),
                     _("File types not to be compressed"), _("Type"), std::string(), {soEdit}, 2, tcUpper,
                     ZvSettings.CopySettings.NoCompress, Items, Choice, true, nullptr))
    return;
  const std::string Text = NoCompTypesText(Items);
  // OK with an unchanged list ends here, so the task is not reported as changed.
  if (Text == Task.NoCompTypes) return;
  Task.NoCompTypes = Text;
  Change();
}

// Sets the widgets from Task and S. It does not set Showing itself: the caller must have done so,
// or the calls below would run the handlers and write to Task while it is being displayed.
void TMethodPage::Show(const TOptionStates& S) {
  const int Mode = Task.DestMode < 0 || Task.DestMode > 7 ? 0 : Task.DestMode;
  const bool Zip = IsZipMethod(Mode);
  // The checked button of an exclusive pair cannot be cleared directly, so of these two calls the
  // one passing true does the switching.
  rbSingle->setChecked(!Zip);
  rbZip->setChecked(Zip);
  pcMethod->setCurrentIndex(Zip ? 1 : 0);
  rbMethods[static_cast<size_t>(Mode)]->setChecked(true);
  // The other page keeps its default checked, where a page change starts.
  if (Zip && !rbMethods[1]->isChecked() && !rbMethods[2]->isChecked() && !rbMethods[3]->isChecked())
    rbMethods[0]->setChecked(true);
  // With DestMode 2 on first display, 5 to 7 are clear and 4 gets the mark, so a later click on
  // rbZip starts with method 4. A mark the user left on 5, 6 or 7 is kept.
  if (!Zip && !rbMethods[5]->isChecked() && !rbMethods[6]->isChecked() && !rbMethods[7]->isChecked())
    rbMethods[4]->setChecked(true);
  // Methods 0 and 6 are the two that separate by volume, so their hint explains the folder name
  // per volume.
  const QString DriveHint = ToQ(DrivePlaceholderHint(Task.DriveId));
  rbMethods[0]->setToolTip(DriveHint);
  rbMethods[6]->setToolTip(DriveHint);

  BuModeCB->setCurrentIndex(BackupModeOf(Task));
  BuModeCB->setEnabled(S.ModeEnabled);
  ShowCheck(UseArchivCB, Task.UseArch, S.ArchiveEnabled);
  ShowCheck(ResArchivCB, Task.ArchBit, S.ArchiveEnabled, S.ResetVisible);
  ShowCheck(cbArchFile, Task.OnlyArch, Task.UseArch, S.OnlyArchVisible);
  // Comparing times is what "Update" does without the archive bit.
  btCompare->setVisible(BackupModeOf(Task) == 0 && !Task.UseArch);

  // Encrypted zip entries are always compressed.
  cbCompress->setChecked(Task.Compress || (S.ZipPanel && !S.Compress));
  cbCompress->setEnabled(S.Compress);
  ShowCheck(cbZipCompress, Task.ZipCompress, true, S.AsZipVisible);
  // Reads the box as set just above, so it must come after those two lines. A tick forced by the
  // method leaves the box disabled and hides the list of types too.
  pnNoComp->setVisible(cbCompress->isChecked() && cbCompress->isEnabled());
  QStringList Types;
  for (const std::string& Type : NoCompTypeItems(Task.NoCompTypes)) Types << ToQ(Type);
  // The list is rebuilt only when it differs, which keeps its scroll position on other changes.
  // The counts are compared first, so each row looked up below exists.
  if (NoCompList->count() != Types.size() ||
      !std::ranges::equal(Types, std::views::iota(0, NoCompList->count()),
                          [this](const QString& Type, int Row) { return NoCompList->item(Row)->text() == Type; })) {
    NoCompList->clear();
    NoCompList->addItems(Types);
  }
  ShowCheck(cbEncrypt, Task.Encrypt, true);
  pnZipEnc->setVisible(Task.Encrypt);
  cbKeyLength->setCurrentIndex(static_cast<int>(Task.KeyLength));
  // A flag without a password is shown as not ticked.
  cbFixPwd->setChecked(Task.FixPassword && !Task.CryptPwd.empty());
  btPassword->setEnabled(Task.FixPassword);
  ShowCheck(cbEncryptNames, Task.EncryptFilenames, S.ZipPanel);
  pnZip->setVisible(S.ZipPanel);
  // setText moves the cursor to the end, so it is skipped when the field already holds the name,
  // as it does while the user is typing in the middle of it.
  if (ZipNameEdit->text() != ToQ(Task.ZipName)) ZipNameEdit->setText(ToQ(Task.ZipName));
  ZipNameEdit->setEnabled(S.ZipNameEnabled);
  // A half-typed size is left alone while the field has the focus; TakeZipSize tidies it once the
  // entry is finished.
  if (!cbZipSize->lineEdit()->hasFocus()) cbZipSize->setEditText(ToQ(ZipSizeText(Task.MaxZipSize)));

  gbMisc->setEnabled(true);
  for (QCheckBox* Box : {cbDelDir, cbCopySummary, cbNoAttributes}) Box->setEnabled(S.Miscellaneous);
  ShowCheck(cbCreationTime, Task.CopyCreationTime, S.CreationTime);
  ShowCheck(cbCopySummary, Task.CopySummary, S.CopySummary);
  ShowCheck(cbSourceDelete, Task.DeleteSource, S.DeleteSource);
  ShowCheck(cbDelDir, Task.EmptyDirs, S.Miscellaneous);
  ShowCheck(cbVerify, Task.Verify, true);
  ShowCheck(cbCopyPerms, Task.CopyPermissions, S.CopyPermissions);
  ShowCheck(cbAltStreams, Task.CopyAltStreams, S.AltStreams);
  ShowCheck(cbNoAttributes, Task.CopyNoAttributes, S.Miscellaneous, S.NoAttributesVisible);
  // The button carries the present folder name in its own text, so the setting can be read without
  // opening the dialog.
  paDriveId->setText(ZvTr("Folder name per volume") + QStringLiteral(": ") + ToQ(Task.DriveId));
  paDriveId->setAccessibleName(ToQ(DrivePlaceholderHint(Task.DriveId)));
  paDriveId->setVisible(S.DriveIdVisible);
}
