/*
 * Checks what is reported about a backup task before it is saved or started, and which existing
 * sources a new source conflicts with. A fixture builds a temporary folder tree and replaces the
 * process-wide list of drive roots, so that two plain folders count as drives; tests that need
 * real mounts switch the list back first. Tasks are built from short path texts, passed to
 * ValidateTask or written to a file for ValidateTaskFile, and the findings are compared by check,
 * kind, source index or message. AcceptFindings then turns such findings and the user's answers
 * into one decision. Later tests repeat the overlap checks through symbolic links and bind mounts,
 * where comparing path texts is not enough.
 */
#include "tasks/backup/TaskValidation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/VolumeTestMounts.h"
#include "core/WinDevUtils.h"
#include "platform/Mounts.h"
#include "support/TestSupport.h"

// Names instead of character codes in failure messages.
void PrintTo(TTaskCheck Check, std::ostream* Out) { *Out << "check " << static_cast<int>(Check); }

namespace {

namespace fs = std::filesystem;
using zvtest::TempDir;

// The defaults let a table row give just a path, as in {"$/src"}. A label is needed only where two
// mount points have to count as the same medium.
struct TSource {
  TSource(const char* APath, TSubDirMode AMode = sdmNormal, const char* ALabel = "")
      : Path(APath), Mode(AMode), Label(ALabel) {}
  std::string Path;  // "$" stands for the test's folder
  TSubDirMode Mode;
  std::string Label;
};

// The test's folder holds two pretended mount points, "mntA" and "mntB", so
// that drives can be told apart without mounting anything.
class TaskValidationTest : public ::testing::Test {
protected:
  // The order matters: the pretended roots are set after InstallMountDriveRoots, so that they are
  // the ones in force when a test body runs.
  void SetUp() override {
    InstallMountDriveRoots();
    // Links in the temporary folder's own path must not look like the
    // links the tests make.
    Base = fs::canonical(Dir.path()).string();
    const std::string Root = Base;
    // Root is captured by value because the provider is kept outside the fixture. "/" belongs to
    // the list so that folders such as "$/src" and "$/bk" have a drive too, and share it.
    SetDriveRootsProvider([Root] {
      return std::vector<std::string>{"/", Root + "/mntA", Root + "/mntB"};
    });
    for (const char* Sub : {"mntA/photos", "mntB/music", "src/docs", "bk", "a/data", "b/data"})
      fs::create_directories(Dir / Sub);
  }
  // The provider outlives the fixture object, so without this a later test would be given roots in
  // a folder that belongs to a finished one.
  void TearDown() override { UseRealMounts(); }

  static void UseRealMounts() {
    // The mount table is read at each call and not once here. A test can therefore switch to real
    // mounts first and mount an image afterwards, and the new mount point is still found.
    SetDriveRootsProvider([] {
      std::vector<std::string> Roots;
      for (const TMountEntry& Mount : ReadMountTable()) Roots.push_back(Mount.MountPoint);
      return Roots;
    });
  }

  // With a Base of "/tmp/t", "$/src" becomes "/tmp/t/src". A text without "$", such as
  // "/proc/self", comes back unchanged, which lets a test name a real path.
  std::string At(const std::string& Text) const {
    std::string Result = Text;
    for (size_t P = Result.find('$'); P != std::string::npos; P = Result.find('$', P))
      Result.replace(P, 1, Base);
    return Result;
  }

  // The sources keep the order of the list, so a DirIndex in a finding can be compared with the
  // position in the test's table. Nothing is created on disk, and a path may name a folder that
  // does not exist.
  TBackupTaskData MakeTask(const std::string& Dest, int Method,
                           const std::vector<TSource>& Sources) const {
    TBackupTaskData Task;
    Task.Destination = At(Dest);
    Task.DestMode = Method;
    for (const TSource& Source : Sources) {
      TExtensionList Entry(TTimePeriod(), Source.Mode);
      // Both path fields get the same text, so a check sees one location whichever of the two it
      // reads.
      Entry.VPath = Entry.SPath = At(Source.Path);
      Entry.VName = Source.Label;
      Task.Dirs.push_back(Entry);
    }
    return Task;
  }

