#pragma once
// Child processes. A child is started with posix_spawn from an argument
// vector, never through a shell, and waited for on a pidfd together with its
// output pipe, so a child that writes a lot can never stall on a full pipe
// while its parent waits. Every call returns 0 or a Windows-numbered system
// error (SysErrors.h).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The result of a wait that ended before the child did.
inline constexpr uint32_t WAIT_TIMEOUT = 258;

// Standard handles of a child: a descriptor of ours, or one of these.
inline constexpr int kStdInherit = -1;  // the parent's own
inline constexpr int kStdNull = -2;     // /dev/null

struct TSpawnRequest {
  // A name without "/" is searched as FindProgramInPath does.
  std::string Program;
  // The argument vector, the program's own name (argv[0]) included.
  std::vector<std::string> Args;
  // Empty: the parent's current folder.
  std::string WorkDir;
  int Stdin = kStdNull;
  int Stdout = kStdInherit;
  int Stderr = kStdInherit;
  // When set, the file opened as standard input instead of Stdin (a
  // terminal opened this way never becomes the controlling terminal).
  std::string StdinPath;
  // A session of its own (and so no controlling terminal): the child then
  // cannot be hung up by the parent's terminal, nor read from it.
  bool NewSession = false;
  // A process group of its own, so KillChild ends the programs it started.
  bool NewProcessGroup = false;
  // With CleanEnvironment, the child gets only Environment ("NAME=value"
  // entries) instead of this process's environment.
  bool CleanEnvironment = false;
  std::vector<std::string> Environment;
};

// How a child ended.
struct TChildExit {
  bool Signaled = false;
  int Code = 0;    // exit status when not Signaled
  int Signal = 0;  // the signal that ended it when Signaled
};

struct TWaitOptions;

// An owned child: its id and a pidfd to wait on. A child still running when
// its owner lets go is reaped later (at the next start or wait), so no
// finished child stays behind as a zombie for long.
class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool IsValid() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Lets go of the child without waiting for it.
  void Reset();

private:
  friend uint32_t SpawnChild(const TSpawnRequest&, TChildProcess&);
  friend uint32_t WaitChild(TChildProcess&, const TWaitOptions&, TChildExit&);
  friend uint32_t KillChild(TChildProcess&);
  friend uint32_t SignalChild(TChildProcess&, int);
  friend uint32_t FeedTerminalPassword(int, TChildProcess&, const std::string&, int, std::string*);
  friend uint32_t WaitTerminalText(int, TChildProcess&, const std::string&, int, std::string&);
  pid_t pid_ = -1;
  TFsFd pidfd_;
  bool group_ = false;
};

uint32_t SpawnChild(const TSpawnRequest& Request, TChildProcess& Child);

// A flag another thread sets to end a wait at once.
class TWaitCancel {
public:
  TWaitCancel();
  void Set();
  void Reset();
  bool IsSet() const;
  int Fd() const { return fd_.Get(); }

private:
  TFsFd fd_;  // eventfd: readable while set
};

struct TWaitOptions {
  int TimeoutMs = -1;  // below 0: until the child ends
  // Read end of the child's output pipe (made non-blocking); -1 for none.
  // Its bytes go to Output, or are dropped when Output is null.
  int OutputFd = -1;
  std::string* Output = nullptr;
  TWaitCancel* Cancel = nullptr;
  // Called about every 100 ms while the wait goes on.
  std::function<void()> Idle;
};

// 0 when the child ended (Exit tells how; the child is reaped and Child
// reset), WAIT_TIMEOUT when the time ran out or Cancel was set first (Child
// stays valid), else the error.
uint32_t WaitChild(TChildProcess& Child, const TWaitOptions& Options, TChildExit& Exit);

// SIGKILL to the child, or to its process group when it has one.
uint32_t KillChild(TChildProcess& Child);
// Sig to the child alone (not its group). Call it from the thread that waits
// for the child: a child not reaped yet keeps its id.
uint32_t SignalChild(TChildProcess& Child, int Sig);

// A pipe whose two ends are closed on exec; the child gets its write end
// through TSpawnRequest.
uint32_t MakePipe(TFsFd& ReadEnd, TFsFd& WriteEnd);

// A pseudo-terminal for a program that asks for a password on its terminal.
// SlaveName is what TSpawnRequest.StdinPath takes.
uint32_t OpenPasswordTerminal(TFsFd& Master, std::string& SlaveName);
// Waits up to TimeoutMs until the program on the terminal has switched echo
// off to read a password, then writes Password and a line end, and returns
// once the program has read it (echo back on, terminal closed or program
// ended), so the master may be closed then. 0 when it was written;
// WAIT_TIMEOUT when no prompt came; 109 when the program closed the terminal
// (or ended) first.
// Seen, when given, receives what the program wrote to the terminal meanwhile.
uint32_t FeedTerminalPassword(int Master, TChildProcess& Child, const std::string& Password,
                              int TimeoutMs, std::string* Seen = nullptr);
// Waits up to TimeoutMs until Text has appeared among what the program
// writes to the terminal; everything read is appended to Seen (which is
// searched first). 0 when it came; 109 when the program closed the terminal
// or ended first; WAIT_TIMEOUT when the time ran out.
uint32_t WaitTerminalText(int Master, TChildProcess& Child, const std::string& Text,
                          int TimeoutMs, std::string& Seen);

// The full name of a program: Name itself when it holds a "/", else the
// first executable file of that name in PATH, then in the system's program
// folders (/usr/local/sbin, /usr/local/bin, /usr/sbin, /usr/bin, /sbin,
// /bin). Empty when there is none.
std::string FindProgramInPath(const std::string& Name);

// Keeps a crash of this process from leaving its memory behind in a core
// file, and other processes of the user from reading that memory: made by
// every program before it reads a password or key. The core limit is set
// to zero as well, for the children it starts. 0 or the system error.
uint32_t ForbidCoreDumps();

int CurrentProcessId();
uint32_t CurrentUserId();  // the effective user id
// The processors this process may run on (its affinity mask, so "taskset"
// and container limits count), at least 1.
int UsableCpuCount();

// Locks between processes on byte ranges of an open file. They belong to the
// open file description (F_OFD_SETLK), so two opens of the same file in one
// process exclude each other as two processes do, and a lock ends with the
// last descriptor of its open, or with the process.
// 0, or ERROR_LOCK_VIOLATION (33) when another open holds a conflicting lock.
uint32_t TryLockBytes(int Fd, int64_t Start, int64_t Length, bool Exclusive);
uint32_t UnlockBytes(int Fd, int64_t Start, int64_t Length);
// Held: some other open holds a lock on the range that an exclusive lock
// would conflict with.
uint32_t TestLockBytes(int Fd, int64_t Start, int64_t Length, bool& Held);
