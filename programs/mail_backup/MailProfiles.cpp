#include "programs/mail_backup/MailProfiles.h"

#include <filesystem>
#include <system_error>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxProfileSections = 10;

bool IsFolder(const std::string& Path) {
  std::error_code ec;
  return !Path.empty() && fs::is_directory(Path, ec);
}

// Paths compare as the file system does (case matters); a trailing "/"
// does not.
bool SamePathText(const std::string& A, const std::string& B) {
  return RemovePathDelimiter(A) == RemovePathDelimiter(B);
}

// A relative profile path lies below the Thunderbird folder; one that
// climbs out of it ("../outside") would have a folder elsewhere backed up,
// restored over or moved as if it were the profile.
bool LeavesTbDir(const std::string& Path) {
  const fs::path Normal = fs::path(Path).lexically_normal();
  if (Normal.is_absolute()) return false;  // "/x" below the folder reads as "x"
  return !Normal.empty() && *Normal.begin() == "..";
}

// A relative path names a folder inside the Thunderbird folder; through a
// link in it ("lnk -> ../../outside") it would lead anywhere, and a backup,
// restore or move would take another folder for the profile.
bool StaysInFolder(const std::string& TbDir, const std::string& Full) {
  std::string Base, Resolved;
  if (FsRealPath(RemovePathDelimiter(TbDir), Base) != 0 || FsRealPath(Full, Resolved) != 0)
    return false;
  return Resolved.size() > Base.size() && Resolved.compare(0, Base.size(), Base) == 0 &&
         (Base == "/" || Resolved[Base.size()] == '/');
}

std::string FullProfilePath(const std::string& TbDir, const std::string& Path, bool Relative) {
  if (!Relative) return RemovePathDelimiter(Path);
  return RemovePathDelimiter(AddPathDelimiter(TbDir) + Path);
}

// The id of the first "Install..." section: Thunderbird names each
// installation's section after the hash of its program folder.
std::string InstallId(const TMemIniFile& Ini) {
  std::vector<std::string> Sections;
  Ini.ReadSections(Sections);
  for (const std::string& S : Sections) {
    if (S.size() > 7 && SameText(S.substr(0, 7), "install")) return S.substr(7);
  }
  return {};
}

}  // namespace

std::vector<std::string> ThunderbirdFolderCandidates(const std::string& Home) {
  const std::string H = AddPathDelimiter(Home);
  return {H + ".thunderbird/", H + ".var/app/org.mozilla.Thunderbird/.thunderbird/",
          H + "snap/thunderbird/common/.thunderbird/"};
}

std::string FindThunderbirdFolder(const std::string& Home) {
  const std::vector<std::string> Candidates = ThunderbirdFolderCandidates(Home);
  for (const std::string& Dir : Candidates) {
    std::error_code ec;
    if (fs::is_regular_file(Dir + "profiles.ini", ec)) return Dir;
  }
  return Candidates.front();
}

void ProfilePathForIni(const std::string& TbDir, const std::string& Folder, std::string& Path,
                       bool& Relative) {
  const std::string Base = AddPathDelimiter(TbDir);
  const std::string Dir = RemovePathDelimiter(Folder);
  if (Dir == RemovePathDelimiter(Base)) {
    Path.clear();
    Relative = true;
    return;
  }
  if (Dir.size() > Base.size() && Dir.compare(0, Base.size(), Base) == 0) {
    Path = Dir.substr(Base.size());
    Relative = true;
    return;
  }
  Path = Dir;
  Relative = false;
}

