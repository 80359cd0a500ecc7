#include "engine/SplitSets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "engine/SetJournal.h"
#include "engine/ZipDialect.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Listing = std::map<std::string, std::string>;

std::string SegmentFile(const std::string& Dir, const std::string& Base, int Index) {
  char ext[16];
  std::snprintf(ext, sizeof ext, ".z%.2d", Index + 1);
  return Dir + "/" + Base + ext;
}

// A set Base.z01 .. Base.zNN and Base.zip in Dir. Every part holds Tag and
// its own name, so a listing shows where each part came from; the ".zip"
// ends with an end record that counts Segments, as a real set's does.
void MakeSet(const std::string& Dir, const std::string& Base, int Segments,
             const std::string& Tag, bool WithEndRecord = true) {
  for (int i = 0; i < Segments; ++i)
    zvtest::WriteFileBytes(SegmentFile(Dir, Base, i), Tag + " segment " + std::to_string(i + 1));
  std::string zip = Tag + " last";
  if (WithEndRecord) {
    TZipEndRecord end;
    end.ThisSegment = static_cast<uint16_t>(Segments);
    end.DirSegment = static_cast<uint16_t>(Segments);
    end.DirOffset = static_cast<uint32_t>(zip.size());
    zip += EncodeEndRecord(end);
  }
  zvtest::WriteFileBytes(Dir + "/" + Base + ".zip", zip);
}

// What a set made by MakeSet lists as, under another base name.
Listing ExpectedSet(const std::string& Base, int Segments, const std::string& Tag,
                    const std::string& ZipBytes) {
  Listing listing;
  for (int i = 0; i < Segments; ++i)
    listing[fs::path(SegmentFile(".", Base, i)).filename().string()] =
        Tag + " segment " + std::to_string(i + 1);
  listing[Base + ".zip"] = ZipBytes;
  return listing;
}

// Every entry of Dir (hidden ones too) with its content; folders as "<dir>".
Listing ListDir(const std::string& Dir) {
  Listing listing;
  for (const auto& entry : fs::directory_iterator(Dir)) {
    const std::string name = entry.path().filename().string();
    listing[name] = entry.is_directory() ? "<dir>" : zvtest::ReadFileBytes(entry.path().string());
  }
  return listing;
}

struct TSetCase {
  int SourceSegments;
  int FormerSegments;  // -1: no set under the target name
};

const TSetCase kSetCases[] = {
    {3, -1},  // a new name
    {0, -1},  // an unsplit archive
    {1, 3},   // the former set has more segments: none of them may stay
    {3, 1},   // the former set has fewer
    {0, 2},   // an unsplit archive replaces a split set
    {2, 2},   // as many on both sides
};

class SplitSetsTest : public ::testing::Test {
protected:
  zvtest::TempDir tmp;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
  void SetUp() override {
    fs::create_directory(src);
    fs::create_directory(dst);
  }
  std::string ZipBytes(const std::string& Dir, const std::string& Base) {
    return zvtest::ReadFileBytes(Dir + "/" + Base + ".zip");
  }
};

TEST_F(SplitSetsTest, SizeIsTheSumOfAllParts) {
  EXPECT_EQ(GetZipSetSize(src + "/none.zip"), 0);
  for (int i = 0; i < 3; ++i)
    zvtest::WriteFileBytes(SegmentFile(src, "big", i), std::string(1000, 'x'));
  TZipEndRecord end;
  end.ThisSegment = 3;
  end.DirSegment = 3;
  std::string zip = std::string(478, 'z') + EncodeEndRecord(end);
  zvtest::WriteFileBytes(src + "/big.zip", zip);
  EXPECT_EQ(GetZipSetSize(src + "/big.zip"), 3500);

  MakeSet(src, "single", 0, "one");
  EXPECT_EQ(GetZipSetSize(src + "/single.zip"),
            static_cast<int64_t>(ZipBytes(src, "single").size()));
}

