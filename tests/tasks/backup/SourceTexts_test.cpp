/*
 * Tests the texts that describe a backup source and the checks that tell whether its folder can be
 * reached. GetSelectionText turns an entry's filters into a bracketed summary, and GetSourceText
 * puts the path before it and, on request, the counts below it. CheckDirAvailability updates
 * IsAvailable and collects an error code per source, optionally after a resolver has supplied the
 * real path. Many expected texts depend on global date, time and size formats, so those tests hold
 * a TFormatGuard.
 */
#include "tasks/backup/SourceTexts.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/VolumeTestMounts.h"
#include "core/WinDevUtils.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;

// Restores the program settings and format texts a test changes.
class TFormatGuard {
public:
  // The old values are copied in the initializer list, before the body overwrites the globals with
  // the formats the expected texts rely on.
  TFormatGuard() : FSettings(ZvSettings), FDate(DateFormat), FTime(TimeFormat) {
    DateFormat = "yyyy-mm-dd";
    TimeFormat = "hh:nn";
    // Sizes then count in steps of 1024, so 2048 bytes read "2 KiB".
    ZvSettings.LogSettings.DecimalSizes = false;
  }
  ~TFormatGuard() {
    ZvSettings = FSettings;
    DateFormat = FDate;
    TimeFormat = FTime;
  }

private:
  TZvSettings FSettings;
  std::string FDate, FTime;
};

TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, 0, 0, Value));
  return Value;
}

TExtensionList NewEntry(TSubDirMode Mode = sdmNormal) {
  TExtensionList Entry(TTimePeriod(), Mode);
  Entry.VPath = Entry.SPath = "/home/u/Data";
  // Needed for the selection to show: an entry that is not available gets "(not available)" in its
  // place in the source text.
  Entry.IsAvailable = true;
  return Entry;
}

void SetNameFilter(TExtensionList& Entry, TFilterMode Mode, bool Regular,
                   const std::string& Filter) {
  Entry.FFilter.SetRegular(Regular);
  Entry.FFilter.SetMode(Mode);
  Entry.FFilter.SetFilter(Filter);
}

void SetPeriod(TExtensionList& Entry, TTimeMode Mode, TTimeRef Ref = trModify) {
  // The dates are left alone. A mode that needs one shows "[invalid time filter]" until the case
  // sets it.
  Entry.TmPeriod.Mode = Mode;
  Entry.TmPeriod.TmRef = Ref;
}

struct TTextCase {
  const char* What;
  std::function<void(TExtensionList&)> Setup;
  // True asks for the form used in the list, which cuts a filter much earlier than the long form.
  bool Short;
  std::string Expected;
};

