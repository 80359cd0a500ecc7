// The record of copies the medium has not confirmed: what a run noted
// survives its end unless the medium confirmed it, and a record that cannot
// be vouched for makes every copy count.
#include "core/UnconfirmedCopies.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A run that notes Names and makes them durable, then ends without a
// confirmation (failed, killed or cut off by a power loss).
void UnconfirmedRun(const std::string& File, const std::vector<std::string>& Names) {
  TUnconfirmedCopies Run(File);
  ASSERT_EQ(Run.Load(), 0u);
  for (const std::string& Name : Names) Run.Note(Name);
  ASSERT_EQ(Run.MakeAllDurable(), 0u);
}

TEST(TUnconfirmedCopies, WhatAnUnconfirmedRunNotedHoldsForTheNextRun) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "state/unconfirmed/task.backup";
  {
    TUnconfirmedCopies First(File);
    EXPECT_EQ(First.Load(), 0u);
    EXPECT_TRUE(First.Empty());
    EXPECT_FALSE(First.Holds("/d/a.txt.gz"));
  }
  UnconfirmedRun(File, {"/d/a.txt.gz", "/d/b.txt.gz"});
  EXPECT_EQ(fs::status(File).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  TUnconfirmedCopies Next(File);
  ASSERT_EQ(Next.Load(), 0u);
  EXPECT_FALSE(Next.Empty());
  EXPECT_TRUE(Next.Holds("/d/a.txt.gz"));
  EXPECT_TRUE(Next.Holds("/d/b.txt.gz"));
  EXPECT_FALSE(Next.Holds("/d/c.txt.gz"));
  EXPECT_FALSE(Next.Holds("/d/a.txt"));
}

// A confirmed run clears its own notes and those of earlier runs whose
// copies it put in place again; what it did not put in place stays for the
// run after it, also a copy it noted and then failed to make (the older,
// maybe torn copy is still at the name).
TEST(TUnconfirmedCopies, AConfirmedRunClearsWhatItPutInPlaceAgain) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.backup";
  UnconfirmedRun(File, {"/d/a", "/d/b", "/d/c", "/d/failed"});
  {
    TUnconfirmedCopies Run(File);
    ASSERT_EQ(Run.Load(), 0u);
    for (const char* Name : {"/d/a", "/d/new", "/d/failed"}) Run.Note(Name);
    ASSERT_EQ(Run.MakeAllDurable(), 0u);
    Run.Placed("/d/a");
    Run.Placed("/d/new");
    ASSERT_EQ(Run.Confirm(), 0u);
  }
  {
    TUnconfirmedCopies Run(File);
    ASSERT_EQ(Run.Load(), 0u);
    EXPECT_FALSE(Run.Holds("/d/a"));
    EXPECT_FALSE(Run.Holds("/d/new"));
    EXPECT_TRUE(Run.Holds("/d/b"));
    EXPECT_TRUE(Run.Holds("/d/c"));
    EXPECT_TRUE(Run.Holds("/d/failed"));
    for (const char* Name : {"/d/b", "/d/c", "/d/failed"}) {
      Run.Note(Name);
      Run.Placed(Name);
    }
    ASSERT_EQ(Run.Confirm(), 0u);
  }
  // Nothing left to vouch for: no record at all.
  EXPECT_FALSE(fs::exists(File));
  TUnconfirmedCopies Clean(File);
  EXPECT_EQ(Clean.Load(), 0u);
  EXPECT_TRUE(Clean.Empty());
}

