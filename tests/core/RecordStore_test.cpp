#include "core/RecordStore.h"

#include <gtest/gtest.h>

#include <random>

#include "support/TestSupport.h"

namespace {

// A record of its own kind for each number: lengths from empty to beyond a
// page, so that records straddle no page and a large one has its own.
std::string RecordOf(int I) {
  const size_t Length = I % 997 == 0 ? TRecordStore::kPageSize + 17 : static_cast<size_t>(I % 300);
  std::string Record(Length, static_cast<char>('a' + I % 26));
  Record += std::to_string(I);
  return Record;
}

TEST(RecordStoreTest, RecordsComeBackWhetherInMemoryOrInTheScratchFile) {
  struct Case {
    const char* what;
    bool writable;  // the scratch folder can take the file
  };
  for (const Case c : {Case{"spilled", true}, Case{"no scratch file: all in memory", false}}) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir tmp;
    const std::string folder = c.writable ? tmp.path() : tmp / "missing";
    const int64_t limit = 4 * int64_t(TRecordStore::kPageSize);
    TRecordStore store(limit, folder);
    std::vector<uint64_t> positions;
    for (int I = 0; I < 30000; ++I) positions.push_back(store.Append(RecordOf(I)));
    if (c.writable) {
      EXPECT_GT(store.SpilledBytes(), 0);
      // At most the limit and the page being filled or asked for.
      EXPECT_LE(store.PeakMemoryBytes(), limit + 2 * int64_t(TRecordStore::kPageSize) + 64);
    } else {
      EXPECT_EQ(store.SpilledBytes(), 0);
    }
    // In order, and in a random order that reads pages back again and again.
    std::string out;
    for (int I = 0; I < 30000; ++I) {
      store.Read(positions[I], out);
      ASSERT_EQ(out, RecordOf(I)) << I;
    }
    std::mt19937 random(7);
    for (int N = 0; N < 3000; ++N) {
      const int I = static_cast<int>(random() % positions.size());
      store.Read(positions[I], out);
      ASSERT_EQ(out, RecordOf(I)) << I;
    }
    if (c.writable) {
      EXPECT_LE(store.PeakMemoryBytes(), limit + 2 * int64_t(TRecordStore::kPageSize) + 64);
    }
  }
}

TEST(RecordStoreTest, VarintsKeepEveryValue) {
  const int64_t values[] = {0, 1, -1, 63, -64, 127, 128, 300, -300, INT32_MAX, INT32_MIN,
                            INT64_MAX, INT64_MIN};
  std::string bytes;
  for (const int64_t v : values) AppendSignedVarint(bytes, v);
  AppendVarint(bytes, UINT64_MAX);
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  for (const int64_t v : values) EXPECT_EQ(ReadSignedVarint(p, end), v);
  EXPECT_EQ(ReadVarint(p, end), UINT64_MAX);
  EXPECT_EQ(p, end);
  // Cut short: nothing is read beyond the end.
  const std::string cut = "\xFF\xFF";
  p = cut.data();
  EXPECT_EQ(ReadVarint(p, cut.data() + cut.size()), 0u);
  EXPECT_EQ(p, cut.data() + cut.size());
}

}  // namespace

namespace {

// Records come back in the order they came, whether their chunks stayed in
// memory or went to the scratch file, records larger than a chunk too; a
// queue cleared takes new ones.
TEST(RecordQueueTest, RecordsComeBackInOrder) {
  struct Case {
    const char* what;
    int64_t limit;
  };
  for (const Case c : {Case{"in memory", int64_t(256) << 20}, Case{"scratch file", 256 << 10}}) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir tmp;
    TRecordQueue queue(c.limit, tmp.path());
    for (int Round = 0; Round < 2; ++Round) {
      constexpr int kCount = 20000;
      for (int I = 0; I < kCount; ++I) queue.Append(RecordOf(I + Round));
      EXPECT_EQ(queue.Size(), size_t(kCount));
      int Seen = 0;
      queue.ForEach([&](std::string_view Record) {
        ASSERT_LT(Seen, kCount);
        ASSERT_EQ(Record, RecordOf(Seen + Round)) << Seen;
        ++Seen;
      });
      EXPECT_EQ(Seen, kCount);
      queue.Clear();
      EXPECT_TRUE(queue.Empty());
    }
  }
}

}  // namespace
