/*
 * Wraps non-blocking TCP descriptors in a move-only owner and turns failures into typed exceptions
 * that carry Windows error numbers where the socket itself failed. SendAll() and Receive() try the
 * system call first and go to PollOne() only when it would block. PollOne() watches the descriptor
 * together with the eventfd of the TNetCancel that a TNetCancelScope has placed in tCancel, so
 * Cancel() on another thread wakes it. WaitSent() is for after the last write and follows the
 * kernel's send queue until it is empty.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/SysErrors.h"

namespace {

// The codes set in the switch equal their rows in kErrnoMap, so a change to the table alone does
// not reach them here. Other values keep the table's answer: EPIPE from a send carries
// ERROR_BROKEN_PIPE (109).
[[noreturn]] void RaiseErrno(const std::string& what, int err) {
  uint32_t code = SysErrorFromErrno(err);
  switch (err) {
    case ECONNREFUSED: code = WSAECONNREFUSED; break;
    case ECONNRESET: code = WSAECONNRESET; break;
    case ECONNABORTED: code = WSAECONNABORTED; break;
    case ETIMEDOUT: code = WSAETIMEDOUT; break;
    case ENETUNREACH: code = WSAENETUNREACH; break;
    case EHOSTUNREACH: code = WSAEHOSTUNREACH; break;
    case EADDRINUSE: code = WSAEADDRINUSE; break;
    case EADDRNOTAVAIL: code = WSAEADDRNOTAVAIL; break;
    case ENOTCONN: code = WSAENOTCONN; break;
    default: break;
  }
  throw ESocketError(what + ": " + std::strerror(err), code);
}

// The cancel bound to this thread's waits, if any.
thread_local const TNetCancel* tCancel = nullptr;

void ThrowIfCancelled() {
  if (tCancel && tCancel->Cancelled()) throw ENetCancelled();
}

// poll() for one descriptor (and the thread's cancel), restarting after
// signals with what is left of the time-out. Returns the revents, 0 on
// time-out; ENetCancelled once the thread's cancel fired.
short PollOne(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once before the loop, so signals cannot stretch the wait: 1000 ms interrupted after 300
  // leave 700 for the next poll().
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  ThrowIfCancelled();
  for (;;) {
    // A time-out of 0 or less keeps -1, which poll() takes as no limit; it does not mean a quick
    // look.
    int wait = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // Without a cancel the second entry stays zeroed and is not handed to poll(), so the test of
    // its revents below is false.
    pollfd p[2] = {{fd, events, 0}, {tCancel ? tCancel->Fd() : -1, POLLIN, 0}};
    int rc = ::poll(p, tCancel ? 2 : 1, wait);
    // Tested before the descriptor's own events, so the cancel wins when both are ready in the
    // same poll().
    if (rc > 0 && p[1].revents != 0) throw ENetCancelled();
    // This may be POLLERR or POLLHUP alone. Callers take any non-zero value as ready and learn the
    // error from their next system call.
    if (rc > 0) return p[0].revents;
    if (rc == 0) return 0;
    if (errno != EINTR) RaiseErrno("poll", errno);
  }
}

// A family other than the two handled here gives an empty Host and port 0. A mapped IPv4 address
// sits in the last four of the sixteen bytes, and IPv6 stays false for it.
TSockAddress FromSockaddr(const sockaddr_storage& ss) {
  TSockAddress a;
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    const auto& s6 = reinterpret_cast<const sockaddr_in6&>(ss);
    // An IPv4 peer seen through an IPv6 socket is still an IPv4 peer.
    if (IN6_IS_ADDR_V4MAPPED(&s6.sin6_addr)) {
      ::inet_ntop(AF_INET, &s6.sin6_addr.s6_addr[12], buf, sizeof buf);
    } else {
      ::inet_ntop(AF_INET6, &s6.sin6_addr, buf, sizeof buf);
      a.IPv6 = true;
    }
    a.Port = ntohs(s6.sin6_port);
  } else if (ss.ss_family == AF_INET) {
    const auto& s4 = reinterpret_cast<const sockaddr_in&>(ss);
    ::inet_ntop(AF_INET, &s4.sin_addr, buf, sizeof buf);
    a.Port = ntohs(s4.sin_port);
  }
  a.Host = buf;
  return a;
}

// Connects one address; returns the socket or -1 with errno set.
int ConnectOne(const addrinfo* ai, int timeoutMs) {
  // Being non-blocking from the start lets connect() return EINPROGRESS, which is what makes the
  // time-out and the cancel possible.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    // close() may overwrite errno, and Connect() reads it after this returns.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  short rev = 0;
  // The descriptor is still a plain int without an owner, so a cancel or a poll failure has to
  // close it here before going on to the caller.
  try {
    rev = PollOne(fd, POLLOUT, timeoutMs);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (rev == 0) {
    ::close(fd);
    errno = ETIMEDOUT;
    return -1;
  }
  int err = 0;
  socklen_t len = sizeof err;
  // POLLOUT only says that the attempt has ended, not that it worked. SO_ERROR holds the outcome,
  // 0 for a connection.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

TSocket::~TSocket() { Close(); }

TSocket::TSocket(TSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The descriptor held so far is closed before the new one is taken over; the self-check keeps a
// socket assigned to itself from closing its own.
TSocket& TSocket::operator=(TSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The time-out starts anew for each address: with 5000 ms and two silent addresses the attempts
// take about 10 seconds, the name look-up not counted. ENetCancelled leaves the loop at once,
// without a try at the next address.
TSocket TSocket::Connect(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = version == TIpVersion::V4 ? AF_INET : version == TIpVersion::V6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc == EAI_ADDRFAMILY || rc == EAI_NONAME) {
    // AI_ADDRCONFIG hides ::1 and 127.0.0.1 on hosts without other addresses.
    hints.ai_flags = 0;
    rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  }
  if (rc != 0) {
    const std::string text = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    throw ESocketError("Cannot resolve " + host + ": " + text, kErrHostNotFound);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, ::freeaddrinfo);
  // Stands only if the loop records no failure of its own; otherwise the error of the last address
  // is the one reported.
  int lastErr = ECONNREFUSED;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ConnectOne(ai, timeoutMs);
    if (fd >= 0) {
      // Without TCP_NODELAY the kernel may hold back a small write until earlier data is
      // acknowledged, which slows short command exchanges.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return TSocket(fd);
    }
    lastErr = errno;
  }
  // A connect time-out is an ESocketError, not an ENetTimeout; handlers that tell the classes
  // apart depend on this.
  if (lastErr == ETIMEDOUT) {
    throw ESocketError("Connect to " + host + ":" + service + " timed out", WSAETIMEDOUT);
  }
  RaiseErrno("Cannot connect to " + host + ":" + service, lastErr);
}

// The address must be numeric, as AI_NUMERICHOST rules out a name look-up, and only the first
// result is used. After port 0, LocalAddress() tells the port that was picked.
TSocket TSocket::Listen(const std::string& address, uint16_t port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &list); rc != 0) {
    throw ESocketError("Bad local address " + address + ": " + ::gai_strerror(rc), WSAEADDRNOTAVAIL);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, ::freeaddrinfo);
  // The TSocket owns the descriptor from here, so the throws below close it.
  TSocket s(::socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, list->ai_protocol));
  if (!s.IsOpen()) RaiseErrno("socket", errno);
  if (::bind(s.fd_, list->ai_addr, list->ai_addrlen) < 0) RaiseErrno("bind " + address, errno);
  if (::listen(s.fd_, backlog) < 0) RaiseErrno("listen", errno);
  return s;
}

TSocket TSocket::Accept(int timeoutMs) {
  for (;;) {
    if (PollOne(fd_, POLLIN, timeoutMs) == 0) throw ENetTimeout("No data connection from the server in time.");
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return TSocket(fd);
    }
    // The connection may be gone between poll() and accept4(). These errors go back to waiting,
    // with the full time-out again.
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) RaiseErrno("accept", errno);
  }
}

// The time-out bounds a stall, not the whole transfer. The cancel is looked at only when the send
// buffer is full and the call has to wait.
void TSocket::SendAll(const void* data, size_t size, int timeoutMs) {
  if (fd_ < 0) throw EConnectionClosed("Not connected.");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) RaiseErrno("send", errno);
    if (!WaitWritableOrDraining(timeoutMs)) throw ENetTimeout("Write timed out.");
  }
}

// Returns at once when the queue is empty or its size is unknown (-1).
void TSocket::WaitSent(int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  // The queue has no event of its own: it is looked at every few
  // milliseconds, and the time-out counts from the last time it shrank.
  constexpr int kQueueCheckMs = 20;
  int queued = SendQueue();
  auto lastProgress = Clock::now();
  while (queued > 0) {
    ThrowIfCancelled();
    // A peer that reset the connection (a server that stopped taking an
    // upload) leaves the queue as it was for ever: that ends the wait.
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, kQueueCheckMs) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // Reading SO_ERROR also clears it, so the reason is fetched once and thrown here. A hang-up
      // without an error becomes EConnectionClosed.
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) RaiseErrno("send", err);
      throw EConnectionClosed("The peer closed the connection before it took every byte.");
    }
    const int now = SendQueue();
    if (now < queued) {
      lastProgress = Clock::now();
    } else if (timeoutMs > 0 && Clock::now() - lastProgress >= std::chrono::milliseconds(timeoutMs)) {
      throw ENetTimeout("Write timed out.");
    }
    queued = now;
  }
}

// Returns true only on an event of the descriptor; a shrinking queue merely buys another full
// wait. With 9000 bytes queued, 6000 after the first time-out and still 6000 after the second, the
// result is false.
bool TSocket::WaitWritableOrDraining(int timeoutMs) const {
  int queued = SendQueue();
  for (;;) {
    if (PollOne(fd_, POLLOUT, timeoutMs) != 0) return true;
    const int now = SendQueue();
    // Without both queue sizes progress cannot be shown, so an unknown size counts as a stall.
    if (queued < 0 || now < 0 || now >= queued) return false;
    queued = now;
  }
}

int TSocket::SendQueue() const {
  int queued = 0;
  if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &queued) < 0) return -1;
  return queued;
}

// Returns what one recv() yields, which may be less than size; callers that need an exact count
// must loop. Data already there is returned without a look at the cancel.
size_t TSocket::Receive(void* data, size_t size, int timeoutMs) {
  if (fd_ < 0) throw EConnectionClosed("Not connected.");
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) RaiseErrno("recv", errno);
    if (PollOne(fd_, POLLIN, timeoutMs) == 0) throw ENetTimeout();
  }
}

bool TSocket::WaitReadable(int timeoutMs) const { return PollOne(fd_, POLLIN, timeoutMs) != 0; }

bool TSocket::WaitWritable(int timeoutMs) const { return PollOne(fd_, POLLOUT, timeoutMs) != 0; }

// A peer that has ended only its sending side already counts as not open, although bytes it sent
// before may still wait to be read.
bool TSocket::PeerOpen() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLRDHUP, 0};
  int rc = ::poll(&p, 1, 0);
  if (rc < 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void TSocket::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// The reset to -1 makes a second call harmless and keeps the destructor from closing a number the
// system may have given out again.
void TSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TSocket::SetKeepAlive(bool on, int idleMs, int intervalMs) {
  if (fd_ < 0) return;
  int flag = on ? 1 : 0;
  ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &flag, sizeof flag);
  if (!on) return;
  // The kernel counts in whole seconds and refuses 0: 45000 ms become 45, while 500 ms would
  // become 0 and are raised to 1.
  int idle = idleMs / 1000 > 0 ? idleMs / 1000 : 1;
  int interval = intervalMs / 1000 > 0 ? intervalMs / 1000 : 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
}

// An empty Host with port 0 stands for a closed socket or a failed query; nothing is thrown.
TSockAddress TSocket::LocalAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return {};
  return FromSockaddr(ss);
}

TSockAddress TSocket::PeerAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return {};
  return FromSockaddr(ss);
}

// ---------------------------------------------------------------------------

TNetCancel::TNetCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) RaiseErrno("eventfd", errno);
}

TNetCancel::~TNetCancel() { ::close(fd_); }

// The eventfd is non-blocking, so a full counter fails the write instead of blocking, and it is
// non-zero then anyway.
void TNetCancel::Cancel() {
  const uint64_t one = 1;
  // The counter stays non-zero: every later wait sees it too.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Only polls and never reads the eventfd, since a read would reset the counter and undo the cancel
// for other waits.
bool TNetCancel::Cancelled() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Only the address is kept, so the cancel must outlive the scope. Scopes may nest on a thread: the
// innermost alone is watched, and they must end in reverse order for previous_ to be right.
TNetCancelScope::TNetCancelScope(const TNetCancel& cancel) : previous_(tCancel) { tCancel = &cancel; }

TNetCancelScope::~TNetCancelScope() { tCancel = previous_; }
