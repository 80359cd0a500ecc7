#include "core/SettingsLocations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/FileTimes.h"
#include "core/TextCodec.h"
#include "core/WinApiUtils.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"
#include "support/SecondAccount.h"
#include "support/TestSupport.h"

namespace {

bool Exists(const std::string& Path) { return access(Path.c_str(), F_OK) == 0; }

// "TYPE START END" of every lock lslocks lists for the file. Inode numbers
// repeat across file systems (tests run in parallel hold locks of their own),
// so the device must match too.
std::vector<std::string> LockedRanges(const std::string& Path) {
  std::vector<std::string> ranges;
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) return ranges;
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  zvtest::CommandResult r = zvtest::Run("lslocks -r -n -o TYPE,START,END,INODE,MAJ:MIN");
  std::istringstream lines(r.out);
  std::string type, start, end, inode, majmin;
  while (lines >> type >> start >> end >> inode >> majmin) {
    // A forked child shares its parent's open file description, and lslocks
    // may then list the one lock once per process that holds it.
    const std::string range = type + " " + start + " " + end;
    if (inode == std::to_string(st.st_ino) && majmin == device &&
        std::find(ranges.begin(), ranges.end(), range) == ranges.end())
      ranges.push_back(range);
  }
  return ranges;
}

TDateTime LocalNow() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
  TEnvVar(const char* Name, const std::string& Value) : name_(Name) {
    if (const char* old = getenv(Name)) {
      had_ = true;
      old_ = old;
    }
    setenv(Name, Value.c_str(), 1);
  }
  ~TEnvVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A child process that makes its own marker in Dir and then either ends at
// once without releasing it (a crash) or holds it until told to go on.
class TMarkerChild {
public:
  TMarkerChild(const std::string& Dir, const std::string& Text, bool Crash) : crash_(Crash) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      // A new process holds no marker; forget the one inherited from the test.
      std::string ignored;
      TDateTime time;
      zvtest::TempDir empty;
      ReadLockFile(empty.path(), ignored, time);
      char made = CreateLockFile(Dir, Text) ? '1' : '0';
      if (write(up[1], &made, 1) != 1 || Crash) _exit(3);
      char go;
      if (read(down[0], &go, 1) != 1) _exit(4);
      ReleaseLockFile();
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
    char made = '0';
    made_ = read(up_, &made, 1) == 1 && made == '1';
    if (Crash) Finish();
  }
  ~TMarkerChild() { Finish(); }
  bool Made() const { return made_; }
  pid_t Pid() const { return pid_; }
  // Lets the holder release its marker and end.
  void Finish() {
    if (pid_ <= 0 || finished_) return;
    finished_ = true;
    char go = 'g';
    if (!crash_ && write(down_, &go, 1) != 1) {
      // It has ended already.
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    close(up_);
    close(down_);
  }

private:
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;
  bool made_ = false;
  bool finished_ = false;
  bool crash_;
};

TEST(RunMarker, HeldMarkerIsLockedAndSurvivesReaders) {
  zvtest::TempDir dir;
  const std::string marker = dir / "Zembra.lock";
  ASSERT_TRUE(CreateLockFile(dir.path(), "/home/u/Zembra/täglich.buj"));
  EXPECT_EQ(zvtest::ReadFileBytes(marker), Utf8ToUtf16LE("/home/u/Zembra/täglich.buj"));
  EXPECT_EQ(LockedRanges(marker), std::vector<std::string>{"OFDLCK 0 9"});
  EXPECT_TRUE(LockFileExists(dir.path()));
  // One marker per process.
  EXPECT_FALSE(CreateLockFile(dir.path(), "other"));

  // Another instance finds it held: it neither reads nor removes it.
  std::string text = "junk";
  TDateTime time = 0;
  pid_t readerPid = fork();
  if (readerPid == 0) {
    // Reads as another process would (its own open of the file).
    _exit(ReadLockFile(dir.path(), text, time) ? 1 : 0);
  }
  int status = 0;
  waitpid(readerPid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Exists(marker));

  ReleaseLockFile();
  EXPECT_FALSE(Exists(marker));
  EXPECT_FALSE(LockFileExists(dir.path()));
  ReleaseLockFile();  // a second release changes nothing
}

