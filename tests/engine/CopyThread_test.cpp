/*
 * Runs copy workers against real files in temporary folders and feeds their block routines from
 * memory streams, checking content, metadata, error codes, messages and what is left in the
 * folder. Whole-file tests start a worker on its own thread, wait for it with a time limit and
 * only then read its results, while progress callbacks act on it at an exact block. Step tests
 * call the protected routines directly on the test's thread, with no worker started, so a result
 * or message needs FinishThread called by hand. Folder listings serve throughout as proof that no
 * temporary file remains.
 */
#include "engine/CopyThread.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/CopyErrors.h"
#include "core/XlFileUtils.h"
#include "engine/WriteStream.h"
#include "engine/ZLibEx.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

// Block size for the whole-file tests. Progress comes once per block, so tests aim at a moment in
// a copy by comparing the count with a multiple of this.
constexpr int32_t kBlock = 64 * 1024;
// Upper limit in milliseconds for a worker to end. It only bounds a hang: a worker that is done
// earlier ends the wait at once.
constexpr int64_t kWaitMs = 20000;

// Fills a string from a linear congruential generator, so the same size and seed give the same
// bytes on every run. The arithmetic relies on unsigned wrap-around. The top byte of the state is
// used because the low bits of such a generator repeat after short periods.
std::string Pattern(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Lists the names in a folder without the two dot entries, sorted because readdir promises no
// order and the tests compare whole lists. A folder that cannot be opened gives an empty list,
// just like an empty one.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TFsStat StatOf(const std::string& path) {
  TFsStat st;
  EXPECT_EQ(FsStat(path, false, st), 0u) << path;
  return st;
}

// Sets both times of the file to the same value. Call it after writing the content, since a write
// moves the modification time. The ASSERT leaves only this helper; the calling test is marked
// failed but goes on.
void SetMtime(const std::string& path, int64_t sec, uint32_t nsec) {
  TFsTime t{sec, nsec};
  ASSERT_EQ(FsSetTimes(path, &t, &t, false), 0u);
}

// Opens the protected steps for tests that drive them one by one.
class TProbe : public TCopyThread {
public:
  using TCopyThread::TCopyThread;
  using TCopyThread::CompareStreams;
  using TCopyThread::CreateStagingStream;
  using TCopyThread::DeflateToStream;
  using TCopyThread::FinishThread;
  using TCopyThread::InflateFromStream;
  using TCopyThread::OpenForVerify;
  using TCopyThread::OutputName;
  using TCopyThread::SetSysError;
  // Sets the flag directly, so that FinishThread's ratio can be tested without a compressing
  // worker.
  void SetCompress(bool Value) { FCompress = Value; }
  // Adds to the uncompressed and compressed byte totals as if data had passed through, which gives
  // FinishThread figures to work out a ratio from.
  void AddTotals(int64_t U, int64_t C) {
    UTotal += U;
    CTotal += C;
  }
};

// A plain copy that verifies, with a chance to spoil the output between
// writing and verifying.
class TVerifyingCopy : public TCopyThread {
public:
  // Overwriting is on because the test puts an older file at Dest first, to see whether it
  // outlives a failed verification.
  TVerifyingCopy(const std::string& Source, const std::string& Dest, bool Spoil)
      : TCopyThread(Source, Dest, true, kBlock), spoil_(Spoil) {
    FVerify = true;
    SetOverwrite(true);
  }

protected:
  // Works on OutputName() rather than the target: until FinishThread accepts the result, the
  // target still holds its old content. An error of an earlier step skips the later ones, and
  // FinishThread gets the result in each case.
  void Execute() override {
    TFileErrorCode result = PlainCopy();
    if (result == 0 && spoil_) {
      std::string data = ReadFileBytes(OutputName());
      // Flips bits of one byte and keeps the length, so only a comparison of content can notice.
      // The source must not be empty. With 3 * 65536 + 5 = 196613 bytes the changed index is
      // 98306, inside the second block.
      data[data.size() / 2] ^= 0x55;
      WriteFileBytes(OutputName(), data);
    }
    if (result == 0) result = VerifyCopy();
    FinishThread(result);
  }

private:
  bool spoil_;
};

