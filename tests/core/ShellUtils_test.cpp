/*
 * Checks the shell helpers against a real but temporary home directory: lookup of special folders,
 * links stored as desktop entries, deleting, copying and moving, and telling kinds of program
 * files apart. The fixture points the environment variables at that home, so folder lookups, the
 * trash and the search for pkexec stay inside it. Several helpers return an HRESULT, where a
 * negative value is a failure, while the list and tree operations return 0 on success, so the
 * expectations differ in form from call to call.
 */
#include "core/ShellUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "support/TestSupport.h"

namespace {


// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A user with a home of its own, its XDG folders inside it and a PATH that
// holds only what the test puts there.
class ShellTest : public ::testing::Test {
protected:
  // The directory has to be declared before the members below, because they are initialised from
  // its path in declaration order. Destruction runs in reverse, so the environment wrappers go
  // before the directory does.
  zvtest::TempDir home_;
  std::string bin_ = home_ / "bin";
  zvtest::ScopedEnv homeEnv_{"HOME", home_.path()};
  zvtest::ScopedEnv configEnv_{"XDG_CONFIG_HOME", home_ / "cfg"};
  zvtest::ScopedEnv dataEnv_{"XDG_DATA_HOME", home_ / "data"};
  zvtest::ScopedEnv pathEnv_{"PATH", home_ / "bin"};

  // The data folder is deliberately not made here: the trash test needs the code to create it on
  // demand, and the failing trash test creates it itself with a blocked Trash inside.
  void SetUp() override {
    mkdir(bin_.c_str(), 0755);
    mkdir((home_ / "cfg").c_str(), 0700);
  }

