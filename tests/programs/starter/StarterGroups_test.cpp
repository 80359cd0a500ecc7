// The starter's settings file: what is written reads back the same, the
// reader's defaults and corrections, the enciphered passwords and the file's
// mode, and where "/ini:" puts the file.
#include "programs/starter/StarterGroups.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SharedSettingsFile.h"
#include "support/TestSupport.h"

namespace {

class StarterSettingsTest : public ::testing::Test {
protected:
  std::string Task(const std::string& Name) {
    const std::string File = Dir / Name;
    zvtest::WriteFileBytes(File, "[Global]\r\n");
    return File;
  }
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "ZvStarter.ini";
};

TEST_F(StarterSettingsTest, GroupsAndMailReadBackAsWritten) {
  TStarterSettings Out;
  TTaskProperties G("Nightly");
  G.User = "CORP\\backup";
  G.Pwd = "s3cret pass";
  G.PwdPrompt = false;
  G.AltLogDir = "/var/log/zv";
  G.NoSplash = G.ParProc = G.RunAs = true;
  G.PlaySound = false;
  G.StartDelay = 15;
  G.Delay = 9;
  G.Status = 3;
  G.AddTask(Task("a.buj"), true);
  G.AddTask(Task("b.buj"), false);
  Out.Groups.push_back(G);
  Out.Groups.emplace_back("Second");
  Out.MailData.SMTP = "127.0.0.1";
  Out.MailData.Port = 2525;
  Out.MailData.Password = "mailpw";
  Out.MailData.Recipients = "a@example.org,b@example.org";
  Out.MailData.SecureMode = stImplicit;
  Out.MailData.Enabled = true;
  Out.MailData.WriteLog = true;
  Out.LastTask = "Second";
  Out.LastDir = Dir.path();
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, Out, Error)) << Error;

  TStarterSettings In;
  LoadStarterSettings(Ini, In, false);
  ASSERT_EQ(In.Groups.size(), 2u);
  const TTaskProperties& R = In.Groups[0];
  EXPECT_EQ(R.Desc, "Nightly");
  EXPECT_EQ(R.User, "CORP\\backup");
  EXPECT_EQ(R.Pwd, "s3cret pass");
  EXPECT_FALSE(R.PwdPrompt);
  EXPECT_EQ(R.AltLogDir, "/var/log/zv");
  EXPECT_TRUE(R.NoSplash && R.ParProc && R.RunAs);
  EXPECT_FALSE(R.PlaySound);
  EXPECT_EQ(R.StartDelay, 15);
  EXPECT_EQ(R.Delay, 9);
  EXPECT_EQ(R.Status, 3);
  ASSERT_EQ(R.Tasks.size(), 2u);
  EXPECT_TRUE(R.IsChecked(0));
  EXPECT_FALSE(R.IsChecked(1));
  EXPECT_EQ(R.Tasks[1].File, Dir / "b.buj");
  EXPECT_EQ(In.Groups[1].Index, 1);
  EXPECT_EQ(In.MailData.Password, "mailpw");
  EXPECT_EQ(In.MailData.Port, 2525);
  EXPECT_EQ(In.MailData.SecureMode, stImplicit);
  EXPECT_TRUE(In.MailData.Enabled);
  // The protocol log is a choice of one program start only.
  EXPECT_FALSE(In.MailData.WriteLog);
  EXPECT_EQ(In.LastTask, "Second");

  // Passwords never stand in the file as they are, and the file is the
  // owner's alone.
  const std::string Raw = zvtest::ReadFileBytes(Ini);
  auto Utf16 = [](const std::string& Text) {
    std::string Wide;
    for (char C : Text) Wide += std::string{C, '\0'};
    return Wide;
  };
  EXPECT_EQ(Raw.find(Utf16("s3cret pass")), std::string::npos);
  EXPECT_EQ(Raw.find(Utf16("mailpw")), std::string::npos);
  struct stat St {};
  ASSERT_EQ(stat(Ini.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

TEST_F(StarterSettingsTest, ReaderDefaultsAndCorrections) {
  const std::string Kept = Task("kept.buj");
  zvtest::WriteFileBytes(Ini,
                         "[Mail]\nSMTP=mail.example.org\nEnabled=1\n"
                         "[Config]\nTaskCount=2\nLastTask=" + Dir / "x/Group" + "\n"
                         "[Task00]\nCount=4\nTaskFile00=#" + Kept + "\nTaskFile01=\n"
                         "TaskFile02=" + Dir / "gone.buj" + "\nTaskFile03=" + Kept + "\n"
                         "[Task01]\nDescription=Named\n");
  TStarterSettings S;
  LoadStarterSettings(Ini, S, false);
  // Without recipients no mail can go out.
  EXPECT_FALSE(S.MailData.Enabled);
  EXPECT_EQ(S.MailData.Sender, "ZvStarter");
  EXPECT_EQ(S.MailData.Subject, "ZvStarter error report");
  EXPECT_EQ(S.LastDir, Dir / "x/");
  ASSERT_EQ(S.Groups.size(), 2u);
  // A section without a name is named after itself.
  EXPECT_EQ(S.Groups[0].Desc, "Task00");
  EXPECT_TRUE(S.Groups[0].PlaySound);
  EXPECT_TRUE(S.Groups[0].PwdPrompt);
  EXPECT_EQ(S.Groups[0].Status, 1);
  EXPECT_EQ(S.Groups[0].Delay, 5);
  // Empty entries and missing task files are dropped; "#" marks an entry
  // that is kept but not run.
  ASSERT_EQ(S.Groups[0].Tasks.size(), 2u);
  EXPECT_EQ(S.Groups[0].Tasks[0].File, Kept);
  EXPECT_FALSE(S.Groups[0].Tasks[0].Checked);
  EXPECT_TRUE(S.Groups[0].Tasks[1].Checked);
  EXPECT_EQ(S.Groups[1].Desc, "Named");
  EXPECT_EQ(S.FindGroup("named"), 1);
  EXPECT_EQ(S.FindGroup(""), -1);

  // Written back, the unchecked entry keeps its "#".
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error)) << Error;
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Ini)->ReadString("Task00", "TaskFile00", ""), "#" + Kept);
}

