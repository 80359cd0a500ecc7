#pragma once
// A small file-system image with a label, loop-mounted for one test. Only
// root may mount; elsewhere (or where the container forbids loop devices)
// Mounted() is false and Why() says what stood in the way.
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace zvtest {

class LabelledImage {
public:
  // Kind "ext4" or "vfat"; Options go to mkfs.
  LabelledImage(const TempDir& Dir, const std::string& Kind, const std::string& Label,
                const std::string& Options = "")
      : image_(Dir / (Label + ".img")), mountPoint_(Dir / ("mnt-" + Label)) {
    if (!IsRoot()) {
      why_ = "mounting an image needs root";
      return;
    }
    const std::string mkfs = "mkfs." + Kind;
    if (!HaveTool(mkfs)) {
      why_ = mkfs + " is not installed";
      return;
    }
    const std::string labelSwitch = Kind == "vfat" ? " -n " : " -q -F -L ";
    const CommandResult made =
        Run("truncate -s 8M " + ShellQuote(image_) + " && " + mkfs + labelSwitch +
            ShellQuote(Label) + " " + Options + " " + ShellQuote(image_) + " && mkdir " +
            ShellQuote(mountPoint_));
    if (made.exitCode != 0) {
      why_ = "could not make the image: " + made.out;
      return;
    }
    const CommandResult mounted =
        Run("mount -o loop " + ShellQuote(image_) + " " + ShellQuote(mountPoint_));
    if (mounted.exitCode != 0) {
      why_ = "could not mount the image (no loop devices, or the kernel lacks " + Kind +
             "): " + mounted.out;
      return;
    }
    mounted_ = true;
  }
  ~LabelledImage() {
    if (mounted_) Run("umount " + ShellQuote(mountPoint_));
  }
  LabelledImage(const LabelledImage&) = delete;
  LabelledImage& operator=(const LabelledImage&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& MountPoint() const { return mountPoint_; }
  const std::string& Image() const { return image_; }

private:
  std::string image_;
  std::string mountPoint_;
  std::string why_;
  bool mounted_ = false;
};

// A label no other test running at the same time uses.
inline std::string UniqueLabel(const std::string& Prefix) {
  return Prefix + std::to_string(getpid() % 100000);
}

}  // namespace zvtest
