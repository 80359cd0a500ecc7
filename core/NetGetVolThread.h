#pragma once
// Free and total space of a network destination, read on a worker thread:
// on a slow or unreachable server the query can block for a long time, and
// the window that shows the figures must not.
//
// The thread starts at once, waits 200 ms (a selection that changes again
// within that time never reaches the server), queries, and then calls the
// end handler on the worker thread; a window hands that over to its own
// thread. Abandon() guarantees that the handler is not running and will
// never run, so an owner calls it before it goes away. The object itself
// must outlive the query: its destructor abandons and joins, which waits
// for a query that is still blocked in the file system. An owner that must
// not wait keeps abandoned objects until Finished() and drops them then.
// The handler may read the results and call Abandon(), but must not destroy
// the object: a thread cannot join itself.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TNetGetVolThread {
public:
  using TNotifyEvent = std::function<void(TNetGetVolThread& Sender)>;

  TNetGetVolThread(const std::string& ANetPath, TNotifyEvent AOnTerminate);
  ~TNetGetVolThread();
  TNetGetVolThread(const TNetGetVolThread&) = delete;
  TNetGetVolThread& operator=(const TNetGetVolThread&) = delete;

  // Read them in the end handler or once Finished() is true.
  bool Success() const { return fSuccess; }
  int64_t FreeSpace() const { return nFree; }
  int64_t TotalSpace() const { return nTotal; }

  // The handler will not be called any more; a query not yet started is
  // skipped. Returns after a handler that is running has returned, unless
  // called from that handler itself.
  void Abandon();
  // The worker has ended (the results are final).
  bool Finished() const { return fFinished.load(std::memory_order_acquire); }
  // Waits until the worker has ended.
  void WaitFor();

private:
  void Execute();

  int64_t nFree = 0;
  int64_t nTotal = 0;
  std::string fPath;
  bool fSuccess = false;

  std::recursive_mutex fHandlerMutex;  // held while the handler runs
  TNotifyEvent fOnTerminate;
  std::mutex fWaitMutex;
  std::condition_variable fWaitCond;
  bool fAbandoned = false;
  std::atomic<bool> fFinished{false};
  std::thread fThread;  // last: starts once every other member exists
};
