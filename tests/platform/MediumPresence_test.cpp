#include "platform/MediumPresence.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A desktop with one user "u": a stick "STICK" plugged in, a second one
// not, and the folder of a third, "LEFT", left behind after unplugging with
// an old backup folder in it; fstab records /mnt/backup (not mounted: its
// empty folder is there, a disk of its own is mounted inside) and /srv/data
// (mounted). Directly in /media: a disk mounted at /media/backup, two disk
// folders below /media/disks (one mounted), the user's own folder
// /media/data with earlier backups, and an empty /media/plain.
TMediumFacts DesktopFacts() {
  TMediumFacts Facts;
  Facts.MountedPoints = {"/",          "/run",         "/srv/data", "/media/u/STICK",
                         "/media/backup", "/media/disks/usb1", "/mnt/backup/inner"};
  Facts.FstabPoints = {"/", "/mnt/backup", "/srv/data"};
  const std::set<std::string> Roots = {"/media", "/media/u", "/run/media", "/run/media/u"};
  Facts.IsMediaRoot = [Roots](const std::string& Dir) { return Roots.count(Dir) > 0; };
  const std::set<std::string> Existing = {
      "/home",           "/home/u",           "/media",          "/media/u",
      "/media/u/STICK",  "/media/u/STICK/backup", "/media/u/LEFT", "/media/u/LEFT/backup",
      "/mnt",            "/mnt/backup",       "/mnt/backup/inner", "/srv",
      "/srv/data",       "/media/plain",      "/run",            "/run/media",
      "/media/backup",   "/media/backup/nightly", "/media/disks", "/media/disks/usb1",
      "/media/disks/usb2", "/media/data",     "/media/data/old"};
  Facts.Exists = [Existing](const std::string& Path) { return Existing.count(Path) > 0; };
  Facts.IsEmpty = [Existing](const std::string& Path) {
    const std::string Inside = Path + "/";
    return std::none_of(Existing.begin(), Existing.end(), [&](const std::string& Item) {
      return Item.compare(0, Inside.size(), Inside) == 0;
    });
  };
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
      // Directly in /media only an empty folder is one left behind.
      {"/media/plain", "/media/plain"},
      {"/media/plain/new", "/media/plain"},
      // A disk mounted directly in /media, or deeper, is there.
      {"/media/backup/nightly", ""},
      {"/media/backup", ""},
      {"/media/disks/usb1/backup", ""},
      // The user's own folder in /media is a folder, and so is what it holds.
      {"/media/data/old", ""},
      {"/media/data/new", ""},
      {"/media/disks/usb2/backup", ""},
      // The media folders themselves are no disks.
      {"/media", ""},
      {"/media/u", ""},
      {"/run/media", ""},
      // fstab's disk that is not mounted, on and below its mount point; a
      // disk mounted inside it is there.
      {"/mnt/backup", "/mnt/backup"},
      {"/mnt/backup/daily", "/mnt/backup"},
      {"/mnt/backup/inner/daily", ""},
      {"/mnt/backupcopy", ""},
      {"/srv/data/daily", ""},
      {"/", ""},
  };
  const TMediumFacts Facts = DesktopFacts();
  for (const TCase& Case : Cases) {
    EXPECT_EQ(FindAbsentMediumFolder(Case.Path, Facts), Case.Absent) << Case.Path;
  }
}

// "/media/<name>" is a person's media folder only for a person's account:
// the running user's, or one in the login range; a system account such as
// Debian's "backup" has no desktop that mounts disks there.
TEST(MediumPresenceTest, APersonsMediaFolderBelongsToAPersonsAccount) {
  const struct passwd* Me = getpwuid(getuid());
  ASSERT_NE(Me, nullptr);
  EXPECT_TRUE(IsPersonAccount(Me->pw_name));
  for (const char* System : {"backup", "daemon", "nobody", "www-data"}) {
    if (getpwnam(System) != nullptr && getpwnam(System)->pw_uid != getuid()) {
      EXPECT_FALSE(IsPersonAccount(System)) << System;
    }
  }
  EXPECT_FALSE(IsPersonAccount("no-such-account-zv"));
  EXPECT_FALSE(IsPersonAccount(""));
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

// An fstab mount point written through a link is where the link leads,
// which is where the kernel mounts the disk: the folder left behind there
// (stale files and all) is a disk that is not mounted, whichever way the
// path to it is written.
TEST_F(MediumPlacesTest, AnFstabMountPointWrittenThroughALinkIsGuarded) {
  const std::string Root = fs::canonical(Dir.path()).string();
  fs::create_directories(Root + "/data/projects");
  zvtest::WriteFileBytes(Root + "/data/projects/stale.dat", "stale\n");
  fs::create_directory_symlink("data", Root + "/lnk");
  zvtest::WriteFileBytes(Root + "/fstab", "LABEL=DISK " + Root + "/lnk ext4 noauto 0 2\n");
  TMediumPlaces Places;
  Places.MediaRoots = {Root + "/media"};
  Places.FstabFile = Root + "/fstab";
  OverrideMediumPlaces(Places);

  for (const std::string& Path : {Root + "/data/projects", Root + "/lnk/projects", Root + "/data"})
    EXPECT_EQ(AbsentMediumFolder(Path), Root + "/data") << Path;
  EXPECT_EQ(FstabDevicesOf(Root + "/data"), std::vector<std::string>{"LABEL=DISK"});

  zvtest::ScopedTmpfs Disk(Root + "/lnk", "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(AbsentMediumFolder(Root + "/data/projects"), "");
  EXPECT_EQ(AbsentMediumFolder(Root + "/lnk/projects"), "");
}

// With real mounts: a disk mounted anywhere inside the shared media folder
// is there, a folder of the user's that holds files is a folder, and only
// a missing or empty folder (or one in a person's media folder with nothing
// mounted) is a disk that is not plugged in.
TEST_F(MediumPlacesTest, WhatIsMountedOrHoldsFilesInTheMediaFolderIsThere) {
  const std::string Root = fs::canonical(Dir.path()).string();
  const std::string Media = Root + "/media";
  fs::create_directories(Media + "/tester/LEFT/backup");
  fs::create_directories(Media + "/data/old");
  zvtest::WriteFileBytes(Media + "/data/old/a.txt", "a");
  fs::create_directories(Media + "/empty");
  TMediumPlaces Places;
  Places.MediaRoots = {Media, Media + "/tester"};
  Places.FstabFile = Root + "/fstab";
  OverrideMediumPlaces(Places);
  zvtest::ScopedTmpfs Backup(Media + "/backup", "1m");
  if (!Backup.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  zvtest::ScopedTmpfs Deeper(Media + "/disks/usb1", "1m");
  ASSERT_TRUE(Deeper.Mounted());
  struct TCase {
    std::string Path, Absent;
  } const Cases[] = {
      {Media + "/backup/nightly", ""},
      {Media + "/disks/usb1/backup", ""},
      {Media + "/data/old", ""},
      {Media + "/data/new/deeper", ""},
      {Media + "/empty/backup", Media + "/empty"},
      {Media + "/gone/backup", Media + "/gone"},
      {Media + "/tester/LEFT/backup", Media + "/tester/LEFT"},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(AbsentMediumFolder(Case.Path), Case.Absent) << Case.Path;
}

}  // namespace
