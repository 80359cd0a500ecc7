#include "platform/MountRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class MountRecordTest : public ::testing::Test {
protected:
  zvtest::TempDir Dir;
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  std::string Dest() const { return Dir / "dest"; }
  std::string Record() const { return Dest() + "/" + kMountRecordName; }
  void SetUp() override { fs::create_directories(Dest()); }
};

TEST_F(MountRecordTest, ADiskThatWasMountedInsideIsKnownByItsFolder) {
  const std::string Root = fs::canonical(Dir.path()).string() + "/src";
  const std::string Blank = Root + "/a disk";
  const std::string Deep = Root + "/x/deep";
  auto First = std::make_unique<zvtest::ScopedTmpfs>(Blank, "1m");
  if (!First->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  auto Second = std::make_unique<zvtest::ScopedTmpfs>(Deep, "1m");
  ASSERT_TRUE(Second->Mounted());

  EXPECT_TRUE(MountPointsBelow(Root + "/x/deep").empty());
  const TMountPoints Found = MountPointsBelow(Root);
  ASSERT_EQ(Found, (TMountPoints{Blank, Deep}));
  ASSERT_EQ(AddToMountRecord(Dest(), Found), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Record()),
            "# Zembra mount points\n" + Root + "/a\\040disk\n" + Deep + "\n# end\n");
  TMountRecordRead Read = ReadMountRecord(Dest());
  ASSERT_EQ(Read.Error, 0u);
  EXPECT_FALSE(Read.Legacy);
  EXPECT_EQ(Read.Points, Found);
  EXPECT_TRUE(AbsentDisksBelow(Read.Points, Root).empty());

  // Unmounted, the folders are there and empty, or hold only what a
  // desktop puts there; one the desktop removed is absent as well.
  First.reset();
  Second.reset();
  EXPECT_EQ(AbsentDisksBelow(Read.Points, Root), (std::vector<std::string>{Blank, Deep}));
  EXPECT_EQ(AbsentDisksBelow(Read.Points, Root + "/x"), (std::vector<std::string>{Deep}));
  // A link to the source is judged where it leads.
  fs::create_directory_symlink(Root, Dir / "link");
  EXPECT_EQ(AbsentDisksBelow(Read.Points, Dir / "link"),
            (std::vector<std::string>{Blank, Deep}));
  zvtest::WriteFileBytes(Blank + "/.directory", "[Desktop Entry]\n");
  fs::remove(Deep);
  EXPECT_EQ(AbsentDisksBelow(Read.Points, Root), (std::vector<std::string>{Blank, Deep}));
  // A folder that holds the user's files is a folder.
  zvtest::WriteFileBytes(Blank + "/f", "x");
  EXPECT_EQ(AbsentDisksBelow(Read.Points, Root), (std::vector<std::string>{Deep}));

  // A later record keeps what was recorded before.
  ASSERT_EQ(AddToMountRecord(Dest(), {Root + "/y"}), 0u);
  EXPECT_EQ(ReadMountRecord(Dest()).Points, (TMountPoints{Blank, Deep, Root + "/y"}));
}

// The record guards what its disks' copies are: in any state but whole, it
// is an error, never "no disks".
TEST_F(MountRecordTest, ARecordThatIsNotWholeCannotBeRead) {
  const std::string Whole = MountRecordText({"/src/disk"});
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
  } const Cases[] = {
      {"truncated", [&](const std::string& F) { zvtest::WriteFileBytes(F, Whole.substr(0, 30)); }},
      {"cut before its end mark",
       [&](const std::string& F) { zvtest::WriteFileBytes(F, Whole.substr(0, Whole.size() - 1)); }},
      {"empty", [](const std::string& F) { zvtest::WriteFileBytes(F, ""); }},
      {"garbage", [](const std::string& F) { zvtest::WriteFileBytes(F, "\x01\x02garbage\n"); }},
      {"a line that is no path",
       [](const std::string& F) {
         zvtest::WriteFileBytes(F, "# Zembra mount points\nsrc/disk\n# end\n");
       }},
      {"a NUL byte",
       [](const std::string& F) {
         zvtest::WriteFileBytes(F, std::string("# Zembra mount points\n/src\0/x\n# end\n", 36));
       }},
      {"a folder", [](const std::string& F) { fs::create_directory(F); }},
      {"a dangling link", [](const std::string& F) { fs::create_symlink("/nonexistent/x", F); }},
      {"a link loop", [](const std::string& F) { fs::create_symlink(F, F); }},
      {"a link to a whole record",
       [&](const std::string& F) {
         zvtest::WriteFileBytes(F + ".real", Whole);
         fs::create_symlink(F + ".real", F);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest());
    fs::create_directories(Dest());
    Case.Make(Record());
    const TMountRecordRead Read = ReadMountRecord(Dest());
    EXPECT_NE(Read.Error, 0u);
    EXPECT_FALSE(Read.Legacy);
    EXPECT_EQ(Read.File, Record());
    // Nor is it replaced by one that lacks what it held.
    EXPECT_NE(AddToMountRecord(Dest(), {"/src/other"}), 0u);
  }
}

// A record that cannot be written is an error the run reports, never a
// silent "recorded".
TEST_F(MountRecordTest, ARecordThatCannotBeWrittenIsAnError) {
  const std::string ReadOnly = Dir / "ro";
  zvtest::ScopedTmpfs Medium(ReadOnly, "1m,ro");
  if (!Medium.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_NE(AddToMountRecord(ReadOnly, {"/src/disk"}), 0u);
  EXPECT_NE(AddToMountRecord(Dir / "missing", {"/src/disk"}), 0u);
  EXPECT_FALSE(fs::exists(ReadOnly + "/" + kMountRecordName));
}

TEST_F(MountRecordTest, TheRecordOfEarlierVersionsStandsInUntilTheBackupHasOne) {
  const std::string Legacy = LegacyMountRecordFile();
  // None anywhere: no disks, no error.
  TMountRecordRead Read = ReadMountRecord(Dest());
  EXPECT_EQ(Read.Error, 0u);
  EXPECT_TRUE(Read.Points.empty());

  fs::create_directories(fs::path(Legacy).parent_path());
  zvtest::WriteFileBytes(Legacy, "/src/a\\040disk\n/src/b\n");
  Read = ReadMountRecord(Dest());
  EXPECT_EQ(Read.Error, 0u);
  EXPECT_TRUE(Read.Legacy);
  EXPECT_EQ(Read.Points, (TMountPoints{"/src/a disk", "/src/b"}));
  // One that cannot be read whole is an error as well.
  for (const std::string& Broken : {std::string("/src/a\n/sr"), std::string("garbage\n")}) {
    zvtest::WriteFileBytes(Legacy, Broken);
    EXPECT_NE(ReadMountRecord(Dest()).Error, 0u) << Broken;
  }
  fs::remove(Legacy);
  fs::create_directory(Legacy);
  EXPECT_NE(ReadMountRecord(Dest()).Error, 0u);
  // The backup's own record decides once it is there.
  ASSERT_EQ(AddToMountRecord(Dest(), {"/src/c"}), 0u);
  Read = ReadMountRecord(Dest());
  EXPECT_EQ(Read.Error, 0u);
  EXPECT_FALSE(Read.Legacy);
  EXPECT_EQ(Read.Points, (TMountPoints{"/src/c"}));
}

}  // namespace
