#pragma once
// The one folder picker of the suite (source and destination folders, log
// and task folders, export folders): a folder tree with four roots, the
// files of the chosen folder beside it when asked for, a field with the
// folders chosen last, the free space of the folder's file system, and
// buttons and a menu to go up, go to the default folder, create a folder
// and delete one (to the trash or for good; a link is removed, never
// followed). The history, the window's geometry and the "Show files" choice
// are kept in an INI section.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/ShellDirSettings.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TShellDirDialog;
}

class QFileSystemModel;
class QMenu;
class TFileListFilter;

class TShellDirDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TShellDirDialog(QWidget* Parent = nullptr);
  ~TShellDirDialog() override;

  // Remembers the INI file and section and, when the file exists, takes the
  // history and the geometry from it.
  void LoadFromIni(const std::string& IniName, const std::string& Section);
  // The window opens at (50, 50) next time.
  void ResetPosition();

  // Sets the picker up for a call without showing it.
  //   Hidden: hidden folders and files are shown.
  //   FileView: "Show files" is offered.
  //   ZipAsFiles: zip archives are listed among the files; otherwise they
  //     appear in the tree (but cannot be chosen).
  //   HomeDir: the default folder (home button; the start when Dir is empty).
  void Prepare(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const std::string& HomeDir,
               const std::string& Dir);
  // Prepare, then shows the picker. On OK Dir becomes the chosen folder with
  // a trailing "/" and the folder heads the history; Cancel leaves Dir.
  bool Execute(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const std::string& HomeDir,
               std::string& Dir);

  const std::vector<std::string>& History() const { return FSettings.History; }

  void done(int Result) override;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  enum TRoot { rtDesktop, rtDocuments, rtComputer, rtNetwork };

  QString RootPath(TRoot Root) const;
  void SetRoot(TRoot Root);
  // The root a folder belongs under: the network folder for a share, else
  // the computer.
  TRoot RootFor(const QString& Path) const;
  // Makes Path the tree's current folder, shown and opened.
  void SelectFolder(const QString& Path);
  // Puts the selection back on the folder the picker chose when the model
  // moved it.
  void KeepChosenFolder();
  void NavigateTo(QString Text);
  // The tree's current folder; empty when none is selected.
  QString TreePath() const;
  QString CurrentPath() const;

  void TreeSelectionChanged();
  void DirTextEdited(const QString& Text);
  void ShowFiles(bool Show);
  void SetListFolder(const QString& Path);
  void FitListColumns();
  void UpdateHint();
  void UpdateOkButton();
  void FillHistory();

  void GoUp();
  void GoHome();
  void CreateFolder();
  void DeleteFolder();
  void Refresh();
  void ShowMenu(const QPoint& Pos);

  void ApplySettings();
  void SaveSettings();

  std::unique_ptr<Ui::TShellDirDialog> ui;
  QFileSystemModel* TreeModel;
  QFileSystemModel* ListModel;
  TFileListFilter* ListFilter;
  QMenu* PopupMenu;
  QString FDefaultDir;
  // The folder the picker chose (by a call, typing, a button), until the
  // user picks another in the tree.
  QString FPendingPath;
  TRoot FRoot = rtComputer;
  bool FTyping = false;
  std::string FIniName;
  std::string FIniSection;
  TShellDirSettings FSettings;
};

// The picker of the program (made on first use and kept): SelectFolderEx
// with zip archives listed as files.
bool SelectFolder(const std::string& ATitle, bool Hidden, bool FileView, const std::string& HomeDir,
                  std::string& Dir);
bool SelectFolderEx(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                    const std::string& HomeDir, std::string& Dir);
// The INI file and section the picker keeps its settings in when it is
// made on first use; without them it keeps none.
void SetFolderDialogIni(const std::string& IniName, const std::string& Section);