TEST_F(SplitSetsTest, MoveReplacesTheWholeFormerSet) {
  for (const TSetCase& c : kSetCases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.SourceSegments << ", former "
                                      << c.FormerSegments);
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directory(src);
    fs::create_directory(dst);
    MakeSet(src, "new", c.SourceSegments, "new");
    if (c.FormerSegments >= 0) MakeSet(dst, "arc", c.FormerSegments, "old");
    const std::string newZip = ZipBytes(src, "new");

    std::string text;
    EXPECT_EQ(MoveZipSet(src + "/new.zip", dst + "/arc.zip", 0, &text), 0u) << text;
    EXPECT_EQ(ListDir(dst), ExpectedSet("arc", c.SourceSegments, "new", newZip));
    EXPECT_TRUE(ListDir(src).empty());
  }
}

TEST_F(SplitSetsTest, CopyReplacesTheWholeFormerSetAndKeepsTheSource) {
  for (const TSetCase& c : kSetCases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.SourceSegments << ", former "
                                      << c.FormerSegments);
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directory(src);
    fs::create_directory(dst);
    MakeSet(src, "new", c.SourceSegments, "new");
    if (c.FormerSegments >= 0) MakeSet(dst, "arc", c.FormerSegments, "old");
    const Listing source = ListDir(src);

    std::string text;
    EXPECT_EQ(CopyZipSet(src + "/new.zip", dst + "/arc.zip", &text), 0u) << text;
    EXPECT_EQ(ListDir(dst), ExpectedSet("arc", c.SourceSegments, "new", ZipBytes(src, "new")));
    EXPECT_EQ(ListDir(src), source);
  }
}

TEST_F(SplitSetsTest, CopyKeepsTimeStampsAndPermissions) {
  MakeSet(src, "new", 1, "new");
  const std::string seg = SegmentFile(src, "new", 0);
  // Whole seconds: file times are kept in steps of 100 ns.
  const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(seg)) -
                     std::chrono::hours(48);
  fs::last_write_time(seg, stamp);
  ::chmod(seg.c_str(), 0640);
  ASSERT_EQ(CopyZipSet(src + "/new.zip", dst + "/arc.zip"), 0u);
  const std::string copy = SegmentFile(dst, "arc", 0);
  EXPECT_EQ(fs::last_write_time(copy), stamp);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SplitSetsTest, MissingSourceAndSameName) {
  EXPECT_EQ(MoveZipSet(src + "/none.zip", dst + "/arc.zip", 0), 2u);
  EXPECT_EQ(CopyZipSet(src + "/none.zip", dst + "/arc.zip"), 2u);
  EXPECT_TRUE(ListDir(dst).empty());

  MakeSet(src, "arc", 2, "same");
  const Listing before = ListDir(src);
  EXPECT_EQ(MoveZipSet(src + "/arc.zip", src + "/arc.zip", 0), 0u);
  EXPECT_EQ(CopyZipSet(src + "/arc.zip", src + "/arc.zip"), 0u);
  EXPECT_EQ(ListDir(src), before);
}

