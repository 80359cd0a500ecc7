// Files restored side by side are booked in the order of the run's list,
// and what the run wrote reaches the medium once, at its end, before the
// run reports.
#include "tasks/restore/RestoreAhead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "RestoreFixture.h"
#include "platform/SysErrors.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

// Regular files below Root, hidden names included.
std::set<std::string> EverythingBelow(const std::string& Root) {
  std::set<std::string> Found;
  if (!fs::exists(Root)) return Found;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (!Item.is_directory()) Found.insert(fs::relative(Item.path(), Root));
  }
  return Found;
}

// The names after "Restored: " in the order the log has them.
std::vector<std::string> RestoredLines(const std::string& Log) {
  std::vector<std::string> Names;
  std::istringstream In(Log);
  const std::string Mark = "Restored: ";
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    const size_t At = Line.find(Mark);
    if (At != std::string::npos) Names.push_back(fs::path(Line.substr(At + Mark.size())).filename());
  }
  return Names;
}

class RestoreAheadTest : public TRestoreFixture {
 protected:
  // Runs /usr/bin/python3 with Script; its exit code.
  int Python(const std::string& Script) {
    const std::string File = Dir / "script.py";
    zvtest::WriteFileBytes(File, Script);
    const zvtest::CommandResult R = zvtest::Run("/usr/bin/python3 " + ShellQuote(File) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    return R.exitCode;
  }

  // Runs the restore task TaskFile as StartRestore does, with the file
  // systems' sync replaced by Sync.
  int RunWithSync(const std::string& TaskFile,
                  std::function<uint32_t(const std::string&)> Sync) {
    TRestoreTask Task;
    std::string Message;
    EXPECT_TRUE(ReadRestoreTaskFile(TaskFile, Task, Message)) << Message;
    ClearExitCode();
    TTaskLog Log;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, RestoreLog, false), false);
    Log.InitLog("restore");
    TRestoreRun Run(Host, Task, Log);
    Run.SyncFileSystem = std::move(Sync);
    int Reason = kReasonNone;
    Run.RestoreFromDir(false, true, Reason, 0);
    return Run.RunStatus;
  }
};

// A large entry first and many small ones behind it: the small ones end
// first, yet the log lists every entry in the archive's order.
TEST_F(RestoreAheadTest, FilesAreBookedInTheListsOrderWhateverEndsFirst) {
  const std::string Zip = Dir / "Arch.zip";
  ASSERT_EQ(Python("import zipfile, random\n"
                   "r = random.Random(5)\n"
                   "z = zipfile.ZipFile(" + ShellQuote(Zip) + ", 'w', zipfile.ZIP_DEFLATED)\n"
                   "z.writestr('big.bin', bytes(r.getrandbits(8) for _ in range(6 << 20)))\n"
                   "for i in range(60):\n"
                   "    z.writestr('d%d/f%02d.txt' % (i % 3, i), ('line %d\\n' % i) * (i + 1))\n"
                   "z.close()\n"),
            0);
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  std::vector<std::string> Expected = {"big.bin"};
  for (int I = 0; I < 60; ++I) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "f%02d.txt", I);
    Expected.push_back(Name);
    std::string Text;
    for (int Line = 0; Line <= I; ++Line) Text += "line " + std::to_string(I) + "\n";
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/d" + std::to_string(I % 3) + "/" + Name), Text);
  }
  EXPECT_EQ(RestoredLines(RestoreLogText()), Expected);
  EXPECT_EQ(fs::file_size(Out + "/big.bin"), 6u << 20);
}

// Every form is synced once, after every file is in place under its own
// name; a sync that fails is an error of the run, never a success.
TEST_F(RestoreAheadTest, RestoredFilesReachTheMediumOnceAtTheEnd) {
  struct TForm {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    bool Archive;
  };
  const TForm Forms[] = {
      {"plain", [](TBackupTaskData&) {}, false},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, false},
      {"encrypted gzip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       false},
      {"one archive", [](TBackupTaskData& T) { T.DestMode = 4; }, true},
      {"AES archive",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       true},
  };
  for (int I = 0; I < 40; ++I)
    PutFile(Src + "/s" + std::to_string(I % 4) + "/f" + std::to_string(I) + ".txt",
            Pseudorandom(100 + 997 * I, I), kBaseTime);
  for (const TForm& Form : Forms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Dest);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.ZipName = "arc";
                                  Form.Backup(T);
                                })),
              kExitOK)
        << LogText();
    const std::string Task = WriteRestoreTask(
        Form.Archive ? std::string(Dest) + "/arc.zip" : MirrorOfSrc(), Out, [&](TRestoreTask& T) {
          if (Form.Archive) T.RestMode = kRestZipFile;
          T.DefPwd = kPassword;
        });
    for (const bool Fails : {false, true}) {
      SCOPED_TRACE(Fails ? "the sync fails" : "the sync succeeds");
      fs::remove_all(Out);
      fs::remove(RestoreLog);
      std::vector<std::string> Synced;
      size_t InPlace = 0, Hidden = 0;
      const int Code = RunWithSync(Task, [&](const std::string& Path) -> uint32_t {
        Synced.push_back(Path);
        for (const std::string& File : EverythingBelow(Out)) {
          const std::string Leaf = fs::path(File).filename();
          if (Leaf[0] == '.') ++Hidden;
          if (Leaf.rfind('f', 0) == 0 && Leaf.ends_with(".txt")) ++InPlace;
        }
        return Fails ? SysErrorFromErrno(EIO) : 0;
      });
      ASSERT_EQ(Synced.size(), 1u);
      EXPECT_EQ(Synced[0].rfind(Out, 0), 0u) << Synced[0];
      EXPECT_EQ(InPlace, 40u);
      EXPECT_EQ(Hidden, 0u);
      const std::string Log = RestoreLogText();
      EXPECT_EQ(Code, Fails ? kExitErrors : kExitOK) << Log;
      EXPECT_EQ(Log.find("could not be written to the medium") != std::string::npos, Fails)
          << Log;
    }
  }
}

}  // namespace
}  // namespace zvrestore
