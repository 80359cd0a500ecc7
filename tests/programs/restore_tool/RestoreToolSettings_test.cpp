/*
 * Checks how the restore tool arrives at its starting state: the command line picks page and
 * files, RestoreToolIniName picks the settings file and may fetch an older one, and loading,
 * saving and applying the filter turn that file into options. Most tests run a table of cases
 * through one function. Files live in temporary folders, and XDG_CONFIG_HOME is redirected
 * wherever the per-user configuration plays a part, so a user's real settings are not touched.
 */
#include "programs/restore_tool/RestoreToolSettings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/SecondAccount.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(RestoreToolCommandLineTest, ArgumentsChooseThePageAndTheFiles) {
  zvtest::TempDir Dir;
  const std::string B = Dir / "B";
  fs::create_directories(B);
  struct TCase {
    std::vector<std::string> Args;
    int RMode;
    bool ZipMode;
    std::string ZipArchive, Source;
    std::vector<std::string> Files;
  };
  // RMode is -1 only for an empty command line; even an empty or unknown argument gives 0.
  // Switches may begin with "-" or "/", yet "/C/B/a.txt" is taken as a path and split into folder
  // and name. With -path given, "sub/b.txt" is reduced to "b.txt". -zip without an archive becomes
  // the mask "*.zip" in that folder.
  const TCase Cases[] = {
      {{}, -1, false, "", "", {}},
      {{"x.zip"}, 0, true, "x.zip", "", {}},
      {{"-zip", "-path:" + B}, 0, true, B + "/*.zip", "", {}},
      {{"/zip", "/path:" + B}, 0, true, B + "/*.zip", "", {}},
      {{"/C/B/a.txt"}, 0, false, "", "/C/B", {"a.txt"}},
      {{"a.txt"}, 0, false, "", "", {"a.txt"}},
      {{"-path:" + B, "a.txt", "sub/b.txt"}, 0, false, "", B, {"a.txt", "b.txt"}},
      {{"-d"}, 1, false, "", "", {}},
      {{"-sched", "-path:" + B}, 2, false, "", B, {}},
      {{"-path:" + B}, 0, false, "", B, {}},
      {{"", "-unknown"}, 0, false, "", "", {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Case.Args));
    const TRestoreStart S = ParseRestoreCommandLine(Case.Args);
    EXPECT_EQ(S.RMode, Case.RMode);
    EXPECT_EQ(S.ZipMode, Case.ZipMode);
    EXPECT_EQ(S.ZipArchive, Case.ZipArchive);
    EXPECT_EQ(S.Source, Case.Source);
    EXPECT_EQ(S.FileList, Case.Files);
  }
  EXPECT_TRUE(ParseRestoreCommandLine({"-dark"}).UseDarkMode);
}

