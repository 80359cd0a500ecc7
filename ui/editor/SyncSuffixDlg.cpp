/*
 * Runs the modal dialog for the copies kept when a synchronisation deletes files or directories.
 * Prepare loads a TSecSettings, ShowLocation adapts the fields to the chosen place, CheckInput
 * guards OK, and TakeInput writes the settings back. The directory prefix has two edit fields, of
 * which one is visible at a time; both are kept at the same text, so either can be read. FFilling
 * silences the location handler while Prepare sets the buttons, and Prepare then calls
 * ShowLocation itself.
 */
#include "ui/editor/SyncSuffixDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "tasks/backup/SecCopySettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

namespace {

// The three placeholder buttons of a suffix field, appending to Field.
QPushButton* PlaceholderRow(QWidget* Parent, QGridLayout* Layout, int Row, QLineEdit* Field,
                            const char* Names[3], const char* FirstText, const char* DateText,
                            const char* TimeText) {
  // The %fdate% button is the one handed back, because Prepare has to switch it off for FTP while
  // the other two stay usable.
  QPushButton* First = nullptr;
  const char* Texts[3] = {FirstText, DateText, TimeText};
  const char* Placeholders[3] = {"%fdate%", "%bdate%", "%btime%"};
  for (int I = 0; I < 3; ++I) {
    QPushButton* Btn = Button(Parent, Names[I], Texts[I]);
    // The buttons take three consecutive grid rows: Row 2 fills rows 2, 3 and 4, from column 1
    // across two columns.
    Layout->addWidget(Btn, Row + I, 1, 1, 2);
    const QString Placeholder = QString::fromLatin1(Placeholders[I]);
    // The lambda outlives this function, so it captures the pointer and the text by value. Field
    // as context object ends the connection when the field is destroyed.
    QObject::connect(Btn, &QPushButton::clicked, Field, [Field, Placeholder] {
      Field->setText(Field->text() + Placeholder);
      Field->setFocus();
    });
    if (I == 0) First = Btn;
  }
  return First;
}

}  // namespace

