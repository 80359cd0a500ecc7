/*
 * Tests how paths are matched to mounted volumes: by a label written between colons, by the mount
 * point above a folder, and by what the file system tells about itself. The first tests need no
 * special medium and cover path splitting, absent labels and an ordinary temporary folder. The
 * rest make a small labelled image, mount it and compare the answers with its label, UUID or
 * volume number, and skip with the reason if mounting fails. In these the temporary folder is
 * declared before the image, so the image is unmounted first.
 */
#include "core/WinDevUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "VolumeTestMounts.h"
#include "core/PathUtils.h"
#include "support/TestSupport.h"

namespace {

using zvtest::LabelledImage;
using zvtest::TempDir;

// Strips the line end from a tool's output so that it can be compared or put into another command.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// In ":A::B:/x" the pair of colons becomes one colon of the label and the next single colon ends
// it, giving "A:B". The slash after the closing colon is dropped, which leaves "x".
TEST(WinDevUtilsTest, VolumeFormsAreSplitAtTheClosingColon) {
  const struct {
    const char* path;
    bool isVolume;
    const char* label;
    const char* rest;
  } cases[] = {
      {":BACKUP:/Data/Mail", true, "BACKUP", "Data/Mail"},
      {":A::B:/x", true, "A:B", "x"},   // a doubled ":" is one ":" of the label
      {":A/B:/x", true, "A/B", "x"},    // a "/" inside the label does not end it
      {":BACKUP:", true, "BACKUP", ""},
      {":BACKUP:/", true, "BACKUP", ""},
      {"/media/BACKUP", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // Both strings start with old text to show that they are emptied when the path is not a volume
    // form.
    std::string label = "old", rest = "old";
    EXPECT_EQ(SplitVolumePath(c.path, label, rest), c.isVolume) << c.path;
    EXPECT_EQ(label, c.label) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }
}

TEST(WinDevUtilsTest, KindsOfPathsThatNeedNoMedium) {
  TempDir dir;
  const struct {
    std::string path;
    int kind;
  } cases[] = {
      {"relative/folder", dkNoDrive},
      {"", dkNoDrive},
      {dir.path(), dkLocal},
      {dir / "not/yet/there", dkLocal},  // a destination created later still has a drive
      {":ZvNoSuchLabel:/x", dkNotAvailable},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPathDriveKind(c.path), c.kind) << c.path;
  EXPECT_TRUE(IsLocalDrivePath(dir.path()));
  EXPECT_EQ(GetPathDriveType(":ZvNoSuchLabel:/x"), DRIVE_NO_ROOT_DIR);
}

TEST(WinDevUtilsTest, AnAbsentMediumHasNoLabelNoSpaceAndNoInfo) {
  std::string label;
  EXPECT_FALSE(GetVolumeLabel(":ZvNoSuchLabel:/x", label));
  // The string is filled with this text even though the call fails, so callers must go by the
  // return value and not by the string.
  EXPECT_EQ(label, "not available");
  EXPECT_FALSE(CanReadVolumeInfo(":ZvNoSuchLabel:/"));
  EXPECT_EQ(FindDriveByLabel("ZvNoSuchLabel", 0), "");
  EXPECT_EQ(FindDriveByLabel("", 0), "");
  EXPECT_EQ(GetDiskFreeBytes(":ZvNoSuchLabel:/"), 0);
  EXPECT_EQ(GetDiskTotalBytes("/no/such/folder"), 0);
  for (int kind = 0; kind < 4; ++kind) {
    EXPECT_EQ(GetVolumeInfoText("", kind), "") << kind;
    EXPECT_EQ(GetVolumeInfoText(":ZvNoSuchLabel:/", kind), "") << kind;
  }
  EXPECT_EQ(GetVolumeGuidName(""), "");
}

TEST(WinDevUtilsTest, AFolderOnAMountedDriveHasSpaceAndInfo) {
  TempDir dir;
  std::string label;
  EXPECT_TRUE(GetVolumeLabel(dir.path(), label));
  EXPECT_TRUE(CanReadVolumeInfo(dir.path()));
  EXPECT_GT(GetDiskTotalBytes(dir.path()), 0);
  EXPECT_LE(GetDiskFreeBytes(dir.path()), GetDiskTotalBytes(dir.path()));
  EXPECT_FALSE(GetRootFileSystemName(dir.path()).empty());
  // Kind 1 is a serial of two groups of four hex digits, kind 3 a number given as text. Kind 4 is
  // outside the known range and gives an empty string.
  EXPECT_TRUE(std::regex_match(GetVolumeInfoText(dir.path(), 1),
                               std::regex("[0-9A-F]{4}-[0-9A-F]{4}")));
  EXPECT_GT(std::stoi(GetVolumeInfoText(dir.path(), 3)), 0);
  EXPECT_EQ(GetVolumeInfoText(dir.path(), 4), "");
  // A folder that is no mount point has no volume name of its own.
  EXPECT_EQ(GetVolumeGuidName(dir.path()), "");
}

TEST(WinDevUtilsTest, DriveRootsOfPathsAreMountPoints) {
  // Has to run before ExtractFileDrive, which then answers with mount points.
  InstallMountDriveRoots();
  EXPECT_EQ(ExtractFileDrive("/proc/self/mountinfo"), "/proc");
  // /proc is a mount point, but "/procfs" only starts with the same letters. The match must end at
  // a slash or at the end of the path, so the root remains.
  EXPECT_EQ(ExtractFileDrive("/procfs"), "/");
}

// ---- with a real labelled medium (root only) -------------------------------

TEST(WinDevUtilsTest, ALabelledExt4ImageIsFoundAndDescribed) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("ZvExt");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  const std::string root = image.MountPoint() + "/";

  EXPECT_EQ(FindDriveByLabel(label, 0), root);
  // Labels compare without regard to case.
  std::string lower = label;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(FindDriveByLabel(lower, 0), root);

  std::string read;
  EXPECT_TRUE(GetVolumeLabel(image.MountPoint() + "/sub/dir", read));
  EXPECT_EQ(read, label);
  EXPECT_EQ(GetPathVolumeLabel(":" + label + ":/"), label);
  EXPECT_EQ(GetPathDriveKind(":" + label + ":/x"), dkLocal);  // a loop device is a fixed disk
  EXPECT_EQ(GetRootFileSystemName(root), "ext4");
  EXPECT_EQ(GetVolumeInfoText(root, 3), "255");

  const std::string uuid = Trimmed(zvtest::Run("blkid -o value -s UUID " +
                                               zvtest::ShellQuote(image.Image())).out);
  ASSERT_FALSE(uuid.empty());
  EXPECT_EQ(GetVolumeGuidName(root), "UUID=" + uuid);
  // The serial is the first eight digits of the UUID in capitals, so a UUID beginning 1a2b3c4d is
  // shown as 1A2B-3C4D.
  std::string serial;
  for (char c : uuid.substr(0, 8)) serial += static_cast<char>(std::toupper(c));
  EXPECT_EQ(GetVolumeInfoText(root, 1), serial.substr(0, 4) + "-" + serial.substr(4));

  const int64_t total = GetDiskTotalBytes(":" + label + ":/");
  // The image is 8 MiB, but the file system's own tables take part of it, so the total is tested
  // as a range.
  EXPECT_GT(total, 4 * 1024 * 1024);
  EXPECT_LE(total, 8 * 1024 * 1024);
}

TEST(WinDevUtilsTest, AUserWhoMayNotReadTheDeviceStillFindsTheLabel) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("ZvUser");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The user is switched in a child because root rights, once dropped, cannot be regained, and the
  // parent needs them to unmount.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since setgid is no longer allowed after setuid. The child ends with 2
    // if the switch fails, 1 for a wrong answer and 0 for the right one. _exit skips the
    // destructors, which would otherwise run in the child too.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(FindDriveByLabel(label, 0) == image.MountPoint() + "/" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WinDevUtilsTest, AFatImageShowsItsVolumeIdAsSerial) {
  TempDir dir;
  // FAT labels hold at most 11 characters: five letters and up to five digits of the process
  // number make 10.
  const std::string label = zvtest::UniqueLabel("ZVFAT");
  LabelledImage image(dir, "vfat", label, "-i 1A2B3C4D");
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  EXPECT_EQ(GetVolumeInfoText(image.MountPoint(), 1), "1A2B-3C4D");
  EXPECT_EQ(GetRootFileSystemName(image.MountPoint()), "FAT32");
  EXPECT_EQ(FindDriveByLabel(label, 0), image.MountPoint() + "/");
}

