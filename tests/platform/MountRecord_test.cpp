#include "platform/MountRecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <vector>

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

// Both records are read as one: either alone keeps a disk known, so a
// record deleted by hand beside the backup switches nothing off; either one
// that cannot be read is an error.
TEST_F(MountRecordTest, TheRecordBesideTheBackupAndTheAccountsAreReadTogether) {
  const std::string Own = AccountMountRecordFile();
  // None anywhere: no disks, no error.
  TMountRecordRead Read = ReadMountRecord(Dest());
  EXPECT_EQ(Read.Error, 0u);
  EXPECT_TRUE(Read.Points.empty());

  ASSERT_EQ(AddToMountRecord(Dest(), {"/src/c"}), 0u);
  ASSERT_EQ(AddToAccountMountRecord({"/src/a disk"}), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Own), "# Zembra mount points\n/src/a\\040disk\n# end\n");
  EXPECT_EQ(fs::status(Own).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  Read = ReadMountRecord(Dest());
  EXPECT_EQ(Read.Error, 0u);
  EXPECT_EQ(Read.Beside, (TMountPoints{"/src/c"}));
  EXPECT_EQ(Read.Own, (TMountPoints{"/src/a disk"}));
  EXPECT_EQ(Read.Points, (TMountPoints{"/src/a disk", "/src/c"}));
  fs::remove(Record());
  EXPECT_EQ(ReadMountRecord(Dest()).Points, (TMountPoints{"/src/a disk"}));

  // The bare lines earlier versions wrote into the account's record read.
  zvtest::WriteFileBytes(Own, "/src/a\\040disk\n/src/b\n");
  EXPECT_EQ(ReadMountRecord(Dest()).Points, (TMountPoints{"/src/a disk", "/src/b"}));
  ASSERT_EQ(AddToAccountMountRecord({"/src/d"}), 0u);
  EXPECT_EQ(ReadMountRecord(Dest()).Points, (TMountPoints{"/src/a disk", "/src/b", "/src/d"}));

  for (const std::string& Broken : {std::string("/src/a\n/sr"), std::string("garbage\n"),
                                    std::string("# Zembra mount points\n/src/a\n")}) {
    zvtest::WriteFileBytes(Own, Broken);
    Read = ReadMountRecord(Dest());
    EXPECT_NE(Read.Error, 0u) << Broken;
    EXPECT_EQ(Read.File, Own) << Broken;
    EXPECT_NE(AddToAccountMountRecord({"/src/e"}), 0u) << Broken;
  }
  fs::remove(Own);
  fs::create_directory(Own);
  EXPECT_NE(ReadMountRecord(Dest()).Error, 0u);
}