TEST(RunMarker, SecondProcessGetsItsOwnMarker) {
  zvtest::TempDir dir;
  ASSERT_TRUE(CreateLockFile(dir.path(), "first"));
  TMarkerChild second(dir.path(), "second", false);
  ASSERT_TRUE(second.Made());
  const std::string own = dir / ("Zembra-" + std::to_string(second.Pid()) + ".lock");
  ASSERT_TRUE(Exists(own));
  EXPECT_EQ(zvtest::ReadFileBytes(own), Utf8ToUtf16LE("second"));
  EXPECT_EQ(LockedRanges(dir / "Zembra.lock"), std::vector<std::string>{"OFDLCK 0 9"});
  EXPECT_EQ(LockedRanges(own), std::vector<std::string>{"OFDLCK 0 9"});

  // The first run ends: its marker goes, the other run's stays.
  ReleaseLockFile();
  EXPECT_FALSE(Exists(dir / "Zembra.lock"));
  EXPECT_TRUE(LockFileExists(dir.path()));
  std::string text;
  TDateTime time = 0;
  EXPECT_FALSE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Exists(own));

  second.Finish();
  EXPECT_FALSE(Exists(own));
  EXPECT_FALSE(LockFileExists(dir.path()));
}

TEST(RunMarker, MarkerOfADeadRunIsStale) {
  zvtest::TempDir dir;
  {
    TMarkerChild crashed(dir.path(), "/home/u/Zembra/crashed.buj", true);
    ASSERT_TRUE(crashed.Made());
  }
  const std::string marker = dir / "Zembra.lock";
  ASSERT_TRUE(Exists(marker));
  EXPECT_TRUE(LockedRanges(marker).empty());
  EXPECT_FALSE(LockFileExists(dir.path()));

  // A new run does not take over the stale marker: it stays for the
  // catch-up question.
  ASSERT_TRUE(CreateLockFile(dir.path(), "new run"));
  EXPECT_EQ(zvtest::ReadFileBytes(marker), Utf8ToUtf16LE("/home/u/Zembra/crashed.buj"));
  ReleaseLockFile();
  EXPECT_TRUE(Exists(marker));

  std::string text;
  TDateTime time = 0;
  ASSERT_TRUE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "/home/u/Zembra/crashed.buj");
  EXPECT_LT(std::fabs(time - LocalNow()), 1.0 / 1440);
  EXPECT_FALSE(Exists(marker));

  EXPECT_FALSE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "");
  EXPECT_LT(std::fabs(time - LocalNow()), 1.0 / 1440);
}

TEST(RunMarker, StaleMarkerBesideARunningOne) {
  zvtest::TempDir dir;
  TMarkerChild running(dir.path(), "running", false);
  ASSERT_TRUE(running.Made());
  pid_t crashedPid;
  {
    TMarkerChild crashed(dir.path(), "crashed", true);
    ASSERT_TRUE(crashed.Made());
    crashedPid = crashed.Pid();
  }
  const std::string stale = dir / ("Zembra-" + std::to_string(crashedPid) + ".lock");
  ASSERT_TRUE(Exists(stale));
  std::string text;
  TDateTime time = 0;
  ASSERT_TRUE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "crashed");
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(dir / "Zembra.lock"));
  EXPECT_TRUE(LockFileExists(dir.path()));
}

// A marker made just before a power loss may come back empty: it names no
// run to catch up on, and a marker behind it still does.
TEST(RunMarker, AnEmptyMarkerIsTakenAsNone) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "Zembra.lock", "");
  std::string text = "junk";
  TDateTime time = 0;
  EXPECT_FALSE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(Exists(dir / "Zembra.lock"));

  zvtest::WriteFileBytes(dir / "Zembra.lock", "");
  zvtest::WriteFileBytes(dir / "Zembra-77.lock", Utf8ToUtf16LE("older.buj"));
  ASSERT_TRUE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "older.buj");
  EXPECT_FALSE(Exists(dir / "Zembra.lock"));
  EXPECT_FALSE(Exists(dir / "Zembra-77.lock"));
}

