/*
 * Pins down which names TTextFilter lets through, both with regular expressions and with lists of
 * masks, and how it reacts to text it refuses. Two of the regular expression tests take the
 * pcre2grep tool as judge and are skipped where it is missing; the mask tests compare against
 * tables. SetFilter checks its text at once, by the rules of the kind in force, so SetRegular and
 * SetSeparator come before it throughout. After a refusal the filter holds its match-all text, not
 * the previous one.
 */
#include "core/TextFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using zvtest::ShellQuote;

// Names as a folder scan meets them: mixed case, non-ASCII letters, several
// dots or none, blanks, and a name that is no valid UTF-8.
const std::vector<std::string> kNames = {
    "abc.txt",          "ABC.TXT",         "Readme",         "readme.md",
    "Makefile",         ".bashrc",         "a.tar.gz",       "report 2024.doc",
    "x.C",              "x.h",             "\xC3\x84rger.txt", "\xC3\xA4rger.txt",
    "na\xC3\xAFve.doc", "\xC3\xA9t\xC3\xA9", "12345",          "a1b22c333",
    "tmp.tmp",          "bad\xFF.tmp",     "Stra\xC3\x9F" "e", "x",
};

// The result keeps the order of kNames, which is also the order of the list file, so it can be
// compared directly with the lines pcre2grep prints.
std::vector<std::string> FilterSelection(const std::string& pattern, bool ignoreCase) {
  TTextFilter filter(true, ignoreCase);
  filter.SetRegular(true);
  filter.SetMode(fmInclude);
  filter.SetFilter(pattern);
  std::vector<std::string> selected;
  for (const std::string& name : kNames) {
    if (filter.MatchesFilter(name)) selected.push_back(name);
  }
  return selected;
}

