/*
 * Checks deflate compression and decompression layered over other streams. The helpers turn
 * strings into compressed strings and back, and most tests build their input with them. Beyond
 * round trips, the tests fix where the source and target positions stand afterwards, because an
 * archive keeps other data before and after a compressed body. They also settle which calls throw,
 * that truncated data is an error and not an early end, and that a failed write reaches the
 * caller. Python's zlib serves as an independent second opinion on the format.
 */
#include "engine/ZLibEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "support/ScopedTmpfs.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

// Text-like data that compresses, with some noise so it is not trivial.
std::string SampleData(size_t size, unsigned seed = 1) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing case can be repeated
  // with the same bytes.
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"backup ", "archive ", "segment ", "deflate ", "zembra\n"};
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % 5];
    if (rng() % 7 == 0) s += static_cast<char>(rng() & 0xFF);
  }
  // The last word may run past the wanted size and is cut here. Size 0 skips the loop and gives an
  // empty string.
  s.resize(size);
  return s;
}

// Window bits follow zlib: -15 is raw deflate without header or checksum, 15 the zlib format, 31
// gzip. Inflate has to be given the same value.
std::string Deflate(const std::string& data, TZCompressionLevel level = zcDefault,
                    int windowBits = -15) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level, windowBits);
    z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Finish writes what is still buffered and lets an error be thrown here. The block then ends
    // the compressor before its output is read.
    z.Finish();
  }
  return out.ToString();
}

// Reads everything in blocks of blockSize until a read returns 0.
std::string InflateAll(TZDecompressionStream& z, int64_t blockSize) {
  std::string out;
  std::vector<char> block(static_cast<size_t>(blockSize));
  for (;;) {
    const int64_t n = z.Read(block.data(), blockSize);
    // A return of 0 means the end of the compressed data; damage and truncation arrive as
    // exceptions, so this loop cannot take them for the end.
    if (n == 0) return out;
    out.append(block.data(), static_cast<size_t>(n));
  }
}

std::string Inflate(const std::string& compressed, int windowBits = -15, int64_t blockSize = 4096) {
  TMemoryStream in(compressed);
  // A limit of 0 means that the compressed length is not known in advance.
  TZDecompressionStream z(in, 0, windowBits);
  return InflateAll(z, blockSize);
}

// A target that takes Room bytes and then refuses further writes.
class TSmallTarget : public TMemoryStream {
public:
  explicit TSmallTarget(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // Takes the part that still fits. With room for 100, a write of 250 returns 100 and the next
    // returns 0.
    const int64_t n = std::min(count, room_);
    room_ -= n;
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

private:
  int64_t room_;
};

}  // namespace

TEST(ZLibEx, Crc32MatchesTheCheckValueAndContinues) {
  const std::string s = "123456789";
  // 0xCBF43926 is the published check value of CRC-32 for these nine digits. Passing the result
  // for the first four as the start value for the other five must give the same sum, which is how
  // a checksum is kept over several blocks.
  EXPECT_EQ(Crc32(0, s.data(), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, s.data(), 4), s.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, s.data(), 0), 0u);
}

TEST(ZLibEx, RoundTripsAtEveryLevelFormatAndBlockSize) {
  struct Case {
    TZCompressionLevel level;
    int windowBits;
    size_t size;
    int64_t readBlock;
  } cases[] = {
      {zcDefault, -15, 0, 4096},        // an empty deflate stream
      {zcNone, -15, 1, 1},
      {zcFastest, -15, 65535, 4096},
      {zcDefault, -15, 65536, 65536},   // exactly one compressor buffer
      {zcMax, -15, 300001, 1 << 20},    // several buffers, read in one go
      {zcNone, -15, 200000, 8191},      // stored blocks larger than the input buffer
      {zcDefault, 15, 100000, 1000},    // zlib format
      {zcFastest, 31, 100000, 70000},   // gzip format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " bits " << c.windowBits << " size "
                                    << c.size << " block " << c.readBlock);
    // The size doubles as the seed, so the cases do not share one sequence.
    const std::string data = SampleData(c.size, static_cast<unsigned>(c.size));
    const std::string packed = Deflate(data, c.level, c.windowBits);
    // Even empty input needs a final block, so the packed form is never empty.
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(Inflate(packed, c.windowBits, c.readBlock), data);
  }
}

