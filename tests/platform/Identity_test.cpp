/*
 * Checks how login sessions are gathered from two sources, logind's text records and the binary
 * utmp file, both filling the same TLoginSession. The parser is fed literal text first, then the
 * folder reader runs on a temporary tree laid out like logind's run folder. The utmp reader gets
 * records built in memory and written to a temporary file. The last test works on the live process
 * list instead, with the test's own process as the one that surely exists.
 */
#include "platform/Identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/TestSupport.h"

namespace {

const char* const kDesktopSession =
    "# This is private data. Do not parse.\n"
    "UID=1000\n"
    "USER=alice\n"
    "ACTIVE=1\n"
    "IS_DISPLAY=1\n"
    "STATE=active\n"
    "REMOTE=0\n"
    "TYPE=wayland\n"
    "CLASS=user\n"
    "SCOPE=session-2.scope\n"
    "SEAT=seat0\n"
    "TTY=tty2\n"
    "LEADER=1234\n"
    "REALTIME=1700000000123456\n";

TEST(ParseLogindSession, ReadsTheRecord) {
  TLoginSession s;
  ASSERT_TRUE(ParseLogindSession("2", kDesktopSession, s));
  EXPECT_EQ(s.Id, "2");
  EXPECT_EQ(s.Uid, 1000u);
  EXPECT_EQ(s.User, "alice");
  EXPECT_EQ(s.Class, "user");
  EXPECT_EQ(s.Type, "wayland");
  EXPECT_EQ(s.State, "active");
  EXPECT_FALSE(s.Remote);
  EXPECT_EQ(s.Tty, "tty2");
  EXPECT_EQ(s.Leader, 1234);
  EXPECT_EQ(s.StartUsec, 1700000000123456);
}

TEST(ParseLogindSession, OlderAndIncompleteRecords) {
  TLoginSession s;
  // Without STATE the ACTIVE flag decides.
  ASSERT_TRUE(ParseLogindSession("5", "USER=bob\nACTIVE=0\nREMOTE=1\nREMOTE_HOST=10.0.0.2\n", s));
  EXPECT_EQ(s.State, "online");
  EXPECT_TRUE(s.Remote);
  EXPECT_EQ(s.RemoteHost, "10.0.0.2");
  EXPECT_EQ(s.StartUsec, 0);
  // A LEADER that is no number leaves 0 and does not make the whole record fail.
  ASSERT_TRUE(ParseLogindSession("6", "USER=bob\nACTIVE=1\nLEADER=junk\n", s));
  EXPECT_EQ(s.State, "active");
  EXPECT_EQ(s.Leader, 0);
  // A record without any user tells nothing.
  EXPECT_FALSE(ParseLogindSession("7", "CLASS=greeter\nSTATE=active\n", s));
  // Without USER the name comes from the password file.
  ASSERT_TRUE(ParseLogindSession("8", "UID=0\n", s));
  // Earlier calls filled the same s with bob, so root also shows that no user is carried over from
  // them.
  EXPECT_EQ(s.User, "root");
}

TEST(ReadLogindSessions, RecordsOfTheFolderOldestFirst) {
  zvtest::TempDir run;
  ASSERT_EQ(mkdir((run / "sessions").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((run / "users").c_str(), 0755), 0);
  zvtest::WriteFileBytes(run / "sessions/2", kDesktopSession);
  zvtest::WriteFileBytes(run / "sessions/c1", "USER=gdm\nCLASS=greeter\nREALTIME=1600000000000000\n");
  zvtest::WriteFileBytes(run / "sessions/9", "CLASS=user\n");  // no user: skipped
  zvtest::WriteFileBytes(run / "sessions/2.ref", "");         // the session's FIFO
  ASSERT_EQ(mkdir((run / "sessions/sub").c_str(), 0755), 0);
  zvtest::WriteFileBytes(run / "users/1000", "NAME=alice\nSTATE=active\nDISPLAY=2\n");

  EXPECT_FALSE(LogindAvailable(run.path()));  // not booted with systemd
  ASSERT_EQ(mkdir((run / "system").c_str(), 0755), 0);
  EXPECT_TRUE(LogindAvailable(run.path()));

  std::vector<TLoginSession> list;
  ASSERT_TRUE(ReadLogindSessions(list, run.path()));
  // Of the five entries in sessions, 9 names no user, 2.ref is no record and sub is a folder,
  // which leaves c1 and 2. c1 started at 1600000000 seconds and 2 at about 1700000000, so c1 comes
  // first.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Id, "c1");
  EXPECT_EQ(list[1].Id, "2");
  EXPECT_EQ(LogindDisplaySession(1000, run.path()), "2");
  EXPECT_EQ(LogindDisplaySession(1001, run.path()), "");

  std::vector<TLoginSession> none;
  EXPECT_FALSE(ReadLogindSessions(none, run / "missing"));
}

// The id is what stands between "session-" and ".scope": session-c7.scope gives c7, even from the
// second of three lines. A scope of another name, or one with nothing between the two, gives an
// empty id.
TEST(SessionIdFromCgroup, FindsTheSessionScope) {
  struct Case {
    const char* text;
    const char* id;
  } cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "2"},
      {"12:pids:/\n1:name=systemd:/user.slice/user-1000.slice/session-c7.scope\n0::/\n", "c7"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.scope\n", ""},
      {"0::/session-.scope\n", ""},
      {"0::/\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionIdFromCgroup(c.text), c.id) << c.text;
}

struct utmpx UserRecord(const char* user, const char* line, const char* host, pid_t pid,
                        short type = USER_PROCESS) {
  struct utmpx r;
  std::memset(&r, 0, sizeof r);
  r.ut_type = type;
  r.ut_pid = pid;
  // strncpy pads a short text with zeros and writes no terminator when the text fills the field,
  // which the long name below relies on.
  std::strncpy(r.ut_line, line, sizeof r.ut_line);
  std::strncpy(r.ut_user, user, sizeof r.ut_user);
  std::strncpy(r.ut_host, host, sizeof r.ut_host);
  r.ut_tv.tv_sec = 1700000000;
  r.ut_tv.tv_usec = 5;
  return r;
}

TEST(ReadUtmpSessions, OpenUserLoginsOnly) {
  zvtest::TempDir dir;
  // A user name that fills its field has no terminating zero.
  std::string longName(sizeof(utmpx::ut_user), 'n');
  // gone lies above 4194304, the highest process id limit Linux allows, so no running process can
  // have it.
  const pid_t alive = getpid(), gone = 2147483000;
  struct utmpx records[] = {
      UserRecord("alice", "pts/0", "192.0.2.7", alive),
      UserRecord("bob", "tty1", "", gone),
      UserRecord("carol", "pts/1", ":0", alive, DEAD_PROCESS),
      UserRecord("", "~", "", alive, BOOT_TIME),
      UserRecord(longName.c_str(), "tty3", ":0", alive),
  };
  std::string bytes(reinterpret_cast<const char*>(records), sizeof records);
  bytes += "partial record";  // a torn last record is ignored
  zvtest::WriteFileBytes(dir / "utmp", bytes);

  std::vector<TLoginSession> list;
  ASSERT_TRUE(ReadUtmpSessions(list, dir / "utmp"));
  // bob's process is gone, carol's record is DEAD_PROCESS and the fourth is BOOT_TIME, so two of
  // the five whole records remain.
  ASSERT_EQ(list.size(), 2u);
  // Both remaining records carry the same start time, so the test accepts either order and tells
  // them apart by name.
  const TLoginSession& alice = list[0].User == "alice" ? list[0] : list[1];
  const TLoginSession& other = list[0].User == "alice" ? list[1] : list[0];
  EXPECT_EQ(alice.Id, "utmp:pts/0");
  EXPECT_TRUE(alice.Remote);
  EXPECT_EQ(alice.State, "active");
  EXPECT_EQ(alice.Leader, alive);
  EXPECT_EQ(alice.StartUsec, 1700000000000005);
  EXPECT_EQ(other.User, longName);
  EXPECT_FALSE(other.Remote);  // a local X display

  std::vector<TLoginSession> none;
  EXPECT_FALSE(ReadUtmpSessions(none, dir / "missing"));
}

TEST(Processes, ListAndSessionsOfRunningProcesses) {
  std::vector<int> pids;
  ASSERT_EQ(ListProcessIds(pids), 0u);
  EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
  EXPECT_TRUE(ProcessExists(getpid()));
  EXPECT_FALSE(ProcessExists(2147483000));
  EXPECT_FALSE(ProcessExists(0));

  // Our session is that of our control group when it names one.
  std::string cgroup = zvtest::ReadFileBytes("/proc/self/cgroup");
  std::string fromGroup = SessionIdFromCgroup(cgroup);
  // Run from a service or a container, the group may name no session; there is then no known id to
  // compare with.
  if (!fromGroup.empty()) {
    EXPECT_EQ(ProcessLoginSession(getpid()), fromGroup);
  }
  EXPECT_EQ(ProcessLoginSession(2147483000), "");
}

}  // namespace
