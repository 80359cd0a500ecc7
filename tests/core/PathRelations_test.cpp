/*
 * Tests two ways of seeing through different spellings of a path. NormalisedPath works on the
 * text, while IsPathInside is also tried on real folders and a symbolic link in a temporary
 * directory.
 */
#include "core/PathRelations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// ".." takes away the folder before it and stops at the root, but stays in a relative path. A
// leading ":Label:" is kept.
TEST(PathRelationsTest, NormalisedPathsTakeSpellingsOut) {
  struct TCase {
    const char* Path;
    const char* Expected;
  } const Cases[] = {
      {"/x//src/backup", "/x/src/backup"},
      {"//x///src//", "/x/src"},
      {"/x/./src/.", "/x/src"},
      {"/x/dest/../src", "/x/src"},
      {"/../x", "/x"},
      {"/", "/"},
      {"///", "/"},
      {"rel//dir/", "rel/dir"},
      {"rel/../dir", "rel/../dir"},
      {":Label:/a//b", ":Label:/a/b"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(NormalisedPath(C.Path), C.Expected) << C.Path;
}

TEST(PathRelationsTest, InsideWhateverTheSpelling) {
  zvtest::TempDir Dir;
  const std::string Base = Dir.path();
  fs::create_directories(Base + "/x/src/sub");
  fs::create_directories(Base + "/x/other");
  // A second way to src: paths through the link must compare as the folder it leads to.
  fs::create_directory_symlink(Base + "/x/src", Base + "/x/way");
  // A folder is inside itself, and the path need not exist yet.
  struct TCase {
    std::string Dir, Path;
    bool Inside;
  } const Cases[] = {
      {Base + "/x/src", Base + "/x//src/backup", true},
      {Base + "/x//src/", Base + "/x/src/backup", true},
      {Base + "/x/src", Base + "/x/other/../src/new/deeper", true},
      {Base + "/x/src", Base + "/x/./src", true},
      {Base + "/x/src", Base + "/x/way/backup", true},
      {Base + "/x/way", Base + "/x/src/sub", true},
      {Base + "/x/src", Base + "/x/srcfoo", false},
      {Base + "/x/src", Base + "/x/src/../other", false},
      {Base + "/x/src/sub", Base + "/x/src", false},
      {Base + "/x/src", "", false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(IsPathInside(C.Dir, C.Path), C.Inside) << C.Dir << " " << C.Path;
}

}  // namespace
