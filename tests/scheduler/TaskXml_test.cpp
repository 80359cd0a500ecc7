#include "scheduler/TaskXml.h"

#include <gtest/gtest.h>

namespace {

std::string Nested(int Levels) {
  std::string xml;
  for (int i = 0; i < Levels; ++i) xml += "<a>";
  for (int i = 0; i < Levels; ++i) xml += "</a>";
  return xml;
}

// Character references become UTF-8; a reference UTF-8 cannot hold (past
// U+10FFFF, a surrogate half, NUL, more digits than any number) makes the
// file not well-formed instead of ending the program or writing bytes that
// are no UTF-8.
TEST(TaskXml, CharacterReferences) {
  struct Case {
    std::string xml;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"<a>&#65;&#x42;&#xe9;</a>", true, "AB\xC3\xA9"},
      {"<a>&#x10FFFF;</a>", true, "\xF4\x8F\xBF\xBF"},
      {"<a>&#99999999999999999999;</a>", false, ""},
      {"<a>&#99999999999999999999;", false, ""},  // the whole file as it was found
      {"<a>&#xFFFFFFFFFFFFFFFFFFFFFFFF;</a>", false, ""},
      {"<a>&#x110000;</a>", false, ""},
      {"<a>&#1114112;</a>", false, ""},
      {"<a>&#xD800;</a>", false, ""},
      {"<a>&#57343;</a>", false, ""},
      {"<a>&#0;</a>", false, ""},
      {"<a>&#x;</a>", false, ""},
      {"<a b=\"&#x200000;\"/>", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TXmlNode root;
    std::string error;
    bool ok = false;
    EXPECT_NO_THROW(ok = ParseXml(c.xml, root, error));
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(root.Text, c.text);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// A file nested without end is refused with a reason; it does not use up
// the stack (50,000 levels end an optimised build that recurses per level).
TEST(TaskXml, NestingDepthIsBounded) {
  for (const auto& [levels, ok] : {std::pair{20, true}, std::pair{256, true}, std::pair{257, false},
                                   std::pair{50000, false}}) {
    SCOPED_TRACE(levels);
    TXmlNode root;
    std::string error;
    EXPECT_EQ(ParseXml(Nested(levels), root, error), ok) << error;
    if (!ok) {
      EXPECT_NE(error.find("nested"), std::string::npos) << error;
    }
  }
}

}  // namespace
