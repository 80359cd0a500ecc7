/*
 * Checks how folder patterns become tags on a backup entry and how those tags are shown and
 * changed in a tree of folders. The tests build small folder trees in a temporary directory, run
 * the pattern walk or click tree nodes, then compare the tag list and the node images. A tag maps
 * a folder's full path, with a trailing slash, to a flag that is true when a pattern set it and
 * false when it was set by hand. The tree writes straight into the list it was given, so the tests
 * read results from their own list or entry. Nodes below the first level exist once their parent
 * has been expanded, so tests on deeper nodes expand first.
 */
#include "tasks/backup/DirFilters.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::TempDir;

using TRelSet = std::set<std::string>;

// The tags below Source as paths relative to it ("a/b/cache/").
TRelSet RelTags(const TTagList& Tags, const std::string& Source) {
  TRelSet Result;
  // The added slash keeps a sibling such as "/x/src2/" from passing as a folder below "/x/src".
  const std::string Base = Source + "/";
  for (const auto& [Path, ByPattern] : Tags) {
    // A path outside Source stays in the result behind a marker, so a stray tag makes the
    // comparison fail instead of getting lost. The flag is dropped; tests that care about it read
    // the list itself.
    Result.insert(Path.starts_with(Base) ? Path.substr(Base.size()) : "OUTSIDE:" + Path);
  }
  return Result;
}

// Reverse of RelTags: the names in Rel need their trailing slash, because they become list keys as
// they are. Unless told otherwise the tags count as set by hand.
TTagList TagsOf(const std::string& Source, const TRelSet& Rel, bool ByPattern = false) {
  TTagList Tags;
  for (const std::string& R : Rel) Tags[Source + "/" + R] = ByPattern;
  return Tags;
}

void MakeDirs(const std::string& Root, const std::vector<std::string>& Rel) {
  // Parents are created on the way and existing folders are accepted, so "A/B/F" is enough for
  // three levels and a test can add to a tree made in SetUp.
  for (const std::string& R : Rel) fs::create_directories(Root + "/" + R);
}

TExtensionList MakeEntry(const std::string& Source, std::vector<std::string> DirMask = {}) {
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Entry.SPath = Source;
  Entry.DirMask = std::move(DirMask);
  return Entry;
}

// The node at Rel ("" for the root, "a/b" below it), or null.
TSubDirNode* FindNode(TSubDirTree& Tree, const std::string& Rel) {
  // Searches the nodes listed so far and does not expand any, so null can also mean that a parent
  // has not been expanded yet.
  TSubDirNode* Node = Tree.Root();
  std::string Rest = Rel;
  while (Node && !Rest.empty()) {
    const size_t Slash = Rest.find('/');
    const std::string Name = Rest.substr(0, Slash);
    // The last name needs its own case: npos + 1 wraps to 0, which would leave Rest unchanged and
    // look for the same name again one level deeper.
    Rest = Slash == std::string::npos ? "" : Rest.substr(Slash + 1);
    TSubDirNode* Next = nullptr;
    for (auto& Child : Node->Children)
      if (Child->Text == Name) Next = Child.get();
    Node = Next;
  }
  return Node;
}

void ExpandAll(TSubDirTree& Tree, TSubDirNode& Node) {
  // The root is skipped because filling the tree has already listed its children. A node is
  // expanded before the loop below, which therefore also visits the children just added. The
  // recursion ends only if the tree leaves out links that lead back up.
  if (Node.Parent) Tree.ExpandNode(Node);
  for (auto& Child : Node.Children) ExpandAll(Tree, *Child);
}

std::vector<std::string> ChildNames(const TSubDirNode& Node) {
  std::vector<std::string> Names;
  for (const auto& Child : Node.Children) Names.push_back(Child->Text);
  return Names;
}

// ---- Pattern language ----

