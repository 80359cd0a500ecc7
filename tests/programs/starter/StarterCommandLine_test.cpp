// The starter's switches: abbreviations, the order in which they are tried,
// values and group names.
#include "programs/starter/StarterCommandLine.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// Feeds tables of argument lists to ParseStarterCommandLine and compares the fields it returns,
// then starts the built zvstarter binary and checks its exit code and output. The parser cases
// need no settings file and no display. The program cases run through a shell with the display
// variables removed and a temporary home, so they end in the text a user would read on a terminal.
// Most tables pair one input with its full expected result, and the input serves as the trace
// label that names a failing row.
TEST(StarterCommandLine, SwitchesAndAbbreviations) {
  struct {
    std::vector<std::string> Args;
    // Rows fill these flags by position, so reordering the names still compiles but changes what
    // each row expects.
    bool Force, Term, Log, Prompt, Lock, Dark;
    TDownMode End;
    TSuspendMode Suspend;
  } Cases[] = {
      {{"/f"}, true, false, false, false, false, false, dmNone, smNone},
      {{"/fo"}, true, false, false, false, false, false, dmNone, smNone},
      {{"-FORCE"}, true, false, false, false, false, false, dmNone, smNone},
      {{"/"}, true, false, false, false, false, false, dmNone, smNone},
      {{"/t"}, false, true, false, false, false, false, dmNone, smNone},
      {{"/l"}, false, false, false, false, true, false, dmNone, smNone},
      {{"/d"}, false, false, false, false, false, true, dmNone, smNone},
      {{"/p"}, false, false, false, true, false, false, dmNone, smNone},
      // A value switch needs its colon.
      {{"/logmode"}, false, false, false, false, false, false, dmNone, smNone},
      {{"/logmode:1"}, false, false, true, false, false, false, dmNone, smNone},
      {{"/logmode:0"}, false, false, false, false, false, false, dmNone, smNone},
      {{"/logmode:"}, false, false, true, false, false, false, dmNone, smNone},
      {{"/logmode:x"}, false, false, true, false, false, false, dmNone, smNone},
      {{"/logmode:0 2"}, false, false, false, false, false, false, dmNone, smNone},
      {{"/end:"}, false, false, false, false, false, false, dmShutdown, smNone},
      {{"/end:lo"}, false, false, false, false, true, false, dmShutdown, smNone},
      {{"/e:logoff"}, false, false, false, false, false, false, dmLogOff, smNone},
      {{"/end:r"}, false, false, false, false, false, false, dmRestart, smNone},
      {{"/end:poweroff"}, false, false, false, false, false, false, dmPowerOff, smNone},
      {{"/end:nonsense"}, false, false, false, false, false, false, dmNone, smNone},
      {{"/s:h"}, false, false, false, false, false, false, dmNone, smHibernate},
      {{"/suspend:standby"}, false, false, false, false, false, false, dmNone, smStandby},
      {{"/unknown", "/x:1"}, false, false, false, false, false, false, dmNone, smNone},
  };
  // All eight fields are compared for each row, so a row also shows which settings a switch leaves
  // alone: "/end:lo" must give dmShutdown and set FLockScreen, while "/e:logoff" gives dmLogOff
  // with the lock flag still false.
  for (const auto& C : Cases) {
    // Reads the first argument, so a row must not have an empty list.
    SCOPED_TRACE(C.Args[0]);
    const TStarterCommandLine O = ParseStarterCommandLine(C.Args);
    EXPECT_EQ(O.Force, C.Force);
    EXPECT_EQ(O.TermProgs, C.Term);
    EXPECT_EQ(O.WriteLog, C.Log);
    EXPECT_EQ(O.ActPrompt, C.Prompt);
    EXPECT_EQ(O.FLockScreen, C.Lock);
    EXPECT_EQ(O.UseDarkMode, C.Dark);
    EXPECT_EQ(O.LogOffMode, C.End);
    EXPECT_EQ(O.SuspendMode, C.Suspend);
  }
}

TEST(StarterCommandLine, UnknownSwitchesAreKeptToBeNamed) {
  const struct {
    std::vector<std::string> Args;
    // Holds the arguments as typed, prefix and value included. "/force:yes" belongs here although
    // "/force" is known, whereas "/logmode" without its colon and "/end:nonsense" do not.
    std::vector<std::string> Unknown;
  } Cases[] = {
      {{"/force", "-bogus", "Nightly"}, {"-bogus"}},
      {{"/x:1", "-forced"}, {"/x:1", "-forced"}},
      {{"/force:yes"}, {"/force:yes"}},
      {{"/logmode", "/e", "/i", "/t", "-dark", "/end:nonsense"}, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    EXPECT_EQ(ParseStarterCommandLine(C.Args).UnknownSwitches, C.Unknown);
  }
}

TEST(StarterCommandLine, GroupNamesAndSettingsFile) {
  const TStarterCommandLine O =
      ParseStarterCommandLine({"Nightly", "/force", "-ini:/etc/My Cfg/", "Weekly", "Nightly"});
  EXPECT_EQ(O.LastTask, "Nightly");
  // Names are joined in the order given, with duplicates kept and the switches between them left
  // out.
  EXPECT_EQ(O.ConfigList, "Nightly,Weekly,Nightly");
  EXPECT_EQ(O.AIniPath, "/etc/My Cfg/");
  EXPECT_TRUE(O.HasGroupName);
  EXPECT_FALSE(ParseStarterCommandLine({"/force"}).HasGroupName);
}

TEST(StarterProgram, HelpUnknownSwitchesAndUnattendedErrorsWithoutADisplay) {
  zvtest::TempDir Home;
  const struct {
    const char* Args;
    int Code;
    const char* Said;
    // Stays null in rows that leave it out, which skips the check for absent text.
    const char* NotSaid = nullptr;
  } Cases[] = {
      {"--help", 0, "Exit codes:"},
      {"-h", 0, "Usage: zvstarter"},
      {"-bogus Nightly", 1, "Unknown switch -bogus"},
      // Without the settings file every group is unknown: the file is the
      // cause to name.
      {"-force Nightly", 3, "not found!", "Unknown group"},
      {"-force", 3, "No group named: \"zvstarter -force GROUP\"", "Unknown group"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    // Args is left unquoted so that the shell splits "-bogus Nightly" into two arguments, while
    // the paths are quoted. "2>&1" puts error output into R.out as well.
    const zvtest::CommandResult R =
        zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + zvtest::ShellQuote(Home.path()) +
                    " XDG_CONFIG_HOME=" + zvtest::ShellQuote(Home / "config") + " " ZV_BIN_DIR "/zvstarter " +
                    C.Args + " 2>&1");
    EXPECT_EQ(R.exitCode, C.Code) << R.out;
    EXPECT_NE(R.out.find(C.Said), std::string::npos) << R.out;
    // The guard is needed because searching a std::string for a null pointer is undefined.
    if (C.NotSaid) {
      EXPECT_EQ(R.out.find(C.NotSaid), std::string::npos) << R.out;
    }
  }
}

}  // namespace