// What a run adds to each record: the disks mounted below its source now,
// and what the other record holds below it, so that each alone keeps them.
TEST_F(MountRecordTest, EachRecordTakesWhatTheOtherHoldsBelowTheSource) {
  const std::string Root = fs::canonical(Dir.path()).string() + "/src";
  zvtest::ScopedTmpfs Disk(Root + "/disk", "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TMountRecordRead Read;
  Read.Beside = {Root + "/old", "/elsewhere/x"};
  Read.Own = {Root + "/disk"};
  Read.Points = {Root + "/old", "/elsewhere/x", Root + "/disk"};
  EXPECT_EQ(MountPointsToRecord(Read, Read.Own, Root), (TMountPoints{Root + "/old"}));
  EXPECT_EQ(MountPointsToRecord(Read, Read.Beside, Root), (TMountPoints{Root + "/disk"}));
  EXPECT_TRUE(MountPointsToRecord(Read, Read.Points, Root).empty());
}

// A lock another account holds, on the backup's folder or on the record
// itself, holds no writer up for long, and a stop ends the wait at once.
TEST_F(MountRecordTest, ALockHeldElsewhereHoldsNoWriterUp) {
  ASSERT_EQ(AddToMountRecord(Dest(), {"/src/a"}), 0u);
  struct TCase {
    const char* Name;
    std::string Locked;
    bool Waits;
  } const Cases[] = {{"the backup's folder", Dest(), false}, {"the record", Record(), true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const int Fd = open(Case.Locked.c_str(), O_RDONLY);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(flock(Fd, LOCK_EX), 0);
    const auto Start = std::chrono::steady_clock::now();
    auto Write = std::async(std::launch::async, [&] {
      return AddToMountRecord(Dest(), {"/src/b"});
    });
    const bool Ended = Write.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    flock(Fd, LOCK_UN);
    close(Fd);
    ASSERT_TRUE(Ended) << "the writer waited for the lock";
    EXPECT_EQ(Write.get() != 0, Case.Waits);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
    if (Case.Waits) {
      const int Again = open(Record().c_str(), O_RDONLY);
      ASSERT_EQ(flock(Again, LOCK_EX), 0);
      const auto Asked = std::chrono::steady_clock::now();
      EXPECT_NE(AddToMountRecord(Dest(), {"/src/c"}, [] { return true; }), 0u);
      EXPECT_LT(std::chrono::steady_clock::now() - Asked, std::chrono::seconds(1));
      close(Again);
    }
  }
  EXPECT_EQ(ReadMountRecord(Dest()).Beside, (TMountPoints{"/src/a", "/src/b"}));
}

// Writers at the same moment keep each other's lines.
TEST_F(MountRecordTest, WritersAtTheSameMomentKeepEachOthersLines) {
  std::vector<std::future<uint32_t>> Writers;
  TMountPoints All;
  for (int I = 0; I < 8; ++I) {
    const std::string Point = "/src/d" + std::to_string(I);
    All.insert(Point);
    Writers.push_back(std::async(std::launch::async, [this, Point] {
      return AddToMountRecord(Dest(), {Point});
    }));
  }
  for (auto& Writer : Writers) EXPECT_EQ(Writer.get(), 0u);
  EXPECT_EQ(ReadMountRecord(Dest()).Beside, All);
}

// What the writer is given, the reader gives back, for every path; a path
// it could not give back is refused and leaves the record as it was.
TEST_F(MountRecordTest, TheReaderGivesBackWhatTheWriterWasGiven) {
  const std::string Taken[] = {"/a b",         "/tab\there",  "/line\nbreak", "/cr\rx",
                               "/back\\slash", "/lit\\040al", "/lit\\000al",  "/\x01\x7f",
                               "/trailing/",   "/\xc3\xbc\xff", "/a//b"};
  for (const std::string& Path : Taken) {
    SCOPED_TRACE(Path);
    fs::remove(Record());
    ASSERT_EQ(AddToMountRecord(Dest(), {Path}), 0u);
    const TMountRecordRead Read = ReadMountRecord(Dest());
    EXPECT_EQ(Read.Error, 0u);
    EXPECT_EQ(Read.Beside, (TMountPoints{Path}));
  }
  fs::remove(Record());
  ASSERT_EQ(AddToMountRecord(Dest(), {"/kept"}), 0u);
  const std::string Before = zvtest::ReadFileBytes(Record());
  const std::string Refused[] = {"", "/", "relative", std::string("/a\0b", 4),
                                 std::string("/\0", 2)};
  for (const std::string& Path : Refused) {
    SCOPED_TRACE(Path);
    EXPECT_NE(AddToMountRecord(Dest(), {"/other", Path}), 0u);
    EXPECT_NE(AddToAccountMountRecord({Path}), 0u);
    EXPECT_EQ(zvtest::ReadFileBytes(Record()), Before);
    EXPECT_EQ(MountRecordText({Path}), MountRecordText({}));
  }
  // A line that reads as a path with a NUL in it is no record's line.
  TMountPoints Points;
  EXPECT_FALSE(ParseMountRecord("# Zembra mount points\n/a\\000b\n# end\n", Points));
  EXPECT_TRUE(Points.empty());
}

// A damaged copy is as good as a lost one while the other copy is whole:
// the run goes on with that one, the damaged text is kept aside, the copy
// written again. With no whole copy, it stays an error and nothing is
// touched.
TEST_F(MountRecordTest, ADamagedCopyHealsFromTheWholeOne) {
  const std::string Own = AccountMountRecordFile();
  const std::string Garbage = "\x01\x02garbage\n";
  const std::string NulPath = "# Zembra mount points\n/src/a\\000b\n# end\n";
  struct TCase {
    const char* Name;
    std::string Beside;  // "-": none there
    std::string Own;
    bool Heals;
  } const Cases[] = {
      {"garbage beside the backup", Garbage, MountRecordText({"/src/own"}), true},
      {"a NUL path beside the backup", NulPath, MountRecordText({"/src/own"}), true},
      {"the account's record is garbage", MountRecordText({"/src/beside"}), Garbage, true},
      {"the account's record cut off", MountRecordText({"/src/beside"}), "/src/x\n/sr", true},
      {"both damaged", Garbage, NulPath, false},
      {"damaged beside, the account's none", Garbage, "-", false},
      {"the account's damaged, none beside", "-", Garbage, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dir / "state");
    fs::remove(Record());
    fs::create_directories(fs::path(Own).parent_path());
    if (Case.Beside != "-") zvtest::WriteFileBytes(Record(), Case.Beside);
    if (Case.Own != "-") zvtest::WriteFileBytes(Own, Case.Own);
    TMountRecordRead Read = ReadMountRecord(Dest());
    const std::vector<THealedMountRecord> Healed = HealMountRecords(Read, true, {}, {});
    if (!Case.Heals) {
      EXPECT_EQ(Read.Error, DamagedMountRecordError());
      EXPECT_TRUE(Healed.empty());
      if (Case.Beside != "-") {
        EXPECT_EQ(zvtest::ReadFileBytes(Record()), Case.Beside);
      }
      if (Case.Own != "-") {
        EXPECT_EQ(zvtest::ReadFileBytes(Own), Case.Own);
      }
      continue;
    }
    ASSERT_EQ(Read.Error, 0u);
    ASSERT_EQ(Healed.size(), 1u);
    const THealedMountRecord& One = Healed[0];
    EXPECT_TRUE(One.Rewritten);
    EXPECT_EQ(One.Error, 0u);
    EXPECT_EQ(One.File, One.Own ? Own : Record());
    const std::string Damaged = One.Own ? Case.Own : Case.Beside;
    EXPECT_EQ(zvtest::ReadFileBytes(One.Aside), Damaged);
    EXPECT_EQ(fs::status(One.Aside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Read again: whole, and the account's record holds what was beside.
    const TMountRecordRead Again = ReadMountRecord(Dest());
    EXPECT_EQ(Again.Error, 0u);
    EXPECT_TRUE(Again.Damaged.empty());
    EXPECT_EQ(Again.Points, One.Own ? TMountPoints{"/src/beside"} : TMountPoints{"/src/own"});
  }
}

}  // namespace