// True means that the worker ended in time, not that the copy succeeded; callers check ErrorCode()
// as well.
bool RunToEnd(TCopyThread& worker) {
  worker.Start();
  return worker.WaitFor(kWaitMs);
}

// --- Plain copies ---------------------------------------------------------------

TEST(CopyThreadTest, PlainCopyKeepsContentTimeAndMode) {
  struct Case {
    size_t size;
    mode_t mode;
  };
  const Case cases[] = {
      {0, 0644},               // nothing to copy, metadata all the same
      {kBlock * 3, 0600},      // exact multiple of the block
      {kBlock * 2 + 17, 0640}, // a short last block
      {5000, 0444},            // read-only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string src = dir / "source.bin", dst = dir / "copy.bin";
    const std::string data = Pattern(c.size);
    WriteFileBytes(src, data);
    // The mode is set after the content is written, since a file of mode 0444 can no longer be
    // opened for writing by an ordinary user.
    ASSERT_EQ(chmod(src.c_str(), c.mode), 0);
    SetMtime(src, 1577934245, 123456700);

    // Declared before the worker, so it is destroyed after it and the callback's reference stays
    // valid. It is read only once the worker has ended, which is why it needs no lock.
    std::vector<int64_t> counts;
    TCopyThread worker(src, dst, true, kBlock);
    worker.SetOnProgress([&](TFileAction, int64_t count, bool) { counts.push_back(count); });
    ASSERT_TRUE(RunToEnd(worker));

    EXPECT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(ReadFileBytes(dst), data);
    const TFsStat st = StatOf(dst);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.Mode & 07777, c.mode);
    EXPECT_EQ(st.Mtime.Sec, 1577934245);
    EXPECT_EQ(st.Mtime.Nsec, 123456700u);
    EXPECT_EQ(worker.Crc(), Crc32(0, data.data(), static_cast<int64_t>(data.size())));
    EXPECT_EQ(worker.GetUTotal(), static_cast<int64_t>(c.size));
    // The ratio is in thousandths of the original size, so a plain copy gives 1000, even for an
    // empty file.
    EXPECT_EQ(worker.Ratio(), 1000);
    // A start report with minus the size, then one report per block.
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), -static_cast<int64_t>(c.size));
    // The division rounds up to count a short last block. 131089 bytes give 3 blocks and so 4
    // reports; an empty file gives 0 blocks and only the start report.
    EXPECT_EQ(counts.size(), 1 + (c.size + kBlock - 1) / kBlock);
    // Counts are running totals, not block sizes, so the last one equals the file size.
    EXPECT_EQ(worker.ProgressCount(), static_cast<int64_t>(c.size));
    EXPECT_EQ(worker.ProgressReports(), counts.size());
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"copy.bin", "source.bin"}));
  }
}

TEST(CopyThreadTest, PrivateSourceIsNeverReadableByOthersWhileCopied) {
  TempDir dir;
  const std::string src = dir / "secret", dst = dir / "copy";
  WriteFileBytes(src, Pattern(3 * kBlock));
  ASSERT_EQ(chmod(src.c_str(), 0600), 0);
  // Collects group and other permission bits over all reports with OR, so access that is open
  // during just one block still shows at the end. It is atomic because the worker's thread writes
  // it.
  std::atomic<uint32_t> worstMode{0};
  TProbe* self = nullptr;
  TProbe worker(src, dst, true, kBlock);
  self = &worker;
  worker.SetOnProgress([&](TFileAction, int64_t count, bool) {
    if (count <= 0) return;
    TFsStat st;
    // Looks at the file being written, which is not yet the target. Checking only the finished
    // copy would miss a mode that was tightened at the end.
    if (FsStat(self->OutputName(), false, st) == 0) worstMode |= st.Mode & 0077;
  });
  ASSERT_TRUE(RunToEnd(worker));
  EXPECT_EQ(worker.ErrorCode(), 0u);
  EXPECT_EQ(worstMode.load(), 0u);
  EXPECT_EQ(StatOf(dst).Mode & 07777, 0600u);
}

