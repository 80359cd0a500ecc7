/*
 * Runs SplitKeyValueLine over a table of lines: the first "=" splits, blanks around key and value
 * are trimmed, and blank, comment and sign-less lines are refused.
 */
#include "platform/KeyValueLines.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyValueLines, SplitsAtTheFirstEqualsSign) {
  struct Case {
    const char* line;
    bool split;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Name=Editor", true, "Name", "Editor"},
      {"  Name \t=  my editor \r", true, "Name", "my editor"},
      {"Exec=env A=1 prog", true, "Exec", "env A=1 prog"},  // later "=" belong to the value
      {"Icon=", true, "Icon", ""},
      {"=value", true, "", "value"},  // the caller judges an empty key
      {"", false, "", ""},
      {" \t\r", false, "", ""},
      {"# Name=Editor", false, "", ""},
      {"  # indented comment", false, "", ""},
      {"no equals sign", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Preset to "old" so that an expected empty key or value, as for "Icon=", passes only if the
    // call really assigned it.
    std::string key = "old", value = "old";
    ASSERT_EQ(SplitKeyValueLine(c.line, key, value), c.split);
    if (!c.split) continue;
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
