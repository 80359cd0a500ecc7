#pragma once
// The list "My backup tasks" (and the task lists of the tools page) as an
// item model over the logic's TTaskPageList: one row per entry, comment
// lines bold with the comment colours of the view settings. The page's
// selection lives in the list logic; the view's selection model mirrors it
// (TaskListView.h).
#include <QAbstractListModel>

#include "app/logic/TaskPageList.h"

class TTaskListModel : public QAbstractListModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTaskListModel)
public:
  // Roles beside the display text.
  enum TRole { CommentRole = Qt::UserRole + 1, FullNameRole };

  TTaskListModel(TTaskPageList& List, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

  TTaskPageList& List() { return list_; }
  // The logic changed the entries: the rows are read again.
  void Reload();

private:
  TTaskPageList& list_;
};
