/*
 * Lets the user choose between a folder and an FTP server and writes the choice straight into the
 * shared task data. Input handlers change Task and then call Change(), while Show goes the other
 * way and fills the controls from Task. The flag Showing separates the two directions: handlers
 * return at once while it is set. A choice of the server is held in FFtpChosen until its settings
 * are confirmed, so Task.BuFtp stays false up to then.
 */
#include "ui/editor/DestinationPanel.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PlaceHolders.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "tasks/backup/TaskValidation.h"
#include "transfer/FtpParams.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/ComboMenu.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/transfer/BuFtpDlg.h"

namespace {

// The deepest folder of Path that exists, where the picker starts.
std::string NearestFolder(std::string Path) {
  // Cuts one path component per round: with only "/mnt/bak" existing, "/mnt/bak/a/b" becomes
  // "/mnt/bak/a" and then "/mnt/bak", which is returned. An empty path, the root or a relative
  // name without a slash ends at the documents folder.
  Path = PathBeforePlaceholder(Path);
  while (!Path.empty() && Path != "/") {
    if (DirectoryExists(Path, true)) return Path;
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos) break;
    Path.erase(Slash == 0 ? 1 : Slash);
  }
  return GetDocumentsFolder();
}

}  // namespace

TDestinationPanel::TDestinationPanel(TBackupTaskData& ATask, QWidget* Parent)
    : TEditorPage(ATask, Parent) {
  setObjectName(QStringLiteral("paDest"));
  // The object names in this constructor are more than labels: the editor's navigation menu finds
  // "rbWin", "rbFtp", "btnDir", "PhDirBtn", "btnVolume" and "btnFtp" by them. After a renaming its
  // entry would silently do nothing.
  rbWin = new QRadioButton(ZvTr("&Local or network"), this);
  rbWin->setObjectName(QStringLiteral("rbWin"));
  rbFtp = new QRadioButton(ZvTr("FTP ser&ver"), this);
  rbFtp->setObjectName(QStringLiteral("rbFtp"));
  pcDest = new QStackedWidget(this);
  pcDest->setObjectName(QStringLiteral("pcDest"));

  auto* tsWin = new QWidget(pcDest);
  tsWin->setObjectName(QStringLiteral("tsWin"));
  auto* lblDest = new QLabel(ZvTr("Backup destinat&ion:"), tsWin);
  lblDest->setObjectName(QStringLiteral("lblDest"));
  BuZiel = new QComboBox(tsWin);
  BuZiel->setObjectName(QStringLiteral("BuZiel"));
  BuZiel->setEditable(true);
  // Enter in the field adds nothing to the list; entries come only through SetHistory and
  // TakeFolder.
  BuZiel->setInsertPolicy(QComboBox::NoInsert);
  BuZiel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  BuZiel->setMinimumContentsLength(30);
  lblDest->setBuddy(BuZiel);
  AttachComboMenu(BuZiel, ZvTr("Recent used directories"));
  btnDir = new QToolButton(tsWin);
  btnDir->setObjectName(QStringLiteral("btnDir"));
  btnDir->setText(QStringLiteral("..."));
  btnDir->setToolTip(ZvTr("Select backup destination directory"));
  btnDir->setAccessibleName(ZvTr("Select backup destination directory"));
  PhDirBtn = new QToolButton(tsWin);
  PhDirBtn->setObjectName(QStringLiteral("PhDirBtn"));
  PhDirBtn->setText(QStringLiteral("%"));
  PhDirBtn->setToolTip(ZvTr("Insert placeholder for date and/or time into name of the destination directory"));
  PhDirBtn->setAccessibleName(ZvTr("Insert placeholder"));
  btnVolume = new QToolButton(tsWin);
  btnVolume->setObjectName(QStringLiteral("btnVolume"));
  btnVolume->setText(QStringLiteral(":"));
  btnVolume->setToolTip(ZvTr("Use volume label instead of mount point"));
  btnVolume->setAccessibleName(ZvTr("Use volume label instead of mount point"));
  auto* WinLayout = new QHBoxLayout(tsWin);
  WinLayout->setContentsMargins(0, 0, 0, 0);
  WinLayout->addWidget(lblDest);
  WinLayout->addWidget(BuZiel, 1);
  WinLayout->addWidget(btnDir);
  WinLayout->addWidget(PhDirBtn);
  WinLayout->addWidget(btnVolume);
  // The order of the two addWidget calls matters, as Show picks the page by index: 0 is the
  // folder, 1 the server.
  pcDest->addWidget(tsWin);

  auto* tsFtp = new QWidget(pcDest);
  tsFtp->setObjectName(QStringLiteral("tsFtp"));
  auto* lblFtp = new QLabel(ZvTr("Backup destination on FTP server:"), tsFtp);
  lblFtp->setObjectName(QStringLiteral("lblFtp"));
  edtFtp = new QLineEdit(tsFtp);
  edtFtp->setObjectName(QStringLiteral("edtFtp"));
  edtFtp->setReadOnly(true);
  lblFtp->setBuddy(edtFtp);
  btnFtp = new QToolButton(tsFtp);
  btnFtp->setObjectName(QStringLiteral("btnFtp"));
  btnFtp->setText(QStringLiteral("..."));
  btnFtp->setToolTip(ZvTr("FTP connection"));
  btnFtp->setAccessibleName(ZvTr("FTP connection"));
  auto* FtpLayout = new QHBoxLayout(tsFtp);
  FtpLayout->setContentsMargins(0, 0, 0, 0);
  FtpLayout->addWidget(lblFtp);
  FtpLayout->addWidget(edtFtp, 1);
  FtpLayout->addWidget(btnFtp);
  pcDest->addWidget(tsFtp);

  auto* Layout = new QGridLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(rbWin, 0, 0);
  Layout->addWidget(rbFtp, 0, 1);
  Layout->addWidget(pcDest, 1, 0, 1, 3);
  Layout->setColumnStretch(2, 1);

  connect(rbWin, &QRadioButton::toggled, this, [this](bool On) {
    if (Showing || !On) return;
    // Withdraws a server choice whose settings are not open yet. The task is still local then, so
    // there is nothing further to change or report.
    FFtpChosen = false;
    if (!Task.BuFtp) return;
    UseLocalDestination();
    Change();
  });
  connect(rbFtp, &QRadioButton::toggled, this, [this](bool On) {
    if (Showing || !On || Task.BuFtp) return;
    // Choosing the server always shows its settings: the user confirms
    // where the backup goes. A refusal falls back to the local destination.
    // The settings open after the toggle has returned: a screen reader that
    // toggled the choice waits for its answer and would wait until the
    // dialog closed.
    FFtpChosen = true;
    QTimer::singleShot(0, this, [this] {
      // The user may have gone back to the local destination, or the task may have taken the
      // server, before the timer fires. The dialog then stays closed.
      if (!FFtpChosen || Task.BuFtp || !rbFtp->isChecked()) {
        FFtpChosen = false;
        return;
      }
      const bool Confirmed = EditFtpSettings();
      FFtpChosen = false;
      if (!Confirmed) {
        // The task was not touched, so the button goes back without running the handler of rbWin.
        Showing = true;
        rbWin->setChecked(true);
        Showing = false;
      }
    });
  });
  connect(btnFtp, &QToolButton::clicked, this, [this] { EditFtpSettings(); });
  connect(BuZiel, &QComboBox::editTextChanged, this, [this](const QString& Text) {
    if (Showing) return;
    Task.Destination = FromQ(Text);
    Change();
  });
  connect(btnDir, &QToolButton::clicked, this, [this] { SelectDestination(); });
  connect(PhDirBtn, &QToolButton::clicked, this, [this] { InsertPlaceholder(); });
  connect(btnVolume, &QToolButton::clicked, this, [this] { UseVolumeName(); });
  // By the time "%" or the menu asks for a placeholder the user has left
  // the field, so its caret is taken on the way out (and at every key). The
  // box, not its line, gets the focus and the keys and hands them on.
  BuZiel->installEventFilter(this);
}

