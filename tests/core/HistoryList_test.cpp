/*
 * Checks lists of recent entries kept newest first: an in-memory list class, its ini storage, its
 * menu captions, and free functions that do the same work on plain string vectors or on items
 * carrying an object pointer. Several tests run a chain of calls on one list, so an expectation
 * rests on the state left by the calls before it. Storage tests write into a temporary folder and
 * look at single keys through the one-call ini helpers. Tests on paths use a fixture that swaps
 * the global task folder and puts it back.
 */
#include "core/HistoryList.h"

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> Texts(const THistoryList& List) {
  std::vector<std::string> Result;
  for (const THistoryItem& Item : List.Items()) Result.push_back(Item.Text);
  return Result;
}

std::vector<std::string> Texts(const THistoryItems& Items) {
  std::vector<std::string> Result;
  for (const THistoryItem& Item : Items) Result.push_back(Item.Text);
  return Result;
}

using Strings = std::vector<std::string>;

TEST(HistoryList, NewestFirstEqualTextReplacedAndLengthKept) {
  THistoryList List;
  List.AddString("b");
  List.AddString("a");
  // "B" equals "b" when case is ignored, so the older entry goes and the new spelling lands on
  // top. The empty string below is not added.
  List.AddString("B");
  List.AddString("");
  EXPECT_EQ(Texts(List), (Strings{"B", "a"}));

  List.SetMaxLen(3);
  List.AddString("c");
  // With room for three, adding "d" to c, B, a pushes out "a", the oldest.
  List.AddString("d");
  EXPECT_EQ(Texts(List), (Strings{"d", "c", "B"}));

  // 0 and 101 are out of range and leave the limit at 3. Lowering it to 2 cuts the list at once,
  // without waiting for the next added string.
  List.SetMaxLen(0);
  List.SetMaxLen(101);
  EXPECT_EQ(List.MaxLen(), 3);
  List.SetMaxLen(2);
  EXPECT_EQ(Texts(List), (Strings{"d", "c"}));

  List.RemString("C");
  EXPECT_EQ(Texts(List), (Strings{"d"}));
}

TEST(HistoryList, CaseSensitiveListKeepsPathsThatDifferInCase) {
  THistoryList List;
  List.SetCaseSensitive(true);
  List.AddString("daily.buj");
  List.AddString("Daily.buj");
  EXPECT_EQ(Texts(List), (Strings{"Daily.buj", "daily.buj"}));
}

TEST(HistoryList, IniRoundTripKeepsOrderAndBlankEntry) {
  zvtest::TempDir Dir;
  std::string File = Dir / "h.ini";
  THistoryList List;
  // AssignList keeps the given order, first entry on top. Saving writes the blank entry as "?",
  // and loading turns that back into a single space.
  List.AssignList({"one", " ", "two"});
  ASSERT_TRUE(List.SaveToIni(File, "Servers", true));
  EXPECT_EQ(List.Strings(1), "?");
  EXPECT_EQ(ReadIniString(File, "Servers", "History0", ""), "one");
  EXPECT_EQ(ReadIniString(File, "Servers", "History1", ""), "?");
  EXPECT_EQ(ReadIniString(File, "Servers", "History2", ""), "two");

  THistoryList Back;
  // The stale entry shows that loading replaces the content instead of adding to it.
  Back.AddString("stale");
  Back.LoadFromIni(File, "Servers");
  EXPECT_EQ(Texts(Back), (Strings{"one", " ", "two"}));

  // Unlike the plain lists, a missing section still empties the list.
  Back.LoadFromIni(File, "Missing");
  EXPECT_EQ(Back.Count(), 0);
}

// The number is the index plus one in hex, so index 14 gives f and index 15 gives 10. Without hot
// keys an ampersand in the text is doubled; with them it stays single.
TEST(HistoryList, MenuCaptionsNumberInHexAndClicksFindTheEntry) {
  struct Case {
    int Index;
    std::string Text;
    bool HotKeys;
    std::string Caption;
  } Cases[] = {
      {0, "a", true, "&1 a"},       {14, "o", true, "&f o"},
      {15, "p", true, "&10 p"},     {16, "q", true, "&11 q"},
      {0, "R&D", false, "&1 R&&D"}, {0, "R&D", true, "&1 R&D"},
  };
  for (const Case& C : Cases) {
    std::string Caption = HistoryMenuCaption(C.Index, C.Text, C.HotKeys);
    EXPECT_EQ(Caption, C.Caption);
    EXPECT_EQ(HistoryIndexFromCaption(Caption), C.Index) << Caption;
  }
  // Numbering starts at one, so a caption with no number and one with the number 0 both give -1.
  EXPECT_EQ(HistoryIndexFromCaption("Open"), -1);
  EXPECT_EQ(HistoryIndexFromCaption("&0 x"), -1);
}

TEST(HistoryListUtils, LoadSkipsGapsDuplicatesAndKeepsListWithoutSection) {
  zvtest::TempDir Dir;
  std::string File = Dir / "h.ini";
  ASSERT_TRUE(WriteIniString(File, "S", "Subj0", "first"));
  ASSERT_TRUE(WriteIniString(File, "S", "Subj2", "FIRST"));
  ASSERT_TRUE(WriteIniString(File, "S", "Subj3", "say #hi#"));
  ASSERT_TRUE(WriteIniString(File, "S", "Subj4", "beyond"));

  Strings List{"kept"};
  LoadHistoryFromFileMax(File, "Other", "Subj", List, 50, false);
  EXPECT_EQ(List, (Strings{"kept"}));

  // Subj1 is missing and is stepped over, and "FIRST" repeats "first" when case is ignored. The
  // maximum of 4 bounds the index, not the entries found: Subj4 is left out although only two were
  // taken.
  LoadHistoryFromFileMax(File, "S", "Subj", List, 4, true);
  EXPECT_EQ(List, (Strings{"first", "say \"hi\""}));
}

