// A tree with symbolic links of every kind goes through a backup that keeps
// links and comes back with each link as it was, run by the program itself
// from a terminal: the backup, then the restore into another folder and into
// the original one, for a local destination and for a server. A user's files
// that carry the program's names (x.zvlink, d/$MountPoints.zvu) come back as
// the files they are, and a backup location's placeholders are read without
// following a link or waiting on a fifo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "FtpServerParams.h"
#include "RestoreFixture.h"
#include "support/FtpTestServer.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

class LinksEndToEndTest : public TRestoreFixture {
 protected:
  // Files and folders, and ten links: relative and absolute, to files and
  // to folders, inside the tree and out of it, one leading nowhere, one
  // back up to the tree's root, one with dots in its name.
  void MakeLinkTree() {
    PutFile(Src + "/file.txt", "file\n", kBaseTime);
    PutFile(Src + "/dir/inner.txt", "inner\n", kBaseTime);
    PutFile(Src + "/dir/sub/deep.txt", "deep\n", kBaseTime);
    PutFile(Outside + "/o.txt", "outside\n", kBaseTime);
    const std::pair<const char*, std::string> Links[] = {
        {"rel_file", "file.txt"},
        {"rel_dir", "dir"},
        {"abs_file", Src + "/file.txt"},
        {"abs_dir", Src + "/dir"},
        {"out_rel_file", "../../outside/o.txt"},
        {"out_abs_dir", Outside},
        {"dangling", "no/such/thing"},
        {"dir/up_file", "../file.txt"},
        {"dir/sub/root", "../.."},
        {"dot.name.txt", "dir/inner.txt"},
    };
    for (const auto& [Link, Text] : Links) fs::create_symlink(Text, Src + "/" + Link);
    ASSERT_EQ(LinesOf(LinksBelow(Src)), 10u);
  }

  // Every link below Root with its text, as find names them, sorted.
  static std::string LinksBelow(const std::string& Root) {
    return zvtest::Run("cd " + ShellQuote(Root) + " && find . -type l -printf '%P -> %l\\n' | sort")
        .out;
  }
  static size_t LinesOf(const std::string& Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
  }

  // The files and links below A and B are the same (links compared as
  // links, never followed).
  void ExpectSameTree(const std::string& A, const std::string& B) {
    EXPECT_EQ(LinksBelow(B), LinksBelow(A));
    const zvtest::CommandResult Diff =
        zvtest::Run("diff -r --no-dereference " + ShellQuote(A) + " " + ShellQuote(B) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  }

  // The restore of Location into Target (the original folders when empty)
  // with links, run by the program; its exit code.
  void Restore(const std::string& Location, const std::string& Target,
               const std::function<void(TRestoreTask&)>& Adjust = {}) {
    const zvtest::CommandResult R = RunRestoreOf(Location, Target, Adjust);
    EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
  }
  zvtest::CommandResult RunRestoreOf(const std::string& Location, const std::string& Target,
                                     const std::function<void(TRestoreTask&)>& Adjust = {}) {
    fs::remove(RestoreLog);
    const std::string Task = WriteRestoreTask(Location, Target, [&](TRestoreTask& T) {
      T.AllowJunctions = true;
      T.Origin = Target.empty();
      if (Adjust) Adjust(T);
    });
    return Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
  }

  // A user's own files with the placeholder's name: one beside a link of
  // the name it would stand for, one of four lines like a placeholder's.
  void MakeLookalikes() {
    PutFile(Src + "/file.txt", "file\n", kBaseTime);
    PutFile(Src + "/x.zvlink", "the user's own x.zvlink\n", kBaseTime);
    fs::create_symlink("file.txt", Src + "/x");
    PutFile(Src + "/notes.zvlink", "shopping\r\n/etc/passwd\r\n2\r\nline four\r\n", kBaseTime);
    // This version's form, with a proof the program did not make.
    PutFile(Src + "/forged.zvlink",
            "\xEF\xBB\xBF# Junction " + std::string(24, '0') + "\r\n/etc\r\n2\r\n/etc\r\n",
            kBaseTime);
  }

  // The links of Src removed, so that an in-place restore has them to make.
  void RemoveLinks() { zvtest::Run("find " + ShellQuote(Src) + " -type l -delete"); }
};

TEST_F(LinksEndToEndTest, EveryLinkComesBackWithItsTextFromACopy) {
  MakeLinkTree();
  const std::string Saved = Dir / "saved";
  zvtest::Run("cp -a " + ShellQuote(Src) + " " + ShellQuote(Saved));
  const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.IgnoreJunctions = false;
    T.UseJunctions = false;
  });
  const zvtest::CommandResult R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  ASSERT_EQ(R.exitCode, 0) << R.out << LogText();
  // Nothing where a link leads was copied, nothing left the tree.
  EXPECT_FALSE(fs::exists(MirrorOfSrc() + "/out_abs_dir"));
  EXPECT_FALSE(fs::exists(MirrorOfSrc() + "/rel_dir"));

  SCOPED_TRACE("into another folder");
  Restore(MirrorOfSrc(), Out);
  ExpectSameTree(Saved, Out);

  SCOPED_TRACE("in place");
  RemoveLinks();
  Restore(MirrorOfSrc(), "");
  ExpectSameTree(Saved, Src);
  // Where the links lead, nothing was written.
  EXPECT_EQ(FilesBelow(Outside), std::set<std::string>{"o.txt"});
}

