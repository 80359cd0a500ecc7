/*
 * Edits two sets of security copy settings, one for copies made on backup and one for those made
 * on synchronization. Both halves of the dialog come from the same builder in the constructor and
 * differ only in names, texts and the history button. Prepare must run first: it hides the choices
 * a verify does not offer and fills both sides. After OK, Execute has TakeSide write each side
 * back to the caller's record. An import from a task file changes only the text fields, so it too
 * reaches the records only through OK.
 */
#include "ui/editor/RestBakDlg.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "tasks/backup/SecCopySettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

namespace {

// The object names and untranslated texts of one side. The constructor fills it by position, so a
// member that is moved or added means changing both lists there.
struct TSideNames {
  const char* Group;
  const char* Title;
  const char* Dirs;
  const char* Files;
  const char* Prefix;
  const char* Suffix;
  // Mnemonic texts of the fields and the radio buttons.
  const char* PrefixText;
  const char* SuffixText;
  const char* DirInclude;
  const char* FileInclude;
};

}  // namespace

TRestBakDialog::TRestBakDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TRestBakDialog"));
  HelpKey(this, "zv-restore.html#bak");
  // Builds one side: the two choices on top, the prefix and suffix fields below them, then the
  // placeholder buttons. It stores the widgets in Side, which ShowSide and TakeSide work on later.
  const auto MakeSide = [this](TSide& Side, const TSideNames& N, QVBoxLayout* Main, bool History) {
    QGroupBox* Box = Group(this, N.Group, N.Title);
    auto* Layout = new QGridLayout(Box);
    const auto Choice = [&](const char* Name, const char* Title, const char* Include, QRadioButton*& In,
                            QRadioButton*& Out) {
      QGroupBox* Sub = Group(Box, Name, Title);
      Out = Radio(Sub, (std::string(Name) + "Ignore").c_str(), N_("Ignore"));
      In = Radio(Sub, (std::string(Name) + "Include").c_str(), Include);
      // Each pair has its own group, so the directory choice and the file choice exclude only
      // their own alternative.
      auto* Buttons = new QButtonGroup(Sub);
      Buttons->addButton(Out);
      Buttons->addButton(In);
      auto* Row = new QHBoxLayout(Sub);
      Row->addWidget(Out);
      Row->addWidget(In);
      Row->addStretch(1);
      return Sub;
    };
    Side.DirChoice = Choice(N.Dirs, N_("Directories with matching prefix"), N.DirInclude, Side.DirsInclude, Side.DirsIgnore);
    Side.FileChoice = Choice(N.Files, N_("Files with matching suffix"), N.FileInclude, Side.FilesInclude, Side.FilesIgnore);
    Side.Prefix = Edit(Box, N.Prefix);
    Side.Suffix = Edit(Box, N.Suffix);
    Layout->addWidget(Side.DirChoice, 0, 0, 1, 2);
    Layout->addWidget(Side.FileChoice, 0, 2, 1, 2);
    // The label's object name is "lbl" plus the field's whole name, as in "lbledBakPrefix". The
    // field is made earlier because the label takes it as an argument.
    Layout->addWidget(Label(Box, (std::string("lbl") + N.Prefix).c_str(), N.PrefixText, Side.Prefix), 1, 0);
    Layout->addWidget(Side.Prefix, 1, 1, 1, 3);
    Layout->addWidget(Label(Box, (std::string("lbl") + N.Suffix).c_str(), N.SuffixText, Side.Suffix), 2, 0);
    Layout->addWidget(Side.Suffix, 2, 1, 1, 3);
    auto* Buttons = new QHBoxLayout;
    struct TPh {
      const char* Name;
      const char* Text;
      const char* Placeholder;
      const char* Hint;
    };
    std::vector<TPh> Phs = {{"FDate", N_("File timestamp"), "%fdate%", N_("Insert placeholder for file timestamp")},
                            {"BDate", N_("Backup date"), "%bdate%", N_("Insert placeholder for backup date")},
                            {"BTime", N_("Backup time"), "%btime%", N_("Insert placeholder for backup time")}};
    // Only the backup side gets the history button, which adds "-#".
    if (History) Phs.push_back({"Hist", N_("History"), "-#", N_("Insert placeholder for history")});
    for (const TPh& Ph : Phs) {
      // The +2 skips the leading "gb" of the group name, so "gbBak" and "FDate" give "btBakFDate".
      // A group name without a two-letter prefix would lose part of its own name here.
      QPushButton* Btn = Button(Box, (std::string("bt") + (N.Group + 2) + Ph.Name).c_str(), Ph.Text);
      QLineEdit* Field = Side.Suffix;
      const QString Text = QString::fromLatin1(Ph.Placeholder);
      // Captured by value, because Field and Text are locals that end with this pass of the loop,
      // long before a click.
      connect(Btn, &QPushButton::clicked, Field, [Field, Text] {
        // The placeholder goes to the end of the suffix, wherever the caret is: "_old" becomes
        // "_old%fdate%". None of these buttons writes to the prefix field.
        Field->setText(Field->text() + Text);
        Field->setFocus();
      });
      Btn->setToolTip(ZvTr(Ph.Hint));
      Buttons->addWidget(Btn);
    }
    Buttons->addStretch(1);
    Layout->addLayout(Buttons, 3, 1, 1, 3);
    Layout->setColumnStretch(1, 1);
    Layout->setColumnStretch(3, 1);
    Main->addWidget(Box);
  };

  auto* Main = new QVBoxLayout(this);
  MakeSide(FBak,
           {"gbBak", N_("Security copies created on backup"), "rgBakDirs", "rgBakFiles", "edBakPrefix", "edBakSuffix",
            N_("&Directory prefix"), N_("&Filename suffix"), N_("&Include"), N_("In&clude")},
           Main, true);
  // The marked shortcut letters differ from those of the first side and of the import button, so
  // each Alt key reaches one control. Keep them distinct when a text changes.
  MakeSide(FSync,
           {"gbSync", N_("Security copies created on synchronization"), "rgSyncDirs", "rgSyncFiles", "edSyncPrefix",
            "edSyncSuffix", N_("Di&rectory prefix"), N_("Filena&me suffix"), N_("Incl&ude"), N_("Inc&lude")},
           Main, false);
  lblHint = NewTextLabel(this, "lblHint", true);
  Main->addWidget(lblHint);
  QPushButton* btImport = Button(this, "btImport", N_("Import settings from backup &task"));
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {btImport}, {OKBtn, CancelBtn}));
  connect(btImport, &QPushButton::clicked, this, [this] { ImportFromTask(); });
}

