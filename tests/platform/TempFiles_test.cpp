#include "platform/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/OwnNames.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFilesTest, NamesFitAFolderWhateverTheName) {
  struct TCase {
    std::string Prefix;
    size_t Length;
  } const Cases[] = {
      {".a.txt", 6 + 17},
      {"." + std::string(254, 'x'), 255},
      // A cut never splits a character: "ä" is two bytes.
      {"." + std::string(237, 'x') + "\xC3\xA4", 255},
      {"." + std::string(236, 'x') + "\xC3\xA4", 254},
  };
  for (const TCase& Case : Cases) {
    const std::string Name = TempFileName(Case.Prefix, 0xABCDEF012345ULL);
    EXPECT_EQ(Name.size(), Case.Length) << Name;
    EXPECT_TRUE(IsHiddenTempName(Name)) << Name;
    // Six random digits, then the proof.
    EXPECT_EQ(Name.substr(Name.size() - 17, 7), ".012345") << Name;
    EXPECT_EQ(Name.substr(Name.size() - 4), ".tmp");
    EXPECT_NE(static_cast<unsigned char>(Name[Name.size() - 18]), 0xC3) << Name;
  }
}

// Form alone proves nothing: only a name the program made for this account
// is its temporary. A user's name of the same form, a name of the program's
// with its proof or its name changed, and the names of another account's
// key are not.
TEST(TempFilesTest, OnlyNamesCarryingTheAccountsProofAreTemporaryNames) {
  zvtest::TempDir Dir;
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const std::string Own = TempFileName(".a.txt", 0x123456);
  const std::string Other = [&] {
    const zvtest::ScopedEnv Elsewhere{"XDG_STATE_HOME", Dir / "other"};
    return TempFileName(".a.txt", 0x123456);
  }();
  std::string Changed = Own;
  Changed[Changed.size() - 5] = Changed[Changed.size() - 5] == '0' ? '1' : '0';
  std::string Upper = Own;
  for (size_t I = Upper.size() - 16; I < Upper.size() - 4; ++I)
    Upper[I] = static_cast<char>(toupper(static_cast<unsigned char>(Upper[I])));
  const std::string Digits = Own.substr(Own.size() - 17);
  struct TCase {
    std::string Name;
    bool Temp;
  } const Cases[] = {
      {Own, true},
      {TempFileName(".NAME.tmp.zip", TempUniqueValue()), true},
      {".a.txt.0123456789ab.tmp", false},
      {".old.abcdefabcdef.tmp", false},
      {".mine.fedcba987654.tmp", false},
      {".draft.00000000abcd.tmp", false},
      {".report.0123456789ab.tmp", false},
      {Other, Other == Own},
      {Changed, false},
      {Upper, Upper == Own},  // a proof of digits alone has no case to change
      {".b.txt" + Digits, false},  // the proof covers the name
      {Own.substr(1), false},      // not hidden
      {Own + "x", false},
      {"a.txt.tmp", false},
      {"a.txt.~tmp", false},
      {"a.txt.tmp.zip", false},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(IsHiddenTempName(Case.Name), Case.Temp) << Case.Name;
  EXPECT_NE(Other, Own);
  EXPECT_TRUE(HasHiddenTempForm(".old.abcdefabcdef.tmp"));
  EXPECT_FALSE(HasHiddenTempForm("old.abcdefabcdef.tmp"));
}

// The layout alone, as every reader of the names takes it apart: the
// digits in lower case (in any case only where asked), the extension of the
// names made from a temporary kept as it is.
TEST(TempFilesTest, NamesOfTheLayoutSplitIntoTheirParts) {
  struct TCase {
    std::string Name;
    bool AnyCase;
    bool Splits;
    std::string Prefix, Random, Proof, Ext, Origin;
  } const Cases[] = {
      {".a.txt.0123456789ab.tmp", false, true, ".a.txt", "012345", "6789ab", ".tmp", "a.txt"},
      {".a.txt.0123456789ab.set", false, true, ".a.txt", "012345", "6789ab", ".set", "a.txt"},
      {".a.txt.0123456789ab.z01", false, true, ".a.txt", "012345", "6789ab", ".z01", "a.txt"},
      {"a.txt.0123456789ab.tmp", false, true, "a.txt", "012345", "6789ab", ".tmp", ""},
      {"..0123456789ab.tmp", false, true, ".", "012345", "6789ab", ".tmp", ""},
      {"x.0123456789ab.tmp", false, true, "x", "012345", "6789ab", ".tmp", ""},
      {".0123456789ab.tmp", false, false, "", "", "", "", ""},
      {".A.TXT.0123456789AB.TMP", false, false, "", "", "", "", ""},
      {".A.TXT.0123456789AB.TMP", true, true, ".A.TXT", "012345", "6789ab", ".tmp", "A.TXT"},
      {".a.txt.0123456789ag.tmp", true, false, "", "", "", "", ""},
      {".a.txt_0123456789ab.tmp", false, false, "", "", "", "", ""},
      {".a.txt.0123456789ab_tmp", false, false, "", "", "", "", ""},
      {".a.txt.0123456789abc.tmp", false, false, "", "", "", "", ""},
      {"", false, false, "", "", "", "", ""},
  };
  for (const TCase& Case : Cases) {
    const std::optional<TTempNameParts> Parts = SplitTempName(Case.Name, Case.AnyCase);
    ASSERT_EQ(Parts.has_value(), Case.Splits) << Case.Name;
    if (!Parts) continue;
    EXPECT_EQ(Parts->Prefix, Case.Prefix) << Case.Name;
    EXPECT_EQ(Parts->Random, Case.Random) << Case.Name;
    EXPECT_EQ(Parts->Proof, Case.Proof) << Case.Name;
    EXPECT_EQ(Parts->Ext, Case.Ext) << Case.Name;
    EXPECT_EQ(Parts->Origin(), Case.Origin) << Case.Name;
    if (!Case.AnyCase) {
      EXPECT_EQ(Parts->Name(), Case.Name);
    }
  }
}

// Another account's run writes a temporary this account may not open: its
// lock is looked up all the same, so that a cleanup of this account leaves
// it while it is held and deletes it once it is a leftover.
TEST(TempFilesTest, AnotherAccountsTemporaryIsJudgedByItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  zvtest::TempDir Dir;
  fs::permissions(Dir.path(), fs::perms::all);
  TFsFd Held, Free;
  std::string HeldPath, FreePath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".held.txt", O_WRONLY, 0600, Held, HeldPath), 0u);
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".free.txt", O_WRONLY, 0600, Free, FreePath), 0u);
  Free.Close();
  const std::string HeldName = fs::path(HeldPath).filename(), FreeName = fs::path(FreePath).filename();
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // Exit codes name the first expectation that failed.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    TFsFd Folder;
    if (FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder) != 0) _exit(11);
    if (!TempIsLivingAt(Folder.Get(), HeldName)) _exit(1);
    if (TempIsLivingAt(Folder.Get(), FreeName)) _exit(2);
    bool Living = false;
    if (TempRemoveUnlessLivingAt(Folder.Get(), HeldName, Living) != 0 || !Living) _exit(3);
    if (TempRemoveUnlessLivingAt(Folder.Get(), FreeName, Living) != 0 || Living) _exit(4);
    _exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(fs::exists(HeldPath));
  EXPECT_FALSE(fs::exists(FreePath));
}

