/*
 * Tests which files a backup entry selects, by name, attributes, size, time, archive bit and file
 * type. The fixture writes a fixed set of files with known sizes, times and modes, and Selected
 * returns the names that pass as one string. Most rules are table rows: a setup function changes a
 * fresh entry and context, and the expected string follows the order of kFiles. The archive bit is
 * not read from the disk but laid over the file data from a TArchiveState, which must be done
 * before the rules are applied.
 */
#include "tasks/backup/FileSelection.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ArchiveState.h"
#include "core/FileUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/ExtensionList.h"

namespace {

using zvtest::TempDir;

// A date that cannot be encoded fails the test but does not stop it; the function then returns
// whatever is in Value, which starts as 0.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, 0, 0, Value));
  return Value;
}

// A new row changes the expected string of each case whose rules it passes, so all tables below
// have to be checked along with it.
struct TFixtureFile {
  const char* Name;
  int Size;
  const char* Modified;  // local time, as touch takes it
};

// Sizes and times are chosen so every rule below splits the folder.
const TFixtureFile kFiles[] = {
    {"report.doc", 100, "2024-03-10 12:00:00"},  {"Notes.TXT", 2000, "2024-01-05 08:00:00"},
    {"photo.jpg", 5000, "2023-06-01 09:00:00"},  {".hidden.txt", 10, "2024-03-12 18:30:00"},
    {"readonly.doc", 300, "2024-02-29 23:59:00"}, {"noext", 50, "2024-03-11 00:00:00"},
    {"Zembra.lock", 5, "2024-03-12 10:00:00"},
};

class FileSelectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const TFixtureFile& File : kFiles) {
      const std::string Path = Dir / File.Name;
      zvtest::WriteFileBytes(Path, std::string(static_cast<size_t>(File.Size), 'x'));
      // Writing sets the time to now, so touch has to come after it.
      ASSERT_EQ(0, zvtest::Run("touch -m -d " + zvtest::ShellQuote(File.Modified) + " " +
                               zvtest::ShellQuote(Path))
                       .exitCode);
    }
    // The mode is changed last, because a read-only file could not be written by an ordinary user.
    ASSERT_EQ(0, chmod((Dir / "readonly.doc").c_str(), 0444));
  }

  TFileInfo Info(const std::string& Name) const {
    TFileInfo Result;
    EXPECT_TRUE(GetFileInfo(Dir / Name, Result, false)) << Name;
    return Result;
  }

  // Names of the fixture files the entry selects, in fixture order.
  std::string Selected(const TExtensionList& Entry, const TSelectionContext& Context,
                       const TArchiveState* State = nullptr) const {
    std::string Names;
    for (const TFixtureFile& File : kFiles) {
      TFileInfo FileInfo = Info(File.Name);
      // Without a state the file data goes to the rules as it was read from the disk.
      if (State) ApplyArchiveState(*State, Dir / File.Name, FileInfo);
      // Zembra.lock is rejected here even when no rule is set, so it appears in none of the
      // expected strings.
      if (!IsFileSelected(FileInfo, Entry, Context)) continue;
      if (!Names.empty()) Names += ' ';
      Names += File.Name;
    }
    return Names;
  }

  TempDir Dir;
};

TExtensionList NewEntry() { return TExtensionList(TTimePeriod(), sdmNormal); }

// Regular chooses between a regular expression and masks separated by a bar, as in "*.doc|*.jpg".
void SetNameFilter(TExtensionList& Entry, TFilterMode Mode, bool Regular,
                   const std::string& Filter) {
  Entry.FFilter.SetRegular(Regular);
  Entry.FFilter.SetMode(Mode);
  Entry.FFilter.SetFilter(Filter);
}

struct TRuleCase {
  const char* What;
  std::function<void(TExtensionList&, TSelectionContext&)> Setup;
  const char* Expected;
};