TEST_F(LinksEndToEndTest, EveryLinkComesBackWithItsTextFromAServer) {
  zvtest::FtpTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  MakeLinkTree();
  const std::string Saved = Dir / "saved";
  zvtest::Run("cp -a " + ShellQuote(Src) + " " + ShellQuote(Saved));
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
    T.DestMode = 2;
    T.BuFtp = true;
    T.IgnoreJunctions = false;
    SetServer(T.FtpPar, Info);
  });
  const zvtest::CommandResult R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  ASSERT_EQ(R.exitCode, 0) << R.out << LogText();
  // The server holds placeholders, never links.
  EXPECT_EQ(LinksBelow(Server.Home()), "");

  const auto FromServer = [&](TRestoreTask& T) {
    T.RsFtp = true;
    SetServer(T.FtpPar, Info);
  };
  SCOPED_TRACE("into another folder");
  Restore("", Out, FromServer);
  ExpectSameTree(Saved, Out);

  SCOPED_TRACE("in place");
  RemoveLinks();
  Restore("", Src, FromServer);
  ExpectSameTree(Saved, Src);
  EXPECT_EQ(FilesBelow(Outside), std::set<std::string>{"o.txt"});
}

// A link x beside a user's x.zvlink: both keep their copies (the
// placeholder takes another name), and a user's four-line notes.zvlink and
// a file in the placeholder's own form without the program's proof never
// become links, with links restored or not, locally and on a server.
TEST_F(LinksEndToEndTest, AUsersZvlinkFilesComeBackAsFiles) {
  zvtest::FtpTestServer Server;
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  for (const bool OnServer : {false, true}) {
    SCOPED_TRACE(OnServer ? "server" : "local");
    if (OnServer && !Server.Ok()) GTEST_SKIP() << Server.Error();
    fs::remove_all(Src);
    fs::remove_all(Out);
    fs::remove_all(Dest);
    MakeLookalikes();
    // A byte copy of a placeholder the program wrote, kept by the user as a
    // file of its own under another name.
    {
      const std::string First = WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.IgnoreJunctions = false; });
      ASSERT_EQ(Zembra("-force -prompt:quiet " + ShellQuote(First)).exitCode, 0) << LogText();
      const std::string Proven = zvtest::ReadFileBytes(MirrorOfSrc() + "/x.1.zvlink");
      ASSERT_NE(Proven.find("# Junction "), std::string::npos) << Proven;
      PutFile(Src + "/copy.zvlink", Proven, kBaseTime);
      fs::remove_all(Dest);
    }
    const std::string Saved = Dir / "saved";
    fs::remove_all(Saved);
    zvtest::Run("cp -a " + ShellQuote(Src) + " " + ShellQuote(Saved));
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.IgnoreJunctions = false;
      if (!OnServer) return;
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Info);
    });
    const zvtest::CommandResult R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    ASSERT_EQ(R.exitCode, 0) << R.out << LogText();
    const auto Where = [&](TRestoreTask& T) {
      if (!OnServer) return;
      T.RsFtp = true;
      SetServer(T.FtpPar, Info);
    };
    const std::string Location = OnServer ? std::string() : MirrorOfSrc();

    Restore(Location, Out, Where);
    ExpectSameTree(Saved, Out);

    fs::remove_all(Out);
    Restore(Location, Out, [&](TRestoreTask& T) {
      Where(T);
      T.AllowJunctions = false;
    });
    EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"file.txt", "notes.zvlink", "x.zvlink",
                                                      "forged.zvlink", "copy.zvlink"}));
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/forged.zvlink"),
              zvtest::ReadFileBytes(Saved + "/forged.zvlink"));
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/x.zvlink"), "the user's own x.zvlink\n");
  }
}

