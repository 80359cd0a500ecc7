// A backup restores from itself alone: what proves the program's gzip
// copies and link placeholders travels with the backup, so a restore by the
// same account with a fresh home (a new machine, the old disk gone) brings
// every file back as it was backed up: packed copies unpacked with their
// exact times, links as links, the user's own notes.gz and y.gz.gz as they
// are. Run by the program itself from a terminal, locally and from a server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "FtpServerParams.h"
#include "RestoreFixture.h"
#include "platform/CopyKeys.h"
#include "support/FtpTestServer.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

int64_t MtimeNs(const std::string& Path) {
  struct stat St {};
  if (lstat(Path.c_str(), &St) != 0) return -1;
  return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

void SetMtimeNs(const std::string& Path, int64_t Sec, long Nsec) {
  const timespec Times[2] = {{Sec, Nsec}, {Sec, Nsec}};
  utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW);
}

// The folder below Root that holds Name; empty when none does.
std::string FolderHolding(const std::string& Root, const std::string& Name) {
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Root, Ec);
       It != fs::recursive_directory_iterator(); It.increment(Ec))
    if (It->path().filename() == Name) return It->path().parent_path();
  return std::string();
}

class FreshHomeEndToEndTest : public TRestoreFixture {
 protected:
  // Files with times between whole seconds, the user's own gzip files
  // (kept as they are: their type is packed already), and links.
  void MakeTree() {
    PutFile(Src + "/a.txt", std::string(5000, 'a'), kBaseTime);
    SetMtimeNs(Src + "/a.txt", kBaseTime, 900000000);
    PutFile(Src + "/sub/b.log", "bravo\n", kBaseTime);
    SetMtimeNs(Src + "/sub/b.log", kBaseTime + 7, 100000000);
    zvtest::Run("printf 'the user' | gzip -c > " + ShellQuote(Src + "/notes.gz") +
                " && gzip -c " + ShellQuote(Src + "/notes.gz") + " > " +
                ShellQuote(Src + "/y.gz.gz"));
    PutFile(Src + "/x.zvlink", "the user's own x.zvlink\n", kBaseTime);
    fs::create_symlink("a.txt", Src + "/x");
    fs::create_symlink("../sub", Src + "/sub/up");
    fs::create_symlink(Outside, Src + "/away");
    SetMtime(Src + "/sub", kBaseTime + 200);
  }

  // Exact: the gzip copies are dated to the 100 ns a copy keeps (a server
  // and the ".enc" header keep whole seconds).
  void ExpectSameTree(const std::string& A, const std::string& B, bool Exact) {
    const zvtest::CommandResult Diff =
        zvtest::Run("diff -r --no-dereference " + ShellQuote(A) + " " + ShellQuote(B) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out << RestoreLogText();
    const std::string Links = "find . -type l -printf '%P -> %l\\n' | sort";
    EXPECT_EQ(zvtest::Run("cd " + ShellQuote(B) + " && " + Links).out,
              zvtest::Run("cd " + ShellQuote(A) + " && " + Links).out);
    if (!Exact) return;
    for (const char* File : {"a.txt", "sub/b.log"})
      EXPECT_EQ(MtimeNs(B + "/" + File) / 100, MtimeNs(A + "/" + File) / 100) << File;
  }
};

TEST_F(FreshHomeEndToEndTest, GzipAndPlaceholderBackupsRestoreWithAFreshHome) {
  zvtest::FtpTestServer Server;
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Method;
    bool Packed;
  };
  const TCase Cases[] = {
      {"gzip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.NoCompTypes = "gz";
       },
       true},
      {"encrypted gzip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.NoCompTypes = "gz";
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       true},
      {"separate files", [](TBackupTaskData&) {}, false},
  };
  MakeTree();
  const std::string Saved = Dir / "saved";
  zvtest::Run("cp -a " + ShellQuote(Src) + " " + ShellQuote(Saved));
  for (const bool OnServer : {false, true}) {
    if (OnServer && !Server.Ok()) GTEST_SKIP() << Server.Error();
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (OnServer ? " from a server" : " locally"));
      fs::remove_all(Dest);
      fs::remove_all(Out);
      fs::remove_all(Server.Home() + "/bu");
      fs::remove_all(Dir / "old-home");
      fs::remove_all(Dir / "new-home");
      HomeName = "old-home";
      const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
        T.IgnoreJunctions = false;
        Case.Method(T);
        if (!OnServer) return;
        T.DestMode = 2;
        T.BuFtp = true;
        SetServer(T.FtpPar, Info);
      });
      const zvtest::CommandResult B = Zembra("-force -prompt:quiet " + ShellQuote(Task));
      ASSERT_EQ(B.exitCode, 0) << B.out << LogText();
      const std::string Base = OnServer ? Server.Home() + "/bu" : std::string(Dest);
      ASSERT_TRUE(fs::is_regular_file(Base + "/" + kCopyKeyRecordName));
      if (!OnServer) {
        EXPECT_EQ(ModeOf(Base + "/" + kCopyKeyRecordName), 0600u);
      }
      const std::string Copies = FolderHolding(Base, "sub");
      ASSERT_FALSE(Copies.empty());

      // The old home is gone: a new one restores.
      HomeName = "new-home";
      const std::string Restore = WriteRestoreTask(
          OnServer ? std::string() : Copies, Out, [&](TRestoreTask& T) {
            T.AllowJunctions = true;
            T.DefPwd = kPassword;
            if (!OnServer) return;
            T.RsFtp = true;
            SetServer(T.FtpPar, Info);
          });
      const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Restore));
      EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
      const std::string Restored = FolderHolding(Out, "notes.gz");
      ASSERT_FALSE(Restored.empty()) << RestoreLogText();
      EXPECT_FALSE(fs::exists(Restored + "/" + kCopyKeyRecordName));
      ExpectSameTree(Saved, Restored, !OnServer && Case.Packed);
    }
  }
}

