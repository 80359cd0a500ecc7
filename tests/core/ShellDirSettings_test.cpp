/*
 * Checks a list of recent folders, how it is stored with geometry values in one ini section, and a
 * hint text about free disk space. Loading fills a struct that the caller has already set up, so
 * the values it held before the call matter as much as the file does.
 */
#include "core/ShellDirSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

TEST(ShellDirSettings, HistoryKeepsTheLatestChoiceOnTopAndAtMostFifteen) {
  std::vector<std::string> History;
  // Sixteen folders go into a list that holds fifteen: f16 ends on top and f1 drops out, which
  // leaves f2 last.
  for (int i = 1; i <= 16; ++i) AddFolderToHistory(History, "/data/f" + std::to_string(i));
  ASSERT_EQ(History.size(), 15u);
  EXPECT_EQ(History.front(), "/data/f16");
  EXPECT_EQ(History.back(), "/data/f2");

  // f9 is already listed, so it moves to the top instead of being added again, and f16 slips to
  // index 1.
  AddFolderToHistory(History, "/data/f9");
  EXPECT_EQ(History.size(), 15u);
  EXPECT_EQ(History[0], "/data/f9");
  EXPECT_EQ(History[1], "/data/f16");
  EXPECT_EQ(std::count(History.begin(), History.end(), "/data/f9"), 1);

  // Two folders that differ only in letter case are two folders here.
  AddFolderToHistory(History, "/data/F9");
  EXPECT_EQ(History[0], "/data/F9");
  EXPECT_EQ(History[1], "/data/f9");

  AddFolderToHistory(History, "");
  EXPECT_EQ(History[0], "/data/F9");
}

TEST(ShellDirSettings, SectionRoundTripsAndMissingKeysKeepTheCurrentGeometry) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  // The empty History1 is skipped without ending the list, so /home/b becomes the second entry.
  zvtest::WriteFileBytes(Ini, "[Other]\r\nKey=1\r\n[Directories]\r\nHistory0=/home/a\r\nHistory1=\r\n"
                              "History2=/home/b\r\nHistory20=/too/far\r\nLeft=120\r\nFileview=1\r\n");
  TShellDirSettings S;
  S.Height = 406;
  S.DirWidth = 411;
  S.Top = 77;
  ASSERT_TRUE(LoadShellDirSettings(Ini, "Directories", S));
  EXPECT_EQ(S.History, (std::vector<std::string>{"/home/a", "/home/b"}));
  EXPECT_EQ(S.Left, 120);
  EXPECT_EQ(S.Height, 406);
  EXPECT_EQ(S.DirWidth, 411);
  EXPECT_EQ(S.Top, 0);  // missing: centred
  EXPECT_TRUE(S.FileView);

  S.History = {"/srv/x y", "/srv/ä"};
  S.Top = 50;
  S.FileWidth = 390;
  ASSERT_TRUE(SaveShellDirSettings(Ini, "Directories", S));
  TShellDirSettings Back;
  ASSERT_TRUE(LoadShellDirSettings(Ini, "Directories", Back));
  EXPECT_EQ(Back.History, S.History);
  EXPECT_EQ(Back.Top, 50);
  EXPECT_EQ(Back.Left, 120);
  EXPECT_EQ(Back.FileWidth, 390);
  const TMemIniFile File(Ini);
  // Only two folders were saved, so the old History2 must go, or the next load would bring /home/b
  // back as a third folder.
  EXPECT_FALSE(File.ValueExists("Directories", "History2"));
  EXPECT_FALSE(File.ValueExists("Directories", "History20"));
  EXPECT_EQ(File.ReadString("Other", "Key", ""), "1");
}

TEST(ShellDirSettings, WithoutFileOrSectionNothingIsRead) {
  zvtest::TempDir Dir;
  TShellDirSettings S;
  // A failed load must leave this entry in place rather than clear the list first.
  S.History = {"/keep"};
  EXPECT_FALSE(LoadShellDirSettings(Dir / "missing.ini", "Directories", S));
  EXPECT_FALSE(LoadShellDirSettings("", "Directories", S));
  zvtest::WriteFileBytes(Dir / "a.ini", "[Directories]\r\nHistory0=/x\r\n");
  EXPECT_FALSE(LoadShellDirSettings(Dir / "a.ini", "", S));
  EXPECT_EQ(S.History, std::vector<std::string>{"/keep"});
  EXPECT_FALSE(SaveShellDirSettings(Dir / "a.ini", "", S));
}

TEST(ShellDirSettings, FreeSpaceHintNamesFreeAndTotalSize) {
  zvtest::TempDir Dir;
  const std::string Hint = FreeSpaceHint(Dir.path());
  EXPECT_NE(Hint.find(" free of "), std::string::npos) << Hint;
  EXPECT_NE(Hint.find("iB"), std::string::npos) << Hint;
  EXPECT_EQ(FreeSpaceHint(Dir / "missing"), "");
  EXPECT_EQ(FreeSpaceHint(""), "");
}

}  // namespace
