#include "engine/CopyPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A worker that does no file work: it ends when released (or, when it
// honours cancels, when cancelled) and tells its end through Gone, since a
// worker given up on frees itself.
class TGate {
public:
  void Open() {
    std::lock_guard<std::mutex> Lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  void Wait(const std::atomic<bool>& Cancelled) {
    std::unique_lock<std::mutex> Lock(FLock);
    FChanged.wait(Lock, [&] { return FOpen || Cancelled.load(); });
  }
  void Notify() {
    std::lock_guard<std::mutex> Lock(FLock);
    FChanged.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
};

class TGatedWorker : public TCopyThread {
public:
  TGatedWorker(std::shared_ptr<TGate> Gate, bool HonoursCancel,
               std::shared_ptr<std::promise<void>> Gone = nullptr)
      : TCopyThread(std::string(), std::string(), true, 1),
        FGate(std::move(Gate)),
        FHonours(HonoursCancel),
        FGone(std::move(Gone)) {}
  ~TGatedWorker() override {
    if (FGone) FGone->set_value();
  }
  void CancelThread() override {
    TCopyThread::CancelThread();
    if (FHonours) FCancelled = true;
    FGate->Notify();
  }

protected:
  void Execute() override {
    FGate->Wait(FCancelled);
    FinishThread(FCancelled ? TFileErrorCode(ekUserBreak) : TFileErrorCode(0));
  }

private:
  std::shared_ptr<TGate> FGate;
  bool FHonours;
  std::atomic<bool> FCancelled{false};
  std::shared_ptr<std::promise<void>> FGone;
};

struct TTicket {
  int Index = 0;
};

std::shared_ptr<TGate> OpenGate() {
  auto Gate = std::make_shared<TGate>();
  Gate->Open();
  return Gate;
}

// Files come out in the order they went in, however their work ends.
TEST(CopyPipelineTest, FilesComeOutInTheOrderTheyWentIn) {
  constexpr int kFiles = 24;
  TWorkerPool Pool(4);
  TCopyPipeline<TTicket> Pipeline(kFiles, int64_t(1) << 30, &Pool);
  std::vector<std::shared_ptr<TGate>> Gates;
  for (int I = 0; I < kFiles; ++I) {
    Gates.push_back(std::make_shared<TGate>());
    Pipeline.Submit(std::make_unique<TGatedWorker>(Gates.back(), false), 1000, TTicket{I});
  }
  // The last ones end first.
  for (int I = kFiles - 1; I >= 0; --I) Gates[I]->Open();
  for (int I = 0; I < kFiles; ++I) {
    ASSERT_FALSE(Pipeline.Empty());
    auto Job = Pipeline.TakeOldest();
    EXPECT_EQ(Job.Ticket.Index, I);
    ASSERT_TRUE(Job.Worker->WaitFor(10000)) << I;
    EXPECT_EQ(Job.Worker->ErrorCode(), 0u);
  }
  EXPECT_TRUE(Pipeline.Empty());
}

TEST(CopyPipelineTest, RoomIsBoundedByFilesAndBytes) {
  TWorkerPool Pool(2);
  TCopyPipeline<TTicket> Pipeline(3, 100, &Pool);
  // One file always fits, however large.
  EXPECT_TRUE(Pipeline.HasRoom(1000));
  Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 60, TTicket{0});
  EXPECT_TRUE(Pipeline.HasRoom(40));
  EXPECT_FALSE(Pipeline.HasRoom(41));
  Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 10, TTicket{1});
  Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 10, TTicket{2});
  EXPECT_FALSE(Pipeline.HasRoom(0));
  // Taking a file out makes its room again.
  Pipeline.TakeOldest().Worker->WaitFor(10000);
  EXPECT_TRUE(Pipeline.HasRoom(80));
  EXPECT_FALSE(Pipeline.HasRoom(81));
  while (!Pipeline.Empty()) Pipeline.TakeOldest().Worker->WaitFor(10000);
}