// One button of each pair is checked explicitly, and its group clears the other, so nothing is
// left from an earlier call.
void TRestBakDialog::ShowSide(TSide& Side, const TSecSettings& Settings) {
  (Settings.Selection.Contains(ssDirs) ? Side.DirsInclude : Side.DirsIgnore)->setChecked(true);
  (Settings.Selection.Contains(ssFiles) ? Side.FilesInclude : Side.FilesIgnore)->setChecked(true);
  Side.Prefix->setText(ToQ(Settings.DirPrefix));
  Side.Suffix->setText(ToQ(Settings.FileSuffix));
}

// Runs after the modal loop has closed the window, when isVisible would be false for every child.
// isVisibleTo(this) asks instead whether the choice was hidden on its own account, as Prepare does
// for a verify.
void TRestBakDialog::TakeSide(const TSide& Side, TSecSettings& Settings) const {
  // A verify does not choose: it keeps the selection it had.
  if (Side.DirChoice->isVisibleTo(this)) {
    // Emptied first, so that Ignore on both choices yields an empty selection rather than the old
    // one.
    Settings.Selection = {};
    if (Side.DirsInclude->isChecked()) Settings.Selection.Include(ssDirs);
    if (Side.FilesInclude->isChecked()) Settings.Selection.Include(ssFiles);
  }
  Settings.DirPrefix = FromQ(Side.Prefix->text());
  Settings.FileSuffix = FromQ(Side.Suffix->text());
  // Comes last so that it works on the prefix and suffix just stored, not on the previous ones.
  UpdateBDateSeparator(Settings);
}

