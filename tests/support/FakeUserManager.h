#pragma once
// A user's service manager for the scheduler's tests: a private home for the
// task store, the unit files and the manager's runtime folder, and stand-ins
// for "systemctl" and "loginctl" first on PATH (tests/support/fake-systemctl).
// The stand-in keeps the state of the units the way a systemd 252 user manager
// does and answers in its forms; it notes its arguments (Calls). Fire makes a
// timer elapse as the manager would at that time, with the service's exit
// status. Starting a unit whose name holds "broken" (any case of its first
// letter) fails with the manager's text "Job failed.".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace zvtest {

class FakeUserManager {
public:
  FakeUserManager()
      : data_("XDG_DATA_HOME", Dir / "data"),
        config_("XDG_CONFIG_HOME", Dir / "config"),
        runtime_("XDG_RUNTIME_DIR", Dir / "runtime"),
        path_("PATH", (Dir / "bin") + ":" + std::string(std::getenv("PATH"))),
        log_("FAKE_LOG", Dir / "calls"),
        state_("FAKE_STATE", Dir / "manager") {
    std::filesystem::create_directories(Dir / "bin");
    std::filesystem::create_directories(Dir / "runtime");
    const std::string Script = ReadFileBytes(std::string(ZV_SOURCE_DIR) + "/tests/support/fake-systemctl");
    for (const char* Tool : {"systemctl", "loginctl"}) {
      WriteFileBytes(Dir / ("bin/" + std::string(Tool)), Script);
      chmod((Dir / ("bin/" + std::string(Tool))).c_str(), 0755);
    }
  }

  // The timer elapses at At (seconds since the epoch); its service's program
  // ends with Status.
  void Fire(const std::string& Timer, long long At, int Status) {
    const CommandResult Result = Run("systemctl --user fake-fire " + ShellQuote(Timer) + " " +
                                     std::to_string(At) + " " + std::to_string(Status));
    if (Result.exitCode != 0) ADD_FAILURE() << Result.out;
  }

  // The calls since the last look, without the reachability checks and the
  // tests' own firings.
  std::string Calls() {
    std::string Result;
    std::istringstream In(ReadFileBytes(Dir / "calls"));
    for (std::string Line; std::getline(In, Line);) {
      if (Line.find("--property=Version") == std::string::npos && Line.find("fake-fire") == std::string::npos) {
        Result += Line + "\n";
      }
    }
    std::filesystem::remove(Dir / "calls");
    return Result;
  }

  TempDir Dir;

private:
  ScopedEnv data_, config_, runtime_, path_, log_, state_;
};

}  // namespace zvtest