// A backup location written by someone else: only a placeholder in a form
// the program writes is a link; anything else comes back as the file it is,
// whole. A placeholder that is a fifo or a link is not waited on nor
// followed, and the rest of the tree still comes back.
TEST_F(LinksEndToEndTest, APlaceholderIsALinkOnlyInTheProgramsOwnForm) {
  const std::string Store = Dir / "store";
  const std::string Head = "\xEF\xBB\xBF# Junction\r\n";
  const std::string Secret = Dir / "secret.txt";
  PutFile(Secret, Head + "/etc\r\n1\r\nline three\r\nSECRET-LINE-4\r\n", kBaseTime);
  chmod(Secret.c_str(), 0600);
  struct TFile {
    const char* Name;
    std::string Content;
  } const Files[] = {
      {"own.zvlink", Head + "/data/own\r\n2\r\nrel/own\r\n"},
      {"older.zvlink", Head + "/data/older\r\n1\r\n"},
      {"fifth.zvlink", Head + "/data/f\r\n2\r\nrel/f\r\nfifth\r\nsixth\r\n"},
      {"nul.zvlink", Head + "/data/n\r\n2\r\nrel" + std::string(1, '\0') + "/n\r\n"},
      {"four.zvlink", "one\r\n/data/four\r\n2\r\nfour\r\n"},
      // A file the backup kept from before it became a link.
      {"both", "the file\n"},
      {"both.zvlink", Head + "/data/both\r\n2\r\nboth-link\r\n"},
      {"d/plain.txt", "plain\n"},
  };
  for (const TFile& F : Files) PutFile(Store + "/" + F.Name, F.Content, kBaseTime);
  ASSERT_EQ(mkfifo((Store + "/d/fifo.zvlink").c_str(), 0600), 0);
  fs::create_symlink(Secret, Store + "/d/secret.zvlink");

  const zvtest::CommandResult R = RunRestoreOf(Store, Out);
  // The link of "both" and the two placeholders that are no files are
  // errors of the run, each named.
  EXPECT_NE(R.exitCode, 0) << R.out;
  const std::string Log = RestoreLogText();
  for (const char* Named : {"both.zvlink", "fifo.zvlink", "secret.zvlink"})
    EXPECT_NE(Log.find(Named), std::string::npos) << Named << "\n" << Log;

  EXPECT_EQ(LinksBelow(Out), "older -> /data/older\nown -> rel/own\n");
  for (const char* Name : {"fifth.zvlink", "nul.zvlink", "four.zvlink", "both", "d/plain.txt"}) {
    const auto File = std::find_if(std::begin(Files), std::end(Files),
                                   [&](const TFile& F) { return std::string(F.Name) == Name; });
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/" + Name), File->Content) << Name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out + "/d/secret")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out + "/d/fifo")));
}

// A placeholder of the earlier form carries no proof: where another account
// could have written it (its own file, or one in a folder that account may
// write in), it comes back as the file it is, and the log says so once.
// This account's own, in a folder no other account may change, is a link.
TEST_F(LinksEndToEndTest, AnEarlierPlaceholderAnotherAccountCouldHaveWrittenStaysAFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to give files away";
  const std::string Store = Dir / "store";
  const std::string Head = "\xEF\xBB\xBF# Junction\r\n";
  const std::string Theirs = Head + "/data/t\r\n2\r\n../../precious\r\n";
  const std::string Open = Head + "/data/m\r\n2\r\nrel/m\r\n";
  PutFile(Store + "/own.zvlink", Head + "/data/own\r\n2\r\nrel/own\r\n", kBaseTime);
  PutFile(Store + "/theirs.zvlink", Theirs, kBaseTime);
  PutFile(Store + "/open/mine.zvlink", Open, kBaseTime);
  PutFile(Store + "/open/also.zvlink", Open, kBaseTime);
  ASSERT_EQ(chown((Store + "/theirs.zvlink").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((Store + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(Store.c_str(), 0755), 0);

  const zvtest::CommandResult R = RunRestoreOf(Store, Out);
  const std::string Log = RestoreLogText();
  EXPECT_EQ(LinksBelow(Out), "own -> rel/own\n") << R.out << Log;
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/theirs.zvlink"), Theirs);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/open/mine.zvlink"), Open);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/open/also.zvlink"), Open);
  const std::string Said = "are restored as files, not as links";
  const size_t First = Log.find(Said);
  EXPECT_NE(First, std::string::npos) << Log;
  EXPECT_EQ(Log.find(Said, First + 1), std::string::npos) << Log;
}

// The record of mount points is the program's only at the backup's base: a
// user's d/$MountPoints.zvu below the top of a source is backed up and
// restored as any file, locally and on a server, while the base's own
// record never comes back as a file.
TEST_F(LinksEndToEndTest, AUsersMountPointsFileBelowTheTopIsBackedUp) {
  zvtest::FtpTestServer Server;
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  PutFile(Src + "/d/$MountPoints.zvu", "the user's own\n", kBaseTime);
  for (const bool OnServer : {false, true}) {
    SCOPED_TRACE(OnServer ? "server" : "local");
    if (OnServer && !Server.Ok()) GTEST_SKIP() << Server.Error();
    fs::remove_all(Out);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      if (!OnServer) return;
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Info);
    });
    const zvtest::CommandResult R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    ASSERT_EQ(R.exitCode, 0) << R.out << LogText();
    const std::string Base = OnServer ? Server.Home() + "/bu" : std::string(Dest);
    // The base's record, as a run with a disk mounted inside a source leaves it.
    PutFile(Base + "/$MountPoints.zvu", "# Zembra mount points\n" + Src + "/m\n# end\n",
            kBaseTime);
    // The whole backup from its base: the user's file comes back, the record not.
    Restore(OnServer ? std::string() : Base, Out, [&](TRestoreTask& T) {
      if (!OnServer) return;
      T.RsFtp = true;
      SetServer(T.FtpPar, Info);
    });
    const std::string Copy = OnServer ? Out : MirrorOfSrc().replace(0, Dest.size(), Out);
    EXPECT_EQ(zvtest::ReadFileBytes(Copy + "/d/$MountPoints.zvu"), "the user's own\n");
    EXPECT_FALSE(fs::exists(Out + "/$MountPoints.zvu"));
  }
}

}  // namespace
}  // namespace zvrestore
