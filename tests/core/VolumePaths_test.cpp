/*
 * Checks paths that name a medium by its label, as in ":LABEL:/x", and what is built from them:
 * mount paths, drive folders, destinations and expanded names. Questions to the user go through a
 * process-wide message box handler, which BoxScope replaces with a scripted one, so a test can
 * choose the answers and count the boxes. The last two tests mount a labelled ext4 image and are
 * skipped where that is not possible; the others use a label that no medium carries, or plain
 * paths.
 */
#include "core/VolumePaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "VolumeTestMounts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "support/TestSupport.h"

namespace {

using zvtest::LabelledImage;
using zvtest::TempDir;

// Answers each box with the next answer of its list (Cancel when it runs
// out) and keeps the texts it was shown.
class ScriptedBox : public IMessageBoxHandler {
public:
  explicit ScriptedBox(std::vector<TModalResult> answers) : answers_(std::move(answers)) {}
  // The text is stored before the answer is looked up, so the number of boxes shown also selects
  // the answer: the first box makes the size 1 and takes answers_[0]. With two answers the third
  // box finds size 3 and gets Cancel, which ends a retry loop.
  TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType, TMsgDlgBtn,
                       TDefaultMonitor) override {
    shown.push_back(AHint);
    if (shown.size() > answers_.size()) return mrCancel;
    return answers_[shown.size() - 1];
  }
  std::vector<std::string> shown;

private:
  std::vector<TModalResult> answers_;
};

// Installs the scripted box for the length of a scope and shares it with the handler, so the test
// can still read what was shown. The destructor sets no handler at all instead of the former one:
// a second scope in the same test replaces the first for good.
class BoxScope {
public:
  explicit BoxScope(std::vector<TModalResult> answers)
      : box(std::make_shared<ScriptedBox>(std::move(answers))) {
    SetMessageBoxHandler(box);
  }
  ~BoxScope() { SetMessageBoxHandler(nullptr); }
  std::shared_ptr<ScriptedBox> box;
};

TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(EncodeDateTime(year, month, day, hour, min, sec, 0, value));
  return value;
}

// ---- volume paths without a medium ---------------------------------------

TEST(VolumePathsTest, CheckVolumePresentOnPathsThatNeedNoSearch) {
  // Result 0 means the path can be used as it stands and 2 that its medium is not there. Result 1,
  // a medium found and the path rewritten, needs a real medium and is checked further down.
  const struct {
    std::string path;
    int result;
  } cases[] = {
      {"", 2},
      {"/home/u/data", 0},
      {"relative", 0},
      {":ZvNoSuchLabel:/x", 2},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    // The label is an output as well: it must be emptied even when no medium is found, or a caller
    // would go on with an old one.
    std::string label = "old";
    EXPECT_EQ(CheckVolumePresent(path, label, false), c.result) << c.path;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(label, "");
  }
  EXPECT_FALSE(IsVolumePathAvailable(""));
  EXPECT_TRUE(IsVolumePathAvailable("relative"));
  EXPECT_FALSE(IsVolumePathAvailable(":ZvNoSuchLabel:/x"));
  // Without a medium the path comes back unchanged, so a caller cannot tell failure from an empty
  // result.
  EXPECT_EQ(ResolveVolumePath(":ZvNoSuchLabel:/x", false), ":ZvNoSuchLabel:/x");
}

TEST(VolumePathsTest, AMissingMediumIsAskedForUntilTheUserCancels) {
  BoxScope scope({mrRetry, mrRetry});
  // The label holds a quote, which the box text doubles inside its own quotes: Zv"NoSuch is shown
  // as "Zv""NoSuch".
  std::string path = ":Zv\"NoSuch:/x";
  std::string label;
  EXPECT_EQ(CheckVolumePresent(path, label, true), 2);
  ASSERT_EQ(scope.box->shown.size(), 3u);  // two retries, then Cancel
  EXPECT_NE(scope.box->shown[0].find("\"Zv\"\"NoSuch\""), std::string::npos)
      << scope.box->shown[0];
  EXPECT_EQ(path, ":Zv\"NoSuch:/x");

  // Without asking no box appears; MakeVolumePath asks once and gives up
  // on Cancel.
  BoxScope cancel({});
  EXPECT_EQ(CheckVolumePresent(path, label, false), 2);
  EXPECT_EQ(MakeVolumePath(":ZvNoSuchLabel:/x"), "");
  // One box for two calls: the one from CheckVolumePresent with asking switched off adds none.
  EXPECT_EQ(cancel.box->shown.size(), 1u);
}

