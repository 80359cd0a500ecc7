#include "programs/restore_tool/FileAssociations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/DesktopFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class FileAssociationsTest : public ::testing::Test {
 protected:
  zvtest::TempDir Dir;
  zvtest::ScopedEnv Data{"XDG_DATA_HOME", Dir / "data"};
  zvtest::ScopedEnv Config{"XDG_CONFIG_HOME", Dir / "config"};
  const std::string List = Dir / "config/mimeapps.list";
};

// "Yes" makes ZvRestore the user's program for the three forms and leaves
// every other default alone; "No" takes back only what names ZvRestore.
TEST_F(FileAssociationsTest, RegisteringSetsTheDefaultsAndTakingBackRemovesOnlyThem) {
  fs::create_directories(Dir / "config");
  zvtest::WriteFileBytes(List,
                         "[Default Applications]\ntext/plain=gedit.desktop;\napplication/gzip=ark.desktop;\n"
                         "[Added Associations]\nimage/png=eog.desktop;\n");
  std::string Error;
  ASSERT_TRUE(RegisterRestoreFileTypes(Error, "/opt/my apps/zvrestore")) << Error;
  const std::string Set = zvtest::ReadFileBytes(List);
  for (const char* Line : {"application/gzip=zvrestore.desktop;", "application/x-zembra-gze=zvrestore.desktop;",
                           "application/x-zembra-enc=zvrestore.desktop;", "text/plain=gedit.desktop;",
                           "image/png=eog.desktop;"})
    EXPECT_NE(Set.find(Line), std::string::npos) << Line << "\n" << Set;
  EXPECT_EQ(Set.find("ark.desktop"), std::string::npos) << Set;
  // The defaults lie in their own section, not among the added ones.
  EXPECT_LT(Set.find("application/x-zembra-gze"), Set.find("[Added Associations]"));

  const std::string Entry = Dir / "data/applications/zvrestore.desktop";
  EXPECT_NE(zvtest::ReadFileBytes(Entry).find("Exec=\"/opt/my apps/zvrestore\" %f"), std::string::npos);
  // Offered for zip archives, the default for none.
  EXPECT_NE(zvtest::ReadFileBytes(Entry).find("application/zip;"), std::string::npos);
  EXPECT_EQ(Set.find("application/zip"), std::string::npos) << Set;
  if (zvtest::HaveTool("desktop-file-validate")) {
    EXPECT_EQ(zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(Entry)).exitCode, 0);
  }
  if (zvtest::HaveTool("update-mime-database")) {
    const std::string Globs = zvtest::ReadFileBytes(Dir / "data/mime/globs2");
    EXPECT_NE(Globs.find("application/x-zembra-gze:*.gze"), std::string::npos) << Globs;
  }

  ASSERT_TRUE(UnregisterRestoreFileTypes(Error)) << Error;
  const std::string Back = zvtest::ReadFileBytes(List);
  EXPECT_EQ(Back.find("zvrestore.desktop"), std::string::npos) << Back;
  EXPECT_NE(Back.find("text/plain=gedit.desktop;"), std::string::npos) << Back;
  EXPECT_NE(Back.find("image/png=eog.desktop;"), std::string::npos) << Back;
  EXPECT_FALSE(fs::exists(Entry));
}

// Whatever the program's path holds, the entry starts exactly that file
// with the opened one: a newline makes no second key, and quotes, "%",
// "$", backquotes and backslashes stay characters of the path.
TEST_F(FileAssociationsTest, TheProgramPathCannotAddToTheCommand) {
  const std::string Entry = Dir / "data/applications/zvrestore.desktop";
  for (const std::string& Program :
       {std::string("/opt/a\nExec=/bin/sh -c evil\n/zvrestore"), std::string("/opt/100% \"sure\"/zvrestore"),
        std::string("/opt/$HOME/`id`/zvrestore"), std::string("/opt/back\\slash/it's/zvrestore")}) {
    SCOPED_TRACE(Program);
    std::string Error;
    ASSERT_TRUE(RegisterRestoreFileTypes(Error, Program)) << Error;
    const std::string Text = zvtest::ReadFileBytes(Entry);
    size_t ExecLines = 0;
    for (size_t At = Text.find("Exec="); At != std::string::npos; At = Text.find("Exec=", At + 1))
      if (At == 0 || Text[At - 1] == '\n') ++ExecLines;
    EXPECT_EQ(ExecLines, 1u) << Text;
    TDesktopLink Link;
    ASSERT_TRUE(ParseDesktopEntry(Text, Link)) << Text;
    EXPECT_EQ(Link.Command, std::vector<std::string>{Program}) << Text;
    EXPECT_NE(Text.find("\" %f\n"), std::string::npos) << Text;
    if (zvtest::HaveTool("desktop-file-validate")) {
      const auto Checked = zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(Entry) + " 2>&1");
      EXPECT_EQ(Checked.exitCode, 0) << Checked.out;
    }
  }
}

TEST_F(FileAssociationsTest, AUserWithoutAListGetsOne) {
  std::string Error;
  ASSERT_TRUE(RegisterRestoreFileTypes(Error, "/usr/bin/zvrestore")) << Error;
  EXPECT_EQ(zvtest::ReadFileBytes(List).rfind("[Default Applications]\n", 0), 0u);
}

// The package the program writes for the user is the one installed.
TEST_F(FileAssociationsTest, TheUsersPackageIsTheInstalledOne) {
  EXPECT_EQ(RestoreMimePackage(), zvtest::ReadFileBytes(std::string(ZV_SOURCE_DIR) + "/desktop/zvrestore-mime.xml"));
}

}  // namespace
