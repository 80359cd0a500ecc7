// Display names as the desktop sets them, and whether something listens
// there: a real Unix socket and a real TCP listener stand in for the server.
#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <gtest/gtest.h>

#include "platform/Socket.h"
#include "support/TestSupport.h"

namespace {

// No host or the host "unix" means a local socket named after the display number, and another host
// means TCP on port 6000 plus that number, so "localhost:10.0" gives 6010. The screen after the
// dot is dropped, and a name without a usable number gives dkNone.
TEST(DisplayAddress, X11Names) {
  struct Case {
    const char* Display;
    TDisplayAddress::TKind Kind;
    const char* Where;  // socket path, or host
    int Port;
  } Cases[] = {
      {":0", TDisplayAddress::dkUnixSocket, "/tmp/.X11-unix/X0", 0},
      {":12.1", TDisplayAddress::dkUnixSocket, "/tmp/.X11-unix/X12", 0},
      {"unix:3", TDisplayAddress::dkUnixSocket, "/tmp/.X11-unix/X3", 0},
      {"localhost:10.0", TDisplayAddress::dkTcp, "localhost", 6010},
      {"[::1]:1", TDisplayAddress::dkTcp, "[::1]", 6001},
      {"", TDisplayAddress::dkNone, "", 0},
      {"0", TDisplayAddress::dkNone, "", 0},
      {":", TDisplayAddress::dkNone, "", 0},
      {":x", TDisplayAddress::dkNone, "", 0},
      {"node::0", TDisplayAddress::dkNone, "", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Display);
    const TDisplayAddress A = X11DisplayAddress(C.Display);
    EXPECT_EQ(A.Kind, C.Kind);
    // Where is a path or a host depending on the kind, so each is compared only where it applies.
    if (C.Kind == TDisplayAddress::dkUnixSocket) {
      EXPECT_EQ(A.SocketPath, C.Where);
    }
    if (C.Kind == TDisplayAddress::dkTcp) {
      EXPECT_EQ(A.Host, C.Where);
      EXPECT_EQ(A.Port, C.Port);
    }
  }
}

// A relative name is joined to the runtime folder with exactly one slash, and without that folder
// it leads nowhere. An absolute name needs no folder.
TEST(DisplayAddress, WaylandNames) {
  EXPECT_EQ(WaylandDisplayAddress("wayland-0", "/run/user/1000").SocketPath, "/run/user/1000/wayland-0");
  EXPECT_EQ(WaylandDisplayAddress("wayland-0", "/run/user/1000/").SocketPath, "/run/user/1000/wayland-0");
  EXPECT_EQ(WaylandDisplayAddress("/tmp/w", "").SocketPath, "/tmp/w");
  EXPECT_EQ(WaylandDisplayAddress("wayland-0", "").Kind, TDisplayAddress::dkNone);
  EXPECT_EQ(WaylandDisplayAddress("", "/run/user/1000").Kind, TDisplayAddress::dkNone);
}

TEST(DisplayAccepts, ListeningSocketsOnlyCount) {
  zvtest::TempDir Dir;
  TDisplayAddress Unix;
  Unix.Kind = TDisplayAddress::dkUnixSocket;
  Unix.SocketPath = Dir / "display";
  // Nothing there yet, then a file that is no socket: a stale name.
  EXPECT_FALSE(DisplayAccepts(Unix, 500));
  zvtest::WriteFileBytes(Unix.SocketPath, "");
  EXPECT_FALSE(DisplayAccepts(Unix, 500));
  // bind fails on a path that already exists, so the plain file has to go first.
  unlink(Unix.SocketPath.c_str());

  const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Fd, 0);
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  // Addr starts zeroed and the last byte is never copied over, so the path stays terminated.
  std::strncpy(Addr.sun_path, Unix.SocketPath.c_str(), sizeof(Addr.sun_path) - 1);
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)), 0);
  // The backlog lets a connection complete although nothing here calls accept.
  ASSERT_EQ(listen(Fd, 1), 0);
  EXPECT_TRUE(DisplayAccepts(Unix, 500));
  close(Fd);

  // Port 0 lets the system pick a free port, which is read back below.
  TSocket Listener = TSocket::Listen("127.0.0.1", 0);
  TDisplayAddress Tcp;
  Tcp.Kind = TDisplayAddress::dkTcp;
  Tcp.Host = "127.0.0.1";
  Tcp.Port = Listener.LocalAddress().Port;
  EXPECT_TRUE(DisplayAccepts(Tcp, 500));
  // Replacing the listener closes it, so the same port now refuses.
  Listener = TSocket();
  EXPECT_FALSE(DisplayAccepts(Tcp, 500));
}

TEST(DisplayAccepts, UnsetVariablesReachNothing) {
  // Both variables are unset for this test, so the result does not depend on the desktop it runs
  // under.
  zvtest::ScopedEnv NoX("DISPLAY", std::nullopt);
  zvtest::ScopedEnv NoW("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(X11DisplayReachable());
  EXPECT_FALSE(WaylandDisplayReachable());
}

}  // namespace
