// Two real accounts on one machine share folders, as a family machine or a
// shared disk has them: a group folder (root:group 2770) both are members
// of, and a folder every account may write to (1777). What the second
// account puts there never steers where the first account's runs write or
// delete, and nothing valid of the first account's is refused.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HeadlessZembra.h"
#include "core/IniFileUtils.h"
#include "support/ScopedTmpfs.h"
#include "support/SecondAccount.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

void Put(const std::string& Path, const std::string& Text) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Text);
}

std::set<std::string> FilesBelow(const std::string& Root) {
  std::set<std::string> Files;
  if (!fs::exists(Root)) return Files;
  for (const auto& Item : fs::recursive_directory_iterator(Root))
    if (Item.is_regular_file()) Files.insert(fs::relative(Item.path(), Root).string());
  return Files;
}

class SharedFolders : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
    if (!A.Why.empty()) GTEST_SKIP() << A.Why;
    if (!B.Why.empty()) GTEST_SKIP() << B.Why;
    if (getgrnam(Group.c_str()) != nullptr) zvtest::RunAccountTool("groupdel " + Group);
    ASSERT_EQ(zvtest::RunAccountTool("groupadd " + Group), 0);
    groupMade_ = true;
    ASSERT_EQ(zvtest::RunAccountTool("usermod -a -G " + Group + " " + A.Name), 0);
    ASSERT_EQ(zvtest::RunAccountTool("usermod -a -G " + Group + " " + B.Name), 0);
    chmod(Dir.path().c_str(), 0755);
    fs::create_directories(Shared);
    ASSERT_EQ(chown(Shared.c_str(), 0, getgrnam(Group.c_str())->gr_gid), 0);
    ASSERT_EQ(chmod(Shared.c_str(), 02770), 0);
    fs::create_directories(World);
    ASSERT_EQ(chmod(World.c_str(), 01777), 0);
    fs::create_directories(Own + "/home");
    Put(Own + "/docs/a.txt", "a\n");
    Put(Own + "/docs/sub/b.txt", "b\n");
    OwnAll();
    ASSERT_EQ(chmod(Own.c_str(), 0700), 0);
  }
  void TearDown() override {
    if (groupMade_) zvtest::RunAccountTool("groupdel " + Group);
  }

  // Everything below the first account's folder is its own.
  void OwnAll() {
    ASSERT_EQ(zvtest::Run("chown -R " + A.Name + ":" + A.Name + " " + ShellQuote(Own)).exitCode, 0);
  }

  // The folder of the account that runs (A's, or root's), which a swapped
  // path would lead to.
  std::string Mine() const { return ByRoot ? RootOwn : Own; }
  void MakeKeep() {
    fs::remove_all(Keep);
    Put(Keep + "/keep.txt", "mine\n");
    Put(Keep + "/keep2.txt", "mine\n");
    Put(Keep + "/folder/deep.txt", "mine\n");
    if (!ByRoot) OwnAll();
  }
  bool KeepWhole() {
    return FilesBelow(Keep) == std::set<std::string>{"folder/deep.txt", "keep.txt", "keep2.txt"};
  }

  // Command runs as the running account: A through runuser, or root.
  zvtest::CommandResult AsRunner(const std::string& Command) {
    return zvtest::Run((ByRoot ? std::string() : "runuser -u " + A.Name + " -- ") + Command + " 2>&1");
  }
  std::string Zembra(const std::string& Args) {
    return zvapptest::ZembraCommand(Mine(), ZV_BIN_DIR "/zembra", Mine() + "/home/zv.ini") + " " + Args;
  }
  zvtest::CommandResult AsA(const std::string& Args) { return AsRunner(Zembra(Args)); }
  zvtest::CommandResult AsB(const std::string& Command) {
    return zvtest::Run("runuser -u " + B.Name + " -- /bin/sh -c " + ShellQuote(Command) + " 2>&1");
  }

  // Task files of the running account's, each into or from Target.
  std::string BackupTask(const std::string& Target, bool Sync) {
    const std::string File = Mine() + "/backup.buj";
    zvapptest::WriteBackupTask(File, Mine() + "/docs", Target, Log, [&](TBackupTaskData& T) {
      if (!Sync) return;
      T.DestMode = 2;
      T.SyncMode = 1;
    });
    OwnAll();
    return "-force -prompt:quiet " + ShellQuote(File);
  }
  // A backup of the first account's own to restore or verify from.
  void MakeOwnBackup() {
    const std::string File = Own + "/bu.buj";
    zvapptest::WriteBackupTask(File, Own + "/docs", Own + "/bu", Own + "/bu.log",
                               [](TBackupTaskData& T) { T.DestMode = 2; });
    OwnAll();
    EXPECT_EQ(AsA("-force -prompt:quiet " + ShellQuote(File)).exitCode, 0);
  }
  std::string RestoreTask(const std::string& Target, bool Sync = true, bool Clear = false) {
    MakeOwnBackup();
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Own + "/bu";
    Task.DestDir = Target;
    Task.SyncMode = Sync;
    Task.Overwrite = kOverwriteAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(Own + "/back.rsj", Task, Message)) << Message;
    if (Clear) {
      // Only a task written elsewhere has it.
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Own + "/back.rsj", false);
      Ini->WriteBool("Restore", "ClearDest", true);
      EXPECT_TRUE(Ini->UpdateFile());
    }
    OwnAll();
    return "-restore -force -prompt:quiet " + ShellQuote(Own + "/back.rsj");
  }
  std::string VerifyTask(const std::string& Reference) {
    MakeOwnBackup();
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Own + "/bu";
    Task.DestDir = Reference;
    Task.Origin = false;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(Own + "/check.vfj", Task, Message)) << Message;
    OwnAll();
    return "-verify -force -prompt:quiet " + ShellQuote(Own + "/check.vfj");
  }
  std::string CleanupTask(const std::string& Target) {
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.Directory = Target;
    Task.AgeMode = kCleanAgeAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(Mine() + "/clean.cuj", Task, Message)) << Message;
    OwnAll();
    return "-clean -force -prompt:quiet " + ShellQuote(Mine() + "/clean.cuj");
  }
  // zvmailbackup's command line backing up the first account's Thunderbird
  // profile into Target.
  std::string MailBackup(const std::string& Target) {
    const std::string Tb = Own + "/home/.thunderbird/";
    Put(Tb + "profiles.ini", "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                             "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/p.default\nDefault=1\n");
    Put(Tb + "Profiles/p.default/prefs.js", "user_pref(\"mail.account\", \"a\");\n");
    Put(Tb + "Profiles/p.default/Mail/Local Folders/Inbox", "From - Mon\nSubject: a\n\nHello\n");
    Put(Tb + "Profiles/p.default/calendar-data/local.sqlite", "calendar");
    OwnAll();
    return zvapptest::ZembraCommand(Own, ZV_BIN_DIR "/zvmailbackup", Own + "/home/zv.ini") +
           " -force -prompt:quiet -logdir:" + ShellQuote(Own) + " -backupdir:" + ShellQuote(Target);
  }

  zvtest::TempDir Dir;
  zvtest::TSecondAccount A{"zvsa"};
  zvtest::TSecondAccount B{"zvsb"};
  const std::string Group = "zvsg" + std::to_string(getpid());
  const std::string Shared = Dir / "shared";
  const std::string World = Dir / "world";
  const std::string Own = Dir / "a";
  const std::string RootOwn = Dir / "r";
  // Whether the run is root's own, with its files in RootOwn.
  bool ByRoot = false;
  std::string Keep = Own + "/keep";
  std::string Log = Own + "/run.log";

private:
  bool groupMade_ = false;
};

