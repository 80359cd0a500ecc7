// The instance lock and the handover socket, with real second processes:
// the test binary runs itself as the helper process (SingleInstanceHelper).
#include "app/logic/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kBase = "Zembra-test";

std::string SelfProgram() {
  std::string Path;
  FsRealPath("/proc/self/exe", Path);
  return Path;
}

// Starts this test binary as the helper in Mode; its standard output comes
// back through Output.
TChildProcess StartHelper(const std::string& Mode, const std::string& Dir, TFsFd& Output) {
  zvtest::ScopedEnv HelperMode("ZV_INSTANCE_HELPER", Mode);
  zvtest::ScopedEnv HelperDir("ZV_INSTANCE_DIR", Dir);
  TFsFd WriteEnd;
  EXPECT_EQ(MakePipe(Output, WriteEnd), 0u);
  TSpawnRequest Request;
  Request.Program = SelfProgram();
  Request.Args = {Request.Program, "--gtest_filter=SingleInstanceHelper.Main"};
  Request.Stdout = WriteEnd.Get();
  TChildProcess Child;
  EXPECT_EQ(SpawnChild(Request, Child), 0u);
  return Child;
}

int WaitHelper(TChildProcess& Child) {
  TWaitOptions Options;
  Options.TimeoutMs = 20000;
  TChildExit Exit;
  EXPECT_EQ(WaitChild(Child, Options, Exit), 0u);
  return Exit.Signaled ? 128 + Exit.Signal : Exit.Code;
}

// Reads the helper's output until it holds Marker (or the helper ended).
std::string ReadUntil(int Fd, const std::string& Marker) {
  std::string Text;
  char Buffer[256];
  while (Text.find(Marker) == std::string::npos) {
    int64_t Count = 0;
    if (FsRead(Fd, Buffer, sizeof(Buffer), Count) != 0 || Count == 0) break;
    Text.append(Buffer, static_cast<size_t>(Count));
  }
  return Text;
}

std::vector<std::string> TaskNames() {
  return {"/home/anna/Tägliche Sicherung.buj", "/srv/日本語/データ.buj",
          "/tmp/with,comma and \"quotes\".rsj", "/x/" + std::string(300, 'n') + ".buj"};
}

}  // namespace

