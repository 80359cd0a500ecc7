/*
 * Lets the user pick single files of one folder and writes the choice into a text filter. Execute
 * is the way in: Prepare fills the left list from the filter and the right one from the folder,
 * the buttons and double clicks change only the left list, and after OK its lines are joined back
 * into the filter. The two lists hold the state while the dialog is open, so the caller's filter
 * is written only once the modal loop has ended with mrOk.
 */
#include "ui/editor/SelectFilesDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "tasks/backup/SingleFileSelection.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

namespace {

std::vector<std::string> Texts(const QList<QListWidgetItem*>& Items) {
  std::vector<std::string> Out;
  for (const QListWidgetItem* Item : Items) Out.push_back(FromQ(Item->text()));
  return Out;
}

}  // namespace

TSelectFilesDialog::TSelectFilesDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TSelectFilesDialog"));
  setWindowTitle(ZvTr("Files to be backed up"));
  lblDirName = NewTextLabel(this, "lblDirName", false);
  lblDirName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lbSelected = new QListWidget(this);
  lbSelected->setObjectName(QStringLiteral("lbSelected"));
  lbSelected->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbSelected->setAccessibleName(ZvTr("Selected files:"));
  lbExisting = new QListWidget(this);
  lbExisting->setObjectName(QStringLiteral("lbExisting"));
  lbExisting->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Only this list sorts itself. The selected files stay in the order of the filter, with later
  // additions at the end, and are written back in that order.
  lbExisting->setSortingEnabled(true);
  lbExisting->setAccessibleName(ZvTr("Existing files:"));
  QPushButton* btAdd = Button(this, "btAdd", N_("<< &Add selected files"));
  QPushButton* btRemove = Button(this, "btRemove", N_("&Remove selected files >>"));
  rbInclude = Radio(this, "rbInclude", N_("Backup &only the selected files"));
  rbExclude = Radio(this, "rbExclude", N_("Backup all files &except the selected"));
  auto* Grid = new QGridLayout;
  auto* DirRow = new QHBoxLayout;
  DirRow->addWidget(Label(this, "lblDir", N_("Directory:"), nullptr));
  DirRow->addWidget(lblDirName, 1);
  Grid->addLayout(DirRow, 0, 0, 1, 3);
  Grid->addWidget(Label(this, "lblSelected", N_("&Selected files:"), lbSelected), 1, 0, 1, 2);
  Grid->addWidget(Label(this, "lblExisting", N_("E&xisting files:"), lbExisting), 1, 2);
  Grid->addWidget(lbSelected, 2, 0, 3, 1);
  Grid->addWidget(btAdd, 2, 1);
  Grid->addWidget(btRemove, 3, 1);
  Grid->addWidget(lbExisting, 2, 2, 3, 1);
  Grid->setColumnStretch(0, 1);
  Grid->setColumnStretch(2, 1);
  Grid->setRowStretch(4, 1);
  // The button gets mrNone because its click handler below closes the dialog with done(mrOk)
  // itself, and only after its check has passed. Cancel has nothing to check and carries its
  // result directly.
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Grid, 1);
  Main->addWidget(rbInclude);
  Main->addWidget(rbExclude);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  resize(ScaleByMonitor(560, this), ScaleByMonitor(400, this));
  // Left to right, as they read.
  setTabOrder(lbSelected, btAdd);
  setTabOrder(btAdd, btRemove);
  setTabOrder(btRemove, lbExisting);

  // A filter cannot hold an empty list: it would stand for every file, the
  // opposite of "only the selected files" with none selected.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // Excluding nothing is a valid choice and passes. Including nothing stops here with the dialog
    // still open.
    if (lbSelected->count() == 0 && rbInclude->isChecked()) {
      ErrorDialog(_("No files selected!"));
      lbExisting->setFocus();
      return;
    }
    done(mrOk);
  });
  connect(btAdd, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(lbExisting, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  connect(lbSelected, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelected(); });
}

// The wildcard matches every line, so List starts as the left list in its own order. AddFileNames
// extends it with the names picked on the right, and the loop appends only what lies beyond the
// old count: with 3 lines before and 5 names after, items 3 and 4. This needs AddFileNames to
// leave the existing names in front.
void TSelectFilesDialog::AddSelected() {
  std::vector<std::string> List = Texts(lbSelected->findItems(QStringLiteral("*"), Qt::MatchWildcard));
  AddFileNames(List, Texts(lbExisting->selectedItems()));
  for (int I = lbSelected->count(); I < static_cast<int>(List.size()); ++I) lbSelected->addItem(ToQ(List[I]));
}

// Deleting a QListWidgetItem also takes it out of its list widget. selectedItems returns a list of
// its own, so the deletions do not disturb the walk over it.
void TSelectFilesDialog::RemoveSelected() { qDeleteAll(lbSelected->selectedItems()); }

// Both lists are cleared before they are filled, so a second call keeps nothing of an earlier
// folder or filter. They are filled independently: a name in the filter appears on the left even
// when the folder does not hold such a file.
void TSelectFilesDialog::Prepare(const std::string& Dir, const TTextFilter& Filter) {
  lblDirName->setText(ToQ(Dir));
  lbExisting->clear();
  for (const std::string& Name : FilesOfDirectory(Dir)) lbExisting->addItem(ToQ(Name));
  lbSelected->clear();
  for (const std::string& Name : SplitFileList(Filter.GetFilter())) lbSelected->addItem(ToQ(Name));
  (Filter.Mode() == fmExclude ? rbExclude : rbInclude)->setChecked(true);
  lbExisting->setFocus();
}

bool TSelectFilesDialog::Execute(TPoint APos, const std::string& Dir, TTextFilter& Filter) {
  Prepare(Dir, Filter);
  // One negative coordinate is enough to centre the dialog: (-1, 40) is centred, (0, 40) is taken
  // as it is.
  SetPosition(APos.X < 0 || APos.Y < 0 ? kScreenCentrePos : APos);
  if (TZvDialog::Execute() != mrOk) return false;
  std::vector<std::string> Names;
  for (int I = 0; I < lbSelected->count(); ++I) Names.push_back(FromQ(lbSelected->item(I)->text()));
  Filter.SetMode(rbExclude->isChecked() ? fmExclude : fmInclude);
  // A single file list holds names as they are: no masks to check.
  Filter.SetRegular(false);
  try {
    Filter.SetFilter(JoinFileList(Names));
  } catch (const EFilterError&) {
    // Names with mask characters cannot be a list: the filter keeps all.
  }
  return true;
}

bool SelectFilesAt(TPoint APos, const std::string& Dir, TTextFilter& Filter, QWidget* Parent) {
  TSelectFilesDialog Dialog(Parent);
  return Dialog.Execute(APos, Dir, Filter);
}

bool SelectFiles(const std::string& Dir, TTextFilter& Filter, QWidget* Parent) {
  return SelectFilesAt(kDefaultDialogPos, Dir, Filter, Parent);
}
