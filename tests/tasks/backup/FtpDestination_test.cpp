// The FTP destination on its own, against a real server on 127.0.0.1: the
// remote folder a run stands in, and the folders of the walk. A simulation
// makes nothing on the server: a folder the server lacks is stood in by
// name, and each folder of the walk gives back, when it ends, the folder the
// run stood in before it.
#include "tasks/backup/run/ftp/FtpDestination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "support/FtpTestServer.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/copy/CopyRules.h"

namespace zvrun {
namespace {

// The run's side as the folders of a run need it: a quiet start, its
// status, and nothing of the booking of files.
class TFakeRunSide final : public IFtpDestinationHost {
public:
  TFakeRunSide(IRunHost& Host, const TBackupTaskData& Task)
      : FWatch(Host.Clock(), Host.Requests(), Host.Progress(), Task.CopyTimeout, FStart) {}

  TInteraction Interaction() const override { return iaQuiet; }
  int SlotNr() const override { return 0; }
  void RetryPause(uint32_t) override {}
  TWorkerWatch& Watch() override { return FWatch; }
  std::string SourceVolumeLabel() override { return std::string(); }
  std::string DeletedText(const std::string& Name) const override { return Name; }
  TThreadPriority CopyPriority() const override { return tpNormal; }
  TEncryption* Encryption() override { return nullptr; }
  TUnconfirmedCopies* Unconfirmed() override { return nullptr; }
  bool KeepsArchiveState() const override { return false; }
  FILETIME RunStartUtc() const override { return 0; }
  bool SimulatedClear() const override { return false; }
  void SetSimulatedClear() override {}
  std::vector<std::pair<std::string, std::string>>& TypedPasswords() override { return Typed; }
  TStoredForm StoredFormOf(const TCopyProps&) override { return TStoredForm(); }
  bool ClaimStoredName(const TCopyProps&, TRunCounters&) override { return true; }
  void LogUpToDate(const TCopyProps&, const std::string&, TCopyReason,
                   const std::string&) override {}
  void LogCopyStart(const TCopyProps&, const TStoredForm&, TCopyLetters, const std::string&,
                    TCopyReason, const std::string&) override {}
  int FinishFileCopy(int, TCopyProps&, TRunCounters&, bool) override { return kFinishGoOn; }
  void ShowTaskProgress(int, int64_t) override {}
  bool KeepSecurityCopy(TCopyProps&, const std::string&, bool*) override { return false; }


private:
  TDateTime FStart = 0;
  TWorkerWatch FWatch;
  std::vector<std::pair<std::string, std::string>> Typed;
};

// The folders below Root, relative to it.
std::set<std::string> FoldersBelow(const std::string& Root) {
  std::set<std::string> Found;
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    if (Entry.is_directory()) Found.insert(fs::relative(Entry.path(), Root).string());
  return Found;
}

using FtpDestinationTest = TRunFixture;

TEST_F(FtpDestinationTest, SimulationStandsInMissingFoldersByNameAndLeavesThemAgain) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is not installed";
  struct TCase {
    const char* Name;
    bool Real;
    const char* Directory;  // the task's remote base folder
    const char* RunDir;     // the folder the run stands in once connected
    const char* Absent;     // ... by name only
    const char* InWalk;     // the folder stood in by name inside the walk's "sub/x"
  } Cases[] = {
      {"a real run makes the base folder and the walk's folders", true, "bu/new", "/bu/new", "",
       ""},
      {"a simulation enters the base folder the server has", false, "bu", "/bu", "",
       "/bu/sub/x"},
      {"a simulation stands in a missing base folder by name", false, "bu/new", "/bu/new",
       "/bu/new", "/bu/new/sub/x"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    zvtest::FtpTestServer Server;
    ASSERT_TRUE(Server.Ok()) << Server.Error();
    fs::create_directories(Server.Home() + "/bu");
    const std::set<std::string> Before = FoldersBelow(Server.Home());

    TBackupTaskData Task;
    ResetTaskSettings(Task);
    SendToServer(Task, Server, C.Directory);
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Options.DoBackup = C.Real;
    TTaskLog Log;
    TRunReport Report{Host, Log, Result};
    TPreparedRun Building;
    TRunCounters Counters;
    auto Side = std::make_unique<TFakeRunSide>(Host, Task);
    TFakeRunSide& RunSide = *Side;
    const TRunContext Context{Host, Log, Report, Task, Options, Building, Counters};
    TFtpDestination Dest(Context, Task.FtpPar, std::move(Side));

    ASSERT_TRUE(Dest.Connect(Building)) << Report.Outcome().FailureText();
    EXPECT_EQ(Building.BaseDir, C.RunDir);
    EXPECT_EQ(Dest.RunDir(), C.RunDir);
    EXPECT_EQ(Dest.AbsentDir(), C.Absent);
    {
      TFtpWalkFolder Folder(Dest);
      bool Selected = true;
      ASSERT_TRUE(Folder.Enter(C.RunDir, std::string(C.RunDir) + "/sub/x/", false, Selected,
                               Counters));
      EXPECT_TRUE(Selected);
      EXPECT_EQ(Dest.AbsentDir(), C.InWalk);
      EXPECT_EQ(Dest.RunDir(), std::string(C.RunDir) + "/sub/x");
    }
    EXPECT_EQ(Dest.AbsentDir(), C.Absent);
    EXPECT_EQ(Dest.RunDir(), C.RunDir);
    EXPECT_EQ(Report.Outcome().Status(), bsOK);
    EXPECT_EQ(Counters.Errors, 0);
    if (C.Real) {
      EXPECT_TRUE(fs::is_directory(Server.Home() + "/bu/new/sub/x"));
    } else {
      EXPECT_EQ(FoldersBelow(Server.Home()), Before);
    }
  }
}

}  // namespace
}  // namespace zvrun