void TRestBakDialog::Prepare(TAction Action, const std::string& Title, const TSecSettings& Bak,
                             const std::string& TaskFile, const TSecSettings& Sync) {
  setWindowTitle(ToQ(Title));
  FTaskFile = TaskFile;
  // Every action other than verify and cleanup gets the restore wording.
  lblHint->setText(Action == taVerify    ? ZvTr("Specify the same settings used for the backup to be verified.")
                   : Action == taCleanup ? ZvTr("Specify the same settings used for the backup to be cleaned up.")
                                         : ZvTr("Specify the same settings used for the backup to be restored."));
  for (TSide* Side : {&FBak, &FSync}) {
    Side->DirChoice->setVisible(Action != taVerify);
    Side->FileChoice->setVisible(Action != taVerify);
  }
  // The radio buttons are set even when a verify hides them; TakeSide then ignores them.
  ShowSide(FBak, Bak);
  ShowSide(FSync, Sync);
  FBak.Prefix->setFocus();
}

void TRestBakDialog::ImportFromTask() {
  QFileDialog Dialog(this, ZvTr("Import settings from backup task"));
  Dialog.setObjectName(QStringLiteral("dlgImportTask"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix(QStringLiteral("buj"));
  // Captions and patterns alternate between bars; untranslated, the list reads "Backup
  // tasks|*.buj|all|*.*".
  SetFileTypeItems(&Dialog, SafeFormat(_("Backup tasks|*.%s"), {std::string("buj")}) + "|" + _("all|*.*"));
  // Starts at the task the copies belong to, with its file preselected, or in the current task
  // folder when no task is known.
  if (!FTaskFile.empty()) {
    Dialog.setDirectory(ToQ(ExtractFileDir(FTaskFile)));
    Dialog.selectFile(ToQ(ExtractFileName(FTaskFile)));
  } else {
    Dialog.setDirectory(ToQ(CurTaskDir));
  }
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  const std::string Chosen = FromQ(Dialog.selectedFiles().first());
  // Read into fresh records, so a file that cannot be read leaves the fields as they were.
  TSecSettings Bak, Sync;
  if (!ImportSecSettingsFromTaskFile(Chosen, Bak, Sync)) {
    ErrorDialog(SafeFormat(_("Error reading file: %s"), {Chosen}));
    return;
  }
  // Only prefixes and suffixes are taken over. The Include and Ignore choices stay as the user set
  // them, whatever the task file selects.
  FBak.Prefix->setText(ToQ(Bak.DirPrefix));
  FBak.Suffix->setText(ToQ(Bak.FileSuffix));
  FSync.Prefix->setText(ToQ(Sync.DirPrefix));
  FSync.Suffix->setText(ToQ(Sync.FileSuffix));
}

bool TRestBakDialog::Execute(TAction Action, const std::string& Title, TSecSettings& Bak,
                             const std::string& TaskFile, TSecSettings& Sync) {
  Prepare(Action, Title, Bak, TaskFile, Sync);
  if (TZvDialog::Execute() != mrOk) return false;
  // Each record is updated in place: TakeSide sets only the selection, prefix and suffix itself,
  // and for a verify the selection passed in survives.
  TakeSide(FBak, Bak);
  TakeSide(FSync, Sync);
  return true;
}

bool EditRestoreSecCopies(TAction Action, const std::string& Title, TSecSettings& Bak, const std::string& TaskFile,
                          TSecSettings& Sync, QWidget* Parent) {
  TRestBakDialog Dialog(Parent);
  return Dialog.Execute(Action, Title, Bak, TaskFile, Sync);
}