// The helper process: "send" hands TaskNames() over, alternating wParam 0
// and 1, and exits with the number of failures; "hold" becomes the running
// instance, says "ready" and waits to be killed.
TEST(SingleInstanceHelper, Main) {
  const char* Mode = std::getenv("ZV_INSTANCE_HELPER");
  if (Mode == nullptr) GTEST_SKIP() << "only runs as the helper of the other tests";
  const std::string Dir = std::getenv("ZV_INSTANCE_DIR");
  if (std::strcmp(Mode, "send") == 0) {
    int Failures = 0;
    uint32_t WParam = 0;
    for (const std::string& Name : TaskNames()) {
      TInstanceRequest Request{kMsgOpenTask, WParam, Name};
      if (SendInstanceRequest(Dir + "/" + kBase + ".sock", Request) != 0) ++Failures;
      WParam ^= 1;
    }
    std::_Exit(Failures);
  }
  TSingleInstance Instance(Dir, kBase);
  if (Instance.Acquire() != 0) std::_Exit(3);
  std::printf("ready\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(4);
}

TEST(SingleInstance, SecondProcessHandsTaskFilesOverInOrder) {
  zvtest::TempDir Dir;
  TSingleInstance Instance(Dir.path(), kBase);
  ASSERT_EQ(Instance.Acquire(), 0u);
  EXPECT_TRUE(InstanceLockHeld(Instance.LockPath()));

  TFsFd Output;
  TChildProcess Sender = StartHelper("send", Dir.path(), Output);
  EXPECT_EQ(WaitHelper(Sender), 0);

  // The sender ends only after each record was confirmed, so all are here.
  const auto Requests = Instance.TakeRequests();
  const auto Names = TaskNames();
  ASSERT_EQ(Requests.size(), Names.size());
  for (size_t I = 0; I < Names.size(); ++I) {
    EXPECT_EQ(Requests[I].Message, kMsgOpenTask);
    EXPECT_EQ(Requests[I].WParam, I % 2);
    EXPECT_EQ(Requests[I].TaskFile, Names[I]);
  }
}

TEST(SingleInstance, LockOfAKilledInstanceIsTakenOver) {
  zvtest::TempDir Dir;
  TFsFd Output;
  TChildProcess Holder = StartHelper("hold", Dir.path(), Output);
  ASSERT_NE(ReadUntil(Output.Get(), "ready").find("ready"), std::string::npos);

  TSingleInstance Second(Dir.path(), kBase);
  EXPECT_EQ(Second.Acquire(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(InstanceLockHeld(Second.LockPath()));

  ASSERT_EQ(KillChild(Holder), 0u);
  EXPECT_EQ(WaitHelper(Holder), 128 + SIGKILL);
  // The dead instance leaves its lock file and socket file behind.
  struct stat St {};
  ASSERT_EQ(lstat(Second.SocketPath().c_str(), &St), 0);
  EXPECT_FALSE(InstanceLockHeld(Second.LockPath()));
  EXPECT_EQ(SendInstanceRequest(Second.SocketPath(), {kMsgOpenTask, 0, "x"}),
            ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(Second.Acquire(), 0u);
  ASSERT_EQ(SendInstanceRequest(Second.SocketPath(), {kMsgShowMainWindow, 0, ""}), 0u);
  const auto Requests = Second.TakeRequests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Message, kMsgShowMainWindow);
}

TEST(SingleInstance, OneInstanceAtATimeAndReleaseFreesTheName) {
  zvtest::TempDir Dir;
  auto First = std::make_unique<TSingleInstance>(Dir.path(), kBase);
  ASSERT_EQ(First->Acquire(), 0u);
  TSingleInstance Second(Dir.path(), kBase);
  EXPECT_EQ(Second.Acquire(), ERROR_ALREADY_EXISTS);
  First.reset();
  EXPECT_FALSE(zvtest::Run("test -e " + zvtest::ShellQuote(Second.SocketPath())).exitCode == 0)
      << "the socket outlived its instance";
  EXPECT_EQ(Second.Acquire(), 0u);
}

TEST(SingleInstance, RefusesUnsafeFoldersAndBadRecords) {
  zvtest::TempDir Dir;
  const std::string Open = Dir / "open";
  ASSERT_EQ(mkdir(Open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(Open.c_str(), 0777), 0);
  TSingleInstance Exposed(Open, kBase);
  EXPECT_EQ(Exposed.Acquire(), ERROR_ACCESS_DENIED);

  TSingleInstance Instance(Dir.path(), kBase);
  ASSERT_EQ(Instance.Acquire(), 0u);
  EXPECT_EQ(SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 0, std::string("a\0b", 3)}),
            ERROR_INVALID_PARAMETER);

  // A peer that sends garbage, or a length beyond the limit, is dropped and
  // the instance goes on serving.
  struct Case {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"wrong magic", "HELLO WORLD 1234567890"},
      {"the earlier record without a display", std::string("ZVI1\x4a\0\0\0\0\0\0\0\1\0\0\0x", 17)},
      {"oversized length", std::string("ZVI2\x4a\0\0\0\0\0\0\0\xff\xff\xff\x7f\0\0\0\0", 20)},
      {"oversized display", std::string("ZVI2\x4a\0\0\0\0\0\0\0\0\0\0\0\xff\xff\0\0", 20)},
      {"unknown message", std::string("ZVI2\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20)},
      {"cut short", "ZVI2"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TFsFd Peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un Addr{};
    Addr.sun_family = AF_UNIX;
    std::strcpy(Addr.sun_path, Instance.SocketPath().c_str());
    ASSERT_EQ(connect(Peer.Get(), reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)), 0);
    ASSERT_EQ(send(Peer.Get(), C.Bytes.data(), C.Bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(C.Bytes.size()));
    shutdown(Peer.Get(), SHUT_WR);
    char Ack = 0;
    // Closed (or reset, with our bytes still unread): never confirmed.
    EXPECT_LE(recv(Peer.Get(), &Ack, 1, 0), 0) << "the record was confirmed";
  }
  EXPECT_EQ(SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 1, "good.buj"}), 0u);
  const auto Requests = Instance.TakeRequests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].TaskFile, "good.buj");
}