  TempDir Dir;
  std::string Base;
};

// The checks of the first finding that is not a question answered Yes.
struct TOutcome {
  std::vector<TTaskCheck> Checks;
  int DirIndex = -1;
};

// All checks are collected in the order found, but the index is taken from the first finding
// alone. Without findings it stays -1, the same value that a finding about the destination
// carries.
TOutcome Outcome(const TTaskFindings& Findings) {
  TOutcome Result;
  for (const TTaskFinding& Found : Findings) Result.Checks.push_back(Found.Check);
  if (!Findings.empty()) Result.DirIndex = Findings.front().DirIndex;
  return Result;
}

// The rows pair one layout with several methods, because the method decides whether it is allowed:
// sources on two mounts are refused by 1 and 4 but accepted by 0 and 6. Folders are compared by
// whole names, so "$/src-backup" does not lie in "$/src". Where two sources clash, the index names
// the later one: "$/a/data" and "$/b/data" with method 3 give 1.
TEST_F(TaskValidationTest, ValidationTable) {
  struct Case {
    const char* Name;
    const char* Dest;
    int Method;
    std::vector<TSource> Sources;
    std::vector<TTaskCheck> Expected;  // empty: accepted without questions
    int DirIndex = -1;
  };
  const Case Cases[] = {
      {"destination inside a source", "$/src/backup", 1, {{"$/bk"}, {"$/src"}}, {vcOverlap}, 1},
      {"destination inside a source, method 0", "$/src/backup", 0, {{"$/src"}}, {vcOverlap}, 0},
      {"destination is the source", "$/src/", 4, {{"$/src"}}, {vcOverlap}, 0},
      {"source inside the destination", "$/bk", 1, {{"$/bk/x"}}, {vcOverlap}, 0},
      {"source inside the destination, method 0", "$/bk", 0, {{"$/bk/x"}}, {}},
      {"source inside the destination, one zip", "$/bk", 4, {{"$/bk/x"}}, {}},
      {"single files of a folder that holds the destination", "$/src/backup", 1,
       {{"$/src", sdmFiles}}, {}},
      {"a folder with a similar name", "$/src-backup", 1, {{"$/src"}}, {}},
      {"sources on two mounts, method 1", "$/bk", 1, {{"$/mntA/photos"}, {"$/mntB/music"}},
       {vcOneSourceDrive}, 1},
      {"sources on two mounts, method 4", "$/bk", 4, {{"$/mntA/photos"}, {"$/mntB/music"}},
       {vcOneSourceDrive}, 1},
      {"sources on two mounts, method 0", "$/bk", 0, {{"$/mntA/photos"}, {"$/mntB/music"}}, {}},
      {"sources on two mounts, method 6", "$/bk", 6, {{"$/mntA/photos"}, {"$/mntB/music"}}, {}},
      {"one medium under two mount points", "$/bk", 1,
       {{"$/mntA/photos", sdmNormal, "Stick"}, {"$/mntB/music", sdmNormal, "STICK"}}, {}},
      {"same last folder name, method 3", "$/bk", 3, {{"$/a/data"}, {"$/b/data"}},
       {vcUniqueRootNames}, 1},
      {"last folder names differing in case only", "$/bk", 3, {{"$/a/data"}, {"$/b/DATA"}},
       {vcUniqueRootNames}, 1},
      {"same last folder name, method 5", "$/bk", 5, {{"$/a/data"}, {"$/b/data"}},
       {vcUniqueRootNames}, 1},
      {"same last folder name, method 1", "$/bk", 1, {{"$/a/data"}, {"$/b/data"}}, {}},
      // The offending entry need not be the first or a selected one.
      {"destination at a source's mount root", "$/mntA/", 3,
       {{"$/b/data"}, {"$/mntA/photos"}}, {vcDestOnSourceRoot}, 1},
      {"destination at a source's mount root, method 0", "$/mntA", 0, {{"$/mntA/photos"}}, {}},
      // Not the drive's root, but the source inside the destination.
      {"destination at a source's mount root, method 6", "$/mntA", 6, {{"$/mntA/photos"}},
       {vcOverlap}, 0},
      {"destination at another mount root", "$/mntB", 3, {{"$/mntA/photos"}}, {}},
      {"invalid character <", "$/back<up", 1, {{"$/src"}}, {vcDestChars}},
      {"invalid character |", "$/bk/a|b", 1, {{"$/src"}}, {vcDestChars}},
      {"control character", "$/bk/a\tb", 1, {{"$/src"}}, {vcDestChars}},
      {"no source", "$/bk", 1, {}, {vcNoSource}},
      {"no destination", "", 1, {{"$/src"}}, {vcNoDestination}},
      {"blank destination", "   ", 1, {{"$/src"}}, {vcNoDestination}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The task cannot be const, since ValidateTask writes the normalised destination back into it.
    TBackupTaskData Task = MakeTask(C.Dest, C.Method, C.Sources);
    const TTaskFindings Findings = ValidateTask(Task, {}, "");
    const TOutcome Got = Outcome(Findings);
    EXPECT_EQ(Got.Checks, C.Expected);
    // Accepted rows are left out here, as there is no finding whose index could be compared.
    if (!C.Expected.empty()) {
      EXPECT_EQ(Got.DirIndex, C.DirIndex);
    }
    for (const TTaskFinding& Found : Findings) EXPECT_FALSE(Found.Message.empty());
  }
}

// The kind decides what the user can do about a finding: a missing destination is mdtConfirmError,
// while a destination on the source's root is a plain mdtError. The texts are compared in full,
// including the "\r\n" breaks, so a change of wording has to be made here as well.
TEST_F(TaskValidationTest, KindsAndTextsOfTheFindings) {
  TBackupTaskData Task = MakeTask("", 1, {{"$/src"}});
  TTaskFindings Findings = ValidateTask(Task, {}, "");
  ASSERT_EQ(Findings.size(), 1u);
  EXPECT_EQ(Findings[0].Kind, mdtConfirmError);
  EXPECT_EQ(Findings[0].Message, "Please select a destination directory for your backup!");

  Task = MakeTask("$/mntA", 3, {{"$/mntA/photos"}});
  Findings = ValidateTask(Task, {}, "");
  ASSERT_EQ(Findings.size(), 1u);
  EXPECT_EQ(Findings[0].Kind, mdtError);
  EXPECT_EQ(Findings[0].Message,
            "Your destination is the root directory of the source drive!\r\nSelect another "
            "destination path or the backup method \"Separate directories for volumes\"!");

  Task = MakeTask("$/bk", 7, {{"$/mntA/photos"}, {"$/mntB/music"}});
  Findings = ValidateTask(Task, {}, "");
  ASSERT_EQ(Findings.size(), 1u);
  EXPECT_EQ(Findings[0].Message,
            "If a task contains more than one source drive, you must use\r\neither the method "
            "\"Separate files\" and \"Separate directories for volumes\"\r\nor \"Zip archive(s)\" "
            "and \"Separated by volume and subdirectory\"!");
}

TEST_F(TaskValidationTest, FtpDestinationNeedsServerAndUser) {
  // The destination holds "<" and ">", which a local task would be refused for. If the account is
  // complete and nothing is found, the local path check was really passed over.
  TBackupTaskData Task = MakeTask("<not a path>", 1, {{"$/src"}});
  Task.BuFtp = true;
  // The second argument holds server and user. One is left empty at a time, so that either gap
  // alone has to raise the finding.
  TTaskFindings Findings = ValidateTask(Task, {"", "user"}, "");
  ASSERT_EQ(Findings.size(), 1u);
  EXPECT_EQ(Findings[0].Check, vcFtpAccount);
  EXPECT_EQ(Findings[0].Kind, mdtConfirm);
  EXPECT_EQ(Outcome(ValidateTask(Task, {"ftp.example.org", ""}, "")).Checks,
            std::vector<TTaskCheck>{vcFtpAccount});
  // The local text is not looked at for an FTP destination.
  EXPECT_TRUE(ValidateTask(Task, {"ftp.example.org", "user"}, "").empty());
}

// Both risky options are set at once to fix the order of the questions: deleting the source comes
// before clearing the destination. The closing question is passed in by the caller and ends each
// message, which lets saving and starting share the same warnings.
TEST_F(TaskValidationTest, RiskyOptionsAreConfirmedInTurn) {
  TBackupTaskData Task = MakeTask("$/bk", 1, {{"$/src"}});
  Task.DeleteSource = true;
  Task.ClearDest = true;
  const std::string Save = "Do you really want to save this task?";
  TTaskFindings Findings = ValidateTask(Task, {}, Save);
  ASSERT_EQ(Outcome(Findings).Checks, (std::vector<TTaskCheck>{vcDeleteSource, vcClearDest}));
  EXPECT_EQ(Findings[0].Kind, mdtConfirm);
  EXPECT_EQ(Findings[0].Message,
            "You selected the option \"Delete source files after backup\"!\r\nAfter a successful "
            "backup, the files will be deleted at source!\r\n" + Save);
  EXPECT_EQ(Findings[1].Message,
            "You selected one of the backup modes \"Full\", \"Differential\" or \"Incremental\"!"
            "\r\nThis will delete the destination directory before backup!\r\n" + Save);

  // Zip methods do not empty the destination.
  Task.DestMode = 4;
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, Save)).Checks, std::vector<TTaskCheck>{vcDeleteSource});

  // No to the first question ends it; the second is not asked.
  Task.DestMode = 1;
  std::vector<TTaskCheck> Asked;
  // The callback stands for the message box. It records what it is asked, so the test sees both
  // the final answer and how many questions were put before it.
  EXPECT_FALSE(AcceptFindings(ValidateTask(Task, {}, Save), [&](const TTaskFinding& Found) {
    Asked.push_back(Found.Check);
    return false;
  }));
  EXPECT_EQ(Asked, std::vector<TTaskCheck>{vcDeleteSource});
  Asked.clear();
  EXPECT_TRUE(AcceptFindings(ValidateTask(Task, {}, Save), [&](const TTaskFinding& Found) {
    Asked.push_back(Found.Check);
    return true;
  }));
  EXPECT_EQ(Asked, (std::vector<TTaskCheck>{vcDeleteSource, vcClearDest}));
  // An error refuses whatever the box returns.
  EXPECT_FALSE(AcceptFindings({{vcOverlap, mdtError, "x", 0}}, [](const TTaskFinding&) {
    return true;
  }));
}