// Another process (a window of the starter, a second starter) that read
// the file and writes it back under its lock: the save waits for it and
// writes over the file as that one left it, so neither loses its keys.
TEST_F(StarterSettingsTest, ASaveKeepsTheKeysAnotherWriterWroteMeanwhile) {
  TStarterSettings S;
  S.Groups.emplace_back("Nightly");
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error)) << Error;
  S.Groups.emplace_back("Weekly");
  bool Saved = false;
  std::thread Save;
  {
    TSettingsFileLock Held(Ini);
    ASSERT_EQ(Held.Error(), 0u);
    std::unique_ptr<TUnicodeIniFile> Other = TUnicodeIniFile::CreateForWrite(Ini, false);
    Save = std::thread([&] { Saved = SaveStarterSettings(Ini, S, Error); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Other->WriteString("AppWindow", "FileManager", "mc");
    EXPECT_TRUE(Other->UpdateFile());
  }
  Save.join();
  EXPECT_TRUE(Saved) << Error;
  TStarterSettings In;
  LoadStarterSettings(Ini, In, false);
  EXPECT_EQ(In.Groups.size(), 2u);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Ini)->ReadString("AppWindow", "FileManager", ""), "mc");
}

TEST_F(StarterSettingsTest, GroupSectionsHaveAtLeastTwoDigits) {
  EXPECT_EQ(GroupSectionName(0), "Task00");
  EXPECT_EQ(GroupSectionName(7), "Task07");
  EXPECT_EQ(GroupSectionName(100), "Task100");
  TStarterSettings S;
  for (int I = 0; I < 101; ++I) S.Groups.emplace_back("G" + std::to_string(I));
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error));
  TStarterSettings In;
  LoadStarterSettings(Ini, In, false);
  ASSERT_EQ(In.Groups.size(), 101u);
  EXPECT_EQ(In.Groups[100].Desc, "G100");
}

// A removed group's section would keep its account and enciphered password
// in the file, unread but there.
TEST_F(StarterSettingsTest, ARemovedGroupLeavesNoSectionBehind) {
  TStarterSettings S;
  S.Groups.emplace_back("Kept");
  TTaskProperties Gone("Gone");
  Gone.User = "backup";
  Gone.Pwd = "s3cret";
  Gone.PwdPrompt = false;
  S.Groups.push_back(Gone);
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error)) << Error;
  ASSERT_TRUE(TUnicodeIniFile::CreateForRead(Ini)->SectionExists(GroupSectionName(1)));
  S.Groups.pop_back();
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error)) << Error;
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(Ini)->SectionExists(GroupSectionName(1)));
  EXPECT_TRUE(TUnicodeIniFile::CreateForRead(Ini)->SectionExists(GroupSectionName(0)));
}

