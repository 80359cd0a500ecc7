// Preloaded into the program by the kill tests (LD_PRELOAD): counts the
// calls of each kind of change to files and connections, over every thread
// and every process of a run, and kills the caller with SIGKILL just before
// the chosen call of one kind, so that the test sees what a kill at exactly
// that step leaves.
//
//   ZV_KILL_COUNTS  a file the test made; the counters live in it, one
//                   64-bit word per kind (in the order of kKinds), shared
//                   through a mapping so that a killed run still tells them;
//                   each run needs a file of its own, since a file emptied
//                   while a run maps it kills that run with SIGBUS
//   ZV_KILL_KIND    the kind to kill at (a name of kKinds); none: only count
//   ZV_KILL_AT      the number of the call of that kind the run never makes
//   ZV_KILL_STOP    set: the call is held instead (SIGSTOP) until the test
//                   lets the run go on (SIGCONT), and the caller's process
//                   id is written to the file it names
//   ZV_STOP_OPEN, ZV_STOP_OPEN_AT
//                   a file's name (its last part) and a number: the run is
//                   held so just before it opens a file of that name for the
//                   given time; such openings are counted in a word after
//                   the kinds' where the counts file has room for it
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kRename, kUnlink, kRmdir, kSync, kLink, kNet, kKindCount };
static const char* const kKinds[kKindCount] = {"rename", "unlink", "rmdir", "sync", "link", "net"};

static _Atomic uint64_t* Counters;
static int KillKind = -1;
static uint64_t KillAt;
static const char* StopPidFile;
static const char* StopOpenName;
static uint64_t StopOpenAt;
static _Atomic uint64_t Opens;
static int OpensCounted;

// Held where a kill would come: the test sees the process stopped, and the
// call goes on once it is let go.
static void Hold(void) {
  // Past this library's own open().
  const int Fd = (int)syscall(SYS_openat, AT_FDCWD, StopPidFile,
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd >= 0) {
    char Text[32];
    const int Length = snprintf(Text, sizeof Text, "%d\n", (int)getpid());
    if (Length > 0) (void)!write(Fd, Text, (size_t)Length);
    close(Fd);
  }
  raise(SIGSTOP);
}

__attribute__((constructor)) static void Setup(void) {
  const char* Path = getenv("ZV_KILL_COUNTS");
  if (Path == NULL) return;
  const int Fd = open(Path, O_RDWR | O_CLOEXEC);
  if (Fd < 0) return;
  struct stat St;
  OpensCounted = fstat(Fd, &St) == 0 && St.st_size >= (off_t)((kKindCount + 1) * sizeof(uint64_t));
  void* Map = mmap(NULL, (kKindCount + OpensCounted) * sizeof(uint64_t), PROT_READ | PROT_WRITE,
                   MAP_SHARED, Fd, 0);
  close(Fd);
  if (Map == MAP_FAILED) return;
  Counters = Map;
  const char* Kind = getenv("ZV_KILL_KIND");
  const char* At = getenv("ZV_KILL_AT");
  if (Kind == NULL || At == NULL) return;
  for (int I = 0; I < kKindCount; ++I)
    if (strcmp(Kind, kKinds[I]) == 0) KillKind = I;
  KillAt = strtoull(At, NULL, 10);
}

__attribute__((constructor)) static void SetupStops(void) {
  StopPidFile = getenv("ZV_KILL_STOP");
  StopOpenName = getenv("ZV_STOP_OPEN");
  const char* At = getenv("ZV_STOP_OPEN_AT");
  StopOpenAt = At ? strtoull(At, NULL, 10) : 0;
}

static void Count(int Kind) {
  if (Counters == NULL) return;
  const uint64_t Number = atomic_fetch_add(&Counters[Kind], 1) + 1;
  if (Kind != KillKind || Number != KillAt) return;
  if (StopPidFile) Hold();
  else kill(getpid(), SIGKILL);
}

// Only what leaves the machine counts as a network write: pipes, local
// sockets and files are written all the time.
static int IsNetSocket(int Fd) {
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISSOCK(St.st_mode)) return 0;
  struct sockaddr_storage Addr;
  socklen_t Length = sizeof Addr;
  if (getsockname(Fd, (struct sockaddr*)&Addr, &Length) != 0) return 0;
  return Addr.ss_family == AF_INET || Addr.ss_family == AF_INET6;
}

