/*
 * Runs the archive workers on small streams held in memory: TZipWriteThread makes an entry's data,
 * and TZipVerifyThread, TZipReadThread and TZipCompareThread take it back. WriteEntry produces the
 * data together with the TZipFileInfo a reader needs, since the write worker adds no header of its
 * own. The readers share that archive stream, so a test sets its position to the start of the data
 * before the next reader begins. Finish waits for a worker before its error code, CRC or totals
 * are looked at.
 */
#include "engine/ZipWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/ZLibEx.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Small on purpose: 1000 bytes need four blocks (three of 256 and one of 232), so even short data
// makes the workers loop and report progress repeatedly.
constexpr int32_t kBuf = 256;
// Origin bits that the expected codes of the workers carry beside severity and kind.
constexpr TFileErrorCode kZip = errOriginZip;

// Six letters only, so deflate shrinks the text well. A fixed seed gives the same bytes in each
// run, and another seed gives text that can be told apart from it.
std::string TextData(size_t Size, unsigned Seed = 1) {
  std::mt19937 rng(Seed);
  std::string s(Size, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 6);
  return s;
}

uint32_t CrcOf(const std::string& Data) {
  return Crc32(0, Data.data(), static_cast<int64_t>(Data.size()));
}

// Bare names in the order the file system gives them, unsorted, so it suits comparisons with an
// empty folder or a single name.
std::vector<std::string> Entries(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  return names;
}

// Waits for the end and hands the worker back, so that a check can follow in the same expression.
// The reference lives no longer than the caller's unique_ptr. It does not start the worker: one
// created suspended needs Start first, or the wait has nothing to wait for.
template <class TWorker>
TWorker& Finish(const std::unique_ptr<TWorker>& Worker) {
  Worker->WaitFor();
  return *Worker;
}

// An entry written by a write worker into an archive stream held in memory.
struct TWrittenEntry {
  // Holds the entry's data alone, without local header or name; Info carries what a header would
  // have told a reader.
  TMemoryStream Archive;
  TZipFileInfo Info;
  TFileErrorCode Error = 0;
};

// Compresses and, with an Encryption, encrypts Data into Entry.Archive, then fills Entry.Info by
// hand from the worker's results. A failure is only stored in Entry.Error, so the caller has to
// check it.
void WriteEntry(const std::string& Data, bool Compress, TEncryption* Encryption,
                TWrittenEntry& Entry) {
  auto worker = std::make_unique<TZipWriteThread>(std::make_unique<TMemoryStream>(Data), Encryption,
                                                  &Entry.Archive, Compress, false, true, kBuf,
                                                  tpNormal, nullptr);
  Finish(worker);
  Entry.Error = worker->ErrorCode();
  Entry.Info.Flag = Encryption ? kZipFlagEncrypted : 0;
  // An encrypted entry names the method under the encryption, as the
  // reader hands it over; 99 stands for this suite's own (deflated) data.
  Entry.Info.Method = Encryption ? (Compress ? kZipMethodAes : kZipMethodStored)
                      : Compress && !Data.empty() ? kZipMethodDeflated
                                                  : kZipMethodStored;
  // CRC and totals are final only after the wait above; taken earlier they would describe a part
  // of the data.
  Entry.Info.Crc = worker->Crc();
  Entry.Info.CSize = worker->GetCTotal();
  Entry.Info.USize = worker->GetUTotal();
  // Leaves the stream at the first data byte, so the first reader of the entry needs no rewind.
  Entry.Archive.SetPosition(0);
}

// One way through the workers; Name only labels a failure.
struct TRoundTripCase {
  const char* Name;
  size_t Size;
  bool Compress;
  bool Encrypt;
};

// The sizes sit at the edges: 768 bytes end exactly on a block boundary, 0 bytes give no block at
// all, and 19 is the largest size below the limit of 20 named in its label.
const TRoundTripCase kRoundTrips[] = {
    {"stored", 1000, false, false},
    {"deflated", 1000, true, false},
    {"deflated, whole blocks", 3 * kBuf, true, false},
    {"empty", 0, true, false},
    {"encrypted", 5000, true, true},
    {"encrypted, below 20 bytes", 19, true, true},
    {"encrypted, empty", 0, true, true},
    {"encrypted, not deflated", 3000, false, true},
};