TEST(WinDevUtilsTest, OnlyAMountOfTheWholeFileSystemIsTheMediumsRoot) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("ZvBind");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  // A subfolder of the medium is bound to another place first; then the
  // medium's own mount goes and comes back, so the subfolder's mount comes
  // earlier in the table.
  const std::string sub = dir / "sub-view";
  const std::string again = dir / "again";
  // Read before the unmount, as the mount point no longer leads to the device afterwards. The
  // bound subfolder keeps the file system in use, so the loop device stays attached in between.
  const std::string device =
      Trimmed(zvtest::Run("findmnt -n -o SOURCE " + zvtest::ShellQuote(image.MountPoint())).out);
  ASSERT_EQ(zvtest::Run("mkdir " + zvtest::ShellQuote(image.MountPoint() + "/photos") + " " +
                        zvtest::ShellQuote(sub) + " " + zvtest::ShellQuote(again) +
                        " && mount --bind " + zvtest::ShellQuote(image.MountPoint() + "/photos") +
                        " " + zvtest::ShellQuote(sub) + " && umount " +
                        zvtest::ShellQuote(image.MountPoint()) + " && mount " + device + " " +
                        zvtest::ShellQuote(again))
                .exitCode,
            0);
  EXPECT_EQ(FindDriveByLabel(label, 0), again + "/");
  // These two mounts are undone here because the image object unmounts only its own mount point.
  zvtest::Run("umount " + zvtest::ShellQuote(again) + "; umount " + zvtest::ShellQuote(sub));
}

TEST(WinDevUtilsTest, ALabelWithAColonIsReachedThroughItsDoubledForm) {
  TempDir dir;
  const std::string label = zvtest::UniqueLabel("Zv:");
  LabelledImage image(dir, "ext4", label);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  std::string escaped = label;
  // Doubles the colon inside the label: "Zv:123" becomes "Zv::123" and the path ":Zv::123:/x".
  escaped.insert(escaped.find(':'), ":");
  EXPECT_EQ(GetPathDriveKind(":" + escaped + ":/x"), dkLocal);
  EXPECT_EQ(GetPathVolumeLabel(":" + escaped + ":/"), label);
}

}  // namespace
