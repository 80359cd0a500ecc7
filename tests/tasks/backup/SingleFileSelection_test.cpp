/*
 * Checks the "|" separated file lists and the listing of a folder's own files, both used for
 * selecting single files.
 */
#include "tasks/backup/SingleFileSelection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

TEST(SingleFileSelection, ListsSplitJoinAndAddWithoutDoubles) {
  // The doubled "|" yields no empty name.
  EXPECT_EQ(SplitFileList("a.txt|b c.doc||d"), (std::vector<std::string>{"a.txt", "b c.doc", "d"}));
  EXPECT_TRUE(SplitFileList("").empty());
  EXPECT_EQ(JoinFileList({"a.txt", "b c.doc"}), "a.txt|b c.doc");
  EXPECT_EQ(JoinFileList({}), "");
  std::vector<std::string> List{"a", "b"};
  // "b" is there already and is skipped; "A" is added beside "a" because case counts.
  AddFileNames(List, {"b", "c", "A"});
  EXPECT_EQ(List, (std::vector<std::string>{"a", "b", "c", "A"}));
}

TEST(SingleFileSelection, FolderContentIsItsFilesOnly) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "b.txt", "1");
  zvtest::WriteFileBytes(Dir / ".hidden", "1");
  std::filesystem::create_directory(Dir / "sub");
  EXPECT_EQ(FilesOfDirectory(Dir.path()), (std::vector<std::string>{".hidden", "b.txt"}));
  EXPECT_TRUE(FilesOfDirectory(Dir / "missing").empty());
}

}  // namespace
