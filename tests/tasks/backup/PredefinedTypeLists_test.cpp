/*
 * Checks the named lists of file types that an editor can store, apply to an entry and keep in a
 * settings file. Store, Update and Take fill the collection, ApplyTo carries a list into an entry,
 * and SaveToFile and LoadFromFile move the whole collection through the ini file. Lists are
 * addressed by index, and a name is matched without regard to letter case. The file tests use a
 * fresh temporary folder each time.
 */
#include "tasks/backup/PredefinedTypeLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;

// Builds an entry with both type lists filled. Count() is read before the Add, so the types are
// numbered 0, 1, 2 and so on; the other figures are not zero, so a test can tell when they have
// been cleared.
TExtensionList EntryWith(TIncludeMode Mode, const std::vector<std::string>& Included,
                         const std::vector<std::string>& Excluded) {
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.InclMode = Mode;
  for (const std::string& Type : Included) Entry.Include.Add(Type, TExtListData{Entry.Include.Count(), 4, 400});
  for (const std::string& Type : Excluded) Entry.Exclude.Add(Type, TExtListData{Entry.Exclude.Count(), 2, 200});
  return Entry;
}

TEST(PredefinedTypeLists, AListKeepsOnlyTheNamesOfTheListItsModeRulesWith) {
  const struct {
    TIncludeMode Mode;
    std::vector<std::string> Kept;
  } Cases[] = {{buExclude, {"TMP", "<ohne>"}}, {buInclude, {"DOC", "ODT"}}};
  for (const auto& Case : Cases) {
    TPredefinedTypeLists Lists;
    // The entry carries types on both sides, so the result shows which side was taken: the
    // excluded ones for buExclude, the included ones for buInclude.
    const int Index = Lists.Store("Office", EntryWith(Case.Mode, {"DOC", "ODT"}, {"TMP", "<ohne>"}));
    ASSERT_EQ(Index, 0);
    EXPECT_EQ(Lists[0].Mode, Case.Mode);
    EXPECT_EQ(Lists[0].Types, Case.Kept);
  }
}

TEST(PredefinedTypeLists, AKnownNameIsUpdatedWhateverItsLetterCase) {
  TPredefinedTypeLists Lists;
  Lists.Store("Office", EntryWith(buInclude, {"DOC"}, {}));
  Lists.Store("Media", EntryWith(buInclude, {"MP3"}, {}));
  // Returns the index of the list already there. Mode and types are replaced, but the name keeps
  // its first spelling.
  EXPECT_EQ(Lists.Store("OFFICE", EntryWith(buExclude, {}, {"BAK"})), 0);
  ASSERT_EQ(Lists.Count(), 2);
  EXPECT_EQ(Lists[0].Name, "Office");
  EXPECT_EQ(Lists[0].Mode, buExclude);
  EXPECT_EQ(Lists[0].Types, std::vector<std::string>{"BAK"});

  Lists.Update(1, EntryWith(buInclude, {"FLAC", "OGG"}, {}));
  EXPECT_EQ(Lists[1].Types, (std::vector<std::string>{"FLAC", "OGG"}));
  Lists.Update(5, EntryWith(buInclude, {"X"}, {}));  // no such list: nothing happens
  EXPECT_EQ(Lists.Count(), 2);
}

TEST(PredefinedTypeLists, RemovingSelectsTheListBeforeOrNone) {
  TPredefinedTypeLists Lists;
  for (const char* Name : {"A", "B", "C"}) Lists.Store(Name, EntryWith(buExclude, {}, {}));
  // From A, B, C this leaves A, B and selects index 1. Removing index 0 then gives -1 although B
  // is still there, and an index out of range changes nothing.
  EXPECT_EQ(Lists.Remove(2), 1);
  EXPECT_EQ(Lists.Remove(0), -1);
  ASSERT_EQ(Lists.Count(), 1);
  EXPECT_EQ(Lists[0].Name, "B");
  EXPECT_EQ(Lists.Remove(3), -1);
  EXPECT_EQ(Lists.Count(), 1);
}

TEST(PredefinedTypeLists, ApplyingGivesTheEntryTheTypesAndSwitchesItsNameFilterOff) {
  TPredefinedTypeLists Lists;
  Lists.Store("Office", EntryWith(buInclude, {"DOC", "ODT"}, {"TMP"}));
  TExtensionList Entry = EntryWith(buExclude, {"TXT"}, {"BAK"});
  // Totals and name filter are given values other than their defaults, so the checks below can
  // tell that ApplyTo has reset them.
  Entry.ICount = 9;
  Entry.IBytes = 900;
  Entry.TCount = 12;
  Entry.FFilter.SetMode(fmInclude);
  Lists.ApplyTo(0, Entry);
  EXPECT_EQ(Entry.InclMode, buInclude);
  EXPECT_EQ(Entry.Include.Names(), (std::vector<std::string>{"DOC", "ODT"}));
  EXPECT_TRUE(Entry.Exclude.Empty());
  // The counts belonged to the old types; the ones taken from the list start at zero.
  for (const auto& Item : Entry.Include) EXPECT_EQ(Item.Data.FileCount, 0) << Item.Name;
  EXPECT_EQ(Entry.ICount, 0);
  EXPECT_EQ(Entry.IBytes, 0);
  EXPECT_EQ(Entry.FFilter.Mode(), fmOff);
  EXPECT_TRUE(Entry.DoUpdate);
}

