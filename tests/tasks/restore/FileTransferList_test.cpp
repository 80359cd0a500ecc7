#include "tasks/restore/FileTransferList.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTransferListTest, InvalidIndexesGiveTheSentinelAndSettersIgnoreThem) {
  TFileTransferList List;
  EXPECT_EQ(List.GetFileTransferInfo(0).FType, ftNone);
  List.AddAndSelectItem("a", ftFile, "/b/a", "/d/a", 10, 0);
  for (int Index : {-1, 1, 100}) {
    EXPECT_EQ(List.GetFileType(Index), ftNone) << Index;
    EXPECT_FALSE(List.GetSelected(Index)) << Index;
    List.SetSelected(Index, true);
    List.SetFileType(Index, ftDir);
    List.SetError(Index, "x");
    List.RemoveEntry(Index);
  }
  EXPECT_EQ(List.Count(), 1);
  EXPECT_EQ(List.GetFileTransferInfo(5).FType, ftNone);
}

TEST(FileTransferListTest, ZipFileKindIsStoredAsFileFromZip) {
  TFileTransferList List;
  const int Zip =
      List.AddItem("e", ftZipFile, "dir/e", "/d/dir/e", 1, 0, 7, 5, 3, true, false, false, true);
  const int Plain = List.AddItem("f", ftFile, "/b/f", "/d/f", 1, 0);
  EXPECT_EQ(List.GetFileType(Zip), ftFile);
  EXPECT_TRUE(List.GetFileTransferInfo(Zip).FromZip);
  EXPECT_EQ(List.GetFileTransferInfo(Zip).DirIndex, 7);
  EXPECT_EQ(List.GetFileTransferInfo(Zip).FName, "e");
  EXPECT_FALSE(List.GetFileTransferInfo(Plain).FromZip);
  const int NoDest = List.AddItemNoDest("g", ftFile, "/b/g", 1, 42, 0);
  EXPECT_TRUE(List.GetFileTransferInfo(NoDest).FDest.empty());
  EXPECT_TRUE(List.GetFileTransferInfo(NoDest).FName.empty());
  EXPECT_EQ(List.GetFileTransferInfo(NoDest).FSize, 42);
}

TEST(FileTransferListTest, UpdateItemTakesOnlyALaterFind) {
  TFileTransferList List;
  const int I =
      List.AddItem("a", ftFile, "/old/a", "/d/a", 100, 1, 0, 10, 10, false, false, false, true);
  List.UpdateItem(I, "/same/a", 100, 2, 3, 20, 20, true, true, true);
  EXPECT_EQ(List.GetFileTransferInfo(I).FSource, "/old/a");
  List.SetSelected(I, false);
  List.UpdateItem(I, "/new/a.gz", 101, 2, 3, 20, 15, true, false, true);
  const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
  EXPECT_EQ(Info.FSource, "/new/a.gz");
  EXPECT_EQ(Info.FTimeStamp, 101);
  EXPECT_EQ(Info.FSize, 15);
  EXPECT_TRUE(Info.Compressed);
  EXPECT_TRUE(Info.Encrypted);
  EXPECT_FALSE(Info.IsSelected);  // the selection stays
  EXPECT_EQ(List.Name(I), "a");
}

TEST(FileTransferListTest, SetErrorTurnsAnEntryIntoAnErrorLine) {
  TFileTransferList List;
  const int I = List.AddAndSelectItem("a", ftFile, "/b/a", "/d/a", 1, 0);
  List.SetError(I, "broken");
  EXPECT_EQ(List.GetFileType(I), ftError);
  EXPECT_EQ(List.Name(I), "broken");
}

TEST(FileTransferListTest, SortsAndSearches) {
  TFileTransferList List;
  List.AddItem("mid", ftFile, "/b/Mid", "/d/mid", 20, 0, 0, 0, 200, false, false, false, true);
  List.AddItem("old", ftFile, "/b/old", "/d/OLD", 10, 0, 0, 0, 50, false, false, false, true);
  List.AddItem("new", ftFile, "/b/new", "/d/new", 30, 0, 0, 0, 900, false, false, false, true);
  EXPECT_EQ(List.IndexOfDestFile("/d/old"), -1);
  EXPECT_EQ(List.IndexOfSourceFile("/b/Mid", -1), 0);
  // Linux tells names apart by their bytes: case counts.
  EXPECT_EQ(List.IndexOfSourceFile("/B/MID", -1), -1);
  EXPECT_EQ(List.IndexOfDestFile("/d/OLD"), 1);
  EXPECT_EQ(List.IndexOfSourceFile("/b/new", 2), -1);
  EXPECT_EQ(List.IndexOfSourceFile("/b/Mid", 0), -1);
  List.SortByDate();
  EXPECT_EQ(List.Name(0), "old");
  EXPECT_EQ(List.Name(2), "new");
  EXPECT_EQ(List.IndexOfDestFile("/d/OLD"), 0);
  List.SortBySize();
  EXPECT_EQ(List.Name(0), "new");
  EXPECT_EQ(List.Name(2), "old");
  EXPECT_EQ(List.IndexOfDestFile("/d/OLD"), 2);
  EXPECT_EQ(List.IndexOfDestFile("/D/Old"), -1);
  // Entries added, removed or cleared after a search are found where they
  // are now; of equal destinations the first counts.
  List.AddItem("again", ftFile, "/b/again", "/d/mid", 40, 0);
  List.AddItem("late", ftFile, "/b/late", "/d/late", 50, 0);
  EXPECT_EQ(List.IndexOfDestFile("/d/late"), 4);
  List.RemoveEntry(0);
  EXPECT_EQ(List.IndexOfDestFile("/d/late"), 3);
  EXPECT_EQ(List.IndexOfDestFile("/d/mid"), 0);
  EXPECT_EQ(List.IndexOfDestFile("/d/new"), -1);
  List.Clear();
  EXPECT_EQ(List.IndexOfDestFile("/d/late"), -1);
}

TEST(FileTransferListTest, Classification) {
  EXPECT_TRUE(IsFileType(ftFile));
  EXPECT_TRUE(IsFileType(ftLink));
  EXPECT_FALSE(IsFileType(ftDir));
  EXPECT_TRUE(IsDirType(ftDir, false));
  EXPECT_FALSE(IsDirType(ftEmpty, false));
  EXPECT_TRUE(IsDirType(ftEmpty, true));
}

}  // namespace
