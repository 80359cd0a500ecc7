#pragma once
// The file view of a folder: its folders and files in a list with size, type
// and time; folders open with a double click, files open in the program the
// desktop gives them, names can be changed in place. The view never goes
// above the folder it was opened on.
#include <string>

#include "ui/common/ZvDialog.h"

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TShowFilesDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TShowFilesDialog(QWidget* Parent = nullptr);

  // Sets the view up on Dir without showing it: false (nothing changed)
  // when Dir is no folder. An empty title gives "Show files".
  bool Prepare(const std::string& ATitle, const std::string& Dir);
  // Prepare, then shows the view modally; a missing folder is reported in
  // an error box instead.
  void Show(const std::string& ATitle, const std::string& Dir);

  // The folder the view shows.
  std::string CurrentDir() const;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void Retranslate() override;

private:
  void SetCurrentDir(const QString& Dir);
  void DirUp();
  void Opened(const QModelIndex& Index);
  void FitColumns();

  QLabel* pnTop;
  QTreeView* lvFiles;
  QFileSystemModel* Model;
  QPushButton* btnDirUp;
  QPushButton* OKBtn;
  QString RootName;
};

// Creates the view, shows Dir in it and frees it.
void ShowDirectoryFiles(const std::string& ATitle, const std::string& Dir);
