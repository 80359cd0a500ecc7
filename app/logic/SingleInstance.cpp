/*
 * Lets one process own a lock file and answer on a Unix socket, while later starts send their
 * request to it. Acquire takes the lock, binds the socket and starts the listener thread; Serve
 * reads one record per connection, judges its display and passes it to Deliver, which calls the
 * handler or queues the request. SendInstanceRequest is the sender's side of the same exchange.
 * FMutex guards the queue, the handler and the display state; FDeliverMutex keeps deliveries in
 * order and is taken before FMutex where both are needed.
 */
#include "app/logic/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "core/LogonSessions.h"
#include "core/SettingsLocations.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

namespace {

constexpr char kMagic[4] = {'Z', 'V', 'I', '2'};
// Five fields of 4 bytes: the magic at 0, Message at 4, WParam at 8, the length of the task file
// at 12 and that of the display at 16. The bytes of the two strings follow in that order.
constexpr size_t kHeaderSize = 20;

using TClock = std::chrono::steady_clock;

std::string WithSlash(const std::string& Dir) {
  if (Dir.empty() || Dir.back() == '/') return Dir;
  return Dir + "/";
}

// A folder where no other user can create or replace files.
bool IsPrivateDir(const std::string& Dir) {
  struct stat St {};
  if (lstat(Dir.c_str(), &St) != 0) return false;
  // The mask 022 is the write permission of group and others: modes 0700 and 0755 pass, 0775 does
  // not.
  return S_ISDIR(St.st_mode) && St.st_uid == geteuid() && (St.st_mode & 022) == 0;
}

bool MakeSocketAddress(const std::string& Path, sockaddr_un& Addr) {
  std::memset(&Addr, 0, sizeof(Addr));
  Addr.sun_family = AF_UNIX;
  // The path must be shorter than the array, so that a zero byte from the memset remains behind
  // it.
  if (Path.empty() || Path.size() >= sizeof(Addr.sun_path)) return false;
  std::memcpy(Addr.sun_path, Path.data(), Path.size());
  return true;
}

int RemainingMs(TClock::time_point Deadline) {
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  // Never negative, because poll takes a negative timeout as "wait for ever".
  return Left > 0 ? static_cast<int>(Left) : 0;
}

// Waits until Fd has Events or the deadline passes: 0, 258 or the error.
uint32_t WaitFd(int Fd, short Events, TClock::time_point Deadline) {
  for (;;) {
    pollfd P{Fd, Events, 0};
    // The time left is worked out anew on each round, so interruptions by signals do not lengthen
    // the wait. A hang-up or socket error also counts as ready; the recv or send that follows
    // reports it.
    const int R = poll(&P, 1, RemainingMs(Deadline));
    if (R > 0) return ERROR_SUCCESS;
    if (R == 0) return WAIT_TIMEOUT;
    if (errno != EINTR) return SysErrorFromErrno(errno);
  }
}

// Reads exactly Size bytes from a non-blocking socket before the deadline.
uint32_t ReadAll(int Fd, void* Data, size_t Size, TClock::time_point Deadline) {
  auto* Bytes = static_cast<char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    const ssize_t N = recv(Fd, Bytes + Done, Size - Done, 0);
    if (N > 0) {
      Done += static_cast<size_t>(N);
      continue;
    }
    if (N == 0) return ERROR_BROKEN_PIPE;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SysErrorFromErrno(errno);
    // Waits only after recv found nothing, so bytes that have already arrived are read even when
    // the deadline is over.
    if (const uint32_t Rc = WaitFd(Fd, POLLIN, Deadline); Rc != ERROR_SUCCESS) return Rc;
  }
  return ERROR_SUCCESS;
}

uint32_t WriteAll(int Fd, const void* Data, size_t Size, TClock::time_point Deadline) {
  const auto* Bytes = static_cast<const char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE, which by default
    // ends the process; this way send fails with an error.
    const ssize_t N = send(Fd, Bytes + Done, Size - Done, MSG_NOSIGNAL);
    if (N >= 0) {
      Done += static_cast<size_t>(N);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SysErrorFromErrno(errno);
    if (const uint32_t Rc = WaitFd(Fd, POLLOUT, Deadline); Rc != ERROR_SUCCESS) return Rc;
  }
  return ERROR_SUCCESS;
}