// A folder where the third segment of the target should go makes the
// operation fail after two segments were already in place.
TEST_F(SplitSetsTest, FailureMidwayPutsEverythingBack) {
  using TOperation = uint32_t (*)(const std::string&, const std::string&, std::string*);
  const std::pair<const char*, TOperation> operations[] = {
      {"move", [](const std::string& s, const std::string& d, std::string* t) {
         return MoveZipSet(s, d, 0, t);
       }},
      {"copy", [](const std::string& s, const std::string& d, std::string* t) {
         return CopyZipSet(s, d, t);
       }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directory(src);
    fs::create_directory(dst);
    MakeSet(src, "new", 3, "new");
    MakeSet(dst, "arc", 1, "old");
    fs::create_directory(SegmentFile(dst, "arc", 2));
    zvtest::WriteFileBytes(SegmentFile(dst, "arc", 2) + "/inside", "x");
    const Listing source = ListDir(src);
    const Listing target = ListDir(dst);

    std::string text;
    EXPECT_NE(operation(src + "/new.zip", dst + "/arc.zip", &text), 0u);
    EXPECT_NE(text.find("arc.z03"), std::string::npos) << text;
    EXPECT_EQ(ListDir(src), source);
    EXPECT_EQ(ListDir(dst), target);
  }
}

TEST_F(SplitSetsTest, ReadOnlyTargetFolderLeavesTheSourceComplete) {
  // Root writes into read-only folders.
  if (!zvtest::RunAsNobody(tmp.path())) return;
  MakeSet(src, "new", 2, "new");
  const Listing source = ListDir(src);
  ::chmod(dst.c_str(), 0555);
  EXPECT_EQ(MoveZipSet(src + "/new.zip", dst + "/arc.zip", 0), 5u);
  EXPECT_EQ(CopyZipSet(src + "/new.zip", dst + "/arc.zip"), 5u);
  ::chmod(dst.c_str(), 0755);
  EXPECT_EQ(ListDir(src), source);
  EXPECT_TRUE(ListDir(dst).empty());
}

// A set whose directory is not written yet has no end record to count its
// segments by; its writer says how many there are.
TEST_F(SplitSetsTest, MoveTakesTheCountOfASetWithoutDirectory) {
  MakeSet(src, "new", 2, "new", false);
  const std::string zip = ZipBytes(src, "new");
  ASSERT_EQ(MoveZipSet(src + "/new.zip", dst + "/arc.zip", 0, nullptr, 2), 0u);
  EXPECT_EQ(ListDir(dst), ExpectedSet("arc", 2, "new", zip));
  EXPECT_TRUE(ListDir(src).empty());
}

TEST_F(SplitSetsTest, MoveRetriesWhileTheTargetIsInTheWay) {
  MakeSet(src, "new", 1, "new");
  const std::string blocker = SegmentFile(dst, "arc", 0);
  fs::create_directory(blocker);
  std::thread clear([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::remove(blocker);
  });
  // MaxWait 1: 40 ms between attempts, 26 attempts for the set (1 s).
  const uint32_t result = MoveZipSet(src + "/new.zip", dst + "/arc.zip", 1);
  clear.join();
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(ListDir(src).empty());
}

TEST_F(SplitSetsTest, DeleteRemovesEverySegmentTheSetCounts) {
  struct TDeleteCase {
    const char* Name;
    int Segments;
    bool EndRecord;
    int Count;
    int Left;  // segments expected to stay
  };
  const TDeleteCase cases[] = {
      {"count from the end record", 3, true, -1, 0},
      {"a caller's smaller count", 3, true, 1, 0},
      {"only the .zip of an unsplit archive", 0, true, 0, 0},
      {"a set without directory, count given", 2, false, 2, 0},
      {"a set without directory, no count", 2, false, 0, 2},
  };
  for (const TDeleteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(src);
    fs::create_directory(src);
    MakeSet(src, "arc", c.Segments, "old", c.EndRecord);
    EXPECT_EQ(DeleteZipSet(src + "/arc.zip", c.Count), 0u);
    Listing expected;
    for (int i = 0; i < c.Left; ++i)
      expected["arc.z0" + std::to_string(i + 1)] = "old segment " + std::to_string(i + 1);
    EXPECT_EQ(ListDir(src), expected);
  }
  EXPECT_EQ(DeleteZipSet(src + "/none.zip", -1), 0u);
}

// Root deletes in a read-only folder, so it gets an immutable segment in
// the middle of the set instead; others a read-only folder, where the
// first segment already fails.
TEST_F(SplitSetsTest, DeleteStopsAtAFailureAndKeepsTheZip) {
  MakeSet(src, "arc", 3, "old");
  const std::string locked = SegmentFile(src, "arc", zvtest::IsRoot() ? 1 : 0);
  if (zvtest::IsRoot()) {
    if (zvtest::Run("chattr +i " + zvtest::ShellQuote(locked)).exitCode != 0)
      GTEST_SKIP() << "no immutable files on this file system";
  } else {
    ::chmod(src.c_str(), 0555);
  }
  std::string text;
  const uint32_t result = DeleteZipSet(src + "/arc.zip", -1, &text);
  if (zvtest::IsRoot())
    zvtest::Run("chattr -i " + zvtest::ShellQuote(locked));
  else
    ::chmod(src.c_str(), 0755);

  EXPECT_NE(result, 0u);
  EXPECT_NE(text.find(fs::path(locked).filename().string()), std::string::npos) << text;
  // The .zip still counts the set, so a later call can finish the job.
  EXPECT_TRUE(fs::exists(src + "/arc.zip"));
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_TRUE(fs::exists(SegmentFile(src, "arc", 2)));
  if (zvtest::IsRoot()) {
    EXPECT_FALSE(fs::exists(SegmentFile(src, "arc", 0)));
  }
  EXPECT_EQ(DeleteZipSet(src + "/arc.zip", -1), 0u);
  EXPECT_TRUE(ListDir(src).empty());
}

// A replacement killed after its first part took its name leaves its
// record; the next run finishes it from there. Only a whole record of the
// program's that nobody holds is acted on. A record is whole on the medium
// before the first part moves, so one cut short comes from a run killed
// while it wrote it: the former set is still whole, and only the record
// goes.
TEST_F(SplitSetsTest, AnInterruptedReplacementIsFinishedFromItsRecordOnly) {
  const std::string record = SetJournalName("arc.zip", 0x012345);
  const std::string newPart = TempFileName(".arc.z01", 1);
  const std::string newZip = TempFileName(".arc.zip", 2);
  const std::string oldPart = TempFileName(".arc.z01", 3);
  const std::string steps = SetJournalLine('M', newPart, "arc.z01") +
                            SetJournalLine('M', newZip, "arc.zip") +
                            SetJournalLine('D', "arc.z02") + SetJournalLine('L', oldPart);
  const std::string head = std::string(kSetJournalHead) + "\n";
  struct TCase {
    const char* name;
    std::string text;
    bool held;       // a living run holds the record
    bool moved;      // the first new part took its name before the kill
    bool finished;   // the new set is in place afterwards
    bool recordGoes;
  } const cases[] = {
      {"whole record", head + steps + kSetJournalEnd + "\n", false, true, true, true},
      {"record held by a living run", head + steps + kSetJournalEnd + "\n", true, true, false,
       false},
      {"record cut short", head + steps, false, false, false, true},
      {"a file of the user's", "my notes\n" + steps + kSetJournalEnd + "\n", false, true, false,
       false},
      // A run killed between making its record and writing it.
      {"empty record", "", false, false, false, true},
      {"record cut inside its first line", head.substr(0, 7), false, false, false, true},
      {"empty record held by a living run", "", true, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    fs::create_directory(dst);
    if (c.moved) {
      // The first new part is in place, the .zip still the former one's.
      zvtest::WriteFileBytes(dst + "/arc.z01", "new 1");
      zvtest::WriteFileBytes(dst + "/" + oldPart, "old 1");
    } else {
      zvtest::WriteFileBytes(dst + "/arc.z01", "old 1");
      zvtest::WriteFileBytes(dst + "/" + newPart, "new 1");
    }
    zvtest::WriteFileBytes(dst + "/arc.z02", "old 2");
    zvtest::WriteFileBytes(dst + "/arc.zip", "old zip");
    zvtest::WriteFileBytes(dst + "/" + newZip, "new zip");
    zvtest::WriteFileBytes(dst + "/" + record, c.text);
    TFsFd holder;
    if (c.held) {
      ASSERT_EQ(FsOpen(dst + "/" + record, O_RDWR, 0, holder), 0u);
      ASSERT_EQ(LockSetJournal(holder.Get()), 0u);
    }
    const Listing before = ListDir(dst);
    TDirHandle dir;
    ASSERT_EQ(DirOpen(dst, false, dir), 0u);
    TSetFinish done;
    FinishInterruptedSets(dir, done);
    EXPECT_TRUE(done.Errors.empty());
    Listing expected = before;
    if (c.finished)
      expected = {{"arc.z01", "new 1"}, {"arc.zip", "new zip"}};
    if (c.recordGoes) expected.erase(record);
    EXPECT_EQ(ListDir(dst), expected);
  }
}

// While a run holds the record of a set it replaces, a cleanup judges the
// set whole: every name of it is living, the new parts already in place,
// the former ones still in place or kept aside, its numbered generations.
// Another archive's names are not, nor any name once the record is let go.
TEST_F(SplitSetsTest, EveryNameOfASetIsLivingWhileItsReplacementIsHeld) {
  const std::string record = SetJournalName("arc.zip", 0x012345);
  const std::string keptAside = TempFileName(".arc.z03", 3);
  const std::string newZip = TempFileName(".arc.zip", 2);
  const struct {
    std::string name;
    bool ofTheSet;
  } names[] = {
      {"arc.zip", true},        {"arc.z01", true},        {"arc.z03", true},
      {"arc.01.zip", true},     {keptAside, true},        {newZip, true},
      {"arcade.zip", false},    {"other.zip", false},     {"arc.txt", false},
      {"notes.txt", false},
  };
  for (const auto& n : names) zvtest::WriteFileBytes(dst + "/" + n.name, "x");
  zvtest::WriteFileBytes(dst + "/" + record, std::string(kSetJournalHead) + "\n");
  TDirHandle dir;
  ASSERT_EQ(DirOpen(dst, false, dir), 0u);
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "record held" : "record let go");
    TFsFd holder;
    if (held) {
      ASSERT_EQ(FsOpen(dst + "/" + record, O_RDWR, 0, holder), 0u);
      ASSERT_EQ(LockSetJournal(holder.Get()), 0u);
    }
    for (const auto& n : names)
      EXPECT_EQ(SetPartIsLivingAt(dir, n.name), held && n.ofTheSet) << n.name;
  }
}