// A record of keys that another account may change proves nothing: the
// copies come back as the files they are, and the restore names it.
TEST_F(FreshHomeEndToEndTest, AKeyRecordOthersMayWriteIsIgnored) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  HomeName = "old-home";
  const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.Compress = true; });
  ASSERT_EQ(Zembra("-force -prompt:quiet " + ShellQuote(Task)).exitCode, 0) << LogText();
  const std::string Record = std::string(Dest) + "/" + kCopyKeyRecordName;
  ASSERT_EQ(chmod(Record.c_str(), 0666), 0);
  HomeName = "new-home";
  const std::string Restore = WriteRestoreTask(FolderHolding(Dest, "a.txt.gz"), Out);
  const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Restore));
  EXPECT_NE(R.exitCode, 0) << RestoreLogText();
  EXPECT_TRUE(fs::exists(FolderHolding(Out, "a.txt.gz") + "/a.txt.gz")) << RestoreLogText();
  EXPECT_NE(RestoreLogText().find(kCopyKeyRecordName), std::string::npos) << RestoreLogText();
}

// Root restoring an account's backup for it trusts the record that account
// keeps in its own backup folder, and no record of a third account there:
// for its gzip copies and its link placeholders alike.
TEST_F(FreshHomeEndToEndTest, RootTrustsTheRecordOfTheAccountWhoseBackupItRestores) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "bravo\n", kBaseTime);
  fs::create_symlink("../a.txt", Src + "/sub/x");
  HomeName = "old-home";
  const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.Compress = true;
    T.IgnoreJunctions = false;
  });
  ASSERT_EQ(Zembra("-force -prompt:quiet " + ShellQuote(Task)).exitCode, 0) << LogText();
  // The backup, its record and every folder of it become the account's, as
  // when that account made it.
  ASSERT_EQ(zvtest::Run("chown -R nobody: " + ShellQuote(Dest)).exitCode, 0);
  const std::string Record = std::string(Dest) + "/" + kCopyKeyRecordName;
  struct TCase {
    const char* Name;
    const char* RecordOwner;
    bool Unpacked;
  };
  const TCase Cases[] = {
      {"the folder's account", "nobody", true},
      {"a third account", "daemon", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Chown = std::string("chown ") + Case.RecordOwner + " " + ShellQuote(Record);
    ASSERT_EQ(zvtest::Run(Chown).exitCode, 0);
    fs::remove_all(Out);
    fs::remove_all(Dir / "new-home");
    HomeName = "new-home";
    const std::string Restore = WriteRestoreTask(FolderHolding(Dest, "a.txt.gz"), Out);
    const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Restore));
    const std::string Restored = FolderHolding(Out, "sub");
    ASSERT_FALSE(Restored.empty()) << RestoreLogText();
    for (const char* File : {"a.txt", "sub/b.txt"}) {
      EXPECT_EQ(fs::exists(Restored + "/" + File), Case.Unpacked) << File << RestoreLogText();
      EXPECT_EQ(fs::exists(Restored + "/" + File + ".gz"), !Case.Unpacked) << File;
    }
    // The link placeholder is proven the same way: a link again, or the
    // file it is.
    EXPECT_EQ(fs::is_symlink(Restored + "/sub/x"), Case.Unpacked) << RestoreLogText();
    EXPECT_EQ(fs::exists(Restored + "/sub/x.zvlink"), !Case.Unpacked) << RestoreLogText();
    if (Case.Unpacked) {
      EXPECT_EQ(fs::read_symlink(Restored + "/sub/x"), "../a.txt");
      EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
      EXPECT_EQ(zvtest::ReadFileBytes(Restored + "/a.txt"), "alpha\n");
    } else {
      EXPECT_NE(RestoreLogText().find(kCopyKeyRecordName), std::string::npos) << RestoreLogText();
    }
  }
}

}  // namespace
}  // namespace zvrestore