#define NEXT(Name) ((__typeof__(&Name))dlsym(RTLD_NEXT, #Name))

static void CountOpen(const char* Path) {
  if (StopOpenName == NULL || Path == NULL) return;
  const char* Leaf = strrchr(Path, '/');
  if (strcmp(Leaf ? Leaf + 1 : Path, StopOpenName) != 0) return;
  if (Counters && OpensCounted) atomic_fetch_add(&Counters[kKindCount], 1);
  if (atomic_fetch_add(&Opens, 1) + 1 == StopOpenAt) Hold();
}

// The mode argument is there only when a file may be made.
#define OPEN_MODE(Flags) \
  mode_t Mode = 0; \
  if ((Flags) & (O_CREAT | O_TMPFILE)) { \
    va_list Args; \
    va_start(Args, Flags); \
    Mode = va_arg(Args, mode_t); \
    va_end(Args); \
  }

int open(const char* Path, int Flags, ...) {
  OPEN_MODE(Flags)
  CountOpen(Path);
  return NEXT(open)(Path, Flags, Mode);
}
int open64(const char* Path, int Flags, ...) {
  OPEN_MODE(Flags)
  CountOpen(Path);
  return NEXT(open64)(Path, Flags, Mode);
}
int openat(int Dir, const char* Path, int Flags, ...) {
  OPEN_MODE(Flags)
  CountOpen(Path);
  return NEXT(openat)(Dir, Path, Flags, Mode);
}
int openat64(int Dir, const char* Path, int Flags, ...) {
  OPEN_MODE(Flags)
  CountOpen(Path);
  return NEXT(openat64)(Dir, Path, Flags, Mode);
}

int rename(const char* From, const char* To) {
  Count(kRename);
  return NEXT(rename)(From, To);
}
int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  Count(kRename);
  return NEXT(renameat)(FromDir, From, ToDir, To);
}
int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  Count(kRename);
  return NEXT(renameat2)(FromDir, From, ToDir, To, Flags);
}
int unlink(const char* Path) {
  Count(kUnlink);
  return NEXT(unlink)(Path);
}
int unlinkat(int Dir, const char* Path, int Flags) {
  Count((Flags & AT_REMOVEDIR) ? kRmdir : kUnlink);
  return NEXT(unlinkat)(Dir, Path, Flags);
}
int rmdir(const char* Path) {
  Count(kRmdir);
  return NEXT(rmdir)(Path);
}
// The C library's remove() does not go through the two above.
int remove(const char* Path) {
  struct stat St;
  Count(lstat(Path, &St) == 0 && S_ISDIR(St.st_mode) ? kRmdir : kUnlink);
  return NEXT(remove)(Path);
}
int fsync(int Fd) {
  Count(kSync);
  return NEXT(fsync)(Fd);
}
int fdatasync(int Fd) {
  Count(kSync);
  return NEXT(fdatasync)(Fd);
}
int link(const char* From, const char* To) {
  Count(kLink);
  return NEXT(link)(From, To);
}
int linkat(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
  Count(kLink);
  return NEXT(linkat)(FromDir, From, ToDir, To, Flags);
}
ssize_t send(int Fd, const void* Buffer, size_t Size, int Flags) {
  if (IsNetSocket(Fd)) Count(kNet);
  return NEXT(send)(Fd, Buffer, Size, Flags);
}
ssize_t sendto(int Fd, const void* Buffer, size_t Size, int Flags, const struct sockaddr* To,
               socklen_t ToSize) {
  if (IsNetSocket(Fd)) Count(kNet);
  return NEXT(sendto)(Fd, Buffer, Size, Flags, To, ToSize);
}
ssize_t sendmsg(int Fd, const struct msghdr* Message, int Flags) {
  if (IsNetSocket(Fd)) Count(kNet);
  return NEXT(sendmsg)(Fd, Message, Flags);
}
ssize_t write(int Fd, const void* Buffer, size_t Size) {
  if (IsNetSocket(Fd)) Count(kNet);
  return NEXT(write)(Fd, Buffer, Size);
}
ssize_t writev(int Fd, const struct iovec* Parts, int Count_) {
  if (IsNetSocket(Fd)) Count(kNet);
  return NEXT(writev)(Fd, Parts, Count_);
}