void PutU32(char* Out, uint32_t Value) {
  // Lowest byte first on every machine: 0x0102 is stored as 02 01 00 00, and GetU32 reads it back
  // from the last byte to the first.
  for (int I = 0; I < 4; ++I) Out[I] = static_cast<char>((Value >> (8 * I)) & 0xFF);
}

uint32_t GetU32(const char* In) {
  uint32_t Value = 0;
  // The cast keeps a byte such as 0xFF from being sign-extended and overwriting the higher bits.
  for (int I = 3; I >= 0; --I) Value = (Value << 8) | static_cast<unsigned char>(In[I]);
  return Value;
}

}  // namespace

std::string InstanceRuntimeDir() {
  const std::string Runtime = XdgRuntimeDir();
  if (!Runtime.empty() && IsPrivateDir(Runtime)) return WithSlash(Runtime);
  return WithSlash(GetProgramTempDir());
}

std::string InstanceBaseName() { return "Zembra-" + GetCurrentUserSid(); }

namespace {

// ":0.1" and "unix:0" are the display ":0".
std::string DisplayKey(const std::string& Name) {
  std::string Key = Name;
  // Only "unix" is removed and the colon stays, so "unix:0.1" becomes ":0.1" and then ":0". The
  // dot is searched for after the last colon, which leaves the dots of a host name alone:
  // "my.host:0.1" becomes "my.host:0". A name without a colon is returned unchanged.
  if (Key.rfind("unix:", 0) == 0) Key.erase(0, 4);
  const size_t Colon = Key.rfind(':');
  if (Colon == std::string::npos) return Key;
  const size_t Dot = Key.find('.', Colon);
  if (Dot != std::string::npos) Key.erase(Dot);
  return Key;
}

}  // namespace

std::string SessionDisplayName() {
  const char* X = std::getenv("DISPLAY");
  // DISPLAY wins when both variables are set; one that is set but empty counts as missing.
  if (X && *X) return DisplayKey(X);
  const char* Wayland = std::getenv("WAYLAND_DISPLAY");
  if (Wayland && *Wayland) return Wayland;
  return {};
}

bool SameDisplay(const std::string& A, const std::string& B) {
  // An empty A matches nothing, not even another empty name: two unknown displays are not taken
  // for the same one.
  return !A.empty() && DisplayKey(A) == DisplayKey(B);
}

TSingleInstance::TSingleInstance() : TSingleInstance(InstanceRuntimeDir(), InstanceBaseName()) {}

TSingleInstance::TSingleInstance(const std::string& Dir, const std::string& BaseName)
    : FLockPath(WithSlash(Dir) + BaseName + ".lock"),
      FSocketPath(WithSlash(Dir) + BaseName + ".sock") {}

TSingleInstance::~TSingleInstance() { Release(); }

uint32_t TSingleInstance::Acquire() {
  if (Listening) return ERROR_SUCCESS;
  // The slash is kept. A path without one gives an empty folder, because npos + 1 is 0, and
  // IsPrivateDir refuses that.
  const std::string Dir = FLockPath.substr(0, FLockPath.rfind('/') + 1);
  if (!IsPrivateDir(Dir)) return ERROR_ACCESS_DENIED;
  sockaddr_un Addr{};
  if (!MakeSocketAddress(FSocketPath, Addr)) return ERROR_FILENAME_EXCED_RANGE;

  TFsFd Lock;
  if (const uint32_t Rc = FsOpen(FLockPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, Lock);
      Rc != ERROR_SUCCESS) {
    return Rc;
  }
  // The kernel drops this lock when its last descriptor closes, also after a crash, so a lock file
  // left on disk does not block the next start. LOCK_NB makes a held lock show at once instead of
  // waiting for it.
  while (flock(Lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ERROR_ALREADY_EXISTS;
    if (errno != EINTR) return SysErrorFromErrno(errno);
  }
  // The process id helps whoever looks at the folder; nothing reads it.
  const std::string Pid = std::to_string(getpid()) + "\n";
  int64_t Written = 0;
  if (FsTruncate(Lock.Get(), 0) == ERROR_SUCCESS) FsWriteAll(Lock.Get(), Pid.data(), Pid.size(), Written);

  // With the lock ours, a socket file left here belongs to a dead instance.
  struct stat St {};
  if (lstat(FSocketPath.c_str(), &St) == 0) {
    // Something other than a socket is left untouched and reported with the same code as a held
    // lock.
    if (!S_ISSOCK(St.st_mode)) return ERROR_ALREADY_EXISTS;
    if (unlink(FSocketPath.c_str()) != 0) return SysErrorFromErrno(errno);
  }
  TFsFd Socket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!Socket.IsOpen()) return SysErrorFromErrno(errno);
  if (bind(Socket.Get(), reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0) {
    return SysErrorFromErrno(errno);
  }
  // Done before listen: until then connections are refused, so nobody gets in under the mode bind
  // gave the file.
  chmod(FSocketPath.c_str(), 0600);
  if (listen(Socket.Get(), 16) != 0) {
    const uint32_t Rc = SysErrorFromErrno(errno);
    unlink(FSocketPath.c_str());
    return Rc;
  }
  TFsFd Stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!Stop.IsOpen()) {
    const uint32_t Rc = SysErrorFromErrno(errno);
    unlink(FSocketPath.c_str());
    return Rc;
  }

  {
    std::lock_guard<std::mutex> Guard(FMutex);
    // Release leaves the flag set, so it has to be cleared for an instance that is acquired again.
    FStopping = false;
  }
  FLock = std::move(Lock);
  FSocket = std::move(Socket);
  FStop = std::move(Stop);
  Listening = true;
  // Started last, since Listen reads FSocket and FStop without a lock and needs them in place.
  FListener = std::thread([this] { Listen(); });
  return ERROR_SUCCESS;
}

