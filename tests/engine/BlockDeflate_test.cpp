#include "engine/BlockDeflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/WorkerTestUtil.h"

namespace {

using namespace zvtest;

constexpr int64_t kBlock = TBlockDeflateStream::kBlockSize;

// Words with runs of noise between them: deflate finds matches across the
// block borders only through the dictionary.
std::string MixedBytes(size_t Size, unsigned Seed = 7) {
  std::mt19937 rng(Seed);
  static const char* const kWords[] = {"segment ", "archive ", "entry ", "volume ", "salt\n"};
  std::string s;
  while (s.size() < Size) {
    if (rng() % 50 == 0) {
      for (int i = 0; i < 200; ++i) s += static_cast<char>(rng() & 0xFF);
    } else {
      s += kWords[rng() % 5];
    }
  }
  s.resize(Size);
  return s;
}

// Text and runs of random bytes of Noise bytes each, one after the other:
// the random runs are stored, the text between them deflated.
std::string TextAndNoise(size_t Size, size_t Text, size_t Noise) {
  std::string s;
  unsigned seed = 11;
  while (s.size() < Size) {
    s += MixedBytes(Text, seed++);
    s += RandomBytes(Noise, seed++);
  }
  s.resize(Size);
  return s;
}

std::string SingleStream(const std::string& Data) {
  TMemoryStream out;
  TZCompressionStream z(out, zcDefault, -15);
  z.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  z.Finish();
  return out.ToString();
}

std::string Inflate(const std::string& Deflated) {
  TMemoryStream in(Deflated);
  TZDecompressionStream z(in, 0, -15);
  std::string out;
  char block[65536];
  for (int64_t n; (n = z.Read(block, sizeof block)) > 0;) out.append(block, static_cast<size_t>(n));
  // The stream must end where the data ends: nothing may follow the last block.
  EXPECT_EQ(z.SLength(), 0);
  return out;
}

// A target that fails once it holds Limit bytes.
class TFullTarget : public TMemoryStream {
public:
  explicit TFullTarget(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (GetSize() + Count > FLimit) throw EWriteError("disk full");
    return TMemoryStream::Write(Buffer, Count);
  }

private:
  int64_t FLimit;
};

TEST(BlockDeflate, JoinedBlocksAreOneStreamOfTheInput) {
  struct Case {
    const char* label;
    std::string data;
    int64_t piece;  // bytes per Write
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"one byte", "x", 1},
      {"exactly one block", MixedBytes(kBlock), 4096},
      {"one block and one byte", MixedBytes(kBlock + 1), 65536},
      {"many blocks, odd pieces", MixedBytes(9 * kBlock + 12345), 100003},
      {"incompressible", RandomBytes(3 * kBlock + 7), 1 << 20},
      {"one write of everything", MixedBytes(5 * kBlock), 5 * kBlock},
      {"random runs between text", TextAndNoise(6 * kBlock, 40000, 70000), 65536},
      {"short random runs", TextAndNoise(3 * kBlock, 20000, 20000), 1 << 20},
      {"ending in a random run", MixedBytes(kBlock) + RandomBytes(kBlock / 2 + 5, 4), 4096},
      {"random, then text", RandomBytes(kBlock + 3, 5) + MixedBytes(2 * kBlock), 1 << 20},
  };
  // A pool with fewer threads than blocks in flight, and the shared one.
  TWorkerPool small(2);
  for (TWorkerPool* pool : {&small, &ComputePool()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (pool == &small ? " (2 threads)" : " (shared pool)"));
      TMemoryStream out;
      TBlockDeflateStream z(out, zcDefault, *pool);
      for (size_t at = 0; at < c.data.size(); at += static_cast<size_t>(c.piece))
        z.WriteBuffer(c.data.data() + at,
                      std::min<int64_t>(c.piece, static_cast<int64_t>(c.data.size() - at)));
      z.Finish();
      const std::string deflated = out.ToString();
      EXPECT_EQ(Inflate(deflated), c.data);
      EXPECT_EQ(z.Crc(), Crc32(0, c.data.data(), static_cast<int64_t>(c.data.size())));
      EXPECT_EQ(z.TotalIn(), static_cast<int64_t>(c.data.size()));
      EXPECT_EQ(z.TotalOut(), static_cast<int64_t>(deflated.size()));
    }
  }
}

TEST(BlockDeflate, CompressesAlmostAsWellAsOneDeflater) {
  // Each block sees the 32 KiB before it, so a block of data that repeats
  // what came shortly before costs as little as in a single stream; only
  // the flush markers (a few bytes a block) are extra.
  const std::string chunk = RandomBytes(20000, 9);
  std::string data;
  while (data.size() < static_cast<size_t>(16 * kBlock)) data += chunk;
  TMemoryStream out;
  TBlockDeflateStream z(out, zcDefault);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  z.Finish();
  const int64_t single = static_cast<int64_t>(SingleStream(data).size());
  EXPECT_LT(out.GetSize(), single + 17 * 64);
  EXPECT_EQ(Inflate(out.ToString()), data);
}

TEST(BlockDeflate, StoresWhatDeflateWouldNotShrinkAndLosesNothing) {
  // Random runs between text: stored, they cost a few bytes a run more
  // than their own size; deflated, no less. The text between them is
  // deflated as well as by one deflater, through the window before it.
  const std::string data = TextAndNoise(8 * kBlock, 30000, 50000);
  TMemoryStream out;
  TBlockDeflateStream z(out, zcDefault);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  z.Finish();
  const int64_t single = static_cast<int64_t>(SingleStream(data).size());
  EXPECT_LT(out.GetSize(), single + single / 200);
  EXPECT_EQ(Inflate(out.ToString()), data);
}

TEST(BlockDeflate, FailedWriteIsRaisedAndNothingIsLeftRunning) {
  const std::string data = MixedBytes(12 * kBlock);
  for (const int64_t limit : {int64_t(0), int64_t(40000), int64_t(400000)}) {
    SCOPED_TRACE(limit);
    TFullTarget out(limit);
    bool raised = false;
    {
      TBlockDeflateStream z(out, zcDefault);
      try {
        z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        z.Finish();
      } catch (const EWriteError&) {
        raised = true;
      }
      // Freed with blocks still in flight: waits for them, writes nothing.
    }
    EXPECT_TRUE(raised);
    EXPECT_LE(out.GetSize(), limit);
  }
  TMemoryStream out;
  TBlockDeflateStream z(out, zcDefault);
  z.Finish();
  EXPECT_THROW(z.WriteBuffer("x", 1), EZCompressionError) << "no writes after the end";
}

}  // namespace