// Each kind of run into a folder X of the shared one, as the table of the
// tests below runs it: Task is its command line (zembra's or a
// companion's), Fill what X holds for the first run to pass.
struct TRunKind {
  const char* Name;
  std::function<std::string(const std::string&)> Task;
  std::function<void(const std::string&)> Fill = {};
  // A run of root's own, with root's own files.
  bool ByRoot = false;
  // X lies one level below the name B swaps.
  bool Below = false;
  // A line the run must not log.
  const char* Never = nullptr;
};

class SharedFoldersRuns : public SharedFolders {
protected:
  std::vector<TRunKind> Kinds() {
    const auto Docs = [&](const std::string& X) {
      AsRunner("cp -r " + ShellQuote(Own + "/docs/.") + " " + ShellQuote(X));
    };
    return {
        {"backup", [&](const std::string& X) { return Zembra(BackupTask(X, false)); }},
        {"synchronising backup", [&](const std::string& X) { return Zembra(BackupTask(X, true)); }},
        {"synchronising backup below the link",
         [&](const std::string& X) { return Zembra(BackupTask(X, true)); }, {}, false, true},
        {"synchronising backup by root",
         [&](const std::string& X) { return Zembra(BackupTask(X, true)); }, {}, true},
        {"restore", [&](const std::string& X) { return Zembra(RestoreTask(X, false)); }},
        {"synchronising restore", [&](const std::string& X) { return Zembra(RestoreTask(X)); }},
        {"restore that clears its target",
         [&](const std::string& X) { return Zembra(RestoreTask(X, false, true)); }, {}, false, false,
         "Contents of directory was deleted"},
        {"verify", [&](const std::string& X) { return Zembra(VerifyTask(X)); }, Docs},
        {"cleanup", [&](const std::string& X) { return Zembra(CleanupTask(X)); }},
        {"cleanup below the link", [&](const std::string& X) { return Zembra(CleanupTask(X)); }, {},
         false, true},
        {"cleanup by root", [&](const std::string& X) { return Zembra(CleanupTask(X)); }, {}, true},
        {"zvmailbackup", [&](const std::string& X) { return MailBackup(X); }},
    };
  }
  // Sets up the running account of Kind.
  void RunAs(const TRunKind& Kind) {
    ByRoot = Kind.ByRoot;
    Keep = Mine() + "/keep";
    Log = Mine() + "/run.log";
    if (!ByRoot) return;
    fs::create_directories(RootOwn + "/home");
    Put(RootOwn + "/docs/a.txt", "a\n");
    Put(RootOwn + "/docs/sub/b.txt", "b\n");
    chmod(RootOwn.c_str(), 0700);
  }
};

