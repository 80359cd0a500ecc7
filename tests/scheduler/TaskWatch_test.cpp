// The watches the units of a scheduled task run, as the manager starts
// them: the main program with its hidden switches, against stand-ins for
// UPower, logind and NetworkManager on a private bus that the program takes
// for the system bus.
#include "scheduler/TaskWatch.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "scheduler/UnitRender.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ShellQuote;

const std::string kZembra = std::string(ZV_BIN_DIR) + "/zembra";

// Every unit rendered by the tests of this program names the main program
// of the build, so that systemd-analyze finds the program it runs.
class WatchProgramOfTheBuild : public ::testing::Environment {
public:
  void SetUp() override { SetTaskWatchProgram(kZembra); }
};
const ::testing::Environment* const kWatchProgram =
    ::testing::AddGlobalTestEnvironment(new WatchProgramOfTheBuild);

bool HaveBusTools() {
  return zvtest::HaveTool("dbus-daemon") && zvtest::HaveTool("gdbus") &&
         zvtest::Run("/usr/bin/python3 -c 'from gi.repository import Gio'").exitCode == 0;
}

// A bus of its own with one stand-in service (Kind and Value as
// tests/support/fake-system-services.py takes them; no Kind: no service),
// named as the system bus for this process and its children. Without a bus
// (Bus false) the address leads nowhere.
class PrivateSystemBus {
public:
  PrivateSystemBus(bool Bus, const std::string& Kind, const std::string& Value) {
    if (!Bus) {
      env_ = std::make_unique<zvtest::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus"));
      return;
    }
    const zvtest::CommandResult Daemon = zvtest::Run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    std::istringstream In(Daemon.out);
    std::string Address;
    std::getline(In, Address);
    In >> busPid_;
    EXPECT_EQ(Daemon.exitCode, 0) << Daemon.out;
    env_ = std::make_unique<zvtest::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", Address);
    if (Kind.empty()) return;
    const zvtest::CommandResult Service = zvtest::Run(
        "DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(Address) + " /usr/bin/python3 " +
        ShellQuote(std::string(ZV_SOURCE_DIR) + "/tests/support/fake-system-services.py") + " " +
        ShellQuote(dir_ / "ready") + " " + Kind + " " + Value + " >/dev/null 2>&1 & echo $!");
    servicePid_ = std::atoi(Service.out.c_str());
    for (int i = 0; i < 100 && !std::filesystem::exists(dir_ / "ready"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "ready")) << "the stand-in did not start";
  }
  ~PrivateSystemBus() {
    if (servicePid_ > 0) kill(servicePid_, SIGTERM);
    if (busPid_ > 0) kill(busPid_, SIGTERM);
  }

private:
  zvtest::TempDir dir_;
  std::unique_ptr<zvtest::ScopedEnv> env_;
  int busPid_ = 0;
  int servicePid_ = 0;
};

// The program with Args, ended after Seconds when it has not ended itself
// (exit code 124 then).
zvtest::CommandResult RunZembra(const std::string& Args, int Seconds) {
  return zvtest::Run("timeout " + std::to_string(Seconds) + " " + ShellQuote(kZembra) + " " + Args);
}

TEST(TaskWatch, BatteryWatchEndsOnlyOnTheSwitchToBattery) {
  if (!HaveBusTools()) GTEST_SKIP() << "no dbus-daemon, gdbus or python3 with Gio";
  // The task's service is bound to the watch: its end stops the run. A
  // watch that cannot watch must therefore stay.
  struct Case {
    const char* What;
    bool Bus;
    const char* Kind;
    const char* Value;
    int Exit;
  } Cases[] = {
      {"switch to battery power", true, "battery", "true", 0},
      {"switch to mains power", true, "battery", "false", 124},
      {"no UPower on the bus", true, "", "", 124},
      {"no bus", false, "", "", 124},
  };
  for (const Case& C : Cases) {
    PrivateSystemBus Bus(C.Bus, C.Kind, C.Value);
    const auto Start = std::chrono::steady_clock::now();
    const zvtest::CommandResult R = RunZembra("--watch-battery", C.Exit == 0 ? 20 : 2);
    EXPECT_EQ(R.exitCode, C.Exit) << C.What << ": " << R.out;
    if (C.Exit == 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5)) << C.What;
      EXPECT_NE(R.out.find("battery power"), std::string::npos) << R.out;
    }
  }
}

