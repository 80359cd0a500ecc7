#pragma once
// A disk that fails while it is written, for the tests that run the program
// over one.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace zvtest {

// Held while a test has a failing disk: two at once, in test processes
// side by side, were seen to find a fresh disk read-only. The kernel's
// failure trigger and loop devices are the machine's, so the tests take
// their turns.
class FailingDiskTurn {
public:
  FailingDiskTurn() {
    fd_ = open("/tmp/zvtest-failing-disk.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FailingDiskTurn() {
    if (fd_ >= 0) close(fd_);
  }
  FailingDiskTurn(const FailingDiskTurn&) = delete;
  FailingDiskTurn& operator=(const FailingDiskTurn&) = delete;

private:
  int fd_ = -1;
};

// An ext4 image, loop-mounted on Path with errors=remount-ro and a long
// commit interval (what a run wrote stays in the journal's hands until a
// sync), whose device the test makes fail: the kernel aborts the journal
// and refuses every later write, as with a disk that stops taking writes.
class FailingExt4 {
public:
  // MkfsOptions: as mkfs.ext4 takes them ("-N 32" for few inodes).
  FailingExt4(const std::string& Image, const std::string& Path,
              const std::string& MkfsOptions = "")
      : image_(Image), path_(Path) {
    if (!IsRoot()) {
      why_ = "mounting an image needs root";
      return;
    }
    if (!HaveTool("mkfs.ext4") || !HaveTool("e2fsck")) {
      why_ = "e2fsprogs are not installed";
      return;
    }
    std::filesystem::create_directories(Path);
    if (Run("truncate -s 32M " + ShellQuote(Image) + " && mkfs.ext4 -q -F " +
                    MkfsOptions + " " + ShellQuote(Image)).exitCode != 0 ||
        !Mount()) {
      why_ = "could not make or mount an ext4 image here";
      return;
    }
    if (access(trigger_.c_str(), W_OK) != 0) why_ = "this kernel cannot make ext4 fail on purpose";
  }
  ~FailingExt4() {
    if (mounted_) Run("umount " + ShellQuote(path_));
  }
  FailingExt4(const FailingExt4&) = delete;
  FailingExt4& operator=(const FailingExt4&) = delete;

  // Empty when the disk is there to fail.
  const std::string& Why() const { return why_; }
  void Fail() const { WriteFileBytes(trigger_, "test: the disk fails\n"); }
  // Unmounted, checked and repaired as after a failure, and mounted again.
  bool Repair() {
    // On a busy machine a process of the run that just ended may still hold
    // the disk for a moment: a check of a disk still mounted repairs
    // nothing, and the next mount would stack on the failed one.
    for (int Try = 0; Run("umount " + ShellQuote(path_)).exitCode != 0; ++Try) {
      if (Try == 50) return false;
      usleep(100000);
    }
    mounted_ = false;
    const int Fsck = Run("e2fsck -fy " + ShellQuote(image_)).exitCode;
    return Fsck >= 0 && Fsck < 4 && Mount();
  }

private:
  // A mount after a repair may get another loop device, whose trigger has
  // another path.
  bool Mount() {
    mounted_ = Run("mount -o loop,errors=remount-ro,commit=60 " + ShellQuote(image_) +
                           " " + ShellQuote(path_)).exitCode == 0;
    if (!mounted_) return false;
    const CommandResult Source = Run("findmnt -n -o SOURCE " + ShellQuote(path_));
    const std::string Device = std::filesystem::path(Source.out.substr(0, Source.out.find('\n'))).filename();
    trigger_ = "/sys/fs/ext4/" + Device + "/trigger_fs_error";
    return true;
  }

  FailingDiskTurn turn_;
  std::string image_, path_, trigger_, why_;
  bool mounted_ = false;
};


// An ext4 disk whose device answers with I/O errors once the test makes it
// fail: its image lies on a second ext4 image, which the test makes fail
// (read-only after an error), so that every write of the loop device below
// ends in EIO while the disk itself stays mounted read-write, as a dying
// disk does. Reads of what reached the device still work.
class EioExt4 {
public:
  EioExt4(const std::string& Dir, const std::string& Path)
      : outer_(Dir + "/outer.img"), outerPath_(Dir + "/outer"), path_(Path) {
    if (!IsRoot()) {
      why_ = "mounting an image needs root";
      return;
    }
    if (!HaveTool("mkfs.ext4") || !HaveTool("e2fsck")) {
      why_ = "e2fsprogs are not installed";
      return;
    }
    std::filesystem::create_directories(outerPath_);
    std::filesystem::create_directories(Path);
    if (Run("truncate -s 80M " + ShellQuote(outer_) + " && mkfs.ext4 -q -F " +
            ShellQuote(outer_)).exitCode != 0 ||
        !MountOuter() ||
        Run("truncate -s 48M " + ShellQuote(Inner()) + " && mkfs.ext4 -q -F " +
            ShellQuote(Inner())).exitCode != 0 ||
        !MountInner()) {
      why_ = "could not make or mount the ext4 images here";
      return;
    }
    if (access(trigger_.c_str(), W_OK) != 0) why_ = "this kernel cannot make ext4 fail on purpose";
  }
  ~EioExt4() {
    if (innerMounted_) Run("umount " + ShellQuote(path_));
    if (outerMounted_) Run("umount " + ShellQuote(outerPath_));
  }
  EioExt4(const EioExt4&) = delete;
  EioExt4& operator=(const EioExt4&) = delete;

  const std::string& Why() const { return why_; }
  // From now on the device refuses every write with an I/O error.
  void Fail() const { WriteFileBytes(trigger_, "test: the device fails\n"); }
  // Unmounted, both images checked and repaired, and mounted again: what
  // reached the device before it failed.
  bool Repair() {
    if (innerMounted_) Run("umount " + ShellQuote(path_));
    innerMounted_ = false;
    if (outerMounted_) Run("umount " + ShellQuote(outerPath_));
    outerMounted_ = false;
    const int OuterFsck = Run("e2fsck -fy " + ShellQuote(outer_)).exitCode;
    if (OuterFsck < 0 || OuterFsck >= 4 || !MountOuter()) return false;
    const int InnerFsck = Run("e2fsck -fy " + ShellQuote(Inner())).exitCode;
    return InnerFsck >= 0 && InnerFsck < 4 && MountInner();
  }

private:
  std::string Inner() const { return outerPath_ + "/disk.img"; }
  bool MountOuter() {
    outerMounted_ = Run("mount -o loop,errors=remount-ro " + ShellQuote(outer_) + " " +
                        ShellQuote(outerPath_)).exitCode == 0;
    if (!outerMounted_) return false;
    const CommandResult Source = Run("findmnt -n -o SOURCE " + ShellQuote(outerPath_));
    const std::string Device =
        std::filesystem::path(Source.out.substr(0, Source.out.find('\n'))).filename();
    trigger_ = "/sys/fs/ext4/" + Device + "/trigger_fs_error";
    return true;
  }
  bool MountInner() {
    innerMounted_ = Run("mount -o loop,commit=60 " + ShellQuote(Inner()) + " " +
                        ShellQuote(path_)).exitCode == 0;
    return innerMounted_;
  }

  FailingDiskTurn turn_;
  std::string outer_, outerPath_, path_, trigger_, why_;
  bool outerMounted_ = false, innerMounted_ = false;
};

}  // namespace zvtest
