/*
 * Feeds fixed mount tables and fstab texts to the parsers, then looks paths up in the parsed
 * entries by index. The real mount table is read as well, before and after a tmpfs is mounted and
 * unmounted. Block device lookups run against a small sysfs tree built in a temporary folder,
 * where device numbers lead through symlinks to the device folders. The entry order of the sample
 * table matters, because the lookup tests name their expected mounts by index.
 */
#include "platform/Mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace {

// Lines as the kernel writes them: optional fields of varying number before
// the "-", and blanks, tabs and backslashes in names as octal escapes.
const char* const kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "40 22 8:17 / /media/u/My\\040Disk rw,nosuid shared:40 master:3 - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /media/u/tab\\011and\\134slash rw - exfat /dev/sdc1 rw\n"
    "42 22 0:50 / /media/usb rw - nfs4 server:/export/back\\040up rw\n"
    "43 22 8:17 /photos /home/u/Photos rw - vfat /dev/sdb1 rw\n"
    "garbage line without the separator\n"
    "44 22 x:y / /bad rw - ext4 /dev/sdd1 rw\n"
    "45 22 0:60 / /media/usb rw - tmpfs tmpfs rw\n";

TEST(MountsTest, MountInfoFieldsAreDecoded) {
  const std::vector<TMountEntry> mounts = ParseMountInfo(kMountInfo);
  // Entries keep the order of the text, so with two of the nine lines dropped, the tmpfs on the
  // last line gets index 6.
  ASSERT_EQ(mounts.size(), 7u);  // the two malformed lines are skipped

  // This line has two optional fields, shared:40 and master:3, while others have none. Type and
  // source therefore have to be found from the "-" and not by a fixed field number.
  EXPECT_EQ(mounts[2].MountPoint, "/media/u/My Disk");
  EXPECT_EQ(mounts[2].FsType, "vfat");
  EXPECT_EQ(mounts[2].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[2].Major, 8u);
  EXPECT_EQ(mounts[2].Minor, 17u);
  EXPECT_EQ(mounts[2].Root, "/");

  EXPECT_EQ(mounts[3].MountPoint, "/media/u/tab\tand\\slash");
  EXPECT_EQ(mounts[4].Source, "server:/export/back up");
  // Root is the folder inside the file system that is mounted. Entries 2 and 5 share device 8:17
  // and differ in this field.
  EXPECT_EQ(mounts[5].Root, "/photos");
  EXPECT_EQ(mounts[5].MountPoint, "/home/u/Photos");
}

// fstab: blanks or tabs between fields, comments, entries without a folder.
TEST(MountsTest, FstabNamesTheMountPointsOfItsEntries) {
  // The swap entry names no folder and the last entry has no type field, so neither is expected
  // below. The nfs4 entry shows that three fields are enough. The Backup entry also checks that a
  // trailing slash is dropped from the mount point and that a line may end in CR LF.
  const char* const Fstab =
      "# /etc/fstab: static file system information.\n"
      "\n"
      "UUID=0a1b /               ext4    errors=remount-ro 0       1\n"
      "  # an indented comment /not/a/point\n"
      "LABEL=Backup\t/media/My\\040Backup/\text4\tnoauto,user\t0 0\r\n"
      "/swapfile none swap sw 0 0\n"
      "server:/export /mnt/nfs nfs4\n"
      "tmpfs /tmp\n";
  EXPECT_EQ(ParseFstabMountPoints(Fstab),
            (std::vector<std::string>{"/", "/media/My Backup", "/mnt/nfs"}));
  // The device each names stays as written: it tells which disk belongs there.
  std::vector<std::string> Devices;
  for (const TFstabEntry& Entry : ParseFstabEntries(Fstab)) Devices.push_back(Entry.Device);
  EXPECT_EQ(Devices, (std::vector<std::string>{"UUID=0a1b", "LABEL=Backup", "server:/export"}));
  EXPECT_TRUE(ParseFstabMountPoints("").empty());
}