// Copies side by side note and place themselves from many threads: every
// note made durable is there after the run, whichever thread synced it.
TEST(TUnconfirmedCopies, NotesFromManyThreadsAreAllDurable) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.backup";
  {
    TUnconfirmedCopies Run(File);
    ASSERT_EQ(Run.Load(), 0u);
    std::vector<std::thread> Workers;
    for (int T = 0; T < 8; ++T)
      Workers.emplace_back([&Run, T] {
        for (int I = 0; I < 200; ++I) {
          const uint64_t Ticket = Run.Note("/d/" + std::to_string(T) + "/" + std::to_string(I));
          EXPECT_EQ(Run.MakeDurable(Ticket), 0u);
        }
      });
    for (std::thread& W : Workers) W.join();
  }
  TUnconfirmedCopies Next(File);
  ASSERT_EQ(Next.Load(), 0u);
  for (int T = 0; T < 8; ++T)
    for (int I = 0; I < 200; ++I)
      EXPECT_TRUE(Next.Holds("/d/" + std::to_string(T) + "/" + std::to_string(I)));
}

// A copy that waits for its batch goes on once another caller's sync
// covered its note, or after its window with a sync of its own: either
// way its note is durable before it goes on.
TEST(TUnconfirmedCopies, AWaitForTheBatchEndsWithTheNoteDurable) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.backup";
  const auto DurableFor = [&File](const std::string& Name) {
    TUnconfirmedCopies Reader(File);
    return Reader.Load() == 0 && Reader.Noted(Name);
  };
  TUnconfirmedCopies Run(File);
  ASSERT_EQ(Run.Load(), 0u);
  EXPECT_FALSE(Run.Awaited());

  // Nobody syncs: the window runs out and the waiter syncs.
  const uint64_t Alone = Run.Note("/d/alone");
  EXPECT_EQ(Run.AwaitDurable(Alone, std::chrono::milliseconds(1)), 0u);
  EXPECT_TRUE(DurableFor("/d/alone"));

  // The batch's sync comes long before the window ends.
  const uint64_t Batched = Run.Note("/d/batched");
  Run.Note("/d/later");
  uint32_t Err = 1;
  std::chrono::steady_clock::duration Waited{};
  std::thread Waiter([&] {
    const auto Start = std::chrono::steady_clock::now();
    Err = Run.AwaitDurable(Batched, std::chrono::seconds(30));
    Waited = std::chrono::steady_clock::now() - Start;
  });
  while (!Run.Awaited()) std::this_thread::yield();
  EXPECT_FALSE(DurableFor("/d/batched"));
  ASSERT_EQ(Run.MakeAllDurable(), 0u);
  Waiter.join();
  EXPECT_EQ(Err, 0u);
  EXPECT_LT(Waited, std::chrono::seconds(10));
  EXPECT_FALSE(Run.Awaited());
  EXPECT_TRUE(DurableFor("/d/batched"));
  EXPECT_TRUE(DurableFor("/d/later"));

  // A note made durable already waits for nothing.
  EXPECT_EQ(Run.AwaitDurable(Batched, std::chrono::seconds(30)), 0u);
}

// A record that cannot be vouched for names no copy as good: every copy
// counts as unconfirmed. A note cut short by a kill was never durable, so
// what precedes it still reads.
TEST(TUnconfirmedCopies, ARecordThatCannotBeVouchedForMakesEveryCopyCount) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.backup";
  UnconfirmedRun(File, {"/d/a"});
  {
    // A torn last note.
    const std::string Bytes = zvtest::ReadFileBytes(File);
    zvtest::WriteFileBytes(File, Bytes + "abc");
    TUnconfirmedCopies Run(File);
    EXPECT_EQ(Run.Load(), 0u);
    EXPECT_TRUE(Run.Holds("/d/a"));
    EXPECT_FALSE(Run.Holds("/d/b"));
  }
  struct TCase {
    const char* Name;
    std::string Content;
    mode_t Mode;
  } const Cases[] = {
      {"another format", "not a record of ours", 0600},
      {"writable by every account", zvtest::ReadFileBytes(File), 0666},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Bad = Dir / "bad.backup";
    zvtest::WriteFileBytes(Bad, Case.Content);
    ASSERT_EQ(chmod(Bad.c_str(), Case.Mode), 0);
    TUnconfirmedCopies Run(Bad);
    EXPECT_NE(Run.Load(), 0u);
    EXPECT_FALSE(Run.Empty());
    EXPECT_TRUE(Run.Holds("/d/anything"));
    // Counting is not naming: no file is taken for one of ours.
    EXPECT_FALSE(Run.Noted("/d/anything"));
    // A record of its own takes its place, and every copy still counts
    // until a run is confirmed.
    Run.Note("/d/x");
    EXPECT_EQ(Run.MakeAllDurable(), 0u);
    TUnconfirmedCopies Next(Bad);
    EXPECT_EQ(Next.Load(), 0u);
    EXPECT_TRUE(Next.Holds("/d/x"));
    EXPECT_TRUE(Next.Holds("/d/y"));
    EXPECT_TRUE(Next.Noted("/d/x"));
    EXPECT_FALSE(Next.Noted("/d/y"));
    EXPECT_EQ(Next.Confirm(), 0u);
    TUnconfirmedCopies After(Bad);
    EXPECT_EQ(After.Load(), 0u);
    EXPECT_TRUE(After.Empty());
  }
}

