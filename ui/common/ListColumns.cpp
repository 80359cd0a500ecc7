#include "ui/common/ListColumns.h"

#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

void FitNameColumn(QTreeView* View, const std::vector<int>& Units) {
  const int Char = std::max(1, View->fontMetrics().averageCharWidth());
  int Rest = View->viewport()->width();
  for (size_t i = 0; i < Units.size(); ++i) {
    const int Width = Units[i] * Char;
    View->setColumnWidth(static_cast<int>(i) + 1, Width);
    Rest -= Width;
  }
  View->setColumnWidth(0, std::max(8 * Char, Rest));
}
