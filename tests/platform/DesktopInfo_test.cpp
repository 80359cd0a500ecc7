// Sleep states, the screen-reader setting and the display name: the answers
// of logind, gsettings and the password file read as they come.
#include "platform/DesktopInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Answers each command by its last argument; commands not in the table fail.
TCommandRunner Fake(std::map<std::string, std::string> Replies, std::vector<std::string>* Seen = nullptr) {
  // The runner keeps its own copy of Replies, so a table built inside the call expression stays
  // valid. Seen is kept as a plain pointer, so the vector must outlive the runner.
  return [Replies, Seen](const std::vector<std::string>& Args, std::string& Output) {
    // Only the program and its last argument are recorded, joined by a space, so a test can check
    // what was asked without fixing the options in between.
    if (Seen) Seen->push_back(Args.empty() ? "" : Args.front() + " " + Args.back());
    auto It = Replies.find(Args.back());
    // Output is left as it was here, as with a program that is absent or gives no answer.
    if (It == Replies.end()) return false;
    Output = It->second;
    return true;
  };
}

// "yes" and "challenge" both count as allowed, "no" and "na" do not. Each reply has the form
// busctl prints, a type letter and then the quoted value.
TEST(SleepStates, LogindAnswersDecide) {
  struct Case {
    const char* Suspend;
    const char* Hibernate;
    const char* Hybrid;
    bool S, H, HS;
  } Cases[] = {
      {"s \"yes\"\n", "s \"no\"\n", "s \"na\"\n", true, false, false},
      {"s \"challenge\"\n", "s \"yes\"\n", "s \"yes\"\n", true, true, true},
      {"s \"no\"\n", "s \"no\"\n", "s \"no\"\n", false, false, false},
  };
  zvtest::TempDir Dir;
  // The kernel file lists every state, so a false result below can only come from logind. In the
  // third row the file alone would give three times true.
  zvtest::WriteFileBytes(Dir / "state", "freeze mem disk\n");
  for (const Case& C : Cases) {
    TSleepStates St;
    ASSERT_TRUE(QuerySleepStates(
        St, Fake({{"CanSuspend", C.Suspend}, {"CanHibernate", C.Hibernate}, {"CanHybridSleep", C.Hybrid}}),
        Dir / "state"));
    EXPECT_EQ(St.Suspend, C.S) << C.Suspend;
    EXPECT_EQ(St.Hibernate, C.H) << C.Hibernate;
    EXPECT_EQ(St.HybridSleep, C.HS) << C.Hybrid;
  }
}

// Without logind, "mem" stands for suspend and "disk" for hibernate, and hybrid sleep needs both:
// "freeze mem" gives true, false, false.
TEST(SleepStates, KernelStatesWhenLogindGivesNoAnswer) {
  zvtest::TempDir Dir;
  struct Case {
    const char* Text;
    bool S, H, HS;
  } Cases[] = {{"freeze mem disk\n", true, true, true},
               {"freeze mem\n", true, false, false},
               {"disk\n", false, true, false},
               {"\n", false, false, false}};
  for (const Case& C : Cases) {
    zvtest::WriteFileBytes(Dir / "state", C.Text);
    TSleepStates St;
    // logind answers only part of the questions, or garbage: all of it is dropped.
    ASSERT_TRUE(QuerySleepStates(St, Fake({{"CanSuspend", "s \"yes\"\n"}, {"CanHibernate", "oops"}}),
                                 Dir / "state"));
    // The "disk" row proves that the partial answer is dropped: logind's "yes" to CanSuspend would
    // make this true, but the file alone gives false.
    EXPECT_EQ(St.Suspend, C.S) << C.Text;
    EXPECT_EQ(St.Hibernate, C.H) << C.Text;
    EXPECT_EQ(St.HybridSleep, C.HS) << C.Text;
  }
  TSleepStates St;
  // Set beforehand so that a failed query which cleared the caller's struct would show.
  St.Suspend = true;
  EXPECT_FALSE(QuerySleepStates(St, Fake({}), Dir / "missing"));
  EXPECT_TRUE(St.Suspend);
}

