#include "tasks/restore/FileTransferList.h"

#include <gtest/gtest.h>

#include <random>

#include "core/StringUtils.h"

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

namespace {

// A scan's entries at scale: folders of 50 files below a long root, the
// destination of each file in a folder of another root, the source a .gz
// copy for every third file.
struct TScaleEntry {
  std::string Name, Source, Dest;
  int64_t Size;
};
TScaleEntry ScaleEntry(int I) {
  const std::string Folder = "/var/tmp/backup.location/drive/home/user/d" + std::to_string(I / 50);
  const std::string Name = "file " + std::to_string(I) + ".txt";
  return {Name, Folder + "/" + Name + (I % 3 == 0 ? ".gz" : ""),
          "/home/user/restored/d" + std::to_string(I / 50) + "/" + Name, int64_t(I) * 37};
}

TEST(FileTransferListTest, ManyEntriesStayCompactAndComeBackWhole) {
  constexpr int kFiles = 200000;
  const int64_t limit = int64_t(1) << 20;
  TFileTransferList List(limit);
  for (int I = 0; I < kFiles; ++I) {
    const TScaleEntry E = ScaleEntry(I);
    if (I % 50 == 0) {
      const std::string Dir = E.Dest.substr(0, E.Dest.rfind('/'));
      List.AddItem("./d" + std::to_string(I / 50) + "/", ftDir,
                   E.Source.substr(0, E.Source.rfind('/')), Dir, 1, 16, 0, 0, 0, false, false,
                   false, true);
    }
    // Each add looks its destination up first, as the scan does.
    ASSERT_EQ(List.IndexOfDestFile(E.Dest), -1);
    List.AddItem(E.Name, ftFile, E.Source, E.Dest, 100 + I, 0x20, I, E.Size, E.Size / 2 + 1,
                 I % 3 == 0, false, I % 7 == 0, I % 5 != 0);
  }
  // 8 bytes an entry (up to twice that while the array grows), 4 to 8
  // bytes of the destination index, the folders and the records in memory
  // (those beyond the limit lie in the temporary folder): the same entries
  // held as strings took well over 200 bytes each.
  EXPECT_LT(List.MemoryBytes(), int64_t(kFiles) * 24 + 3 * limit);
  for (int I : {0, 1, 49, 50, 12345, kFiles / 2, kFiles - 1}) {
    SCOPED_TRACE(I);
    const TScaleEntry E = ScaleEntry(I);
    const int Index = List.IndexOfDestFile(E.Dest);
    ASSERT_GE(Index, 0);
    const TFileTransferInfo Info = List.GetFileTransferInfo(Index);
    EXPECT_EQ(List.Name(Index), E.Name);
    EXPECT_EQ(Info.FSource, E.Source);
    EXPECT_EQ(Info.FDest, E.Dest);
    EXPECT_EQ(Info.FName, E.Name);
    EXPECT_EQ(Info.FTimeStamp, 100 + I);
    EXPECT_EQ(Info.DirIndex, I);
    EXPECT_EQ(Info.USize, E.Size);
    EXPECT_EQ(Info.FSize, E.Size / 2 + 1);
    EXPECT_EQ(Info.Compressed, I % 3 == 0);
    EXPECT_EQ(Info.Encrypted, I % 7 == 0);
    EXPECT_EQ(Info.IsSelected, I % 5 != 0);
    // Names are their bytes: another case is another file.
    EXPECT_EQ(List.IndexOfDestFile(AnsiUpperCase(E.Dest)), -1);
  }
  // A change of an early entry (its record long written out) is kept.
  const int First = List.IndexOfDestFile(ScaleEntry(0).Dest);
  List.UpdateItem(First, "/elsewhere/file 0.txt", 1e6, 1, 2, 3, 4, false, true, false);
  List.SetSelected(First, false);
  EXPECT_EQ(List.GetFileTransferInfo(First).FSource, "/elsewhere/file 0.txt");
  EXPECT_TRUE(List.GetFileTransferInfo(First).ZipCompressed);
  EXPECT_FALSE(List.GetSelected(First));
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(0).Dest), First);
}