TSyncSuffixDialog::TSyncSuffixDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TSyncSuffixDialog"));
  setWindowTitle(ZvTr("Security copies during synchronization"));
  HelpKey(this, "zv-options.html#savesync");

  QGroupBox* gbDirs = Group(this, "gbDirs", N_("Rename directories to be deleted"));
  edDirPrefix = Edit(gbDirs, "edDirPrefix", N_("Prefix"));
  lblDirPrefix = Label(gbDirs, "lblDirPrefix", N_("Pre&fix"), edDirPrefix);
  edDirSuffix = Edit(gbDirs, "edDirSuffix", N_("Suffix"));
  auto* DirLayout = new QGridLayout(gbDirs);
  DirLayout->addWidget(lblDirPrefix, 0, 0);
  DirLayout->addWidget(edDirPrefix, 0, 1, 1, 2);
  DirLayout->addWidget(Label(gbDirs, "lblDirSuffix", N_("S&uffix"), edDirSuffix), 1, 0);
  DirLayout->addWidget(edDirSuffix, 1, 1, 1, 2);
  const char* DirNames[3] = {"btDirFDate", "btDirBDate", "btDirBTime"};
  btDirFDate = PlaceholderRow(gbDirs, DirLayout, 2, edDirSuffix, DirNames,
                              N_("Insert placeholder for directory &timestamp"), N_("Insert placeholder for backup &date"),
                              N_("Insert placeholder for backup t&ime"));
  DirLayout->setColumnStretch(1, 1);

  QGroupBox* gbFiles = Group(this, "gbFiles", N_("Rename files to be deleted"));
  edFileSuffix = Edit(gbFiles, "edFileSuffix", N_("Suffix"));
  auto* FileLayout = new QGridLayout(gbFiles);
  FileLayout->addWidget(Label(gbFiles, "lblFileSuffix", N_("Suffi&x"), edFileSuffix), 0, 0);
  FileLayout->addWidget(edFileSuffix, 0, 1, 1, 2);
  const char* FileNames[3] = {"btFileFDate", "btFileBDate", "btFileBTime"};
  btFileFDate = PlaceholderRow(gbFiles, FileLayout, 1, edFileSuffix, FileNames, N_("Insert placeholder for file ti&mestamp"),
                               N_("Insert placeholder for backup d&ate"), N_("Insert placeholder for backup tim&e"));
  FileLayout->setColumnStretch(1, 1);

  QGroupBox* gbLocation = Group(this, "gbLocation", N_("Location for files and directories to be deleted"));
  rbLeave = Radio(gbLocation, "rbLeave", N_("&Leave in original directory"));
  rbSubDir = Radio(gbLocation, "rbSubDir", N_("Move to &subdirectory"));
  rbSepDir = Radio(gbLocation, "rbSepDir", N_("Move to se&parate directory"));
  rbRootDir = Radio(gbLocation, "rbRootDir", N_("Move to subdirectory in &root"));
  Locations = new QButtonGroup(this);
  int Id = 0;
  for (QRadioButton* Btn : {rbLeave, rbSubDir, rbSepDir, rbRootDir}) Locations->addButton(Btn, Id++);
  edLocPrefix = Edit(gbLocation, "edLocPrefix");
  lblLocPrefix = Label(gbLocation, "lblLocPrefix", N_("Dire&ctory prefix:"), edLocPrefix);
  edLocSuffix = Edit(gbLocation, "edLocSuffix", nullptr, N_("Directory suffix"));
  // Informative only: Prepare fills it, and TakeInput does not read it.
  edLocSuffix->setReadOnly(true);
  cbByDrive = Check(gbLocation, "cbByDrive", N_("Separated by dri&ve"));
  auto* LocLayout = new QGridLayout(gbLocation);
  LocLayout->addWidget(rbLeave, 0, 0, 1, 3);
  LocLayout->addWidget(rbSubDir, 1, 0, 1, 3);
  LocLayout->addWidget(rbSepDir, 2, 0, 1, 3);
  LocLayout->addWidget(rbRootDir, 3, 0, 1, 3);
  LocLayout->addWidget(lblLocPrefix, 4, 0);
  LocLayout->addWidget(edLocPrefix, 4, 1);
  LocLayout->addWidget(edLocSuffix, 4, 2);
  LocLayout->addWidget(cbByDrive, 5, 0, 1, 3);
  LocLayout->setColumnStretch(1, 1);

  // As mrNone does not close the dialog, the click handler below can hold it open until CheckInput
  // succeeds.
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(gbDirs);
  Main->addWidget(gbFiles);
  Main->addWidget(gbLocation);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));

  // The two prefix fields are one setting shown in two places.
  connect(edDirPrefix, &QLineEdit::textEdited, edLocPrefix, &QLineEdit::setText);
  // textEdited fires for typing but not for setText, so the two fields do not trigger each other
  // in a loop. Code that sets the prefix must therefore set both fields, as Prepare does.
  connect(edLocPrefix, &QLineEdit::textEdited, edDirPrefix, &QLineEdit::setText);
  connect(Locations, &QButtonGroup::idToggled, this, [this](int, bool On) {
    if (!On || FFilling) return;
    // The drive split belongs to one location; clearing it here means that returning to the root
    // choice starts without it.
    cbByDrive->setChecked(false);
    ShowLocation();
  });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (CheckInput()) done(mrOk);
  });
}

// Shows the prefix where it applies: in the directories group when things stay in place, in the
// location group when they are moved. It reads the buttons and FSepDrives, so both must be set
// before the call.
void TSyncSuffixDialog::ShowLocation() {
  const bool Leave = rbLeave->isChecked();
  lblDirPrefix->setVisible(Leave);
  edDirPrefix->setVisible(Leave);
  lblLocPrefix->setVisible(!Leave);
  edLocPrefix->setVisible(!Leave);
  edLocSuffix->setVisible(!Leave);
  cbByDrive->setVisible(rbRootDir->isChecked() && FSepDrives);
  // Only the choice to leave files in place gets a default for an empty suffix; for the other
  // locations this method leaves the field as it is.
  if (Leave && edFileSuffix->text().isEmpty()) edFileSuffix->setText(ToQ(ZvSettings.SecCopySettings.SyncSuffix));
}