// A group whose task count or rights did not read holds no tasks and the
// default rights in memory: a save of the window must not put those in its
// place. It is written as stored, under the name and place it has now, while
// the other groups' edits are saved.
TEST_F(StarterSettingsTest, AGroupWhoseValuesDidNotReadIsWrittenAsStored) {
  const std::string A = Task("a.buj");
  const std::string B = Task("b.buj");
  zvtest::WriteFileBytes(Ini, "[Config]\nTaskCount=4\n"
                              "[Task00]\nDescription=Gone\n"
                              "[Task01]\nDescription=Count\nCount=two\nRunAs=1\nTaskFile00=" + A +
                              "\nTaskFile01=#" + B + "\nStatusWindow=3\n"
                              "[Task02]\nDescription=Rights\nCount=1\nRunAs=yes\nTaskFile00=" + A +
                              "\n[Task03]\nDescription=Fine\nCount=1\nTaskFile00=" + A + "\n");
  TStarterSettings S;
  LoadStarterSettings(Ini, S, false);
  ASSERT_EQ(S.Groups.size(), 4u);
  EXPECT_NE(S.Groups[1].Unread.find("key \"Count\""), std::string::npos);
  EXPECT_NE(S.Groups[2].Unread.find("key \"RunAs\""), std::string::npos);
  // The first group is removed, a refused one renamed, the sound of the
  // readable one switched off.
  S.Groups.erase(S.Groups.begin());
  S.Groups[0].Desc = "Renamed";
  S.Groups[2].PlaySound = false;
  std::string Error;
  ASSERT_TRUE(SaveStarterSettings(Ini, S, Error)) << Error;

  const auto Back = TUnicodeIniFile::CreateForRead(Ini);
  const struct {
    const char *Section, *Key, *Value;
  } Cases[] = {
      {"Task00", "Description", "Renamed"}, {"Task00", "Count", "two"},
      {"Task00", "RunAs", "1"},             {"Task00", "StatusWindow", "3"},
      {"Task01", "Description", "Rights"},  {"Task01", "Count", "1"},
      {"Task01", "RunAs", "yes"},           {"Task02", "Description", "Fine"},
      {"Task02", "PlaySound", "0"},         {"Task02", "Count", "1"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Back->ReadString(C.Section, C.Key, "(none)"), C.Value) << C.Section << " " << C.Key;
  EXPECT_EQ(Back->ReadString("Task00", "TaskFile00", ""), A);
  EXPECT_EQ(Back->ReadString("Task00", "TaskFile01", ""), "#" + B);
  EXPECT_EQ(Back->ReadString("Task01", "TaskFile00", ""), A);
  EXPECT_FALSE(Back->SectionExists("Task03"));

  // Read again, the groups are still refused with their values as stored.
  TStarterSettings Again;
  LoadStarterSettings(Ini, Again, false);
  ASSERT_EQ(Again.Groups.size(), 3u);
  EXPECT_NE(Again.Groups[0].Unread.find("key \"Count\""), std::string::npos);
  EXPECT_NE(Again.Groups[1].Unread.find("key \"RunAs\""), std::string::npos);
  EXPECT_TRUE(Again.Groups[2].Unread.empty());
  EXPECT_FALSE(Again.Groups[2].PlaySound);
}

TEST_F(StarterSettingsTest, AFileThatCannotBeWrittenIsReported) {
  TStarterSettings S;
  S.Groups.emplace_back("G");
  std::string Error;
  // A folder in the file's place: no rename can replace it.
  std::filesystem::create_directories(Dir / "taken/ZvStarter.ini");
  EXPECT_FALSE(SaveStarterSettings(Dir / "taken/ZvStarter.ini", S, Error));
  EXPECT_FALSE(Error.empty());
  // A password the cipher cannot hold is not stored cut.
  S.Groups[0].Pwd = std::string(80, 'p');
  EXPECT_FALSE(SaveStarterSettings(Ini, S, Error));
  EXPECT_FALSE(Error.empty());
  TStarterSettings In;
  LoadStarterSettings(Ini, In, false);
  EXPECT_EQ(In.Groups.at(0).Pwd, "");
}

TEST(StarterPlaces, IniSwitchValues) {
  zvtest::TempDir Home;
  zvtest::ScopedEnv Config("XDG_CONFIG_HOME", Home / "config");
  const std::string Data = Home / "config/Zembra6/";
  struct {
    std::string Value, IniName, AIniPath;
  } Cases[] = {
      {"", Data + "ZvStarter.ini", ""},
      {Home / "Cfg/", Home / "Cfg/ZvStarter.ini", Home / "Cfg/"},
      {Home / "Cfg/Starter", Home / "Cfg/Starter/ZvStarter.ini", Home / "Cfg/Starter/"},
      {Home / "Cfg/my.ini", Home / "Cfg/my.ini", Home / "Cfg/"},
      {"my", Data + "my.ini", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    const TStarterPlaces P = FindStarterPlaces(C.Value);
    EXPECT_EQ(P.IniName, C.IniName);
    EXPECT_EQ(P.AIniPath, C.AIniPath);
    EXPECT_EQ(P.LogName, ExtractFilePath(C.IniName) + "ZvStarter.log");
    // A relative name leaves the settings folder where it was.
    EXPECT_EQ(P.SettingsDir, C.AIniPath.empty() ? Data : C.AIniPath);
    EXPECT_EQ(P.MainIniName, P.SettingsDir + "Zembra.ini");
  }
}

}  // namespace