// A list far larger than its memory limit: words, records and the
// destination index lie mostly in the scratch file, yet lookups, changes
// of early entries and removals give what a list in memory gives.
TEST(FileTransferListTest, ListBeyondItsMemoryLimitStaysBoundedAndRight) {
  constexpr int kFiles = 150000;
  const int64_t limit = 128 << 10;
  TFileTransferList List(limit);
  for (int I = 0; I < kFiles; ++I) {
    const TScaleEntry E = ScaleEntry(I);
    ASSERT_EQ(List.IndexOfDestFile(E.Dest), -1);
    List.AddItem(E.Name, ftFile, E.Source, E.Dest, 100 + I, 0x20, I, E.Size, E.Size, false, false,
                 false, I % 2 == 0);
  }
  // The words alone took 8 bytes an entry and the index 8 more: 2.4 MB.
  // Now: the limits of records, words and index, and what grows per
  // folder (3000 folders here) or per page.
  const int64_t bound = 3 * limit + 256 * 1024;
  EXPECT_LT(List.MemoryBytes(), bound);
  std::mt19937 random(5);
  std::vector<int> picks = {0, 1, 2, 777, kFiles / 2, kFiles - 1};
  for (int N = 0; N < 200; ++N) picks.push_back(static_cast<int>(random() % kFiles));
  for (const int I : picks) {
    SCOPED_TRACE(I);
    const TScaleEntry E = ScaleEntry(I);
    ASSERT_EQ(List.IndexOfDestFile(E.Dest), I);
    EXPECT_EQ(List.GetSelected(I), I % 2 == 0);
    EXPECT_EQ(List.GetFileTransferInfo(I).FSource, E.Source);
    // Changed long after its page went to the file, read back after
    // the pages went round again.
    List.SetSelected(I, I % 2 != 0);
  }
  List.SetFileType(3, ftError);
  List.UpdateItem(4, "/elsewhere/x", 1e6, 1, 2, 3, 4, false, true, false);
  for (int I = 0; I < kFiles; I += 997) ASSERT_EQ(List.IndexOfDestFile(ScaleEntry(I).Dest), I);
  for (const int I : picks) EXPECT_EQ(List.GetSelected(I), I % 2 != 0) << I;
  EXPECT_EQ(List.GetFileType(3), ftError);
  EXPECT_EQ(List.GetFileTransferInfo(4).FSource, "/elsewhere/x");
  EXPECT_EQ(List.GetFileType(kFiles - 1), ftFile);

  // A removal moves every later entry down; the index follows.
  List.RemoveEntry(1);
  EXPECT_EQ(List.Count(), kFiles - 1);
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(1).Dest), -1);
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(2).Dest), 1);
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(kFiles - 1).Dest), kFiles - 2);
  EXPECT_EQ(List.GetFileTransferInfo(kFiles - 2).FDest, ScaleEntry(kFiles - 1).Dest);
  EXPECT_EQ(List.GetFileType(2), ftError);
  EXPECT_LT(List.MemoryBytes(), bound);

  // Largest first: the order of the sizes turned round.
  List.SortBySize();
  EXPECT_EQ(List.GetFileTransferInfo(0).FDest, ScaleEntry(kFiles - 1).Dest);
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(kFiles - 1).Dest), 0);
  EXPECT_EQ(List.IndexOfDestFile(ScaleEntry(0).Dest), kFiles - 2);
}

TEST(FileTransferListTest, PathsOfEveryShapeComeBackAsGiven) {
  const char* const paths[] = {"", "/", "//", "a", "a/", "/a", "/a/", "a//b", "./x/", "/a/b/c.txt",
                               "C:\\dir\\file", "/ends/in/slash/", "rel/dir/file"};
  TFileTransferList List;
  for (const char* source : paths) {
    for (const char* dest : paths) List.AddItem(dest, ftFile, source, dest, 1, 0);
  }
  int Index = 0;
  for (const char* source : paths) {
    for (const char* dest : paths) {
      const TFileTransferInfo Info = List.GetFileTransferInfo(Index);
      EXPECT_EQ(Info.FSource, source);
      EXPECT_EQ(Info.FDest, dest);
      EXPECT_EQ(List.Name(Index), dest);
      ++Index;
    }
  }
}

}  // namespace