TEST_F(FileSelectionTest, NameAttributeAndSizeRules) {
  const TRuleCase Cases[] = {
      {"no rules: everything but the run marker", [](TExtensionList&, TSelectionContext&) {},
       "report.doc Notes.TXT photo.jpg .hidden.txt readonly.doc noext"},
      {"masks ignore letter case",
       [](TExtensionList& E, TSelectionContext&) { SetNameFilter(E, fmInclude, false, "*.txt"); },
       "Notes.TXT .hidden.txt"},
      {"exclude masks",
       [](TExtensionList& E, TSelectionContext&) {
         SetNameFilter(E, fmExclude, false, "*.doc|*.jpg");
       },
       "Notes.TXT .hidden.txt noext"},
      {"regular expression",
       [](TExtensionList& E, TSelectionContext&) { SetNameFilter(E, fmInclude, true, "^re"); },
       "report.doc readonly.doc"},
      {"a bare name in a file filter takes any extension",
       [](TExtensionList& E, TSelectionContext&) { SetNameFilter(E, fmInclude, false, "photo"); },
       "photo.jpg"},
      {"hidden excluded",
       [](TExtensionList& E, TSelectionContext&) { E.Attributes.Hidden = amExclude; },
       "report.doc Notes.TXT photo.jpg readonly.doc noext"},
      {"hidden required",
       [](TExtensionList& E, TSelectionContext&) { E.Attributes.Hidden = amInclude; },
       ".hidden.txt"},
      {"read-only required",
       [](TExtensionList& E, TSelectionContext&) { E.Attributes.ReadOnly = amInclude; },
       "readonly.doc"},
      {"read-only excluded",
       [](TExtensionList& E, TSelectionContext&) { E.Attributes.ReadOnly = amExclude; },
       "report.doc Notes.TXT photo.jpg .hidden.txt noext"},
      {"system is never set",
       [](TExtensionList& E, TSelectionContext&) { E.Attributes.System = amInclude; }, ""},
      {"smaller than the maximum",
       [](TExtensionList& E, TSelectionContext&) {
         // The limit itself is outside: report.doc has exactly 100 bytes and is not selected.
         E.SizeLimits = {szSmaller, 0, 100};
       },
       ".hidden.txt noext"},
      {"larger than the minimum",
       [](TExtensionList& E, TSelectionContext&) {
         // Strict as well, so Notes.TXT with exactly 2000 bytes is left out.
         E.SizeLimits = {szLarger, 2000, 0};
       },
       "photo.jpg"},
      {"between takes both limits",
       [](TExtensionList& E, TSelectionContext&) {
         // Here both ends count, which brings in report.doc with 100 bytes and Notes.TXT with
         // 2000.
         E.SizeLimits = {szBetween, 100, 2000};
       },
       "report.doc Notes.TXT readonly.doc"},
      {"rules combine",
       [](TExtensionList& E, TSelectionContext&) {
         SetNameFilter(E, fmInclude, false, "*.doc");
         // readonly.doc passes the mask but has 300 bytes, so a file must meet both rules.
         E.SizeLimits = {szSmaller, 0, 200};
       },
       "report.doc"},
  };
  for (const TRuleCase& Case : Cases) {
    // Entry and context are made anew for each row, so no rule leaks into the next one.
    TExtensionList Entry = NewEntry();
    TSelectionContext Context;
    Case.Setup(Entry, Context);
    EXPECT_EQ(Case.Expected, Selected(Entry, Context)) << Case.What;
  }
}

TEST_F(FileSelectionTest, TimePeriods) {
  auto Period = [](TTimeMode Mode) {
    TTimePeriod P;
    P.Mode = Mode;
    return P;
  };
  const TRuleCase Cases[] = {
      {"newer: from the start of the day",
       [&](TExtensionList& E, TSelectionContext&) {
         E.TmPeriod = Period(tmNewer);
         // Midnight at the start of 10 March, so report.doc from noon that day is in.
         E.TmPeriod.Dat1 = At(2024, 3, 10);
       },
       "report.doc .hidden.txt noext"},
      {"older: before the day",
       [&](TExtensionList& E, TSelectionContext&) {
         E.TmPeriod = Period(tmOlder);
         // Notes.TXT was changed at 08:00 on this very day and is therefore not older.
         E.TmPeriod.Dat2 = At(2024, 1, 5);
       },
       "photo.jpg"},
      {"span: the whole last day counts",
       [&](TExtensionList& E, TSelectionContext&) {
         E.TmPeriod = Period(tmSpan);
         E.TmPeriod.Dat1 = At(2024, 1, 5);
         // The date stands for midnight, yet readonly.doc from 23:59 that evening is selected, so
         // the end reaches to the close of the day.
         E.TmPeriod.Dat2 = At(2024, 2, 29);
       },
       "Notes.TXT readonly.doc"},
      {"today from a time of day",
       [&](TExtensionList& E, TSelectionContext& C) {
         E.TmPeriod = Period(tmToday);
         // 30 December 1899 is day zero of TDateTime, so the value holds only the time of day,
         // 0.75 for 18:00. The file from 18:30 passes.
         E.TmPeriod.DayTime = At(1899, 12, 30, 18, 0);
         C.Today = At(2024, 3, 12);
       },
       ".hidden.txt"},
      {"last days by date",
       [&](TExtensionList& E, TSelectionContext& C) {
         E.TmPeriod = Period(tmLastDays);
         // Two days back from 12 March is 10 March, counted from its midnight and not from the
         // hour of the run. The row for tmPrevDays uses the same border and selects the other
         // files.
         E.TmPeriod.Days = 2;
         C.Today = At(2024, 3, 12);
       },
       "report.doc .hidden.txt noext"},
      {"previous days by date",
       [&](TExtensionList& E, TSelectionContext& C) {
         E.TmPeriod = Period(tmPrevDays);
         E.TmPeriod.Days = 2;
         C.Today = At(2024, 3, 12);
       },
       "Notes.TXT photo.jpg readonly.doc"},
      {"changed after the last backup",
       [&](TExtensionList& E, TSelectionContext& C) {
         E.TmPeriod = Period(tmUpdate);
         // Exactly the time of report.doc, which is left out: a file has to be newer than the last
         // backup, not just as new.
         C.LastBackupTime = At(2024, 3, 10, 12, 0);
       },
       ".hidden.txt noext"},
      {"the run's period replaces the entry's",
       [&](TExtensionList& E, TSelectionContext& C) {
         E.TmPeriod = Period(tmNewer);
         E.TmPeriod.Dat1 = At(2024, 3, 10);
         C.CmdTmPeriod = Period(tmOlder);
         // By the entry's own period report.doc, .hidden.txt and noext would be chosen; only
         // photo.jpg fits the run's period, so the two are not combined.
         C.CmdTmPeriod.Dat2 = At(2024, 1, 5);
       },
       "photo.jpg"},
      {"a run period in error selects nothing",
       [&](TExtensionList&, TSelectionContext& C) { C.CmdTmPeriod = Period(tmError); }, ""},
      {"a start date that could not be read is no 'all files'",
       [&](TExtensionList& E, TSelectionContext&) { E.TmPeriod = Period(tmNewer); }, ""},
      {"nor is a missing end of a span",
       [&](TExtensionList& E, TSelectionContext&) {
         E.TmPeriod = Period(tmSpan);
         E.TmPeriod.Dat1 = At(2023, 1, 1);
       },
       ""},
  };
  for (const TRuleCase& Case : Cases) {
    TExtensionList Entry = NewEntry();
    TSelectionContext Context;
    Case.Setup(Entry, Context);
    EXPECT_EQ(Case.Expected, Selected(Entry, Context)) << Case.What;
  }
}

