// The remote folder browser's logic: remote parent paths, the order of the
// folders, browsing a real server (which never creates a folder), and the
// worker's order of replies and its cancel of a server that hangs.
#include "transfer/FtpDirBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/FtpTestServer.h"
#include "support/SilentServer.h"

namespace {

TFtpParams ParamsFor(uint16_t Port, const std::string& User, const std::string& Password) {
  TFtpParams Par;
  // The reset comes first, so that the values assigned below it survive and the remaining fields
  // hold its defaults.
  ResetFtpParams(Par);
  Par.Host = "127.0.0.1";
  Par.Port = Port;
  Par.Username = User;
  Par.Password = Password;
  return Par;
}

// Collects the worker's replies.
struct Replies {
  // Guards List, which the delivery callback fills while the test thread waits on it.
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::vector<TFtpDirReply> List;

  // The callback keeps a pointer to this object, so a Replies has to outlive the worker it is
  // given to. Both uses below declare it before the worker, which is therefore destroyed first.
  TFtpDirWorker::TDeliver Deliver() {
    return [this](TFtpDirReply Reply) {
      std::lock_guard<std::mutex> Lock(Mutex);
      List.push_back(std::move(Reply));
      Arrived.notify_all();
    };
  }
  // Replies that came in before the call count too, because the size is tested under the lock
  // before the first wait. A false result means the limit passed.
  bool WaitFor(size_t Count, std::chrono::seconds Limit) {
    std::unique_lock<std::mutex> Lock(Mutex);
    return Arrived.wait_for(Lock, Limit, [&] { return List.size() >= Count; });
  }
};

TEST(FtpDirBrowser, ParentsAndFolderOrder) {
  // The root is its own parent, a trailing slash does not count as a level, and backslashes are
  // read as slashes: \x\y gives /x.
  const std::pair<const char*, const char*> Parents[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"", "/"}, {"\\x\\y", "/x"}};
  for (const auto& [Dir, Parent] : Parents) EXPECT_EQ(FtpParentDir(Dir), Parent) << Dir;
  // Case decides only between equal names, so Alpha precedes alpha and both precede beta. An
  // underscore (0x5F) sorts before a lower-case a (0x61) but after an upper-case Z (0x5A), so _x
  // in front fits a comparison in lower case.
  std::vector<std::string> Names = {"beta", "Alpha", "alpha", "Zeta", "_x"};
  SortFolderNames(Names);
  EXPECT_EQ(Names, (std::vector<std::string>{"_x", "Alpha", "alpha", "beta", "Zeta"}));
}

TEST(FtpDirBrowser, BrowsesARealServerWithoutCreatingFolders) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  for (const char* Dir : {"b", "a", "a/sub", "C"}) ASSERT_EQ(::mkdir((Server.Home() + "/" + Dir).c_str(), 0755), 0);
  zvtest::WriteFileBytes(Server.Home() + "/a/file.txt", "x");

  TFtpServerDirs Dirs(ParamsFor(Server.Port(), Server.User(), Server.Password()), TCertInfos(), "", nullptr);
  // A folder that does not exist leaves the login folder current.
  TFtpDirReply Open = Dirs.Open("/missing/%date%");
  ASSERT_TRUE(Open.Ok) << Open.Error;
  EXPECT_EQ(Open.Path, "/");
  // Creating the requested path would have needed /missing first, so its absence on disk shows
  // that Open made nothing.
  EXPECT_NE(::access((Server.Home() + "/missing").c_str(), F_OK), 0);

  TFtpDirReply Top = Dirs.List("/");
  ASSERT_TRUE(Top.Ok) << Top.Error;
  EXPECT_EQ(Top.Names, (std::vector<std::string>{"a", "b", "C"}));
  TFtpDirReply Sub = Dirs.List("/a");
  ASSERT_TRUE(Sub.Ok) << Sub.Error;
  // The folder also holds file.txt, which must not show up among the names.
  EXPECT_EQ(Sub.Names, std::vector<std::string>{"sub"});
  TFtpDirReply Missing = Dirs.List("/nothing");
  // A refusal by the server is an error with its reply code in the text, and must not be reported
  // as a cancel.
  EXPECT_FALSE(Missing.Ok);
  EXPECT_FALSE(Missing.Cancelled);
  EXPECT_NE(Missing.Error.find("550"), std::string::npos) << "[" << Missing.Error << "]";
  TFtpDirReply Entered = Dirs.Enter("/a/sub");
  ASSERT_TRUE(Entered.Ok) << Entered.Error;
  EXPECT_EQ(Entered.Path, "/a/sub");

  TFtpServerDirs Wrong(ParamsFor(Server.Port(), Server.User(), "wrong"), TCertInfos(), "", nullptr);
  TFtpDirReply Refused = Wrong.Open("");
  EXPECT_FALSE(Refused.Ok);
  EXPECT_EQ(Refused.Error.rfind("Connection to FTP server failed\n", 0), 0u) << Refused.Error;
}

TEST(FtpDirBrowser, TheWorkerRepliesInOrderAndItsCancelFreesItFromAHangingServer) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  ASSERT_EQ(::mkdir((Server.Home() + "/x").c_str(), 0755), 0);
  {
    Replies Got;
    TFtpDirWorker Worker(std::make_unique<TFtpServerDirs>(ParamsFor(Server.Port(), Server.User(), Server.Password()),
                                                          TCertInfos(), "", nullptr),
                         Got.Deliver());
    Worker.Open("", 1);
    Worker.List("/", 2);
    Worker.Enter("/x", 3);
    ASSERT_TRUE(Got.WaitFor(3, std::chrono::seconds(30)));
    // Declared after the worker, the lock is released before the worker is destroyed, so a late
    // delivery could not block on it.
    std::lock_guard<std::mutex> Lock(Got.Mutex);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Got.List[i].Tag, i + 1);
      EXPECT_TRUE(Got.List[i].Ok) << Got.List[i].Error;
    }
    EXPECT_EQ(Got.List[1].Names, std::vector<std::string>{"x"});
    EXPECT_EQ(Got.List[2].Path, "/x");
  }

  zvtest::SilentServer Silent;
  Replies Got;
  const auto Start = std::chrono::steady_clock::now();
  {
    TFtpDirWorker Worker(std::make_unique<TFtpServerDirs>(ParamsFor(Silent.Port(), "anna", "secret"), TCertInfos(), "",
                                                          nullptr),
                         Got.Deliver());
    Worker.Open("", 1);
    // This request queues behind an Open that gets no greeting. One Cancel has to answer both, the
    // running one and the waiting one.
    Worker.List("/", 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Got.List.empty());  // still waiting for the greeting
    Worker.Cancel();
    ASSERT_TRUE(Got.WaitFor(2, std::chrono::seconds(20)));
  }
  // Far less than the 60 s the client waits for a greeting.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
  for (const TFtpDirReply& Reply : Got.List) {
    EXPECT_FALSE(Reply.Ok);
    EXPECT_TRUE(Reply.Cancelled);
  }
}

}  // namespace
