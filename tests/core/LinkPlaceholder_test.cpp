/*
 * Checks the small text files that stand in for symbolic links. LinkPlaceholderContent writes the
 * target, kind, link text and an optional link name as lines, and ParseLinkPlaceholder reads them
 * back; both take the file name, because a proof in the first line ties the content to it. The
 * parser is strict so that a user's file that merely looks similar is not taken for a link. The
 * proof also depends on the state folder below XDG_STATE_HOME, so the same link written under
 * another one gets a different proof. Further tests cover naming, reading from disk and reading
 * real links.
 */
#include "core/LinkPlaceholder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The first line without a proof: three bytes of byte-order mark, ten of text and two of line end,
// 15 in all.
const std::string kHead = "\xEF\xBB\xBF# Junction\r\n";

TEST(LinkPlaceholder, KeepsTheLinksOwnTextBesideWhereItLeads) {
  TLinkPlaceholder Link;
  Link.Target = "/home/u/src/dir";
  Link.Kind = 1;
  Link.Text = "../src/dir";
  std::string Content;
  ASSERT_TRUE(LinkPlaceholderContent(Link, "f.zvlink", Content));
  const std::string Rest = "/home/u/src/dir\r\n1\r\n../src/dir\r\n";
  // The first line ends in the proof: "# Junction", a space, 24 hex digits.
  ASSERT_EQ(Content.size(), kHead.size() + 25 + Rest.size()) << Content;
  // The two bytes of line end go and one space comes in: 15 - 1 = 14, the offset of the first hex
  // digit.
  const size_t Proof = kHead.size() - 1;  // after "# Junction "
  EXPECT_EQ(Content.substr(0, Proof), kHead.substr(0, Proof - 1) + " ");
  // The first character that is no lowercase hex digit must be at 14 + 24 = 38, so the proof is
  // neither shorter nor longer.
  EXPECT_EQ(Content.find_first_not_of("0123456789abcdef", Proof), Proof + 24);
  EXPECT_EQ(Content.substr(Proof + 24), "\r\n" + Rest);

  TLinkPlaceholder Back;
  ASSERT_TRUE(ParseLinkPlaceholder(Content, "f.zvlink", Back));
  EXPECT_EQ(Back.Target, Link.Target);
  EXPECT_EQ(Back.Kind, 1);
  EXPECT_EQ(Back.Text, Link.Text);
  EXPECT_EQ(Back.LinkText(), "../src/dir");
}