TEST(DirPattern, MatchesNamesMasksExpressionsAndPaths) {
  struct TCase {
    const char* Pattern;
    const char* Name;
    const char* Path;
    bool Matches;
  };
  const TCase Cases[] = {
      {"*cache*", "thumbnail-Cache", "/s/thumbnail-Cache/", true},
      {"*cache*", "logs", "/s/logs/", false},
      {"cache", "cache.old", "/s/cache.old/", false},  // not a file mask: no ".*" added
      {"#^ca.he$", "cache", "/s/cache/", true},
      {"#^ca.he$", "mycache", "/s/mycache/", false},
      {"#CACHE", "mycache2", "/s/mycache2/", true},  // anywhere in the name, any case
      {"#^(cache|logs)$", "logs", "/s/logs/", true},  // "|" belongs to the expression
      {"#^(cache|logs)$", "cache|logs", "/s/x/", false},
      {"##tag*", "#tag1", "/s/#tag1/", true},  // "##" is a mask with one leading "#"
      {"##tag*", "tag1", "/s/tag1/", false},
      {"#", "#", "/s/#/", true},  // a lone "#" is a mask
      {"*/b/cache/", "cache", "/s/a/b/cache/", true},  // with "/": the full path
      {"*/b/cache/", "cache", "/s/cache/", false},
      {"#/a/[^/]+/cache/$", "cache", "/s/a/b/cache/", true},
      {"#/a/[^/]+/cache/$", "cache", "/s/a/cache/", false},
      {"old|*.tmp", "x.TMP", "/s/x.TMP/", true},  // a mask list
  };
  for (const TCase& C : Cases) {
    TDirPattern Pattern(C.Pattern);
    EXPECT_EQ(Pattern.Matches(C.Name, C.Path), C.Matches)
        << C.Pattern << " on " << C.Name << " / " << C.Path;
  }
}

TEST(DirPattern, ExpressionMarkerAndInvalidPatterns) {
  // A leading "#" marks an expression only if something other than a second "#" follows. "#|x" is
  // therefore one expression and not a list of two masks.
  const std::pair<const char*, bool> Cases[] = {
      {"#a", true}, {"#", false}, {"##a", false}, {"a#b", false}, {"", false}, {"#|x", true},
  };
  for (const auto& [Pattern, Expression] : Cases)
    EXPECT_EQ(IsDirPatternExpression(Pattern), Expression) << Pattern;
  // The error comes from the constructor, before any name is tested.
  EXPECT_THROW(TDirPattern("#(unclosed"), EFilterError);
}

TEST(DirPattern, TagStateTexts) {
  EXPECT_EQ(SubDirInfoText("cache", kTagPartExcluded),
            "Select subdirectories\nSubdirectory: cache - partially excluded");
  EXPECT_EQ(SubDirInfoText("a", kTagExcluded), "Select subdirectories\nSubdirectory: a - excluded");
  EXPECT_EQ(SubDirInfoText("a", kTagIncluded), "Select subdirectories\nSubdirectory: a - included");
  EXPECT_EQ(SubDirInfoText("a", kTagPartIncluded),
            "Select subdirectories\nSubdirectory: a - partially included");
  // Without a tag the text ends after the name, with neither dash nor state.
  EXPECT_EQ(SubDirInfoText("a", kTagNone), "Select subdirectories\nSubdirectory: a");
}

// ---- Pattern walk ----

class DirMaskWalk : public ::testing::Test {
protected:
  void SetUp() override {
    Src = Dir / "src";
    // "inner-cache" lies below a folder that matches "*cache*" itself, which shows whether the
    // walk stops at a match.
    MakeDirs(Src, {"cache/inner-cache", "a/b/cache", "logs/old", "a/plain"});
    // The name matches "*cache*" too, so a walk that took files for folders would tag it.
    zvtest::WriteFileBytes(Src + "/file-cache", "not a folder");
  }
  TempDir Dir;
  std::string Src;
};

TEST_F(DirMaskWalk, TagsMatchingFoldersAndStopsBelowThem) {
  TExtensionList Entry = MakeEntry(Src, {"*cache*"});
  Entry.SubDirList[Src + "/logs/"] = false;  // a hand tag
  ApplyDirFilters(Entry, true);
  // "cache/inner-cache/" is absent because the tag on "cache/" already covers it.
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/b/cache/", "cache/", "logs/"}));
  EXPECT_TRUE(Entry.SubDirList.at(Src + "/cache/"));
  EXPECT_TRUE(Entry.SubDirList.at(Src + "/a/b/cache/"));
  EXPECT_FALSE(Entry.SubDirList.at(Src + "/logs/"));

  // Passing false takes back the tags whose flag is true. The tag on "logs/" has the flag false
  // and stays.
  ApplyDirFilters(Entry, false);
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"logs/"}));
}

