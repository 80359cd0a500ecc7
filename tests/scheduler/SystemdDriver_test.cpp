/*
 * Checks the parsers of systemctl's output against recorded output, then checks that the fake user
 * manager answers in the same form as those recordings. ParseShowOutput turns the blocks of "show"
 * into a map from unit to its keys and values; ParseTimerList reads the JSON of "list-timers" into
 * times in microseconds. The last test runs the fake through the shell: it writes unit files,
 * reloads, enables, fires a timer, and passes the answers to the same two parsers. That order
 * matters, since the recordings show the units first armed and then fired.
 */
#include "scheduler/SystemdDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

namespace {

// One task is one service and a numbered timer for each schedule. "\x20" is systemd's escape for
// the space in "Daily backup"; the backslash belongs to the unit name and is doubled here for C++
// alone.
const std::string kService = "zembra-task-Daily\\x20backup.service";
const std::string kOnce = "zembra-task-Daily\\x20backup-1.timer";
const std::string kDaily = "zembra-task-Daily\\x20backup-2.timer";

std::string Recorded(const std::string& Name) {
  return zvtest::ReadFileBytes(std::string(ZV_SOURCE_DIR) + "/tests/scheduler/recorded/" + Name);
}

TEST(SystemdOutput, EachUnitOfTheRecordedShowIsFoundByItsId) {
  struct Case {
    const char* file;
    std::string unit;
    const char* key;
    const char* value;
  } cases[] = {
      {"show-armed.txt", kService, "ExecMainStatus", "0"},
      {"show-armed.txt", kOnce, "ActiveState", "active"},
      // Id= comes after Result= and ExecMainStatus=: the service keeps its own.
      {"show-fired.txt", kService, "ExecMainStatus", "3"},
      {"show-fired.txt", kService, "Result", "exit-code"},
      {"show-fired.txt", kService, "ActiveState", "failed"},
      {"show-fired.txt", kService, "ExecMainStartTimestamp", "@1797137336"},
      {"show-fired.txt", kOnce, "Result", "success"},
      {"show-fired.txt", kOnce, "NextElapseUSecRealtime", ""},
      {"show-fired.txt", kDaily, "NextElapseUSecRealtime", "Sun 2026-12-13 06:30:00 UTC"},
      {"show-manager-restarted.txt", kService, "ExecMainStatus", "0"},
  };
  for (const Case& c : cases) {
    const auto units = ParseShowOutput(Recorded(c.file));
    EXPECT_EQ(units.size(), 3u) << c.file;
    const auto unit = units.find(c.unit);
    // An assertion that ends the test is needed here, as the next line dereferences the iterator.
    ASSERT_NE(unit, units.end()) << c.file << " " << c.unit;
    const auto value = unit->second.find(c.key);
    ASSERT_NE(value, unit->second.end()) << c.file << " " << c.key;
    EXPECT_EQ(value->second, c.value) << c.file << " " << c.unit << " " << c.key;
  }
}

TEST(SystemdOutput, TheRecordedTimerListGivesTheTimesAsNumbers) {
  struct Case {
    const char* file;
    std::string unit;
    // Microseconds since 1970, with 0 for a time that is missing: 1797137336442204 is second
    // 1797137336 plus 442204 microseconds.
    uint64_t next, last;
  } cases[] = {
      {"list-timers-armed.json", kOnce, 1797137336000000, 0},
      {"list-timers-fired.json", kOnce, 0, 1797137336442204},
      {"list-timers-fired.json", kDaily, 1797143400000000, 0},
      // Edited and reloaded, the fired one-time timer stays elapsed until restarted.
      {"list-timers-edited-reloaded.json", kOnce, 0, 1797137336442204},
      {"list-timers-edited-restarted.json", kOnce, 1797137375000000, 1797137336442204},
      // The stamp files of Persistent= keep the last triggers over a restart of the manager.
      {"list-timers-manager-restarted.json", kOnce, 0, 1797137375440471},
      {"list-timers-manager-restarted.json", kDaily, 1797145200000000, 1797137313227263},
  };
  for (const Case& c : cases) {
    std::map<std::string, TTimerTimes> timers;
    ASSERT_TRUE(ParseTimerList(Recorded(c.file), timers)) << c.file;
    EXPECT_EQ(timers.size(), 2u) << c.file;
    // Looking up an absent unit with [] below would insert an empty entry, whose zeros could pass
    // for expected ones.
    ASSERT_EQ(timers.count(c.unit), 1u) << c.file << " " << c.unit;
    EXPECT_EQ(timers[c.unit].Next, c.next) << c.file << " " << c.unit;
    EXPECT_EQ(timers[c.unit].Last, c.last) << c.file << " " << c.unit;
  }
  EXPECT_EQ(MicrosecondsToLocal(0), 0);
  // The fraction .442204 is dropped, so both notations of the same second give the same local
  // time.
  EXPECT_EQ(MicrosecondsToLocal(1797137336442204), UnixStampToLocal("@1797137336"));
}

TEST(SystemdOutput, ATimerListThatIsNoneIsRefused) {
  struct Case {
    const char* json;
    bool ok;
    const char* unit;  // the one timer read, when ok
  } cases[] = {
      {"[]\n", true, nullptr},
      {"[{\"unit\":\"a\\u00e4\\\\x2d.timer\",\"next\":null,\"last\":1}]", true, "a\xc3\xa4\\x2d.timer"},
      {"", false, nullptr},
      {"[", false, nullptr},
      {"[{\"unit\":\"a.timer\"", false, nullptr},
      {"[{\"unit\":\"a.timer\"}] trailing", false, nullptr},
      {"[{\"unit\":\"a.timer\",\"next\":184467440737095516160}]", false, nullptr},  // past 64 bits
      {"[{\"unit\":\"a.timer\",\"next\":-1}]", false, nullptr},
      {"[{\"unit\":\"a\\q.timer\"}]", false, nullptr},
      {"Failed to connect to bus: No medium found\n", false, nullptr},
  };
  for (const Case& c : cases) {
    std::map<std::string, TTimerTimes> timers;
    EXPECT_EQ(ParseTimerList(c.json, timers), c.ok) << c.json;
    // What a refused text leaves in the map is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(timers.size(), c.unit ? 1u : 0u) << c.json;
    if (c.unit != nullptr) {
      EXPECT_EQ(timers.count(c.unit), 1u) << c.json;
    }
  }
}

// The keys of "show" output in their order, blocks separated by "|".
std::string KeyOrder(const std::string& Text) {
  std::string keys;
  std::istringstream in(Text);
  // Values are cut off at the first "=", so outputs with different times still compare equal if
  // their keys and blocks agree.
  for (std::string line; std::getline(in, line);) keys += line.empty() ? "|" : line.substr(0, line.find('=')) + " ";
  return keys;
}

// The stand-in of the tests must answer as the recorded manager did.
TEST(FakeSystemctl, AnswersInTheFormsOfTheRecordedManager) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  zvtest::FakeUserManager manager;
  // The recorded times are UTC: 04:48:56 on that day is second 1797137336, the one fired below.
  const zvtest::ScopedEnv tz("TZ", std::string("UTC"));
  const std::string dir = manager.Dir / "config/systemd/user/";
  std::filesystem::create_directories(dir);
  zvtest::WriteFileBytes(dir + kService, "[Service]\nType=oneshot\nExecStart=/bin/false\n");
  for (const auto& [name, calendar] : {std::pair{kOnce, "2026-12-13 04:48:56"}, std::pair{kDaily, "*-*-* 06:30:00"}}) {
    zvtest::WriteFileBytes(dir + name, "[Timer]\nUnit=" + kService + "\nOnCalendar=" + calendar +
                                           "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n");
  }
  // Unquoted, the shell would strip the backslash from "\x20" and ask for a unit that does not
  // exist.
  const std::string units = " " + zvtest::ShellQuote(kService) + " " + zvtest::ShellQuote(kOnce) + " " +
                            zvtest::ShellQuote(kDaily);
  const std::string show =
      "systemctl --user show --timestamp=unix "
      "--property=Id,ActiveState,Result,ExecMainStatus,ExecMainStartTimestamp,LastTriggerUSec,"
      "NextElapseUSecRealtime" + units;
  // The reload comes first because a manager does not know new unit files until it has read them.
  ASSERT_EQ(zvtest::Run("systemctl --user daemon-reload && systemctl --user enable --now" + units).exitCode, 0);
  EXPECT_EQ(KeyOrder(zvtest::Run(show).out), KeyOrder(Recorded("show-armed.txt")));