// Another account that may write in the folder makes a set record of its
// own beside this account's leftover and holds it: the leftover is still a
// leftover, for an account that may open that record (root) and for one
// that may not and asks the kernel's list of locks.
TEST(TempFilesTest, AnotherAccountsHeldRecordKeepsNoLeftover) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  zvtest::TempDir Dir;
  fs::permissions(Dir.path(), fs::perms::all);
  const auto HeldRecordOf = [&](const std::string& Leftover, uid_t Owner, TFsFd& Holder) {
    const std::string Record = Dir / (Leftover.substr(0, Leftover.size() - 4) + ".set");
    zvtest::WriteFileBytes(Record, "theirs");
    ASSERT_EQ(chmod(Record.c_str(), 0600), 0);
    ASSERT_EQ(chown(Record.c_str(), Owner, Owner), 0);
    ASSERT_EQ(FsOpen(Record, O_RDONLY, 0, Holder), 0u);
    struct flock Lock {};
    Lock.l_type = F_RDLCK;
    ASSERT_EQ(fcntl(Holder.Get(), F_OFD_SETLK, &Lock), 0);
  };
  TFsFd Made, TheirRecord, RootsRecord;
  std::string RootsPath, TheirPath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".big.bin", O_WRONLY, 0600, Made, RootsPath), 0u);
  Made.Close();
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".their.bin", O_WRONLY, 0600, Made, TheirPath), 0u);
  Made.Close();
  ASSERT_EQ(chown(TheirPath.c_str(), 65534, 65534), 0);
  const std::string RootsName = fs::path(RootsPath).filename(), TheirName = fs::path(TheirPath).filename();
  HeldRecordOf(RootsName, 65534, TheirRecord);
  HeldRecordOf(TheirName, 0, RootsRecord);
  TFsFd Folder;
  ASSERT_EQ(FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);
  EXPECT_FALSE(TempIsLivingAt(Folder.Get(), RootsName));
  bool Removed = false;
  EXPECT_EQ(TempRemoveLeftoverAt(Folder.Get(), RootsName, Removed), 0u);
  EXPECT_TRUE(Removed);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    if (TempIsLivingAt(Folder.Get(), TheirName)) _exit(1);
    bool Living = true;
    if (TempRemoveUnlessLivingAt(Folder.Get(), TheirName, Living) != 0 || Living) _exit(2);
    _exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_FALSE(fs::exists(TheirPath));
}

