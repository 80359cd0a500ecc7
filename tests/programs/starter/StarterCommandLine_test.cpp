// The starter's switches: abbreviations, the order in which they are tried,
// values and group names; and the checks of the start-option dialog.
#include "programs/starter/StarterCommandLine.h"
#include "programs/starter/StarterShortcut.h"

#include <gtest/gtest.h>

namespace {

TEST(StarterCommandLine, SwitchesAndAbbreviations) {
  struct {
    std::vector<std::string> Args;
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
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    const TStarterOptions O = ParseStarterCommandLine(C.Args);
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

TEST(StarterCommandLine, GroupNamesAndSettingsFile) {
  const TStarterOptions O =
      ParseStarterCommandLine({"Nightly", "/force", "-ini:/etc/My Cfg/", "Weekly", "Nightly"});
  EXPECT_EQ(O.LastTask, "Nightly");
  EXPECT_EQ(O.ConfigList, "Nightly,Weekly,Nightly");
  EXPECT_EQ(O.AIniPath, "/etc/My Cfg/");
  EXPECT_TRUE(O.HasGroupName);
  EXPECT_FALSE(ParseStarterCommandLine({"/force"}).HasGroupName);
}

}  // namespace

namespace {

TEST(StarterShortcutDialog, ClosingChecks) {
  struct {
    int Groups;
    bool NameShown;
    std::string Name;
    TShortcutField Field;
    const char* Message;
  } Cases[] = {
      {0, true, "Nightly", TShortcutField::Groups, "Please select at least one backup group!"},
      {2, true, "", TShortcutField::Name, "Please specify a name for this task!"},
      {1, true, "a/b", TShortcutField::Name, "\"a/b\" contains invalid characters (* ? < > : \" / \\ |)!"},
      {1, true, "Nightly backups", TShortcutField::None, ""},
      // A shortcut made without the name field needs none.
      {1, false, "", TShortcutField::None, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TShortcutCheck R = CheckShortcutDialog(C.Groups, C.NameShown, C.Name);
    EXPECT_EQ(R.Field, C.Field);
    EXPECT_EQ(R.Message, C.Message);
  }
  EXPECT_FALSE(TerminateOptionEnabled(0));
  EXPECT_FALSE(TerminateOptionEnabled(1));
  EXPECT_TRUE(TerminateOptionEnabled(2));
  EXPECT_TRUE(TerminateOptionEnabled(6));
}

}  // namespace
