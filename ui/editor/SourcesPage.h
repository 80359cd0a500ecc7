#pragma once
// The page "Directories to be backed up": the task's source entries in a
// list (a model over the task's entries), added from the folder picker, as
// single files, or dropped from a file manager; replaced, ordered, removed;
// with the totals of the included files.
#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <atomic>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/editor/EditorPage.h"
#include "ui/editor/OffThread.h"
#include "ui/transfer/CertQuestion.h"

class QLabel;
class QListView;
class QPushButton;
class TTypesPanel;

class TSourceListModel : public QAbstractListModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSourceListModel)
public:
  TSourceListModel(TBackupTaskData& ATask, QObject* Parent) : QAbstractListModel(Parent), Task(ATask) {}
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int Row) { emit dataChanged(index(Row), index(Row)); }

signals:
  void TickChanged();

private:
  // The page changes the rows and tells the views.
  friend class TSourcesPage;
  TBackupTaskData& Task;
};

class TSourcesPage : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSourcesPage)
public:
  TSourcesPage(TBackupTaskData& Task, QWidget* Parent);
  ~TSourcesPage() override;

  // A new task or one just read: the list anew, and the sources' folders
  // checked off the window's thread.
  void Reload();
  void SelectEntry(int Index);
  int CurrentEntry() const;
  QWidget* SourceList() const;
  QWidget* AddButton() const;
  // Work still running off the window's thread (tests wait for it).
  int Running() const { return Worker.Running(); }

  // Adds a folder, or the files Names of folder Path as one entry.
  void AddDirectory(const std::string& Path, const std::vector<std::string>& Names = {});
  void AddFolderFromPicker();
  void AddFilesFromDialog();
  void ReplaceCurrent();
  void MoveCurrent(int Delta);
  // Asks first; where the method keeps a folder per source, the question
  // offers to delete the source's copies at the destination too.
  void RemoveCurrent();
  TTypesPanel* Types() const { return FTypes; }
  void DropUrls(const QList<QUrl>& Urls);

signals:
  // A question or message of the checks belongs at this group.
  void MessagePlace(TPoint& Pos);
  // The user asked for a preview (TEntryPreview) of the entry.
  void PreviewRequested(int Entry, int Kind);

protected:
  void Show(const TOptionStates& States) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Insert(TExtensionList Entry);
  void ShowCounts();
  void UpdateButtons();
  void RemoveEntry(int Index);
  // The FTP passwords the task does not store, asked for this deletion only;
  // false when the user cancels.
  bool AskFtpPasswords(TFtpParams& FtpPar);

  TSourceListModel* Model;
  QListView* SelectedDirBox;
  QPushButton* btFolder;
  QPushButton* btAddFile;
  QPushButton* btReplace;
  QPushButton* btUp;
  QPushButton* btDown;
  QPushButton* RemBtn;
  QLabel* lblSum;
  TTypesPanel* FTypes;
  std::string LastFolder;
  int Generation = 0;
  TOffThread Worker{this};
  TCertQuestion FCertQuestion{this};
};