class ZipWorkersTest : public ::testing::Test {
protected:
  zvtest::TempDir tmp;
  // The same object encrypts and decrypts within a test; a wrong password is played by a second
  // TEncryption that differs in nothing but the password.
  TEncryption encryption{"secret password", 3, kBuf};
};

// Sends each case through all four workers: the data written is verified, extracted to a file and
// compared with a reference file. The totals are checked first, because the later workers rely on
// them to know where the data ends.
TEST_F(ZipWorkersTest, WriteVerifyExtractCompareRoundTrip) {
  for (const TRoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.Name);
    const std::string data = TextData(c.Size);
    TEncryption* crypt = c.Encrypt ? &encryption : nullptr;
    // Declared inside the loop, so each case starts with an empty archive stream and its data
    // begins at position 0.
    TWrittenEntry entry;
    WriteEntry(data, c.Compress, crypt, entry);
    ASSERT_EQ(entry.Error, 0u);
    EXPECT_EQ(entry.Info.Crc, CrcOf(data));
    EXPECT_EQ(entry.Info.USize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(entry.Info.CSize, entry.Archive.GetSize());

    // An encrypted entry never has kZipMethodDeflated here, so the deflate argument is false for
    // it even when its data was deflated before encryption.
    auto verify = std::make_unique<TZipVerifyThread>(
        crypt, entry.Info.Crc, entry.Archive, entry.Info.CSize, entry.Info.USize,
        entry.Info.Method == kZipMethodDeflated, false, true, kBuf, tpNormal, nullptr);
    EXPECT_EQ(Finish(verify).ErrorCode(), 0u);

    const std::string target = tmp / "out.bin";
    // Verifying moved the position of the shared stream, so it has to go back to the first data
    // byte.
    entry.Archive.SetPosition(0);
    auto read = std::make_unique<TZipReadThread>(entry.Archive, target, crypt, entry.Info, false,
                                                 true, kBuf, tpNormal, nullptr);
    EXPECT_EQ(Finish(read).ErrorCode(), 0u) << read->SysErrorMsg();
    EXPECT_EQ(zvtest::ReadFileBytes(target), data);

    zvtest::WriteFileBytes(tmp / "ref.bin", data);
    entry.Archive.SetPosition(0);
    auto compare = std::make_unique<TZipCompareThread>(entry.Archive, tmp / "ref.bin", crypt,
                                                       entry.Info, false, true, kBuf, tpNormal,
                                                       nullptr);
    EXPECT_EQ(Finish(compare).ErrorCode(), 0u) << compare->SysErrorMsg();
    // Without the removal a later case could find the files of the case before it.
    fs::remove(target);
    fs::remove(tmp / "ref.bin");
  }
}