// One name a line; names hold no line breaks, so LF is the only line end
// pcre2grep needs to know.
std::vector<std::string> GrepSelection(const std::string& listFile, const std::string& pattern,
                                       bool ignoreCase) {
  // The -U option matches as UTF-8 but tolerates invalid sequences. The list holds a name with the
  // byte FF, which plain UTF mode would report as an error.
  const zvtest::CommandResult r =
      zvtest::Run("pcre2grep -U -N LF " + std::string(ignoreCase ? "-i " : "") + "-e " +
                  ShellQuote(pattern) + " " + ShellQuote(listFile));
  EXPECT_LE(r.exitCode, 1) << r.out;  // 1: nothing selected
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < r.out.size()) {
    const size_t end = r.out.find('\n', start);
    // If the last line has no line end, the length computed from npos is far too large and substr
    // simply takes the rest; the check below then ends the loop.
    lines.push_back(r.out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(TextFilterTest, RegularExpressionSelectsWhatPcre2grepSelects) {
  if (!zvtest::HaveTool("pcre2grep")) GTEST_SKIP() << "pcre2grep missing";
  zvtest::TempDir dir;
  const std::string listFile = dir / "names.txt";
  std::string list;
  for (const std::string& name : kNames) list += name + "\n";
  zvtest::WriteFileBytes(listFile, list);

  // Several patterns tell characters from bytes: "^.{5}$" must select "12345" but not the name
  // with two accented letters, which is five bytes long and only three characters. The \x{...}
  // patterns name code points, not bytes.
  const char* patterns[] = {
      "^a",         "\\.txt$",      "^[[:upper:]]", "^.{5}$",   "\\x{e4}|\\x{c4}",
      "readme",     "\\d{2,}",      "^[^.]+$",     "\\.tmp$",  "\\p{Lu}",
      "stra\\x{df}e", "^(a|x)\\.",  "\\bdoc\\b",   ".",        "^\\w+$",
  };
  for (const char* pattern : patterns) {
    for (bool ignoreCase : {false, true}) {
      SCOPED_TRACE(std::string(pattern) + (ignoreCase ? " (ignore case)" : ""));
      EXPECT_EQ(FilterSelection(pattern, ignoreCase), GrepSelection(listFile, pattern, ignoreCase));
    }
  }
}

TEST(TextFilterTest, BadPatternGivesCompilerTextAndOffset) {
  if (!zvtest::HaveTool("pcre2grep")) GTEST_SKIP() << "pcre2grep missing";
  const char* patterns[] = {"(", "a)", "[a", "*x", "a{2,1}", "\\", "(?<n>a)(?<n>b)", "\xFF"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    // pcre2grep: "Error in command-line regex at offset N: TEXT"
    const zvtest::CommandResult r =
        zvtest::Run("pcre2grep -U -e " + ShellQuote(pattern) + " /dev/null");
    const size_t at = r.out.find("at offset ");
    // The position arithmetic below needs a match, so the test stops here if pcre2grep reported no
    // offset.
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t colon = r.out.find(": ", at);
    // The text "at offset " is 10 characters long, so the digits start at at + 10 and end before
    // the colon. That colon is searched for from "at" onwards, which passes over any earlier one
    // in the message.
    const int offset = std::stoi(r.out.substr(at + 10, colon - at - 10));
    std::string text = r.out.substr(colon + 2);
    while (!text.empty() && text.back() == '\n') text.pop_back();

    TPerlRegEx regex;
    // Stands outside the try block: the error is expected from Compile, not from setting the
    // pattern.
    regex.SetRegEx(pattern);
    try {
      regex.Compile();
      FAIL() << "compiled";
    } catch (const ERegularExpressionError& e) {
      EXPECT_EQ(e.Offset, offset);
      EXPECT_EQ(e.ErrorText, text);
      EXPECT_EQ(std::string(e.what()),
                "Error in regular expression at offset " + std::to_string(offset) + ": " + text);
    }
    // A refused pattern must not leave the object looking ready for matching.
    EXPECT_FALSE(regex.Compiled());
  }
}

TEST(TextFilterTest, RefusedExpressionLeavesFilterPassingEverything) {
  TTextFilter filter(true, false);
  filter.SetRegular(true);
  filter.SetMode(fmInclude);
  // A working expression that rejects "b" is set first. When "b" passes after the refusal, the old
  // expression is shown to be gone, replaced by "." with the mode unchanged.
  filter.SetFilter("^a");
  EXPECT_FALSE(filter.MatchesFilter("b"));
  try {
    filter.SetFilter("(");
    FAIL() << "accepted";
  } catch (const EFilterError& e) {
    EXPECT_STREQ(e.what(), "Illegal regular expression!");
  }
  EXPECT_EQ(filter.GetFilter(), ".");
  EXPECT_EQ(filter.Mode(), fmInclude);
  EXPECT_TRUE(filter.MatchesFilter("b"));

  // Empty text is no error; it is stored as ".", the match-all of regular expressions.
  filter.SetFilter("");
  EXPECT_EQ(filter.GetFilter(), ".");
  EXPECT_EQ(filter.GetMatchAll(), ".");
}

TEST(TextFilterTest, MaskMatching) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"a.doc", "*.doc", true},
      {"a.DOC", "*.doc", true},
      {"a.doc.bak", "*.doc", false},
      {"Makefile", "*.*", true},  // as users know it from file dialogs
      {"Makefile", "*.", false},
      {"Makefile.", "*.", true},
      {"readme", "readme.*", false},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"abc", "a?", false},
      {"\xC3\xA4", "?", true},  // one character, two bytes
      {"x", "*?x", true},       // "?" right after "*" adds nothing
      {"x", "*??", true},
      {"", "*??", false},
      {"x.c", "*.[ch]", true},
      {"x.C", "*.[ch]", true},
      {"x.o", "*.[ch]", false},
      {"x.o", "*.[!ch]", true},
      {"x.h", "*.[!ch]", false},
      {"f7", "f[0-9]", true},
      {"fa", "f[0-9]", false},
      {"QX", "[a-z][a-z]", true},
      {"\xC3\x84rger.txt", "\xC3\xA4*", true},  // Ärger against ä*
      {"STRASSE", "stra*", true},
      {"", "*", true},
      {"", "?", false},
      {"a*b", "a[*]b", true},
      {"a]", "a]", true},
      {"bad\xFF.tmp", "*.tmp", true},
      {"bad\xFF.tmp", "bad?.tmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.mask);
    // An exception would otherwise end the test in the middle of the table. A refused mask counts
    // as no match, so it satisfies the rows that expect false and fails the others.
    try {
      EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    } catch (const EMaskException& e) {
      EXPECT_FALSE(c.matches) << e.what();
    }
  }
}

