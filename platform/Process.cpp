#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/SysErrors.h"

extern char** environ;

namespace {

uint32_t ErrnoCode() { return SysErrorFromErrno(errno); }

// Children their owners let go of while they still ran. They are reaped
// whenever a child is started or waited for; nothing else in the program
// waits for them.
std::mutex gOrphanMutex;
std::vector<pid_t> gOrphans;

void ReapOrphans() {
  std::lock_guard<std::mutex> lock(gOrphanMutex);
  std::erase_if(gOrphans, [](pid_t pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void ReleaseChild(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r != 0) return;  // reaped now, or not ours to reap
  std::lock_guard<std::mutex> lock(gOrphanMutex);
  gOrphans.push_back(pid);
}

class TSpawnSetup {
public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

int MapStdHandle(posix_spawn_file_actions_t& actions, int target, int handle) {
  if (handle == kStdInherit) return 0;
  if (handle == kStdNull) {
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
  }
  return posix_spawn_file_actions_adddup2(&actions, handle, target);
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Reads what the pipe holds now. false once the writers are gone (or the
// pipe failed), so the caller stops watching it.
bool DrainPipe(int fd, std::string* output) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (output != nullptr) output->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

TChildProcess::~TChildProcess() { Reset(); }

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_)), group_(other.group_) {
  other.pid_ = -1;
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    Reset();
    pid_ = other.pid_;
    pidfd_ = std::move(other.pidfd_);
    group_ = other.group_;
    other.pid_ = -1;
  }
  return *this;
}

void TChildProcess::Reset() {
  if (pid_ > 0) ReleaseChild(pid_);
  pid_ = -1;
  pidfd_.Close();
  group_ = false;
}

uint32_t SpawnChild(const TSpawnRequest& Request, TChildProcess& Child) {
  Child.Reset();
  ReapOrphans();
  if (Request.Program.empty() || Request.Args.empty()) return ERROR_FILE_NOT_FOUND;

  TSpawnSetup setup;
  int rc = 0;
  if (!Request.StdinPath.empty()) {
    rc = posix_spawn_file_actions_addopen(&setup.actions, 0, Request.StdinPath.c_str(),
                                          O_RDWR | O_NOCTTY, 0);
  } else {
    rc = MapStdHandle(setup.actions, 0, Request.Stdin);
  }
  if (rc == 0) rc = MapStdHandle(setup.actions, 1, Request.Stdout);
  if (rc == 0) rc = MapStdHandle(setup.actions, 2, Request.Stderr);
  // Descriptors some library opened without close-on-exec stay ours.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && !Request.WorkDir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, Request.WorkDir.c_str());
  }
  if (rc != 0) return SysErrorFromErrno(rc);

  // The child starts with default signal handling and nothing blocked, even
  // where this program ignores SIGPIPE or blocks signals for its threads.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (Request.NewSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (Request.NewProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> argv;
  argv.reserve(Request.Args.size() + 1);
  for (const std::string& arg : Request.Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Searched here rather than by posix_spawnp, which reports a program that
  // is nowhere as "access denied" when some folder of PATH is unreadable.
  const std::string program = FindProgramInPath(Request.Program);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<char*> envp;
  if (Request.CleanEnvironment) {
    envp.reserve(Request.Environment.size() + 1);
    for (const std::string& entry : Request.Environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(),
                   Request.CleanEnvironment ? envp.data() : environ);
  if (rc != 0) return SysErrorFromErrno(rc);

  int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    uint32_t err = ErrnoCode();
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  Child.pid_ = pid;
  Child.pidfd_ = TFsFd(pidfd);
  Child.group_ = Request.NewSession || Request.NewProcessGroup;
  return 0;
}

// ---------------------------------------------------------------------------

TWaitCancel::TWaitCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void TWaitCancel::Set() {
  uint64_t one = 1;
  if (write(fd_.Get(), &one, sizeof one) < 0) {
    // Already at its limit: it is set either way.
  }
}

void TWaitCancel::Reset() {
  uint64_t value = 0;
  while (read(fd_.Get(), &value, sizeof value) > 0) {
  }
}

bool TWaitCancel::IsSet() const {
  pollfd p{fd_.Get(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

uint32_t WaitChild(TChildProcess& Child, const TWaitOptions& Options, TChildExit& Exit) {
  using Clock = std::chrono::steady_clock;
  if (!Child.IsValid()) return ERROR_INVALID_HANDLE;
  ReapOrphans();

  bool watchOutput = Options.OutputFd >= 0;
  if (watchOutput) {
    int fl = fcntl(Options.OutputFd, F_GETFL);
    if (fl >= 0) fcntl(Options.OutputFd, F_SETFL, fl | O_NONBLOCK);
  }
  const auto start = Clock::now();
  auto lastIdle = start;
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {Child.pidfd_.Get(), POLLIN, 0};
    const nfds_t outIndex = count;
    if (watchOutput) fds[count++] = {Options.OutputFd, POLLIN, 0};
    if (Options.Cancel != nullptr) fds[count++] = {Options.Cancel->Fd(), POLLIN, 0};

    const auto now = Clock::now();
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    int timeout = -1;
    if (Options.TimeoutMs >= 0) {
      timeout = static_cast<int>(std::max<long long>(0, Options.TimeoutMs - elapsed));
    }
    if (Options.Idle) timeout = timeout < 0 ? 100 : std::min(timeout, 100);

    if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      return ErrnoCode();
    }
    if (watchOutput && fds[outIndex].revents != 0) {
      watchOutput = DrainPipe(Options.OutputFd, Options.Output);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      int status = 0;
      pid_t r;
      while ((r = waitpid(Child.pid_, &status, 0)) < 0 && errno == EINTR) {
      }
      if (r < 0) return ErrnoCode();
      // Output still in the pipe belongs to the run; a grandchild that keeps
      // the pipe open must not hold up the caller, so only what is there now.
      if (watchOutput) DrainPipe(Options.OutputFd, Options.Output);
      Exit = TChildExit{};
      if (WIFSIGNALED(status)) {
        Exit.Signaled = true;
        Exit.Signal = WTERMSIG(status);
      } else {
        Exit.Code = WEXITSTATUS(status);
      }
      Child.pid_ = -1;
      Child.Reset();
      return 0;
    }
    if (Options.Cancel != nullptr && Options.Cancel->IsSet()) return WAIT_TIMEOUT;
    const auto after = Clock::now();
    if (Options.TimeoutMs >= 0 &&
        std::chrono::duration_cast<std::chrono::milliseconds>(after - start).count() >=
            Options.TimeoutMs) {
      return WAIT_TIMEOUT;
    }
    if (Options.Idle && after - lastIdle >= std::chrono::milliseconds(100)) {
      lastIdle = after;
      Options.Idle();
    }
  }
}

uint32_t KillChild(TChildProcess& Child) {
  if (!Child.IsValid()) return ERROR_INVALID_HANDLE;
  // The child is not reaped yet, so its id (and group id) cannot have been
  // handed to another process.
  int rc = Child.group_ ? kill(-Child.pid_, SIGKILL) : kill(Child.pid_, SIGKILL);
  if (rc < 0 && errno != ESRCH) return ErrnoCode();
  return 0;
}

uint32_t SignalChild(TChildProcess& Child, int Sig) {
  if (!Child.IsValid()) return ERROR_INVALID_HANDLE;
  if (kill(Child.pid_, Sig) < 0 && errno != ESRCH) return ErrnoCode();
  return 0;
}

// ---------------------------------------------------------------------------

uint32_t MakePipe(TFsFd& ReadEnd, TFsFd& WriteEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) return ErrnoCode();
  ReadEnd = TFsFd(fds[0]);
  WriteEnd = TFsFd(fds[1]);
  return 0;
}

uint32_t OpenPasswordTerminal(TFsFd& Master, std::string& SlaveName) {
  TFsFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.IsOpen()) return ErrnoCode();
  if (grantpt(master.Get()) < 0 || unlockpt(master.Get()) < 0) return ErrnoCode();
  char name[128];
  if (ptsname_r(master.Get(), name, sizeof name) != 0) return ErrnoCode();
  // Packet mode reports the flush that a password prompt makes when it
  // switches echo off, so the password is written only after it.
  int on = 1;
  if (ioctl(master.Get(), TIOCPKT, &on) < 0) return ErrnoCode();
  Master = std::move(master);
  SlaveName = name;
  return 0;
}

namespace {

// Waits for the next packet on the terminal, or the end of the child. false
// when the terminal was closed by the program, the child ended or the time ran out.
bool NextTerminalEvent(int Master, int Pidfd, std::chrono::steady_clock::time_point Deadline,
                       uint32_t& Error, std::string* Seen = nullptr) {
  using Clock = std::chrono::steady_clock;
  Error = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
    if (left.count() <= 0) {
      Error = WAIT_TIMEOUT;
      return false;
    }
    pollfd fds[2] = {{Master, POLLIN, 0}, {Pidfd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      Error = ErrnoCode();
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      Error = ERROR_BROKEN_PIPE;
      return false;
    }
    if (fds[0].revents == 0) continue;
    // The packets carry the prompt text and terminal events; only the state
    // of the terminal afterwards matters.
    char buffer[512];
    ssize_t n = read(Master, buffer, sizeof buffer);
    // A data packet starts with a zero byte; control packets carry no text.
    if (n > 1 && buffer[0] == TIOCPKT_DATA && Seen != nullptr) Seen->append(buffer + 1, n - 1);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return true;
    Error = ERROR_BROKEN_PIPE;
    return false;
  }
}

bool EchoIsOff(int Master) {
  termios mode{};
  return tcgetattr(Master, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
}

}  // namespace

uint32_t FeedTerminalPassword(int Master, TChildProcess& Child, const std::string& Password,
                              int TimeoutMs, std::string* Seen) {
  if (!Child.IsValid()) return ERROR_INVALID_HANDLE;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, TimeoutMs));
  uint32_t err = 0;
  while (!EchoIsOff(Master)) {
    if (!NextTerminalEvent(Master, Child.pidfd_.Get(), deadline, err, Seen)) return err;
  }
  int64_t written = 0;
  err = FsWriteAll(Master, Password.data(), static_cast<int64_t>(Password.size()), written);
  if (err == 0) err = FsWriteAll(Master, "\n", 1, written);
  if (err != 0) return err;
  // Closing the terminal before the line was read would throw it away: wait
  // until the program switches echo back on, closes the terminal or ends.
  uint32_t ignored = 0;
  while (EchoIsOff(Master) &&
         NextTerminalEvent(Master, Child.pidfd_.Get(), deadline, ignored, Seen)) {
  }
  return 0;
}

uint32_t WaitTerminalText(int Master, TChildProcess& Child, const std::string& Text,
                          int TimeoutMs, std::string& Seen) {
  if (!Child.IsValid()) return ERROR_INVALID_HANDLE;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, TimeoutMs));
  uint32_t err = 0;
  while (Seen.find(Text) == std::string::npos) {
    if (!NextTerminalEvent(Master, Child.pidfd_.Get(), deadline, err, &Seen)) {
      // The text may have come with the last packet before the end.
      return Seen.find(Text) == std::string::npos ? err : 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------

std::string FindProgramInPath(const std::string& Name) {
  if (Name.empty()) return {};
  if (Name.find('/') != std::string::npos) return Name;
  std::string dirs;
  if (const char* path = getenv("PATH")) dirs = path;
  dirs += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    // An empty or relative entry would make the result depend on the current
    // folder.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + Name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

uint32_t CurrentUserId() { return static_cast<uint32_t>(geteuid()); }

// ---------------------------------------------------------------------------

namespace {

uint32_t OfdLock(int Fd, int Command, short Type, int64_t Start, int64_t Length,
                 struct flock* Result) {
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = Start;
  lock.l_len = Length;
  lock.l_pid = 0;  // required for open file description locks
  int rc;
  while ((rc = fcntl(Fd, Command, &lock)) < 0 && errno == EINTR) {
  }
  if (rc < 0) {
    if (errno == EAGAIN || errno == EACCES) return ERROR_LOCK_VIOLATION;
    return ErrnoCode();
  }
  if (Result != nullptr) *Result = lock;
  return 0;
}

}  // namespace

uint32_t TryLockBytes(int Fd, int64_t Start, int64_t Length, bool Exclusive) {
  return OfdLock(Fd, F_OFD_SETLK, Exclusive ? F_WRLCK : F_RDLCK, Start, Length, nullptr);
}

uint32_t UnlockBytes(int Fd, int64_t Start, int64_t Length) {
  return OfdLock(Fd, F_OFD_SETLK, F_UNLCK, Start, Length, nullptr);
}

uint32_t TestLockBytes(int Fd, int64_t Start, int64_t Length, bool& Held) {
  struct flock result {};
  uint32_t err = OfdLock(Fd, F_OFD_GETLK, F_WRLCK, Start, Length, &result);
  Held = err == 0 && result.l_type != F_UNLCK;
  return err;
}

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1);
}

uint32_t ForbidCoreDumps() {
  const struct rlimit none {0, 0};
  const uint32_t LimitErr = setrlimit(RLIMIT_CORE, &none) == 0 ? 0 : ErrnoCode();
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return ErrnoCode();
  return LimitErr;
}