TEST(SelectionText, RepresentativeEntries) {
  const TFormatGuard Guard;
  // With ".x" added the filter has 31 characters. The list form keeps the first 25, up to "_abc",
  // and adds "..".
  const std::string Thirty = "abcdefghij_abcdefghij_abcdefg";  // 29 characters
  std::string Eighty;
  // Eight names of 10 characters with their "|" make 80, and "last.txt" brings the text past the
  // limit of 75.
  for (int I = 0; I < 8; ++I) Eighty += "file" + std::to_string(I) + ".txt|";
  Eighty += "last.txt";  // 88 characters
  const TTextCase Cases[] = {
      {"nothing selects", [](TExtensionList&) {}, true, " [all]"},
      {"include mode", [](TExtensionList& E) { E.InclMode = buInclude; }, true, " [all] [I]"},
      {"exclude mode with an excluded type", [](TExtensionList& E) { E.Exclude.Add("TMP"); },
       true, " [all] [E]"},
      {"file list",
       [](TExtensionList& E) {
         E.SubDirMode = sdmFiles;
         SetNameFilter(E, fmInclude, false, "a.txt|b.txt");
       },
       false, " [F] [only a.txt|b.txt]"},
      {"portable", [](TExtensionList& E) { E.SubDirMode = sdmPortable; }, true, " [P] [all]"},
      {"tagged only, none tagged", [](TExtensionList& E) { E.IncludeDirs = true; }, true,
       " [+0] [all]"},
      {"all except two tagged",
       [](TExtensionList& E) {
         // Both entries count although their flags differ, which gives "-2". The minus appears
         // because IncludeDirs is off; with it on and nothing tagged the text is "+0".
         E.SubDirList["/home/u/Data/a/"] = false;
         E.SubDirList["/home/u/Data/b/"] = true;
       },
       true, " [-2] [all]"},
      {"regular expression excluded",
       [](TExtensionList& E) { SetNameFilter(E, fmExclude, true, "\\.tmp$"); }, true,
       " [all except R:\\.tmp$]"},
      {"date and name filter",
       [](TExtensionList& E) {
         SetPeriod(E, tmNewer);
         // A lower limit is read from Dat1 and an upper limit from Dat2, so "newer" sets the
         // first, "older" the second and a span both.
         E.TmPeriod.Dat1 = At(2024, 1, 5);
         SetNameFilter(E, fmInclude, false, "*.doc");
       },
       true, " [from 2024-01-05, only *.doc]"},
      {"span on the creation time",
       [](TExtensionList& E) {
         SetPeriod(E, tmSpan, trCreate);
         E.TmPeriod.Dat1 = At(2024, 1, 5);
         E.TmPeriod.Dat2 = At(2024, 2, 1);
       },
       true, " [from 2024-01-05 to 2024-02-01[C]]"},
      {"older than",
       [](TExtensionList& E) {
         SetPeriod(E, tmOlder, trBoth);
         E.TmPeriod.Dat2 = At(2023, 12, 31);
       },
       true, " [to 2023-12-31[B]]"},
      {"today from",
       [](TExtensionList& E) {
         SetPeriod(E, tmToday);
         // Only the time of day shows in the text; the date part given here does not appear.
         E.TmPeriod.DayTime = At(1899, 12, 30, 6, 0);
       },
       true, " [today from 06:00]"},
      {"one day",
       [](TExtensionList& E) {
         SetPeriod(E, tmLastDays);
         // One day has its own singular form, "1 day" and not "1 days".
         E.TmPeriod.Days = 1;
       },
       true, " [not older than 1 day]"},
      {"older than days",
       [](TExtensionList& E) {
         SetPeriod(E, tmPrevDays);
         E.TmPeriod.Days = 30;
       },
       true, " [older than 30 days]"},
      {"since the last backup", [](TExtensionList& E) { SetPeriod(E, tmUpdate); }, true,
       " [U]"},
      {"an unreadable date shows, never 'all'", [](TExtensionList& E) { SetPeriod(E, tmNewer); },
       true, " [invalid time filter]"},
      {"attributes and size",
       [](TExtensionList& E) {
         E.Attributes.Archive = amInclude;
         E.Attributes.Hidden = amExclude;
         // For "smaller" the second bound counts: 1048576 bytes read "<1 MiB". "Between" uses
         // both.
         E.SizeLimits = {szSmaller, 0, 1048576};
       },
       true, " [all [+a-h] <1 MiB]"},
      {"size between",
       [](TExtensionList& E) { E.SizeLimits = {szBetween, 1024, 2048}; }, true,
       " [all 1 KiB..2 KiB]"},
      {"long filter cut in the list",
       [&](TExtensionList& E) { SetNameFilter(E, fmInclude, false, Thirty + ".x"); }, true,
       " [only abcdefghij_abcdefghij_abc..]"},
      {"long filter whole in the long form",
       [&](TExtensionList& E) { SetNameFilter(E, fmInclude, false, Thirty + ".x"); }, false,
       " [only " + Thirty + ".x]"},
      {"file names cut at 75 in the long form",
       [&](TExtensionList& E) {
         E.SubDirMode = sdmFiles;
         SetNameFilter(E, fmInclude, false, Eighty);
       },
       false, " [F] [only " + Eighty.substr(0, 75) + "..]"},
  };
  for (const TTextCase& Case : Cases) {
    // A fresh entry per case keeps the filters of one case out of the next.
    TExtensionList Entry = NewEntry();
    Case.Setup(Entry);
    EXPECT_EQ(Case.Expected, GetSelectionText(Entry, Case.Short)) << Case.What;
  }
}

TEST(SelectionText, CutsCharactersNotBytes) {
  const TFormatGuard Guard;
  TExtensionList Entry = NewEntry();
  // The list form keeps 25 characters here too. An umlaut takes two bytes in UTF-8, so a cut after
  // 25 bytes would fall inside the thirteenth character and leave broken text.
  const std::string Umlauts = "äöüäöüäöüäöüäöüäöüäöüäöüäöüä.x";  // 30 characters
  SetNameFilter(Entry, fmInclude, false, Umlauts);
  EXPECT_EQ(" [only äöüäöüäöüäöüäöüäöüäöüäöüä..]", GetSelectionText(Entry, true));
}

