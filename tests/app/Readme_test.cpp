// What README.md promises a newcomer about the files beside it: the manual
// pages it tells them to read are the ones installed, and its table of
// examples names every task file in examples/.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

std::set<std::string> Matches(const std::string& Text, const std::regex& Pattern) {
  std::set<std::string> Found;
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Pattern); It != std::sregex_iterator(); ++It)
    Found.insert((*It)[1].str());
  return Found;
}

const std::string kReadme = zvtest::ReadFileBytes(ZV_SOURCE_DIR "/README.md");

TEST(Readme, NamesEveryInstalledManualPage) {
  std::set<std::string> Installed;
  for (const std::string& Line : Lines(zvtest::ReadFileBytes(ZV_SOURCE_DIR "/CMakeLists.txt"))) {
    if (Line.find("install(FILES") == std::string::npos) continue;
    const std::set<std::string> Pages = Matches(Line, std::regex(R"(man/([a-z.-]+\.[1-8]))"));
    Installed.insert(Pages.begin(), Pages.end());
  }
  ASSERT_FALSE(Installed.empty());
  const std::set<std::string> Read = Matches(kReadme, std::regex(R"(man -l man/([a-z.-]+\.[1-8]))"));
  EXPECT_EQ(Read, Installed);
  for (const std::string& Page : Read) EXPECT_TRUE(fs::exists(ZV_SOURCE_DIR "/man/" + Page)) << Page;
}

// A blank line ends a Markdown table: the rows after it show as text.
TEST(Readme, ListsEveryExampleInOneTable) {
  std::set<std::string> Files;
  for (const auto& Entry : fs::directory_iterator(ZV_SOURCE_DIR "/examples"))
    Files.insert(Entry.path().filename().string());
  const std::regex Row(R"(^\| `([^`]+\.(buj|rsj|vfj|cuj))` \|)");
  const std::vector<std::string> Text = Lines(kReadme);
  std::set<std::string> Listed;
  int First = -1, Last = -1;
  for (int I = 0; I < static_cast<int>(Text.size()); ++I) {
    std::smatch M;
    if (!std::regex_search(Text[I], M, Row)) continue;
    Listed.insert(M[1].str());
    if (First < 0) First = I;
    Last = I;
  }
  EXPECT_EQ(Listed, Files);
  for (int I = First; I >= 0 && I <= Last; ++I)
    EXPECT_TRUE(Text[I].rfind("| ", 0) == 0) << "line " << I + 1 << " breaks the table: \"" << Text[I] << "\"";
}

}  // namespace
