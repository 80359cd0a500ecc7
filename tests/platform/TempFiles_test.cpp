#include "platform/TempFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFilesTest, NamesFitAFolderWhateverTheName) {
  struct TCase {
    std::string Prefix;
    size_t Length;
  } const Cases[] = {
      {".a.txt", 6 + 17},
      {"." + std::string(254, 'x'), 255},
      // A cut never splits a character: "ä" is two bytes.
      {"." + std::string(237, 'x') + "\xC3\xA4", 255},
      {"." + std::string(236, 'x') + "\xC3\xA4", 254},
  };
  for (const TCase& Case : Cases) {
    const std::string Name = TempFileName(Case.Prefix, 0xABCDEF012345ULL);
    EXPECT_LE(Name.size(), kMaxFileNameBytes);
    EXPECT_TRUE(IsHiddenTempName(Name)) << Name;
    EXPECT_EQ(Name.substr(Name.size() - 17), ".abcdef012345.tmp");
    EXPECT_NE(static_cast<unsigned char>(Name[Name.size() - 18]), 0xC3) << Name;
  }
}

TEST(TempFilesTest, OnlyTheProgramsOwnPatternIsATemporaryName) {
  struct TCase {
    const char* Name;
    bool Temp;
  } const Cases[] = {
      {".a.txt.0123456789ab.tmp", true},
      {".NAME.tmp.zip.0123456789ab.tmp", true},
      {".x.abcdefabcdef.tmp", true},
      {"a.txt.0123456789ab.tmp", false},  // not hidden
      {".a.txt.0123456789AB.tmp", false},
      {".a.txt.0123456789a.tmp", false},
      {".a.txt.0123456789abc.tmp", false},
      {".a.txt.0123456789ab.tmpx", false},
      {".0123456789ab.tmp", false},
      {"a.txt.tmp", false},
      {"a.txt.~tmp", false},
      {"a.txt.tmp.zip", false},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(IsHiddenTempName(Case.Name), Case.Temp) << Case.Name;
}

// A file is a leftover only when nobody holds it: neither another open file
// of this process nor a process that is still alive. A killed process's
// file is one.
TEST(TempFilesTest, OnlyFilesNobodyHoldsAreRemovedAsLeftovers) {
  zvtest::TempDir Dir;
  TFsFd Living;
  std::string LivingPath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".living", O_WRONLY, 0600, Living, LivingPath), 0u);

  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TFsFd Fd;
    std::string Path;
    if (TempCreateLocked(Dir.path(), ".killed", O_WRONLY, 0600, Fd, Path) != 0) _exit(1);
    (void)!write(Ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char Byte = 0;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  close(Ready[0]);
  close(Ready[1]);

  // The child is alive: its file is in use.
  std::string KilledName;
  for (const auto& Item : fs::directory_iterator(Dir.path())) {
    const std::string Name = Item.path().filename();
    if (Name.rfind(".killed.", 0) == 0) KilledName = Name;
  }
  ASSERT_FALSE(KilledName.empty());
  bool Removed = true;
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), KilledName, Removed), 0u);
  EXPECT_FALSE(Removed);

  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), KilledName, Removed), 0u);
  EXPECT_TRUE(Removed);
  EXPECT_FALSE(fs::exists(Dir / KilledName));

  const std::string LivingName = fs::path(LivingPath).filename();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_FALSE(Removed);
  EXPECT_TRUE(fs::exists(LivingPath));
  // A second descriptor keeps the lock while the writer closes its own.
  TFsFd Holder;
  ASSERT_EQ(TempKeepLock(Living, Holder), 0u);
  Living.Close();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_FALSE(Removed);
  Holder.Close();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_TRUE(Removed);

  // Only plain files; a missing one is no error.
  fs::create_directory(Dir / ".dir.0123456789ab.tmp");
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), ".dir.0123456789ab.tmp", Removed), 0u);
  EXPECT_FALSE(Removed);
  fs::create_symlink("/etc/hostname", Dir / ".link.0123456789ab.tmp");
  TempRemoveLeftover(Dir.path(), ".link.0123456789ab.tmp", Removed);
  EXPECT_FALSE(Removed);
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), ".gone.0123456789ab.tmp", Removed), 0u);
  EXPECT_FALSE(Removed);
}

}  // namespace
