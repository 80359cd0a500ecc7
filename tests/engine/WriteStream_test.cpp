/*
 * Checks file streams that report failures with Windows error numbers on a POSIX system, and the
 * thread that copies one stream into another. The stream tests compare what a stream says with the
 * file's contents, its descriptor flags and its real offset. The copy tests run TCopyStreamThread
 * between memory streams, watch its progress callback and read the result once WaitFor has
 * returned. The full-disk tests mount a tmpfs of 1 MB and skip themselves without root or when the
 * mount fails.
 */
#include "engine/WriteStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "platform/SysErrors.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The i / 251 term shifts the sequence, so it does not simply repeat every 256 bytes: byte 0 is
  // 0 but byte 256 is 1. Blocks written twice or in the wrong order therefore show up in a
  // comparison.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

// A destination that fails the way the test asks.
class TFailingTarget : public TMemoryStream {
public:
  enum TMode { kShortWrite, kDiskFull, kOtherError };
  explicit TFailingTarget(TMode mode) : mode_(mode) {}
  // Nothing is passed on to the memory stream. The modes cover the ways a write can fail: a count
  // of 0 without an exception, the file stream's own exception with a system code, and a general
  // write error that brings its own text.
  int64_t Write(const void*, int64_t) override {
    switch (mode_) {
      case kShortWrite: return 0;
      case kDiskFull: throw EWriteFileStreamError(ERROR_DISK_FULL);
      default: throw EWriteError("device gone", ERROR_IO_DEVICE);
    }
  }

private:
  TMode mode_;
};

}  // namespace

TEST(WriteStream, FormatSystemErrorNamesTheText) {
  EXPECT_EQ(FormatSystemError(80), "System error: " + SystemErrorText(80));
  // The text must not carry the error number in hexadecimal.
  EXPECT_EQ(FormatSystemError(80).find("(0x"), std::string::npos);
  // ERROR_ACCESS_DENIED is 5, the number the next line formats directly.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(FormatLastSystemError(), FormatSystemError(5));
  EXPECT_EQ(EWriteFileStreamError(112).what(), FormatSystemError(112));
}

