/*
 * Checks the string helpers for filter expressions, then runs a table of mode, text and regex
 * choices, each against a fresh filter with known earlier content, so that refused and accepted
 * choices can be told apart.
 */
#include "tasks/backup/FilterSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(FilterSettings, AndMarkerAndMatchAllFollowTheSwitches) {
  EXPECT_EQ(WithAndMarker("*.doc|*.odt", true), "+*.doc|*.odt");
  // A marker already there is not doubled.
  EXPECT_EQ(WithAndMarker("+*.doc", true), "+*.doc");
  // Exactly one "+" goes.
  EXPECT_EQ(WithAndMarker("++a", false), "+a");
  EXPECT_EQ(SwitchMatchAll("*", true), ".");
  EXPECT_EQ(SwitchMatchAll(".", false), "*");
  // Only a lone match-all is translated between the two syntaxes; other text passes through.
  EXPECT_EQ(SwitchMatchAll("*.doc", true), "*.doc");
  EXPECT_EQ(FilterExpressions("+a*|b?"), (std::vector<std::string>{"a*", "b?"}));
  // The empty entry is dropped, so no "||" appears in the result.
  EXPECT_EQ(JoinFilterExpressions({"a*", "", "b?"}, true), "+a*|b?");
}

TEST(FilterSettings, OkTakesTheChoiceOrRefusesItWithoutChange) {
  struct Case {
    const char* Name;
    TFilterMode Mode;
    const char* Text;
    // Regular counts only when RegularOffered is set: "a.c" with false, true is stored as a plain
    // mask.
    bool RegularOffered, Regular;
    bool Ok;
    const char* Filter;  // afterwards
    bool IsRegular;
    const char* Message;
  } const Cases[] = {
      // A file filter gives a mask without extension its ".*".
      {"empty include", fmInclude, "", true, false, true, "*.*", false, ""},
      {"masks", fmExclude, "*.tmp|*.bak", true, false, true, "*.tmp|*.bak", false, ""},
      {"regex", fmInclude, "^a.+z$", true, true, true, "^a.+z$", true, ""},
      {"regex not offered", fmInclude, "a.c", false, true, true, "a.c", false, ""},
      {"bad regex", fmInclude, "a(b", true, true, false, "*.old", false, "\\D"},
      {"all keeps text", fmOff, "a(b", true, true, true, "*.old", false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTextFilter Filter(true, true);
    // Mode and text differ from what the "bad regex" case asks for, so a partial change would
    // show.
    Filter.SetMode(fmExclude);
    Filter.SetFilter("*.old");
    std::string Error;
    EXPECT_EQ(ApplyFilterChoice(Filter, C.Mode, C.Text, C.RegularOffered, C.Regular, Error), C.Ok);
    EXPECT_EQ(Filter.GetFilter(), C.Filter);
    if (!C.Ok) {
      EXPECT_EQ(Filter.Mode(), fmExclude);
      EXPECT_NE(Error.find(C.Message), std::string::npos) << Error;
      // Besides the case's own text, a refusal message contains this sample expression.
      EXPECT_NE(Error.find("A+[bc]."), std::string::npos) << Error;
      continue;
    }
    EXPECT_EQ(Filter.Mode(), C.Mode);
    EXPECT_EQ(Filter.Regular(), C.IsRegular && C.Mode != fmOff);
  }
}

}  // namespace
