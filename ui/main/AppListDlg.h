#pragma once
// The editor of the utilities list ("Edit application list"): the user's
// own programs of the utilities menu, added, removed, renamed, changed and
// put in order on a copy of the list that only OK gives back.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <string>

#include "app/logic/AppList.h"
#include "ui/common/ZvDialog.h"

class TAppListDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAppListDialog)
public:
  explicit TAppListDialog(QWidget* Parent = nullptr);

  // The program-file dialog: starts in Folder with File preset; the chosen
  // program, empty on Cancel. Tests put their own answer here.
  std::function<std::string(const std::string& Folder, const std::string& File)> SelectProgram;

  // Shows AList with its first entry selected, without showing the dialog.
  void Prepare(const std::string& ATitle, const std::string& AppPath, const TAppList& AList);
  // true on OK, and only then has AList changed.
  bool Execute(TPoint APos, const std::string& ATitle, const std::string& AppPath, TAppList& AList);

protected:
  void Retranslate() override;

private:
  void Refresh(int Select);
  void ShowPath();
  void Add();
  void Remove();
  void Rename();
  void Change();
  void Move(int Step);
  TPoint InputPos(QWidget* Button) const;
  // The description for Program: the input dialog preset to Text.
  bool AskCaption(QWidget* Button, const std::string& Program, std::string& Text);

  TAppList list_;
  std::string appPath_;
  QListWidget* lbApps;
  QLabel* laPath;
  QLineEdit* edPath;
  QPushButton* btAdd;
  QPushButton* btRemove;
  QPushButton* btChange;
  QPushButton* btRename;
  QPushButton* btUp;
  QPushButton* btDown;
  QPushButton* btOk;
  QPushButton* btCancel;
};

// EditAppList: the dialog at Pos; true on OK.
bool EditAppList(TPoint Pos, const std::string& Title, const std::string& Folder, TAppList& List);

// "Utility programs ..." of the main menu: the program's utilities list,
// written to the settings file on OK (the window rebuilds its menu then).
bool ShowAppListDialog(QWidget* Parent);
