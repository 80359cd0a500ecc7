// Leftovers of killed runs at the destination: removed by the next run that
// walks the folder, while a living write and the user's own files stay.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "engine/ZipWrite.h"
#include "platform/TempFiles.h"
#include "tasks/backup/RunFixture.h"

namespace {

using namespace zvrun;

class RunWalkSweepTest : public TRunFixture {
protected:
  // Runs Write in a child process, which is killed with SIGKILL once Write
  // has returned: whatever it left open stays as a killed run leaves it.
  // The child has no threads: Write must not need any.
  void KilledWriter(const std::function<bool()>& Write) {
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      if (!Write()) _exit(1);
      (void)!write(Ready[1], "x", 1);
      pause();
      _exit(0);
    }
    close(Ready[1]);
    char Byte = 0;
    EXPECT_EQ(read(Ready[0], &Byte, 1), 1);
    close(Ready[0]);
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
  }

  static std::vector<std::string> HiddenTempsIn(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Item : fs::directory_iterator(Folder)) {
      const std::string Name = Item.path().filename();
      if (IsHiddenTempName(Name)) Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  }
};

TEST_F(RunWalkSweepTest, LeftoversOfKilledCopiesGoAndLivingWritesStay) {
  MakeTree();
  const std::string UserOwn = ".notes.0123456789ab.tmp";
  PutFile(Src + "/sub/" + UserOwn, "the user's own file", kBaseTime);
  std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; }, 3);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  const std::string Mirror = Dest;
  ASSERT_TRUE(fs::exists(Mirror + "/sub/c.txt")) << LogText();

  // Two killed copies, one by hand and one left by a writer process; a
  // living write of another run; a file of that form but not hidden.
  PutFile(Mirror + "/.a.txt.00000000beef.tmp", std::string(5000, 'x'), kBaseTime);
  KilledWriter([&] {
    TFsFd Fd;
    std::string Path;
    return TempCreateLocked(Mirror + "/sub", ".c.txt", O_WRONLY, 0600, Fd, Path) == 0;
  });
  TFsFd Living;
  std::string LivingPath;
  ASSERT_EQ(TempCreateLocked(Mirror + "/sub/deeper", ".d.txt", O_WRONLY, 0600, Living, LivingPath),
            0u);
  PutFile(Mirror + "/b.dat.0123456789ab.tmp", "not hidden", kBaseTime);
  ASSERT_EQ(HiddenTempsIn(Mirror + "/sub").size(), 2u);

  EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_TRUE(HiddenTempsIn(Mirror).empty());
  EXPECT_EQ(HiddenTempsIn(Mirror + "/sub"), std::vector<std::string>{UserOwn});
  EXPECT_EQ(ReadFileBytes(Mirror + "/sub/" + UserOwn), "the user's own file");
  EXPECT_TRUE(fs::exists(LivingPath));
  EXPECT_TRUE(fs::exists(Mirror + "/b.dat.0123456789ab.tmp"));
  EXPECT_NE(LogText().find("Temporary file of an interrupted run was deleted: \"" + Mirror +
                           "/.a.txt.00000000beef.tmp\""),
            std::string::npos)
      << LogText();
}

TEST_F(RunWalkSweepTest, LeftoversOfAKilledZipWriterGo) {
  MakeTree();
  for (int Method : {4, 6}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    fs::remove_all(Dest);
    std::string TaskFile =
        WriteTask({Src}, Dest, [Method](TBackupTaskData& T) { T.DestMode = Method; });
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    // Where the run's archive lies, a killed writer leaves its hidden file.
    std::string Folder;
    for (const auto& Item : fs::recursive_directory_iterator(Dest)) {
      if (Item.path().extension() == ".zip") Folder = Item.path().parent_path();
    }
    ASSERT_FALSE(Folder.empty());
    KilledWriter([&] {
      try {
        // The writer reserves its hidden name as it comes into being.
        static std::unique_ptr<TZipWrite> Zip;
        Zip = std::make_unique<TZipWrite>(Folder + "/Backup.tmp.zip", Src, 0, std::string(), 0,
                                          65536);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
    ASSERT_EQ(HiddenTempsIn(Folder).size(), 1u);
    EXPECT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_TRUE(HiddenTempsIn(Folder).empty());
  }
}

}  // namespace