// Differences in content and in length have separate codes. The shorter reference equals the data
// up to its end, so the length is all that can give it away.
TEST_F(ZipWorkersTest, CompareFindsDifferences) {
  const std::string data = TextData(3000);
  TWrittenEntry entry;
  WriteEntry(data, true, nullptr, entry);
  ASSERT_EQ(entry.Error, 0u);
  std::string changed = data;
  // One bit in byte 2500, well behind the first block: in steps of 256 bytes it falls into the
  // tenth, which covers 2304 to 2559.
  changed[2500] ^= 1;
  const struct {
    const char* Name;
    std::string Reference;
    TFileErrorCode Expected;
  } cases[] = {
      {"one byte differs", changed, errError | ekContent | kZip},
      {"shorter", data.substr(0, 2999), errError | ekSizeMismatch | kZip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    entry.Archive.SetPosition(0);
    // This constructor takes the reference as a stream and owns it, so each case hands over a
    // fresh one.
    auto compare = std::make_unique<TZipCompareThread>(
        entry.Archive, std::make_unique<TMemoryStream>(c.Reference), nullptr, entry.Info, false,
        true, kBuf, tpNormal, nullptr);
    EXPECT_EQ(Finish(compare).ErrorCode(), c.Expected);
  }
  // The archive stream is not rewound here, since the expected code is about the reference file
  // that does not exist.
  auto missing = std::make_unique<TZipCompareThread>(entry.Archive, tmp / "none", nullptr,
                                                     entry.Info, false, true, kBuf, tpNormal,
                                                     nullptr);
  EXPECT_EQ(Finish(missing).ErrorCode(), errError | ekNotFound | kZip);
}

TEST_F(ZipWorkersTest, VerifyFindsDamageAndWrongPasswords) {
  const std::string data = TextData(2000);
  TWrittenEntry plain, secret;
  WriteEntry(data, true, nullptr, plain);
  WriteEntry(data, true, &encryption, secret);
  ASSERT_EQ(plain.Error, 0u);
  ASSERT_EQ(secret.Error, 0u);

  // A flipped byte of deflated data may also break the stream itself.
  std::string damaged = plain.Archive.ToString();
  // Flips a single bit in the middle and keeps the length, so that the sizes in Info still fit.
  damaged[damaged.size() / 2] ^= 0x10;
  TMemoryStream damagedArchive(damaged);
  auto verify = std::make_unique<TZipVerifyThread>(nullptr, plain.Info.Crc, damagedArchive,
                                                   plain.Info.CSize, plain.Info.USize, true,
                                                   false, true, kBuf, tpNormal, nullptr);
  const TFileErrorCode code = Finish(verify).ErrorCode();
  EXPECT_TRUE(code == (errError | ekVerify | kZip) || code == (errError | ekCorrupt | kZip))
      << code;

  TEncryption other("another password", 3, kBuf);
  auto wrong = std::make_unique<TZipVerifyThread>(&other, 0, secret.Archive, secret.Info.CSize,
                                                  secret.Info.USize, true, false, true, kBuf,
                                                  tpNormal, nullptr);
  EXPECT_EQ(Finish(wrong).ErrorCode(), errError | ekVerify | kZip);
}

// A failed extraction never replaces a former file of the target's name,
// and leaves nothing else in its folder.
TEST_F(ZipWorkersTest, FailedExtractionKeepsTheFormerFile) {
  const std::string data = TextData(2000);
  TWrittenEntry plain, secret;
  WriteEntry(data, true, nullptr, plain);
  WriteEntry(data, true, &encryption, secret);
  TEncryption other("another password", 3, kBuf);
  // A copy with one CRC bit changed: the data itself still inflates without fault, and only the
  // check at the end can refuse it.
  TZipFileInfo badCrc = plain.Info;
  badCrc.Crc ^= 1;

  const struct {
    const char* Name;
    // A reference, because the loop rewinds the entry's own stream; it stays writable although the
    // case around it is const.
    TWrittenEntry& Entry;
    TZipFileInfo Info;
    TEncryption* Crypt;
    TFileErrorCode Expected;
  } cases[] = {
      {"CRC mismatch", plain, badCrc, nullptr, errError | ekCorrupt | kZip},
      {"wrong password", secret, secret.Info, &other, errError | ekDecrypt | kZip},
      {"encrypted without password", secret, secret.Info, nullptr, errError | ekDecrypt | kZip},
  };
  const std::string dir = tmp / "out";
  fs::create_directory(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    zvtest::WriteFileBytes(dir + "/file", "former content");
    c.Entry.Archive.SetPosition(0);
    auto read = std::make_unique<TZipReadThread>(c.Entry.Archive, dir + "/file", c.Crypt, c.Info,
                                                 false, true, kBuf, tpNormal, nullptr);
    EXPECT_EQ(Finish(read).ErrorCode(), c.Expected);
    EXPECT_EQ(zvtest::ReadFileBytes(dir + "/file"), "former content");
    // Exactly one name may be left, so a temporary file forgotten beside the target would show up
    // here.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"file"});
  }
}

TEST_F(ZipWorkersTest, ReadsTheLocalHeaderWhenAsked) {
  const std::string data = TextData(1500);
  TWrittenEntry entry;
  WriteEntry(data, true, nullptr, entry);
  TZipLocalHeader header;
  header.Method = kZipMethodDeflated;
  header.Crc = entry.Info.Crc;
  header.CSize = static_cast<uint32_t>(entry.Info.CSize);
  header.USize = static_cast<uint32_t>(entry.Info.USize);
  // The length of "a.txt", which follows the header. The data starts right behind the name, so a
  // wrong length would shift every byte the worker reads.
  header.NameLength = 5;
  TMemoryStream archive(EncodeLocalHeader(header) + "a.txt" + entry.Archive.ToString());
  TMemoryStream out;
  // No TZipFileInfo is passed: this constructor makes the worker take method, CRC, sizes and name
  // from the header in the stream.
  auto read = std::make_unique<TZipReadThread>(archive, &out, false, true, kBuf, tpNormal, nullptr);
  EXPECT_EQ(Finish(read).ErrorCode(), 0u);
  EXPECT_EQ(out.ToString(), data);
  EXPECT_EQ(read->ZipInfo().Filename, "a.txt");

  // 64 bytes are more than the 30 of a fixed local header, so the failure comes from the content
  // and not from a stream that is too short.
  TMemoryStream notAHeader(std::string(64, 'x'));
  auto bad =
      std::make_unique<TZipReadThread>(notAHeader, &out, false, true, kBuf, tpNormal, nullptr);
  EXPECT_EQ(Finish(bad).ErrorCode(), errError | ekRead | kZip);
}

TEST_F(ZipWorkersTest, MissingStreamsAndSources) {
  TMemoryStream archive;
  // The empty pointer is given its type to choose the constructor that takes a stream rather than
  // a path.
  auto noSource = std::make_unique<TZipWriteThread>(std::unique_ptr<TStream>(), nullptr, &archive,
                                                    true, false, true, kBuf, tpNormal, nullptr);
  EXPECT_EQ(Finish(noSource).ErrorCode(), errError | ekNoStream | kZip);
  auto noFile = std::make_unique<TZipWriteThread>(tmp / "none", nullptr, &archive, true, false,
                                                  true, kBuf, tpNormal, nullptr);
  EXPECT_EQ(Finish(noFile).ErrorCode(), errError | ekOpen | kZip);
  EXPECT_FALSE(noFile->SysErrorMsg().empty());
  auto noDest = std::make_unique<TZipReadThread>(archive, nullptr, nullptr, TZipFileInfo(), false,
                                                 true, kBuf, tpNormal, nullptr);
  EXPECT_EQ(Finish(noDest).ErrorCode(), errError | ekNoStream | kZip);
}

// Without an archive stream the worker only reads the source for its CRC.
TEST_F(ZipWorkersTest, CrcPassWritesNothing) {
  const std::string data = TextData(1000);
  zvtest::WriteFileBytes(tmp / "src", data);
  // Atomic because the progress callback may run on the worker's thread while the test's thread
  // owns the counter.
  std::atomic<int> prepares{0};
  auto worker = std::make_unique<TZipWriteThread>(
      tmp / "src", nullptr, nullptr, true, false, true, kBuf, tpNormal,
      [&](TFileAction Action, int64_t, bool) { prepares += Action == acPrepare; });
  EXPECT_EQ(Finish(worker).ErrorCode(), 0u);
  EXPECT_EQ(worker->Crc(), CrcOf(data));
  EXPECT_EQ(worker->GetUTotal(), 1000);
  // Nothing is deflated without an archive, although Compress is true, so the compressed total
  // equals the bytes read.
  EXPECT_EQ(worker->GetCTotal(), 1000);
  EXPECT_GT(prepares.load(), 1);
}

// The entry's header is laid out for the size the file had when the entry
// began: what is appended meanwhile must not run into the entry.
TEST_F(ZipWorkersTest, FileThatGrowsIsReadUpToItsSizeAtTheStart) {
  const std::string data = TextData(4096);
  const std::string source = tmp / "growing";
  zvtest::WriteFileBytes(source, data);
  std::atomic<bool> grown{false};
  TMemoryStream archive;
  auto worker = std::make_unique<TZipWriteThread>(
      source, nullptr, &archive, true, false, true, kBuf, tpNormal,
      [&](TFileAction, int64_t Count, bool) {
        // Waits until data has been read, so the size at the start is already fixed, and exchange
        // lets the append happen only once however many reports follow.
        if (Count > 0 && !grown.exchange(true)) {
          std::FILE* f = std::fopen(source.c_str(), "ab");
          std::fputs(TextData(8192, 2).c_str(), f);
          std::fclose(f);
        }
      });
  ASSERT_EQ(Finish(worker).ErrorCode(), 0u);
  EXPECT_TRUE(grown.load());
  EXPECT_EQ(worker->GetUTotal(), 4096);
  EXPECT_EQ(worker->Crc(), CrcOf(data));

  TZipFileInfo info;
  info.Method = kZipMethodDeflated;
  info.Crc = worker->Crc();
  info.CSize = worker->GetCTotal();
  info.USize = worker->GetUTotal();
  archive.SetPosition(0);
  TMemoryStream out;
  auto read = std::make_unique<TZipReadThread>(archive, &out, nullptr, info, false, true, kBuf,
                                               tpNormal, nullptr);
  EXPECT_EQ(Finish(read).ErrorCode(), 0u);
  EXPECT_EQ(out.ToString(), data);

  // A caller that laid the header out for fewer bytes gets no more.
  TMemoryStream capped;
  // The last argument limits the bytes read. The file now has 4096 + 8192 = 12288 bytes, and the
  // entry must still stop at 1000; it is stored, so the output can be compared directly.
  auto cappedWorker = std::make_unique<TZipWriteThread>(source, nullptr, &capped, false, false,
                                                        true, kBuf, tpNormal, nullptr, 1000);
  EXPECT_EQ(Finish(cappedWorker).ErrorCode(), 0u);
  EXPECT_EQ(capped.ToString(), data.substr(0, 1000));
}

// Cancelled in the middle, an extraction into a file and a comparison
// staged in a file leave nothing in the target or the temporary folder.
TEST_F(ZipWorkersTest, CancelLeavesNoTemporaryFile) {
  const std::string data = TextData(3 * 1024 * 1024);  // staged in a file when compared
  TWrittenEntry entry;
  WriteEntry(data, true, nullptr, entry);
  ASSERT_EQ(entry.Error, 0u);
  const std::string out = tmp / "out", scratch = tmp / "scratch";
  fs::create_directory(out);
  fs::create_directory(scratch);
  zvtest::WriteFileBytes(out + "/file", "former content");
  zvtest::WriteFileBytes(tmp / "ref", data);

  for (const bool compare : {false, true}) {
    SCOPED_TRACE(compare ? "compare" : "extract");
    entry.Archive.SetPosition(0);
    std::unique_ptr<TZipReadThread> worker;
    std::atomic<int> reports{0};
    // The callback has to reach the worker that it is itself passed to. The worker is therefore
    // created suspended, and Start follows only after this pointer and the temporary folder are
    // set.
    TCopyThread* self = nullptr;
    auto progress = [&](TFileAction, int64_t Count, bool) {
      // Equality instead of "at least" cancels exactly once. The twentieth report comes after a
      // small part of the 3 MiB, so plenty of work is left to break off.
      if (Count > 0 && ++reports == 20) self->CancelThread();
    };
    if (compare)
      worker = std::make_unique<TZipCompareThread>(entry.Archive, tmp / "ref", nullptr,
                                                   entry.Info, true, true, kBuf, tpNormal,
                                                   progress);
    else
      worker = std::make_unique<TZipReadThread>(entry.Archive, out + "/file", nullptr, entry.Info,
                                                true, true, kBuf, tpNormal, progress);
    self = worker.get();
    worker->SetTempDir(scratch);
    worker->Start();
    // The code has no errError part: a cancel counts as a break by the user, not as an error.
    EXPECT_EQ(Finish(worker).ErrorCode(), ekUserBreak | kZip);
    EXPECT_EQ(Entries(out), std::vector<std::string>{"file"});
    EXPECT_EQ(zvtest::ReadFileBytes(out + "/file"), "former content");
    EXPECT_TRUE(Entries(scratch).empty());
  }
}

}  // namespace
