#include "platform/MediumPresence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A desktop with one user "u": a stick "STICK" plugged in, a second one
// not, and the folder of a third, "LEFT", left behind after unplugging with
// an old backup folder in it; fstab records /mnt/backup (not mounted: its
// empty folder is there) and /srv/data (mounted).
TMediumFacts DesktopFacts() {
  TMediumFacts Facts;
  Facts.MountedPoints = {"/", "/srv/data", "/media/u/STICK"};
  Facts.FstabPoints = {"/", "/mnt/backup", "/srv/data"};
  const std::set<std::string> Roots = {"/media", "/media/u", "/run/media", "/run/media/u"};
  Facts.IsMediaRoot = [Roots](const std::string& Dir) { return Roots.count(Dir) > 0; };
  const std::set<std::string> Existing = {"/home", "/home/u", "/media",
                                          "/media/u", "/media/u/STICK",
                                          "/media/u/STICK/backup", "/media/u/LEFT",
                                          "/media/u/LEFT/backup", "/mnt", "/mnt/backup",
                                          "/srv", "/srv/data", "/media/plain",
                                          "/run", "/run/media"};
  Facts.Exists = [Existing](const std::string& Path) { return Existing.count(Path) > 0; };
  return Facts;
}

TEST(MediumPresenceTest, AFolderOfADiskThatIsNotThereIsFound) {
  struct TCase {
    const char* Path;
    const char* Absent;  // empty: may be written
  } const Cases[] = {
      {"/home/u/backup", ""},
      {"/home/u/new/deeper", ""},
      {"/media/u/STICK/backup", ""},
      {"/media/u/STICK/backup/new", ""},
      {"/media/u/STICK", ""},
      // The stick that is not plugged in: its folder is not there.
      {"/media/u/OTHER/backup", "/media/u/OTHER"},
      {"/media/u/OTHER", "/media/u/OTHER"},
      // No disk of the user's mounted yet: not even the user's folder.
      {"/run/media/u/OTHER/backup", "/run/media/u"},
      {"/media/usb/backup", "/media/usb"},
      // A user's media folder that is not there yet.
      {"/media/w/DISK/backup", "/media/w"},
      // A folder left behind where a disk was mounted, and what is below it.
      {"/media/u/LEFT", "/media/u/LEFT"},
      {"/media/u/LEFT/backup", "/media/u/LEFT"},
      {"/media/u/LEFT/backup/new", "/media/u/LEFT"},
      {"/media/plain", "/media/plain"},
      {"/media/plain/new", "/media/plain"},
      // The media folders themselves are no disks.
      {"/media", ""},
      {"/media/u", ""},
      {"/run/media", ""},
      // fstab's disk that is not mounted, on and below its mount point.
      {"/mnt/backup", "/mnt/backup"},
      {"/mnt/backup/daily", "/mnt/backup"},
      {"/mnt/backupcopy", ""},
      {"/srv/data/daily", ""},
      {"/", ""},
  };
  const TMediumFacts Facts = DesktopFacts();
  for (const TCase& Case : Cases) {
    EXPECT_EQ(FindAbsentMediumFolder(Case.Path, Facts), Case.Absent) << Case.Path;
  }
}

class MediumPlacesTest : public ::testing::Test {
protected:
  void TearDown() override { OverrideMediumPlaces(std::nullopt); }
  zvtest::TempDir Dir;
};

// The system's own facts, with the places a test gives: links and relative
// spellings are judged where they lead.
TEST_F(MediumPlacesTest, TheSystemsFactsDecide) {
  const std::string Root = fs::canonical(Dir.path()).string();
  const std::string Media = Root + "/media";
  const std::string Point = Root + "/mnt/disk";
  fs::create_directories(Media + "/tester/STICK");
  fs::create_directories(Point);
  zvtest::WriteFileBytes(Root + "/fstab", "LABEL=DISK " + Point + " ext4 noauto 0 2\n");
  fs::create_directory_symlink(Media + "/tester", Root + "/link");
  TMediumPlaces Places;
  Places.MediaRoots = {Media, Media + "/tester"};
  Places.FstabFile = Root + "/fstab";
  OverrideMediumPlaces(Places);

  // STICK's folder is there, the stick is not mounted on it.
  EXPECT_EQ(AbsentMediumFolder(Media + "/tester/STICK/backup"), Media + "/tester/STICK");
  EXPECT_EQ(AbsentMediumFolder(Media + "/tester"), "");
  EXPECT_EQ(AbsentMediumFolder(Media + "/tester/GONE/backup"), Media + "/tester/GONE");
  EXPECT_EQ(AbsentMediumFolder(Root + "/link/GONE/backup"), Media + "/tester/GONE");
  EXPECT_EQ(AbsentMediumFolder(Media + "/tester/STICK/../GONE"), Media + "/tester/GONE");
  EXPECT_EQ(AbsentMediumFolder(Point + "/daily"), Point);
  EXPECT_EQ(AbsentMediumFolder(Root + "/elsewhere/daily"), "");

  // Once a disk is mounted there, it may be written.
  zvtest::ScopedTmpfs Disk(Point, "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(AbsentMediumFolder(Point + "/daily"), "");
  zvtest::ScopedTmpfs Stick(Media + "/tester/STICK", "1m");
  ASSERT_TRUE(Stick.Mounted());
  EXPECT_EQ(AbsentMediumFolder(Media + "/tester/STICK/backup"), "");
  EXPECT_EQ(AbsentMediumFolder(Root + "/link/STICK/backup"), "");
}

}  // namespace
