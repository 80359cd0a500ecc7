#include "tasks/verify/CompareAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../restore/RestoreFixture.h"
#include "support/TestSupport.h"

namespace zvverify {
namespace {

using zvrestore::Pseudorandom;

struct TCopyCase {
  const char* Name;
  size_t Size;
  int Change;  // 0 equal, 1 one byte flipped at Size / 2, 2 a byte longer, 3 no reference
};

// Small and large copies mixed, so that batches end by size and by the
// list running out.
const TCopyCase kCopies[] = {
    {"a", 100, 0},        {"b", 5000, 1},     {"c", 0, 0},        {"d", 3000000, 1},
    {"e", 16384, 2},      {"f", 700, 3},      {"g", 1500000, 0},  {"h", 1, 1},
    {"i", 20000, 0},      {"j", 20000, 1},    {"k", 9, 0},        {"l", 64, 0},
    {"m", 100000, 0},     {"n", 300000, 1},   {"o", 2, 0},        {"p", 4096, 0},
    {"q", 4097, 1},       {"r", 12, 0},       {"s", 13, 2},       {"t", 14, 0},
    {"u", 15, 0},         {"v", 16, 1},       {"w", 17, 0},       {"x", 18, 3},
};

class CompareAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned Seed = 0;
    for (const TCopyCase& Case : kCopies) {
      std::string Data = Pseudorandom(Case.Size, ++Seed);
      zvtest::WriteFileBytes(Copy(Case), Data);
      if (Case.Change == 3) continue;
      if (Case.Change == 1) Data[Case.Size / 2] ^= 0x21;
      if (Case.Change == 2) Data += 'x';
      zvtest::WriteFileBytes(Ref(Case), Data);
    }
  }
  std::string Copy(const TCopyCase& Case) const { return Dir / (std::string(Case.Name) + ".copy"); }
  std::string Ref(const TCopyCase& Case) const { return Dir / Case.Name; }
  std::unique_ptr<TCompareThread> Worker(const TCopyCase& Case) const {
    return std::make_unique<TCompareThread>(Copy(Case), Ref(Case), nullptr, false, false, true,
                                            65536);
  }

  zvtest::TempDir Dir;
  TRunRequests Requests;
};

// Each result belongs to its own copy and comes in the order added, with
// few pool threads and few batches in flight, and whichever ends first.
TEST_F(CompareAheadTest, ResultsComeInOrderAndBelongToTheirCopies) {
  const int Count = static_cast<int>(std::size(kCopies));
  for (const int Batches : {1, 2, 5}) {
    SCOPED_TRACE(Batches);
    TWorkerPool Pool(2);
    TCompareAhead Ahead(Requests, Batches, Pool);
    int Added = 0;
    for (int Taken = 0; Taken < Count; ++Taken) {
      while (Added < Count && Ahead.HasRoom()) {
        Ahead.Add(Added, TComparePlan{Ref(kCopies[Added])}, Worker(kCopies[Added]),
                  static_cast<int64_t>(kCopies[Added].Size));
        ++Added;
      }
      ASSERT_GT(Added, Taken) << "no room for the next copy";
      ASSERT_EQ(Ahead.FrontIndex(), Taken);
      const TCompareAhead::TDone Done = Ahead.TakeFront();
      const TCopyCase& Case = kCopies[Taken];
      SCOPED_TRACE(Case.Name);
      EXPECT_EQ(Done.Index, Taken);
      EXPECT_EQ(Done.Plan.Ref, Ref(Case));
      ASSERT_TRUE(Done.Worker->Done());
      const TFileErrorKind Kind = ErrorKind(Done.Worker->ErrorCode());
      const TFileErrorKind Expected[] = {TFileErrorKind(0), ekContent, ekSizeMismatch, ekNotFound};
      EXPECT_EQ(Kind, Expected[Case.Change]);
      EXPECT_EQ(Done.Worker->DiffOffset(),
                Case.Change == 1 ? static_cast<int64_t>(Case.Size / 2) : -1);
    }
    EXPECT_EQ(Ahead.FrontIndex(), -1);
  }
}

