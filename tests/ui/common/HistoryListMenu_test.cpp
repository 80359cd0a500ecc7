// The numbered menu items of a history list: their captions and hot keys,
// the entry a click reports, the checked radio item across changes of the
// list, and the items kept in front of them.
#include "ui/common/HistoryListMenu.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "core/HistoryList.h"

namespace {

std::vector<std::string> Captions(const THistoryListMenu& Menu) {
  std::vector<std::string> Result;
  for (QAction* A : Menu.Items()) Result.push_back(A->text().toStdString());
  return Result;
}

THistoryList ListOf(int Count) {
  THistoryList List;
  List.SetMaxLen(100);
  for (int I = Count; I >= 1; --I) List.AddString("task" + std::to_string(I));
  return List;
}

}  // namespace

TEST(HistoryListMenu, NumbersTheEntriesInHexadecimalAndReportsTheClickedOne) {
  THistoryList List = ListOf(17);
  QMenu Menu;
  THistoryListMenu Items(List);
  Items.SetMenu(&Menu);
  const std::vector<std::string> C = Captions(Items);
  ASSERT_EQ(C.size(), 17u);
  EXPECT_EQ(C[0], "&1 task1");
  EXPECT_EQ(C[14], "&f task15");
  EXPECT_EQ(C[15], "&10 task16");
  EXPECT_EQ(C[16], "&11 task17");

  std::string Text;
  QMenu* Sender = nullptr;
  Items.OnAutoItemClick = [&](QMenu* M, const std::string& T) {
    Sender = M;
    Text = T;
  };
  Items.Items()[15]->trigger();
  EXPECT_EQ(Text, "task16");
  EXPECT_EQ(Sender, &Menu);

  // Without a text handler the index is reported.
  int Index = -1;
  Items.OnAutoItemClick = nullptr;
  Items.OnAutoItemClickIndex = [&](QMenu*, int I) { Index = I; };
  Items.Items()[15]->trigger();
  EXPECT_EQ(Index, 15);
}

TEST(HistoryListMenu, AnAmpersandShowsAsItselfWithoutHotKeys) {
  THistoryList List;
  List.AddString("Tom & Jerry");
  QMenu Menu;
  THistoryListMenu Items(List);
  Items.SetMenu(&Menu);
  EXPECT_EQ(Captions(Items), std::vector<std::string>{"&1 Tom & Jerry"});
  Items.SetShowHotKeys(false);
  EXPECT_EQ(Captions(Items), std::vector<std::string>{"&1 Tom && Jerry"});
  std::string Text;
  Items.OnAutoItemClick = [&](QMenu*, const std::string& T) { Text = T; };
  Items.Items()[0]->trigger();
  EXPECT_EQ(Text, "Tom & Jerry");
}

TEST(HistoryListMenu, KeepsTheMenusOwnItemsInFrontAfterASeparator) {
  THistoryList List = ListOf(2);
  QMenu Menu;
  QAction* Own = Menu.addAction(QStringLiteral("Open dialog ..."));
  THistoryListMenu Items(List);
  Items.SetMenu(&Menu);
  ASSERT_EQ(Menu.actions().size(), 4);
  EXPECT_EQ(Menu.actions()[0], Own);
  EXPECT_TRUE(Menu.actions()[1]->isSeparator());

  // Rebuilding after a change leaves one separator and the new entries.
  List.AddString("task3");
  Items.Rebuild();
  ASSERT_EQ(Menu.actions().size(), 5);
  EXPECT_EQ(Menu.actions()[0], Own);
  EXPECT_EQ(Menu.actions()[2]->text().toStdString(), "&1 task3");
  List.ClearAll();
  Items.Rebuild();
  EXPECT_EQ(Menu.actions().size(), 2);

  // A menu without items of its own gets no separator.
  QMenu Empty;
  List.AddString("x");
  Items.SetMenu(&Empty);
  ASSERT_EQ(Empty.actions().size(), 1);
  EXPECT_FALSE(Empty.actions()[0]->isSeparator());
  EXPECT_EQ(Menu.actions().size(), 1);  // the menu bound before lost its entries
}

TEST(HistoryListMenu, TheCheckedRadioItemFollowsItsEntry) {
  THistoryList List = ListOf(3);
  QMenu Menu;
  THistoryListMenu Items(List);
  Items.SetRadioMenu(true);
  Items.SetMenu(&Menu);
  Items.Items()[1]->trigger();  // task2
  EXPECT_TRUE(Items.Items()[1]->isChecked());

  // The chosen entry moves to the top; its item stays the checked one.
  List.AddString("task2");
  Items.Rebuild();
  EXPECT_TRUE(Items.Items()[0]->isChecked());
  EXPECT_FALSE(Items.Items()[1]->isChecked());

  EXPECT_TRUE(Items.SelectMenuItem("task3"));
  EXPECT_TRUE(Items.Items()[2]->isChecked());
  EXPECT_FALSE(Items.Items()[0]->isChecked());
  EXPECT_FALSE(Items.SelectMenuItem("none"));
}

TEST(HistoryListMenu, ASecondMenuGetsACopyOfTheEntries) {
  THistoryList List = ListOf(2);
  QMenu Menu, Copy;
  Menu.addAction(QStringLiteral("Own"));
  THistoryListMenu Items(List);
  Items.SetMenu(&Menu);
  Items.SetMenu2(&Copy);
  ASSERT_EQ(Copy.actions().size(), 3);  // separator and two entries
  EXPECT_EQ(Copy.actions()[2]->text().toStdString(), "&2 task2");
  int Index = -1;
  Items.OnAutoItemClickIndex = [&](QMenu*, int I) { Index = I; };
  Copy.actions()[2]->trigger();
  EXPECT_EQ(Index, 1);
}
