#pragma once
// What the restore, verify and cleanup windows share: the edit state and
// the save button that follows it, the question before unsaved changes are
// lost, the task-file pickers, the mail box, the age group, and the run of a
// task on a thread of its own while the window waits in its event loop.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/run/RunHost.h"
#include "transfer/MailData.h"
#include "ui/common/ZvDialog.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QDateEdit;
class QStackedWidget;
class QWidget;
class TDialogRunHost;

// The texts that differ per kind of task.
struct TTaskKindTexts {
  std::string Ext;         // "rsj"
  std::string FilterSpec;  // "Restore tasks|*.%s"
  std::string LoadTitle;   // "Load restore task"
  std::string SaveTitle;   // "Save restore task"
  std::string Unnamed;     // the save question of a task without a file
  std::string Caption;     // "Restore files from backup"
  std::string MailTitle;   // "Restore task"
};

class TTaskDialogBase : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTaskDialogBase)
public:
  explicit TTaskDialogBase(QWidget* Parent = nullptr);
  ~TTaskDialogBase() override;

  // Top 50, left 50.
  void ResetPosition();
  TEditStatus EditStatus() const { return editStatus_; }
  // Runs Work on a thread of its own with the dialog's run host; the window
  // takes no input meanwhile and waits in its event loop, so the run's
  // questions and progress window are shown.
  void RunOffThread(const std::function<void(IRunHost&)>& Work);

protected:
  virtual const TTaskKindTexts& Texts() const = 0;
  virtual std::string& TaskFileName() = 0;
  // Reads the controls into the task and writes it; false with the error shown.
  virtual bool WriteTaskFile(const std::string& FileName) = 0;
  virtual bool ReadTaskFile(const std::string& FileName) = 0;

  void SetEditStatus(TEditStatus Status);
  void Changed() {
    if (!loading_) SetEditStatus(esChanged);
  }
  // 0 go on, 1 go on (a task without file was not saved), 2 stay.
  int QuerySaveChanges(QWidget* At);
  bool LoadTask();
  bool SaveTaskAs();
  void SaveTask();
  void SetCaption(const std::string& FileName);
  void reject() override;

  // Builders.
  QPushButton* Button(const char* Name, const QString& Text, const QString& Hint = QString());
  QRadioButton* Radio(const char* Name, const QString& Text);
  QCheckBox* Check(const char* Name, const QString& Text);
  QGroupBox* Group(const char* Name, const QString& Title);
  // The row of task buttons and "Close"; Start is the start button.
  QBoxLayout* TaskButtons(QPushButton* Start);
  // Mail check box and button bound to Mode and Data.
  void BindMail(QCheckBox* Box, QPushButton* Edit, TMailMode& Mode, TMailData& Data);

  QPushButton* LoadBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* SaveAsBtn = nullptr;
  QPushButton* btnBack = nullptr;
  bool loading_ = false;
  bool prepared_ = false;

private:
  TEditStatus editStatus_ = esSaved;
  std::unique_ptr<TDialogRunHost> host_;
};

// The age selection of restore and verify (modes 0 to 11) or of a cleanup
// (0 to 6): the buttons, the count with its unit and the date.
class TAgeGroup : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAgeGroup)
public:
  // Cleanup: the four buttons of a cleanup, else the six of restore and verify.
  TAgeGroup(QGroupBox* Box, bool Cleanup);
  void SetMode(int Mode, int Count, TDateTime Date);
  int Mode() const;
  int Count() const;
  TDateTime Date() const;
  void Retranslate();
  QGroupBox* Box() const { return box_; }

signals:
  void changed();

private:
  void Update();
  QGroupBox* box_;
  bool cleanup_;
  std::vector<QRadioButton*> buttons_;
  QStackedWidget* pages_;
  QSpinBox* reCount;
  QComboBox* cbTimeUnits;
  QDateEdit* dpDate;
  bool setting_ = false;
};
