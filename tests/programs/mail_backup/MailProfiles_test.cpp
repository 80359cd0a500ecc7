/*
 * Checks how Thunderbird profiles are found, listed and written back. Each test makes its own
 * temporary folder, writes ini files there, loads them into a TProfileList and compares what the
 * list or the files then say. The update tests go one step further: they load first, call
 * UpdateProfilesIni, and look at the files on disk, since the result has to last beyond the list
 * that made it.
 */
#include "programs/mail_backup/MailProfiles.h"

#include <gtest/gtest.h>

#include "MailTestSupport.h"

using namespace mailtest;
using zvtest::ReadFileBytes;
using zvtest::WriteFileBytes;

TEST(MailProfiles, ReadsRelativeAndAbsoluteProfilesAndTheInstallDefault) {
  TFixture F;
  TProfileList List;
  ASSERT_TRUE(List.LoadProfiles(F.TbDir));
  // Ends the test on a wrong count, because List[0] and List[1] are read next.
  ASSERT_EQ(List.Count(), 2u);
  // Sections are read in number order, not in file order.
  EXPECT_EQ(List[0].Name, "default-release");
  EXPECT_EQ(List[0].FullPath, F.DefaultDir);
  EXPECT_TRUE(List[0].Relative);
  EXPECT_EQ(List[1].Name, "work");
  EXPECT_EQ(List[1].FullPath, F.WorkDir);
  EXPECT_FALSE(List[1].Relative);
  EXPECT_EQ(List.DefaultProfile(), "default-release");
  // Only the shown name differs here; lookups still use "default-release" as the key.
  EXPECT_EQ(List.GetProfileName("default-release"), "Default user");
  EXPECT_EQ(List.GetProfileName("work"), "work");
  // The whole folder, for a relative profile too: "<Thunderbird>/..." is
  // read aloud as signs.
  EXPECT_EQ(List.GetPathName("default-release"), F.DefaultDir);
  EXPECT_EQ(List.GetPathName("work"), F.WorkDir);
  // An unknown name gives an empty string, not the default profile's folder.
  EXPECT_EQ(List.GetFullPath("nosuch"), "");
}

TEST(MailProfiles, ChoosesTheDefaultAndSkipsWhatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string profiles;  // %T is a profile folder that exists, %M one that does not
    std::string installs;
    std::vector<std::string> listed;
    std::string def;
  };
  // No case writes IsRelative, yet p1 to p3 are found below the Thunderbird folder, so a missing
  // key has to count as relative. In the climbing case "p1/../../outside" ends beside tb and is
  // dropped, while "p3/../p2" ends in tb/p2 and stays.
  const Case cases[] = {
      {"no default flags: default-release before the first",
       "[Profile0]\nName=work\nPath=%T1\n[Profile1]\nName=default-release\nPath=%T2\n", "",
       {"work", "default-release"}, "default-release"},
      {"the install's default wins over a Default flag",
       "[InstallXY]\nDefault=%T2\n[Profile0]\nName=a\nPath=%T1\nDefault=1\n"
       "[Profile1]\nName=b\nPath=%T2\n",
       "[XY]\nDefault=%T2\n", {"a", "b"}, "b"},
      {"missing folder and repeated name are left out, Profile10 is not read",
       "[Profile0]\nName=a\nPath=%T1\n[Profile1]\nName=gone\nPath=%M\n"
       "[Profile2]\nName=A\nPath=%T2\n[Profile10]\nName=late\nPath=%T3\n",
       "", {"a"}, "a"},
      {"a relative path that climbs out of the Thunderbird folder is left out",
       "[Profile0]\nName=a\nPath=%T1\n[Profile1]\nName=out\nPath=../outside\n"
       "[Profile2]\nName=climbs\nPath=p1/../../outside\n[Profile3]\nName=in\nPath=p3/../p2\n",
       "", {"a", "in"}, "a"},
      {"a name in UTF-8 reads back as written",
       "[Profile0]\nName=B\xc3\xbcro\nPath=%T1\n[Profile1]\nName=x\nPath=%T2\nDefault=1\n", "",
       {"B\xc3\xbcro", "x"}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that an installs.ini from one case cannot decide the default
    // of the next.
    zvtest::TempDir Dir;
    const std::string Tb = Dir / "tb/";
    // The folder outside tb really exists, so the climbing paths are left out for where they lead
    // and not for being missing. p1 comes first because tb must exist before "tb/../outside" can
    // be resolved.
    for (const char* P : {"p1", "p2", "p3", "../outside"}) fs::create_directories(Tb + P);
    auto Fill = [&](std::string S) {
      for (const auto& [From, To] : std::vector<std::pair<std::string, std::string>>{
               {"%T1", "p1"}, {"%T2", "p2"}, {"%T3", "p3"}, {"%M", "missing"}}) {
        // Searches from the start after each replacement, which ends only because no replacement
        // contains a marker: "Path=%T1" becomes "Path=p1".
        for (size_t At; (At = S.find(From)) != std::string::npos;) S.replace(At, From.size(), To);
      }
      return S;
    };
    WriteFileBytes(Tb + "profiles.ini", Fill(c.profiles));
    if (!c.installs.empty()) WriteFileBytes(Tb + "installs.ini", Fill(c.installs));
    TProfileList List;
    ASSERT_TRUE(List.LoadProfiles(Tb));
    std::vector<std::string> Names;
    for (size_t I = 0; I < List.Count(); ++I) Names.push_back(List[I].Name);
    // Comparing the whole vector also catches a wrong order or an extra profile.
    EXPECT_EQ(Names, c.listed);
    EXPECT_EQ(List.DefaultProfile(), c.def);
  }
}