TEST(RestoreToolSettingsTest, TheListWidthStaysBetweenHalfAndFourFifths) {
  struct TCase {
    std::string Split;
    int Panel, Width;
  };
  // The bytes after 500 and 900 are the per mille sign in UTF-8. 500 per mille of 800 is 400,
  // exactly half; 900 would be 720 and is cut to four fifths, 640. A bare number is a width: 450
  // fits, but 300 is below half and gives the upper limit 640, not 400. Empty or unreadable text
  // gives four fifths as well.
  const TCase Cases[] = {
      {"500\xE2\x80\xB0", 800, 400}, {"900\xE2\x80\xB0", 800, 640}, {"", 1000, 800},
      {"450", 800, 450},             {"300", 800, 640},             {"junk", 1000, 800},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(SplitWidth(Case.Split, Case.Panel), Case.Width) << Case.Split;
}

TEST(RestoreToolSettingsTest, SettingsSurviveAWriteAndARead) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "ZvRestore.ini";
  TRestoreToolSettings Defaults;
  // The file does not exist yet, so these values are the defaults, with the target taken from the
  // second argument.
  LoadRestoreToolSettings(Ini, "/home/u/Documents", Defaults);
  EXPECT_EQ(Defaults.Target, "/home/u/Documents");
  EXPECT_EQ(Defaults.Mode, 1);
  EXPECT_TRUE(Defaults.Options.Protected);
  EXPECT_EQ(Defaults.Options.BakSuffix, "bak-#");

  TRestoreToolSettings S;
  S.Target = "/t";
  S.Mode = 2;
  // UnpackZip is left off between the other two, so flags mixed up in the file would show below.
  S.Options.UnpackGz = S.Options.UnpackEnc = true;
  S.Options.DeltaTime = 5;
  S.DestHistory = {"/a", "/b"};
  S.FilterMode = 1 + 8;
  S.Filter = "\\.txt$";
  std::string Error;
  ASSERT_TRUE(SaveRestoreToolSettings(Ini, S, Error)) << Error;
  // The suite's INI files are UTF-16LE with a byte-order mark.
  EXPECT_EQ(zvtest::ReadFileBytes(Ini).substr(0, 2), "\xFF\xFE");
  TRestoreToolSettings Back;
  // The proposed target differs from the saved one, so "/t" can only have come from the file.
  LoadRestoreToolSettings(Ini, "/x", Back);
  EXPECT_EQ(Back.Target, "/t");
  EXPECT_EQ(Back.Mode, 2);
  EXPECT_TRUE(Back.Options.UnpackGz);
  EXPECT_FALSE(Back.Options.UnpackZip);
  EXPECT_TRUE(Back.Options.UnpackEnc);
  EXPECT_EQ(Back.Options.DeltaTime, 5);
  EXPECT_EQ(Back.DestHistory, S.DestHistory);
  TTextFilter Filter(true, true);
  ApplyStoredFilter(Back, Filter);
  // The stored sum 1 + 8 comes back as two separate properties: the include mode and the regular
  // expression switch.
  EXPECT_TRUE(Filter.Regular());
  EXPECT_EQ(Filter.Mode(), fmInclude);
  EXPECT_TRUE(Filter.MatchesFilter("a.txt"));
  EXPECT_FALSE(Filter.MatchesFilter("a.doc"));
}

// The settings propose what is restored where: a file of a second account
// at their name proposes nothing (the defaults, and the line that says why),
// and is not saved over.
TEST(RestoreToolSettingsTest, SettingsOfAnotherAccountAreNeitherUsedNorSavedOver) {
  zvtest::TSecondAccount Other("zvrt");
  if (!Other.Why.empty()) GTEST_SKIP() << Other.Why;
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "ZvRestore.ini";
  const std::string Theirs = "[Config]\nTarget=/theirs\nMode=2\n";
  zvtest::WriteFileBytes(Ini, Theirs);
  // Giving a file to another account needs privileges; where no second account can be used, the
  // test has already been skipped with the reason in Why.
  ASSERT_EQ(chown(Ini.c_str(), Other.Uid, Other.Gid), 0);
  TRestoreToolSettings S;
  std::string Refusal;
  LoadRestoreToolSettings(Ini, "/home/u/Documents", S, &Refusal);
  EXPECT_EQ(S.Target, "/home/u/Documents");
  // The file says 2, so 1 shows that not even its harmless values were taken over.
  EXPECT_EQ(S.Mode, 1);
  EXPECT_NE(Refusal.find("Refused \"" + Ini + "\": it belongs to the account \"" + Other.Name + "\""),
            std::string::npos)
      << Refusal;
  std::string Error;
  EXPECT_FALSE(SaveRestoreToolSettings(Ini, S, Error));
  EXPECT_NE(Error.find("Refused"), std::string::npos) << Error;
  // The bytes are compared as well, because a failed save could still have emptied the file.
  EXPECT_EQ(zvtest::ReadFileBytes(Ini), Theirs);
}

TEST(RestoreToolSettingsTest, AnInvalidStoredExpressionLeavesTheFilterOff) {
  TRestoreToolSettings S;
  S.FilterMode = 1 + 8;
  // Neither bracket is closed, so the expression cannot be compiled. The filter then lets every
  // name through instead of hiding all files.
  S.Filter = "([";
  TTextFilter Filter(true, true);
  ApplyStoredFilter(S, Filter);
  EXPECT_EQ(Filter.Mode(), fmOff);
  EXPECT_TRUE(Filter.MatchesFilter("anything"));
}


