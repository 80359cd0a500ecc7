// What the preferences decide without their window: the log page and the
// log mode bits, the shutdown choice, names as stored, the colour dialog's
// custom colours, changed update settings, and what confirmed preferences
// change on disk and in the folders in use.
#include "app/logic/Preferences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/logic/SettingsPlace.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

// Sends each mode through LogPageFromMode and back through LogModeFromPage. The way back isn't
// always the identity: bits the page can't show for the chosen level are dropped, so 3 | 4 comes
// back as 3.
TEST(Preferences, LogPageStandsForTheModeBits) {
  struct TCase {
    int Mode;
    int Stored;  // what the page, unchanged, stores
  } Cases[] = {
      {57, 57},            // the default: short, restore, cleanup, verification
      {1 | 4 | 64, 1 | 4 | 64},
      {2 | 4, 2 | 4},      // long: skipped files listed
      {3 | 4, 3},          // verbose has no options box
      {0 | 512 | 256 | 64 | 4, 0},  // "Off" keeps no file choice, printing or options
      {1 | 256, 1},        // deleting previous entries needs the task's own file
      {2 | 512 | 256, 2 | 512 | 256},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LogModeFromPage(LogPageFromMode(C.Mode)), C.Stored) << C.Mode;
  }
  // 57 is 1 + 8 + 16 + 32: the 1 is the level, and the other three bits switch on restore, cleanup
  // and verification. The bits 4, 64, 256 and 512 are clear, which is why options, printing and
  // the task's own file are off.
  const TLogPageState Default = LogPageFromMode(57);
  EXPECT_EQ(Default.Level, 1);
  EXPECT_FALSE(Default.Options);
  EXPECT_FALSE(Default.TaskFile);
  EXPECT_TRUE(Default.Restore && Default.Cleanup && Default.Verify);
  EXPECT_FALSE(Default.Print);
}

TEST(Preferences, ShutdownChoiceAndItsMode) {
  struct TCase {
    TDownMode Mode;
    bool Hybrid;
    TDownChoice Choice;
    TDownMode Stored;
  } Cases[] = {
      {dmPowerOff, true, dcPowerOff, dmShutdown}, {dmShutdown, true, dcPowerOff, dmShutdown},
      {dmRestart, true, dcRestart, dmRestart},    {dmHybrid, true, dcHybrid, dmHybrid},
      {dmHybrid, false, dcPowerOff, dmShutdown},  {dmLogOff, true, dcPowerOff, dmShutdown},
  };
  // The page has fewer choices than there are modes, so storing an unchanged page can alter the
  // mode. With hybrid shutdown unavailable, dmHybrid becomes dcPowerOff and is stored as
  // dmShutdown; dmPowerOff and dmLogOff end there too.
  for (const TCase& C : Cases) {
    EXPECT_EQ(DownChoiceOf(C.Mode, C.Hybrid), C.Choice) << int(C.Mode);
    EXPECT_EQ(DownModeOf(DownChoiceOf(C.Mode, C.Hybrid)), C.Stored) << int(C.Mode);
  }
}

TEST(Preferences, NamesAreStoredComplete) {
  // The question mark is added at the end only when the name has none at all: "?-disk" stays as it
  // is, and an empty name becomes just the mark.
  EXPECT_EQ(DriveIdWithPlaceholder("Drv"), "Drv?");
  EXPECT_EQ(DriveIdWithPlaceholder("?-disk"), "?-disk");
  EXPECT_EQ(DriveIdWithPlaceholder(""), "?");
  // Three fields are empty and one is set, so the call must fill the gaps without touching "mine".
  TZvSecCopySettings Sec{"", "", "", "mine"};
  FillSecCopyDefaults(Sec);
  EXPECT_EQ(Sec.BakPrefix, "~");
  EXPECT_EQ(Sec.SyncPrefix, "_");
  EXPECT_EQ(Sec.BakSuffix, "bak");
  EXPECT_EQ(Sec.SyncSuffix, "mine");
  const std::string Types = DefaultNoCompress();
  // The list has no trailing comma, so the number of types is the number of commas plus one: 35
  // commas make 36 types.
  EXPECT_EQ(std::count(Types.begin(), Types.end(), ',') + 1, 36);
}