void TSingleInstance::Release() {
  if (!Listening) return;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FStopping = true;
  }
  // Wakes a request that Serve is holding back; otherwise the join below would wait until that
  // request's time ran out. The write to FStop then wakes the poll in Listen.
  FJudging.notify_all();
  const uint64_t One = 1;
  while (write(FStop.Get(), &One, sizeof(One)) < 0 && errno == EINTR) {
  }
  // Release must not be called from a handler running on the listener thread, which would have to
  // join itself.
  FListener.join();
  // Remove the socket before the lock goes, so a successor never sees ours.
  unlink(FSocketPath.c_str());
  FSocket.Close();
  FStop.Close();
  FLock.Close();
  Listening = false;
}

void TSingleInstance::Listen() {
  for (;;) {
    pollfd P[2] = {{FSocket.Get(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
    if (poll(P, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop event is looked at first, so connections still pending at the end are not accepted
    // any more.
    if (P[1].revents != 0) return;
    if ((P[0].revents & POLLIN) == 0) continue;
    TFsFd Conn(accept4(FSocket.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!Conn.IsOpen()) continue;
    // Connections are served one after another on this thread, so their requests reach Deliver in
    // the order they were accepted.
    Serve(Conn.Get());
  }
}

void TSingleInstance::Serve(int Fd) {
  ucred Cred{};
  socklen_t CredSize = sizeof(Cred);
  // The kernel supplies these credentials, not the sender. A process of another user is dropped
  // without an answer.
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &CredSize) != 0 || Cred.uid != geteuid()) {
    return;
  }
  // One deadline covers the whole exchange, so a sender that trickles single bytes cannot stretch
  // it.
  const auto Deadline = TClock::now() + std::chrono::milliseconds(kHandoverTimeoutMs);
  char Header[kHeaderSize];
  if (ReadAll(Fd, Header, sizeof(Header), Deadline) != ERROR_SUCCESS) return;
  if (std::memcmp(Header, kMagic, sizeof(kMagic)) != 0) return;
  TInstanceRequest Request;
  Request.Message = GetU32(Header + 4);
  Request.WParam = GetU32(Header + 8);
  const uint32_t Length = GetU32(Header + 12);
  const uint32_t DisplayLength = GetU32(Header + 16);
  // Checked before the strings are resized, so a length in the record cannot ask for more memory
  // than these limits.
  if (Length > kMaxTaskNameBytes || DisplayLength > kMaxDisplayBytes) return;
  if (Request.Message != kMsgOpenTask && Request.Message != kMsgShowMainWindow) return;
  Request.TaskFile.resize(Length);
  if (Length > 0 && ReadAll(Fd, Request.TaskFile.data(), Length, Deadline) != ERROR_SUCCESS) {
    return;
  }
  Request.Display.resize(DisplayLength);
  if (DisplayLength > 0 &&
      ReadAll(Fd, Request.Display.data(), DisplayLength, Deadline) != ERROR_SUCCESS) {
    return;
  }
  if (Request.TaskFile.find('\0') != std::string::npos) return;
  bool Refused = false;
  std::string Own;
  {
    // An instance still starting does not know yet whether it can serve
    // the request (a waiting automatic start without a display cannot):
    // the request waits for it, but no longer than its sender does.
    std::unique_lock<std::mutex> Guard(FMutex);
    // The last fifth of the time is kept for the answer: were the timeout 5000 ms, the wait would
    // end 4000 ms after the exchange began.
    const auto JudgedBy = Deadline - std::chrono::milliseconds(kHandoverTimeoutMs / 5);
    const bool Judged = FJudging.wait_until(
        Guard, JudgedBy, [this] { return !FHoldsUnjudged || FChecksDisplay || FStopping; });
    if (!Judged || FStopping) return;
    // Copied under the lock, so the answer can be written without holding FMutex.
    Own = FDisplay;
    Refused = FChecksDisplay && !SameDisplay(FDisplay, Request.Display);
  }
  if (Refused) {
    // The sender says where this instance is, so its user can go there.
    std::string Answer(5, '\0');
    PutU32(Answer.data() + 1, static_cast<uint32_t>(Own.size()));
    Answer += Own;
    WriteAll(Fd, Answer.data(), Answer.size(), Deadline);
    return;
  }
  Deliver(std::move(Request));
  // Sent after Deliver returns, so it means the request was queued or the handler has finished.
  // The handler's running time counts against the deadline.
  const char Ack = 1;
  WriteAll(Fd, &Ack, 1, Deadline);
}

void TSingleInstance::SetDisplay(const std::string& Display) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FChecksDisplay = true;
    // Cut to the limit above which SendInstanceRequest would reject the answer.
    FDisplay = Display.substr(0, kMaxDisplayBytes);
  }
  FJudging.notify_all();
}

void TSingleInstance::HoldRequestsUntilJudged() {
  std::lock_guard<std::mutex> Guard(FMutex);
  // Belongs before Acquire: a request served while this is unset and no display is known passes
  // without a display check.
  FHoldsUnjudged = true;
}

void TSingleInstance::Post(TInstanceRequest Request) { Deliver(std::move(Request)); }

void TSingleInstance::SetQueuedNotify(std::function<void()> Notify) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FQueuedNotify = std::move(Notify);
}

void TSingleInstance::Deliver(TInstanceRequest Request) {
  // Held while the handler runs, so requests do not overlap and one that arrives during SetHandler
  // waits behind the queued ones. A handler must therefore not call Post or SetHandler, which
  // would take this mutex again.
  std::lock_guard<std::mutex> Order(FDeliverMutex);
  TInstanceHandler Handler;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (!FHandler) {
      FQueue.push_back(std::move(Request));
      FQueued.notify_all();
      // Runs with FMutex held, so the callback must not call back into methods such as
      // TakeRequests that lock it too.
      if (FQueuedNotify) FQueuedNotify();
      return;
    }
    // The handler is copied and called without FMutex, which leaves it free to use SetDisplay or
    // TakeRequests.
    Handler = FHandler;
  }
  Handler(Request);
}

