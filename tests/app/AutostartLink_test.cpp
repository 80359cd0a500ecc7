#include "app/logic/AutostartLink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ShellUtils.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The command the entry starts, as the session reads it: "-" without one.
std::string StartedCommand(const std::string& LinkFile) {
  std::string Target, Arguments, WorkDir, Description;
  bool RunAsAdmin = false;
  if (ReadShellLink(LinkFile, Target, Arguments, WorkDir, Description, RunAsAdmin) != S_OK) return "-";
  return (RunAsAdmin ? "pkexec " : "") + Target + (Arguments.empty() ? "" : " " + Arguments);
}

// From every kind of entry found (none, the program's own, another
// program's, one with the wrong arguments, an unreadable one) each wish
// leaves the entry that starts the program as the settings ask.
TEST(AutostartLink, FollowsTheAutomaticBackupsAndKeepRunning) {
  zvtest::TempDir Dir;
  const std::string Startup = Dir / "autostart";
  const std::string Program = "/opt/zembra 6/bin/zembra";
  const std::string Link = AutostartLinkFile(Startup);
  const std::string Own = "[Desktop Entry]\nType=Application\nName=Zembra\nExec=\"" + Program + "\" -auto\n";
  const struct {
    const char* found;  // content of the entry before; nullptr: none
    bool autoActive, keepRunning;
    TAutostartChange change;
    std::string starts;
  } cases[] = {
      {nullptr, true, false, TAutostartChange::acWritten, Program + " -auto"},
      {nullptr, true, true, TAutostartChange::acWritten, Program + " -auto"},
      {nullptr, false, true, TAutostartChange::acWritten, Program + " -auto -stay"},
      {nullptr, false, false, TAutostartChange::acNone, "-"},
      {Own.c_str(), true, false, TAutostartChange::acNone, Program + " -auto"},
      {Own.c_str(), false, false, TAutostartChange::acDeleted, "-"},
      // Switching the automatic backups off while the program keeps
      // running: without "-stay" it would end after the check at logon.
      {Own.c_str(), false, true, TAutostartChange::acWritten, Program + " -auto -stay"},
      {"[Desktop Entry]\nType=Application\nName=Zembra\nExec=/usr/bin/zembra -auto\n", true, false,
       TAutostartChange::acWritten, Program + " -auto"},
      {"[Desktop Entry]\nType=Application\nName=Zembra\nExec=pkexec \"/opt/zembra 6/bin/zembra\" -auto\n",
       true, false, TAutostartChange::acWritten, Program + " -auto"},
      {"not an entry\n", true, false, TAutostartChange::acWritten, Program + " -auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.found ? c.found : "(none)") + " auto=" + std::to_string(c.autoActive) +
                 " keep=" + std::to_string(c.keepRunning));
    fs::remove_all(Startup);
    if (c.found) {
      fs::create_directories(Startup);
      zvtest::WriteFileBytes(Link, c.found);
    }
    const TAutostartWish Wish{false, c.autoActive, c.keepRunning};
    EXPECT_EQ(UpdateAutostartLink(Wish, Startup, Program, Dir.path(), "Zembra 6.0.0"), c.change);
    EXPECT_EQ(StartedCommand(Link), c.starts);
    if (c.change != TAutostartChange::acWritten) continue;
    const auto Check = zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(Link));
    EXPECT_EQ(Check.exitCode, 0) << Check.out;
    EXPECT_EQ(Check.out, "");
  }
}

// "-disable" and an unknown autostart folder leave everything alone.
TEST(AutostartLink, LeftAloneWhenDisabledOrNowhere) {
  zvtest::TempDir Dir;
  const std::string Link = AutostartLinkFile(Dir.path());
  zvtest::WriteFileBytes(Link, "[Desktop Entry]\nType=Application\nName=Zembra\nExec=/usr/bin/other\n");
  EXPECT_EQ(UpdateAutostartLink({true, true, false}, Dir.path(), "/usr/bin/zembra", "", ""),
            TAutostartChange::acNone);
  EXPECT_EQ(UpdateAutostartLink({true, false, false}, Dir.path(), "/usr/bin/zembra", "", ""),
            TAutostartChange::acNone);
  EXPECT_EQ(StartedCommand(Link), "/usr/bin/other");
  EXPECT_EQ(UpdateAutostartLink({false, true, false}, "", "/usr/bin/zembra", "", ""),
            TAutostartChange::acNone);
}

}  // namespace
