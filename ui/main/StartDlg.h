#pragma once
// The small dialogs around starting a task: the question before a backup
// task starts (TStartDialog: "Start backup", "Edit", "Control Panel",
// "Cancel", with what the task does), the question before a backup from the
// notification-area menu (TStartImmDialog: then standby or hibernate), and
// the information box with an extra button (TShowInfoDialog).
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "app/logic/StartTaskInfo.h"
#include "ui/common/ZvDialog.h"

class TStartDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TStartDialog)
public:
  explicit TStartDialog(QWidget* Parent = nullptr);

  // Shows what Info says of TaskName, without showing the dialog.
  void Prepare(const std::string& Title, const std::string& TaskName, const TStartTaskInfo& Info);
  // kStartBackup, kStartEdit, kStartControlPanel or kStartCancel; a
  // missing task file is reported and gives kStartCancel.
  int Execute(const std::string& Title, const std::string& TaskName);

private:
  QLabel* laTaskName;
  QLabel* imgMode;
  QLabel* imgSched;
  QLabel* imgAuto;
  QLabel* imgExec;
  QLabel* imgMail;
  QLabel* imgSec;
  QLabel* laDest;
  QLineEdit* edDest;
  QLabel* laMethod;
  QLabel* laMode;
  QLabel* laLastBackup;
  QPlainTextEdit* meNote;
  QPushButton* btStart;
  QPushButton* btEdit;
  QPushButton* btControl;
  QPushButton* btCancel;
};

// ConfirmTaskStart: the start dialog for TaskFile.
int ConfirmTaskStart(const std::string& Title, const std::string& TaskFile);

// Answers of TStartImmDialog are kStartImm... of AutoBackups.h.
class TStartImmDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TStartImmDialog)
public:
  explicit TStartImmDialog(QWidget* Parent = nullptr);
  void Prepare(const std::string& TaskName);
  int Execute(TPoint Pos, const std::string& TaskName);

private:
  QPushButton* btBackup;
  QPushButton* btStandby;
  QPushButton* btHibernate;
  QPushButton* btCancel;
};

int AskStartImmediate(TPoint Pos, const std::string& TaskName);

// Results of TShowInfoDialog.
inline constexpr int kInfoClose = 2;
inline constexpr int kInfoButton = 6;

class TShowInfoDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TShowInfoDialog)
public:
  explicit TShowInfoDialog(QWidget* Parent = nullptr);
  // ButtonText: the extra button's caption, shown with ShowButton.
  void Prepare(const std::string& Title, const std::string& Text, const std::string& ButtonText,
               bool ShowButton);
  // Pos with both coordinates negative: centred on the screen; BottomRight:
  // Pos is the box's lower-right corner.
  int Execute(const std::string& Title, const std::string& Text, const std::string& ButtonText,
              TPoint Pos, bool BottomRight, bool ShowButton);
  // The two status lines under the text, shown from the first call on.
  void ShowStatus(const std::string& TimeStatus, const std::string& FileStatus);

private:
  QLabel* laInfo;
  QLabel* laStatus1;
  QLabel* laStatus2;
  QPushButton* btExtra;
  QPushButton* btClose;
};

int ShowInfoBox(const std::string& Title, const std::string& Text, const std::string& ButtonText,
                bool ShowButton, bool BottomRight, TPoint Pos);
