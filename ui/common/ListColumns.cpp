/*
 * Sets the column widths of tree views from their texts, titles and fonts. FitNameColumn sizes the
 * later columns first and gives column 0 what is left. KeepNameColumnFitted runs it once and
 * attaches an object that repeats it on resizes and model changes, while ShowWholeNames leaves the
 * sizing to the header.
 */
#include "ui/common/ListColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace {

// The width Column needs for its texts shown and its title.
int WholeWidth(const QTreeView* View, int Column) {
  const int Title = View->header()->isHidden() ? 0 : View->header()->sectionSizeHint(Column);
  // The tree's own measure (indentation included), public through its base.
  return std::max(static_cast<const QAbstractItemView*>(View)->sizeHintForColumn(Column), Title);
}

// Refits the columns of a view when its viewport is resized or its rows
// change.
class TNameColumnFitter : public QObject {
public:
  // The view is the parent and deletes this object, so view_ needs no check. The model must be set
  // before: signals of one set later are not connected.
  TNameColumnFitter(QTreeView* View, std::vector<int> Units) : QObject(View), view_(View), units_(std::move(Units)) {
    View->viewport()->installEventFilter(this);
    if (QAbstractItemModel* Model = View->model()) {
      connect(Model, &QAbstractItemModel::modelReset, this, [this] { Fit(); });
      connect(Model, &QAbstractItemModel::layoutChanged, this, [this] { Fit(); });
      connect(Model, &QAbstractItemModel::rowsInserted, this, [this] { Fit(); });
      connect(Model, &QAbstractItemModel::dataChanged, this, [this] { Fit(); });
    }
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == view_->viewport() && Event->type() == QEvent::Resize) Fit();
    return QObject::eventFilter(Watched, Event);
  }

private:
  void Fit() { FitNameColumn(view_, units_); }

  QTreeView* view_;
  std::vector<int> units_;
};

}  // namespace

void FitNameColumn(QTreeView* View, const std::vector<int>& Units) {
  const int Char = std::max(1, View->fontMetrics().averageCharWidth());
  int Rest = View->viewport()->width();
  for (size_t i = 0; i < Units.size(); ++i) {
    const int Column = static_cast<int>(i) + 1;
    if (View->isColumnHidden(Column)) continue;
    const int Width = std::max(Units[i] * Char, WholeWidth(View, Column));
    View->setColumnWidth(Column, Width);
    Rest -= Width;
  }
  // With a viewport of 500, Char 7 and Units {10, 12}, short texts take 70 and 84 and leave 346.
  // At 120 the rest is -34, so 56 (8 * 7) or the longest name decides.
  View->setColumnWidth(0, std::max({8 * Char, Rest, WholeWidth(View, 0)}));
}

void KeepNameColumnFitted(QTreeView* View, const std::vector<int>& Units) {
  // A stretched last section would not keep the width FitNameColumn sets for it.
  View->header()->setStretchLastSection(false);
  new TNameColumnFitter(View, Units);
  FitNameColumn(View, Units);
}

void ShowWholeNames(QTreeView* View) {
  View->header()->setStretchLastSection(false);
  View->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  View->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}