// Another account may write into a shared backup folder: a record is
// obeyed only when it is this account's alone, and only as far as its
// steps stay within its own set. One that moves any hidden file over any
// name, or deletes any archive, would do that account's bidding.
TEST_F(SplitSetsTest, ARecordIsObeyedOnlyWhenItIsThisAccountsAndStaysInItsSet) {
  const std::string record = SetJournalName("arc.zip", 0x012345);
  const std::string newZip = TempFileName(".arc.zip", 2);
  const std::string oldPart = TempFileName(".arc.z01", 3);
  const std::string planted = TempFileName(".x", 7);
  const std::string otherZip = TempFileName(".other.zip", 7);
  const std::string steps = SetJournalLine('M', newZip, "arc.zip") + SetJournalLine('D', "arc.z02") +
                            SetJournalLine('L', oldPart);
  const std::string head = std::string(kSetJournalHead) + "\n";
  const std::string end = std::string(kSetJournalEnd) + "\n";
  struct TCase {
    const char* name;
    std::string text;
    bool obeyed;  // else left as it is, with a line for the log
    bool theirs = false;  // the record belongs to another account
    mode_t mode = 0600;
  } const cases[] = {
      {"this account's record of its set", head + steps + end, true},
      {"a step onto a name outside the set",
       head + SetJournalLine('M', planted, "notes.txt") + end, false},
      {"a temporary of another set onto a part",
       head + SetJournalLine('M', otherZip, "arc.zip") + end, false},
      {"a part of another set deleted", head + steps + SetJournalLine('D', "A-yesterday.zip") + end,
       false},
      // A numbered generation moving up into this set.
      {"a part of the set's former generation deleted",
       head + steps + SetJournalLine('D', "arc.01.zip") + end, true},
      {"every account may change the record", head + steps + end, false, false, 0666},
      {"another account's record", head + steps + end, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.theirs && !zvtest::IsRoot()) continue;
    fs::remove_all(dst);
    fs::create_directory(dst);
    zvtest::WriteFileBytes(dst + "/arc.z01", "new 1");
    zvtest::WriteFileBytes(dst + "/arc.z02", "old 2");
    zvtest::WriteFileBytes(dst + "/arc.zip", "old zip");
    zvtest::WriteFileBytes(dst + "/" + newZip, "new zip");
    zvtest::WriteFileBytes(dst + "/" + oldPart, "old 1");
    zvtest::WriteFileBytes(dst + "/" + planted, "planted");
    zvtest::WriteFileBytes(dst + "/" + otherZip, "planted zip");
    zvtest::WriteFileBytes(dst + "/notes.txt", "my notes");
    zvtest::WriteFileBytes(dst + "/A-yesterday.zip", "yesterday");
    zvtest::WriteFileBytes(dst + "/arc.01.zip", "generation 1");
    zvtest::WriteFileBytes(dst + "/" + record, c.text);
    ASSERT_EQ(::chmod((dst + "/" + record).c_str(), c.mode), 0);
    if (c.theirs) {
      ASSERT_EQ(::chown((dst + "/" + record).c_str(), 65534, 65534), 0);
    }
    const Listing before = ListDir(dst);
    TDirHandle dir;
    ASSERT_EQ(DirOpen(dst, false, dir), 0u);
    TSetFinish done;
    FinishInterruptedSets(dir, done);
    EXPECT_TRUE(done.Errors.empty());
    Listing expected = before;
    if (c.obeyed) {
      for (const std::string& gone : {newZip, oldPart, std::string("arc.z02")}) expected.erase(gone);
      if (c.text.find(SetJournalLine('D', "arc.01.zip")) != std::string::npos)
        expected.erase("arc.01.zip");
      expected["arc.zip"] = "new zip";
      expected.erase(record);
      EXPECT_TRUE(done.Ignored.empty());
    } else {
      ASSERT_EQ(done.Ignored.size(), 1u);
      EXPECT_NE(done.Ignored.front().find(record), std::string::npos) << done.Ignored.front();
    }
    EXPECT_EQ(ListDir(dst), expected);
  }
}