// Without the attributes the copy gets a new file's mode, but never more
// open to its group and others than its source.
TEST(CopyThreadTest, WithoutCopyAttrTheCopyGetsANewFilesMode) {
  // The mask can be read only by setting a new one, so it is replaced for a moment and put back at
  // once. It belongs to the whole process.
  const mode_t mask = umask(022);
  umask(mask);
  for (const mode_t source : {mode_t(0755), mode_t(0700), mode_t(0640)}) {
    SCOPED_TRACE(source);
    TempDir dir;
    const std::string src = dir / "s", dst = dir / "d";
    WriteFileBytes(src, "abc");
    ASSERT_EQ(chmod(src.c_str(), source), 0);
    TCopyThread worker(src, dst, true, kBlock);
    worker.SetCopyAttr(false);
    ASSERT_TRUE(RunToEnd(worker));
    EXPECT_EQ(worker.ErrorCode(), 0u);
    // With a mask of 022 a new file gets 0644. Source 0755 leaves 0644, 0700 gives 0600 and 0640
    // gives 0640. The 0700 added to the source mode keeps the owner's bits out of the restriction.
    EXPECT_EQ(StatOf(dst).Mode & 07777, 0666u & ~mask & (source | 0700));
  }
}

TEST(CopyThreadTest, OverwriteReplacesAReadOnlyTarget) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, "new content");
  WriteFileBytes(dst, "old");
  // Mode 0444 refuses a plain open for writing to anyone but root, so the replacement must not
  // depend on writing into the old file.
  ASSERT_EQ(chmod(dst.c_str(), 0444), 0);
  TCopyThread worker(src, dst, true, kBlock);
  worker.SetOverwrite(true);
  ASSERT_TRUE(RunToEnd(worker));
  EXPECT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
  EXPECT_EQ(ReadFileBytes(dst), "new content");
}

TEST(CopyThreadTest, FailuresBeforeTheDataLeaveTheTargetAlone) {
  struct Case {
    const char* name;
    bool makeSource;
    const char* target;  // relative to the folder
    bool targetExists;
    bool targetIsDir;
    bool overwrite;
    TFileErrorCode code;
    uint32_t sysError;  // whose text SysErrorMsg holds; 0: none checked
  };
  // Each row breaks one condition: no source, a target that may not be replaced, a target whose
  // parent folder is absent, and a folder in the target's place, which even overwriting must not
  // remove.
  const Case cases[] = {
      {"missing source", false, "d", false, false, true, 0x110E, 0},
      {"existing target", true, "d", true, false, false, 0x1101, ERROR_FILE_EXISTS},
      {"missing folder", true, "no/such/d", false, false, true, 0x1101, ERROR_PATH_NOT_FOUND},
      {"folder as target", true, "d", true, true, true, 0x1101, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir / "s", dst = dir / c.target;
    if (c.makeSource) {
      WriteFileBytes(src, "data");
    }
    if (c.targetIsDir) {
      ASSERT_EQ(mkdir(dst.c_str(), 0755), 0);
    } else if (c.targetExists) {
      WriteFileBytes(dst, "old");
    }
    // Taken after the setup and compared after the run, so a leftover temporary file, a new target
    // or a vanished one would all show.
    const auto before = Entries(dir.path());

    TCopyThread worker(src, dst, true, kBlock);
    worker.SetOverwrite(c.overwrite);
    ASSERT_TRUE(RunToEnd(worker));
    EXPECT_EQ(worker.ErrorCode(), c.code);
    EXPECT_EQ(worker.ErrorType(), errOriginCopy);
    if (c.sysError) {
      EXPECT_EQ(worker.SysErrorMsg(), EWriteFileStreamError(c.sysError).what());
    }
    if (c.targetExists && !c.targetIsDir) {
      EXPECT_EQ(ReadFileBytes(dst), "old");
    }
    EXPECT_EQ(Entries(dir.path()), before);
  }
}

// --- Cancel and pause ------------------------------------------------------------

TEST(CopyThreadTest, CancelMidFileLeavesTheOldTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, Pattern(40 * kBlock));
  WriteFileBytes(dst, "previous version");
  TCopyThread* self = nullptr;
  TCopyThread worker(src, dst, true, kBlock);
  self = &worker;
  worker.SetOverwrite(true);
  worker.SetOnProgress([&](TFileAction, int64_t count, bool) {
    // Cancelling from within the report stops the worker at a known point: it reads no further
    // block, so the total stays at 196608 of 2621440 bytes.
    if (count == 3 * kBlock) self->CancelThread();
  });
  ASSERT_TRUE(RunToEnd(worker));
  // A cancel carries the origin but not errError, which sets it apart from a failure.
  EXPECT_EQ(worker.ErrorCode(), errOriginCopy | ekUserBreak);
  EXPECT_EQ(worker.GetUTotal(), 3 * kBlock);
  EXPECT_EQ(ReadFileBytes(dst), "previous version");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"d", "s"}));
}

