#pragma once
// A user's service manager for the scheduler's tests: a private home for the
// task store, the unit files and the manager's runtime folder, and stand-ins
// for "systemctl" and "loginctl" first on PATH. They note their arguments
// (Calls) and answer "show" from the file Show, or, when the test made Show a
// folder, from the file of each service the call names (Show/<unit>.service).
// Starting a unit whose name holds "broken" (any case of its first letter)
// fails with the manager's text "Job failed.".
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
        show_("FAKE_SHOW", Show) {
    std::filesystem::create_directories(Dir / "bin");
    std::filesystem::create_directories(Dir / "runtime");
    const std::string Script =
        "#!/bin/sh\n"
        "echo \"$(basename \"$0\") $*\" >> \"$FAKE_LOG\"\n"
        "case \"$*\" in\n"
        "  *--property=Version*) echo Version=252; exit 0 ;;\n"
        "  *show*)\n"
        "    if [ ! -d \"$FAKE_SHOW\" ]; then cat \"$FAKE_SHOW\" 2>/dev/null; exit 0; fi\n"
        "    for a in \"$@\"; do case \"$a\" in *.service) cat \"$FAKE_SHOW/$a\" 2>/dev/null ;; "
        "esac; done\n"
        "    exit 0 ;;\n"
        "  *start*[Bb]roken*) echo 'Job failed.' >&2; exit 1 ;;\n"
        "esac\n"
        "exit 0\n";
    for (const char* Tool : {"systemctl", "loginctl"}) {
      WriteFileBytes(Dir / ("bin/" + std::string(Tool)), Script);
      chmod((Dir / ("bin/" + std::string(Tool))).c_str(), 0755);
    }
  }

  // The calls since the last look, without the reachability checks.
  std::string Calls() {
    std::string Result;
    std::istringstream In(ReadFileBytes(Dir / "calls"));
    for (std::string Line; std::getline(In, Line);) {
      if (Line.find("--property=Version") == std::string::npos) Result += Line + "\n";
    }
    std::filesystem::remove(Dir / "calls");
    return Result;
  }

  TempDir Dir;
  std::string Show = Dir / "show";

private:
  ScopedEnv data_, config_, runtime_, path_, log_, show_;
};

}  // namespace zvtest