// An escape needs a backslash and three octal digits. "\040" becomes a blank, but "\04" is one
// digit short and 8 in "\089" is not octal, so both come back unchanged, as does a lone backslash.
TEST(MountsTest, EscapesThatAreNotThreeOctalDigitsStay) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\040b", "a b"},   {"\\134", "\\"},     {"end\\04", "end\\04"},
      {"\\089x", "\\089x"}, {"plain", "plain"}, {"\\", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeMountField(c.in), c.out) << c.in;
}

// A mount point matches at a folder boundary, so "/procfs" falls back to the root mount although
// "/proc" is a prefix of its text. Of equal mount points the later entry wins: "/media/usb/x"
// yields 6, not 4. A relative or empty path gives -1.
TEST(MountsTest, TheLongestWholeFolderPrefixHoldsAPath) {
  const std::vector<TMountEntry> mounts = ParseMountInfo(kMountInfo);
  const struct {
    const char* path;
    int index;
  } cases[] = {
      {"/", 0},
      {"/etc/passwd", 0},
      {"/proc", 1},
      {"/proc/self/mountinfo", 1},
      {"/procfs", 0},  // not inside "/proc"
      {"/media/u/My Disk/file", 2},
      {"/media/u/My Disk", 2},
      {"/media/u/My Disk/", 2},
      {"/media/u/My", 0},
      // Mounted twice on the same folder: only the later mount is visible.
      {"/media/usb/x", 6},
      {"/media/usbstick/x", 0},
      {"/home/u/Photos/2024", 5},
      {"relative/path", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindMountIndex(mounts, c.path), c.index) << c.path;
}

TEST(MountsTest, TheRealTableHoldsTheRootAndEveryPath) {
  const std::vector<TMountEntry> mounts = ReadMountTable();
  ASSERT_FALSE(mounts.empty());
  const int root = FindMountIndex(mounts, "/");
  ASSERT_GE(root, 0);
  EXPECT_EQ(mounts[root].MountPoint, "/");
  zvtest::TempDir dir;
  // Any absolute path lies at least below "/", so the lookup must find some mount here.
  EXPECT_GE(FindMountIndex(mounts, dir.path()), 0);
}

// The table is kept between questions: a mount and an unmount in between
// must still show at once.
TEST(MountsTest, TheTableFollowsMountsAndUnmounts) {
  zvtest::TempDir dir;
  const std::string point = dir / "mnt";
  ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
  // The lookup also succeeds when nothing is mounted on the folder, by returning the mount that
  // holds its parent. Comparing the mount point itself tells the two cases apart.
  const auto mounted = [&point] {
    const std::vector<TMountEntry> mounts = ReadMountTable();
    const int index = FindMountIndex(mounts, point);
    return index >= 0 && mounts[index].MountPoint == point;
  };
  EXPECT_FALSE(mounted());
  if (zvtest::Run("mount -t tmpfs -o size=1m tmpfs " + zvtest::ShellQuote(point)).exitCode != 0)
    GTEST_SKIP() << "no mounts here";
  EXPECT_TRUE(mounted());
  // The second question comes with no change in between, so an answer served from the kept table
  // is checked too.
  EXPECT_TRUE(mounted());
  ASSERT_EQ(zvtest::Run("umount " + zvtest::ShellQuote(point)).exitCode, 0);
  EXPECT_FALSE(mounted());
}

// A sysfs tree in miniature: /sys/dev/block/<major:minor> links to the
// device's folder, a partition's disk is its parent folder, and a mapped
// device lists the devices below it in "slaves".
class SysfsFixture : public ::testing::Test {
protected:
  // Builds one device in the tree. The "removable" file belongs to the whole disk, so for a
  // partition it is written one folder up: ".../block/sdb/sdb1" gets "partition" and
  // ".../block/sdb" gets "removable".
  void Device(const std::string& numbers, const std::string& devicePath, bool partition,
              const std::string& removable) {
    const std::string folder = dir.path() + "/sys/devices/" + devicePath;
    ASSERT_EQ(zvtest::Run("mkdir -p " + zvtest::ShellQuote(folder) + " " +
                          zvtest::ShellQuote(dir.path() + "/sys/dev/block"))
                  .exitCode,
              0);
    const std::string disk = partition ? folder.substr(0, folder.rfind('/')) : folder;
    if (partition) zvtest::WriteFileBytes(folder + "/partition", "1\n");
    zvtest::WriteFileBytes(disk + "/removable", removable + "\n");
    // The target is relative to sys/dev/block, so two steps up reach sys and the link stays inside
    // the temporary tree.
    ASSERT_EQ(symlink(("../../devices/" + devicePath).c_str(),
                      (dir.path() + "/sys/dev/block/" + numbers).c_str()),
              0);
  }
  // The source is no device path, which leaves the major and minor numbers as the way to the
  // device.
  TMountEntry Mount(uint32_t major, uint32_t minor) {
    TMountEntry mount;
    mount.MountPoint = "/mnt";
    mount.Source = "UUID=not-a-device-node";
    mount.Major = major;
    mount.Minor = minor;
    return mount;
  }
  std::string SysRoot() const { return dir.path() + "/sys"; }
  zvtest::TempDir dir;
};

TEST_F(SysfsFixture, UsbAndRemovableDisksAreRecognised) {
  Device("8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1", true, "0");
  Device("8:33", "pci0000:00/0000:00:14.0/mmc0/block/sdc/sdc1", true, "1");
  Device("8:1", "pci0000:00/0000:00:17.0/ata1/host0/block/sda/sda1", true, "0");
  Device("7:0", "virtual/block/loop0", false, "0");

  const struct {
    uint32_t major, minor;
    bool found, removable, usb;
  } cases[] = {
      {8, 17, true, false, true},  // a USB hard disk says it is fixed
      {8, 33, true, true, false},  // a card reader
      {8, 1, true, false, false},
      {7, 0, true, false, false},
      {8, 99, false, false, false},
      {0, 40, false, false, false},  // no device behind it (tmpfs, proc)
  };
  // 8:17 and 8:1 have the same files with the same contents and differ in their paths, so the USB
  // answer has to come from the path. 8:99 has no link in the tree; it must be reported as not
  // found, with both flags false.
  for (const auto& c : cases) {
    const TBlockDeviceInfo info = ReadBlockDeviceInfo(Mount(c.major, c.minor), SysRoot());
    EXPECT_EQ(info.Found, c.found) << c.major << ":" << c.minor;
    EXPECT_EQ(info.Removable, c.removable) << c.major << ":" << c.minor;
    EXPECT_EQ(info.Usb, c.usb) << c.major << ":" << c.minor;
  }
}

TEST_F(SysfsFixture, AnEncryptedVolumeInheritsTheDiskBelowIt) {
  Device("8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1", true, "0");
  // Nothing in this device's own path points to USB, so a positive answer can come only through
  // the "slaves" link made below.
  Device("254:0", "virtual/block/dm-0", false, "0");
  const std::string slaves = SysRoot() + "/devices/virtual/block/dm-0/slaves";
  ASSERT_EQ(mkdir(slaves.c_str(), 0755), 0);
  // Four steps up from dm-0/slaves lead to sys/devices, where the partition's folder was created
  // by the first call.
  ASSERT_EQ(symlink("../../../../pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1",
                    (slaves + "/sdb1").c_str()),
            0);
  EXPECT_TRUE(ReadBlockDeviceInfo(Mount(254, 0), SysRoot()).Usb);
}

// The result is an error code, with 0 for success, and the figures arrive through the second
// argument. For the missing folder just the code is checked, since the structure still holds the
// earlier figures.
TEST(MountsTest, SpaceOfAFolderAndOfAMissingOne) {
  zvtest::TempDir dir;
  TFsSpace space;
  ASSERT_EQ(FsQuerySpace(dir.path() + "/", space), 0u);
  EXPECT_GT(space.TotalBytes, 0u);
  EXPECT_LE(space.FreeBytes, space.TotalBytes);
  EXPECT_GT(space.NameMax, 0u);
  EXPECT_NE(FsQuerySpace(dir / "missing/", space), 0u);
}

}  // namespace