TEST(CopyThreadTest, CancelReachesAPausedWorker) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, Pattern(8 * kBlock));
  std::promise<void> started;
  TCopyThread worker(src, dst, true, kBlock);
  worker.SetOnProgress([&](TFileAction, int64_t count, bool) {
    // Only the start report is negative, so the promise is set once; a second set_value would
    // throw. The source must not be empty, since its start report would be 0.
    if (count < 0) started.set_value();
  });
  // Paused before the start, so the worker stops ahead of its first block whatever the timing of
  // the two threads.
  worker.SetPaused(true);
  worker.Start();
  started.get_future().wait();
  // False means that the time ran out with the worker still alive.
  EXPECT_FALSE(worker.WaitFor(200));
  EXPECT_LT(worker.ProgressCount(), 0);  // held before its first block
  worker.CancelThread();                 // without resuming first
  ASSERT_TRUE(worker.WaitFor(kWaitMs));
  EXPECT_EQ(worker.ErrorCode(), errOriginCopy | ekUserBreak);
  EXPECT_FALSE(LongFileExists(dst, false));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"s"});
}

TEST(CopyThreadTest, PauseHoldsTheWorkerAndResumeContinues) {
  // Paused after the first of several blocks, and after the last one: a
  // worker that has all its data still does not finish while paused.
  for (int blocks : {6, 1}) {
    SCOPED_TRACE(blocks);
    TempDir dir;
    const std::string src = dir / "s", dst = dir / "d";
    const std::string data = Pattern(blocks * kBlock);
    WriteFileBytes(src, data);
    std::promise<void> paused;
    TCopyThread* self = nullptr;
    TCopyThread worker(src, dst, true, kBlock);
    self = &worker;
    worker.SetOnProgress([&](TFileAction, int64_t count, bool) {
      if (count == kBlock) {
        // The pause is set before the promise, so the test's thread wakes only when the worker is
        // already bound to stop at its next check.
        self->SetPaused(true);
        paused.set_value();
      }
    });
    worker.Start();
    paused.get_future().wait();
    EXPECT_FALSE(worker.WaitFor(300));
    EXPECT_EQ(worker.ProgressCount(), kBlock);
    // With a single block all data has been copied by now, yet the target must not appear before
    // the worker is resumed.
    EXPECT_FALSE(LongFileExists(dst, false));
    worker.SetPaused(false);
    ASSERT_TRUE(worker.WaitFor(kWaitMs));
    EXPECT_EQ(worker.ErrorCode(), 0u);
    EXPECT_EQ(ReadFileBytes(dst), data);
  }
}

// --- Speed limit ---------------------------------------------------------------------

TEST(CopyThreadTest, SpeedLimitDeliversTheSetRate) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  constexpr int64_t kRate = 2 * 1024 * 1024;
  constexpr int64_t kSize = 1024 * 1024;
  WriteFileBytes(src, Pattern(kSize));
  TCopyThread worker(src, dst, true, 16 * 1024);
  worker.SetSpeedLimit(kRate);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunToEnd(worker));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(worker.ErrorCode(), 0u);
  // The bucket lets a tenth of a second through at once.
  const double expected = static_cast<double>(kSize) / kRate - 0.1;
  // 1 MiB at 2 MiB a second takes 0.5 s, less the 0.1 s let through at once: 0.4 s. The accepted
  // range is 0.2 to 1.6 s, wide enough for a busy machine, while an unlimited copy would normally
  // end far sooner.
  EXPECT_GT(seconds, expected / 2);
  EXPECT_LT(seconds, expected * 4);
}

// --- Verification --------------------------------------------------------------------

