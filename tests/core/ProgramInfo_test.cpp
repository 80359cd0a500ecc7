#include "core/ProgramInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "BuildInfo.h"
#include "core/WinApiUtils.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {


TEST(ProgramStartData, FolderAndNameOfTheRunningProgram) {
  char exe[PATH_MAX + 1] = {};
  // readlink writes no terminating zero. The buffer is zeroed and one byte longer than the read
  // limit, so the path ends properly even at full length.
  ASSERT_GT(readlink("/proc/self/exe", exe, PATH_MAX), 0);
  std::string file = exe;
  EXPECT_EQ(ProgDir, file.substr(0, file.rfind('/') + 1));
  EXPECT_EQ(ProgDir.back(), '/');
  // The test binary has to be built under this very name.
  EXPECT_EQ(ProgName, "test_core");
  EXPECT_TRUE(LangSubDir.empty());
  EXPECT_TRUE(LangCfgFile.empty());
}

// The folder and the extension go first, then known lower-case names get their own spelling:
// zembra.AppImage becomes zembra and then Zembra. A dot at the start of the name is no extension,
// and dots in folder names don't count.
TEST(ProgramNameFromFile, SuiteProgramsGetTheirOwnNames) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"/usr/bin/zembra", "Zembra"},
      {"/opt/zembra/bin/zvrestore", "ZvRestore"},
      {"zvmailbackup", "ZvMailBackup"},
      {"/usr/local/bin/zvstarter", "ZvStarter"},
      {"/usr/bin/zvplaner", "ZvPlaner"},
      // The file names are lower case; any other spelling is another program.
      {"/usr/bin/ZVRESTORE", "ZVRESTORE"},
      {"/home/u/zembra.AppImage", "Zembra"},
      {"/tmp/tool.bin", "tool"},
      {"/tmp/.hidden", ".hidden"},
      {"/tmp/a.b/plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramNameFromFile(c.file), c.name) << c.file;
}

// Asking for more numbers than the version has gives all it has, without padding: "7" cut to 3
// stays "Version 7".
TEST(VersionText, CutsToTheFirstNumbers) {
  struct Case {
    const char* version;
    int n;
    const char* text;
  } cases[] = {
      {"6.3.2.1", 2, "Version 6.3"}, {"6.3.2.1", 4, "Version 6.3.2.1"},
      {"6.3.2.1", 5, "Version 6.3.2.1"}, {"6.3.2.1", 1, "Version 6"},
      {"6.0.0", 3, "Version 6.0.0"},  {"7", 3, "Version 7"},
      {"", 2, "Version "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + std::string("/") + std::to_string(c.n));
    EXPECT_EQ(VersionText(c.version, c.n), c.text);
  }
}

TEST(VersionTexts, ComeFromTheBuild) {
  EXPECT_EQ(GetAppVersionText(4, "0.0.0.0"), std::string("Version ") + ZV_VERSION_TEXT);
  EXPECT_EQ(GetAppVersionText(1, "0.0.0.0"),
            "Version " + std::to_string(ZV_VERSION_MAJOR));
  EXPECT_EQ(BitnessText(), sizeof(void*) == 8 ? "" : " - 32-bit");
}

TEST(VersionTexts, ProgramTitleCaptionsAndVersionLine) {
  // The test program is none of the suite's, so the default name applies.
  std::string name, verText, date;
  ReadProgramInfo("ZvRestore", " - Vers. 5.10", "notice", 3, name, verText, date);
  const std::string version3 = std::to_string(ZV_VERSION_MAJOR) + "." +
                               std::to_string(ZV_VERSION_MINOR) + "." +
                               std::to_string(ZV_VERSION_PATCH);
  EXPECT_EQ(name, "ZvRestore");
  EXPECT_EQ(verText, " (Version " + version3 + ")");
  EXPECT_EQ(ProgVersionInfo.Comments, "Version " + version3);
  EXPECT_FALSE(date.empty());

  std::string title;
  GetProgramTitle("ZvRestore", "", "", 1, title, date);
  EXPECT_EQ(title, "ZvRestore (Version " + std::to_string(ZV_VERSION_MAJOR) + ")");

  // No name is passed here or to MakeWindowCaption below; both rely on what the calls above left
  // behind, so they must come after them. A count of 0 leaves out the version part altogether.
  EXPECT_EQ(ProgramVersionText(0), "ZvRestore" + BitnessText());
  EXPECT_EQ(ProgramVersionText(3), "ZvRestore" + BitnessText() + " (Version " + version3 + ")");

  struct Case {
    const char* text;
    const char* file;
    const char* caption;
  } captions[] = {
      {"", "", "ZvRestore"},
      {"Show log file", "", "ZvRestore - Show log file"},
      {"", "/var/log/zv/run.log", "ZvRestore [run.log]"},
      {"Show log file", "/var/log/zv/run.log", "ZvRestore - Show log file [run.log]"},
  };
  for (const auto& c : captions) EXPECT_EQ(MakeWindowCaption(c.text, c.file), c.caption);
}

TEST(VersionTexts, UserNameAndCopyright) {
  std::string saved = CurrentUser;
  CurrentUser = "anna";
  EXPECT_EQ(UserNameText(), "User name: anna");
  // A program that never set it (the companions) still names the user.
  CurrentUser.clear();
  ASSERT_FALSE(GetCurrentUserName().empty());
  EXPECT_EQ(UserNameText(), "User name: " + GetCurrentUserName());
  CurrentUser = saved;
  // rfind with position 0 looks only at the start of the text, so a result of 0 means "begins
  // with".
  EXPECT_EQ(CopyrightLine().rfind("© ", 0), 0u);
  std::string lines = CopyrightAddressLines();
  EXPECT_EQ(lines.rfind(CopyrightLine() + "\r\n", 0), 0u);
  // The 2 is the length of the line break, so at least one character of address must follow.
  EXPECT_GT(lines.size(), CopyrightLine().size() + 2);
}

TEST(GetAppDataSubDir, CreatesTheFolderOrFallsBackToTheProgramFolder) {
  zvtest::TempDir dir;
  {
    // The inner block ends this setting before the second one for the same variable begins.
    zvtest::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    std::string sub = GetAppDataSubDir("Zembra6/logs", true);
    EXPECT_EQ(sub, dir.path() + "/Zembra6/logs");
    EXPECT_EQ(zvtest::Run("test -d " + zvtest::ShellQuote(sub)).exitCode, 0);
    // Without Create nothing is made.
    EXPECT_EQ(GetAppDataSubDir("Other", false), dir.path() + "/Other");
    EXPECT_NE(zvtest::Run("test -e " + zvtest::ShellQuote(dir / "Other")).exitCode, 0);
  }
  // A data folder below a plain file cannot be made, not even by root.
  zvtest::WriteFileBytes(dir / "file", "x");
  zvtest::ScopedEnv config("XDG_CONFIG_HOME", dir / "file");
  // The fallback is the program folder itself, without the sub-folder's name added.
  EXPECT_EQ(GetAppDataSubDir("Zembra6", true), ProgDir);
}

}  // namespace