TEST(MailProfiles, NoProfilesWithoutProfilesIni) {
  zvtest::TempDir Dir;
  TProfileList List;
  EXPECT_FALSE(List.LoadProfiles(Dir.path()));
  EXPECT_EQ(List.Count(), 0u);
}

TEST(MailProfiles, FindsTheFlatpakFolderWhenTheNativeOneHasNoProfiles) {
  zvtest::TempDir Dir;
  const std::string Flatpak = Dir / "home/.var/app/org.mozilla.Thunderbird/.thunderbird/";
  fs::create_directories(Flatpak);
  // Neither folder has a profiles.ini yet, so the native path is the answer although that folder
  // does not exist.
  EXPECT_EQ(FindThunderbirdFolder(Dir / "home"), Dir / "home/.thunderbird/");
  // The ini file alone tips the choice; the folder "p" it names is never made.
  WriteFileBytes(Flatpak + "profiles.ini", "[Profile0]\nName=x\nPath=p\n");
  EXPECT_EQ(FindThunderbirdFolder(Dir / "home"), Flatpak);
}

TEST(MailProfiles, UpdateWritesTheNewFolderRelativeOrAbsoluteAndMovesTheInstallDefault) {
  struct Case {
    const char* name;
    const char* newFolder;  // below the test folder
    const char* path;       // expected Path ("" = the absolute folder)
    bool relative;
  };
  const Case cases[] = {
      {"below the Thunderbird folder", "home/.thunderbird/Profiles/moved", "Profiles/moved", true},
      {"elsewhere", "other/place", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    const std::string NewFolder = F.Dir / c.newFolder;
    fs::create_directories(NewFolder);
    TProfileList List;
    ASSERT_TRUE(List.LoadProfiles(F.TbDir));
    std::string Message;
    // The folder is passed with a slash at its end, but the expected values below have none.
    ASSERT_TRUE(List.UpdateProfilesIni("default-release", NewFolder + "/", Message)) << Message;
    const std::string Expected = *c.path ? std::string(c.path) : NewFolder;

    TMemIniFile Ini(F.TbDir + "profiles.ini");
    EXPECT_EQ(Ini.Encoding(), TIniEncoding::teAnsi);  // still UTF-8 without a mark
    EXPECT_EQ(Ini.ReadString("Profile0", "Path", ""), Expected);
    // The default passed is the opposite of the expected value, so a missing key fails the check
    // too.
    EXPECT_EQ(Ini.ReadBool("Profile0", "IsRelative", !c.relative), c.relative);
    EXPECT_EQ(Ini.ReadString("Profile0", "Name", ""), "default-release");
    EXPECT_EQ(Ini.ReadString("InstallABCDEF0123", "Default", ""), Expected);
    // The other profile and the general section stay as they were.
    EXPECT_EQ(Ini.ReadString("Profile1", "Path", ""), F.WorkDir);
    EXPECT_EQ(Ini.ReadString("General", "StartWithLastProfile", ""), "1");
    EXPECT_EQ(TMemIniFile(F.TbDir + "installs.ini").ReadString("ABCDEF0123", "Default", ""),
              Expected);

    // Read again, the profile lives in its new folder.
    TProfileList Again;
    // A second list is loaded so that the answers come from the files and not from what the first
    // one remembers.
    ASSERT_TRUE(Again.LoadProfiles(F.TbDir));
    EXPECT_EQ(Again.GetFullPath("default-release"), NewFolder);
    EXPECT_EQ(Again.DefaultProfile(), "default-release");
  }
}

TEST(MailProfiles, UpdateKeepsAFileWithAByteOrderMarkInItsEncoding) {
  TFixture F;
  WriteFileBytes(F.TbDir + "profiles.ini", "\xEF\xBB\xBF" + F.ProfilesIni());
  TProfileList List;
  ASSERT_TRUE(List.LoadProfiles(F.TbDir));
  std::string Message;
  const std::string NewFolder = F.Dir / "other";
  fs::create_directories(NewFolder);
  ASSERT_TRUE(List.UpdateProfilesIni("work", NewFolder, Message)) << Message;
  // Read as raw bytes, because the test is about the mark itself and the "Path=" text in single
  // bytes, which a file turned into UTF-16 would not contain.
  const std::string Bytes = ReadFileBytes(F.TbDir + "profiles.ini");
  EXPECT_EQ(Bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(Bytes.find("Path=" + NewFolder), std::string::npos) << Bytes;
}