TEST(CopyThreadTest, VerifyDetectsAChangedDestination) {
  for (bool spoil : {false, true}) {
    SCOPED_TRACE(spoil);
    TempDir dir;
    const std::string src = dir / "s", dst = dir / "d";
    const std::string data = Pattern(3 * kBlock + 5);
    WriteFileBytes(src, data);
    WriteFileBytes(dst, "previous version");
    TVerifyingCopy worker(src, dst, spoil);
    ASSERT_TRUE(RunToEnd(worker));
    EXPECT_EQ(worker.ErrorCode(), spoil ? (errOriginCopy | errError | ekVerify) : 0u);
    // A failed verification must leave the previous file in place, so the check has to come before
    // the target is replaced.
    EXPECT_EQ(ReadFileBytes(dst), spoil ? "previous version" : data);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"d", "s"}));
  }
}

TEST(CopyThreadTest, VerifyGivesUpOnAFileThatCannotBeOpened) {
  TempDir dir;
  TProbe worker(dir / "s", dir / "d", true, kBlock);
  // The delay is in seconds: the open is tried until it has passed, and the message reports it as
  // 1000ms.
  worker.SetVerifyDelay(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(worker.OpenForVerify(dir / "missing"), errError | ekVerifyOpen);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Slightly less than the full second, to allow for rounding in the waits.
  EXPECT_GE(seconds, 0.9);
  worker.FinishThread(errError | ekVerifyOpen);
  const std::string msg = worker.SysErrorMsg();
  // Guards the subtraction below: with a shorter message the unsigned size would wrap around and
  // substr would throw.
  ASSERT_GT(msg.size(), 9u);
  EXPECT_EQ(msg.substr(msg.size() - 9), " (1000ms)");
}

// --- Full disk ----------------------------------------------------------------------

TEST(CopyThreadTest, FullDiskReportsItAndLeavesNoPartialFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to mount a tmpfs";
  TempDir dir;
  const std::string mnt = dir / "small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Unmounts on every way out of the test, a failed ASSERT included. It is declared after the
  // temporary folder and so destroyed before it, which lets the folder be removed. MNT_DETACH
  // works even if a file there is still open.
  struct TUnmount {
    std::string path;
    ~TUnmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string src = dir / "big", dst = mnt + "/big";
  // The 2 MiB source lies outside the 1 MiB file system, so only writing the copy runs out of
  // space.
  WriteFileBytes(src, Pattern(2 * 1024 * 1024));
  WriteFileBytes(dst, "previous version");
  {
    TCopyThread worker(src, dst, true, kBlock);
    worker.SetOverwrite(true);
    ASSERT_TRUE(RunToEnd(worker));
    EXPECT_EQ(worker.ErrorCode(), errOriginCopy | errError | ekDiskSpace);
    EXPECT_NE(worker.SysErrorMsg().find("There is not enough space on the disk"), std::string::npos)
        << worker.SysErrorMsg();
  }
  EXPECT_EQ(ReadFileBytes(dst), "previous version");
  EXPECT_EQ(Entries(mnt), std::vector<std::string>{"big"});
}

// --- Block engines -------------------------------------------------------------------

TEST(CopyThreadTest, DeflateAndInflateRoundTrip) {
  const size_t sizes[] = {0, 1000, 4 * 4096 /* exact multiple */, 50000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    // Each size is doubled by the run of one letter: 0, 2000, 32768 and 100000 bytes. Against
    // blocks of 4096 that is nothing, less than one block, exactly 8 blocks, and 24 blocks with
    // 1696 bytes over.
    const std::string data = Pattern(size, 7) + std::string(size, 'a');  // partly compressible
    TMemoryStream source(data), packed, unpacked;
    TProbe packer("", "", true, 4096);
    ASSERT_EQ(packer.DeflateToStream(source, packed, false), 0u);
    EXPECT_EQ(packer.GetUTotal(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(packer.Crc(), Crc32(0, data.data(), static_cast<int64_t>(data.size())));

    // Packing leaves the position at the end, so without going back the unpacker would find no
    // data.
    packed.SetPosition(0);
    TProbe unpacker("", "", true, 4096);
    ASSERT_EQ(unpacker.InflateFromStream(packed, &unpacked, packed.GetSize(), false), 0u);
    EXPECT_EQ(unpacked.ToString(), data);
    EXPECT_EQ(unpacker.Crc(), packer.Crc());

    // Without a destination the data is only counted and checked.
    packed.SetPosition(0);
    TProbe checker("", "", true, 4096);
    EXPECT_EQ(checker.InflateFromStream(packed, nullptr, packed.GetSize(), false), 0u);
    EXPECT_EQ(checker.GetUTotal(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(checker.Crc(), packer.Crc());
  }
}

TEST(CopyThreadTest, InflateReportsDamagedData) {
  const std::string data = Pattern(20000);
  TMemoryStream source(data), packed, unpacked;
  TProbe packer("", "", true, 4096);
  ASSERT_EQ(packer.DeflateToStream(source, packed, false), 0u);
  std::string bytes = packed.ToString();
  // Half of the packed data is cut off, so the input runs out before the deflate stream reaches
  // its end mark.
  bytes.resize(bytes.size() / 2);
  TMemoryStream broken(bytes);
  TProbe unpacker("", "", true, 4096);
  EXPECT_EQ(unpacker.InflateFromStream(broken, &unpacked, broken.GetSize(), false),
            errError | ekCorrupt);
  EXPECT_FALSE(unpacker.SysErrorMsg().empty());
}

TEST(CopyThreadTest, CompareStreamsFindsEveryDifference) {
  const std::string base = Pattern(10000);
  std::string changed = base;
  // Changes the last of 10000 bytes, in the short third block, which a comparison of full blocks
  // only would pass over.
  changed[9999] ^= 1;
  struct Case {
    const char* name;
    std::string other;
    TFileErrorCode code;
  };
  const Case cases[] = {
      {"equal", base, 0},
      {"last byte", changed, errError | ekContent},
      {"shorter", base.substr(0, 9999), errError | ekSizeMismatch},
      {"empty both", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty second stream makes the first one empty too, so that row compares two empty streams
    // and expects them to be equal.
    TMemoryStream a(c.other.empty() ? std::string() : base), b(c.other);
    TProbe worker("", "", true, 4096);
    EXPECT_EQ(worker.CompareStreams(a, b, false), c.code);
  }
}

TEST(CopyThreadTest, ResultsOfFinishThread) {
  struct Case {
    const char* name;
    bool compress;
    int64_t u, c;
    uint32_t sysError;
    uint32_t error;
    int32_t ratio;
    TFileErrorCode code;
    const char* msgEnd;
  };
  // The ratio row gives 333 * 1000 / 1000 = 333, and a total of 0 gives 1000 instead of a division
  // by zero. In the last row 0x80070070 is an HRESULT wrapping a system error: its low half, 0x70
  // or 112, is the full disk code, whose text must be found.
  const Case cases[] = {
      {"success", false, 100, 100, 0, 0, 1000, 0, ""},
      {"ratio", true, 1000, 333, 0, 0, 333, 0, ""},
      {"empty compressed", true, 0, 0, 0, 0, 1000, 0, ""},
      {"system error", false, 0, 0, ERROR_ACCESS_DENIED, errError | ekRead, 1000, 0x1104,
       "Access is denied"},
      {"COM error kept", false, 0, 0, 0x80070070, errError | ekWrite, 1000, 0x1105,
       "There is not enough space on the disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProbe worker("", "", true, 16);
    worker.SetCompress(c.compress);
    worker.AddTotals(c.u, c.c);
    // The system error has to be set before FinishThread, which ends the worker's result.
    worker.SetSysError(c.sysError);
    worker.FinishThread(c.error);
    EXPECT_EQ(worker.Ratio(), c.ratio);
    EXPECT_EQ(worker.ErrorCode(), c.code);
    const std::string msg = worker.SysErrorMsg();
    const std::string end = c.msgEnd;
    ASSERT_GE(msg.size(), end.size());
    EXPECT_EQ(msg.substr(msg.size() - end.size()), end);
    if (c.sysError) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(msg.rfind("System error: ", 0), 0u) << msg;
    }
  }
}

TEST(CopyThreadTest, StagingFilesLeaveNothingBehind) {
  TempDir dir;
  TProbe worker("", "", true, 16);
  worker.SetTempDir(dir.path());
  EXPECT_EQ(worker.TempDir(), dir.path() + "/");
  // The two sizes lie on either side of the 100 passed along, and the stream must behave the same
  // for both.
  for (int64_t expected : {10, 1000}) {
    std::unique_ptr<TStream> stream;
    ASSERT_EQ(worker.CreateStagingStream(expected, 100, stream), 0u);
    stream->WriteBuffer("staged data", 11);
    stream->SetPosition(0);
    char back[11];
    stream->ReadBuffer(back, 11);
    EXPECT_EQ(std::string(back, 11), "staged data");
    // Checked while the stream is still open: even staging data in use must have no name in the
    // folder.
    EXPECT_TRUE(Entries(dir.path()).empty());
  }
  // A folder that is not there falls back to the user's temporary folder.
  worker.SetTempDir(dir / "missing");
  // Compared with the slash that TempDir() appends; without it the two would differ even if the
  // missing folder had been accepted.
  EXPECT_NE(worker.TempDir(), dir / "missing/");
}

// --- Shell copy ----------------------------------------------------------------------

TEST(CopyThreadTest, ShellCopyReplacesTheTargetWhenDone) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  const std::string data = Pattern(70000);
  WriteFileBytes(src, data);
  SetMtime(src, 1600000000, 0);
  WriteFileBytes(dst, "old");
  TCopyThread worker(src, dst, true, kBlock);
  // The shell modes are single bits and can be combined.
  worker.SetShellCopy(ShellModeBit(scmCopy) | ShellModeBit(scmQuiet));
  ASSERT_TRUE(RunToEnd(worker));
  EXPECT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
  EXPECT_EQ(ReadFileBytes(dst), data);
  EXPECT_EQ(StatOf(dst).Mtime.Sec, 1600000000);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"d", "s"}));
}

// --- Ending and freeing --------------------------------------------------------------

// Tells when it is freed.
class TWatchedCopy : public TCopyThread {
public:
  TWatchedCopy(const std::string& Source, const std::string& Dest, std::promise<void>& Freed)
      : TCopyThread(Source, Dest, true, kBlock), freed_(Freed) {}
  // Runs before the base class destructor, so the signal marks the start of the freeing. The
  // promise is held by reference and must outlive the worker.
  ~TWatchedCopy() override { freed_.set_value(); }

private:
  std::promise<void>& freed_;
};

TEST(CopyThreadTest, DisposeFreesAWorkerThatIsStillRunning) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, Pattern(4 * kBlock));
  std::promise<void> freed, started;
  auto worker = std::make_unique<TWatchedCopy>(src, dst, freed);
  worker->SetOnProgress([&](TFileAction, int64_t count, bool) {
    if (count < 0) started.set_value();
  });
  // The pause keeps the worker alive until Dispose is called; four blocks could otherwise be
  // copied before that.
  worker->SetPaused(true);
  worker->Start();
  started.get_future().wait();
  // Hands over ownership, so the worker must not be touched afterwards. It is still paused, and
  // has to be cancelled out of the pause to end and free itself.
  TCopyThread::Dispose(std::move(worker));
  EXPECT_EQ(freed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"s"});
}