TEST(SourceText, PathSelectionAndCounts) {
  const TFormatGuard Guard;
  TExtensionList Entry = NewEntry();
  Entry.ICount = 2;
  Entry.IBytes = 2048;
  TSourceTextOptions Options;
  EXPECT_EQ("/home/u/Data [all]", GetSourceText(Entry, Options));
  Options.WithCounts = true;
  EXPECT_EQ("/home/u/Data [all]\n   2 files totaling 2 KiB", GetSourceText(Entry, Options));
  // With the entry not available the selection is left out, but the count line stays, and zero
  // files read "No files".
  Entry.ICount = 0;
  Entry.IsAvailable = false;
  EXPECT_EQ("/home/u/Data (not available)\n   No files", GetSourceText(Entry, Options));
}

// A source tied to a label whose disk is not at its old mount point now
// reads as the part on that disk, below the folder named like the label.
TEST(SourceText, ASourceWhoseDiskMovedShowsItsPartOnTheDisk) {
  const TFormatGuard Guard;
  // The part after the folder named like the label is kept. That folder is matched without regard
  // to case ("stick" for "STICK"), the folder itself becomes ":STICK:/", and a path already in
  // volume form stays as it is.
  const struct {
    const char* VPath;
    const char* VName;
    const char* Shown;
  } Cases[] = {
      {"/media/zv-nobody/STICK/photos", "STICK", ":STICK:/photos [all]"},
      {"/media/zv-nobody/stick/a/b", "STICK", ":STICK:/a/b [all]"},
      {"/media/zv-nobody/STICK", "STICK", ":STICK:/ [all]"},
      {":STICK:/photos", "STICK", ":STICK:/photos [all]"},
  };
  for (const auto& Case : Cases) {
    TExtensionList Entry = NewEntry();
    Entry.VPath = Case.VPath;
    Entry.SPath = Case.VPath;
    Entry.VName = Case.VName;
    EXPECT_EQ(GetSourceText(Entry, TSourceTextOptions()), Case.Shown) << Case.VPath;
  }
}

TEST(SourceText, ACountNotKnownYetIsNotShownAsANumber) {
  const TFormatGuard Guard;
  // A task file without counts reads them as -1.
  TExtensionList Known = NewEntry();
  Known.ICount = 2;
  Known.IBytes = 2048;
  TExtensionList Unknown = NewEntry();
  Unknown.ICount = -1;
  Unknown.IBytes = -1;
  TSourceTextOptions Options;
  Options.WithCounts = true;
  EXPECT_EQ("/home/u/Data [all]\n   Files not counted yet", GetSourceText(Unknown, Options));

  // Two entries of 2 files and 2048 bytes add up to 4 files and 4 KiB.
  EXPECT_EQ("4 files totaling 4 KiB", CheckedCountText({Known, Known}));
  // One unknown count makes the whole sum unknown, rather than a number that is too small.
  EXPECT_EQ("Files not counted yet", CheckedCountText({Known, Unknown}));
  // An entry that is not selected is left out of the sum, so its unknown count no longer matters
  // and the single file remains.
  Unknown.Selected = false;
  EXPECT_EQ("1 file totaling 2 KiB", CheckedCountText({Unknown, [&] {
                                                        TExtensionList One = Known;
                                                        One.ICount = 1;
                                                        return One;
                                                      }()}));
  EXPECT_EQ("No files", CheckedCountText({}));
}

TEST(SourceText, FitsTheListByShorteningThePath) {
  const TFormatGuard Guard;
  TExtensionList Entry = NewEntry();
  Entry.VPath = "/home/user/projects/2024/customer/reports/final";
  TSourceTextOptions Options;
  // One unit per byte stands in for a real font, which makes the widths countable. Path and
  // selection take 47 + 6 = 53 units, so a width of 40 forces a cut.
  Options.TextWidth = [](const std::string& Text) { return static_cast<int>(Text.size()); };
  Options.FitWidth = 40;
  const std::string Text = GetSourceText(Entry, Options);
  EXPECT_LT(static_cast<int>(Text.size()), 40) << Text;
  EXPECT_NE(std::string::npos, Text.find("...")) << Text;
  // The selection must survive whole: the shortening takes from the middle of the path and keeps
  // the last folder.
  EXPECT_EQ(" [all]", Text.substr(Text.size() - 6));
  EXPECT_NE(std::string::npos, Text.find("/final [all]")) << Text;

  // A selection wider than the list on its own cannot be made to fit; the
  // text still comes back.
  Options.FitWidth = 3;
  EXPECT_NE(std::string::npos, GetSourceText(Entry, Options).find("final [all]"));
}

