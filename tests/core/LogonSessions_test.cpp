/*
 * Checks how sessions and logon types are worked out from two Linux sources, logind's state files
 * and the utmp login records. The SessionSources fixture redirects both to a temporary folder,
 * where a test writes the records it needs; with neither present the functions must give neutral
 * answers. Process ids in the records matter, since a session counts only through a live process
 * other than the caller. The last tests check the mapping of classes, session ids and user ids
 * without the fixture.
 */
#include "core/LogonSessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <cmath>
#include <cstring>

#include "support/TestSupport.h"

namespace {

using LT = _SECURITY_LOGON_TYPE;

// Output of a command ends in a line feed, which would spoil comparisons with user and host names.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string MyName() { return Trimmed(zvtest::Run("id -un").out); }

// Takes the expected time through the same conversion to local time, so the tests hold in any time
// zone.
TDateTime LocalOf(uint32_t unixSeconds) {
  TDateTime t = 0;
  EXPECT_TRUE(FileTimeToLocalDateTime(UnixToFileTime(unixSeconds), t));
  return t;
}

TDateTime NowLocal() {
  TDateTime t = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), t);
  return t;
}

// TDateTime counts in days, so one second is 1/86400.
constexpr double kSecond = 1.0 / 86400;

// Points the session functions at records the test writes; no logind and no
// login records unless the test adds them.
class SessionSources : public ::testing::Test {
protected:
  void SetUp() override { SetLogonSessionSources(run / "logind", run / "utmp"); }
  void TearDown() override { SetLogonSessionSources("", ""); }

