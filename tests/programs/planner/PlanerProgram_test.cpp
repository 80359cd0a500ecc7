// The planner program as a timer or a script starts it: no display, a
// schedule's name, the main program beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "BuildInfo.h"
#include "core/IniFileUtils.h"
#include "core/TaskLock.h"
#include "programs/planner/PlanerSchedules.h"
#include "programs/planner/PlanerStep.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

class PlanerProgram : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir / "home");
    fs::create_directories(Dir / "docs/sub");
    WriteFileBytes(Dir / "docs/a.txt", "alpha\n");
    WriteFileBytes(Dir / "docs/sub/b.txt", "beta\n");
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / "docs.log";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Dir / "docs";
    Entry.SPath = Dir / "docs";
    Task.Dirs.push_back(Entry);
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(Dir / "docs.buj", Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    TPlanerSettings Settings;
    TSchedTask S;
    S.SName = "Daily Docs";
    S.Task = Dir / "docs.buj";
    S.Cycles = 2;
    S.Steps = 3;
    S.FirstDay = 0;
    Settings.Schedules.push_back(S);
    std::string Error;
    ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  }

  CommandResult Planer(const std::string& Args) {
    const std::string Home = Dir / "home";
    return zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(Home) +
               " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
               " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
               " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") + " " ZV_BIN_DIR "/zvplaner " +
               Args + " 2>&1");
  }

  // The planner does not wait for the day's backup: the test waits for its
  // log to say it ended.
  bool WaitForBackupEnd() {
    return zvtest::Run("for i in $(seq 300); do grep -q 'Status:' " + ShellQuote(Dir / "docs.log") +
               " 2>/dev/null && exit 0; sleep 0.1; done; exit 1")
               .exitCode == 0;
  }

  TempDir Dir;
  const std::string Ini = Dir / "planer settings.ini";
};

}  // namespace

// Schedules another account may change choose no task: the schedule's
// file says nothing, the user learns why, and no backup starts.
TEST_F(PlanerProgram, SchedulesOthersMayChangeRunNothing) {
  ASSERT_EQ(chmod(Ini.c_str(), 0666), 0);
  const auto R = Planer("-ini:" + ShellQuote(Ini) + " /prompt:quiet 'Daily Docs'");
  EXPECT_EQ(R.exitCode, 1) << R.out;
  EXPECT_NE(R.out.find("Refused \"" + Ini + "\": every account may change it"), std::string::npos) << R.out;
  EXPECT_FALSE(fs::exists(Dir / "docs.log"));
  EXPECT_FALSE(fs::exists(Dir / "dest"));
}

TEST_F(PlanerProgram, RunsTheNamedScheduleHeadless) {
  const std::string Options = "-ini:" + ShellQuote(Ini) + " /prompt:quiet";
  const auto R = Planer(Options + " 'daily docs'");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Backup started for schedule: Daily Docs"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("Mode: Full / Step: 1"), std::string::npos) << R.out;
  ASSERT_TRUE(WaitForBackupEnd()) << ReadFileBytes(Dir / "docs.log");
  EXPECT_EQ(zvtest::Run("diff -r " + ShellQuote(Dir / "docs") + " " + ShellQuote(Dir / "dest/Bu01F/docs")).exitCode, 0);
  TPlanerSettings Settings;
  ReadPlanerSettings(Ini, Settings);
  EXPECT_EQ(Settings.Schedules[0].NextCyc, 2);
  EXPECT_EQ(Settings.Schedules[0].LastDay, TodayAsDays());

  // Once a day: the second run tells so and starts nothing.
  const auto Again = Planer(Options + " 'Daily Docs'");
  EXPECT_EQ(Again.exitCode, 0) << Again.out;
  EXPECT_NE(Again.out.find("Backup already done for this day!"), std::string::npos) << Again.out;
  ReadPlanerSettings(Ini, Settings);
  EXPECT_EQ(Settings.Schedules[0].NextCyc, 2);

  const auto Unknown = Planer(Options + " 'Week|ly'");
  EXPECT_EQ(Unknown.exitCode, 1) << Unknown.out;
  EXPECT_NE(Unknown.out.find("Schedule \"Week|ly\" not found!"), std::string::npos) << Unknown.out;

  const auto NoFile = Planer("-ini:" + ShellQuote(Dir / "none.ini") + " Weekly");
  EXPECT_EQ(NoFile.exitCode, 1) << NoFile.out;
  EXPECT_NE(NoFile.out.find("not found!"), std::string::npos) << NoFile.out;

  // A planner without the main program beside it says so and starts nothing.
  fs::create_directories(Dir / "alone");
  fs::copy_file(ZV_BIN_DIR "/zvplaner", Dir / "alone/zvplaner");
  const std::string Home = Dir / "home";
  const auto Alone = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(Home) +
                                 " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") + " " +
                                 ShellQuote(Dir / "alone/zvplaner") + " " + Options + " 'Daily Docs' 2>&1");
  if (!fs::exists(ZV_INSTALL_PREFIX "/bin/zembra")) {
    EXPECT_EQ(Alone.exitCode, 1) << Alone.out;
    EXPECT_NE(Alone.out.find("\"zembra\" not found on this system!"), std::string::npos) << Alone.out;
  }

  // Without a name and without a display there is no window to open.
  const auto Window = Planer("-ini:" + ShellQuote(Ini));
  EXPECT_EQ(Window.exitCode, 6) << Window.out;
}