TEST(Preferences, CustomColoursTakeANewColourOnce) {
  std::vector<std::string> Lines;
  // The last argument is the slot to overwrite when no other place is left. Here the list is still
  // empty, so the first two calls append lines, and the third finds its colour present and changes
  // nothing. Colours are stored as six lower-case hexadecimal digits.
  AddCustomColor(Lines, 0xA0FFFF, 0);
  AddCustomColor(Lines, 0x0000FF, 1);
  AddCustomColor(Lines, 0xA0FFFF, 0);  // there already
  EXPECT_EQ(Lines, (std::vector<std::string>{"ColorA=a0ffff", "ColorB=0000ff"}));

  // FFFFFFFF marks a free slot. Slot 0 is passed but A is in use, so the colour goes to B, and C
  // stays free.
  Lines = {"ColorA=123456", "ColorB=FFFFFFFF", "ColorC=FFFFFFFF"};
  AddCustomColor(Lines, 0x00FF00, 0);  // the first free slot
  EXPECT_EQ(Lines[1], "ColorB=00ff00");
  EXPECT_EQ(Lines[2], "ColorC=FFFFFFFF");

  // Sixteen colours, none free: the slot's line takes the colour.
  Lines.clear();
  // Fills ColorA to ColorP. The last digit starts again at 0 after ten lines, so ColorK repeats
  // the value of ColorA.
  for (int I = 0; I < 16; ++I) Lines.push_back(std::string("Color") + char('A' + I) + "=00000" + char('0' + I % 10));
  Lines[11] = "ColorL=00000a";
  // Neither colour is in the list and no slot is free, so the slot arguments 0 and 1 now decide,
  // and the number of lines stays at 16.
  AddCustomColor(Lines, 0xA0FFFF, 0);
  AddCustomColor(Lines, 0x0000FF, 1);
  EXPECT_EQ(Lines[0], "ColorA=a0ffff");
  EXPECT_EQ(Lines[1], "ColorB=0000ff");
  EXPECT_EQ(Lines.size(), 16u);
}

TEST(Preferences, OnlyAChangedCheckOrProxyIsAnUpdateChange) {
  TZvSettings S;
  DefaultSettings(S);
  TZvStartSettings After = S.StartSettings;
  EXPECT_FALSE(UpdateSettingsChanged(S.StartSettings, After));
  // Both fields belong to the same record but have nothing to do with updates, so changing them
  // must not count.
  After.NoSplashScreen = !After.NoSplashScreen;
  After.StartupDelay = 99;
  EXPECT_FALSE(UpdateSettingsChanged(S.StartSettings, After));
  After.ProxySettings.Password = "secret";
  EXPECT_TRUE(UpdateSettingsChanged(S.StartSettings, After));
  // Starts from the unchanged record again. With the new password still in place, the next check
  // would succeed whatever CheckUpdates did.
  After = S.StartSettings;
  After.CheckUpdates = !After.CheckUpdates;
  EXPECT_TRUE(UpdateSettingsChanged(S.StartSettings, After));
}

// A private home; the settings file in "settings/", tasks in "one/" and "two/".
class ApplyPreferences : public ::testing::Test {
protected:
  // The environment is redirected before any settings are loaded, so the folders derived from it
  // lie inside the temporary one. BackupTasks is set after LoadFromIni because a load fills the
  // task lists itself.
  ApplyPreferences()
      : home_("HOME", dir_.path()),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        data_("XDG_DATA_HOME", dir_ / "data"),
        tmp_("TMPDIR", dir_.path()) {
    for (const char* D : {"settings", "one", "two"}) std::filesystem::create_directories(dir_ / D);
    zvtest::WriteFileBytes(dir_ / "one/daily.buj", "");
    zvtest::WriteFileBytes(dir_ / "one/weekly.buj", "");
    zvtest::WriteFileBytes(dir_ / "two/weekly.buj", "");
    DefaultSettings(Record);
    Program.LangFile = dir_ / "settings/Zembra.cfg";
    Program.DefTaskDir = dir_ / "one/";
    Program.LoadFromIni(dir_ / "settings/Zembra.ini");
    Program.BackupTasks = {{"daily.buj", false}, {"Weekly", true}, {"weekly.buj", false}};
  }
  // The declaration order matters: the ScopedEnv members take their values from dir_, and Program
  // works on Record, so dir_ and Record have to be constructed before them and destroyed after
  // them.
  zvtest::TempDir dir_;
  zvtest::ScopedEnv home_, config_, data_, tmp_;
  TZvSettings Record;
  TProgramSettings Program{Record};
};

