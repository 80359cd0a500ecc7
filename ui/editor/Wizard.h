#pragma once
// The "Backup wizard": a new backup task in five steps (start, destination,
// directories, method, schedule). It only collects the answers into a
// TBackupTask; what they make and which of them stop a step are
// tasks/backup/WizardTask's. The editor builds and saves the task, the main
// window takes the chosen automatic-backup slot.
#include <QStringList>
#include <array>
#include <functional>
#include <string>

#include "tasks/backup/WizardTask.h"
#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStringListModel;
class QTimeEdit;
class QToolButton;
class TCheckComboBox;

// Results of Execute besides mrCancel.
inline constexpr TModalResult kWizardDone = mrYes;            // the record is filled
inline constexpr TModalResult kWizardConfigureTask = mrNo;    // the editor takes over

class TWizardDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TWizardDialog)
public:
  enum TStep : std::uint8_t { wsStart, wsDest, wsDirs, wsMethod, wsSchedule };

  // What the wizard asks of its caller.
  struct TLinks {
    // The first free automatic-backup slot, -1 when all are taken. Empty:
    // the caller keeps no slots, and starting automatically is not offered.
    std::function<int()> GetFreeAutoTask;
    // The task file "Done" saves as; false keeps the wizard open.
    std::function<bool(std::string& FileName)> SelectSaveName;
  };

  explicit TWizardDialog(QWidget* Parent = nullptr);
  ~TWizardDialog() override;

  void SetLinks(TLinks Links) { FLinks = std::move(Links); }
  // Sets the wizard up on the caller's record without showing it.
  void Prepare(const TBackupTask& BuTa);
  // Shows the wizard; kWizardDone fills BuTa, any other result only empties
  // its NewTaskName.
  TModalResult Execute(TBackupTask& BuTa);

  int Step() const;
  // Shows Step without the checks of the steps before it (screenshots).
  void ShowStep(int Step);
  // The folders of the directories step.
  QStringList Directories() const;
  void AddDirectory(const std::string& Folder);
  // The answers as "Done" hands them back.
  TBackupTask Answers() const;

protected:
  void Retranslate() override;
  // A folder wider than the list shows whole in a hint while the mouse
  // rests on it.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildWindow();
  QWidget* BuildStartPage();
  QWidget* BuildDestPage();
  QWidget* BuildDirsPage();
  QWidget* BuildMethodPage();
  QWidget* BuildSchedulePage();
  void NextClick();
  void BackClick();
  void DoneClick();
  bool DestinationNext();
  bool DirectoriesNext();
  bool MethodNext();
  void DestKindClick();
  void FtpSettingsClick();
  bool SelectTargetDir();
  void DestPlaceholderClick();
  void VolumeNameClick();
  void AddDirClick();
  void AddProgramDataClick();
  void AddUserDirsClick();
  void RemoveClick();
  void MethodKindClick();
  void ZipMethodClick();
  void ZipPlaceholderClick();
  void AutoStartClick();
  void ShowAutoMode(TAutoStart Mode);
  int TargetMode() const;
  void SetTargetMode(int Mode);
  std::string Destination() const;
  std::vector<std::string> DirVector() const;
  void InsertPlaceholder(QLineEdit* Edit, QWidget* Button);

  TLinks FLinks;
  TBackupTask FTask;
  std::string LastPath;
  std::string FName;
  TFtpParams FtpPar;
  TAutoStart FAutoMode = asNone;
  int AtNr = -1;
  std::string Pwd;

  QStackedWidget* pcWizard = nullptr;
  QLabel* lblVersion = nullptr;
  QPushButton* btStart = nullptr;
  QPushButton* btConfigure = nullptr;
  QPushButton* btBack = nullptr;
  QPushButton* btNext = nullptr;
  QPushButton* btDone = nullptr;
  QPushButton* btCancel = nullptr;
  // Destination
  QRadioButton* rbLocal = nullptr;
  QRadioButton* rbFtp = nullptr;
  QStackedWidget* pcDest = nullptr;
  QLineEdit* edDest = nullptr;
  QToolButton* btSelectDest = nullptr;
  QToolButton* btDestPlaceholder = nullptr;
  QToolButton* btVolume = nullptr;
  QLineEdit* edFtp = nullptr;
  QPushButton* btFtpSettings = nullptr;
  // Directories
  QListView* lvDirs = nullptr;
  QStringListModel* FDirs = nullptr;
  QPushButton* btAddDir = nullptr;
  QPushButton* btAddProgData = nullptr;
  QPushButton* btRemove = nullptr;
  QPushButton* btAddUser = nullptr;
  std::array<QCheckBox*, 12> cbFolders{};
  // Method
  QRadioButton* rbFiles = nullptr;
  QRadioButton* rbZipFiles = nullptr;
  QStackedWidget* pcMethod = nullptr;
  std::array<QRadioButton*, 8> rbMethod{};
  QRadioButton* rbCopy = nullptr;
  QRadioButton* rbCompZip = nullptr;
  QRadioButton* rbCompGz = nullptr;
  QLineEdit* edZipName = nullptr;
  QToolButton* btZipPlaceholder = nullptr;
  QCheckBox* cbVerify = nullptr;
  QCheckBox* cbEncrypt = nullptr;
  // Schedule
  QRadioButton* rbAutoNo = nullptr;
  QRadioButton* rbAutoYes = nullptr;
  QGroupBox* gbSchedule = nullptr;
  QComboBox* cbAutoStart = nullptr;
  QLabel* laAutoTime = nullptr;
  QTimeEdit* dtpAutoTime = nullptr;
  QLabel* laWeekdays = nullptr;
  TCheckComboBox* ccWeekdays = nullptr;
  QCheckBox* cbRunIfMissed = nullptr;
};

// Runs the wizard on BuTa: kWizardDone, kWizardConfigureTask or mrCancel.
TModalResult ShowBackupWizard(TBackupTask& BuTa, const TWizardDialog::TLinks& Links, QWidget* Parent = nullptr);