TEST(WriteStream, CreationFollowsTheOverwriteFlag) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteFileBytes(path, "old contents");
  try {
    // Without the overwrite flag an existing file raises error 80 and must keep its contents,
    // which the read after the catch block confirms.
    TWriteFileStream s(path, false, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EWriteFileStreamError& e) {
    EXPECT_EQ(e.ErrorCode, 80u);
    EXPECT_EQ(e.what(), FormatSystemError(80));
  }
  EXPECT_EQ(ReadFileBytes(path), "old contents");

  {
    TWriteFileStream s(path, true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    // Three bytes replace twelve, so the final comparison also shows that overwriting truncates
    // the file; otherwise the tail of the old text would remain.
    s.WriteBuffer("new", 3);
    EXPECT_EQ(s.GetSize(), 3);
    char b;
    EXPECT_THROW(s.Read(&b, 1), EReadError);
    EXPECT_EQ(s.Flush(), 0u);
    EXPECT_EQ(s.Close(), 0u);
    // Closing twice is allowed, and the second call reports success as well.
    EXPECT_EQ(s.Close(), 0u);
  }
  EXPECT_EQ(ReadFileBytes(path), "new");

  {
    TWriteFileStream s(dir / "fresh", false, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN, 0);
    // The write-through flag has to arrive at the descriptor as O_DSYNC, which makes each write
    // wait until the data is on the device.
    EXPECT_NE(fcntl(s.Handle(), F_GETFL) & O_DSYNC, 0);
  }
  // The overwrite flag creates the file but not its folder.
  EXPECT_THROW(TWriteFileStream(dir / "missing/f", true, 0, 0), EWriteFileStreamError);
}

TEST(WriteStream, FullDiskRaises112WithTheSystemText) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  zvtest::ScopedTmpfs disk(dir / "mnt", "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  const std::string block = Pattern(256 * 1024);
  const std::string expected = FormatSystemError(112);

  auto fill = [&](TStream& s) {
    // Eight blocks of 256 KB make 2 MB, twice what the disk holds, so one of the later writes has
    // to fail.
    for (int i = 0; i < 8; ++i) s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  };
  try {
    TWriteFileStream s(dir / "mnt/w", true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    fill(s);
    ADD_FAILURE() << "no exception";
  } catch (const EWriteFileStreamError& e) {
    EXPECT_EQ(e.ErrorCode, 112u);
    EXPECT_EQ(e.what(), expected);
    EXPECT_NE(expected.find(SysErrorMessage(112)), std::string::npos) << expected;
  }
  // The first stream is already destroyed by the unwinding, so removing its file gives the space
  // back and the second stream starts on an empty disk.
  std::remove((dir / "mnt/w").c_str());
  try {
    TZipStream s(dir / "mnt/z", fmCreate);
    fill(s);
    ADD_FAILURE() << "no exception";
  } catch (const EWriteFileStreamError& e) {
    EXPECT_EQ(e.ErrorCode, 112u);
    EXPECT_EQ(e.what(), expected);
  }
}

// The archive's stream answers its position without asking the system: after
// every kind of call it must still be where the file's offset is.
TEST(WriteStream, ZipStreamKnowsItsPositionAfterEveryCall) {
  TempDir dir;
  TZipStream s(dir / "z", fmCreate);
  const std::string bytes = Pattern(100);
  char buf[16];
  int64_t count = 0;
  // The steps share one stream and build on each other. The position goes 40, 10, 15, 22, 25, 29,
  // then 40 (only two bytes are left to read), 35, 200 and 300, which is also the final size.
  // Inserting or moving a step changes all that follow.
  const struct {
    const char* Label;
    std::function<void()> Step;
  } steps[] = {
      {"write", [&] { s.WriteBuffer(bytes.data(), 40); }},
      {"seek from the start", [&] { s.Seek(10, soBeginning); }},
      {"write in the middle", [&] { s.WriteBuffer(bytes.data(), 5); }},
      {"read", [&] { s.ReadBuffer(buf, 7); }},
      {"read with a count", [&] { ASSERT_EQ(s.Read(buf, 3, count), 0u); }},
      {"write with a count", [&] { ASSERT_EQ(s.Write(bytes.data(), 4, count), 0u); }},
      {"read past the end", [&] {
         s.Seek(-2, soEnd);
         s.Read(buf, sizeof buf);
       }},
      {"seek back from here", [&] { s.Seek(-5, soCurrent); }},
      {"grow and seek to the end", [&] {
         s.SetSize(200);
         s.Seek(0, soEnd);
       }},
      {"write at the end", [&] { s.WriteBuffer(bytes.data(), 100); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Label);
    // An ASSERT inside a step only leaves its lambda; the position is still compared afterwards.
    step.Step();
    // An lseek by 0 from the current place reports the system's offset without moving it.
    EXPECT_EQ(s.GetPosition(), lseek(s.Handle(), 0, SEEK_CUR));
  }
  EXPECT_EQ(s.GetSize(), 300);
}

TEST(CopyStreamThread, CopiesTheGivenLength) {
  const std::string data = Pattern(100000);
  // The number of reports is the length divided by the block size, rounded up, but at least one:
  // 99999 bytes in blocks of 65536 give two.
  struct Case {
    int64_t length;
    uint32_t bufSize;
    int reports;
  } cases[] = {
      {0, 4096, 1},  // one empty block
      {1, 4096, 1},
      {100000, 1000, 100},
      {99999, 65536, 2},
      {50000, 1 << 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " in blocks of " << c.bufSize);
    TMemoryStream src(data), dst;
    std::vector<int64_t> totals;
    // Created suspended, so the callback is in place before the first block is copied.
    TCopyStreamThread t(src, dst, c.length, true, true, c.bufSize);
    t.SetOnProgress([&](TFileAction action, int64_t count, bool speedLimit) {
      EXPECT_EQ(action, acCopy);
      EXPECT_TRUE(speedLimit);
      totals.push_back(count);
    });
    t.Start();
    EXPECT_TRUE(t.WaitFor());
    EXPECT_TRUE(t.Done());
    EXPECT_EQ(t.ErrorCode(), 0u) << t.SysErrorMsg();
    EXPECT_EQ(dst.ToString(), data.substr(0, static_cast<size_t>(c.length)));
    // The source must not be read beyond the length asked for.
    EXPECT_EQ(src.GetPosition(), c.length);
    // totals has no lock: the worker fills it, and it is read here only after WaitFor has seen the
    // end. The counts are running totals, so the last one is the whole length.
    EXPECT_EQ(static_cast<int>(totals.size()), c.reports);
    EXPECT_EQ(totals.back(), c.length);
  }
}

TEST(CopyStreamThread, FailuresGiveTheirKindAndText) {
  const std::string data = Pattern(10000);
  // The short write has an empty text because no exception came with it. It shares code 0x1007
  // with the full disk, while any other write error gives 0x1005.
  struct Case {
    const char* name;
    int64_t length;
    int failMode;  // -1: a good destination
    uint32_t code;
    std::string text;
  } cases[] = {
      {"source ends early", 20000, -1, 0x1004, FormatSystemError(ERROR_HANDLE_EOF)},
      {"short write", 1000, TFailingTarget::kShortWrite, 0x1007, ""},
      {"disk full", 1000, TFailingTarget::kDiskFull, 0x1007, FormatSystemError(112)},
      {"other write error", 1000, TFailingTarget::kOtherError, 0x1005, "device gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream src(data), good;
    // For a good destination the mode is just a valid filler, as bad is then not written to.
    TFailingTarget bad(static_cast<TFailingTarget::TMode>(c.failMode < 0 ? 0 : c.failMode));
    TStream& dst = c.failMode < 0 ? static_cast<TStream&>(good) : bad;
    // Created running, so no Start call is needed before the wait.
    TCopyStreamThread t(src, dst, c.length, false, false, 4096);
    t.WaitFor();
    EXPECT_EQ(t.ErrorCode(), c.code);
    EXPECT_EQ(t.SysErrorMsg(), c.text);
  }
}

TEST(CopyStreamThread, PauseHoldsTheCopyUntilResumed) {
  const std::string data = Pattern(64 * 1024);
  TMemoryStream src(data), dst;
  std::atomic<int64_t> reported{0};
  TCopyStreamThread t(src, dst, static_cast<int64_t>(data.size()), true, false, 1024);
  t.SetOnProgress([&](TFileAction, int64_t count, bool) { reported = count; });
  // Paused before Start, so not a single block may get through; the zero in reported depends on
  // this order.
  t.SetPaused(true);
  EXPECT_TRUE(t.Paused());
  t.Start();
  // False means that the 100 ms ran out while the copy was still held.
  EXPECT_FALSE(t.WaitFor(100));
  EXPECT_EQ(reported.load(), 0);
  t.SetPaused(false);
  EXPECT_TRUE(t.WaitFor());
  EXPECT_EQ(t.ErrorCode(), 0u);
  EXPECT_EQ(reported.load(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(dst.ToString(), data);
  t.SetPaused(true);  // the copy has ended: ignored
  EXPECT_FALSE(t.Paused());
}

TEST(CopyStreamThread, DestroyingAPausedCopyDoesNotHang) {
  const std::string data = Pattern(8192);
  TMemoryStream src(data), dst;
  {
    // The streams are declared outside this block because the thread uses them until its
    // destructor returns. That destructor must release the pause and let the copy finish, not drop
    // it: all 8192 bytes are expected afterwards.
    TCopyStreamThread t(src, dst, 8192, true, false, 1024);
    t.SetPaused(true);
    t.Start();
  }
  EXPECT_EQ(dst.ToString(), data);
}

TEST(CopyStreamThread, FullDiskGivesDiskSpaceKind) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  zvtest::ScopedTmpfs disk(dir / "mnt", "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  TMemoryStream src(Pattern(2 << 20));
  TWriteFileStream dst(dir / "mnt/copy", true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
  // A real full disk must give the same kind and text as the kDiskFull mode of TFailingTarget.
  TCopyStreamThread t(src, dst, src.GetSize(), false, false, 65536);
  t.WaitFor();
  EXPECT_EQ(t.ErrorCode(), 0x1007u);
  EXPECT_EQ(t.SysErrorMsg(), FormatSystemError(112));
}