TEST_F(DirMaskWalk, StartsBelowARelativePathAndSkipsBadPatterns) {
  TTagList Tags;
  TDirPattern Pattern("*cache*");
  // The walk starts in "a", so the top-level "cache" is not reached, yet the tag's path is still
  // built from the source.
  ApplyDirMask(Src, "a", Tags, Pattern, true);
  EXPECT_EQ(RelTags(Tags, Src), (TRelSet{"a/b/cache/"}));

  // An expression that does not compile and an empty pattern are passed over without an exception,
  // and the pattern after them still takes effect.
  TExtensionList Entry = MakeEntry(Src, {"#(", "", "logs"});
  ApplyDirFilters(Entry, true);
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"logs/"}));

  TExtensionList Missing = MakeEntry(Dir / "nothing-here", {"*"});
  ApplyDirFilters(Missing, true);
  EXPECT_TRUE(Missing.SubDirList.empty());
}

TEST_F(DirMaskWalk, NeverEntersLinksAndEndsOnLinkLoops) {
  fs::create_directory_symlink(Src, Src + "/a/loop");          // back to the source
  fs::create_directory_symlink("..", Src + "/a/b/up");         // to its own parent
  MakeDirs(Dir.path(), {"other/cache"});
  fs::create_directory_symlink(Dir / "other", Src + "/outside");
  fs::create_directory_symlink(Src, Dir / "other/back");       // two links form a loop
  fs::create_directory_symlink(Src + "/a", Src + "/link-cache");  // matches, not entered

  TExtensionList Entry = MakeEntry(Src, {"*cache*"});
  ApplyDirFilters(Entry, true);
  // "link-cache" is tagged by its own name, but "link-cache/b/cache/" is missing because the link
  // is not followed. "outside" does not match, and the "cache" behind it is not reached.
  EXPECT_EQ(RelTags(Entry.SubDirList, Src),
            (TRelSet{"a/b/cache/", "cache/", "link-cache/"}));

  // Naming a link as the starting point walks nothing.
  TTagList Tags;
  TDirPattern Pattern("*cache*");
  ApplyDirMask(Src, "outside", Tags, Pattern, true);
  EXPECT_TRUE(Tags.empty());

  // A source that is itself reached through a link is walked.
  fs::create_directory_symlink(Src, Dir / "src-link");
  TExtensionList ViaLink = MakeEntry(Dir / "src-link", {"logs"});
  ApplyDirFilters(ViaLink, true);
  // The tags keep the path as the entry spells it, through the link; resolved paths would show up
  // here as "OUTSIDE:".
  EXPECT_EQ(RelTags(ViaLink.SubDirList, Dir / "src-link"), (TRelSet{"logs/"}));
}

TEST_F(DirMaskWalk, BindMountOfAnAncestorDoesNotLoop) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "bind mounts need root";
  MakeDirs(Src, {"a/mnt"});
  const std::string Mnt = Src + "/a/mnt";
  // A bind mount looks like an ordinary directory, so a check for symbolic links does not notice
  // that this one leads back to the source.
  if (mount(Src.c_str(), Mnt.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mount not permitted here";
  TExtensionList Entry = MakeEntry(Src, {"*cache*"});
  ApplyDirFilters(Entry, true);
  // Unmounted before the temporary folder is cleaned up, since a recursive delete could otherwise
  // go through the mount into the source. MNT_DETACH works even while the mount is busy.
  umount2(Mnt.c_str(), MNT_DETACH);
  // Entering the mount would have added "a/mnt/cache/".
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/b/cache/", "cache/"}));
}

// ---- Tag algebra on the tree ----

class SubDirTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    Src = Dir / "src";
    // "A" has three children so that splitting its tag leaves siblings to tag, while "B" has a
    // single child so that splitting there leaves none.
    MakeDirs(Src, {"A/B/F", "A/C", "A/D", "E"});
  }
  TempDir Dir;
  std::string Src;
};