// The key is made once, 0600 in the account's state, and kept: a second
// process proves what the first made. One that other accounts may read or
// change, or one that is a link, is not used.
TEST(TempFilesTest, TheAccountsKeyIsMadeOnceAndUsedOnlyWhenItIsTheAccountsAlone) {
  zvtest::TempDir Dir;
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const std::string Name = TempFileName(".x", 1);
  const std::string Key = OwnNamesKeyFile();
  ASSERT_EQ(Key, Dir / "state/Zembra6/own-names.key");
  struct stat St {};
  ASSERT_EQ(stat(Key.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(St.st_size, 65);
  // Another spelling of the same folder reads the key again, as a new
  // process would.
  {
    const zvtest::ScopedEnv Again{"XDG_STATE_HOME", Dir / "state/"};
    EXPECT_TRUE(IsHiddenTempName(Name));
  }
  chmod(Key.c_str(), 0640);
  {
    const zvtest::ScopedEnv Again{"XDG_STATE_HOME", Dir / "state//"};
    EXPECT_FALSE(IsHiddenTempName(Name));
    EXPECT_TRUE(IsHiddenTempName(TempFileName(".y", 2)));  // its own names still are
  }
  chmod(Key.c_str(), 0600);
  fs::rename(Key, Key + ".real");
  fs::create_symlink(Key + ".real", Key);
  const zvtest::ScopedEnv Link{"XDG_STATE_HOME", Dir / "state///"};
  EXPECT_FALSE(IsHiddenTempName(Name));
  // The refused key is never replaced.
  EXPECT_TRUE(fs::is_symlink(Key));
}

// A first run killed while it made its key leaves the key's temporary name
// beside it: the next run removes it. A file of that folder that is no such
// leftover (another name, other text) stays.
TEST(TempFiles, AKilledFirstRunsKeyTemporaryIsRemoved) {
  zvtest::TempDir Dir;
  const std::string Folder = Dir / "state/Zembra6";
  fs::create_directories(Folder);
  const struct {
    std::string Name, Text;
    bool Removed;
  } Files[] = {{"own-names.key.0123456789abcdef", std::string(64, 'a') + "\n", true},
               {"own-names.key.fedcba9876543210", "", true},
               {"own-names.key.0123456789abcdeX", "", false},
               {"own-names.key.0123456789abcde0", "notes\n", false}};
  for (const auto& File : Files) {
    zvtest::WriteFileBytes(Folder + "/" + File.Name, File.Text);
    chmod((Folder + "/" + File.Name).c_str(), 0600);
  }
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  EXPECT_TRUE(IsHiddenTempName(TempFileName(".x", 1)));
  for (const auto& File : Files)
    EXPECT_EQ(fs::exists(Folder + "/" + File.Name), !File.Removed) << File.Name;
}

// A file is a leftover only when nobody holds it: neither another open file
// of this process nor a process that is still alive. A killed process's
// file is one.
TEST(TempFilesTest, OnlyFilesNobodyHoldsAreRemovedAsLeftovers) {
  zvtest::TempDir Dir;
  TFsFd Living;
  std::string LivingPath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".living", O_WRONLY, 0600, Living, LivingPath), 0u);

  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TFsFd Fd;
    std::string Path;
    if (TempCreateLocked(Dir.path(), ".killed", O_WRONLY, 0600, Fd, Path) != 0) _exit(1);
    (void)!write(Ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char Byte = 0;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  close(Ready[0]);
  close(Ready[1]);

  // The child is alive: its file is in use.
  std::string KilledName;
  for (const auto& Item : fs::directory_iterator(Dir.path())) {
    const std::string Name = Item.path().filename();
    if (Name.rfind(".killed.", 0) == 0) KilledName = Name;
  }
  ASSERT_FALSE(KilledName.empty());
  bool Removed = true;
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), KilledName, Removed), 0u);
  EXPECT_FALSE(Removed);

  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), KilledName, Removed), 0u);
  EXPECT_TRUE(Removed);
  EXPECT_FALSE(fs::exists(Dir / KilledName));

  const std::string LivingName = fs::path(LivingPath).filename();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_FALSE(Removed);
  EXPECT_TRUE(fs::exists(LivingPath));
  // A second descriptor keeps the lock while the writer closes its own.
  TFsFd Holder;
  ASSERT_EQ(TempKeepLock(Living, Holder), 0u);
  Living.Close();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_FALSE(Removed);
  Holder.Close();
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), LivingName, Removed), 0u);
  EXPECT_TRUE(Removed);

  // Only plain files; a missing one is no error.
  fs::create_directory(Dir / ".dir.0123456789ab.tmp");
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), ".dir.0123456789ab.tmp", Removed), 0u);
  EXPECT_FALSE(Removed);
  fs::create_symlink("/etc/hostname", Dir / ".link.0123456789ab.tmp");
  TempRemoveLeftover(Dir.path(), ".link.0123456789ab.tmp", Removed);
  EXPECT_FALSE(Removed);
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  EXPECT_EQ(TempRemoveLeftover(Dir.path(), ".gone.0123456789ab.tmp", Removed), 0u);
  EXPECT_FALSE(Removed);
}