bool TProfileList::LoadProfiles(const std::string& TbDir) {
  FTbDir = AddPathDelimiter(TbDir);
  FRefusal.clear();
  Clear();
  const std::string IniName = FTbDir + "profiles.ini";
  std::error_code ec;
  if (!fs::is_regular_file(IniName, ec)) return false;
  // The list says which folders are backed up, and restored and moved
  // over: one another account could have written lists none.
  std::unique_ptr<TMemIniFile> Ini;
  try {
    Ini = CreateTrustedForRead(IniName);
  } catch (const EUntrustedFile& E) {
    FRefusal = E.what();
    return false;
  } catch (const std::exception&) {
    return false;
  }

  // The default of this installation, as installs.ini names it.
  std::string InstallDefault;
  const std::string Id = InstallId(*Ini);
  if (!Id.empty()) {
    try {
      InstallDefault = CreateTrustedForRead(FTbDir + "installs.ini")->ReadString(Id, "Default", "");
    } catch (const EUntrustedFile& E) {
      FRefusal = E.what();
      return false;
    } catch (const std::exception&) {
      // An unreadable installs.ini only loses the hint at the default.
    }
  }

  for (int N = 0; N < kMaxProfileSections; ++N) {
    const std::string Section = "Profile" + std::to_string(N);
    if (!Ini->SectionExists(Section)) continue;
    const std::string Name = Ini->ReadString(Section, "Name", "default-release");
    const std::string Path = Ini->ReadString(Section, "Path", "");
    const bool Relative = Ini->ReadBool(Section, "IsRelative", true);
    const bool Default = Ini->ReadBool(Section, "Default", false);
    if (Path.empty() || (Relative && LeavesTbDir(Path))) continue;
    const std::string Full = FullProfilePath(FTbDir, Path, Relative);
    if (!IsFolder(Full) || IsInList(Name)) continue;
    if (Relative && !StaysInFolder(FTbDir, Full)) continue;
    AddProfile(Name, Path, Full, Relative, Default, Section);
  }
  if (!InstallDefault.empty()) SetDefaultFromPath(InstallDefault);
  if (FProfiles.empty()) return false;
  DefaultProfile();
  return true;
}

std::string TProfileList::DisplayName(const std::string& AProfile) const {
  if (!FDefProfile.empty() && SameText(AProfile, FDefProfile)) return _("Default user");
  return AProfile;
}

int TProfileList::AddProfile(const std::string& AProfile, const std::string& APath,
                             const std::string& AFull, bool ARelative, bool ADefault,
                             const std::string& ASection) {
  if (FDefProfile.empty() && ADefault) FDefProfile = AProfile;
  TMailProfile P;
  P.Name = AProfile;
  P.ProfileName = DisplayName(AProfile);
  P.Path = APath;
  P.FullPath = AFull;
  P.Section = ASection;
  P.Default = ADefault;
  P.Relative = ARelative;
  FProfiles.push_back(std::move(P));
  return static_cast<int>(FProfiles.size()) - 1;
}

int TProfileList::IndexOf(const std::string& AProfile) const {
  for (size_t I = 0; I < FProfiles.size(); ++I)
    if (SameText(FProfiles[I].Name, AProfile)) return static_cast<int>(I);
  return -1;
}

std::string TProfileList::GetProfileName(const std::string& AProfile) const {
  const int I = IndexOf(AProfile);
  if (I < 0) return AProfile;
  if (SameText(FProfiles[I].ProfileName, FDefProfile)) return _("Default user");
  return FProfiles[I].ProfileName;
}

std::string TProfileList::GetPathName(const std::string& AProfile) const {
  const int I = IndexOf(AProfile);
  if (I < 0) return {};
  const TMailProfile& P = FProfiles[I];
  // The whole folder: a screen reader reads "<Thunderbird>" as signs.
  return P.Relative ? P.FullPath : P.Path;
}

std::string TProfileList::GetFullPath(const std::string& AProfile) const {
  const int I = IndexOf(AProfile);
  return I < 0 ? std::string() : FProfiles[I].FullPath;
}

std::string TProfileList::NameOfDisplayName(const std::string& DisplayName) const {
  for (const TMailProfile& P : FProfiles)
    if (P.ProfileName == DisplayName) return P.Name;
  return {};
}

void TProfileList::SetDefault(const std::string& AProfile) {
  const int I = IndexOf(AProfile);
  if (I >= 0) {
    const std::string Shown = DisplayName(AProfile);
    for (TMailProfile& P : FProfiles) {
      P.ProfileName = P.Name;
      P.Default = false;
    }
    FProfiles[I].ProfileName = Shown;
    FProfiles[I].Default = true;
  }
  FDefProfile = AProfile;
}

