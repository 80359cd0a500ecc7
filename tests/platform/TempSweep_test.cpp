#include "platform/TempSweep.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A writer of a file sweeps what killed writers of that very file left,
// and nothing else: not a living writer's temporary, not another file's,
// not a user's file that only ends in ".tmp".
TEST(TempSweepTest, AWriterSweepsTheLeftoversOfItsOwnFile) {
  zvtest::TempDir Dir;
  TFsFd Living;
  std::string LivingPath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".task.buj", O_WRONLY, 0600, Living, LivingPath), 0u);
  const std::string Killed = TempFileName(".task.buj", 0x123456789abcULL);
  const std::vector<std::string> Kept = {TempFileName(".other.buj", 0x123456789abcULL),
                                         "task.buj.tmp", ".task.buj.notes.tmp", "task.buj"};
  zvtest::WriteFileBytes(Dir / Killed, "left by a killed run");
  for (const std::string& Name : Kept) zvtest::WriteFileBytes(Dir / Name, "kept");

  EXPECT_EQ(TempSweepLeftoversOf(Dir.path(), "task.buj"), std::vector<std::string>{Killed});
  EXPECT_FALSE(fs::exists(Dir / Killed));
  EXPECT_TRUE(fs::exists(LivingPath));
  for (const std::string& Name : Kept) EXPECT_TRUE(fs::exists(Dir / Name)) << Name;
}

}  // namespace
