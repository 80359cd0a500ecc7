#pragma once
// A desktop's places for disks inside a test folder, for one scope: the
// media folders of a user "tester" (Media(), MediaOfUser()) and an fstab
// that records one mount point (FstabPoint(), made, nothing mounted on it).
// Runs judge their destinations by these places instead of the system's.
#include <filesystem>
#include <string>

#include "platform/MediumPresence.h"
#include "support/TestSupport.h"

namespace zvtest {

class ScopedMediumPlaces {
public:
  explicit ScopedMediumPlaces(const std::string& Folder)
      : Root(std::filesystem::weakly_canonical(Folder).string()) {
    std::filesystem::create_directories(MediaOfUser());
    std::filesystem::create_directories(FstabPoint());
    WriteFileBytes(Root + "/fstab", "LABEL=DISK " + FstabPoint() + " ext4 noauto,user 0 2\n");
    TMediumPlaces Places;
    Places.MediaRoots = {Media(), MediaOfUser()};
    Places.FstabFile = Root + "/fstab";
    OverrideMediumPlaces(Places);
  }
  ~ScopedMediumPlaces() { OverrideMediumPlaces(std::nullopt); }
  ScopedMediumPlaces(const ScopedMediumPlaces&) = delete;
  ScopedMediumPlaces& operator=(const ScopedMediumPlaces&) = delete;

  std::string Media() const { return Root + "/media"; }
  std::string MediaOfUser() const { return Root + "/media/tester"; }
  std::string FstabPoint() const { return Root + "/mnt/disk"; }

private:
  std::string Root;
};

}  // namespace zvtest