// A run killed between making its record and writing its first line left
// an empty or cut first line and no durable note: the next run reads no
// copy as unconfirmed, says nothing, and writes a whole record of its own.
TEST(TUnconfirmedCopies, ARecordKilledBeforeItsFirstLineNamesNothing) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.restore";
  UnconfirmedRun(File, {"/d/a"});
  const std::string Whole = zvtest::ReadFileBytes(File);
  const size_t Head = Whole.size() - 8;
  for (const size_t Cut : {size_t(0), size_t(1), Head - 1}) {
    SCOPED_TRACE(Cut);
    zvtest::WriteFileBytes(File, Whole.substr(0, Cut));
    {
      TUnconfirmedCopies Run(File);
      EXPECT_EQ(Run.Load(), 0u);
      EXPECT_TRUE(Run.Empty());
      EXPECT_FALSE(Run.Holds("/d/a"));
      Run.Note("/d/b");
      ASSERT_EQ(Run.MakeAllDurable(), 0u);
    }
    TUnconfirmedCopies Next(File);
    EXPECT_EQ(Next.Load(), 0u);
    EXPECT_TRUE(Next.Noted("/d/b"));
    EXPECT_FALSE(Next.Holds("/d/a"));
  }
  // A first line that is not ours, however short, is no killed run's.
  zvtest::WriteFileBytes(File, "Zex");
  TUnconfirmedCopies Other(File);
  EXPECT_NE(Other.Load(), 0u);
  EXPECT_TRUE(Other.Holds("/d/a"));
}

// A batch whose write failed is durable for none of its callers: the one
// that wrote it and the one that asks after it both hear the error, and its
// copies never take their names. A note made durable before stays so.
TEST(TUnconfirmedCopies, EveryCallerOfAFailedBatchHearsTheError) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "task.backup";
  TUnconfirmedCopies Run(File);
  ASSERT_EQ(Run.Load(), 0u);
  const uint64_t First = Run.Note("/d/first");
  ASSERT_EQ(Run.MakeDurable(First), 0u);
  const uint64_t Size = fs::file_size(File);
  // A file size limit at the record's size now makes the next write fail.
  struct rlimit Saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
  const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Tiny = Saved;
  Tiny.rlim_cur = Size;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Tiny), 0);
  const uint64_t Second = Run.Note("/d/second");
  const uint64_t Third = Run.Note("/d/third");
  const uint32_t ThirdErr = Run.MakeDurable(Third);
  const uint32_t SecondErr = Run.MakeDurable(Second);
  const uint32_t FirstErr = Run.MakeDurable(First);
  setrlimit(RLIMIT_FSIZE, &Saved);
  std::signal(SIGXFSZ, OldHandler);
  EXPECT_NE(ThirdErr, 0u);
  EXPECT_EQ(SecondErr, ThirdErr);
  EXPECT_EQ(FirstErr, 0u);
  EXPECT_EQ(Run.WriteError(), ThirdErr);
}

}  // namespace
