#include "core/FolderSnapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class FolderSnapshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir + "/folder");
    zvtest::WriteFileBytes(Dir + "/file.txt", "data");
    zvtest::WriteFileBytes(Tmp / "outside.txt", "outside");
    fs::create_directories(Tmp / "outside");
    ASSERT_EQ(symlink((Tmp / "outside.txt").c_str(), (Dir + "/linkToFile").c_str()), 0);
    ASSERT_EQ(symlink((Tmp / "outside").c_str(), (Dir + "/linkToDir").c_str()), 0);
    ASSERT_EQ(symlink((Tmp / "nowhere").c_str(), (Dir + "/dangling").c_str()), 0);
  }
  zvtest::TempDir Tmp;
  std::string Dir = Tmp / "dest";
};

// A folder whose names are too many to keep, as one whose names are kept.
constexpr size_t kNamesKept[] = {TFolderSnapshot::kMostNameBytes, 0};

// Whatever the entry, the listing answers as a look at the path does, so
// no decision of a run changes by asking it instead.
TEST_F(FolderSnapshotTest, AnswersAsALookAtThePath) {
  for (const size_t Kept : kNamesKept) {
    SCOPED_TRACE(Kept);
    TFolderSnapshot Snapshot(Kept);
    Snapshot.Take(Dir);
    EXPECT_EQ(Snapshot.Size(), 5u);
    for (const char* Name :
         {"file.txt", "folder", "linkToFile", "linkToDir", "dangling", "missing", ".hidden"}) {
      SCOPED_TRACE(Name);
      const std::string Path = Dir + "/" + Name;
      ASSERT_TRUE(Snapshot.Covers(Path));
      TFileInfo Listed, Looked;
      const bool Found = Snapshot.GetFileInfo(Path, Listed);
      EXPECT_EQ(Found, GetFileInfo(Path, Looked, false));
      EXPECT_EQ(Snapshot.Exists(Path), fs::symlink_status(Path).type() != fs::file_type::not_found);
      if (!Found) continue;
      EXPECT_EQ(Listed.Name, Looked.Name);
      EXPECT_EQ(Listed.Size, Looked.Size);
      EXPECT_EQ(Listed.Attr, Looked.Attr);
      EXPECT_EQ(Listed.FileTime, Looked.FileTime);
    }
    // Only the folder's own entries.
    EXPECT_FALSE(Snapshot.Covers(Dir + "/folder/inner.txt"));
    EXPECT_FALSE(Snapshot.Covers(Tmp / "file.txt"));
  }
}

TEST_F(FolderSnapshotTest, IsAsOldAsItsListing) {
  TFolderSnapshot Snapshot;
  Snapshot.Take(Dir);
  zvtest::WriteFileBytes(Dir + "/later.txt", "x");
  TFileInfo Info;
  EXPECT_FALSE(Snapshot.GetFileInfo(Dir + "/later.txt", Info));
  // What its owner removed is gone from it.
  fs::remove(Dir + "/file.txt");
  Snapshot.Forget(Dir + "/file.txt");
  EXPECT_FALSE(Snapshot.Exists(Dir + "/file.txt"));
  Snapshot.Clear();
  EXPECT_FALSE(Snapshot.Covers(Dir + "/later.txt"));
}

// The leftovers of an interrupted run are the hidden temporary files the
// listing holds, less those its owner removed since.
TEST_F(FolderSnapshotTest, NamesTheHiddenTemporariesItStillHolds) {
  const std::string First = TempFileName(".a.txt", 1);
  const std::string Second = TempFileName(".b.txt", 2);
  for (const std::string& Name : {First, Second, std::string(".plain.tmp")})
    zvtest::WriteFileBytes(Dir + "/" + Name, "partial");
  for (const size_t Kept : kNamesKept) {
    SCOPED_TRACE(Kept);
    TFolderSnapshot Snapshot(Kept);
    Snapshot.Take(Dir);
    EXPECT_EQ(Snapshot.HiddenTempNames(), (std::vector<std::string>{First, Second}));
    fs::remove(Dir + "/" + First);
    Snapshot.Forget(Dir + "/" + First);
    EXPECT_EQ(Snapshot.HiddenTempNames(), std::vector<std::string>{Second});
    zvtest::WriteFileBytes(Dir + "/" + First, "partial");
  }
}

// A decision that compares file times only gets them without the local
// date-times.
TEST_F(FolderSnapshotTest, GivesTheFileTimeWithoutLocalTimesWhenAsked) {
  TFolderSnapshot Snapshot;
  Snapshot.Take(Dir, true);
  TFileInfo Full, Bare;
  ASSERT_TRUE(Snapshot.GetFileInfo(Dir + "/file.txt", Full));
  ASSERT_TRUE(Snapshot.GetFileInfo(Dir + "/file.txt", Bare, false));
  EXPECT_EQ(Bare.FileTime, Full.FileTime);
  EXPECT_EQ(Bare.Size, Full.Size);
  EXPECT_EQ(Bare.Attr, Full.Attr);
  EXPECT_NE(Full.DateTime, 0);
  EXPECT_EQ(Bare.DateTime, 0);
}

TEST_F(FolderSnapshotTest, AFolderNotMadeYetHoldsNothingAndALinkInItsPlaceIsNotListed) {
  TFolderSnapshot Snapshot;
  Snapshot.Take(Dir + "/new");
  EXPECT_TRUE(Snapshot.Covers(Dir + "/new/a.txt"));
  EXPECT_FALSE(Snapshot.Exists(Dir + "/new/a.txt"));
  // A link where the folder belongs leads elsewhere: the snapshot answers
  // for nothing, and every question goes to the path.
  Snapshot.Take(Dir + "/linkToDir");
  EXPECT_FALSE(Snapshot.Covers(Dir + "/linkToDir/a.txt"));
}

}  // namespace