// Loads the settings in an order that matters: the offered mode picks the button, the texts
// follow, and ShowLocation comes last because it looks at both.
void TSyncSuffixDialog::Prepare(bool IsFtp, bool SepDrives, const TSecSettings& Settings) {
  FFilling = true;
  FSepDrives = SepDrives;
  rbSepDir->setVisible(!IsFtp);
  rbRootDir->setVisible(!IsFtp);
  // An FTP server gives no time stamp of its own to name a copy by.
  btDirFDate->setEnabled(!IsFtp);
  btFileFDate->setEnabled(!IsFtp);
  const TSecDirMode Mode = OfferedSyncDirMode(Settings.DirMode, IsFtp, SepDrives);
  QRadioButton* const Buttons[] = {rbLeave, rbSubDir, rbSepDir, rbRootDir};
  // Relies on the first four TSecDirMode values running in button order, so mode 1 checks
  // rbSubDir. The root choice covers several modes, so sdRootDrive and anything above 3 end at
  // index 3.
  Buttons[Mode == sdRootDrive ? 3 : std::min<int>(Mode, 3)]->setChecked(true);
  // The drive mode has no button of its own; this box is what tells it from plain sdRootDir, and
  // TakeInput reverses the mapping.
  cbByDrive->setChecked(Mode == sdRootDrive);
  edDirPrefix->setText(ToQ(Settings.DirPrefix));
  edLocPrefix->setText(ToQ(Settings.DirPrefix));
  // Comes from the global settings and not from Settings, whose DirSuffix goes into edDirSuffix on
  // the next line.
  edLocSuffix->setText(ToQ(ZvSettings.SecCopySettings.SyncSuffix));
  edDirSuffix->setText(ToQ(Settings.DirSuffix));
  edFileSuffix->setText(ToQ(Settings.FileSuffix));
  FFilling = false;
  // The handler was silenced while the button was set, so the visibility is brought up to date
  // here, with the file suffix already filled in for the test on empty text.
  ShowLocation();
  edFileSuffix->setFocus();
}

bool TSyncSuffixDialog::CheckInput() {
  // Checks the prefix field that is visible, so that the focus after an error lands where the user
  // can type.
  QLineEdit* const Fields[] = {edFileSuffix, edDirSuffix, rbLeave->isChecked() ? edDirPrefix : edLocPrefix};
  for (QLineEdit* Field : Fields) {
    const std::string Text = FromQ(Field->text());
    // The directory suffix and prefix may be empty; the file suffix has its own rule in
    // ValidSyncSuffix. The first field that fails ends the check, so one message appears per
    // attempt.
    const bool Valid = Field == edFileSuffix ? ValidSyncSuffix(Text) : Text.empty() || IsValidFileName(Text);
    if (Valid) continue;
    ErrorDialog(_("Invalid suffix for backup copies!"));
    Field->setFocus();
    return false;
  }
  return true;
}

void TSyncSuffixDialog::TakeInput(TSecSettings& Settings) const {
  if (rbSubDir->isChecked()) {
    Settings.DirMode = sdSubDir;
  } else if (rbSepDir->isChecked()) {
    Settings.DirMode = sdSepDir;
  } else if (rbRootDir->isChecked()) {
    // The drive box counts only while it is visible; with FSepDrives false the result is sdRootDir
    // even if the box is checked.
    Settings.DirMode = cbByDrive->isVisibleTo(this) && cbByDrive->isChecked() ? sdRootDrive : sdRootDir;
  } else {
    Settings.DirMode = sdNone;
  }
  // DirMode has to be final here, because the suffix conversion depends on it.
  Settings.FileSuffix = SyncFileSuffixFromEdit(FromQ(edFileSuffix->text()), Settings.DirMode);
  // edDirPrefix may be hidden at this point but is still current, since typing in edLocPrefix is
  // copied into it.
  Settings.DirPrefix = SyncPrefixFromEdit(FromQ(edDirPrefix->text()));
  Settings.DirSuffix = FromQ(edDirSuffix->text());
  UpdateBDateSeparator(Settings);
}

bool TSyncSuffixDialog::Execute(bool IsFtp, bool SepDrives, TSecSettings& Settings) {
  Prepare(IsFtp, SepDrives, Settings);
  // A cancelled dialog returns before TakeInput, which is the one place that writes to Settings.
  if (TZvDialog::Execute() != mrOk) return false;
  TakeInput(Settings);
  return true;
}

bool EditSyncSecCopies(bool IsFtp, bool SepDrives, TSecSettings& Settings, QWidget* Parent) {
  TSyncSuffixDialog Dialog(Parent);
  return Dialog.Execute(IsFtp, SepDrives, Settings);
}
