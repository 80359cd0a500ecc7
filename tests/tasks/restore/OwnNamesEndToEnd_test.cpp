// Files of the users that carry the form of the program's temporary names
// (".NAME.<12 hex digits>.tmp") but not its proof go through the program
// itself, from a terminal, as any other file: backed up, kept at the
// destination when the source loses them and when the source never had
// them, restored with their contents, and left alone in a restore target;
// for a local destination and for a server.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "FtpServerParams.h"
#include "RestoreFixture.h"
#include "support/FtpTestServer.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

class OwnNamesEndToEndTest : public TRestoreFixture {
protected:
  // The folder below Root that holds Name; empty when none does.
  static std::string FolderHolding(const std::string& Root, const std::string& Name) {
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Root, Ec); It != fs::recursive_directory_iterator();
         It.increment(Ec))
      if (It->path().filename() == Name) return It->path().parent_path();
    return std::string();
  }

  int Backup(const std::string& Task) {
    const zvtest::CommandResult R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 0) << R.out << LogText();
    return R.exitCode;
  }
};

TEST_F(OwnNamesEndToEndTest, UsersFilesOfTheTemporariesFormAreBackedUpKeptAndRestored) {
  zvtest::FtpTestServer Server;
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  const std::string Gone = ".old.abcdefabcdef.tmp";
  const std::string Stays = ".report.0123456789ab.tmp";
  const std::string AtDest = ".mine.fedcba987654.tmp";
  const std::string InTarget = ".draft.00000000abcd.tmp";
  for (const bool OnServer : {false, true}) {
    SCOPED_TRACE(OnServer ? "server" : "local");
    if (OnServer && !Server.Ok()) GTEST_SKIP() << Server.Error();
    for (const std::string& Folder : {Src, std::string(Dest), Out}) fs::remove_all(Folder);
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/" + Gone, "the user's old\n", kBaseTime);
    PutFile(Src + "/" + Stays, "the user's report\n", kBaseTime);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      if (!OnServer) return;
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Info);
    });
    if (Backup(Task) != 0) continue;
    const std::string Copies =
        FolderHolding(OnServer ? Server.Home() + "/bu" : std::string(Dest), "a.txt");
    ASSERT_FALSE(Copies.empty());
    EXPECT_EQ(zvtest::ReadFileBytes(Copies + "/" + Gone), "the user's old\n");

    // The source loses one; the destination gets one of the user's own.
    fs::remove(Src + "/" + Gone);
    PutFile(Copies + "/" + AtDest, "the user's mine\n", kBaseTime);
    Backup(Task);
    EXPECT_EQ(zvtest::ReadFileBytes(Copies + "/" + Gone), "the user's old\n") << LogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Copies + "/" + Stays), "the user's report\n");
    EXPECT_EQ(zvtest::ReadFileBytes(Copies + "/" + AtDest), "the user's mine\n");

    PutFile(Out + "/" + InTarget, "the user's draft\n", kBaseTime);
    const std::string Restore = WriteRestoreTask(OnServer ? std::string() : MirrorOfSrc(), Out,
                                                 [&](TRestoreTask& T) {
                                                   if (!OnServer) return;
                                                   T.RsFtp = true;
                                                   SetServer(T.FtpPar, Info);
                                                 });
    const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Restore));
    EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
    const std::string Restored = FolderHolding(Out, "a.txt");
    ASSERT_FALSE(Restored.empty()) << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Restored + "/" + Gone), "the user's old\n");
    EXPECT_EQ(zvtest::ReadFileBytes(Restored + "/" + Stays), "the user's report\n");
    EXPECT_EQ(zvtest::ReadFileBytes(Restored + "/" + AtDest), "the user's mine\n");
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/" + InTarget), "the user's draft\n");
    EXPECT_EQ(RestoreLogText().find("interrupted run"), std::string::npos) << RestoreLogText();
    EXPECT_EQ(LogText().find("interrupted run"), std::string::npos) << LogText();
  }
}

}  // namespace
}  // namespace zvrestore
