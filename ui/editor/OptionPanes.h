#pragma once
// The list of further options on the page "Other options" and the pane of
// the option chosen in it. A pane is loaded from the task when it is shown;
// its edits reach the task only through "Apply changes" (switching to
// another pane without applying drops them).
#include <QGroupBox>
#include <array>

#include "tasks/backup/BackupTaskFile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

class TOptionPanes : public QGroupBox {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TOptionPanes)
public:
  enum TPane : std::uint8_t {
    opNote, opSecurity, opLogFile, opLogSettings, opFileNames, opJunctions, opCopy, opTimeout,
    opPriority, opSpeed, opTsFile, opSkipDirs, opScanDirs, opStatus, opRemovable, opCount
  };

  // LogFilePane: the task's log file group, which the page builds and which
  // acts at once; it is shown as the pane "Log file".
  TOptionPanes(TBackupTaskData& ATask, QWidget* LogFilePane, QWidget* Parent);

  // Loads pane Index from the task and selects its list item; "Apply
  // changes" is disabled afterwards.
  void ShowOptionPane(int Index);
  int CurrentPane() const;
  // "Apply changes": the shown pane into the task. False when the pane
  // refused its values (the button then stays enabled).
  bool ApplyChanges();
  // Whether the destination is an FTP server decides the buffer's limit and
  // which name case is edited; the method decides the junction paths.
  void SetLocalDestination(bool Local) { FLocal = Local; }
  QWidget* ApplyButton() const;
  QWidget* FirstField(int Index) const;

signals:
  // "Apply changes" changed the task.
  void Changed();
  // The task's link options were applied: the folder tree is due again.
  void JunctionsApplied();
  // The source texts are due again (volume names).
  void SourceTextsChanged();

private:
  void Edited();
  void ShowLogOptions(int LogMode);
  void LogLevelClicked();
  void UpdateJunctionBoxes();
  bool FollowAllowed() const;

  TBackupTaskData& Task;
  bool FLocal = true;
  bool Loading = false;
  QListWidget* lbOptions;
  QStackedWidget* pcPanes;
  QPushButton* btnApply;

  QPlainTextEdit* meNote;
  QLineEdit* edTaskPwd;
  QLineEdit* edTaskPwd2;
  std::array<QRadioButton*, 4> rbLogLevel{};
  QGroupBox* gbLogOptions;
  QCheckBox* cbLogExtra;
  QCheckBox* cbLogPrint;
  QCheckBox* cbLogSummary;
  QPushButton* btLogGlobal;
  std::array<QRadioButton*, 3> rbNameCase{};
  QRadioButton* rbReplNot;
  QRadioButton* rbReplWith;
  QLineEdit* edReplChar;
  QCheckBox* cbIgnoreJunctions;
  QCheckBox* cbJunctions;
  QCheckBox* cbFollowJunction;
  QLabel* lblBuffer;
  QSpinBox* seBuffer;
  QPushButton* btBufferDefault;
  QCheckBox* cbWriteCache;
  QSpinBox* seTimeout;
  QSpinBox* seTimeoutMax;
  QComboBox* cbPriority;
  QCheckBox* cbReduceCpu;
  QSpinBox* seMaxRate;
  QCheckBox* cbTsFile;
  QCheckBox* cbSkipDir;
  QCheckBox* cbScanDirs;
  QCheckBox* cbDisplayOff;
  QCheckBox* cbShowErrors;
  QCheckBox* cbNoVolCheck;
};
