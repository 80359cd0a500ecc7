// A tree with symbolic links of every kind goes through a backup that keeps
// links and comes back with each link as it was, run by the program itself
// from a terminal: the backup, then the restore into another folder and into
// the original one, for a local destination and for a server.
#include <gtest/gtest.h>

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
    fs::remove(RestoreLog);
    const std::string Task = WriteRestoreTask(Location, Target, [&](TRestoreTask& T) {
      T.AllowJunctions = true;
      T.Origin = Target.empty();
      if (Adjust) Adjust(T);
    });
    const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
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

}  // namespace
}  // namespace zvrestore
