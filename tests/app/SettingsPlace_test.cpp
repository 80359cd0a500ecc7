// The settings folder kept in the registry file, copying the settings to a
// newly chosen folder, and the file manager's "Backup this folder" entry.
#include "app/logic/SettingsPlace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/FileScan.h"
#include "core/SettingsLocations.h"
#include "core/WinApiUtils.h"
#include "support/TestSupport.h"

namespace {

// Gives each test a configuration home of its own, so the registry file written by one test is not
// seen by the next, nor is the user's touched. Config must stay declared before Env, whose
// initialiser reads its path.
class IniDirectory : public ::testing::Test {
protected:
  zvtest::TempDir Config;
  zvtest::ScopedEnv Env{"XDG_CONFIG_HOME", Config.path()};
};

TEST_F(IniDirectory, ChosenFolderIsStoredAndDefaultRemovesTheWholeKey) {
  zvtest::TempDir Dir;
  TSettingsPlace P = SetIniDirectory(Dir / "mine", Dir / "data", "Zembra");
  // The returned folder ends in a slash, ready for the file name to be appended, while the
  // registry keeps the path as it was passed in, without one.
  EXPECT_EQ(P.Folder, Dir / "mine/");
  EXPECT_EQ(P.FileName, Dir / "mine/Zembra.ini");
  EXPECT_EQ(ReadIniDirFromRegistry(), Dir / "mine");
  // The start-up reads the same value.
  EXPECT_EQ(GetIniPathFromRegistry("none"), Dir / "mine");

  // A second value in the same key shows that going back to the default removes the key as a
  // whole, not just the folder's value.
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "Other", "x"));
  P = SetIniDirectory("", Dir / "data", "Zembra");
  EXPECT_EQ(P.Folder, Dir / "data/");
  EXPECT_EQ(P.FileName, Dir / "data/Zembra.ini");
  EXPECT_EQ(ReadIniDirFromRegistry(), "");
  EXPECT_FALSE(RegKeyExists(THKey::hkCurrentUser, "Software\\Zembra6"));
}

TEST_F(IniDirectory, UnwritableRegistryStillSwitchesThePlaceInMemory) {
  // A file where the registry's folder should be: no write can succeed, for
  // root neither.
  zvtest::WriteFileBytes(Config / "Zembra6", "not a folder");
  zvtest::TempDir Dir;
  TSettingsPlace P = SetIniDirectory(Dir / "mine", Dir / "data", "Zembra");
  // The caller gets the chosen place although nothing was stored, so the choice is gone when the
  // registry is read again.
  EXPECT_EQ(P.FileName, Dir / "mine/Zembra.ini");
  EXPECT_EQ(ReadIniDirFromRegistry(), "");
}

TEST(SettingsCopy, SettingsAndLanguageFileCopiedOldOnesKept) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "Zembra.ini", "settings");
  zvtest::WriteFileBytes(Dir / "Zembra.cfg", "language");
  // Neither new nor new/place exists yet, so the copy has to create both. The language file's new
  // name comes from the new settings file: Zembra.ini gives Zembra.cfg in the same folder.
  std::string Lang = CopySettingsToNewPlace(Dir / "Zembra.ini", Dir / "Zembra.cfg", Dir / "new/place/Zembra.ini");
  EXPECT_EQ(Lang, Dir / "new/place/Zembra.cfg");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "new/place/Zembra.ini"), "settings");
  EXPECT_EQ(zvtest::ReadFileBytes(Lang), "language");
  EXPECT_TRUE(FileExists(Dir / "Zembra.ini", false));
  EXPECT_TRUE(FileExists(Dir / "Zembra.cfg", false));
  // Missing old files: nothing copied, no failure.
  Lang = CopySettingsToNewPlace(Dir / "gone.ini", "", Dir / "other/Zembra.ini");
  EXPECT_EQ(Lang, Dir / "other/Zembra.cfg");
  EXPECT_FALSE(FileExists(Dir / "other/Zembra.ini", false));
}

TEST(FolderVerb, EntryIsValidAndOpensFoldersWithTheDirSwitch) {
  zvtest::TempDir Dir;
  std::string Text = FolderVerbEntryText("/opt/zembra 6/bin/zembra");
  // The program's path contains a space and so must be quoted, while %f stays outside the quotes,
  // where the file manager replaces it with the folder.
  EXPECT_NE(Text.find("Exec=\"/opt/zembra 6/bin/zembra\" /hide /dir:%f\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("MimeType=inode/directory;\n"), std::string::npos);
  zvtest::WriteFileBytes(Dir / "zembra-backup-folder.desktop", Text);
  ASSERT_TRUE(zvtest::HaveTool("desktop-file-validate"));
  zvtest::CommandResult Check =
      zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(Dir / "zembra-backup-folder.desktop"));
  EXPECT_EQ(Check.exitCode, 0) << Check.out;
  // The validator can print warnings and still exit with 0, so the output has to be empty as well.
  EXPECT_EQ(Check.out, "");
  // A "%" of the program's path stays literal, not a field code.
  EXPECT_NE(FolderVerbEntryText("/opt/100%/zembra").find("/opt/100%%/zembra"), std::string::npos);
}

TEST(FolderVerb, RegisterAndRemovePerUserAndMachineWide) {
  zvtest::TempDir Dir;
  // Both folders lie in the temporary one, which keeps the test away from the real application
  // menus.
  TFolderVerbPlaces Places{Dir / "user/applications", Dir / "machine/applications"};
  EXPECT_FALSE(IsFolderVerbRegistered(Places));
  EXPECT_FALSE(IsFolderVerbMachineWide(Places));
  // The first argument chooses removal, the third the machine-wide folder; 0 means success.
  ASSERT_EQ(RegisterFolderVerb(false, "/usr/bin/zembra", false, Places), 0u);
  EXPECT_TRUE(IsFolderVerbRegistered(Places));
  EXPECT_FALSE(IsFolderVerbMachineWide(Places));
  struct stat St;
  ASSERT_EQ(stat((Places.UserDir + "/" + kFolderVerbFile).c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
  EXPECT_EQ(RegisterFolderVerb(true, "/usr/bin/zembra", false, Places), 0u);
  EXPECT_FALSE(IsFolderVerbRegistered(Places));
  // Removing what is not there is no error.
  EXPECT_EQ(RegisterFolderVerb(true, "/usr/bin/zembra", false, Places), 0u);

  // The machine-wide half runs for root only; other accounts end the test here.
  if (zvtest::IsRoot()) {
    ASSERT_EQ(RegisterFolderVerb(false, "/usr/bin/zembra", true, Places), 0u);
    EXPECT_TRUE(IsFolderVerbMachineWide(Places));
    // Each check looks at its own folder, so a machine-wide entry does not count as the user's.
    EXPECT_FALSE(IsFolderVerbRegistered(Places));
    EXPECT_EQ(RegisterFolderVerb(true, "/usr/bin/zembra", true, Places), 0u);
    EXPECT_FALSE(IsFolderVerbMachineWide(Places));
  }
}

}  // namespace
