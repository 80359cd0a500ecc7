// Schedules run over a calendar of the test's own against the real main
// program: each step writes its subfolder, and the main program's restore
// of the cycle's full backup and the steps after it brings back the source
// as it was on that day.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/ZvSettings.h"
#include "programs/planner/PlanerHost.h"
#include "core/StringUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/restore/RestoreTaskFile.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

int Monday() {
  TDateTime D = 0;
  EncodeDateTime(2026, 12, 14, 0, 0, 0, 0, D);
  return static_cast<int>(D);
}

// The program's own host, with the test's day; every backup is waited for,
// so the test sees what it wrote before the next day begins.
class TCalendarHost : public TPlanerHost {
public:
  using TPlanerHost::TPlanerHost;
  int Today() override { return Day; }
  uint32_t StartBackupProgram(const std::string& Program, const std::vector<std::string>& Args,
                              bool Wait) override {
    const uint32_t Result = TPlanerHost::StartBackupProgram(Program, Args, true);
    Results.push_back(Result);
    return Wait ? Result : (Result & 0x20000000u ? 0 : Result);
  }
  void Info(const std::string&, int) override {}
  void Error(const std::string& Text) override { Errors.push_back(Text); }
  int Day = 0;
  std::vector<uint32_t> Results;
  std::vector<std::string> Errors;
};

class PlanerBackups : public ::testing::Test {
protected:
  PlanerBackups() {
    fs::create_directories(Dir / "home");
  }

  void SetUp() override {
    Context.ZvPath = ZV_BIN_DIR "/zembra";
    ASSERT_TRUE(fs::exists(Context.ZvPath));
  }

  std::string WriteTask() {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / "docs.log";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / "my tasks/docs.buj";
    fs::create_directories(Dir / "my tasks");
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  void UseSchedule(int Cycles, int Steps, bool Diff, int FirstDay) {
    TSchedTask S;
    S.SName = "Docs";
    S.Task = WriteTask();
    S.Cycles = Cycles;
    S.Steps = Steps;
    S.Diff = Diff;
    S.FirstDay = FirstDay;
    TPlanerSettings Settings;
    Settings.Schedules = {S};
    std::string Error;
    ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  }

  // The source as it is on day N: a few files changed or added each day,
  // each with a time of its own, so no change hides in the same second.
  void ChangeSource(int N) {
    auto Put = [&](const std::string& Rel, const std::string& Content) {
      fs::create_directories(fs::path(Source + "/" + Rel).parent_path());
      WriteFileBytes(Source + "/" + Rel, Content);
      zvtest::Run("touch -d '2026-01-01 00:00:00 UTC + " + std::to_string(N * 3600 + 60) + " seconds' " +
          ShellQuote(Source + "/" + Rel));
    };
    if (N == 0) {
      Put("a.txt", "alpha\n");
      Put("sub/b.dat", std::string(20000, 'b'));
      Put("sub/deeper/c.txt", "gamma\n");
      return;
    }
    Put("a.txt", "alpha of day " + std::to_string(N) + "\n" + std::string(N, '+'));
    Put("day" + std::to_string(N) + ".txt", "new on day " + std::to_string(N) + "\n");
    if (N % 3 == 0) Put("sub/deeper/c.txt", "gamma changed on day " + std::to_string(N) + "\n");
  }

  // Runs the schedule as a timer would on Day, after the day's changes, and
  // keeps a copy of the source as it was.
  void RunOn(int Day, int N) {
    ChangeSource(N);
    zvtest::Run("rm -rf " + ShellQuote(Dir / ("state" + std::to_string(N))) + " && cp -a " +
        ShellQuote(Source) + " " + ShellQuote(Dir / ("state" + std::to_string(N))));
    TPlanerSettings Settings;
    ReadPlanerSettings(Ini, Settings);
    Host.Day = Day;
    const size_t Before = Host.Results.size();
    EXPECT_EQ(RunScheduleStep(Settings.Schedules, 0, Options, Context, Host), TStepResult::srStarted);
    for (size_t i = Before; i < Host.Results.size(); ++i) EXPECT_EQ(Host.Results[i], 0u) << Log();
  }

  // Restores the given subfolders one after the other into a fresh folder
  // with the main program's restore, and tells whether the result is the
  // source of day N.
  void ExpectRestoresDay(const std::vector<std::string>& Folders, int N) {
    SCOPED_TRACE("day " + std::to_string(N));
    const std::string Back = Dir / "back";
    fs::remove_all(Back);
    for (const std::string& Folder : Folders) {
      ASSERT_TRUE(fs::is_directory(Dir / ("dest/" + Folder + "/docs"))) << Folder;
      TRestoreTask Task;
      ResetRestoreTask(Task);
      Task.Source = Dir / ("dest/" + Folder + "/docs");
      Task.DestDir = Back;
      Task.Overwrite = kOverwriteAll;
      Task.ProtMode = 2;
      Task.TaskLogName = Dir / "restore.log";
      std::string Message;
      ASSERT_TRUE(WriteRestoreTaskFile(Dir / "back.rsj", Task, Message)) << Message;
      const auto R = zvtest::Run(Env() + " " + Context.ZvPath + " -ini:" + ShellQuote(Dir / "Zembra.ini") +
                         " -restore -force -prompt:quiet " + ShellQuote(Dir / "back.rsj") + " 2>&1");
      ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "restore.log");
    }
    const auto Diff = zvtest::Run("diff -r " + ShellQuote(Dir / ("state" + std::to_string(N))) + " " + ShellQuote(Back));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  }