// The task goes through a file, so this also shows that the fields the checks depend on survive
// writing and reading. ValidateTaskFile takes no account argument; server and user have to come
// from the file.
TEST_F(TaskValidationTest, AStartOfATaskFileAsksTheSameQuestions) {
  TBackupTaskData Task = MakeTask("$/bk", 1, {{"$/src"}});
  Task.DeleteSource = true;
  const std::string File = Dir / "start.buj";
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  const std::string Start = "Do you really want to execute this task?";
  const TTaskFindings Findings = ValidateTaskFile(File, Start);
  ASSERT_EQ(Outcome(Findings).Checks, std::vector<TTaskCheck>{vcDeleteSource});
  EXPECT_EQ(Findings[0].Kind, mdtConfirm);
  EXPECT_TRUE(Findings[0].Message.ends_with("\r\n" + Start));
  // An overlap read from the file is refused as in the editor.
  Task = MakeTask("$/src/docs", 1, {{"$/src"}});
  ASSERT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  EXPECT_EQ(ValidateTaskFile(File, Start).back().Kind, mdtError);
  // A missing file is the start's own error.
  EXPECT_TRUE(ValidateTaskFile(Dir / "missing.buj", Start).empty());

  // A stored FTP task without a user name runs as "anonymous", as every run
  // of it does; without a server it cannot run at all.
  Task = MakeTask("$/bk", 1, {{"$/src"}});
  Task.BuFtp = true;
  struct {
    const char* Host;
    std::vector<TTaskCheck> Checks;
  } const Ftp[] = {{"127.0.0.1", {}}, {"", {vcFtpAccount}}};
  for (const auto& Case : Ftp) {
    SCOPED_TRACE(Case.Host);
    Task.FtpPar.Host = Case.Host;
    Task.FtpPar.Username.clear();
    ASSERT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
    EXPECT_EQ(Outcome(ValidateTaskFile(File, Start)).Checks, Case.Checks);
  }
}