bool TDestinationPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != BuZiel) return TEditorPage::eventFilter(Watched, Event);
  const QLineEdit* Edit = BuZiel->lineEdit();
  const int Caret = Edit->hasSelectedText() ? Edit->selectionStart() : Edit->cursorPosition();
  switch (Event->type()) {
    case QEvent::FocusIn:
    case QEvent::Enter:
      FCaret = 0;
      break;
    case QEvent::FocusOut:
    case QEvent::Leave:
      // Leaving by mouse and losing the focus may both happen; the first one to record a position
      // wins. Coming back sets it to 0 again. With a selection its start counts, so a placeholder
      // goes in front of it.
      if (FCaret == 0) FCaret = Caret;
      break;
    case QEvent::KeyRelease:
      FCaret = Caret;
      break;
    default:
      break;
  }
  return TEditorPage::eventFilter(Watched, Event);
}

void TDestinationPanel::SetHistory(const QStringList& Items) {
  Showing = true;
  // Clearing the list empties the field as well, so the text is kept and put back. Showing stops
  // the handler from writing the empty text into the task.
  const QString Text = BuZiel->currentText();
  BuZiel->clear();
  BuZiel->addItems(Items);
  BuZiel->setEditText(Text);
  Showing = false;
}

QStringList TDestinationPanel::History() const {
  QStringList Items;
  for (int i = 0; i < BuZiel->count(); ++i) Items << BuZiel->itemText(i);
  return Items;
}

