/*
 * Runs TWinCopyThread on real files in temporary folders and judges it by its error code, the
 * bytes and metadata of the copy, and what is left in the folder. The option set, together with a
 * TEncryption or a null pointer, decides which form the copy takes: plain, gzip, encrypted file or
 * zip. Tests set the progress handler and speed limit before RunWorker and look at results after
 * it. Foreign tools such as gzip, unzip, 7z and Python read the copies, so an error shared by the
 * writer and its own verification would still show.
 */
#include "engine/BackupWorker.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "engine/ZLibEx.h"
#include "engine/ZipDialect.h"
#include "engine/WorkerTestUtil.h"

namespace {

using namespace zvtest;

// 7-Zip takes the password from its command line; keep it plain ASCII.
const char kZipPassword[] = "secret pass 42";
// Far enough in the past that a copy carrying its own creation time cannot match by chance.
constexpr int64_t kSourceTime = 1500000000;  // 2017-07-14

// Turns a list of options into the bit set the worker takes. The sets can be joined with |, as the
// case tables do.
constexpr TCopyOptions Opts(std::initializer_list<TCopyOption> Options) {
  TCopyOptions set = 0;
  for (TCopyOption o : Options) set |= CopyOptionBit(o);
  return set;
}

// Tells the test which reader to use; the worker itself learns the form from the options and the
// encryption object.
enum TForm { fmPlain, fmGzip, fmGze, fmEnc, fmZip, fmZipAes };

// The one entry of a zip as Python's zipfile reads it: its name, method and data.
struct TZipEntry {
  std::string name;
  // Stays at -1 when the archive could not be read, a value that matches neither stored nor
  // deflated.
  int method = -1;
  std::string data;
};
// The data and the name come back through files, as they may hold bytes that would not survive the
// text output. Reading the entry also makes zipfile check its CRC.
TZipEntry ReadZipWithPython(const std::string& Zip, const std::string& Folder) {
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "i = z.infolist()[0]\n"
      "open(sys.argv[2], 'wb').write(z.read(i))\n"
      "open(sys.argv[3], 'wb').write(i.filename.encode('utf-8'))\n"
      "print(len(z.infolist()), i.compress_type)\n";
  WriteFileBytes(Folder + "/read.py", script);
  const CommandResult r = zvtest::Run(std::string(kPython) + " " + ShellQuote(Folder + "/read.py") +
                                      " " + ShellQuote(Zip) + " " + ShellQuote(Folder + "/entry") +
                                      " " + ShellQuote(Folder + "/name"));
  TZipEntry entry;
  // Output such as "1 8" means one entry of method 8. The blank belongs to the test: an archive
  // with 12 entries prints "12 " and is refused.
  if (r.exitCode != 0 || r.out.rfind("1 ", 0) != 0) {
    ADD_FAILURE() << "python zipfile: " << r.out;
    return entry;
  }
  entry.method = std::stoi(r.out.substr(2));
  entry.data = ReadFileBytes(Folder + "/entry");
  entry.name = ReadFileBytes(Folder + "/name");
  return entry;
}

TEST(BackupWorker, EachFormPassesIndependentReaders) {
  if (!HavePythonReference()) GTEST_SKIP() << "python3 missing";
  struct Case {
    const char* label;
    TForm form;
    TCopyOptions options;
    const char* sourceName;
    std::string data;
    TFileErrorCode origin;
  };
  const TCopyOptions verify = Opts({coVerify, coTimeStamp, coAttributes});
  // The option coZipCompress alone gives a stored entry; coCompress beside it deflates. The last
  // column is the base of the worker's error codes, one per kind of output.
  const Case cases[] = {
      {"plain", fmPlain, verify, "plain.txt", TextBytes(5000), 0x1000},
      {"gzip", fmGzip, verify | Opts({coCompress}), "a.txt", TextBytes(100000), 0x2000},
      {"encrypted gzip", fmGze, verify | Opts({coCompress}), "a.bin", RandomBytes(70000), 0x2000},
      {"encrypted file", fmEnc, verify, "a.doc", RandomBytes(70001), 0x5000},
      {"empty encrypted file", fmEnc, verify, "empty", "", 0x5000},
      {"zip deflated", fmZip, verify | Opts({coCompress, coZipCompress}), "b.txt",
       TextBytes(90000), 0x4000},
      {"zip stored", fmZip, verify | Opts({coZipCompress}), "c.txt", TextBytes(9000), 0x4000},
      {"empty zip", fmZip, verify | Opts({coCompress, coZipCompress}), "empty", "", 0x4000},
      {"zip with a code page 437 name", fmZip, verify | Opts({coZipCompress}),
       "\xC3\x84rger.txt", "x", 0x4000},
      {"zip with a UTF-8 name", fmZip, verify | Opts({coZipCompress}), "\xE2\x82\xAC.txt", "y",
       0x4000},
      {"zip encrypted", fmZipAes, verify | Opts({coZipCompress}), "d.bin", RandomBytes(100000),
       0x4000},
      {"empty zip encrypted", fmZipAes, verify | Opts({coZipCompress}), "e.bin", "", 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / c.sourceName, dst = dir / "copy";
    WriteFileBytes(src, c.data);
    SetMTime(src, kSourceTime);
    // Only these forms get the encryption object; for the others the worker is given a null
    // pointer.
    const bool encrypted = c.form == fmGze || c.form == fmEnc || c.form == fmZipAes;
    const std::string password = c.form == fmZipAes ? kZipPassword : kPassword;
    TEncryption crypt(password, 2, 4096);
    TWinCopyThread worker(src, dst, encrypted ? &crypt : nullptr, c.options, true, 16384);
    // The base is known from the options alone, before the worker has run.
    EXPECT_EQ(worker.ErrorType(), c.origin);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(MTimeOf(dst), kSourceTime);

    const std::string q = ShellQuote(dst), out = dir / "out";
    switch (c.form) {
      case fmPlain:
        EXPECT_EQ(ReadFileBytes(dst), c.data);
        break;
      case fmGzip:
        EXPECT_EQ(zvtest::Run("gzip -t " + q).exitCode, 0);
        // Comparing with cmp checks the unpacked bytes, which gzip -t alone does not hold against
        // the source.
        EXPECT_EQ(zvtest::Run("zcat " + q + " | cmp - " + ShellQuote(src)).exitCode, 0);
        break;
      case fmGze:
      case fmEnc: {
        const CommandResult r = AesReference((c.form == fmGze ? "gze " : "encfile ") +
                                             Hex(password) + " " + q + " " + ShellQuote(out));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(ReadFileBytes(out), c.data);
        if (c.form == fmEnc) {
          const std::string enc = ReadFileBytes(dst);
          EXPECT_EQ(GetLE32(enc, 4), static_cast<uint32_t>(kSourceTime)) << "header time";
          // A 10-byte file header, then the mode 2 stream with 12 bytes of salt, 2 of verifier and
          // 10 of code. The empty file therefore becomes 34 bytes, the one of 70001 bytes 70035.
          EXPECT_EQ(enc.size(), c.data.size() + 10 + 12 + 2 + 10);
        }
        break;
      }
      case fmZip: {
        const CommandResult t = zvtest::Run("unzip -t " + q);
        EXPECT_EQ(t.exitCode, 0) << t.out;
        if (HaveTool("7z")) {
          EXPECT_EQ(zvtest::Run("7z t " + q).exitCode, 0);
        }
        const TZipEntry entry = ReadZipWithPython(dst, dir.path());
        // Python decodes the name by the entry's own flag, so both the code page 437 name and the
        // UTF-8 name must come back as the same UTF-8 text.
        EXPECT_EQ(entry.name, c.sourceName);
        EXPECT_EQ(entry.data, c.data);
        // An empty file is stored even when compression is asked for. Method 8 is deflate, 0 is
        // stored.
        const bool deflated = (c.options & CopyOptionBit(coCompress)) && !c.data.empty();
        EXPECT_EQ(entry.method, deflated ? 8 : 0);
        break;
      }
      case fmZipAes: {
        // Without 7z only the worker's own verification has looked at this form; the break leaves
        // the switch, and the loop goes on.
        if (!HaveTool("7z")) break;
        const std::string pw = ShellQuote(std::string("-p") + kZipPassword);
        const CommandResult t = zvtest::Run("7z t " + pw + " " + q);
        EXPECT_EQ(t.exitCode, 0) << t.out;
        zvtest::Run("7z x -so " + pw + " " + q + " > " + ShellQuote(out));
        EXPECT_EQ(ReadFileBytes(out), c.data);
        break;
      }
    }
  }
}

// A damaged write must not pass: the output is damaged right when the check
// starts reading it back.
TEST(BackupWorker, VerificationCatchesADamagedWrite) {
  struct Case {
    const char* label;
    TCopyOptions options;
    bool encrypt;
    TFileErrorCode expected;
  };
  // No time stamps or attributes here; coOverwrite is needed because the target already exists.
  const TCopyOptions verify = Opts({coVerify, coOverwrite});
  // Each expected code is the base of the form plus 0x10C, for example 0x4000 + 0x10C = 0x410C for
  // both kinds of zip.
  const Case cases[] = {
      {"plain", verify, false, 0x110C},
      {"gzip", verify | Opts({coCompress}), false, 0x210C},
      {"encrypted gzip", verify | Opts({coCompress}), true, 0x210C},
      {"encrypted file", verify, true, 0x510C},
      {"zip", verify | Opts({coCompress, coZipCompress}), false, 0x410C},
      {"encrypted zip", verify | Opts({coZipCompress}), true, 0x410C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "dst";
    // Random data is stored, not packed, inside the deflate stream: the
    // damaged byte is data, so the check of the data has to find it.
    WriteFileBytes(src, RandomBytes(65536));
    WriteFileBytes(dst, "previous copy");
    TEncryption crypt(kPassword, 1, 4096);
    TWinCopyThread worker(src, dst, c.encrypt ? &crypt : nullptr, c.options, true, 4096);
    const std::string folder = dir.path();
    worker.SetOnProgress([&folder](TFileAction Action, int64_t Count, bool) {
      // A negative count announces the start of a pass. Acting on it alone damages the file
      // exactly once, after it is written and before it is read back; a second flip of the same
      // byte could undo the first.
      if (Action != acVerify || Count >= 0) return;
      for (const std::string& name : FolderEntries(folder)) {
        if (name[0] != '.') continue;  // the new copy, not yet under its name
        struct stat st {};
        stat((folder + "/" + name).c_str(), &st);
        // The middle of the file lies well away from headers and trailers, inside the stored data.
        FlipByte(folder + "/" + name, st.st_size / 2);
      }
    });
    RunWorker(worker);
    EXPECT_EQ(worker.ErrorCode(), c.expected) << worker.SysErrorMsg();
    // The earlier copy may be replaced only after the new one has passed the check.
    EXPECT_EQ(ReadFileBytes(dst), "previous copy");
    // The hidden file with the rejected copy must be gone as well.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"dst", "src.bin"}));
  }
}

// A plain copy reports, pauses and cancels in chunks whichever way the data
// travels; a speed limit paces every block as before.
TEST(BackupWorker, PlainCopyReportsInChunksAndHonoursTheLimit) {
  // Also the buffer size handed to the worker. Without a limit the reports still follow kChunk,
  // not this size.
  constexpr int64_t kBlock = 65536;
  constexpr int64_t kChunk = 8 << 20;
  struct Case {
    const char* label;
    int64_t size;
    int64_t limit;       // bytes per second; 0: none
    bool cancelEarly;    // cancel at the first report of copied data
  };
  // The limit of 2^40 bytes per second is too high to slow anything down; it only switches the
  // copy to single blocks. The extra 17 bytes force a last, partly filled unit.
  const Case cases[] = {
      {"empty", 0, 0, false},
      {"small", 5000, 0, false},
      {"two chunks", kChunk + 17, 0, false},
      {"limited: block by block", kChunk + 17, int64_t(1) << 40, false},
      {"cancelled after a chunk", 2 * kChunk + 17, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "dst";
    const std::string data = RandomBytes(static_cast<size_t>(c.size));
    WriteFileBytes(src, data);
    WriteFileBytes(dst, "previous copy");
    TWinCopyThread worker(src, dst, nullptr, Opts({coOverwrite}), true, kBlock);
    std::vector<int64_t> counts;
    worker.SetOnProgress([&](TFileAction, int64_t Count, bool) {
      counts.push_back(Count);
      // The opening report is zero or negative and must not trigger the cancellation.
      if (c.cancelEarly && Count > 0) worker.CancelThread();
    });
    worker.SetSpeedLimit(c.limit);
    RunWorker(worker);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"dst", "src.bin"}));
    // Has to be fatal, since front, back and begin() + 1 below need at least one element.
    ASSERT_FALSE(counts.empty());
    // The first report gives the whole size with its sign reversed; later ones give the bytes
    // copied so far.
    EXPECT_EQ(counts.front(), -c.size);
    if (c.cancelEarly) {
      EXPECT_EQ(worker.ErrorCode(), 0x1080u);
      EXPECT_EQ(ReadFileBytes(dst), "previous copy");
      // The opening report and one chunk: nothing may be reported after the cancellation.
      EXPECT_EQ(counts.size(), 2u);
      continue;
    }
    EXPECT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(ReadFileBytes(dst), data);
    EXPECT_EQ(worker.GetUTotal(), c.size);
    // The first element is left out because it is the negated size. For the empty file this leaves
    // an empty range, which counts as sorted.
    EXPECT_TRUE(std::is_sorted(counts.begin() + 1, counts.end()));
    EXPECT_EQ(counts.back(), c.size);
    const int64_t unit = c.limit ? kBlock : kChunk;
    // One opening report plus the number of units rounded up. For 8 MiB + 17 bytes that is 1 + 2 =
    // 3 in chunks and 1 + 129 = 130 in blocks; the empty file gives just 1.
    EXPECT_EQ(static_cast<int64_t>(counts.size()), 1 + (c.size + unit - 1) / unit);
  }
}

// Where the kernel refuses to copy between file systems, or the target
// runs full, the copy ends as a copy through user space always did.
TEST(BackupWorker, PlainCopyToAnotherFileSystem) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to mount a tmpfs";
  TempDir dir;
  const std::string mnt = dir / "mnt";
  mkdir(mnt.c_str(), 0755);
  // The 4 MiB limit lies between the two cases of 3 and 6 MiB, so the second must run out of space
  // halfway.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  struct Case {
    const char* label;
    size_t size;
    TFileErrorCode expected;
  };
  const Case cases[] = {
      {"fits", 3 << 20, 0},
      {"disk full", 6 << 20, 0x1107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string src = dir / "src.bin", dst = mnt + "/dst";
    const std::string data = RandomBytes(c.size);
    WriteFileBytes(src, data);
    TWinCopyThread worker(src, dst, nullptr, Opts({coOverwrite}), true, 65536);
    RunWorker(worker);
    EXPECT_EQ(worker.ErrorCode(), c.expected) << worker.SysErrorMsg();
    if (c.expected == 0) { EXPECT_EQ(ReadFileBytes(dst), data); }
    // After a full disk the folder has to be empty, with no partial copy left under any name.
    EXPECT_EQ(FolderEntries(mnt), c.expected == 0 ? std::vector<std::string>{"dst"}
                                                   : std::vector<std::string>{});
    // Gives the next case the whole 4 MiB and an empty folder again.
    unlink(dst.c_str());
  }
  // Must be reached on every path, or the mount outlives the test and TempDir cannot remove its
  // folder. The checks in the loop are therefore EXPECTs, which do not return early.
  umount2(mnt.c_str(), MNT_DETACH);
}

