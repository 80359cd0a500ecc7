#pragma once
// What the restore and verify windows share beyond every task window's
// parts: where the backup lies and in which form (separated files, zip
// archives per folder or one zip archive; a folder or an FTP directory), and
// where the files are restored to or compared with (their original places or
// a chosen folder). Each window keeps its own task; these parts are handed
// the fields they show.
#include <string>
#include <vector>

#include "ui/tasks/TaskDialogBase.h"

class TBackupSourceDialog : public TTaskDialogBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TBackupSourceDialog)
public:
  explicit TBackupSourceDialog(QWidget* Parent = nullptr);
  ~TBackupSourceDialog() override;

protected:
  // The group gbSource: the kind of backup and the kind of location, two
  // choices in one group, over the folder and FTP pages. LocationLabel: a
  // label "Location:" (lblLocation) stands before the kinds of location.
  void BuildSourceGroup(bool LocationLabel);
  // The group Name: the original places (their label OriginName) or the
  // folder field named DirHint.
  void BuildDestGroup(const char* Name, const char* OriginName, const QString& DirHint);
  // The texts of the source group under Title, of the pages and groups
  // every task window has (RetranslateShared), and of the filter, age and
  // security-copy groups restore and verify name alike.
  void RetranslateSource(const QString& Title);
  // The texts of the destination group under Title; DriveIdent as the
  // hint of its button.
  void RetranslateDest(const QString& Title, const std::string& DriveIdent);
  // The browse buttons of source and destination and the choice between
  // the original places and a folder; an edit in either field counts as an
  // edit of the task.
  void ConnectSourceAndDest();
  // The history lists and the texts of the source and destination fields.
  void ShowHistories(const std::vector<std::string>& Sources, const std::vector<std::string>& Dests,
                     const std::string& Source, const std::string& Dest);
  // As every window's, and an FTP directory holds separate files only.
  void ShowFtpSource(bool Ftp, bool Ask, bool& IsFtp, TFtpParams& Par);
  // The archive picker under Title, starting at Start; the archive chosen
  // becomes the source and its folder the picker's next start (FLastSource).
  // The archive, or empty when cancelled.
  std::string PickSourceArchive(const std::string& Title, const std::string& Start);
  // The destination folder picked into its field.
  void SelectDest();

  virtual void SelectSource() = 0;
  virtual void ShowDestPage() = 0;

  std::string FLastSource;

  QRadioButton *rbSingle, *rbFolderZip, *rbZip;
  QLabel* lblLocation = nullptr;
  QGroupBox* gbDest;
  QRadioButton *rbtOrigin, *rbtSelect;
  QStackedWidget* pcDest;
  QLabel* lblOrigin;
  QPushButton* btDest;
  THistoryCombo* cbDest;
};
