#include "tasks/verify/DamagedCopies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace zvverify {
namespace {

namespace fs = std::filesystem;

// The name a backup run gives a copy is its destination as the task
// writes it and the path below; a copy elsewhere is none of the task's.
TEST(DamagedCopyNotesTest, ACopyIsNamedAsTheTaskWritesItsDestination) {
  zvtest::TempDir Dir;
  const std::string Root = Dir.path();
  fs::create_directories(Root + "/dest/docs");
  fs::create_directories(Root + "/dest2/docs");
  fs::create_directory_symlink(Root + "/dest", Root + "/via");
  struct TCase {
    const char* Name;
    std::string Destination, Copy, Expected;
  } const Cases[] = {
      {"below", Root + "/dest", Root + "/dest/docs/a.gz", Root + "/dest/docs/a.gz"},
      {"destination with a slash", Root + "/dest/", Root + "/dest/docs/a.gz",
       Root + "/dest/docs/a.gz"},
      {"a neighbour sharing the start of its name", Root + "/dest", Root + "/dest2/docs/a.gz", ""},
      {"copy found through a link", Root + "/dest", Root + "/via/docs/a.gz",
       Root + "/dest/docs/a.gz"},
      {"destination written through a link", Root + "/via", Root + "/dest/docs/a.gz",
       Root + "/via/docs/a.gz"},
      {"placeholders: below their fixed part", Root + "/dest/%date%", Root + "/dest/docs/a.gz",
       Root + "/dest/docs/a.gz"},
      {"the destination itself", Root + "/dest", Root + "/dest", ""},
      {"a relative destination", "dest", Root + "/dest/docs/a.gz", ""},
      {"a destination that is not there", Root + "/gone", Root + "/gone/a.gz", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(CopyNameForDestination(Case.Destination, Case.Copy), Case.Expected);
  }
}

// On a server the name holds server, port and the copy's path; a task
// holds the copies below the fixed part of its folder.
TEST(DamagedCopyNotesTest, ACopyOnAServerIsNamedByServerAndPath) {
  struct TCase {
    const char* Name;
    std::string Directory, Copy, Expected;
  } const Cases[] = {
      {"below", "/bu", "/bu/docs/a.gz", "ftp://host:2121/bu/docs/a.gz"},
      {"folder with a slash", "/bu/", "/bu/a.gz", "ftp://host:2121/bu/a.gz"},
      {"a neighbour sharing the start of its name", "/bu", "/bu2/a.gz", ""},
      {"placeholders: below their fixed part", "/bu/%date%", "/bu/x/a.gz",
       "ftp://host:2121/bu/x/a.gz"},
      {"a folder from the login folder", "bu", "/home/u/bu/a.gz", "ftp://host:2121/home/u/bu/a.gz"},
      {"the server's root", "/", "/a.gz", "ftp://host:2121/a.gz"},
      {"a path that is not absolute", "/bu", "bu/a.gz", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ServerCopyNameForTask("host", 2121, Case.Directory, Case.Copy), Case.Expected);
  }
}

// The task the verify was made from first, then the backup tasks beside
// the verify task and in the task folder, each once however it is named.
TEST(DamagedCopyNotesTest, TheCandidatesAreTheBackupTasksNearTheVerifyTaskEachOnce) {
  zvtest::TempDir Dir;
  const std::string Here = Dir / "here", Tasks = Dir / "tasks";
  fs::create_directories(Here);
  fs::create_directories(Tasks + "/sub.buj");
  for (const std::string& File : {Here + "/a.buj", Here + "/check.vfj", Here + "/notes.txt",
                                  Tasks + "/b.BUJ", Tasks + "/c.buj"})
    zvtest::WriteFileBytes(File, "x");
  const std::vector<std::string> Found =
      CandidateBackupTasks(Here + "/check.vfj", Tasks + "//c.buj", Tasks + "/");
  ASSERT_FALSE(Found.empty());
  EXPECT_EQ(Found.front(), Tasks + "//c.buj");
  std::vector<std::string> Names;
  for (const std::string& File : Found) Names.push_back(fs::path(File).filename());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a.buj", "b.BUJ", "c.buj"}));
}

}  // namespace
}  // namespace zvverify
