#pragma once
// The confirmation of a restore or cleanup: what the scan found as a tree
// of folders and the files of the chosen one (or, for a cleanup of
// folders, one list of folders); the user ticks and unticks, searches,
// sorts, shows or compares a file, and answers Yes or No. The selection
// stays in the list's IsSelected flags.
//
// One dialog serves every question of the program (ShowConfirmFiles); it
// keeps the sort column and the external programs between questions.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/WinExecute.h"
#include "tasks/restore/ConfirmView.h"
#include "tasks/restore/ConfirmViewFile.h"
#include "ui/common/ZvDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolButton;
class QTreeView;
class TConfirmFilesModel;
class TConfirmTreeModel;

class TConfirmFiles : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TConfirmFiles)
public:
  explicit TConfirmFiles(QWidget* Parent = nullptr);
  ~TConfirmFiles() override;

  // Remembers the program settings file (only the first non-empty one) and
  // reads the external programs from it.
  void Init(const std::string& AIniName);
  // Sets the dialog up for a question without showing it.
  void Prepare(const TConfirmRequest& Request, TFileTransferList& List);
  // The question: true for Yes. With nothing to show (Anzahl 0) only the
  // information box is shown and the answer is No.
  bool Execute(const TConfirmRequest& Request, TFileTransferList& List);

  const TViewerSettings& Viewer() const { return FViewer; }
  void SetViewer(const TViewerSettings& Settings);
  // Starts the viewer or compare program (replaced in tests).
  std::function<void(const std::vector<std::string>& Args, const std::string& WorkDir)> StartProgram;

  void ShowFile();
  void CompareFile();

protected:
  void Retranslate() override;
  void done(int Result) override;
  // F1: the manual's page of the run that asks.
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void BuildForm();
  void SetTexts();
  void ShowNode(int Node);
  void UpdateCounts();
  // Tells a screen reader that Row was ticked or unticked, and the count.
  void SayToggled(int Row);
  void SayBranchSet(const QModelIndex& Index);
  // The count a screen reader hears after a tick: the label's, or that
  // nothing is chosen where the label stays blank.
  QString CountNote() const;
  void Find(bool FromStart);
  void ShowListMenu(const QPoint& Pos);
  void ViewerSettings();
  void EndQuestion();
  // The extract (or the copy itself) of the current row; false when there
  // is nothing to show or it failed (the failure was shown).
  bool FileToShow(std::string& Shown, std::string& Current);
  void Start(const std::vector<std::string>& Args, const std::string& WorkDir);

  QLabel* lblDir;
  QLabel* lblDest;
  QLabel* lblBase;
  QSplitter* Splitter;
  QTreeView* tvFiles;
  QTreeView* lvFiles;
  QGroupBox* gbSearch;
  QLineEdit* edSearch;
  QPushButton* btFind;
  QPushButton* btFindNext;
  QRadioButton* rbDir;
  QRadioButton* rbFile;
  QPushButton* btSelectAll;
  QPushButton* btDeselectAll;
  QPushButton* btExpand;
  QPushButton* btCollapse;
  QLabel* lbCount;
  QLabel* lbSize;
  QToolButton* btSettings;
  QPushButton* btNo;
  QPushButton* btYes;
  QLabel* lblConfirm;
  QLabel* lblHinweis;

  TConfirmTreeModel* FTree;
  TConfirmFilesModel* FFiles;
  std::unique_ptr<TConfirmView> FView;
  std::unique_ptr<TViewExtractor> FExtractor;
  std::string FIniName;
  TViewerSettings FViewer;
  int FColumn = kColName;
  std::vector<TProcessHandle> FPrograms;
};

// The one confirmation dialog of the program (made at the first call, with
// the program settings file), asked Request over List.
bool ShowConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List);

// The confirmation of runs with windows: the dialog on the GUI thread,
// whichever thread asks; nobody to ask where no window can be shown.
class TQtFileConfirmer : public IFileConfirmer {
public:
  bool CanConfirm() const override;
  bool ConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List) override;
};

// Installs TQtFileConfirmer as the program's confirmation (the dialog
// module does so when it is loaded).
void InstallConfirmFilesDialog();
