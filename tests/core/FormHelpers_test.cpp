/*
 * Two tables of cases pin down how a filter pair is picked by extension and how lines are counted.
 */
#include "core/FormHelpers.h"

#include <gtest/gtest.h>

namespace {

// The index counts label and pattern pairs from 1, so an unmatched "vfj" gives 4 of 4; only the
// empty filter gives 0.
TEST(FormHelpers, FilterIndexOfAnExtension) {
  const char* Tasks = "Backup tasks|*.buj|Restore tasks|*.rsj|Cleanup tasks|*.cuj|all|*.*";
  struct TCase {
    const char* Filter;
    const char* Ext;
    int Index;
  } Cases[] = {
      {Tasks, "buj", 1},
      {Tasks, "RSJ", 2},  // ignoring case
      {Tasks, ".cuj", 3},
      {Tasks, "vfj", 4},  // no pair: the last
      {"Programs|*.exe;*.desktop|all|*.*", "desktop", 1},
      {"Log files|*.log", "txt", 1},
      {"Zip archives|*.zip|", "zip", 1},
      {"", "zip", 0},
  };
  for (const TCase& C : Cases) EXPECT_EQ(GetFilterIndex(C.Filter, C.Ext), C.Index) << C.Filter << " / " << C.Ext;
}

// One more than the CR LF pairs: "a\r\r\nb" holds one pair, so 2, while a lone CR or LF adds
// nothing.
TEST(FormHelpers, LineCountCountsCrLfPairs) {
  struct TCase {
    const char* Text;
    int Lines;
  } Cases[] = {
      {"", 1}, {"one", 1}, {"one\r\ntwo", 2}, {"one\r\n", 2}, {"a\nb\rc", 1}, {"\r\n\r\n", 3},
      {"a\r\r\nb", 2},
  };
  for (const TCase& C : Cases) EXPECT_EQ(LineCount(C.Text), C.Lines) << C.Text;
}

}  // namespace