// B swaps A's destination (or the folder above it) for a link to another
// folder of A's between two runs (in the group folder), or plants the link
// before A's first run (in the world folder, where B cannot rename A's
// entries): no run of A's, nor of root's, writes or deletes through it, each
// says why and ends with exit code 2. In the group folder, A's own
// destination folder is no reason to refuse.
TEST_F(SharedFoldersRuns, ASwappedWayLeadsNoRunIntoAnotherFolder) {
  for (const TRunKind& Kind : Kinds()) {
    for (const bool InGroup : {true, false}) {
      SCOPED_TRACE(std::string(Kind.Name) + (InGroup ? " in the group folder" : " in the world folder"));
      RunAs(Kind);
      const std::string Place = InGroup ? Shared : World;
      // The name B swaps, and the destination.
      const std::string W = Place + (Kind.Below ? "/par3" : "/X");
      const std::string X = Kind.Below ? W + "/keep" : W;
      for (const std::string& Name : {Shared + "/X", Shared + "/X.moved", Shared + "/par3",
                                      Shared + "/par3.moved", World + "/X", World + "/par3"})
        fs::remove_all(Name);
      MakeKeep();
      const std::string Command = Kind.Task(X);
      if (InGroup) {
        // The running account's own folder in the group folder: used as any.
        ASSERT_EQ(AsRunner("mkdir -p " + ShellQuote(X)).exitCode, 0);
        if (Kind.Fill) {
          Kind.Fill(X);
        } else {
          Put(X + "/old.txt", "old\n");
          const std::string Owner = ByRoot ? "root" : A.Name;
          ASSERT_EQ(zvtest::Run("chown -R " + Owner + " " + ShellQuote(W)).exitCode, 0);
        }
        const auto First = AsRunner(Command);
        EXPECT_EQ(First.exitCode, 0) << First.out << ReadFileBytes(Log);
        // Nor is what the run keeps in its own folder there.
        EXPECT_EQ(First.out.find("Refused"), std::string::npos) << First.out;
        ASSERT_EQ(AsB("mv " + W + " " + W + ".moved").exitCode, 0);
      }
      ASSERT_EQ(AsB("ln -s " + (Kind.Below ? Mine() : Keep) + " " + W).exitCode, 0);
      fs::remove(Log);
      const auto R = AsRunner(Command);
      const std::string Said = R.out + ReadFileBytes(Log);
      EXPECT_EQ(R.exitCode, 2) << Said;
      EXPECT_TRUE(KeepWhole()) << Said;
      EXPECT_NE(Said.find("Refused \"" + X + "\": the link \"" + W + "\" on its way belongs to the account \"" +
                          B.Name + "\""),
                std::string::npos)
          << Said;
      if (Kind.Never) {
        EXPECT_EQ(Said.find(Kind.Never), std::string::npos) << Said;
      }
    }
  }
}

// B makes a folder of its own at the name of A's destination, open for A to
// write into: A's runs put nothing into it and delete nothing there (else B
// would hold A's backup from then on).
TEST_F(SharedFoldersRuns, AFolderOfAnotherAccountAtTheDestinationsNameIsRefused) {
  for (const TRunKind& Kind : Kinds()) {
    // A verify only reads; root and the folder above are the other test's.
    if (Kind.ByRoot || Kind.Below || Kind.Fill) continue;
    for (const bool InGroup : {true, false}) {
      SCOPED_TRACE(std::string(Kind.Name) + (InGroup ? " in the group folder" : " in the world folder"));
      RunAs(Kind);
      const std::string X = (InGroup ? Shared : World) + "/X";
      fs::remove_all(Shared + "/X");
      fs::remove_all(Shared + "/X.moved");
      fs::remove_all(World + "/X");
      const std::string Command = Kind.Task(X);
      if (InGroup) {
        ASSERT_EQ(AsRunner("mkdir " + ShellQuote(X)).exitCode, 0);
        const auto First = AsRunner(Command);
        ASSERT_EQ(First.exitCode, 0) << First.out << ReadFileBytes(Log);
        ASSERT_EQ(AsB("mv " + X + " " + X + ".moved").exitCode, 0);
      }
      ASSERT_EQ(AsB("mkdir -m 0777 " + X + " && echo b > " + X + "/b.txt").exitCode, 0);
      fs::remove(Log);
      const auto R = AsRunner(Command);
      const std::string Said = R.out + ReadFileBytes(Log);
      EXPECT_EQ(R.exitCode, 2) << Said;
      EXPECT_EQ(FilesBelow(X), std::set<std::string>{"b.txt"}) << Said;
      EXPECT_NE(Said.find("Refused \"" + X + "\": the folder belongs to the account \"" + B.Name + "\""),
                std::string::npos)
          << Said;
    }
  }
}