TEST(DirAvailability, TellsMissingFromUnreadable) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "there").c_str(), 0755));
  zvtest::WriteFileBytes(Dir / "file", "x");

  struct TCase {
    const char* What;
    std::string Path;
    int ResolverCode;  // -1: no resolver
    uint32_t Code;
    bool NotFound;
  } const Cases[] = {
      {"readable folder", Dir / "there", -1, 0, false},
      {"missing folder", Dir / "gone", -1, ERROR_FILE_NOT_FOUND, true},
      {"missing parent", Dir / "gone/deeper", -1, ERROR_PATH_NOT_FOUND, true},
      {"a file is no source folder", Dir / "file", -1, ERROR_DIRECTORY, false},
      {"drive not available", Dir / "there", ERROR_INVALID_DRIVE, ERROR_INVALID_DRIVE, true},
      {"share refused", Dir / "there", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
  };
  // Where a resolver code is given, the folder "there" exists all the same, so the expected error
  // can come only from the resolver.
  for (const TCase& Case : Cases) {
    std::vector<TExtensionList> Dirs{NewEntry()};
    Dirs[0].SPath = Case.Path;
    Dirs[0].IsAvailable = Case.Code != 0;  // so every case changes it
    // Left empty when the case has no resolver; the entry's own SPath is then tested.
    TSourceResolver Resolve;
    if (Case.ResolverCode >= 0)
      Resolve = [&Case](const TExtensionList&, bool Interactive, std::string&) {
        // The check must not ask the user anything while it looks through the sources.
        EXPECT_FALSE(Interactive);
        return Case.ResolverCode;
      };
    std::vector<uint32_t> Codes;
    // The result tells whether an availability changed, which the opposite starting value
    // guarantees here.
    EXPECT_TRUE(CheckDirAvailability(Dirs, Resolve, &Codes)) << Case.What;
    ASSERT_EQ(1u, Codes.size());
    EXPECT_EQ(Case.Code, Codes[0]) << Case.What;
    EXPECT_EQ(Case.Code == 0, Dirs[0].IsAvailable) << Case.What;
    // A missing folder, a missing parent and a missing drive count as not found. A refused share
    // or a file in the folder's place does not, since something is there.
    EXPECT_EQ(Case.NotFound, IsDirNotFoundError(Codes[0])) << Case.What;
  }
}

TEST(DirAvailability, ResolvedPathIsTestedAndUnchangedStateReported) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "mounted").c_str(), 0755));
  std::vector<TExtensionList> Dirs{NewEntry(), NewEntry()};
  Dirs[0].SPath = "/media/elsewhere/Data";
  Dirs[1].SPath = Dir / "mounted";
  // Full is filled for the first entry alone. The second returns 0 with Full untouched, and its
  // own path is then the one tested.
  const TSourceResolver Resolve = [&](const TExtensionList& Entry, bool, std::string& Full) {
    if (Entry.SPath == Dirs[0].SPath) Full = Dir / "mounted";
    return 0;
  };
  // Both entries start as available and are found available, so no change is reported. The first
  // passes only because the resolved folder is tested instead of its stored path.
  EXPECT_FALSE(CheckDirAvailability(Dirs, Resolve));
  EXPECT_TRUE(Dirs[0].IsAvailable);
  EXPECT_TRUE(Dirs[1].IsAvailable);
}

TEST(DirAvailability, UnreadableFolderIsAnErrorNotAbsent) {
  TempDir Dir;
  // Root reads every folder.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  const std::string Locked = Dir / "locked";
  // No permissions for anyone: the folder exists, but an ordinary user cannot read it.
  ASSERT_EQ(0, mkdir(Locked.c_str(), 0000));
  std::vector<TExtensionList> Dirs{NewEntry()};
  Dirs[0].SPath = Locked;
  std::vector<uint32_t> Codes;
  CheckDirAvailability(Dirs, TSourceResolver(), &Codes);
  // Made readable again before the checks, so that the folder can be listed when the temporary
  // folder is cleared.
  chmod(Locked.c_str(), 0755);
  EXPECT_FALSE(Dirs[0].IsAvailable);
  EXPECT_EQ(ERROR_ACCESS_DENIED, Codes[0]);
  EXPECT_FALSE(IsDirNotFoundError(Codes[0]));
}

