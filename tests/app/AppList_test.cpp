/*
 * Exercises the program list with real shell scripts and an INI section written to a temporary
 * folder. The start tests write a recorder script, launch it through StartApp, wait for it to end
 * and compare the file it left, so working folder and argument splitting are checked from the
 * child's side. The load test feeds broken entries in, then follows the survivors through a save
 * and a second load. The wait must come before the read, as the script fills its file while it
 * runs.
 */
#include "app/logic/AppList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/IniFileUtils.h"
#include "core/PlaceHolders.h"
#include "support/TestSupport.h"

namespace {

// A program that writes its working folder and arguments, one a line, to Out.
std::string MakeRecorder(const zvtest::TempDir& Dir, const std::string& Out) {
  std::string Script = Dir / "record.sh";
  // pwd truncates the file and printf appends to it. An argument with a space stays on one line,
  // so it can be told from two arguments.
  zvtest::WriteFileBytes(Script, "#!/bin/sh\npwd > '" + Out + "'\nprintf '%s\\n' \"$@\" >> '" + Out + "'\n");
  chmod(Script.c_str(), 0755);
  return Script;
}

std::string RunAndRead(const std::string& AppPath, const std::string& Out) {
  TProcessHandle Child;
  std::string Message;
  EXPECT_EQ(StartApp(AppPath, Child, Message), 0u) << Message;
  EXPECT_EQ(WaitForProcess(Child, 0, true), 0u);
  return zvtest::ReadFileBytes(Out);
}

TEST(AppList, KeysAndMenuNamesCarryTheIndex) {
  struct Case {
    int Index;
    const char* Key;
    const char* Item;
  } Cases[] = {{0, "App00", "miApp00"}, {10, "App10", "miApp10"}, {100, "App100", "miApp100"}};
  for (const Case& C : Cases) {
    EXPECT_EQ(AppKeyName(C.Index), C.Key);
    EXPECT_EQ(AppMenuItemName(C.Index), C.Item);
    EXPECT_EQ(AppIndexFromMenuItemName(C.Item), C.Index);
  }
  EXPECT_EQ(AppIndexFromMenuItemName("miApp"), -1);
  EXPECT_EQ(AppIndexFromMenuItemName("miAppx1"), -1);
  EXPECT_EQ(AppIndexFromMenuItemName("miUtilities"), -1);
}

TEST(AppList, LoadDropsBrokenEntriesAndSaveRenumbers) {
  zvtest::TempDir Dir;
  std::string Ini = Dir / "Zembra.ini";
  std::string Tool = MakeRecorder(Dir, Dir / "out");
  zvtest::WriteFileBytes(Ini,
                         "[Utilities]\nCount=6\n"
                         "App00=Recorder|" + Tool + "\n"
                         // App01 missing
                         "App02=No path\n"
                         "App03=Split|" + Tool + "|x\n"
                         "App04=|" + Tool + "\n"
                         "App05=Shell|sh -c true\n"
                         "App06=Beyond count|" + Tool + "\n");
  TAppList List;
  EXPECT_FALSE(List.LoadFromIni(Dir / "missing.ini", kUtilitiesSection));
  ASSERT_TRUE(List.LoadFromIni(Ini, kUtilitiesSection));
  // Count=6 covers indices 0 to 5. Of these, 1 is absent, 2 has no separator, 3 has one too many
  // and 4 has an empty caption, which leaves 0 and 5.
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List.Captions(0), "Recorder");
  EXPECT_EQ(List.Apps(0), Tool);
  EXPECT_EQ(List.Captions(1), "Shell");
  EXPECT_EQ(List.Apps(1), "sh -c true");

  ASSERT_TRUE(List.SaveToIni(Ini, kUtilitiesSection));
  EXPECT_EQ(ReadIniInteger(Ini, kUtilitiesSection, "Count", -1), 2);
  EXPECT_EQ(ReadIniString(Ini, kUtilitiesSection, "App01", ""), "Shell|sh -c true");

  TAppList Back;
  ASSERT_TRUE(Back.LoadFromIni(Ini, kUtilitiesSection));
  ASSERT_EQ(Back.Count(), 2);
  EXPECT_EQ(Back.Items()[0].Caption, "Recorder");
  EXPECT_EQ(Back.Items()[1].AppPath, "sh -c true");
}

TEST(AppList, StartPassesArgumentsWithPlaceholdersExpanded) {
  zvtest::TempDir Dir;
  std::string Out = Dir / "out";
  std::string Tool = MakeRecorder(Dir, Out);
  std::string Profile = ExpandPathPlaceholders("%profile%");
  // Without this check, a placeholder left unexpanded on both sides would still compare equal
  // below.
  ASSERT_EQ(Profile.find('%'), std::string::npos);
  std::string Text = RunAndRead("\"" + Tool + "\"" + " \"two words\" %profile%/x", Out);
  EXPECT_EQ(Text, Dir.path() + "\ntwo words\n" + Profile + "/x\n");
}

TEST(AppList, DesktopEntryRunsItsCommand) {
  zvtest::TempDir Dir;
  std::string Out = Dir / "out";
  std::string Tool = MakeRecorder(Dir, Out);
  std::string Entry = Dir / "recorder.desktop";
  zvtest::WriteFileBytes(Entry, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + Tool +
                                    " --from-entry %f\n");
  std::string Text = RunAndRead("\"" + Entry + "\"" + " extra", Out);
  // %f yields no argument here, and the caller's own argument follows those of the Exec line.
  EXPECT_EQ(Text, Dir.path() + "\n--from-entry\nextra\n");
}

TEST(AppList, MissingProgramIsReportedByName) {
  zvtest::TempDir Dir;
  for (const std::string& App : {Dir / "gone", std::string("zv-no-such-program-here --x")}) {
    TProcessHandle Child;
    std::string Message;
    EXPECT_EQ(StartApp(App, Child, Message), 2u) << App;
    EXPECT_FALSE(Child.IsValid());
    // Only the program is named, so "zv-no-such-program-here --x" is cut at its first space. With
    // no space, find gives npos and the whole text stays.
    std::string Name = App.substr(0, App.find(' '));
    EXPECT_EQ(Message, "Program \"" + Name + "\" not found!");
  }
}

}  // namespace
