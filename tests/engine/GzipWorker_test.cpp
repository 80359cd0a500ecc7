/*
 * Runs TGZipThread over files in a temporary folder and judges the result with outside readers:
 * the gzip tools for plain copies, a Python script for encrypted ones. A further test reads large
 * copies back with TCompareThread. A test writes the source, constructs the worker, calls its
 * setters, hands it to RunWorker and only then looks at ErrorCode and the files. The failure tests
 * put an older target in place first, then require the expected code, the old content and no
 * leftovers.
 */
#include "engine/GzipWorker.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/RestoreWorkers.h"
#include "engine/ZLibEx.h"
#include "engine/ZipDialect.h"
#include "engine/WorkerTestUtil.h"
#include "support/ScopedTmpfs.h"

namespace {

using namespace zvtest;

// Lies well in the past, so a time taken from the clock during the run cannot pass for the
// source's.
constexpr int64_t kSourceTime = 1600000000;  // 2020-09-13

// Splits at runs of white space, so the padding between the columns of gzip -lN yields no empty
// words. A name containing a blank would break up into several words and upset the count checked
// below.
std::vector<std::string> Words(const std::string& Line) {
  std::istringstream in(Line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(GzipWorker, OutputPassesGzipTools) {
  struct Case {
    const char* label;
    std::string data;
    int32_t bufSize;
  };
  const Case cases[] = {
      {"empty", "", 4096},
      {"one byte", "x", 4096},
      {"text", TextBytes(300000), 65536},
      {"random", RandomBytes(100000), 4096},
      // The deflate loop reads one more, empty, block before it ends.
      {"multiple of the block size", RandomBytes(8 * 4096, 2), 4096},
      // Deflated in blocks on several threads: still one gzip member.
      {"several deflate blocks", TextBytes(3 << 20) + RandomBytes(1 << 20, 3), 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / "report.txt", dst = dir / "report.txt.gz";
    WriteFileBytes(src, c.data);
    SetMTime(src, kSourceTime);

    TGZipThread worker(src, dst, nullptr, true, c.bufSize);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(worker.Crc(), Crc32(0, c.data.data(), static_cast<int64_t>(c.data.size())));

    EXPECT_EQ(zvtest::Run("gzip -t " + ShellQuote(dst)).exitCode, 0);
    // A pipeline's exit status is that of its last command, so this is cmp's verdict on the
    // inflated bytes; a bad trailer shows up in the gzip -t check above.
    EXPECT_EQ(zvtest::Run("zcat " + ShellQuote(dst) + " | cmp - " + ShellQuote(src)).exitCode, 0);
    // gzip -lN: sizes from the trailer, the name from the header.
    const CommandResult list = zvtest::Run("gzip -lN " + ShellQuote(dst));
    ASSERT_EQ(list.exitCode, 0) << list.out;
    // The first line holds column titles and is cut off. The second gives compressed size,
    // uncompressed size, ratio and name, hence four words; the ratio, words[2], is left unchecked.
    const std::vector<std::string> words = Words(list.out.substr(list.out.find('\n') + 1));
    ASSERT_EQ(words.size(), 4u) << list.out;
    EXPECT_EQ(words[0], std::to_string(ReadFileBytes(dst).size()));
    EXPECT_EQ(words[1], std::to_string(c.data.size()));
    EXPECT_EQ(words[3], src) << "the stored name, in the folder of the .gz";

    const std::string gz = ReadFileBytes(dst);
    EXPECT_EQ(GetLE32(gz, 4), static_cast<uint32_t>(kSourceTime)) << "header time";
    EXPECT_EQ(MTimeOf(dst), kSourceTime) << "the copy takes the source's time";
    // The fixed header takes 10 bytes and XLEN 2 more, so offset 24 lies in the extra field. The
    // size there has 64 bits, while the trailer keeps only the low 32.
    EXPECT_EQ(GetLE64(gz, 24), c.data.size()) << "size subfield";
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"report.txt", "report.txt.gz"}));
  }
}

TEST(GzipWorker, CompressibleDataGivesRatioBelowOneThousand) {
  TempDir dir;
  WriteFileBytes(dir / "a.txt", TextBytes(200000));
  TGZipThread worker(dir / "a.txt", dir / "a.gz", nullptr, true, 65536);
  RunWorker(worker);
  ASSERT_EQ(worker.ErrorCode(), 0u);
  EXPECT_GT(worker.Ratio(), 0);
  EXPECT_LT(worker.Ratio(), 100);
}

TEST(GzipWorker, EncryptedBodyReadsWithIndependentReader) {
  if (!HavePythonReference()) GTEST_SKIP() << "python3 missing";
  struct Case {
    int mode;
    std::string data;
  };
  const Case cases[] = {
      {1, ""},
      {2, TextBytes(70000)},
      {3, RandomBytes(150000, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key mode " + std::to_string(c.mode));
    TempDir dir;
    const std::string src = dir / "data.bin", dst = dir / "data.bin.gze";
    WriteFileBytes(src, c.data);
    TEncryption crypt(kPassword, c.mode, 4096);
    TGZipThread worker(src, dst, &crypt, true, 8192);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();

    const std::string gze = ReadFileBytes(dst);
    EXPECT_EQ(gze[3] & 0x20, 0x20) << "encrypted flag";
    EXPECT_EQ(GetLE16(gze, 10), 54) << "XLEN with the key-mode and proof subfields";
    // The trailer is the last 8 bytes, checksum first and size after it, so size() - 8 is where
    // the checksum starts.
    EXPECT_EQ(GetLE32(gze, gze.size() - 8), 0u) << "no CRC of encrypted data";

    const CommandResult r = AesReference("gze " + Hex(kPassword) + " " + ShellQuote(dst) + " " +
                                         ShellQuote(dir / "plain"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFileBytes(dir / "plain"), c.data);
  }
}

TEST(GzipWorker, LargeEncryptedBodyIsStagedOnDiskAndLeavesNothing) {
  if (!HavePythonReference()) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  const std::string src = dir / "big.img", dst = dir / "big.img.gze";
  // Sparse: one byte past the memory limit costs no disk.
  ASSERT_EQ(zvtest::Run("truncate -s " + std::to_string(kGzStagingMemoryLimit + 1) + " " + ShellQuote(src))
                .exitCode,
            0);
  zvtest::Run("mkdir " + ShellQuote(dir / "stage"));
  TEncryption crypt(kPassword, 1, 1 << 16);
  TGZipThread worker(src, dst, &crypt, true, 1 << 20);
  // Has to come before RunWorker. The folder holds nothing else, so whatever staging leaves behind
  // shows up as an entry in it.
  worker.SetTempDir(dir / "stage");
  RunWorker(worker);
  ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
  EXPECT_TRUE(FolderEntries(dir / "stage").empty());
  const CommandResult r = AesReference("gze " + Hex(kPassword) + " " + ShellQuote(dst) + " " +
                                       ShellQuote(dir / "plain"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(zvtest::Run("cmp " + ShellQuote(src) + " " + ShellQuote(dir / "plain")).exitCode, 0);
}

TEST(GzipWorker, LargeBodiesReadBackWithTheSuitesOwnReader) {
  // Deflated in blocks on several threads, plain and encrypted on the way.
  const std::string data = TextBytes(2 << 20) + RandomBytes(1 << 20, 4) + TextBytes(5000);
  for (const bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt ? ".gze" : ".gz");
    TempDir dir;
    const std::string src = dir / "big.txt", dst = dir / (encrypt ? "big.txt.gze" : "big.txt.gz");
    WriteFileBytes(src, data);
    TEncryption crypt(kPassword, 3, 4096);
    TGZipThread worker(src, dst, encrypt ? &crypt : nullptr, true, 65536);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    if (!encrypt) { EXPECT_EQ(zvtest::Run("gzip -t " + ShellQuote(dst)).exitCode, 0); }
    // A second object with the same password and mode, so nothing the writing run left in crypt
    // can help the reader.
    TEncryption key(kPassword, 3, 0);
    TCompareThread compare(dst, src, encrypt ? &key : nullptr, true, false, true, 65536);
    RunWorker(compare);
    EXPECT_EQ(compare.ErrorCode(), 0u) << compare.SysErrorMsg();
  }
}

TEST(GzipWorker, FailureLeavesPreviousTargetAndNoTemporaryFile) {
  struct Case {
    const char* label;
    bool overwrite;
    TFileAction cancelAt;  // the step at whose start the run is cancelled
    bool sourceMissing;
    bool encrypt;
    TFileErrorCode expected;
  };
  // The codes share 0x2000; the rest tells the failure: 0x101 for a target that exists, 0x080 for
  // a cancelled run, 0x10E for a missing source.
  const Case cases[] = {
      {"target exists", false, acNone, false, false, 0x2101},
      {"cancelled while compressing", true, acCompress, false, false, 0x2080},
      // The body is deflated and encrypted in one pass.
      {"cancelled while writing the encrypted body", true, acCompress, false, true, 0x2080},
      {"source missing", true, acNone, true, false, 0x210E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "src.bin.gz";
    if (!c.sourceMissing) WriteFileBytes(src, RandomBytes(1 << 20));
    WriteFileBytes(dst, "previous copy");
    zvtest::Run("mkdir " + ShellQuote(dir / "stage"));
    TEncryption crypt(kPassword, 3, 4096);
    TGZipThread worker(src, dst, c.encrypt ? &crypt : nullptr, true, 4096);
    worker.SetOverwrite(c.overwrite);
    worker.SetTempDir(dir / "stage");
    worker.SetOnProgress([&worker, &c](TFileAction Action, int64_t Count, bool) {
      // A negative Count marks the start of a step, so the cancel comes before that step has done
      // its work. RunWorker has not returned by then, so worker and c, captured by reference, are
      // still alive.
      if (Action == c.cancelAt && Count < 0) worker.CancelThread();
    });
    RunWorker(worker);
    EXPECT_EQ(worker.ErrorCode(), c.expected);
    EXPECT_EQ(ReadFileBytes(dst), "previous copy");
    std::vector<std::string> expected{"src.bin.gz", "stage"};
    if (!c.sourceMissing) expected.insert(expected.begin(), "src.bin");
    EXPECT_EQ(FolderEntries(dir.path()), expected);
    EXPECT_TRUE(FolderEntries(dir / "stage").empty());
  }
}

TEST(GzipWorker, FullDiskLeavesPreviousTarget) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to mount a small file system";
  TempDir dir;
  const std::string mnt = dir / "full";
  // Declared after dir and therefore destroyed before it: the mount goes first, then the folder
  // that holds it.
  zvtest::ScopedTmpfs disk(mnt, "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting is not allowed here";
  const std::string src = dir / "src.bin", dst = mnt + "/src.bin.gz";
  // Random bytes do not deflate, so about 3 MiB must go to a 1 MiB file system and the space is
  // sure to run out. The source lies outside the mount and takes none of it.
  WriteFileBytes(src, RandomBytes(3 << 20));
  WriteFileBytes(dst, "previous copy");
  {
    // The inner scope destroys the worker before the folder is listed, so its destructor has run
    // when leftovers are looked for.
    TGZipThread worker(src, dst, nullptr, true, 65536);
    worker.SetOverwrite(true);
    RunWorker(worker);
    EXPECT_EQ(worker.ErrorCode(), 0x2107u) << worker.SysErrorMsg();
    EXPECT_NE(worker.SysErrorMsg().find("not enough space"), std::string::npos) << worker.SysErrorMsg();
  }
  EXPECT_EQ(ReadFileBytes(dst), "previous copy");
  EXPECT_EQ(FolderEntries(mnt), std::vector<std::string>{"src.bin.gz"});
}

}  // namespace