// A set whose name is nearly as long as a file name may be: its record's
// name and its temporaries' keep only a start of it, and the record is
// still the set's own. A cut name never stands for a shorter one it starts
// with: such a record does not take the set "hh.zip".
TEST_F(SplitSetsTest, ARecordOfALongNameIsObeyedForItsOwnSetOnly) {
  const std::string name(236, 'h');
  const std::string record = SetJournalName(name + ".zip", 0x0abcde);
  const std::string newZip = TempFileName("." + name + ".zip", 2);
  ASSERT_EQ(record.size(), kMaxFileNameBytes);
  const std::string head = std::string(kSetJournalHead) + "\n";
  const std::string end = std::string(kSetJournalEnd) + "\n";
  const std::string own = SetJournalLine('M', newZip, name + ".zip") +
                          SetJournalLine('D', name + ".z01") + SetJournalLine('D', name + ".z02");
  const struct {
    const char* name;
    std::string text;
    bool obeyed;
  } cases[] = {
      {"its own set", head + own + end, true},
      {"a shorter set its name starts with", head + own + SetJournalLine('D', "hh.zip") + end, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    fs::create_directory(dst);
    zvtest::WriteFileBytes(dst + "/" + name + ".z01", "old 1");
    zvtest::WriteFileBytes(dst + "/" + name + ".z02", "old 2");
    zvtest::WriteFileBytes(dst + "/" + name + ".zip", "old zip");
    zvtest::WriteFileBytes(dst + "/" + newZip, "new zip");
    zvtest::WriteFileBytes(dst + "/hh.zip", "another set");
    zvtest::WriteFileBytes(dst + "/" + record, c.text);
    const Listing before = ListDir(dst);
    std::vector<std::string> errors, ignored;
    // A reader of the set is one that finishes it.
    EXPECT_EQ(SettleSetForReading(dst + "/" + name + ".zip", 100, errors, &ignored), 0u);
    EXPECT_TRUE(errors.empty());
    Listing expected = before;
    if (c.obeyed) {
      expected = {{name + ".zip", "new zip"}, {"hh.zip", "another set"}};
      EXPECT_TRUE(ignored.empty());
    } else {
      ASSERT_EQ(ignored.size(), 1u);
      EXPECT_NE(ignored.front().find(record), std::string::npos) << ignored.front();
    }
    EXPECT_EQ(ListDir(dst), expected);
  }
}

// A record that cannot be written whole stops the replacement before any
// part moves: both sets stay as they were, and nothing of the attempt
// stays behind.
TEST_F(SplitSetsTest, ARecordThatCannotBeWrittenMovesNothing) {
  MakeSet(dst, "arc", 2, "old");
  MakeSet(dst, "arc.01", 2, "older");
  const Listing before = ListDir(dst);
  // Links and renames write no data; the record is the first write, and a
  // file size limit makes it fail.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  std::string text;
  const uint32_t result = MoveZipSet(dst + "/arc.zip", dst + "/arc.01.zip", 0, &text);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_NE(result, 0u);
  EXPECT_NE(text.find("arc.01.zip"), std::string::npos) << text;
  EXPECT_EQ(ListDir(dst), before);
}

// A reader first finishes the replacement a killed run left of the set it
// is to read, and waits, for a bound, while a living run replaces it.
TEST_F(SplitSetsTest, AReaderFindsTheSetWholeOrWaitsForItsWriter) {
  const std::string record = SetJournalName("arc.zip", 0x012345);
  const std::string newZip = TempFileName(".arc.zip", 2);
  const std::string text = std::string(kSetJournalHead) + "\n" +
                           SetJournalLine('M', newZip, "arc.zip") + SetJournalLine('D', "arc.z02") +
                           kSetJournalEnd + "\n";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a living run replaces the set" : "a killed run left it torn");
    fs::remove_all(dst);
    fs::create_directory(dst);
    MakeSet(dst, "arc", 2, "old");
    MakeSet(dst, "other", 1, "other");
    zvtest::WriteFileBytes(dst + "/" + newZip, "new zip");
    zvtest::WriteFileBytes(dst + "/" + record, text);
    TFsFd holder;
    if (held) {
      ASSERT_EQ(FsOpen(dst + "/" + record, O_RDWR, 0, holder), 0u);
      ASSERT_EQ(LockSetJournal(holder.Get()), 0u);
    }
    const Listing before = ListDir(dst);
    std::vector<std::string> errors;
    // Another set of the folder is not held up by it.
    EXPECT_EQ(SettleSetForReading(dst + "/other.zip", 100, errors), 0u);
    EXPECT_EQ(SettleSetForReading(dst + "/arc.zip", 100, errors), held ? ERROR_LOCK_VIOLATION : 0u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(SetReplacementUnderWay(dst + "/arc.zip"), held);
    Listing expected = before;
    if (!held) {
      expected.erase(record);
      expected.erase(newZip);
      expected.erase("arc.z02");
      expected["arc.zip"] = "new zip";
    }
    EXPECT_EQ(ListDir(dst), expected);
  }
}

// The reader waits on the writer's record itself: it reads the set as soon
// as the writer lets the record go, long before its bound.
TEST_F(SplitSetsTest, AReaderGoesOnAsSoonAsTheWriterLetsGo) {
  const std::string record = SetJournalName("arc.zip", 0x012345);
  const std::string newZip = TempFileName(".arc.zip", 2);
  MakeSet(dst, "arc", 2, "old");
  zvtest::WriteFileBytes(dst + "/" + newZip, "new zip");
  zvtest::WriteFileBytes(dst + "/" + record, std::string(kSetJournalHead) + "\n" +
                                                 SetJournalLine('M', newZip, "arc.zip") +
                                                 SetJournalLine('D', "arc.z02") + kSetJournalEnd + "\n");
  TFsFd holder;
  ASSERT_EQ(FsOpen(dst + "/" + record, O_RDWR, 0, holder), 0u);
  ASSERT_EQ(LockSetJournal(holder.Get()), 0u);
  std::thread writer([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Close();
  });
  std::vector<std::string> errors;
  const auto start = std::chrono::steady_clock::now();
  const uint32_t result = SettleSetForReading(dst + "/arc.zip", 60000, errors);
  const auto took = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_EQ(result, 0u);
  EXPECT_LT(took, std::chrono::seconds(20));
  // The record the writer left is finished before the set is read.
  EXPECT_EQ(ListDir(dst).count(record), 0u);
  EXPECT_EQ(ListDir(dst).at("arc.zip"), "new zip");
}

TEST(MakeErrorCode, PutsTheFirstPartAboveTheSecond) {
  EXPECT_EQ(MakeErrorCode(7, 5), 0x00070005);
  EXPECT_EQ(MakeErrorCode(7, 0x12345), 0x00072345);
}

}  // namespace
