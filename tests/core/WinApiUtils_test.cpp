/*
 * Tests Windows-style system calls that are answered from Linux sources: account names, folders,
 * group rights, suspend commands, event log text, file times, extended attributes and a registry
 * kept in an INI file. Expected values come from system tools such as id and hostname, from
 * environment variables set for one test, or from fixed tables run in a loop. The registry tests
 * share a fixture that points XDG_CONFIG_HOME at a temporary folder, so one test's values do not
 * reach the next.
 */
#include "core/WinApiUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/Power.h"
#include "support/TestSupport.h"

namespace {


// Cuts off the newline that command-line tools print at the end. Without a newline find gives
// npos, and substr then returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---------------------------------------------------------------------------
// Names and folders

TEST(Names, MatchTheSystemTools) {
  EXPECT_EQ(GetCurrentUserName(), FirstLine(zvtest::Run("id -un").out));
  EXPECT_EQ(GetSamUserName(), GetCurrentUserName());
  EXPECT_EQ(GetLocalComputerName(), FirstLine(zvtest::Run("hostname").out));
  EXPECT_FALSE(GetCurrentUserName().empty());
}

TEST(Names, UserOfAnUnprivilegedProcess) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to switch users";
  // The effective user counts, not $USER or $LOGNAME. The test program is
  // copied where the other user can run it.
  zvtest::TempDir dir;
  chmod(dir.path().c_str(), 0755);
  std::string copy = dir / "names_test";
  // The path names this process by number because /proc/self/exe would be resolved by cp and copy
  // cp itself.
  ASSERT_EQ(zvtest::Run("cp /proc/" + std::to_string(getpid()) + "/exe " + zvtest::ShellQuote(copy))
                .exitCode,
            0);
  // The copy runs just the name test, as nobody and with misleading variables, so its exit code is
  // 0 only if the names still agree with id. The cd comes first because nobody may have no access
  // to the current folder.
  zvtest::CommandResult r = zvtest::Run("cd / && runuser -u nobody -- env USER=root LOGNAME=root " +
                                        zvtest::ShellQuote(copy) +
                                        " --gtest_filter=Names.MatchTheSystemTools");
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(Folders, TemporaryFolder) {
  struct Case {
    // No value stands for an unset TMPDIR, which is a different case from the empty string, though
    // both must end in /var/tmp/.
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/var/tmp/"},
      {"/scratch", "/scratch/"},
      {"/scratch/", "/scratch/"},
      {"relative", "/var/tmp/"},
      {"", "/var/tmp/"},
  };
  for (const Case& c : cases) {
    zvtest::ScopedEnv env("TMPDIR", c.tmpdir);
    // The result ends in exactly one slash: "/scratch" gains one and "/scratch/" keeps its own. A
    // relative TMPDIR is ignored, as its meaning would change with the working folder.
    EXPECT_EQ(GetTempDir(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(Folders, ChosenTempDirFallsBackWhenItIsNoFolder) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "file", "x");
  zvtest::ScopedEnv env("TMPDIR", std::string("/scratch"));
  struct Case {
    // A chosen folder counts only if it exists and is a folder. A missing path, a plain file and
    // an empty choice all lead to TMPDIR, here /scratch/.
    std::string chosen, expected;
  } const cases[] = {
      {dir.path(), dir.path() + "/"},
      {dir.path() + "/", dir.path() + "/"},
      {dir / "missing", "/scratch/"},
      {dir / "file", "/scratch/"},
      {"", "/scratch/"},
  };
  for (const Case& c : cases) EXPECT_EQ(TempDirOrDefault(c.chosen), c.expected) << c.chosen;
}

TEST(Folders, ProfileAndPublic) {
  zvtest::TempDir home;
  zvtest::ScopedEnv homeEnv("HOME", home.path());
  // The configuration folder is the home folder itself, so user-dirs.dirs is looked for directly
  // in it.
  zvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", home.path());
  EXPECT_EQ(GetUserProfileDir(), home.path());
  EXPECT_EQ(GetPublicDir(), "");
  zvtest::WriteFileBytes(home / "user-dirs.dirs", "XDG_PUBLICSHARE_DIR=\"$HOME/Shared\"\n");
  // The same call gave "" before the file was written, so an answer remembered from the first call
  // would fail here. $HOME inside the entry has to be expanded as well.
  EXPECT_EQ(GetPublicDir(), home / "Shared");
}

// ---------------------------------------------------------------------------
// Rights and power

TEST(Rights, RootIsAdministratorAndElevated) {
  EXPECT_EQ(IsProcessElevated(), zvtest::IsRoot());
  if (zvtest::IsRoot()) {
    // Checked for root alone, since an ordinary account may or may not belong to an
    // administrators' group.
    EXPECT_TRUE(IsAdminGroupMember());
  }
  EXPECT_TRUE(IsGroupMember(DOMAIN_ALIAS_RID_USERS));
  EXPECT_FALSE(IsGroupMember(546));  // guests
  EXPECT_TRUE(EnablePrivilege("SeBackupPrivilege", true));
}

TEST(Power, SuspendGoesThroughTheExecutor) {
  // Dry run must be on before the first suspend call: the test reads the commands from the log
  // instead of having them carried out.
  SetPowerDryRun(true);
  ClearPowerDryRunLog();
  EXPECT_TRUE(SuspendSystem(true, false, false));
  EXPECT_TRUE(SuspendSystem(false, true, true));
  EXPECT_EQ(PowerDryRunLog(), (std::vector<std::string>{
                                  "systemctl hibernate", "systemctl suspend --ignore-inhibitors"}));
  ClearPowerDryRunLog();
}

// ---------------------------------------------------------------------------
// Event log

TEST(EventLog, EntryText) {
  // The texts are joined with "; " and the event number is padded to eight hex digits, so 5
  // becomes 0x00000005. A source named Zembra is left out of the line, while ZvStarter is put in
  // front.
  EXPECT_EQ(EventLogMessage("Zembra", 1, 0xC000000E, {"/home/u/task.buj"}),
            "/home/u/task.buj (event 0xC000000E, category 1)");
  EXPECT_EQ(EventLogMessage("ZvStarter", 2, 5, {"a", "b"}),
            "ZvStarter: a; b (event 0x00000005, category 2)");
  // With no texts nothing precedes the bracket, and the line starts with a blank.
  EXPECT_EQ(EventLogMessage("Zembra", 1, 1, {}), " (event 0x00000001, category 1)");
  EXPECT_EQ(WriteEventLog("Zembra", EVENTLOG_INFORMATION_TYPE, 1, 1, {"test entry"}), 0u);
  EXPECT_FALSE(IsEventSourceRegistered(""));
}

// ---------------------------------------------------------------------------
// Dates

TEST(FileTimes, DateTimeOrZero) {
  struct Case {
    // File times count 100 ns steps from 1601, date values count days from 30 December 1899.
    // Twelve hours are 43200 s, or 432000000000 steps, and add 0.5 to 25569.
    uint64_t fileTime;
    double dateTime;
  } cases[] = {
      {116444736000000000ULL, 25569.0},         // 1970-01-01
      {116444736000000000ULL + 432000000000ULL, 25569.5},  // and 12 hours
      {0xFFFFFFFFFFFFFFFFULL, 0.0},             // not a time at all
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeOrZero(c.fileTime), c.dateTime) << c.fileTime;
  }
}

// ---------------------------------------------------------------------------
// Alternate streams

TEST(Streams, ExtendedAttributesAreTheNamedStreams) {
  zvtest::TempDir dir;
  std::string file = dir / "doc.txt";
  zvtest::WriteFileBytes(file, "12345");
  if (setxattr(file.c_str(), "user.first", "abc", 3, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system";
  }
  // An attribute with no content must still be listed later, as a stream of size 0.
  ASSERT_EQ(setxattr(file.c_str(), "user.second", "", 0, 0), 0);

  TWin32FindStream stream;
  // The first stream is the file's own content, with no name between the colons and the file's 5
  // bytes as its size. Attributes follow through FindNextStream.
  ASSERT_EQ(FindFirstStream(file, stream), 0u);
  EXPECT_NE(stream.FindHandle, INVALID_FIND_HANDLE);
  EXPECT_EQ(stream.Name, "::$DATA");
  EXPECT_EQ(stream.Size, 5);
  std::vector<std::pair<std::string, int64_t>> named;
  uint32_t rc;
  while ((rc = FindNextStream(stream)) == 0) named.emplace_back(stream.Name, stream.Size);
  // 38 is the end of the list, not a failure; the loop stops at the first result other than 0, so
  // the code has to be checked afterwards.
  EXPECT_EQ(rc, 38u);
  // The file system may list attributes in any order, so they are sorted before the comparison.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::pair<std::string, int64_t>>{{":first:$DATA", 3},
                                                                  {":second:$DATA", 0}}));
}

