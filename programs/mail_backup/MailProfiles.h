#pragma once
// Thunderbird's profiles as its "profiles.ini" lists them: which folders they
// live in, which one is the default, and writing a profile's new folder back
// after a move or a restore into another folder.
#include <memory>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"

struct TMailProfile {
  std::string Name;         // the Name value, as listed
  std::string ProfileName;  // shown name: "Default user" for the remembered default
  std::string Path;         // the Path value as read ("/" separators)
  std::string FullPath;     // the profile folder, absolute
  std::string Section;      // the "ProfileN" section it was read from
  bool Default = false;
  bool Relative = false;
};

// The Thunderbird folders of Home in the order they are tried: the native
// one, then the Flatpak and the Snap places.
std::vector<std::string> ThunderbirdFolderCandidates(const std::string& Home);
// The first candidate that holds "profiles.ini"; the native folder when none
// does. With a trailing "/".
std::string FindThunderbirdFolder(const std::string& Home);

class TProfileList {
public:
  // Reads TbDir + "profiles.ini" (and "installs.ini" for the install's
  // default). False when the file is missing or lists no existing profile,
  // or when another account could have written either file (Refusal then
  // says so).
  bool LoadProfiles(const std::string& TbDir);
  const std::string& Refusal() const { return FRefusal; }

  size_t Count() const { return FProfiles.size(); }
  const TMailProfile& operator[](size_t Index) const { return FProfiles[Index]; }
  const std::string& TbDir() const { return FTbDir; }
  const std::string& DefProfile() const { return FDefProfile; }

  int AddProfile(const std::string& AProfile, const std::string& APath, const std::string& AFull,
                 bool ARelative, bool ADefault, const std::string& ASection = {});
  void Clear() { FProfiles.clear(); }
  int IndexOf(const std::string& AProfile) const;
  bool IsInList(const std::string& AProfile) const { return IndexOf(AProfile) >= 0; }
  bool NotInList(const std::string& AProfile) const { return !IsInList(AProfile); }
  std::string GetProfileName(const std::string& AProfile) const;
  std::string GetPathName(const std::string& AProfile) const;
  std::string GetFullPath(const std::string& AProfile) const;
  // The list name of the row that shows DisplayName; empty when none.
  std::string NameOfDisplayName(const std::string& DisplayName) const;
  void SetDefault(const std::string& AProfile);
  std::string DefaultProfile();
  void SetDefaultFromPath(const std::string& APath);

  // Points AProfile to NewFolder in "profiles.ini" (and the install
  // defaults that named its old folder, in both files), each file written
  // whole under a new name in its encoding. False with Message when a file
  // could not be read or written; the list is changed only on success.
  bool UpdateProfilesIni(const std::string& AProfile, const std::string& NewFolder,
                         std::string& Message);

private:
  std::string DisplayName(const std::string& AProfile) const;

  std::vector<TMailProfile> FProfiles;
  std::string FDefProfile;
  std::string FTbDir;
  std::string FRefusal;
};

// The profile folder Folder as profiles.ini holds it: relative with "/"
// when it lies below TbDir (empty for TbDir itself), else absolute.
void ProfilePathForIni(const std::string& TbDir, const std::string& Folder, std::string& Path,
                       bool& Relative);