TEST(LinkPlaceholder, ReadsOnlyTheFormsTheProgramWrites) {
  // Rows with Named false also expect an empty text and kind 0, so a refused file must leave
  // nothing half read in the result.
  struct TCase {
    const char* Name;
    std::string Content;
    bool Named;
    std::string LinkText;
    int Kind;
  } const Cases[] = {
      // Earlier versions: the resolved target only, and the kind.
      {"three lines", kHead + "/data/dir\r\n1\r\n", true, "/data/dir", 1},
      {"no kind", kHead + "/data/dir\r\n", true, "/data/dir", 0},
      // This version: the link's own text, spaces at its ends kept.
      {"own text", kHead + "/data/f\r\n2\r\n f \r\n", true, " f ", 2},
      {"own text and name", kHead + "/data/f\r\n2\r\nrel/f\r\nx\r\n", true, "rel/f", 2},
      // A user's files that only look like one.
      {"any four lines", "notes\r\n/data/f\r\n2\r\nline four\r\n", false, "", 0},
      {"no byte-order mark", "# Junction\r\n/data/dir\r\n1\r\n", false, "", 0},
      {"bare line feeds", "\xEF\xBB\xBF# Junction\n/data/dir\n2\n", false, "", 0},

      {"kind no number", kHead + "/data/dir\r\nx1\r\n", false, "", 0},
      {"kind out of range", kHead + "/data/dir\r\n7\r\n", false, "", 0},
      {"no last line end", kHead + "/data/f\r\n2\r\nrel/f", false, "", 0},
      {"a NUL in the text", kHead + "/data/f\r\n2\r\nrel" + std::string(1, '\0') + "x\r\n",
       false, "", 0},
      {"a sixth line", kHead + "/data/f\r\n2\r\nrel/f\r\nx\r\nmore\r\n", false, "", 0},
      {"a name with a folder", kHead + "/data/f\r\n2\r\nrel/f\r\nd/x\r\n", false, "", 0},
      {"an empty line", kHead + "/data/f\r\n2\r\n\r\n", false, "", 0},
      {"empty", "", false, "", 0},
      {"first line only", kHead, false, "", 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TLinkPlaceholder Link;
    EXPECT_EQ(ParseLinkPlaceholder(Case.Content, "f.zvlink", Link), Case.Named);
    // A file without a line for the link's own text falls back to the target, as in the first two
    // rows.
    EXPECT_EQ(Link.LinkText(), Case.LinkText);
    EXPECT_EQ(Link.Kind, Case.Kind);
  }
}

// A placeholder this version writes is the program's only with the proof
// of this account's program; a file in that form without it (written by
// hand, changed since, or under another account's key) is a user's file.
TEST(LinkPlaceholder, OnlyAPlaceholderCarryingTheAccountsProofStandsForALink) {
  zvtest::TempDir Dir;
  // Keeps the test away from the account's real state folder and fixes the state that the proofs
  // below are made and checked under.
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const TLinkPlaceholder Link{"/data/f", 2, "f", ""};
  std::string Own;
  ASSERT_TRUE(LinkPlaceholderContent(Link, "f.zvlink", Own));
  std::string Others;
  {
    // Lasts for this block only. The first state folder must be in force again when the rows are
    // parsed, or Own would be the one refused.
    const zvtest::ScopedEnv Elsewhere{"XDG_STATE_HOME", Dir / "other account"};
    ASSERT_TRUE(LinkPlaceholderContent(Link, "f.zvlink", Others));
  }
  // The end of the first line; the 24 digits of the proof lie directly before it.
  const size_t Line = Own.find("\r\n");
  std::string Changed = Own;
  // Old and new target have the same length, so the form stays valid and only the proof can give
  // the change away.
  Changed.replace(Changed.find("/data/f"), 7, "/data/g");
  // Right length and right characters, wrong value: the form alone is not enough.
  const std::string Forged = Own.substr(0, Line - 24) + std::string(24, '0') + Own.substr(Line);
  struct TCase {
    const char* Name;
    std::string Content;
    bool Named;
  } const Cases[] = {
      {"written here", Own, true},
      {"another account's", Others, false},
      {"changed since", Changed, false},
      {"a proof made up", Forged, false},
      {"a proof cut short", Own.substr(0, Line - 1) + Own.substr(Line), false},
      {"an earlier version's", kHead + Own.substr(Line + 2), true},
  };
  for (const TCase& Case : Cases) {
    TLinkPlaceholder Back;
    EXPECT_EQ(ParseLinkPlaceholder(Case.Content, "f.zvlink", Back), Case.Named) << Case.Name;
  }
  // The proof holds for the name it was written under only: a byte copy
  // saved as another file is that file.
  TLinkPlaceholder Back;
  for (const char* Other : {"zz.zvlink", "f.1.zvlink", "copy.zvlink"})
    EXPECT_FALSE(ParseLinkPlaceholder(Own, Other, Back)) << Other;
}

TEST(LinkPlaceholder, KeepsTheLinksNameWhereTheFileCannotCarryIt) {
  const TLinkPlaceholder Link{"/data/f", 2, "f", "x"};
  std::string Content;
  ASSERT_TRUE(LinkPlaceholderContent(Link, "f.zvlink", Content));
  TLinkPlaceholder Back;
  ASSERT_TRUE(ParseLinkPlaceholder(Content, "f.zvlink", Back));
  // The name stored in the file wins; the file name alone would give "x.1".
  EXPECT_EQ(PlaceholderLinkName("x.1.zvlink", Back), "x");
  EXPECT_EQ(PlaceholderLinkName("x.zvlink", TLinkPlaceholder{"/data/f", 2, "f", ""}), "x");

  const std::set<std::string> Users{"x.zvlink", "x.1.zvlink"};
  const auto Taken = [&](const std::string& Name) { return Users.count(Name) > 0; };
  EXPECT_EQ(FreeLinkPlaceholderName("y", Taken), "y.zvlink");
  // The plain name is tried first, then rising numbers: x.zvlink and x.1.zvlink are taken, so 2 is
  // the first free one.
  EXPECT_EQ(FreeLinkPlaceholderName("x", Taken), "x.2.zvlink");
}

TEST(LinkPlaceholder, ReadsOnlyARegularFileOfItsOwnWithoutWaiting) {
  zvtest::TempDir Dir;
  const std::string Root = Dir.path();
  const std::string Placeholder = kHead + "/data/dir\r\n1\r\n";
  zvtest::WriteFileBytes(Root + "/file.zvlink", Placeholder);
  // One byte more than the limit, the smallest size that must be refused.
  zvtest::WriteFileBytes(Root + "/big.zvlink", std::string(kLinkPlaceholderMaxSize + 1, 'x'));
  fs::create_symlink(Root + "/file.zvlink", Root + "/link.zvlink");
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(mkfifo((Root + "/fifo.zvlink").c_str(), 0600), 0);
  fs::create_directory(Root + "/dir.zvlink");
  std::string Content;
  EXPECT_EQ(ReadLinkPlaceholderFile(Root + "/file.zvlink", Content), 0u);
  EXPECT_EQ(Content, Placeholder);
  for (const char* Name : {"big.zvlink", "link.zvlink", "fifo.zvlink", "dir.zvlink", "none"}) {
    EXPECT_NE(ReadLinkPlaceholderFile(Root + "/" + Name, Content), 0u) << Name;
    // Content still holds the good placeholder when the loop starts, so this shows that a failed
    // read clears it.
    EXPECT_EQ(Content, "") << Name;
  }
}

TEST(LinkPlaceholder, RefusesValuesThatWouldNotReadBack) {
  // A line break inside a value would read back as an extra line, and an empty value as an empty
  // line, which the parser refuses. Such values are turned down when writing.
  for (const auto& [Target, Text] : std::vector<std::pair<std::string, std::string>>{
           {"/a\nb", "a"}, {"/a", "a\r\nb"}, {"", "a"}, {"/a", ""}}) {
    std::string Content = "left";
    EXPECT_FALSE(LinkPlaceholderContent({Target, 2, Text, ""}, "f.zvlink", Content)) << Target << "|" << Text;
    EXPECT_TRUE(Content.empty());
  }
  std::string Content;
  // A stored name must be a plain file name on one line: no folder part, no "..", no line break.
  for (const char* Name : {"d/x", "..", "x\r\ny"})
    EXPECT_FALSE(LinkPlaceholderContent({"/a", 2, "a", Name}, "f.zvlink", Content)) << Name;
}

TEST(LinkPlaceholder, NamesThePlaceholderAfterTheWholeName) {
  // The ending is added to the whole name and does not replace the extension, so notes.txt and
  // notes.md would get different placeholders. A slash at the end is removed first.
  EXPECT_EQ(LinkPlaceholderName("/d/notes.txt"), "/d/notes.txt.zvlink");
  EXPECT_EQ(LinkPlaceholderName("/d/my.dir/"), "/d/my.dir.zvlink");
  EXPECT_EQ(LinkPlaceholderName("/d/.bashrc"), "/d/.bashrc.zvlink");
}

TEST(LinkPlaceholder, ReadsALinkAsItStands) {
  zvtest::TempDir Dir;
  // The temporary folder may itself be reached through a link; the expected targets are compared
  // as text, so they need the resolved path.
  const std::string Root = fs::canonical(Dir.path()).string();
  fs::create_directories(Root + "/tree/dir");
  zvtest::WriteFileBytes(Root + "/tree/file.txt", "x");
  // Text is what the link stores, unchanged. Target is the full path worked out from the link's
  // own folder: "../gone/x" in Root/tree gives Root/gone/x, though nothing exists there. Kind is 1
  // for a folder and 2 for a file or a target that is missing.
  struct TCase {
    const char* Link;
    std::string Text;
    std::string Target;
    int Kind;
  } const Cases[] = {
      {"rel_dir", "dir", Root + "/tree/dir", 1},
      {"rel_file", "./file.txt", Root + "/tree/file.txt", 2},
      {"abs_dir", Root + "/tree/dir", Root + "/tree/dir", 1},
      {"dangling", "../gone/x", Root + "/gone/x", 2},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Link);
    const std::string Path = Root + "/tree/" + Case.Link;
    fs::create_symlink(Case.Text, Path);
    TLinkPlaceholder Link;
    ASSERT_TRUE(ReadLinkForPlaceholder(Path, Link));
    EXPECT_EQ(Link.Text, Case.Text);
    EXPECT_EQ(Link.Target, Case.Target);
    EXPECT_EQ(Link.Kind, Case.Kind);
  }
  TLinkPlaceholder Link;
  // Something that is no link fails in the same way as a path that does not exist.
  EXPECT_FALSE(ReadLinkForPlaceholder(Root + "/tree/file.txt", Link));
  EXPECT_FALSE(ReadLinkForPlaceholder(Root + "/tree/none", Link));
}

}  // namespace