TEST(Streams, Failures) {
  zvtest::TempDir dir;
  TWin32FindStream stream;
  // Filled in beforehand to prove that a failed search clears the fields, so that a caller cannot
  // take old values for a result.
  stream.Name = "stale";
  stream.Size = 9;
  EXPECT_EQ(FindFirstStream(dir / "missing", stream), 2u);
  EXPECT_EQ(stream.FindHandle, INVALID_FIND_HANDLE);
  EXPECT_EQ(stream.Name, "");
  EXPECT_EQ(stream.Size, 0);
  EXPECT_NE(FindNextStream(stream), 0u);

  // A folder without attributes has no stream at all.
  EXPECT_EQ(FindFirstStream(dir.path(), stream), 38u);
  EXPECT_EQ(stream.FindHandle, INVALID_FIND_HANDLE);
}

// ---------------------------------------------------------------------------
// Registry

class RegistryTest : public ::testing::Test {
protected:
  // Members are built in this order and destroyed in reverse: env_ needs the folder's path, and
  // the variable is put back before the folder object goes.
  zvtest::TempDir config_;
  zvtest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.path()};
  std::string file_ = config_ / "Zembra6/registry.ini";
};

TEST_F(RegistryTest, ValuesRoundTrip) {
  std::string value;
  EXPECT_FALSE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value));
  EXPECT_FALSE(RegKeyExists(THKey::hkCurrentUser, "Software\\Zembra6"));
  EXPECT_FALSE(RegDeleteValue(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath"));
  EXPECT_FALSE(RegDeleteKey(THKey::hkCurrentUser, "Software\\Zembra6"));
  struct stat st;
  EXPECT_NE(stat(file_.c_str(), &st), 0) << "nothing to delete must not create the file";

  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", "/home/ü/cfg"));
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "Empty", ""));
  // Key and value names ignore case; a leading backslash names the same key.
  ASSERT_TRUE(RegReadString(THKey::hkCurrentUser, "\\SOFTWARE\\zembra6", "inipath", value));
  EXPECT_EQ(value, "/home/ü/cfg");
  ASSERT_TRUE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "Empty", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(RegKeyExists(THKey::hkCurrentUser, "Software\\Zembra6"));
  EXPECT_TRUE(RegKeyExists(THKey::hkCurrentUser, "Software"));  // through its sub-key
  // A key matches by whole path parts, so "Soft" is not found just because "Software" begins with
  // it.
  EXPECT_FALSE(RegKeyExists(THKey::hkCurrentUser, "Soft"));

  // Stored as the suite's INI files are.
  EXPECT_EQ(zvtest::ReadFileBytes(file_).substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(stat((config_ / "Zembra6").c_str(), &st), 0);
  // The mask covers the rights of group and others, so only the owner may enter the folder.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  // A different spelling of the name must replace the value, not add a second one beside it.
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "INIPATH", "/other"));
  ASSERT_TRUE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value));
  EXPECT_EQ(value, "/other");

  EXPECT_TRUE(RegDeleteValue(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath"));
  EXPECT_FALSE(RegDeleteValue(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath"));
  // A failed read leaves the caller's string alone, which lets callers set a default beforehand.
  value = "unchanged";
  EXPECT_FALSE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value));
  EXPECT_EQ(value, "unchanged");
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubKeysOnly) {
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\Zembra",
                             "", "Back up"));
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser,
                             "Software\\Classes\\Folder\\shell\\Zembra\\command", "", "zembra"));
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\ZembraX",
                             "", "other"));
  // The key is given in lower case and must take Zembra and Zembra\command with it. ZembraX shares
  // the first letters but is a sibling, so a plain prefix comparison would wrongly remove it.
  EXPECT_TRUE(RegDeleteKey(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\zembra"));
  EXPECT_FALSE(RegKeyExists(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\Zembra"));
  EXPECT_FALSE(
      RegKeyExists(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\Zembra\\command"));
  EXPECT_TRUE(RegKeyExists(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\ZembraX"));
  EXPECT_FALSE(RegDeleteKey(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\Zembra"));

  // The default value (no name) is a value like the others.
  std::string value;
  ASSERT_TRUE(RegReadString(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\ZembraX",
                            "", value));
  EXPECT_EQ(value, "other");
  EXPECT_TRUE(RegDeleteValue(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\ZembraX", ""));
  // A key exists only as long as it holds a value or a sub-key, so removing its last value removes
  // the key too.
  EXPECT_FALSE(RegKeyExists(THKey::hkCurrentUser, "Software\\Classes\\Folder\\shell\\ZembraX"));
}

TEST_F(RegistryTest, RefusedWrites) {
  struct Case {
    const char* what;
    THKey root;
    // Keys become section lines and values become single lines of an INI file. A line break or a
    // bracket could therefore start another entry or section, which is why such text is refused,
    // not altered.
    std::string key, name, value;
  } cases[] = {
      {"machine key", THKey::hkLocalMachine, "Software\\Zembra6", "Program", "/tmp/evil"},
      {"line break in value", THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", "a\nb"},
      {"carriage return in value", THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", "a\rb"},
      {"line break in name", THKey::hkCurrentUser, "Software\\Zembra6", "a\n[x]", "v"},
      {"bracket in key", THKey::hkCurrentUser, "Software]\n[Zembra6", "IniPath", "v"},
      {"empty key", THKey::hkCurrentUser, "\\", "IniPath", "v"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(RegWriteString(c.root, c.key, c.name, c.value)) << c.what;
  }
  std::string value;
  EXPECT_FALSE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value));
}

TEST_F(RegistryTest, UnwritableRegistryReportsFailure) {
  // A plain file in the folder's place makes the write fail even for root, whom permission bits
  // would not stop.
  zvtest::WriteFileBytes(config_ / "Zembra6", "a file where the folder belongs");
  EXPECT_FALSE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", "/x"));
  std::string value;
  EXPECT_FALSE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Four threads store 24 different names in one file. Each write has to keep what the others
  // stored, so a writer that saved an outdated copy would lose values.
  const int kThreads = 4, kValues = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int v = 0; v < kValues; ++v) {
        std::string name = "T" + std::to_string(t) + "V" + std::to_string(v);
        RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", name, name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int v = 0; v < kValues; ++v) {
      std::string name = "T" + std::to_string(t) + "V" + std::to_string(v);
      std::string value;
      EXPECT_TRUE(RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", name, value)) << name;
      EXPECT_EQ(value, name);
    }
  }
}

TEST_F(RegistryTest, MainProgramIsNeverTakenFromTheCurrentFolder) {
  zvtest::TempDir planted;
  zvtest::WriteFileBytes(planted / "zembra", "#!/bin/sh\n");
  chmod((planted / "zembra").c_str(), 0755);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(planted.path().c_str()), 0);
  std::string value;
  bool found = RegReadString(THKey::hkLocalMachine, "Software\\Zembra6", "Program", value);
  // The old folder is restored before the results are checked, so a failed check cannot leave
  // later tests in the planted folder.
  ASSERT_EQ(chdir(old), 0);
  // The program need not be installed on the test machine. If one is reported, its path must be
  // absolute and lie outside the planted folder.
  if (found) {
    EXPECT_EQ(value[0], '/');
    EXPECT_EQ(value.find(planted.path()), std::string::npos) << value;
  }
  EXPECT_FALSE(RegReadString(THKey::hkLocalMachine, "Software\\Zembra6", "IniPath", value));
}

}  // namespace
