#pragma once
// The page "Task settings": backup method, backup mode, file processing
// (compression, encryption, zip name and size) and the miscellaneous copy
// options.
#include <array>

#include "ui/editor/EditorPage.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class TMethodPage : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMethodPage)
public:
  TMethodPage(TBackupTaskData& Task, QWidget* Parent);

  // Where the editor shows its checks' messages.
  QGroupBox* ProcessGroup() const { return gbProcess; }
  QWidget* MethodButton() const;

signals:
  // The user chose another method: the window checks it against the
  // sources (off its thread) and may put it back.
  void MethodChanged();

protected:
  void Show(const TOptionStates& States) override;

private:
  void ChooseMethod(int DestMode);
  void FixPasswordClicked(bool On);
  void EditPassword();
  void TakeZipSize();
  void EncryptClicked(bool On);
  void SourceDeleteClicked(bool On);
  void EditComparison();
  // "Select file types not to be compressed".
  void EditNoCompTypes();

  QGroupBox* gbMethod;
  QRadioButton* rbSingle;
  QRadioButton* rbZip;
  QStackedWidget* pcMethod;
  std::array<QRadioButton*, 8> rbMethods{};
  QComboBox* BuModeCB;
  QCheckBox* UseArchivCB;
  QCheckBox* ResArchivCB;
  QCheckBox* cbArchFile;
  QPushButton* btCompare;
  QGroupBox* gbProcess;
  QCheckBox* cbCompress;
  QCheckBox* cbZipCompress;
  QWidget* pnNoComp;
  QLabel* lblNoComp;
  QPushButton* btNoComp;
  QListWidget* NoCompList;
  QCheckBox* cbEncrypt;
  QWidget* pnZipEnc;
  QComboBox* cbKeyLength;
  QCheckBox* cbFixPwd;
  QPushButton* btPassword;
  QCheckBox* cbEncryptNames;
  QWidget* pnZip;
  QLineEdit* ZipNameEdit;
  QComboBox* cbZipSize;
  QGroupBox* gbMisc;
  QCheckBox* cbCreationTime;
  QCheckBox* cbCopySummary;
  QCheckBox* cbSourceDelete;
  QCheckBox* cbDelDir;
  QCheckBox* cbVerify;
  QCheckBox* cbCopyPerms;
  QCheckBox* cbAltStreams;
  QCheckBox* cbNoAttributes;
  QPushButton* paDriveId;
};