TEST_F(SubDirTreeTest, TagAlgebra) {
  struct TCase {
    const char* Name;
    bool TaggedOnly;
    // List keys, with a trailing slash, unlike the node paths in Clicks and Images.
    TRelSet Initial;
    std::vector<std::string> Clicks;  // node paths; "" is the root
    TRelSet Tags;
    // Expected image by node path: 0 is untagged, 1 tagged and 2 partly tagged. With TaggedOnly, 3
    // and 4 take the place of 1 and 2.
    std::map<std::string, int> Images;
    // When false, deeper nodes stay unlisted, which shows that a click clears tags by path and not
    // just those of existing nodes.
    bool ExpandAll = true;
  };
  // Clicking "A" and then "A/B/F" shows how a tag is split: "A/" goes, and the folders beside the
  // way down, "A/C/" and "A/D/", are tagged instead. "A/B" gets no tag, as it has no other child.
  // The root is not tagged itself; a click on it tags "A/" and "E/".
  const TCase Cases[] = {
      {"root click tags every first-level folder", false, {}, {""}, {"A/", "E/"},
       {{"", 2}, {"A", 1}, {"A/B", 1}, {"A/B/F", 1}, {"A/C", 1}, {"E", 1}}},
      {"a tag reaches every folder below", false, {}, {"A"}, {"A/"},
       {{"", 2}, {"A", 1}, {"A/B", 1}, {"A/B/F", 1}, {"A/C", 1}, {"E", 0}}},
      {"untagging a child splits the parent's tag", false, {}, {"A", "A/B"}, {"A/C/", "A/D/"},
       {{"", 2}, {"A", 2}, {"A/B", 0}, {"A/B/F", 0}, {"A/C", 1}, {"A/D", 1}}},
      {"untagging deep inside a tagged folder", false, {}, {"A", "A/B/F"}, {"A/C/", "A/D/"},
       {{"", 2}, {"A", 2}, {"A/B", 0}, {"A/B/F", 0}, {"A/C", 1}}},
      {"removing a tag", false, {}, {"A/B", "A/B"}, {},
       {{"", 0}, {"A", 0}, {"A/B", 0}, {"A/B/F", 0}}},
      {"a click on a partly tagged folder clears below", false, {}, {"A/B/F", "A/C", "A"}, {},
       {{"", 0}, {"A", 0}, {"A/B", 0}, {"A/B/F", 0}, {"A/C", 0}}},
      {"a click on the partly tagged root clears all", false, {"A/C/", "E/"}, {""}, {},
       {{"", 0}, {"A", 0}, {"A/C", 0}, {"E", 0}}},
      {"tags of the list show when listed", false, {"A/B/F/"}, {}, {"A/B/F/"},
       {{"", 2}, {"A", 2}, {"A/B", 2}, {"A/B/F", 1}, {"A/C", 0}, {"E", 0}}},
      {"tags below a tagged folder survive its untagging", false, {"A/", "A/B/F/"}, {"A"},
       {"A/B/F/"}, {{"", 2}, {"A", 2}, {"A/B", 2}, {"A/B/F", 1}, {"A/C", 0}}},
      {"tagged only: tag inherits down", true, {}, {"A/B"}, {"A/B/"},
       {{"", 4}, {"A", 4}, {"A/B", 3}, {"A/B/F", 3}, {"A/C", 0}, {"E", 0}}},
      {"tagged only: leaving out a child of a tagged folder", true, {}, {"A", "A/C"},
       {"A/B/", "A/D/"}, {{"", 4}, {"A", 4}, {"A/B", 3}, {"A/C", 0}, {"A/D", 3}}},
      {"tagged only: root click", true, {}, {""}, {"A/", "E/"},
       {{"", 4}, {"A", 3}, {"A/B/F", 3}, {"E", 3}}},
      {"tags of missing folders stay while others change", false, {"gone/", "A/gone/"},
       {"A/B"}, {"A/B/", "A/gone/", "gone/"}, {{"", 2}, {"A", 2}, {"A/B", 1}, {"A/C", 0}}},
      {"folders not listed yet lose their tags too", false, {"A/B/F/"}, {"A"}, {},
       {{"", 0}, {"A", 0}}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTagList Tags = TagsOf(Src, C.Initial);
    TSubDirTree Tree;
    // The tree keeps working on Tags after this call, so the list has to outlive the clicks below.
    Tree.FillSubDirTree(Src, Tags, false, C.TaggedOnly);
    ASSERT_NE(Tree.Root(), nullptr);
    if (C.ExpandAll) ExpandAll(Tree, *Tree.Root());
    for (const std::string& Click : C.Clicks) {
      TSubDirNode* Node = FindNode(Tree, Click);
      ASSERT_NE(Node, nullptr) << Click;
      EXPECT_TRUE(Tree.ToggleSubDirTag(*Node)) << Click;
    }
    EXPECT_EQ(RelTags(Tags, Src), C.Tags);
    for (const auto& [Rel, Image] : C.Images) {
      TSubDirNode* Node = FindNode(Tree, Rel);
      ASSERT_NE(Node, nullptr) << Rel;
      EXPECT_EQ(Node->ImageIndex, Image) << "node \"" << Rel << "\"";
    }
    // Filling and expanding must leave the change mark unset; only the clicks set it.
    EXPECT_EQ(Tree.ExDirChanged, !C.Clicks.empty());
  }
}

TEST_F(SubDirTreeTest, ListingSortsAndNewChildrenOfATaggedNodeAreTagged) {
  MakeDirs(Src, {"b-lower", "Ca"});
  zvtest::WriteFileBytes(Src + "/file", "x");
  TTagList Tags;
  TSubDirTree Tree;
  Tree.FillSubDirTree(Src, Tags, false, true);
  // The order ignores case: by byte value "b-lower" would come last. The plain file is not listed.
  EXPECT_EQ(ChildNames(*Tree.Root()), (std::vector<std::string>{"A", "b-lower", "Ca", "E"}));
  EXPECT_EQ(Tree.Root()->ImageIndex, kTagNone);
  EXPECT_EQ(Tree.GetNodePath(*FindNode(Tree, "A")), Src + "/A/");

  TSubDirNode& A = *FindNode(Tree, "A");
  EXPECT_FALSE(A.ChildrenListed);
  ASSERT_TRUE(Tree.ToggleSubDirTag(A));
  // Created after the tag was set but before "A" is listed, so expanding has to read the disk now
  // and pass the parent's tag on to the new node.
  MakeDirs(Src, {"A/New"});
  Tree.ExpandNode(A);
  ASSERT_NE(FindNode(Tree, "A/New"), nullptr);
  EXPECT_EQ(FindNode(Tree, "A/New")->ImageIndex, kTagIncluded);
}

TEST_F(SubDirTreeTest, LockedRootOfAFileListEntry) {
  TTagList Tags = TagsOf(Src, {"A/"});
  TSubDirTree Tree;
  // The third argument locks the root: it shows as included whatever the list says, has no
  // children and refuses clicks, and the existing tag is left alone.
  Tree.FillSubDirTree(Src, Tags, true, false);
  TSubDirNode& Root = *Tree.Root();
  EXPECT_EQ(Root.ImageIndex, kTagIncluded);
  EXPECT_EQ(TagStateText(Root.ImageIndex), "included");
  EXPECT_TRUE(Root.Children.empty());
  EXPECT_FALSE(Root.HasChildren());
  EXPECT_FALSE(Tree.ToggleSubDirTag(Root));
  EXPECT_EQ(RelTags(Tags, Src), (TRelSet{"A/"}));
}

TEST_F(SubDirTreeTest, LinksShownOnlyWithJunctionsAndNeverLoopingBack) {
  MakeDirs(Dir.path(), {"other/inner"});
  fs::create_directory_symlink(Src, Src + "/A/to-src");
  fs::create_directory_symlink(Src + "/A", Src + "/A/C/to-parent");
  fs::create_directory_symlink(Dir / "other", Src + "/outside");
  fs::create_directory_symlink(Src, Dir / "other/back");  // loop over two links
  fs::create_directory_symlink(Dir / "other/inner", Src + "/E/to-inner");

  TTagList Tags;
  TSubDirTree Tree;
  Tree.FillSubDirTree(Src, Tags, false, false);
  EXPECT_EQ(ChildNames(*Tree.Root()), (std::vector<std::string>{"A", "E"}));

  // Has to be set before filling, which is when the first level is listed.
  Tree.UseJunctions = true;
  Tree.FillSubDirTree(Src, Tags, false, false);
  EXPECT_EQ(ChildNames(*Tree.Root()), (std::vector<std::string>{"A", "E", "outside"}));
  ExpandAll(Tree, *Tree.Root());
  // "to-src" is left out because its target, the source, lies on the way from the root to the
  // link. "to-parent" in "A/C" is dropped for the same reason.
  EXPECT_EQ(ChildNames(*FindNode(Tree, "A")), (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(ChildNames(*FindNode(Tree, "A/C")), std::vector<std::string>{});
  TSubDirNode& Outside = *FindNode(Tree, "outside");
  EXPECT_EQ(Outside.Data->LinkName, fs::canonical(Dir / "other").string());
  // "back" leads to the source, which is the root above "outside", so the loop over two links is
  // cut here.
  EXPECT_EQ(ChildNames(Outside), std::vector<std::string>{"inner"});
  // A link into a folder that is not on the way to it is fine.
  EXPECT_EQ(ChildNames(*FindNode(Tree, "E")), std::vector<std::string>{"to-inner"});
  // Tags name the place in the tree, not the link's target.
  EXPECT_EQ(Tree.GetNodePath(*FindNode(Tree, "outside/inner")), Src + "/outside/inner/");
}

TEST_F(SubDirTreeTest, MousePressAfterExpandAndCollapse) {
  TTagList Tags;
  TSubDirTree Tree;
  Tree.FillSubDirTree(Src, Tags, false, false);
  TSubDirNode* A = FindNode(Tree, "A");
  TSubDirNode* E = FindNode(Tree, "E");
  bool Icon = true;
  Tree.ExpandNode(*A);
  // The first press after expanding "A" still goes to "A", even though "E" is the node passed in.
  // The next press goes to "E" again.
  EXPECT_EQ(Tree.MousePressTarget(E, Icon), A);
  EXPECT_TRUE(Icon);
  EXPECT_EQ(Tree.MousePressTarget(E, Icon), E);  // taken once only

  Tree.CollapseNode(*A);
  Icon = true;
  EXPECT_EQ(Tree.MousePressTarget(A, Icon), A);
  // After a collapse the press also clears the icon flag, again for one press only, as the second
  // call shows.
  EXPECT_FALSE(Icon);
  Icon = true;
  Tree.MousePressTarget(A, Icon);
  EXPECT_TRUE(Icon);
}

// ---- Patterns of an entry in the editor ----

class DirFilterEditing : public ::testing::Test {
protected:
  void SetUp() override {
    Src = Dir / "src";
    MakeDirs(Src, {"cache", "a/b/cache", "logs"});
  }
  TempDir Dir;
  std::string Src;
  // The order matters: the functions return positions in this list, so "log*" is 0 and "*cache*"
  // is 1.
  const std::vector<std::string> MaskExprs{"log*", "*cache*", "backup"};
};

TEST_F(DirFilterEditing, PatternsMissingFromTheTaskListAreDropped) {
  TExtensionList Entry = MakeEntry(Src, {"*CACHE*", "gone", "log*"});
  // Patterns are compared without regard to case. The positions come back in the order of the
  // task's list, while the entry keeps its own order and spelling.
  EXPECT_EQ(KeepListedDirPatterns(Entry, MaskExprs), (std::vector<int>{0, 1}));
  EXPECT_EQ(Entry.DirMask, (std::vector<std::string>{"*CACHE*", "log*"}));
}

TEST_F(DirFilterEditing, ShowingAppliesPatternsAndAHandTagFreezesThem) {
  TExtensionList Entry = MakeEntry(Src, {"*cache*"});
  TSubDirTree Tree;
  EXPECT_EQ(Tree.ShowSubDirTree(Entry, MaskExprs, true), std::vector<int>{1});
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/b/cache/", "cache/"}));
  // The tree points at the entry's own list, so the entry must stay alive while the tree is in
  // use.
  EXPECT_EQ(Tree.MarkedDirs(), &Entry.SubDirList);
  EXPECT_EQ(Tree.Root()->ImageIndex, kTagPartExcluded);
  EXPECT_EQ(FindNode(Tree, "cache")->ImageIndex, kTagExcluded);
  EXPECT_EQ(FindNode(Tree, "a")->ImageIndex, kTagPartExcluded);

  ASSERT_TRUE(Tree.ToggleSubDirTag(*FindNode(Tree, "logs")));
  // A click by hand drops the patterns and turns their tags into hand tags, so taking back pattern
  // tags later no longer touches them.
  EXPECT_TRUE(Entry.DirMask.empty());
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/b/cache/", "cache/", "logs/"}));
  for (const auto& [Path, ByPattern] : Entry.SubDirList) EXPECT_FALSE(ByPattern) << Path;
}

TEST_F(DirFilterEditing, ApplyAndRemoveSelectedPatterns) {
  TExtensionList Entry = MakeEntry(Src);
  Entry.SubDirList[Src + "/a/"] = false;
  TSubDirTree Tree;
  // The selection calls below work on the entry shown here, so this has to come first.
  Tree.ShowSubDirTree(Entry, MaskExprs, true);

  Tree.ApplyDirFilterSelection({"*cache*"});
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/", "a/b/cache/", "cache/"}));
  EXPECT_EQ(FindNode(Tree, "cache")->ImageIndex, kTagExcluded);

  // Applying another choice first takes back what the earlier one tagged.
  Tree.ApplyDirFilterSelection({"log*"});
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/", "logs/"}));

  Tree.ApplyDirFilterSelection({"log*", "*cache*"});
  // "LOG*" removes "log*", and the result gives the position of the pattern that remains. Its tags
  // stay, while "logs/" loses the one it had from the removed pattern.
  EXPECT_EQ(Tree.RemoveDirFilterSelection({"LOG*"}, MaskExprs), std::vector<int>{1});
  EXPECT_EQ(Entry.DirMask, std::vector<std::string>{"*cache*"});
  EXPECT_EQ(RelTags(Entry.SubDirList, Src), (TRelSet{"a/", "a/b/cache/", "cache/"}));
  EXPECT_EQ(FindNode(Tree, "logs")->ImageIndex, kTagNone);
}

TEST_F(DirFilterEditing, SwitchingToTaggedOnlyRebuildsTheTree) {
  TExtensionList Entry = MakeEntry(Src);
  Entry.SubDirList[Src + "/logs/"] = false;
  TSubDirTree Tree;
  Tree.ShowSubDirTree(Entry, MaskExprs, true);
  EXPECT_EQ(FindNode(Tree, "logs")->ImageIndex, kTagExcluded);
  // The tree is built anew, so nodes have to be looked up again afterwards. The tag on "logs/"
  // stays and now means included instead of excluded.
  Tree.SetTaggedOnly(true);
  EXPECT_TRUE(Entry.IncludeDirs);
  EXPECT_EQ(Tree.Root()->ImageIndex, kTagPartIncluded);
  EXPECT_EQ(FindNode(Tree, "logs")->ImageIndex, kTagIncluded);

  TExtensionList Files(TTimePeriod(), sdmFiles);
  Files.SPath = Src;
  Tree.ShowSubDirTree(Files, MaskExprs, true);
  // For an entry of this mode the switch has no effect on IncludeDirs.
  Tree.SetTaggedOnly(true);
  EXPECT_FALSE(Files.IncludeDirs);
}

TEST_F(DirFilterEditing, MissingSourceKeepsItsTagsAndIsNotListed) {
  TExtensionList Entry = MakeEntry(Dir / "unmounted", {"*cache*"});
  Entry.SubDirList[Dir / "unmounted/old/"] = false;
  TSubDirTree Tree;
  Tree.ShowSubDirTree(Entry, MaskExprs, true);
  // With no folder to list there is no root node, so callers must check for null. The tag set
  // earlier is kept although its folder cannot be found.
  EXPECT_EQ(Tree.Root(), nullptr);
  EXPECT_EQ(RelTags(Entry.SubDirList, Dir / "unmounted"), (TRelSet{"old/"}));
}

}  // namespace
