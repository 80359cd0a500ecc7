/*
 * Tests a backup source entry, its lists of included and excluded file types, and the folder scan
 * that fills their counts. The scan tests build a small real folder tree, run the scan directly or
 * through TDirScanThread, and compare the lists as text. A scan that fails or is cancelled must
 * leave the entry's earlier counts alone, which several tests check by planting old values first.
 * The thread tests use promises to bring the scan to a known point before they cancel or destroy
 * it. The last tests move types between the two lists and check that totals and stored positions
 * follow.
 */
#include "tasks/backup/ExtensionList.h"

#include "tasks/backup/ExtensionListScan.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <tuple>

#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;
using zvtest::WriteFileBytes;

// Both paths get the same value, so a scan test need not care which of them is read.
TExtensionList NewEntry(const std::string& Path, TSubDirMode Mode = sdmNormal) {
  TExtensionList Entry(TTimePeriod(), Mode);
  Entry.VPath = Entry.SPath = Path;
  return Entry;
}

// Name and counts of each type, in list order.
std::string Describe(const TExtTypeList& List) {
  std::string Text;
  for (const TExtTypeList::TItem& Item : List) {
    if (!Text.empty()) Text += ' ';
    Text += Item.Name + ":" + std::to_string(Item.Data.FileCount) + "/" +
            std::to_string(Item.Data.SizeCount);
  }
  return Text;
}

// The cancel flag is local and stays false, so a false result here means the scan itself failed.
bool Rescan(TExtensionList& Entry, const TDirScanOptions& Options = {}) {
  std::atomic<bool> Cancel{false};
  return RescanDirEntry(Entry, Options, Cancel);
}

// ---- The entry as a value ----------------------------------------------------------

TEST(ExtensionListTest, ClearResetAndCopyFilter) {
  TExtensionList Entry = NewEntry("/src");
  Entry.InclMode = buInclude;
  // The braces hold index, file count and byte count, in that order; Describe shows the last two,
  // here as DOC:3/300.
  Entry.Include.Add("DOC", {0, 3, 300});
  Entry.Include.Add("doc", {1, 9, 900});  // the same type: ignored
  Entry.Exclude.Add("TMP", {0, 1, 10});
  Entry.ICount = 3;
  Entry.IBytes = 300;
  Entry.SCount = 7;
  Entry.SyncCount = 5;
  Entry.FFilter.SetMode(fmInclude);

  TExtensionList Copy = Entry;
  // Reset sets the counts to zero but keeps the type names and SCount.
  Copy.Reset();
  EXPECT_EQ(Describe(Copy.Include), "DOC:0/0");
  EXPECT_EQ(Copy.ICount, 0);
  EXPECT_EQ(Copy.SCount, 7);
  EXPECT_EQ(Describe(Entry.Include), "DOC:3/300");  // the copy is its own

  Copy = Entry;
  // Clear goes further than Reset: the types themselves go and the mode falls back to buExclude,
  // yet SCount and SyncCount survive.
  Copy.Clear();
  EXPECT_TRUE(Copy.Include.Empty());
  EXPECT_TRUE(Copy.Exclude.Empty());
  EXPECT_EQ(Copy.InclMode, buExclude);
  EXPECT_EQ(Copy.SCount, 7);
  EXPECT_EQ(Copy.SyncCount, 5u);

  TExtensionList Other = NewEntry("/other");
  Other.Exclude.Add("BAK");
  // Only the list that the copied mode uses comes across, with its counts at zero. Other loses its
  // own BAK and does not gain TMP, and the name filter stays off although Entry has one set.
  Other.CopyFilter(Entry);
  EXPECT_EQ(Other.InclMode, buInclude);
  EXPECT_EQ(Describe(Other.Include), "DOC:0/0");
  EXPECT_TRUE(Other.Exclude.Empty());
  EXPECT_EQ(Other.FFilter.Mode(), fmOff);
}

TEST(ExtensionListTest, PackedAttributes) {
  const TAttributes All{amInclude, amExclude, amIgnore, amInclude};
  // Each rule takes two bits, with ignore as 0, include as 1 and exclude as 2, so this value is 1
  // + 8 + 0 + 64 = 73.
  EXPECT_EQ(PackAttributes(All), 1 | 2 << 2 | 0 << 4 | 1 << 6);
  EXPECT_EQ(UnpackAttributes(PackAttributes(All)), All);
  EXPECT_EQ(UnpackAttributes(3).Archive, amIgnore);  // no such rule
}