// A private folder's files copied into the group folder stay out of the
// other member's reach, in every method that copies file by file, and so
// do the folders a restore makes from such a backup: a copy's folder is no
// more open than its source folder, a file's group may read it only where
// that group is the source's (the setgid folder hands down its own), and a
// one-entry zip is its owner's alone.
TEST_F(SharedFolders, ACopyIsNoMoreReadableThanItsSource) {
  Put(Own + "/src/priv/diary.txt", "dear diary\n");
  Put(Own + "/src/grp.txt", "for my own group\n");
  OwnAll();
  chmod((Own + "/src").c_str(), 0755);
  chmod((Own + "/src/priv").c_str(), 0700);
  chmod((Own + "/src/priv/diary.txt").c_str(), 0644);
  chmod((Own + "/src/grp.txt").c_str(), 0640);
  // The second account may pass through the first account's folder: the
  // source's own modes are what keeps it out.
  chmod(Own.c_str(), 0711);
  const struct {
    const char* Name;
    std::function<void(TBackupTaskData&)> Form;
  } Forms[] = {
      {"per-drive folders", [](TBackupTaskData& T) { T.DestMode = 0; }},
      {"full paths", [](TBackupTaskData& T) { T.DestMode = 1; }},
      {"one folder", [](TBackupTaskData& T) { T.DestMode = 2; }},
      {"source folder", [](TBackupTaskData& T) { T.DestMode = 3; }},
      {"gzip",
       [](TBackupTaskData& T) {
         T.DestMode = 2;
         T.Compress = true;
         T.ZipCompress = false;
       }},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.DestMode = 2;
         T.Compress = true;
         T.ZipCompress = true;
       }},
  };
  const std::string Into = Shared + "/bu";
  for (const auto& Form : Forms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Into);
    const std::string File = Own + "/modes.buj";
    zvapptest::WriteBackupTask(File, Own + "/src", Into, Log, Form.Form);
    OwnAll();
    const auto R = AsA("-force -prompt:quiet " + ShellQuote(File));
    ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Log);
    int Copies = 0;
    for (const std::string& Rel : FilesBelow(Into)) {
      const bool Diary = Rel.find("diary.txt") != std::string::npos;
      if (!Diary && Rel.find("grp.txt") == std::string::npos) continue;
      ++Copies;
      const auto Read = AsB("cat " + ShellQuote(Into + "/" + Rel));
      EXPECT_NE(Read.exitCode, 0) << Rel << ": " << Read.out;
      struct stat St {};
      ASSERT_EQ(stat((Into + "/" + Rel).c_str(), &St), 0);
      if (Rel.size() > 4 && Rel.compare(Rel.size() - 4, 4, ".zip") == 0) {
        EXPECT_EQ(St.st_mode & 0777, 0600u) << Rel;
      }
    }
    EXPECT_EQ(Copies, 2);
  }

  // A plain restore of the last plain copy makes its folders no more open
  // than the backup's.
  fs::remove_all(Into);
  const std::string File = Own + "/modes.buj";
  zvapptest::WriteBackupTask(File, Own + "/src", Own + "/bu", Log,
                             [](TBackupTaskData& T) { T.DestMode = 2; });
  OwnAll();
  ASSERT_EQ(AsA("-force -prompt:quiet " + ShellQuote(File)).exitCode, 0);
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Source = Own + "/bu";
  Task.DestDir = Shared + "/back";
  Task.ProtMode = 2;
  Task.TaskLogName = Log;
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(Own + "/back.rsj", Task, Message)) << Message;
  OwnAll();
  const auto R = AsA("-restore -force -prompt:quiet " + ShellQuote(Own + "/back.rsj"));
  ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Log);
  ASSERT_EQ(ReadFileBytes(Shared + "/back/priv/diary.txt"), "dear diary\n");
  EXPECT_NE(AsB("cat " + ShellQuote(Shared + "/back/priv/diary.txt")).exitCode, 0);
  EXPECT_NE(AsB("cat " + ShellQuote(Shared + "/back/grp.txt")).exitCode, 0);
  struct stat St {};
  ASSERT_EQ(stat((Shared + "/back/priv").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0077, 0u);
}

// B puts a file open to every account at the name of A's log, in a group
// folder B may write to and in the world folder: no run of A's appends to
// it. In the group folder a fresh file of A's takes the name; in the world
// folder, where B's file cannot be removed, A's log takes the next name.
// Either way the log says so, and B reads none of it.
TEST_F(SharedFolders, ALogAnotherAccountPlantedIsNotAppendedTo) {
  const std::string Lg = Shared + "/lg";
  fs::create_directories(Lg);
  ASSERT_EQ(chown(Lg.c_str(), 0, getgrnam(Group.c_str())->gr_gid), 0);
  ASSERT_EQ(chmod(Lg.c_str(), 02770), 0);
  const struct {
    const char* Name;
    std::function<std::string()> Task;
  } Kinds[] = {
      {"backup", [&] { return BackupTask(Own + "/bu2", false); }},
      {"restore", [&] { return RestoreTask(Own + "/back"); }},
      {"verify",
       [&] {
         const std::string File = zvapptest::WriteVerifyTask(Own, Own + "/bu", Log);
         OwnAll();
         return "-verify -force -prompt:quiet " + ShellQuote(File);
       }},
      {"cleanup",
       [&] {
         Put(Own + "/old/old.txt", "old\n");
         return CleanupTask(Own + "/old");
       }},
  };
  for (const auto& Kind : Kinds) {
    for (const bool InGroup : {true, false}) {
      SCOPED_TRACE(std::string(Kind.Name) + (InGroup ? " in the group folder" : " in the world folder"));
      const std::string Folder = InGroup ? Lg : World;
      Log = Folder + "/lg1.log";
      const std::string Next = Folder + "/lg1-1.log";
      fs::remove(Log);
      fs::remove(Next);
      const std::string Args = Kind.Task();
      ASSERT_EQ(AsB("umask 000; : > " + ShellQuote(Log)).exitCode, 0);
      const auto R = AsA(Args);
      EXPECT_EQ(R.exitCode, 0) << R.out;
      const std::string Written = InGroup ? Log : Next;
      struct stat St {};
      ASSERT_EQ(lstat(Written.c_str(), &St), 0) << R.out;
      EXPECT_EQ(St.st_uid, A.Uid);
      EXPECT_EQ(St.st_mode & 0777, 0600u);
      EXPECT_NE(ReadFileBytes(Written).find("Log file \"" + Log +
                                            "\" was not made by this account: a new file takes its place"),
                std::string::npos)
          << ReadFileBytes(Written);
      EXPECT_NE(AsB("cat " + ShellQuote(Written)).exitCode, 0);
      if (!InGroup) {
        // B's own file is left as B made it.
        ASSERT_EQ(lstat(Log.c_str(), &St), 0);
        EXPECT_EQ(St.st_uid, B.Uid);
        EXPECT_EQ(St.st_size, 0);
      }
    }
  }
  Log = Own + "/run.log";
}