TEST(ZLibEx, CompressionLevelsDiffer) {
  const std::string data = SampleData(200000);
  const size_t stored = Deflate(data, zcNone).size();
  const size_t best = Deflate(data, zcMax).size();
  EXPECT_GT(stored, data.size());  // stored blocks add their headers
  EXPECT_LT(best, data.size() / 2);

  TMemoryStream out;
  TZCompressionStream z(clMax, out);
  // With no input there is no ratio to form; a 0 / 0 result would be NaN and fail this comparison.
  EXPECT_EQ(z.CompressionRate(), 0.0f);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  z.Finish();
  // This form writes the zlib format (window bits 15).
  EXPECT_EQ(out.ToString(), Deflate(data, zcMax, 15));
  // The output is less than half the input, as checked above, so the rate must exceed 50.
  EXPECT_GT(z.CompressionRate(), 50.0f);
}

TEST(ZLibEx, PythonReadsOurRawDeflateAndWeReadPythons) {
  TempDir dir;
  struct Case {
    size_t size;
    TZCompressionLevel level;
  } cases[] = {{0, zcDefault}, {10, zcFastest}, {250000, zcMax}, {70000, zcNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = SampleData(c.size, 7);
    WriteFileBytes(dir / "ours.deflate", Deflate(data, c.level));
    WriteFileBytes(dir / "plain", data);
    // Exit code 3 means that Python unpacked the data but got other bytes; if zlib rejects the
    // stream, the uncaught exception ends Python with 1.
    const auto r = zvtest::Run(
        "/usr/bin/python3 -c 'import sys,zlib\n"
        "d=open(sys.argv[1],\"rb\").read(); p=open(sys.argv[2],\"rb\").read()\n"
        "sys.exit(0 if zlib.decompress(d,-15)==p else 3)' " +
        ShellQuote(dir / "ours.deflate") + " " + ShellQuote(dir / "plain"));
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // The opposite direction: Python writes raw deflate at level 6, and its output must unpack
    // here to the same data.
    const auto w = zvtest::Run(
        "/usr/bin/python3 -c 'import sys,zlib\n"
        "c=zlib.compressobj(6,zlib.DEFLATED,-15); p=open(sys.argv[1],\"rb\").read()\n"
        "open(sys.argv[2],\"wb\").write(c.compress(p)+c.flush())' " +
        ShellQuote(dir / "plain") + " " + ShellQuote(dir / "theirs.deflate"));
    ASSERT_EQ(w.exitCode, 0) << w.out;
    EXPECT_EQ(Inflate(ReadFileBytes(dir / "theirs.deflate")), data);
  }
}

TEST(ZLibEx, LimitedInflateStopsBeforeTheTrailer) {
  const std::string data = SampleData(150000);
  const std::string header = "HEADER10", body = Deflate(data), trailer = "TRAILER8";
  TMemoryStream src(header + body + trailer);

  // Limited to the body: the trailer is left for the next read.
  src.SetPosition(static_cast<int64_t>(header.size()));
  {
    TZDecompressionStream z(src, static_cast<int64_t>(body.size()), -15);
    EXPECT_EQ(InflateAll(z, 4096), data);
    // SLength has counted down to 0: the whole allowance was used, and nothing beyond it was
    // touched.
    EXPECT_EQ(z.SLength(), 0);
  }
  EXPECT_EQ(src.GetPosition(), static_cast<int64_t>(header.size() + body.size()));

  // Without a limit: it reads beyond the body and gives the excess back.
  src.SetPosition(static_cast<int64_t>(header.size()));
  {
    TZDecompressionStream z(src, 0, -15);
    EXPECT_EQ(InflateAll(z, 100000), data);
  }
  // The position is checked after the block, when the stream is gone. It must be the same as with
  // a limit, so a caller can read what follows the body either way.
  EXPECT_EQ(src.GetPosition(), static_cast<int64_t>(header.size() + body.size()));
  char t[8];
  src.ReadBuffer(t, 8);
  EXPECT_EQ(std::string(t, 8), trailer);
}

TEST(ZLibEx, ShortReadsOfTheSourceDoNotCutTheBody) {
  const std::string data = SampleData(50000);
  const std::string body = Deflate(data);
  // A read that brings fewer bytes than asked for is not the end of the source; the decompressor
  // has to go on until the body's length is used up.
  zvtest::TTrickleStream src(body + "rest", 7);
  TZDecompressionStream z(src, static_cast<int64_t>(body.size()), -15);
  int progress = 0;
  z.SetOnProgress([&](TCustomZStream&) { ++progress; });
  EXPECT_EQ(InflateAll(z, 4096), data);
  EXPECT_GT(progress, 1);
  EXPECT_EQ(src.GetPosition(), static_cast<int64_t>(body.size()));
}

TEST(ZLibEx, DamagedOrTruncatedDataRaisesDataError) {
  const std::string body = Deflate(SampleData(100000));
  std::string flipped = body;
  // The lowest bit marks the last block and the next two give its type. 0xFF sets both type bits,
  // a combination deflate does not define. The garbage byte 0xEE sets the same two.
  flipped[0] = static_cast<char>(0xFF);  // reserved block type
  struct Case {
    const char* name;
    std::string bytes;
    int64_t limit;
  } cases[] = {
      {"invalid block type", flipped, 0},
      {"garbage", std::string(5000, '\xEE'), 0},
      {"cut in half", body.substr(0, body.size() / 2), 0},
      {"last byte missing", body.substr(0, body.size() - 1), 0},
      {"limit too short", body, static_cast<int64_t>(body.size()) - 10},
      {"empty source", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream src(c.bytes);
    // Created outside the try block: even the empty source must not fail before the first read.
    TZDecompressionStream z(src, c.limit, -15);
    try {
      InflateAll(z, 4096);
      ADD_FAILURE() << "no exception";
    } catch (const EZDecompressionError& e) {
      // All cases give one exception and text. Raw deflate has no checksum, so the truncated
      // bodies are noticed only because the input ends before the final block does.
      EXPECT_STREQ(e.what(), "data error");
    }
  }
}

TEST(ZLibEx, StreamsRefuseTheWrongDirection) {
  TMemoryStream out;
  TZCompressionStream c(out);
  char b[4] = {};
  EXPECT_THROW(c.Read(b, 4), EZCompressionError);
  const std::string data = SampleData(1000);
  c.WriteBuffer(data.data(), 1000);
  // An empty write is accepted and returns 0; after Finish, further below, writing throws.
  EXPECT_EQ(c.Write(b, 0), 0);
  // Seeking by 0 from the current place only asks for the position, counted in uncompressed bytes.
  // Other moves throw, as the output already produced cannot be revised.
  EXPECT_EQ(c.Seek(0, soCurrent), 1000);
  EXPECT_THROW(c.Seek(1, soCurrent), EZCompressionError);
  EXPECT_THROW(c.Seek(0, soBeginning), EZCompressionError);
  c.Finish();
  EXPECT_THROW(c.Write(b, 4), EZCompressionError);

  TMemoryStream in(out.ToString());
  TZDecompressionStream d(in, 0, -15);
  EXPECT_THROW(d.Write(b, 4), EZDecompressionError);
  // Backward moves relative to the current place throw, and so does any offset from the end other
  // than 0.
  EXPECT_THROW(d.Seek(-1, soCurrent), EZDecompressionError);
  EXPECT_THROW(d.Seek(1, soEnd), EZDecompressionError);
}

TEST(ZLibEx, DecompressionSeeksByReading) {
  const std::string data = SampleData(100000);
  TMemoryStream src("xy" + Deflate(data) + "tail");
  // The body starts at offset 2, and the stream has to remember that place to be able to start
  // over.
  src.SetPosition(2);
  TZDecompressionStream z(src, 0, -15);
  char b[10];

  // Forward seeks inflate and discard: 30000 bytes here, and after the read of 10 another 19990 to
  // get to 50000.
  EXPECT_EQ(z.Seek(30000, soCurrent), 30000);
  z.ReadBuffer(b, 10);
  EXPECT_EQ(std::string(b, 10), data.substr(30000, 10));
  EXPECT_EQ(z.Seek(50000, soBeginning), 50000);
  EXPECT_EQ(z.GetPosition(), 50000);
  EXPECT_EQ(z.Seek(50000, soBeginning), 50000);  // where it stands: nothing to do
  EXPECT_EQ(z.Seek(100, soBeginning), 50000);    // behind: not reachable
  EXPECT_EQ(z.GetSize(), 100000);                // reads to the end, stays there
  EXPECT_EQ(z.Seek(0, soEnd), 100000);

  // Starting over reads the same data again, under the same limit.
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  EXPECT_EQ(InflateAll(z, 65536), data);
  // Only the four bytes of the tail are left unread.
  EXPECT_EQ(src.GetPosition(), static_cast<int64_t>(src.GetSize()) - 4);
}

TEST(ZLibEx, AnEmptyCompressionStreamIsAValidEmptyBody) {
  TMemoryStream out;
  { TZCompressionStream z(out, zcDefault, -15); }  // finished by the destructor
  // These two bytes are a final block with fixed codes that holds nothing but its end mark. The
  // length is given because the second byte is zero and would end a C string.
  EXPECT_EQ(out.ToString(), std::string("\x03\x00", 2));
  EXPECT_EQ(Inflate(out.ToString()), "");
}

TEST(ZLibEx, FinishReportsAFailedLastWrite) {
  const std::string data = SampleData(20000);  // fits in one buffer: one write, at the end
  TSmallTarget target(100);
  TZCompressionStream z(target, zcDefault, -15);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // The compressed data needs more than the 100 bytes the target takes, so its last write comes up
  // short. Finish must throw, or the caller would keep a cut body as complete.
  EXPECT_THROW(z.Finish(), EWriteError);
}

TEST(ZLibEx, CompressionFollowsItsOwnPositionInTheTarget) {
  // The owner may look at the target in between; writes continue where
  // the compressor left off.
  const std::string data = SampleData(300000);
  TMemoryStream out;
  out.WriteBuffer("HDR", 3);
  // Level zcNone keeps the output as large as the input, so data is written out during both
  // WriteBuffer calls and the moved position matters. 300000 bytes also fill the 64 KB buffer four
  // times, hence at least four progress calls.
  TZCompressionStream z(out, zcNone, -15);
  int progress = 0;
  z.SetOnProgress([&](TCustomZStream&) { ++progress; });
  z.WriteBuffer(data.data(), 150000);
  // Were the compressor to write at the target's current position, its next block would overwrite
  // the header.
  out.SetPosition(0);
  z.WriteBuffer(data.data() + 150000, 150000);
  z.Finish();
  EXPECT_GE(progress, 4);
  const std::string all = out.ToString();
  EXPECT_EQ(all.substr(0, 3), "HDR");
  EXPECT_EQ(Inflate(all.substr(3)), data);
}

TEST(ZLibEx, FullDiskRaisesWriteFileStreamError112) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  zvtest::ScopedTmpfs disk(dir / "mnt", "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Stored blocks, so 2 MB of input needs 2 MB of disk.
  const std::string data = SampleData(2 << 20);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TStream>(const std::string&)> open;
  } cases[] = {
      {"file stream",
       [](const std::string& p) { return std::make_unique<TExtFileStream>(p, fmCreate); }},
      {"write stream",
       [](const std::string& p) {
         return std::make_unique<TWriteFileStream>(p, true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "mnt/out.deflate";
    // Declared outside the try block, so the file outlives the compressor, whose destructor runs
    // during the unwinding and still refers to it.
    auto file = c.open(path);
    try {
      TZCompressionStream z(*file, zcNone, -15);
      z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      z.Finish();
      ADD_FAILURE() << "no exception";
    } catch (const EWriteFileStreamError& e) {
      EXPECT_EQ(e.ErrorCode, 112u);
      // The text is the bare system text, without the "System error: " prefix that
      // FormatSystemError puts in front.
      EXPECT_EQ(e.what(), SystemErrorText(112));
      EXPECT_NE(std::string(e.what()).find("There is not enough space on the disk"), std::string::npos) << e.what();
    }
    // The file is closed before it is removed, since an open file would keep its space and the
    // next case needs the disk empty.
    file.reset();
    std::remove(path.c_str());
  }
}
