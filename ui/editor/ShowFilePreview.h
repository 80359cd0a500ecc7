#pragma once
// "Backup selection preview": every file and folder a source's rules pick,
// listed by a worker thread with the run's own code and shown through a
// model (no widget per row), so a hundred thousand files neither freeze
// the window nor cost a widget each.
#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "tasks/backup/SelectionPreview.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TPreviewModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPreviewModel)
public:
  explicit TPreviewModel(QObject* Parent) : QAbstractTableModel(Parent) {}

  void SetLines(std::vector<std::string> Lines);
  void SetShowDirs(TPreviewDirs Dirs);
  void SetOptions(TPreviewOptions Options);
  const TPreviewList& List() const { return FList; }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
  TPreviewList FList;
  TPreviewOptions FOptions;
};

class TShowFilePreview : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TShowFilePreview)
public:
  explicit TShowFilePreview(QWidget* Parent = nullptr);
  ~TShowFilePreview() override;

  // A list made by the caller.
  void Prepare(const std::string& Title, const std::string& Base, const std::string& Hint, TPreviewOptions Options,
               std::vector<std::string> Lines);
  // A list still to be made: the dialog shows at once and fills when the
  // listing ends; Cancel stops it (the window stays, with what it says).
  void PrepareScan(const TPreviewCall& Call);
  void Execute();

  TPreviewModel* Model() const { return FModel; }
  // The listing is under way.
  bool Scanning() const { return FScanning; }

signals:
  // The listing ended (also when cancelled) and the list shows its result.
  void ScanDone();

private:
  void SetHeader(const std::string& Title, const std::string& Base, TPreviewOptions Options);
  void ShowDirsChanged();
  void ScanFinished(const std::shared_ptr<TPreviewResult>& Result);
  void Find(bool Next);

  QLabel* lblBase;
  QLabel* lblHint;
  QTreeView* lvFiles;
  TPreviewModel* FModel;
  QGroupBox* gbDirs;
  QButtonGroup* DirChoice;
  QLineEdit* edFind;
  QPushButton* btFind;
  QPushButton* btFindNext;
  QPushButton* btStop;
  int FLastHit = -1;
  bool FScanning = false;
  TSelectionPreviewJob FJob;
};

// Shows a list the caller made.
void ShowFilePreview(const std::string& Title, const std::string& Base, const std::string& Hint,
                     const std::vector<std::string>& Lines, TPreviewOptions Options, QWidget* Parent = nullptr);
// Lists one entry of Task (or, with ShowTaskPreview, every ticked entry) off
// the window's thread and shows the result.
void ShowSelectionPreview(const TBackupTaskData& Task, const std::string& TaskFile, size_t Index, TEntryPreview Kind,
                          QWidget* Parent = nullptr);
void ShowTaskPreview(const TBackupTaskData& Task, const std::string& TaskFile, QWidget* Parent = nullptr);