// A link a run makes of one of its files (a security copy, a former part
// kept aside) is held from before it has its name until the run lets it
// go: no cleanup or sweep takes it meanwhile, and once let go it is a
// leftover like any other. The file keeps its content under both names.
TEST(TempFilesTest, ALinkTemporaryIsHeldForItsWholeLife) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "copy.dat", "the old version\n");
  TFsFd Folder;
  ASSERT_EQ(FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);
  const std::string Link = TempFileName(".copy.bak.dat", TempUniqueValue());
  TFsFd Held;
  ASSERT_EQ(TempLinkLockedAt(Folder.Get(), "copy.dat", Folder.Get(), Link, Held), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / Link), "the old version\n");
  EXPECT_TRUE(TempIsHeldAt(Folder.Get(), Link));
  bool Living = false, Removed = true;
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), Link, Living), 0u);
  EXPECT_TRUE(Living);
  EXPECT_EQ(TempRemoveLeftoverAt(Folder.Get(), Link, Removed), 0u);
  EXPECT_FALSE(Removed);
  EXPECT_TRUE(fs::exists(Dir / Link));
  // A name that is taken stays as it is.
  TFsFd Again;
  EXPECT_EQ(TempLinkLockedAt(Folder.Get(), "copy.dat", Folder.Get(), Link, Again),
            ERROR_FILE_EXISTS);
  Held.Close();
  EXPECT_EQ(TempRemoveLeftoverAt(Folder.Get(), Link, Removed), 0u);
  EXPECT_TRUE(Removed);
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "copy.dat"), "the old version\n");
}