// The run's pause and cancel reach every copy in flight, also those still
// waiting for their turn in a batch. Copies held by a pause are released
// when the run is no longer paused and then compare as usual; after a
// cancel none of them is taken for equal. Batches still in flight when the
// object goes are cancelled and awaited, not left running on freed workers.
TEST_F(CompareAheadTest, PauseAndCancelReachEveryCopyInFlight) {
  struct TCase {
    const char* Name;
    bool Cancel;
    bool TakeAll;
  };
  const TCase Cases[] = {
      {"resumed", false, true},
      {"cancelled, all taken", true, true},
      {"cancelled, one taken", true, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TWorkerPool Pool(2);
    TRunRequests Run;
    {
      TCompareAhead Ahead(Run, 3, Pool);
      std::vector<const TCompareThread*> Workers;
      for (const TCopyCase& Copy : kCopies) {
        // An empty copy has no block before which a cancel could stop it.
        if (Copy.Change != 0 || Copy.Size == 0) continue;
        if (!Ahead.HasRoom()) break;
        // Held before its first block, as by a pause of the run that the
        // run has since withdrawn.
        auto Held = Worker(Copy);
        Held->SetPaused(true);
        Workers.push_back(Held.get());
        Ahead.Add(static_cast<int>(Workers.size()) - 1, TComparePlan{Ref(Copy)}, std::move(Held),
                  static_cast<int64_t>(Copy.Size));
      }
      Ahead.Send();
      ASSERT_GT(Workers.size(), 1u);
      for (const TCompareThread* Held : Workers) EXPECT_FALSE(Held->Done());
      if (Case.Cancel) Run.RequestCancel(false);
      const size_t Take = Case.TakeAll ? Workers.size() : 1;
      for (size_t Taken = 0; Taken < Take; ++Taken) {
        const TCompareAhead::TDone Done = Ahead.TakeFront();
        EXPECT_EQ(ErrorKind(Done.Worker->ErrorCode()),
                  Case.Cancel ? ekUserBreak : TFileErrorKind(0))
            << Done.Index;
      }
    }
  }
}

// A worker whose body, once cancelled, still takes a moment before it ends
// and uses a member of its own up to then; the member tells when it went.
class TSlowToEnd : public TCopyThread {
public:
  struct TWatch {
    std::atomic<bool> MemberGone{false};
    std::atomic<bool> UsedAfterGone{false};
  };
  explicit TSlowToEnd(std::shared_ptr<TWatch> AWatch)
      : TCopyThread(std::string(), std::string(), true, 1), Member{std::move(AWatch)} {}

protected:
  void Execute() override {
    while (!IsUserBreak()) SleepUnlessCancelled(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (Member.Watch->MemberGone) Member.Watch->UsedAfterGone = true;
    FinishThread(TFileErrorCode(ekUserBreak));
  }

private:
  struct TMember {
    std::shared_ptr<TWatch> Watch;
    ~TMember() { Watch->MemberGone = true; }
  } Member;
};

// Batches still running when the run lets go of them (a cancel, say) end
// before any worker or the data it reads is freed.
TEST_F(CompareAheadTest, WorkersInFlightEndBeforeTheyAreFreed) {
  TWorkerPool Pool(2);
  std::vector<std::shared_ptr<TSlowToEnd::TWatch>> Watches;
  {
    TCompareAhead Ahead(Requests, 3, Pool);
    for (int Index = 0; Index < 3; ++Index) {
      Watches.push_back(std::make_shared<TSlowToEnd::TWatch>());
      Ahead.Add(Index, TComparePlan{}, std::make_unique<TSlowToEnd>(Watches.back()), 1);
      Ahead.Send();
    }
  }
  for (const auto& Watch : Watches) {
    EXPECT_TRUE(Watch->MemberGone);
    EXPECT_FALSE(Watch->UsedAfterGone);
  }
}

}  // namespace
}  // namespace zvverify