TEST(TextFilterTest, InvalidMasks) {
  const std::string thirtyStars(30, '*');
  struct Case {
    std::string mask;
    std::string message;
  };
  // The number in the message is a position counted from 1. For a set that is never closed it is
  // the last character, 4 in "a[bc"; for an empty set it is the closing bracket, 3 in "a[]"; for
  // "a[-z]" it is the dash that has no start of range.
  const Case cases[] = {
      {"a[bc", "'a[bc' is an invalid mask at (4)"},
      {"a[", "'a[' is an invalid mask at (2)"},
      {"a[]", "'a[]' is an invalid mask at (3)"},
      {"a[!]", "'a[!]' is an invalid mask at (4)"},
      {"a[-z]", "'a[-z]' is an invalid mask at (3)"},
      {thirtyStars + "*", "'" + thirtyStars + "*' is an invalid mask at (31)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    try {
      MatchesMask("xyz", c.mask);
      FAIL() << "accepted";
    } catch (const EMaskException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Thirty stars are still accepted, so the refusal at position 31 above marks the exact limit.
  EXPECT_TRUE(MatchesMask("xyz", thirtyStars));
}

TEST(TextFilterTest, MaskFilters) {
  struct Case {
    bool fileFilter;
    TFilterMode mode;
    const char* filter;
    const char* text;
    bool passes;
  };
  // A leading "!" negates one mask, and a leading "+" on the list demands that all masks hold
  // instead of just one. With "+a*|*.txt" the name "abc.txt" passes, "abc.doc" fails the second
  // mask and "x.txt" the first. An empty item, as in "*.doc||*.xls", does not keep the other masks
  // from matching. fmOff passes a name whatever the masks say, and fmExclude turns the result
  // round.
  const Case cases[] = {
      {true, fmOff, "*.doc", "a.txt", true},
      {true, fmInclude, "*", "Makefile", true},
      {true, fmInclude, "*", "a.txt", true},
      {true, fmInclude, "*.doc|*.xls", "a.doc", true},
      {true, fmInclude, "*.doc|*.xls", "B.XLS", true},
      {true, fmInclude, "*.doc|*.xls", "a.txt", false},
      {true, fmExclude, "*.doc|*.xls", "a.doc", false},
      {true, fmExclude, "*.doc|*.xls", "a.txt", true},
      {true, fmInclude, "readme", "readme.txt", true},
      // A bare mask takes the name without a dot as well.
      {true, fmInclude, "readme", "readme", true},
      {true, fmInclude, "readme", "README", true},
      {true, fmInclude, "readme.*", "readme", true},
      {true, fmInclude, "GPL*", "GPL-3", true},
      {true, fmInclude, "GPL*", "GPL", true},
      {true, fmInclude, "GPL*", "LGPL-2.1", false},
      {true, fmInclude, "GPL-3", "GPL-3", true},
      {true, fmInclude, "GPL-?", "GPL-2", true},
      {true, fmInclude, "BSD", "BSD", true},
      {true, fmInclude, "BSD", "BSDx", false},
      {true, fmInclude, "*GPL*", "LGPL-2", true},
      {true, fmInclude, "*GPL*", "LGPL-2.1", true},
      {true, fmInclude, "*GPL*", "Apache-2.0", false},
      {true, fmInclude, "*.txt", "txt", false},
      {true, fmExclude, "core", "core", false},
      {true, fmExclude, "core", "core.1", false},
      {true, fmExclude, "core", "corefile", true},
      {true, fmInclude, "+*|!core", "core", false},
      {true, fmInclude, "+*|!core", "Makefile", true},
      {false, fmInclude, "readme", "readme", true},
      {true, fmInclude, "*.", "Makefile", true},
      {true, fmInclude, "*.", "a.txt", false},
      {false, fmInclude, "*.", "Makefile", false},
      {true, fmInclude, "+a*|*.txt", "abc.txt", true},
      {true, fmInclude, "+a*|*.txt", "abc.doc", false},
      {true, fmInclude, "+a*|*.txt", "x.txt", false},
      {true, fmInclude, "!*.tmp", "a.tmp", false},
      {true, fmInclude, "!*.tmp", "a.txt", true},
      {true, fmInclude, "+!*.tmp|!*.bak", "a.bak", false},
      {true, fmInclude, "+!*.tmp|!*.bak", "a.txt", true},
      {true, fmInclude, "*.[ch]", "x.C", true},
      {true, fmInclude, "*.doc||*.xls", "a.xls", true},
      {true, fmInclude, "*.doc|", "a.doc", true},
      {false, fmInclude, "", "anything", true},
      {false, fmExclude, "", "anything", false},  // "" is stored as "*"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.text + " mode " + std::to_string(c.mode));
    TTextFilter filter(c.fileFilter, true);
    filter.SetMode(c.mode);
    filter.SetFilter(c.filter);
    EXPECT_EQ(filter.MatchesFilter(c.text), c.passes);
  }
}

// The narrower reading gives the implied dot to "*." alone; a
// synchronisation asks it before it deletes.
TEST(TextFilterTest, NarrowerReadingOfBareNames) {
  struct Case {
    TFilterMode mode;
    const char* filter;
    const char* text;
    bool passes;
  };
  const Case cases[] = {
      {fmInclude, "readme", "readme", false},
      {fmInclude, "readme", "readme.txt", true},
      {fmInclude, "*.", "Makefile", true},
      {fmInclude, "*", "Makefile", true},
      {fmExclude, "core", "core", true},
      {fmExclude, "core", "core.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.text);
    TTextFilter filter(true, true);
    filter.SetMode(c.mode);
    filter.SetFilter(c.filter);
    // Passing false asks for the narrower reading. A bare "readme" is stored as "readme.*", which
    // then needs a real dot in the name. With fmExclude the effect is reversed: "core" is no
    // longer caught by its own mask and passes.
    EXPECT_EQ(filter.MatchesFilter(c.text, false), c.passes);
  }
}

TEST(TextFilterTest, StoredMaskList) {
  struct Case {
    bool fileFilter;
    const char* filter;
    const char* stored;
  };
  // A file filter adds ".*" to each item that has no dot in its last path part, so "dir.d/name"
  // gets it despite the dot in the folder. Empty items stay empty, and an empty list becomes "*"
  // rather than "*.*". A filter that is not for files stores the text as given.
  const Case cases[] = {
      {true, "readme", "readme.*"},
      {true, "*", "*.*"},
      {true, "a|b.txt|!c", "a.*|b.txt|!c.*"},
      {true, "dir.d/name", "dir.d/name.*"},
      {true, "*.doc||x", "*.doc||x.*"},
      {false, "readme", "readme"},
      {true, "", "*"},
  };
  for (const Case& c : cases) {
    TTextFilter filter(c.fileFilter, true);
    filter.SetFilter(c.filter);
    EXPECT_EQ(filter.GetFilter(), c.stored) << c.filter;
  }

  TTextFilter filter(true, true);
  filter.SetMode(fmExclude);
  try {
    // One bad mask refuses the whole list, including the valid "*.doc" before it. The filter then
    // holds "*", and the mode is kept.
    filter.SetFilter("*.doc|[x");
    FAIL() << "accepted";
  } catch (const EFilterError& e) {
    EXPECT_STREQ(e.what(), "Illegal mask!");
  }
  EXPECT_EQ(filter.GetFilter(), "*");
  EXPECT_EQ(filter.Mode(), fmExclude);
  EXPECT_EQ(filter.GetMatchAll(), "*");
}

TEST(TextFilterTest, NewAndResetFilterPassEverything) {
  TTextFilter filter(true, false);
  EXPECT_EQ(filter.Mode(), fmOff);
  EXPECT_FALSE(filter.Regular());
  EXPECT_EQ(filter.GetFilter(), "*");
  EXPECT_EQ(filter.Separator(), '|');
  EXPECT_TRUE(filter.MatchesFilter("anything"));
  // Switching the mode on without setting a filter still passes everything, because the stored
  // text is "*".
  filter.SetMode(fmInclude);
  EXPECT_TRUE(filter.MatchesFilter("Makefile"));

  filter.SetFilter("*.doc");
  // Reset takes back both the mode and the text, not just one of them.
  filter.Reset();
  EXPECT_EQ(filter.Mode(), fmOff);
  EXPECT_EQ(filter.GetFilter(), "*");
}

TEST(TextFilterTest, SeparatorSplitsTheList) {
  TTextFilter filter(false, true);
  // The separator must be set before the list. Read as one single mask, "*.doc;*.xls" would not
  // let "a.xls" through.
  filter.SetSeparator(';');
  filter.SetMode(fmInclude);
  filter.SetFilter("*.doc;*.xls");
  EXPECT_TRUE(filter.MatchesFilter("a.xls"));
  EXPECT_FALSE(filter.MatchesFilter("a|b"));
}

TEST(TextFilterTest, CaseOfRegularExpressions) {
  TTextFilter caseless(true, true);
  caseless.SetRegular(true);
  caseless.SetMode(fmInclude);
  caseless.SetFilter("^a");
  EXPECT_TRUE(caseless.MatchesFilter("ABC"));
  // The same object takes a second expression, which shows that ignoring case also covers letters
  // outside ASCII.
  caseless.SetFilter("^\xC3\xA4");  // ä
  EXPECT_TRUE(caseless.MatchesFilter("\xC3\x84rger"));
  TTextFilter exact(true, false);
  exact.SetRegular(true);
  exact.SetMode(fmInclude);
  exact.SetFilter("^a");
  EXPECT_FALSE(exact.MatchesFilter("ABC"));
}

TEST(TextFilterTest, AssignCopiesTheFilterButNotItsKind) {
  TTextFilter source(false, true);
  source.SetRegular(true);
  source.SetMode(fmExclude);
  source.SetSeparator(';');
  source.SetFilter("^a.*\\.txt$");

  // The copy differs from its source only in the file filter flag, which has to survive Assign;
  // the regular flag, mode, separator and text all come from the source.
  TTextFilter copy(true, true);
  copy.Assign(source);
  EXPECT_TRUE(copy.Regular());
  EXPECT_EQ(copy.Mode(), fmExclude);
  EXPECT_EQ(copy.Separator(), ';');
  EXPECT_EQ(copy.GetFilter(), "^a.*\\.txt$");
  EXPECT_TRUE(copy.IsFileFilter());
  for (const std::string& name : kNames) {
    EXPECT_EQ(copy.MatchesFilter(name), source.MatchesFilter(name)) << name;
  }

  // The case rule belongs to the filter that receives the copy.
  TTextFilter exact(true, false);
  // The mode is fmExclude, so a match means rejection. The receiver is case-sensitive, "^a" does
  // not match "ABC.TXT", and the name passes; the source ignores case, matches it and rejects it.
  exact.Assign(source);
  EXPECT_TRUE(exact.MatchesFilter("ABC.TXT"));
  EXPECT_FALSE(source.MatchesFilter("ABC.TXT"));
}

}  // namespace