TEST(CopyThreadTest, EncryptionObjectReportsThroughTheWorker) {
  // Declared outside the inner block so that it outlives the worker attached to it.
  TEncryption crypt("password", 1, 4096);
  std::atomic<int> seen{0};
  {
    // Attached through the protected call the descendants use.
    struct TAttach : TProbe {
      using TProbe::TProbe;
      using TCopyThread::AttachEncryption;
    };
    TAttach attached("", "", true, 4096);
    attached.SetOnProgress([&](TFileAction, int64_t, bool) { ++seen; });
    // Installs a callback in the encryption object that leads to this worker. The worker must take
    // it out again when destroyed, or the object would keep calling into freed memory.
    attached.AttachEncryption(&crypt);
    ASSERT_TRUE(crypt.OnProgress());
    // Called by hand in place of real encryption; it must update the worker's own progress and
    // also reach the callback set on the worker.
    crypt.OnProgress()(acEncrypt, 10, false);
    EXPECT_EQ(attached.ProgressAction(), acEncrypt);
    EXPECT_EQ(attached.ProgressCount(), 10);
  }
  EXPECT_EQ(seen.load(), 1);
  // The worker is gone; the encryption object serves the next one.
  EXPECT_FALSE(crypt.OnProgress());
}

}  // namespace
