/*
 * Tests three helpers against real files in temporary folders: the search for the main program,
 * the restoring of a missing settings file from the user's copy, and the building of the about
 * text. The restore tests point XDG_CONFIG_HOME at a temporary folder and place the user's copy in
 * its Zembra6 subfolder, which has to exist before the helper is called. The current folder
 * belongs to the whole process, so the class below puts it back when its scope ends.
 */
#include "programs/common/CompanionHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "BuildInfo.h"
#include "core/ProgramInfo.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

// Changes the current folder for one scope.
class ScopedCwd {
public:
  // A failed chdir is reported but does not stop the test. If the old folder can't be read, the
  // destructor goes to the root instead.
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() { (void)chdir(old_.c_str()); }

private:
  std::string old_;
};

}  // namespace

TEST(FindMainProgram, NeverTakesTheCurrentFolder) {
  TempDir cwd;
  WriteFileBytes(cwd / "zembra", "#!/bin/sh\nexit 0\n");
  // The decoy has to be executable, or the search could pass it over for that reason alone.
  chmod((cwd / "zembra").c_str(), 0755);
  // Declared after the temporary folder and so destroyed before it: the process has left the
  // folder when that object's destructor runs.
  ScopedCwd in(cwd.path());
  std::string found = FindMainProgram();
  EXPECT_NE(found, "zembra");
  EXPECT_EQ(found.find(cwd.path()), std::string::npos) << found;
  // An empty result is accepted, as the machine may have no main program; one that is found must
  // have an absolute path.
  if (!found.empty()) {
    EXPECT_EQ(found.front(), '/') << found;
  }
}

TEST(RestoreMissingSettingsFile, CopiesOnlyWhenTheFileIsMissing) {
  struct Case {
    const char* name;
    bool fileThere;
    bool userCopyThere;
    bool result;
    const char* contentAfter;  // nullptr: the file is still missing
  };
  const Case cases[] = {
      {"missing file, user copy there", false, true, true, "user copy"},
      {"file there is never overwritten", true, true, false, "own file"},
      {"neither there", false, false, false, nullptr},
      {"file there, no user copy", true, false, false, "own file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir config, programDir;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ASSERT_EQ(mkdir((config / "Zembra6").c_str(), 0700), 0);
    if (c.userCopyThere) WriteFileBytes(config / "Zembra6/ZvPlaner.ini", "user copy");
    std::string name = programDir / "ZvPlaner.ini";
    if (c.fileThere) WriteFileBytes(name, "own file");
    // False stands both for a file already there and for nothing to copy, so the content check
    // below tells the two apart.
    EXPECT_EQ(RestoreMissingSettingsFile(name), c.result);
    if (c.contentAfter)
      EXPECT_EQ(ReadFileBytes(name), c.contentAfter);
    else
      EXPECT_NE(access(name.c_str(), F_OK), 0);
  }
}

TEST(RestoreMissingSettingsFile, TheUserCopyItselfIsTrueAndUntouched) {
  TempDir config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  ASSERT_EQ(mkdir((config / "Zembra6").c_str(), 0700), 0);
  std::string name = config / "Zembra6/ZvStarter.ini";
  // True even though the file doesn't exist yet, and the call must not create it.
  EXPECT_TRUE(RestoreMissingSettingsFile(name));
  EXPECT_NE(access(name.c_str(), F_OK), 0);
  WriteFileBytes(name, "kept");
  EXPECT_TRUE(RestoreMissingSettingsFile(name));
  EXPECT_EQ(ReadFileBytes(name), "kept");
}

// The first line ends with the program's version where a companion has
// nothing to add or gives that version again: no dash left hanging, no
// version said twice.
TEST(AboutText, SaysTheVersionOnce) {
  const std::string Version = VersionText(ZV_VERSION_TEXT, 3);
  struct TCase {
    std::string Added;
    bool Kept;
  } Cases[] = {{"", false}, {Version, false}, {"2026-12-17", true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Added);
    const std::string Text = AboutText("", C.Added, 3);
    const std::string First = Text.substr(0, Text.find("\r\n"));
    EXPECT_EQ(First.find(" - ") != std::string::npos, C.Kept) << First;
    const size_t At = First.find("Version");
    ASSERT_NE(At, std::string::npos) << First;
    EXPECT_EQ(First.find("Version", At + 1), std::string::npos) << First;
    if (C.Kept) {
      EXPECT_TRUE(First.ends_with(" - " + C.Added)) << First;
    }
  }
}

TEST(AboutText, NamesThePackageOnlyForTheMainProgram) {
  TempDir dir;
  WriteFileBytes(dir / "zembra", "x");
  WriteFileBytes(dir / "other", "x");
  std::string with = AboutText(dir / "zembra", "v-text", 3);
  EXPECT_NE(with.find(") - v-text\r\n"), std::string::npos) << with;
  size_t part = with.find("\r\nPart of program package:\r\nZembra (Version ");
  ASSERT_NE(part, std::string::npos) << with;
  // Three version numbers, no more.
  std::string tail = with.substr(part);
  // Three numbers, as in 1.2.3, have two dots between them; the count runs to the end of the text.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '.'), 2) << tail;

  EXPECT_EQ(AboutText(dir / "zembra", "v-text", 0).find(" (Version", part), std::string::npos);
  for (const std::string& none : {dir / "other", dir / "missing", std::string()}) {
    std::string text = AboutText(none, "v-text", 3);
    EXPECT_EQ(text.find("Part of program package:"), std::string::npos) << none;
  }
}
