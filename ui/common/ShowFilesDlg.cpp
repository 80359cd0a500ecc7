/*
 * Lists one folder's entries, lets the user enter subfolders, go back up as far as the starting
 * folder, rename entries in place and open files through the desktop. Prepare fixes the starting
 * folder in RootName and has to succeed before the dialog is shown. After that SetCurrentDir makes
 * each move, whether it comes from the up button or from an activated folder. The list's root
 * index is the record of where the view stands; the path label, the tooltip and the up button are
 * set to match it.
 */
#include "ui/common/ShowFilesDlg.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListColumns.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kDesignWidth = 475;

// Lets a folder compare equal to RootName with or without its final slash: "/data/logs" becomes
// "/data/logs/", while "/" stays as it is.
QString WithDelimiter(const QString& Dir) { return Dir.endsWith('/') ? Dir : Dir + '/'; }

}  // namespace

TShowFilesDialog::TShowFilesDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TShowFilesDialog"));
  pnTop = NewTextLabel(this, "pnTop", false);
  pnTop->setFrameShape(QFrame::StyledPanel);
  pnTop->setMinimumWidth(1);
  Model = new QFileSystemModel(this);
  Model->setObjectName(QStringLiteral("Model"));
  // Hidden and system entries are listed too. Leaving out "." and ".." matters for navigation,
  // since activating ".." would lead past the starting folder.
  Model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  // The model is read-only by default and would then refuse the renaming that the edit triggers
  // below start.
  Model->setReadOnly(false);
  lvFiles = new QTreeView(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setModel(Model);
  // The list stays flat: a folder is entered by moving the root index, not by expanding a branch.
  lvFiles->setRootIsDecorated(false);
  lvFiles->setItemsExpandable(false);
  lvFiles->setSortingEnabled(true);
  lvFiles->sortByColumn(0, Qt::AscendingOrder);
  lvFiles->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->header()->setStretchLastSection(false);
  btnDirUp = NewDialogButton(this, "btnDirUp", false, mrNone);
  btnDirUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  connect(btnDirUp, &QPushButton::clicked, this, &TShowFilesDialog::DirUp);
  connect(lvFiles, &QTreeView::activated, this, &TShowFilesDialog::Opened);
  // The viewport is watched rather than the dialog because its width also changes when a scroll
  // bar comes or goes.
  lvFiles->viewport()->installEventFilter(this);
  // The columns fit the names once a folder's entries have been read.
  connect(Model, &QFileSystemModel::directoryLoaded, this, [this] { FitColumns(); });

  QHBoxLayout* Bottom = NewButtonRow("layBottom", {btnDirUp}, {OKBtn});
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(pnTop);
  Main->addWidget(lvFiles, 1);
  Main->addLayout(Bottom);
  setTabOrder(lvFiles, btnDirUp);
  setTabOrder(btnDirUp, OKBtn);

  resize(ScaleByMonitor(kDesignWidth, this), ScaleByMonitor(280, this));
  SetPosition(kScreenCentrePos);
  setWindowTitle(ZvTr("Dialog"));
  Retranslate();
  FitColumns();
}

void TShowFilesDialog::Retranslate() {
  btnDirUp->setToolTip(ZvTr("One directory up"));
  btnDirUp->setAccessibleName(ZvTr("One directory up"));
  OKBtn->setText(ZvTr("Close"));
  // RootName is empty until Prepare has succeeded, so the call from the constructor has no folder
  // to name yet.
  if (!RootName.isEmpty()) lvFiles->setToolTip(ZvTr("Directory:") + ' ' + pnTop->text());
}

bool TShowFilesDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lvFiles->viewport() && Event->type() == QEvent::Resize) FitColumns();
  return TZvDialog::eventFilter(Watched, Event);
}

void TShowFilesDialog::FitColumns() {
  // Size, type and time keep their widths; the name takes what the window
  // gains.
  FitNameColumn(lvFiles, {12, 13, 18});
}

bool TShowFilesDialog::Prepare(const std::string& ATitle, const std::string& Dir) {
  setWindowTitle(ATitle.empty() ? ZvTr("Show files") : ToQ(ATitle));
  const QFileInfo Info(ToQ(Dir));
  if (Dir.empty() || !Info.isDir()) return false;
  RootName = ToQ(AddPathDelimiter(Dir));
  // Starts reading and watching the folder. The entries arrive later, and directoryLoaded then
  // fits the columns.
  Model->setRootPath(ToQ(Dir));
  SetCurrentDir(ToQ(Dir));
  return true;
}

void TShowFilesDialog::Show(const std::string& ATitle, const std::string& Dir) {
  if (!Prepare(ATitle, Dir)) {
    ErrorDialog(SafeFormat(_("Directory not found:\r\n%s!"), {Dir}));
    return;
  }
  TZvDialog::Execute();
}

std::string TShowFilesDialog::CurrentDir() const { return FromQ(Model->filePath(lvFiles->rootIndex())); }

void TShowFilesDialog::SetCurrentDir(const QString& Dir) {
  lvFiles->setRootIndex(Model->index(Dir));
  pnTop->setText(Dir);
  lvFiles->setToolTip(ZvTr("Directory:") + ' ' + Dir);
  lvFiles->setAccessibleName(Dir);
  // With RootName "/data/logs/", the folder "/data/logs" disables the button and "/data/logs/old"
  // enables it.
  btnDirUp->setEnabled(WithDelimiter(Dir) != RootName);
}

void TShowFilesDialog::DirUp() {
  const QString Current = Model->filePath(lvFiles->rootIndex());
  // The limit is checked here as well as in SetCurrentDir, so going up stops at RootName whatever
  // state the button is in.
  if (WithDelimiter(Current) == RootName) {
    btnDirUp->setEnabled(false);
    return;
  }
  SetCurrentDir(ToQ(ParentDirectory(FromQ(Current))));
}

void TShowFilesDialog::Opened(const QModelIndex& Index) {
  if (!Index.isValid()) return;
  if (Model->isDir(Index)) {
    SetCurrentDir(Model->filePath(Index));
    return;
  }
  // fromLocalFile escapes characters such as "#" and "%", which would otherwise be read as parts
  // of a URL.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(Model->filePath(Index)))) return;
  ErrorDialog(SafeFormat(_("The file\r\n%s\r\ncould not be opened: the desktop has no program for it."),
                         {FromQ(Model->filePath(Index))}));
}

void ShowDirectoryFiles(const std::string& ATitle, const std::string& Dir) {
  TShowFilesDialog Dialog;
  Dialog.Show(ATitle, Dir);
}
