#pragma once
// TCP sockets for the FTP and mail clients. Every wait is a poll() bounded by
// a time-out, so a silent peer can never hang a run; the descriptor is always
// non-blocking once it is connected.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Any failure raised by the network layer. Callers that retry on lost
// connections tell the kinds apart by the classes below.
class ENetError : public std::runtime_error {
public:
  explicit ENetError(const std::string& msg) : std::runtime_error(msg) {}
};

// A failure of the socket itself: name not found, refused, reset, broken
// pipe, connect time-out. ErrorCode is Windows-numbered (WSAE... or the
// errno mapping of platform/SysErrors.h).
class ESocketError : public ENetError {
public:
  ESocketError(const std::string& msg, uint32_t errorCode) : ENetError(msg), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

// The peer ended the connection (or it was never made / already closed).
class EConnectionClosed : public ENetError {
public:
  explicit EConnectionClosed(const std::string& msg = "Connection closed gracefully.")
      : ENetError(msg) {}
};

// A connected peer sent or took nothing within the time-out.
class ENetTimeout : public ENetError {
public:
  explicit ENetTimeout(const std::string& msg = "Read timed out.") : ENetError(msg) {}
};

// The thread's network waits were cancelled (TNetCancel).
class ENetCancelled : public ENetError {
public:
  explicit ENetCancelled(const std::string& msg = "Cancelled by the user.") : ENetError(msg) {}
};

// Stops network waits from another thread: while a TNetCancelScope for it
// lives on a thread, every wait of that thread's sockets (connect, reads,
// writes, TLS handshakes) also wakes when Cancel() is called, and raises
// ENetCancelled, at once and in every later wait. A window that waits for
// a server on a worker thread cancels with it, so a server that hangs
// never holds the worker (nor the window that joins it). Name look-ups are
// not waits of a socket and run to their end.
class TNetCancel {
public:
  TNetCancel();
  ~TNetCancel();
  TNetCancel(const TNetCancel&) = delete;
  TNetCancel& operator=(const TNetCancel&) = delete;

  // Any thread, any number of times.
  void Cancel();
  bool Cancelled() const;
  // Readable once cancelled (for a poll of its own).
  int Fd() const { return fd_; }

private:
  int fd_ = -1;
};

// Binds a cancel to the waits of the current thread for its lifetime.
class TNetCancelScope {
public:
  explicit TNetCancelScope(const TNetCancel& cancel);
  ~TNetCancelScope();
  TNetCancelScope(const TNetCancelScope&) = delete;
  TNetCancelScope& operator=(const TNetCancelScope&) = delete;

private:
  const TNetCancel* previous_;
};

// The Windows number of a host name that does not resolve (WSAHOST_NOT_FOUND).
inline constexpr uint32_t kErrHostNotFound = 11001;

enum class TIpVersion { Any, V4, V6 };

// A socket address as text: numeric host and port.
struct TSockAddress {
  std::string Host;  // "127.0.0.1", "::1"
  uint16_t Port = 0;
  bool IPv6 = false;
};

class TSocket {
public:
  TSocket() = default;
  explicit TSocket(int fd) : fd_(fd) {}
  ~TSocket();
  TSocket(TSocket&& other) noexcept;
  TSocket& operator=(TSocket&& other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  // Resolves host and tries its addresses in turn until one accepts within
  // timeoutMs (each attempt; <= 0 waits as long as the system does).
  // ESocketError when none does.
  static TSocket Connect(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs);
  // A listening socket on a numeric local address; port 0 picks a free one.
  static TSocket Listen(const std::string& address, uint16_t port, int backlog = 1);

  // The next incoming connection; ENetTimeout when none comes in time.
  TSocket Accept(int timeoutMs);

  // Sends all bytes; ENetTimeout when the peer takes nothing for timeoutMs
  // (neither room in the send buffer nor a shrinking send queue).
  void SendAll(const void* data, size_t size, int timeoutMs);
  // Waits until the peer has acknowledged every byte sent; ENetTimeout when
  // the send queue does not shrink for timeoutMs.
  void WaitSent(int timeoutMs) const;
  // Receives up to size bytes; 0 when the peer has closed its side.
  size_t Receive(void* data, size_t size, int timeoutMs);

  // Waits for readability (true) or the time-out (false). ESocketError on poll
  // failure.
  bool WaitReadable(int timeoutMs) const;
  bool WaitWritable(int timeoutMs) const;
  // As WaitWritable, but true also when the peer took bytes from the send
  // queue meanwhile: with a large send buffer and a slow peer, room comes
  // only after long waits although data flows all the time.
  bool WaitWritableOrDraining(int timeoutMs) const;
  // Bytes sent that the peer has not acknowledged yet; -1 when unknown.
  int SendQueue() const;
  // true while the peer has not hung up (checked without reading).
  bool PeerOpen() const;

  // Ends our sending side (the peer reads the end of the data).
  void ShutdownSend();
  void Close();

  // TCP keep-alive probes after idleMs without traffic, every intervalMs.
  void SetKeepAlive(bool on, int idleMs, int intervalMs);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  TSockAddress LocalAddress() const;
  TSockAddress PeerAddress() const;

private:
  int fd_ = -1;
};