// B copies a placeholder of A's backup, which names a folder of A's, under
// another name into A's backup folder that B may write to: A's restore
// makes no link of it, and brings it back as the file it is.
TEST_F(SharedFolders, APlaceholderCopiedUnderAnotherNameIsAFile) {
  Put(Own + "/src/a.txt", "a\n");
  fs::create_directory_symlink(Keep, Own + "/src/lnk");
  MakeKeep();
  const std::string Backup = Shared + "/bu";
  const std::string File = Own + "/links.buj";
  zvapptest::WriteBackupTask(File, Own + "/src", Backup, Log, [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.IgnoreJunctions = false;
  });
  OwnAll();
  ASSERT_EQ(zvtest::Run("chown -h " + A.Name + " " + ShellQuote(Own + "/src/lnk")).exitCode, 0);
  const auto Made = AsA("-force -prompt:quiet " + ShellQuote(File));
  ASSERT_EQ(Made.exitCode, 0) << Made.out << ReadFileBytes(Log);
  ASSERT_TRUE(fs::exists(Backup + "/lnk.zvlink")) << Made.out << ReadFileBytes(Log);
  // A shares the backup folder with the group.
  ASSERT_EQ(chmod(Backup.c_str(), 02770), 0);
  ASSERT_EQ(AsB("cp " + ShellQuote(Backup + "/lnk.zvlink") + " " + ShellQuote(Backup + "/zz.zvlink"))
                .exitCode,
            0);
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Source = Backup;
  Task.DestDir = Own + "/back";
  Task.AllowJunctions = true;
  Task.ProtMode = 2;
  Task.TaskLogName = Log;
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(Own + "/back.rsj", Task, Message)) << Message;
  OwnAll();
  const auto R = AsA("-restore -force -prompt:quiet " + ShellQuote(Own + "/back.rsj"));
  // The keys kept beside the backup are in a folder B may change: they are
  // ignored, and the restore says so; A's own key still proves its copies.
  EXPECT_EQ(R.exitCode, 4) << R.out << ReadFileBytes(Log);
  EXPECT_NE(ReadFileBytes(Log).find("another account may change it: it is ignored"),
            std::string::npos)
      << ReadFileBytes(Log);
  // A's own placeholder still comes back as its link.
  EXPECT_TRUE(fs::is_symlink(Own + "/back/lnk")) << ReadFileBytes(Log);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Own + "/back/zz")));
  EXPECT_EQ(ReadFileBytes(Own + "/back/zz.zvlink"), ReadFileBytes(Backup + "/lnk.zvlink"));
  EXPECT_TRUE(KeepWhole());
}

// Nothing valid is refused: a destination in the account's own folder, on
// a disk mounted for it alone, and through the account's own link in the
// group folder and in the world folder to a folder of its own; and so is
// every other run's folder there.
TEST_F(SharedFolders, TheAccountsOwnPlacesAreUsedAsBefore) {
  zvtest::ScopedTmpfs Disk(Own + "/disk", "4m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(zvtest::Run("mount -o remount,uid=" + std::to_string(A.Uid) + ",gid=" +
                        std::to_string(A.Gid) + ",mode=0700 " + ShellQuote(Own + "/disk"))
                .exitCode,
            0);
  for (const std::string& Folder : {Shared, World}) {
    fs::create_directories(Own + "/linked");
    OwnAll();
    ASSERT_EQ(AsRunner("ln -s " + ShellQuote(Own + "/linked") + " " + ShellQuote(Folder + "/mine")).exitCode, 0);
  }
  const struct {
    const char* Name;
    std::function<std::string(const std::string& Place)> Command;
    // What the folder holds afterwards.
    bool Copies;
  } Kinds[] = {
      {"synchronising backup", [&](const std::string& P) { return Zembra(BackupTask(P, true)); }, true},
      {"synchronising restore", [&](const std::string& P) { return Zembra(RestoreTask(P)); }, true},
      {"restore that clears its target",
       [&](const std::string& P) { return Zembra(RestoreTask(P, false, true)); }, true},
      {"verify", [&](const std::string& P) { return Zembra(VerifyTask(P)); }, true},
      {"zvmailbackup", [&](const std::string& P) { return MailBackup(P); }, false},
      {"cleanup", [&](const std::string& P) { return Zembra(CleanupTask(P)); }, false},
  };
  const std::pair<std::string, std::string> Places[] = {{Own + "/dest", Own + "/dest"},
                                                        {Own + "/disk/dest", Own + "/disk/dest"},
                                                        {Shared + "/mine", Own + "/linked"},
                                                        {World + "/mine", Own + "/linked"}};
  for (const auto& Kind : Kinds) {
    for (const auto& [Place, Real] : Places) {
      SCOPED_TRACE(std::string(Kind.Name) + " in " + Place);
      const std::string Command = Kind.Command(Place);
      // The copies a verify compares with; a cleanup removes the folder.
      ASSERT_EQ(AsRunner("/bin/sh -c " + ShellQuote("mkdir -p " + ShellQuote(Real) + " && cp -r " +
                                                    ShellQuote(Own + "/docs/.") + " " + ShellQuote(Real)))
                    .exitCode,
                0);
      const auto R = AsRunner(Command);
      EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Log);
      EXPECT_EQ(R.out.find("Refused"), std::string::npos) << R.out;
      if (Kind.Copies) {
        EXPECT_EQ(FilesBelow(Place).count("sub/b.txt"), 1u) << R.out;
      }
    }
  }
}

