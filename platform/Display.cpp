/*
 * Finds out whether a display server can be reached by connecting to its socket and closing the
 * connection again, with nothing sent. The environment's text is first turned into a
 * TDisplayAddress, without any I/O, and DisplayAccepts() then tries that address over a Unix
 * socket or TCP. DisplayNamed() is the cheap question beside it: it looks only at the variables
 * and connects to nothing.
 */
#include "platform/Display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Applies to each connection attempt. A host with several addresses may take this long for each,
// and the name lookup before them is not covered.
constexpr int kProbeTimeoutMs = 2000;

// An unset variable and an empty one read alike.
std::string EnvText(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

// Closes the descriptor it holds when it goes.
class TProbeFd {
public:
  explicit TProbeFd(int Fd) : fd_(Fd) {}
  ~TProbeFd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  TProbeFd(const TProbeFd&) = delete;
  TProbeFd& operator=(const TProbeFd&) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// A non-blocking connect that ends within TimeoutMs.
bool ConnectWithin(int Fd, const sockaddr* Addr, socklen_t Len, int TimeoutMs) {
  if (connect(Fd, Addr, Len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd Wait{Fd, POLLOUT, 0};
  int Ready;
  // A signal starts the wait again with the full timeout.
  do {
    Ready = poll(&Wait, 1, TimeoutMs);
  } while (Ready < 0 && errno == EINTR);
  if (Ready <= 0) return false;
  // poll also reports the socket when the attempt has failed; only SO_ERROR tells the two apart.
  int Error = 0;
  socklen_t Size = sizeof(Error);
  return getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 && Error == 0;
}

bool UnixSocketAccepts(const std::string& Path, bool Abstract, int TimeoutMs) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  // An abstract name begins with a zero byte, which the zeroed Addr already holds, so the path is
  // copied in behind it.
  const size_t Offset = Abstract ? 1 : 0;
  if (Path.empty() || Path.size() + Offset >= sizeof(Addr.sun_path)) return false;
  std::memcpy(Addr.sun_path + Offset, Path.data(), Path.size());
  // The length is part of an abstract name, so no byte may be added at its end, while a file path
  // counts its closing zero. "/tmp/.X11-unix/X0" has 17 characters and takes 18 bytes of sun_path
  // either way.
  const socklen_t Len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Path.size() + (Abstract ? 0 : 1));
  TProbeFd Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  return Fd.Get() >= 0 && ConnectWithin(Fd.Get(), reinterpret_cast<sockaddr*>(&Addr), Len, TimeoutMs);
}

bool TcpAccepts(const std::string& Host, int Port, int TimeoutMs) {
  addrinfo Hints{};
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found) != 0) return false;
  bool Accepted = false;
  // Addresses are tried in the resolver's order up to the first that accepts; each round closes
  // its own socket.
  for (addrinfo* A = Found; A && !Accepted; A = A->ai_next) {
    TProbeFd Fd(socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, A->ai_protocol));
    Accepted = Fd.Get() >= 0 && ConnectWithin(Fd.Get(), A->ai_addr, A->ai_addrlen, TimeoutMs);
  }
  freeaddrinfo(Found);
  return Accepted;
}

bool AllDigits(const std::string& Text) {
  if (Text.empty()) return false;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  return true;
}

}  // namespace

// A relative name needs RuntimeDir: "wayland-0" in "/run/user/1000" gives
// "/run/user/1000/wayland-0". Without it the address comes back as constructed.
TDisplayAddress WaylandDisplayAddress(const std::string& WaylandDisplay, const std::string& RuntimeDir) {
  TDisplayAddress Address;
  if (WaylandDisplay.empty()) return Address;
  if (WaylandDisplay[0] == '/') {
    Address.SocketPath = WaylandDisplay;
  } else {
    if (RuntimeDir.empty()) return Address;
    Address.SocketPath = RuntimeDir + (RuntimeDir.back() == '/' ? "" : "/") + WaylandDisplay;
  }
  Address.Kind = TDisplayAddress::dkUnixSocket;
  return Address;
}

TDisplayAddress X11DisplayAddress(const std::string& Display) {
  TDisplayAddress Address;
  // The last colon separates the number, as the host part may contain colons itself.
  const size_t Colon = Display.rfind(':');
  if (Colon == std::string::npos) return Address;
  const std::string Host = Display.substr(0, Colon);
  std::string Number = Display.substr(Colon + 1);
  // Drops the screen: "host:10.0" leaves "10", hence port 6010.
  Number = Number.substr(0, Number.find('.'));
  // Five digits at most keep the atoi below within an int.
  if (!AllDigits(Number) || Number.size() > 5) return Address;
  // A doubled colon names a DECnet node, which nobody runs any more.
  if (!Host.empty() && Host.back() == ':') return Address;
  if (Host.empty() || Host == "unix") {
    Address.Kind = TDisplayAddress::dkUnixSocket;
    Address.SocketPath = "/tmp/.X11-unix/X" + Number;
    Address.AlsoAbstract = true;
    return Address;
  }
  Address.Kind = TDisplayAddress::dkTcp;
  Address.Host = Host;
  Address.Port = 6000 + std::atoi(Number.c_str());
  return Address;
}

bool DisplayAccepts(const TDisplayAddress& Address, int TimeoutMs) {
  switch (Address.Kind) {
    case TDisplayAddress::dkUnixSocket:
      return UnixSocketAccepts(Address.SocketPath, false, TimeoutMs) ||
             (Address.AlsoAbstract && UnixSocketAccepts(Address.SocketPath, true, TimeoutMs));
    case TDisplayAddress::dkTcp:
      return TcpAccepts(Address.Host, Address.Port, TimeoutMs);
    case TDisplayAddress::dkNone:
      break;
  }
  return false;
}

bool WaylandDisplayReachable() {
  return DisplayAccepts(WaylandDisplayAddress(EnvText("WAYLAND_DISPLAY"), EnvText("XDG_RUNTIME_DIR")),
                        kProbeTimeoutMs);
}

bool X11DisplayReachable() {
  return DisplayAccepts(X11DisplayAddress(EnvText("DISPLAY")), kProbeTimeoutMs);
}

bool DisplayNamed() {
  // QT_QPA_PLATFORM counts here although neither reachability check reads it, so this can be true
  // while both of them are false.
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!EnvText(Name).empty()) return true;
  return false;
}