// The settings folder: the program's own on a USB drive or without a
// per-user folder, else the registry's (relative: below the per-user
// configuration), else the per-user folder; one that cannot be made gives
// the per-user folder.
TEST(RestoreToolSettingsTest, TheSettingsFolderFollowsWhereTheProgramLies) {
  zvtest::TempDir Dir;
  zvtest::ScopedEnv Config("XDG_CONFIG_HOME", Dir / "config");
  const std::string Prog = Dir / "stick/zv/";
  const std::string Data = Dir / "config/Zembra6/";
  fs::create_directories(Prog);
  // An ordinary file: no folder can be made below it, not even by root, which gives the last case
  // its failure.
  zvtest::WriteFileBytes(Dir / "a-file", "x");
  struct TCase {
    const char* Name;
    std::string Data;
    bool OnUsb;
    std::string Registry;
    std::string Ini;
  };
  const TCase Cases[] = {
      {"per-user folder", Data, false, "", Data + "ZvRestore.ini"},
      {"program on a USB drive", Data, true, Dir / "elsewhere", Prog + "ZvRestore.ini"},
      {"no per-user folder", "", false, Dir / "elsewhere", Prog + "ZvRestore.ini"},
      {"registry folder", Data, false, Dir / "elsewhere", Dir / "elsewhere/ZvRestore.ini"},
      {"relative registry folder", Data, false, "Other", Dir / "config/Other/ZvRestore.ini"},
      {"registry folder that cannot be made", Data, false, Dir / "a-file/sub", Data + "ZvRestore.ini"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Ini = RestoreToolIniName(Prog, Case.Data, Case.OnUsb, Case.Registry);
    EXPECT_EQ(Ini, Case.Ini);
    // The folder must exist on return. The test made only the program's own folder, so the others
    // were created by the call.
    EXPECT_TRUE(fs::is_directory(fs::path(Ini).parent_path()));
  }
}

// A missing settings file comes back from the per-user folder first, else
// from the previous major version's folder; a file that is there stays.
TEST(RestoreToolSettingsTest, AMissingFileIsTakenFromTheUserOrTheOldVersion) {
  // Each file holds a word naming its place, so the content found at the end tells which one was
  // taken.
  struct TCase {
    const char* Name;
    bool Own, UserCopy, Old;
    std::string After;  // empty: still missing
  };
  const TCase Cases[] = {
      {"only the old version's file", false, false, true, "old"},
      {"the user's copy before the old one", false, true, true, "user"},
      {"an own file stays", true, true, true, "own"},
      {"nothing to take", false, false, false, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new folder for each case, since a file copied in one case would count as the program's own
    // in the next.
    zvtest::TempDir Dir;
    zvtest::ScopedEnv Config("XDG_CONFIG_HOME", Dir / "config");
    fs::create_directories(Dir / "config/Zembra6");
    fs::create_directories(Dir / "config/Zembra5");
    const std::string Prog = Dir / "stick/";
    fs::create_directories(Prog);
    if (Case.Own) zvtest::WriteFileBytes(Prog + "ZvRestore.ini", "own");
    if (Case.UserCopy) zvtest::WriteFileBytes(Dir / "config/Zembra6/ZvRestore.ini", "user");
    if (Case.Old) zvtest::WriteFileBytes(Dir / "config/Zembra5/ZvRestore.ini", "old");
    // Passing true for the USB drive puts the settings beside the program, apart from both folders
    // they can be fetched from. The fetching happens inside this call.
    const std::string Ini = RestoreToolIniName(Prog, Dir / "config/Zembra6/", true, "");
    ASSERT_EQ(Ini, Prog + "ZvRestore.ini");
    if (Case.After.empty())
      EXPECT_FALSE(fs::exists(Ini));
    else
      EXPECT_EQ(zvtest::ReadFileBytes(Ini), Case.After);
  }
}

}  // namespace
