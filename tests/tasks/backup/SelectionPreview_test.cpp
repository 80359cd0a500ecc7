/*
 * Tests the preview of what a backup selection takes, from the scan to the list on screen.
 * ListPreview turns a request into text lines, a folder line followed by its file lines, and
 * TPreviewList parses such lines into rows, hides folders by choice and searches them.
 * TSelectionPreviewJob runs the same request on its own thread and hands the result to a callback.
 * The fixture builds real files in a temporary folder and points XDG_STATE_HOME into it.
 */
#include "tasks/backup/SelectionPreview.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "support/TestSupport.h"
#include "tasks/backup/TaskFileSave.h"

namespace {

std::vector<std::string> Names(const TPreviewList& List) {
  std::vector<std::string> Out;
  // Row counts visible rows, so the result follows the folder choice set last.
  for (size_t I = 0; I < List.VisibleCount(); ++I) Out.push_back(List.Row(I).Name);
  return Out;
}

TEST(PreviewList, FolderChoiceHidesTurnedAndEmptyFolders) {
  // The first character is the marker: "*" for a listed folder, "#" for a turned one and a space
  // for a file. A file line then holds name, time and size, split by "|".
  TPreviewList List({"*./", " a.txt|2024-05-01 10:00:00|1 KB", "*./empty/", "#./skip/", "*./sub/",
                     " abc.doc|2024-05-02 11:00:00|2 KB", " x.doc|t|3 KB"});
  EXPECT_EQ(List.VisibleCount(), 7u);
  // Files counts a folder's own files: "./" has a.txt and does not include the two below "./sub/".
  EXPECT_EQ(List.Row(0).Files, 1);
  EXPECT_EQ(List.Row(2).Files, 0);
  EXPECT_EQ(List.Row(3).Kind, TPreviewRow::rkTurned);
  const TPreviewRow File = List.Row(1);
  EXPECT_EQ(File.Kind, TPreviewRow::rkFile);
  EXPECT_EQ(File.Name, "a.txt");
  EXPECT_EQ(File.Time, "2024-05-01 10:00:00");
  EXPECT_EQ(File.Size, "1 KB");

  List.SetShowDirs(pdSelected);
  EXPECT_EQ(Names(List), (std::vector<std::string>{"./", "a.txt", "./empty/", "./sub/", "abc.doc", "x.doc"}));
  List.SetShowDirs(pdNotEmpty);
  EXPECT_EQ(Names(List), (std::vector<std::string>{"./", "a.txt", "./sub/", "abc.doc", "x.doc"}));
}

TEST(PreviewList, FindMatchesAnywhereUnlessThePatternHasWildcards) {
  TPreviewList List({"*./", " xabcx.txt|t|1", " b.txt|t|1", " aXc.doc|t|1", " ABC.odt|t|1"});
  // Hits are line numbers counted from 0 with the folder line included, so " xabcx.txt" is 1 and "
  // ABC.odt" is 4.
  EXPECT_EQ(List.Find("abc", 0), 1);
  // Find next goes on after the hit, and the case does not count.
  EXPECT_EQ(List.Find("abc", 2), 4);
  EXPECT_EQ(List.Find("abc", 5), -1);
  // As typed: the whole line must fit it (marker included).
  EXPECT_EQ(List.Find(" a*c*", 0), 3);
  // This fails because the line starts with the marker, not with "a", and does not end in "c".
  EXPECT_EQ(List.Find("a*c", 0), -1);
  EXPECT_EQ(List.Find("", 0), -1);
}

TEST(PreviewTexts, CountsAndOptions) {
  EXPECT_EQ(PreviewCountText(0, 0), "No files");
  // rfind with position 0 tests just the start of the text, leaving the formatted size out of the
  // comparison.
  EXPECT_EQ(PreviewCountText(1, 10).rfind("1 file totaling ", 0), 0u);
  EXPECT_EQ(PreviewCountText(3, 10).rfind("3 files totaling ", 0), 0u);
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.IncludeDirs = true;
  Entry.TmPeriod.TmRef = trCreate;
  const TPreviewOptions O = EntryPreviewOptions(Entry, true, true);
  EXPECT_EQ(O.ToByte(), 1 | 2 | 8);
  Entry.IncludeDirs = false;
  // Clearing IncludeDirs and passing false as the last argument drops bits 1 and 2, which leaves
  // 8.
  EXPECT_EQ(EntryPreviewOptions(Entry, true, false).ToByte(), 8);
  TBackupTaskData Task;
  Task.DestMode = 4;
  // DestMode 4 needs UseArch for the archive rule, while DestMode 0 below gets it without.
  EXPECT_FALSE(PreviewArchiveRule(Task));
  Task.UseArch = true;
  EXPECT_TRUE(PreviewArchiveRule(Task));
  Task.DestMode = 0;
  Task.UseArch = false;
  EXPECT_TRUE(PreviewArchiveRule(Task));
}

class SelectionPreviewTest : public ::testing::Test {
protected:
  void Put(const std::string& Rel) {
    std::filesystem::create_directories(std::filesystem::path(Dir / Rel).parent_path());
    zvtest::WriteFileBytes(Dir / Rel, "data\n");
  }
  TExtensionList Entry(const std::string& Path, const char* ExcludeType) {
    TExtensionList E(TTimePeriod(), sdmNormal);
    E.SPath = E.VPath = Path;
    if (ExcludeType) E.Exclude.Add(ExcludeType);
    return E;
  }
  zvtest::TempDir Dir;
  // Declared after Dir because its value is built from Dir; it is also destroyed first, while the
  // folder still exists.
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
};

TEST_F(SelectionPreviewTest, WholeTaskListsEachSourceWithItsOwnRules) {
  Put("one/a.txt");
  Put("one/b.tmp");
  Put("two/c.txt");
  Put("two/d.tmp");
  TPreviewRequest Request;
  // The two entries exclude opposite types, so a rule applied to the wrong source would list b.tmp
  // or c.txt.
  Request.Task.Dirs.push_back(Entry(Dir / "one", "TMP"));
  Request.Task.Dirs.push_back(Entry(Dir / "two", "TXT"));
  Request.Entries = {0, 1};
  Request.FullPaths = true;
  std::atomic<bool> Cancelled{false};
  const TPreviewResult R = ListPreview(Request, Cancelled);
  EXPECT_FALSE(R.Cancelled);
  EXPECT_EQ(R.FileCount, 2);
  // Put writes 5 bytes per file, and two files are listed.
  EXPECT_EQ(R.TotalBytes, 10);
  ASSERT_EQ(R.Lines.size(), 4u);
  EXPECT_EQ(R.Lines[0], "*" + Dir / "one/");
  EXPECT_EQ(R.Lines[1].substr(0, 7), " a.txt|");
  EXPECT_EQ(R.Lines[3].substr(0, 7), " d.tmp|");

  // Excluded turns the question round: the list now shows what the entry leaves out, here b.tmp.
  Request.Excluded = true;
  Request.Entries = {0};
  const TPreviewResult Left = ListPreview(Request, Cancelled);
  EXPECT_EQ(Left.FileCount, 1);
  EXPECT_EQ(Left.Lines[1].substr(0, 7), " b.tmp|");
}

// The editor's preview lists what a bare mask selects: names without a
// dot too.
TEST_F(SelectionPreviewTest, ABareMaskListsNamesWithoutADot) {
  for (const char* Name : {"GPL-3", "LGPL-2.1", "BSD", "README", "README.md", "Makefile"})
    Put(std::string("lic/") + Name);
  TPreviewRequest Request;
  Request.Task.Dirs.push_back(Entry(Dir / "lic", nullptr));
  Request.Task.Dirs[0].FFilter.SetMode(fmInclude);
  // "README" also takes README.md, while "GPL*" must match from the start of the name and so
  // passes over LGPL-2.1.
  Request.Task.Dirs[0].FFilter.SetFilter("GPL*|BSD|README");
  Request.Entries = {0};
  std::atomic<bool> Cancelled{false};
  const TPreviewResult R = ListPreview(Request, Cancelled);
  std::set<std::string> Names;
  for (size_t I = 1; I < R.Lines.size(); ++I)
    Names.insert(R.Lines[I].substr(1, R.Lines[I].find('|') - 1));
  EXPECT_EQ(Names, (std::set<std::string>{"GPL-3", "BSD", "README", "README.md"}));
  EXPECT_EQ(R.FileCount, 4);
}

TEST_F(SelectionPreviewTest, AMissingSourceIsReportedAndACancelledJobEndsEarly) {
  Put("one/a.txt");
  TPreviewRequest Request;
  Request.Task.Dirs.push_back(Entry(Dir / "gone", nullptr));
  Request.Task.Dirs.push_back(Entry(Dir / "one", nullptr));
  Request.Entries = {0, 1};
  std::atomic<bool> Cancelled{false};
  TPreviewResult R = ListPreview(Request, Cancelled);
  // A missing source adds an error but does not stop the scan: the file of the second source is
  // still counted.
  EXPECT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(R.FileCount, 1);

  Cancelled = true;
  R = ListPreview(Request, Cancelled);
  EXPECT_TRUE(R.Cancelled);
  EXPECT_EQ(R.FileCount, 0);

  // The job calls back once, from its own thread, also when cancelled.
  std::mutex Lock;
  std::condition_variable Ended;
  int Calls = 0;
  {
    TSelectionPreviewJob Job;
    Job.Start(Request, [&](TPreviewResult Result) {
      std::lock_guard<std::mutex> Guard(Lock);
      ++Calls;
      EXPECT_EQ(Result.FileCount, 1);
      Ended.notify_all();
    });
    std::unique_lock<std::mutex> Wait(Lock);
    // The predicate covers a callback that ran before this wait began, when the notification would
    // already be gone.
    Ended.wait(Wait, [&] { return Calls == 1; });
  }
  TSelectionPreviewJob Job;
  Job.Start(Request, [&](TPreviewResult) { ++Calls; });
  Job.Cancel();
  // Calls is changed on the job's thread without the mutex here, so Wait must return before it is
  // read.
  Job.Wait();
  EXPECT_EQ(Calls, 2);
}

}  // namespace