// The archive bit stands for "not backed up by this task as the file is
// now": files the state holds unchanged have it clear, a file changed since
// has it set again, whatever its name or mode.
TEST_F(FileSelectionTest, ArchiveBitComesFromTheTaskState) {
  TArchiveState State(Dir / "state/task.state");
  // No state file exists yet in the fresh folder, and Load still returns 0.
  ASSERT_EQ(0u, State.Load());
  ASSERT_EQ(0u, State.MarkBackedUp(Dir / "report.doc"));
  ASSERT_EQ(0u, State.MarkBackedUp(Dir / "photo.jpg"));
  ASSERT_EQ(0u, State.Commit());
  // The new content has 7 bytes instead of 5000, so the change shows in the size as well as in the
  // time.
  zvtest::WriteFileBytes(Dir / "photo.jpg", "changed");

  TExtensionList Entry = NewEntry();
  TSelectionContext Context;
  Entry.Attributes.Archive = amInclude;
  EXPECT_EQ("Notes.TXT photo.jpg .hidden.txt readonly.doc noext",
            Selected(Entry, Context, &State));
  Entry.Attributes.Archive = amExclude;
  // Only report.doc is both in the state and unchanged since, so it alone has the bit clear.
  EXPECT_EQ("report.doc", Selected(Entry, Context, &State));

  // A folder is not tracked as a file would be: its archive bit is clear afterwards although it
  // was never marked as backed up.
  TFileInfo Folder;
  ASSERT_TRUE(GetFileInfo(Dir / "state", Folder, true));
  ApplyArchiveState(State, Dir / "state", Folder);
  EXPECT_FALSE(Folder.Attr & faArchive);
}

TEST(FileSelection, ExtensionRule) {
  struct TCase {
    TIncludeMode Mode;
    const char* Name;
    bool Selected;
    const char* Type;
  } const Cases[] = {
      {buInclude, "report.doc", true, "DOC"},   {buInclude, "REPORT.Doc", true, "DOC"},
      {buInclude, "photo.jpg", false, "JPG"},   {buInclude, "noext", false, "<ohne>"},
      {buExclude, "noext", false, "<ohne>"},    {buExclude, "photo.jpg", false, "JPG"},
      {buExclude, "notes.txt", true, "TXT"},    {buExclude, "a.tar.gz", true, "GZ"},
      {buExclude, ".profile", true, "PROFILE"},
  };
  TExtensionList Entry = NewEntry();
  // Added in small letters on purpose of the comparison: the type comes back as DOC and must still
  // match.
  Entry.Include.Add("doc");
  Entry.Exclude.Add("<ohne>");
  Entry.Exclude.Add("JPG");
  for (const TCase& Case : Cases) {
    Entry.InclMode = Case.Mode;
    std::string Type;
    EXPECT_EQ(Case.Selected, IsExtensionSelected(Case.Name, Entry, Type)) << Case.Name;
    EXPECT_EQ(Case.Type, Type) << Case.Name;
  }
}

}  // namespace