TEST(ExtensionListTest, CommaText) {
  const std::vector<std::string> Items = {"DOC", "A B", "x,y", "say \"hi\"", "<ohne>"};
  const std::string Text = JoinCommaText(Items);
  // An item with a blank, comma or quote is quoted, and quotes inside it are doubled; <ohne> needs
  // none.
  EXPECT_EQ(Text, "DOC,\"A B\",\"x,y\",\"say \"\"hi\"\"\",<ohne>");
  EXPECT_EQ(SplitCommaText(Text), Items);
  // Splitting drops the blank after a comma and the empty item between two commas, so text that
  // was not made by JoinCommaText need not survive a round trip unchanged.
  EXPECT_EQ(SplitCommaText("A, B,,C"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(SplitCommaText("").empty());
}

TEST(ExtensionListTest, FileTypes) {
  EXPECT_EQ(FileTypeOf("a.TXT"), "TXT");
  EXPECT_EQ(FileTypeOf("b.txt"), "TXT");
  EXPECT_EQ(FileTypeOf("c"), "<ohne>");
  // Only the part after the last dot counts.
  EXPECT_EQ(FileTypeOf("archive.tar.gz"), "GZ");
  EXPECT_EQ(FileTypeOf("\xC3\xA4.\xC3\xB6"), "\xC3\x96");  // non-ASCII letters upper-cased
}

// ---- Scanning -----------------------------------------------------------------------

class ExtensionScanTest : public ::testing::Test {
protected:
  void SetUp() override {
    // data/a.TXT b.txt c  data/a/x.doc  data/a/deep/y.doc  data/b/z.txt
    for (const char* Folder : {"data/a/deep", "data/b"})
      std::filesystem::create_directories(Dir / Folder);
    // The sizes are picked so that a byte total shows which files went into it: TXT 27 is 1 + 20 +
    // 6, and all six files make 54327. Changing one size means changing the expected totals in the
    // tests below.
    File("data/a.TXT", 1);
    File("data/b.txt", 20);
    File("data/c", 300);
    File("data/a/x.doc", 4000);
    File("data/a/deep/y.doc", 50000);
    File("data/b/z.txt", 6);
  }
  void File(const std::string& Name, size_t Size) {
    WriteFileBytes(Dir / Name, std::string(Size, 'x'));
  }
  std::string Data() const { return Dir / "data"; }

  TempDir Dir;
};

TEST_F(ExtensionScanTest, NewEntryCountsEveryTypeAsBackedUp) {
  TExtensionList Entry = NewEntry(Data());
  ASSERT_TRUE(Rescan(Entry));
  // The order fits a scan that lists types as it meets them and enters subfolders before it takes
  // a folder's own files: DOC from data/a, TXT from data/b, then <ohne> from data/c.
  EXPECT_EQ(Describe(Entry.Include), "DOC:2/54000 TXT:3/27 <ohne>:1/300");
  EXPECT_TRUE(Entry.Exclude.Empty());
  EXPECT_EQ(Entry.TCount, 6);
  EXPECT_EQ(Entry.ICount, 6);
  EXPECT_EQ(Entry.IBytes, 54327);
  EXPECT_EQ(Entry.ECount, 0);
}

TEST_F(ExtensionScanTest, ListedTypesAndTheTypeFilter) {
  TExtensionList Only = NewEntry(Data());
  // With buInclude a type that is not listed lands in Exclude; the entry called Except below shows
  // the reverse, where unlisted types land in Include.
  Only.InclMode = buInclude;
  Only.Include.Add("TXT");
  ASSERT_TRUE(Rescan(Only));
  EXPECT_EQ(Describe(Only.Include), "TXT:3/27");
  EXPECT_EQ(Describe(Only.Exclude), "DOC:2/54000 <ohne>:1/300");
  EXPECT_EQ(Only.ICount, 3);
  EXPECT_EQ(Only.ECount, 3);
  EXPECT_EQ(Only.EBytes, 54300);

  TExtensionList Except = NewEntry(Data());
  Except.Exclude.Add("DOC");
  ASSERT_TRUE(Rescan(Except));
  EXPECT_EQ(Describe(Except.Exclude), "DOC:2/54000");
  EXPECT_EQ(Describe(Except.Include), "TXT:3/27 <ohne>:1/300");

  // With the type filter the lists are built anew from it.
  TExtensionList Filtered = NewEntry(Data());
  // OLD must vanish, since the type filter replaces the list instead of adding to it.
  Filtered.Include.Add("OLD");
  Filtered.EFilter.SetFilter("D*");
  Filtered.EFilter.SetMode(fmInclude);
  ASSERT_TRUE(Rescan(Filtered));
  EXPECT_EQ(Describe(Filtered.Include), "DOC:2/54000");
  EXPECT_EQ(Describe(Filtered.Exclude), "TXT:3/27 <ohne>:1/300");
}

TEST_F(ExtensionScanTest, FilesTheRulesRejectStillListTheirType) {
  TExtensionList Entry = NewEntry(Data());
  Entry.SizeLimits.Mode = szSmaller;
  // Both .doc files, with 4000 and 50000 bytes, are over the limit. Their type is still listed
  // with zero counts and they still count in TCount, but ICount drops from 6 to 4.
  Entry.SizeLimits.MaxSize = 1000;
  ASSERT_TRUE(Rescan(Entry));
  EXPECT_EQ(Describe(Entry.Include), "DOC:0/0 TXT:3/27 <ohne>:1/300");
  EXPECT_EQ(Entry.TCount, 6);
  EXPECT_EQ(Entry.ICount, 4);
}

TEST_F(ExtensionScanTest, TaggedSubfolders) {
  struct TCase {
    const char* Name;
    bool IncludeDirs;
    TSubDirMode Mode;
    const char* Types;
  };
  const TCase Cases[] = {
      // Only data/a/ and everything below it.
      {"tagged only", true, sdmNormal, "DOC:2/54000"},
      // data/a/ is neither counted nor entered.
      {"all except tagged", false, sdmNormal, "TXT:3/27 <ohne>:1/300"},
      {"single files never descend", false, sdmFiles, "TXT:2/21 <ohne>:1/300"},
      {"portable folders never descend", false, sdmPortable, "TXT:2/21 <ohne>:1/300"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TExtensionList Entry = NewEntry(Data(), Case.Mode);
    Entry.IncludeDirs = Case.IncludeDirs;
    // The key is the full path with a slash at its end. The same tag is used in each case, so
    // IncludeDirs alone decides whether it picks the folder or leaves it out.
    Entry.SubDirList[Data() + "/a/"] = false;
    ASSERT_TRUE(Rescan(Entry));
    EXPECT_EQ(Describe(Entry.Include), Case.Types);
  }
}

TEST_F(ExtensionScanTest, LinksAreFollowedOnlyWhenAllowedAndNeverInCircles) {
  // This link points back to a folder above itself, so a scan that followed it without a check
  // would not end.
  ASSERT_EQ(symlink((Dir / "data").c_str(), (Dir / "data/a/up").c_str()), 0);
  ASSERT_EQ(symlink((Dir / "data/b").c_str(), (Dir / "data/a/side").c_str()), 0);
  std::filesystem::create_directories(Dir / "elsewhere");
  File("elsewhere/e.odt", 7);
  ASSERT_EQ(symlink((Dir / "elsewhere").c_str(), (Dir / "data/out").c_str()), 0);

  TExtensionList Plain = NewEntry(Data());
  ASSERT_TRUE(Rescan(Plain));
  EXPECT_EQ(Plain.TCount, 6);

  TExtensionList Followed = NewEntry(Data());
  TDirScanOptions Options;
  Options.UseJunctions = true;
  ASSERT_TRUE(Rescan(Followed, Options));
  // "out" is followed; "up" loops and "side" leads to a folder counted
  // already, so neither adds a file.
  EXPECT_EQ(Followed.TCount, 7);
  EXPECT_EQ(Describe(Followed.Include), "DOC:2/54000 TXT:3/27 ODT:1/7 <ohne>:1/300");
}

TEST_F(ExtensionScanTest, MissingFolderLeavesTheEntryAsItWas) {
  TExtensionList Entry = NewEntry(Dir / "gone");
  // Old counts are planted so that a scan which reset the entry before finding the folder missing
  // would be caught.
  Entry.Include.Add("DOC", {0, 5, 50});
  Entry.ICount = 5;
  EXPECT_FALSE(Rescan(Entry));
  EXPECT_EQ(Describe(Entry.Include), "DOC:5/50");
  EXPECT_EQ(Entry.ICount, 5);
}

TEST_F(ExtensionScanTest, RescanOfSeveralEntries) {
  std::vector<TExtensionList> Dirs = {NewEntry(Data()), NewEntry(Data() + "/b"),
                                      NewEntry(Data() + "/a")};
  Dirs[0].SyncCount = 9;  // selected, not flagged
  Dirs[1].DoUpdate = true;
  Dirs[1].SyncCount = 9;
  Dirs[2].Selected = false;
  std::atomic<bool> Cancel{false};
  // With false as second argument only entries flagged DoUpdate are scanned; with true, as further
  // down, the selected ones are. A successful scan clears both DoUpdate and SyncCount.
  ASSERT_TRUE(RescanDirectories(Dirs, false, {}, Cancel));
  EXPECT_EQ(Dirs[0].TCount, 0);
  EXPECT_EQ(Dirs[1].TCount, 1);
  EXPECT_FALSE(Dirs[1].DoUpdate);
  EXPECT_EQ(Dirs[1].SyncCount, 0u);

  ASSERT_TRUE(RescanDirectories(Dirs, true, {}, Cancel));
  EXPECT_EQ(Dirs[0].TCount, 6);
  EXPECT_EQ(Dirs[0].SyncCount, 0u);
  EXPECT_EQ(Dirs[2].TCount, 0);  // not selected

  // A missing folder stops the loop; later entries keep their flag.
  std::vector<TExtensionList> Broken = {NewEntry(Dir / "gone"), NewEntry(Data())};
  Broken[0].DoUpdate = Broken[1].DoUpdate = true;
  EXPECT_FALSE(RescanDirectories(Broken, false, {}, Cancel));
  EXPECT_TRUE(Broken[1].DoUpdate);
  EXPECT_EQ(Broken[1].TCount, 0);
}

TEST_F(ExtensionScanTest, CancelledScanLeavesTheEntriesAsTheyWere) {
  std::vector<TExtensionList> Dirs = {NewEntry(Data()), NewEntry(Data() + "/b")};
  Dirs[0].Include.Add("OLD", {0, 2, 22});
  Dirs[0].ICount = 2;
  Dirs[0].DoUpdate = Dirs[1].DoUpdate = true;

  // The scan is held in its first folder until the test has cancelled it.
  std::promise<void> Reached;
  // Reached tells the test that the scan is inside its first folder, and Release lets the scan go
  // on. Both are declared before Scan, as the callback uses them by reference and they must
  // outlive its thread.
  std::promise<void> Release;
  std::shared_future<void> Released = Release.get_future().share();
  bool First = true;
  TDirScanOptions Options;
  Options.OnFolder = [&](const std::string&) {
    // A promise can be set only once, so later folders must return before set_value.
    if (!First) return;
    First = false;
    Reached.set_value();
    Released.wait();
  };
  std::atomic<bool> Notified{false};
  TDirScanThread Scan(Dirs, false, Options, [&] { Notified = true; });
  Reached.get_future().wait();
  EXPECT_FALSE(Scan.Done());
  // Cancel has to come before Release; the other way round the scan could finish before it sees
  // the flag.
  Scan.Cancel();
  Release.set_value();
  EXPECT_FALSE(Scan.Wait());
  EXPECT_TRUE(Scan.Done());
  // The callback runs for a cancelled scan too, and has done so by the time Wait returns.
  EXPECT_TRUE(Notified);
  const std::vector<TExtensionList>& After = Scan.Dirs();
  EXPECT_EQ(Describe(After[0].Include), "OLD:2/22");
  EXPECT_EQ(After[0].ICount, 2);
  EXPECT_EQ(After[0].TCount, 0);
  EXPECT_TRUE(After[0].DoUpdate);
  EXPECT_TRUE(After[1].DoUpdate);  // never reached
}

TEST_F(ExtensionScanTest, ScanThreadDeliversTheCounts) {
  std::vector<TExtensionList> Dirs = {NewEntry(Data())};
  TDirScanThread Scan(Dirs, true, {});
  ASSERT_TRUE(Scan.Wait());
  EXPECT_EQ(Scan.Dirs()[0].ICount, 6);
  EXPECT_EQ(Scan.Progress().FoundFiles(), 6);
  EXPECT_EQ(Scan.Progress().FoundBytes(), 54327);
}

TEST_F(ExtensionScanTest, DestroyingARunningScanCancelsIt) {
  std::promise<void> Reached;
  std::atomic<int> Folders{0};
  TDirScanOptions Options;
  Options.OnFolder = [&](const std::string&) {
    // The counter is atomic because the scan thread raises it while the test reads it at the end.
    // Only the first folder may set the promise, as a second set_value would throw.
    if (Folders++ == 0) Reached.set_value();
  };
  {
    // Nothing holds the scan here, so the destructor may meet it at any stage after its first
    // folder. The inner block ends it while Reached and Folders still exist.
    TDirScanThread Scan({NewEntry(Data())}, true, Options);
    Reached.get_future().wait();
  }  // must return: the destructor cancels and joins
  EXPECT_GE(Folders.load(), 1);
}

}  // namespace

namespace {

// The scan's picture of a source: doc, txt and jpg backed up, log left out.
TExtensionList TypedEntry() {
  // The totals are set by hand and must match the lists: 2 + 1 + 3 files and 200 + 10 + 3000
  // bytes. Count() is read before each Add, which gives the indices 0, 1 and 2.
  TExtensionList Entry = NewEntry("/src");
  for (const auto& [Name, Files, Bytes] : {std::tuple{"doc", 2, 200}, {"txt", 1, 10}, {"jpg", 3, 3000}})
    Entry.Include.Add(Name, {Entry.Include.Count(), Files, Bytes});
  Entry.Exclude.Add("log", {0, 4, 40});
  Entry.ICount = 6;
  Entry.IBytes = 3210;
  Entry.ECount = 4;
  Entry.EBytes = 40;
  return Entry;
}

std::string Indices(const TExtTypeList& List) {
  std::string Text;
  for (const TExtTypeList::TItem& Item : List) Text += Item.Name + "=" + std::to_string(Item.Data.Index) + " ";
  return Text;
}

}  // namespace

TEST(FileTypeMoves, TypesMoveWithTheirCountsAndEveryIndexStaysItsPosition) {
  TExtensionList Entry = TypedEntry();
  // doc and jpg left out: the highest position goes first.
  EXPECT_EQ(MoveFileTypes(Entry, {2, 0, 2, 9}, false), 2);
  EXPECT_EQ(Describe(Entry.Include), "txt:1/10");
  EXPECT_EQ(Describe(Entry.Exclude), "log:4/40 jpg:3/3000 doc:2/200");
  EXPECT_EQ(Indices(Entry.Include), "txt=0 ");
  EXPECT_EQ(Indices(Entry.Exclude), "log=0 jpg=1 doc=2 ");
  EXPECT_EQ(Entry.ICount, 1);
  EXPECT_EQ(Entry.IBytes, 10);
  EXPECT_EQ(Entry.ECount, 9);
  EXPECT_EQ(Entry.EBytes, 3240);

  // And log back in: the others after it move up.
  EXPECT_EQ(MoveFileTypes(Entry, {0}, true), 1);
  EXPECT_EQ(Indices(Entry.Exclude), "jpg=0 doc=1 ");
  EXPECT_EQ(Entry.ICount, 5);
  // With nothing to move there is no last position, hence -1.
  EXPECT_EQ(MoveFileTypes(Entry, {}, true), -1);
}

TEST(FileTypeMoves, AllTypesMoveAndTheEmptiedSideCountsNothing) {
  TExtensionList Entry = TypedEntry();
  EXPECT_EQ(MoveAllFileTypes(Entry, false), 3);
  EXPECT_TRUE(Entry.Include.Empty());
  EXPECT_EQ(Describe(Entry.Exclude), "log:4/40 jpg:3/3000 txt:1/10 doc:2/200");
  EXPECT_EQ(Entry.ICount, 0);
  EXPECT_EQ(Entry.IBytes, 0);
  EXPECT_EQ(Entry.ECount, 10);
  // Four types move back but the result is 3, the position of the last one in the list that was
  // empty before.
  EXPECT_EQ(MoveAllFileTypes(Entry, true), 3);
  EXPECT_EQ(Entry.ECount, 0);
  EXPECT_EQ(Entry.ICount, 10);
  EXPECT_EQ(Entry.IBytes, 3250);
}
