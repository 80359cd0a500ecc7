/*
 * Presents the entries of a TTaskPageList as rows for Qt views. It keeps no copy and asks the list
 * anew for each value, so whoever changes the list calls Reload afterwards.
 */
#include "ui/main/TaskListModel.h"

#include <QColor>
#include <QFont>

#include "core/ZvSettings.h"
#include "ui/common/UiTexts.h"

namespace {

// A colour of the view settings (0x00BBGGRR); a negative value means the
// style's own.
QVariant SettingColour(int Value) {
  if (Value < 0) return {};
  // Red is in the lowest byte: 0x0000FF gives QColor(255, 0, 0).
  return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

}  // namespace

TTaskListModel::TTaskListModel(TTaskPageList& List, QObject* Parent)
    : QAbstractListModel(Parent), list_(List) {}

int TTaskListModel::rowCount(const QModelIndex& Parent) const {
  // A valid parent is an entry, and entries of a flat list have no children.
  return Parent.isValid() ? 0 : list_.Count();
}

QVariant TTaskListModel::data(const QModelIndex& Index, int Role) const {
  // An index from before the list shrank gets an empty value, not a read past the end.
  if (!Index.isValid() || Index.row() >= list_.Count()) return {};
  const int Row = Index.row();
  const bool Comment = list_.IsComment(Row);
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return ToQ(list_.Items()[Row].Name);
    case Qt::ToolTipRole:
      return Comment ? QVariant() : QVariant(ToQ(list_.FullName(Row)));
    case Qt::FontRole:
      if (Comment) {
        QFont Font;
        Font.setBold(true);
        return Font;
      }
      return {};
    case Qt::BackgroundRole:
      return Comment ? SettingColour(ZvSettings.ViewSettings.ComBgCol) : QVariant();
    case Qt::ForegroundRole:
      return Comment ? SettingColour(ZvSettings.ViewSettings.ComFgCol) : QVariant();
    case CommentRole:
      return Comment;
    case FullNameRole:
      return ToQ(list_.FullName(Row));
    default:
      return {};
  }
}

// The reset makes attached views drop their selection, so the caller has to set it again.
void TTaskListModel::Reload() {
  beginResetModel();
  endResetModel();
}
