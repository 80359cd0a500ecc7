/*
 * Builds flat transfer lists by hand and checks the folder tree that TConfirmSelection makes of
 * them. The order of the list carries the structure: files belong to the folder entry they follow,
 * and paths such as "./s/t/" give the nesting. The model works on the caller's list, so a tick
 * changed through it shows up in List.GetSelected as well as in the node states and totals.
 */
#include "tasks/restore/ConfirmSelection.h"

#include <gtest/gtest.h>

namespace {

// root: a, b; s: c; s/t: d; e: an error line.
struct TSample {
  TFileTransferList List;
  // Places in the list as AddItem and AddError return them. The model's rows and its file calls
  // use the same numbers.
  int A, B, C, D, Err, DirS;
  TSample() {
    List.AddItem("/bu", ftRoot, "/bu", "/out", 0, 0);
    List.AddItem("./", ftDir, "/bu", "/out", 0, 0, 0, 0, 0, false, false, false, true);
    A = List.AddItem("a.txt", ftFile, "/bu/a.txt", "/out/a.txt", 1, 0, 0, 10, 5, false, false,
                     false, true);
    B = List.AddItem("b.doc", ftFile, "/bu/b.doc", "/out/b.doc", 2, 0, 0, 20, 5, false, false,
                     false, true);
    DirS = List.AddItem("./s/", ftDir, "/bu/s", "/out/s", 0, 0, 0, 0, 0, false, false, false, true);
    C = List.AddItem("c.txt", ftFile, "/bu/s/c.txt", "/out/s/c.txt", 3, 0, 0, 30, 5, false, false,
                     false, true);
    List.AddItem("./s/t/", ftDir, "/bu/s/t", "/out/s/t", 0, 0, 0, 0, 0, false, false, false, true);
    D = List.AddItem("d.txt", ftFile, "/bu/s/t/d.txt", "/out/s/t/d.txt", 4, 0, 0, 40, 5, false,
                     false, false, true);
    List.AddItem("./e/", ftDir, "/bu/e", "/out/e", 0, 0, 0, 0, 0, false, false, false, true);
    Err = List.AddError("archive damaged");
  }
};

// Gives -1 for an unknown name. The tests use the result as an index without checking it, so the
// name must be in the tree.
int NodeNamed(const TConfirmSelection& Model, const std::string& Name) {
  for (int I = 0; I < static_cast<int>(Model.Nodes().size()); ++I) {
    if (Model.Nodes()[I].Name == Name) return I;
  }
  return -1;
}

TEST(ConfirmSelectionTest, TreeCountsAndRows) {
  TSample S;
  TConfirmSelection Model(S.List, false);
  // The first number counts the files directly in the folder, the second those in its subfolders:
  // a and b, then c and d. A folder without subfolders, such as "t", shows one number.
  EXPECT_EQ(Model.NodeText(0), "/bu (2+2)");
  EXPECT_EQ(Model.NodeText(NodeNamed(Model, "s")), "s (1+1)");
  EXPECT_EQ(Model.NodeText(NodeNamed(Model, "t")), "t (1)");
  EXPECT_EQ(Model.Rows(0), (std::vector<int>{S.A, S.B}));
  // The error line is a row of its folder but is left out of the count of selected files, which
  // stays at 4.
  EXPECT_EQ(Model.Rows(NodeNamed(Model, "e")), std::vector<int>{S.Err});
  EXPECT_EQ(Model.SelectedCount(), 4);
  // The first sizes add up to 10+20+30+40 = 100. With the third argument true the second sizes
  // count instead, 4 times 5 = 20.
  EXPECT_EQ(Model.SelectedSize(), 100);
  EXPECT_EQ(TConfirmSelection(S.List, false, true).SelectedSize(), 20);
}

TEST(ConfirmSelectionTest, TickingFilesAndBranchesUpdatesTheFolders) {
  TSample S;
  TConfirmSelection Model(S.List, false);
  const int NodeS = NodeNamed(Model, "s");
  // The last file of a folder with subfolders: the folder stays partly ticked.
  Model.ToggleFile(S.C);
  EXPECT_FALSE(S.List.GetSelected(S.C));
  EXPECT_EQ(Model.Nodes()[NodeS].State, kNodePart);
  EXPECT_EQ(Model.Nodes()[0].State, kNodePart);
  Model.ToggleFile(S.Err);  // an error line is never ticked
  EXPECT_FALSE(S.List.GetSelected(S.Err));

  // Clearing the branch reaches d.txt one level further down and also the folder's own list entry,
  // which leaves a.txt and b.doc as the 2 selected files.
  EXPECT_TRUE(Model.SetBranch(NodeS, false));
  EXPECT_FALSE(S.List.GetSelected(S.D));
  EXPECT_FALSE(S.List.GetSelected(S.DirS));
  EXPECT_EQ(Model.Nodes()[NodeS].State, kNodeNone);
  EXPECT_EQ(Model.SelectedCount(), 2);
  EXPECT_TRUE(Model.SetBranch(0, true));
  EXPECT_EQ(Model.SelectedCount(), 4);
  EXPECT_EQ(Model.Nodes()[0].State, kNodeAll);

  // A text without wildcards matches anywhere in the name: a.txt, c.txt and d.txt are unticked,
  // and b.doc stays as the one selected file.
  EXPECT_EQ(Model.SelectByMask("txt", false), 3);
  EXPECT_EQ(Model.SelectedCount(), 1);
  EXPECT_EQ(Model.SelectByMask("*.txt", true), 3);
  Model.SelectAll(false);
  EXPECT_EQ(Model.SelectedCount(), 0);
  EXPECT_EQ(Model.FindFile("c.t", 0), S.C);
  EXPECT_EQ(Model.FindFile("c", 0), S.B);  // "b.doc" holds a "c" too
  // The search runs forward from the given place and does not wrap round: a.txt lies before b.doc,
  // so it is not found.
  EXPECT_EQ(Model.FindFile("a*", S.B), -1);
}

TEST(ConfirmSelectionTest, ManyFoldersOnlyLetLeavesBeTickedAsAWhole) {
  TFileTransferList List;
  List.AddItem("/bu", ftRoot, "/bu", "/out", 0, 0);
  List.AddItem("./", ftDir, "/bu", "/out", 0, 0, 0, 0, 0, false, false, false, true);
  // Together with "./" and "./d0/x/" these folders go past kMaxCountedDirs. The node text then has
  // no counts, and SetBranch refuses d0 because it has a subfolder, but accepts the leaf x.
  for (int I = 0; I < kMaxCountedDirs; ++I)
    List.AddItem("./d" + std::to_string(I) + "/", ftDir, "", "", 0, 0, 0, 0, 0, false, false, false,
                 true);
  List.AddItem("./d0/x/", ftDir, "", "", 0, 0, 0, 0, 0, false, false, false, true);
  TConfirmSelection Model(List, false);
  EXPECT_EQ(Model.NodeText(0), "/bu");
  EXPECT_FALSE(Model.SetBranch(NodeNamed(Model, "d0"), false));
  EXPECT_TRUE(Model.SetBranch(NodeNamed(Model, "x"), false));
}

TEST(ConfirmSelectionTest, HeadingsOfScansBelowTheRootMakeNoTopFolders) {
  // The scan of a backup with a folder per drive: above the first file
  // each folder gets a heading as well as its folder entry.
  TFileTransferList List;
  List.AddItem("/bu", ftRoot, "/bu", "/out", 0, 0);
  List.AddItem("./", ftDir, "/bu", "/out", 0, 0, 0, 0, 0, false, false, false, true);
  for (const std::string Rel : {"Drvroot/", "Drvroot/home/", "Drvroot/home/src/"}) {
    List.AddItem("/bu/" + Rel, ftSubRoot, "/bu", "/out", 0, 0);
    List.AddItem("./" + Rel, ftDir, "/bu/" + Rel, "/out/" + Rel, 0, 0, 0, 0, 0, false, false, false, true);
  }
  // The files follow the last folder entry, so they belong to "src" and count as files in
  // subfolders for each folder above it.
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    List.AddItem(Name, ftFile, "", "", 1, 0, 0, 10, 5, false, false, false, true);
  TConfirmSelection Model(List, false);
  ASSERT_EQ(Model.TopNodes(), std::vector<int>{0});
  EXPECT_EQ(Model.NodeText(0), "/bu (0+3)");
  EXPECT_EQ(Model.NodeText(NodeNamed(Model, "Drvroot")), "Drvroot (0+3)");
  EXPECT_EQ(Model.NodeText(NodeNamed(Model, "home")), "home (0+3)");
  EXPECT_EQ(Model.NodeText(NodeNamed(Model, "src")), "src (3)");
  // The nodes are /bu, Drvroot, home and src: the three ftSubRoot headings add none of their own.
  EXPECT_EQ(Model.Nodes().size(), 4u);
}

}  // namespace