TEST(BackupWorker, MetadataFollowsTheOptionsOnly) {
  struct Case {
    const char* label;
    TCopyOptions options;
    bool keepsTime;
    bool keepsMode;
  };
  const Case cases[] = {
      {"time stamps and attributes", Opts({coTimeStamp, coAttributes}), true, true},
      {"neither", 0, false, false},
      {"gzip with both", Opts({coCompress, coTimeStamp, coAttributes}), true, true},
      {"zip without them", Opts({coZipCompress}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string src = dir / "src.txt", dst = dir / "dst";
    WriteFileBytes(src, "some data");
    SetMTime(src, kSourceTime);
    // Unlike any mode a umask gives, and no new file's mode limited by it.
    chmod(src.c_str(), 0606);
    TWinCopyThread worker(src, dst, nullptr, c.options, true, 4096);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    // Comparing two truth values tests both directions: the time must be kept when asked for and
    // must differ when not.
    EXPECT_EQ(MTimeOf(dst) == kSourceTime, c.keepsTime);
    struct stat st {};
    stat(dst.c_str(), &st);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ((st.st_mode & 0777) == 0606, c.keepsMode);
  }
}

TEST(BackupWorker, EncryptedZipEntryStoresCrcOnlyFromTwentyBytes) {
  struct Case {
    size_t size;
    uint16_t aesVersion;
  };
  // The two sizes on either side of the border: 19 bytes give version 2 with a CRC field of 0, 20
  // bytes version 1 with the real CRC.
  const Case cases[] = {{19, 2}, {20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string data = RandomBytes(c.size, 7);
    WriteFileBytes(dir / "f", data);
    TEncryption crypt(kZipPassword, 3, 4096);
    TWinCopyThread worker(dir / "f", dir / "f.zip", &crypt, Opts({coZipCompress}), true, 4096);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    const std::string zip = ReadFileBytes(dir / "f.zip");
    // The CRC is that of the original data, not of the encrypted bytes.
    const uint32_t crc = c.aesVersion == 2 ? 0 : Crc32(0, data.data(), c.size);
    EXPECT_EQ(GetLE16(zip, kLhMethod), kZipMethodAes);
    EXPECT_EQ(GetLE32(zip, kLhCrc), crc);
    // The extra field follows directly after the name, here one byte long.
    const size_t localExtra = kZipLocalHeaderSize + 1;  // name "f"
    EXPECT_EQ(GetLE16(zip, localExtra), kZipExtraAes);
    // The extra field opens with a 2-byte id and a 2-byte size, so the version stands at 4. The
    // strength, equal to the key mode, stands at 8.
    EXPECT_EQ(GetLE16(zip, localExtra + 4), c.aesVersion);
    EXPECT_EQ(static_cast<uint8_t>(zip[localExtra + 8]), 3) << "strength";
    // The central directory repeats these values, and readers may rely on either place, so both
    // are compared. The CRC stands at offset 16 there.
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    EXPECT_EQ(GetLE32(zip, central + 16), crc);
    // Header, one byte of name, then 4 bytes into the extra field, just as in the local header.
    EXPECT_EQ(GetLE16(zip, central + kZipCentralHeaderSize + 1 + 4), c.aesVersion);
    if (HaveTool("7z")) {
      EXPECT_EQ(zvtest::Run("7z t " + ShellQuote(std::string("-p") + kZipPassword) + " " +
                            ShellQuote(dir / "f.zip"))
                    .exitCode,
                0);
    }
  }
}

}  // namespace