// Sources on a medium: only a removable disk ties a new source to its
// label, and a source written in volume form is found on its medium.
TEST(SourceVolumes, RemovableDisksGiveTheirLabelAndVolumeFormsTheirFolder) {
  TempDir Dir;
  // A unique label keeps the lookups from hitting another disk that is mounted at the same time.
  const std::string Label = zvtest::UniqueLabel("ZvStick");
  zvtest::LabelledImage Stick(Dir, "ext4", Label);
  // Mounting the image may not be possible where the test runs; the test is then skipped with the
  // reason instead of failing.
  if (!Stick.Mounted()) GTEST_SKIP() << Stick.Why();
  InstallMountDriveRoots();
  ASSERT_EQ(0, mkdir((Stick.MountPoint() + "/photos").c_str(), 0755));
  const std::string Photos = Stick.MountPoint() + "/photos";

  // The path is the same in the three cases, so the kind of drive alone decides whether the label
  // is returned.
  const struct {
    const char* Name;
    int Kind;
    const char* Label;
  } Kinds[] = {
      {"removable disk", dkRemovable, Label.c_str()},
      {"internal disk", dkLocal, ""},
      {"share", dkNetwork, ""},
  };
  for (const auto& Case : Kinds) EXPECT_EQ(SourceVolumeName(Photos, Case.Kind), Case.Label) << Case.Name;

  // "plain" is never created, yet the plain path resolves with code 0: resolving does not test
  // that the folder exists. A label that is not mounted gives ERROR_INVALID_DRIVE and an empty
  // folder, even when the stored path is an ordinary one.
  const struct {
    const char* Name;
    std::string SPath;
    std::string Folder;
    int Code;
    std::string VName;
  } Paths[] = {
      {"volume form", ":" + Label + ":/photos", Photos, 0, ""},
      {"medium not mounted", ":ZvNoSuchLabel42:/photos", "", static_cast<int>(ERROR_INVALID_DRIVE), ""},
      {"plain path", Dir / "plain", Dir / "plain", 0, ""},
      // A folder stored with its disk's label, the disk mounted elsewhere now.
      {"tied to its label", Dir / "old-mount/photos", Photos, 0, Label},
      {"tied to a label not mounted", Dir / "plain", "", static_cast<int>(ERROR_INVALID_DRIVE), "ZvNoSuchLabel42"},
  };
  for (const auto& Case : Paths) {
    // SourceFolderNow gets just the path and cannot know a label stored beside it, so the tied
    // cases go through ResolveSourceQuietly alone.
    if (Case.VName.empty()) {
      EXPECT_EQ(SourceFolderNow(Case.SPath), Case.Folder) << Case.Name;
    }
    TExtensionList Entry = NewEntry();
    Entry.SPath = Case.SPath;
    Entry.VName = Case.VName;
    std::string Full;
    EXPECT_EQ(ResolveSourceQuietly(Entry, true, Full), Case.Code) << Case.Name;
    EXPECT_EQ(Full, Case.Folder) << Case.Name;
  }
}

TEST(TypeSizeGauge, LevelsAndColourBySize) {
  // Two scales follow each other. Up to 1048576 bytes the small one runs from 0 to 10; one byte
  // more switches to the large one, which starts again at 1. The pairs around 102400 and 10485760
  // pin the step from 5 to 6 on either scale, and sizes far beyond stay at 10.
  const struct {
    int64_t Size;
    int Level;
    bool Large;
  } Cases[] = {
      {0, 0, false},          {1024, 0, false},      {1025, 0, false},          {50000, 2, false},
      {102400, 5, false},     {102401, 6, false},    {1048576, 10, false},      {1048577, 1, true},
      {3000000, 1, true},     {10485760, 5, true},   {10485761, 6, true},       {100000000, 10, true},
      {600000000, 10, true},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(TypeSizeGaugeLevel(Case.Size), Case.Level) << Case.Size;
    EXPECT_EQ(TypeSizeGaugeLarge(Case.Size), Case.Large) << Case.Size;
  }
}

}  // namespace