TEST_F(TaskValidationTest, DestinationIsStoredNormalised) {
  // The empty part between the two slashes becomes "NewDir", the blanks after "x" are cut off and
  // the last slash is dropped. This has to happen even though the task is accepted without a
  // finding.
  TBackupTaskData Task = MakeTask("$/bk//x  /", 1, {{"$/src"}});
  EXPECT_TRUE(ValidateTask(Task, {}, "").empty());
  EXPECT_EQ(Task.Destination, At("$/bk/NewDir/x"));
}

// An empty or blank part inside the path is replaced by "NewDir", but doubled slashes at the very
// start or end just collapse: "//srv/x" gives "/srv/x". Blanks are cut at the end of a name and
// kept at its start. After a ":Backup:" prefix the path is treated the same way, and a prefix
// standing alone gets a slash.
TEST(TaskValidationTexts, NormalizeDestPath) {
  struct Case {
    const char* Path;
    const char* Expected;
  };
  const Case Cases[] = {
      {"/a//b  /", "/a/NewDir/b"},
      {"/data/", "/data"},
      {"/data///", "/data"},
      {"/", "/"},
      {"//srv/x", "/srv/x"},
      {"/a/ /b", "/a/NewDir/b"},
      {"/a/b c  ", "/a/b c"},
      {"/a/  b", "/a/  b"},
      {":Backup:/daily/", ":Backup:/daily"},
      {":Backup:", ":Backup:/"},
      {":Back::up:/x  //y", ":Back::up:/x/NewDir/y"},
      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(NormalizeDestPath(C.Path), C.Expected) << C.Path;
}

// A path may begin with a label between colons, which has to be closed and followed by a slash:
// ":Backup" and ":Backup:x" both fail. A doubled colon within the label does not end it, so
// ":Back::up:/daily" passes. The empty path is valid here because a missing destination is a
// finding of its own.
TEST(TaskValidationTexts, IsValidDestPath) {
  struct Case {
    const char* Path;
    bool Valid;
  };
  const Case Cases[] = {
      {"", true},
      {"/home/u/Backup/", true},
      {"/backup/%date%", true},
      {":Backup:/daily", true},
      {":Back::up:/daily", true},
      // Network mounts of the desktop.
      {"/run/user/1000/gvfs/smb-share:server=nas,share=data/bk", true},
      {"/back<up", false},
      {"/back>up", false},
      {"/a|b", false},
      {"/a?b", false},
      {"/a*b", false},
      {"/a\"b", false},
      {"/a\\b", false},
      {"/a\nb", false},
      {":Back|up:/x", false},
      {":Backup", false},
      {"::/x", false},
      {":Backup:x", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsValidDestPath(C.Path), C.Valid) << C.Path;
}

// ---- Links and bind mounts -----------------------------------------------------------

TEST_F(TaskValidationTest, LinksCannotHideAnOverlap) {
  fs::create_symlink(Dir / "src", Dir / "srclink");
  fs::create_symlink(Dir / "src/docs", Dir / "docslink");
  fs::create_symlink(Dir / "bk", Dir / "bklink");
  struct Case {
    const char* Name;
    const char* Dest;
    int Method;
    const char* Source;
    bool Refused;
  };
  const Case Cases[] = {
      {"source through a link holds the destination", "$/src/backup", 0, "$/srclink", true},
      {"destination through a link lies in the source", "$/srclink/backup", 0, "$/src", true},
      {"source through a link lies in the destination", "$/src", 1, "$/docslink", true},
      {"the destination itself, by a link", "$/bklink", 4, "$/bk", true},
      {"a link elsewhere", "$/bklink/new", 1, "$/src", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBackupTaskData Task = MakeTask(C.Dest, C.Method, {{C.Source}});
    const std::vector<TTaskCheck> Expected =
        C.Refused ? std::vector<TTaskCheck>{vcOverlap} : std::vector<TTaskCheck>{};
    EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks, Expected);
  }

  // A link to a drive root is that root.
  fs::create_symlink(Dir / "mntA", Dir / "stick");
  // Method 3 refuses a destination on the source's drive root. "$/stick" has to be recognised as
  // "$/mntA" for that, although only the latter is in the list of roots.
  TBackupTaskData Task = MakeTask("$/stick", 3, {{"$/mntA/photos"}});
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks,
            std::vector<TTaskCheck>{vcDestOnSourceRoot});
}

// A bind mount shows the same folder under a second path without being a link, so resolving links
// does not reveal it. The cases cover a source, a destination and a containing folder reached
// through the second path.
TEST_F(TaskValidationTest, BindMountsCannotHideAnOverlap) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "bind mounts need root";
  fs::create_directories(Dir / "view");
  const zvtest::CommandResult Mounted = zvtest::Run(
      "mount --bind " + zvtest::ShellQuote(Dir / "src") + " " + zvtest::ShellQuote(Dir / "view"));
  if (Mounted.exitCode != 0) GTEST_SKIP() << "cannot bind-mount here: " << Mounted.out;
  struct Unmount {
    std::string Path;
    // The destructor unmounts on any way out of the test body, and before the fixture's temporary
    // folder is destroyed, as the guard is a local object and the folder a member.
    ~Unmount() { zvtest::Run("umount " + zvtest::ShellQuote(Path)); }
  } Guard{Dir / "view"};

  TBackupTaskData Task = MakeTask("$/src/backup", 0, {{"$/view"}});
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks, std::vector<TTaskCheck>{vcOverlap});
  Task = MakeTask("$/view/backup", 0, {{"$/src"}});
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks, std::vector<TTaskCheck>{vcOverlap});
  Task = MakeTask("$/view", 1, {{"$/src/docs"}});
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks, std::vector<TTaskCheck>{vcOverlap});
}