  // What a differential or incremental step holds: only what changed.
  std::set<std::string> FilesIn(const std::string& Folder) {
    std::set<std::string> Names;
    const fs::path Root = Dir / ("dest/" + Folder + "/docs");
    if (!fs::exists(Root)) return Names;
    for (const auto& E : fs::recursive_directory_iterator(Root))
      if (E.is_regular_file()) Names.insert(fs::relative(E.path(), Root).string());
    return Names;
  }

  std::string Env() const {
    const std::string Home = Dir / "home";
    return "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(Home) +
           " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
           " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
           " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share");
  }

  std::string Log() { return ReadFileBytes(Dir / "docs.log"); }

  TempDir Dir;
  const std::string Source = Dir / "docs";
  const std::string Ini = Dir / "ZvPlaner.ini";
  // The main program started by the planner lives in the test's home too.
  ScopedEnv home_{"HOME", Dir / "home"};
  ScopedEnv config_{"XDG_CONFIG_HOME", Dir / "home/.config"};
  ScopedEnv state_{"XDG_STATE_HOME", Dir / "home/.state"};
  ScopedEnv data_{"XDG_DATA_HOME", Dir / "home/.local/share"};
  ScopedEnv display_{"DISPLAY", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  const std::string Options = "-ini:" + QuoteIfNeeded(Dir / "Zembra.ini", " ") + " -prompt:quiet";
  TStepContext Context;
  TCalendarHost Host{Ini};
};

}  // namespace

TEST_F(PlanerBackups, DifferentialStepsRestoreEachDay) {
  UseSchedule(2, 3, true, 0);
  for (int N = 0; N < 5; ++N) RunOn(Monday() + N, N);
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
  // A differential step holds everything changed since the full backup.
  const std::set<std::string> Day2 = {"a.txt", "day1.txt", "day2.txt"};
  EXPECT_EQ(FilesIn("Bu03D"), Day2);
  EXPECT_EQ(FilesIn("Bu04F").size(), 3u + 3u);
  ExpectRestoresDay({"Bu01F"}, 0);
  ExpectRestoresDay({"Bu01F", "Bu02D"}, 1);
  ExpectRestoresDay({"Bu01F", "Bu03D"}, 2);
  ExpectRestoresDay({"Bu04F"}, 3);
  ExpectRestoresDay({"Bu04F", "Bu05D"}, 4);
}

TEST_F(PlanerBackups, IncrementalWeekdayStepsAndTheMissedFullBackup) {
  UseSchedule(2, 7, false, 1);
  // Monday to Sunday, then the next Monday is missed: Tuesday's run first
  // catches up the full backup of the new cycle.
  for (int N = 0; N < 7; ++N) RunOn(Monday() + N, N);
  RunOn(Monday() + 8, 7);
  RunOn(Monday() + 9, 8);
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
  const std::set<std::string> Wednesday = {"a.txt", "day2.txt"};
  EXPECT_EQ(FilesIn("BuWe1I"), Wednesday);
  ExpectRestoresDay({"BuMo1F", "BuTu1I", "BuWe1I", "BuTh1I"}, 3);
  ExpectRestoresDay({"BuMo1F", "BuTu1I", "BuWe1I", "BuTh1I", "BuFr1I", "BuSa1I", "BuSu1I"}, 6);
  // The caught-up full backup holds Tuesday's source; Tuesday's own step
  // then found nothing new.
  ExpectRestoresDay({"BuMo2F"}, 7);
  ExpectRestoresDay({"BuMo2F", "BuTu2I", "BuWe2I"}, 8);
  TPlanerSettings Settings;
  ReadPlanerSettings(Ini, Settings);
  EXPECT_EQ(Settings.Schedules[0].NextCyc, 10);
  EXPECT_EQ(Settings.Schedules[0].LastFull, 8);
  EXPECT_EQ(Settings.Schedules[0].LastDay, Monday() + 9);
}
