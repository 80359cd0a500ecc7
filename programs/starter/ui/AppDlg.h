#pragma once
// Choosing a program or a file manager and the account to start it under.
// The choices and the program history are kept in a section of the
// starter's settings file.
#include <string>

#include "ui/common/ZvDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The starter's windows carry the names the main program's own use too.
namespace zvstarter {

class TAppDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TAppDialog(QWidget* Parent = nullptr);
  // Writes the section back when a file was given.
  ~TAppDialog() override;

  void LoadFromIni(const std::string& AIniName, const std::string& ASection);
  void Prepare(const std::string& User);
  // On OK: User, Pwd (asked when it is empty or the account changed) and
  // the program's command line.
  bool Execute(std::string& User, std::string& Pwd, std::string& Program);
  int Mode = 0;  // 0 file manager, 1 other application

private:
  bool CheckClose();
  void SelectFile(bool FileManager);

  std::string iniName_, section_;
  QLineEdit *edAccount, *edFileMgr;
  QComboBox* cbApp;
  QPushButton *bbSelApp, *bbSelFileMgr, *bbStartApp, *bbStartFileMgr, *CloseBtn;
};

}  // namespace zvstarter