// A symbolic link takes no lock: a run that makes one under a hidden name
// makes it in a part's form beside a held temporary of its own. A cleanup
// leaves such a link while the temporary is held and takes it after, and
// takes a link of that form with no held temporary at once; what it leads
// to is never touched.
TEST(TempFilesTest, ALinkBesideAHeldTemporaryIsLiving) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "target.txt", "where the link leads\n");
  TFsFd Folder;
  ASSERT_EQ(FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);
  TFsFd Holder;
  std::string Held;
  ASSERT_EQ(TempCreateLockedAt(Folder.Get(), ".to-target", O_RDWR, 0600, Holder, Held), 0u);
  const std::string Link = Held.substr(0, Held.size() - 4) + ".z01";
  fs::create_symlink("target.txt", Dir / Link);
  const std::string Alone = TempFileName(".other", TempUniqueValue());
  const std::string AloneLink = Alone.substr(0, Alone.size() - 4) + ".z01";
  fs::create_symlink("target.txt", Dir / AloneLink);

  EXPECT_TRUE(TempIsLivingAt(Folder.Get(), Link));
  bool Living = false;
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), Link, Living), 0u);
  EXPECT_TRUE(Living);
  EXPECT_TRUE(fs::is_symlink(Dir / Link));
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), AloneLink, Living), 0u);
  EXPECT_FALSE(Living);
  EXPECT_FALSE(fs::is_symlink(Dir / AloneLink));

  Holder.Close();
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), Link, Living), 0u);
  EXPECT_FALSE(Living);
  EXPECT_FALSE(fs::is_symlink(Dir / Link));
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "target.txt"), "where the link leads\n");
}

}  // namespace

// The parts of a split archive are a living writer's while it holds its
// temporary, and also at the moment between two parts, when the temporary
// has just become the part it finished and the next one is not made yet.
TEST(TempFilesTest, APartOfASplitArchiveBeingWrittenIsLiving) {
  zvtest::TempDir Dir;
  TFsFd Writer;
  std::string TempPath;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".set.zip", O_WRONLY, 0600, Writer, TempPath), 0u);
  const std::string TempName = fs::path(TempPath).filename();
  ASSERT_GT(TempName.size(), 4u);
  const std::string Base = TempName.substr(0, TempName.size() - 4);
  { std::ofstream(Dir / (Base + ".z01")) << "part 1"; }
  TFsFd Folder;
  ASSERT_EQ(FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);

  EXPECT_TRUE(TempIsLivingAt(Folder.Get(), Base + ".z01"));
  // The writer's second part: its temporary renamed, its lock still on it,
  // and the next temporary made but not yet locked.
  ASSERT_EQ(std::rename(TempPath.c_str(), (Dir / (Base + ".z02")).c_str()), 0);
  { std::ofstream(TempPath) << "part 3"; }
  for (const std::string& Name : {Base + ".z01", TempName}) {
    EXPECT_TRUE(TempIsLivingAt(Folder.Get(), Name)) << Name;
    bool Removed = true, Living = false;
    EXPECT_EQ(TempRemoveLeftoverAt(Folder.Get(), Name, Removed), 0u);
    EXPECT_FALSE(Removed) << Name;
    EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), Name, Living), 0u);
    EXPECT_TRUE(Living) << Name;
    EXPECT_TRUE(fs::exists(Dir / Name)) << Name;
  }
  // The writer takes the new temporary; a look of a sweep at that moment
  // does not keep it from that.
  TFsFd Look;
  ASSERT_EQ(FsOpen(TempPath, O_RDONLY, 0, Look), 0u);
  struct flock Read {};
  Read.l_type = F_RDLCK;
  ASSERT_EQ(fcntl(Look.Get(), F_OFD_SETLK, &Read), 0);
  std::thread LetGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Look.Close();
  });
  TFsFd Next;
  EXPECT_EQ(TempLockPath(TempPath, Next), 0u);
  LetGo.join();
  Writer = std::move(Next);
  EXPECT_TRUE(TempIsLivingAt(Folder.Get(), Base + ".z02"));
  // A writer that is gone leaves parts nobody holds.
  Writer.Close();
  for (const std::string& Name : {Base + ".z01", Base + ".z02", TempName})
    EXPECT_FALSE(TempIsLivingAt(Folder.Get(), Name)) << Name;
  bool Removed = false, Living = true;
  EXPECT_EQ(TempRemoveLeftoverAt(Folder.Get(), Base + ".z01", Removed), 0u);
  EXPECT_TRUE(Removed);
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), TempName, Living), 0u);
  EXPECT_FALSE(Living);
  EXPECT_FALSE(fs::exists(Dir / TempName));
  // Gone since it was listed: its run put it in place.
  EXPECT_EQ(TempRemoveUnlessLivingAt(Folder.Get(), TempName, Living), 0u);
  EXPECT_TRUE(Living);
}