// Killed runs must not leave a marker each for ever: the next run removes
// the stale numbered ones, while the first-named marker stays for the
// catch-up question and a running run's marker stays untouched.
TEST(RunMarker, ANewRunRemovesStaleNumberedMarkers) {
  zvtest::TempDir dir;
  TMarkerChild running(dir.path(), "running", false);
  ASSERT_TRUE(running.Made());
  std::string stale;
  {
    TMarkerChild crashed(dir.path(), "crashed", true);
    ASSERT_TRUE(crashed.Made());
    stale = dir / ("Zembra-" + std::to_string(crashed.Pid()) + ".lock");
  }
  ASSERT_TRUE(Exists(stale));

  ASSERT_TRUE(CreateLockFile(dir.path(), "new run"));
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(dir / "Zembra.lock"));
  EXPECT_TRUE(Exists(dir / ("Zembra-" + std::to_string(getpid()) + ".lock")));
  ReleaseLockFile();
  running.Finish();

  // A stale marker under the first name is what the catch-up reads.
  {
    TMarkerChild crashed(dir.path(), "crashed first", true);
    ASSERT_TRUE(crashed.Made());
  }
  ASSERT_TRUE(CreateLockFile(dir.path(), "next run"));
  ReleaseLockFile();
  std::string text;
  TDateTime time = 0;
  ASSERT_TRUE(ReadLockFile(dir.path(), text, time));
  EXPECT_EQ(text, "crashed first");
}

// A run killed while its marker still had its temporary name leaves that
// name: the next run removes it. A user's file of that form stays, and so
// does the temporary of a run making its marker this moment.
TEST(RunMarker, ANewRunRemovesTheTemporaryOfAKilledOne) {
  zvtest::TempDir dir;
  const std::string left = dir / TempFileName("Zembra.lock", TempUniqueValue());
  const std::string living = dir / TempFileName("Zembra.lock", TempUniqueValue());
  const std::string users = dir / "Zembra.lock.0123456789ab.tmp";
  for (const std::string& name : {left, living, users}) zvtest::WriteFileBytes(name, "x");
  TFsFd held;
  ASSERT_EQ(FsOpen(living, O_RDWR, 0, held), 0u);
  ASSERT_EQ(TryLockBytes(held.Get(), 0, 10, true), 0u);
  ASSERT_TRUE(CreateLockFile(dir.path(), "new run"));
  ReleaseLockFile();
  EXPECT_FALSE(Exists(left));
  EXPECT_TRUE(Exists(living));
  EXPECT_TRUE(Exists(users));
}