TEST_F(ApplyPreferences, ANewTaskFolderIsUsedStoredAndTheListsFollowIt) {
  // The copy has to be taken before the edit, since Program works on Record itself and
  // ApplyEditedSettings finds out what changed by comparing the two.
  const TZvSettings Before = Record;
  Record.Directories.TaskDir = dir_ / "two/";
  ASSERT_TRUE(ApplyEditedSettings(Program, Before, {}, dir_ / "data/"));
  EXPECT_EQ(CurTaskDir, dir_ / "two/");
  // Of the three entries, daily.buj exists only in "one/" and is dropped. The comment "Weekly"
  // names no file and stays, and weekly.buj is found in "two/", which leaves two.
  ASSERT_EQ(Program.BackupTasks.size(), 2u);
  EXPECT_TRUE(Program.BackupTasks[0].Comment);
  EXPECT_EQ(Program.BackupTasks[1].Name, "weekly.buj");
  TMemIniFile Ini(dir_ / "settings/Zembra.ini");
  EXPECT_EQ(Ini.ReadString("Config", "JobDir", ""), dir_ / "two/");
  EXPECT_EQ(Ini.ReadInteger("MyBackup", "Count", -1), 2);

  // A folder that does not exist yet is made.
  const TZvSettings Again = Record;
  // Compared with Again, which already holds "two/", so this is a change of its own and not a
  // repeat of the first.
  Record.Directories.TaskDir = dir_ / "three/";
  ASSERT_TRUE(ApplyEditedSettings(Program, Again, {}, dir_ / "data/"));
  EXPECT_TRUE(DirectoryExists(dir_ / "three", false));
  EXPECT_EQ(CurTaskDir, dir_ / "three/");
}

TEST_F(ApplyPreferences, AChangedSettingsFolderGetsTheFilesAndLaterWrites) {
  const TZvSettings Before = Record;
  Record.LogSettings.LogSize = 4321;
  TIniDirChange Change;
  Change.Changed = true;
  Change.Folder = dir_ / "moved";
  ASSERT_TRUE(ApplyEditedSettings(Program, Before, Change, dir_ / "data/"));
  // The move also redirects the object: FileName now names the new file, so later saves go there.
  // The folder is recorded as well, so that ReadIniDirFromRegistry returns it.
  EXPECT_EQ(Program.FileName(), dir_ / "moved/Zembra.ini");
  EXPECT_EQ(ReadIniDirFromRegistry(), dir_ / "moved");
  EXPECT_EQ(TMemIniFile(dir_ / "moved/Zembra.ini").ReadInteger("Config", "ProtocolSize", 0), 4321);
  // The old file stays as it was.
  EXPECT_NE(TMemIniFile(dir_ / "settings/Zembra.ini").ReadInteger("Config", "ProtocolSize", 0), 4321);
}

TEST_F(ApplyPreferences, UpdateSettingsReachTheirFileOnlyWhenChanged) {
  TZvSettings Before = Record;
  ASSERT_TRUE(ApplyEditedSettings(Program, Before, {}, dir_ / "data/"));
  // Nothing was edited, so the file may be absent or present, but it must not have gained a Proxy
  // section.
  EXPECT_FALSE(FileExists(dir_ / "settings/Zembra.cfg", false) &&
               TMemIniFile(dir_ / "settings/Zembra.cfg").SectionExists("Proxy"));
  // Taken afresh, so that the proxy values set next are the only difference.
  Before = Record;
  Record.StartSettings.ProxySettings.UseProxy = true;
  Record.StartSettings.ProxySettings.Server = "proxy.lan";
  ASSERT_TRUE(ApplyEditedSettings(Program, Before, {}, dir_ / "data/"));
  EXPECT_EQ(TMemIniFile(dir_ / "settings/Zembra.cfg").ReadString("Proxy", "Server", ""), "proxy.lan");
}

}  // namespace