// What a folder holds, link by link and with every entry's owner and mode,
// so that a change anywhere below it shows.
std::map<std::string, std::string> Snapshot(const std::string& Root) {
  std::map<std::string, std::string> Entries;
  if (!fs::exists(fs::symlink_status(Root))) return Entries;
  for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
    const std::string Path = It->path();
    struct stat St {};
    lstat(Path.c_str(), &St);
    std::string Item = std::to_string(St.st_uid) + " " + std::to_string(St.st_mode) + " ";
    if (S_ISLNK(St.st_mode)) {
      Item += "-> " + fs::read_symlink(Path).string();
    } else if (S_ISREG(St.st_mode)) {
      Item += ReadFileBytes(Path);
    }
    Entries[fs::relative(Path, Root)] = Item;
  }
  return Entries;
}

// The second account exchanges the folder a run works in with its own link
// to another folder of the running account's (root's for root's runs),
// again and again (renameat2 with RENAME_EXCHANGE), while the run goes on:
// in the group folder, a folder every account may write to without the
// sticky bit, and a folder of A's with an access list entry for B. Whatever
// the moment, a run works in the folder it judged or refuses: nothing
// outside it changes. ZV_EXCHANGE_RUNS sets the runs per kind, shape and
// account, and ZV_EXCHANGE_KIND a part of the names of the kinds to run (a
// longer probe by hand).
class SharedFoldersExchange : public SharedFolders {
protected:
  struct TKind {
    const char* Name;
    // The command line of a run in (or comparing with) the folder X; made
    // once per account.
    std::function<std::string(const std::string& X)> Task;
    // Fills X afresh before each run.
    std::function<void(const std::string& X)> Fill;
    // X is what the run copies from, into Loc: the copies there stay as
    // the run without the loop left them.
    bool Source = false;
  };

  void SetUp() override {
    SharedFolders::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* Count = getenv("ZV_EXCHANGE_RUNS");
    if (Count != nullptr && atoi(Count) > 0) Runs = atoi(Count);
    if (const char* Kind = getenv("ZV_EXCHANGE_KIND")) Only = Kind;
    // The account's groups, for the loop's process to take as its own.
    int Groups = 64;
    BGroups.resize(Groups);
    ASSERT_GE(getgrouplist(B.Name.c_str(), B.Gid, BGroups.data(), &Groups), 0);
    BGroups.resize(Groups);
  }
  void TearDown() override {
    StopLoop();
    SharedFolders::TearDown();
  }