TEST(SleepStates, BusctlReplies) {
  std::string V;
  EXPECT_TRUE(ParseBusctlString("s \"yes\"\n", V));
  EXPECT_EQ(V, "yes");
  // Only a reply of type s is taken; a boolean or an empty reply is refused rather than read as
  // some text.
  EXPECT_FALSE(ParseBusctlString("b true\n", V));
  EXPECT_FALSE(ParseBusctlString("", V));
  EXPECT_TRUE(LogindAllows("challenge"));
  EXPECT_FALSE(LogindAllows("na"));
}

TEST(SleepStates, RealSystemAnswersWhereTheKernelListsStates) {
  if (zvtest::Run("test -r /sys/power/state").exitCode != 0) GTEST_SKIP() << "no /sys/power/state";
  TSleepStates St;
  // Only the success of the query is checked, since the states themselves differ from machine to
  // machine.
  EXPECT_TRUE(QuerySleepStates(St));
}

TEST(ScreenReader, GsettingsValue) {
  std::vector<std::string> Seen;
  EXPECT_TRUE(ScreenReaderEnabled(Fake({{"screen-reader-enabled", "true\n"}}, &Seen)));
  // One question is enough; a second command would show up here.
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0], "gsettings screen-reader-enabled");
  EXPECT_FALSE(ScreenReaderEnabled(Fake({{"screen-reader-enabled", "false\n"}})));
  // A failed command reads as "off", the same as an explicit false.
  EXPECT_FALSE(ScreenReaderEnabled(Fake({})));
}

// 'prefer-dark' and 'prefer-light' settle the matter. With 'default' or no answer the theme name
// decides: 'Adwaita-Dark' counts despite its capital, while a bare '-dark' with no name before it
// does not.
TEST(DarkDesktop, ColourSchemeFirstThenThemeName) {
  struct Case {
    std::map<std::string, std::string> Replies;
    bool Dark;
  } Cases[] = {
      {{{"color-scheme", "'prefer-dark'\n"}, {"gtk-theme", "'Adwaita'\n"}}, true},
      // An explicit light scheme wins over a dark theme name.
      {{{"color-scheme", "'prefer-light'\n"}, {"gtk-theme", "'Adwaita-dark'\n"}}, false},
      {{{"color-scheme", "'default'\n"}, {"gtk-theme", "'Adwaita-Dark'\n"}}, true},
      {{{"gtk-theme", "'Yaru-dark'\n"}}, true},
      {{{"color-scheme", "'default'\n"}, {"gtk-theme", "'Adwaita'\n"}}, false},
      {{{"gtk-theme", "'-dark'\n"}}, false},
      {{}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Replies.size());
    EXPECT_EQ(DesktopPrefersDark(Fake(C.Replies)), C.Dark);
  }
}

TEST(CommandOutput, RealProgramsStatusAndTimeOut) {
  std::string Out;
  // What the program writes to its error stream stays out of the result.
  EXPECT_TRUE(RunForOutput({"sh", "-c", "echo hello; echo err >&2"}, 5000, Out));
  EXPECT_EQ(Out, "hello\n");
  // Printed text does not make up for a non-zero exit status.
  EXPECT_FALSE(RunForOutput({"sh", "-c", "echo partial; exit 3"}, 5000, Out));
  EXPECT_FALSE(RunForOutput({"no-such-program-zv"}, 5000, Out));
  // The limit runs out long before the 30 seconds of sleep do, and that counts as a failure.
  EXPECT_FALSE(RunForOutput({"sleep", "30"}, 200, Out));
}

// The name ends at the first comma, and "&" becomes the login with a capital: "& Smith" for jane
// gives "Jane Smith". An empty first field gives an empty name, not the login.
TEST(DisplayName, FirstGecosFieldWithTheLoginForAmpersand) {
  struct Case {
    const char* Gecos;
    const char* Login;
    const char* Name;
  } Cases[] = {{"Ada Lovelace,Room 1,555,", "ada", "Ada Lovelace"},
               {"", "ada", ""},
               {",,,", "ada", ""},
               {"& Smith", "jane", "Jane Smith"},
               {"Jürgen Groß", "jg", "Jürgen Groß"}};
  for (const Case& C : Cases) EXPECT_EQ(GecosDisplayName(C.Gecos, C.Login), C.Name) << C.Gecos;
}

}  // namespace