void TSingleInstance::SetHandler(TInstanceHandler Handler) {
  std::lock_guard<std::mutex> Order(FDeliverMutex);
  std::deque<TInstanceRequest> Pending;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FHandler = Handler;
    // An empty handler switches back to queueing. A real one gets the waiting requests first,
    // oldest first, before any newer one.
    if (!FHandler) return;
    Pending.swap(FQueue);
  }
  for (const TInstanceRequest& Request : Pending) Handler(Request);
}

std::vector<TInstanceRequest> TSingleInstance::TakeRequests() {
  std::lock_guard<std::mutex> Guard(FMutex);
  std::vector<TInstanceRequest> Result(std::make_move_iterator(FQueue.begin()),
                                       std::make_move_iterator(FQueue.end()));
  FQueue.clear();
  return Result;
}

bool TSingleInstance::WaitForRequest(int TimeoutMs) {
  std::unique_lock<std::mutex> Guard(FMutex);
  // Returns at once when something was queued before the call. While a handler is set nothing is
  // queued, so the wait then runs to its timeout.
  return FQueued.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                          [this] { return !FQueue.empty(); });
}

bool InstanceLockHeld(const std::string& LockPath) {
  TFsFd Lock;
  // Opened without O_CREAT: a missing file means no instance, and asking does not create one.
  if (FsOpen(LockPath, O_RDONLY | O_NOFOLLOW, 0, Lock) != ERROR_SUCCESS) return false;
  // A second open of the file is a lock of its own, so a lock this very
  // process holds counts as held too.
  while (flock(Lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    if (errno != EINTR) return false;
  }
  return false;
}

uint32_t SendInstanceRequest(const std::string& SocketPath, const TInstanceRequest& Request,
                             int TimeoutMs, std::string* InstanceDisplay) {
  // The same limits Serve applies, checked first so that a bad request fails before any connection
  // is made.
  if (Request.TaskFile.size() > kMaxTaskNameBytes ||
      Request.TaskFile.find('\0') != std::string::npos || Request.Display.size() > kMaxDisplayBytes) {
    return ERROR_INVALID_PARAMETER;
  }
  sockaddr_un Addr{};
  if (!MakeSocketAddress(SocketPath, Addr)) return ERROR_FILENAME_EXCED_RANGE;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);

  TFsFd Socket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!Socket.IsOpen()) return SysErrorFromErrno(errno);
  while (connect(Socket.Get(), reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) {
      // An instance that started in the same instant holds its lock a
      // moment before it listens: it is asked again until the deadline.
      if (TClock::now() >= Deadline) return ERROR_FILE_NOT_FOUND;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A full backlog: the running instance is not taking connections.
    if (errno == EAGAIN) return WAIT_TIMEOUT;
    return SysErrorFromErrno(errno);
  }

  std::string Record(kHeaderSize, '\0');
  std::memcpy(Record.data(), kMagic, sizeof(kMagic));
  PutU32(Record.data() + 4, Request.Message);
  PutU32(Record.data() + 8, Request.WParam);
  PutU32(Record.data() + 12, static_cast<uint32_t>(Request.TaskFile.size()));
  PutU32(Record.data() + 16, static_cast<uint32_t>(Request.Display.size()));
  Record += Request.TaskFile;
  Record += Request.Display;
  if (const uint32_t Rc = WriteAll(Socket.Get(), Record.data(), Record.size(), Deadline);
      Rc != ERROR_SUCCESS) {
    return Rc;
  }
  char Ack = 0;
  const uint32_t Rc = ReadAll(Socket.Get(), &Ack, 1, Deadline);
  // A closed connection without answer: the instance refused the record.
  if (Rc == ERROR_BROKEN_PIPE) return ERROR_INVALID_PARAMETER;
  if (Rc != ERROR_SUCCESS) return Rc;
  // The first byte decides: 1 means taken, 0 means refused because of the display, with the length
  // and name of the instance's display after it. Other values are not a valid answer.
  if (Ack == 1) return ERROR_SUCCESS;
  if (Ack != 0) return ERROR_INVALID_PARAMETER;
  char Size[4];
  if (ReadAll(Socket.Get(), Size, sizeof(Size), Deadline) != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
  const uint32_t Length = GetU32(Size);
  if (Length > kMaxDisplayBytes) return ERROR_INVALID_PARAMETER;
  std::string Display(Length, '\0');
  if (Length > 0 && ReadAll(Socket.Get(), Display.data(), Length, Deadline) != ERROR_SUCCESS) {
    return ERROR_INVALID_PARAMETER;
  }
  if (InstanceDisplay) *InstanceDisplay = Display;
  // Tells the caller that an instance runs but on another display; InstanceDisplay is written on
  // this path only.
  return ERROR_NOT_SUPPORTED;
}

int InstanceProcessId(const std::string& LockPath) {
  TFsFd Lock;
  if (FsOpen(LockPath, O_RDONLY | O_NOFOLLOW, 0, Lock) != ERROR_SUCCESS) return 0;
  char Text[32] = {};
  // One byte less than the buffer is read, so the text stays zero-terminated for strtol.
  const ssize_t N = read(Lock.Get(), Text, sizeof(Text) - 1);
  if (N <= 0) return 0;
  const long Pid = std::strtol(Text, nullptr, 10);
  // "4711\n" gives 4711; text without a number gives 0, the value for "unknown". Release leaves
  // the lock file in place, so the number may be that of an ended process; InstanceLockHeld tells
  // whether one still runs.
  return Pid > 0 && Pid < INT32_MAX ? static_cast<int>(Pid) : 0;
}