// A start in the same instant as the instance finds its lock a moment
// before the instance listens: the request is taken once it does.
TEST(SingleInstance, ARequestSentJustBeforeTheInstanceListensIsTaken) {
  zvtest::TempDir Dir;
  TSingleInstance Instance(Dir.path(), kBase);
  std::thread Starting([&Instance] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Instance.Acquire(), 0u);
  });
  const uint32_t Rc = SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 0, "early"});
  Starting.join();
  EXPECT_EQ(Rc, 0u);
  const auto Requests = Instance.TakeRequests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].TaskFile, "early");
}

TEST(SingleInstance, HandlerGetsQueuedRequestsFirst) {
  zvtest::TempDir Dir;
  TSingleInstance Instance(Dir.path(), kBase);
  ASSERT_EQ(Instance.Acquire(), 0u);
  ASSERT_EQ(SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 0, "one"}), 0u);
  ASSERT_EQ(SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 0, "two"}), 0u);

  std::vector<std::string> Seen;
  Instance.SetHandler([&Seen](const TInstanceRequest& R) { Seen.push_back(R.TaskFile); });
  ASSERT_EQ(SendInstanceRequest(Instance.SocketPath(), {kMsgOpenTask, 0, "three"}), 0u);
  EXPECT_EQ(Seen, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(Instance.TakeRequests().empty());
}

TEST(SingleInstanceDisplays, NamesOfOneDisplay) {
  struct Case {
    const char* A;
    const char* B;
    bool Same;
  } Cases[] = {
      {":0", ":0", true},
      {":0", ":0.1", true},
      {"unix:0", ":0", true},
      {":0", ":1", false},
      {"host:0", ":0", false},
      {"wayland-0", "wayland-0", true},
      {"wayland-0", "wayland-1", false},
      {"", "", false},  // no display is nowhere to show a window
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.A) + " / " + C.B);
    EXPECT_EQ(SameDisplay(C.A, C.B), C.Same);
  }
}

// An instance that shows its window on one display takes nothing from
// another: the sender learns where it runs.
TEST(SingleInstanceDisplays, RequestsFromAnotherDisplayAreRefused) {
  zvtest::TempDir Dir;
  TSingleInstance Instance(Dir.path(), kBase);
  ASSERT_EQ(Instance.Acquire(), 0u);
  struct Case {
    const char* Own;
    const char* Sender;
    uint32_t Rc;
  } Cases[] = {
      {":0", ":0.0", 0},
      {":0", ":1", ERROR_NOT_SUPPORTED},
      {"", ":1", ERROR_NOT_SUPPORTED},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Own) + " / " + C.Sender);
    Instance.SetDisplay(C.Own);
    std::string Where = "unset";
    TInstanceRequest Request{kMsgShowMainWindow, 0, "", C.Sender};
    EXPECT_EQ(SendInstanceRequest(Instance.SocketPath(), Request, kHandoverTimeoutMs, &Where), C.Rc);
    EXPECT_EQ(Instance.TakeRequests().size(), C.Rc == 0 ? 1u : 0u);
    EXPECT_EQ(Where, C.Rc == 0 ? "unset" : C.Own);
  }
}

// An instance still starting does not know whether it can serve a request:
// a request that comes then waits for its judgement, and one never judged
// is not taken (the sender fails instead of ending as if served).
TEST(SingleInstanceDisplays, RequestsBeforeTheJudgementWaitForIt) {
  struct Case {
    const char* What;
    const char* Own;  // nullptr: never judged
    uint32_t Rc;
  } Cases[] = {
      {"judged able to serve", ":0", 0},
      {"judged without a display", "", ERROR_NOT_SUPPORTED},
      {"never judged", nullptr, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    zvtest::TempDir Dir;
    TSingleInstance Instance(Dir.path(), kBase);
    Instance.HoldRequestsUntilJudged();
    ASSERT_EQ(Instance.Acquire(), 0u);
    uint32_t Rc = 12345;
    std::thread Sender([&] {
      Rc = SendInstanceRequest(Instance.SocketPath(), {kMsgShowMainWindow, 0, "", ":0"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Instance.TakeRequests().empty()) << "taken before it was judged";
    if (C.Own) Instance.SetDisplay(C.Own);
    Sender.join();
    if (C.Rc == 1) {
      EXPECT_NE(Rc, 0u);
    } else {
      EXPECT_EQ(Rc, C.Rc);
    }
    EXPECT_EQ(Instance.TakeRequests().size(), Rc == 0 ? 1u : 0u);
  }
}