TEST(VolumePathsTest, DestinationsThatAreThereAndThatAreNot) {
  TempDir dir;
  BoxScope scope({});
  int state = -1;
  EXPECT_EQ(GetDestinationStatus(":ZvNoSuchLabel:/x", state), "Backup destination not available");
  EXPECT_EQ(state, 2);
  const std::string local = GetDestinationStatus(dir.path(), state);
  // Finding the text backwards from position 0 can only match at the start, so this tests for a
  // prefix.
  EXPECT_EQ(local.rfind("Backup destination on a local file system (", 0), 0u) << local;
  EXPECT_NE(local.find(" free of "), std::string::npos) << local;
  EXPECT_EQ(state, 0);
  GetDestinationStatus("relative/folder", state);
  EXPECT_EQ(state, 0);

  std::string path = dir.path();
  EXPECT_TRUE(CheckDestination("Title", path, true));
  EXPECT_EQ(path, dir.path());
  path = ":ZvNoSuchLabel:/x";
  // The last argument is the quiet flag. The list of boxes is still empty after this call, which
  // also covers the status calls above.
  EXPECT_FALSE(ConnectDestination("Title", "user", "", path, true));
  EXPECT_TRUE(scope.box->shown.empty());  // quiet: nothing asked
  EXPECT_FALSE(ConnectDestination("Title", "user", "", path, false));
  EXPECT_EQ(scope.box->shown.size(), 1u);  // the medium is asked for

  EXPECT_EQ(GetPathFileSystem(":ZvNoSuchLabel:/"), fsNotAvail);
  EXPECT_EQ(GetPathFileSystem(""), fsNotAvail);
  // A labelled path counts as removable even while its medium is missing, so the answer cannot
  // depend on finding the drive.
  EXPECT_TRUE(IsRemovableDrivePath(":ZvNoSuchLabel:/"));
}

// ---- drive folders and destination paths ---------------------------------

