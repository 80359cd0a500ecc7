// Names and column titles show whole in the file lists and folder trees,
// however narrow the view: it scrolls sideways instead of cutting them.
#include "ui/common/ListColumns.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// A view 160 pixels wide of Rows rows with the texts of Row, under Titles.
struct TList {
  QStandardItemModel Model;
  QTreeView View;
  TList(const QStringList& Titles, const std::vector<QStringList>& Rows) {
    Model.setHorizontalHeaderLabels(Titles);
    for (const QStringList& Row : Rows) {
      QList<QStandardItem*> Items;
      for (const QString& Text : Row) Items << new QStandardItem(Text);
      Model.appendRow(Items);
    }
    View.setModel(&Model);
    View.resize(160, 200);
    View.show();
  }
  // The width of a column as far as a text in it is cut short, else 0.
  int CutColumn() {
    for (int Column = 0; Column < Model.columnCount(); ++Column) {
      if (View.header()->sectionSize(Column) < View.header()->sectionSizeHint(Column)) return Column + 100;
      for (int Row = 0; Row < Model.rowCount(); ++Row) {
        const QModelIndex Index = Model.index(Row, Column);
        if (View.visualRect(Index).width() < View.sizeHintForIndex(Index).width()) return Column + 1;
      }
    }
    return 0;
  }
};

const QString kLong = QStringLiteral("Documents of the year 2024 and the years before");

TEST(ListColumns, FileListsShowWholeNamesTypesAndTitles) {
  struct TCase {
    const char* What;
    std::vector<QStringList> Rows;
  } const Cases[] = {
      {"a long name", {{kLong, "ODS spreadsheet", "14 Dec 2026 09:02:27"}}},
      {"long types and times", {{"a", "OpenDocument spreadsheet", "Wednesday 14 December 2026 09:02:27"}}},
      {"short texts under long titles", {{"a", "b", "c"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TList List({"Name", "Type of the file", "Date Modified"}, C.Rows);
    FitNameColumn(&List.View, {4, 4});
    EXPECT_EQ(List.CutColumn(), 0);
  }
}

TEST(ListColumns, FittedColumnsFollowNewRowsAndStayFitted) {
  TList List({"Type", "Count"}, {{"doc", "1"}});
  KeepNameColumnFitted(&List.View, {2});
  EXPECT_EQ(List.CutColumn(), 0);
  List.Model.appendRow({new QStandardItem(kLong), new QStandardItem("123456789012")});
  EXPECT_EQ(List.CutColumn(), 0);
  // A wider view gives the name the room; the count keeps its width.
  const int Count = List.View.columnWidth(1);
  List.View.resize(900, 200);
  EXPECT_EQ(List.View.columnWidth(1), Count);
  EXPECT_GE(List.View.columnWidth(0) + Count, List.View.viewport()->width() - 1);
}

TEST(ListColumns, FolderTreesScrollSidewaysInsteadOfCuttingNames) {
  TList List({"Name"}, {{"home"}});
  List.View.setHeaderHidden(true);
  auto* Home = List.Model.item(0);
  Home->appendRow(new QStandardItem(kLong));
  ShowWholeNames(&List.View);
  List.View.expandAll();
  const QModelIndex Deep = List.Model.index(0, 0, List.Model.index(0, 0));
  EXPECT_GE(List.View.visualRect(Deep).width(), List.View.sizeHintForIndex(Deep).width());
}

}  // namespace
