#pragma once
// One running instance of the main program per user. The running instance
// holds an flock on "Zembra-<sid>.lock" in the user's runtime folder and
// listens on the Unix domain socket "Zembra-<sid>.sock" beside it; a further
// start that finds the lock held hands its task file (or the request to show
// the main window) over that socket and ends.
//
// The kernel drops an flock with the last descriptor of its holder, so a lock
// left by an instance that crashed or was killed is free again: the next
// start takes it over and replaces the dead instance's socket file.
//
// Handover record, all numbers little-endian:
//   "ZVI2"  magic
//   u32     message: kMsgOpenTask or kMsgShowMainWindow
//   u32     wParam: 0 open the task, 1 show it in the main window
//   u32     length of the task file name (at most kMaxTaskNameBytes)
//   u32     length of the sender's display name (at most kMaxDisplayBytes)
//   bytes   the task file name, UTF-8
//   bytes   the display name
// The running instance answers with one byte 1 once it has taken the record,
// so a sender knows its request arrived before it ends. An instance that
// cannot show a window on the sender's display answers 0, then u32 and the
// name of its own display (empty: it has none), and takes nothing. Only
// processes of the same user are heard (SO_PEERCRED).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

inline constexpr uint32_t kMsgOpenTask = 0x004A;        // a task file handed over
inline constexpr uint32_t kMsgShowMainWindow = 3011;    // bring the main window forward
inline constexpr uint32_t kMaxTaskNameBytes = 65536;
inline constexpr uint32_t kMaxDisplayBytes = 4096;
// How long a sender waits for the running instance, and the running
// instance for a sender's record.
inline constexpr int kHandoverTimeoutMs = 5000;

struct TInstanceRequest {
  uint32_t Message = kMsgOpenTask;
  uint32_t WParam = 0;
  std::string TaskFile;
  // Where the sender's user sits: what a window shown for it must reach.
  std::string Display;
};

using TInstanceHandler = std::function<void(const TInstanceRequest& Request)>;

// The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is set and
// private to this user, else the program's private temporary folder.
std::string InstanceRuntimeDir();
// "Zembra-" + the user's security identifier text.
std::string InstanceBaseName();

// This process's display as the handover names it: DISPLAY without its
// screen number, else WAYLAND_DISPLAY; empty when neither is set.
std::string SessionDisplayName();
// Whether two display names of SessionDisplayName's form are one display.
bool SameDisplay(const std::string& A, const std::string& B);

class TSingleInstance {
public:
  // Lock and socket are Dir/BaseName + ".lock" and ".sock".
  TSingleInstance();
  TSingleInstance(const std::string& Dir, const std::string& BaseName);
  // Stops listening, removes the socket and lets go of the lock.
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Tries to become the running instance. 0: the lock is ours and the socket
  // listens; ERROR_ALREADY_EXISTS: a living process holds the lock;
  // ERROR_ACCESS_DENIED: the folder is not private to this user (others
  // could plant a lock or socket there); else the system error.
  uint32_t Acquire();
  bool IsRunningInstance() const { return Listening; }
  // Ends being the running instance (the destructor does it too).
  void Release();

  // Requests are queued until a handler is set; setting one hands it the
  // queued requests first, in arrival order. The handler runs on the
  // listening thread (or, for the queued ones, on the caller's): it must
  // pass the work on to its own thread and return.
  void SetHandler(TInstanceHandler Handler);
  // From now on only requests from Display are taken (the window this
  // instance shows appears there); an empty Display takes none, for an
  // instance that has no display. Until called every request is taken,
  // unless HoldRequestsUntilJudged was called.
  void SetDisplay(const std::string& Display);
  // For an instance that learns only later whether it can show a window
  // (before Acquire): until SetDisplay a request waits for it, and one that
  // nobody judged before its sender's time-out runs out is left unanswered,
  // never taken by an instance that may not be able to serve it.
  void HoldRequestsUntilJudged();
  // Called on the listening thread whenever a request is queued for want
  // of a handler (a waiting run that is to leave its wait for the window).
  void SetQueuedNotify(std::function<void()> Notify);
  // A request of this process itself, taken as one from a further start.
  void Post(TInstanceRequest Request);
  // The queued requests, oldest first; the queue is empty afterwards.
  std::vector<TInstanceRequest> TakeRequests();
  // Waits until a request is queued or TimeoutMs passed; true when one is.
  bool WaitForRequest(int TimeoutMs);

  const std::string& LockPath() const { return FLockPath; }
  const std::string& SocketPath() const { return FSocketPath; }

private:
  void Listen();
  void Serve(int Fd);
  void Deliver(TInstanceRequest Request);

  std::string FLockPath;
  std::string FSocketPath;
  TFsFd FLock;
  TFsFd FSocket;
  TFsFd FStop;  // eventfd that ends the listening thread
  std::thread FListener;
  bool Listening = false;

  std::mutex FMutex;  // guards the queue and the handler
  std::condition_variable FQueued;
  std::deque<TInstanceRequest> FQueue;
  TInstanceHandler FHandler;
  std::function<void()> FQueuedNotify;
  bool FChecksDisplay = false;
  bool FHoldsUnjudged = false;
  bool FStopping = false;
  std::condition_variable FJudging;  // SetDisplay was called, or Release began
  std::string FDisplay;
  // Held while a handler runs, so queued and new requests reach it in order.
  std::mutex FDeliverMutex;
};

// Whether a living process holds the instance lock at LockPath.
bool InstanceLockHeld(const std::string& LockPath);

// Hands Request to the running instance listening at SocketPath. 0 once it
// has confirmed; ERROR_FILE_NOT_FOUND when nobody listens there; 258 when it
// did not answer within TimeoutMs; ERROR_INVALID_PARAMETER for a name that is
// too long or holds a NUL; ERROR_NOT_SUPPORTED when it cannot show a window
// on Request.Display (InstanceDisplay, when given, then holds its own
// display, empty for none); else the system error.
uint32_t SendInstanceRequest(const std::string& SocketPath, const TInstanceRequest& Request,
                             int TimeoutMs = kHandoverTimeoutMs, std::string* InstanceDisplay = nullptr);
// The process id the running instance wrote into its lock file; 0 when
// it cannot be read.
int InstanceProcessId(const std::string& LockPath);
