#include "core/PagedArray.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/TestSupport.h"

namespace {

constexpr uint32_t kPage = 4096;
constexpr int64_t kLimit = 4 * kPage;
constexpr size_t kCount = 20000;  // 40 pages of words

uint64_t ValueOf(size_t I, int Round) {
  return (uint64_t(I) * 0x9E3779B97F4A7C15ull) ^ uint64_t(Round);
}

TEST(PagedArrayTest, ElementsComeBackAfterPagesWentToTheScratchFileAndBack) {
  struct Case {
    const char* what;
    bool writable;  // the scratch folder can take the file
  };
  for (const Case c : {Case{"spilled", true}, Case{"no scratch file: all in memory", false}}) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir tmp;
    TPagedArray<uint64_t> array(kLimit, kPage, c.writable ? tmp.path() : tmp / "missing");
    for (size_t I = 0; I < kCount; ++I) array.PushBack(ValueOf(I, 0));
    ASSERT_EQ(array.size(), kCount);
    if (c.writable) {
      EXPECT_GT(array.SpilledBytes(), 0);
      EXPECT_LE(array.PeakMemoryBytes(), kLimit);
    } else {
      EXPECT_EQ(array.SpilledBytes(), 0);
      EXPECT_GE(array.MemoryBytes(), int64_t(kCount * sizeof(uint64_t)));
    }
    for (size_t I = 0; I < kCount; ++I) ASSERT_EQ(array.Get(I), ValueOf(I, 0)) << I;

    // Changes of pages read back from the file (written back when they go
    // again) and of the first pages, long written out, hold after the
    // pages went out and came back once more.
    std::mt19937 random(11);
    std::vector<int> round(kCount, 0);
    for (int N = 0; N < 5000; ++N) {
      const size_t I = N < 100 ? size_t(N) : random() % kCount;
      round[I] = N + 1;
      array.Set(I, ValueOf(I, round[I]));
    }
    for (size_t I = 0; I < kCount; ++I) ASSERT_EQ(array.Get(I), ValueOf(I, round[I])) << I;
    for (size_t I = kCount; I-- > 0;) ASSERT_EQ(array.Get(I), ValueOf(I, round[I])) << I;
    if (c.writable) {
      EXPECT_LE(array.PeakMemoryBytes(), kLimit);
    }
    // The file holds each page once, however often it went.
    EXPECT_LE(array.SpilledBytes(), int64_t(kCount * sizeof(uint64_t)) + kPage);

    // Cut and grown again: the new elements are the ones pushed.
    array.Truncate(kCount / 2 + 3);
    for (size_t I = array.size(); I < kCount; ++I) array.PushBack(ValueOf(I, -1));
    for (size_t I = 0; I < kCount; ++I) {
      ASSERT_EQ(array.Get(I), I < kCount / 2 + 3 ? ValueOf(I, round[I]) : ValueOf(I, -1)) << I;
    }

    // Cut within a page and grown past where it was: what was cut reads as
    // zeros, in the page kept as in the pages added.
    const size_t cut = kCount / 3 + 5;
    array.Truncate(cut);
    array.Grow(kCount + 3000);
    ASSERT_EQ(array.size(), kCount + 3000);
    for (size_t I = 0; I < array.size(); ++I)
      ASSERT_EQ(array.Get(I), I < cut ? ValueOf(I, round[I]) : 0u) << I;
  }
}

TEST(PagedArrayTest, ZeroedTableWrittenAtRandomAndDroppedWhileReadInOrder) {
  zvtest::TempDir tmp;
  TPagedArray<uint32_t> table(kLimit, kPage, tmp.path());
  table.AssignZero(kCount * 4);
  // Untouched pages take no memory.
  EXPECT_LE(table.MemoryBytes(), 64 * 1024);
  std::mt19937 random(3);
  std::vector<uint32_t> expected(kCount * 4, 0);
  for (int N = 0; N < 3000; ++N) {
    const size_t I = random() % expected.size();
    expected[I] = random() | 1;
    table.Set(I, expected[I]);
  }
  EXPECT_GT(table.SpilledBytes(), 0);
  for (size_t I = 0; I < expected.size(); ++I) {
    ASSERT_EQ(table.Get(I), expected[I]) << I;
    table.DropBefore(I + 1);
  }
  // Everything passed was given back, nothing written for it.
  const int64_t spilled = table.SpilledBytes();
  EXPECT_LE(table.MemoryBytes(), kPage + 64 * 1024);
  EXPECT_EQ(table.SpilledBytes(), spilled);
  // Assigned anew: all zeros again.
  table.AssignZero(100);
  for (size_t I = 0; I < 100; ++I) ASSERT_EQ(table.Get(I), 0u);
}

TEST(PagedArrayTest, SeveralThreadsReadASpilledArray) {
  zvtest::TempDir tmp;
  TPagedArray<uint64_t> array(kLimit, kPage, tmp.path());
  for (size_t I = 0; I < kCount; ++I) array.PushBack(ValueOf(I, 0));
  ASSERT_GT(array.SpilledBytes(), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int T = 0; T < 4; ++T) {
    readers.emplace_back([&, T] {
      std::mt19937 random(T);
      for (int N = 0; N < 20000; ++N) {
        const size_t I = random() % kCount;
        if (array.Get(I) != ValueOf(I, 0)) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(array.PeakMemoryBytes(), kLimit);
}

}  // namespace