// A file at work at the head holds up no file behind it: the files that
// ended make room up to the files held, and a caller that finds no room
// waits for any file to end, not for the oldest.
TEST(CopyPipelineTest, AFileAtWorkAtTheHeadLeavesRoomForTheFilesBehindIt) {
  TWorkerPool Pool(4);
  TCopyPipeline<TTicket> Pipeline(2, int64_t(1) << 30, &Pool, 5);
  auto Head = std::make_shared<TGate>();
  Pipeline.Submit(std::make_unique<TGatedWorker>(Head, false), 1000, TTicket{0});
  auto Second = std::make_shared<TGate>();
  Pipeline.Submit(std::make_unique<TGatedWorker>(Second, false), 1000, TTicket{1});
  // Two at work: full until one of them ends.
  EXPECT_FALSE(Pipeline.HasRoom(1));
  EXPECT_FALSE(Pipeline.WaitForRoom(1, 20));
  std::thread Later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Second->Open();
  });
  EXPECT_TRUE(Pipeline.WaitForRoom(1, 10000));
  Later.join();
  EXPECT_FALSE(Pipeline.OldestDone());
  // Files that end at once fill the rest of what may be held.
  for (int I = 2; I < 5; ++I) {
    ASSERT_TRUE(Pipeline.WaitForRoom(1, 10000)) << I;
    Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 1000, TTicket{I});
  }
  // Five held: only taking the oldest out makes room now, so nobody waits.
  EXPECT_FALSE(Pipeline.HasRoom(1));
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Pipeline.WaitForRoom(1, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
  Head->Open();
  for (int I = 0; I < 5; ++I) {
    auto Job = Pipeline.TakeOldest();
    EXPECT_EQ(Job.Ticket.Index, I);
    EXPECT_TRUE(Job.Worker->WaitFor(10000)) << I;
  }
  EXPECT_TRUE(Pipeline.HasRoom(int64_t(1) << 40));
}

// A file that ended and was taken out no longer counts among the ended
// ones: the file after it is at work, and fills the room again.
TEST(CopyPipelineTest, AFileTakenOutNoLongerCountsAsEnded) {
  TWorkerPool Pool(2);
  TCopyPipeline<TTicket> Pipeline(1, int64_t(1) << 30, &Pool, 4);
  Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 10, TTicket{0});
  ASSERT_TRUE(Pipeline.WaitForRoom(1, 10000));
  EXPECT_TRUE(Pipeline.OldestDone());
  auto Gate = std::make_shared<TGate>();
  Pipeline.Submit(std::make_unique<TGatedWorker>(Gate, false), 10, TTicket{1});
  EXPECT_FALSE(Pipeline.HasRoom(1));
  EXPECT_TRUE(Pipeline.TakeOldest().Worker->Done());
  EXPECT_FALSE(Pipeline.HasRoom(1));
  EXPECT_FALSE(Pipeline.OldestDone());
  Gate->Open();
  EXPECT_TRUE(Pipeline.WaitForRoom(1, 10000));
  EXPECT_TRUE(Pipeline.TakeOldest().Worker->WaitFor(10000));
}