TEST(TaskWatch, WakeWatchStartsTheTaskAfterAResume) {
  if (!HaveBusTools()) GTEST_SKIP() << "no dbus-daemon, gdbus or python3 with Gio";
  const std::string Start = "systemctl --user start --no-block zembra-task-Daily\\x20backup.service\n";
  const long long Now = static_cast<long long>(std::time(nullptr));
  struct Case {
    const char* What;
    const char* Sleeping;  // PrepareForSleep's argument: true before a sleep, false after
    std::string Options;
    bool Starts;
    int Exit;
  } Cases[] = {
      {"resume", "false", "", true, 124},
      {"going to sleep", "true", "", false, 124},
      {"resume, delay not over", "false", "--delay=30", false, 124},
      {"resume, delay over", "false", "--delay=1", true, 124},
      {"resume before the activation", "false", "--from=" + std::to_string(Now + 3600), false, 124},
      {"resume after the activation", "false", "--from=" + std::to_string(Now - 60), true, 124},
      // An expired schedule ends the watch: it would never start anything.
      {"expired", "false", "--until=" + std::to_string(Now - 60), false, 0},
  };
  for (const Case& C : Cases) {
    zvtest::FakeUserManager Manager;
    PrivateSystemBus Bus(true, "sleep", C.Sleeping);
    const zvtest::CommandResult R = RunZembra("--watch-wake 'zembra-task-Daily\\x20backup' " + C.Options, 3);
    EXPECT_EQ(R.exitCode, C.Exit) << C.What << ": " << R.out;
    const std::string Calls = Manager.Calls();
    EXPECT_EQ(Calls.find(Start) != std::string::npos, C.Starts) << C.What << ": " << Calls;
  }
  zvtest::FakeUserManager Manager;
  PrivateSystemBus NoBus(false, "", "");
  EXPECT_EQ(RunZembra("--watch-wake zembra-task-x", 5).exitCode, 1) << "no login manager to watch";
  EXPECT_EQ(RunZembra("--watch-wake zembra-task-x --delay=soon", 5).exitCode, 2);
}

TEST(TaskWatch, NetworkCheckAsksNetworkManager) {
  if (!HaveBusTools()) GTEST_SKIP() << "no dbus-daemon, gdbus or python3 with Gio";
  // NetworkManager's connectivity: 1 none, 2 portal, 3 limited, 4 full.
  for (const auto& [Connectivity, Exit] : {std::pair{"4", 0}, std::pair{"3", 0}, std::pair{"2", 0}, std::pair{"1", 1}}) {
    PrivateSystemBus Bus(true, "connectivity", Connectivity);
    const zvtest::CommandResult R = RunZembra("--check-network", 10);
    EXPECT_EQ(R.exitCode, Exit) << "connectivity " << Connectivity << ": " << R.out;
  }
}

TEST(TaskWatch, WakeWatchArguments) {
  TWakeWatch W;
  ASSERT_TRUE(ParseWakeWatch({"--watch-wake", "zembra-task-a", "--delay=30", "--from=100", "--until=200"}, W));
  EXPECT_EQ(W.Base, "zembra-task-a");
  EXPECT_EQ(W.Delay, 30);
  EXPECT_EQ(W.From, 100);
  EXPECT_EQ(W.Until, 200);
  for (const std::vector<std::string>& Bad :
       {std::vector<std::string>{"--watch-wake"}, {"--watch-wake", "--delay=3"}, {"--watch-wake", "u", "--delay="},
        {"--watch-wake", "u", "--delay=-1"}, {"--watch-wake", "u", "--from=1x"}, {"--watch-wake", "u", "x"}}) {
    EXPECT_FALSE(ParseWakeWatch(Bad, W)) << Bad.back();
  }
  EXPECT_FALSE(IsTaskWatch({"-force", "daily.buj"}));
  EXPECT_FALSE(IsTaskWatch({}));
  EXPECT_EQ(RunTaskWatch({"-force", "daily.buj"}), -1);
  // A watch switch never falls through to a run of the program.
  EXPECT_EQ(RunTaskWatch({"--check-network", "daily.buj"}), 2);
}

}  // namespace