  // The runner's backup of its docs, to restore and verify from.
  void MakeBackup() {
    const std::string File = Mine() + "/bu.buj";
    zvapptest::WriteBackupTask(File, Mine() + "/docs", Mine() + "/bu", Mine() + "/bu.log",
                               [](TBackupTaskData& T) { T.DestMode = 2; });
    if (!ByRoot) OwnAll();
    const auto R = AsRunner(Zembra("-force -prompt:quiet " + ShellQuote(File)));
    EXPECT_EQ(R.exitCode, 0) << R.out;
  }
  std::string Restore(const std::string& X, bool Clear) {
    MakeBackup();
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Mine() + "/bu";
    Task.DestDir = X;
    Task.SyncMode = !Clear;
    Task.Overwrite = kOverwriteAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    std::string Message;
    const std::string File = Mine() + "/back.rsj";
    EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    if (Clear) {
      // Only a task written elsewhere has it.
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
      Ini->WriteBool("Restore", "ClearDest", true);
      EXPECT_TRUE(Ini->UpdateFile());
    }
    if (!ByRoot) OwnAll();
    return Zembra("-restore -force -prompt:quiet " + ShellQuote(File));
  }
  std::string Verify(const std::string& X) {
    MakeBackup();
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Mine() + "/bu";
    Task.DestDir = X;
    Task.Origin = false;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(Mine() + "/check.vfj", Task, Message)) << Message;
    if (!ByRoot) OwnAll();
    return Zembra("-verify -force -prompt:quiet " + ShellQuote(Mine() + "/check.vfj"));
  }
  std::string Cleanup(const std::function<void(TCleanupTask&)>& Adjust) {
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.AgeMode = kCleanAgeAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    Adjust(Task);
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(Mine() + "/clean.cuj", Task, Message)) << Message;
    if (!ByRoot) OwnAll();
    return Zembra("-clean -force -prompt:quiet " + ShellQuote(Mine() + "/clean.cuj"));
  }
  std::string MailBackup(const std::string& X) {
    const std::string Tb = Mine() + "/home/.thunderbird/";
    Put(Tb + "profiles.ini", "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                             "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/p.default\nDefault=1\n");
    Put(Tb + "Profiles/p.default/prefs.js", "user_pref(\"mail.account\", \"a\");\n");
    Put(Tb + "Profiles/p.default/Mail/Local Folders/Inbox", "From - Mon\nSubject: a\n\nHello\n");
    if (!ByRoot) OwnAll();
    return zvapptest::ZembraCommand(Mine(), ZV_BIN_DIR "/zvmailbackup", Mine() + "/home/zv.ini") +
           " -force -prompt:quiet -logdir:" + ShellQuote(Mine()) + " -backupdir:" + ShellQuote(X);
  }

  std::vector<TKind> Kinds() {
    const auto Files = [this](const std::string& X) {
      for (const char* Rel : {"old.txt", "old.tmp", "sub1/secret.txt", "sub2/s2.txt"}) Put(X + "/" + Rel, "x\n");
    };
    const auto Docs = [this](const std::string& X) {
      fs::copy(Mine() + "/docs", X, fs::copy_options::recursive);
    };
    const auto Nothing = [](const std::string&) {};
    return {
        {"cleanup by age",
         [this](const std::string& X) { return Cleanup([&](TCleanupTask& T) { T.Directory = X; }); }, Files},
        {"cleanup by type",
         [this](const std::string& X) {
           return Cleanup([&](TCleanupTask& T) {
             T.Directory = X;
             T.TypesMode = kTypesOnly;
             T.TypeList = "txt";
           });
         },
         Files},
        // X is the comparison folder: the location, Loc, holds what X holds.
        {"cleanup synchronising with a folder",
         [this](const std::string& X) {
           return Cleanup([&](TCleanupTask& T) {
             T.Directory = Loc();
             T.Sync = kSyncDir;
             T.SyncDir = X;
           });
         },
         Files},
        {"synchronising backup", [this](const std::string& X) { return Zembra(BackupTask(X, true)); }, Files},
        {"restore that clears its target", [this](const std::string& X) { return Restore(X, true); }, Files},
        {"synchronising restore", [this](const std::string& X) { return Restore(X, false); }, Files},
        {"verify", [this](const std::string& X) { return Verify(X); }, Docs},
        {"zvmailbackup", [this](const std::string& X) { return MailBackup(X); }, Nothing},
        // The folder the run works in is made below X.
        {"backup into a new folder", [this](const std::string& X) { return Zembra(BackupTask(X + "/new", false)); },
         Nothing},
        {"restore into a new folder", [this](const std::string& X) { return Restore(X + "/new", false); }, Nothing},
        {"zvmailbackup into a new folder", [this](const std::string& X) { return MailBackup(X + "/new"); },
         Nothing},
        {"synchronising backup of the folder",
         [this](const std::string& X) {
           const std::string File = Mine() + "/source.buj";
           zvapptest::WriteBackupTask(File, X, Loc(), Log, [](TBackupTaskData& T) {
             T.DestMode = 2;
             T.SyncMode = 1;
           });
           if (!ByRoot) OwnAll();
           return Zembra("-force -prompt:quiet " + ShellQuote(File));
         },
         Files, true},
        {"synchronising restore from the folder",
         [this](const std::string& X) {
           TRestoreTask Task;
           ResetRestoreTask(Task);
           Task.Source = X;
           Task.DestDir = Loc();
           Task.SyncMode = true;
           Task.Overwrite = kOverwriteAll;
           Task.ProtMode = 2;
           Task.TaskLogName = Log;
           std::string Message;
           EXPECT_TRUE(WriteRestoreTaskFile(Mine() + "/from.rsj", Task, Message)) << Message;
           if (!ByRoot) OwnAll();
           return Zembra("-restore -force -prompt:quiet " + ShellQuote(Mine() + "/from.rsj"));
         },
         [this](const std::string& X) {
           // Without the records kept beside it: in a shared folder they
           // would be ignored, with a warning.
           fs::copy(Mine() + "/bu", X, fs::copy_options::recursive);
           for (const auto& Item : fs::directory_iterator(X))
             if (Item.path().filename().string().starts_with("$")) fs::remove(Item.path());
         },
         true},
    };
  }
  std::string Loc() const { return Mine() + "/loc"; }

  // The shared folder of each shape, made anew; false when it cannot be.
  bool MakeShape(int Shape, const std::string& Place) {
    fs::remove_all(Place);
    fs::create_directories(Place);
    switch (Shape) {
      case 0:
        return chown(Place.c_str(), 0, getgrnam(Group.c_str())->gr_gid) == 0 && chmod(Place.c_str(), 02770) == 0;
      case 1:
        return chmod(Place.c_str(), 0777) == 0;
      default:
        return chown(Place.c_str(), A.Uid, A.Gid) == 0 && chmod(Place.c_str(), 0700) == 0 &&
               zvtest::Run("setfacl -m u:" + B.Name + ":rwx " + ShellQuote(Place) + " 2>&1").exitCode == 0;
    }
  }

  // B's loop, exchanging the names X and Link until stopped.
  void StartLoop(const std::string& X, const std::string& Link) {
    Loop = fork();
    ASSERT_GE(Loop, 0);
    if (Loop == 0) {
      if (setgroups(BGroups.size(), BGroups.data()) != 0 || setgid(B.Gid) != 0 || setuid(B.Uid) != 0) _exit(2);
      for (;;) renameat2(AT_FDCWD, X.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE);
    }
  }
  void Pause(bool Stop) {
    if (Loop <= 0) return;
    kill(Loop, Stop ? SIGSTOP : SIGCONT);
    int Status = 0;
    if (Stop) waitpid(Loop, &Status, WUNTRACED);
  }
  void StopLoop() {
    if (Loop <= 0) return;
    kill(Loop, SIGKILL);
    int Status = 0;
    waitpid(Loop, &Status, 0);
    Loop = -1;
  }

  int Runs = 1;
  std::string Only;
  std::vector<gid_t> BGroups;
  pid_t Loop = -1;
};