  void AddFakePkexec() {
    zvtest::WriteFileBytes(bin_ + "/pkexec", "#!/bin/sh\nexec \"$@\"\n");
    chmod((bin_ + "/pkexec").c_str(), 0755);
  }
};

TEST_F(ShellTest, SpecialFolders) {
  // There is no pictures entry in this file, which is why CSIDL_MYPICTURES yields an empty path
  // below instead of a guessed default.
  zvtest::WriteFileBytes(home_ / "cfg/user-dirs.dirs",
                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                         "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  struct Case {
    int csidl;
    std::string expected;
  } cases[] = {
      {CSIDL_PERSONAL, home_ / "Dokumente"},
      {CSIDL_PERSONAL | 0x8000, home_ / "Dokumente"},  // the create flag is ignored
      {CSIDL_DESKTOP, home_ / "Schreibtisch"},
      {CSIDL_DESKTOPDIRECTORY, home_ / "Schreibtisch"},
      {CSIDL_MYMUSIC, home_ / "Musik"},
      {CSIDL_MYPICTURES, ""},  // no such folder on this account
      {CSIDL_APPDATA, home_ / "cfg"},
      {CSIDL_LOCAL_APPDATA, home_ / "data"},
      {CSIDL_PROFILE, home_.path()},
      {CSIDL_STARTUP, home_ / "cfg/autostart"},
      {CSIDL_PROGRAMS, home_ / "data/applications"},
      {CSIDL_FAVORITES, ""},
      {CSIDL_COMMON_APPDATA, "/var/lib"},
      {CSIDL_PROGRAM_FILESX86, ""},
      {0x3F, ""},  // unknown number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetSpecialFolderPath(c.csidl), c.expected) << c.csidl;
  }
  EXPECT_EQ(GetDocumentsFolder(), home_ / "Dokumente");
  EXPECT_EQ(GetAppDataFolder(), home_ / "cfg");
  EXPECT_EQ(GetKnownFolderPath(TKnownFolder::kfSavedGames), "");
  EXPECT_EQ(GetProgramFilesDir(0x80), GetProgramFilesDir(0));
  EXPECT_EQ(GetProgramFilesDir(4), GetProgramFilesDir(0));
  EXPECT_EQ(GetProgramFilesDir(2), "");
}

// ---------------------------------------------------------------------------
// Links

TEST_F(ShellTest, LinkFileIsADesktopEntry) {
  // The caller passes a .lnk name but the file on disk ends in .desktop. Reading takes the same
  // .lnk name and finds that file, so callers can keep the old extension on both sides. The Name
  // entry is the file name without its extension.
  std::string link = home_ / "Daily backup.lnk";
  HRESULT rc = CreateShellLink(link, "/usr/bin/zembra", "/usr/share/icons/zv.png",
                               "\"/home/u/My Tasks/daily.buj\" -auto", home_.path(), "Runs daily",
                               0, false);
  ASSERT_EQ(rc, S_OK);
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(zvtest::ReadFileBytes(home_ / "Daily backup.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Daily backup\n"
            "Comment=Runs daily\n"
            "Exec=/usr/bin/zembra \"/home/u/My Tasks/daily.buj\" -auto\n"
            "Path=" + home_.path() + "\n"
            "Icon=/usr/share/icons/zv.png\n"
            "Terminal=false\n");

  std::string target, args, workDir, description;
  // Starts as true so that the check below proves the call sets it to false.
  bool runAsAdmin = true;
  ASSERT_EQ(ReadShellLink(link, target, args, workDir, description, runAsAdmin), S_OK);
  EXPECT_EQ(target, "/usr/bin/zembra");
  EXPECT_EQ(args, "\"/home/u/My Tasks/daily.buj\" -auto");
  EXPECT_EQ(workDir, home_.path());
  EXPECT_EQ(description, "Runs daily");
  EXPECT_FALSE(runAsAdmin);
}

TEST_F(ShellTest, LinkArgumentsRoundTrip) {
  // These lines mix two quoting rules: a doubled quote within quotes on the argument side, and
  // characters such as percent, dollar, backtick and backslash that have a meaning of their own in
  // an Exec line. Each must come back byte for byte, including an empty first argument.
  const std::string argumentLines[] = {
      "",
      "-batch",
      "\"name with \"\"quotes\"\"\" /opt",
      "\"\" empty-before",
      "50% $HOME `x` back\\slash",
  };
  for (const std::string& arguments : argumentLines) {
    // The same path is used in each round, so creating a link must also replace an existing one.
    std::string link = home_ / "x.desktop";
    ASSERT_EQ(CreateProgramLink(link, "/usr/bin/zvplaner", arguments, "", "", false), S_OK);
    std::string target, args, workDir, description;
    ASSERT_TRUE(GetShellLinkInfo(link, target, args, workDir, description));
    EXPECT_EQ(args, arguments);
    EXPECT_EQ(target, "/usr/bin/zvplaner");
  }
  // The program link takes the icon named after the program.
  EXPECT_NE(zvtest::ReadFileBytes(home_ / "x.desktop").find("\nIcon=zvplaner\n"),
            std::string::npos);
}

TEST_F(ShellTest, RunAsAdministratorNeedsPkexec) {
  std::string link = home_ / "admin.desktop";
  // PATH holds no pkexec yet, so the call fails with error 50 and must not leave behind a link
  // that would start without the requested rights.
  EXPECT_EQ(CreateShellLink(link, "/usr/bin/zembra", "", "-x", "", "", 0, true),
            HResultFromWin32(50));
  EXPECT_FALSE(Exists(link));

  AddFakePkexec();
  ASSERT_EQ(CreateShellLink(link, "/usr/bin/zembra", "", "-x", "", "", 0, true), S_OK);
  // The rights are expressed by putting the full path of pkexec in front of the program. Reading
  // the link takes that prefix off again and reports it through the flag, so the target is the
  // program itself.
  EXPECT_NE(zvtest::ReadFileBytes(link).find("\nExec=" + bin_ + "/pkexec /usr/bin/zembra -x\n"),
            std::string::npos);
  std::string target, args, workDir, description;
  bool runAsAdmin = false;
  ASSERT_EQ(ReadShellLink(link, target, args, workDir, description, runAsAdmin), S_OK);
  EXPECT_TRUE(runAsAdmin);
  EXPECT_EQ(target, "/usr/bin/zembra");
  EXPECT_EQ(args, "-x");
}

TEST_F(ShellTest, LinkFoldersAreCreatedOthersAreNot) {
  // SetUp makes cfg but not its autostart folder, so creating the link has to add it. The folder
  // in the second call is no such known place and must stay absent.
  std::string autostart = GetStartupFolder() + "/ZvStarter.desktop";
  ASSERT_EQ(CreateProgramLink(autostart, "/usr/bin/zvstarter", "", "", "", false), S_OK);
  EXPECT_TRUE(Exists(autostart));
  EXPECT_LT(CreateProgramLink(home_ / "nowhere/x.desktop", "/usr/bin/zvstarter", "", "", "", false),
            0);
  EXPECT_FALSE(Exists(home_ / "nowhere"));
}

TEST_F(ShellTest, ReadingLinksThatAreNotThere) {
  // Filled with leftovers to show that a read of a missing link clears the outputs.
  std::string target = "t", args = "a", workDir = "w", description = "d";
  bool runAsAdmin = true;
  EXPECT_EQ(ReadShellLink(home_ / "missing.lnk", target, args, workDir, description, runAsAdmin),
            2);
  EXPECT_EQ(target + args + workDir + description, "");
  EXPECT_FALSE(runAsAdmin);
  // 2 is a success code by its sign; the info call must not take it for one.
  EXPECT_FALSE(GetShellLinkInfo(home_ / "missing.lnk", target, args, workDir, description));

  // A file that exists but holds no entry gives a negative code, unlike the 2 for a missing file.
  zvtest::WriteFileBytes(home_ / "junk.desktop", "not an entry");
  EXPECT_LT(ReadShellLink(home_ / "junk.desktop", target, args, workDir, description, runAsAdmin),
            0);
  EXPECT_LT(CreateShellLink(home_ / "x.lnk", "", "", "", "", "", 0, false), 0);
}

// ---------------------------------------------------------------------------
// File operations

TEST_F(ShellTest, DeleteToTrashOrForGood) {
  zvtest::WriteFileBytes(home_ / "a.txt", "a");
  zvtest::WriteFileBytes(home_ / "b.txt", "b");
  mkdir((home_ / "dir").c_str(), 0700);
  zvtest::WriteFileBytes(home_ / "dir/c.txt", "c");
  mkdir((home_ / "gone").c_str(), 0700);
  zvtest::WriteFileBytes(home_ / "gone/d.txt", "d");

  EXPECT_EQ(ShellDeleteFile(0, home_ / "a.txt", true, true), S_OK);
  EXPECT_EQ(ShellDeleteFile(0, home_ / "b.txt", false, true), S_OK);
  // The trailing slash must not become part of the name: the folder has to arrive in the trash as
  // files/dir.
  EXPECT_EQ(ShellDeleteDir(0, home_ / "dir/", true, false), S_OK);
  EXPECT_EQ(ShellDeleteTree(0, home_ / "gone/", "", false, true), 0u);

  std::string trash = home_ / "data/Trash";
  EXPECT_EQ(zvtest::ReadFileBytes(trash + "/files/a.txt"), "a");
  EXPECT_TRUE(Exists(trash + "/info/a.txt.trashinfo"));
  EXPECT_EQ(zvtest::ReadFileBytes(trash + "/files/dir/c.txt"), "c");
  EXPECT_FALSE(Exists(home_ / "a.txt"));
  EXPECT_FALSE(Exists(home_ / "b.txt"));
  EXPECT_FALSE(Exists(trash + "/files/b.txt"));
  EXPECT_FALSE(Exists(home_ / "gone"));
  // The file was removed for good above, so a second delete reports error 2, file not found,
  // instead of success.
  EXPECT_EQ(ShellDeleteFile(0, home_ / "b.txt", false, true), HResultFromWin32(2));
}

TEST_F(ShellTest, FailedTrashIsAnErrorNotADeletion) {
  mkdir((home_ / "data").c_str(), 0700);
  // A plain file where the trash folder belongs makes trashing fail even for root, which
  // permission bits would not stop.
  zvtest::WriteFileBytes(home_ / "data/Trash", "blocks the trash");
  zvtest::WriteFileBytes(home_ / "keep.txt", "keep");
  mkdir((home_ / "keepdir").c_str(), 0700);

  // All four calls ask for the trash, and none may fall back to permanent deletion when it is
  // unavailable.
  EXPECT_LT(ShellDeleteFile(0, home_ / "keep.txt", true, true), 0);
  EXPECT_LT(ShellDeleteDir(0, home_ / "keepdir", true, true), 0);
  EXPECT_NE(ShellDeleteFiles(0, {home_ / "keep.txt"}, "", true, true), 0u);
  EXPECT_NE(ShellDeleteTree(0, home_ / "keepdir", "", true, true), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(home_ / "keep.txt"), "keep");
  EXPECT_TRUE(Exists(home_ / "keepdir"));
}

TEST_F(ShellTest, CopyAndMove) {
  mkdir((home_ / "src").c_str(), 0700);
  mkdir((home_ / "src/sub").c_str(), 0700);
  zvtest::WriteFileBytes(home_ / "src/sub/f.txt", "f");
  // The target is relative, so a copy that followed the link would turn loop into a second folder
  // with f.txt in it.
  ASSERT_EQ(symlink("sub", (home_ / "src/loop").c_str()), 0);

  ASSERT_EQ(ShellCopyItem(0, home_ / "src", home_ / "copy", true), S_OK);
  EXPECT_EQ(zvtest::ReadFileBytes(home_ / "copy/sub/f.txt"), "f");
  struct stat st;
  ASSERT_EQ(lstat((home_ / "copy/loop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // a link to a folder stays a link

  EXPECT_EQ(ShellFileOperation(0, home_ / "copy", home_ / "moved", FO_MOVE, 0), S_OK);
  EXPECT_FALSE(Exists(home_ / "copy"));
  EXPECT_EQ(zvtest::ReadFileBytes(home_ / "moved/sub/f.txt"), "f");

  EXPECT_EQ(ShellCopyFiles(0, {home_ / "src/sub/f.txt"}, {home_ / "g.txt"}, "", true), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(home_ / "g.txt"), "f");
  EXPECT_NE(ShellCopyFiles(0, {home_ / "src/none"}, {home_ / "h.txt"}, "", true), 0u);
  // One source with no matching destination has to be refused, since the two lists are paired by
  // position.
  EXPECT_NE(ShellCopyFiles(0, {home_ / "g.txt"}, {}, "", true), 0u);
}

// ---------------------------------------------------------------------------
// Program files

TEST_F(ShellTest, ExeTypes) {
  zvtest::WriteFileBytes(bin_ + "/script", "#!/bin/sh\n");
  chmod((bin_ + "/script").c_str(), 0755);
  zvtest::WriteFileBytes(home_ / "notes.txt", "text");
  ASSERT_EQ(CreateProgramLink(home_ / "l.desktop", "/usr/bin/zembra", "", "", "", false), S_OK);

  // Programs and executable scripts give 5 and links give 1. A missing file gives 0 just as a text
  // file does, so 0 does not tell whether the file exists. The path /proc/self/exe is the running
  // test itself, a binary that is sure to be there.
  struct Case {
    std::string file;
    int type;
  } cases[] = {
      {"/proc/self/exe", 5},
      {bin_ + "/script", 5},
      {home_ / "notes.txt", 0},
      {home_ / "l.desktop", 1},
      {home_ / "missing", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetExeType(c.file), c.type) << c.file;
  }
  EXPECT_TRUE(IsConsoleProgram("/proc/self/exe"));
  EXPECT_FALSE(IsConsoleProgram(home_ / "l.desktop"));

  // The existing entry shows that an unsuccessful call leaves the caller's list as it was.
  std::vector<std::string> list = {"kept"};
  EXPECT_FALSE(GetLibraryFolders("Documents", list));
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

}  // namespace
