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
  // The destination in its volume form (":LABEL:/path"), or a volume form
  // resolved to where its medium is mounted; unchanged, after an error box,
  // when the drive has no label.
  void UseVolumeName();
  // A placeholder from the placeholder dialog put into the destination at
  // the caret it had when the user left it (at the end when none is known).
  void InsertPlaceholder();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

  void Show(const TOptionStates& States) override;

private:
  void UseLocalDestination();
  // The user's new destination text, reported as one change.
  void SetDestinationText(const QString& Text);

  QRadioButton* rbWin;
  QRadioButton* rbFtp;
  QStackedWidget* pcDest;
  QComboBox* BuZiel;
  QToolButton* btnDir;
  QToolButton* PhDirBtn;
  QToolButton* btnVolume;
  QLineEdit* edtFtp;
  QToolButton* btnFtp;
  // "FTP server" is chosen and its settings are about to open: the task
  // takes the server only once the user has confirmed them.
  bool FFtpChosen = false;
  // Where the caret of the destination stood when the user left the field;
  // 0: none known.
  int FCaret = 0;
};