TEST(VolumePathsTest, DriveFolderNames) {
  // Between the outer colons a doubled colon stands for one in the label: ":A::B:" is the label
  // "A:B", which becomes "A_B" in the folder name. An empty drive gives an empty name, not the
  // bare template.
  const struct {
    const char* templ;
    const char* drive;
    const char* folder;
  } cases[] = {
      {"Drv?", ":BACKUP:", "DrvBACKUP/"},
      {"Lw?", ":Daten:", "LwDaten/"},
      {"Disk", ":BACKUP:", "DiskBACKUP/"},   // no "?": the name is appended
      {"?-?", ":A:", "A-A/"},                // every "?" is filled
      {"Drv?", ":A::B:", "DrvA_B/"},         // ":" cannot be in a folder name everywhere
      {"Drv?", "/proc", "Drvproc/"},         // no label: the mount point's name
      {"Drv?", "", ""},
      {"Drv?", "relative", "relative/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDriveFolderName(c.templ, c.drive), c.folder) << c.templ << " " << c.drive;
  }
  // The root has no last path part to take a name from, so "root" stands in. The check is skipped
  // where the root's file system has a label, as that would be used instead.
  if (GetPathVolumeLabel("/").empty()) {
    EXPECT_EQ(MakeDriveFolderName("Drv?", "/"), "Drvroot/");
  }

  // The way back removes the template's text around the "?": "A-data-B" without "A-" and "-B"
  // leaves "data". A template without the mark gives no name, since nothing tells where it would
  // begin.
  const struct {
    const char* folder;
    const char* templ;
    const char* name;
  } back[] = {
      {"DrvBACKUP", "Drv?", "BACKUP"},
      {"A-data-B", "A-?-B", "data"},
      {"Drv", "Drv?", ""},
      {"DrvX", "NoMark", ""},
  };
  for (const auto& c : back) {
    EXPECT_EQ(DriveLetterFromFolder(c.folder, c.templ), c.name) << c.folder << " " << c.templ;
  }
}

TEST(VolumePathsTest, DestinationPathsByMethod) {
  // Modes 0 and 6 keep the drive folder and the whole path, 1 and 7 the path without the drive, 3
  // just the last folder, and 2 puts everything straight into the base. The base is given without
  // a slash, and the result gains one.
  const struct {
    int mode;
    const char* source;
    const char* path;
  } cases[] = {
      {0, ":DATA:/docs/letters", "/backup/DrvDATA/docs/letters"},
      {6, ":DATA:/docs/letters", "/backup/DrvDATA/docs/letters"},
      {1, ":DATA:/docs/letters", "/backup/docs/letters"},
      {7, ":DATA:/docs/letters", "/backup/docs/letters"},
      {2, ":DATA:/docs/letters", "/backup/"},
      {3, ":DATA:/docs/letters", "/backup/letters"},
      {0, ":DATA:/", "/backup/DrvDATA/"},  // a drive root: the drive folder only
      {1, ":DATA:/", "/backup/"},
      {0, "/proc/sys", "/backup/Drvproc/sys"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDestinationPath(c.mode, "Drv?", "/backup", c.source), c.path)
        << c.mode << " " << c.source;
  }
}

TEST(VolumePathsTest, DriveMappingsSwapOnlyTheLeadingMountPoint) {
  InstallMountDriveRoots();
  // The rows rest on "/proc" being seen as a drive of its own, so the test stops here if it is
  // not.
  ASSERT_EQ(ExtractFileDrive("/proc/x"), "/proc");
  // A map reads "old root=new root", and a slash at the end of either side makes no difference.
  // The second "/proc" in the first row stays, as only the leading one is the drive; "/procfs"
  // merely begins with the same letters.
  const struct {
    const char* path;
    const char* map;
    const char* result;
  } cases[] = {
      {"/proc/x/proc/y", "/proc=/snap/7", "/snap/7/x/proc/y"},
      {"/proc/x", "/proc/=/snap/7/", "/snap/7/x"},
      {"/proc", "/proc=/snap/7", "/snap/7"},
      {"/proc/x", "/proc=", "/proc/x"},         // no new root
      {"/proc/x", "", "/proc/x"},
      {"/procfs/x", "/proc=/snap/7", "/procfs/x"},  // another drive
  };
  for (const auto& c : cases) EXPECT_EQ(MapPathDrive(c.path, c.map), c.result) << c.map;
}

// A folder stored with its disk's label, the disk mounted elsewhere since:
// the folder is looked for on the disk, never guessed to be the whole disk.
TEST(VolumePathsTest, AFolderOfAMovedDiskIsFoundBelowItsNewMountPoint) {
  TempDir Dir;
  const std::string Medium = Dir / "now";
  std::filesystem::create_directories(Medium + "/photos/2024");
  // A folder on the disk with the same name as its label makes the cases ambiguous on purpose. For
  // "/STICK/x/" the existing "STICK/x/" must win over "x/", which is not on the disk, while a path
  // that ends at "/u/STICK/" still means the whole disk.
  std::filesystem::create_directories(Medium + "/STICK/x");
  const std::string Old = Dir / "old";
  // The stored path relative to the drive it is on now. It is what a path falls back to when no
  // part of it is found on the medium.
  const std::string Unmoved = MakeRelativePath(ExtractFileDrive(Old), Old);
  struct {
    const char* Name;
    std::string Path;
    std::string Below;
  } const Cases[] = {
      {"mounted at a folder named after the label", Old + "/u/STICK/photos/2024/", "photos/2024/"},
      {"the whole disk at such a folder", Old + "/u/STICK/", ""},
      {"any other mount point", Old + "/mnt/photos/2024/", "photos/2024/"},
      {"a folder named like the label on the disk", Old + "/STICK/x/", "STICK/x/"},
      {"not on the disk: reported missing, not the disk", Old + "/mnt/music/", Unmoved + "/mnt/music/"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(PathBelowMovedMedium(Case.Path, Medium, "STICK"), Case.Below);
  }
  // On the mount point it had, the path below it is taken as it stands.
  const std::string Here = ExtractFileDrive(Old);
  EXPECT_EQ(PathBelowMovedMedium(Old + "/mnt/music/", Here, "STICK"), Unmoved + "/mnt/music/");
}

TEST(VolumePathsTest, NamesAtADestination) {
  EXPECT_EQ(DefaultZipName(), "ZV-Zip-%date%");
  // The first value switches the check on: with false even a matching name is an ordinary file.
  // Letter case does not count, but the "$" does.
  const struct {
    bool check;
    const char* name;
    bool control;
  } controls[] = {
      {true, "$TimeStamp.zvu", true},  {true, "$timestamp.ZVU", true},
      {true, "vssbackupdoc.xml", true}, {false, "$TimeStamp.zvu", false},
      {true, "TimeStamp.zvu", false},   {true, "$MountPoints.zvu", true},
      {true, "$mountpoints.ZVU", true}, {false, "$MountPoints.zvu", false},
  };
  for (const auto& c : controls) EXPECT_EQ(IsControlFileName(c.check, c.name), c.control) << c.name;
  // Below the base, the record's name is a user's file; the others stay the program's.
  EXPECT_TRUE(IsControlFileIn(true, "$MountPoints.zvu"));
  EXPECT_FALSE(IsControlFileIn(false, "$MountPoints.zvu"));
  EXPECT_TRUE(IsControlFileIn(false, "$TimeStamp.zvu"));
  EXPECT_TRUE(IsLinkFileName("/d/folder.ZvLink"));
  // The link ending needs its dot; a file merely called "zvlink" is no link.
  EXPECT_FALSE(IsLinkFileName("/d/zvlink"));
}

// ---- placeholders ----------------------------------------------------------

TEST(VolumePathsTest, LogNamePlaceholders) {
  const TDateTime summer = At(2024, 6, 15, 10, 20, 30);
  // Placeholder names match in any letter case, and a "%" that opens none stays. June 15, 2024
  // falls in week 24. December 30, 2024 is a Monday whose Thursday is January 2, hence 2025-01;
  // January 1, 2021 is a Friday whose Thursday was December 31, hence 2020-53. For a missing
  // medium the drive is its label part and the volume is empty.
  const struct {
    const char* text;
    TDateTime now;
    std::string result;
  } cases[] = {
      {"%DATE%_%Time%.log", summer, "2024-06-15_102030.log"},
      {"%yam%/%YEAR%/%year%", summer, "2024-06/2024/2024"},
      {"%yaw%", summer, "2024-24"},
      // The week belongs to the year that holds its Thursday, so the last
      // days of December can belong to the next year's first week and the
      // first days of January to the last week of the year before.
      {"%yaw%", At(2024, 12, 30), "2025-01"},
      {"%yaw%", At(2021, 1, 1), "2020-53"},
      {"%username%@%computername%", summer, GetCurrentUserName() + "@" + GetLocalComputerName()},
      {"%dest%|%drive%|%volume%|", summer, ":ZvNoSuchLabel:/x|:ZvNoSuchLabel:||"},
      {"no placeholders 100%", summer, "no placeholders 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandDestinationPlaceholders(c.text, ":ZvNoSuchLabel:/x", c.now), c.result)
        << c.text;
  }
}

TEST(VolumePathsTest, EnvironmentPlaceholders) {
  setenv("ZV_TEST_VALUE", "abc", 1);
  // The variable is removed so that the environment the test runs in cannot supply a value. An
  // unset one leaves its placeholder standing, which keeps the mistake visible in the resulting
  // name.
  unsetenv("ZV_TEST_UNSET");
  EXPECT_EQ(ExpandVolumeAndEnvPlaceholders("%VOLUME%-%evar(ZV_TEST_VALUE)%-%evar(ZV_TEST_UNSET)%",
                                           "Stick", 0),
            "Stick-abc-%evar(ZV_TEST_UNSET)%");
  // A name needs a "%" on both sides. In "50% of %ZV_TEST_VALUE" the pair encloses " of ", which
  // is no variable, and the rest has no closing mark. In the last row the pair around the name is
  // replaced and the single "%" at the end stays.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"%ZV_TEST_VALUE%/x", "abc/x"},
      {"%ZV_TEST_UNSET%/x", "%ZV_TEST_UNSET%/x"},
      {"50% of %ZV_TEST_VALUE", "50% of %ZV_TEST_VALUE"},
      {"a%ZV_TEST_VALUE%b%", "aabcb%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPercentEnvVars(c.text), c.result) << c.text;
}

// ---- with a real labelled medium (root only) ---------------------------------

TEST(VolumePathsTest, AVolumePathResolvesToWhereItsMediumIsMounted) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("ZvVol");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  const std::string mount = image.MountPoint();

  EXPECT_EQ(ResolveVolumePath(":" + label + ":/x", false), mount + "/x");
  std::string path = ":" + label + ":/x/y";
  std::string found;
  // With the medium mounted the result is 1: the path now starts at the mount point and the label
  // is filled in, so callers must go on with the changed path.
  EXPECT_EQ(CheckVolumePresent(path, found, true), 1);
  EXPECT_EQ(path, mount + "/x/y");
  EXPECT_EQ(found, label);

  // MakeVolumePath turns a path round in either direction: a mounted path becomes a labelled one,
  // and a labelled one becomes the path where the medium is mounted now.
  EXPECT_EQ(MakeVolumePath(mount + "/data"), ":" + label + ":/data");
  EXPECT_EQ(MakeVolumePath(":" + label + ":/data"), mount + "/data");
  EXPECT_EQ(SetPathVolumeLabel(mount, label), ":" + label + ":");
  EXPECT_EQ(GetPathFileSystem(":" + label + ":/"), fsExt4);
  // Where a label exists it names the drive folder, not the last part of the mount point.
  EXPECT_EQ(MakeDriveFolderName("Drv?", mount), "Drv" + label + "/");
  EXPECT_EQ(ExpandDestinationPlaceholders("%volume%|%drive%", mount + "/d"), label + "|" + mount);
  EXPECT_EQ(ExpandDestinationPlaceholders("%volume%", ":" + label + ":/d"), label);

  int state = -1;
  const std::string status = GetDestinationStatus(":" + label + ":/x", state);
  EXPECT_EQ(status.rfind("Backup destination on a local file system " + mount + " (", 0), 0u) << status;
  EXPECT_EQ(state, 0);

  path = ":" + label + ":/backup";
  EXPECT_TRUE(CheckDestination("Title", path, true));
  EXPECT_EQ(path, mount + "/backup");
}

TEST(VolumePathsTest, ALabelWithAColonSurvivesTheRoundTrip) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("Zv:");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  const std::string volumePath = MakeVolumePath(image.MountPoint() + "/data");
  std::string doubled = label;
  // The colon ends a label in a path, so one inside it has to be written twice. A label starting
  // "Zv:" is expected as ":Zv::", and resolving must read the pair as one colon to find the medium
  // again.
  doubled.insert(doubled.find(':'), ":");
  EXPECT_EQ(volumePath, ":" + doubled + ":/data");
  EXPECT_EQ(ResolveVolumePath(volumePath, false), image.MountPoint() + "/data");
}

}  // namespace
