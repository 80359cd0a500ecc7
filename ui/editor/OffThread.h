#pragma once
// Work that may wait on a slow or hung mount (a source's availability, its
// overlap with others, a scan, the destination's file system) runs on a
// thread of its own; its result comes back on the window's thread through
// the event queue, so the window never freezes.
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class TOffThread {
public:
  explicit TOffThread(QObject* Context) : FContext(Context) {}
  // Waits for the work still running: its results are no longer wanted.
  ~TOffThread() {
    for (TWorker& Worker : FWorkers) Worker.Thread.join();
  }
  TOffThread(const TOffThread&) = delete;
  TOffThread& operator=(const TOffThread&) = delete;

  // Runs Work on a thread, then Done(result) on the context's thread.
  template <class R>
  void Run(std::function<R()> Work, std::function<void(R)> Done) {
    JoinFinished();
    FWorkers.emplace_back();
    TWorker& Worker = FWorkers.back();
    auto Finished = Worker.Finished;
    auto Delivered = Worker.Delivered;
    QObject* Context = FContext;
    Worker.Thread = std::thread([Work = std::move(Work), Done = std::move(Done), Context, Finished, Delivered] {
      auto Result = std::make_shared<R>(Work());
      QMetaObject::invokeMethod(
          Context,
          [Done, Result, Delivered] {
            Delivered->store(true);
            Done(std::move(*Result));
          },
          Qt::QueuedConnection);
      Finished->store(true);
    });
  }
  // Work of this object whose result has not been handled yet.
  int Running() const {
    int Count = 0;
    for (const TWorker& Worker : FWorkers) Count += Worker.Delivered->load() ? 0 : 1;
    return Count;
  }

private:
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> Delivered = std::make_shared<std::atomic<bool>>(false);
  };
  void JoinFinished() {
    for (auto It = FWorkers.begin(); It != FWorkers.end();) {
      if (!It->Finished->load() || !It->Delivered->load()) {
        ++It;
        continue;
      }
      It->Thread.join();
      It = FWorkers.erase(It);
    }
  }

  QObject* FContext;
  std::list<TWorker> FWorkers;
};