TEST(RunMarker, NamesLeftOutOfBackups) {
  struct Case {
    std::string name;
    bool marker;
  } cases[] = {
      {"Zembra.lock", true},         {"Zembra-4711.lock", true},
      {TempFileName("Zembra.lock", TempUniqueValue()), true},
      // The form alone is a user's file.
      {"Zembra.lock.0123456789ab.tmp", false},
      {"Zembra-.lock", false},       {"Zembra-12a.lock", false},
      {"zembra.lock", false},        {"Zembra.lock.bak", false},
      {"MyZembra.lock", false},      {"Zembra.ini", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRunMarkerName(c.name), c.marker) << c.name;
}

TEST(RunMarker, UnwritableFolder) {
  EXPECT_FALSE(CreateLockFile("/zv/no/such/folder", "x"));
  EXPECT_FALSE(LockFileExists("/zv/no/such/folder"));
  std::string text;
  TDateTime time = 0;
  EXPECT_FALSE(ReadLockFile("/zv/no/such/folder", text, time));
}

TEST(Folders, ProgramTempDirIsPrivate) {
  zvtest::TempDir dir;
  TEnvVar tmp("TMPDIR", dir.path());
  const std::string expected = dir / ("Zv-" + std::to_string(geteuid())) + "/";
  EXPECT_EQ(GetProgramTempDir(), expected);
  struct stat st {};
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Loosened by someone: tightened again before use.
  chmod(expected.c_str(), 0777);
  EXPECT_EQ(GetProgramTempDir(), expected);
  stat(expected.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in its place is never followed.
  rmdir(expected.c_str());
  mkdir((dir / "elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / ("Zv-" + std::to_string(geteuid())))
                                                     .c_str()),
            0);
  // Nor is the shared folder taken in its place: a private one of the
  // process's own is, the same on the next call.
  const std::string other = GetProgramTempDir();
  EXPECT_EQ(other.rfind(dir / ("Zv-" + std::to_string(geteuid()) + "-"), 0), 0u) << other;
  ASSERT_EQ(lstat(other.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(GetProgramTempDir(), other);
}

// Another account that made the folder at this account's name first (as
// root's cron runs find it in the shared temporary folder) gets nothing
// staged in it, nor in the shared folder: a private one of ours is used.
TEST(Folders, ProgramTempDirOfAnotherAccountIsNotUsed) {
  zvtest::TSecondAccount Other("zvpt");
  if (!Other.Why.empty()) GTEST_SKIP() << Other.Why;
  zvtest::TempDir dir;
  chmod(dir.path().c_str(), 01777);
  TEnvVar tmp("TMPDIR", dir.path());
  const std::string planted = dir / ("Zv-" + std::to_string(geteuid()));
  ASSERT_EQ(zvtest::Run("runuser -u " + Other.Name + " -- /bin/sh -c 'umask 000; mkdir " +
                        zvtest::ShellQuote(planted) + "'")
                .exitCode,
            0);
  const std::string used = GetProgramTempDir();
  EXPECT_NE(used, planted + "/");
  EXPECT_NE(used, dir.path() + "/");
  struct stat st {};
  ASSERT_EQ(lstat(used.c_str(), &st), 0) << used;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The other account's folder is left as it is.
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, Other.Uid);
}

TEST(Folders, SettingsDirAndTaskFileNames) {
  const TZvDirectories saved = ZvSettings.Directories;
  const std::string savedIni = IniDir, savedTask = CurTaskDir;
  ZvSettings.Directories.LogDir = "/var/log/zv";
  IniDir = "/home/u/.config/Zembra6/";
  EXPECT_EQ(GetSettingsDir(), "/var/log/zv/");
  ZvSettings.Directories.LogDir.clear();
  EXPECT_EQ(GetSettingsDir(), "/home/u/.config/Zembra6/");
  IniDir.clear();
  {
    TEnvVar config("XDG_CONFIG_HOME", "/home/u/.config");
    EXPECT_EQ(GetSettingsDir(), "/home/u/.config/");
  }

  CurTaskDir = "/home/u/Zembra/";
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"daily", "/home/u/Zembra/daily.buj"},
      {"sub/Daily.BUJ", "/home/u/Zembra/sub/Daily.BUJ"},
      {"notes.txt", "/home/u/Zembra/notes.txt.buj"},
      {"/srv/tasks/weekly", "/srv/tasks/weekly.buj"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeTaskFileName(c.name, "buj"), c.expected) << c.name;
  ZvSettings.Directories = saved;
  IniDir = savedIni;
  CurTaskDir = savedTask;
}

TEST(Folders, UseDirectoryOrDefault) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "file", "x");
  EXPECT_EQ(UseDirectoryOrDefault(dir / "a/b", dir / "def"), dir / "a/b");
  EXPECT_TRUE(Exists(dir / "a/b"));
  EXPECT_EQ(UseDirectoryOrDefault("", dir / "def"), dir / "def");
  EXPECT_TRUE(Exists(dir / "def"));
  // Neither can be made: Default all the same.
  EXPECT_EQ(UseDirectoryOrDefault(dir / "file/sub", dir / "file/other"), dir / "file/other");
  EXPECT_EQ(UseDirectoryOrDefault("", dir / "file/other"), dir / "file/other");
}

TEST(Folders, IniPathFromRegistryAndOldSettings) {
  zvtest::TempDir dir;
  TEnvVar config("XDG_CONFIG_HOME", dir.path());
  EXPECT_EQ(GetIniPathFromRegistry("default"), "default");
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", ""));
  EXPECT_EQ(GetIniPathFromRegistry("default"), "default");
  ASSERT_TRUE(RegWriteString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", "/srv/zv"));
  EXPECT_EQ(GetIniPathFromRegistry("default"), "/srv/zv");

  mkdir((dir / "Zembra5").c_str(), 0755);
  mkdir((dir / "Zembra6").c_str(), 0755);
  zvtest::WriteFileBytes(dir / "Zembra5/Zembra.ini", "old");
  ImportOldSettingsFile(dir.path(), dir / "Zembra6/Zembra.ini");
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "Zembra6/Zembra.ini"), "old");
  zvtest::WriteFileBytes(dir / "Zembra6/Zembra.ini", "new");
  ImportOldSettingsFile(dir.path(), dir / "Zembra6/Zembra.ini");
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "Zembra6/Zembra.ini"), "new");
  // Nothing to import, and a target that cannot be written: no complaint.
  ImportOldSettingsFile(dir.path(), dir / "Zembra6/Other.ini");
  EXPECT_FALSE(Exists(dir / "Zembra6/Other.ini"));
  ImportOldSettingsFile(dir.path(), dir / "missing/Zembra.ini");

  std::string data, docs, progFiles;
  GetProgramDirs(data, docs, progFiles);
  EXPECT_EQ(data, dir / "Zembra6/");
  EXPECT_EQ(progFiles.empty() || progFiles.back() == '/', true);
  EXPECT_EQ(docs.empty() || docs.back() == '/', true);
}

}  // namespace
