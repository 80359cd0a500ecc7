#pragma once
// The destination panel above the editor's pages: a local or network folder
// (with its history) or the task's FTP server.
#include <QStringList>

#include "ui/editor/EditorPage.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QToolButton;

class TDestinationPanel : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TDestinationPanel)
public:
  TDestinationPanel(TBackupTaskData& Task, QWidget* Parent);

  // The destination history (most recent first).
  void SetHistory(const QStringList& Items);
  QStringList History() const;
  // Puts Dir into the history and the task (the folder picker's choice).
  void TakeFolder(const std::string& Dir);
  // The folder picker for the destination ("Select destination directory").
  bool SelectDestination();
  QWidget* DestinationField() const;
  // "FTP connection settings" for the task's server; on OK the task backs up
  // to it. False when the user cancelled.
  bool EditFtpSettings();

protected:
  void Show(const TOptionStates& States) override;

private:
  void UseLocalDestination();

  QRadioButton* rbWin;
  QRadioButton* rbFtp;
  QStackedWidget* pcDest;
  QComboBox* BuZiel;
  QToolButton* btnDir;
  QLineEdit* edtFtp;
  QToolButton* btnFtp;
};