// A runner stuck in a file that never ends holds up no file behind it:
// whatever no runner reached starts on its own when its owner takes it out.
TEST(CopyPipelineTest, AFileStuckInARunnerHoldsUpNoOther) {
  TWorkerPool Pool(4);
  TCopyPipeline<TTicket> Pipeline(8, int64_t(1) << 30, &Pool);
  auto Stuck = std::make_shared<TGate>();
  auto Gone = std::make_shared<std::promise<void>>();
  std::future<void> Ended = Gone->get_future();
  Pipeline.Submit(std::make_unique<TGatedWorker>(Stuck, false, Gone), 1000, TTicket{0});
  for (int I = 1; I < 6; ++I)
    Pipeline.Submit(std::make_unique<TGatedWorker>(OpenGate(), false), 1000, TTicket{I});
  auto First = Pipeline.TakeOldest();
  // Given up on, as a supervisor does after its time-out.
  TCopyThread::Dispose(std::move(First.Worker));
  for (int I = 1; I < 6; ++I) {
    auto Job = Pipeline.TakeOldest();
    EXPECT_TRUE(Job.Worker->WaitFor(10000)) << I;
  }
  Stuck->Open();
  EXPECT_EQ(Ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A caller that takes every file out in turn (at the end of a folder) has
// the files still waiting started side by side first: taken out one by one
// before a runner reached them, each would run alone while it waits.
TEST(CopyPipelineTest, FilesAllTakenOutRunSideBySide) {
  class TCountedWorker : public TGatedWorker {
  public:
    TCountedWorker(std::shared_ptr<TGate> Gate, std::shared_ptr<std::atomic<int>> Started)
        : TGatedWorker(std::move(Gate), true), FStarted(std::move(Started)) {}

  protected:
    void Execute() override {
      ++*FStarted;
      TGatedWorker::Execute();
    }

  private:
    std::shared_ptr<std::atomic<int>> FStarted;
  };
  TWorkerPool Pool(4);
  TCopyPipeline<TTicket> Pipeline(8, int64_t(1) << 30, &Pool);
  auto Gate = std::make_shared<TGate>();
  auto Started = std::make_shared<std::atomic<int>>(0);
  // Four small files wake one runner; the first holds it.
  for (int I = 0; I < 4; ++I)
    Pipeline.Submit(std::make_unique<TCountedWorker>(Gate, Started), 1000, TTicket{I});
  Pipeline.StartAll();
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Started->load() < 4 && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Started->load(), 4);
  Gate->Open();
  for (int I = 0; I < 4; ++I) EXPECT_TRUE(Pipeline.TakeOldest().Worker->WaitFor(10000)) << I;
}

// A pipeline that goes with files in flight cancels them; each frees itself.
TEST(CopyPipelineTest, FilesInFlightAreCancelledWhenThePipelineGoes) {
  TWorkerPool Pool(4);
  std::vector<std::future<void>> Ended;
  {
    TCopyPipeline<TTicket> Pipeline(8, int64_t(1) << 30, &Pool);
    for (int I = 0; I < 6; ++I) {
      auto Gone = std::make_shared<std::promise<void>>();
      Ended.push_back(Gone->get_future());
      Pipeline.Submit(std::make_unique<TGatedWorker>(std::make_shared<TGate>(), true, Gone), 1000,
                      TTicket{I});
    }
  }
  for (auto& End : Ended) EXPECT_EQ(End.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A second runner takes a file of another folder rather than the next one
// of the folder a runner is already writing in, where the two would take
// turns at the folder's lock.
TEST(CopyPipelineTest, RunnersKeepToFoldersOfTheirOwn) {
  struct TStarts {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<int> Order;
  };
  class TFolderWorker : public TCopyThread {
  public:
    TFolderWorker(int AName, int Folder, std::shared_ptr<TGate> AGate,
                  std::shared_ptr<TStarts> AStarts)
        : TCopyThread(std::string(), std::string(), true, 1),
          Name(AName),
          Gate(std::move(AGate)),
          Starts(std::move(AStarts)) {
      SetDestFolder(Folder);
    }

  protected:
    void Execute() override {
      {
        std::lock_guard<std::mutex> Lock(Starts->Lock);
        Starts->Order.push_back(Name);
        Starts->Changed.notify_all();
      }
      Gate->Wait(Never);
      FinishThread(0);
    }

  private:
    int Name;
    std::shared_ptr<TGate> Gate;
    std::shared_ptr<TStarts> Starts;
    std::atomic<bool> Never{false};
  };
  constexpr int kFolderA = 1000, kFolderB = 1001;
  constexpr int64_t kLarge = int64_t(1) << 20;  // a runner's worth each
  TWorkerPool Pool(2);
  TCopyPipeline<TTicket> Pipeline(8, int64_t(1) << 30, &Pool);
  auto Starts = std::make_shared<TStarts>();
  auto Held = std::make_shared<TGate>();
  const auto WaitForStarts = [&](size_t Count) {
    std::unique_lock<std::mutex> Lock(Starts->Lock);
    return Starts->Changed.wait_for(Lock, std::chrono::seconds(10),
                                    [&] { return Starts->Order.size() >= Count; });
  };
  Pipeline.Submit(std::make_unique<TFolderWorker>(0, kFolderA, Held, Starts), kLarge, TTicket{0});
  ASSERT_TRUE(WaitForStarts(1));
  // The first runner is busy in folder A when the second one starts.
  Pipeline.Submit(std::make_unique<TFolderWorker>(1, kFolderA, OpenGate(), Starts), kLarge,
                  TTicket{1});
  Pipeline.Submit(std::make_unique<TFolderWorker>(2, kFolderB, OpenGate(), Starts), kLarge,
                  TTicket{2});
  ASSERT_TRUE(WaitForStarts(2));
  {
    std::lock_guard<std::mutex> Lock(Starts->Lock);
    EXPECT_EQ(Starts->Order[1], 2);
  }
  Held->Open();
  for (int I = 0; I < 3; ++I) {
    auto Job = Pipeline.TakeOldest();
    EXPECT_EQ(Job.Ticket.Index, I);
    EXPECT_TRUE(Job.Worker->WaitFor(10000)) << I;
  }
}

}  // namespace
