#include "core/LinkPlaceholder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kHead = "\xEF\xBB\xBF# Junction\r\n";

TEST(LinkPlaceholder, KeepsTheLinksOwnTextBesideWhereItLeads) {
  TLinkPlaceholder Link;
  Link.Target = "/home/u/src/dir";
  Link.Kind = 1;
  Link.Text = "../src/dir";
  std::string Content;
  ASSERT_TRUE(LinkPlaceholderContent(Link, Content));
  EXPECT_EQ(Content, kHead + "/home/u/src/dir\r\n1\r\n../src/dir\r\n");

  TLinkPlaceholder Back;
  ASSERT_TRUE(ParseLinkPlaceholder(Content, Back));
  EXPECT_EQ(Back.Target, Link.Target);
  EXPECT_EQ(Back.Kind, 1);
  EXPECT_EQ(Back.Text, Link.Text);
  EXPECT_EQ(Back.LinkText(), "../src/dir");
}

TEST(LinkPlaceholder, ReadsWhatEveryVersionWrote) {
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
      {"no line ends", kHead + "/data/dir", true, "/data/dir", 0},
      {"bare line feeds", "# Junction\n/data/dir\n2\n", true, "/data/dir", 2},
      {"kind no number", kHead + "/data/dir\r\nx1\r\n", true, "/data/dir", 0},
      // This version: the link's own text, spaces at its ends kept.
      {"own text", kHead + "/data/f\r\n2\r\n f \r\n", true, " f ", 2},
      {"own text, no last line end", kHead + "/data/f\r\n2\r\nrel/f", true, "rel/f", 2},
      {"empty", "", false, "", 0},
      {"first line only", kHead, false, "", 0},
      {"no target", kHead + "\r\n1\r\n", false, "", 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TLinkPlaceholder Link;
    EXPECT_EQ(ParseLinkPlaceholder(Case.Content, Link), Case.Named);
    EXPECT_EQ(Link.LinkText(), Case.LinkText);
    EXPECT_EQ(Link.Kind, Case.Kind);
  }
}

TEST(LinkPlaceholder, RefusesValuesThatWouldNotReadBack) {
  for (const auto& [Target, Text] : std::vector<std::pair<std::string, std::string>>{
           {"/a\nb", "a"}, {"/a", "a\r\nb"}, {"", "a"}, {"/a", ""}}) {
    std::string Content = "left";
    EXPECT_FALSE(LinkPlaceholderContent({Target, 2, Text}, Content)) << Target << "|" << Text;
    EXPECT_TRUE(Content.empty());
  }
}

TEST(LinkPlaceholder, NamesThePlaceholderAfterTheWholeName) {
  EXPECT_EQ(LinkPlaceholderName("/d/notes.txt"), "/d/notes.txt.zvlink");
  EXPECT_EQ(LinkPlaceholderName("/d/my.dir/"), "/d/my.dir.zvlink");
  EXPECT_EQ(LinkPlaceholderName("/d/.bashrc"), "/d/.bashrc.zvlink");
}

TEST(LinkPlaceholder, ReadsALinkAsItStands) {
  zvtest::TempDir Dir;
  const std::string Root = fs::canonical(Dir.path()).string();
  fs::create_directories(Root + "/tree/dir");
  zvtest::WriteFileBytes(Root + "/tree/file.txt", "x");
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
  EXPECT_FALSE(ReadLinkForPlaceholder(Root + "/tree/file.txt", Link));
  EXPECT_FALSE(ReadLinkForPlaceholder(Root + "/tree/none", Link));
}

}  // namespace