// ---- Adding and replacing sources ----------------------------------------------------

TEST_F(TaskValidationTest, SourceOverlapWhenAddingOrReplacing) {
  fs::create_symlink(Dir / "src", Dir / "srclink");
  const TBackupTaskData Task =
      MakeTask("$/bk", 1, {{"$/a"}, {"$/b", sdmFiles}, {"$/src/docs"}});
  struct Case {
    const char* Path;
    bool AlsoContained;
    int Skip;
    int Expected;
  };
  const Case Cases[] = {
      {"$/a/data", false, -1, 0},
      {"$/a", false, -1, 0},
      {"$/a/data", false, 0, -1},
      // Single files do not hold the folders below them.
      {"$/b/x", false, -1, -1},
      {"$/b", true, -1, 1},
      {"$/src", false, -1, -1},
      {"$/src", true, -1, 2},
      {"$/srclink", true, -1, 2},
      {"$/srclink/docs/sub", false, -1, 2},
      {"$/", true, -1, 0},
      {"$/", true, 0, 1},
      {"$/mntA", true, -1, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(FindSourceOverlap(Task, At(C.Path), C.AlsoContained, C.Skip), C.Expected);
  }
  // This variant has no AlsoContained argument and still finds "$/src/docs" below "$/src".
  // Skipping that entry leaves nothing to clash with.
  EXPECT_EQ(FindAnySourceOverlap(Task, At("$/src"), -1), 2);
  EXPECT_EQ(FindAnySourceOverlap(Task, At("$/src"), 2), -1);
}

TEST_F(TaskValidationTest, MethodAgainstANewSource) {
  const TBackupTaskData ByRoot = MakeTask("$/bk", 3, {{"$/a/data"}, {"$/src/docs"}});
  // "Data" clashes with the existing "data", since case does not count for folder names that have
  // to be unique.
  EXPECT_TRUE(CheckMethodSources(ByRoot, At("$/b/Data"), "", -1).has_value());
  // Replacing the entry that has the name.
  EXPECT_FALSE(CheckMethodSources(ByRoot, At("$/b/data"), "", 0).has_value());
  EXPECT_FALSE(CheckMethodSources(ByRoot, At("$/b/music"), "", -1).has_value());
  // The root has no last folder name, so there is nothing that could be used twice.
  EXPECT_FALSE(CheckMethodSources(ByRoot, "/", "", -1).has_value());

  const TBackupTaskData OneDrive =
      MakeTask("$/bk", 1, {{"$/mntA/photos", sdmNormal, "Stick"}, {"$/mntA/photos/x"}});
  // The reported index is that of the existing source the new one clashes with, as the new path
  // has no place in the task yet.
  const auto Refused = CheckMethodSources(OneDrive, At("$/mntB/music"), "", -1);
  ASSERT_TRUE(Refused.has_value());
  EXPECT_EQ(Refused->Check, vcOneSourceDrive);
  EXPECT_EQ(Refused->DirIndex, 0);
  // The same medium under another mount point.
  EXPECT_FALSE(CheckMethodSources(OneDrive, At("$/mntB/music"), "stick", 1).has_value());
  EXPECT_FALSE(CheckMethodSources(OneDrive, At("$/mntA/new"), "", -1).has_value());

  // The initial fsExt4 is there to be overwritten: a task without sources counts as lying on one
  // drive, but its type has to come back as fsNotAvail.
  TFileSystem Type = fsExt4;
  EXPECT_FALSE(AllSourcesOnOneDrive(MakeTask("$/bk", 1, {{"$/mntA/photos"}, {"$/mntB/music"}}),
                                    Type));
  EXPECT_TRUE(AllSourcesOnOneDrive(
      MakeTask("$/bk", 1, {{"$/mntA/photos", sdmNormal, "Stick"}, {"$/mntB/music", sdmNormal, "Stick"}}),
      Type));
  EXPECT_TRUE(AllSourcesOnOneDrive(MakeTask("$/bk", 1, {}), Type));
  EXPECT_EQ(Type, fsNotAvail);
}

// The label that "%volume%" of a destination stands for exists only when
// every source lies on one labelled drive.
TEST_F(TaskValidationTest, CommonSourceVolumeNeedsOneLabelledDrive) {
  EXPECT_EQ(GetCommonSourceVolume(MakeTask("$/bk", 1, {})), "");
  EXPECT_EQ(GetCommonSourceVolume(MakeTask("$/bk", 1, {{"$/mntA/photos"}, {"$/mntB/music"}})), "");

  // The pretended roots would not include the image mounted below, so the real mount table has to
  // be in use before its label is looked up.
  UseRealMounts();
  const std::string Label = zvtest::UniqueLabel("ZvCommon");
  zvtest::LabelledImage Image(Dir, "ext4", Label);
  if (!Image.Mounted()) GTEST_SKIP() << Image.Why();
  // The mount point is resolved so that the source paths contain no links.
  const std::string Stick = fs::canonical(Image.MountPoint()).string();
  for (const char* Sub : {"/a", "/b/c"}) fs::create_directories(Stick + Sub);
  const struct {
    std::vector<std::string> Sources;
    std::string Volume;
  } Cases[] = {
      {{Stick + "/a"}, Label},
      {{Stick + "/a", Stick + "/b/c", Stick}, Label},
      {{Stick + "/a", Base + "/src/docs"}, ""},
      {{Base + "/src/docs", Stick + "/a"}, ""},
  };
  for (const auto& Case : Cases) {
    TBackupTaskData Task;
    for (const std::string& Source : Case.Sources) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.VPath = Entry.SPath = Source;
      Task.Dirs.push_back(Entry);
    }
    EXPECT_EQ(GetCommonSourceVolume(Task), Case.Volume) << Case.Sources.front() << " and " << Case.Sources.size() - 1
                                                        << " more";
  }
}

// The real mount table: /proc is a mount of its own wherever this runs.
TEST_F(TaskValidationTest, SourcesOnRealMounts) {
  UseRealMounts();
  // The test's folder and "/proc" are on different mounts, so method 1 has to refuse the second
  // source.
  TBackupTaskData Task = MakeTask("$/bk", 1, {{"$/src"}, {"/proc/self"}});
  EXPECT_EQ(Outcome(ValidateTask(Task, {}, "")).Checks, std::vector<TTaskCheck>{vcOneSourceDrive});
  // Method 0 allows sources from several drives. The same task is checked again, so the method
  // alone accounts for the different result.
  Task.DestMode = 0;
  EXPECT_TRUE(ValidateTask(Task, {}, "").empty());
}

}  // namespace