TEST(PredefinedTypeLists, TakingAFileListAddsANewNameAndReplacesAKnownOne) {
  TPredefinedTypeLists Lists;
  Lists.Store("Office", EntryWith(buInclude, {"DOC"}, {}));
  // The result is the index: 1 for the list appended, 0 for the one replaced below.
  EXPECT_EQ(Lists.Take({"Media", buExclude, {"MP3"}}), 1);
  EXPECT_EQ(Lists.Take({"office", buExclude, {"BAK", "TMP"}}), 0);
  ASSERT_EQ(Lists.Count(), 2);
  EXPECT_EQ(Lists[0].Name, "Office");
  EXPECT_EQ(Lists[0].Mode, buExclude);
  EXPECT_EQ(Lists[0].Types, (std::vector<std::string>{"BAK", "TMP"}));
}

class PredefinedTypeListsFile : public ::testing::Test {
protected:
  std::string Settings() const { return Dir / "Zembra.ini"; }
  TempDir Dir;
};

TEST_F(PredefinedTypeListsFile, ListsComeBackFromTheSettingsFileAndFewerLeaveNoStaleSections) {
  {
    auto Ini = TUnicodeIniFile::CreateForWrite(Settings(), true);
    // A key that is not the lists' own, in the section that also holds their count; it is there to
    // show that saving leaves it alone.
    Ini->WriteString("Backup", "LastDir", "/home/ann");
    ASSERT_TRUE(Ini->UpdateFile());
  }
  TPredefinedTypeLists Lists;
  // Even numbers become include lists and odd ones exclude lists, so both modes make the trip
  // through the file.
  for (int i = 0; i < 8; ++i)
    Lists.Store("List " + std::to_string(i), EntryWith(i % 2 ? buExclude : buInclude, {"DOC", "A B"}, {"TMP"}));
  ASSERT_TRUE(Lists.SaveToFile(Settings()));
  TPredefinedTypeLists Back;
  Back.LoadFromFile(Settings());
  EXPECT_EQ(Back.Lists(), Lists.Lists());

  while (Lists.Count() > 5) Lists.Remove(Lists.Count() - 1);
  // The first save wrote Filter0 to Filter7. Now five lists remain, so Filter5 to Filter7 have to
  // be removed from the file, not just left out of the count.
  ASSERT_TRUE(Lists.SaveToFile(Settings()));
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(ReadIniString(Settings(), "Filter" + std::to_string(i), "Name", "<gone>"), "<gone>") << i;
  }
  EXPECT_EQ(ReadIniString(Settings(), "Backup", "FilterCount", ""), "5");
  // The other keys of the editor's section stay.
  EXPECT_EQ(ReadIniString(Settings(), "Backup", "LastDir", ""), "/home/ann");
  // Filter0 is an include list and Filter1 an exclude list. "A B" has a blank and is written in
  // quotes, while DOC stays bare.
  EXPECT_EQ(ReadIniString(Settings(), "Filter0", "Include", ""), "DOC,\"A B\"");
  EXPECT_EQ(ReadIniString(Settings(), "Filter1", "Exclude", ""), "TMP");
  EXPECT_EQ(ReadIniString(Settings(), "Filter1", "Mode", ""), "1");
}

TEST_F(PredefinedTypeListsFile, TheReaderSkipsNamelessListsAndBoundsTheCount) {
  {
    auto Ini = TUnicodeIniFile::CreateForWrite(Settings(), true);
    Ini->WriteInteger("Backup", "FilterCount", 150);
    for (int i = 0; i < 150; ++i) Ini->WriteString("Filter" + std::to_string(i), "Name", "L" + std::to_string(i));
    Ini->WriteString("Filter1", "Name", "");
    // No mode: all types but these.
    Ini->WriteString("Filter2", "Exclude", "BAK,TMP");
    // With no mode in the section the list excludes, so this include key must not reach its types.
    Ini->WriteString("Filter2", "Include", "DOC");
    ASSERT_TRUE(Ini->UpdateFile());
  }
  TPredefinedTypeLists Lists;
  Lists.LoadFromFile(Settings());
  // The limit applies to the sections read, not to the lists kept: Filter0 to Filter99 are read
  // and the nameless Filter1 is dropped, which leaves 99 lists ending with L99.
  ASSERT_EQ(Lists.Count(), kMaxPredefinedTypeLists - 1);
  EXPECT_EQ(Lists[1].Name, "L2");
  EXPECT_EQ(Lists[1].Mode, buExclude);
  EXPECT_EQ(Lists[1].Types, (std::vector<std::string>{"BAK", "TMP"}));
  EXPECT_EQ(Lists[Lists.Count() - 1].Name, "L99");

  // A negative count and a missing file give no lists.
  WriteIniString(Settings(), "Backup", "FilterCount", "-3");
  // The same object is loaded again, so the lists of the load before must be gone afterwards.
  Lists.LoadFromFile(Settings());
  EXPECT_EQ(Lists.Count(), 0);
  Lists.LoadFromFile(Dir / "missing.ini");
  EXPECT_EQ(Lists.Count(), 0);
}

TEST_F(PredefinedTypeListsFile, AWriteThatCannotBeDoneIsReported) {
  TPredefinedTypeLists Lists;
  Lists.Store("Office", EntryWith(buInclude, {"DOC"}, {}));
  // The missing folders are not created for the caller; the save returns false, as it does for an
  // empty path.
  EXPECT_FALSE(Lists.SaveToFile(Dir / "no/such/folder/Zembra.ini"));
  EXPECT_FALSE(Lists.SaveToFile(std::string()));
}

}  // namespace