// A step whose task another run holds is one the main program would refuse:
// the planner says so, counts no step and makes no step folder; once that
// run has ended, the same step runs.
TEST_F(PlanerProgram, AStepWhoseTaskAnotherRunHoldsIsNotCounted) {
  const std::string Options = "-ini:" + ShellQuote(Ini) + " /prompt:quiet";
  {
    zvtest::ScopedEnv State("XDG_STATE_HOME", Dir / "home/.state");
    TTaskLock Living;
    ASSERT_EQ(Living.TryAcquire(Dir / "docs.buj"), 0u);
    const auto R = Planer(Options + " 'Daily Docs'");
    EXPECT_EQ(R.exitCode, 2) << R.out;
    EXPECT_NE(R.out.find("The task is being backed up by another run: \"" + (Dir / "docs.buj") +
                         "\""),
              std::string::npos)
        << R.out;
    EXPECT_NE(R.out.find("Schedule: Daily Docs"), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("Backup started"), std::string::npos) << R.out;
    TPlanerSettings Settings;
    ReadPlanerSettings(Ini, Settings);
    EXPECT_NE(Settings.Schedules[0].LastDay, TodayAsDays());
    EXPECT_FALSE(fs::exists(Dir / "dest/Bu01F"));
  }
  const auto R = Planer(Options + " 'Daily Docs'");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Mode: Full / Step: 1"), std::string::npos) << R.out;
  ASSERT_TRUE(WaitForBackupEnd()) << ReadFileBytes(Dir / "docs.log");
  EXPECT_TRUE(fs::exists(Dir / "dest/Bu01F/docs/a.txt"));
}

// Schedules whose timers fire at the same moment write their counters into
// the one settings file at once: each keeps the others', so none runs its
// full step again the same day.
TEST_F(PlanerProgram, SchedulesStartedAtOneInstantKeepEachOthersCounters) {
  TPlanerSettings Settings;
  std::string Error;
  ASSERT_TRUE(ReadPlanerSettings(Ini, Settings, Error)) << Error;
  const TSchedTask First = Settings.Schedules[0];
  std::string Names = "'Daily Docs'";
  for (int N = 1; N <= 3; ++N) {
    const std::string Name = "docs" + std::to_string(N);
    const std::string Task = Dir / (Name + ".buj");
    fs::copy_file(Dir / "docs.buj", Task);
    {
      auto Edit = TUnicodeIniFile::CreateForWrite(Task, false);
      Edit->WriteString("Global", "Destination", Dir / ("dest" + std::to_string(N)));
      Edit->WriteString("Global", "LogName", Dir / (Name + ".log"));
    }
    TSchedTask S = First;
    S.SName = "Daily " + std::to_string(N);
    S.Task = Task;
    Settings.Schedules.push_back(S);
    Names += " '" + S.SName + "'";
  }
  ASSERT_TRUE(WritePlanerSettings(Ini, Settings, Error)) << Error;
  const std::string Home = Dir / "home";
  const auto R = zvtest::Run(
      "for N in " + Names + "; do env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(Home) +
      " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
      " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
      " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") + " " ZV_BIN_DIR "/zvplaner -ini:" +
      ShellQuote(Ini) + " /prompt:quiet \"$N\" & done 2>&1; wait");
  // The planner does not wait for the backups it starts.
  for (const char* Log : {"docs.log", "docs1.log", "docs2.log", "docs3.log"})
    EXPECT_EQ(zvtest::Run("for i in $(seq 300); do grep -q 'Status:' " + ShellQuote(Dir / Log) +
                          " 2>/dev/null && exit 0; sleep 0.1; done; exit 1")
                  .exitCode,
              0)
        << Log << "\n" << R.out;
  ReadPlanerSettings(Ini, Settings);
  ASSERT_EQ(Settings.Schedules.size(), 4u);
  for (const TSchedTask& S : Settings.Schedules) {
    EXPECT_EQ(S.LastDay, TodayAsDays()) << S.SName << "\n" << R.out;
    EXPECT_EQ(S.NextCyc, 2) << S.SName;
  }
}