TEST(HistoryListUtils, SaveCutsAtMaximumAndQuotesComeBack) {
  zvtest::TempDir Dir;
  std::string File = Dir / "h.ini";
  Strings List;
  // Of 60 entries only the first 50 are written, as History0 to History49.
  for (int i = 0; i < 60; ++i) List.push_back("e" + std::to_string(i));
  List[0] = "a \"quoted\" text";
  ASSERT_TRUE(SaveHistoryToFileMax(File, "S", "", true, List, kDefaultHistoryMax, true));
  EXPECT_EQ(ReadIniString(File, "S", "History0", ""), "a #quoted# text");
  EXPECT_TRUE(ReadIniString(File, "S", "History49", "").size() > 0);
  EXPECT_EQ(ReadIniString(File, "S", "History50", "none"), "none");

  Strings Back;
  LoadHistoryFromFileMax(File, "S", "", Back, kDefaultHistoryMax, true);
  EXPECT_EQ(Back.size(), 50u);
  EXPECT_EQ(Back[0], List[0]);
}

TEST(HistoryListUtils, AddToHistoryMovesUpWithLatestSpellingAndDropsOldest) {
  Strings List{"a", "b", "c"};
  AddToHistoryMax(List, "C", 3);
  EXPECT_EQ(List, (Strings{"C", "a", "b"}));
  // The list is full at C, a, b, so "d" pushes out "b".
  AddToHistoryMax(List, "d", 3);
  EXPECT_EQ(List, (Strings{"d", "C", "a"}));
  AddToHistoryMax(List, "", 3);
  RemoveFromHistory(List, "c");
  EXPECT_EQ(List, (Strings{"d", "a"}));
}

class TaskFolderHistory : public ::testing::Test {
protected:
  void SetUp() override {
    // CurTaskDir is a global that outlives the test, so the old value is kept here for TearDown to
    // restore.
    Saved = CurTaskDir;
    CurTaskDir = "/home/u/Tasks/";
  }
  void TearDown() override { CurTaskDir = Saved; }
  std::string Saved;
};

TEST_F(TaskFolderHistory, UpdateHistoryPathStoresTaskFilesRelative) {
  THistoryList List;
  List.AddString("/elsewhere/x.buj");
  List.AddString("/home/u/Tasks/daily.buj");
  std::string Rel;
  // The entry listed under its full path gives way to the relative one on top, so the file does
  // not appear twice.
  UpdateHistoryPath(List, "/home/u/Tasks/daily.buj", Rel);
  EXPECT_EQ(Rel, "daily.buj");
  EXPECT_EQ(Texts(List), (Strings{"daily.buj", "/elsewhere/x.buj"}));
  UpdateHistoryPath(List, "/elsewhere/x.buj", Rel);
  EXPECT_EQ(Rel, "/elsewhere/x.buj");
  EXPECT_EQ(Texts(List), (Strings{"/elsewhere/x.buj", "daily.buj"}));
}

TEST_F(TaskFolderHistory, FillHistoryListTakesItemsWithoutObjectFirstOnTop) {
  int Marker = 0;
  THistoryItems Strings{{"first", nullptr}, {"fixed", &Marker}, {"second", nullptr}};
  THistoryList List;
  List.AddString("old");
  FillHistoryList(Strings, List);
  EXPECT_EQ(Texts(List), (::Strings{"first", "second"}));
}

TEST_F(TaskFolderHistory, InsertRecentPath) {
  int Obj = 0;
  THistoryItems Items{{"a.buj", nullptr}, {"b.buj", nullptr}};
  struct Case {
    std::string Path;
    int Pos;
    ::Strings Expected;
  } Cases[] = {
      {"/home/u/Tasks/a.buj", -1, {"a.buj", "b.buj"}},           // at the top already
      {"/home/u/Tasks/b.buj", 1, {"a.buj", "b.buj"}},            // present, Pos given
      {"/home/u/Tasks/b.buj", -1, {"b.buj", "a.buj"}},           // moved up
      {"/home/u/Tasks/A.buj", 1, {"b.buj", "A.buj", "a.buj"}},   // another file
      {"/var/c.buj", -1, {"/var/c.buj", "b.buj", "A.buj", "a.buj"}},
      {"/var/d.buj", 99, {"/var/c.buj", "b.buj", "A.buj", "a.buj", "/var/d.buj"}},
  };
  // Items carries over from case to case, so the order of the cases matters. "A.buj" counts as
  // another file than "a.buj", and the position 99 lies past the end, so that path is appended.
  for (const Case& C : Cases) {
    InsertRecentPath(Items, C.Path, C.Pos, &Obj);
    EXPECT_EQ(Texts(Items), C.Expected) << C.Path << " " << C.Pos;
  }
  // Index 1 holds "b.buj", which began without an object and was later pushed down by
  // "/var/c.buj".
  EXPECT_EQ(Items[1].Object, &Obj);  // the moved entry took the object
}

}  // namespace