  void MakeLogind() {
    // mkdir makes one level at a time, so "logind" has to come before its subfolders.
    for (const char* sub : {"logind", "logind/system", "logind/sessions", "logind/users"})
      ASSERT_EQ(mkdir((run / sub).c_str(), 0755), 0);
  }
  void WriteSession(const std::string& id, const std::string& text) {
    zvtest::WriteFileBytes(run / ("logind/sessions/" + id), text);
  }
  void WriteUtmp(const std::vector<std::tuple<std::string, std::string, std::string, pid_t>>& logins) {
    // The file is simply the raw records one after another, in the layout of this system's struct
    // utmpx.
    std::string bytes;
    for (const auto& [user, line, host, pid] : logins) {
      struct utmpx r;
      // Fields not set below must read as zero or empty, and no stray bytes may reach the file.
      std::memset(&r, 0, sizeof r);
      // Marks the record as a user's login; utmp also holds other kinds, such as boot times.
      r.ut_type = USER_PROCESS;
      r.ut_pid = pid;
      std::strncpy(r.ut_user, user.c_str(), sizeof r.ut_user);
      std::strncpy(r.ut_line, line.c_str(), sizeof r.ut_line);
      std::strncpy(r.ut_host, host.c_str(), sizeof r.ut_host);
      r.ut_tv.tv_sec = 1700000000;
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    zvtest::WriteFileBytes(run / "utmp", bytes);
  }
  zvtest::TempDir run;
};

TEST_F(SessionSources, NeutralAnswersWithoutAnySessionSource) {
  TSessionData data;
  EXPECT_FALSE(GetCurrentSessionData(data));
  // Without a session the current time stands in for the logon time. The five seconds allow for
  // the time between the two calls.
  EXPECT_NEAR(GetSessionLogonTime(), NowLocal(), 5 * kSecond);
  EXPECT_EQ(GetUserLogonType(MyName()), LT::seltError);
  EXPECT_FALSE(IsBatchLogon(MyName()));
  TSessionList list;
  EXPECT_FALSE(GetLogonSessions(list));
  EXPECT_TRUE(list.empty());
  // -1 means that the number is not known, which differs from no sessions.
  EXPECT_EQ(GetLogonSessionCount(), -1);
}

TEST_F(SessionSources, LoginRecordsTellWhoIsLoggedOn) {
  const std::string me = MyName();
  // The parent process stands for another login's shell; a login whose only
  // process is the caller does not count.
  WriteUtmp({{me, "pts/77", "192.0.2.1", getppid()}, {"someone", "tty5", "", getpid()}});

  // A host in the record makes the login remote; "someone" has none and is therefore Interactive.
  EXPECT_EQ(GetUserLogonType(me), LT::RemoteInteractive);
  std::string upper = me;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // User names are compared without regard to case.
  EXPECT_EQ(GetUserLogonType(upper), LT::RemoteInteractive);
  EXPECT_EQ(GetUserLogonType("someone"), LT::Interactive);
  EXPECT_EQ(GetUserLogonType("nobody-logged-on"), LT::seltError);
  EXPECT_FALSE(IsBatchLogon(me));

  TSessionList list;
  ASSERT_TRUE(GetLogonSessions(list));
  // GetUserLogonType finds "someone" too, but the list leaves that login out, because its only
  // process is this test.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].UserName, me);
  EXPECT_EQ(list[0].Domain, Trimmed(zvtest::Run("hostname").out));
  EXPECT_EQ(list[0].LogonType, LT::RemoteInteractive);
  // Ids made from login records carry the prefix "utmp:" before the line name.
  EXPECT_TRUE(LuidEqual(list[0].UserLuid, LuidFromSessionId("utmp:pts/77")));
  // A thousandth of a second allows for rounding in a time held as a fraction of a day.
  EXPECT_NEAR(list[0].LogonTime, LocalOf(1700000000), kSecond / 1000);
  EXPECT_EQ(GetLogonSessionCount(), 1);

  WriteUtmp({{"someone", "tty5", "", getpid()}});
  EXPECT_EQ(GetLogonSessionCount(), -1);  // never 0
}

TEST_F(SessionSources, LogindSessionsOfTheUser) {
  MakeLogind();
  const std::string me = MyName();
  // The oldest session decides the logon type: here a cron job's.
  WriteSession("c99998", "USER=" + me + "\nCLASS=background\nTYPE=unspecified\nSTATE=active\n"
                                        "REALTIME=1600000000000000\n");
  // REALTIME is in microseconds, so this is 1700000000 seconds, later than the 1600000000 of the
  // cron session above.
  WriteSession("c99999", "USER=" + me + "\nCLASS=user\nTYPE=x11\nSTATE=active\n"
                                        "REALTIME=1700000000000000\n");
  WriteSession("c99997", "USER=gdm\nCLASS=greeter\nSTATE=online\nREALTIME=1500000000000000\n");
  // The user's own file names the session that shows the desktop; the lookup further down relies
  // on it.
  zvtest::WriteFileBytes(run / ("logind/users/" + std::to_string(getuid())), "DISPLAY=c99999\n");

  EXPECT_EQ(GetUserLogonType(me), LT::Batch);
  EXPECT_TRUE(IsBatchLogon(me));
  EXPECT_EQ(GetUserLogonType("gdm"), LT::Service);

  // The test runs outside those sessions, so its session is the one that
  // shows the user's desktop.
  TSessionData data;
  ASSERT_TRUE(GetCurrentSessionData(data));
  EXPECT_EQ(data.UserName, me);
  EXPECT_EQ(data.LogonType, LT::Interactive);
  EXPECT_TRUE(LuidEqual(data.UserLuid, LuidFromSessionId("c99999")));
  EXPECT_NEAR(data.LogonTime, LocalOf(1700000000), kSecond / 1000);
  EXPECT_NEAR(GetSessionLogonTime(), LocalOf(1700000000), kSecond / 1000);

  // No process of this system runs in the made-up sessions.
  EXPECT_EQ(GetLogonSessionCount(), -1);

  // A session that is not in the foreground (a disconnected or switched
  // away desktop) is not the current one.
  WriteSession("c99999", "USER=" + me + "\nCLASS=user\nTYPE=x11\nSTATE=online\n");
  EXPECT_FALSE(GetCurrentSessionData(data));
  EXPECT_NEAR(GetSessionLogonTime(), NowLocal(), 5 * kSecond);
}

TEST(LogonTypeOf, ClassesAndRemoteLogins) {
  // The class decides first and the remote flag only matters for user sessions: "background-light"
  // stays Batch though it is remote. An empty class is treated like "user".
  struct Case {
    const char* cls;
    bool remote;
    LT type;
  } cases[] = {
      {"user", false, LT::Interactive},         {"user", true, LT::RemoteInteractive},
      {"user-early", false, LT::Interactive},   {"", false, LT::Interactive},
      {"", true, LT::RemoteInteractive},        {"background", false, LT::Batch},
      {"background-light", true, LT::Batch},    {"greeter", false, LT::Service},
      {"lock-screen", false, LT::Service},      {"manager", false, LT::Service},
  };
  for (const auto& c : cases) {
    TLoginSession s;
    s.Class = c.cls;
    s.Remote = c.remote;
    EXPECT_EQ(LogonTypeOf(s), c.type) << c.cls << " remote=" << c.remote;
  }
}

TEST(Luids, SessionIdsMapToDistinctIdentifiers) {
  TLuid two = LuidFromSessionId("2");
  // A plain number becomes the low part as it is. Other ids, such as "c2", need a value of their
  // own that does not collide with it.
  EXPECT_EQ(two.LowPart, 2u);
  EXPECT_EQ(two.HighPart, 0);
  EXPECT_TRUE(LuidEqual(LuidFromSessionId("c2"), LuidFromSessionId("c2")));
  EXPECT_FALSE(LuidEqual(LuidFromSessionId("c2"), two));
  EXPECT_FALSE(LuidEqual(LuidFromSessionId("utmp:pts/0"), LuidFromSessionId("utmp:pts/1")));
  // Audit session ids use all 32 bits.
  EXPECT_EQ(LuidFromSessionId("4294967294").LowPart, 4294967294u);

  TLuidArray luids = {LuidFromSessionId("5"), LuidFromSessionId("c1")};
  EXPECT_TRUE(LuidInArray(LuidFromSessionId("c1"), luids));
  EXPECT_FALSE(LuidInArray(LuidFromSessionId("1"), luids));
}

TEST(GetProcessLogonLuids, ListsDistinctSessions) {
  TLuidArray luids;
  ASSERT_EQ(GetProcessLogonLuids(getpid(), luids), 0u);
  // Compares each pair once. An empty list passes as well, since the process need not belong to a
  // session.
  for (size_t i = 0; i < luids.size(); ++i)
    for (size_t j = i + 1; j < luids.size(); ++j) EXPECT_FALSE(LuidEqual(luids[i], luids[j]));
}

TEST(GetCurrentUserSid, NamesTheEffectiveUser) {
  // S-1-22-1 is the prefix Samba uses for Unix users, followed by the user id; "id -u" prints the
  // effective one.
  EXPECT_EQ(GetCurrentUserSid(), "S-1-22-1-" + Trimmed(zvtest::Run("id -u").out));
}

}  // namespace
