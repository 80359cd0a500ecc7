/*
 * Checks the tables behind the placeholder pages: which page a kind opens, which text an item
 * returns through PhChoice, and which items lead to another page instead. The cycle and switch
 * tests mostly find their items by visible text through ItemOf, so they hold when items are
 * reordered.
 */
#include "tasks/backup/PlaceholderPages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the index of the first item whose text matches exactly, or -1 if the page has none.
int ItemOf(TPhPage Page, const std::string& Text) {
  const TPhPageDef& Def = PhPage(Page);
  for (size_t I = 0; I < Def.Items.size(); ++I)
    if (Text == Def.Items[I].Text) return static_cast<int>(I);
  return -1;
}

TEST(PlaceholderPages, EachKindOpensItsPageWithItsPreselection) {
  struct Case {
    TPhType Kind;
    TPhPage Page;
    const char* Default;  // what OK returns without a change
  } const Cases[] = {
      {ptTime, ppDateTime, "%date%"},       {ptPath, ppPath, "%perspath%"},
      {ptMail, ppMail, "%taskname%"},       {ptPreEx, ppPreEx, "%taskname%"},
      {ptPostEx, ppPostEx, "%taskname%"},   {ptBuLog, ppBuLog, "%date%"},
      {ptOtherLog, ppOtherLog, "%date%"},   {ptPortable, ppPortable, "%device%"},
      {static_cast<TPhType>(42), ppDateTime, "%date%"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Default);
    // The kind 42 is none of the named ones and must fall back to the date and time page.
    EXPECT_EQ(FirstPhPage(C.Kind), C.Page);
    EXPECT_EQ(PhChoice(C.Page, PhPage(C.Page).Preselected, 0), C.Default);
  }
  EXPECT_EQ(PhPage(ppPostEx).Items.size(), PhPage(ppPreEx).Items.size() + 2);
  EXPECT_EQ(PhPage(ppOtherLog).Items.size(), 7u);
  EXPECT_EQ(PhPage(ppPortable).Items.size(), 13u);
}

TEST(PlaceholderPages, AlternatingCyclesStayInTheirBounds) {
  struct Case {
    const char* Item;
    // A cycle outside an item's range is moved to the nearest bound: 60 weeks give 53, 13 months
    // give 12 and 1 day gives 2. The hour item takes no cycle, so its 9 leaves no trace.
    int Cycle;
    const char* Result;
  } const Cases[] = {
      {"Alternating weeks:", 4, "%w#4%"},     {"Alternating weeks:", 60, "%w#53%"},
      {"Alternating days:", 1, "%d#2%"},      {"Alternating months:", 13, "%m#12%"},
      {"Alternating years:", 99, "%y#99%"},   {"Alternating versions:", 7, "%v#7%"},
      {"Hour (00 .. 23)", 9, "%hour%"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Item);
    const int Item = ItemOf(ppTime, C.Item);
    ASSERT_GE(Item, 0);
    EXPECT_EQ(PhChoice(ppTime, Item, C.Cycle), C.Result);
  }
}

TEST(PlaceholderPages, SwitchItemsLeadToTheirPagesAndReturnNothing) {
  const int Other = ItemOf(ppDateTime, "Other");
  ASSERT_GE(Other, 0);
  EXPECT_EQ(PhPage(ppDateTime).Items[Other].Target, ppTime);
  EXPECT_EQ(PhChoice(ppDateTime, Other, 0), "");
  EXPECT_EQ(PhPage(ppPath).Items[ItemOf(ppPath, "Other environment variables")].Target, ppSystem);
  EXPECT_EQ(PhPage(ppPreEx).Items[0].Target, ppDateTime);
  // An index past the end or below zero gives an empty string, the same answer as for a switch
  // item.
  EXPECT_EQ(PhChoice(ppMail, 99, 0), "");
  EXPECT_EQ(PhChoice(ppMail, -1, 0), "");
}

}  // namespace