std::string TProfileList::DefaultProfile() {
  if (FProfiles.empty()) return {};
  std::string Result;
  if (FProfiles.size() == 1) {
    Result = FProfiles.front().Name;
  } else if (!FDefProfile.empty() && IsInList(FDefProfile)) {
    Result = FDefProfile;
  } else if (IsInList("default-release")) {
    Result = FProfiles[IndexOf("default-release")].Name;
  } else if (IsInList("default")) {
    Result = FProfiles[IndexOf("default")].Name;
  } else {
    Result = FProfiles.front().Name;
    for (const TMailProfile& P : FProfiles) {
      if (SameText(GetFileExtNoDot(P.FullPath), "default-release")) {
        Result = P.Name;
        break;
      }
    }
  }
  SetDefault(Result);
  return Result;
}

void TProfileList::SetDefaultFromPath(const std::string& APath) {
  if (APath.empty()) return;
  for (const TMailProfile& P : FProfiles) {
    if (!P.Path.empty() && SamePathText(P.Path, APath)) {
      SetDefault(P.Name);
      return;
    }
  }
}

bool TProfileList::UpdateProfilesIni(const std::string& AProfile, const std::string& NewFolder,
                                     std::string& Message) {
  const int I = IndexOf(AProfile);
  if (I < 0) {
    Message = SafeFormat(_("Profile \"%s\" not found!"), {AProfile});
    return false;
  }
  TMailProfile Updated = FProfiles[I];
  Updated.FullPath = RemovePathDelimiter(NewFolder);
  ProfilePathForIni(FTbDir, Updated.FullPath, Updated.Path, Updated.Relative);

  const std::string IniName = FTbDir + "profiles.ini";
  const std::string InstallsName = FTbDir + "installs.ini";
  // Each file is written into the file read, and only into that.
  TTrustedFile IniFile, InstallsFile;
  std::unique_ptr<TMemIniFile> Ini, Installs;
  try {
    Ini = OpenTrustedIniForUpdate(IniName, IniFile);
    Installs = OpenTrustedIniForUpdate(InstallsName, InstallsFile);
  } catch (const std::exception& E) {
    Message = E.what();
    return false;
  }

  // The list keeps the section each profile came from, so an earlier
  // section that was skipped cannot redirect the write to another profile.
  std::string Section = Updated.Section;
  if (Section.empty() || !SameText(Ini->ReadString(Section, "Name", ""), Updated.Name)) {
    Section.clear();
    for (int N = 0; N < kMaxProfileSections && Section.empty(); ++N) {
      const std::string S = "Profile" + std::to_string(N);
      if (Ini->SectionExists(S) && SameText(Ini->ReadString(S, "Name", ""), Updated.Name))
        Section = S;
    }
  }
  if (Section.empty()) {
    Message = SafeFormat(_("Profile \"%s\" not found!"), {Updated.Name});
    return false;
  }
  const std::string OldPath = Ini->ReadString(Section, "Path", "");
  Ini->WriteString(Section, "Name", Updated.Name);
  Ini->WriteBool(Section, "IsRelative", Updated.Relative);
  Ini->WriteString(Section, "Path", RemovePathDelimiter(Updated.Path));
  Ini->WriteBool(Section, "Default", Updated.Default);

  // Thunderbird starts the profile an installation names as its default;
  // left at the old folder it would open (or create) a profile there.
  auto MoveInstallDefaults = [&](TMemIniFile& F, bool OnlyInstallSections) {
    bool Changed = false;
    std::vector<std::string> Sections;
    F.ReadSections(Sections);
    for (const std::string& S : Sections) {
      if (OnlyInstallSections && !(S.size() > 7 && SameText(S.substr(0, 7), "install")))
        continue;
      if (!F.ValueExists(S, "Default") || !SamePathText(F.ReadString(S, "Default", ""), OldPath))
        continue;
      F.WriteString(S, "Default", RemovePathDelimiter(Updated.Path));
      Changed = true;
    }
    return Changed;
  };
  MoveInstallDefaults(*Ini, true);
  const bool InstallsChanged = MoveInstallDefaults(*Installs, false);

  if (WriteBackTrustedIni(IniFile, *Ini, IniName, Message) != 0) return false;
  if (InstallsChanged && WriteBackTrustedIni(InstallsFile, *Installs, InstallsName, Message) != 0)
    return false;
  FProfiles[I] = Updated;
  return true;
}