  // The status 3 comes from this argument, not from the service's /bin/false, and matches the
  // recorded ExecMainStatus.
  manager.Fire(kOnce, 1797137336, 3);
  const std::string fired = zvtest::Run(show).out;
  const std::string recorded = Recorded("show-fired.txt");
  EXPECT_EQ(KeyOrder(fired), KeyOrder(recorded));
  // The service's block and the fired timer's block read as recorded.
  const auto ours = ParseShowOutput(fired);
  const auto theirs = ParseShowOutput(recorded);
  // Values are compared for these two units alone; for the daily timer the test just asks for some
  // next run, at the end.
  EXPECT_EQ(ours.at(kService), theirs.at(kService));
  EXPECT_EQ(ours.at(kOnce), theirs.at(kOnce));

  const std::string list = zvtest::Run("systemctl --user list-timers --all -o json").out;
  // The elapsed timer comes last, with the keys in the recorded order.
  const std::string once = list.substr(list.find("},{") + 2);
  // The cut begins at the opening brace of the second object, two characters into "},{". Up to the
  // first stamp it must hold next and left as null, then the key last.
  EXPECT_EQ(once.substr(0, once.find("1797137336")), "{\"next\":null,\"left\":null,\"last\":");
  // JSON doubles the backslash of the unit name, and C++ doubles it again. The closing "}]" proves
  // that this timer ends the list.
  EXPECT_NE(list.find("\"unit\":\"zembra-task-Daily\\\\x20backup-1.timer\",\"activates\":\"zembra-task-Daily\\\\x20backup.service\"}]"),
            std::string::npos)
      << list;
  std::map<std::string, TTimerTimes> timers;
  ASSERT_TRUE(ParseTimerList(list, timers)) << list;
  EXPECT_EQ(timers[kOnce].Last, 1797137336000000u);
  EXPECT_GT(timers[kDaily].Next, 0u);
}

}  // namespace