QWidget* TDestinationPanel::DestinationField() const {
  if (Task.BuFtp) return rbFtp;
  return BuZiel;
}

void TDestinationPanel::TakeFolder(const std::string& Dir) {
  const QString Text = ToQ(Dir);
  // A folder already in the list moves to the front instead of appearing twice, and the oldest
  // entries drop out beyond 50.
  QStringList Items = History();
  Items.removeAll(Text);
  Items.prepend(Text);
  while (Items.size() > 50) Items.removeLast();
  SetHistory(Items);
  Task.BuFtp = false;
  Task.Destination = Dir;
  Change();
}

void TDestinationPanel::UseLocalDestination() {
  const TZvCopySettings& Copy = ZvSettings.CopySettings;
  Task.BuFtp = false;
  // Only a buffer size equal to the FTP default is exchanged. If the defaults were 256 local and
  // 32 for FTP, a task with 32 would go to 256, while one with 100 would keep it. EditFtpSettings
  // does the reverse.
  if (Task.TaskBufferSize == Copy.FTPBufferSize) Task.TaskBufferSize = Copy.BufferSize;
}

bool TDestinationPanel::EditFtpSettings() {
  // The dialog edits a copy, so cancelling leaves the task's server and its destination kind
  // alone.
  TFtpParams Par = Task.FtpPar;
  if (!ShowFtpDialog(Par, true, 0, window())) return false;
  const TZvCopySettings& Copy = ZvSettings.CopySettings;
  Task.FtpPar = Par;
  Task.BuFtp = true;
  if (Task.TaskBufferSize == Copy.BufferSize) Task.TaskBufferSize = Copy.FTPBufferSize;
  Change();
  return true;
}

bool TDestinationPanel::SelectDestination() {
  std::string Dir = NearestFolder(Task.Destination);
  if (!SelectFolder(_("Select destination directory"), true, false, Dir, Dir)) return false;
  TakeFolder(Dir);
  return true;
}

void TDestinationPanel::UseVolumeName() {
  const std::string Volume = MakeVolumePath(FromQ(BuZiel->currentText()));
  if (Volume.empty()) return;
  SetDestinationText(ToQ(Volume));
}

void TDestinationPanel::SetDestinationText(const QString& Text) {
  // One change reported, not the field's own as well.
  Showing = true;
  BuZiel->setEditText(Text);
  Showing = false;
  Task.Destination = FromQ(Text);
  Change();
}

void TDestinationPanel::InsertPlaceholder() {
  const std::string Placeholder = SelectPlaceholderBelow(PhDirBtn, ptTime);
  // "%volume%" needs one volume shared by the sources; without it the text stays as it is.
  if (Placeholder == "%volume%" && GetCommonSourceVolume(Task).empty()) {
    ErrorDialogAt(ToTPoint(CornerPos(PhDirBtn, TCorner::BottomRight)),
                  _("Placeholder for volume name is only available for source directories on same drive!"),
                  dmActiveForm);
    return;
  }
  if (!Placeholder.empty()) {
    QString Text = BuZiel->currentText();
    // The caret of a text that changed meanwhile may lie beyond its end.
    const int At = FCaret <= 0 || FCaret > Text.size() ? Text.size() : FCaret;
    const QString Inserted = ToQ(Placeholder);
    // With "/bak/daily" and the caret at 5, "%volume%" gives "/bak/%volume%daily" and the caret
    // moves to 13, behind the eight characters inserted.
    Text.insert(At, Inserted);
    SetDestinationText(Text);
    BuZiel->lineEdit()->setCursorPosition(At + Inserted.size());
    FCaret = 0;
  }
  BuZiel->setFocus(Qt::OtherFocusReason);
}

void TDestinationPanel::Show(const TOptionStates&) {
  // The pages are shown again at any change and when the destination's file
  // system is known: a choice of the server waiting for its settings stays.
  const bool Ftp = Task.BuFtp || FFtpChosen;
  rbWin->setChecked(!Ftp);
  rbFtp->setChecked(Ftp);
  // Follows the task and not the pending choice, so the folder page stays visible until the server
  // is confirmed.
  pcDest->setCurrentIndex(Task.BuFtp ? 1 : 0);
  // Setting the text moves the caret to the end. While the user types, the task already holds the
  // same text, and the comparison leaves the caret where it is.
  if (BuZiel->currentText() != ToQ(Task.Destination)) BuZiel->setEditText(ToQ(Task.Destination));
  edtFtp->setText(ToQ(FtpParamsToUrl(Task.FtpPar)));
}