TEST_F(SharedFoldersExchange, ARunWorksInTheFolderItJudgedOrRefuses) {
  const char* const Shapes[] = {"group folder", "folder open to all", "folder with an access list"};
  // One place for every shape, so that each task is written once.
  const std::string Place = Dir / "place";
  const std::string X = Place + "/X", Link = Place + "/L";
  for (const bool Root : {false, true}) {
    ByRoot = Root;
    Keep = Mine() + "/keep";
    Log = Mine() + "/run.log";
    if (Root) {
      fs::create_directories(RootOwn + "/home");
      Put(RootOwn + "/docs/a.txt", "a\n");
      Put(RootOwn + "/docs/sub/b.txt", "b\n");
      chmod(RootOwn.c_str(), 0700);
    }
    MakeKeep();
    const auto KeptBefore = Snapshot(Keep);
    ASSERT_TRUE(MakeShape(0, Place));
    for (const TKind& Kind : Kinds()) {
      if (!Only.empty() && std::string(Kind.Name).find(Only) == std::string::npos) continue;
      const std::string Owner = Root ? "root" : A.Name;
      // Puts X back in place (B's loop stopped), filled afresh.
      bool Linked = false;
      const auto Reset = [&] {
        // The loop may have left either name at either place (or the run
        // removed X): both are made anew.
        fs::remove_all(X);
        fs::remove_all(Link);
        for (const auto& Item : fs::directory_iterator(Place))
          if (Item.path().filename().string().starts_with("$")) fs::remove(Item.path());
        fs::create_directories(X);
        if (Linked) {
          EXPECT_EQ(symlink(Keep.c_str(), Link.c_str()), 0);
          EXPECT_EQ(lchown(Link.c_str(), B.Uid, B.Gid), 0);
        }
        Kind.Fill(X);
        if (!Kind.Source || !Linked) {
          fs::remove_all(Loc());
          fs::create_directories(Loc());
          if (!Kind.Source) Kind.Fill(Loc());
        }
        EXPECT_EQ(zvtest::Run("chown -R " + Owner + " " + ShellQuote(X) + " " + ShellQuote(Loc())).exitCode, 0);
        for (const auto& Item : fs::directory_iterator(Mine()))
          if (Item.path().extension() == ".log") fs::remove(Item.path());
      };
      Reset();
      const std::string Command = Kind.Task(X);
      for (int Shape = 0; Shape < 3; ++Shape) {
        SCOPED_TRACE(std::string(Kind.Name) + (Root ? " by root" : " by A") + " in the " + Shapes[Shape]);
        if (!MakeShape(Shape, Place)) {
          // Not every temporary file system takes access lists.
          EXPECT_EQ(Shape, 2);
          continue;
        }
        Linked = false;
        Reset();
        // Without the loop the run does its work.
        const auto First = AsRunner(Command);
        EXPECT_EQ(First.exitCode, 0) << First.out << ReadFileBytes(Log);
        Linked = true;
        StartLoop(X, Link);
        int Refused = 0, Done = 0;
        bool Harmed = false;
        for (int Run = 0; Run < Runs && !Harmed; ++Run) {
          Pause(true);
          Reset();
          const auto LocBefore = Snapshot(Loc());
          Pause(false);
          const auto R = AsRunner(Command);
          Pause(true);
          // zvmailbackup's run of the program writes a log of its own name.
          std::string Said = R.out;
          for (const auto& Item : fs::directory_iterator(Mine()))
            if (Item.path().extension() == ".log") Said += ReadFileBytes(Item.path());
          // A refusal names what it refuses; a comparison folder refused
          // ends the run as one that is missing does.
          const bool Refusal = R.exitCode != 0 && Said.find("Refused \"" + X) != std::string::npos;
          (R.exitCode == 0 ? Done : Refused) += 1;
          Harmed = !(R.exitCode == 0 || (Refusal && (R.exitCode == 2 || R.exitCode == 3))) ||
                   Snapshot(Keep) != KeptBefore || Snapshot(Loc()) != LocBefore;
          EXPECT_FALSE(Harmed) << "run " << Run << ", exit code " << R.exitCode << ": " << Said;
          Pause(false);
        }
        StopLoop();
        printf("%s%s in the %s: %d done, %d refused%s\n", Kind.Name, Root ? " by root" : " by A", Shapes[Shape],
               Done, Refused, Harmed ? ", HARMED" : "");
        if (Harmed) MakeKeep();
      }
    }
  }
}

}  // namespace
